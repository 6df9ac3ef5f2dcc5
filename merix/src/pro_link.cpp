// The dongle link: choosing the device (TAVO_DONGLE as named, or discovery by description, the
// udev link first), opening and configuring it, the reader thread that feeds the frame parser,
// the DTR reset with its start-up announcement, the link state with the reopening of a lost
// dongle, and the orderly shutdown.
#include "pro_link.h"
#include "bk_routines.h"
#include "pro_codes.h"
#include "pro_internal.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/lang.h>
#include <merix/msg.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

char dongle_szPortName[PRO_PORTNAME_SIZE] = "<nn>";
int ftdi_init = 0;
int pc_adr = 0;
int pc_dong_ver_h = 0;
int pc_dong_ver_l = 0;
int pc_dong_frq = 0;
int don_res_cnt = 0;
int sel_adr = -1;

int pro_link_state = PRO_LINK_UP;

namespace {

constexpr const char *kDongle = "Wireless Dongle";
constexpr const char *kCompatible = "FT232R USB UART";
constexpr int kReadChunk = 256;
constexpr uint32_t kRecoverEveryMs = 1000;
constexpr uint32_t kRecoverAfterSilenceMs = 5000;  // a reopened dongle that did not answer
// Not in the text tables: what the link says of a device opened as the user named it, and of a
// port without modem lines.
constexpr const char *kUnknownType = "Interface '%s' is '%s', not '%s' or '%s'!\nTrying to connect as named...";
constexpr const char *kNoType = "Interface '%s' does not say what it is!\nTrying to connect as named...";
constexpr const char *kNoModemLines = "Interface '%s' cannot set DTR/RTS: %s.\nThe dongle is not restarted "
                                      "through them, but asked for its address; this is said only once.";
// Said after the Part's "(SNO)" text when a port without modem lines got no address either.
constexpr const char *kNoAddress =
    "%s\nThe port '%s' cannot restart the dongle (it has no DTR line, as a pseudo-terminal or a serial "
    "server in front of one), and the dongle did not tell its address when asked.\nConnect the dongle "
    "where its DTR line is served: its own USB port, or a serial server on that port.";
// Asking a dongle that cannot be restarted for its identity text, which carries its address.
constexpr int kAskTries = 3;
constexpr int kAskMs = 300;

std::atomic<pro_link_handler> link_handler{nullptr};

// Where the link was opened, so that a lost dongle is found again: written by pro_open before
// the engine exists, read by the thread that recovers.
struct Origin {
    std::string address;
    std::string description;
    bool discovered = false;
};
Origin origin;

// The device; a recovery swaps it, so the senders (writes, purges, control lines) hold
// device_mx. The reader thread uses it without the lock: no swap happens while it runs.
std::mutex device_mx;
std::unique_ptr<mx::link::Device> device;
std::atomic<bool> reader_stop{false};
std::atomic<int> reader_exit{0};  // 1 once the thread has ended on request, 2 on a lost device

// A process that ends with the link open must stop the reader before the device goes away
// (declared after `device`, so destroyed before it).
struct ReaderThread : std::thread {
    using std::thread::operator=;
    ~ReaderThread()
    {
        if (!joinable()) return;
        reader_stop.store(true, std::memory_order_release);
        device->wake();
        join();
    }
};
ReaderThread reader;

// The device list of the last search: opening "by description" picks from it.
std::vector<mx::link::DeviceInfo> last_list;

// Recovery state: the thread that sends owns it; the lock keeps bk_start's caller and the
// engine from recovering at the same time.
std::mutex recover_mx;
thread_local bool recovering = false;
std::atomic<bool> recovery_running{false};  // any thread's recovery, for link_abandoned()
std::atomic<uint32_t> next_recovery{0};
void (*reopen_hook)() = nullptr;

void notify(int state, const std::string &text)
{
    mx::store(pro_link_state, state);
    if (state == PRO_LINK_LOST) mx::pro::slot_wake();  // a wait for a reply may be abandoned now
    if (pro_link_handler h = link_handler.load(std::memory_order_acquire)) h(state, text.c_str());
    else std::fprintf(stderr, "%s\n", text.c_str());
}

// The first sign of a vanished device (reader thread, or a failed write) reports it once.
void link_lost()
{
    int up = PRO_LINK_UP;
    if (!mx::compare_exchange(pro_link_state, up, PRO_LINK_LOST)) return;
    next_recovery.store(mx::pro::tick_ms(), std::memory_order_relaxed);
    notify(PRO_LINK_LOST, "dongle lost (" + origin.address + ")");
}

void reader_main()
{
    uint8_t buf[kReadChunk];
    for (;;) {
        if (!device->lost()) device->wait_rx();
        if (reader_stop.load(std::memory_order_acquire)) {
            reader_exit.store(1, std::memory_order_release);
            return;
        }
        int waiting = device->bytes_waiting();
        if (waiting <= 0) {
            if (!device->lost()) continue;
            // What was received before the end has been parsed; nothing more comes.
            reader_exit.store(2, std::memory_order_release);
            link_lost();
            return;
        }
        int want = waiting < kReadChunk ? waiting : kReadChunk;
        if (device->read(buf, want) != want) {
            device->purge();  // those bytes are lost; the parser resynchronises
            continue;
        }
        for (int i = 0; i < want; ++i) pro_rx_byte(buf[i]);
    }
}

bool stop_reader()
{
    if (!reader.joinable()) return true;
    reader_stop.store(true, std::memory_order_release);
    device->wake();
    bool ended = false;
    for (int i = 0; i < 30 && !ended; ++i) {
        ended = reader_exit.load(std::memory_order_acquire) != 0;
        if (!ended) mx::pro::sleep_ms(33);
    }
    // Never leave the thread running on a device about to be closed.
    if (reader.joinable()) reader.join();
    return ended;
}

bool start_reader()
{
    reader_stop.store(false);
    reader_exit.store(0);
    try {
        reader = std::thread(reader_main);
    } catch (...) {
        return false;
    }
    return true;
}

int fail(const char *text)
{
    Message(MSG_ERROR, "%s", text);
    return mx::pro::kLinkFailed;
}

// The line settings of the opening; the index of the Pro_ text of the step that failed and
// ends the opening, 0 when all went well. report: show the messages of the steps that go on.
int configure(mx::link::Device &dev, bool report)
{
    if (dev.set_dtr(true) && report) Message(MSG_ERROR, "%s", Pro_[LANG_PRO_SETUP_SDTR1]);
    mx::pro::sleep_ms(100);
    if (dev.set_dtr(false) && report) Message(MSG_ERROR, "%s", Pro_[LANG_PRO_SETUP_CDTR]);
    if (dev.set_baud(460800)) return LANG_PRO_SETUP_BD;
    if (dev.set_framing(8, 1, mx::link::Parity::none)) return LANG_PRO_SETUP_DC;
    if (dev.set_timeouts(5000, 1000)) return LANG_PRO_SETUP_TO;
    if (dev.set_flow_rtscts(true)) return LANG_PRO_SETUP_FLOW;
    // Received characters wake the reader through wait_rx; nothing to switch on (EVNO).
    if (dev.set_latency(2) && report) Message(MSG_ERROR, "%s", Pro_[LANG_PRO_SETUP_LATENCY]);
    return 0;
}

// False when the port cannot restart the dongle through DTR (no modem lines).
bool device_resets()
{
    std::lock_guard lock(device_mx);
    return device && device->modem_lines();
}

// The address at the end of the dongle's identity text ("*WD 868MHz FW V1.30 #00A00001"), up to
// eight hexadecimal digits after a '#' behind the version; 0 when the text carries none.
uint32_t identity_address(const uint8_t *payload, int len)
{
    if (len < 16 || payload[0] != '*' || payload[14] != 'V') return 0;
    const uint8_t *end = payload + len;
    const uint8_t *hash = std::find(payload + 15, end, uint8_t('#'));
    uint32_t adr = 0;
    int digits = 0;
    for (const uint8_t *p = hash + (hash < end); p < end && digits < 8 && std::isxdigit(*p); ++p, ++digits)
        adr = adr << 4 | uint32_t(std::isdigit(*p) ? *p - '0' : (std::tolower(*p) - 'a' + 10));
    return hash < end ? adr : 0;
}

// A dongle that is never restarted never announces its address: it is asked for its identity
// text instead (frame 119 "?", answered with 103). stop() ends the tries early.
template <class Stop> bool ask_address(Stop stop)
{
    for (int i = 0; i < kAskTries && !stop(); ++i) {
        outbuf[4] = '?';
        if (pro_send(1, mx::pro::fc::kDongleText, mx::pro::fc::kIdentity, kAskMs, 0, mx::pro::sent::kAwaitNone) !=
            mx::pro::sent::kOk)
            continue;
        if (uint32_t adr = identity_address(replybuf + 4, mx::load(replybuf[0]) - 5)) {
            mx::store(pc_adr, int(adr));
            mx::load(pc_dong_frq);  // orders the identity written by the reader before our return
            return true;
        }
    }
    return false;
}

// Up to 10 resets that learn the dongle's address (or, without DTR, the question for it); stop()
// ends the tries early.
template <class Stop> bool learn_address(Stop stop)
{
    mx::store(pc_adr, 0);
    if (!device_resets()) return ask_address(stop);
    for (int i = 0; i < 10 && !stop(); ++i) {
        int r = pro_reset(-1);
        mx::pro::sleep_ms(200);
        if (r == mx::pro::sent::kOk && mx::load(pc_adr) != 0) {
            mx::load(pc_dong_frq);  // orders the identity written by the reader before our return
            return true;
        }
    }
    return false;
}

// A recovery gives way to an exit or a cancel, which must never wait for a dongle that is away.
bool leaving()
{
    int cmd = mx::load(bk_command);
    return cmd == BK_EXIT || cmd == BK_CANCEL;
}

// The address of the lost dongle if it is there again; empty otherwise.
std::string find_again()
{
    if (!origin.discovered) return origin.address;
    bool ok = false;
    for (auto &d : mx::link::list_devices(ok))
        if (d.description == origin.description) return d.address;
    return {};
}

// One attempt to reopen the lost dongle (recover_mx held, reader ended).
bool reopen()
{
    std::string address = find_again();
    if (address.empty()) return false;
    auto dev = mx::link::open_device(address);
    if (!dev) return false;
    notify(PRO_LINK_RECONNECTING, "dongle found again, reconnecting (" + address + ")");
    {
        std::lock_guard lock(device_mx);
        device = std::move(dev);
    }
    bool back = configure(*device, false) == 0 && start_reader() && learn_address(leaving);
    if (back && reopen_hook) reopen_hook();
    if (!back || device->lost()) {
        next_recovery.store(mx::pro::tick_ms() + kRecoverAfterSilenceMs, std::memory_order_relaxed);
        notify(PRO_LINK_LOST, "dongle lost (" + address + "): no reply after reconnecting");
        return false;
    }
    notify(PRO_LINK_UP, "dongle back (" + address + ")");
    return true;
}

}  // namespace

