// terminal_text: the rule lives in the library (<merix/terminal_text.hpp>), shared with the host layer.
#ifndef HOST_TERMINAL_TEXT_H
#define HOST_TERMINAL_TEXT_H

#include <merix/terminal_text.hpp>

namespace host {

using mx::LineBreaks;
using mx::visible;

}  // namespace host

#endif
