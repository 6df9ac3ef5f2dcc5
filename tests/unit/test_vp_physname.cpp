/*
 * Checks the channel type table, the pressure unit table and the error texts against fixed
 * expectations. The type lookup reports through optional out pointers, so its test seeds them with
 * values that show which ones were written.
 */
#include <merix/vp.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t bits(float f)
{
    uint32_t b;
    // memcpy reads the float's bit pattern without breaking the aliasing rules, so factors compare
    // exactly; 0x447A0000, for example, is 1000.0f.
    std::memcpy(&b, &f, sizeof b);
    return b;
}

TEST(ChannelType, Catalogue)
{
    struct {
        int type, src;
        const char *name;
        int fields;
        const char *pattern;
        int count;
    } cases[] = {
        {0, 0, "(Unnamed)", 0, "???", 0},
        {2, 0, "Voltage (+2500mV)", 0x40, "keep", 0},
        {90, 0, "Counter (internal, abs.)", 0, "%d:Cnt", 0},
        {130, 0, "SDI-12", 0x1E0, "%d:SDI", 0},
        {132, 0, "Wireless Sensor", 0xE0, "%d:RF", 0},
        {142, 0, "Level(comp.),Temp. (2W)", 0x1E0, "%d:2W(Pressure)", 0},
        {142, 1, "Level(comp.),Temp. (2W)", 0x1E0, "%d:2W(Pressure)", 27},
        {149, 0, "SDI-12 Pressure (STS)", 0x1E0, "keep", 27},
        {150, 3, "Pressure (STS ATM)", 0, "keep", 27},
        {154, 0, "CO2", 0, "keep", 0},
        {200, 0, "(Unknown)", 0, "keep", 0},
    };
    for (auto &c : cases) {
        int fields = -1, count = -1;
        const vp_punit *list = nullptr;
        // "keep" survives where the lookup leaves the pattern alone, as for type 2, while the -1
        // in fields and count has to be overwritten for each type.
        const char *name = "keep";
        EXPECT_STREQ(vp_physname(c.type, &fields, &list, &count, &name, c.src), c.name);
        EXPECT_EQ(fields, c.fields) << c.type;
        EXPECT_STREQ(name, c.pattern) << c.type;
        EXPECT_EQ(count, c.count) << c.type;
        EXPECT_EQ(list != nullptr, c.count != 0) << c.type;
    }
    // Each out pointer may be null when the caller wants the name alone.
    EXPECT_STREQ(vp_physname(150, nullptr, nullptr, nullptr, nullptr, 0), "Pressure (STS ATM)");
}

TEST(ChannelType, PressureUnitsHaveExactFactors)
{
    EXPECT_STREQ(vp_punits[7].unit, "mbar");
    EXPECT_EQ(bits(vp_punits[7].factor), 0x447A0000u);
    EXPECT_STREQ(vp_punits[12].unit, "mmFG");
    EXPECT_EQ(bits(vp_punits[12].factor), 0x461C4000u);
    EXPECT_EQ(bits(vp_punits[2].factor), 0x4205D226u);
    EXPECT_EQ(bits(vp_punits[23].factor), 0x41680F78u);
    EXPECT_EQ(bits(vp_punits[25].factor), 0x447EED81u);
    EXPECT_STREQ(vp_punits[26].unit, "mm");
}

TEST(ErrorText, Codes)
{
    EXPECT_STREQ(vp_error(-1), "(MEMORY ERROR)");
    EXPECT_STREQ(vp_error(0), "(NO VALUE)");
    EXPECT_STREQ(vp_error(7), "(SHORT CIRCUIT)");
    // Code 8 has no text of its own, so its number is printed.
    EXPECT_STREQ(vp_error(8), "(ERROR 8)");
    EXPECT_STREQ(vp_error(-42), "(ERROR -42)");
}

}  // namespace
