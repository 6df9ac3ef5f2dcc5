// Benchmarks: our code against its peer, run alternately (the order swapped every pair, so that
// a drift of the machine strikes both alike), and the median of the per-pair ratios with its
// spread. TAVO_BENCH_PAIRS raises the number of pairs (never below five).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace bench {

inline int pairs_wanted(int fallback)
{
    const char *env = std::getenv("TAVO_BENCH_PAIRS");
    int n = env ? std::atoi(env) : fallback;
    return std::max(n, 5);
}

inline double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

inline Spread spread(const std::vector<double> &v)
{
    if (v.empty()) return {};
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return {median(v), *lo, *hi};
}

// Seconds one call takes.
inline double timed(const std::function<void()> &fn)
{
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct PairResult {
    Spread ours, peer, ratio;  // seconds, seconds, ours / peer
};

inline PairResult run_pairs(int pairs, const std::function<void()> &ours, const std::function<void()> &peer)
{
    std::vector<double> a, b, r;
    for (int i = 0; i < pairs; ++i) {
        double to, tp;
        if (i % 2 == 0) {
            tp = timed(peer);
            to = timed(ours);
        } else {
            to = timed(ours);
            tp = timed(peer);
        }
        a.push_back(to);
        b.push_back(tp);
        r.push_back(to / tp);
    }
    return {spread(a), spread(b), spread(r)};
}

inline void print_ratio(const char *what, const Spread &s, const char *target, bool met)
{
    std::printf("%-34s median %.3f (spread %.3f .. %.3f), target %s: %s\n", what, s.median, s.low, s.high, target,
                met ? "met" : "NOT MET");
}

}  // namespace bench
