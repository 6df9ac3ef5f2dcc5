// web_pages: the texts of the site's web page, its API and its metrics (see web_pages.h).
#include <host/web_pages.h>

#include <host/collect_json.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace host::web {

namespace {

// metrics_text compares a row's channel with this number to find the battery voltage, so the
// tavo_battery_volts family stays without samples if the store numbers that channel otherwise.
constexpr int kBatteryChannel = 241;  // HK-Bat as the store numbers it

// A number as short as it stays exact; "" when there is none.
std::string number(std::optional<double> v)
{
    // A missing value, an infinity and a NaN all become empty text, which leaves a blank table
    // cell or CSV field. Where blank text would break the syntax, as in a metrics sample, the
    // caller has to test first.
    if (!v || !std::isfinite(*v)) return "";
    char s[40];
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // double: 12.5 gives "12.5", 3.0 gives "3". Such a text takes at most 24 characters, so 40 are
    // enough and the error code needs no look.
    const auto r = std::to_chars(s, s + sizeof s, *v);
    return std::string(s, r.ptr);
}

// An array of JSON texts.
std::string array(const std::vector<std::string> &items)
{
    // The items go in as they stand, so each has to be complete JSON already; no items give "[]".
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i];
    return s + "]";
}

// The object with one more field whose value is JSON text as it stands (an array).
std::string with(const JsonLine &object, std::string_view key, const std::string &json)
{
    std::string s = object.str();
    // The closing brace is taken off, the field is appended and the brace put back: {"a":1} with
    // key "points" and "[]" becomes {"a":1,"points":[]}. An object without fields is just "{" at
    // this point, and the size test then leaves out the comma.
    s.pop_back();
    return s + (s.size() > 1 ? "," : "") + json_string(key) + ":" + json + "}";
}

// Whole units, rounded down, where each unit runs on to two of the next one, so that small ages
// keep some precision: 119 gives "119 s", 120 "2 min", 7199 "119 min", 7200 "2 h", 172799 "47 h"
// and 172800 "2 d".
std::string age_text(int64_t seconds)
{
    // A time ahead of this machine's clock would give a negative age; it is shown as 0 s.
    if (seconds < 0) seconds = 0;
    if (seconds < 120) return std::to_string(seconds) + " s";
    if (seconds < 7200) return std::to_string(seconds / 60) + " min";
    if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " h";
    return std::to_string(seconds / 86400) + " d";
}

// A linear search by channel number. The pointer leads into l.channels, so it is good as long as
// the view lives and that vector is unchanged; nullptr when the channel has no entry.
const ChannelInfo *channel_of(const LoggerView &l, int channel)
{
    for (const ChannelInfo &c : l.channels)
        if (c.channel == channel) return &c;
    return nullptr;
}

// Falls back to the channel's number when the channel is not listed or its name is empty, so the
// result is not blank. The text is raw: callers escape it for HTML or for a metrics label.
std::string channel_name(const LoggerView &l, int channel)
{
    const ChannelInfo *c = channel_of(l, channel);
    return c && !c->name.empty() ? c->name : std::to_string(channel);
}

// Shared by logger_json and alarms_json, so an alarm has the same fields in both answers. It
// returns the JsonLine and not its text; the caller calls str().
JsonLine alarm_object(const AlarmState &a)
{
    JsonLine j;
    j.add("key", a.key)
        .add("kind", kind_name(a.kind))
        .add("serial", serial_hex(a.serial))
        .add("logger", a.logger)
        .add("channel", a.channel)
        .add("unit", a.unit)
        .add("value", std::optional<double>(a.value))
        .add("limit", std::optional<double>(a.limit))
        .add("logger_time", a.logger_time)
        .add("since", a.since)
        .add("text", a.text);
    return j;
}

// The value with its unit, such as "12.5 V", or the row's error text when there is no value. An
// empty unit leaves no trailing space. The result is not escaped yet.
std::string value_text(const SeriesRow &r)
{
    return r.value ? number(r.value) + (r.unit.empty() ? "" : " " + r.unit) : r.error;
}

