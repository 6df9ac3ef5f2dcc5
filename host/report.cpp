// report: the audit figures of a logger's stored series, and their JSON and CSV forms.
#include <host/report.h>

#include <host/collect_json.h>
#include <host/data_folder.h>
#include <host/raw_context.h>
#include <host/record_keeper.h>

#include <merix/vp.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <pwd.h>
#include <set>
#include <unistd.h>

namespace host {

namespace {

// A stored row as the figures need it; the time text is kept without allocating.
struct Row {
    // Set for error rows too, so points, the report's first and last time and the clock check can
    // use such rows as well.
    int64_t ts = 0;
    // 0 for a row without a value; test has before using it, because a measured 0 looks the same.
    double value = 0;
    bool has = false;
    // Room for 'YYYY-MM-DD hh:mm:ss', 19 characters and the closing zero.
    std::array<char, 20> time{};
    Moment moment() const { return {ts, time.data()}; }
};

// Ten significant digits hide the noise of binary fractions: 0.1 + 0.2 prints as 0.3. The hash
// does not use this form; it writes values with 17 digits.
std::string number(double v)
{
    char s[40];
    std::snprintf(s, sizeof s, "%.10g", v);
    return s;
}

// ---- the logger's parameters

bool load_setup(const std::string &path, LoggerSetup &f)
{
    const int n = vp_read_raw(path.c_str(), 1);
    if (n < 0) return false;
    const int r = vp_dinfo_extract(0);
    if (r < 0 || r >= 16 || !vp_dinfo.nodeinfo.valid) return false;
    vp_raw_end_t end{};
    // Must run before the channel loop below, which reads vp_werte[i].factor.
    vp_raw_end(&end);  // refills the channel descriptors: the factor of a unit-list channel
    f.file = path;
    f.device_type = vp_dinfo.osdata.tk_flag;
    // The low four bits are the minor number, the rest the major one: 0x23 gives "2.3".
    f.firmware =
        std::to_string(vp_dinfo.dyn.deviceversion >> 4) + "." + std::to_string(vp_dinfo.dyn.deviceversion & 15);
    f.period = vp_dinfo.userdata.periode;
    f.alarm_period = vp_dinfo.userdata.periode_alarm;
    // The bound keeps i inside the decoder's arrays even when a file claims more channels than
    // MAXLKAN.
    const int channels = std::min<int>(vp_dinfo.osdata.anz_lkan, MAXLKAN);
    for (int i = 0; i < channels; ++i) {
        const vp_sensordata_t &s = vp_dinfo.sensordata[i];
        // The alarm limits are stored unscaled; with the factor they are in the same unit as the
        // series' values, which walk() compares with them directly.
        const double factor = vp_werte[i].factor;
        f.channels.push_back({i + 1, vp_physname(s.physkan, nullptr, nullptr, nullptr, nullptr, s.src_index),
                              (s.action & VP_ACTION_ALARM) != 0, s.alarm_low * factor, s.alarm_hi * factor});
    }
    return true;
}

// ---- the figures of one channel

bool is_temperature(const std::string &unit, double &offset, double &scale)
{
    // The degree sign is accepted as UTF-8 and as the single Latin-1 byte. The literals are split
    // before the C because a hex escape takes in every hex digit that follows, and C is one; the F
    // below needs the same.
    static const std::set<std::string> celsius = {"oC",
                                                  "\xC2\xB0"
                                                  "C",
                                                  "\xB0"
                                                  "C",
                                                  "C", "degC"};
    static const std::set<std::string> fahrenheit = {"oF",
                                                     "\xC2\xB0"
                                                     "F",
                                                     "\xB0"
                                                     "F",
                                                     "F", "degF"};
    // Kelvin is (value + offset) * scale, so the offset is in the unit's own degrees: 68 oF gives
    // (68 + 459.67) * 5 / 9 = 293.15 K. For other units offset and scale stay as the caller set
    // them.
    if (celsius.count(unit)) offset = 273.15, scale = 1;
    else if (fahrenheit.count(unit)) offset = 459.67, scale = 5.0 / 9.0;
    else if (unit == "K") offset = 0, scale = 1;
    else return false;
    return true;
}

// The most common positive step between rows; the shorter one on a tie. 0 with fewer than two.
int64_t usual_step(const std::vector<Row> &rows)
{
    std::vector<int64_t> steps;
    steps.reserve(rows.size());
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].ts > rows[i - 1].ts) steps.push_back(rows[i].ts - rows[i - 1].ts);
    // Sorting puts equal steps side by side, so each run's length is its count, and brings the
    // shorter steps first.
    std::sort(steps.begin(), steps.end());
    int64_t best = 0;
    size_t best_n = 0;
    for (size_t i = 0; i < steps.size();) {
        size_t j = i;
        while (j < steps.size() && steps[j] == steps[i]) ++j;
        // The strict comparison settles a tie for the shorter step: 60, 60, 300, 300 gives 60,
        // since the later run of two does not beat the first.
        if (j - i > best_n) best = steps[i], best_n = j - i;
        i = j;
    }
    return best;
}

