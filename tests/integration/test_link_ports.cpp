// The device layer's backends: the RFC 2217 one through ser2net (when installed) against a
// pseudo-terminal, with bytes that need care on the way (0xFF, CR, NUL) and reads woken by
// arriving data; the serial one's listing and refusals.
#include "pro_link.h"
#include "ser2net_runner.h"

#include <merix/pro.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Bytes = std::vector<uint8_t>;

struct Pty {
    int master = -1;
    std::string slave;
    Pty()
    {
        int s = -1;
        char name[128];
        if (openpty(&master, &s, name, nullptr, nullptr) != 0) return;
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        close(s);  // the backend under test opens it by name
        slave = name;
    }
    ~Pty()
    {
        if (master >= 0) close(master);
    }
    // Reads exactly n bytes from the master side (2 s at most).
    Bytes take(size_t n) const
    {
        Bytes out;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (out.size() < n && std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            uint8_t buf[512];
            ssize_t r = read(master, buf, std::min(sizeof buf, n - out.size()));
            if (r > 0) out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    void give(const Bytes &b) const { ASSERT_EQ(write(master, b.data(), b.size()), ssize_t(b.size())); }
};

// Everything the device has received within 2 s, up to n bytes, read as the reader thread does.
Bytes receive(mx::link::Device &dev, size_t n)
{
    Bytes out;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (out.size() < n && std::chrono::steady_clock::now() < until) {
        dev.wait_rx();
        int waiting = dev.bytes_waiting();
        if (waiting <= 0) continue;
        int want = std::min(waiting, 256);
        uint8_t buf[256];
        int got = dev.read(buf, want);
        EXPECT_EQ(got, want);
        if (got > 0) out.insert(out.end(), buf, buf + got);
    }
    return out;
}

Bytes awkward_bytes(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 37);
    b[0] = 0xFF, b[1] = 0xFF, b[2] = '\r', b[3] = 0, b[4] = '\r', b[5] = '\n', b[6] = 0xFF;
    return b;
}

void exchange_both_ways(mx::link::Device &dev, const Pty &pty)
{
    Bytes out = awkward_bytes(300);
    ASSERT_EQ(dev.write(out.data(), int(out.size())), int(out.size()));
    EXPECT_EQ(pty.take(out.size()), out);

    Bytes in = awkward_bytes(700);
    pty.give(in);
    EXPECT_EQ(receive(dev, in.size()), in);
}

// libserialport knows a pseudo-terminal's slave by no name (sysfs lists none under
// /sys/class/tty), so the chosen pty has no description and no dongle is found on it; the
// serial data path runs in test_link_serial.cpp. Here: the listing and the refusals.
TEST(LinkPorts, SerialBackendListsAndRefuses)
{
    bool ok = false;
    mx::link::serial_list(ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(mx::link::open_device("/dev/tavo-no-such-port"));

    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    setenv("TAVO_DONGLE", pty.slave.c_str(), 1);
    char desc[PRO_PORTNAME_SIZE] = "x";
    EXPECT_EQ(pro_find_device("", desc), 1);  // the chosen device, without a USB product string
    EXPECT_STREQ(desc, "");
    EXPECT_EQ(pro_find_device("Wireless Dongle", nullptr), 0);
    unsetenv("TAVO_DONGLE");
}

using ser2net_runner::free_port;

TEST(LinkPorts, Rfc2217ThroughSer2net)
{
    if (Ser2net::binary().empty()) GTEST_SKIP() << "ser2net is not installed";
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    int port = free_port();
    Ser2net server(pty.slave, port, {"signature: \"Wireless Dongle\""});
    ASSERT_TRUE(server.running());
    std::string url = "rfc2217://127.0.0.1:" + std::to_string(port);

    std::string signature;
    ASSERT_TRUE(mx::link::rfc2217_probe(url, signature));
    EXPECT_EQ(signature, "Wireless Dongle");

    auto dev = mx::link::open_device(url);
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->set_baud(460800), 0);  // acknowledged by the server
    EXPECT_EQ(dev->set_framing(8, 1, mx::link::Parity::none), 0);
    EXPECT_EQ(dev->set_flow_rtscts(false), 0);
    EXPECT_EQ(dev->purge(), 0);
    exchange_both_ways(*dev, pty);

    // wake() ends a wait with nothing received (how the reader thread is stopped).
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dev->wake();
    });
    dev->wait_rx();
    waker.join();
    EXPECT_EQ(dev->bytes_waiting(), 0);
}

}  // namespace
