// Program-wide settings and their file "tavoshell.ini" (13 lines, one value each).
#include <merix/gl.h>
#include <merix/msg.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// Keeps the program's settings in globals with built-in defaults, loads them from an ini file in
// the program folder and writes them back. gl_readini first settles gl_path, on which the ini
// file, the work files and relative data paths rest, so it has to run before gl_writeini. Reading
// stops at the first missing value, and the settings from there on keep what they held. Two
// further functions leave the globals alone: they work out the folder of the shared files and a
// program path whose folder can hold the settings.
char gl_path[GL_PATH_SIZE] = "";
char gl_workd[GL_PATH_SIZE] = "tavoworkd.tmp";
char gl_workx[GL_PATH_SIZE] = "tavoworkx.tmp";
int global_comnr = -1;
// Holds the value as read from the file. gl_writeini saves this one, so a later change to
// global_comnr alone is not written.
int global_comnr_init = -1;
char global_datapath[GL_PATH_SIZE] = "./DATA";
char global_exportpath[GL_PATH_SIZE] = "./EXPORT";
int global_germanfloat_flag = 0;
int global_extinfo_flag = 1;
int global_shellview_flag = 0;
int global_intview_flag = 0;
int global_plotix_flag = 1;
int global_miniupload_flag = 0;
int global_hf_kanal = 1;
char gl_lang[GL_LANG_SIZE] = "English";

namespace {

const char INI_NAME[] = "tavoshell.ini";
constexpr int INI_FORMAT = 100;
constexpr int NUMBER_CHARS = 24;
constexpr int TEXT_CHARS = 258;
constexpr int LANG_CHARS = 77;

// Reads at most max_chars characters of the next line (a longer line's rest becomes the next
// value) and cuts it at the first control character. False at end of file.
bool read_value(FILE *f, char *out, int max_chars)
{
    if (!std::fgets(out, max_chars + 1, f)) return false;
    for (char *p = out; *p; ++p) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and a UTF-8
        // path would be cut at its first accented letter.
        if (static_cast<unsigned char>(*p) < ' ') {
            *p = 0;
            break;
        }
    }
    return true;
}

// An empty line or one without leading digits gives 0 and still counts as read; only end of file
// returns false. With a 64-bit long, 3000000000 is clamped to 2147483647.
bool read_number(FILE *f, int *value)
{
    char buf[NUMBER_CHARS + 1];
    if (!read_value(f, buf, NUMBER_CHARS)) return false;
    long v = std::strtol(buf, nullptr, 10);
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *value = static_cast<int>(v);
    return true;
}

// max_chars must not exceed TEXT_CHARS, the room in buf. The detour through buf lets the line be
// longer than out, which gets a cut copy, and leaves out unchanged at end of file.
bool read_text(FILE *f, char *out, int size, int max_chars)
{
    char buf[TEXT_CHARS + 1];
    if (!read_value(f, buf, max_chars)) return false;
    std::snprintf(out, size, "%s", buf);
    return true;
}

// Expects the format number to be consumed already. The order must match the one in gl_writeini,
// since values are known only by their position.
void read_lines(FILE *f)
{
    int reserved = 0;
    if (!read_number(f, &global_comnr)) return;
    global_comnr_init = global_comnr;
    if (!read_text(f, global_datapath, GL_PATH_SIZE, TEXT_CHARS)) return;
    if (!read_text(f, global_exportpath, GL_PATH_SIZE, TEXT_CHARS)) return;
    if (!read_number(f, &global_germanfloat_flag)) return;
    if (!read_number(f, &global_extinfo_flag)) return;
    if (!read_number(f, &global_shellview_flag)) return;
    if (!read_number(f, &global_intview_flag)) return;
    if (!read_number(f, &global_plotix_flag)) return;
    if (!read_number(f, &reserved)) return;
    if (!read_text(f, gl_lang, GL_LANG_SIZE, LANG_CHARS)) return;
    if (!read_number(f, &global_miniupload_flag)) return;
    read_number(f, &global_hf_kanal);
}

// Backslashes of files written elsewhere become '/', then the path is made absolute against the
// program folder, also when changing into it failed. A result that would not fit leaves the path
// as it was.
void make_absolute(char *path)
{
    std::string p(*path ? path : ".");
    for (char &c : p)
        if (c == '\\') c = '/';
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(gl_path) / p, ec);
    if (ec) return;
    std::string s = abs.lexically_normal().string();
    // Normalising "/opt/t/." gives "/opt/t/", so a slash the caller did not write is removed
    // again. The size test spares the root "/".
    if (s.size() > 1 && s.back() == '/' && !std::string_view(path).ends_with('/')) s.pop_back();
    if (s.size() < GL_PATH_SIZE) std::snprintf(path, GL_PATH_SIZE, "%s", s.c_str());
}

}  // namespace

