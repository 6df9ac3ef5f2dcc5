// The failure answers of loggers and dongle, produced by tavosim's named faults: for each, the
// command's result, its pending message, its progress, the retries it made, and that nothing
// was written or changed that should not have been.
#include "firmware_builder.h"
#include "test_cmd_fixture.h"

#include <merix/lang.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

using namespace cmdtest;

// Runs one engine command per table row against a simulated logger and dongle with a fault
// switched on. run_case starts a fresh Session, lets the row's setup bring vp_dinfo into the
// needed state, marks the session log, runs the command and compares result, pending message and
// percentage; the row's check then mostly counts the packets sent since the mark. The engine's
// state lives in the library's globals, so cases run one after another, and an identification
// inside a check overwrites vp_dinfo.
constexpr int kSerial = 0x1A2B3C;
constexpr int kNewSerial = 0x1A2B99;

// With a modem, so that identification reads every block; two channels: one channel block.
std::string logger(const std::string &extra)
{
    // The extra fields follow the fixed ones, so a row can give channels a second time:
    // measure_rest_unanswered relies on its 26 channels counting and not these two.
    return R"({ "serial": "0x1A2B3C", "name": "Answers", "period": 86400, "stop_mode": 123,
                "gsm_typ": 1, "gsm": {}, "channels": [)" +
           channels(2) + "]" + (extra.empty() ? "" : ", " + extra) + " }";
}

std::string faults(const std::string &json) { return "\"faults\": " + json; }

template <class... Args> std::string text(const char *format, Args... args)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

size_t sent(const Session &s, int radio_code, size_t mark) { return s.sent_packets(radio_code, mark).size(); }

// Counts frames to the dongle by frame code, where sent looks at the radio packets carried inside
// them. The mark is capped at the number of frames, so that the start cannot lie past the end.
size_t frames_sent(const Session &s, int code, size_t mark)
{
    auto f = s.sent_frames();
    return size_t(std::count_if(f.begin() + long(std::min(mark, f.size())), f.end(),
                                [code](const SentFrame &x) { return x.code == code; }));
}

// Names the logger to look for without contacting it, so that the command under test makes the
// first contact itself.
void select_only(int sno)
{
    vp_dinfo.nodeinfo.valid = 0;
    vp_dinfo.nodeinfo.sel_sno = uint32_t(sno);
}

// Changes the name in the PC's copy only. Composing must find exactly block 1 changed, so a
// following write sends one block, at 2048 + 128 = 0x0880, the address in the expected messages.
void rename_logger(const char *name)
{
    std::strcpy(vp_dinfo.userdata.loggername, name);
    ASSERT_GT(vp_dinfo_compose(1), 0);
    ASSERT_EQ(vp_dinfo.dyn.dirty_bits, 1u << 1);
}

// One row of a table. A nullptr for setup or check leaves the function empty, the same as leaving
// the field out.
struct Case {
    const char *name;
    std::string logger;  // further fields of the logger
    std::string dongle;  // further fields of the dongle
    int cmd;
    int result;
    std::string text;                                        // the pending message, exact
    int percent;                                             // bk_transfer_percent at the end; -1: not looked at
    std::function<void(Session &)> setup = {};               // default: identify the logger
    std::function<void(Session &, size_t mark)> check = {};  // what else must (not) have happened
    std::function<bool()> cancel_when = {};                  // a looping command: cancelled then
};

void run_case(const Case &c)
{
    SCOPED_TRACE(c.name);
    Session s;
    ASSERT_TRUE(s.start(scenario(logger(c.logger), c.dongle)));
    if (c.setup) c.setup(s);
    else ASSERT_EQ(s.identify(kSerial), 0) << Session::pending();
    // An ASSERT inside setup only leaves that function; without this test the command would run on
    // a half prepared state.
    if (::testing::Test::HasFatalFailure()) return;
    s.messages().clear();
    // Taken after setup, so that the packets of its identification are not counted as the
    // command's.
    size_t mark = s.mark();
    int result;
    if (c.cancel_when) {
        s.post(c.cmd);
        // Not fatal: even if the condition never came, the looping command must still be cancelled
        // below.
        EXPECT_TRUE(Session::wait_for(c.cancel_when, 30000));
        bk_set_command(BK_CANCEL);
        ASSERT_TRUE(Session::wait_idle(30000));
        result = mx::load(bk_result);
    } else {
        result = s.run(c.cmd);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Session::pending(), c.text);
    if (c.percent >= 0) { EXPECT_EQ(mx::load(bk_transfer_percent), c.percent); }
    // Each case is meant to meet its fault.
    EXPECT_FALSE(s.log_lines("fault: ").empty());
    if (c.check) c.check(s, mark);
}

