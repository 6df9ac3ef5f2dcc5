// Viewer settings file "Plotix.ini" (see px_ini.h).
#include "px_ini.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace px {

namespace {

void cut_control(char *s)
{
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) < 0x20) {
            *s = 0;
            return;
        }
}

}  // namespace

int read_ini(const char *path, Ini &ini)
{
    FILE *f = std::fopen(path, "r");
    if (!f) return -1;
    char line[kPrinterMax + 2];
    int i = 0;
    // A colour line is read with at most 19 characters, as the file was always read. One that is
    // no colour (-1, or 0x00BBGGRR) makes the file garbage: every colour falls back to the default.
    bool garbage = false;
    for (; i < kColourCount && std::fgets(line, 20, f); ++i) {
        char *end = nullptr;
        const long c = std::strtol(line, &end, 10);
        while (end && (*end == '\r' || *end == '\n' || *end == ' ')) ++end;
        if (end == line || !end || *end || c < -1 || c > 0xFFFFFF) garbage = true;
        ini.colours[i] = int32_t(c);
    }
    if (garbage)
        for (int32_t &c : ini.colours) c = -1;
    if (i == kColourCount && std::fgets(line, sizeof line, f)) {
        cut_control(line);
        ini.printer = line;
        if (std::fgets(line, sizeof line, f)) {
            int flag = std::atoi(line);
            ini.autoprint = flag == 1 ? 1 : 0;
        }
    }
    std::fclose(f);
    return 0;
}

int write_ini(const char *path, const Ini &ini)
{
    FILE *f = std::fopen(path, "w");
    if (!f) return -1;
    bool ok = true;
    for (int32_t c : ini.colours) ok = ok && std::fprintf(f, "%d\n", int(c)) > 0;
    std::string printer = ini.printer.substr(0, kPrinterMax);
    ok = ok && std::fprintf(f, "%s\n", printer.c_str()) > 0;
    ok = ok && std::fprintf(f, "%d\n", ini.autoprint) > 0;
    if (std::fclose(f) != 0) ok = false;
    return ok ? 0 : -1;
}

}  // namespace px
