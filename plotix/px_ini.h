// Viewer settings file "Plotix.ini": 256 colours, the printer name and the autoprint flag.
// No Qt here. Threads: GUI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace px {

constexpr int kColourCount = 256;  // 0 paper, 1 events, 2.. the columns
constexpr int kPrinterMax = 258;

struct Ini {
    int32_t colours[kColourCount];  // 0x00BBGGRR, -1 = not set
    std::string printer;
    int autoprint = 0;  // as chosen by the user: 0 off, 1 on

    Ini() { reset(); }
    void reset()
    {
        for (int32_t &c : colours) c = -1;
        printer.clear();
        autoprint = 0;
    }
};

// Reads as much of the file as there is (missing lines keep their values).
// Returns 0 when the file was opened, -1 when it does not exist or can't be read.
int read_ini(const char *path, Ini &ini);

// Writes all 258 lines. Returns 0, or -1 when the file can't be written.
int write_ini(const char *path, const Ini &ini);

}  // namespace px
