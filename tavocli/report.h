// report: tavocli report, an audit report of a logger's stored values for a range as PDF, CSV or
// JSON (host/report.h, host/report_pdf.h), and --verify, which checks a report PDF against the
// store. Never talks to the dongle.
#ifndef TAVOCLI_REPORT_H
#define TAVOCLI_REPORT_H

#include "command_line.h"

namespace cli {

// report on a checked command line; returns its exit code.
int run_report(const ParsedLine &l);

}  // namespace cli

#endif
