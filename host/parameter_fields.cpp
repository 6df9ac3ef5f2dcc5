// parameter_fields: the record's fields by the names of the parameter text file.
#include <host/parameter_fields.h>

#include <merix/gl.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

namespace host {

namespace {

// Where a field lives in the record and how it is stored.
struct Ref {
    // copy_field indexes its table of sizes with these values, so a new kind or another order has
    // to be followed there.
    enum Kind { U8, I32, U32, F64, Chars } kind;
    // Points into the record itself, so a Ref is good only as long as that record lives.
    void *p;
    int width = 0;  // Chars: the text's width in the image (the array holds one byte more)
};

// The overloads pick the kind from the field's C++ type, so the tables need not state it. A field
// of a type without an overload does not compile.
Ref ref(uint8_t &x) { return {Ref::U8, &x}; }
Ref ref(int32_t &x) { return {Ref::I32, &x}; }
Ref ref(uint32_t &x) { return {Ref::U32, &x}; }
Ref ref(double &x) { return {Ref::F64, &x}; }
// Takes the array by reference, as a plain pointer would lose N. One byte is set aside for the
// terminating zero: char[17] gives the width 16.
template <size_t N> Ref ref(char (&s)[N]) { return {Ref::Chars, s, static_cast<int>(N - 1)}; }

// How the windows let a user change a field.
enum class Edit {
    Fixed,        // shown only
    Number,       // an integer in [lo, hi]
    Signed,       // the same, shown with its sign
    Period,       // seconds, or a number in [lo, hi] of the windows' units "sec", "min", "hr"
    Either,       // lo or hi (a check box)
    Text,         // at most the field's width, printable
    Real,         // a finite number of single precision
    HkBits,       // a number in [lo, hi] whose bits are housekeeping channels the logger has
    ChannelType,  // one of the logger's selectable channel types
};

struct Row {
    const char *key;  // channel rows: what follows "sensordata[N]"
    // Decides whether the field can be set at all, which check it goes through and, for Signed,
    // how it is printed.
    Edit edit;
    // Used by the integer edits alone. Fixed, Text and Real rows carry 0, 0, and no code compares
    // a value with them.
    int64_t lo, hi;
    // Independent of edit: gsmdata.webport can be set but is false here, so copy_user_parameters
    // leaves the target's own port alone.
    bool in_file;  // vp_text2par applies it
    // Finds the field within a given record, so one table serves every record. c is the channel
    // and k the address byte; rows without them ignore both.
    Ref (*field)(vp_dinfo_t &d, int c, int k);
};

constexpr int64_t kU32 = 0xFFFFFFFF;
// A channel type from here on is a fixed built-in channel; the list offers the ones below.
constexpr int kFixedChannelType = 150;
constexpr int kStopModeNoRecord = 123;

// #define keeps the table to one line a field: F(expression of the field within d).
#define F(expr) [](vp_dinfo_t &d, int c, int k) { return (void)c, (void)k, ref(d.expr); }

// nodeinfo, dyn and osdata up to the channel size, in the file's order.
const Row kHead[] = {
    {"nodeinfo.pc_time", Edit::Fixed, 0, 0, false, F(nodeinfo.pc_time)},
    {"dyn.fileversion", Edit::Fixed, 0, 0, false, F(dyn.fileversion)},
    {"dyn.parameterversion", Edit::Fixed, 0, 0, false, F(dyn.parameterversion)},
    {"dyn.deviceversion", Edit::Fixed, 0, 0, false, F(dyn.deviceversion)},
    {"dyn.serverzeit", Edit::Fixed, 0, 0, false, F(dyn.serverzeit)},
    {"dyn.devicezeit", Edit::Fixed, 0, 0, false, F(dyn.devicezeit)},
    {"dyn.alarmzustand", Edit::Fixed, 0, 0, false, F(dyn.alarmzustand)},
    {"dyn.gsm_feldstaerke", Edit::Fixed, 0, 0, false, F(dyn.gsm_feldstaerke)},
    {"dyn.rtc_incpos", Edit::Fixed, 0, 0, false, F(dyn.rtc_incpos)},
    {"dyn.flash_sapos", Edit::Fixed, 0, 0, false, F(dyn.flash_sapos)},
    {"dyn.flash_size", Edit::Fixed, 0, 0, false, F(dyn.flash_size)},
    {"dyn.std_datenformat", Edit::Fixed, 0, 0, false, F(dyn.std_datenformat)},
    {"dyn.dirty_bits", Edit::Fixed, 0, 0, false, F(dyn.dirty_bits)},
    {"dyn.extra_flag", Edit::Fixed, 0, 0, false, F(dyn.extra_flag)},
    {"osdata.tk_flag", Edit::Fixed, 0, 0, false, F(osdata.tk_flag)},
    {"osdata.sno", Edit::Fixed, 0, 0, false, F(osdata.sno)},
    {"osdata.gsm_typ", Edit::Fixed, 0, 0, false, F(osdata.gsm_typ)},
    {"osdata.hk_bitmask", Edit::Fixed, 0, 0, false, F(osdata.hk_bitmask)},
    {"osdata.alarm_typ", Edit::Fixed, 0, 0, false, F(osdata.alarm_typ)},
    {"osdata.hw_pos", Edit::Fixed, 0, 0, false, F(osdata.hw_pos)},
    {"osdata.anz_lkan", Edit::Fixed, 0, 0, false, F(osdata.anz_lkan)},
    {"osdata.size_lkan", Edit::Fixed, 0, 0, false, F(osdata.size_lkan)},
};

// From the factory's parameter groups on: userdata (the parameter window) and gsmdata (its
// GSM/GPRS dialog), with the limits of their fields.
const Row kTail[] = {
    {"osdata.visbits", Edit::Fixed, 0, 0, false, F(osdata.visbits)},
    {"userdata.cookie", Edit::Fixed, 0, 0, false, F(userdata.cookie)},
    {"userdata.logger_pin", Edit::Number, 0, 65535, true, F(userdata.logger_pin)},
    {"userdata.general_change_flag", Edit::Fixed, 0, 0, false, F(userdata.general_change_flag)},
    {"userdata.period_change_flag", Edit::Fixed, 0, 0, false, F(userdata.period_change_flag)},
    {"userdata.periode", Edit::Period, 1, 86400, true, F(userdata.periode)},
    {"userdata.periode_offset", Edit::Period, 0, 65535, true, F(userdata.periode_offset)},
    {"userdata.periode_alarm", Edit::Period, 0, 65535, true, F(userdata.periode_alarm)},
    // 128 is no adjustment; the spin buttons go 8 steps either way.
    {"userdata.clock_adj_value", Edit::Number, 120, 136, true, F(userdata.clock_adj_value)},
    {"userdata.hkd_reload_value", Edit::Number, 0, 255, true, F(userdata.hkd_reload_value)},
    {"userdata.hkd_bits", Edit::HkBits, 0, 31, true, F(userdata.hkd_bits)},
    {"userdata.user_flags", Edit::Number, '0', 255, true, F(userdata.user_flags)},
    {"userdata.bus_ontime", Edit::Number, 1, 9999, true, F(userdata.bus_ontime)},
    {"userdata.rf_mode", Edit::Number, 0, 255, true, F(userdata.rf_mode)},
    // The window shows four seconds a count: 0..1020 s.
    {"userdata.sub_cnt", Edit::Number, 0, 255, true, F(userdata.sub_cnt)},
    {"userdata.bus_min", Edit::Number, 0, 120, true, F(userdata.bus_min)},
    {"userdata.bus_max", Edit::Number, 0, 240, true, F(userdata.bus_max)},
    {"userdata.bus_mode", Edit::Number, 0, 1, true, F(userdata.bus_mode)},
    {"userdata.loggername", Edit::Text, 0, 0, true, F(userdata.loggername)},
    {"userdata.live_mode", Edit::Number, 0, 2, true, F(userdata.live_mode)},
    {"userdata.stop_mode", Edit::Either, 0, kStopModeNoRecord, true, F(userdata.stop_mode)},
    {"gsmdata.gsm_mode", Edit::Number, 0, 1, true, F(gsmdata.gsm_mode)},
    {"gsmdata.gsm_feats", Edit::Number, 0, 255, true, F(gsmdata.gsm_feats)},
    {"gsmdata.gsm_feat2", Edit::Number, 0, 1, true, F(gsmdata.gsm_feat2)},
    {"gsmdata.mail_format", Edit::Number, 0, 4, true, F(gsmdata.mail_format)},
    // Hundredths of a degree: the dialog takes -40..20 degrees.
    {"gsmdata.modem_mintemp", Edit::Signed, -4000, 2000, true, F(gsmdata.modem_mintemp)},
    {"gsmdata.mail_periode", Edit::Period, 0, 2800000, true, F(gsmdata.mail_periode)},
    {"gsmdata.mail_offset", Edit::Period, 0, 2800000, true, F(gsmdata.mail_offset)},
    {"gsmdata.mail_periode_alarm", Edit::Period, 0, 2800000, true, F(gsmdata.mail_periode_alarm)},
    {"gsmdata.gsm_airtime", Edit::Period, 0, 2800000, true, F(gsmdata.gsm_airtime)},
    {"gsmdata.gmt_versatz", Edit::Signed, -86400, 86400, true, F(gsmdata.gmt_versatz)},
    {"gsmdata.gsm_spin", Edit::Text, 0, 0, true, F(gsmdata.gsm_spin)},
    {"gsmdata.gprs_apn", Edit::Text, 0, 0, true, F(gsmdata.gprs_apn)},
    {"gsmdata.pppuser", Edit::Text, 0, 0, true, F(gsmdata.pppuser)},
    {"gsmdata.ppppass", Edit::Text, 0, 0, true, F(gsmdata.ppppass)},
    {"gsmdata.webhost", Edit::Text, 0, 0, true, F(gsmdata.webhost)},
    {"gsmdata.webscript", Edit::Text, 0, 0, true, F(gsmdata.webscript)},
    {"gsmdata.webport", Edit::Number, 1, 65534, false, F(gsmdata.webport)},
    {"gsmdata.receiver_mail", Edit::Text, 0, 0, true, F(gsmdata.receiver_mail)},
    {"gsmdata.alarm_mail_1", Edit::Text, 0, 0, true, F(gsmdata.alarm_mail_1)},
    {"gsmdata.alarm_mail_2", Edit::Text, 0, 0, true, F(gsmdata.alarm_mail_2)},
    {"gsmdata.alarm_mail_3", Edit::Text, 0, 0, true, F(gsmdata.alarm_mail_3)},
    {"gsmdata.alarm_mail_4", Edit::Text, 0, 0, true, F(gsmdata.alarm_mail_4)},
};

// One channel's record (the channel page).
const Row kChannel[] = {
    {".offset", Edit::Real, 0, 0, true, F(sensordata[c].offset)},
    {".steilheit", Edit::Real, 0, 0, true, F(sensordata[c].steilheit)},
    {".einheit", Edit::Text, 0, 0, true, F(sensordata[c].einheit)},
    {".alarm_hi", Edit::Real, 0, 0, true, F(sensordata[c].alarm_hi)},
    {".alarm_low", Edit::Real, 0, 0, true, F(sensordata[c].alarm_low)},
    {".id", Edit::Number, 0, 65535, false, F(sensordata[c].id)},
    {".action", Edit::Number, 0, 15, true, F(sensordata[c].action)},
    {".physkan", Edit::ChannelType, 0, 255, true, F(sensordata[c].physkan)},
    {".src_index", Edit::Number, 0, 15, true, F(sensordata[c].src_index)},
    {".sno24", Edit::Number, 0, 0xFFFFFF, true, F(sensordata[c].sno24)},
    {".messbits", Edit::Number, 0, 65535, true, F(sensordata[c].messbits)},
    {".extra.ds1820_flag", Edit::Number, 0, 1, true, F(sensordata[c].extra.ds1820_flag)},
};

// The eight bytes of a channel's sensor address, written only while its flag is set.
const Row kAddress = {".extra.ds1820_adr", Edit::Number, 0, 255, true, F(sensordata[c].extra.ds1820_adr[k])};

#undef F

// Lets the read paths share the tables' accessors, which take a record that can be changed. The
// Ref must not be written through, as the record behind it may be const.
Ref field_of(const Row &row, const vp_dinfo_t &d, int c = 0, int k = 0)
{
    return row.field(const_cast<vp_dinfo_t &>(d), c, k);  // read only
}

// The number comes from the record and is cut to MAXLKAN, so that loops over it stay within
// sensordata.
int channel_count(const vp_dinfo_t &d) { return d.osdata.anz_lkan < MAXLKAN ? d.osdata.anz_lkan : MAXLKAN; }

// 0 as "0", large and small magnitudes with an exponent, the rest with six decimals: the file's rule.
std::string real_text(double v)
{
    // Covers minus zero too, which would otherwise get a sign and decimals.
    if (v == 0) return "0";
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : v < 0 ? "-inf" : "inf";
    char buf[64];
    const double a = std::fabs(v);
    // 0.5 becomes "0.500000", 0.005 becomes "5.000000e-03" and 150000 becomes "1.500000e+05".
    // Fixed form is used only up to 110000, so the buffer is ample.
    const auto format = a > 110000 || a < 0.01 ? std::chars_format::scientific : std::chars_format::fixed;
    const auto r = std::to_chars(buf, buf + sizeof buf, v, format, 6);
    std::string s(buf, r.ptr);
    // printf writes the exponent with at least two digits, and so does the file.
    if (const size_t e = s.find('e'); e != std::string::npos && s.size() - e == 3) s.insert(e + 2, "0");
    return s;
}

std::string text_of(const Ref &r, bool with_sign)
{
    switch (r.kind) {
    case Ref::U8: return std::to_string(*static_cast<uint8_t *>(r.p));
    case Ref::U32: return std::to_string(*static_cast<uint32_t *>(r.p));
    case Ref::I32: {
        const int32_t v = *static_cast<int32_t *>(r.p);
        // Without the sign a negative number appears as its 32-bit pattern: -1 is printed as
        // 4294967295. Rows with Edit::Signed print -1.
        return with_sign ? std::to_string(v) : std::to_string(static_cast<uint32_t>(v));
    }
    case Ref::F64: return real_text(*static_cast<double *>(r.p));
    // The length is bounded by the array, so a text without a terminating zero does not run into
    // the next field.
    case Ref::Chars: {
        // A line break in a text would end its line early: the file writes control characters as blanks.
        std::string s(static_cast<const char *>(r.p), strnlen(static_cast<const char *>(r.p), r.width + 1));
        for (char &ch : s)
            if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
        return s;
    }
    }
    return "";
}

// Makes the printed line for one row. The key is passed in because a channel row knows only the
// part after "sensordata[N]".
ParameterLine line_of(const Row &row, const vp_dinfo_t &d, std::string key, int c = 0, int k = 0)
{
    const Ref r = field_of(row, d, c, k);
    const ParameterLine::Type type = r.kind == Ref::Chars ? ParameterLine::Text
                                     : r.kind == Ref::F64 ? ParameterLine::Real
                                                          : ParameterLine::Integer;
    // A line counts as settable as soon as its row is not Fixed. check_parameter may still refuse
    // it for this particular logger.
    return {type, std::move(key), text_of(r, row.edit == Edit::Signed), row.edit != Edit::Fixed};
}

std::string channel_key(int c, const char *rest) { return "sensordata[" + std::to_string(c) + "]" + rest; }

std::string address_key(int c, int k) { return channel_key(c, kAddress.key) + "[" + std::to_string(k) + "]"; }

// A key taken apart: its row, and the channel and address byte it names.
struct Target {
    // Null means that the key names no field, and then the other members say nothing reliable.
    const Row *row = nullptr;
    int c = 0, k = 0;
    // Set once the channel's index has been read, even if the rest of the key turns out to be
    // unknown.
    bool channel = false;
};

// "[N]" at text[at]: N in 0..limit-1; at is moved past the bracket.
bool read_index(const std::string &text, size_t &at, int limit, int &n)
{
    if (at >= text.size() || text[at] != '[') return false;
    const size_t close = text.find(']', at);
    // Allows one or two digits: in "[12]" the brackets are 3 apart, in "[123]" 4. That also keeps
    // n far from overflowing.
    if (close == std::string::npos || close == at + 1 || close - at > 3) return false;
    n = 0;
    for (size_t i = at + 1; i < close; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        n = n * 10 + (text[i] - '0');
    }
    at = close + 1;
    // The limit is tested last, when at has already moved, so at is of use only after true.
    return n < limit;
}

// Takes the key apart by hand and searches the tables from front to end. It looks at no record, so
// whether this logger has the channel is left to check_parameter.
Target find_target(const std::string &key)
{
    Target t;
    static const std::string channel = "sensordata";
    if (key.rfind(channel, 0) == 0) {
        size_t at = channel.size();
        if (!read_index(key, at, MAXLKAN, t.c)) return t;
        t.channel = true;
        const std::string rest = key.substr(at);
        // Address bytes need their own branch, since a second index follows the name:
        // "sensordata[2].extra.ds1820_adr[5]" gives c = 2 and k = 5. The comparison with
        // rest.size() refuses anything after the last bracket.
        if (rest.rfind(kAddress.key, 0) == 0) {
            size_t a = std::strlen(kAddress.key);
            if (read_index(rest, a, 8, t.k) && a == rest.size()) t.row = &kAddress;
            return t;
        }
        for (const Row &r : kChannel)
            if (rest == r.key) t.row = &r;
        return t;
    }
    for (std::span<const Row> rows : {std::span<const Row>(kHead), std::span<const Row>(kTail)})
        for (const Row &r : rows)
            if (key == r.key) t.row = &r;
    return t;
}

bool read_integer(const std::string &text, int64_t &v)
{
    const char *end = text.data() + text.size();
    // from_chars takes no leading '+', so it is stepped over, though not when it is the whole
    // text. Blanks are not skipped, and a number too large for 64 bits comes back as an error.
    const auto r = std::from_chars(text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0), end, v);
    // The whole text must have been used: "12x" fails, although v is 12 by then.
    return r.ec == std::errc() && r.ptr == end;
}

// "600", "10 min", "2hr": the count and its unit's seconds.
bool read_period(const std::string &text, int64_t &count, int64_t &unit)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    std::string name = text.substr(digits);
    if (!name.empty() && name[0] == ' ') name.erase(0, 1);
    // Unit 0 marks an unknown name and makes the return below false.
    unit = name.empty() || name == "sec" ? 1 : name == "min" ? 60 : name == "hr" ? 3600 : 0;
    // Nine digits at most keep count * unit well inside 64 bits, even with hours. A sign is no
    // digit and is refused. "10 min" gives count 10 and unit 60.
    return digits > 0 && digits <= 9 && unit != 0 && read_integer(text.substr(0, digits), count);
}

