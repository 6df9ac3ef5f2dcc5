// The firmware file loader: every check with its message, the descrambling, the parameter-area
// image and the padding of odd images.
#include <merix/bk.h>
#include <merix/vp.h>

#include "firmware_builder.h"
#include "msg_recorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using fwtest::crc_cms;
Bytes firmware(size_t len) { return fwtest::image(len); }

// Gives each test its own firmware files on disk, a freshly initialised device record and a
// recorder that catches the loader's message boxes.
class FirmwareFile : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("tavo_fw_" + std::to_string(::getpid()));
    MsgRecorder rec;

    void SetUp() override
    {
        fs::create_directories(dir);
        vp_dinfo_init();
    }
    void TearDown() override { fs::remove_all(dir); }

    // A firmware file is the image followed by its load address, four bytes with the highest
    // first: 5120 = 0x1400 becomes 00 00 14 00. The file is therefore 4 bytes longer than the
    // image.
    std::string write(const Bytes &img, uint32_t adr, const char *name = "fw.bin")
    {
        std::string p = (dir / name).string();
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char *>(img.data()), std::streamsize(img.size()));
        uint8_t a[4] = {uint8_t(adr >> 24), uint8_t(adr >> 16), uint8_t(adr >> 8), uint8_t(adr)};
        out.write(reinterpret_cast<const char *>(a), 4);
        return p;
    }
    // With no box or several, the count is returned as text, so the caller's comparison fails and
    // shows how many there were.
    std::string only_error()
    {
        auto boxes = rec.boxes();
        if (boxes.size() != 1) return "boxes: " + std::to_string(boxes.size());
        EXPECT_EQ(boxes[0].level, MSG_ERROR);
        return boxes[0].text;
    }
};

TEST(FirmwareScramble, KeystreamOfTheFileFormatIsFixed)
{
    // Files already in the field depend on these bytes; a change of seed or step breaks them.
    Bytes zeros(8, 0);
    // Scrambling zeros lays the keystream itself open.
    bk_fw_scramble(zeros.data(), uint32_t(zeros.size()));
    EXPECT_EQ(zeros, (Bytes{0x39, 0x68, 0x96, 0x7C, 0x7B, 0x19, 0x08, 0x4E}));
    Bytes img = firmware(300), copy = img;
    bk_fw_scramble(img.data(), 300);
    // The first key byte turns the leading 2 of a plain image into ';': 0x02 xor 0x39 = 0x3B.
    // Scrambling once more restores the image.
    EXPECT_EQ(img[0], ';');
    bk_fw_scramble(img.data(), 300);
    EXPECT_EQ(img, copy);
}

TEST_F(FirmwareFile, RejectsWithTheReasonAndLeavesNothingLoaded)
{
    Bytes good = firmware(400);
    Bytes bad_len = good;
    // Byte 17 is the low byte of the length: 400 = 0x190, and 0x90 with its lowest bit flipped is
    // 0x91, which makes 401.
    bad_len[17] ^= 1;  // the length field says 401; the CRC is redone so only the length is wrong
    // The check sum covers all but the last two bytes, which hold it with the high byte first.
    uint16_t c = crc_cms(bad_len.data(), 398);
    bad_len[398] = uint8_t(c >> 8);
    bad_len[399] = uint8_t(c);
    Bytes bad_crc = good;
    // Byte 100 lies in the summed range and outside the length field, so the check sum alone is
    // wrong.
    bad_crc[100] ^= 0x55;
    Bytes not_fw = good;
    not_fw[0] = 3;
    char crc_text[80];
    std::snprintf(crc_text, sizeof crc_text, "Illegal file format ('%%P') C$%x/5120[400]",
                  crc_cms(bad_crc.data(), 398));

    // Each address case breaks one rule. 5184 is no multiple of 128; 1920 is one, but lies below
    // 2048; 65152 is one too, but 400 bytes from there end at 65552, beyond 64 KB. 6144 is aligned
    // and in range, yet not where logger firmware belongs.
    struct Case {
        const char *name;
        Bytes image;
        uint32_t adr;
        int type;
        std::string text;  // with %P for the path
    } cases[] = {
        {"no_room_for_length", Bytes{2}, 5120, 1, "Illegal file format ('%P') S0/5120[1]"},
        {"misaligned", good, 5120 + 64, 1, "Illegal file size/adr ('%P'):\n400 bytes starting at $1440!"},
        {"below", good, 1920, 1, "Illegal file size/adr ('%P'):\n400 bytes starting at $0780!"},
        {"beyond", good, 65536 - 384, 1, "Illegal file size/adr ('%P'):\n400 bytes starting at $fe80!"},
        {"program_at_osdata", good, 2048, 1, "Illegal file format ('%P') EP/2048[400]"},
        {"logger_not_fw", not_fw, 5120, 1, "Illegal file format ('%P') L/5120[400]"},
        {"logger_at_wrong_adr", good, 6144, 1, "Illegal file format ('%P') L/6144[400]"},
        {"dongle_at_logger_adr", good, 5120, 2, "Illegal file format ('%P') D/5120[400]"},
        {"length_field", bad_len, 5120, 1, "Illegal file format ('%P') S401/5120[400]"},
        {"check_sum", bad_crc, 5120, 1, crc_text},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        rec.clear();
        std::string p = write(c.image, c.adr, c.name);
        EXPECT_EQ(bk_load_binaryfile(p.c_str(), c.type), 0);
        EXPECT_EQ(MRX_bin.bin_len, 0u);
        std::string want = c.text;
        want.replace(want.find("%P"), 2, p);
        EXPECT_EQ(only_error(), want);
    }
}

