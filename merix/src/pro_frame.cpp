// Frames and radio packets on the dongle line: the check sum, the receive parser (reader
// thread), the single reply slot it fills for the engine thread, pro_send and every request/reply
// exchange, and the ASCII ring buffer.
//
// The slot is lock-free: the engine blocks it (byte 0 non-zero, exp_komm 999), sets the radio
// expectation, opens it (byte 0 = 0) and only then names the awaited code; the parser stores
// only into an open, empty slot whose expectation matches, and writes byte 0 last. A condition
// variable replaces the 1 ms polling on both sides without changing the order of those steps.
#include "pro_codes.h"
#include "pro_internal.h"
#include "pro_link.h"

#include <merix/atomic.hpp>
#include <merix/bk_cmds.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <time.h>

uint8_t replybuf[PRO_MAXCBUF];
uint8_t outbuf[PRO_MAXCBUF] = {0, 0xC2, 0x55};
int exp_komm = mx::pro::fc::kNone;
int exp_komm_hf = mx::pro::sent::kAwaitNone;

namespace mx::pro {
// Hello list side (pro_hello.cpp).
void live_reset();
int current_logger();
int identified_logger();
}  // namespace mx::pro

namespace {

using namespace mx::pro;

constexpr int kMaxPayload = PRO_MAXCBUF - 6;  // 144
constexpr int kMaxArgs = kMaxPayload - 12;    // 132 argument bytes in one packet
constexpr int kBurstRetryMs = 100;

int exp_seq = -1;      // sequence byte awaited with exp_komm_hf
int burst = 0;         // data frames still expected from a burst
uint32_t drops = 0;    // frames lost on the way in (broken, or a burst frame nobody took)
uint32_t damaged = 0;  // broken frames that came while a reply was awaited
int seq_counter = 0;   // engine thread only
int last_signal = 0;   // engine thread only

// Never destroyed: the reader and the engine may still wait on them while the process exits.
std::mutex slot_mx;
std::condition_variable &slot_filled = *new std::condition_variable;   // parser -> engine
std::condition_variable &slot_emptied = *new std::condition_variable;  // engine -> parser (burst)

// Parser state: reader thread only; reset_request comes from the engine.
enum class Rx { idle, sync1, sync2, body };
Rx rx_state = Rx::idle;
uint8_t frame[PRO_MAXCBUF] = {0, 0xC2, 0x55};
int rx_pos = 0;
int rx_left = 0;
std::atomic<bool> reset_request{false};

std::mutex ascii_mx;
uint8_t ascii_buf[PRO_ASCII_SIZE];
int ascii_wr = 0;
int ascii_rd = 0;

uint32_t (*tick_source)() = nullptr;

void notify(std::condition_variable &cv)
{
    {
        std::lock_guard lock(slot_mx);
    }
    cv.notify_all();
}

void put_be16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void put_be24(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
}

void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    put_be24(p + 1, v);
}

int be24(const uint8_t *p) { return p[0] << 16 | p[1] << 8 | p[2]; }

int own_address() { return mx::load(pc_adr) & 0xFFFFFF; }

// ---- receive side ----------------------------------------------------------------------------

bool check_ok(const uint8_t *f)
{
    int len = f[0];
    uint8_t hi = f[len - 1], lo = f[len];
    if (hi == 0 && lo == 0) return true;
    return pro_crc16(f + 3, len - 4) == (hi << 8 | lo);
}

bool matches(const uint8_t *f, int want)
{
    if (want < 0 || want == fc::kRearming || f[3] != want) return false;
    if (want == fc::kRadioIn) return f[13] == mx::load(exp_komm_hf) && f[9] == mx::load(exp_seq);
    return true;
}

// The frame is the one awaited, whether or not the slot is free for it.
bool awaited(const uint8_t *f) { return matches(f, mx::load(exp_komm)); }

