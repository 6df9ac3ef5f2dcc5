/* A pty has no modem lines; a USB serial bridge has. Preloaded (LD_PRELOAD) into a serial server
 * that a test starts in front of a pty (ser2net), this keeps DTR/RTS wherever the kernel refuses
 * them and writes every DTR change, '1' or '0', into the FIFO that TAVO_PTY_MODEM_FIFO names, so
 * that the test's bridge can restart the simulated dongle as the real one restarts. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

static int lines; /* TIOCM_DTR | TIOCM_RTS as last set */

static void tell(int dtr)
{
    static int fifo = -1;
    if (fifo < 0) {
        const char *path = getenv("TAVO_PTY_MODEM_FIFO");
        if (path) fifo = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    char c = dtr ? '1' : '0';
    if (fifo >= 0 && write(fifo, &c, 1) < 0) {}
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    static int (*real)(int, unsigned long, ...);
    if (!real) real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    int r = real(fd, request, arg);
    if (r == 0 || errno != ENOTTY) return r;
    int *bits = arg, before = lines;
    switch (request) {
    case TIOCMGET: *bits = lines | TIOCM_CTS | TIOCM_DSR | TIOCM_CD; return 0;
    case TIOCMSET: lines = *bits & (TIOCM_DTR | TIOCM_RTS); break;
    case TIOCMBIS: lines |= *bits & (TIOCM_DTR | TIOCM_RTS); break;
    case TIOCMBIC: lines &= ~*bits; break;
    default: errno = ENOTTY; return -1;
    }
    if ((before ^ lines) & TIOCM_DTR) tell(lines & TIOCM_DTR);
    return 0;
}
