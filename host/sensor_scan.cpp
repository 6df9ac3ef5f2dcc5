// sensor_scan: the scan table, its list and its export, and the sensors' channels.
#include <host/sensor_scan.h>

#include <host/data_folder.h>

#include <merix/atomic.hpp>
#include <merix/gl.h>
#include <merix/lang.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace host {

namespace {

// Runs a sensor scan over the library's shared table (dslist, ds_anz, ds_state, ds_infostring) and
// uses its result. begin_sensor_scan clears the table and starts the scan, sensor_scan_running is
// polled, and end_sensor_scan stops it and copies the table into a SensorScan. The list lines, the
// export and assign_sensors then work on that copy alone, so they need no access to the table.
std::string filled(const char *format, int a, int b = 0, int c = 0)
{
    char text[300];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string filled(const char *format, const std::string &s)
{
    char text[600];
    std::snprintf(text, sizeof text, format, s.c_str());
    return text;
}

}  // namespace

// The table is cleared before ds_state becomes 1, because from that store on the reader thread may
// write to it.
void begin_sensor_scan()
{
    // The reader thread owns the table only while ds_state is 1; end any earlier scan first.
    ds_scan_stop();
    ds_infostring[0] = '\0';
    mx::store(ds_anz, 0);
    for (ds_sensor &s : dslist) {
        s.pos = DS_POS_NONE;
        s.rom[0] = 0;
    }
    mx::store(ds_state, 1);
}

bool sensor_scan_running() { return mx::load(ds_state) == 1; }

SensorScan end_sensor_scan()
{
    SensorScan scan;
    // Both must hold: the stop did not return 1, and ds_state is 0 afterwards.
    scan.complete = ds_scan_stop() != 1 && mx::load(ds_state) == 0;
    // The clamp keeps the copy below within MAX_DS1820 entries, whatever the count says.
    const int n = std::clamp(mx::load(ds_anz), 0, MAX_DS1820);
    if (!scan.complete) {
        // strnlen bounds the read should the text fill the buffer without a terminator. One
        // trailing control character, such as a CR, is then cut off.
        scan.info.assign(ds_infostring, strnlen(ds_infostring, sizeof ds_infostring));
        if (!scan.info.empty() && static_cast<unsigned char>(scan.info.back()) < 0x20) scan.info.pop_back();
        return scan;
    }
    scan.sensors.assign(dslist, dslist + n);
    // Sensors with a position first, in ascending order; those without one after them.
    std::stable_sort(scan.sensors.begin(), scan.sensors.end(), [](const ds_sensor &a, const ds_sensor &b) {
        // If just one of the two has a position, it goes first. Sensors that compare equal keep
        // their table order, as the sort is stable.
        if ((a.pos == DS_POS_NONE) != (b.pos == DS_POS_NONE)) return b.pos == DS_POS_NONE;
        return a.pos < b.pos;
    });
    return scan;
}

std::string sensor_line(int i, const ds_sensor &s)
{
    char text[160];
    // n is the length so far, and each call appends at text + n.
    int n = std::snprintf(text, sizeof text, "#%d:", i);
    n += s.pos == DS_POS_NONE ? std::snprintf(text + n, sizeof text - n, "   Pos.:(nn)")
                              : std::snprintf(text + n, sizeof text - n, "   Pos.:%-4d", s.pos);
    // temp counts hundredths of a degree: 1412 prints as 14.12.
    n += std::snprintf(text + n, sizeof text - n, "  Temp.:%.02f oC   Digital ID:", s.temp / 100.0);
    for (uint8_t b : s.rom) n += std::snprintf(text + n, sizeof text - n, " %d", b);
    return text;
}

std::string scan_result_line(const SensorScan &scan)
{
    if (!scan.complete)
        return scan.info.empty() ? Dssc[LANG_DSSC_SCAN_FAILED]
                                 : filled(Dssc[LANG_DSSC_SCAN_FAILED_INFO], scan.info);
    if (scan.sensors.empty()) return Dssc[LANG_DSSC_NONE_FOUND];
    return filled(Dssc[LANG_DSSC_FOUND], static_cast<int>(scan.sensors.size()));
}

// path is set before the file is opened, so it also names the file when writing fails; if the
// folder can't be made, path stays untouched.
std::string export_sensor_scan(const SensorScan &scan, const vp_dinfo_t &d, const std::string &title,
                               std::string &path)
{
    const std::string folder = std::string(global_datapath) + "/therm_strings";
    if (!make_folder(folder)) return filled(Dssc[LANG_DSSC_CANT_WRITE], folder);
    htime now{};
    get_pc_time(&now);
    char name[32];
    std::snprintf(name, sizeof name, "/%06X_", static_cast<unsigned>(d.osdata.sno));
    path = folder + name + get_htime_str(3, &now) + ".txt";

    // The system's text files end their lines with CR LF.
    const std::string rule(73, '-'), nl = "\r\n";
    std::string text = rule + nl + "*** Digital Temperature Sensor Scan (" + title + ") ***" + nl;
    text += "File:    " + path + nl + nl;
    char logger[200];
    // The version holds the minor number in its low four bits: 0x23 prints as V2.3.
    std::snprintf(logger, sizeof logger, "Logger:  #%06X '%s' V%u.%u (%d Channels)",
                  static_cast<unsigned>(d.osdata.sno), d.userdata.loggername, d.dyn.deviceversion >> 4u,
                  d.dyn.deviceversion & 0x0Fu, d.osdata.anz_lkan);
    text += logger + nl + nl + "Date:    " + get_htime_str(1, &now) + nl + nl + "Comment: " + nl + nl + nl;
    for (size_t i = 0; i < scan.sensors.size(); ++i)
        text += sensor_line(static_cast<int>(i), scan.sensors[i]) + nl;
    text += nl + rule + nl;

    // Binary mode keeps the CR LF pairs as they are written here.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed before the test, so that an error in writing the buffered text shows in the stream's
    // state.
    out.flush();
    if (!out) return filled(Dssc[LANG_DSSC_CANT_WRITE], path);
    return "";
}

std::string assign_sensors(vp_dinfo_t &d, const SensorScan &scan)
{
    const int channels = std::min<int>(d.osdata.anz_lkan, MAXLKAN);
    int first = -1;
    for (int i = 0; i < channels; ++i) {
        if (d.sensordata[i].physkan != kDsChannelType) continue;
        // Bit 0 of action is the logging flag. It is cleared on each DS channel ahead of the
        // checks below, so it stays cleared when a message is returned.
        d.sensordata[i].action &= static_cast<uint8_t>(~1u);
        if (first < 0) first = i;
    }
    const int n = static_cast<int>(scan.sensors.size());
    if (n == 0) return "No Temperature Sensors found";
    // With first = 2, three sensors and 4 channels, 2 + 3 > 4 and the block does not fit.
    if (first < 0 || first + n > channels)
        return filled("%d Digital Temperature Sensors requires a block\n of %d Channels set to correct type.", n,
                      n);
    for (int j = first; j < first + n; ++j)
        if (d.sensordata[j].physkan != kDsChannelType)
            return filled("For %d Digital Temperature Sensors Channels #%d-#%d\nmust be set to correct type.", n,
                          first + 1, first + n);
    // Reached only when the whole block has the right type, so no sensor is assigned to part of a
    // block.
    for (int j = first; j < first + n; ++j) {
        vp_sensordata_t &s = d.sensordata[j];
        s.action |= 1u;
        s.extra.ds1820_flag = 1;
        std::memcpy(s.extra.ds1820_adr, scan.sensors[j - first].rom, sizeof s.extra.ds1820_adr);
    }
    return "";
}

}  // namespace host
