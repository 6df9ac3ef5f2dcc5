// store_cmds: import, db and collect from their checked command line, and the two store commands.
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
#include <cstring>
#include <string>
#include <vector>

namespace cli {

namespace {

using host::JsonLine;

// Runs import, db and collect: the run_ functions turn a parsed command line into plain arguments
// and set up the console, then hand over to the command. cmd_import and cmd_db first load the
// settings, then open the store, whose default place depends on global_datapath. Import feeds raw
// files into the store one by one; db reads a series back and prints each row as it arrives.
// Results go to stdout and complaints to stderr, so the output can be piped.
const char *status_word(host::ImportStatus st)
{
    switch (st) {
    case host::ImportStatus::Ok: return "ok";
    case host::ImportStatus::NoData: return "no data";
    case host::ImportStatus::BadFile: return "bad file";
    default: return "store failed";
    }
}

// A bad file does not stop the run: the remaining files are still imported and the failure is
// remembered for the exit code. Ctrl-C is looked at between files, so a file already begun is
// finished first.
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
        // With JSON, failed files get a line too, so there is one object per processed file, and
        // the reason is in its error field instead of on stderr.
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
        // An overlong path cuts the line short at the buffer's end.
        std::snprintf(line, sizeof line, "%s: #%06X, %ld lines, %ld new values, %ld events%s", file.c_str(),
                      r.serial, r.lines, r.added, r.events,
                      r.data_errors ? ", conversion errors in the data" : "");
        say(line);
        if (r.untimed)
            complain(file + ": " + std::to_string(r.untimed) +
                     " lines before the file's first time record were not stored (their time is unknown)");
    }
    // Left out with JSON, where stdout must hold nothing but objects.
    if (!json) say("store: " + store->where());
    // An error outranks everything else: one bad file among good ones gives kError. Without
    // errors, kNoData is returned only if no file had data; one good file and one empty file give
    // kOk.
    return worst == kOk && !any_data ? kNoData : worst;
}

// A CSV field: quoted when it holds the separator, a quote or a line break.
std::string csv_field(const std::string &s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    // Quotes inside the field are doubled, so a"b becomes "a""b".
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Ten significant digits without trailing zeros: 21.50 gives "21.5". A missing value gives an
// empty CSV field, not a zero.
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
    // Printed before the query, so that an empty range still yields a CSV with its header.
    if (format == 'c') say("serial,channel,ts,time,value,unit,error");
    long count = 0;
    const bool ok = store->read_series(serial, channel, from, to, [&](const host::SeriesRow &r) {
        // The count is needed afterwards to tell an empty range from a successful read.
        ++count;
        if (format == 'j') {
            JsonLine j;
            j.add("serial", sno)
                .add("channel", r.channel)
                .add("ts", r.ts)
                .add("time", r.time)
                .add("value", r.value);
            j.add("unit", r.unit);
            // The error field appears only beside a null value. CSV has fixed columns and always
            // carries both; the plain text puts the error in the value's column.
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
    // Checked before the count, since a failed read can also have delivered no rows and must not
    // pass for "nothing stored". Rows printed before the failure stay on stdout.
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

// The store's URL of --db; a file's path is made absolute.
std::string db_url(const ParsedLine &l)
{
    const std::string &url = l.text("--db");
    // An empty text is passed on, because open_data_store takes it as the wish for the default
    // store; a URL with "://" is not a path to resolve.
    if (url.empty() || url.find("://") != std::string::npos) return url;
    const bool prefixed = url.rfind("sqlite:", 0) == 0;
    // The seven characters of "sqlite:" are taken off before the path is resolved and put back
    // after: in /home, "sqlite:a.db" becomes "sqlite:/home/a.db".
    return (prefixed ? "sqlite:" : "") + absolute_path(url.substr(prefixed ? 7 : 0));
}

}  // namespace

// Returns null on failure after printing the reason, so callers just end with kError. The settings
// must be loaded before, as the fallback path is built from global_datapath.
std::unique_ptr<host::Store> open_data_store(const std::string &url)
{
    const std::string fallback = std::string(global_datapath) + "/tavo.sqlite";
    // Only the default store gets its folder made here.
    if (url.empty()) host::make_folder(global_datapath);
    std::string error;
    auto store = host::open_store(url, fallback, error);
    if (!store) complain(error);
    return store;
}

int run_import(const ParsedLine &l)
{
    console_setup(0);
    std::vector<std::string> files;
    // The import output names files by these absolute paths, not as the user typed them.
    for (const std::string &f : l.args) files.push_back(absolute_path(f));
    return cmd_import(files, db_url(l), l.has("--json"));
}

int run_db(const ParsedLine &l)
{
    console_setup(0);
    // --csv wins when both formats are given; 't' is the tab-separated text.
    const char format = l.has("--csv") ? 'c' : l.has("--json") ? 'j' : 't';
    // A missing limit becomes the smallest or largest 64-bit time, which leaves that end of the
    // range open.
    return cmd_db(l.serial, l.channel, l.time("--from", INT64_MIN), l.time("--to", INT64_MAX), db_url(l), format);
}

int run_collect(const ParsedLine &l)
{
    CollectOptions o;
    // Without --every there is a single round, and the interval of 0 set below stands for no
    // value.
    o.once = !l.has("--every");
    o.every = l.number("--every", 0);
    o.sync_limit = l.number("--sync-limit", -1);
    o.listen = l.number("--wait", 10);
    o.serials = l.serials("--serials");
    o.mqtt = l.text("--mqtt");
    o.db = db_url(l);
    o.json = l.has("--json");
    // Collecting asks for 2 retries by default, fewer than the kDefaultRetries of the single radio
    // commands.
    console_setup(static_cast<int>(l.number("--retries", 2)));
    return cmd_collect(o);
}

}  // namespace cli
