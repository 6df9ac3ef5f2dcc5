// Scenario loader: JSON text -> Scenario, strict (unknown keys and bad values are errors, so
// that a typo never silently changes the world).
#include "scenario.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace tavosim {

using nlohmann::json;

// Turns JSON text into a Scenario in two stages: parse_json builds a tree, then build_scenario
// walks it from the top down, handing the larger nested objects to the parse_ functions. The walk
// goes through Obj, which carries the path for messages and the set of keys read so far: a
// function reads its keys with defaults and bounds, and finish() then complains about what was
// left over. Checks across dongles and loggers come last, once both lists are read. Bad input
// surfaces as ScenarioError, to which load_scenario adds the file path. Small helpers for time
// counts and seed derivation close the file.
constexpr size_t kMaxChannelsInScenario = 48;

namespace {

// The library's tree builder that also keeps where the text went wrong: a number too large for
// a double (out_of_range) carries no place of its own, unlike a syntax error.
class PlacedDomParser : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    using json_sax_dom_parser::json_sax_dom_parser;
    // Hides the base method rather than overriding it. That is enough because sax_parse is a
    // template on the handler type and so calls this one. The offset must be stored before the
    // base call, which throws.
    template <class Exception> bool parse_error(size_t offset, const std::string &token, const Exception &ex)
    {
        offset_ = offset;
        return json_sax_dom_parser::parse_error(offset, token, ex);
    }
    size_t offset() const { return offset_; }

private:
    size_t offset_ = 0;
};

// "line L, column C" of a byte offset (the offset counts the byte that failed).
std::string place_of(std::string_view text, size_t offset)
{
    // An error at the end of the text can report an offset past the last byte, so it is clamped
    // before it is used as an iterator distance.
    size_t end = std::min(offset, text.size());
    size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + end, '\n'));
    // The search starts at the failing byte itself, index end - 1. For "{", a newline, two spaces
    // and "x" with offset 5, one newline lies before the end, so the line is 2; the newline is at
    // index 1 and the column is 5 - 1 - 1 = 3.
    size_t line_start = text.rfind('\n', end ? end - 1 : 0);
    size_t column = line_start == std::string_view::npos || line == 1 ? end : end - line_start - 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The parser fills root through the handler, so root must exist before sax and be returned only
// after a complete parse. Library exceptions are turned into ScenarioError here.
json parse_json(std::string_view text)
{
    json root;
    PlacedDomParser sax(root);
    try {
        json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true, true);
    } catch (const json::parse_error &e) {
        // This handler must stand before the one for json::exception, its base class. A
        // parse_error already names line and column in its message, so place_of is not added.
        throw ScenarioError(std::string("not valid JSON: ") + e.what());
    } catch (const json::exception &e) {
        throw ScenarioError(std::string("not valid JSON: ") + e.what() + " at " + place_of(text, sax.offset()));
    }
    return root;
}

// An integer of the text as int64_t; none for other values and for unsigned ones beyond it.
std::optional<int64_t> integer_of(const json &v)
{
    // The unsigned test comes first because is_number_integer() is also true for unsigned values,
    // and get<int64_t>() would turn one above INT64_MAX into a negative number that might then
    // pass a range check.
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    if (!v.is_number_integer()) return std::nullopt;
    return v.get<int64_t>();
}

// Walks one JSON object, remembers the keys read and complains about the others.
class Obj {
public:
    // Keeps a reference to the JSON node, not a copy, so the parsed tree must outlive the Obj. The
    // path is the prefix of every message, such as "loggers[2].memory".
    Obj(const json &j, std::string path) : j_(j), path_(std::move(path))
    {
        if (!j_.is_object()) fail("an object is expected");
    }

    [[noreturn]] void fail(const std::string &what) const { throw ScenarioError(path_ + ": " + what); }
    std::string at(const std::string &key) const { return path_ + "." + key; }

    // Marks the key as read, which is what finish() relies on, so a key must be looked up here
    // even when its value is then refused. A null value counts as absent and gives the default.
    // The returned pointer points into the tree.
    const json *find(const std::string &key)
    {
        auto it = j_.find(key);
        if (it == j_.end() || it->is_null()) return nullptr;
        used_.insert(key);
        return &*it;
    }

    // Integers also as strings: "0x1A2B", "#01A2B3" or "01A2B3" (hexadecimal) for serials.
    int64_t integer(const std::string &key, int64_t def, int64_t lo, int64_t hi, bool hex_text = false)
    {
        const json *v = find(key);
        // The default is returned without a range check. Callers use this to give an absent key a
        // value that the text itself could not give, such as -1 where the range starts at 0.
        if (!v) return def;
        return checked_integer(*v, at(key), lo, hi, hex_text);
    }

