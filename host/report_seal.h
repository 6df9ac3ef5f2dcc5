// report_seal: what a report PDF carries in its metadata (Keywords) so that tavocli report
// --verify can compute the hash of the same request again: the request, the store and the hash.
// The text is ASCII only (a store name is percent-encoded), one line of key=value words:
//   tavo-report/1 serial=01A2B3 channels=1,2 from=T to=T energy=83.144 values=N sha256=HEX store=S
// Reading a seal out of a PDF looks only at the document information's Keywords string.
// Pure functions of their arguments: no store, no library; any thread.
#ifndef HOST_REPORT_SEAL_H
#define HOST_REPORT_SEAL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct ReportSeal {
    unsigned serial = 0;
    std::vector<int> channels;
    int64_t from = 0, to = 0;
    double energy = 0;  // kJ/mol
    long values = 0;    // rows hashed
    std::string sha256;
    std::string store;
};

std::string seal_text(const ReportSeal &s);
// False with error set for anything but a complete seal of this version.
bool parse_seal(std::string_view text, ReportSeal &out, std::string &error);
// The seal in a PDF file's bytes (its Keywords entry). False with error set.
bool find_pdf_seal(std::string_view pdf, ReportSeal &out, std::string &error);

}  // namespace host

#endif