bool read_real(const std::string &text, double &v)
{
    const char *end = text.data() + text.size();
    // Reads a decimal point whatever the locale, and an exponent as in "-2.5e-3".
    const auto r = std::from_chars(text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0), end, v);
    // from_chars accepts "inf" and "nan", which isfinite turns away. The field is a double, but
    // the value must fit a float: 1e39 is refused.
    return r.ec == std::errc() && r.ptr == end && std::isfinite(v) &&
           std::fabs(v) <= std::numeric_limits<float>::max();
}

std::string range(const std::string &key, int64_t lo, int64_t hi, const std::string &value)
{
    return key + " takes " + std::to_string(lo) + ".." + std::to_string(hi) + ", not '" + value + "'";
}

std::string check_text(const std::string &key, const Ref &r, const std::string &value)
{
    // Counts bytes, and leaves room for the terminating zero that store copies along.
    if (static_cast<int>(value.size()) > r.width)
        return key + " takes at most " + std::to_string(r.width) + " characters, not " +
               std::to_string(value.size());
    for (unsigned char ch : value)
        // 0xFF pads a text in the image: it would end it there.
        if (ch < 0x20 || ch == 0x7F || ch == 0xFF) return key + " takes no control characters";
    return "";
}

// A channel type from the logger's list of types (up to the first 255) below the fixed ones.
std::string check_channel_type(const vp_dinfo_t &d, const Target &t, const std::string &key, int64_t v)
{
    // The type the channel has now decides first: a built-in channel keeps its type whatever is
    // asked for. The message counts channels from 1, the key from 0.
    if (d.sensordata[t.c].physkan >= kFixedChannelType)
        return key + " cannot be changed: channel " + std::to_string(t.c + 1) + " is a fixed built-in channel";
    std::string offered;
    for (uint8_t type : d.osdata.pkan_typ) {
        // 255 ends the list, so entries behind it are not offered. Fixed types within the list are
        // passed over and are missing from the message too.
        if (type == 255) break;
        if (type >= kFixedChannelType) continue;
        if (type == v) return "";
        offered += (offered.empty() ? "" : ", ") + std::to_string(type);
    }
    return key + " takes a channel type this logger offers (" + (offered.empty() ? "none" : offered) + "), not " +
           std::to_string(v);
}

