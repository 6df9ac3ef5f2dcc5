// alarms: the rules that raise and clear, one function per kind.
#include <host/alarms.h>

#include <host/collect_json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {

namespace {

// Indexed by the numeric value of AlarmKind, here and in the search in kind_of(), so the entries
// must stay in the enumerators' order. A name is also the first part of each alarm key: after a
// change, open alarms loaded with the old key no longer match.
constexpr const char *kNames[] = {"limit", "beacon", "silent", "battery", "clock", "store", "trend", "forecast"};

constexpr int kMinPoints = 8;         // fewer values say nothing of a trend
constexpr double kTrendRatio = 6;     // the slope against its standard error: well out of the noise
constexpr int kBatteryChannel = 241;  // HK-Bat as the store numbers it

// Takes seconds. The floor of one minute keeps 20 s from reading as "about 0 min"; 5400 s is
// already given in hours, and lround() makes its 1.5 "about 2 h".
std::string minutes_text(double s)
{
    if (s < 5400) return "about " + std::to_string(std::max<long>(1, std::lround(s / 60))) + " min";
    if (s < 2 * 86400) return "about " + std::to_string(std::lround(s / 3600)) + " h";
    return "about " + std::to_string(std::lround(s / 86400)) + " days";
}

// The key decides which alarms count as the same one. Channel 0 means no channel and adds no
// suffix.
std::string key_of(AlarmKind k, unsigned serial, int channel = 0)
{
    std::string key = std::string(kind_name(k)) + ":" + serial_hex(serial);
    if (channel) key += ":" + std::to_string(channel);
    return key;
}

std::string number(double v)
{
    char s[40];
    std::snprintf(s, sizeof s, "%g", v);
    return s;
}

std::string who(const LoggerFacts &f)
{
    return (f.name.empty() ? std::string("Logger") : f.name) + " (#" + serial_hex(f.serial) + ")";
}

// Fills in identity only; the caller adds value, limit and text. look() also builds one just to
// have the key for clear().
AlarmState base(AlarmKind k, const LoggerFacts &f, int channel = 0)
{
    AlarmState a;
    a.key = key_of(k, f.serial, channel);
    a.kind = k;
    a.serial = f.serial;
    a.logger = f.name;
    a.channel = channel;
    return a;
}

}  // namespace

// Least-squares line through (time, value). Too few points, or points that all share one time,
// return before ok is set, so callers must test ok before they use the other fields. The last
// point must be the latest, as at_last is the line's value at that time.
LineFit fit_line(const std::vector<std::pair<int64_t, double>> &points)
{
    LineFit f;
    const size_t n = points.size();
    if (n < static_cast<size_t>(kMinPoints)) return f;
    // Times from the first point: seconds since 1970 squared lose the digits that matter.
    const int64_t t0 = points.front().first;
    double st = 0, sv = 0;
    for (const auto &[t, v] : points) {
        st += static_cast<double>(t - t0);
        sv += v;
    }
    const double mt = st / static_cast<double>(n), mv = sv / static_cast<double>(n);
    double stt = 0, stv = 0;
    for (const auto &[t, v] : points) {
        const double dt = static_cast<double>(t - t0) - mt;
        stt += dt * dt;
        stv += dt * (v - mv);
    }
    if (!(stt > 0)) return f;
    f.slope = stv / stt;
    double sse = 0;
    for (const auto &[t, v] : points) {
        const double r = v - (mv + f.slope * (static_cast<double>(t - t0) - mt));
        sse += r * r;
    }
    // Standard error of the slope. The line uses up two degrees of freedom, hence n - 2, which
    // kMinPoints keeps above zero.
    const double se = std::sqrt(sse / static_cast<double>(n - 2) / stt);
    // Points exactly on a sloping line have no error and get an infinite ratio; a constant series
    // gets 0 and so never counts as a trend.
    f.t_ratio = se > 0 ? std::fabs(f.slope) / se : (f.slope != 0 ? INFINITY : 0);
    f.last = points.back().first;
    f.at_last = mv + f.slope * (static_cast<double>(f.last - t0) - mt);
    f.ok = std::isfinite(f.slope) && std::isfinite(f.at_last);
    return f;
}

const char *kind_name(AlarmKind k) { return kNames[static_cast<int>(k)]; }

std::optional<AlarmKind> kind_of(const std::string &name)
{
    for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i)
        if (name == kNames[i]) return static_cast<AlarmKind>(i);
    return std::nullopt;
}

