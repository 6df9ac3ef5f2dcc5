// Text export of raw data files: the record stream, its line and time rules, the flags, the event
// and GSM lines, and the checked-in golden exports. Every case compares the whole text.
#include "raw_builder.h"
#include "record_time.h"

#include <merix/vp.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using rawtest::Channel;
using rawtest::crlf;
using rawtest::Image;
using rawtest::Records;

// The title line for an Image whose name and device data are left at their defaults. The expected
// texts are written with "\n", and crlf() turns them into the line ends of the export.
const char *const FIRST = "Logger: #01A2B3 'Tank 1' - MRX_EXP2 - (CGI) Expander for TAVO - (V2.60, Mai 12 2013)\n";

// The reference time of most cases, 12.05.2013 14:30:00. Expected times are this plus whole
// periods: with the 600 s of the default image the second line falls on 14:40:00.
const uint32_t T0 = sek(12, 5, 2013, 14, 30, 0);

std::string temp_path(const std::string &name)
{
    // The process id keeps test processes that run side by side from overwriting each other's
    // files.
    return testing::TempDir() + "vp_raw_" + std::to_string(getpid()) + "_" + name;
}

// Writes the raw file, reads and decodes it as the programs do, and converts it.
struct Export {
    int result = 0;
    std::string text;
};

// Leaves the decoded file in the library's global state, where convert() finds it, so load() has
// to come first. The ASSERT macros return from this function only: after a failure here the
// calling test still goes on.
void load(const Image &image, const Records &records)
{
    const std::string raw = temp_path("in.z2d");
    ASSERT_TRUE(rawtest::write_file(raw, rawtest::raw_file(image, records)));
    // The return value is the number of record bytes, the same count that Records::size() gives.
    ASSERT_EQ(vp_read_raw(raw.c_str(), 1), static_cast<int>(records.size()));
    ASSERT_EQ(vp_dinfo_extract(0), 0);
    std::filesystem::remove(raw);
}

// Works from memory alone, since load() has already deleted its input file. One load() can
// therefore serve several calls with different flags.
Export convert(unsigned flags)
{
    const std::string out = temp_path("out.txt");
    Export e;
    e.result = vp_raw_2_txt(out.c_str(), flags);
    e.text = rawtest::read_file(out);
    std::filesystem::remove(out);
    return e;
}

// Format 1 goes with 2-byte values in the records and format 2 with 4-byte floats. The three
// channels are only configured: the header shows a column just for those that occur in the
// records.
Image three_channels(uint8_t format)
{
    Image im;
    im.format = format;
    im.channels = {Channel{"oC"}, Channel{"mbar"}, Channel{"%"}};
    return im;
}

// ---- values and records ------------------------------------------------------------------

struct RecordCase {
    const char *name;
    uint8_t format;
    Records records;
    // The number of data lines, or -1 once the stream held erased memory, an unknown escape, a cut
    // record or an unknown format. Event lines do not count. The text is compared even with -1,
    // because what could be read must still be written.
    int result;
    const char *text;  // everything after the first line, "\n" for CR LF
    unsigned flags = 0;
    // Must be applied between load() and convert(), as load() decodes the file with the format of
    // the image.
    int format_after_decoding = 0;  // nonzero: dyn.std_datenformat forced after decoding
};

