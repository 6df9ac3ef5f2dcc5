// The checks before a parameter transfer, over a record a table of cases changes: which finding
// comes first (refusal or question), in the order the user meets them, with its filled text.
#include <host/parameter_rules.h>

#include <merix/lang.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// A plain logger without modem: one logged channel, 10-minute period.
std::unique_ptr<vp_dinfo_t> sane_record()
{
    auto d = std::make_unique<vp_dinfo_t>();
    std::memset(d.get(), 0, sizeof *d);
    d->osdata.anz_lkan = 2;
    d->sensordata[0].action = 1;
    d->sensordata[0].physkan = 1;
    d->userdata.periode = 600;
    return d;
}

void with_gprs(vp_dinfo_t &d)
{
    d.osdata.gsm_typ = 2;
    d.gsmdata.gsm_mode = 1;
    d.gsmdata.mail_periode = 3600;
    std::snprintf(d.gsmdata.webhost, sizeof d.gsmdata.webhost, "%s", "data.example.net");
    std::snprintf(d.gsmdata.webscript, sizeof d.gsmdata.webscript, "%s", "/up.php");
}

std::string describe(const std::vector<host::Finding> &f)
{
    std::string s;
    for (const auto &x : f) s += std::to_string(int(x.kind)) + ":" + x.text + " | ";
    return s;
}

TEST(ParameterRules, FirstFindingPerCase)
{
    struct Case {
        const char *name;
        std::function<void(vp_dinfo_t &)> change;
        bool remote;
        host::Finding::Kind kind;
        std::string text;  // of the first finding; "" = no finding at all
    };
    const Case cases[] = {
        {"sane", [](vp_dinfo_t &) {}, false, host::Finding::Refuse, ""},
        {"remote without GSM", [](vp_dinfo_t &) {}, true, host::Finding::Refuse, Para[0]},
        {"period 1 s", [](vp_dinfo_t &d) { d.userdata.periode = 1; }, false, host::Finding::Refuse, Para[3]},
        {"period over 12 h", [](vp_dinfo_t &d) { d.userdata.periode = 43201; }, false, host::Finding::Refuse,
         Para[4]},
        {"offset = period", [](vp_dinfo_t &d) { d.userdata.periode_offset = 600; }, false, host::Finding::Refuse,
         Para[5]},
        {"alarm period 1 s", [](vp_dinfo_t &d) { d.userdata.periode_alarm = 1; }, false, host::Finding::Refuse,
         Para[6]},
        {"alarm period over period", [](vp_dinfo_t &d) { d.userdata.periode_alarm = 601; }, false,
         host::Finding::Refuse, Para[7]},
        {"no recording asks first",
         [](vp_dinfo_t &d) {
             d.userdata.stop_mode = host::kStopModeNoRecord;
             d.userdata.periode = 1;
         },
         false, host::Finding::Ask, "Data Recording disabled! OK?"},
        {"no channel logged", [](vp_dinfo_t &d) { d.sensordata[0].action = 0; }, false, host::Finding::Refuse,
         Para[11]},
        {"GPRS with a short period",
         [](vp_dinfo_t &d) {
             with_gprs(d);
             d.userdata.periode = 30;
         },
         false, host::Finding::WarnAndAsk, Para[8]},
        {"period over the GPRS period",
         [](vp_dinfo_t &d) {
             with_gprs(d);
             d.userdata.periode = 7200;
         },
         false, host::Finding::Refuse, Para[10]},
        {"cached values without a bus channel before",
         [](vp_dinfo_t &d) {
             d.sensordata[0].physkan = 130;
             d.sensordata[0].action = 1 | 8;
         },
         false, host::Finding::Refuse, "No Cached Values on Channel #1. Disable \"No Measure...\"-Flag."},
        {"clear on the server asks twice", [](vp_dinfo_t &d) { d.dyn.extra_flag = 1; }, false,
         host::Finding::WarnAndAsk, Para[15]},
    };
    for (const Case &c : cases) {
        auto d = sane_record();
        c.change(*d);
        const auto found = host::parameter_findings(*d, c.remote);
        if (c.text.empty()) {
            EXPECT_TRUE(found.empty()) << c.name << ": " << describe(found);
            continue;
        }
        ASSERT_FALSE(found.empty()) << c.name;
        EXPECT_EQ(found[0].kind, c.kind) << c.name;
        EXPECT_EQ(found[0].text, c.text) << c.name;
        // The walk stops at a refusal: nothing is listed after it.
        for (size_t i = 0; i + 1 < found.size(); ++i) {
            EXPECT_NE(found[i].kind, host::Finding::Refuse) << c.name;
        }
    }
}

TEST(ParameterRules, TransmissionVolume)
{
    auto d = sane_record();
    with_gprs(*d);
    d->userdata.periode = 60;  // 60 records of one channel per hour: little
    EXPECT_TRUE(host::parameter_findings(*d, false).empty()) << describe(host::parameter_findings(*d, false));
    d->gsmdata.mail_periode = 43200 * 10;  // ten days per transmission at one record a minute
    d->userdata.periode = 60;
    const auto found = host::parameter_findings(*d, false);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, host::Finding::Refuse);
    const int percent = static_cast<int>(host::transmission_percent(*d, d->gsmdata.mail_periode, 60));
    EXPECT_GT(percent, 100);
    char text[200];
    std::snprintf(text, sizeof text, Para[12], percent);
    EXPECT_EQ(found[0].text, text);
}

TEST(ParameterRules, SubtimerInStepsOfFour)
{
    for (auto [in, out] : {std::pair{0, 0}, {3, 0}, {4, 4}, {1019, 1016}, {1020, 1020}})
        EXPECT_EQ(host::corrected_subtimer(in), out) << in;
}

}  // namespace
