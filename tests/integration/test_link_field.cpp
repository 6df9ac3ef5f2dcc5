// The dongle link as a user in the field meets it: a port named by TAVO_DONGLE opens whatever it
// calls itself; a busy serial server is named as such; a dongle that goes away (the server
// killed, a pty that hangs up) is reported and taken back by itself, an upload under way ends
// complete, a command posted meanwhile fails at once and an exit does not wait; a pty (as socat
// makes them) opens through termios and carries a full upload.
//
// A pty has no modem lines. Where a case needs the dongle's DTR restart through the pty, the
// test plays them with pty_modem_lines and its bridge hands DTR on to the simulated dongle.
#include "test_cmd_fixture.h"

#include "pro_link.h"
#include "program_run.h"
#include "pty_modem_lines.h"
#include "ser2net_runner.h"

#include <merix/pro.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

extern char **environ;

namespace {

using namespace cmdtest;
using ptymodem::lines;
using namespace std::chrono_literals;

constexpr int kSerial = 0x1A2B3C;

// ---- what the link handler said ----

struct LinkLog {
    static std::mutex &mu()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<int, std::string>> &seen()
    {
        static std::vector<std::pair<int, std::string>> v;
        return v;
    }
    static void on_change(int state, const char *text)
    {
        std::lock_guard l(mu());
        seen().emplace_back(state, text);
    }
    LinkLog()
    {
        clear();
        pro_set_link_handler(&on_change);
    }
    ~LinkLog() { pro_set_link_handler(nullptr); }
    static void clear()
    {
        std::lock_guard l(mu());
        seen().clear();
    }
    static std::vector<int> states()
    {
        std::lock_guard l(mu());
        std::vector<int> out;
        for (auto &s : seen()) out.push_back(s.first);
        return out;
    }
    static std::vector<std::string> texts()
    {
        std::lock_guard l(mu());
        std::vector<std::string> out;
        for (auto &s : seen()) out.push_back(s.second);
        return out;
    }
};

const std::vector<int> kLostAndBack = {PRO_LINK_LOST, PRO_LINK_RECONNECTING, PRO_LINK_UP};

// ---- a logger whose memory the test knows byte for byte ----

std::string upload_world(Session &s, const Bytes &memory)
{
    rawtest::Image img;
    img.sno = kSerial;
    img.name = "Field";
    img.periode = 86400;
    img.flash_sapos = uint32_t(memory.size());
    img.channels.resize(3);
    Bytes file = img.bytes();
    file[VP_MAP_USERDATA + VP_UD_STOP_MODE] = 123;  // measures without recording: memory stays put
    file.insert(file.end(), memory.begin(), memory.end());
    s.put("memory.z2d", file);
    return scenario(R"({ "serial": "0x1A2B3C", "hello_interval_ms": 200,
                         "memory": { "z2d": "memory.z2d", "z2d_image": true } })");
}

// The work file holds the image the library held and then the whole memory.
void expect_complete_upload(const Session &s, const Bytes &memory)
{
    Bytes file = s.work_file();
    size_t image = VP_MAP_SENSORDATA + size_t(vp_dinfo.osdata.anz_lkan) * vp_dinfo.osdata.size_lkan;
    ASSERT_EQ(file.size(), image + memory.size());
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), file.begin() + long(image))) << "memory differs";
    EXPECT_EQ(vp_read_raw(gl_workd, 1), int(memory.size()));
}

bool heard(int sno)
{
    return Session::wait_for(
        [&] {
            for (auto &e : hello_list)
                if (mx::load(e.sno) == sno) return true;
            return false;
        },
        3000);
}

std::vector<std::pair<int, std::string>> boxes_of(MsgRecorder &rec)
{
    std::vector<std::pair<int, std::string>> out;
    for (auto &b : rec.boxes()) out.emplace_back(b.level, b.text);
    return out;
}

