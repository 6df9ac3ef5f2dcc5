// report: tavocli report from its checked command line: the request, the store, the file written
// whole or not at all, and the check of a report PDF.
#include "report.h"

#include "console.h"
#include "session.h"
#include "store_cmds.h"

#include <host/collect_json.h>
#include <host/report.h>
#include <host/report_pdf.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// Builds a report of one logger's stored values and writes it as PDF, CSV or JSON, or checks an
// earlier PDF against the store. run_report settles usage errors and makes paths absolute before
// the settings load, then opens the store, builds the report, renders it and hands the bytes to
// write_whole. verify goes the other way: it takes the seal out of the PDF, builds a report again
// from the serial, channels, range and energy found there, and compares hash and row count.
constexpr std::uintmax_t kPdfMax = 256u << 20;  // far beyond any report: a bigger file is not one

// Writes bytes to path through a temporary file beside it: a reader never sees half a report.
bool write_whole(const std::string &path, const std::string &bytes, std::string &error)
{
    if (path == "-") {
        // The flush is part of the test, since fwrite may only have filled a buffer and a full
        // disk or closed pipe shows up later.
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0)
            return true;
        error = "standard output: " + std::string(std::strerror(errno));
        return false;
    }
    // In the same folder as the target, so the rename stays within one file system and replaces
    // the old file in one step. mkstemp writes the real name into tmp.
    std::string tmp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered. With 10000 bytes and 4096 taken, the next round
        // offers 5904 from offset 4096.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // mkstemp creates the file for its owner alone, so the mode is widened to 0644. fsync comes
    // before the rename, so that the final name does not point at data still unwritten after a
    // crash.
    const bool ok = done == bytes.size() && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // Kept at once, because close may overwrite errno.
    const int saved = errno;
    ::close(fd);
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        // If ok is set, it was the rename that failed and errno is current; otherwise the saved
        // value belongs to the failed step. The text is built before remove can change errno.
        error = path + ": " + std::strerror(ok ? errno : saved);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

bool read_pdf(const std::string &path, std::string &bytes, std::string &error)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = path + ": not a file";
        return false;
    }
    // Checked before the file is read into memory. On an error file_size returns the largest
    // possible value, so that case is refused here too.
    if (std::filesystem::file_size(path, ec) > kPdfMax) {
        error = path + ": far larger than a report";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    // A failed open sets the fail bit without the end-of-file bit, which lands here.
    if (!in.good() && !in.eof()) {
        error = path + ": cannot be read";
        return false;
    }
    return true;
}

// An existing SQLite file with the store's tables, looked at without writing.
bool is_store_file(const std::string &path)
{
    std::error_code ec;
    // Anything with "://" counts as a server address and is turned down before SQLite sees it.
    if (path.find("://") != std::string::npos || !std::filesystem::is_regular_file(path, ec)) return false;
    sqlite3 *db = nullptr;
    bool ours = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        const char *sql = "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'measurement'";
        // Opening reads nothing yet, so a file that is no database fails only at this statement.
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            ours = sqlite3_column_int(st, 0) == 1;
        // The statement has to go before the connection, or sqlite3_close would refuse with busy.
        // Both calls accept null.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return ours;
}

// The channels named after SERIAL; a usage problem, else "".
std::string channels_of(const ParsedLine &l, std::vector<int> &out)
{
    // Starts at 1 because args[0] is SERIAL.
    for (size_t i = 1; i < l.args.size(); ++i) {
        const std::string &a = l.args[i];
        char *end = nullptr;
        const long c = std::strtol(a.c_str(), &end, 10);
        // "3x" fails on the leftover character and "300" on the range; a number too long for
        // strtol is returned as its limit and fails on the range as well.
        if (a.empty() || *end || c < 1 || c > 255) return "CHANNEL is a number 1..255, not '" + a + "'";
        out.push_back(static_cast<int>(c));
    }
    return "";
}

