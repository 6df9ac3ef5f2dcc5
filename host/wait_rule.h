// wait_rule: the rule lives in the library (<merix/wait_rule.hpp>), shared with the host layer.
#ifndef HOST_WAIT_RULE_H
#define HOST_WAIT_RULE_H

#include <merix/wait_rule.hpp>

namespace host {

using mx::kPatience;
using mx::patience_points;
using mx::PseudoProgress;

}  // namespace host

#endif
