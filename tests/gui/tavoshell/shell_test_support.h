// Helpers of the desk program's GUI tests: a program folder of the test's own, waiting for a
// condition while the event loop runs, and answering the modal dialog that a workflow opens.
#ifndef TAVO_TESTS_SHELL_TEST_SUPPORT_H
#define TAVO_TESTS_SHELL_TEST_SUPPORT_H

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

// Makes a fresh program folder and points the desk program at it.
QString use_temporary_program_folder(QTemporaryDir &dir);

// Runs the event loop until cond() holds or timeout_ms passed; returns cond().
bool wait_until(const std::function<bool()> &cond, int timeout_ms);

// When the next modal dialog shows, clicks its button named button (objectName or the text of a
// QMessageBox standard button such as "OK", "Cancel", "Retry").
void answer_next_dialog(const QString &button, int within_ms = 10000);

// Records the names of the sound clips the workflows play while it lives.
class SoundLog {
public:
    SoundLog();
    ~SoundLog();
    SoundLog(const SoundLog &) = delete;
    SoundLog &operator=(const SoundLog &) = delete;
    QStringList names;
};

#endif
