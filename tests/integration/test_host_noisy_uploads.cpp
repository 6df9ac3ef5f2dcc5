// tavocli's uploads where the field found them hard. A mild fault mix on the radio (2 % lost
// packets, stray bytes, bad check sums) with tavocli's defaults: every upload of a seeded
// campaign succeeds and each stored file holds exactly the logger's memory, as a clean dongle in
// the same world reads it; lost blocks are asked for again without the Retry question. A memory
// larger than a raw file holds: read in one upload and stored as raw files within the reader's
// limit that continue each other.
#include "program_run.h"
#include "record_time.h"
#include "sim_runner.h"

#include <merix/vp.h>
#include <merix/vp_raw.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

uint32_t be32(const std::string &b, size_t at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
}

TEST(NoisyRadio, UploadsSucceedWithTheDefaultsAndNoneIsStoredCorrupt)
{
    if (!fs::exists(TAVOSIM_BIN) || !fs::exists(TAVOCLI_BIN)) GTEST_SKIP() << "tavosim or tavocli is not built";
    const fs::path home = fs::temp_directory_path() / ("host_noisy_" + std::to_string(::getpid()));
    fs::create_directories(home);
    fs::copy_file(TAVOCLI_BIN, home / "tavocli", fs::copy_options::overwrite_existing);
    auto world = SimRunner::from_json(R"({"seed": 12, "dongles": [
        {"address": "A00001"},
        {"address": "A00002", "faults": {"loss_rate": 0.02, "noise_rate": 0.02, "noise_bytes": 3,
                                         "bad_crc_rate": 0.02}}],
      "loggers": [{"serial": "0C0C0C", "name": "Noisy", "stop_mode": 123, "hello_interval_ms": 500,
         "channels": [{"type": 1, "unit": "oC", "signal": {"kind": "sine", "base": 20, "amplitude": 3}},
                      {"type": 1, "unit": "%rH", "signal": {"kind": "sine", "base": 50, "amplitude": 9}}],
         "memory": {"lines": 1000, "end": "2013-05-12 14:30:00"}}]})",
                                      {"--fast"}, 2);
    ASSERT_TRUE(world->start()) << world->error();
    const fs::path folder = home / "DATA" / "C0C0C" / "raw";
    auto upload_once = [&](std::string &memory) {
        fs::remove_all(folder);  // two uploads within one second would share a file name
        const progrun::Outcome r = progrun::run((home / "tavocli").string(), {"upload", "0C0C0C"}, home);
        memory.clear();
        std::error_code ec;
        for (auto &e : fs::directory_iterator(folder, ec)) memory = progrun::memory_part(progrun::slurp(e.path()));
        return r;
    };
    world->use(0);
    std::string reference;
    ASSERT_EQ(upload_once(reference).code, 0);
    ASSERT_GT(reference.size(), 5000u);

    world->use(1);
    constexpr int kUploads = 20;
    int ok = 0;
    for (int i = 0; i < kUploads; ++i) {
        std::string memory;
        const progrun::Outcome r = upload_once(memory);
        EXPECT_EQ(r.code, 0) << "upload " << i << "\n" << r.err;
        EXPECT_TRUE(r.code != 0 || memory == reference) << "upload " << i << " was stored corrupt";
        // No upload asks the Retry question; the identification before it may meet a lost reply
        // of its own ("Lost connection, try again... (RCF-1)"), which it retries as it always did.
        EXPECT_EQ(r.err.find("(TW-5)"), std::string::npos) << "upload " << i << "\n" << r.err;
        if (r.code == 0 && memory == reference) ++ok;
    }
    EXPECT_EQ(ok, kUploads);
    fs::remove_all(home);
}

// The lines of a table: time counts of each line, read from "n,dd.mm.yyyy hh:mm:ss,...".
std::vector<uint32_t> line_times(const std::string &table)
{
    std::vector<uint32_t> out;
    for (size_t at = 0; (at = table.find('\n', at)) != std::string::npos;) {
        const std::string line = table.substr(++at, 40);  // sscanf would measure the whole rest
        int n, d, m, y, h, mi, sec;
        if (std::sscanf(line.c_str(), "%d,%d.%d.%d %d:%d:%d", &n, &d, &m, &y, &h, &mi, &sec) == 7)
            out.push_back(sek(d, m, y, h, mi, sec));
    }
    return out;
}

