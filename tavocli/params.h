// params: a logger's parameters without the parameter window: shown as text or JSON, saved as a
// parameter file, changed by name or from a parameter file, checked by the window's rules and
// written to the logger (only with --yes).
#ifndef TAVOCLI_PARAMS_H
#define TAVOCLI_PARAMS_H

#include "console.h"

#include <merix/vp.h>

#include <string>
#include <vector>

namespace cli {

struct ParamsRequest {
    unsigned serial = 0;
    std::vector<std::string> assignments;  // NAME=VALUE, in the order given
    std::string save;                      // file to save the parameters to (.z2p or .txt), "" = none
    std::string write;                     // parameter file to take the user parameters from, "" = none
    bool json = false;
    bool yes = false;  // the user confirmed writing to the logger, and the window's questions
};

// A request whose files cannot serve is refused before the dongle is touched: the text of the
// refusal, else "".
std::string params_usage_problem(const ParamsRequest &r);

Exit cmd_params(const ParamsRequest &r);

// For a record changed since before (the identified logger's): tells the changes, applies the
// parameter window's rules and, with r.yes, writes the parameters to the logger, then keeps the
// parameter history and the name cache as the desk program does; r.save also saves them there.
Exit write_parameter_changes(const vp_dinfo_t &before, const ParamsRequest &r);

}  // namespace cli

#endif
