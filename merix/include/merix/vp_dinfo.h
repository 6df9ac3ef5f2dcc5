/*
 * vp_dinfo: the device information record, its binary image and the parameter files.
 *
 * `vp_dinfo` is the single current logger record. It has two faces: the binary image `map`
 * (header A, header B, then the parameter area exactly as stored in logger memory from address
 * OSDATA; numbers big-endian, texts 0xFF-padded) and the decoded fields in native form.
 * vp_dinfo_extract turns the image into fields, vp_dinfo_compose the fields into the image.
 *
 * Layout of `map` (offsets in bytes):
 *   0   header A, 46 bytes: the logger's dynamic state
 *   46  header B, 20 bytes (also the first 20 bytes of a .z2p file)
 *   66  parameter area, L = 768 + anz_lkan * size_lkan bytes (logger address 2048 ..):
 *       66 osdata (128), 194 userdata (128), 322 gsmdata (512), 834 channel records
 * The parameter area is sent to the logger in 128-byte blocks; bit k of dyn.dirty_bits marks
 * block k (logger addresses 2048 + 128k ..) as changed on the PC and not yet sent.
 *
 * A .z2p file is header B followed by the parameter area: 788 + anz_lkan * size_lkan bytes.
 *
 * Threads: none of these functions is reentrant and the record has no lock. The command engine
 * writes `map` while it runs a command; the user interface reads and edits the record only while
 * no command runs.
 */
#ifndef MERIX_VP_DINFO_H
#define MERIX_VP_DINFO_H

#include <merix/api.h>
#include <stdint.h>

MERIX_BEGIN_DECLS

/* ---- limits (the logger's own constants) --------------------------------------------------- */
#define MAXLKAN 48           /* logical channels at most */
#define OSDATA 2048          /* logger address of the parameter area */
#define USERDATA 2176        /* logger address of userdata */
#define GSMDATA 2304         /* logger address of gsmdata */
#define SENSORDATA 2816      /* logger address of the channel records */
#define USERCODE_LOGGER 5120 /* logger address where the parameter area must end */
#define MAXDEVLEN 3138       /* largest image: 66 header bytes + 768 + 2304 */

/* ---- sizes and offsets of the image -------------------------------------------------------- */
#define VP_MAP_SIZE 3139 /* bytes of vp_dinfo.map */
#define VP_HEADER_A_SIZE 46
#define VP_HEADER_B_SIZE 20
#define VP_HEADER_SIZE 66 /* header A + header B */
#define VP_MAP_HEADER_A 0
#define VP_MAP_HEADER_B 46
#define VP_MAP_PARAM 66 /* start of the parameter area */
#define VP_MAP_OSDATA 66
#define VP_MAP_USERDATA 194
#define VP_MAP_GSMDATA 322
#define VP_MAP_SENSORDATA 834
#define VP_OSDATA_SIZE 128
#define VP_USERDATA_SIZE 128
#define VP_GSMDATA_SIZE 512
#define VP_PARAM_FIXED_SIZE 768 /* parameter area without channel records */
#define VP_SENSORDATA_MAX 2304  /* USERCODE_LOGGER - SENSORDATA */
#define VP_PARAM_MAX 3072       /* largest parameter area */
#define VP_SIZE_LKAN_MIN 32     /* smallest channel record */
#define VP_SIZE_LKAN_DS1820 40  /* records of this size or more carry a sensor ROM address */
#define VP_BLOCK_SIZE 128       /* block of the parameter area, one dirty bit each */
#define VP_MAX_BLOCKS 24
#define VP_Z2P_FIXED_SIZE 788 /* .z2p size without channel records */
#define VP_Z2P_MAX 3118       /* longest .z2p file accepted */

#define VP_MAGIC_A 0x2B41 /* "+A" */
#define VP_MAGIC_B 0x2B42 /* "+B" */
#define VP_FILEVERSION 16
#define VP_PARAMETERVERSION 16