bool qualifies(const uint8_t *f)
{
    int want = mx::load(exp_komm);  // before the slot's length byte, as the engine arms them
    return mx::load(replybuf[0]) == 0 && matches(f, want);
}

void store(const uint8_t *f)
{
    int len = f[0];
    std::memcpy(replybuf + 1, f + 1, size_t(len));
    mx::store(replybuf[0], uint8_t(len));
    notify(slot_filled);
}

void dropped() { mx::fetch_add(drops, 1u); }

// A broken frame is dropped; while a reply is awaited it may well have been that reply.
void damaged_frame()
{
    if (mx::load(exp_komm) >= 0) mx::fetch_add(damaged, 1u);
    dropped();
}

void match_reply(const uint8_t *f)
{
    if (qualifies(f)) return store(f);
    // Only a data block of a running burst waits for the slot: a beacon or any other frame must
    // not hold up the reader (and the dongle's answers behind it) while the engine is busy.
    if (mx::load(burst) == 0 || f[3] != fc::kRadioIn || f[13] != rc::kDataAnswer) return;
    // A burst block that finds the slot still full waits for the engine to take the previous one.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBurstRetryMs);
    std::unique_lock lock(slot_mx);
    while (!qualifies(f)) {
        if (slot_emptied.wait_until(lock, until) == std::cv_status::timeout && !qualifies(f)) {
            // Lost only if it was still awaited; a block of an older burst is merely stale.
            if (awaited(f)) dropped();
            return;
        }
    }
    lock.unlock();
    store(f);
}

void text_message(uint8_t *f)
{
    int len = f[0];
    int src = be24(f + 10);
    char head[32];
    int n = std::snprintf(head, sizeof head, "#%06X (%02d): ", src, f[9]);
    ascii_put(head, n);
    f[len - 5] = 0;  // the data become a terminated string
    const char *text = reinterpret_cast<const char *>(f + 14);
    int ident = identified_logger();
    if (text[0] == '$' && ident != 0 && src == ident) pro_ds_line(text);
    ascii_put(text, len - 19);
    pro_mark_msg(src);
}

void radio_frame(uint8_t *f)
{
    int len = f[0];
    // Shorter frames cannot hold a packet with its signal and status bytes: noise, dropped.
    if (len < 19) return damaged_frame();
    if (pro_crc16(f + 5, len - 10) != (f[len - 5] << 8 | f[len - 4])) return damaged_frame();
    switch (f[13]) {
    case rc::kHello:
        if (len < 20) return dropped();  // a hello without its status byte
        pro_hello(f);
        break;
    case rc::kMessage: return text_message(f);
    }
    match_reply(f);
}

void complete_frame()
{
    if (!check_ok(frame)) {
        msg_beep(MSG_BEEP_SIMPLE);
        return damaged_frame();
    }
    switch (frame[3]) {
    case fc::kIdentity: identity_frame(frame + 4, frame[0] - 5); break;
    case fc::kRadioIn: return radio_frame(frame);
    }
    match_reply(frame);
}

// ---- send side -------------------------------------------------------------------------------

void arm_radio(int hf, int seq)
{
    mx::store(exp_komm_hf, hf);
    mx::store(exp_seq, seq);
}

// Sends the packet built in outbuf (n argument bytes) as frame 105 awaiting `answer`.
int send_packet(int code, int n, int serial, int answer, int timeout)
{
    pro_build_packet(code, n, serial);
    return pro_send(n + 12, fc::kRadioOut, fc::kRadioIn, timeout, 0, answer);
}

// The reply's status byte (data byte 0); none for a reply without data.
int status_byte() { return reply_len() >= 1 ? replybuf[14] : kNoStatus; }

int answered_status(int r) { return r == sent::kOk ? status_byte() : kNoStatus; }

int reply_destination() { return replybuf[0] >= 19 ? be24(replybuf + 6) : -1; }