// The PC's calendar day of an instant, asked of the zone once per day.
class Days {
public:
    // The reference is to name_, which the next call for another day overwrites; a caller that
    // needs the name for longer must copy it or point elsewhere.
    const std::string &day(int64_t ts)
    {
        if (ts < start_ || ts >= end_) {
            const std::time_t t = static_cast<std::time_t>(ts);
            std::tm tm{};
            localtime_r(&t, &tm);
            char s[16];
            std::strftime(s, sizeof s, "%Y-%m-%d", &tm);
            name_ = s;
            // Both midnights are worked out by mktime with the daylight saving flag left open, not
            // by adding 86400, as a day on which the clocks change has 23 or 25 hours. mktime also
            // turns the 32nd of a month into the 1st of the next.
            tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
            tm.tm_isdst = -1;
            start_ = static_cast<int64_t>(std::mktime(&tm));
            ++tm.tm_mday;
            tm.tm_isdst = -1;
            end_ = static_cast<int64_t>(std::mktime(&tm));
            if (end_ <= ts) end_ = ts + 1;  // a zone that makes no sense: one look per value
            if (start_ > ts) start_ = ts;
        }
        return name_;
    }

private:
    // An empty interval: every ts is below 1 or at least 0, so the first call looks the day up.
    int64_t start_ = 1, end_ = 0;
    std::string name_;
};

// The running sums of one calendar day. min and max mean nothing until count is above 0; out is
// the time outside the limits in seconds.
struct DayAcc {
    long count = 0;
    double min = 0, max = 0, sum = 0;
    int64_t out = 0;
};

// Fills one ChannelReport from its rows: the constructor settles the period, then run() does the
// rest once. It holds references to the report, the rows and the error texts, so they must outlive
// it. The limits and the unit must be in the report before run(), because walk() and moments()
// read them.
class ChannelFigures {
public:
    ChannelFigures(ChannelReport &c, const std::vector<Row> &rows, const std::vector<std::string> &error_texts,
                   uint32_t logger_period, double energy, bool daily)
        : c_(c), rows_(rows), error_texts_(error_texts), energy_(energy * 1000.0), daily_(daily)
    {
        c_.rows = static_cast<long>(rows.size());
        // The step seen in the rows goes before the logger's set period, which serves when there
        // are fewer than two rows or no step forward. If that is 0 too, walk() finds no gaps and
        // the last value lasts 0 s.
        c_.period = usual_step(rows);
        if (!c_.period) c_.period = logger_period;
    }

    void run()
    {
        // Errors are counted and points filled before the early return, so a channel with nothing
        // but errors still shows them. moments() must not run without values: it divides by their
        // number and follows the pointers to the lowest and highest row.
        for (const std::string &t : error_texts_) count_error(t);
        // Indexes into rows_ of the rows that have a value, in the rows' order.
        std::vector<size_t> values;
        values.reserve(rows_.size());
        c_.points.reserve(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i) {
            const Row &r = rows_[i];
            c_.points.push_back({r.ts, r.has ? std::optional<double>(r.value) : std::nullopt});
            if (r.has) values.push_back(i);
        }
        if (values.empty()) return;
        walk(values);
        moments(values);
    }

private:
    // A linear search keeps the texts in the order they first came up.
    void count_error(const std::string &text)
    {
        for (ErrorCount &e : c_.errors)
            if (e.text == text) {
                ++e.count;
                return;
            }
        c_.errors.push_back({text, 1});
    }

