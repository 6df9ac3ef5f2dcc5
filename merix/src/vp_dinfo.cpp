// The device information record: decoding and encoding of its binary image, the binary
// parameter file (.z2p). Data-model layer: touches vp_dinfo, files and the message facility only.
#include <merix/msg.h>
#include <merix/vp.h>

#include <cstdio>
#include <cstring>

// Converts one global record between a big-endian byte image (map) and decoded fields. Extraction
// can rebuild header A, then checks both headers, checks the channel count and record size, and
// only then decodes the areas that depend on them. Composition runs the other way: it encodes the
// fields over the image, compares the result with a snapshot, and keeps or undoes the change. The
// file functions move only the image from header B onwards, so edited fields reach a file only
// after a composition that keeps its result. Everything shares vp_dinfo without a lock, so callers
// must take turns.
vp_dinfo_t vp_dinfo;

namespace {

static_assert(VP_MAP_HEADER_B == VP_HEADER_A_SIZE && VP_MAP_PARAM == VP_HEADER_SIZE);
// The image and the logger's own address layout must keep the same distance between the parameter
// start and the channel records, because one length and one set of offsets serve both.
static_assert(VP_MAP_SENSORDATA - VP_MAP_PARAM == SENSORDATA - OSDATA);
static_assert(VP_SENSORDATA_MAX == USERCODE_LOGGER - SENSORDATA);
// The snapshot in vp_dinfo_compose is MAXDEVLEN bytes long. This ties it to header plus largest
// parameter area, and makes sure that copying that many bytes stays inside map.
static_assert(MAXDEVLEN == VP_HEADER_SIZE + VP_PARAM_MAX && VP_MAP_SIZE > MAXDEVLEN);
// Keeps the block number n / VP_BLOCK_SIZE of a parameter byte below VP_MAX_BLOCKS;
// vp_dinfo_compose uses that number as a bit position in the dirty mask.
static_assert(VP_PARAM_MAX == VP_MAX_BLOCKS * VP_BLOCK_SIZE);

constexpr int Z2P_READ_LIMIT = VP_Z2P_MAX + 1;  // one byte more tells "too long" from "longest"

// Offsets count from the start of header A. There is no range check here: offsets that depend on
// channel data rely on the limits decode_osdata and vp_dinfo_compose put on anz_lkan and
// size_lkan.
uint8_t *at(int offset) { return vp_dinfo.map + offset; }

uint32_t pc_time_count()
{
    htime t;
    return datum_2_sek(get_pc_time(&t));
}

// The destination comes first, as in memmove, and both arguments are offsets into map, not
// pointers.
void copy_bytes(int to, int from, int n) { std::memmove(at(to), at(from), static_cast<size_t>(n)); }

// The decoded text arrays are one byte longer than their field; a record a caller left without
// its NUL is cut to the field width rather than read beyond the array.
template <size_t N> void put_text(uint8_t *field, const char (&text)[N])
{
    // The field width follows from the array type: a char[17] member stands for 16 bytes in the
    // image. Resizing such a member therefore changes the binary layout as well.
    constexpr int width = static_cast<int>(N) - 1;
    char tmp[N];
    // strnlen stops at the width, so tmp has room for len bytes and the NUL even when the text has
    // no end of its own.
    size_t len = strnlen(text, static_cast<size_t>(width));
    std::memcpy(tmp, text, len);
    tmp[len] = 0;
    set_string(field, tmp, width);
}

// The counterpart of put_text: the width is again N - 1, which leaves the last array element for
// the terminator.
template <size_t N> void get_text(char (&text)[N], const uint8_t *field)
{
    get_string(field, text, static_cast<int>(N) - 1);
}

// Header A of a .z2p image is not in the file: rebuild it from header B and the parameter area,
// so that the same checks serve both sources.
void synthesise_header_a()
{
    set_bigend_u16(at(VP_HA_MAGIC), VP_MAGIC_A);
    // With the serial taken from header B, the comparison of the two headers cannot fail for a
    // file. The serial in the parameter area is still compared with it in decode_osdata, so a file
    // with mixed contents is refused there.
    copy_bytes(VP_HA_SERIAL, VP_HB_SERIAL, 4);
    *at(VP_HA_FILEVERSION) = VP_FILEVERSION;
    *at(VP_HA_PARAMVERSION) = *at(VP_HB_PARAMVERSION);
    *at(VP_HA_DEVICEVERSION) = 0;
    set_bigend_u32(at(VP_HA_SERVERZEIT), 0);
    set_bigend_u32(at(VP_HA_DEVICEZEIT), 0);
    *at(VP_HA_ALARMZUSTAND) = 0;
    *at(VP_HA_GSM_FELDSTAERKE) = 255;
    set_bigend_u32(at(VP_HA_RTC_INCPOS), 0);
    set_bigend_u32(at(VP_HA_FLASH_SAPOS), 0);
    set_bigend_u32(at(VP_HA_FLASH_SIZE), 0);
    // Cookie and period come from the user data they are later compared with, so a parameter file
    // never yields VP_W_COOKIE or VP_W_PERIODE; those warnings only have meaning for an image with
    // a header A of its own.
    copy_bytes(VP_HA_COOKIE, VP_MAP_USERDATA + VP_UD_COOKIE, 4);
    *at(VP_HA_DATENFORMAT) = 2;
    copy_bytes(VP_HA_PERIODE, VP_MAP_USERDATA + VP_UD_PERIODE, 4);
    set_bigend_u16(at(VP_HA_NEXT_WAKE), 0);  // only the upper half; 42 and 43 keep their bytes
    // The length is copied, not computed, so decode_osdata still has to match it against the
    // channel count and record size.
    copy_bytes(VP_HA_LENGTH, VP_HB_LENGTH, 2);
}

// Returns L, or the code of the first failing check.
int check_headers(int &length)
{
    // The dyn fields are filled between the checks, so a failure leaves the earlier ones new and
    // the later ones old. Such a record stays marked invalid by vp_dinfo_extract.
    vp_dyn_t &d = vp_dinfo.dyn;
    if (get_bigend_u16(at(VP_HA_MAGIC)) != VP_MAGIC_A) return VP_E_MAGIC_A;
    d.fileversion = *at(VP_HA_FILEVERSION);
    if (d.fileversion != VP_FILEVERSION) return VP_E_FILEVERSION;
    d.parameterversion = *at(VP_HA_PARAMVERSION);
    if (d.parameterversion != VP_PARAMETERVERSION) return VP_E_PARAMVERSION;
    d.deviceversion = *at(VP_HA_DEVICEVERSION);
    d.serverzeit = get_bigend_u32(at(VP_HA_SERVERZEIT));
    d.devicezeit = get_bigend_u32(at(VP_HA_DEVICEZEIT));
    d.alarmzustand = *at(VP_HA_ALARMZUSTAND);
    d.gsm_feldstaerke = *at(VP_HA_GSM_FELDSTAERKE);
    d.rtc_incpos = get_bigend_u32(at(VP_HA_RTC_INCPOS));
    d.flash_sapos = get_bigend_u32(at(VP_HA_FLASH_SAPOS));
    d.flash_size = get_bigend_u32(at(VP_HA_FLASH_SIZE));
    d.std_datenformat = *at(VP_HA_DATENFORMAT);
    if (d.std_datenformat != 1 && d.std_datenformat != 2) return VP_E_DATENFORMAT;
    // Reads all four bytes. After vp_read_par the upper half is 0 and the lower half still holds
    // the 0xFF fill of vp_dinfo_init, which gives 0x0000FFFF, or 65535.
    d.next_wake = get_bigend_u32(at(VP_HA_NEXT_WAKE));
    length = get_bigend_u16(at(VP_HA_LENGTH));
    if (length == 0) return VP_E_LENGTH_ZERO;
    if (get_bigend_u16(at(VP_HB_MAGIC)) != VP_MAGIC_B) return VP_E_MAGIC_B;
    uint32_t serial_a = get_bigend_u32(at(VP_HA_SERIAL));
    uint32_t serial_b = get_bigend_u32(at(VP_HB_SERIAL));
    if (serial_b != serial_a) {
        Message(MSG_DEBUG, "T_SNO: Mem: %08X, Dyn: %08X", serial_b, serial_a);
        return VP_E_SERIAL_B;
    }
    if (*at(VP_HB_PARAMVERSION) != *at(VP_HA_PARAMVERSION)) return VP_E_PARAMVERSION_B;
    d.dirty_bits = get_bigend_u32(at(VP_HB_DIRTY_BITS));
    d.extra_flag = *at(VP_HB_EXTRA_FLAG);
    if (get_bigend_u16(at(VP_HB_LENGTH)) != length) return VP_E_LENGTH_B;
    // The stored offsets count from the start of the parameter area, not of the image, hence the
    // subtraction. The decoders use fixed positions, so an image with another arrangement has to
    // be refused here.
    if (get_bigend_u16(at(VP_HB_OFS_USERDATA)) != VP_MAP_USERDATA - VP_MAP_PARAM) return VP_E_OFS_USERDATA;
    if (get_bigend_u16(at(VP_HB_OFS_GSMDATA)) != VP_MAP_GSMDATA - VP_MAP_PARAM) return VP_E_OFS_GSMDATA;
    if (get_bigend_u16(at(VP_HB_OFS_SENSORDATA)) != VP_MAP_SENSORDATA - VP_MAP_PARAM) return VP_E_OFS_SENSORDATA;
    return 0;
}

// Must run before decode_channels, which trusts the count and record size stored here. It needs
// the length from check_headers and the serial in header A.
int decode_osdata(int length)
{
    vp_osdata_t &o = vp_dinfo.osdata;
    const uint8_t *os = at(VP_MAP_OSDATA);
    uint32_t serial = get_bigend_u32(os + VP_OS_SERIAL);
    if (serial != get_bigend_u32(at(VP_HA_SERIAL))) return VP_E_SERIAL_OS;
    // The top byte of the serial is a separate flag: 0x12345678 splits into tk_flag 0x12 and sno
    // 0x345678. encode_osdata joins them again.
    o.tk_flag = static_cast<uint8_t>(serial >> 24);
    o.sno = serial & 0xFFFFFF;
    o.gsm_typ = os[VP_OS_GSM_TYP];
    o.hk_bitmask = os[VP_OS_HK_BITMASK];
    o.alarm_typ = os[VP_OS_ALARM_TYP];
    o.hw_pos = os[VP_OS_HW_POS];
    // The channel count and record size bound every later access; only checked values are kept.
    int anz = os[VP_OS_ANZ_LKAN];
    int size = os[VP_OS_SIZE_LKAN];
    if (anz > MAXLKAN) return VP_E_ANZ_LKAN;
    // The minimum keeps the fixed fields of a record inside its own stride, and the product keeps
    // the last record inside the sensor area. A count of 0 passes, and then only the fixed part
    // remains.
    if (size < VP_SIZE_LKAN_MIN || anz * size > VP_SENSORDATA_MAX) return VP_E_SIZE_LKAN;
    o.anz_lkan = static_cast<uint8_t>(anz);
    o.size_lkan = static_cast<uint8_t>(size);
    // The length announced in the headers must be exactly the fixed part plus all records; neither
    // spare bytes nor a shortfall is accepted.
    if (length != VP_PARAM_FIXED_SIZE + anz * size) {
        Message(MSG_DEBUG, "Parameter Difference: Dynamic: Channels/Byte: %d/%d", anz, size);
        return VP_E_LENGTH_PARAM;
    }
    std::memcpy(o.pkan_typ, os + VP_OS_PKAN_TYP, sizeof o.pkan_typ);
    std::memcpy(o.koeff_typ, os + VP_OS_KOEFF_TYP, sizeof o.koeff_typ);
    // Only slots of type 1 are read as floats. The others keep what koeff held before, and
    // encode_osdata likewise leaves their image bytes alone.
    for (int i = 0; i < 16; ++i)
        if (o.koeff_typ[i] == 1) o.koeff[i].f = get_bigend_f32(os + VP_OS_KOEFF + 4 * i);
    o.visbits = get_bigend_u32(os + VP_OS_VISBITS);
    return 0;
}

// Returns 0 or a warning, not a failure: vp_dinfo_extract goes on decoding and hands the warning
// to its caller at the end.
int decode_userdata()
{
    vp_userdata_t &u = vp_dinfo.userdata;
    const uint8_t *ud = at(VP_MAP_USERDATA);
    u.cookie = get_bigend_u32(ud + VP_UD_COOKIE);
    u.logger_pin = get_bigend_u16(ud + VP_UD_LOGGER_PIN);
    u.general_change_flag = ud[VP_UD_GENERAL_CHANGE_FLAG];
    u.period_change_flag = ud[VP_UD_PERIOD_CHANGE_FLAG];
    u.periode = get_bigend_u32(ud + VP_UD_PERIODE);
    u.periode_offset = get_bigend_u32(ud + VP_UD_PERIODE_OFFSET);
    u.periode_alarm = get_bigend_u32(ud + VP_UD_PERIODE_ALARM);
    u.clock_adj_value = ud[VP_UD_CLOCK_ADJ_VALUE];
    u.hkd_reload_value = ud[VP_UD_HKD_RELOAD_VALUE];
    u.hkd_bits = ud[VP_UD_HKD_BITS];
    u.user_flags = ud[VP_UD_USER_FLAGS];
    u.bus_ontime = get_bigend_u16(ud + VP_UD_BUS_ONTIME);
    u.rf_mode = ud[VP_UD_RF_MODE];
    u.sub_cnt = ud[VP_UD_SUB_CNT];
    u.bus_min = ud[VP_UD_BUS_MIN];
    u.bus_max = ud[VP_UD_BUS_MAX];
    u.bus_mode = ud[VP_UD_BUS_MODE];
    get_text(u.loggername, ud + VP_UD_LOGGERNAME);
    u.live_mode = ud[VP_UD_LIVE_MODE];
    u.stop_mode = ud[VP_UD_STOP_MODE];

    // The logger holds parameters it is not running with yet; the period outranks the stamp.
    int result = 0;
    if (u.cookie != get_bigend_u32(at(VP_HA_COOKIE))) result = VP_W_COOKIE;
    if (u.periode != get_bigend_u32(at(VP_HA_PERIODE))) result = VP_W_PERIODE;
    return result;
}

void decode_gsmdata()
{
    vp_gsmdata_t &g = vp_dinfo.gsmdata;
    const uint8_t *gd = at(VP_MAP_GSMDATA);
    g.gsm_mode = gd[VP_GD_GSM_MODE];
    g.gsm_feats = gd[VP_GD_GSM_FEATS];
    g.modem_mintemp = get_bigend_i16(gd + VP_GD_MODEM_MINTEMP);
    g.mail_periode = get_bigend_u32(gd + VP_GD_MAIL_PERIODE);
    g.mail_offset = get_bigend_u32(gd + VP_GD_MAIL_OFFSET);
    g.mail_periode_alarm = get_bigend_u32(gd + VP_GD_MAIL_PERIODE_ALARM);
    g.gsm_airtime = get_bigend_u32(gd + VP_GD_GSM_AIRTIME);
    g.gmt_versatz = get_bigend_i32(gd + VP_GD_GMT_VERSATZ);
    get_text(g.gsm_spin, gd + VP_GD_GSM_SPIN);
    get_text(g.gprs_apn, gd + VP_GD_GPRS_APN);
    get_text(g.pppuser, gd + VP_GD_PPPUSER);
    g.gsm_feat2 = gd[VP_GD_GSM_FEAT2];
    g.mail_format = gd[VP_GD_MAIL_FORMAT];
    get_text(g.ppppass, gd + VP_GD_PPPPASS);
    get_text(g.webhost, gd + VP_GD_WEBHOST);
    get_text(g.webscript, gd + VP_GD_WEBSCRIPT);
    uint16_t port = get_bigend_u16(gd + VP_GD_WEBPORT);
    // An erased field (FF FF) is decoded as port 80. The next composition writes 00 50 in its
    // place, so both bytes count as changed even if nobody edited the port.
    g.webport = port == 0xFFFF ? 80 : port;
    get_text(g.receiver_mail, gd + VP_GD_RECEIVER_MAIL);
    get_text(g.alarm_mail_1, gd + VP_GD_ALARM_MAIL_1);
    get_text(g.alarm_mail_2, gd + VP_GD_ALARM_MAIL_2);
    get_text(g.alarm_mail_3, gd + VP_GD_ALARM_MAIL_3);
    get_text(g.alarm_mail_4, gd + VP_GD_ALARM_MAIL_4);
}

void decode_channels()
{
    const int size = vp_dinfo.osdata.size_lkan;
    for (int i = 0; i < vp_dinfo.osdata.anz_lkan; ++i) {
        vp_sensordata_t &s = vp_dinfo.sensordata[i];
        // Records are size bytes apart as the image states, not sizeof a struct, so longer records
        // from a logger are stepped over correctly and their unknown tail is ignored.
        const uint8_t *rec = at(VP_MAP_SENSORDATA + i * size);
        s.offset = get_bigend_f32(rec + VP_SD_OFFSET);
        s.steilheit = get_bigend_f32(rec + VP_SD_STEILHEIT);
        get_text(s.einheit, rec + VP_SD_EINHEIT);
        s.alarm_hi = get_bigend_f32(rec + VP_SD_ALARM_HI);
        s.alarm_low = get_bigend_f32(rec + VP_SD_ALARM_LOW);
        s.id = get_bigend_u16(rec + VP_SD_ID);
        s.action = rec[VP_SD_ACTION];
        s.physkan = rec[VP_SD_PHYSKAN];
        s.src_index = rec[VP_SD_SRC_INDEX];
        // The read starts one byte early and the mask drops that byte: 05 01 02 03 is read as
        // 0x05010203 and leaves 0x010203.
        s.sno24 = get_bigend_u32(rec + VP_SD_SNO24 - 1) & 0xFFFFFF;  // 24 bits behind src_index
        s.messbits = get_bigend_u16(rec + VP_SD_MESSBITS);
        // Shorter records have no address field, and reading one would run into the next record.
        // Their flag is not touched here, which is why encode_channels tests the size again
        // besides the flag.
        if (size >= VP_SIZE_LKAN_DS1820) {
            std::memcpy(s.extra.ds1820_adr, rec + VP_SD_DS1820_ADR, sizeof s.extra.ds1820_adr);
            s.extra.ds1820_flag = 1;
        }
    }
}

void encode_osdata()
{
    const vp_osdata_t &o = vp_dinfo.osdata;
    uint8_t *os = at(VP_MAP_OSDATA);
    // The mask keeps an oversized sno from spilling into the flag byte.
    set_bigend_u32(os + VP_OS_SERIAL, static_cast<uint32_t>(o.tk_flag) << 24 | (o.sno & 0xFFFFFF));
    os[VP_OS_GSM_TYP] = o.gsm_typ;
    os[VP_OS_HK_BITMASK] = o.hk_bitmask;
    os[VP_OS_ALARM_TYP] = o.alarm_typ;
    os[VP_OS_HW_POS] = o.hw_pos;
    os[VP_OS_ANZ_LKAN] = o.anz_lkan;
    os[VP_OS_SIZE_LKAN] = o.size_lkan;
    std::memcpy(os + VP_OS_PKAN_TYP, o.pkan_typ, sizeof o.pkan_typ);
    std::memcpy(os + VP_OS_KOEFF_TYP, o.koeff_typ, sizeof o.koeff_typ);
    for (int i = 0; i < 16; ++i)
        if (o.koeff_typ[i] == 1) set_bigend_f32(os + VP_OS_KOEFF + 4 * i, o.koeff[i].f);
    set_bigend_u32(os + VP_OS_VISBITS, o.visbits);
}

void encode_userdata()
{
    const vp_userdata_t &u = vp_dinfo.userdata;
    uint8_t *ud = at(VP_MAP_USERDATA);
    set_bigend_u32(ud + VP_UD_COOKIE, u.cookie);
    set_bigend_u16(ud + VP_UD_LOGGER_PIN, static_cast<uint32_t>(u.logger_pin));
    ud[VP_UD_GENERAL_CHANGE_FLAG] = u.general_change_flag;
    ud[VP_UD_PERIOD_CHANGE_FLAG] = u.period_change_flag;
    set_bigend_u32(ud + VP_UD_PERIODE, u.periode);
    set_bigend_u32(ud + VP_UD_PERIODE_OFFSET, u.periode_offset);
    set_bigend_u32(ud + VP_UD_PERIODE_ALARM, u.periode_alarm);
    ud[VP_UD_CLOCK_ADJ_VALUE] = u.clock_adj_value;
    ud[VP_UD_HKD_RELOAD_VALUE] = u.hkd_reload_value;
    ud[VP_UD_HKD_BITS] = u.hkd_bits;
    ud[VP_UD_USER_FLAGS] = u.user_flags;
    set_bigend_u16(ud + VP_UD_BUS_ONTIME, static_cast<uint32_t>(u.bus_ontime));
    ud[VP_UD_RF_MODE] = u.rf_mode;
    ud[VP_UD_SUB_CNT] = u.sub_cnt;
    ud[VP_UD_BUS_MIN] = u.bus_min;
    ud[VP_UD_BUS_MAX] = u.bus_max;
    ud[VP_UD_BUS_MODE] = u.bus_mode;
    put_text(ud + VP_UD_LOGGERNAME, u.loggername);
    ud[VP_UD_LIVE_MODE] = u.live_mode;
    ud[VP_UD_STOP_MODE] = u.stop_mode;
}

void encode_gsmdata()
{
    const vp_gsmdata_t &g = vp_dinfo.gsmdata;
    uint8_t *gd = at(VP_MAP_GSMDATA);
    gd[VP_GD_GSM_MODE] = g.gsm_mode;
    gd[VP_GD_GSM_FEATS] = g.gsm_feats;
    set_bigend_u16(gd + VP_GD_MODEM_MINTEMP, static_cast<uint32_t>(g.modem_mintemp));
    set_bigend_u32(gd + VP_GD_MAIL_PERIODE, g.mail_periode);
    set_bigend_u32(gd + VP_GD_MAIL_OFFSET, g.mail_offset);
    set_bigend_u32(gd + VP_GD_MAIL_PERIODE_ALARM, g.mail_periode_alarm);
    set_bigend_u32(gd + VP_GD_GSM_AIRTIME, g.gsm_airtime);
    set_bigend_u32(gd + VP_GD_GMT_VERSATZ, static_cast<uint32_t>(g.gmt_versatz));
    put_text(gd + VP_GD_GSM_SPIN, g.gsm_spin);
    put_text(gd + VP_GD_GPRS_APN, g.gprs_apn);
    put_text(gd + VP_GD_PPPUSER, g.pppuser);
    gd[VP_GD_GSM_FEAT2] = g.gsm_feat2;
    gd[VP_GD_MAIL_FORMAT] = g.mail_format;
    put_text(gd + VP_GD_PPPPASS, g.ppppass);
    put_text(gd + VP_GD_WEBHOST, g.webhost);
    put_text(gd + VP_GD_WEBSCRIPT, g.webscript);
    set_bigend_u16(gd + VP_GD_WEBPORT, static_cast<uint32_t>(g.webport));
    put_text(gd + VP_GD_RECEIVER_MAIL, g.receiver_mail);
    put_text(gd + VP_GD_ALARM_MAIL_1, g.alarm_mail_1);
    put_text(gd + VP_GD_ALARM_MAIL_2, g.alarm_mail_2);
    put_text(gd + VP_GD_ALARM_MAIL_3, g.alarm_mail_3);
    put_text(gd + VP_GD_ALARM_MAIL_4, g.alarm_mail_4);
}

// Writes only the known fields of each record, so any further bytes of a longer record keep their
// image contents.
void encode_channels()
{
    const int size = vp_dinfo.osdata.size_lkan;
    for (int i = 0; i < vp_dinfo.osdata.anz_lkan; ++i) {
        const vp_sensordata_t &s = vp_dinfo.sensordata[i];
        uint8_t *rec = at(VP_MAP_SENSORDATA + i * size);
        set_bigend_f32(rec + VP_SD_OFFSET, static_cast<float>(s.offset));
        set_bigend_f32(rec + VP_SD_STEILHEIT, static_cast<float>(s.steilheit));
        put_text(rec + VP_SD_EINHEIT, s.einheit);
        set_bigend_f32(rec + VP_SD_ALARM_HI, static_cast<float>(s.alarm_hi));
        set_bigend_f32(rec + VP_SD_ALARM_LOW, static_cast<float>(s.alarm_low));
        set_bigend_u16(rec + VP_SD_ID, static_cast<uint32_t>(s.id));
        rec[VP_SD_ACTION] = s.action;
        rec[VP_SD_PHYSKAN] = s.physkan;
        rec[VP_SD_SRC_INDEX] = s.src_index;
        // Written byte by byte because a 32-bit write from one byte earlier, the mirror of the
        // read, would overwrite the neighbouring byte.
        rec[VP_SD_SNO24] = static_cast<uint8_t>(s.sno24 >> 16);
        rec[VP_SD_SNO24 + 1] = static_cast<uint8_t>(s.sno24 >> 8);
        rec[VP_SD_SNO24 + 2] = static_cast<uint8_t>(s.sno24);
        set_bigend_u16(rec + VP_SD_MESSBITS, static_cast<uint32_t>(s.messbits));
        if (size >= VP_SIZE_LKAN_DS1820 && s.extra.ds1820_flag)
            std::memcpy(rec + VP_SD_DS1820_ADR, s.extra.ds1820_adr, sizeof s.extra.ds1820_adr);
    }
}

// The stamp names a parameter set, so one process never hands out the same stamp twice for
// commits that come faster than the clock ticks (not only the second of two).
uint32_t last_stamp;

uint32_t next_stamp(uint32_t current_cookie)
{
    uint32_t now = pc_time_count();
    // With last_stamp 1000 and the clock still at 1000 the result is 1001, and the next call in
    // that second gives 1002. If the clock has been set back by 3600 s or more, its time is
    // accepted as it is.
    if (now <= last_stamp && last_stamp - now < 3600) now = last_stamp + 1;
    // The current cookie may come from a logger or a file, which last_stamp knows nothing of, so
    // it is compared separately.
    if (now == current_cookie) ++now;
    last_stamp = now;
    return now;
}

}  // namespace