TEST(CmdAnswers, IdentifyMeasureSyncClear)
{
    const Case cases[] = {
        {"block_read_unanswered", faults(R"({ "mute_codes": [123] })"), "", BK_IDENTIFY, BK_ERROR, Bk_u[0], 0,
         [](Session &) { select_only(kSerial); },
         [](Session &s, size_t m) {
             EXPECT_EQ(sent(s, 123, m), 3u);  // three attempts at the first block
             // Reading stops at the failed block, so the header is not asked for at all.
             EXPECT_EQ(sent(s, 118, m), 0u);
             EXPECT_EQ(sent(s, 125, m), 1u);  // released all the same
         }},
        // 20, 30, 50, then 2 for the one channel block; the header's failure adds nothing
        {"header_of_40_bytes", faults(R"({ "header_size": 40 })"), "", BK_IDENTIFY, BK_ERROR, text(Bk_u[1], 40),
         52, [](Session &) { select_only(kSerial); },
         [](Session &s, size_t m) {
             EXPECT_EQ(sent(s, 118, m), 1u);  // a wrong size is not asked again
             EXPECT_EQ(sent(s, 125, m), 1u);
         }},
        {"header_unanswered", faults(R"({ "mute_codes": [118] })"), "", BK_IDENTIFY, BK_ERROR, Bk_u[2], 52,
         [](Session &) { select_only(kSerial); }, [](Session &s, size_t m) { EXPECT_EQ(sent(s, 118, m), 10u); }},
        {"selection_unconfirmed", "", R"("faults": { "mute_frames": [107] })", BK_IDENTIFY, BK_NO_CONNECTION, "",
         0, [](Session &) { select_only(kSerial); },
         [](Session &s, size_t m) {
             EXPECT_EQ(sent(s, 254, m), 0u);  // nobody woken, nothing read
             EXPECT_EQ(sent(s, 123, m), 0u);
         }},
        {"measure_error", faults(R"({ "measure_error": true })"), "", BK_MEASURE, BK_ERROR, Bk_u[11], 0, nullptr,
         [](Session &s, size_t m) {
             // An error answer ends the command at once, while a missing one is asked for ten
             // times, as the next row shows.
             EXPECT_EQ(sent(s, 114, m), 1u);
             EXPECT_EQ(sent(s, 113, m), 0u);  // nothing is fetched after the error
             EXPECT_EQ(vp_zeile.len, 0u);
             EXPECT_EQ(sent(s, 125, m), 1u);
         }},
        {"measure_start_unanswered", faults(R"({ "mute_codes": [114] })"), "", BK_MEASURE, BK_ERROR, Bk_u[10], 0,
         nullptr,
         [](Session &s, size_t m) {
             EXPECT_EQ(sent(s, 114, m), 10u);
             EXPECT_EQ(sent(s, 113, m), 0u);
         }},
        // wait 1 s: 1 + 2 fetches, the last one at 2 * 100 / 3
        {"measure_fetch_unanswered", faults(R"({ "mute_codes": [113] })"), "", BK_MEASURE, BK_ERROR, Bk_u[12], 66,
         nullptr,
         [](Session &s, size_t m) {
             EXPECT_EQ(sent(s, 113, m), 3u);
             EXPECT_EQ(vp_zeile.len, 0u);
             EXPECT_EQ(sent(s, 125, m), 1u);
         }},
        // 26 float channels: a first part of exactly 130 bytes, whose rest never comes
        {"measure_rest_unanswered",
         R"("data_format": 2, "channels": [)" + channels(26) + "], " + faults(R"({ "mute_codes": [111] })"), "",
         BK_MEASURE, BK_ERROR, Bk_u[12], 0, nullptr,
         [](Session &s, size_t m) {
             // 26 channels at 5 bytes make the 130 that had arrived before the rest was asked for;
             // that request is made once and not repeated.
             EXPECT_EQ(sent(s, 111, m), 1u);
             EXPECT_EQ(vp_zeile.len, 130u) << "the first part stays";
         }},
        {"clock_unanswered", faults(R"({ "mute_codes": [116] })"), "", BK_SYNC, BK_ERROR, Bk_u[7], -1,
         [](Session &s) {
             ASSERT_EQ(s.identify(kSerial), 0);
             // Marker values, written after the identification has filled both fields, so that a
             // stray write by the command would show.
             vp_dinfo.nodeinfo.pc_time = 4711;
             vp_dinfo.dyn.devicezeit = 4712;
         },
         [](Session &s, size_t m) {
             EXPECT_EQ(sent(s, 116, m), 5u);
             EXPECT_EQ(vp_dinfo.nodeinfo.pc_time, 4711u) << "no answer, no time stored";
             EXPECT_EQ(vp_dinfo.dyn.devicezeit, 4712u);
             EXPECT_EQ(sent(s, 125, m), 1u);
         }},
        {"release_unanswered", faults(R"({ "mute_codes": [125] })"), "", BK_SYNC, BK_OK, "", -1, nullptr,
         [](Session &s, size_t m) {
             // Three attempts to release the logger, and then just a warning beep: a failed
             // release does not turn the command's result into an error.
             EXPECT_EQ(sent(s, 125, m), 3u);
             auto beeps = s.messages().beeps();
             EXPECT_EQ(std::count(beeps.begin(), beeps.end(), MSG_BEEP_WARNING), 1);
         }},
        {"clear_status_3", R"("memory": { "lines": 500 }, )" + faults(R"({ "clear_status": 3 })"), "", BK_CLEAR,
         BK_ERROR, Bk_u[9], 50, nullptr,
         [](Session &s, size_t m) {
             EXPECT_EQ(sent(s, 115, m), 1u);
             // Copied before the identification, which reads the record anew from the logger.
             uint32_t before = vp_dinfo.dyn.flash_sapos;
             ASSERT_EQ(s.identify(kSerial), 0);
             EXPECT_EQ(vp_dinfo.dyn.flash_sapos, before) << "the memory stays";
             // An empty memory would pass the comparison above without proving anything.
             EXPECT_GT(before, 1000u);
         }},
    };
    for (const Case &c : cases) run_case(c);
}

