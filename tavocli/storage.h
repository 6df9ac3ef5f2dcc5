// storage: where tavocli keeps what it reads from a logger, the same layout as the desk program:
// <data>/<serial>/raw/<serial>_<stamp>.z2d, <data>/<serial>/par/, <data>/in_ok/, <export>/<name>.csv
// and the name cache <program folder>/temp/<serial>.tmp.
#ifndef TAVOCLI_STORAGE_H
#define TAVOCLI_STORAGE_H

#include "console.h"

#include <string>

namespace cli {

// PC time now in the compact form YYYYMMDDhhmmss.
std::string pc_stamp();

// The raw file of an upload of serial that began at stamp; its folders are created.
std::string raw_path_for(unsigned serial, const std::string &stamp);

// True when the folder of file_path exists (it is created) and is writable; folder is set.
bool folder_ready(const std::string &file_path, std::string &folder);

// Moves the finished upload work file to raw_path; an existing file is never replaced.
Exit store_upload(const std::string &raw_path, unsigned serial, const std::string &stamp);

// The CSV file an export of raw_path gets in the export folder.
std::string export_path_for(const std::string &raw_path);

// Converts raw_path into the CSV file out_path (the record vp_dinfo is replaced by the file's).
Exit export_raw(const std::string &raw_path, const std::string &out_path);

// Parameter history and name cache of the identified logger. Failures are reported, not fatal.
void save_parameters();

// "(name)" from the name cache for a logger not identified in this run, or "".
std::string cached_name(unsigned serial);

} // namespace cli

#endif
