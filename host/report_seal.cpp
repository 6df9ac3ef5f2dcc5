// report_seal: the report's request and hash as one ASCII line, and that line read back from a
// PDF. Everything read here is outside input: bounded, checked, never trusted.
#include <host/report_seal.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

// Turns a ReportSeal into one line of text and back. Reading starts in find_pdf_seal, which takes
// the Keywords string from the PDF bytes; pdf_literal undoes its escapes and parse_seal splits the
// result into key=value words, checking each value before it accepts the seal. Writing is
// seal_text alone, with percent_encoded for the store name. No state is kept between calls, but
// writer and parser must change together, since the parser refuses a key it does not know and a
// seal that lacks one.
constexpr std::string_view kTag = "tavo-report/1";
constexpr size_t kSealMax = 8192;  // far more than any seal; a longer string is not ours
constexpr size_t kMaxChannels = 256;

// A space is encoded because parse_seal splits words at spaces, parentheses and backslash because
// they have a meaning inside a PDF literal string, and '%' so that decoding stays unambiguous: "a
// b" becomes "a%20b".
std::string percent_encoded(std::string_view s)
{
    std::string out;
    // The unsigned type keeps a byte such as 0xC3 from being sign-extended, so that %02X yields
    // two digits and the result fits hex.
    for (unsigned char c : s) {
        if (c > 32 && c < 127 && c != '%' && c != '(' && c != ')' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool percent_decoded(std::string_view s, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must be there: for a text ending in "%4", i + 2 equals the size and the text
        // is refused.
        if (i + 2 >= s.size()) return false;
        const int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// The view is copied because strtoll needs a terminated string. errno is cleared first, as strtoll
// sets it on overflow but does not reset it, and a non-zero *end refuses trailing text as in
// "12x".
bool whole_number(std::string_view s, int64_t lo, int64_t hi, int64_t &out)
{
    if (s.empty() || s.size() > 20) return false;
    const std::string t(s);
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno || !end || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool channel_list(std::string_view s, std::vector<int> &out)
{
    out.clear();
    while (!s.empty()) {
        const size_t comma = s.find(',');
        int64_t c = 0;
        if (!whole_number(s.substr(0, comma), 1, 255, c) || out.size() >= kMaxChannels) return false;
        out.push_back(static_cast<int>(c));
        s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
    }
    return !out.empty();
}

// One PDF literal string from just after its '(' to its balancing ')': escapes undone.
bool pdf_literal(std::string_view pdf, size_t at, std::string &out)
{
    out.clear();
    // Unescaped parentheses may nest, so only the one that brings depth back to 0 ends the string:
    // "a(b)c)" gives "a(b)c".
    int depth = 1;
    for (size_t i = at; i < pdf.size() && out.size() <= kSealMax; ++i) {
        const char c = pdf[i];
        if (c == '\\') {
            if (++i >= pdf.size()) return false;
            const char e = pdf[i];
            static constexpr std::string_view kFrom = "nrtbf()\\", kTo = "\n\r\t\b\f()\\";
            if (const size_t k = kFrom.find(e); k != std::string_view::npos) {
                out += kTo[k];
            } else if (e >= '0' && e <= '7') {
                // An octal escape has one to three digits: "\101" gives 1 * 64 + 0 * 8 + 1 = 65,
                // the letter A. The loop stops one past the last digit, so i steps back before the
                // outer loop advances it again.
                int v = 0, n = 0;
                for (; n < 3 && i < pdf.size() && pdf[i] >= '0' && pdf[i] <= '7'; ++n, ++i)
                    v = v * 8 + (pdf[i] - '0');
                --i;
                out += static_cast<char>(v & 0xFF);
            } else if (e == '\r' || e == '\n') {
                // A backslash at a line end continues the string and adds nothing; CR LF counts as
                // one line end.
                if (e == '\r' && i + 1 < pdf.size() && pdf[i + 1] == '\n') ++i;
            } else {
                out += e;
            }
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return true;
        out += c;
    }
    return false;
}

}  // namespace

std::string seal_text(const ReportSeal &s)
{
    std::string channels;
    for (int c : s.channels) channels += (channels.empty() ? "" : ",") + std::to_string(c);
    char head[256];
    // The energy gets at most six significant digits, so 83.14472 is written as 83.1447.
    std::snprintf(head, sizeof head, " serial=%06X channels=%s from=%lld to=%lld energy=%.6g values=%ld", s.serial,
                  channels.c_str(), static_cast<long long>(s.from), static_cast<long long>(s.to), s.energy,
                  s.values);
    return std::string(kTag) + head + " sha256=" + s.sha256 + " store=" + percent_encoded(s.store);
}

// out is cleared first and filled word by word, so after a false return it may hold part of a seal
// and must not be used.
bool parse_seal(std::string_view text, ReportSeal &out, std::string &error)
{
    out = ReportSeal{};
    // Set in advance for the bare "return false" exits below; only success clears it.
    error = "the report's seal is damaged";
    if (text.size() > kSealMax || text.substr(0, kTag.size()) != kTag) {
        error = "the file carries no report seal of this program";
        return false;
    }
    text.remove_prefix(kTag.size());
    // One bit per key, eight in all. The words may come in any order, and a repeated key
    // overwrites the earlier value.
    unsigned seen = 0;
    while (!text.empty()) {
        if (text[0] != ' ') return false;
        text.remove_prefix(1);
        const size_t end = text.find(' ');
        const std::string_view word = text.substr(0, end);
        // The rest keeps its leading space, which the next round demands and removes. Two spaces
        // in a row give an empty word, which fails for want of '='.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
        const size_t eq = word.find('=');
        if (eq == std::string_view::npos) return false;
        const std::string_view key = word.substr(0, eq), value = word.substr(eq + 1);
        int64_t n = 0;
        if (key == "serial") {
            if (value.size() != 6) return false;
            unsigned v = 0;
            for (char c : value) {
                const int d = hex_digit(c);
                if (d < 0) return false;
                v = v * 16 + static_cast<unsigned>(d);
            }
            if (v == 0) return false;
            out.serial = v;
            seen |= 1;
        } else if (key == "channels") {
            if (!channel_list(value, out.channels)) return false;
            seen |= 2;
        } else if (key == "from" || key == "to") {
            if (!whole_number(value, -(int64_t(1) << 40), int64_t(1) << 40, n)) return false;
            (key == "from" ? out.from : out.to) = n;
            seen |= key == "from" ? 4 : 8;
        } else if (key == "energy") {
            const std::string t(value);
            char *e = nullptr;
            out.energy = std::strtod(t.c_str(), &e);
            // strtod also accepts "inf" and "nan", and a NaN would pass both range comparisons,
            // hence the isfinite test.
            if (t.empty() || !e || *e || !std::isfinite(out.energy) || out.energy <= 0 || out.energy > 1000)
                return false;
            seen |= 16;
        } else if (key == "values") {
            if (!whole_number(value, 0, 1'000'000'000'000, n)) return false;
            out.values = static_cast<long>(n);
            seen |= 32;
        } else if (key == "sha256") {
            if (value.size() != 64) return false;
            for (char c : value)
                if (hex_digit(c) < 0 || std::isupper(static_cast<unsigned char>(c))) return false;
            out.sha256 = std::string(value);
            seen |= 64;
        } else if (key == "store") {
            if (!percent_decoded(value, out.store)) return false;
            seen |= 128;
        } else {
            return false;
        }
    }
    // 1 + 2 + 4 + 8 + 16 + 32 + 64 + 128 = 255: each key was seen at least once.
    if (seen != 255) return false;
    error.clear();
    return true;
}

bool find_pdf_seal(std::string_view pdf, ReportSeal &out, std::string &error)
{
    if (pdf.substr(0, 5) != "%PDF-") {
        error = "not a PDF file";
        return false;
    }
    // The last Keywords entry wins: an updated PDF appends its new information dictionary.
    constexpr std::string_view kKey = "/Keywords";
    const size_t at = pdf.rfind(kKey);
    if (at == std::string_view::npos) {
        error = "the file carries no report seal of this program";
        return false;
    }
    size_t i = at + kKey.size();
    while (i < pdf.size() && (pdf[i] == ' ' || pdf[i] == '\r' || pdf[i] == '\n' || pdf[i] == '\t')) ++i;
    std::string text;
    if (i >= pdf.size() || pdf[i] != '(' || !pdf_literal(pdf, i + 1, text)) {
        error = "the file carries no report seal of this program";
        return false;
    }
    return parse_seal(text, out, error);
}

}  // namespace host
