// The serial backend's data path without hardware: the link opens /dev/ptmx through
// libserialport, and the test plays the far end on the pseudo-terminal's slave, bridged to a
// tavosim dongle. The pty's modem lines come from pty_modem_lines (DTR is handed on to the
// simulated dongle, as a USB bridge would). Everything else (termios, bytes waiting, read, write,
// flush, poll) is the kernel's pty; the test's read() and tcflush() only count and, on request,
// fail one read.
#undef _FORTIFY_SOURCE  // read() is defined here, so no inline wrapper of it may exist
#include "msg_recorder.h"
#include "pro_link.h"
#include "pty_modem_lines.h"
#include "sim_runner.h"

#include <merix/atomic.hpp>
#include <merix/pro.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using ptymodem::lines;

// ---- what the reader does with the port: its "bytes waiting" behind a gate, reads, flushes ----

struct Port {
    std::atomic<int> inq_calls{0};       // FIONREAD calls, i.e. sp_input_waiting()
    std::atomic<int> flushes{0};         // tcflush calls, i.e. sp_flush()
    std::atomic<bool> fail_read{false};  // the port's next read() fails with EIO

    // While armed, the next FIONREAD waits until released, so that a test can line up bytes and
    // a fault between the reader's wake-up and its "bytes waiting".
    std::mutex mu;
    std::condition_variable cv;
    bool armed = false, stalled = false;

    void gate()
    {
        std::unique_lock l(mu);
        if (!armed) return;
        stalled = true;
        cv.notify_all();
        cv.wait(l, [&] { return !armed; });
        stalled = false;
    }
    void arm()
    {
        std::lock_guard l(mu);
        armed = true;
    }
    bool wait_stalled()
    {
        std::unique_lock l(mu);
        return cv.wait_for(l, std::chrono::seconds(5), [&] { return stalled; });
    }
    void release()
    {
        std::lock_guard l(mu);
        armed = false;
        cv.notify_all();
    }
};
Port port;

void before_inquiry()
{
    port.inq_calls.fetch_add(1);
    port.gate();
}

}  // namespace

extern "C" ssize_t read(int fd, void *buf, size_t n)
{
    using Real = ssize_t (*)(int, void *, size_t);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "read"));
    if (fd == lines.port_fd.load() && port.fail_read.exchange(false)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buf, n);
}

