// tavocli serve as the loggers' internet server: what the library's own upload client sends is
// stored in the data folder and imported; refused uploads leave nothing. And the security around
// it: users with hashed passwords, the limits on requests, connections and time.
#include "serve_fixture.h"

#include <merix/web.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace servetest;

const std::string kKey = "Key-of-the-site_0123";

// The internet parameters of an image: where a logger with a modem (and the desk) send its files.
rawtest::Bytes with_server(rawtest::Bytes b, const std::string &host, const std::string &script, int port)
{
    rawtest::put_text(b, 322 + 170, host, 42);
    rawtest::put_text(b, 322 + 212, script, 42);
    rawtest::put16(b, 322 + 254, static_cast<uint32_t>(port));
    return b;
}

std::vector<fs::path> files_in(const fs::path &folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

class ReceiverTest : public ServeTest {
protected:
    static std::string key_file()
    {
        const fs::path p = dir_ / "upload.key";
        std::ofstream(p) << kKey << "\n";
        return p.string();
    }
    static std::string script(const std::string &key = kKey) { return "/in/" + key + "/upload.php"; }

    // A raw file of serial with three values, naming this server.
    static rawtest::Bytes raw_of(unsigned serial, const std::string &script, int port,
                                 const std::string &name = "Cold room")
    {
        Image room;
        room.sno = serial;
        room.name = name;
        Channel logged;
        logged.action = 1;
        room.channels = {logged};
        Records r;
        r.time(sek(1, 6, 2013, 8, 0, 0)).f32(0, 4.5f).f32(0, 5.5f).f32(0, 6.5f);
        return with_server(rawtest::raw_file(room, r), "127.0.0.1", script, port);
    }

    // The request the library sends for the file, as it sends it.
    static std::string library_request(const fs::path &file, int port)
    {
        EXPECT_EQ(web_prepare("127.0.0.1", script().c_str(), file.c_str(), "sno", "1234", port), 0);
        std::string r(static_cast<size_t>(web_request(nullptr, 0)), '\0');
        web_request(r.data(), static_cast<int>(r.size()));
        return r;
    }
};

TEST_F(ReceiverTest, TheLibrarysUploadIsStoredAsTheLoggersAndImported)
{
    const int port = serve({"--receive-key-file", key_file()});
    ASSERT_NE(port, 0) << server_->err();
    const rawtest::Bytes raw = raw_of(0x03BEEF, script(), port);
    const fs::path file = dir_ / "cold.z2d";
    ASSERT_TRUE(rawtest::write_file(file.string(), raw));

    EXPECT_EQ(get(port, "/api/v1/loggers").body.find("03BEEF"), std::string::npos);
    const auto sent = progrun::run(cli(), {"web-upload", file.string()}, dir_);
    EXPECT_EQ(sent.code, 0) << sent.out << sent.err;
    EXPECT_NE(sent.out.find("-> Internet-Upload OK"), std::string::npos) << sent.out;
    EXPECT_NE(get(port, "/api/v1/loggers").body.find("03BEEF"), std::string::npos) << "not the answer from before";
    const std::vector<fs::path> stored = files_in(dir_ / "DATA" / "3BEEF" / "raw");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(std::regex_match(stored[0].filename().string(), std::regex("3BEEF_[0-9]{14}\\.z2d")));
    EXPECT_EQ(rawtest::read_file(stored[0].string()), std::string(raw.begin(), raw.end()));
    const Reply series =
        get(port, "/api/v1/loggers/03BEEF/series?channel=1&from=2013-06-01&to=2013-06-02&max_points=100000");
    EXPECT_NE(series.body.find("\"min\":4.5,\"mean\":4.5,\"max\":4.5,\"values\":1}"), std::string::npos)
        << series.body;
    EXPECT_NE(series.body.find("\"max\":6.5,\"values\":1}]}"), std::string::npos) << series.body;

    // A sender that missed the reply sends again: answered as stored, kept once.
    const auto again = progrun::run(cli(), {"web-upload", file.string()}, dir_);
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_EQ(files_in(dir_ / "DATA" / "3BEEF" / "raw").size(), 1u);
    EXPECT_NE(server_->out().find("upload from 127.0.0.1: stored as 3BEEF/raw/" + stored[0].filename().string()),
              std::string::npos)
        << server_->out();

    // A file may hold the form's boundary by chance: it is still the file's.
    const rawtest::Bytes odd = raw_of(0x05CAFE, script(), port, "a\r\n---QaX-b");
    ASSERT_TRUE(rawtest::write_file((dir_ / "odd.z2d").string(), odd));
    EXPECT_EQ(progrun::run(cli(), {"web-upload", (dir_ / "odd.z2d").string()}, dir_).code, 0);
    const std::vector<fs::path> odd_stored = files_in(dir_ / "DATA" / "5CAFE" / "raw");
    ASSERT_EQ(odd_stored.size(), 1u);
    EXPECT_EQ(rawtest::read_file(odd_stored[0].string()), std::string(odd.begin(), odd.end()));

    // A parameter file with changes goes to the parameter script beside it (cmd2.php).
    rawtest::Bytes image = raw_of(0x03BEEF, script(), port);
    image.resize(66 + 768 + 32);
    rawtest::put32(image, 53, 1);  // block 0 changed
    const fs::path par = dir_ / "cold.z2p";
    ASSERT_TRUE(rawtest::write_file(par.string(), rawtest::Bytes(image.begin() + 46, image.end())));
    const auto params = progrun::run(cli(), {"web-upload", par.string(), "--yes"}, dir_);
    EXPECT_EQ(params.code, 0) << params.out << params.err;
    const std::vector<fs::path> kept = files_in(dir_ / "DATA" / "3BEEF" / "par");
    ASSERT_EQ(kept.size(), 2u) << "the parameter file and its text";
    EXPECT_TRUE(std::regex_match(kept[0].filename().string(), std::regex("3BEEF_[0-9]{14}\\.txt")));
    EXPECT_EQ(kept[1].extension(), ".z2p");
    EXPECT_EQ(fs::file_size(kept[1]), 788u + 32u);
    EXPECT_NE(rawtest::read_file(kept[0].string()).find("Cold room"), std::string::npos);
}

TEST_F(ReceiverTest, RefusedUploadsAreAnsweredWithACodeAndLeaveNothing)
{
    const int port = serve({"--receive-key-file", key_file()});
    ASSERT_NE(port, 0) << server_->err();
    const fs::path folder = dir_ / "DATA" / "4F00D";

    // The library's client hears the refusal of a wrong key as the server's code.
    const fs::path wrong = dir_ / "wrong_key.z2d";
    ASSERT_TRUE(rawtest::write_file(wrong.string(), raw_of(0x04F00D, script("Not-the-key-0123456"), port)));
    const auto sent = progrun::run(cli(), {"web-upload", wrong.string()}, dir_);
    EXPECT_EQ(sent.code, 2) << sent.out << sent.err;
    EXPECT_NE((sent.out + sent.err).find("Internet Server reports Error (Code 403)"), std::string::npos)
        << sent.out << sent.err;

    const fs::path file = dir_ / "refused.z2d";
    ASSERT_TRUE(rawtest::write_file(file.string(), raw_of(0x04F00D, script(), port)));
    const std::string good = library_request(file, port);
    // A request with its body changed, and its Content-Length fixed to the body's (or not).
    const auto changed = [&](const std::string &from, const std::string &to, long length_off = 0) {
        std::string r = good;
        r.replace(r.find(from), from.size(), to);
        const size_t at = r.find("Content-Length: ") + 16, end = r.find("\r\n", at);
        const long body = static_cast<long>(r.size() - (r.find("\r\n\r\n") + 4));
        return r.replace(at, end - at, std::to_string(body + length_off));
    };
    const size_t file_at = good.find("application/octet-stream\r\n\r\n") + 28;
    struct Case {
        const char *what;
        std::string request;
        int code;  // after 0xCA; 0: the connection ends without one
    };
    for (const Case &c : std::vector<Case>{
             {"a path in the file name", changed("filename=\"x\"", "filename=\"../../x.z2d\""), 400},
             {"a folder in the file name", changed("filename=\"x\"", "filename=\"DATA/x\""), 400},
             {"a body cut short of its end", changed("---QaX--\r\n", ""), 400},
             {"a body shorter than its Content-Length", changed("x", "x", 100), 0},
             {"a body over the limit", changed("x", "x", 4000000), 413},
             {"no file part", changed("name=\"File\"", "name=\"Data\""), 400},
             {"a file that is no logger file", changed(good.substr(file_at, 4), "+Z\x01\x02"), 400},
             {"a parameter file one byte too long",
              changed(good.substr(file_at, 2), std::string("+B") + good.substr(file_at + 48, 788 + 32 - 1)), 400},
             {"no form at all", changed("multipart/form-data; boundary=-QaX", "text/plain"), 400},
         }) {
        const int s = connect_to(port);
        ::send(s, c.request.data(), c.request.size(), MSG_NOSIGNAL);
        // The sender that hangs up early; one still there waits for the reply.
        if (!c.code) ::shutdown(s, SHUT_WR);
        const Reply r = read_reply(s);
        ::close(s);
        if (c.code) {
            EXPECT_NE(r.body.find("refused: "), std::string::npos) << c.what << ": " << r.head << r.body;
            EXPECT_NE(r.body.find("\xCA" + std::to_string(c.code) + "\n"), std::string::npos)
                << c.what << ": " << r.body;
        } else {
            EXPECT_EQ(r.body.find("\xCA"), std::string::npos) << c.what;
        }
        EXPECT_TRUE(files_in(folder / "raw").empty()) << c.what;
        EXPECT_TRUE(files_in(folder / "par").empty()) << c.what;
        EXPECT_TRUE(files_in(dir_ / "temp").empty()) << c.what;
    }
    // The same request as it came is taken.
    const Reply taken = request(port, good);
    EXPECT_NE(taken.body.find("\xCA"
                              "1001\n"),
              std::string::npos)
        << taken.body;
    EXPECT_EQ(files_in(folder / "raw").size(), 1u);

    // Without a key the server receives nothing.
    stop_server();
    ASSERT_NE(serve(), 0) << server_->err();
    EXPECT_EQ(request(port_, changed("x", "x")).status, 404);
}

TEST_F(ReceiverTest, UsersLogInWithPasswordsStoredAsSlowSaltedHashes)
{
    const fs::path users = dir_ / "people";
    const auto add = [&](const std::string &name, const std::string &password) {
        const std::string line = "printf '%s\\n' '" + password + "' | '" + cli() + "' serve --add-user '" + name +
                                 "' --users '" + users.string() + "'";
        return progrun::run("/bin/sh", {"-c", line}, dir_);
    };
    auto added = add("alice", "correct horse battery");
    ASSERT_EQ(added.code, 0) << added.err;
    ASSERT_EQ(add("bob", "first password").code, 0);
    ASSERT_EQ(add("bob", "second password").code, 0) << "a new password for bob";
    const std::string text = rawtest::read_file(users.string());
    EXPECT_TRUE(
        std::regex_search(text, std::regex("\nalice:pbkdf2-sha256\\$600000\\$[0-9a-f]{32}\\$[0-9a-f]{64}\n")))
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_EQ(text.find("correct horse"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(users.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto &[name, password, says] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"carol", "short", "a password takes 8 to 1024 characters"},
             {"car ol", "long enough", "a user name takes 1 to 64 letters"},
         }) {
        added = add(name, password);
        EXPECT_NE(added.code, 0) << name;
        EXPECT_NE(added.err.find(says), std::string::npos) << added.err;
    }

    // With users, an address beyond the machine is served, and every page needs a login.
    const int port = serve({"--users", users.string()}, db(), "0.0.0.0");
    ASSERT_NE(port, 0) << server_->err();
    EXPECT_EQ(get(port, "/api/v1/loggers").status, 401);
    const Reply page = get(port, "/");
    EXPECT_EQ(page.status, 303);
    EXPECT_NE(get(port, "/login").body.find("name=\"password\""), std::string::npos);
    for (const char *wrong :
         {"user=alice&password=correct+horse", "user=bob&password=first+password",
          "user=nobody&password=correct+horse+battery", "token=a-token-of-thirty-two-characters"})
        EXPECT_EQ(post_form(port, "/login", wrong).status, 401) << wrong;
    const Reply in = post_form(port, "/login", "user=bob&password=second+password");
    ASSERT_EQ(in.status, 303);
    const std::string cookie = set_cookie(in);
    const Reply in_page = get(port, "/", "Cookie: " + cookie + "\r\n");
    EXPECT_EQ(in_page.status, 200);
    EXPECT_NE(in_page.body.find("action=\"/logout\""), std::string::npos) << "a way out";
    EXPECT_EQ(get(port, "/api/v1/loggers", "Cookie: " + cookie + "\r\n").status, 200);
    EXPECT_EQ(post_form(port, "/logout", "", "Cookie: " + cookie + "\r\n").status, 303);
    EXPECT_EQ(get(port, "/", "Cookie: " + cookie + "\r\n").status, 303) << "the session ended";
}

TEST_F(ReceiverTest, RequestsAreBoundInSizeConnectionsAndTime)
{
    const int port = serve();
    ASSERT_NE(port, 0) << server_->err();
    std::string many;
    for (int i = 0; i < 150; ++i) many += "X-Header-" + std::to_string(i) + ": some value\r\n";
    EXPECT_EQ(get(port, "/", many).status, 431);
    EXPECT_EQ(post_form(port, "/login", std::string(20000, 'a')).status, 413);
    EXPECT_EQ(request(port, "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                            "Transfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n")
                  .status,
              411);

    // Beyond the connections it serves at once, a client hears 503 at once.
    std::vector<int> idle;
    for (int i = 0; i < 512; ++i) idle.push_back(connect_to(port));
    ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
    const Reply busy = get(port, "/api/v1/status");
    EXPECT_EQ(busy.status, 503) << busy.head;
    for (const int s : idle) ::close(s);
    int status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = get(port, "/api/v1/status").status;
    }
    EXPECT_EQ(status, 200) << "served again once the others left";

    // A client that stops in the middle of its request is let go.
    const int slow = connect_to(port, 60);
    const std::string half = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ::send(slow, half.data(), half.size(), MSG_NOSIGNAL);
    const Reply timed_out = read_reply(slow);
    EXPECT_NE(timed_out.status, 200) << timed_out.head;
    char c;
    EXPECT_EQ(::recv(slow, &c, 1, 0), 0) << "the server closed the connection";
    ::close(slow);
}

}  // namespace
