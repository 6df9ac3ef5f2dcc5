// export_step: raw file to CSV table.
#include <host/export_step.h>

#include <host/data_folder.h>
#include <host/lang_text.h>
#include <host/raw_context.h>
#include <host/raw_file_text.h>

#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>
#include <merix/vp_raw.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace host {

namespace {

// Turns a raw data file into a CSV table in three stages that must keep their order: the paths are
// checked, the raw file is loaded into the library's shared record, and the table is written from
// that record. A fault of the paths goes back to the caller as text in problem, while a fault in
// loading or writing is shown through Message and leaves problem empty. write_table gets no raw
// path, so it writes whatever record was loaded last.
ExportResult refused(std::string problem) { return ExportResult{Export::Error, 0, std::move(problem)}; }

// Faults of the paths that the library would meet as a blocking open or a silent replace.
std::string path_problem(const std::string &raw_path, const std::string &out_path, bool create_folder)
{
    std::error_code ec;
    const auto raw = fs::status(raw_path, ec);
    // A missing file is the library's "View File Error" (Code -1); what blocks or is no file is ours.
    if (fs::exists(raw) && !fs::is_regular_file(raw))
        return lang_text(Desk[DESK_EXPORT_RAW_NO_FILE], raw_path.c_str());
    if (fs::equivalent(raw_path, out_path, ec)) return lang_text(Desk[DESK_EXPORT_REPLACES_RAW], raw_path.c_str());
    const auto out = fs::status(out_path, ec);
    if (fs::exists(out) && !fs::is_regular_file(out))
        return lang_text(Desk[DESK_EXPORT_OUT_NO_FILE], out_path.c_str());
    const std::string folder = folder_of(out_path);
    if (folder.empty() || fs::is_directory(folder, ec)) return "";
    if (create_folder && make_folder(folder)) return "";
    return lang_text(Desk[DESK_EXPORT_NO_FOLDER], folder.c_str());
}

// load_raw, also giving the file's own memory bytes.
Export load(const std::string &raw_path, const History &history, std::string *why, int &n)
{
    int r = 0;
    errno = 0;
    n = load_raw_in_context(raw_path, r);
    const int error = errno;
    if (n < 1) {
        if (history) history(Tavo[LANG_TAVO_H_VIEW_ERROR_VIEW]);
        Message(MSG_ERROR, Tavo[LANG_TAVO_VIEW_ERROR], raw_path.c_str(), n);
        if (why) *why = raw_read_problem(n, error);
        return n == 0 ? Export::NoData : Export::Error;
    }
    if (r != 0) {
        if (history) history(Tavo[LANG_TAVO_H_VIEW_ERROR_WORKFILE]);
        Message(MSG_ERROR, Tavo[LANG_TAVO_WORKFILE_ERROR], r);
        if (why) *why = Desk[DESK_EXPORT_IMAGE];
        return Export::Error;
    }
    return Export::Ok;
}

// The file holds fewer memory bytes than its header (read when the upload began) announces for
// a full (0..flash_sapos) or an incremental (rtc_incpos..flash_sapos) upload. A dump has a fixed
// length of its own.
bool cut_short(uint32_t bytes, const vp_dyn_t &dyn)
{
    constexpr uint32_t kDumpBytes = 500000;
    const uint32_t incremental = dyn.flash_sapos > dyn.rtc_incpos ? dyn.flash_sapos - dyn.rtc_incpos : 0;
    return bytes < dyn.flash_sapos && bytes != incremental && bytes != kDumpBytes;
}

}  // namespace

Export load_raw(const std::string &raw_path, const History &history, std::string *why)
{
    int n = 0;
    return load(raw_path, history, why, n);
}

int write_table(const std::string &out_path, unsigned flags, int *error)
{
    auto failed = [&](int code) {
        if (error) *error = errno;
        return code;
    };
    std::string temp;
    const int fd = create_temp_beside(out_path, temp);
    if (fd < 0) return failed(VP_TXT_E_OPEN);
    ::close(fd);
    errno = 0;
    const int d = vp_raw_2_txt(temp.c_str(), flags);
    if (d < VP_TXT_E_DATA) {
        failed(d);
        ::unlink(temp.c_str());
        return d;
    }
    if (::rename(temp.c_str(), out_path.c_str()) != 0) {
        failed(VP_TXT_E_WRITE);
        ::unlink(temp.c_str());
        return VP_TXT_E_WRITE;
    }
    return d;
}

ExportResult export_raw(const std::string &raw_path, const std::string &out_path, bool create_folder,
                        const History &history)
{
    if (std::string p = path_problem(raw_path, out_path, create_folder); !p.empty()) return refused(p);
    std::string why;
    int n = 0;
    if (const Export e = load(raw_path, history, &why, n); e != Export::Ok) return ExportResult{e, 0, why};
    const vp_dyn_t dyn = vp_dinfo.dyn;  // the file's header, before the conversion uses the record
    int error = 0;
    const int d = write_table(out_path, export_flags(), &error);
    if (d < VP_TXT_E_DATA) {
        if (history) history(Tavo[LANG_TAVO_H_EXPORT_ERROR]);
        Message(MSG_ERROR, Tavo[LANG_TAVO_CANT_WRITE], out_path.c_str(), d);
        return ExportResult{Export::Error, 0, table_write_problem(error)};
    }
    char line[600];
    std::snprintf(line, sizeof line, Tavo[LANG_TAVO_H_EXPORTED], out_path.c_str());
    if (history) history(line);
    if (d == VP_TXT_E_DATA && history) history(Tavo[LANG_TAVO_H_CONVERSION_ERRORS]);
    if (cut_short(static_cast<uint32_t>(n), dyn)) {
        const auto incremental = dyn.flash_sapos > dyn.rtc_incpos ? dyn.flash_sapos - dyn.rtc_incpos : 0;
        return ExportResult{Export::Cut, d < 0 ? 0 : d,
                            lang_text(Desk[DESK_EXPORT_CUT], raw_path.c_str(), n,
                                      static_cast<unsigned>(dyn.flash_sapos), static_cast<unsigned>(incremental))};
    }
    if (d == VP_TXT_E_DATA) return ExportResult{Export::DataErrors, 0, ""};
    return ExportResult{Export::Ok, d, ""};
}

}  // namespace host
