// dll_host: the host-program API. Thin wrappers over the engine mailbox, the hello list and the
// data model; texts go into static buffers that the next call of the same kind overwrites.
#include <merix/dll.h>

#include "bk_routines.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/pro.h>
#include <merix/vp.h>

// The report's and the list's rules are the host layer's, inline and compiled in here (hidden).
#include <merix/dongle_version.hpp>
#include <merix/identify_report.hpp>
#include <merix/list_markers.hpp>
#include <merix/measure_lines.hpp>
#include <merix/raw_file_text.hpp>
#include <merix/terminal_text.hpp>
#include <merix/wait_rule.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace mx::bk {
bool engine_running();  // bk_engine.cpp
}

namespace {

// The hello list takes no logger beyond 196 entries: room is made before, from the loggers not
// heard for 2 s.
constexpr int kCrowded = 190;
constexpr uint32_t kCrowdedAgeMs = 2000;

// Not in the text tables: a call that needs the engine before dll_init_merix or after it failed.
constexpr const char *kNotStarted =
    "The library is not started (dll_init_merix was not called, or it failed): %s was not run.";

// Shared by put and LineWriter, so each new line overwrites the text returned before it, and no
// argument of a put call may point into this buffer.
char line[DLL_LINE_MAX + 1];

struct Listed {
    int sno;
    int rssi;
    char status[DLL_STATUS_MAX + 1];
};
Listed listed[HELLO_MAX];
int listed_count = 0;
int prev_alarm = 0, prev_alarm_data = 0, prev_size = 0;

const char *put(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

const char *put(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    return line;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

const char *date_text(uint32_t sek)
{
    htime t{};
    sek_2_datum(sek, &t);
    return get_htime_str(2, &t);
}

// An identified logger wins; without a valid record it is the selected serial, and with none
// selected the last one.
int current_serial()
{
    const vp_nodeinfo_t &n = vp_dinfo.nodeinfo;
    if (n.valid) return static_cast<int>(vp_dinfo.osdata.sno);
    return static_cast<int>(n.sel_sno ? n.sel_sno : n.last_sno);
}

// The index must fit both the copied rows and the list as it is now: with 5 rows copied and 3
// loggers left, index 4 is refused.
bool listed_index(int index) { return index >= 0 && index < listed_count && index < hello_user_list_size; }

// Appends to the line buffer; a text that does not fit is cut.
class LineWriter {
public:
    LineWriter() { line[0] = '\0'; }
    void add(const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        if (at_ >= sizeof line - 1) return;
        va_list ap;
        va_start(ap, format);
        const int n = std::vsnprintf(line + at_, sizeof line - at_, format, ap);
        va_end(ap);
        // vsnprintf returns the length the full text would need, so after a cut at_ is held on the
        // final NUL.
        if (n > 0) at_ = std::min(at_ + static_cast<size_t>(n), sizeof line - 1);
    }
    void pad_to(size_t column)
    {
        while (at_ < column && at_ < sizeof line - 1) line[at_++] = ' ';
        line[at_] = '\0';
    }
    const char *text() const { return line; }

private:
    size_t at_ = 0;
};

// Channel line "#name[:sub][:ID(n)]: <blanks to 20> value    unit" of value entry n - 1.
const char *channel_line(int n)
{
    LineWriter out;
    mx::ChannelLine l;
    if (!mx::channel_line(n, mx::TagRule::HostApi, l)) return out.text();
    out.add("%s", l.head.c_str());
    out.pad_to(20);
    out.add("%s", l.value.c_str());
    return out.text();
}

// What dll_identify_line(0) says after "Logger not compatible (Code %d)": asked is the serial a
// failed identification left selected, 0 when the record itself did not decode.
std::string not_identified(unsigned asked)
{
    char text[200];
    if (asked == 0)
        std::snprintf(text, sizeof text, "%s",
                      "The device image held is damaged or of a kind this library does not decode.");
    else if (mx::load(bk_command) != 0)
        std::snprintf(text, sizeof text, "The identification of logger #%06X has not ended yet (see dll_wait_bk).",
                      asked);
    else
        std::snprintf(
            text, sizeof text, "Logger #%06X was not identified: no device image of it was read (result %d: %s).",
            asked, mx::load(bk_result), mx::load(bk_result) == BK_NO_CONNECTION ? "it did not answer" : "failed");
    return text;
}

}  // namespace

int dll_init_merix(const char *program_path, int reserved)
{
    gl_readini(program_path);
    set_lang(gl_lang);
    if (bk_start(0, 0) == BK_NO_LINK) return -1;
    if (mx::load(pc_dong_frq) == PRO_BAND_24GHZ) {
        // The channel is the command's input: a running command (a second init) keeps its own.
        if (mx::load(bk_command) == 0) mx::store(bk_kanal, (global_hf_kanal - 1) * 100);
        bk_set_command(BK_HF_CHANNEL);
        bk_wait();
    }
    return 0;
}

int dll_exit_merix(void)
{
    // Before any dll_init_merix there are no settings to keep, and the folder would be anyone's.
    if (gl_path[0]) gl_writeini();
    if (!mx::bk::engine_running()) {
        mx::store(bk_command, 0);  // nothing would ever take a command posted meanwhile
        return BK_OK;
    }
    // BK_EXIT is refused while a command runs (the echo and radio test loops never end by
    // themselves), and a host that unloads the library then leaves the engine running in it:
    // cancel first and give the routine the time it needs to notice.
    if (mx::load(bk_command) != 0) {
        bk_set_command(BK_CANCEL);
        for (int i = 0; i < mx::kPatience && mx::load(bk_command) != 0; ++i) sleep_ms(100);
    }
    bk_set_command(BK_EXIT);
    return dll_wait_bk(20);
}

int dll_wait_bk(int steps)
{
    // Without an engine a posted command is never taken: it is dropped at once, not waited for.
    if (const int posted = mx::load(bk_command); posted > 0 && !mx::bk::engine_running()) {
        mx::store(bk_command, 0);
        // An exit has nothing left to end (or the engine has just ended it).
        if (posted != BK_EXIT) {
            Message(MSG_ERROR, kNotStarted, "the command");
            mx::store(bk_result, BK_NO_CONNECTION);
        }
    }
    mx::PseudoProgress shown(steps);
    int patience = 0;
    bool gave_up = false;
    int cmd;
    while ((cmd = mx::load(bk_command)) > 0) {
        patience += mx::patience_points(shown.next(cmd, mx::load(bk_transfer_percent)));
        if (patience > mx::kPatience) {
            mx::store(bk_command, BK_CANCEL);
            msg_beep(MSG_BEEP_ERROR);
            mx::store(bk_result, BK_NO_CONNECTION);
            gave_up = true;
            sleep_ms(100);
        }
        sleep_ms(100);
    }
    // The engine may still answer the cancel after we gave up; the caller is told 1 either way.
    const int result = gave_up ? BK_NO_CONNECTION : mx::load(bk_result);
    msg_beep(result != 0 ? MSG_BEEP_ERROR : MSG_BEEP_DEFAULT);
    MainMessageDisplay();
    return result;
}

const char *dll_version(int flag)
{
    static const char version[] = "2.06.00";
    if (flag == 0) return version;
    mx::load(pc_dong_frq);  // the name is complete once the band is published
    const int major = mx::load(pc_dong_ver_h), minor = mx::load(pc_dong_ver_l);
    if (mx::dongle_outdated(major, minor)) {
        char software[48];
        if (mx::dongle_without_software(major, minor))
            std::snprintf(software, sizeof software, "%s", "NONE OR DEFECT SOFTWARE!");
        else std::snprintf(software, sizeof software, "Software V%d.%d.", major, minor);
        Message(
            MSG_WARNING,
            "Found '%s #%X' with %s \nPlease update to latest Version (V%d.%d, via Setup) for best performance.",
            dongle_szPortName, static_cast<unsigned>(mx::load(pc_adr)), software, mx::kDongleMajor,
            mx::kDongleMinor);
    }
    return version;
}

int dll_hello_periodisch(int reserved)
{
    if (mx::load(hello_total_list_size) > kCrowded) {
        bk_loggerlist_maintain(kCrowdedAgeMs);
        msg_beep(MSG_BEEP_WARNING);
    }
    if (bk_check_hello() == 0) return -hello_user_list_size;

    const int current = current_serial();
    const int size = std::min(hello_user_list_size, HELLO_MAX);
    int alarm = 0, alarm_data = 0;
    for (int l = 0; l < size; ++l) {
        hello_entry *e = hello_index[l];
        Listed &row = listed[l];
        if (!e) {
            row = Listed{};
            continue;
        }
        const uint32_t flags = mx::load(e->flags);
        const char *marker = mx::marker_text(mx::take_marker(e), mx::MarkerStyle::Padded);
        const mx::AlarmMark mark = mx::alarm_of(flags);
        const char *suffix = mx::alarm_text(mark);
        if (mark == mx::AlarmMark::Active) ++alarm;
        if (mark == mx::AlarmMark::InData) ++alarm_data;
        char name[sizeof e->loggername + 1];
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof e->loggername), e->loggername);
        std::snprintf(row.status, sizeof row.status, "%s%s%s", marker, name, suffix);
        row.sno = mx::load(e->sno);
        row.rssi = mx::load(e->rssi);
        if (flags & HELLO_MEASURE) {
            if (row.sno == current) msg_beep(MSG_BEEP_SIMPLE);
            hello_clear_flags(e, HELLO_MEASURE);
        }
    }
    listed_count = size;

