/* vp_dinfo: the device information record, its binary image and the parameter files.
 * (Filled in by the device-record module.) Included by <merix/vp.h>. */
#ifndef MERIX_VP_DINFO_H
#define MERIX_VP_DINFO_H
#include <merix/api.h>
#endif
