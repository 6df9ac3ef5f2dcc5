// command_line: the one parser of tavocli's command line and the shape of a usage error.
#include "command_line.h"

#include "console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace cli {

namespace {

// The whole text must be consumed: '10s' fails because end stops at the 's'. The range test also
// refuses NaN, since a comparison with NaN is false, and infinity, which lies above a finite hi.
bool parse_number(const std::string &text, double lo, double hi, double &out)
{
    char *end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && out >= lo && out <= hi;
}

// Reads in base 10, so '2.5' stops at the '.' and is refused where parse_number would take it. A
// number too large for long comes back as the type's limit and then fails the table's ranges.
bool parse_count(const std::string &text, double lo, double hi, double &out)
{
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !end || *end || v < lo || v > hi) return false;
    out = static_cast<double>(v);
    return true;
}

// Unix seconds, or a local date with an optional time.
bool parse_time(const std::string &t, int64_t &out)
{
    // Digits alone are Unix seconds, so '2024' is 2024 seconds after 1970 and no year. The limit
    // of 12 digits keeps strtoll far from overflow; a longer run of digits drops to the date form
    // and fails there for want of a '-'.
    if (!t.empty() && t.find_first_not_of("0123456789") == std::string::npos && t.size() <= 12) {
        out = std::strtoll(t.c_str(), nullptr, 10);
        return true;
    }
    std::tm tm{};
    int y, mo, d, h = 0, mi = 0, s = 0;
    char sep = ' ', extra;
    // The count of fields tells the form: 3 is a date alone, 6 has hh:mm, 7 has seconds. 4 or 5 is
    // a time cut short, as in '2024-01-01 12', and 8 means that something follows the seconds.
    const int n = std::sscanf(t.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &y, &mo, &d, &sep, &h, &mi, &s, &extra);
    if (!(n == 3 || n == 6 || n == 7) || (n > 3 && sep != ' ' && sep != 'T')) return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
    tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
    // -1 lets mktime work out whether daylight saving time applies on that date; a fixed 0 would
    // shift summer times by an hour.
    tm.tm_isdst = -1;
    out = static_cast<int64_t>(std::mktime(&tm));
    return true;
}

// "S1,S2,...": the error names the first word that is no serial.
bool parse_serials(const std::string &text, std::vector<unsigned> &out, std::string &error)
{
    out.clear();
    for (std::string rest = text; !rest.empty();) {
        const size_t comma = rest.find(',');
        const std::string one = rest.substr(0, comma);
        // The text after a trailing comma is empty and ends the loop, so '1A,2B,' gives two
        // serials, while '1A,,2B' fails on the empty word between.
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        unsigned serial = 0;
        if (!parse_serial(one, serial)) {
            error = "not a logger serial in --serials: '" + one + "'";
            return false;
        }
        out.push_back(serial);
    }
    return true;
}

// Checks a value of its option and converts it; the message of a bad one, else empty.
std::string read_value(const OptionRow &option, const std::string &text, OptionValue &v)
{
    v.text = text;
    const std::string bad =
        std::string(option.name) + " takes " + (option.takes ? option.takes : "") + ", not '" + text + "'";
    const bool number = option.kind == ValueKind::Number || option.kind == ValueKind::Count;
    // An empty number goes on to its own kind and is told with its range instead: --wait takes
    // 0..3600 seconds, not ''.
    if (option.kind != ValueKind::Flag && !number && text.empty())
        return std::string(option.name) + " needs " + option.needs + ", not an empty text";
    std::string error;
    switch (option.kind) {
    case ValueKind::Flag: break;
    case ValueKind::Text:
        if (option.prefix && text.rfind(option.prefix, 0) != 0) return bad;
        break;
    case ValueKind::Number:
        if (!parse_number(text, option.lo, option.hi, v.number)) return bad;
        break;
    case ValueKind::Count:
        if (!parse_count(text, option.lo, option.hi, v.number)) return bad;
        break;
    case ValueKind::Time:
        if (!parse_time(text, v.time)) return bad;
        break;
    case ValueKind::Serials:
        if (!parse_serials(text, v.serials, error)) return error;
        break;
    }
    return "";
}

