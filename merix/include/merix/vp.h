/*
 * vp: the logger's data model and file formats.
 *
 * This header holds the time, period, big-endian and string-field helpers and the channel-type
 * catalogue; the device information record and the parameter files are in <merix/vp_dinfo.h>,
 * the raw data file and its text export in <merix/vp_raw.h>. All three are included here.
 *
 * Threads: the byte accessors and conversions are reentrant. get_htime_str and vp_error return
 * a static buffer that the next call overwrites: one thread at a time.
 */
#ifndef MERIX_VP_H
#define MERIX_VP_H

#include <merix/api.h>
#include <stdint.h>

MERIX_BEGIN_DECLS

/* ---- time count and calendar --------------------------------------------------------------
 * A time count is unsigned seconds since 01.01.1998 00:00:00 local time, no zone, no DST.
 * Leap year: divisible by 4 (correct 1998..2099). */
typedef struct htime {
    int32_t sec;   /* 0..59 */
    int32_t min;   /* 0..59 */
    int32_t hour;  /* 0..23 */
    int32_t day;   /* 1..31 */
    int32_t month; /* 1..12 */
    int32_t year;  /* four digits */
    int32_t wday;  /* 1 = Sunday .. 7 = Saturday, 0 = unknown */
} htime;

/* Fills t from the PC's local clock (weekday 1 = Sunday); returns t. */
MERIX_API htime *get_pc_time(htime *t);
/* Calendar fields (weekday ignored) to a time count, modulo 2^32; fields are not validated. */
MERIX_API uint32_t datum_2_sek(const htime *t);
/* Time count to all seven calendar fields. */
MERIX_API void sek_2_datum(uint32_t sek, htime *t);
/* Mode >= 3: "YYYYMMDDhhmmss"; below 3: "DD.MM.YYYY hh:mm:ss", then for weekday 1..7 mode 2
 * adds " (SUN)", mode 1 and negative modes " SUN", mode 0 nothing. Static buffer. */
MERIX_API const char *get_htime_str(int mode, const htime *t);

/* ---- periods ------------------------------------------------------------------------------
 * Unit types: 0 seconds "sec", 1 minutes "min", 2 hours "h". */
/* The period in the largest unit that divides it: hours, else minutes, else seconds (also for
 * 0). unit_type and unit_text (a constant text) receive the unit when not null. */
MERIX_API uint32_t periode_2_fperiode(uint32_t periode, int *unit_type, const char **unit_text);
/* value in unit_type back to seconds (modulo 2^32); any other unit type counts as seconds. */
MERIX_API uint32_t fperiode_2_periode(uint32_t value, int unit_type);

/* ---- big-endian fields (any alignment) -----------------------------------------------------
 * The signed readers sign-extend the stored width; set_bigend_u16 writes the low 16 bits. */
MERIX_API uint16_t get_bigend_u16(const void *p);
MERIX_API uint32_t get_bigend_u32(const void *p);
MERIX_API int32_t get_bigend_i16(const void *p);
MERIX_API int32_t get_bigend_i32(const void *p);
MERIX_API void set_bigend_u16(void *p, uint32_t value);
MERIX_API void set_bigend_u32(void *p, uint32_t value);
/* FF FF FF FF (erased flash) reads as 1e23, the system's "no value". */
MERIX_API float get_bigend_f32(const void *p);
MERIX_API void set_bigend_f32(void *p, float value);

#define VP_NO_VALUE 1e23f

/* ---- fixed-width text fields --------------------------------------------------------------
 * N bytes, 0xFF padded, one NUL after a shorter text, none after a text of exactly N. */
/* Copies at most n bytes up to the first 0x00 or 0xFF; dst needs n + 1 bytes. */
MERIX_API void get_string(const void *field, char *dst, int n);
/* Trims blanks and tabs at both ends, fills the field with 0xFF and stores the text. A text
 * longer than n after trimming is the assertion "len<=maxsize". */
MERIX_API void set_string(void *field, const char *src, int n);

/* ---- channel types ------------------------------------------------------------------------ */
typedef struct vp_punit {
    const char *unit; /* unit text */
    float factor;     /* value in bar times factor = value in this unit */
} vp_punit;

#define VP_PUNIT_COUNT 27
/* The pressure unit list; entry 0 is a unit typed in freely. */
MERIX_API extern const vp_punit vp_punits[VP_PUNIT_COUNT];

/* Field bits of a channel type. */
enum {
    VP_FIELD_CACHED = 0x20,
    VP_FIELD_INDEX = 0x40,
    VP_FIELD_SNO = 0x80,
    VP_FIELD_BITMASK = 0x100,
    VP_FIELD_DIGITALID = 0x200
};

/* Channel types that the channel tags of exports and measurement lines single out: the sensors
 * with an address of their own (":%X" of sno24, or ":(do.)"), among them the logger's barometer. */
enum {
    VP_TYPE_ADDRESSED_FIRST = 128,
    VP_TYPE_EXPORT_TAGGED_LAST = 139, /* the raw file's column header tags 128..139 */
    VP_TYPE_BARO_PRESS = 143,
    VP_TYPE_BARO_TEMP = 144,
    VP_TYPE_ADDRESSED_LAST = 146,
    VP_TYPE_SDI12_STS = 149 /* "SDI-12 Pressure (STS)": tagged as well */
};

/* Display name of a channel type. Every output is optional. count_out is always set when given
 * (0 without unit list); list_out only when the count is nonzero; name_out (column pattern taking
 * the channel number from 1) only when the type has one. Type 142 has the unit list only for
 * src_index 1; types 149 and 150 always. */
MERIX_API const char *vp_physname(int type, int *fields_out, const vp_punit **list_out, int *count_out,
                                  const char **name_out, int src_index);

/* Text of a measurement error code; unknown codes "(ERROR %d)" in a static buffer. */
MERIX_API const char *vp_error(int code);

MERIX_END_DECLS

#include <merix/vp_dinfo.h>
#include <merix/vp_raw.h>

#endif
