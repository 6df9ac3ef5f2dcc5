// Scenarios and the device image built from them: the image bytes are read back at the offsets
// of the image layout written out here by hand, not through the image's own accessors.
#include "memory_writer.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace tavosim;
using Bytes = std::vector<uint8_t>;

namespace {

// Reads a 32-bit value high byte first: CC 02 C0 DE gives 0xCC02C0DE. The cast comes before the
// shift by 24 because a plain byte promotes to signed int, where a top bit shifted that far lands
// in the sign. Nothing checks the range, so a caller has to know that at + 3 lies inside b.
uint32_t u32(const Bytes &b, size_t at)
{
    return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}
// Same byte order as u32: 2B 41 gives 0x2B41.
uint16_t u16(const Bytes &b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
// Takes the four bytes as the bit pattern of a float, not as a number to convert: 3F C0 00 00
// reads as 1.5.
float f32(const Bytes &b, size_t at) { return std::bit_cast<float>(u32(b, at)); }
// Ends at n bytes, at a NUL or at an erased byte (0xFF), whichever comes first. A text that fills
// its field to the last byte has no terminator, so n must be the true field width or the read runs
// on into the next field.
std::string text(const Bytes &b, size_t at, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n && b[at + i] != 0 && b[at + i] != 0xFF; ++i) s += char(b[at + i]);
    return s;
}

// The input for the image tests. Its values are repeated there as plain numbers at fixed offsets,
// so a change here has to be carried over to those checks. The null in koeff and the keys left out
// are deliberate input too: they show what an unset field looks like in the image.
const char *kModemLogger = R"({
  "seed": 9,
  "dongles": [ { "address": "A00001", "band": "2.4GHz", "version": "1.40" } ],
  "loggers": [ {
    "serial": "#02C0DE", "tk_flag": 204, "name": "Well North", "firmware": "5.1", "gsm_typ": 2,
    "cookie": "2013-05-01 08:00:00", "period": 600, "period_alarm": 60, "data_format": 2,
    "hkd_bits": 3, "hkd_reload": 4, "live_mode": 2, "size_lkan": 40, "koeff": [1.5, null, -2],
    "channels": [
      { "type": 142, "src_index": 1, "unit": "_$8e07", "alarm_low": 0.5, "alarm_hi": 1.5, "action": 5, "id": 77,
        "ds1820": [40, 1, 2, 3, 4, 5, 6, 7] },
      { "type": 130, "unit": "m", "sno24": "1234", "messbits": 3 }
    ],
    "gsm": { "gsm_spin": "1234", "gprs_apn": "internet.example", "webport": 8080, "alarm_mail": ["a", "b", "c", "d"] },
    "memory": { "lines": 5, "end": "2013-05-12 14:30:00" }
  } ]
})";

}  // namespace

// Counts are seconds since 1998-01-01 00:00:00. For 2000-01-01 that is 730 days of 86400 s, or
// 63072000. Noon on 2000-02-29 is 789 days and 43200 s, or 68212800, and the next midnight is
// 68256000, which holds only if 2000 is a leap year.
TEST(TimeCount, CalendarDates)
{
    struct Case {
        int y, mo, d, h, mi, s;
        uint32_t count;
    };
    // The last date gives 3218831999, above the 2147483647 a signed 32-bit value can hold, so the
    // count has to stay unsigned all the way through.
    for (const Case &c : {Case{1998, 1, 1, 0, 0, 0, 0}, Case{2000, 2, 29, 12, 0, 0, 68212800},
                          Case{2000, 3, 1, 0, 0, 0, 68256000}, Case{2000, 1, 1, 0, 0, 0, 63072000},
                          Case{2013, 1, 1, 0, 0, 0, 473385600}, Case{2099, 12, 31, 23, 59, 59, 3218831999u}})
        EXPECT_EQ(time_count(c.y, c.mo, c.d, c.h, c.mi, c.s), c.count) << c.y << "-" << c.mo << "-" << c.d;
}