TEST(CmdAnswers, Writes)
{
    auto renamed = [](Session &s) {
        ASSERT_EQ(s.identify(kSerial), 0);
        rename_logger("Renamed");
    };
    // Identifies again, which replaces the PC's renamed copy by what the logger holds; the old
    // name means that nothing was written.
    auto unchanged = [](Session &s) {
        ASSERT_EQ(s.identify(kSerial), 0);
        EXPECT_STREQ(vp_dinfo.userdata.loggername, "Answers");
    };
    const Case cases[] = {
        {"write_refused", faults(R"({ "write_status": 5 })"), "", BK_PARAM_WRITE, BK_ERROR,
         text(Bk_u[25], 5, 0x0880), 0, renamed,
         [&](Session &s, size_t m) {
             EXPECT_EQ(sent(s, 121, m), 1u);
             EXPECT_EQ(sent(s, 125, m), 0u) << "ends without releasing";
             EXPECT_EQ(mx::load(bk_transfer_total), 0);
             unchanged(s);
         }},
        // The logger wrote the block, but the PC cannot trust an answer from elsewhere.
        {"write_acknowledged_elsewhere", faults(R"({ "write_ack_from": "0BEEF0" })"), "", BK_PARAM_WRITE, BK_ERROR,
         text(Bk_u[25], 256, 0x0880), 0, renamed,
         [](Session &s, size_t m) {
             EXPECT_EQ(sent(s, 121, m), 1u);
             EXPECT_EQ(sent(s, 125, m), 0u);
             EXPECT_EQ(mx::load(bk_transfer_total), 0);
         }},
        {"write_unanswered", faults(R"({ "mute_codes": [121] })"), "", BK_PARAM_WRITE, BK_ERROR, Bk_u[26], 0,
         renamed,
         [&](Session &s, size_t m) {
             auto w = s.sent_packets(121, m);
             ASSERT_EQ(w.size(), 15u);
             for (auto &p : w) EXPECT_EQ(p.radio_args(), w[0].radio_args()) << "the same block each time";
             EXPECT_EQ(sent(s, 125, m), 0u);
             unchanged(s);
         }},
        {"new_serial_not_selectable", "", R"("faults": { "refuse_select": ["1A2B99"] })", BK_PARAM_WRITE, BK_ERROR,
         text("Download Error (Change to #%06X) (DWL-3)", kNewSerial), 0,
         [](Session &s) {
             ASSERT_EQ(s.identify(kSerial), 0);
             // The serial number belongs to the block at 2048 and the name to the next one, so
             // bits 0 and 1 are both set. Once the first block is written the logger has to be
             // selected by its new number, which the dongle refuses.
             vp_dinfo.osdata.sno = kNewSerial;
             std::strcpy(vp_dinfo.userdata.loggername, "Moved");
             vp_dinfo_compose(2);
             ASSERT_EQ(vp_dinfo.dyn.dirty_bits & 3u, 3u);
             // The record now carries the new number, but the logger must still be found under the
             // old one.
             select_only(kSerial);
         },
         [](Session &s, size_t m) {
             auto w = s.sent_packets(121, m);
             ASSERT_EQ(w.size(), 1u) << "the block after the serial change is not sent";
             // The first two arguments are the block address, high byte first: 8 and 0 give 2048,
             // the block with the serial number.
             EXPECT_EQ(w[0].radio_args()[0] << 8 | w[0].radio_args()[1], 2048);
             auto frames = s.sent_frames();
             int selects = 0;
             // A selection goes out as frame 107 with the serial number in its first four payload
             // bytes; those for the old number are left out of the count.
             for (size_t i = m; i < frames.size(); ++i)
                 selects +=
                     frames[i].code == 107 && get_bigend_u32(frames[i].payload.data()) == uint32_t(kNewSerial);
             EXPECT_EQ(selects, 10);
             EXPECT_EQ(sent(s, 125, m), 0u);
             EXPECT_EQ(mx::load(bk_transfer_total), 0);
         }},
        // 600 bytes: blocks at 2048, 2176 and 2304; the third one fails
        {"dongle_flash_block_fails", "", R"("faults": { "flash_fail_block": 3 })", BK_DONGLE_FIRMWARE, BK_ERROR,
         text(Bk_u[27], 2, 0x0900), 256 * 100 / 600,
         [](Session &s) {
             std::string path = s.put("dongle.bin", fwtest::file(fwtest::image(600), 2048));
             ASSERT_EQ(bk_load_binaryfile(path.c_str(), 2), 600);
         },
         [](Session &s, size_t m) {
             EXPECT_EQ(frames_sent(s, 131, m), 3u) << "a failed block aborts the download";
             // Two blocks of 128 bytes got through; of 600 bytes that is 42 percent, rounded down.
             EXPECT_EQ(mx::load(bk_transfer_total), 256);
             EXPECT_TRUE(s.log_lines("dongle firmware of").empty()) << "no complete image arrived";
             EXPECT_EQ(s.identify(kSerial), 0) << "the dongle works again";
         }},
    };
    for (const Case &c : cases) run_case(c);
}

