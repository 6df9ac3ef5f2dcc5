// The device information record: decoding with every check in its order, header A synthesis,
// change counting of the encoder, and the .z2p length rules.
#include <merix/vp.h>

#include "msg_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t SERIAL_WORD = 0xCC12AB34;  // type code 204, serial 12AB34
// Stands in header A at offset 31 and again in the user data at offset 194. Decoding returns 3
// when the two differ, so a consistent image needs the same value in both places.
constexpr uint32_t COOKIE = 470000000;
// Stored twice like the cookie, at offsets 36 and 202; a mismatch makes decoding return 4.
constexpr uint32_t PERIODE = 600;

// Takes offsets from the start of the image, without a range check. Header A fills 0 to 45, header
// B 46 to 65, and the parameter area starts at 66, so an area offset is the image offset minus 66.
uint8_t *m(int offset) { return vp_dinfo.map + offset; }

// Builds a text field the way the encoder leaves it: the text, one zero, then 0xFF up to the
// width. A text that fills the field gets no zero, as "1234" in 4 bytes. The text must not be
// longer than the width, because the copy takes its whole length.
void put_text(int offset, const char *text, int width)
{
    std::memset(m(offset), 0xFF, static_cast<size_t>(width));
    size_t n = std::strlen(text);
    std::memcpy(m(offset), text, n);
    if (n < static_cast<size_t>(width)) *m(offset + static_cast<int>(n)) = 0;
}