    // One integer value at place `where`, as integer() reads it.
    int64_t checked_integer(const json &v, const std::string &where, int64_t lo, int64_t hi, bool hex_text) const
    {
        int64_t n = 0;
        if (v.is_number_integer()) {
            std::optional<int64_t> i = integer_of(v);
            if (!i) fail(where + ": too large");
            n = *i;
        } else if (v.is_string()) {
            std::string s = v.get<std::string>();
            if (!s.empty() && s[0] == '#') s.erase(0, 1);
            // With hex_text a string is always hexadecimal, so "1000" means 4096 while the JSON
            // number 1000 stays 1000. Otherwise base 0 follows the C prefixes: "0x10" is 16, "010"
            // is octal 8 and "10" is ten.
            int base = hex_text ? 16 : 0;
            size_t used = 0;
            try {
                n = std::stoll(s, &used, base);
            } catch (const std::exception &) {
                // stoll throws on text without digits and on overflow. npos cannot equal the text
                // length, so both cases end in the "not a number" failure below.
                used = std::string::npos;
            }
            // stoll stops at the first character it cannot use, so the count must reach the end of
            // the text: "12ab" in base 0 uses 2 of 4 characters and is refused. The message quotes
            // the text as written, with its '#'.
            if (s.empty() || used != s.size()) fail(where + ": not a number: \"" + v.get<std::string>() + "\"");
        } else {
            fail(where + ": an integer is expected");
        }
        if (n < lo || n > hi)
            fail(where + ": " + std::to_string(n) + " is outside " + std::to_string(lo) + ".." +
                 std::to_string(hi));
        return n;
    }

    double real(const std::string &key, double def, double lo, double hi)
    {
        const json *v = find(key);
        if (!v) return def;
        if (!v->is_number()) fail(at(key) + ": a number is expected");
        double d = v->get<double>();
        // Written as a negated "inside" test so that a NaN, for which both comparisons are false,
        // would fail too.
        if (!(d >= lo && d <= hi)) fail(at(key) + ": " + std::to_string(d) + " is out of range");
        return d;
    }

    bool boolean(const std::string &key, bool def)
    {
        const json *v = find(key);
        if (!v) return def;
        if (!v->is_boolean()) fail(at(key) + ": true or false is expected");
        return v->get<bool>();
    }

    std::string text(const std::string &key, const std::string &def, size_t max_len)
    {
        const json *v = find(key);
        if (!v) return def;
        if (!v->is_string()) fail(at(key) + ": a text is expected");
        std::string s = v->get<std::string>();
        // size() counts bytes, so in UTF-8 an umlaut takes two of the allowed length.
        if (s.size() > max_len) fail(at(key) + ": longer than " + std::to_string(max_len) + " characters");
        for (char c : s)
            if (c == 0 || static_cast<unsigned char>(c) == 0xFF) fail(at(key) + ": holds a NUL or 0xFF byte");
        return s;
    }

    // A time count, or "YYYY-MM-DD HH:MM:SS" local time.
    std::optional<uint32_t> time(const std::string &key)
    {
        const json *v = find(key);
        if (!v) return std::nullopt;
        if (v->is_number_integer()) {
            // An integer too large for int64_t becomes -1 here and so falls into the same range
            // error as a negative one.
            int64_t n = integer_of(*v).value_or(-1);
            if (n < 0 || n > 0xFFFFFFFFll) fail(at(key) + ": time count out of range");
            return static_cast<uint32_t>(n);
        }
        int y, mo, d, h, mi, s, used = 0;
        std::string t = v->is_string() ? v->get<std::string>() : std::string();
        // %n stores how many characters were consumed without adding to the return value, so six
        // fields and t[used] == 0 together mean that nothing follows the seconds. A failed match
        // ends the condition at once, before the unset fields are read. %d accepts a minus sign,
        // hence the tests for negative hours, minutes and seconds.
        if (std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 || t[used] != 0 ||
            y < 1998 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 ||
            mi < 0 || s < 0)
            fail(at(key) + ": a time count or \"YYYY-MM-DD HH:MM:SS\" (1998..2099) is expected");
        return time_count(y, mo, d, h, mi, s);
    }

    const json &array(const std::string &key, size_t max_len)
    {
        // Static because the function returns a reference: callers bind the result and loop over
        // it after the call, so an absent list needs an empty one that outlives it.
        static const json empty = json::array();
        const json *v = find(key);
        if (!v) return empty;
        if (!v->is_array()) fail(at(key) + ": a list is expected");
        if (v->size() > max_len) fail(at(key) + ": more than " + std::to_string(max_len) + " entries");
        return *v;
    }

    // The nested Obj has its own set of used keys. Finishing the parent does not check inside it,
    // so whoever reads it must call finish() on it as well.
    std::optional<Obj> object(const std::string &key)
    {
        const json *v = find(key);
        if (!v) return std::nullopt;
        return Obj(*v, at(key));
    }

    // Must run after the last lookup, since a key not yet asked for counts as unknown. Null values
    // pass, as find() treats them as absent, and so do keys that begin with "_", which leaves room
    // for notes in the file.
    void finish() const
    {
        for (auto it = j_.begin(); it != j_.end(); ++it)
            if (!used_.count(it.key()) && !it.value().is_null() && it.key().rfind("_", 0) != 0)
                fail("unknown key \"" + it.key() + "\"");
    }

    const std::string &path() const { return path_; }

private:
    const json &j_;
    std::string path_;
    std::set<std::string> used_;
};

