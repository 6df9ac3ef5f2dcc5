// tavocli: a headless host program on top of libmerix, for scripts and servers. Parses the
// command line and runs one command; the exit code tells the outcome.
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "store_cmds.h"
#include "link_notice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace cli;

const char kUsage[] =
    "usage: tavocli [--dongle URL] COMMAND [ARGUMENTS] [OPTIONS]\n"
    "Works with the wireless data loggers through the wireless USB dongle, without a window.\n"
    "\n"
    "commands:\n"
    "  list [--wait SECONDS]          loggers in range: serial, signal, marks, name\n"
    "  identify SERIAL                identify a logger and print its status report\n"
    "  measure SERIAL                 take one measurement and print the values\n"
    "  sync SERIAL                    set the logger's clock to the PC's clock\n"
    "  clear SERIAL --yes             erase the logger's data memory, start a new record\n"
    "  upload SERIAL [--full|--new]   read the data memory to disk and export it as CSV\n"
    "  export FILE.z2d [OUT.csv]      convert a raw data file into a CSV table (no dongle)\n"
    "  send SERIAL TEXT [--wait S]    send a text command, print the text answers\n"
    "  import FILE.z2d... [--db URL]  import raw data files into the measurement store\n"
    "  db SERIAL [CHANNEL] [--from T] [--to T] [--csv|--json]   print a stored series\n"
    "  collect [--once|--every S] [--serials S1,S2] [--db URL] [--mqtt URL] [--sync-limit S]\n"
    "                                 read every logger in range into the store, in rounds\n"
    "\n"
    "options of every command:\n"
    "  --dongle URL   the dongle: rfc2217://HOST:PORT or a device path such as /dev/ttyUSB0\n"
    "                 (default: $TAVO_DONGLE, else the first wireless USB dongle found)\n"
    "  --help         this text; 'tavocli COMMAND --help' explains one command\n"
    "option of upload:\n"
    "  --retries N    retries in a row of a lost connection without asking (0..100, default 10)\n"
    "An option's value may also follow an '=': --wait=10.\n"
    "\n"
    "SERIAL is a logger's serial number in hexadecimal as 'list' shows it: #0A1B2C or 0A1B2C.\n"
    "Files go to the program folder, the same one the desk program uses: next to tavocli when\n"
    "that folder is writable, else $XDG_DATA_HOME/tavoshell (~/.local/share/tavoshell); there\n"
    "tavoshell.ini names the data folder (DATA) and the export folder (EXPORT).\n"
    "Results go to stdout; progress and messages to stderr (a bar on a terminal, else lines).\n"
    "Ctrl-C cancels the running command cleanly; a second Ctrl-C ends tavocli at once.\n"
    "Environment: TAVO_DONGLE (as --dongle), TAVOCLI_DEBUG=1 (the library's debug messages).\n"
    "exit codes: 0 ok, 1 no reply, 2 error, 3 no data, 4 cancelled (Ctrl-C).\n"
    "\n"
    "examples:\n"
    "  tavosim --port 0 &                 # a simulated dongle; prints its rfc2217:// URL\n"
    "  tavocli --dongle rfc2217://127.0.0.1:PORT list\n"
    "  tavocli identify 01A2B3\n"
    "  tavocli upload 01A2B3 --new\n"
    "  tavocli export DATA/1A2B3/raw/1A2B3_20240101120000.z2d table.csv\n";

// Options that only some commands take.
enum Option : unsigned { kWait = 1, kFull = 2, kNew = 4, kYes = 8, kRetries = 16, kJson = 32 };

struct Command {
    std::vector<const char *> required;  // names of the required arguments
    std::vector<const char *> optional;  // names of further optional arguments
    unsigned options;                    // the Option bits the command takes
    const char *help;                    // begins with the usage line
};

