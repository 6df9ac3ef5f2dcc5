// A logger's memory cut into uploads of every kind, and the orders in which a store must take
// them: the cases both store backends run (tests/host/test_store_*.cpp).
#ifndef TESTS_COMMON_UPLOAD_CHAIN_H
#define TESTS_COMMON_UPLOAD_CHAIN_H

#include "raw_builder.h"
#include "record_time.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace uploadchain {

using rawtest::Channel;
using rawtest::Image;
using rawtest::Records;

// A logger's memory of 160 lines of three values, its clock set back 20 lines at line 120; cut
// after lines 50 and 130 into a full upload and two incremental ones (raw/), and read up to line
// 130 and whole by full uploads (apart/).
struct Uploads {
    std::string first, middle, last, start, whole;
};

inline Uploads uploads_of(const std::filesystem::path &dir, uint32_t sno)
{
    const uint32_t t0 = sek(30, 3, 2025, 1, 0, 0);
    Records r;
    std::vector<size_t> ends;
    r.time(t0);
    for (int i = 0; i < 160; ++i) {
        if (i == 120) r.time(t0 + 100 * 600);
        r.f32(0, static_cast<float>(i)).f32(1, 100.0f + i).v16(240, 3600 + i);
        ends.push_back(r.size());
    }
    const auto upload = [&](const char *folder, const char *stamp, size_t from, size_t to) {
        Image im;
        im.sno = sno;
        im.channels = {Channel{}, Channel{"mbar"}};
        im.rtc_incpos = static_cast<uint32_t>(from);
        im.flash_sapos = static_cast<uint32_t>(to);
        rawtest::Bytes b = im.bytes();
        b.insert(b.end(), r.bytes().begin() + static_cast<long>(from), r.bytes().begin() + static_cast<long>(to));
        std::filesystem::create_directories(dir / folder);
        const std::string path = (dir / folder / (std::string("L_") + stamp + ".z2d")).string();
        EXPECT_TRUE(rawtest::write_file(path, b));
        return path;
    };
    const size_t all = r.size();
    return {upload("raw", "1", 0, ends[49]), upload("raw", "2", ends[49], ends[129]),
            upload("raw", "3", ends[129], all), upload("apart", "1", 0, ends[129]), upload("apart", "2", 0, all)};
}

// Whatever the uploads and their order, every value is stored once and counted once.
struct ImportCase {
    const char *what;
    std::vector<std::string Uploads::*> files;
    std::vector<long> added;
};

inline const ImportCase kImportCases[] = {
    {"a file imported twice", {&Uploads::whole, &Uploads::whole}, {480, 0}},
    {"a full upload after incremental ones",
     {&Uploads::first, &Uploads::middle, &Uploads::last, &Uploads::whole},
     {150, 240, 90, 0}},
    {"a longer file after a shorter one", {&Uploads::start, &Uploads::whole}, {390, 90}},
    {"a file that fills a gap", {&Uploads::first, &Uploads::last, &Uploads::whole}, {150, 90, 240}},
    {"older files after newer ones", {&Uploads::last, &Uploads::middle, &Uploads::first}, {90, 240, 150}},
};

}  // namespace uploadchain

#endif
