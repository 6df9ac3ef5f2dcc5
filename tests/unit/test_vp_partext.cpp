// The parameter text file: the exact lines written, the real-number rule, the fields that come
// back, and the reader's key rules and malformed lines.
#include <merix/vp.h>

#include "msg_recorder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Every field set, each to a value of its own, so that a swapped or lost field shows.
void fill_record(int anz, int size)
{
    vp_dinfo_init();
    vp_dinfo_t &d = vp_dinfo;
    // These braces assign by position. A member added or moved in the structure shifts the values
    // after it, often without a compile error.
    d.nodeinfo = {1, 470000001, 0x11, 0x22};
    d.dyn = {16, 16, 0x21, 3, 470000002, 0x80, 17, 1024, 4096, 0x100000, 2, 77, 0x42, 5};
    d.osdata.tk_flag = 204;
    d.osdata.sno = 0x12AB34;
    d.osdata.gsm_typ = 2, d.osdata.hk_bitmask = 15, d.osdata.alarm_typ = 3, d.osdata.hw_pos = 4;
    d.osdata.anz_lkan = static_cast<uint8_t>(anz);
    d.osdata.size_lkan = static_cast<uint8_t>(size);
    for (int i = 0; i < 32; ++i) d.osdata.pkan_typ[i] = static_cast<uint8_t>(i + 100);
    for (int i = 0; i < 16; ++i) {
        // The same alternation of types as in the binary image tests: even cells have type 1, odd
        // cells type 0.
        d.osdata.koeff_typ[i] = i % 2 ? 0 : 1;
        d.osdata.koeff[i].f = 0.25f * static_cast<float>(i);
    }
    d.osdata.visbits = 0x7C1F;
    d.userdata = {470000003, 4711, 255, 1, 600, 30, 60, 5, 6, 7, 8, 500, 9, 10, 11, 12, 13, "Tank 1", 1, 2};
    vp_gsmdata_t &g = d.gsmdata;
    g.gsm_mode = 1, g.gsm_feats = 2, g.modem_mintemp = -20;
    g.mail_periode = 3600, g.mail_offset = 120, g.mail_periode_alarm = 4000000000u, g.gsm_airtime = 45;
    g.gmt_versatz = -3600;
    std::strcpy(g.gsm_spin, "1234");
    std::strcpy(g.gprs_apn, "internet.apn");
    std::strcpy(g.pppuser, "user");
    std::strcpy(g.ppppass, "pass word");
    g.gsm_feat2 = 3, g.mail_format = 4;
    std::strcpy(g.webhost, "www.example.org");
    std::strcpy(g.webscript, "/in/upload.php");
    g.webport = 8080;
    std::strcpy(g.receiver_mail, "data@example.org");
    std::strcpy(g.alarm_mail_1, "a1@example.org");
    std::strcpy(g.alarm_mail_2, "a2@example.org");
    std::strcpy(g.alarm_mail_3, "a3@example.org");
    std::strcpy(g.alarm_mail_4, "a4@example.org");
    // Fills all channels whatever anz says, so that a writer going past the channel count would
    // put recognisable values into the file.
    for (int c = 0; c < MAXLKAN; ++c) {
        vp_sensordata_t &s = d.sensordata[c];
        s.offset = 0.5 + c;
        s.steilheit = -0.125 * (c + 1);
        std::snprintf(s.einheit, sizeof s.einheit, "u%d", c);
        s.alarm_hi = 1000.0 * (c + 1);
        s.alarm_low = -0.005 * (c + 1);
        s.id = 100 + c;
        s.action = static_cast<uint8_t>(8 + c);
        s.physkan = static_cast<uint8_t>(50 + c);
        s.src_index = static_cast<uint8_t>(c);
        s.sno24 = 0x010200u + static_cast<uint32_t>(c);
        s.messbits = 0x8000 + c;
        // Even channels have a sensor address, odd ones do not, although address bytes are set for
        // both.
        s.extra.ds1820_flag = c % 2 ? 0 : 1;
        for (int k = 0; k < 8; ++k) s.extra.ds1820_adr[k] = static_cast<uint8_t>(0x28 + k + c);
    }
}

