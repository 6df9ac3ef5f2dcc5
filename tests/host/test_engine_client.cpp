// The engine client against the mailbox words alone: the test thread plays the engine (takes
// the command, moves the progress words, writes the result, empties the mailbox), so posting,
// busy refusal, progress, cancel and time-out are seen without a dongle.
#include <host/engine_client.h>
#include <host/wait_rule.h>

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/msg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

int quiet_box(int, const char *, const char *) { return MSG_ID_OK; }
void quiet_beep(int) {}

class EngineClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        msg_set_box_handler(quiet_box);
        msg_set_beep_handler(quiet_beep);
        mx::store(bk_command, 0);
    }
    void TearDown() override
    {
        if (fake.joinable()) fake.join();
        mx::store(bk_command, 0);
    }

    // The fake engine: steps of progress, then result; stops early on a cancel when it obeys.
    void play(int result, std::vector<int> steps, bool obeys_cancel = true)
    {
        fake = std::thread([=] {
            for (int p : steps) {
                if (obeys_cancel && mx::load(bk_command) == BK_CANCEL) {
                    mx::store(bk_result, BK_CANCELLED);
                    mx::store(bk_command, 0);
                    return;
                }
                mx::store(bk_transfer_percent, p);
                std::this_thread::sleep_for(5ms);
            }
            while (!obeys_cancel && mx::load(bk_command) != 0 && mx::load(bk_command) != BK_CANCEL)
                std::this_thread::sleep_for(1ms);
            if (!obeys_cancel) return;  // the mailbox stays full: a hung engine
            mx::store(bk_result, result);
            mx::store(bk_command, 0);
        });
    }

    std::thread fake;
};

TEST_F(EngineClient, PostsRefusesWhileBusyAndReportsProgressAndResult)
{
    int prepared = 0;
    ASSERT_EQ(host::post_command(BK_SYNC, [&] { ++prepared; }), host::Post::Ok);
    EXPECT_EQ(mx::load(bk_command), BK_SYNC);
    EXPECT_EQ(host::post_command(BK_CLEAR, [&] { ++prepared; }), host::Post::Busy);
    EXPECT_EQ(mx::load(bk_command), BK_SYNC) << "a refused post must not change the mailbox";
    EXPECT_EQ(prepared, 1);

    play(BK_NO_DATA, {10, 50, 100});
    std::vector<int> seen;
    host::WaitOptions o;
    o.show_message = false;
    o.on_progress = [&](const host::Progress &p) { seen.push_back(p.percent); };
    const host::Result r = host::wait_command(o);
    EXPECT_EQ(r.bk, BK_NO_DATA);
    EXPECT_FALSE(r.cancelled || r.timed_out || r.ok());
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(host::engine_idle());
}

TEST_F(EngineClient, CancelFromAnotherThreadEndsTheWaitCancelled)
{
    ASSERT_EQ(host::post_command(BK_UPLOAD_FULL), host::Post::Ok);
    play(BK_OK, std::vector<int>(400, 1));
    host::WaitOptions o;
    o.show_message = false;
    host::CommandWatch watch(o);
    std::thread canceller([&] {
        std::this_thread::sleep_for(20ms);
        watch.cancel();
    });
    while (!watch.poll()) std::this_thread::sleep_for(host::kPollRound);
    canceller.join();
    EXPECT_TRUE(watch.result().cancelled);
    EXPECT_EQ(watch.result().bk, BK_CANCELLED);
}

TEST_F(EngineClient, TimeOutCancelsAndGivesUpOnAHungEngine)
{
    ASSERT_EQ(host::post_command(BK_MEASURE), host::Post::Ok);
    play(BK_OK, {5}, /*obeys_cancel=*/false);
    host::WaitOptions o;
    o.show_message = false;
    o.timeout = 30ms;
    const auto start = std::chrono::steady_clock::now();
    const host::Result r = host::wait_command(o);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.bk, BK_NO_CONNECTION);
    EXPECT_EQ(mx::load(bk_command), BK_CANCEL) << "the cancel was sent";
    EXPECT_LT(std::chrono::steady_clock::now() - start, host::kCancelGrace + 2s);
}

