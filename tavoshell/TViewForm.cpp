/*
 * Shows the contents of a text file in a read-only, unwrapped, fixed-width view with its own close
 * button. The constructor builds the window empty; loadFile then fills it and can be called again
 * to replace the text.
 */
#include "TViewForm.h"

#include "shell_support.h"
#include "shell_texts.h"

#include <merix/lang.h>

#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Qt::Window makes this a window of its own even with a parent, which still owns and deletes it.
TViewForm::TViewForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ViewForm"));
    setWindowTitle(shell::tr_text(SPool[LANG_SPOOL_VIEW_CAPTION]));
    CloseButt = new QPushButton(shell::tr_text(SPool[LANG_SPOOL_VIEW_CLOSE]), this);
    CloseButt->setObjectName(QStringLiteral("CloseButt"));
    ViewLabel = new QLabel(shell::desk(DESK_VIEW_NONE), this);
    ViewLabel->setObjectName(QStringLiteral("ViewLabel"));
    Edit = new QPlainTextEdit(this);
    Edit->setObjectName(QStringLiteral("Edit"));
    Edit->setReadOnly(true);
    Edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    Edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto *bar = new QHBoxLayout;
    bar->addWidget(CloseButt);
    bar->addWidget(ViewLabel, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(Edit, 1);
    resize(524, 358);
    connect(CloseButt, &QPushButton::clicked, this, &QWidget::close);
}

bool TViewForm::loadFile(const QString &path)
{
    QFile f(path);
    // Leaving before Edit is touched keeps the previous text on show when the file can't be
    // opened.
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    Edit->setPlainText(shell::tr_text(bytes.constData(), bytes.size()));
    return true;
}
