// The viewer's message boxes (see px_boxes.h).
#include "px_boxes.h"

#include "px_texts.h"

#include <merix/msg.h>

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

namespace px {

namespace {

TitledBox g_titled;

// Runs f on the GUI thread and waits for it; on the GUI thread it runs at once.
template <typename F> void on_gui_thread(F f)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
}

QMessageBox::Icon icon_of(int level)
{
    switch (level) {
    case MSG_WARNING: return QMessageBox::Warning;
    case MSG_ERROR:
    case MSG_FATAL:
    case MSG_DEBUG: return QMessageBox::Critical;
    default: return QMessageBox::Information;
    }
}

void show_box(int level, const QString &title, const QString &text)
{
    on_gui_thread([&] {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            std::fprintf(stderr, "%s\n%s\n", qPrintable(title), qPrintable(text));
            return;
        }
        QMessageBox box(icon_of(level), title, text, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    });
}

int box_handler(int level, const char *caption, const char *text)
{
    // A fatal text also reaches stderr: the process ends right after the box.
    if (level == MSG_FATAL) std::fprintf(stderr, "%s%s\n", caption, text);
    show_box(level, QString::fromLocal8Bit(caption), px::text::decode(text));
    return MSG_ID_OK;
}

void beep_handler(int)
{
    on_gui_thread([] { QApplication::beep(); });
}

int question_handler(int kind, const char *caption, const char *text)
{
    int answer = MSG_ID_CANCEL;
    on_gui_thread([&] {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton yes, no;
        switch (kind) {
        case MSG_Q_YESNO: yes = QMessageBox::Yes; no = QMessageBox::No; break;
        case MSG_Q_OKCANCEL: yes = QMessageBox::Ok; no = QMessageBox::Cancel; break;
        default: yes = QMessageBox::Retry; no = QMessageBox::Cancel; break;
        }
        buttons = yes | no;
        QMessageBox box(QMessageBox::Question, QString::fromLocal8Bit(caption), px::text::decode(text),
                        buttons, QApplication::activeWindow());
        box.setDefaultButton(yes);
        const int r = box.exec();
        if (r == yes) answer = kind == MSG_Q_YESNO ? MSG_ID_YES : kind == MSG_Q_OKCANCEL ? MSG_ID_OK : MSG_ID_RETRY;
        else answer = kind == MSG_Q_YESNO ? MSG_ID_NO : MSG_ID_CANCEL;
    });
    return answer;
}

}  // namespace

void install_box_handlers()
{
    msg_set_box_handler(box_handler);
    msg_set_beep_handler(beep_handler);
    msg_set_question_handler(question_handler);
}

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

void set_titled_box(TitledBox box)
{
    g_titled = std::move(box);
}

void titled_box(int level, const QString &title, const QString &text)
{
    if (g_titled) g_titled(level, title, text);
    else show_box(level, title, text);
}

}  // namespace px