// tavosim again on the port of the one just killed, with the same world.
std::unique_ptr<SimRunner> restart_on(Session &s, int port)
{
    auto sim = std::make_unique<SimRunner>((s.dir() / "scenario.json").string(),
                                           std::vector<std::string>{"--fast", "--port", std::to_string(port)});
    if (!sim->start()) ADD_FAILURE() << sim->error();
    return sim;
}

void kill_sim(SimRunner &sim)
{
    std::string url = sim.url();
    sim.stop();  // SIGTERM: the process ends and its sockets close, as a killed server's do
    setenv("TAVO_DONGLE", url.c_str(), 1);
}

// ---- servers named by TAVO_DONGLE ----

TEST(LinkField, NamedServerOpensWhateverItCallsItself)
{
    struct Case {
        const char *name;
        const char *signature;
        const char *warning;  // {url} is the address
        const char *port_name;
    } cases[] = {
        {"our dongle", "Wireless Dongle", nullptr, "Wireless Dongle 868 MHz"},
        {"ser2net", "ser2net",
         "Interface '{url}' is 'ser2net', not 'Wireless Dongle' or 'FT232R USB UART'!\n"
         "Trying to connect as named...",
         "ser2net 868 MHz"},
        {"a server that names nothing", "",
         "Interface '{url}' does not say what it is!\nTrying to connect as named...", "{url} 868 MHz"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_TRUE(s.start(upload_world(s, random_bytes(300, 1)), {"--fast", "--signature", c.signature}));
        std::string url = s.sim().url();
        std::vector<std::pair<int, std::string>> want;
        if (c.warning) want.emplace_back(MSG_WARNING, fill(c.warning, {{"url", url}}));
        EXPECT_EQ(boxes_of(s.messages()), want);
        EXPECT_EQ(std::string(dongle_szPortName), fill(c.port_name, {{"url", url}}));
        EXPECT_EQ(s.identify(kSerial), 0) << Session::pending();
    }
}

// A peer that takes the connection and talks, but no RFC 2217 (another service on that port).
class GarbagePeer {
public:
    GarbagePeer()
    {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback::address(0);
        socklen_t len = sizeof a;
        if (bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listen_, 4) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            pollfd p{listen_, POLLIN, 0};
            while (!stop_.load())
                if (poll(&p, 1, 20) == 1) {
                    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                    const char hello[] = "SSH-2.0-OpenSSH_9.2\r\n";
                    if (fd >= 0 && write(fd, hello, sizeof hello - 1) < 0) {}
                    if (fd >= 0) open_.push_back(fd);
                }
            for (int fd : open_) close(fd);
        });
    }
    ~GarbagePeer()
    {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        close(listen_);
    }
    std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

private:
    int listen_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> open_;  // the peer's thread
    std::thread thread_;
};

TEST(LinkField, NamedPortThatDoesNotOpenIsNamed)
{
    std::string locked = (fs::temp_directory_path() / ("tavo_locked_" + std::to_string(getpid()))).string();
    std::ofstream(locked) << "";
    chmod(locked.c_str(), 0);
    GarbagePeer garbage;
    const std::string garbage_at = garbage.url().substr(std::string("rfc2217://").size());
    struct Case {
        std::string address, text;
    } cases[] = {
        {"/dev/tavo-no-such-port", "No Interface '/dev/tavo-no-such-port' found!"},
        {"rfc2217://127.0.0.1:1",
         "No Interface 'rfc2217://127.0.0.1:1' found!\nNothing answers at 127.0.0.1:1 (Connection refused)."},
        {garbage.url(), "No Interface '" + garbage.url() + "' found!\nThe server at " + garbage_at +
                            " does not speak RFC 2217 (it did not take the COM-PORT option within 1 s): is this "
                            "the serial server's RFC 2217 port?"},
        {"/dev/null", "'/dev/null' is not a serial port"},
        {locked, "Opening Interface failed! (" + locked + ": Permission denied)"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.address);
        if (c.address == locked && geteuid() == 0) continue;  // root opens it anyway
        MsgRecorder rec;
        setenv("TAVO_DONGLE", c.address.c_str(), 1);
        EXPECT_EQ(pro_open(), -1);
        auto boxes = boxes_of(rec);
        ASSERT_EQ(boxes.size(), 1u) << rec.last_text();
        EXPECT_EQ(boxes[0].first, MSG_ERROR);
        EXPECT_EQ(boxes[0].second.substr(0, c.text.size()), c.text);
        pro_close();
    }
    unsetenv("TAVO_DONGLE");
    std::remove(locked.c_str());
}

