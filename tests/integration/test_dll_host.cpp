// The host-program API against the simulator's demo world: start, the listed loggers, the
// identification report, a measurement, an upload converted with dll_extract_zqd, and the end.
#include "msg_recorder.h"
#include "sim_runner.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/dll.h>
#include <merix/gl.h>
#include <merix/pro.h>
#include <merix/vp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kTank = 0x01A2B3;   // 4 channels, part of the memory uploaded before
constexpr int kAlarm = 0x03A1A2;  // in active alarm

// With a start position of 0, rfind can match only at the very beginning, so this is a prefix test
// that does not scan the rest of the string.
bool starts_with(const std::string &s, const std::string &head) { return s.rfind(head, 0) == 0; }
// A null pointer becomes visible text rather than undefined behaviour in std::string. It also
// keeps null apart from an empty line, a difference the tests below rely on.
std::string text(const char *s) { return s ? s : "<null>"; }

// One simulator and one engine serve the whole suite, so the record and mailbox carry over from
// test to test. Tests that need a certain logger therefore call identify() first.
class DllHost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without the simulator binary nothing is created and started stays false, which makes
        // SetUp skip each test.
        if (!fs::exists(TAVOSIM_BIN)) return;
        rec = new MsgRecorder;  // lives as long as the engine may report
        sim = new SimRunner("demo.json");
        ASSERT_TRUE(sim->start()) << sim->error();
        // The process id keeps the work files of test programs running side by side apart.
        dir = fs::temp_directory_path() / ("dll_host_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ASSERT_EQ(dll_init_merix((dir / "tavoshell").c_str(), 0), 0);
        // Set last, because a failed ASSERT leaves the function early: true means that the
        // simulator, the folder and the engine are all there.
        started = true;
    }
    static void TearDownTestSuite()
    {
        // The engine ends while the simulator still runs, and the folder goes last because the
        // settings file is looked up in it.
        if (started) {
            EXPECT_EQ(dll_exit_merix(), 0);
            EXPECT_EQ(mx::load(bk_command), 0);
            EXPECT_TRUE(fs::exists(dir / "tavoshell.ini")) << "the settings were written";
        }
        delete sim;
        fs::remove_all(dir);
    }
    void SetUp() override
    {
        if (!started) GTEST_SKIP() << "tavosim is not built";
        // The recorder is shared, so messages of the previous test are dropped here.
        rec->clear();
    }

    // Runs a complete identification and leaves the logger's record in vp_dinfo. It knows two
    // serials only: any value other than kTank is expected to report as 03A1A2. A failed ASSERT
    // ends this helper, not the calling test.
    static void identify(int serial)
    {
        ASSERT_EQ(dll_identify_start(serial), 0);
        // While a command runs the result is -(percent + 1), so 40 % reads -41 and the range is -1
        // to -101. A 0 is accepted too, since the command may already have finished.
        const int during = dll_bk_result();
        EXPECT_TRUE(during <= 0 && during >= -101) << during;
        ASSERT_EQ(dll_wait_bk(50), 0);
        ASSERT_EQ(text(dll_identify_line(0)),
                  "Current Logger: #" + std::string(serial == kTank ? "01A2B3" : "03A1A2"));
    }

    static inline MsgRecorder *rec = nullptr;
    static inline SimRunner *sim = nullptr;
    static inline fs::path dir;
    static inline bool started = false;
};

TEST_F(DllHost, VersionAndWorkFiles)
{
    EXPECT_STREQ(dll_version(0), "2.06.00");
    EXPECT_EQ(text(dll_gl_string("gl_workd")), (dir / "tavoworkd.tmp").string());
    EXPECT_EQ(text(dll_gl_string("gl_workx")), (dir / "tavoworkx.tmp").string());
    // A name that is not answered gives null, as does a null name; neither gives an empty string.
    EXPECT_EQ(dll_gl_string("gl_path"), nullptr);
    EXPECT_EQ(dll_gl_string(nullptr), nullptr);
    EXPECT_EQ(dll_gl_int(), 0);
}