extern "C" int tcflush(int fd, int queue) noexcept
{
    using Real = int (*)(int, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcflush"));
    port.flushes.fetch_add(1);
    return real(fd, queue);
}

namespace {

using Bytes = std::vector<uint8_t>;

// The far end: the pty's slave, bridged both ways to a tavosim dongle, with DTR passed on.
class Bridge {
public:
    explicit Bridge(std::unique_ptr<mx::link::Device> sim) : sim_(std::move(sim))
    {
        to_sim_ = std::thread([this] { to_sim(); });
        to_pc_ = std::thread([this] { to_pc(); });
    }
    ~Bridge()
    {
        stop();
        int s = slave_.exchange(-1);
        if (s >= 0) close(s);
        close(stop_fd_);
    }
    // Ends the bridging; the slave stays open for the test.
    void stop()
    {
        if (!to_sim_.joinable()) return;
        stopping_.store(true);
        uint64_t one = 1;
        if (write(stop_fd_, &one, sizeof one) < 0) {}
        sim_->wake();
        to_sim_.join();
        to_pc_.join();
    }
    int slave() const { return slave_.load(); }
    int take_slave() { return slave_.exchange(-1); }

private:
    // The slave of the master that the link opened (known from the first TIOCMGET).
    void open_slave()
    {
        int master = lines.port_fd.load();
        char name[128];
        if (master < 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) return;
        int s = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (s >= 0) slave_.store(s);
    }
    void pass_dtr()
    {
        bool dtr = lines.bits.load() & TIOCM_DTR;
        if (dtr == dtr_) return;
        dtr_ = dtr;
        sim_->set_dtr(dtr);
    }
    void to_sim()
    {
        bool hung_up = false;
        while (!stopping_.load()) {
            int s = slave_.load();
            pollfd p[3] = {{stop_fd_, POLLIN, 0}, {lines.changed, POLLIN, 0}, {s, POLLIN, 0}};
            int n = (s >= 0 && !hung_up) ? 3 : 2;
            if (poll(p, nfds_t(n), -1) < 0) continue;
            if (p[1].revents & POLLIN) {
                uint64_t v;
                if (read(lines.changed, &v, sizeof v) < 0) {}
                if (s < 0) open_slave();
                pass_dtr();
            }
            if (n < 3) continue;
            if (p[2].revents & POLLIN) {
                uint8_t buf[512];
                ssize_t r = read(s, buf, sizeof buf);
                if (r > 0) sim_->write(buf, int(r));
                else hung_up = true;  // the link closed its end
            } else if (p[2].revents & (POLLHUP | POLLERR)) {
                hung_up = true;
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
            int s = slave_.load();
            if (got > 0 && s >= 0 && write(s, buf, size_t(got)) < 0) {}
        }
    }

    std::unique_ptr<mx::link::Device> sim_;
    std::atomic<int> slave_{-1};
    std::atomic<bool> stopping_{false};
    int stop_fd_ = eventfd(0, EFD_CLOEXEC);
    bool dtr_ = false;  // to_sim thread
    std::thread to_sim_, to_pc_;
};

constexpr int kLogger = 0x01A2B3;
const char *kWorld = R"({"name": "link_serial", "seed": 3,
  "dongles": [{"address": "A00001", "version": "1.30", "band": "868MHz"}],
  "loggers": [{"serial": "01A2B3", "name": "Plain", "hello_interval_ms": 100,
               "channels": [{"type": 1, "unit": "oC", "signal": {"kind": "constant", "base": 21}}],
               "memory": {"lines": 5}}]})";

// The device list of the test: one "Wireless Dongle" at the address a case names.
std::string listed_address;
std::vector<mx::link::DeviceInfo> list_of_test(bool &ok)
{
    ok = true;
    return {{listed_address, "Wireless Dongle"}};
}

std::vector<std::pair<int, std::string>> boxes_of(const MsgRecorder &rec)
{
    std::vector<std::pair<int, std::string>> out;
    for (auto &b : rec.boxes()) out.emplace_back(b.level, b.text);
    return out;
}

bool heard(int sno)
{
    for (int t = 0; t < 2000; t += 20) {
        for (auto &e : hello_list)
            if (mx::load(e.sno) == sno) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// One run of the far end: tavosim, the bridge to its dongle, the test's device list.
struct Session {
    std::unique_ptr<SimRunner> sim = SimRunner::from_json(kWorld);
    std::unique_ptr<Bridge> bridge;

    bool start(const std::string &address)
    {
        if (!sim->start()) return false;
        auto dev = mx::link::rfc2217_open(sim->url());
        if (!dev) return false;
        lines.port_fd.store(-1);
        lines.bits.store(0);
        lines.before_inquiry.store(before_inquiry);
        lines.play.store(true);
        bridge = std::make_unique<Bridge>(std::move(dev));
        listed_address = address;
        mx::link::set_lister(list_of_test);
        return true;
    }
    ~Session()
    {
        pro_close();
        mx::link::set_lister(nullptr);
    }
};

// Opening sets the line up and learns the dongle; frames then travel both ways; closing puts
// flow control and RTS back. A pty names no timer, so "(LATENCY)" is the one message.
TEST(LinkSerial, OpensExchangesAndCloses)
{
    char dir[] = "/tmp/tavo-serial-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string link = std::string(dir) + "/usb-Wireless_Dongle-if00";  // as /dev/serial/by-id
    ASSERT_EQ(symlink("/dev/ptmx", link.c_str()), 0);
    char real[PATH_MAX];
    bool ptmx_is_device = realpath("/dev/ptmx", real) && std::string(real) == "/dev/ptmx";

    struct Case {
        const char *name;
        std::string address;
    } cases[] = {{"device name", "/dev/ptmx"}, {"link to the device", link}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.address == link && !ptmx_is_device) continue;  // /dev/ptmx is itself a link here
        Session session;
        ASSERT_TRUE(session.start(c.address)) << session.sim->error();
        MsgRecorder rec;
        ASSERT_EQ(pro_open(), 0) << rec.last_text();
        EXPECT_EQ(boxes_of(rec),
                  (std::vector<std::pair<int, std::string>>{{MSG_ERROR, "Interface Setup failed! (LATENCY)"}}));
        EXPECT_EQ(mx::load(pc_adr), 0xA00001);
        EXPECT_EQ(mx::load(pc_dong_frq), 868);
        EXPECT_GE(mx::load(don_res_cnt), 1);
        EXPECT_STREQ(dongle_szPortName, "Wireless Dongle 868 MHz");

        termios t{};
        ASSERT_EQ(tcgetattr(session.bridge->slave(), &t), 0);
        EXPECT_EQ(cfgetospeed(&t), speed_t(B460800));
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8 | CRTSCTS));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
        EXPECT_TRUE(lines.bits.load() & TIOCM_DTR);  // high after the reset's rising edge

        EXPECT_EQ(pro_set_mode(0), 0);
        EXPECT_TRUE(heard(kLogger));  // beacons parsed by the reader thread
        EXPECT_EQ(pro_select(kLogger), 0);
        EXPECT_GE(pro_wake(kLogger, 0, 2200), 0);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(pro_echo(kLogger, 130, 333, 0), 1) << i;
        EXPECT_GE(pro_release(kLogger, 500), 0);

        EXPECT_EQ(pro_close(), 0);
        EXPECT_EQ(mx::load(ftdi_init), 0);
        EXPECT_FALSE(lines.bits.load() & TIOCM_RTS);
        EXPECT_EQ(boxes_of(rec).size(), 1u) << rec.last_text();
    }
    unlink(link.c_str());
    rmdir(dir);
}

