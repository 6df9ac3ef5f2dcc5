// The dongle link against tavosim over RFC 2217: opening and the identity with each band tag,
// the reset announcements, the set-mode exchange, a dongle that never answers, and closing.
#include "msg_recorder.h"
#include "pro_link.h"
#include "sim_runner.h"

#include <merix/atomic.hpp>
#include <merix/lang.h>
#include <merix/pro.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Opens, resets and closes the link against a dongle simulated from a scenario string, then
// compares the globals the link fills (ftdi_init, pc_adr, pc_dong_frq, dongle_szPortName) with
// what the scenario says. A MsgRecorder stands before each pro_open, so the message boxes an
// opening raises can be checked too. The terminal ring, the device lister and TAVO_DONGLE outlive
// a single case, so the tests drain, reset or unset them to keep cases apart.
std::string one_dongle(const std::string &version, const std::string &band, const std::string &faults = "{}")
{
    return R"({"name": "link", "seed": 1, "dongles": [{"address": "A00001", "version": ")" + version +
           R"(", "band": ")" + band + R"(", "faults": )" + faults + R"(}], "loggers": []})";
}

// Reading empties the ring, so a second call returns only what arrived since. The character stays
// an int until the end test because a negative value marks the empty ring.
std::string drain_ring()
{
    std::string text;
    for (int c; (c = bk_asciibuffer_get()) >= 0;) text += char(c);
    return text;
}

TEST(LinkDongle, OpenLearnsAddressAndBand)
{
    // Band and name do not map one to one: 905MHz must give frequency 905 but the name "Wireless
    // Dongle 915 MHz", while 915MHz gets ",250kBit" appended. An empty band must give 433 and a
    // name without any band.
    struct Case {
        const char *version, *band;
        int frq;
        const char *name;
    } cases[] = {
        {"1.30", "868MHz", 868, "Wireless Dongle 868 MHz"},
        {"1.40", "2.4GHz", 2400, "Wireless Dongle 2.4 GHz"},
        {"1.30", "433MHz", 433, "Wireless Dongle 433 MHz"},
        {"1.30", "915MHz", 915, "Wireless Dongle 915 MHz,250kBit"},
        {"1.30", "905MHz", 905, "Wireless Dongle 915 MHz"},
        {"1.16", "", 433, "Wireless Dongle"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.band);
        MsgRecorder rec;
        auto sim = SimRunner::from_json(one_dongle(c.version, c.band));
        ASSERT_TRUE(sim->start()) << sim->error();
        // Without this, text left by an earlier case could satisfy the check for the leading "*"
        // below.
        drain_ring();
        ASSERT_EQ(pro_open(), 0) << rec.last_text();
        EXPECT_EQ(mx::load(ftdi_init), 1);
        EXPECT_EQ(mx::load(pc_adr), 0xA00001);
        EXPECT_EQ(mx::load(pc_dong_frq), c.frq);
        EXPECT_EQ(std::string(dongle_szPortName), c.name);
        EXPECT_GE(mx::load(don_res_cnt), 1);
        EXPECT_EQ(drain_ring().substr(0, 1), "*");  // the identity text reaches a terminal
        EXPECT_TRUE(rec.boxes().empty()) << rec.last_text();
        EXPECT_EQ(pro_close(), 0);
        EXPECT_EQ(mx::load(ftdi_init), 0);
    }
}

// The library gives the dongle's announcement 150 ms after the reset's edge. A sanitizer build of
// both the library and the simulator on a loaded machine misses that now and then, with nothing
// wrong: such a build tries a reset that timed out again (the right announcement is still the
// only one that counts).
int reset(int mode)
{
    int r = pro_reset(mode);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    for (int i = 0; i < 3 && r == -2; ++i) r = pro_reset(mode);
#endif
    return r;
}

TEST(LinkDongle, ResetWaitsForTheRightAnnouncement)
{
    MsgRecorder rec;
    auto sim = SimRunner::from_json(one_dongle("1.40", "2.4GHz"));
    ASSERT_TRUE(sim->start()) << sim->error();
    ASSERT_EQ(pro_open(), 0) << rec.last_text();
    sel_adr = 0x123;
    EXPECT_EQ(reset(0), 0);  // 109
    EXPECT_EQ(sel_adr, -1);
    EXPECT_EQ(reset(1), 0);  // 128
    mx::store(pc_adr, 0);
    EXPECT_EQ(reset(-1), 0);
    EXPECT_EQ(mx::load(pc_adr), 0xA00001);

    // Mode and HF channel (2.4 GHz), select.
    EXPECT_EQ(pro_set_mode(0), 0);
    EXPECT_EQ(pro_set_mode(200), 0);
    EXPECT_EQ(pro_select(0x01A2B3), 0);
    EXPECT_EQ(pro_set_mode(0), 0);
    EXPECT_EQ(pro_close(), 0);
}

