/* vp_raw: the raw data file, the memory record stream and its text export.
 * (Filled in by the raw-data module.) Included by <merix/vp.h>. */
#ifndef MERIX_VP_RAW_H
#define MERIX_VP_RAW_H
#include <merix/api.h>
#endif
