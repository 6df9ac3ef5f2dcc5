// tavocli serve against a store filled by importing raw files: the JSON API, the metrics, the
// pages' escaping, the token and the refusals, read over a plain socket as any client would.
#include "pg_cluster.h"
#include "serve_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace servetest;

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

    // A raw file in the tank's folder that the store does not hold waits, as tavocli status says.
    fs::create_directories(dir_ / "DATA" / "1A2B3" / "raw");
    fs::copy_file(dir_ / "tank.z2d", dir_ / "DATA" / "1A2B3" / "raw" / "1A2B3_20130512160000.z2d",
                  fs::copy_options::overwrite_existing);
    const Reply status = get(port, "/api/v1/status");
    EXPECT_NE(status.body.find("{\"collectors\":[],\"loggers\":[{\"serial\":\"01A2B3\""), std::string::npos)
        << status.body;
    EXPECT_NE(status.body.find("\"waiting\":1}"), std::string::npos) << status.body;
    EXPECT_NE(status.body.find("\"serial\":\"02C0DE\""), std::string::npos);
    EXPECT_NE(status.body.find("\"waiting\":0}"), std::string::npos) << status.body;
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

    const auto login = [&](const std::string &token) { return post_form(port, "/login", "token=" + token); };
    EXPECT_EQ(login("wrong").status, 401);
    const Reply in = login(kToken);
    ASSERT_EQ(in.status, 303);
    const std::string cookie = set_cookie(in);
    ASSERT_FALSE(cookie.empty()) << in.head;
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

TEST_F(ServeTest, AnOpenAlarmShowsOnThePagesAndItsLimitOnTheChart)
{
    // The collector's book as the store keeps it: a value above its channel's limit, still open.
    const std::string store = (dir_ / "alarm.sqlite").string();
    ASSERT_EQ(import(store).code, 0);
    const std::string insert =
        "INSERT INTO alarm(key, kind, serial, channel, logger, unit, value, limit_value, logger_time, since, text)"
        " VALUES('limit:1A2B3:1', 'limit', 107187, 1, 'Tank 1', 'oC', 99.5, 50, '2013-05-12 15:10:00',"
        " '2013-05-12 15:10:05', 'Tank 1 channel 1: 99.5 oC above 50 oC')";
    ASSERT_EQ(progrun::run("/usr/bin/sqlite3", {store, insert}, dir_).code, 0);
    ASSERT_NE(serve({}, store), 0) << server_->err();

    const Reply overview = get(port_, "/");
    EXPECT_NE(overview.body.find("class=\"card state-alarm\" href=\"/logger/01A2B3\""), std::string::npos)
        << overview.body;
    EXPECT_NE(overview.body.find("<p class=\"alarm\">Tank 1 channel 1: 99.5 oC above 50 oC</p>"),
              std::string::npos);
    EXPECT_EQ(overview.body.find("Log out"), std::string::npos) << "nobody logged in";
    const Reply page = get(port_, "/logger/01A2B3?from=2013-05-12&to=2013-05-13");
    EXPECT_NE(page.body.find("series?channel=1&amp;"), std::string::npos);
    EXPECT_NE(page.body.find("data-unit=\"oC\" data-limits=\"50\"></div>"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("data-unit=\"mbar\" data-limits=\"\"></div>"), std::string::npos) << page.body;
    EXPECT_NE(get(port_, "/api/v1/alarms").body.find("\"limit\":50,"), std::string::npos);
}

TEST_F(ServeTest, TheLoggerPageOffersTheAuditReportOfItsRange)
{
    const std::string store = (dir_ / "report.sqlite").string();
    ASSERT_EQ(import(store).code, 0);
    ASSERT_NE(serve({}, store), 0) << server_->err();
    const Reply page = get(port_, "/logger/01A2B3?from=1368316800&to=1368403200");
    const std::string href = "/logger/01A2B3/report.pdf?from=1368316800&amp;to=1368403200";
    EXPECT_NE(page.body.find("<a href=\"" + href + "\">Report</a>"), std::string::npos) << page.body;

    const Reply pdf = get(port_, "/logger/01A2B3/report.pdf?from=1368316800&to=1368403200");
    ASSERT_EQ(pdf.status, 200) << pdf.body;
    EXPECT_EQ(pdf.body.substr(0, 5), "%PDF-");
    // The page's report holds the figures tavocli report gives for the same range and store.
    const Reply json = get(port_, "/logger/01A2B3/report.json?from=1368316800&to=1368403200");
    ASSERT_EQ(json.status, 200) << json.body;
    const progrun::Outcome cli_report = progrun::run(
        cli(), {"report", "01A2B3", "--from", "1368316800", "--to", "1368403200", "--json", "--db", store}, dir_);
    ASSERT_EQ(cli_report.code, 0) << cli_report.err;
    auto figures = [](std::string s) {  // the made-by lines differ: when, and by whom
        const size_t at = s.find("\"channels\"");
        const size_t end = s.find("\"made\"");
        return at == std::string::npos ? s : s.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    EXPECT_NE(figures(json.body).find("\"values\":10,"), std::string::npos) << json.body;
    EXPECT_EQ(figures(json.body), figures(cli_report.out));
    EXPECT_EQ(get(port_, "/logger/0ABCDE/report.pdf").status, 404);
}

TEST_F(ServeTest, ServeRefusesWhatItCannotServeSafely)
{
    std::ofstream(dir_ / "short_token") << "short\n";
    std::ofstream(dir_ / "spaced_key") << "a key with/slashes-and-more\n";
    std::ofstream(dir_ / "plain_users") << "alice:secret\n";
    struct Case {
        std::vector<std::string> args;
        const char *says;
    };
    for (const Case &c : std::vector<Case>{
             {{"--listen", "0.0.0.0:0"},
              "refusing to listen on 0.0.0.0 without users (--add-user) or --token-file"},
             {{"--listen", "[::]:0"}, "refusing to listen on :: without users"},
             {{"--listen", "127.0.0.1"}, "--listen takes ADDRESS:PORT"},
             {{"--listen", "127.0.0.1:70000"}, "--listen takes ADDRESS:PORT"},
             {{"--token-file", (dir_ / "short_token").string()}, "must be 16 to 1024 characters"},
             {{"--token-file", (dir_ / "none").string()}, "cannot read the token file"},
             {{"--receive-key-file", (dir_ / "spaced_key").string()}, "must be 16 to 24 letters, digits"},
             {{"--users", (dir_ / "plain_users").string()}, "plain_users line 1: not NAME:pbkdf2-sha256$..."},
         }) {
        std::vector<std::string> args = {"serve", "--db", db()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = progrun::run(cli(), args, dir_, std::chrono::milliseconds(1000));
        EXPECT_NE(r.code, 0) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("serving"), std::string::npos) << c.says;
    }
}

}  // namespace
