// The sensor-scan reply parser: complete scans, every way a scan fails, and the bounds of the
// 32-entry table.
#include <merix/bk.h>
#include <merix/atomic.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the scan dialog does before it posts "cs".
void start_scan()
{
    ds_infostring[0] = 0;
    ds_anz = 0;
    for (auto &s : dslist) {
        s.pos = DS_POS_NONE;
        s.rom[0] = 0;
    }
    // The state is set to 1 after the table is reset, since replies are ignored at state 0; in the
    // reverse order a reply could land in a half-reset table.
    mx::store(ds_state, 1);
}

// Returns the state after the last line: 1 while replies are still due, 0 once the scan is
// complete, -1 after a failure.
int feed(std::initializer_list<const char *> lines)
{
    for (const char *l : lines) pro_ds_line(l);
    return mx::load(ds_state);
}

TEST(DsLine, TwoSensorsCompleteTheScan)
{
    start_scan();
    EXPECT_EQ(
        feed({"$S 2", "$A #0: 40 1 2 3 4 5 6 7", "$A #1: 40 9 8 7 6 5 4 3", "$I whatever", "$M #0: I:5 T:2150"}),
        1);
    // #1 is the last announced sensor, so its $M line ends the scan; the line end is tolerated and
    // -1 is a valid position.
    EXPECT_EQ(feed({"$M #1: I:-1 T:2200\r\n"}), 0);
    EXPECT_EQ(ds_anz, 2);
    EXPECT_EQ(dslist[0].pos, 5);
    EXPECT_EQ(dslist[0].temp, 2150);
    EXPECT_EQ(dslist[1].pos, -1);
    EXPECT_EQ(dslist[1].temp, 2200);
    EXPECT_EQ(dslist[1].index, 1);
    const uint8_t rom1[8] = {40, 9, 8, 7, 6, 5, 4, 3};
    EXPECT_EQ(std::memcmp(dslist[1].rom, rom1, 8), 0);
    // What is left of the last $M line after its first three characters, line end included.
    EXPECT_STREQ(ds_infostring, "#1: I:-1 T:2200\r\n");
}

TEST(DsLine, NoSensorsCompletesAtOnce)
{
    start_scan();
    EXPECT_EQ(feed({"$S 0"}), 0);
    EXPECT_EQ(ds_anz, 0);
}

TEST(DsLine, BrokenRepliesFailTheScan)
{
    // In last_without_rom, #1 has no $A line when its $M line arrives; in last_before_others both
    // have one, but #0 is not measured yet. Either scan would end with a gap, so it must fail.
    struct Case {
        const char *name;
        std::vector<const char *> lines;
    } cases[] = {
        {"temperature_high", {"$S 2", "$M #1: I:3 T:12000"}},
        {"temperature_low", {"$S 2", "$M #0: I:3 T:-10000"}},
        {"negative_count", {"$S -1"}},
        {"unknown_record", {"$X 1"}},
        {"no_space", {"$S2"}},
        {"no_hash", {"$S 1", "$M 0: I:1 T:1"}},
        {"no_colon", {"$S 1", "$A #0 1 2 3 4 5 6 7 8"}},
        {"seven_rom_bytes", {"$S 1", "$A #0: 1 2 3 4 5 6 7"}},
        {"rom_byte_too_big", {"$S 1", "$A #0: 256 2 3 4 5 6 7 8"}},
        {"sensor_not_announced", {"$S 1", "$M #1: I:1 T:1"}},
        {"trailing_garbage", {"$S 1x"}},
        {"huge_number", {"$S 1", "$M #0: I:99999999999999999999 T:1"}},
        {"last_without_rom", {"$S 2", "$A #0: 40 1 2 3 4 5 6 7", "$M #0: I:1 T:1", "$M #1: I:2 T:2"}},
        {"last_before_others", {"$S 2", "$A #0: 40 1 2 3 4 5 6 7", "$A #1: 40 1 2 3 4 5 6 8", "$M #1: I:2 T:2"}},
        {"empty", {""}},
        {"dollar_only", {"$"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        start_scan();
        for (const char *l : c.lines) pro_ds_line(l);
        EXPECT_EQ(mx::load(ds_state), -1);
    }
}

TEST(DsLine, RepliesAreIgnoredUnlessAScanRuns)
{
    start_scan();
    mx::store(ds_state, 0);
    pro_ds_line("$S 5");
    pro_ds_line(nullptr);
    EXPECT_EQ(ds_anz, 0);
    EXPECT_EQ(ds_state, 0);
    EXPECT_STREQ(ds_infostring, "");
}

TEST(DsLine, IndicesBeyondTheTableAreDroppedNeverWritten)
{
    start_scan();
    // 777 marks index 31, the last valid entry: a write for index 32 or above that was clamped
    // instead of dropped would show here.
    dslist[MAX_DS1820 - 1].temp = 777;
    pro_ds_line("$S 40");
    EXPECT_EQ(ds_anz, MAX_DS1820);
    pro_ds_line("$A #32: 40 1 2 3 4 5 6 7");
    pro_ds_line("$M #35: I:1 T:1");
    pro_ds_line("$A #2147483647: 40 1 2 3 4 5 6 7");
    EXPECT_EQ(ds_state, 1);
    EXPECT_EQ(dslist[MAX_DS1820 - 1].temp, 777);
    // 40 sensors were announced but 32 fit, so the $M line for #31 ends the scan; its temperature
    // is 100 * 31 = 3100.
    for (int i = 0; i < MAX_DS1820; ++i) {
        char a[64], m[64];
        std::snprintf(a, sizeof a, "$A #%d: %d 1 2 3 4 5 6 7", i, 40 + i);
        std::snprintf(m, sizeof m, "$M #%d: I:%d T:%d", i, i, 100 * i);
        pro_ds_line(a);
        pro_ds_line(m);
    }
    EXPECT_EQ(ds_state, 0);
    EXPECT_EQ(dslist[31].temp, 3100);
}

TEST(DsLine, InfoStringHoldsAtMostFiftyCharacters)
{
    start_scan();
    std::string longline = "$I " + std::string(80, 'x');
    pro_ds_line(longline.c_str());
    EXPECT_EQ(std::strlen(ds_infostring), 50u);
    EXPECT_EQ(ds_state, 1);
}

TEST(DsLine, StopHandsTheTableToTheCaller)
{
    start_scan();
    std::thread reader([] {
        // Without $M lines the scan cannot complete, so the stop finds state 1 however the threads
        // are scheduled.
        for (int i = 0; i < 2000; ++i) pro_ds_line("$S 3");
    });
    std::this_thread::yield();
    int found = ds_scan_stop();
    EXPECT_TRUE(found == 1);
    EXPECT_EQ(mx::load(ds_state), -1);
    reader.join();
    // The first stop left -1 behind, and a second one reports that instead of a running scan.
    EXPECT_EQ(ds_scan_stop(), -1);
}

}  // namespace
