/* bk_cmds: exports of the command routines (firmware image, sensor scan). Included by <merix/bk.h>.
 * (Filled in by the command-routine modules.) */
#ifndef MERIX_BK_CMDS_H
#define MERIX_BK_CMDS_H
#include <merix/api.h>
#endif
