// upload_file: the work file to the data folder (in parts when it holds more than a raw file),
// and the internet copy.
#include <host/upload_file.h>

#include <host/data_folder.h>

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>
#include <merix/vp_raw.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

constexpr size_t kHeader = VP_MAP_PARAM;  // headers A and B
constexpr uint32_t kParamMax = 3112;      // the raw reader's largest parameter area
// A part ends at a line end within this much of the limit, else at the limit: parts stay near
// the limit, so a full logger memory needs at most nine, named [2] .. [9] in order.
constexpr size_t kSeamWindow = 64 * 1024;

// Takes the finished work file into the data folder and, if the settings ask for it, copies it
// from there for the internet. store_upload drives both steps; the result tells the caller which
// one failed.
bool internet_copy_wanted()
{
    const vp_gsmdata_t &g = vp_dinfo.gsmdata;
    return global_miniupload_flag && g.webhost[0] && g.webscript[0];
}

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void put_be32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

FileStep failed(const char *what, const std::string &path, int error)
{
    return FileStep{false, error, std::string(what) + " '" + path + "'"};
}

class File {
public:
    explicit File(int fd) : fd_(fd) {}
    ~File()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    int get() const { return fd_; }
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool read_at(int fd, uint8_t *p, size_t n, uint64_t at)
{
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, off_t(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = EIO;
            return false;
        }
        p += r;
        n -= size_t(r);
        at += uint64_t(r);
    }
    return true;
}

bool write_all(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// An escape record (FE 02 .. FE 13) starts at p: a stuffed value byte is FE 00 or FE 01, so
// an FE followed by 2 or more is always a record's first byte, and it ends the line before it.
bool escape_at(const std::vector<uint8_t> &m, size_t p)
{
    return p + 1 < m.size() && m[p] == 0xFE && m[p + 1] >= 2 && m[p + 1] <= 0x13 && (p == 0 || m[p - 1] != 0xFE);
}

// The last place at or before limit where a measurement line starts, the records read from the
// first byte of m on (a record's start): an escape record, or a value record whose channel is
// not above the one before it in the line. 0 when none was found before the records stopped
// making sense (erased or unknown bytes).
size_t last_line_start(const std::vector<uint8_t> &m, size_t limit, int format)
{
    size_t best = 0, p = 0;
    int last = -1;  // channel of the line's last value record; -1 = no line open
    // n stuffed value bytes from p on
    auto value = [&](int n) {
        for (; n > 0; --n) {
            if (p >= m.size() || m[p] == 0xFF) return false;
            if (m[p] != 0xFE) {
                ++p;
            } else if (p + 1 < m.size() && m[p + 1] <= 1) {
                p += 2;
            } else {
                return false;
            }
        }
        return true;
    };
    while (p <= limit && p < m.size()) {
        const size_t at = p;
        int type = m[p];
        if (type == 0xFF) break;
        if (type == 0xFE) {
            if (p + 1 >= m.size() || m[p + 1] == 1 || m[p + 1] > 0x13) break;
            type = 254 + m[p + 1];
            ++p;
        }
        ++p;
        const bool escape = type > 254;
        if (at > 0 && (escape || last < 0 || type <= last)) best = at;
        last = escape ? -1 : type;
        if (!value(escape || (format == 2 && type < 240) ? 4 : 2)) break;
    }
    return best;
}

// Where a part of more than a raw file's memory ends: before the last line that starts within
// the limit; where the records cannot be followed, before the last escape record near it; else
// at the limit.
size_t seam(const std::vector<uint8_t> &m, int format)
{
    const size_t limit = VP_RAW_MEMORY_MAX, floor = limit - kSeamWindow;
    if (const size_t at = last_line_start(m, limit, format); at > floor) return at;
    for (size_t at = limit; at > floor; --at)
        if (escape_at(m, at)) return at;
    return limit;
}

// The work file as the engine left it: the image and where its memory bytes lie in the
// logger's memory, read from the header written with them.
struct WorkImage {
    std::vector<uint8_t> image;
    uint64_t memory = 0;  // memory bytes in the file
    uint32_t start = 0;   // memory position of the first of them
};

bool read_work_image(int fd, WorkImage &w)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    uint8_t head[kHeader];
    if (uint64_t(st.st_size) < kHeader || !read_at(fd, head, kHeader, 0)) return false;
    const uint32_t param = uint32_t(head[VP_HA_LENGTH]) << 8 | head[VP_HA_LENGTH + 1];
    if (param == 0 || param > kParamMax || uint64_t(st.st_size) < kHeader + param) return false;
    w.image.resize(kHeader + param);
    if (!read_at(fd, w.image.data(), w.image.size(), 0)) return false;
    w.memory = uint64_t(st.st_size) - w.image.size();
    const uint32_t incpos = be32(head + VP_HA_RTC_INCPOS), sapos = be32(head + VP_HA_FLASH_SAPOS);
    // An incremental upload holds rtc_incpos..flash_sapos; a full one starts at 0.
    w.start = incpos > 0 && sapos > incpos && w.memory == sapos - incpos ? incpos : 0;
    return true;
}

// A part written under a temporary name beside its target, synced; published later.
struct Part {
    std::string target, temp;
};

