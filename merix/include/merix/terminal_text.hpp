// terminal_text: text from outside (logger names, text answers, library boxes that quote them)
// made safe to print on a terminal. Control characters would move the cursor, set the window
// title or colours, or forge a line: they become a visible "\xHH" escape, a tab a blank. UTF-8 and
// the code page's letters stay as they are; the UTF-8 form of a C1 control (U+0080..U+009F) is
// escaped too, since terminals obey it as well.
//
// A rule the library (its host API, its export) and the host layer share, so it lives here, inline:
// libmerix compiles it hidden, host/terminal_text.h hands it on.
// Threads: pure functions.
#ifndef MERIX_TERMINAL_TEXT_HPP
#define MERIX_TERMINAL_TEXT_HPP

#include <cstdio>
#include <string>
#include <string_view>

namespace mx {

enum class LineBreaks { Escape, Keep };

// The visible form of text; Keep leaves '\n' as a line break (for multi-line library texts).
inline std::string visible(std::string_view text, LineBreaks breaks = LineBreaks::Escape)
{
    const auto escape = [](std::string &out, unsigned char c) {
        char e[8];
        std::snprintf(e, sizeof e, "\\x%02X", c);
        out += e;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == '\t') {
            out += ' ';
        } else if (c == '\n' && breaks == LineBreaks::Keep) {
            out += '\n';
        } else if (c < 0x20 || c == 0x7F) {
            escape(out, c);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escape(out, c);
            escape(out, next);
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace mx

#endif
