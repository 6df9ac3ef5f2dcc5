// Echo, text commands, the sensor scan and the dongle and radio commands against tavosim.
#include "test_cmd_fixture.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace cmdtest;

// Must equal the serial literal in logger(), because identify(kSerial) selects the simulated
// logger by it. Tests that need a silent logger put 0x0BEEF0 into the record instead, a serial no
// scenario here defines.
constexpr int kSerial = 0x1A2B3C;

// extra is one or more JSON members without a leading comma; the separator is added here only when
// extra is not empty.
std::string logger(const std::string &extra = "")
{
    return R"({ "serial": "0x1A2B3C", "name": "Service", "period": 86400, "stop_mode": 123)" +
           (extra.empty() ? "" : ", " + extra) + " }";
}

// Everything the ring buffer collects within ms.
std::string ring_text(int ms)
{
    // The loop runs for the full ms even when text arrives early, so a call whose result is
    // dropped serves to empty the buffer before a command.
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        int c;
        while ((c = bk_asciibuffer_get()) >= 0) out.push_back(char(c));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
}

// Counts frames by their own code, whereas sent_packets looks at the radio code inside frame 105.
// mark is a frame index taken from Session::mark() before the command, so earlier traffic is left
// out. Payloads are appended, so a vector passed twice keeps its old entries.
int frames_with_code(const Session &s, int code, size_t mark, std::vector<Bytes> *payloads = nullptr)
{
    int n = 0;
    auto frames = s.sent_frames();
    for (size_t i = mark; i < frames.size(); ++i) {
        if (frames[i].code != code) continue;
        ++n;
        if (payloads) payloads->push_back(frames[i].payload);
    }
    return n;
}

TEST(CmdEcho, CountsEchoesUntilCancelled)
{
    for (int cmd : {BK_ECHO, BK_ECHO_OS}) {
        SCOPED_TRACE(cmd);
        Session s;
        ASSERT_TRUE(s.start(scenario(logger())));
        ASSERT_EQ(s.identify(kSerial), 0);
        size_t mark = s.mark();
        mx::store(bk_transfer_ok, 0);  // the last test's count would end the wait at once
        // Echo does not end by itself, so it is posted and cancelled; run() would wait until its
        // time-out.
        s.post(cmd);
        ASSERT_TRUE(Session::wait_for([] { return mx::load(bk_transfer_ok) >= 20; }, 10000));
        bk_set_command(BK_CANCEL);
        ASSERT_TRUE(Session::wait_idle(10000));
        EXPECT_EQ(bk_result, BK_OK);
        EXPECT_EQ(bk_transfer_fail, 0);
        EXPECT_NEAR(bk_rssi, 190, 3);
        EXPECT_EQ(Session::pending(), "");
        // The two commands differ on the air by radio code: 127 for BK_ECHO, 251 for BK_ECHO_OS.
        int code = cmd == BK_ECHO ? 127 : 251;
        auto echoes = s.sent_packets(code, mark);
        // A packet may still be unanswered when the cancel arrives, so more can be sent than are
        // counted as echoed.
        EXPECT_GE(int(echoes.size()), bk_transfer_ok);
        ASSERT_FALSE(echoes.empty());
        EXPECT_EQ(echoes[0].radio_args().size(), 130u);
    }
}

TEST(CmdEcho, LostEchoesCountAsFailures)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger(R"("faults": { "loss_rate": 0.3 })"))));
    vp_dinfo_init();
    // Selecting the serial is enough for an echo, without identifying first; the NoLogger test
    // leaves this out and gets BK_ERROR.
    vp_dinfo.nodeinfo.sel_sno = kSerial;
    int result = BK_NO_CONNECTION;
    // At a loss rate of 0.3 the connection itself can fail, so up to five attempts are made; any
    // other result ends the loop.
    for (int attempt = 0; attempt < 5 && result == BK_NO_CONNECTION; ++attempt) {
        // Reset for each attempt, or the failures of the previous one would satisfy the wait at
        // once.
        mx::store(bk_transfer_fail, 0);
        s.post(BK_ECHO);
        // Ends on three failures or when the command has already given up, which leaves bk_command
        // at 0.
        Session::wait_for([] { return mx::load(bk_command) == 0 || mx::load(bk_transfer_fail) >= 3; }, 20000);
        bk_set_command(BK_CANCEL);
        ASSERT_TRUE(Session::wait_idle(20000));
        result = bk_result;
    }
    ASSERT_EQ(result, BK_OK);
    EXPECT_GE(bk_transfer_fail, 3);
    auto beeps = s.messages().beeps();
    EXPECT_GE(std::count(beeps.begin(), beeps.end(), MSG_BEEP_SIMPLE), 3);
}

