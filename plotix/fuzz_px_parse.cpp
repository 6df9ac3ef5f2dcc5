// Fuzz target of the viewer's text parser: any bytes, no work file.
#include "px_parse.h"

#include <merix/msg.h>

#include <cstddef>
#include <cstdint>

namespace {
// Parses each input from memory, then reads back its lines and labels, with message boxes answered
// silently.
int quiet_box(int, const char *, const char *) { return MSG_ID_OK; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    msg_set_box_handler(quiet_box);
    static px::Data parsed;
    px::parse_text(reinterpret_cast<const char *>(data), size, nullptr, parsed);
    for (int i = 0; i < parsed.work_lines(); ++i) (void)parsed.work_line(i);
    for (int line = 0; line <= parsed.lines + 1; ++line) (void)parsed.label_near(line);
    for (int c = 0; c < parsed.series_count; ++c)
        if (parsed.columns[c].values.size() != parsed.rows.size()) __builtin_trap();
    parsed.fill_times();  // as a time axis reads them back from the work text
    if (parsed.times.size() != parsed.rows.size()) __builtin_trap();
    return 0;
}
