// The upload thread against real peers: a loopback server of this test that records the request
// and answers as told, and (when php-cli is installed) PHP's built-in web server with a small
// upload script.
#include <merix/atomic.hpp>
#include <merix/msg.h>
#include <merix/web.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- every send() of this process is seen by the test ---------------------------------------
// Only the upload thread calls send(); the test's servers write with write().
namespace {
// size is what the caller asked to send, not what the kernel took. percent_before is the progress
// at the moment of the call, so a test can check that no send starts at 100.
struct Sent {
    size_t size;
    int percent_before;
};
std::mutex sent_mu;
std::vector<Sent> sent;
std::atomic<int> cancel_at_send{0};  // 1-based send number after which the test cancels

// Returns a copy made under the lock, so a test can walk through it while the upload thread may
// still append.
std::vector<Sent> sends()
{
    std::lock_guard<std::mutex> l(sent_mu);
    return sent;
}
void clear_sends()
{
    std::lock_guard<std::mutex> l(sent_mu);
    sent.clear();
}
}  // namespace

// Defined in the test program, this takes the place of the C library's send for the dynamic
// linker, and dlsym with RTLD_NEXT finds the real one behind it. Each call is recorded and then
// passed on unchanged.
extern "C" ssize_t send(int fd, const void *buf, size_t n, int flags)
{
    using Fn = ssize_t (*)(int, const void *, size_t, int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "send"));
    size_t count;
    {
        // The lock ends before the real send, which may block and would hold up sends() with it.
        // count is taken inside, so each call gets its own number.
        std::lock_guard<std::mutex> l(sent_mu);
        sent.push_back({n, mx::load(web_transfer_percent)});
        count = sent.size();
    }
    const ssize_t r = real(fd, buf, n, flags);
    // The chosen piece still goes out and the cancel follows it. Numbers start at 1, so the 0 that
    // SetUp stores never matches.
    if (static_cast<int>(count) == cancel_at_send.load()) mx::store(web_command, WEB_CANCEL);
    return r;
}

namespace {

// A one-connection server on the loopback interface.
class LoopServer {
public:
    enum Mode {
        Answer,      // reads the whole request, then writes the reply and closes
        Silent,      // reads, never answers, keeps the connection open
        CloseEarly,  // resets the connection after the first bytes of the request
        Reset,       // reads the whole request, then resets the connection
        Flood,       // writes the reply again and again until the client goes away
    };

