// session: tavocli's use of the library: the program folder, the engine's start and end, posting
// a command and waiting for it with progress and Ctrl-C, and the identification every logger
// command begins with.
#ifndef TAVOCLI_SESSION_H
#define TAVOCLI_SESSION_H

#include "console.h"

#include <merix/bk.h>

#include <cstdint>
#include <string>

namespace cli {

// Reads the settings of the program folder (the desk program's rule) and the language file.
// Without the engine: enough for conversions.
Exit load_settings();

// The engine with the dongle link, for the radio commands; ended by the destructor.
class Engine {
public:
    Engine() = default;
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;
    Exit start();

private:
    bool running_ = false;
};

// Posts cmd and waits for the engine with a progress line; the pending message is shown. A
// measurement, a clock setting, or an upload that had not begun moving data, without a usable
// reply, is tried again (bounded).
Exit run(int cmd, const std::string &label);

// The engine's result word that an exit code of run() stands for, for the host's workflows.
inline int bk_of(Exit e)
{
    switch (e) {
    case kOk: return BK_OK;
    case kNoReply: return BK_NO_CONNECTION;
    case kNoData: return BK_NO_DATA;
    case kCancelled: return BK_CANCELLED;
    default: return BK_ERROR;
    }
}

// The hint after a logger command that got no reply; damaged_before is pro_damaged_replies()
// from before the command, so that a silent logger is told from one whose answers broke.
void no_reply_advice(unsigned serial, uint32_t damaged_before);

// Identifies serial (tried again a few times on a noisy radio) and decodes its record; report =
// print the status report lines. The
// parameters are saved as the desk program saves them.
Exit identify(unsigned serial, bool report);

}  // namespace cli

#endif