// A consistent image written byte by byte, independent of the encoder. Every field is in the
// form the encoder would write, so that composing it unchanged counts nothing.
void build_image(int anz, int size)
{
    // Starts from an image full of 0xFF, so bytes that are not set below, such as the gaps between
    // groups, stay in the erased state.
    vp_dinfo_init();
    // Counts the parameter area from offset 66: 768 fixed bytes plus the channel records, so 3
    // records of 40 bytes give 888. Both headers must carry the same value.
    const int length = 768 + anz * size;
    set_bigend_u16(m(0), 0x2B41);
    set_bigend_u32(m(2), SERIAL_WORD);
    *m(6) = 16;
    *m(7) = 16;
    *m(8) = 0x21;
    set_bigend_u32(m(9), 11);
    set_bigend_u32(m(13), 470001234);
    *m(17) = 0x80;
    *m(18) = 17;
    set_bigend_u32(m(19), 1024);
    set_bigend_u32(m(23), 4096);
    set_bigend_u32(m(27), 0x100000);
    set_bigend_u32(m(31), COOKIE);
    *m(35) = 1;
    set_bigend_u32(m(36), PERIODE);
    set_bigend_u32(m(40), 0x00012345);
    set_bigend_u16(m(44), static_cast<uint32_t>(length));

    set_bigend_u16(m(46), 0x2B42);
    set_bigend_u32(m(48), SERIAL_WORD);
    *m(52) = 16;
    // The mask of changed blocks, one bit for each 128 bytes of the parameter area. Zero means
    // that no block is marked.
    set_bigend_u32(m(53), 0);
    *m(57) = 0;
    set_bigend_u16(m(58), static_cast<uint32_t>(length));
    // These three offsets count from the start of the parameter area: 66 + 128 = 194 for the user
    // data, 66 + 256 = 322 for the GSM data and 66 + 768 = 834 for the channel records.
    set_bigend_u16(m(60), 128);
    set_bigend_u16(m(62), 256);
    set_bigend_u16(m(64), 768);

    uint8_t *os = m(66);
    set_bigend_u32(os, SERIAL_WORD);
    os[4] = 2, os[5] = 0x0F, os[6] = 3, os[7] = 4;
    os[8] = static_cast<uint8_t>(anz), os[9] = static_cast<uint8_t>(size);
    for (int i = 0; i < 32; ++i) os[12 + i] = static_cast<uint8_t>(i + 1);
    // Odd cells get type 0 and even cells type 1. The next line still writes a real into all 16
    // cells, so a test can tell whether a cell of type 0 was wrongly decoded or overwritten.
    for (int i = 0; i < 16; ++i) os[44 + i] = i % 2 ? 0 : 1;
    for (int i = 0; i < 16; ++i) set_bigend_f32(os + 60 + 4 * i, 0.5f * static_cast<float>(i));
    set_bigend_u32(os + 124, 0x7C1F);

    uint8_t *ud = m(194);
    set_bigend_u32(ud, COOKIE);
    set_bigend_u16(ud + 4, 4711);
    ud[6] = 0, ud[7] = 0;
    set_bigend_u32(ud + 8, PERIODE);
    set_bigend_u32(ud + 12, 30);
    set_bigend_u32(ud + 16, 60);
    ud[20] = 5, ud[21] = 6, ud[22] = 7, ud[23] = 8;
    set_bigend_u16(ud + 24, 500);
    ud[26] = 9, ud[27] = 10, ud[28] = 11, ud[29] = 12, ud[30] = 13;
    put_text(194 + 31, "Tank 1", 20);
    ud[51] = 1, ud[52] = 2;

    uint8_t *gd = m(322);
    gd[0] = 1, gd[1] = 2;
    // Stored as 16-bit two's complement, 0xFFEC, so the decoder has to extend the sign to get -20
    // back.
    set_bigend_u16(gd + 2, static_cast<uint32_t>(-20));
    set_bigend_u32(gd + 4, 3600);
    set_bigend_u32(gd + 8, 120);
    set_bigend_u32(gd + 12, 900);
    set_bigend_u32(gd + 16, 45);
    set_bigend_u32(gd + 20, static_cast<uint32_t>(-3600));
    // Fills its 4 bytes completely and therefore has no zero in the image; the next text follows
    // directly at 322 + 28.
    put_text(322 + 24, "1234", 4);
    put_text(322 + 28, "internet.apn", 42);
    put_text(322 + 70, "user", 42);
    gd[112] = 3, gd[113] = 4;
    put_text(322 + 128, "secret", 42);
    put_text(322 + 170, "www.example.org", 42);
    put_text(322 + 212, "/in/upload.php", 42);
    set_bigend_u16(gd + 254, 8080);
    put_text(322 + 256, "data@example.org", 42);
    put_text(322 + 298, "a1@example.org", 42);
    put_text(322 + 340, "a2@example.org", 42);
    // Starts at 384 and not at 340 + 42 = 382. The two bytes between stay 0xFF.
    put_text(322 + 384, "a3@example.org", 42);
    put_text(322 + 426, "a4@example.org", 42);

    for (int i = 0; i < anz; ++i) {
        uint8_t *rec = m(834 + i * size);
        set_bigend_f32(rec, 0.25f);
        set_bigend_f32(rec + 4, 2.0f);
        put_text(834 + i * size + 8, "oC", 6);
        set_bigend_f32(rec + 14, 30.0f);
        set_bigend_f32(rec + 18, -5.0f);
        set_bigend_u16(rec + 22, static_cast<uint32_t>(100 + i));
        rec[24] = 8;
        rec[25] = static_cast<uint8_t>(10 + i);
        rec[26] = 0xEE;  // src_index: also the top byte of the word that holds sno24
        rec[27] = 0x01, rec[28] = 0x02, rec[29] = static_cast<uint8_t>(i);
        set_bigend_u16(rec + 30, 0x8001);
        // The 8 address bytes occupy 32 to 39 of a record, so they exist from a record size of 40
        // on. In a 32-byte record they would run into the next one.
        if (size >= 40)
            for (int k = 0; k < 8; ++k) rec[32 + k] = static_cast<uint8_t>(0x28 + k + i);
    }
}

// The tests work on the one global vp_dinfo, so the fixture resets it before each test to keep
// values from leaking from one test into the next.
class DInfo : public ::testing::Test {
protected:
    void SetUp() override { vp_dinfo_init(); }
    MsgRecorder msgs;
};

// The comparison covers the whole structure including padding, so init has to clear the memory
// itself and not just assign the members. The erased image then fails at the first check, the
// magic of header A.
TEST_F(DInfo, InitClearsFieldsAndErasesImage)
{
    vp_dinfo.nodeinfo.valid = 1;
    vp_dinfo.userdata.periode = 5;
    vp_dinfo.map[100] = 0;
    EXPECT_EQ(vp_dinfo_init(), 0);
    vp_dinfo_t expected;
    std::memset(&expected, 0, sizeof expected);
    std::memset(expected.map, 0xFF, sizeof expected.map);
    EXPECT_EQ(std::memcmp(&vp_dinfo, &expected, sizeof expected), 0);
    EXPECT_EQ(vp_dinfo_extract(0), -1);
    EXPECT_EQ(vp_dinfo.nodeinfo.valid, 0);
}

