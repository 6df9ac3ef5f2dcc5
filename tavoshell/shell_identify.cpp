/*
 * Asks the selected logger for its record, decodes it into the global vp_dinfo and makes that
 * logger the current one in the window. click() drives the sequence: it pauses the window's ticks,
 * runs the command in the progress dialog, decodes the reply, sets titles and buttons, has
 * report() write the status lines, and then saves the parameters and the name. report() reads
 * vp_dinfo, so it must follow a successful decode. Each way out of click() after the pause has to
 * resume the ticks.
 */
#include "shell_identify.h"

#include "shell_desk.h"
#include "shell_loggerlist.h"
#include "shell_support.h"
#include "shell_texts.h"
#include "shell_version.h"

#include <host/data_folder.h>
#include <host/identify_report.h>
#include <host/terminal_text.h>

#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <cstring>
#include <string_view>

namespace {

// Turns a seconds count into calendar fields, formats them as mode asks and puts the weekday into
// the user's language.
QString time_text(uint32_t count, int mode)
{
    htime t;
    sek_2_datum(count, &t);
    return shell::local_weekday(QString::fromLatin1(get_htime_str(mode, &t)));
}

}  // namespace

namespace shell {

// Both references are kept, not owned, so the window and the list flow must outlive this object.
IdentifyFlow::IdentifyFlow(DeskWindow &desk, LoggerListFlow &loggers, QObject *parent)
    : QObject(parent), desk_(desk), loggers_(loggers)
{
    setObjectName(QStringLiteral("IdentifyFlow"));
}

void IdentifyFlow::click()
{
    desk_.pauseTicks(true);
    // Read before vp_dinfo_extract refills the record. It is 0 when no logger was identified, so
    // report() then treats a logger with a non-zero serial as a new one.
    uint32_t previous = vp_dinfo.nodeinfo.valid ? vp_dinfo.osdata.sno : 0;
    const int result = desk_.runInDialog(BK_IDENTIFY, shell::tr_text(Tavo[LANG_TAVO_IDENTIFY_PROGRESS])).bk;
    if (result == BK_NO_CONNECTION) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_IDENTIFY_NO_REPLY]));
        msg_beep(MSG_BEEP_ERROR);
        desk_.pauseTicks(false);
        return;
    }
    if (result != 0) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_IDENTIFY_FAILED]));
        msg_beep(MSG_BEEP_ERROR);
        desk_.pauseTicks(false);
        return;
    }
    // A reply has arrived, so the former logger stops being current before the new record is
    // decoded. If decoding fails, the window is left without a current logger; the two earlier
    // exits leave titles and buttons as they were.
    desk_.enableLoggerButtons(false);
    desk_.setHistoryTitle(shell::tr_text(Tavo[LANG_TAVO_NO_CURRENT_IDENTIFY]));
    desk_.setAppTitle(QStringLiteral(SHELL_TITLE_VERSION));

    int r = vp_dinfo_extract(0);
    if (r != 0) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_IDENTIFY_LOGGER_FAILED]));
        // A negative code is reported as an incompatible record, together with this program's
        // version; a positive one is shown as a plain error code.
        if (r < 0)
            shell::coded_message(MSG_ERROR, shell::Code::Record, r, Desk[DESK_NOT_COMPATIBLE], SHELL_TITLE_VERSION,
                                 r);
        else shell::coded_message(MSG_ERROR, shell::Code::Record, r, Tavo[LANG_TAVO_IDENTIFY_ERROR_CODE], r);
        desk_.pauseTicks(false);
        return;
    }
    msg_beep(MSG_BEEP_DEFAULT);
    desk_.enableLoggerButtons(true);
    vp_dinfo.nodeinfo.sel_sno = 0;
    const vp_dinfo_t &d = vp_dinfo;
    desk_.setHistoryTitle(shell::tr_fmt(Tavo[LANG_TAVO_CURRENT], d.osdata.sno));
    // The serial appears as at least six hex digits: 6699 gives #001A2B.
    desk_.setAppTitle(QString::asprintf("ZE-Reriv2 #%06X Wireless", d.osdata.sno));

    // Runs while the ticks are still paused, because it reads the record just decoded.
    report(previous);
    host::save_parameters(host::ParameterPlace::History);
    loggers_.storeLoggerName();
    host::save_parameters(host::ParameterPlace::NameCache);
    desk_.pauseTicks(false);
}

