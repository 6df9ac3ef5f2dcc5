// The parameter text file: every decoded field of vp_dinfo as one "value\t key" line, and the
// reader that applies back only what a user may set. Data-model layer: vp_dinfo, files, messages.
#include <merix/msg.h>
#include <merix/vp.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

#include "c_numeric.h"

namespace {

// Compared as a prefix by vp_text2par, while write_identity spells the same eight characters out
// in its own format string. Change both together, or files written here are refused on loading.
constexpr char HEADER[] = "+D V1.00";
// Caps what is kept of the first line. Its full length is not checked, so a longer first line
// still passes if it begins with HEADER.
constexpr size_t HEADER_LINE_MAX = 119;
// Counted without the "\n" but with the "\r" of a CR LF ending: 178 characters are accepted, 179
// refuse the file. In a CR LF file that leaves 177 for value, tab, blank and key together.
constexpr size_t LINE_MAX_CHARS = 178;

// ---- writing ----------------------------------------------------------------------------------

class TextOut {
public:
    // Appends one formatted line; the "\n" of the format becomes the system's CR LF.
    void line(const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        char buf[256];
        va_list ap;
        va_start(ap, format);
        int n = std::vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        if (n < 0) return;
        // vsnprintf returns the length the full result would have had, which can exceed the
        // buffer. The length is therefore limited to the 255 characters that buf can hold before
        // its terminating zero.
        size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
        if (len > 0 && buf[len - 1] == '\n') {
            text_.append(buf, len - 1);
            text_ += "\r\n";
        } else {
            text_.append(buf, len);
        }
    }
    const std::string &text() const { return text_; }

private:
    std::string text_;
};

// 0 as "0"; large and small magnitudes in exponent form, the rest with six decimals.
std::string real_text(double v)
{
    // Catches negative zero as well, which would otherwise fall below 0.01 and come out in
    // exponent form.
    if (v == 0) return "0";
    char buf[64];
    double a = std::fabs(v);
    // Both limits belong to the "%f" range: 110000 gives "110000.000000" and 0.01 gives
    // "0.010000", while 123456 gives "1.234560e+05" and 0.005 gives "5.000000e-03". Digits beyond
    // these formats are lost, so a value read back can differ slightly from the one written.
    // real_value accepts both forms.
    std::snprintf(buf, sizeof buf, a > 110000 || a < 0.01 ? "%e" : "%f", v);
    return buf;
}

// A tab or line break inside a text would make the line unreadable; a file written here must
// always read back, so control characters are written as blanks.
template <size_t N> std::string plain_text(const char (&field)[N])
{
    // strnlen stops at N, so a field filled to its last byte without a terminating zero is still
    // read within bounds.
    std::string s(field, strnlen(field, N));
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    // Callers pass c_str() of this temporary straight to TextOut::line. That holds because the
    // temporary lives until the end of the full expression, so the pointer must not be kept beyond
    // the call.
    return s;
}

unsigned u(uint32_t v) { return v; }
// A negative value is printed as its unsigned 32-bit pattern: -1 becomes "4294967295".
// integer_value reads that in 64 bits, and the rule's cast back to int32_t yields -1 again.
unsigned u(int32_t v) { return static_cast<unsigned>(v); }

// Apart from the header, no key written here has an entry in RULES. The lines inform whoever reads
// the file, and loading it leaves these fields as they are.
void write_identity(TextOut &o)
{
    const vp_dinfo_t &d = vp_dinfo;
    o.line("+D V1.00\n");
    // The casts to unsigned long here and below make the argument match "%lu" whatever integer
    // type lies behind the field, since a variadic call does no conversion to the format's type.
    o.line("%lu\t nodeinfo.pc_time\n", static_cast<unsigned long>(d.nodeinfo.pc_time));
    o.line("%u\t dyn.fileversion\n", d.dyn.fileversion);
    o.line("%u\t dyn.parameterversion\n", d.dyn.parameterversion);
    o.line("%u\t dyn.deviceversion\n", d.dyn.deviceversion);
    o.line("%lu\t dyn.serverzeit\n", static_cast<unsigned long>(d.dyn.serverzeit));
    o.line("%lu\t dyn.devicezeit\n", static_cast<unsigned long>(d.dyn.devicezeit));
    o.line("%u\t dyn.alarmzustand\n", d.dyn.alarmzustand);
    o.line("%u\t dyn.gsm_feldstaerke\n", d.dyn.gsm_feldstaerke);
    o.line("%u\t dyn.rtc_incpos\n", u(d.dyn.rtc_incpos));
    o.line("%u\t dyn.flash_sapos\n", u(d.dyn.flash_sapos));
    o.line("%u\t dyn.flash_size\n", u(d.dyn.flash_size));
    o.line("%u\t dyn.std_datenformat\n", d.dyn.std_datenformat);
    o.line("%u\t dyn.dirty_bits\n", u(d.dyn.dirty_bits));
    o.line("%u\t dyn.extra_flag\n", d.dyn.extra_flag);
    o.line("%u\t osdata.tk_flag\n", d.osdata.tk_flag);
    o.line("%u\t osdata.sno\n", u(d.osdata.sno));
    o.line("%u\t osdata.gsm_typ\n", d.osdata.gsm_typ);
    o.line("%u\t osdata.hk_bitmask\n", d.osdata.hk_bitmask);
    o.line("%u\t osdata.alarm_typ\n", d.osdata.alarm_typ);
    o.line("%u\t osdata.hw_pos\n", d.osdata.hw_pos);
    o.line("%u\t osdata.anz_lkan\n", d.osdata.anz_lkan);
    o.line("%u\t osdata.size_lkan\n", d.osdata.size_lkan);
    for (unsigned i = 0; i < 32; ++i) o.line("%u\t osdata.pkan_typ[%u]\n", d.osdata.pkan_typ[i], i);
    for (unsigned i = 0; i < 16; ++i) {
        o.line("%u\t osdata.koeff_typ[%u]\n", d.osdata.koeff_typ[i], i);
        o.line("%s\t osdata.koeff[%u].f\n", real_text(d.osdata.koeff[i].f).c_str(), i);
    }
    o.line("%u\t osdata.visbits\n", u(d.osdata.visbits));
}

// Every key here has an entry in RULES except cookie and the two change flags. A new field a user
// may set needs both a line here and a rule with exactly the same key text, otherwise it is
// written but silently skipped on reading.
void write_userdata(TextOut &o)
{
    const vp_userdata_t &d = vp_dinfo.userdata;
    o.line("%u\t userdata.cookie\n", u(d.cookie));
    o.line("%u\t userdata.logger_pin\n", u(d.logger_pin));
    o.line("%u\t userdata.general_change_flag\n", d.general_change_flag);
    o.line("%u\t userdata.period_change_flag\n", d.period_change_flag);
    o.line("%u\t userdata.periode\n", u(d.periode));
    o.line("%u\t userdata.periode_offset\n", u(d.periode_offset));
    o.line("%u\t userdata.periode_alarm\n", u(d.periode_alarm));
    o.line("%u\t userdata.clock_adj_value\n", d.clock_adj_value);
    o.line("%u\t userdata.hkd_reload_value\n", d.hkd_reload_value);
    o.line("%u\t userdata.hkd_bits\n", d.hkd_bits);
    o.line("%u\t userdata.user_flags\n", d.user_flags);
    o.line("%u\t userdata.bus_ontime\n", u(d.bus_ontime));
    o.line("%u\t userdata.rf_mode\n", d.rf_mode);
    o.line("%u\t userdata.sub_cnt\n", d.sub_cnt);
    o.line("%u\t userdata.bus_min\n", d.bus_min);
    o.line("%u\t userdata.bus_max\n", d.bus_max);
    o.line("%u\t userdata.bus_mode\n", d.bus_mode);
    o.line("%s\t userdata.loggername\n", plain_text(d.loggername).c_str());
    o.line("%u\t userdata.live_mode\n", d.live_mode);
    o.line("%u\t userdata.stop_mode\n", d.stop_mode);
}

// Each key written here also has an entry in RULES, so this block is restored in full, within the
// text lengths given there. modem_mintemp and gmt_versatz are signed and use "%d", so a negative
// value keeps its minus sign in the file.
void write_gsmdata(TextOut &o)
{
    const vp_gsmdata_t &d = vp_dinfo.gsmdata;
    o.line("%u\t gsmdata.gsm_mode\n", d.gsm_mode);
    o.line("%u\t gsmdata.gsm_feats\n", d.gsm_feats);
    o.line("%u\t gsmdata.gsm_feat2\n", d.gsm_feat2);
    o.line("%u\t gsmdata.mail_format\n", d.mail_format);
    o.line("%d\t gsmdata.modem_mintemp\n", d.modem_mintemp);
    o.line("%lu\t gsmdata.mail_periode\n", static_cast<unsigned long>(d.mail_periode));
    o.line("%lu\t gsmdata.mail_offset\n", static_cast<unsigned long>(d.mail_offset));
    o.line("%lu\t gsmdata.mail_periode_alarm\n", static_cast<unsigned long>(d.mail_periode_alarm));
    o.line("%lu\t gsmdata.gsm_airtime\n", static_cast<unsigned long>(d.gsm_airtime));
    o.line("%d\t gsmdata.gmt_versatz\n", d.gmt_versatz);
    o.line("%s\t gsmdata.gsm_spin\n", plain_text(d.gsm_spin).c_str());
    o.line("%s\t gsmdata.gprs_apn\n", plain_text(d.gprs_apn).c_str());
    o.line("%s\t gsmdata.pppuser\n", plain_text(d.pppuser).c_str());
    o.line("%s\t gsmdata.ppppass\n", plain_text(d.ppppass).c_str());
    o.line("%s\t gsmdata.webhost\n", plain_text(d.webhost).c_str());
    o.line("%s\t gsmdata.webscript\n", plain_text(d.webscript).c_str());
    o.line("%s\t gsmdata.receiver_mail\n", plain_text(d.receiver_mail).c_str());
    o.line("%s\t gsmdata.alarm_mail_1\n", plain_text(d.alarm_mail_1).c_str());
    o.line("%s\t gsmdata.alarm_mail_2\n", plain_text(d.alarm_mail_2).c_str());
    o.line("%s\t gsmdata.alarm_mail_3\n", plain_text(d.alarm_mail_3).c_str());
    o.line("%s\t gsmdata.alarm_mail_4\n", plain_text(d.alarm_mail_4).c_str());
}

// The channel number goes into the key, as in "sensordata[3].offset", and parse_line takes it out
// again. The count itself is not restored by the reader: channels missing from a file keep their
// values, and channels present in it are set whatever the current anz_lkan.
void write_channels(TextOut &o)
{
    // The channel count is a plain field a caller may have set; never read beyond the array.
    unsigned anz = vp_dinfo.osdata.anz_lkan < MAXLKAN ? vp_dinfo.osdata.anz_lkan : MAXLKAN;
    for (unsigned c = 0; c < anz; ++c) {
        const vp_sensordata_t &s = vp_dinfo.sensordata[c];
        o.line("%s\t sensordata[%u].offset\n", real_text(s.offset).c_str(), c);
        o.line("%s\t sensordata[%u].steilheit\n", real_text(s.steilheit).c_str(), c);
        o.line("%s\t sensordata[%u].einheit\n", plain_text(s.einheit).c_str(), c);
        o.line("%s\t sensordata[%u].alarm_hi\n", real_text(s.alarm_hi).c_str(), c);
        o.line("%s\t sensordata[%u].alarm_low\n", real_text(s.alarm_low).c_str(), c);
        o.line("%u\t sensordata[%u].id\n", u(s.id), c);
        o.line("%u\t sensordata[%u].action\n", s.action, c);
        o.line("%u\t sensordata[%u].physkan\n", s.physkan, c);
        o.line("%u\t sensordata[%u].src_index\n", s.src_index, c);
        o.line("%u\t sensordata[%u].sno24\n", u(s.sno24), c);
        o.line("%u\t sensordata[%u].messbits\n", u(s.messbits), c);
        // The eight address bytes follow only when this flag is not zero. Loading a file with a
        // flag of 0 therefore clears the flag but leaves the address bytes already in vp_dinfo
        // unchanged.
        o.line("%u\t sensordata[%u].extra.ds1820_flag\n", u(s.extra.ds1820_flag), c);
        if (s.extra.ds1820_flag)
            for (unsigned k = 0; k < 8; ++k)
                o.line("%u\t sensordata[%u].extra.ds1820_adr[%u]\n", s.extra.ds1820_adr[k], c, k);
    }
}

// ---- reading ----------------------------------------------------------------------------------

// As by atol, but without undefined behaviour on overflow; the caller cuts to the field width.
long long integer_value(const char *v) { return std::strtoll(v, nullptr, 10); }
// Text that does not start with a number yields 0, and anything after the number is ignored, so a
// bad value is not reported as an error.
double real_value(const char *v) { return std::strtod(v, nullptr); }

// Copies at most max_chars characters and at most N - 1, whichever is less, so there is room for
// the closing zero. Longer text is cut without notice, an empty value empties the field, and bytes
// after the zero keep their old content.
template <size_t N> void set_text(char (&field)[N], const char *v, size_t max_chars)
{
    size_t n = strnlen(v, max_chars < N - 1 ? max_chars : N - 1);
    std::memcpy(field, v, n);
    field[n] = 0;
}

using Apply = void (*)(const char *value, int channel);

// Ties a key to the function that stores its value. The key has its first index reduced to "[]",
// as parse_line delivers it, so one entry serves all channels.
struct KeyRule {
    const char *key;
    // Receives the channel taken from the key, or 0 for a key without an index; rules for plain
    // fields ignore it. Channel rules index the array without a check and rely on parse_line
    // having kept the number below MAXLKAN.
    Apply apply;
};

// The lambdas capture nothing, which lets them convert to the plain function pointer in KeyRule;
// fields are reached through the global vp_dinfo. The cast keeps the low bits without a range
// check: "300" for a uint8_t field is stored as 44, and text without a number as 0.
#define INT_FIELD(key, field, type)                                                                               \
    {                                                                                                             \
        key, [](const char *v, int) { field = static_cast<type>(integer_value(v)); }                              \
    }
// max is the longest text allowed, not counting the closing zero; set_text also limits it by the
// size of the array.
#define TEXT_FIELD(key, field, max)                                                                               \
    {                                                                                                             \
        key, [](const char *v, int) { set_text(field, v, max); }                                                  \
    }
// member is pasted after the dot, so it may be a path such as extra.ds1820_adr[0] and not just a
// simple name.
#define CH_INT(key, member, type)                                                                                 \
    {                                                                                                             \
        key, [](const char *v, int c) { vp_dinfo.sensordata[c].member = static_cast<type>(integer_value(v)); }    \
    }
// The value is read as double and converted to the member's own type by the assignment.
#define CH_REAL(key, member)                                                                                      \
    {                                                                                                             \
        key, [](const char *v, int c) { vp_dinfo.sensordata[c].member = real_value(v); }                          \
    }

// The keys a user may set; identity, state, factory data, the stamp, the change flags and the
// channel id are read and ignored, so that a file of one logger can be loaded into another.
const KeyRule RULES[] = {
    INT_FIELD("userdata.logger_pin", vp_dinfo.userdata.logger_pin, uint16_t),
    INT_FIELD("userdata.periode", vp_dinfo.userdata.periode, uint32_t),
    INT_FIELD("userdata.periode_offset", vp_dinfo.userdata.periode_offset, uint32_t),
    INT_FIELD("userdata.periode_alarm", vp_dinfo.userdata.periode_alarm, uint32_t),
    INT_FIELD("userdata.clock_adj_value", vp_dinfo.userdata.clock_adj_value, uint8_t),
    INT_FIELD("userdata.hkd_reload_value", vp_dinfo.userdata.hkd_reload_value, uint8_t),
    INT_FIELD("userdata.hkd_bits", vp_dinfo.userdata.hkd_bits, uint8_t),
    INT_FIELD("userdata.user_flags", vp_dinfo.userdata.user_flags, uint8_t),
    INT_FIELD("userdata.bus_ontime", vp_dinfo.userdata.bus_ontime, uint16_t),
    INT_FIELD("userdata.rf_mode", vp_dinfo.userdata.rf_mode, uint8_t),
    INT_FIELD("userdata.sub_cnt", vp_dinfo.userdata.sub_cnt, uint8_t),
    INT_FIELD("userdata.bus_min", vp_dinfo.userdata.bus_min, uint8_t),
    INT_FIELD("userdata.bus_max", vp_dinfo.userdata.bus_max, uint8_t),
    INT_FIELD("userdata.bus_mode", vp_dinfo.userdata.bus_mode, uint8_t),
    INT_FIELD("userdata.live_mode", vp_dinfo.userdata.live_mode, uint8_t),
    INT_FIELD("userdata.stop_mode", vp_dinfo.userdata.stop_mode, uint8_t),
    TEXT_FIELD("userdata.loggername", vp_dinfo.userdata.loggername, VP_LOGGERNAME_LEN),
    INT_FIELD("gsmdata.gsm_mode", vp_dinfo.gsmdata.gsm_mode, uint8_t),
    INT_FIELD("gsmdata.gsm_feats", vp_dinfo.gsmdata.gsm_feats, uint8_t),
    INT_FIELD("gsmdata.gsm_feat2", vp_dinfo.gsmdata.gsm_feat2, uint8_t),
    INT_FIELD("gsmdata.mail_format", vp_dinfo.gsmdata.mail_format, uint8_t),
    INT_FIELD("gsmdata.modem_mintemp", vp_dinfo.gsmdata.modem_mintemp, int16_t),
    INT_FIELD("gsmdata.mail_periode", vp_dinfo.gsmdata.mail_periode, uint32_t),
    INT_FIELD("gsmdata.mail_offset", vp_dinfo.gsmdata.mail_offset, uint32_t),
    INT_FIELD("gsmdata.mail_periode_alarm", vp_dinfo.gsmdata.mail_periode_alarm, uint32_t),
    INT_FIELD("gsmdata.gsm_airtime", vp_dinfo.gsmdata.gsm_airtime, uint32_t),
    INT_FIELD("gsmdata.gmt_versatz", vp_dinfo.gsmdata.gmt_versatz, int32_t),
    TEXT_FIELD("gsmdata.gsm_spin", vp_dinfo.gsmdata.gsm_spin, VP_GSM_SPIN_LEN),
    TEXT_FIELD("gsmdata.gprs_apn", vp_dinfo.gsmdata.gprs_apn, VP_GSM_TEXT_LEN),
    TEXT_FIELD("gsmdata.pppuser", vp_dinfo.gsmdata.pppuser, VP_GSM_TEXT_LEN),
    TEXT_FIELD("gsmdata.ppppass", vp_dinfo.gsmdata.ppppass, VP_GSM_TEXT_LEN),
    TEXT_FIELD("gsmdata.webhost", vp_dinfo.gsmdata.webhost, VP_GSM_TEXT_LEN),
    TEXT_FIELD("gsmdata.webscript", vp_dinfo.gsmdata.webscript, VP_GSM_TEXT_LEN),
    TEXT_FIELD("gsmdata.receiver_mail", vp_dinfo.gsmdata.receiver_mail, VP_GSM_TEXT_LEN),
    TEXT_FIELD("gsmdata.alarm_mail_1", vp_dinfo.gsmdata.alarm_mail_1, VP_GSM_TEXT_LEN),
    TEXT_FIELD("gsmdata.alarm_mail_2", vp_dinfo.gsmdata.alarm_mail_2, VP_GSM_TEXT_LEN),
    TEXT_FIELD("gsmdata.alarm_mail_3", vp_dinfo.gsmdata.alarm_mail_3, VP_GSM_TEXT_LEN),
    TEXT_FIELD("gsmdata.alarm_mail_4", vp_dinfo.gsmdata.alarm_mail_4, VP_GSM_TEXT_LEN),
    CH_REAL("sensordata[].offset", offset),
    CH_REAL("sensordata[].steilheit", steilheit),
    CH_REAL("sensordata[].alarm_hi", alarm_hi),
    CH_REAL("sensordata[].alarm_low", alarm_low),
    {"sensordata[].einheit",
     [](const char *v, int c) { set_text(vp_dinfo.sensordata[c].einheit, v, VP_EINHEIT_LEN); }},
    CH_INT("sensordata[].action", action, uint8_t),
    CH_INT("sensordata[].physkan", physkan, uint8_t),
    CH_INT("sensordata[].src_index", src_index, uint8_t),
    {"sensordata[].sno24",
     [](const char *v, int c) {
         // Keeps the low 24 bits: 16777221, which is 0x1000005, is stored as 5.
         vp_dinfo.sensordata[c].sno24 = static_cast<uint32_t>(integer_value(v)) & 0xFFFFFF;
     }},
    CH_INT("sensordata[].messbits", messbits, uint16_t),
    CH_INT("sensordata[].extra.ds1820_flag", extra.ds1820_flag, int32_t),
    CH_INT("sensordata[].extra.ds1820_adr[0]", extra.ds1820_adr[0], uint8_t),
    CH_INT("sensordata[].extra.ds1820_adr[1]", extra.ds1820_adr[1], uint8_t),
    CH_INT("sensordata[].extra.ds1820_adr[2]", extra.ds1820_adr[2], uint8_t),
    CH_INT("sensordata[].extra.ds1820_adr[3]", extra.ds1820_adr[3], uint8_t),
    CH_INT("sensordata[].extra.ds1820_adr[4]", extra.ds1820_adr[4], uint8_t),
    CH_INT("sensordata[].extra.ds1820_adr[5]", extra.ds1820_adr[5], uint8_t),
    CH_INT("sensordata[].extra.ds1820_adr[6]", extra.ds1820_adr[6], uint8_t),
    CH_INT("sensordata[].extra.ds1820_adr[7]", extra.ds1820_adr[7], uint8_t),
};

#undef INT_FIELD
#undef TEXT_FIELD
#undef CH_INT
#undef CH_REAL

// Reads one line without its "\n"; a line longer than max_chars is reported by its length while
// only its first max_chars characters are kept. Returns false at the end of the file.
bool read_line(std::FILE *f, std::string &line, size_t max_chars, size_t &length)
{
    // Both outputs are reset on each call, so the caller can reuse the same string for the whole
    // file.
    line.clear();
    length = 0;
    // Must be int: in a char, the byte 0xFF could not be told apart from EOF.
    int ch;
    // Tells an empty line from the end of the file. An empty line returns true with length 0, and
    // a last line without "\n" is still delivered.
    bool any = false;
    while ((ch = std::getc(f)) != EOF) {
        any = true;
        if (ch == '\n') break;
        // Beyond the limit characters are counted but not stored, so an endless line cannot use up
        // memory and the next call still starts at a true line beginning. A "\r" is kept and
        // counted like any other character.
        if (line.size() < max_chars) line.push_back(static_cast<char>(ch));
        ++length;
    }
    return any;
}

// Ends a key at a blank, a control character or a byte from 0x80 on. This is also what drops the
// "\r" of a CR LF line from the key.
bool key_char(unsigned char c) { return c > 0x20 && c < 0x80; }

// Splits "value\t key" and reduces a channel index to "[]". False for a malformed line.
bool parse_line(std::string_view line, std::string &value, std::string &key, int &channel)
{
    // For "1.5\t sensordata[3].offset\r" the results are value "1.5", key "sensordata[].offset"
    // and channel 3. The first tab ends the value, which is why plain_text lets no tab into a
    // text. An empty value is valid, but a line without a tab followed by a blank is malformed,
    // and so is an empty line.
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab + 1 >= line.size() || line[tab + 1] != ' ') return false;
    value.assign(line.substr(0, tab));
    size_t begin = tab + 2, end = begin;
    while (end < line.size() && key_char(static_cast<unsigned char>(line[end]))) ++end;
    // The key may be empty or unknown here; that is not malformed, and apply passes over it.
    key.assign(line.substr(begin, end - begin));

