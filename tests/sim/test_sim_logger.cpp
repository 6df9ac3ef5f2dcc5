// The logger model through a dongle, with packets written by hand from the radio code table:
// every answer after a wake, the upload and its "already uploaded" rule, parameter writes with
// a serial change, the sensor scan texts, the boot loader with its firmware check, clearing,
// the silent fault and what the beacons carry.
#include "sim_pc.h"

#include <gtest/gtest.h>

#include <optional>

using namespace simtest;
using tavosim::Bytes;

namespace {

// The same number as the decimal 107187 in world(), so the two must change together. Packets carry
// it as the three bytes 01 A2 B3, which the header test looks for.
constexpr uint32_t kSerial = 0x01A2B3;

// Returns the scenario as JSON text with one dongle, 10485761 = 0xA00001, and one logger.
// logger_fields goes in after the channels, with a comma put in front only when it isn't empty, so
// callers pass bare members with no comma at either end.
std::string world(const std::string &logger_fields,
                  const std::string &channels = R"([{"type": 1}, {"type": 1, "unit": "%"}])")
{
    return R"({"seed": 11, "dongles": [{"address": 10485761, "band": "868MHz"}],
    "loggers": [{"serial": 107187, "name": "Tank 1", "period": 60, "hello_interval_ms": 1000,
                 "channels": )" +
           channels + (logger_fields.empty() ? "" : ", " + logger_fields) + "}]}";
}

// Members for world()'s logger_fields. The list order gives the numbers #0 and #1 in the scan
// texts, and position -1 is reported there as I:-1.
const std::string kSensors = R"("sensors": [
    {"rom": [40, 1, 2, 3, 4, 5, 6, 7], "position": 5, "temp_centi": 2150},
    {"rom": [40, 9, 8, 7, 6, 5, 4, 3], "position": -1, "temp_centi": 2200}])";

// Text travels as packets of code 0, so their payload bytes are taken as they are, in order of
// arrival, and packets of other codes are skipped.
std::vector<std::string> texts(const std::vector<Radio> &r)
{
    std::vector<std::string> out;
    for (const Radio &a : r)
        if (a.code == 0) out.emplace_back(a.data.begin(), a.data.end());
    return out;
}

// The one answer to an exchange, beacons and acknowledgements left aside: none when `answer` is
// negative, else exactly one of that code with the request's sequence byte and, if given, the data.
std::optional<Radio> expect_answer(std::vector<Radio> r, int answer, uint8_t seq, const Bytes &data)
{
    // r is the function's own copy, so the caller's list keeps its beacons and texts. Both can
    // turn up during an exchange without being its answer.
    std::erase_if(r, [](const Radio &a) { return a.code == 246 || a.code == 0; });
    if (answer < 0) {
        EXPECT_TRUE(r.empty());
        return std::nullopt;
    }
    EXPECT_EQ(r.size(), 1u);
    // EXPECT_EQ doesn't leave the function and ASSERT_EQ can't be used where a value is returned,
    // so this return keeps r[0] from being read in an empty list.
    if (r.size() != 1) return std::nullopt;
    EXPECT_EQ(r[0].code, answer);
    EXPECT_EQ(r[0].seq, seq);
    // Empty data switches the comparison off. An answer that should have no payload must be
    // checked by the caller, as NamedFaultsChangeTheAnswers does with its size.
    if (!data.empty()) { EXPECT_EQ(r[0].data, data); }
    return r[0];
}

// Takes the first packet with the code and ignores the rest, so unlike expect_answer it doesn't
// notice a duplicate or a stray answer.
std::optional<Radio> find_code(const std::vector<Radio> &r, uint8_t code)
{
    for (const Radio &a : r)
        if (a.code == code) return a;
    return std::nullopt;
}

// The length stands high byte first in bytes 16 and 17 (301 gives 01 2D), and the last two bytes
// hold the CRC over all bytes before them. len must be above 40, because byte 40 is touched below,
// and at most 65535 to fit its field.
Bytes firmware_image(size_t len, bool intact)
{
    Bytes img(len, 0x5A);
    img[0] = 2;
    img[16] = static_cast<uint8_t>(len >> 8);
    img[17] = static_cast<uint8_t>(len);
    uint16_t c = tavosim::crc16(std::span<const uint8_t>(img.data(), len - 2));
    img[len - 2] = c >> 8;
    img[len - 1] = c & 0xFF;
    // Flipped after the CRC was stored, so the stored sum no longer matches the contents.
    if (!intact) img[40] ^= 1;
    return img;
}

}  // namespace

