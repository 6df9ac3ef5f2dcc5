// store_pg: the measurement store on a PostgreSQL server, the same tables as the SQLite file, so
// that the collectors of many sites fill one database. The schema version lives in the table
// tavo_schema; samples travel by COPY into a temporary table and go from there into the series
// with one insert that skips the stored ones (COPY carries data only, never statement text).
#include <host/store.h>

#include <libpq-fe.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace host {

namespace {

constexpr std::array kSteps = {
    "CREATE TABLE logger(serial INTEGER PRIMARY KEY, name TEXT, last_seen TEXT);"
    "CREATE TABLE channel(serial INTEGER, channel INTEGER, name TEXT, unit TEXT, PRIMARY KEY(serial, channel));"
    "CREATE TABLE measurement(serial INTEGER, channel INTEGER, ts BIGINT, time TEXT, value DOUBLE PRECISION,"
    " error TEXT, PRIMARY KEY(serial, channel, ts));"
    "CREATE TABLE event(serial INTEGER, ts BIGINT, time TEXT, kind TEXT, text TEXT);"
    "CREATE UNIQUE INDEX event_once ON event(serial, ts, kind, text);"
    "CREATE TABLE upload(serial INTEGER, file TEXT, stored TEXT, first_ts BIGINT, last_ts BIGINT, lines INTEGER);"
    "CREATE UNIQUE INDEX upload_once ON upload(serial, file);",
    // The key moves from the PC's instant to the logger's own clock (daylight saving, set backs).
    "ALTER TABLE measurement ADD COLUMN clock BIGINT, ADD COLUMN era INTEGER NOT NULL DEFAULT 0;"
    "UPDATE measurement SET clock = extract(epoch FROM time::timestamp)::bigint - 883612800;"
    "ALTER TABLE measurement ALTER COLUMN clock SET NOT NULL, DROP CONSTRAINT measurement_pkey,"
    " ADD PRIMARY KEY(serial, channel, era, clock);"
    // Who read what, and when: for tavocli status and many collectors in one store.
    "ALTER TABLE logger ADD COLUMN last_read TEXT, ADD COLUMN last_error TEXT, ADD COLUMN collector TEXT,"
    " ADD COLUMN last_value_ts BIGINT, ADD COLUMN last_value_time TEXT;"
    "ALTER TABLE upload ADD COLUMN collector TEXT;"
    "CREATE TABLE collector(name TEXT PRIMARY KEY, started TEXT, ended TEXT, every DOUBLE PRECISION,"
    " rounds INTEGER, errors INTEGER, backlog INTEGER);",
};

// Any number of collectors may start at once: the first one migrates, the others wait.
constexpr const char *kLockSql = "SELECT pg_advisory_xact_lock(7307190)";

constexpr size_t kBatch = 50000;  // samples per COPY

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
        return exec("SET client_min_messages = warning") && migrate();
    }

    bool begin_file(unsigned serial, const std::string &name) override
    {
        abandon_file();
        return again_after_reconnect([&] {
            if (!exec("BEGIN") ||
                !exec("CREATE TEMP TABLE IF NOT EXISTS tavo_incoming (LIKE measurement) ON COMMIT DELETE ROWS"))
                return false;
            in_file_ = true;
            added_ = 0;
            return run(
                "INSERT INTO logger(serial, name) VALUES($1, $2) ON CONFLICT(serial) DO UPDATE SET name = excluded.name",
                {std::to_string(serial), name});
        });
    }

    bool put_channel(unsigned serial, const ChannelInfo &c) override
    {
        return run(
            "INSERT INTO channel(serial, channel, name, unit) VALUES($1, $2, $3, $4) ON CONFLICT(serial, channel)"
            " DO UPDATE SET name = excluded.name, unit = excluded.unit",
            {std::to_string(serial), std::to_string(c.channel), c.name, c.unit});
    }

    bool put_sample(unsigned serial, const Sample &s) override
    {
        char head[96];
        std::snprintf(head, sizeof head, "%u\t%d\t%lld\t", serial, s.channel, static_cast<long long>(s.ts));
        copy_ += head;
        copy_text(s.time);
        copy_ += '\t';
        if (s.value) {
            char v[40];
            std::snprintf(v, sizeof v, "%.17g\t\\N", *s.value);
            copy_ += v;
        } else {
            copy_ += "\\N\t";
            copy_text(s.error);
        }
        char tail[48];
        std::snprintf(tail, sizeof tail, "\t%lld\t%lld\n", static_cast<long long>(s.clock),
                      static_cast<long long>(s.era));
        copy_ += tail;
        return ++copied_ < kBatch || flush();
    }

    bool put_event(unsigned serial, const Event &e) override
    {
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
            flush() &&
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
        copied_ = 0;
        if (in_file_) PQclear(PQexec(conn_, "ROLLBACK"));
        in_file_ = false;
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

    const std::string &error() const override { return error_; }
    std::string where() const override { return masked(url_); }

private:
    // A collector runs for months: when the server went away meanwhile (a restart), the first
    // step of the next file or logger connects again and is tried once more.
    template <class Step> bool again_after_reconnect(const Step &step)
    {
        if (step()) return true;
        if (PQstatus(conn_) != CONNECTION_BAD) return false;
        in_file_ = false;
        PQreset(conn_);
        return PQstatus(conn_) == CONNECTION_OK && step();
    }

    // Runs sql with the texts as parameters; nulls where has_value-like flags say so.
    PGresult *query(const std::string &sql, const std::vector<std::string> &params, const std::vector<bool> &null,
                    ExecStatusType want)
    {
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

    template <class Row> bool select(const char *sql, const Row &row)
    {
        PGresult *r = query(sql, {}, {}, PGRES_TUPLES_OK);
        if (!r) return false;
        for (int i = 0, n = PQntuples(r); i < n; ++i) row(r, i);
        PQclear(r);
        return true;
    }

    bool run(const std::string &sql, const std::vector<std::string> &params)
    {
        PGresult *r = query(sql, params, {}, PGRES_COMMAND_OK);
        PQclear(r);
        return r != nullptr;
    }

    // A text field of COPY's text format: backslash, tab and line breaks escaped.
    void copy_text(std::string_view t)
    {
        for (char c : t) {
            if (c == '\\' || c == '\t' || c == '\n' || c == '\r') {
                copy_ += '\\';
                c = c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : c;
            }
            copy_ += c;
        }
    }

    // Sends the copied samples and moves the new ones into the series.
    bool flush()
    {
        if (copied_ == 0) return true;
        const std::string data = std::move(copy_);
        copy_.clear();
        copied_ = 0;
        PQclear(PQexec(conn_, "COPY tavo_incoming FROM STDIN"));
        bool ok = PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) == 1 &&
                  PQputCopyEnd(conn_, nullptr) == 1;
        for (PGresult *r; (r = PQgetResult(conn_));) {
            ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        if (!ok) return fail("cannot write to");
        PGresult *r = PQexec(conn_, "INSERT INTO measurement SELECT * FROM tavo_incoming ON CONFLICT DO NOTHING");
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (ok) added_ += std::atol(PQcmdTuples(r));
        PQclear(r);
        return (ok || fail("cannot write to")) && exec("TRUNCATE tavo_incoming");
    }

    bool exec(const char *sql)
    {
        PGresult *r = PQexec(conn_, sql);
        const ExecStatusType st = PQresultStatus(r);
        PQclear(r);
        return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || fail("cannot update");
    }

    int schema_version()
    {
        if (!exec("CREATE TABLE IF NOT EXISTS tavo_schema(version INTEGER NOT NULL)")) return -1;
        PGresult *r = PQexec(conn_, "SELECT max(version) FROM tavo_schema");
        int v = -1;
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
            ok = exec(kSteps[v]) && run("INSERT INTO tavo_schema(version) VALUES($1)", {std::to_string(v + 1)});
        if (ok) return exec("COMMIT");
        PQclear(PQexec(conn_, "ROLLBACK"));
        return false;
    }

    bool fail(const char *what)
    {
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
    std::string copy_;  // COPY text of the samples not yet sent
    size_t copied_ = 0;
    bool in_file_ = false;
    long added_ = 0;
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