int verify(const ParsedLine &l)
{
    const std::string path = absolute_path(l.text("--verify"));
    std::string pdf, error;
    host::ReportSeal seal;
    if (!read_pdf(path, pdf, error) || !host::find_pdf_seal(pdf, seal, error)) {
        // Errors from read_pdf already begin with the path, so it is put in front only where it is
        // absent.
        complain(error.rfind(path, 0) == 0 ? error : path + ": " + error);
        return kError;
    }
    // The seal is outside input: the store it names is opened only when it is a store of ours
    // already, never created or migrated, and never a server that the file chose.
    if (!l.has("--db") && !is_store_file(seal.store)) {
        complain(path + ": the report was made from " + seal.store + ": name that store with --db");
        return kError;
    }
    // A store named with --db wins over the one in the seal.
    const std::string url = l.has("--db") ? db_url(l) : seal.store;
    if (Exit e = load_settings(); e != kOk) return e;
    auto store = open_data_store(url);
    if (!store) {
        complain("the report was made from " + seal.store + ": name its store with --db");
        return kError;
    }
    host::ReportRequest q;
    q.serial = seal.serial;
    q.channels = seal.channels;
    q.from = seal.from;
    q.to = seal.to;
    q.energy = seal.energy;
    host::Report r;
    if (!host::build_report(*store, q, r, error)) {
        complain(path + ": " + error);
        return kError;
    }
    // Hash and row count must both agree.
    if (r.sha256 == seal.sha256 && r.hashed == seal.values) {
        say(path + ": the store holds the values of this report: " + std::to_string(r.hashed) + " rows, SHA-256 " +
            r.sha256);
        return kOk;
    }
    say(path + ": the store's values differ from this report's: " + std::to_string(seal.values) + " rows then, " +
        std::to_string(r.hashed) + " now; SHA-256 " + seal.sha256 + " then, " + r.sha256 + " now");
    // A difference gets another code than kError, so a caller can tell it from a check that could
    // not be made.
    return kNoReply;
}

}  // namespace

int run_report(const ParsedLine &l)
{
    console_setup(0);
    // Handled first, since this form takes no SERIAL.
    if (l.has("--verify")) {
        if (!l.args.empty()) return usage_error("--verify takes the report's file alone", l.command);
        return verify(l);
    }
    if (!l.serial) return usage_error("missing SERIAL", l.command);
    // Counts the formats asked for: none gives 0 and --pdf with --csv gives 2, both refused.
    const int forms = l.has("--pdf") + l.has("--csv") + l.has("--json");
    if (forms != 1) return usage_error("one of --pdf FILE, --csv FILE or --json", l.command);
    host::ReportRequest q;
    q.serial = l.serial;
    if (std::string bad = channels_of(l, q.channels); !bad.empty()) return usage_error(bad, l.command);
    // Without limits the range runs from time 0 to now. Equal ends are allowed.
    q.from = l.time("--from", 0);
    q.to = l.time("--to", static_cast<int64_t>(std::time(nullptr)));
    if (q.to < q.from) return usage_error("--to is before --from", l.command);
    q.energy = l.number("--energy", host::kDefaultActivationEnergy);
    q.site = l.text("--site");
    host::PdfOptions o;
    const std::string &paper = l.text("--paper");
    if (paper == "letter" || paper == "Letter") o.paper = host::Paper::Letter;
    else if (!paper.empty() && paper != "a4" && paper != "A4")
        return usage_error("--paper takes a4 or letter, not '" + paper + "'", l.command);

    // Paths are the caller's: made absolute before the settings change into the program folder.
    const std::string out = l.text(l.has("--pdf") ? "--pdf" : "--csv");
    // "-" must stay as it is, because write_whole recognises standard output by it.
    const std::string path = out == "-" || l.has("--json") ? out : absolute_path(out);
    const std::string url = db_url(l);
    if (Exit e = load_settings(); e != kOk) return e;
    auto store = open_data_store(url);
    if (!store) return kError;
    host::Report r;
    std::string error;
    if (!host::build_report(*store, q, r, error)) {
        complain(error);
        return kError;
    }
    // An empty range still yields a report; only the exit code tells it apart.
    const Exit done = r.first.ts ? kOk : kNoData;
    if (done == kNoData) complain("no values stored in that range: the report says so");
    if (l.has("--json")) {
        std::fputs(host::report_json(r).c_str(), stdout);
        return done;
    }
    std::string bytes;
    if (l.has("--csv")) {
        bytes = host::report_csv(r);
    } else {
        o.file_name = std::filesystem::path(path).filename().string();
        if (!host::render_report_pdf(r, o, bytes, error)) {
            complain(error);
            return kError;
        }
    }
    if (!write_whole(path, bytes, error)) {
        complain(error);
        return kError;
    }
    // With "-" the report itself went to standard output, so no summary line may be mixed into it.
    if (path != "-") {
        say(path + ": " + std::to_string(r.hashed) + " rows of #" + host::serial_hex(q.serial) + ", SHA-256 " +
            r.sha256);
        if (l.has("--pdf")) say("check it later with: tavocli report --verify " + path);
    }
    return done;
}

}  // namespace cli