// The cases run in order on one connected logger: a measurement is started before it is fetched,
// and the release comes last because the logger stops answering after it.
TEST(SimLogger, AnswersEveryRadioCodeAfterAWake)
{
    Pc pc(world(R"("measure_wait_s": 2, "memory": {"lines": 20})"));
    pc.boot();
    EXPECT_TRUE(pc.exchange(kSerial, 0x90, 123, {0x08, 0x00, 0x80}).empty()) << "asleep";
    ASSERT_TRUE(pc.wake(kSerial));

    // Request 08 00 80 asks for 0x80 = 128 bytes at address 0x0800, which is offset 66 in the
    // image. The answer repeats the two address bytes in front, so 130 bytes are compared.
    const Bytes image = pc.logger().image().bytes();
    Bytes block(image.begin() + 66, image.begin() + 66 + 128);
    block.insert(block.begin(), {0x08, 0x00});
    struct Case {
        const char *name;
        uint8_t code;
        Bytes args;
        int answer;  // -1: none
        Bytes data;  // empty: not compared
    } cases[] = {
        {"read parameter block", 123, {0x08, 0x00, 0x80}, 122, block},
        {"read outside the parameter memory", 123, {0x01, 0x00, 0x10}, 122, {0x01, 0x00}},
        {"boot read in normal mode", 248, {0x08, 0x00, 0x80}, -1, {}},
        {"start a measurement", 114, {0x00, 0x03}, 255, {0x02}},
        {"fetch it", 113, {0x00, 0x01}, 112, {}},
        {"echo", 127, {1, 2, 3, 0xFE, 0xFF}, 126, {1, 2, 3, 0xFE, 0xFF}},
        {"boot echo in normal mode", 251, {1, 2}, -1, {}},
        {"set the clock", 116, {0x12, 0x34, 0x56, 0x78}, 255, {0x00}},
        {"text", 1, {'x', 'y', 0}, 255, {0x00}},
        {"unknown code", 99, {}, -1, {}},
        {"release", 125, {}, 255, {0x00}},
    };
    // Each case has its own sequence byte, 0x82 to 0x8C for the eleven cases, so a late answer to
    // the case before fails the comparison in expect_answer.
    uint8_t seq = 0x82;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A case with answer -1 gives nullopt and skips the address checks. The destination is the
        // dongle address set in world().
        if (auto a = expect_answer(pc.exchange(kSerial, seq, c.code, c.args), c.answer, seq, c.data)) {
            EXPECT_EQ(a->src, kSerial);
            EXPECT_EQ(a->dst, 0xA00001u);
        }
        ++seq;
    }
    EXPECT_FALSE(pc.logger().connected());
    EXPECT_TRUE(pc.exchange(kSerial, 0xA0, 123, {0x08, 0x00, 0x80}).empty()) << "released";
}

