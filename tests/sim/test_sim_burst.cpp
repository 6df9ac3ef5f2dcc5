// Bursts in real time: the logger sends the blocks back to back and the dongle passes each on
// over the line while the next is in the air, so a burst takes what the slower of air and line
// needs, not their sum; anything the dongle sends in between ends it.
#include "sim_pc.h"

#include <gtest/gtest.h>

namespace {

using namespace simtest;

std::string world_on(const char *band)
{
    return std::string(R"({"seed": 5, "dongles": [{"address": 10485761, "band": ")") + band +
           R"(", "version": "3.10"}],
  "loggers": [{"serial": 107187, "hello_interval_ms": 60000, "period": 60,
               "channels": [{"type": 1}], "memory": {"bytes": 8192}}]})";
}

// Sends a burst order of 31 and the data request; returns the ms until all 32 blocks were in.
int64_t burst_of_32(Pc &pc, std::vector<Radio> &blocks)
{
    pc.send({0x06, 0xC2, 0x55, 0x6F, 31, 0x00, 0x00});
    pc.run(5);
    pc.frames();
    pc.send(frame(105, packet(107187, 0x82, 0xA00001, 120, {0, 0, 0, 0, 128})));
    int64_t elapsed = 0;
    while (blocks.size() < 32 && elapsed < 2000) {
        pc.run(1);
        ++elapsed;
        for (const Radio &r : pc.radio())
            if (r.code == 119) blocks.push_back(r);
    }
    return elapsed;
}

TEST(SimBurst, AirAndLineOverlap)
{
    // 32 frames of 148 bytes take 102.8 ms on the 460800 baud line. At 2.4 GHz a block is 1.4 ms
    // on the air, so the line bounds the burst; at 868 MHz it is 13 ms, and the air bounds it
    // (in turns, air and line would need 517 ms).
    struct Case {
        const char *band;
        int64_t at_least_ms, at_most_ms;
    } cases[] = {{"2.4GHz", 103, 112}, {"868MHz", 400, 430}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.band);
        Pc pc(world_on(c.band), /*fast=*/false);
        pc.boot();
        ASSERT_TRUE(pc.wake(107187));
        std::vector<Radio> blocks;
        int64_t ms = burst_of_32(pc, blocks);
        ASSERT_EQ(blocks.size(), 32u);
        EXPECT_GE(ms, c.at_least_ms);
        EXPECT_LE(ms, c.at_most_ms);
        Bytes got;
        for (const Radio &b : blocks) got.insert(got.end(), b.data.begin(), b.data.end());
        const auto &mem = pc.logger().memory().bytes();
        ASSERT_GE(mem.size(), got.size());
        EXPECT_EQ(got, Bytes(mem.begin(), mem.begin() + static_cast<long>(got.size())));
    }
}

// The upload benchmark holds the library against the floor that the model leaves a client which
// awaits each answer: order, its answer, the request, then the burst back to back on the line.
// A client that reacts at once meets it: 151 + 100 + 151 us for the order and its answer, 499 + 100
// for the request, 892 for its air time, 1800 of logger work, 1384 for the first block in the air,
// and 32 frames of 3211 us on the line.
TEST(SimBurst, AClientReactingAtOnceMeetsTheFloorOfTheModel)
{
    Pc pc(world_on("2.4GHz"), /*fast=*/false);
    pc.boot();
    ASSERT_TRUE(pc.wake(107187));
    pc.run(50);
    pc.frames();
    auto &loop = pc.world().loop();
    auto step_until = [&](auto done) {
        for (int i = 0; i < 30000 && !done(); ++i) loop.run_for(10);
    };
    const tavosim::Micros t0 = loop.now();
    pc.send({0x06, 0xC2, 0x55, 0x6F, 31, 0x00, 0x00});
    bool acked = false;
    step_until([&] {
        for (const Bytes &f : pc.frames()) acked |= f[3] == 112;
        return acked;
    });
    ASSERT_TRUE(acked);
    pc.send(frame(105, packet(107187, 0x82, 0xA00001, 120, {0, 0, 0, 0, 128})));
    size_t blocks = 0;
    step_until([&] {
        for (const Radio &r : pc.radio()) blocks += r.code == 119;
        return blocks == 32;
    });
    ASSERT_EQ(blocks, 32u);
    const tavosim::Micros floor = 151 + 100 + 151 + 499 + 100 + 892 + 1800 + 1384 + 32 * 3211;
    EXPECT_NEAR(static_cast<double>(loop.now() - t0), floor, 60.0);
}

TEST(SimBurst, ARequestInBetweenEndsTheBurst)
{
    for (bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast" : "real time");
        Pc pc(world_on("868MHz"), fast);
        pc.boot();
        ASSERT_TRUE(pc.wake(107187));
        pc.send({0x06, 0xC2, 0x55, 0x6F, 31, 0x00, 0x00});
        pc.run(5);
        pc.frames();
        pc.send(frame(105, packet(107187, 0x82, 0xA00001, 120, {0, 0, 0, 0, 128})));
        pc.send(frame(105, packet(107187, 0x83, 0xA00001, 120, {0, 0, 1, 0, 128})));
        pc.run(1000);
        size_t old_burst = 0, answers = 0;
        for (const Radio &r : pc.radio()) {
            if (r.code != 119) continue;
            if (r.seq == 0x82) ++old_burst;
            if (r.seq == 0x83) ++answers;
        }
        EXPECT_LT(old_burst, 32u);
        EXPECT_EQ(answers, 1u) << "the new request is answered once, without a burst";
    }
}

}  // namespace
