// storage: the upload's raw file, the CSV export and the name cache through the host layer.
#include "storage.h"

#include <host/data_folder.h>
#include <host/export_step.h>
#include <host/upload_file.h>

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace cli {

namespace {

void history(const char *line) { say(line); }

}  // namespace

Exit store_upload(const std::string &raw_path, unsigned serial, const std::string &stamp,
                  std::vector<std::string> &stored)
{
    host::FileStep step;
    std::string kept;
    // The first file is said before the further parts the host names while storing.
    std::vector<std::string> later;
    const auto collect = [&](const char *line) { later.emplace_back(line); };
    const host::Stored r = host::store_upload(raw_path, serial, stamp, collect, &step, &kept, &stored);
    if (stored.empty()) stored.push_back(raw_path);
    if (r != host::Stored::Failed) {
        // Said once the files are there: a script that reads these lines may open them.
        char first[600];
        std::snprintf(first, sizeof first, Tavo[LANG_TAVO_H_UPLOADING], raw_path.c_str());
        say(first);
    }
    for (const std::string &line : later) say(line);
    switch (r) {
    case host::Stored::Ok: return kOk;
    case host::Stored::Copied:
        for (const std::string &file : stored) host::announce_internet_copy(file);
        return kOk;
    case host::Stored::CopyFailed: return kError;
    case host::Stored::Failed: break;
    }
    stored.clear();
    std::string why = step.what;
    if (step.error) why += ": " + std::string(std::strerror(step.error));
    // The box names the work file as the system does, by a name that is not where it is.
    complain(std::string("the upload's work file ('zq_workd.tmp' above) is '") + gl_workd + "': could not " + why +
             "; the uploaded data are kept in '" + kept +
             "': copy them into the data folder by hand, or make room and upload again");
    return kError;
}

bool folder_ready(const std::string &file_path, std::string &folder)
{
    folder = host::folder_of(file_path);
    if (!host::make_folder(folder)) return false;
    return ::access(folder.c_str(), W_OK) == 0;
}

Exit export_raw(const std::string &raw_path, const std::string &out_path, bool create_folder)
{
    const host::ExportResult r = host::export_raw(raw_path, out_path, create_folder, history);
    // What happened, after the library's box when there was one.
    if (!r.problem.empty()) complain(r.problem);
    switch (r.code) {
    case host::Export::Ok:
    case host::Export::DataErrors: return kOk;
    case host::Export::NoData: return kNoData;
    case host::Export::Cut:
    case host::Export::Error: break;
    }
    return kError;
}

void save_parameters()
{
    const unsigned serial = vp_dinfo.osdata.sno;
    const std::string base = host::parameter_base(serial, host::stamp_of(vp_dinfo.userdata.cookie));
    host::make_folder(host::folder_of(base));
    if (vp_par2text((base + ".txt").c_str()) != 0)
        Message(MSG_WARNING, Tavo[LANG_TAVO_DISK_WRITE_FAILURE], (base + ".txt").c_str());
    if (int c = vp_write_par((base + ".z2p").c_str()); c != 0)
        Message(MSG_ERROR, Tavo[LANG_TAVO_WRITE_FILE_ERROR], (base + ".z2p").c_str(), c);

    const std::string file = host::name_cache_path(serial);
    host::make_folder(host::folder_of(file));
    if (int c = vp_write_par(file.c_str()); c != 0)
        Message(MSG_ERROR, Tavo[LANG_TAVO_WRITE_FILE_ERROR], file.c_str(), c);
}

std::string cached_name(unsigned serial)
{
    const std::string file = host::name_cache_path(serial);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return "";
    // Reading a parameter file replaces the current record; keep it and put it back.
    auto kept = std::make_unique<vp_dinfo_t>(vp_dinfo);
    std::string name;
    if (vp_read_par(file.c_str()) >= 0) name = "(" + std::string(vp_dinfo.userdata.loggername) + ")";
    vp_dinfo = *kept;
    return name.substr(0, 22);
}

}  // namespace cli