    if (alarm > prev_alarm) msg_beep(MSG_BEEP_SIMPLE);
    else if (alarm_data <= prev_alarm_data && hello_user_list_size > prev_size) msg_beep(MSG_BEEP_SIMPLE);
    prev_alarm = alarm;
    prev_alarm_data = alarm_data;
    prev_size = hello_user_list_size;
    return hello_user_list_size;
}

int dll_hello_check(int index) { return index >= 0 && index < hello_user_list_size ? 1 : 0; }

// Points into the row itself, so the text changes with the next dll_hello_periodisch that copies
// the list.
const char *dll_hello_status(int index) { return listed_index(index) ? listed[index].status : nullptr; }

int dll_hello_serial(int index) { return listed_index(index) ? listed[index].sno : 0; }

int dll_hello_rssi(int index) { return listed_index(index) ? listed[index].rssi : 0; }

int dll_identify_start(int serial)
{
    if (!mx::bk::engine_running()) {
        msg_beep(MSG_BEEP_ERROR);
        Message(MSG_ERROR, kNotStarted, "the identification");
        return BK_REFUSED;
    }
    // The record belongs to the engine while it runs; a refused post must not have changed it.
    if (mx::load(bk_command) != 0) {
        msg_beep(MSG_BEEP_ERROR);
        return BK_REFUSED;
    }
    vp_dinfo.nodeinfo.sel_sno = static_cast<uint32_t>(serial);
    vp_dinfo.nodeinfo.valid = 0;
    return bk_set_command(BK_IDENTIFY);
}

