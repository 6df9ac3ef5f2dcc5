// The dongle model against frames written by hand from the protocol tables: start-up after a
// DTR edge, the answer to every frame code, relaying, bursts, broadcasts, the radio test
// between two dongles, flash writes and the line faults.
#include "sim_pc.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace simtest;
using tavosim::Bytes;

namespace {

// Dongle A00001 on 868 MHz, one logger #01A2B3 with some memory.
const char *const kOne = R"({"seed": 3,
  "dongles": [{"address": 10485761, "band": "868MHz", "version": "1.30"}],
  "loggers": [{"serial": 107187, "hello_interval_ms": 1000, "period": 60,
               "channels": [{"type": 1}, {"type": 1}], "memory": {"lines": 300}}]})";

// The addresses are 0xA00001 and 0xA00002. With no loggers there are no beacons, so radio packets
// seen here come from the dongles themselves.
const char *const kTwoDongles = R"({"seed": 3,
  "dongles": [{"address": 10485761, "band": "2.4GHz", "version": "2.10"},
              {"address": 10485762, "band": "2.4GHz", "version": "2.10"}],
  "loggers": []})";

// The argument is pasted in unchanged, so it must be a complete JSON object with its braces. The
// logger 107187 is #01A2B3, as in kOne.
std::string with_dongle_faults(const std::string &faults)
{
    return R"({"seed": 5, "dongles": [{"address": 10485761, "band": "868MHz", "faults": )" + faults +
           R"(}], "loggers": [{"serial": 107187, "hello_interval_ms": 1000, "channels": [{"type": 1}],
         "memory": {"lines": 50}}]})";
}

// Drops the relayed radio packets (code 104). The logger sends beacons on its own, so without this
// filter the number of frames would depend on timing. It works on its own copy and keeps the order
// of the rest.
std::vector<Bytes> non_radio(std::vector<Bytes> frames)
{
    std::erase_if(frames, [](const Bytes &f) { return f[3] == 104; });
    return frames;
}

// Strips the last two bytes, computes the check sum again and compares the whole frame. A frame
// ending in 00 00 as "unchecked" therefore fails here unless that happens to be its real check
// sum.
bool crc_ok(const Bytes &f)
{
    Bytes body(f.begin(), f.end() - 2);
    return with_crc(body, 3) == f;
}

}  // namespace

// The digits 1 to 9 as ASCII are the customary test input for CRCs. A wrong polynomial, start
// value or byte order gives another result, and the frame tests that build their expected bytes
// with the same routine could miss that.
TEST(SimDongle, CrcIsCrc16Cms)
{
    const std::string check = "123456789";
    EXPECT_EQ(
        tavosim::crc16(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(check.data()), check.size())),
        0xAEE7);
}

TEST(SimDongle, RestartsOnDtrRisingEdge)
{
    Pc pc(kOne);
    pc.dtr_pulse();
    pc.run(20);
    auto f = non_radio(pc.frames());
    ASSERT_EQ(f.size(), 3u);
    // The length byte counts what follows it: 9 for two sync bytes, the code, four address bytes
    // and the check sum, in a frame of 10 bytes.
    EXPECT_EQ(f[0], with_crc({0x09, 0xC2, 0x55, 0x80, 0x00, 0xA0, 0x00, 0x01}, 3));  // 128 + address
    EXPECT_EQ(f[1], with_crc({0x05, 0xC2, 0x55, 0x6D}, 3));                          // 109
    ASSERT_EQ(f[2][3], 103);
    // The text lies between the four leading bytes and the two of the check sum.
    std::string text(f[2].begin() + 4, f[2].end() - 2);
    EXPECT_EQ(text[0], '*');
    EXPECT_EQ(text.substr(4, 6), "868MHz");
    EXPECT_EQ(text[14], 'V');
    EXPECT_EQ(text.substr(15, 4), "1.30");

    // Guards against a restart on the level of DTR instead of its change, which would reset the
    // dongle whenever the PC sets the line again.
    pc.dongle().set_dtr(true);  // DTR stays high: no edge, no restart
    pc.run(20);
    EXPECT_TRUE(non_radio(pc.frames()).empty());
    EXPECT_EQ(pc.dongle().counters().restarts, 1u);
}

