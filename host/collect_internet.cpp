// collect_internet: the pending files of <data>/in_ok to their internet servers, unattended.
#include <host/collect_internet.h>
#include <host/data_folder.h>
#include <host/web_transfer.h>

#include <merix/gl.h>
#include <merix/msg.h>
#include <merix/vp.h>
#include <merix/web.h>

#include <algorithm>
#include <filesystem>

namespace host {

namespace {

namespace fs = std::filesystem;

constexpr size_t kPendingMax = 30;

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

// One pending file to the server its own parameters name, through the one web transfer.
SentFile send_one(const std::string &path, const std::function<bool()> &cancelled)
{
    SentFile s;
    s.path = path;
    WebJob job;
    if (s.error = raw_file_job(path, job); !s.error.empty()) return s;
    const WebOutcome out = send_web_job(job, cancelled, {});
    s.ok = out.ok;
    s.code = out.code;
    if (!s.ok) s.error = out.error + (out.sent ? "" : " (the file stays pending)");
    return s;
}

}  // namespace

std::vector<std::string> pending_files()
{
    std::vector<std::string> kept;
    std::error_code ec;
    const std::string folder = pending_folder();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code kind;  // an entry that cannot be looked at is skipped, the listing goes on
        if (!is_pending_name(name) || !it->is_regular_file(kind)) continue;
        if (kept.size() == kPendingMax) break;  // the rest waits for a later round
        kept.push_back(folder + name);
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

std::vector<SentFile> send_pending_files(const std::function<bool()> &cancelled)
{
    std::vector<SentFile> sent;
    const std::vector<std::string> files = pending_files();
    if (files.empty()) return sent;
    for (const std::string &path : files) {
        if (cancelled && cancelled()) break;
        sent.push_back(send_one(path, cancelled));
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
