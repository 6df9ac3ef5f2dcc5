// A logger's parameters by name: the lines shown are the parameter text file's, which fields take
// which values (the windows' limits), and what a parameter file brings into another logger's record.
#include <host/parameter_fields.h>

#include <merix/gl.h>
#include <merix/vp.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A logger with a modem, two channels of 40 bytes (with sensor addresses) and odd values.
std::unique_ptr<vp_dinfo_t> record()
{
    auto d = std::make_unique<vp_dinfo_t>();
    std::memset(d.get(), 0, sizeof *d);
    d->nodeinfo.pc_time = 811234567;
    d->osdata.sno = 0x1A2B3;
    d->osdata.gsm_typ = 2;
    d->osdata.hk_bitmask = 0x0B;
    d->osdata.anz_lkan = 2;
    d->osdata.size_lkan = 40;
    d->osdata.pkan_typ[0] = 1;
    d->osdata.pkan_typ[1] = 100;
    d->osdata.pkan_typ[2] = 152;
    for (int i = 3; i < 32; ++i) d->osdata.pkan_typ[i] = 255;
    d->osdata.koeff_typ[0] = 1;
    d->osdata.koeff[0].f = 0.005f;
    d->userdata.cookie = 700000000;
    d->userdata.periode = 600;
    d->userdata.hkd_bits = 1;
    d->userdata.user_flags = '0';
    std::strcpy(d->userdata.loggername, "Tank 1");
    d->gsmdata.modem_mintemp = -2000;
    d->gsmdata.gmt_versatz = -3600;
    d->gsmdata.webport = 8080;
    std::strcpy(d->gsmdata.webhost, "data.example.net");
    d->sensordata[0] = {-0.25, 1.5, "oC", 200000, 0, 7, 1, 1, 0, 0, 0, {0, {}}};
    d->sensordata[1] = {0, 1, "oC", 0, 0, 0, 1, 100, 0, 0, 0, {1, {40, 170, 16, 3, 7, 0, 0, 91}}};
    d->sensordata[2].physkan = 152;  // beyond the logger's two channels
    return d;
}

std::string value_of(const vp_dinfo_t &d, const std::string &key)
{
    for (const host::ParameterLine &l : host::parameter_lines(d))
        if (l.key == key) return l.value;
    return "<none>";
}

fs::path temp_file(const char *name) { return fs::temp_directory_path() / (std::to_string(::getpid()) + name); }

TEST(ParameterFields, LinesAreThoseOfTheParameterTextFile)
{
    auto d = record();
    vp_dinfo = *d;
    const fs::path file = temp_file("_fields.txt");
    ASSERT_EQ(vp_par2text(file.c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);  // "+D V1.00"
    const std::vector<host::ParameterLine> lines = host::parameter_lines(*d);
    ASSERT_GT(lines.size(), 150u);
    size_t i = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t tab = line.rfind("\t ");
        ASSERT_NE(tab, std::string::npos) << line;
        // The file does not carry the port; the dialog edits it, so it is shown after the script.
        if (i < lines.size() && lines[i].key == "gsmdata.webport") ++i;
        ASSERT_LT(i, lines.size());
        EXPECT_EQ(lines[i].key, line.substr(tab + 2));
        EXPECT_EQ(lines[i].value, line.substr(0, tab)) << lines[i].key;
        ++i;
    }
    EXPECT_EQ(i, lines.size());
    fs::remove(file);
    EXPECT_EQ(value_of(*d, "gsmdata.webport"), "8080");
    EXPECT_EQ(value_of(*d, "sensordata[0].alarm_hi"), "2.000000e+05");
    EXPECT_EQ(value_of(*d, "osdata.koeff[0].f"), "5.000000e-03");
    EXPECT_EQ(value_of(*d, "sensordata[2].physkan"), "<none>") << "only the logger's channels";
}