// One pass over argv with read(), then check(), which needs the complete words because an option
// may stand before its command. Both leave the first error in the ParsedLine and return false.
class Parser {
public:
    Parser(int argc, const char *const *argv, ParsedLine &l) : argc_(argc), argv_(argv), l_(l) {}

    // Sorts the words into command, arguments and options; false after a usage error.
    bool read()
    {
        for (i_ = 1; i_ < argc_; ++i_) {
            const std::string word = argv_[i_];
            if (word == "--") {
                for (++i_; i_ < argc_; ++i_) l_.args.emplace_back(argv_[i_]);
            } else if (word.size() > 1 && word[0] == '-' && !text_word(word)) {
                if (!option(word)) return false;
            } else if (l_.command.empty()) {
                l_.command = word;
            } else {
                l_.args.push_back(word);
            }
        }
        return true;
    }

    // Checks the words against the command; false after a usage error.
    bool check()
    {
        const CommandRow *c = find_command(l_.command);
        if (!c) return fail("unknown command '" + l_.command + "'", "");
        // Ahead of the counts, so that 'tavocli upload --help' is not told that SERIAL is missing.
        if (l_.help) return true;
        const size_t n = l_.args.size(), most = c->required.size() + c->optional.size();
        // With n words given, required[n] is the first one lacking: 'send 01A2B3' has n = 1 and
        // tells 'missing TEXT'.
        if (n < c->required.size()) return fail(std::string("missing ") + c->required[n]);
        if (n > most && !c->repeats) return fail("unexpected argument '" + l_.args[most] + "'");
        // Goes through the table and not the words typed, so of several misplaced options the
        // first in table order is told.
        for (const OptionRow &o : option_rows())
            if (l_.has(o.name) && !takes(*c, o.name))
                return fail(std::string(o.name) + " is not an option of " + l_.command);
        for (const auto &[a, b] : c->exclusive)
            if (l_.has(a) && l_.has(b)) return fail(std::string(a) + " and " + b + " exclude each other");
        return check_arguments(*c);
    }

private:
    // A send text may begin with '-'; only the options tavocli knows are taken from it.
    bool text_word(const std::string &word) const
    {
        // Holds just where the text is due: for send after SERIAL, when one argument is stored,
        // '-5' becomes TEXT. Before SERIAL or after TEXT it is read as an option.
        const CommandRow *c = find_command(l_.command);
        return c && c->text_arg >= 0 && l_.args.size() == static_cast<size_t>(c->text_arg) &&
               word.rfind("--", 0) != 0;
    }

    // Reads one option with its value, from "=value" or the next word.
    bool option(const std::string &word)
    {
        const size_t eq = word.find('=');
        const std::string name = word.substr(0, eq);
        const OptionRow *option = find_option(name);
        if (!option) return fail("unknown option '" + word + "'");
        const OptionRow as_file{option->name, ValueKind::Text, "a file name", nullptr};
        // Depends on the command read so far: --csv takes a file name after 'report', but stays a
        // flag before it. as_file lives to the end of the function because option may point at it.
        if (option->kind == ValueKind::Flag && takes_file(l_.command, name)) option = &as_file;
        const bool inline_value = eq != std::string::npos;
        std::string text;
        if (option->kind == ValueKind::Flag) {
            if (inline_value) return fail(name + " takes no value");
        } else if (inline_value) {
            text = word.substr(eq + 1);
        } else if (i_ + 1 < argc_) {
            // Takes the next word whatever it begins with, so '--pdf -' works, and moves i_ on so
            // that read() does not see the value again.
            text = argv_[++i_];
        } else {
            return fail(name + " needs " + option->needs);
        }
        OptionValue value;
        if (std::string bad = read_value(*option, text, value); !bad.empty()) return fail(bad);
        if (name == "--help" || name == "-h") l_.help = true;
        else l_.options[name] = std::move(value);
        return true;
    }

