// json_reports: the --json lines of list, identify and measure, one JSON object per line.
//   list:     serial, rssi (0..255), connection ("ours", "other", "connected", ""), alarm ("active",
//             "in data", ""), name
//   identify: serial, name, firmware, clock (the logger's time 'YYYY-MM-DD hh:mm:ss'), deviation
//             (seconds the logger's clock is ahead of the PC's), period (seconds), channels,
//             memory_size, memory_used, memory_uploaded (bytes), alarm ("active", "in data", "")
//   measure:  one object per channel: serial, channel (numbered as the export names them),
//             value (null for an error code), unit, error (its text)
#ifndef TAVOCLI_JSON_REPORTS_H
#define TAVOCLI_JSON_REPORTS_H

#include <merix/vp_raw.h>

#include <string>
#include <vector>

namespace cli {

// A decoded value as the library's texts show it (its print format), not with the float's noise.
double shown_value(const vp_wert_t &w);

// Entry index of hello_index.
std::string json_list_row(int index);
// The identified logger in vp_dinfo.
std::string json_identify();
// The measurement in vp_zeile, decoded with the identified logger's record.
std::vector<std::string> json_measure();

}  // namespace cli

#endif