int dll_bk_result(void)
{
    if (mx::load(bk_command) == 0) return mx::load(bk_result);
    const int p = std::clamp(mx::load(bk_transfer_percent), 0, 100);
    // A running command gives a negative number, and the extra 1 keeps 0 percent apart from a
    // result of 0: 0 becomes -1, 42 becomes -43, 100 becomes -101.
    return -(p + 1);
}

const char *dll_identify_line(int kind)
{
    const vp_dyn_t &dyn = vp_dinfo.dyn;
    const int deviation = mx::clock_deviation();
    switch (kind) {
    case 0: {
        // A successful identification clears the selection (vp_dinfo_init, vp_dinfo_extract); one
        // that failed leaves it, and the record is then some other logger's or none.
        const unsigned asked = vp_dinfo.nodeinfo.sel_sno;
        const int r = asked ? VP_E_MAGIC_A : vp_dinfo_extract(0);
        if (r != 0) {
            if (r < 0) Message(MSG_ERROR, "Logger not compatible (Code %d)\n%s", r, not_identified(asked).c_str());
            else Message(MSG_ERROR, Tavo[LANG_TAVO_IDENTIFY_ERROR_CODE], r);
            return put("%s", Tavo[LANG_TAVO_H_IDENTIFY_LOGGER_FAILED]);
        }
        return put(Tavo[LANG_TAVO_CURRENT], static_cast<unsigned>(vp_dinfo.osdata.sno));
    }
    case 1: {
        // One line of the report: a line break in the name must not forge further ones.
        const auto &raw = vp_dinfo.userdata.loggername;
        const std::string name = mx::visible(std::string_view(raw, strnlen(raw, sizeof raw)));
        return put(Tavo[LANG_TAVO_FOUND_LOGGER], name.c_str(), static_cast<unsigned>(dyn.deviceversion >> 4),
                   static_cast<unsigned>(dyn.deviceversion & 15), static_cast<int>(vp_dinfo.osdata.anz_lkan),
                   mx::channel_word(vp_dinfo.osdata.anz_lkan));
    }
    case 2: return put(Tavo[LANG_TAVO_R_CLOCK], date_text(dyn.devicezeit));
    case 3: return put(Tavo[LANG_TAVO_R_DEVIATION], deviation);
    case 4:
        return put(Tavo[LANG_TAVO_R_MEMORY], static_cast<int>(dyn.flash_size / 1024),
                   mx::percent_of(dyn.flash_sapos, dyn.flash_size), static_cast<unsigned>(dyn.flash_sapos));
    case 5:
        return put(Tavo[LANG_TAVO_R_UPLOADED], mx::percent_of(dyn.rtc_incpos, dyn.flash_size),
                   static_cast<unsigned>(dyn.rtc_incpos));
    case 6: {
        int unit = 0;
        const char *unit_text = "";
        const uint32_t value = periode_2_fperiode(vp_dinfo.userdata.periode, &unit, &unit_text);
        return put(Tavo[LANG_TAVO_R_PERIOD], static_cast<unsigned>(value), unit_text ? unit_text : "");
    }
    case 7: return put(Tavo[LANG_TAVO_R_NEXT_WAKE], static_cast<unsigned>(dyn.next_wake));
    case 8:
        if (dyn.alarmzustand == 0) return put("%s", "");
        return put("%s", (dyn.alarmzustand & VP_ALARM_ACTIVE) ? Tavo[LANG_TAVO_R_ALARM_ACTIVE]
                                                              : Tavo[LANG_TAVO_R_ALARM_IN_DATA]);
    case 9:
        if (mx::flash_corrupt(dyn.flash_size)) return put("%s", "*** ERROR: FLASH MEMORY CORRUPT ***");
        return put("%s", "");
    case 10:
        if (!mx::clock_was_reset(dyn.devicezeit)) return put("%s", "");
        {
            // The date text lives in a buffer of its own; copy it before formatting the line.
            char when[40];
            std::snprintf(when, sizeof when, "%s", date_text(mx::clock_reset_moment()));
            return put(Tavo[LANG_TAVO_CLOCK_RESET], when, deviation);
        }
    default: return nullptr;
    }
}