// Integers of a list, each checked.
std::vector<int64_t> int_list(const Obj &o, const json &list, const std::string &key, int64_t lo, int64_t hi)
{
    std::vector<int64_t> v;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string where = o.at(key) + "[" + std::to_string(i) + "]";
        // Unlike the serial, address and code lists, which go through checked_integer, this one
        // takes JSON integers only; a string such as "0x10" is refused. Order and duplicates are
        // kept as given.
        if (!list[i].is_number_integer()) o.fail(where + ": an integer is expected");
        std::optional<int64_t> n = integer_of(list[i]);
        if (!n || *n < lo || *n > hi) o.fail(where + ": " + list[i].dump() + " out of range");
        v.push_back(*n);
    }
    return v;
}

// Serials of a list, written as "serial" is.
std::vector<uint32_t> serial_list(const Obj &o, const json &list, const std::string &key)
{
    std::vector<uint32_t> v;
    for (size_t i = 0; i < list.size(); ++i)
        v.push_back(static_cast<uint32_t>(
            o.checked_integer(list[i], o.at(key) + "[" + std::to_string(i) + "]", 0x10, 0xEFFFFF, true)));
    return v;
}

// Memory addresses of a list (data memory positions).
std::vector<uint32_t> address_list(const Obj &o, const json &list, const std::string &key)
{
    std::vector<uint32_t> v;
    for (size_t i = 0; i < list.size(); ++i)
        v.push_back(static_cast<uint32_t>(
            o.checked_integer(list[i], o.at(key) + "[" + std::to_string(i) + "]", 0, 0xFFFFFFFF, false)));
    return v;
}

// Frame or radio codes of a list (each a byte).
std::vector<int> code_list(const Obj &o, const json &list, const std::string &key)
{
    std::vector<int> v;
    for (size_t i = 0; i < list.size(); ++i)
        v.push_back(static_cast<int>(
            o.checked_integer(list[i], o.at(key) + "[" + std::to_string(i) + "]", 0, 255, false)));
    return v;
}

// "4.5" -> 0x45 (the nibbles of dyn.deviceversion), or an integer byte.
int firmware_byte(Obj &o, const std::string &key, int def)
{
    const json *v = o.find(key);
    if (!v) return def;
    if (v->is_number_integer()) {
        // An integer is the finished byte, not a major version: 69 is 0x45, the same as "4.5". A
        // JSON number 4.5 is neither an integer nor a string and is refused below.
        int64_t n = integer_of(*v).value_or(-1);
        if (n < 0 || n > 255) o.fail(o.at(key) + ": 0..255 expected");
        return static_cast<int>(n);
    }
    unsigned major = 0, minor = 0;
    char end = 0;
    // The %c catches trailing text: "4.5" fills two fields, "4.5b" fills three and fails. Each
    // part must fit a nibble, so "4.12" gives 4 << 4 | 12 = 0x4C and "4.16" is refused.
    if (!v->is_string() || std::sscanf(v->get<std::string>().c_str(), "%u.%u%c", &major, &minor, &end) != 2 ||
        major > 15 || minor > 15)
        o.fail(o.at(key) + ": \"major.minor\" with 0..15 each is expected");
    return static_cast<int>(major << 4 | minor);
}

// Accepts a list of exactly eight integers. The function can end without a return because fail()
// is [[noreturn]].
std::array<uint8_t, 8> rom_bytes(const Obj &o, const json &v, const std::string &key)
{
    std::array<uint8_t, 8> rom{};
    if (v.is_array() && v.size() == 8) {
        for (size_t i = 0; i < 8; ++i) {
            int64_t n = integer_of(v[i]).value_or(-1);
            if (n < 0 || n > 255) o.fail(o.at(key) + ": eight bytes 0..255 are expected");
            rom[i] = static_cast<uint8_t>(n);
        }
        return rom;
    }
    o.fail(o.at(key) + ": a list of eight bytes is expected");
}

Signal parse_signal(Obj o)
{
    Signal s;
    // The kind has to be read before the amplitude, whose default depends on it.
    std::string kind = o.text("kind", "sine", 16);
    if (kind == "constant") s.kind = Signal::Kind::Constant;
    else if (kind == "sine") s.kind = Signal::Kind::Sine;
    else if (kind == "ramp") s.kind = Signal::Kind::Ramp;
    else if (kind == "counter") s.kind = Signal::Kind::Counter;
    else o.fail(o.at("kind") + ": constant, sine, ramp or counter is expected");
    s.base = o.real("base", s.base, -1e30, 1e30);
    // The preset amplitude belongs to the sine. For the other kinds an omitted amplitude is 0, so
    // a constant does not get a swing nobody wrote.
    s.amplitude = o.real("amplitude", s.kind == Signal::Kind::Sine ? s.amplitude : 0, -1e30, 1e30);
    s.cycle_s = o.real("cycle_s", s.cycle_s, 1, 1e9);
    s.slope = o.real("slope", s.slope, -1e30, 1e30);
    s.noise = o.real("noise", s.noise, 0, 1e30);
    o.finish();
    return s;
}