    // Durations, gaps and excursions along the values in measuring order.
    void walk(const std::vector<size_t> &values)
    {
        const int64_t p = c_.period;
        // A step counts as a gap above one and a half periods: with a period of 600 s, 900 s is
        // still one long step and 1200 s is a gap of 600 s.
        const int64_t limit = p + p / 2;
        Days days;
        std::map<std::string, DayAcc> by_day;
        const std::string *day_name = nullptr;
        DayAcc *day = nullptr;
        int side = 0;  // of the running excursion: 1 above, -1 below
        for (size_t k = 0; k < values.size(); ++k) {
            const Row &r = rows_[values[k]];
            const Row *next = k + 1 < values.size() ? &rows_[values[k + 1]] : nullptr;
            // Measured from value to value, not from row to row: with a 600 s period, a single
            // error row between two values makes a step of 1200 s and so a gap.
            const int64_t step = next ? next->ts - r.ts : 0;
            const bool gap = next && p > 0 && step > limit;
            // How long the value stands: until the next one, or one period when it is the last,
            // comes before a gap, or the next time is not later (a clock set back). So missing
            // time is not added to an excursion.
            const int64_t d = next && step > 0 && !gap ? step : p;
            if (gap) c_.gaps.push_back({r.moment(), next->moment(), step - p}), c_.gap_seconds += step - p;
            // A value equal to a limit is still inside. Without limits, now stays 0 and no
            // excursion is opened.
            const int now = !c_.limits ? 0 : r.value > c_.high ? 1 : r.value < c_.low ? -1 : 0;
            // Ends the running excursion when the values come back inside or jump straight to the
            // other side; in the second case a new one opens below.
            if (now != side) side = 0;
            if (now) {
                if (!side) c_.excursions.push_back({now > 0, r.moment(), r.moment(), 0, r.value});
                // With a high limit of 8 and values 7, 9, 10, 7 taken every 600 s from 0, one
                // excursion results: start 600, last 1200, 1200 s long, peak 10.
                Excursion &e = c_.excursions.back();
                e.last = r.moment();
                e.seconds += d;
                if (now > 0 ? r.value > e.peak : r.value < e.peak) e.peak = r.value;
                (now > 0 ? c_.above_seconds : c_.below_seconds) += d;
                // A gap ends the excursion, since nothing is known of the time between. If the
                // next value is outside too, it starts an excursion of its own.
                side = gap ? 0 : now;
            }
            if (daily_) {
                const std::string &name = days.day(r.ts);
                // The map is searched only when the day changes. After a clock set back an earlier
                // day can come again; its figures then go on in the same entry.
                if (!day_name || *day_name != name) {
                    day = &by_day[name];
                    // Points to the map's key, not to name: name refers to the text inside days,
                    // which changes with the day, and a comparison with itself would never see a
                    // new day. Map entries do not move, so both pointers stay good as days are
                    // added.
                    day_name = &by_day.find(name)->first;
                }
                // The day's first value sets both extremes, so count may only go up after these
                // two tests.
                if (!day->count || r.value < day->min) day->min = r.value;
                if (!day->count || r.value > day->max) day->max = r.value;
                ++day->count;
                day->sum += r.value;
                // The whole duration goes to the day on which the value was taken, even when it
                // runs past midnight.
                if (now) day->out += d;
            }
        }
        for (size_t i = 0; i < c_.excursions.size(); ++i) {
            const Excursion &e = c_.excursions[i];
            (e.above ? c_.above_count : c_.below_count) += 1;
            // longest is an index into excursions, negative while there is none. On equal length
            // the earlier one stays.
            if (c_.longest < 0 || e.seconds > c_.excursions[static_cast<size_t>(c_.longest)].seconds)
                c_.longest = static_cast<int>(i);
        }
        // The map is sorted by its 'YYYY-MM-DD' names, so the days come out in calendar order.
        // Each entry was made for a value, so the division by count is never by 0.
        for (const auto &[name, a] : by_day)
            c_.days.push_back({name, a.count, a.min, a.max, a.sum / a.count, a.out});
    }

    // Count, extremes, mean, deviation and the mean kinetic temperature.
    void moments(const std::vector<size_t> &values)
    {
        double sum = 0, offset = 0, scale = 1;
        const Row *lo = nullptr, *hi = nullptr;
        for (size_t i : values) {
            const Row &r = rows_[i];
            sum += r.value;
            // Strict comparisons here and below: when an extreme comes up several times, the first
            // row in series order gives its time.
            if (!lo || r.value < lo->value) lo = &r;
            if (!hi || r.value > hi->value) hi = &r;
        }
        const double n = static_cast<double>(values.size());
        c_.count = static_cast<long>(values.size());
        c_.min = lo->value, c_.max = hi->value;
        c_.min_at = lo->moment(), c_.max_at = hi->moment();
        c_.mean = sum / n;
        // The sample deviation divides by n - 1, so a single value gets none. Values 2 and 4: mean
        // 3, squares 2, deviation 1.414.
        if (values.size() > 1) {
            double sq = 0;
            for (size_t i : values) sq += (rows_[i].value - *c_.mean) * (rows_[i].value - *c_.mean);
            c_.sd = std::sqrt(sq / (n - 1));
        }
        c_.temperature = is_temperature(c_.unit, offset, scale);
        if (!c_.temperature) return;
        // log-sum-exp: the terms are tiny (e^-33 near room temperature) and must not vanish.
        const double k = energy_ / kGasConstant;
        // The largest exponent is taken out of every term, so the biggest term becomes e^0 = 1 and
        // the sum cannot underflow; top is added back after the logarithm.
        double top = -INFINITY;
        for (size_t i : values) top = std::max(top, -k / ((rows_[i].value + offset) * scale));
        double acc = 0;
        bool sane = true;
        for (size_t i : values) {
            const double kelvin = (rows_[i].value + offset) * scale;
            // A value at or below absolute zero would make the result meaningless; it then stays
            // unset while the other figures are kept. The test is written so that NaN fails too.
            if (!(kelvin > 0)) sane = false;
            acc += std::exp(-k / kelvin - top);
        }
        // The mean kinetic temperature, k / -ln(mean of e^(-k/T)). A single value of 20 oC gives
        // acc = 1 and a logarithm of 0, so top alone remains and the result is 293.15 K, turned
        // back into 20 in the channel's unit. An energy of 0 gives 0/0, which the next line drops.
        const double mkt_k = k / -(top + std::log(acc / n));
        if (sane && std::isfinite(mkt_k)) c_.mkt = mkt_k / scale - offset;
    }

