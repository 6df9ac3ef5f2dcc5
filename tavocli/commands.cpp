// commands: list, identify, measure, sync, clear, upload, export, send.
#include "commands.h"

#include "json_reports.h"
#include "session.h"
#include "storage.h"

#include <host/data_folder.h>
#include <host/list_markers.h>
#include <host/terminal_text.h>
#include <host/upload_flow.h>

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/dll.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/pro.h>
#include <merix/vp.h>
#include <merix/vp_raw.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

// Formats one number into a fixed buffer; snprintf cuts anything past 299 characters instead of
// overrunning it.
std::string format(const char *fmt, unsigned value)
{
    char s[300];
    std::snprintf(s, sizeof s, fmt, value);
    return s;
}

std::string format(const char *fmt, const char *text)
{
    char s[600];
    std::snprintf(s, sizeof s, fmt, text);
    return s;
}

// Goes through whole milliseconds so that fractions of a second survive: 2.5 becomes 2500 ms, and
// anything below one millisecond is dropped.
Clock::duration seconds(double s) { return std::chrono::milliseconds(static_cast<long long>(s * 1000)); }

// Text answers arrive in the ring buffer byte by byte; lines end at a line feed, a carriage
// return or at 120 characters. What the terminal would obey shows as an escape (host::visible).
class TextLines {
public:
    // The checks come before the append, so a byte that arrives when the line is already too long
    // starts the next line and is not lost. A carriage return followed by a line feed flushes
    // twice, but the second flush finds nothing and prints no blank line.
    void feed(int c)
    {
        if (c == '\n' || c == '\r' || line_.size() > 120) flush();
        if (c != '\n' && c != '\r') line_ += static_cast<char>(c);
    }
    void flush()
    {
        if (!line_.empty()) say(host::visible(line_));
        line_.clear();
    }

private:
    // Keeps an unfinished line between calls, since one answer may be spread over several polls of
    // the ring buffer.
    std::string line_;
};

