// Modem lines for a pty inside a test program. A pty has none (TIOCM* fail with ENOTTY, which
// libserialport's every call, sp_open included, runs into); a USB serial bridge has. A test linked
// with pty_modem_lines.cpp gets an ioctl() that, while lines.play is set, keeps DTR/RTS wherever
// the kernel refuses them, so that the test's bridge can hand DTR on to the simulated dongle as a
// USB bridge would. Every other request goes to the kernel unchanged.
#ifndef TAVO_TESTS_PTY_MODEM_LINES_H
#define TAVO_TESTS_PTY_MODEM_LINES_H

#include <atomic>

namespace ptymodem {

struct Lines {
    std::atomic<bool> play{false};  // off: the pty's own ENOTTY
    std::atomic<int> bits{0};       // TIOCM_DTR | TIOCM_RTS as last set
    std::atomic<int> port_fd{-1};   // the descriptor last asked for its lines
    int changed;                    // an eventfd, signalled on every TIOCM* request played
    // Runs before each FIONREAD ("bytes waiting") reaches the kernel, where set.
    std::atomic<void (*)()> before_inquiry{nullptr};
    Lines();
};

extern Lines lines;

}  // namespace ptymodem

#endif