const char kHead[] = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";

// Opens the page up to and including the body tag, so each caller has to end with the closing body
// and html tags. A refresh of 0 seconds writes no refresh tag. The title is escaped here, so
// callers pass it raw.
std::string head(std::string_view title, int refresh_seconds, bool charts)
{
    std::string s = kHead;
    if (refresh_seconds > 0)
        s += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(refresh_seconds) + "\">";
    s += "<title>" + html_escape(title) + "</title><link rel=\"stylesheet\" href=\"/static/style.css\">";
    // Deferred scripts run in the order they stand in the page, after it is parsed: dygraphs has
    // to come before chart.js, and the chart elements exist by then.
    if (charts)
        s += "<link rel=\"stylesheet\" href=\"/dygraphs/dygraph.min.css\">"
             "<script src=\"/dygraphs/dygraph.min.js\" defer></script>"
             "<script src=\"/static/chart.js\" defer></script>";
    return s + "</head><body>";
}

std::string collectors_html(const std::vector<CollectorStatus> &collectors, int64_t now)
{
    std::string s;
    for (const CollectorStatus &c : collectors) {
        // An end time that is empty or cannot be read gives no age; the "(... ago)" part is then
        // left out while the rest of the line still appears.
        const auto ended = parse_time(c.ended);
        s += "<p class=\"collector\">Collector " + html_escape(c.name) + ": last round ended " +
             html_escape(c.ended.empty() ? "-" : c.ended) +
             (ended ? " (" + age_text(now - *ended) + " ago)" : "") + ", " + std::to_string(c.rounds) +
             " rounds, " + std::to_string(c.errors) + " loggers failed, " + std::to_string(c.backlog) +
             " files waiting</p>";
    }
    return s.empty() ? "<p class=\"collector\">No collector has run on this store yet.</p>" : s;
}

// The limits that open alarms of a channel passed, for its chart: "12.5 -3".
std::string limits_of(const LoggerView &l, int channel)
{
    std::string s;
    // Alarms of other kinds are passed over, and so are limits that are not finite: number() would
    // turn those into empty text and leave a stray space in the list. Two alarms with the same
    // limit list it twice.
    for (const AlarmState &a : l.alarms)
        if (a.channel == channel && (a.kind == AlarmKind::Limit || a.kind == AlarmKind::Trend) &&
            std::isfinite(a.limit))
            s += (s.empty() ? "" : " ") + number(a.limit);
    return s;
}

// A form that posts, not a link, so that following or prefetching links does not log the user out.
std::string logout_form()
{
    return "<form class=\"logout\" method=\"post\" action=\"/logout\"><button>Log out</button></form>";
}

// The query of a download or a chart for the range.
std::string range_query(int64_t from, int64_t to)
{
    // The ampersand is written as an entity because the result goes into an HTML attribute; the
    // browser turns it back into a plain one. It would be wrong in a URL used outside of HTML.
    return "from=" + std::to_string(from) + "&amp;to=" + std::to_string(to);
}

}  // namespace

// The first match wins: an open alarm hides a failed reading, which hides missing data, which
// hides old data. The words also serve as CSS class endings ("state-alarm") and as the "state"
// field of the API, so renaming one touches all of these. They are literals, so the view returned
// does not depend on l.
std::string_view logger_state(const LoggerView &l, int64_t now)
{
    if (!l.alarms.empty()) return "alarm";
    if (!l.status.last_error.empty()) return "error";
    if (l.latest.empty()) return "nodata";
    int64_t newest = 0;
    for (const SeriesRow &r : l.latest) newest = std::max(newest, r.ts);
    // The newest row of any channel decides, so one channel that still delivers keeps the logger
    // "ok". An age of exactly kOldSeconds is still "ok".
    return now - newest > kOldSeconds ? "old" : "ok";
}