void pro_set_link_handler(pro_link_handler handler) { link_handler.store(handler, std::memory_order_release); }

namespace mx::pro {

int link_write(const uint8_t *buf, int n)
{
    if (!recovering && !link_up()) {
        link_recover();  // this write fails; the next exchange goes over the reopened link
        return -1;
    }
    int r = -1;
    bool gone = false;
    {
        std::lock_guard lock(device_mx);
        if (!device) return -1;
        r = device->write(buf, n);
        gone = r != n && device->lost();
        if (gone) device->wake();  // the reader ends too
    }
    if (gone) link_lost();  // the handler runs outside the lock
    return r;
}

void link_purge()
{
    std::lock_guard lock(device_mx);
    if (device) device->purge();
}

bool link_up() { return mx::load(pro_link_state) == PRO_LINK_UP; }

bool link_abandoned()
{
    return leaving() && (mx::load(pro_link_state) == PRO_LINK_LOST || recovery_running.load());
}

void set_reopen_hook(void (*hook)()) { reopen_hook = hook; }

bool link_recover()
{
    if (link_up()) return true;
    if (recovering || !mx::load(ftdi_init) || leaving()) return false;
    if (int32_t(tick_ms() - next_recovery.load(std::memory_order_relaxed)) < 0) return false;
    std::unique_lock guard(recover_mx, std::try_to_lock);
    if (!guard) return false;
    next_recovery.store(tick_ms() + kRecoverEveryMs, std::memory_order_relaxed);
    recovering = true;
    recovery_running.store(true);
    if (reader.joinable()) stop_reader();
    {
        // Let go of the dead device first: a pty held open by us would still be there to reopen.
        std::lock_guard lock(device_mx);
        device.reset();
    }
    bool back = reopen();
    recovery_running.store(false);
    recovering = false;
    return back;
}

}  // namespace mx::pro