TEST(SimDongle, AnswersEveryFrameCode)
{
    // Code 131 with address 0x0800 (2048) and two data bytes. Unlike the other requests, which end
    // in 00 00 and pass as unchecked, it carries a real check sum.
    Bytes flash = with_crc({0x09, 0xC2, 0x55, 0x83, 0x08, 0x00, 0xAA, 0x55}, 3);
    Bytes flash_bad = flash;
    // One flipped bit in the check sum alone; address and data remain valid, so silence can only
    // come from the check.
    flash_bad.back() ^= 1;
    // An empty payload means that its content is not compared, as for the text answer, and a code
    // of -1 that the dongle has to stay silent. The two cases with rubbish in front show that the
    // receiver finds the next sync after a false start.
    struct Case {
        const char *name;
        const char *world;
        Bytes request;
        int code;  // -1: no answer
        Bytes payload;
    } cases[] = {
        {"set mode", kOne, {0x06, 0xC2, 0x55, 0x66, 0x01, 0x00, 0x00}, 108, {0x00}},
        {"select", kOne, {0x09, 0xC2, 0x55, 0x6B, 0x00, 0x01, 0xA2, 0xB3, 0x00, 0x00}, 108, {0x00}},
        {"burst", kOne, {0x06, 0xC2, 0x55, 0x6F, 0x02, 0x00, 0x00}, 112, {0x00}},
        {"broadcast duration", kOne, {0x07, 0xC2, 0x55, 0x71, 0x0A, 0xF0, 0x00, 0x00}, 114, {0x00}},
        {"HF channel on 868 MHz", kOne, {0x06, 0xC2, 0x55, 0x73, 0x64, 0x00, 0x00}, -1, {}},
        {"HF channel on 2.4 GHz", kTwoDongles, {0x06, 0xC2, 0x55, 0x73, 0x64, 0x00, 0x00}, 116, {0x64}},
        {"HF channel 50 is none", kTwoDongles, {0x06, 0xC2, 0x55, 0x73, 0x32, 0x00, 0x00}, -1, {}},
        {"flash write", kOne, flash, 132, {0x00}},
        {"flash write, bad check sum", kOne, flash_bad, -1, {}},
        {"unknown code", kOne, {0x05, 0xC2, 0x55, 0x99, 0x00, 0x00}, -1, {}},
        {"text without answer", kOne, {0x06, 0xC2, 0x55, 0x77, 0x78, 0x00, 0x00}, 103, {}},
        {"garbage before a frame",
         kOne,
         {0x00, 0xFF, 0xC2, 0x06, 0xC2, 0x55, 0x66, 0x01, 0x00, 0x00},
         108,
         {0x00}},
        {"broken sync before a frame",
         kOne,
         {0x06, 0xC2, 0x00, 0x06, 0xC2, 0x55, 0x66, 0x01, 0x00, 0x00},
         108,
         {0x00}},
        {"set mode without payload", kOne, {0x05, 0xC2, 0x55, 0x66, 0x00, 0x00}, -1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so a mode, channel or selection set by one request cannot
        // influence the next.
        Pc pc(c.world);
        pc.boot();
        pc.send(c.request);
        pc.run(20);
        auto f = non_radio(pc.frames());
        if (c.code < 0) {
            EXPECT_TRUE(f.empty());
            continue;
        }
        // Exactly one answer: a second one would be taken by a PC as the reply to its next
        // request.
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0][3], c.code);
        EXPECT_TRUE(crc_ok(f[0]));
        if (!c.payload.empty()) { EXPECT_EQ(Bytes(f[0].begin() + 4, f[0].end() - 2), c.payload); }
    }
    Pc pc(kOne);
    pc.boot();
    // Tested apart from the table because the measured value is not fixed: only code and length
    // are compared. 0x0BB8 is 3000.
    pc.send({0x07, 0xC2, 0x55, 0x75, 0x0B, 0xB8, 0x00, 0x00});  // energy scan 3000
    pc.run(20);
    auto f = non_radio(pc.frames());
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0][0], 7);  // energy value and busy flag
    EXPECT_EQ(f[0][3], 118);
}

