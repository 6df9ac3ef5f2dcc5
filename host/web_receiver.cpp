// web_receiver: the library's HTTP upload received, stored and imported (see web_receiver.h).
#include <host/web_receiver.h>

#include <host/data_folder.h>
#include <host/file_move.h>
#include <host/import.h>
#include <host/raw_context.h>
#include <host/record_keeper.h>

#include <merix/gl.h>
#include <merix/vp.h>
#include <merix/web.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace host::web {

namespace {

namespace fs = std::filesystem;

// The largest part head that parse_form accepts, counted from the byte after the boundary line up
// to the CR LF CR LF that ends the head; a head of exactly 4096 bytes still passes.
constexpr size_t kPartHeadMax = 4096;
constexpr int kStampTries = 60;  // seconds on from now for a name that is still free

// The length is compared first, so that strncasecmp stays inside text, a view that need not end
// with a NUL.
bool starts_nocase(std::string_view text, std::string_view with)
{
    return text.size() >= with.size() && strncasecmp(text.data(), with.data(), with.size()) == 0;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The parameters of a header value after its first word: name=value or name="value", split at
// ';' outside quotes. False for an unclosed quote.
bool header_params(std::string_view value, std::string &first,
                   std::vector<std::pair<std::string, std::string>> &params)
{
    // One item stands here from the start, so that items[0] exists for an empty value too; it then
    // gives an empty first word.
    std::vector<std::string> items(1);
    bool quoted = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Inside quotes a backslash makes the next character plain text, even a quote: "a\"b"
        // gives a"b. Outside quotes a backslash is kept like any other character.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            items.back() += value[++i];
        } else if (c == '"') {
            quoted = !quoted;
            items.back() += '\x01';  // marks where a quote stood, so that quoted ';' and '=' stay text
        } else if (c == ';' && !quoted) {
            items.emplace_back();
        } else {
            items.back() += c;
        }
    }
    if (quoted) return false;
    // The marks come off after trim has run, not before: while they stand at both ends of a quoted
    // value they shield the blanks inside it, so that name=" a " keeps its two blanks.
    const auto unmark = [](std::string s) {
        s.erase(std::remove(s.begin(), s.end(), '\x01'), s.end());
        return s;
    };
    first = unmark(std::string(trim(items[0])));
    for (size_t i = 1; i < items.size(); ++i) {
        const std::string_view item = trim(items[i]);
        // An empty item, such as the one after a closing ';', is passed over, while a non-empty
        // one without '=' makes the whole value fail.
        if (item.empty()) continue;
        // The split is at the first '=', so a value may hold more of them: boundary=a=b gives the
        // key boundary and the value a=b.
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos) return false;
        std::string key(trim(item.substr(0, eq)));
        // Keys go to lower case so that the callers can compare them with ==. Values keep their
        // case, because a boundary is matched byte for byte.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        params.emplace_back(key, unmark(std::string(trim(item.substr(eq + 1)))));
    }
    return true;
}

// The head of one part: its Content-Disposition's name and filename.
bool part_head(std::string_view head, FormPart &part, std::string &error)
{
    bool disposition = false;
    while (!head.empty()) {
        // The last line has no CR LF, since parse_form cuts the head before it; find then gives
        // npos, and min turns that into the rest of the head. The min in remove_prefix keeps the
        // step of end + 2 inside the head in the same case.
        const size_t end = std::min(head.find("\r\n"), head.size());
        const std::string_view line = head.substr(0, end);
        head.remove_prefix(std::min(end + 2, head.size()));
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            error = "a part's head holds a line without ':'";
            return false;
        }
        // Other header lines, such as Content-Type, need a ':' but are otherwise passed over. The
        // name is 19 characters long, so its colon stands at index 19.
        if (!starts_nocase(line, "content-disposition:") || colon != 19) continue;
        std::string first;
        std::vector<std::pair<std::string, std::string>> params;
        if (!header_params(line.substr(colon + 1), first, params) || strcasecmp(first.c_str(), "form-data") != 0) {
            error = "a part is not form-data";
            return false;
        }
        // When a parameter is repeated, the last one counts; unknown ones are ignored. Without a
        // filename parameter part.filename stays unset, which receive_upload tells apart from an
        // empty name.
        for (auto &[key, value] : params) {
            if (key == "name") part.name = value;
            else if (key == "filename") part.filename = value;
        }
        disposition = true;
    }
    if (!disposition || part.name.empty()) {
        error = "a part has no Content-Disposition with a name";
        return false;
    }
    return true;
}

