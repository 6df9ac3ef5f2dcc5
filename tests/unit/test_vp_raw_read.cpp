// Reading raw data files (every file-level error) and decoding one measurement line from the
// radio into vp_werte.
#include "raw_builder.h"

#include <merix/vp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using rawtest::Bytes;
using rawtest::Channel;
using rawtest::Image;
using rawtest::Records;

std::string temp_path(const std::string &name)
{
    return testing::TempDir() + "vp_raw_read_" + std::to_string(getpid()) + "_" + name;
}

// The file is gone on return, so later checks work on what was loaded into memory. EXPECT is used
// because ASSERT does not work in a function that returns a value.
int read_bytes(const Bytes &file, int load)
{
    const std::string path = temp_path("in.z2d");
    EXPECT_TRUE(rawtest::write_file(path, file));
    int n = vp_read_raw(path.c_str(), load);
    std::filesystem::remove(path);
    return n;
}

Bytes with_length(Bytes b, uint32_t L)
{
    // Offset 44 holds L, the length of the parameter area that follows the 66-byte header. b is a
    // copy, so the caller's image stays unchanged.
    rawtest::put16(b, 44, L);
    return b;
}

// ---- vp_read_raw ---------------------------------------------------------------------------

TEST(RawRead, FileLevelResults)
{
    const Bytes image = Image().bytes();  // no channels: L = 768
    auto cut = [&](size_t n) { return Bytes(image.begin(), image.begin() + static_cast<long>(n)); };
    auto plus = [&](const Bytes &b, size_t n, uint8_t fill) {
        Bytes out = b;
        out.insert(out.end(), n, fill);
        return out;
    };
    // Only the 66-byte header, claiming L = 3112. The filler added in the table first makes up the
    // parameter area, so 3112 + 10 bytes leave 10 bytes of memory, and 3112 - 1 bytes end one
    // short of it.
    const Bytes big_header = with_length(cut(66), VP_RAW_PARAM_MAX);
    struct {
        const char *name;
        Bytes file;
        int result;
    } cases[] = {
        {"empty file", {}, VP_RAW_E_SHORT},
        {"65 bytes", cut(65), VP_RAW_E_SHORT},
        {"L is 0", with_length(image, 0), VP_RAW_E_PARAM_ZERO},
        {"L above 3112", with_length(image, VP_RAW_PARAM_MAX + 1), VP_RAW_E_PARAM_BIG},
        {"ends inside the parameter area", cut(66 + 767), VP_RAW_E_PARAM_CUT},
        {"exactly the image: no memory", image, 0},
        {"random memory bytes", plus(image, 1000, 0x5A), 1000},
        {"L of 3112 is longer than the image can hold", plus(big_header, VP_RAW_PARAM_MAX + 10, 0x11), 10},
        {"L of 3112 cut short", plus(big_header, VP_RAW_PARAM_MAX - 1, 0x11), VP_RAW_E_PARAM_CUT},
        {"2 MiB of memory", plus(image, VP_RAW_MEMORY_MAX, 0xFF), VP_RAW_MEMORY_MAX},
        {"more than 2 MiB of memory", plus(image, VP_RAW_MEMORY_MAX + 1, 0xFF), VP_RAW_E_MEMORY_BIG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_bytes(c.file, 1), c.result);
        if (c.result >= 0) {
            // Even an image with no memory behind it gives a buffer, with len 0; null marks a
            // failed or skipped load.
            ASSERT_NE(vp_daten.pdata, nullptr);
            EXPECT_EQ(vp_daten.len, static_cast<uint32_t>(c.result));
        } else {
            EXPECT_EQ(vp_daten.pdata, nullptr);
        }
        // With load 0 the results are the same, but no buffer is kept, not even the one from the
        // call before.
        EXPECT_EQ(read_bytes(c.file, 0), c.result) << "without loading";
        EXPECT_EQ(vp_daten.pdata, nullptr);
    }
    EXPECT_EQ(vp_read_raw(temp_path("missing.z2d").c_str(), 1), VP_RAW_E_OPEN);
    EXPECT_EQ(vp_read_raw(nullptr, 1), VP_RAW_E_OPEN);
}