TEST(SimDongle, RelaysRadioPacketsBothWays)
{
    Pc pc(kOne);
    pc.boot();
    pc.send({0x09, 0xC2, 0x55, 0x6B, 0x00, 0x01, 0xA2, 0xB3, 0x00, 0x00});  // select #01A2B3
    // Wake in normal mode, sequence 0x81, from A00001.
    pc.send(frame(105, with_crc({0x0C, 0xAA, 0x01, 0xA2, 0xB3, 0x81, 0xA0, 0x00, 0x01, 0xFE, 0x00}, 1)));
    pc.run(50);
    std::vector<Bytes> answers;
    // Keeps the logger's hello with our sequence number and leaves its beacons out. The code is
    // tested first because other frames, such as the 7-byte answer to the selection, are too short
    // for index 13.
    for (const Bytes &f : pc.frames())
        if (f[3] == 104 && f[13] == 0xF6 && f[9] == 0x81) answers.push_back(f);
    ASSERT_EQ(answers.size(), 1u);
    const Bytes &a = answers[0];
    // LEN 20, code 104, inner length 12, AA, to A00001, sequence 81, from 01A2B3, hello, status.
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 14),
              (Bytes{0x14, 0xC2, 0x55, 0x68, 0x0C, 0xAA, 0xA0, 0x00, 0x01, 0x81, 0x01, 0xA2, 0xB3, 0xF6}));
    EXPECT_TRUE(a[14] & 0x08) << "connected bit";
    // The inner packet has its own length and check sum. Its length byte 12 at index 4 means 13
    // bytes in all, up to index 16, and its check sum leaves that length byte out.
    EXPECT_EQ(with_crc(Bytes(a.begin() + 4, a.begin() + 15), 1), Bytes(a.begin() + 4, a.begin() + 17));
    // Index 17 is the first of two bytes the dongle adds behind the inner packet. It is compared
    // with its top bit flipped and within 3, since the simulated value may vary a little.
    EXPECT_NEAR(a[17] ^ 0x80, 190, 3);
    EXPECT_TRUE(crc_ok(a));

    // A packet whose inner check sum is wrong never leaves the dongle.
    Bytes bad = packet(0x01A2B3, 0x82, 0xA00001, 127, {1, 2, 3});
    // Damages only the inner check sum; the outer frame is built around it afterwards, so the
    // dongle has no reason to drop the frame itself.
    bad.back() ^= 0xFF;
    pc.send(frame(105, bad));
    pc.run(50);
    EXPECT_TRUE(pc.radio().empty());

    // Beacons of the connected logger name this dongle.
    pc.run(2500);
    // radio(true) includes the beacons. With one due every 1000 ms, 2500 ms are enough for at
    // least two, and the last is used.
    auto hellos = pc.radio(true);
    ASSERT_FALSE(hellos.empty());
    EXPECT_EQ(hellos.back().dst, 0xA00001u);
}

