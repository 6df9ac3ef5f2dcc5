// Viewer model: a parse on a thread of its own (see px_parse_job.h).
#include "px_parse_job.h"

#include <merix/msg.h>

namespace px {

ParseJob::ParseJob(std::string path, std::string workpath) : path_(std::move(path)), workpath_(std::move(workpath))
{
    thread_ = std::thread([this] {
        const Progress progress = [this](uint64_t done, uint64_t total) {
            // The two stores are separate, so a reader may briefly pair a new done with an old
            // total; nothing else depends on their order.
            done_.store(done, std::memory_order_relaxed);
            total_.store(total, std::memory_order_relaxed);
        };
        const Report report = [this](int level, const char *text) { said_.emplace_back(level, text); };
        result_ = parse(path_.c_str(), workpath_.c_str(), data_, progress, report);
        // Release order, after result_ and data_ are written: a thread that sees finished() true
        // sees them too.
        finished_.store(true, std::memory_order_release);
    });
}

ParseJob::~ParseJob()
{
    if (thread_.joinable()) thread_.join();
}

int ParseJob::wait(Data &data)
{
    // said_, data_ and result_ have no lock, so the join must precede their use.
    if (thread_.joinable()) thread_.join();
    for (const auto &[level, text] : said_) Message(level, "%s", text.c_str());
    said_.clear();
    data = std::move(data_);
    return result_;
}

}  // namespace px
