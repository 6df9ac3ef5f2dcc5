// json_reports: list, identify and measure as JSON lines.
#include "json_reports.h"

#include "storage.h"

#include <host/collect_json.h>
#include <host/list_markers.h>

#include <merix/atomic.hpp>
#include <merix/dll.h>
#include <merix/pro.h>
#include <merix/vp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

// Builds the JSON lines of list, identify and measure from the library's global records.
// json_list_row reads one hello_index entry and json_identify reads vp_dinfo, so the logger must
// have been identified first. json_measure has the library decode vp_zeile into vp_werte, then
// turns the filled entries into rows. The small word functions above them map states to fixed
// strings, with an empty string where no state applies.
const char *connection_word(host::Marker m)
{
    switch (m) {
    case host::Marker::Ours: return "ours";
    case host::Marker::Other: return "other";
    case host::Marker::Connected: return "connected";
    default: return "";
    }
}

const char *alarm_word(host::AlarmMark a)
{
    return a == host::AlarmMark::Active ? "active" : a == host::AlarmMark::InData ? "in data" : "";
}

std::string iso_of(uint32_t count)
{
    htime t{};
    sek_2_datum(count, &t);
    char s[32];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.min, t.sec);
    return s;
}

}  // namespace

// Prints the scaled value with the entry's own print format and parses that text back, so the
// number keeps just the digits the format shows: with "%.1f", 21.2999 becomes 21.3. Without a
// format, "%g" keeps six significant digits.
double shown_value(const vp_wert_t &w)
{
    char text[64];
    std::snprintf(text, sizeof text, w.format ? w.format : "%g", static_cast<double>(w.value * w.factor));
    return std::strtod(text, nullptr);
}

std::string json_list_row(int index)
{
    const hello_entry *e = hello_index[index];
    const uint32_t flags = e ? mx::load(e->flags) : 0;
    const unsigned serial = static_cast<unsigned>(dll_hello_serial(index));
    // A name may fill the whole array without a terminator, hence strnlen. With no entry or an
    // empty name, the name cache is asked.
    std::string name = e ? std::string(e->loggername, strnlen(e->loggername, sizeof e->loggername)) : "";
    if (name.empty()) name = cached_name(serial);
    host::JsonLine j;
    j.add("serial", host::serial_hex(serial)).add("rssi", dll_hello_rssi(index));
    // The HELLO_MSG bit is masked out first, so that it cannot influence the connection word.
    j.add("connection", connection_word(host::marker_of(flags & ~uint32_t(HELLO_MSG))));
    j.add("alarm", alarm_word(host::alarm_of(flags))).add("name", name);
    return j.str();
}

std::string json_identify()
{
    const vp_dinfo_t &d = vp_dinfo;
    const unsigned v = d.dyn.deviceversion;
    char firmware[16];
    // The version byte holds major and minor in four bits each: 0x23 gives "2.3".
    std::snprintf(firmware, sizeof firmware, "%u.%u", v >> 4, v & 15);
    const uint32_t alarm = d.dyn.alarmzustand;
    host::JsonLine j;
    j.add("serial", host::serial_hex(d.osdata.sno)).add("name", d.userdata.loggername).add("firmware", firmware);
    j.add("clock", iso_of(d.dyn.devicezeit));
    // Both times are widened before subtracting, so a logger behind the PC gives a negative
    // number: 100 - 105 is -5, not a wrapped unsigned value.
    j.add("deviation", static_cast<int64_t>(d.dyn.devicezeit) - static_cast<int64_t>(d.nodeinfo.pc_time));
    j.add("period", d.userdata.periode).add("channels", d.osdata.anz_lkan);
    j.add("memory_size", d.dyn.flash_size)
        .add("memory_used", d.dyn.flash_sapos)
        .add("memory_uploaded", d.dyn.rtc_incpos);
    j.add("alarm", alarm == 0 ? "" : (alarm & VP_ALARM_ACTIVE) ? "active" : "in data");
    return j.str();
}

std::vector<std::string> json_measure()
{
    std::vector<std::string> rows;
    if (!dll_messwerte_line(0, 1)) return rows;  // decodes vp_zeile into vp_werte
    const std::string serial = host::serial_hex(vp_dinfo.osdata.sno);
    // The last entry of vp_werte is left out. Channel numbers follow the position, not the row: if
    // only entries 0 and 2 are filled, the rows say channels 1 and 3.
    for (int c = 0; c < VP_CHANNELS - 1; ++c) {
        const vp_wert_t &w = vp_werte[c];
        if (w.count <= 0) continue;
        host::JsonLine j;
        j.add("serial", serial).add("channel", c + 1);
        // -1 means no error; with another code the value becomes null and the error text is added.
        if (w.error == -1) {
            j.add("value", std::optional<double>(shown_value(w))).add("unit", w.unit ? w.unit : "");
        } else {
            j.add("value", std::optional<double>())
                .add("unit", w.unit ? w.unit : "")
                .add("error", vp_error(w.error));
        }
        rows.push_back(j.str());
    }
    return rows;
}

}  // namespace cli
