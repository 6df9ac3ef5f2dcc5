// Helpers of the setup, echo, terminal and transfer GUI tests: scenarios written on the spot,
// acting on the next modal dialog of a kind, and a standing answer for message boxes.
#ifndef TAVO_TESTS_TEST_SETUP_SUPPORT_H
#define TAVO_TESTS_TEST_SETUP_SUPPORT_H

#include "TFormShell.h"
#include "shell_identify.h"
#include "shell_support.h"
#include "shell_test_support.h"
#include "sim_runner.h"

#include <merix/merix.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace svc {

// One logger of a scenario: constant values, a short fixed memory, fast hellos.
inline std::string logger(const char *serial, int hf_channel = 0, const char *extra = "")
{
    return std::string(R"({ "serial": ")") + serial + R"(", "name": "L)" + serial +
           R"(", "stop_mode": 123, "hello_interval_ms": 300, "hf_channel": )" + std::to_string(hf_channel) +
           R"(, "channels": [ { "type": 1, "unit": "oC", "signal": { "kind": "constant", "base": 20 } } ],)"
           R"( "memory": { "lines": 20, "end": "2013-05-12 14:30:00" })" +
           extra + " }";
}

// A world of one dongle of that band and firmware version with the loggers given.
inline std::string world(const char *band, const char *version, const std::string &loggers)
{
    return std::string(R"({ "name": "service", "dongles": [ { "address": "A00001", "version": ")") + version +
           R"(", "band": ")" + band + R"(" } ], "loggers": [ )" + loggers + " ] }";
}

// Runs fn once on the next visible modal dialog of type T (within within_ms).
template <class T> void on_next_modal(std::function<void(T *)> fn, int within_ms = 20000)
{
    auto *timer = new QTimer(qApp);
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
        bool found = w && w->isVisible();
        if (!found && clock->elapsed() < within_ms) return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (found) fn(w);
    });
    timer->start(50);
}

// While it lives, every message box that shows is answered with the button of that text.
class AutoAnswer {
public:
    explicit AutoAnswer(const QString &button = QStringLiteral("OK"))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this, button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            for (QAbstractButton *b : box->buttons())
                if (b->text().remove(QLatin1Char('&')).compare(button, Qt::CaseInsensitive) == 0) {
                    titles_ << box->windowTitle();
                    b->click();
                    return;
                }
        });
        timer_.start(30);
    }
    // The titles of the boxes answered so far.
    const QStringList &titles() const { return titles_; }

private:
    QTimer timer_;
    QStringList titles_;
};

// The main window against a running simulator, in a program folder of its own.
struct Desk {
    std::unique_ptr<SimRunner> sim;
    QTemporaryDir dir;
    std::unique_ptr<TFormShell> shell;

    // folder: the program folder to use instead of a temporary one.
    bool start(const std::string &json, const QString &folder = {})
    {
        sim = SimRunner::from_json(json);
        if (!sim->start()) return false;
        if (folder.isEmpty()) use_temporary_program_folder(dir);
        else use_program_folder(folder);
        shell = std::make_unique<TFormShell>(QStringList{});
        shell->show();
        return true;
    }
    bool waitForLoggers(int n)
    {
        return wait_until([&] { return named<QListWidget>(*shell, "LoggerList")->count() >= n; }, 15000);
    }
    // Selects the logger of that serial text ("#01A2B3") in the list and identifies it.
    bool identify(const QString &serial)
    {
        for (int i = 0; i < named<QListWidget>(*shell, "LoggerList")->count(); ++i)
            if (named<QListWidget>(*shell, "LoggerList")->item(i)->text().startsWith(serial))
                named<QListWidget>(*shell, "LoggerList")->setCurrentRow(i);
        flow_of<shell::IdentifyFlow>(*shell, "IdentifyFlow").click();
        return vp_dinfo.nodeinfo.valid && named<QPushButton>(*shell, "Upload")->isEnabled();
    }
    ~Desk()
    {
        if (shell) shell->close();
        shell.reset();
    }
};

// Makes the desk in folder start in language: its settings name it and its file lies there, as
// the setup leaves them (English needs no file).
inline void use_language(const QString &folder, const char *language)
{
    use_program_folder(folder);
    gl_readini(shell::program_path().toLocal8Bit().constData());
    std::snprintf(gl_lang, GL_LANG_SIZE, "%s", language);
    gl_writeini();
    const QString file = QLatin1String(language) + QStringLiteral(".lng");
    const QString shipped = QFileInfo(QStringLiteral(TAVOSHELL_BIN)).absoluteDir().filePath(file);
    if (QFile::exists(shipped)) QFile::copy(shipped, QDir(folder).filePath(file));
}

// With TAVO_SCREENSHOT_DIR set, saves a picture of the window there as name.png.
inline void snap(QWidget *w, const char *name)
{
    if (!qEnvironmentVariableIsSet("TAVO_SCREENSHOT_DIR")) return;
    w->grab().save(qEnvironmentVariable("TAVO_SCREENSHOT_DIR") + QLatin1Char('/') + QLatin1String(name) +
                   QStringLiteral(".png"));
}

// The widget's picture, saved as name.png into folder (the test's own) and, with
// TAVO_SCREENSHOT_DIR set, there too.
inline QImage picture(QWidget *w, const QString &folder, const QString &name)
{
    const QImage image = w->grab().toImage();
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    if (qEnvironmentVariableIsSet("TAVO_SCREENSHOT_DIR"))
        image.save(qEnvironmentVariable("TAVO_SCREENSHOT_DIR") + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

}  // namespace svc

#endif
