// Serial backend of the device layer: a local port (a USB dongle) through libserialport, and any
// other tty that libserialport does not know (a pty, a socat link) through termios. Received
// bytes are awaited with poll() on the port's descriptor and an eventfd that wake() signals, so
// the reader thread sleeps until the kernel has data. A hang-up (POLLHUP, POLLERR) marks the
// device lost.
//
// A port lets a reader and a writer thread share it, but nothing else: line settings, control
// lines and purge must not overlap either side. So the receive side holds rx_mx_, a write holds
// tx_mx_, and everything else holds both.
#include "pro_link.h"

#include <merix/lang.h>

#include <libserialport.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace mx::link {
namespace {

// The port by its name, else by the device a link such as /dev/serial/by-id/... points to: the
// library only knows names that sysfs lists under /sys/class/tty.
sp_port *port_by_name(const std::string &path)
{
    sp_port *port = nullptr;
    if (sp_get_port_by_name(path.c_str(), &port) == SP_OK) return port;
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real) || path == real) return nullptr;
    return sp_get_port_by_name(real, &port) == SP_OK ? port : nullptr;
}

// Sleeps until fd has bytes, wake_fd was signalled, or fd hung up (then dead is set).
void wait_fd(int fd, int wake_fd, std::atomic<bool> &dead)
{
    pollfd p[2] = {{wake_fd, POLLIN, 0}, {fd, POLLIN, 0}};
    while (poll(p, 2, -1) < 0 && errno == EINTR) {}
    if (p[0].revents & POLLIN) {
        uint64_t v;
        if (::read(wake_fd, &v, sizeof v) < 0) {}
    }
    if (p[1].revents & (POLLERR | POLLHUP | POLLNVAL)) dead.store(true);
}