    // The address is zeroed, so the port is 0 and the kernel picks a free one, which getsockname
    // reads back. A failing step, such as bind on a machine without IPv6, leaves ok_ false and
    // starts no thread. flood_limit counts bytes; 0 means no limit.
    explicit LoopServer(Mode mode, std::string reply = {}, bool ipv6 = false, size_t flood_limit = 0)
        : mode_(mode), reply_(std::move(reply)), flood_limit_(flood_limit)
    {
        fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage ss{};
        socklen_t len;
        if (ipv6) {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        } else {
            auto *a = reinterpret_cast<sockaddr_in *>(&ss);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        }
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&ss), len) == 0 && ::listen(fd_, 4) == 0 &&
              ::getsockname(fd_, reinterpret_cast<sockaddr *>(&ss), &len) == 0;
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port
                           : reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
        if (ok_) thread_ = std::thread([this] { serve(); });
    }
    ~LoopServer()
    {
        // The thread polls fd_, so it must have ended before the descriptor is closed and its
        // number can be given to something else.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }

    bool ok() const { return ok_; }
    int port() const { return port_; }
    std::string received() const
    {
        std::lock_guard<std::mutex> l(mu_);
        return got_;
    }
    size_t written() const { return written_.load(); }

private:
    void serve()
    {
        // One connection is served, then the thread ends. Polling for 20 ms instead of blocking in
        // accept lets the destructor stop a server that no client reached, as in
        // AFailedPrepareIsNotUploaded.
        int c = -1;
        while (!stop_ && c < 0) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (c < 0) return;
        if (mode_ == Flood) flood(c);
        else read_request(c);
        ::close(c);
    }

    void read_request(int c)
    {
        char buf[4096];
        while (!stop_) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) return;
            std::lock_guard<std::mutex> l(mu_);
            got_.append(buf, static_cast<size_t>(n));
            // Silent matches neither this branch nor the next, so it goes on reading until the
            // client closes or the server is stopped.
            if ((mode_ == CloseEarly && got_.size() >= 100) || (mode_ == Reset && complete(got_))) {
                // Linger switched on with a time of 0 makes the close in serve() send a reset
                // instead of an orderly end, so the client gets an error and not an end of file.
                linger lg{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
                return;
            }
            if (mode_ == Answer && complete(got_)) {
                write_all(c, reply_);
                return;
            }
        }
    }

    void flood(int c)
    {
        // The limit is checked between whole replies, so the total can pass it: with 65542 bytes
        // per reply and a limit of 8388608, the loop ends after 128 replies and 8389376 bytes.
        while (!stop_ && (flood_limit_ == 0 || written_ < flood_limit_)) {
            if (!write_all(c, reply_)) return;
            written_ += reply_.size();
        }
    }

    static bool complete(const std::string &req)
    {
        // A request is whole when the head, the 4 bytes of the blank line and the announced body
        // are there: with the blank line at 200 and a Content-Length of 571, that is 775 bytes.
        // The 16 below skips the header name with its colon and blank.
        const size_t head = req.find("\r\n\r\n");
        const size_t at = req.find("Content-Length: ");
        if (head == std::string::npos || at == std::string::npos) return false;
        return req.size() >= head + 4 + std::stoul(req.substr(at + 16));
    }

    bool write_all(int c, const std::string &s)
    {
        size_t done = 0;
        // write may take only part of the text, so the loop goes on from done. A stop in the
        // middle returns false like an error, and flood then does not count the reply.
        while (done < s.size() && !stop_) {
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::write(c, s.data() + done, s.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return done == s.size();
    }

    Mode mode_;
    std::string reply_;
    size_t flood_limit_;
    int fd_ = -1;
    int port_ = 0;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> written_{0};
    mutable std::mutex mu_;
    std::string got_;
    std::thread thread_;
};

// The literal is split after 0xCA because a hex escape takes all the hex digits that follow, and
// the 1001 would become part of it.
const std::string kReply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nstored \xCA"
                           "1001\n";

// The library's upload thread outlives the single test, so SetUp clears what could be left over:
// the pending message, the recorded sends and the cancel number. A test calls web_prepare, then
// run(), and then looks at the result, the reply code, the message and what the server got.
class WebUpload : public ::testing::Test {
protected:
    // web_start gives 0 when it started the thread and 1 when it was already running; both will
    // do.
    static void SetUpTestSuite() { ASSERT_LE(web_start(), 1); }

    void SetUp() override
    {
        ::signal(SIGPIPE, SIG_IGN);  // the library never raises it; the test's servers might
        MainMessageSet(nullptr);
        clear_sends();
        cancel_at_send = 0;
        dir_ = fs::temp_directory_path() / ("web_upload_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        MainMessageSet(nullptr);
        fs::remove_all(dir_);
    }

    // Posts the upload and waits until the thread is idle again; returns web_result.
    static int run(std::chrono::seconds limit = 30s)
    {
        // A command is taken only while the thread is idle. Idle again means that the upload is
        // over, so web_result is read after that. The limit turns a hanging upload into a failed
        // check instead of an endless wait.
        EXPECT_EQ(web_set_command(WEB_UPLOAD), 0);
        const auto end = std::chrono::steady_clock::now() + limit;
        while (mx::load(web_command) != WEB_IDLE && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(mx::load(web_command), WEB_IDLE) << "the upload did not end";
        return mx::load(web_result);
    }

    std::string file_of(const std::string &bytes)
    {
        const fs::path p = dir_ / "data.bin";
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    static std::string pattern(size_t n)
    {
        // 7 is odd, so each run of 256 bytes holds every byte value once, line ends, zero and 0xCA
        // among them. The values start 3, 10, 17 and first wrap at index 37, where 262 & 0xFF is
        // 6.
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
        return s;
    }

    static std::string pending() { return msg_pending() ? msg_pending_text() : ""; }

    fs::path dir_;
};

TEST_F(WebUpload, ServerReceivesExactlyTheRequestAndItsCodeIsRead)
{
    const std::string five = "AB\r\nC";
    struct Case {
        const char *name;
        const char *field;
        bool file;
        bool ipv6;
    } cases[] = {
        {"field only", "sno", false, false},
        {"file only", "", true, false},
        {"field and file", "sno", true, false},
        {"over IPv6", "sno", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopServer server(LoopServer::Answer, kReply, c.ipv6);
        if (!server.ok()) {
            ASSERT_TRUE(c.ipv6) << "loopback server";
            continue;  // no IPv6 on this machine
        }
        const std::string file = c.file ? file_of(five) : "";
        ASSERT_EQ(
            web_prepare(c.ipv6 ? "::1" : "127.0.0.1", "up/load.php", file.c_str(), c.field, "1234", server.port()),
            0);
        // The first call, without a buffer, gives only the length; the second fills the string.
        // The thread must then send exactly these bytes, and their first two lines are compared
        // with a text written out below.
        std::string expected(static_cast<size_t>(web_request(nullptr, 0)), '\0');
        web_request(expected.data(), static_cast<int>(expected.size()));

        EXPECT_EQ(run(), 0) << pending();
        EXPECT_EQ(mx::load(web_rep_code), 1001);
        EXPECT_EQ(server.received(), expected);
        // An IPv6 address stands in brackets in the Host line. The script name was given without a
        // slash and gets one in the request.
        const std::string host = c.ipv6 ? "[::1]" : "127.0.0.1";
        EXPECT_EQ(expected.rfind("POST /up/load.php HTTP/1.0\r\nHost: " + host + ":" +
                                     std::to_string(server.port()) + "\r\n",
                                 0),
                  0u);
        EXPECT_EQ(mx::load(web_transfer_total), static_cast<int>(expected.size()));
        EXPECT_EQ(mx::load(web_transfer_percent), 100);
        EXPECT_EQ(pending(), "");
    }
}

TEST_F(WebUpload, FileGoesInPiecesOf200AndProgressEndsWithTheBody)
{
    LoopServer server(LoopServer::Answer, kReply);
    ASSERT_TRUE(server.ok());
    const std::string file = file_of(pattern(450));
    ASSERT_EQ(web_prepare("localhost", "u.php", file.c_str(), "", "", server.port()), 0);
    EXPECT_EQ(run(), 0) << pending();

    const auto s = sends();
    std::vector<size_t> sizes;
    for (const auto &x : s) sizes.push_back(x.size);
    // Two sends carry the head and seven the body. The 450 bytes of the file go as 200, 200 and
    // 50, with 53 and 56 bytes before them and 2 and 10 after, 571 in all.
    ASSERT_EQ(sizes.size(), 9u);
    const std::vector<size_t> body(sizes.begin() + 2, sizes.end());
    EXPECT_EQ(body, (std::vector<size_t>{53, 56, 200, 200, 50, 2, 10}));
    for (size_t i = 0; i < s.size(); ++i) EXPECT_LT(s[i].percent_before, 100) << "before send " << i;
    // The percentage counts the body alone: 109 of 571 bytes are out before the first file piece,
    // and 10900 / 571 is 19 in whole numbers.
    EXPECT_EQ(s[4].percent_before, (53 + 56) * 100 / 571);
    EXPECT_EQ(mx::load(web_transfer_percent), 100);
    EXPECT_NE(server.received().find(pattern(450)), std::string::npos);
}

TEST_F(WebUpload, CancelBetweenFilePiecesEndsTheUpload)
{
    LoopServer server(LoopServer::Silent);
    ASSERT_TRUE(server.ok());
    const std::string file = file_of(pattern(450));
    ASSERT_EQ(web_prepare("127.0.0.1", "u.php", file.c_str(), "", "", server.port()), 0);
    cancel_at_send = 5;  // the first file piece
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(sends().size(), 5u) << "no piece after the cancel";
    EXPECT_LT(mx::load(web_transfer_percent), 100);
}

TEST_F(WebUpload, FailuresLeaveTheirTextAndResultOne)
{
    // A port nobody listens on: bind one, then give it back.
    int refused_port;
    {
        LoopServer gone(LoopServer::Silent);
        // The port is freed when gone leaves this block, so a connection to it is refused
        // afterwards.
        refused_port = gone.port();
    }
    struct Case {
        const char *host;
        int port;
        std::string text;
    } cases[] = {
        {"no-such-host.invalid", 80, "Can not resolve Host: 'no-such-host.invalid'"},
        {"bad host\r\nX", 80, "Can not resolve Host: 'bad host\r\nX'"},
        {"127.0.0.1", refused_port, "Connection with Host: '127.0.0.1' failed"},
        {"127.0.0.1", 0, "Connection with Host: '127.0.0.1' failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        MainMessageSet(nullptr);
        ASSERT_EQ(web_prepare(c.host, "u.php", "", "f", "v", c.port), 0);
        // 77 plays the code of an earlier upload. It must be 0 after a failure, or a caller would
        // take the old code for the answer to this one.
        mx::store(web_rep_code, 77);
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(pending(), c.text);
        EXPECT_EQ(mx::load(web_rep_code), 0);
    }
}

TEST_F(WebUpload, ResetAfterTheRequestIsAReadError)
{
    LoopServer server(LoopServer::Reset);
    ASSERT_TRUE(server.ok());
    ASSERT_EQ(web_prepare("127.0.0.1", "u.php", "", "sno", "1", server.port()), 0);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(pending(), "Read Error from Host '127.0.0.1' failed (Code: " + std::to_string(ECONNRESET) + ")");
}

TEST_F(WebUpload, APieceOver200BytesIsNotSent)
{
    LoopServer server(LoopServer::Silent);
    ASSERT_TRUE(server.ok());
    // "POST /" has 6 characters, the name 190 and " HTTP/1.0" with its line end 11. That makes
    // 207, over the limit of 200 even before the Host line in the same piece. web_prepare still
    // accepts it; the thread refuses.
    const std::string script(190, 's');
    ASSERT_EQ(web_prepare("127.0.0.1", script.c_str(), "", "", "", server.port()), 0);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(pending().rfind("Error: Packet too long ('POST /" + script + " HTTP/1.0\r\nHost: 127.0.0.1:", 0), 0u)
        << pending();
    EXPECT_TRUE(sends().empty());
}

TEST_F(WebUpload, AFailedPrepareIsNotUploaded)
{
    LoopServer server(LoopServer::Answer, kReply);
    ASSERT_TRUE(server.ok());
    const std::string missing = (dir_ / "missing.z2d").string();
    EXPECT_EQ(web_prepare("127.0.0.1", "u.php", missing.c_str(), "", "", server.port()), -1);
    // Clearing the message of web_prepare shows that the one checked below comes from the upload
    // itself, which reports the failure again and sends nothing.
    MainMessageSet(nullptr);  // the caller showed it
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(pending(), "Can't open File '" + missing + "'");
    EXPECT_TRUE(sends().empty());
}

TEST_F(WebUpload, ServerThatNeverAnswersTimesOut)
{
    LoopServer server(LoopServer::Silent);
    ASSERT_TRUE(server.ok());
    ASSERT_EQ(web_prepare("127.0.0.1", "u.php", "", "sno", "1", server.port()), 0);
    const auto start = std::chrono::steady_clock::now();
    // The waits add up to about 10 s, so the lower bound of 9 s leaves some room.
    EXPECT_EQ(run(60s), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 9s) << "1000 waits of 10 ms";
    EXPECT_EQ(pending(), "Timeout with Host '127.0.0.1'");
    EXPECT_FALSE(server.received().empty()) << "the request was sent";
}

TEST_F(WebUpload, ServerThatClosesEarlyIsAWriteError)
{
    LoopServer server(LoopServer::CloseEarly);
    ASSERT_TRUE(server.ok());
    // With the largest file the client is still sending when the reset arrives; a short request
    // could be out already and fail in reading. The error number depends on the moment, so only
    // the start of the text is compared.
    const std::string file = file_of(pattern(WEB_FILE_MAX));
    ASSERT_EQ(web_prepare("127.0.0.1", "u.php", file.c_str(), "", "", server.port()), 0);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(pending().rfind("Write Error to Host '127.0.0.1' (Code: ", 0), 0u) << pending();
    EXPECT_LT(mx::load(web_transfer_percent), 100);
}

TEST_F(WebUpload, HugeAndEndlessResponsesAreScannedToTheEnd)
{
    std::mt19937 rng(7);
    std::string block(64 * 1024, '\0');
    for (auto &b : block) {
        // A chance 0xCA could be taken for the start of a code, so each becomes 0 and only the one
        // before 4321 is left. The fixed seed gives the same block each time.
        b = static_cast<char>(rng() & 0xFF);
        if (static_cast<unsigned char>(b) == 0xCA) b = 0;
    }
    const std::string reply = block + "\xCA"
                                      "4321\n";
    {
        LoopServer server(LoopServer::Flood, reply, false, 8 * 1024 * 1024);
        ASSERT_TRUE(server.ok());
        ASSERT_EQ(web_prepare("127.0.0.1", "u.php", "", "", "", server.port()), 0);
        EXPECT_EQ(run(), 0) << pending();
        EXPECT_EQ(mx::load(web_rep_code), 4321);
    }
    {
        LoopServer server(LoopServer::Flood, reply);
        ASSERT_TRUE(server.ok());
        ASSERT_EQ(web_prepare("127.0.0.1", "u.php", "", "", "", server.port()), 0);
        ASSERT_EQ(web_set_command(WEB_UPLOAD), 0);
        while (server.written() < 4 * 1024 * 1024) std::this_thread::sleep_for(5ms);
        // Stored directly, because web_set_command refuses while a command is running. The
        // cancelled upload ends with result 1, yet the code found before the cancel is kept.
        mx::store(web_command, WEB_CANCEL);
        while (mx::load(web_command) != WEB_IDLE) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(mx::load(web_result), 1);
        EXPECT_EQ(mx::load(web_rep_code), 4321);
    }
}

TEST_F(WebUpload, TestCommandExitAndRestart)
{
    const int live = mx::load(web_livecnt);
    ASSERT_EQ(web_set_command(WEB_TEST), 0);
    EXPECT_EQ(web_set_command(WEB_TEST), 1) << "busy";
    while (mx::load(web_command) != WEB_IDLE) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(mx::load(web_transfer_total), 3);
    EXPECT_EQ(mx::load(web_transfer_percent), 90);
    EXPECT_EQ(mx::load(web_result), 0);

    // web_set_command does not judge the number: it takes 7, and the refusal shows up only in
    // web_result.
    ASSERT_EQ(web_set_command(7), 0);
    while (mx::load(web_command) != WEB_IDLE) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(mx::load(web_result), 1) << "an unknown command";

    ASSERT_EQ(web_set_command(WEB_EXIT), 0);
    while (mx::load(web_command) != WEB_IDLE) std::this_thread::sleep_for(5ms);
    // The thread must run again when this test ends: SetUpTestSuite is called once, and later
    // tests would find nobody to carry out their commands.
    EXPECT_EQ(web_start(), 0) << "the ended thread is started again";
    EXPECT_EQ(web_start(), 1);
    EXPECT_GT(mx::load(web_livecnt), live);
}

// ---- PHP's built-in web server as the peer ----------------------------------------------------

class PhpServer {
public:
    explicit PhpServer(const fs::path &root)
    {
        if (std::system("command -v php >/dev/null 2>&1") != 0) return;
        port_ = free_port();
        const std::string addr = "127.0.0.1:" + std::to_string(port_);
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string log = (root / "php.log").string();
            std::freopen(log.c_str(), "w", stdout);
            // Opened for appending, since "w" would cut off what stdout has already written to the
            // same log.
            std::freopen(log.c_str(), "a", stderr);
            ::execlp("php", "php", "-n", "-d", "upload_max_filesize=4M", "-d", "post_max_size=8M", "-d",
                     "extension=posix", "-S", addr.c_str(), "-t", root.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // Tries every 10 ms and at most 500 times, so about 5 s. After that ready_ stays false and
        // the test stops at its ASSERT.
        for (int i = 0; i < 500 && !ready_; ++i) {
            ready_ = can_connect();
            if (!ready_) std::this_thread::sleep_for(10ms);
        }
    }
    ~PhpServer()
    {
        // pid_ is -1 when nothing was started, and kill with -1 goes to every process the user may
        // signal. waitpid collects the child before TearDown removes the folder it serves.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    int port() const { return port_; }

private:
    static int free_port()
    {
        LoopServer probe(LoopServer::Silent);
        return probe.port();
    }
    bool can_connect() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }
    pid_t pid_ = -1;
    int port_ = 0;
    bool ready_ = false;
};

TEST_F(WebUpload, PhpScriptGetsTheFileAndTheFieldAndItsCodeArrives)
{
    if (std::system("command -v php >/dev/null 2>&1") != 0) GTEST_SKIP() << "php-cli not installed";
    // The server's root is dir_, so the script has to lie there; received.bin and post.txt are
    // read from the same folder below.
    fs::copy_file(fs::path(TAVO_TESTDATA_DIR) / "web" / "upload.php", dir_ / "upload.php");
    PhpServer php(dir_);
    ASSERT_TRUE(php.ready()) << "php -S did not start";

    std::string bytes = pattern(5000);
    // The length 9 is given because the text holds a zero byte, at which the string would
    // otherwise end after 6 characters. The file has 5009 bytes.
    bytes += std::string("\r\n--\xCA\xFF\0\r\n", 9);  // binary bytes and line ends survive
    const std::string file = file_of(bytes);
    ASSERT_EQ(web_prepare("127.0.0.1", "upload.php", file.c_str(), "sno", "1234", php.port()), 0);
    EXPECT_EQ(run(), 0) << pending();
    EXPECT_EQ(mx::load(web_rep_code), 1001);

    std::ifstream in(dir_ / "received.bin", std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, bytes);
    std::ifstream post(dir_ / "post.txt");
    const std::string fields((std::istreambuf_iterator<char>(post)), {});
    EXPECT_EQ(fields, "sno=1234\n");

    // Without a file the script answers with its error code.
    ASSERT_EQ(web_prepare("127.0.0.1", "/upload.php", "", "sno", "1", php.port()), 0);
    // A result of 0 says only that the exchange was completed; the script's own verdict is in
    // web_rep_code.
    EXPECT_EQ(run(), 0) << pending();
    EXPECT_EQ(mx::load(web_rep_code), 500);
}

TEST_F(WebUpload, ServerThatHangsUpWithoutAReplySaysSo)
{
    // One command checks both needs: the shell gives a non-zero status without php, and the script
    // gives 1 without posix_kill.
    if (std::system("php -n -d extension=posix -r 'exit(function_exists(\"posix_kill\") ? 0 : 1);' 2>/dev/null") !=
        0)
        GTEST_SKIP() << "php-cli with posix not installed";
    fs::copy_file(fs::path(TAVO_TESTDATA_DIR) / "web" / "vanish.php", dir_ / "vanish.php");
    PhpServer php(dir_);
    ASSERT_TRUE(php.ready()) << "php -S did not start";
    const std::string file = file_of(pattern(300));
    ASSERT_EQ(web_prepare("127.0.0.1", "vanish.php", file.c_str(), "sno", "1", php.port()), 0);
    EXPECT_EQ(run(), 1) << "a server that said nothing did not take the upload";
    EXPECT_EQ(pending(), "Host '127.0.0.1' closed the connection without a reply");
    EXPECT_EQ(mx::load(web_rep_code), 0);
    // Full progress is no success: a caller has to look at web_result too, which is 1 here.
    EXPECT_EQ(mx::load(web_transfer_percent), 100) << "the whole request was sent";
}

}  // namespace