TEST_F(DInfo, DecodesEveryGroup)
{
    build_image(2, 40);
    // Set to a nonzero value so that the zero expected below proves that decoding clears it.
    vp_dinfo.nodeinfo.sel_sno = 0x123;
    vp_dinfo.osdata.koeff[1].u = 0xDEADBEEF;  // a cell of another type keeps what it held
    ASSERT_EQ(vp_dinfo_extract(0), 0);
    const vp_dinfo_t &d = vp_dinfo;
    EXPECT_EQ(d.nodeinfo.valid, 1);
    EXPECT_EQ(d.nodeinfo.sel_sno, 0u);
    EXPECT_GT(d.nodeinfo.pc_time, 473385600u);  // after 2013
    EXPECT_EQ(d.dyn.deviceversion, 0x21);
    EXPECT_EQ(d.dyn.devicezeit, 470001234u);
    EXPECT_EQ(d.dyn.alarmzustand, 0x80);
    EXPECT_EQ(d.dyn.flash_size, 0x100000u);
    EXPECT_EQ(d.dyn.std_datenformat, 1);
    EXPECT_EQ(d.dyn.next_wake, 0x12345u);
    // The serial word is split: the top byte 0xCC becomes tk_flag and the low 24 bits become sno.
    EXPECT_EQ(d.osdata.tk_flag, 0xCC);
    EXPECT_EQ(d.osdata.sno, 0x12AB34u);
    EXPECT_EQ(d.osdata.pkan_typ[31], 32);
    EXPECT_FLOAT_EQ(d.osdata.koeff[2].f, 1.0f);
    EXPECT_EQ(d.osdata.koeff[1].u, 0xDEADBEEFu);
    EXPECT_EQ(d.osdata.visbits, 0x7C1Fu);
    EXPECT_EQ(d.userdata.logger_pin, 4711);
    EXPECT_EQ(d.userdata.bus_ontime, 500);
    EXPECT_EQ(d.userdata.bus_mode, 13);
    EXPECT_STREQ(d.userdata.loggername, "Tank 1");
    EXPECT_EQ(d.userdata.stop_mode, 2);
    EXPECT_EQ(d.gsmdata.modem_mintemp, -20);
    EXPECT_EQ(d.gsmdata.gmt_versatz, -3600);
    EXPECT_STREQ(d.gsmdata.gsm_spin, "1234");
    EXPECT_STREQ(d.gsmdata.ppppass, "secret");
    EXPECT_EQ(d.gsmdata.mail_format, 4);
    EXPECT_EQ(d.gsmdata.webport, 8080);
    EXPECT_STREQ(d.gsmdata.alarm_mail_3, "a3@example.org");
    EXPECT_STREQ(d.gsmdata.alarm_mail_4, "a4@example.org");
    const vp_sensordata_t &s = d.sensordata[1];
    EXPECT_DOUBLE_EQ(s.offset, 0.25);
    EXPECT_DOUBLE_EQ(s.alarm_low, -5.0);
    EXPECT_STREQ(s.einheit, "oC");
    EXPECT_EQ(s.id, 101);
    EXPECT_EQ(s.physkan, 11);
    EXPECT_EQ(s.src_index, 0xEE);
    // The record holds EE 01 02 01 at bytes 26 to 29. The top byte must be masked off, or the
    // result would be 0xEE010201.
    EXPECT_EQ(s.sno24, 0x010201u);
    EXPECT_EQ(s.messbits, 0x8001);
    EXPECT_EQ(s.extra.ds1820_flag, 1);
    EXPECT_EQ(s.extra.ds1820_adr[7], 0x28 + 7 + 1);
}

// The preset 7 must survive: for a 32-byte record the decoder leaves the extra part alone instead
// of clearing it, so an old value stays there until the next init.
TEST_F(DInfo, ShortRecordsCarryNoSensorAddress)
{
    build_image(1, 32);
    vp_dinfo.sensordata[0].extra.ds1820_flag = 7;
    ASSERT_EQ(vp_dinfo_extract(0), 0);
    EXPECT_EQ(vp_dinfo.sensordata[0].extra.ds1820_flag, 7);
}

