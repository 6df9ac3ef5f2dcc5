// Upload bodies of any content: the receiver's form parser never reads beyond its input, keeps
// its bound on the parts, and every part it returns lies inside the body. The input's first line
// is the Content-Type, the rest the body.
#include <host/web_receiver.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const size_t line = input.find('\n');
    const std::string_view type = input.substr(0, line);
    const std::string_view body = line == std::string_view::npos ? std::string_view() : input.substr(line + 1);
    std::vector<host::web::FormPart> parts;
    std::string error;
    const bool ok = host::web::parse_form(type, body, parts, error);
    if (ok != error.empty() && ok) std::abort();
    if (parts.size() > host::web::kFormPartsMax) std::abort();
    for (const host::web::FormPart &p : parts)
        if (p.data.data() < body.data() || p.data.data() + p.data.size() > body.data() + body.size() ||
            p.name.empty())
            std::abort();
    return 0;
}
