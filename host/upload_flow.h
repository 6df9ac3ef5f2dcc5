// upload_flow: one upload of the identified logger's memory, as every front end runs it: the size
// check, the raw folder, the command, storing the work file as the raw file(s) with the internet
// copy, then a step for every file stored (the export, the import). The front end brings the way
// it runs a command (a progress dialog, a progress line) and where the history lines go; what the
// outcome means is told in one place.
//
// History lines, in the library's own texts: "-> Uploading File: '<raw>'" (before the transfer
// or once the file is stored, as asked), "-> No Reply", "-> Upload failed", "-> No (new) Data on
// the Logger", and for a stopped upload at the desk where the part read is kept.
//
// Threads: the caller's thread, while the engine runs no other command; uses the record vp_dinfo
// (the logger's again after each step).
#ifndef HOST_UPLOAD_FLOW_H
#define HOST_UPLOAD_FLOW_H

#include <host/file_move.h>
#include <host/upload_file.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

enum class UploadEnd {
    Stored,      // every raw file in place, the internet copies made when asked, every step run
    TooLarge,    // the header announces more than a logger's memory: nothing was posted
    NoFolder,    // the raw folder cannot be created or written: nothing was posted
    NoReply,     // the logger stopped answering
    NoData,      // nothing (new) on the logger: no file was made
    Cancelled,   // the user stopped the upload
    Failed,      // the engine reported an error
    NotStored,   // the work file could not become the raw file: its data were moved aside (kept)
    CopyFailed,  // the raw file is in place, its internet copy failed (the box said so): no step ran
};

// What becomes of the part read when an upload stops.
enum class PartialUpload {
    Keep,    // a person may open it: <data>/<SNO>/partial/<SNO>_<stamp>.partial.z2d, said in the history
    Remove,  // unattended: it would pile up, and on a full disk keep it full; the next upload reads it again
};

struct UploadRequest {
    bool only_new = false;                          // BK_UPLOAD_NEW, else BK_UPLOAD_FULL
    bool name_first = false;                        // "-> Uploading File" before the transfer, else once stored
    bool skip_empty = false;                        // nothing to read is NoData at once, without a radio exchange
    PartialUpload partial = PartialUpload::Remove;  // a stopped upload's part
};

struct UploadSteps {
    // Posts the command and waits for its end; returns bk_result (BK_CANCELLED for a cancel).
    std::function<int(int command, uint32_t bytes)> run;
    History history;
    // Takes back the last history line when it is that one (the file named first, when no file came).
    std::function<void(const std::string &line)> withdraw;
    // Called after the internet copies were made, before they are announced.
    std::function<void()> copied;
    // For every raw file stored, in memory order (the record is the logger's again afterwards);
    // false ends the flow there.
    std::function<bool(const std::string &raw)> each_file;
};

struct UploadOutcome {
    UploadEnd end = UploadEnd::Failed;
    unsigned serial = 0;
    uint32_t bytes = 0;              // memory bytes the upload moves, as announced before it
    std::string stamp, raw;          // the first raw file (named also when it was not made)
    std::vector<std::string> files;  // every raw file stored, in memory order
    bool copied = false;             // internet copies were made
    std::string folder;              // NoFolder: the folder
    FileStep step;                   // NotStored: the system call that failed
    std::string kept;                // NotStored: where the data are; a stopped upload: its part
    long long kept_bytes = 0;        // memory bytes of that part
    std::string removed;             // a stopped upload: the work file removed ("" if there was none)
    bool disk_full = false;          // a stopped upload: the program folder's disk is full
    bool ok() const { return end == UploadEnd::Stored; }
};

// Uploads the identified logger's memory (vp_dinfo).
UploadOutcome run_upload(const UploadRequest &request, const UploadSteps &steps);

// What went wrong, in a sentence without its first capital and its full stop (a front end adds
// them, or puts it after its own name); "" for Stored, NoData and Cancelled.
std::string upload_problem(const UploadOutcome &out);

}  // namespace host

#endif
