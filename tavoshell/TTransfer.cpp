#include "TTransfer.h"

#include "qt_engine_client.h"
#include "shell_support.h"
#include "shell_texts.h"

#include <merix/bk.h>
#include <merix/lang.h>
#include <merix/msg.h>

#include <QApplication>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

TTransfer::TTransfer(QWidget *parent) : QDialog(parent), Web(std::make_unique<host::WebWatch>())
{
    setObjectName(QStringLiteral("Transfer"));
    setWindowTitle(shell::tr_text(SPool[LANG_SPOOL_TRANSFER_CAPTION]));
    setModal(true);
    TransferLabel = new QLabel(this);
    TransferLabel->setObjectName(QStringLiteral("TransferLabel"));
    Total = new QLabel(QStringLiteral("(0 %)"), this);
    Total->setObjectName(QStringLiteral("Total"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    BytesLabel = new QLabel(this);
    BytesLabel->setObjectName(QStringLiteral("BytesLabel"));
    BytesLabel->setMinimumWidth(BytesLabel->fontMetrics().horizontalAdvance(
        shell::tr_fmt(Desk[DESK_BYTES_OF], 16383.9, 16383.9) + shell::tr_fmt(Desk[DESK_BYTES_SPEED], 999.9) +
        shell::tr_fmt(Desk[DESK_LEFT_MIN], 999LL, 59LL)));
    Cancel = new QPushButton(shell::tr_text(SPool[LANG_SPOOL_CANCEL]), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    TransferTimer = new QTimer(this);
    TransferTimer->setObjectName(QStringLiteral("TransferTimer"));
    TransferTimer->setInterval(250);
    Engine = new qtbridge::QtEngineClient(this);

    auto *top = new QHBoxLayout;
    top->addWidget(TransferLabel, 1);
    top->addWidget(Total);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ProgressBar);
    layout->addWidget(BytesLabel);
    layout->addLayout(bottom);

    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(TransferTimer, &QTimer::timeout, this, &TTransfer::TransferTimerTimer);
    connect(Engine, &qtbridge::QtEngineClient::progress, this, &TTransfer::engineProgress);
    connect(Engine, &qtbridge::QtEngineClient::finished, this, &TTransfer::engineFinished);
}

void TTransfer::setTransferText(const QString &text) { TransferText = text.left(103); }

bool TTransfer::following() const
{
    const bool engine = Engine->busy() || !host::engine_idle();
    // A cancel waits for the operation it was sent to; otherwise the dialog waits for both.
    if (Cancelling) return WebMode == kWebMode ? host::web_busy() : engine;
    return engine || host::web_busy();
}

void TTransfer::showEvent(QShowEvent *event)
{
    setWindowTitle(shell::tr_text(SPool[LANG_SPOOL_TRANSFER_CAPTION]));
    Cancel->setText(shell::tr_text(SPool[LANG_SPOOL_CANCEL]));
    Cancel->setEnabled(true);
    Reported = 0;
    PseudoTotal = 0;
    showPercent();
    TransferLabel->setText(TransferText);
    Moving.invalidate();
    BytesLabel->setVisible(ExpectedBytes > 0);
    if (ExpectedBytes > 0) showBytes(0);
    // A fixed border: as large as its text needs, never below the design size.
    setFixedSize(QSize(291, 118).expandedTo(sizeHint()));
    QDialog::showEvent(event);
    if (WebMode != kWebMode && !Engine->busy()) {
        Result = host::Result{};
        host::WaitOptions options;
        options.show_message = false;  // done() shows it, also after an internet transfer
        // A command that ended before the dialog showed closes it at the first look.
        Engine->watch(options);
    }
    if (WebMode == kWebMode) Web = std::make_unique<host::WebWatch>();
    TransferTimer->start();
}

void TTransfer::engineProgress(int percent, const host::Progress &words)
{
    Reported = percent;
    showPercent();
    if (ExpectedBytes > 0) showBytes(words.total);
}

// A 2 MB memory takes minutes: the user sees how far it is and how long it will take.
void TTransfer::showBytes(qint64 moved)
{
    if (moved > 0 && !Moving.isValid()) {
        Moving.start();
        MovedAtStart = moved;
    }
    QString text = shell::tr_fmt(Desk[DESK_BYTES_OF], moved / 1024.0, ExpectedBytes / 1024.0);
    const qint64 ms = Moving.isValid() ? Moving.elapsed() : 0;
    if (ms >= 1000 && moved > MovedAtStart) {
        const double per_second = (moved - MovedAtStart) * 1000.0 / ms;
        const qint64 left = qint64((ExpectedBytes - moved) / per_second + 0.5);
        text += shell::tr_fmt(Desk[DESK_BYTES_SPEED], per_second / 1024.0);
        text += left >= 60 ? shell::tr_fmt(Desk[DESK_LEFT_MIN], static_cast<long long>(left / 60),
                                           static_cast<long long>(left % 60))
                           : shell::tr_fmt(Desk[DESK_LEFT_SEC], static_cast<long long>(std::max<qint64>(left, 0)));
    }
    BytesLabel->setText(text);
}

void TTransfer::engineFinished(const host::Result &result)
{
    Result = result;
    if (!following()) accept();
}

void TTransfer::TransferTimerTimer()
{
    if (WebMode == kWebMode) {
        Web->poll();
        Reported = Web->percent();
    }
    if (Reported != 0 && PseudoStep != 0) PseudoTotal += PseudoStep;
    showPercent();
    if (!following()) accept();
}

void TTransfer::showPercent()
{
    const int p = std::clamp(Reported + PseudoTotal / 4, 0, 100);
    ProgressBar->setValue(p);
    Total->setText(QString::asprintf("(%d %%)", p));
}

// Closed early: ask the running operation to stop; the dialog closes once it has, and the
// window keeps serving the engine's questions meanwhile.
void TTransfer::startCancel()
{
    Cancelling = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TransferLabel->setText(shell::tr_text(SPool[LANG_SPOOL_CANCELLING]));
    Cancel->setEnabled(false);
    repaint();
    if (WebMode == kWebMode) {
        Web->cancel();
        Web->poll();
    } else {
        Engine->cancel();
    }
}

void TTransfer::done(int r)
{
    if (!Cancelling && following()) startCancel();
    if (following()) return;  // the operation's end closes the dialog
    if (Cancelling) {
        Cancelling = false;
        QApplication::restoreOverrideCursor();
        r = QDialog::Rejected;
    }
    TransferTimer->stop();
    if (WebMode == kWebMode) Web->poll();  // the transfer's end, read once the thread is idle
    if (WebMode != kWebMode && Result.bk == BK_NO_DATA && msg_pending()) {
        // An empty memory is what the logger has to say, not a fault.
        const std::string text = msg_pending_text();
        MainMessageSet(nullptr);
        Message(MSG_MESSAGE, "%s", text.c_str());
    }
    MainMessageDisplay();
    PseudoStep = 0;
    PseudoTotal = 0;
    ExpectedBytes = 0;
    QDialog::done(r);
}