const std::map<std::string, Command> kCommands = {
    {"list",
     {{},
      {},
      kWait | kJson,
      "usage: tavocli list [--wait SECONDS] [--json]\n"
      "Listens to the loggers' hello beacons for 5 s (--wait: 0..3600 s) and prints one line\n"
      "per logger heard: serial, signal value (0..255), marks, name. Marks: '*' connected to\n"
      "this dongle, '(*)' to another one, '^' connected; '<ALARM>' active alarm, '(Alarm)'\n"
      "alarm in the data. A name in parentheses comes from the parameters saved at the last\n"
      "identification. --json: one object per logger: serial, rssi, connection ('ours',\n"
      "'other', 'connected' or ''), alarm ('active', 'in data' or ''), name.\n"
      "Exit code 1 when no logger was heard.\n"
      "example: tavocli list --wait 10\n"}},
    {"identify",
     {{"SERIAL"},
      {},
      kJson,
      "usage: tavocli identify SERIAL [--json]\n"
      "Connects the logger, reads its device information and prints the status report: clock\n"
      "and its deviation from the PC clock, memory use, period, alarms. Its parameters are\n"
      "saved in the data folder (DATA/<serial>/par) and in the name cache (temp), as the desk\n"
      "program does. --json: one object: serial, name, firmware, clock, deviation (s ahead\n"
      "of the PC), period (s), channels, memory_size, memory_used, memory_uploaded (bytes),\n"
      "alarm ('active', 'in data' or '').\n"
      "Exit code 1 when the logger does not answer.\n"
      "example: tavocli identify 01A2B3\n"}},
    {"measure",
     {{"SERIAL"},
      {},
      kJson,
      "usage: tavocli measure SERIAL [--json]\n"
      "Identifies the logger, makes it take one measurement now and prints the values, one\n"
      "line per channel (the measurement is not logged). --json: one object per channel:\n"
      "serial, channel (numbered as the export names them), value (null for an error code),\n"
      "unit, error.\n"
      "Exit code 1 when the logger does not answer.\n"
      "example: tavocli measure 01A2B3\n"}},
    {"sync",
     {{"SERIAL"},
      {},
      0,
      "usage: tavocli sync SERIAL\n"
      "Identifies the logger and sets its clock to the PC's clock.\n"
      "Exit code 1 when the logger does not answer.\n"
      "example: tavocli sync 01A2B3\n"}},
    {"clear",
     {{"SERIAL"},
      {},
      kYes,
      "usage: tavocli clear SERIAL --yes\n"
      "Identifies the logger and erases its data memory; a new record starts. Without --yes\n"
      "nothing is erased (exit code 2). Upload the data first.\n"
      "Exit code 1 when the logger does not answer.\n"
      "example: tavocli upload 01A2B3 && tavocli clear 01A2B3 --yes\n"}},
    {"upload",
     {{"SERIAL"},
      {},
      kFull | kNew | kRetries,
      "usage: tavocli upload SERIAL [--full|--new] [--retries N]\n"
      "Identifies the logger and reads its data memory, the whole memory (--full, the default)\n"
      "or only what was not uploaded before (--new), into the raw file\n"
      "DATA/<serial>/raw/<serial>_<time>.z2d, then exports it as EXPORT/<serial>_<time>.csv.\n"
      "A lost connection is retried up to N times in a row (0..100, default 10) when stdin is\n"
      "not a terminal; each block that comes through starts the count again. On a terminal\n"
      "you are asked. A cancelled or failed upload stores nothing; a memory larger than a raw\n"
      "file can carry (2 MiB) is refused before the transfer.\n"
      "Exit codes: 1 the logger does not answer, 3 it has no (new) data.\n"
      "example: tavocli upload 01A2B3 --new\n"}},
    {"export",
     {{"FILE.z2d"},
      {"OUT.csv"},
      0,
      "usage: tavocli export FILE.z2d [OUT.csv]\n"
      "Converts a raw data file into a CSV table, by default in the export folder under the\n"
      "file's name. Needs no dongle. An existing OUT.csv is replaced once the new table is\n"
      "complete; the folder of OUT.csv must exist. FILE.z2d and OUT.csv are regular files.\n"
      "Exit code 3 when the file holds no data.\n"
      "example: tavocli export DATA/1A2B3/raw/1A2B3_20240101120000.z2d table.csv\n"}},
    {"send",
     {{"SERIAL", "TEXT"},
      {},
      kWait,
      "usage: tavocli send SERIAL TEXT [--wait SECONDS]\n"
      "Sends TEXT to the logger as a text command (a TEXT beginning with '$' goes to the\n"
      "dongle without the '$') and prints the text answers that arrive within 3 s (--wait:\n"
      "0..3600 s). Quote a TEXT with blanks; put '--' before a TEXT that begins with '-'.\n"
      "Exit code 1 when the logger does not answer.\n"
      "example: tavocli send 04D518 cs --wait 5\n"}},
};

struct Option_name {
    const char *name;
    Option bit;
};
constexpr Option_name kOptionNames[] = {{"--wait", kWait}, {"--full", kFull},       {"--new", kNew},
                                        {"--yes", kYes},   {"--retries", kRetries}, {"--json", kJson}};

bool parse_seconds(const std::string &text, double &out)
{
    char *end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && out >= 0 && out <= 3600;
}

bool parse_count(const std::string &text, int &out)
{
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !end || *end || v < 0 || v > 100) return false;
    out = static_cast<int>(v);
    return true;
}

// A usage error names the fault, shows the usage line and where the full help is.
int usage_error(const std::string &text, const std::string &command = "")
{
    const auto it = kCommands.find(command);
    return cli::usage_error(text, command, it == kCommands.end() ? nullptr : it->second.help);
}

// Paths of the command line are the caller's; the library changes into the program folder.
std::string absolute(const std::string &path)
{
    std::error_code ec;
    const auto p = std::filesystem::absolute(path, ec);
    return ec ? path : p.string();
}

struct Line {
    std::string name;               // the command
    std::vector<std::string> args;  // its arguments
    unsigned given = 0;             // Option bits seen
    Options o;
    int retries = kDefaultRetries;
    bool help = false;
};

