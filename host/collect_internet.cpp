// collect_internet: the pending files of <data>/in_ok to their internet servers, unattended.
#include <host/collect_internet.h>
#include <host/record_keeper.h>

#include <merix/atomic.hpp>
#include <merix/gl.h>
#include <merix/msg.h>
#include <merix/vp.h>
#include <merix/web.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace host {

namespace {

namespace fs = std::filesystem;

// Takes raw files waiting in a folder to the servers named in their own parameters, one after the
// other, and deletes those that were confirmed. send_pending_files() gets the sorted paths from
// pending_files() and hands them to send_one(), which loads the file into vp_dinfo, gives the job
// to the upload thread and sleeps in wait_web() until web_command is idle. Only then does it read
// web_result and web_rep_code.
constexpr size_t kPendingMax = 30;
constexpr int kServerConfirms = 1000;
constexpr auto kThreadStart = std::chrono::milliseconds(1000);

// serial "_" stamp ".z2d": 19 characters from the first "_", ".z2d" from the first ".".
bool is_pending_name(const std::string &name)
{
    // 19 is the underscore, a 14-character stamp and ".z2d": 1A2B3C_20240102030405.z2d has 25
    // characters with the underscore at 6, and 25 - 6 = 19. An extra dot before the extension
    // rules a name out.
    const size_t us = name.find('_'), dot = name.find('.');
    return us != std::string::npos && dot != std::string::npos && name.size() - us == 19 &&
           name.substr(dot) == ".z2d";
}

// Waits for the upload thread; a cancel is passed on to it.
void wait_web(const std::function<bool()> &cancelled)
{
    bool cancel_sent = false;
    while (mx::load(web_command) != WEB_IDLE) {
        // The cancel is stored once; the loop still waits for idle, so the thread has ended the
        // job before its result is read.
        if (!cancel_sent && cancelled && cancelled()) {
            mx::store(web_command, static_cast<int>(WEB_CANCEL));
            cancel_sent = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SentFile send_one(const std::string &path, const std::function<bool()> &cancelled)
{
    SentFile s;
    s.path = path;
    RecordKeeper keeper;
    if (vp_read_raw(path.c_str(), 1) <= 0 || vp_dinfo_extract(0) < 0 || !vp_dinfo.gsmdata.webhost[0]) {
        s.error = "no internet server in the file's parameters";
        return s;
    }
    const vp_gsmdata_t &gsm = vp_dinfo.gsmdata;
    if (web_prepare(gsm.webhost, gsm.webscript, path.c_str(), "", "", gsm.webport) != 0) {
        s.error = "the file cannot be read for the transfer";
        return s;
    }
    if (web_set_command(WEB_UPLOAD) != 0) {
        s.error = "the upload thread is busy";
        return s;
    }
    wait_web(cancelled);
    s.code = mx::load(web_rep_code);
    // Both must hold: web_result 0 with code 200 is an answer, but no confirmation, and the file
    // stays.
    s.ok = mx::load(web_result) == 0 && s.code >= kServerConfirms;
    if (!s.ok)
        s.error = mx::load(web_result) == 0 ? "the server reports error code " + std::to_string(s.code)
                                            : std::string("the server cannot be reached (the file stays pending)");
    return s;
}

}  // namespace

std::vector<std::string> pending_files()
{
    std::vector<std::string> kept;
    std::error_code ec;
    // A missing folder sets ec and gives an empty list instead of an exception.
    for (fs::directory_iterator it(fs::path(global_datapath) / "in_ok", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!is_pending_name(it->path().filename().string())) continue;
        if (kept.size() == kPendingMax) break;  // the rest waits for a later round
        kept.push_back(it->path().string());
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

std::vector<SentFile> send_pending_files(const std::function<bool()> &cancelled)
{
    std::vector<SentFile> sent;
    const std::vector<std::string> files = pending_files();
    if (files.empty()) return sent;
    if (web_start() == 0) std::this_thread::sleep_for(kThreadStart);
    for (const std::string &path : files) {
        if (cancelled && cancelled()) break;
        sent.push_back(send_one(path, cancelled));
        // The failed file stays in the returned list as its last entry, with the reason in error.
        if (!sent.back().ok) {
            MainMessageDisplay();  // the upload thread's own words on the failure, and cleared
            break;
        }
        std::error_code ec;
        fs::remove(path, ec);
    }
    return sent;
}

}  // namespace host
