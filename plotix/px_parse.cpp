// Viewer model: parser of exported logger texts (see px_parse.h).
#include "px_parse.h"

#include <merix/lang.h>
#include <merix/msg.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace px {

std::string_view Data::label(int line) const
{
    if (line < 1 || line > int(label_at.size())) return {};
    uint32_t at = label_at[size_t(line - 1)];
    if (at == kNoLabel) return {};
    const char *p = labels.data() + at;
    return std::string_view(p, std::strlen(p));
}

std::string_view Data::work_line(int index) const
{
    if (index < 0 || index >= work_lines()) return {};
    size_t begin = work_at[size_t(index)];
    size_t end = size_t(index) + 1 < work_at.size() ? work_at[size_t(index) + 1] : work.size();
    if (end > begin && work[end - 1] == '\n') --end;
    if (end > begin && work[end - 1] == '\r') --end;
    return std::string_view(work).substr(begin, end - begin);
}

void Data::clear()
{
    *this = Data();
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

// Lines in pieces of at most kPieceMax characters, as fgets with a 1024-byte buffer reads them.
class LineSource {
public:
    LineSource(FILE *f) : file_(f) {}
    LineSource(const char *text, size_t size) : text_(text), size_(size) {}

    // Fills buf (kPieceMax + 1 bytes); false at the end.
    bool next(char *buf)
    {
        if (file_) {
            if (!std::fgets(buf, kPieceMax + 1, file_)) return false;
            read_ += std::strlen(buf);
            return true;
        }
        if (pos_ >= size_) return false;
        size_t n = 0;
        while (n < size_t(kPieceMax) && pos_ < size_) {
            char c = text_[pos_++];
            buf[n++] = c;
            if (c == '\n') break;
        }
        buf[n] = 0;
        return true;
    }

    uint64_t read() const { return file_ ? read_ : pos_; }

private:
    FILE *file_ = nullptr;
    const char *text_ = nullptr;
    size_t size_ = 0, pos_ = 0;
    uint64_t read_ = 0;
};

constexpr uint64_t kProgressStep = 1u << 20;
// Far beyond any logger's export (about twice its size); the line offsets are 32 bits wide.
constexpr size_t kWorkMax = size_t(1) << 30;

struct FileCloser {
    void operator()(FILE *f) const { if (f) std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

class Parser {
public:
    Parser(Data &data, const Progress &progress, uint64_t total) : d_(data), progress_(progress), total_(total) {}

    int run(LineSource &src)
    {
        char buf[kPieceMax + 1];
        uint64_t next_report = kProgressStep;
        while (src.next(buf)) {
            if (progress_ && src.read() >= next_report) {
                progress_(src.read(), total_);
                next_report = src.read() + kProgressStep;
            }
            if (d_.work.size() > kWorkMax) {
                Message(MSG_ERROR, "%s", View[12]);
                return PX_ERR_TOO_LONG;
            }
            size_t len = std::strlen(buf);
            // One trailing line end; a CR before the LF belongs to it (files from the desk).
            if (len && buf[len - 1] == '\n') {
                buf[--len] = 0;
                if (len && buf[len - 1] == '\r') buf[--len] = 0;
            } else if (len && is_control(buf[len - 1]) && buf[len - 1] != '\t') {
                buf[--len] = 0;
            }
            ++d_.lines;
            d_.label_at.push_back(Data::kNoLabel);
            const size_t start = d_.work.size();
            d_.work_at.push_back(uint32_t(start));
            bool consumed = false;
            if (starts_with_ci(buf, "Logger: #")) {
                logger_line(buf);
            } else if (std::strncmp(buf, "No", 2) == 0 || std::strncmp(buf, "Nr", 2) == 0) {
                consumed = header_line(buf);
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
                d_.work.resize(start);
                d_.work.append(buf, len);
                ++d_.event_lines;
            }
            d_.work += "\r\n";
        }
        return PX_OK;
    }

private:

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
            Message(MSG_WARNING, View[7], unsigned(serial), unsigned(d_.serial));
        if (!d_.have_logger) d_.serial = serial;
        d_.have_logger = true;
        d_.last_serial = serial;
        const char *apo = std::strrchr(buf, '\'');
        if (apo) {
            d_.title.assign(buf, size_t(apo - buf) + 1);
        } else {
            char t[64];
            std::snprintf(t, sizeof t, View[9], unsigned(serial));
            d_.title = t;
        }
    }

    static bool format_char(char c, char *sep, char *dec)
    {
        switch (c) {
        case ',': *sep = ','; *dec = '.'; return true;
        case ';': *sep = ';'; *dec = ','; return true;
        case '\t': *sep = '\t'; *dec = ','; return true;
        default: return false;
        }
    }

    bool header_line(const char *buf)
    {
        char sep, dec;
        if (!format_char(buf[2], &sep, &dec)) return false;
        const char *p = buf + 3;
        while (*p == ' ') ++p;
        if (std::strncmp(p, "Time", 4) != 0 || p[4] != sep) return false;
        p += 5;
        d_.separator = sep;
        d_.decimal = dec;
        std::string &line = d_.work;
        line += "No";
        line += kWorkSep;
        line += "Time";
        int k = 0;
        while (k < kHeaderColumns) {
            while (*p == ' ') ++p;
            const char *begin = p;
            while (*p && *p != sep && !(is_control(*p) && *p != '\t')) ++p;
            if (p == begin && *p != sep) break;  // nothing after a trailing separator
            Column &c = d_.columns[k];
            size_t n = std::min(size_t(p - begin), size_t(kNameMax));
            std::memcpy(c.name, begin, n);
            c.name[n] = 0;
            c.name_present = true;
            line += kWorkSep;
            line += c.name;
            ++k;
            if (*p != sep) break;
            ++p;
        }
        if (k > d_.header_columns) d_.header_columns = k;
        return true;
    }

    void add_series(int column, bool from_header)
    {
        while (d_.series_count <= column) {
            Column &c = d_.columns[d_.series_count];
            if (!from_header || !c.name_present)
                std::snprintf(c.name, sizeof c.name, "??%d", d_.series_count);
            c.has_series = true;
            c.shown = true;
            ++d_.series_count;
        }
    }

    // Copies one field (at most kFieldMax characters) with the decimal character made a '.'.
    const char *take_field(const char *p, char *field, size_t *len)
    {
        const char sep = d_.separator;
        size_t n = 0;
        while (*p && *p != sep && !(is_control(*p) && *p != '\t')) {
            if (n < size_t(kFieldMax)) field[n++] = *p == d_.decimal ? '.' : *p;
            ++p;
        }
        field[n] = 0;
        *len = n;
        return p;
    }

    bool data_line(long number, const char *p)
    {
        if (d_.header_columns > d_.series_count) add_series(d_.header_columns - 1, true);
        char num[24];
        std::string &line = d_.work;
        line.append(num, size_t(std::to_chars(num, num + sizeof num, number).ptr - num));
        const char sep = d_.separator;
        const double x = d_.lines;
        int field_index = -1;  // the time text, then column 0, 1, ...
        for (;;) {
            p = std::strchr(p, sep);
            if (!p) break;
            ++p;
            while (*p == ' ') ++p;
            if (is_control(*p) && *p != sep) break;
            char field[kFieldMax + 1];
            size_t len;
            p = take_field(p, field, &len);
            if (field_index < 0) {
                d_.label_at.back() = uint32_t(d_.labels.size());
                d_.labels.append(field, len);
                d_.labels.push_back(0);
            } else if (!column_value(field_index, field, len, x)) {
                return false;
            }
            line += kWorkSep;
            line.append(field, len);
            ++field_index;
        }
        return true;
    }

    bool column_value(int c, const char *field, size_t len, double x)
    {
        if (c >= kColumns) {
            Message(MSG_ERROR, View[11], d_.lines);
            return false;
        }
        if (c >= d_.header_columns && !warned_too_many_) {
            warned_too_many_ = true;
            Message(MSG_WARNING, View[10], d_.lines);
        }
        if (c >= d_.series_count) add_series(c, false);
        Column &col = d_.columns[c];
        if (len == 0) {
            col.points.push_back({x, std::numeric_limits<double>::quiet_NaN()});
            return true;
        }
        std::string_view text(field, len);
        // NAN fields and error texts such as "(NO VALUE)" are drawn at 0 but are no values.
        bool no_value = len == 4 && equals_ci(text.substr(1), "NAN");
        double v = no_value ? 0.0 : read_number(text, &no_value);
        if (no_value) {
            v = 0.0;
        } else {
            if (v > kValueLimit) v = kValueLimit;
            if (v < -kValueLimit) v = -kValueLimit;
            if (col.count == 0 || v < col.min) col.min = v;
            if (col.count == 0 || v > col.max) col.max = v;
            ++col.count;
        }
        col.points.push_back({x, v});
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
            if (!format_char(buf[6], &sep, &dec)) return;  // no event point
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
    const Progress &progress_;
    const uint64_t total_;
    bool warned_too_many_ = false;
};

int finish(Data &data, int result, File &work)
{
    if (work) {
        bool ok = std::fwrite(data.work.data(), 1, data.work.size(), work.get()) == data.work.size();
        ok = std::fflush(work.get()) == 0 && ok;
        if (std::fclose(work.release()) != 0) ok = false;
        if (!ok && result == PX_OK) Message(MSG_ERROR, "%s", View[12]);
    }
    if (result != PX_OK) return result;
    if (data.lines == 0) {
        Message(MSG_ERROR, "%s", View[14]);
        return PX_ERR_EMPTY;
    }
    data.alarm_count = 0;
    for (const Column &c : data.columns)
        if (c.in_alarm()) ++data.alarm_count;
    return PX_OK;
}

int run(LineSource &src, const char *workpath, Data &data, const Progress &progress = {}, uint64_t total = 0)
{
    File work;
    if (workpath) {
        work.reset(std::fopen(workpath, "wb"));
        if (!work) {
            Message(MSG_ERROR, "%s", View[2]);
            return PX_ERR_WORKFILE;
        }
    }
    Parser parser(data, progress, total);
    int result = parser.run(src);
    if (result == PX_ERR_TOO_LONG) std::string().swap(data.work);  // nobody reads it
    return finish(data, result, work);
}

// "digits[.digits]" with at most 15 digits: the integer of all digits divided by a power of ten
// is exact in both operands, so the one rounding of the division gives what strtod gives.
bool fast_decimal(std::string_view t, double *out)
{
    static const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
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
    if (first == 'i' && rest.size() >= 3 && equals_ci(rest.substr(0, 3), "inf"))
        return neg ? -HUGE_VAL : HUGE_VAL;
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

int parse(const char *path, const char *workpath, Data &data, const Progress &progress)
{
    data.clear();
    File in(std::fopen(path, "rb"));
    if (!in) {
        Message(MSG_ERROR, View[1], path);
        return PX_ERR_OPEN;
    }
    std::setvbuf(in.get(), nullptr, _IOFBF, 1 << 16);
    // The work text runs about twice the input (ten blanks after every separator); reserving
    // spares the copies of a growing buffer. Untouched reserve costs no memory.
    long size = 0;
    if (std::fseek(in.get(), 0, SEEK_END) == 0) {
        size = std::max(0L, std::ftell(in.get()));
        // Far beyond any logger's export; the text offsets are 32 bits wide.
        if (size >= kInputMax) {
            Message(MSG_ERROR, View[1], path);
            return PX_ERR_OPEN;
        }
        if (size > 0) {
            data.work.reserve(size_t(size) * 2 + 4096);
            data.labels.reserve(size_t(size) / 2 + 64);
        }
        std::rewind(in.get());
    }
    LineSource src(in.get());
    return run(src, workpath, data, progress, uint64_t(size));
}

int parse_text(const char *text, size_t size, const char *workpath, Data &data)
{
    data.clear();
    if (size >= size_t(kInputMax)) return PX_ERR_OPEN;
    LineSource src(text, size);
    return run(src, workpath, data);
}

}  // namespace px
