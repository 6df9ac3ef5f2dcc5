// tavocli serve against a store filled by importing raw files: the JSON API, the metrics, the
// pages' escaping, the token and the refusals, read over a plain socket as any client would.
#include "loopback_port.h"
#include "pg_cluster.h"
#include "program_run.h"
#include "raw_builder.h"
#include "record_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using rawtest::Channel;
using rawtest::Image;
using rawtest::Records;

// A name that is HTML, a Prometheus label breaker and outside input all at once (20 characters).
const std::string kNastyName = "<script>\"\\</script>";

struct Reply {
    int status = 0;
    std::string head, body;
};

// One request over its own connection; raw is sent as it stands.
Reply request(int port, const std::string &raw)
{
    Reply r;
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const sockaddr_in a = loopback::address(port);
    if (::connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        ::close(s);
        return r;
    }
    ::send(s, raw.data(), raw.size(), MSG_NOSIGNAL);
    std::string all;
    char buf[65536];
    for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<size_t>(n));
    ::close(s);
    const size_t end = all.find("\r\n\r\n");
    if (all.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return r;
    r.status = std::stoi(all.substr(9, 3));
    r.head = all.substr(0, end);
    r.body = all.substr(end + 4);
    return r;
}

Reply get(int port, const std::string &path, const std::string &headers = "")
{
    return request(port,
                   "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n");
}

class ServeTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("TZ", "UTC0", 1);
        tzset();
        dir_ = fs::path(testing::TempDir()) / ("serve_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Two loggers: a tank with a peak among its values, and one whose name is markup.
        const uint32_t t0 = sek(12, 5, 2013, 14, 30, 0);
        Image tank;
        tank.channels = {Channel{}, Channel{"mbar"}};
        Records r;
        r.time(t0);
        for (int i = 0; i < 10; ++i) r.f32(0, i == 4 ? 99.5f : 20.0f + i).f32(1, 1000.0f + i).v16(240, 3600);
        Image nasty;
        nasty.sno = 0x02C0DE;
        nasty.name = kNastyName;
        nasty.channels = {Channel{}};
        Records n;
        n.time(t0).f32(0, 5.0f).f32(0, 6.0f);
        write("tank.z2d", tank, r);
        write("nasty.z2d", nasty, n);
        const auto imported = progrun::run(
            TAVOCLI_BIN, {"import", (dir_ / "tank.z2d").string(), (dir_ / "nasty.z2d").string(), "--db", db()},
            dir_);
        ASSERT_EQ(imported.code, 0) << imported.err;
        std::ofstream(dir_ / "token") << kToken << "\n";
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static progrun::Outcome import(const std::string &store)
    {
        return progrun::run(TAVOCLI_BIN,
                            {"import", (dir_ / "tank.z2d").string(), (dir_ / "nasty.z2d").string(), "--db", store},
                            dir_);
    }

    static void write(const std::string &name, const Image &image, const Records &r)
    {
        ASSERT_TRUE(rawtest::write_file((dir_ / name).string(), rawtest::raw_file(image, r)));
    }
    static std::string db() { return (dir_ / "tavo.sqlite").string(); }

    // Starts serve of the store on a free loopback port with the extra arguments; the port, 0 on
    // failure.
    int serve(std::vector<std::string> extra = {}, const std::string &store = db())
    {
        port_ = loopback::free_port();
        std::vector<std::string> argv = {TAVOCLI_BIN, "serve",    "--db",
                                         store,       "--listen", "127.0.0.1:" + std::to_string(port_)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        server_ = std::make_unique<progrun::Process>(argv, dir_ / "serve_out.txt", dir_ / "serve_err.txt");
        for (int i = 0; i < 200 && !loopback::accepts(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return loopback::accepts(port_) ? port_ : 0;
    }
    // Ctrl-C ends it cleanly.
    void stop_server()
    {
        if (!server_) return;
        server_->signal(SIGINT);
        EXPECT_EQ(server_->wait(), 0) << server_->err();
        server_.reset();
    }
    void TearDown() override { stop_server(); }

    static constexpr const char *kToken = "a-token-of-thirty-two-characters";
    static fs::path dir_;
    int port_ = 0;
    std::unique_ptr<progrun::Process> server_;
};

fs::path ServeTest::dir_;

TEST_F(ServeTest, TheApiShowsLoggersChannelsSeriesAndStatus)
{
    const int port = serve();
    ASSERT_NE(port, 0) << server_->err();

    const Reply loggers = get(port, "/api/v1/loggers");
    ASSERT_EQ(loggers.status, 200);
    EXPECT_NE(loggers.head.find("application/json"), std::string::npos);
    EXPECT_NE(loggers.body.find("\"serial\":\"01A2B3\",\"name\":\"Tank 1\""), std::string::npos) << loggers.body;
    EXPECT_NE(loggers.body.find("{\"channel\":2,\"name\":\"2\",\"unit\":\"mbar\",\"value\":1009,"),
              std::string::npos)
        << loggers.body;
    // The name travels as a JSON string, escaped.
    EXPECT_NE(loggers.body.find("\"name\":\"<script>\\\"\\\\</script>\""), std::string::npos) << loggers.body;

    EXPECT_EQ(get(port, "/api/v1/loggers/01A2B3/channels").body,
              "[{\"channel\":1,\"name\":\"1\",\"unit\":\"oC\"},{\"channel\":2,\"name\":\"2\",\"unit\":\"mbar\"},"
              "{\"channel\":241,\"name\":\"HK-Bat\",\"unit\":\"V\"}]\n");

    // Full resolution: one point per value; ten points per bucket keep the peak as the max.
    const std::string range = "&from=2013-05-12&to=2013-05-13";
    const Reply all = get(port, "/api/v1/loggers/01A2B3/series?channel=1" + range + "&max_points=100000");
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_NE(all.body.find("\"bucket_seconds\":1,"), std::string::npos);
    EXPECT_NE(all.body.find("{\"ts\":1368371400,\"min\":99.5,\"mean\":99.5,\"max\":99.5,\"values\":1}"),
              std::string::npos)
        << all.body;
    const Reply few = get(port, "/api/v1/loggers/01A2B3/series?channel=1" + range + "&max_points=10");
    EXPECT_NE(few.body.find("\"min\":20,\"mean\":32.05,\"max\":99.5,\"values\":10}]}"), std::string::npos)
        << few.body;

    const Reply status = get(port, "/api/v1/status");
    EXPECT_NE(status.body.find("{\"collectors\":[],\"loggers\":[{\"serial\":\"01A2B3\""), std::string::npos)
        << status.body;
    EXPECT_EQ(get(port, "/api/v1/alarms").body, "[]\n");

    const Reply csv = get(port, "/logger/01A2B3/data.csv?channel=2" + range);
    ASSERT_EQ(csv.status, 200);
    EXPECT_EQ(std::count(csv.body.begin(), csv.body.end(), '\n'), 11) << csv.body;
    EXPECT_NE(csv.body.find("2,1368369000,\"2013-05-12 14:30:00\",1000,\"mbar\",\"\"\r\n"), std::string::npos)
        << csv.body;

    // Bad requests get a clear error, and no logger is invented.
    for (const auto &[path, want] : std::vector<std::pair<std::string, int>>{
             {"/api/v1/loggers/0ABCDE", 404},
             {"/api/v1/loggers/01A2B3/series?channel=7", 400},
             {"/api/v1/loggers/01A2B3/series?channel=1&from=yesterday", 400},
             {"/api/v1/loggers/01A2B3/series?channel=1&max_points=1", 400},
             {"/api/v1/loggers/01A2B3/series?channel=1&from=2014-01-01&to=2013-01-01", 400},
         }) {
        const Reply r = get(port, path);
        EXPECT_EQ(r.status, want) << path;
        EXPECT_NE(r.body.find("{\"error\":"), std::string::npos) << path;
    }
}

TEST_F(ServeTest, MetricsAreInTheExpositionFormatWithLabelsEscaped)
{
    const int port = serve();
    ASSERT_NE(port, 0) << server_->err();
    const Reply m = get(port, "/metrics");
    ASSERT_EQ(m.status, 200);
    EXPECT_NE(m.head.find("text/plain; version=0.0.4"), std::string::npos);
    for (const char *line : {
             "# TYPE tavo_value gauge\n",
             "tavo_value{serial=\"01A2B3\",logger=\"Tank 1\",channel=\"2\",name=\"2\",unit=\"mbar\"} 1009\n",
             "tavo_value{serial=\"02C0DE\",logger=\"<script>\\\"\\\\</script>\",channel=\"1\",name=\"1\","
             "unit=\"oC\"} 6\n",
             "tavo_value_age_seconds{serial=\"01A2B3\",logger=\"Tank 1\",channel=\"1\"",
             "# TYPE tavo_battery_volts gauge\ntavo_battery_volts{serial=\"01A2B3\",logger=\"Tank 1\"} 3.6\n",
             "tavo_open_alarms{serial=\"01A2B3\",logger=\"Tank 1\"} 0\n",
             "# TYPE tavo_collector_rounds_total counter\n",
             "# TYPE tavo_collector_backlog gauge\n",
         })
        EXPECT_NE(m.body.find(line), std::string::npos) << line << "\n" << m.body;
}

TEST_F(ServeTest, PagesEscapeTheStoreAndNoPathLeavesTheAssetFolders)
{
    const int port = serve();
    ASSERT_NE(port, 0) << server_->err();
    const Reply overview = get(port, "/");
    ASSERT_EQ(overview.status, 200);
    EXPECT_NE(overview.body.find("&lt;script&gt;&quot;\\&lt;/script&gt;"), std::string::npos) << overview.body;
    EXPECT_EQ(overview.body.find(kNastyName), std::string::npos);
    EXPECT_EQ(overview.body.find("<script"), std::string::npos) << "the overview needs no script";
    EXPECT_NE(overview.body.find("http-equiv=\"refresh\""), std::string::npos);
    EXPECT_NE(overview.body.find(">29 oC<"), std::string::npos) << "not the newest value";

    const Reply page = get(port, "/logger/02C0DE");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<title>&lt;script&gt;"), std::string::npos);
    EXPECT_EQ(page.body.find(kNastyName), std::string::npos);
    EXPECT_EQ(get(port, "/static/style.css").status, 200);

    // A path out of the folders is refused however it is spelt; other names are not there.
    for (const auto &[path, want] : std::vector<std::pair<std::string, int>>{
             {"/static/../../../etc/passwd", 400},
             {"/static/%2e%2e/%2e%2e/etc/passwd", 400},
             {"/static/..%2f..%2fetc%2fpasswd", 400},
             {"/dygraphs/../../../etc/passwd", 400},
             {"/static/.hidden", 400},
             {"/dygraphs/dygraph.js.map", 404},
             {"/static/nothing.css", 404},
         }) {
        const Reply r = get(port, path);
        EXPECT_EQ(r.status, want) << path;
        EXPECT_EQ(r.body.find("root:"), std::string::npos) << path;
    }
}

TEST_F(ServeTest, WithATokenEveryRequestNeedsItOrTheLoginCookie)
{
    const int port = serve({"--token-file", (dir_ / "token").string()});
    ASSERT_NE(port, 0) << server_->err();
    EXPECT_EQ(get(port, "/api/v1/loggers").status, 401);
    EXPECT_EQ(get(port, "/metrics", "Authorization: Bearer a-token-of-thirty-two-characterz\r\n").status, 401);
    EXPECT_EQ(get(port, "/metrics", std::string("Authorization: Bearer ") + kToken + "\r\n").status, 200);
    const Reply page = get(port, "/");
    EXPECT_EQ(page.status, 303);
    EXPECT_NE(page.head.find("Location: /login"), std::string::npos);
    EXPECT_EQ(get(port, "/", "Cookie: tavo_session=guess\r\n").status, 303);

    const auto login = [&](const std::string &token) {
        const std::string body = "token=" + token;
        return request(port, "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
                             "application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body);
    };
    EXPECT_EQ(login("wrong").status, 401);
    const Reply in = login(kToken);
    ASSERT_EQ(in.status, 303);
    const size_t at = in.head.find("Set-Cookie: ");
    ASSERT_NE(at, std::string::npos);
    const std::string cookie = in.head.substr(at + 12, in.head.find(';', at) - at - 12);
    EXPECT_NE(in.head.find("HttpOnly"), std::string::npos);
    EXPECT_EQ(cookie.find(kToken), std::string::npos) << "the cookie is a session, not the token";
    EXPECT_EQ(get(port, "/", "Cookie: " + cookie + "\r\n").status, 200);
}

TEST_F(ServeTest, AServerStoreAnswersAsTheFileDoes)
{
    PgCluster pg;
    if (!pg.start()) GTEST_SKIP() << pg.error();
    const auto imported = import(pg.url());
    ASSERT_EQ(imported.code, 0) << imported.err;
    const std::vector<std::string> paths = {
        "/api/v1/loggers/01A2B3/channels",
        "/api/v1/loggers/02C0DE/channels",
        "/api/v1/loggers/01A2B3/series?channel=1&from=2013-05-12&to=2013-05-13&max_points=100000",
        "/api/v1/loggers/01A2B3/series?channel=2&from=2013-05-12&to=2013-05-13&max_points=10",
        "/api/v1/loggers/01A2B3/series?channel=241",
        "/api/v1/loggers/01A2B3/events?days=36600",
        "/api/v1/alarms",
        "/logger/01A2B3/data.csv?from=0",
        "/logger/02C0DE/data.json?from=0",
    };
    std::vector<std::string> file;
    ASSERT_NE(serve(), 0) << server_->err();
    for (const std::string &p : paths) {
        const Reply r = get(port_, p);
        EXPECT_EQ(r.status, 200) << p;
        file.push_back(r.body);
    }
    const Reply newest = get(port_, "/api/v1/loggers/01A2B3");
    stop_server();
    ASSERT_NE(serve({}, pg.url()), 0) << server_->err();
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(get(port_, paths[i]).body, file[i]) << paths[i];
    // The newest row of each channel, less its age, which runs on.
    const auto without_age = [](std::string s) {
        for (size_t at; (at = s.find(",\"age\":")) != std::string::npos;) s.erase(at, s.find('}', at) - at);
        return s;
    };
    EXPECT_EQ(without_age(get(port_, "/api/v1/loggers/01A2B3").body), without_age(newest.body));
}

// The DOM a headless chromium built from url after its scripts ran; "" when it could not run.
std::string browser_dom(const std::string &url, const fs::path &dir)
{
    std::vector<std::string> args = {"--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + (dir / "chromium").string(),
                                     "--virtual-time-budget=5000",
                                     "--dump-dom",
                                     url};
    if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
    return progrun::run("/usr/bin/chromium", args, dir).out;
}

TEST_F(ServeTest, ABrowserShowsTheOverviewEscapedAndDrawsTheStoredSeries)
{
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed (./tavo deps)";
    const int port = serve();
    ASSERT_NE(port, 0) << server_->err();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const fs::path dir = dir_ / "browser";
    fs::create_directories(dir);

    const std::string overview = browser_dom(base + "/", dir);
    ASSERT_NE(overview.find("<h2>Tank 1</h2>"), std::string::npos) << overview;
    // The name is text in the DOM: no element came of it.
    EXPECT_NE(overview.find("<h2>&lt;script&gt;\"\\&lt;/script&gt;</h2>"), std::string::npos) << overview;
    EXPECT_EQ(overview.find("<script"), std::string::npos) << overview;
    EXPECT_NE(overview.find("class=\"card state-old\""), std::string::npos) << overview;

    const std::string page = browser_dom(base + "/logger/01A2B3?from=2013-05-12&to=2013-05-13", dir);
    ASSERT_NE(page.find("<title>Tank 1</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("value=\"2013-05-12T00:00:00\""), std::string::npos) << "the range as the form shows it";
    // Each channel's chart was drawn from the API by the chart library.
    const auto charts = [&](const std::string &dom) {
        size_t n = 0;
        for (size_t at = 0; (at = dom.find("class=\"chart\"", at)) != std::string::npos; ++at)
            n += dom.compare(dom.find('>', at) + 1, 5, "<div ") == 0;
        return n;
    };
    EXPECT_EQ(charts(page), 3u) << page;
    EXPECT_EQ(page.find("could not be loaded"), std::string::npos) << page;
}

TEST_F(ServeTest, ServeRefusesWhatItCannotServeSafely)
{
    std::ofstream(dir_ / "short_token") << "short\n";
    struct Case {
        std::vector<std::string> args;
        const char *says;
    };
    for (const Case &c : std::vector<Case>{
             {{"--listen", "0.0.0.0:0"}, "refusing to listen on 0.0.0.0 without --token-file"},
             {{"--listen", "[::]:0"}, "refusing to listen on :: without --token-file"},
             {{"--listen", "127.0.0.1"}, "--listen takes ADDRESS:PORT"},
             {{"--listen", "127.0.0.1:70000"}, "--listen takes ADDRESS:PORT"},
             {{"--token-file", (dir_ / "short_token").string()}, "must be 16 to 1024 characters"},
             {{"--token-file", (dir_ / "none").string()}, "cannot read the token file"},
         }) {
        std::vector<std::string> args = {"serve", "--db", db()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = progrun::run(TAVOCLI_BIN, args, dir_, std::chrono::milliseconds(1000));
        EXPECT_NE(r.code, 0) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("serving"), std::string::npos) << c.says;
    }
}

}  // namespace