TEST(SimLogger, HeaderAndUploadMoveTheUploadedPosition)
{
    Pc pc(world(R"("memory": {"lines": 400})"));
    pc.boot();
    ASSERT_TRUE(pc.wake(kSerial));
    // An unanswered request gives empty Bytes, which fails the size check before any offset is
    // read.
    auto header = [&pc](uint8_t seq) {
        auto h = find_code(pc.exchange(kSerial, seq, 118, {0x00, 0x00}), 117);
        return h ? h->data : Bytes{};
    };
    Bytes h = header(0x82);
    ASSERT_EQ(h.size(), 66u);
    EXPECT_EQ(Bytes(h.begin(), h.begin() + 6), (Bytes{'+', 'A', 0xC8, 0x01, 0xA2, 0xB3}));
    EXPECT_EQ(Bytes(h.begin() + 46, h.begin() + 52), (Bytes{'+', 'B', 0xC8, 0x01, 0xA2, 0xB3}));
    // Bytes 23 to 26 hold the end of the recorded data, bytes 19 to 22 the uploaded position. With
    // more than 1000 bytes the loop below needs at least eight blocks.
    uint32_t sapos = Pc::get(h, 23, 4);
    ASSERT_GT(sapos, 1000u);
    EXPECT_EQ(Pc::get(h, 19, 4), 0u) << "nothing uploaded yet";

    Bytes got;
    uint8_t seq = 0x83;
    for (uint32_t adr = 0; adr < sapos; adr += 128) {
        // The last block is cut to what is left: with 1100 bytes, the ninth request starts at 1024
        // and asks for 76.
        uint8_t n = static_cast<uint8_t>(std::min<uint32_t>(128, sapos - adr));
        auto r = pc.exchange(kSerial, seq++, 120,
                             {uint8_t(adr >> 24), uint8_t(adr >> 16), uint8_t(adr >> 8), uint8_t(adr), n});
        auto a = find_code(r, 119);
        ASSERT_NE(a, std::nullopt) << adr;
        ASSERT_EQ(a->data.size(), n);
        got.insert(got.end(), a->data.begin(), a->data.end());
        // The byte wraps from 0xFF to 0 after 125 requests. Going on at 0x80 keeps its top bit
        // set, as in the other requests here.
        if (seq == 0) seq = 0x80;
    }
    const auto &mem = pc.logger().memory().bytes();
    // The joined blocks must equal the start of the memory, so a gap, an overlap or a wrong
    // address in one of them shows up here.
    EXPECT_EQ(got, Bytes(mem.begin(), mem.begin() + sapos));
    Bytes after = header(0x81);
    ASSERT_EQ(after.size(), 66u);
    EXPECT_EQ(Pc::get(after, 19, 4), sapos) << "a read-out to the end moves rtc_incpos there";
}

TEST(SimLogger, ClockSetAndMeasurementInTwoParts)
{
    // 30 float channels: 150 bytes in one line, more than the 130 of a first part.
    std::string ch = "[";
    // Puts the comma before each element except the first, since JSON allows none after the last.
    for (int i = 0; i < 30; ++i) ch += std::string(i ? "," : "") + R"({"type": 1})";
    ch += "]";
    Pc pc(world(R"("data_format": 2, "size_lkan": 40, "measure_wait_s": 0, "memory": {"lines": 2})", ch));
    pc.boot();
    ASSERT_TRUE(pc.wake(kSerial));
    ASSERT_NE(find_code(pc.exchange(kSerial, 0x82, 116, {0x20, 0x00, 0x00, 0x00}), 255), std::nullopt);
    // The time is sent high byte first. The clock runs on during the exchange, hence the tolerance
    // of 2.
    EXPECT_NEAR(pc.logger().clock(), 0x20000000u, 2);

    // Code 114 starts the measurement, then 113 fetches the first part as 112 and 111 the rest as
    // 110. With measure_wait_s at 0 the fetch can follow at once.
    ASSERT_NE(find_code(pc.exchange(kSerial, 0x83, 114, {0x00, 0x03}), 255), std::nullopt);
    auto p1 = pc.exchange(kSerial, 0x84, 113, {0x00, 0x01});
    auto p2 = pc.exchange(kSerial, 0x85, 111, {0x00, 0x01});
    // These two must end the test on failure, because the checks below dereference the same
    // lookups.
    ASSERT_NE(find_code(p1, 112), std::nullopt);
    ASSERT_NE(find_code(p2, 110), std::nullopt);
    EXPECT_EQ(find_code(p1, 112)->data.size(), 130u);
    EXPECT_EQ(find_code(p2, 110)->data.size(), 150u - 130u);
    EXPECT_EQ(find_code(p1, 112)->data[0], 0) << "the line starts with channel 0";
}

