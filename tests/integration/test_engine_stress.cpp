// The engine and the link under stress: cancels at random points of identify, upload and
// parameter write, an exit written over a running command, restarts, readers of the hello list,
// the live data and the ASCII ring buffer on threads of their own, link cycles while beacons
// arrive, and a dongle that goes away in the middle of a command. Every case ends with the engine
// answering an identify, and holds the rules the callers rely on: progress within 0..100, a result
// that stays put once the mailbox is idle, and no cancelled upload whose work file looks complete.
//
// The random points come from TAVO_STRESS_SEED when set, else from the clock; a failing case
// prints its seed.
#include "pro_link.h"
#include "quiet_device.h"
#include "test_cmd_fixture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>

namespace {

using namespace cmdtest;

constexpr int kSerial = 0x1A2B3C;
constexpr int kMemory = 40000;  // bytes of data memory: bursts of 32 blocks and a few singles
constexpr int kBusy = 30000;    // bound of every wait for the engine (ms); no timing is asserted

// The engine has ended: BK_EXIT closed the link and gave the mailbox back.
bool exited() { return mx::load(ftdi_init) == 0 && mx::load(bk_command) == 0; }

void ms_sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Samples the progress words for the whole case, as a progress dialog does.
class ProgressWatch {
public:
    ProgressWatch()
        : thread_([this] {
              while (!stop_.load()) {
                  int p = mx::load(bk_transfer_percent);
                  lo_.store(std::min(lo_.load(), p));
                  hi_.store(std::max(hi_.load(), p));
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {
    }
    ~ProgressWatch()
    {
        stop_.store(true);
        thread_.join();
    }
    int lowest() const { return lo_.load(); }
    int highest() const { return hi_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> lo_{0}, hi_{0};
    std::thread thread_;
};

// One case's world: the logger under test with a memory the test knows byte for byte, and a
// crowd of chatty neighbours (fast beacons, text messages, live data).
struct World {
    Bytes memory = random_bytes(kMemory, 99);
    int neighbours = 12;
    int hello_ms = 50;

    std::string json(Session &s) const
    {
        rawtest::Image img;
        img.sno = kSerial;
        img.name = "Stress";
        img.periode = 86400;
        img.flash_sapos = uint32_t(memory.size());
        img.channels.resize(3);
        for (auto &c : img.channels) c.action = 1;  // logged: measurements and live data have values
        Bytes file = img.bytes();
        file[VP_MAP_USERDATA + VP_UD_STOP_MODE] = 123;  // measures without recording
        file[VP_MAP_USERDATA + VP_UD_LIVE_MODE] = 2;    // live data in every hello
        file.insert(file.end(), memory.begin(), memory.end());
        s.put("memory.z2d", file);
        std::string loggers = R"({ "serial": "0x1A2B3C", "hello_interval_ms": 100,
            "memory": { "z2d": "memory.z2d", "z2d_image": true } })";
        for (int i = 0; i < neighbours; ++i) {
            char serial[16];
            std::snprintf(serial, sizeof serial, "0x0F%04X", i + 1);
            loggers += fill(R"(, { "serial": "{sno}", "hello_interval_ms": {ms}, "stop_mode": 123,
                "live_mode": 2, "channels": [ {ch} ],
                "messages": [ { "at_ms": {at}, "every_ms": 30, "text": "note {i}" } ] })",
                            {{"sno", serial},
                             {"ms", std::to_string(hello_ms + i)},
                             {"ch", channels(1)},
                             {"at", std::to_string(10 * i)},
                             {"i", std::to_string(i)}});
        }
        return scenario(loggers);
    }
};

// The moves of a case and the checks every command passes.
class Stress {
public:
    Stress(Session &s, uint32_t seed) : s_(s), rng_(seed) {}