// Turns buckets into points for the chart and the table, with a point without values where data
// are missing, so that a line is not drawn across the hole. The buckets have to be in ascending
// order of time, and width is the bucket width in seconds.
std::vector<ChartPoint> chart_points(const std::vector<SeriesBucket> &buckets, int64_t width)
{
    // The usual step is the median step between buckets; a step of more than three of them (and
    // of more than two buckets) is a gap.
    std::vector<int64_t> steps;
    // Measured from first row to first row. With no bucket or just one there is no step, and width
    // stands in as the usual one.
    for (size_t i = 1; i < buckets.size(); ++i) steps.push_back(buckets[i].first - buckets[i - 1].first);
    int64_t usual = width;
    if (!steps.empty()) {
        // nth_element puts the median in place without sorting the rest; for an even count it is
        // the upper of the two middle steps. The order of steps is lost, which does not matter as
        // they are not used again. A median is hardly moved by a few long holes, where a mean
        // would grow with them.
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        usual = std::max(usual, steps[steps.size() / 2]);
    }
    // With width 60 and rows every 600 s the usual step is 600 and the gap 1800, so a slow
    // logger's normal pauses do not break its line. With buckets starting at 0, 60, 120 and 600
    // the median step is 60 and the gap is 180.
    const int64_t gap = std::max(3 * usual, 2 * width);
    std::vector<ChartPoint> out;
    // Room for the buckets and some gap points; more gaps than that just make the vector grow.
    out.reserve(buckets.size() + buckets.size() / 8);
    for (size_t i = 0; i < buckets.size(); ++i) {
        const SeriesBucket &b = buckets[i];
        // The hole is measured from the last row before it to the first row after it. If the
        // bucket starting at 120 ended at 179 and the next starts at 600, the hole is 421 s, more
        // than 180, and an empty point goes in at 180. One second after the last row keeps the
        // times in order.
        if (i > 0 && b.first - buckets[i - 1].last > gap) out.push_back({buckets[i - 1].last + 1, {}, {}, {}, 0});
        // The bucket's middle instant, so that a chart's x stays honest at any width.
        out.push_back({b.first + (b.last - b.first) / 2, b.min, b.mean, b.max, b.values});
    }
    return out;
}

// Reads either seconds since 1970, with an optional minus sign, or a local date "2024-01-15" with
// an optional time "08:30" or "08:30:45" after a space or a T. Text that fits neither form gives
// nullopt. It serves the collectors' stored end times in this code.
std::optional<int64_t> parse_time(std::string_view text)
{
    if (text.empty() || text.size() > 32) return std::nullopt;
    // Digits alone are taken as seconds, so "2024" is 2024 seconds after the start of 1970 and not
    // a year. A lone "-" fails this test and is then refused as a date.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (text[0] == '-' && text.size() > 1 &&
         std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; }))) {
        int64_t v = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        // A number too large for 64 bits is refused here and not cut down.
        if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
        return v;
    }
    std::tm tm{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    // sscanf needs a terminated string, which a string_view does not promise; hence the copy.
    const std::string t(text);
    // The %n stores how many characters the date took, 10 for "2024-01-15", which tells where a
    // time would start. It does not count in sscanf's result, so three is a full date.
    const int n = std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used);
    if (n < 3) return std::nullopt;
    // With nothing after the date the time stays at 00:00:00, the start of that day.
    if (static_cast<size_t>(used) < t.size()) {
        if (t[used] != ' ' && t[used] != 'T') return std::nullopt;
        int more = 0;
        // The first %n notes the end of the minutes and the second one replaces it when seconds
        // were read. For "2024-01-15T08:30" that is 10 + 1 + 5 = 16, the whole length. "08:30:"
        // also stops at 5 and leaves the colon over, so it is refused, as is any other trailing
        // text.
        if (std::sscanf(t.c_str() + used + 1, "%2d:%2d%n:%2d%n", &h, &mi, &more, &s, &more) < 2 ||
            static_cast<size_t>(used + 1 + more) != t.size())
            return std::nullopt;
    }
    // Second 60 is let through for a leap second; mktime carries it into the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || y < 1970 || y > 9999)
        return std::nullopt;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // A negative value lets mktime find out whether summer time applies on that date. With 0,
    // times in summer would come out shifted in zones that have it.
    tm.tm_isdst = -1;
    const std::time_t v = std::mktime(&tm);
    if (v == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(v);
}

