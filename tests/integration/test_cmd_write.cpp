// Parameter writes, logger firmware and dongle firmware against tavosim: which blocks travel,
// under which serial, and whether the simulated boot loaders accept what arrives.
#include "firmware_builder.h"
#include "test_cmd_fixture.h"

#include <cstring>

namespace {

using namespace cmdtest;

// The two serials differ in their lowest byte alone, 0x3C against 0x99, so a check of that one
// byte is enough to tell under which serial a packet went out.
constexpr int kOld = 0x1A2B3C;
constexpr int kNew = 0x1A2B99;

// With a modem, so that identification reads every block and composing changes only what a
// test changes.
std::string logger(int channels_n, int size_lkan = 32)
{
    return R"({ "serial": "0x1A2B3C", "name": "Writer", "period": 86400, "stop_mode": 123,
                "gsm_typ": 1, "gsm": {}, "size_lkan": )" +
           std::to_string(size_lkan) + ", \"channels\": [" + channels(channels_n) + "] }";
}

// One block write as it was sent: the serial it was addressed to, the address inside the logger,
// and the data without the two address bytes in front.
struct Write {
    int dst;
    int adr;
    Bytes data;
};

// Parameter or program writes (121, boot 249) after mark.
std::vector<Write> writes(const Session &s, int code, size_t mark)
{
    // The serial sits in bytes 2 to 4 of the payload and the block address in the first two radio
    // arguments, both with the high byte first: 0x08, 0x80 gives 2176. A packet with fewer than
    // two arguments carries no address and is left out, which also keeps the iterator range for
    // the data valid.
    std::vector<Write> out;
    for (auto &p : s.sent_packets(code, mark)) {
        Bytes a = p.radio_args();
        int dst = p.payload[2] << 16 | p.payload[3] << 8 | p.payload[4];
        if (a.size() >= 2) out.push_back({dst, a[0] << 8 | a[1], Bytes(a.begin() + 2, a.end())});
    }
    return out;
}
// A firmware file: image (byte 0 = 2, length at 16, CRC at the end), then the start address.
Bytes firmware_file(size_t len, uint32_t adr, bool scrambled)
{
    // Scrambling has to come before the start address is added: it covers the image alone, and the
    // address behind it stays readable.
    Bytes img = fwtest::image(len, uint32_t(len));
    if (scrambled) bk_fw_scramble(img.data(), uint32_t(len));
    return fwtest::file(img, adr);
}

TEST(CmdParamWrite, SendsExactlyTheDirtyBlocks)
{
    // Bit n of dirty stands for the block at 2048 + 128 * n, so bit 1 is 2176, bit 6 is 2816 and
    // bit 7 is 2944. The expected lists are in ascending order of address, because got is compared
    // element by element.
    struct Case {
        const char *name;
        int channels, size_lkan;
        uint32_t dirty;
        std::vector<std::pair<int, int>> blocks;  // address, length
    } cases[] = {
        {"name_changed", 8, 32, 0, {{2176, 128}}},  // dirty bit set by composing
        {"two_blocks", 8, 32, 1u << 1 | 1u << 7, {{2176, 128}, {2944, 128}}},
        {"clean", 8, 32, 0, {}},
        // 768 + 3 * 33 = 867 bytes: the last block of 99 bytes goes as 100
        {"odd_area", 3, 33, 1u << 6, {{2816, 100}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_TRUE(s.start(scenario(logger(c.channels, c.size_lkan))));
        ASSERT_EQ(s.identify(kOld), 0);
        if (std::string(c.name) == "name_changed") {
            std::strcpy(vp_dinfo.userdata.loggername, "Renamed");
            ASSERT_GT(vp_dinfo_compose(1), 0);
            ASSERT_EQ(vp_dinfo.dyn.dirty_bits, 1u << 1);
        } else {
            // Here the bits are set by hand while the map keeps the content just read, so the bits
            // alone must decide what is sent, not a difference in the data.
            vp_dinfo.dyn.dirty_bits = c.dirty;
        }
        size_t mark = s.mark();
        ASSERT_EQ(s.run(BK_PARAM_WRITE), BK_OK) << Session::pending();
        std::vector<std::pair<int, int>> got;
        for (auto &w : writes(s, 121, mark)) {
            got.push_back({w.adr, int(w.data.size())});
            EXPECT_EQ(w.dst, kOld);
            // The data is compared with the map at the same offset from OSDATA. For the odd area
            // this covers the filling byte too: the 100th byte must equal the one that follows the
            // area in the map.
            EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), vp_dinfo.map + VP_MAP_PARAM + (w.adr - OSDATA)));
        }
        EXPECT_EQ(got, c.blocks);
        // A successful write leaves the dirty bits as they were before the run; code that relies
        // on them being cleared afterwards would be wrong.
        EXPECT_EQ(vp_dinfo.dyn.dirty_bits, c.name == std::string("name_changed") ? 1u << 1 : c.dirty);
    }
}

