// The dongle link as the main window shows it: when the library reports the dongle gone, the lamp
// and the status bar say so at once, the buttons that need the radio are disabled with a hint,
// and the history records the loss and the return. Reconnecting is the library's work.
#include "TFormShell.h"

#include "TSettingsForm.h"

#include "qt_message_bridge.h"
#include "shell_support.h"
#include "shell_texts.h"

#include <merix/atomic.hpp>
#include <merix/pro.h>

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

namespace {

// The window that follows the link; touched on the GUI thread only.
QPointer<TFormShell> link_window;

// The library looks for a lost dongle about once a second: from then on the user reads that it
// is being done.
constexpr qint64 kLookingAfterMs = 1000;

QString status_text(int state, qint64 lost_for_ms)
{
    const bool looking = state == PRO_LINK_RECONNECTING || lost_for_ms >= kLookingAfterMs;
    return shell::desk(looking ? DESK_LINK_RECONNECTING : DESK_LINK_LOST);
}

}  // namespace

void TFormShell::LinkHandler(int state, const char *text)
{
    QString shown = QString::fromLocal8Bit(text ? text : "");
    qtbridge::post_to_gui_thread([state, shown] {
        if (link_window) link_window->LinkStateChanged(state, shown);
    });
}

void TFormShell::watchLink()
{
    link_window = this;
    pro_set_link_handler(&TFormShell::LinkHandler);
}

void TFormShell::unwatchLink()
{
    pro_set_link_handler(nullptr);
    if (link_window == this) link_window = nullptr;
}

void TFormShell::LinkStateChanged(int state, const QString &text)
{
    if (state == LinkState) return;
    const bool was_up = LinkState == PRO_LINK_UP, up = state == PRO_LINK_UP;
    LinkState = state;
    if (state == PRO_LINK_LOST) LinkLost.start();  // also a reconnect that found no answer
    if (was_up != up) {
        RadioPanel->setEnabled(up);
        CoefficientsPanel->setEnabled(up);
        for (QPushButton *b : {Identify, Synchronise, Measure, Upload, NewMeasure, Parameters, Coefficients}) {
            if (!up) b->setProperty("radioHint", b->toolTip());
            b->setToolTip(up ? b->property("radioHint").toString() : shell::desk(DESK_LINK_LOST_HINT));
        }
        if (SettingsForm) SettingsForm->FollowLink(up);
        AddHistory(shell::desk(up ? DESK_H_LINK_BACK : DESK_H_LINK_LOST));
    }
    StatusPanel[1]->setText(up ? QString() : status_text(state, 0));
    if (!text.isEmpty()) StatusPanel[2]->setText(text);
    updateBusyLamp();
    LoggerList->viewport()->update();  // the signals grey or live again
}

// The state word is the truth; a change the handler did not bring (another handler installed,
// or a change before this window listened) shows at the next tick.
void TFormShell::followLinkState()
{
    int state = mx::load(pro_link_state);
    if (state != LinkState) LinkStateChanged(state, QString());
    else if (state == PRO_LINK_LOST) StatusPanel[1]->setText(status_text(state, LinkLost.elapsed()));
}