// A line ends when a channel number is not higher than the one before it, or when an escape record
// follows. Channel 1 and then channel 0 give two lines, the first with an empty cell for channel
// 0. The time of the next line is fixed when a line ends, still with the old period: with
// period(60) after the first value, the second line is at 14:40:00 and only the third, at
// 14:41:00, is 60 s later.
std::vector<RecordCase> record_cases()
{
    // Inside the data FE 01 stands for the byte FF and FE 00 for FE, so 42 FE 00 00 00 is the
    // float 42 FE 00 00, which is 127. A 2-byte value is stored with 32768 added: 7F FF reads as
    // -1 and 100 as -32668, while 99 is still an error code. A 4-byte value that starts with FD
    // carries an error code in its other three bytes. A plain FF is erased memory, and its byte
    // count takes a stuffed pair as one byte.
    return {
        {"no time record: 1998 and steps of the period", 2,
         Records().f32(0, 1.5f).f32(1, 2.5f).f32(0, 3).f32(1, 4), 2,
         "No,Time,#1:oC,#2:mbar\n1,01.01.1998 00:00:00,1.5,2.5\n2,01.01.1998 00:10:00,3,4\n"},
        {"time and period records", 2, Records().time(T0).period(60).f32(0, 1).f32(0, 2).f32(0, 3), 3,
         "No,Time,#1:oC\n1,12.05.2013 14:30:00,1\n2,12.05.2013 14:31:00,2\n3,12.05.2013 14:32:00,3\n"},
        {"a period record ends the line before it applies", 2,
         Records().time(T0).f32(0, 1).period(60).f32(0, 2).f32(0, 3), 3,
         "No,Time,#1:oC\n1,12.05.2013 14:30:00,1\n2,12.05.2013 14:40:00,2\n3,12.05.2013 14:41:00,3\n"},
        {"descending channels give two lines", 2, Records().f32(1, 5).f32(0, 6), 2,
         "No,Time,#1:oC,#2:mbar\n1,01.01.1998 00:00:00,,5\n2,01.01.1998 00:10:00,6\n"},
        {"2-byte values and error codes", 1,
         Records()
             .raw({0x00, 0x00, 0x05})
             .raw({0x00, 0x80, 0x00})
             .raw({0x00, 0x7F, 0xFE, 0x01})
             .raw({0x00, 0xFE, 0x01, 0xFE, 0x01})
             .raw16(0, 99)
             .raw16(0, 100),
         6,
         "No,Time,#1:oC\n1,01.01.1998 00:00:00,(NOT READY)\n2,01.01.1998 00:10:00,0 ?F:1?\n"
         "3,01.01.1998 00:20:00,-1 ?F:1?\n4,01.01.1998 00:30:00,32767 ?F:1?\n"
         "5,01.01.1998 00:40:00,(ERROR 99)\n6,01.01.1998 00:50:00,-32668 ?F:1?\n"},
        {"4-byte errors, erased float and a stuffed FE", 2,
         Records()
             .raw({0x00, 0xFD, 0x00, 0x00, 0x07})
             .raw({0x00, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01})
             .err32(0, 0x123456)
             .raw({0x00, 0x42, 0xFE, 0x00, 0x00, 0x00})
             .err32(0, 0),
         5,
         "No,Time,#1:oC\n1,01.01.1998 00:00:00,(SHORT CIRCUIT)\n2,01.01.1998 00:10:00,1e+23\n"
         "3,01.01.1998 00:20:00,(ERROR 1193046)\n4,01.01.1998 00:30:00,127\n"
         "5,01.01.1998 00:40:00,(NO VALUE)\n"},
        {"housekeeping channels, humidity limits, channel 254", 1,
         Records()
             .v16(240, 3612)
             .v16(241, 2150)
             .v16(242, 2000)
             .v16(243, 3000)
             .v16(244, 26542)
             .v16(254, 123)
             .v16(242, -5)
             .raw16(240, 5),
         3,
         "No,Time,#HK-Bat:V,#HK-Temp:oC,#HK-rH:%,#HK-BakBat:V,#HK-AirP:mbar,#255:???\n"
         "1,01.01.1998 00:00:00,3.612,21.50,100.0,3.000,1012.5,123.0\n2,01.01.1998 00:10:00,,,0.0\n"
         "3,01.01.1998 00:20:00,(NOT READY)\n"},
        {"plain FF ends the line and is skipped to the next escape", 2,
         Records().f32(0, 1).raw({0xFF, 0xFF, 0xFF}).time(T0).f32(0, 2), -1,
         "No,Time,#1:oC\n1,01.01.1998 00:00:00,1\n(*** MEMORY ERROR: 3 BYTES ***)\n2,12.05.2013 14:30:00,2\n"},
        {"erased memory after an escape writes an empty line", 2, Records().time(T0).raw({0xFF}), -1,
         "No,Time\n1,12.05.2013 14:30:00\n(*** MEMORY ERROR: 1 BYTES ***)\n"},
        {"FE 01 as a type is erased memory, a stuffed pair counts once", 2,
         Records().raw({0xFE, 0x01, 0x05, 0xFE, 0x00, 0xFF}), -1,
         "No,Time\n1,01.01.1998 00:00:00\n(*** MEMORY ERROR: 4 BYTES ***)\n"},
        {"unknown escapes", 2,
         Records()
             .f32(0, 1)
             .esc(0x09, 0x11223344)
             .f32(0, 2)
             .raw({0xFE, 0x14, 0x01, 0x02, 0xFE, 0x00})
             .time(T0)
             .f32(0, 3),
         -1,
         "No,Time,#1:oC\n1,01.01.1998 00:00:00,1\n(UNKNOWN ESC-UL 9 RECORD)\n2,01.01.1998 00:10:00,2\n"
         "(UNKNOWN ESC-X 274 RECORD)\n3,12.05.2013 14:30:00,3\n"},
        {"a value cut short by an escape is dropped, the last line kept", 2,
         Records().f32(0, 1).raw({0x01, 0x41}).time(T0).f32(1, 5), -1,
         "No,Time,#1:oC,#2:mbar\n1,01.01.1998 00:00:00,1\n2,12.05.2013 14:30:00,,5\n"},
        {"a time record cut short by a plain FF is not applied", 2,
         Records().f32(0, 1).raw({0xFE, 0x02, 0x10, 0xFF}).time(T0).f32(0, 2), -1,
         "No,Time,#1:oC\n1,01.01.1998 00:00:00,1\n2,01.01.1998 00:10:00\n"
         "(*** MEMORY ERROR: 1 BYTES ***)\n3,12.05.2013 14:30:00,2\n"},
        {"a plain FF inside a value is erased memory, not data", 1,
         Records().raw16(0, 0x8001).raw({0x00, 0x7F, 0xFF, 0xFF}).time(T0).raw16(0, 0x8002), -1,
         "No,Time,#1:oC\n1,01.01.1998 00:00:00,1 ?F:1?\n2,01.01.1998 00:10:00\n"
         "(*** MEMORY ERROR: 2 BYTES ***)\n3,12.05.2013 14:30:00,2 ?F:1?\n"},
        {"a value cut at the end of the memory", 2, Records().f32(0, 1).raw({0x01, 0x40, 0x00}), -1,
         "No,Time,#1:oC\n1,01.01.1998 00:00:00,1\n"},
        {"a lone FE at the end", 2, Records().f32(0, 1).raw({0xFE}), -1,
         "No,Time,#1:oC\n1,01.01.1998 00:00:00,1\n"},
        {"an unknown data format stops the conversion", 2, Records().v16(240, 3612).f32(0, 1).f32(0, 2), -1,
         "No,Time,#HK-Bat:V\n1,01.01.1998 00:00:00,3.612(FORMAT ERROR)\n", 0, 3},
        {"event lines", 2,
         Records().time(T0).f32(0, 1).esc(0x04, T0 + 1800).esc(0x05, T0 + 1801).esc(0x06, T0 + 1802).f32(0, 2), 2,
         "No,Time,#1:oC\n1,12.05.2013 14:30:00,1\n(Parameter changed ('1A2B3_20130512150000'))\n"
         "(New File ('1A2B3_20130512150001.z2d'))\n(Firmware Reset (12.05.2013 15:00:02 (SUN)))\n"
         "2,12.05.2013 14:40:00,2\n",
         VP_TXT_EVENTS},
        {"events without the flag still end the line", 2,
         Records().time(T0).f32(0, 1).esc(0x04, T0).esc(0x13, 0).f32(0, 2), 2,
         "No,Time,#1:oC\n1,12.05.2013 14:30:00,1\n2,12.05.2013 14:40:00,2\n"},
        {"empty memory", 2, Records(), 0, "No,Time\n"},
    };
}

