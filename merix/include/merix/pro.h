/*
 * pro: the radio side of libmerix — the dongle link, the frame and radio-packet protocol with its
 * request/reply exchanges, the ASCII ring buffer and the table of loggers heard (hello list).
 *
 * Conventions: 0 = success and negative = failure unless a function says otherwise. Serial
 * numbers are 24-bit logger serials passed as int. Exchanges with a logger build a radio packet
 * in `outbuf`, send it as frame 105 and wait for the logger's frame 104 in the reply slot
 * `replybuf`; when they succeed, the reply stays in the slot until the next exchange, so the
 * caller may read its data (replybuf[14 ..], replybuf[0] - 19 bytes) and its signal byte.
 *
 * Threads: pro_open runs on the caller's thread, everything else that sends (pro_send and every
 * exchange, pro_reset, pro_close) on the engine thread, one exchange at a time; the set-mode
 * exchanges right after opening are the only exception. The reader thread owns the device's
 * receive side and the frame parser. The reply slot and the expectation words are lock-free
 * single-writer words; the ASCII ring buffer and the hello list each have a lock of their own.
 * The hello list's fields are read by the GUI thread without the lock (entries move only in
 * bk_loggerlist_maintain, which runs on the GUI thread); the GUI changes an entry only through
 * hello_clear_flags and hello_set_name.
 */
#ifndef MERIX_PRO_H
#define MERIX_PRO_H

#include <merix/api.h>
#include <stdint.h>

MERIX_BEGIN_DECLS

/* ---- link identity ------------------------------------------------------------------------ */

#define PRO_PORTNAME_SIZE 64

/* Description of the opened device; a band text is appended once the band is known. "<nn>".
 * The library's threads (the reader, a reopening) write these words, the band text last before
 * pc_dong_frq: read them with acquire loads (merix/atomic.hpp), pc_dong_frq before the name. */
MERIX_API extern char dongle_szPortName[PRO_PORTNAME_SIZE];
MERIX_API extern int ftdi_init;     /* 1 while the link is open and the reader thread runs */
MERIX_API extern int pc_adr;        /* radio address of the dongle, learned at opening */
MERIX_API extern int pc_dong_ver_h; /* dongle firmware version, major */
MERIX_API extern int pc_dong_ver_l; /* dongle firmware version, minor */
MERIX_API extern int pc_dong_frq;   /* band in MHz: 433, 868, 905, 915, 2400; 0 = unknown */
MERIX_API extern int don_res_cnt;   /* identity frames received */
MERIX_API extern int sel_adr;       /* logger the dongle was last told to address; -1 none */
/* The band (pc_dong_frq) whose dongle has HF channels (bk_kanal) and an energy scan. */
#define PRO_BAND_24GHZ 2400

/* ---- link state --------------------------------------------------------------------------- */

/* What the library knows of the dongle after pro_open: up, gone away (unplugged, hang-up, the
 * serial server closed the connection), or being opened again. The reader thread sees the loss
 * (or a write that fails on a vanished device). About once a second, while the engine is idle
 * and on the writes of a running command (whose Retry then finds the dongle back), the link looks
 * for the same dongle (the same RFC 2217 address or device path, or by discovery the same
 * description), reopens it, resets it with the line settings and the mode of the start, and is
 * up again; never during an exit or a cancel. While it is not up, a posted command fails at once
 * (bk_result 2, with a pending message), writes fail without waiting, and an exit closes without
 * the shutdown steps.
 * pro_open sets it up without a message. Read pro_link_state with an acquire load
 * (merix/atomic.hpp). */
#define PRO_LINK_UP 0
#define PRO_LINK_LOST 1
#define PRO_LINK_RECONNECTING 2
MERIX_API extern int pro_link_state;
/* Called on a library thread (the reader or the engine) each time pro_link_state changes, with
 * the new state and a short text for the user that names the device: "dongle lost (ADDRESS)",
 * "dongle found again, reconnecting (ADDRESS)", "dongle back (ADDRESS)", or "dongle lost
 * (ADDRESS): no reply after reconnecting". It must not wait for the engine. NULL restores the
 * default, which writes the text and a line end to stderr. Any thread. */
typedef void (*pro_link_handler)(int state, const char *text);
MERIX_API void pro_set_link_handler(pro_link_handler handler);