class ParText : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tavo_partext_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        vp_dinfo_init();
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char *name = "p.txt") const { return (dir / name).string(); }
    // Returns the file byte for byte; binary mode keeps the CR LF line ends visible to the
    // comparisons. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    std::string written()
    {
        EXPECT_EQ(vp_par2text(path().c_str()), 0);
        std::ifstream in(path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Writes the header line and the given body, then reads the file into the record.
    int read_back(const std::string &body, const char *header = "+D V1.00\r\n")
    {
        // The temporary stream is closed at the end of the statement, so the reader on the next
        // line finds the complete file.
        std::ofstream(path("in.txt"), std::ios::binary) << header << body;
        return vp_text2par(path("in.txt").c_str());
    }
    fs::path dir;
    MsgRecorder msgs;
};

TEST_F(ParText, WritesEveryLineInOrder)
{
    fill_record(1, 40);
    std::ifstream in(fs::path(TAVO_TESTDATA_DIR) / "dinfo" / "one_channel.txt", std::ios::binary);
    std::stringstream golden;
    golden << in.rdbuf();
    // A missing reference file would give an empty text without any error from the stream, so this
    // stops the test with a clear cause.
    ASSERT_FALSE(golden.str().empty());
    EXPECT_EQ(written(), golden.str());
}

TEST_F(ParText, RealNumberRule)
{
    struct {
        double v;
        const char *text;
    } cases[] = {
        {0, "0"},
        {0.005, "5.000000e-03"},
        {1.5, "1.500000"},
        {200000, "2.000000e+05"},
        {-0.25, "-0.250000"},
        {110000, "110000.000000"},
        {110000.5, "1.100005e+05"},
        {0.01, "0.010000"},
        {-0.001, "-1.000000e-03"},
        {-1e30, "-1.000000e+30"},
    };
    vp_dinfo.osdata.anz_lkan = 1;
    for (auto &c : cases) {
        vp_dinfo.sensordata[0].alarm_hi = c.v;
        std::string text = written();
        // The line end in front of the number anchors the match at the start of a line, so "0"
        // cannot be found at the end of a longer number.
        EXPECT_NE(text.find(std::string("\r\n") + c.text + "\t sensordata[0].alarm_hi\r\n"), std::string::npos)
            << c.text;
    }
}

TEST_F(ParText, NumbersIgnoreTheUserLocale)
{
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    // Copies the name, because a later setlocale call may overwrite the string that the query
    // returned.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    vp_dinfo.osdata.anz_lkan = 1;
    vp_dinfo.sensordata[0].offset = 1.5;
    std::string text = written();
    EXPECT_EQ(read_back("2.25\t sensordata[0].offset\r\n"), 0);
    // Put back before the checks. Writing and reading have both run under the decimal comma by
    // now, and later tests must not inherit it.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_NE(text.find("1.500000\t sensordata[0].offset"), std::string::npos);
    EXPECT_DOUBLE_EQ(vp_dinfo.sensordata[0].offset, 2.25);
}

// A full record into a fresh one: only what a user may set comes back.
TEST_F(ParText, RoundTripAppliesOnlyUserFields)
{
    fill_record(48, 48);
    const vp_dinfo_t full = vp_dinfo;
    ASSERT_EQ(vp_par2text(path().c_str()), 0);
    // Clears the record, so that a field the reader does not apply shows as 0 instead of keeping
    // its old value.
    vp_dinfo_init();
    ASSERT_EQ(vp_text2par(path().c_str()), 0);
    const vp_dinfo_t &d = vp_dinfo;

    vp_dinfo_t zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&d.nodeinfo, &zero.nodeinfo, sizeof d.nodeinfo), 0);
    EXPECT_EQ(std::memcmp(&d.dyn, &zero.dyn, sizeof d.dyn), 0);
    EXPECT_EQ(std::memcmp(&d.osdata, &zero.osdata, sizeof d.osdata), 0);
    // Reading the text sets fields and leaves the image erased; nothing is encoded on the way.
    for (size_t i = 0; i < sizeof d.map; ++i) ASSERT_EQ(d.map[i], 0xFF) << i;

