// Logger time counts, calendar records, period units, big-endian fields and 0xFF-padded texts.
#include <merix/msg.h>
#include <merix/vp.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Converts between calendar records, second counts, display texts and raw storage fields. Counts
// start at 1 January 1998, 00:00:00, and follow a plain rule of one leap year in four, which
// datum_2_sek and sek_2_datum must share to stay inverse. The period functions form a second such
// pair. The field functions work byte by byte, so neither alignment nor host byte order matters.
// The one shared state is the text buffer of get_htime_str.
constexpr uint32_t DAY = 86400;
constexpr uint32_t YEAR = 31536000;            // 365 days
constexpr uint32_t BLOCK = 126230400;          // 4 years, 1461 days
constexpr uint32_t LEAP_DAY_START = 68169600;  // day 789 of a block: 29 February of its 3rd year
constexpr uint32_t CUM_DAYS[12] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
// Days before each month modulo 7, indexed by month 1 to 12; entry 0 is a filler. March has 59
// days before it, and 59 % 7 = 3.
constexpr int MONTH_OFFSET[13] = {0, 0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};
const char *const WEEKDAY[8] = {"???", "SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

char htime_text[64];

}  // namespace

htime *get_pc_time(htime *t)
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // A leap second can arrive as 60; it is clamped to keep the record within 0 to 59.
    t->sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    t->min = tm.tm_min;
    t->hour = tm.tm_hour;
    t->day = tm.tm_mday;
    t->month = tm.tm_mon + 1;
    t->year = tm.tm_year + 1900;
    t->wday = tm.tm_wday + 1;
    return t;
}

uint32_t datum_2_sek(const htime *t)
{
    // Unsigned arithmetic: out-of-range fields wrap modulo 2^32 as the formula says.
    uint32_t y = static_cast<uint32_t>(t->year - 1998);
    // Counts leap days of earlier years: 2000 gives (2 + 1) / 4 = 0, 2001 gives 1. The current
    // year's own leap day is added below, once February is over.
    uint32_t s = y * YEAR + ((y + 1) / 4) * DAY;
    if (t->month > 1 && t->month <= 13) s += CUM_DAYS[t->month - 2] * DAY;
    if (t->month > 2 && t->year % 4 == 0) s += DAY;
    s += static_cast<uint32_t>(t->day - 1) * DAY + static_cast<uint32_t>(t->hour) * 3600u +
         static_cast<uint32_t>(t->min) * 60u + static_cast<uint32_t>(t->sec);
    return s;
}

void sek_2_datum(uint32_t s, htime *t)
{
    uint32_t q = s / BLOCK;
    int32_t year = 1998 + 4 * static_cast<int32_t>(q);
    uint32_t r = s - q * BLOCK;
    bool leap_passed = false;
    if (r >= LEAP_DAY_START) {
        // Taking out the leap day makes all four years 365 days long, so the division by YEAR
        // works and k stays at most 3.
        r -= DAY;
        leap_passed = true;
    }
    uint32_t k = r / YEAR;
    year += static_cast<int32_t>(k);
    r -= k * YEAR;
    int month;
    // This holds on 29 February alone, which now looks like the 28th. For 68169600, r is 58 days
    // here; adding one and taking off January's 31 leaves 28, hence day 29.
    if (leap_passed && k == 2 && r < 59 * DAY) {
        month = 2;
        r += DAY;
        r -= CUM_DAYS[0] * DAY;
    } else {
        month = 1;
        while (month < 12 && r >= CUM_DAYS[month - 1] * DAY) ++month;
        if (month > 1) r -= CUM_DAYS[month - 2] * DAY;
    }
    t->year = year;
    t->month = month;
    t->day = static_cast<int32_t>(r / DAY) + 1;
    r %= DAY;
    t->hour = static_cast<int32_t>(r / 3600);
    t->min = static_cast<int32_t>(r % 3600 / 60);
    t->sec = static_cast<int32_t>(r % 60);
    // The year, the leap days before it and the month offset are summed modulo 7. For 1 January
    // 1998: 1998 + 500 + 4 + 0 + 1 = 2503, remainder 4, so wday is 5, THU.
    int w = year + (year + 3) / 4 + 4 + MONTH_OFFSET[month] + t->day;
    if (month > 2 && year % 4 == 0) ++w;
    t->wday = w % 7 + 1;
}

