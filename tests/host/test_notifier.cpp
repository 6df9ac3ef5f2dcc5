// The notifier over a real SQLite store, delivering by command: a flood is one notice per route,
// a restart announces nothing twice, a route that fails keeps its notice and gets it once after
// its pause, an alarm that stays is told again after the route's repeat interval.
#include "alarm_facts.h"

#include <host/notifier.h>
#include <host/store.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

host::LoggerFacts warm(unsigned serial, double value) { return facts_with(serial, "Freezer", value); }

class NotifierTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::path(testing::TempDir()) / ("notifier_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "fail") << "0";
        open();
    }
    void TearDown() override
    {
        store_.reset();
        fs::remove_all(dir_);
    }
    void open()
    {
        store_.reset();
        std::string error;
        store_ = host::open_store("sqlite:" + (dir_ / "s.sqlite").string(), "", error);
        ASSERT_TRUE(store_) << error;
    }

    // A route that appends each notice's JSON to a file, and fails while the file "fail" says 1.
    host::NotifyConfig config(long repeat_s = 0) const
    {
        host::Route r;
        r.kind = host::Route::Command;
        r.name = "pager";
        r.repeat_s = repeat_s;
        r.argv = {"/bin/sh", "-c",
                  "[ \"$(cat \"$0/fail\")\" = 1 ] && exit 1; cat >> \"$0/got\"; echo >> \"$0/got\"",
                  dir_.string()};
        host::NotifyConfig c;
        c.routes = {r};
        return c;
    }

    std::vector<json> got() const
    {
        std::vector<json> out;
        std::ifstream in(dir_ / "got");
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) out.push_back(json::parse(l));
        return out;
    }

    fs::path dir_;
    std::unique_ptr<host::Store> store_;
};

TEST_F(NotifierTest, AFloodIsOneNoticeAndARestartRepeatsNothing)
{
    {
        host::Notifier n(*store_, config(), "cold-a");
        std::string error;
        ASSERT_TRUE(n.start(error)) << error;
        for (unsigned s = 1; s <= 100; ++s) n.look(warm(0x030000 + s, -1), "2027-01-04 12:00:05");
        ASSERT_TRUE(n.end_round(1000, error)) << error;
        const auto d = n.deliver_due(1000);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_TRUE(d[0].ok) << d[0].error;
    }
    ASSERT_EQ(got().size(), 1u);
    EXPECT_EQ(got()[0]["alarms"].size(), 100u);
    EXPECT_EQ(got()[0]["title"].get<std::string>().rfind("[TAVO cold-a] 100 alarms: Freezer (#030001)", 0), 0u);

    open();  // a restarted collector
    host::Notifier again(*store_, config(), "cold-a");
    std::string error;
    ASSERT_TRUE(again.start(error)) << error;
    EXPECT_EQ(again.book().open().size(), 100u);
    for (unsigned s = 1; s <= 100; ++s) again.look(warm(0x030000 + s, -2), "2027-01-04 13:00:05");
    again.look(warm(0x030001, -10), "2027-01-04 13:00:05");  // one is back inside its limits
    ASSERT_TRUE(again.end_round(2000, error));
    again.deliver_due(2000);
    ASSERT_EQ(got().size(), 2u);
    ASSERT_EQ(got()[1]["alarms"].size(), 1u);
    EXPECT_EQ(got()[1]["alarms"][0]["state"], "cleared");
    EXPECT_EQ(got()[1]["alarms"][0]["since"], "2027-01-04 12:00:05");
}

TEST_F(NotifierTest, AFailedDeliveryIsKeptAndSentOnceAfterItsPause)
{
    host::Notifier n(*store_, config(), "");
    std::string error;
    ASSERT_TRUE(n.start(error));
    std::ofstream(dir_ / "fail") << "1";
    n.look(warm(0x01B004, 0), "t0");
    ASSERT_TRUE(n.end_round(1000, error));
    auto d = n.deliver_due(1000);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FALSE(d[0].ok);
    EXPECT_EQ(d[0].error, "command /bin/sh: exit code 1");
    std::ofstream(dir_ / "fail") << "0";
    EXPECT_TRUE(n.deliver_due(1000 + host::retry_pause(1) - 1).empty());  // still in its pause
    d = n.deliver_due(1000 + host::retry_pause(1));
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(d[0].ok);
    EXPECT_TRUE(n.deliver_due(100000).empty());
    EXPECT_EQ(got().size(), 1u);
    EXPECT_EQ(host::retry_pause(1), 30);
    EXPECT_EQ(host::retry_pause(3), 120);
    EXPECT_EQ(host::retry_pause(20), 3600);
}

TEST_F(NotifierTest, AnAlarmThatStaysIsToldAgainAfterTheRepeatInterval)
{
    host::Notifier n(*store_, config(3600), "");
    std::string error;
    ASSERT_TRUE(n.start(error));
    for (int64_t t : {0, 1800, 3600, 5400, 7200}) {
        n.look(warm(0x01B004, 0), "now");
        ASSERT_TRUE(n.end_round(t, error));
        n.deliver_due(t);
    }
    const std::vector<json> g = got();
    ASSERT_EQ(g.size(), 3u);  // at 0, 3600 and 7200
    EXPECT_EQ(g[0]["alarms"][0]["state"], "raised");
    EXPECT_EQ(g[1]["alarms"][0]["state"], "open");
    EXPECT_NE(g[1]["text"].get<std::string>().find("STILL    Freezer (#01B004)"), std::string::npos);
}

TEST_F(NotifierTest, ADailyDigestComesOnceADayAfterItsTime)
{
    setenv("TZ", "UTC0", 1);
    tzset();
    host::NotifyConfig c = config();
    c.routes[0].digest_min = 8 * 60;
    host::Notifier n(*store_, c, "cold-a");
    std::string error;
    ASSERT_TRUE(n.start(error));
    const int64_t day = 1798934400;  // 2027-01-03 00:00 UTC
    for (int64_t t :
         {day + 7 * 3600 + 59 * 60, day + 8 * 3600 + 300, day + 9 * 3600, day + 86400 + 8 * 3600 + 60}) {
        ASSERT_TRUE(n.end_round(t, error)) << error;
        n.deliver_due(t);
    }
    const std::vector<json> g = got();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0]["title"], "[TAVO cold-a] daily digest: no open alarm");
    EXPECT_EQ(g[0]["alarms"].size(), 0u);
}

}  // namespace
