// The test program's ioctl(): only what the pty refuses is played; see pty_modem_lines.h.
#include "pty_modem_lines.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <dlfcn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ptymodem {

// Plays DTR and RTS from an atomic where the kernel refuses them: ioctl() tries the real call
// first, and emulate() then answers and signals the eventfd.
Lines::Lines() : changed(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Lines lines;

namespace {

int emulate(int fd, unsigned long request, int *bits)
{
    switch (request) {
    case TIOCMGET:
        lines.port_fd.store(fd);
        *bits = lines.bits.load();
        break;
    case TIOCMSET: lines.bits.store(*bits & (TIOCM_DTR | TIOCM_RTS)); break;
    case TIOCMBIS: lines.bits.fetch_or(*bits & (TIOCM_DTR | TIOCM_RTS)); break;
    // Needs no mask: clearing can't bring in a foreign bit.
    case TIOCMBIC: lines.bits.fetch_and(~*bits); break;
    default: errno = ENOTTY; return -1;
    }
    uint64_t one = 1;
    // The eventfd sums its writes, so several requests may show up as one wake-up; the current
    // state is in bits.
    if (write(lines.changed, &one, sizeof one) < 0) {}
    return 0;
}

}  // namespace

}  // namespace ptymodem

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    using Real = int (*)(int, unsigned long, ...);
    // RTLD_NEXT skips this definition; a plain ioctl() call here would recurse.
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
    if (request == FIONREAD)
        if (auto hook = ptymodem::lines.before_inquiry.load()) hook();
    int r = real(fd, request, arg);
    // Other failures, such as EBADF, return with the kernel's errno.
    if (r == 0 || errno != ENOTTY || !ptymodem::lines.play.load()) return r;
    return ptymodem::emulate(fd, request, static_cast<int *>(arg));
}