TEST_F(DllHost, ListedLoggersCarryMarkersAndAlarms)
{
    int n = 0;
    // Loggers turn up gradually, so the list is polled until all eight are there or 15 s have
    // passed.
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end && n < 8) {
        const int r = dll_hello_periodisch(0);
        // The count may come back negative; only its size matters here, so -8 and 8 both end the
        // loop.
        n = r < 0 ? -r : r;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(n, 8) << "the demo world has eight loggers";
    // With eight loggers the valid indexes are 0 to 7; -1 and 8 probe just outside both ends.
    EXPECT_EQ(dll_hello_check(-1), 0);
    EXPECT_EQ(dll_hello_check(n), 0);
    EXPECT_EQ(dll_hello_status(n), nullptr);
    EXPECT_EQ(dll_hello_serial(n), 0);
    EXPECT_EQ(dll_hello_rssi(-1), 0);
    // Proves that the alarm logger was in the list; otherwise the marker check in the loop could
    // be passed over unnoticed.
    bool alarm_seen = false;
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(dll_hello_check(i), 1);
        const std::string status = text(dll_hello_status(i));
        EXPECT_LE(status.size(), size_t(DLL_STATUS_MAX));
        EXPECT_GT(dll_hello_rssi(i), 0);
        // Strictly less, so a serial listed twice fails as well.
        if (i > 0) { EXPECT_LT(dll_hello_serial(i - 1), dll_hello_serial(i)) << "sorted by serial"; }
        if (dll_hello_serial(i) == kAlarm) {
            alarm_seen = true;
            EXPECT_NE(status.find("<ALARM>"), std::string::npos) << status;
        }
    }
    EXPECT_TRUE(alarm_seen);
}

TEST_F(DllHost, IdentificationReport)
{
    identify(kTank);
    EXPECT_EQ(dll_bk_result(), 0);
    // A reference into the global record, not a copy: it shows whichever logger was identified
    // last.
    const vp_dyn_t &dyn = vp_dinfo.dyn;
    EXPECT_EQ(text(dll_identify_line(1)), "Found Logger: 'Tank 1' V4.5 (4 Channels)");
    EXPECT_TRUE(starts_with(text(dll_identify_line(2)), " - Logger's Clock: "));
    EXPECT_TRUE(starts_with(text(dll_identify_line(3)), " - Deviation to PC's Clock: "));
    char memory[120];
    // The expected text is built from the record, so it does not depend on how full the demo
    // logger is. For example, 524288 bytes of flash with 5000 used gives 512 kB and 0.95%.
    std::snprintf(memory, sizeof memory, " - Memory Size: %u kB, %.2f%% full (%u Bytes)",
                  unsigned(dyn.flash_size / 1024), dyn.flash_sapos * 100.0 / dyn.flash_size,
                  unsigned(dyn.flash_sapos));
    EXPECT_EQ(text(dll_identify_line(4)), memory);
    EXPECT_TRUE(starts_with(text(dll_identify_line(5)), " - Already uploaded Data: "));
    EXPECT_EQ(text(dll_identify_line(6)), " - Logging Period 10 min");
    EXPECT_TRUE(starts_with(text(dll_identify_line(7)), " - Next Wake in: "));
    EXPECT_EQ(text(dll_identify_line(8)), "");
    EXPECT_EQ(text(dll_identify_line(9)), "");
    EXPECT_EQ(text(dll_identify_line(10)), "");
    EXPECT_EQ(dll_identify_line(11), nullptr);
    EXPECT_EQ(dll_identify_line(-1), nullptr);

    // The incremental size is the used memory less the position already uploaded: 5000 used and
    // 3000 uploaded would offer 2000 bytes.
    const std::string question = text(dll_auslesen_start());
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "Select Upload Type:\n\nFull Upload: %d Bytes Data\nIncremental: %d Bytes new Data",
                  int(dyn.flash_sapos), int(dyn.flash_sapos - dyn.rtc_incpos));
    EXPECT_EQ(question, expected);

    identify(kAlarm);
    EXPECT_EQ(text(dll_identify_line(8)), "   *** <ALARM ACTIVE> ***");
    EXPECT_EQ(dll_auslesen_start(), nullptr) << "nothing uploaded before: only a full upload";
}

