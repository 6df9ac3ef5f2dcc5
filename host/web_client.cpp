// web_client: posting into the upload thread's mailbox and watching it.
#include <host/web_client.h>

#include <merix/atomic.hpp>
#include <merix/web.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex post_mu;  // the job and the mailbox are filled as one step

bool wait_idle_web(Clock::time_point end)
{
    while (web_busy()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(kPollRound);
    }
    return true;
}

// Only a command still running is turned into a cancel: one that ended meanwhile leaves an idle
// mailbox, which must not get a stray command.
void cancel_running()
{
    int running = mx::load(web_command);
    if (running > 0) mx::compare_exchange(web_command, running, static_cast<int>(WEB_CANCEL));
}

}  // namespace

WebPost post_web_job(const WebJob &job)
{
    if (job.port <= 0 || job.port > 65535) return WebPost::BadPort;
    std::lock_guard<std::mutex> l(post_mu);
    if (web_busy()) return WebPost::Busy;
    // A thread just started takes the command at its first look.
    web_start();
    if (web_prepare(job.host.c_str(), job.script.c_str(), job.file.c_str(), "", "", job.port) != 0)
        return WebPost::BadFile;
    return web_set_command(WEB_UPLOAD) == 0 ? WebPost::Ok : WebPost::Busy;
}

bool web_busy() { return mx::load(web_command) != WEB_IDLE; }

bool WebWatch::poll()
{
    if (done_) return true;
    if (!web_busy()) {
        // The thread writes its words before it gives the mailbox back.
        done_ = true;
        percent_ = std::clamp(mx::load(web_transfer_percent), 0, 100);
        result_ = WebResult{mx::load(web_result) == 0 && !cancel_sent_, mx::load(web_rep_code), cancel_sent_};
        return true;
    }
    if (!cancel_sent_ && cancel_wanted_.load(std::memory_order_relaxed)) {
        cancel_sent_ = true;
        cancel_running();
    }
    percent_ = std::clamp(mx::load(web_transfer_percent), 0, 100);
    return false;
}

WebResult wait_web(const std::function<bool()> &cancelled, const std::function<void(int)> &on_percent)
{
    WebWatch watch;
    int shown = -1;
    while (!watch.poll()) {
        if (cancelled && cancelled()) watch.cancel();
        if (on_percent && watch.percent() != shown) on_percent(shown = watch.percent());
        std::this_thread::sleep_for(kPollRound);
    }
    if (on_percent && watch.percent() != shown) on_percent(watch.percent());
    return watch.result();
}

bool end_web_thread(milliseconds limit)
{
    const auto end = Clock::now() + limit;
    std::lock_guard<std::mutex> l(post_mu);
    web_start();
    cancel_running();
    if (!wait_idle_web(end)) return false;
    web_set_command(WEB_EXIT);
    return wait_idle_web(end);
}

}  // namespace host