    ChannelReport &c_;
    const std::vector<Row> &rows_;
    const std::vector<std::string> &error_texts_;
    double energy_;
    bool daily_;
};

// ---- the report

std::string zone_text(int64_t a, int64_t b)
{
    auto one = [](int64_t ts) {
        const std::time_t t = static_cast<std::time_t>(ts);
        std::tm tm{};
        localtime_r(&t, &tm);
        char z[64], off[16];
        std::strftime(z, sizeof z, "%Z", &tm);
        std::strftime(off, sizeof off, "%z", &tm);
        std::string o = off;
        // strftime writes +0200; the colon goes in after the sign and the hours: +02:00.
        if (o.size() == 5) o.insert(3, ":");
        return std::make_pair(std::string(z), "UTC" + o);
    };
    const auto x = one(a), y = one(b);
    if (x == y) return x.first + " (" + x.second + ")";
    return x.first + "/" + y.first + " (" + x.second + "/" + y.second + ")";
}

// The account the process runs under. The environment variable USER is asked only when the user
// database gives no name.
std::string user_name()
{
    passwd pw{}, *found = nullptr;
    char buf[1024];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_name) return pw.pw_name;
    const char *u = std::getenv("USER");
    return u ? u : "?";
}

std::string host_name()
{
    // One byte less is offered and the last one set to 0, as gethostname need not terminate a name
    // it had to cut.
    char h[256] = "";
    if (::gethostname(h, sizeof h - 1) != 0) return "?";
    h[sizeof h - 1] = 0;
    return h;
}

// The pointer leads into f.channels and holds only while that list is left alone. It is null when
// the setup is empty or lacks the channel, as for housekeeping channels.
const ChannelSetup *setup_of(const LoggerSetup &f, int channel)
{
    for (const ChannelSetup &s : f.channels)
        if (s.channel == channel) return &s;
    return nullptr;
}

// The rows of one channel, hashed as they come.
bool read_rows(Store &store, unsigned serial, int channel, const ReportRequest &q, ValueHash &hash,
               std::vector<Row> &rows, std::vector<std::string> &error_texts)
{
    // The buffers are emptied but keep their memory, so the channels of a report share one
    // allocation.
    rows.clear();
    error_texts.clear();
    return store.read_series(serial, channel, q.from, q.to, [&](const SeriesRow &r) {
        // The row is hashed as the store gives it, before its time is cut to fit or an empty error
        // text is replaced below.
        hash.add(serial, r);
        Row row;
        row.ts = r.ts;
        row.has = r.value.has_value();
        row.value = r.value.value_or(0);
        std::snprintf(row.time.data(), row.time.size(), "%s", r.time.c_str());
        rows.push_back(row);
        if (!row.has) error_texts.push_back(r.error.empty() ? "(NO VALUE)" : r.error);
    });
}

// Where the series runs back in time: the logger's clock was set back.
void clock_sets(const std::vector<Row> &rows, std::set<std::pair<std::string, std::string>> &seen, Report &r)
{
    // seen is shared by a report's channels: the same pair of times in a second channel is the
    // same set back and gives no second event. Equal times are not a set back.
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].ts >= rows[i - 1].ts) continue;
        auto key = std::make_pair(std::string(rows[i - 1].time.data()), std::string(rows[i].time.data()));
        if (!seen.insert(key).second) continue;
        r.events.push_back({rows[i].ts, key.second, "clock set",
                            "Clock set back: " + key.first + " was followed by " + key.second});
    }
}

}  // namespace

// ---- ValueHash

ValueHash::ValueHash() : ctx_(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(ctx_), EVP_sha256(), nullptr);
}

ValueHash::~ValueHash() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(ctx_)); }

// One line per row: the serial in six hex digits, channel, time, and value or error text, parted
// by tabs. 17 digits give each double a text of its own. The hash depends on this form and on the
// order of the calls, so changing either changes the hash of unchanged data.
void ValueHash::add(unsigned serial, const SeriesRow &row)
{
    char line[160];
    int n;
    if (row.value)
        n = std::snprintf(line, sizeof line, "%06X\t%d\t%s\t%.17g\n", serial, row.channel, row.time.c_str(),
                          *row.value);
    else
        n = std::snprintf(line, sizeof line, "%06X\t%d\t%s\t%s\n", serial, row.channel, row.time.c_str(),
                          row.error.c_str());
    // snprintf returns the length the whole line would have had, which shows that it was cut.
    if (n >= static_cast<int>(sizeof line)) {
        // a long error text: hashed whole all the same
        char head[32];
        std::snprintf(head, sizeof head, "%06X\t%d\t", serial, row.channel);
        const std::string l = head + row.time + "\t" + row.error + "\n";
        EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(ctx_), l.data(), l.size());
    } else if (n > 0) {
        EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(ctx_), line, static_cast<size_t>(n));
    }
    ++rows_;
}

