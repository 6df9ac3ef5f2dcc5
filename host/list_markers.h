// list_markers: the rule lives in the library (<merix/list_markers.hpp>), shared with the host layer.
#ifndef HOST_LIST_MARKERS_H
#define HOST_LIST_MARKERS_H

#include <merix/list_markers.hpp>

namespace host {

using mx::alarm_of;
using mx::alarm_text;
using mx::AlarmMark;
using mx::Marker;
using mx::marker_of;
using mx::marker_text;
using mx::MarkerStyle;
using mx::take_marker;

}  // namespace host

#endif