// "#0A1B2C  200  *    <ALARM>  name": the list row of one entry; the name is logger data.
std::string list_row(int index)
{
    const hello_entry *e = hello_index[index];
    // The flags are loaded once, so the marker and the alarm in a row come from the same snapshot
    // even if the entry changes meanwhile.
    const uint32_t flags = e ? mx::load(e->flags) : 0;
    // The host API's list shows a text message once; this list only names the connection.
    const host::Marker m = host::marker_of(flags & ~uint32_t(HELLO_MSG));
    const char *mark = m == host::Marker::None ? "" : host::marker_text(m, host::MarkerStyle::Compact);
    const char *alarm = host::alarm_text(host::alarm_of(flags));
    const unsigned serial = static_cast<unsigned>(dll_hello_serial(index));
    // strnlen bounds the copy because a name that fills the whole field has no terminating zero.
    std::string name = e ? std::string(e->loggername, strnlen(e->loggername, sizeof e->loggername)) : "";
    if (name.empty()) name = cached_name(serial);
    char row[160];
    std::snprintf(row, sizeof row, "#%06X  %3d  %-3s  %-7s  ", serial, dll_hello_rssi(index), mark, alarm);
    // The name is appended outside the fixed buffer, so its length can't cut the row short.
    std::string text = row + host::visible(name);
    // Removes the padding left at the end when the name, and perhaps the alarm too, is empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

Exit cmd_list(const Options &o)
{
    Engine engine;
    if (Exit e = engine.start(); e != kOk) return e;
    // A negative wait selects the default of 5 seconds. With a wait of 0 the loop below never runs
    // and count stays 0.
    const auto end = Clock::now() + seconds(o.wait < 0 ? 5 : o.wait);
    int count = 0;
    {
        // The enclosing block ends the progress display's lifetime before any row is printed.
        Progress progress("Listening...");
        const auto start = Clock::now();
        while (Clock::now() < end && !interrupted()) {
            const int n = dll_hello_periodisch(0);
            // Only the magnitude is kept, so count can serve as the upper bound for the row loop.
            count = n < 0 ? -n : n;
            const auto spent = std::chrono::duration<double>(Clock::now() - start).count();
            const auto total = std::chrono::duration<double>(end - start).count();
            // Share of the waiting time in percent: 1.25 s spent of 5 s gives 25.
            progress.update(total > 0 ? static_cast<int>(spent * 100 / total) : 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        if (!interrupted()) progress.update(100);
    }
    if (interrupted()) return kCancelled;
    // Stops at the first index that fails dll_hello_check, even if count is higher. The rows go
    // out before the link test, so what was heard is still shown when the command ends in an
    // error.
    for (int i = 0; i < count && dll_hello_check(i); ++i) say(o.json ? json_list_row(i) : list_row(i));
    // Loggers heard before the dongle went are no answer to who is in range now.
    if (mx::load(pro_link_state) != PRO_LINK_UP) {
        complain(
            std::string(count ? "the loggers above were heard before the dongle was lost; it" : "the dongle") +
            " was lost while listening and is not back: check its cable or serial server, then list again");
        return kError;
    }
    // Tested after the link state, so an empty list caused by a lost dongle isn't blamed on the
    // loggers' range.
    if (count == 0) {
        complain("no logger heard: are the loggers in range and switched on? A logger says hello only every "
                 "few seconds; try a longer --wait");
        return kNoReply;
    }
    return kOk;
}

Exit cmd_identify(unsigned serial, const Options &o)
{
    Engine engine;
    if (Exit e = engine.start(); e != kOk) return e;
    const Exit e = identify(serial, !o.json);
    if (e == kOk && o.json) say(json_identify());
    return e;
}

Exit cmd_measure(unsigned serial, const Options &o)
{
    Engine engine;
    if (Exit e = engine.start(); e != kOk) return e;
    if (Exit e = identify(serial, false); e != kOk) return e;
    const Exit e = run(BK_MEASURE, Tavo[LANG_TAVO_MEASURE_PROGRESS]);
    if (e != kOk) {
        // Cancelling returns without a message; only a missing reply and other failures are
        // explained.
        if (e != kCancelled)
            say(e == kNoReply ? Tavo[LANG_TAVO_H_MEASURE_NO_REPLY] : Tavo[LANG_TAVO_H_MEASURE_FAILED]);
        return e;
    }
    if (o.json) {
        for (const std::string &row : json_measure()) say(row);
        return kOk;
    }
    say(dll_messwerte_line(0, 1));
    for (int n = 1; n <= VP_CHANNELS; ++n) {
        // Channels without a line, null or empty, are skipped, so the table may have fewer rows
        // than VP_CHANNELS.
        const char *line = dll_messwerte_line(n, 1);
        if (line && *line) say(line);
    }
    return kOk;
}

Exit cmd_sync(unsigned serial)
{
    Engine engine;
    if (Exit e = engine.start(); e != kOk) return e;
    if (Exit e = identify(serial, false); e != kOk) return e;
    const Exit e = run(BK_SYNC, Tavo[LANG_TAVO_SYNC_PROGRESS]);
    if (e != kCancelled)
        say(e == kOk        ? Tavo[LANG_TAVO_H_SYNC_OK]
            : e == kNoReply ? Tavo[LANG_TAVO_H_SYNC_NO_REPLY]
                            : Tavo[LANG_TAVO_H_SYNC_FAILED]);
    return e;
}

Exit cmd_clear(unsigned serial, const Options &o)
{
    // Refuses before the engine is started, so without --yes nothing is sent to the logger.
    if (!o.yes) {
        complain(format("clear erases all data on the logger #%06X; nothing was erased. Upload the data first, "
                        "then add --yes to clear the logger's memory",
                        serial));
        return kError;
    }
    Engine engine;
    if (Exit e = engine.start(); e != kOk) return e;
    if (Exit e = identify(serial, false); e != kOk) return e;
    say(Tavo[LANG_TAVO_H_CLEARING]);
    const Exit e = run(BK_CLEAR, Tavo[LANG_TAVO_CLEAR_PROGRESS]);
    if (e == kOk) {
        // Runs only after the clear returned kOk; a failed or cancelled clear leaves the map as it
        // was.
        vp_map_erase();
        say(Tavo[LANG_TAVO_H_CLEAR_OK]);
        say(Tavo[LANG_TAVO_H_CLEARED]);
    } else if (e != kCancelled) {
        say(e == kNoReply ? Tavo[LANG_TAVO_H_CLEAR_NO_REPLY] : Tavo[LANG_TAVO_H_CLEAR_FAILED]);
    }
    return e;
}

Exit cmd_upload(unsigned serial, const Options &o)
{
    Engine engine;
    if (Exit e = engine.start(); e != kOk) return e;
    if (Exit e = identify(serial, false); e != kOk) return e;
    host::UploadRequest rq;
    rq.only_new = o.only_new;
    // A memory over one raw file is stored in parts; each becomes a table of its own.
    Exit worst = kOk;
    host::UploadSteps st;
    // run() returns an Exit, while the upload flow works with engine codes, so bk_of translates
    // the result back.
    st.run = [](int command, uint32_t) { return bk_of(run(command, Tavo[LANG_TAVO_UPLOAD_PROGRESS])); };
    st.history = [](const char *line) { say(line); };
    st.each_file = [&](const std::string &file) {
        // Keeps the first export failure, not the gravest, and returns true whatever the export
        // gave. If the second of three parts fails, its code stays in worst even if the third
        // fails differently.
        if (Exit x = export_raw(file, host::export_path(file), true); x != kOk && worst == kOk) worst = x;
        return true;
    };
    const host::UploadOutcome out = host::run_upload(rq, st);
    if (const std::string problem = host::upload_problem(out); !problem.empty()) complain(problem);
    switch (out.end) {
    // Export failures count only when the upload itself was stored; any other end decides the exit
    // code alone.
    case host::UploadEnd::Stored: return worst;
    case host::UploadEnd::NoReply: return kNoReply;
    case host::UploadEnd::NoData: return kNoData;
    case host::UploadEnd::Cancelled: return kCancelled;
    default: return kError;
    }
}

Exit cmd_export(const std::string &raw_path, const std::string &out_path)
{
    // No Engine is created here, so exporting a raw file needs no dongle; the settings are loaded
    // directly instead.
    if (Exit e = load_settings(); e != kOk) return e;
    // The export folder of the settings is made; a folder the user named must exist.
    if (out_path.empty()) return export_raw(raw_path, host::export_path(raw_path), true);
    return export_raw(raw_path, out_path, false);
}

Exit cmd_send(unsigned serial, const std::string &text, const Options &o)
{
    Engine engine;
    if (Exit e = engine.start(); e != kOk) return e;
    // Empties the ring buffer first, so leftovers of earlier text aren't printed as the answer to
    // this command.
    while (bk_asciibuffer_get() >= 0) {}
    // As the service terminal does: address the logger for this one command, no identification.
    static std::string pascii;
    // A leading '$' sends the text to the dongle and is stripped: "$abc" goes out as "abc" with
    // BK_DONGLE_ASCII.
    const bool to_dongle = !text.empty() && text[0] == '$';
    pascii = to_dongle ? text.substr(1) : text;
    // bk_pascii is a bare pointer into pascii. The string is static so the pointer outlives this
    // call, and it must be set again after each assignment because that may move the buffer.
    bk_pascii = pascii.data();
    vp_dinfo.osdata.sno = serial;
    vp_dinfo.nodeinfo.valid = 1;
    if (to_dongle) {
        say(format("<Dongle: '%s'>", host::visible(pascii).c_str()));
    } else {
        // A very long command is cut in this echo only; pascii itself keeps the full text.
        char head[400];
        std::snprintf(head, sizeof head, Term[LANG_TERM_COMMAND_FOR], serial, host::visible(pascii).c_str());
        say(head);
    }
    // Read before the command runs, so no_reply_advice has a starting value to compare with.
    const uint32_t damaged_before = pro_damaged_replies();
    const Exit e = run(to_dongle ? BK_DONGLE_ASCII : BK_ASCII, "Send...");
    // Withdrawn before any of the returns below, so a serial number set by hand doesn't stay
    // marked as valid.
    vp_dinfo.nodeinfo.valid = 0;
    if (e == kCancelled) return e;
    say(e == kOk ? Term[LANG_TERM_WAKE_OK] : Term[LANG_TERM_NO_REPLY]);
    if (e == kNoReply && !to_dongle) no_reply_advice(serial, damaged_before);
    if (e != kOk) return e;

    TextLines lines;
    // The full window is waited out, 3 seconds by default, even if text has already arrived, as
    // nothing here marks the end of an answer.
    const auto end = Clock::now() + seconds(o.wait < 0 ? 3 : o.wait);
    while (Clock::now() < end && !interrupted()) {
        int c;
        while ((c = bk_asciibuffer_get()) >= 0) lines.feed(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Prints a last line that came without a line end; this also happens after an interrupt, so
    // text already received is still shown.
    lines.flush();
    return interrupted() ? kCancelled : kOk;
}

}  // namespace cli