// An erased port, 0xFFFF, decodes to the default 80. Other values are taken as they are: 0x0050 is
// 80 and 0x1F90 is 8080.
TEST_F(DInfo, WebportErasedOrSet)
{
    struct {
        uint8_t hi, lo;
        int port;
    } cases[] = {{0xFF, 0xFF, 80}, {0x00, 0x50, 80}, {0x1F, 0x90, 8080}};
    for (auto &c : cases) {
        build_image(0, 32);
        *m(322 + 254) = c.hi;
        *m(322 + 255) = c.lo;
        ASSERT_EQ(vp_dinfo_extract(0), 0);
        EXPECT_EQ(vp_dinfo.gsmdata.webport, c.port);
    }
}

// One corruption per decoding code, in the order the checks run.
TEST_F(DInfo, CorruptedImages)
{
    struct Case {
        const char *name;
        int anz, size;
        std::function<void()> corrupt;
        int code;
    };
    // Writes the same length into both headers. Changing one alone would stop decoding at the
    // comparison with -9 before the later checks are reached.
    auto length = [](int l) {
        set_bigend_u16(m(44), static_cast<uint32_t>(l));
        set_bigend_u16(m(58), static_cast<uint32_t>(l));
    };
    // A new check in the decoder needs its case at the matching place here. Parameter version 17
    // is answered with the positive code 16 and still counts as a failure, since valid must be 0
    // afterwards.
    const Case cases[] = {
        {"magic A", 1, 40, [] { *m(0) = '-'; }, -1},
        {"file version", 1, 40, [] { *m(6) = 15; }, -2},
        {"parameter version", 1, 40,
         [] {
             *m(7) = 17;
             *m(52) = 17;
         },
         16},
        {"data format 0", 1, 40, [] { *m(35) = 0; }, -4},
        {"data format 3", 1, 40, [] { *m(35) = 3; }, -4},
        {"length zero", 1, 40, [&] { length(0); }, -5},
        {"magic B", 1, 40, [] { *m(47) = 'C'; }, -6},
        {"serial of header B", 1, 40, [] { *m(51) ^= 1; }, -7},
        {"parameter version of header B", 1, 40, [] { *m(52) = 15; }, -8},
        {"length of header B", 1, 40, [] { set_bigend_u16(m(58), 769); }, -9},
        {"userdata offset", 1, 40, [] { set_bigend_u16(m(60), 129); }, -10},
        {"gsmdata offset", 1, 40, [] { set_bigend_u16(m(62), 0); }, -11},
        {"channel offset", 1, 40, [] { set_bigend_u16(m(64), 0xFFFF); }, -12},
        {"serial of osdata", 1, 40, [] { *m(66) = 0; }, -13},
        {"49 channels", 1, 40,
         [&] {
             *m(66 + 8) = 49;
             // Matches the length to 49 records of 32 bytes, 768 + 1568 = 2336, so that the
             // channel count is the one thing wrong.
             length(768 + 49 * 32);
             *m(66 + 9) = 32;
         },
         -14},
        {"record of 31 bytes", 1, 40,
         [&] {
             *m(66 + 9) = 31;
             length(768 + 31);
         },
         -15},
        {"48 records of 49 bytes", 1, 40,
         [&] {
             *m(66 + 8) = 48;
             *m(66 + 9) = 49;
             // 48 * 49 = 2352 bytes of records exceed the channel area, although the count of 48
             // is allowed and the length agrees. 48 records of 48 bytes, 2304 in all, still fit.
             length(768 + 48 * 49);
         },
         -15},
        {"length differs from the records", 2, 40, [&] { length(768 + 40); }, -16},
    };
    for (const Case &c : cases) {
        build_image(c.anz, c.size);
        c.corrupt();
        // Set beforehand, because build_image leaves it at 0 and the check below would otherwise
        // pass without the decoder clearing it.
        vp_dinfo.nodeinfo.valid = 1;
        EXPECT_EQ(vp_dinfo_extract(0), c.code) << c.name;
        EXPECT_EQ(vp_dinfo.nodeinfo.valid, 0) << c.name;
    }
}

