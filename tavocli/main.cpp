// tavocli: a headless host program on top of libmerix, for scripts and servers. Parses the
// command line and runs one command; the exit code tells the outcome.
#include "commands.h"
#include "console.h"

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
    "usage: tavocli [--dongle URL] COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  list                           loggers in range: serial, signal, marks, name\n"
    "  identify SERIAL                identify a logger and print its status report\n"
    "  measure SERIAL                 take one measurement and print the values\n"
    "  sync SERIAL                    set the logger's clock to the PC's clock\n"
    "  clear SERIAL --yes             erase the logger's data memory, start a new record\n"
    "  upload SERIAL [--full|--new]   read the data memory to disk and export it as CSV\n"
    "  export FILE.z2d [OUT.csv]      convert a raw data file into a CSV table\n"
    "  send SERIAL TEXT               send a text command, print the text answers\n"
    "\n"
    "options:\n"
    "  --dongle URL   the dongle: rfc2217://HOST:PORT or a device path such as /dev/ttyUSB0\n"
    "                 (default: $TAVO_DONGLE, else the first wireless USB dongle found)\n"
    "  --help         this text; 'tavocli COMMAND --help' explains one command\n"
    "\n"
    "SERIAL is a logger's serial number in hexadecimal as 'list' shows it: #0A1B2C or 0A1B2C.\n"
    "Progress goes to stderr (a bar on a terminal), results to stdout.\n"
    "exit codes: 0 ok, 1 no reply, 2 error, 3 no data, 4 cancelled (Ctrl-C).\n";

struct Command {
    int positional;      // required arguments
    int optional;        // further optional arguments
    const char *help;
};

const std::map<std::string, Command> kCommands = {
    {"list", {0, 0,
              "usage: tavocli list [--wait SECONDS]\n"
              "Listens to the loggers' hello beacons (5 s by default) and prints one line per logger\n"
              "heard: serial, signal value (0..255), marks, name. Marks: '*' connected to this dongle,\n"
              "'(*)' to another one, '^' connected; '<ALARM>' active alarm, '(Alarm)' alarm in the\n"
              "data. A name in parentheses comes from the parameters saved at the last identification.\n"
              "Exit code 1 when no logger was heard.\n"}},
    {"identify", {1, 0,
                  "usage: tavocli identify SERIAL\n"
                  "Connects the logger, reads its device information and prints the status report: clock\n"
                  "and its deviation from the PC clock, memory use, period, alarms. Its parameters are\n"
                  "saved in the data folder (par) and in the name cache, as the desk program does.\n"}},
    {"measure", {1, 0,
                 "usage: tavocli measure SERIAL\n"
                 "Identifies the logger, makes it take one measurement now and prints the values (the\n"
                 "measurement is not logged).\n"}},
    {"sync", {1, 0,
              "usage: tavocli sync SERIAL\n"
              "Identifies the logger and sets its clock to the PC's clock.\n"}},
    {"clear", {1, 0,
               "usage: tavocli clear SERIAL --yes\n"
               "Identifies the logger and erases its data memory; a new record starts. Without --yes\n"
               "nothing is erased. Upload the data first.\n"}},
    {"upload", {1, 0,
                "usage: tavocli upload SERIAL [--full|--new] [--retries N]\n"
                "Identifies the logger and reads its data memory, the whole memory (--full, the default)\n"
                "or only what was not uploaded before (--new), into the raw file\n"
                "DATA/<serial>/raw/<serial>_<time>.z2d, then exports it as EXPORT/<serial>_<time>.csv.\n"
                "A lost connection is retried N times (default 2) when stdin is not a terminal; on a\n"
                "terminal you are asked. Exit code 3 when the logger has no (new) data.\n"}},
    {"export", {1, 1,
                "usage: tavocli export FILE.z2d [OUT.csv]\n"
                "Converts a raw data file into a CSV table, by default in the export folder under the\n"
                "file's name. Needs no dongle. Exit code 3 when the file holds no data.\n"}},
    {"send", {2, 0,
              "usage: tavocli send SERIAL TEXT [--wait SECONDS]\n"
              "Sends TEXT to the logger as a text command (a TEXT beginning with '$' goes to the\n"
              "dongle without the '$') and prints the text answers that arrive within 3 s (--wait).\n"}},
};

bool parse_serial(const std::string &text, unsigned &serial)
{
    std::string s = text;
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    serial = static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 16));
    return serial != 0;
}

bool parse_seconds(const char *text, double &out)
{
    char *end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && out >= 0 && out <= 3600;
}

int usage_error(const std::string &text, const char *help)
{
    std::fprintf(stderr, "tavocli: %s\n%s", text.c_str(), help);
    return kError;
}

// Paths of the command line are the caller's; the library changes into the program folder.
std::string absolute(const std::string &path)
{
    std::error_code ec;
    const auto p = std::filesystem::absolute(path, ec);
    return ec ? path : p.string();
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args;
    Options o;
    bool help = false;
    int retries = 2;
    std::string name;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char *what) -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tavocli: %s needs %s\n", a.c_str(), what);
                std::exit(kError);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") help = true;
        else if (a == "--dongle") ::setenv("TAVO_DONGLE", value("a URL or a device path"), 1);
        else if (a == "--full") o.full = true;
        else if (a == "--new") o.only_new = true;
        else if (a == "--yes") o.yes = true;
        else if (a == "--wait") {
            if (!parse_seconds(value("seconds"), o.wait)) return usage_error("--wait takes 0..3600 seconds", "");
        } else if (a == "--retries") {
            const char *v = value("a number");
            char *end = nullptr;
            retries = static_cast<int>(std::strtol(v, &end, 10));
            if (!end || *end || retries < 0 || retries > 100) return usage_error("--retries takes 0..100", "");
        } else if (a == "--") {
            for (++i; i < argc; ++i) args.emplace_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-' && name != "send") {
            return usage_error("unknown option " + a, kUsage);
        } else if (name.empty()) {
            name = a;
        } else {
            args.push_back(a);
        }
    }
    if (name.empty()) {
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? kOk : kError;
    }
    const auto it = kCommands.find(name);
    if (it == kCommands.end()) return usage_error("unknown command '" + name + "'", kUsage);
    const Command &c = it->second;
    if (help) {
        std::fputs(c.help, stdout);
        return kOk;
    }
    const int n = static_cast<int>(args.size());
    if (n < c.positional || n > c.positional + c.optional) return usage_error("wrong arguments", c.help);
    if (o.full && o.only_new) return usage_error("--full and --new exclude each other", c.help);

    console_setup(retries);
    if (name == "list") return cmd_list(o);
    if (name == "export") return cmd_export(absolute(args[0]), n > 1 ? absolute(args[1]) : "");
    unsigned serial = 0;
    if (!parse_serial(args[0], serial)) return usage_error("not a logger serial: '" + args[0] + "'", c.help);
    if (name == "identify") return cmd_identify(serial);
    if (name == "measure") return cmd_measure(serial);
    if (name == "sync") return cmd_sync(serial);
    if (name == "clear") return cmd_clear(serial, o);
    if (name == "upload") return cmd_upload(serial, o);
    return cmd_send(serial, args[1], o);
}