// Another serial than previous starts a new block with a rule of 116 dashes; identifying the same
// logger again adds only a blank line.
void IdentifyFlow::report(uint32_t previous)
{
    const vp_dinfo_t &d = vp_dinfo;
    desk_.addHistory(QString());
    if (d.osdata.sno != previous) {
        desk_.addHistory(QString(116, QLatin1Char('-')));
        desk_.clearLive();  // the values shown were another logger's
    }
    // Logger data: a line break in the name must not forge report lines.
    const std::string name = host::visible(
        std::string_view(d.userdata.loggername, strnlen(d.userdata.loggername, sizeof d.userdata.loggername)));
    // The version byte holds two numbers, the upper part and the low four bits: 0x23 is passed on
    // as 2 and 3.
    desk_.addHistory(shell::tr_fmt(Tavo[LANG_TAVO_FOUND_LOGGER], name.c_str(), d.dyn.deviceversion >> 4u,
                                   d.dyn.deviceversion & 15u, d.osdata.anz_lkan,
                                   host::channel_word(d.osdata.anz_lkan)) +
                     QString::asprintf(" (Typ:%u)", d.osdata.tk_flag));
    // For such a sensor flash_size is a marker and not a size, so the clock, memory, period and
    // alarm lines are left out, and no percentage is computed from it.
    if (d.dyn.flash_size == host::kSensorWithoutMemory) {
        desk_.addHistory(QStringLiteral("   *** SDI12-Sensor ***"));
        desk_.addHistory(QString());
    } else {
        // Taken once, so the report line and the clock warning at the end give the same figure.
        const int deviation = host::clock_deviation();
        // The named array keeps the bytes alive while tr_fmt reads them through constData().
        QByteArray clock = time_text(d.dyn.devicezeit, 2).toLatin1();
        desk_.addHistory(shell::tr_fmt(Tavo[LANG_TAVO_R_CLOCK], clock.constData()));
        desk_.addHistory(shell::tr_fmt(Tavo[LANG_TAVO_R_DEVIATION], deviation));
        // The size is shown in units of 1024 bytes, so 2097152 gives 2048; the fill position is
        // given both as a percentage and in bytes.
        desk_.addHistory(shell::tr_fmt(Tavo[LANG_TAVO_R_MEMORY], static_cast<int>(d.dyn.flash_size / 1024),
                                       host::percent_of(d.dyn.flash_sapos, d.dyn.flash_size), d.dyn.flash_sapos));
        desk_.addHistory(shell::tr_fmt(Tavo[LANG_TAVO_R_UPLOADED],
                                       host::percent_of(d.dyn.rtc_incpos, d.dyn.flash_size), d.dyn.rtc_incpos));
        const char *unit = "";
        uint32_t value = periode_2_fperiode(d.userdata.periode, nullptr, &unit);
        desk_.addHistory(shell::tr_fmt(Tavo[LANG_TAVO_R_PERIOD], value, unit));
        desk_.addHistory(shell::tr_fmt(Tavo[LANG_TAVO_R_NEXT_WAKE], d.dyn.next_wake));
        desk_.addHistory(QString());
        if (d.dyn.alarmzustand != 0) {
            // Any non-zero state is reported; this bit decides between an alarm that is active now
            // and one that is only in the recorded data.
            bool active = (d.dyn.alarmzustand & VP_ALARM_ACTIVE) != 0;
            desk_.addHistory(
                shell::tr_text(active ? Tavo[LANG_TAVO_R_ALARM_ACTIVE] : Tavo[LANG_TAVO_R_ALARM_IN_DATA]));
            shell::PlaySoundResource(active ? "ALARM_LANG" : "ALARM_PING");
            desk_.addHistory(QString());
            shell::pause_ms(300, shell::Wait::Hold);
        }
        if (host::flash_corrupt(d.dyn.flash_size)) {
            desk_.addHistory(shell::desk(DESK_R_FLASH_CORRUPT));
            desk_.addHistory(QString());
            msg_beep(MSG_BEEP_ERROR);
            shell::pause_ms(300, shell::Wait::Hold);
        }
        // Independent of the alarm and flash checks, so one logger can raise all three. The
        // warning comes last, when the report lines are already in the history.
        if (host::clock_was_reset(d.dyn.devicezeit)) {
            QByteArray reset = time_text(host::clock_reset_moment(), 2).toLatin1();
            Message(MSG_WARNING, Tavo[LANG_TAVO_CLOCK_RESET], reset.constData(), deviation);
        }
    }
}

}  // namespace shell
