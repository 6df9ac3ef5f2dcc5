// identify_report: the rule lives in the library (<merix/identify_report.hpp>), shared with the host layer.
#ifndef HOST_IDENTIFY_REPORT_H
#define HOST_IDENTIFY_REPORT_H

#include <merix/identify_report.hpp>

#include <string>
#include <vector>

namespace host {

using mx::channel_word;
using mx::clock_deviation;
using mx::clock_reset_moment;
using mx::clock_was_reset;
using mx::flash_corrupt;
using mx::kClockResetLimit;
using mx::kFlashMax;
using mx::kFlashMin;
using mx::kSensorWithoutMemory;
using mx::percent_of;

// The report as the host API gives it: dll_identify_line(1..10), empty lines left out.
std::vector<std::string> identify_report_lines();

}  // namespace host

#endif
