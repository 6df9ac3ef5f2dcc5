// alarms: the rules that raise and clear, one function per kind.
#include <host/alarms.h>

#include <host/collect_json.h>

#include <cmath>
#include <cstdio>

namespace host {

namespace {

constexpr const char *kNames[] = {"limit", "beacon", "silent", "battery", "clock", "store"};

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

const char *kind_name(AlarmKind k) { return kNames[static_cast<int>(k)]; }

std::optional<AlarmKind> kind_of(const std::string &name)
{
    for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i)
        if (name == kNames[i]) return static_cast<AlarmKind>(i);
    return std::nullopt;
}

void AlarmBook::load(std::vector<AlarmState> open_alarms)
{
    open_.clear();
    for (AlarmState &a : open_alarms)
        if (a.open()) open_[a.key] = std::move(a);
}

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
    news.push_back({AlarmNews::Raised, a});
    open_[a.key] = std::move(a);
}

void AlarmBook::clear(std::vector<AlarmNews> &news, const std::string &key, const std::string &now)
{
    const auto it = open_.find(key);
    if (it == open_.end()) return;
    AlarmState a = std::move(it->second);
    open_.erase(it);
    a.cleared = now;
    news.push_back({AlarmNews::Cleared, std::move(a)});
}

std::vector<AlarmNews> AlarmBook::look(const LoggerFacts &f, const AlarmSettings &s, const std::string &site,
                                       const std::string &now)
{
    std::vector<AlarmNews> news;
    const std::string at = site.empty() ? "" : " at " + site;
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
        if (std::fabs(*f.clock_offset) > s.clock_limit) {
            a.text = who(f) + at + ": its clock is off by " + number(*f.clock_offset) + " s (more than " +
                     number(s.clock_limit) + " s)";
            raise(news, a, now);
        } else {
            clear(news, a.key, now);
        }
    }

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