class SerialDevice final : public Device {
public:
    SerialDevice(sp_port *port, std::string path) : port_(port), path_(std::move(path))
    {
        wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~SerialDevice() override
    {
        sp_close(port_);
        sp_free_port(port_);
        if (wake_fd_ >= 0) close(wake_fd_);
    }

    int set_dtr(bool on) override
    {
        std::scoped_lock lock(tx_mx_, rx_mx_);
        return ok(sp_set_dtr(port_, on ? SP_DTR_ON : SP_DTR_OFF));
    }
    int set_rts(bool on) override
    {
        std::scoped_lock lock(tx_mx_, rx_mx_);
        return ok(sp_set_rts(port_, on ? SP_RTS_ON : SP_RTS_OFF));
    }
    int set_baud(int baud) override
    {
        std::scoped_lock lock(tx_mx_, rx_mx_);
        return ok(sp_set_baudrate(port_, baud));
    }
    int set_framing(int data_bits, int stop_bits, Parity parity) override
    {
        sp_parity p = parity == Parity::none  ? SP_PARITY_NONE
                      : parity == Parity::odd ? SP_PARITY_ODD
                                              : SP_PARITY_EVEN;
        std::scoped_lock lock(tx_mx_, rx_mx_);
        bool done = sp_set_bits(port_, data_bits) == SP_OK && sp_set_stopbits(port_, stop_bits) == SP_OK &&
                    sp_set_parity(port_, p) == SP_OK;
        return done ? 0 : -1;
    }
    int set_timeouts(int read_ms, int write_ms) override
    {
        std::scoped_lock lock(tx_mx_, rx_mx_);
        read_timeout_ = read_ms;
        write_timeout_ = write_ms;
        return 0;
    }
    // The library switches XON/XOFF off but (0.1.x on Linux) files CRTSCTS under the input flags,
    // where it has no effect; the control flag is set here and read back.
    int set_flow_rtscts(bool on) override
    {
        std::scoped_lock lock(tx_mx_, rx_mx_);
        if (sp_set_flowcontrol(port_, on ? SP_FLOWCONTROL_RTSCTS : SP_FLOWCONTROL_NONE) != SP_OK) return -1;
        int fd = -1;
        termios t{};
        if (sp_get_port_handle(port_, &fd) != SP_OK || tcgetattr(fd, &t) != 0) return -1;
        if (on) t.c_cflag |= CRTSCTS;
        else t.c_cflag &= ~tcflag_t(CRTSCTS);
        if (tcsetattr(fd, TCSANOW, &t) != 0 || tcgetattr(fd, &t) != 0) return -1;
        return bool(t.c_cflag & CRTSCTS) == on ? 0 : -1;
    }
    // Only ftdi_sio offers the timer, through sysfs; elsewhere this fails (the caller only warns).
    int set_latency(int ms) override
    {
        char real[PATH_MAX];
        if (!realpath(path_.c_str(), real)) return -1;
        std::string name = real;
        name = name.substr(name.find_last_of('/') + 1);
        std::ofstream f("/sys/bus/usb-serial/devices/" + name + "/latency_timer");
        if (!f) return -1;
        f << ms << '\n';
        f.flush();
        return f ? 0 : -1;
    }
    int purge() override
    {
        std::scoped_lock lock(tx_mx_, rx_mx_);
        return ok(sp_flush(port_, SP_BUF_BOTH));
    }

    void wait_rx() override
    {
        int fd = -1;
        if (!dead_.load() && sp_get_port_handle(port_, &fd) != SP_OK) dead_.store(true);
        if (dead_.load()) return;  // a vanished device keeps reporting POLLHUP
        wait_fd(fd, wake_fd_, dead_);
    }
    void wake() override
    {
        uint64_t one = 1;
        if (::write(wake_fd_, &one, sizeof one) < 0) {}
    }
    int bytes_waiting() override
    {
        std::lock_guard lock(rx_mx_);
        int n = sp_input_waiting(port_);
        return n < 0 ? -1 : n;
    }
    // Asked for no more than bytes_waiting() counted, this returns at once; only a device that
    // loses bytes it announced makes it wait the read time-out.
    int read(uint8_t *buf, int n) override
    {
        std::lock_guard lock(rx_mx_);
        int r = sp_blocking_read(port_, buf, static_cast<size_t>(n), static_cast<unsigned>(read_timeout_));
        return r < 0 ? -1 : r;
    }
    int write(const uint8_t *buf, int n) override
    {
        std::lock_guard lock(tx_mx_);
        int r = sp_blocking_write(port_, buf, static_cast<size_t>(n), static_cast<unsigned>(write_timeout_));
        return r < 0 ? -1 : r;
    }

    bool lost() const override { return dead_.load(); }
    std::string describe() override { return serial_description(path_); }

    bool usable() const { return wake_fd_ >= 0; }

private:
    static int ok(sp_return r) { return r == SP_OK ? 0 : -1; }

    sp_port *port_;
    std::string path_;
    int wake_fd_ = -1;
    std::atomic<bool> dead_{false};
    std::mutex rx_mx_, tx_mx_;
    int read_timeout_ = 5000;   // rx_mx_
    int write_timeout_ = 1000;  // tx_mx_
};

// Baud rates a tty takes by name.
speed_t speed_of(int baud)
{
    struct Rate {
        int baud;
        speed_t speed;
    };
    static const Rate rates[] = {{9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                                 {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (auto &r : rates)
        if (r.baud == baud) return r.speed;
    return B0;
}

// A tty that libserialport cannot name (it lists only what sysfs shows under /sys/class/tty):
// termios and ioctl on the descriptor. A pty has no modem lines; that is said once and DTR/RTS
// changes are skipped from then on, so that the link goes on (with no restart by DTR).
class TermiosDevice final : public Device {
public:
    TermiosDevice(int fd, std::string path) : fd_(fd), path_(std::move(path))
    {
        wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~TermiosDevice() override
    {
        close(fd_);
        if (wake_fd_ >= 0) close(wake_fd_);
    }

    int set_dtr(bool on) override { return modem_line(TIOCM_DTR, on); }
    int set_rts(bool on) override { return modem_line(TIOCM_RTS, on); }
    int set_baud(int baud) override
    {
        speed_t speed = speed_of(baud);
        if (speed == B0) return -1;
        return change([&](termios &t) { return cfsetispeed(&t, speed) == 0 && cfsetospeed(&t, speed) == 0; });
    }
    int set_framing(int data_bits, int stop_bits, Parity parity) override
    {
        static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        if (data_bits < 5 || data_bits > 8) return -1;
        return change([&](termios &t) {
            t.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD);
            t.c_cflag |= sizes[data_bits - 5] | (stop_bits == 2 ? CSTOPB : 0);
            if (parity != Parity::none) t.c_cflag |= PARENB | (parity == Parity::odd ? PARODD : 0);
            return true;
        });
    }
    int set_timeouts(int read_ms, int write_ms) override
    {
        read_timeout_.store(read_ms);
        write_timeout_.store(write_ms);
        return 0;
    }
    int set_flow_rtscts(bool on) override
    {
        return change([&](termios &t) {
            if (on) t.c_cflag |= CRTSCTS;
            else t.c_cflag &= ~tcflag_t(CRTSCTS);
            t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
            return true;
        });
    }
    int set_latency(int) override { return -1; }  // only an ftdi_sio port has the timer
    int purge() override
    {
        std::scoped_lock lock(tx_mx_, rx_mx_);
        return tcflush(fd_, TCIOFLUSH) == 0 ? 0 : -1;
    }

    void wait_rx() override
    {
        if (!dead_.load()) wait_fd(fd_, wake_fd_, dead_);
    }
    void wake() override
    {
        uint64_t one = 1;
        if (::write(wake_fd_, &one, sizeof one) < 0) {}
    }
    int bytes_waiting() override
    {
        std::lock_guard lock(rx_mx_);
        int n = 0;
        return ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
    }
    int read(uint8_t *buf, int n) override
    {
        std::lock_guard lock(rx_mx_);
        return transfer(POLLIN, n, read_timeout_.load(),
                        [&](int done) { return ::read(fd_, buf + done, size_t(n - done)); });
    }
    int write(const uint8_t *buf, int n) override
    {
        std::lock_guard lock(tx_mx_);
        return transfer(POLLOUT, n, write_timeout_.load(),
                        [&](int done) { return ::write(fd_, buf + done, size_t(n - done)); });
    }
    bool lost() const override { return dead_.load(); }
    bool modem_lines() const override { return modem_lines_.load(); }
    std::string describe() override { return {}; }

    bool usable() const { return wake_fd_ >= 0; }

private:
    template <class Edit> int change(Edit edit)
    {
        std::scoped_lock lock(tx_mx_, rx_mx_);
        termios t{};
        if (tcgetattr(fd_, &t) != 0 || !edit(t)) return -1;
        return tcsetattr(fd_, TCSANOW, &t) == 0 ? 0 : -1;
    }
    int modem_line(int bit, bool on)
    {
        {
            std::scoped_lock lock(tx_mx_, rx_mx_);
            if (!modem_lines_.load()) return 0;
            if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0) return 0;
            if (errno != ENOTTY && errno != EINVAL) return -1;
            modem_lines_.store(false);
        }
        // Outside the locks: the user's box must not hold up the reader.
        report_no_modem_lines(path_, "the port has none, as a pseudo-terminal");
        return 0;
    }
    // Moves n bytes through step (read or write) within timeout_ms; the count moved, -1 on an
    // error before the first byte.
    template <class Step> int transfer(short event, int n, int timeout_ms, Step step)
    {
        int done = 0;
        struct timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        while (done < n) {
            ssize_t r = step(done);
            if (r > 0) {
                done += int(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && errno != EAGAIN) {
                if (errno == EIO || errno == ENXIO || errno == ENODEV) dead_.store(true);
                return done ? done : -1;
            }
            if (r == 0 && event == POLLIN) return done;  // the far end hung up
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (spent >= timeout_ms) return done;
            pollfd p{fd_, event, 0};
            poll(&p, 1, int(timeout_ms - spent));
        }
        return done;
    }

    int fd_;
    std::string path_;
    int wake_fd_ = -1;
    std::atomic<bool> dead_{false};
    std::mutex rx_mx_, tx_mx_;
    std::atomic<bool> modem_lines_{true};  // changed under both locks
    std::atomic<int> read_timeout_{5000}, write_timeout_{1000};
};

// Why a port that is there did not open, in the system's words plus the reason.
void cannot_open(const std::string &path, std::string *why)
{
    if (why && errno != ENOENT)
        *why = std::string(Pro_[LANG_PRO_OPEN_FAILED]) + " (" + path + ": " + std::strerror(errno) + ")";
}

std::unique_ptr<Device> termios_open(const std::string &path, std::string *why)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        cannot_open(path, why);
        return nullptr;
    }
    termios t{};
    if (!isatty(fd) || tcgetattr(fd, &t) != 0) {
        close(fd);
        if (why) *why = "'" + path + "' is not a serial port";
        return nullptr;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
    auto dev = std::make_unique<TermiosDevice>(fd, path);
    if (!dev->usable()) return nullptr;
    return dev;
}

}  // namespace

std::string serial_description(const std::string &path)
{
    sp_port *port = port_by_name(path);
    if (!port) return {};
    std::string desc;
    if (sp_get_port_transport(port) == SP_TRANSPORT_USB) {
        const char *p = sp_get_port_usb_product(port);
        if (p) desc = p;
    }
    sp_free_port(port);
    return desc;
}

std::vector<DeviceInfo> serial_list(bool &ok)
{
    std::vector<DeviceInfo> out;
    sp_port **ports = nullptr;
    ok = sp_list_ports(&ports) == SP_OK;
    if (!ok) return out;
    for (int i = 0; ports[i]; ++i) {
        if (sp_get_port_transport(ports[i]) != SP_TRANSPORT_USB) continue;
        const char *product = sp_get_port_usb_product(ports[i]);
        out.push_back({sp_get_port_name(ports[i]), product ? product : ""});
    }
    sp_free_port_list(ports);
    return out;
}

std::unique_ptr<Device> serial_open(const std::string &path, std::string *why)
{
    sp_port *port = port_by_name(path);
    if (!port) return termios_open(path, why);
    if (sp_open(port, SP_MODE_READ_WRITE) != SP_OK) {
        errno = sp_last_error_code();
        cannot_open(path, why);
        sp_free_port(port);
        return nullptr;
    }
    auto dev = std::make_unique<SerialDevice>(port, path);
    if (!dev->usable()) return nullptr;
    return dev;
}

}  // namespace mx::link
