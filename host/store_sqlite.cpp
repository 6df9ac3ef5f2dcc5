// store_sqlite: the measurement store in one SQLite file (WAL, one transaction per imported file,
// the schema version in PRAGMA user_version). Retention deletes in short transactions of at most
// kDropBatch rows, so that an import or a second collector waits for one of them at most.
#include <host/store.h>

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace host {

namespace {

// Schema steps; step i brings user_version from i to i + 1. Never change a step once released:
// add one.
constexpr std::array kSteps = {
    "CREATE TABLE logger(serial INTEGER PRIMARY KEY, name TEXT, last_seen TEXT);"
    "CREATE TABLE channel(serial INTEGER, channel INTEGER, name TEXT, unit TEXT, PRIMARY KEY(serial, channel));"
    "CREATE TABLE measurement(serial INTEGER, channel INTEGER, ts INTEGER, time TEXT, value REAL, error TEXT,"
    " PRIMARY KEY(serial, channel, ts)) WITHOUT ROWID;"
    "CREATE TABLE event(serial INTEGER, ts INTEGER, time TEXT, kind TEXT, text TEXT);"
    "CREATE UNIQUE INDEX event_once ON event(serial, ts, kind, text);"
    "CREATE TABLE upload(serial INTEGER, file TEXT, stored TEXT, first_ts INTEGER, last_ts INTEGER, lines INTEGER);"
    "CREATE UNIQUE INDEX upload_once ON upload(serial, file);",
    // The key moves from the PC's instant to the logger's own clock (daylight saving, set backs).
    "CREATE TABLE measurement_v2(serial INTEGER, channel INTEGER, ts INTEGER, time TEXT, value REAL, error TEXT,"
    " clock INTEGER NOT NULL, era INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(serial, channel, era, clock)) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO measurement_v2 SELECT serial, channel, ts, time, value, error,"
    " CAST(strftime('%s', time) AS INTEGER) - 883612800, 0 FROM measurement;"
    "DROP TABLE measurement;"
    "ALTER TABLE measurement_v2 RENAME TO measurement;"
    // Who read what, and when: for tavocli status and many collectors in one store.
    "ALTER TABLE logger ADD COLUMN last_read TEXT;"
    "ALTER TABLE logger ADD COLUMN last_error TEXT;"
    "ALTER TABLE logger ADD COLUMN collector TEXT;"
    "ALTER TABLE logger ADD COLUMN last_value_ts INTEGER;"
    "ALTER TABLE logger ADD COLUMN last_value_time TEXT;"
    "ALTER TABLE upload ADD COLUMN collector TEXT;"
    "CREATE TABLE collector(name TEXT PRIMARY KEY, started TEXT, ended TEXT, every REAL, rounds INTEGER,"
    " errors INTEGER, backlog INTEGER);",
    // Retention: what was dropped stays dropped.
    "CREATE TABLE retention(id INTEGER PRIMARY KEY CHECK(id = 1), dropped_before INTEGER NOT NULL);",
    // The notifier's ledger: the alarms, what each route told, the queue of notices.
    "CREATE TABLE alarm(key TEXT PRIMARY KEY, kind TEXT, serial INTEGER, channel INTEGER, logger TEXT, unit TEXT,"
    " value REAL, limit_value REAL, logger_time TEXT, since TEXT, cleared TEXT, text TEXT);"
    "CREATE TABLE alarm_told(route TEXT, key TEXT, told INTEGER, PRIMARY KEY(route, key));"
    "CREATE TABLE notice(id INTEGER PRIMARY KEY, route TEXT, created INTEGER, subject TEXT, text TEXT, json TEXT,"
    " attempts INTEGER NOT NULL DEFAULT 0, next_try INTEGER, sent INTEGER, error TEXT);"
    "CREATE INDEX notice_due ON notice(next_try) WHERE sent IS NULL;",
};

// A batch that changes fewer rows than this was the last one, so the loops of drop_before compare
// their count with it. 25000 old rows go in batches of 10000, 10000 and 5000; exactly 20000 need a
// third, empty batch to end the loop.
constexpr long kDropBatch = 10000;  // rows per delete of drop_before

// The logger's clock reading of the instant ts, moved by shift seconds, within the 64 bits.
int64_t clock_of(int64_t ts, int64_t shift)
{
    // Both shifts are joined first, so that one overflow check below covers the whole move.
    const int64_t d = shift - kClockEpoch;
    // The bound is tested before the addition, because signed overflow is undefined in C++. With d
    // = -10 and ts = INT64_MIN + 3 the next test finds ts below INT64_MIN + 10 and returns
    // INT64_MIN. Callers can thus pass the extreme values as an open end of a range.
    if (d > 0 && ts > INT64_MAX - d) return INT64_MAX;
    if (d < 0 && ts < INT64_MIN - d) return INT64_MIN;
    return ts + d;
}

// Each name is the index of its text in kSql and of its prepared statement in stmt_. The compiler
// does not check that the two lists agree, so a new statement goes to the same position in both,
// before kStmtCount.
enum Stmt {
    kLogger,
    // An empty name is bound as NULL and leaves the stored name alone, while last_seen is
    // overwritten.
    kSeen,
    kChannel,
    // A row whose (serial, channel, era, clock) is already there is ignored: the first value
    // stored for a clock reading stays, and importing the same values again changes nothing.
    kSample,
    kEvent,
    kUpload,
    // Moves the last value forward only: a file without lines (?4) or one older than the stored
    // instant changes nothing. It is an UPDATE, so the logger's row must exist already; begin_file
    // makes it.
    kLastValue,
    // last_error is replaced on each read, so a success sets it back to NULL. last_read and
    // collector keep their old contents when the new ones are empty.
    kRead,
    // rounds counts up from 1 on each conflict; errors and backlog are those of the latest round,
    // not sums.
    kRound,
    kFiles,
    kLoggers,
    kCollectors,
    // chan steps through the channels from ?7 to ?8 and k through the eras of each. A search that
    // finds no further key yields NULL, which makes the WHERE of the recursion fail and ends it.
    // The clock range narrows the search on the key, and the test on ts then picks the exact rows.
    kSeries,
    kHorizon,
    kSetHorizon,
    // The rows are picked by a subquery, because SQLite accepts LIMIT directly on a DELETE only
    // when it was built with that option.
    kDropEvents,
    // The triples compare from left to right: after (7, 1, 0) comes (7, 1, 1) if there is such an
    // era, else the next channel of 7, else the next serial.
    kNextSeries,
    kDropValues,
    kOpenAlarms,
    kTold,
    // A known key gets new contents except for serial and channel, which stay as first inserted.
    // An empty ?11 becomes NULL, which is what kOpenAlarms takes for an open alarm.
    kSaveAlarm,
    // next_try starts as the time of creation, so a new notice is due at once.
    kQueue,
    kSetTold,
    kDue,
    // attempts grows whether the notice was sent or not. The CASE has no ELSE, so sent stays NULL
    // after a failure and the notice remains in the queue.
    kNoticeDone,
    kChannels,
    // Newest means the highest era, then the highest clock in it, not the highest ts. A channel
    // without measurements gives no row.
    kLatest,
    // The integer division numbers the buckets from ?3: with ?3 = 1000 and ?5 = 60, ts 1059 falls
    // into bucket 0 and ts 1060 into bucket 1. A bucket without rows is absent from the result.
    kBuckets,
    // Newest first, so the limit cuts off the oldest events of the range.
    kEvents,
    kStmtCount
};

// The numbers ?1, ?2 and so on follow the order of the values that the methods pass to run(),
// batch() and rows(). Where a text has nullif(?, ''), an empty string means "not given" and is
// stored as NULL.
constexpr std::array<const char *, kStmtCount> kSql = {
    "INSERT INTO logger(serial, name) VALUES(?1, ?2) ON CONFLICT(serial) DO UPDATE SET name = excluded.name",
    "INSERT INTO logger(serial, name, last_seen) VALUES(?1, nullif(?2, ''), ?3) ON CONFLICT(serial) DO UPDATE SET"
    " name = coalesce(excluded.name, name), last_seen = excluded.last_seen",
    "INSERT INTO channel(serial, channel, name, unit) VALUES(?1, ?2, ?3, ?4) ON CONFLICT(serial, channel)"
    " DO UPDATE SET name = excluded.name, unit = excluded.unit",
    "INSERT OR IGNORE INTO measurement(serial, channel, ts, time, value, error, clock, era)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
    "INSERT INTO event(serial, ts, time, kind, text) VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT DO NOTHING",
    "INSERT INTO upload(serial, file, stored, first_ts, last_ts, lines, collector)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, nullif(?7, '')) ON CONFLICT DO NOTHING",
    "UPDATE logger SET last_value_ts = ?2, last_value_time = ?3 WHERE serial = ?1 AND ?4 > 0"
    " AND coalesce(last_value_ts, 0) < ?2",
    "INSERT INTO logger(serial, last_read, last_error, collector) VALUES(?1, nullif(?2, ''), nullif(?3, ''),"
    " nullif(?4, '')) ON CONFLICT(serial) DO UPDATE SET last_read = coalesce(excluded.last_read, last_read),"
    " last_error = excluded.last_error, collector = coalesce(excluded.collector, collector)",
    "INSERT INTO collector(name, started, ended, every, rounds, errors, backlog) VALUES(?1, ?2, ?3, ?4, 1, ?5, ?6)"
    " ON CONFLICT(name) DO UPDATE SET started = excluded.started, ended = excluded.ended, every = excluded.every,"
    " rounds = rounds + 1, errors = excluded.errors, backlog = excluded.backlog",
    "SELECT file FROM upload",
    "SELECT serial, coalesce(name, ''), coalesce(last_seen, ''), coalesce(last_read, ''), coalesce(last_error, ''),"
    " coalesce(collector, ''), coalesce(last_value_ts, 0), coalesce(last_value_time, '') FROM logger ORDER BY serial",
    "SELECT name, coalesce(started, ''), coalesce(ended, ''), coalesce(every, 0), coalesce(rounds, 0),"
    " coalesce(errors, 0), coalesce(backlog, 0) FROM collector ORDER BY name",
    // ts has no index: the rows of an instant lie within kZoneSlack of its clock reading (?5 .. ?6)
    // on the key, in each (channel, era) of the serial's channels ?7 .. ?8; each step from one
    // channel or era to the next is one search.
    "WITH RECURSIVE chan(channel) AS (SELECT min(channel) FROM measurement WHERE serial = ?1 AND channel >= ?7"
    " UNION ALL SELECT (SELECT min(channel) FROM measurement WHERE serial = ?1 AND channel > chan.channel) FROM chan"
    " WHERE chan.channel < ?8),"
    " k(channel, era) AS (SELECT channel, (SELECT min(era) FROM measurement WHERE serial = ?1"
    " AND channel = chan.channel) FROM chan WHERE chan.channel <= ?8 UNION ALL SELECT channel, (SELECT min(era)"
    " FROM measurement WHERE serial = ?1 AND channel = k.channel AND era > k.era) FROM k WHERE k.era IS NOT NULL)"
    " SELECT m.channel, m.ts, m.time, m.value, m.error, c.unit FROM k JOIN measurement m ON m.serial = ?1"
    " AND m.channel = k.channel AND m.era = k.era AND m.clock BETWEEN ?5 AND ?6 LEFT JOIN channel c"
    " ON c.serial = m.serial AND c.channel = m.channel WHERE m.ts BETWEEN ?3 AND ?4"
    " ORDER BY m.era, m.clock, m.channel",
    "SELECT dropped_before FROM retention",
    "INSERT INTO retention(id, dropped_before) VALUES(1, ?1) ON CONFLICT(id) DO UPDATE SET"
    " dropped_before = excluded.dropped_before",
    "DELETE FROM event WHERE rowid IN (SELECT rowid FROM event WHERE ts < ?1 LIMIT ?2)",
    // The key's next (serial, channel, era): one search each, however many rows they hold.
    "SELECT serial, channel, era FROM measurement WHERE (serial, channel, era) > (?1, ?2, ?3)"
    " ORDER BY serial, channel, era LIMIT 1",
    // The old values of one era lie at the start of its clock range, below ?4 (kZoneSlack).
    "DELETE FROM measurement WHERE serial = ?1 AND channel = ?2 AND era = ?3 AND clock IN (SELECT clock FROM"
    " measurement WHERE serial = ?1 AND channel = ?2 AND era = ?3 AND clock < ?4 AND ts < ?5 ORDER BY clock"
    " LIMIT ?6)",
    "SELECT key, kind, serial, channel, logger, unit, value, limit_value, logger_time, since, text FROM alarm"
    " WHERE cleared IS NULL ORDER BY key",
    "SELECT route, key, told FROM alarm_told",
    "INSERT INTO alarm(key, kind, serial, channel, logger, unit, value, limit_value, logger_time, since, cleared, text)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, nullif(?11, ''), ?12) ON CONFLICT(key) DO UPDATE SET"
    " kind = excluded.kind, logger = excluded.logger, unit = excluded.unit, value = excluded.value,"
    " limit_value = excluded.limit_value, logger_time = excluded.logger_time, since = excluded.since,"
    " cleared = excluded.cleared, text = excluded.text",
    "INSERT INTO notice(route, created, subject, text, json, next_try) VALUES(?1, ?2, ?3, ?4, ?5, ?2)",
    "INSERT INTO alarm_told(route, key, told) VALUES(?1, ?2, ?3) ON CONFLICT(route, key) DO UPDATE SET"
    " told = excluded.told",
    "SELECT id, route, subject, text, json, attempts FROM notice WHERE sent IS NULL AND next_try <= ?1 ORDER BY id",
    "UPDATE notice SET attempts = attempts + 1, sent = CASE WHEN ?2 THEN ?3 END, error = nullif(?4, ''),"
    " next_try = ?5 WHERE id = ?1",
    "SELECT channel, coalesce(name, ''), coalesce(unit, '') FROM channel WHERE serial = ?1 ORDER BY channel",
    // The newest key of each channel is one backward search of the primary key.
    "SELECT c.channel, m.ts, m.time, m.value, m.error, c.unit FROM channel c JOIN measurement m"
    " ON m.serial = c.serial AND m.channel = c.channel AND (m.era, m.clock) = (SELECT x.era, x.clock FROM"
    " measurement x WHERE x.serial = c.serial AND x.channel = c.channel ORDER BY x.era DESC, x.clock DESC"
    " LIMIT 1) WHERE c.serial = ?1 ORDER BY c.channel",
    // As the series: near the clock readings ?6 .. ?7 in each era of the channel.
    "WITH RECURSIVE e(era) AS (SELECT min(era) FROM measurement WHERE serial = ?1 AND channel = ?2"
    " UNION ALL SELECT (SELECT min(era) FROM measurement WHERE serial = ?1 AND channel = ?2 AND era > e.era)"
    " FROM e WHERE e.era IS NOT NULL)"
    " SELECT min(m.ts), max(m.ts), min(m.value), max(m.value), avg(m.value), count(m.value), count(*) FROM e"
    " JOIN measurement m ON m.serial = ?1 AND m.channel = ?2 AND m.era = e.era AND m.clock BETWEEN ?6 AND ?7"
    " WHERE m.ts BETWEEN ?3 AND ?4 GROUP BY (m.ts - ?3) / ?5 ORDER BY 1",
    "SELECT ts, coalesce(time, ''), coalesce(kind, ''), coalesce(text, '') FROM event WHERE serial = ?1"
    " AND ts BETWEEN ?2 AND ?3 ORDER BY ts DESC LIMIT ?4",
};

// open() must succeed before any other method is used. An import runs begin_file, then the put_
// methods, then commit_file or abandon_file, all in one transaction. Methods that begin a
// transaction of their own (drop_before, write_round) cannot run inside it, as SQLite does not
// nest BEGIN. Each method reports failure by its result and leaves the reason in error_.
class SqliteStore final : public Store {
public:
    explicit SqliteStore(std::string path) : path_(std::move(path)) {}
    ~SqliteStore() override
    {
        // The order matters: an unfinished import is rolled back, then the statements are
        // finalized, since sqlite3_close refuses a connection that still has some. After a failed
        // open() the remaining null statements are harmless to finalize.
        abandon_file();
        for (sqlite3_stmt *s : stmt_) sqlite3_finalize(s);
        sqlite3_close(db_);
    }

    // On failure the handle stays in db_ for error() and is closed by the destructor.
    bool open()
    {
        // A store belongs to one thread: no locking inside the library.
        if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return fail("cannot open");
        // Readers (Grafana, a query) and a second collector wait for a writer instead of failing.
        sqlite3_busy_timeout(db_, 10000);
        // A full memory's file touches some thousand pages: they stay cached for its transaction.
        if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") ||
            !exec("PRAGMA cache_size=-16384") || !migrate())
            return false;
        // The -wal and -shm files stay after the end: a reader that may not write the folder
        // (Grafana in the service's group) opens the store read-only at any time.
        int persist = 1;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        // This has to come after migrate(): preparing checks each text against the schema, and the
        // texts name tables and columns of the newest one.
        for (int i = 0; i < kStmtCount; ++i)
            if (sqlite3_prepare_v3(db_, kSql[i], -1, SQLITE_PREPARE_PERSISTENT, &stmt_[i], nullptr) != SQLITE_OK)
                return fail("cannot prepare");
        return true;
    }

    // If the horizon or the logger's row fails after BEGIN, in_file_ stays true and the
    // transaction stays open until abandon_file, the next begin_file or the destructor rolls it
    // back.
    bool begin_file(unsigned serial, const std::string &name) override
    {
        abandon_file();
        // IMMEDIATE takes the write lock now, waiting up to the busy timeout. The horizon read
        // below therefore holds for the whole import: no other connection can move it before the
        // commit.
        if (!exec("BEGIN IMMEDIATE")) return false;
        in_file_ = true;
        added_ = 0;
        // Before the first retention the table is empty and the callback below does not run, so
        // this value stays and no sample is too old.
        horizon_ = INT64_MIN;
        return rows(kHorizon, [&](sqlite3_stmt *st) { horizon_ = sqlite3_column_int64(st, 0); }) &&
               run(kLogger, {Int(serial), Text(name)});
    }

    bool put_channel(unsigned serial, const ChannelInfo &c) override
    {
        return run(kChannel, {Int(serial), Int(c.channel), Text(c.name), Text(c.unit)});
    }

    bool put_sample(unsigned serial, const Sample &s) override
    {
        // A value older than the horizon counts as handled, not as an error, and is missing from
        // added_. One exactly at the horizon is stored, just as drop_before keeps it.
        if (s.ts < horizon_) return true;
        sqlite3_stmt *st = stmt_[kSample];
        sqlite3_bind_int64(st, 1, serial);
        sqlite3_bind_int(st, 2, s.channel);
        sqlite3_bind_int64(st, 3, s.ts);
        // SQLITE_STATIC makes SQLite use the caller's memory without a copy. That holds here
        // because s outlives the step below, and the next call binds all parameters anew before it
        // steps.
        sqlite3_bind_text(st, 4, s.time.data(), static_cast<int>(s.time.size()), SQLITE_STATIC);
        // Either value or error is stored and the other is NULL. Bind has no kind for NULL, which
        // is why run() does not fit here.
        if (s.value) sqlite3_bind_double(st, 5, *s.value);
        else sqlite3_bind_null(st, 5);
        if (s.value) sqlite3_bind_null(st, 6);
        else sqlite3_bind_text(st, 6, s.error.data(), static_cast<int>(s.error.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st, 7, s.clock);
        sqlite3_bind_int64(st, 8, s.era);
        if (!step(st)) return false;
        // 1 for a new row, 0 when the key existed and the insert was ignored; added_ thus counts
        // new values, not lines read.
        added_ += sqlite3_changes(db_);
        return true;
    }

    bool put_event(unsigned serial, const Event &e) override
    {
        // The same horizon as for samples; an event repeated with equal serial, ts, kind and text
        // is dropped by the index event_once. Events do not count in added_.
        if (e.ts < horizon_) return true;
        return run(kEvent, {Int(serial), Int(e.ts), Text(e.time), Text(e.kind), Text(e.text)});
    }

    // Returns the number of new values, where 0 is a success (a file whose values were all known),
    // or -1 on failure with the import rolled back.
    long commit_file(const UploadInfo &u) override
    {
        // Without an open transaction each statement below would commit by itself and list a file
        // as imported without its values.
        if (!in_file_) {
            error_ = "no file is being imported";
            return -1;
        }
        // The upload row commits together with the values, so imported_files names a file only
        // once its values are in the store.
        if (!run(kUpload, {Int(u.serial), Text(u.file), Text(u.stored), Int(u.first_ts), Int(u.last_ts),
                           Int(u.lines), Text(collector_)}) ||
            !run(kLastValue, {Int(u.serial), Int(u.last_ts), Text(u.last_time), Int(u.lines)}) ||
            !exec("COMMIT")) {
            abandon_file();
            return -1;
        }
        in_file_ = false;
        return added_;
    }

    void abandon_file() override
    {
        // Called directly instead of through exec(), so that a failing rollback does not replace
        // the message of the error that led here.
        if (in_file_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        in_file_ = false;
    }

    // dropped counts measurements, not events. Each batch commits by itself, so after a failure
    // the earlier deletes remain and dropped tells how many values they took; a new call carries
    // on from there.
    bool drop_before(int64_t ts, long &dropped) override
    {
        dropped = 0;
        if (in_file_) {
            error_ = "cannot drop values from the store " + path_ + " while a file is imported";
            return false;
        }
        // The horizon first: an import that comes between the batches skips the old values.
        long n = 0;
        if (!batch(kSetHorizon, {Int(ts)}, n)) return false;
        do {
            if (!batch(kDropEvents, {Int(ts), Int(kDropBatch)}, n)) return false;
        } while (n == kDropBatch);
        // A value before ts can show a clock reading up to kZoneSlack ahead, so the search on the
        // key goes that far. The statement still compares ts itself, and newer values inside the
        // margin are kept.
        const int64_t below = clock_of(ts, kZoneSlack);
        // Starts below the keys in use; each round then looks for the next greater one.
        int64_t key[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
        for (;;) {
            bool more = false;
            if (!rows(kNextSeries,
                      [&](sqlite3_stmt *st) {
                          // Writing to key here does not disturb the running search: Int() copied
                          // the old values before it began.
                          for (int i = 0; i < 3; ++i) key[i] = sqlite3_column_int64(st, i);
                          more = true;
                      },
                      {Int(key[0]), Int(key[1]), Int(key[2])}))
                return false;
            // The search is strictly greater than the last key, so a series that still holds newer
            // values is passed once and the loop ends behind the last one.
            if (!more) return true;
            do {
                // rows() has reset its search by now, so no read stays open across these
                // transactions and other writers get their turn between them.
                if (!batch(kDropValues,
                           {Int(key[0]), Int(key[1]), Int(key[2]), Int(below), Int(ts), Int(kDropBatch)}, n))
                    return false;
                dropped += n;
            } while (n == kDropBatch);
        }
    }

    bool saw_logger(unsigned serial, const std::string &name, const std::string &seen) override
    {
        return run(kSeen, {Int(serial), Text(name), Text(seen)});
    }

    void set_collector(const std::string &name) override { collector_ = name; }

    bool logger_read(const ReadInfo &r) override
    {
        // A failed read passes an empty time, which keeps the last successful one in last_read;
        // the error is then stored beside it.
        return run(kRead, {Int(r.serial), Text(r.error.empty() ? r.when : ""), Text(r.error), Text(collector_)});
    }

    bool round_done(const RoundInfo &r) override
    {
        // Without set_collector the name is the empty text, and the round is counted in a row of
        // that name.
        sqlite3_stmt *st = stmt_[kRound];
        sqlite3_bind_text(st, 1, collector_.data(), static_cast<int>(collector_.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, r.started.data(), static_cast<int>(r.started.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 3, r.ended.data(), static_cast<int>(r.ended.size()), SQLITE_STATIC);
        sqlite3_bind_double(st, 4, r.every);
        sqlite3_bind_int64(st, 5, r.errors);
        sqlite3_bind_int64(st, 6, r.backlog);
        return step(st);
    }

    bool imported_files(const std::function<void(const std::string &file)> &file) override
    {
        return rows(kFiles, [&](sqlite3_stmt *st) { file(column_text(st, 0)); });
    }

    bool read_status(std::vector<LoggerStatus> &loggers, std::vector<CollectorStatus> &collectors) override
    {
        // Appends to both vectors without clearing them. The two queries are separate reads, so
        // another writer may commit between them, and a failure of the second leaves loggers
        // filled.
        return rows(kLoggers,
                    [&](sqlite3_stmt *st) {
                        loggers.push_back({static_cast<unsigned>(sqlite3_column_int64(st, 0)), column_text(st, 1),
                                           column_text(st, 2), column_text(st, 3), column_text(st, 4),
                                           column_text(st, 5), sqlite3_column_int64(st, 6), column_text(st, 7)});
                    }) &&
               rows(kCollectors, [&](sqlite3_stmt *st) {
                   collectors.push_back({column_text(st, 0), column_text(st, 1), column_text(st, 2),
                                         sqlite3_column_double(st, 3),
                                         static_cast<long>(sqlite3_column_int64(st, 4)),
                                         static_cast<long>(sqlite3_column_int64(st, 5)),
                                         static_cast<long>(sqlite3_column_int64(st, 6))});
               });
    }

    // Channel 0 stands for all channels. The rows come in the order of era and clock, the logger's
    // own order, so ts need not rise from row to row.
    bool read_series(unsigned serial, int channel, int64_t from, int64_t to,
                     const std::function<void(const SeriesRow &)> &row) override
    {
        sqlite3_stmt *st = stmt_[kSeries];
        // A statement that is still in progress, such as one left by a callback that threw, does
        // not accept new values.
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, serial);
        // The statement has no ?2; bind() numbers its values without gaps and could not skip it.
        sqlite3_bind_int64(st, 3, from);
        sqlite3_bind_int64(st, 4, to);
        // The clock range is widened by kZoneSlack on both sides, since it only has to contain the
        // wanted rows; ?3 and ?4 decide on the exact instants.
        sqlite3_bind_int64(st, 5, clock_of(from, -kZoneSlack));
        sqlite3_bind_int64(st, 6, clock_of(to, kZoneSlack));
        // Channel 5 gives the range 5 to 5, channel 0 the whole range of 64 bits.
        sqlite3_bind_int64(st, 7, channel == 0 ? INT64_MIN : channel);
        sqlite3_bind_int64(st, 8, channel == 0 ? INT64_MAX : channel);
        // One object serves all rows, so the callback must copy what it wants to keep.
        SeriesRow r;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            r.channel = sqlite3_column_int(st, 0);
            r.ts = sqlite3_column_int64(st, 1);
            r.time = column_text(st, 2);
            // Without this a row with an error would carry the value of the row before it.
            r.value.reset();
            // sqlite3_column_double gives 0.0 for NULL, so the type is what tells a missing value
            // from a measured zero.
            if (sqlite3_column_type(st, 3) != SQLITE_NULL) r.value = sqlite3_column_double(st, 3);
            r.error = column_text(st, 4);
            r.unit = column_text(st, 5);
            row(r);
        }
        sqlite3_reset(st);
        return rc == SQLITE_DONE || fail("cannot read");
    }

    // ---- the notifier's ledger

    bool load_alarms(std::vector<AlarmState> &open) override
    {
        return rows(kOpenAlarms, [&](sqlite3_stmt *st) {
            AlarmState a;
            a.key = column_text(st, 0);
            // A kind that kind_of does not know is loaded as Store instead of failing the whole
            // load.
            a.kind = kind_of(column_text(st, 1)).value_or(AlarmKind::Store);
            a.serial = static_cast<unsigned>(sqlite3_column_int64(st, 2));
            a.channel = sqlite3_column_int(st, 3);
            a.logger = column_text(st, 4);
            a.unit = column_text(st, 5);
            a.value = sqlite3_column_double(st, 6);
            a.limit = sqlite3_column_double(st, 7);
            a.logger_time = column_text(st, 8);
            a.since = column_text(st, 9);
            a.text = column_text(st, 10);
            open.push_back(std::move(a));
        });
    }

    // Entries are set by (route, key) over what the map holds already; others in it stay.
    bool load_told(std::map<std::pair<std::string, std::string>, int64_t> &told) override
    {
        return rows(kTold, [&](sqlite3_stmt *st) {
            told[{column_text(st, 0), column_text(st, 1)}] = sqlite3_column_int64(st, 2);
        });
    }

    // Alarms, queued notices and told marks are written together or not at all. Otherwise a crash
    // between them could leave a notice queued without its mark, or a mark without its notice.
    bool write_round(const RoundRecord &r) override
    {
        if (!exec("BEGIN IMMEDIATE")) return false;
        bool ok = true;
        // After the first failure ok short-circuits the remaining writes, so error_ keeps the
        // message of the one that failed.
        for (const AlarmState &a : r.alarms)
            ok = ok && run(kSaveAlarm, {Text(a.key), Text(kind_name(a.kind)), Int(a.serial), Int(a.channel),
                                        Text(a.logger), Text(a.unit), Real(a.value), Real(a.limit),
                                        Text(a.logger_time), Text(a.since), Text(a.cleared), Text(a.text)});
        for (const auto &[route, n] : r.notices)
            ok = ok && run(kQueue, {Text(route), Int(r.now), Text(n.subject), Text(n.text), Text(n.json)});
        for (const auto &[route, key] : r.told) ok = ok && run(kSetTold, {Text(route), Text(key), Int(r.now)});
        if (ok && exec("COMMIT")) return true;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

    // Reading does not take a notice out of the queue: it comes back on each call until
    // notice_done marks it sent or moves its next_try beyond now.
    bool due_notices(int64_t now, std::vector<Queued> &out) override
    {
        return rows(kDue,
                    [&](sqlite3_stmt *st) {
                        out.push_back({static_cast<long>(sqlite3_column_int64(st, 0)), column_text(st, 1),
                                       Notice{column_text(st, 2), column_text(st, 3), column_text(st, 4)},
                                       static_cast<long>(sqlite3_column_int64(st, 5))});
                    },
                    {Int(now)});
    }

    // A failure at now = 1000 with next_try = 1060 raises attempts by one, stores the error and
    // makes the notice due again from 1060. After a success sent holds now, and next_try no longer
    // matters. An unknown id changes no row and still returns true.
    bool notice_done(long id, bool sent, const std::string &error, int64_t now, int64_t next_try) override
    {
        // The conditional makes a temporary string that lives to the end of this whole statement,
        // hence past the step inside run(). A Bind built from it on a line of its own would point
        // to freed memory.
        return run(kNoticeDone, {Int(id), Int(sent), Int(now), Text(sent ? "" : error), Int(next_try)});
    }

    // The text of the latest failure; a later success does not clear it, so it has a meaning only
    // right after a method has failed.
    const std::string &error() const override { return error_; }
    std::string where() const override { return path_; }

    // ---- read by the web page

    bool read_channels(unsigned serial, std::vector<ChannelInfo> &out) override
    {
        return rows(kChannels,
                    [&](sqlite3_stmt *st) {
                        out.push_back({sqlite3_column_int(st, 0), column_text(st, 1), column_text(st, 2)});
                    },
                    {Int(serial)});
    }

    bool read_latest(unsigned serial, std::vector<SeriesRow> &out) override
    {
        return rows(kLatest,
                    [&](sqlite3_stmt *st) {
                        SeriesRow r;
                        r.channel = sqlite3_column_int(st, 0);
                        r.ts = sqlite3_column_int64(st, 1);
                        r.time = column_text(st, 2);
                        if (sqlite3_column_type(st, 3) != SQLITE_NULL) r.value = sqlite3_column_double(st, 3);
                        r.error = column_text(st, 4);
                        r.unit = column_text(st, 5);
                        out.push_back(std::move(r));
                    },
                    {Int(serial)});
    }

    // Buckets are aligned to from, and a width below 1 is taken as 1 so that the division in
    // kBuckets has a valid divisor. first and last are the instants of the outermost rows found,
    // not the edges of the bucket.
    bool read_buckets(unsigned serial, int channel, int64_t from, int64_t to, int64_t width,
                      const std::function<void(const SeriesBucket &)> &bucket) override
    {
        return rows(kBuckets,
                    [&](sqlite3_stmt *st) {
                        SeriesBucket b;
                        b.first = sqlite3_column_int64(st, 0);
                        b.last = sqlite3_column_int64(st, 1);
                        b.values = static_cast<long>(sqlite3_column_int64(st, 5));
                        b.rows = static_cast<long>(sqlite3_column_int64(st, 6));
                        // A bucket that holds nothing but errors has rows above 0 and values 0;
                        // SQLite's min, max and avg are NULL then, and the fields keep their
                        // defaults.
                        if (b.values > 0) {
                            b.min = sqlite3_column_double(st, 2);
                            b.max = sqlite3_column_double(st, 3);
                            b.mean = sqlite3_column_double(st, 4);
                        }
                        bucket(b);
                    },
                    {Int(serial), Int(channel), Int(from), Int(to), Int(width < 1 ? 1 : width),
                     Int(clock_of(from, -kZoneSlack)), Int(clock_of(to, kZoneSlack))});
    }

    // A negative limit means no limit to SQLite.
    bool read_events(unsigned serial, int64_t from, int64_t to, long limit, std::vector<EventRow> &out) override
    {
        return rows(kEvents,
                    [&](sqlite3_stmt *st) {
                        out.push_back({sqlite3_column_int64(st, 0), column_text(st, 1), column_text(st, 2),
                                       column_text(st, 3)});
                    },
                    {Int(serial), Int(from), Int(to), Int(limit)});
    }

private:
    // A bound value of run(): an integer, a number or a text.
    struct Bind {
        enum { kInt, kReal, kText } kind;
        int64_t i;
        double d;
        // A view, not a copy: the text must live until the statement has been stepped.
        std::string_view t;
    };
    static Bind Int(int64_t v) { return {Bind::kInt, v, 0, {}}; }
    static Bind Real(double v) { return {Bind::kReal, 0, v, {}}; }
    static Bind Text(std::string_view v) { return {Bind::kText, 0, 0, v}; }

    void bind(sqlite3_stmt *st, std::initializer_list<Bind> binds)
    {
        // SQLite numbers parameters from 1, so the first value of the list becomes ?1.
        int n = 0;
        for (const Bind &b : binds) {
            ++n;
            if (b.kind == Bind::kText)
                sqlite3_bind_text(st, n, b.t.data(), static_cast<int>(b.t.size()), SQLITE_STATIC);
            else if (b.kind == Bind::kReal) sqlite3_bind_double(st, n, b.d);
            else sqlite3_bind_int64(st, n, b.i);
        }
    }

    // For statements that return no rows; a row would count as a failure in step().
    bool run(Stmt which, std::initializer_list<Bind> binds)
    {
        bind(stmt_[which], binds);
        return step(stmt_[which]);
    }

    // One statement in a write transaction of its own; changed gets the rows it changed.
    bool batch(Stmt which, std::initializer_list<Bind> binds, long &changed)
    {
        changed = 0;
        if (!exec("BEGIN IMMEDIATE")) return false;
        if (run(which, binds)) {
            changed = sqlite3_changes(db_);
            if (exec("COMMIT")) return true;
        }
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        // The rollback has brought the rows back, so none count as changed.
        changed = 0;
        return false;
    }

    // row is called while the statement is in progress and must not run the same Stmt again. When
    // a later step fails, the rows before it have already been handed over, so a false result can
    // come with partly filled output.
    template <class Row> bool rows(Stmt which, const Row &row, std::initializer_list<Bind> binds = {})
    {
        sqlite3_stmt *st = stmt_[which];
        bind(st, binds);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(st);
        // Ends the read; a statement left in progress would hold its snapshot and keep the WAL
        // from being reset.
        sqlite3_reset(st);
        return rc == SQLITE_DONE || fail("cannot read");
    }

    bool step(sqlite3_stmt *st)
    {
        const int rc = sqlite3_step(st);
        // Reset on success and failure alike, so that the next call can bind again; the outcome is
        // already kept in rc.
        sqlite3_reset(st);
        return rc == SQLITE_DONE || fail("cannot write");
    }

    static std::string column_text(sqlite3_stmt *st, int col)
    {
        // SQLite's pointer is valid only until the next step or reset, so the text is copied out.
        // NULL becomes an empty string.
        const auto *p = sqlite3_column_text(st, col);
        return p ? reinterpret_cast<const char *>(p) : "";
    }

    // Runs all statements in sql, as the schema steps need, and stops at the first that fails.
    bool exec(const char *sql)
    {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail("cannot update");
    }

    int user_version()
    {
        sqlite3_stmt *st = nullptr;
        // -1 means that the version could not be read; a new database file reports 0.
        int v = -1;
        if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return v;
    }

    bool migrate()
    {
        // The lock is taken before the version is read, so of two processes that open a new store
        // at once the second waits and then finds the schema complete.
        if (!exec("BEGIN IMMEDIATE")) return false;
        const int have = user_version();
        const int want = static_cast<int>(kSteps.size());
        bool ok = have >= 0 && have <= want;
        if (have > want)
            error_ = path_ + ": made by a newer tavocli (schema " + std::to_string(have) + ", this one knows " +
                     std::to_string(want) + ")";
        for (int v = have; ok && v < want; ++v)
            ok = exec(kSteps[v]) && exec(("PRAGMA user_version=" + std::to_string(v + 1)).c_str());
        if (ok) return exec("COMMIT");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (have < 0) fail("cannot read the schema version of");
        return false;
    }

    // Returns false so that callers can end with it directly. It must run before another SQLite
    // call on db_ replaces the message. db_ is null only if SQLite could not allocate the handle.
    bool fail(const char *what)
    {
        error_ = std::string(what) + " the store " + path_ + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        return false;
    }

    std::string path_;
    sqlite3 *db_ = nullptr;
    // One statement per Stmt, null until open() prepares it.
    std::array<sqlite3_stmt *, kStmtCount> stmt_{};
    std::string error_;
    // True from a successful BEGIN in begin_file until the commit or rollback; abandon_file relies
    // on it to be harmless at any time.
    bool in_file_ = false;
    long added_ = 0;
    int64_t horizon_ = INT64_MIN;  // older values and events are not stored (drop_before)
    // Recorded with uploads, reads and rounds, so set_collector should come before them; empty
    // until then.
    std::string collector_;
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string &path, std::string &error)
{
    auto s = std::make_unique<SqliteStore>(path);
    if (s->open()) return s;
    // Copied out before s goes out of scope and closes the half-opened store.
    error = s->error();
    return nullptr;
}

}  // namespace host
