// serve: tavocli serve, the site's web page, API and metrics over HTTP from the measurement store
// (host/web_server.h). Never talks to the dongle.
#ifndef TAVOCLI_SERVE_H
#define TAVOCLI_SERVE_H

#include "command_line.h"

namespace cli {

// serve on a checked command line; returns its exit code.
int run_serve(const ParsedLine &l);

}  // namespace cli

#endif