/* Header A offsets within map. */
enum {
    VP_HA_MAGIC = 0,            /* 2 */
    VP_HA_SERIAL = 2,           /* 4: tk_flag in the top byte, serial in the low 24 bits */
    VP_HA_FILEVERSION = 6,      /* 1 */
    VP_HA_PARAMVERSION = 7,     /* 1 */
    VP_HA_DEVICEVERSION = 8,    /* 1 */
    VP_HA_SERVERZEIT = 9,       /* 4 */
    VP_HA_DEVICEZEIT = 13,      /* 4 */
    VP_HA_ALARMZUSTAND = 17,    /* 1 */
    VP_HA_GSM_FELDSTAERKE = 18, /* 1 */
    VP_HA_RTC_INCPOS = 19,      /* 4 */
    VP_HA_FLASH_SAPOS = 23,     /* 4 */
    VP_HA_FLASH_SIZE = 27,      /* 4 */
    VP_HA_COOKIE = 31,          /* 4: parameter stamp the logger runs with */
    VP_HA_DATENFORMAT = 35,     /* 1 */
    VP_HA_PERIODE = 36,         /* 4: period the logger runs with */
    VP_HA_NEXT_WAKE = 40,       /* 4 */
    VP_HA_LENGTH = 44           /* 2: L */
};

/* Header B offsets within map. */
enum {
    VP_HB_MAGIC = 46,         /* 2 */
    VP_HB_SERIAL = 48,        /* 4 */
    VP_HB_PARAMVERSION = 52,  /* 1 */
    VP_HB_DIRTY_BITS = 53,    /* 4 */
    VP_HB_EXTRA_FLAG = 57,    /* 1 */
    VP_HB_LENGTH = 58,        /* 2: L */
    VP_HB_OFS_USERDATA = 60,  /* 2: 128 */
    VP_HB_OFS_GSMDATA = 62,   /* 2: 256 */
    VP_HB_OFS_SENSORDATA = 64 /* 2: 768 */
};

/* osdata offsets within its 128 bytes. */
enum {
    VP_OS_SERIAL = 0,
    VP_OS_GSM_TYP = 4,
    VP_OS_HK_BITMASK = 5,
    VP_OS_ALARM_TYP = 6,
    VP_OS_HW_POS = 7,
    VP_OS_ANZ_LKAN = 8,
    VP_OS_SIZE_LKAN = 9,
    VP_OS_PKAN_TYP = 12,
    VP_OS_KOEFF_TYP = 44,
    VP_OS_KOEFF = 60,
    VP_OS_VISBITS = 124
};

/* userdata offsets within its 128 bytes. */
enum {
    VP_UD_COOKIE = 0,
    VP_UD_LOGGER_PIN = 4,
    VP_UD_GENERAL_CHANGE_FLAG = 6,
    VP_UD_PERIOD_CHANGE_FLAG = 7,
    VP_UD_PERIODE = 8,
    VP_UD_PERIODE_OFFSET = 12,
    VP_UD_PERIODE_ALARM = 16,
    VP_UD_CLOCK_ADJ_VALUE = 20,
    VP_UD_HKD_RELOAD_VALUE = 21,
    VP_UD_HKD_BITS = 22,
    VP_UD_USER_FLAGS = 23,
    VP_UD_BUS_ONTIME = 24,
    VP_UD_RF_MODE = 26,
    VP_UD_SUB_CNT = 27,
    VP_UD_BUS_MIN = 28,
    VP_UD_BUS_MAX = 29,
    VP_UD_BUS_MODE = 30,
    VP_UD_LOGGERNAME = 31,
    VP_UD_LIVE_MODE = 51,
    VP_UD_STOP_MODE = 52
};

/* gsmdata offsets within its 512 bytes. */
enum {
    VP_GD_GSM_MODE = 0,
    VP_GD_GSM_FEATS = 1,
    VP_GD_MODEM_MINTEMP = 2,
    VP_GD_MAIL_PERIODE = 4,
    VP_GD_MAIL_OFFSET = 8,
    VP_GD_MAIL_PERIODE_ALARM = 12,
    VP_GD_GSM_AIRTIME = 16,
    VP_GD_GMT_VERSATZ = 20,
    VP_GD_GSM_SPIN = 24,
    VP_GD_GPRS_APN = 28,
    VP_GD_PPPUSER = 70,
    VP_GD_GSM_FEAT2 = 112,
    VP_GD_MAIL_FORMAT = 113,
    VP_GD_PPPPASS = 128,
    VP_GD_WEBHOST = 170,
    VP_GD_WEBSCRIPT = 212,
    VP_GD_WEBPORT = 254,
    VP_GD_RECEIVER_MAIL = 256,
    VP_GD_ALARM_MAIL_1 = 298,
    VP_GD_ALARM_MAIL_2 = 340,
    VP_GD_ALARM_MAIL_3 = 384,
    VP_GD_ALARM_MAIL_4 = 426
};

