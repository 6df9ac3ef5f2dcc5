// The fixture of the tavocli serve tests: a program folder of its own (tavocli and the page's
// files beside it, so that DATA is the test's), a store filled by importing two raw files, serve
// started on a free loopback port, and requests over a plain socket as any client sends them.
#ifndef TAVO_TESTS_SERVE_FIXTURE_H
#define TAVO_TESTS_SERVE_FIXTURE_H

#include "loopback_port.h"
#include "program_run.h"
#include "raw_builder.h"
#include "record_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace servetest {

namespace fs = std::filesystem;
using rawtest::Channel;
using rawtest::Image;
using rawtest::Records;

// A name that is HTML, a Prometheus label breaker and outside input all at once (20 characters).
inline const std::string kNastyName = "<script>\"\\</script>";

struct Reply {
    int status = 0;
    std::string head, body;
};

// Connects to the loopback port; -1 on failure. Replies are waited for at most seconds: a login
// hashes its password 600000 times, which a sanitizer build on a loaded machine takes seconds for.
inline int connect_to(int port, int seconds = 30)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{seconds, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const sockaddr_in a = loopback::address(port);
    if (::connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Everything the peer sends until it closes, as a reply.
inline Reply read_reply(int s)
{
    Reply r;
    std::string all;
    char buf[65536];
    for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<size_t>(n));
    const size_t end = all.find("\r\n\r\n");
    if (all.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return r;
    r.status = std::stoi(all.substr(9, 3));
    r.head = all.substr(0, end);
    r.body = all.substr(end + 4);
    return r;
}

// One request over its own connection; raw is sent as it stands.
inline Reply request(int port, const std::string &raw)
{
    const int s = connect_to(port);
    if (s < 0) return {};
    ::send(s, raw.data(), raw.size(), MSG_NOSIGNAL);
    const Reply r = read_reply(s);
    ::close(s);
    return r;
}

inline Reply get(int port, const std::string &path, const std::string &headers = "")
{
    return request(port,
                   "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n");
}

inline Reply post_form(int port, const std::string &path, const std::string &body, const std::string &headers = "")
{
    return request(port, "POST " + path +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
                             "application/x-www-form-urlencoded\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body);
}

// The value of the cookie a reply sets: "name=value".
inline std::string set_cookie(const Reply &r)
{
    const size_t at = r.head.find("Set-Cookie: ");
    if (at == std::string::npos) return "";
    return r.head.substr(at + 12, r.head.find(';', at) - at - 12);
}

class ServeTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("TZ", "UTC0", 1);
        tzset();
        dir_ = fs::path(testing::TempDir()) / ("serve_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy_file(TAVOCLI_BIN, dir_ / "tavocli");
        fs::create_directory_symlink(fs::path(TAVO_SOURCE_DIR) / "web", dir_ / "web");
        // Two loggers: a tank with a peak among its values, and one whose name is markup.
        const uint32_t t0 = sek(12, 5, 2013, 14, 30, 0);
        Image tank;
        tank.channels = {Channel{}, Channel{"mbar"}};
        Records r;
        r.time(t0);
        for (int i = 0; i < 10; ++i) r.f32(0, i == 4 ? 99.5f : 20.0f + i).f32(1, 1000.0f + i).v16(240, 3600);
        Image nasty;
        nasty.sno = 0x02C0DE;
        nasty.name = kNastyName;
        nasty.channels = {Channel{}};
        Records n;
        n.time(t0).f32(0, 5.0f).f32(0, 6.0f);
        write("tank.z2d", tank, r);
        write("nasty.z2d", nasty, n);
        const auto imported = import(db());
        ASSERT_EQ(imported.code, 0) << imported.err;
        std::ofstream(dir_ / "token") << kToken << "\n";
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string cli() { return (dir_ / "tavocli").string(); }

    static progrun::Outcome import(const std::string &store)
    {
        return progrun::run(
            cli(), {"import", (dir_ / "tank.z2d").string(), (dir_ / "nasty.z2d").string(), "--db", store}, dir_);
    }

    static void write(const std::string &name, const Image &image, const Records &r)
    {
        ASSERT_TRUE(rawtest::write_file((dir_ / name).string(), rawtest::raw_file(image, r)));
    }
    static std::string db() { return (dir_ / "tavo.sqlite").string(); }

    // Starts serve of the store on a free loopback port with the extra arguments; the port, 0 on
    // failure.
    int serve(std::vector<std::string> extra = {}, const std::string &store = db(),
              const std::string &host = "127.0.0.1")
    {
        port_ = loopback::free_port();
        std::vector<std::string> argv = {cli(), "serve",    "--db",
                                         store, "--listen", host + ":" + std::to_string(port_)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        server_ = std::make_unique<progrun::Process>(argv, dir_ / "serve_out.txt", dir_ / "serve_err.txt");
        for (int i = 0; i < 200 && !loopback::accepts(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return loopback::accepts(port_) ? port_ : 0;
    }
    // Ctrl-C ends it cleanly.
    void stop_server()
    {
        if (!server_) return;
        server_->signal(SIGINT);
        EXPECT_EQ(server_->wait(), 0) << server_->err();
        server_.reset();
    }
    void TearDown() override { stop_server(); }

    static constexpr const char *kToken = "a-token-of-thirty-two-characters";
    static inline fs::path dir_;
    int port_ = 0;
    std::unique_ptr<progrun::Process> server_;
};

}  // namespace servetest

#endif
