// tavosim: RFC 2217 session and TCP server.
#include "rfc2217_server.h"

#include "dongle.h"
#include "world.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavosim {

using namespace telnet;

namespace {
// Connects one TCP client at a time to a simulated dongle over telnet with the RFC 2217 serial
// port commands. Received bytes go from on_client() into the session's feed(), which separates
// serial data from commands and calls the handlers that on_listen() wired to the dongle. Output
// from the dongle is escaped, queued and flushed as the socket accepts it, and session replies use
// the same queue. A failed send sets broken_ and leaves the teardown to the event loop, so callers
// must check client_fd_ and broken_ after anything that may send.
constexpr size_t kMaxSub = 256;              // longest subnegotiation we keep
constexpr size_t kMaxPendingOut = 4u << 20;  // a client that stops reading loses data beyond this
// Modem state bits of RFC 2217: carrier detect, data set ready, clear to send; line state:
// both transmit registers empty (nothing ever waits on a simulated line).
constexpr uint8_t kModemLinesOn = 0x80 | 0x20 | 0x10;
constexpr uint8_t kLineIdle = 0x40 | 0x20;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Session

Rfc2217Session::Rfc2217Session(Handler handler, std::string signature)
    : h_(std::move(handler)), signature_(std::move(signature))
{
}

// Any other option is refused in negotiate().
bool Rfc2217Session::supported(uint8_t option)
{
    return option == kBinary || option == kSga || option == kComPort;
}

void Rfc2217Session::send_cmd(uint8_t cmd, uint8_t option)
{
    const uint8_t b[3] = {kIac, cmd, option};
    if (h_.send) h_.send(b);
}

// The state is set before each command goes out, so that the client's agreement is taken as an
// answer and not as a new request that needs a reply.
void Rfc2217Session::greet()
{
    for (uint8_t opt : {kBinary, kSga}) {
        local_[opt] = Q::WantYes;
        send_cmd(kWill, opt);
    }
    for (uint8_t opt : {kBinary, kSga, kComPort}) {
        remote_[opt] = Q::WantYes;
        send_cmd(kDo, opt);
    }
}

void Rfc2217Session::escape(std::span<const uint8_t> data, Bytes &out)
{
    for (uint8_t b : data) {
        out.push_back(b);
        // A data byte equal to IAC is doubled so that the client does not take it for a command:
        // 41 FF 42 goes out as 41 FF FF 42.
        if (b == kIac) out.push_back(kIac);
    }
}

void Rfc2217Session::flush_data()
{
    if (data_.empty()) return;
    Bytes chunk;
    // Emptied before the callback runs, so the same bytes are not delivered twice if the handler
    // leads back here.
    chunk.swap(data_);
    if (h_.data) h_.data(chunk);
}

// A byte-wise state machine whose state survives between calls, so a command split over two TCP
// reads is still recognised. Plain data is collected and handed over in one piece, at the latest
// when the input ends.
void Rfc2217Session::feed(std::span<const uint8_t> bytes)
{
    for (uint8_t b : bytes) {
        switch (state_) {
        case State::Data:
            if (b == kIac) state_ = State::Iac;
            else data_.push_back(b);
            break;
        case State::Iac:
            state_ = State::Data;
            // A doubled IAC is one data byte of 0xFF.
            if (b == kIac) {
                data_.push_back(kIac);
            } else if (b >= kWill && b <= kDont) {
                option_cmd_ = b;
                state_ = State::Option;
            } else if (b == kSb) {
                sub_.clear();
                sub_overflow_ = false;
                state_ = State::Sub;
            }  // NOP, GA, AYT ... carry nothing for a serial port
            break;
        case State::Option:
            state_ = State::Data;
            // Data that arrived before a command is delivered before the command acts, so a change
            // of baud rate or DTR cannot overtake it.
            flush_data();
            negotiate(option_cmd_, b);
            break;
        case State::Sub:
            if (b == kIac) state_ = State::SubIac;
            else if (sub_.size() < kMaxSub) sub_.push_back(b);
            else sub_overflow_ = true;
            break;
        case State::SubIac:
            if (b == kIac) {
                if (sub_.size() < kMaxSub) sub_.push_back(kIac);
                state_ = State::Sub;
            } else if (b == kSe) {
                state_ = State::Data;
                flush_data();
                if (!sub_overflow_) subnegotiation();
            } else {
                // A broken subnegotiation: forget it and read the byte as a command.
                state_ = State::Iac;
                const uint8_t again[1] = {b};
                // Recurses one level at most, because the Iac state does not call feed() itself.
                // If WILL follows the IAC, it is taken as the command and the next byte as its
                // option.
                feed(again);
            }
            break;
        }
    }
    flush_data();
}

void Rfc2217Session::negotiate(uint8_t cmd, uint8_t opt)
{
    bool will_or_wont = cmd == kWill || cmd == kWont;
    // WILL and WONT speak about the client's side of an option, DO and DONT about ours, so each
    // direction has its own state.
    Q &q = will_or_wont ? remote_[opt] : local_[opt];
    bool enable = cmd == kWill || cmd == kDo;
    uint8_t yes = will_or_wont ? kDo : kWill, no = will_or_wont ? kDont : kWont;
    if (enable) {
        // Repeating a state already in force gets no answer; replying would let two peers confirm
        // each other forever.
        if (q == Q::Yes) return;
        if (q == Q::WantYes) {
            q = Q::Yes;  // the answer to our own request
        } else if (supported(opt)) {
            q = Q::Yes;
            send_cmd(yes, opt);
        } else {
            // The state stays as it was, so a later request for the same option is refused again.
            send_cmd(no, opt);
        }
    } else {
        // Confirms only a change from on to off. When our own offer is declined, the state drops
        // to No without a reply.
        if (q == Q::Yes) send_cmd(no, opt);
        q = Q::No;
    }
}

void Rfc2217Session::notify(uint8_t cmd, uint8_t state, uint8_t mask)
{
    // Bits the client masked out are cleared, but the notification goes out even if nothing
    // remains.
    const uint8_t v[1] = {static_cast<uint8_t>(state & mask)};
    reply(cmd, v);
}

void Rfc2217Session::reply(uint8_t cmd, std::span<const uint8_t> value)
{
    // Answers use the request's code plus the server offset. The value is escaped and the framing
    // bytes are not, so an 0xFF inside a baud rate cannot end the message early.
    Bytes out = {kIac, kSb, kComPort, static_cast<uint8_t>(cmd + cpo::kServerOffset)};
    escape(value, out);
    out.push_back(kIac);
    out.push_back(kSe);
    if (h_.send) h_.send(out);
}

void Rfc2217Session::subnegotiation()
{
    // Needs the option and a command byte; anything shorter, or for another option, is ignored
    // without a reply.
    if (sub_.size() < 2 || sub_[0] != kComPort) return;
    com_port(sub_[1], std::span<const uint8_t>(sub_).subspan(2));
}

// Settings follow one pattern: a value in range is stored, then the value now in force is
// returned. A request with 0 or an unsupported value therefore works as a query. The settings kept
// here are answered from the session; baud, DTR, RTS and purge also reach a handler.
void Rfc2217Session::com_port(uint8_t cmd, std::span<const uint8_t> args)
{
    auto one = [&](uint8_t v) {
        const uint8_t b[1] = {v};
        reply(cmd, b);
    };
    uint8_t a = args.empty() ? 0 : args[0];
    switch (cmd) {
    case cpo::kSignature:
        // A signature with text is the client's own; only an empty one asks for ours.
        if (args.empty())
            reply(cmd, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(signature_.data()),
                                                signature_.size()));
        return;
    case cpo::kSetBaudrate: {
        // A truncated rate is ignored without an answer.
        if (args.size() < 4) return;
        uint32_t v = get_be(args, 4);
        // Zero asks for the current rate. For 115200 the four bytes are 00 01 C2 00, high byte
        // first.
        if (v != 0) {
            baud_ = v;
            if (h_.baud) h_.baud(v);
        }
        Bytes b;
        put_be(b, baud_, 4);
        reply(cmd, b);
        return;
    }
    case cpo::kSetDatasize:
        if (a >= 5 && a <= 8) datasize_ = a;
        one(datasize_);
        return;
    case cpo::kSetParity:
        if (a >= 1 && a <= 5) parity_ = a;
        one(parity_);
        return;
    case cpo::kSetStopsize:
        if (a >= 1 && a <= 3) stopsize_ = a;
        one(stopsize_);
        return;
    case cpo::kSetControl:
        // One command covers four settings, each with its own query number: 0 for flow control, 4
        // for break, 7 for DTR and 10 for RTS. The numbers after a query set the value and double
        // as its answer, so a query with DTR on returns 8.
        switch (a) {
        case 0: one(flow_); return;
        case 1:
        case 2:
        case 3:
            flow_ = a;
            one(a);
            return;
        case 4: one(break_ ? 5 : 6); return;
        case 5:
        case 6:
            break_ = a == 5;
            one(a);
            return;
        case 7: one(dtr_ ? 8 : 9); return;
        case 8:
        case 9:
            dtr_ = a == 8;
            one(a);  // the answer goes before the dongle's start-up frames
            if (h_.dtr) h_.dtr(dtr_);
            return;
        case 10: one(rts_ ? 11 : 12); return;
        case 11:
        case 12:
            rts_ = a == 11;
            one(a);
            if (h_.rts) h_.rts(rts_);
            return;
        default: one(a); return;  // inbound flow control and friends: accepted as asked
        }
    case cpo::kFlowSuspend:
    // Taken without a reply and without effect on the output.
    case cpo::kFlowResume: return;
    case cpo::kSetLinestateMask:
        linestate_mask_ = a;
        one(a);
        return;
    case cpo::kSetModemstateMask:
        modemstate_mask_ = a;
        one(a);
        // The current state follows at once, so the client need not wait for a change.
        notify(cpo::kNotifyModemstate, kModemLinesOn, modemstate_mask_);
        return;
    case cpo::kNotifyLinestate:  // a client's poll
        notify(cmd, kLineIdle, linestate_mask_);
        return;
    case cpo::kNotifyModemstate: notify(cmd, kModemLinesOn, modemstate_mask_); return;
    case cpo::kPurgeData:
        // Purges for 1 to 3 only, but echoes any value.
        if (a >= 1 && a <= 3 && h_.purge) h_.purge(a);
        one(a);
        return;
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------
// Server

Rfc2217Server::Rfc2217Server(EventLoop &loop, Dongle &dongle, SimLog *log)
    : loop_(loop), dongle_(dongle), log_(log)
{
}

Rfc2217Server::~Rfc2217Server()
{
    if (client_fd_ >= 0) {
        // Detached first, because the dongle's output callback holds a pointer to this server.
        dongle_.attach(nullptr);
        loop_.unwatch(client_fd_);
        close(client_fd_);
    }
    if (listen_fd_ >= 0) {
        loop_.unwatch(listen_fd_);
        close(listen_fd_);
    }
}

std::string Rfc2217Server::url() const
{
    // An IPv6 address contains colons and needs brackets to stand apart from the port.
    bool v6 = address_.find(':') != std::string::npos;
    return "rfc2217://" + (v6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_);
}

bool Rfc2217Server::listen(const std::string &host, uint16_t port, std::string &error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *res = nullptr;
    std::string service = std::to_string(port);
    // With no host the passive flag makes this resolve to the wildcard address, so the server
    // listens on all interfaces.
    int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &res);
    if (rc != 0) {
        error = "cannot resolve '" + host + "': " + gai_strerror(rc);
        return false;
    }
    int fd = -1;
    // Preset for the case that the loop gets as far as no bind. It is not cleared on success, so
    // the text means something only when false is returned.
    error = "no address for '" + host + "'";
    for (addrinfo *ai = res; ai; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        // Lets a restarted server bind while connections of the previous run are still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The first address that binds and listens wins; the server uses a single listening socket
        // even if the name has several addresses.
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 4) == 0) break;
        error = std::string("cannot listen on ") + host + ":" + service + ": " + std::strerror(errno);
        close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd < 0) return false;

    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // Reads the bound address back, since port 0 lets the system choose one and url() has to show
    // the real port.
    getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
    char name[NI_MAXHOST] = "", serv[NI_MAXSERV] = "";
    getnameinfo(reinterpret_cast<sockaddr *>(&ss), len, name, sizeof name, serv, sizeof serv,
                NI_NUMERICHOST | NI_NUMERICSERV);
    address_ = name;
    port_ = static_cast<uint16_t>(std::atoi(serv));
    listen_fd_ = fd;
    loop_.watch(fd, POLLIN, [this](short ev) { on_listen(ev); });
    return true;
}

