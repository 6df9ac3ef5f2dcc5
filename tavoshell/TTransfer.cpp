#include "TTransfer.h"

#include "shell_support.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/web.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TTransfer::TTransfer(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Transfer"));
    setWindowTitle(shell::tr_text(SPool[5]));
    setModal(true);
    TransferLabel = new QLabel(this);
    TransferLabel->setObjectName(QStringLiteral("TransferLabel"));
    Total = new QLabel(QStringLiteral("(0 %)"), this);
    Total->setObjectName(QStringLiteral("Total"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    Cancel = new QPushButton(shell::tr_text(SPool[3]), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    TransferTimer = new QTimer(this);
    TransferTimer->setObjectName(QStringLiteral("TransferTimer"));
    TransferTimer->setInterval(250);

    auto *top = new QHBoxLayout;
    top->addWidget(TransferLabel, 1);
    top->addWidget(Total);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ProgressBar);
    layout->addLayout(bottom);

    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(TransferTimer, &QTimer::timeout, this, &TTransfer::TransferTimerTimer);
}

void TTransfer::setTransferText(const QString &text) { TransferText = text.left(103); }

bool TTransfer::busy() const { return mx::load(bk_command) != 0 || mx::load(web_command) != 0; }

void TTransfer::showEvent(QShowEvent *event)
{
    setWindowTitle(shell::tr_text(SPool[5]));
    Cancel->setText(shell::tr_text(SPool[3]));
    ProgressBar->setValue(0);
    Total->setText(QStringLiteral("(0 %)"));
    PseudoTotal = 0;
    TransferLabel->setText(TransferText);
    // A fixed border: as large as its text needs, never below the design size.
    setFixedSize(QSize(291, 118).expandedTo(sizeHint()));
    QDialog::showEvent(event);
    TransferTimer->start();
    // A command that ended before the dialog showed closes it at the first tick.
}

void TTransfer::TransferTimerTimer()
{
    int p = WebMode == 1 ? mx::load(web_transfer_percent) : mx::load(bk_transfer_percent);
    if (p != 0 && PseudoStep != 0) {
        PseudoTotal += PseudoStep;
        p += PseudoTotal / 4;
    }
    if (p > 100) p = 100;
    if (p < 0) p = 0;
    ProgressBar->setValue(p);
    Total->setText(QString::asprintf("(%d %%)", p));
    if (!busy()) accept();
}

void TTransfer::done(int r)
{
    if (busy()) {
        // Closed early: ask the running operation to stop and wait until it has.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        TransferLabel->setText(shell::tr_text(SPool[6]));
        repaint();
        int &word = WebMode == 1 ? web_command : bk_command;
        if (WebMode == 1) mx::store(web_command, WEB_CANCEL);
        else bk_set_command(-1);
        shell::wait_while([&word] { return mx::load(word) != 0; }, 100, shell::Wait::Hold);
        QApplication::restoreOverrideCursor();
    }
    TransferTimer->stop();
    MainMessageDisplay();
    PseudoStep = 0;
    PseudoTotal = 0;
    QDialog::done(r);
}
