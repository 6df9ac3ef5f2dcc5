// One request/reply exchange through libmerix against tavosim --fast on loopback, beside a bare
// TCP round trip of the same byte counts, run alternately in pairs. The difference is what the
// library (and the simulator's own turnaround) adds per exchange; the target is at most 0.3 ms.
// Each pair runs a quarter, a half and the full count of exchanges, so that a cost growing with
// the number of exchanges shows.
#include "bench_pairs.h"

#include "../tests/common/sim_runner.h"

#include <merix/bk.h>
#include <merix/msg.h>
#include <merix/pro.h>

#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLogger = 0x01A2B3;
constexpr int kExchanges = 4000;
constexpr double kTargetMs = 0.3;

const char *kWorld = R"({"name": "bench_exchange", "seed": 1,
  "dongles": [{"address": "A00001", "version": "1.30", "band": "868MHz"}],
  "loggers": [{"serial": "01A2B3", "hello_interval_ms": 60000,
               "channels": [{"type": 1, "unit": "oC", "signal": {"kind": "constant", "base": 21}}],
               "memory": {"lines": 10}}]})";

// Bare TCP on loopback: the client sends `out` bytes, a server thread answers `in` bytes.
class BareTcp {
public:
    BareTcp(int out, int in) : out_(out), in_(in), req_(size_t(out), 0x06), buf_(size_t(in))
    {
        int lsock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t alen = sizeof a;
        bind(lsock, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(lsock, 1);
        getsockname(lsock, reinterpret_cast<sockaddr *>(&a), &alen);
        server_ = std::thread([this, lsock] { serve(lsock); });
        c_ = socket(AF_INET, SOCK_STREAM, 0);
        connect(c_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        no_delay(c_);
    }
    ~BareTcp()
    {
        close(c_);
        server_.join();
    }
    void exchange()
    {
        send(c_, req_.data(), req_.size(), 0);
        int got = 0;
        while (got < in_) {
            ssize_t r = recv(c_, buf_.data() + got, size_t(in_ - got), 0);
            if (r <= 0) return;
            got += int(r);
        }
    }

private:
    static void no_delay(int s)
    {
        int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    void serve(int lsock)
    {
        int s = accept(lsock, nullptr, nullptr);
        close(lsock);
        no_delay(s);
        std::vector<uint8_t> buf(static_cast<size_t>(out_)), reply(static_cast<size_t>(in_), 0x55);
        for (;;) {
            int got = 0;
            while (got < out_) {
                ssize_t r = recv(s, buf.data() + got, size_t(out_ - got), 0);
                if (r <= 0) return (void)close(s);
                got += int(r);
            }
            send(s, reply.data(), reply.size(), 0);
        }
    }

    int out_, in_;
    std::vector<uint8_t> req_, buf_;
    int c_ = -1;
    std::thread server_;
};

int quiet_box(int, const char *caption, const char *text)
{
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    return MSG_ID_OK;
}

struct Case {
    const char *what;
    int out, in;
    std::function<bool()> library;  // one exchange; false when it failed
};

bool measure(const Case &c, int pairs)
{
    BareTcp tcp(c.out, c.in);
    const int counts[3] = {kExchanges / 4, kExchanges / 2, kExchanges};
    const char *names[3] = {"a quarter", "a half", "the full"};
    bool ok = true;
    std::printf("%s, %d pairs\n", c.what, pairs);
    for (int k = 0; k < 3; ++k) {
        int failed = 0;
        auto lib = [&] {
            for (int i = 0; i < counts[k]; ++i) failed += !c.library();
        };
        auto bare = [&] {
            for (int i = 0; i < counts[k]; ++i) tcp.exchange();
        };
        bench::PairResult r = bench::run_pairs(pairs, lib, bare);
        // Added per exchange, per pair: the median and spread of (ours - peer) / count.
        double per = 1e3 / counts[k];
        double added = (r.ours.median - r.peer.median) * per;
        bool met = added <= kTargetMs && failed == 0;
        std::printf("  %-9s count (%5d): library %.1f us, bare TCP %.1f us per exchange, added %.3f ms "
                    "(ratio %.2f, spread %.2f .. %.2f), %d failed, target <= %.3f ms: %s\n",
                    names[k], counts[k], r.ours.median * per * 1e3, r.peer.median * per * 1e3, added,
                    r.ratio.median, r.ratio.low, r.ratio.high, failed, kTargetMs, met ? "met" : "NOT MET");
        ok &= met;
    }
    return ok;
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    msg_set_box_handler(quiet_box);
    auto sim = SimRunner::from_json(kWorld);
    if (!sim->start() || pro_open() != 0 || bk_connect(kLogger, 0) != 0) {
        std::fprintf(stderr, "bench_exchange: tavosim not reachable\n");
        return 1;
    }
    uint8_t block[128];
    const Case cases[] = {
        {"dongle exchange (frame 107, 10 bytes, answered by 108, 7 bytes)", 10, 7,
         [] { return pro_select(kLogger) == 0; }},
        {"block read (21 bytes out, 150 bytes back)", 21, 150,
         [&] { return pro_read_block(kLogger, 2048, 128, block, 500, 0) == 1; }},
    };
    const int pairs = bench::pairs_wanted(7);
    bool ok = true;
    for (const Case &c : cases) ok &= measure(c, pairs);
    pro_close();
    // A missed target is a figure, printed above; the exit code says only that it was measured,
    // so that ./tavo bench goes on with the next benchmark.
    (void)ok;
    return 0;
}
