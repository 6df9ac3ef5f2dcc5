// The simulator's transport: the RFC 2217 session against byte tables of the RFC (negotiation,
// COM-PORT-OPTION commands, IAC doubling), then the TCP server with real sockets (start-up
// frames after DTR, a client that leaves mid-frame, a second client), and the program itself
// (listening line, clean stop on SIGINT).
#include "sim_pc.h"

#include "rfc2217_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to posix_spawn below so that the program inherits the test's environment. POSIX leaves
// this declaration to the program that uses it.
extern char **environ;

using tavosim::Bytes;
using tavosim::Rfc2217Session;

namespace {

// Telnet command bytes. IAC starts each command, SB and SE enclose a subnegotiation, and a 255
// that is meant as data is sent twice.
constexpr uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;

// A session whose callbacks write down what they are given: bytes for the client in sent, serial
// data in data, line and baud changes as text in calls. The callbacks hold this, so a Recorder
// must stay where it was built and not be copied.
struct Recorder {
    Bytes sent, data;
    std::vector<std::string> calls;
    // Declared last, so the containers that its callbacks fill exist before the session does and
    // outlive it.
    Rfc2217Session session{make()};

    Rfc2217Session::Handler make()
    {
        Rfc2217Session::Handler h;
        // Pieces are joined, so the tests compare the byte stream and don't depend on how the
        // session splits its output.
        h.send = [this](std::span<const uint8_t> b) { sent.insert(sent.end(), b.begin(), b.end()); };
        h.data = [this](std::span<const uint8_t> b) { data.insert(data.end(), b.begin(), b.end()); };
        h.dtr = [this](bool on) { calls.push_back(on ? "dtr on" : "dtr off"); };
        h.rts = [this](bool on) { calls.push_back(on ? "rts on" : "rts off"); };
        h.baud = [this](uint32_t b) { calls.push_back("baud " + std::to_string(b)); };
        h.purge = [this](int w) { calls.push_back("purge " + std::to_string(w)); };
        return h;
    }
};

}  // namespace

