// Device layer of the dongle link: one interface, two backends (a local serial port through
// libserialport, a remote one through RFC 2217 over TCP), chosen by TAVO_DONGLE. Every operation
// mirrors one step of the dongle's driver as the link uses it, with the same success/failure
// meaning; the link above never knows which backend it talks to.
//
// Threads: after opening, one reader thread calls wait_rx / bytes_waiting / read; the engine
// thread writes, purges and changes the control lines. Backends make these two sides safe to use
// at the same time. wake() may be called from any thread.
#ifndef MERIX_PRO_LINK_H
#define MERIX_PRO_LINK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mx::link {

enum class Parity { none, odd, even };

class Device {
public:
    virtual ~Device() = default;

    // Each returns 0 on success, a negative value on failure.
    virtual int set_dtr(bool on) = 0;
    virtual int set_rts(bool on) = 0;
    virtual int set_baud(int baud) = 0;
    virtual int set_framing(int data_bits, int stop_bits, Parity parity) = 0;
    virtual int set_timeouts(int read_ms, int write_ms) = 0;
    virtual int set_flow_rtscts(bool on) = 0;
    virtual int set_latency(int ms) = 0;
    virtual int purge() = 0;  // drops what waits in both directions

    // Blocks until received bytes are waiting or wake() was called (no time-out, no polling).
    virtual void wait_rx() = 0;
    virtual void wake() = 0;
    // Bytes waiting in the receive queue, or negative on failure.
    virtual int bytes_waiting() = 0;
    // Reads up to n bytes, waiting at most the read time-out; the count read, negative on failure.
    virtual int read(uint8_t *buf, int n) = 0;
    // Writes n bytes within the write time-out; the count written, negative on failure.
    virtual int write(const uint8_t *buf, int n) = 0;

    // True once the device has gone away for good (hang-up, unplugged, the server closed the
    // connection); any thread. Its wait_rx then returns at once.
    virtual bool lost() const { return false; }
    // False once the port has shown that it cannot set DTR/RTS (a pty, a serial server in front
    // of one): the dongle behind it is never restarted, so it never announces itself. Any thread.
    virtual bool modem_lines() const { return true; }
    // What the device calls itself (RFC 2217 signature, USB product string); may be empty.
    virtual std::string describe() { return {}; }
};

// A device the link can open: where it is and what it calls itself.
struct DeviceInfo {
    std::string address;      // "/dev/ttyUSB0" or "rfc2217://host:port"
    std::string description;  // USB product string or RFC 2217 signature
};

// The devices to choose from: the one TAVO_DONGLE names, or every USB serial port. ok is false
// when the list cannot be read.
std::vector<DeviceInfo> list_devices(bool &ok);
// Replaces the device list (tests of the discovery rules); null restores the real one.
using Lister = std::vector<DeviceInfo> (*)(bool &ok);
void set_lister(Lister lister);
// True while a test's lister replaces discovery (TAVO_DONGLE is then not opened as named).
bool lister_installed();
// The dongle's stable name from its udev rule, which discovery tries first.
extern const char *const kDongleLink;
// The list with the device that link points to first, named by the link (which stays when the
// dongle comes back on another port); as it was when the link is missing or points elsewhere.
std::vector<DeviceInfo> prefer_link(std::vector<DeviceInfo> list, const std::string &link);
// Replaces kDongleLink (tests); null restores it.
void set_dongle_link(const char *path);
// Opens a device by its address; null on failure, with a text for the user in why when the
// backend knows more than "not there" (left as it is otherwise).
std::unique_ptr<Device> open_device(const std::string &address, std::string *why = nullptr);
// Installs dev as the link's device without the opening steps and without a reader thread (the
// caller feeds pro_rx_byte itself); null detaches. Tests and tools that bring their own transport.
void attach(std::unique_ptr<Device> dev);

// Backends (pro_serial.cpp, pro_rfc2217.cpp).
std::vector<DeviceInfo> serial_list(bool &ok);
// A port libserialport knows, else any other tty (a pty, a socat link) through termios.
std::unique_ptr<Device> serial_open(const std::string &path, std::string *why = nullptr);
bool rfc2217_address(const std::string &address);  // "rfc2217://..." ?
// Connects, negotiates and asks for the signature; empty description when the server has none.
bool rfc2217_probe(const std::string &address, std::string &description);
std::unique_ptr<Device> rfc2217_open(const std::string &address, std::string *why = nullptr);
// The text of a server that ends every connection at once (a second client of a one-user port).
extern const char *const kServerBusy;

// Description of a serial device path (its USB product string, or empty).
std::string serial_description(const std::string &path);
// Says once per device that its far end has no modem lines (DTR/RTS), instead of failing on
// every change; the text goes to the user as a warning.
void report_no_modem_lines(const std::string &address, const char *why);

}  // namespace mx::link

// What the frame layer (pro_frame.cpp) and the link (pro_link.cpp) need from each other.
namespace mx::pro {

// Link side: write one frame in a single call (count written, negative on failure); purge both
// directions. Engine thread. While the link is lost, a write fails at once and first tries, at
// most once a second, to bring the dongle back (link_recover).
int link_write(const uint8_t *buf, int n);
void link_purge();
// Reopens a lost dongle: the same RFC 2217 address or device path, or by discovery the same
// description; then resets it, runs the reopen hook and reports "back". True when the link is
// up. Rate-limited and quiet while nothing is there; never during an exit or a cancel. The
// thread that sends (the engine's idle loop, or a failing write).
bool link_recover();
// What a reopened dongle needs beyond the reset (the engine sets its mode); engine thread.
void set_reopen_hook(void (*hook)());
// True while the link is up (acquire).
bool link_up();
// True while nothing more can come and nobody waits for it: an exit or a cancel is posted while
// the link is lost or being reopened. A wait for a reply, or a wait of the device layer on its
// peer, then ends at once with the result of its time-out. Any thread.
bool link_abandoned();

// Frame side, engine thread: re-arm the reply slot in the lock-free order (block it, set the
// radio expectation, open it, name the awaited frame code). hf < 0: no radio code awaited.
void slot_expect(int code, int hf, int seq);
// The same, keeping the radio expectation as it is.
void slot_expect(int code);
bool slot_holds(int code);
// Empties the slot of a frame that is not the awaited one, so that the awaited one can come in.
void slot_discard();
// Blocks the engine thread until the slot holds a frame or deadline_tick passed. False when the
// wait was abandoned (link_abandoned()) and the slot is empty: the caller's time-out, at once.
bool slot_wait(uint32_t deadline_tick);
// Wakes a slot_wait to look at link_abandoned() again (a cancel, an exit, a loss). Any thread.
void slot_wake();
// Frame side: the parser goes back to idle before the next byte (any thread).
void parser_reset();
// The identity frame (code 103) with its payload.
void identity_frame(const uint8_t *payload, int len);
// Called on opening: makes the ring buffer and the hello list usable.
void init_once();
bool initialised();
// Tells the reader thread which logger is current (live data) and which one is identified
// (sensor-scan replies). Called by whoever owns vp_dinfo at that moment: the engine when it
// takes a command, bk_check_hello while the engine is idle.
void set_current_logger(int current, int identified);
// Replaces the millisecond tick (tests); null restores CLOCK_MONOTONIC.
void set_tick_source(uint32_t (*source)());

}  // namespace mx::pro

#endif