    Session &session() { return s_; }
    int random(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // Waits for the idle mailbox and checks that its result stays put: no late write of the
    // ended command, and no cancel turned into a command of its own.
    int settle()
    {
        EXPECT_TRUE(Session::wait_idle(kBusy)) << "engine still busy with " << mx::load(bk_command);
        int result = mx::load(bk_result);
        ms_sleep(20);
        EXPECT_EQ(mx::load(bk_command), 0);
        EXPECT_EQ(mx::load(bk_result), result) << "result changed after the command ended";
        return result;
    }

    // A cancel written the careful way: only over the command that runs, so that a cancel too
    // late for it is not taken for a command of its own.
    static bool cancel(int cmd)
    {
        if (cmd <= 0) return false;
        int expected = cmd;
        return mx::compare_exchange(bk_command, expected, -1);
    }

    // Posts cmd, cancels it after a random delay or, for an upload, once it moved a random share.
    int post_and_cancel(int cmd, int max_delay_ms, bool by_progress = false)
    {
        s_.post(cmd);
        if (!by_progress || random(0, 1) == 0) {
            ms_sleep(random(0, max_delay_ms));
        } else {
            int bytes = random(0, kMemory);
            Session::wait_for([&] { return mx::load(bk_transfer_total) >= bytes || mx::load(bk_command) != cmd; },
                              kBusy);
        }
        cancel(cmd);
        return settle();
    }

    void identify_ok()
    {
        EXPECT_EQ(s_.identify(kSerial), 0) << Session::pending();
        EXPECT_EQ(vp_dinfo.osdata.sno, uint32_t(kSerial));
    }

    // The work file after an upload: complete and exact when it succeeded, never complete when not.
    void check_work_file(int result, const Bytes &memory)
    {
        size_t image = VP_MAP_SENSORDATA + size_t(vp_dinfo.osdata.anz_lkan) * vp_dinfo.osdata.size_lkan;
        Bytes file = s_.work_file();
        if (result == BK_OK) {
            ASSERT_EQ(file.size(), image + memory.size());
            EXPECT_TRUE(std::equal(memory.begin(), memory.end(), file.begin() + long(image))) << "memory";
        } else {
            EXPECT_LT(file.size(), image + memory.size()) << "a failed upload left a complete work file";
            if (file.size() > image) {
                size_t got = file.size() - image;
                EXPECT_TRUE(std::equal(file.begin() + long(image), file.end(), memory.begin()))
                    << "the part that arrived is not the memory's beginning (" << got << " bytes)";
            }
        }
    }

    // Exits the engine and starts it again on the same dongle.
    void restart()
    {
        EXPECT_TRUE(Session::wait_for(exited, kBusy)) << "the engine did not end";
        ASSERT_EQ(bk_start(0, 0), 0) << s_.messages().last_text();
        EXPECT_EQ(mx::load(ftdi_init), 1);
    }

private:
    Session &s_;
    std::mt19937 rng_;
};

// ---- the cases ----------------------------------------------------------------------------------

void cancel_identify(Stress &t)
{
    for (int i = 0; i < 8; ++i) {
        vp_dinfo.nodeinfo.valid = 0;
        vp_dinfo.nodeinfo.sel_sno = kSerial;
        int r = t.post_and_cancel(BK_IDENTIFY, 120);
        EXPECT_TRUE(r == BK_OK || r == BK_CANCELLED) << "result " << r << ": " << Session::pending();
    }
}

void cancel_upload(Stress &t, const World &w)
{
    for (int i = 0; i < 6; ++i) {
        int cmd = t.random(0, 2) == 0 ? BK_UPLOAD_NEW : BK_UPLOAD_FULL;  // nothing uploaded yet: the same
        int r = t.post_and_cancel(cmd, 60, true);
        // After a whole upload the logger has nothing new.
        EXPECT_TRUE(r == BK_OK || r == BK_CANCELLED || (r == BK_NO_DATA && cmd == BK_UPLOAD_NEW))
            << "result " << r << ": " << Session::pending();
        t.check_work_file(r, w.memory);
        EXPECT_LE(mx::load(bk_transfer_total), kMemory);
    }
    EXPECT_EQ(t.session().run(BK_UPLOAD_FULL), BK_OK) << Session::pending();
    t.check_work_file(BK_OK, w.memory);
    EXPECT_EQ(mx::load(bk_transfer_percent), 100);
}

void cancel_param_write(Stress &t)
{
    for (int i = 0; i < 6; ++i) {
        vp_dinfo.dyn.dirty_bits = 0xFFFFFFFFu;  // every block of the parameter area
        int r = t.post_and_cancel(BK_PARAM_WRITE, 40);
        EXPECT_TRUE(r == BK_OK || r == BK_CANCELLED) << "result " << r << ": " << Session::pending();
        t.identify_ok();
    }
}

void exit_during_command(Stress &t, const World &w)
{
    Session &s = t.session();
    // Posted the ordinary way while busy, the exit is refused and the command goes on.
    s.post(BK_ECHO);
    ASSERT_TRUE(Session::wait_for([] { return mx::load(bk_transfer_ok) > 2; }, kBusy));
    EXPECT_EQ(bk_set_command(BK_EXIT), 1);
    ms_sleep(50);
    EXPECT_EQ(mx::load(bk_command), BK_ECHO);
    EXPECT_TRUE(Stress::cancel(BK_ECHO));
    t.settle();

    for (int i = 0; i < 4; ++i) {
        int cmd = i % 2 ? BK_IDENTIFY : BK_UPLOAD_FULL;
        s.post(cmd);
        ms_sleep(t.random(0, 40));
        if (i % 2 == 0) {
            // Written over the running command: it stops, and then the engine ends.
            int expected = cmd;
            if (mx::compare_exchange(bk_command, expected, BK_EXIT)) {
                t.restart();
                // Cancelled, waiting or running; done if it had moved its last block already.
                int r = mx::load(bk_result);
                EXPECT_TRUE(r == BK_CANCELLED || r == BK_OK) << "result " << r;
                t.check_work_file(r, w.memory);
            } else {
                t.settle();
                bk_set_command(BK_EXIT);
                t.restart();
            }
        } else {
            // As the programs quit: cancel, wait, exit.
            Stress::cancel(cmd);
            t.settle();
            ASSERT_EQ(bk_set_command(BK_EXIT), 0);
            t.restart();
        }
        t.identify_ok();
    }
}

// A second thread is the logger list's GUI: it reads the index and the entries, takes live data,
// clears the marks and names the loggers while beacons arrive and the engine runs echo and
// clock commands. Names stay with their loggers, and every neighbour's message mark is seen.
void hello_readers(Stress &t, const World &w)
{
    std::set<int> marked, seen;
    int refreshes = 0, live = 0;
    std::jthread gui([&](std::stop_token stop) {
        for (int round = 0; !stop.stop_requested(); ++round) {
            if (bk_check_hello() != 0) ++refreshes;
            for (int i = 0; i < hello_user_list_size; ++i) {
                hello_entry *e = hello_index[i];
                int sno = mx::load(e->sno);
                if (sno == 0) continue;
                seen.insert(sno);
                mx::load(e->rssi);
                if (hello_clear_flags(e, HELLO_MSG | HELLO_MEASURE) & HELLO_MSG) marked.insert(sno);
                if (e->name_valid) {
                    char want[24];
                    std::snprintf(want, sizeof want, "L%06X", sno);
                    EXPECT_STREQ(e->loggername, want);
                } else {
                    char name[24];
                    std::snprintf(name, sizeof name, "L%06X", sno);
                    hello_set_name(e, name, 1);
                }
            }
            if (live_user.valid) {
                EXPECT_EQ(live_user.sno, kSerial);  // only the current logger's
                EXPECT_LE(live_user.len, LIVE_DATA_SIZE);
                live_user.valid = 0;
                ++live;
            }
            if (round == 400) bk_loggerlist_maintain(2000);  // entries move; names go with them
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 6; ++i) {
        int cmd = i % 2 ? BK_SYNC : BK_ECHO;
        int r = t.post_and_cancel(cmd, 300);
        EXPECT_TRUE(r == BK_OK || r == BK_CANCELLED) << cmd << " result " << r << ": " << Session::pending();
    }
    ms_sleep(1200);  // a refresh needs a second between changes
    gui.request_stop();
    gui.join();
    EXPECT_GE(refreshes, 1);
    EXPECT_GT(live, 0);
    EXPECT_GE(int(seen.size()), w.neighbours);
    for (int i = 0; i < w.neighbours; ++i) EXPECT_TRUE(marked.count(0x0F0001 + i)) << std::hex << 0x0F0001 + i;
}

// Text frames pour in while another thread empties the ring buffer; the dongle's identity text
// is asked for in between. Whole lines come out, with the head the parser puts before them.
void ascii_reader(Stress &t, const World &)
{
    std::string text;
    std::jthread reader([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            int c = bk_asciibuffer_get();
            if (c < 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
            else text += char(c);
        }
    });
    static char ask[] = "?";
    for (int i = 0; i < 10; ++i) {
        bk_pascii = ask;
        EXPECT_EQ(t.session().run(BK_DONGLE_ASCII), BK_OK);
        ms_sleep(t.random(0, 60));
    }
    reader.request_stop();
    reader.join();
    EXPECT_NE(text.find("): note 3"), std::string::npos);
    EXPECT_NE(text.find("#0F0004 ("), std::string::npos);
    EXPECT_NE(text.find("*WD 868MHz"), std::string::npos);
}

// Without the engine: the link opened and closed again and again while beacons keep the reader
// busy and other threads read the ring buffer and the hello list.
void link_cycles(Stress &t, const World &)
{
    Session &s = t.session();
    bk_set_command(BK_EXIT);
    ASSERT_TRUE(Session::wait_for(exited, kBusy));
    std::jthread readers([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            while (bk_asciibuffer_get() >= 0) {}
            bk_check_hello();
            for (int i = 0; i < hello_user_list_size; ++i) mx::load(hello_index[i]->flags);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 6; ++i) {
        int opened = pro_open();
        EXPECT_EQ(opened, 0) << "cycle " << i << ": " << s.messages().last_text();
        if (opened != 0) break;  // the engine is started again below all the same
        EXPECT_EQ(mx::load(ftdi_init), 1);
        ms_sleep(t.random(0, 80));
        EXPECT_EQ(pro_close(), 0) << s.messages().last_text();
        EXPECT_EQ(mx::load(ftdi_init), 0);
    }
    readers.request_stop();
    readers.join();
    ASSERT_EQ(bk_start(0, 0), 0) << s.messages().last_text();
}

// Closes the test's own TCP connection to the simulated dongle, as a broken cable would.
int drop_connection(int port)
{
    int dropped = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d) return 0;
    while (dirent *e = readdir(d)) {
        int fd = std::atoi(e->d_name);
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        if (fd <= 2 || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0) continue;
        int p = peer.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in *>(&peer)->sin_port)
                                          : ntohs(reinterpret_cast<sockaddr_in6 *>(&peer)->sin6_port);
        if (p == port && shutdown(fd, SHUT_RDWR) == 0) ++dropped;
    }
    closedir(d);
    return dropped;
}

// The most CPU time (ms) one thread of this process used during the next window_ms: a thread
// that spins shows about the whole window, a waiting one next to nothing.
int busiest_thread_ms(int window_ms)
{
    auto sample = [] {
        std::map<std::string, long> ticks;
        DIR *d = opendir("/proc/self/task");
        while (dirent *e = d ? readdir(d) : nullptr) {
            std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
            std::string line;
            if (!std::getline(in, line) || line.rfind(')') == std::string::npos) continue;
            std::istringstream fields(line.substr(line.rfind(')') + 1));
            std::string f;
            long utime = 0, stime = 0;
            for (int i = 3; fields >> f && i <= 15; ++i) {  // fields 14 and 15: user and system ticks
                if (i == 14) utime = std::atol(f.c_str());
                if (i == 15) stime = std::atol(f.c_str());
            }
            ticks[e->d_name] = utime + stime;
        }
        if (d) closedir(d);
        return ticks;
    };
    auto before = sample();
    ms_sleep(window_ms);
    long most = 0;
    for (auto &[tid, t] : sample())
        if (before.count(tid)) most = std::max(most, t - before[tid]);
    return int(most * 1000 / sysconf(_SC_CLK_TCK));
}

// The dongle goes away in the middle of an upload (the simulator ends, or the connection
// breaks); the command ends, the work file does not pass for a whole one, and after an exit
// and a fresh start on a dongle that is there again the engine works.
void dongle_lost(Stress &t, const World &w, bool kill_simulator)
{
    Session &s = t.session();
    std::string world = w.json(s);
    for (int round = 0; round < 2; ++round) {
        // First round: the user gives up at once; second: retries a few times, then cancels.
        s.messages().clear();
        s.messages().answer(round == 0 ? MSG_ID_CANCEL : MSG_ID_RETRY);
        s.post(BK_UPLOAD_FULL);
        int bytes = t.random(0, kMemory / 2);
        Session::wait_for([&] { return mx::load(bk_transfer_total) >= bytes || mx::load(bk_command) == 0; },
                          kBusy);
        if (kill_simulator) s.sim().stop();
        else EXPECT_GE(drop_connection(s.sim().port()), 1);
        if (round == 1) {
            Session::wait_for([&] { return s.messages().questions().size() >= 2 || mx::load(bk_command) == 0; },
                              kBusy);
            Stress::cancel(BK_UPLOAD_FULL);
        }
        int r = t.settle();
        EXPECT_NE(r, BK_NO_DATA);
        t.check_work_file(r, w.memory);
        EXPECT_LT(busiest_thread_ms(600), 300) << "a thread spins on the dead line";
        ASSERT_EQ(bk_set_command(BK_EXIT), 0);
        ASSERT_TRUE(Session::wait_for(exited, kBusy));
        if (kill_simulator) {
            ASSERT_TRUE(s.start(world));  // a new simulator, the library started on it
        } else {
            ASSERT_EQ(bk_start(0, 0), 0) << s.messages().last_text();
        }
        s.messages().answer(MSG_ID_CANCEL);
        t.identify_ok();
    }
}

// ---- the reset past a late reply ---------------------------------------------------------------

// A dongle whose restart (DTR rising) finds a late reply in the reply slot, as one that slipped in
// under the expectation before the reset's leaves it; the start-up announcement follows as soon as
// the slot is free again.
class LateReplyDevice : public QuietDevice {
public:
    ~LateReplyDevice() override
    {
        if (announcer_.joinable()) announcer_.join();
    }
    int set_dtr(bool on) override
    {
        if (!on || announcer_.joinable()) return 0;
        const uint8_t late[] = {6, 0xC2, 0x55, 108, 0, 0, 0};
        std::memcpy(replybuf + 1, late + 1, sizeof late - 1);
        mx::store(replybuf[0], late[0]);
        announcer_ = std::thread([] {
            if (!Session::wait_for([] { return mx::load(replybuf[0]) == 0; }, 1000)) return;
            for (uint8_t b : {5, 0xC2, 0x55, 109, 0, 0}) pro_rx_byte(uint8_t(b));
        });
        return 0;
    }

private:
    std::thread announcer_;
};

TEST(EngineStressLink, ResetTakesItsAnnouncementPastALateReply)
{
    MsgRecorder rec;
    mx::link::attach(std::make_unique<LateReplyDevice>());
    mx::pro::parser_reset();
    EXPECT_EQ(pro_reset(0), 0);
    mx::link::attach(nullptr);
}

struct Scenario {
    const char *name;
    std::function<void(Stress &, const World &)> run;
};

const Scenario kScenarios[] = {
    {"cancel_identify", [](Stress &t, const World &) { cancel_identify(t); }},
    {"cancel_upload", [](Stress &t, const World &w) { cancel_upload(t, w); }},
    {"cancel_param_write", [](Stress &t, const World &) { cancel_param_write(t); }},
    {"exit_during_command", exit_during_command},
    {"hello_readers", hello_readers},
    {"ascii_reader", ascii_reader},
    {"link_cycles", link_cycles},
    {"simulator_killed", [](Stress &t, const World &w) { dongle_lost(t, w, true); }},
    {"connection_dropped", [](Stress &t, const World &w) { dongle_lost(t, w, false); }},
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

uint32_t case_seed()
{
    // One verdict per commit: the same moves on every run unless a seed is asked for.
    if (const char *env = std::getenv("TAVO_STRESS_SEED")) return uint32_t(std::strtoul(env, nullptr, 0));
    return 20270104u;
}

class EngineStress : public ::testing::TestWithParam<Scenario> {};

TEST_P(EngineStress, EndsCleanAndTheEngineAnswers)
{
    uint32_t seed = case_seed();
    SCOPED_TRACE("TAVO_STRESS_SEED=" + std::to_string(seed));
    World w;
    Session s;
    ASSERT_TRUE(s.start(w.json(s)));
    Stress t(s, seed);
    {
        ProgressWatch progress;
        t.identify_ok();
        GetParam().run(t, w);
        if (HasFatalFailure()) return;  // the engine may be gone: nothing to ask it
        t.identify_ok();
        EXPECT_GE(progress.lowest(), 0);
        EXPECT_LE(progress.highest(), 100);
    }
    // Nothing in the library may still be busy when the case hands over to the next.
    EXPECT_EQ(mx::load(bk_command), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineStress, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario> &i) { return std::string(i.param.name); });

}  // namespace
