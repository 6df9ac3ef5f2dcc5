// tavocli: a headless host program on top of libmerix, for scripts and servers. Parses the
// command line and runs one command; the exit code tells the outcome.
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "jobs.h"
#include "link_notice.h"
#include "params.h"
#include "report.h"
#include "serve.h"
#include "store_cmds.h"
#include "tavo_version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cli;

Options options_of(const ParsedLine &l)
{
    Options o;
    // Without --wait the value stays -1, which tells the command to use its own default.
    o.wait = l.number("--wait", -1);
    o.full = l.has("--full");
    o.only_new = l.has("--new");
    o.yes = l.has("--yes");
    o.json = l.has("--json");
    return o;
}

std::vector<std::string> absolute_paths(std::vector<std::string> paths)
{
    for (std::string &p : paths) p = absolute_path(p);
    return paths;
}

// An empty text means that the option was not given and must stay empty; it must not become a
// path.
std::string absolute_or_none(const std::string &path) { return path.empty() ? path : absolute_path(path); }

ParamsRequest params_of(const ParsedLine &l)
{
    ParamsRequest r;
    r.serial = l.serial;
    // Needs at least one argument: args[0] is skipped, as the serial comes from l.serial, and the
    // rest are the NAME=VALUE texts.
    r.assignments.assign(l.args.begin() + 1, l.args.end());
    r.save = absolute_or_none(l.text("--save"));
    r.write = absolute_or_none(l.text("--write"));
    r.json = l.has("--json");
    r.yes = l.has("--yes");
    return r;
}

// Called once for the usage check and once for the run, so both judge the same request.
ScanRequest scan_of(const ParsedLine &l)
{
    ScanRequest r;
    r.serial = l.serial;
    r.position = l.text("--position");
    r.exporting = l.has("--export");
    r.apply = l.has("--apply");
    r.yes = l.has("--yes");
    r.json = l.has("--json");
    return r;
}

// What the table cannot say about a line of these commands: a usage error, else "".
std::string usage_problem(const ParsedLine &l)
{
    if (l.command == "params") {
        // True when exactly one of the two is there: --set without an assignment, or a second
        // argument without --set. In the latter case args[1] exists, so the message can quote it.
        if (l.has("--set") != (l.args.size() > 1))
            return l.has("--set") ? "--set needs NAME=VALUE"
                                  : "unexpected argument '" + l.args[1] + "' (--set NAME=VALUE...)";
        return params_usage_problem(params_of(l));
    }
    if (l.command == "scan") return scan_usage_problem(scan_of(l));
    return "";
}

// The commands that talk to the dongle, or export a file.
int run_command(const ParsedLine &l)
{
    const Options o = options_of(l);
    const std::string &name = l.command;
    if (name == "params") return cmd_params(params_of(l));
    if (name == "firmware") return cmd_firmware(l.serial, absolute_path(l.args[1]), o.yes);
    if (name == "dongle-firmware") return cmd_dongle_firmware(absolute_path(l.args[0]), o.yes);
    if (name == "web-upload") return cmd_web_upload(absolute_paths(l.args), o.yes);
    if (name == "scan") return cmd_scan(scan_of(l));
    if (name == "list") return cmd_list(o);
    if (name == "export")
        return cmd_export(absolute_path(l.args[0]), l.args.size() > 1 ? absolute_path(l.args[1]) : "");
    if (name == "identify") return cmd_identify(l.serial, o);
    if (name == "measure") return cmd_measure(l.serial, o);
    if (name == "sync") return cmd_sync(l.serial);
    if (name == "clear") return cmd_clear(l.serial, o);
    if (name == "upload") return cmd_upload(l.serial, o);
    // Every name not matched above ends up here as send, so a new command needs its own line
    // before this one.
    return cmd_send(l.serial, l.args[1], o);
}

// --version anywhere before a "--" (no send text begins with "--").
bool version_asked(int argc, char **argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--version") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    // Comes before the parsing, so --version also answers on a line that would otherwise be a
    // usage error.
    if (version_asked(argc, argv)) {
        std::printf("tavocli %s\n", TAVO_VERSION);
        return kOk;
    }
    const ParsedLine l = parse_command_line(argc, argv);
    if (!l.error.empty()) return usage_error(l.error, l.error_command);
    if (l.command.empty()) {
        // Asked-for help is a result (stdout, 0); a missing command is an error (stderr, 2).
        std::fputs(kUsage, l.help ? stdout : stderr);
        return l.help ? kOk : kError;
    }
    if (l.help) {
        std::fputs(find_command(l.command)->help, stdout);
        return kOk;
    }
    // Tested after the help, so a command's --help works without its other arguments being right.
    if (const std::string problem = usage_problem(l); !problem.empty()) return usage_error(problem, l.command);
    // Set before any command runs. The last argument replaces a value inherited from the
    // environment, so the option wins over it.
    if (l.has("--dongle")) ::setenv("TAVO_DONGLE", l.text("--dongle").c_str(), 1);
    // The commands from here to report return before the console setup below; only those of
    // run_command get it from main.
    if (l.command == "import") return run_import(l);
    if (l.command == "db") return run_db(l);
    if (l.command == "collect") return run_collect(l);
    if (l.command == "status") return run_status(l);
    if (l.command == "notify") return run_notify(l);
    if (l.command == "serve") return run_serve(l);
    if (l.command == "report") return run_report(l);

    // The handlers and the number of retries must be in place before run_command, because the
    // commands start the engine and its thread uses them.
    console_setup(static_cast<int>(l.number("--retries", kDefaultRetries)));
    install_link_notice();
    const int code = run_command(l);
    // Said here once for all commands of run_command, so they only need to return kCancelled.
    if (code == kCancelled) complain("cancelled");
    return code;
}
