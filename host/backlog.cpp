// backlog: the data folder's raw files against the store's upload rows.
#include <host/backlog.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <strings.h>

namespace host {

namespace fs = std::filesystem;

std::string stored_name(const std::string &path)
{
    // The normalising works on the text alone: the file need not exist and symbolic links are not
    // resolved. If no absolute path can be formed, the name comes back as given.
    std::error_code ec;
    const fs::path abs = fs::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

bool Backlog::load(Store &store, std::string &error)
{
    imported_.clear();
    // Names pass through the same normalising as in stored_name, because waiting compares them as
    // plain strings.
    if (store.imported_files(
            [&](const std::string &f) { imported_.insert(fs::path(f).lexically_normal().string()); }))
        return true;
    error = store.error();
    return false;
}

std::vector<std::string> Backlog::waiting(const std::string &data_folder) const
{
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator logger(data_folder, ec), end; !ec && logger != end; logger.increment(ec)) {
        const fs::path raw = logger->path() / "raw";
        // A separate error code keeps one entry without a readable raw folder from ending the walk
        // over the other loggers.
        std::error_code ec2;
        if (!fs::is_directory(raw, ec2)) continue;
        std::vector<std::string> files;
        for (fs::directory_iterator f(raw, ec2); !ec2 && f != end; f.increment(ec2)) {
            const std::string name = f->path().filename().string();
            if (name.size() < 5 || strcasecmp(name.c_str() + name.size() - 4, ".z2d") != 0) continue;
            if (!f->is_regular_file(ec2)) continue;
            const std::string path = stored_name(f->path().string());
            if (!imported_.count(path)) files.push_back(path);
        }
        // Directory order is unspecified. Within one logger the names share the serial prefix, so
        // sorting the text puts the fixed-width stamps in time order.
        std::sort(files.begin(), files.end());
        out.insert(out.end(), files.begin(), files.end());
    }
    return out;
}

}  // namespace host