void Rfc2217Server::on_listen(short)
{
    // Accepts until nobody is waiting, so one wake-up can serve several connections.
    for (;;) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;  // EAGAIN, or a client that vanished before we took it
        // The previous client may have left without our noticing yet: read what it sent first.
        if (client_fd_ >= 0) on_client(POLLIN);
        // One whose send failed is gone too; its teardown may not have run yet.
        if (client_fd_ >= 0 && broken_) drop_client("send failed");
        if (client_fd_ >= 0) {
            // A serial port has one user at a time; a person at a telnet prompt reads why.
            ++counters_.refused;
            if (log_) log_->event(dongle_.name().c_str(), "second client refused: port in use");
            static const char kBusy[] = "tavosim: this dongle's port is in use by another client\r\n";
            // The result is ignored on purpose: the connection is closed next either way.
            if (send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {}
            close(fd);
            continue;
        }
        int one = 1;
        // The dongle's frames are small, and without this the stack could hold them back to
        // combine them.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Set before the session and the dongle are connected, because queue() discards everything
        // while there is no client or broken_ is set.
        client_fd_ = fd;
        broken_ = false;
        ++counters_.clients;
        out_.clear();
        out_pos_ = 0;
        if (log_) log_->event(dongle_.name().c_str(), "client connected");
        Rfc2217Session::Handler h;
        h.send = [this](std::span<const uint8_t> b) { queue(b); };
        h.data = [this](std::span<const uint8_t> b) { dongle_.from_pc(b); };
        h.dtr = [this](bool on) {
            if (log_) log_->event(dongle_.name().c_str(), "DTR %s", on ? "on" : "off");
            dongle_.set_dtr(on);
        };
        h.rts = [](bool) {};
        h.baud = [this](uint32_t b) { dongle_.set_baud(b); };
        h.purge = [this](int what) {
            // The purge value is a bit set: 1 clears data from the PC, 2 data to the PC, and 3
            // both.
            if (what & 1) dongle_.purge_from_pc();
            if (what & 2) dongle_.purge_to_pc();
        };
        session_ = std::make_unique<Rfc2217Session>(std::move(h), signature_);
        dongle_.attach([this](std::span<const uint8_t> b) {
            Bytes esc;
            esc.reserve(b.size() + 8);
            Rfc2217Session::escape(b, esc);
            queue(esc);
        });
        loop_.watch(fd, POLLIN, [this](short ev) { on_client(ev); });
        // Last, since its bytes run through queue() and flush(), which change the events of the
        // descriptor being watched.
        session_->greet();
    }
}

