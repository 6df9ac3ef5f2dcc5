// import: raw data file -> text export (libmerix) -> rows of the measurement store.
#include <host/import.h>

#include <host/backlog.h>
#include <host/raw_context.h>
#include <host/record_keeper.h>

#include <merix/vp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <set>
#include <unistd.h>

namespace host {

namespace {

// mktime per line would read the zone again and again: one call per hour of local time.
class LocalClock {
public:
    // Adds minutes and seconds to the cached start of the hour, so 14:05:09 is the stamp of
    // 14:00:00 plus 309. Callers pass fields already checked by fields_of.
    int64_t seconds(int y, int mo, int d, int h, int mi, int s)
    {
        // The factors exceed the largest month (12), day (31) and hour (23), so two different
        // hours never share a key, and the initial -1 matches none.
        const long key = ((static_cast<long>(y) * 13 + mo) * 32 + d) * 24 + h;
        if (key != key_) {
            std::tm tm{};
            tm.tm_year = y - 1900;
            tm.tm_mon = mo - 1;
            tm.tm_mday = d;
            tm.tm_hour = h;
            // -1 lets mktime decide from the zone's rules whether summer time applies on that
            // date.
            tm.tm_isdst = -1;
            base_ = static_cast<int64_t>(std::mktime(&tm));
            key_ = key;
        }
        return base_ + mi * 60 + s;
    }

private:
    long key_ = -1;
    int64_t base_ = 0;
};

// Reads exactly n digits from position at. A text that ends early or holds another character gives
// -1, so callers need no length check of their own.
int digits(std::string_view t, size_t at, size_t n)
{
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (i >= t.size() || t[i] < '0' || t[i] > '9') return -1;
        v = v * 10 + (t[i] - '0');
    }
    return v;
}

// "DD.MM.YYYY hh:mm:ss" (compact: "YYYYMMDDhhmmss") into fields; false when it is neither.
bool fields_of(std::string_view t, bool compact, int f[6])
{
    // Start and length of year, month, day, hour, minute and second, in that order in both tables:
    // "05.03.2024 14:07:09" gives f = {2024, 3, 5, 14, 7, 9}.
    static constexpr size_t kDotted[6][2] = {{6, 4}, {3, 2}, {0, 2}, {11, 2}, {14, 2}, {17, 2}};
    static constexpr size_t kCompact[6][2] = {{0, 4}, {4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 2}};
    const auto &pos = compact ? kCompact : kDotted;
    // Text after the seconds is ignored; event_time relies on this when it passes the whole rest
    // of a line. The compact form has no separators to check.
    if (!compact && (t.size() < 19 || t[2] != '.' || t[5] != '.' || t[10] != ' ' || t[13] != ':' || t[16] != ':'))
        return false;
    for (int i = 0; i < 6; ++i)
        if ((f[i] = digits(t, pos[i][0], pos[i][1])) < 0) return false;
    return f[1] >= 1 && f[1] <= 12 && f[2] >= 1 && f[2] <= 31 && f[3] < 24 && f[4] < 60 && f[5] < 60;
}

// The logger's clock reading of the fields, in its own count.
int64_t reading_of(const int f[6])
{
    htime h{f[5], f[4], f[3], f[2], f[1], f[0], 0};
    return datum_2_sek(&h);
}

// iso, ts and reading are written only when the text is a time. On false they keep their values,
// which event_time uses to leave its defaults in place.
bool to_iso(std::string_view t, bool compact, LocalClock &clock, std::string &iso, int64_t &ts,
            int64_t *reading = nullptr)
{
    int f[6];
    if (!fields_of(t, compact, f)) return false;
    char s[24];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", f[0], f[1], f[2], f[3], f[4], f[5]);
    iso = s;
    ts = clock.seconds(f[0], f[1], f[2], f[3], f[4], f[5]);
    if (reading) *reading = reading_of(f);
    return true;
}

// The export's text in a temporary file, removed at the end.
class TempText {
public:
    TempText()
    {
        const char *dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/tavo-import-XXXXXX";
        // mkstemp creates the file and puts the final name into path_. The descriptor is closed at
        // once because the export is written and read back by name; an empty path tells import_raw
        // that this failed.
        const int fd = ::mkstemp(path_.data());
        if (fd < 0) path_.clear();
        else ::close(fd);
    }
    ~TempText()
    {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    // A copy would remove the same file while the other object still uses its name.
    TempText(const TempText &) = delete;
    TempText &operator=(const TempText &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

struct Column {
    ChannelInfo info;
    // An index rather than a pointer, because the vector may move its elements while columns() is
    // still appending to it.
    size_t latest = 0;  // index into ImportResult::latest
};

// Reads the export's lines into the store.
class TextReader {
public:
    // Era and last reading continue from the series point, so the first line of this file is
    // compared with the reading before it. A last reading of 0 means there is none, and the era
    // stays as given.
    TextReader(Store &store, ImportResult &out, std::vector<Column> cols, const SeriesPoint &start)
        : store_(store), out_(out), cols_(std::move(cols)), era_(start.era), last_reading_(start.last_time)
    {
    }

    // Sorts a line by its first character: a digit starts a data line, a parenthesis an event.
    // False means that the store refused an event; samples reach the store later, in flush().
    bool line(std::string_view l)
    {
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (l.empty()) return true;
        if (l[0] >= '0' && l[0] <= '9') return data(l);
        if (l[0] == '(') return event(l);
        return true;  // the first line and the column header
    }

private:
    // Takes one field off the front of rest. Two tabs in a row give an empty field, which keeps
    // the following values in their columns; after the last field rest is empty.
    static std::string_view next_field(std::string_view &rest)
    {
        const size_t tab = rest.find('\t');
        std::string_view f = rest.substr(0, tab);
        rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
        return f;
    }

    bool data(std::string_view l)
    {
        std::string_view rest = l;
        next_field(rest);
        int64_t reading = 0;
        // A line whose second field is no time is skipped without being counted.
        if (!to_iso(next_field(rest), false, clock_, time_, ts_, &reading)) return true;
        // Holds only until the first line with a reading from kFirstClockReading on. After that a
        // low reading is stored like the others, and counts as a clock set back, which opens a new
        // era.
        if (reading < kFirstClockReading && !timed_) {
            ++out_.untimed;
            for (size_t c = 0; c < cols_.size() && !rest.empty(); ++c)
                if (!next_field(rest).empty()) ++out_.untimed_values;
            return true;
        }
        timed_ = true;
        // A reading that is not after the one before: the clock was set back.
        if (last_reading_ && reading <= last_reading_) ++era_;
        last_reading_ = reading;
        reading_ = reading;
        ++out_.lines;
        // Each sample refers to the string stored here instead of holding its own. push_back on a
        // deque leaves existing elements where they are, so these references last until flush().
        times_.push_back(time_);
        if (out_.lines == 1) out_.first_ts = ts_;
        out_.last_ts = ts_;
        out_.last_time = time_;
        for (size_t c = 0; c < cols_.size() && !rest.empty(); ++c) {
            const std::string_view f = next_field(rest);
            // An empty field means the channel has no value on this line: no sample is made and
            // its latest value stays.
            if (!f.empty() && !sample(cols_[c], f)) return false;
        }
        return true;
    }

    bool sample(const Column &col, std::string_view f)
    {
        Sample s{col.info.channel, ts_, times_.back(), std::nullopt, {}, reading_, era_};
        ++out_.values;
        if (f[0] == '(') {
            // The set keeps one copy of each error text, and emplace returns the existing one for
            // a repeat. Its elements never move, so the sample may refer to them after the line
            // buffer is reused.
            s.error = *errors_.emplace(f).first;
        } else {
            // The field ends at the tab (or the line), and the export never writes a huge number.
            char num[64];
            // strtod needs a closing zero, which a view into the line does not have.
            const size_t n = std::min(f.size(), sizeof num - 1);
            std::memcpy(num, f.data(), n);
            num[n] = 0;
            char *end = nullptr;
            const double v = std::strtod(num, &end);
            // A field that does not start with a number is kept as an error text instead of
            // becoming 0.
            if (end == num) s.error = *errors_.emplace(f).first;
            else s.value = v;
        }
        // Updated also when storing has stopped. The last line of the file with a field for this
        // channel wins, whether that is a value or an error, even if the clock was set back.
        LastValue &last = out_.latest[col.latest];
        last.ts = ts_;
        last.time = time_;
        last.value = s.value;
        last.error = std::string(s.error);
        if (storing_) samples_.push_back(s);
        return true;
    }

public:
    // After a refusal of the store the rest is only counted: the summary tells what waits.
    void stop_storing()
    {
        storing_ = false;
        samples_.clear();
    }

    // The samples in the order of the store's key (channel, then time): the rows go in as
    // appends instead of jumping between the channels' ranges on every value.
    bool flush()
    {
        // The sort must be stable: within a channel the samples keep their file order, also across
        // a clock set back. Channels 1, 2, 1, 2 become 1, 1, 2, 2.
        std::stable_sort(samples_.begin(), samples_.end(),
                         [](const Sample &a, const Sample &b) { return a.channel < b.channel; });
        for (const Sample &s : samples_)
            if (!store_.put_sample(out_.serial, s)) return false;
        samples_.clear();
        return true;
    }

private:
    struct Kind {
        const char *prefix;
        const char *kind;
        int time_at;  // where the time follows the prefix: 0 none, 1 compact after '_', 2 dotted
    };

    // The first matching prefix decides; a line in parentheses that matches none is passed over.
    // Events go to the store at once, ahead of the samples, but inside the same file transaction.
    bool event(std::string_view l)
    {
        static constexpr Kind kKinds[] = {
            {"(Parameter changed (", "parameter change", 1}, {"(New File (", "new file", 1},
            {"(Firmware Reset (", "firmware reset", 2},      {"(GSM ", "GSM transfer", 3},
            {"(*** MEMORY ERROR", "memory error", 0},        {"(UNKNOWN ESC", "memory error", 0},
        };
        for (const Kind &k : kKinds) {
            if (l.rfind(k.prefix, 0) != 0) continue;
            // Before the first timed data line there is no time to borrow, so a kind without its
            // own time is dropped.
            if (!timed_ && k.time_at == 0) return true;
            std::string iso = time_;
            int64_t ts = ts_;
            event_time(l, k, iso, ts);
            // An unchanged iso is taken to mean that the line named no readable time, so there is
            // nothing to place the event by.
            if (!timed_ && iso == time_) return true;
            ++out_.events;
            // Strips the outer parentheses only: "(New File (x))" is stored as "New File (x)".
            std::string_view text = l.substr(1);
            if (!text.empty() && text.back() == ')') text.remove_suffix(1);
            return !storing_ || store_.put_event(out_.serial, Event{ts, iso, k.kind, text});
        }
        return true;
    }

    // The event's own time where its line names one; else the time of the line before.
    void event_time(std::string_view l, const Kind &k, std::string &iso, int64_t &ts)
    {
        const size_t p = std::strlen(k.prefix);
        if (k.time_at == 1) {
            // The digits after the first underscore behind the prefix are the time:
            // "_20240305140709" gives 2024-03-05 14:07:09.
            const size_t us = l.find('_', p);
            if (us != std::string_view::npos) to_iso(l.substr(us + 1), true, clock_, iso, ts);
        } else if (k.time_at == 2) {
            to_iso(l.substr(p), false, clock_, iso, ts);
        } else if (k.time_at == 3) {
            // The time follows the last " / ", but only when the line has at least two of them;
            // with a single one the event keeps the time of the line before.
            const size_t slash = l.rfind(" / ");
            if (slash != std::string_view::npos && l.find(" / ") != slash)
                to_iso(l.substr(slash + 3), false, clock_, iso, ts);
        }
    }

    Store &store_;
    ImportResult &out_;
    std::vector<Column> cols_;
    LocalClock clock_;
    // Time of the last data line whose time could be read, the default for events that follow it.
    std::string time_;
    int64_t ts_ = 0;
    std::deque<std::string> times_;  // the lines' times, which the samples point into
    std::set<std::string, std::less<>> errors_;
    std::vector<Sample> samples_;
    bool timed_ = false;
    bool storing_ = true;
    int64_t era_ = 0, last_reading_ = 0, reading_ = 0;
};

// The columns of the export: every channel that occurs in the data, in ascending order.
std::vector<Column> columns(ImportResult &out)
{
    std::vector<Column> cols;
    for (int c = 0; c < VP_CHANNELS - 1; ++c) {
        const vp_wert_t &w = vp_werte[c];
        if (w.count <= 0) continue;
        char name[64] = "";
        // The name serves as a printf format that may place the channel number; a long result is
        // cut to 63 characters.
        if (w.name) std::snprintf(name, sizeof name, w.name, c + 1);
        // The size before the push_back below is the index of the entry added there.
        Column col{{c + 1, name, w.unit ? w.unit : ""}, out.latest.size()};
        out.latest.push_back({c + 1, col.info.name, col.info.unit, 0, "", std::nullopt, ""});
        cols.push_back(std::move(col));
    }
    return cols;
}

// The open error takes its reason from errno, so call this before anything else that may change
// it.
std::string raw_error(int code)
{
    switch (code) {
    case VP_RAW_E_OPEN: return std::string("cannot open: ") + std::strerror(errno);
    case VP_RAW_E_SHORT: return "not a raw data file: shorter than its headers";
    case VP_RAW_E_MEMORY_BIG: return "not a raw data file: more memory bytes than a logger has";
    case VP_RAW_E_READ: return "the memory bytes cannot be read";
    default: return "not a raw data file: its parameter area is damaged (" + std::to_string(code) + ")";
    }
}

ImportStatus fail(ImportStatus st, const std::string &path, const std::string &why, std::string &error)
{
    error = path + ": " + why;
    return st;
}

// Reads the text export into the store inside the file's transaction.
ImportStatus read_text(Store &store, const std::string &text_path, const std::string &path, ImportResult &out,
                       std::vector<Column> cols, const SeriesPoint &start, std::string &error)
{
    std::FILE *f = std::fopen(text_path.c_str(), "rb");
    if (!f) return fail(ImportStatus::BadFile, path, "its text export cannot be read back", error);
    bool ok = store.begin_file(out.serial, out.name);
    for (const Column &c : cols) ok = ok && store.put_channel(out.serial, c.info);
    TextReader reader(store, out, std::move(cols), start);
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    // After a refusal the file is still read to its end, so that the line, value and event counts
    // in out cover the whole export.
    if (!ok) reader.stop_storing();
    // getline reuses buf, so a view into it is valid for one round only; what the reader keeps
    // longer it copies into its own strings.
    while ((n = ::getline(&buf, &cap, f)) >= 0) {
        std::string_view l(buf, static_cast<size_t>(n));
        if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
        if (!reader.line(l) && ok) {
            ok = false;
            reader.stop_storing();
        }
    }
    // On Ok the transaction is still open and import_raw commits it; a refusal by the store ends
    // in abandon_file instead.
    ok = ok && reader.flush();
    std::free(buf);
    std::fclose(f);
    if (!ok) {
        store.abandon_file();
        return fail(ImportStatus::StoreFailed, path, store.error(), error);
    }
    return ImportStatus::Ok;
}

}  // namespace

bool parse_export_time(std::string_view text, std::string &iso, int64_t &ts)
{
    LocalClock clock;
    return to_iso(text, false, clock, iso, ts);
}

// Loads the raw file into the library's record, exports that as text, reads the text into the
// store and commits. out is reset first and filled on the way, so after a failure it may hold
// partial results.
ImportStatus import_raw(Store &store, const std::string &path, ImportResult &out, std::string &error)
{
    out = ImportResult{};
    RecordKeeper keeper;
    SeriesPoint start;
    int r = 0;
    const int n = load_raw_in_context(path, r, &start);
    if (n < 0) return fail(ImportStatus::BadFile, path, raw_error(n), error);
    if (r != 0)
        return fail(ImportStatus::BadFile, path,
                    "its device information cannot be decoded (" + std::to_string(r) + ")", error);
    // Keeps the low 24 bits: 0x12345678 gives 0x345678.
    out.serial = vp_dinfo.osdata.sno & 0xFFFFFF;
    out.name = vp_dinfo.userdata.loggername;
    // Checked after serial and name are set, so the caller can still tell which logger an empty
    // file came from.
    if (n == 0) return fail(ImportStatus::NoData, path, "holds no measurements", error);

    TempText text;
    if (text.path().empty())
        return fail(ImportStatus::BadFile, path, "no temporary file for its text export", error);
    const int d = vp_raw_2_txt(text.path().c_str(), VP_TXT_TAB | VP_TXT_EVENTS);
    // -1 means the export was written but had conversion errors, which are reported in
    // data_errors; lower values are failures.
    if (d < -1)
        return fail(ImportStatus::BadFile, path, "its text export cannot be written to " + text.path(), error);
    out.data_errors = d == -1;

    if (ImportStatus st = read_text(store, text.path(), path, out, columns(out), start, error);
        st != ImportStatus::Ok)
        return st;
    // Uses the totals that read_text has gathered in out, so it must come after it.
    UploadInfo u{out.serial, stored_name(path), store_now(), out.first_ts, out.last_ts, out.lines, out.last_time};
    const long added = store.commit_file(u);
    if (added < 0) return fail(ImportStatus::StoreFailed, path, store.error(), error);
    out.added = added;
    return ImportStatus::Ok;
}

}  // namespace host
