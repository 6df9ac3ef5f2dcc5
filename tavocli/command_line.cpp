// command_line: the serial and usage-error rules shared by the commands.
#include "command_line.h"

#include "console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

bool parse_serial(const std::string &text, unsigned &serial)
{
    std::string s = text;
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    serial = static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 16));
    return serial != 0;
}

int usage_error(const std::string &text, const std::string &command, const char *help)
{
    std::fprintf(stderr, "tavocli: %s\n", text.c_str());
    if (!help) {
        std::fputs("Try 'tavocli --help'.\n", stderr);
        return kError;
    }
    std::fprintf(stderr, "%.*s\nTry 'tavocli %s --help'.\n", static_cast<int>(std::strcspn(help, "\n")), help,
                 command.c_str());
    return kError;
}

}  // namespace cli
