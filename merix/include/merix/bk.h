/* bk: the command engine (mailbox, thread, shared steps). (Filled in by the engine module.)
 * The command routines' own exports are in <merix/bk_cmds.h>, included at the end. */
#ifndef MERIX_BK_H
#define MERIX_BK_H
#include <merix/api.h>

#include <merix/bk_cmds.h>
#endif
