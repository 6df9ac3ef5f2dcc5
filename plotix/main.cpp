// plotix: the chart viewer for logger data files. Start-up only; the window does the rest.
#include "TMainform.h"
#include "px_boxes.h"
#include "px_startup.h"

#include <merix/lang.h>
#include <merix/msg.h>

#include <QApplication>
#include <QIcon>

// Sets up Qt, the message boxes and the library in that order, then shows the window, loads a file
// named on the command line and runs the event loop.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("plotix"));
    QApplication::setDesktopFileName(QStringLiteral("plotix"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/plotix.svg")));
    // Comes before the command line check, whose usage message goes through these handlers.
    px::install_box_handlers();

    QString file;
    if (!px::check_command_line(QApplication::arguments(), &file)) Message(MSG_FATAL, "%s", View[LANG_VIEW_USAGE]);
    px::start_library(QApplication::applicationFilePath());

    TMainform window(nullptr, file);
    window.show();
    if (!file.isEmpty()) window.OpenFromCommandLine(file);
    return app.exec();
}
