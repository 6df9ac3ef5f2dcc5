// The echo test window: shows the echo's counts every 250 ms as the engine client reports them,
// and stops the test on Cancel, Escape or the close button.
#include "TEchoDlg.h"

#include "shell_edit.h"

#include "qt_engine_client.h"
#include "shell_support.h"
#include "shell_texts.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/pro.h>
#include <merix/vp_dinfo.h>

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kBytesPerEcho = 260;  // 130 out and 130 back

}  // namespace

TEchoDlg::TEchoDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EchoDlg"));
    setWindowTitle(shell::desk(DESK_ECHO_TITLE));
    setModal(true);

    EchoDlgLabel = MakeNamed<QLabel>(this, "EchoDlgLabel");
    Total = MakeNamed<QLabel>(this, "Total");
    Speed = MakeNamed<QLabel>(this, "Speed");
    GB_cnt = MakeNamed<QLabel>(this, "GB_cnt");
    Label1 = MakeNamed<QLabel>(this, "Label1");
    SigLab = MakeNamed<QLabel>(this, "SigLab");
    SigLab->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    StatusLed = MakeNamed<QLabel>(this, "StatusLed");
    StatusLed->setFixedSize(20, 20);
    RedLed = MakeNamed<QLabel>(this, "RedLed");
    YellowLed = MakeNamed<QLabel>(this, "YellowLed");
    GreenLed = MakeNamed<QLabel>(this, "GreenLed");
    RedLed->setPixmap(shell::lamp_pixmap(QColor(220, 40, 40), 20, devicePixelRatioF()));
    YellowLed->setPixmap(shell::lamp_pixmap(QColor(235, 190, 30), 20, devicePixelRatioF()));
    GreenLed->setPixmap(shell::lamp_pixmap(QColor(40, 200, 40), 20, devicePixelRatioF()));
    for (QLabel *l : {RedLed, YellowLed, GreenLed}) l->setVisible(false);
    Cancel = new QPushButton(this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setDefault(true);
    EchoDlgTimer = new QTimer(this);
    EchoDlgTimer->setObjectName(QStringLiteral("EchoDlgTimer"));
    EchoDlgTimer->setInterval(250);

    auto *top = new QHBoxLayout;
    top->addWidget(StatusLed);
    top->addWidget(EchoDlgLabel, 1);
    auto *counts = new QGridLayout;
    counts->addWidget(Total, 0, 0);
    counts->addWidget(Speed, 0, 1);
    counts->addWidget(GB_cnt, 1, 0, 1, 2);
    counts->addWidget(Label1, 2, 0);
    counts->addWidget(SigLab, 2, 1);
    counts->setColumnStretch(1, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(counts);
    layout->addStretch(1);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed border
    setMinimumWidth(300);

    connect(Cancel, &QPushButton::clicked, this, &TEchoDlg::CancelClick);
    connect(EchoDlgTimer, &QTimer::timeout, this, &TEchoDlg::EchoDlgTimerTimer);
    Engine = new qtbridge::QtEngineClient(this);
    connect(Engine, &qtbridge::QtEngineClient::progress, this,
            [this](int, const host::Progress &now) { words = now; });
    connect(Engine, &qtbridge::QtEngineClient::finished, this, [this] { ended = true; });
    clock.start();
}

void TEchoDlg::showEvent(QShowEvent *event)
{
    // A window coming back from the task bar keeps its counts and its start time.
    if (!event->spontaneous()) FormActivate();
    QDialog::showEvent(event);
}

void TEchoDlg::FormActivate()
{
    closing = false;
    uint32_t sno = vp_dinfo.nodeinfo.valid ? vp_dinfo.osdata.sno : vp_dinfo.nodeinfo.sel_sno;
    setWindowTitle(shell::tr_fmt(Echo[LANG_ECHO_CAPTION], sno));
    EchoDlgLabel->setText(shell::tr_text(Echo[LANG_ECHO_TESTING]));
    Label1->setText(shell::tr_text(Echo[LANG_ECHO_SIGNAL_LABEL]));
    Cancel->setText(shell::tr_text(SPool[LANG_SPOOL_CANCEL]));
    Total->setText(shell::tr_fmt(Echo[LANG_ECHO_TOTAL], 0));
    Speed->setText(shell::tr_fmt(Echo[LANG_ECHO_SPEED], 0u));
    GB_cnt->setText(shell::tr_fmt(Echo[LANG_ECHO_COUNTS], 0, 0));
    SigLab->setText(shell::tr_text(bk_rssi_string(-1, 0)));
    showLamp(YellowLed);
    lastOk = -1;
    lastFail = 0;
    // The speed counts from the first success; until then the start moves along with the clock.
    startTick = clock.elapsed();
    words = {};
    ended = false;
    // The pending message is shown when the window closes, not when the command ends.
    host::WaitOptions quiet;
    quiet.show_message = false;
    if (!Engine->busy()) Engine->watch(quiet);
    EchoDlgTimer->start();
}

void TEchoDlg::showLamp(QLabel *lamp)
{
    shownLamp = lamp;
    StatusLed->setPixmap(lamp->pixmap());
}

void TEchoDlg::EchoDlgTimerTimer()
{
    const int ok = words.ok, fail = words.fail;
    bool okGrew = ok > lastOk, failGrew = fail > lastFail;
    if (okGrew && !failGrew) showLamp(GreenLed);
    else if (!okGrew && failGrew) showLamp(RedLed);
    else showLamp(YellowLed);
    qint64 now = clock.elapsed();
    if (ok == 0) startTick = now;
    Total->setText(shell::tr_fmt(Echo[LANG_ECHO_TOTAL], ok * kBytesPerEcho));
    unsigned speed = static_cast<unsigned>(static_cast<qint64>(ok) * kBytesPerEcho * 1000 / (now - startTick + 1));
    Speed->setText(shell::tr_fmt(Echo[LANG_ECHO_SPEED], speed));
    GB_cnt->setText(shell::tr_fmt(Echo[LANG_ECHO_COUNTS], ok, fail));
    SigLab->setText(shell::tr_text(bk_rssi_string(-1, mx::load(bk_rssi))));
    lastOk = ok;
    lastFail = fail;
    if (ended) accept();  // the test ended by itself
}

void TEchoDlg::CancelClick()
{
    if (Engine->busy()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        host::cancel_command();
        // No tick while the engine stops: the window keeps the counts of its last one.
        host::WaitOptions quiet;
        quiet.show_message = false;
        shell::wait_for_command(quiet, shell::Wait::Hold);
        QApplication::restoreOverrideCursor();
    }
    QDialog::reject();
}

// Escape and the window's close button stop the test as Cancel does.
void TEchoDlg::reject() { CancelClick(); }

void TEchoDlg::done(int r)
{
    if (!closing) {
        closing = true;
        EchoDlgTimer->stop();
        MainMessageDisplay();
    }
    QDialog::done(r);
}