// size_lkan is the record size of the logger that owns the channel, so parse_logger must have read
// it before the channel list.
ChannelConfig parse_channel(Obj o, int size_lkan)
{
    ChannelConfig c;
    c.type = static_cast<int>(o.integer("type", c.type, 0, 255));
    c.src_index = static_cast<int>(o.integer("src_index", c.src_index, 0, 255));
    c.unit = o.text("unit", c.unit, 6);
    c.offset = o.real("offset", c.offset, -1e30, 1e30);
    c.steilheit = o.real("steilheit", c.steilheit, -1e30, 1e30);
    c.alarm_hi = o.real("alarm_hi", c.alarm_hi, -1e30, 1e30);
    c.alarm_low = o.real("alarm_low", c.alarm_low, -1e30, 1e30);
    c.id = static_cast<int>(o.integer("id", c.id, 0, 65535));
    c.action = static_cast<int>(o.integer("action", c.action, 0, 255));
    c.sno24 = static_cast<uint32_t>(o.integer("sno24", c.sno24, 0, 0xFFFFFF, true));
    c.messbits = static_cast<int>(o.integer("messbits", c.messbits, 0, 65535));
    if (const json *v = o.find("ds1820")) {
        // The eight ROM bytes are accepted only with records of at least 40 bytes; the smallest
        // size parse_logger allows, 32, is too short for them.
        if (size_lkan < 40) o.fail(o.at("ds1820") + ": needs size_lkan of 40 or more");
        c.ds1820 = rom_bytes(o, *v, "ds1820");
    }
    if (auto s = o.object("signal")) c.signal = parse_signal(*s);
    c.error_rate = o.real("error_rate", c.error_rate, 0, 1);
    // Stays below 100 because that is the limit RecordWriter::error states for a code in data
    // format 1.
    c.error_code = static_cast<int>(o.integer("error_code", c.error_code, 0, 99));
    o.finish();
    return c;
}

GsmConfig parse_gsm(Obj o)
{
    GsmConfig g;
    g.gsm_mode = static_cast<int>(o.integer("gsm_mode", g.gsm_mode, 0, 255));
    g.gsm_feats = static_cast<int>(o.integer("gsm_feats", g.gsm_feats, 0, 255));
    g.modem_mintemp = static_cast<int>(o.integer("modem_mintemp", g.modem_mintemp, -32768, 32767));
    g.mail_periode = static_cast<uint32_t>(o.integer("mail_periode", g.mail_periode, 0, 0xFFFFFFFFll));
    g.mail_offset = static_cast<uint32_t>(o.integer("mail_offset", g.mail_offset, 0, 0xFFFFFFFFll));
    g.mail_periode_alarm =
        static_cast<uint32_t>(o.integer("mail_periode_alarm", g.mail_periode_alarm, 0, 0xFFFFFFFFll));
    g.gsm_airtime = static_cast<uint32_t>(o.integer("gsm_airtime", g.gsm_airtime, 0, 0xFFFFFFFFll));
    g.gmt_versatz = static_cast<int32_t>(o.integer("gmt_versatz", g.gmt_versatz, INT32_MIN, INT32_MAX));
    g.gsm_spin = o.text("gsm_spin", g.gsm_spin, 4);
    g.gprs_apn = o.text("gprs_apn", g.gprs_apn, 42);
    g.pppuser = o.text("pppuser", g.pppuser, 42);
    g.ppppass = o.text("ppppass", g.ppppass, 42);
    g.gsm_feat2 = static_cast<int>(o.integer("gsm_feat2", g.gsm_feat2, 0, 255));
    g.mail_format = static_cast<int>(o.integer("mail_format", g.mail_format, 0, 255));
    g.webhost = o.text("webhost", g.webhost, 42);
    g.webscript = o.text("webscript", g.webscript, 42);
    g.webport = static_cast<int>(o.integer("webport", g.webport, 0, 65535));
    g.receiver_mail = o.text("receiver_mail", g.receiver_mail, 42);
    // Mails fill the slots from index 0, and slots beyond the list keep their preset value. The
    // limit of four entries bounds the index.
    const json &mails = o.array("alarm_mail", 4);
    for (size_t i = 0; i < mails.size(); ++i) {
        if (!mails[i].is_string() || mails[i].get<std::string>().size() > 42)
            o.fail(o.at("alarm_mail") + ": texts of at most 42 characters are expected");
        g.alarm_mail[i] = mails[i].get<std::string>();
    }
    g.signal = static_cast<int>(o.integer("signal", g.signal, 0, 255));
    o.finish();
    return g;
}