// For text between tags and for attribute values in either kind of quotes. Escaping twice would
// show the entities themselves, so the functions that build HTML take raw text and escape it where
// they insert it.
std::string html_escape(std::string_view text)
{
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        // Works byte by byte. Bytes from 0x80 up, the parts of UTF-8 characters, pass unchanged;
        // the cast to unsigned char below matters for them, since a signed char would make them
        // negative and thus look like control characters.
        switch (c) {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        case '"': s += "&quot;"; break;
        case '\'': s += "&#39;"; break;
        default:
            // Control characters from a logger's memory would only garble the page.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') s += "&#xFFFD;";
            else s += c;
        }
    }
    return s;
}

// The three characters that the Prometheus text format wants escaped in a label value. One pass
// over the input means that a backslash added for a quote is not itself doubled.
std::string label_escape(std::string_view text)
{
    std::string s;
    for (char c : text) {
        if (c == '\\') s += "\\\\";
        else if (c == '"') s += "\\\"";
        else if (c == '\n') s += "\\n";
        else s += c;
    }
    return s;
}

// ---- /api/v1

std::string logger_json(const LoggerView &l, int64_t now)
{
    const LoggerStatus &st = l.status;
    std::vector<std::string> channels, alarms;
    for (const SeriesRow &r : l.latest) {
        JsonLine c;
        // The name falls back to the channel's number here, whereas channels_json and series_json
        // give the stored name even when it is empty. The age is not clamped: a row ahead of now
        // has a negative one.
        c.add("channel", r.channel)
            .add("name", channel_name(l, r.channel))
            .add("unit", r.unit)
            .add("value", r.value)
            .add("error", r.error)
            .add("time", r.time)
            .add("ts", r.ts)
            .add("age", now - r.ts);
        channels.push_back(c.str());
    }
    for (const AlarmState &a : l.alarms) alarms.push_back(alarm_object(a).str());
    JsonLine j;
    j.add("serial", serial_hex(st.serial))
        .add("name", st.name)
        .add("state", logger_state(l, now))
        .add("last_seen", st.last_seen)
        .add("last_read", st.last_read)
        .add("last_error", st.last_error)
        .add("collector", st.collector)
        .add("last_value_time", st.last_value_time);
    // JsonLine takes plain fields, so the two arrays are appended as text: with() adds the
    // channels, then the closing brace comes off once more for the alarms.
    std::string s = with(j, "channels", array(channels));
    s.pop_back();
    return s + ",\"alarms\":" + array(alarms) + "}";
}

std::string loggers_json(const std::vector<LoggerView> &loggers, int64_t now)
{
    std::vector<std::string> items;
    for (const LoggerView &l : loggers) items.push_back(logger_json(l, now));
    return array(items);
}

std::string channels_json(const std::vector<ChannelInfo> &channels)
{
    std::vector<std::string> items;
    for (const ChannelInfo &c : channels)
        items.push_back(JsonLine().add("channel", c.channel).add("name", c.name).add("unit", c.unit).str());
    return array(items);
}

// The points include the empty ones that chart_points puts into gaps; they have 0 in "values".
// "from" and "to" are the range of the view, not the times of the first and last point.
std::string series_json(const SeriesView &s)
{
    std::vector<std::string> points;
    points.reserve(s.points.size());
    for (const ChartPoint &p : s.points)
        points.push_back(JsonLine()
                             .add("ts", p.ts)
                             .add("min", p.min)
                             .add("mean", p.mean)
                             .add("max", p.max)
                             .add("values", p.values)
                             .str());
    JsonLine j;
    j.add("serial", serial_hex(s.serial))
        .add("channel", s.channel.channel)
        .add("name", s.channel.name)
        .add("unit", s.channel.unit)
        .add("from", s.from)
        .add("to", s.to)
        .add("bucket_seconds", s.width);
    return with(j, "points", array(points));
}