// Reads one option (with its value, from "=value" or the next word); false after a usage error.
bool parse_option(const std::string &word, int argc, char **argv, int &i, Line &l, int &code)
{
    const size_t eq = word.find('=');
    const std::string opt = word.substr(0, eq);
    const bool has_inline = eq != std::string::npos;
    auto value = [&](const char *what, std::string &out) {
        if (has_inline) out = word.substr(eq + 1);
        else if (i + 1 < argc) out = argv[++i];
        else {
            code = usage_error(opt + " needs " + what, l.name);
            return false;
        }
        return true;
    };
    auto flag = [&]() {
        if (!has_inline) return true;
        code = usage_error(opt + " takes no value", l.name);
        return false;
    };
    std::string v;
    if (opt == "--help" || opt == "-h") {
        l.help = true;
        return flag();
    }
    if (opt == "--dongle") {
        if (!value("a URL or a device path", v)) return false;
        if (v.empty()) {
            code = usage_error("--dongle needs a URL or a device path, not an empty text", l.name);
            return false;
        }
        ::setenv("TAVO_DONGLE", v.c_str(), 1);
        return true;
    }
    for (const Option_name &n : kOptionNames)
        if (opt == n.name) l.given |= n.bit;
    if (opt == "--full" || opt == "--new" || opt == "--yes" || opt == "--json") {
        (opt == "--full" ? l.o.full : opt == "--new" ? l.o.only_new : opt == "--yes" ? l.o.yes : l.o.json) = true;
        return flag();
    }
    if (opt == "--wait") {
        if (!value("seconds", v)) return false;
        if (parse_seconds(v, l.o.wait)) return true;
        code = usage_error("--wait takes 0..3600 seconds, not '" + v + "'", l.name);
        return false;
    }
    if (opt == "--retries") {
        if (!value("a number", v)) return false;
        if (parse_count(v, l.retries)) return true;
        code = usage_error("--retries takes 0..100, not '" + v + "'", l.name);
        return false;
    }
    code = usage_error("unknown option '" + word + "'", l.name);
    return false;
}

// Fills l from the command line; returns -1 to go on, else the exit code.
int parse_line(int argc, char **argv, Line &l)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A send text may begin with '-'; only the options tavocli knows are taken from it.
        const bool text_word = l.name == "send" && l.args.size() == 1 && a.rfind("--", 0) != 0;
        int code = kError;
        if (a == "--") {
            for (++i; i < argc; ++i) l.args.emplace_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-' && !text_word) {
            if (!parse_option(a, argc, argv, i, l, code)) return code;
        } else if (l.name.empty()) {
            l.name = a;
        } else {
            l.args.push_back(a);
        }
    }
    return -1;
}

// Checks the arguments and options against the command; returns -1 when they fit.
int check_line(const Line &l, const Command &c)
{
    const size_t n = l.args.size();
    if (n < c.required.size()) return usage_error(std::string("missing ") + c.required[n], l.name);
    if (n > c.required.size() + c.optional.size())
        return usage_error("unexpected argument '" + l.args[c.required.size() + c.optional.size()] + "'", l.name);
    for (const Option_name &o : kOptionNames)
        if ((l.given & o.bit) && !(c.options & o.bit))
            return usage_error(std::string(o.name) + " is not an option of " + l.name, l.name);
    if (l.o.full && l.o.only_new) return usage_error("--full and --new exclude each other", l.name);
    if (l.name == "send" && l.args[1].empty()) return usage_error("TEXT is empty", l.name);
    return -1;
}

int run_command(const Line &l)
{
    const std::string &name = l.name;
    if (name == "list") return cmd_list(l.o);
    if (name == "export") return cmd_export(absolute(l.args[0]), l.args.size() > 1 ? absolute(l.args[1]) : "");
    unsigned serial = 0;
    if (!parse_serial(l.args[0], serial))
        return usage_error("not a logger serial: '" + l.args[0] +
                               "' (1 to 6 hexadecimal digits as 'tavocli list' "
                               "shows them, e.g. 01A2B3 or #01A2B3)",
                           name);
    if (name == "identify") return cmd_identify(serial, l.o);
    if (name == "measure") return cmd_measure(serial, l.o);
    if (name == "sync") return cmd_sync(serial);
    if (name == "clear") return cmd_clear(serial, l.o);
    if (name == "upload") return cmd_upload(serial, l.o);
    return cmd_send(serial, l.args[1], l.o);
}

}  // namespace

int main(int argc, char **argv)
{
    if (int code = store_command(argc, argv); code >= 0) return code;  // import, db, collect
    Line l;
    if (int code = parse_line(argc, argv, l); code >= 0) return code;
    if (l.name.empty()) {
        std::fputs(kUsage, l.help ? stdout : stderr);
        return l.help ? kOk : kError;
    }
    const auto it = kCommands.find(l.name);
    if (it == kCommands.end()) return usage_error("unknown command '" + l.name + "'");
    if (l.help) {
        std::fputs(it->second.help, stdout);
        return kOk;
    }
    if (int code = check_line(l, it->second); code >= 0) return code;

    console_setup(l.retries);
    install_link_notice();
    const int code = run_command(l);
    if (code == kCancelled) complain("cancelled");
    return code;
}
