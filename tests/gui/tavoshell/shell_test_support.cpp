#include "shell_test_support.h"

#include "shell_support.h"

#include <merix/gl.h>

#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

QString use_temporary_program_folder(QTemporaryDir &dir)
{
    QString exe = dir.path() + QStringLiteral("/tavoshell");
    shell::set_program_path(exe);
    // Each test reads its own settings: the paths go back to their defaults first.
    snprintf(global_datapath, GL_PATH_SIZE, "./DATA");
    snprintf(global_exportpath, GL_PATH_SIZE, "./EXPORT");
    shell::set_desktop_opener([](const QString &) {});
    return exe;
}

bool wait_until(const std::function<bool()> &cond, int timeout_ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < timeout_ms) QTest::qWait(20);
    return cond();
}

namespace {

bool click_in(QWidget *w, const QString &button)
{
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
        for (QAbstractButton *b : box->buttons()) {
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

} // namespace

void answer_next_dialog(const QString &button, int within_ms)
{
    auto *timer = new QTimer(qApp);
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget *w = QApplication::activeModalWidget();
        if ((w && click_in(w, button)) || clock->elapsed() > within_ms) {
            timer->stop();
            timer->deleteLater();
            delete clock;
        }
    });
    timer->start(50);
}

SoundLog::SoundLog()
{
    shell::set_sound_observer([this](const char *name) { names << QString::fromLatin1(name); });
}

SoundLog::~SoundLog() { shell::set_sound_observer(nullptr); }
