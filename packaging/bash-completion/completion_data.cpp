// Writes tavocli's bash completion: the words it offers, read from tavocli's own command table
// (so that the completion cannot fall behind a new command or option), followed by the
// completion's logic, the file given as the argument.
// usage: completion_data LOGIC.bash > tavocli
#include "command_line.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace {

bool takes_file(const cli::OptionRow &o) { return o.needs && std::strcmp(o.needs, "a file name") == 0; }

// The file pattern of a command whose arguments name files: "" for any file, "!*.@(z2d|csv)"
// for those kinds only; false when none of its arguments is a file.
bool file_pattern(const cli::CommandRow &c, std::string &pattern)
{
    std::set<std::string> kinds;
    bool any = false, files = false;
    auto look = [&](const char *name) {
        const std::string n = name;
        if (n.find("FILE") == std::string::npos && n.find('.') == std::string::npos) return;
        files = true;
        const size_t dot = n.rfind('.');
        if (dot == std::string::npos) any = true;
        else kinds.insert(n.substr(dot + 1));
    };
    for (const char *a : c.required) look(a);
    for (const char *a : c.optional) look(a);
    if (!files) return false;
    pattern.clear();
    if (any) return true;
    for (const std::string &k : kinds) pattern += (pattern.empty() ? "" : "|") + k;
    pattern = "!*.@(" + pattern + ")";
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: completion_data LOGIC.bash\n", stderr);
        return 2;
    }
    std::ifstream logic(argv[1]);
    if (!logic) {
        std::fprintf(stderr, "completion_data: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string commands, valued, file_options;
    for (const cli::OptionRow &o : cli::option_rows()) {
        if (o.kind != cli::ValueKind::Flag) valued += std::string(" ") + o.name;
        if (takes_file(o)) file_options += std::string(" ") + o.name;
    }
    std::ostringstream options, files;
    for (const cli::CommandRow &c : cli::command_rows()) {
        commands += std::string(" ") + c.name;
        std::string list;
        for (const char *o : c.options) list += (list.empty() ? "" : " ") + std::string(o);
        options << "    [" << c.name << "]=\"" << list << "\"\n";
        std::string pattern;
        if (file_pattern(c, pattern)) files << "    [" << c.name << "]='" << pattern << "'\n";
    }
    std::cout << "# bash completion for tavocli, made by the build from tavocli's command table.\n"
              << "_tavocli_commands=\"" << commands.substr(1) << "\"\n"
              << "_tavocli_valued=\"" << valued.substr(1) << "\"\n"
              << "_tavocli_file_options=\"" << file_options.substr(1) << "\"\n"
              << "declare -A _tavocli_options=(\n"
              << options.str() << ")\n"
              << "declare -A _tavocli_files=(\n"
              << files.str() << ")\n\n"
              << logic.rdbuf();
    return std::cout ? 0 : 1;
}
