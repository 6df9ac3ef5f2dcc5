// The alarm book: sequences of rounds and what each raises and clears, per kind, with the
// hysteresis that keeps a value near its limit from raising an alarm back and forth, and a book
// loaded again (a restarted collector) that announces nothing twice.
#include "alarm_facts.h"

#include <host/alarms.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using host::AlarmBook;
using host::AlarmNews;
using host::ChannelFact;
using host::LoggerFacts;

// std::nullopt stands for a channel that delivered an error value, so a row can tell "no value"
// from a number inside the limits.
LoggerFacts read_with(std::optional<double> value) { return facts_with(0x01B004, "Cold Room", value); }

// Facts of a logger that gave nothing this time: serial, name and the count of rounds missed are
// filled in, and no channel value or battery is set.
LoggerFacts unread(long rounds)
{
    LoggerFacts f;
    f.serial = 0x01B004;
    f.name = "Cold Room";
    f.rounds_unread = rounds;
    return f;
}

// "+key" for a raised alarm, "-key" for a cleared one, in order.
std::string said(const std::vector<AlarmNews> &news)
{
    // Each entry ends in a space, the last one too, so the expected strings below need it; no news
    // gives an empty string.
    std::string s;
    for (const AlarmNews &n : news) s += (n.what == AlarmNews::Raised ? "+" : "-") + n.alarm.key + " ";
    return s;
}

// The rows run in order through one book, so each expectation depends on the alarms that earlier
// rows left open. A row moved or removed changes what the later ones say.
TEST(Alarms, EachKindRaisesOnceAndClears)
{
    host::AlarmSettings s;
    // With the upper limit at -5, a raised alarm stays open at -5.5 and clears at -6.5, which is
    // more than 1 below the limit.
    s.hysteresis = 1;
    // The same hysteresis of 1 applies here: raised at 3.1, still open at 3.6, cleared at 4.4,
    // past 3.3 + 1.
    s.battery_low = 3.3;
    s.silent_rounds = 2;
    // The size of the offset counts, not its sign: -75 raises the alarm and 10 clears it.
    s.clock_limit = 60;
    struct Round {
        const char *what;
        LoggerFacts facts;
        const char *says;
    };
    // Takes the facts by value and returns the changed copy, so each row starts from fresh facts
    // and a mark set in one row is gone in the next unless set again.
    auto with = [](LoggerFacts f, auto change) {
        change(f);
        return f;
    };
    const Round rounds[] = {
        {"inside", read_with(-18), ""},
        {"above", read_with(-3.2), "+limit:01B004:1 "},
        {"still above", read_with(-2), ""},
        {"back, within the hysteresis", read_with(-5.5), ""},
        {"an error value changes nothing", read_with(std::nullopt), ""},
        {"back by more than the hysteresis", read_with(-6.5), "-limit:01B004:1 "},
        {"below", read_with(-30), "+limit:01B004:1 "},
        {"inside again", read_with(-20), "-limit:01B004:1 "},
        {"beacon mark", with(read_with(-18), [](LoggerFacts &f) { f.beacon_alarm = true; }), "+beacon:01B004 "},
        {"beacon without", with(read_with(-18), [](LoggerFacts &f) { f.beacon_alarm = false; }),
         "-beacon:01B004 "},
        {"one round unread", unread(1), ""},
        {"two rounds unread", unread(2), "+silent:01B004 "},
        {"read again, battery low, clock off, store away",
         with(read_with(-18),
              [](LoggerFacts &f) {
                  f.battery = 3.1;
                  f.clock_offset = -75;
                  // Cleared by the next row without being mentioned there, since that row's fresh
                  // facts don't set it.
                  f.store_failed = true;
              }),
         "-silent:01B004 +battery:01B004 +clock:01B004 +store:01B004 "},
        {"battery above the threshold, not the hysteresis",
         with(read_with(-18),
              [](LoggerFacts &f) {
                  f.battery = 3.6;
                  f.clock_offset = 10;
              }),
         "-clock:01B004 -store:01B004 "},
        {"battery well above", with(read_with(-18), [](LoggerFacts &f) { f.battery = 4.4; }), "-battery:01B004 "},
    };
    AlarmBook book;
    // look() returns only what changed, so an alarm that merely stays open gives "". The
    // comparison is exact and includes the order of the news within a round.
    for (const Round &r : rounds) EXPECT_EQ(said(book.look(r.facts, s, "site-a", "now")), r.says) << r.what;
    EXPECT_TRUE(book.open().empty());
}

TEST(Alarms, ANoticeNamesSiteLoggerChannelValueLimitAndTime)
{
    AlarmBook book;
    // Two clocks are involved: the time passed here becomes the alarm's since, while the logger
    // time in the text, five seconds earlier, comes with the facts.
    const auto news = book.look(read_with(-3.25), {}, "cold-a", "2027-01-04 12:00:05");
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].alarm.text,
              "Cold Room (#01B004) at cold-a, channel 1: -3.25 oC above its limit -5 oC (logger time "
              "2027-01-04 12:00:00)");
    EXPECT_EQ(news[0].alarm.since, "2027-01-04 12:00:05");
    EXPECT_EQ(news[0].alarm.limit, -5);
}

