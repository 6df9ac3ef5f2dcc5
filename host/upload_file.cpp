// upload_file: the work file to the data folder, and the internet copy.
#include <host/upload_file.h>

#include <host/data_folder.h>

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>
#include <merix/vp_raw.h>

#include <filesystem>
#include <system_error>

namespace host {

namespace {

// Takes the finished work file into the data folder and, if the settings ask for it, copies it
// from there for the internet. store_upload drives both steps; the result tells the caller which
// one failed.
bool internet_copy_wanted()
{
    const vp_gsmdata_t &g = vp_dinfo.gsmdata;
    return global_miniupload_flag && g.webhost[0] && g.webscript[0];
}

}  // namespace

uint32_t upload_bytes(bool only_new)
{
    const vp_dyn_t &dyn = vp_dinfo.dyn;
    if (!only_new) return dyn.flash_sapos;
    // Guards the unsigned subtraction: 5000 and 4200 give 800, but 4200 and 5000 would wrap to a
    // huge amount and give 0 instead.
    return dyn.flash_sapos > dyn.rtc_incpos ? dyn.flash_sapos - dyn.rtc_incpos : 0;
}

bool fits_raw_file(uint32_t bytes) { return bytes <= VP_RAW_MEMORY_MAX; }

std::string kept_path(unsigned serial, const std::string &stamp)
{
    return std::string(gl_path) + "temp/" + serial_text(serial) + "_" + stamp + ".z2d";
}

Stored store_upload(const std::string &raw, unsigned serial, const std::string &stamp, const History &history,
                    FileStep *step, std::string *kept)
{
    make_folder(folder_of(raw));
    // The result is saved before the fallback move below, so step reports the first failure and
    // not that of moving the file aside.
    const FileStep moved = move_file(gl_workd, raw);
    if (step) *step = moved;
    if (!moved.ok) {
        if (history) history(Tavo[LANG_TAVO_H_UPLOAD_FAILED_2]);
        Message(MSG_ERROR, Tavo[LANG_TAVO_CANT_RENAME], raw.c_str());
        const std::string aside = kept_path(serial, stamp);
        make_folder(folder_of(aside));
        if (kept) *kept = move_file(gl_workd, aside).ok ? aside : std::string(gl_workd);
        else move_file(gl_workd, aside);
        return Stored::Failed;
    }
    if (!internet_copy_wanted()) return Stored::Ok;
    const std::string copy = internet_copy_path(serial, stamp);
    make_folder(folder_of(copy));
    // Copies from raw, as the work file has been moved by now. A failure here leaves the raw file
    // in place.
    const FileStep copied = copy_file(raw, copy, true);
    if (!copied.ok) {
        std::error_code ec;
        // Picks the path to name in the message: the copy if the source exists, otherwise raw.
        // With ec, exists() reports errors without throwing.
        const bool source_there = std::filesystem::exists(raw, ec);
        Message(MSG_ERROR, Tavo[LANG_TAVO_CANT_OPEN_FILE], (source_there ? copy : raw).c_str());
        return Stored::CopyFailed;
    }
    return Stored::Copied;
}

void announce_internet_copy(const std::string &raw)
{
    Message(MSG_MESSAGE, "Added '%s' to '..\\in_ok\\'", raw.c_str());
}

}  // namespace host
