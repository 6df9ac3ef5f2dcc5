// terminal_text: text from outside (logger names, text answers, library boxes that quote them)
// made safe to print on a terminal. Control characters would move the cursor, set the window
// title or colours: they become a visible "\xHH" escape, a tab a blank. UTF-8 and the code
// page's letters stay as they are; the UTF-8 form of a C1 control (U+0080..U+009F) is escaped
// too, since terminals obey it as well.
// Threads: pure functions.
#ifndef HOST_TERMINAL_TEXT_H
#define HOST_TERMINAL_TEXT_H

#include <string>
#include <string_view>

namespace host {

enum class LineBreaks { Escape, Keep };

// The visible form of text; Keep leaves '\n' as a line break (for multi-line library texts).
std::string visible(std::string_view text, LineBreaks breaks = LineBreaks::Escape);

}  // namespace host

#endif
