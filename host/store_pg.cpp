// store_pg: the measurement store on a PostgreSQL server, the same tables as the SQLite file, so
// that the collectors of many sites fill one database. The schema version lives in the table
// tavo_schema.
//
// measurement is partitioned by the month of ts (UTC): one table measurement_YYYYMM per month,
// created by the import when its values need it, and measurement_default for whatever no month
// takes; retention drops whole months and deletes only in the month at its border. The key of a
// partitioned table must hold its partition column, so here it is (serial, channel, era, clock,
// ts). ts is what the PC's zone made of clock, and the same reading imported under another zone
// would pass that key: the store keeps (serial, channel, era, clock) unique itself. Rows of the
// version-2 table move over as they are; its key was (serial, channel, era, clock), so none is
// doubled.
//
// Samples travel by COPY (binary: data only, never statement text; the months' tables are named
// and bounded by numbers the store computes). The newest stored key (era, clock) of each series
// is read once per file: the samples after it are copied straight into measurement, the others
// go through a temporary table into an insert that skips every stored key (looked for without
// ts, in the months ts can lie in). One file or retention at a time in the whole database (an
// advisory lock), so that the newest keys stay as read, and creating or dropping a month never
// deadlocks two collectors.
#include <host/store.h>

#include <libpq-fe.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace host {