#define SAME(field) EXPECT_EQ(d.field, full.field) << #field
#define SAME_TEXT(field) EXPECT_STREQ(d.field, full.field) << #field
    EXPECT_EQ(d.userdata.cookie, 0u);
    EXPECT_EQ(d.userdata.general_change_flag, 0);
    EXPECT_EQ(d.userdata.period_change_flag, 0);
    SAME(userdata.logger_pin);
    SAME(userdata.periode);
    SAME(userdata.periode_offset);
    SAME(userdata.periode_alarm);
    SAME(userdata.clock_adj_value);
    SAME(userdata.hkd_reload_value);
    SAME(userdata.hkd_bits);
    SAME(userdata.user_flags);
    SAME(userdata.bus_ontime);
    SAME(userdata.rf_mode);
    SAME(userdata.sub_cnt);
    SAME(userdata.bus_min);
    SAME(userdata.bus_max);
    SAME(userdata.bus_mode);
    SAME_TEXT(userdata.loggername);
    SAME(userdata.live_mode);
    SAME(userdata.stop_mode);

    SAME(gsmdata.gsm_mode);
    SAME(gsmdata.gsm_feats);
    SAME(gsmdata.modem_mintemp);
    SAME(gsmdata.mail_periode);
    SAME(gsmdata.mail_offset);
    SAME(gsmdata.mail_periode_alarm);
    SAME(gsmdata.gsm_airtime);
    SAME(gsmdata.gmt_versatz);
    SAME(gsmdata.gsm_feat2);
    SAME(gsmdata.mail_format);
    SAME_TEXT(gsmdata.gsm_spin);
    SAME_TEXT(gsmdata.gprs_apn);
    SAME_TEXT(gsmdata.pppuser);
    SAME_TEXT(gsmdata.ppppass);
    SAME_TEXT(gsmdata.webhost);
    SAME_TEXT(gsmdata.webscript);
    SAME_TEXT(gsmdata.receiver_mail);
    SAME_TEXT(gsmdata.alarm_mail_1);
    SAME_TEXT(gsmdata.alarm_mail_2);
    SAME_TEXT(gsmdata.alarm_mail_3);
    SAME_TEXT(gsmdata.alarm_mail_4);
#undef SAME
#undef SAME_TEXT
    EXPECT_EQ(d.gsmdata.webport, 0);  // not written

    for (int c = 0; c < MAXLKAN; ++c) {
        const vp_sensordata_t &s = d.sensordata[c], &f = full.sensordata[c];
        SCOPED_TRACE(c);
        EXPECT_DOUBLE_EQ(s.offset, f.offset);
        EXPECT_DOUBLE_EQ(s.steilheit, f.steilheit);
        EXPECT_STREQ(s.einheit, f.einheit);
        EXPECT_DOUBLE_EQ(s.alarm_hi, f.alarm_hi);
        // Multiples of 0.005 have no exact binary form, so the way through decimal text may change
        // the last bits. The other reals in fill_record are exact and are compared more strictly.
        EXPECT_NEAR(s.alarm_low, f.alarm_low, 1e-9);
        // The file may name an id, but the reader does not apply it.
        EXPECT_EQ(s.id, 0);
        EXPECT_EQ(s.action, f.action);
        EXPECT_EQ(s.physkan, f.physkan);
        EXPECT_EQ(s.src_index, f.src_index);
        EXPECT_EQ(s.sno24, f.sno24);
        EXPECT_EQ(s.messbits, f.messbits);
        EXPECT_EQ(s.extra.ds1820_flag, f.extra.ds1820_flag);
        if (f.extra.ds1820_flag) { EXPECT_EQ(std::memcmp(s.extra.ds1820_adr, f.extra.ds1820_adr, 8), 0); }
    }
}