TEST(SimLogger, ParameterWritesChangeTheImageAndTheSerial)
{
    Pc pc(world(""));
    pc.boot();
    ASSERT_TRUE(pc.wake(kSerial));
    // The first case writes 00 00 02 58 (0x0258 = 600) to address 0x0888. The second has a single
    // data byte, and the third aims at 0x0100, below the 0x0800 where the image is read and
    // written elsewhere.
    struct Case {
        const char *name;
        Bytes args;
        uint8_t status;
    } cases[] = {
        {"period 600 s", {0x08, 0x88, 0x00, 0x00, 0x02, 0x58}, 0},
        {"odd length", {0x08, 0x88, 0x00}, tavosim::kWriteBadLength},
        {"below the parameter memory", {0x01, 0x00, 0x00, 0x00}, tavosim::kWriteBadAddress},
    };
    uint8_t seq = 0x90;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = pc.exchange(kSerial, seq++, 121, c.args);
        auto a = find_code(r, 255);
        ASSERT_NE(a, std::nullopt);
        EXPECT_EQ(a->data, Bytes{c.status});
    }
    // Checked after the two refused writes, so it also shows that they left the period alone.
    EXPECT_EQ(pc.logger().image().period(), 600u);

    // New serial word in osdata: the acknowledgement already comes from the new serial.
    auto r = pc.exchange(kSerial, 0x98, 121, {0x08, 0x00, 0xC8, 0x0A, 0xBC, 0xDE});
    // The data written at 0x0800 is C8, the same byte that precedes the serial in the header, then
    // the three bytes of the new serial. find_code looks at the code alone, so it finds the answer
    // although the source has changed.
    auto a = find_code(r, 255);
    ASSERT_NE(a, std::nullopt);
    EXPECT_EQ(a->src, 0x0ABCDEu);
    EXPECT_EQ(a->data, Bytes{0});
    // The connection goes on under the new serial without another wake, while packets to the old
    // one get no answer.
    EXPECT_TRUE(pc.exchange(kSerial, 0x99, 127, {1}).empty());
    EXPECT_NE(find_code(pc.exchange(0x0ABCDE, 0x9A, 127, {1}), 126), std::nullopt);
}

TEST(SimLogger, SensorScanAndPositionWrite)
{
    Pc pc(world(kSensors));
    pc.boot();
    ASSERT_TRUE(pc.wake(kSerial));
    // The command is a code 1 packet that ends in a zero byte. Its replies are several text
    // packets, so they are collected with texts() and not with find_code.
    auto scan = [&pc](uint8_t seq) { return texts(pc.exchange(kSerial, seq, 1, {'c', 's', 0}, 200)); };
    EXPECT_EQ(scan(0x82),
              (std::vector<std::string>{"$S 2\n", "$A #0: 40 1 2 3 4 5 6 7\n", "$A #1: 40 9 8 7 6 5 4 3\n",
                                        "$M #0: I:5 T:2150\n", "$M #1: I:-1 T:2200\n"}));
    // The command cw1,7 gives sensor #1 the position 7. Only the number of reply texts is checked
    // here; the second scan shows that the position was stored.
    auto w = texts(pc.exchange(kSerial, 0x83, 1, {'c', 'w', '1', ',', '7', 0}, 200));
    ASSERT_EQ(w.size(), 1u);
    auto again = scan(0x84);
    ASSERT_EQ(again.size(), 5u);
    EXPECT_EQ(again[4], "$M #1: I:7 T:2200\n");
    EXPECT_EQ(texts(pc.exchange(kSerial, 0x85, 1, {'m', 0}, 200)), std::vector<std::string>{"GPRS: no Modem\n"});
}

TEST(SimLogger, BootLoaderChecksTheFirmware)
{
    // Each pass builds its own simulator, so the firmware counters start afresh and the corrupted
    // image isn't judged in a logger that already took the good one.
    for (bool intact : {true, false}) {
        SCOPED_TRACE(intact ? "intact image" : "corrupted image");
        Pc pc(world(""));
        pc.boot();
        // Boot mode: the boot loader answers with sequence 0 and 1 in the low three status bits.
        pc.frames();
        // The reply to this wake has code 246, like the beacons, so the sequence byte and the low
        // status bits are checked to tell that the boot loader sent it.
        pc.send(frame(105, packet(kSerial, 0x81, 0xA00001, 254, {0x01})));
        pc.run(500);
        auto r = pc.radio();
        auto h = find_code(r, 246);
        ASSERT_NE(h, std::nullopt);
        EXPECT_EQ(h->seq, 0);
        EXPECT_EQ(h->data[0] & 0x07, 1);
        // The reverse of AnswersEveryRadioCodeAfterAWake: here 251 and 248 are answered and 123 is
        // not.
        EXPECT_TRUE(pc.exchange(kSerial, 0x82, 123, {0x08, 0x00, 0x10}).empty()) << "no normal codes";
        EXPECT_NE(find_code(pc.exchange(kSerial, 0x83, 251, {4, 5}), 250), std::nullopt);
        EXPECT_NE(find_code(pc.exchange(kSerial, 0x84, 248, {0x08, 0x00, 0x10}), 247), std::nullopt);

        // With the pad the image is 302 bytes, sent as 128, 128 and 46. Its length field still
        // says 301, so the CRC to be checked lies in front of the pad.
        Bytes img = firmware_image(301, intact);
        img.push_back(0xFF);  // odd length: the PC pads one byte
        uint8_t seq = 0x85;
        for (size_t off = 0; off < img.size(); off += 128) {
            size_t n = std::min<size_t>(128, img.size() - off);
            // 5120 is 0x1400, so the three blocks go to 0x1400, 0x1480 and 0x1500.
            uint32_t adr = 5120 + static_cast<uint32_t>(off);
            Bytes args = {uint8_t(adr >> 8), uint8_t(adr)};
            args.insert(args.end(), img.begin() + off, img.begin() + off + n);
            auto a = find_code(pc.exchange(kSerial, seq++, 249, args), 255);
            ASSERT_NE(a, std::nullopt);
            // Blocks of the corrupted image are acknowledged with 0 too; the verdict shows in the
            // counters and the status bits below.
            EXPECT_EQ(a->data, Bytes{0});
        }
        EXPECT_EQ(pc.logger().counters().firmware_ok, intact ? 1u : 0u);
        EXPECT_EQ(pc.logger().counters().firmware_bad, intact ? 0u : 1u);

        // The closing boot wake reports the firmware state in status bits 6 and 7.
        pc.send(frame(105, packet(kSerial, 0x90, 0xA00001, 254, {0x01})));
        pc.run(500);
        h = find_code(pc.radio(), 246);
        ASSERT_NE(h, std::nullopt);
        EXPECT_EQ(h->data[0] & 0xC0, intact ? 0 : 0x40) << "bit 6: no firmware";
        // A normal wake starts the firmware if there is one.
        EXPECT_EQ(pc.wake(kSerial), intact);
    }
}