TEST(SimDongle, BurstDeliversFurtherBlocksWithoutRequests)
{
    Pc pc(kOne);
    pc.boot();
    ASSERT_TRUE(pc.wake(0x01A2B3));
    // The order counts the blocks after the first, so 2 leads to three answers to a single
    // request.
    pc.send({0x06, 0xC2, 0x55, 0x6F, 0x02, 0x00, 0x00});  // two further blocks
    pc.run(10);
    // The payload is a four-byte memory address, here 0, and the block length 128.
    auto r = pc.exchange(0x01A2B3, 0x82, 120, {0, 0, 0, 0, 128});
    ASSERT_EQ(r.size(), 3u);
    Bytes got;
    for (const Radio &a : r) {
        EXPECT_EQ(a.code, 119);
        // The further blocks repeat the sequence number of the request, so a client cannot use it
        // to tell them apart.
        EXPECT_EQ(a.seq, 0x82);
        EXPECT_EQ(a.data.size(), 128u);
        got.insert(got.end(), a.data.begin(), a.data.end());
    }
    const auto &mem = pc.logger().memory().bytes();
    ASSERT_GE(mem.size(), 384u);
    EXPECT_EQ(got, Bytes(mem.begin(), mem.begin() + 384));
    // Asks for address 0x0180, 384, directly behind the three blocks. Getting one answer shows
    // that the burst order served a single request and has to be sent again for the next.
    EXPECT_EQ(pc.exchange(0x01A2B3, 0x83, 120, {0, 0, 1, 0x80, 128}).size(), 1u) << "burst is over";
}

TEST(SimDongle, RadioTestReachesTheOtherDongle)
{
    Pc pc(kTwoDongles);
    pc.boot();
    Bytes second;
    tavosim::Dongle &d1 = *pc.world().dongles()[1];
    // Pc listens to the first dongle only, so the bytes of the second are collected by hand. The
    // callback holds a reference to second, which therefore must exist as long as the world is
    // run.
    d1.attach([&](std::span<const uint8_t> b) { second.insert(second.end(), b.begin(), b.end()); });
    Bytes data = {9, 8, 7, 6, 5};
    // Destination 2 is no dongle address: the test packet goes out as a broadcast (code 110) to
    // whoever listens.
    pc.send(frame(110, packet(2, 0xFF, 0xA00001, 2, data)));
    pc.run(20);
    // The answering dongle's PC sees code 2 from A00001 and sends code 3 back.
    ASSERT_GE(second.size(), 20u);
    EXPECT_EQ(second[3], 104);
    EXPECT_EQ(second[13], 2);
    // Index 10 to 12 is the sender in a relayed packet; the answer below is addressed with it.
    EXPECT_EQ(Pc::get(second, 10, 3), 0xA00001u);
    // The model does not reply by itself. The PC behind the second dongle has to, and this line
    // plays its part.
    d1.from_pc(frame(110, packet(0xA00001, 0xFF, 0xA00002, 3, data)));
    pc.run(20);
    auto r = pc.radio();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, 3);
    EXPECT_EQ(r[0].seq, 0xFF);
    EXPECT_EQ(r[0].data, data);
}

TEST(SimDongle, BroadcastSwitchesLoggerRadiosOffAndOn)
{
    Pc pc(kOne);
    pc.boot();
    // Destination 1 addresses the loggers, and 109 is the command that switches their radio off.
    pc.send(frame(110, packet(1, 0, 0xA00001, 109)));  // radio off to all loggers
    pc.run(20);
    auto f = non_radio(pc.frames());
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0][3], 108);
    // Three hello intervals, so a logger that missed the command would certainly show itself.
    pc.run(3000);
    EXPECT_TRUE(pc.radio(true).empty()) << "no beacons while the radio is off";
    EXPECT_TRUE(pc.logger().radio_off());
    pc.send(frame(110, packet(1, 0, 0xA00001, 108)));  // radio on
    pc.run(3000);
    EXPECT_FALSE(pc.radio(true).empty());
}