TEST(RawRead, ImageAndMemoryLandWhereTheyBelong)
{
    Image im;
    im.channels = {Channel{"oC"}, Channel{"_$7", 150}};
    Records r;
    r.f32(0, 1.0f).f32(1, 2.0f);
    const Bytes file = rawtest::raw_file(im, r);
    ASSERT_EQ(read_bytes(file, 1), static_cast<int>(r.size()));
    EXPECT_EQ(std::memcmp(vp_dinfo.map, file.data(), 66 + im.param_size()), 0);
    EXPECT_EQ(vp_dinfo.map[66 + im.param_size()], 0xFF) << "bytes after the parameter area stay erased";
    EXPECT_EQ(std::memcmp(vp_daten.pdata, r.bytes().data(), r.size()), 0);
    EXPECT_EQ(vp_dinfo_extract(0), 0);
    EXPECT_EQ(vp_dinfo.osdata.sno, 0x01A2B3u);
}

TEST(RawRead, ClearsTheRecordFirst)
{
    Image im;
    im.channels = {Channel{"oC"}};
    ASSERT_EQ(read_bytes(rawtest::raw_file(im, Records()), 1), 0);
    ASSERT_EQ(vp_dinfo_extract(0), 0);
    ASSERT_EQ(vp_dinfo.nodeinfo.valid, 1);
    // The file fails for its length, yet the logger decoded before is gone: the record is cleared
    // even when the read fails, so old data cannot pass for new.
    EXPECT_EQ(read_bytes(Bytes(10, 0), 1), VP_RAW_E_SHORT);
    EXPECT_EQ(vp_dinfo.nodeinfo.valid, 0);
    EXPECT_EQ(vp_dinfo.osdata.sno, 0u);
}

// ---- vp_zeile_extract ----------------------------------------------------------------------

void use_logger(uint8_t format)
{
    Image im;
    im.format = format;
    im.channels = {Channel{"oC"}, Channel{"_$7", 150}, Channel{"Imp", 90}};
    // The memory is empty, so the values come from vp_zeile alone.
    ASSERT_EQ(read_bytes(rawtest::raw_file(im, Records()), 1), 0);
    ASSERT_EQ(vp_dinfo_extract(0), 0);
}

void set_line(std::initializer_list<uint8_t> bytes)
{
    vp_zeile.len = static_cast<uint32_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), vp_zeile.data);
}

struct Expect {
    int channel;
    int count;
    int error;
    float value;
};

