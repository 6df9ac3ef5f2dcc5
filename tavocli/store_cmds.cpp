// store_cmds: import, db and collect: their command line, and the two store commands.
#include "store_cmds.h"

#include "collect.h"
#include "command_line.h"
#include "console.h"
#include "session.h"

#include <host/collect_json.h>
#include <host/data_folder.h>
#include <host/import.h>
#include <host/store.h>

#include <merix/gl.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cli {

namespace {

using host::JsonLine;

struct OptionRule {
    const char *name;
    bool value;
    const char *commands;  // the commands that take it, blank-separated
};

constexpr OptionRule kOptions[] = {
    {"--db", true, "import db collect"},
    {"--json", false, "import db collect"},
    {"--csv", false, "db"},
    {"--from", true, "db"},
    {"--to", true, "db"},
    {"--once", false, "collect"},
    {"--every", true, "collect"},
    {"--serials", true, "collect"},
    {"--mqtt", true, "collect"},
    {"--sync-limit", true, "collect"},
    {"--wait", true, "collect"},
    {"--retries", true, "collect"},
};

const std::map<std::string, const char *> kHelp = {
    {"import", "usage: tavocli import FILE.z2d... [--db URL] [--json]\n"
               "Imports raw data files (the desk program's DATA/<serial>/raw/*.z2d) into the measurement store:\n"
               "one series per logger and channel, numbered as the CSV export names the channels (from 1; the\n"
               "housekeeping channels HK-Bat.. as 241..). A value that is already stored is not added again, so\n"
               "a file may be imported twice and a full upload may follow incremental ones. One line per file;\n"
               "--json: one JSON object per file (file, serial, name, lines, added, events, untimed, result).\n"
               "--db: a SQLite file (FILE or sqlite:FILE) or a PostgreSQL server (postgresql://...);\n"
               "default DATA/tavo.sqlite. Exit code 2 when a file could not be imported (the others are),\n"
               "3 when no file held measurements.\n"
               "example: tavocli import DATA/1A2B3/raw/*.z2d\n"},
    {"db", "usage: tavocli db SERIAL [CHANNEL] [--from T] [--to T] [--csv|--json] [--db URL]\n"
           "Prints the stored values of a logger (all channels, or CHANNEL) by time: time, channel, value\n"
           "and unit, separated by tabs; --csv a table with a header line; --json one object per value\n"
           "(serial, channel, ts, time, value, unit, error; value null where the logger stored an error).\n"
           "T: Unix seconds, or local time 'YYYY-MM-DD', 'YYYY-MM-DD hh:mm' or 'YYYY-MM-DD hh:mm:ss'.\n"
           "Exit code 3 when nothing is stored in that range.\n"
           "example: tavocli db 01A2B3 1 --from 2024-01-01 --csv > tank.csv\n"},
    {"collect",
     "usage: tavocli collect [--once | --every SECONDS] [--serials S1,S2,...] [--db URL]\n"
     "                       [--mqtt mqtt://HOST:PORT] [--sync-limit SECONDS] [--wait SECONDS] [--json]\n"
     "One round: listens for the loggers' beacons (--wait, default 10 s), then for each logger heard\n"
     "(or each of --serials): identifies it; when it has new data, uploads them (all of the memory\n"
     "the first time), stores the raw file and the CSV export as the desk program does and imports\n"
     "the new values into the store (--db as for import); with --sync-limit sets its clock when it\n"
     "deviates more than that. A logger that fails is tried again in the next round. Each round ends\n"
     "with one line per logger: serial, name, new lines, bytes, result (--json: JSON objects with\n"
     "the fields serial, name, lines, added, bytes, result, sent, file, error).\n"
     "--every repeats the rounds (the time from start to start) until SIGINT or SIGTERM, which end\n"
     "the running step cleanly. --mqtt publishes live values, alarms and the newly stored values\n"
     "(tavo/<serial>/<channel>, tavo/<serial>/alarm, Home Assistant discovery).\n"
     "Exit codes: 0 every logger read, 1 a logger did not answer or none was heard, 2 an error.\n"
     "example: tavocli collect --every 3600 --mqtt mqtt://localhost:1883\n"},
};

bool takes(const OptionRule &s, const std::string &command)
{
    const std::string list = std::string(" ") + s.commands + " ";
    return list.find(" " + command + " ") != std::string::npos;
}

int usage(const std::string &command, const std::string &text)
{
    const auto it = kHelp.find(command);
    return usage_error(text, command, it == kHelp.end() ? nullptr : it->second);
}

struct Line {
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> opts;
    bool help = false;
};

// The command word: the first word that is neither an option nor the value of --dongle.
std::string command_of(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dongle") ++i;
        else if (a.empty() || a[0] != '-') return a;
    }
    return "";
}

