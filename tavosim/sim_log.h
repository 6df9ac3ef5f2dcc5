// tavosim: the session log of --log. One line per frame on a serial line (both directions, hex
// dump) and per notable event, each with a wall-clock time stamp and the time since the start,
// so that a session can be read back when the PC side misbehaved.
//
// Threads: every function may be called from any thread (one mutex).
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>

namespace tavosim {

class SimLog {
public:
    enum class Dir { FromPc, ToPc };

    SimLog() = default;
    ~SimLog();
    SimLog(const SimLog &) = delete;
    SimLog &operator=(const SimLog &) = delete;

    // Opens (replaces) the log file; false with errno set when it cannot be created.
    bool open(const std::string &path);
    bool enabled() const { return file_ != nullptr; }

    // `who` names the line, e.g. "D0" for the first dongle.
    void frame(const char *who, Dir dir, std::span<const uint8_t> bytes, const char *note = "");
    void event(const char *who, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    // The same with a prefix before the text, for the models' own printf-style loggers.
    void eventv(const char *who, const char *prefix, const char *fmt, va_list ap)
        __attribute__((format(printf, 4, 0)));

private:
    void stamp();  // caller holds mu_

    std::mutex mu_;
    std::FILE *file_ = nullptr;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace tavosim
