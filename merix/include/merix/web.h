/*
 * web: the internet upload client. One HTTP/1.0 multipart POST (a form field and/or one file) to
 * a script on a server, run by an upload thread of its own behind a one-slot mailbox; the server's
 * verdict is the number that follows the byte 0xCA in its response.
 *
 * Use: web_start once; web_prepare the job; web_set_command(WEB_UPLOAD); poll web_command until 0
 * (show web_transfer_percent; write WEB_CANCEL into web_command to stop); then read web_result
 * and web_rep_code. A failure leaves its text as the pending message (MainMessageDisplay shows it).
 *
 * Threads: two. The caller writes web_command only while it is 0 (web_set_command) or to cancel
 * (WEB_CANCEL, through mx::store from C++). The upload thread writes the progress words,
 * web_result and web_rep_code during a command and sets web_command back to 0 last, so all of them
 * are valid once the caller has seen 0. web_prepare and web_request touch the job and must only be
 * called while web_command is 0.
 */
#ifndef MERIX_WEB_H
#define MERIX_WEB_H

#include <merix/api.h>
#include <stdint.h>

MERIX_BEGIN_DECLS

/* Mailbox values of web_command. Any other value is refused by the thread (web_result 1). */
enum { WEB_IDLE = 0, WEB_EXIT = 1, WEB_TEST = 2, WEB_UPLOAD = 14, WEB_CANCEL = -1 };

/* Limits of the job. */
#define WEB_HOST_MAX 42      /* host name or address, longer texts are cut */
#define WEB_FILE_MAX 2048000 /* bytes of the file part */
#define WEB_PIECE_MAX 200    /* bytes per send and per receive */
#define WEB_IDLE_BUDGET 1000 /* waits of WEB_WAIT_MS without progress before "Timeout" */
#define WEB_WAIT_MS 10

MERIX_API extern int web_command;          /* mailbox, see WEB_* */
MERIX_API extern int web_result;           /* 0 = last command completed, 1 = failed/cancelled */
MERIX_API extern int web_rep_code;         /* last reply code after 0xCA, 0 = none */
MERIX_API extern int web_livecnt;          /* grows each time the thread wakes (>= every 500 ms) */
MERIX_API extern int web_transfer_total;   /* bytes sent by the current command */
MERIX_API extern int web_transfer_percent; /* 0..100 of the request body */

/* Starts the upload thread. 0 started; 1 already running. Never fails on POSIX (the -1 of a
 * socket library that needs initialising cannot happen); a thread that cannot be created is the
 * fatal assertion "rThread". After WEB_EXIT has ended the thread, a new call starts it again. */
MERIX_API int web_start(void);

/* Posts cmd. 1 (with an error beep, nothing changed) while web_command is not 0; otherwise clears
 * web_result, web_transfer_total and web_transfer_percent, stores cmd, wakes the thread, 0. */
MERIX_API int web_set_command(int cmd);

/* Stores the job for the next WEB_UPLOAD: host (cut to WEB_HOST_MAX), script path (a "/" is put
 * in front unless it starts with "/" or "\"), the file (read into memory now; null or "" = no file
 * part), one form field (null or "" name = none) and the TCP port. Null texts count as "".
 * Returns 0; -1 file cannot be opened ("Can't open File '%s'"); -2 file longer than WEB_FILE_MAX
 * ("File '%s' too long (%d Bytes)"); -3 read error ("File Read Error '%s'"). After a failure the
 * job has no valid file and a WEB_UPLOAD fails with the same text instead of sending. */
MERIX_API int web_prepare(const char *host, const char *script, const char *file_path, const char *field_name,
                          const char *field_value, int port);

/* The bytes the stored job sends, as one block (the same pieces concatenated). Copies at most
 * size bytes into out (out may be null when size is 0) and returns the full length. */
MERIX_API int web_request(void *out, int size);

/* The reply scanner on its own: 0xCA opens a code at 0, each digit "0".."9" appends, 0xFF inside a
 * code is skipped, any other byte closes it into code (the last closed code wins). The value grows
 * modulo 2^32. web_scan_end closes a code still open when the response ends. */
typedef struct web_scanner {
    int open;       /* 1 while a code is being read */
    uint32_t value; /* digits so far */
    int code;       /* last closed code, 0 = none */
} web_scanner;
MERIX_API void web_scan_init(web_scanner *s);
MERIX_API void web_scan_feed(web_scanner *s, const void *bytes, int n);
MERIX_API void web_scan_end(web_scanner *s);

MERIX_END_DECLS

#endif
