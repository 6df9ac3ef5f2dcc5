// One collect round of the whole demo world (tavosim --fast, eight loggers, about 1.2 MB of
// memory in all) into the SQLite store and into a real PostgreSQL server, against the same work
// by hand: 'tavocli list' and one 'tavocli upload' per logger (identify, upload, raw file, CSV
// export; no store). Every run gets a fresh world and program folder; the runs alternate.
// Prints the time per logger and the ratios. Targets: the round into SQLite takes at most 1.2
// times the uploads by hand, the round into PostgreSQL at most 1.5 times the SQLite round.
#include "bench_pairs.h"

#include "../tests/common/pg_cluster.h"
#include "../tests/common/program_run.h"
#include "../tests/common/sim_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
const std::vector<std::string> kSerials = {"01A2B3", "01B004", "02C0DE", "03A1A2",
                                           "04D518", "0521B7", "06E1F0", "07B16F"};

// Runs a program with its output added to files of dir; its exit code.
int run(const fs::path &dir, std::vector<std::string> argv)
{
    return progrun::wait_exit(progrun::spawn_logged(std::move(argv), dir / "out.txt", dir / "err.txt", true));
}

// A fresh world and program folder; the timed part is work(folder, tavocli).
double one_run(const std::string &tag, int n,
               const std::function<int(const fs::path &, const std::string &)> &work)
{
    const fs::path dir = fs::temp_directory_path() /
                         ("tavo_bench_collect_" + std::to_string(::getpid()) + "_" + tag + std::to_string(n));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(TAVOCLI_BIN, dir / "tavocli");
    SimRunner sim("demo.json");
    if (!sim.start()) {
        std::fprintf(stderr, "tavosim: %s\n", sim.error().c_str());
        return 0;
    }
    const std::string cli = (dir / "tavocli").string();
    int rc = 0;
    const double t = bench::timed([&] { rc = work(dir, cli); });
    if (rc != 0)
        std::fprintf(stderr, "%s run %d ended with %d, see %s\n", tag.c_str(), n, rc, (dir / "err.txt").c_str());
    else fs::remove_all(dir);
    return t;
}

int by_hand(const fs::path &dir, const std::string &cli)
{
    int worst = run(dir, {cli, "list", "--wait", "3"});
    for (const std::string &s : kSerials) {
        const int rc = run(dir, {cli, "upload", s});
        if (rc != 0 && rc != 3) worst = rc;  // the sensor node has no memory: no data
    }
    return worst;
}

}  // namespace

int main()
{
    if (!fs::exists(TAVOSIM_BIN) || !fs::exists(TAVOCLI_BIN)) {
        std::printf("bench_collect: tavosim or tavocli is not built\n");
        return 0;
    }
    PgCluster pg;
    const bool have_pg = pg.start();
    if (!have_pg) std::printf("bench_collect: no PostgreSQL round (%s)\n", pg.error().c_str());

    std::vector<double> sqlite_t, pg_t, hand_t, r_sqlite, r_pg;
    const int pairs = bench::pairs_wanted(5);
    for (int i = 0; i < pairs; ++i) {
        const auto sqlite_round = [&] {
            return one_run("sqlite", i, [](const fs::path &dir, const std::string &cli) {
                return run(dir, {cli, "collect", "--wait", "3", "--db", (dir / "c.sqlite").string()});
            });
        };
        const auto pg_round = [&] {
            const std::string db = "round" + std::to_string(i);
            if (!pg.psql("postgres", "CREATE DATABASE " + db))
                std::fprintf(stderr, "CREATE DATABASE %s failed\n", db.c_str());
            return one_run("pg", i, [&](const fs::path &dir, const std::string &cli) {
                return run(dir, {cli, "collect", "--wait", "3", "--db", pg.url(db)});
            });
        };
        const auto hand = [&] { return one_run("hand", i, by_hand); };
        double a, b, c = 0;
        if (i % 2 == 0) {
            a = sqlite_round();
            b = hand();
            if (have_pg) c = pg_round();
        } else {
            if (have_pg) c = pg_round();
            b = hand();
            a = sqlite_round();
        }
        sqlite_t.push_back(a);
        hand_t.push_back(b);
        r_sqlite.push_back(a / b);
        if (have_pg) {
            pg_t.push_back(c);
            r_pg.push_back(c / a);
        }
    }
    const double n = static_cast<double>(kSerials.size());
    std::printf("collect round of the demo world (%zu loggers, tavosim --fast, 3 s of listening):\n",
                kSerials.size());
    std::printf("  into SQLite      %.3f s per logger\n", bench::median(sqlite_t) / n);
    if (have_pg) std::printf("  into PostgreSQL  %.3f s per logger\n", bench::median(pg_t) / n);
    std::printf("  by hand (list, upload)  %.3f s per logger\n", bench::median(hand_t) / n);
    const bench::Spread rs = bench::spread(r_sqlite);
    bench::print_ratio("collect SQLite / by hand", rs, "<= 1.2", rs.median <= 1.2);
    if (have_pg) {
        const bench::Spread rp = bench::spread(r_pg);
        bench::print_ratio("collect PostgreSQL / SQLite", rp, "<= 1.5", rp.median <= 1.5);
    }
    return 0;
}
