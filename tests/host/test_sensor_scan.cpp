// The bus-sensor scan without its dialog: the logger's replies read back as the sorted list and
// its lines, a scan that fails with the logger's last words, and the sensors given to a block of
// DS channels.
#include <host/sensor_scan.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

host::SensorScan scan_of(const std::vector<const char *> &replies)
{
    host::begin_sensor_scan();
    for (const char *r : replies) pro_ds_line(r);
    return host::end_sensor_scan();
}

TEST(SensorScan, RepliesBecomeTheSortedList)
{
    struct Case {
        const char *name;
        std::vector<const char *> replies;
        std::vector<std::string> lines;  // the result line, then one line per sensor
    } cases[] = {
        {"two sensors, one without position",
         {"$S 2", "$A #0: 40 1 2 3 4 5 6 7", "$A #1: 40 9 8 7 6 5 4 3", "$M #0: I:-1 T:2150", "$M #1: I:5 T:2200"},
         {"Found 2 Sensors:", "#0:   Pos.:5     Temp.:22.00 oC   Digital ID: 40 9 8 7 6 5 4 3",
          "#1:   Pos.:(nn)  Temp.:21.50 oC   Digital ID: 40 1 2 3 4 5 6 7"}},
        {"no sensors", {"$S 0"}, {"<Error: No Sensors found>"}},
        {"temperature out of range",
         {"$S 1", "$A #0: 40 1 2 3 4 5 6 7", "$M #0: I:3 T:12000"},
         {"<Error: Scan Failed: '#0: I:3 T:12000', Retry!>"}},
        {"no reply at all", {}, {"<Error: Scan Failed>"}},
        {"an unfinished scan",
         {"$S 2", "$A #0: 40 1 2 3 4 5 6 7\r"},
         {"<Error: Scan Failed: '#0: 40 1 2 3 4 5 6 7', Retry!>"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const host::SensorScan scan = scan_of(c.replies);
        std::vector<std::string> lines = {host::scan_result_line(scan)};
        for (size_t i = 0; i < scan.sensors.size(); ++i)
            lines.push_back(host::sensor_line(static_cast<int>(i), scan.sensors[i]));
        EXPECT_EQ(lines, c.lines);
        EXPECT_FALSE(host::sensor_scan_running()) << "the table is the caller's again";
    }
}

TEST(SensorScan, SensorsGoToTheFirstBlockOfDsChannels)
{
    const host::SensorScan two = scan_of(
        {"$S 2", "$A #0: 40 1 2 3 4 5 6 7", "$A #1: 40 9 8 7 6 5 4 3", "$M #0: I:1 T:2150", "$M #1: I:2 T:2200"});
    ASSERT_EQ(two.sensors.size(), 2u);
    struct Case {
        const char *name;
        std::vector<int> types;  // the channels' types
        std::string error;       // "" = assigned
    } cases[] = {
        {"a block after another channel", {1, 100, 100, 100}, ""},
        {"no DS channel",
         {1, 2},
         "2 Digital Temperature Sensors requires a block\n of 2 Channels set to correct type."},
        {"block too short", {1, 2, 100}, "2 Digital Temperature Sensors requires a block"},
        {"block broken",
         {100, 1, 100},
         "For 2 Digital Temperature Sensors Channels #1-#2\nmust be set to correct type."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vp_dinfo_t d{};
        d.osdata.anz_lkan = static_cast<uint8_t>(c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i) {
            d.sensordata[i].physkan = static_cast<uint8_t>(c.types[i]);
            d.sensordata[i].action = 1;
        }
        EXPECT_EQ(host::assign_sensors(d, two).substr(0, c.error.size()), c.error);
        if (!c.error.empty()) continue;
        EXPECT_EQ(d.sensordata[0].action, 1) << "not a DS channel";
        EXPECT_EQ(d.sensordata[1].extra.ds1820_flag, 1);
        EXPECT_EQ(d.sensordata[1].extra.ds1820_adr[1], 1);
        EXPECT_EQ(d.sensordata[2].extra.ds1820_adr[1], 9);
        EXPECT_EQ(d.sensordata[3].action, 0) << "a DS channel without a sensor stops logging";
    }
    vp_dinfo_t d{};
    d.osdata.anz_lkan = 1;
    d.sensordata[0].physkan = host::kDsChannelType;
    EXPECT_EQ(host::assign_sensors(d, scan_of({"$S 0"})), "No Temperature Sensors found");
}

}  // namespace
