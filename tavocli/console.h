// console: what tavocli shows and hears on the terminal: the library's boxes, beeps and questions
// as stderr lines, the progress bar, and Ctrl-C as a cancel request.
#ifndef TAVOCLI_CONSOLE_H
#define TAVOCLI_CONSOLE_H

#include <string>

namespace cli {

// Exit codes of every command.
enum Exit { kOk = 0, kNoReply = 1, kError = 2, kNoData = 3, kCancelled = 4 };

// Installs the message, beep and question handlers and the Ctrl-C handler. retries = how many
// times in a row a lost connection is retried without asking when stdin is not a terminal.
inline constexpr int kDefaultRetries = 10;
void console_setup(int retries);

// True once the user pressed Ctrl-C (or the process got SIGTERM).
bool interrupted();

// A result line for the user (stdout) and a complaint (stderr, "tavocli: ..."). Every text
// tavocli prints goes through host::visible: control characters from logger data show as escapes.
void say(const std::string &text);
void complain(const std::string &text);

// Progress of one long step on stderr: a bar when stderr is a terminal, else a line per 10 %
// unless progress_lines(false) asked for none (a service's journal wants its summary lines only).
void progress_lines(bool on);

class Progress {
public:
    explicit Progress(std::string label);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    void update(int percent);

private:
    std::string label_;
    bool tty_;
    int shown_ = -1;
};

}  // namespace cli

#endif
