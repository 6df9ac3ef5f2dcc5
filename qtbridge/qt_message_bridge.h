// The Qt layer under libmerix's message handlers, shared by the Qt programs: what Message, the
// beeps and the questions show, on the GUI thread also when another thread calls. Each program
// passes in its own look of the questions, its beep sound and how it reads the library's bytes.
#ifndef QTBRIDGE_QT_MESSAGE_BRIDGE_H
#define QTBRIDGE_QT_MESSAGE_BRIDGE_H

#include <QMessageBox>
#include <QString>

#include <functional>

namespace qtbridge {

// Runs fn on the GUI thread and returns its result; at once on the GUI thread or without an
// application. Another thread waits until the GUI thread has run it.
int run_on_gui_thread(std::function<int()> fn);

// Runs the requests that other threads are waiting for. A GUI thread that waits for another
// thread without running the event loop calls it in its wait loop, so that it cannot deadlock.
void serve_pending_requests();

// Waits up to ms for a request of another thread, then runs the waiting ones; returns as soon as
// one was run. For a GUI thread that must not process window messages while it waits.
void serve_pending_requests_for(int ms);

// Queues fn for the GUI thread and returns at once; dropped without an application.
void post_to_gui_thread(std::function<void()> fn);

// The icon of a box of this Message level.
QMessageBox::Icon icon_of(int level);

// A modal box with one OK button on the GUI thread; without a widget application the caption
// and text go to stderr. Returns MSG_ID_OK.
int show_box(int level, const QString &caption, const QString &text);

// How a program shows a question of one kind: icon, the two buttons and the default one
// (NoButton leaves the choice to Qt).
struct QuestionLook {
    QMessageBox::Icon icon;
    QMessageBox::StandardButton accept;
    QMessageBox::StandardButton reject;
    QMessageBox::StandardButton default_button;
};

// A modal question on the GUI thread; returns the MSG_ID_* of the button pressed, MSG_ID_CANCEL
// when there is no widget application.
int ask(const QuestionLook &look, const QString &caption, const QString &text);

// What differs between the programs.
struct Program {
    std::function<QString(const char *bytes)> decode;     // caption and text from the library
    std::function<QuestionLook(int kind)> question_look;  // for each MSG_Q_* kind
    std::function<void(int kind)> beep;                   // the sound, run on the GUI thread
    // The window title a box's caption becomes (none: the caption as it is).
    std::function<QString(const QString &caption)> title = {};
};

// Installs the box, beep and question handlers of libmerix for this program. Call on the GUI
// thread after the application exists. A fatal text also goes to stderr (the process ends after
// the box); a beep never blocks its caller.
void install(Program program);

}  // namespace qtbridge

#endif
