// Viewer model: the parser that turns an exported logger text (CSV or TXT) into chart columns,
// events, statistics and the normalised work text. No Qt here, so the fuzz target and the
// benchmark use it as the window does.
//
// Memory: the values are kept as floats aligned with one table of data-line numbers, and the
// work text lives in the work file (read back line by line), so that a file costs little more
// than its values once parsed.
//
// Threads: a Data belongs to one thread; parse reports through Message (GUI thread in plotix).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace px {

constexpr int kColumns = 53;        // records of the column table
constexpr int kHeaderColumns = 52;  // names a header line may give
constexpr int kNameMax = 19;
constexpr int kFieldMax = 64;
constexpr int kPieceMax = 1023;  // a longer line is read as several lines
constexpr double kValueLimit = 20000000.0;
constexpr long kInputMax = 1L << 30;        // larger files are refused
constexpr char kWorkSep[] = ",          ";  // comma and ten blanks

// Colours as stored in Plotix.ini and used by the event kinds: 0x00BBGGRR.
constexpr uint32_t kEventGreen = 0x008000, kEventRed = 0x0000FF, kEventBlue = 0xFF0000, kEventPurple = 0x800080,
                   kEventYellow = 0x00FFFF;

// A column's value on a data line: a number, a gap (empty field: the line breaks), missing
// (the line had no such field: the line goes on to the next value), a NAN field (drawn at 0, no
// value) or an error text such as "(NOT READY)" (drawn at 0, or a gap when errors are shown as
// gaps; no value either).
float gap_value();
float missing_value();
float nan_point();
float error_point();
bool is_gap(float v);
bool is_missing(float v);
bool is_nan_point(float v);
bool is_error_point(float v);
inline bool is_value(float v) { return v == v; }
// How the chart takes a field that holds no number.
inline bool at_zero(float v, bool errors_as_gaps)
{
    return is_nan_point(v) || (!errors_as_gaps && is_error_point(v));
}
inline bool breaks_line(float v, bool errors_as_gaps)
{
    return is_gap(v) || (errors_as_gaps && is_error_point(v));
}

struct Column {
    bool shown = false;
    char name[kNameMax + 1] = {};
    bool name_present = false;
    bool alarm = false;
    double alarm_low = 0, alarm_high = 0;
    int count = 0;
    double min = 0, max = 0;

    bool has_series = false;
    std::vector<float> values;           // one per entry of Data::rows
    float drawn_min = 0, drawn_max = 0;  // of the drawn points (NAN fields and errors are drawn at 0)
    bool drawn = false;                  // any point at all
    bool nan_points = false, error_points = false;
    bool in_alarm() const { return alarm && count > 0 && (min <= alarm_low || max >= alarm_high); }
};

struct Event {
    int line;
    uint32_t colour;  // 0x00BBGGRR
};

// The normalised text, one line per input line: the part already written to the work file is
// read back from it, the rest (none, unless the file could not be written) is held here. A file
// parsed in parts has the text of each later part in an unnamed file of its own, read back from
// there; a thread of the text appends them to the work file meanwhile, so that it is complete.
//
// Threads: that thread only reads the parts' files and writes the work file beyond the bytes
// read back from it; the text is joined with it when it goes.
class WorkText {
public:
    WorkText() = default;
    ~WorkText();
    WorkText(const WorkText &) = delete;
    WorkText &operator=(const WorkText &) = delete;

    int lines() const { return lines_; }
    std::string line(int index) const;  // without its line end; empty outside

    // Waits until the work file holds the whole text; false when the parts' text could not be
    // appended to it (the text itself is complete all the same).
    bool wait_file();

    // Lines of any text file (LF or CR LF), read back on demand; null when it can't be read.
    static std::shared_ptr<WorkText> index_file(const char *path, uint64_t max_bytes);

private:
    friend class Parser;
    friend class WorkSink;
    friend struct Data;
    void read(uint64_t from, uint64_t to, std::string &out) const;
    uint64_t size() const { return on_file_ + held_.size(); }

    struct Part {
        uint64_t begin;  // of the text
        int fd;
    };
    void complete_file(uint64_t size);  // on the completer: touches only parts_, fd_ and file_ok_

