// web_transfer: one file to an internet server script over the library's HTTP upload, as the desk
// program sends a raw data file (to the server its own parameters name) or a parameter file (to
// the parameter script beside the upload script), with the server's verdict.
//
// Threads: posts to libmerix's upload thread through web_client and waits for it on the calling
// thread; the job reads use the record vp_dinfo and put it back. Call while the engine runs no
// command.
#ifndef HOST_WEB_TRANSFER_H
#define HOST_WEB_TRANSFER_H

#include <host/web_client.h>

#include <functional>
#include <string>

namespace host {

// The reply codes from here on are the script's confirmation.
inline constexpr int kServerConfirms = 1000;

// The job of a raw data file: the server, script and port of the parameters stored in it.
// Returns "" or why the file cannot go; record_code (when given) gets the decoder's code when
// the file's record did not decode, else 0.
std::string raw_file_job(const std::string &path, WebJob &job, int *record_code = nullptr);

// The script that takes parameters lies next to the logger's upload script: "/data/upload.php"
// gives "/data/cmd2.php"; without an extension ".php".
std::string parameter_script(const std::string &upload_script);

struct WebOutcome {
    bool ok = false;    // sent, and the server confirmed it
    bool sent = false;  // the exchange ended normally (the server answered and closed)
    int code = 0;       // the server's reply code, 0 = none
    std::string error;  // why not ok; the upload thread's own words are its pending message
};

// Sends the job and waits; cancelled() is asked while it runs, on_percent gets the progress.
WebOutcome send_web_job(const WebJob &job, const std::function<bool()> &cancelled,
                        const std::function<void(int)> &on_percent);

}  // namespace host

#endif
