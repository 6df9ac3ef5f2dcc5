// tavocli serve under load: a store of about five million values (ten loggers, a year of
// 5-minute values of four channels and the battery each), 200 clients at once for 30 s asking
// for what a site's browsers, Grafana and Prometheus ask for, each request on a connection of its
// own; a sixth of them are a week's series from anywhere in the year, which the server's cache of
// a few seconds hardly ever holds. Prints p50 and p99 of the latency and the errors, and the time
// a logger's year page takes with the series its charts fetch (never from the cache), each
// against its limit: p50 <= 250 ms, p99 <= 1 s, no error, the year page under a second.
// TAVO_BENCH_SERVE_SECONDS shortens or lengthens the load (default 30).
#include "bench_pairs.h"
#include "loopback_port.h"

#include <host/store.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLoggers = 10;
constexpr int kChannels[] = {1, 2, 3, 4, 241};
constexpr int64_t kStep = 300;
constexpr int64_t kYear = 366 * 86400;
constexpr int64_t kStart = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr int kClients = 200;
constexpr double kP50Limit = 0.25, kP99Limit = 1.0, kYearPageLimit = 1.0;

unsigned serial_of(int i) { return 0x100000u + static_cast<unsigned>(i); }

// Fills the store through its own interface, one transaction a logger. The number of values.
long fill(host::Store &store)
{
    long values = 0;
    for (int i = 0; i < kLoggers; ++i) {
        const unsigned serial = serial_of(i);
        if (!store.begin_file(serial, "Room " + std::to_string(i + 1))) return -1;
        for (const int c : kChannels)
            store.put_channel(serial, {c, c == 241 ? "HK-Bat" : std::to_string(c), c == 241 ? "V" : "oC"});
        std::string time;
        for (int64_t ts = kStart; ts < kStart + kYear; ts += kStep) {
            time = host::store_time(ts);
            const double x = static_cast<double>((ts - kStart) / kStep % 2000);
            for (const int c : kChannels) {
                host::Sample s;
                s.channel = c;
                s.ts = ts;
                s.time = time;
                s.value = c == 241 ? 3.6 - x / 20000 : 4.0 + c + x / 1000;
                s.clock = ts - host::kClockEpoch;
                if (!store.put_sample(serial, s)) return -1;
                ++values;
            }
        }
        host::UploadInfo u;
        u.serial = serial;
        u.file = "bench_" + std::to_string(i) + ".z2d";
        u.stored = host::store_now();
        u.first_ts = kStart;
        u.last_ts = kStart + kYear - kStep;
        u.lines = kYear / kStep;
        u.last_time = host::store_time(u.last_ts);
        if (store.commit_file(u) < 0) return -1;
    }
    return values;
}

// One GET on a connection of its own: the status (0 when none came) and the body's size.
int get(int port, const std::string &path, size_t *body = nullptr)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{30, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const sockaddr_in a = loopback::address(port);
    int status = 0;
    if (::connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0) {
        const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ::send(s, req.data(), req.size(), MSG_NOSIGNAL);
        std::string all;
        char buf[65536];
        for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<size_t>(n));
        if (all.rfind("HTTP/1.1 ", 0) == 0) status = std::atoi(all.c_str() + 9);
        if (body) *body = all.size() - std::min(all.size(), all.find("\r\n\r\n") + 4);
    }
    ::close(s);
    return status;
}

// What a site is asked for: pages, the API, the metrics.
std::string request_of(std::mt19937 &rng)
{
    const std::string serial = [&] {
        char s[8];
        std::snprintf(s, sizeof s, "%06X", serial_of(static_cast<int>(rng() % kLoggers)));
        return std::string(s);
    }();
    const int channel = kChannels[rng() % 5];
    switch (rng() % 6) {
    case 0: return "/";
    case 1: return "/api/v1/loggers";
    case 2: {
        // A week anywhere in the year, as a dashboard's panels ask: hardly ever the same twice,
        // so that these go to the store.
        const int64_t from = kStart + static_cast<int64_t>(rng() % (kYear / kStep)) * kStep;
        return "/api/v1/loggers/" + serial + "/series?channel=" + std::to_string(channel) +
               "&from=" + std::to_string(from) + "&to=" + std::to_string(from + 7 * 86400) + "&max_points=500";
    }
    case 3: return "/metrics";
    case 4: return "/logger/" + serial + "?days=1";
    default: return "/api/v1/status";
    }
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The year page as a browser draws it: the page, then the series of each of its charts. Each
// run asks with a query of its own (run=N, which the server ignores), so that no answer comes
// from the server's cache.
double year_page(int port, const std::string &serial, int run)
{
    const std::string mark = "&run=" + std::to_string(run);
    return bench::timed([&] {
        get(port, "/logger/" + serial + "?days=366" + mark);
        for (const int c : kChannels)
            get(port, "/api/v1/loggers/" + serial + "/series?channel=" + std::to_string(c) +
                          "&days=366&max_points=1500" + mark);
    });
}

}  // namespace