// A logger without modem: identification never read its modem blocks, so a name change that
// composes them as changed still writes only the name's block.
TEST(CmdParamWrite, ModemBlocksNotReadAreNotWritten)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(R"({ "serial": "0x1A2B3C", "name": "Plain", "period": 600,
                                      "channels": [)" +
                                 channels(2) + "] }")));
    ASSERT_EQ(s.identify(kOld), 0);
    std::strcpy(vp_dinfo.userdata.loggername, "Renamed");
    ASSERT_GT(vp_dinfo_compose(1), 0);
    // 0x3C is bits 2 to 5, the blocks at 2304 to 2688. They are set on top of the name's bit 1, so
    // the run has to drop them itself for 2176 to remain the sole address written.
    vp_dinfo.dyn.dirty_bits |= 0x3Cu;  // the four modem blocks
    size_t mark = s.mark();
    ASSERT_EQ(s.run(BK_PARAM_WRITE), BK_OK) << Session::pending();
    std::vector<int> got;
    for (auto &w : writes(s, 121, mark)) got.push_back(w.adr);
    EXPECT_EQ(got, std::vector<int>{2176});
}

TEST(CmdParamWrite, NewNameReachesTheLogger)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger(2))));
    ASSERT_EQ(s.identify(kOld), 0);
    std::strcpy(vp_dinfo.userdata.loggername, "Renamed");
    vp_dinfo_compose(1);
    ASSERT_EQ(s.run(BK_PARAM_WRITE), BK_OK);
    // Identifying again makes the comparison meaningful: the name is then checked after a fresh
    // exchange with the logger, not straight after the local copy above.
    ASSERT_EQ(s.identify(kOld), 0);
    EXPECT_STREQ(vp_dinfo.userdata.loggername, "Renamed");
}

TEST(CmdParamWrite, SerialChangeMovesTheRestOfTheRunToTheNewSerial)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger(2))));
    ASSERT_EQ(s.identify(kOld), 0);
    vp_dinfo.osdata.sno = kNew;
    std::strcpy(vp_dinfo.userdata.loggername, "Moved");
    vp_dinfo_compose(2);
    // Both blocks must be marked, bit 0 for the one with the serial and bit 1 for the one with the
    // name; otherwise the run would have nothing left to send after the change of serial.
    ASSERT_EQ(vp_dinfo.dyn.dirty_bits & 3u, 3u);
    // The editor addresses the logger by its old serial until the change is through.
    vp_dinfo.nodeinfo.valid = 0;
    vp_dinfo.nodeinfo.sel_sno = kOld;
    size_t mark = s.mark();
    ASSERT_EQ(s.run(BK_PARAM_WRITE), BK_OK) << Session::pending();

    // The order matters. The block at 2048 carries the new serial, so it must still go to the old
    // one; from then on the logger answers to the new serial, and the name's block would be lost
    // if it went to the old.
    auto w = writes(s, 121, mark);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].dst, kOld);
    EXPECT_EQ(w[0].adr, 2048);
    EXPECT_EQ(w[1].dst, kNew);
    auto frames = s.sent_frames();
    // The selection is looked for among the frames, starting at mark so that those of the
    // identification do not count. Its payload begins with the serial as four bytes, high byte
    // first.
    bool selected_new = false;
    for (size_t i = mark; i < frames.size(); ++i)
        if (frames[i].code == 107 && get_bigend_u32(frames[i].payload.data()) == uint32_t(kNew))
            selected_new = true;
    EXPECT_TRUE(selected_new);
    EXPECT_EQ(s.sent_packets(125, mark).size(), 1u);
    EXPECT_EQ(int(s.sent_packets(125, mark)[0].payload[4]), kNew & 0xFF);  // released under the new serial

    ASSERT_EQ(s.identify(kNew), 0);
    EXPECT_EQ(vp_dinfo.osdata.sno, uint32_t(kNew));
    EXPECT_STREQ(vp_dinfo.userdata.loggername, "Moved");
}