// Each case loads its own file, so nothing of the previous records or of a forced format is left
// for the next one.
TEST(RawExport, RecordCases)
{
    for (const RecordCase &c : record_cases()) {
        SCOPED_TRACE(c.name);
        load(three_channels(c.format), c.records);
        if (c.format_after_decoding) vp_dinfo.dyn.std_datenformat = static_cast<uint8_t>(c.format_after_decoding);
        Export e = convert(c.flags);
        EXPECT_EQ(e.result, c.result);
        EXPECT_EQ(e.text, crlf(std::string(FIRST) + c.text));
    }
}

// ---- GSM transfer reports ----------------------------------------------------------------

uint32_t gsm(unsigned signal, unsigned code, unsigned stage, unsigned time_byte)
{
    // From the low byte up: signal, code, stage, time. gsm(0x9C, 129, 1, t) holds 9C, 81, 01 and t
    // in that order, and only the lowest 8 bits of the time have room.
    return signal | code << 8 | stage << 16 | time_byte << 24;
}

TEST(RawExport, GsmTransferLines)
{
    // The record has just the low byte of its time. The full time is the first one from the
    // reference on whose low byte matches: T0 + 64 is found directly, while the byte of T0 - 1 is
    // next reached at T0 + 255, which is 14:34:15.
    const unsigned ahead = (T0 + 64) & 0xFF;  // 14:31:04
    const unsigned behind = (T0 - 1) & 0xFF;  // wraps to 14:34:15
    // In the signal byte 0x80 is a flag and the rest is the strength: 0x9C gives 28, 0x1C gives 28
    // with "(No GPRS)", and 0 is unknown. The stage selects the wording and the meaning of the
    // code, so 130 is "Pin wrong" in stage 1 but "No APN" in stage 3. Codes and stages without a
    // text of their own are shown as numbers.
    struct {
        uint32_t u;
        const char *line;
    } cases[] = {
        {gsm(0x9C, 0, 0, ahead), "(GSM Transfer OK / Signal:28 / 12.05.2013 14:31:04)"},
        {gsm(0x1C, 0, 0, behind), "(GSM Transfer OK / Signal:28 (No GPRS) / 12.05.2013 14:34:15)"},
        {gsm(0, 0, 0, ahead), "(GSM Transfer OK / Signal:Unknown / 12.05.2013 14:31:04)"},
        {gsm(0x9C, 128, 1, ahead), "(GSM ERROR Login: No Reply from Modem / Signal:28 / 12.05.2013 14:31:04)"},
        {gsm(0x9C, 129, 1, ahead), "(GSM ERROR Login: No Net / Signal:28 / 12.05.2013 14:31:04)"},
        {gsm(0x9C, 130, 1, ahead), "(GSM ERROR Login: Pin wrong / Signal:28 / 12.05.2013 14:31:04)"},
        {gsm(0x9C, 131, 1, ahead), "(GSM ERROR Login: Code 131 / Signal:28 / 12.05.2013 14:31:04)"},
        {gsm(0x9C, 132, 1, ahead), "(GSM ERROR Login: No Response from Modem / Signal:28 / 12.05.2013 14:31:04)"},
        {gsm(0x9C, 133, 1, ahead), "(GSM ERROR Login: No SIM Card / Signal:28 / 12.05.2013 14:31:04)"},
        {gsm(0x9C, 134, 1, ahead), "(GSM ERROR Login: SIM Card Error / Signal:28 / 12.05.2013 14:31:04)"},
        {gsm(0x9C, 5, 2, ahead), "(GSM ERROR Start Transfer: Code 5 / Signal:28 / 12.05.2013 14:31:04)"},
        {gsm(0x9C, 130, 3, ahead), "(GSM ERROR Connect GPRS: No APN / Signal:28 / 12.05.2013 14:31:04)"},
        {gsm(0x9C, 255, 3, ahead), "(GSM ERROR Connect GPRS: APN Timeout / Signal:28 / 12.05.2013 14:31:04)"},
        {gsm(0x9C, 7, 3, ahead), "(GSM ERROR Connect GPRS: Code 7 / Signal:28 / 12.05.2013 14:31:04)"},
        {gsm(0x9C, 0x21, 4, ahead), "(GSM ERROR Server Transfer: Timeout 33 / Signal:28 / 12.05.2013 14:31:04)"},
        {gsm(0x9C, 3, 4, ahead), "(GSM ERROR Server Transfer: Error 3 / Signal:28 / 12.05.2013 14:31:04)"},
        {gsm(0x9C, 4, 9, ahead), "(GSM ERROR Transfer 9/4 / Signal:28 / 12.05.2013 14:31:04)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        load(three_channels(2), Records().time(T0).f32(0, 1).esc(0x13, c.u));
        Export e = convert(VP_TXT_EVENTS);
        // The GSM line ends the data line before it but is not counted itself.
        EXPECT_EQ(e.result, 1);
        EXPECT_EQ(e.text, crlf(std::string(FIRST) + "No,Time,#1:oC\n1,12.05.2013 14:30:00,1\n" + c.line + "\n"));
    }
}

TEST(RawExport, GsmLineWithoutReferenceTime)
{
    load(three_channels(2), Records().esc(0x13, gsm(0x85, 0, 0, 7)).f32(0, 1));
    Export e = convert(VP_TXT_EVENTS);
    EXPECT_EQ(e.text, crlf(std::string(FIRST) + "No,Time,#1:oC\n(GSM Transfer OK / Signal:5)\n"
                                                "1,01.01.1998 00:00:00,1\n"));
}

// ---- flags -------------------------------------------------------------------------------

Image flag_image()
{
    // The positions are chosen for round percentages of the 512 kB memory (524288 bytes): 131072
    // is 25 % and 65536 is 12.5 %.
    Image im;
    im.alarm = 0x80;
    im.flash_sapos = 131072;
    im.rtc_incpos = 65536;
    Channel temp{"oC"};
    temp.action = 0x04;
    temp.alarm_low = -10.5f;
    temp.alarm_hi = 40.25f;
    // This unit and type make the export scale by 1000 and print mbar: 1.01325 becomes 1013.25 and
    // the limits 0.5 and 1.5 become 500 and 1500. With VP_TXT_NO_TYPES the stored unit and values
    // appear unchanged.
    Channel press{"_$7", 150};
    press.action = 0x04;
    press.alarm_low = 0.5f;
    press.alarm_hi = 1.5f;
    // Its action differs from the 0x04 of the first two channels: it gets "(do.)" in the header
    // and no entry in the alarms line. The type supplies the "SDI:" that VP_TXT_NAMES adds, as 132
    // supplies "RF:" for the next channel.
    Channel sdi{"mm", 130};
    sdi.action = 0x08;
    Channel rf{"V", 132};
    // Serial number and id become part of the column title, ":ABCDE:ID(7)", with the number in
    // hexadecimal.
    rf.sno24 = 0xABCDE;
    rf.id = 7;
    im.channels = {temp, press, sdi, rf};
    return im;
}

// Records with the positions (after the type of the record that ends each line) that 0x400 shows.
struct FlagRecords {
    Records r;
    size_t end1 = 0, end2 = 0;
};

FlagRecords flag_records()
{
    FlagRecords f;
    f.r.time(T0).f32(0, 21.5f).f32(1, 1.01325f).f32(2, 12).f32(3, 3.25f).v16(240, 3612);
    // The first line ends only when the next record has been recognised. That is the escape added
    // below, whose type takes two bytes, hence the 2. It has to be taken before that record is
    // appended.
    f.end1 = f.r.size() + 2;
    // The second round leaves out channel 3, so its cell stays empty, while the error code 0 of
    // channel 1 is a cell with "(NO VALUE)". The event lies 300 s after T0 and yields 14:35:00 in
    // its text, but the data line after it keeps to the period.
    f.r.esc(0x04, T0 + 300).f32(0, 21.4f).err32(1, 0).f32(2, 13).v16(240, 3611);
    // Nothing follows the second line, so its position is the end of the records.
    f.end2 = f.r.size();
    return f;
}

TEST(RawExport, FlagCombinations)
{
    const FlagRecords fr = flag_records();
    // The shown positions are offsets into the records counted from 65536, the value that
    // flag_image() gives rtc_incpos.
    const std::string pos1 = std::to_string(65536 + fr.end1), pos2 = std::to_string(65536 + fr.end2);
    const std::string info = "Memory Size: 512 kB, 25.00% full (131072 Bytes)\n"
                             "Already uploaded Data: 12.50% (65536 Bytes)\n"
                             "Channels: 4, Firmware-Version: 2.6 (Device-Type: 18)\n"
                             "Alarm: *** <ALARM ACTIVE> ***\n";
    // VP_TXT_DECIMAL_COMMA also changes the separator to a semicolon, since a comma would split
    // the numbers. VP_TXT_TAB takes precedence for the separator and leaves the decimal comma in
    // force. VP_TXT_SCREEN adds five spaces after each separator, even before an empty cell.
    struct {
        unsigned flags;
        std::string text;
    } cases[] = {
        {0, "No,Time,#1:oC,#2:mbar,#3:mm:(do.),#4:V:ABCDE:ID(7),#HK-Bat:V\n"
            "1,12.05.2013 14:30:00,21.5,1013.25,12,3.25,3.612\n"
            "2,12.05.2013 14:40:00,21.4,(NO VALUE),13,,3.611\n"},
        {VP_TXT_DECIMAL_COMMA, "No;Time;#1:oC;#2:mbar;#3:mm:(do.);#4:V:ABCDE:ID(7);#HK-Bat:V\n"
                               "1;12.05.2013 14:30:00;21,5;1013,25;12;3,25;3,612\n"
                               "2;12.05.2013 14:40:00;21,4;(NO VALUE);13;;3,611\n"},
        {VP_TXT_DECIMAL_COMMA | VP_TXT_SCREEN,
         "No;     Time;     #1:oC;     #2:mbar;     #3:mm:(do.);     #4:V:ABCDE:ID(7);     #HK-Bat:V\n"
         "1;     12.05.2013 14:30:00;     21,5;     1013,25;     12;     3,25;     3,612\n"
         "2;     12.05.2013 14:40:00;     21,4;     (NO VALUE);     13;     ;     3,611\n"},
        {VP_TXT_TAB, "No\tTime\t#1:oC\t#2:mbar\t#3:mm:(do.)\t#4:V:ABCDE:ID(7)\t#HK-Bat:V\n"
                     "1\t12.05.2013 14:30:00\t21.5\t1013.25\t12\t3.25\t3.612\n"
                     "2\t12.05.2013 14:40:00\t21.4\t(NO VALUE)\t13\t\t3.611\n"},
        {VP_TXT_TAB | VP_TXT_DECIMAL_COMMA, "No\tTime\t#1:oC\t#2:mbar\t#3:mm:(do.)\t#4:V:ABCDE:ID(7)\t#HK-Bat:V\n"
                                            "1\t12.05.2013 14:30:00\t21,5\t1013,25\t12\t3,25\t3,612\n"
                                            "2\t12.05.2013 14:40:00\t21,4\t(NO VALUE)\t13\t\t3,611\n"},
        {VP_TXT_MEMINFO, info + "No,Time,#1:oC,#2:mbar,#3:mm:(do.),#4:V:ABCDE:ID(7),#HK-Bat:V\n"
                                "1,12.05.2013 14:30:00,21.5,1013.25,12,3.25,3.612\n"
                                "2,12.05.2013 14:40:00,21.4,(NO VALUE),13,,3.611\n"},
        {VP_TXT_NO_TYPES | VP_TXT_ALARMS, "Alarms,#1:-10.5:40.25,#2:0.5:1.5\n"
                                          "No,Time,#1:oC,#2:_$7,#3:mm:(do.),#4:V:ABCDE:ID(7),#HK-Bat:V\n"
                                          "1,12.05.2013 14:30:00,21.5,1.01325,12,3.25,3.612\n"
                                          "2,12.05.2013 14:40:00,21.4,(NO VALUE),13,,3.611\n"},
        {VP_TXT_NAMES | VP_TXT_EVENTS, "No,Time,#1:oC,#2:mbar,#3:SDI:mm:(do.),#4:RF:V:ABCDE:ID(7),#HK-Bat:V\n"
                                       "1,12.05.2013 14:30:00,21.5,1013.25,12,3.25,3.612\n"
                                       "(Parameter changed ('1A2B3_20130512143500'))\n"
                                       "2,12.05.2013 14:40:00,21.4,(NO VALUE),13,,3.611\n"},
        {VP_TXT_ALARMS | VP_TXT_DECIMAL_COMMA, "Alarms;#1:-10,5:40,25;#2:500:1500\n"
                                               "No;Time;#1:oC;#2:mbar;#3:mm:(do.);#4:V:ABCDE:ID(7);#HK-Bat:V\n"
                                               "1;12.05.2013 14:30:00;21,5;1013,25;12;3,25;3,612\n"
                                               "2;12.05.2013 14:40:00;21,4;(NO VALUE);13;;3,611\n"},
        {VP_TXT_MEMPOS, "No,Time,#1:oC,#2:mbar,#3:mm:(do.),#4:V:ABCDE:ID(7),#HK-Bat:V\n" + pos1 +
                            ",12.05.2013 14:30:00,21.5,1013.25,12,3.25,3.612\n" + pos2 +
                            ",12.05.2013 14:40:00,21.4,(NO VALUE),13,,3.611\n"},
        // plotix with every menu item checked
        {0x001 | 0x010 | 0x280, info + "Alarms;#1:-10,5:40,25;#2:500:1500\n"
                                       "No;Time;#1:oC;#2:mbar;#3:mm:(do.);#4:V:ABCDE:ID(7);#HK-Bat:V\n"
                                       "1;12.05.2013 14:30:00;21,5;1013,25;12;3,25;3,612\n"
                                       "(Parameter changed ('1A2B3_20130512143500'))\n"
                                       "2;12.05.2013 14:40:00;21,4;(NO VALUE);13;;3,611\n"},
    };
    // Loaded once for all combinations, so this also checks that a conversion leaves the loaded
    // data as it was for the next.
    load(flag_image(), fr.r);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        Export e = convert(c.flags);
        // Title, information, alarm and event lines never change the count: there are two data
        // lines under any of these flags.
        EXPECT_EQ(e.result, 2);
        EXPECT_EQ(e.text, crlf(std::string(FIRST) + c.text));
    }
}

