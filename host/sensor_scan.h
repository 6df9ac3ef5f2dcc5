// sensor_scan: the digital temperature sensor scan of a logger's bus without its dialog: the
// library's scan table made ready, read back sorted, its list lines, the export under
// "therm_strings", and the assignment of the sensors to a block of DS channels of the record.
// The radio part ("cs", "cw%d,%d" through BK_ASCII) is the front end's.
//
// Threads: begin_sensor_scan hands the table to the reader thread (ds_state 1); end_sensor_scan
// takes it back. Call both on one thread, while no other scan runs.
#ifndef HOST_SENSOR_SCAN_H
#define HOST_SENSOR_SCAN_H

#include <merix/bk.h>
#include <merix/vp.h>

#include <string>
#include <vector>

namespace host {

// The channel type of a digital temperature sensor.
inline constexpr int kDsChannelType = 100;

// Ends any earlier scan, clears the table and lets the reader thread fill it.
void begin_sensor_scan();
// True while the logger's replies have not yet completed or failed the scan.
bool sensor_scan_running();

struct SensorScan {
    bool complete = false;           // every announced sensor reported
    std::string info;                // the last reply's text when the scan failed, else ""
    std::vector<ds_sensor> sensors;  // by position, those without one last
};

// Ends the scan (an unfinished one fails) and reads the table.
SensorScan end_sensor_scan();

// "#0:   Pos.:1     Temp.:14.12 oC   Digital ID: 40 170 16 3 7 0 0 91": sensor i of the list.
std::string sensor_line(int i, const ds_sensor &s);

// The result line of the list after "Scanning..." and its empty line: the sensors found, no
// sensors, or the failure (with the logger's last words).
std::string scan_result_line(const SensorScan &scan);

// Writes the list to <data>/therm_strings/<SNO>_<stamp>.txt for the logger of record d; title
// names the program. Returns "" and sets path, or the library's "Can't write '%s'!" text.
std::string export_sensor_scan(const SensorScan &scan, const vp_dinfo_t &d, const std::string &title,
                               std::string &path);

// The dialog's "Apply": the first DS channel and the ones after it take the sensors in list order
// (logged, with their addresses); every other DS channel stops logging. Returns "" or the
// dialog's message why nothing was assigned.
std::string assign_sensors(vp_dinfo_t &d, const SensorScan &scan);

}  // namespace host

#endif
