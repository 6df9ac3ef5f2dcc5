/*
 * bk: the command engine — one worker thread that runs every radio command, one at a time,
 * behind a one-slot mailbox of exported integers.
 *
 * A caller posts a command number with bk_set_command, polls bk_command until it is 0 again
 * (or calls bk_wait), then reads bk_result and shows the pending message with
 * MainMessageDisplay. Writing -1 into bk_command (bk_set_command(BK_CANCEL)) asks the running command
 * to stop.
 *
 * Threads: the mailbox words and the progress words are single-writer 32-bit words, written and
 * read without a lock (inside this project through <merix/atomic.hpp>): the caller writes
 * bk_result before bk_command; the engine writes bk_result and the progress words before it
 * writes bk_command = 0. Results are read only after bk_command is back to 0. bk_start,
 * bk_set_command and bk_wait belong to one caller thread; the shared steps (bk_connect ...) run
 * on the engine thread only.
 *
 * The routines' own exports (firmware image, sensor scan) are in <merix/bk_cmds.h>.
 */
#ifndef MERIX_BK_H
#define MERIX_BK_H

#include <merix/api.h>
#include <stdint.h>

MERIX_BEGIN_DECLS

/* Command numbers. */
enum {
    BK_EXIT = 1,
    BK_BEEP = 2,
    BK_ECHO_OS = 3,
    BK_ECHO = 4,
    BK_IDENTIFY = 5,
    BK_FIRMWARE = 6,
    BK_SYNC = 7,
    BK_CLEAR = 8,
    BK_MEASURE = 9,
    BK_UPLOAD_FULL = 10,
    BK_UPLOAD_NEW = 11,
    BK_ASCII = 12,
    BK_PARAM_WRITE = 13,
    BK_RADIO_TEST = 16,
    BK_DONGLE_FIRMWARE = 19,
    BK_RADIO_TEST_ANSWER = 20,
    BK_UPLOAD_DUMP = 21,
    BK_WAKE_MODE = 23,
    BK_RADIO_OFF = 24,
    BK_RADIO_ON = 25,
    BK_HF_CHANNEL = 26,
    BK_ENERGY_SCAN = 27,
    BK_DONGLE_ASCII = 28
};

/* Results in bk_result. */
enum { BK_OK = 0, BK_NO_CONNECTION = 1, BK_ERROR = 2, BK_NO_DATA = 3, BK_CANCELLED = 4 };
/* bk_command's cancel request: bk_set_command(BK_CANCEL) asks the running command to stop. */
enum { BK_CANCEL = -1 };
/* Results of bk_start and of bk_set_command. */
enum { BK_STARTED = 0, BK_NO_LINK = 1, BK_NO_MODE = 2 };
enum { BK_POSTED = 0, BK_REFUSED = 1 };

#define BK_MAXEKANAL 3

MERIX_API extern int bk_command;                     /* 0 idle, N pending/running, -1 cancel request */
MERIX_API extern int bk_result;                      /* result of the last command */
MERIX_API extern int bk_transfer_percent;            /* progress 0..100 */
MERIX_API extern int bk_transfer_total;              /* bytes moved by the running command */
MERIX_API extern int bk_transfer_ok;                 /* echo / radio test successes */
MERIX_API extern int bk_transfer_fail;               /* echo / radio test failures */
MERIX_API extern int bk_rssi;                        /* signal value of the last reply, 0..255 */
MERIX_API extern int bk_livecnt;                     /* engine heartbeat: +1 per wake-up (<= 500 ms idle) */
MERIX_API extern int bk_energyscan[BK_MAXEKANAL][3]; /* per HF channel: energy, busy, effective */
MERIX_API extern char *bk_pascii;                    /* text of BK_ASCII / BK_DONGLE_ASCII */
MERIX_API extern int bk_kanal;                       /* HF channel value 0, 100 or 200 */
MERIX_API extern const char *bk_version;             /* "2.06.00" */
MERIX_API extern int auto_wake_bit;                  /* the dongle's mode byte ("Mastermode"), default 1 */

/* Opens the dongle link and starts the engine thread (arguments ignored). 0 = running and the
 * dongle took its mode; 1 = the link could not be opened (the reason was shown); 2 = running,
 * but five set-mode exchanges failed. May be called again after BK_EXIT (once bk_command is 0);
 * a call while the engine runs changes nothing and returns 0. */
MERIX_API int bk_start(int reserved1, int reserved2);
/* Posts cmd. -1 is written unconditionally (cancel). Otherwise refused with an error beep and
 * result 1 while a command is pending; accepted: bk_result = 0, bk_command = cmd, 0. */
MERIX_API int bk_set_command(int cmd);
/* Sleeps in 100 ms steps while bk_command is not 0; returns bk_result. */
MERIX_API int bk_wait(void);

/* ---- shared steps of the command routines (engine thread) ---------------------------------- */

/* Connects logger sno (mode 0 normal, 1 boot): set mode, select, up to 3 wakes of 2200 ms.
 * 0 = connected; otherwise the value put into bk_result (1 no answer, 4 cancelled). */
MERIX_API int bk_connect(int sno, int mode);
/* Releases the logger (mode 0) or reads the boot loader's firmware state (mode 1, recording
 * its message); then the dongle's mode again. Always 0. */
MERIX_API int bk_disconnect(int sno, int mode);
/* Reads one block of len bytes of parameter memory (3 attempts of 500 ms). 0 ok; 2 with
 * bk_result = 2 and "Lost connection, try again... (RCF-1)" recorded. */
MERIX_API int bk_read_blocks(int sno, int adr, uint8_t *buffer, int len, int mode);
/* Reads the 66-byte image header into the header part of vp_dinfo.map (10 attempts of 500 ms).
 * 0 ok; 2 with bk_result = 2 and the size or lost-connection message recorded. */
MERIX_API int bk_read_header(int sno, int mode);
/* End of every command: bk_command = 0 and, if a logger is still addressed, the dongle's mode. */
MERIX_API void bk_finish(void);

MERIX_END_DECLS

#include <merix/bk_cmds.h>

#endif
