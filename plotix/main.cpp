// plotix: the chart viewer for logger data files. Start-up only; the window does the rest.
#include "TMainform.h"
#include "px_boxes.h"
#include "px_startup.h"
#include "px_texts.h"
#include "tavo_version.h"

#include <merix/lang.h>
#include <merix/msg.h>

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

#include <malloc.h>

int main(int argc, char **argv)
{
    // Asked for its use in a terminal: the answer goes there, with the exit code of an illegal
    // command line.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(px::text::kUsage, stderr);
            return -1;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("plotix %s\n", TAVO_VERSION);
            return 0;
        }
    }
    // One heap for all threads: the parse's and the drawing threads' buffers, freed, are used
    // again by the window instead of each thread keeping pages of its own (a tenth of the
    // memory a small file costs).
    mallopt(M_ARENA_MAX, 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("plotix"));
    QApplication::setDesktopFileName(QStringLiteral("plotix"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/plotix.svg")));
    px::install_box_handlers();

    QString file;
    if (!px::check_command_line(QApplication::arguments(), &file)) Message(MSG_FATAL, "%s", View[LANG_VIEW_USAGE]);
    px::start_library(QApplication::applicationFilePath());

    TMainform window(nullptr, file);
    window.show();
    if (!file.isEmpty()) window.OpenFromCommandLine(file);
    return app.exec();
}
