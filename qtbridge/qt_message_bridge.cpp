/*
 * Carries message boxes, questions and beeps raised on any thread over to the GUI thread. The
 * installed handlers take a reference to the current Program, decode the library's bytes with it
 * and call show_box, ask or post_to_gui_thread. Boxes and questions go through run_on_gui_thread,
 * which queues a Request and blocks until serve_pending_requests has run it, either from the event
 * loop or from a GUI thread's own wait loop. Beeps are posted without waiting. install must come
 * first, because the handlers use the Program without a null check.
 */
#include "qt_message_bridge.h"

#include <merix/lang.h>
#include <merix/msg.h>

#include <QApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

namespace qtbridge {
namespace {

bool on_gui_thread() { return qApp && QThread::currentThread() == qApp->thread(); }

// A QCoreApplication or QGuiApplication fails this cast, and QMessageBox needs a full
// QApplication.
bool widgets_available() { return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr; }

// A box or question another thread waits for.
struct Request {
    // Called without queue_mu held; result and done are written and read under it.
    std::function<int()> run;
    int result = 0;
    bool done = false;
};

std::mutex queue_mu;
// Shared by callers waiting for their own done and a GUI thread waiting for a non-empty queue,
// hence notify_all: notify_one could wake the wrong one.
std::condition_variable queue_cv;
std::deque<std::shared_ptr<Request>> queue;

int answer_of(int button)
{
    // Any other button counts as cancel, so an unexpected answer never reads as consent.
    switch (button) {
    case QMessageBox::Retry: return MSG_ID_RETRY;
    case QMessageBox::Yes: return MSG_ID_YES;
    case QMessageBox::No: return MSG_ID_NO;
    case QMessageBox::Ok: return MSG_ID_OK;
    default: return MSG_ID_CANCEL;
    }
}

// The installed program; handlers on any thread take their own reference.
std::mutex program_mu;
std::shared_ptr<const Program> installed;

std::shared_ptr<const Program> program()
{
    // The returned copy keeps a Program alive for a running handler even if install replaces it
    // meanwhile.
    std::lock_guard<std::mutex> l(program_mu);
    return installed;
}

QString title_of(const Program &p, const char *caption)
{
    const QString decoded = p.decode(caption);
    return p.title ? p.title(decoded) : decoded;
}

int box_handler(int level, const char *caption, const char *text)
{
    if (!caption) caption = "";
    if (!text) text = "";
    // The process ends right after a fatal box: its text stays readable in the terminal.
    if (level == MSG_FATAL) std::fprintf(stderr, "%s%s\n", caption, text);
    auto p = program();
    return show_box(level, title_of(*p, caption), p->decode(text));
}

// The library asks one question itself, the upload's lost connection, captioned with its error
// caption: a failure, not a choice, so it gets the error icon whatever the program's look says.
bool library_error_question(int kind, const char *caption)
{
    // Compares the raw bytes before decoding, so only a retry/cancel question with exactly the
    // table's error caption matches.
    return kind == MSG_Q_RETRYCANCEL && caption && Bk_u[LANG_BKU_ERROR] &&
           std::strcmp(caption, Bk_u[LANG_BKU_ERROR]) == 0;
}

int question_handler(int kind, const char *caption, const char *text)
{
    auto p = program();
    QuestionLook look = p->question_look(kind);
    if (library_error_question(kind, caption)) look.icon = QMessageBox::Critical;
    return ask(look, title_of(*p, caption ? caption : ""), p->decode(text ? text : ""));
}

void beep_handler(int kind)
{
    if (kind < MSG_BEEP_SIMPLE || kind > MSG_BEEP_QUESTION) kind = MSG_BEEP_DEFAULT;
    auto p = program();
    // The engine thread beeps in the middle of its work: never make it wait for the sound.
    post_to_gui_thread([p, kind] { p->beep(kind); });
}

}  // namespace

int run_on_gui_thread(std::function<int()> fn)
{
    if (!qApp || on_gui_thread()) return fn();
    auto req = std::make_shared<Request>();
    req->run = std::move(fn);
    {
        std::lock_guard<std::mutex> l(queue_mu);
        queue.push_back(req);
    }
    queue_cv.notify_all();
    // The queued call may find the queue empty when a wait loop served the request first; that is
    // harmless.
    QMetaObject::invokeMethod(
        qApp, [] { serve_pending_requests(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> l(queue_mu);
    queue_cv.wait(l, [&] { return req->done; });
    return req->result;
}

void serve_pending_requests()
{
    for (;;) {
        std::shared_ptr<Request> req;
        {
            std::lock_guard<std::mutex> l(queue_mu);
            if (queue.empty()) return;
            // Taken off the queue before it runs: a box's nested event loop can re-enter this
            // function, which must not run the same request twice.
            req = queue.front();
            queue.pop_front();
        }
        // Runs unlocked, since that nested call and other threads need queue_mu. A later request
        // can therefore finish before an earlier one.
        int result = req->run();
        {
            std::lock_guard<std::mutex> l(queue_mu);
            req->result = result;
            req->done = true;
        }
        queue_cv.notify_all();
    }
}

void serve_pending_requests_for(int ms)
{
    {
        std::unique_lock<std::mutex> l(queue_mu);
        // A zero or negative ms only checks the queue; the predicate also catches a request queued
        // before the wait began.
        queue_cv.wait_for(l, std::chrono::milliseconds(ms > 0 ? ms : 0), [] { return !queue.empty(); });
    }
    serve_pending_requests();
}

void post_to_gui_thread(std::function<void()> fn)
{
    if (!qApp) return;
    QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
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

int show_box(int level, const QString &caption, const QString &text)
{
    return run_on_gui_thread([=] {
        if (!widgets_available()) {
            std::fprintf(stderr, "%s\n%s\n", qPrintable(caption), qPrintable(text));
            return int(MSG_ID_OK);
        }
        QMessageBox box(icon_of(level), caption, text, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
        return int(MSG_ID_OK);
    });
}

int ask(const QuestionLook &look, const QString &caption, const QString &text)
{
    return run_on_gui_thread([=] {
        if (!widgets_available()) return int(MSG_ID_CANCEL);
        QMessageBox box(look.icon, caption, text, look.accept | look.reject, QApplication::activeWindow());
        if (look.default_button != QMessageBox::NoButton) box.setDefaultButton(look.default_button);
        return answer_of(box.exec());
    });
}

void install(Program p)
{
    // Defaults are filled in before the Program becomes const and shared. title may stay empty, as
    // title_of tests for it.
    if (!p.decode) p.decode = [](const char *bytes) { return QString::fromLocal8Bit(bytes); };
    if (!p.question_look)
        p.question_look = [](int) {
            return QuestionLook{QMessageBox::Question, QMessageBox::Ok, QMessageBox::Cancel,
                                QMessageBox::NoButton};
        };
    if (!p.beep) p.beep = [](int) { QApplication::beep(); };
    {
        std::lock_guard<std::mutex> l(program_mu);
        installed = std::make_shared<const Program>(std::move(p));
    }
    // Registered last, so that a handler called at once already finds the installed Program.
    msg_set_box_handler(box_handler);
    msg_set_question_handler(question_handler);
    msg_set_beep_handler(beep_handler);
}

}  // namespace qtbridge
