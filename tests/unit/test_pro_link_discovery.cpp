// Discovery tries the udev rule's link first: the device it points to comes first in the list,
// under the link's name, and nothing else about the search changes.
#include "pro_link.h"

#include <merix/pro.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mx::link::DeviceInfo;

namespace {

// The list that list_of_test() hands out. A test fills it before it searches, so no real port of
// the machine takes part.
std::vector<DeviceInfo> listed;
std::vector<DeviceInfo> list_of_test(bool &ok)
{
    ok = true;
    return listed;
}

// Uses a real temporary folder, because a symbolic link can only be followed on a file system. Two
// small files stand in for the ports.
class LinkDiscovery : public ::testing::Test {
protected:
    fs::path dir;
    std::string a, b, link;

    void SetUp() override
    {
        // mkdtemp() writes the final name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/tavo_link_XXXXXX";
        dir = mkdtemp(tmpl);
        a = (dir / "ttyUSB0").string();
        b = (dir / "ttyUSB1").string();
        link = (dir / "tavo-dongle").string();
        std::ofstream(a).put('\n');
        std::ofstream(b).put('\n');
    }
    void TearDown() override
    {
        // Lister and link are process-wide settings. Left in place, they would reach into the
        // tests that run next.
        mx::link::set_lister(nullptr);
        mx::link::set_dongle_link(nullptr);
        fs::remove_all(dir);
    }
};

TEST_F(LinkDiscovery, LinkedDeviceComesFirstUnderTheLinksName)
{
    const std::vector<DeviceInfo> two = {{a, "Wireless Dongle"}, {b, "Wireless Dongle"}};
    struct Case {
        const char *name;
        std::string target;  // empty: no link
        std::vector<DeviceInfo> expected;
    } cases[] = {
        {"link to the second", b, {{link, "Wireless Dongle"}, {a, "Wireless Dongle"}}},
        {"link to the first", a, {{link, "Wireless Dongle"}, {b, "Wireless Dongle"}}},
        {"no link", "", two},
        {"link to a device not listed", (dir / "ttyACM0").string(), two},
        {"dangling link", (dir / "gone").string(), two},
    };
    // This target exists but is not in the list, unlike "gone", which is never created. Both must
    // leave the list as it was.
    std::ofstream((dir / "ttyACM0").string()).put('\n');
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link itself and not its target, and does nothing if there is none.
        // create_symlink() would throw on a name already taken.
        fs::remove(link);
        if (!c.target.empty()) fs::create_symlink(c.target, link);
        std::vector<DeviceInfo> got = mx::link::prefer_link(two, link);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].address, c.expected[i].address);
            EXPECT_EQ(got[i].description, c.expected[i].description);
        }
    }
}

// The described search stays: the same count, the dongle before the compatible bridge, the
// description of the last match kept.
TEST_F(LinkDiscovery, SearchCountsEveryDeviceOnce)
{
    fs::create_symlink(b, link);
    mx::link::set_dongle_link(link.c_str());
    mx::link::set_lister(list_of_test);
    listed = {{a, "Wireless Dongle"}, {b, "FT232R USB UART"}};
    char desc[PRO_PORTNAME_SIZE] = "";
    EXPECT_EQ(pro_find_device("Wireless Dongle", desc), 1);
    EXPECT_STREQ(desc, "Wireless Dongle");
    EXPECT_EQ(pro_find_device("FT232R USB UART", desc), 1);
    // An empty description matches both devices. A result of 3 would mean that the linked port was
    // counted under both of its names.
    EXPECT_EQ(pro_find_device("", nullptr), 2);
    bool ok = false;
    std::vector<DeviceInfo> got = mx::link::list_devices(ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].address, link);
    EXPECT_EQ(got[0].description, "FT232R USB UART");
}

}  // namespace
