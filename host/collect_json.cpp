// collect_json: JSON lines and payloads.
#include <host/collect_json.h>

#include <cmath>
#include <cstdio>

namespace host {

namespace {

// Length of the UTF-8 sequence at s[i], 0 when it is not valid.
size_t utf8_length(std::string_view s, size_t i)
{
    // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte
    // such as 0xB0 fits no case and gives 0.
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the text counts as invalid, which also keeps the loop below
    // inside s.
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
    return n;
}

}  // namespace

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const size_t n = utf8_length(text, i);
        if (n == 0) {
            // The loggers' texts come in the Windows code page when they are not UTF-8.
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += e;
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", static_cast<unsigned>(c));
            out += e;
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out + "\"";
}

void JsonLine::key(std::string_view k)
{
    // body_ starts as "{", so a size of 1 means no field yet and no comma. The add functions must
    // call this before they write their value.
    if (body_.size() > 1) body_ += ',';
    body_ += json_string(k);
    body_ += ':';
}

JsonLine &JsonLine::add(std::string_view k, std::string_view text)
{
    key(k);
    body_ += json_string(text);
    return *this;
}

JsonLine &JsonLine::add_integer(std::string_view k, int64_t number)
{
    key(k);
    body_ += std::to_string(number);
    return *this;
}

JsonLine &JsonLine::add(std::string_view k, bool flag)
{
    key(k);
    body_ += flag ? "true" : "false";
    return *this;
}

JsonLine &JsonLine::add(std::string_view k, std::optional<double> number)
{
    key(k);
    // JSON has no NaN or infinity.
    if (!number || !std::isfinite(*number)) {
        body_ += "null";
        return *this;
    }
    char s[40];
    std::snprintf(s, sizeof s, "%.10g", *number);
    body_ += s;
    return *this;
}

JsonLine &JsonLine::add(std::string_view k, const JsonLine &object)
{
    key(k);
    // str() closes a copy, so the nested object itself stays open; fields added to it later do not
    // show up here.
    body_ += object.str();
    return *this;
}

JsonLine &JsonLine::add_texts(std::string_view k, std::initializer_list<std::string_view> texts)
{
    key(k);
    body_ += '[';
    for (std::string_view t : texts) {
        // A written text ends in a quote, so '[' is last only before the first one. An empty list
        // gives [].
        if (body_.back() != '[') body_ += ',';
        body_ += json_string(t);
    }
    body_ += ']';
    return *this;
}

std::string serial_hex(unsigned serial)
{
    char s[12];
    // The mask keeps the low 24 bits, so there are never more than six digits: 0x101A2B3 gives
    // 01A2B3.
    std::snprintf(s, sizeof s, "%06X", serial & 0xFFFFFF);
    return s;
}

}  // namespace host
