// Viewer model: parser of exported logger texts (see px_parse.h).
#include "px_parse.h"

#include <merix/lang.h>
#include <merix/msg.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

namespace px {

namespace {

// Two quiet NaNs told apart by their payload; arithmetic never makes the missing one.
constexpr uint32_t kGapBits = 0x7FC00000u, kMissingBits = 0x7FC0ABCDu, kNanBits = 0x7FC0A001u,
                   kErrorBits = 0x7FC0A002u;

uint32_t bits_of(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

float from_bits(uint32_t b)
{
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

bool write_all(int fd, const char *p, size_t n, size_t *written)
{
    *written = 0;
    while (*written < n) {
        const ssize_t w = ::write(fd, p + *written, n - *written);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        *written += size_t(w);
    }
    return true;
}

}  // namespace

float gap_value() { return from_bits(kGapBits); }
float missing_value() { return from_bits(kMissingBits); }
float nan_point() { return from_bits(kNanBits); }
float error_point() { return from_bits(kErrorBits); }
bool is_gap(float v)
{
    const uint32_t b = bits_of(v);
    return v != v && b != kMissingBits && b != kNanBits && b != kErrorBits;
}
bool is_missing(float v) { return bits_of(v) == kMissingBits; }
bool is_nan_point(float v) { return bits_of(v) == kNanBits; }
bool is_error_point(float v) { return bits_of(v) == kErrorBits; }

WorkText::~WorkText()
{
    stop_.store(true, std::memory_order_relaxed);
    if (completer_.joinable()) completer_.join();
    for (const Part &p : parts_) ::close(p.fd);
    if (fd_ >= 0) ::close(fd_);
}

void WorkText::read(uint64_t from, uint64_t to, std::string &out) const
{
    out.clear();
    to = std::min(to, size());
    if (to <= from) return;
    if (from < on_file_) {
        const uint64_t file_to = std::min(to, on_file_);
        out.resize(size_t(file_to - from));
        size_t got = 0;
        while (got < out.size()) {
            const uint64_t at = from + got;
            // The file that holds the byte at: the work file up to the first part, else a part's.
            auto part = std::upper_bound(parts_.begin(), parts_.end(), at,
                                         [](uint64_t a, const Part &p) { return a < p.begin; });
            const int fd = part == parts_.begin() ? fd_ : std::prev(part)->fd;
            const uint64_t base = part == parts_.begin() ? 0 : std::prev(part)->begin;
            const uint64_t end = part == parts_.end() ? file_to : std::min(file_to, part->begin);
            const ssize_t n = ::pread(fd, out.data() + got, size_t(end - at), off_t(at - base));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        const bool cut = got < out.size();  // the file was cut behind our back: show what is there
        out.resize(got);
        if (cut) return;
    }
    if (to > on_file_) {
        const uint64_t begin = std::max(from, on_file_) - on_file_;
        out.append(held_, size_t(begin), size_t(to - on_file_ - begin));
    }
}

std::string WorkText::line(int index) const
{
    if (index < 0 || index >= lines()) return {};
    // From the line kept before it, over the lines between, to the end of this one.
    int skip = index % stride_;
    std::string s, chunk;
    for (uint64_t at = at_[size_t(index / stride_)]; at < size(); at += chunk.size()) {
        read(at, at + 4096, chunk);
        if (chunk.empty()) break;
        size_t from = 0;
        for (; skip > 0 && from < chunk.size(); ++from)
            if (chunk[from] == '\n') --skip;
        if (skip > 0) continue;
        const size_t nl = chunk.find('\n', from);
        s.append(chunk, from, nl == std::string::npos ? std::string::npos : nl - from);
        if (nl != std::string::npos) break;
    }
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
}

std::shared_ptr<WorkText> WorkText::index_file(const char *path, uint64_t max_bytes)
{
    const int fd = open_regular(path);
    if (fd < 0) return nullptr;
    auto text = std::make_shared<WorkText>();
    text->fd_ = fd;
    max_bytes = std::min<uint64_t>(max_bytes, 0xFFFFFFFFu);
    std::vector<char> buf(1 << 16);
    uint64_t pos = 0;
    bool line_open = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && pos < max_bytes; ++i, ++pos) {
            if (!line_open && text->lines_++ % text->stride_ == 0) text->at_.push_back(uint32_t(pos));
            line_open = buf[size_t(i)] != '\n';
        }
        if (pos >= max_bytes) break;
    }
    text->on_file_ = pos;
    return text;
}

namespace {

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20; }

bool starts_with_ci(const char *s, const char *prefix)
{
    for (; *prefix; ++s, ++prefix)
        if (std::tolower(static_cast<unsigned char>(*s)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

bool equals_ci(std::string_view a, const char *b)
{
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One trailing line end off; a CR before the LF belongs to it (files from the desk). Returns
// the length left.
size_t strip_line_end(char *buf)
{
    size_t len = std::strlen(buf);
    if (len && buf[len - 1] == '\n') {
        buf[--len] = 0;
        if (len && buf[len - 1] == '\r') buf[--len] = 0;
    } else if (len && is_control(buf[len - 1]) && buf[len - 1] != '\t') {
        buf[--len] = 0;
    }
    return len;
}

// Errors and warnings go to the report when there is one (a parse on another thread), else to
// Message, with the same text.
void say(const Report &report, int level, const char *format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (report) report(level, text);
    else Message(level, "%s", text);
}

// The read and write buffers of a parse: large enough that the system calls cost nothing, small
// enough that they add little to the memory a file needs (a buffer of a megabyte each was most of
// what a small file cost beyond its values).
constexpr size_t kIoBuffer = 32 << 10;

// Lines in pieces of at most kPieceMax characters, as fgets with a 1024-byte buffer reads them;
// from a file (or a range of it that begins at a line start) through a block buffer, or from
// memory.
class LineSource {
public:
    explicit LineSource(int fd, uint64_t begin = 0, uint64_t end = UINT64_MAX, size_t block = kIoBuffer)
        : fd_(fd), block_(block + kPieceMax), at_(begin), end_(end)
    {
    }
    LineSource(const char *text, size_t size) : text_(text), size_(size) {}

    // Fills buf (kPieceMax + 1 bytes); false at the end.
    bool next(char *buf)
    {
        if (fd_ < 0) return next_from(text_, size_, pos_, buf);
        if (size_ - pos_ < size_t(kPieceMax) && !eof_) refill();
        const size_t before = pos_;
        const bool got = next_from(block_.data(), size_, pos_, buf);
        read_ += pos_ - before;
        return got;
    }

    uint64_t read() const { return fd_ >= 0 ? read_ : pos_; }  // bytes of the range taken
    bool failed() const { return failed_; }

private:
    static bool next_from(const char *text, size_t size, size_t &pos, char *buf)
    {
        if (pos >= size) return false;
        const size_t room = std::min(size - pos, size_t(kPieceMax));
        const void *nl = std::memchr(text + pos, '\n', room);
        const size_t n = nl ? size_t(static_cast<const char *>(nl) - (text + pos)) + 1 : room;
        std::memcpy(buf, text + pos, n);
        buf[n] = 0;
        pos += n;
        return true;
    }

    void refill()
    {
        std::memmove(block_.data(), block_.data() + pos_, size_ - pos_);
        size_ -= pos_;
        pos_ = 0;
        while (size_ < block_.size()) {
            const size_t want = size_t(std::min<uint64_t>(block_.size() - size_, end_ - at_));
            const ssize_t n = want ? ::pread(fd_, block_.data() + size_, want, off_t(at_)) : 0;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed_ = true;
            if (n <= 0) {
                eof_ = true;
                break;
            }
            size_ += size_t(n);
            at_ += uint64_t(n);
            if (size_ >= size_t(kPieceMax)) break;
        }
    }

    int fd_ = -1;
    std::vector<char> block_;
    const char *text_ = nullptr;
    size_t size_ = 0, pos_ = 0;
    uint64_t at_ = 0, end_ = 0;  // file offset of the next block read, end of the range
    uint64_t read_ = 0;
    bool eof_ = false, failed_ = false;
};

constexpr uint64_t kProgressStep = 1u << 20;
constexpr int kHeaderPieces = 16;          // lines a quoted header cell may go on over
constexpr size_t kPartBuffer = kIoBuffer;  // read and write buffers of a part of a file
// Far beyond any logger's export (about twice its size); the line offsets are 32 bits wide.
constexpr uint64_t kWorkMax = uint64_t(1) << 31;

}  // namespace

// Writes the work text as it grows; what the file refuses stays in memory, so no line is lost.
class WorkSink {
public:
    explicit WorkSink(WorkText &text) : t_(text) {}
    void set_chunk(size_t bytes) { chunk_ = bytes; }

    static bool create(WorkText &text, const char *path)
    {
        // A new file, not the old one emptied: a text still shown may be writing to that.
        struct stat st {};
        if (::lstat(path, &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path);
        text.fd_ = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        return text.fd_ >= 0;
    }

    std::string &out() { return t_.held_; }
    void begin_line()
    {
        if (t_.lines_++ % t_.stride_ == 0) t_.at_.push_back(uint32_t(t_.size()));
    }
    uint64_t size() const { return t_.size(); }
    bool failed() const { return failed_; }

    // Hands the held text to the file once there is enough of it (at a line end only).
    void flush(bool last)
    {
        if (t_.fd_ < 0 || failed_ || (!last && t_.held_.size() < chunk_)) return;
        size_t written = 0;
        failed_ = !write_all(t_.fd_, t_.held_.data(), t_.held_.size(), &written);
        t_.on_file_ += written;
        t_.held_.erase(0, written);
    }

private:
    size_t chunk_ = kIoBuffer;
    WorkText &t_;
    bool failed_ = false;
};

std::string Data::label(int line) const
{
    if (line < 1 || !std::binary_search(rows.begin(), rows.end(), uint32_t(line))) return {};
    // The work line of a data line is "number, time, values...": the time is its second field,
    // and no field holds a comma (the decimal mark is a point there).
    const std::string text = work->line(line - 1);
    const size_t sep = text.find(kWorkSep);
    if (sep == std::string::npos) return {};
    const size_t begin = sep + sizeof kWorkSep - 1;
    return text.substr(begin, text.find(',', begin) - begin);
}

void Data::fill_times()
{
    if (times.size() == rows.size()) return;
    times.assign(rows.size(), kNoTime);
    // One pass over the work text in blocks, the lines counted on the way.
    const WorkText &w = *work;
    std::string block, line;
    size_t next = 0;  // the next data line to find
    int index = 0;    // of the line being read
    for (uint64_t at = 0; at < w.size() && next < rows.size(); at += block.size()) {
        w.read(at, at + (uint64_t(256) << 10), block);
        if (block.empty()) break;
        for (size_t from = 0; from < block.size();) {
            const size_t nl = block.find('\n', from);
            line.append(block, from, nl == std::string::npos ? std::string::npos : nl - from);
            if (nl == std::string::npos) break;
            from = nl + 1;
            if (next < rows.size() && int(rows[next]) - 1 == index) {
                // "number, time, values...": the time is the second field (no field holds a comma).
                const size_t sep = line.find(kWorkSep);
                if (sep != std::string::npos) {
                    const size_t begin = sep + sizeof kWorkSep - 1;
                    times[next] = time_of(std::string_view(line).substr(begin, line.find(',', begin) - begin));
                }
                ++next;
            }
            line.clear();
            ++index;
        }
    }
}

std::string Data::label_near(int line) const
{
    if (rows.empty()) return {};
    auto it = std::upper_bound(rows.begin(), rows.end(), uint32_t(std::max(line, 0)));
    if (it != rows.begin()) --it;  // the data line at or before it, else the first after
    return label(int(*it));
}

void Data::clear() { *this = Data(); }

namespace {

// Days from 1 January 1970 of a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// Up to max digits as a number; false without one.
bool digits(std::string_view t, size_t &i, int max, unsigned &out)
{
    const size_t from = i;
    out = 0;
    while (i < t.size() && i - from < size_t(max) && t[i] >= '0' && t[i] <= '9')
        out = out * 10 + unsigned(t[i++] - '0');
    return i > from;
}

}  // namespace

// "dd.mm.yyyy hh:mm[:ss]" as the library writes it, or "yyyy-mm-dd hh:mm[:ss]".
uint32_t time_of(std::string_view t)
{
    size_t i = 0;
    unsigned a, b, c, h, mi, sec = 0;
    if (!digits(t, i, 4, a) || i >= t.size()) return kNoTime;
    const char sep = t[i];
    if ((sep != '.' && sep != '-') || !digits(t, ++i, 2, b) || i >= t.size() || t[i] != sep ||
        !digits(t, ++i, 4, c))
        return kNoTime;
    const unsigned year = sep == '.' ? c : a, month = b, day = sep == '.' ? a : c;
    while (i < t.size() && (t[i] == ' ' || t[i] == 'T')) ++i;
    if (!digits(t, i, 2, h) || i >= t.size() || t[i] != ':' || !digits(t, ++i, 2, mi)) return kNoTime;
    if (i < t.size() && t[i] == ':' && !digits(t, ++i, 2, sec)) return kNoTime;
    if (year < 1998 || year > 2133 || month < 1 || month > 12 || day < 1 || day > 31 || h > 23 || mi > 59 ||
        sec > 59)
        return kNoTime;
    const int64_t s =
        (days_from_civil(year, month, day) - days_from_civil(1998, 1, 1)) * 86400 + h * 3600 + mi * 60 + sec;
    return s >= 0 && s < int64_t(kNoTime) ? uint32_t(s) : kNoTime;
}

struct FilePart;

class Parser {
public:
    Parser(Data &data, const Progress &progress, uint64_t total, const Report &report)
        : d_(data), sink_(*data.work), progress_(progress), report_(report), total_(total)
    {
        data.work->at_.reserve(size_t(total / 40 / WorkText::kStride));  // its copies were the peak
    }

    // A parser of a later part of the file, with the state the lines before left; it stops
    // (dirty) at the first line that would change that state or say something.
    Parser(Data &data, const Progress &progress, const Parser &before) : Parser(data, progress, 0, before.report_)
    {
        chunk_ = true;
        sink_.set_chunk(kPartBuffer);
        data.work->stride_ = 1;  // kept whole until the part's place among the lines is known
        warned_too_many_ = before.warned_too_many_;
        const Data &d = before.d_;
        data.separator = d.separator;
        data.decimal = d.decimal;
        data.header_columns = d.header_columns;
        data.series_count = d.series_count;
        for (int c = 0; c < d.series_count; ++c) data.columns[c].has_series = true;
    }

    WorkSink &sink() { return sink_; }
    bool dirty() const { return dirty_; }

    // Parses the lines of src, up to its end or until stop_at bytes of it were taken.
    int run(LineSource &src, uint64_t stop_at = UINT64_MAX)
    {
        char buf[kPieceMax + 1];
        while (!dirty_ && src.read() < stop_at && src.next(buf)) {
            if (progress_ && src.read() >= next_report_) {
                progress_(src.read(), total_);
                next_report_ = src.read() + kProgressStep;
            }
            if (sink_.size() > kWorkMax) {
                if (stop()) break;
                say(report_, MSG_ERROR, "%s", View[LANG_VIEW_WORKFILE_WRITE]);
                return PX_ERR_TOO_LONG;
            }
            size_t len = strip_line_end(buf);
            ++d_.lines;
            std::string &work = sink_.out();
            sink_.begin_line();
            const size_t start = work.size();
            bool consumed = false;
            if (starts_with_ci(buf, "Logger: #")) {
                if (stop()) break;
                logger_line(buf);
            } else if (std::strncmp(buf, "No", 2) == 0 || std::strncmp(buf, "Nr", 2) == 0) {
                consumed = header_start(buf);  // else a text line without an event point
                if (consumed && stop()) break;
                if (consumed) header_line(joined_header(src, buf).c_str());
            } else {
                const char *after = nullptr;
                long number = leading_number(buf, &after);
                if (number != 0) {
                    consumed = true;
                    if (!data_line(number, after)) return PX_ERR_TOO_MANY;
                } else {
                    event_line(buf);
                }
            }
            if (!consumed) {
                work.resize(start);
                work.append(buf, len);
                ++d_.event_lines;
            }
            work += "\r\n";
            sink_.flush(false);
        }
        return PX_OK;
    }

    bool split_rest(int fd, uint64_t from, uint64_t size, const Split &split, const char *workpath);
    bool parse_parts(int fd, FilePart *parts, unsigned n, uint64_t from);
    void stitch(Data &part, bool to_file);

private:
    bool stop()
    {
        dirty_ = dirty_ || chunk_;
        return chunk_;
    }

    static long leading_number(const char *s, const char **after)
    {
        while (*s == ' ' || *s == '\t') ++s;
        bool neg = false;
        if (*s == '+' || *s == '-') neg = *s++ == '-';
        long v = 0;
        while (*s >= '0' && *s <= '9') {
            if (v < 100000000000L) v = v * 10 + (*s - '0');
            ++s;
        }
        *after = s;
        return neg ? -v : v;
    }

    void logger_line(const char *buf)
    {
        uint32_t serial = uint32_t(std::strtoul(buf + 9, nullptr, 16) & 0xFFFFFFFFu);
        if (d_.have_logger && serial != d_.serial)
            say(report_, MSG_WARNING, View[LANG_VIEW_DIFFERENT_LOGGERS], unsigned(serial), unsigned(d_.serial));
        if (!d_.have_logger) d_.serial = serial;
        d_.have_logger = true;
        d_.last_serial = serial;
        const char *apo = std::strrchr(buf, '\'');
        if (apo) {
            d_.title.assign(buf, size_t(apo - buf) + 1);
        } else {
            char t[64];
            std::snprintf(t, sizeof t, View[LANG_VIEW_LOGGER], unsigned(serial));
            d_.title = t;
        }
    }

    static bool format_char(char c, char *sep, char *dec)
    {
        switch (c) {
        case ',':
            *sep = ',';
            *dec = '.';
            return true;
        case ';':
            *sep = ';';
            *dec = ',';
            return true;
        case '\t':
            *sep = '\t';
            *dec = ',';
            return true;
        default: return false;
        }
    }

    // After "No" or "Nr": a separator, "Time" and the separator again.
    static bool header_start(const char *buf)
    {
        char sep, dec;
        if (!format_char(buf[2], &sep, &dec)) return false;
        const char *p = buf + 3;
        while (*p == ' ') ++p;
        return std::strncmp(p, "Time", 4) == 0 && p[4] == sep;
    }

    // The header row; a quoted cell that holds a line break goes on over the next lines, which
    // then belong to this one line (the break is a '\n' in the text given back).
    std::string joined_header(LineSource &src, const char *buf)
    {
        std::string row = buf;
        const char sep = buf[2];
        char piece[kPieceMax + 1];
        for (int more = 0; more < kHeaderPieces && header_cells(row.c_str(), sep, nullptr) && src.next(piece);
             ++more) {
            strip_line_end(piece);
            row += '\n';
            row += piece;
        }
        return row;
    }

    // Reads the name cells after "No<sep>Time<sep>" into the columns (or only walks them when
    // columns is null). Returns true when the text ends inside a quoted cell.
    static bool header_cells(const char *p, char sep, Column *columns, int *count = nullptr)
    {
        p += 3;
        while (*p == ' ') ++p;
        p += 5;
        int k = 0;
        bool open = false;
        while (k < kHeaderColumns) {
            while (*p == ' ') ++p;
            char name[kNameMax + 1];
            size_t n = 0;
            const char *begin = p;
            p = header_cell(p, sep, name, &n, &open);
            if (p == begin && *p != sep) break;  // nothing after a trailing separator
            if (columns) {
                Column &c = columns[k];
                std::memcpy(c.name, name, n);
                c.name[n] = 0;
                c.name_present = true;
            }
            ++k;
            if (*p != sep) break;
            ++p;
        }
        if (count) *count = k;
        return open;
    }

    // One cell up to the separator or the line end: as it stands, or in double quotes with
    // inner quotes doubled (as the library quotes a name holding the separator, a quote or a
    // line break); control characters in the name become blanks. The name is cut to kNameMax.
    static const char *header_cell(const char *p, char sep, char *name, size_t *n, bool *open)
    {
        auto add = [&](char c) {
            if (*n < size_t(kNameMax)) name[(*n)++] = is_control(c) && c != '\t' ? ' ' : c;
        };
        *open = false;
        if (*p == '"') {
            *open = true;
            for (++p; *p; ++p) {
                if (*p == '"' && p[1] != '"') {
                    *open = false;
                    ++p;
                    break;
                }
                if (*p == '"') ++p;
                add(*p);
            }
        }
        for (; *p && *p != sep && !(is_control(*p) && *p != '\t'); ++p) add(*p);
        name[*n] = 0;
        return p;
    }

    void header_line(const char *row)
    {
        char sep = ',', dec = '.';
        format_char(row[2], &sep, &dec);
        d_.separator = sep;
        d_.decimal = dec;
        int k = 0;
        header_cells(row, sep, d_.columns, &k);
        std::string &line = sink_.out();
        line += "No";
        line += kWorkSep;
        line += "Time";
        for (int c = 0; c < k; ++c) {
            line += kWorkSep;
            line += d_.columns[c].name;
        }
        if (k > d_.header_columns) d_.header_columns = k;
    }

    // Series for all columns up to column; the lines before had no field for them.
    void add_series(int column, bool from_header)
    {
        if (stop()) return;
        while (d_.series_count <= column) {
            Column &c = d_.columns[d_.series_count];
            if (!from_header || !c.name_present) std::snprintf(c.name, sizeof c.name, "??%d", d_.series_count);
            c.has_series = true;
            c.shown = true;
            c.values.reserve(d_.rows.capacity());
            c.values.assign(d_.rows.size() - 1, missing_value());
            ++d_.series_count;
        }
    }

    // Copies one field (at most kFieldMax characters) with the decimal character made a '.'.
    // A plain decimal number ("-12.5", at most 15 digits) is read on the way: *value gets it,
    // exact as strtod gives it; anything else leaves *value NaN for read_number.
    const char *take_field(const char *p, char *field, size_t *len, double *value)
    {
        static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const char sep = d_.separator, dec = d_.decimal;
        if (*p == '"') return quoted_field(p, field, len, value);
        size_t n = 0;
        uint64_t m = 0;
        int digits = 0, frac = -1;
        bool plain = true, neg = false;
        for (char c = *p; c && c != sep && (!is_control(c) || c == '\t'); c = *++p) {
            if (n >= size_t(kFieldMax)) {
                plain = false;
                continue;
            }
            const char o = c == dec ? '.' : c;
            field[n++] = o;
            if (o >= '0' && o <= '9') {
                m = m * 10 + uint64_t(o - '0');
                if (++digits > 15) plain = false;
                if (frac >= 0) ++frac;
            } else if (o == '.' && frac < 0) {
                frac = 0;
            } else if ((o == '-' || o == '+') && n == 1) {
                neg = o == '-';
            } else {
                plain = false;
            }
        }
        field[n] = 0;
        *len = n;
        if (plain && digits > 0) {
            const double v = double(m) / kPow10[frac > 0 ? frac : 0];
            *value = neg ? -v : v;
        } else {
            *value = std::numeric_limits<double>::quiet_NaN();
        }
        return p;
    }

    // A field in double quotes (a table program quotes what it likes): its text without them,
    // inner quotes doubled; it ends at the closing quote or the line end. Read by read_number.
    const char *quoted_field(const char *p, char *field, size_t *len, double *value)
    {
        size_t n = 0;
        for (++p; *p && !(is_control(*p) && *p != '\t'); ++p) {
            if (*p == '"' && p[1] != '"') {
                ++p;
                break;
            }
            if (*p == '"') ++p;
            // No comma stays in the work text's fields; in quotes it can only be a decimal mark.
            if (n < size_t(kFieldMax)) field[n++] = *p == d_.decimal || *p == ',' ? '.' : *p;
        }
        field[n] = 0;
        *len = n;
        *value = std::numeric_limits<double>::quiet_NaN();
        return p;
    }

    bool data_line(long number, const char *p)
    {
        d_.rows.push_back(uint32_t(d_.lines));
        if (d_.header_columns > d_.series_count) add_series(d_.header_columns - 1, true);
        char num[24];
        std::string &line = sink_.out();
        line.append(num, size_t(std::to_chars(num, num + sizeof num, number).ptr - num));
        const char sep = d_.separator;
        int field_index = -1;  // the time text, then column 0, 1, ...
        bool ok = true;
        for (;;) {
            if (*p != sep) p = std::strchr(p, sep);
            if (!p) break;
            ++p;
            while (*p == ' ') ++p;
            if (field_index >= kHeaderColumns) {  // the first 52 are shown, the rest only said
                if (!warned_too_many_) {
                    if (stop()) return false;
                    warned_too_many_ = true;
                    say(report_, MSG_WARNING, View[LANG_VIEW_TOO_MANY_DATA_WARNING], d_.lines);
                }
                break;
            }
            if (is_control(*p) && *p != sep) {
                // A separator at the end (as table programs write an empty last cell): a gap in
                // a column there is, nothing for one there is not.
                if (field_index >= 0 && field_index < std::max(d_.series_count, d_.header_columns)) {
                    column_value(field_index, "", 0, 0.0);
                    line += kWorkSep;
                }
                break;
            }
            char field[kFieldMax + 1];
            size_t len;
            double value;
            p = take_field(p, field, &len, &value);
            if (field_index >= 0 && !column_value(field_index, field, len, value)) {
                ok = false;
                break;
            }
            line += kWorkSep;
            line.append(field, len);
            ++field_index;
        }
        // Columns this line gave no field: nothing drawn there, the line goes on.
        for (int c = std::max(field_index, 0); c < d_.series_count; ++c)
            if (d_.columns[c].values.size() < d_.rows.size()) d_.columns[c].values.push_back(missing_value());
        return ok;
    }

    bool column_value(int c, const char *field, size_t len, double plain)
    {
        if (c >= d_.header_columns && !warned_too_many_) {
            if (stop()) return false;
            warned_too_many_ = true;
            say(report_, MSG_WARNING, View[LANG_VIEW_TOO_MANY_DATA_WARNING], d_.lines);
        }
        if (c >= d_.series_count) add_series(c, false);
        Column &col = d_.columns[c];
        if (len == 0) {
            col.values.push_back(gap_value());
            return true;
        }
        double v = plain;
        bool no_value = false, nan = false;
        if (v != v) {
            std::string_view text(field, len);
            // NAN fields and error texts such as "(NO VALUE)" are drawn at 0 but are no values.
            const std::string_view bare =
                !text.empty() && (text[0] == '+' || text[0] == '-') ? text.substr(1) : text;
            nan = equals_ci(bare, "NAN");
            no_value = nan;
            v = no_value ? 0.0 : read_number(text, &no_value);
        }
        float f;
        if (no_value) {
            f = nan ? nan_point() : error_point();
            (nan ? col.nan_points : col.error_points) = true;
            v = 0.0;
        } else {
            if (v > kValueLimit) v = kValueLimit;
            if (v < -kValueLimit) v = -kValueLimit;
            if (col.count == 0 || v < col.min) col.min = v;
            if (col.count == 0 || v > col.max) col.max = v;
            ++col.count;
            f = float(v);
        }
        const float drawn = float(v);
        if (!col.drawn || drawn < col.drawn_min) col.drawn_min = drawn;
        if (!col.drawn || drawn > col.drawn_max) col.drawn_max = drawn;
        col.drawn = true;
        col.values.push_back(f);
        return true;
    }

    static uint32_t event_colour(const char *buf)
    {
        if (std::strncmp(buf, "(GSM Transfer OK", 16) == 0) return kEventGreen;
        if (std::strncmp(buf, "(GSM ERROR", 10) == 0) return kEventRed;
        if (std::strncmp(buf, "(New File", 9) == 0) return kEventBlue;
        return kEventYellow;
    }

    void event_line(const char *buf)
    {
        if (std::strncmp(buf, "Alarms", 6) == 0) {
            char sep, dec;
            if (!format_char(buf[6], &sep, &dec) || stop()) return;  // no event point
            d_.separator = sep;
            d_.decimal = dec;
            alarm_entries(buf + 6);
            d_.events.push_back({d_.lines, kEventPurple});
            return;
        }
        d_.events.push_back({d_.lines, event_colour(buf)});
    }

    // Entries ",#k:low:high" (separator of the line); a malformed entry ends the list.
    void alarm_entries(const char *p)
    {
        const char sep = d_.separator;
        while (*p == sep) {
            ++p;
            while (*p == ' ') ++p;
            if (*p != '#') return;
            ++p;
            int k = 0;
            if (*p < '0' || *p > '9') return;
            while (*p >= '0' && *p <= '9' && k < 1000) k = k * 10 + (*p++ - '0');
            if (k < 1 || k > kHeaderColumns || *p != ':') return;
            ++p;
            char low[kFieldMax + 1], high[kFieldMax + 1];
            p = limit_text(p, ':', low);
            if (*p != ':') return;
            p = limit_text(p + 1, sep, high);
            bool nan_low = false, nan_high = false;
            double lo = read_number(low, &nan_low), hi = read_number(high, &nan_high);
            if (nan_low || nan_high) return;
            Column &c = d_.columns[k - 1];
            c.alarm = true;
            c.alarm_low = lo;
            c.alarm_high = hi;
        }
    }

    const char *limit_text(const char *p, char end, char *out)
    {
        size_t n = 0;
        while (*p && *p != end && *p != d_.separator && !is_control(*p)) {
            if (n < size_t(kFieldMax)) out[n++] = *p == d_.decimal ? '.' : *p;
            ++p;
        }
        out[n] = 0;
        return p;
    }

    Data &d_;
    WorkSink sink_;
    const Progress &progress_;
    const Report &report_;
    const uint64_t total_;
    bool warned_too_many_ = false;
    bool chunk_ = false, dirty_ = false;
    uint64_t next_report_ = kProgressStep;
};

namespace {

int finish(Data &data, int result, WorkSink &sink, bool to_file, const Report &report)
{
    if (to_file) {
        sink.flush(true);
        if (sink.failed() && result == PX_OK) say(report, MSG_ERROR, "%s", View[LANG_VIEW_WORKFILE_WRITE]);
    }
    if (result != PX_OK) return result;
    if (data.lines == 0) {
        say(report, MSG_ERROR, "%s", View[LANG_VIEW_SOURCE_EMPTY]);
        return PX_ERR_EMPTY;
    }
    data.alarm_count = 0;
    for (const Column &c : data.columns)
        if (c.in_alarm()) ++data.alarm_count;
    return PX_OK;
}

}  // namespace

// A part of the file parsed on a thread of its own; its lines are numbered from 1.
struct FilePart {
    uint64_t begin = 0, end = 0;
    Data data;
    bool clean = false;
    std::atomic<uint64_t> done{0};
};

namespace {

// The offset after the first line end at or after pos (every reading starts a line there), or
// end when there is none within reach.
uint64_t next_line_start(int fd, uint64_t pos, uint64_t end)
{
    char buf[1 << 16];
    for (uint64_t at = pos; at < end && at - pos < (uint64_t(1) << 20);) {
        const ssize_t n = ::pread(fd, buf, size_t(std::min<uint64_t>(sizeof buf, end - at)), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (const void *nl = std::memchr(buf, '\n', size_t(n)))
            return at + uint64_t(static_cast<const char *>(nl) - buf) + 1;
        at += uint64_t(n);
    }
    return end;
}

// Copies len bytes from the start of in to out at offset at, in steps until stop is set.
bool copy_to(int in, uint64_t len, int out, uint64_t at, const std::atomic<bool> &stop)
{
    loff_t from = 0, to = loff_t(at);
    while (len > 0 && !stop.load(std::memory_order_relaxed)) {
        const ssize_t n = ::copy_file_range(in, &from, out, &to, size_t(std::min<uint64_t>(len, 4 << 20)), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        len -= uint64_t(n);
    }
    std::vector<char> buf(len > 0 ? 1 << 20 : 0);  // a file system that copies no ranges
    while (len > 0 && !stop.load(std::memory_order_relaxed)) {
        const ssize_t n = ::pread(in, buf.data(), size_t(std::min<uint64_t>(buf.size(), len)), from);
        if (n < 0 && errno == EINTR) continue;
        size_t written = 0;
        if (n <= 0 || ::lseek(out, to, SEEK_SET) != to || !write_all(out, buf.data(), size_t(n), &written))
            return false;
        from += n;
        to += n;
        len -= uint64_t(n);
    }
    return len == 0;
}

void append_column(Column &a, Column &b)
{
    if (b.count > 0) {
        if (a.count == 0 || b.min < a.min) a.min = b.min;
        if (a.count == 0 || b.max > a.max) a.max = b.max;
        a.count += b.count;
    }
    a.nan_points = a.nan_points || b.nan_points;
    a.error_points = a.error_points || b.error_points;
    if (b.drawn) {
        if (!a.drawn || b.drawn_min < a.drawn_min) a.drawn_min = b.drawn_min;
        if (!a.drawn || b.drawn_max > a.drawn_max) a.drawn_max = b.drawn_max;
        a.drawn = true;
    }
    a.values.insert(a.values.end(), b.values.begin(), b.values.end());
    std::vector<float>().swap(b.values);
}

// An unnamed file beside the work file for a part's work text.
int part_file(const char *workpath)
{
    std::string dir = workpath;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash + 1);
    return ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

unsigned thread_count(const Split &split, uint64_t rest)
{
    unsigned n = split.threads > 0 ? unsigned(split.threads) : std::min(8u, std::thread::hardware_concurrency());
    return unsigned(std::min<uint64_t>(n, rest / std::max<uint64_t>(split.min_part, 1)));
}

}  // namespace

// Parses [from, size) of fd in parts on threads of their own and stitches them onto what this
// parser read. Returns true when that is done; false leaves data and the work file as they were.
bool Parser::split_rest(int fd, uint64_t from, uint64_t size, const Split &split, const char *workpath)
{
    const unsigned n = from < size ? thread_count(split, size - from) : 0;
    if (n < 2) return false;
    if (workpath) {
        sink_.flush(true);  // the parts' text follows in the work file
        if (sink_.failed() || !sink_.out().empty()) return false;
    }
    std::unique_ptr<FilePart[]> parts(new FilePart[n]);
    for (unsigned k = 0; k < n; ++k) {
        FilePart &p = parts[k];
        p.begin = k == 0 ? from : parts[k - 1].end;
        p.end =
            k + 1 == n ? size : std::max(p.begin, next_line_start(fd, from + (size - from) * (k + 1) / n, size));
        if (workpath && (p.data.work->fd_ = part_file(workpath)) < 0) return false;
    }
    if (!parse_parts(fd, parts.get(), n, from)) return false;
    for (unsigned k = 0; k < n; ++k) stitch(parts[k].data, workpath != nullptr);
    WorkText &work = *d_.work;
    if (workpath) {
        try {
            work.completer_ = std::thread([&work, end = work.on_file_] { work.complete_file(end); });
        } catch (const std::system_error &) {
            work.complete_file(work.on_file_);
        }
    }
    return true;
}

// Each part on a thread of its own (the first on this one, which reports the progress of all);
// true when every part is clean and the whole text stays within bounds.
bool Parser::parse_parts(int fd, FilePart *parts, unsigned n, uint64_t from)
{
    auto run_part = [&](unsigned k) {
        FilePart &p = parts[k];
        const Progress own = [&](uint64_t done, uint64_t) {
            p.done.store(done, std::memory_order_relaxed);
            if (k != 0 || !progress_) return;
            uint64_t all = from;
            for (unsigned i = 0; i < n; ++i) all += parts[i].done.load(std::memory_order_relaxed);
            progress_(all, total_);
        };
        Parser parser(p.data, own, *this);
        const size_t lines = size_t((p.end - p.begin) / 40);
        p.data.rows.reserve(lines);
        for (int c = 0; c < p.data.series_count; ++c) p.data.columns[c].values.reserve(lines);
        LineSource src(fd, p.begin, p.end, kPartBuffer);
        const int r = parser.run(src);
        parser.sink().flush(true);
        p.clean = r == PX_OK && !parser.dirty() && !src.failed() && !parser.sink().failed();
    };
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < n; ++k) {
        try {
            threads.emplace_back(run_part, k);
        } catch (const std::system_error &) {  // no thread to be had: this one reads the part
            run_part(k);
        }
    }
    run_part(0);
    for (std::thread &t : threads) t.join();
    uint64_t bytes = d_.work->size();
    for (unsigned k = 0; k < n; ++k) {
        if (!parts[k].clean) return false;
        bytes += parts[k].data.work->size();
    }
    return bytes <= kWorkMax;  // else the one-thread reading says where
}

// Appends a part's lines, their numbers and text offsets moved behind the ones there.
void Parser::stitch(Data &p, bool to_file)
{
    WorkText &work = *d_.work;
    const uint32_t line_base = uint32_t(d_.lines), text_base = uint32_t(work.size());
    for (uint32_t r : p.rows) d_.rows.push_back(r + line_base);
    std::vector<uint32_t>().swap(p.rows);
    for (int c = 0; c < d_.series_count; ++c) append_column(d_.columns[c], p.columns[c]);
    for (const Event &e : p.events) d_.events.push_back({e.line + int(line_base), e.colour});
    const WorkText &part = *p.work;
    for (int l = 0; l < part.lines_; ++l)
        if ((work.lines_ + l) % work.stride_ == 0) work.at_.push_back(part.at_[size_t(l)] + text_base);
    work.lines_ += part.lines_;
    if (to_file) {
        work.parts_.push_back({text_base, p.work->fd_});
        p.work->fd_ = -1;
        work.on_file_ += p.work->size();
    } else {
        work.held_ += p.work->held_;
    }
    d_.lines += p.lines;
    d_.event_lines += p.event_lines;
    ::malloc_trim(0);  // the part's tables were another thread's: give their pages back now
}

void WorkText::complete_file(uint64_t size)
{
    for (size_t k = 0; k < parts_.size() && file_ok_; ++k) {
        const uint64_t end = k + 1 < parts_.size() ? parts_[k + 1].begin : size;
        file_ok_ = copy_to(parts_[k].fd, end - parts_[k].begin, fd_, parts_[k].begin, stop_);
    }
}

bool WorkText::wait_file()
{
    if (completer_.joinable()) completer_.join();
    return file_ok_;
}

namespace {

int run(LineSource &src, int fd, uint64_t size, const char *path, const char *workpath, Data &data,
        const Split &split, const Progress &progress, const Report &report)
{
    if (workpath) {
        if (!WorkSink::create(*data.work, workpath)) {
            say(report, MSG_ERROR, "%s", View[LANG_VIEW_CANT_OPEN_WORKFILE]);
            return PX_ERR_WORKFILE;
        }
    }
    Parser parser(data, progress, size, report);
    int result = PX_OK;
    bool whole = false;
    if (fd >= 0 && split.threads != 1 && size > split.head) {
        result = parser.run(src, split.head);
        whole = result == PX_OK && !src.failed() && parser.split_rest(fd, src.read(), size, split, workpath);
    }
    if (!whole && result == PX_OK) result = parser.run(src);
    if (src.failed() && result == PX_OK) {  // a read error in the middle: not the whole file
        say(report, MSG_ERROR, View[LANG_VIEW_CANT_OPEN_FILE], path);
        result = PX_ERR_OPEN;
    }
    return finish(data, result, parser.sink(), workpath != nullptr, report);
}

// A text file has no NUL byte and few other control characters in its first bytes; a binary
// file read as text would give a page of garbage and no word why.
bool looks_like_text(int fd)
{
    char head[4096];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n <= 0) return true;  // empty or unreadable: said elsewhere
    int control = 0;
    for (ssize_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(head[i]);
        if (c == 0) return false;
        control += c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f';
    }
    return control * 20 <= n;
}

// "digits[.digits]" with at most 15 digits: the integer of all digits divided by a power of ten
// is exact in both operands, so the one rounding of the division gives what strtod gives.
bool fast_decimal(std::string_view t, double *out)
{
    static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    uint64_t m = 0;
    int digits = 0, frac = -1;
    for (char c : t) {
        if (c == '.') {
            if (frac >= 0) return false;
            frac = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 15) return false;
            m = m * 10 + uint64_t(c - '0');
            if (frac >= 0) ++frac;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    *out = double(m) / kPow10[frac > 0 ? frac : 0];
    return true;
}

}  // namespace

double read_number(std::string_view text, bool *no_value)
{
    *no_value = false;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    std::string_view rest = text.substr(i);
    const char first = rest.empty() ? 0 : char(rest[0] | 0x20);
    if (first == 'n' && rest.size() >= 3 && equals_ci(rest.substr(0, 3), "nan")) {
        *no_value = true;
        return 0.0;
    }
    if (first == 'i' && rest.size() >= 3 && equals_ci(rest.substr(0, 3), "inf")) return neg ? -HUGE_VAL : HUGE_VAL;
    size_t j = i, digits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++digits;
    if (j < text.size() && text[j] == '.') {
        ++j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++digits;
    }
    if (digits == 0) {
        *no_value = true;
        return 0.0;
    }
    bool exp_negative = false;
    if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
        size_t k = j + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) exp_negative = text[k++] == '-';
        if (k < text.size() && text[k] >= '0' && text[k] <= '9') {
            while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
            j = k;
        }
    }
    double v = 0.0;
    if (fast_decimal(text.substr(i, j - i), &v)) return neg ? -v : v;
    auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + j, v, std::chars_format::general);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) v = exp_negative ? 0.0 : HUGE_VAL;
    else if (ec != std::errc()) v = 0.0;
    return neg ? -v : v;
}

int open_regular(const char *path)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer; then only regular files.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int parse(const char *path, const char *workpath, Data &data, const Progress &progress, const Report &report)
{
    return parse(path, workpath, data, Split(), progress, report);
}

int parse(const char *path, const char *workpath, Data &data, const Split &split, const Progress &progress,
          const Report &report)
{
    data.clear();
    const int fd = open_regular(path);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size >= kInputMax) {  // offsets are 32 bits wide
        if (fd >= 0) ::close(fd);
        say(report, MSG_ERROR, View[LANG_VIEW_CANT_OPEN_FILE], path);
        return PX_ERR_OPEN;
    }
    const uint64_t size = uint64_t(st.st_size);
    if (!looks_like_text(fd)) {
        ::close(fd);
        say(report, MSG_ERROR, kNotDataFile, path);
        return PX_ERR_NOT_TEXT;
    }
    // About one data line per 40 bytes: reserving spares the copies of growing tables.
    data.rows.reserve(size_t(size / 40));
    LineSource src(fd);
    const int r = run(src, fd, size, path, workpath, data, split, progress, report);
    ::close(fd);
    return r;
}

int parse_text(const char *text, size_t size, const char *workpath, Data &data)
{
    data.clear();
    if (size >= size_t(kInputMax)) return PX_ERR_OPEN;
    LineSource src(text, size);
    return run(src, -1, size, "", workpath, data, Split(), {}, {});
}

}  // namespace px
