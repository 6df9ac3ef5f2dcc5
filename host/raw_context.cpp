// raw_context: the chain of a logger's raw files and the start of each link.
#include <host/raw_context.h>

#include <host/record_keeper.h>

#include <merix/vp.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace host {

namespace {

namespace fs = std::filesystem;

// What one raw file is in its chain.
struct Link {
    int64_t mtime_ns = -1;
    int64_t size = -1;
    bool valid = false;  // a full or incremental upload whose header decodes
    unsigned serial = 0;
    uint32_t start = 0, end = 0;  // memory positions of its bytes
    bool end_done = false;
    SeriesPoint end_point;  // where its lines stop (after its own start)
};

std::mutex cache_lock;
std::map<std::string, Link> cache;

bool same_file(const Link &l, const struct stat &st)
{
    return l.size == st.st_size && l.mtime_ns == st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// The link of path from its header (cached while the file stays as it is).
Link &link_of(const std::string &path)
{
    struct stat st {};
    const bool there = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    Link &l = cache[path];
    if (there && same_file(l, st)) return l;
    l = Link{};
    if (!there) return l;
    l.size = st.st_size;
    l.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    RecordKeeper keep;
    const int n = vp_read_raw(path.c_str(), 0);
    if (n <= 0 || vp_dinfo_extract(0) != 0) return l;
    const vp_dyn_t &dyn = vp_dinfo.dyn;
    const auto bytes = static_cast<uint32_t>(n);
    l.serial = vp_dinfo.osdata.sno & 0xFFFFFF;
    // The header is the one read when the upload began: it tells which part the bytes are.
    if (dyn.rtc_incpos > 0 && dyn.flash_sapos > dyn.rtc_incpos && bytes == dyn.flash_sapos - dyn.rtc_incpos) {
        l.valid = true;
        l.start = dyn.rtc_incpos;
    } else if (bytes == dyn.flash_sapos) {
        l.valid = true;  // a full upload (a dump has a fixed length and is no link)
        l.start = 0;
    }
    l.end = l.start + bytes;
    return l;
}

// The raw files of one folder by where their bytes end: for each (serial, end) the files' names
// in order, so that a chain of many links is followed without reading the folder again.
class FolderIndex {
public:
    explicit FolderIndex(const std::string &folder)
    {
        std::error_code ec;
        for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() < 5 || strcasecmp(name.c_str() + name.size() - 4, ".z2d") != 0) continue;
            const std::string path = it->path().string();
            const Link &l = link_of(path);
            if (l.valid) ends_[{l.serial, l.end}].emplace(name, path);
        }
    }

    // The newest file before the one named before (all when empty) whose bytes end at position.
    std::string before(unsigned serial, uint32_t position, const std::string &before_name) const
    {
        const auto bucket = ends_.find({serial, position});
        if (bucket == ends_.end()) return "";
        const auto &files = bucket->second;
        auto it = before_name.empty() ? files.end() : files.lower_bound(before_name);
        return it == files.begin() ? "" : std::prev(it)->second;
    }

private:
    std::map<std::pair<unsigned, uint32_t>, std::map<std::string, std::string>> ends_;
};

// A record of the stream: an escape and four value bytes, stuffed as in the logger's memory.
void put_record(std::vector<uint8_t> &out, uint8_t escape, uint32_t u)
{
    out.push_back(0xFE);
    out.push_back(escape);
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto b = static_cast<uint8_t>(u >> shift);
        if (b >= 0xFE) {
            out.push_back(0xFE);
            out.push_back(static_cast<uint8_t>(b - 0xFE));
        } else {
            out.push_back(b);
        }
    }
}

constexpr uint8_t kEscTime = VP_ESC_TIME - 254;
constexpr uint8_t kEscPeriod = VP_ESC_PERIOD - 254;

