// Identify, measure, sync and clear against tavosim: what reaches the record, which blocks are
// asked for, and the results and messages of the failure paths.
#include "test_cmd_fixture.h"

namespace {

using namespace cmdtest;

// The text in extra goes in as further JSON members, so it must be a member list without a comma
// at either end. An empty string adds no comma, because a trailing one would make the JSON
// invalid.
std::string logger(const std::string &extra)
{
    return R"({ "serial": "0x1A2B3C", "name": "Tank 7", "period": 86400, "stop_mode": 123)" +
           (extra.empty() ? "" : ", " + extra) + " }";
}

// Channel-block requests (radio code 123) the PC sent: address and length of each.
std::vector<std::pair<int, int>> block_reads(const Session &s)
{
    std::vector<std::pair<int, int>> out;
    for (auto &p : s.sent_packets(123)) {
        Bytes a = p.radio_args();
        // The address arrives high byte first: 0x0B, 0x00 gives 11 * 256 = 2816, where the channel
        // area starts. A request whose arguments are not exactly three bytes is left out of the
        // list.
        if (a.size() == 3) out.push_back({a[0] << 8 | a[1], a[2]});
    }
    return out;
}

TEST(CmdIdentify, ReadsTheImageForEveryChannelAreaSize)
{
    struct Case {
        const char *name;
        int anz, size_lkan;
        bool modem;
    } cases[] = {
        {"no_channels", 0, 32, false},
        {"130_bytes", 2, 65, false},
        {"2304_bytes_modem", 48, 48, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        std::string extra =
            "\"size_lkan\": " + std::to_string(c.size_lkan) + ", \"channels\": [" + channels(c.anz) + "]";
        if (c.modem) extra += R"(, "gsm_typ": 3, "gsm": { "webhost": "upload.example.org", "webport": 8080 })";
        ASSERT_TRUE(s.start(scenario(logger(extra))));
        ASSERT_EQ(s.identify(0x1A2B3C), 0) << Session::pending();
        EXPECT_EQ(bk_transfer_percent, 100);
        EXPECT_EQ(vp_dinfo.osdata.sno, 0x1A2B3Cu);
        EXPECT_STREQ(vp_dinfo.userdata.loggername, "Tank 7");
        EXPECT_EQ(vp_dinfo.osdata.anz_lkan, c.anz);
        EXPECT_EQ(vp_dinfo.osdata.size_lkan, c.size_lkan);

        // Size of the channel area, which decides how many blocks are expected. 2 * 65 = 130 bytes
        // gives offsets 0 and 128, so a whole second block is asked for although only two of its
        // bytes are used. 48 * 48 = 2304 gives 18 blocks, and 0 channels give none.
        const int n = c.anz * c.size_lkan;
        std::vector<std::pair<int, int>> want = {{2048, 128}, {2176, 128}};
        if (c.modem)
            for (int a : {2304, 2432, 2560, 2688}) want.push_back({a, 128});
        for (int off = 0; off < n; off += 128) want.push_back({2816 + off, 128});  // whole blocks
        // Comparing the whole list also catches a block that is asked for twice or out of order.
        EXPECT_EQ(block_reads(s), want);
        EXPECT_EQ(s.sent_packets(118).size(), 1u);  // the header, once

        if (c.modem) {
            EXPECT_STREQ(vp_dinfo.gsmdata.webhost, "upload.example.org");
            EXPECT_EQ(vp_dinfo.gsmdata.webport, 8080);
        } else {
            // Without a modem its blocks are not requested, so this part of the image has to stay
            // zero.
            for (int i = 0; i < VP_GSMDATA_SIZE; ++i)
                ASSERT_EQ(vp_dinfo.map[VP_MAP_GSMDATA + i], 0) << "gsmdata byte " << i;
        }
    }
}

TEST(CmdIdentify, OptionalInternetUploadReadsTheModemBlocks)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger("\"channels\": [" + channels(1) + "]"))));
    global_miniupload_flag = 1;
    int r = s.identify(0x1A2B3C);
    // The flag is global and ASSERT_EQ leaves the test on failure, so it is put back before the
    // result is checked. Otherwise later tests would read the modem blocks too.
    global_miniupload_flag = 0;
    ASSERT_EQ(r, 0);
    // Two blocks that every logger gets, the four modem blocks, and one block for the single
    // channel. The scenario names no gsm_typ, so the four come from the flag.
    EXPECT_EQ(block_reads(s).size(), 2u + 4u + 1u);
}

