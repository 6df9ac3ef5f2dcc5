/*
 * Runs the measure, clock and erase commands on the current logger and lists the channels of a
 * measurement line. Each click handler passes its command to the desk, waits for the result and
 * records it in the history, with a missing connection kept apart from other failures. A
 * measurement travels through the shared vp_zeile: showMeasures has it extracted and then asks for
 * the channels one by one. Live data use the same listing, so vp_zeile must be filled before it is
 * called.
 */
#include "shell_measure.h"

#include "shell_desk.h"
#include "shell_loggerlist.h"
#include "shell_support.h"
#include "shell_texts.h"

#include <merix/bk.h>
#include <merix/lang.h>
#include <merix/measure_lines.hpp>
#include <merix/msg.h>
#include <merix/vp.h>

namespace shell {

MeasureFlow::MeasureFlow(DeskWindow &desk, LoggerListFlow &loggers, QWidget *window)
    : QObject(window), desk_(desk), loggers_(loggers), window_(window)
{
    setObjectName(QStringLiteral("MeasureFlow"));
}

void MeasureFlow::measureClick()
{
    // Ticks stay paused until the result is listed, so that a tick cannot replace the shared line
    // meanwhile. Any new way out must resume them.
    desk_.pauseTicks(true);
    for (vp_wert_t &w : vp_werte) w.count = 0;
    const int result = desk_.runInDialog(BK_MEASURE, shell::tr_text(Tavo[LANG_TAVO_MEASURE_PROGRESS])).bk;
    if (result == BK_NO_CONNECTION) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_MEASURE_NO_REPLY]));
    } else if (result != 0) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_MEASURE_FAILED]));
        msg_beep(MSG_BEEP_ERROR);
    } else {
        showMeasures(true);
    }
    desk_.pauseTicks(false);
    if (result == 0) msg_beep(MSG_BEEP_DEFAULT);
}

void MeasureFlow::showMeasures(bool display)
{
    // An empty line counts as 0 values without being extracted; n is also the number the error
    // message shows.
    int n = vp_zeile.len > 0 ? vp_zeile_extract() : 0;
    // Live lines go to their own pane: the history keeps what the user is reading.
    auto add = [this, display](const QString &line) { display ? desk_.addHistory(line) : desk_.addLive(line); };
    add(shell::tr_fmt(display ? Tavo[LANG_TAVO_H_MEASURES] : Tavo[LANG_TAVO_H_LIVE_MEASURES], n));
    if (n > 0) {
        for (int q = 0; q < VP_CHANNELS; ++q) {
            mx::ChannelLine parts;
            if (!mx::channel_line(q + 1, mx::TagRule::Desk, parts)) continue;
            // The head is padded to 20 characters so that the values start in one column: a head
            // of 12 gets 8 blanks, one of 20 or more gets none.
            QString line = shell::tr_text(parts.head.c_str());
            while (line.size() < 20) line += QLatin1Char(' ');
            line += shell::tr_text(parts.value.c_str());
            add(line);
        }
        add(QString());
    } else if (display) {
        // Only a requested measurement raises the message; a live line that yields nothing must
        // not interrupt the user.
        Message(MSG_ERROR, Tavo[LANG_TAVO_EXTRACT_ERROR], n);
    }
}

void MeasureFlow::synchroniseClick()
{
    // The question comes only when both fields are set; refusing it leaves the clock untouched.
    if (vp_dinfo.osdata.gsm_typ != 0 && vp_dinfo.gsmdata.gsm_mode != 0 &&
        !shell::confirm(window_, QMessageBox::Warning, shell::tr_text(Tavo[LANG_TAVO_SYNC_CAPTION]),
                        shell::tr_text(Tavo[LANG_TAVO_SYNC_GPRS_QUESTION])))
        return;
    const int result = desk_.runCommand(BK_SYNC, Tavo[LANG_TAVO_SYNC_PROGRESS], 20);
    if (result == BK_NO_CONNECTION) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_SYNC_NO_REPLY]));
    } else if (result != 0) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_SYNC_FAILED]));
    } else {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_SYNC_OK]));
        loggers_.storeLoggerName();
    }
}

void MeasureFlow::newMeasureClick()
{
    unsigned sno = vp_dinfo.osdata.sno;
    QString question = shell::tr_fmt(Tavo[LANG_TAVO_CLEAR_QUESTION], sno);
    // What would be lost for good: the data no upload has read yet.
    const vp_dyn_t &dyn = vp_dinfo.dyn;
    // With 5000 stored and 3200 read, 1800 are reported. The comparison also keeps the unsigned
    // difference from wrapping to a huge number.
    if (dyn.flash_sapos > dyn.rtc_incpos)
        question +=
            shell::tr_fmt(Desk[DESK_NOT_UPLOADED], static_cast<unsigned>(dyn.flash_sapos - dyn.rtc_incpos));
    // Erasing cannot be undone: both questions default to Cancel.
    if (!shell::confirm(window_, QMessageBox::Question, shell::tr_text(Tavo[LANG_TAVO_CLEAR_CAPTION]), question,
                        true))
        return;
    if (!shell::confirm(window_, QMessageBox::Question, shell::tr_text(Tavo[LANG_TAVO_CLEAR_CONFIRM_CAPTION]),
                        shell::tr_fmt(Tavo[LANG_TAVO_CLEAR_CONFIRM], sno), true))
        return;
    // Reached only after both questions were accepted; up to here nothing has been sent or
    // recorded.
    desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_CLEARING]));
    const int result = desk_.runInDialog(BK_CLEAR, shell::tr_text(Tavo[LANG_TAVO_CLEAR_PROGRESS]), 4).bk;
    if (result == BK_NO_CONNECTION) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_CLEAR_NO_REPLY]));
    } else if (result != 0) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_CLEAR_FAILED]));
        msg_beep(MSG_BEEP_ERROR);
    } else {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_CLEAR_OK]));
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_CLEARED]));
        msg_beep(MSG_BEEP_DEFAULT);
        // Left out after a failure, when the logger may still hold its data.
        vp_map_erase();
    }
}

}  // namespace shell
