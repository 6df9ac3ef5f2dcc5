// tavocli with its defaults on a noisy radio, in real time (the 868 MHz air and the 460800 baud
// line are modelled): full uploads through a dongle with a mild fault mix (2 % lost packets,
// stray bytes, bad check sums), alternating with uploads of the same logger through a clean
// dongle of the same world, the order swapped every pair. Each stored file is held against the
// clean reference (its memory part byte for byte): an upload counts when it succeeded and is
// exact; one that succeeded with other bytes is corrupt.
// Prints the mean time of a clean and of a noisy upload, their ratio against the limit of 1.5,
// the per-pair ratios, and how often the Retry question came; every upload must be exact.
// TAVO_BENCH_UPLOADS=N sets the number of pairs (default 10).
#include "bench_pairs.h"

#include "../tests/common/program_run.h"
#include "../tests/common/sim_runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr double kLimit = 1.5;

const char kWorld[] = R"({"seed": 2026, "dongles": [
    {"address": "A00001"},
    {"address": "A00002", "faults": {"loss_rate": 0.02, "noise_rate": 0.02, "noise_bytes": 3, "bad_crc_rate": 0.02}}],
  "loggers": [{"serial": "0C0C0C", "name": "Noisy", "stop_mode": 123, "hello_interval_ms": 500,
     "channels": [{"type": 1, "unit": "oC", "signal": {"kind": "sine", "base": 20, "amplitude": 3}},
                  {"type": 1, "unit": "%rH", "signal": {"kind": "sine", "base": 50, "amplitude": 9}}],
     "memory": {"lines": 7600, "end": "2013-05-12 14:30:00"}}]})";

struct Tally {
    int runs = 0, ok = 0, corrupt = 0, questions = 0;
    std::vector<double> seconds;
    double mean() const
    {
        return seconds.empty() ? 0.0 : std::accumulate(seconds.begin(), seconds.end(), 0.0) / seconds.size();
    }
};

// One upload through dongle i, held against reference (empty: this one becomes it).
double one(SimRunner &sim, size_t i, const fs::path &home, std::string &reference, Tally &t)
{
    const fs::path folder = home / "DATA" / "C0C0C" / "raw";
    fs::remove_all(folder);  // two uploads within one second would share a name
    sim.use(i);
    progrun::Outcome r;
    const double s = bench::timed([&] {
        r = progrun::run((home / "tavocli").string(), {"upload", "0C0C0C"}, home);
    });
    std::string memory;
    std::error_code ec;
    for (auto &e : fs::directory_iterator(folder, ec)) memory = progrun::memory_part(progrun::slurp(e.path()));
    if (reference.empty() && r.code == 0) reference = memory;
    ++t.runs;
    t.seconds.push_back(s);
    for (size_t at = r.err.find("Lost connection"); at != std::string::npos;
         at = r.err.find("Lost connection", at + 1))
        ++t.questions;
    if (r.code == 0 && memory == reference) ++t.ok;
    else if (r.code == 0) ++t.corrupt;
    return s;
}

void print(const char *what, const Tally &t, size_t bytes)
{
    const bench::Spread s = bench::spread(t.seconds);
    std::printf("%s uploads of %zu bytes: %d of %d exact, corrupt %d, Retry questions %d; mean %.2f s "
                "(median %.2f, %.2f .. %.2f)\n",
                what, bytes, t.ok, t.runs, t.corrupt, t.questions, t.mean(), s.median, s.low, s.high);
}

}  // namespace

int main()
{
    const char *n_text = std::getenv("TAVO_BENCH_UPLOADS");
    const int pairs = n_text ? std::max(1, std::atoi(n_text)) : 10;
    const fs::path home = fs::temp_directory_path() / ("bench_noisy_" + std::to_string(::getpid()));
    fs::create_directories(home);
    fs::copy_file(TAVOCLI_BIN, home / "tavocli", fs::copy_options::overwrite_existing);
    auto sim = SimRunner::from_json(kWorld, {}, 2);
    if (!sim->start()) {
        std::fprintf(stderr, "bench_noisy_uploads: %s\n", sim->error().c_str());
        fs::remove_all(home);
        return 1;
    }
    std::string reference;
    Tally clean, noisy;
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
        double c, n;
        if (i % 2 == 0) {
            c = one(*sim, 0, home, reference, clean);
            n = one(*sim, 1, home, reference, noisy);
        } else {
            n = one(*sim, 1, home, reference, noisy);
            c = one(*sim, 0, home, reference, clean);
        }
        ratios.push_back(n / c);
    }
    print("clean", clean, reference.size());
    print("noisy", noisy, reference.size());
    const double ratio = clean.mean() > 0 ? noisy.mean() / clean.mean() : 0.0;
    const bench::Spread r = bench::spread(ratios);
    const bool exact = noisy.ok == noisy.runs && clean.ok == clean.runs;
    const bool met = ratio <= kLimit && exact;
    std::printf("noisy / clean mean time: %.3f (per pair median %.3f, %.3f .. %.3f), limit %.2f: %s\n", ratio,
                r.median, r.low, r.high, kLimit, met ? "met" : "NOT MET");
    fs::remove_all(home);
    return met ? 0 : 1;
}
