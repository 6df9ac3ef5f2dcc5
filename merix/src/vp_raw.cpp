// The raw data file, the record stream of the logger's data memory, its text export, and the
// decoding of one measurement line from the radio. Data model layer: files and bytes in, text
// and vp_werte out; no dialogs, no radio.
#include <merix/msg.h>
#include <merix/vp.h>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

vp_wert_t vp_werte[VP_CHANNELS];
vp_zeile_t vp_zeile;
vp_daten_t vp_daten;

#include "c_numeric.h"
// The title line shows the logger's name by the terminal's rule, inline and compiled in (hidden).
#include <merix/terminal_text.hpp>

namespace {

// ---- channel descriptors ------------------------------------------------------------------

struct FixedChannel {
    int channel;
    const char *name;
    const char *unit;
    float factor;
    const char *format;
};

const FixedChannel HOUSEKEEPING[] = {
    {VP_HK_BAT, "HK-Bat", "V", 0.001f, "%.3f"},
    {VP_HK_TEMP, "HK-Temp", "oC", 0.01f, "%.2f"},
    {VP_HK_RH, "HK-rH", "%", 0.1f, "%.1f"},
    {VP_HK_BAKBAT, "HK-BakBat", "V", 0.001f, "%.3f"},
    {VP_HK_AIRP, "HK-AirP", "mbar", 0.03814697265625f, "%.1f"},
};

// Copies of the channel units: the descriptors stay valid while the record is edited.
char unit_text[MAXLKAN][VP_EINHEIT_LEN + 1];

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "_$" followed by hex digits selects an entry of the type's unit list by the low 8 bits.
bool unit_list_index(const char *unit, unsigned *index)
{
    if (unit[0] != '_' || unit[1] != '$' || unit[2] == '\0') return false;
    unsigned v = 0;
    for (const char *p = unit + 2; *p; ++p) {
        int d = hex_digit(*p);
        if (d < 0) return false;
        v = (v << 4 | static_cast<unsigned>(d)) & 0xFFFFu;
    }
    *index = v & 0xFFu;
    return true;
}

int channel_count() { return std::min<int>(vp_dinfo.osdata.anz_lkan, MAXLKAN); }

void fill_descriptors(unsigned flags)
{
    const char *value_format = vp_dinfo.dyn.std_datenformat == 1 ? "%g ?F:1?" : "%g";
    for (int c = 0; c < VP_CHANNELS; ++c)
        vp_werte[c] = {0, -1, 0.0f, 1.0f, c < VP_HK_FIRST ? value_format : "%.1f", "%d", "???"};

    for (int i = 0; i < channel_count(); ++i) {
        const vp_sensordata_t &s = vp_dinfo.sensordata[i];
        vp_wert_t &w = vp_werte[i];
        std::memcpy(unit_text[i], s.einheit, VP_EINHEIT_LEN);
        unit_text[i][VP_EINHEIT_LEN] = '\0';
        w.unit = unit_text[i];
        if (flags & VP_TXT_NAMES) vp_physname(s.physkan, nullptr, nullptr, nullptr, &w.name, s.src_index);
        if (flags & VP_TXT_NO_TYPES) continue;
        const vp_punit *list = nullptr;
        int count = 0;
        vp_physname(s.physkan, nullptr, &list, &count, nullptr, s.src_index);
        unsigned index;
        if (count > 0 && list && unit_list_index(unit_text[i], &index) && index < static_cast<unsigned>(count)) {
            w.unit = list[index].unit;
            w.factor = list[index].factor;
        }
    }
    for (const FixedChannel &f : HOUSEKEEPING) {
        vp_wert_t &w = vp_werte[f.channel];
        w.name = f.name;
        w.unit = f.unit;
        w.factor = f.factor;
        w.format = f.format;
    }
}

// Bytes a value of this channel carries: 2 or 4, 0 for an unknown data format.
int value_size(int channel, int format)
{
    if (channel >= VP_HK_FIRST) return 2;
    return format == 1 ? 2 : format == 2 ? 4 : 0;
}

struct Value {
    int error = -1;
    float value = 0.0f;
};

// The exported big-endian readers are calls through the symbol table; the decoder reads
// millions of values, so it has inline ones of its own.
inline uint32_t be16(const uint8_t *b) { return static_cast<uint32_t>(b[0] << 8 | b[1]); }
inline uint32_t be32(const uint8_t *b)
{
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
}
inline float bef32(const uint8_t *b)
{
    uint32_t u = be32(b);
    if (u == 0xFFFFFFFFu) u = 0x65A96816u;  // erased flash: 1e23, as get_bigend_f32 reads it
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

inline Value decode_value(int channel, const uint8_t *b, int size)
{
    Value v;
    if (size == 2) {
        unsigned r = be16(b);
        if (r < 100) {
            v.error = static_cast<int>(r);
            return v;
        }
        int x = static_cast<int>(r) - 32768;
        if (channel == VP_HK_RH) x = std::clamp(x, 0, 1000);
        v.value = static_cast<float>(x);
    } else if (b[0] == 0xFD) {
        v.error = static_cast<int>(be32(b) & 0xFFFFFFu);
    } else {
        v.value = bef32(b);
    }
    return v;
}

// ---- the record stream --------------------------------------------------------------------

constexpr int TYPE_CUT = -1;  // a lone FE at the very end: the stuffing was cut
constexpr int TYPE_ERASED = 255;

class Stream {
public:
    Stream(const uint8_t *data, size_t size) : p_(data), n_(size) {}

    bool at_end() const { return pos_ >= n_; }
    size_t pos() const { return pos_; }

    int read_type()
    {
        uint8_t b = p_[pos_++];
        if (b != 0xFE) return b;
        if (pos_ >= n_) return TYPE_CUT;
        return 254 + p_[pos_++];
    }

    // Reads size unstuffed bytes; false when an escape, a plain 0xFF or the end cuts them short.
    // The cutting bytes stay unread: they are the next record.
    bool read_bytes(uint8_t *out, int size)
    {
        if (n_ - pos_ >= static_cast<size_t>(size) && copy_plain(out, size)) {
            pos_ += static_cast<size_t>(size);
            return true;
        }
        for (int i = 0; i < size; ++i) {
            if (pos_ >= n_) return false;
            uint8_t b = p_[pos_];
            if (b == 0xFF) return false;
            if (b == 0xFE) {
                if (pos_ + 1 >= n_ || p_[pos_ + 1] >= 2) return false;
                out[i] = static_cast<uint8_t>(0xFE + p_[pos_ + 1]);
                pos_ += 2;
            } else {
                out[i] = b;
                ++pos_;
            }
        }
        return true;
    }

    bool read_u32(uint32_t *u)
    {
        uint8_t b[4];
        if (!read_bytes(b, 4)) return false;
        *u = be32(b);
        return true;
    }

    // Skips to the next escape of type 256 or more; a stuffed pair counts as one byte.
    uint32_t skip_to_escape()
    {
        uint32_t count = 0;
        while (pos_ < n_) {
            if (p_[pos_] == 0xFE && pos_ + 1 < n_) {
                if (p_[pos_ + 1] >= 2) break;
                pos_ += 2;
            } else {
                ++pos_;
            }
            ++count;
        }
        return count;
    }

private:
    // Copies the next size bytes when they hold neither a stuffing byte nor erased memory (the
    // common case); false otherwise, with out to be overwritten by the careful path.
    bool copy_plain(uint8_t *out, int size) const
    {
        const uint8_t *p = p_ + pos_;
        if (size == 4) {
            uint32_t w;
            std::memcpy(&w, p, 4);
            // A byte is FE or FF when its upper seven bits are all set: look for one in all four.
            uint32_t x = ~w & 0xFEFEFEFEu;
            if (((x - 0x01010101u) & ~x & 0x80808080u) != 0) return false;
            std::memcpy(out, &w, 4);
            return true;
        }
        for (int i = 0; i < size; ++i) {
            if (p[i] >= 0xFE) return false;
            out[i] = p[i];
        }
        return true;
    }

    const uint8_t *p_;
    size_t n_;
    size_t pos_ = 0;
};

// First pass: the counts decide which columns exist.
void count_values(const uint8_t *data, size_t size, int format)
{
    Stream s(data, size);
    uint8_t b[4];
    while (!s.at_end()) {
        int t = s.read_type();
        if (t == TYPE_CUT) break;
        if (t == TYPE_ERASED) {
            s.skip_to_escape();
        } else if (t < TYPE_ERASED) {
            int n = value_size(t, format);
            if (n == 0) break;
            if (s.read_bytes(b, n)) ++vp_werte[t].count;
        } else if (t < VP_ESC_UNKNOWN) {
            s.read_bytes(b, 4);
        } else {
            s.skip_to_escape();
        }
    }
}

// ---- text output --------------------------------------------------------------------------

// Buffered writer with CR LF line ends; every write error is remembered. Without a file the
// text is dropped (the decoder runs for its state alone).
class TextOut {
public:
    explicit TextOut(FILE *f) : f_(f) {}

    // Text that may hold line breaks: each becomes CR LF.
    void put(const char *s, size_t n)
    {
        while (n > 0) {
            const char *nl = static_cast<const char *>(std::memchr(s, '\n', n));
            size_t plain = nl ? static_cast<size_t>(nl - s) : n;
            append(s, plain);
            if (!nl) return;
            append("\r\n", 2);
            s += plain + 1;
            n -= plain + 1;
        }
    }
    void put(const char *s) { put(s, std::strlen(s)); }

    // Text known to hold no line break: the data lines.
    void append(const char *s, size_t n)
    {
        if (n <= sizeof buf_ - used_) {
            std::memcpy(buf_ + used_, s, n);
            used_ += n;
            return;
        }
        while (n > 0) {
            if (used_ == sizeof buf_) flush();
            size_t k = std::min(n, sizeof buf_ - used_);
            std::memcpy(buf_ + used_, s, k);
            used_ += k;
            s += k;
            n -= k;
        }
    }

    void printf(const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        char text[512];
        va_list ap;
        va_start(ap, format);
        int n = std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        if (n > 0) put(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
    }

    bool flush()
    {
        if (used_ > 0 && f_ && std::fwrite(buf_, 1, used_, f_) != used_) failed_ = true;
        used_ = 0;
        return !failed_;
    }
    bool failed() const { return failed_; }

private:
    FILE *f_;
    char buf_[32768];
    size_t used_ = 0;
    bool failed_ = false;
};

void replace_dots(char *text, char decimal, bool all)
{
    for (char *p = text; (p = std::strchr(p, '.')) != nullptr; ++p) {
        *p = decimal;
        if (!all) return;
    }
}

// Column names are print formats of the catalogue or of the fixed channels, never outside text.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
void format_channel(char *out, size_t size, const char *format, int number)
{
    std::snprintf(out, size, format, number);
}
int format_value(char *out, size_t size, const char *format, double value)
{
    return std::snprintf(out, size, format, value);
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// A value format parsed once per conversion. "%g" and "%.Nf", each with a plain text after it,
// are written by std::to_chars, which prints exactly what printf prints for them in the C locale
// but without parsing the format and consulting the locale for every number; any other format,
// and values that are not finite, go through snprintf.
class ValueFormat {
public:
    explicit ValueFormat(const char *format = "%g") : printf_(format)
    {
        const char *p = format;
        if (*p++ != '%') return;
        int precision = 6;
        if (*p == '.') {
            precision = 0;
            for (++p; *p >= '0' && *p <= '9' && precision < 100; ++p) precision = precision * 10 + (*p - '0');
        }
        if (*p != 'g' && *p != 'f') return;
        std::chars_format kind = *p == 'g' ? std::chars_format::general : std::chars_format::fixed;
        ++p;
        if (std::strchr(p, '%') || std::strlen(p) > 16) return;
        kind_ = kind;
        precision_ = precision;
        suffix_ = p;
        suffix_len_ = std::strlen(p);
        fast_ = true;
    }

    // Writes the value into out (128 bytes); returns the length, 0 for nothing.
    size_t write(char *out, double v, bool comma) const
    {
        size_t n = 0;
        if (fast_ && std::isfinite(v)) {
            auto r = std::to_chars(out, out + 100, v, kind_, precision_);
            if (r.ec == std::errc()) {
                n = static_cast<size_t>(r.ptr - out);
                if (suffix_len_) std::memcpy(out + n, suffix_, suffix_len_);
                n += suffix_len_;
            }
        }
        if (n == 0) {
            int k = format_value(out, 128, printf_, v);
            if (k <= 0) return 0;
            n = std::min<size_t>(static_cast<size_t>(k), 127);
        }
        if (comma) {
            if (char *dot = static_cast<char *>(std::memchr(out, '.', n))) *dot = ',';
        }
        return n;
    }

private:
    const char *printf_;
    std::chars_format kind_ = std::chars_format::general;
    int precision_ = 6;
    const char *suffix_ = "";
    size_t suffix_len_ = 0;
    bool fast_ = false;
};

// The date and time of a line ("%02u.%02u.%04u %02u:%02u:%02u"): the calendar is worked out
// once per day, the clock part from the seconds of the day.
class LineClock {
public:
    const char *text(uint32_t count, size_t *len)
    {
        const uint32_t day = count / 86400;
        if (day != day_) {
            day_ = day;
            htime t;
            sek_2_datum(day * 86400, &t);
            const char *s = get_htime_str(0, &t);
            plain_ = std::strlen(s) == kLen;
            if (plain_) std::memcpy(text_, s, kLen);
        }
        if (!plain_) {
            htime t;
            sek_2_datum(count, &t);
            const char *s = get_htime_str(0, &t);
            *len = std::strlen(s);
            return s;
        }
        uint32_t r = count % 86400;
        two(text_ + 11, r / 3600);
        two(text_ + 14, r % 3600 / 60);
        two(text_ + 17, r % 60);
        *len = kLen;
        return text_;
    }

private:
    static constexpr size_t kLen = 19;  // "12.05.2013 14:30:00"
    static void two(char *p, uint32_t v)
    {
        p[0] = static_cast<char>('0' + v / 10);
        p[1] = static_cast<char>('0' + v % 10);
    }
    uint32_t day_ = UINT32_MAX;
    bool plain_ = false;
    char text_[kLen + 1] = {};
};

// A column header cell ("#name:unit..."): quoted as RFC 4180 asks when it holds the separator,
// a double quote or a line break, so that a spreadsheet keeps the columns; else as it stands.
void put_header_cell(TextOut &out, const char *cell, char sep)
{
    bool quote = false;
    for (const char *p = cell; *p; ++p) quote |= *p == sep || *p == '"' || *p == '\n' || *p == '\r';
    if (!quote) return out.put(cell);
    out.append("\"", 1);
    for (const char *p = cell; *p; ++p) {
        if (*p == '"') out.append("\"", 1);
        out.put(p, 1);  // a line break stays inside the quotes (as CR LF), as the RFC allows
    }
    out.append("\"", 1);
}

const char *time_text(int mode, uint32_t count)
{
    htime t;
    sek_2_datum(count, &t);
    return get_htime_str(mode, &t);
}

// ---- the conversion -----------------------------------------------------------------------

class Converter {
public:
    Converter(TextOut &out, unsigned flags) : out_(out), flags_(flags)
    {
        comma_ = (flags & VP_TXT_DECIMAL_COMMA) != 0;
        const char *sep = (flags & VP_TXT_TAB) ? "\t" : comma_ ? ";" : ",";
        std::snprintf(sep_, sizeof sep_, "%s%s", sep, (flags & VP_TXT_SCREEN) ? "     " : "");
        sep_len_ = std::strlen(sep_);
        for (int c = 0; c < VP_CHANNELS - 1; ++c) {
            if (vp_werte[c].count == 0) continue;
            active_[active_count_++] = static_cast<uint8_t>(c);
            formats_[c] = ValueFormat(vp_werte[c].format);
        }
    }

    void head()
    {
        const vp_dinfo_t &d = vp_dinfo;
        // A line break in the name would start bogus rows: control characters show as escapes.
        const std::string name = mx::visible(
            std::string_view(d.userdata.loggername, strnlen(d.userdata.loggername, sizeof d.userdata.loggername)));
        out_.printf("Logger: #%06X '%s' - MRX_EXP2 - (CGI) Expander for TAVO - (V2.60, Mai 12 2013)\n",
                    d.osdata.sno, name.c_str());
        if (flags_ & VP_TXT_MEMINFO) memory_info();
        if (flags_ & VP_TXT_ALARMS) alarm_limits();
        column_header();
    }

    // Second pass; returns the line count or VP_TXT_E_DATA.
    int body(const uint8_t *data, size_t size)
    {
        const int format = vp_dinfo.dyn.std_datenformat;
        Stream s(data, size);
        time_ = 0;
        period_ = vp_dinfo.userdata.periode;
        uint8_t b[4];
        while (!s.at_end()) {
            int t = s.read_type();
            if (t == TYPE_CUT) {
                ++errors_;
                break;
            }
            if (t <= high_ || (t > TYPE_ERASED && high_ >= 0) || t == TYPE_ERASED) write_line(s.pos());
            if (t == TYPE_ERASED) {
                uint32_t skipped = 1 + s.skip_to_escape();
                out_.printf("\n(*** MEMORY ERROR: %u BYTES ***)", skipped);
                ++errors_;
            } else if (t < TYPE_ERASED) {
                int n = value_size(t, format);
                if (n == 0) {
                    out_.put("(FORMAT ERROR)");
                    ++errors_;
                    return VP_TXT_E_DATA;
                }
                if (!s.read_bytes(b, n)) {
                    ++errors_;
                    continue;
                }
                Value v = decode_value(t, b, n);
                vp_werte[t].error = v.error;
                vp_werte[t].value = v.value;
                present_[t] = true;
                high_ = t;
            } else if (t < VP_ESC_UNKNOWN) {
                uint32_t u;
                if (s.read_u32(&u)) escape(t, u);
                else ++errors_;  // cut short: the cutting escape is read as the next record
            } else {
                out_.printf("\n(UNKNOWN ESC-X %d RECORD)", t);
                ++errors_;
                s.skip_to_escape();
            }
        }
        if (high_ >= 0) write_line(s.pos());
        return errors_ ? VP_TXT_E_DATA : lines_;
    }

private:
    void memory_info()
    {
        const vp_dyn_t &d = vp_dinfo.dyn;
        auto percent = [&](uint32_t part) { return d.flash_size ? 100.0 * part / d.flash_size : 0.0; };
        out_.printf("Memory Size: %d kB, %.2f%% full (%u Bytes)\n", static_cast<int>(d.flash_size / 1024),
                    percent(d.flash_sapos), d.flash_sapos);
        out_.printf("Already uploaded Data: %.2f%% (%u Bytes)\n", percent(d.rtc_incpos), d.rtc_incpos);
        out_.printf("Channels: %d, Firmware-Version: %u.%u (Device-Type: %d)\n", vp_dinfo.osdata.anz_lkan,
                    static_cast<unsigned>(d.deviceversion >> 4), static_cast<unsigned>(d.deviceversion & 0x0F),
                    vp_dinfo.osdata.tk_flag);
        if (d.alarmzustand == 0) return;
        out_.put((d.alarmzustand & VP_ALARM_ACTIVE) ? "Alarm: *** <ALARM ACTIVE> ***\n"
                                                    : "*** (ALARM) (in data, currently not active) ***\n");
    }

    void alarm_limits()
    {
        bool any = false;
        for (int i = 0; i < channel_count(); ++i) {
            const vp_sensordata_t &s = vp_dinfo.sensordata[i];
            if (vp_werte[i].count == 0 || !(s.action & VP_ACTION_ALARM)) continue;
            // The descriptor factor is 1 unless the unit is a list entry (and types are consulted).
            float f = vp_werte[i].factor;
            char text[64];
            std::snprintf(text, sizeof text, "%g:%g", static_cast<double>(static_cast<float>(s.alarm_low) * f),
                          static_cast<double>(static_cast<float>(s.alarm_hi) * f));
            if (comma_) replace_dots(text, ',', true);
            if (!any) out_.put("Alarms");
            any = true;
            out_.printf("%s#%d:%s", sep_, i + 1, text);
        }
        if (any) out_.put("\n");
    }

    void column_header()
    {
        out_.printf("No%sTime", sep_);
        for (int k = 0; k < active_count_; ++k) {
            int c = active_[k];
            char name[64], cell[160];
            format_channel(name, sizeof name, vp_werte[c].name, c + 1);
            int n = std::snprintf(cell, sizeof cell, "#%s:%s", name, vp_werte[c].unit);
            if (c < channel_count()) {
                const vp_sensordata_t &s = vp_dinfo.sensordata[c];
                size_t used = std::min<size_t>(n > 0 ? static_cast<size_t>(n) : 0, sizeof cell - 1);
                auto add = [&](const char *text) {
                    std::snprintf(cell + used, sizeof cell - used, "%s", text);
                    used = std::strlen(cell);
                };
                char extra[32];
                if (s.physkan >= VP_TYPE_ADDRESSED_FIRST && s.physkan <= VP_TYPE_EXPORT_TAGGED_LAST) {
                    if (s.action & VP_ACTION_SUBDEVICE) {
                        add(":(do.)");
                    } else {
                        std::snprintf(extra, sizeof extra, ":%X", s.sno24);
                        add(extra);
                    }
                }
                if (s.id != 0) {
                    std::snprintf(extra, sizeof extra, ":ID(%d)", s.id);
                    add(extra);
                }
            }
            out_.put(sep_, sep_len_);
            put_header_cell(out_, cell, sep_[0]);
        }
    }

    void write_line(size_t read_pos)
    {
        ++lines_;
        char text[136];  // a separator (at most 6) and a value (at most 128)
        text[0] = '\r';
        text[1] = '\n';
        auto r = (flags_ & VP_TXT_MEMPOS)
                     ? std::to_chars(text + 2, text + sizeof text,
                                     static_cast<uint32_t>(read_pos + vp_dinfo.dyn.rtc_incpos))
                     : std::to_chars(text + 2, text + sizeof text, lines_);
        // Line break, number, separator and time in one piece.
        size_t n;
        const char *when = clock_.text(time_, &n);
        char *p = r.ptr;
        std::memcpy(p, sep_, sep_len_);
        p += sep_len_;
        n = std::min(n, static_cast<size_t>(text + sizeof text - p));
        std::memcpy(p, when, n);
        out_.append(text, static_cast<size_t>(p + n - text));
        if (lines_ == 1) first_time_ = time_;
        else if (time_ <= last_time_) ++backsteps_;
        last_time_ = time_;
        time_ += period_;
        for (int k = 0; k < active_count_ && active_[k] <= high_; ++k) {
            int c = active_[k];
            if (!present_[c]) {
                out_.append(sep_, sep_len_);
                continue;
            }
            present_[c] = false;
            const vp_wert_t &w = vp_werte[c];
            if (w.error != -1) {
                out_.append(sep_, sep_len_);
                const char *e = vp_error(w.error);  // one line, no line break
                out_.append(e, std::strlen(e));
                continue;
            }
            // The separator and the number in one piece: most of a line is made of these.
            if (sep_len_ == 1) text[0] = sep_[0];
            else std::memcpy(text, sep_, sep_len_);
            n = formats_[c].write(text + sep_len_, static_cast<double>(w.value * w.factor), comma_);
            out_.append(text, sep_len_ + n);
        }
        high_ = -1;
    }

    void escape(int t, uint32_t u)
    {
        const bool events = (flags_ & VP_TXT_EVENTS) != 0;
        switch (t) {
        case VP_ESC_TIME: time_ = u; break;
        case VP_ESC_PERIOD: period_ = u; break;
        case VP_ESC_PARCHANGE:
            if (events) out_.printf("\n(Parameter changed ('%X_%s'))", vp_dinfo.osdata.sno, time_text(3, u));
            break;
        case VP_ESC_NEWFILE:
            if (events) out_.printf("\n(New File ('%X_%s.z2d'))", vp_dinfo.osdata.sno, time_text(3, u));
            break;
        case VP_ESC_RESET:
            if (events) out_.printf("\n(Firmware Reset (%s))", time_text(2, u));
            break;
        case VP_ESC_GSM:
            if (events) gsm_line(u);
            break;
        default:
            out_.printf("\n(UNKNOWN ESC-UL %d RECORD)", t - 254);
            ++errors_;
            break;
        }
    }

    void gsm_line(uint32_t u)
    {
        const unsigned s = u & 0xFFu, k = (u >> 8) & 0xFFu, g = (u >> 16) & 0xFFu, b = u >> 24;
        char signal[32];
        if (s == 0) std::snprintf(signal, sizeof signal, "Unknown");
        else std::snprintf(signal, sizeof signal, "%u%s", s & 0x7Fu, (s & 0x80u) ? "" : " (No GPRS)");

        char what[64];
        what[0] = '\0';
        if (k != 0) {
            switch (g) {
            case 1: {
                const char *text = nullptr;
                switch (k) {
                case 128: text = "No Reply from Modem"; break;
                case 129: text = "No Net"; break;
                case 130: text = "Pin wrong"; break;
                case 132: text = "No Response from Modem"; break;
                case 133: text = "No SIM Card"; break;
                case 134: text = "SIM Card Error"; break;
                }
                if (text) std::snprintf(what, sizeof what, "Login: %s", text);
                else std::snprintf(what, sizeof what, "Login: Code %u", k);
                break;
            }
            case 2: std::snprintf(what, sizeof what, "Start Transfer: Code %u", k); break;
            case 3:
                if (k == 130) std::snprintf(what, sizeof what, "Connect GPRS: No APN");
                else if (k == 255) std::snprintf(what, sizeof what, "Connect GPRS: APN Timeout");
                else std::snprintf(what, sizeof what, "Connect GPRS: Code %u", k);
                break;
            case 4:
                std::snprintf(what, sizeof what, "Server Transfer: %s %u", (k & 0x20u) ? "Timeout" : "Error", k);
                break;
            default: std::snprintf(what, sizeof what, "Transfer %u/%u", g, k); break;
            }
        }
        if (k == 0) out_.put("\n(GSM Transfer OK");
        else out_.printf("\n(GSM ERROR %s", what);

        // The report carries only the low 8 bits of its time: find it after the last line's time.
        uint32_t ref = time_ ? time_ - vp_dinfo.userdata.periode : 0;
        if (ref == 0) {
            out_.printf(" / Signal:%s)", signal);
            return;
        }
        uint32_t when = ref + ((b - (ref & 0xFFu)) & 0xFFu);
        out_.printf(" / Signal:%s / %s)", signal, time_text(0, when));
    }

public:
    // Where the stream left the decoder: what the next line would get, and its lines' times.
    void end_state(vp_raw_end_t *end) const
    {
        end->time = time_;
        end->period = period_;
        end->lines = static_cast<uint32_t>(lines_);
        end->first_time = first_time_;
        end->last_time = last_time_;
        end->backsteps = backsteps_;
    }

private:
    TextOut &out_;
    unsigned flags_;
    bool comma_;
    char sep_[8];
    size_t sep_len_;
    uint8_t active_[VP_CHANNELS];
    ValueFormat formats_[VP_CHANNELS];
    LineClock clock_;
    int active_count_ = 0;
    bool present_[VP_CHANNELS] = {};
    int high_ = -1;
    int lines_ = 0;
    int errors_ = 0;
    uint32_t time_ = 0;
    uint32_t period_ = 0;
    uint32_t first_time_ = 0, last_time_ = 0, backsteps_ = 0;
};

// ---- reading the file ---------------------------------------------------------------------

int read_raw(FILE *f, bool load)
{
    uint8_t *map = vp_dinfo.map;
    if (std::fread(map, 1, VP_HEADER_SIZE, f) != VP_HEADER_SIZE) return VP_RAW_E_SHORT;
    const size_t param = get_bigend_u16(map + VP_HA_LENGTH);
    if (param == 0) return VP_RAW_E_PARAM_ZERO;
    if (param > VP_RAW_PARAM_MAX) return VP_RAW_E_PARAM_BIG;
    // An area longer than map can hold never decodes; its tail is read past, not stored.
    const size_t keep = std::min<size_t>(param, VP_MAP_SIZE - VP_MAP_PARAM);
    if (std::fread(map + VP_MAP_PARAM, 1, keep, f) != keep) return VP_RAW_E_PARAM_CUT;
    uint8_t tail[VP_RAW_PARAM_MAX];
    if (param > keep && std::fread(tail, 1, param - keep, f) != param - keep) return VP_RAW_E_PARAM_CUT;

    struct stat st;
    const long long header = VP_HEADER_SIZE + static_cast<long long>(param);
    long long memory = 0;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > header) memory = st.st_size - header;
    if (memory > VP_RAW_MEMORY_MAX) return VP_RAW_E_MEMORY_BIG;
    if (!load) return static_cast<int>(memory);

    const size_t size = static_cast<size_t>(memory);
    uint8_t *data = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    MX_ASSERT(data != nullptr, "vp_daten.pdata");
    if (std::fread(data, 1, size, f) != size) {
        std::free(data);
        return VP_RAW_E_READ;
    }
    vp_daten.pdata = data;
    vp_daten.len = static_cast<uint32_t>(size);
    return static_cast<int>(size);
}

}  // namespace

int vp_read_raw(const char *path, int load)
{
    std::free(vp_daten.pdata);
    vp_daten.pdata = nullptr;
    vp_daten.len = 0;
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return VP_RAW_E_OPEN;
    vp_dinfo_init();
    int result = read_raw(f, load != 0);
    std::fclose(f);
    return result;
}

int vp_raw_2_txt(const char *path, unsigned flags)
{
    CNumericLocale c_numbers;
    MX_ASSERT(vp_daten.pdata != nullptr, "vp_rawp");
    fill_descriptors(flags & (VP_TXT_NO_TYPES | VP_TXT_NAMES));
    count_values(vp_daten.pdata, vp_daten.len, vp_dinfo.dyn.std_datenformat);

    FILE *f = stdout;
    if (path) {
        f = std::fopen(path, (flags & VP_TXT_APPEND) ? "ab" : "wb");
        if (!f) return VP_TXT_E_OPEN;
    }
    TextOut out(f);
    Converter conv(out, flags);
    conv.head();
    int result = conv.body(vp_daten.pdata, vp_daten.len);
    out.put("\n");
    bool ok = out.flush();
    if (path) ok = std::fclose(f) == 0 && ok;
    else ok = std::fflush(f) == 0 && ok;
    return ok ? result : VP_TXT_E_WRITE;
}

int vp_raw_end(vp_raw_end_t *end)
{
    MX_ASSERT(vp_daten.pdata != nullptr, "vp_rawp");
    MX_ASSERT(end != nullptr, "end");
    CNumericLocale c_numbers;
    fill_descriptors(0);
    count_values(vp_daten.pdata, vp_daten.len, vp_dinfo.dyn.std_datenformat);
    TextOut out(nullptr);
    Converter conv(out, 0);
    const int result = conv.body(vp_daten.pdata, vp_daten.len);
    conv.end_state(end);
    return result;
}

int vp_zeile_extract(void)
{
    MX_ASSERT(vp_zeile.len != 0, "len");
    fill_descriptors(VP_TXT_NAMES);
    const int format = vp_dinfo.dyn.std_datenformat;
    const uint8_t *p = vp_zeile.data;
    const size_t n = std::min<size_t>(vp_zeile.len, MAXZEILE);
    size_t pos = 0;
    int records = 0;
    while (pos < n) {
        int c = p[pos++];
        int size = c == 255 ? 2 : value_size(c, format);
        if (size == 0) return -1;
        if (n - pos < static_cast<size_t>(size)) break;
        if (c != 255) {
            Value v = decode_value(c, p + pos, size);
            vp_werte[c].error = v.error;
            vp_werte[c].value = v.value;
            ++vp_werte[c].count;
            ++records;
        }
        pos += static_cast<size_t>(size);
    }
    return records;
}
