// The upload job without a network: the exact request bytes, the job's file checks, the reply
// scanner and the mailbox's refusal while busy.
#include "msg_recorder.h"

#include <merix/atomic.hpp>
#include <merix/msg.h>
#include <merix/web.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Asks for the length with a null buffer, then fills a string of exactly that size; both calls
// must report the same length. The bytes come from the job set by the last web_prepare, so that
// call has to come first. Repeated calls do not use the job up.
std::string request()
{
    const int n = web_request(nullptr, 0);
    std::string s(static_cast<size_t>(n), '\0');
    EXPECT_EQ(web_request(s.data(), n), n);
    return s;
}

// The first blank line ends the header; later ones belong to the form parts. Without one the
// result is empty.
std::string body_of(const std::string &req)
{
    const size_t at = req.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : req.substr(at + 4);
}

const std::string kFive = std::string(TAVO_TESTDATA_DIR) + "/web/five.bin";  // "AB\r\nC"

TEST(WebRequest, BytesAreExactlyTheFormatsOfTheJob)
{
    // Delimiters are "--" plus the boundary -QaX, hence three dashes. The first length is 10 for
    // the opening delimiter with its line breaks, 47 for the part header, 4 for the value, 2 for
    // its line break and 10 for the closing delimiter: 73. Port 80 is left out of Host. Empty and
    // null strings both mean that a field or file is absent.
    struct Case {
        const char *name, *host, *script, *file, *field, *value;
        int port;
        std::string expected;
    } cases[] = {
        {"field only, port 80", "localhost", "upload.php", "", "sno", "1234", 80,
         "POST /upload.php HTTP/1.0\r\nHost: localhost\r\nContent-Type: "
         "multipart/form-data; boundary=-QaX\r\nContent-Length: 73\r\n\r\n"
         "\r\n---QaX\r\nContent-Disposition: form-data; name=\"sno\";\r\n\r\n1234\r\n---QaX--\r\n"},
        {"port 8080", "localhost", "upload.php", "", "sno", "1234", 8080,
         "POST /upload.php HTTP/1.0\r\nHost: localhost:8080\r\nContent-Type: "
         "multipart/form-data; boundary=-QaX\r\nContent-Length: 73\r\n\r\n"
         "\r\n---QaX\r\nContent-Disposition: form-data; name=\"sno\";\r\n\r\n1234\r\n---QaX--\r\n"},
        {"file only", "10.1.2.3", "/data/in.php", kFive.c_str(), "", "", 80,
         "POST /data/in.php HTTP/1.0\r\nHost: 10.1.2.3\r\nContent-Type: "
         "multipart/form-data; boundary=-QaX\r\nContent-Length: 126\r\n\r\n"
         "---QaX\r\nContent-Disposition: form-data; name=\"File\"; "
         "filename=\"x\"\r\nContent-Type: application/octet-stream\r\n\r\nAB\r\nC\r\n---QaX--\r\n"},
        {"field and file", "example.org", "s.php", kFive.c_str(), "k", "v", 81,
         "POST /s.php HTTP/1.0\r\nHost: example.org:81\r\nContent-Type: "
         "multipart/form-data; boundary=-QaX\r\nContent-Length: 184\r\n\r\n"
         "\r\n---QaX\r\nContent-Disposition: form-data; name=\"k\";\r\n\r\nv\r\n"
         "---QaX\r\nContent-Disposition: form-data; name=\"File\"; "
         "filename=\"x\"\r\nContent-Type: application/octet-stream\r\n\r\nAB\r\nC\r\n---QaX--\r\n"},
        {"nothing", "h", "x.php", nullptr, nullptr, nullptr, 80,
         "POST /x.php HTTP/1.0\r\nHost: h\r\nContent-Type: "
         "multipart/form-data; boundary=-QaX\r\nContent-Length: 10\r\n\r\n---QaX--\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(web_prepare(c.host, c.script, c.file, c.field, c.value, c.port), 0);
        const std::string req = request();
        EXPECT_EQ(req, c.expected);
        // Measured from the bytes, so a wrong length typed into the table is caught too.
        const std::string len = "Content-Length: " + std::to_string(body_of(req).size()) + "\r\n";
        EXPECT_NE(req.find(len), std::string::npos) << "the announced length is the body's";
    }
}

TEST(WebRequest, ScriptPathAndHostHeader)
{
    // The path gets one leading slash, whether the script starts with a slash, a backslash or
    // neither. An IPv6 host is bracketed unless it already is, which keeps its colons apart from
    // the port. The 49-character host is cut to 42.
    struct Case {
        const char *host, *script;
        int port;
        const char *start;
    } cases[] = {
        {"localhost", "/data/upload.php", 80, "POST /data/upload.php HTTP/1.0\r\nHost: localhost\r\n"},
        {"localhost", "data/upload.php", 80, "POST /data/upload.php HTTP/1.0\r\nHost: localhost\r\n"},
        {"localhost", "\\up.php", 80, "POST /up.php HTTP/1.0\r\n"},
        {"localhost", "", 80, "POST / HTTP/1.0\r\n"},
        {"::1", "u.php", 8080, "POST /u.php HTTP/1.0\r\nHost: [::1]:8080\r\n"},
        {"[::1]", "u.php", 80, "POST /u.php HTTP/1.0\r\nHost: [::1]\r\n"},
        {"a23456789b123456789c123456789d123456789e123456789", "u.php", 80,
         "POST /u.php HTTP/1.0\r\nHost: a23456789b123456789c123456789d123456789e12\r\n"},
        // Settings from a logger or a file cannot add lines to the request or parts to the form.
        {"h", "a b\r\nX: y", 80, "POST /a%20b%0D%0AX:%20y HTTP/1.0\r\nHost: h\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(web_prepare(c.host, c.script, "", "", "", c.port), 0);
        EXPECT_EQ(request().rfind(c.start, 0), 0u) << request();
    }
    // The quote, CR and LF become three characters each, so the 5-character name takes 11.
    // Counting the raw name would announce 72 bytes for a body of 78.
    ASSERT_EQ(web_prepare("h", "u", "", "n\"\r\nX", "v", 80), 0);
    EXPECT_NE(request().find("name=\"n%22%0D%0AX\";\r\n\r\nv\r\n"), std::string::npos);
    EXPECT_NE(request().find("Content-Length: 78\r\n"), std::string::npos) << "B counts the encoded name";
}

// Gives each test an empty directory, named by process id so that parallel runs do not collide.
// The pending message is global, so it is cleared before and after.
class WebPrepareFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainMessageSet(nullptr);
        dir = fs::temp_directory_path() / ("web_prepare_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        MainMessageSet(nullptr);
        fs::remove_all(dir);
    }
    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path is returned.
    std::string file_of(size_t size)
    {
        const fs::path p = dir / ("f" + std::to_string(size));
        std::ofstream(p, std::ios::binary) << std::string(size, 'x');
        return p.string();
    }
    fs::path dir;
};

TEST_F(WebPrepareFile, FailuresAreReturnedWithTheirText)
{
    const std::string missing = (dir / "missing").string();
    // One byte over the limit of 2048000, hence the 2048001 in the expected text.
    const std::string big = file_of(WEB_FILE_MAX + 1);
    struct Case {
        std::string path;
        int result;
        std::string text;
    } cases[] = {
        {missing, -1, "Can't open File '" + missing + "'"},
        {dir.string(), -1, "Can't open File '" + dir.string() + "'"},
        {big, -2, "File '" + big + "' too long (2048001 Bytes)"},
        // The kernel refuses to read this file from offset 0: a read error, not an empty file.
        {"/proc/self/mem", -3, "File Read Error '/proc/self/mem'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        MainMessageSet(nullptr);
        EXPECT_EQ(web_prepare("h", "u.php", c.path.c_str(), "", "", 80), c.result);
        EXPECT_EQ(std::string(msg_pending_text()), c.text);
        EXPECT_EQ(request().find("name=\"File\""), std::string::npos) << "a failed file is not sent";
    }
}

TEST_F(WebPrepareFile, LimitIsInclusiveAndAFileReplacesThePrevious)
{
    const std::string full = file_of(WEB_FILE_MAX);
    ASSERT_EQ(web_prepare("h", "u.php", full.c_str(), "", "", 80), 0);
    EXPECT_FALSE(msg_pending());
    // 10 for the closing delimiter, 53 and 56 for the file part's header, 2 for the line break
    // after the content: 2048000 + 121 = 2048121.
    EXPECT_NE(request().find("Content-Length: " + std::to_string(10 + 53 + 56 + WEB_FILE_MAX + 2)),
              std::string::npos);
    ASSERT_EQ(web_prepare("h", "u.php", "", "", "", 80), 0);
    EXPECT_EQ(request().find("name=\"File\""), std::string::npos);
}

TEST(WebScanner, LastClosedCodeAfter0xCAWins)
{
    // A hex escape swallows all hex digits after it, so 0xCA and its digits are separate literals.
    // A new 0xCA discards the earlier code even when no digits follow, which is why that row
    // expects 0. The NUL row passes its length because a plain C string would end at the NUL.
    struct Case {
        const char *name;
        std::string reply;
        int code;
    } cases[] = {
        {"code and line break",
         "HTTP/1.0 200 OK\r\n\r\nok \xCA"
         "1001\n",
         1001},
        {"no 0xCA", "HTTP/1.0 200 OK\r\n\r\n1001\n", 0},
        {"two codes",
         "\xCA"
         "12 \xCA"
         "1003\n",
         1003},
        {"0xCA inside a code starts the next",
         "\xCA"
         "77\xCA"
         "5 ",
         5},
        {"0xCA without digits",
         "\xCA"
         "1001 \xCA-",
         0},
        {"0xFF inside a code is skipped",
         "\xCA"
         "10\xFF"
         "01\n",
         1001},
        {"0xFF outside a code is text",
         "\xFF\xCA"
         "42\n",
         42},
        {"still open at the end",
         "\xCA"
         "2000",
         2000},
        {"digits wrap, they never overflow",
         "\xCA"
         "99999999999999999999\n",
         1661992959 /* (10^20 - 1) mod 2^32 */},
        {"NUL bytes are text",
         std::string("\xCA"
                     "1\0"
                     "\xCA"
                     "9\n",
                     6),
         9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        web_scanner whole;
        web_scan_init(&whole);
        web_scan_feed(&whole, c.reply.data(), static_cast<int>(c.reply.size()));
        // Closes a code that runs up to the end of the reply, like 2000 in the open row.
        web_scan_end(&whole);
        EXPECT_EQ(whole.code, c.code);
        web_scanner bytewise;  // the same code when the reply arrives one byte per block
        web_scan_init(&bytewise);
        // A code is now spread over several calls, so its value so far has to be kept in the
        // scanner.
        for (char b : c.reply) web_scan_feed(&bytewise, &b, 1);
        web_scan_end(&bytewise);
        EXPECT_EQ(bytewise.code, c.code);
    }
}

TEST(WebMailbox, RefusesWhileACommandIsPosted)
{
    // Created before the first command, so the beep list below covers both: the accepted command
    // is silent, the refused one beeps once.
    MsgRecorder rec;
    // No thread runs here, so the first command stays in the mailbox.
    ASSERT_EQ(web_set_command(WEB_TEST), 0);
    // Nonzero marks: a refused command must leave them alone, while an accepted one sets both to
    // 0.
    mx::store(web_result, 1);
    mx::store(web_transfer_total, 5);
    EXPECT_EQ(web_set_command(WEB_UPLOAD), 1);
    EXPECT_EQ(mx::load(web_command), WEB_TEST);
    EXPECT_EQ(mx::load(web_result), 1);
    EXPECT_EQ(mx::load(web_transfer_total), 5);
    EXPECT_EQ(rec.beeps(), std::vector<int>{MSG_BEEP_ERROR});
    // Storing idle by hand frees the mailbox, as no thread is there to do it.
    mx::store(web_command, WEB_IDLE);
    EXPECT_EQ(web_set_command(WEB_TEST), 0);
    EXPECT_EQ(mx::load(web_result), 0);
    EXPECT_EQ(mx::load(web_transfer_total), 0);
    // The mailbox is global; left occupied, it would refuse the first command of a later test.
    mx::store(web_command, WEB_IDLE);
}

}  // namespace
