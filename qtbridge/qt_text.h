// How the Qt programs read the library's bytes: language tables, logger records, messages and
// the files they show. Language files and the loggers' own texts come as UTF-8 or as the Windows
// code page (Latin-1 with typographic marks), with nothing that says which.
#ifndef QTBRIDGE_QT_TEXT_H
#define QTBRIDGE_QT_TEXT_H

#include <QString>

#include <cstdarg>

namespace qtbridge {

// UTF-8 when the bytes are valid UTF-8 as a whole, else Windows-1252 (which is Latin-1 but for
// 0x80..0x9F). size -1 reads up to the NUL; nullptr is the empty text.
QString decode(const char *bytes, qsizetype size = -1);

// printf-style formatting of a table's text with the library's bytes, decoded as one text.
QString format(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
QString vformat(const char *format, va_list ap);

}  // namespace qtbridge

#endif