TEST(CmdEcho, NoLogger)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger())));
    vp_dinfo_init();
    EXPECT_EQ(s.run(BK_ECHO), BK_ERROR);
    EXPECT_EQ(Session::pending(), "No Logger found (ECHO)");
}

TEST(CmdAscii, TextGoesOutAndTheLoggerStaysAwake)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger(R"("gsm_typ": 1, "gsm": {})"))));
    ASSERT_EQ(s.identify(kSerial), 0);
    // Empties the ring buffer, so that the serial found below can only come from the answer to
    // this command.
    ring_text(100);
    char text[] = "m";
    // bk_pascii is a plain pointer to this local array, which must outlive the command; run()
    // returns only after the engine is idle or its waits have expired.
    bk_pascii = text;
    size_t mark = s.mark();
    ASSERT_EQ(s.run(BK_ASCII), BK_OK) << Session::pending();
    auto sent = s.sent_packets(1, mark);
    ASSERT_EQ(sent.size(), 1u);
    // The terminating zero travels with the text: "m" goes out as two bytes.
    EXPECT_EQ(sent[0].radio_args(), (Bytes{'m', 0}));
    EXPECT_TRUE(s.sent_packets(125, mark).empty());  // not released
    EXPECT_NE(ring_text(500).find("#1A2B3C"), std::string::npos);
}

TEST(CmdAscii, NoAnswer)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger())));
    ASSERT_EQ(s.identify(kSerial), 0);
    // The text command addresses the serial in the decoded record, so changing it after the
    // identification leaves nobody to answer.
    vp_dinfo.osdata.sno = 0x0BEEF0;
    char text[] = "m";
    bk_pascii = text;
    EXPECT_EQ(s.run(BK_ASCII), BK_NO_CONNECTION);
}

// The scan as the dialog runs it: clear the table, "cs", wait for the state to leave 1.
int scan(Session &s)
{
    ds_infostring[0] = 0;
    ds_anz = 0;
    for (auto &e : dslist) {
        e.pos = DS_POS_NONE;
        e.rom[0] = 0;
    }
    // Set before the command is posted: the wait below ends when the state leaves 1, and a later
    // store could overwrite a result already reported.
    mx::store(ds_state, 1);
    char cs[] = "cs";
    bk_pascii = cs;
    if (s.run(BK_ASCII) != BK_OK) return -2;
    Session::wait_for([] { return mx::load(ds_state) != 1; }, 5000);
    // A scan still in state 1 after 5 s is stopped here and gives -3. That and the -2 above stay
    // apart from the final states 0 and -1 the tests expect.
    return ds_scan_stop() == 1 ? -3 : mx::load(ds_state);
}

// Sensor i gets identifier bytes first_rom, i, 2 to 7, position 10 + i and temperature 2000 + i,
// except that sensor 1 has position -1. For i = 2 that is position 12 and 2002, which
// RecordSequences checks by the same formulas.
std::string sensors(int n, int first_rom = 40)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += "{ \"rom\": [" + std::to_string(first_rom) + ", " + std::to_string(i) +
               ", 2, 3, 4, 5, 6, 7], \"position\": " + std::to_string(i == 1 ? -1 : 10 + i) +
               ", \"temp_centi\": " + std::to_string(2000 + i) + " }";
    }
    return out;
}