int main()
{
    if (!fs::exists(TAVOCLI_BIN)) {
        std::printf("bench_serve: tavocli is not built\n");
        return 0;
    }
    setenv("TZ", "UTC0", 1);
    const fs::path dir = fs::temp_directory_path() / ("bench_serve_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(TAVOCLI_BIN, dir / "tavocli");
    fs::create_directory_symlink(fs::path(TAVO_SOURCE_DIR) / "web", dir / "web");
    const std::string db = (dir / "bench.sqlite").string();
    {
        std::string error;
        auto store = host::open_store(db, db, error);
        if (!store) {
            std::printf("bench_serve: %s\n", error.c_str());
            return 1;
        }
        const double t = bench::timed([&] {
            const long n = fill(*store);
            std::printf("store: %ld values of %d loggers in %s\n", n, kLoggers, db.c_str());
        });
        std::printf("  filled in %.1f s\n", t);
    }

    const int port = loopback::free_port();
    std::vector<std::string> argv = {(dir / "tavocli").string(),         "serve", "--db", db, "--listen",
                                     "127.0.0.1:" + std::to_string(port)};
    std::vector<char *> args;
    for (auto &a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
    for (int i = 0; i < 400 && !loopback::accepts(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));

    // Each kind of request alone, then the year page, on an idle server.
    std::mt19937 probe(7);
    for (int i = 0; i < 12; ++i) {
        const std::string path = request_of(probe);
        std::printf("  idle %-70s %7.1f ms\n", path.c_str(), 1000 * bench::timed([&] { get(port, path); }));
    }
    std::vector<double> year;
    for (int i = 0; i < 5; ++i) year.push_back(year_page(port, "100003", i));

    const char *env = std::getenv("TAVO_BENCH_SERVE_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 30;
    std::mutex mu;
    std::vector<double> latency;
    std::atomic<long> errors{0};
    std::atomic<size_t> bytes{0};
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            std::mt19937 rng(static_cast<unsigned>(c) + 1);
            std::vector<double> mine;
            while (Clock::now() < until) {
                const std::string path = request_of(rng);
                size_t body = 0;
                int status = 0;
                mine.push_back(bench::timed([&] { status = get(port, path, &body); }));
                bytes += body;
                if (status != 200) ++errors;
            }
            std::lock_guard l(mu);
            latency.insert(latency.end(), mine.begin(), mine.end());
        });
    for (std::thread &t : clients) t.join();

    ::kill(pid, SIGINT);
    ::waitpid(pid, nullptr, 0);
    fs::remove_all(dir);

    const double p50 = percentile(latency, 0.50), p99 = percentile(latency, 0.99);
    std::printf("%d clients for %d s: %zu requests (%.0f a second, %.1f MB), %ld errors\n", kClients, seconds,
                latency.size(), static_cast<double>(latency.size()) / seconds, static_cast<double>(bytes) / 1e6,
                errors.load());
    std::printf("  latency p50 %.1f ms, p99 %.1f ms\n", p50 * 1000, p99 * 1000);
    const bench::Spread y = bench::spread(year);
    std::printf("  a logger's year page with its five charts' series: %.3f s\n", y.median);
    bench::print_ratio("p50 / 250 ms", {p50 / kP50Limit, p50 / kP50Limit, p50 / kP50Limit}, "<= 1.0",
                       p50 <= kP50Limit);
    bench::print_ratio("p99 / 1 s", {p99 / kP99Limit, p99 / kP99Limit, p99 / kP99Limit}, "<= 1.0",
                       p99 <= kP99Limit);
    bench::print_ratio("year page / 1 s",
                       {y.median / kYearPageLimit, y.low / kYearPageLimit, y.high / kYearPageLimit}, "<= 1.0",
                       y.median <= kYearPageLimit);
    std::printf("errors under load: %ld, target 0: %s\n", errors.load(), errors == 0 ? "met" : "NOT MET");
    return 0;
}