// Ends the digest, so call it once and after the last add().
std::string ValueHash::hex()
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(ctx_), md, &len);
    std::string out;
    char h[3];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(h, sizeof h, "%02x", md[i]);
        out += h;
    }
    return out;
}

// Rounds down to the smaller unit shown: 59 gives "59 s", 119 "1 min", 3660 "1 h 01 min" and 90000
// "1 d 1 h".
std::string duration_text(int64_t s)
{
    char t[64];
    if (s < 60) std::snprintf(t, sizeof t, "%lld s", static_cast<long long>(s));
    else if (s < 3600) std::snprintf(t, sizeof t, "%lld min", static_cast<long long>(s / 60));
    else if (s < 86400)
        std::snprintf(t, sizeof t, "%lld h %02lld min", static_cast<long long>(s / 3600),
                      static_cast<long long>(s % 3600 / 60));
    else
        std::snprintf(t, sizeof t, "%lld d %lld h", static_cast<long long>(s / 86400),
                      static_cast<long long>(s % 86400 / 3600));
    return t;
}

// Collects the imported raw files of this logger, puts the likeliest first and returns the setup
// of the first one that exists and can be read. An empty setup comes back when none can.
LoggerSetup find_logger_setup(Store &store, unsigned serial, int64_t to)
{
    // The logger's raw files as the data folder names them: <SNO>_<stamp>.z2d in <SNO>/raw.
    const std::string prefix = serial_text(serial) + "_";
    std::vector<std::pair<std::string, std::string>> files;  // stamp, path
    std::string error;
    store.imported_files([&](const std::string &file) {
        const std::filesystem::path p(file);
        const std::string name = p.filename().string();
        if (name.rfind(prefix, 0) != 0 || p.extension() != ".z2d" || p.parent_path().filename() != "raw") return;
        files.emplace_back(name.substr(prefix.size(), 14), file);
    });
    // The stamps have a fixed width with the year first, so sorting them as text sorts them by
    // time.
    std::sort(files.begin(), files.end());
    const std::string end = store_time(to);
    std::string end_stamp;  // 'YYYY-MM-DD hh:mm:ss' -> YYYYMMDDhhmmss
    for (char c : end)
        if (c >= '0' && c <= '9') end_stamp += c;
    // The first file uploaded after the range holds the parameters that ran through its end.
    auto first_after = std::lower_bound(files.begin(), files.end(), std::make_pair(end_stamp, std::string()));
    // First the uploads from the end of the range onwards, then the earlier ones from the newest
    // back. With stamps of 1 March, 1 April and 1 May and an end of 15 March, the order is April,
    // May, March.
    std::vector<std::string> order;
    for (auto it = first_after; it != files.end(); ++it) order.push_back(it->second);
    for (auto it = first_after; it != files.begin();) order.push_back((--it)->second);
    // The lock is taken before the keeper is made, so that vp_dinfo is also put back under it:
    // locals are destroyed in reverse order.
    std::lock_guard lock(decoder_mutex());
    RecordKeeper keeper;
    for (const std::string &path : order) {
        // A fresh setup for each try, so nothing of one file gets into the setup of another.
        LoggerSetup f;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec) && load_setup(path, f)) return f;
    }
    return {};
}

