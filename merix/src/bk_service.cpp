// Engine commands for service and diagnosis (echo, text, radio and dongle commands) and the
// parser of the sensor-scan replies. Runs on the engine thread, except pro_ds_line, which the
// frame parser calls on the reader thread.
#include "bk_routines.h"
#include "pro_codes.h"
#include "pro_internal.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/pro.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
// 1 means a scan is running and lines are accepted, 0 that it completed, -1 that it failed or was
// stopped. The parser and ds_scan_stop change it under ds_mutex, through the atomic helpers.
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
    // The digit test comes before strtol because strtol would also skip leading blanks and turn a
    // missing number into 0. On failure the cursor stays where it was.
    bool number(long lo, long hi, long &out)
    {
        if (!(std::isdigit(static_cast<unsigned char>(*p)) ||
              ((*p == '-' || *p == '+') && std::isdigit(static_cast<unsigned char>(p[1])))))
            return false;
        // strtol sets ERANGE on overflow but never clears it, so an old error would reject a good
        // number.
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
    // With no sensors there are no rows to wait for, so the scan is complete at once.
    if (n == 0) mx::store(ds_state, 0);
    return true;
}

// Takes an address line such as "$A #2: 40 1 2 3 4 5 6 7", which fills dslist[2]. The eight bytes
// are collected locally first, so a malformed line leaves the row untouched.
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
    // Marks the row as waiting for its M line, which parse_m checks at the end. An A line that
    // came after its M line would undo the report.
    s.pos = DS_POS_UNREPORTED;
    s.index = static_cast<int32_t>(n);
    return true;
}

// Takes a line such as "$M #0: I:3 T:215". The index must lie below ds_anz, so the S line has to
// come first.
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
    // The row with the highest index closes the scan. With ds_anz 3, row 2 triggers the check, and
    // if row 1 is still unreported the state becomes -1, not 0.
    if (n == ds_anz - 1) {
        bool complete = true;
        for (int i = 0; i < ds_anz; ++i)
            if (dslist[i].pos == DS_POS_UNREPORTED || dslist[i].rom[0] == 0) complete = false;
        mx::store(ds_state, complete ? 0 : -1);
    }
    return true;
}

}  // namespace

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

// Returns 1 if the scan was still running and is now stopped, otherwise the state it had already
// reached, which compare_exchange leaves in found.
extern "C" MERIX_API int ds_scan_stop(void)
{
    std::lock_guard lock(ds_mutex);
    int found = 1;
    if (!mx::compare_exchange(ds_state, found, -1)) return found;
    return 1;
}

// ---- engine commands ----------------------------------------------------------------------

namespace {

using namespace mx;

constexpr int kEchoBytes = 130;
constexpr int kLoggerTextMax = 131;  // the text and its NUL fill one radio packet
constexpr int kDongleTextMax = 144;  // the payload of one frame

// Repeats echo packets until the command changes or an answer does not match. A missing answer
// only counts as a failure and the loop goes on. Both ways out of the loop release the logger; a
// failed connect returns without a release.
void echo(int mode)
{
    bk::set_ok(0);
    bk::set_fail(0);
    bk::set_rssi(0);
    int sno = bk::target_serial();
    if (sno == 0) {
        MainMessageSet("%s", Bk_u[LANG_BKU_NO_LOGGER_ECHO]);
        bk::set_result(BK_ERROR);
        return;
    }
    if (bk_connect(sno, mode) != BK_OK) return;
    for (int c = bk::command(); c == BK_ECHO || c == BK_ECHO_OS; c = bk::command()) {
        int r = pro_echo(sno, kEchoBytes, 333, mode);
        if (r == pro::block::kDone) {
            bk::add_ok();
            bk::set_rssi(pro::reply_signal());
        } else if (r == pro::block::kNoAnswer) {
            msg_beep(MSG_BEEP_SIMPLE);
            bk::add_fail();
        } else {
            MainMessageSet("%s", Bk_u[LANG_BKU_ECHO_MISMATCH]);
            break;
        }
    }
    bk_disconnect(sno, mode);
}

void broadcast(int radio_code)
{
    bk::set_percent(1);
    int value = mx::load(pc_dong_frq) == 868 ? 2800 : 6500;
    if (pro_broadcast(radio_code, value) != pro::sent::kOk) bk::set_result(BK_ERROR);
}

}  // namespace