MemoryConfig parse_memory(Obj o, const std::string &base_dir)
{
    MemoryConfig m;
    m.z2d = o.text("z2d", "", 4096);
    // A relative path is taken from the folder of the scenario file, not from the working
    // directory. An empty text stays empty, which parse_logger reads as "no .z2d file".
    if (!m.z2d.empty() && m.z2d[0] != '/') m.z2d = base_dir + "/" + m.z2d;
    m.z2d_image = o.boolean("z2d_image", m.z2d_image);
    m.lines = static_cast<uint32_t>(o.integer("lines", 0, 0, 4000000));
    m.bytes = static_cast<uint32_t>(o.integer("bytes", 0, 0, 0xFFFFFE));
    // Both describe the length of the pre-recorded history, and 0 means not given, so an explicit
    // 0 beside the other one is accepted.
    if (m.lines && m.bytes) o.fail("give either lines or bytes, not both");
    m.end = o.time("end");
    m.uploaded_lines = static_cast<uint32_t>(o.integer("uploaded_lines", 0, 0, 4000000));
    m.timestamp_every = static_cast<uint32_t>(o.integer("timestamp_every", m.timestamp_every, 1, 1000000));
    m.erased_rate = o.real("erased_rate", 0, 0, 1);
    m.gsm_report_every = static_cast<uint32_t>(o.integer("gsm_report_every", 0, 0, 1000000));
    const json &changes = o.array("period_changes", 1000);
    for (size_t i = 0; i < changes.size(); ++i) {
        Obj c(changes[i], o.at("period_changes") + "[" + std::to_string(i) + "]");
        PeriodChange pc;
        pc.at_line = static_cast<uint32_t>(c.integer("at_line", 0, 0, 4000000));
        pc.period = static_cast<uint32_t>(c.integer("period", 0, 1, 0x7FFFFFFF));
        c.finish();
        // Strictly ascending: a second change at the same line is refused too. Comparing with the
        // last entry is enough because the earlier ones have passed the same test.
        if (!m.period_changes.empty() && pc.at_line <= m.period_changes.back().at_line)
            o.fail(o.at("period_changes") + ": at_line must ascend");
        m.period_changes.push_back(pc);
    }
    // These line numbers, and those of the firmware resets below, are checked for range but not
    // for order.
    for (int64_t n : int_list(o, o.array("param_changes", 1000), "param_changes", 0, 4000000))
        m.param_changes.push_back(static_cast<uint32_t>(n));
    for (int64_t n : int_list(o, o.array("firmware_resets", 1000), "firmware_resets", 0, 4000000))
        m.firmware_resets.push_back(static_cast<uint32_t>(n));
    m.new_file = o.boolean("new_file", m.new_file);
    o.finish();
    return m;
}

// The empty entry is a legal value. For a dongle it is kept as given; for a logger it means "not
// set" and build_scenario fills it in.
const char *const kBands[] = {"2.4GHz", "433MHz", "868MHz", "915MHz", "905MHz", ""};

// Compares the exact text, case included, so "2.4ghz" is unknown.
bool known_band(const std::string &tag)
{
    return std::find(std::begin(kBands), std::end(kBands), tag) != std::end(kBands);
}

DongleConfig parse_dongle(Obj o)
{
    DongleConfig d;
    d.address = static_cast<uint32_t>(o.integer("address", d.address, 1, 0xFFFFFFFFll, true));
    if (const json *v = o.find("version")) {
        unsigned major = 0, minor = 0;
        char end = 0;
        // The version must be a string because a JSON number 1.30 would lose its trailing zero.
        // The parts are read as separate integers: "1.30" has minor 30, "1.3" has minor 3.
        if (!v->is_string() || std::sscanf(v->get<std::string>().c_str(), "%u.%u%c", &major, &minor, &end) != 2 ||
            major > 99 || minor > 99)
            o.fail(o.at("version") + ": \"major.minor\" is expected, e.g. \"1.30\"");
        d.version_major = static_cast<int>(major);
        d.version_minor = static_cast<int>(minor);
    }
    d.band = o.text("band", d.band, 6);
    if (!known_band(d.band)) o.fail(o.at("band") + ": one of 2.4GHz, 433MHz, 868MHz, 915MHz, 905MHz or \"\"");
    if (auto f = o.object("faults")) {
        d.faults.loss_rate = f->real("loss_rate", 0, 0, 1);
        d.faults.noise_rate = f->real("noise_rate", 0, 0, 1);
        d.faults.noise_bytes = static_cast<int>(f->integer("noise_bytes", d.faults.noise_bytes, 1, 64));
        d.faults.bad_crc_rate = f->real("bad_crc_rate", 0, 0, 1);
        d.faults.refuse_burst = f->boolean("refuse_burst", false);
        d.faults.never_announce = f->boolean("never_announce", false);
        d.faults.mute_frames = code_list(*f, f->array("mute_frames", 256), "mute_frames");
        // Holds up to 190 serials, as many as the logger list of a scenario may have.
        d.faults.refuse_select = serial_list(*f, f->array("refuse_select", 190), "refuse_select");
        d.faults.broadcast_unconfirmed = f->boolean("broadcast_unconfirmed", false);
        d.faults.flash_fail_block = static_cast<uint32_t>(f->integer("flash_fail_block", 0, 0, 1000000));
        f->finish();
    }
    o.finish();
    return d;
}

