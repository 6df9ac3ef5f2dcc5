// link_notice: the library's link-state texts as tavocli lines on stderr.
#include "link_notice.h"

#include "console.h"

#include <merix/pro.h>

namespace cli {

namespace {

// Runs on a library thread; complain takes the console's lock, nothing waits for the engine.
void on_link_change(int, const char *text) { complain(text ? text : ""); }

}  // namespace

void install_link_notice() { pro_set_link_handler(&on_link_change); }

}  // namespace cli
