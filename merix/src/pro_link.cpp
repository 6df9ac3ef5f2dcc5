// The dongle link: choosing the device (TAVO_DONGLE or discovery by description), opening and
// configuring it, the reader thread that feeds the frame parser, the DTR reset with its
// start-up announcement, and the orderly shutdown.
#include "pro_link.h"
#include "pro_internal.h"

#include <merix/atomic.hpp>
#include <merix/lang.h>
#include <merix/msg.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
std::atomic<pro_link_handler> link_handler{nullptr};
}

void pro_set_link_handler(pro_link_handler handler)
{
    link_handler.store(handler, std::memory_order_release);
}

namespace {

constexpr const char *kDongle = "Wireless Dongle";
constexpr const char *kCompatible = "FT232R USB UART";
constexpr int kReadChunk = 256;

// Owned by the thread that opens and closes the link; the reader thread uses it in between.
std::unique_ptr<mx::link::Device> device;
std::atomic<bool> reader_stop{false};
std::atomic<int> reader_exit{0};  // 1 once the thread has ended on request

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

void reader_main()
{
    uint8_t buf[kReadChunk];
    for (;;) {
        device->wait_rx();
        if (reader_stop.load(std::memory_order_acquire)) {
            reader_exit.store(1, std::memory_order_release);
            return;
        }
        int waiting = device->bytes_waiting();
        if (waiting < 0) {
            // A device that fails here has vanished; its wait_rx only ends on wake() now.
            continue;
        }
        if (waiting == 0) continue;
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
    reader_stop.store(true, std::memory_order_release);
    device->wake();
    bool ended = false;
    for (int i = 0; i < 30 && !ended; ++i) {
        ended = reader_exit.load(std::memory_order_acquire) == 1;
        if (!ended) mx::pro::sleep_ms(33);
    }
    // Never leave the thread running on a device about to be closed.
    if (reader.joinable()) reader.join();
    return ended;
}

int fail(const char *text)
{
    Message(MSG_ERROR, "%s", text);
    return -1;
}

} // namespace

namespace mx::pro {

int link_write(const uint8_t *buf, int n)
{
    if (!device) return -1;
    return device->write(buf, n);
}

void link_purge()
{
    if (device) device->purge();
}

} // namespace mx::pro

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

    struct Band { const char *tag; int mhz; const char *suffix; };
    static const Band bands[] = {{"2.4GHz", 2400, " 2.4 GHz"}, {"433MHz", 433, " 433 MHz"},
                                 {"868MHz", 868, " 868 MHz"}, {"915MHz", 915, " 915 MHz,250kBit"},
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

} // namespace mx::pro

namespace mx::link {

static Lister lister = nullptr;

void set_lister(Lister l) { lister = l; }

std::vector<DeviceInfo> list_devices(bool &ok)
{
    if (lister) return lister(ok);
    const char *chosen = std::getenv("TAVO_DONGLE");
    if (!chosen || !*chosen) return serial_list(ok);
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

std::unique_ptr<Device> open_device(const std::string &address)
{
    return rfc2217_address(address) ? rfc2217_open(address) : serial_open(address);
}

void attach(std::unique_ptr<Device> dev)
{
    if (reader.joinable()) stop_reader();
    mx::pro::init_once();
    device = std::move(dev);
}

} // namespace mx::link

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
    int expected = mode != 0 ? 128 : 109;
    if (device) device->set_dtr(false);
    mx::pro::slot_expect(expected);
    mx::pro::sleep_ms(50);
    if (device) device->set_dtr(true);  // the rising edge restarts the dongle
    uint32_t deadline = mx::pro::tick_ms() + 150;
    for (;;) {
        if (mx::pro::slot_holds(expected)) {
            if (mode < 0 && mx::load(replybuf[0]) >= 9) {
                uint32_t adr = uint32_t(replybuf[4]) << 24 | uint32_t(replybuf[5]) << 16 |
                               uint32_t(replybuf[6]) << 8 | replybuf[7];
                mx::store(pc_adr, int(adr));
            }
            return 0;
        }
        // A late reply let in by the expectation before ours would keep the announcement out
        // (and turn the wait into a spin) until the time-out.
        if (mx::load(replybuf[0]) != 0 && !mx::pro::slot_holds(expected)) mx::pro::slot_discard();
        if (int32_t(mx::pro::tick_ms() - deadline) >= 0) return -2;
        mx::pro::slot_wait(deadline);
    }
}

MERIX_API int pro_open(void)
{
    mx::pro::init_once();
    if (reader.joinable()) stop_reader();  // a link left open by a failed close
    device.reset();

    char desc[PRO_PORTNAME_SIZE] = "";
    const char *type = kDongle;
    int count = pro_find_device(kDongle, desc);
    if (count <= 0) {
        count = pro_find_device(kCompatible, desc);
        if (count <= 0) {
            Message(MSG_ERROR, Pro_[3], kDongle);
            return -1;
        }
        Message(MSG_WARNING, Pro_[2], kDongle, kCompatible);
        type = kCompatible;
    }
    if (count > 1) Message(MSG_MESSAGE, Pro_[4], count, type);
    std::snprintf(dongle_szPortName, sizeof dongle_szPortName, "%s", desc);
    mx::store(pc_dong_frq, 0);  // the band suffix is appended again to the fresh name

    for (auto &d : last_list)
        if (d.description == desc) {
            device = mx::link::open_device(d.address);
            break;
        }
    if (!device) return fail(Pro_[5]);

    if (device->set_dtr(true)) Message(MSG_ERROR, "%s", Pro_[6]);
    mx::pro::sleep_ms(100);
    if (device->set_dtr(false)) Message(MSG_ERROR, "%s", Pro_[7]);
    if (device->set_baud(460800)) return fail(Pro_[8]);
    if (device->set_framing(8, 1, mx::link::Parity::none)) return fail(Pro_[9]);
    if (device->set_timeouts(5000, 1000)) return fail(Pro_[10]);
    if (device->set_flow_rtscts(true)) return fail(Pro_[11]);
    // Received characters wake the reader through wait_rx; nothing to switch on (EVNO).
    if (device->set_latency(2)) Message(MSG_ERROR, "%s", Pro_[13]);

    reader_stop.store(false);
    reader_exit.store(0);
    try {
        reader = std::thread(reader_main);
    } catch (...) {
        return fail(Pro_[14]);
    }

    mx::store(ftdi_init, 1);
    mx::store(pc_adr, 0);
    for (int i = 0; i < 10; ++i) {
        int r = pro_reset(-1);
        mx::pro::sleep_ms(200);
        if (r == 0 && mx::load(pc_adr) != 0) {
            mx::load(pc_dong_frq);  // orders the identity written by the reader before our return
            return 0;
        }
    }
    return fail(Pro_[15]);
}

MERIX_API int pro_close(void)
{
    mx::store(ftdi_init, 0);
    if (!device) return 0;
    if (!stop_reader()) Message(MSG_ERROR, "%s", Pro_[16]);
    if (device->set_flow_rtscts(false)) return fail(Pro_[17]);
    if (device->set_rts(false)) return fail(Pro_[18]);
    pro_reset(1);
    device.reset();  // closing a descriptor cannot fail in a way we could act on (CLOSE)
    return 0;
}

} // extern "C"
