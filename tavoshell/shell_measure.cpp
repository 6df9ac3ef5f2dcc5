// Display Measure, Synchronise Clock and Clear Logger, and the listing of one measurement line.
#include "TFormShell.h"

#include "shell_support.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <QTimer>

namespace {

bool digital_sensor_type(int type) { return ((type >= 128 && type <= 146) || type == 149) && type != 143 && type != 144; }

} // namespace

void TFormShell::MeasureClick()
{
    ShellTimer->stop();
    for (vp_wert_t &w : vp_werte) w.count = 0;
    bk_set_command(BK_MEASURE);
    ShowTransfer(QString::fromUtf8(Tavo[115]));
    int result = mx::load(bk_result);
    if (result == BK_NO_CONNECTION) {
        AddHistory(QString::fromUtf8(Tavo[116]));
    } else if (result != 0) {
        AddHistory(QString::fromUtf8(Tavo[117]));
        msg_beep(MSG_BEEP_ERROR);
    } else {
        ShowMeasures(true);
    }
    ShellTimer->start();
    if (result == 0) msg_beep(MSG_BEEP_DEFAULT);
}

void TFormShell::ShowMeasures(bool display)
{
    int n = vp_zeile.len > 0 ? vp_zeile_extract() : 0;
    AddHistory(QString::asprintf(display ? Tavo[112] : Tavo[113], n));
    if (n > 0) {
        for (int q = 0; q < VP_CHANNELS; ++q) {
            const vp_wert_t &w = vp_werte[q];
            if (w.count == 0) continue;
            QString line = QStringLiteral("#") + QString::asprintf(w.name ? w.name : "%d", q + 1);
            if (q < vp_dinfo.osdata.anz_lkan && q < MAXLKAN) {
                const vp_sensordata_t &c = vp_dinfo.sensordata[q];
                if (digital_sensor_type(c.physkan))
                    line += (c.action & VP_ACTION_SUBDEVICE) ? QStringLiteral(":(do.)")
                                                             : QString::asprintf(":%X", c.sno24);
                if (c.id != 0) line += QString::asprintf(":ID(%d)", c.id);
            }
            line += QStringLiteral(": ");
            while (line.size() < 20) line += QLatin1Char(' ');
            if (w.error < 0)
                line += QString::asprintf(w.format ? w.format : "%f", static_cast<double>(w.value * w.factor));
            else
                line += QString::fromLatin1(vp_error(w.error));
            line += QString::asprintf("    %s", w.unit ? w.unit : "");
            AddHistory(line);
        }
        AddHistory(QString());
    } else if (display) {
        Message(MSG_ERROR, Tavo[114], n);
    }
}

void TFormShell::SynchroniseClick()
{
    if (vp_dinfo.osdata.gsm_typ != 0 && vp_dinfo.gsmdata.gsm_mode != 0 &&
        !shell::confirm(this, QMessageBox::Warning, QString::fromUtf8(Tavo[107]), QString::fromUtf8(Tavo[106])))
        return;
    bk_set_command(BK_SYNC);
    int result = WaitForCommand(Tavo[108], 20);
    if (result == BK_NO_CONNECTION) {
        AddHistory(QString::fromUtf8(Tavo[109]));
    } else if (result != 0) {
        AddHistory(QString::fromUtf8(Tavo[111]));
    } else {
        AddHistory(QString::fromUtf8(Tavo[110]));
        StoreLoggerName();
    }
}

void TFormShell::NewMeasureClick()
{
    unsigned sno = vp_dinfo.osdata.sno;
    // Erasing cannot be undone: both questions default to Cancel.
    if (!shell::confirm(this, QMessageBox::Question, QString::fromUtf8(Tavo[128]), QString::asprintf(Tavo[127], sno), true))
        return;
    if (!shell::confirm(this, QMessageBox::Question, QString::fromUtf8(Tavo[130]), QString::asprintf(Tavo[129], sno), true))
        return;
    AddHistory(QString::fromUtf8(Tavo[131]));
    bk_set_command(BK_CLEAR);
    ShowTransfer(QString::fromUtf8(Tavo[132]), 0, 4);
    int result = mx::load(bk_result);
    if (result == BK_NO_CONNECTION) {
        AddHistory(QString::fromUtf8(Tavo[133]));
    } else if (result != 0) {
        AddHistory(QString::fromUtf8(Tavo[134]));
        msg_beep(MSG_BEEP_ERROR);
    } else {
        AddHistory(QString::fromUtf8(Tavo[135]));
        AddHistory(QString::fromUtf8(Tavo[136]));
        msg_beep(MSG_BEEP_DEFAULT);
        vp_map_erase();
    }
}