// Checks the integer edits in steps: periods on their own, then the plain range, then the rules
// that depend on the logger. An empty return means the value may be stored.
std::string check_number(const vp_dinfo_t &d, const Target &t, const std::string &key, const std::string &value)
{
    const Row &row = *t.row;
    int64_t v = 0;
    if (row.edit == Edit::Period) {
        int64_t count = 0, unit = 0;
        // The limits apply to the count as typed, and the product must only fit 32 bits. For
        // userdata.periode "2 hr" passes as 2 and is stored as 7200. For gsmdata.mail_periode
        // "1200000 hr" is within the count's range but makes 4320000000 s and is refused.
        if (!read_period(value, count, unit) || count < row.lo || count > row.hi || count * unit > kU32)
            return key + " takes " + std::to_string(row.lo) + ".." + std::to_string(row.hi) +
                   " seconds, minutes ('10 min') or hours ('2 hr'), not '" + value + "'";
        return "";
    }
    if (!read_integer(value, v)) return range(key, row.lo, row.hi, value);
    // The two values are alternatives, not ends of a range, so this test has to come before the
    // range test.
    if (row.edit == Edit::Either) {
        if (v == row.lo || v == row.hi) return "";
        return key + " takes " + std::to_string(row.lo) + " or " + std::to_string(row.hi) + ", not '" + value +
               "'";
    }
    if (v < row.lo || v > row.hi) return range(key, row.lo, row.hi, value);
    if (row.edit == Edit::HkBits) {
        // The window offers a box only for the housekeeping channels the logger has.
        const int64_t changed = (v ^ d.userdata.hkd_bits) & ~int64_t(d.osdata.hk_bitmask);
        if (changed != 0)
            return key + ": this logger has no housekeeping channel for bit mask " + std::to_string(changed) +
                   " (osdata.hk_bitmask " + std::to_string(d.osdata.hk_bitmask) + ")";
    }
    if (row.edit == Edit::ChannelType) return check_channel_type(d, t, key, v);
    return "";
}