namespace {

// Schema steps; step i brings the version from i to i + 1. Never change a step once released:
// add one.
struct Step {
    const char *sql;
    bool into_months = false;  // then the rows of measurement_v2 move into the monthly tables
};

constexpr std::array kSteps = {
    Step{
        "CREATE TABLE logger(serial INTEGER PRIMARY KEY, name TEXT, last_seen TEXT);"
        "CREATE TABLE channel(serial INTEGER, channel INTEGER, name TEXT, unit TEXT, PRIMARY KEY(serial, channel));"
        "CREATE TABLE measurement(serial INTEGER, channel INTEGER, ts BIGINT, time TEXT, value DOUBLE PRECISION,"
        " error TEXT, PRIMARY KEY(serial, channel, ts));"
        "CREATE TABLE event(serial INTEGER, ts BIGINT, time TEXT, kind TEXT, text TEXT);"
        "CREATE UNIQUE INDEX event_once ON event(serial, ts, kind, text);"
        "CREATE TABLE upload(serial INTEGER, file TEXT, stored TEXT, first_ts BIGINT, last_ts BIGINT, lines INTEGER);"
        "CREATE UNIQUE INDEX upload_once ON upload(serial, file);"},
    // The key moves from the PC's instant to the logger's own clock (daylight saving, set backs).
    Step{"ALTER TABLE measurement ADD COLUMN clock BIGINT, ADD COLUMN era INTEGER NOT NULL DEFAULT 0;"
         "UPDATE measurement SET clock = extract(epoch FROM time::timestamp)::bigint - 883612800;"
         "ALTER TABLE measurement ALTER COLUMN clock SET NOT NULL, DROP CONSTRAINT measurement_pkey,"
         " ADD PRIMARY KEY(serial, channel, era, clock);"
         // Who read what, and when: for tavocli status and many collectors in one store.
         "ALTER TABLE logger ADD COLUMN last_read TEXT, ADD COLUMN last_error TEXT, ADD COLUMN collector TEXT,"
         " ADD COLUMN last_value_ts BIGINT, ADD COLUMN last_value_time TEXT;"
         "ALTER TABLE upload ADD COLUMN collector TEXT;"
         "CREATE TABLE collector(name TEXT PRIMARY KEY, started TEXT, ended TEXT, every DOUBLE PRECISION,"
         " rounds INTEGER, errors INTEGER, backlog INTEGER);"},
    // Retention: the series in months, and what was dropped stays dropped.
    Step{
        "ALTER TABLE measurement RENAME TO measurement_v2;"
        "ALTER INDEX IF EXISTS measurement_pkey RENAME TO measurement_v2_pkey;"
        "CREATE TABLE measurement(serial INTEGER NOT NULL, channel INTEGER NOT NULL, ts BIGINT NOT NULL, time TEXT,"
        " value DOUBLE PRECISION, error TEXT, clock BIGINT NOT NULL, era INTEGER NOT NULL DEFAULT 0,"
        " PRIMARY KEY(serial, channel, era, clock, ts)) PARTITION BY RANGE (ts);"
        "CREATE TABLE measurement_default PARTITION OF measurement DEFAULT;"
        "CREATE TABLE retention(id INTEGER PRIMARY KEY CHECK(id = 1), dropped_before BIGINT NOT NULL);",
        true},
    // The notifier's ledger: the alarms, what each route told, the queue of notices.
    Step{
        "CREATE TABLE alarm(key TEXT PRIMARY KEY, kind TEXT, serial INTEGER, channel INTEGER, logger TEXT, unit TEXT,"
        " value DOUBLE PRECISION, limit_value DOUBLE PRECISION, logger_time TEXT, since TEXT, cleared TEXT,"
        " text TEXT);"
        "CREATE TABLE alarm_told(route TEXT, key TEXT, told BIGINT, PRIMARY KEY(route, key));"
        "CREATE TABLE notice(id BIGSERIAL PRIMARY KEY, route TEXT, created BIGINT, subject TEXT, text TEXT,"
        " json TEXT, attempts INTEGER NOT NULL DEFAULT 0, next_try BIGINT, sent BIGINT, error TEXT);"
        "CREATE INDEX notice_due ON notice(next_try) WHERE sent IS NULL;"},
};

// Any number of collectors may start at once: the first one migrates, the others wait.
constexpr const char *kLockSql = "SELECT pg_advisory_xact_lock(7307190)";
// One file or one retention at a time in the whole database.
constexpr const char *kImportLockSql = "SELECT pg_advisory_xact_lock(7307191)";

constexpr const char *kColumns = "serial, channel, ts, time, value, error, clock, era";
constexpr size_t kBatch = 50000;        // samples per insert of those that may be stored
constexpr size_t kCopyChunk = 1 << 16;  // bytes per send of a running COPY

// The slower way: only what no stored key has, once. Each key is looked up in the months its ts
// can lie in under any zone (OFFSET 0 keeps it a lookup per row instead of a join that sorts or
// hashes the whole series).
constexpr const char *kInsertNewSql =
    "INSERT INTO measurement(serial, channel, ts, time, value, error, clock, era)"
    " SELECT DISTINCT ON (serial, channel, era, clock) serial, channel, ts, time, value, error, clock, era"
    " FROM tavo_incoming i WHERE NOT EXISTS (SELECT FROM measurement m WHERE m.serial = i.serial"
    " AND m.channel = i.channel AND m.era = i.era AND m.clock = i.clock AND m.ts BETWEEN i.ts - $1 AND i.ts + $1"
    " OFFSET 0) ORDER BY serial, channel, era, clock";

// The URL for messages: a password in it is never shown.
std::string masked(const std::string &url)
{
    const size_t scheme = url.find("://");
    const size_t at = url.find('@', scheme == std::string::npos ? 0 : scheme + 3);
    if (scheme == std::string::npos || at == std::string::npos) return url;
    const size_t colon = url.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

// A month of UTC as year * 12 + month - 1; -1 outside the years 1970..9999, whose values stay
// in measurement_default.
int month_of(int64_t ts)
{
    const std::time_t t = static_cast<std::time_t>(ts);
    std::tm tm{};
    if (!gmtime_r(&t, &tm) || tm.tm_year < 70 || tm.tm_year > 8099) return -1;
    return (tm.tm_year + 1900) * 12 + tm.tm_mon;
}

int64_t month_start(int month)
{
    std::tm tm{};
    tm.tm_year = month / 12 - 1900;
    tm.tm_mon = month % 12;
    tm.tm_mday = 1;
    return static_cast<int64_t>(timegm(&tm));
}

std::string month_table(int month)
{
    char name[32];
    std::snprintf(name, sizeof name, "measurement_%04d%02d", month / 12, month % 12 + 1);
    return name;
}

// The month of a table measurement_YYYYMM; -1 for any other name.
int month_of_table(std::string_view name)
{
    constexpr std::string_view prefix = "measurement_";
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return -1;
    int v = 0;
    for (char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    const int month = v % 100;
    return month >= 1 && month <= 12 ? v / 100 * 12 + month - 1 : -1;
}

// COPY's binary format: a header, rows of length-prefixed fields in network order, a trailer.
constexpr std::string_view kCopyHeader{"PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19};
constexpr std::string_view kCopyTrailer{"\377\377", 2};

char *big_endian(char *p, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) *p++ = static_cast<char>(v >> (8 * i));
    return p;
}

char *number_field(char *p, uint64_t v, int bytes) { return big_endian(big_endian(p, bytes, 4), v, bytes); }

char *text_field(char *p, std::string_view t)
{
    p = big_endian(p, t.size(), 4);
    std::memcpy(p, t.data(), t.size());
    return p + t.size();
}

char *null_field(char *p) { return big_endian(p, 0xFFFFFFFFu, 4); }

// One sample as a COPY row of kColumns.
void copy_row(std::string &rows, unsigned serial, const Sample &s)
{
    const size_t at = rows.size();
    rows.resize(at + 80 + s.time.size() + s.error.size());
    char *p = big_endian(rows.data() + at, 8, 2);
    p = number_field(p, serial, 4);
    p = number_field(p, static_cast<uint32_t>(s.channel), 4);
    p = number_field(p, static_cast<uint64_t>(s.ts), 8);
    p = text_field(p, s.time);
    if (s.value) {
        uint64_t bits;
        std::memcpy(&bits, &*s.value, sizeof bits);
        p = null_field(number_field(p, bits, 8));
    } else {
        p = text_field(null_field(p), s.error);
    }
    p = number_field(p, static_cast<uint64_t>(s.clock), 8);
    p = number_field(p, static_cast<uint32_t>(s.era), 4);
    rows.resize(static_cast<size_t>(p - rows.data()));
}

class PgStore final : public Store {
public:
    PgStore(std::string url, std::string client) : url_(std::move(url)), client_(std::move(client)) {}
    ~PgStore() override
    {
        abandon_file();
        PQfinish(conn_);
    }

    bool open()
    {
        // The URL's own application_name, when it has one, wins over the program's.
        const char *keys[] = {"application_name", "dbname", nullptr};
        const char *values[] = {client_.c_str(), url_.c_str(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (PQstatus(conn_) != CONNECTION_OK) return fail("cannot connect to");
        // Short statements: compiling them would cost more than it saves.
        return exec("SET client_min_messages = warning") && exec("SET jit = off") && migrate();
    }

    bool begin_file(unsigned serial, const std::string &name) override
    {
        abandon_file();
        return again_after_reconnect([&] {
            if (!exec("BEGIN")) return false;
            in_file_ = true;
            added_ = 0;
            return exec(kImportLockSql) && load_horizon() && load_months() &&
                   run("INSERT INTO logger(serial, name) VALUES($1, $2) ON CONFLICT(serial) DO UPDATE SET name ="
                       " excluded.name",
                       {std::to_string(serial), name});
        });
    }

    bool put_channel(unsigned serial, const ChannelInfo &c) override
    {
        // The newest stored key now, before the samples' COPY runs.
        return run("INSERT INTO channel(serial, channel, name, unit) VALUES($1, $2, $3, $4) ON CONFLICT(serial,"
                   " channel) DO UPDATE SET name = excluded.name, unit = excluded.unit",
                   {std::to_string(serial), std::to_string(c.channel), c.name, c.unit}) &&
               newest(serial, c.channel);
    }

    bool put_sample(unsigned serial, const Sample &s) override
    {
        if (s.ts < horizon_) return true;
        if (s.era < 0 || s.era > INT32_MAX) {
            error_ = "cannot write to the store " + where() + ": era " + std::to_string(s.era) + " out of range";
            return false;
        }
        if ((s.ts < month_from_ || s.ts >= month_to_) && !enter_month(s.ts)) return false;
        Newest *n = newest(serial, s.channel);
        if (!n) return false;
        if (!n->any || s.era > n->era || (s.era == n->era && s.clock > n->clock)) {
            *n = {true, s.era, s.clock};
            copy_row(copy_, serial, s);
            return copy_.size() < kCopyChunk || send_copy();
        }
        copy_row(maybe_, serial, s);
        return ++maybe_rows_ < kBatch || insert_new();
    }

    bool put_event(unsigned serial, const Event &e) override
    {
        if (e.ts < horizon_) return true;
        return run(
            "INSERT INTO event(serial, ts, time, kind, text) VALUES($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING",
            {std::to_string(serial), std::to_string(e.ts), std::string(e.time), std::string(e.kind),
             std::string(e.text)});
    }

    long commit_file(const UploadInfo &u) override
    {
        if (!in_file_) {
            error_ = "no file is being imported";
            return -1;
        }
        const bool ok =
            end_copy() && insert_new() &&
            run("INSERT INTO upload(serial, file, stored, first_ts, last_ts, lines, collector)"
                " VALUES($1, $2, $3, $4, $5, $6, nullif($7, '')) ON CONFLICT DO NOTHING",
                {std::to_string(u.serial), u.file, u.stored, std::to_string(u.first_ts), std::to_string(u.last_ts),
                 std::to_string(u.lines), collector_}) &&
            (u.lines == 0 || run("UPDATE logger SET last_value_ts = $2, last_value_time = $3 WHERE serial = $1"
                                 " AND coalesce(last_value_ts, 0) < $2",
                                 {std::to_string(u.serial), std::to_string(u.last_ts), u.last_time})) &&
            exec("COMMIT");
        if (!ok) {
            abandon_file();
            return -1;
        }
        in_file_ = false;
        return added_;
    }

    void abandon_file() override
    {
        copy_.clear();
        maybe_.clear();
        maybe_rows_ = 0;
        newest_.clear();
        last_ = nullptr;
        month_from_ = month_to_ = 0;
        if (copying_ != Copying::None) {
            PQputCopyEnd(conn_, "abandoned");
            while (PGresult *r = PQgetResult(conn_)) PQclear(r);
            copying_ = Copying::None;
        }
        if (in_file_) PQclear(PQexec(conn_, "ROLLBACK"));
        in_file_ = false;
    }

    bool drop_before(int64_t ts, long &dropped) override
    {
        dropped = 0;
        if (in_file_) {
            error_ = "cannot drop values from the store " + where() + " while a file is imported";
            return false;
        }
        return again_after_reconnect([&] {
            const std::string before = std::to_string(ts);
            long months = 0, rest = 0;
            bool ok = exec("BEGIN") && exec(kImportLockSql) &&
                      run("INSERT INTO retention(id, dropped_before) VALUES(1, $1) ON CONFLICT(id) DO UPDATE SET"
                          " dropped_before = excluded.dropped_before",
                          {before}) &&
                      load_months();
            for (auto m = months_.begin(); ok && m != months_.end() && month_start(*m + 1) <= ts; ++m)
                ok = drop_month(*m, months);
            ok = ok && run("DELETE FROM measurement WHERE ts < $1", {before}, &rest) &&
                 run("DELETE FROM event WHERE ts < $1", {before}) && exec("COMMIT");
            if (!ok) {
                PQclear(PQexec(conn_, "ROLLBACK"));
                return false;
            }
            dropped = months + rest;
            return true;
        });
    }
    bool saw_logger(unsigned serial, const std::string &name, const std::string &seen) override
    {
        return again_after_reconnect([&] {
            return run(
                "INSERT INTO logger(serial, name, last_seen) VALUES($1, nullif($2, ''), $3) ON CONFLICT(serial)"
                " DO UPDATE SET name = coalesce(excluded.name, logger.name), last_seen = excluded.last_seen",
                {std::to_string(serial), name, seen});
        });
    }

    void set_collector(const std::string &name) override { collector_ = name; }

    bool logger_read(const ReadInfo &r) override
    {
        return again_after_reconnect([&] {
            return run("INSERT INTO logger(serial, last_read, last_error, collector) VALUES($1, nullif($2, ''),"
                       " nullif($3, ''), nullif($4, '')) ON CONFLICT(serial) DO UPDATE SET last_read ="
                       " coalesce(excluded.last_read, logger.last_read), last_error = excluded.last_error,"
                       " collector = coalesce(excluded.collector, logger.collector)",
                       {std::to_string(r.serial), r.error.empty() ? r.when : "", r.error, collector_});
        });
    }

    bool round_done(const RoundInfo &r) override
    {
        return again_after_reconnect([&] {
            return run("INSERT INTO collector(name, started, ended, every, rounds, errors, backlog) VALUES($1, $2,"
                       " $3, $4, 1, $5, $6) ON CONFLICT(name) DO UPDATE SET started = excluded.started, ended ="
                       " excluded.ended, every = excluded.every, rounds = collector.rounds + 1, errors ="
                       " excluded.errors, backlog = excluded.backlog",
                       {collector_, r.started, r.ended, std::to_string(r.every), std::to_string(r.errors),
                        std::to_string(r.backlog)});
        });
    }

    bool imported_files(const std::function<void(const std::string &file)> &file) override
    {
        return select("SELECT file FROM upload", [&](PGresult *r, int i) { file(PQgetvalue(r, i, 0)); });
    }

    bool read_status(std::vector<LoggerStatus> &loggers, std::vector<CollectorStatus> &collectors) override
    {
        return select("SELECT serial, coalesce(name, ''), coalesce(last_seen, ''), coalesce(last_read, ''),"
                      " coalesce(last_error, ''), coalesce(collector, ''), coalesce(last_value_ts, 0),"
                      " coalesce(last_value_time, '') FROM logger ORDER BY serial",
                      [&](PGresult *r, int i) {
                          loggers.push_back({static_cast<unsigned>(std::strtoul(PQgetvalue(r, i, 0), nullptr, 10)),
                                             PQgetvalue(r, i, 1), PQgetvalue(r, i, 2), PQgetvalue(r, i, 3),
                                             PQgetvalue(r, i, 4), PQgetvalue(r, i, 5),
                                             std::atoll(PQgetvalue(r, i, 6)), PQgetvalue(r, i, 7)});
                      }) &&
               select(
                   "SELECT name, coalesce(started, ''), coalesce(ended, ''), coalesce(every, 0),"
                   " coalesce(rounds, 0), coalesce(errors, 0), coalesce(backlog, 0) FROM collector ORDER BY name",
                   [&](PGresult *r, int i) {
                       collectors.push_back({PQgetvalue(r, i, 0), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2),
                                             std::strtod(PQgetvalue(r, i, 3), nullptr),
                                             std::atol(PQgetvalue(r, i, 4)), std::atol(PQgetvalue(r, i, 5)),
                                             std::atol(PQgetvalue(r, i, 6))});
                   });
    }

    bool read_series(unsigned serial, int channel, int64_t from, int64_t to,
                     const std::function<void(const SeriesRow &)> &row) override
    {
        const std::vector<std::string> p = {std::to_string(serial), std::to_string(channel), std::to_string(from),
                                            std::to_string(to)};
        PGresult *r = query("SELECT m.channel, m.ts, m.time, m.value, m.error, c.unit FROM measurement m LEFT JOIN"
                            " channel c ON c.serial = m.serial AND c.channel = m.channel WHERE m.serial = $1 AND"
                            " ($2 = 0 OR m.channel = $2) AND m.ts BETWEEN $3 AND $4"
                            " ORDER BY m.era, m.clock, m.channel",
                            p, {}, PGRES_TUPLES_OK);
        if (!r) return false;
        SeriesRow s;
        for (int i = 0, n = PQntuples(r); i < n; ++i) {
            s.channel = std::atoi(PQgetvalue(r, i, 0));
            s.ts = std::atoll(PQgetvalue(r, i, 1));
            s.time = PQgetvalue(r, i, 2);
            s.value.reset();
            if (!PQgetisnull(r, i, 3)) s.value = std::strtod(PQgetvalue(r, i, 3), nullptr);
            s.error = PQgetvalue(r, i, 4);
            s.unit = PQgetvalue(r, i, 5);
            row(s);
        }
        PQclear(r);
        return true;
    }

    // ---- the notifier's ledger

    bool load_alarms(std::vector<AlarmState> &open) override
    {
        return again_after_reconnect([&] {
            open.clear();
            return select(
                "SELECT key, kind, serial, channel, logger, unit, value, limit_value, logger_time, since,"
                " text FROM alarm WHERE cleared IS NULL ORDER BY key",
                [&](PGresult *r, int i) {
                    AlarmState a;
                    a.key = PQgetvalue(r, i, 0);
                    a.kind = kind_of(PQgetvalue(r, i, 1)).value_or(AlarmKind::Store);
                    a.serial = static_cast<unsigned>(std::strtoul(PQgetvalue(r, i, 2), nullptr, 10));
                    a.channel = std::atoi(PQgetvalue(r, i, 3));
                    a.logger = PQgetvalue(r, i, 4);
                    a.unit = PQgetvalue(r, i, 5);
                    a.value = std::strtod(PQgetvalue(r, i, 6), nullptr);
                    a.limit = std::strtod(PQgetvalue(r, i, 7), nullptr);
                    a.logger_time = PQgetvalue(r, i, 8);
                    a.since = PQgetvalue(r, i, 9);
                    a.text = PQgetvalue(r, i, 10);
                    open.push_back(std::move(a));
                });
        });
    }

    bool load_told(std::map<std::pair<std::string, std::string>, int64_t> &told) override
    {
        return again_after_reconnect([&] {
            return select("SELECT route, key, told FROM alarm_told", [&](PGresult *r, int i) {
                told[{PQgetvalue(r, i, 0), PQgetvalue(r, i, 1)}] = std::atoll(PQgetvalue(r, i, 2));
            });
        });
    }

    bool write_round(const RoundRecord &rec) override
    {
        const auto num = [](double v) {
            char t[40];
            std::snprintf(t, sizeof t, "%.17g", v);
            return std::string(t);
        };
        return again_after_reconnect([&] {
            if (!exec("BEGIN")) return false;
            bool ok = true;
            for (const AlarmState &a : rec.alarms)
                ok = ok &&
                     run("INSERT INTO alarm(key, kind, serial, channel, logger, unit, value, limit_value,"
                         " logger_time, since, cleared, text) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10,"
                         " nullif($11, ''), $12) ON CONFLICT(key) DO UPDATE SET kind = excluded.kind,"
                         " logger = excluded.logger, unit = excluded.unit, value = excluded.value,"
                         " limit_value = excluded.limit_value, logger_time = excluded.logger_time,"
                         " since = excluded.since, cleared = excluded.cleared, text = excluded.text",
                         {a.key, kind_name(a.kind), std::to_string(a.serial), std::to_string(a.channel), a.logger,
                          a.unit, num(a.value), num(a.limit), a.logger_time, a.since, a.cleared, a.text});
            for (const auto &[route, n] : rec.notices)
                ok = ok && run("INSERT INTO notice(route, created, subject, text, json, next_try)"
                               " VALUES($1, $2, $3, $4, $5, $2)",
                               {route, std::to_string(rec.now), n.subject, n.text, n.json});
            for (const auto &[route, key] : rec.told)
                ok =
                    ok && run("INSERT INTO alarm_told(route, key, told) VALUES($1, $2, $3) ON CONFLICT(route, key)"
                              " DO UPDATE SET told = excluded.told",
                              {route, key, std::to_string(rec.now)});
            if (ok && exec("COMMIT")) return true;
            PQclear(PQexec(conn_, "ROLLBACK"));
            return false;
        });
    }

    bool due_notices(int64_t now, std::vector<Queued> &out) override
    {
        return again_after_reconnect([&] {
            out.clear();
            return select(
                "SELECT id, route, subject, text, json, attempts FROM notice WHERE sent IS NULL AND next_try <= $1"
                " ORDER BY id",
                [&](PGresult *r, int i) {
                    out.push_back({std::atol(PQgetvalue(r, i, 0)), PQgetvalue(r, i, 1),
                                   Notice{PQgetvalue(r, i, 2), PQgetvalue(r, i, 3), PQgetvalue(r, i, 4)},
                                   std::atol(PQgetvalue(r, i, 5))});
                },
                {std::to_string(now)});
        });
    }

    bool notice_done(long id, bool sent, const std::string &error, int64_t now, int64_t next_try) override
    {
        return again_after_reconnect([&] {
            return run("UPDATE notice SET attempts = attempts + 1, sent = CASE WHEN $2 THEN $3::bigint END,"
                       " error = nullif($4, ''), next_try = $5 WHERE id = $1",
                       {std::to_string(id), sent ? "true" : "false", std::to_string(now), sent ? "" : error,
                        std::to_string(next_try)});
        });
    }

    const std::string &error() const override { return error_; }
    std::string where() const override { return masked(url_); }

    // ---- read by the web page

    bool read_channels(unsigned serial, std::vector<ChannelInfo> &out) override
    {
        return select(
            "SELECT channel, coalesce(name, ''), coalesce(unit, '') FROM channel WHERE serial = $1"
            " ORDER BY channel",
            [&](PGresult *r, int i) {
                out.push_back({std::atoi(PQgetvalue(r, i, 0)), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2)});
            },
            {std::to_string(serial)});
    }

    bool read_latest(unsigned serial, std::vector<SeriesRow> &out) override
    {
        // The newest key of each channel is one backward search of each month's primary key.
        return select("SELECT c.channel, m.ts, m.time, m.value, m.error, c.unit FROM channel c JOIN measurement m"
                      " ON m.serial = c.serial AND m.channel = c.channel AND (m.era, m.clock) = (SELECT x.era,"
                      " x.clock FROM measurement x WHERE x.serial = c.serial AND x.channel = c.channel"
                      " ORDER BY x.era DESC, x.clock DESC LIMIT 1) WHERE c.serial = $1 ORDER BY c.channel",
                      [&](PGresult *r, int i) {
                          SeriesRow s;
                          s.channel = std::atoi(PQgetvalue(r, i, 0));
                          s.ts = std::atoll(PQgetvalue(r, i, 1));
                          s.time = PQgetvalue(r, i, 2);
                          if (!PQgetisnull(r, i, 3)) s.value = std::strtod(PQgetvalue(r, i, 3), nullptr);
                          s.error = PQgetvalue(r, i, 4);
                          s.unit = PQgetvalue(r, i, 5);
                          out.push_back(std::move(s));
                      },
                      {std::to_string(serial)});
    }

    bool read_buckets(unsigned serial, int channel, int64_t from, int64_t to, int64_t width,
                      const std::function<void(const SeriesBucket &)> &bucket) override
    {
        return select("SELECT min(ts), max(ts), min(value), max(value), avg(value), count(value), count(*)"
                      " FROM measurement WHERE serial = $1 AND channel = $2 AND ts BETWEEN $3::bigint AND"
                      " $4::bigint GROUP BY (ts - $3::bigint) / $5::bigint ORDER BY 1",
                      [&](PGresult *r, int i) {
                          SeriesBucket b;
                          b.first = std::atoll(PQgetvalue(r, i, 0));
                          b.last = std::atoll(PQgetvalue(r, i, 1));
                          b.values = std::atol(PQgetvalue(r, i, 5));
                          b.rows = std::atol(PQgetvalue(r, i, 6));
                          if (b.values > 0) {
                              b.min = std::strtod(PQgetvalue(r, i, 2), nullptr);
                              b.max = std::strtod(PQgetvalue(r, i, 3), nullptr);
                              b.mean = std::strtod(PQgetvalue(r, i, 4), nullptr);
                          }
                          bucket(b);
                      },
                      {std::to_string(serial), std::to_string(channel), std::to_string(from), std::to_string(to),
                       std::to_string(width < 1 ? 1 : width)});
    }

    bool read_events(unsigned serial, int64_t from, int64_t to, long limit, std::vector<EventRow> &out) override
    {
        return select("SELECT ts, coalesce(time, ''), coalesce(kind, ''), coalesce(text, '') FROM event"
                      " WHERE serial = $1 AND ts BETWEEN $2 AND $3 ORDER BY ts DESC LIMIT $4",
                      [&](PGresult *r, int i) {
                          out.push_back({std::atoll(PQgetvalue(r, i, 0)), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2),
                                         PQgetvalue(r, i, 3)});
                      },
                      {std::to_string(serial), std::to_string(from), std::to_string(to), std::to_string(limit)});
    }

private:
    enum class Copying { None, Series, Incoming };  // into measurement, or into tavo_incoming

    // The newest key stored or copied of one series in this file.
    struct Newest {
        bool any = false;
        int64_t era = 0, clock = 0;
    };

    // A collector runs for months: when the server went away meanwhile (a restart), the first
    // step of the next file or logger connects again and is tried once more.
    template <class Step> bool again_after_reconnect(const Step &step)
    {
        if (step()) return true;
        if (PQstatus(conn_) != CONNECTION_BAD) return false;
        in_file_ = false;
        copying_ = Copying::None;
        PQreset(conn_);
        return PQstatus(conn_) == CONNECTION_OK && step();
    }

    // Runs sql with the texts as parameters; nulls where has_value-like flags say so. A running
    // COPY ends first.
    PGresult *query(const std::string &sql, const std::vector<std::string> &params, const std::vector<bool> &null,
                    ExecStatusType want)
    {
        if (!end_copy()) return nullptr;
        std::vector<const char *> values(params.size());
        for (size_t i = 0; i < params.size(); ++i)
            values[i] = i < null.size() && null[i] ? nullptr : params[i].c_str();
        PGresult *r = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0);
        if (PQresultStatus(r) == want) return r;
        PQclear(r);
        fail("cannot write to");
        return nullptr;
    }

    template <class Row>
    bool select(const std::string &sql, const Row &row, const std::vector<std::string> &params = {})
    {
        PGresult *r = query(sql, params, {}, PGRES_TUPLES_OK);
        if (!r) return false;
        for (int i = 0, n = PQntuples(r); i < n; ++i) row(r, i);
        PQclear(r);
        return true;
    }

    // changed (when given) gets the rows the statement changed.
    bool run(const std::string &sql, const std::vector<std::string> &params, long *changed = nullptr)
    {
        PGresult *r = query(sql, params, {}, PGRES_COMMAND_OK);
        if (r && changed) *changed = std::atol(PQcmdTuples(r));
        PQclear(r);
        return r != nullptr;
    }

    bool exec(const std::string &sql)
    {
        if (!end_copy()) return false;
        PGresult *r = PQexec(conn_, sql.c_str());
        const ExecStatusType st = PQresultStatus(r);
        PQclear(r);
        return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || fail("cannot update");
    }

    // What drop_before dropped up to, and the months there are (under the import lock).
    bool load_horizon()
    {
        horizon_ = INT64_MIN;
        return select("SELECT dropped_before FROM retention",
                      [&](PGresult *r, int i) { horizon_ = std::atoll(PQgetvalue(r, i, 0)); });
    }

    bool load_months()
    {
        months_.clear();
        month_from_ = month_to_ = 0;
        return select("SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid"
                      " WHERE i.inhparent = 'measurement'::regclass",
                      [&](PGresult *r, int i) {
                          if (const int m = month_of_table(PQgetvalue(r, i, 0)); m >= 0) months_.insert(m);
                      });
    }

    // Makes sure the month of ts has its table before a value of it is sent.
    bool enter_month(int64_t ts)
    {
        const int m = month_of(ts);
        if (m < 0) {
            month_from_ = month_to_ = 0;
            return true;
        }
        if (!months_.count(m) && !add_month(m)) return false;
        month_from_ = month_start(m);
        month_to_ = month_start(m + 1);
        return true;
    }

    // The month's table, attached; values of it that went to measurement_default move over.
    bool add_month(int m)
    {
        const std::string t = month_table(m), from = std::to_string(month_start(m)),
                          to = std::to_string(month_start(m + 1));
        if (!exec("CREATE TABLE " + t + " (LIKE measurement)") ||
            !exec("WITH moved AS (DELETE FROM measurement_default WHERE ts >= " + from + " AND ts < " + to +
                  " RETURNING *) INSERT INTO " + t + " SELECT * FROM moved") ||
            !exec("ALTER TABLE measurement ATTACH PARTITION " + t + " FOR VALUES FROM (" + from + ") TO (" + to +
                  ")"))
            return false;
        months_.insert(m);
        return true;
    }

    bool drop_month(int m, long &dropped)
    {
        const std::string t = month_table(m);
        return select("SELECT count(*) FROM " + t,
                      [&](PGresult *r, int i) { dropped += std::atol(PQgetvalue(r, i, 0)); }) &&
               exec("DROP TABLE " + t);
    }

    // The newest key of a series, read from the store once per file.
    Newest *newest(unsigned serial, int channel)
    {
        const std::pair<unsigned, int> key{serial, channel};
        if (last_ && last_key_ == key) return last_;
        auto it = newest_.find(key);
        if (it == newest_.end()) {
            Newest n;
            if (!select("SELECT era, clock FROM measurement WHERE serial = $1 AND channel = $2"
                        " ORDER BY era DESC, clock DESC LIMIT 1",
                        [&](PGresult *r, int i) {
                            n = {true, std::atoll(PQgetvalue(r, i, 0)), std::atoll(PQgetvalue(r, i, 1))};
                        },
                        {std::to_string(serial), std::to_string(channel)}))
                return nullptr;
            it = newest_.emplace(key, n).first;
        }
        last_key_ = key;
        return last_ = &it->second;
    }

    // Starts a COPY of rows of kColumns into table; abandon_file ends it when it fails part way.
    bool start_copy(Copying into, const char *table)
    {
        PGresult *r =
            PQexec(conn_, (std::string("COPY ") + table + "(" + kColumns + ") FROM STDIN BINARY").c_str());
        const bool in = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        if (!in) return fail("cannot write to");
        copying_ = into;
        return put_copy(kCopyHeader);
    }

    bool put_copy(std::string_view data)
    {
        return PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) == 1 || fail("cannot write to");
    }