    channel = 0;
    // Only the first bracket is treated as a channel index. A second one stays in the key, so
    // "sensordata[3].extra.ds1820_adr[2]" becomes "sensordata[].extra.ds1820_adr[2]" and each
    // address byte has its own entry in RULES.
    size_t open = key.find('[');
    if (open == std::string::npos) return true;
    size_t pos = open + 1;
    int index = 0;
    size_t digits = 0;
    while (pos < key.size() && key[pos] >= '0' && key[pos] <= '9') {
        index = index * 10 + (key[pos] - '0');
        if (index >= MAXLKAN) return false;  // also stops a huge number from overflowing
        ++pos;
        ++digits;
    }
    // At least one digit and a closing bracket directly after the digits are required. A file that
    // literally contains "sensordata[].offset" is therefore refused instead of being applied to
    // channel 0.
    if (digits == 0 || pos >= key.size() || key[pos] != ']') return false;
    // Removes just the digits and leaves both brackets, which gives the spelling used in RULES.
    key.erase(open + 1, pos - open - 1);
    channel = index;
    return true;
}

// A file holds a line per field; look its key up by halving rather than walking the table.
const std::vector<const KeyRule *> &sorted_rules()
{
    // Built on the first call and kept for the rest of the program. The pointers stay valid
    // because RULES has static storage, and sorting them leaves the table free to be written in
    // any order.
    static const std::vector<const KeyRule *> sorted = [] {
        std::vector<const KeyRule *> v;
        for (const KeyRule &r : RULES) v.push_back(&r);
        std::sort(v.begin(), v.end(),
                  [](const KeyRule *a, const KeyRule *b) { return std::strcmp(a->key, b->key) < 0; });
        return v;
    }();
    return sorted;
}

