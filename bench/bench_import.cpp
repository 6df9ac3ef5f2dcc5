// Import of a full 2 MiB raw file into the store (host::import_raw: the library's text export,
// parsing, one transaction) against each database's own loader of the same rows into the same
// table: the sqlite3 tool's CSV import (.import, with the store's settings) and psql's \copy into
// the partitioned table of a PostgreSQL server started in a temporary folder. The rows are read
// back from our store once and written in the order the file holds them (the logger's clock,
// then channel); both sides run alternately, each into a fresh store made by our own code (the
// same schema, and in PostgreSQL the months' tables already there). Targets: our import is not
// slower than sqlite3 .import (ratio at most 1.0) and at most 1.2 times psql \copy.
#include "bench_pairs.h"
#include "pg_cluster.h"
#include "raw_builder.h"

#include <host/import.h>
#include <host/store.h>

#include <merix/vp.h>

#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr double kSqliteTarget = 1.0;
constexpr double kPgTarget = 1.2;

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

constexpr const char *kFileOrder =
    "SELECT serial, channel, ts, time, value, error, clock, era FROM measurement ORDER BY era, clock, channel";

// Our store's rows as CSV, the tool's input.
long write_csv(const std::string &db, const std::string &csv)
{
    sqlite3 *d = nullptr;
    sqlite3_open_v2(db.c_str(), &d, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(d, kFileOrder, -1, &st, nullptr);
    std::FILE *f = std::fopen(csv.c_str(), "w");
    long rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto *error = sqlite3_column_text(st, 5);
        std::fprintf(f, "%lld,%d,%lld,%s,", sqlite3_column_int64(st, 0), sqlite3_column_int(st, 1),
                     sqlite3_column_int64(st, 2), sqlite3_column_text(st, 3));
        if (sqlite3_column_type(st, 4) != SQLITE_NULL) {  // the shortest text that reads back the same
            char v[32];
            const auto end = std::to_chars(v, v + sizeof v, sqlite3_column_double(st, 4)).ptr;
            std::fwrite(v, 1, static_cast<size_t>(end - v), f);
        }
        std::fprintf(f, ",%s,%lld,%lld\n", error ? reinterpret_cast<const char *>(error) : "",
                     sqlite3_column_int64(st, 6), sqlite3_column_int64(st, 7));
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

long import_into(const std::string &url, const std::string &raw)
{
    std::string error;
    auto store = host::open_store(url, "", error);
    host::ImportResult r;
    if (!store || host::import_raw(*store, raw, r, error) != host::ImportStatus::Ok)
        std::fprintf(stderr, "%s\n", error.c_str());
    return r.added;
}

void sqlite_pair(const fs::path &dir, const std::string &raw, size_t lines)
{
    const std::string ours = (dir / "ours.sqlite").string(), peer = (dir / "peer.sqlite").string(),
                      empty = (dir / "empty.sqlite").string(), csv = (dir / "rows.csv").string(),
                      script = (dir / "import.sql").string();
    long stored = 0;
    const auto import_ours = [&] {
        fresh(ours);
        stored = import_into(ours, raw);
    };
    import_ours();
    const long rows = write_csv(ours, csv);
    {
        std::string error;
        if (!host::open_store(empty, "", error)) std::fprintf(stderr, "%s\n", error.c_str());
    }
    // The settings the store gives its connection (store_sqlite.cpp); WAL is the file's own.
    std::ofstream(script) << "PRAGMA synchronous=NORMAL;\nPRAGMA cache_size=-16384;\n.mode csv\n.import " << csv
                          << " measurement\n";
    const std::string tool = "sqlite3 -batch " + peer + " < " + script;
    const auto import_peer = [&] {
        fresh(peer);
        fs::copy_file(empty, peer);
        if (std::system(tool.c_str()) != 0) std::fprintf(stderr, "sqlite3 failed\n");
    };

    std::printf("SQLite: import of a full 2 MiB memory: %zu lines, %ld values stored (%ld rows for the tool)\n",
                lines, stored, rows);
    const bench::PairResult r = bench::run_pairs(bench::pairs_wanted(5), import_ours, import_peer);
    std::printf("ours  median %.3f s (%.0f values/s)\n", r.ours.median, stored / r.ours.median);
    std::printf("sqlite3 .import median %.3f s\n", r.peer.median);
    bench::print_ratio("ours / sqlite3 .import", r.ratio, "<= 1.0", r.ratio.median <= kSqliteTarget);
}

void pg_pair(const fs::path &dir, const std::string &raw, size_t lines)
{
    PgCluster pg;
    if (!pg.start()) {
        std::printf("PostgreSQL: skipped (%s)\n", pg.error().c_str());
        return;
    }
    const std::string rows_file = (dir / "rows.copy").string();
    // The template: our schema with the file's months, and the rows in the file's order.
    if (!pg.psql("postgres", "CREATE DATABASE tmpl")) std::fprintf(stderr, "cannot create a database\n");
    const long stored = import_into(pg.url("tmpl"), raw);
    pg.psql("tmpl", std::string("\\copy (") + kFileOrder + ") TO '" + rows_file + "'");
    pg.psql("tmpl", "TRUNCATE measurement, event, upload, channel, logger");
    const int pairs = bench::pairs_wanted(5);
    for (int i = 0; i < pairs; ++i)
        for (const char *side : {"ours", "peer"})
            if (!pg.psql("postgres",
                         "CREATE DATABASE " + std::string(side) + std::to_string(i) + " TEMPLATE tmpl"))
                std::fprintf(stderr, "cannot create a database\n");

    int ours_run = 0, peer_run = 0;
    const auto import_ours = [&] { import_into(pg.url("ours" + std::to_string(ours_run++)), raw); };
    const auto import_peer = [&] {
        if (!pg.psql("peer" + std::to_string(peer_run++), "\\copy measurement(serial, channel, ts, time, value,"
                                                          " error, clock, era) FROM '" +
                                                              rows_file + "'"))
            std::fprintf(stderr, "psql failed\n");
    };

    std::printf("PostgreSQL: import of a full 2 MiB memory: %zu lines, %ld values stored\n", lines, stored);
    const bench::PairResult r = bench::run_pairs(pairs, import_ours, import_peer);
    std::printf("ours  median %.3f s (%.0f values/s)\n", r.ours.median, stored / r.ours.median);
    std::printf("psql \\copy median %.3f s\n", r.peer.median);
    bench::print_ratio("ours / psql \\copy", r.ratio, "<= 1.2", r.ratio.median <= kPgTarget);
}

}  // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / ("tavo_bench_import_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string raw = (dir / "full.z2d").string();
    size_t lines = 0;
    rawtest::write_file(raw, full_memory(lines));
    sqlite_pair(dir, raw, lines);
    pg_pair(dir, raw, lines);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
