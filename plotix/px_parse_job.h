// Viewer model: a parse that runs on a thread of its own, so that the file named on the command
// line is read while the window is being built. No Qt here.
//
// Threads: the job's thread only parses into the job's own Data and collects its messages; the
// owner's thread reads them after wait() has seen the end (the thread is joined there).
#pragma once

#include "px_parse.h"

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace px {

class ParseJob {
public:
    ParseJob(std::string path, std::string workpath);  // starts the parse
    ~ParseJob();                                       // waits for its end
    ParseJob(const ParseJob &) = delete;
    ParseJob &operator=(const ParseJob &) = delete;

    const std::string &path() const { return path_; }
    uint64_t done() const { return done_.load(std::memory_order_relaxed); }  // bytes read
    uint64_t total() const { return total_.load(std::memory_order_relaxed); }
    bool finished() const { return finished_.load(std::memory_order_acquire); }

    // Waits for the end, shows the collected messages with Message in their order, and moves
    // the parsed data into data. Returns parse's result. Only once.
    int wait(Data &data);

private:
    std::string path_, workpath_;
    Data data_;
    int result_ = PX_ERR_OPEN;
    std::vector<std::pair<int, std::string>> said_;
    std::atomic<uint64_t> done_{0}, total_{0};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace px