// At most the first 64 bytes, with '?' for each byte outside printable ASCII. Text from the sender
// can so go into the one-line reply and the log without bringing in a line break or a second 0xCA.
std::string printable(std::string_view s)
{
    std::string out;
    for (unsigned char c : s.substr(0, 64)) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    return out;
}

// Where the next delimiter line stands from at on: CR LF, the delimiter, then "--" or the line's
// end. A file's bytes may hold CR LF and the delimiter by chance; followed by anything else, they
// are the file's.
size_t delimiter_at(std::string_view body, std::string_view next, size_t at)
{
    // A chance match is stepped over by one byte and the search goes on. With the boundary X, CR
    // LF "--Xy" is file data, while CR LF "--X--" and CR LF "--X" with blanks and a CR LF behind
    // it end the part.
    for (;; ++at) {
        at = body.find(next, at);
        if (at == std::string_view::npos) return at;
        size_t after = at + next.size();
        if (body.substr(after, 2) == "--") return at;
        while (after < body.size() && (body[after] == ' ' || body[after] == '\t')) ++after;
        if (body.substr(after, 2) == "\r\n") return at;
    }
}

// A name that could say where the file goes: a folder, "..", a drive, a control character.
bool path_in_name(std::string_view name)
{
    return name.find_first_of("/\\:") != std::string_view::npos || name.find("..") != std::string_view::npos ||
           std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// Fourteen digits from the year down to the second, in local time. A second more gives another
// name, which is what place relies on when a name is taken.
std::string stamp_at(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char s[32];
    std::strftime(s, sizeof s, "%Y%m%d%H%M%S", &tm);
    return s;
}

// The bytes of one upload in a temporary file of the program folder's temp/, removed at the end
// unless taken.
class Staged {
public:
    // Writes data to a new temporary file, making the folder when it is missing. On failure path_
    // is not cleared, so that the destructor still removes what it names.
    bool write(std::string_view data, std::string &error)
    {
        const std::string folder = std::string(gl_path) + "temp";
        if (!make_folder(folder)) {
            error = "cannot make the folder " + folder;
            return false;
        }
        const int fd = create_temp_beside(folder + "/upload", path_);
        bool ok = fd >= 0;
        // write may take fewer bytes than it is given: if 4096 of 5000 go out, the next round
        // sends 904 from offset 4096. An interrupted call is repeated; a result of 0 counts as
        // failure, or the loop would not end.
        for (size_t done = 0; ok && done < data.size();) {
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
        // close can report an error of an earlier write, so its result decides too whether the
        // file counts as written.
        if (fd >= 0 && ::close(fd) != 0) ok = false;
        if (!ok) error = "cannot write the upload into " + folder + ": " + std::strerror(errno);
        return ok;
    }
    ~Staged()
    {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::string &path() const { return path_; }
    void taken() { path_.clear(); }

private:
    // Empty means that there is nothing to remove. Functions take a Staged by reference: a copy
    // would hold the same path and unlink the file at its own end.
    std::string path_;
};

// A file of folder that holds exactly data (a retried upload); "" when there is none.
std::string same_file_in(const std::string &folder, std::string_view data)
{
    // A folder that is missing or cannot be read sets ec, the loop does not run or stops, and the
    // answer is "": the upload is then treated as new.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code size_ec;
        // The size is compared first, so that just the files of equal length are read and compared
        // byte for byte.
        if (!it->is_regular_file(size_ec) || it->file_size(size_ec) != data.size() || size_ec) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string bytes(data.size(), '\0');
        if (in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) && bytes == data)
            return it->path().string();
    }
    return "";
}

// Moves the staged file to the first free name that name_of(k) gives for k = 0, 1, ...
bool place(Staged &staged, const std::function<std::string(int)> &name_of, std::string &path, std::string &error)
{
    for (int k = 0; k < kStampTries; ++k) {
        // path is set before each attempt: after a success it names the stored file, after a
        // failure the last name tried, which the error text uses.
        path = name_of(k);
        if (!make_folder(folder_of(path))) {
            error = "cannot make the folder " + folder_of(path);
            return false;
        }
        const FileStep step = move_file(staged.path(), path);
        if (step.ok) {
            staged.taken();
            return true;
        }
        // EEXIST alone leads on to the next name. Any other error ends the search at once, and the
        // staged file stays with its destructor.
        if (step.error != EEXIST) {
            error = "cannot store the upload: " + step.what + ": " + std::strerror(step.error);
            return false;
        }
    }
    error = "no free name for the upload beside " + path;
    return false;
}

// A stored file as the sender is told of it: within the data folder, which it has no need to know.
std::string shown(const std::string &path)
{
    const std::string data = std::string(global_datapath) + "/";
    return path.rfind(data, 0) == 0 ? path.substr(data.size()) : fs::path(path).filename().string();
}

Received stored(int code, std::string text, std::string path)
{
    Received r;
    r.code = code;
    r.text = std::move(text);
    r.path = std::move(path);
    return r;
}

// Decodes the staged file to learn its logger, looks for the same bytes in that logger's raw
// folder, moves the file there if they are new, and imports it from its final place. data and the
// staged file hold the same bytes; data serves the comparison.
Received receive_raw(Store &store, std::string_view data, Staged &staged)
{
    unsigned serial = 0;
    {
        // keep lives for this block alone and is gone before import_raw runs, so the serial is
        // copied out of vp_dinfo inside the block.
        RecordKeeper keep;
        const int n = vp_read_raw(staged.path().c_str(), 0);
        // A failed read skips the decoding and leaves x at 0, so the refusal can name the step
        // that failed and its code.
        const int x = n >= 0 ? vp_dinfo_extract(0) : 0;
        if (n < 0 || x < 0)
            return refused(400, kCodeBadRequest,
                           "not a readable raw data file (" + std::string(n < 0 ? "read" : "decode") + " code " +
                               std::to_string(n < 0 ? n : x) + ")");
        // The low 24 bits are the serial: 0x01ABCDEF gives 0xABCDEF. That is at most six hex
        // digits, as many as the web server's paths accept.
        serial = vp_dinfo.osdata.sno & 0xFFFFFF;
    }
    if (serial == 0) return refused(400, kCodeBadRequest, "the raw data file names no logger");
    // For bytes stored before, path already names the file: place is skipped and the staged copy
    // is removed by its destructor.
    std::string path = same_file_in(raw_folder(serial), data);
    const bool again = !path.empty();
    std::string error;
    const std::time_t now = std::time(nullptr);
    if (!again && !place(
                      staged, [&](int k) { return raw_path(serial, stamp_at(now + k)); }, path, error))
        return refused(500, kCodeStoreFailed, error);
    ImportResult result;
    // The import runs for a file stored before too. A retry after the store had failed can so
    // still bring its values in.
    switch (import_raw(store, path, result, error)) {
    case ImportStatus::Ok:
        return stored(kCodeDataStored,
                      (again ? "stored before as " : "stored as ") + shown(path) + ": " +
                          std::to_string(result.added) + " values new to the store",
                      path);
    case ImportStatus::NoData:
        return stored(kCodeDataStored,
                      (again ? "stored before as " : "stored as ") + shown(path) + ": no values in it", path);
    case ImportStatus::BadFile:
        // Nothing of a file the store cannot read stays in the data folder.
        if (!again) ::unlink(path.c_str());
        return refused(400, kCodeBadRequest, "not an importable raw data file: " + error);
    case ImportStatus::StoreFailed: break;
    }
    // The file stays in the data folder (the store's backlog); the sender tries again later.
    return refused(503, kCodeStoreFailed, "stored as " + shown(path) + ", but the store refused it: " + error);
}

// Like receive_raw, but the file's own stamp names it and nothing goes into the store.
Received receive_parameters(std::string_view data, Staged &staged)
{
    // keep spans the whole function, since vp_dinfo is still read for the stamp after the checks,
    // and vp_par2text at the end is given nothing but a path.
    RecordKeeper keep;
    const int r = vp_read_par(staged.path().c_str());
    if (r < 0 || !vp_dinfo.nodeinfo.valid)
        return refused(400, kCodeBadRequest,
                       r == -3 ? "the parameter file's size does not match its channels"
                               : "not a valid parameter file (code " + std::to_string(r) + ")");
    const unsigned serial = vp_dinfo.osdata.sno & 0xFFFFFF;
    if (serial == 0) return refused(400, kCodeBadRequest, "the parameter file names no logger");
    // The "x" is a filler for the stamp, as folder_of keeps just the folder of the name.
    const std::string folder = folder_of(parameter_base(serial, "x"));
    if (std::string path = same_file_in(folder, data); !path.empty())
        return stored(kCodeParametersStored, "stored before as " + shown(path), path);
    // The parameter set's own stamp names it, as in the logger's parameter history; a set that
    // changed only its flags keeps its stamp, and goes under the time of its arrival.
    const std::string own = stamp_of(vp_dinfo.userdata.cookie);
    const std::time_t now = std::time(nullptr);
    std::string path, error;
    // k = 0 tries the set's own stamp, k = 1 the present second, k = 2 the second after it, and so
    // on until a name is free.
    if (!place(
            staged, [&](int k) { return parameter_base(serial, k == 0 ? own : stamp_at(now + k - 1)) + ".z2p"; },
            path, error))
        return refused(500, kCodeStoreFailed, error);
    // Cuts the four characters of ".z2p", so that the text form has the same name beside the set.
    const std::string text = path.substr(0, path.size() - 4) + ".txt";
    if (::access(text.c_str(), F_OK) != 0) vp_par2text(text.c_str());
    return stored(kCodeParametersStored, "stored as " + shown(path), path);
}

}  // namespace

