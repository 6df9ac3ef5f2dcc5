// Helpers of the desk program's GUI tests: a program folder of the test's own, waiting for a
// condition while the event loop runs, and answering the modal dialog that a workflow opens.
#ifndef TAVO_TESTS_SHELL_TEST_SUPPORT_H
#define TAVO_TESTS_SHELL_TEST_SUPPORT_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

class QFileDialog;

// A control of a window by its object name ("HistoryMemo"): the windows keep their controls to
// themselves.
template <class W> W *named(const QObject &window, const char *name)
{
    W *w = window.findChild<W *>(QString::fromLatin1(name));
    if (!w) qFatal("%s has no %s", qPrintable(window.objectName()), name);
    return w;
}

// What the desk's history shows now.
QString history_text(const QObject &window);

// A workflow of the desk's main window: its child object of that name ("IdentifyFlow").
template <class Flow> Flow &flow_of(QObject &window, const char *name) { return *named<Flow>(window, name); }

// Makes a fresh program folder and points the desk program at it.
QString use_temporary_program_folder(QTemporaryDir &dir);
// Points the desk program at that folder (made when missing), with the default paths.
QString use_program_folder(const QString &folder);

// Runs the event loop until cond() holds or timeout_ms passed; returns cond().
bool wait_until(const std::function<bool()> &cond, int timeout_ms);

// When the next modal dialog shows, clicks its button named button (objectName or the text of a
// QMessageBox standard button such as "OK", "Cancel", "Retry").
void answer_next_dialog(const QString &button, int within_ms = 10000);

// The names of the files a Qt file dialog lists in its folder (its filter applied), sorted; waits
// until at least at_least of them show.
QStringList listed_files(QFileDialog *dialog, int at_least);

// The names that the patterns of a dialog filter ("Text (*.txt)") match with case, as the
// desktop's own dialog compares them (Qt's dialog ignores case anyway).
QStringList matched_with_case(const QString &filter, const QStringList &names);

// What the next file dialog offers for the names of ext in lower, UPPER and Mixed case and of other
// extensions: the names its (first) filter matches with case, and the filter as the user reads
// it. open() runs the workflow that opens the dialog; the dialog is cancelled.
struct DialogOffer {
    QStringList matched;
    QString shown;
};
DialogOffer offer_of_next_file_dialog(const QString &ext, const std::function<void()> &open);
// What an any-case filter of ext matches of those names.
QStringList case_variants(const QString &ext);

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