int vp_dinfo_init(void)
{
    std::memset(&vp_dinfo, 0, sizeof vp_dinfo);
    // map is part of vp_dinfo, so this fill has to follow the zeroing. The decoded fields start at
    // 0 while the image looks like erased memory.
    std::memset(vp_dinfo.map, 0xFF, sizeof vp_dinfo.map);
    return 0;
}

// Mode 1 is for an image that starts at header B, as read from a file; otherwise header A must
// already be in map. valid stays 0 on each early return and becomes 1 even when the result is a
// warning.
int vp_dinfo_extract(int mode)
{
    vp_dinfo.nodeinfo.valid = 0;
    vp_dinfo.nodeinfo.sel_sno = 0;
    vp_dinfo.nodeinfo.pc_time = pc_time_count();
    if (mode == 1) synthesise_header_a();

    int length = 0;
    if (int r = check_headers(length); r != 0) return r;
    if (int r = decode_osdata(length); r != 0) return r;
    int result = decode_userdata();
    decode_gsmdata();
    decode_channels();
    vp_dinfo.nodeinfo.valid = 1;
    return result;
}

// Returns a change count: the changed parameter bytes, plus 100000 for a changed extra flag, plus
// 10000 if this pass's block mask differs from the stored one. Three bytes changed in one block
// over a stored mask of 0 give 10003. Mode 0 only measures and puts the image back; other modes
// keep it, and mode 1 also issues a new stamp.
int vp_dinfo_compose(int mode)
{
    // Static, so two compositions must not overlap.
    static uint8_t before[MAXDEVLEN];
    std::memcpy(before, vp_dinfo.map, sizeof before);

    // The stamp has to be set before encoding so that the new cookie gets into the image and its
    // block is marked dirty.
    if (mode == 1) vp_dinfo.userdata.cookie = next_stamp(vp_dinfo.userdata.cookie);

    const int anz = vp_dinfo.osdata.anz_lkan;
    const int size = vp_dinfo.osdata.size_lkan;
    MX_ASSERT(anz <= MAXLKAN, "vp_dinfo.osdata.anz_lkan<=MAXLKAN");
    MX_ASSERT(size >= 32 && size * anz <= USERCODE_LOGGER - SENSORDATA,
              "vp_dinfo.osdata.size_lkan>=32 && "
              "(vp_dinfo.osdata.size_lkan*vp_dinfo.osdata.anz_lkan)<=(USERCODE_LOGGER-SENSORDATA)");
    encode_osdata();
    encode_userdata();
    encode_gsmdata();
    encode_channels();

    int count = 0;
    uint32_t new_mask = 0;
    const int length = VP_PARAM_FIXED_SIZE + anz * size;
    for (int n = 0; n < length; ++n) {
        if (vp_dinfo.map[VP_MAP_PARAM + n] != before[VP_MAP_PARAM + n]) {
            ++count;
            // One bit per block: bytes 0 to VP_BLOCK_SIZE - 1 set bit 0, the next block sets bit
            // 1, and so on.
            new_mask |= 1u << (n / VP_BLOCK_SIZE);
        }
    }

    *at(VP_HB_EXTRA_FLAG) = vp_dinfo.dyn.extra_flag;
    if (vp_dinfo.dyn.extra_flag != before[VP_HB_EXTRA_FLAG]) count += 100000;

    uint32_t old_mask = get_bigend_u32(before + VP_HB_DIRTY_BITS);
    // Earlier bits are kept by the OR, so blocks marked by several compositions add up; nothing
    // here clears them.
    set_bigend_u32(at(VP_HB_DIRTY_BITS), old_mask | new_mask);
    if (new_mask != old_mask) count += 10000;

    // The snapshot restores header and parameter bytes alike, while the decoded fields keep the
    // caller's edits. dyn.dirty_bits follows only when the image is kept, so the two stay in step.
    if (mode == 0) std::memcpy(vp_dinfo.map, before, sizeof before);
    else vp_dinfo.dyn.dirty_bits = old_mask | new_mask;
    return count;
}

