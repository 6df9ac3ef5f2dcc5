// upload_file: storing a finished upload. The engine leaves it in the work file gl_workd; it
// becomes the raw file of the data folder (never replacing one), and for loggers with internet
// server settings also a copy in <data>/in_ok when the settings ask for it.
// Threads: the caller's thread, while no upload runs (the work file is the engine's then).
#ifndef HOST_UPLOAD_FILE_H
#define HOST_UPLOAD_FILE_H

#include <host/file_move.h>

#include <cstdint>
#include <functional>
#include <string>

namespace host {

// A front end's history line: the library's own "-> ..." texts, in its bytes.
using History = std::function<void(const char *line)>;

enum class Stored {
    Ok,          // raw file in place, internet copy made when asked
    Copied,      // raw file in place and the internet copy was made: announce_internet_copy follows
    Failed,      // the raw file could not be stored: the data stay in the work file
    CopyFailed,  // raw file in place, the internet copy failed (message shown)
};

// The amount an upload moves: the whole memory, or what is new since the last upload.
uint32_t upload_bytes(bool only_new);
// True when an upload of that many bytes fits into a raw file (VP_RAW_MEMORY_MAX).
bool fits_raw_file(uint32_t bytes);

// Moves gl_workd to raw (also across file systems), then makes the internet copy. On failure the
// history gets "-> Upload failed" and the box "Can't rename file 'zq_workd.tmp' to '...'"; step
// (when given) tells the failed system call. The data are then moved aside to kept_path(), since
// the next upload starts by removing the work file; kept (when given) gets where they are, or
// gl_workd when even that failed.
Stored store_upload(const std::string &raw, unsigned serial, const std::string &stamp, const History &history,
                    FileStep *step = nullptr, std::string *kept = nullptr);

// Where an upload that could not be stored is kept: <program folder>temp/<SNO>_<stamp>.z2d.
std::string kept_path(unsigned serial, const std::string &stamp);

// The box after an internet copy: "Added '<raw>' to '..\in_ok\'".
void announce_internet_copy(const std::string &raw);

}  // namespace host

#endif