TEST_F(DllHost, MeasurementLines)
{
    identify(kTank);
    ASSERT_EQ(bk_set_command(BK_MEASURE), 0);
    ASSERT_EQ(dll_wait_bk(50), 0);
    EXPECT_EQ(text(dll_messwerte_line(0, 1)), "-> 4 Measures (Display Measure):");
    for (int n = 1; n <= 4; ++n) {
        const std::string line = text(dll_messwerte_line(n, 1));
        SCOPED_TRACE(line);
        EXPECT_TRUE(starts_with(line, "#" + std::to_string(n)));
        // Skips the padding behind the colon to find the zero-based position where the value
        // begins.
        const size_t value = line.find_first_not_of(' ', line.find(": ") + 2);
        EXPECT_GE(value, 20u) << "the value starts at column 20";
        EXPECT_NE(line.find("    "), std::string::npos);
    }
    EXPECT_NE(text(dll_messwerte_line(1, 1)).find("    oC"), std::string::npos);
    EXPECT_EQ(text(dll_messwerte_line(5, 1)), "") << "a channel without value";
    // Channel 5 above is a valid number without a value and gives an empty line; 257 is out of
    // range and gives null.
    EXPECT_EQ(dll_messwerte_line(257, 1), nullptr);
    EXPECT_EQ(text(dll_messwerte_line(0, 0)), "-> 4 Measures (Live Data):");
}

TEST_F(DllHost, UploadConvertedToText)
{
    identify(kTank);
    ASSERT_EQ(bk_set_command(BK_UPLOAD_FULL), 0);
    ASSERT_EQ(dll_wait_bk(100), 0) << rec->last_text();
    const fs::path out = dir / "tank.csv";
    // The upload leaves its data in the work file gl_workd, which is the input here. A positive
    // return is the number of lines, a negative one an error code.
    const int lines = dll_extract_zqd(dll_gl_string("gl_workd"), out.c_str(), 0);
    EXPECT_GT(lines, 1000);
    std::ifstream in(out);
    std::string first;
    std::getline(in, first);
    EXPECT_NE(first.find("#01A2B3 'Tank 1'"), std::string::npos) << first;

    rec->clear();
    const std::string missing = (dir / "missing.z2d").string();
    EXPECT_EQ(dll_extract_zqd(missing.c_str(), out.c_str(), 0), VP_RAW_E_OPEN);
    EXPECT_EQ(rec->last_text(), "View File Error: '" + missing +
                                    "' (Code -1)\nThe file cannot be opened: No such file or directory.");
}

// A serial nobody answers: the record of the logger identified before is not passed off as its,
// and the box says what happened after the system's text.
TEST_F(DllHost, AnIdentificationNobodyAnsweredSaysSo)
{
    identify(kTank);
    ASSERT_EQ(dll_identify_start(0x0ABCDE), 0);
    EXPECT_EQ(dll_wait_bk(50), BK_NO_CONNECTION);
    // Cleared after the wait, so the last text can only come from the dll_identify_line call
    // below.
    rec->clear();
    EXPECT_EQ(text(dll_identify_line(0)), "-> Identify Logger failed");
    EXPECT_EQ(rec->last_text(), "Logger not compatible (Code -1)\nLogger #0ABCDE was not identified: no device "
                                "image of it was read (result 1: it did not answer).");
}

