// The table of loggers heard: hellos and message marks from the reader thread, the sorted
// index and the live-data snapshot for the GUI thread, the signal bars.
//
// Every library access takes the hello lock. The GUI reads entries without it, so the fields it
// reads are written with atomic stores; flags are changed by both sides with atomic
// read-modify-writes so that neither loses the other's bits.
#include "pro_internal.h"
#include "pro_link.h"

#include <merix/atomic.hpp>
#include <merix/vp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

hello_entry hello_list[HELLO_MAX];
int hello_total_list_size = 0;
hello_entry *hello_index[HELLO_MAX];
int hello_user_list_size = 0;
live_data live_user;

namespace {

constexpr int kFullAbove = 196;  // a fuller table ignores hellos until maintained
constexpr uint32_t kChangeGapMs = 1000;
constexpr uint32_t kPeriodicMs = 7001;

std::mutex hello_mx;
int change_count = 0;
uint32_t last_refresh = 0;
live_data live_buf;  // valid = the new-data flag
int live_seq_last = -1;

std::atomic<bool> library_ready{false};
// The current and the identified logger, as the record said when the engine or the idle GUI
// last looked: the reader thread must not read vp_dinfo while its owner writes it.
std::atomic<int> current_sno{0};
std::atomic<int> identified_sno{0};

int be24(const uint8_t *p) { return p[0] << 16 | p[1] << 8 | p[2]; }

// The entry holding serial, or the first free one; null when 200 others are in use.
hello_entry *find_slot(int serial, uint32_t now)
{
    for (auto &e : hello_list) {
        int sno = mx::load(e.sno, std::memory_order_relaxed);
        if (sno == serial) return &e;
        if (sno == 0) {
            mx::store(e.first_seen, now, std::memory_order_relaxed);
            mx::store(e.sno, serial, std::memory_order_relaxed);
            return &e;
        }
    }
    return nullptr;
}

void grow_total(const hello_entry *e)
{
    int pos = int(e - hello_list);
    if (pos >= mx::load(hello_total_list_size)) mx::store(hello_total_list_size, pos + 1);
}

bool in_list(const hello_entry *e)
{
    auto p = reinterpret_cast<uintptr_t>(e);
    auto b = reinterpret_cast<uintptr_t>(hello_list);
    return p >= b && p < b + sizeof hello_list && (p - b) % sizeof(hello_entry) == 0;
}

void update_live(const uint8_t *f, int serial)
{
    int len = f[0];
    if (len <= 21) return;  // status and sequence byte only: no data to show
    int seq = f[15];
    if (serial == live_buf.sno && seq == live_seq_last) return;
    int n = std::min(len - 21, LIVE_DATA_SIZE);
    std::memcpy(live_buf.data, f + 16, size_t(n));
    live_buf.len = n;
    live_buf.sno = serial;
    live_buf.seq = seq;
    live_seq_last = seq;
    live_buf.valid = 1;
}

}  // namespace

namespace mx::pro {

void init_once() { library_ready.store(true, std::memory_order_release); }

bool initialised() { return library_ready.load(std::memory_order_acquire); }

void set_current_logger(int current, int identified)
{
    current_sno.store(current & 0xFFFFFF, std::memory_order_relaxed);
    identified_sno.store(identified & 0xFFFFFF, std::memory_order_relaxed);
}

int current_logger() { return current_sno.load(std::memory_order_relaxed); }

int identified_logger() { return identified_sno.load(std::memory_order_relaxed); }

void live_reset()
{
    std::lock_guard lock(hello_mx);
    live_buf.valid = 0;
    live_seq_last = -1;
}

}  // namespace mx::pro