TEST(SimDongle, LineFaults)
{
    {
        SCOPED_TRACE("refuses bursts");
        // Faults with a rate of 1 strike on each chance, and the flags are unconditional, so none
        // of these blocks depends on the seed.
        Pc pc(with_dongle_faults(R"({"refuse_burst": true})"));
        pc.boot();
        pc.send({0x06, 0xC2, 0x55, 0x6F, 0x02, 0x00, 0x00});
        pc.run(50);
        EXPECT_TRUE(non_radio(pc.frames()).empty());
    }
    {
        SCOPED_TRACE("never announces");
        Pc pc(with_dongle_faults(R"({"never_announce": true})"));
        // The edge is given directly and the frames are read by hand, because here the absence of
        // the start-up frames is the result.
        pc.dtr_pulse();
        pc.run(200);
        EXPECT_TRUE(non_radio(pc.frames()).empty());
    }
    {
        SCOPED_TRACE("bad check sums");
        Pc pc(with_dongle_faults(R"({"bad_crc_rate": 1})"));
        pc.boot();
        pc.send({0x06, 0xC2, 0x55, 0x66, 0x01, 0x00, 0x00});
        // Long enough for some beacons as well. The frames are not filtered this time: relayed
        // packets must get the bad check sum too.
        pc.run(3000);
        auto f = pc.frames();
        ASSERT_GE(f.size(), 2u);
        for (const Bytes &x : f) {
            EXPECT_FALSE(crc_ok(x));
            // A receiver accepts 00 00 without checking, so a fault that produced it would go
            // unnoticed.
            EXPECT_FALSE(x[x.size() - 2] == 0 && x.back() == 0) << "must not read as unchecked";
        }
    }
    {
        SCOPED_TRACE("noise on the line");
        Pc pc(with_dongle_faults(R"({"noise_rate": 1, "noise_bytes": 4})"));
        pc.boot();
        for (int i = 0; i < 20; ++i) pc.send({0x06, 0xC2, 0x55, 0x66, 0x01, 0x00, 0x00});
        pc.run(20);
        pc.frames();
        // The twenty answers plus the start-up frames make more than twenty. The dongle's counter
        // is used because noise between frames may upset what the PC side recognises.
        EXPECT_GT(pc.dongle().counters().frames_to_pc, 20u);
    }
    {
        SCOPED_TRACE("all packets lost");
        Pc pc(with_dongle_faults(R"({"loss_rate": 1})"));
        pc.boot();
        // wake needs an answer from the logger, and with each packet lost none can arrive.
        EXPECT_FALSE(pc.wake(0x01A2B3));
    }
}

// The dongle takes the blocks as they come and judges the image at its next restart. The length
// stands in bytes 16 and 17 of the image, and the last two bytes are the check sum over all those
// before them: 298 of the 300 here.
TEST(SimDongle, ChecksTheFirmwareWrittenIntoItsFlash)
{
    for (bool intact : {true, false}) {
        SCOPED_TRACE(intact ? "intact" : "corrupted");
        Pc pc(kOne);
        pc.boot();
        Bytes image(300, 0x3C);
        image[0] = 2;
        image[16] = 300 >> 8;
        image[17] = 300 & 0xFF;
        uint16_t c = tavosim::crc16(std::span<const uint8_t>(image.data(), 298));
        image[298] = c >> 8;
        image[299] = c & 0xFF;
        // Done after the check sum was computed, so the image contradicts it. Each flash frame
        // gets a correct check sum of its own, and only the check of the whole image can notice.
        if (!intact) image[100] ^= 0x10;
        // 300 bytes go out as 128, 128 and 44, to the addresses 2048, 2176 and 2304. That is where
        // the three counted blocks come from.
        for (size_t off = 0; off < image.size(); off += 128) {
            size_t n = std::min<size_t>(128, image.size() - off);
            uint32_t adr = 2048 + static_cast<uint32_t>(off);
            Bytes data(image.begin() + off, image.begin() + off + n);
            data.insert(data.begin(), {uint8_t(adr >> 8), uint8_t(adr)});
            Bytes f = frame(131, data);
            // Replaces the check sum that frame() appended with a computed one.
            f.erase(f.end() - 2, f.end());
            pc.send(with_crc(f, 3));
            pc.run(5);
        }
        EXPECT_EQ(pc.dongle().counters().flash_blocks, 3u);
        pc.dtr_pulse();  // the PC restarts the dongle into the new firmware
        pc.run(20);
        EXPECT_EQ(pc.dongle().counters().firmware_ok, intact ? 1u : 0u);
        EXPECT_EQ(pc.dongle().counters().firmware_bad, intact ? 0u : 1u);
    }
}

