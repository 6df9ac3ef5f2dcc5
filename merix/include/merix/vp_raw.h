/*
 * vp_raw: the raw data file (.z2d), the record stream of the logger's data memory, its text
 * export, and the decoding of one measurement line received over the radio.
 *
 * A raw data file is the device image (header A, header B, parameter area of L bytes; see
 * <merix/vp_dinfo.h>) followed by the memory bytes, nothing else. The memory is a stream of
 * records, numbers big-endian:
 *   - a plain byte b (not 0xFE, 0xFF) is record type b, a channel number 0..253; FE xx is type
 *     254 + xx; a plain 0xFF is erased memory (type 255, always an error);
 *   - inside value bytes FE 00 stands for 0xFE and FE 01 for 0xFF; FE 02 and above start the
 *     next record;
 *   - value records (types 0..254): channels 240..254 (housekeeping) carry 2 bytes, the others
 *     2 bytes in data format 1 and a float of 4 bytes in data format 2;
 *   - escape records 256..273 carry 4 bytes: 256 time, 257 period, 258 parameters changed,
 *     259 new file, 260 firmware reset, 273 GSM transfer report, 261..272 undefined;
 *     types 274 and more have no known length.
 * One measurement line is a run of value records with ascending channel numbers.
 *
 * Decoders fill vp_werte, one entry per channel number; the user interfaces print from it.
 *
 * Threads: vp_daten, vp_zeile, vp_werte and vp_dinfo are process-global and unlocked; the
 * functions here are not reentrant. The GUI thread runs the conversions; vp_zeile_extract runs
 * on the thread that owns vp_zeile after the engine has finished its command.
 */
#ifndef MERIX_VP_RAW_H
#define MERIX_VP_RAW_H

#include <merix/api.h>
#include <stdint.h>

MERIX_BEGIN_DECLS

#define VP_CHANNELS 256           /* entries of vp_werte: channel numbers 0..255 */
#define MAXZEILE 256              /* data bytes of one measurement line */
#define VP_RAW_PARAM_MAX 3112     /* largest parameter area a raw file may announce */
#define VP_RAW_MEMORY_MAX 2097152 /* largest memory part of a raw file (2 MiB) */
#define VP_HK_FIRST 240           /* housekeeping channels 240..254 always carry 2 bytes */

/* Fixed housekeeping channels. */
enum { VP_HK_BAT = 240, VP_HK_TEMP = 241, VP_HK_RH = 242, VP_HK_BAKBAT = 243, VP_HK_AIRP = 244 };

/* Escape record types. */
enum {
    VP_ESC_TIME = 256,      /* time count of the next line */
    VP_ESC_PERIOD = 257,    /* logging period from now on */
    VP_ESC_PARCHANGE = 258, /* the parameters were changed at time u */
    VP_ESC_NEWFILE = 259,   /* a new file was started at time u */
    VP_ESC_RESET = 260,     /* the firmware was reset at time u */
    VP_ESC_GSM = 273,       /* GSM transfer report */
    VP_ESC_UNKNOWN = 274    /* this and above: unknown, no known length */
};

/* One entry of vp_werte. */
typedef struct vp_wert_t {
    int count;          /* values of this channel in the decoded data; 0 = channel absent */
    int error;          /* -1 = the last value is valid; otherwise its error code */
    float value;        /* last raw value */
    float factor;       /* raw value * factor = shown value */
    const char *format; /* print format of the shown value */
    const char *name;   /* print format of the column name; gets the channel number from 1 */
    const char *unit;   /* unit text */
} vp_wert_t;

/* One measurement line as received: no byte stuffing inside. */
typedef struct vp_zeile_t {
    uint32_t len; /* data bytes; the decoder never reads beyond MAXZEILE */
    uint8_t data[MAXZEILE];
} vp_zeile_t;

/* The memory bytes of the last raw file read. pdata comes from malloc and is freed by the next
 * vp_read_raw: a program may put a malloc'd buffer of its own in its place. */
typedef struct vp_daten_t {
    uint8_t *pdata; /* null when nothing is loaded */
    uint32_t len;
} vp_daten_t;

/* Where vp_raw_2_txt's second pass leaves its running time over the memory in vp_daten. */
typedef struct vp_raw_end_t {
    uint32_t time;       /* time count the next line would get */
    uint32_t period;     /* period in force at the end */
    uint32_t lines;      /* measurement lines */
    uint32_t first_time; /* time count of the first line (lines > 0) */
    uint32_t last_time;  /* time count of the last line (lines > 0) */
    uint32_t backsteps;  /* lines whose time is not after the line before: the clock was set back */
} vp_raw_end_t;

