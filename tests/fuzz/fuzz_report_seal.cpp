// PDF bytes of any content: the seal reader never reads beyond its input, and a seal it accepts
// is written again as a text that reads back to the same seal.
#include <host/report_seal.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    host::ReportSeal seal, again;
    std::string error;
    bool ok = host::find_pdf_seal(input, seal, error);
    if (ok != error.empty()) std::abort();
    if (!ok) ok = host::parse_seal(input, seal, error);
    if (!ok) return 0;
    if (!host::parse_seal(host::seal_text(seal), again, error)) std::abort();
    if (again.serial != seal.serial || again.channels != seal.channels || again.from != seal.from ||
        again.to != seal.to || again.values != seal.values || again.sha256 != seal.sha256 ||
        again.store != seal.store)
        std::abort();
    return 0;
}