/* Channel record offsets within its size_lkan bytes. */
enum {
    VP_SD_OFFSET = 0,
    VP_SD_STEILHEIT = 4,
    VP_SD_EINHEIT = 8,
    VP_SD_ALARM_HI = 14,
    VP_SD_ALARM_LOW = 18,
    VP_SD_ID = 22,
    VP_SD_ACTION = 24,
    VP_SD_PHYSKAN = 25,
    VP_SD_SRC_INDEX = 26,
    VP_SD_SNO24 = 27,
    VP_SD_MESSBITS = 30,
    VP_SD_DS1820_ADR = 32
};

/* Widths of the text fields in the image; the decoded arrays have one byte more. */
#define VP_LOGGERNAME_LEN 20
#define VP_GSM_SPIN_LEN 4
#define VP_GSM_TEXT_LEN 42
#define VP_EINHEIT_LEN 6

/* dyn.alarmzustand: this bit = an alarm is active now. */
#define VP_ALARM_ACTIVE 0x80
/* sensordata[].action: the channel watches its alarm limits (alarm_low, alarm_hi). */
#define VP_ACTION_ALARM 0x04
/* sensordata[].action: the channel belongs to the wireless sub-device sensordata[].sno24. */
#define VP_ACTION_SUBDEVICE 0x08

/* ---- the decoded record -------------------------------------------------------------------- */
typedef struct vp_nodeinfo_t {
    int32_t valid;     /* 1 while the fields hold a successfully decoded image */
    uint32_t pc_time;  /* PC time count at the last decoding */
    uint32_t sel_sno;  /* serial the next command addresses while valid is 0 */
    uint32_t last_sno; /* last selected serial; the engine's fallback when sel_sno is 0 */
} vp_nodeinfo_t;

typedef struct vp_dyn_t {
    uint8_t fileversion;      /* layout of header A, 16 */
    uint8_t parameterversion; /* layout of the parameter area, 16 */
    uint8_t deviceversion;    /* firmware: high nibble major, low nibble minor */
    uint32_t serverzeit;
    uint32_t devicezeit;     /* logger clock when it answered */
    uint8_t alarmzustand;    /* VP_ALARM_ACTIVE = now; other nonzero = in the recorded data */
    uint8_t gsm_feldstaerke; /* 255 = none */
    uint32_t rtc_incpos;     /* memory already uploaded */
    uint32_t flash_sapos;    /* memory write position = bytes recorded */
    uint32_t flash_size;     /* 255 = no data memory; < 256 or > 0xFFFFFE = corrupt memory */
    uint8_t std_datenformat; /* 1 = 16-bit values, 2 = 32-bit floats */
    uint32_t next_wake;      /* seconds until the next wake-up */
    uint32_t dirty_bits;     /* bit k = block k changed and not yet sent */
    uint8_t extra_flag;      /* extra change marker of header B */
} vp_dyn_t;

/* A factory coefficient cell: a float when koeff_typ is 1, otherwise opaque bytes. */
typedef union vp_koeff_t {
    float f;
    uint32_t u;
} vp_koeff_t;

typedef struct vp_osdata_t {
    uint8_t tk_flag; /* top byte of the serial word (logger type code) */
    uint32_t sno;    /* 24-bit serial number */
    uint8_t gsm_typ; /* 0 = no modem */
    uint8_t hk_bitmask;
    uint8_t alarm_typ;
    uint8_t hw_pos;
    uint8_t anz_lkan;  /* 0..MAXLKAN */
    uint8_t size_lkan; /* bytes per channel record */
    uint8_t pkan_typ[32];
    uint8_t koeff_typ[16];
    vp_koeff_t koeff[16]; /* only cells of type 1 are decoded and encoded */
    uint32_t visbits;
} vp_osdata_t;

