// terminal_text: control characters as visible escapes.
#include <host/terminal_text.h>

#include <cstdio>

namespace host {

namespace {

// Walks the text byte by byte and replaces control bytes by escapes of four visible characters,
// such as \x1B, while other bytes pass unchanged.
void escape(std::string &out, unsigned char c)
{
    char e[8];
    std::snprintf(e, sizeof e, "\\x%02X", c);
    out += e;
}

}  // namespace

std::string visible(std::string_view text, LineBreaks breaks)
{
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
            // U+009B is C2 9B in UTF-8: both bytes are escaped and ++i skips the second. A C2 at
            // the end sees next as 0 and is kept.
            escape(out, c);
            escape(out, next);
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace host
