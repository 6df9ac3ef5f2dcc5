// Serial backend of the device layer: a local port (a USB dongle, or any tty) through
// libserialport. Received bytes are awaited with poll() on the port's descriptor and an eventfd
// that wake() signals, so the reader thread sleeps until the kernel has data.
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
#include <unistd.h>

namespace mx::link {
namespace {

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

    int set_dtr(bool on) override { return ok(sp_set_dtr(port_, on ? SP_DTR_ON : SP_DTR_OFF)); }
    int set_rts(bool on) override { return ok(sp_set_rts(port_, on ? SP_RTS_ON : SP_RTS_OFF)); }
    int set_baud(int baud) override { return ok(sp_set_baudrate(port_, baud)); }
    int set_framing(int data_bits, int stop_bits, Parity parity) override
    {
        sp_parity p = parity == Parity::none ? SP_PARITY_NONE
                      : parity == Parity::odd ? SP_PARITY_ODD : SP_PARITY_EVEN;
        if (ok(sp_set_bits(port_, data_bits)) || ok(sp_set_stopbits(port_, stop_bits))) return -1;
        return ok(sp_set_parity(port_, p));
    }
    int set_timeouts(int read_ms, int write_ms) override
    {
        read_timeout_ = read_ms;
        write_timeout_ = write_ms;
        return 0;
    }
    int set_flow_rtscts(bool on) override
    {
        return ok(sp_set_flowcontrol(port_, on ? SP_FLOWCONTROL_RTSCTS : SP_FLOWCONTROL_NONE));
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
    int purge() override { return ok(sp_flush(port_, SP_BUF_BOTH)); }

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
        int n = sp_input_waiting(port_);
        return n < 0 ? -1 : n;
    }
    int read(uint8_t *buf, int n) override
    {
        int r = sp_blocking_read(port_, buf, static_cast<size_t>(n), static_cast<unsigned>(read_timeout_));
        return r < 0 ? -1 : r;
    }
    int write(const uint8_t *buf, int n) override
    {
        std::lock_guard lock(write_mx_);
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
    int read_timeout_ = 5000;
    int write_timeout_ = 1000;
    std::mutex write_mx_;
};

} // namespace

std::string serial_description(const std::string &path)
{
    sp_port *port = nullptr;
    if (sp_get_port_by_name(path.c_str(), &port) != SP_OK) return {};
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
    sp_port *port = nullptr;
    if (sp_get_port_by_name(path.c_str(), &port) != SP_OK) return nullptr;
    if (sp_open(port, SP_MODE_READ_WRITE) != SP_OK) {
        sp_free_port(port);
        return nullptr;
    }
    auto dev = std::make_unique<SerialDevice>(port, path);
    if (!dev->usable()) return nullptr;
    return dev;
}

} // namespace mx::link
