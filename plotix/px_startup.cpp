// Viewer start-up (see px_startup.h).
#include "px_startup.h"

#include <merix/gl.h>
#include <merix/lang.h>

#include <QFile>
#include <QFileInfo>

namespace px {

bool check_command_line(const QStringList &args, QString *file)
{
    file->clear();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // For two names a and b the loop fails at b with *file still holding a's path, so *file
        // counts only after true.
        if (a.startsWith(QLatin1Char('-')) || !file->isEmpty()) return false;
        *file = QFileInfo(a).absoluteFilePath();
    }
    return true;
}

void start_library(const QString &exe_path)
{
    const QByteArray exe = QFile::encodeName(exe_path);
    char program[GL_PATH_SIZE];
    // Zero means that program was filled; otherwise the executable's own path is passed on.
    if (gl_program_path(exe.constData(), program, int(sizeof program)) == 0) gl_readini(program);
    else gl_readini(exe.constData());
    set_lang(gl_lang);
}

}  // namespace px