// Stores the value if the key has a rule and otherwise does nothing, which is how the lines for
// identity, state and factory data are passed over. The caller learns nothing of an unknown or
// misspelt key.
void apply(const std::string &key, const std::string &value, int channel)
{
    const auto &rules = sorted_rules();
    // The comparison must order keys just as the strcmp in sorted_rules does, or the search misses
    // entries. lower_bound returns the first key not less than the one sought, so equality still
    // has to be tested.
    auto it = std::lower_bound(rules.begin(), rules.end(), key,
                               [](const KeyRule *r, const std::string &k) { return k.compare(r->key) > 0; });
    if (it != rules.end() && key == (*it)->key) (*it)->apply(value.c_str(), channel);
}

// Works on its own copy and removes the line ending that read_line left, so that it does not end
// up inside the quotes of the message.
std::string shown_line(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

}  // namespace

// Returns 0 when the whole file was written and closed, and -1 for a null path or a failure to
// open, write or close. vp_dinfo is only read.
int vp_par2text(const char *path)
{
    // printf and strtod take their decimal sign from the numeric locale, and the file needs a
    // point. The object must therefore come before the first formatted number and stay in scope
    // until the last.
    CNumericLocale c_locale;
    TextOut out;
    write_identity(out);
    write_userdata(out);
    write_gsmdata(out);
    write_channels(out);

    // Binary mode, because TextOut already supplies CR LF; text mode on Windows would turn the
    // "\n" into a second CR LF pair.
    std::FILE *f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) return -1;
    const std::string &text = out.text();
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that it runs even after a failed write. Its result counts too, since
    // buffered data may reach the disk only at this point.
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : -1;
}

