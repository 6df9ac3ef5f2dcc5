// backlog: the raw files of the data folder that a store does not hold yet. A file whose import
// failed (a locked database, a server restart) stays there while the logger's upload position
// has moved on, and a new, empty store knows nothing of the history the folder keeps: both are
// imported from here, oldest first, so that the store holds every value the folder holds.
// Threads: the caller's, with the store it was given.
#ifndef HOST_BACKLOG_H
#define HOST_BACKLOG_H

#include <host/store.h>

#include <set>
#include <string>
#include <vector>

namespace host {

// A raw file's name as the store keeps it: absolute and without "." or ".." steps.
std::string stored_name(const std::string &path);

class Backlog {
public:
    // Reads the names of the files the store has imported. False with error set.
    bool load(Store &store, std::string &error);

    // The raw files <data>/<SNO>/raw/*.z2d the store does not hold, by logger and then by name
    // (the upload time), so that every incremental file follows the one it continues.
    std::vector<std::string> waiting(const std::string &data_folder) const;

    // The file is in the store now, or cannot be imported at all (it is not asked for again).
    void done(const std::string &path) { imported_.insert(stored_name(path)); }

private:
    std::set<std::string> imported_;
};

}  // namespace host

#endif