TEST(Scenario, DefaultsAndBand)
{
    Scenario sc = parse_scenario(R"({ "loggers": [ { "serial": "1A2B3" } ] })");
    // An ASSERT, since the next line indexes the list and must not run on an empty one.
    ASSERT_EQ(sc.dongles.size(), 1u) << "a world without dongles gets the default one";
    EXPECT_EQ(sc.dongles[0].band_mhz(), 868);
    ASSERT_EQ(sc.loggers.size(), 1u);
    // A serial given as text is read as hexadecimal, with or without leading zeros, while a JSON
    // number is taken by its value. That is why 4096 and "1000" collide in the error cases below.
    EXPECT_EQ(sc.loggers[0].serial, 0x01A2B3u);
    EXPECT_EQ(sc.loggers[0].band, "868MHz") << "a logger without band takes the first dongle's";
    EXPECT_EQ(sc.loggers[0].data_format, 1);

    DongleConfig old;
    old.band = "";
    EXPECT_EQ(old.band_mhz(), 433);
}

// Each case is a scenario that must be refused and a piece of text its error message must contain.
// The piece is usually the path of the bad value, such as channels[0].unit, so that a user can
// find it in a long file.
TEST(Scenario, ErrorsNameThePlace)
{
    struct Case {
        const char *json;
        const char *message;
    };
    // Some limits follow from the image layout. Ten channel records of 255 bytes make 2550, more
    // than the 2304 bytes left for them, and a ds1820 code fills bytes 32 to 39 of a record, so it
    // needs 40. Among the large numbers, 4294967301 is 2^32 + 5 and would pass as firmware 5 if it
    // were cut to 32 bits before the range check.
    const Case cases[] = {
        {"{ \"loggers\": [ ", "not valid JSON"},
        {R"({ "logers": [] })", "unknown key \"logers\""},
        {R"({ "loggers": [ { "name": "x" } ] })", "loggers[0]: serial is missing"},
        {R"({ "loggers": [ { "serial": "F00000" } ] })", "loggers[0].serial"},
        {R"({ "loggers": [ { "serial": "zz" } ] })", "not a number"},
        {R"({ "loggers": [ { "serial": 4096 }, { "serial": "1000" } ] })", "serial is used twice"},
        {R"({ "loggers": [ { "serial": 4096, "name": "a name longer than twenty" } ] })", "longer than 20"},
        {R"({ "loggers": [ { "serial": 4096, "channels": [ { "unit": "toolong" } ] } ] })", "channels[0].unit"},
        {R"({ "loggers": [ { "serial": 4096, "channels": [ { "ds1820": [1,2,3,4,5,6,7,8] } ] } ] })",
         "size_lkan of 40"},
        {R"({ "loggers": [ { "serial": 4096, "size_lkan": 255, "channels": [ {}, {}, {}, {}, {}, {}, {}, {}, {}, {} ] } ] })",
         "2304"},
        {R"({ "loggers": [ { "serial": 4096, "flash_size": 200 } ] })", "flash_size"},
        {R"({ "loggers": [ { "serial": 4096, "flash_size": 255, "memory": { "lines": 3 } } ] })",
         "no data memory"},
        {R"({ "loggers": [ { "serial": 4096, "memory": { "end": "2013-13-01 00:00:00" } } ] })", "memory.end"},
        {R"({ "loggers": [ { "serial": 4096, "cookie": "2013-05-01 08:00:00 UTC" } ] })", "loggers[0].cookie"},
        {R"({ "loggers": [ { "serial": 4096, "data_format": 3 } ] })", "data_format"},
        {R"({ "loggers": [ { "serial": 4096, "faults": { "loss_rate": 1.5 } } ] })", "faults.loss_rate"},
        {R"({ "loggers": [ { "serial": 4096, "hf_channel": 50 } ] })", "hf_channel"},
        {R"({ "dongles": [ { "band": "2.4Ghz" } ] })", "dongles[0].band"},
        {R"({ "dongles": [ { "version": "1" } ] })", "dongles[0].version"},
        {R"({ "dongles": [ {}, {} ] })", "share an address"},
        {R"({ "loggers": [ { "serial": 4096, "channels": [ { "signal": { "kind": "square" } } ] } ] })",
         "signal.kind"},
        {R"({ "loggers": [ { "serial": 4096, "faults": { "mute_code": [116] } } ] })",
         "unknown key \"mute_code\""},
        {R"({ "loggers": [ { "serial": 4096, "faults": { "mute_codes": [116, 300] } } ] })",
         "faults.mute_codes[1]"},
        {R"({ "loggers": [ { "serial": 4096, "faults": { "mute_codes": 116 } } ] })", "faults.mute_codes: a list"},
        {R"({ "loggers": [ { "serial": 4096, "faults": { "header_size": 131 } } ] })", "faults.header_size"},
        {R"({ "loggers": [ { "serial": 4096, "faults": { "clear_status": -1 } } ] })", "faults.clear_status"},
        {R"({ "loggers": [ { "serial": 4096, "faults": { "measure_error": 1 } } ] })", "faults.measure_error"},
        {R"({ "dongles": [ { "faults": { "refuse_select": ["zz"] } } ] })",
         "faults.refuse_select[0]: not a number"},
        {R"({ "dongles": [ { "faults": { "flash_fail_block": "x" } } ] })", "faults.flash_fail_block"},
        // numbers beyond what the parser's types hold are refused, not wrapped or escaped as exceptions
        {R"({ "seed": 1e999 })", "number overflow parsing '1e999' at line 1, column 15"},
        {R"({ "seed": 18446744073709551615 })", "scenario.seed: too large"},
        {R"({ "loggers": [ { "serial": 4096, "firmware": 4294967301 } ] })", "loggers[0].firmware: 0..255"},
        {R"({ "loggers": [ { "serial": 4096, "pkan_typ": [1, 18446744073709551615] } ] })",
         "pkan_typ[1]: 18446744073709551615 out of range"},
        {R"({ "loggers": [ { "serial": 4096, "size_lkan": 40, "channels": [ { "ds1820": [4294967296,1,2,3,4,5,6,7] } ] } ] })",
         "channels[0].ds1820: eight bytes"},
        {R"({ "loggers": [ { "serial": 4096, "cookie": 18446744073709551615 } ] })", "loggers[0].cookie"},
    };
    for (const Case &c : cases) {
        // Only ScenarioError is caught. An exception of another type, say one from the JSON
        // parser, leaves the loop and fails the whole test, which is how the promise that no
        // foreign exception escapes gets checked.
        try {
            parse_scenario(c.json);
            // Records the failure without leaving the loop, so one accepted scenario does not hide
            // the results of the cases after it.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const ScenarioError &e) {
            // Looks for a part of the message, not for the whole of it, so wording around the part
            // may change freely.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << e.what() << "\n  for " << c.json;
        }
    }
    // A file that cannot be opened reports through the same exception type as bad content, so
    // callers need one handler.
    EXPECT_THROW(load_scenario("/nonexistent/world.json"), ScenarioError);
}

