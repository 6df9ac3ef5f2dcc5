// storage: tavocli's use of the host layer's data folder: the CSV export, the parameter history
// and the name cache, with tavocli's words for what went wrong.
#ifndef TAVOCLI_STORAGE_H
#define TAVOCLI_STORAGE_H

#include "console.h"

#include <string>

namespace cli {

// Converts raw_path into the CSV file out_path (the record vp_dinfo is replaced by the file's).
// create_folder: the export folder of the settings is made; a folder the user named must exist.
Exit export_raw(const std::string &raw_path, const std::string &out_path, bool create_folder);

// Parameter history and name cache of the identified logger. Failures are reported, not fatal.
void save_parameters();

// "(name)" from the name cache for a logger not identified in this run, or "".
std::string cached_name(unsigned serial);

}  // namespace cli

#endif
