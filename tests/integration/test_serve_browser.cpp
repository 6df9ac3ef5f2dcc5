// tavocli serve in a real headless browser (chromium through chromedriver, serve_browser.py):
// the pages load, the charts draw the stored series, the range changes, the screenshots hold the
// charts, and what the browser downloads is what the store holds.
#include "serve_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

namespace {

using namespace servetest;

// (channel, ts, value) of each row of the page's CSV download.
std::set<std::tuple<int, long, std::string>> csv_rows(const std::string &csv)
{
    std::set<std::tuple<int, long, std::string>> rows;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);  // the head
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string channel, ts, time, value;
        std::getline(f, channel, ',');
        std::getline(f, ts, ',');
        std::getline(f, time, ',');
        std::getline(f, value, ',');
        rows.emplace(std::stoi(channel), std::stol(ts), value);
    }
    return rows;
}

// The same of tavocli db --json, one object a line.
std::set<std::tuple<int, long, std::string>> db_rows(const std::string &json)
{
    std::set<std::tuple<int, long, std::string>> rows;
    std::istringstream in(json);
    std::string line;
    const auto field = [](const std::string &l, const std::string &name) {
        const size_t at = l.find("\"" + name + "\":") + name.size() + 3;
        return l.substr(at, l.find_first_of(",}", at) - at);
    };
    while (std::getline(in, line))
        if (!line.empty())
            rows.emplace(std::stoi(field(line, "channel")), std::stol(field(line, "ts")), field(line, "value"));
    return rows;
}

TEST_F(ServeTest, ABrowserShowsThePagesDrawsTheSeriesAndDownloadsTheStore)
{
    for (const char *needed : {"/usr/bin/chromium", "/usr/bin/chromedriver"})
        if (!fs::exists(needed)) GTEST_SKIP() << needed << " is not installed (./tavo deps)";
    const int port = serve();
    ASSERT_NE(port, 0) << server_->err();
    const fs::path out = dir_ / "browser";
    fs::create_directories(out);
    const auto r = progrun::run("/usr/bin/python3",
                                {fs::path(TAVO_SOURCE_DIR) / "tests/integration/serve_browser.py",
                                 "http://127.0.0.1:" + std::to_string(port), out.string()},
                                out);
    if (r.code == 77) GTEST_SKIP() << r.out;
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const char *shot : {"overview.png", "logger.png", "range.png"}) EXPECT_TRUE(fs::exists(out / shot));
    if (const char *keep = std::getenv("TAVO_KEEP_SCREENSHOTS"))
        for (const char *shot : {"overview.png", "logger.png", "range.png"})
            fs::copy_file(out / shot, fs::path(keep) / shot, fs::copy_options::overwrite_existing);
    std::cout << r.out;

    const auto stored = progrun::run(
        cli(),
        {"db", "01A2B3", "--from", "2013-05-12 14:40:00", "--to", "2013-05-12 15:00:00", "--json", "--db", db()},
        dir_);
    ASSERT_EQ(stored.code, 0) << stored.err;
    const auto want = db_rows(stored.out);
    EXPECT_EQ(want.size(), 9u) << "three lines of three channels";
    EXPECT_EQ(csv_rows(rawtest::read_file((out / "download.csv").string())), want);
}

}  // namespace