TEST(ZeileExtract, Lines)
{
    // A radio line has no byte stuffing, so FF FF FF FF is a plain float. 00 41 AC 00 00 is
    // channel 0 with 21.5, and F0 8E 1C is channel 240 with 0x8E1C - 0x8000 = 3612, 2 bytes even
    // in format 2. The 2000 for channel 242 is cut to 1000, and channel 255 is passed over and not
    // counted. With an unknown format, a housekeeping value that comes first is still stored.
    struct {
        const char *name;
        uint8_t format;
        std::initializer_list<uint8_t> line;
        int result;
        std::vector<Expect> values;
    } cases[] = {
        {"floats, an error record and housekeeping",
         2,
         {0x00, 0x41, 0xAC, 0x00, 0x00, 0x01, 0xFD, 0x00, 0x00, 0x04, 0xF0, 0x8E, 0x1C},
         3,
         {{0, 1, -1, 21.5f}, {1, 1, 4, 0.0f}, {2, 0, -1, 0.0f}, {240, 1, -1, 3612.0f}}},
        {"erased float", 2, {0x02, 0xFF, 0xFF, 0xFF, 0xFF}, 1, {{2, 1, -1, 1e23f}}},
        {"16-bit values, codes, channel 255 and the humidity limit",
         1,
         {0x00, 0x80, 0x05, 0x01, 0x00, 0x03, 0xFF, 0x12, 0x34, 0xF2, 0x87, 0xD0},
         3,
         {{0, 1, -1, 5.0f}, {1, 1, 3, 0.0f}, {242, 1, -1, 1000.0f}, {255, 0, -1, 0.0f}}},
        {"a record cut at the end is dropped",
         2,
         {0x00, 0x41, 0xAC, 0x00, 0x00, 0x01, 0x41, 0xAC},
         1,
         {{0, 1, -1, 21.5f}, {1, 0, -1, 0.0f}}},
        {"repeated channel counts twice", 1, {0x00, 0x80, 0x01, 0x00, 0x80, 0x02}, 2, {{0, 2, -1, 2.0f}}},
        {"unknown data format",
         0,
         {0xF0, 0x8E, 0x1C, 0x00, 0x80, 0x01},
         -1,
         {{240, 1, -1, 3612.0f}, {0, 0, -1, 0.0f}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The logger is decoded with a known format; the next line then forces the one under test.
        use_logger(c.format == 0 ? 2 : c.format);
        vp_dinfo.dyn.std_datenformat = c.format;
        set_line(c.line);
        EXPECT_EQ(vp_zeile_extract(), c.result);
        for (const Expect &e : c.values) {
            SCOPED_TRACE(e.channel);
            EXPECT_EQ(vp_werte[e.channel].count, e.count);
            EXPECT_EQ(vp_werte[e.channel].error, e.error);
            EXPECT_FLOAT_EQ(vp_werte[e.channel].value, e.value);
        }
    }
}

TEST(ZeileExtract, DescriptorsWithNamesAndUnitList)
{
    use_logger(2);
    // Only channel 0 is in the line, yet the descriptors are filled for channels without a value
    // as well.
    set_line({0x00, 0x41, 0xAC, 0x00, 0x00});
    ASSERT_EQ(vp_zeile_extract(), 1);
    EXPECT_STREQ(vp_werte[0].unit, "oC");
    EXPECT_STREQ(vp_werte[0].name, "%d");
    EXPECT_STREQ(vp_werte[0].format, "%g");
    EXPECT_STREQ(vp_werte[1].unit, "mbar");
    EXPECT_FLOAT_EQ(vp_werte[1].factor, 1000.0f);
    EXPECT_STREQ(vp_werte[2].name, "%d:Cnt");
    EXPECT_STREQ(vp_werte[3].unit, "???");
    EXPECT_STREQ(vp_werte[240].name, "HK-Bat");
    // The factor is exactly 2500 / 65536.
    EXPECT_FLOAT_EQ(vp_werte[244].factor, 0.03814697265625f);
    EXPECT_STREQ(vp_werte[245].format, "%.1f");
}

// A first part of 130 bytes and a second part that does not fit: only MAXZEILE bytes count.
TEST(ZeileExtract, SecondPartBeyondTheLineBuffer)
{
    use_logger(1);
    // Fills the buffer with 3-byte records for channels 0 to 47 in turn, each with 0x8010 - 0x8000
    // = 16. The bounds checks cover a MAXZEILE that is not a multiple of 3.
    for (int i = 0; i < MAXZEILE; i += 3) {
        vp_zeile.data[i] = static_cast<uint8_t>(i / 3 % 48);
        if (i + 1 < MAXZEILE) vp_zeile.data[i + 1] = 0x80;
        if (i + 2 < MAXZEILE) vp_zeile.data[i + 2] = 0x10;
    }
    vp_zeile.len = 130 + 200;
    EXPECT_EQ(vp_zeile_extract(), MAXZEILE / 3);
    // Channel 0 comes at records 0 and 48, so a count of 2 holds while MAXZEILE / 3 lies between
    // 49 and 96.
    EXPECT_EQ(vp_werte[0].count, 2);
    EXPECT_FLOAT_EQ(vp_werte[0].value, 16.0f);
}

TEST(ZeileExtractDeath, EmptyLine)
{
    // A valid logger is loaded so that the empty line is the sole reason for the exit.
    use_logger(2);
    vp_zeile.len = 0;
    EXPECT_EXIT(vp_zeile_extract(), testing::ExitedWithCode(255), "len");
}

}  // namespace