namespace mx::pro {

// "*...TAGTAG....Vm.nn...": the tag at payload bytes 4..9, the version digits from byte 15 and 17.
void identity_frame(const uint8_t *payload, int len)
{
    char text[PRO_MAXCBUF + 1];
    std::memcpy(text, payload, size_t(len));
    text[len] = '\n';
    ascii_put(text, len + 1);
    if (len < 16 || payload[0] != '*' || payload[14] != 'V') return;

    auto number = [&](int at) {
        int v = 0;
        for (int i = at; i < len && i < at + 6 && payload[i] >= '0' && payload[i] <= '9'; ++i)
            v = v * 10 + (payload[i] - '0');
        return v;
    };
    int major = number(15), minor = number(17);
    mx::store(pc_dong_ver_h, major);
    mx::store(pc_dong_ver_l, minor);
    mx::fetch_add(don_res_cnt, 1);
    if (mx::load(pc_dong_frq) != 0) return;

    struct Band {
        const char *tag;
        int mhz;
        const char *suffix;
    };
    static const Band bands[] = {{"2.4GHz", 2400, " 2.4 GHz"},
                                 {"433MHz", 433, " 433 MHz"},
                                 {"868MHz", 868, " 868 MHz"},
                                 {"915MHz", 915, " 915 MHz,250kBit"},
                                 {"905MHz", 905, " 915 MHz"}};
    if (major * 100 + minor <= 116) {
        mx::store(pc_dong_frq, 433);
        return;
    }
    for (auto &b : bands) {
        if (len < 10 || std::memcmp(payload + 4, b.tag, 6) != 0) continue;
        size_t used = std::strlen(dongle_szPortName);
        std::snprintf(dongle_szPortName + used, sizeof dongle_szPortName - used, "%s", b.suffix);
        mx::store(pc_dong_frq, b.mhz);
        return;
    }
}

}  // namespace mx::pro