// Repeated calls do nothing once the client is gone. It destroys the session, so it must not run
// while the session is still on the call stack.
void Rfc2217Server::drop_client(const char *why)
{
    if (client_fd_ < 0) return;
    if (log_) log_->event(dongle_.name().c_str(), "client gone (%s)", why);
    dongle_.attach(nullptr);
    loop_.unwatch(client_fd_);
    close(client_fd_);
    client_fd_ = -1;
    session_.reset();
    out_.clear();
    out_pos_ = 0;
}

void Rfc2217Server::on_client(short revents)
{
    if (revents & POLLOUT) flush();
    // The flush above may have hit a send error.
    if (client_fd_ < 0 || broken_) return;
    // Hang-up and error are read as well: recv() returns the remaining data first and then the end
    // or the error code.
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        uint8_t buf[4096];
        for (;;) {
            ssize_t n = recv(client_fd_, buf, sizeof buf, 0);
            if (n > 0) {
                counters_.bytes_in += static_cast<uint64_t>(n);
                session_->feed(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
                // Handling the input can send replies and so find the connection broken; neither
                // the session nor the socket should be used after that.
                if (client_fd_ < 0 || broken_) return;
                continue;
            }
            if (n == 0) {
                drop_client("closed");
                return;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) drop_client(std::strerror(errno));
            return;
        }
    }
}

