// store_cmds: import, db and collect from their checked command line, and the two store commands.
#include "store_cmds.h"

#include "collect.h"
#include "command_line.h"
#include "console.h"
#include "session.h"

#include <host/backlog.h>
#include <host/collect_json.h>
#include <host/terminal_text.h>
#include <host/data_folder.h>
#include <host/import.h>
#include <host/store.h>

#include <merix/gl.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace cli {

namespace {

using host::JsonLine;

// StoreFailed has no case of its own: it and a status added later both come out as "store failed".
const char *status_word(host::ImportStatus st)
{
    switch (st) {
    case host::ImportStatus::Ok: return "ok";
    case host::ImportStatus::NoData: return "no data";
    case host::ImportStatus::BadFile: return "bad file";
    default: return "store failed";
    }
}

// Imports the files one after another into one store and sums them up in one exit code. A bad file
// or a failed store does not stop the loop: the remaining files are still tried and the failure is
// kept in worst.
Exit cmd_import(const std::vector<std::string> &files, const std::string &db, bool json)
{
    // The settings come first because open_data_store builds its default path from
    // global_datapath.
    if (Exit e = load_settings(); e != kOk) return e;
    auto store = open_data_store(db);
    if (!store) return kError;
    Exit worst = kOk;
    bool any_data = false;
    for (const std::string &file : files) {
        // Ctrl-C is looked at between files, so the import of the current file runs to its end.
        // kCancelled then takes the place of an earlier kError, and files already imported are not
        // undone here.
        if (interrupted()) return kCancelled;
        host::ImportResult r;
        std::string error;
        const host::ImportStatus st = host::import_raw(*store, file, r, error);
        // NoData is not counted as a failure; it matters in the last line alone, when no other
        // file had data.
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
        // In text mode a failed file gives its error and no counts; in JSON mode it still gets a
        // full line, with "error" added.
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
    // An error outranks missing data. One Ok file and one without data give kOk, two without data
    // give kNoData, an Ok file and a bad one give kError. An empty file list gives kNoData as
    // well.
    return worst == kOk && !any_data ? kNoData : worst;
}

// A CSV field: quoted when it holds the separator, a quote or a line break.
std::string csv_field(const std::string &s)
{
    // Plain fields go out unquoted. Otherwise the field is wrapped and inner quotes are doubled:
    // 5" pipe becomes "5"" pipe".
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Ten significant digits without trailing zeros, so 21.50 gives 21.5. A missing value gives an
// empty text, which keeps its CSV column in place. The longest result, such as -1.234567891e-308,
// has 17 characters and fits the buffer.
std::string number_text(const std::optional<double> &v)
{
    if (!v) return "";
    char s[40];
    std::snprintf(s, sizeof s, "%.10g", *v);
    return s;
}

// Prints the stored values of one logger from inside the callback of read_series, row by row,
// without collecting them first. Format is 'c' for CSV, 'j' for one JSON object per row; anything
// else gives tab-separated text. If reading fails after some rows, those are already printed when
// the complaint and kError follow.
Exit cmd_db(unsigned serial, int channel, int64_t from, int64_t to, const std::string &db, char format)
{
    if (Exit e = load_settings(); e != kOk) return e;
    auto store = open_data_store(db);
    if (!store) return kError;
    const std::string sno = host::serial_hex(serial);
    // The heading goes out before the query, so a CSV without rows still has its column names,
    // although the exit code is then kNoData.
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
            // JSON carries "error" just for a row without a value. CSV has a fixed column for it,
            // and the text form puts it where the value would stand.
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
    // read_series also succeeds when nothing matches; the row count is what tells an empty range
    // from a filled one.
    if (count == 0) {
        char text[200];
        std::snprintf(text, sizeof text, "nothing stored for #%06X in that range (store %s)", serial,
                      store->where().c_str());
        complain(text);
        return kNoData;
    }
    return kOk;
}

// 'YYYY-MM-DD hh:mm:ss' of the PC's zone as Unix seconds; 0 for anything else.
int64_t pc_seconds(const std::string &text)
{
    std::string iso;
    int64_t ts = 0;
    // The length check also protects the substr calls below, which throw when the start lies
    // beyond the end of the text.
    if (text.size() != 19) return 0;
    // Rearranged into the day-first form handed to parse_export_time: "2024-03-09 14:05:00"
    // becomes "09.03.2024 14:05:00". The last substr keeps the blank before the time.
    const std::string dotted =
        text.substr(8, 2) + "." + text.substr(5, 2) + "." + text.substr(0, 4) + text.substr(10);
    return host::parse_export_time(dotted, iso, ts) ? ts : 0;
}

// Prints the collectors, then the loggers, then the open alarms, as text or as one JSON object per
// line. The collectors have to come first, since their loop fills the map of periods by which the
// loggers are judged.
Exit cmd_status(const std::string &db, long stale_rounds, bool json)
{
    if (Exit e = load_settings(); e != kOk) return e;
    auto store = open_data_store(db);
    if (!store) return kError;
    std::vector<host::LoggerStatus> loggers;
    std::vector<host::CollectorStatus> collectors;
    host::Backlog backlog;
    std::string error;
    if (!store->read_status(loggers, collectors) || !backlog.load(*store, error)) {
        complain(store->error());
        return kError;
    }
    const std::vector<std::string> waiting = backlog.waiting(global_datapath);
    std::map<std::string, double> every;
    for (const host::CollectorStatus &c : collectors) {
        // Kept by collector name, so that a logger's collector field finds its period in the loop
        // below.
        every[c.name] = c.every;
        if (json) {
            JsonLine j;
            j.add("collector", c.name).add("started", c.started).add("ended", c.ended).add("every", c.every);
            j.add("rounds", c.rounds).add("errors", c.errors).add("backlog", c.backlog);
            say(j.str());
            continue;
        }
        char line[400];
        std::snprintf(line, sizeof line,
                      "collector '%s': last round %s .. %s, %s, %ld rounds, %ld failed, %ld file(s) waiting",
                      host::visible(c.name).c_str(), c.started.c_str(), c.ended.c_str(),
                      c.every > 0 ? ("every " + number_text(c.every) + " s").c_str() : "single rounds", c.rounds,
                      c.errors, c.backlog);
        say(line);
    }
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    Exit result = kOk;
    for (const host::LoggerStatus &l : loggers) {
        // The closing slash makes the prefix test match whole folder names: without it, files in a
        // folder "a12" would also count for a folder "a1".
        const std::string folder = host::stored_name(host::raw_folder(l.serial)) + "/";
        long files = 0;
        for (const std::string &f : waiting)
            if (f.rfind(folder, 0) == 0) ++files;
        // Not read for more than the rounds allowed of the collector that reads it.
        const auto it = every.find(l.collector);
        // A collector that is unknown or runs single rounds has no positive period, so its loggers
        // are not reported as stale.
        const double period = it == every.end() ? 0 : it->second;
        const int64_t read = pc_seconds(l.last_read);
        // With a period of 600 s and 3 rounds allowed the limit is 1800 s: an age of 1800 s still
        // passes, 1801 s is stale. A read time that is empty or cannot be parsed gives 0 and
        // counts as stale.
        const bool stale = period > 0 && (read == 0 || now - read > stale_rounds * period);
        // One stale logger is enough to make the whole command end with kNoReply, which a calling
        // script can test; later loggers do not reset it.
        if (stale) result = kNoReply;
        if (json) {
            JsonLine j;
            j.add("serial", host::serial_hex(l.serial)).add("name", l.name).add("collector", l.collector);
            j.add("last_heard", l.last_seen).add("last_read", l.last_read).add("last_value", l.last_value_time);
            j.add("last_value_ts", l.last_value_ts).add("waiting", files).add("stale", stale);
            if (!l.last_error.empty()) j.add("error", l.last_error);
            say(j.str());
            continue;
        }
        char line[700];
        std::snprintf(line, sizeof line,
                      "#%06X '%s': heard %s, read %s, newest value %s, %ld file(s) waiting%s%s%s", l.serial,
                      host::visible(l.name).c_str(), l.last_seen.empty() ? "never" : l.last_seen.c_str(),
                      l.last_read.empty() ? "never" : l.last_read.c_str(),
                      l.last_value_time.empty() ? "none" : l.last_value_time.c_str(), files,
                      l.last_error.empty() ? "" : ", last error: ", host::visible(l.last_error).c_str(),
                      stale ? ", NOT READ FOR TOO LONG" : "");
        say(line);
    }
    // The open alarms, and when each route last told them.
    std::vector<host::AlarmState> alarms;
    // The key is a pair of route and alarm key, the value the time of telling.
    std::map<std::pair<std::string, std::string>, int64_t> told;
    // Read after the loggers are printed, so a failure here ends with kError behind output that is
    // already out.
    if (!store->load_alarms(alarms) || !store->load_told(told)) {
        complain(store->error());
        return kError;
    }
    for (const host::AlarmState &a : alarms) {
        std::string routes;
        for (const auto &[rk, when] : told) {
            if (rk.second != a.key) continue;
            // Joined as "route time, route time"; an alarm no route has told yet leaves the text
            // empty.
            routes += (routes.empty() ? "" : ", ") + rk.first + " " + host::store_time(when);
        }
        if (json) {
            JsonLine j;
            j.add("alarm", a.key).add("kind", host::kind_name(a.kind)).add("serial", host::serial_hex(a.serial));
            j.add("since", a.since).add("text", a.text).add("told", routes);
            say(j.str());
            continue;
        }
        say("alarm since " + a.since + ": " + host::visible(a.text) +
            (routes.empty() ? ", not told yet" : ", told: " + routes));
    }
    // Open alarms do not change the exit code; it reflects stale loggers.
    return result;
}

}  // namespace

// An empty --db stays empty, which is how open_data_store learns to use its default. Anything with
// "://" is passed on unchanged. Of "sqlite:data/a.sqlite" just the part behind the 7-character
// prefix is made absolute, and the prefix is put back; a bare path is made absolute without one.
std::string db_url(const ParsedLine &l)
{
    const std::string &url = l.text("--db");
    if (url.empty() || url.find("://") != std::string::npos) return url;
    const bool prefixed = url.rfind("sqlite:", 0) == 0;
    return (prefixed ? "sqlite:" : "") + absolute_path(url.substr(prefixed ? 7 : 0));
}

std::unique_ptr<host::Store> open_data_store(const std::string &url, const std::string &client)
{
    const std::string fallback = std::string(global_datapath) + "/tavo.sqlite";
    // The folder is made for the default store alone; for a store named by the user no folder is
    // created here.
    if (url.empty()) host::make_folder(global_datapath);
    std::string error;
    auto store = host::open_store(url, fallback, error, client);
    if (!store) complain(error);
    return store;
}

// The paths are made absolute here, before cmd_import loads the settings and opens the store.
int run_import(const ParsedLine &l)
{
    console_setup(0);
    std::vector<std::string> files;
    for (const std::string &f : l.args) files.push_back(absolute_path(f));
    return cmd_import(files, db_url(l), l.has("--json"));
}

int run_db(const ParsedLine &l)
{
    console_setup(0);
    // --csv wins when --json is given too.
    const char format = l.has("--csv") ? 'c' : l.has("--json") ? 'j' : 't';
    // A missing --from or --to becomes the smallest or largest 64-bit time, which leaves that end
    // of the range open.
    return cmd_db(l.serial, l.channel, l.time("--from", INT64_MIN), l.time("--to", INT64_MAX), db_url(l), format);
}

int run_status(const ParsedLine &l)
{
    console_setup(0);
    // Without --stale a logger may miss three periods of its collector before it counts as stale.
    return cmd_status(db_url(l), static_cast<long>(l.number("--stale", 3)), l.has("--json"));
}

int run_notify(const ParsedLine &l)
{
    console_setup(0);
    if (!l.has("--test")) {
        complain("notify: --test is the only action (the collector sends the real notices)");
        return kError;
    }
    // Copies the rules, the routes and the name; the other options keep the defaults of
    // CollectOptions, and no store is opened here.
    CollectOptions o;
    o.rules = l.text("--rules");
    o.smtp = l.text("--smtp");
    o.mail_to = l.text("--mail-to");
    o.webhook = l.text("--webhook");
    o.name = l.text("--name");
    return cmd_notify_test(o);
}

int run_collect(const ParsedLine &l)
{
    CollectOptions o;
    // Leaving out --every is what selects a single round; every is then 0.
    o.once = !l.has("--every");
    o.every = l.number("--every", 0);
    o.sync_limit = l.number("--sync-limit", -1);
    o.listen = l.number("--wait", 10);
    o.serials = l.serials("--serials");
    o.mqtt = l.text("--mqtt");
    // Set just when given, so that the default prefix in CollectOptions survives.
    if (l.has("--mqtt-prefix")) o.mqtt_prefix = l.text("--mqtt-prefix");
    o.name = l.text("--name");
    o.export_csv = l.has("--export");
    o.keep_days = static_cast<long>(l.number("--keep", 0));
    o.rules = l.text("--rules");
    o.smtp = l.text("--smtp");
    o.mail_to = l.text("--mail-to");
    o.webhook = l.text("--webhook");
    o.db = db_url(l);
    o.json = l.has("--json");
    // The collector takes its retry count from the command line, 2 by default; the other commands
    // here pass 0.
    console_setup(static_cast<int>(l.number("--retries", 2)));
    return cmd_collect(o);
}

}  // namespace cli