TEST(Scenario, FileErrorsNameTheFileAndLine)
{
    const std::string path = ::testing::TempDir() + "tavosim_overflow.json";
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file before load_scenario opens it.
    std::ofstream(path) << "{\n  \"name\": \"x\",\n  \"seed\": 1e999\n}\n";
    try {
        load_scenario(path);
        ADD_FAILURE() << "accepted";
    } catch (const ScenarioError &e) {
        // rfind with start position 0 can match only at the very beginning, so this tests that the
        // message starts with the path.
        EXPECT_EQ(std::string(e.what()).rfind(path + ": not valid JSON: ", 0), 0u) << e.what();
        // Column 15 is the last character of the number: two blanks, six characters of "seed" with
        // its quotes, the colon, a blank, then 1e999 in columns 11 to 15.
        EXPECT_NE(std::string(e.what()).find("at line 3, column 15"), std::string::npos) << e.what();
    }
    // Reached whether the load threw or not, since ADD_FAILURE does not return.
    std::filesystem::remove(path);
    try {
        // A directory needs a case of its own because on some systems it can be opened like a file
        // and fails only when it is read.
        load_scenario(::testing::TempDir());
        ADD_FAILURE() << "a folder was loaded";
    } catch (const ScenarioError &e) {
        EXPECT_NE(std::string(e.what()).find("not a scenario file"), std::string::npos) << e.what();
    }
}