std::string alarms_json(const std::vector<AlarmState> &alarms)
{
    std::vector<std::string> items;
    for (const AlarmState &a : alarms) items.push_back(alarm_object(a).str());
    return array(items);
}

std::string events_json(const std::vector<EventRow> &events)
{
    std::vector<std::string> items;
    for (const EventRow &e : events)
        items.push_back(
            JsonLine().add("ts", e.ts).add("time", e.time).add("kind", e.kind).add("text", e.text).str());
    return array(items);
}

std::string status_json(const std::vector<LoggerStatus> &loggers, const std::vector<CollectorStatus> &collectors,
                        const std::map<unsigned, long> &waiting)
{
    std::vector<std::string> c, l;
    for (const CollectorStatus &s : collectors)
        c.push_back(JsonLine()
                        .add("name", s.name)
                        .add("started", s.started)
                        .add("ended", s.ended)
                        .add("every", std::optional<double>(s.every))
                        .add("rounds", s.rounds)
                        .add("errors", s.errors)
                        .add("backlog", s.backlog)
                        .str());
    // A logger without an entry in the waiting map has 0 files waiting. The map is const, so it is
    // looked up with count and at; operator[] would insert.
    for (const LoggerStatus &s : loggers)
        l.push_back(JsonLine()
                        .add("serial", serial_hex(s.serial))
                        .add("name", s.name)
                        .add("last_seen", s.last_seen)
                        .add("last_read", s.last_read)
                        .add("last_error", s.last_error)
                        .add("collector", s.collector)
                        .add("last_value_time", s.last_value_time)
                        .add("waiting", waiting.count(s.serial) ? waiting.at(s.serial) : 0L)
                        .str());
    return "{\"collectors\":" + array(c) + ",\"loggers\":" + array(l) + "}";
}

// ---- /metrics