TEST(ParameterFields, SetTakesWhatTheWindowsTake)
{
    struct Case {
        std::string assignment;
        std::string error;  // part of the refusal; "" = stored
        std::string key;    // then this key shows
        std::string shown;
    } cases[] = {
        {"userdata.periode=300", "", "userdata.periode", "300"},
        {"userdata.periode=10 min", "", "userdata.periode", "600"},
        {"userdata.periode=2hr", "", "userdata.periode", "7200"},
        {"userdata.periode=0", "userdata.periode takes 1..86400 seconds, minutes ('10 min') or hours", "", ""},
        {"userdata.periode=5 days", "not '5 days'", "", ""},
        {"userdata.periode=-5", "not '-5'", "", ""},
        {"userdata.periode_alarm=0", "", "userdata.periode_alarm", "0"},
        {"userdata.logger_pin=65535", "", "userdata.logger_pin", "65535"},
        {"userdata.logger_pin=70000", "userdata.logger_pin takes 0..65535, not '70000'", "", ""},
        {"userdata.logger_pin=12a", "not '12a'", "", ""},
        {"userdata.logger_pin=", "not ''", "", ""},
        {"userdata.bus_max=240", "", "userdata.bus_max", "240"},
        {"userdata.bus_min=121", "takes 0..120", "", ""},
        {"userdata.clock_adj_value=119", "takes 120..136", "", ""},
        {"userdata.user_flags=47", "takes 48..255", "", ""},
        {"userdata.live_mode=2", "", "userdata.live_mode", "2"},
        {"userdata.stop_mode=123", "", "userdata.stop_mode", "123"},
        {"userdata.stop_mode=1", "userdata.stop_mode takes 0 or 123, not '1'", "", ""},
        {"userdata.hkd_bits=11", "", "userdata.hkd_bits", "11"},
        {"userdata.hkd_bits=5", "no housekeeping channel for bit mask 4 (osdata.hk_bitmask 11)", "", ""},
        {"userdata.hkd_bits=32", "takes 0..31", "", ""},
        {"userdata.loggername=North Well 12", "", "userdata.loggername", "North Well 12"},
        {"userdata.loggername=123456789012345678901", "takes at most 20 characters, not 21", "", ""},
        {"userdata.loggername=a\nb", "takes no control characters", "", ""},
        {"userdata.loggername=a\xff", "takes no control characters", "", ""},
        {"userdata.cookie=5", "cannot be set: identity, state and factory data stay the logger's own", "", ""},
        {"osdata.sno=5", "cannot be set", "", ""},
        {"osdata.pkan_typ[0]=5", "no parameter 'osdata.pkan_typ[0]'", "", ""},
        {"userdata.bogus=1", "no parameter 'userdata.bogus'", "", ""},
        {"periode", "'periode' is not NAME=VALUE", "", ""},
        {"=5", "is not NAME=VALUE", "", ""},
        {"gsmdata.modem_mintemp=-4000", "", "gsmdata.modem_mintemp", "-4000"},
        {"gsmdata.modem_mintemp=-4100", "takes -4000..2000", "", ""},
        {"gsmdata.mail_periode=2 hr", "", "gsmdata.mail_periode", "7200"},
        {"gsmdata.mail_periode=2000000 hr", "seconds, minutes", "", ""},
        {"gsmdata.webport=0", "takes 1..65534", "", ""},
        {"gsmdata.gsm_spin=12345", "at most 4 characters", "", ""},
        {"gsmdata.alarm_mail_2=+49 170 1234", "", "gsmdata.gsm_feats", "32"},
        {"sensordata[0].offset=-2.5e-3", "", "sensordata[0].offset", "-2.500000e-03"},
        {"sensordata[0].steilheit=1e39", "takes a number such as 1.5", "", ""},
        {"sensordata[0].steilheit=nan", "takes a number", "", ""},
        {"sensordata[0].steilheit=1,5", "not '1,5'", "", ""},
        {"sensordata[1].einheit=mbar", "", "sensordata[1].einheit", "mbar"},
        {"sensordata[1].einheit=1234567", "at most 6 characters", "", ""},
        {"sensordata[0].action=9", "", "sensordata[0].action", "9"},
        {"sensordata[0].action=16", "takes 0..15", "", ""},
        {"sensordata[0].physkan=100", "", "sensordata[0].physkan", "100"},
        {"sensordata[0].physkan=152", "a channel type this logger offers (1, 100), not 152", "", ""},
        {"sensordata[0].id=4711", "", "sensordata[0].id", "4711"},
        {"sensordata[1].extra.ds1820_adr[7]=255", "", "sensordata[1].extra.ds1820_adr[7]", "255"},
        {"sensordata[1].extra.ds1820_adr[8]=1", "no parameter", "", ""},
        {"sensordata[1].extra.ds1820_adr[0]=256", "takes 0..255", "", ""},
        {"sensordata[2].einheit=x", "this logger has 2 channels (sensordata[0] .. [1])", "", ""},
        {"sensordata[48].einheit=x", "no parameter", "", ""},
        {"sensordata[x].einheit=x", "no parameter", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.assignment);
        auto d = record();
        const vp_dinfo_t before = *d;
        const std::string error = host::set_parameter(*d, c.assignment);
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(value_of(*d, c.key), c.shown);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(std::memcmp(&before, d.get(), sizeof before), 0) << "a refused value stores nothing";
        }
    }
}

