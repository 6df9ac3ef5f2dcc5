// Viewer autoprint setup dialog (see TSettings.h).
#include "TSettings.h"

#include "TMainform.h"
#include "px_texts.h"

#include <merix/lang.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// Builds the dialog once and wires it to the main window, which holds the real state. Each showing
// copies that state into the controls through FormActivate. OKClick writes back only the check
// box, since Edit1 just displays the printer that PrinterSetup of the main window deals with.
// Cancel goes straight to reject and writes nothing.
TSettings::TSettings(TMainform *main) : QDialog(main), main_(main)
{
    setObjectName(QStringLiteral("TSettings"));
    setWindowTitle(px::text::decode(px::text::kSetupCaption));

    Autoprint = new QCheckBox(px::text::decode(px::text::kSetupCheck));
    Autoprint->setObjectName(QStringLiteral("Autoprint"));
    Label1 = new QLabel(px::text::decode(px::text::kSetupPrinter));
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    Edit1->setMinimumWidth(260);
    Label1->setBuddy(Edit1);
    SpeedButton1 = new QToolButton;
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setToolTip(px::text::decode(px::text::kSetupChange));
    // A tool button shows its icon alone by default, so the dots appear only if the style has no
    // such icon.
    SpeedButton1->setText(QStringLiteral("..."));
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));

    auto *buttons = new QDialogButtonBox;
    OKButton = buttons->addButton(QString::fromUtf8(SPool[LANG_SPOOL_OK]), QDialogButtonBox::AcceptRole);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    CancelButton = buttons->addButton(QString::fromUtf8(SPool[LANG_SPOOL_CANCEL]), QDialogButtonBox::RejectRole);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    OKButton->setDefault(true);

    auto *printerRow = new QHBoxLayout;
    printerRow->addWidget(Edit1, 1);
    printerRow->addWidget(SpeedButton1);
    // The widgets were created without a parent; this layout hands them to the dialog, which then
    // deletes them.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Autoprint);
    layout->addSpacing(6);
    layout->addWidget(Label1);
    layout->addLayout(printerRow);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed dialog

    connect(SpeedButton1, &QToolButton::clicked, this, &TSettings::SpeedButton1Click);
    connect(OKButton, &QPushButton::clicked, this, &TSettings::OKClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Refilling before each showing replaces a tick left over from a cancelled one.
void TSettings::showEvent(QShowEvent *e)
{
    FormActivate();
    QDialog::showEvent(e);
}

void TSettings::FormActivate()
{
    // Nonzero counts as on here, while OKClick stores exactly 1 or 0.
    Autoprint->setChecked(main_->autoprintFlag() != 0);
    Edit1->setText(main_->printerToUse());
}

void TSettings::SpeedButton1Click()
{
    // When PrinterSetup returns false, the field keeps the name it had.
    if (main_->PrinterSetup()) Edit1->setText(main_->storedPrinter());
}

void TSettings::OKClick()
{
    main_->setAutoprint(Autoprint->isChecked() ? 1 : 0);
    accept();
}