// Bit 0x80 means active and decides even when the low bit is set as well, as in 0x81. The low bit
// alone reports an alarm that is only in the data, and 0 writes no line at all.
TEST(RawExport, AlarmStateLines)
{
    struct {
        uint8_t state;
        const char *line;
    } cases[] = {
        {0x00, ""},
        {0x81, "Alarm: *** <ALARM ACTIVE> ***\n"},
        {0x01, "*** (ALARM) (in data, currently not active) ***\n"},
    };
    for (const auto &c : cases) {
        Image im = three_channels(2);
        im.alarm = c.state;
        im.flash_size = 0;  // no memory: no division by zero
        load(im, Records());
        Export e = convert(VP_TXT_MEMINFO);
        EXPECT_EQ(e.text, crlf(std::string(FIRST) +
                               "Memory Size: 0 kB, 0.00% full (0 Bytes)\n"
                               "Already uploaded Data: 0.00% (0 Bytes)\n"
                               "Channels: 3, Firmware-Version: 2.6 (Device-Type: 18)\n" +
                               c.line + "No,Time\n"));
    }
}

// An appended export is complete, with its own title and header, so the file then holds the same
// text twice. Without the flag the next call replaces both.
TEST(RawExport, AppendAddsToTheFile)
{
    load(three_channels(2), Records().f32(0, 1));
    const std::string out = temp_path("append.txt");
    std::filesystem::remove(out);
    ASSERT_EQ(vp_raw_2_txt(out.c_str(), 0), 1);
    ASSERT_EQ(vp_raw_2_txt(out.c_str(), VP_TXT_APPEND), 1);
    const std::string once = std::string(FIRST) + "No,Time,#1:oC\n1,01.01.1998 00:00:00,1\n";
    EXPECT_EQ(rawtest::read_file(out), crlf(once + once));
    ASSERT_EQ(vp_raw_2_txt(out.c_str(), 0), 1);
    EXPECT_EQ(rawtest::read_file(out), crlf(once));
    std::filesystem::remove(out);
}