MERIX_API extern vp_wert_t vp_werte[VP_CHANNELS];
MERIX_API extern vp_zeile_t vp_zeile;
MERIX_API extern vp_daten_t vp_daten;

/* Flags of vp_raw_2_txt. */
enum {
    VP_TXT_DECIMAL_COMMA = 0x001, /* separator ";", first "." of each number as "," */
    VP_TXT_SCREEN = 0x002,        /* five blanks after each separator */
    VP_TXT_TAB = 0x004,           /* tab separator (the decimal comma stays) */
    VP_TXT_MEMINFO = 0x010,       /* memory information lines after the first line */
    VP_TXT_NO_TYPES = 0x020,      /* units and factors from the channel records alone */
    VP_TXT_APPEND = 0x040,        /* append to the output file */
    VP_TXT_EVENTS = 0x080,        /* event lines for escape records */
    VP_TXT_NAMES = 0x100,         /* column names from the channel types */
    VP_TXT_ALARMS = 0x200,        /* alarm limits line */
    VP_TXT_MEMPOS = 0x400         /* line number = memory position instead of a running count */
};

/* Result codes of vp_read_raw. */
enum {
    VP_RAW_E_OPEN = -1,       /* cannot open */
    VP_RAW_E_SHORT = -2,      /* shorter than the two headers (66 bytes) */
    VP_RAW_E_PARAM_BIG = -3,  /* L above VP_RAW_PARAM_MAX */
    VP_RAW_E_PARAM_CUT = -4,  /* the file ends inside the parameter area */
    VP_RAW_E_MEMORY_BIG = -5, /* more than VP_RAW_MEMORY_MAX memory bytes */
    VP_RAW_E_READ = -6,       /* the memory bytes could not be read */
    VP_RAW_E_PARAM_ZERO = -7  /* L is 0 */
};

/* Result codes of vp_raw_2_txt below zero. */
enum {
    VP_TXT_E_DATA = -1, /* errors were counted in the data; the text is complete */
    VP_TXT_E_OPEN = -2, /* the output file could not be opened */
    VP_TXT_E_WRITE = -3 /* a write failed */
};

/* Frees the previous vp_daten, clears vp_dinfo (vp_dinfo_init) and reads the image of the file
 * into vp_dinfo.map; with load nonzero also the memory bytes into vp_daten. Does not decode:
 * callers then call vp_dinfo_extract(0) and, on 0, vp_raw_2_txt.
 * Returns the number of memory bytes (0 or more) or a VP_RAW_E_* code. Parameter bytes beyond
 * the size of map are skipped (such an image never decodes). */
MERIX_API int vp_read_raw(const char *path, int load);

/* Converts the memory in vp_daten into a text table, one line per measurement, CR LF line ends,
 * into the file at path (replaced, or appended with VP_TXT_APPEND) or standard output when path
 * is null. Uses the decoded vp_dinfo and refills vp_werte.
 * Returns the number of measurement lines, VP_TXT_E_DATA when data errors were counted (the
 * text is complete nevertheless, also the last line), VP_TXT_E_OPEN or VP_TXT_E_WRITE.
 * No memory loaded is a fatal assertion "vp_rawp". */
MERIX_API int vp_raw_2_txt(const char *path, unsigned flags);

/* Runs the text conversion's second pass over vp_daten without writing any text, by the same
 * rules as vp_raw_2_txt (refills vp_werte as it does), and fills end. Returns what vp_raw_2_txt
 * would: the line count or VP_TXT_E_DATA. Used to carry the time of a series into the next
 * upload of the same logger, whose bytes begin inside it. No memory loaded is a fatal assertion
 * "vp_rawp". */
MERIX_API int vp_raw_end(vp_raw_end_t *end);

/* Decodes vp_zeile into vp_werte (descriptors refilled with names from the channel types, all
 * counts 0 first). Returns the number of value records, or -1 when a channel below 240 is met
 * and dyn.std_datenformat is neither 1 nor 2 (the records before stay decoded). A record cut
 * short at the end of the line is dropped. An empty vp_zeile is a fatal assertion "len". */
MERIX_API int vp_zeile_extract(void);

MERIX_END_DECLS

#endif