// Reads further keys of the logger object through the caller's Obj, by reference, so that they
// land in the same set of used keys. It must not call finish() itself; parse_logger does so after
// it.
void parse_behaviour(Obj &o, LoggerConfig &l)
{
    l.band = o.text("band", "", 6);
    if (!known_band(l.band)) o.fail(o.at("band") + ": one of 2.4GHz, 433MHz, 868MHz, 915MHz, 905MHz");
    l.hf_channel = static_cast<int>(o.integer("hf_channel", 0, 0, 200));
    // The range above leaves 0..200, so a remainder of 0 lets through exactly 0, 100 and 200.
    if (l.hf_channel % 100) o.fail(o.at("hf_channel") + ": 0, 100 or 200");
    l.rssi = static_cast<int>(o.integer("rssi", l.rssi, 0, 255));
    if (auto c = o.object("clock")) {
        l.clock.offset_s = c->real("offset_s", 0, -4e8, 4e8);
        l.clock.drift_ppm = c->real("drift_ppm", 0, -1e5, 1e5);
        l.clock.speed = c->real("speed", 1, 0.001, 100000);
        c->finish();
    }
    l.hello_interval_ms = static_cast<uint32_t>(o.integer("hello_interval_ms", l.hello_interval_ms, 50, 3600000));
    l.alarm_active = o.boolean("alarm_active", false);
    l.alarm_in_data = o.boolean("alarm_in_data", false);
    for (int64_t n : int_list(o, o.array("measure_button_ms", 1000), "measure_button_ms", 0, 0xFFFFFFFFll))
        l.measure_button_ms.push_back(static_cast<uint32_t>(n));
    const json &msgs = o.array("messages", 1000);
    for (size_t i = 0; i < msgs.size(); ++i) {
        Obj m(msgs[i], o.at("messages") + "[" + std::to_string(i) + "]");
        TextMessage t;
        t.at_ms = static_cast<uint32_t>(m.integer("at_ms", 0, 0, 0xFFFFFFFFll));
        t.every_ms = static_cast<uint32_t>(m.integer("every_ms", 0, 0, 0xFFFFFFFFll));
        t.text = m.text("text", "", 128);  // one radio packet
        m.finish();
        l.messages.push_back(t);
    }
    if (auto b = o.object("boot")) {
        l.boot.no_firmware = b->boolean("no_firmware", false);
        l.boot.os_defect = b->boolean("os_defect", false);
        b->finish();
    }
    l.start_in_boot = o.boolean("start_in_boot", false);
    const json &sensors = o.array("sensors", 64);
    for (size_t i = 0; i < sensors.size(); ++i) {
        Obj s(sensors[i], o.at("sensors") + "[" + std::to_string(i) + "]");
        BusSensor bs;
        const json *rom = s.find("rom");
        // find() gives nullptr for an absent or null rom, and fail() does not return, so the
        // pointer can be followed afterwards.
        if (!rom) s.fail("rom is missing");
        bs.rom = rom_bytes(s, *rom, "rom");
        bs.position = static_cast<int>(s.integer("position", -1, -1, 1000000));
        bs.temp_centi = static_cast<int>(s.integer("temp_centi", 2150, -9999, 10000));
        s.finish();
        l.sensors.push_back(bs);
    }
    l.measure_wait_s = static_cast<int>(o.integer("measure_wait_s", l.measure_wait_s, 0, 254));
    l.clear_ms = static_cast<uint32_t>(o.integer("clear_ms", l.clear_ms, 0, 600000));
    if (auto f = o.object("faults")) {
        l.faults.loss_rate = f->real("loss_rate", 0, 0, 1);
        l.faults.bad_crc_rate = f->real("bad_crc_rate", 0, 0, 1);
        l.faults.silent_after_blocks = static_cast<uint32_t>(f->integer("silent_after_blocks", 0, 0, 1000000));
        l.faults.silent_ms = static_cast<uint32_t>(f->integer("silent_ms", 0, 0, 3600000));
        l.faults.lose_at = address_list(*f, f->array("lose_at", 1000), "lose_at");
        l.faults.mute_codes = code_list(*f, f->array("mute_codes", 256), "mute_codes");
        l.faults.measure_error = f->boolean("measure_error", false);
        l.faults.clear_status = static_cast<int>(f->integer("clear_status", 0, 0, 255));
        l.faults.write_status = static_cast<int>(f->integer("write_status", 0, 0, 255));
        l.faults.write_ack_from = static_cast<uint32_t>(f->integer("write_ack_from", 0, 0, 0xFFFFFF, true));
        // The default -1 lies outside the accepted 0..130, so "not given" remains distinct from a
        // header size of 0.
        l.faults.header_size = static_cast<int>(f->integer("header_size", -1, 0, 130));
        l.faults.echo_corrupt = f->boolean("echo_corrupt", false);
        f->finish();
    }
}

