// The listing of one measurement line that the host API and the desk share: which channel types
// name their sub-device under each rule, the tag's parts, and value or error text.
#include <merix/measure_lines.hpp>

#include <gtest/gtest.h>

namespace {

TEST(MeasureLines, TagsFollowEachRule)
{
    // Picked around the edges of both rules: 128, 146 and 149 are tagged under both, 143 and 144
    // for the host API alone, and the neighbours 127, 147 and 150 under neither.
    struct Case {
        int type;
        bool host_api, desk;
    } cases[] = {
        {1, false, false}, {127, false, false}, {128, true, true}, {143, true, false},  {144, true, false},
        {146, true, true}, {147, false, false}, {149, true, true}, {150, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mx::tagged_type(c.type, mx::TagRule::HostApi), c.host_api) << c.type;
        EXPECT_EQ(mx::tagged_type(c.type, mx::TagRule::Desk), c.desk) << c.type;
    }
}

TEST(MeasureLines, HeadValueAndError)
{
    vp_dinfo_init();
    // Two logger channels give entries 0 and 1 sensor data; entry 240 lies beyond them and gets no
    // tag.
    vp_dinfo.osdata.anz_lkan = 2;
    vp_dinfo.sensordata[0].physkan = 130;
    vp_dinfo.sensordata[0].sno24 = 0xA1B2;
    vp_dinfo.sensordata[0].id = 7;
    vp_dinfo.sensordata[1].physkan = 130;
    // A sub-device of the channel before it shows "(do.)" in place of serial number and id.
    vp_dinfo.sensordata[1].action = VP_ACTION_SUBDEVICE;
    for (auto &w : vp_werte) w = vp_wert_t{};
    // The second field is the error, -1 for none. The value is raw number times factor: 215 * 0.1
    // prints as 21.5.
    vp_werte[0] = vp_wert_t{1, -1, 215, 0.1f, "%.1f", "T%d", "oC"};
    vp_werte[1] = vp_wert_t{1, 3, 0, 1, "%.1f", "T%d", "oC"};
    vp_werte[240] = vp_wert_t{1, -1, 36, 0.1f, "%.2f", "Bat", "V"};
    mx::ChannelLine l;
    // Channel numbers start at 1, so channel 1 reads entry 0 and channel 241 entry 240.
    ASSERT_TRUE(mx::channel_line(1, mx::TagRule::Desk, l));
    EXPECT_EQ(l.head, "#T1:A1B2:ID(7): ");
    EXPECT_EQ(l.value, "21.5    oC");
    ASSERT_TRUE(mx::channel_line(2, mx::TagRule::Desk, l));
    EXPECT_EQ(l.head, "#T2:(do.): ");
    EXPECT_EQ(l.value, std::string(vp_error(3)) + "    oC");
    ASSERT_TRUE(mx::channel_line(241, mx::TagRule::HostApi, l)) << "no logger channel: no tag";
    EXPECT_EQ(l.head, "#Bat: ");
    EXPECT_EQ(l.value, "3.60    V");
    EXPECT_FALSE(mx::channel_line(3, mx::TagRule::Desk, l)) << "an entry without a value";
}

}  // namespace
