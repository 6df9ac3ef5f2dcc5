// parameter_rules: what a new parameter set must satisfy before it goes to the logger, as plain
// functions over the record vp_dinfo, so that every front end applies the same rules and the
// rules are testable without a window.
//
// parameter_findings lists, in the order the user meets them, the refusals (an error box, and
// the transfer stops) and the questions (OK goes on, Cancel stops). A front end walks the list
// and stops at the first refusal or declined question; the texts are the library's (Para),
// already filled in, in its bytes.
// Threads: reads the record; call while the engine does not write it.
#ifndef HOST_PARAMETER_RULES_H
#define HOST_PARAMETER_RULES_H

#include <merix/vp.h>

#include <string>
#include <vector>

namespace host {

// userdata.stop_mode of a logger that measures without recording.
inline constexpr int kStopModeNoRecord = 123;
// Live data travel in one radio packet: the channel and housekeeping bytes must fit.
inline constexpr int kLivePayloadMax = 126;
// The share of one GPRS transmission a byte takes: 25000 bytes fill it (100 %).
inline constexpr float kTransmissionShare = 0.00004f;
// Protocol overhead on the record bytes of a transmission.
inline constexpr float kRecordOverhead = 1.05f;

struct Finding {
    enum Kind { Refuse, Ask, WarnAndAsk } kind;  // WarnAndAsk: a warning beep before the question
    std::string title;                           // the question's caption (empty for a refusal)
    std::string text;
};

std::vector<Finding> parameter_findings(const vp_dinfo_t &d, bool remote);

// A GPRS transmission's fill in percent for one transmission interval and logging period.
float transmission_percent(const vp_dinfo_t &d, uint32_t interval, uint32_t period);

// The sub-timer is kept in steps of 4: a value in between is rounded down.
int corrected_subtimer(int value);

}  // namespace host

#endif