// Covers both ends of the accepted range: no channels at all, and 48 records of 48 bytes. The last
// record has index 47 = 0x2F, which appears as the low byte of its sno24.
TEST_F(DInfo, LimitsOfTheChannelArea)
{
    build_image(0, 32);
    EXPECT_EQ(vp_dinfo_extract(0), 0);
    build_image(48, 48);
    EXPECT_EQ(vp_dinfo_extract(0), 0);
    EXPECT_EQ(vp_dinfo.sensordata[47].sno24, 0x01022Fu);
}

// Decoding writes fields as it goes and does not roll back. After a negative code the record can
// hold a mix of new and old values, and just valid tells that it must not be used.
TEST_F(DInfo, FailedDecodingKeepsEarlierFieldsAndReportsDebugMessages)
{
    build_image(1, 40);
    *m(51) ^= 1;
    // Has to come after build_image, whose init would clear it again.
    vp_dinfo.userdata.periode = 99;
    EXPECT_EQ(vp_dinfo_extract(0), -7);
    EXPECT_EQ(vp_dinfo.dyn.devicezeit, 470001234u);  // decoded before the failing check
    EXPECT_EQ(vp_dinfo.userdata.periode, 99u);       // not reached
    ASSERT_EQ(msgs.boxes().size(), 1u);
    EXPECT_EQ(msgs.boxes()[0].level, MSG_DEBUG);
    EXPECT_EQ(msgs.last_text(), "T_SNO: Mem: CC12AB35, Dyn: CC12AB34");

    build_image(2, 40);
    // Two records of 40 bytes need 848, but both headers now say 808. They agree with each other,
    // so the check against the channel layout is the one that fails.
    set_bigend_u16(m(44), 768 + 40);
    set_bigend_u16(m(58), 768 + 40);
    EXPECT_EQ(vp_dinfo_extract(0), -16);
    EXPECT_EQ(msgs.boxes().back().level, MSG_DEBUG);
    EXPECT_EQ(msgs.last_text(), "Parameter Difference: Dynamic: Channels/Byte: 2/40");
}

// Codes 3 and 4 are warnings: the record is decoded completely and valid is 1. When both the
// cookie and the period differ, the period wins and the result is 4.
TEST_F(DInfo, PendingParametersWarn)
{
    struct {
        uint32_t cookie_a, periode_a;
        int code;
    } cases[] = {{COOKIE + 1, PERIODE, 3}, {COOKIE, PERIODE + 1, 4}, {COOKIE + 1, PERIODE + 1, 4}};
    for (auto &c : cases) {
        build_image(1, 40);
        set_bigend_u32(m(31), c.cookie_a);
        set_bigend_u32(m(36), c.periode_a);
        EXPECT_EQ(vp_dinfo_extract(0), c.code);
        EXPECT_EQ(vp_dinfo.nodeinfo.valid, 1);
        EXPECT_STREQ(vp_dinfo.gsmdata.webhost, "www.example.org");  // decoding went on
    }
}

TEST_F(DInfo, ModeOneSynthesisesHeaderA)
{
    build_image(1, 40);
    // Fills the whole of header A with a pattern, so that any field the synthesis fails to replace
    // shows up as 0xAA.
    std::memset(m(0), 0xAA, 46);
    *m(42) = 0x12;
    *m(43) = 0x34;
    ASSERT_EQ(vp_dinfo_extract(1), 0);
    const vp_dyn_t &d = vp_dinfo.dyn;
    EXPECT_EQ(get_bigend_u16(m(0)), 0x2B41);
    EXPECT_EQ(get_bigend_u32(m(2)), SERIAL_WORD);
    EXPECT_EQ(d.deviceversion, 0);
    EXPECT_EQ(d.devicezeit, 0u);
    EXPECT_EQ(d.alarmzustand, 0);
    EXPECT_EQ(d.gsm_feldstaerke, 255);
    EXPECT_EQ(d.flash_size, 0u);
    EXPECT_EQ(d.std_datenformat, 2);
    // The word at offset 40 held AA AA 12 34. The low half is kept and the high half is dropped,
    // which gives 0x1234.
    EXPECT_EQ(d.next_wake, 0x1234u);
    // Cookie and period are copied from the user data into the new header A. That is why this mode
    // returned 0 above and not one of the pending codes 3 or 4.
    EXPECT_EQ(get_bigend_u32(m(31)), COOKIE);
    EXPECT_EQ(get_bigend_u32(m(36)), PERIODE);
    EXPECT_EQ(get_bigend_u16(m(44)), 768 + 40);
}