// One simulated dongle gives a count of 1 for "Wireless" and for the empty prefix, which matches
// any description. The buffer receives the full description, not the prefix searched for, and may
// be null when only the count matters.
TEST(LinkDongle, FindDeviceCountsByPrefix)
{
    auto sim = SimRunner::from_json(one_dongle("1.30", "868MHz"));
    ASSERT_TRUE(sim->start()) << sim->error();
    char desc[PRO_PORTNAME_SIZE] = "";
    EXPECT_EQ(pro_find_device("Wireless", desc), 1);
    EXPECT_STREQ(desc, "Wireless Dongle");
    EXPECT_EQ(pro_find_device("", nullptr), 1);
    EXPECT_EQ(pro_find_device("FT232R USB UART", nullptr), 0);
}

// Discovery by description, with a device list of the test's own whose entries lead to tavosim.
std::vector<mx::link::DeviceInfo> listed;
// A plain function cannot capture a test's locals, so the list travels through the global that
// each case refills before it opens.
std::vector<mx::link::DeviceInfo> list_of_test(bool &ok)
{
    ok = true;
    return listed;
}

TEST(LinkDongle, DiscoveryByDescription)
{
    auto sim = SimRunner::from_json(one_dongle("1.30", "868MHz"));
    ASSERT_TRUE(sim->start()) << sim->error();
    const std::string url = sim->url(), nowhere = "rfc2217://127.0.0.1:1";
    // Nothing is expected to answer at the nowhere address, so a result of 0 proves that the entry
    // with url was chosen. With nowhere listed first as "FT232R USB UART" and url second as
    // "Wireless Dongle", going by list order alone would fail.
    struct Case {
        const char *name;
        std::vector<mx::link::DeviceInfo> devices;
        int result;
        std::vector<std::pair<int, std::string>> boxes;
    } cases[] = {
        {"none", {{url, "Some Other Device"}}, -1, {{MSG_ERROR, "No Interface 'Wireless Dongle' found!"}}},
        {"compatible only",
         {{url, "FT232R USB UART"}},
         0,
         {{MSG_WARNING,
           "No Interface 'Wireless Dongle' found, but compatible 'FT232R USB UART'!\nTrying to connect..."}}},
        {"two dongles: the first with the kept description",
         {{url, "Wireless Dongle"}, {nowhere, "Wireless Dongle"}},
         0,
         {{MSG_MESSAGE, "2 Interfaces of type 'Wireless Dongle' found, using first available!"}}},
        {"dongle preferred over compatible", {{nowhere, "FT232R USB UART"}, {url, "Wireless Dongle"}}, 0, {}},
        {"cannot be opened", {{nowhere, "Wireless Dongle"}}, -1, {{MSG_ERROR, "Opening Interface failed!"}}},
    };
    mx::link::set_lister(list_of_test);
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        MsgRecorder rec;
        listed = c.devices;
        // EXPECT rather than ASSERT keeps the loop going after a mismatch, so the lister is still
        // taken out at the end.
        EXPECT_EQ(pro_open(), c.result);
        std::vector<std::pair<int, std::string>> boxes;
        for (auto &b : rec.boxes()) boxes.emplace_back(b.level, b.text);
        // Level, text and order are compared at once, and an empty expected list means that no box
        // may appear.
        EXPECT_EQ(boxes, c.boxes);
        pro_close();
    }
    // The lister is set for the whole process; left in place, it would offer the last case's entry
    // to later tests.
    mx::link::set_lister(nullptr);
}

TEST(LinkDongle, NoDeviceAndSilentDongleAreReported)
{
    {
        MsgRecorder rec;
        setenv("TAVO_DONGLE", "rfc2217://127.0.0.1:1", 1);  // nobody listens there
        EXPECT_EQ(pro_open(), -1);
        ASSERT_EQ(rec.boxes().size(), 1u);
        EXPECT_EQ(rec.boxes()[0].level, MSG_ERROR);
        EXPECT_EQ(
            rec.boxes()[0].text,
            "No Interface 'rfc2217://127.0.0.1:1' found!\nNothing answers at 127.0.0.1:1 (Connection refused).");  // as named
        unsetenv("TAVO_DONGLE");
    }
    MsgRecorder rec;
    auto sim = SimRunner::from_json(one_dongle("1.30", "868MHz", R"({"never_announce": true})"));
    ASSERT_TRUE(sim->start()) << sim->error();
    EXPECT_EQ(pro_open(), -1);
    ASSERT_FALSE(rec.boxes().empty());
    EXPECT_EQ(rec.boxes().back().text, "No Reply from Interface! (SNO)");
    EXPECT_EQ(rec.boxes().back().level, MSG_ERROR);
    pro_close();
}

}  // namespace