TEST(CmdIdentify, NoLoggerAndNoAnswer)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger(""))));
    // The command runs here without the serial number that s.identify would pass.
    vp_dinfo_init();
    EXPECT_EQ(s.run(BK_IDENTIFY), BK_ERROR);
    EXPECT_EQ(Session::pending(), "No Logger found (ID)");

    // A serial nobody answers to: no connection, no text, nothing read.
    EXPECT_EQ(s.identify(0x0BEEF0), -1000 - BK_NO_CONNECTION);
    EXPECT_EQ(Session::pending(), "");
    EXPECT_TRUE(block_reads(s).empty());
}

// Measurement lines of n channels of 5 bytes each (data format 2).
std::string measuring(int n, const std::string &more = "")
{
    return logger("\"data_format\": 2, \"channels\": [" + channels(n) + "]" + (more.empty() ? "" : ", " + more));
}

TEST(CmdMeasure, OneAndTwoPartLines)
{
    struct Case {
        const char *name;
        int channels;
        int result;
        uint32_t len;
        const char *text;
    } cases[] = {
        {"one_part", 25, BK_OK, 125, ""},
        {"two_parts", 40, BK_OK, 200, ""},
        // exactly 130 bytes always asks for the rest, which is then empty
        {"full_first_part", 26, BK_ERROR, 130, "No values received. Enable channels!"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_TRUE(s.start(scenario(measuring(c.channels))));
        ASSERT_EQ(s.identify(0x1A2B3C), 0);
        EXPECT_EQ(s.run(BK_MEASURE), c.result);
        EXPECT_EQ(Session::pending(), c.text);
        // 5 bytes per channel: 25 give 125 and 40 give 200. The length is checked before the error
        // case is skipped, since a full first part still leaves its 130 bytes in the line.
        ASSERT_EQ(vp_zeile.len, c.len);
        // The rest is requested once the line reaches 130 bytes, which is 26 channels or more.
        EXPECT_EQ(s.sent_packets(111).size(), c.channels >= 26 ? 1u : 0u);
        if (c.result != BK_OK) continue;
        ASSERT_EQ(vp_zeile_extract(), c.channels);
        // The simulated logger gives channel i the value 20 + i, so a swapped or shifted channel
        // shows up.
        for (int i = 0; i < c.channels; ++i) EXPECT_FLOAT_EQ(vp_werte[i].value, float(20 + i)) << i;
    }
}

TEST(CmdMeasure, NoChannelsEnabled)
{
    Session s;
    // There is a channel here, but its action is 0, so the line stays empty although the channel
    // list is not.
    ASSERT_TRUE(s.start(scenario(logger(R"("channels": [ { "type": 1, "action": 0 } ])"))));
    ASSERT_EQ(s.identify(0x1A2B3C), 0);
    EXPECT_EQ(s.run(BK_MEASURE), BK_ERROR);
    EXPECT_EQ(Session::pending(), "No values received. Enable channels!");
    EXPECT_EQ(vp_zeile.len, 0u);
}

TEST(CmdMeasure, CancelWhileTheLoggerMeasuresGivesErrorWithoutText)
{
    Session s;
    // Real time: the logger answers the start with 30 s and has no result before.
    ASSERT_TRUE(s.start(scenario(measuring(3, "\"measure_wait_s\": 30")), {}));
    ASSERT_EQ(s.identify(0x1A2B3C), 0);
    // Packets are counted from here on, which keeps those of the identify out of the checks below.
    size_t mark = s.mark();
    s.post(BK_MEASURE);
    // The first packet with code 113 shows that the command is past connecting. A cancel before
    // that point would end in BK_CANCELLED, as the next test shows, and not in BK_ERROR.
    ASSERT_TRUE(Session::wait_for([&] { return !s.sent_packets(113, mark).empty(); }, 20000));
    bk_set_command(BK_CANCEL);
    ASSERT_TRUE(Session::wait_idle(10000));
    EXPECT_EQ(bk_result, BK_ERROR);
    EXPECT_EQ(Session::pending(), "");
    EXPECT_LT(s.sent_packets(113, mark).size(), 32u);
    EXPECT_EQ(s.sent_packets(125, mark).size(), 1u);  // released all the same
}

TEST(CmdMeasure, CancelWhileConnectingIsCancelled)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(measuring(3))));
    ASSERT_EQ(s.identify(0x1A2B3C), 0);
    // The command takes its serial number from the record, so changing it after a good identify is
    // enough to make the connection fail.
    vp_dinfo.osdata.sno = 0x0BEEF0;  // nobody answers the wake: the connect step takes seconds
    size_t mark = s.mark();
    s.post(BK_MEASURE);
    // Code 254 is the wake packet. Waiting for it makes sure that the cancel hits the connect step
    // and does not come before the command has begun.
    ASSERT_TRUE(Session::wait_for([&] { return !s.sent_packets(254, mark).empty(); }, 10000));
    bk_set_command(BK_CANCEL);
    ASSERT_TRUE(Session::wait_idle(10000));
    EXPECT_EQ(bk_result, BK_CANCELLED);
    EXPECT_TRUE(s.sent_packets(114, mark).empty());
}

