// Viewer start-up: the command line and the library's settings and language.
#pragma once

#include <QString>
#include <QStringList>

namespace px {

// At most one argument, the file to view; an option ("-...") or a second file is illegal.
// args include the program name. The file is made absolute (the library changes the folder).
bool check_command_line(const QStringList &args, QString *file);

// gl_readini with the program folder gl_program_path picks for exe_path, then set_lang(gl_lang).
void start_library(const QString &exe_path);

}  // namespace px
