// The viewer's message boxes (see px_boxes.h): its look of the questions, the system beep, and
// texts read as UTF-8 or Latin-1; qtbridge shows them.
#include "px_boxes.h"

#include "px_texts.h"
#include "qt_message_bridge.h"

#include <merix/msg.h>

#include <QApplication>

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

}  // namespace

void install_box_handlers()
{
    qtbridge::install({[](const char *bytes) { return px::text::decode(bytes); }, question_look,
                       [](int) { QApplication::beep(); }});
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
