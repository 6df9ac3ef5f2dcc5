// The host API's texts and waits without a dongle: the report lines from a record set by hand,
// the progress form of dll_bk_result, and the calls that need the engine before it was started.
#include "msg_recorder.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/dll.h>
#include <merix/vp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Turns a null line into "<null>", so a missing line and an empty one compare differently and a
// null never reaches the std::string constructor.
std::string text(const char *s) { return s ? s : "<null>"; }

class DllReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // vp_dinfo is global and shared by the tests, so each one starts from a fresh init; the
        // fields below have to be set after it.
        vp_dinfo_init();
        vp_dyn_t &d = vp_dinfo.dyn;
        d.flash_size = 524288;
        d.flash_sapos = 5000;
        d.rtc_incpos = 3000;
        d.devicezeit = 900000000;
        vp_dinfo.nodeinfo.pc_time = 900000060;
    }
    MsgRecorder rec;
};

TEST_F(DllReport, MemoryAlarmAndClockLines)
{
    vp_dyn_t &d = vp_dinfo.dyn;
    // Device time minus PC time: 900000000 - 900000060 = -60, negative when the logger is behind.
    EXPECT_EQ(text(dll_identify_line(3)), " - Deviation to PC's Clock: -60 sec");
    EXPECT_EQ(text(dll_identify_line(4)), " - Memory Size: 512 kB, 0.95% full (5000 Bytes)");
    EXPECT_EQ(text(dll_identify_line(5)), " - Already uploaded Data: 0.57% (3000 Bytes)");

    // Both edges of the accepted range: 256 and 16777214 still pass, their outer neighbours count
    // as corrupt.
    struct Case {
        uint32_t flash_size;
        const char *corrupt;
    } memory[] = {{255, "*** ERROR: FLASH MEMORY CORRUPT ***"},
                  {256, ""},
                  {16777214, ""},
                  {16777215, "*** ERROR: FLASH MEMORY CORRUPT ***"}};
    for (const auto &c : memory) {
        d.flash_size = c.flash_size;
        EXPECT_EQ(text(dll_identify_line(9)), c.corrupt) << c.flash_size;
    }
    d.flash_size = 0;  // no memory at all: percentages without a division by zero
    EXPECT_EQ(text(dll_identify_line(4)), " - Memory Size: 0 kB, 0.00% full (5000 Bytes)");

    // Bit 0x80 decides first: 0x81 reads as active although 0x01 is set too, and 0x01 alone gives
    // the inactive form.
    struct Alarm {
        uint8_t state;
        const char *line;
    } alarms[] = {{0, ""},
                  {0x80, "   *** <ALARM ACTIVE> ***"},
                  {0x81, "   *** <ALARM ACTIVE> ***"},
                  {0x01, "   *** (ALARM) (in data, currently not active) ***"}};
    for (const auto &a : alarms) {
        d.alarmzustand = a.state;
        EXPECT_EQ(text(dll_identify_line(8)), a.line) << int(a.state);
    }

    // The lowest device time that does not count as a reset clock; one second less brings the
    // message.
    d.devicezeit = 157680000;
    EXPECT_EQ(text(dll_identify_line(10)), "");
    d.devicezeit = 157679999;
    vp_dinfo.nodeinfo.pc_time = 157679999 + 86400 * 2;
    htime t{};
    // The reset moment is PC time minus device time, here 172800 s. The expected date goes through
    // the library's own conversion, so its format is not checked here.
    sek_2_datum(86400 * 2, &t);
    const std::string when = get_htime_str(2, &t);
    EXPECT_EQ(text(dll_identify_line(10)),
              "Logger's Clock was reset: " + when + "\n(Deviation Logger's Clock to PC's Clock: -172800 sec)");
}

TEST_F(DllReport, UndecodableRecordAndEmptyMeasurement)
{
    // vp_dinfo_init leaves an erased image: decoding fails with a negative code.
    EXPECT_EQ(text(dll_identify_line(0)), "-> Identify Logger failed");
    // Fatal on purpose, since back() on an empty list is undefined.
    ASSERT_FALSE(rec.boxes().empty());
    EXPECT_EQ(rec.boxes().back().level, MSG_ERROR);
    EXPECT_EQ(rec.last_text().rfind("Logger not compatible (Code -", 0), 0u) << rec.last_text();

    vp_zeile.len = 0;  // nothing measured: no values, and no fatal "len" assertion
    EXPECT_EQ(text(dll_messwerte_line(0, 1)), "-> 0 Measures (Display Measure):");
    EXPECT_EQ(text(dll_messwerte_line(1, 1)), "");
    // An index below the first line gives a null pointer, whereas one past the last value gives an
    // empty string.
    EXPECT_EQ(dll_messwerte_line(-1, 1), nullptr);
}

