// The GSM/GPRS dialog's checks of the modem settings, over settings a table of cases changes: the
// notes in the dialog's order, up to the first refusal.
#include <host/gsm_rules.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Puts kind, text and order of the notes into one string, each note closed by "|". No notes give
// "", and a warning followed by a refusal reads "warn: A|refuse: B|".
std::string describe(const std::vector<host::GsmNote> &notes)
{
    std::string s;
    for (const host::GsmNote &n : notes)
        s += (n.kind == host::GsmNote::Refuse ? "refuse: " : "warn: ") + n.text + "|";
    return s;
}

TEST(GsmRules, NotesPerCase)
{
    struct Case {
        const char *name;
        std::function<void(vp_gsmdata_t &)> change;
        std::string notes;
    } cases[] = {
        {"sane: 2 hr, a PIN of 4", [](vp_gsmdata_t &) {}, ""},
        {"modem off: anything goes",
         [](vp_gsmdata_t &g) {
             // A period of 1 s would be refused with the modem on, so the empty result shows that
             // the mode is looked at first.
             g.gsm_mode = 0;
             g.mail_periode = 1;
         },
         ""},
        {"stay online, 30 s",
         [](vp_gsmdata_t &g) {
             // With this value the lower limit is 1 min instead of 5, and a long period draws the
             // warning instead of a short one: 30 s is refused, 7200 s only warned about.
             g.gsm_feats = 4;
             g.mail_periode = 30;
         },
         "refuse: GSM/GPRS Period < 1 min ('Stay Online' enabled)|"},
        {"stay online, 2 hr", [](vp_gsmdata_t &g) { g.gsm_feats = 4; },
         "warn: GSM/GPRS Period >= 1h ('Stay Online' enabled)|"},
        {"4 min", [](vp_gsmdata_t &g) { g.mail_periode = 240; }, "refuse: GSM/GPRS Period < 5 min|"},
        {"30 min", [](vp_gsmdata_t &g) { g.mail_periode = 1800; }, "warn: GSM/GPRS Period >= 1h recommended|"},
        {"offset = period", [](vp_gsmdata_t &g) { g.mail_offset = 7200; }, "refuse: GSM/GPRS Offset >= Period|"},
        {"airtime over the period", [](vp_gsmdata_t &g) { g.gsm_airtime = 7201; },
         "refuse: GSM/GPRS Airtime > Period|"},
        {"alarm period = period", [](vp_gsmdata_t &g) { g.mail_periode_alarm = 7200; }, ""},
        {"alarm period over the period", [](vp_gsmdata_t &g) { g.mail_periode_alarm = 7201; },
         "refuse: GSM/GPRS Alarm Period must be 0 (= Off) or < Period and > 5 min|"},
        {"alarm period 5 min", [](vp_gsmdata_t &g) { g.mail_periode_alarm = 300; },
         "warn: GSM/GPRS Alarm Period >= 1h recommended|"},
        {"alarm period 4 min", [](vp_gsmdata_t &g) { g.mail_periode_alarm = 240; },
         "refuse: GSM/GPRS Alarm Period < 5 min|"},
        {"PIN of 3", [](vp_gsmdata_t &g) { std::strcpy(g.gsm_spin, "123"); },
         "warn: GSM Pin should have 4 or none digits|"},
        {"warnings before the refusal",
         [](vp_gsmdata_t &g) {
             // 1800 s is under the recommended hour, and an offset equal to the period is already
             // too large. The warning found first stays in the list when the refusal ends it.
             g.mail_periode = 1800;
             g.mail_offset = 1800;
         },
         "warn: GSM/GPRS Period >= 1h recommended|refuse: GSM/GPRS Offset >= Period|"},
    };
    for (const Case &c : cases) {
        // Built anew and zeroed for each case, so no change reaches the next one. Fields not set
        // below are 0 or empty.
        vp_gsmdata_t g{};
        g.gsm_mode = 1;
        // 7200 s is the 2 hr of the first case. The cases with 7200 and 7201 sit exactly on this
        // period and one second over it.
        g.mail_periode = 7200;
        std::strcpy(g.gsm_spin, "1234");
        c.change(g);
        EXPECT_EQ(describe(host::gsm_notes(g)), c.notes) << c.name;
    }
}

}  // namespace
