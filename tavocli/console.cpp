// console: the library's boxes, beeps and questions as stderr lines, the progress bar, Ctrl-C.
#include "console.h"

#include <host/terminal_text.h>

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/lang.h>
#include <merix/msg.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

namespace {

std::mutex out_mu;        // the engine thread reports while the main thread draws the bar
bool bar_shown = false;   // a bar is on the current stderr line
int retries_allowed = 0;  // set before the engine starts
std::atomic<int> retries_left{0};
int bytes_at_question = -1;  // engine thread only: the transfer count at the last question
// Set by the signal handler, read by any thread (the serve command watches it from its own): a
// lock-free atomic is safe in a handler and between threads, a volatile sig_atomic_t only in the
// first.
std::atomic<int> stop_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

int terminal_columns()
{
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

void clear_bar_locked()
{
    if (!bar_shown) return;
    std::fputs("\r\033[K", stderr);
    bar_shown = false;
}

int on_box(int level, const char *caption, const char *text)
{
    if (level == MSG_DEBUG && !std::getenv("TAVOCLI_DEBUG")) return MSG_ID_OK;
    // The caption's severity texts, without the program path the library puts in front.
    const char *suffix = level == MSG_WARNING ? Mess[LANG_MESS_WARNING]
                         : level == MSG_ERROR ? Mess[LANG_MESS_ERROR]
                         : level == MSG_FATAL ? Mess[LANG_MESS_FATAL]
                         : level == MSG_DEBUG ? " - Debug: "
                                              : Mess[LANG_MESS_MESSAGE];
    std::lock_guard<std::mutex> l(out_mu);
    clear_bar_locked();
    std::fprintf(stderr, "tavocli%s%s\n", suffix, host::visible(text, host::LineBreaks::Keep).c_str());
    return MSG_ID_OK;
}

void on_beep(int) {}

// A lost connection during an upload: a person at the terminal decides, a script gets a number
// of retries in a row. A block that came through since the last question shows the link works:
// the count starts again, so a long upload on a noisy radio is carried through while a logger
// that has gone away still ends the upload after that many questions.
bool may_retry()
{
    const int moved = mx::load(bk_transfer_total);
    if (moved > bytes_at_question) retries_left = retries_allowed;
    bytes_at_question = moved;
    return retries_left.fetch_sub(1) > 0;
}

int on_question(int kind, const char *caption, const char *text)
{
    if (kind != MSG_Q_RETRYCANCEL) return kind == MSG_Q_YESNO ? MSG_ID_NO : MSG_ID_CANCEL;
    if (stop_requested.load()) return MSG_ID_CANCEL;
    std::lock_guard<std::mutex> l(out_mu);
    clear_bar_locked();
    if (::isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "tavocli - %s: %s [r = retry, other = cancel] ", host::visible(caption).c_str(),
                     host::visible(text, host::LineBreaks::Keep).c_str());
        std::fflush(stderr);
        char answer[16] = "";
        if (!std::fgets(answer, sizeof answer, stdin)) return MSG_ID_CANCEL;
        return (answer[0] == 'r' || answer[0] == 'R' || answer[0] == 'y' || answer[0] == 'Y') ? MSG_ID_RETRY
                                                                                              : MSG_ID_CANCEL;
    }
    const bool retry = may_retry();
    std::fprintf(stderr, "tavocli - %s: %s -> %s\n", host::visible(caption).c_str(),
                 host::visible(text, host::LineBreaks::Keep).c_str(), retry ? "retry" : "cancel");
    return retry ? MSG_ID_RETRY : MSG_ID_CANCEL;
}

extern "C" void on_signal(int) { stop_requested.store(1); }

}  // namespace

void console_setup(int retries)
{
    retries_allowed = retries;
    retries_left = retries;
    msg_set_box_handler(on_box);
    msg_set_beep_handler(on_beep);
    msg_set_question_handler(on_question);
    // The first Ctrl-C cancels the running command; a second one ends the program at once.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool interrupted() { return stop_requested.load() != 0; }

void say(const std::string &text)
{
    std::lock_guard<std::mutex> l(out_mu);
    clear_bar_locked();
    std::fprintf(stdout, "%s\n", host::visible(text, host::LineBreaks::Keep).c_str());
    std::fflush(stdout);
}

void complain(const std::string &text)
{
    std::lock_guard<std::mutex> l(out_mu);
    clear_bar_locked();
    std::fprintf(stderr, "tavocli: %s\n", host::visible(text, host::LineBreaks::Keep).c_str());
}

namespace {
std::atomic<bool> lines_wanted{true};
}

void progress_lines(bool on) { lines_wanted = on; }

Progress::Progress(std::string label) : label_(std::move(label)), tty_(::isatty(STDERR_FILENO) != 0) {}

Progress::~Progress()
{
    std::lock_guard<std::mutex> l(out_mu);
    clear_bar_locked();
}

void Progress::update(int percent)
{
    percent = std::clamp(percent, 0, 100);
    std::lock_guard<std::mutex> l(out_mu);
    if (tty_) {
        if (percent == shown_ && bar_shown) return;
        constexpr int kWidth = 30;
        char bar[kWidth + 1];
        const int full = percent * kWidth / 100;
        std::memset(bar, '#', static_cast<size_t>(full));
        std::memset(bar + full, '.', static_cast<size_t>(kWidth - full));
        bar[kWidth] = '\0';
        // A line longer than the terminal wraps, and "\r" would no longer redraw it.
        const int room = std::max(0, terminal_columns() - kWidth - 8);
        std::fprintf(stderr, "\r%.*s [%s] %3d%%", room, label_.c_str(), bar, percent);
        std::fflush(stderr);
        bar_shown = true;
    } else {
        if (!lines_wanted || (shown_ >= 0 && percent / 10 == shown_ / 10)) return;
        std::fprintf(stderr, "%s %d%%\n", label_.c_str(), percent);
    }
    shown_ = percent;
}

}  // namespace cli
