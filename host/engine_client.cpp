// engine_client: posting into the engine's mailbox and watching it.
#include <host/engine_client.h>
#include <host/wait_rule.h>

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/msg.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex post_mu;  // check-and-fill of the mailbox is one step for every thread of the process

}  // namespace

Post post_command(int cmd, const std::function<void()> &prepare)
{
    std::lock_guard<std::mutex> l(post_mu);
    if (mx::load(bk_command) != 0) return Post::Busy;
    // Idle: the engine writes the progress words only while it runs a command.
    mx::store(bk_transfer_percent, 0);
    mx::store(bk_transfer_total, 0);
    mx::store(bk_transfer_ok, 0);
    mx::store(bk_transfer_fail, 0);
    if (prepare) prepare();
    return bk_set_command(cmd) == BK_POSTED ? Post::Ok : Post::Busy;
}

bool engine_idle() { return mx::load(bk_command) == 0; }

Progress engine_progress()
{
    return Progress{std::clamp(mx::load(bk_transfer_percent), 0, 100), mx::load(bk_transfer_total),
                    mx::load(bk_transfer_ok), mx::load(bk_transfer_fail)};
}

void cancel_command()
{
    if (mx::load(bk_command) != 0) bk_set_command(BK_CANCEL);
}

CommandWatch::CommandWatch(WaitOptions options) : options_(std::move(options)), start_(Clock::now()) {}

void CommandWatch::finish(int bk)
{
    done_ = true;
    // Whoever reads the word later hears what this watch reports, not the cancelled routine's end.
    if (timed_out_) mx::store(bk_result, BK_NO_CONNECTION);
    result_ = Result{timed_out_ ? BK_NO_CONNECTION : bk, cancel_sent_, timed_out_};
    if (options_.show_message) MainMessageDisplay();
}

bool CommandWatch::past_round_limit(int command, const Progress &now)
{
    // A cancel already in the mailbox is not a round of the command any more.
    if (options_.round_limit.rounds <= 0 || command == BK_CANCEL) return false;
    ++rounds_;
    round_percent_ = options_.round_limit.percent ? options_.round_limit.percent(command, now) : now.percent;
    weight_ += patience_points(round_percent_);
    return weight_ > options_.round_limit.rounds;
}

bool CommandWatch::poll()
{
    if (done_) return true;
    const Progress now = engine_progress();
    if (options_.on_progress && (first_ || now != last_)) options_.on_progress(now);
    first_ = false;
    last_ = now;
    const int command = mx::load(bk_command);
    if (command == 0) {
        finish(mx::load(bk_result));
        return true;
    }
    const bool wanted = cancel_wanted_.load(std::memory_order_relaxed) ||
                        (options_.cancel_requested && options_.cancel_requested());
    const auto t = Clock::now();
    const bool past_time = options_.timeout.count() > 0 && t - start_ >= options_.timeout;
    if (!timed_out_ && (past_round_limit(command, now) || past_time)) {
        timed_out_ = true;
        gave_up_ = t;
        msg_beep(MSG_BEEP_ERROR);
        cancel_command();
    } else if (wanted && !cancel_sent_ && !timed_out_) {
        cancel_sent_ = true;
        cancel_command();
    }
    // An engine that does not answer the cancel either: the caller hears timed_out now.
    // In milliseconds: a grace of milliseconds::max() would overflow the clock's finer unit.
    if (timed_out_ && std::chrono::duration_cast<milliseconds>(t - gave_up_) >= options_.cancel_grace) {
        finish(BK_NO_CONNECTION);
        return true;
    }
    return false;
}

Result wait_command(const WaitOptions &options)
{
    CommandWatch watch(options);
    while (!watch.poll()) std::this_thread::sleep_for(kPollRound);
    return watch.result();
}

RunResult run_command(int cmd, const WaitOptions &options, const std::function<void()> &prepare)
{
    RunResult r;
    if (post_command(cmd, prepare) != Post::Ok) {
        r.bk = BK_ERROR;
        r.posted = false;
        return r;
    }
    static_cast<Result &>(r) = wait_command(options);
    return r;
}

bool wait_idle(milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!engine_idle()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(kPollRound);
    }
    return true;
}

}  // namespace host