TEST(Alarms, ABookLoadedAgainAnnouncesNothingTwice)
{
    AlarmBook first;
    first.look(read_with(-1), {}, "", "t0");
    std::vector<host::AlarmState> kept;
    for (const auto &[key, a] : first.open()) kept.push_back(a);
    AlarmBook again;
    // Must come before the first look: the value 0 is still above -5, and a book without the kept
    // alarm would announce it as new.
    again.load(kept);
    EXPECT_EQ(said(again.look(read_with(0), {}, "", "t1")), "");
    const auto news = again.look(read_with(-10), {}, "", "t2");
    ASSERT_EQ(said(news), "-limit:01B004:1 ");
    // The start time survives the reload, so the clearing notice still carries the time of the
    // first book's raise.
    EXPECT_EQ(news[0].alarm.since, "t0");
    EXPECT_EQ(news[0].alarm.cleared, "t2");
}

// A series over [from, to) every step seconds: value(t) plus noise of a fixed seed.
template <class F>
host::RecentSeries series(int channel, int64_t from, int64_t to, int64_t step, F value, double noise,
                          unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> n(0, noise);
    host::RecentSeries r{channel, {}};
    // The end is exclusive: 1800 s in steps of 60 give 30 points, the last at 1740 s. The
    // generator is local, so equal arguments give equal points.
    for (int64_t t = from; t < to; t += step) r.points.emplace_back(t, value(t) + (noise > 0 ? n(gen) : 0));
    return r;
}

TEST(Alarms, ATrendIsToldBeforeTheLimitAndNoiseRaisesNothing)
{
    host::AlarmSettings s;
    s.trend_window = 1800;
    // The 46 minutes forecast below are 2760 s and so fall inside this lead.
    s.trend_lead = 3600;
    const int64_t t0 = 1800000000;
    // Warming by 0.2 oC a minute from -20: the last value is -14.2, -5 about 46 min later.
    LoggerFacts f = read_with(-14);
    // The current value of -14 is well inside the limits, so only the series can raise something
    // here.
    f.recent = {series(
        1, t0, t0 + 1800, 60, [&](int64_t t) { return -20 + 0.2 * (t - t0) / 60.0; }, 0.05, 1)};
    AlarmBook book;
    const auto news = book.look(f, s, "", "now");
    ASSERT_EQ(said(news), "+trend:01B004:1 ");
    EXPECT_NE(news[0].alarm.text.find(": will pass -5 oC in about 46 min"), std::string::npos)
        << news[0].alarm.text;
    // The trend turns: cleared.
    f.recent = {series(
        1, t0, t0 + 1800, 60, [&](int64_t t) { return -14 - 0.1 * (t - t0) / 60.0; }, 0.05, 2)};
    EXPECT_EQ(said(book.look(f, s, "", "later")), "-trend:01B004:1 ");

    // A day of a noisy channel without a trend, looked at every 5 minutes: nothing.
    AlarmBook quiet;
    // 282 overlapping windows go through the same book. Each is seeded by its end time, so the
    // noise differs from look to look but repeats from run to run.
    for (int64_t end = t0 + 1800; end < t0 + 86400; end += 300) {
        LoggerFacts g = read_with(-18);
        g.recent = {series(
            1, end - 1800, end, 60, [](int64_t) { return -18.0; }, 1.5, static_cast<unsigned>(end))};
        ASSERT_EQ(said(quiet.look(g, s, "", "t")), "") << end - t0;
    }
}

TEST(Alarms, TheBatteryForecastWarnsOnceItsDaysRunShort)
{
    host::AlarmSettings s;
    s.battery_low = 3.3;
    s.battery_days = 45;
    const int64_t t0 = 1800000000;
    // Fourteen days of hourly voltages falling from 3.6 V by per_day. The battery field is not
    // set, so the forecast has to come from the series.
    const auto draining = [&](double per_day) {
        LoggerFacts f;
        f.serial = 0x01B004;
        f.read = true;
        f.recent = {series(
            241, t0, t0 + 14 * 86400, 3600,
            [&](int64_t t) { return 3.6 - per_day * static_cast<double>(t - t0) / 86400; }, 0.003, 3)};
        return f;
    };
    AlarmBook book;
    // 135 days are well beyond the 45 of battery_days, so nothing is said; the steeper drain in
    // the next look falls below them.
    EXPECT_EQ(said(book.look(draining(0.002), s, "", "t0")), "");  // 3.57 V and 135 days left
    const auto news = book.look(draining(0.006), s, "", "t1");     // 3.52 V, about 37 days left
    ASSERT_EQ(said(news), "+forecast:01B004 ");
    EXPECT_NE(news[0].alarm.text.find("the battery reaches 3.3 V in about 37 days"), std::string::npos)
        << news[0].alarm.text;
    EXPECT_EQ(said(book.look(draining(0.006), s, "", "t2")), "");  // told once
}

}  // namespace