TEST(CmdSensorScan, RecordSequences)
{
    struct Case {
        const char *name;
        int sensors;
        int first_rom;
        int state;
        int anz;
    } cases[] = {
        {"two", 2, 40, 0, 2},
        {"none", 0, 40, 0, 0},
        {"rom_not_reported", 2, 0, -1, 2},  // a first identifier byte of 0 never completes
        {"more_than_the_table", 40, 40, 0, MAX_DS1820},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_TRUE(s.start(scenario(logger("\"sensors\": [" + sensors(c.sensors, c.first_rom) + "]"))));
        ASSERT_EQ(s.identify(kSerial), 0);
        EXPECT_EQ(scan(s), c.state);
        EXPECT_EQ(ds_anz, c.anz);
        // An incomplete scan has no finished rows to compare, only its state and count.
        if (c.state != 0) continue;
        for (int i = 0; i < c.anz; ++i) {
            EXPECT_EQ(dslist[i].index, i);
            EXPECT_EQ(dslist[i].pos, i == 1 ? -1 : 10 + i);
            EXPECT_EQ(dslist[i].temp, 2000 + i);
            EXPECT_EQ(dslist[i].rom[1], i);
        }
    }
}

TEST(CmdSensorScan, PositionWriteShowsInTheNextScan)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger("\"sensors\": [" + sensors(2) + "]"))));
    ASSERT_EQ(s.identify(kSerial), 0);
    ASSERT_EQ(scan(s), 0);
    // Gives sensor 1, which starts at position -1, the position 7. scan() clears the table first,
    // so the 7 read back was reported by the logger.
    char cw[] = "cw1,7";
    bk_pascii = cw;
    ASSERT_EQ(s.run(BK_ASCII), BK_OK);
    ASSERT_EQ(scan(s), 0);
    EXPECT_EQ(dslist[1].pos, 7);
}

TEST(CmdSensorScan, SilentLoggerLeavesTheScanToTheCaller)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger("\"sensors\": [" + sensors(2) + "]"))));
    ASSERT_EQ(s.identify(kSerial), 0);
    vp_dinfo.osdata.sno = 0x0BEEF0;
    // scan() returns before its wait and leaves the state at 1; the caller must then call
    // ds_scan_stop(), which returns 1 for a scan still open and sets the state to -1.
    EXPECT_EQ(scan(s), -2);
    EXPECT_EQ(ds_state, 1);
    EXPECT_EQ(ds_scan_stop(), 1);
    EXPECT_EQ(ds_state, -1);
}

TEST(CmdDongle, TextAndReset)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger())));
    ring_text(100);
    char q[] = "?";
    bk_pascii = q;
    ASSERT_EQ(s.run(BK_DONGLE_ASCII), BK_OK);
    EXPECT_NE(ring_text(300).find("V3.10"), std::string::npos);

    char empty[] = "";
    bk_pascii = empty;
    // Counted beforehand, since the log may already hold restart lines; the new one is polled for
    // because the simulator writes it on its own time.
    size_t restarts = s.log_lines("restart").size();
    ASSERT_EQ(s.run(BK_DONGLE_ASCII), BK_OK);
    ASSERT_TRUE(Session::wait_for([&] { return s.log_lines("restart").size() > restarts; }, 2000));
    EXPECT_EQ(s.identify(kSerial), 0);  // and works after its restart
}

TEST(CmdDongle, ModeAndChannel)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger(R"("band": "2.4GHz", "hf_channel": 200)"), "", "2.4GHz")));
    ASSERT_EQ(mx::load(pc_dong_frq), PRO_BAND_24GHZ);
    size_t mark = s.mark();
    auto_wake_bit = 0;
    bk_kanal = 200;
    EXPECT_EQ(s.run(BK_WAKE_MODE), BK_OK);
    // Changed between the two commands so that the first two mode frames must carry 0 and then 1.
    auto_wake_bit = 1;
    EXPECT_EQ(s.run(BK_HF_CHANNEL), BK_OK);
    std::vector<Bytes> modes, channels;
    frames_with_code(s, 102, mark, &modes);
    frames_with_code(s, 115, mark, &channels);
    ASSERT_GE(modes.size(), 2u);
    EXPECT_EQ(modes[0], Bytes{0});
    EXPECT_EQ(modes[1], Bytes{1});
    ASSERT_GE(channels.size(), 2u);
    EXPECT_EQ(channels[0], Bytes{200});
    EXPECT_EQ(s.identify(kSerial), 0);  // the logger on channel 200 is reached
    // bk_kanal is global and outlives the session, so it is put back for the tests that follow.
    bk_kanal = 0;
}