/* Opens the dongle and learns its address. TAVO_DONGLE unset: discovery by description
 * ("Wireless Dongle", then "FT232R USB UART"). TAVO_DONGLE set (rfc2217://HOST:PORT or a device
 * path): that device, whatever it calls itself; dongle_szPortName is then its RFC 2217 signature
 * or USB product string, else the address, with a warning when that is none of the two names
 * above. A tty that libserialport does not list (a pty, a socat link) opens through termios; a
 * port without modem lines (DTR/RTS) is reported once with a warning.
 * 0 = open; -1 = failed, the reason was shown with Message. */
MERIX_API int pro_open(void);
/* Stops the reader thread, resets the dongle and closes the device. 0 ok, -1 a failed step; a
 * dongle that is lost is only let go (0, at once). */
MERIX_API int pro_close(void);
/* Pulses DTR and waits 150 ms for the start-up announcement: 128 for mode != 0, else 109.
 * Mode < 0 also learns pc_adr from it. 0 = it arrived, -2 = it did not. */
MERIX_API int pro_reset(int mode);
/* Counts the devices whose description begins with prefix (every device for ""); description
 * (PRO_PORTNAME_SIZE bytes, may be null) receives the last match. The count, or -1 when the
 * device list cannot be read. */
MERIX_API int pro_find_device(const char *prefix, char *description);

/* ---- frames and radio packets -------------------------------------------------------------- */

#define PRO_MAXCBUF 150 /* a whole frame: LEN byte + at most 149 bytes */

/* The reply slot: [0] = LEN of the frame held (0 empty), [1..LEN] = its bytes 1..LEN. */
MERIX_API extern uint8_t replybuf[PRO_MAXCBUF];
/* The transmit buffer; [1] and [2] hold 0xC2 0x55. A radio packet starts at [4]. */
MERIX_API extern uint8_t outbuf[PRO_MAXCBUF];
MERIX_API extern int exp_komm;    /* frame code awaited; -1 nothing, 999 slot being re-armed */
MERIX_API extern int exp_komm_hf; /* radio code awaited inside a frame 104; -1 none */

/* Frames that came in damaged (a wrong check sum, or too short for what they carry) while an
 * exchange awaited its reply, counted since the library was loaded; they were dropped. A host
 * compares two readings to tell a silent logger from one whose answers were broken on the way.
 * Any thread. */
MERIX_API uint32_t pro_damaged_replies(void);

/* CRC-16 (poly 0x8005, init 0xFFFF, MSB first, no reflection, no final XOR) of count bytes;
 * stored high byte first. count <= 0 gives 0xFFFF. */
MERIX_API uint16_t pro_crc16(const uint8_t *bytes, int count);
/* Builds a radio packet in outbuf around the n argument bytes already at outbuf[14] (packet
 * byte 10): inner length, 0xAA, destination, sequence byte, source (pc_adr), code, check sum.
 * The sequence byte is 0 towards destinations 0 and 1, else the next value of a counter with
 * bit 7 set, which a reply must echo. n outside 0..132 is the fatal assertion "len<MAXCBUF-5". */
MERIX_API void pro_build_packet(int radio_code, int n, int destination);
/* Sends the frame in outbuf (payload len bytes from outbuf[4]) with code, arms the reply slot
 * for exp_code and waits up to timeout ms. exp_hf >= 0 awaits that radio code with the sequence
 * byte of the packet in outbuf; -1 awaits none; -2 keeps what the caller armed. len -1 sends
 * nothing; timeout < 1 does not wait. 0 = reply there (or nothing awaited), -1 write failed,
 * -2 time-out. len above 144 is a fatal assertion. */
MERIX_API int pro_send(int len, int code, int exp_code, int timeout, int with_crc, int exp_hf);
/* The receive parser, fed byte by byte by the reader thread (and by tests and fuzzers). Any
 * byte is accepted: a bad length or sync byte gives a simple beep and, like a bad check sum,
 * drops the frame; the parser then waits for the next length byte. Complete frames go to the
 * reply slot, the hello list and the ASCII ring buffer. Not reentrant: one feeding thread. */
MERIX_API void pro_rx_byte(uint8_t byte);

/* ---- exchanges with the dongle -------------------------------------------------------------- */

/* Mode byte auto_wake_bit (answer 108, 50 ms), then on 2.4 GHz the channel (0/100/200, answer
 * 116). Clears sel_adr and the burst. The pro_send result. */
