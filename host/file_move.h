// file_move: moving and copying a finished file so that it is complete on disk before the
// source goes, also when source and target lie on different file systems (a USB stick, a
// network share, a tmpfs), where rename() and link() give EXDEV.
//
// A copy goes to a temporary name in the target folder, is flushed and fsync'ed, and only then
// gets its name; a failed copy (disk full, I/O error) removes its temporary and leaves the
// target as it was. A move removes the source only after the target is complete.
// Threads: no shared state; two moves to the same target race as rename() does.
#ifndef HOST_FILE_MOVE_H
#define HOST_FILE_MOVE_H

#include <string>

namespace host {

struct FileStep {
    bool ok = true;
    int error = 0;     // errno of the failed step (EEXIST: the target is there and was kept)
    std::string what;  // the failed step and path, for a message: "write '/data/x.z2d.XXXXXX'"
};

// Moves from to to; an existing to is never replaced (EEXIST). from stays unless to is complete.
FileStep move_file(const std::string &from, const std::string &to);

// Copies from to to through a synced temporary; replace = an existing to is replaced, else EEXIST.
FileStep copy_file(const std::string &from, const std::string &to, bool replace);

// Creates a new file "<path>.<pid>.<n>.part" beside path with the permissions a plain create gives;
// returns its descriptor (temp is its name) or -1 with errno.
int create_temp_beside(const std::string &path, std::string &temp);

}  // namespace host

#endif
