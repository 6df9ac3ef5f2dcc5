// list_markers: what a row of the logger list says about an entry's flags. One rule, first match
// wins: a text message, connected to this dongle, to another dongle, connected; then the alarm:
// active now, or only in the data. The host API pads its markers ("* "), the desk program's list
// and tavocli do not ("*").
//
// A rule the library (its host API, its export) and the host layer share, so it lives here, inline:
// libmerix compiles it hidden, host/list_markers.h hands it on.
// Threads: reads and clears hello flags through the library's atomic helpers.
#ifndef MERIX_LIST_MARKERS_HPP
#define MERIX_LIST_MARKERS_HPP

#include <merix/atomic.hpp>
#include <merix/pro.h>

#include <cstdint>

namespace mx {

enum class Marker { Message, Ours, Other, Connected, None };
enum class AlarmMark { Active, InData, None };
enum class MarkerStyle { Padded, Compact };

inline Marker marker_of(uint32_t flags)
{
    if (flags & HELLO_MSG) return Marker::Message;
    if (flags & HELLO_OURS) return Marker::Ours;
    if (flags & HELLO_OTHER) return Marker::Other;
    if (flags & HELLO_CONNECTED) return Marker::Connected;
    return Marker::None;
}

inline AlarmMark alarm_of(uint32_t flags)
{
    if (flags & HELLO_ALARM) return AlarmMark::Active;
    if (flags & HELLO_ALARM_DATA) return AlarmMark::InData;
    return AlarmMark::None;
}

inline const char *marker_text(Marker m, MarkerStyle style)
{
    const bool padded = style == MarkerStyle::Padded;
    switch (m) {
    case Marker::Message: return "MSG";
    case Marker::Ours: return padded ? "* " : "*";
    case Marker::Other: return padded ? "(*) " : "(*)";
    case Marker::Connected: return padded ? "^ " : "^";
    case Marker::None: break;
    }
    return padded ? "  " : " ";
}

// The alarm texts without a leading blank: "<ALARM>", "(Alarm)", "".
inline const char *alarm_text(AlarmMark a)
{
    return a == AlarmMark::Active ? "<ALARM>" : a == AlarmMark::InData ? "(Alarm)" : "";
}

// The marker of a list row being built: a text message shows once, so its bit is cleared here.
inline Marker take_marker(hello_entry *e)
{
    const Marker m = marker_of(mx::load(e->flags));
    if (m == Marker::Message) hello_clear_flags(e, HELLO_MSG);
    return m;
}

}  // namespace mx

#endif