TEST_F(DInfo, MapEraseResetsMemoryPointers)
{
    build_image(1, 40);
    ASSERT_EQ(vp_dinfo_extract(0), 0);
    EXPECT_EQ(vp_map_erase(), 0);
    EXPECT_EQ(vp_dinfo.dyn.flash_sapos, 0u);
    // Decoding again reads the pointers from the image, which proves that the erase changed the
    // map as well as the fields. The flash size is not touched.
    ASSERT_EQ(vp_dinfo_extract(0), 0);
    EXPECT_EQ(vp_dinfo.dyn.rtc_incpos, 0u);
    EXPECT_EQ(vp_dinfo.dyn.flash_sapos, 0u);
    EXPECT_EQ(vp_dinfo.dyn.flash_size, 0x100000u);
}

// ---- encoding --------------------------------------------------------------------------------

class Compose : public DInfo {
protected:
    // Replaces the base SetUp; build_image does the init itself. Decoding the image first makes
    // fields and image agree, so that a later count comes from the change under test.
    void SetUp() override
    {
        build_image(3, 40);
        ASSERT_EQ(vp_dinfo_extract(0), 0);
    }
    // Changes the image alone. dyn.dirty_bits keeps its decoded 0, so the counts below show that
    // the encoder compares with the mask in the image.
    void set_stored_mask(uint32_t mask) { set_bigend_u32(m(53), mask); }
};

TEST_F(Compose, UnchangedRecordCountsNothingAndMeasuringLeavesTheImage)
{
    std::vector<uint8_t> before(vp_dinfo.map, vp_dinfo.map + VP_MAP_SIZE);
    EXPECT_EQ(vp_dinfo_compose(0), 0);
    vp_dinfo.userdata.periode = PERIODE + 1;
    // 600 is 0x0258 and 601 is 0x0259, so one byte differs. The 10000 is added because block 1 is
    // now changed while the stored mask is 0.
    EXPECT_EQ(vp_dinfo_compose(0), 1 + 10000);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), vp_dinfo.map));
    EXPECT_EQ(vp_dinfo.dyn.dirty_bits, 0u);
}

TEST_F(Compose, ChangeCounts)
{
    struct Case {
        const char *name;
        uint32_t stored_mask;
        std::function<void()> change;
        int count;
    };
    // The count is the number of differing bytes, plus 100000 for the extra flag, plus 10000 when
    // the mask of the blocks changed now is not equal to the stored one. A change in block 1 gives
    // 0x2: against a stored 0x2 nothing is added, against 0x3 or 0 it is. The shortened host
    // counts 5, because ".org" and its zero become a zero and four 0xFF.
    const Case cases[] = {
        {"one text byte", 0, [] { vp_dinfo.userdata.loggername[0] = 'B'; }, 1 + 10000},
        {"one text byte, block already marked", 0x2, [] { vp_dinfo.userdata.loggername[0] = 'B'; }, 1},
        {"one text byte, other blocks marked", 0x3, [] { vp_dinfo.userdata.loggername[0] = 'B'; }, 1 + 10000},
        {"extra flag only", 0, [] { vp_dinfo.dyn.extra_flag = 1; }, 100000},
        {"extra flag only, mask stored", 0x40, [] { vp_dinfo.dyn.extra_flag = 1; }, 100000 + 10000},
        {"a channel block", 0, [] { vp_dinfo.sensordata[2].physkan = 99; }, 1 + 10000},
        {"a real of a channel", 0x40, [] { vp_dinfo.sensordata[0].steilheit = 3.0; }, 1},
        {"a text shortened", 0x8, [] { std::strcpy(vp_dinfo.gsmdata.webhost, "www.example"); }, 5},
        {"nothing, mask stored", 0x40, [] {}, 10000},
    };
    for (const Case &c : cases) {
        // Rebuilds image and fields for each case, otherwise the changes and the mask of the
        // previous case would be counted too.
        SetUp();
        set_stored_mask(c.stored_mask);
        c.change();
        EXPECT_EQ(vp_dinfo_compose(0), c.count) << c.name;
    }
}

