// lang_text: a text of the language tables with its placeholders filled, as a string, so that the
// host layer says what went wrong in the language that set_lang loaded.
// Threads: pure; reads the table entry it is given.
#ifndef HOST_LANG_TEXT_H
#define HOST_LANG_TEXT_H

#include <cstdarg>
#include <cstdio>
#include <string>

namespace host {

// The text is cut at 2000 bytes: it names a few paths at most.
__attribute__((format(printf, 1, 2))) inline std::string lang_text(const char *format, ...)
{
    char text[2000];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(text);
}

}  // namespace host

#endif