LoggerConfig parse_logger(Obj o, const std::string &base_dir)
{
    LoggerConfig l;
    l.serial = static_cast<uint32_t>(o.integer("serial", 0, 0x10, 0xEFFFFF, true));
    // integer() gives 0 for an absent serial without complaint, so presence is tested separately.
    // A serial that is there is at least 0x10.
    if (!o.find("serial")) o.fail("serial is missing");
    l.tk_flag = static_cast<int>(o.integer("tk_flag", l.tk_flag, 0, 255));
    l.firmware = firmware_byte(o, "firmware", l.firmware);
    l.gsm_typ = static_cast<int>(o.integer("gsm_typ", l.gsm_typ, 0, 255));
    l.hk_bitmask = static_cast<int>(o.integer("hk_bitmask", l.hk_bitmask, 0, 255));
    l.alarm_typ = static_cast<int>(o.integer("alarm_typ", l.alarm_typ, 0, 255));
    l.hw_pos = static_cast<int>(o.integer("hw_pos", l.hw_pos, 0, 255));
    // Has to be read before the channels: parse_channel needs it for ds1820, and the check on the
    // total record size uses it too.
    l.size_lkan = static_cast<int>(o.integer("size_lkan", l.size_lkan, 32, 255));
    for (int64_t n : int_list(o, o.array("pkan_typ", 32), "pkan_typ", 0, 255))
        l.pkan_typ.push_back(static_cast<int>(n));
    const json &koeff = o.array("koeff", 16);
    for (size_t i = 0; i < koeff.size(); ++i) {
        // null keeps the preset coefficient at that position without moving the later ones: [null,
        // 2.5] sets index 1 only.
        if (koeff[i].is_null()) continue;
        if (!koeff[i].is_number()) o.fail(o.at("koeff") + ": numbers or null are expected");
        l.koeff[i] = koeff[i].get<float>();
    }
    l.visbits = static_cast<uint32_t>(o.integer("visbits", l.visbits, 0, 0xFFFFFFFFll));

    l.name = o.text("name", "", 20);
    l.cookie = o.time("cookie");
    l.logger_pin = static_cast<int>(o.integer("logger_pin", 0, 0, 65535));
    l.period = static_cast<uint32_t>(o.integer("period", l.period, 1, 0x7FFFFFFF));
    l.period_offset = static_cast<uint32_t>(o.integer("period_offset", 0, 0, 0x7FFFFFFF));
    l.period_alarm = static_cast<uint32_t>(o.integer("period_alarm", 0, 0, 0x7FFFFFFF));
    l.clock_adj = static_cast<int>(o.integer("clock_adj", l.clock_adj, 0, 255));
    l.hkd_reload = static_cast<int>(o.integer("hkd_reload", 0, 0, 255));
    l.hkd_bits = static_cast<int>(o.integer("hkd_bits", 0, 0, 255));
    l.user_flags = static_cast<int>(o.integer("user_flags", l.user_flags, 0, 255));
    l.bus_ontime = static_cast<int>(o.integer("bus_ontime", l.bus_ontime, 0, 65535));
    l.rf_mode = static_cast<int>(o.integer("rf_mode", 0, 0, 255));
    l.sub_cnt = static_cast<int>(o.integer("sub_cnt", 0, 0, 255));
    l.bus_min = static_cast<int>(o.integer("bus_min", l.bus_min, 0, 255));
    l.bus_max = static_cast<int>(o.integer("bus_max", l.bus_max, 0, 255));
    l.bus_mode = static_cast<int>(o.integer("bus_mode", 0, 0, 255));
    l.live_mode = static_cast<int>(o.integer("live_mode", 0, 0, 255));
    l.stop_mode = static_cast<int>(o.integer("stop_mode", 0, 0, 255));

    const json &chans = o.array("channels", kMaxChannelsInScenario);
    for (size_t i = 0; i < chans.size(); ++i)
        l.channels.push_back(
            parse_channel(Obj(chans[i], o.at("channels") + "[" + std::to_string(i) + "]"), l.size_lkan));
    // Two limits act together. At 32 bytes a record the count of 48 decides (1536 bytes); 48
    // records of 48 bytes fill the 2304 bytes exactly, while 48 of 49 bytes come to 2352 and are
    // refused. At 255 bytes nine channels fit.
    if (l.channels.size() * static_cast<size_t>(l.size_lkan) > 2304)
        o.fail("channels * size_lkan exceeds the 2304 bytes of channel records");
    if (auto g = o.object("gsm")) l.gsm = parse_gsm(*g);

    l.data_format = static_cast<int>(o.integer("data_format", l.data_format, 1, 2));
    // The lower bound 255 is the mark for a logger without data memory. The value must be known
    // before the memory checks below.
    l.flash_size = static_cast<uint32_t>(o.integer("flash_size", l.flash_size, 255, 0xFFFFFE));
    if (l.flash_size < 256 && l.flash_size != 255)
        o.fail(o.at("flash_size") + ": 255 (no memory) or 256 and more");
    if (auto m = o.object("memory")) l.memory = parse_memory(*m, base_dir);
    if (l.memory.bytes > l.flash_size) o.fail(o.at("memory") + ".bytes: more than flash_size");
    if (l.flash_size == 255 && (l.memory.lines || l.memory.bytes || !l.memory.z2d.empty()))
        o.fail(o.at("memory") + ": a logger with flash_size 255 has no data memory");
    // The comparison is made only when lines is given; with a history set by bytes, or with none,
    // there is no line count here to compare with.
    if (l.memory.uploaded_lines > l.memory.lines && l.memory.lines)
        o.fail(o.at("memory") + ".uploaded_lines: more than lines");

    parse_behaviour(o, l);
    o.finish();
    return l;
}