FileStep write_part(const std::string &target, const std::vector<uint8_t> &image, const uint8_t *bytes, size_t n,
                    Part &part)
{
    part.target = target;
    std::string temp;
    File out(create_temp_beside(target, temp));
    if (out.get() < 0) return failed("create", target, errno);
    part.temp = temp;  // only a temporary of ours is ever removed
    if (!write_all(out.get(), image.data(), image.size()) || !write_all(out.get(), bytes, n) ||
        ::fsync(out.get()) != 0 || !out.close())
        return failed("write", errno == ENOSPC ? target : temp, errno);
    return FileStep{};
}

// Undoes a store that failed: the parts already in place and every temporary.
void remove_parts(const std::vector<Part> &parts, size_t published)
{
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i < published) ::unlink(parts[i].target.c_str());
        else if (!parts[i].temp.empty()) ::unlink(parts[i].temp.c_str());
    }
}

// Writes the work file as raw and its parts; the work file stays. All or nothing.
FileStep store_in_parts(int fd, const WorkImage &w, const std::string &raw, std::vector<std::string> &stored)
{
    std::vector<Part> parts;
    std::vector<uint8_t> chunk;
    uint64_t done = 0;  // memory bytes of the work file already in a part
    FileStep step;
    while (step.ok && done < w.memory) {
        const uint64_t left = w.memory - done;
        // Two bytes beyond the limit show whether a record begins right there.
        chunk.resize(size_t(std::min<uint64_t>(left, uint64_t(VP_RAW_MEMORY_MAX) + 2)));
        if (!read_at(fd, chunk.data(), chunk.size(), w.image.size() + done)) {
            step = failed("read", gl_workd, errno);
            break;
        }
        const size_t take = left > VP_RAW_MEMORY_MAX ? seam(chunk, w.image[VP_HA_DATENFORMAT]) : chunk.size();
        const uint32_t from = w.start + uint32_t(done), to = from + uint32_t(take);
        std::vector<uint8_t> image = w.image;
        // The header tells which part of the memory the file holds, as an upload's would.
        put_be32(image.data() + VP_HA_RTC_INCPOS,
                 from > 0 ? from : std::min(be32(image.data() + VP_HA_RTC_INCPOS), to));
        put_be32(image.data() + VP_HA_FLASH_SAPOS, to);
        const std::string target = parts.empty() ? raw : raw_part_path(raw, int(parts.size()) + 1);
        parts.emplace_back();
        step = write_part(target, image, chunk.data(), take, parts.back());
        done += take;
    }
    size_t published = 0;
    while (step.ok && published < parts.size()) {
        step = move_file(parts[published].temp, parts[published].target);
        if (step.ok) ++published;
    }
    if (!step.ok) {
        remove_parts(parts, published);
        return step;
    }
    for (const Part &p : parts) stored.push_back(p.target);
    return step;
}

// Stores the work file as raw: moved when it fits one raw file, else in parts.
FileStep store_work_file(const std::string &raw, std::vector<std::string> &stored)
{
    WorkImage w;
    {
        File in(::open(gl_workd, O_RDONLY | O_CLOEXEC));
        if (in.get() >= 0 && read_work_image(in.get(), w) && w.memory > VP_RAW_MEMORY_MAX) {
            FileStep step = store_in_parts(in.get(), w, raw, stored);
            // The data are stored: a work file that cannot be removed is only stale.
            if (step.ok) ::unlink(gl_workd);
            return step;
        }
    }
    FileStep step = move_file(gl_workd, raw);
    if (step.ok) stored.push_back(raw);
    return step;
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

bool fits_raw_file(uint32_t bytes) { return bytes <= kLoggerMemoryMax; }

std::string raw_part_path(const std::string &raw, int k)
{
    const std::string ext = ".z2d";
    const bool has_ext = raw.size() >= ext.size() && raw.compare(raw.size() - ext.size(), ext.size(), ext) == 0;
    const std::string base = has_ext ? raw.substr(0, raw.size() - ext.size()) : raw;
    return base + "[" + std::to_string(k) + "]" + ext;
}

std::string kept_path(unsigned serial, const std::string &stamp)
{
    return std::string(gl_path) + "temp/" + serial_text(serial) + "_" + stamp + ".z2d";
}

Stored store_upload(const std::string &raw, unsigned serial, const std::string &stamp, const History &history,
                    FileStep *step, std::string *kept, std::vector<std::string> *parts)
{
    make_folder(folder_of(raw));
    std::vector<std::string> stored;
    const FileStep moved = store_work_file(raw, stored);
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
    for (size_t i = 1; i < stored.size() && history; ++i) {
        char line[600];
        std::snprintf(line, sizeof line, Tavo[LANG_TAVO_H_UPLOADING], stored[i].c_str());
        history(line);
    }
    if (parts) *parts = stored;
    if (!internet_copy_wanted()) return Stored::Ok;
    for (size_t i = 0; i < stored.size(); ++i) {
        const std::string copy = i == 0 ? internet_copy_path(serial, stamp)
                                        : raw_part_path(internet_copy_path(serial, stamp), int(i) + 1);
        make_folder(folder_of(copy));
        const FileStep copied = copy_file(stored[i], copy, true);
        if (!copied.ok) {
            std::error_code ec;
            const bool source_there = std::filesystem::exists(stored[i], ec);
            Message(MSG_ERROR, Tavo[LANG_TAVO_CANT_OPEN_FILE], (source_there ? copy : stored[i]).c_str());
            return Stored::CopyFailed;
        }
    }
    return Stored::Copied;
}

void announce_internet_copy(const std::string &raw) { Message(MSG_MESSAGE, Desk[DESK_ADDED_IN_OK], raw.c_str()); }

}  // namespace host
