// web_client: the one way a front end talks to libmerix's HTTP upload thread, as engine_client
// does for the engine: post a job (the thread is started on the way), watch it without blocking
// (progress, a cancel), read how it ended, and end the thread.
//
// The thread takes a command the moment it looks at its mailbox, also the first one after its
// start, so nobody waits for it to come up; it ends within one look after WEB_EXIT.
//
// Threads: post_web_job, web_busy and end_web_thread from any thread, one job at a time (the
// job's texts are the library's until the thread is idle again). A WebWatch belongs to the
// thread that polls it; only its cancel() may be called from other threads.
#ifndef HOST_WEB_CLIENT_H
#define HOST_WEB_CLIENT_H

#include <host/engine_client.h>

#include <atomic>
#include <string>

namespace host {

struct WebJob {
    std::string host, script, file;
    int port = 80;
};

enum class WebPost {
    Ok,       // the upload is in the mailbox
    BadPort,  // the job's port is no TCP port: nothing was posted
    BadFile,  // the file cannot be read or is too long: the library's text is the pending message
    Busy,     // another transfer runs: nothing was changed
};

// Starts the thread when it is not running, hands it the job and posts WEB_UPLOAD.
WebPost post_web_job(const WebJob &job);

// True while a command of the upload thread is pending or running.
bool web_busy();

// How a transfer ended.
struct WebResult {
    bool completed = false;  // the exchange ended normally (web_result 0): the server answered
    int code = 0;            // the server's reply code, 0 = none
    bool cancelled = false;  // the watch sent a cancel
};

// Watches the transfer in the mailbox now: call poll() until it returns true, then read result().
class WebWatch {
public:
    WebWatch() = default;
    WebWatch(const WebWatch &) = delete;
    WebWatch &operator=(const WebWatch &) = delete;

    // One look: the cancel when asked for, the progress. True once the thread is idle again.
    bool poll();
    int percent() const { return percent_; }
    WebResult result() const { return result_; }
    // Any thread: the next poll() sends the cancel.
    void cancel() { cancel_wanted_.store(true, std::memory_order_relaxed); }

private:
    std::atomic<bool> cancel_wanted_{false};
    bool cancel_sent_ = false;
    bool done_ = false;
    int percent_ = 0;
    WebResult result_{};
};

// Waits for the transfer in the mailbox (blocking, in rounds of kPollRound); cancelled() is asked
// every round, on_percent gets the progress when it changed.
WebResult wait_web(const std::function<bool()> &cancelled = {}, const std::function<void(int)> &on_percent = {});

// Ends the upload thread: a running transfer is cancelled first, then WEB_EXIT; true when the
// thread took it within limit. A thread that was not running is started for it, so that the
// exit never stays in the mailbox for a later start.
bool end_web_thread(milliseconds limit);

}  // namespace host

#endif