    static bool takes(const CommandRow &c, const std::string &option)
    {
        return option == "--dongle" || std::find(c.options.begin(), c.options.end(), option) != c.options.end();
    }

    // The arguments with a meaning of their own, by their name.
    bool check_arguments(const CommandRow &c)
    {
        std::vector<const char *> names = c.required;
        names.insert(names.end(), c.optional.begin(), c.optional.end());
        const auto given = [&](const char *name) -> const std::string * {
            for (size_t i = 0; i < names.size() && i < l_.args.size(); ++i)
                if (std::strcmp(names[i], name) == 0) return &l_.args[i];
            return nullptr;
        };
        if (const std::string *t = given("TEXT"); t && t->empty()) return fail("TEXT is empty");
        if (const std::string *s = given("SERIAL"); s && !parse_serial(*s, l_.serial))
            return fail("not a logger serial: '" + *s +
                        "' (1 to 6 hexadecimal digits as 'tavocli list' shows them, e.g. 01A2B3 or #01A2B3)");
        double channel = 0;
        if (const std::string *n = given("CHANNEL"); n && !parse_number(*n, 1, 255, channel))
            return fail("CHANNEL is a number 1..255, not '" + *n + "'");
        l_.channel = static_cast<int>(channel);
        return true;
    }

    // Returns false so that callers can end with 'return fail(...)'. The command is still empty
    // when a bad option comes before it; usage_error then points to the general help.
    bool fail(const std::string &text) { return fail(text, l_.command); }
    bool fail(const std::string &text, const std::string &command)
    {
        l_.error = text;
        l_.error_command = command;
        return false;
    }

    int argc_;
    const char *const *argv_;
    ParsedLine &l_;
    int i_ = 1;
};

}  // namespace

const std::string &ParsedLine::text(const std::string &option) const
{
    // Static, since a reference is returned and must outlive the call.
    static const std::string none;
    const auto it = options.find(option);
    return it == options.end() ? none : it->second.text;
}

double ParsedLine::number(const std::string &option, double fallback) const
{
    const auto it = options.find(option);
    return it == options.end() ? fallback : it->second.number;
}

int64_t ParsedLine::time(const std::string &option, int64_t fallback) const
{
    const auto it = options.find(option);
    return it == options.end() ? fallback : it->second.time;
}

const std::vector<unsigned> &ParsedLine::serials(const std::string &option) const
{
    static const std::vector<unsigned> none;
    const auto it = options.find(option);
    return it == options.end() ? none : it->second.serials;
}

ParsedLine parse_command_line(int argc, const char *const *argv)
{
    ParsedLine l;
    Parser p(argc, argv, l);
    // Without a command nothing is checked and error may stay empty, so the caller has to look at
    // command and help itself. The result of check() is dropped because the error is in l.
    if (p.read() && !l.command.empty()) p.check();
    return l;
}

bool parse_serial(const std::string &text, unsigned &serial)
{
    std::string s = text;
    // The '#' goes first, so '#0x1A2B3' is taken as well. A bare '0x' is too short to be stripped
    // and fails on its 'x'.
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    serial = static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 16));
    // Six digits reach FFFFFF at most, so the conversion cannot overflow. '000000' gets here and
    // is refused, with serial already set to 0.
    return serial != 0;
}

std::string absolute_path(const std::string &path)
{
    std::error_code ec;
    const auto p = std::filesystem::absolute(path, ec);
    return ec ? path : p.string();
}

int usage_error(const std::string &text, const std::string &command)
{
    std::fprintf(stderr, "tavocli: %s\n", text.c_str());
    const CommandRow *c = find_command(command);
    if (!c) {
        std::fputs("Try 'tavocli --help'.\n", stderr);
        return kError;
    }
    // Cuts the help at its first line break; a help whose usage runs over several lines shows just
    // the first of them.
    std::fprintf(stderr, "%.*s\nTry 'tavocli %s --help'.\n", static_cast<int>(std::strcspn(c->help, "\n")),
                 c->help, command.c_str());
    return kError;
}

}  // namespace cli
