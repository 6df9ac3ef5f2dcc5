/*
 * bk_cmds: exports of the command routines: the firmware image and its loader, the firmware
 * file scrambling, and the digital temperature sensor scan table. Included by <merix/bk.h>.
 *
 * Threads: bk_load_binaryfile runs on the caller's thread and must not be called while
 * BK_FIRMWARE or BK_DONGLE_FIRMWARE runs. pro_ds_line runs on the reader thread; the scan table
 * belongs to it while ds_state is 1 and to the caller once ds_state left 1 (see ds_scan_stop).
 */
#ifndef MERIX_BK_CMDS_H
#define MERIX_BK_CMDS_H

#include <merix/api.h>
#include <stdint.h>

MERIX_BEGIN_DECLS

/* ---- firmware image --------------------------------------------------------------------- */

/* Addresses: OSDATA (2048, also the dongle's program start) and USERCODE_LOGGER (5120, the
 * logger's program area) of <merix/vp_dinfo.h>.
 * Firmware file: 5..30720 bytes, the image followed by its 32-bit big-endian start address. */
#define BK_FWFILE_MIN 5
#define BK_FWFILE_MAX 30720

/* The image the firmware commands write. The library owns what bk_load_binaryfile loaded; a
 * caller may point binary_buf at memory of its own (the parameter area of vp_dinfo.map), which
 * the library then never frees. */
typedef struct mrx_bin {
    uint8_t *binary_buf; /* image bytes */
    uint32_t bin_adr;    /* start address in the target's memory */
    uint32_t bin_len;    /* bytes to write, even; 0 = nothing loaded. A caller's odd length
                            sends the byte after the image along (writes are 16-bit words) */
} mrx_bin;

MERIX_API extern mrx_bin MRX_bin;

/* Loads and checks a firmware file: type 1 = logger firmware (or, at address 2048, a parameter
 * area image, personalised with the current serial when its serial bytes are FF FF FF),
 * type 2 = dongle firmware. A scrambled image (first byte ';') is descrambled in place.
 * Returns bin_len (> 0), or 0 after an error box (Message level 2) naming the reason.
 * A type other than 1 or 2 is the fatal assertion "ftype". */
MERIX_API int bk_load_binaryfile(const char *path, int type);

/* Seed of the firmware file scrambling register. Its low byte is 0x39 = ';' ^ 2, so that a
 * firmware image (first byte 2) always scrambles to the marker ';' by which the loader knows it. */
#define BK_FW_SEED 0x6C39u

/* Scrambles or descrambles len bytes in place (the keystream does not depend on the data, so
 * one call undoes the other): byte i is XORed with the low byte of a 16-bit register that starts
 * at BK_FW_SEED and is then fed the low 8 bits of i as one CRC-16 step (polynomial 0x8005, most
 * significant bit first). */
MERIX_API void bk_fw_scramble(uint8_t *image, uint32_t len);

/* ---- digital temperature sensor scan ------------------------------------------------------ */

#define MAX_DS1820 32
#define DS_POS_NONE (-1)            /* the sensor has no position value */
#define DS_POS_UNREPORTED (-100000) /* announced, position not reported yet */

typedef struct ds_sensor {
    int32_t pos;    /* position value; DS_POS_NONE, DS_POS_UNREPORTED */
    int32_t temp;   /* temperature in 1/100 degree Celsius */
    int32_t index;  /* the logger's index of the sensor ("cw%d,%d" takes it) */
    uint8_t rom[8]; /* ROM identifier; rom[0] == 0 = not reported */
} ds_sensor;

MERIX_API extern int ds_state; /* 1 scan running (set by the caller), 0 complete, -1 failed */
MERIX_API extern int ds_anz;   /* sensors announced, 0..MAX_DS1820 */
MERIX_API extern ds_sensor dslist[MAX_DS1820];
MERIX_API extern char ds_infostring[60]; /* last reply after its first three characters, <= 50 */

/* Parses one scan reply ("$S n", "$A #n: a b c d e f g h", "$M #n: I:p T:t", "$I ...") while
 * ds_state is 1; ignored otherwise. Sensor indices of MAX_DS1820 and more are dropped, an
 * announcement of more sensors is cut to MAX_DS1820. Called by the frame parser; a null text
 * is ignored. */
MERIX_API void pro_ds_line(const char *text);

/* Ends a scan that did not finish: when ds_state is 1 it becomes -1. After the call no reply
 * is being parsed, so the caller may read the table. Returns the state found. */
MERIX_API int ds_scan_stop(void);

MERIX_END_DECLS

#endif