// A tab separates value and key and a line feed ends the line, so either one inside a text would
// break the format. They come back as blanks, and the last mail address proves that the lines
// after the name were still read.
TEST_F(ParText, TextsWithControlCharactersStillReadBack)
{
    fill_record(0, 32);
    std::strcpy(vp_dinfo.userdata.loggername, "a\tb\nc");
    ASSERT_EQ(vp_par2text(path().c_str()), 0);
    vp_dinfo_init();
    EXPECT_EQ(vp_text2par(path().c_str()), 0);
    EXPECT_STREQ(vp_dinfo.userdata.loggername, "a b c");
    EXPECT_STREQ(vp_dinfo.gsmdata.alarm_mail_4, "a4@example.org");
}

TEST_F(ParText, ReaderCases)
{
    struct Case {
        const char *name;
        std::string body;
        int result;
        uint32_t periode;  // userdata.periode afterwards
    };
    // A line is a value, a tab, one blank and the key. Keys that are unknown or not settable are
    // skipped without an error, while a broken line or a channel index outside 0 to 47 ends with
    // -1. Numbers wrap to the field width, so 4294967897 - 4294967296 = 601, but a number too
    // large to parse saturates at 0xFFFFFFFF.
    const Case cases[] = {
        {"header only", "", 0, 0},
        {"trailing blanks and CR after the key", "600\t userdata.periode   \r\n", 0, 600},
        {"line without CR, last line without line end", "600\t userdata.periode\n601\t userdata.periode", 0, 601},
        {"key ends at a high byte", "602\t userdata.periode\xC3\xA9xyz\r\n", 0, 602},
        {"blanks before the tab", "  603  \t userdata.periode\r\n", 0, 603},
        {"cut to the field width", "4294967897\t userdata.periode\r\n", 0, 601},
        {"huge number", "99999999999999999999999\t userdata.periode\r\n", 0, 0xFFFFFFFFu},
        {"unknown and ignored keys", "1\t foo.bar\r\n3\t osdata.anz_lkan\r\n4\t osdata.pkan_typ[31]\r\n", 0, 0},
        {"no blank after the tab", "5\tuserdata.periode\r\n", -1, 0},
        {"no tab", "5 userdata.periode\r\n", -1, 0},
        {"tab at the end", "5\t", -1, 0},
        {"empty line", "\r\n", -1, 0},
        {"lines before a malformed one stay", "700\t userdata.periode\r\nbroken\r\n9\t userdata.sub_cnt\r\n", -1,
         700},
        {"index 48", "x\t sensordata[48].einheit\r\n", -1, 0},
        {"huge index", "x\t sensordata[123456789012345678901234].einheit\r\n", -1, 0},
        {"negative index", "x\t sensordata[-1].einheit\r\n", -1, 0},
        {"no index", "x\t sensordata[].einheit\r\n", -1, 0},
        {"missing bracket", "x\t sensordata[3.einheit\r\n", -1, 0},
        {"overlong line", "5\t userdata.periode" + std::string(170, ' ') + "7\t userdata.sub_cnt\r\n", -1, 0},
    };
    for (const Case &c : cases) {
        vp_dinfo_init();
        // The recorder lives as long as the test, so boxes of earlier cases must be removed before
        // counting.
        msgs.clear();
        EXPECT_EQ(read_back(c.body), c.result) << c.name;
        EXPECT_EQ(vp_dinfo.userdata.periode, c.periode) << c.name;
        // Reading stops at the first malformed line, so the sub_cnt line after "broken" has no
        // effect. In the overlong case it shows that the tail is not taken as a line of its own.
        EXPECT_EQ(vp_dinfo.userdata.sub_cnt, 0) << c.name;
        EXPECT_EQ(msgs.boxes().size(), c.result ? 1u : 0u) << c.name;
        if (c.result && !msgs.boxes().empty()) { EXPECT_EQ(msgs.boxes()[0].level, MSG_WARNING) << c.name; }
    }
}