TEST(LinkField, BusyServerIsNamed)
{
    auto sim = SimRunner::from_json(scenario(R"({ "serial": "0x1A2B3C" })"));
    ASSERT_TRUE(sim->start()) << sim->error();
    auto other = mx::link::rfc2217_open(sim->url());  // another program has the port
    ASSERT_TRUE(other);
    MsgRecorder rec;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(pro_open(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_EQ(boxes_of(rec), (std::vector<std::pair<int, std::string>>{
                                 {MSG_ERROR, "the serial server closed the connection at once: is another "
                                             "program using the dongle?"}}));
    pro_close();
}

// ---- a dongle that goes away ----

TEST(LinkField, ServerKilledDuringAnUploadComesBackAndTheUploadEndsComplete)
{
    Bytes memory = random_bytes(200000, 2);
    Session s;
    LinkLog log;
    ASSERT_TRUE(s.start(upload_world(s, memory)));
    int port = s.sim().port();
    ASSERT_EQ(s.identify(kSerial), 0);
    s.messages().answer(MSG_ID_RETRY);
    s.post(BK_UPLOAD_FULL);
    ASSERT_TRUE(Session::wait_for([] { return mx::load(bk_transfer_total) >= 8192; }, 30000));
    kill_sim(s.sim());
    ASSERT_TRUE(Session::wait_for([] { return mx::load(pro_link_state) == PRO_LINK_LOST; }, 3000));
    std::this_thread::sleep_for(500ms);
    auto again = restart_on(s, port);
    ASSERT_TRUE(Session::wait_idle(60000));
    EXPECT_EQ(mx::load(bk_result), BK_OK) << Session::pending();
    expect_complete_upload(s, memory);
    EXPECT_EQ(LinkLog::states(), kLostAndBack);
    std::string url = "rfc2217://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(LinkLog::texts().back(), "dongle back (" + url + ")");
    EXPECT_GE(s.messages().questions().size(), 1u);
}

TEST(LinkField, WhileLostACommandFailsAtOnceAndAnExitDoesNotWait)
{
    Session s;
    LinkLog log;
    ASSERT_TRUE(s.start(upload_world(s, random_bytes(300, 3))));
    int port = s.sim().port();
    ASSERT_EQ(s.identify(kSerial), 0);
    kill_sim(s.sim());
    ASSERT_TRUE(Session::wait_for([] { return mx::load(pro_link_state) == PRO_LINK_LOST; }, 3000));

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(s.run(BK_IDENTIFY), BK_ERROR);
    // A bound, not a speed target: the command must not get as far as a connect with its wake
    // retries (6.6 s).
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
    EXPECT_EQ(Session::pending(),
              "The dongle is lost: the command was not run.\nIt is used again as soon as it is back.");

    s.messages().clear();
    t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(bk_set_command(BK_EXIT), 0);
    ASSERT_TRUE(Session::wait_idle(5000));
    // Far from the fault it catches (the shutdown steps on a dead link took about 15 s).
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_EQ(mx::load(ftdi_init), 0);
    EXPECT_TRUE(s.messages().boxes().empty()) << s.messages().last_text();
    EXPECT_EQ(LinkLog::states(), std::vector<int>{PRO_LINK_LOST});

    // A fresh start finds the dongle up again (and the session ends it as usual).
    auto again = restart_on(s, port);
    ASSERT_EQ(bk_start(0, 0), 0) << s.messages().last_text();
    EXPECT_EQ(mx::load(pro_link_state), PRO_LINK_UP);
}

// Found by discovery, the dongle is looked for again by its description: it may come back at
// another address (a USB port of its own, here another simulator port).
struct Listed {
    std::mutex mu;
    std::string url;  // where the one "Wireless Dongle" of the list is
    void set(const std::string &u)
    {
        std::lock_guard l(mu);
        url = u;
    }
};
Listed listed;

std::vector<mx::link::DeviceInfo> listed_dongle(bool &ok)
{
    ok = true;
    std::lock_guard l(listed.mu);
    return {{"rfc2217://127.0.0.1:1", "FT232R USB UART"}, {listed.url, "Wireless Dongle"}};
}

TEST(LinkField, DiscoveredDongleComesBackByItsDescription)
{
    mx::link::set_lister(listed_dongle);
    {
        Session s;
        LinkLog log;
        std::string world = upload_world(s, random_bytes(300, 7)), path = (s.dir() / "scenario.json").string();
        std::ofstream(path) << world;
        auto sim = std::make_unique<SimRunner>(path);
        ASSERT_TRUE(sim->start()) << sim->error();
        listed.set(sim->url());
        gl_readini((s.dir() / "tavoshell").string().c_str());
        ASSERT_EQ(bk_start(0, 0), 0) << s.messages().last_text();
        sim->stop();
        ASSERT_TRUE(Session::wait_for([] { return mx::load(pro_link_state) == PRO_LINK_LOST; }, 3000));
        SimRunner elsewhere(path);  // on a new port
        ASSERT_TRUE(elsewhere.start()) << elsewhere.error();
        listed.set(elsewhere.url());
        ASSERT_TRUE(Session::wait_for([] { return mx::load(pro_link_state) == PRO_LINK_UP; }, 10000));
        EXPECT_EQ(LinkLog::states(), kLostAndBack);
        EXPECT_EQ(LinkLog::texts().back(), "dongle back (" + elsewhere.url() + ")");
        EXPECT_EQ(s.identify(kSerial), 0) << Session::pending();
        bk_set_command(BK_EXIT);
        Session::wait_idle(10000);
    }
    mx::link::set_lister(nullptr);
}

using Program = progrun::Outcome;

// tavocli started in a program folder of its own; wait() collects what it printed.
class Tavocli {
public:
    Tavocli(const fs::path &home, std::vector<std::string> args)
        : process_(with_program(home, std::move(args)), home / "out.txt", home / "err.txt")
    {
    }
    Program wait()
    {
        Program r;
        r.code = process_.wait();
        r.out = process_.out();
        r.err = process_.err();
        return r;
    }

private:
    static std::vector<std::string> with_program(const fs::path &home, std::vector<std::string> args)
    {
        fs::copy_file(TAVOCLI_BIN, home / "tavocli", fs::copy_options::overwrite_existing);
        args.insert(args.begin(), (home / "tavocli").string());
        return args;
    }
    progrun::Process process_;
};

// A list whose dongle went away during the window: back in time, the loggers are listed; still
// away at the end, the list is no answer to who is in range now, and the exit code says so.
TEST(LinkField, TavocliListSaysTheDongleWentAndWhetherItCameBack)
{
    if (!fs::exists(TAVOCLI_BIN)) GTEST_SKIP() << "tavocli is not built";
    for (bool back : {true, false}) {
        SCOPED_TRACE(back ? "back" : "not back");
        Session s;  // the simulator only: tavocli is the one that opens the link
        // A small world: a sanitizer build on a loaded machine makes the demo's 2 MB memories
        // for seconds before the new simulator listens, longer than tavocli waits.
        const std::string world = scenario(R"({ "serial": "0x1A2B3C", "hello_interval_ms": 200 })");
        auto sim = SimRunner::from_json(world);
        ASSERT_TRUE(sim->start()) << sim->error();
        int port = sim->port();
        Tavocli cli(s.dir(), {"list", "--wait", "8"});
        std::this_thread::sleep_for(2500ms);
        kill_sim(*sim);
        std::this_thread::sleep_for(1000ms);
        std::unique_ptr<SimRunner> again;
        if (back) {
            again = SimRunner::from_json(world, {"--fast", "--port", std::to_string(port)});
            ASSERT_TRUE(again->start()) << again->error();
        }
        Program r = cli.wait();
        std::string url = "rfc2217://127.0.0.1:" + std::to_string(port);
        EXPECT_NE(r.err.find("tavocli: dongle lost (" + url + ")\n"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find('#'), std::string::npos) << "the loggers heard: " << r.out;
        if (back) {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_NE(r.err.find("tavocli: dongle back (" + url + ")\n"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_NE(r.err.find("tavocli: the loggers above were heard before the dongle was lost; it was lost "
                                 "while listening and is not back"),
                      std::string::npos)
                << r.err;
        }
    }
}

// ---- a pty as socat makes them, bridged to a tavosim dongle, alone or behind ser2net ----

// The far end of a pty: its master bridged both ways to the simulated dongle, DTR handed on:
// from the lines this file plays, or from the FIFO the preloaded modem shim of a serial server
// writes ('1' on, '0' off).
class PtyBridge {
public:
    PtyBridge(const std::string &url, const std::string &link, int dtr_fifo = -1)
        : link_(link), dtr_fifo_(dtr_fifo)
    {
        char name[128];
        int slave = -1;
        if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) return;
        keep_slave_ = slave;  // without any slave open the master reports a hang-up
        unlink(link.c_str());
        if (symlink(name, link.c_str()) != 0) return;
        sim_ = mx::link::rfc2217_open(url);
        if (!sim_) return;
        to_sim_ = std::thread([this] { to_sim(); });
        to_pc_ = std::thread([this] { to_pc(); });
    }
    ~PtyBridge() { hang_up(); }
    bool ok() const { return to_sim_.joinable(); }
    // The far end goes away: bridging ends and the master closes.
    void hang_up()
    {
        if (to_sim_.joinable()) {
            stopping_.store(true);
            uint64_t one = 1;
            if (write(stop_fd_, &one, sizeof one) < 0) {}
            sim_->wake();
            to_sim_.join();
            to_pc_.join();
        }
        for (int *fd : {&master_, &keep_slave_})
            if (*fd >= 0) close(std::exchange(*fd, -1));
        sim_.reset();  // the simulated dongle's port is free for the next far end
    }

private:
    void to_sim()
    {
        bool dtr = false;
        int changes = dtr_fifo_ >= 0 ? dtr_fifo_ : lines.changed;
        while (!stopping_.load()) {
            pollfd p[3] = {{stop_fd_, POLLIN, 0}, {changes, POLLIN, 0}, {master_, POLLIN, 0}};
            if (poll(p, 3, -1) < 0) continue;
            if (p[1].revents & POLLIN) {
                bool now = dtr_now(changes, dtr);
                if (now != dtr) sim_->set_dtr(dtr = now);
            }
            if (p[2].revents & POLLIN) {
                uint8_t buf[512];
                ssize_t r = read(master_, buf, sizeof buf);
                if (r > 0) sim_->write(buf, int(r));
            }
        }
    }
    void to_pc()
    {
        for (;;) {
            sim_->wait_rx();
            if (stopping_.load()) return;
            int n = sim_->bytes_waiting();
            if (n <= 0) continue;
            uint8_t buf[512];
            int got = sim_->read(buf, std::min(n, int(sizeof buf)));
            if (got > 0 && write(master_, buf, size_t(got)) < 0) {}
        }
    }

    bool dtr_now(int changes, bool dtr) const
    {
        if (dtr_fifo_ < 0) {
            uint64_t v;
            if (read(changes, &v, sizeof v) < 0) {}
            return lines.bits.load() & TIOCM_DTR;
        }
        char buf[64];
        ssize_t n = read(changes, buf, sizeof buf);
        return n > 0 ? buf[n - 1] == '1' : dtr;
    }

    std::string link_;
    int dtr_fifo_;
    int master_ = -1, keep_slave_ = -1;
    std::unique_ptr<mx::link::Device> sim_;
    std::atomic<bool> stopping_{false};
    int stop_fd_ = eventfd(0, EFD_CLOEXEC);
    std::thread to_sim_, to_pc_;
};

// A session whose library opens a pty link ("ttyDongle" in its folder) instead of tavosim.
struct PtySession {
    Session s;
    std::string link = (s.dir() / "ttyDongle").string();
    std::unique_ptr<PtyBridge> bridge;

    // modem_lines: the bridge plays DTR/RTS as a USB bridge would; without them the pty has none.
    ::testing::AssertionResult start(const std::string &world, bool modem_lines = true)
    {
        lines.play.store(modem_lines);
        lines.bits.store(0);
        std::string path = (s.dir() / "scenario.json").string();
        std::ofstream(path) << world;
        sim = std::make_unique<SimRunner>(path);
        if (!sim->start()) return ::testing::AssertionFailure() << sim->error();
        bridge = std::make_unique<PtyBridge>(sim->url(), link);
        if (!bridge->ok()) return ::testing::AssertionFailure() << "no pty bridge";
        setenv("TAVO_DONGLE", link.c_str(), 1);
        gl_readini((s.dir() / "tavoshell").string().c_str());
        if (bk_start(0, 0) != 0) return ::testing::AssertionFailure() << s.messages().last_text();
        started = true;
        return ::testing::AssertionSuccess();
    }
    ~PtySession()
    {
        if (started) {
            bk_set_command(BK_CANCEL);
            Session::wait_idle(30000);
            bk_set_command(BK_EXIT);
            Session::wait_idle(10000);
        }
        bridge.reset();
        unlink(link.c_str());
        unsetenv("TAVO_DONGLE");
        lines.play.store(false);
    }
    std::unique_ptr<SimRunner> sim;
    bool started = false;
};

TEST(LinkField, PtyCarriesListIdentifyAndAFullUpload)
{
    Bytes memory = random_bytes(30000, 4);
    PtySession p;
    ASSERT_TRUE(p.start(upload_world(p.s, memory)));
    // A pty has no description and no latency timer; nothing else is said.
    EXPECT_EQ(
        boxes_of(p.s.messages()),
        (std::vector<std::pair<int, std::string>>{
            {MSG_WARNING, "Interface '" + p.link + "' does not say what it is!\nTrying to connect as named..."},
            {MSG_ERROR, "Interface Setup failed! (LATENCY)"}}));
    EXPECT_EQ(std::string(dongle_szPortName), p.link + " 868 MHz");
    EXPECT_TRUE(heard(kSerial));
    ASSERT_EQ(p.s.identify(kSerial), 0) << Session::pending();
    ASSERT_EQ(p.s.run(BK_UPLOAD_FULL), BK_OK) << Session::pending();
    expect_complete_upload(p.s, memory);
}

// The pty's far end hangs up: the loss is reported; a new pty behind the same link is the dongle
// back, and it answers again.
TEST(LinkField, PtyThatHangsUpIsLostAndTheSameLinkComesBack)
{
    PtySession p;
    LinkLog log;
    ASSERT_TRUE(p.start(upload_world(p.s, random_bytes(300, 5))));
    ASSERT_EQ(p.s.identify(kSerial), 0) << Session::pending();
    p.bridge->hang_up();
    ASSERT_TRUE(Session::wait_for([] { return mx::load(pro_link_state) == PRO_LINK_LOST; }, 3000));
    EXPECT_EQ(LinkLog::texts().front(), "dongle lost (" + p.link + ")");

    p.bridge = std::make_unique<PtyBridge>(p.sim->url(), p.link);
    ASSERT_TRUE(p.bridge->ok());
    ASSERT_TRUE(Session::wait_for([] { return mx::load(pro_link_state) == PRO_LINK_UP; }, 10000));
    EXPECT_EQ(LinkLog::states(), kLostAndBack);
    EXPECT_EQ(p.s.identify(kSerial), 0) << Session::pending();
}

// Without modem lines the dongle cannot be restarted through the pty and never announces its
// address: that is said once, the dongle is asked for its identity text instead, and the link
// carries a whole upload.
TEST(LinkField, PtyWithoutModemLinesAsksTheDongleForItsAddress)
{
    Bytes memory = random_bytes(30000, 8);
    PtySession p;
    ASSERT_TRUE(p.start(upload_world(p.s, memory), false));
    EXPECT_EQ(mx::load(pc_adr), 0xA00001);
    EXPECT_EQ(std::string(dongle_szPortName), p.link + " 868 MHz");
    auto boxes = boxes_of(p.s.messages());
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                            [](auto &b) {
                                return b.second.find(
                                           "cannot set DTR/RTS: the port has none, as a pseudo-terminal.\n"
                                           "The dongle is not restarted through them, but asked for its "
                                           "address") != std::string::npos;
                            }),
              1);
    EXPECT_TRUE(heard(kSerial));
    ASSERT_EQ(p.s.identify(kSerial), 0) << Session::pending();
    ASSERT_EQ(p.s.run(BK_UPLOAD_FULL), BK_OK) << Session::pending();
    expect_complete_upload(p.s, memory);
}

// A dongle that neither restarts nor tells its address: the opening gives up after a few
// questions and says why and what to do.
TEST(LinkField, PtyWithoutModemLinesAndWithoutAnAddressSaysWhatToDo)
{
    PtySession p;
    std::string world = scenario(R"({ "serial": "0x1A2B3C" })", R"("faults": { "mute_frames": [119] })");
    std::string path = (p.s.dir() / "scenario.json").string();
    std::ofstream(path) << world;
    p.sim = std::make_unique<SimRunner>(path);
    ASSERT_TRUE(p.sim->start()) << p.sim->error();
    p.bridge = std::make_unique<PtyBridge>(p.sim->url(), p.link);
    ASSERT_TRUE(p.bridge->ok());
    setenv("TAVO_DONGLE", p.link.c_str(), 1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(pro_open(), -1);
    // A bound far from the fault it catches (ten resets of a second each), not a speed target.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 6s);
    auto boxes = boxes_of(p.s.messages());
    EXPECT_EQ(
        boxes.back(),
        (std::pair<int, std::string>{
            MSG_ERROR, "No Reply from Interface! (SNO)\nThe port '" + p.link +
                           "' cannot restart the dongle (it has no DTR line, as a pseudo-terminal or a serial "
                           "server in front of one), and the dongle did not tell its address when asked.\n"
                           "Connect the dongle where its DTR line is served: its own USB port, or a serial "
                           "server on that port."}));
    pro_close();
}

// tavocli on such a pty: the loggers are listed and identified; on one that gives no address the
// library's reason stands, without advice about access rights that cannot help.
TEST(LinkField, TavocliOnAPtyWithoutModemLines)
{
    if (!fs::exists(TAVOCLI_BIN)) GTEST_SKIP() << "tavocli is not built";
    struct Case {
        const char *name, *dongle_extra;
        std::vector<std::string> args;
        int code;
        const char *out, *err;
    } cases[] = {
        {"identify", "", {"identify", "1A2B3C"}, 0, "Found Logger: 'Field'", nullptr},
        {"list", "", {"list", "--wait", "3"}, 0, "#1A2B3C", nullptr},
        {"no address",
         R"("faults": { "mute_frames": [119] })",
         {"list", "--wait", "1"},
         2,
         nullptr,
         "did not tell its address when asked"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        std::string path = (s.dir() / "scenario.json").string(), link = (s.dir() / "ttyDongle").string();
        std::ofstream(path) << scenario(R"({ "serial": "0x1A2B3C", "name": "Field", "hello_interval_ms": 200 })",
                                        c.dongle_extra);
        SimRunner sim(path);
        ASSERT_TRUE(sim.start()) << sim.error();
        PtyBridge bridge(sim.url(), link);
        ASSERT_TRUE(bridge.ok());
        setenv("TAVO_DONGLE", link.c_str(), 1);
        Program r = Tavocli(s.dir(), c.args).wait();
        unsetenv("TAVO_DONGLE");
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.out) { EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out << r.err; }
        if (c.err) { EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err; }
        EXPECT_EQ(r.err.find("dialout"), std::string::npos) << r.err;
    }
}

// ser2net in front of a pty bridged to tavosim, the pty given modem lines by the preloaded shim:
// the library opens what ser2net calls "ser2net" as named, and lists, identifies and uploads.
TEST(LinkField, Ser2netInFrontOfAPtyCarriesAFullUpload)
{
    if (Ser2net::binary().empty()) GTEST_SKIP() << "ser2net is not installed";
    Bytes memory = random_bytes(30000, 6);
    Session s;
    std::string fifo = (s.dir() / "dtr.fifo").string(), link = (s.dir() / "ttyDongle").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int dtr = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(dtr, 0);
    std::string world = upload_world(s, memory), path = (s.dir() / "scenario.json").string();
    std::ofstream(path) << world;
    SimRunner sim(path);
    ASSERT_TRUE(sim.start()) << sim.error();
    PtyBridge bridge(sim.url(), link, dtr);
    ASSERT_TRUE(bridge.ok());
    Ser2net server(link, ser2net_runner::free_port(), {},
                   {std::string("LD_PRELOAD=") + TAVO_PTY_MODEM_SHIM, "TAVO_PTY_MODEM_FIFO=" + fifo});
    ASSERT_TRUE(server.running());
    setenv("TAVO_DONGLE", server.url().c_str(), 1);
    gl_readini((s.dir() / "tavoshell").string().c_str());
    ASSERT_EQ(bk_start(0, 0), 0) << s.messages().last_text();
    EXPECT_EQ(boxes_of(s.messages()),
              (std::vector<std::pair<int, std::string>>{
                  {MSG_WARNING, "Interface '" + server.url() +
                                    "' is 'ser2net', not 'Wireless Dongle' or 'FT232R USB UART'!\n"
                                    "Trying to connect as named..."}}));
    EXPECT_EQ(std::string(dongle_szPortName), "ser2net 868 MHz");
    EXPECT_TRUE(heard(kSerial));
    EXPECT_EQ(s.identify(kSerial), 0) << Session::pending();
    EXPECT_EQ(s.run(BK_UPLOAD_FULL), BK_OK) << Session::pending();
    expect_complete_upload(s, memory);
    bk_set_command(BK_EXIT);
    Session::wait_idle(10000);
    bridge.hang_up();  // its thread reads the FIFO
    close(dtr);
}

// The same without the shim: ser2net leaves every DTR/RTS change unanswered. That is said once,
// the dongle is asked for its address instead, and the link lists, identifies and uploads.
TEST(LinkField, Ser2netOnAPtyWithoutModemLinesAsksTheDongleForItsAddress)
{
    if (Ser2net::binary().empty()) GTEST_SKIP() << "ser2net is not installed";
    Bytes memory = random_bytes(30000, 9);
    Session s;
    std::string link = (s.dir() / "ttyDongle").string(), path = (s.dir() / "scenario.json").string();
    std::ofstream(path) << upload_world(s, memory);
    SimRunner sim(path);
    ASSERT_TRUE(sim.start()) << sim.error();
    PtyBridge bridge(sim.url(), link);
    ASSERT_TRUE(bridge.ok());
    Ser2net server(link, ser2net_runner::free_port());
    ASSERT_TRUE(server.running());
    setenv("TAVO_DONGLE", server.url().c_str(), 1);
    gl_readini((s.dir() / "tavoshell").string().c_str());
    ASSERT_EQ(bk_start(0, 0), 0) << s.messages().last_text();
    EXPECT_EQ(mx::load(pc_adr), 0xA00001);
    auto boxes = boxes_of(s.messages());
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                            [](auto &b) { return b.second.find("cannot set DTR/RTS") != std::string::npos; }),
              1);
    EXPECT_TRUE(heard(kSerial));
    EXPECT_EQ(s.identify(kSerial), 0) << Session::pending();
    EXPECT_EQ(s.run(BK_UPLOAD_FULL), BK_OK) << Session::pending();
    expect_complete_upload(s, memory);
    bk_set_command(BK_EXIT);
    Session::wait_idle(10000);
}

}  // namespace
