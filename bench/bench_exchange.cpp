// One request/reply exchange through libmerix against tavosim --fast on loopback, side by side
// with a bare TCP round trip of the same byte counts. The difference is what the library (and
// the simulator's own turnaround) adds per exchange; the target is at most 0.3 ms.
#include "../tests/common/sim_runner.h"

#include <merix/bk.h>
#include <merix/msg.h>
#include <merix/pro.h>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kLogger = 0x01A2B3;

const char *kWorld = R"({"name": "bench_exchange", "seed": 1,
  "dongles": [{"address": "A00001", "version": "1.30", "band": "868MHz"}],
  "loggers": [{"serial": "01A2B3", "hello_interval_ms": 60000,
               "channels": [{"type": 1, "unit": "oC", "signal": {"kind": "constant", "base": 21}}],
               "memory": {"lines": 10}}]})";

bool link_up = false;

void open_link()
{
    static std::unique_ptr<SimRunner> sim;
    if (sim) return;
    sim = SimRunner::from_json(kWorld);
    link_up = sim->start() && pro_open() == 0 && bk_connect(kLogger, 0) == 0;
}

// A dongle exchange: frame 107 (10 bytes) answered by frame 108 (7 bytes).
void BM_LibraryDongleExchange(benchmark::State &state)
{
    open_link();
    if (!link_up) return state.SkipWithError("tavosim not reachable");
    int failed = 0;
    for (auto _ : state) failed += pro_select(kLogger) != 0;
    state.counters["failed"] = failed;
    state.SetItemsProcessed(state.iterations());
}

// A logger exchange: a 128-byte parameter block (21 bytes out, 150 bytes back).
void BM_LibraryBlockRead(benchmark::State &state)
{
    open_link();
    if (!link_up) return state.SkipWithError("tavosim not reachable");
    uint8_t block[128];
    int failed = 0;
    for (auto _ : state) failed += pro_read_block(kLogger, 2048, 128, block, 500, 0) != 1;
    state.counters["failed"] = failed;
    state.SetItemsProcessed(state.iterations());
}

// Bare TCP on loopback: the client sends `out` bytes, a server thread answers `in` bytes.
void BM_BareTcpRoundTrip(benchmark::State &state)
{
    const int out = int(state.range(0)), in = int(state.range(1));
    int lsock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    bind(lsock, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(lsock, 1);
    getsockname(lsock, reinterpret_cast<sockaddr *>(&a), &alen);
    std::thread server([&] {
        int s = accept(lsock, nullptr, nullptr);
        int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<uint8_t> buf(static_cast<size_t>(out)), reply(static_cast<size_t>(in), 0x55);
        for (;;) {
            int got = 0;
            while (got < out) {
                ssize_t r = recv(s, buf.data() + got, size_t(out - got), 0);
                if (r <= 0) return (void)close(s);
                got += int(r);
            }
            send(s, reply.data(), reply.size(), 0);
        }
    });
    int c = socket(AF_INET, SOCK_STREAM, 0);
    connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a);
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<uint8_t> req(static_cast<size_t>(out), 0x06), buf(static_cast<size_t>(in));
    for (auto _ : state) {
        send(c, req.data(), req.size(), 0);
        int got = 0;
        while (got < in) got += int(recv(c, buf.data() + got, size_t(in - got), 0));
    }
    close(c);
    server.join();
    close(lsock);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LibraryDongleExchange)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareTcpRoundTrip)->Args({10, 7})->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibraryBlockRead)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareTcpRoundTrip)->Args({21, 150})->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration for the summary.
class Recorder : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> us;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (auto &r : runs)
            if (!r.error_occurred) us[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

int quiet_box(int, const char *caption, const char *text)
{
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    return MSG_ID_OK;
}

} // namespace

int main(int argc, char **argv)
{
    msg_set_box_handler(quiet_box);
    benchmark::Initialize(&argc, argv);
    Recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    struct Pair {
        const char *what, *lib, *tcp;
    } pairs[] = {
        {"dongle exchange (10/7 bytes)", "BM_LibraryDongleExchange/min_time:2.000/real_time",
         "BM_BareTcpRoundTrip/10/7/min_time:2.000/real_time"},
        {"block read (21/150 bytes)", "BM_LibraryBlockRead/min_time:2.000/real_time",
         "BM_BareTcpRoundTrip/21/150/min_time:2.000/real_time"},
    };
    bool ok = true;
    for (auto &p : pairs) {
        if (!rec.us.count(p.lib) || !rec.us.count(p.tcp)) continue;
        double lib = rec.us[p.lib], tcp = rec.us[p.tcp], added = (lib - tcp) / 1000.0;
        std::printf("%-30s library %8.1f us (%7.0f/s), bare TCP %6.1f us: added %.3f ms per exchange "
                    "(target <= 0.300 ms) %s\n",
                    p.what, lib, 1e6 / lib, tcp, added, added <= 0.3 ? "ok" : "MISSED");
        ok &= added <= 0.3;
    }
    pro_close();
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