TEST(SimDongle, SurvivesAnyBytesFromThePc)
{
    Pc pc(kOne);
    pc.boot();
    // A fixed seed, so the same bytes come on every run and a crash can be repeated.
    std::mt19937 rng(42);
    for (int round = 0; round < 200; ++round) {
        Bytes junk(rng() % 300);
        for (auto &b : junk) b = static_cast<uint8_t>(rng());
        // Random bytes alone would rarely contain the sync. Every third round gets one, with a
        // length of 5 to 149 and a code of 100 to 134, a range that covers the request codes; the
        // length need not match the bytes sent.
        if (round % 3 == 0 && junk.size() > 4) {  // mostly well-formed starts, to reach the handlers
            junk[0] = static_cast<uint8_t>(5 + rng() % 145);
            junk[1] = 0xC2;
            junk[2] = 0x55;
            junk[3] = static_cast<uint8_t>(100 + rng() % 35);
        }
        pc.send(junk);
        pc.run(2);
    }
    pc.dtr_pulse();  // whatever state the junk left: a restart and a frame still work
    pc.run(20);
    // Throws away the start-up frames and leftovers, so that the one frame counted below is the
    // answer to the request.
    pc.frames();
    pc.send({0x06, 0xC2, 0x55, 0x66, 0x01, 0x00, 0x00});
    pc.run(20);
    auto f = non_radio(pc.frames());
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0][3], 108);
}

TEST(SimDongle, RealTimeModelsTheLineAndTheAir)
{
    // A 128-byte block: request 23 bytes on the line, 23 + 146 bytes on the 868 MHz air
    // (100 kbit/s with preamble and turnaround), answer 148 bytes on the line.
    struct Case {
        uint32_t baud;
        int64_t at_least_ms, at_most_ms;
    } cases[] = {{460800, 15, 40}, {9600, 178 + 14, 260}};
    // A byte takes 10 bits on the line. At 9600 baud the 23 + 148 bytes need 178 ms and the 169
    // bytes on the air about 14 ms more. At 460800 baud the line needs only 3.7 ms, and the air
    // accounts for most of the lower bound.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        Pc pc(kOne, /*fast=*/false);
        pc.dongle().set_baud(c.baud);
        pc.boot();
        pc.run(500);
        ASSERT_TRUE(pc.wake(0x01A2B3));
        pc.send(frame(105, packet(0x01A2B3, 0x82, 0xA00001, 120, {0, 0, 0, 0, 128})));
        int64_t elapsed = 0;
        bool got = false;
        // Moves in steps of 1 ms, so the measured time is rounded up to a whole step. The limit of
        // 1000 ends the loop if the block never comes.
        while (!got && elapsed < 1000) {
            pc.run(1);
            ++elapsed;
            for (const Radio &r : pc.radio()) got = got || r.code == 119;
        }
        ASSERT_TRUE(got);
        EXPECT_GE(elapsed, c.at_least_ms);
        EXPECT_LE(elapsed, c.at_most_ms);
    }
}