void bk_cmd_echo() { echo(0); }
void bk_cmd_echo_os() { echo(1); }

void bk_cmd_ascii()
{
    bk::set_percent(0);
    int sno = bk::valid_serial();
    if (bk_connect(sno, 0) != BK_OK) return;
    MX_ASSERT(bk_pascii != nullptr, "bk_pascii");
    bk::set_percent(25);
    int len = static_cast<int>(strnlen(bk_pascii, kLoggerTextMax));
    if (pro_ascii(sno, bk_pascii, len, 5000) == pro::kNoStatus) {
        MainMessageSet("%s", Bk_u[LANG_BKU_LOST_ASC1]);
        bk::set_result(BK_ERROR);
    }
    // No release: the logger stays awake for follow-up commands and its text answers.
}

void bk_cmd_dongle_ascii()
{
    const char *text = bk_pascii ? bk_pascii : "";
    // Null and empty text both lead to a dongle reset instead of a text frame.
    if (*text) pro_dongle_text(text, static_cast<int>(strnlen(text, kDongleTextMax)));
    else pro_reset(0);
}

void bk_cmd_beep()
{
    for (int i = 0; i < 3; ++i) {
        msg_beep(MSG_BEEP_DEFAULT);
        pro::sleep_ms(1000);
    }
}

void bk_cmd_wake_mode() { pro_set_mode(mx::load(bk_kanal)); }
void bk_cmd_hf_channel() { pro_set_mode(mx::load(bk_kanal)); }
void bk_cmd_radio_off() { broadcast(pro::rc::kRadioOff); }
void bk_cmd_radio_on() { broadcast(pro::rc::kRadioOn); }

// Steps through modes 0, 100 and 200 on a 2400 dongle, mode 0 alone otherwise, then puts the mode
// from bk_kanal back. A measurement that could not be sent leaves zeros in its row.
void bk_cmd_energy_scan()
{
    int channels = mx::load(pc_dong_frq) == 2400 ? 3 : 1;
    MX_ASSERT(channels <= BK_MAXEKANAL, "anzahl_kanaele<=MAXEKANAL");
    for (int i = 0; i < channels; ++i) {
        pro_set_mode(100 * i);
        int energy = 0, busy = 0;
        if (pro_energy(3000, &energy, &busy) != pro::sent::kOk) energy = busy = 0;
        bk_energyscan[i][0] = energy;
        bk_energyscan[i][1] = busy;
        // A non-zero busy value sets the third column to 80: energy 37 with busy 5 gives 80, with
        // busy 0 it gives 37.
        bk_energyscan[i][2] = busy ? 80 : energy;
    }
    pro_set_mode(mx::load(bk_kanal));
}

void bk_cmd_radio_test()
{
    pro_set_mode(mx::load(bk_kanal));
    bk::set_ok(0);
    bk::set_fail(0);
    bk::set_rssi(0);
    while (bk::still(BK_RADIO_TEST)) {
        if (pro_radio_test(kEchoBytes) == pro::kTestEqual) {
            bk::add_ok();
            bk::set_rssi(pro::reply_signal());
        } else {
            bk::add_fail();
        }
        pro::sleep_ms(10);
    }
    pro_set_mode(mx::load(bk_kanal));
}

void bk_cmd_radio_test_answer()
{
    pro_set_mode(mx::load(bk_kanal));
    bk::set_ok(0);
    bk::set_fail(0);
    bk::set_rssi(0);
    while (bk::still(BK_RADIO_TEST_ANSWER)) {
        // A return of 0 or less is not counted, so the fail counter stays at 0 for the whole run.
        if (pro_radio_answer(10000) > 0) {
            bk::add_ok();
            bk::set_rssi(pro::reply_signal());
        }
    }
    pro_set_mode(mx::load(bk_kanal));
}