// A waiter that counts its looks: rounds at 0 % weigh double, the round that passes the limit
// is the last one counted, a timed-out watch waits as long as told for the engine to take the
// cancel, and the result word then says "no reply" whatever the cancelled routine wrote. The test
// thread plays the engine between the looks.
TEST_F(EngineClient, RoundLimitCountsLooksAndWeighsRoundsWithoutProgress)
{
    using Percent = std::function<int(int, const host::Progress &)>;
    const Percent pseudo = [step = 0](int, const host::Progress &) mutable { return step++ == 0 ? 0 : 50; };
    struct Case {
        const char *name;
        int engine_percent;
        Percent percent;
        int ends_after;  // rounds after which the engine ends by itself; 0 = never
        int rounds;      // counted when the wait ended
        bool timed_out;
    } cases[] = {
        {"no progress counts double", 0, {}, 0, 6, true},
        {"progress counts once", 40, {}, 0, 11, true},
        {"the waiter's own percentage", 0, pseudo, 0, 10, true},
        {"ends in time", 0, {}, 4, 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(host::post_command(BK_SYNC), host::Post::Ok);
        mx::store(bk_transfer_percent, c.engine_percent);
        std::vector<int> commands;
        host::WaitOptions o;
        o.show_message = false;
        o.round_limit.rounds = 10;
        o.cancel_grace = std::chrono::milliseconds::max();  // waits for the engine, however late
        if (c.percent)
            o.round_limit.percent = [&](int cmd, const host::Progress &p) {
                commands.push_back(cmd);
                return c.percent(cmd, p);
            };
        host::CommandWatch watch(o);
        int looks = 0, cancel_seen = 0;
        while (!watch.poll()) {
            ASSERT_LT(++looks, 100);
            // The engine takes a cancel three looks late.
            if (mx::load(bk_command) == BK_CANCEL && ++cancel_seen == 3) {
                mx::store(bk_result, BK_CANCELLED);
                mx::store(bk_command, 0);
            } else if (watch.rounds() == c.ends_after) {
                mx::store(bk_result, BK_OK);
                mx::store(bk_command, 0);
            }
        }
        EXPECT_EQ(cancel_seen, c.timed_out ? 3 : 0);
        EXPECT_EQ(watch.rounds(), c.rounds);
        EXPECT_EQ(watch.result().timed_out, c.timed_out);
        EXPECT_EQ(watch.result().bk, c.timed_out ? BK_NO_CONNECTION : BK_OK);
        EXPECT_EQ(mx::load(bk_result), watch.result().bk);
        if (c.percent) { EXPECT_EQ(commands, std::vector<int>(size_t(c.rounds), BK_SYNC)); }
    }
}

// The percentages that dll_wait_bk and the desk's WaitForCommand show round by round.
TEST(WaitRule, PseudoProgressClimbsInStepsAndLeavesTheEnginesOwnAlone)
{
    struct Case {
        const char *name;
        int command, steps, engine_percent;
        std::vector<int> shown;  // the first rounds
    } cases[] = {
        {"four steps, then it stays at 100", BK_SYNC, 4, 0, {0, 25, 50, 75, 100, 100}},
        {"no steps: done at once", BK_EXIT, 0, 0, {100, 100}},
        {"identify shows the engine's", BK_IDENTIFY, 4, 37, {37, 37, 37}},
        {"measure shows the engine's", BK_MEASURE, 4, 0, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host::PseudoProgress p(c.steps);
        std::vector<int> shown;
        for (size_t i = 0; i < c.shown.size(); ++i) shown.push_back(p.next(c.command, c.engine_percent));
        EXPECT_EQ(shown, c.shown);
    }
    // A round without progress costs double: 150 silent rounds use up the patience.
    EXPECT_EQ(150 * host::patience_points(0), host::kPatience);
    EXPECT_EQ(host::patience_points(1), 1);
}

TEST_F(EngineClient, ConcurrentPostersFillTheMailboxOnce)
{
    std::atomic<int> accepted{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < 8; ++i)
        posters.emplace_back([&, i] {
            if (host::post_command(BK_BEEP + i % 2) == host::Post::Ok) ++accepted;
        });
    for (auto &t : posters) t.join();
    EXPECT_EQ(accepted.load(), 1);
}

}  // namespace