// The dialog marks the alarm recipients that are phone numbers (text messages) in gsm_feats
// bits 4..7; bit 4 is also "Verbose", which a changed first recipient never clears.
int phone_digits(const char *text)
{
    // Zero means no phone number: an empty text, blanks alone or any character besides digits,
    // '+', blank and tab. "+49 170" gives 6.
    int n = 0;
    for (const char *p = text; *p; ++p) {
        if ((*p >= '0' && *p <= '9') || *p == '+') ++n;
        else if (*p != ' ' && *p != '\t') return 0;
    }
    return n;
}

void mark_phone_recipients(vp_gsmdata_t &g)
{
    const char *recipients[] = {g.alarm_mail_1, g.alarm_mail_2, g.alarm_mail_3, g.alarm_mail_4};
    // Clears bits 5..7 and keeps 0..4, then sets one bit per phone number. With 0xE1 and a number
    // only in the second recipient, 0x01 is kept and 0x20 added, which gives 0x21.
    uint8_t feats = g.gsm_feats & 0x1F;
    for (int i = 0; i < 4; ++i)
        if (phone_digits(recipients[i]) > 0) feats |= static_cast<uint8_t>(0x10u << i);
    g.gsm_feats = feats;
}

// Turns an accepted text into the number to store, a period in seconds. The 0 for an unreadable
// text is no error report; the check has to come before.
int64_t integer_of(const Row &row, const std::string &value)
{
    int64_t v = 0, unit = 1;
    if (row.edit == Edit::Period) return read_period(value, v, unit) ? v * unit : 0;
    return read_integer(value, v) ? v : 0;
}