// Fills l; -1 to go on, else the exit code of a usage error.
int parse(int argc, char **argv, Line &l)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.empty() || word[0] != '-' || word == "-") {
            if (l.command.empty()) l.command = word;
            else l.args.push_back(word);
            continue;
        }
        const size_t eq = word.find('=');
        const std::string name = word.substr(0, eq);
        if (name == "--help" || name == "-h") {
            l.help = true;
            continue;
        }
        const OptionRule *rule = nullptr;
        for (const OptionRule &s : kOptions)
            if (name == s.name) rule = &s;
        const bool dongle = name == "--dongle";
        if (!rule && !dongle) return usage(l.command, "unknown option '" + word + "'");
        if (rule && !takes(*rule, l.command)) return usage(l.command, name + " is not an option of " + l.command);
        std::string value;
        if (dongle || rule->value) {
            if (eq != std::string::npos) value = word.substr(eq + 1);
            else if (i + 1 < argc) value = argv[++i];
            else return usage(l.command, name + " needs a value");
            if (value.empty()) return usage(l.command, name + " needs a value, not an empty text");
        } else if (eq != std::string::npos) {
            return usage(l.command, name + " takes no value");
        }
        if (dongle) ::setenv("TAVO_DONGLE", value.c_str(), 1);
        else l.opts[name] = value;
    }
    return -1;
}

bool parse_number(const std::string &text, double lo, double hi, double &out)
{
    char *end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && out >= lo && out <= hi;
}

// Unix seconds, or a local date with an optional time.
bool parse_time(const std::string &t, int64_t &out)
{
    if (!t.empty() && t.find_first_not_of("0123456789") == std::string::npos && t.size() <= 12) {
        out = std::strtoll(t.c_str(), nullptr, 10);
        return true;
    }
    std::tm tm{};
    int y, mo, d, h = 0, mi = 0, s = 0;
    char sep = ' ', extra;
    const int n = std::sscanf(t.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &y, &mo, &d, &sep, &h, &mi, &s, &extra);
    if (!(n == 3 || n == 6 || n == 7) || (n > 3 && sep != ' ' && sep != 'T')) return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
    tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
    tm.tm_isdst = -1;
    out = static_cast<int64_t>(std::mktime(&tm));
    return true;
}

std::string absolute(const std::string &path)
{
    std::error_code ec;
    const auto p = std::filesystem::absolute(path, ec);
    return ec ? path : p.string();
}

const char *status_word(host::ImportStatus st)
{
    switch (st) {
    case host::ImportStatus::Ok: return "ok";
    case host::ImportStatus::NoData: return "no data";
    case host::ImportStatus::BadFile: return "bad file";
    default: return "store failed";
    }
}