    // Ends the running COPY; rows gets the rows it stored.
    bool finish_copy(long &rows)
    {
        copying_ = Copying::None;
        bool ok = put_copy(kCopyTrailer) && PQputCopyEnd(conn_, nullptr) == 1;
        for (PGresult *r; (r = PQgetResult(conn_));) {
            ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
            if (ok) rows = std::atol(PQcmdTuples(r));
            PQclear(r);
        }
        return ok || fail("cannot write to");
    }

    // Sends the copied rows, starting the COPY into measurement when none runs.
    bool send_copy()
    {
        const bool ok =
            (copying_ == Copying::Series || start_copy(Copying::Series, "measurement")) && put_copy(copy_);
        copy_.clear();
        return ok;
    }

    // Ends the COPY into measurement, its rows sent: every other statement waits for that.
    bool end_copy()
    {
        if (!copy_.empty() && !send_copy()) return false;
        if (copying_ != Copying::Series) return true;
        long rows = 0;
        if (!finish_copy(rows)) return false;
        added_ += rows;
        return true;
    }

    // The samples that may be stored already: through tavo_incoming, the new ones only. After
    // the copied ones, which they may equal.
    bool insert_new()
    {
        if (maybe_rows_ == 0) return true;
        const std::string rows = std::move(maybe_);
        maybe_.clear();
        maybe_rows_ = 0;
        long copied = 0, added = 0;
        if (!exec("CREATE TEMP TABLE IF NOT EXISTS tavo_incoming (LIKE measurement) ON COMMIT DELETE ROWS") ||
            !start_copy(Copying::Incoming, "tavo_incoming") || !put_copy(rows) || !finish_copy(copied) ||
            !run(kInsertNewSql, {std::to_string(kZoneSlack)}, &added))
            return false;
        added_ += added;
        return exec("TRUNCATE tavo_incoming");
    }

