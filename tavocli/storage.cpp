// storage: the CSV export, the parameter history and the name cache through the host layer.
#include "storage.h"

#include <host/data_folder.h>
#include <host/export_step.h>

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace cli {

namespace {

void history(const char *line) { say(line); }

}  // namespace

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
