// upload_flow: size check, folder, command, store, the step per file.
#include <host/upload_flow.h>

#include <host/data_folder.h>
#include <host/lang_text.h>
#include <host/record_keeper.h>

#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/statvfs.h>
#include <unistd.h>

namespace host {

namespace {

constexpr unsigned kSerialMask = 0xFFFFFF;  // serials are 24-bit; the image's word may carry more

bool folder_ready(const std::string &folder) { return make_folder(folder) && ::access(folder.c_str(), W_OK) == 0; }

// A stopped upload: what the work file holds beyond the device image is kept or removed.
void after_stop(const UploadRequest &rq, UploadOutcome &out, const History &say)
{
    struct statvfs fs {};
    out.disk_full = ::statvfs(gl_path, &fs) == 0 && fs.f_bavail == 0;
    if (rq.partial == PartialUpload::Remove) {
        if (std::remove(gl_workd) == 0) out.removed = gl_workd;
        return;
    }
    std::error_code ec;
    const auto size = static_cast<long long>(std::filesystem::file_size(gl_workd, ec));
    const long long image =
        VP_MAP_SENSORDATA + static_cast<long long>(vp_dinfo.osdata.anz_lkan) * vp_dinfo.osdata.size_lkan;
    if (ec || size <= image) return;
    const std::string path = partial_path(out.serial, out.stamp);
    // Where it cannot go, it stays the work file until the next upload.
    if (!make_folder(folder_of(path)) || !move_file(gl_workd, path).ok) return;
    out.kept = path;
    out.kept_bytes = size - image;
    char line[800];
    std::snprintf(line, sizeof line, Desk[DESK_H_PARTIAL_KEPT], out.kept_bytes, path.c_str());
    if (say) say(line);
    Message(MSG_MESSAGE, "%s.", line + 3);
}

}  // namespace

UploadOutcome run_upload(const UploadRequest &rq, const UploadSteps &st)
{
    UploadOutcome out;
    const auto say = [&](const char *line) {
        if (st.history) st.history(line);
    };
    out.serial = vp_dinfo.osdata.sno & kSerialMask;
    out.bytes = upload_bytes(rq.only_new);
    out.stamp = pc_stamp();
    out.raw = raw_path(out.serial, out.stamp);
    // Told before minutes of transfer, not after.
    if (!fits_raw_file(out.bytes)) {
        out.end = UploadEnd::TooLarge;
        say(Tavo[LANG_TAVO_H_UPLOAD_FAILED]);
        return out;
    }
    if (rq.skip_empty && out.bytes == 0) {
        out.end = UploadEnd::NoData;
        return out;
    }
    if (const std::string folder = folder_of(out.raw); !folder_ready(folder)) {
        out.end = UploadEnd::NoFolder;
        out.folder = folder;
        say(Tavo[LANG_TAVO_H_UPLOAD_FAILED]);
        return out;
    }
    const std::string named = lang_text(Tavo[LANG_TAVO_H_UPLOADING], out.raw.c_str());
    if (rq.name_first) say(named.c_str());

    const int bk = st.run(rq.only_new ? BK_UPLOAD_NEW : BK_UPLOAD_FULL, out.bytes);
    if (bk == BK_NO_DATA) {
        // No file was made; the engine's message said why. The record holds the header just read.
        out.end = UploadEnd::NoData;
        if (rq.name_first && st.withdraw) st.withdraw(named);
        say(("-> " + std::string(Bk_u[rq.only_new ? LANG_BKU_NO_NEW_DATA : LANG_BKU_NO_DATA])).c_str());
        return out;
    }
    if (bk != BK_OK) {
        out.end = bk == BK_NO_CONNECTION ? UploadEnd::NoReply
                  : bk == BK_CANCELLED   ? UploadEnd::Cancelled
                                         : UploadEnd::Failed;
        if (bk == BK_NO_CONNECTION) {
            say(Tavo[LANG_TAVO_H_UPLOAD_NO_REPLY]);
        } else {
            say(Tavo[LANG_TAVO_H_UPLOAD_FAILED]);
            msg_beep(MSG_BEEP_ERROR);
        }
        after_stop(rq, out, st.history);
        return out;
    }
    msg_beep(MSG_BEEP_DEFAULT);
    // The logger counts what was read as uploaded; the next offer starts from there.
    set_bigend_u32(vp_dinfo.map + VP_HA_RTC_INCPOS, vp_dinfo.dyn.flash_sapos);
    vp_dinfo.dyn.rtc_incpos = vp_dinfo.dyn.flash_sapos;

    // Named once stored, the file can be opened by whoever reads the line; further parts follow.
    std::vector<std::string> later;
    const History store_history = rq.name_first ? st.history : [&](const char *line) { later.emplace_back(line); };
    const Stored stored =
        store_upload(out.raw, out.serial, out.stamp, store_history, &out.step, &out.kept, &out.files);
    if (stored != Stored::Failed && !rq.name_first) say(named.c_str());
    for (const std::string &line : later) say(line.c_str());
    if (stored == Stored::Failed) {
        out.end = UploadEnd::NotStored;
        out.files.clear();
        return out;
    }
    out.kept.clear();
    if (out.files.empty()) out.files.push_back(out.raw);
    if (stored == Stored::CopyFailed) {
        out.end = UploadEnd::CopyFailed;
        return out;
    }
    if (stored == Stored::Copied) {
        out.copied = true;
        if (st.copied) st.copied();
        for (const std::string &file : out.files) announce_internet_copy(file);
    }
    out.end = UploadEnd::Stored;
    for (const std::string &file : out.files) {
        if (!st.each_file) break;
        // The step may load the file's record (an export does); the logger stays the current one.
        RecordKeeper keeper;
        if (!st.each_file(file)) break;
    }
    return out;
}

std::string upload_problem(const UploadOutcome &out)
{
    switch (out.end) {
    case UploadEnd::Stored:
    case UploadEnd::NoData: return "";
    case UploadEnd::TooLarge:
        return lang_text(Desk[DESK_UPLOAD_HEADER_CORRUPT], out.serial, static_cast<unsigned>(out.bytes),
                         static_cast<unsigned>(kLoggerMemoryMax));
    case UploadEnd::NoFolder: return lang_text(Desk[DESK_UPLOAD_NO_FOLDER], out.folder.c_str());
    case UploadEnd::NoReply:
    case UploadEnd::Cancelled:
    case UploadEnd::Failed: {
        if (!out.kept.empty()) return "";  // the history and the box said where it is
        std::string note = Desk[DESK_UPLOAD_NOTHING_STORED];
        if (!out.removed.empty()) note += lang_text(Desk[DESK_UPLOAD_PART_REMOVED], out.removed.c_str());
        if (out.disk_full) note += lang_text(Desk[DESK_UPLOAD_DISK_FULL], gl_path);
        return note;
    }
    case UploadEnd::NotStored: {
        std::string why = out.step.what;
        if (out.step.error) why += ": " + std::string(std::strerror(out.step.error));
        // The box names the work file as the system does, by a name that is not where it is.
        return lang_text(Desk[DESK_UPLOAD_NOT_STORED], gl_workd, why.c_str(), out.kept.c_str());
    }
    case UploadEnd::CopyFailed: return lang_text(Desk[DESK_UPLOAD_COPY_FAILED], out.raw.c_str());
    }
    return "";
}

}  // namespace host
