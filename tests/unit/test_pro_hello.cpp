// The hello list on a clock of the test's own: entries and flags, the change counter and its
// one-second gap, the 20 s window of the index, maintenance, live data, the signal bars.
#include "msg_recorder.h"
#include "pro_link.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/pro.h>
#include <merix/vp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kPc = 0x00C0FFEE;
uint32_t fake_now = 100000;

uint32_t fake_tick() { return fake_now; }

// A hello as the parser hands it over: frame 104 with radio code 246 and status byte first.
Bytes hello(int src, uint8_t status, int dest = 0, Bytes more = {}, uint8_t signal = 0x80 ^ 120)
{
    Bytes data = {status};
    data.insert(data.end(), more.begin(), more.end());
    Bytes f = {uint8_t(data.size() + 19),
               0xC2,
               0x55,
               104,
               uint8_t(data.size() + 11),
               0xAA,
               uint8_t(dest >> 16),
               uint8_t(dest >> 8),
               uint8_t(dest),
               0x81,
               uint8_t(src >> 16),
               uint8_t(src >> 8),
               uint8_t(src),
               246};
    f.insert(f.end(), data.begin(), data.end());
    f.insert(f.end(), {0, 0, signal, 0, 0, 0});
    return f;
}

hello_entry *entry_of(int sno)
{
    for (auto &e : hello_list)
        if (e.sno == sno) return &e;
    return nullptr;
}

class Hellos : public ::testing::Test {
protected:
    void SetUp() override
    {
        mx::pro::init_once();
        mx::pro::set_tick_source(fake_tick);
        fake_now += 100000;
        bk_loggerlist_maintain(0);
        bk_check_hello();  // forget the refresh of earlier tests
        fake_now += 10000;
        pc_adr = kPc;
        bk_command = 0;
        vp_dinfo.nodeinfo.valid = 0;
        vp_dinfo.nodeinfo.sel_sno = 0;
    }
    void TearDown() override { mx::pro::set_tick_source(nullptr); }
    void heard(const Bytes &f) { pro_hello(f.data()); }
    MsgRecorder rec;
};

TEST_F(Hellos, FlagsFromStatusAndDestination)
{
    struct Case {
        const char *name;
        int sno, status, dest;
        uint32_t set, clear;
    } cases[] = {
        {"ours", 0x100001, 0x08, kPc, HELLO_CONNECTED | HELLO_OURS, HELLO_OTHER},
        {"other dongle", 0x100002, 0x08, 0x123456, HELLO_CONNECTED | HELLO_OTHER, HELLO_OURS},
        {"not connected, addressed", 0x100003, 0x00, kPc, 0, HELLO_OURS | HELLO_OTHER},
        {"connected, no destination", 0x100004, 0x08, 0, HELLO_CONNECTED, HELLO_OURS | HELLO_OTHER},
        {"alarms", 0x100005, 0xC0, 0, HELLO_ALARM | HELLO_ALARM_DATA, 0},
        {"measure button", 0x100006, 0x18, 0, HELLO_MEASURE | HELLO_CONNECTED, 0},
        {"measure with alarm", 0x100007, 0x98, 0, HELLO_MEASURE | HELLO_ALARM, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        heard(hello(c.sno, uint8_t(c.status), c.dest));
        hello_entry *e = entry_of(c.sno);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->flags & 0xFF, uint32_t(c.status));
        EXPECT_EQ(e->flags & c.set, c.set);
        EXPECT_EQ(e->flags & c.clear, 0u);
        EXPECT_EQ(e->rssi, 120);
        EXPECT_EQ(e->last_seen, fake_now);
        EXPECT_EQ(e->first_seen, fake_now);
    }
    EXPECT_EQ(hello_total_list_size, 7);

    heard(hello(0x100009, 18));  // status 18 is not a hello to keep
    EXPECT_EQ(entry_of(0x100009), nullptr);

    // The GUI's marks survive the next hello; the status bits follow it.
    pro_mark_msg(0x100005);
    fake_now += 50;
    heard(hello(0x100005, 0x40));
    hello_entry *e = entry_of(0x100005);
    EXPECT_EQ(e->flags, HELLO_MSG | HELLO_ALARM_DATA);
    EXPECT_EQ(e->first_seen, fake_now - 50);
}

TEST_F(Hellos, ChangesAreReportedAtMostOncePerSecond)
{
    heard(hello(0x200001, 0x00));
    EXPECT_EQ(bk_check_hello(), 1);
    EXPECT_EQ(hello_user_list_size, 1);
    fake_now += 400;
    heard(hello(0x200001, 0x00));  // status 0 counts as a change every time
    EXPECT_EQ(bk_check_hello(), 0);
    fake_now += 601;
    EXPECT_EQ(bk_check_hello(), 1);

    // Only the connection and alarm bits count: a newcomer without them waits for the periodic
    // refresh after 7001 ms.
    heard(hello(0x200002, 0x01));
    fake_now += 1001;
    EXPECT_EQ(bk_check_hello(), 0);
    fake_now += 6000;
    EXPECT_EQ(bk_check_hello(), 2);
    EXPECT_EQ(hello_user_list_size, 2);
    heard(hello(0x200002, 0x81));
    fake_now += 1001;
    EXPECT_EQ(bk_check_hello(), 1);
}