TEST(SimLogger, ClearTakesTheLoggersTime)
{
    Pc pc(world(R"("clear_ms": 3000, "memory": {"lines": 300})"), /*fast=*/false);
    pc.boot();
    ASSERT_TRUE(pc.wake(kSerial));
    ASSERT_GT(pc.logger().memory().sapos(), 1000u);
    // The exchange covers 1000 ms and the run below 2500 more. Together that is 3500, past the
    // 3000 of clear_ms, so the acknowledgement must fall into the second stretch.
    auto r = pc.exchange(kSerial, 0x82, 115, {}, 1000);
    EXPECT_EQ(find_code(r, 255), std::nullopt) << "still clearing";
    pc.run(2500);
    auto a = find_code(pc.radio(), 255);
    ASSERT_NE(a, std::nullopt);
    EXPECT_EQ(a->data, Bytes{0});
    EXPECT_LT(pc.logger().memory().sapos(), 64u) << "a new record starts";
}

TEST(SimLogger, FallsSilentAfterBlocksAndComesBack)
{
    Pc pc(world(R"("faults": {"silent_after_blocks": 3, "silent_ms": 5000}, "memory": {"lines": 300})"));
    pc.boot();
    ASSERT_TRUE(pc.wake(kSerial));
    // Each call reads the same 128 bytes at address 0, so repeated reads count towards
    // silent_after_blocks as well.
    auto block = [&pc](uint8_t seq) {
        return find_code(pc.exchange(kSerial, seq, 120, {0, 0, 0, 0, 128}), 119) != std::nullopt;
    };
    EXPECT_TRUE(block(0x82));
    EXPECT_TRUE(block(0x83));
    EXPECT_TRUE(block(0x84));
    EXPECT_FALSE(block(0x85));
    pc.run(2000);
    EXPECT_TRUE(pc.radio(true).empty()) << "no beacons either";
    // 2000 + 3500 = 5500 ms, past the 5000 of silent_ms. The block after it is answered without a
    // new wake.
    pc.run(3500);
    EXPECT_TRUE(block(0x86));
}

