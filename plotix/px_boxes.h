// The viewer's message boxes: the handlers that libmerix's Message, beeps and questions go
// through, and the few boxes with a title of their own. Tests replace them with recorders.
#pragma once

#include <QString>

#include <functional>

namespace px {

// Installs the Qt handlers for Message, msg_beep and msg_question (modal boxes on the GUI thread,
// through qtbridge).
void install_box_handlers();

// The title of a Message box: the library's caption ("/path/plotix - Error: ") without the
// program's folder and the colon left for a text behind it ("plotix - Error").
QString box_title(const QString &caption);

// A box with its own title (level as Message: 0 information, 1 warning, 2 error).
using TitledBox = std::function<void(int level, const QString &title, const QString &text)>;
void set_titled_box(TitledBox box);  // empty restores the QMessageBox
void titled_box(int level, const QString &title, const QString &text);

// The hourglass for the lifetime of the object, while long work runs on the GUI thread.
struct WaitCursor {
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

}  // namespace px