std::string metrics_text(const std::vector<LoggerView> &loggers, const std::vector<CollectorStatus> &collectors,
                         int64_t now)
{
    std::string s;
    // Writes the two header lines of a metric family. The text format wants all samples of a
    // family together below its header, which is why the loggers and collectors are walked again
    // for each family. A family without samples still gets its header.
    const auto family = [&](const char *name, const char *type, const char *help) {
        s += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    // Without braces, so that it can stand alone or be extended; channel_labels and the lines for
    // whole loggers add the braces themselves.
    const auto logger_labels = [](const LoggerView &l) {
        return "serial=\"" + serial_hex(l.status.serial) + "\",logger=\"" + label_escape(l.status.name) + "\"";
    };
    const auto channel_labels = [&](const LoggerView &l, const SeriesRow &r) {
        return "{" + logger_labels(l) + ",channel=\"" + std::to_string(r.channel) + "\",name=\"" +
               label_escape(channel_name(l, r.channel)) + "\",unit=\"" + label_escape(r.unit) + "\"}";
    };
    // A row without a finite value gets no sample here, since number() would leave the line
    // without its value. Its age below is still written, so a channel stuck on an error code
    // remains visible.
    family("tavo_value", "gauge", "The newest stored value of a channel (none while it is an error code).");
    for (const LoggerView &l : loggers)
        for (const SeriesRow &r : l.latest)
            if (r.value && std::isfinite(*r.value))
                s += "tavo_value" + channel_labels(l, r) + " " + number(r.value) + "\n";
    family("tavo_value_age_seconds", "gauge", "Seconds since the newest stored row of a channel was measured.");
    for (const LoggerView &l : loggers)
        for (const SeriesRow &r : l.latest)
            s += "tavo_value_age_seconds" + channel_labels(l, r) + " " + std::to_string(now - r.ts) + "\n";
    family("tavo_battery_volts", "gauge", "The newest stored battery voltage of a logger.");
    for (const LoggerView &l : loggers)
        for (const SeriesRow &r : l.latest)
            if (r.channel == kBatteryChannel && r.value && std::isfinite(*r.value))
                s += "tavo_battery_volts{" + logger_labels(l) + "} " + number(r.value) + "\n";
    family("tavo_open_alarms", "gauge", "Open alarms of a logger.");
    for (const LoggerView &l : loggers)
        s += "tavo_open_alarms{" + logger_labels(l) + "} " + std::to_string(l.alarms.size()) + "\n";
    family("tavo_logger_read_failed", "gauge", "1 when the last reading of a logger failed.");
    for (const LoggerView &l : loggers)
        s += "tavo_logger_read_failed{" + logger_labels(l) + "} " + (l.status.last_error.empty() ? "0" : "1") +
             "\n";
    const auto collector_labels = [](const CollectorStatus &c) {
        return "{collector=\"" + label_escape(c.name) + "\"}";
    };
    family("tavo_collector_rounds_total", "counter", "Rounds a collector has run.");
    for (const CollectorStatus &c : collectors)
        s += "tavo_collector_rounds_total" + collector_labels(c) + " " + std::to_string(c.rounds) + "\n";
    family("tavo_collector_errors", "gauge", "Loggers that failed in a collector's last round.");
    for (const CollectorStatus &c : collectors)
        s += "tavo_collector_errors" + collector_labels(c) + " " + std::to_string(c.errors) + "\n";
    family("tavo_collector_backlog", "gauge", "Raw files waiting for the store after a collector's last round.");
    for (const CollectorStatus &c : collectors)
        s += "tavo_collector_backlog" + collector_labels(c) + " " + std::to_string(c.backlog) + "\n";
    // A collector whose end time is empty or unreadable gets no sample; an age of 0 would look
    // like a round that has just ended.
    family("tavo_collector_last_round_age_seconds", "gauge", "Seconds since a collector's last round ended.");
    for (const CollectorStatus &c : collectors)
        if (const auto ended = parse_time(c.ended))
            s += "tavo_collector_last_round_age_seconds" + collector_labels(c) + " " +
                 std::to_string(now - *ended) + "\n";
    return s;
}

// ---- downloads

std::string rows_csv_head() { return "channel,ts,time,value,unit,error\r\n"; }

// The fields follow the order in rows_csv_head, so a change to one needs the same change in the
// other. The numbers stay unquoted; a row without a value has an empty field there, which keeps
// the number of columns.
std::string rows_csv_line(const SeriesRow &r)
{
    // Texts are quoted, and a leading = + - @ cannot turn into a spreadsheet formula.
    const auto quoted = [](std::string_view t) {
        std::string s = "\"";
        // The text =1+1 becomes "'=1+1" and the text 5" becomes "5""". The apostrophe goes to text
        // fields alone, so a measured -3.5 remains a number for the spreadsheet.
        if (!t.empty() && (t[0] == '=' || t[0] == '+' || t[0] == '-' || t[0] == '@')) s += '\'';
        for (char c : t) s += c == '"' ? std::string("\"\"") : std::string(1, c);
        return s + "\"";
    };
    return std::to_string(r.channel) + "," + std::to_string(r.ts) + "," + quoted(r.time) + "," + number(r.value) +
           "," + quoted(r.unit) + "," + quoted(r.error) + "\r\n";
}

// One object without a separator or brackets around it; whoever writes a list of rows adds those.
// The field names are those of the CSV columns.
std::string rows_json_item(const SeriesRow &r)
{
    return JsonLine()
        .add("channel", r.channel)
        .add("ts", r.ts)
        .add("time", r.time)
        .add("value", r.value)
        .add("unit", r.unit)
        .add("error", r.error)
        .str();
}

// ---- pages

std::string overview_html(const std::vector<LoggerView> &loggers, const std::vector<CollectorStatus> &collectors,
                          int64_t now, bool logout)
{
    // The 60 seconds have to agree with the footer, which tells the reader that the page reloads
    // every minute.
    std::string s = head("Loggers", 60, false);
    s += "<header><h1>Loggers</h1>" + collectors_html(collectors, now) +
         "<nav><a href=\"/alarms\">Alarms</a> <a href=\"/api/v1/status\">Status (JSON)</a></nav>" +
         (logout ? logout_form() : "") + "</header><main class=\"cards\">";
    if (loggers.empty()) s += "<p>No logger is in the store yet.</p>";
    for (const LoggerView &l : loggers) {
        const std::string serial = serial_hex(l.status.serial);
        const std::string_view state = logger_state(l, now);
        // The state comes from a fixed set of words and can go unescaped into the class and the
        // text. A logger without a name is titled by its serial number, as in logger_html.
        s += "<a class=\"card state-" + std::string(state) + "\" href=\"/logger/" + serial + "\"><h2>" +
             html_escape(l.status.name.empty() ? "#" + serial : l.status.name) + "</h2><p class=\"serial\">#" +
             serial + " <span class=\"state\">" + std::string(state) + "</span></p><table>";
        for (const SeriesRow &r : l.latest)
            s += "<tr><td>" + html_escape(channel_name(l, r.channel)) + "</td><td class=\"value\">" +
                 html_escape(value_text(r)) + "</td><td class=\"age\">" + age_text(now - r.ts) + "</td></tr>";
        s += "</table>";
        for (const AlarmState &a : l.alarms) s += "<p class=\"alarm\">" + html_escape(a.text) + "</p>";
        if (!l.status.last_error.empty())
            s += "<p class=\"error\">last reading failed: " + html_escape(l.status.last_error) + "</p>";
        s += "<p class=\"heard\">last heard " +
             html_escape(l.status.last_seen.empty() ? "-" : l.status.last_seen) + ", read " +
             html_escape(l.status.last_read.empty() ? "-" : l.status.last_read) + "</p></a>";
    }
    return s + "</main><footer>Updated " + store_time(now) +
           "; this page reloads every minute.</footer></body></html>\n";
}

// A time as an <input type="datetime-local"> takes it.
std::string input_time(int64_t ts)
{
    // The input wants a T between date and time, at index 10 right after a date like 2024-01-15.
    // parse_time accepts both spellings, so a time sent back by the form can be read.
    std::string s = store_time(ts);
    if (s.size() > 10) s[10] = 'T';
    return s;
}

// Builds the page for one logger. The tables are written from p.series right here, while a chart
// is just an empty element whose attributes tell the script where to fetch its data and how to
// label it. Without the chart library the page therefore still shows the values.
std::string logger_html(const LoggerView &l, const LoggerPage &p, int64_t now)
{
    const std::string serial = serial_hex(l.status.serial);
    const std::string title = l.status.name.empty() ? "#" + serial : l.status.name;
    // A range that ends now follows the logger; a chosen one stays as it is.
    std::string s = head(title, p.follows ? 300 : 0, p.charts);
    s += "<header><p><a href=\"/\">&larr; all loggers</a></p><h1 class=\"state-" +
         std::string(logger_state(l, now)) + "\">" + html_escape(title) + " <small>#" + serial + "</small></h1>";
    for (const AlarmState &a : l.alarms) s += "<p class=\"alarm\">" + html_escape(a.text) + "</p>";
    s +=
        "<form class=\"range\" method=\"get\"><label>from <input type=\"datetime-local\" step=\"1\" name=\"from\" "
        "value=\"" +
        html_escape(input_time(p.from)) +
        "\"></label> <label>to <input type=\"datetime-local\" step=\"1\" "
        "name=\"to\" value=\"" +
        html_escape(input_time(p.to)) + "\"></label> <button>Show</button> ";
    // The first pair names the type, and the bare braces after it are converted to that type. 31
    // and 366 days cover the longest month and a leap year.
    for (const auto &[label, days] : {std::pair{"day", 1}, {"week", 7}, {"month", 31}, {"year", 366}})
        s += "<a href=\"?days=" + std::to_string(days) + "\">" + label + "</a> ";
    s += "</form><p class=\"downloads\">Download: <a href=\"/logger/" + serial + "/data.csv?" +
         range_query(p.from, p.to) + "\">CSV</a> <a href=\"/logger/" + serial + "/data.json?" +
         range_query(p.from, p.to) + "\">JSON</a>";
    if (!p.report_href.empty()) s += " <a href=\"" + html_escape(p.report_href) + "\">Report</a>";
    s += "</p>";
    if (p.logout) s += logout_form();
    s += "</header><main>";
    if (!p.charts)
        s +=
            "<p class=\"notice\">The chart library is not installed on this server "
            "(/usr/share/javascript/dygraphs, Debian package libjs-dygraphs): the values are shown as tables.</p>";
    for (const SeriesView &v : p.series) {
        const std::string name = v.channel.name.empty() ? std::to_string(v.channel.channel) : v.channel.name;
        s += "<section><h2>" + html_escape(name) +
             (v.channel.unit.empty() ? "" : " (" + html_escape(v.channel.unit) + ")") + "</h2>";
        // The limits are numbers and spaces, so they need no escaping; the name and the unit are
        // stored texts and do.
        if (p.charts)
            s += "<div class=\"chart\" data-src=\"/api/v1/loggers/" + serial +
                 "/series?channel=" + std::to_string(v.channel.channel) + "&amp;" + range_query(p.from, p.to) +
                 "&amp;max_points=1500\" data-label=\"" + html_escape(name) + "\" data-unit=\"" +
                 html_escape(v.channel.unit) + "\" data-limits=\"" + limits_of(l, v.channel.channel) + "\"></div>";
        // The table starts folded below a chart and open when it is all there is to see. The
        // bucket width is told when it is more than one second: 60 gives "per 60 s", 3600 "per 60
        // min", 86400 "per 24 h".
        s += std::string("<details") + (p.charts ? "" : " open") + "><summary>Table (" +
             std::to_string(v.points.size()) + " rows" +
             (v.width > 1 ? ", min/mean/max per " + age_text(v.width) : "") +
             ")</summary><table class=\"values\"><tr><th>time</th><th>min</th><th>mean</th><th>max</th></tr>";
        for (const ChartPoint &pt : v.points)
            s += "<tr><td>" + store_time(pt.ts) + "</td><td>" + number(pt.min) + "</td><td>" + number(pt.mean) +
                 "</td><td>" + number(pt.max) + "</td></tr>";
        s += "</table></details></section>";
    }
    if (p.series.empty()) s += "<p>No channel of this logger is in the store.</p>";
    s += "<section><h2>Events</h2><table class=\"events\"><tr><th>time</th><th>kind</th><th>event</th></tr>";
    for (const EventRow &e : p.events)
        s += "<tr><td>" + html_escape(e.time) + "</td><td>" + html_escape(e.kind) + "</td><td>" +
             html_escape(e.text) + "</td></tr>";
    s += "</table></section>";
    return s + "</main></body></html>\n";
}

// The two forms are independent: users and token each bring their own, both posting to /login,
// with the names of the fields telling them apart. The message after a failed login is the same
// for both and does not say which part was wrong.
std::string login_html(bool failed, bool users, bool token)
{
    std::string s = head("Log in", 0, false);
    s += "<main class=\"login\"><h1>Log in</h1>";
    if (failed) s += "<p class=\"alarm\">That login is not one this server knows.</p>";
    if (users)
        s += "<form method=\"post\" action=\"/login\"><label>User <input name=\"user\" autocomplete=\"username\" "
             "required autofocus></label> <label>Password <input type=\"password\" name=\"password\" "
             "autocomplete=\"current-password\" required></label> <button>Log in</button></form>";
    if (token)
        s += "<form method=\"post\" action=\"/login\"><label>Token <input type=\"password\" name=\"token\" "
             "autocomplete=\"current-password\" required></label> <button>Log in</button></form>";
    return s + "</main></body></html>\n";
}

// The text is escaped here, so a caller may put parts of a request into it as they came. The
// status is just shown on the page; setting it on the response is up to the caller.
std::string error_html(int status, std::string_view text)
{
    return head("Error", 0, false) + "<main><h1>" + std::to_string(status) + "</h1><p>" + html_escape(text) +
           "</p><p><a href=\"/\">all loggers</a></p></main></body></html>\n";
}

}  // namespace host::web
