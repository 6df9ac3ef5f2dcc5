// report: the figures of an audit report for one logger and period, computed once from the
// measurement store for every form that shows them (the PDF, CSV and JSON of tavocli report,
// the web page's report link).
//
// The figures of a channel, over its stored rows with from <= ts <= to, in the order the logger
// measured them:
//   values      rows with a value; rows with an error code are counted by their text
//   period P    the most common step between consecutive rows (the shorter one on a tie); the
//               logger's own period when the channel has fewer than two rows
//   gap         two consecutive values further apart than 1.5 P; it lasts the step less P (the
//               value before it stands for one period)
//   duration    a value stands until the next value, or for P before a gap, at the end, or where
//               the clock was set back (the next value is not later)
//   above/below a value above the upper or below the lower alarm limit; an excursion is a run of
//               such values on one side without a gap, its length the sum of their durations
//   mean, sd    the arithmetic mean and the sample standard deviation (n - 1)
//   MKT         temperature channels (unit oC, °C, C, degC, K, oF, °F, F) only:
//               (dH / R) / -ln(mean(exp(-dH / (R * T)))), T in kelvin, dH the activation energy,
//               R = 8.3144598 J/(mol K); shown in the channel's unit
//   days        for ranges longer than two days, the values by the PC's calendar day of ts
// The alarm limits, the logger's type, firmware and period come from the logger's parameters in
// one of its raw files that the store imported (the first uploaded after the range, else the
// newest one), as the export scales them; without such a file they are not known.
//
// The values used are hashed with SHA-256 so that a second report of the same range can be
// compared: one line per row read, channels in ascending order and each in measuring order,
//   printf("%06X\t%d\t%s\t%s\n", serial, channel, time, value)
// with time the logger's 'YYYY-MM-DD hh:mm:ss' and value printed "%.17g", or the error text.
//
// Threads: the caller's, with the store it was given. Finding the logger's parameters uses the
// library's decoder (vp_dinfo is put back, vp_daten replaced) under a lock of this module: call
// it where no other thread decodes raw files.
#ifndef HOST_REPORT_H
#define HOST_REPORT_H

#include <host/store.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

constexpr double kDefaultActivationEnergy = 83.144;  // kJ/mol
constexpr double kGasConstant = 8.3144598;           // J/(mol K)
constexpr int64_t kDailyTableAfter = 2 * 86400;      // a range longer than this gets the per-day table

struct ReportRequest {
    unsigned serial = 0;
    std::vector<int> channels;                 // empty: every stored channel of the logger
    int64_t from = 0, to = 0;                  // Unix seconds, both included
    double energy = kDefaultActivationEnergy;  // activation energy in kJ/mol
    std::string site;  // empty: the collector that read the logger last, else this host's name
};

// An instant and the logger's time text of it.
struct Moment {
    int64_t ts = 0;
    std::string time;
};

// A channel as the logger's parameters describe it.
struct ChannelSetup {
    int channel = 0;   // numbered as the store numbers it
    std::string type;  // the channel type's display name
    bool alarm = false;
    double low = 0, high = 0;  // the alarm limits in the unit of the values
};

struct LoggerSetup {
    std::string file;  // the raw file the setup comes from; empty: none found, nothing is known
    int device_type = 0;
    std::string firmware;       // "4.5"
    uint32_t period = 0;        // seconds
    uint32_t alarm_period = 0;  // seconds, 0 = none
    std::vector<ChannelSetup> channels;
};

struct Excursion {
    bool above = true;
    Moment start, last;  // the first and the last value beyond the limit
    int64_t seconds = 0;
    double peak = 0;  // the value furthest beyond it
};

struct Gap {
    Moment last, next;  // the values before and after it
    int64_t seconds = 0;
};

struct ErrorCount {
    std::string text;
    long count = 0;
};

struct DayFigures {
    std::string day;  // 'YYYY-MM-DD' in the PC's zone
    long count = 0;
    std::optional<double> min, max, mean;
    int64_t out_seconds = 0;  // above and below the limits
};

// One stored row as the chart draws it: no value for an error code.
struct PlotPoint {
    int64_t ts = 0;
    std::optional<double> value;
};

struct ChannelReport {
    int channel = 0;
    std::string name, unit, type;
    bool limits = false;
    double low = 0, high = 0;
    bool temperature = false;
    long rows = 0, count = 0;
    std::optional<double> min, max, mean, sd, mkt;
    Moment min_at, max_at;
    int64_t period = 0;
    int64_t above_seconds = 0, below_seconds = 0;
    long above_count = 0, below_count = 0;
    std::vector<Excursion> excursions;  // in measuring order
    int longest = -1;                   // index into excursions, -1 = none
    std::vector<Gap> gaps;
    int64_t gap_seconds = 0;
    std::vector<ErrorCount> errors;  // by text
    std::vector<DayFigures> days;    // only for ranges longer than kDailyTableAfter
    std::vector<PlotPoint> points;   // every row, for the chart
};

struct Report {
    ReportRequest request;
    std::string name;  // the logger's name in the store
    std::string site;
    LoggerSetup setup;
    std::string zone;    // the PC's time zone over the range, e.g. "CET (UTC+01:00)"
    Moment first, last;  // the range covered; ts 0 when nothing is stored
    std::vector<ChannelReport> channels;
    std::vector<EventRow> events;  // by time, with the clock sets found in the series
    std::string store;             // where the figures come from (Store::where)
    std::string user, host, made;  // who made it, on which host, when (PC time)
    std::string sha256;            // lower-case hexadecimal
    long hashed = 0;               // the rows hashed
};

// Reads the rows and events of the request from store and computes the figures. False with
// error set (an unknown channel, a store that fails).
bool build_report(Store &store, const ReportRequest &request, Report &out, std::string &error);

// The logger's parameters from a raw file the store imported (see above); setup.file stays
// empty when none can be read.
LoggerSetup find_logger_setup(Store &store, unsigned serial, int64_t to);

// The same figures as JSON (one object) and CSV (one record type per line in the first column).
std::string report_json(const Report &r);
std::string report_csv(const Report &r);

// For the web page: the report of request as JSON text. False with error set.
bool report_json(Store &store, const ReportRequest &request, std::string &json, std::string &error);

// The SHA-256 of the value lines of rows (as above), in the order given.
class ValueHash {
public:
    ValueHash();
    ~ValueHash();
    ValueHash(const ValueHash &) = delete;
    ValueHash &operator=(const ValueHash &) = delete;
    void add(unsigned serial, const SeriesRow &row);
    std::string hex();  // ends the hash
    long rows() const { return rows_; }

private:
    void *ctx_;
    long rows_ = 0;
};

// A span of seconds for people: "2 h 05 min", "45 s", "3 d 4 h".
std::string duration_text(int64_t seconds);

}  // namespace host

#endif
