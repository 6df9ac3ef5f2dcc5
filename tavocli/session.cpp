// session: the program folder, the engine, waiting for a command, identification.
#include "session.h"

#include "storage.h"

#include <host/engine_client.h>
#include <host/identify_report.h>

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/dll.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/pro.h>
#include <merix/vp.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <unistd.h>

namespace cli {

namespace {

// Identifications (and repeatable commands) before a logger counts as silent; each one already
// wakes it up to 3 times.
constexpr int kIdentifyAttempts = 3;

// The path handed to the library: next to this executable when that folder is writable,
// else the per-user folder, so tavocli, tavoshell and plotix share one program folder.
bool program_path(std::string &out)
{
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    char path[GL_PATH_SIZE];
    if (gl_program_path(exe, path, sizeof path) != 0) return false;
    out = path;
    return true;
}

Exit exit_of(int bk)
{
    switch (bk) {
    case BK_OK: return kOk;
    case BK_NO_CONNECTION: return kNoReply;
    case BK_NO_DATA: return kNoData;
    case BK_CANCELLED: return kCancelled;
    default: return kError;
    }
}

Exit wait_engine(const std::string &label)
{
    host::Result r;
    {
        Progress progress(label);
        host::WaitOptions o;
        o.on_progress = [&](const host::Progress &p) { progress.update(p.percent); };
        o.cancel_requested = interrupted;
        o.show_message = false;  // the bar is cleared before the box
        r = host::wait_command(o);
    }
    MainMessageDisplay();
    return r.cancelled ? kCancelled : exit_of(r.bk);
}

Exit post_and_wait(int cmd, const std::string &label, const std::function<void()> &prepare = {})
{
    if (interrupted()) return kCancelled;  // Ctrl-C between two steps: the next one never starts
    if (host::post_command(cmd, prepare) != host::Post::Ok) {
        complain("the engine is busy");
        return kError;
    }
    return wait_engine(label);
}

void no_dongle_advice()
{
    const char *chosen = std::getenv("TAVO_DONGLE");
    // The port is open and the dongle behind it did not answer: paths and rights are fine.
    if (mx::load(ftdi_init)) {
        mx::load(pc_dong_frq);  // the name is complete once the band is published
        complain(std::string("the port '") + (chosen && *chosen ? chosen : dongle_szPortName) +
                 "' opened, but the dongle behind it did not answer as said above");
        return;
    }
    if (!chosen || !*chosen) {
        complain("no dongle: plug in the wireless USB dongle, or name one with --dongle or TAVO_DONGLE "
                 "(rfc2217://HOST:PORT, e.g. the URL tavosim prints, or a device path such as /dev/ttyUSB0)");
        return;
    }
    const std::string d = chosen;
    if (d.rfind("rfc2217://", 0) == 0)
        // The library has said why (no answer, or a server busy with another client); this says what to do.
        complain("the dongle '" + d +
                 "' could not be used: is the simulator or serial server running there, "
                 "on that host and port, and not in use by another program?");
    else
        complain("the dongle '" + d +
                 "' could not be opened: check the device path, that the dongle is plugged "
                 "in, and your access rights (e.g. the dialout group)");
}

}  // namespace

Exit load_settings()
{
    std::string path;
    if (!program_path(path)) {
        complain("no program folder (next to the executable or under $XDG_DATA_HOME/tavoshell)");
        return kError;
    }
    gl_readini(path.c_str());
    set_lang(gl_lang);
    return kOk;
}

Exit Engine::start()
{
    std::string path;
    if (!program_path(path)) {
        complain("no program folder (next to the executable or under $XDG_DATA_HOME/tavoshell)");
        return kError;
    }
    if (dll_init_merix(path.c_str(), 0) != 0) {
        no_dongle_advice();  // the library named the step, this says what to do
        return kError;
    }
    running_ = true;
    return kOk;
}

Engine::~Engine()
{
    if (!running_) return;
    // The exit waits for the engine; it must not start while a cancelled command still runs.
    while (!host::wait_idle(host::milliseconds(1000))) {}
    dll_exit_merix();
}

namespace {

// A command that got no usable reply may simply be done again: a measurement or a clock
// setting always, an upload while it had not moved a byte yet (its connect failed; the engine
// starts every upload afresh). Erasing is never repeated.
bool repeatable(int cmd)
{
    if (cmd == BK_MEASURE || cmd == BK_SYNC) return true;
    return (cmd == BK_UPLOAD_FULL || cmd == BK_UPLOAD_NEW) && host::engine_progress().total == 0;
}

}  // namespace

Exit run(int cmd, const std::string &label)
{
    Exit e = post_and_wait(cmd, label);
    for (int attempt = 2; e == kNoReply && attempt <= kIdentifyAttempts && repeatable(cmd); ++attempt) {
        complain("no usable reply (attempt " + std::to_string(attempt - 1) + " of " +
                 std::to_string(kIdentifyAttempts) + "), trying again");
        e = post_and_wait(cmd, label);
    }
    return e;
}

void no_reply_advice(unsigned serial, uint32_t damaged_before)
{
    char text[300];
    const uint32_t damaged = pro_damaged_replies() - damaged_before;
    if (damaged == 0)
        std::snprintf(
            text, sizeof text,
            "logger #%06X did not answer: is it in range and awake? 'tavocli list' shows the loggers heard",
            serial);
    else
        std::snprintf(
            text, sizeof text,
            "logger #%06X gave no usable reply: %u damaged frames came in meanwhile (wrong check sums): "
            "the radio is disturbed or the logger at the edge of its range; try again, or move the dongle",
            serial, static_cast<unsigned>(damaged));
    complain(text);
}

namespace {

// One identification; the record is the engine's until it ends.
Exit identify_once(unsigned serial)
{
    return post_and_wait(BK_IDENTIFY, Tavo[LANG_TAVO_IDENTIFY_PROGRESS], [serial] {
        vp_dinfo.nodeinfo.sel_sno = static_cast<uint32_t>(serial);
        vp_dinfo.nodeinfo.valid = 0;
    });
}

// A noisy radio loses or damages a select or wake reply now and then: the identification is
// tried again a few times before the logger counts as silent.
Exit identify_with_retries(unsigned serial)
{
    Exit e = kNoReply;
    for (int attempt = 1; attempt <= kIdentifyAttempts; ++attempt) {
        e = identify_once(serial);
        if (e == kOk || e == kCancelled) return e;
        if (attempt < kIdentifyAttempts) {
            char text[160];
            std::snprintf(text, sizeof text, "no usable reply from logger #%06X (attempt %d of %d), trying again",
                          serial, attempt, kIdentifyAttempts);
            complain(text);
        }
    }
    return e;
}

}  // namespace

Exit identify(unsigned serial, bool report)
{
    const uint32_t damaged_before = pro_damaged_replies();
    const Exit e = identify_with_retries(serial);
    if (e == kCancelled) return e;
    if (e != kOk) {
        say(e == kNoReply ? Tavo[LANG_TAVO_H_IDENTIFY_NO_REPLY] : Tavo[LANG_TAVO_H_IDENTIFY_FAILED]);
        if (e == kNoReply) no_reply_advice(serial, damaged_before);
        return e;
    }
    const std::string first = dll_identify_line(0);
    if (first == Tavo[LANG_TAVO_H_IDENTIFY_LOGGER_FAILED]) {
        say(first);
        return kError;
    }
    vp_dinfo.nodeinfo.sel_sno = 0;
    if (report) {
        say(first);
        for (const std::string &line : host::identify_report_lines()) say(line);
    }
    save_parameters();
    return kOk;
}

}  // namespace cli
