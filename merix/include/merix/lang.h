/*
 * lang: the fourteen tables of user texts and the language files that replace them.
 *
 * Each table is an array of pointers to NUL-terminated texts; code refers to a text by table and
 * index. set_lang may point entries at texts it allocated; those stay valid until the process
 * ends.
 *
 * Threads: set_lang runs once at start-up, before other threads read the tables.
 */
#ifndef MERIX_LANG_H
#define MERIX_LANG_H

#include <merix/api.h>

MERIX_BEGIN_DECLS

#define LANG_SPOOL_SIZE 13
#define LANG_BK_U_SIZE 28
#define LANG_TAVO_SIZE 138
#define LANG_WEB_SIZE 10
#define LANG_ECHO_SIZE 6
#define LANG_DSSC_SIZE 16
#define LANG_MESS_SIZE 5
#define LANG_PARA_SIZE 133
#define LANG_GSM_SIZE 83
#define LANG_SETU_SIZE 44
#define LANG_TARA_SIZE 15
#define LANG_TERM_SIZE 10
#define LANG_PRO_SIZE 29
#define LANG_VIEW_SIZE 50

MERIX_API extern const char *SPool[LANG_SPOOL_SIZE];
MERIX_API extern const char *Bk_u[LANG_BK_U_SIZE];
MERIX_API extern const char *Tavo[LANG_TAVO_SIZE];
MERIX_API extern const char *Web_[LANG_WEB_SIZE];
MERIX_API extern const char *Echo[LANG_ECHO_SIZE];
MERIX_API extern const char *Dssc[LANG_DSSC_SIZE];
MERIX_API extern const char *Mess[LANG_MESS_SIZE];
MERIX_API extern const char *Para[LANG_PARA_SIZE];
MERIX_API extern const char *Gsm_[LANG_GSM_SIZE];
MERIX_API extern const char *Setu[LANG_SETU_SIZE];
MERIX_API extern const char *Tara[LANG_TARA_SIZE];
MERIX_API extern const char *Term[LANG_TERM_SIZE];
MERIX_API extern const char *Pro_[LANG_PRO_SIZE];
MERIX_API extern const char *View[LANG_VIEW_SIZE];

/* Replaces table entries from gl_path + language + ".lng". "english" (any case) or a null
 * language reads nothing.
 * 0 = done (also when nothing was loaded); -1 = the file can't be opened or has an error, after
 * an error box naming the line. Entries replaced before an error keep their new texts. */
MERIX_API int set_lang(const char *language);

MERIX_END_DECLS

#endif
