// Loggers heard through tavosim: the hello list with its flags, text messages in the ring
// buffer, live data of the current logger, and connecting and releasing a logger.
#include "msg_recorder.h"
#include "sim_runner.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/pro.h>
#include <merix/vp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// These equal the hex "serial" strings in kWorld. A serial changed in one place only makes
// entry_of() return null in the tests.
constexpr int kPlain = 0x01A2B3, kLive = 0x01A2B4, kAlarm = 0x01A2B5;

// Each logger differs in what one test relies on: Plain sends the text "OK", Live has a live mode,
// and Alarm has the alarm settings and a measure button press at 300 ms.
const char *kWorld = R"({
  "name": "link_loggers", "seed": 7,
  "dongles": [{"address": "A00001", "version": "1.30", "band": "868MHz"}],
  "loggers": [
    {"serial": "01A2B3", "name": "Plain", "hello_interval_ms": 150,
     "channels": [{"type": 1, "unit": "oC", "signal": {"kind": "constant", "base": 21}}],
     "memory": {"lines": 5}, "messages": [{"at_ms": 200, "every_ms": 400, "text": "OK"}]},
    {"serial": "01A2B4", "name": "Live", "hello_interval_ms": 150, "live_mode": 2,
     "channels": [{"type": 1, "unit": "oC", "signal": {"kind": "constant", "base": 22}}],
     "memory": {"lines": 5}},
    {"serial": "01A2B5", "name": "Alarm", "hello_interval_ms": 150, "alarm_active": true,
     "alarm_in_data": true, "measure_button_ms": [300],
     "channels": [{"type": 1, "unit": "oC", "signal": {"kind": "constant", "base": 23}}],
     "memory": {"lines": 5}}
  ]})";

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Returns a pointer into hello_list itself, so later loads through it see updates. It is null
// until the logger has been heard.
hello_entry *entry_of(int sno)
{
    for (auto &e : hello_list)
        if (mx::load(e.sno) == sno) return &e;
    return nullptr;
}

// Polls cond every 20 ms for up to ms.
template <class F> bool within(int ms, F cond)
{
    // The sleep sits in the loop's increment, so cond runs at once and then after each pause: 3000
    // ms gives 150 checks here. Time spent inside cond is not counted, so the real wait can be
    // longer.
    for (int t = 0; t < ms; t += 20, sleep_ms(20))
        if (cond()) return true;
    // One last check, for a change during the final sleep.
    return cond();
}

// The simulator and the open link are shared by the whole suite, so hello_list and the selection
// carry over between tests. Only rec is new for each test.
class LinkLoggers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sim = SimRunner::from_json(kWorld).release();
        // The simulator must run before pro_open() looks for a dongle. A failed assertion leaves
        // this function, so the link is not opened then.
        ASSERT_TRUE(sim->start()) << sim->error();
        ASSERT_EQ(pro_open(), 0);
    }
    static void TearDownTestSuite()
    {
        // The link closes while its far end still exists.
        pro_close();
        delete sim;
    }
    static SimRunner *sim;
    MsgRecorder rec;
};
SimRunner *LinkLoggers::sim = nullptr;

TEST_F(LinkLoggers, HelloListIndexAndFlags)
{
    ASSERT_TRUE(within(3000, [] { return entry_of(kPlain) && entry_of(kLive) && entry_of(kAlarm); }));
    // The user list is filled by bk_check_hello(), so each poll calls it. A nonzero result and
    // three entries must coincide in one poll.
    ASSERT_TRUE(within(8000, [] { return bk_check_hello() != 0 && hello_user_list_size >= 3; }));
    EXPECT_EQ(hello_user_list_size, 3);
    // Strictly less: the index is in ascending order of serial and holds no serial twice.
    for (int i = 1; i < hello_user_list_size; ++i) EXPECT_LT(hello_index[i - 1]->sno, hello_index[i]->sno);
    EXPECT_EQ(hello_total_list_size, 3);
    hello_entry *alarm = entry_of(kAlarm);
    EXPECT_NEAR(mx::load(alarm->rssi), 190, 10);  // the scenario's signal, with a little fading
    EXPECT_TRUE(mx::load(alarm->flags) & HELLO_ALARM);
    EXPECT_TRUE(mx::load(alarm->flags) & HELLO_ALARM_DATA);
    EXPECT_FALSE(mx::load(entry_of(kPlain)->flags) & HELLO_ALARM);
    ASSERT_TRUE(within(3000, [&] { return (mx::load(alarm->flags) & HELLO_MEASURE) != 0; }));
    // The result is the flags as they were before clearing, which is why HELLO_MEASURE is still
    // expected in it.
    uint32_t before = hello_clear_flags(alarm, HELLO_MEASURE | HELLO_ALARM);
    EXPECT_TRUE(before & HELLO_MEASURE);
    EXPECT_FALSE(mx::load(alarm->flags) & HELLO_MEASURE);
    EXPECT_TRUE(mx::load(alarm->flags) & HELLO_ALARM);  // only the two GUI marks can be cleared
    EXPECT_EQ(hello_set_name(alarm, "Cold store", 1), 0);
    EXPECT_STREQ(alarm->loggername, "Cold store");
    EXPECT_EQ(alarm->name_valid, 1);
    // A pointer that is not an entry of hello_list must be refused.
    EXPECT_EQ(hello_set_name(reinterpret_cast<hello_entry *>(&hello_total_list_size), "x", 1), -1);
}