TEST(CmdAnswers, ServiceCommands)
{
    // Static, because bk_pascii holds a bare pointer that the command reads after setup has
    // returned.
    static char m[] = "m";
    const Case cases[] = {
        {"text_unanswered", faults(R"({ "mute_codes": [1] })"), "", BK_ASCII, BK_ERROR, Bk_u[8], 25,
         [](Session &s) {
             ASSERT_EQ(s.identify(kSerial), 0);
             bk_pascii = m;
         },
         [](Session &s, size_t mk) { EXPECT_EQ(sent(s, 1, mk), 1u); }},
        // The loop ends on the first changed echo; the result stays 0 with the text pending.
        {"echo_changed", faults(R"({ "echo_corrupt": true })"), "", BK_ECHO, BK_OK, Bk_u[6], -1, nullptr,
         [](Session &s, size_t mk) {
             EXPECT_EQ(sent(s, 127, mk), 1u);
             // A changed echo counts neither as good nor as failed.
             EXPECT_EQ(mx::load(bk_transfer_ok), 0);
             EXPECT_EQ(mx::load(bk_transfer_fail), 0);
             EXPECT_EQ(sent(s, 125, mk), 1u);
         }},
        {"echo_unanswered", faults(R"({ "mute_codes": [127] })"), "", BK_ECHO, BK_OK, "", -1, nullptr,
         [](Session &s, size_t) {
             EXPECT_EQ(mx::load(bk_transfer_ok), 0);
             auto beeps = s.messages().beeps();
             // At least one beep for each counted failure. Unanswered echoes do not end the loop,
             // so the row cancels it after three.
             EXPECT_GE(std::count(beeps.begin(), beeps.end(), MSG_BEEP_SIMPLE), mx::load(bk_transfer_fail));
         },
         [] { return mx::load(bk_transfer_fail) >= 3; }},
        {"broadcast_unconfirmed", "", R"("faults": { "broadcast_unconfirmed": true })", BK_RADIO_OFF, BK_ERROR, "",
         1, nullptr,
         [](Session &s, size_t) {
             // identify returns -1000 less the command's result. The logger no longer answers, so
             // the broadcast did arrive although the dongle did not confirm it.
             EXPECT_EQ(s.identify(kSerial), -1000 - BK_NO_CONNECTION) << "the order reached the logger";
         }},
        {"energy_scan_unanswered", "", R"("faults": { "mute_frames": [117] })", BK_ENERGY_SCAN, BK_OK, "", -1,
         [](Session &) {
             // Filled with -7, so that the zeros checked below must have been written by the
             // command and are not left over.
             for (auto &row : bk_energyscan) row[0] = row[1] = row[2] = -7;
         },
         [](Session &, size_t) {
             EXPECT_EQ(bk_energyscan[0][0], 0);
             EXPECT_EQ(bk_energyscan[0][1], 0);
             EXPECT_EQ(bk_energyscan[0][2], 0);
         }},
    };
    for (const Case &c : cases) run_case(c);
}

}  // namespace
