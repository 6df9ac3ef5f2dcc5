// The radio layer as the command routines see it: the exchanges of <merix/pro.h> (each one
// request and its reply, with the codes, time-outs and results documented there) plus the few
// helpers every routine needs to read a reply, keep time and pick its logger. Engine thread only,
// unless a helper says otherwise.
//
// After an exchange that returned success, the reply frame stays in the slot until the next
// exchange; reply_*() read it. A routine never writes the slot or the expectation words itself.
#ifndef MERIX_PRO_INTERNAL_H
#define MERIX_PRO_INTERNAL_H

#include <merix/bk.h>
#include <merix/pro.h>

#include <cstdint>
#include <span>

namespace mx::pro {

// A flash page of a logger or the dongle: the most one write carries (pro_write_block,
// pro_dongle_flash), and the alignment of a firmware image's address.
constexpr int kFlashPage = 128;

// ---- the reply in the slot (frame 104 from a logger) ---------------------------------------
// Data bytes of the reply (replybuf[0] - 19), or -1 when the slot holds no radio frame.
int reply_len();
// The reply's data, reply_len() bytes (empty when there is none).
std::span<const uint8_t> reply_data();
// Signal value (signal byte XOR 0x80, 0..255) of the last radio reply an exchange accepted,
// also after pro_radio_answer has re-armed the slot to send its echo.
int reply_signal();
// Source serial (24 bits) of the reply; 0 without a reply.
int reply_source();

// ---- time ----------------------------------------------------------------------------------
// Millisecond tick (CLOCK_MONOTONIC), wrapping at 2^32 like the system's tick count.
uint32_t tick_ms();
void sleep_ms(int ms);

// ---- burst state of the dongle --------------------------------------------------------------
// Data frames still expected from a burst ordered with pro_burst (count + 1 after ordering);
// pro_read_data counts them down, pro_set_mode/pro_reset and a lost block clear it.
int burst_count();
void burst_clear();
// Frames lost on the way in so far (broken on the line, or a burst frame the engine did not
// take in time). Burst frames carry no address: one that follows a lost one would pass for it.
uint32_t rx_drops();

// ---- random bytes for echo and radio tests ---------------------------------------------------
void random_bytes(std::span<uint8_t> out);

// ---- ASCII ring buffer (any thread) -----------------------------------------------------------
void ascii_put(const char *text, int len);

}  // namespace mx::pro

namespace mx::bk {

// The logger a command addresses: osdata.sno of vp_dinfo when nodeinfo.valid is set, otherwise
// nodeinfo.sel_sno. (BK_IDENTIFY, BK_FIRMWARE, BK_PARAM_WRITE, BK_ECHO, BK_ECHO_OS.)
int target_serial();
// The serial of a command that needs a decoded record: osdata.sno; without a valid record this
// is the fatal assertion "vp_dinfo.nodeinfo.valid". (BK_SYNC, BK_CLEAR, BK_MEASURE, BK_ASCII and
// the uploads.)
int valid_serial();
// True while bk_command still holds cmd (the routine's loops stop as soon as it does not).
bool still(int cmd);
// The current value of bk_command (acquire).
int command();

// Ordered writes of the exported result and progress words (release).
void set_result(int value);
void set_percent(int value);
void set_total(int value);
void set_rssi(int value);
void add_ok(int delta = 1);
void add_fail(int delta = 1);
void set_ok(int value);
void set_fail(int value);

}  // namespace mx::bk

#endif