TEST(Scenario, NamedFaults)
{
    // Mixes the accepted spellings on purpose: 117 and "0x6B" (107) in one list, "#01A2B3" and the
    // plain number 4096 in the other. The second logger has no faults key, so it shows the
    // defaults.
    Scenario sc = parse_scenario(R"({
      "dongles": [ { "faults": { "mute_frames": [117, "0x6B"], "refuse_select": ["#01A2B3", 4096],
                                 "broadcast_unconfirmed": true, "flash_fail_block": 3 } } ],
      "loggers": [ { "serial": 4096, "faults": { "mute_codes": [116, 121], "measure_error": true,
                     "clear_status": 3, "write_status": 5, "header_size": 0, "echo_corrupt": true,
                     "write_ack_from": "0BEEF0" } },
                   { "serial": 4097 } ] })");
    // A reference into sc, like the two below, so sc has to stay alive and its lists unchanged
    // while they are used.
    const DongleFaults &d = sc.dongles[0].faults;
    // The order of the scenario is kept; the list is neither sorted nor made unique here.
    EXPECT_EQ(d.mute_frames, (std::vector<int>{117, 107}));
    EXPECT_EQ(d.refuse_select, (std::vector<uint32_t>{0x01A2B3, 4096}));
    EXPECT_TRUE(d.broadcast_unconfirmed);
    EXPECT_EQ(d.flash_fail_block, 3u);
    const LoggerFaults &l = sc.loggers[0].faults;
    EXPECT_EQ(l.mute_codes, (std::vector<int>{116, 121}));
    EXPECT_TRUE(l.measure_error);
    EXPECT_EQ(l.clear_status, 3);
    EXPECT_EQ(l.write_status, 5);
    EXPECT_EQ(l.header_size, 0) << "0 bytes is a fault of its own, not the default";
    EXPECT_TRUE(l.echo_corrupt);
    EXPECT_EQ(l.write_ack_from, 0x0BEEF0u);
    // Faults belong to one logger: those of the first must not leak into its neighbour.
    const LoggerFaults &plain = sc.loggers[1].faults;
    EXPECT_TRUE(plain.mute_codes.empty());
    // The default is -1 because 0 is a valid setting, as the first logger shows.
    EXPECT_EQ(plain.header_size, -1);
    EXPECT_EQ(plain.clear_status, 0);
}

