// collect_internet: the transfer of the pending raw files (<data>/in_ok) to each file's internet
// server, as the desk program's pending-file transfer does it, without asking: a file is deleted
// after the server confirmed it (reply code 1000 or more); on the first failure the transfer
// stops and that file and the rest stay pending for a later round.
//
// Threads: starts libmerix's upload thread; uses the record vp_dinfo (put back) and the raw
// file reader: call while the engine runs no command.
#ifndef HOST_COLLECT_INTERNET_H
#define HOST_COLLECT_INTERNET_H

#include <functional>
#include <string>
#include <vector>

namespace host {

// The pending files, at most 30, sorted (serial, then time): names serial_stamp.z2d.
std::vector<std::string> pending_files();

struct SentFile {
    std::string path;
    bool ok = false;
    int code = 0;       // the server's reply code, 0 = none
    std::string error;  // why it was not sent
};

// Sends the pending files in order; cancelled() is asked between the files and while one is sent.
std::vector<SentFile> send_pending_files(const std::function<bool()> &cancelled);

}  // namespace host

#endif