// Call it with n = 0 first: that decodes vp_zeile and returns the heading; 1 to VP_CHANNELS then
// read the decoded entries.
const char *dll_messwerte_line(int n, int flag)
{
    if (n == 0) {
        // Without this, channels that the new line does not fill would still show the values of
        // the line before; with count 0 channel_line returns an empty text.
        for (auto &w : vp_werte) w.count = 0;
        // An empty line has no values; decoding it would be the fatal "len" assertion.
        const int r = vp_zeile.len ? vp_zeile_extract() : 0;
        if (r < 0 && flag) return put(Tavo[LANG_TAVO_EXTRACT_ERROR], r);
        return put(flag ? Tavo[LANG_TAVO_H_MEASURES] : Tavo[LANG_TAVO_H_LIVE_MEASURES], r);
    }
    if (n < 0 || n > VP_CHANNELS) return nullptr;
    return channel_line(n);
}

const char *dll_auslesen_start(void)
{
    vp_dinfo_extract(0);
    const vp_dyn_t &dyn = vp_dinfo.dyn;
    // With rtc_incpos 0 a new upload would start at 0 like a full one, so there is no choice to
    // offer. Otherwise the text gets both sizes: flash_sapos 50000 and rtc_incpos 30000 give 50000
    // and 20000.
    if (dyn.rtc_incpos == 0) return nullptr;
    return put(Tavo[LANG_TAVO_UPLOAD_TYPE], static_cast<int>(dyn.flash_sapos),
               static_cast<int>(dyn.flash_sapos - dyn.rtc_incpos));
}

int dll_extract_zqd(const char *raw_path, const char *out_path, int flags)
{
    errno = 0;
    const int n = vp_read_raw(raw_path, 1);
    if (n <= 0) {
        const int error = errno;
        char head[MSG_TEXT_MAX + 1];
        std::snprintf(head, sizeof head, Tavo[LANG_TAVO_VIEW_ERROR], raw_path ? raw_path : "", n);
        // The system's text, then what is wrong with the file.
        Message(MSG_ERROR, "%s\n%s", head, mx::raw_read_problem(n, error).c_str());
        return n;
    }
    const int r = vp_dinfo_extract(0);
    if (r != 0) {
        Message(MSG_ERROR, Tavo[LANG_TAVO_CONVERT_ERROR], r);
        return r;
    }
    return vp_raw_2_txt(out_path, static_cast<unsigned>(flags));
}

// Hands out the global buffers themselves, not copies. gl_workd names the file the uploads write;
// a name other than these two gives nullptr.
const char *dll_gl_string(const char *name)
{
    if (!name) return nullptr;
    if (std::strcmp(name, "gl_workd") == 0) return gl_workd;
    if (std::strcmp(name, "gl_workx") == 0) return gl_workx;
    return nullptr;
}

int dll_gl_int(void) { return 0; }
