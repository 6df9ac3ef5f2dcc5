// tavocli with its defaults on a noisy radio: a large seeded campaign of full uploads through a
// dongle with a mild fault mix (2 % lost packets, stray bytes, bad check sums), alternating with
// uploads of the same logger through a clean dongle of the same world. Each stored file is held
// against the clean reference (its memory part byte for byte): an upload counts when it
// succeeded and is exact; one that succeeded with other bytes is corrupt.
// Prints the noisy success ratio, the clean one measured alongside, and the ratio against the
// target of 0.99; the count of corrupt files must be 0.
// TAVO_BENCH_UPLOADS=N sets the number of noisy uploads (default 100).
#include "../tests/common/program_run.h"
#include "../tests/common/sim_runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr double kTarget = 0.99;

const char kWorld[] = R"({"seed": 2026, "dongles": [
    {"address": "A00001"},
    {"address": "A00002", "faults": {"loss_rate": 0.02, "noise_rate": 0.02, "noise_bytes": 3, "bad_crc_rate": 0.02}}],
  "loggers": [{"serial": "0C0C0C", "name": "Noisy", "stop_mode": 123, "hello_interval_ms": 500,
     "channels": [{"type": 1, "unit": "oC", "signal": {"kind": "sine", "base": 20, "amplitude": 3}},
                  {"type": 1, "unit": "%rH", "signal": {"kind": "sine", "base": 50, "amplitude": 9}}],
     "memory": {"lines": 1000, "end": "2013-05-12 14:30:00"}}]})";

int upload(const fs::path &home)
{
    return progrun::run((home / "tavocli").string(), {"upload", "0C0C0C"}, home).code;
}

struct Tally {
    int runs = 0, ok = 0, corrupt = 0;
    double ratio() const { return runs ? double(ok) / runs : 0.0; }
};

// One upload through dongle i, held against reference (empty: this one becomes it).
void one(SimRunner &sim, size_t i, const fs::path &home, std::string &reference, Tally &t)
{
    const fs::path folder = home / "DATA" / "C0C0C" / "raw";
    fs::remove_all(folder);  // two uploads within one second would share a name
    sim.use(i);
    const int code = upload(home);
    std::string memory;
    std::error_code ec;
    for (auto &e : fs::directory_iterator(folder, ec)) memory = progrun::memory_part(progrun::slurp(e.path()));
    if (reference.empty() && code == 0) reference = memory;
    ++t.runs;
    if (code != 0) return;
    if (memory == reference) ++t.ok;
    else ++t.corrupt;
}

}  // namespace

int main()
{
    const char *n_text = std::getenv("TAVO_BENCH_UPLOADS");
    const int uploads = n_text ? std::max(1, std::atoi(n_text)) : 100;
    const fs::path home = fs::temp_directory_path() / ("bench_noisy_" + std::to_string(::getpid()));
    fs::create_directories(home);
    fs::copy_file(TAVOCLI_BIN, home / "tavocli", fs::copy_options::overwrite_existing);
    auto sim = SimRunner::from_json(kWorld, {"--fast"}, 2);
    if (!sim->start()) {
        std::fprintf(stderr, "bench_noisy_uploads: %s\n", sim->error().c_str());
        fs::remove_all(home);
        return 1;
    }
    std::string reference;
    Tally clean, noisy;
    for (int i = 0; i < uploads; ++i) {
        one(*sim, 0, home, reference, clean);
        one(*sim, 1, home, reference, noisy);
    }
    std::printf("noisy uploads: %d of %d exact (ratio %.3f), corrupt %d\n", noisy.ok, noisy.runs, noisy.ratio(),
                noisy.corrupt);
    std::printf("clean uploads: %d of %d exact (ratio %.3f), corrupt %d\n", clean.ok, clean.runs, clean.ratio(),
                clean.corrupt);
    std::printf("noisy success / target %.2f: %.3f %s\n", kTarget, noisy.ratio() / kTarget,
                noisy.ratio() >= kTarget && noisy.corrupt == 0 ? "(met)" : "(NOT met)");
    fs::remove_all(home);
    return noisy.ratio() >= kTarget && noisy.corrupt == 0 && clean.corrupt == 0 ? 0 : 1;
}