TEST_F(FirmwareFile, FileSizeAndOpenErrors)
{
    std::string missing = (dir / "none.bin").string();
    EXPECT_EQ(bk_load_binaryfile(missing.c_str(), 1), 0);
    EXPECT_EQ(only_error(), "File '" + missing + "' not found!");

    rec.clear();
    // Four bytes are an address with no image. One byte more passes this check, as the case
    // no_room_for_length shows by failing later.
    std::string p4 = (dir / "four.bin").string();
    std::ofstream(p4, std::ios::binary).write("\x02\x00\x14\x00", 4);
    EXPECT_EQ(bk_load_binaryfile(p4.c_str(), 1), 0);
    EXPECT_EQ(only_error(), "Illegal file size ('" + p4 + "'): 4 bytes!");

    rec.clear();
    // 30717 image bytes and the 4 of the address make 30 * 1024 + 1.
    std::string big = write(Bytes(30717, 0), 5120, "big.bin");  // 30721 bytes
    EXPECT_EQ(bk_load_binaryfile(big.c_str(), 1), 0);
    EXPECT_EQ(only_error(), "Illegal file size ('" + big + "'): 30721 bytes!");
}

TEST_F(FirmwareFile, PlainAndScrambledLoggerFirmwareLoadTheSameImage)
{
    Bytes img = firmware(1000);
    Bytes scrambled = img;
    // Only the image is scrambled; write() appends the address in plain form.
    bk_fw_scramble(scrambled.data(), uint32_t(scrambled.size()));
    for (const Bytes *b : {&img, &scrambled}) {
        std::string p = write(*b, 5120);
        ASSERT_EQ(bk_load_binaryfile(p.c_str(), 1), 1000);
        EXPECT_EQ(MRX_bin.bin_adr, 5120u);
        EXPECT_EQ(Bytes(MRX_bin.binary_buf, MRX_bin.binary_buf + 1000), img);
    }
    EXPECT_TRUE(rec.boxes().empty());
}

TEST_F(FirmwareFile, DongleFirmwareAndOddLengthPadding)
{
    std::string p = write(firmware(301), 2048);
    // The odd 301 bytes are filled up to 302 with 0xFF.
    ASSERT_EQ(bk_load_binaryfile(p.c_str(), 2), 302);
    EXPECT_EQ(MRX_bin.bin_len, 302u);
    EXPECT_EQ(MRX_bin.bin_adr, 2048u);
    EXPECT_EQ(MRX_bin.binary_buf[301], 0xFF);
    // 2 full blocks of 128 and a last one of 46
    EXPECT_EQ(MRX_bin.bin_len - 2 * 128, 46u);
}

TEST_F(FirmwareFile, ParameterAreaImageIsPersonalisedWithoutCheckSum)
{
    // 768 bytes from 2048 on end at 2816, where SENSORDATA begins.
    Bytes area(768, 0x11);
    area[0] = 0x80;  // tk_flag; neither ';' nor 2
    // Three 0xFF bytes stand for no serial yet; the loader then puts in sel_sno, high byte first,
    // and leaves byte 0 alone.
    area[1] = area[2] = area[3] = 0xFF;
    vp_dinfo.nodeinfo.sel_sno = 0x1A2B3C;
    std::string p = write(area, 2048);
    ASSERT_EQ(bk_load_binaryfile(p.c_str(), 1), 768);
    EXPECT_EQ(MRX_bin.binary_buf[0], 0x80);
    EXPECT_EQ(MRX_bin.binary_buf[1], 0x1A);
    EXPECT_EQ(MRX_bin.binary_buf[2], 0x2B);
    EXPECT_EQ(MRX_bin.binary_buf[3], 0x3C);

    // A serial already in the image stays.
    area[1] = 0x00;
    area[2] = 0x12;
    area[3] = 0x34;
    p = write(area, 2048, "own.bin");
    ASSERT_EQ(bk_load_binaryfile(p.c_str(), 1), 768);
    // The mask drops byte 0, the flag, and leaves the 24-bit serial.
    EXPECT_EQ(get_bigend_u32(MRX_bin.binary_buf) & 0xFFFFFF, 0x1234u);
}

TEST_F(FirmwareFile, ALoadNeverFreesMemoryTheCallerPointedAt)
{
    std::string p = write(firmware(256), 5120);
    ASSERT_EQ(bk_load_binaryfile(p.c_str(), 1), 256);
    // This points into the global record, not at heap memory, so the next load must take a buffer
    // of its own and leave this one alone.
    MRX_bin.binary_buf = vp_dinfo.map + VP_MAP_PARAM;  // the GUI's parameter-area write
    MRX_bin.bin_len = 0;
    ASSERT_EQ(bk_load_binaryfile(p.c_str(), 1), 256);  // would crash on a wrong free
    EXPECT_NE(MRX_bin.binary_buf, vp_dinfo.map + VP_MAP_PARAM);
}

}  // namespace
