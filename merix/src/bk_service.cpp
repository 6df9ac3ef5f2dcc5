// Engine commands for service and diagnosis (echo, text, radio and dongle commands) and the
// parser of the sensor-scan replies. Runs on the engine thread, except pro_ds_line, which the
// frame parser calls on the reader thread.
#include <merix/bk.h>
#include <merix/atomic.hpp>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
MERIX_API int ds_state = 0;
MERIX_API int ds_anz = 0;
MERIX_API ds_sensor dslist[MAX_DS1820];
MERIX_API char ds_infostring[60];
}

namespace {

// Held while a reply is parsed, so that ds_scan_stop can hand the table to the caller.
std::mutex ds_mutex;

// A small cursor over one reply; every step fails on anything outside the layout.
struct Reader {
    const char *p;

    bool ch(char c)
    {
        if (*p != c) return false;
        ++p;
        return true;
    }
    bool spaces()  // at least one
    {
        if (*p != ' ' && *p != '\t') return false;
        while (*p == ' ' || *p == '\t') ++p;
        return true;
    }
    bool number(long lo, long hi, long &out)
    {
        if (!(std::isdigit(static_cast<unsigned char>(*p)) ||
              ((*p == '-' || *p == '+') && std::isdigit(static_cast<unsigned char>(p[1])))))
            return false;
        errno = 0;
        char *end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (errno == ERANGE || v < lo || v > hi) return false;
        p = end;
        out = v;
        return true;
    }
    bool end()  // only a line end or blanks may follow
    {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        return *p == 0;
    }
};

bool parse_s(Reader r)
{
    long n;
    if (!r.number(LONG_MIN, LONG_MAX, n) || !r.end() || n < 0) return false;
    if (n > MAX_DS1820) n = MAX_DS1820;  // the table has no room for more
    ds_anz = static_cast<int>(n);
    if (n == 0) mx::store(ds_state, 0);
    return true;
}

bool parse_a(Reader r)
{
    long n;
    if (!r.ch('#') || !r.number(0, LONG_MAX, n) || !r.ch(':')) return false;
    uint8_t rom[8];
    for (auto &b : rom) {
        long v;
        if (!r.spaces() || !r.number(0, 255, v)) return false;
        b = static_cast<uint8_t>(v);
    }
    if (!r.end()) return false;
    if (n >= MAX_DS1820) return true;  // dropped, never written
    ds_sensor &s = dslist[n];
    std::memcpy(s.rom, rom, sizeof rom);
    s.pos = DS_POS_UNREPORTED;
    s.index = static_cast<int32_t>(n);
    return true;
}

bool parse_m(Reader r)
{
    long n, pos, temp;
    if (!r.ch('#') || !r.number(0, LONG_MAX, n) || !r.ch(':')) return false;
    if (!r.spaces() || !r.ch('I') || !r.ch(':') || !r.number(INT32_MIN, INT32_MAX, pos)) return false;
    if (!r.spaces() || !r.ch('T') || !r.ch(':') || !r.number(-9999, 10000, temp)) return false;
    if (!r.end()) return false;
    if (n >= MAX_DS1820) return true;  // dropped, never written
    if (n >= ds_anz) return false;
    dslist[n].pos = static_cast<int32_t>(pos);
    dslist[n].temp = static_cast<int32_t>(temp);
    if (n == ds_anz - 1) {
        bool complete = true;
        for (int i = 0; i < ds_anz; ++i)
            if (dslist[i].pos == DS_POS_UNREPORTED || dslist[i].rom[0] == 0) complete = false;
        mx::store(ds_state, complete ? 0 : -1);
    }
    return true;
}

} // namespace

extern "C" MERIX_API void pro_ds_line(const char *text)
{
    if (!text) return;
    std::lock_guard lock(ds_mutex);
    if (mx::load(ds_state) != 1) return;

    size_t len = std::strlen(text);
    const char *info = len > 3 ? text + 3 : "";
    std::strncpy(ds_infostring, info, 50);
    ds_infostring[50] = 0;

    bool ok = false;
    if (len >= 3 && text[0] == '$' && text[2] == ' ') {
        Reader r{text + 3};
        switch (text[1]) {
        case 'S': ok = parse_s(r); break;
        case 'A': ok = parse_a(r); break;
        case 'M': ok = parse_m(r); break;
        case 'I': ok = true; break;
        default: break;
        }
    }
    if (!ok) mx::store(ds_state, -1);
}

extern "C" MERIX_API int ds_scan_stop(void)
{
    std::lock_guard lock(ds_mutex);
    int found = 1;
    if (!mx::compare_exchange(ds_state, found, -1)) return found;
    return 1;
}