TEST(CmdFirmware, PlainAndScrambledFirmwareIsAccepted)
{
    // The image of 1001 bytes is loaded as 1002, an even length. That makes seven full blocks of
    // 128 bytes, 896 in all, and a last one of 106. The simulated boot loader still reports 1001,
    // the length of the image without the filling byte.
    for (bool scrambled : {false, true}) {
        SCOPED_TRACE(scrambled ? "scrambled" : "plain");
        Session s;
        ASSERT_TRUE(s.start(scenario(logger(1))));
        ASSERT_EQ(s.identify(kOld), 0);
        std::string path = s.put("fw.bin", firmware_file(1001, 5120, scrambled));
        ASSERT_EQ(bk_load_binaryfile(path.c_str(), 1), 1002);
        size_t mark = s.mark();
        ASSERT_EQ(s.run(BK_FIRMWARE), BK_OK) << Session::pending();
        EXPECT_EQ(bk_transfer_total, 1002);
        EXPECT_EQ(bk_transfer_percent, 100);
        auto w = writes(s, 249, mark);
        ASSERT_EQ(w.size(), 8u);
        EXPECT_EQ(w.back().data.size(), 1002u - 7 * 128);
        EXPECT_EQ(s.log_lines("firmware of 1001 bytes intact").size(), 1u);
        EXPECT_EQ(Session::pending(), "");
    }
}

TEST(CmdFirmware, ParameterAreaImageIsPersonalised)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger(2))));
    ASSERT_EQ(s.identify(kOld), 0);
    // Two channels of 32 bytes each follow the fixed part, which matches the default size_lkan of
    // the logger helper.
    size_t len = VP_PARAM_FIXED_SIZE + 2 * 32;
    Bytes area(vp_dinfo.map + VP_MAP_PARAM, vp_dinfo.map + VP_MAP_PARAM + len);
    // These bytes are overwritten so that the file does not match the connected logger. The
    // identification under kOld at the end shows that the logger still has its own serial after
    // the download.
    area[1] = area[2] = area[3] = 0xFF;
    // The name lies in the second block, hence the 128, the same block that the parameter tests
    // see at address 2176.
    set_string(area.data() + 128 + VP_UD_LOGGERNAME, "From file", VP_LOGGERNAME_LEN);
    // Appends the start address 2048 as four bytes, high byte first: 00 00 08 00. Loading takes
    // them off again, so it returns len and not len + 4.
    for (int i = 3; i >= 0; --i) area.push_back(uint8_t(2048u >> (8 * i)));
    std::string path = s.put("params.bin", area);
    ASSERT_EQ(bk_load_binaryfile(path.c_str(), 1), int(len));
    ASSERT_EQ(s.run(BK_FIRMWARE), BK_OK) << Session::pending();
    ASSERT_EQ(s.identify(kOld), 0);
    EXPECT_STREQ(vp_dinfo.userdata.loggername, "From file");
}

TEST(CmdFirmware, RefusedBlockEndsWithTheLoggersStatus)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger(1))));
    ASSERT_EQ(s.identify(kOld), 0);
    // Static, because MRX_bin is given the address of the block and not its content, and the
    // command reads it while it runs. The 0400 in the expected message is the start address 1024
    // in hexadecimal.
    static uint8_t block[128];
    MRX_bin = {block, 1024, 128};  // below the parameter area: the boot loader refuses it
    size_t mark = s.mark();
    EXPECT_EQ(s.run(BK_FIRMWARE), BK_ERROR);
    EXPECT_EQ(Session::pending(), "Download error! (2:0400) (DWL-2)");
    EXPECT_EQ(s.sent_packets(254, mark).size(), 1u);  // the connect; no boot-mode disconnect
    // MRX_bin is global, so it is emptied here; otherwise a later test would start out with this
    // block still loaded.
    MRX_bin = {nullptr, 0, 0};
}

// No logger is identified before the download: the dongle is the target, and the identification at
// the end merely proves that it passes radio traffic again.
TEST(CmdDongleFirmware, FlashesTheImageAndTheDongleComesBack)
{
    Session s;
    ASSERT_TRUE(s.start(scenario(logger(1))));
    std::string path = s.put("dongle.bin", firmware_file(600, 2048, false));
    ASSERT_EQ(bk_load_binaryfile(path.c_str(), 2), 600);
    size_t mark = s.mark();
    ASSERT_EQ(s.run(BK_DONGLE_FIRMWARE), BK_OK) << Session::pending();
    EXPECT_EQ(bk_transfer_total, 600);
    EXPECT_EQ(bk_transfer_percent, 100);
    // Comparing gives 0 or 1, so the sum counts the frames with code 131 sent since mark.
    int flashes = 0;
    auto frames = s.sent_frames();
    for (size_t i = mark; i < frames.size(); ++i) flashes += frames[i].code == 131;
    EXPECT_EQ(flashes, 5);
    EXPECT_EQ(s.log_lines("dongle firmware of 600 bytes intact").size(), 1u);
    EXPECT_EQ(s.identify(kOld), 0);  // the dongle works again
}

}  // namespace