// Works on a tree that must stay alive during the call, as the Obj walkers refer into it. The
// scenario it returns is built only from values that passed their checks.
Scenario build_scenario(const json &root, const std::string &base_dir)
{
    Obj o(root, "scenario");
    Scenario sc;
    sc.base_dir = base_dir;
    sc.name = o.text("name", "", 200);
    // integer() works in int64_t, so a seed ends at INT64_MAX although the field is unsigned.
    sc.seed = static_cast<uint64_t>(o.integer("seed", 1, 0, INT64_MAX));
    const json &dongles = o.array("dongles", 16);
    for (size_t i = 0; i < dongles.size(); ++i)
        sc.dongles.push_back(parse_dongle(Obj(dongles[i], "dongles[" + std::to_string(i) + "]")));
    // Without a dongle in the text the scenario gets one with preset values. This also keeps
    // front() valid when the loggers take their band from it.
    if (sc.dongles.empty()) sc.dongles.push_back(DongleConfig{});
    const json &loggers = o.array("loggers", 190);
    for (size_t i = 0; i < loggers.size(); ++i)
        sc.loggers.push_back(parse_logger(Obj(loggers[i], "loggers[" + std::to_string(i) + "]"), base_dir));
    o.finish();

    // One set serves dongles and loggers, so a logger whose serial equals the low 24 bits of a
    // dongle address is refused as well.
    std::set<uint32_t> seen;
    for (const DongleConfig &d : sc.dongles)
        if (!seen.insert(d.address & 0xFFFFFF).second)
            throw ScenarioError("scenario: two dongles share an address");
    for (size_t i = 0; i < sc.loggers.size(); ++i) {
        LoggerConfig &l = sc.loggers[i];
        if (!seen.insert(l.serial).second)
            throw ScenarioError("loggers[" + std::to_string(i) + "]: serial is used twice");
        if (l.band.empty()) l.band = sc.dongles.front().band;
    }
    return sc;
}

}  // namespace

// Falls through to 433 for "433MHz" and also for the empty band that a dongle may have.
int DongleConfig::band_mhz() const
{
    if (band == "2.4GHz") return 2400;
    if (band == "868MHz") return 868;
    if (band == "915MHz") return 915;
    if (band == "905MHz") return 905;
    return 433;
}

Scenario parse_scenario(std::string_view json_text, const std::string &base_dir)
{
    // Stands outside the try because parse_json already reports its failures as ScenarioError.
    // root must live until build_scenario returns.
    json root = parse_json(json_text);
    try {
        return build_scenario(root, base_dir);
    } catch (const json::exception &e) {
        // The walk checks every type before it reads; this only keeps a missed one a scenario error.
        throw ScenarioError(std::string("scenario: ") + e.what());
    }
}

Scenario load_scenario(const std::string &path)
{
    // A folder opens and reads as empty text, a FIFO never ends: only a file is a scenario.
    std::error_code ec;
    // The overloads with an error_code do not throw. A path that does not exist passes this test
    // and is reported by the open below.
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
        throw ScenarioError(path + ": not a scenario file (a folder or a device)");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError(path + ": cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    size_t slash = path.find_last_of('/');
    // "a/b.json" gives "a" and "b.json" gives ".". "/b.json" gives an empty text, which still
    // works, since parse_memory puts a "/" between folder and name.
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    try {
        return parse_scenario(text.str(), dir);
    } catch (const ScenarioError &e) {
        throw ScenarioError(path + ": " + e.what());
    }
}

// Seconds since 1998-01-01 00:00:00 with no time zone applied. The plain rule "divisible by 4"
// fits the years 1998 to 2099, as 2000 was a leap year, and the sum for those years stays within
// 32 bits.
uint32_t time_count(int year, int month, int day, int hour, int minute, int second)
{
    static constexpr uint32_t before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    uint32_t y = static_cast<uint32_t>(year - 1998);
    // (y + 1) / 4 counts the leap days of the years already past: 2000 has y = 2 and gets 0, 2001
    // has y = 3 and gets 1. The leap day of the year itself is added separately after February.
    uint32_t s = y * 31536000u + (y + 1) / 4 * 86400u;
    if (month >= 1 && month <= 12) s += before[month - 1] * 86400u;
    if (month > 2 && year % 4 == 0) s += 86400u;
    s += static_cast<uint32_t>(day - 1) * 86400u + static_cast<uint32_t>(hour) * 3600u +
         static_cast<uint32_t>(minute) * 60u + static_cast<uint32_t>(second);
    return s;
}

// Uses the local wall clock, like the date texts in a scenario, so the count shifts by an hour
// when summer time starts or ends.
uint32_t pc_time_count_now()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return time_count(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

uint64_t derive_seed(uint64_t seed, uint64_t a, uint64_t b)
{
    // splitmix64 over the three words: cheap, well mixed, the same on every machine
    uint64_t x = seed;
    for (uint64_t w : {a, b}) {
        // Each word is mixed into the state left by the one before, so the order of a and b
        // matters. The sums and products are meant to wrap modulo 2^64, which unsigned arithmetic
        // guarantees.
        x += 0x9E3779B97F4A7C15ull + w;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        x ^= x >> 31;
    }
    return x;
}

}  // namespace tavosim
