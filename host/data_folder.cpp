// data_folder: the layout of the data and export folders.
#include <host/data_folder.h>

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace host {

std::string serial_text(unsigned serial)
{
    char s[16];
    // Serial 0x01A2B3 gives "1A2B3"; a 32-bit serial needs at most eight digits, so the buffer has
    // room.
    std::snprintf(s, sizeof s, "%X", serial);
    return s;
}

std::string pc_stamp()
{
    htime t{};
    get_pc_time(&t);
    return get_htime_str(3, &t);
}

std::string stamp_of(uint32_t seconds)
{
    htime t{};
    // The layout number is the one pc_stamp uses, so logger times and PC times give file names of
    // the same form.
    sek_2_datum(seconds, &t);
    return get_htime_str(3, &t);
}

std::string raw_folder(unsigned serial)
{
    return std::string(global_datapath) + "/" + serial_text(serial) + "/raw";
}

std::string raw_path(unsigned serial, const std::string &stamp)
{
    return raw_folder(serial) + "/" + serial_text(serial) + "_" + stamp + ".z2d";
}

std::string parameter_base(unsigned serial, const std::string &stamp)
{
    const std::string s = serial_text(serial);
    return std::string(global_datapath) + "/" + s + "/par/" + s + "_" + stamp;
}

std::string internet_copy_path(unsigned serial, const std::string &stamp)
{
    return pending_folder() + serial_text(serial) + "_" + stamp + ".z2d";
}

std::string pending_folder() { return std::string(global_datapath) + "/in_ok/"; }

std::string name_cache_path(unsigned serial)
{
    // Nothing is put between gl_path and the rest, so gl_path must end with its own separator;
    // global_datapath, by contrast, gets a slash added.
    return std::string(gl_path) + "temp/" + serial_text(serial) + ".tmp";
}

std::string partial_path(unsigned serial, const std::string &stamp)
{
    const std::string s = serial_text(serial);
    return std::string(global_datapath) + "/" + s + "/partial/" + s + "_" + stamp + ".partial.z2d";
}

std::string parameter_work_path() { return std::string(gl_path) + "zqworkp.tmp"; }

std::string export_name(const std::string &raw_path)
{
    const size_t cut = raw_path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? raw_path : raw_path.substr(cut + 1);
    // Only the last bracket of each sort changes: "a[1][2].z2d" becomes "a[1]_2_.csv".
    for (char bracket : {'[', ']'}) {
        const size_t at = name.rfind(bracket);
        if (at != std::string::npos) name[at] = '_';
    }
    // The folder part is already cut off, so a dot in a folder name cannot be taken for the
    // extension. Only the last extension goes: "x.partial.z2d" becomes "x.partial.csv".
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".csv";
}

std::string export_path(const std::string &raw_path)
{
    return std::string(global_exportpath) + "/" + export_name(raw_path);
}

unsigned export_flags()
{
    unsigned f = 0;
    if (global_germanfloat_flag) f |= VP_TXT_DECIMAL_COMMA;
    if (global_extinfo_flag) f |= VP_TXT_EVENTS | VP_TXT_ALARMS;
    return f;
}

bool save_parameters(ParameterPlace place)
{
    const unsigned serial = vp_dinfo.osdata.sno;
    bool ok = true;
    std::string path;
    switch (place) {
    case ParameterPlace::WorkFile: path = parameter_work_path(); break;
    case ParameterPlace::NameCache:
        path = name_cache_path(serial);
        // The result is not looked at here; if the folder is missing, the write at the end fails
        // and reports it.
        make_folder(folder_of(path));
        break;
    case ParameterPlace::History: {
        // The stamp comes from the record's cookie, not from the PC clock, so saving a record with
        // an unchanged cookie targets the same two files again.
        const std::string base = parameter_base(serial, stamp_of(vp_dinfo.userdata.cookie));
        make_folder(folder_of(base));
        const std::string text = base + ".txt";
        if (vp_par2text(text.c_str()) != 0) {
            Message(MSG_WARNING, Tavo[LANG_TAVO_DISK_WRITE_FAILURE], text.c_str());
            // No early return: the binary .z2p is still attempted after the text failed, and ok
            // carries the failure to the caller.
            ok = false;
        }
        path = base + ".z2p";
        break;
    }
    }
    // All three places end in this one write; the switch only chooses the path and prepares its
    // folder.
    if (const int c = vp_write_par(path.c_str()); c != 0) {
        Message(MSG_ERROR, Tavo[LANG_TAVO_WRITE_FILE_ERROR], path.c_str(), c);
        ok = false;
    }
    return ok;
}

bool make_folder(const std::string &path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories returns false for a folder that already exists, so the answer comes from
    // looking at the path afterwards. This call also overwrites ec, and a plain file of that name
    // gives false.
    return fs::is_directory(path, ec);
}

std::string folder_of(const std::string &file_path) { return fs::path(file_path).parent_path().string(); }

}  // namespace host