typedef struct vp_userdata_t {
    uint32_t cookie;    /* parameter-set stamp: time count of the last commit */
    int32_t logger_pin; /* 16-bit access code; 0 = none */
    uint8_t general_change_flag;
    uint8_t period_change_flag;
    uint32_t periode; /* seconds */
    uint32_t periode_offset;
    uint32_t periode_alarm;
    uint8_t clock_adj_value;
    uint8_t hkd_reload_value;
    uint8_t hkd_bits;
    uint8_t user_flags;
    int32_t bus_ontime; /* 16-bit */
    uint8_t rf_mode;
    uint8_t sub_cnt;
    uint8_t bus_min;
    uint8_t bus_max;
    uint8_t bus_mode;
    char loggername[VP_LOGGERNAME_LEN + 1];
    uint8_t live_mode;
    uint8_t stop_mode;
} vp_userdata_t;

typedef struct vp_gsmdata_t {
    uint8_t gsm_mode; /* 0 = modem off */
    uint8_t gsm_feats;
    int32_t modem_mintemp; /* signed 16-bit */
    uint32_t mail_periode;
    uint32_t mail_offset;
    uint32_t mail_periode_alarm;
    uint32_t gsm_airtime;
    int32_t gmt_versatz; /* seconds */
    char gsm_spin[VP_GSM_SPIN_LEN + 1];
    char gprs_apn[VP_GSM_TEXT_LEN + 1];
    char pppuser[VP_GSM_TEXT_LEN + 1];
    char ppppass[VP_GSM_TEXT_LEN + 1];
    uint8_t gsm_feat2;
    uint8_t mail_format;
    char webhost[VP_GSM_TEXT_LEN + 1];
    char webscript[VP_GSM_TEXT_LEN + 1];
    int32_t webport; /* erased 0xFFFF decodes as 80 */
    char receiver_mail[VP_GSM_TEXT_LEN + 1];
    char alarm_mail_1[VP_GSM_TEXT_LEN + 1];
    char alarm_mail_2[VP_GSM_TEXT_LEN + 1];
    char alarm_mail_3[VP_GSM_TEXT_LEN + 1];
    char alarm_mail_4[VP_GSM_TEXT_LEN + 1];
} vp_gsmdata_t;

typedef struct vp_ds1820_t {
    int32_t ds1820_flag;   /* 1 = ds1820_adr is valid */
    uint8_t ds1820_adr[8]; /* 64-bit ROM address */
} vp_ds1820_t;

typedef struct vp_sensordata_t {
    double offset; /* value = measured * steilheit - offset */
    double steilheit;
    char einheit[VP_EINHEIT_LEN + 1]; /* unit; "_$<hex>" picks an entry of the type's unit list */
    double alarm_hi;
    double alarm_low;
    int32_t id;      /* 16-bit database id; 0 = none */
    uint8_t action;  /* option bits, see VP_ACTION_SUBDEVICE */
    uint8_t physkan; /* channel type */
    uint8_t src_index;
    uint32_t sno24;   /* serial of a sub-device, 24 bits */
    int32_t messbits; /* 16-bit */
    vp_ds1820_t extra;
} vp_sensordata_t;

typedef struct vp_dinfo_t {
    vp_nodeinfo_t nodeinfo;
    vp_dyn_t dyn;
    vp_osdata_t osdata;
    vp_userdata_t userdata;
    vp_gsmdata_t gsmdata;
    vp_sensordata_t sensordata[MAXLKAN];
    uint8_t map[VP_MAP_SIZE];
} vp_dinfo_t;

/* The current logger record; one writer at a time (see Threads above). */
MERIX_API extern vp_dinfo_t vp_dinfo;