// Settles the channels, finds the logger's setup, then reads channel after channel into the
// figures and one common hash, and last adds the events and the report's origin. On false, error
// holds the reason and out may be partly filled; do not use it.
bool build_report(Store &store, const ReportRequest &q, Report &out, std::string &error)
{
    out = Report{};
    out.request = q;
    std::vector<ChannelInfo> known;
    std::vector<LoggerStatus> loggers;
    std::vector<CollectorStatus> collectors;
    if (!store.read_channels(q.serial, known) || !store.read_status(loggers, collectors)) {
        error = store.error();
        return false;
    }
    std::string collector;
    for (const LoggerStatus &l : loggers)
        if (l.serial == q.serial) out.name = l.name, collector = l.collector;
    std::vector<ChannelInfo> chosen;
    // No channels asked for means all the store knows; the loop below then has nothing to do.
    if (q.channels.empty()) chosen = known;
    for (int c : q.channels) {
        auto it = std::find_if(known.begin(), known.end(), [c](const ChannelInfo &k) { return k.channel == c; });
        if (it == known.end()) {
            char t[128];
            std::snprintf(t, sizeof t, "the store holds no channel %d of #%06X", c, q.serial);
            error = t;
            return false;
        }
        // A channel asked for twice is taken once, otherwise its rows would enter the hash twice.
        if (std::none_of(chosen.begin(), chosen.end(), [c](const ChannelInfo &k) { return k.channel == c; }))
            chosen.push_back(*it);
    }
    // Ascending order makes the hash independent of the order asked for: 3, 1, 3 and 1, 3 give the
    // same report.
    std::sort(chosen.begin(), chosen.end(),
              [](const ChannelInfo &a, const ChannelInfo &b) { return a.channel < b.channel; });
    if (chosen.empty()) {
        char t[96];
        std::snprintf(t, sizeof t, "the store holds nothing of #%06X", q.serial);
        error = t;
        return false;
    }
    // The request in the report names the channels really used, also when none were asked for.
    out.request.channels.clear();
    for (const ChannelInfo &c : chosen) out.request.channels.push_back(c.channel);
    out.setup = find_logger_setup(store, q.serial, q.to);
    out.site = !q.site.empty() ? q.site : !collector.empty() ? collector : host_name();

    ValueHash hash;
    std::vector<Row> rows;
    std::vector<std::string> error_texts;
    std::set<std::pair<std::string, std::string>> seen_sets;
    // Long ranges only get the table of days; it is decided from the range asked for, not from the
    // rows found.
    const bool daily = q.to - q.from > kDailyTableAfter;
    for (const ChannelInfo &info : chosen) {
        if (!read_rows(store, q.serial, info.channel, q, hash, rows, error_texts)) {
            error = store.error();
            return false;
        }
        ChannelReport c;
        c.channel = info.channel;
        c.name = info.name;
        c.unit = info.unit;
        // Type and limits go in before ChannelFigures runs, which needs the limits for the
        // excursions.
        if (const ChannelSetup *s = setup_of(out.setup, info.channel)) {
            c.type = s->type;
            c.limits = s->alarm;
            c.low = s->low;
            c.high = s->high;
        } else if (info.channel > VP_HK_FIRST) {
            c.type = "Housekeeping";
        }
        ChannelFigures(c, rows, error_texts, out.setup.period, q.energy, daily).run();
        // Looks at every row instead of the first and last one, since after a clock set back the
        // series is not in order of time. A ts of 0 stands for not set yet.
        for (const Row &r : rows) {
            if (!out.first.ts || r.ts < out.first.ts) out.first = r.moment();
            if (!out.last.ts || r.ts > out.last.ts) out.last = r.moment();
        }
        clock_sets(rows, seen_sets, out);
        // Moves c away, so it has to be the last use of it in the loop.
        out.channels.push_back(std::move(c));
    }
    std::vector<EventRow> events;
    if (!store.read_events(q.serial, q.from, q.to, 1000000, events)) {
        error = store.error();
        return false;
    }
    // The stored events join the set backs found above. They are added in reverse, and the stable
    // sort keeps that order among events of the same time.
    out.events.insert(out.events.end(), events.rbegin(), events.rend());
    std::stable_sort(out.events.begin(), out.events.end(),
                     [](const EventRow &a, const EventRow &b) { return a.ts < b.ts; });
    // Without rows, the ends of the range asked for give the zone.
    out.zone = zone_text(out.first.ts ? out.first.ts : q.from, out.last.ts ? out.last.ts : q.to);
    out.store = store.where();
    // A file named relative to the program folder would name another file elsewhere.
    if (out.store.find("://") == std::string::npos) {
        std::error_code ec;
        const auto abs = std::filesystem::absolute(out.store, ec);
        if (!ec) out.store = abs.lexically_normal().string();
    }
    out.user = user_name();
    out.host = host_name();
    out.made = store_now();
    // Must come with hex() after all channels were read, so that the count and the hash cover the
    // same rows.
    out.hashed = hash.rows();
    out.sha256 = hash.hex();
    return true;
}

// ---- JSON