namespace mx::link {

static Lister lister = nullptr;
const char *const kDongleLink = "/dev/tavo-dongle";
static const char *dongle_link = kDongleLink;

void set_lister(Lister l) { lister = l; }
bool lister_installed() { return lister != nullptr; }
void set_dongle_link(const char *path) { dongle_link = path ? path : kDongleLink; }

std::vector<DeviceInfo> prefer_link(std::vector<DeviceInfo> list, const std::string &link)
{
    char target[PATH_MAX];
    if (!realpath(link.c_str(), target)) return list;
    for (auto it = list.begin(); it != list.end(); ++it) {
        char real[PATH_MAX];
        if (!realpath(it->address.c_str(), real) || std::strcmp(real, target) != 0) continue;
        DeviceInfo linked{link, it->description};
        list.erase(it);
        list.insert(list.begin(), linked);
        break;
    }
    return list;
}

std::vector<DeviceInfo> list_devices(bool &ok)
{
    if (lister) return prefer_link(lister(ok), dongle_link);
    const char *chosen = std::getenv("TAVO_DONGLE");
    if (!chosen || !*chosen) return prefer_link(serial_list(ok), dongle_link);
    ok = true;
    std::string address = chosen;
    std::string desc;
    if (rfc2217_address(address)) {
        if (!rfc2217_probe(address, desc)) return {};
    } else {
        desc = serial_description(address);
    }
    return {DeviceInfo{address, desc}};
}

std::unique_ptr<Device> open_device(const std::string &address, std::string *why)
{
    return rfc2217_address(address) ? rfc2217_open(address, why) : serial_open(address, why);
}

void attach(std::unique_ptr<Device> dev)
{
    if (reader.joinable()) stop_reader();
    mx::pro::init_once();
    std::lock_guard lock(device_mx);
    device = std::move(dev);
    mx::store(pro_link_state, PRO_LINK_UP);
}

void report_no_modem_lines(const std::string &address, const char *why)
{
    static std::mutex mx;
    static std::vector<std::string> told;
    {
        std::lock_guard lock(mx);
        for (auto &a : told)
            if (a == address) return;
        told.push_back(address);
    }
    Message(MSG_WARNING, kNoModemLines, address.c_str(), why);
}

}  // namespace mx::link

