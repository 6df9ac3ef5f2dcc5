// collect_json: one JSON object per line, built field by field: the --json output of tavocli
// and the payloads of the MQTT publisher.
#ifndef HOST_COLLECT_JSON_H
#define HOST_COLLECT_JSON_H

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace host {

class JsonLine {
public:
    JsonLine &add(std::string_view key, std::string_view text);
    JsonLine &add(std::string_view key, const char *text) { return add(key, std::string_view(text ? text : "")); }
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JsonLine &add(std::string_view key, T number)
    {
        return add_integer(key, static_cast<int64_t>(number));
    }
    JsonLine &add(std::string_view key, bool flag);
    // null when empty or not finite
    JsonLine &add(std::string_view key, std::optional<double> number);
    JsonLine &add(std::string_view key, const JsonLine &object);
    JsonLine &add_texts(std::string_view key, std::initializer_list<std::string_view> texts);
    // The object, without a line end.
    std::string str() const { return body_ + "}"; }

private:
    JsonLine &add_integer(std::string_view key, int64_t number);
    void key(std::string_view k);
    std::string body_ = "{";
};

// A serial as the loggers' texts show it, six hexadecimal digits: "01A2B3".
std::string serial_hex(unsigned serial);

// text as a JSON string with its quotes; a byte that is not UTF-8 is read as Latin-1.
std::string json_string(std::string_view text);

}  // namespace host

#endif
