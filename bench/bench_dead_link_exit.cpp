// tavocli's exit on a dead link: its dongle (tavosim) goes away after 1.5 s, and in its place a
// serial server takes the connection and then answers nothing, so that the library's reconnect
// is stalled in its waits when the exit comes. Three ways out, run in turn (the order rotates
// every round, so that a drift of the machine strikes all alike):
//   - Ctrl-C on 'tavocli list' while the reconnect is stalled,
//   - the end of the listening window of 'tavocli list --wait 3', within the stalled reconnect,
//   - Ctrl-C on 'tavocli identify' of a logger nobody hears, while it waits for an answer.
// Each is timed from the Ctrl-C, or from the window's last progress line, to the end of the
// process. Target: at most 1 s, also in the worst run.
#include "bench_pairs.h"

#include "../tests/common/program_run.h"
#include "../tests/common/sim_runner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kLimitS = 1.0;

// Takes every connection on port, agrees to the Telnet COM-PORT option and then answers nothing:
// a server whose serial device has gone, as the library meets it when it reconnects.
class StalledServer {
public:
    explicit StalledServer(int port)
    {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        ok_ = bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(listen_, 8) == 0;
        if (ok_) thread_ = std::thread([this] { serve(); });
    }
    ~StalledServer()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : clients_) close(fd);
        close(listen_);
    }
    bool ok() const { return ok_; }
    int negotiated() const { return negotiated_.load(); }

private:
    void serve()
    {
        while (!stop_) {
            std::vector<pollfd> p = {{listen_, POLLIN, 0}};
            for (int fd : clients_) p.push_back({fd, POLLIN, 0});
            if (poll(p.data(), nfds_t(p.size()), 20) <= 0) continue;
            if (p[0].revents & POLLIN) {
                int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) clients_.push_back(fd);
            }
            for (size_t i = 1; i < p.size(); ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
                unsigned char buf[512];
                ssize_t n = read(p[i].fd, buf, sizeof buf);
                for (ssize_t k = 0; k + 2 < n; ++k)
                    if (buf[k] == 255 && buf[k + 1] == 251 && buf[k + 2] == 44) {  // IAC WILL COM-PORT
                        const unsigned char agree[] = {255, 253, 44};
                        if (write(p[i].fd, agree, sizeof agree) < 0) {}
                        ++negotiated_;
                    }
            }
        }
    }

    int listen_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> negotiated_{0};
    std::vector<int> clients_;  // the serving thread's
    std::thread thread_;
};

template <class Pred> bool wait_until(Pred done, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

enum class Way { ListCtrlC, ListWindowEnd, IdentifyCtrlC };

// One run: seconds from the way out to the end of tavocli; < 0 when the run could not be set up.
double one_run(Way way, int n)
{
    const fs::path dir =
        fs::temp_directory_path() / ("tavo_bench_exit_" + std::to_string(::getpid()) + "_" + std::to_string(n));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(TAVOCLI_BIN, dir / "tavocli");
    SimRunner sim("demo.json");
    if (!sim.start()) {
        std::fprintf(stderr, "tavosim: %s\n", sim.error().c_str());
        return -1;
    }
    const int port = sim.port();
    setenv("TAVO_DONGLE", sim.url().c_str(), 1);
    const fs::path err = dir / "err.txt";
    std::vector<std::string> args = {(dir / "tavocli").string(), "list", "--wait", "30"};
    if (way == Way::ListWindowEnd) args[3] = "3";
    if (way == Way::IdentifyCtrlC) args = {args[0], "identify", "123456"};
    progrun::Process cli(args, dir / "out.txt", err);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    sim.stop();
    StalledServer stalled(port);
    if (!stalled.ok()) return -1;
    Clock::time_point from;
    if (way == Way::ListWindowEnd) {
        if (!wait_until([&] { return progrun::slurp(err).find("Listening... 100%") != std::string::npos; },
                        std::chrono::seconds(20)))
            return -1;
        from = Clock::now();
    } else {
        // The list's reconnect has begun; the identification waits for an answer to its wake.
        if (way == Way::ListCtrlC &&
            !wait_until([&] { return stalled.negotiated() > 0; }, std::chrono::seconds(10)))
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(way == Way::ListCtrlC ? 100 : 500));
        from = Clock::now();
        cli.signal(SIGINT);
    }
    const int code = cli.wait();
    const double t = std::chrono::duration<double>(Clock::now() - from).count();
    if (code != (way == Way::ListWindowEnd ? 2 : 4))
        std::fprintf(stderr, "run %d ended with %d, see %s\n", n, code, err.c_str());
    else fs::remove_all(dir);
    return t;
}

}  // namespace

int main()
{
    if (!fs::exists(TAVOSIM_BIN) || !fs::exists(TAVOCLI_BIN)) {
        std::printf("bench_dead_link_exit: tavosim or tavocli is not built\n");
        return 0;
    }
    const Way ways[] = {Way::ListCtrlC, Way::ListWindowEnd, Way::IdentifyCtrlC};
    const char *names[] = {"list: exit after Ctrl-C", "list: exit at the window's end",
                           "identify: exit after Ctrl-C"};
    const int rounds = bench::pairs_wanted(5);
    std::vector<double> ratios[3];
    for (int i = 0; i < rounds; ++i)
        for (int k = 0; k < 3; ++k) {
            const int w = (i + k) % 3;
            const double t = one_run(ways[w], 3 * i + k);
            if (t >= 0) ratios[w].push_back(t / kLimitS);
        }
    std::printf("tavocli on a dead link, %d rounds; seconds to the exit / the 1 s limit\n", rounds);
    for (int w = 0; w < 3; ++w) {
        const bench::Spread s = bench::spread(ratios[w]);
        bench::print_ratio(names[w], s, "<= 1 in every run", !ratios[w].empty() && s.high <= 1.0);
    }
    return 0;
}
