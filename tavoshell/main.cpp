// tavoshell: the desk program for the wireless loggers.
#include "TFormShell.h"
#include "shell_support.h"
#include "shell_version.h"
#include "tavo_version.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char **argv)
{
    // Answered before any window system is needed (a terminal, a package check).
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tavoshell %s\n", TAVO_VERSION);
            return 0;
        }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavoshell"));
    QApplication::setDesktopFileName(QStringLiteral("tavoshell"));
    // TAVO_MESSAGES=stderr keeps the library's text-only boxes: for scripted runs without a user.
    if (qgetenv("TAVO_MESSAGES") != "stderr") shell::install_message_handlers();
    QStringList args = QApplication::arguments().mid(1);
    try {
        TFormShell shell(args);
        shell.show();
        return app.exec();
    } catch (const std::exception &e) {
        // What no workflow caught ends the program, after the user was told.
        QMessageBox::critical(nullptr, QStringLiteral(SHELL_TITLE), QString::fromLocal8Bit(e.what()));
        return -1;
    }
}