// No engine runs in this test program: the mailbox words are set by hand.
TEST_F(DllReport, ProgressFormOfTheResult)
{
    // While a command is set the result is -(percent + 1), with percent clamped to 0..100: 40
    // gives -41, 250 gives -101, -5 gives -1. The offset keeps 0% apart from a result of 0. With
    // command 0 the stored result comes back unchanged.
    struct Case {
        int command, percent, result, expected;
    } cases[] = {
        {BK_IDENTIFY, 40, 0, -41},
        {BK_IDENTIFY, 0, 0, -1},
        {BK_UPLOAD_FULL, 100, 0, -101},
        {BK_UPLOAD_FULL, 250, 0, -101},
        {BK_UPLOAD_FULL, -5, 0, -1},
        {0, 40, 0, 0},
        {0, 40, 3, 3},
    };
    for (const auto &c : cases) {
        mx::store(bk_command, c.command);
        mx::store(bk_transfer_percent, c.percent);
        mx::store(bk_result, c.result);
        EXPECT_EQ(dll_bk_result(), c.expected) << c.command << " " << c.percent;
    }
    mx::store(bk_command, 0);
    mx::store(bk_transfer_percent, 0);
}

// Without an engine (before dll_init_merix, or after it failed) nothing would ever take a command:
// the calls that need one say so at once instead of waiting 15 s (dll_wait_bk) or 30 s (the exit).
TEST_F(DllReport, WithoutAnEngineNothingIsWaitedFor)
{
    const fs::path dir = fs::temp_directory_path() / ("dll_report_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path before = fs::current_path();
    fs::current_path(dir);  // where a settings file written without a program folder would land
    const std::string not_started = "The library is not started (dll_init_merix was not called, or it failed): ";
    struct Stage {
        const char *name;
        std::function<void()> enter;
        bool settings_written;
    } stages[] = {
        {"before init", [] {}, false},
        {"after a failed init",
         [&] {
             setenv("TAVO_DONGLE", "rfc2217://127.0.0.1:1", 1);
             EXPECT_EQ(dll_init_merix((dir / "tavoshell").c_str(), 0), -1);
             unsetenv("TAVO_DONGLE");
         },
         true},
    };
    for (const Stage &stage : stages) {
        SCOPED_TRACE(stage.name);
        stage.enter();
        rec.clear();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(dll_identify_start(0x01A2B3), BK_REFUSED);
        EXPECT_EQ(rec.last_text(), not_started + "the identification was not run.");
        EXPECT_EQ(mx::load(bk_command), 0);

        ASSERT_EQ(bk_set_command(BK_MEASURE), BK_POSTED);  // the mailbox takes it; nobody serves it
        EXPECT_EQ(dll_wait_bk(50), BK_NO_CONNECTION);
        EXPECT_EQ(rec.last_text(), not_started + "the command was not run.");
        EXPECT_EQ(mx::load(bk_command), 0) << "the mailbox is free again";
        EXPECT_EQ(rec.beeps().back(), MSG_BEEP_ERROR);

        EXPECT_EQ(dll_exit_merix(), BK_OK);
        EXPECT_EQ(mx::load(bk_command), 0);
        // A bound far from the fault it catches (15 s and 30 s), not a speed target.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(fs::exists(dir / "tavoshell.ini"), stage.settings_written);
    }
    fs::current_path(before);
    fs::remove_all(dir);
}

TEST_F(DllReport, WaitOnAnIdleMailboxGivesItsResultAtOnce)
{
    mx::store(bk_result, 2);
    rec.clear();
    EXPECT_EQ(dll_wait_bk(10), 2) << "an idle engine: its result at once";
    EXPECT_EQ(rec.beeps(), std::vector<int>{MSG_BEEP_ERROR});
}

}  // namespace
