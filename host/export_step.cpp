// export_step: raw file to CSV table.
#include <host/export_step.h>

#include <host/data_folder.h>
#include <host/raw_context.h>

#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>
#include <merix/vp_raw.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace host {

namespace {

ExportResult refused(std::string problem) { return ExportResult{Export::Error, 0, std::move(problem)}; }

// Faults of the paths that the library would meet as a blocking open or a silent replace.
std::string path_problem(const std::string &raw_path, const std::string &out_path, bool create_folder)
{
    std::error_code ec;
    const auto raw = fs::status(raw_path, ec);
    // A missing file is the library's "View File Error" (Code -1); what blocks or is no file is ours.
    if (fs::exists(raw) && !fs::is_regular_file(raw))
        return "'" + raw_path + "' is not a regular file (a folder, FIFO or device)";
    if (fs::equivalent(raw_path, out_path, ec))
        return "the CSV table would replace the raw file '" + raw_path + "'; name another OUT.csv";
    const auto out = fs::status(out_path, ec);
    if (fs::exists(out) && !fs::is_regular_file(out))
        return "'" + out_path + "' is not a regular file (a folder, FIFO or device); name a file for the table";
    const std::string folder = folder_of(out_path);
    if (folder.empty() || fs::is_directory(folder, ec)) return "";
    if (create_folder && make_folder(folder)) return "";
    return "the folder '" + folder + "' does not exist; create it first or name another OUT.csv";
}

}  // namespace

Export load_raw(const std::string &raw_path, const History &history)
{
    int r = 0;
    const int n = load_raw_in_context(raw_path, r);
    if (n < 1) {
        if (history) history(Tavo[LANG_TAVO_H_VIEW_ERROR_VIEW]);
        Message(MSG_ERROR, Tavo[LANG_TAVO_VIEW_ERROR], raw_path.c_str(), n);
        return n == 0 ? Export::NoData : Export::Error;
    }
    if (r != 0) {
        if (history) history(Tavo[LANG_TAVO_H_VIEW_ERROR_WORKFILE]);
        Message(MSG_ERROR, Tavo[LANG_TAVO_WORKFILE_ERROR], r);
        return Export::Error;
    }
    return Export::Ok;
}

int write_table(const std::string &out_path, unsigned flags)
{
    std::string temp;
    const int fd = create_temp_beside(out_path, temp);
    if (fd < 0) return VP_TXT_E_OPEN;
    ::close(fd);
    const int d = vp_raw_2_txt(temp.c_str(), flags);
    if (d < VP_TXT_E_DATA || ::rename(temp.c_str(), out_path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return d < VP_TXT_E_DATA ? d : VP_TXT_E_WRITE;
    }
    return d;
}

ExportResult export_raw(const std::string &raw_path, const std::string &out_path, bool create_folder,
                        const History &history)
{
    if (std::string p = path_problem(raw_path, out_path, create_folder); !p.empty()) return refused(p);
    if (const Export e = load_raw(raw_path, history); e != Export::Ok) return ExportResult{e, 0, ""};
    const int d = write_table(out_path, export_flags());
    if (d < VP_TXT_E_DATA) {
        if (history) history(Tavo[LANG_TAVO_H_EXPORT_ERROR]);
        Message(MSG_ERROR, Tavo[LANG_TAVO_CANT_WRITE], out_path.c_str(), d);
        return ExportResult{Export::Error, 0, ""};
    }
    char line[600];
    std::snprintf(line, sizeof line, Tavo[LANG_TAVO_H_EXPORTED], out_path.c_str());
    if (history) history(line);
    if (d == VP_TXT_E_DATA) {
        if (history) history(Tavo[LANG_TAVO_H_CONVERSION_ERRORS]);
        return ExportResult{Export::DataErrors, 0, ""};
    }
    return ExportResult{Export::Ok, d, ""};
}

}  // namespace host