TEST(SimRfc2217, ComPortCommands)
{
    // A reply carries the command number plus 100, so 1 is answered by 101. Values of several
    // bytes go high byte first: 00 07 08 00 is 460800, and 00 00 FF 00, with its FF doubled on the
    // wire, is 65280.
    struct Case {
        const char *name;
        Bytes in;
        Bytes reply;
        // Empty for queries: asking for the baud rate with 0 or for DTR with 7 reports the present
        // state and must not reach the dongle.
        std::vector<std::string> calls;
    } cases[] = {
        {"signature request",
         {IAC, SB, 44, 0, IAC, SE},
         {IAC, SB, 44, 100, 'W', 'i', 'r', 'e', 'l', 'e', 's', 's', ' ', 'D', 'o', 'n', 'g', 'l', 'e', IAC, SE},
         {}},
        {"client signature needs no answer", {IAC, SB, 44, 0, 'p', 'c', IAC, SE}, {}, {}},
        {"baud 460800",
         {IAC, SB, 44, 1, 0x00, 0x07, 0x08, 0x00, IAC, SE},
         {IAC, SB, 44, 101, 0x00, 0x07, 0x08, 0x00, IAC, SE},
         {"baud 460800"}},
        {"baud query",
         {IAC, SB, 44, 1, 0, 0, 0, 0, IAC, SE},
         {IAC, SB, 44, 101, 0x00, 0x07, 0x08, 0x00, IAC, SE},
         {}},
        {"baud with an IAC byte",
         {IAC, SB, 44, 1, 0x00, 0x00, IAC, IAC, 0x00, IAC, SE},
         {IAC, SB, 44, 101, 0x00, 0x00, IAC, IAC, 0x00, IAC, SE},
         {"baud 65280"}},
        {"8 data bits", {IAC, SB, 44, 2, 8, IAC, SE}, {IAC, SB, 44, 102, 8, IAC, SE}, {}},
        {"parity none", {IAC, SB, 44, 3, 1, IAC, SE}, {IAC, SB, 44, 103, 1, IAC, SE}, {}},
        {"one stop bit", {IAC, SB, 44, 4, 1, IAC, SE}, {IAC, SB, 44, 104, 1, IAC, SE}, {}},
        {"hardware flow control", {IAC, SB, 44, 5, 3, IAC, SE}, {IAC, SB, 44, 105, 3, IAC, SE}, {}},
        {"DTR on", {IAC, SB, 44, 5, 8, IAC, SE}, {IAC, SB, 44, 105, 8, IAC, SE}, {"dtr on"}},
        {"DTR query", {IAC, SB, 44, 5, 7, IAC, SE}, {IAC, SB, 44, 105, 9, IAC, SE}, {}},
        {"RTS off", {IAC, SB, 44, 5, 12, IAC, SE}, {IAC, SB, 44, 105, 12, IAC, SE}, {"rts off"}},
        {"purge both", {IAC, SB, 44, 12, 3, IAC, SE}, {IAC, SB, 44, 112, 3, IAC, SE}, {"purge 3"}},
        // The dongle drives CD, DSR and CTS (0xB0); a mask picks what is reported, at once.
        {"modem state mask FF",
         {IAC, SB, 44, 11, IAC, IAC, IAC, SE},
         {IAC, SB, 44, 111, IAC, IAC, IAC, SE, IAC, SB, 44, 107, 0xB0, IAC, SE},
         {}},
        {"modem state mask CTS",
         {IAC, SB, 44, 11, 0x10, IAC, SE},
         {IAC, SB, 44, 111, 0x10, IAC, SE, IAC, SB, 44, 107, 0x10, IAC, SE},
         {}},
        {"modem state poll", {IAC, SB, 44, 7, IAC, SE}, {IAC, SB, 44, 107, 0xB0, IAC, SE}, {}},
        {"line state poll, nothing asked", {IAC, SB, 44, 6, IAC, SE}, {IAC, SB, 44, 106, 0x00, IAC, SE}, {}},
        {"other option's subnegotiation", {IAC, SB, 24, 1, IAC, SE}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, so the queries report the starting state: 460800 baud, and
        // DTR off, which is value 9.
        Recorder r;
        r.session.feed(c.in);
        EXPECT_EQ(r.sent, c.reply);
        EXPECT_EQ(r.calls, c.calls);
        EXPECT_TRUE(r.data.empty());
    }
}

TEST(SimRfc2217, NegotiationAndDataEscapes)
{
    // One session serves the whole test, because whether a request gets an answer depends on what
    // was agreed before it.
    Recorder r;
    r.session.greet();
    EXPECT_EQ(r.sent, (Bytes{IAC, WILL, 0, IAC, WILL, 3, IAC, DO, 0, IAC, DO, 3, IAC, DO, 44}));
    // Only a change of state is answered. Agreeing to what greet() asked for gets no reply, which
    // keeps the two sides from confirming each other without end, while dropping binary and asking
    // for it again are both changes.
    struct Case {
        const char *name;
        Bytes in, reply;
    } cases[] = {
        {"client agrees to our requests", {IAC, WILL, 44, IAC, DO, 0, IAC, WILL, 0}, {}},
        {"repeated WILL is not answered again", {IAC, WILL, 44}, {}},
        {"unknown option offered", {IAC, WILL, 1}, {IAC, DONT, 1}},
        {"unknown option asked for", {IAC, DO, 24}, {IAC, WONT, 24}},
        {"client drops binary", {IAC, DONT, 0}, {IAC, WONT, 0}},
        {"and asks again", {IAC, DO, 0}, {IAC, WILL, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case, so that only the reply to this input is compared; the
        // negotiated state stays.
        r.sent.clear();
        r.session.feed(c.in);
        EXPECT_EQ(r.sent, c.reply);
    }
    EXPECT_TRUE(r.session.com_port_enabled());

    // Data: IAC IAC is one 0xFF; commands between data bytes keep the order.
    r.data.clear();
    // Of the three IAC in a row, the first two make one data byte FF. The third starts the NOP
    // command, which leaves no trace in the data.
    r.session.feed(Bytes{0x06, 0xC2, IAC, IAC, IAC, 241 /* NOP */, 0x55});
    EXPECT_EQ(r.data, (Bytes{0x06, 0xC2, 0xFF, 0x55}));
    Bytes out;
    Rfc2217Session::escape(Bytes{1, 0xFF, 2, 0xFF}, out);
    EXPECT_EQ(out, (Bytes{1, 0xFF, 0xFF, 2, 0xFF, 0xFF}));
}

TEST(SimRfc2217, SurvivesAnyBytes)
{
    Recorder r;
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        Bytes junk(rng() % 64);
        // About one byte in four is IAC, far more than chance would give, so that commands and
        // broken subnegotiations come up often.
        for (auto &b : junk) b = rng() % 4 ? static_cast<uint8_t>(rng()) : IAC;
        r.session.feed(junk);
    }
    Bytes endless = {IAC, SB, 44, 0};
    endless.resize(10000, 'x');  // a subnegotiation that never ends is bounded
    r.session.feed(endless);
    // Ends whatever subnegotiation is still open, so the signature request that follows is read as
    // a new command.
    r.session.feed(Bytes{IAC, SE});
    r.sent.clear();
    r.session.feed(Bytes{IAC, SB, 44, 0, IAC, SE});
    // Must hold before sent[3] is read: the reply starts IAC SB 44 100.
    ASSERT_GE(r.sent.size(), 6u);
    EXPECT_EQ(r.sent[3], 100) << "the session still answers";
}

namespace {

// A TCP client of the simulator's port.
class Client {
public:
    explicit Client(uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A constructor can't use ASSERT, so the result is kept for ok(). If socket() failed,
        // connect() on -1 fails too and ok() is false.
        ok_ = connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~Client() { close(); }
    void close()
    {
        if (fd_ >= 0) ::close(fd_);
        // Marks the socket as closed, so the destructor after an explicit close() doesn't close
        // the number again, which may by then belong to another file.
        fd_ = -1;
    }
    bool ok() const { return ok_; }
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
    // end the whole test program.
    void send(const Bytes &b) { ASSERT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
    // Reads until `pred` holds on what arrived or the time is up; false when the peer closed.
    template <class Pred> bool read_until(Pred pred, int ms = 2000)
    {
        // pred sees all that has gathered in the public buffer, including bytes from earlier
        // calls, so the tests clear it before waiting for a new reply.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred(in) && std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            // Waits in slices of 20 ms, so the time limit is noticed even when nothing arrives.
            if (poll(&p, 1, 20) <= 0) continue;
            uint8_t buf[4096];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            // Bytes received before the close stay in the buffer, which is how the refusal text is
            // read below.
            if (n <= 0) return false;
            in.insert(in.end(), buf, buf + n);
        }
        return pred(in);
    }
    Bytes in;

private:
    int fd_ = -1;
    bool ok_ = false;
};

// The expected bytes may stand anywhere, since negotiation replies and other frames arrive around
// them in the same stream.
bool contains(const Bytes &hay, const Bytes &needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// 10551041 is 0xA0FF01, an address that contains an FF byte, so the announcement exercises the
// doubling on the way out.
const char *const kWorld = R"({"seed": 1, "dongles": [{"address": 10551041, "band": "868MHz"}],
  "loggers": [{"serial": 107187, "hello_interval_ms": 60000, "channels": [{"type": 1}]}]})";

// Announcement 128 of dongle A0FF01: its address byte FF travels doubled.
const Bytes kAnnounceOnWire = {0x09, 0xC2, 0x55, 0x80, 0x00, 0xA0, 0xFF, 0xFF, 0x01};

}  // namespace

TEST(SimRfc2217, ServerOverTcp)
{
    tavosim::Scenario sc = tavosim::parse_scenario(kWorld);
    tavosim::WorldOptions o;
    o.fast = true;
    tavosim::World world(sc, o);
    tavosim::Rfc2217Server server(world.loop(), *world.dongles()[0], nullptr);
    std::string error;
    // Port 0 lets the system pick a free port, which port() then reports.
    ASSERT_TRUE(server.listen("127.0.0.1", 0, error)) << error;
    EXPECT_EQ(server.url(), "rfc2217://127.0.0.1:" + std::to_string(server.port()));
    world.start();
    // From here the loop thread drives the world, so the test works through sockets until the loop
    // has been joined.
    std::thread loop([&] { world.loop().run(); });

    const Bytes open = {IAC, WILL, 44, IAC, SB, 44, 5, 8, IAC, SE};  // DTR on: a rising edge
    {
        Client c(server.port());
        ASSERT_TRUE(c.ok());
        c.send(open);
        EXPECT_TRUE(c.read_until([](const Bytes &in) { return contains(in, kAnnounceOnWire); }));
        // A frame whose payload byte is FF arrives doubled and is answered.
        c.in.clear();
        // One FF payload byte, sent twice. Were the pair not reduced to one, the frame would not
        // fit and the expected answer would not come.
        c.send({0x06, 0xC2, 0x55, 0x66, IAC, IAC, 0x00, 0x00});
        EXPECT_TRUE(c.read_until([](const Bytes &in) { return contains(in, {0x06, 0xC2, 0x55, 0x6C, 0x00}); }));

        // pyserial's cts: it sets the mask, then polls.
        c.in.clear();
        // Setting the mask already brings one report and the poll a second, both cut to 0x10,
        // hence two equal reports in a row.
        c.send({IAC, SB, 44, 11, 0x10, IAC, SE, IAC, SB, 44, 7, IAC, SE});
        EXPECT_TRUE(c.read_until([](const Bytes &in) {
            return contains(in, {IAC, SB, 44, 107, 0x10, IAC, SE, IAC, SB, 44, 107, 0x10, IAC, SE});
        }));

        Client second(server.port());  // the port has one user at a time, and says so
        // The predicate is never true, so this reads until the server closes or 1000 ms pass. The
        // exact comparison below also shows that no negotiation bytes precede the text.
        EXPECT_FALSE(second.read_until([](const Bytes &) { return false; }, 1000));
        EXPECT_EQ(std::string(second.in.begin(), second.in.end()),
                  "tavosim: this dongle's port is in use by another client\r\n");
        c.send({0x06, 0xC2, 0x55});  // and leave in the middle of a frame
    }
    // The announcement comes again, so DTR had dropped with the first client and rises anew. The
    // following command is answered, so the three leftover bytes didn't spoil the new stream.
    Client again(server.port());
    ASSERT_TRUE(again.ok());
    again.send(open);
    EXPECT_TRUE(again.read_until([](const Bytes &in) { return contains(in, kAnnounceOnWire); }));
    again.in.clear();
    again.send({0x06, 0xC2, 0x55, 0x66, 0x01, 0x00, 0x00});
    EXPECT_TRUE(again.read_until([](const Bytes &in) { return contains(in, {0x06, 0xC2, 0x55, 0x6C, 0x00}); }));
    again.close();

    world.loop().stop();
    // Joined before the counters are read and before server and world are destroyed, since the
    // thread works on both. The refused client isn't counted among the two clients.
    loop.join();
    EXPECT_EQ(server.counters().clients, 2u);
    EXPECT_EQ(server.counters().refused, 1u);
}

TEST(SimRfc2217, ProgramPrintsListeningLinesAndStopsOnSigint)
{
    if (access(TAVOSIM_BIN, X_OK) != 0) GTEST_SKIP() << "build " << TAVOSIM_BIN << " first";
    std::string dir = ::testing::TempDir();
    std::string scenario = dir + "/sim_rfc2217_two.json", out = dir + "/sim_rfc2217_out.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program starts.
    std::ofstream(scenario) << R"({"dongles": [{"address": 10485761}, {"address": 10485762}], "loggers": []})";
    FILE *f = std::fopen(out.c_str(), "w+");
    ASSERT_NE(f, nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The program's standard output goes to the file, where the loop below can read it while the
    // program runs.
    posix_spawn_file_actions_adddup2(&fa, fileno(f), STDOUT_FILENO);
    // The list must end in nullptr. posix_spawn takes pointers to non-const char, hence the cast
    // below.
    const char *argv[] = {TAVOSIM_BIN, "--scenario", scenario.c_str(), "--port", "0", "--fast", nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself, with 0 for success.
    ASSERT_EQ(posix_spawn(&pid, TAVOSIM_BIN, &fa, nullptr, const_cast<char **>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&fa);

    std::vector<std::string> lines;
    // Waits up to 200 x 20 ms = 4 s for two lines, one per dongle. The file is read from the start
    // each time, so the list is emptied first.
    for (int i = 0; i < 200 && lines.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(out);
        lines.clear();
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 2u);
    unsigned p1 = 0, p2 = 0;
    EXPECT_EQ(std::sscanf(lines[0].c_str(), "listening on rfc2217://127.0.0.1:%u", &p1), 1) << lines[0];
    EXPECT_EQ(std::sscanf(lines[1].c_str(), "listening on rfc2217://127.0.0.1:%u", &p2), 1) << lines[1];
    EXPECT_NE(p1, p2);
    {
        // Connecting to the second port shows that the printed number is really served; the client
        // is gone again before the signal.
        Client c(static_cast<uint16_t>(p2));
        EXPECT_TRUE(c.ok());
    }
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A program killed by SIGINT's default action would fail WIFEXITED, so this demands that it
    // handled the signal and returned 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::fclose(f);
}
