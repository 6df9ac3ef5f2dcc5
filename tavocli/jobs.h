// jobs: the desk program's service jobs without a window: firmware into a logger or into the
// dongle, the transfer of files to their internet server, the bus-sensor scan.
#ifndef TAVOCLI_JOBS_H
#define TAVOCLI_JOBS_H

#include "console.h"

#include <string>
#include <vector>

namespace cli {

Exit cmd_firmware(unsigned serial, const std::string &path, bool yes);
Exit cmd_dongle_firmware(const std::string &path, bool yes);

// files empty: the pending files of the data folder (in_ok), as the desk's transfer button; a
// pending file is deleted once its server confirmed it. yes: parameter files may go (they reach
// their logger through the server).
Exit cmd_web_upload(const std::vector<std::string> &files, bool yes);

struct ScanRequest {
    unsigned serial = 0;
    std::string position;  // "INDEX=POS": give the sensor at INDEX of the list a new position
    bool exporting = false;
    bool apply = false;  // the sensors go to the logger's DS channels
    bool yes = false;
    bool json = false;
};

// The problem of a request that is refused before the dongle is touched, else "".
std::string scan_usage_problem(const ScanRequest &r);

Exit cmd_scan(const ScanRequest &r);

}  // namespace cli

#endif