TEST_F(ParText, MalformedLineWarning)
{
    EXPECT_EQ(read_back("5\tuserdata.periode\r\n"), -1);
    // The quoted line keeps its tab but has lost its CR LF.
    EXPECT_EQ(msgs.last_text(), "Fkt. vp_text2par():\nError '5\tuserdata.periode'");
}

TEST_F(ParText, FieldsApplied)
{
    // Init leaves the channel count at 0, yet keys up to index 47 are applied. The preset 33 shows
    // that the id line is ignored and not stored as 44.
    vp_dinfo.sensordata[47].id = 33;
    ASSERT_EQ(read_back("Kilogram\t sensordata[47].einheit\r\n"
                        "44\t sensordata[47].id\r\n"
                        "2.5\t sensordata[5].steilheit\r\n"
                        "300\t sensordata[5].physkan\r\n"
                        "19088743\t sensordata[5].sno24\r\n"
                        "171\t sensordata[5].extra.ds1820_adr[7]\r\n"
                        "70000\t gsmdata.modem_mintemp\r\n"
                        "-5\t gsmdata.gmt_versatz\r\n"
                        "123456\t userdata.logger_pin\r\n"
                        "A name longer than twenty\t userdata.loggername\r\n"
                        "123456\t gsmdata.gsm_spin\r\n"
                        "9\t dyn.extra_flag\r\n"
                        "9\t userdata.cookie\r\n"),
              0);
    // Texts are cut to the width of their field: 6 characters for the unit, 20 for the logger name
    // and 4 for the pin.
    EXPECT_STREQ(vp_dinfo.sensordata[47].einheit, "Kilogr");
    EXPECT_EQ(vp_dinfo.sensordata[47].id, 33);
    EXPECT_DOUBLE_EQ(vp_dinfo.sensordata[5].steilheit, 2.5);
    // Integers keep their low bits: 300 becomes 44, 19088743 = 0x1234567 becomes 0x234567 in 24
    // bits, and 70000 becomes 4464.
    EXPECT_EQ(vp_dinfo.sensordata[5].physkan, 300 & 0xFF);
    EXPECT_EQ(vp_dinfo.sensordata[5].sno24, 0x234567u);
    EXPECT_EQ(vp_dinfo.sensordata[5].extra.ds1820_adr[7], 171);
    EXPECT_EQ(vp_dinfo.gsmdata.modem_mintemp, 70000 - 65536);
    EXPECT_EQ(vp_dinfo.gsmdata.gmt_versatz, -5);
    EXPECT_EQ(vp_dinfo.userdata.logger_pin, 123456 & 0xFFFF);
    EXPECT_STREQ(vp_dinfo.userdata.loggername, "A name longer than t");
    EXPECT_STREQ(vp_dinfo.gsmdata.gsm_spin, "1234");
    EXPECT_EQ(vp_dinfo.dyn.extra_flag, 0);
    EXPECT_EQ(vp_dinfo.userdata.cookie, 0u);
}

TEST_F(ParText, FileErrors)
{
    EXPECT_EQ(vp_text2par(path("missing.txt").c_str()), -1);
    EXPECT_EQ(read_back("", ""), -1);
    // The version in the header is checked before any line is applied, so the period stays 0. Text
    // after "+D V1.00" on the header line is accepted, as the last read shows.
    EXPECT_EQ(read_back("600\t userdata.periode\r\n", "+D V1.01\r\n"), -1);
    EXPECT_EQ(vp_dinfo.userdata.periode, 0u);
    EXPECT_EQ(read_back("", "+D V1.00 and more\n"), 0);
    EXPECT_EQ(vp_par2text(path("no/such/folder.txt").c_str()), -1);
    // A failed write gives -1 like a failed open; vp_write_par tells the two apart with -2.
    EXPECT_EQ(vp_par2text("/dev/full"), -1);
    // File and header errors are reported by the return value alone. A message box appears for
    // malformed lines.
    EXPECT_TRUE(msgs.boxes().empty());
}

}  // namespace