TEST(CmdSync, StoresTheTimeSent)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger(R"("clock": { "offset_s": -3600 })"))));
    ASSERT_EQ(s.identify(0x1A2B3C), 0);
    // The logger must really be about an hour behind first, or the checks after the sync would
    // pass without one. The casts to int64_t keep the negative difference from wrapping in
    // unsigned arithmetic.
    ASSERT_LT(int64_t(vp_dinfo.dyn.devicezeit) - int64_t(vp_dinfo.nodeinfo.pc_time), -3000);
    ASSERT_EQ(s.run(BK_SYNC), BK_OK);
    auto sets = s.sent_packets(116);
    ASSERT_EQ(sets.size(), 1u);
    uint32_t sent = get_bigend_u32(sets[0].radio_args().data());
    EXPECT_EQ(vp_dinfo.nodeinfo.pc_time, sent);
    EXPECT_EQ(vp_dinfo.dyn.devicezeit, sent);
    htime now;
    // The PC clock is read again after the command, so up to 2 s may have passed since the time
    // was sent.
    EXPECT_LE(std::abs(int64_t(datum_2_sek(get_pc_time(&now))) - int64_t(sent)), 2);

    // The logger runs on the new time.
    ASSERT_EQ(s.identify(0x1A2B3C), 0);
    // The second identify reads the clock back from the logger, while the checks above only saw
    // what the sync put into the record.
    EXPECT_LE(std::abs(int64_t(vp_dinfo.dyn.devicezeit) - int64_t(vp_dinfo.nodeinfo.pc_time)), 2);
}

TEST(CmdClear, ClearsTheMemory)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger(R"("channels": [ { "type": 1 } ], "memory": { "lines": 500 })"))));
    ASSERT_EQ(s.identify(0x1A2B3C), 0);
    // Makes sure there is something to clear, so that the small value after the clear means
    // something.
    ASSERT_GT(vp_dinfo.dyn.flash_sapos, 1000u);
    EXPECT_EQ(s.run(BK_CLEAR), BK_OK);
    EXPECT_EQ(bk_transfer_percent, 25);
    EXPECT_EQ(s.sent_packets(115).size(), 1u);
    // Reads the positions again from the logger, so the checks below show its state after the
    // clear.
    ASSERT_EQ(s.identify(0x1A2B3C), 0);
    EXPECT_LT(vp_dinfo.dyn.flash_sapos, 100u);
    EXPECT_EQ(vp_dinfo.dyn.rtc_incpos, 0u);
}

}  // namespace
