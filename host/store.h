// store: the measurement store of the collector. One series per logger and channel, filled by
// importing raw files; one interface, one class per backend (SQLite file, PostgreSQL server).
//
// Tables (created and migrated by open_store):
//   logger(serial, name, last_seen)                  serial is the 24-bit number
//   channel(serial, channel, name, unit)             channel numbered as the export names it (from 1)
//   measurement(serial, channel, ts, time, value, error, clock, era)
//                                                    clock the logger's own clock reading (seconds
//                                                    since 1998-01-01 00:00:00 as it counts: no
//                                                    zone, no daylight saving), time the same as
//                                                    'YYYY-MM-DD hh:mm:ss', era how often its clock
//                                                    was set back before; ts the instant, Unix
//                                                    seconds under the PC's time zone; value NULL +
//                                                    error text where the logger stored an error code
//   event(serial, ts, time, kind, text)
//   upload(serial, file, stored, first_ts, last_ts, lines, collector)
//   logger also keeps last_read, last_error, collector (who read it last) and the instant and
//   time of its newest stored line (last_value_ts, last_value_time)
//   collector(name, started, ended, every, rounds, errors, backlog)   the last round of each
//   retention(id, dropped_before)                    one row: the instant drop_before last dropped to
//   alarm, alarm_told, notice                        the notifier's ledger (host/notify_ledger.h)
// A measurement is keyed on (serial, channel, era, clock): the logger's clock runs on through
// both daylight-saving changes, where the PC's local time repeats or skips an hour, and a reading
// that comes again after a clock set back has an era of its own. (PostgreSQL's table, partitioned
// by month, has ts in its key as well; the store keeps the four unique itself.) A measurement,
// event or upload that is already stored is never added again, so that a file can be imported
// twice and a full upload can follow incremental ones. ts is the logger's time read in the PC's
// zone, so under any zone it lies within a day of clock + kClockEpoch: the backends rely on that
// to look for a stored key, or for values older than an instant, only near where they can be.
//
// Every value reaches the database as a bound parameter; no statement is built from data.
//
// Threads: a Store belongs to one thread at a time.
#ifndef HOST_STORE_H
#define HOST_STORE_H

#include <host/notify_ledger.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

constexpr int64_t kClockEpoch = 883612800;  // the logger's clock 0, 1998-01-01 00:00:00, in Unix seconds
constexpr int64_t kZoneSlack = 2 * 86400;   // more than ts and clock + kClockEpoch differ under any zone

// One value of one line. time points to 'YYYY-MM-DD hh:mm:ss'.
struct Sample {
    int channel = 0;
    int64_t ts = 0;
    std::string_view time;
    std::optional<double> value;  // empty: the logger stored an error code
    std::string_view error;       // its text, e.g. "(NO VALUE)"
    int64_t clock = 0;            // the logger's clock reading of time
    int64_t era = 0;              // its clock set backs before
};

struct Event {
    int64_t ts = 0;
    std::string_view time;
    std::string_view kind;  // "new file", "parameter change", "firmware reset", "GSM transfer", "memory error"
    std::string_view text;  // the export's event line without its parentheses
};

struct ChannelInfo {
    int channel = 0;
    std::string name;
    std::string unit;
};

// The upload row that closes one imported file (the collector is the store's, set_collector).
struct UploadInfo {
    unsigned serial = 0;
    std::string file;    // the raw file's path as given
    std::string stored;  // PC time of the import, 'YYYY-MM-DD hh:mm:ss'
    int64_t first_ts = 0, last_ts = 0;
    long lines = 0;
    std::string last_time;  // the logger's time of the last line
};

// What a collector learnt of one logger in a round.
struct ReadInfo {
    unsigned serial = 0;
    std::string when;   // PC time, 'YYYY-MM-DD hh:mm:ss'
    std::string error;  // empty: its new data were read and stored; else why not
};

// One round of a collector.
struct RoundInfo {
    std::string started, ended;  // PC times
    double every = 0;            // seconds from round to round; 0: a single round
    long errors = 0;             // loggers that failed
    long backlog = 0;            // raw files still waiting for the store
};

// A logger as the collectors left it.
struct LoggerStatus {
    unsigned serial = 0;
    std::string name, last_seen, last_read, last_error, collector;
    int64_t last_value_ts = 0;  // 0: nothing stored
    std::string last_value_time;
};

// A collector's last round.
struct CollectorStatus {
    std::string name, started, ended;
    double every = 0;
    long rounds = 0, errors = 0, backlog = 0;
};

// One stored value as read back.
struct SeriesRow {
    int channel = 0;
    int64_t ts = 0;
    std::string time;
    std::optional<double> value;
    std::string error;
    std::string unit;
};