    int schema_version()
    {
        if (!exec("CREATE TABLE IF NOT EXISTS tavo_schema(version INTEGER NOT NULL)")) return -1;
        PGresult *r = PQexec(conn_, "SELECT max(version) FROM tavo_schema");
        int v = -1;
        // max() over an empty table is one row with NULL, read as "" and so as version 0: a new
        // database. -1 means that the version could not be read.
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) v = std::atoi(PQgetvalue(r, 0, 0));
        PQclear(r);
        return v;
    }

    bool migrate()
    {
        if (!exec("BEGIN") || !exec(kLockSql)) return false;
        const int have = schema_version();
        const int want = static_cast<int>(kSteps.size());
        bool ok = have >= 0 && have <= want;
        if (have > want)
            error_ = where() + ": made by a newer tavocli (schema " + std::to_string(have) + ", this one knows " +
                     std::to_string(want) + ")";
        for (int v = have; ok && v < want; ++v)
            ok = exec(kSteps[v].sql) && (!kSteps[v].into_months || move_into_months()) &&
                 run("INSERT INTO tavo_schema(version) VALUES($1)", {std::to_string(v + 1)});
        if (ok) return exec("COMMIT");
        PQclear(PQexec(conn_, "ROLLBACK"));
        return false;
    }

    // The rows of the version-2 table into their months, created first so that each row is
    // written once.
    bool move_into_months()
    {
        std::set<int> months;
        months_.clear();
        bool ok = select("SELECT DISTINCT ts - ((ts % 86400) + 86400) % 86400 FROM measurement_v2",
                         [&](PGresult *r, int i) { months.insert(month_of(std::atoll(PQgetvalue(r, i, 0)))); });
        for (int m : months)
            if (ok && m >= 0) ok = add_month(m);
        return ok &&
               exec(std::string("INSERT INTO measurement(") + kColumns + ") SELECT " + kColumns +
                    " FROM measurement_v2") &&
               exec("DROP TABLE measurement_v2") && exec("ANALYZE measurement");
    }

    bool fail(const char *what)
    {
        // The message belongs to the connection, not to a result, so callers may PQclear first but
        // must not run another command in between.
        std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        error_ = std::string(what) + " the store " + where() + ": " + msg;
        return false;
    }

    std::string url_;
    std::string client_;
    std::string collector_;
    PGconn *conn_ = nullptr;
    std::string error_;
    bool in_file_ = false;
    long added_ = 0;
    int64_t horizon_ = INT64_MIN;            // older values and events are not stored (drop_before)
    std::set<int> months_;                   // the months that have their table
    int64_t month_from_ = 0, month_to_ = 0;  // the month of the sample before, when it has a table
    std::map<std::pair<unsigned, int>, Newest> newest_;
    std::pair<unsigned, int> last_key_{};
    Newest *last_ = nullptr;
    std::string copy_;                 // rows after the newest stored keys, not yet sent
    Copying copying_ = Copying::None;  // the COPY that runs
    std::string maybe_;                // rows that may be stored already (COPY rows for tavo_incoming)
    size_t maybe_rows_ = 0;
};

}  // namespace

std::unique_ptr<Store> open_pg_store(const std::string &conninfo, std::string &error, const std::string &client)
{
    auto s = std::make_unique<PgStore>(conninfo, client);
    if (s->open()) return s;
    error = s->error();
    return nullptr;
}

}  // namespace host