Exit cmd_import(const std::vector<std::string> &files, const std::string &db, bool json)
{
    if (Exit e = load_settings(); e != kOk) return e;
    auto store = open_data_store(db);
    if (!store) return kError;
    Exit worst = kOk;
    bool any_data = false;
    for (const std::string &file : files) {
        if (interrupted()) return kCancelled;
        host::ImportResult r;
        std::string error;
        const host::ImportStatus st = host::import_raw(*store, file, r, error);
        if (st == host::ImportStatus::BadFile || st == host::ImportStatus::StoreFailed) worst = kError;
        if (st == host::ImportStatus::Ok) any_data = true;
        if (json) {
            JsonLine j;
            j.add("file", file)
                .add("serial", host::serial_hex(r.serial))
                .add("name", r.name)
                .add("lines", r.lines);
            j.add("added", r.added)
                .add("events", r.events)
                .add("untimed", r.untimed)
                .add("result", status_word(st));
            if (st != host::ImportStatus::Ok) j.add("error", error);
            say(j.str());
            continue;
        }
        if (st != host::ImportStatus::Ok) {
            complain(error);
            continue;
        }
        char line[512];
        std::snprintf(line, sizeof line, "%s: #%06X, %ld lines, %ld new values, %ld events%s", file.c_str(),
                      r.serial, r.lines, r.added, r.events,
                      r.data_errors ? ", conversion errors in the data" : "");
        say(line);
        if (r.untimed)
            complain(file + ": " + std::to_string(r.untimed) +
                     " lines before the file's first time record were not stored (their time is unknown)");
    }
    if (!json) say("store: " + store->where());
    return worst == kOk && !any_data ? kNoData : worst;
}

// A CSV field: quoted when it holds the separator, a quote or a line break.
std::string csv_field(const std::string &s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string number_text(const std::optional<double> &v)
{
    if (!v) return "";
    char s[40];
    std::snprintf(s, sizeof s, "%.10g", *v);
    return s;
}

Exit cmd_db(unsigned serial, int channel, int64_t from, int64_t to, const std::string &db, char format)
{
    if (Exit e = load_settings(); e != kOk) return e;
    auto store = open_data_store(db);
    if (!store) return kError;
    const std::string sno = host::serial_hex(serial);
    if (format == 'c') say("serial,channel,ts,time,value,unit,error");
    long count = 0;
    const bool ok = store->read_series(serial, channel, from, to, [&](const host::SeriesRow &r) {
        ++count;
        if (format == 'j') {
            JsonLine j;
            j.add("serial", sno)
                .add("channel", r.channel)
                .add("ts", r.ts)
                .add("time", r.time)
                .add("value", r.value);
            j.add("unit", r.unit);
            if (!r.value) j.add("error", r.error);
            say(j.str());
        } else if (format == 'c') {
            say(sno + "," + std::to_string(r.channel) + "," + std::to_string(r.ts) + "," + r.time + "," +
                number_text(r.value) + "," + csv_field(r.unit) + "," + csv_field(r.error));
        } else {
            say(r.time + "\t" + std::to_string(r.channel) + "\t" + (r.value ? number_text(r.value) : r.error) +
                "\t" + r.unit);
        }
    });
    if (!ok) {
        complain(store->error());
        return kError;
    }
    if (count == 0) {
        char text[200];
        std::snprintf(text, sizeof text, "nothing stored for #%06X in that range (store %s)", serial,
                      store->where().c_str());
        complain(text);
        return kNoData;
    }
    return kOk;
}

int run_db(const Line &l)
{
    if (l.args.empty()) return usage("db", "missing SERIAL");
    if (l.args.size() > 2) return usage("db", "unexpected argument '" + l.args[2] + "'");
    unsigned serial = 0;
    if (!parse_serial(l.args[0], serial)) return usage("db", "not a logger serial: '" + l.args[0] + "'");
    double channel = 0;
    if (l.args.size() > 1 && !parse_number(l.args[1], 1, 255, channel))
        return usage("db", "CHANNEL is a number 1..255, not '" + l.args[1] + "'");
    int64_t from = INT64_MIN, to = INT64_MAX;
    if (auto it = l.opts.find("--from"); it != l.opts.end() && !parse_time(it->second, from))
        return usage("db", "--from takes Unix seconds or YYYY-MM-DD[ hh:mm[:ss]], not '" + it->second + "'");
    if (auto it = l.opts.find("--to"); it != l.opts.end() && !parse_time(it->second, to))
        return usage("db", "--to takes Unix seconds or YYYY-MM-DD[ hh:mm[:ss]], not '" + it->second + "'");
    if (l.opts.count("--csv") && l.opts.count("--json")) return usage("db", "--csv and --json exclude each other");
    const char format = l.opts.count("--csv") ? 'c' : l.opts.count("--json") ? 'j' : 't';
    const auto db = l.opts.count("--db") ? l.opts.at("--db") : "";
    return cmd_db(serial, static_cast<int>(channel), from, to, db, format);
}

int run_collect(const Line &l)
{
    if (!l.args.empty()) return usage("collect", "unexpected argument '" + l.args[0] + "'");
    CollectOptions o;
    const auto opt = [&](const char *name) { return l.opts.count(name) ? l.opts.at(name) : std::string(); };
    if (l.opts.count("--every")) {
        if (l.opts.count("--once")) return usage("collect", "--once and --every exclude each other");
        if (!parse_number(opt("--every"), 1, 31 * 86400, o.every))
            return usage("collect", "--every takes 1..2678400 seconds, not '" + opt("--every") + "'");
        o.once = false;
    }
    if (l.opts.count("--sync-limit") && !parse_number(opt("--sync-limit"), 0, 86400 * 366, o.sync_limit))
        return usage("collect", "--sync-limit takes 0..31622400 seconds, not '" + opt("--sync-limit") + "'");
    if (l.opts.count("--wait") && !parse_number(opt("--wait"), 0, 3600, o.listen))
        return usage("collect", "--wait takes 0..3600 seconds, not '" + opt("--wait") + "'");
    for (std::string rest = opt("--serials"); !rest.empty();) {
        const size_t comma = rest.find(',');
        const std::string one = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        unsigned serial = 0;
        if (!parse_serial(one, serial)) return usage("collect", "not a logger serial in --serials: '" + one + "'");
        o.serials.push_back(serial);
    }
    o.mqtt = opt("--mqtt");
    if (!o.mqtt.empty() && o.mqtt.rfind("mqtt://", 0) != 0)
        return usage("collect", "--mqtt takes mqtt://HOST[:PORT], not '" + o.mqtt + "'");
    o.db = opt("--db");
    o.json = l.opts.count("--json") > 0;
    double retries = 2;
    if (l.opts.count("--retries") && !parse_number(opt("--retries"), 0, 100, retries))
        return usage("collect", "--retries takes 0..100, not '" + opt("--retries") + "'");
    console_setup(static_cast<int>(retries));
    return cmd_collect(o);
}

}  // namespace