MERIX_API int pro_set_mode(int channel);
/* Tells the dongle to address serial (answer 108, 50 ms); sel_adr = serial. pro_send result. */
MERIX_API int pro_select(int serial);
/* Orders count further data blocks without requests (answer 112, 50 ms). pro_send result. */
MERIX_API int pro_burst(int count);
/* Broadcast duration value, then radio_code to all loggers (frame 110, answer 108, 12 s). */
MERIX_API int pro_broadcast(int radio_code, int value);
/* Energy scan (answer 118, 10 s); on success *energy and *busy are set. pro_send result. */
MERIX_API int pro_energy(int value, int *energy, int *busy);
/* Text command to the dongle (frame 119); nothing awaited. pro_send result. */
MERIX_API int pro_dongle_text(const char *text, int len);
/* Writes len (<= 141) bytes at adr into the dongle's flash (frame 131 with check sum, answer
 * 132). 1 = done, else the negative pro_send result. */
MERIX_API int pro_dongle_flash(int adr, int len, const uint8_t *data, int timeout);

/* ---- exchanges with a logger (radio packets in frames 105 / 104) ---------------------------- */

/* Wake (code 254, mode 0 normal / 1 boot); waits up to timeout for the logger's hello
 * addressed to us. Its status byte (0..255), -1 at the time-out. */
MERIX_API int pro_wake(int serial, int mode, int timeout);
/* Release (code 125, answer 255). The status byte, -1 without answer. */
MERIX_API int pro_release(int serial, int timeout);
/* Reads len bytes of parameter memory at adr (123/122, boot 248/247) into buf. 1 = done,
 * -1 = wrong answer (address or size), 0 = no answer. */
MERIX_API int pro_read_block(int serial, int adr, int len, uint8_t *buf, int timeout, int boot);
/* Writes len (even, 2..128) bytes at adr (121, boot 249; answer 255) accepting an answer from
 * serial or accept_src. 1 = status 0, -status = refused, -256 = answer from the wrong place,
 * 0 = no answer. */
MERIX_API int pro_write_block(int serial, int adr, int len, const uint8_t *data, int timeout, int accept_src,
                              int boot);
/* Header read (118/117). 1 on any answer (then the 66 data bytes are in the slot and the live
 * data are reset), 0 without answer. */
MERIX_API int pro_read_header(int serial, int arg, int timeout);
/* Measurement start (114, answer 255): the status byte (seconds to wait, 255 error), -1. */
MERIX_API int pro_measure_start(int serial, int arg, int timeout);
/* Measurement fetch (113/112, and 111/110 for the rest): number of data bytes, -1. */
MERIX_API int pro_measure_part1(int serial, int arg, int timeout);
MERIX_API int pro_measure_part2(int serial, int arg, int timeout);
/* Sets the clock to the PC's (116); on an answer the time sent is stored into the record's
 * nodeinfo.pc_time and dyn.devicezeit. The status byte, -1 without answer. */
MERIX_API int pro_set_clock(int serial, int timeout);
/* Reads len bytes of data memory at adr (120/119) into buf; follow = send nothing, await the
 * next block of a running burst. 1 = done, -1 = wrong size, 0 = no answer (burst dropped). */
MERIX_API int pro_read_data(int serial, uint32_t adr, int len, uint8_t *buf, int timeout, int follow);
/* Clears the data memory (115). The status byte, -1 without answer. */
MERIX_API int pro_clear(int serial, int timeout);
/* Text command (code 1, text + NUL; len <= 131). The status byte, -1 without answer. */
MERIX_API int pro_ascii(int serial, const char *text, int len, int timeout);
/* Echo of count (<= 130) random bytes (127/126, boot 251/250). 1 equal, -1 differ, 0 none. */
MERIX_API int pro_echo(int serial, int count, int timeout, int boot);
/* Radio test towards a second dongle (code 2 to destination 2, answer 3, 100 ms).
 * 0 equal, 1 differ, the negative pro_send result without answer. */
MERIX_API int pro_radio_test(int count);
/* Answers one radio test packet within timeout ms. Its data length, -1 at the time-out. */
MERIX_API int pro_radio_answer(int timeout);

/* ---- ASCII ring buffer ----------------------------------------------------------------------- */

#define PRO_ASCII_SIZE 10000

