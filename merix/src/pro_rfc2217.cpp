// RFC 2217 backend of the device layer: a serial port served over TCP by a network serial server
// (or by tavosim). Line settings and control lines travel as COM-PORT-OPTION subnegotiations
// whose acknowledgements decide success; data bytes 0xFF are doubled both ways.
//
// Whoever needs bytes pumps the socket under the state lock: the reader thread in wait_rx, a
// thread waiting for an acknowledgement otherwise. Data pumped by another thread signal the
// wake eventfd so the reader's poll() returns.
#include "pro_link.h"

#include <merix/lang.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace mx::link {
namespace {

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t OPT_BINARY = 0, OPT_SGA = 3, OPT_COMPORT = 44;
// COM-PORT-OPTION commands (client to server; the server answers with command + 100).
constexpr uint8_t CPO_SIGNATURE = 0, CPO_BAUD = 1, CPO_DATASIZE = 2, CPO_PARITY = 3, CPO_STOPSIZE = 4,
                  CPO_CONTROL = 5, CPO_PURGE = 12;
constexpr uint8_t CTL_NOFLOW = 1, CTL_HWFLOW = 3, CTL_DTR_ON = 8, CTL_DTR_OFF = 9, CTL_RTS_ON = 11,
                  CTL_RTS_OFF = 12;

constexpr int kAckTimeoutMs = 1000;
constexpr int kConnectTimeoutMs = 3000;
constexpr size_t kRxLimit = 1 << 16;  // beyond this the socket is left to TCP flow control
constexpr size_t kSbLimit = 256;
constexpr int kRefusedTries = 10;
constexpr long kRefusedPauseMs = 50;
constexpr int64_t kSliceMs = 20;

int64_t now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool parse_address(const std::string &address, std::string &host, std::string &port)
{
    static const std::string scheme = "rfc2217://";
    if (address.compare(0, scheme.size(), scheme) != 0) return false;
    std::string rest = address.substr(scheme.size());
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon + 1 >= rest.size()) return false;
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return !host.empty() && port.find_first_not_of("0123456789") == std::string::npos;
}

// Waits in short slices, so that an exit or a cancel during a recovery is not held up.
int poll_slice(pollfd *p, int n, int64_t left_ms)
{
    if (mx::pro::link_abandoned()) return 0;
    return poll(p, nfds_t(n), int(std::min<int64_t>(left_ms, kSliceMs)));
}

// A connect under way (EINPROGRESS) completed without error within timeout_ms.
bool connected_within(int fd, int timeout_ms)
{
    int64_t deadline = now_ms() + timeout_ms;
    for (int64_t left; (left = deadline - now_ms()) > 0 && !mx::pro::link_abandoned();) {
        pollfd p{fd, POLLOUT, 0};
        int r = poll_slice(&p, 1, left);
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0) continue;
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
        errno = err;
        return err == 0;
    }
    errno = ETIMEDOUT;
    return false;
}

