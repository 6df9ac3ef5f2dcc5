// tavosim: the transport. Each dongle is served on its own TCP port as a network serial port
// (Telnet with the COM-PORT-OPTION of RFC 2217): option negotiation, the signature, line
// settings, modem control (DTR restarts the dongle), purge, and IAC doubling of data in both
// directions. Rfc2217Session is the protocol alone (no sockets, testable with byte tables);
// Rfc2217Server binds it to a listening socket on the world's event loop.
//
// A port has one client at a time, as a serial port has one user: a second connection gets one
// line of text saying so and is closed while the first one lasts. The modem lines the dongle
// drives (CTS, DSR, CD) are on while a client is there; NOTIFY-MODEMSTATE reports them, masked
// as the client asked, when it sets the mask and when it polls. A new client starts with DTR low, so its first
// DTR on is the rising edge that restarts the dongle. A client that stops reading loses what
// exceeds 4 MiB of pending output instead of stalling the world.
//
// Threads: the world's loop thread only.
#pragma once

#include "sim_frame.h"
#include "sim_log.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace tavosim {

class Dongle;
class EventLoop;

namespace telnet {
constexpr uint8_t kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255;
constexpr uint8_t kBinary = 0, kSga = 3, kComPort = 44;
}  // namespace telnet

// COM-PORT-OPTION commands of the client; the server answers with the value + 100.
namespace cpo {
constexpr uint8_t kSignature = 0, kSetBaudrate = 1, kSetDatasize = 2, kSetParity = 3, kSetStopsize = 4,
                  kSetControl = 5, kNotifyLinestate = 6, kNotifyModemstate = 7, kFlowSuspend = 8, kFlowResume = 9,
                  kSetLinestateMask = 10, kSetModemstateMask = 11, kPurgeData = 12, kServerOffset = 100;
}

class Rfc2217Session {
public:
    struct Handler {
        std::function<void(std::span<const uint8_t>)> send;  // bytes for the client (replies)
        std::function<void(std::span<const uint8_t>)> data;  // serial data from the client
        std::function<void(bool)> dtr;
        std::function<void(bool)> rts;
        std::function<void(uint32_t)> baud;
        std::function<void(int)> purge;  // 1 receive buffer, 2 transmit buffer, 3 both
    };

    explicit Rfc2217Session(Handler handler, std::string signature = "Wireless Dongle");

    void greet();                               // our side of the negotiation, sent at connect
    void feed(std::span<const uint8_t> bytes);  // everything the client sends
    // Serial data for the client with every 0xFF doubled.
    static void escape(std::span<const uint8_t> data, Bytes &out);

    uint32_t baud() const { return baud_; }
    uint8_t datasize() const { return datasize_; }
    uint8_t parity() const { return parity_; }
    uint8_t stopsize() const { return stopsize_; }
    uint8_t flow() const { return flow_; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    bool com_port_enabled() const { return remote_[telnet::kComPort] == Q::Yes; }

private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    enum class Q : uint8_t { No, WantYes, Yes };

    void negotiate(uint8_t cmd, uint8_t option);
    void subnegotiation();
    void com_port(uint8_t cmd, std::span<const uint8_t> args);
    void reply(uint8_t cmd, std::span<const uint8_t> value);
    void send_cmd(uint8_t cmd, uint8_t option);
    void notify(uint8_t cmd, uint8_t state, uint8_t mask);
    void flush_data();
    static bool supported(uint8_t option);

    Handler h_;
    std::string signature_;
    State state_ = State::Data;
    uint8_t option_cmd_ = 0;
    Bytes sub_;
    bool sub_overflow_ = false;
    Bytes data_;
    std::array<Q, 256> local_{};   // options we do (WILL)
    std::array<Q, 256> remote_{};  // options the client does
    uint32_t baud_ = 460800;
    uint8_t datasize_ = 8, parity_ = 1, stopsize_ = 1, flow_ = 1;
    uint8_t linestate_mask_ = 0, modemstate_mask_ = 255;  // the RFC's initial masks
    bool dtr_ = false, rts_ = false, break_ = false;
};

class Rfc2217Server {
public:
    Rfc2217Server(EventLoop &loop, Dongle &dongle, SimLog *log);
    ~Rfc2217Server();
    Rfc2217Server(const Rfc2217Server &) = delete;
    Rfc2217Server &operator=(const Rfc2217Server &) = delete;

    // Binds and listens; port 0 chooses a free one. False with a reason.
    bool listen(const std::string &host, uint16_t port, std::string &error);
    uint16_t port() const { return port_; }
    const std::string &address() const { return address_; }  // numeric, as bound
    std::string url() const;                                 // rfc2217://ADDR:PORT
    bool has_client() const { return client_fd_ >= 0; }
    // What the port answers to a signature request (default "Wireless Dongle"; may be empty, as
    // a server that names nothing).
    void set_signature(std::string text) { signature_ = std::move(text); }

    struct Counters {
        uint64_t clients = 0, refused = 0, bytes_in = 0, bytes_out = 0, dropped_out = 0;
    };
    const Counters &counters() const { return counters_; }

private:
    void on_listen(short revents);
    void on_client(short revents);
    void drop_client(const char *why);
    void queue(std::span<const uint8_t> bytes);
    void flush();

    EventLoop &loop_;
    Dongle &dongle_;
    SimLog *log_;
    int listen_fd_ = -1;
    int client_fd_ = -1;
    bool broken_ = false;  // a send failed; the client is dropped from the loop
    uint16_t port_ = 0;
    std::string address_;
    std::unique_ptr<Rfc2217Session> session_;
    std::string signature_ = "Wireless Dongle";
    Bytes out_;
    size_t out_pos_ = 0;
    Counters counters_;
};

}  // namespace tavosim
