// Where the Qt programs find the files shipped with them, and the user manual that Help opens.
#ifndef QTBRIDGE_QT_MANUAL_H
#define QTBRIDGE_QT_MANUAL_H

#include <QString>

namespace qtbridge {

// The folder of the files shipped with the program (gl_shared_path): share/tavoshell of an
// installed program, else the executable's folder. Ends in '/'.
QString shared_folder();

// "TAVO_Shell_<gl_lang>_150.pdf" in the program folder or the shipped files' folder, else the
// English manual there (the only one shipped); when none exists, the program folder's path of
// the language's manual, for the error message.
QString manual_path();

}  // namespace qtbridge

#endif