int vp_map_erase(void)
{
    // Both the decoded positions and their image bytes are reset, so a later extraction does not
    // bring the old values back. This changes memory only.
    vp_dinfo.dyn.rtc_incpos = 0;
    vp_dinfo.dyn.flash_sapos = 0;
    set_bigend_u32(at(VP_HA_RTC_INCPOS), 0);
    set_bigend_u32(at(VP_HA_FLASH_SAPOS), 0);
    return 0;
}

// Writes the image, not the decoded fields. Returns -1 if the file cannot be opened or path is
// null, and -2 if not everything was written.
int vp_write_par(const char *path)
{
    int wsize = VP_Z2P_FIXED_SIZE + vp_dinfo.osdata.anz_lkan * vp_dinfo.osdata.size_lkan;
    MX_ASSERT(wsize <= MAXDEVLEN, "wsize<=MAXDEVLEN");
    std::FILE *f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) return -1;
    size_t written = std::fwrite(at(VP_MAP_HEADER_B), 1, static_cast<size_t>(wsize), f);
    // A buffered write fails only at the close on a full disk; that is a short write too.
    bool closed = std::fclose(f) == 0;
    return written == static_cast<size_t>(wsize) && closed ? 0 : -2;
}

int vp_read_par(const char *path)
{
    // Clears the record before the file is opened, so even a failed open discards the previous
    // contents. Bytes a short file lacks then read as 0xFF instead of leftovers.
    vp_dinfo_init();
    std::FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return -1;
    // Read into a buffer of its own: the longest file accepted would not fit behind offset 46.
    static uint8_t buf[Z2P_READ_LIMIT];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    bool unreadable = std::ferror(f) != 0;  // a folder opens, but does not read
    std::fclose(f);
    if (unreadable) return -1;
    if (n > static_cast<size_t>(VP_Z2P_MAX)) return -2;
    size_t room = sizeof vp_dinfo.map - VP_MAP_HEADER_B;
    // The copy is cut to the space behind header B; a file too long for its contents is caught by
    // the exact size check below.
    std::memcpy(at(VP_MAP_HEADER_B), buf, n < room ? n : room);

    int r = vp_dinfo_extract(1);
    if (r < 0) return r;
    // The expected size depends on the channel count and record size, so it can be checked only
    // after extraction. A file with bytes missing or appended gives -3.
    if (n != static_cast<size_t>(VP_Z2P_FIXED_SIZE + vp_dinfo.osdata.anz_lkan * vp_dinfo.osdata.size_lkan))
        return -3;
    return r;  // an unsupported parameter version is not a success
}