namespace {

// A JSON text built in order; the caller opens and closes objects and arrays.
class Json {
public:
    // After a key fresh_ is true, so the value that follows gets no comma before it. Each key
    // needs exactly one value, or an object or array, after it.
    Json &key(std::string_view k)
    {
        comma();
        s_ += json_string(k) + ":";
        fresh_ = true;
        return *this;
    }
    Json &open(char c)
    {
        comma();
        s_ += c;
        fresh_ = true;
        return *this;
    }
    // Nothing checks that c matches the bracket that was opened. Setting fresh_ to false gives the
    // next member its comma.
    Json &close(char c)
    {
        s_ += c;
        fresh_ = false;
        return *this;
    }
    Json &text(std::string_view t) { return raw(json_string(t)); }
    // JSON has no NaN or infinity; they become null like a missing figure.
    Json &num(std::optional<double> v) { return raw(v && std::isfinite(*v) ? number(*v) : "null"); }
    Json &integer(int64_t v) { return raw(std::to_string(v)); }
    Json &flag(bool b) { return raw(b ? "true" : "false"); }
    Json &moment(const Moment &m)
    {
        open('{').key("time").text(m.time).key("ts").integer(m.ts);
        return close('}');
    }
    const std::string &str() const { return s_; }

private:
    Json &raw(const std::string &t)
    {
        comma();
        s_ += t;
        fresh_ = false;
        return *this;
    }
    // Puts a comma before anything that is neither first in its object or array nor the value of a
    // key. In {"a":1,"b":2} only the key b finds fresh_ false and gets one.
    void comma()
    {
        if (!fresh_ && !s_.empty()) s_ += ',';
        fresh_ = false;
    }
    std::string s_;
    bool fresh_ = true;
};

void json_channel(Json &j, const ChannelReport &c)
{
    j.open('{').key("channel").integer(c.channel).key("name").text(c.name).key("unit").text(c.unit);
    j.key("type").text(c.type).key("limits").flag(c.limits);
    // Without limits null is written, so that unset fields are not read as real limits.
    j.key("low").num(c.limits ? std::optional(c.low) : std::nullopt);
    j.key("high").num(c.limits ? std::optional(c.high) : std::nullopt);
    j.key("rows").integer(c.rows).key("values").integer(c.count);
    j.key("min").num(c.min).key("min_at").moment(c.min_at).key("max").num(c.max).key("max_at").moment(c.max_at);
    j.key("mean").num(c.mean).key("sd").num(c.sd).key("mkt").num(c.mkt).key("period").integer(c.period);
    j.key("above_seconds").integer(c.above_seconds).key("below_seconds").integer(c.below_seconds);
    j.key("above_count").integer(c.above_count).key("below_count").integer(c.below_count);
    // The index of the longest excursion in the list below, counted from 0, and negative when
    // there is none.
    j.key("longest").integer(c.longest);
    j.key("excursions").open('[');
    for (const Excursion &e : c.excursions) {
        j.open('{').key("side").text(e.above ? "above" : "below").key("start").moment(e.start);
        j.key("last").moment(e.last).key("seconds").integer(e.seconds).key("peak").num(e.peak).close('}');
    }
    j.close(']').key("gap_seconds").integer(c.gap_seconds).key("gaps").open('[');
    for (const Gap &g : c.gaps)
        j.open('{').key("last").moment(g.last).key("next").moment(g.next).key("seconds").integer(g.seconds).close(
            '}');
    j.close(']').key("errors").open('[');
    for (const ErrorCount &e : c.errors)
        j.open('{').key("text").text(e.text).key("count").integer(e.count).close('}');
    j.close(']').key("days").open('[');
    for (const DayFigures &d : c.days) {
        j.open('{').key("day").text(d.day).key("values").integer(d.count).key("min").num(d.min);
        j.key("max").num(d.max).key("mean").num(d.mean).key("out_seconds").integer(d.out_seconds).close('}');
    }
    j.close(']').close('}');
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string field(std::string_view t)
{
    // Quotes inside are doubled: a"b,c becomes "a""b,c".
    if (t.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(t);
    std::string q = "\"";
    for (char c : t) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// A missing figure leaves the field empty, where the JSON form has null.
std::string opt(std::optional<double> v) { return v && std::isfinite(*v) ? number(*v) : ""; }

struct Csv {
    std::string s;
    // Joins the fields as they are: free text must go through field() first, or a comma in it
    // would shift the columns.
    Csv &row(std::initializer_list<std::string> fields)
    {
        bool first = true;
        for (const std::string &f : fields) {
            if (!first) s += ',';
            s += f;
            first = false;
        }
        s += "\r\n";
        return *this;
    }
};

}  // namespace

std::string report_json(const Report &r)
{
    Json j;
    j.open('{').key("serial").text(serial_hex(r.request.serial)).key("name").text(r.name).key("site").text(r.site);
    j.key("logger").open('{').key("file").text(r.setup.file);
    // Without a raw file the logger object holds just the empty file name, so a reader can tell an
    // unknown setup from one with zeros.
    if (!r.setup.file.empty()) {
        j.key("device_type").integer(r.setup.device_type).key("firmware").text(r.setup.firmware);
        j.key("period").integer(r.setup.period).key("alarm_period").integer(r.setup.alarm_period);
    }
    j.close('}');
    j.key("from").integer(r.request.from).key("to").integer(r.request.to);
    j.key("from_time").text(store_time(r.request.from)).key("to_time").text(store_time(r.request.to));
    j.key("first").moment(r.first).key("last").moment(r.last).key("zone").text(r.zone);
    j.key("energy").num(r.request.energy).key("channels").open('[');
    for (const ChannelReport &c : r.channels) json_channel(j, c);
    j.close(']').key("events").open('[');
    for (const EventRow &e : r.events)
        j.open('{')
            .key("time")
            .text(e.time)
            .key("ts")
            .integer(e.ts)
            .key("kind")
            .text(e.kind)
            .key("text")
            .text(e.text)
            .close('}');
    j.close(']');
    j.key("made").text(r.made).key("user").text(r.user).key("host").text(r.host).key("store").text(r.store);
    j.key("values_hashed").integer(r.hashed).key("sha256").text(r.sha256).close('}');
    return j.str() + "\n";
}

// Several tables in one text: the first field of each line names its table, and each table starts
// with a line of column names. When a column is added, the names and the values must change
// together, as nothing compares them. The end line comes last, so a text cut short shows by its
// absence.
std::string report_csv(const Report &r)
{
    Csv c;
    const auto i = [](int64_t v) { return std::to_string(v); };
    c.row({"report", "serial", "name", "site", "from", "to", "first", "last", "zone", "energy_kJ_mol"});
    c.row({"report", serial_hex(r.request.serial), field(r.name), field(r.site), store_time(r.request.from),
           store_time(r.request.to), r.first.time, r.last.time, field(r.zone), number(r.request.energy)});
    c.row({"logger", "file", "device_type", "firmware", "period_s", "alarm_period_s"});
    c.row({"logger", field(r.setup.file), r.setup.file.empty() ? "" : i(r.setup.device_type), r.setup.firmware,
           r.setup.file.empty() ? "" : i(r.setup.period), r.setup.file.empty() ? "" : i(r.setup.alarm_period)});
    c.row({"channel",   "channel",       "name",     "unit",     "type",    "low",         "high",
           "rows",      "values",        "min",      "min_time", "max",     "max_time",    "mean",
           "sd",        "mkt",           "period_s", "above_s",  "below_s", "above_count", "below_count",
           "longest_s", "longest_start", "gaps",     "gap_s",    "errors"});
    for (const ChannelReport &ch : r.channels) {
        long errors = 0;
        for (const ErrorCount &e : ch.errors) errors += e.count;
        // Null without excursions; the two longest fields then stay empty.
        const Excursion *l = ch.longest >= 0 ? &ch.excursions[static_cast<size_t>(ch.longest)] : nullptr;
        c.row({"channel",
               i(ch.channel),
               field(ch.name),
               field(ch.unit),
               field(ch.type),
               ch.limits ? number(ch.low) : "",
               ch.limits ? number(ch.high) : "",
               i(ch.rows),
               i(ch.count),
               opt(ch.min),
               ch.min_at.time,
               opt(ch.max),
               ch.max_at.time,
               opt(ch.mean),
               opt(ch.sd),
               opt(ch.mkt),
               i(ch.period),
               i(ch.above_seconds),
               i(ch.below_seconds),
               i(ch.above_count),
               i(ch.below_count),
               l ? i(l->seconds) : "",
               l ? l->start.time : "",
               i(static_cast<int64_t>(ch.gaps.size())),
               i(ch.gap_seconds),
               i(errors)});
    }
    c.row({"excursion", "channel", "side", "start", "last", "seconds", "peak"});
    for (const ChannelReport &ch : r.channels)
        for (const Excursion &e : ch.excursions)
            c.row({"excursion", i(ch.channel), e.above ? "above" : "below", e.start.time, e.last.time,
                   i(e.seconds), number(e.peak)});
    c.row({"gap", "channel", "last_value", "next_value", "seconds"});
    for (const ChannelReport &ch : r.channels)
        for (const Gap &g : ch.gaps) c.row({"gap", i(ch.channel), g.last.time, g.next.time, i(g.seconds)});
    c.row({"error", "channel", "text", "count"});
    for (const ChannelReport &ch : r.channels)
        for (const ErrorCount &e : ch.errors) c.row({"error", i(ch.channel), field(e.text), i(e.count)});
    c.row({"day", "channel", "day", "values", "min", "max", "mean", "out_s"});
    for (const ChannelReport &ch : r.channels)
        for (const DayFigures &d : ch.days)
            c.row(
                {"day", i(ch.channel), d.day, i(d.count), opt(d.min), opt(d.max), opt(d.mean), i(d.out_seconds)});
    c.row({"event", "time", "kind", "text"});
    for (const EventRow &e : r.events) c.row({"event", e.time, field(e.kind), field(e.text)});
    c.row({"end", "made", "user", "host", "store", "values_hashed", "sha256"});
    c.row({"end", r.made, field(r.user), field(r.host), field(r.store), i(r.hashed), r.sha256});
    return c.s;
}

// Builds the report and writes it as JSON in one call; on failure json is left as it was and error
// tells why.
bool report_json(Store &store, const ReportRequest &request, std::string &json, std::string &error)
{
    Report r;
    if (!build_report(store, request, r, error)) return false;
    json = report_json(r);
    return true;
}

}  // namespace host
