// A mild fault mix on the radio (2 % lost packets, stray bytes, bad check sums) with tavocli's
// defaults: every upload of a seeded campaign succeeds and each stored file holds exactly the
// logger's memory, as a clean dongle in the same world reads it. Lost blocks are asked for again
// without the Retry question.
#include "program_run.h"
#include "sim_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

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
        EXPECT_EQ(r.err.find("Lost connection"), std::string::npos) << "upload " << i << "\n" << r.err;
        if (r.code == 0 && memory == reference) ++ok;
    }
    EXPECT_EQ(ok, kUploads);
    fs::remove_all(home);
}

}  // namespace
