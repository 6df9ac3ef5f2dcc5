// Sensor-scan replies from a logger: every line, however broken, leaves the 32-entry table and
// the info text within bounds. The input is split into lines; a scan is (re)started whenever
// one ended.
#include <merix/bk.h>
#include <merix/atomic.hpp>

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string all(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    mx::store(ds_state, 1);
    while (start <= all.size()) {
        size_t nl = all.find('\n', start);
        if (nl == std::string::npos) nl = all.size();
        std::string line = all.substr(start, nl - start);
        pro_ds_line(line.c_str());
        if (std::strlen(ds_infostring) > 50 || ds_anz < 0 || ds_anz > MAX_DS1820) __builtin_trap();
        if (mx::load(ds_state) != 1) mx::store(ds_state, 1);
        start = nl + 1;
    }
    return 0;
}
