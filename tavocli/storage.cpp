// storage: the CSV export, the parameter history and the name cache through the host layer.
#include "storage.h"

#include <host/data_folder.h>
#include <host/export_step.h>
#include <host/record_keeper.h>

#include <merix/vp.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace cli {

namespace {

// Moves uploads, exports and parameter records to their files through the host layer, and turns
// its results into exit codes and terminal messages. The host layer reports its steps through the
// history callback, which prints them with say. The global record vp_dinfo is shared state here:
// save_parameters writes it out, while cached_name overwrites it for a moment and restores it.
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
    host::save_parameters(host::ParameterPlace::History);
    host::save_parameters(host::ParameterPlace::NameCache);
}

std::string cached_name(unsigned serial)
{
    const std::string file = host::name_cache_path(serial);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return "";
    // Reading a parameter file replaces the current record; it is put back.
    host::RecordKeeper keeper;
    if (vp_read_par(file.c_str()) < 0) return "";
    return ("(" + std::string(vp_dinfo.userdata.loggername) + ")").substr(0, 22);
}

}  // namespace cli
