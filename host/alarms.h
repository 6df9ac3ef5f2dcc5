// alarms: what the collector's rounds raise and clear for people to be told. A round hands over
// what it learnt of each logger (its newest stored values with their alarm limits, its battery,
// its clock, its beacons' alarm mark, whether it was heard and read); the book compares that with
// the alarms it holds open and says what was raised and what cleared. The book is the state that
// the store keeps (AlarmState rows), so a restarted collector announces nothing twice.
//
// Kinds, each with its clearing:
//   limit    a value outside its channel's alarm limits; clears once the value is back inside by
//            at least the hysteresis (so a value near a limit does not raise it back and forth)
//   beacon   the alarm mark of the logger's beacons; clears when a beacon comes without it
//   silent   a logger not read for a number of rounds; clears when it is read again
//   battery  the battery housekeeping value below a threshold; clears above it plus hysteresis
//   clock    the logger's clock off by more than a limit; clears when it is within
//   store    a round whose values could not be stored; clears with the next round that stores
//   trend    earlier than any limit: the fit over the channel's recent values crosses its limit
//            within the lead time; clears when the trend turns
//   forecast the battery's fit says it falls below the threshold within a number of days
// A trend counts only where it stands out of the noise: the fit's slope must be several times its
// own standard error, so a noisy channel without a trend raises nothing.
//
// Threads: a book belongs to one thread.
#ifndef HOST_ALARMS_H
#define HOST_ALARMS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

enum class AlarmKind { Limit, Beacon, Silent, Battery, Clock, Store, Trend, Forecast };
// "limit", "beacon", "silent", "battery", "clock", "store", "trend", "forecast"
const char *kind_name(AlarmKind k);
std::optional<AlarmKind> kind_of(const std::string &name);

struct AlarmSettings {
    double hysteresis = 0;             // in the unit of the values (also the battery's volts)
    double battery_low = 0;            // volts; 0: not watched
    long silent_rounds = 3;            // rounds without a reading; 0: not watched
    double clock_limit = 0;            // seconds; 0: not watched
    long trend_window = 0;             // seconds of recent values a trend is fitted over; 0: no trends
    long trend_lead = 3600;            // a trend that crosses within this many seconds is told
    double battery_days = 0;           // the battery forecast warns below this many days; 0: none
    long battery_window = 14 * 86400;  // seconds of battery values the forecast is fitted over
};

// A channel's recent stored values: (Unix seconds, value), oldest first.
struct RecentSeries {
    int channel = 0;
    std::vector<std::pair<int64_t, double>> points;
};

// A straight line through points, and how sure it is.
struct LineFit {
    bool ok = false;
    double slope = 0;    // per second
    double at_last = 0;  // the line's value at the last point's time
    double t_ratio = 0;  // |slope| over its standard error
    int64_t last = 0;
};
LineFit fit_line(const std::vector<std::pair<int64_t, double>> &points);

// One channel's newest stored value and its limits.
struct ChannelFact {
    int channel = 0;
    std::string name, unit;
    std::optional<double> value;  // empty: the logger stored an error code
    std::string time;             // the logger's time of the value
    int64_t ts = 0;               // and its instant
    bool has_limits = false;
    double low = 0, high = 0;
};

// What a round learnt of one logger.
struct LoggerFacts {
    unsigned serial = 0;
    std::string name;
    bool read = false;                 // identified and its new data stored this round
    long rounds_unread = 0;            // rounds in a row it was not read (0 when read)
    std::optional<bool> beacon_alarm;  // the mark of its beacons, when heard
    std::vector<ChannelFact> values;   // the newly stored values (empty: none new)
    std::optional<double> battery;     // volts, with its time
    std::string battery_time;
    std::optional<double> clock_offset;  // seconds, logger minus PC, when identified
    bool store_failed = false;           // its new values did not reach the store
    // For trends: the channels' recent values (trend_window), the battery's (channel 241) over
    // battery_window.
    std::vector<RecentSeries> recent;
};

// An alarm as the book keeps it (and the store, row for row).
struct AlarmState {
    std::string key;  // kind:serial[:channel]
    AlarmKind kind = AlarmKind::Limit;
    unsigned serial = 0;
    std::string logger;  // its name
    int channel = 0;     // 0: the logger as a whole
    std::string unit;
    double value = 0;         // what raised it (the latest seen while open)
    double limit = 0;         // the limit it passed
    std::string logger_time;  // the logger's time of that value
    std::string since;        // PC time when raised
    std::string cleared;      // PC time when cleared; empty while open
    std::string text;         // one line for people
    bool open() const { return cleared.empty(); }
};

struct AlarmNews {
    enum What { Raised, Cleared } what;
    AlarmState alarm;
};

class AlarmBook {
public:
    void load(std::vector<AlarmState> open_alarms);

    // Compares the facts of one logger with its open alarms; now is the PC time.
    std::vector<AlarmNews> look(const LoggerFacts &f, const AlarmSettings &s, const std::string &site,
                                const std::string &now);

    const std::map<std::string, AlarmState> &open() const { return open_; }

private:
    void raise(std::vector<AlarmNews> &news, AlarmState a, const std::string &now);
    void clear(std::vector<AlarmNews> &news, const std::string &key, const std::string &now);

    std::map<std::string, AlarmState> open_;
};

}  // namespace host

#endif
