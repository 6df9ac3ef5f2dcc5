// Fuzz target: the receive parser fed any byte stream, with the reply slot armed as the engine
// would arm it and the hello, live-data, text-message, sensor-scan and identity paths all live.
// Input: 4 control bytes (awaited frame code index, radio code, sequence byte, re-arm interval),
// then the line bytes.
#include "pro_internal.h"
#include "pro_link.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/msg.h>
#include <merix/pro.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

int quiet_box(int, const char *, const char *) { return MSG_ID_OK; }
void quiet_beep(int) {}

// The hello list ages its entries by the clock: a clock of the input alone keeps a run from a
// fixed seed the same run. It moves 10 ms per byte fed.
uint32_t fuzz_ms = 0;
uint32_t fuzz_tick() { return fuzz_ms; }

void setup()
{
    static bool done = false;
    if (done) return;
    done = true;
    msg_set_box_handler(quiet_box);
    msg_set_beep_handler(quiet_beep);
    mx::pro::init_once();
    mx::pro::set_tick_source(fuzz_tick);
    pc_adr = 0xA00001;
    std::strcpy(dongle_szPortName, "Wireless Dongle");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setup();
    static const int codes[] = {104, 108, 112, 114, 116, 118, 132, 128, 109, -1};
    uint8_t ctl[4] = {0, 246, 0x81, 64};
    for (size_t i = 0; i < 4 && i < size; ++i) ctl[i] = data[i];
    size_t skip = size < 4 ? size : 4;
    data += skip;
    size -= skip;

    int code = codes[ctl[0] % (sizeof codes / sizeof codes[0])];
    int every = ctl[3] ? ctl[3] : 1;
    // The logger that sends live data and sensor-scan replies is the one the seeds use.
    mx::pro::set_current_logger(0x01A2B3, ctl[0] & 0x80 ? 0x01A2B3 : 0);
    pc_dong_frq = ctl[0] & 0x40 ? 0 : 868;
    ds_state = 1;
    mx::pro::burst_clear();  // a burst would make the parser wait for an engine that is not there
    mx::pro::parser_reset();

    for (size_t i = 0; i < size; ++i) {
        if (i % size_t(every) == 0) mx::pro::slot_expect(code, ctl[1], ctl[2]);  // the engine took the reply
        pro_rx_byte(data[i]);
        fuzz_ms += 10;
    }
    bk_check_hello();
    for (int n = 0; n < 20000 && bk_asciibuffer_get() >= 0; ++n) {}
    if (hello_total_list_size > 150) bk_loggerlist_maintain(0);
    return 0;
}