namespace {

// The dongle the user named (TAVO_DONGLE), opened as named whatever it calls itself.
int open_named(const std::string &address)
{
    std::string why;
    device = mx::link::open_device(address, &why);
    if (!device) {
        if (!why.empty()) Message(MSG_ERROR, "%s", why.c_str());
        else Message(MSG_ERROR, Pro_[LANG_PRO_NOT_FOUND], address.c_str());
        return mx::pro::kLinkFailed;
    }
    std::string desc = device->describe();
    if (desc.empty()) Message(MSG_WARNING, kNoType, address.c_str());
    else if (desc.compare(0, std::strlen(kDongle), kDongle) != 0 &&
             desc.compare(0, std::strlen(kCompatible), kCompatible) != 0)
        Message(MSG_WARNING, kUnknownType, address.c_str(), desc.c_str(), kDongle, kCompatible);
    origin = {address, desc, false};
    std::snprintf(dongle_szPortName, sizeof dongle_szPortName, "%s",
                  desc.empty() ? address.c_str() : desc.c_str());
    return mx::pro::kLinkOk;
}

// Discovery: the first device described as a dongle, else as the compatible bridge.
int open_discovered()
{
    char desc[PRO_PORTNAME_SIZE] = "";
    const char *type = kDongle;
    int count = pro_find_device(kDongle, desc);
    if (count <= 0) {
        count = pro_find_device(kCompatible, desc);
        if (count <= 0) {
            Message(MSG_ERROR, Pro_[LANG_PRO_NOT_FOUND], kDongle);
            return mx::pro::kLinkFailed;
        }
        Message(MSG_WARNING, Pro_[LANG_PRO_COMPATIBLE], kDongle, kCompatible);
        type = kCompatible;
    }
    if (count > 1) Message(MSG_MESSAGE, Pro_[LANG_PRO_SEVERAL], count, type);
    std::snprintf(dongle_szPortName, sizeof dongle_szPortName, "%s", desc);
    for (auto &d : last_list)
        if (d.description == desc) {
            device = mx::link::open_device(d.address);
            origin = {d.address, desc, true};
            break;
        }
    return device ? mx::pro::kLinkOk : fail(Pro_[LANG_PRO_OPEN_FAILED]);
}

}  // namespace

