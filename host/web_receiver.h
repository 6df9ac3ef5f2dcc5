// web_receiver: the site as its own internet server. It takes the library's HTTP upload (the
// multipart POST that the desk program, tavocli web-upload and loggers with a modem send to their
// server's script) of a raw data file or a parameter file, stores it in the data folder as an
// upload of that logger would be stored, imports a raw file into the measurement store, and
// answers as the upload expects: a text, then the byte 0xCA and the reply code (1000 and more:
// stored).
//
// Where a file goes (host/data_folder.h): a raw file (it starts with header A, "+A") to
// <data>/<SNO>/raw/<SNO>_<stamp>.z2d with the PC time of its arrival, a parameter file ("+B") to
// <data>/<SNO>/par/<SNO>_<stamp>.z2p with the stamp of its parameter set, beside its text form.
// The file is read by the library's own readers first, from a temporary in the program folder's
// temp/; whatever is refused leaves nothing behind. The same bytes sent again (a sender that
// missed the reply retries) are stored once and answered as stored.
//
// Threads: uses the library's decoder state (vp_dinfo, vp_daten) and the store: the caller holds
// the one lock that guards both.
#ifndef HOST_WEB_RECEIVER_H
#define HOST_WEB_RECEIVER_H

#include <host/store.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::web {

// One part of a multipart/form-data body; data points into the body.
struct FormPart {
    std::string name;
    std::optional<std::string> filename;
    std::string_view data;
};

constexpr size_t kFormPartsMax = 16;

// Splits body by the boundary of content_type (RFC 7578). False with error set.
bool parse_form(std::string_view content_type, std::string_view body, std::vector<FormPart> &parts,
                std::string &error);

// The reply codes after 0xCA.
enum ReplyCode {
    kCodeDataStored = 1001,
    kCodeParametersStored = 1002,
    kCodeBadRequest = 400,
    kCodeBadKey = 403,
    kCodeTooLarge = 413,
    kCodeStoreFailed = 503,
};

// The largest body the receiver reads: a file as large as the library sends, and its parts' heads.
constexpr size_t kUploadBodyMax = 2048000 + 16 * 1024;

struct Received {
    int status = 200;  // the HTTP status
    int code = kCodeBadRequest;
    std::string text;  // one line for the sender (and the log)
    std::string path;  // where the file is stored, "" when refused
};

// The reply body: text, a line break, 0xCA, the code, a line break.
std::string reply_body(const Received &r);
// A refusal with its status, code and text.
Received refused(int status, int code, std::string text);

// Stores (and imports) the file of one upload; the key has been checked by the caller.
Received receive_upload(Store &store, std::string_view content_type, std::string_view body);

}  // namespace host::web

#endif