// The result points to a shared buffer that the next call overwrites, so copy it if it must last.
// Mode 2 gives "01.01.1998 00:00:00 (THU)", mode 3 gives "19980101000000".
const char *get_htime_str(int mode, const htime *t)
{
    auto u = [](int32_t v) { return static_cast<unsigned>(v); };
    if (mode >= 3) {
        std::snprintf(htime_text, sizeof htime_text, "%04u%02u%02u%02u%02u%02u", u(t->year), u(t->month),
                      u(t->day), u(t->hour), u(t->min), u(t->sec));
        return htime_text;
    }
    int n = std::snprintf(htime_text, sizeof htime_text, "%02u.%02u.%04u %02u:%02u:%02u", u(t->day), u(t->month),
                          u(t->year), u(t->hour), u(t->min), u(t->sec));
    // Out-of-range fields can print up to ten digits each and fill the buffer; appending would
    // then start beyond its end.
    if (n < 0 || n >= static_cast<int>(sizeof htime_text)) return htime_text;
    if (t->wday >= 1 && t->wday <= 7 && mode != 0)
        std::snprintf(htime_text + n, sizeof htime_text - n, mode == 2 ? " (%s)" : " %s", WEEKDAY[t->wday]);
    return htime_text;
}

// Picks the largest unit that divides without remainder, so fperiode_2_periode restores the exact
// value: 7200 becomes 2 h, 5400 becomes 90 min, 90 stays 90 sec. Zero stays in seconds. Either
// output pointer may be null.
uint32_t periode_2_fperiode(uint32_t periode, int *unit_type, const char **unit_text)
{
    int type = 0;
    uint32_t value = periode;
    if (periode != 0 && periode % 3600 == 0) {
        type = 2;
        value = periode / 3600;
    } else if (periode != 0 && periode % 60 == 0) {
        type = 1;
        value = periode / 60;
    }
    static const char *const UNIT[3] = {"sec", "min", "h"};
    if (unit_type) *unit_type = type;
    if (unit_text) *unit_text = UNIT[type];
    return value;
}

uint32_t fperiode_2_periode(uint32_t value, int unit_type)
{
    if (unit_type == 2) return value * 3600u;
    if (unit_type == 1) return value * 60u;
    return value;
}

uint16_t get_bigend_u16(const void *p)
{
    auto b = static_cast<const uint8_t *>(p);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint32_t get_bigend_u32(const void *p)
{
    auto b = static_cast<const uint8_t *>(p);
    // Each byte is widened first, because a byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

int32_t get_bigend_i16(const void *p) { return static_cast<int16_t>(get_bigend_u16(p)); }

int32_t get_bigend_i32(const void *p) { return static_cast<int32_t>(get_bigend_u32(p)); }

void set_bigend_u16(void *p, uint32_t value)
{
    auto b = static_cast<uint8_t *>(p);
    b[0] = static_cast<uint8_t>(value >> 8);
    b[1] = static_cast<uint8_t>(value);
}

void set_bigend_u32(void *p, uint32_t value)
{
    auto b = static_cast<uint8_t *>(p);
    b[0] = static_cast<uint8_t>(value >> 24);
    b[1] = static_cast<uint8_t>(value >> 16);
    b[2] = static_cast<uint8_t>(value >> 8);
    b[3] = static_cast<uint8_t>(value);
}

float get_bigend_f32(const void *p)
{
    uint32_t bits = get_bigend_u32(p);
    if (bits == 0xFFFFFFFFu) bits = 0x65A96816u;  // erased flash: 1e23, "no value"
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void set_bigend_f32(void *p, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    set_bigend_u32(p, bits);
}

// dst needs n + 1 bytes: a completely filled field has no end mark, and the terminator then goes
// to dst[n].
void get_string(const void *field, char *dst, int n)
{
    auto f = static_cast<const uint8_t *>(field);
    int i = 0;
    for (; i < n && f[i] != 0x00 && f[i] != 0xFF; ++i) dst[i] = static_cast<char>(f[i]);
    dst[i] = 0;
}

void set_string(void *field, const char *src, int n)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const char *begin = src;
    const char *end = src + std::strlen(src);
    while (begin < end && blank(*begin)) ++begin;
    while (end > begin && blank(end[-1])) --end;
    // Measured after trimming: "  Tank 1\t" fits a 6-byte field and must not end the program.
    MX_ASSERT(end - begin <= n, "len<=maxsize");
    auto f = static_cast<uint8_t *>(field);
    // The field is wiped before the copy, so src must not point into it. "Tank 1" in 8 bytes ends
    // with 0x00 0xFF; a text of exactly n bytes gets no terminator.
    std::memset(f, 0xFF, static_cast<size_t>(n));
    size_t count = static_cast<size_t>(end - begin);
    std::memcpy(f, begin, count);
    if (count < static_cast<size_t>(n)) f[count] = 0;
}