extern "C" {

MERIX_API void pro_hello(const uint8_t *f)
{
    int len = f[0];
    int status = f[14];
    if (status == 18 || mx::load(hello_total_list_size) > kFullAbove) return;
    uint32_t now = mx::pro::tick_ms();
    std::lock_guard lock(hello_mx);
    int serial = be24(f + 10);
    int dest = be24(f + 6);

    if (hello_entry *e = find_slot(serial, now)) {
        mx::store(e->rssi, f[len - 3] ^ 0x80, std::memory_order_relaxed);
        mx::store(e->last_seen, now, std::memory_order_relaxed);
        uint32_t bits = uint32_t(status);
        if (dest != 0 && (status & HELLO_CONNECTED))
            bits |= dest == (mx::load(pc_adr) & 0xFFFFFF) ? HELLO_OURS : HELLO_OTHER;
        if ((status & 0x1F) == 0x18) bits |= HELLO_MEASURE;
        uint32_t old = mx::load(e->flags);
        while (!mx::compare_exchange(e->flags, old, bits | (old & 0xFFFF0000u))) {}
        uint32_t fresh = bits | (old & 0xFFFF0000u);
        const uint32_t watched = HELLO_CONNECTED | HELLO_ALARM_DATA | HELLO_ALARM | 0xFF00u;
        if (((old ^ fresh) & watched) || bits == 0) ++change_count;
        grow_total(e);
    }
    if (len != 20 && serial == mx::pro::current_logger()) update_live(f, serial);
}

MERIX_API void pro_mark_msg(int serial)
{
    if (mx::load(hello_total_list_size) > kFullAbove) return;
    uint32_t now = mx::pro::tick_ms();
    std::lock_guard lock(hello_mx);
    hello_entry *e = find_slot(serial & 0xFFFFFF, now);
    if (!e) return;
    mx::store(e->last_seen, now, std::memory_order_relaxed);
    if (!(mx::fetch_or(e->flags, uint32_t(HELLO_MSG)) & HELLO_MSG)) ++change_count;
    grow_total(e);
}

MERIX_API int bk_check_hello(void)
{
    if (!mx::pro::initialised()) return 0;
    // Only an idle engine leaves the record to us: then we may tell the reader who is current.
    if (mx::load(bk_command) == 0) {
        bool valid = vp_dinfo.nodeinfo.valid != 0;
        int ident = valid ? int(vp_dinfo.osdata.sno) : 0;
        mx::pro::set_current_logger(valid ? ident : int(vp_dinfo.nodeinfo.sel_sno), ident);
    }
    {
        std::lock_guard lock(hello_mx);
        if (live_buf.valid) {
            live_user = live_buf;
            live_buf.valid = 0;
        }
    }
    uint32_t now = mx::pro::tick_ms();
    int result = 0;
    {
        std::lock_guard lock(hello_mx);
        if (change_count != 0 && now - last_refresh > kChangeGapMs) {
            change_count = 0;
            result = 1;
        } else if (now - last_refresh >= kPeriodicMs) {
            result = 2;
        }
    }
    if (result == 0) return 0;
    last_refresh = now;
    std::lock_guard lock(hello_mx);
    int n = 0;
    for (auto &e : hello_list)
        if (e.sno != 0 && now - e.last_seen < HELLO_WINDOW_MS) hello_index[n++] = &e;
    std::sort(hello_index, hello_index + n,
              [](const hello_entry *a, const hello_entry *b) { return a->sno < b->sno; });
    hello_user_list_size = n;
    return result;
}

MERIX_API int bk_loggerlist_maintain(uint32_t age)
{
    uint32_t now = mx::pro::tick_ms();
    std::lock_guard lock(hello_mx);
    live_buf.valid = 0;
    change_count = 1;
    int total = mx::load(hello_total_list_size);
    int kept = 0;
    for (int i = 0; i < total; ++i) {
        if (now - hello_list[i].last_seen < age) {
            if (kept != i) hello_list[kept] = hello_list[i];
            ++kept;
        }
    }
    for (int i = kept; i < HELLO_MAX; ++i) hello_list[i] = hello_entry{};
    mx::store(hello_total_list_size, kept);
    hello_user_list_size = 0;
    return kept;
}

MERIX_API const char *bk_rssi_string(int mode, int rssi)
{
    static char bars[10][30] = {"[:.........]", "[::........]", "[:::.......]", "[IIII......]", "[IIIII.....]",
                                "[IIIIII....]", "[IIIIIII...]", "[IIIIIIII..]", "[IIIIIIIII.]", "[IIIIIIIIII]"};
    int bar = std::clamp((rssi - 80) / 10, 0, 9);
    char *slot = bars[bar];
    if (mode == 0) slot[12] = 0;
    else if (mode & 1) std::snprintf(slot + 12, sizeof bars[0] - 12, " %u", unsigned(rssi));
    return slot;
}

MERIX_API uint32_t hello_clear_flags(hello_entry *entry, uint32_t bits)
{
    if (!in_list(entry)) return 0;
    std::lock_guard lock(hello_mx);
    return mx::fetch_and(entry->flags, ~(bits & uint32_t(HELLO_MSG | HELLO_MEASURE)));
}

MERIX_API int hello_set_name(hello_entry *entry, const char *name, int name_valid)
{
    if (!in_list(entry)) return -1;
    std::lock_guard lock(hello_mx);
    std::memset(entry->loggername, 0, sizeof entry->loggername);
    if (name) std::snprintf(entry->loggername, sizeof entry->loggername, "%s", name);
    entry->name_valid = name_valid;
    return 0;
}

}  // extern "C"