    int fd_ = -1;
    uint64_t on_file_ = 0;  // bytes [0, on_file_) are in the files
    std::string held_;      // bytes from on_file_ on
    // The start of every stride_-th line (of every line in a part, whose lines are counted from
    // the file's only when it is stitched): a million lines cost 250 KB, not 4 MB.
    static constexpr int kStride = 16;
    int stride_ = kStride;
    int lines_ = 0;
    std::vector<uint32_t> at_;
    std::vector<Part> parts_;  // from parts_[0].begin on, the text is in the parts' files
    std::atomic<bool> stop_{false};
    bool file_ok_ = true;  // written by the completer, read after it was joined
    std::thread completer_;
};

// A data line's time text as seconds since 1 January 1998 00:00:00 (the loggers' own count, read
// as the clock showed it, without time zone); kNoTime when the text is no date and time.
constexpr uint32_t kNoTime = 0xFFFFFFFFu;
uint32_t time_of(std::string_view text);

struct Data {
    Column columns[kColumns];
    int series_count = 0;         // columns with a series; always the first series_count columns
    std::vector<uint32_t> rows;   // line number of each data line, rising
    std::vector<uint32_t> times;  // the time of each data line (time_of), once fill_times ran
    std::vector<Event> events;
    int header_columns = 0;
    int lines = 0;        // n
    int event_lines = 0;  // lines copied as text
    int alarm_count = 0;
    bool have_logger = false;
    uint32_t serial = 0;  // of the first logger line
    uint32_t last_serial = 0;
    std::string title;  // chart title from the logger line; empty = none
    char separator = ',', decimal = '.';
    std::shared_ptr<WorkText> work = std::make_shared<WorkText>();

    // Reads the times of the data lines from the work text (only a time axis needs them).
    void fill_times();
    // Time text of a data line (1-based line number); empty for other lines.
    std::string label(int line) const;
    // The time text nearest to a line: its own, else the one of the data line before (after).
    std::string label_near(int line) const;
    int work_lines() const { return work->lines(); }
    std::string work_line(int index) const { return work->line(index); }

    void clear();
};

// Result codes of parse.
enum {
    PX_OK = 0,
    PX_ERR_OPEN = -1,
    PX_ERR_TOO_MANY = -1,
    PX_ERR_WORKFILE = -2,
    PX_ERR_TOO_LONG = -3,
    PX_ERR_EMPTY = -5,
    PX_ERR_NOT_TEXT = -6
};

// Said of a file that holds bytes no text has (the language tables have no such text).
inline constexpr char kNotDataFile[] = "'%s' does not look like a data file (it holds no text).";

// Told now and then how many input bytes were read, of the total (0 when not known).
using Progress = std::function<void(uint64_t done, uint64_t total)>;

// Where a parse on another thread puts its errors and warnings (level as Message, the text).
using Report = std::function<void(int level, const char *text)>;

// Opens a regular file for reading (a FIFO or a device would block or never end); -1 otherwise.
int open_regular(const char *path);

// How parse spreads a large file over threads: the head is read first (it fixes the separator
// and the columns), the rest in parts that begin at line starts, each on a thread of its own,
// stitched in order. A part that meets a line which would change that state (a header, a logger
// or alarm line, a new column) or say something is given up, and the rest is read on one
// thread: the result is always the one of threads = 1.
struct Split {
    int threads = 0;  // 0: as many as the machine has, at most 8
    uint64_t head = uint64_t(256) << 10;
    uint64_t min_part = uint64_t(2) << 20;  // the smallest part worth a thread
};

// Parses the text file at path into data (cleared first) and writes the work text to workpath.
// Errors and warnings are shown with Message and the View texts, or given to report when set.
// Returns PX_OK or a code above; a failed write of the work file is only reported, as the data
// and their text are complete.
int parse(const char *path, const char *workpath, Data &data, const Progress &progress = {},
          const Report &report = {});
int parse(const char *path, const char *workpath, Data &data, const Split &split, const Progress &progress = {},
          const Report &report = {});

// Same on text held in memory; the work file is only written when workpath is not null.
int parse_text(const char *text, size_t size, const char *workpath, Data &data);

// Decimal conversion as the viewer reads fields: leading blanks, sign, digits, '.', exponent,
// "inf". Gives 0 and sets *no_value for "nan" and for texts without a leading number.
double read_number(std::string_view text, bool *no_value);

}  // namespace px
