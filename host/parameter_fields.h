// parameter_fields: a logger's parameters by name, for front ends without the parameter window.
// The names are the keys of the parameter text file ("userdata.periode", "sensordata[2].offset");
// a value is shown as that file writes it. The fields a user may set are those the parameter
// window and its GSM/GPRS dialog edit, with the limits those windows read their fields back with
// (a period may carry the windows' unit, "10 min"); identity, state and factory data are shown
// only. What a whole parameter set must satisfy before it goes to a logger is parameter_rules.
//
// Threads: pure functions over the record handed in.
#ifndef HOST_PARAMETER_FIELDS_H
#define HOST_PARAMETER_FIELDS_H

#include <merix/vp.h>

#include <string>
#include <vector>

namespace host {

struct ParameterLine {
    enum Type { Integer, Real, Text } type;
    std::string key;
    std::string value;  // as the parameter text file writes it
    bool settable;
};

// Every field in the order of the parameter text file (channels up to osdata.anz_lkan), with
// gsmdata.webport, which the desk's GSM/GPRS dialog edits, after the script.
std::vector<ParameterLine> parameter_lines(const vp_dinfo_t &d);

// Why key may not take value on the logger of record d ("" when it may): an unknown or fixed
// field, a channel the logger lacks, a number out of the windows' limits, a text too long or
// with a control character, a channel type the logger does not offer.
std::string check_parameter(const vp_dinfo_t &d, const std::string &key, const std::string &value);

// "NAME=VALUE": checked as above, then stored into the decoded fields of d (commit them with
// vp_dinfo_compose). Returns "" or why nothing was stored.
std::string set_parameter(vp_dinfo_t &d, const std::string &assignment);

// The user parameters that the parameter text file carries, copied from the record of a parameter
// file into the current logger's record: identity, state, factory data, the parameter stamp and
// the channel ids stay the logger's own.
void copy_user_parameters(const vp_dinfo_t &from, vp_dinfo_t &to);

struct ParameterChange {
    std::string key, before, after;
};

// The settable fields whose shown values differ between the two records.
std::vector<ParameterChange> parameter_changes(const vp_dinfo_t &before, const vp_dinfo_t &after);

}  // namespace host

#endif