TEST(RawExport, NullPathWritesStandardOutput)
{
    load(three_channels(2), Records().f32(0, 1));
    // The capture has to start before the conversion, because a null path sends the text straight
    // to the standard output of the test program.
    testing::internal::CaptureStdout();
    int n = vp_raw_2_txt(nullptr, 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              crlf(std::string(FIRST) + "No,Time,#1:oC\n1,01.01.1998 00:00:00,1\n"));
}

TEST(RawExport, OutputErrors)
{
    load(three_channels(2), Records().f32(0, 1));
    EXPECT_EQ(vp_raw_2_txt(testing::TempDir().c_str(), 0), VP_TXT_E_OPEN);  // a folder
    // On Linux this device can be opened, but writing to it fails for lack of space. With buffered
    // output and so short a text, the error may not show before the buffer is flushed, so a check
    // of the single writes would not be enough. The test is skipped where the device does not
    // exist.
    if (std::filesystem::exists("/dev/full")) { EXPECT_EQ(vp_raw_2_txt("/dev/full", 0), VP_TXT_E_WRITE); }
}

// A unit that holds the separator, a double quote or a line break is a quoted cell of the
// header row; the data lines and every other cell stay as they were.
TEST(RawExport, HeaderCellsQuotedWhenTheyWouldBreakTheRow)
{
    // Quoting depends on the separator in use: "a,b" is quoted in a comma table but not in a
    // semicolon table, and a tab only matters with VP_TXT_TAB. Line breaks and double quotes need
    // it with any separator, and a quote inside is doubled. The padding of VP_TXT_SCREEN stays
    // outside the quotes. The "%n%s" must come out literally, which it would not if the unit were
    // used as a format string.
    struct {
        const char *unit;
        unsigned flags;
        const char *header;  // "\n" for CR LF
    } cases[] = {
        {"%n%s\"", 0, "No,Time,\"#1:%n%s\"\"\",#2:V\n"},
        {"a,b", 0, "No,Time,\"#1:a,b\",#2:V\n"},
        {"a,b", VP_TXT_DECIMAL_COMMA, "No;Time;#1:a,b;#2:V\n"},
        {"a;b", VP_TXT_DECIMAL_COMMA | VP_TXT_SCREEN, "No;     Time;     \"#1:a;b\";     #2:V\n"},
        {"a\tb", VP_TXT_TAB, "No\tTime\t\"#1:a\tb\"\t#2:V\n"},
        {"a\tb", 0, "No,Time,#1:a\tb,#2:V\n"},
        {"m\nx", 0, "No,Time,\"#1:m\nx\",#2:V\n"},
        {"m\rx", 0, "No,Time,\"#1:m\rx\",#2:V\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.unit);
        Image im;
        im.channels = {Channel{c.unit}, Channel{"V"}};
        load(im, Records().time(T0).f32(0, 1.5f).f32(1, 2));
        // VP_TXT_SCREEN is asked first because its case also sets VP_TXT_DECIMAL_COMMA. In the
        // other order that case would expect a line without the padding.
        const char *line = (c.flags & VP_TXT_SCREEN)          ? "1;     12.05.2013 14:30:00;     1,5;     2\n"
                           : (c.flags & VP_TXT_TAB)           ? "1\t12.05.2013 14:30:00\t1.5\t2\n"
                           : (c.flags & VP_TXT_DECIMAL_COMMA) ? "1;12.05.2013 14:30:00;1,5;2\n"
                                                              : "1,12.05.2013 14:30:00,1.5,2\n";
        const Export e = convert(c.flags);
        EXPECT_EQ(e.result, 1);
        EXPECT_EQ(e.text, crlf(std::string(FIRST) + c.header + line));
    }
}

// The name is logger data: its line breaks must not start rows of their own in the table.
TEST(RawExport, TitleLineKeepsTheNameOnOneLine)
{
    // Control characters appear as a backslash, x and two hex digits, so CR LF becomes eight
    // visible characters. A tab turns into a space. The comma stays, as the title line is not
    // split into cells.
    struct {
        const char *name, *shown;
    } cases[] = {
        {"Tank 1", "Tank 1"},
        {"A\r\n1,1.0", "A\\x0D\\x0A1,1.0"},
        {"Tab\tEsc\x1b", "Tab Esc\\x1B"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Image im;
        im.name = c.name;
        im.channels = {Channel{"oC"}};
        load(im, Records().time(T0).f32(0, 1.5f));
        const Export e = convert(0);
        EXPECT_EQ(e.result, 1);
        EXPECT_EQ(e.text, crlf(std::string("Logger: #01A2B3 '") + c.shown +
                               "' - MRX_EXP2 - (CGI) Expander for TAVO - (V2.60, Mai 12 2013)\n"
                               "No,Time,#1:oC\n1,12.05.2013 14:30:00,1.5\n"));
    }
}

// A conversion leaves the last state of each channel in vp_werte, indexed by channel number, so
// the battery is found at 240. Channel 0 occurred twice and keeps its later value 21.4, channel 3
// occurred once, and channel 5 not at all.
TEST(RawExport, WerteAfterConversion)
{
    load(flag_image(), flag_records().r);
    convert(0);
    EXPECT_EQ(vp_werte[0].count, 2);
    EXPECT_FLOAT_EQ(vp_werte[0].value, 21.4f);
    // Channel 1 ended with err32(1, 0), so this 0 is the code behind "(NO VALUE)" from its last
    // record.
    EXPECT_EQ(vp_werte[1].error, 0);
    EXPECT_STREQ(vp_werte[1].unit, "mbar");
    EXPECT_FLOAT_EQ(vp_werte[1].factor, 1000.0f);
    EXPECT_EQ(vp_werte[3].count, 1);
    EXPECT_EQ(vp_werte[5].count, 0);
    EXPECT_EQ(vp_werte[240].count, 2);
}

TEST(RawExportDeath, NoMemoryLoaded)
{
    // Something is loaded first, so that the failed read below really has a buffer to free.
    load(three_channels(2), Records());
    vp_read_raw("/nonexistent/file.z2d", 1);  // frees the buffer
    // The call ends the process, so EXPECT_EXIT runs it in a child process and looks for the
    // function name in its error output.
    EXPECT_EXIT(vp_raw_2_txt(nullptr, 0), testing::ExitedWithCode(255), "vp_rawp");
}

// ---- golden exports ----------------------------------------------------------------------

// The example export of the description, byte for byte.
TEST(RawExport, DescriptionExample)
{
    Image im;
    Channel press{"_$7", 150};
    im.channels = {Channel{"oC"}, press};
    load(
        im,
        Records().time(T0).f32(0, 21.5f).f32(1, 1.01325f).v16(240, 3612).f32(0, 21.4f).err32(1, 0).v16(240, 3611));
    Export e = convert(VP_TXT_DECIMAL_COMMA);
    EXPECT_EQ(e.result, 2);
    // The line ends are spelled out here instead of going through crlf(), so a mistake in that
    // helper could not hide a wrong line end.
    EXPECT_EQ(e.text, "Logger: #01A2B3 'Tank 1' - MRX_EXP2 - (CGI) Expander for TAVO - (V2.60, Mai 12 2013)\r\n"
                      "No;Time;#1:oC;#2:mbar;#HK-Bat:V\r\n"
                      "1;12.05.2013 14:30:00;21,5;1013,25;3,612\r\n"
                      "2;12.05.2013 14:40:00;21,4;(NO VALUE);3,611\r\n");
}

// Checked-in raw files and their expected exports with the flags of the programs.
TEST(RawExport, GoldenFiles)
{
    const std::string dir = std::string(TAVO_TESTDATA_DIR) + "/raw/";
    struct {
        const char *raw;
        unsigned flags;
        const char *txt;
        int result;
    } cases[] = {
        {"example.z2d", 0x001, "example_csv_comma.txt", 2},
        {"mixed.z2d", 0x282, "mixed_viewer.txt", -1},
        {"mixed.z2d", 0x291, "mixed_plotix.txt", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.txt);
        const std::string raw = dir + c.raw;
        // load() cannot be used, as it builds its own input and deletes it afterwards. The size of
        // these files is not known here, so any positive count will do.
        ASSERT_GT(vp_read_raw(raw.c_str(), 1), 0);
        ASSERT_EQ(vp_dinfo_extract(0), 0);
        Export e = convert(c.flags);
        EXPECT_EQ(e.result, c.result);
        // The expected file is compared as it was read, without crlf(). It must hold the CR LF
        // line ends itself, and a checkout that converts them would break the test.
        EXPECT_EQ(e.text, rawtest::read_file(dir + c.txt));
    }
}

}  // namespace
