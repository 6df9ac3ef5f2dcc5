// command_line: what every tavocli command reads the same way: a logger serial, and the shape of
// a usage error.
#ifndef TAVOCLI_COMMAND_LINE_H
#define TAVOCLI_COMMAND_LINE_H

#include <string>

namespace cli {

// "01A2B3", "#01A2B3", "0x1A2B3": up to six hex digits, not 0.
bool parse_serial(const std::string &text, unsigned &serial);

// Prints "tavocli: TEXT", the command's usage line (the first line of help, when there is one)
// and where the full help is; returns the usage exit code.
int usage_error(const std::string &text, const std::string &command, const char *help);

}  // namespace cli

#endif
