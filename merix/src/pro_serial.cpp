// Serial backend of the device layer: a local port (a USB dongle, or any tty) through
// libserialport. Received bytes are awaited with poll() on the port's descriptor and an eventfd
// that wake() signals, so the reader thread sleeps until the kernel has data.
//
// libserialport lets a reader and a writer thread share a port, but nothing else: line settings,
// control lines and purge must not overlap either side. So the receive side holds rx_mx_, a write
// holds tx_mx_, and everything else holds both.
#include "pro_link.h"

#include <libserialport.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <poll.h>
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
        sp_parity p = parity == Parity::none ? SP_PARITY_NONE
                      : parity == Parity::odd ? SP_PARITY_ODD : SP_PARITY_EVEN;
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
        if (!dead_ && sp_get_port_handle(port_, &fd) != SP_OK) dead_ = true;
        pollfd p[2] = {{wake_fd_, POLLIN, 0}, {fd, POLLIN, 0}};
        // A vanished device keeps reporting POLLHUP; from then on only wake() ends the wait.
        int n = dead_ ? 1 : 2;
        while (poll(p, n, -1) < 0 && errno == EINTR) {}
        if (p[0].revents & POLLIN) {
            uint64_t v;
            if (read_fd(wake_fd_, &v) < 0) {}
        }
        if (n == 2 && (p[1].revents & (POLLERR | POLLHUP | POLLNVAL))) dead_ = true;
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

    bool usable() const { return wake_fd_ >= 0; }

private:
    static int ok(sp_return r) { return r == SP_OK ? 0 : -1; }
    static ssize_t read_fd(int fd, uint64_t *v) { return ::read(fd, v, sizeof *v); }

    sp_port *port_;
    std::string path_;
    int wake_fd_ = -1;
    bool dead_ = false;  // reader thread only
    std::mutex rx_mx_, tx_mx_;
    int read_timeout_ = 5000;   // rx_mx_
    int write_timeout_ = 1000;  // tx_mx_
};

} // namespace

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

std::unique_ptr<Device> serial_open(const std::string &path)
{
    sp_port *port = port_by_name(path);
    if (!port) return nullptr;
    if (sp_open(port, SP_MODE_READ_WRITE) != SP_OK) {
        sp_free_port(port);
        return nullptr;
    }
    auto dev = std::make_unique<SerialDevice>(port, path);
    if (!dev->usable()) return nullptr;
    return dev;
}

} // namespace mx::link