TEST_F(Compose, CommitMarksBlocksAndStamps)
{
    vp_dinfo.userdata.loggername[0] = 'B';  // area offset 159: block 1
    vp_dinfo.sensordata[1].physkan = 99;    // area offset 768 + 40 + 25: block 6
    // Mode 1 writes the image and sets a new stamp. Two changed bytes and the mask difference
    // already make 10002; the test leaves the exact sum open.
    EXPECT_GT(vp_dinfo_compose(1), 10000);
    EXPECT_EQ(vp_dinfo.dyn.dirty_bits, 0x42u);
    EXPECT_EQ(get_bigend_u32(m(53)), 0x42u);
    EXPECT_NE(vp_dinfo.userdata.cookie, COOKIE);
    EXPECT_EQ(get_bigend_u32(m(194)), vp_dinfo.userdata.cookie);
    EXPECT_EQ(*m(194 + 31), 'B');
    EXPECT_EQ(vp_dinfo_compose(0), 10000);  // nothing new, but blocks still wait to be sent

    // The marks add up over commits until a decoding replaces them.
    uint32_t stamp = vp_dinfo.userdata.cookie;
    vp_dinfo.gsmdata.gsm_mode = 0;  // block 2
    vp_dinfo.dyn.extra_flag = 5;
    // Mode 2 writes the image as well but keeps the stamp. The changed block gives mask 0x4
    // against the stored 0x42, hence the 10000, and the two are then joined to 0x46.
    EXPECT_EQ(vp_dinfo_compose(2), 1 + 100000 + 10000);
    EXPECT_EQ(vp_dinfo.userdata.cookie, stamp);
    EXPECT_EQ(vp_dinfo.dyn.dirty_bits, 0x46u);
    EXPECT_EQ(*m(57), 5);
    ASSERT_EQ(vp_dinfo_extract(0), 3);  // the logger does not yet run with the new stamp
    EXPECT_EQ(vp_dinfo.dyn.dirty_bits, 0x46u);
}

TEST_F(Compose, StampsOfQuickCommitsNeverRepeat)
{
    std::vector<uint32_t> stamps;
    for (int i = 0; i < 5; ++i) {
        vp_dinfo.userdata.live_mode = static_cast<uint8_t>(i + 10);
        vp_dinfo_compose(1);
        stamps.push_back(vp_dinfo.userdata.cookie);
    }
    // The five commits normally fall into the same second, so the stamp has to advance even when
    // the clock has not.
    for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]);
}

TEST_F(Compose, CoefficientsOfOtherTypesKeepTheirBytes)
{
    vp_dinfo.osdata.koeff[1].f = 7.0f;  // type 0
    vp_dinfo.osdata.koeff[2].f = 7.0f;  // type 1
    // Going from 1.0 to 7.0 changes 3F800000 to 40E00000, which is two bytes. The cell of type 0
    // adds nothing and keeps its 0.5 in the image.
    EXPECT_EQ(vp_dinfo_compose(2), 2 + 10000);
    EXPECT_FLOAT_EQ(get_bigend_f32(m(66 + 60 + 4)), 0.5f);
    EXPECT_FLOAT_EQ(get_bigend_f32(m(66 + 60 + 8)), 7.0f);
}

// EXPECT_EXIT runs the call in a child process, so the exit with 255 does not end the test run.
// The expected texts are regular expressions, which is why the parentheses in the last one are
// escaped.
TEST(ComposeDeathTest, InvalidChannelLayoutIsAProgrammingError)
{
    struct {
        int anz, size;
        const char *text;
    } cases[] = {
        {49, 32, "'vp_dinfo.osdata.anz_lkan<=MAXLKAN'"},
        {1, 31, "'vp_dinfo.osdata.size_lkan>=32 && "},
        {48, 49, "'vp_dinfo.osdata.size_lkan>=32 && .*<=\\(USERCODE_LOGGER-SENSORDATA\\)'"},
    };
    for (auto &c : cases) {
        vp_dinfo_init();
        vp_dinfo.osdata.anz_lkan = static_cast<uint8_t>(c.anz);
        vp_dinfo.osdata.size_lkan = static_cast<uint8_t>(c.size);
        EXPECT_EXIT(vp_dinfo_compose(0), ::testing::ExitedWithCode(255),
                    std::string("ASSERTION FAILED: ") + c.text);
    }
    vp_dinfo.osdata.anz_lkan = 255;
    vp_dinfo.osdata.size_lkan = 255;
    EXPECT_EXIT(vp_write_par("/dev/null"), ::testing::ExitedWithCode(255), "ASSERTION FAILED: 'wsize<=MAXDEVLEN'");
}

