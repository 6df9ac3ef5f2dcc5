// tavosim: session log.
#include "sim_log.h"

#include <cstdarg>
#include <ctime>
#include <sys/time.h>

namespace tavosim {

// Takes no lock, so each thread that logs must be finished before the object goes.
SimLog::~SimLog()
{
    if (file_) std::fclose(file_);
}

bool SimLog::open(const std::string &path)
{
    std::lock_guard lock(mu_);
    // The old file closes before the new one is tried: after a failed open there is no log, and
    // later calls return without writing.
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "w");
    start_ = std::chrono::steady_clock::now();
    return file_ != nullptr;
}

// Writes the start of a line without a newline; file_ must not be null, which the callers check
// first.
void SimLog::stamp()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    // The steady clock keeps this column even when the wall clock is set.
    double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(file_, "%02d:%02d:%02d.%03ld %10.3f ", local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<long>(tv.tv_usec / 1000), since);
}

void SimLog::frame(const char *who, Dir dir, std::span<const uint8_t> bytes, const char *note)
{
    std::lock_guard lock(mu_);
    if (!file_) return;
    stamp();
    std::fprintf(file_, "%s %s %3zu:", who, dir == Dir::FromPc ? "PC>" : "<PC", bytes.size());
    for (uint8_t b : bytes) std::fprintf(file_, " %02X", b);
    if (note && *note) std::fprintf(file_, "  ; %s", note);
    std::fputc('\n', file_);
    // Flushed per line, so the lines so far survive a crash of the program.
    std::fflush(file_);
}

void SimLog::event(const char *who, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // No lock here: eventv takes mu_, which is not recursive.
    eventv(who, "", fmt, ap);
    va_end(ap);
}

void SimLog::eventv(const char *who, const char *prefix, const char *fmt, va_list ap)
{
    std::lock_guard lock(mu_);
    if (!file_) return;
    stamp();
    std::fprintf(file_, "%s %s", who, prefix);
    std::vfprintf(file_, fmt, ap);
    std::fputc('\n', file_);
    std::fflush(file_);
}

}  // namespace tavosim
