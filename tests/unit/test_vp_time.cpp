/*
 * Checks the conversions between calendar time and a count of seconds from 1 January 1998, the
 * text forms of a time, the split of a period into value and unit, and big-endian number and text
 * fields in byte buffers. Opposite functions are run against each other and also against fixed
 * values, because two matching errors would survive a round trip. The tests share no state, so
 * their order does not matter.
 */
#include "msg_recorder.h"

#include <merix/vp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The weekday stays 0, which mode 2 prints as no weekday; a test that needs one sets it itself.
htime make(int d, int m, int y, int h = 0, int mi = 0, int s = 0)
{
    htime t{};
    t.sec = s, t.min = mi, t.hour = h, t.day = d, t.month = m, t.year = y;
    return t;
}

TEST(TimeCount, FixedPoints)
{
    // Weekdays count from 1 for Sunday, so Thursday 1.1.1998 is 5. 29.2.2000 12:00 is 789 days and
    // 43200 s: 789 * 86400 + 43200 = 68212800. The last count is above 2^31 and needs the unsigned
    // type.
    struct {
        htime t;
        uint32_t count;
        int wday;
    } cases[] = {
        {make(1, 1, 1998), 0, 5},         {make(29, 2, 2000, 12), 68212800, 3},
        {make(1, 3, 2000), 68256000, 4},  {make(1, 1, 2000), 63072000, 7},
        {make(1, 1, 2013), 473385600, 3}, {make(31, 12, 2099, 23, 59, 59), 3218831999u, 5},
    };
    for (auto &c : cases) {
        EXPECT_EQ(datum_2_sek(&c.t), c.count) << get_htime_str(0, &c.t);
        htime back{};
        sek_2_datum(c.count, &back);
        EXPECT_EQ(std::string(get_htime_str(3, &back)), get_htime_str(3, &c.t));
        // Mode 3 text carries no weekday, so it is compared on its own.
        EXPECT_EQ(back.wday, c.wday);
    }
}

// Every day from 1998 to 2099 at a moving time of day: the two directions agree, days follow
// each other, and the weekday advances by one.
TEST(TimeCount, RoundTripOverTheWholeRange)
{
    htime prev{};
    sek_2_datum(0, &prev);
    for (uint32_t day = 1; day < 37255; ++day) {
        // 7919 shares no factor with 86400, so no two days get the same time of day. Day 1 gives
        // 86400 + 7919 = 94319, which is 2.1.1998 02:11:59.
        uint32_t s = day * 86400u + (day * 7919u) % 86400u;
        htime t{};
        sek_2_datum(s, &t);
        ASSERT_EQ(datum_2_sek(&t), s) << get_htime_str(2, &t);
        ASSERT_EQ(t.wday, prev.wday % 7 + 1) << get_htime_str(2, &t);
        ASSERT_GE(t.day, 1);
        // Dividing by 4 is enough here: 2000 is a leap year and the range holds no other century
        // year.
        ASSERT_LE(t.day, (t.month == 2) ? (t.year % 4 == 0 ? 29 : 28) : 31);
        prev = t;
    }
    EXPECT_EQ(prev.year, 2099);
}

TEST(TimeText, Modes)
{
    htime t = make(12, 5, 2013, 14, 30, 0);
    t.wday = 1;
    EXPECT_STREQ(get_htime_str(3, &t), "20130512143000");
    EXPECT_STREQ(get_htime_str(9, &t), "20130512143000");
    EXPECT_STREQ(get_htime_str(0, &t), "12.05.2013 14:30:00");
    EXPECT_STREQ(get_htime_str(1, &t), "12.05.2013 14:30:00 SUN");
    EXPECT_STREQ(get_htime_str(2, &t), "12.05.2013 14:30:00 (SUN)");
    EXPECT_STREQ(get_htime_str(-1, &t), "12.05.2013 14:30:00 SUN");
    // 0 and 8 lie just outside the range 1 to 7 and drop the suffix together with its brackets.
    t.wday = 0;
    EXPECT_STREQ(get_htime_str(2, &t), "12.05.2013 14:30:00");
    t.wday = 8;
    EXPECT_STREQ(get_htime_str(2, &t), "12.05.2013 14:30:00");
    htime now{};
    get_pc_time(&now);
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.wday, 1);
    EXPECT_LE(now.wday, 7);
}

