// The user manual that Help opens.
#ifndef TAVOSHELL_SHELL_MANUAL_H
#define TAVOSHELL_SHELL_MANUAL_H

#include <QString>

namespace shell {

// "TAVO_Shell_<gl_lang>_150.pdf" in the program folder or beside the executable, else the English
// manual there (the only one shipped); when none exists, the program folder's path of the
// language's manual, for the error message.
QString manual_path();

} // namespace shell

#endif
