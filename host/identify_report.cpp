// identify_report: the report lines through the host API.
#include <host/identify_report.h>

#include <merix/dll.h>

namespace host {

std::vector<std::string> identify_report_lines()
{
    std::vector<std::string> lines;
    for (int kind = 1; kind <= 10; ++kind) {
        const char *line = dll_identify_line(kind);
        if (line && *line) lines.emplace_back(line);
    }
    return lines;
}

}  // namespace host