// at stands on the "--" of a delimiter line at the start of each round; each round reads one head
// and its data and moves to the next delimiter. The parts' data points into body, which must
// outlive parts. After a failure parts may hold the parts read so far.
bool parse_form(std::string_view content_type, std::string_view body, std::vector<FormPart> &parts,
                std::string &error)
{
    parts.clear();
    std::string type;
    std::vector<std::pair<std::string, std::string>> params;
    if (!header_params(content_type, type, params) || strcasecmp(type.c_str(), "multipart/form-data") != 0) {
        error = "the body is not multipart/form-data";
        return false;
    }
    std::string boundary;
    for (auto &[key, value] : params)
        if (key == "boundary") boundary = value;
    if (boundary.empty() || boundary.size() > 70) {
        error = "the form has no boundary of 1 to 70 characters";
        return false;
    }
    const std::string delimiter = "--" + boundary;
    // The CR LF before a delimiter belongs to the delimiter, not to the data: with the boundary X,
    // a part's data ends before CR LF "--X".
    const std::string next = "\r\n" + delimiter;
    // The first delimiter opens the body, or follows a preamble (its CR LF belongs to it).
    size_t at = 0;
    if (body.substr(0, delimiter.size()) != delimiter) {
        at = body.find(next);
        if (at == std::string_view::npos) {
            error = "the body holds no boundary";
            return false;
        }
        at += 2;
    }
    for (;;) {
        at += delimiter.size();
        // The closing delimiter ends the parse, and whatever follows it is ignored. A body with
        // nothing but this delimiter succeeds with no parts.
        if (body.substr(at, 2) == "--") return true;
        while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
        if (body.substr(at, 2) != "\r\n") {
            error = "a boundary line goes on after the boundary";
            return false;
        }
        at += 2;
        const size_t head_end = body.find("\r\n\r\n", at);
        if (head_end == std::string_view::npos || head_end - at > kPartHeadMax) {
            error = "a part's head does not end within " + std::to_string(kPartHeadMax) + " bytes";
            return false;
        }
        if (parts.size() == kFormPartsMax) {
            error = "more than " + std::to_string(kFormPartsMax) + " parts";
            return false;
        }
        FormPart part;
        // The head's last line ends with the empty line's first CR LF.
        if (!part_head(body.substr(at, head_end - at), part, error)) return false;
        const size_t data = head_end + 4;
        const size_t end = delimiter_at(body, next, data);
        if (end == std::string_view::npos) {
            error = "the body ends inside the part '" + printable(part.name) + "'";
            return false;
        }
        part.data = body.substr(data, end - data);
        parts.push_back(std::move(part));
        at = end + 2;
    }
}