TEST(ParameterFields, FixedBuiltInChannelsAndLoggersWithoutModem)
{
    auto d = record();
    d->osdata.anz_lkan = 3;
    EXPECT_NE(host::set_parameter(*d, "sensordata[2].physkan=1").find("channel 3 is a fixed built-in channel"),
              std::string::npos);
    d->osdata.gsm_typ = 0;
    const int kept = global_miniupload_flag;
    global_miniupload_flag = 0;
    EXPECT_NE(host::set_parameter(*d, "gsmdata.webhost=x").find("this logger has no modem"), std::string::npos);
    global_miniupload_flag = 1;
    EXPECT_EQ(host::set_parameter(*d, "gsmdata.webhost=x"), "");
    global_miniupload_flag = kept;
}

// A parameter file brings exactly what the parameter text file would bring: vp_text2par is the rule.
TEST(ParameterFields, CopyBringsWhatTheTextFileBrings)
{
    auto from = record();
    from->osdata.sno = 0x777;
    from->userdata.cookie = 1;
    from->userdata.periode = 1800;
    from->userdata.general_change_flag = 9;
    std::strcpy(from->userdata.loggername, "Other");
    std::strcpy(from->gsmdata.gprs_apn, "apn.example");
    from->gsmdata.webport = 81;
    from->sensordata[0].id = 99;
    from->sensordata[0].offset = 1.5;
    from->sensordata[5].messbits = 12;
    from->sensordata[1].extra.ds1820_adr[3] = 77;

    auto to = record();
    auto by_text = record();
    vp_dinfo = *from;
    const fs::path file = temp_file("_copy.txt");
    ASSERT_EQ(vp_par2text(file.c_str()), 0);
    vp_dinfo = *by_text;
    ASSERT_EQ(vp_text2par(file.c_str()), 0);
    *by_text = vp_dinfo;
    fs::remove(file);

    host::copy_user_parameters(*from, *to);
    EXPECT_EQ(host::parameter_lines(*to).size(), host::parameter_lines(*by_text).size());
    for (const host::ParameterLine &l : host::parameter_lines(*by_text))
        EXPECT_EQ(value_of(*to, l.key), l.value) << l.key;
    EXPECT_EQ(to->sensordata[5].messbits, 12)
        << "channels beyond the logger's count too, as the file applies them";
    EXPECT_EQ(to->osdata.sno, 0x1A2B3u);
    EXPECT_EQ(to->gsmdata.webport, 8080) << "the file carries no port";
    EXPECT_EQ(to->sensordata[0].id, 7);
}

TEST(ParameterFields, ChangesListTheSettableFieldsThatDiffer)
{
    auto a = record();
    auto b = record();
    ASSERT_EQ(host::set_parameter(*b, "userdata.periode=5 min"), "");
    ASSERT_EQ(host::set_parameter(*b, "sensordata[1].einheit=K"), "");
    b->dyn.devicezeit = 5;  // not settable: never a change of parameters
    const auto changes = host::parameter_changes(*a, *b);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].key, "userdata.periode");
    EXPECT_EQ(changes[0].before, "600");
    EXPECT_EQ(changes[0].after, "300");
    EXPECT_EQ(changes[1].key, "sensordata[1].einheit");
    EXPECT_TRUE(host::parameter_changes(*a, *a).empty());
}

}  // namespace
