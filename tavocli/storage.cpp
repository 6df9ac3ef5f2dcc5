// storage: the per-logger data folders, the upload's raw file, the CSV export and the name cache.
#include "storage.h"

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cli {

namespace {

std::string hex(unsigned serial)
{
    char s[16];
    std::snprintf(s, sizeof s, "%X", serial);
    return s;
}

std::string stamp_of(uint32_t sek)
{
    htime t{};
    sek_2_datum(sek, &t);
    return get_htime_str(3, &t);
}

bool make_folder(const std::string &path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

unsigned export_flags()
{
    unsigned f = 0;
    if (global_germanfloat_flag) f |= VP_TXT_DECIMAL_COMMA;
    if (global_extinfo_flag) f |= VP_TXT_EVENTS | VP_TXT_ALARMS;
    return f;
}

// rename() would silently replace a file of the same name (two uploads in one second).
bool rename_no_replace(const std::string &from, const std::string &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// The optional internet copy of the desk program: for loggers with server settings only.
Exit copy_for_internet(const std::string &raw_path, unsigned serial, const std::string &stamp)
{
    const vp_gsmdata_t &g = vp_dinfo.gsmdata;
    if (!global_miniupload_flag || !g.webhost[0] || !g.webscript[0]) return kOk;
    const std::string folder = std::string(global_datapath) + "/in_ok";
    make_folder(folder);
    const std::string copy = folder + "/" + hex(serial) + "_" + stamp + ".z2d";
    std::error_code ec;
    if (!fs::copy_file(raw_path, copy, fs::copy_options::overwrite_existing, ec)) {
        Message(MSG_ERROR, Tavo[31], (fs::exists(raw_path) ? copy : raw_path).c_str());
        return kError;
    }
    Message(MSG_MESSAGE, "Added '%s' to '..\\in_ok\\'", raw_path.c_str());
    return kOk;
}

} // namespace

std::string pc_stamp()
{
    htime t{};
    get_pc_time(&t);
    return get_htime_str(3, &t);
}

std::string raw_path_for(unsigned serial, const std::string &stamp)
{
    const std::string folder = std::string(global_datapath) + "/" + hex(serial) + "/raw";
    make_folder(folder);
    return folder + "/" + hex(serial) + "_" + stamp + ".z2d";
}

Exit store_upload(const std::string &raw_path, unsigned serial, const std::string &stamp)
{
    if (!rename_no_replace(gl_workd, raw_path)) {
        say(Tavo[125]);
        Message(MSG_ERROR, Tavo[126], raw_path.c_str());
        complain(std::string("the uploaded data stay in the work file '") + gl_workd + "' until the next upload");
        return kError;
    }
    return copy_for_internet(raw_path, serial, stamp);
}

bool folder_ready(const std::string &file_path, std::string &folder)
{
    folder = fs::path(file_path).parent_path().string();
    if (!make_folder(folder)) return false;
    return ::access(folder.c_str(), W_OK) == 0;
}

std::string export_path_for(const std::string &raw_path)
{
    const size_t cut = raw_path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? raw_path : raw_path.substr(cut + 1);
    for (char bracket : {'[', ']'}) {
        const size_t at = name.rfind(bracket);
        if (at != std::string::npos) name[at] = '_';
    }
    const size_t dot = name.rfind('.');
    name = (dot == std::string::npos ? name : name.substr(0, dot)) + ".csv";
    return std::string(global_exportpath) + "/" + name;
}

Exit export_raw(const std::string &raw_path, const std::string &out_path)
{
    std::error_code ec;
    if (fs::equivalent(raw_path, out_path, ec)) {
        complain("the CSV table would replace the raw file '" + raw_path + "'; name another OUT.csv");
        return kError;
    }
    const int n = vp_read_raw(raw_path.c_str(), 1);
    if (n < 1) {
        say(Tavo[85]);
        Message(MSG_ERROR, Tavo[86], raw_path.c_str(), n);
        return n == 0 ? kNoData : kError;
    }
    const int r = vp_dinfo_extract(0);
    if (r != 0) {
        say(Tavo[83]);
        Message(MSG_ERROR, Tavo[84], r);
        return kError;
    }
    make_folder(fs::path(out_path).parent_path().string());
    const int d = vp_raw_2_txt(out_path.c_str(), export_flags());
    if (d < -1) {
        say(Tavo[79]);
        Message(MSG_ERROR, Tavo[80], out_path.c_str(), d);
        return kError;
    }
    char line[600];
    std::snprintf(line, sizeof line, Tavo[73], out_path.c_str());
    say(line);
    if (d == -1) say(Tavo[74]);
    return kOk;
}

void save_parameters()
{
    const unsigned serial = vp_dinfo.osdata.sno;
    const std::string folder = std::string(global_datapath) + "/" + hex(serial) + "/par";
    make_folder(folder);
    const std::string base = folder + "/" + hex(serial) + "_" + stamp_of(vp_dinfo.userdata.cookie);
    if (vp_par2text((base + ".txt").c_str()) != 0) Message(MSG_WARNING, Tavo[118], (base + ".txt").c_str());
    if (int c = vp_write_par((base + ".z2p").c_str()); c != 0) Message(MSG_ERROR, Tavo[119], (base + ".z2p").c_str(), c);

    const std::string cache = std::string(gl_path) + "temp";
    make_folder(cache);
    const std::string file = cache + "/" + hex(serial) + ".tmp";
    if (int c = vp_write_par(file.c_str()); c != 0) Message(MSG_ERROR, Tavo[119], file.c_str(), c);
}

std::string cached_name(unsigned serial)
{
    const std::string file = std::string(gl_path) + "temp/" + hex(serial) + ".tmp";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return "";
    // Reading a parameter file replaces the current record; keep it and put it back.
    auto kept = std::make_unique<vp_dinfo_t>(vp_dinfo);
    std::string name;
    if (vp_read_par(file.c_str()) >= 0) name = "(" + std::string(vp_dinfo.userdata.loggername) + ")";
    vp_dinfo = *kept;
    return name.substr(0, 22);
}

} // namespace cli