// Stores a value that check_parameter let through.
void store(const Row &row, const Ref &r, const std::string &value)
{
    double real = 0;
    if (r.kind == Ref::F64) read_real(value, real);
    // Texts and reals bring no integer, so only the other kinds are parsed here.
    const int64_t v = r.kind == Ref::Chars || r.kind == Ref::F64 ? 0 : integer_of(row, value);
    switch (r.kind) {
    case Ref::U8: *static_cast<uint8_t *>(r.p) = static_cast<uint8_t>(v); break;
    // An I32 field takes the low 32 bits, so a pattern such as 4294967295 would come back as the
    // -1 it was printed from.
    case Ref::I32: *static_cast<int32_t *>(r.p) = static_cast<int32_t>(v); break;
    case Ref::U32: *static_cast<uint32_t *>(r.p) = static_cast<uint32_t>(v); break;
    case Ref::F64: *static_cast<double *>(r.p) = real; break;
    // The extra byte is the terminating zero. The copy fits only because check_text has limited
    // the size to the width.
    case Ref::Chars: std::memcpy(r.p, value.c_str(), value.size() + 1); break;
    }
}

// Both refs must come from the same row, since kind and width are taken from the source alone.
void copy_field(const Ref &from, const Ref &to)
{
    // Bytes per kind in the order of Ref::Kind. The 0 for Chars is never used, as a text's size
    // comes from its width plus the terminating zero.
    static constexpr size_t kSize[] = {1, 4, 4, 8, 0};
    const size_t n = from.kind == Ref::Chars ? static_cast<size_t>(from.width) + 1 : kSize[from.kind];
    std::memcpy(to.p, from.p, n);
}

}  // namespace

