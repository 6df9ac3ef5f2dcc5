// export_step: a raw data file into a CSV table, as every front end exports: read and decode the
// file (the record vp_dinfo becomes the file's), write the table, report with the library's
// texts. The table is written under a temporary name and takes its name only when complete, so
// a failed export leaves no empty or cut table behind and keeps an older one.
// Threads: the record and the library's static buffers: one export at a time, while no command
// of the engine uses the record.
#ifndef HOST_EXPORT_STEP_H
#define HOST_EXPORT_STEP_H

#include <host/upload_file.h>

#include <string>

namespace host {

enum class Export {
    Ok,          // the table is complete
    DataErrors,  // the table is complete, conversion errors were counted ("-> Conversion Errors")
    Cut,         // the table is complete up to the end of a raw file that was cut (problem says so)
    NoData,      // the raw file holds no data
    Error,       // nothing was written; problem or the library's box says why
};

struct ExportResult {
    Export code = Export::Ok;
    int lines = 0;  // measurement lines written
    // What is wrong, in plain words: a fault of the paths themselves (then no box was shown), or
    // what happened, to be said after the library's box (whose text the system fixes).
    std::string problem;
};

// Reads raw_path into the record and decodes it, an incremental upload in its series
// (host/raw_context.h). 0 ok; else the history line and box were shown
// and the result is the library's code (0 lines = Export::NoData for the caller). why (when
// given) gets what is wrong with the file, to be said after the box.
Export load_raw(const std::string &raw_path, const History &history, std::string *why = nullptr);

// Writes the table of the loaded record into out_path through a temporary in its folder.
// Returns vp_raw_2_txt's value (lines, VP_TXT_E_DATA, or below -1 for a failure); error (when
// given) gets the errno of a failure.
int write_table(const std::string &out_path, unsigned flags, int *error = nullptr);

// The whole step: raw_path must be a regular file, out_path must not be the raw file, nor a
// FIFO or a device; its folder is created when create_folder, else it must exist.
ExportResult export_raw(const std::string &raw_path, const std::string &out_path, bool create_folder,
                        const History &history);

}  // namespace host

#endif