void remember_signal()
{
    int len = mx::load(replybuf[0]);
    if (len >= 19 && replybuf[3] == fc::kRadioIn) last_signal = replybuf[len - 3] ^ 0x80;
}

}  // namespace

// ---- internal API ----------------------------------------------------------------------------

namespace mx::pro {

int reply_len()
{
    int len = mx::load(replybuf[0]);
    if (len < 19 || replybuf[3] != fc::kRadioIn) return -1;
    return len - 19;
}

std::span<const uint8_t> reply_data()
{
    int n = reply_len();
    return n > 0 ? std::span<const uint8_t>(replybuf + 14, size_t(n)) : std::span<const uint8_t>();
}

int reply_signal() { return last_signal; }

int reply_source() { return reply_len() >= 0 ? be24(replybuf + 10) : 0; }

uint32_t tick_ms()
{
    if (tick_source) return tick_source();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void set_tick_source(uint32_t (*source)()) { tick_source = source; }

void sleep_ms(int ms)
{
    timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {}
}

int burst_count() { return mx::load(burst); }

void burst_clear() { mx::store(burst, 0); }

uint32_t rx_drops() { return mx::load(drops); }

void random_bytes(std::span<uint8_t> out)
{
    static std::minstd_rand gen(std::random_device{}());
    for (auto &b : out) b = uint8_t(gen() >> 8);
}

void ascii_put(const char *text, int len)
{
    std::lock_guard lock(ascii_mx);
    for (int i = 0; i < len; ++i) {
        ascii_buf[ascii_wr] = uint8_t(text[i]);
        ascii_wr = (ascii_wr + 1) % PRO_ASCII_SIZE;
    }
}

static void slot_block()
{
    mx::store(replybuf[0], uint8_t(1));
    mx::store(exp_komm, fc::kRearming);
}

static void slot_open(int code)
{
    mx::store(replybuf[0], uint8_t(0));
    mx::store(exp_komm, code);
    notify(slot_emptied);  // after exp_komm: a waiting burst frame must find the slot armed
}

void slot_expect(int code, int hf, int seq)
{
    slot_block();
    arm_radio(hf, seq);
    slot_open(code);
}

void slot_expect(int code)
{
    slot_block();
    slot_open(code);
}

void slot_discard()
{
    mx::store(replybuf[0], uint8_t(0));
    notify(slot_emptied);
}

bool slot_holds(int code) { return mx::load(replybuf[0]) != 0 && replybuf[3] == code; }

bool slot_wait(uint32_t deadline_tick)
{
    auto filled = [] { return mx::load(replybuf[0]) != 0; };
    int32_t left = int32_t(deadline_tick - tick_ms());
    if (left > 0) {
        std::unique_lock lock(slot_mx);
        slot_filled.wait_for(lock, std::chrono::milliseconds(left), [&] { return filled() || link_abandoned(); });
    }
    return filled() || !link_abandoned();
}

void slot_wake() { notify(slot_filled); }

void parser_reset() { reset_request.store(true, std::memory_order_release); }

}  // namespace mx::pro

// ---- exported ---------------------------------------------------------------------------------

extern "C" {

MERIX_API uint32_t pro_damaged_replies(void) { return mx::load(damaged); }

MERIX_API uint16_t pro_crc16(const uint8_t *bytes, int count)
{
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < count; ++i) {
        crc ^= uint16_t(bytes[i] << 8);
        for (int b = 0; b < 8; ++b) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

MERIX_API void pro_build_packet(int radio_code, int n, int destination)
{
    MX_ASSERT(n >= 0 && n <= kMaxArgs, "len<MAXCBUF-5");
    uint8_t *p = outbuf + 4;
    p[0] = uint8_t(n + 11);
    p[1] = 0xAA;
    put_be24(p + 2, uint32_t(destination));
    if (destination == 0 || destination == 1) {
        p[5] = 0;
    } else {
        seq_counter = ((seq_counter + 1) % 256) | 0x80;
        p[5] = uint8_t(seq_counter);
    }
    put_be24(p + 6, uint32_t(own_address()));
    p[9] = uint8_t(radio_code);
    put_be16(p + 10 + n, pro_crc16(p + 1, 9 + n));
}

MERIX_API int pro_send(int len, int code, int exp_code, int timeout, int with_crc, int exp_hf)
{
    MX_ASSERT(len <= kMaxPayload, "len<MAXCBUF-5");
    if (len >= 0) {
        outbuf[0] = uint8_t(len + 5);
        outbuf[3] = uint8_t(code);
        uint16_t crc = with_crc ? pro_crc16(outbuf + 3, len + 1) : 0;
        put_be16(outbuf + 4 + len, crc);
    }
    if (exp_hf >= 0) slot_expect(exp_code, exp_hf, outbuf[9]);
    else if (exp_hf == sent::kAwaitNone) slot_expect(exp_code, -1, -1);
    else slot_expect(exp_code);

    if (len >= 0 && link_write(outbuf, len + 6) != len + 6) {
        msg_beep(MSG_BEEP_SIMPLE);
        link_purge();
        return sent::kWriteFailed;
    }
    if (timeout < 1) {
        sleep_ms(1);
        return sent::kOk;
    }
    uint32_t deadline = tick_ms() + uint32_t(timeout);
    for (;;) {
        if (mx::load(replybuf[0]) != 0) {
            if (replybuf[3] == exp_code) {
                remember_signal();
                return sent::kOk;
            }
            // A frame let in by a stale expectation would block the slot until the time-out.
            slot_discard();
        }
        if (int32_t(tick_ms() - deadline) >= 0 || !slot_wait(deadline)) return sent::kTimeout;
    }
}

MERIX_API void pro_rx_byte(uint8_t b)
{
    if (reset_request.exchange(false, std::memory_order_acq_rel)) rx_state = Rx::idle;
    switch (rx_state) {
    case Rx::idle:
        if (b >= 5 && b <= 149) {
            frame[0] = b;
            rx_left = b - 2;
            rx_state = Rx::sync1;
        } else {
            msg_beep(MSG_BEEP_SIMPLE);
            dropped();
        }
        return;
    case Rx::sync1:
        if (b == 0xC2) {
            rx_state = Rx::sync2;
        } else {
            msg_beep(MSG_BEEP_SIMPLE);
            dropped();
            rx_state = Rx::idle;
        }
        return;
    case Rx::sync2:
        if (b == 0x55) {
            rx_state = Rx::body;
            rx_pos = 3;
        } else {
            msg_beep(MSG_BEEP_SIMPLE);
            dropped();
            rx_state = Rx::idle;
        }
        return;
    case Rx::body:
        frame[rx_pos++] = b;
        if (--rx_left == 0) {
            rx_state = Rx::idle;
            complete_frame();
        }
        return;
    }
}

// ---- dongle exchanges -------------------------------------------------------------------------

MERIX_API int pro_set_mode(int channel)
{
    mx::store(sel_adr, -1);
    burst_clear();
    outbuf[4] = uint8_t(mx::load(auto_wake_bit));
    int r = pro_send(1, fc::kSetMode, fc::kAck, 50, 0, sent::kAwaitNone);
    if (r != sent::kOk || mx::load(pc_dong_frq) != PRO_BAND_24GHZ) return r;
    outbuf[4] = uint8_t(channel);
    return pro_send(1, fc::kHfChannel, fc::kHfChannelAck, 50, 0, sent::kAwaitNone);
}

MERIX_API int pro_select(int serial)
{
    mx::store(sel_adr, serial);
    put_be32(outbuf + 4, uint32_t(serial));
    return pro_send(4, fc::kSelect, fc::kAck, 50, 0, sent::kAwaitNone);
}

MERIX_API int pro_burst(int count)
{
    outbuf[4] = uint8_t(count);
    int r = pro_send(1, fc::kBurst, fc::kBurstAck, 50, 0, sent::kAwaitNone);
    mx::store(burst, r == sent::kOk ? count + 1 : 0);
    return r;
}

MERIX_API int pro_broadcast(int radio_code, int value)
{
    put_be16(outbuf + 4, uint32_t(value));
    pro_send(2, fc::kBcastDuration, fc::kBcastDurationAck, 50, 0, sent::kAwaitNone);
    pro_build_packet(radio_code, 0, 1);
    return pro_send(12, fc::kBroadcast, fc::kAck, 12000, 0, sent::kAwaitNone);
}

MERIX_API int pro_energy(int value, int *energy, int *busy)
{
    put_be16(outbuf + 4, uint32_t(value));
    int r = pro_send(2, fc::kEnergy, fc::kEnergyAck, 10000, 0, sent::kAwaitNone);
    if (r == sent::kOk) {
        bool full = replybuf[0] >= 7;  // two payload bytes before the check sum
        if (energy) *energy = full ? replybuf[4] : 0;
        if (busy) *busy = full ? replybuf[5] : 0;
    }
    return r;
}

MERIX_API int pro_dongle_text(const char *text, int len)
{
    MX_ASSERT(len >= 0 && len <= kMaxPayload, "len<MAXCBUF-5");
    std::memcpy(outbuf + 4, text, size_t(len));
    return pro_send(len, fc::kDongleText, fc::kNone, 0, 0, sent::kAwaitNone);
}

MERIX_API int pro_dongle_flash(int adr, int len, const uint8_t *data, int timeout)
{
    MX_ASSERT(len >= 0 && len <= PRO_MAXCBUF - 9, "len<MAXCBUF-8");
    put_be16(outbuf + 4, uint32_t(adr));
    std::memcpy(outbuf + 6, data, size_t(len));
    int r = pro_send(len + 2, fc::kFlash, fc::kFlashAck, timeout, 1, sent::kAwaitNone);
    return r == sent::kOk ? block::kDone : r;
}

// ---- logger exchanges -------------------------------------------------------------------------

MERIX_API int pro_wake(int serial, int mode, int timeout)
{
    uint32_t deadline = tick_ms() + uint32_t(timeout);
    outbuf[14] = uint8_t(mode);
    pro_build_packet(rc::kWake, 1, serial);
    if (mode == 1) {
        arm_radio(rc::kHello, 0);  // the boot loader answers with sequence 0
        pro_send(13, fc::kRadioOut, fc::kRadioIn, 0, 0, sent::kAwaitArmed);
    } else {
        pro_send(13, fc::kRadioOut, fc::kRadioIn, 0, 0, rc::kHello);
    }
    int own = own_address();
    for (;;) {
        if (mx::load(replybuf[0]) != 0) {
            int dest = reply_destination();
            bool ok = replybuf[0] >= 20 && replybuf[13] == rc::kHello && replybuf[9] == mx::load(exp_seq) &&
                      be24(replybuf + 10) == (serial & 0xFFFFFF) && (dest == 0 || dest == own);
            int status = ok ? replybuf[14] : 0;
            if (ok && (mode == 1 ? (status & 7) == 1 : dest == own)) {
                remember_signal();
                return status;
            }
            slot_discard();  // not ours: keep listening
        }
        if (int32_t(tick_ms() - deadline) >= 0 || !slot_wait(deadline)) return kNoStatus;
    }
}

MERIX_API int pro_release(int serial, int timeout)
{
    return answered_status(send_packet(rc::kRelease, 0, serial, rc::kStatus, timeout));
}

MERIX_API int pro_read_block(int serial, int adr, int len, uint8_t *buf, int timeout, int boot)
{
    put_be16(outbuf + 14, uint32_t(adr));
    outbuf[16] = uint8_t(len);
    const int code = boot ? rc::kBootRead : rc::kRead, answer = boot ? rc::kBootReadAnswer : rc::kReadAnswer;
    if (send_packet(code, 3, serial, answer, timeout) != sent::kOk) return block::kNoAnswer;
    auto data = reply_data();
    if (len < 0 || int(data.size()) != len + 2 || (data[0] << 8 | data[1]) != (adr & 0xFFFF))
        return block::kWrongAnswer;
    std::memcpy(buf, data.data() + 2, size_t(len));
    return block::kDone;
}

MERIX_API int pro_write_block(int serial, int adr, int len, const uint8_t *data, int timeout, int accept_src,
                              int boot)
{
    MX_ASSERT(!(len & 1), "!(len&1)");
    MX_ASSERT(len > 0 && len <= kFlashPage, "len>0 && len<=128");
    put_be16(outbuf + 14, uint32_t(adr));
    std::memcpy(outbuf + 16, data, size_t(len));
    if (send_packet(boot ? rc::kBootWrite : rc::kWrite, len + 2, serial, rc::kStatus, timeout) != sent::kOk)
        return block::kNoAnswer;
    int src = reply_source();
    bool from_ok = src == (serial & 0xFFFFFF) || src == (accept_src & 0xFFFFFF);
    if (!from_ok || reply_destination() != own_address() || reply_len() != 1) return block::kWrongSource;
    int status = replybuf[14];
    return status == 0 ? block::kDone : -status;
}

MERIX_API int pro_read_header(int serial, int arg, int timeout)
{
    put_be16(outbuf + 14, uint32_t(arg));
    if (send_packet(rc::kHeader, 2, serial, rc::kHeaderAnswer, timeout) != sent::kOk) return block::kNoAnswer;
    live_reset();
    return block::kDone;
}

MERIX_API int pro_measure_start(int serial, int arg, int timeout)
{
    put_be16(outbuf + 14, uint32_t(arg));
    return answered_status(send_packet(rc::kMeasureStart, 2, serial, rc::kStatus, timeout));
}

static int measure_fetch(int code, int answer, int serial, int arg, int timeout)
{
    put_be16(outbuf + 14, uint32_t(arg));
    if (send_packet(code, 2, serial, answer, timeout) != sent::kOk) return kNoData;
    return std::max(reply_len(), 0);
}

MERIX_API int pro_measure_part1(int serial, int arg, int timeout)
{
    return measure_fetch(rc::kMeasure1, rc::kMeasure1Answer, serial, arg, timeout);
}

MERIX_API int pro_measure_part2(int serial, int arg, int timeout)
{
    return measure_fetch(rc::kMeasure2, rc::kMeasure2Answer, serial, arg, timeout);
}

MERIX_API int pro_set_clock(int serial, int timeout)
{
    htime now;
    uint32_t sek = datum_2_sek(get_pc_time(&now));
    put_be32(outbuf + 14, sek);
    int status = answered_status(send_packet(rc::kSetClock, 4, serial, rc::kStatus, timeout));
    if (status >= 0) {
        vp_dinfo.nodeinfo.pc_time = sek;
        vp_dinfo.dyn.devicezeit = sek;
    }
    return status;
}

MERIX_API int pro_read_data(int serial, uint32_t adr, int len, uint8_t *buf, int timeout, int follow)
{
    int r;
    if (follow) {
        // The next block of the burst carries the sequence byte of the request still in outbuf.
        r = pro_send(sent::kNoFrame, fc::kRadioOut, fc::kRadioIn, timeout, 0, rc::kDataAnswer);
    } else {
        put_be32(outbuf + 14, adr);
        outbuf[18] = uint8_t(len);
        r = send_packet(rc::kData, 5, serial, rc::kDataAnswer, timeout);
    }
    if (r != sent::kOk) {
        burst_clear();
        return block::kNoAnswer;
    }
    auto data = reply_data();
    if (len < 0 || int(data.size()) != len) return block::kWrongAnswer;
    std::memcpy(buf, data.data(), size_t(len));
    int left = mx::load(burst);
    if (left > 0) mx::store(burst, left - 1);
    return block::kDone;
}

MERIX_API int pro_clear(int serial, int timeout)
{
    return answered_status(send_packet(rc::kClear, 0, serial, rc::kStatus, timeout));
}

MERIX_API int pro_ascii(int serial, const char *text, int len, int timeout)
{
    len = std::clamp(len, 0, kMaxArgs - 1);  // the text and its NUL travel in one packet
    std::memcpy(outbuf + 14, text, size_t(len));
    outbuf[14 + len] = 0;
    return answered_status(send_packet(rc::kAscii, len + 1, serial, rc::kStatus, timeout));
}

MERIX_API int pro_echo(int serial, int count, int timeout, int boot)
{
    count = std::clamp(count, 0, PRO_MAXCBUF - 20);  // the echo must fit into one reply
    uint8_t sent[PRO_MAXCBUF];
    random_bytes({sent, size_t(count)});
    std::memcpy(outbuf + 14, sent, size_t(count));
    const int code = boot ? rc::kBootEcho : rc::kEcho, answer = boot ? rc::kBootEchoAnswer : rc::kEchoAnswer;
    if (send_packet(code, count, serial, answer, timeout) != sent::kOk) return block::kNoAnswer;
    auto data = reply_data();
    return int(data.size()) == count && std::equal(data.begin(), data.end(), sent) ? block::kDone
                                                                                   : block::kWrongAnswer;
}

MERIX_API int pro_radio_test(int count)
{
    count = std::clamp(count, 0, PRO_MAXCBUF - 20);
    uint8_t sent[PRO_MAXCBUF];
    random_bytes({sent, size_t(count)});
    std::memcpy(outbuf + 14, sent, size_t(count));
    seq_counter = 0xFE;  // the test packets carry 0xFF
    pro_build_packet(rc::kRadioTest, count, 2);
    int r = pro_send(count + 12, fc::kBroadcast, fc::kRadioIn, 100, 0, rc::kRadioTestAnswer);
    if (r != sent::kOk) return r;
    auto data = reply_data();
    return int(data.size()) == count && std::equal(data.begin(), data.end(), sent) ? kTestEqual : kTestDiffers;
}

MERIX_API int pro_radio_answer(int timeout)
{
    uint32_t deadline = tick_ms() + uint32_t(timeout);
    arm_radio(rc::kRadioTest, 0xFF);
    pro_send(sent::kNoFrame, 0, fc::kRadioIn, 0, 0, sent::kAwaitArmed);
    for (;;) {
        if (mx::load(replybuf[0]) != 0) {
            auto data = reply_data();
            if (replybuf[3] == fc::kRadioIn && !data.empty()) {
                remember_signal();
                int n = int(data.size());
                int sender = reply_source();
                uint8_t copy[PRO_MAXCBUF];
                std::memcpy(copy, data.data(), size_t(n));
                msg_beep(MSG_BEEP_SIMPLE);
                sleep_ms(10);
                std::memcpy(outbuf + 14, copy, size_t(n));
                seq_counter = 0xFE;
                pro_build_packet(rc::kRadioTestAnswer, n, sender);
                pro_send(n + 12, fc::kBroadcast, fc::kNone, 0, 0, sent::kAwaitNone);
                return n;
            }
            slot_discard();
        }
        if (int32_t(tick_ms() - deadline) >= 0 || !slot_wait(deadline)) return kNoData;
    }
}

// ---- ASCII ring buffer -----------------------------------------------------------------------

MERIX_API int bk_asciibuffer_get(void)
{
    if (!mx::pro::initialised()) return -1;
    std::lock_guard lock(ascii_mx);
    if (ascii_rd == ascii_wr) return -1;
    int c = ascii_buf[ascii_rd];
    ascii_rd = (ascii_rd + 1) % PRO_ASCII_SIZE;
    return c;
}

}  // extern "C"