// Returns -1 for a path without '/', -3 when the ini file cannot be opened or does not start with
// INI_FORMAT, and otherwise 0, even if the file ends early. After -3 the default paths are still
// made absolute.
int gl_readini(const char *program_path)
{
    MX_ASSERT(program_path, "parg0");
    std::snprintf(gl_path, sizeof gl_path, "%s", program_path);
    char *slash = std::strrchr(gl_path, '/');
    if (!slash) return -1;
    // The slash stays, so file names can be appended to gl_path directly.
    slash[1] = 0;
    // A relative program path would name another folder once we stand in it.
    if (gl_path[0] != '/') {
        std::error_code ec;
        std::string abs = std::filesystem::absolute(gl_path, ec).lexically_normal().string();
        if (!ec && abs.size() < sizeof gl_path) std::snprintf(gl_path, sizeof gl_path, "%s", abs.c_str());
    }

    if (chdir(gl_path) != 0) {
        // The folder stays the reference for the work files; relative paths resolve against
        // wherever we are.
    }
    std::snprintf(gl_workd, sizeof gl_workd, "%stavoworkd.tmp", gl_path);
    std::snprintf(gl_workx, sizeof gl_workx, "%stavoworkx.tmp", gl_path);

    int result = -3;
    char ini[GL_PATH_SIZE + sizeof INI_NAME];
    std::snprintf(ini, sizeof ini, "%s%s", gl_path, INI_NAME);
    if (FILE *f = std::fopen(ini, "rb")) {
        int format = 0;
        if (read_number(f, &format) && format == INI_FORMAT) {
            result = 0;
            read_lines(f);
        }
        std::fclose(f);
    }
    make_absolute(global_datapath);
    make_absolute(global_exportpath);
    return result;
}

int gl_writeini(void)
{
    char ini[GL_PATH_SIZE + sizeof INI_NAME];
    std::snprintf(ini, sizeof ini, "%s%s", gl_path, INI_NAME);
    FILE *f = std::fopen(ini, "wb");
    if (!f) {
        Message(MSG_ERROR, "Can't write '%s'!", ini);
        return -2;
    }
    // The constant 0 is the tenth value and fills the place that read_lines reads into reserved;
    // dropping it would shift the language and all that follows.
    std::fprintf(f, "%d\n%d\n%s\n%s\n%d\n%d\n%d\n%d\n%d\n%d\n%s\n%d\n%d\n", INI_FORMAT, global_comnr_init,
                 global_datapath, global_exportpath, global_germanfloat_flag, global_extinfo_flag,
                 global_shellview_flag, global_intview_flag, global_plotix_flag, 0, gl_lang,
                 global_miniupload_flag, global_hf_kanal);
    // Output is buffered, so a full disk may only show up when closing.
    if (std::fclose(f) != 0) {
        Message(MSG_ERROR, "Can't write '%s'!", ini);
        return -2;
    }
    return 0;
}

namespace {

// PREFIX/share/tavoshell of an executable in PREFIX/bin, empty when there is no such folder.
std::filesystem::path installed_share(const std::filesystem::path &exe)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Two steps up: "/usr/bin/x" gives "/usr/bin", then "/usr/share/tavoshell".
    fs::path dir = fs::absolute(exe, ec).lexically_normal().parent_path();
    if (ec) return {};
    fs::path share = dir.parent_path() / "share" / "tavoshell";
    return fs::is_directory(share, ec) ? share : fs::path{};
}

int copy_out(const std::string &s, char *out, int size)
{
    // A text that does not fit is refused, not cut; size includes the final NUL, so size 8 takes
    // at most 7 characters.
    if (static_cast<int>(s.size()) >= size) return -1;
    std::snprintf(out, size, "%s", s.c_str());
    return 0;
}

}  // namespace

int gl_shared_path(const char *exe_path, char *out, int size)
{
    if (!exe_path || !out || size <= 0) return -1;
    namespace fs = std::filesystem;
    fs::path folder = installed_share(exe_path);
    if (folder.empty()) {
        std::error_code ec;
        folder = fs::absolute(exe_path, ec).lexically_normal().parent_path();
        if (ec) folder = fs::path(exe_path).parent_path();
    }
    return copy_out(folder.string() + "/", out, size);
}

int gl_program_path(const char *exe_path, char *out, int size)
{
    if (!exe_path || !out || size <= 0) return -1;
    namespace fs = std::filesystem;
    fs::path exe(exe_path);
    fs::path dir = exe.parent_path();
    if (dir.empty()) dir = ".";
    // The executable's own folder serves only if it is writable and has no shared folder beside
    // it; otherwise the settings go to the user's data folder.
    if (installed_share(exe).empty() && access(dir.c_str(), W_OK) == 0) {
        std::error_code ec;
        fs::path abs = fs::absolute(exe, ec);
        return copy_out(ec ? exe.string() : abs.lexically_normal().string(), out, size);
    }
    std::string base;
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.local/share";
    else return -1;
    fs::path folder = fs::path(base) / "tavoshell";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return -1;
    // Keeps the executable's file name because gl_readini cuts everything after the last '/'. No
    // file of that name has to exist there.
    return copy_out((folder / exe.filename()).string(), out, size);
}