Bytes identity_frame()
{
    std::string payload = "*   868MHz    V1.30";
    Bytes frame = {uint8_t(payload.size() + 5), 0xC2, 0x55, 103};
    for (char c : payload) frame.push_back(uint8_t(c));
    frame.resize(frame.size() + 2, 0);  // check bytes 0 0: not checked
    return frame;
}

// FIONREAD calls within 300 ms: a reader that sleeps makes none.
int asked_while_idle()
{
    int before = port.inq_calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return port.inq_calls.load() - before;
}

// The port reports an I/O error on the read after "bytes waiting" (an adapter pulled mid-read):
// everything pending is purged and lost without a message, and the link goes on with the next
// frames once the parser has found its way back.
TEST(LinkSerial, FailedReadPurgesAndGoesOn)
{
    Session session;
    ASSERT_TRUE(session.start("/dev/ptmx")) << session.sim->error();
    MsgRecorder rec;
    ASSERT_EQ(pro_open(), 0) << rec.last_text();
    rec.clear();
    int identities = mx::load(don_res_cnt), flushes = port.flushes.load();

    port.arm();
    Bytes frame = identity_frame();
    ASSERT_EQ(write(session.bridge->slave(), frame.data(), frame.size()), ssize_t(frame.size()));
    ASSERT_TRUE(port.wait_stalled());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the pty hands the frame over
    port.fail_read.store(true);
    port.release();

    for (int t = 0; t < 2000 && port.flushes.load() == flushes; t += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(port.flushes.load(), flushes + 1);
    EXPECT_FALSE(port.fail_read.load());
    EXPECT_EQ(mx::load(don_res_cnt), identities);

    int mode = -1;
    for (int i = 0; i < 3 && mode != 0; ++i) mode = pro_set_mode(0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(pro_select(kLogger), 0);
    EXPECT_GE(pro_wake(kLogger, 0, 2200), 0);
    EXPECT_EQ(pro_echo(kLogger, 130, 333, 0), 1);
    EXPECT_EQ(pro_close(), 0);
    EXPECT_TRUE(rec.boxes().empty()) << rec.last_text();
}

// The far end hangs up for good: the descriptor reports POLLHUP from then on. What came before
// the hang-up is parsed, the link is lost, and the reader ends instead of spinning; closing the
// lost link says nothing.
TEST(LinkSerial, HangUpIsALostLinkAndEndsTheReader)
{
    Session session;
    ASSERT_TRUE(session.start("/dev/ptmx")) << session.sim->error();
    MsgRecorder rec;
    ASSERT_EQ(pro_open(), 0) << rec.last_text();
    rec.clear();
    int identities = mx::load(don_res_cnt);
    session.bridge->stop();
    int slave = session.bridge->take_slave();
    ASSERT_GE(slave, 0);
    Bytes frame = identity_frame();
    ASSERT_EQ(write(slave, frame.data(), frame.size()), ssize_t(frame.size()));
    close(slave);

    // The reader sees the hang-up when it gets its turn, which a loaded machine delays.
    for (int t = 0; t < 5000 && mx::load(pro_link_state) != PRO_LINK_LOST; t += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(asked_while_idle(), 1);
    EXPECT_EQ(mx::load(ftdi_init), 1);
    EXPECT_EQ(mx::load(pro_link_state), PRO_LINK_LOST);
    EXPECT_EQ(mx::load(don_res_cnt), identities + 1);
    EXPECT_EQ(pro_close(), 0);
    EXPECT_TRUE(rec.boxes().empty()) << rec.last_text();
}

}  // namespace