/* The next character of the text received from the dongle and the loggers (0..255), -1 when
 * empty or before the first pro_open. */
MERIX_API int bk_asciibuffer_get(void);

/* ---- hello list -------------------------------------------------------------------------- */

#define HELLO_MAX 200
#define HELLO_WINDOW_MS 20000u
#define LIVE_DATA_SIZE 140

enum {
    HELLO_CONNECTED = 1u << 3,  /* the logger is connected to a dongle */
    HELLO_ALARM_DATA = 1u << 6, /* alarm present in the stored data */
    HELLO_ALARM = 1u << 7,      /* alarm active now */
    HELLO_OURS = 1u << 8,       /* connected to this dongle */
    HELLO_OTHER = 1u << 9,      /* connected to another dongle */
    HELLO_MSG = 1u << 16,       /* a text message arrived; the GUI clears it */
    HELLO_MEASURE = 1u << 17    /* measure button pressed; the GUI clears it */
};

typedef struct hello_entry {
    int32_t sno;         /* 24-bit serial; 0 = free entry */
    int32_t rssi;        /* signal value of the last hello, 0..255 */
    uint32_t last_seen;  /* tick (ms) of the last hello or message */
    uint32_t flags;      /* bits 0..7 the last status byte, then HELLO_* */
    uint32_t first_seen; /* tick (ms) when the entry was created */
    int32_t spare;
    char loggername[24]; /* written by the GUI through hello_set_name */
    int32_t name_valid;
} hello_entry;

typedef struct live_data {
    int32_t valid; /* 1 = fresh data; the GUI writes 0 after use */
    int32_t sno;
    int32_t seq; /* live sequence byte */
    int32_t len; /* data bytes */
    uint8_t data[LIVE_DATA_SIZE];
} live_data;

MERIX_API extern hello_entry hello_list[HELLO_MAX];
MERIX_API extern int hello_total_list_size;           /* entries in use, at the front */
MERIX_API extern hello_entry *hello_index[HELLO_MAX]; /* heard within 20 s, by serial */
MERIX_API extern int hello_user_list_size;            /* entries of hello_index */
MERIX_API extern live_data live_user;                 /* snapshot of the current logger */

/* The frame parser's handler of a hello (radio code 246). frame is a whole checked frame 104,
 * LEN at [0] and at least 20, LEN + 1 bytes readable. Enters or refreshes the logger's entry
 * (serial, signal, status bits, last_seen) and, for the current logger, takes its live data.
 * Status byte 18, and every hello while more than 196 entries are used, are ignored. */
MERIX_API void pro_hello(const uint8_t *frame);
/* The frame parser's handler of a text message from serial: enters or refreshes the entry and
 * sets HELLO_MSG. Ignored while more than 196 entries are used. */
MERIX_API void pro_mark_msg(int serial);
/* 0 nothing to refresh, 1 the list changed, 2 periodic refresh (7 s); in cases 1 and 2
 * hello_index has been rebuilt. Moves fresh live data into live_user. GUI thread. */
MERIX_API int bk_check_hello(void);
/* Removes the entries not heard for age ms or longer (0 = all); returns the number kept. */
MERIX_API int bk_loggerlist_maintain(uint32_t age);
/* Signal bar of rssi ("[:.........]" .. "[IIIIIIIIII]", bar (rssi - 80) / 10 limited to 0..9):
 * mode 0 the bar alone, odd modes (the GUI passes -1) the bar and " %u" with rssi, other modes
 * the bar's text as the previous call for it left it. One static text per bar, valid until the
 * next call for the same bar. */
MERIX_API const char *bk_rssi_string(int mode, int rssi);

/* Clears bits (only HELLO_MSG and HELLO_MEASURE are taken) of an entry of hello_list in one
 * atomic step. Returns the flags before, or 0 for a pointer outside hello_list. */
MERIX_API uint32_t hello_clear_flags(hello_entry *entry, uint32_t bits);
/* Stores name (cut to 23 characters; null = empty) into entry->loggername and name_valid, the
 * GUI's mark of where the name came from (0 unknown, 1 the logger's record, -1 the name cache,
 * -2 no usable cache file), under the hello list lock. 0 ok, -1 for a pointer outside hello_list. */
MERIX_API int hello_set_name(hello_entry *entry, const char *name, int name_valid);

MERIX_END_DECLS

#endif