// ---- the .z2p file ----------------------------------------------------------------------------

class ParFile : public DInfo {
protected:
    // Does not call the base SetUp, so a test has to build the image it needs. The process id in
    // the folder name keeps parallel test runs apart.
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tavo_z2p_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char *name) const { return (dir / name).string(); }
    static Bytes read(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), {});
    }
    static void write(const std::string &p, const Bytes &b)
    {
        // The temporary stream is closed at the end of this statement, so the data is in the file
        // before the caller reads it.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    fs::path dir;
};

TEST_F(ParFile, WriteAndReadBack)
{
    struct {
        int anz, size;
    } layouts[] = {{0, 32}, {3, 40}, {48, 48}};
    for (auto &l : layouts) {
        build_image(l.anz, l.size);
        ASSERT_EQ(vp_dinfo_extract(0), 0);
        const std::string p = path("a.z2p");
        ASSERT_EQ(vp_write_par(p.c_str()), 0);
        Bytes file = read(p);
        // The file starts with header B: 20 header bytes and the 768 fixed bytes make 788,
        // followed by the channel records.
        ASSERT_EQ(file.size(), static_cast<size_t>(788 + l.anz * l.size));
        EXPECT_TRUE(std::equal(file.begin(), file.end(), vp_dinfo.map + 46));

        EXPECT_EQ(vp_read_par(p.c_str()), 0);
        EXPECT_EQ(vp_dinfo.nodeinfo.valid, 1);
        EXPECT_EQ(vp_dinfo.osdata.anz_lkan, l.anz);
        EXPECT_STREQ(vp_dinfo.userdata.loggername, "Tank 1");
        EXPECT_EQ(vp_dinfo.dyn.devicezeit, 0u);  // header A is synthesised, not stored
    }
}

TEST_F(ParFile, LengthRules)
{
    build_image(48, 48);
    Bytes full(vp_dinfo.map + 46, vp_dinfo.map + 46 + 788 + 48 * 48);
    // A wrong length gives -3 but the content is still decoded, so valid can be 1 together with an
    // error code. Above 3118 bytes the file is refused with -2. Ten bytes still contain magic,
    // serial and parameter version of header B, so decoding gets as far as the missing user data
    // offset and returns -10.
    struct {
        const char *name;
        size_t size;
        int code;
        int valid;
    } cases[] = {
        {"one byte more", full.size() + 1, -3, 1},
        {"longest accepted", 3118, -3, 1},
        {"one byte too long", 3119, -2, 0},
        {"much too long", 100000, -2, 0},
        {"truncated in the channel records", full.size() - 1, -3, 1},
        {"truncated in header B", 10, -10, 0},
        {"empty", 0, -3, 0},
    };
    for (auto &c : cases) {
        Bytes b = full;
        b.resize(c.size, 0x5A);
        write(path("l.z2p"), b);
        EXPECT_EQ(vp_read_par(path("l.z2p").c_str()), c.code) << c.name;
        EXPECT_EQ(vp_dinfo.nodeinfo.valid, c.valid) << c.name;
    }
}

TEST_F(ParFile, FileErrors)
{
    EXPECT_EQ(vp_read_par(path("missing.z2p").c_str()), -1);
    EXPECT_EQ(vp_read_par(dir.string().c_str()), -1);
    build_image(0, 32);
    EXPECT_EQ(vp_write_par(path("no/such/folder.z2p").c_str()), -1);
    // /dev/full can be opened but refuses the data, which separates the write error -2 from the
    // open error -1.
    EXPECT_EQ(vp_write_par("/dev/full"), -2);
}

// The code is positive, so a caller that tests for negative results alone would take this file as
// read. Valid stays 0.
TEST_F(ParFile, UnsupportedParameterVersionIsNoSuccess)
{
    build_image(0, 32);
    *m(52) = 17;
    Bytes b(vp_dinfo.map + 46, vp_dinfo.map + 46 + 788);
    write(path("v.z2p"), b);
    EXPECT_EQ(vp_read_par(path("v.z2p").c_str()), 16);
    EXPECT_EQ(vp_dinfo.nodeinfo.valid, 0);
}

}  // namespace