TEST(Period, SplitAndJoin)
{
    // The largest unit that divides evenly wins: 5400 s is 90 min, while 90 s stays in seconds. A
    // day becomes 24 h.
    struct {
        uint32_t s;
        uint32_t v;
        int type;
        const char *unit;
    } cases[] = {
        {0, 0, 0, "sec"},  {90, 90, 0, "sec"},  {120, 2, 1, "min"},
        {3600, 1, 2, "h"}, {86400, 24, 2, "h"}, {5400, 90, 1, "min"},
    };
    for (auto &c : cases) {
        int type = -1;
        const char *unit = nullptr;
        EXPECT_EQ(periode_2_fperiode(c.s, &type, &unit), c.v);
        EXPECT_EQ(type, c.type);
        EXPECT_STREQ(unit, c.unit);
        EXPECT_EQ(periode_2_fperiode(c.s, nullptr, nullptr), c.v);
        EXPECT_EQ(fperiode_2_periode(c.v, c.type), c.s);
    }
    // An unknown unit type leaves the value unchanged.
    EXPECT_EQ(fperiode_2_periode(7, 5), 7u);
}

TEST(BigEndian, Fields)
{
    const uint8_t fe[] = {0xFF, 0xFE};
    EXPECT_EQ(get_bigend_i16(fe), -2);
    EXPECT_EQ(get_bigend_u16(fe), 65534);
    const uint8_t odd[] = {0x00, 0x80, 0x00, 0x00, 0x01};
    EXPECT_EQ(get_bigend_i32(odd + 1), static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(get_bigend_u32(odd + 1), 0x80000001u);
    // As a float these bytes are a NaN, which equals nothing; the reader returns 1e23f in its
    // place.
    const uint8_t erased[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(get_bigend_f32(erased), 1e23f);
    const uint8_t one[] = {0x3F, 0x80, 0, 0};
    EXPECT_EQ(get_bigend_f32(one), 1.0f);
    uint8_t b[5] = {};
    set_bigend_u16(b + 1, 0x12345);
    EXPECT_EQ(b[1], 0x23);
    EXPECT_EQ(b[2], 0x45);
    set_bigend_u32(b + 1, 0xA1B2C3D4);
    EXPECT_EQ(get_bigend_u32(b + 1), 0xA1B2C3D4u);
    set_bigend_f32(b, -2.5f);
    EXPECT_EQ(get_bigend_f32(b), -2.5f);
}

TEST(StringField, GetAndSet)
{
    const uint8_t ab[] = {0x41, 0x42, 0xFF, 0x43};
    char out[5];
    get_string(ab, out, 4);
    EXPECT_STREQ(out, "AB");
    const uint8_t full[] = {'a', 'b', 'c', 'd'};
    get_string(full, out, 4);
    EXPECT_STREQ(out, "abcd");

    uint8_t field[7];
    std::memset(field, 0x55, sizeof field);
    // Trimming comes before the length check: nine characters shrink to six, which fill the field
    // and leave no room for a terminator.
    set_string(field, "  Tank 1\t", 6);
    EXPECT_EQ(std::memcmp(field, "Tank 1", 6), 0);
    EXPECT_EQ(field[6], 0x55) << "nothing written beyond the field";
    set_string(field, "", 6);
    const uint8_t empty[] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(field, empty, 6), 0);
    set_string(field, " ab ", 6);
    const uint8_t ab0[] = {'a', 'b', 0, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(field, ab0, 6), 0);
}

TEST(StringFieldDeath, TooLongTextIsAnAssertion)
{
    uint8_t field[4];
    // The call runs in a child process, so its exit does not end the test program.
    EXPECT_EXIT(set_string(field, "abcde", 4), testing::ExitedWithCode(255), "len<=maxsize");
}

}  // namespace