// Replaces the whole book. Entries already cleared are dropped, and of two with the same key the
// later one wins.
void AlarmBook::load(std::vector<AlarmState> open_alarms)
{
    open_.clear();
    for (AlarmState &a : open_alarms)
        if (a.open()) open_[a.key] = std::move(a);
}

// Only the change from closed to open makes news. A repeat leaves the text and limit of the first
// raise in place.
void AlarmBook::raise(std::vector<AlarmNews> &news, AlarmState a, const std::string &now)
{
    const auto it = open_.find(a.key);
    if (it != open_.end()) {
        // Still open: the latest value is kept, the alarm's start stays.
        it->second.value = a.value;
        it->second.logger_time = a.logger_time;
        return;
    }
    a.since = now;
    // The news takes its copy first, because the next line moves the alarm into the book.
    news.push_back({AlarmNews::Raised, a});
    open_[a.key] = std::move(a);
}

// Does nothing for a key that isn't open, so look() can call it on every good value without making
// news.
void AlarmBook::clear(std::vector<AlarmNews> &news, const std::string &key, const std::string &now)
{
    const auto it = open_.find(key);
    if (it == open_.end()) return;
    AlarmState a = std::move(it->second);
    open_.erase(it);
    a.cleared = now;
    news.push_back({AlarmNews::Cleared, std::move(a)});
}

