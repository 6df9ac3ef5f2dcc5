// upload_file: storing a finished upload. The engine leaves it in the work file gl_workd; it
// becomes the raw file of the data folder (never replacing one), and for loggers with internet
// server settings also a copy in <data>/in_ok when the settings ask for it.
//
// A raw file holds at most VP_RAW_MEMORY_MAX memory bytes (its reader's limit). The radio reads
// any address, so a larger memory is read in one upload and stored as several raw files, each a
// raw file of its own that continues the one before: the first as the upload itself (a full one
// from 0, or an incremental one), the others as incremental uploads whose header's rtc_incpos is
// their first memory position and flash_sapos their end. A part ends before a record of the
// stream that ends a measurement line (an escape record), so every line stays whole in one file;
// the raw files of a logger's folder chain by those positions (raw_context). The parts are named
// after the raw file with "[2]", "[3]" ... before ".z2d", which the export turns into distinct
// table names.
// Threads: the caller's thread, while no upload runs (the work file is the engine's then).
#ifndef HOST_UPLOAD_FILE_H
#define HOST_UPLOAD_FILE_H

#include <host/file_move.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
// True when an upload of that many bytes can be stored: in one raw file, or in parts, up to the
// largest data memory a logger has (kLoggerMemoryMax); more is a corrupt header.
bool fits_raw_file(uint32_t bytes);
constexpr uint32_t kLoggerMemoryMax = 0xFFFFFE;  // a flash_size above it is corrupt

// The name of part k (2, 3, ...) of the upload stored as raw: "<raw without .z2d>[k].z2d".
std::string raw_part_path(const std::string &raw, int k);

// Moves gl_workd to raw (also across file systems), then makes the internet copy. A work file
// with more memory than a raw file holds becomes raw and its parts (see above), each with its
// internet copy; the history gets "-> Uploading File: '<part>'" for each further part, and
// parts (when given) every raw file stored, in memory order. The work file goes only when all
// parts are in place. On failure the history gets "-> Upload failed" and the box "Can't rename
// file 'zq_workd.tmp' to '...'"; step (when given) tells the failed system call, no part is
// left behind, and the data are moved aside to kept_path(), since the next upload starts by
// removing the work file; kept (when given) gets where they are, or gl_workd when even that
// failed.
Stored store_upload(const std::string &raw, unsigned serial, const std::string &stamp, const History &history,
                    FileStep *step = nullptr, std::string *kept = nullptr,
                    std::vector<std::string> *parts = nullptr);

// Where an upload that could not be stored is kept: <program folder>temp/<SNO>_<stamp>.z2d.
std::string kept_path(unsigned serial, const std::string &stamp);

// The box after an internet copy: "Added '<raw>' to '..\in_ok\'".
void announce_internet_copy(const std::string &raw);

}  // namespace host

#endif