TEST(Image, BuiltFromScenarioAtTheLayoutOffsets)
{
    Scenario sc = parse_scenario(kModemLogger);
    // 2013-05-12 14:30:00, the same moment as memory.end in the scenario: 5610 days and 52200 s
    // after the start of 1998.
    const uint32_t now = 484756200;
    LoggerData d = LoggerData::build(sc.loggers[0], sc.seed, now);
    Bytes b = d.image.bytes();
    // A header of 66 bytes (A takes 46, B 20), 768 bytes of fixed parameters (osdata 128, userdata
    // 128, gsmdata 512) and two channel records of 40. This gives the bases used below: 66, 194,
    // 322 and 834, with the second record at 874. It is an ASSERT because the reads that follow do
    // not check their range.
    ASSERT_EQ(b.size(), 66u + 768 + 2 * 40);

    // header A
    EXPECT_EQ(u16(b, 0), 0x2B41);
    // 204 from tk_flag is 0xCC, and the serial 02C0DE fills the lower three bytes.
    EXPECT_EQ(u32(b, 2), 0xCC02C0DEu) << "type code in the top byte of the serial word";
    EXPECT_EQ(b[6], 16);
    EXPECT_EQ(b[7], 16);
    // Firmware "5.1" is packed as one digit per half byte.
    EXPECT_EQ(b[8], 0x51);
    EXPECT_EQ(u32(b, 13), now);
    EXPECT_EQ(b[18], 18) << "modem signal";
    EXPECT_EQ(u32(b, 23), d.memory.sapos());
    EXPECT_EQ(u32(b, 27), 512u * 1024);
    // The cookie 2013-05-01 08:00:00: 5599 days and 28800 s.
    EXPECT_EQ(u32(b, 31), 483782400u) << "runs with the stamp it holds";
    EXPECT_EQ(b[35], 2);
    EXPECT_EQ(u32(b, 36), 600u);
    // Length of what follows the header, 848 here. It depends on the number of channels, so a
    // write that changes the count has to update it.
    EXPECT_EQ(u16(b, 44), 768 + 80);
    // header B
    EXPECT_EQ(u16(b, 46), 0x2B42);
    EXPECT_EQ(u32(b, 48), u32(b, 2));
    EXPECT_EQ(b[52], 16);
    EXPECT_EQ(u32(b, 53), 0u);
    EXPECT_EQ(u16(b, 58), 768 + 80);
    // Start of userdata, gsmdata and the channel records, counted from the end of the header and
    // not from the start of the image.
    EXPECT_EQ(u16(b, 60), 128);
    EXPECT_EQ(u16(b, 62), 256);
    EXPECT_EQ(u16(b, 64), 768);
    // osdata
    EXPECT_EQ(u32(b, 66), u32(b, 2));
    EXPECT_EQ(b[66 + 4], 2);
    EXPECT_EQ(b[66 + 8], 2);
    EXPECT_EQ(b[66 + 9], 40);
    // The channel types stand in a table with one byte per channel, next to the copy in each
    // channel record. Places beyond the last channel stay erased, as the third one shows.
    EXPECT_EQ(b[66 + 12], 142);
    EXPECT_EQ(b[66 + 13], 130);
    EXPECT_EQ(b[66 + 14], 0xFF);
    EXPECT_EQ(b[66 + 44], 1);
    // The second channel gives no src_index, so the table holds the default 0 and not the erased
    // 0xFF.
    EXPECT_EQ(b[66 + 45], 0);
    EXPECT_FLOAT_EQ(f32(b, 66 + 60), 1.5f);
    EXPECT_EQ(u32(b, 66 + 64), 0xFFFFFFFFu) << "a coefficient not given stays erased";
    EXPECT_FLOAT_EQ(f32(b, 66 + 68), -2.0f);
    // userdata
    EXPECT_EQ(u32(b, 194), 483782400u);
    EXPECT_EQ(u32(b, 194 + 8), 600u);
    EXPECT_EQ(u32(b, 194 + 16), 60u);
    EXPECT_EQ(b[194 + 21], 4);
    EXPECT_EQ(b[194 + 22], 3);
    EXPECT_EQ(text(b, 194 + 31, 20), "Well North");
    // "Well North" has 10 characters in a field of 20: the NUL goes to position 10, and what lies
    // behind it is left erased.
    EXPECT_EQ(b[194 + 31 + 10], 0) << "a shorter text ends with NUL";
    EXPECT_EQ(b[194 + 31 + 11], 0xFF);
    EXPECT_EQ(b[194 + 51], 2);
    // gsmdata
    EXPECT_EQ(b[322], 1);
    // Four digits fill the four-byte field completely, so there is no NUL and only the width
    // passed here ends the text.
    EXPECT_EQ(text(b, 322 + 24, 4), "1234");
    EXPECT_EQ(text(b, 322 + 28, 42), "internet.example");
    EXPECT_EQ(u16(b, 322 + 254), 8080);
    // The entry at 340 ends at 382, the next starts at 384 and the last follows that one directly
    // at 426. The addresses therefore cannot be computed with one fixed step.
    EXPECT_EQ(text(b, 322 + 340, 42), "b");
    EXPECT_EQ(text(b, 322 + 384, 42), "c") << "alarm_mail_3 two bytes after the end of alarm_mail_2";
    EXPECT_EQ(text(b, 322 + 426, 42), "d");
    // channel records
    EXPECT_FLOAT_EQ(f32(b, 834 + 4), 1.0f);
    EXPECT_EQ(text(b, 834 + 8, 6), "_$8e07");
    // The upper alarm limit comes before the lower one, so swapped fields would show up here.
    EXPECT_FLOAT_EQ(f32(b, 834 + 14), 1.5f);
    EXPECT_FLOAT_EQ(f32(b, 834 + 18), 0.5f);
    EXPECT_EQ(u16(b, 834 + 22), 77);
    EXPECT_EQ(b[834 + 24], 5);
    EXPECT_EQ(b[834 + 25], 142);
    EXPECT_EQ(b[834 + 26], 1);
    EXPECT_EQ(Bytes(b.begin() + 834 + 32, b.begin() + 834 + 40), (Bytes{40, 1, 2, 3, 4, 5, 6, 7}));
    // The word starts one byte before the serial number, at the byte that holds src_index in the
    // first record. The mask drops that byte and keeps the three that belong to sno24.
    EXPECT_EQ(u32(b, 874 + 26) & 0xFFFFFF, 0x1234u) << "sno24 is written as given (hexadecimal text)";
    EXPECT_EQ(u16(b, 874 + 30), 3);
}