// Lists the record in the parameter file's order: the head, the factory's types and coefficients,
// the user and modem settings, then the channels. The number of lines varies with the channel
// count and with the sensor address flags.
std::vector<ParameterLine> parameter_lines(const vp_dinfo_t &d)
{
    std::vector<ParameterLine> out;
    for (const Row &r : kHead) out.push_back(line_of(r, d, r.key));
    // Factory arrays have no rows in the tables, so their lines are made here and are marked as
    // not settable.
    auto fixed = [&](std::string key, std::string value) {
        out.push_back({ParameterLine::Integer, std::move(key), std::move(value), false});
    };
    for (int i = 0; i < 32; ++i)
        fixed("osdata.pkan_typ[" + std::to_string(i) + "]", std::to_string(d.osdata.pkan_typ[i]));
    for (int i = 0; i < 16; ++i) {
        fixed("osdata.koeff_typ[" + std::to_string(i) + "]", std::to_string(d.osdata.koeff_typ[i]));
        out.push_back({ParameterLine::Real, "osdata.koeff[" + std::to_string(i) + "].f",
                       real_text(d.osdata.koeff[i].f), false});
    }
    for (const Row &r : kTail) out.push_back(line_of(r, d, r.key));
    for (int c = 0; c < channel_count(d); ++c) {
        for (const Row &r : kChannel) out.push_back(line_of(r, d, channel_key(c, r.key), c));
        // A channel whose flag is 0 gets no address lines, so two records can differ in which keys
        // they list.
        if (d.sensordata[c].extra.ds1820_flag == 0) continue;
        for (int k = 0; k < 8; ++k) out.push_back(line_of(kAddress, d, address_key(c, k), c, k));
    }
    return out;
}