// One bucket of a channel's series as a chart draws it: its stored rows with first <= ts <= last.
struct SeriesBucket {
    int64_t first = 0, last = 0;
    std::optional<double> min, max, mean;  // empty: the bucket holds error codes only
    long values = 0, rows = 0;             // rows with a value, all rows
};

// One stored event as read back.
struct EventRow {
    int64_t ts = 0;
    std::string time, kind, text;
};

class Store : public NotifyLedger {
public:
    virtual ~Store() = default;

    // Starts the transaction of one file and records its logger's name. False with error() set.
    virtual bool begin_file(unsigned serial, const std::string &name) = 0;
    virtual bool put_channel(unsigned serial, const ChannelInfo &c) = 0;
    // Adds the sample unless (serial, channel, era, clock) is stored or it is older than what
    // drop_before dropped; counts the added ones.
    virtual bool put_sample(unsigned serial, const Sample &s) = 0;
    virtual bool put_event(unsigned serial, const Event &e) = 0;
    // Adds the upload row and commits; returns the samples added since begin_file, -1 on failure
    // (the whole file is then rolled back).
    virtual long commit_file(const UploadInfo &u) = 0;
    // Rolls the running file back; harmless without one.
    virtual void abandon_file() = 0;

    // Retention: drops the values with ts < the given Unix seconds and the events older than
    // that; the upload rows stay, so a raw file is never imported again. From then on imports
    // skip values and events older than that instant, so that a full upload or a file imported
    // again does not bring them back. dropped: the values dropped (also when it fails part way).
    // Not while a file is being imported. False with error() set.
    virtual bool drop_before(int64_t ts, long &dropped) = 0;

    // Records that the logger was heard now (the collector); name may be empty (kept).
    virtual bool saw_logger(unsigned serial, const std::string &name, const std::string &seen) = 0;
    // The collector's name, kept with every upload, reading and round from now on.
    virtual void set_collector(const std::string &name) = 0;
    virtual bool logger_read(const ReadInfo &r) = 0;
    virtual bool round_done(const RoundInfo &r) = 0;
    // Every file imported so far (the upload rows), for the backlog of a data folder.
    virtual bool imported_files(const std::function<void(const std::string &file)> &file) = 0;
    virtual bool read_status(std::vector<LoggerStatus> &loggers, std::vector<CollectorStatus> &collectors) = 0;

    // The stored values of serial (one channel, or all when channel is 0) with from <= ts <= to,
    // in the order the logger measured them (era, clock), then by channel. False with error() set.
    virtual bool read_series(unsigned serial, int channel, int64_t from, int64_t to,
                             const std::function<void(const SeriesRow &)> &row) = 0;

    const std::string &error() const override = 0;
    // What the store is, for messages: the file or the server with its database.
    virtual std::string where() const = 0;

    // ---- read by the web page (tavocli serve); each false with error() set

    // The channels of serial by number, with their names and units.
    virtual bool read_channels(unsigned serial, std::vector<ChannelInfo> &out) = 0;
    // The newest stored row (a value or an error code) of each channel of serial, by channel.
    virtual bool read_latest(unsigned serial, std::vector<SeriesRow> &out) = 0;
    // The rows of one channel with from <= ts <= to, in buckets of width seconds (>= 1) counted
    // from from, by ts; a bucket without rows is left out. Min and max keep the peaks.
    virtual bool read_buckets(unsigned serial, int channel, int64_t from, int64_t to, int64_t width,
                              const std::function<void(const SeriesBucket &)> &bucket) = 0;
    // The events of serial with from <= ts <= to, newest first, at most limit of them.
    virtual bool read_events(unsigned serial, int64_t from, int64_t to, long limit,
                             std::vector<EventRow> &out) = 0;
};

// Opens (and creates or migrates) the store at url: "postgresql://..." or "postgres://..." a
// server, "sqlite:FILE" or FILE a SQLite file; empty = default_file. client names the program to
// a server (its application_name, unless the URL names one). Null with error set.
std::unique_ptr<Store> open_store(const std::string &url, const std::string &default_file, std::string &error,
                                  const std::string &client = "tavocli");

// The backends, for open_store.
std::unique_ptr<Store> open_sqlite_store(const std::string &path, std::string &error);
std::unique_ptr<Store> open_pg_store(const std::string &conninfo, std::string &error,
                                     const std::string &client = "tavocli");

// PC time now as 'YYYY-MM-DD hh:mm:ss'.
std::string store_now();
// An instant (Unix seconds) as PC time in the same form.
std::string store_time(int64_t ts);

}  // namespace host

#endif