void Rfc2217Server::queue(std::span<const uint8_t> bytes)
{
    if (client_fd_ < 0 || broken_) return;
    // Counts unsent bytes only. A piece that does not fit is dropped whole, so an escaped pair or
    // a reply is not cut in half: with 4194000 bytes waiting, 400 more are dropped, as only 304
    // fit.
    if (out_.size() - out_pos_ + bytes.size() > kMaxPendingOut) {
        counters_.dropped_out += bytes.size();
        return;
    }
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    flush();
}

void Rfc2217Server::flush()
{
    while (client_fd_ >= 0 && !broken_ && out_pos_ < out_.size()) {
        ssize_t n = send(client_fd_, out_.data() + out_pos_, out_.size() - out_pos_, MSG_NOSIGNAL);
        if (n > 0) {
            // Moves a position instead of erasing from the front, which would shift the remaining
            // bytes after every partial send.
            out_pos_ += static_cast<size_t>(n);
            counters_.bytes_out += static_cast<uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // We may be deep inside the session or the dongle: tear down from the loop instead.
        broken_ = true;
        int fd = client_fd_;
        // The descriptor is captured so that the deferred call does nothing once client_fd_ holds
        // another value.
        loop_.after(0, [this, fd] {
            if (client_fd_ == fd) drop_client("send failed");
        });
        return;
    }
    if (client_fd_ < 0 || broken_) return;
    if (out_pos_ == out_.size()) {
        out_.clear();
        out_pos_ = 0;
        // Stops watching for writability when nothing is waiting; an idle socket is writable
        // nearly all the time and would keep waking the loop.
        loop_.set_events(client_fd_, POLLIN);
    } else {
        // The rest goes out from on_client() when the socket takes data again.
        loop_.set_events(client_fd_, POLLIN | POLLOUT);
    }
}

}  // namespace tavosim
