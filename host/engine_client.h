// engine_client: the one way a front end talks to libmerix's command engine: post a command,
// watch it (progress, a time-out, a cancel), read its result. tavocli waits on it; the Qt
// programs look at a watch from a GUI-thread timer through qtbridge::QtEngineClient, which
// reports what it sees as signals.
//
// The engine has one mailbox (bk_command). post_command is the only poster of this process
// that checks and fills it under one lock, so two threads never overwrite each other's command.
// The library offers no completion event, so every wait looks at the mailbox in rounds:
// CommandWatch::poll is one cheap look; wait_command (and wait_idle, for an empty mailbox) is the
// loop of a thread that may sleep between looks (rounds of kPollRound). The desk's waits that
// hold the window look at a watch between rounds of their event loop (shell::wait_for_command);
// the library's own waits (bk_wait, dll_wait_bk, dll_exit_merix) keep theirs for dlopen users.
//
// Threads: post_command, engine_idle, engine_progress and cancel_command may be called from any
// thread. A CommandWatch belongs to the thread that polls it; only its cancel() may be called
// from other threads. Callbacks of WaitOptions run on the waiting thread.
#ifndef HOST_ENGINE_CLIENT_H
#define HOST_ENGINE_CLIENT_H

#include <atomic>
#include <chrono>
#include <functional>

namespace host {

using std::chrono::milliseconds;

// How often a waiting loop looks at the mailbox.
inline constexpr milliseconds kPollRound{10};
// How long a watch that timed out waits for the engine to answer its cancel, unless told otherwise.
inline constexpr milliseconds kCancelGrace{3000};

// The engine's progress words, read together.
struct Progress {
    int percent = 0;  // 0..100 (bk_transfer_percent, clamped)
    int total = 0;    // bytes moved (bk_transfer_total)
    int ok = 0;       // echo / radio-test successes (bk_transfer_ok)
    int fail = 0;     // echo / radio-test failures (bk_transfer_fail)
    bool operator==(const Progress &) const = default;
};

enum class Post {
    Ok,    // the command is in the mailbox
    Busy,  // another command is pending or running: nothing was changed, prepare did not run
};

// Posts cmd (a BK_ number > 0). When the mailbox is empty: the progress words start again from 0,
// prepare runs (it sets what the command reads, e.g. the serial to select), then the command goes
// in. The library's own refusal beep is not sounded for Busy.
Post post_command(int cmd, const std::function<void()> &prepare = {});

// True when no command is pending or running (bk_command is 0).
bool engine_idle();

Progress engine_progress();

// Asks the running command to stop (bk_command = -1); harmless when idle.
void cancel_command();

// How a command ended.
struct Result {
    int bk = 0;              // bk_result: BK_OK, BK_NO_CONNECTION, BK_ERROR, BK_NO_DATA, BK_CANCELLED
    bool cancelled = false;  // the watch sent a cancel (cancel() or cancel_requested)
    bool timed_out = false;  // a time-out passed; bk (and bk_result) is then BK_NO_CONNECTION
    bool ok() const { return bk == 0 && !cancelled && !timed_out; }
};

// A time-out counted in looks rather than in time, for a waiter that looks at its own pace: each
// poll() that finds the command running is one round, a round showing 0 % counts twice, and more
// than `rounds` of them end the wait as a time-out.
struct RoundLimit {
    int rounds = 0;  // 0: no such limit
    // The percentage a round shows, given the command in the mailbox (empty: the engine's).
    std::function<int(int command, const Progress &)> percent;
};

struct WaitOptions {
    milliseconds timeout{0};  // 0: wait as long as the engine runs
    RoundLimit round_limit;   // counted besides timeout
    // How long a timed-out watch waits for the engine to take its cancel (max(): as long as it takes).
    milliseconds cancel_grace = kCancelGrace;
    std::function<void(const Progress &)> on_progress;  // called when the progress words changed
    std::function<bool()> cancel_requested;             // looked at every round; true sends the cancel
    bool show_message = true;                           // MainMessageDisplay() once the command ended
};

// Watches the command that is in the mailbox now, without blocking: call poll() until it returns
// true, then read result(). On the time-out the watch sends the cancel and waits up to
// cancel_grace for the engine to give the mailbox back (it reports timed_out either way).
class CommandWatch {
public:
    explicit CommandWatch(WaitOptions options = {});
    CommandWatch(const CommandWatch &) = delete;
    CommandWatch &operator=(const CommandWatch &) = delete;

    // One look at the mailbox: progress callback, cancel, time-out. True once the command ended.
    bool poll();
    bool done() const { return done_; }
    Result result() const { return result_; }
    Progress progress() const { return last_; }
    // Rounds counted toward round_limit so far, and the percentage the last of them showed.
    int rounds() const { return rounds_; }
    int round_percent() const { return round_percent_; }
    // Any thread: the next poll() sends the cancel.
    void cancel() { cancel_wanted_.store(true, std::memory_order_relaxed); }

private:
    void finish(int bk);
    bool past_round_limit(int command, const Progress &now);

    WaitOptions options_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point gave_up_{};
    std::atomic<bool> cancel_wanted_{false};
    bool cancel_sent_ = false;
    bool timed_out_ = false;
    bool done_ = false;
    bool first_ = true;
    int rounds_ = 0;
    int weight_ = 0;
    int round_percent_ = 0;
    Progress last_{};
    Result result_{};
};

// Waits for the command in the mailbox (blocking, in rounds of kPollRound).
Result wait_command(const WaitOptions &options = {});

// post_command + wait_command. Busy gives {bk = BK_ERROR} with posted = false.
struct RunResult : Result {
    bool posted = true;
};
RunResult run_command(int cmd, const WaitOptions &options = {}, const std::function<void()> &prepare = {});

// Waits until the mailbox is empty, at most limit; true when it is.
bool wait_idle(milliseconds limit);

}  // namespace host

#endif
