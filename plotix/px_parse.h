// Viewer model: the parser that turns an exported logger text (CSV or TXT) into chart columns,
// events, statistics and the normalised work text. No Qt here, so the fuzz target and the
// benchmark use it as the window does.
//
// Threads: a PxData belongs to one thread; px_parse reports through Message (GUI thread in plotix).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace px {

constexpr int kColumns = 53;        // records of the column table
constexpr int kHeaderColumns = 52;  // names a header line may give
constexpr int kNameMax = 19;
constexpr int kFieldMax = 64;
constexpr int kPieceMax = 1023;     // a longer line is read as several lines
constexpr double kValueLimit = 20000000.0;
constexpr long kInputMax = 1L << 30;  // larger files are refused
constexpr char kWorkSep[] = ",          ";  // comma and ten blanks

// Colours as stored in Plotix.ini and used by the event kinds: 0x00BBGGRR.
constexpr uint32_t kEventGreen = 0x008000, kEventRed = 0x0000FF, kEventBlue = 0xFF0000,
                   kEventPurple = 0x800080, kEventYellow = 0x00FFFF;

struct Point {
    double x, y;  // same layout as the chart's data points
};

struct Column {
    bool shown = false;
    char name[kNameMax + 1] = {};
    bool name_present = false;
    bool alarm = false;
    double alarm_low = 0, alarm_high = 0;
    int count = 0;
    double min = 0, max = 0;

    bool has_series = false;
    std::vector<Point> points;  // y is NaN for a gap
    bool in_alarm() const { return alarm && count > 0 && (min <= alarm_low || max >= alarm_high); }
};

struct Event {
    int line;
    uint32_t colour;  // 0x00BBGGRR
};

struct Data {
    Column columns[kColumns];
    int series_count = 0;  // columns with a series; always the first series_count columns
    std::vector<Event> events;
    int header_columns = 0;
    int lines = 0;        // n
    int event_lines = 0;  // lines copied as text
    int alarm_count = 0;
    bool have_logger = false;
    uint32_t serial = 0;  // of the first logger line
    uint32_t last_serial = 0;
    std::string title;    // chart title from the logger line; empty = none
    char separator = ',', decimal = '.';

    // Time text of each line (1-based line number); empty for lines without one.
    std::string labels;
    std::vector<uint32_t> label_at;  // index = line - 1; offset into labels, kNoLabel if none
    static constexpr uint32_t kNoLabel = 0xFFFFFFFFu;
    std::string_view label(int line) const;

    // Normalised work text as written to the work file: one line (CR LF) per input line.
    std::string work;
    std::vector<uint32_t> work_at;  // start of each line in work
    int work_lines() const { return int(work_at.size()); }
    std::string_view work_line(int index) const;  // without its line end

    void clear();
};

// Result codes of px_parse.
enum { PX_OK = 0, PX_ERR_OPEN = -1, PX_ERR_TOO_MANY = -1, PX_ERR_WORKFILE = -2,
       PX_ERR_TOO_LONG = -3, PX_ERR_EMPTY = -5 };

// Told now and then how many input bytes were read, of the total (0 when not known).
using Progress = std::function<void(uint64_t done, uint64_t total)>;

// Parses the text file at path into data (cleared first) and writes the work text to workpath.
// Errors and warnings are shown with Message and the View texts. Returns PX_OK or a code above;
// a failed write of the work file is only reported, as the data and their text are complete.
int parse(const char *path, const char *workpath, Data &data, const Progress &progress = {});

// Same on text held in memory; the work file is only written when workpath is not null.
int parse_text(const char *text, size_t size, const char *workpath, Data &data);

// Decimal conversion as the viewer reads fields: leading blanks, sign, digits, '.', exponent,
// "inf". Gives 0 and sets *no_value for "nan" and for texts without a leading number.
double read_number(std::string_view text, bool *no_value);

}  // namespace px
