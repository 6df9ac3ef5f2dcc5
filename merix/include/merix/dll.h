/*
 * dll: the host-program API. A few calls with which another program (a script through dlopen, a
 * server, tavocli) finds loggers, identifies one, reads its measurements, uploads its memory and
 * converts a raw data file without knowing the library's internals. Each is a thin wrapper over
 * the command engine <merix/bk.h>, the hello list <merix/pro.h> and the data model <merix/vp.h>.
 *
 * A typical session: dll_init_merix; dll_hello_periodisch every few hundred ms and the
 * dll_hello_* getters for the loggers heard; dll_identify_start(serial), dll_wait_bk, then
 * dll_identify_line(0) (which decodes the record) and kinds 1..10 for the report; BK_MEASURE or
 * an upload posted with bk_set_command, dll_wait_bk, dll_messwerte_line or dll_extract_zqd;
 * dll_exit_merix at the end. Errors are shown through Message (install a box handler, <merix/msg.h>).
 *
 * Threads: all functions belong to one host thread; the engine works on its own. Returned texts
 * are static buffers of the library, overwritten by the next call of the same kind.
 */
#ifndef MERIX_DLL_H
#define MERIX_DLL_H

#include <merix/api.h>

MERIX_BEGIN_DECLS

/* Longest text of the static line buffer (identify, measure and upload question texts). */
#define DLL_LINE_MAX 239
/* Longest status text of a listed logger. */
#define DLL_STATUS_MAX 31

/* Reads the settings next to program_path, loads the language, opens the dongle and starts the
 * engine; on a 2.4 GHz dongle sets the configured HF channel. 0 ok; -1 the dongle link could not
 * be opened (the reason was shown). reserved has no effect. */
MERIX_API int dll_init_merix(const char *program_path, int reserved);

/* Writes the settings, ends the engine (BK_EXIT) and returns dll_wait_bk(20). */
MERIX_API int dll_exit_merix(void);

/* Waits in 100 ms steps while a command runs; steps = the expected duration. A command that shows
 * no progress for about 15 s (30 s with progress) is cancelled (-1 into bk_command) and 1 is
 * returned; the engine may still be finishing it. Beeps (error or default), shows the pending
 * message, returns bk_result. */
MERIX_API int dll_wait_bk(int steps);

/* "2.06.00". With flag nonzero it first warns (Message level 1) when the dongle's firmware is
 * older than 3.0. */
MERIX_API const char *dll_version(int flag);

/* Refreshes the table of listed loggers from the hello list. Returns their number, or minus that
 * number when nothing changed (the table is then as before). Beeps for new alarms and loggers. */
MERIX_API int dll_hello_periodisch(int reserved);
/* 1 for 0 <= index < number of listed loggers, else 0. */
MERIX_API int dll_hello_check(int index);
/* Marker, name and alarm suffix (at most DLL_STATUS_MAX characters) of a listed logger, or null.
 * Markers: "MSG" (a text message arrived; shown once), "* " ours, "(*) " another dongle's,
 * "^ " connected, "  " none. Suffix "<ALARM>" (active) or "(Alarm)" (in the data). */
MERIX_API const char *dll_hello_status(int index);
/* Serial and signal value (0..255) of a listed logger, or 0. */
MERIX_API int dll_hello_serial(int index);
MERIX_API int dll_hello_rssi(int index);

/* Selects serial and posts BK_IDENTIFY. 0 accepted; 1 refused (a command runs; error beep, the
 * record is left alone). */
MERIX_API int dll_identify_start(int serial);

/* bk_result when the engine is idle; while a command runs -(bk_transfer_percent + 1), -1..-101. */
MERIX_API int dll_bk_result(void);

/* One line of the identification report, kind 0..10 (null for other kinds). Kind 0 decodes the
 * record first: "Current Logger: #%06X", or "-> Identify Logger failed" after an error box. Kinds
 * 8, 9 and 10 are empty when there is no alarm, memory fault or clock reset. */
MERIX_API const char *dll_identify_line(int kind);

/* Measurement lines after BK_MEASURE (flag 1) or from live data (flag 0). n = 0 decodes vp_zeile
 * and gives the heading "-> %d Measures (...):"; n = 1..256 the line of channel entry n - 1 (empty
 * when it received no value); null beyond. */
MERIX_API const char *dll_messwerte_line(int n, int flag);

/* Decodes the record; null when nothing was uploaded before (only a full upload makes sense),
 * else the question text with the sizes of a full and of an incremental upload. */
MERIX_API const char *dll_auslesen_start(void);

/* Converts a raw data file into a text table at out_path (flags of vp_raw_2_txt). Returns the
 * vp_raw_2_txt result, or after an error box the code of the step that failed: a vp_read_raw
 * result of 0 or less, or the nonzero vp_dinfo_extract result. Replaces the record vp_dinfo. */
MERIX_API int dll_extract_zqd(const char *raw_path, const char *out_path, int flags);

/* Full path of the work file for "gl_workd" (raw upload) or "gl_workx" (text), else null. */
MERIX_API const char *dll_gl_string(const char *name);
/* Reserved: 0. */
MERIX_API int dll_gl_int(void);

MERIX_END_DECLS

#endif