TEST(SimDongle, HfChannelSelectsTheLoggersHeard)
{
    Pc pc(R"({"dongles": [{"address": 10485761, "band": "2.4GHz", "version": "2.10"}],
    "loggers": [{"serial": 4096, "hello_interval_ms": 500, "channels": [{"type": 1}]},
                {"serial": 8192, "hello_interval_ms": 500, "hf_channel": 100, "channels": [{"type": 1}]}]})");
    pc.boot();
    // Listens for 1200 ms, more than two beacon intervals, and returns the serials heard. In a
    // set, the number of beacons per logger does not matter.
    auto heard = [&pc] {
        pc.run(1200);
        std::set<uint32_t> s;
        for (const Radio &r : pc.radio(true)) s.insert(r.src);
        return s;
    };
    EXPECT_EQ(heard(), std::set<uint32_t>{4096});
    pc.send({0x06, 0xC2, 0x55, 0x73, 0x64, 0x00, 0x00});  // channel 100
    pc.run(10);
    // Reads away what has arrived so far, including the answer to the channel change, so that
    // beacons from the old channel do not count as heard on the new one.
    pc.frames();
    EXPECT_EQ(heard(), std::set<uint32_t>{8192});
    pc.dtr_pulse();  // a restart returns to channel 0
    pc.run(10);
    pc.frames();
    EXPECT_EQ(heard(), std::set<uint32_t>{4096});
}

TEST(SimDongle, NamedFaultsWithholdAnswers)
{
    const Bytes select_logger = frame(107, {0x00, 0x01, 0xA2, 0xB3});
    // No logger 0BEEF0 exists in this world, yet its selection is confirmed: the dongle only notes
    // the serial. A missing answer is therefore the work of the fault.
    const Bytes select_other = frame(107, {0x00, 0x0B, 0xEE, 0xF0});
    auto flash = [](uint32_t adr) {
        Bytes f = frame(131, {uint8_t(adr >> 8), uint8_t(adr), 0xAA, 0x55});
        f.erase(f.end() - 2, f.end());
        return with_crc(f, 3);
    };
    // faults_struck counts the requests a fault really hit. With one serial refused, the first
    // selection is hit and the second gets its 108, hence one answer and a count of 1.
    struct Case {
        const char *name;
        const char *faults;
        std::vector<Bytes> requests;
        std::vector<int> answers;  // frame codes that came back, in order
        uint64_t faults_struck;
    } cases[] = {
        {"selection muted", R"({"mute_frames": [107]})", {select_logger, select_other}, {}, 2},
        {"one serial refused", R"({"refuse_select": ["01A2B3"]})", {select_logger, select_other}, {108}, 1},
        {"broadcast unconfirmed",
         R"({"broadcast_unconfirmed": true})",
         {frame(110, packet(1, 0, 0xA00001, 109))},
         {},
         1},
        {"second flash block fails",
         R"({"flash_fail_block": 2})",
         {flash(2048), flash(2050), flash(2052)},
         {132, 132},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pc pc(with_dongle_faults(c.faults));
        pc.boot();
        std::vector<int> got;
        for (const Bytes &r : c.requests) {
            pc.send(r);
            // Run after each request, not once at the end, so that the answers are collected in
            // the order of the requests.
            pc.run(7000);  // longer than any broadcast
            for (const Bytes &f : non_radio(pc.frames())) got.push_back(f[3]);
        }
        EXPECT_EQ(got, c.answers);
        EXPECT_EQ(pc.dongle().counters().faults, c.faults_struck);
    }
    // Looks at what happens behind the missing answers, which are the same to the PC: an
    // unconfirmed broadcast is still sent, while a failed flash block leaves nothing written.
    Pc pc(with_dongle_faults(R"({"broadcast_unconfirmed": true, "flash_fail_block": 1})"));
    pc.boot();
    pc.send(frame(110, packet(1, 0, 0xA00001, 109)));
    pc.run(7000);
    EXPECT_TRUE(pc.logger().radio_off()) << "the broadcast went out all the same";
    pc.send(flash(2048));
    pc.run(20);
    EXPECT_EQ(pc.dongle().counters().flash_blocks, 0u) << "the failed block is not written";
    pc.dtr_pulse();
    pc.run(20);
    pc.frames();
    // Blocks are counted from 1 since the last start. If the count ran on over the restart, this
    // would be block 2 and would be answered.
    pc.send(flash(2048));
    pc.run(20);
    EXPECT_TRUE(non_radio(pc.frames()).empty()) << "a restart starts counting again";
}