// A stored raw file ends its reply with 0xCA and 1001. The lone byte 0xCA before a digit is not
// valid UTF-8, which is why the web server sends this body as iso-8859-1.
std::string reply_body(const Received &r) { return r.text + "\n\xCA" + std::to_string(r.code) + "\n"; }

Received refused(int status, int code, std::string text)
{
    Received r;
    r.status = status;
    r.code = code;
    r.text = "refused: " + std::move(text);
    return r;
}

Received receive_upload(Store &store, std::string_view content_type, std::string_view body)
{
    // Held until the answer is ready, as the decoder's state is in use from the read to the last
    // look at vp_dinfo. The web server has taken its store mutex before this one; keep that order.
    std::lock_guard decoder(decoder_mutex());
    std::vector<FormPart> parts;
    std::string error;
    if (!parse_form(content_type, body, parts, error)) return refused(400, kCodeBadRequest, error);
    // The first part named exactly File, case included, is taken; further parts are ignored. A
    // part of that name without a filename is a plain form field and is refused.
    const auto file = std::find_if(parts.begin(), parts.end(), [](const FormPart &p) { return p.name == "File"; });
    if (file == parts.end() || !file->filename) return refused(400, kCodeBadRequest, "no file part named File");
    // The sender's file name is judged and quoted in the refusal, but does not enter the stored
    // path, which is built from the serial and a stamp.
    if (path_in_name(*file->filename))
        return refused(400, kCodeBadRequest, "a path in the file name '" + printable(*file->filename) + "'");
    const std::string_view data = file->data;
    if (data.size() > WEB_FILE_MAX)
        return refused(413, kCodeTooLarge, "the file has more than " + std::to_string(WEB_FILE_MAX) + " bytes");
    // The first two bytes choose the reader. substr stops at the end of data, so a file of one
    // byte or none matches neither and is refused.
    const bool raw = data.substr(0, 2) == "+A", parameters = data.substr(0, 2) == "+B";
    if (!raw && !parameters)
        return refused(400, kCodeBadRequest, "the file is neither a raw data file nor a parameter file");
    // Lives until the answer is returned: after a refusal or a repeated upload its destructor
    // removes the temporary file, after a move it has nothing left to do.
    Staged staged;
    if (!staged.write(data, error)) return refused(500, kCodeStoreFailed, error);
    return raw ? receive_raw(store, data, staged) : receive_parameters(data, staged);
}

}  // namespace host::web
