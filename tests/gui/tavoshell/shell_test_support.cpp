/*
 * Drives the desk program's windows from a test by running the Qt event loop and polling. A modal
 * dialog blocks the code that opens it, so the helpers that answer one set a 50 ms timer first,
 * and the timer acts inside the dialog's own event loop. Other helpers wait for a condition, read
 * names out of a file dialog, or test a filter's patterns against sample names. Program path, data
 * paths, desktop opener and sound observer are shared by the whole process, so a test sets its
 * folder before it opens windows.
 */
#include "shell_test_support.h"

#include "shell_support.h"

#include <merix/gl.h>

#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

QString use_temporary_program_folder(QTemporaryDir &dir) { return use_program_folder(dir.path()); }

QString use_program_folder(const QString &folder)
{
    // Creates missing parent folders too and accepts a folder that exists, so a test may point at
    // the same folder twice.
    QDir().mkpath(folder);
    QString exe = folder + QStringLiteral("/tavoshell");
    shell::set_program_path(exe);
    // Each test reads its own settings: the paths go back to their defaults first.
    snprintf(global_datapath, GL_PATH_SIZE, "./DATA");
    snprintf(global_exportpath, GL_PATH_SIZE, "./EXPORT");
    // The opener installed here does nothing, so a workflow that opens a document through it has
    // no effect on the desktop.
    shell::set_desktop_opener([](const QString &) {});
    return exe;
}

QString history_text(const QObject &window) { return named<QPlainTextEdit>(window, "HistoryMemo")->toPlainText(); }

bool wait_until(const std::function<bool()> &cond, int timeout_ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < timeout_ms) QTest::qWait(20);
    // Asks once more after the loop, so a condition that came true during the last 20 ms wait
    // still counts. cond therefore runs at least twice and must stand being repeated.
    return cond();
}

namespace {

bool click_in(QWidget *w, const QString &button)
{
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
        for (QAbstractButton *b : box->buttons()) {
            // Button texts carry the shortcut mark: "&Retry" has to match "Retry".
            QString text = b->text().remove(QLatin1Char('&'));
            if (text.compare(button, Qt::CaseInsensitive) == 0) {
                b->click();
                return true;
            }
        }
    }
    if (auto *b = w->findChild<QAbstractButton *>(button)) {
        b->click();
        return true;
    }
    return false;
}

}  // namespace

void answer_next_dialog(const QString &button, int within_ms)
{
    // Timer and clock live on the heap because this function returns before the dialog opens. A
    // dialog without the wanted button is left alone and tried again at the next tick, until
    // within_ms has passed.
    auto *timer = new QTimer(qApp);
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget *w = QApplication::activeModalWidget();
        if ((w && click_in(w, button)) || clock->elapsed() > within_ms) {
            timer->stop();
            // The timer is still sending its signal here, so it may only be deleted later, from
            // the event loop.
            timer->deleteLater();
            delete clock;
        }
    });
    timer->start(50);
}

QStringList listed_files(QFileDialog *dialog, int at_least)
{
    auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
    auto files = [&] {
        QStringList names;
        QAbstractItemModel *m = view->model();
        for (int r = 0; r < m->rowCount(view->rootIndex()); ++r) {
            QModelIndex i = m->index(r, 0, view->rootIndex());
            QString name = i.data().toString();
            if ((m->flags(i) & Qt::ItemIsEnabled) && QFileInfo(dialog->directory(), name).isFile()) names << name;
        }
        names.sort();
        return names;
    };
    if (!view) return {};
    // Qt's file model fills in the background. After 3 seconds the names found so far are
    // returned, even if they are fewer than at_least.
    wait_until([&] { return files().size() >= at_least; }, 3000);
    return files();
}

QStringList case_variants(const QString &ext)
{
    QString mixed = ext.toLower();
    // Needs a non-empty ext. "txt" gives lower.txt, UPPER.TXT and Mixed.Txt.
    mixed[0] = mixed[0].toUpper();
    QStringList names{QStringLiteral("lower.") + ext.toLower(), QStringLiteral("UPPER.") + ext.toUpper(),
                      QStringLiteral("Mixed.") + mixed};
    names.sort();
    return names;
}

QStringList matched_with_case(const QString &filter, const QStringList &names)
{
    // Takes the last bracket group: "Text (*.txt *.TXT)" gives two patterns. They match whole
    // names, so *.txt does not take lower.txt.bak.
    QRegularExpressionMatch group = QRegularExpression(QStringLiteral("\\(([^()]*)\\)$")).match(filter);
    const QStringList patterns = group.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList matched;
    for (const QString &name : names)
        for (const QString &p : patterns)
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)).match(name).hasMatch()) {
                matched << name;
                // A name that fits several patterns is listed once.
                break;
            }
    matched.sort();
    return matched;
}

DialogOffer offer_of_next_file_dialog(const QString &ext, const std::function<void()> &open)
{
    QStringList names = case_variants(ext);
    names << QStringLiteral("other.dat") << QStringLiteral("lower.") + ext.toLower() + QStringLiteral(".bak");
    DialogOffer offer;
    bool seen = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible() || seen) return;
        // Set before reject(), so a later tick cannot replace the offer with that of a second
        // dialog.
        seen = true;
        // The dialogs have one filter; the selected one reads as shown, without its patterns.
        offer.matched = matched_with_case(d->nameFilters().value(0), names);
        if (auto *combo = d->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
            offer.shown = combo->currentText();
        d->reject();
    });
    timer.start(50);
    // Returns only when the workflow is done with its dialog; the timer's captured locals are
    // alive until then.
    open();
    return offer;
}

SoundLog::SoundLog()
{
    shell::set_sound_observer([this](const char *name) { names << QString::fromLatin1(name); });
}

// The observer holds this object's address, so it has to go before the object does. It is cleared,
// not set back to an earlier one.
SoundLog::~SoundLog() { shell::set_sound_observer(nullptr); }