// Returns 0 on success, -2 if closing fails after the last line, and -1 for a null path, a failure
// to open or read, a wrong header or a malformed line. Lines take effect one by one, so after an
// error midway the fields set by earlier lines keep their new values.
int vp_text2par(const char *path)
{
    CNumericLocale c_locale;
    std::FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return -1;

    std::string line, value, key;
    size_t length = 0;
    // An empty file fails in read_line and a short first line fails in the comparison. Only the
    // first eight characters are compared, so the "\r" after them does no harm.
    if (!read_line(f, line, HEADER_LINE_MAX, length) || line.compare(0, sizeof HEADER - 1, HEADER) != 0) {
        std::fclose(f);
        return -1;
    }
    while (read_line(f, line, LINE_MAX_CHARS, length)) {
        int channel = 0;
        // An overlong line is refused as a whole: its tail must not be read as a line of its own.
        if (length > LINE_MAX_CHARS || !parse_line(line, value, key, channel)) {
            // Shows at most the first LINE_MAX_CHARS characters, as read_line has dropped the rest
            // of an overlong line.
            Message(MSG_WARNING, "Fkt. vp_text2par():\nError '%s'", shown_line(line).c_str());
            std::fclose(f);
            return -1;
        }
        // If a key occurs more than once, the last line wins.
        apply(key, value, channel);
    }
    // read_line ends the loop in the same way for a read error as for the end of the file, so the
    // two are told apart here. This must happen before fclose, after which f may no longer be
    // used.
    bool read_failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0) return -2;
    return read_failed ? -1 : 0;
}