TEST_F(LinkLoggers, TextMessagesReachTheRingBufferAndMarkTheLogger)
{
    std::string text;
    ASSERT_TRUE(within(3000, [&] {
        // Reading takes characters out of the buffer, so text collects them across polls and a
        // message may arrive in pieces. c is an int because a negative value means empty.
        for (int c; (c = bk_asciibuffer_get()) >= 0;) text += char(c);
        return text.find("#01A2B3 (") != std::string::npos && text.find("): OK") != std::string::npos;
    })) << text;
    ASSERT_NE(entry_of(kPlain), nullptr);
    EXPECT_TRUE(mx::load(entry_of(kPlain)->flags) & HELLO_MSG);
}

TEST_F(LinkLoggers, LiveDataOfTheCurrentLoggerOnly)
{
    vp_dinfo.nodeinfo.valid = 0;
    vp_dinfo.nodeinfo.sel_sno = kLive;
    bk_check_hello();  // idle: tells the reader which logger is current
    // Cleared after the selection is passed on, so valid can become 1 only through a later
    // bk_check_hello().
    live_user.valid = 0;
    ASSERT_TRUE(within(3000, [] {
        bk_check_hello();
        return live_user.valid == 1;
    }));
    EXPECT_EQ(live_user.sno, kLive);
    EXPECT_GT(live_user.len, 0);
    EXPECT_LE(live_user.len, LIVE_DATA_SIZE);
    int seq = live_user.seq;
    live_user.valid = 0;
    ASSERT_TRUE(within(3000, [] {
        bk_check_hello();
        return live_user.valid == 1;
    }));
    EXPECT_NE(live_user.seq, seq);  // a new snapshot, not the same one again

    // The order matters: pass on the new selection, give live data already under way 200 ms,
    // collect it, and only then clear valid. The 600 ms that follow span four hello intervals of
    // 150 ms.
    vp_dinfo.nodeinfo.sel_sno = kPlain;  // no live mode: nothing arrives
    bk_check_hello();
    sleep_ms(200);
    bk_check_hello();
    live_user.valid = 0;
    sleep_ms(600);
    bk_check_hello();
    EXPECT_EQ(live_user.valid, 0);
    // Leaves no logger current for the tests that follow.
    vp_dinfo.nodeinfo.sel_sno = 0;
    bk_check_hello();
}

TEST_F(LinkLoggers, ConnectMarksTheLoggerOursAndReleaseEndsIt)
{
    // A BK_CANCEL left here would end the connect early.
    bk_command = 0;
    ASSERT_EQ(bk_connect(kPlain, 0), 0);
    EXPECT_EQ(mx::load(sel_adr), kPlain);
    hello_entry *e = entry_of(kPlain);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(within(2000, [&] { return (mx::load(e->flags) & HELLO_OURS) != 0; }));
    EXPECT_TRUE(mx::load(e->flags) & HELLO_CONNECTED);
    uint8_t block[128];
    EXPECT_EQ(bk_read_blocks(kPlain, 2048, block, 128, 0), 0);
    // Bytes 1 to 3 hold the serial, high byte first: 0x01, 0xA2, 0xB3 give 0x01A2B3. Byte 0 is not
    // compared.
    EXPECT_EQ((block[1] << 16 | block[2] << 8 | block[3]), kPlain);  // osdata begins with the serial
    EXPECT_EQ(bk_read_header(kPlain, 0), 0);
    EXPECT_EQ(get_bigend_u16(vp_dinfo.map), VP_MAGIC_A);
    EXPECT_EQ(bk_disconnect(kPlain, 0), 0);
    EXPECT_EQ(mx::load(sel_adr), -1);
    EXPECT_TRUE(within(2000, [&] { return (mx::load(e->flags) & HELLO_OURS) == 0; }));
    EXPECT_TRUE(rec.boxes().empty());
}

TEST_F(LinkLoggers, ConnectToAnAbsentLoggerFailsOrIsCancelled)
{
    bk_command = BK_IDENTIFY;  // as if a command ran
    // bk_connect() blocks this thread, so the cancel has to come from another one.
    std::thread canceller([] {
        sleep_ms(300);
        mx::store(bk_command, BK_CANCEL);
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(bk_connect(0x0BAD00, 0), BK_CANCELLED);
    canceller.join();
    EXPECT_EQ(bk_result, BK_CANCELLED);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3000));
    EXPECT_EQ(mx::load(sel_adr), -1);  // the dongle was reset

    // Set again because BK_CANCEL may still be stored, and this attempt must run until it fails by
    // itself.
    bk_command = BK_IDENTIFY;
    EXPECT_EQ(bk_connect(0x0BAD00, 0), BK_NO_CONNECTION);
    EXPECT_EQ(bk_result, BK_NO_CONNECTION);
    int warnings = 0;
    // rec has heard both attempts, so one warning is the total for the cancelled and the failed
    // connect together.
    for (int b : rec.beeps()) warnings += b == MSG_BEEP_WARNING;
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(mx::load(sel_adr), -1);
    bk_command = 0;
}

}  // namespace
