// Where the Qt programs find the user manual that their Help opens.
#ifndef QTBRIDGE_QT_MANUAL_H
#define QTBRIDGE_QT_MANUAL_H

#include <QString>

namespace qtbridge {

// "TAVO_Shell_<gl_lang>_150.pdf" in the program folder or beside the executable, else the English
// manual there (the only one shipped); when none exists, the program folder's path of the
// language's manual, for the error message.
QString manual_path();

}  // namespace qtbridge

#endif
