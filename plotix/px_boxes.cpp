// The viewer's message boxes (see px_boxes.h): its look of the questions, the system beep, and
// texts read as UTF-8 or Latin-1; qtbridge shows them.
#include "px_boxes.h"

#include "px_texts.h"
#include "qt_message_bridge.h"

#include <merix/msg.h>

#include <QApplication>

#include <cstdio>

namespace px {

namespace {

TitledBox g_titled;

// The viewer's questions: the first button is the default.
qtbridge::QuestionLook question_look(int kind)
{
    switch (kind) {
    case MSG_Q_YESNO: return {QMessageBox::Question, QMessageBox::Yes, QMessageBox::No, QMessageBox::Yes};
    case MSG_Q_OKCANCEL: return {QMessageBox::Question, QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Ok};
    default: return {QMessageBox::Question, QMessageBox::Retry, QMessageBox::Cancel, QMessageBox::Retry};
    }
}

int box(int level, const char *caption, const char *text)
{
    if (!text) text = "";
    const QString title = box_title(px::text::decode(caption ? caption : ""));
    // The process ends right after a fatal box: its text stays readable in the terminal.
    if (level == MSG_FATAL) std::fprintf(stderr, "%s: %s\n", qPrintable(title), text);
    return qtbridge::show_box(level, title, px::text::decode(text));
}

}  // namespace

QString box_title(const QString &caption)
{
    // The program's path ends where the severity begins.
    const int severity = int(caption.lastIndexOf(QStringLiteral(" - ")));
    const int slash = int(caption.lastIndexOf(QLatin1Char('/'), severity < 0 ? -1 : severity));
    QString title = caption.mid(slash + 1).trimmed();
    while (title.endsWith(QLatin1Char(':'))) title = title.chopped(1).trimmed();
    return title;
}

void install_box_handlers()
{
    qtbridge::install({[](const char *bytes) { return px::text::decode(bytes); }, question_look,
                       [](int) { QApplication::beep(); }});
    msg_set_box_handler(box);
}

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

void set_titled_box(TitledBox box) { g_titled = std::move(box); }

void titled_box(int level, const QString &title, const QString &text)
{
    if (g_titled) g_titled(level, title, text);
    else qtbridge::show_box(level, title, text);
}

}  // namespace px
