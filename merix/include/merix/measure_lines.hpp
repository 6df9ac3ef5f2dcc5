// measure_lines: the listing of one decoded measurement line (vp_werte), shared by the host
// API's lines (dll_messwerte_line) and the desk's history (Display Measure, live data).
//
// A rule the library's host API and the host layer's front ends share, so it lives here, inline:
// libmerix compiles it hidden.
// Threads: reads vp_werte and the record vp_dinfo; call while the engine does not write them.
#ifndef MERIX_MEASURE_LINES_HPP
#define MERIX_MEASURE_LINES_HPP

#include <merix/vp.h>

#include <cstdio>
#include <string>

namespace mx {

// Which channel types name their sub-device in the tag (":(do.)" or its serial): the host API
// tags every addressed type and the SDI-12 sensor; the desk leaves out the logger's barometer.
enum class TagRule { HostApi, Desk };

inline bool tagged_type(int type, TagRule rule)
{
    const bool addressed =
        (type >= VP_TYPE_ADDRESSED_FIRST && type <= VP_TYPE_ADDRESSED_LAST) || type == VP_TYPE_SDI12_STS;
    return addressed && (rule == TagRule::HostApi || (type != VP_TYPE_BARO_PRESS && type != VP_TYPE_BARO_TEMP));
}

// One channel's line: head "#name[:sub][:ID(n)]: ", then blanks up to column 20 (counted by the
// front end in its own characters), then value "value    unit" or the error text for the value.
struct ChannelLine {
    std::string head, value;
};

// The line of value entry n - 1 (n from 1 to VP_CHANNELS); false for an entry without a value.
inline bool channel_line(int n, TagRule rule, ChannelLine &out)
{
    const vp_wert_t &w = vp_werte[n - 1];
    if (w.count == 0) return false;
    char text[96];
    std::snprintf(text, sizeof text, w.name ? w.name : "%d", n);
    out.head = "#" + std::string(text);
    const int ch = n - 1;
    if (ch < vp_dinfo.osdata.anz_lkan && ch < MAXLKAN) {
        const vp_sensordata_t &sd = vp_dinfo.sensordata[ch];
        if (tagged_type(sd.physkan, rule)) {
            std::snprintf(text, sizeof text, ":%X", static_cast<unsigned>(sd.sno24));
            out.head += (sd.action & VP_ACTION_SUBDEVICE) ? ":(do.)" : text;
        }
        if (sd.id != 0) {
            std::snprintf(text, sizeof text, ":ID(%d)", static_cast<int>(sd.id));
            out.head += text;
        }
    }
    out.head += ": ";
    // -1 is no error: the value, in the entry's format.
    if (w.error == -1) {
        std::snprintf(text, sizeof text, w.format ? w.format : "%g", static_cast<double>(w.value * w.factor));
        out.value = text;
    } else {
        out.value = vp_error(w.error);
    }
    out.value += "    " + std::string(w.unit ? w.unit : "");
    return true;
}

}  // namespace mx

#endif