// Puts the start in front of the loaded memory bytes.
void prepend(const SeriesPoint &start)
{
    std::vector<uint8_t> head;
    put_record(head, kEscPeriod, start.period);
    put_record(head, kEscTime, start.time);
    auto *data = static_cast<uint8_t *>(std::malloc(head.size() + vp_daten.len));
    if (!data) return;  // without memory the file is read as it stands
    std::memcpy(data, head.data(), head.size());
    if (vp_daten.len) std::memcpy(data + head.size(), vp_daten.pdata, vp_daten.len);
    std::free(vp_daten.pdata);
    vp_daten.pdata = data;
    vp_daten.len += static_cast<uint32_t>(head.size());
}

// Where the lines of a link stop, decoded after its start.
SeriesPoint decode_end(const std::string &path, const Link &l, const SeriesPoint &start)
{
    SeriesPoint e;
    if (vp_read_raw(path.c_str(), 1) <= 0 || vp_dinfo_extract(0) != 0) return e;
    if (start.known && l.start > 0) prepend(start);
    vp_raw_end_t r{};
    vp_raw_end(&r);
    e.time = r.time;
    e.period = r.period;
    e.last_time = r.lines ? r.last_time : start.last_time;
    e.era = start.era + r.backsteps;
    if (start.known && r.lines && start.last_time && r.first_time <= start.last_time) ++e.era;
    // A link that began outside its series is in it once the logger wrote a time record.
    e.known = start.known || (r.lines && r.last_time >= kFirstClockReading);
    return e;
}

// The start of the file whose link begins at position (a full upload at 0): the end of its
// predecessor in index. The chain is followed back to a link whose end is known, a full upload,
// or where it breaks, then decoded forward; every end found is kept for the next call. Names
// fall strictly along the chain, so it never loops.
SeriesPoint start_at(const FolderIndex &index, unsigned serial, uint32_t position, const std::string &before_name)
{
    SeriesPoint s;
    if (position == 0) {
        s.known = true;  // the decoder's own start
        return s;
    }
    std::vector<std::string> chain;  // the links to decode, newest first
    std::string name = before_name;
    for (uint32_t at = position;;) {
        const std::string pred = index.before(serial, at, name);
        if (pred.empty()) break;  // broken: the oldest link begins outside its series
        const Link &l = link_of(pred);
        if (l.end_done) {
            s = l.end_point;
            break;
        }
        chain.push_back(pred);
        if (l.start == 0) {
            s.known = true;
            break;
        }
        at = l.start;
        name = fs::path(pred).filename().string();
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Link &l = link_of(*it);
        l.end_point = decode_end(*it, l, s);
        l.end_done = true;
        s = l.end_point;
    }
    return s.known ? s : SeriesPoint{};
}

}  // namespace

int load_raw_in_context(const std::string &path, int &extract, SeriesPoint *start)
{
    std::lock_guard lock(cache_lock);
    extract = 0;
    SeriesPoint s;
    const Link l = link_of(path);
    if (l.valid) {
        // The chain is walked before the file is loaded: walking loads the earlier files.
        RecordKeeper keep;
        const FolderIndex index(fs::path(path).parent_path().string());
        s = start_at(index, l.serial, l.start, fs::path(path).filename().string());
    }
    const int n = vp_read_raw(path.c_str(), 1);
    if (n < 0) return n;
    extract = vp_dinfo_extract(0);
    if (extract == 0 && s.known && l.start > 0 && n > 0) prepend(s);
    if (start) *start = s;
    return n;
}

bool continues_series(const std::string &folder, unsigned serial, uint32_t position)
{
    std::lock_guard lock(cache_lock);
    RecordKeeper keep;
    const FolderIndex index(folder);
    return position > 0 && !index.before(serial, position, "").empty() &&
           start_at(index, serial, position, "").known;
}

void forget_raw_context()
{
    std::lock_guard lock(cache_lock);
    cache.clear();
}

std::mutex &decoder_mutex()
{
    static std::mutex m;
    return m;
}

}  // namespace host
