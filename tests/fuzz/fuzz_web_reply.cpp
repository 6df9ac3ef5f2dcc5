// Server responses of any content: the reply scanner never reads beyond its input and finds the
// same code however the response is cut into receive blocks.
#include <merix/web.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    web_scanner whole;
    web_scan_init(&whole);
    web_scan_feed(&whole, data, static_cast<int>(size));
    web_scan_end(&whole);

    // Block sizes as the socket might deliver them: 1..200, chosen by the input itself.
    web_scanner blocks;
    web_scan_init(&blocks);
    size_t at = 0;
    while (at < size) {
        size_t n = 1 + data[at] % WEB_PIECE_MAX;
        if (n > size - at) n = size - at;
        web_scan_feed(&blocks, data + at, static_cast<int>(n));
        at += n;
    }
    web_scan_end(&blocks);
    if (whole.code != blocks.code || blocks.open) std::abort();
    return 0;
}