// Parameter addresses start at 2048, which is osdata, so 2176 is userdata and the area ends at
// 5120. The test changes single bytes of a block it has read, because a write replaces the full
// range it is given.
TEST(Image, ParameterWritesChangeTheLogger)
{
    Scenario sc = parse_scenario(kModemLogger);
    Image im = Image::from_config(sc.loggers[0], 484756200);
    uint8_t block[128];
    ASSERT_TRUE(im.read_param(2176, 128, block));

    // a new period: held at once, run after the logger adopted it
    block[8] = 0, block[9] = 0, block[10] = 0x0E, block[11] = 0x10;
    WriteEffect e = im.write_param(2176, std::span<const uint8_t>(block, 128));
    EXPECT_EQ(e.status, 0);
    EXPECT_TRUE(e.period_changed);
    EXPECT_FALSE(e.serial_changed);
    // There are two periods: the stored one follows the write at once, while the running one stays
    // at 600 until apply_parameters takes it over. Code that schedules measurements must not mix
    // them up.
    EXPECT_EQ(im.period(), 3600u);
    EXPECT_EQ(im.running_period(), 600u);
    EXPECT_TRUE(im.apply_parameters());
    // Header A holds the running period at 36 to 39, high byte first. 3600 is 00 00 0E 10, so
    // offset 38 has to read 0x0E.
    EXPECT_EQ(im.header()[36 + 2], 0x0E);
    // The result tells whether something was adopted; with nothing new pending, the second call
    // returns false.
    EXPECT_FALSE(im.apply_parameters());

    // a new serial in osdata: both header serial words follow
    ASSERT_TRUE(im.read_param(2048, 128, block));
    // Byte 0 is left alone: it is the type code that shares the word with the three serial bytes.
    block[1] = 0x12, block[2] = 0x34, block[3] = 0x56;
    e = im.write_param(2048, std::span<const uint8_t>(block, 128));
    EXPECT_TRUE(e.serial_changed);
    EXPECT_EQ(im.serial(), 0x123456u);
    Bytes b = im.bytes();
    EXPECT_EQ(u32(b, 2) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(u32(b, 48) & 0xFFFFFF, 0x123456u);

    // one channel less: the length fields follow
    block[8] = 1;
    // Sixteen bytes are enough to reach the channel count at offset 8, and they show that a write
    // may be shorter than a full block.
    e = im.write_param(2048, std::span<const uint8_t>(block, 16));
    EXPECT_TRUE(e.layout_changed);
    EXPECT_EQ(u16(im.bytes(), 44), 768 + 40);

    // refused writes leave the memory as it was
    EXPECT_EQ(im.write_param(2048, std::span<const uint8_t>(block, 3)).status, kWriteBadLength);
    EXPECT_EQ(im.write_param(2048, std::span<const uint8_t>(block, 0)).status, kWriteBadLength);
    // Starts inside the area but would end at 5184, past the limit of 5120, so the end of a range
    // counts as well as its start.
    EXPECT_EQ(im.write_param(5120 - 64, std::span<const uint8_t>(block, 128)).status, kWriteBadAddress);
    // The block directly below the area: 1920 + 128 is 2048.
    EXPECT_EQ(im.write_param(1920, std::span<const uint8_t>(block, 128)).status, kWriteBadAddress);
    EXPECT_FALSE(im.read_param(5120 - 64, 128, block));
    // Ends exactly at 5120. With one channel left the records stop far below that, so reads cover
    // the whole parameter area and not just the part in use.
    EXPECT_TRUE(im.read_param(4992, 128, block)) << "the last block of the channel records";
}

TEST(Image, FromFileBytes)
{
    Scenario sc = parse_scenario(kModemLogger);
    Image im = Image::from_config(sc.loggers[0], 484756200);
    Image back;
    std::string err;
    ASSERT_TRUE(Image::from_bytes(im.bytes(), back, err)) << err;
    EXPECT_EQ(back.bytes(), im.bytes());
    Bytes bad = im.bytes();
    // Clears the high byte of the mark 0x2B42 that opens header B, leaving header A intact: both
    // marks have to be right.
    bad[46] = 0;
    EXPECT_FALSE(Image::from_bytes(bad, back, err));
    Bytes all = im.bytes();
    // 100 bytes are the complete 66-byte header and only 34 bytes of osdata, less than the length
    // field announces.
    EXPECT_FALSE(Image::from_bytes(Bytes(all.begin(), all.begin() + 100), back, err))
        << "cut in the parameter area";
}

TEST(Scenario, ShippedScenariosBuild)
{
    namespace fs = std::filesystem;
    int files = 0;
    // TAVOSIM_SCENARIO_DIR comes from the build as a string literal. The order of directory
    // entries is unspecified, hence the trace with the file name.
    for (const auto &entry : fs::directory_iterator(TAVOSIM_SCENARIO_DIR)) {
        if (entry.path().extension() != ".json") continue;
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        Scenario sc = load_scenario(entry.path().string());
        for (const LoggerConfig &l : sc.loggers) {
            // Built against the current time, so the memory can differ from run to run. The checks
            // below therefore compare values with each other instead of with fixed numbers.
            LoggerData d = LoggerData::build(l, sc.seed, pc_time_count_now());
            EXPECT_EQ(d.image.serial(), l.serial);
            EXPECT_EQ(d.image.anz_lkan(), l.channels.size());
            EXPECT_LE(d.memory.sapos(), l.flash_size);
            EXPECT_LE(d.memory.incpos(), d.memory.sapos());
        }
    }
    // Without a lower bound, an empty or wrong folder would pass with no scenario looked at.
    EXPECT_GE(files, 5);
}

// Scenario files and .z2d images come from users: damaged ones are refused, never a crash.
TEST(Scenario, DamagedInputIsRefusedCleanly)
{
    std::string demo;
    {
        // Binary mode keeps line ends as they are in the file.
        std::ifstream in(std::string(TAVOSIM_SCENARIO_DIR) + "/test_faults.json", std::ios::binary);
        demo.assign(std::istreambuf_iterator<char>(in), {});
    }
    // An empty text would make the modulo by text.size() below a division by zero.
    ASSERT_FALSE(demo.empty());
    Scenario good = parse_scenario(kModemLogger);
    Bytes image = Image::from_config(good.loggers[0], 484756200).bytes();
    // A fixed start value makes the damage the same on every run, so a failing round can be
    // repeated.
    uint64_t x = 12345;
    auto next = [&] { return x = derive_seed(x, 1); };
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = demo;
        // The limit is drawn anew at each check of the condition, which also advances the
        // generator. The first pass is certain, since the limit is at least 1, and there are at
        // most four.
        for (int k = 0; k < 1 + int(next() % 4); ++k) {
            size_t at = next() % text.size();
            static const char alphabet[] = "{}[]\":,0123456789-.eE \\tnulltruefalse#x";
            // One edit in three removes 1 to 8 characters (erase stops at the end of the text);
            // the others overwrite one. The alphabet favours JSON syntax, so that damage reaches
            // deeper than the first stray character.
            if (next() % 3 == 0) text.erase(at, 1 + next() % 8);
            else text[at] = alphabet[next() % (sizeof alphabet - 1)];
        }
        try {
            Scenario sc = parse_scenario(text);
            // Damage can leave a scenario that still parses, so its loggers are built too: the
            // builder has to cope with whatever the parser lets through.
            for (const LoggerConfig &l : sc.loggers) LoggerData::build(l, sc.seed, 484756200);
        } catch (const ScenarioError &) {
            ++refused;
        }
        Bytes b = image;
        for (int k = 0; k < 1 + int(next() % 6); ++k) b[next() % b.size()] = uint8_t(next());
        // Gives a length from 0 to 39 bytes more than before; added bytes are zero. Cut headers,
        // cut parameters and trailing data all occur.
        b.resize(next() % (b.size() + 40));
        Image im;
        std::string err;
        if (Image::from_bytes(b, im, err)) {
            uint8_t block[128];
            // Offsets 0 to 24 blocks: 24 blocks of 128 fill the 3072-byte area, so the last choice
            // starts right behind it and must be refused, not read.
            im.read_param(2048 + 128 * (next() % 25), 128, block);
            for (size_t i = 0; i < im.anz_lkan(); ++i) (void)im.channel(i);
            // The header and a full parameter area are the most an accepted image may hold,
            // whatever its damaged length fields say.
            EXPECT_LE(im.bytes().size(), 66u + 3072);
        }
    }
    // Makes sure the edits do reach the error paths; if nearly all texts were still accepted, the
    // loop would prove little.
    EXPECT_GT(refused, 100);
}