std::unique_ptr<host::Store> open_data_store(const std::string &url)
{
    const std::string fallback = std::string(global_datapath) + "/tavo.sqlite";
    if (url.empty()) host::make_folder(global_datapath);
    std::string error;
    auto store = host::open_store(url, fallback, error);
    if (!store) complain(error);
    return store;
}

int store_command(int argc, char **argv)
{
    const std::string command = command_of(argc, argv);
    if (!kHelp.count(command)) return -1;
    Line l;
    if (int code = parse(argc, argv, l); code >= 0) return code;
    if (l.help) {
        std::fputs(kHelp.at(command), stdout);
        return kOk;
    }
    // Paths of the command line are the caller's; the library changes into the program folder.
    if (auto it = l.opts.find("--db"); it != l.opts.end() && it->second.find("://") == std::string::npos) {
        const bool prefixed = it->second.rfind("sqlite:", 0) == 0;
        it->second = (prefixed ? "sqlite:" : "") + absolute(it->second.substr(prefixed ? 7 : 0));
    }
    if (command == "collect") return run_collect(l);
    console_setup(0);
    const std::string db = l.opts.count("--db") ? l.opts.at("--db") : "";
    if (command == "db") return run_db(l);
    if (l.args.empty()) return usage("import", "missing FILE.z2d");
    std::vector<std::string> files;
    for (const std::string &f : l.args) files.push_back(absolute(f));
    return cmd_import(files, db, l.opts.count("--json") > 0);
}

}  // namespace cli