// Returns the reason for a refusal, or an empty text if set_parameter may store the value. The
// order counts: the row must exist before its edit is read, and the channel must be in range
// before its record is looked at.
std::string check_parameter(const vp_dinfo_t &d, const std::string &key, const std::string &value)
{
    const Target t = find_target(key);
    if (!t.row) return "no parameter '" + key + "'";
    if (t.row->edit == Edit::Fixed)
        return key + " cannot be set: identity, state and factory data stay the logger's own";
    // find_target allows any index below MAXLKAN; this narrows it to the channels the logger has.
    if (t.channel && t.c >= channel_count(d))
        return key + ": this logger has " + std::to_string(channel_count(d)) + " channels (sensordata[0] .. [" +
               std::to_string(channel_count(d) - 1) + "])";
    if (t.row == &kAddress && d.osdata.size_lkan < VP_SIZE_LKAN_DS1820)
        return key + ": this logger's channel records carry no sensor address";
    // The answer depends on a global flag besides the record, so the same assignment can be
    // refused now and accepted once the flag is set.
    if (key.rfind("gsmdata.", 0) == 0 && d.osdata.gsm_typ == 0 && !global_miniupload_flag)
        return key + ": this logger has no modem; its internet settings apply only with the optional internet "
                     "upload switched on in the program's setup";
    const Ref r = field_of(*t.row, d, t.c, t.k);
    switch (t.row->edit) {
    case Edit::Text: return check_text(key, r, value);
    case Edit::Real: {
        double v = 0;
        return read_real(value, v) ? "" : key + " takes a number such as 1.5 or -2.5e-3, not '" + value + "'";
    }
    default: return check_number(d, t, key, value);
    }
}

