// report_pdf: an audit report (host/report.h) as PDF pages, drawn by cairo without a display:
// A4 or Letter, as many pages as the figures need, a chart per channel that reads in black and
// white (limits dashed, excursions hatched, gaps dotted), the fonts embedded (DejaVu Sans), and
// the report's seal (host/report_seal.h) in the document's Keywords, so that tavocli report
// --verify can compute the hash again.
// Threads: any thread; the Report is only read. report_pdf builds the report first (see
// build_report for its threads).
#ifndef HOST_REPORT_PDF_H
#define HOST_REPORT_PDF_H

#include <host/report.h>
#include <host/report_seal.h>

#include <string>

namespace host {

enum class Paper { A4, Letter };

struct PdfOptions {
    Paper paper = Paper::A4;
    std::string file_name;  // the file's name as the check command on its last page shows it
};

// The seal of a report: its request, the store and the hash.
ReportSeal seal_of(const Report &r);

// The PDF file of r. False with error set.
bool render_report_pdf(const Report &r, const PdfOptions &options, std::string &pdf, std::string &error);

// For the web page: the report of request from store as PDF bytes. False with error set.
bool report_pdf(Store &store, const ReportRequest &request, const PdfOptions &options, std::string &pdf,
                std::string &error);

}  // namespace host

#endif