// 2.3 MB of lines with a single time record at the start: the seam between the raw files falls
// inside the series, and the lines after it get their time only from the file before.
TEST(LargeMemory, IsReadInOneUploadAndStoredAsRawFilesThatContinueEachOther)
{
    if (!fs::exists(TAVOSIM_BIN) || !fs::exists(TAVOCLI_BIN)) GTEST_SKIP() << "tavosim or tavocli is not built";
    const fs::path home = fs::temp_directory_path() / ("host_large_" + std::to_string(::getpid()));
    fs::create_directories(home);
    fs::copy_file(TAVOCLI_BIN, home / "tavocli", fs::copy_options::overwrite_existing);
    auto world = SimRunner::from_json(R"({"dongles": [{"address": "A00001"}],
      "loggers": [{"serial": "0x1A2B3C", "flash_size": 4194304, "hello_interval_ms": 500, "stop_mode": 123,
                   "period": 60, "channels": [{"type": 1}, {"type": 1}, {"type": 1}],
                   "memory": {"bytes": 2300000, "timestamp_every": 1000000, "end": "2013-05-12 14:30:00"}}]})");
    ASSERT_TRUE(world->start()) << world->error();
    auto cli = [&](std::vector<std::string> args) {
        return progrun::run((home / "tavocli").string(), args, home);
    };

    const progrun::Outcome r = cli({"upload", "1A2B3C"});
    ASSERT_EQ(r.code, 0) << r.err;
    const fs::path folder = home / "DATA" / "1A2B3C" / "raw";
    std::vector<fs::path> raws;
    for (auto &e : fs::directory_iterator(folder)) raws.push_back(e.path());
    std::sort(raws.begin(), raws.end());
    ASSERT_EQ(raws.size(), 2u);
    EXPECT_EQ(raws[1].filename().string(), raws[0].stem().string() + "[2].z2d");
    EXPECT_NE(r.out.find(raws[1].string()), std::string::npos) << "the second file is named\n" << r.out;

    // Each file within the reader's limit, with the header an upload of its part would have: a
    // full one of 0..seam, an incremental one from there to the end.
    const std::string first = progrun::slurp(raws[0]), second = progrun::slurp(raws[1]);
    const size_t a = progrun::memory_part(first).size(), b = progrun::memory_part(second).size();
    EXPECT_LE(a, size_t(VP_RAW_MEMORY_MAX));
    EXPECT_GT(a, size_t(VP_RAW_MEMORY_MAX) - 64);
    EXPECT_GT(a + b, 2200000u);
    EXPECT_EQ(be32(first, VP_HA_FLASH_SAPOS), a);
    EXPECT_EQ(be32(second, VP_HA_RTC_INCPOS), a);
    EXPECT_EQ(be32(second, VP_HA_FLASH_SAPOS), a + b);

    // Read in their series, the two tables are one run of lines a period apart: nothing lost or
    // doubled at the seam, no line cut, none without its time.
    const fs::path csv = home / "second.csv";
    const progrun::Outcome e = cli({"export", raws[1].string(), csv.string()});
    ASSERT_EQ(e.code, 0) << e.err;
    EXPECT_EQ((r.out + e.out).find("Conversion Errors"), std::string::npos) << r.out << e.out;
    std::vector<uint32_t> times = line_times(progrun::slurp(home / "EXPORT" / (raws[0].stem().string() + ".csv")));
    const size_t seam = times.size();
    const std::vector<uint32_t> after = line_times(progrun::slurp(csv));
    times.insert(times.end(), after.begin(), after.end());
    ASSERT_GT(seam, 1000u);
    ASSERT_GT(after.size(), 1000u);
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_EQ(times[i] - times[i - 1], 60u) << "line " << i << (i == seam ? " (the seam)" : "");
    fs::remove_all(home);
}

}  // namespace