// Applies one assignment to d. On any refusal d is left untouched and the reason is returned.
std::string set_parameter(vp_dinfo_t &d, const std::string &assignment)
{
    // Splits at the first '=', so a value may hold more of them: "gsmdata.webscript=a?b=c" sets
    // "a?b=c". An empty value passes for a text field and clears it.
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0) return "'" + assignment + "' is not NAME=VALUE";
    const std::string key = assignment.substr(0, eq), value = assignment.substr(eq + 1);
    if (std::string why = check_parameter(d, key, value); !why.empty()) return why;
    // The key is looked up again for its place; row cannot be null here, because check_parameter
    // has refused unknown keys.
    const Target t = find_target(key);
    store(*t.row, t.row->field(d, t.c, t.k), value);
    // Comes after the store, since it reads all four recipients as they are now. Bits 5..7 of an
    // earlier gsm_feats assignment are replaced by this.
    if (key.rfind("gsmdata.alarm_mail_", 0) == 0) mark_phone_recipients(d.gsmdata);
    return "";
}

// Carries over the fields marked in_file. Identity, state and factory data of the target stay, as
// do settings outside the file such as the channel's id.
void copy_user_parameters(const vp_dinfo_t &from, vp_dinfo_t &to)
{
    for (const Row &r : kTail)
        if (r.in_file) copy_field(field_of(r, from), r.field(to, 0, 0));
    // Goes over all MAXLKAN records, not just the channels in use, so neither record's channel
    // count matters.
    for (int c = 0; c < MAXLKAN; ++c) {
        for (const Row &r : kChannel)
            if (r.in_file) copy_field(field_of(r, from, c), r.field(to, c, 0));
        // Address bytes are copied whatever the flag says; the flag itself travels with the rows
        // above.
        for (int k = 0; k < 8; ++k) copy_field(field_of(kAddress, from, c, k), kAddress.field(to, c, k));
    }
}

// Compares the printed lines of two records rather than their memory, so numbers that print alike
// count as unchanged.
std::vector<ParameterChange> parameter_changes(const vp_dinfo_t &before, const vp_dinfo_t &after)
{
    std::vector<ParameterChange> out;
    const std::vector<ParameterLine> a = parameter_lines(before), b = parameter_lines(after);
    for (const ParameterLine &n : b) {
        if (!n.settable) continue;
        // Matched by key, not by position, because switching on a sensor address adds eight lines.
        // A key missing in before is reported with an empty old value.
        std::string old;
        for (const ParameterLine &o : a)
            if (o.key == n.key) old = o.value;
        if (old != n.value) out.push_back({n.key, old, n.value});
    }
    return out;
}

}  // namespace host
