// The engine thread against tavosim: start, heartbeat, rejected commands, exit and restart, a
// start without dongle, and the assertion for commands that need an identified logger.
#include "msg_recorder.h"
#include "sim_runner.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/msg.h>
#include <merix/pro.h>
#include <merix/vp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Takes the engine thread through bk_start, commands posted with bk_set_command and collected with
// bk_wait, and BK_EXIT, against this world of one 2.4 GHz dongle and one logger. The tests follow
// it through shared globals: bk_command is back at 0 once a command has ended, bk_livecnt rises
// while idle, and ftdi_init tells whether the link is open. Each command is waited for before the
// next is posted.
const char *kWorld = R"({"name": "engine", "seed": 5,
  "dongles": [{"address": "A00001", "version": "1.40", "band": "2.4GHz"}],
  "loggers": [{"serial": "01A2B3", "hello_interval_ms": 500,
               "channels": [{"type": 1, "unit": "oC", "signal": {"kind": "constant", "base": 21}}],
               "memory": {"lines": 5}}]})";

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(LinkEngine, StartServeRejectExitAndRestart)
{
    MsgRecorder rec;
    auto sim = SimRunner::from_json(kWorld);
    ASSERT_TRUE(sim->start()) << sim->error();
    bk_kanal = 100;
    ASSERT_EQ(bk_start(0, 0), 0) << rec.last_text();
    EXPECT_EQ(mx::load(ftdi_init), 1);
    EXPECT_EQ(mx::load(pc_dong_frq), 2400);

    EXPECT_EQ(bk_start(0, 0), 0);  // a second start leaves the running engine alone
    EXPECT_EQ(mx::load(ftdi_init), 1);

    // Idle wake-ups every 500 ms: two within a generous bound (a loaded machine wakes late).
    int beat = mx::load(bk_livecnt);
    for (int t = 0; t < 5000 && mx::load(bk_livecnt) - beat < 2; t += 50) sleep_ms(50);
    EXPECT_GE(mx::load(bk_livecnt) - beat, 2);

    struct Case {
        const char *name;
        int cmd;
    } rejected[] = {{"14", 14}, {"15", 15}, {"17", 17}, {"18", 18}, {"22", 22}, {"29", 29}, {"idle cancel", -1}};
    for (auto &c : rejected) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(bk_set_command(c.cmd), 0);
        EXPECT_EQ(bk_wait(), BK_ERROR);
        EXPECT_EQ(mx::load(bk_command), 0);
        EXPECT_FALSE(msg_pending());
    }

    // The dongle's own commands run through the table (their routines may still be stubs).
    ASSERT_EQ(bk_set_command(BK_HF_CHANNEL), 0);
    bk_wait();
    EXPECT_EQ(mx::load(bk_command), 0);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(bk_set_command(BK_EXIT), 0);
        bk_wait();
        EXPECT_EQ(mx::load(bk_command), 0);
        EXPECT_EQ(mx::load(ftdi_init), 0);
        ASSERT_EQ(bk_start(0, 0), 0) << rec.last_text();  // a new link and a new thread
        EXPECT_EQ(mx::load(ftdi_init), 1);
        EXPECT_STREQ(dongle_szPortName, "Wireless Dongle 2.4 GHz");
        ASSERT_EQ(bk_set_command(14), 0);
        EXPECT_EQ(bk_wait(), BK_ERROR);
    }
    ASSERT_EQ(bk_set_command(BK_EXIT), 0);
    bk_wait();
    EXPECT_TRUE(rec.boxes().empty()) << rec.last_text();
    bk_kanal = 0;
}

TEST(LinkEngine, StartWithoutDongleReturnsOne)
{
    MsgRecorder rec;
    setenv("TAVO_DONGLE", "rfc2217://127.0.0.1:1", 1);
    EXPECT_EQ(bk_start(0, 0), 1);
    EXPECT_EQ(rec.last_text(),
              "No Interface 'rfc2217://127.0.0.1:1' found!\nNothing answers at 127.0.0.1:1 (Connection refused).");
    unsetenv("TAVO_DONGLE");
}

// Runs in the death test's child process. Exit code 3 means the setup failed and 0 that the
// command ended without the assertion; neither equals the expected 255, so both fail the test.
void post_without_record(int cmd)
{
    // std::exit destroys static objects but not locals, so a local runner would never be cleaned
    // up.
    static std::unique_ptr<SimRunner> sim;  // ended with the process
    sim = SimRunner::from_json(kWorld);
    if (!sim->start() || bk_start(0, 0) != 0) std::exit(3);
    vp_dinfo.nodeinfo.valid = 0;
    bk_set_command(cmd);
    bk_wait();
    std::exit(0);
}

TEST(LinkEngineDeathTest, CommandsOnTheIdentifiedLoggerNeedItsRecord)
{
    // This style runs the test binary afresh for the child instead of continuing from a bare fork,
    // which would copy only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int cmd : {BK_SYNC, BK_UPLOAD_FULL}) {
        SCOPED_TRACE(cmd);
        EXPECT_EXIT(post_without_record(cmd), ::testing::ExitedWithCode(255),
                    "ASSERTION FAILED: 'vp_dinfo.nodeinfo.valid'");
    }
}

}  // namespace
