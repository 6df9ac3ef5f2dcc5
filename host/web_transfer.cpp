// web_transfer: one file to an internet server script.
#include <host/web_transfer.h>

#include <host/lang_text.h>
#include <host/record_keeper.h>

#include <merix/lang.h>
#include <merix/vp.h>

namespace host {

std::string raw_file_job(const std::string &path, WebJob &job, int *record_code)
{
    RecordKeeper keeper;
    if (record_code) *record_code = 0;
    if (vp_read_raw(path.c_str(), 1) <= 0) return lang_text(Desk[DESK_WEB_NO_RAW_FILE], path.c_str());
    // A positive code is a warning after a successful decoding (the logger did not yet run the
    // stored parameters): the server settings are there all the same.
    if (const int r = vp_dinfo_extract(0); r < 0) {
        if (record_code) *record_code = r;
        return lang_text(Tavo[LANG_TAVO_FILE_ERROR], r, path.c_str());
    }
    const vp_gsmdata_t &g = vp_dinfo.gsmdata;
    if (!g.webhost[0] || !g.webscript[0]) return lang_text(Desk[DESK_WEB_NO_SERVER], path.c_str());
    job = {g.webhost, g.webscript, path, g.webport};
    return "";
}

std::string parameter_script(const std::string &upload_script)
{
    size_t cut = upload_script.rfind('/');
    if (cut == std::string::npos) cut = upload_script.rfind('\\');
    const std::string folder = cut == std::string::npos ? "" : upload_script.substr(0, cut + 1);
    const std::string name = upload_script.substr(folder.size());
    const size_t dot = name.rfind('.');
    return folder + "cmd2" + (dot == std::string::npos ? ".php" : name.substr(dot));
}

WebOutcome send_web_job(const WebJob &job, const std::function<bool()> &cancelled,
                        const std::function<void(int)> &on_percent)
{
    WebOutcome out;
    switch (post_web_job(job)) {
    case WebPost::Ok: break;
    case WebPost::BadPort: out.error = lang_text(Desk[DESK_WEB_BAD_PORT], job.port); return out;
    case WebPost::BadFile: out.error = Desk[DESK_WEB_BAD_FILE]; return out;
    case WebPost::Busy: out.error = Desk[DESK_WEB_BUSY]; return out;
    }
    const WebResult r = wait_web(cancelled, on_percent);
    out.code = r.code;
    out.sent = r.completed;
    out.ok = out.sent && out.code >= kServerConfirms;
    if (r.cancelled) {
        out.ok = false;
        out.error = "cancelled";  // callers compare this word: it stays as it is
    } else if (out.sent && !out.ok) {
        out.error = lang_text(Tavo[LANG_TAVO_SERVER_ERROR], out.code);
    } else if (!out.sent) {
        out.error = lang_text(Desk[DESK_WEB_UNREACHABLE], job.host.c_str());
    }
    return out;
}

}  // namespace host
