// Import of a full 2 MiB raw file into the SQLite store (host::import_raw: the library's text
// export, parsing, one transaction) against the sqlite3 tool's own CSV import of the same rows
// into the same table (.import, as its command line does it). The rows are read back from our
// store and written as CSV once, in the order the file holds them (by time, then channel);
// both run alternately into fresh files. Target: our import is
// not slower than the tool's (ratio at most 1.0).
#include "bench_pairs.h"
#include "raw_builder.h"

#include <host/import.h>
#include <host/store.h>

#include <merix/vp.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr double kTarget = 1.0;

const char kSchema[] =
    "CREATE TABLE measurement(serial INTEGER, channel INTEGER, ts INTEGER, time TEXT, value REAL, error TEXT,"
    " PRIMARY KEY(serial, channel, ts)) WITHOUT ROWID;";

uint32_t sek(int d, int m, int y)
{
    htime t{};
    t.day = d, t.month = m, t.year = y;
    return datum_2_sek(&t);
}

// A logger's full memory: four float channels and the battery per line, a few error values,
// a time stamp every 144 lines (a day at 10 minutes).
rawtest::Bytes full_memory(size_t &lines)
{
    rawtest::Image im;
    im.flash_size = VP_RAW_MEMORY_MAX;
    im.channels = {rawtest::Channel{"oC"}, rawtest::Channel{"%"}, rawtest::Channel{"mbar"}, rawtest::Channel{"V"}};
    rawtest::Records r;
    uint32_t t = sek(1, 1, 2024);
    lines = 0;
    while (r.size() + 40 < VP_RAW_MEMORY_MAX) {
        if (lines % 144 == 0) r.time(t);
        const float x = static_cast<float>(lines % 1000);
        r.f32(0, 20.0f + x / 100).f32(1, 50.0f - x / 50);
        if (lines % 997 == 0) r.err32(2, 1);
        else r.f32(2, 1013.0f + x / 1000);
        r.f32(3, 12.0f + x / 10000).v16(240, 3600 - static_cast<int>(lines % 500));
        t += 600;
        ++lines;
    }
    return rawtest::raw_file(im, r);
}

// Our store's rows as CSV, the tool's input.
long write_csv(const std::string &db, const std::string &csv)
{
    sqlite3 *d = nullptr;
    sqlite3_open_v2(db.c_str(), &d, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(d, "SELECT serial, channel, ts, time, value, error FROM measurement ORDER BY ts, channel",
                       -1, &st, nullptr);
    std::FILE *f = std::fopen(csv.c_str(), "w");
    long rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto *error = sqlite3_column_text(st, 5);
        if (sqlite3_column_type(st, 4) == SQLITE_NULL)
            std::fprintf(f, "%lld,%d,%lld,%s,,%s\n", sqlite3_column_int64(st, 0), sqlite3_column_int(st, 1),
                         sqlite3_column_int64(st, 2), sqlite3_column_text(st, 3),
                         error ? reinterpret_cast<const char *>(error) : "");
        else
            std::fprintf(f, "%lld,%d,%lld,%s,%.17g,\n", sqlite3_column_int64(st, 0), sqlite3_column_int(st, 1),
                         sqlite3_column_int64(st, 2), sqlite3_column_text(st, 3), sqlite3_column_double(st, 4));
        ++rows;
    }
    std::fclose(f);
    sqlite3_finalize(st);
    sqlite3_close(d);
    return rows;
}

void fresh(const std::string &db)
{
    for (const char *ext : {"", "-wal", "-shm"}) std::remove((db + ext).c_str());
}

}  // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / ("tavo_bench_import_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string raw = (dir / "full.z2d").string(), ours = (dir / "ours.sqlite").string(),
                      peer = (dir / "peer.sqlite").string(), csv = (dir / "rows.csv").string(),
                      script = (dir / "import.sql").string();
    size_t lines = 0;
    rawtest::write_file(raw, full_memory(lines));

    long stored = 0;
    const auto import_ours = [&] {
        fresh(ours);
        std::string error;
        auto store = host::open_store(ours, "", error);
        host::ImportResult r;
        if (!store || host::import_raw(*store, raw, r, error) != host::ImportStatus::Ok)
            std::fprintf(stderr, "%s\n", error.c_str());
        stored = r.added;
    };
    import_ours();
    const long rows = write_csv(ours, csv);
    std::ofstream(script) << kSchema << "\n.mode csv\n.import " << csv << " measurement\n";
    const std::string tool = "sqlite3 -batch " + peer + " < " + script;
    const auto import_peer = [&] {
        fresh(peer);
        if (std::system(tool.c_str()) != 0) std::fprintf(stderr, "sqlite3 failed\n");
    };

    std::printf("import of a full 2 MiB memory: %zu lines, %ld values stored (%ld rows for the tool)\n", lines,
                stored, rows);
    const bench::PairResult r = bench::run_pairs(bench::pairs_wanted(5), import_ours, import_peer);
    std::printf("ours  median %.3f s (%.0f values/s)\n", r.ours.median, stored / r.ours.median);
    std::printf("sqlite3 .import median %.3f s\n", r.peer.median);
    bench::print_ratio("ours / sqlite3 .import", r.ratio, "<= 1.0", r.ratio.median <= kTarget);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