TEST(SimLogger, BeaconsCarryStatusAndLiveData)
{
    Pc pc(world(R"("live_mode": 2, "alarm_active": true, "measure_button_ms": [2500],
                  "messages": [{"at_ms": 2550, "text": "Door open\n"}])"));
    pc.boot();
    // At a hello interval of 1000 ms this is long enough for two beacons, which the comparison of
    // hellos[0] and hellos[1] needs.
    pc.run(2300);
    auto hellos = pc.radio(true);
    ASSERT_GE(hellos.size(), 2u);
    for (const Radio &h : hellos) {
        EXPECT_EQ(h.code, 246);
        EXPECT_EQ(h.dst, 0u);
        EXPECT_TRUE(h.data[0] & 0x80) << "alarm active";
        // Byte 0 is the status, byte 1 the live sequence, and the live line follows with three
        // bytes for each of the two default channels.
        ASSERT_GE(h.data.size(), 2u + 6u) << "status, live sequence, two channels";
        EXPECT_EQ(h.data[2], 0) << "live line starts with channel 0";
    }
    EXPECT_NE(hellos[0].data[1], hellos[1].data[1]) << "a new live sequence byte per beacon";
    pc.run(300);
    auto pressed = pc.radio(true);
    ASSERT_FALSE(pressed.empty());
    // The mask leaves out bit 7, which the active alarm keeps set in this scenario.
    EXPECT_EQ(pressed[0].data[0] & 0x1F, 0x18) << "measure button";
    EXPECT_EQ(texts(pressed), std::vector<std::string>{"Door open\n"}) << "a message of its own";
}

TEST(SimLogger, NamedFaultsChangeTheAnswers)
{
    struct Case {
        const char *name;
        const char *faults;
        uint8_t code;
        Bytes args;
        int answer;  // -1: none
        Bytes data;  // empty: not compared
        size_t size;
    } cases[] = {
        {"clock not answered", R"({"mute_codes": [116]})", 116, {0x20, 0, 0, 0}, -1, {}, 0},
        {"measure error", R"({"measure_error": true})", 114, {0x00, 0x03}, 255, {0xFF}, 1},
        {"clear refused", R"({"clear_status": 3})", 115, {}, 255, {0x03}, 1},
        {"write refused", R"({"write_status": 7})", 121, {0x08, 0x88, 0, 0, 0x02, 0x58}, 255, {0x07}, 1},
        {"write not answered", R"({"mute_codes": [121]})", 121, {0x08, 0x88, 0, 0, 0x02, 0x58}, -1, {}, 0},
        {"short header", R"({"header_size": 40})", 118, {0x00, 0x00}, 117, {}, 40},
        {"empty header", R"({"header_size": 0})", 118, {0x00, 0x00}, 117, {}, 0},
        {"echo changed", R"({"echo_corrupt": true})", 127, {1, 2, 3}, 126, {0xFE, 2, 3}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulator for each case keeps the faults apart. c.faults is a complete JSON
        // object, so it closes the member list by itself.
        Pc pc(world(std::string(R"("stop_mode": 123, "memory": {"lines": 300}, "faults": )") + c.faults));
        pc.boot();
        ASSERT_TRUE(pc.wake(kSerial));
        // Taken before the request, so that the checks below can tell a refused or unanswered
        // command from one that was carried out.
        const uint32_t clock = pc.logger().clock(), sapos = pc.logger().memory().sapos();
        if (auto a = expect_answer(pc.exchange(kSerial, 0x82, c.code, c.args), c.answer, 0x82, c.data)) {
            // The size is compared on its own because an empty data field isn't compared: the two
            // header cases are told apart only by 40 and 0 bytes.
            EXPECT_EQ(a->data.size(), c.size);
        }
        EXPECT_EQ(pc.logger().counters().faults, 1u);
        // Nothing was carried out.
        EXPECT_NEAR(pc.logger().clock(), clock, 2);
        EXPECT_EQ(pc.logger().memory().sapos(), sapos);
        // 60 is the period from world(); the two write cases would have made it 600.
        EXPECT_EQ(pc.logger().image().period(), 60u);
        // The other codes are still answered.
        EXPECT_NE(find_code(pc.exchange(kSerial, 0x83, 125, {}), 255), std::nullopt);
    }
    // Acknowledged from the wrong place: the write itself is carried out.
    Pc pc(world(R"("faults": {"write_ack_from": "0BEEF0"})"));
    pc.boot();
    ASSERT_TRUE(pc.wake(kSerial));
    // expect_answer isn't needed here: the lookup goes by code, and the source, 0BEEF0 from the
    // scenario, is compared separately.
    auto a = find_code(pc.exchange(kSerial, 0x82, 121, {0x08, 0x88, 0, 0, 0x02, 0x58}), 255);
    ASSERT_NE(a, std::nullopt);
    EXPECT_EQ(a->src, 0x0BEEF0u);
    EXPECT_EQ(a->data, Bytes{0});
    EXPECT_EQ(pc.logger().image().period(), 600u);
}
