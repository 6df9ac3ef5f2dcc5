// The engine's mailbox as the caller sees it, without a dongle: posting, refusing, cancelling,
// waiting, and the end-of-command step that must not swallow a command posted meanwhile.
#include "msg_recorder.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/pro.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class Mailbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        bk_command = 0;
        bk_result = 0;
        sel_adr = -1;
    }
    void TearDown() override { bk_command = 0; }
    MsgRecorder rec;
};

TEST_F(Mailbox, PostRefuseAndCancel)
{
    bk_result = 3;
    EXPECT_EQ(bk_set_command(BK_MEASURE), 0);
    EXPECT_EQ(bk_command, BK_MEASURE);
    EXPECT_EQ(bk_result, 0);  // cleared when a command is accepted
    EXPECT_TRUE(rec.beeps().empty());

    bk_result = 4;
    EXPECT_EQ(bk_set_command(BK_IDENTIFY), 1);  // one command at a time
    EXPECT_EQ(bk_command, BK_MEASURE);
    EXPECT_EQ(bk_result, 4);
    ASSERT_EQ(rec.beeps().size(), 1u);
    EXPECT_EQ(rec.beeps()[0], MSG_BEEP_ERROR);

    EXPECT_EQ(bk_set_command(BK_CANCEL), 0);  // a cancel is always written
    EXPECT_EQ(bk_command, -1);
    bk_command = 0;
    EXPECT_EQ(bk_set_command(BK_CANCEL), 0);
    EXPECT_EQ(bk_command, -1);
}

TEST_F(Mailbox, WaitReturnsTheResultOnceIdle)
{
    bk_command = BK_SYNC;
    std::thread engine([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        mx::store(bk_result, BK_NO_CONNECTION);
        mx::store(bk_command, 0);
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(bk_wait(), BK_NO_CONNECTION);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
    engine.join();
}

TEST_F(Mailbox, FinishClearsACancelButKeepsANewCommand)
{
    bk_command = -1;
    bk_finish();
    EXPECT_EQ(bk_command, 0);
    EXPECT_EQ(exp_komm, -1);
    EXPECT_EQ(exp_komm_hf, -1);

    // A logger still addressed: the dongle is set back (here without a device, so slowly) and a
    // caller that saw bk_command 0 meanwhile may already have posted its next command.
    sel_adr = 0x01A2B3;
    bk_command = BK_ECHO;
    std::thread caller([] {
        while (mx::load(bk_command) != 0) std::this_thread::yield();
        bk_set_command(BK_CLEAR);
    });
    bk_finish();
    caller.join();
    EXPECT_EQ(bk_command, BK_CLEAR);
}

}  // namespace