// A connected socket, or -1 with why it failed in problem.
int connect_tcp(const std::string &host, const std::string &port, std::string &problem)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &res); e != 0) {
        problem = "The host '" + host + "' is not known (" + gai_strerror(e) + ").";
        return -1;
    }
    int fd = -1;
    for (addrinfo *a = res; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int r = connect(fd, a->ai_addr, a->ai_addrlen);
        if (r < 0 && errno == EINPROGRESS && connected_within(fd, kConnectTimeoutMs)) r = 0;
        if (r < 0) {
            problem = "Nothing answers at " + host + ":" + port + " (" + std::strerror(errno) + ").";
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(res);
    if (fd >= 0) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

class Rfc2217Device final : public Device {
public:
    Rfc2217Device(int fd, std::string address) : fd_(fd), address_(std::move(address))
    {
        wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~Rfc2217Device() override
    {
        close(fd_);
        if (wake_fd_ >= 0) close(wake_fd_);
    }

    // Telnet start: we speak COM-PORT-OPTION and 8-bit data both ways.
    bool negotiate()
    {
        const uint8_t hello[] = {IAC,        WILL, OPT_COMPORT, IAC,     WILL, OPT_BINARY, IAC,    DO,
                                 OPT_BINARY, IAC,  WILL,        OPT_SGA, IAC,  DO,         OPT_SGA};
        if (send_raw(hello, sizeof hello) < 0) return false;
        return wait_for([this] { return comport_ != 0; }) && comport_ > 0;
    }

    bool signature(std::string &out)
    {
        {
            std::lock_guard lock(mx_);
            have_signature_ = false;
        }
        if (subneg(CPO_SIGNATURE, nullptr, 0) < 0) return false;
        if (!wait_for([this] { return have_signature_; })) return false;
        std::lock_guard lock(mx_);
        out = signature_;
        return true;
    }

    int set_dtr(bool on) override { return control(on ? CTL_DTR_ON : CTL_DTR_OFF); }
    int set_rts(bool on) override { return control(on ? CTL_RTS_ON : CTL_RTS_OFF); }
    int set_baud(int baud) override
    {
        uint8_t v[4] = {uint8_t(baud >> 24), uint8_t(baud >> 16), uint8_t(baud >> 8), uint8_t(baud)};
        return command(CPO_BAUD, v, 4);
    }
    int set_framing(int data_bits, int stop_bits, Parity parity) override
    {
        uint8_t size = uint8_t(data_bits);
        uint8_t par = parity == Parity::none ? 1 : parity == Parity::odd ? 2 : 3;
        uint8_t stop = stop_bits == 2 ? 2 : 1;
        if (command(CPO_DATASIZE, &size, 1) || command(CPO_PARITY, &par, 1)) return -1;
        return command(CPO_STOPSIZE, &stop, 1);
    }
    int set_timeouts(int read_ms, int write_ms) override
    {
        read_timeout_ = read_ms;
        write_timeout_ = write_ms;
        return 0;
    }
    int set_flow_rtscts(bool on) override { return control(on ? CTL_HWFLOW : CTL_NOFLOW); }
    int set_latency(int) override { return 0; }  // no timer on the far side to set
    int purge() override
    {
        {
            std::lock_guard lock(mx_);
            rx_.clear();
        }
        uint8_t both = 3;
        return command(CPO_PURGE, &both, 1);
    }

    void wait_rx() override
    {
        for (;;) {
            {
                std::lock_guard lock(mx_);
                if (!rx_.empty()) return;
            }
            pollfd p[2] = {{wake_fd_, POLLIN, 0}, {fd_, POLLIN, 0}};
            int n = closed_.load() ? 1 : 2;
            if (poll(p, n, -1) < 0 && errno == EINTR) continue;
            if (p[0].revents & POLLIN) {
                uint64_t v;
                if (::read(wake_fd_, &v, sizeof v) < 0) {}
                return;
            }
            if (n == 2 && p[1].revents) pump(false);
        }
    }
    void wake() override { signal_wake(); }
    int bytes_waiting() override
    {
        pump(false);
        std::lock_guard lock(mx_);
        if (rx_.empty() && closed_.load()) return -1;
        return int(std::min<size_t>(rx_.size(), INT32_MAX));
    }
    int read(uint8_t *buf, int n) override
    {
        int64_t deadline = now_ms() + read_timeout_;
        int got = 0;
        for (;;) {
            {
                std::lock_guard lock(mx_);
                while (got < n && !rx_.empty()) {
                    buf[got++] = rx_.front();
                    rx_.pop_front();
                }
            }
            if (got == n || closed_.load()) return got;
            int64_t left = deadline - now_ms();
            if (left <= 0) return got;
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, int(std::min<int64_t>(left, 10)));
            pump(false);
        }
    }
    int write(const uint8_t *buf, int n) override
    {
        std::vector<uint8_t> out;
        out.reserve(size_t(n) + 8);
        for (int i = 0; i < n; ++i) {
            out.push_back(buf[i]);
            if (buf[i] == IAC) out.push_back(IAC);
            else if (buf[i] == '\r' && !client_binary_.load()) out.push_back(0);
        }
        return send_raw(out.data(), out.size()) < 0 ? -1 : n;
    }

    bool lost() const override { return closed_.load(); }
    bool modem_lines() const override { return modem_acks_.load(); }
    std::string describe() override
    {
        std::string text;
        signature(text);
        return text;
    }

    bool usable() const { return wake_fd_ >= 0; }
    bool ended() const { return closed_.load(); }

private:
    // A server that cannot set DTR/RTS on its port (ser2net on a pty) leaves the change
    // unanswered: said once, and from then on such changes are sent without waiting.
    int control(uint8_t value)
    {
        bool modem = value == CTL_DTR_ON || value == CTL_DTR_OFF || value == CTL_RTS_ON || value == CTL_RTS_OFF;
        if (modem && !modem_acks_.load()) return subneg(CPO_CONTROL, &value, 1) < 0 ? -1 : 0;
        if (command(CPO_CONTROL, &value, 1) == 0) return 0;
        if (!modem || closed_.load()) return -1;
        modem_acks_.store(false);
        report_no_modem_lines(address_, "the serial server does not answer DTR/RTS changes (a pseudo-terminal "
                                        "behind it has none)");
        return 0;
    }

    // Sends one command and waits for the server's answer to it.
    int command(uint8_t cmd, const uint8_t *value, int len)
    {
        {
            std::lock_guard lock(mx_);
            acked_[cmd] = false;
        }
        if (subneg(cmd, value, len) < 0) return -1;
        return wait_for([this, cmd] { return acked_[cmd]; }) ? 0 : -1;
    }

    int subneg(uint8_t cmd, const uint8_t *value, int len)
    {
        std::vector<uint8_t> out = {IAC, SB, OPT_COMPORT, cmd};
        for (int i = 0; i < len; ++i) {
            out.push_back(value[i]);
            if (value[i] == IAC) out.push_back(IAC);
        }
        out.push_back(IAC);
        out.push_back(SE);
        return send_raw(out.data(), out.size());
    }

    // Waits (pumping the socket itself) until done() holds under the lock, or the ack time-out.
    template <class Pred> bool wait_for(Pred done)
    {
        int64_t deadline = now_ms() + kAckTimeoutMs;
        for (;;) {
            {
                std::lock_guard lock(mx_);
                if (done()) return true;
            }
            int64_t left = deadline - now_ms();
            if (left <= 0 || closed_.load() || mx::pro::link_abandoned()) return false;
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, int(std::min<int64_t>(left, 5)));
            pump(true);
        }
    }

    int send_raw(const uint8_t *p, size_t n)
    {
        std::lock_guard lock(tx_);
        int64_t deadline = now_ms() + write_timeout_;
        while (n > 0) {
            ssize_t r = send(fd_, p, n, MSG_NOSIGNAL);
            if (r > 0) {
                p += r;
                n -= size_t(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                if (!closed_.exchange(true)) signal_wake();  // the server is gone
                return -1;
            }
            int64_t left = deadline - now_ms();
            if (left <= 0 || mx::pro::link_abandoned()) return -1;
            pollfd pf{fd_, POLLOUT, 0};
            poll_slice(&pf, 1, left);
        }
        return 0;
    }

    // Reads what the socket holds and decodes it. notify: wake the reader for new data bytes.
    void pump(bool notify)
    {
        uint8_t buf[4096];
        bool added = false, now_closed = false;
        {
            std::lock_guard lock(mx_);
            while (rx_.size() < kRxLimit) {
                ssize_t r = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
                if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    now_closed = !closed_.exchange(true);
                    break;
                }
                if (r < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                size_t before = rx_.size();
                for (ssize_t i = 0; i < r; ++i) decode(buf[i]);
                added |= rx_.size() > before;
            }
        }
        flush_replies();
        // The end of the connection wakes the reader once: woken on every pump, a reader asking
        // a dead line for bytes would spin.
        if ((notify && added) || now_closed) signal_wake();
    }

    // Telnet receive state machine (under mx_).
    void decode(uint8_t b)
    {
        switch (state_) {
        case St::data:
            if (b == IAC) state_ = St::iac;
            else if (cr_pending_ && b == 0) cr_pending_ = false;  // NVT "CR NUL"
            else {
                rx_.push_back(b);
                cr_pending_ = b == '\r' && !server_binary_;
            }
            return;
        case St::iac:
            cr_pending_ = false;
            if (b == IAC) {
                rx_.push_back(IAC);
                state_ = St::data;
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                verb_ = b;
                state_ = St::option;
            } else if (b == SB) {
                sb_.clear();
                state_ = St::sb;
            } else {
                state_ = St::data;  // NOP, GA and friends carry nothing for us
            }
            return;
        case St::option:
            option(verb_, b);
            state_ = St::data;
            return;
        case St::sb:
            if (b == IAC) state_ = St::sb_iac;
            else if (sb_.size() < kSbLimit) sb_.push_back(b);
            return;
        case St::sb_iac:
            if (b == IAC) {
                if (sb_.size() < kSbLimit) sb_.push_back(IAC);
                state_ = St::sb;
            } else {
                if (b == SE) subnegotiation();
                state_ = St::data;
            }
            return;
        }
    }

    void option(uint8_t verb, uint8_t opt)
    {
        uint8_t reply = 0;
        if (opt == OPT_COMPORT) {
            if (verb == DO) comport_ = 1;
            else if (verb == DONT) comport_ = -1;
            // WILL/WONT from the server: it may offer the option too; nothing to answer.
        } else if (opt == OPT_BINARY || opt == OPT_SGA) {
            if (opt == OPT_BINARY && verb == WILL) server_binary_ = true;
            if (opt == OPT_BINARY && verb == WONT) server_binary_ = false;
            if (opt == OPT_BINARY && verb == DO) client_binary_.store(true);
            if (opt == OPT_BINARY && verb == DONT) client_binary_.store(false);
        } else {
            reply = (verb == DO) ? WONT : (verb == WILL) ? DONT : 0;
        }
        if (reply) pending_replies_.push_back({IAC, reply, opt});
        if (!pending_replies_.empty()) flush_replies_ = true;
    }

    void subnegotiation()
    {
        if (sb_.size() < 2 || sb_[0] != OPT_COMPORT) return;
        uint8_t cmd = sb_[1];
        if (cmd == 100 + CPO_SIGNATURE) {
            signature_.assign(sb_.begin() + 2, sb_.end());
            have_signature_ = true;
        } else if (cmd == CPO_SIGNATURE) {
            // The server asks for ours; an empty answer is allowed.
            pending_replies_.push_back({IAC, SB, OPT_COMPORT, 100 + CPO_SIGNATURE, IAC, SE});
            flush_replies_ = true;
        } else if (cmd >= 100 && cmd < 100 + sizeof acked_) {
            acked_[cmd - 100] = true;
        }
    }

    // Answers to the server's negotiation, sent outside the state lock.
    void flush_replies()
    {
        std::vector<std::vector<uint8_t>> replies;
        {
            std::lock_guard lock(mx_);
            if (!flush_replies_) return;
            replies.swap(pending_replies_);
            flush_replies_ = false;
        }
        for (auto &r : replies) send_raw(r.data(), r.size());
    }

    void signal_wake()
    {
        uint64_t one = 1;
        if (::write(wake_fd_, &one, sizeof one) < 0) {}
    }

    enum class St { data, iac, option, sb, sb_iac };

    int fd_;
    std::string address_;
    int wake_fd_ = -1;
    std::atomic<bool> modem_acks_{true};
    std::mutex tx_;  // one writer on the socket at a time: frames are never split by a command
    std::mutex mx_;  // everything below
    std::deque<uint8_t> rx_;
    St state_ = St::data;
    uint8_t verb_ = 0;
    std::vector<uint8_t> sb_;
    bool cr_pending_ = false;
    bool server_binary_ = false;
    int comport_ = 0;  // 1 accepted, -1 refused
    bool acked_[20] = {};
    bool have_signature_ = false;
    std::string signature_;
    std::vector<std::vector<uint8_t>> pending_replies_;
    bool flush_replies_ = false;
    std::atomic<bool> client_binary_{false};
    std::atomic<bool> closed_{false};
    int read_timeout_ = 5000;
    int write_timeout_ = 1000;
};

// A library text with one '%s' filled in.
std::string fill(const char *format, const std::string &value)
{
    std::vector<char> text(std::strlen(format) + value.size() + 1);
    std::snprintf(text.data(), text.size(), format, value.c_str());
    return text.data();
}

std::unique_ptr<Rfc2217Device> connect_device(const std::string &address, std::string *why)
{
    std::string host, port;
    if (!parse_address(address, host, port)) return nullptr;
    // A server with one user per port refuses us (closes at once) while it still ends the
    // session we have just closed, as on an exit and a fresh start: ask again for a moment.
    for (int attempt = 0; attempt < kRefusedTries && !mx::pro::link_abandoned(); ++attempt) {
        if (attempt) {
            timespec pause{0, kRefusedPauseMs * 1000000L};
            nanosleep(&pause, nullptr);
        }
        // Said after the system's "No Interface '%s' found!".
        auto not_found = [&](const std::string &reason) {
            if (why) *why = fill(Pro_[LANG_PRO_NOT_FOUND], address) + "\n" + reason;
            return nullptr;
        };
        std::string problem;
        int fd = connect_tcp(host, port, problem);
        if (fd < 0) return not_found(problem);
        auto dev = std::make_unique<Rfc2217Device>(fd, address);
        if (!dev->usable()) return nullptr;
        if (dev->negotiate()) return dev;
        // No answer at all: nothing to wait for.
        if (!dev->ended())
            return not_found("The server at " + host + ":" + port +
                             " does not speak RFC 2217 (it did not take the COM-PORT option within 1 s): is "
                             "this the serial server's RFC 2217 port?");
    }
    if (why) *why = kServerBusy;
    return nullptr;
}

}  // namespace

const char *const kServerBusy =
    "the serial server closed the connection at once: is another program using the dongle?";

bool rfc2217_address(const std::string &address) { return address.compare(0, 10, "rfc2217://") == 0; }

bool rfc2217_probe(const std::string &address, std::string &description)
{
    auto dev = connect_device(address, nullptr);
    if (!dev) return false;
    description.clear();
    dev->signature(description);
    return true;
}

std::unique_ptr<Device> rfc2217_open(const std::string &address, std::string *why)
{
    return connect_device(address, why);
}

}  // namespace mx::link
