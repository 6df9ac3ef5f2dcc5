/*
 * Asks the user to choose between a full upload, an incremental one and cancelling, and leaves the
 * answer in Choice. Each button's handler writes Choice before it ends the dialog, so the caller
 * can read it once the dialog has closed. Every showing starts from "cancelled", so closing the
 * window without a button never leaves an earlier answer behind.
 */
#include "TUploadType.h"

#include "shell_support.h"

#include <merix/lang.h>
#include <merix/msg.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TUploadType::TUploadType(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UploadType"));
    setWindowTitle(shell::tr_text(SPool[LANG_SPOOL_UPLOAD_TYPE_CAPTION]));
    setModal(true);
    Question = new QLabel(this);
    Question->setObjectName(QStringLiteral("Question"));
    Question->setWordWrap(true);
    FullUpload = new QPushButton(shell::tr_text(SPool[LANG_SPOOL_UPLOAD_FULL]), this);
    FullUpload->setObjectName(QStringLiteral("FullUpload"));
    IncrementalUpload = new QPushButton(shell::tr_text(SPool[LANG_SPOOL_UPLOAD_INCREMENTAL]), this);
    IncrementalUpload->setObjectName(QStringLiteral("IncrementalUpload"));
    Cancel = new QPushButton(shell::tr_text(SPool[LANG_SPOOL_UPLOAD_CANCEL]), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(FullUpload);
    buttons->addWidget(IncrementalUpload);
    buttons->addWidget(Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Question, 1);
    layout->addLayout(buttons);

    connect(FullUpload, &QPushButton::clicked, this, [this] {
        Choice = kFull;
        accept();
    });
    connect(IncrementalUpload, &QPushButton::clicked, this, [this] {
        Choice = kIncremental;
        accept();
    });
    connect(Cancel, &QPushButton::clicked, this, [this] {
        Choice = kCancelled;
        reject();
    });
}

void TUploadType::showEvent(QShowEvent *event)
{
    Choice = kCancelled;
    msg_beep(MSG_BEEP_QUESTION);
    // With the focus here, Enter or Space picks the incremental upload unless the user moves on
    // first.
    IncrementalUpload->setFocus();
    // The size is fixed at 297 x 123, or larger where the translated texts need it.
    setFixedSize(QSize(297, 123).expandedTo(sizeHint()));
    QDialog::showEvent(event);
}
