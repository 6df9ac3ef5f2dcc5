// tavocli: a headless host program on top of libmerix, for scripts and servers. Parses the
// command line and runs one command; the exit code tells the outcome.
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "store_cmds.h"
#include "link_notice.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace cli;

Options options_of(const ParsedLine &l)
{
    Options o;
    o.wait = l.number("--wait", -1);
    o.full = l.has("--full");
    o.only_new = l.has("--new");
    o.yes = l.has("--yes");
    o.json = l.has("--json");
    return o;
}

// The commands that talk to the dongle, or export a file.
int run_command(const ParsedLine &l)
{
    const Options o = options_of(l);
    const std::string &name = l.command;
    if (name == "list") return cmd_list(o);
    if (name == "export")
        return cmd_export(absolute_path(l.args[0]), l.args.size() > 1 ? absolute_path(l.args[1]) : "");
    if (name == "identify") return cmd_identify(l.serial, o);
    if (name == "measure") return cmd_measure(l.serial, o);
    if (name == "sync") return cmd_sync(l.serial);
    if (name == "clear") return cmd_clear(l.serial, o);
    if (name == "upload") return cmd_upload(l.serial, o);
    return cmd_send(l.serial, l.args[1], o);
}

}  // namespace

int main(int argc, char **argv)
{
    const ParsedLine l = parse_command_line(argc, argv);
    if (!l.error.empty()) return usage_error(l.error, l.error_command);
    if (l.command.empty()) {
        std::fputs(kUsage, l.help ? stdout : stderr);
        return l.help ? kOk : kError;
    }
    if (l.help) {
        std::fputs(find_command(l.command)->help, stdout);
        return kOk;
    }
    if (l.has("--dongle")) ::setenv("TAVO_DONGLE", l.text("--dongle").c_str(), 1);
    if (l.command == "import") return run_import(l);
    if (l.command == "db") return run_db(l);
    if (l.command == "collect") return run_collect(l);
    if (l.command == "status") return run_status(l);

    console_setup(static_cast<int>(l.number("--retries", kDefaultRetries)));
    install_link_notice();
    const int code = run_command(l);
    if (code == kCancelled) complain("cancelled");
    return code;
}