TEST_F(DllHost, IdentifyIsRefusedWhileACommandRuns)
{
    identify(kTank);
    ASSERT_EQ(bk_set_command(BK_MEASURE), 0);
    // Must follow the posting directly, while the measurement still occupies the mailbox.
    EXPECT_EQ(dll_identify_start(kAlarm), 1);
    EXPECT_EQ(vp_dinfo.nodeinfo.valid, 1) << "the record stays the engine's";
    EXPECT_EQ(vp_dinfo.osdata.sno, uint32_t(kTank));
    // The refused call did not disturb the measurement, which still ends with 0. Waiting here also
    // leaves the mailbox free for the next test.
    EXPECT_EQ(dll_wait_bk(50), 0);
}

// The engine's warning beep at the end of its wake tries, held until the test lets it go: an
// identification of a logger nobody hears then shows no progress for as long as the test likes.
struct HeldBeep {
    // Guards holding and host_beeps once the handler is installed, as beeps may arrive from two
    // threads.
    static inline std::mutex mu;
    static inline std::condition_variable cv;
    static inline bool holding = false;
    static inline std::thread::id host;
    static inline std::vector<int> host_beeps;
    // Runs on whichever thread beeps. The host's beeps are noted and return at once, because
    // blocking them would stall the very wait under test; a warning from another thread is held.
    static void on_beep(int kind)
    {
        std::unique_lock l(mu);
        if (std::this_thread::get_id() == host) {
            host_beeps.push_back(kind);
            return;
        }
        // Waiting gives up the mutex, so the host can still record beeps and call release(). The
        // predicate covers spurious wakeups and a release that came first.
        if (kind == MSG_BEEP_WARNING) cv.wait(l, [] { return !holding; });
    }
    static void release()
    {
        {
            std::lock_guard l(mu);
            holding = false;
        }
        cv.notify_all();
    }
};

TEST_F(DllHost, WaitGivesUpOnACommandWithoutProgress)
{
    // Host and flag are set before the handler is installed, since the engine thread may beep from
    // then on.
    HeldBeep::host = std::this_thread::get_id();
    HeldBeep::holding = true;
    msg_set_beep_handler(&HeldBeep::on_beep);
    ASSERT_EQ(dll_identify_start(0x0ABCDE), 0);  // not in the demo world
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dll_wait_bk(50), 1);
    const auto spent = std::chrono::steady_clock::now() - start;
    // The wait gives up after about 15 s without progress; the bounds leave room for timing on a
    // busy machine.
    EXPECT_GE(spent, std::chrono::seconds(14));
    EXPECT_LE(spent, std::chrono::seconds(20));
    EXPECT_EQ(mx::load(bk_command), BK_CANCEL) << "the cancel request stays for the engine";
    EXPECT_EQ(HeldBeep::host_beeps.back(), MSG_BEEP_ERROR);
    // Has to come before the loop below: an engine still held in the beep could not take the
    // cancel.
    HeldBeep::release();
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (mx::load(bk_command) != 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(mx::load(bk_command), 0) << "the engine took the cancel";
    delete rec;  // the engine is idle: nothing reports while the recorder changes
    rec = new MsgRecorder;
}

TEST_F(DllHost, ExitWhileACommandRunsEndsTheEngine)
{
    identify(kTank);
    ASSERT_EQ(bk_set_command(BK_ECHO), 0);  // a loop that runs until it is cancelled
    // Gives the engine time to take up the command, so that the exit meets a running loop and not
    // just a posted request.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(dll_exit_merix(), 0);
    EXPECT_EQ(mx::load(bk_command), 0);
    // A running engine keeps counting this up, so an unchanged value after 1.2 s shows that its
    // thread is gone.
    const int beat = mx::load(bk_livecnt);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(mx::load(bk_livecnt), beat) << "the engine thread has ended";
    // The other tests and the suite's own exit want an engine again.
    ASSERT_EQ(dll_init_merix((dir / "tavoshell").c_str(), 0), 0);
}

}  // namespace