TEST_F(Hellos, IndexHoldsTheLast20SecondsSortedBySerial)
{
    for (int sno : {0x300005, 0x300001, 0x300003}) heard(hello(sno, 0x01));
    fake_now += 10000;
    heard(hello(0x300003, 0x01));
    fake_now += 1001;
    ASSERT_NE(bk_check_hello(), 0);
    ASSERT_EQ(hello_user_list_size, 3);
    EXPECT_EQ(hello_index[0]->sno, 0x300001);
    EXPECT_EQ(hello_index[1]->sno, 0x300003);
    EXPECT_EQ(hello_index[2]->sno, 0x300005);

    fake_now += 9000;  // 20001 ms after the first hellos
    ASSERT_EQ(bk_check_hello(), 2);
    ASSERT_EQ(hello_user_list_size, 1);
    EXPECT_EQ(hello_index[0]->sno, 0x300003);
    EXPECT_EQ(hello_total_list_size, 3);  // silent loggers stay in the table

    EXPECT_EQ(bk_loggerlist_maintain(15000), 1);  // only the one heard 10 s ago is kept
    EXPECT_EQ(hello_list[0].sno, 0x300003);
    EXPECT_EQ(hello_list[1].sno, 0);
    EXPECT_EQ(hello_user_list_size, 0);
    EXPECT_EQ(bk_loggerlist_maintain(0), 0);
    EXPECT_EQ(hello_total_list_size, 0);
    EXPECT_EQ(hello_list[0].sno, 0);
}

TEST_F(Hellos, AFullTableIgnoresNewcomers)
{
    for (int i = 0; i < 197; ++i) heard(hello(0x400000 + i, 0x01));
    EXPECT_EQ(hello_total_list_size, 197);
    heard(hello(0x4FFFFF, 0x01));
    pro_mark_msg(0x4FFFFE);
    EXPECT_EQ(entry_of(0x4FFFFF), nullptr);
    EXPECT_EQ(entry_of(0x4FFFFE), nullptr);
    EXPECT_EQ(hello_total_list_size, 197);
    EXPECT_EQ(bk_loggerlist_maintain(0), 0);
}

TEST_F(Hellos, MessageMarkCreatesTheEntryOnce)
{
    pro_mark_msg(0x500001);
    hello_entry *e = entry_of(0x500001);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flags, HELLO_MSG);
    EXPECT_EQ(e->first_seen, fake_now);
    EXPECT_EQ(bk_check_hello(), 1);
    fake_now += 2000;
    pro_mark_msg(0x500001);  // already marked: no change to report
    EXPECT_EQ(bk_check_hello(), 0);
    EXPECT_EQ(e->last_seen, fake_now);
    EXPECT_EQ(hello_clear_flags(e, HELLO_MSG), HELLO_MSG);
    EXPECT_EQ(e->flags, 0u);
    EXPECT_EQ(hello_clear_flags(nullptr, HELLO_MSG), 0u);
}

TEST_F(Hellos, LiveDataOfTheCurrentLogger)
{
    vp_dinfo.nodeinfo.sel_sno = 0x600001;
    bk_check_hello();  // the idle engine lets the library learn the current logger
    live_user.valid = 0;
    heard(hello(0x600001, 0x01, 0, {7, 10, 20, 30}));
    heard(hello(0x600002, 0x01, 0, {1, 99}));  // not the current logger
    bk_check_hello();
    ASSERT_EQ(live_user.valid, 1);
    EXPECT_EQ(live_user.sno, 0x600001);
    EXPECT_EQ(live_user.seq, 7);
    ASSERT_EQ(live_user.len, 3);
    EXPECT_EQ(live_user.data[2], 30);

    live_user.valid = 0;
    heard(hello(0x600001, 0x01, 0, {7, 11, 21, 31}));  // the same live sequence byte
    heard(hello(0x600001, 0x01, 0, {8}));              // a sequence byte without data
    bk_check_hello();
    EXPECT_EQ(live_user.valid, 0);

    heard(hello(0x600001, 0x01, 0, Bytes(129, 0x5A)));  // the longest a frame can carry
    bk_check_hello();
    ASSERT_EQ(live_user.valid, 1);
    EXPECT_EQ(live_user.len, 128);

    // A header read resets the live state: the same sequence byte counts as new again.
    mx::pro::set_current_logger(0x600001, 0);
    live_user.valid = 0;
    heard(hello(0x600001, 0x01, 0, {9, 1}));
    bk_loggerlist_maintain(60000);  // also drops fresh live data not yet picked up
    bk_check_hello();
    EXPECT_EQ(live_user.valid, 0);
}

TEST(RssiString, BarsAndValue)
{
    struct Case {
        int mode, rssi;
        const char *text;
    } cases[] = {
        {-1, 75, "[:.........] 75"}, {-1, 200, "[IIIIIIIIII] 200"}, {0, 200, "[IIIIIIIIII]"},
        {1, 85, "[:.........] 85"},  {0, 79, "[:.........]"},       {-1, 120, "[IIIII.....] 120"},
        {-1, 0, "[:.........] 0"},   {0, 255, "[IIIIIIIIII]"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(bk_rssi_string(c.mode, c.rssi)), c.text);
    }
    bk_rssi_string(-1, 121);
    EXPECT_EQ(std::string(bk_rssi_string(2, 125)), "[IIIII.....] 121");  // even modes leave the slot
}

}  // namespace
