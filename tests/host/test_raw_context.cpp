// An incremental upload read in its series: a logger's memory cut into a full upload and three
// incremental ones (a period change, a time record and a clock set back on the way) exports and
// imports exactly as the whole memory does; a broken chain leaves the export as it was; a whole
// memory imported after the parts adds nothing.
#include "raw_builder.h"
#include "record_time.h"

#include <host/export_step.h>
#include <host/import.h>
#include <host/raw_context.h>
#include <host/store.h>

#include <merix/vp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rawtest::Bytes;
using rawtest::Channel;
using rawtest::Image;
using rawtest::Records;

const uint32_t T0 = sek(30, 3, 2025, 1, 0, 0);

// The memory of one logger with the offsets where its lines end.
struct Memory {
    Records r;
    std::vector<size_t> ends;
    float v = 0;
    void line()
    {
        r.f32(0, v).f32(1, 100 + v).v16(240, 3600 + static_cast<int>(v));
        v += 1;
        ends.push_back(r.size());
    }
};

Memory history()
{
    Memory m;
    m.r.time(T0);
    for (int i = 0; i < 40; ++i) m.line();
    m.r.period(30);  // from now on every 30 s
    for (int i = 0; i < 40; ++i) m.line();
    m.r.time(T0 + 7200);  // the logger was off for a while
    for (int i = 0; i < 40; ++i) m.line();
    m.r.time(T0 + 7200 + 20 * 30);  // set back by 20 lines: the same readings again
    for (int i = 0; i < 40; ++i) m.line();
    return m;
}

class RawContext : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        dir_ = fs::path(testing::TempDir()) / ("rawctx_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "raw");
        fs::create_directories(dir_ / "apart");
        host::forget_raw_context();
        image_.periode = 60;
        image_.channels = {Channel{}, Channel{"mbar"}};
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The bytes [from, to) of the memory as the upload that read them wrote its file.
    std::string upload(const std::string &folder, const std::string &stamp, const Memory &m, size_t from,
                       size_t to)
    {
        Image im = image_;
        im.rtc_incpos = static_cast<uint32_t>(from);
        im.flash_sapos = static_cast<uint32_t>(to);
        Bytes b = im.bytes();
        b.insert(b.end(), m.r.bytes().begin() + static_cast<long>(from),
                 m.r.bytes().begin() + static_cast<long>(to));
        const std::string path = (dir_ / folder / ("1A2B3_" + stamp + ".z2d")).string();
        EXPECT_TRUE(rawtest::write_file(path, b));
        return path;
    }

    // The export's data lines without their running numbers.
    static std::vector<std::string> lines_of(const std::string &raw)
    {
        const std::string csv = raw + ".csv";
        const host::ExportResult r = host::export_raw(raw, csv, false, {});
        EXPECT_EQ(r.code, host::Export::Ok) << raw;
        std::istringstream in(rawtest::read_file(csv));
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) {
            if (l.empty() || l[0] < '0' || l[0] > '9') continue;
            out.push_back(l.substr(l.find(',')));
        }
        return out;
    }

    Image image_;
    fs::path dir_;
};

TEST_F(RawContext, IncrementalUploadsExportAndImportAsTheWholeMemory)
{
    const Memory m = history();
    const size_t all = m.r.size();
    // Cuts at line ends: inside the first period, after the period change, inside the set back.
    const size_t cuts[] = {m.ends[12], m.ends[61], m.ends[150]};
    std::vector<std::string> parts = {
        upload("raw", "20250330010000", m, 0, cuts[0]), upload("raw", "20250330020000", m, cuts[0], cuts[1]),
        upload("raw", "20250330030000", m, cuts[1], cuts[2]), upload("raw", "20250330040000", m, cuts[2], all)};
    const std::string whole = upload("apart", "20250330050000", m, 0, all);

    std::vector<std::string> joined;
    for (const std::string &p : parts)
        for (const std::string &l : lines_of(p)) joined.push_back(l);
    EXPECT_EQ(joined, lines_of(whole));

    // A store filled in rounds holds every value once: the whole memory adds nothing.
    std::string error;
    auto store = host::open_store("sqlite:" + (dir_ / "tavo.sqlite").string(), "", error);
    ASSERT_TRUE(store) << error;
    long added = 0;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {  // the order of imports does not matter
        host::ImportResult r;
        ASSERT_EQ(host::import_raw(*store, *it, r, error), host::ImportStatus::Ok) << error;
        EXPECT_EQ(r.untimed, 0) << *it;
        added += r.added;
    }
    EXPECT_EQ(added, 160 * 3);  // the 20 repeated readings of the set back are values of their own
    host::ImportResult r;
    ASSERT_EQ(host::import_raw(*store, whole, r, error), host::ImportStatus::Ok) << error;
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(r.lines, 160);

    EXPECT_TRUE(host::continues_series((dir_ / "raw").string(), 0x01A2B3, static_cast<uint32_t>(all)));
    EXPECT_FALSE(host::continues_series((dir_ / "raw").string(), 0x01A2B3, static_cast<uint32_t>(all - 1)));
    EXPECT_FALSE(host::continues_series((dir_ / "raw").string(), 0x0B0B0B, static_cast<uint32_t>(all)));
}

TEST_F(RawContext, ABrokenChainLeavesTheFileAsItStands)
{
    const Memory m = history();
    const size_t cut = m.ends[12];
    const std::string alone = upload("raw", "20250330020000", m, cut, m.ends[30]);
    std::vector<std::string> lines = lines_of(alone);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().substr(0, 12), ",01.01.1998 ");

    // Once the upload before it is in the folder, the same file is read in its series.
    upload("raw", "20250330010000", m, 0, cut);
    lines = lines_of(alone);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().substr(0, 20), ",30.03.2025 01:13:00");
}

}  // namespace