/* ---- result codes -------------------------------------------------------------------------- */
/* vp_dinfo_extract: positive codes follow a successful decoding (except VP_E_PARAMVERSION). */
enum {
    VP_W_COOKIE = 3,        /* the logger does not yet run with the stored parameter stamp */
    VP_W_PERIODE = 4,       /* the logger does not yet run with the stored period (wins over 3) */
    VP_E_PARAMVERSION = 16, /* unsupported parameter version; nothing beyond header A decoded */
    VP_E_MAGIC_A = -1,
    VP_E_FILEVERSION = -2,
    VP_E_DATENFORMAT = -4,
    VP_E_LENGTH_ZERO = -5,
    VP_E_MAGIC_B = -6,
    VP_E_SERIAL_B = -7, /* serial word of header B differs from header A */
    VP_E_PARAMVERSION_B = -8,
    VP_E_LENGTH_B = -9,
    VP_E_OFS_USERDATA = -10,
    VP_E_OFS_GSMDATA = -11,
    VP_E_OFS_SENSORDATA = -12,
    VP_E_SERIAL_OS = -13, /* serial word of osdata differs from header A */
    VP_E_ANZ_LKAN = -14,
    VP_E_SIZE_LKAN = -15,
    VP_E_LENGTH_PARAM = -16 /* L differs from 768 + anz_lkan * size_lkan */
};

/* ---- operations ---------------------------------------------------------------------------- */
/* Every decoded field 0 (so nodeinfo.valid = 0), every byte of map 0xFF. Returns 0. */
MERIX_API int vp_dinfo_init(void);

/* Validates map and decodes it into the fields. Mode 0: map holds both headers as received.
 * Mode 1: map holds header B and the parameter area (from a .z2p file); header A is synthesised
 * first. Returns 0, VP_W_COOKIE or VP_W_PERIODE after a successful decoding (nodeinfo.valid = 1),
 * VP_E_PARAMVERSION, or a negative VP_E_* code; on failure nodeinfo.valid stays 0 and the fields
 * decoded before the failing check keep their new values. */
MERIX_API int vp_dinfo_extract(int mode);

/* Encodes osdata, userdata, gsmdata and the first anz_lkan channel records into map and counts
 * the changed bytes of the parameter area. Mode 0 only measures (map is left as it was); mode 1
 * commits and stamps a new userdata.cookie (never the same one twice); other modes commit without
 * a stamp. A commit ORs the changed blocks into dyn.dirty_bits and header B.
 * Returns the count, plus 100000 when dyn.extra_flag changed and plus 10000 when the dirty mask
 * changed: 0 = nothing changed, exactly 100000 = only dyn.extra_flag changed.
 * anz_lkan > MAXLKAN, size_lkan < 32 or a channel area beyond 2304 bytes is a fatal assertion. */
MERIX_API int vp_dinfo_compose(int mode);

/* After the logger's memory was cleared: rtc_incpos and flash_sapos 0 in the fields and in
 * header A. Returns 0. */
MERIX_API int vp_map_erase(void);

/* Writes the .z2p file (header B + parameter area, 788 + anz_lkan * size_lkan bytes of map from
 * offset 46). 0 = written; -1 = cannot create; -2 = fewer bytes written than expected. A size
 * above MAXDEVLEN is the fatal assertion "wsize<=MAXDEVLEN". */
MERIX_API int vp_write_par(const char *path);

/* Clears the record, reads a .z2p file into map from offset 46 and decodes it with mode 1.
 * 0 = success; -1 = cannot open; -2 = longer than VP_Z2P_MAX bytes; a negative code of
 * vp_dinfo_extract; -3 = decoded, but the length differs from 788 + anz_lkan * size_lkan.
 * A positive code of vp_dinfo_extract is returned as it is. */
MERIX_API int vp_read_par(const char *path);

/* Writes every decoded field as one line "value\t key" after the line "+D V1.00" (CR LF line
 * ends). 0 = written; -1 = cannot create or close the file. */
MERIX_API int vp_par2text(const char *path);

/* Reads a parameter text file into the decoded fields, applying only what a user may set
 * (userdata except the stamp and change flags, gsmdata, the channel records except id).
 * 0 = read; -1 = cannot open, bad first line, or a malformed line (warning shown, the lines
 * before it stay applied); -2 = closing failed. map is not touched: commit with
 * vp_dinfo_compose. */
MERIX_API int vp_text2par(const char *path);

MERIX_END_DECLS

#endif