extern "C" {

MERIX_API int pro_find_device(const char *prefix, char *description)
{
    bool ok = false;
    last_list = mx::link::list_devices(ok);
    if (!ok) return -1;
    const char *pre = prefix ? prefix : "";
    size_t n = std::strlen(pre);
    int count = 0;
    for (auto &d : last_list) {
        if (d.description.compare(0, n, pre) != 0) continue;
        ++count;
        if (description) std::snprintf(description, PRO_PORTNAME_SIZE, "%s", d.description.c_str());
    }
    return count;
}

MERIX_API int pro_reset(int mode)
{
    mx::store(sel_adr, -1);
    mx::pro::burst_clear();
    mx::pro::parser_reset();
    // Without modem lines there is no edge: nothing restarts, nothing is announced.
    if (!device_resets()) return mx::pro::sent::kTimeout;
    int expected = mode != 0 ? mx::pro::fc::kAnnounce : mx::pro::fc::kAnnounceMode0;
    auto dtr = [](bool on) {
        std::lock_guard lock(device_mx);
        if (device) device->set_dtr(on);
    };
    dtr(false);
    mx::pro::slot_expect(expected);
    mx::pro::sleep_ms(50);
    dtr(true);  // the rising edge restarts the dongle
    uint32_t deadline = mx::pro::tick_ms() + 150;
    for (;;) {
        if (mx::pro::slot_holds(expected)) {
            if (mode < 0 && mx::load(replybuf[0]) >= 9) {
                uint32_t adr = uint32_t(replybuf[4]) << 24 | uint32_t(replybuf[5]) << 16 |
                               uint32_t(replybuf[6]) << 8 | replybuf[7];
                mx::store(pc_adr, int(adr));
            }
            return mx::pro::sent::kOk;
        }
        // A late reply let in by the expectation before ours would keep the announcement out
        // (and turn the wait into a spin) until the time-out.
        if (mx::load(replybuf[0]) != 0 && !mx::pro::slot_holds(expected)) mx::pro::slot_discard();
        if (int32_t(mx::pro::tick_ms() - deadline) >= 0 || !mx::pro::slot_wait(deadline))
            return mx::pro::sent::kTimeout;
    }
}

MERIX_API int pro_open(void)
{
    mx::pro::init_once();
    if (reader.joinable()) stop_reader();  // a link left open by a failed close
    device.reset();
    mx::store(pro_link_state, PRO_LINK_UP);  // a new link: nothing lost yet

    mx::store(pc_dong_frq, 0);  // the band suffix is appended again to the fresh name
    const char *chosen = std::getenv("TAVO_DONGLE");
    bool named = chosen && *chosen && !mx::link::lister_installed();
    if ((named ? open_named(chosen) : open_discovered()) != mx::pro::kLinkOk) return mx::pro::kLinkFailed;

    if (int step = configure(*device, true)) return fail(Pro_[step]);
    if (!start_reader()) return fail(Pro_[LANG_PRO_SETUP_COMTHREAD]);

    mx::store(ftdi_init, 1);
    if (learn_address([] { return false; })) return mx::pro::kLinkOk;
    if (device_resets()) return fail(Pro_[LANG_PRO_NO_REPLY_SNO]);
    Message(MSG_ERROR, kNoAddress, Pro_[LANG_PRO_NO_REPLY_SNO], origin.address.c_str());
    return mx::pro::kLinkFailed;
}

MERIX_API int pro_close(void)
{
    mx::store(ftdi_init, 0);
    if (!device) return mx::pro::kLinkOk;
    bool stopped = stop_reader();
    // A dongle that has gone away has nothing left to shut down, and must not hold up an exit.
    auto gone = [] { return !mx::pro::link_up() || device->lost(); };
    auto drop = [] {
        std::lock_guard lock(device_mx);
        device.reset();  // closing a descriptor cannot fail in a way we could act on (CLOSE)
        return mx::pro::kLinkOk;
    };
    if (gone()) return drop();
    if (!stopped) Message(MSG_ERROR, "%s", Pro_[LANG_PRO_SHUTDOWN_STOPTHREAD]);
    if (device->set_flow_rtscts(false)) return gone() ? drop() : fail(Pro_[LANG_PRO_SHUTDOWN_FLOW]);
    if (device->set_rts(false)) return gone() ? drop() : fail(Pro_[LANG_PRO_SHUTDOWN_CRTS]);
    pro_reset(1);
    return drop();
}

}  // extern "C"
