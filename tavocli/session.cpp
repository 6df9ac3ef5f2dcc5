// session: the program folder, the engine, waiting for a command, identification.
#include "session.h"

#include "storage.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/dll.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace cli {

namespace {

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
    bool cancel_sent = false;
    {
        Progress progress(label);
        while (mx::load(bk_command) != 0) {
            if (interrupted() && !cancel_sent) {
                bk_set_command(-1);
                cancel_sent = true;
            }
            progress.update(mx::load(bk_transfer_percent));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!cancel_sent && mx::load(bk_result) == BK_OK) progress.update(mx::load(bk_transfer_percent));
    }
    MainMessageDisplay();
    return cancel_sent ? kCancelled : exit_of(mx::load(bk_result));
}

// The progress word still holds the last command's end; the next command starts from 0.
bool post(int cmd)
{
    if (mx::load(bk_command) != 0) return false;
    mx::store(bk_transfer_percent, 0);
    return bk_set_command(cmd) == 0;
}

void no_dongle_advice()
{
    const char *chosen = std::getenv("TAVO_DONGLE");
    if (!chosen || !*chosen) {
        complain("no dongle: plug in the wireless USB dongle, or name one with --dongle or TAVO_DONGLE "
                 "(rfc2217://HOST:PORT, e.g. the URL tavosim prints, or a device path such as /dev/ttyUSB0)");
        return;
    }
    const std::string d = chosen;
    if (d.rfind("rfc2217://", 0) == 0)
        complain("the dongle '" + d + "' did not answer: is the simulator or serial server running there, "
                 "on that host and port?");
    else
        complain("the dongle '" + d + "' could not be opened: check the device path, that the dongle is plugged "
                 "in, and your access rights (e.g. the dialout group)");
}

} // namespace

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
        no_dongle_advice(); // the library named the step, this says what to do
        return kError;
    }
    running_ = true;
    return kOk;
}

Engine::~Engine()
{
    if (!running_) return;
    // The exit waits for the engine; it must not start while a cancelled command still runs.
    while (mx::load(bk_command) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    dll_exit_merix();
}

Exit run(int cmd, const std::string &label)
{
    if (interrupted()) return kCancelled; // Ctrl-C between two steps: the next one never starts
    if (!post(cmd)) {
        complain("the engine is busy");
        return kError;
    }
    return wait_engine(label);
}

void no_reply_advice(unsigned serial)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "logger #%06X did not answer: is it in range and awake? 'tavocli list' shows the loggers heard",
                  serial);
    complain(text);
}

Exit identify(unsigned serial, bool report)
{
    if (interrupted()) return kCancelled;
    mx::store(bk_transfer_percent, 0);
    if (dll_identify_start(static_cast<int>(serial)) != 0) {
        complain("the engine is busy");
        return kError;
    }
    const Exit e = wait_engine(Tavo[51]);
    if (e == kCancelled) return e;
    if (e != kOk) {
        say(e == kNoReply ? Tavo[52] : Tavo[53]);
        if (e == kNoReply) no_reply_advice(serial);
        return e;
    }
    const std::string first = dll_identify_line(0);
    if (first == Tavo[55]) {
        say(first);
        return kError;
    }
    vp_dinfo.nodeinfo.sel_sno = 0;
    if (report) {
        say(first);
        for (int kind = 1; kind <= 10; ++kind) {
            const char *line = dll_identify_line(kind);
            if (line && *line) say(line);
        }
    }
    save_parameters();
    return kOk;
}

} // namespace cli