// Runs each rule against one logger's facts and returns only the changes; open_ carries the state
// from one call to the next. A rule skipped because its setting is off or its value is absent
// neither raises nor clears, so an alarm already open stays open.
std::vector<AlarmNews> AlarmBook::look(const LoggerFacts &f, const AlarmSettings &s, const std::string &site,
                                       const std::string &now)
{
    std::vector<AlarmNews> news;
    const std::string at = site.empty() ? "" : " at " + site;
    // A negative hysteresis would let a value outside the limits count as good again, so it is
    // taken as 0.
    const double h = std::max(0.0, s.hysteresis);

    for (const ChannelFact &c : f.values) {
        if (!c.has_limits || !c.value || !std::isfinite(*c.value)) continue;
        const double v = *c.value;
        AlarmState a = base(AlarmKind::Limit, f, c.channel);
        a.unit = c.unit;
        a.value = v;
        a.logger_time = c.time;
        const bool above = v > c.high, below = v < c.low;
        if (above || below) {
            a.limit = above ? c.high : c.low;
            const bool named = !c.name.empty() && c.name != std::to_string(c.channel);
            a.text = who(f) + at + ", channel " + std::to_string(c.channel) + (named ? " " + c.name : "") + ": " +
                     number(v) + " " + c.unit + (above ? " above " : " below ") + "its limit " + number(a.limit) +
                     " " + c.unit + " (logger time " + c.time + ")";
            raise(news, a, now);
        } else if (v >= c.low + h && v <= c.high - h) {
            // With limits 2 to 8 and a hysteresis of 0.5, 8.1 raises, 7.8 keeps the alarm open and
            // 7.5 clears it. A hysteresis above half the span would leave no value that clears.
            clear(news, a.key, now);
        } else if (const auto it = open_.find(a.key); it != open_.end()) {
            it->second.value = v;  // inside, but within the hysteresis: still open
            it->second.logger_time = c.time;
        }
    }

    if (f.beacon_alarm) {
        AlarmState a = base(AlarmKind::Beacon, f);
        if (*f.beacon_alarm) {
            a.text = who(f) + at + ": its beacons report an alarm";
            raise(news, a, now);
        } else {
            clear(news, a.key, now);
        }
    }

    if (s.silent_rounds > 0) {
        AlarmState a = base(AlarmKind::Silent, f);
        // Unread rounds below the threshold change nothing; only a successful read clears.
        if (!f.read && f.rounds_unread >= s.silent_rounds) {
            a.value = static_cast<double>(f.rounds_unread);
            a.limit = static_cast<double>(s.silent_rounds);
            a.text = who(f) + at + ": not read for " + std::to_string(f.rounds_unread) + " rounds";
            raise(news, a, now);
        } else if (f.read) {
            clear(news, a.key, now);
        }
    }

    if (s.battery_low > 0 && f.battery) {
        AlarmState a = base(AlarmKind::Battery, f);
        a.unit = "V";
        a.value = *f.battery;
        a.limit = s.battery_low;
        a.logger_time = f.battery_time;
        // The channels' hysteresis applies here in volts. With a low mark of 3.5 and 0.25 of
        // hysteresis, the alarm clears from 3.75 V; in between, the open alarm isn't touched.
        if (*f.battery < s.battery_low) {
            a.text = who(f) + at + ": battery " + number(*f.battery) + " V below " + number(s.battery_low) +
                     " V (logger time " + f.battery_time + ")";
            raise(news, a, now);
        } else if (*f.battery >= s.battery_low + h) {
            clear(news, a.key, now);
        }
    }

    if (s.clock_limit > 0 && f.clock_offset) {
        AlarmState a = base(AlarmKind::Clock, f);
        a.unit = "s";
        a.value = *f.clock_offset;
        a.limit = s.clock_limit;
        // The offset may have either sign, and the text keeps it. There is no hysteresis: an
        // offset exactly at the limit clears.
        if (std::fabs(*f.clock_offset) > s.clock_limit) {
            a.text = who(f) + at + ": its clock is off by " + number(*f.clock_offset) + " s (more than " +
                     number(s.clock_limit) + " s)";
            raise(news, a, now);
        } else {
            clear(news, a.key, now);
        }
    }

    for (const RecentSeries &r : f.recent) {
        if (r.channel == kBatteryChannel) {
            if (s.battery_days <= 0 || s.battery_low <= 0) continue;
            AlarmState a = base(AlarmKind::Forecast, f);
            a.unit = "days";
            a.limit = s.battery_days;
            const LineFit fit = fit_line(r.points);
            const bool falling = fit.ok && fit.slope < 0 && fit.t_ratio >= kTrendRatio;
            // Seconds until the fitted line meets the low mark. From 3.75 V to 3.5 V at -0.000001
            // V/s that is 250000 s, or "about 3 days". It is negative once the line is below the
            // mark, and then the forecast is neither raised nor cleared.
            const double left = falling ? (fit.at_last - s.battery_low) / -fit.slope : INFINITY;
            if (falling && left >= 0 && left < s.battery_days * 86400) {
                a.value = left / 86400;
                a.text = who(f) + at + ": the battery reaches " + number(s.battery_low) + " V in " +
                         minutes_text(left) + " at its present rate";
                raise(news, a, now);
            } else if (!falling || left > s.battery_days * 86400 * 1.2) {
                // Clearing needs 20 percent more than the warning time, so an estimate that wavers
                // around it doesn't raise and clear in turn: with 3 days set, it clears beyond
                // 3.6.
                clear(news, a.key, now);
            }
            // The battery series has its own forecast and must not reach the trend rule below.
            continue;
        }
        if (s.trend_window <= 0) continue;
        const auto c = std::find_if(f.values.begin(), f.values.end(),
                                    [&](const ChannelFact &v) { return v.channel == r.channel; });
        if (c == f.values.end() || !c->has_limits) continue;
        AlarmState a = base(AlarmKind::Trend, f, r.channel);
        a.unit = c->unit;
        const LineFit fit = fit_line(r.points);
        const bool strong = fit.ok && fit.t_ratio >= kTrendRatio && fit.slope != 0;
        // The slope's sign picks the limit the line is heading for, so from inside the limits the
        // time to it is positive both rising and falling. At 7 with a high limit of 8 and 0.001
        // per second, eta is 1000 s, "about 17 min".
        const double limit = fit.slope > 0 ? c->high : c->low;
        const double eta = strong ? (limit - fit.at_last) / fit.slope : INFINITY;
        const bool inside = fit.at_last <= c->high && fit.at_last >= c->low;
        if (strong && inside && eta > 0 && eta <= static_cast<double>(s.trend_lead)) {
            a.value = fit.at_last;
            a.limit = limit;
            a.logger_time = c->time;
            a.text = who(f) + at + ", channel " + std::to_string(r.channel) + ": will pass " + number(limit) +
                     " " + c->unit + " in " + minutes_text(eta) + " at its present rate (now " +
                     number(fit.at_last) + " " + c->unit + ")";
            raise(news, a, now);
        } else {
            clear(news, a.key, now);  // the trend turned, or the limit alarm has taken over
        }
    }

    // A round in which the logger wasn't read proves nothing about the store, so clearing needs a
    // read without a store failure.
    AlarmState st = base(AlarmKind::Store, f);
    if (f.store_failed) {
        st.text = who(f) + at + ": the values of this round could not be stored (kept for a later round)";
        raise(news, st, now);
    } else if (f.read) {
        clear(news, st.key, now);
    }
    return news;
}

}  // namespace host