TEST(CmdDongle, BeepThreeTimes)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger())));
    // Drops beeps recorded during the start, as the count must be exactly three.
    s.messages().clear();
    EXPECT_EQ(s.run(BK_BEEP), BK_OK);
    auto beeps = s.messages().beeps();
    EXPECT_EQ(std::count(beeps.begin(), beeps.end(), MSG_BEEP_DEFAULT), 3);
}

TEST(CmdRadio, OffAndOnForAllLoggers)
{
    for (const char *band : {"868MHz", "2.4GHz"}) {
        SCOPED_TRACE(band);
        Session s;
        std::string b = band;
        ASSERT_TRUE(s.start(scenario(logger("\"band\": \"" + b + "\""), "", b)));
        ASSERT_EQ(s.identify(kSerial), 0);
        size_t mark = s.mark();
        EXPECT_EQ(s.run(BK_RADIO_OFF), BK_OK);
        EXPECT_EQ(bk_transfer_percent, 1);
        // identify() returns -1000 minus the result when the command fails, so this expects a
        // logger that no longer answers.
        EXPECT_EQ(s.identify(kSerial), -1000 - BK_NO_CONNECTION);
        EXPECT_EQ(s.run(BK_RADIO_ON), BK_OK);
        EXPECT_EQ(s.identify(kSerial), 0);

        std::vector<Bytes> durations;
        frames_with_code(s, 113, mark, &durations);
        ASSERT_EQ(durations.size(), 2u);
        // The duration is sent high byte first: 0x0AF0 is 2800 and 0x1964 is 6500.
        Bytes want = b == "868MHz" ? Bytes{0x0A, 0xF0} : Bytes{0x19, 0x64};  // 2800 / 6500
        EXPECT_EQ(durations[0], want);
        std::vector<Bytes> broadcasts;
        frames_with_code(s, 110, mark, &broadcasts);
        ASSERT_EQ(broadcasts.size(), 2u);
        // Byte 9 of the payload is the radio code, 109 for off and 108 for on. These go out in
        // frame 110, which sent_packets does not look at.
        EXPECT_EQ(broadcasts[0][9], 109);
        EXPECT_EQ(broadcasts[1][9], 108);
    }
}

TEST(CmdEnergyScan, OneChannelOrThree)
{
    for (const char *band : {"868MHz", "2.4GHz"}) {
        SCOPED_TRACE(band);
        Session s;
        std::string b = band;
        ASSERT_TRUE(s.start(scenario(logger("\"band\": \"" + b + "\""), "", b)));
        // Marks every row with -7, so a row the command did not write can be told from a measured
        // one.
        for (auto &row : bk_energyscan) row[0] = row[1] = row[2] = -7;
        bk_kanal = 100;
        size_t mark = s.mark();
        EXPECT_EQ(s.run(BK_ENERGY_SCAN), BK_OK);
        int rows = b == "2.4GHz" ? 3 : 1;
        EXPECT_EQ(frames_with_code(s, 117, mark), rows);
        for (int i = 0; i < 3; ++i) {
            if (i >= rows) {
                EXPECT_EQ(bk_energyscan[i][0], -7) << "row " << i << " untouched";
                continue;
            }
            EXPECT_GT(bk_energyscan[i][0], 0) << i;
            // The third value is 80 when the second is nonzero, otherwise it repeats the first.
            EXPECT_EQ(bk_energyscan[i][2], bk_energyscan[i][1] ? 80 : bk_energyscan[i][0]);
        }
        if (rows == 3) {
            std::vector<Bytes> ch;
            frames_with_code(s, 115, mark, &ch);
            // Three channels are measured and a fourth frame returns to bk_kanal; with 100 set
            // above, the order is 0, 100, 200, 100.
            ASSERT_GE(ch.size(), 4u);
            EXPECT_EQ(ch[0], Bytes{0});
            EXPECT_EQ(ch[1], Bytes{100});
            EXPECT_EQ(ch[2], Bytes{200});
            EXPECT_EQ(ch[3], Bytes{100});  // back on bk_kanal
        }
        bk_kanal = 0;
    }
}

}  // namespace
