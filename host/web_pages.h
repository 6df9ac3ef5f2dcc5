// web_pages: what the site's web page and its API say, built from what the store holds: the JSON
// of /api/v1, the Prometheus text of /metrics, the CSV and JSON downloads and the HTML pages.
// Pure functions of their arguments (no store, no socket), so that every text from the store is
// escaped in one place: HTML, JSON strings and Prometheus labels each have their escaper here.
// Threads: none of its own; any thread.
#ifndef HOST_WEB_PAGES_H
#define HOST_WEB_PAGES_H

#include <host/store.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::web {

// A logger as the overview, its page and the API show it.
struct LoggerView {
    LoggerStatus status;
    std::vector<ChannelInfo> channels;
    std::vector<SeriesRow> latest;   // the newest row of each channel
    std::vector<AlarmState> alarms;  // its open alarms
};

// The state a logger is coloured by, worst first: "alarm" (an open alarm), "error" (its last
// reading failed), "old" (its newest value is older than kOldSeconds), "nodata", "ok".
constexpr int64_t kOldSeconds = 6 * 3600;
std::string_view logger_state(const LoggerView &l, int64_t now);

// One point of a chart: a bucket's min, mean and max, or a gap (all empty).
struct ChartPoint {
    int64_t ts = 0;
    std::optional<double> min, mean, max;
    long values = 0;
};

// The buckets of a series as points: a gap where a bucket holds only error codes, and one where
// the step to the next bucket is far longer than the series' usual step (a logger that was off).
std::vector<ChartPoint> chart_points(const std::vector<SeriesBucket> &buckets, int64_t width);

struct SeriesView {
    unsigned serial = 0;
    ChannelInfo channel;
    int64_t from = 0, to = 0, width = 1;
    std::vector<ChartPoint> points;
};

// A time of the API and the page: Unix seconds, or local 'YYYY-MM-DD[( |T)hh:mm[:ss]]'.
std::optional<int64_t> parse_time(std::string_view text);

std::string html_escape(std::string_view text);
// A Prometheus label value: backslash, double quote and line feed escaped.
std::string label_escape(std::string_view text);

// ---- /api/v1
std::string loggers_json(const std::vector<LoggerView> &loggers, int64_t now);
std::string logger_json(const LoggerView &l, int64_t now);
std::string channels_json(const std::vector<ChannelInfo> &channels);
std::string series_json(const SeriesView &s);
std::string alarms_json(const std::vector<AlarmState> &alarms);
std::string events_json(const std::vector<EventRow> &events);
// waiting: the raw files of each logger's folder that the store does not hold yet, by serial.
std::string status_json(const std::vector<LoggerStatus> &loggers, const std::vector<CollectorStatus> &collectors,
                        const std::map<unsigned, long> &waiting);

// ---- /metrics, the text exposition format
std::string metrics_text(const std::vector<LoggerView> &loggers, const std::vector<CollectorStatus> &collectors,
                         int64_t now);

// ---- downloads: the stored rows at full resolution
std::string rows_csv_head();
std::string rows_csv_line(const SeriesRow &r);
std::string rows_json_item(const SeriesRow &r);

// ---- pages
// logout: the reader has logged in, and gets a way out.
std::string overview_html(const std::vector<LoggerView> &loggers, const std::vector<CollectorStatus> &collectors,
                          int64_t now, bool logout = false);

// What the logger page shows besides the logger: the range, the series of each channel and its
// events. charts: the chart library is there (else the page says so and shows the table).
struct LoggerPage {
    int64_t from = 0, to = 0;
    std::vector<SeriesView> series;
    std::vector<EventRow> events;
    bool charts = true;
    bool follows = true;      // the range ends at the newest value: the page reloads itself
    bool logout = false;      // the reader has logged in: a way out
    std::string report_href;  // the logger's audit report for the range; "" = none offered
};
std::string logger_html(const LoggerView &l, const LoggerPage &p, int64_t now);
// The login form: a user's name and password, the token, or both.
std::string login_html(bool failed, bool users, bool token);
std::string error_html(int status, std::string_view text);

}  // namespace host::web

#endif
