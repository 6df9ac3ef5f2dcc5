// The MQTT publisher against a real mosquitto broker started by the test on a free loopback
// port: state topics and their payloads, retained states seen by a late subscriber, the Home
// Assistant discovery configs (availability of collector and logger, device classes and units),
// states sent only on a change, the limit alarms, everything sent again after a broker restart
// and when Home Assistant announces itself, the collector's name and the site's prefix.
#include "loopback_port.h"

#include <host/collect_json.h>
#include <host/mqtt.h>

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

using loopback::free_port;
// A drain ends at the broker's last acknowledgement; the bound is for a broker that never gives it.
constexpr int kDrainMs = 10000;

bool port_open(int port) { return loopback::accepts(port); }

// A subscriber to tavo/#, site/# and homeassistant/#: every payload and retain flag per topic.
class Listener {
public:
    explicit Listener(int port)
    {
        mosquitto_lib_init();
        m_ = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(m_, [](mosquitto *, void *self, const mosquitto_message *msg) {
            auto *l = static_cast<Listener *>(self);
            std::lock_guard lock(l->mu_);
            l->got_[msg->topic].push_back(
                {std::string(static_cast<const char *>(msg->payload), msg->payloadlen), msg->retain});
        });
        mosquitto_connect_callback_set(m_, [](mosquitto *m, void *, int) {
            for (const char *t : {"tavo/#", "site/#", "homeassistant/#"}) mosquitto_subscribe(m, nullptr, t, 1);
        });
        mosquitto_subscribe_callback_set(m_, [](mosquitto *, void *self, int, int, const int *) {
            auto *l = static_cast<Listener *>(self);
            std::lock_guard lock(l->mu_);
            ++l->subscribed_;
        });
        mosquitto_connect(m_, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_);
        for (int i = 0; i < 500 && subscribed() < 3; ++i) std::this_thread::sleep_for(10ms);
    }
    ~Listener()
    {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, false);
        mosquitto_destroy(m_);
    }
    // Waits up to 5 s for the n-th message on topic; the last payload ("" when none came).
    std::string wait(const std::string &topic, bool *retained = nullptr, size_t n = 1)
    {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mu_);
                if (auto it = got_.find(topic); it != got_.end() && it->second.size() >= n) {
                    if (retained) *retained = it->second.back().second;
                    return it->second.back().first;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return "";
    }
    std::vector<std::string> history(const std::string &topic)
    {
        std::lock_guard lock(mu_);
        std::vector<std::string> h;
        for (const auto &m : got_[topic]) h.push_back(m.first);
        return h;
    }
    int count(const std::string &topic)
    {
        std::lock_guard lock(mu_);
        return static_cast<int>(got_[topic].size());
    }
    void publish(const std::string &topic, const std::string &payload, bool retain)
    {
        mosquitto_publish(m_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain);
    }
    // Returns once the broker has passed on to us what it took before: a marker published now
    // comes back after those messages (a sleep instead would race a loaded machine).
    void settle()
    {
        publish("tavo/test-settle", "", false);
        wait("tavo/test-settle", nullptr, ++marks_);
    }

private:
    int subscribed()
    {
        std::lock_guard lock(mu_);
        return subscribed_;
    }

    mosquitto *m_;
    std::mutex mu_;
    std::map<std::string, std::vector<std::pair<std::string, bool>>> got_;
    int subscribed_ = 0;
    size_t marks_ = 0;
};

class MqttTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/usr/sbin/mosquitto", X_OK) != 0)
            GTEST_SKIP() << "mosquitto not installed; ./tavo deps installs it";
        port_ = free_port();
        conf_ = testing::TempDir() + "mosquitto_" + std::to_string(getpid()) + ".conf";
        std::ofstream(conf_) << "listener " << port_
                             << " 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest none\n";
        start_broker();
        url_ = "mqtt://127.0.0.1:" + std::to_string(port_);
    }
    void TearDown() override
    {
        stop_broker();
        if (!conf_.empty()) std::filesystem::remove(conf_);
    }

    void start_broker()
    {
        const char *argv[] = {"/usr/sbin/mosquitto", "-c", conf_.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ), 0);
        for (int i = 0; i < 1000 && !port_open(port_); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(port_open(port_)) << "the broker did not start";
    }
    void stop_broker()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    std::unique_ptr<host::Mqtt> connect(const std::string &collector = "hall-3",
                                        const std::string &prefix = "tavo")
    {
        std::string error;
        auto q = host::Mqtt::connect({url_, collector, prefix}, error);
        EXPECT_TRUE(q) << error;
        return q;
    }

    pid_t pid_ = 0;
    int port_ = 0;
    std::string conf_, url_;
};

const char kCollector[] = "tavo/collector/hall-3/availability";

host::LastValue value(int channel, const char *name, const char *unit, std::optional<double> v,
                      const char *error = "")
{
    return {channel, name, unit, 1700000000, "2023-11-14 23:13:20", v, error};
}

TEST_F(MqttTest, StatesAreRetainedWithTheirUnitAndTime)
{
    auto q = connect();
    ASSERT_TRUE(q);
    q->value(0x01A2B3, value(1, "1", "oC", 21.5));
    q->value(0x01A2B3, value(2, "2", "mbar", std::nullopt, "(NO VALUE)"));
    q->alarm(0x01A2B3, true);
    q->availability(0x01A2B3, true);
    q->drain(kDrainMs);

    Listener late(port_);  // subscribes after the publishing: sees the retained states only
    bool retained = false;
    EXPECT_EQ(json::parse(late.wait("tavo/01A2B3/1", &retained)),
              json::parse(R"({"value":21.5,"unit":"oC","time":"2023-11-14 23:13:20","ts":1700000000})"));
    EXPECT_TRUE(retained);
    EXPECT_EQ(
        json::parse(late.wait("tavo/01A2B3/2")),
        json::parse(
            R"j({"value":null,"unit":"mbar","time":"2023-11-14 23:13:20","ts":1700000000,"error":"(NO VALUE)"})j"));
    EXPECT_EQ(late.wait("tavo/01A2B3/alarm", &retained), "ON");
    EXPECT_TRUE(retained);
    EXPECT_EQ(late.wait("tavo/01A2B3/availability"), "online");
    EXPECT_EQ(late.wait(kCollector), "online");
}

TEST_F(MqttTest, HomeAssistantDiscoveryPerChannelAndAlarm)
{
    Listener l(port_);
    auto q = connect();
    ASSERT_TRUE(q);
    const std::vector<host::LastValue> channels = {value(1, "1", "oC", 1), value(241, "HK-Bat", "V", 3.6)};
    q->announce(0x0BEEF1, "Brunnen Nord", channels, 600, {});
    q->announce(0x0BEEF1, "Brunnen Nord", channels, 600, {});  // unchanged: not sent again

    const json s = json::parse(l.wait("homeassistant/sensor/tavo_0BEEF1_241/config"));
    EXPECT_EQ(s["unique_id"], "tavo_0BEEF1_241");
    EXPECT_EQ(s["state_topic"], "tavo/0BEEF1/241");
    EXPECT_EQ(s["unit_of_measurement"], "V");
    EXPECT_EQ(s["name"], "Brunnen Nord HK-Bat");
    EXPECT_EQ(s["value_template"], "{{ value_json.value }}");
    EXPECT_EQ(s["device"]["identifiers"], json::array({"tavo_0BEEF1"}));
    EXPECT_EQ(s["device"]["name"], "Brunnen Nord");
    const json b = json::parse(l.wait("homeassistant/binary_sensor/tavo_0BEEF1_alarm/config"));
    EXPECT_EQ(b["state_topic"], "tavo/0BEEF1/alarm");
    EXPECT_EQ(b["payload_on"], "ON");
    EXPECT_EQ(b["device"], s["device"]);
    EXPECT_FALSE(l.wait("homeassistant/sensor/tavo_0BEEF1_1/config").empty());

    q->alarm(0x0BEEF1, false);
    q->alarm(0x0BEEF1, false);
    q->alarm(0x0BEEF1, true);
    q->drain(kDrainMs);
    l.settle();
    EXPECT_EQ(l.wait("tavo/0BEEF1/alarm"), "ON");
    EXPECT_EQ(l.count("tavo/0BEEF1/alarm"), 2);  // OFF once, then ON
    EXPECT_EQ(l.count("homeassistant/sensor/tavo_0BEEF1_1/config"), 1);
    q->availability(0x0BEEF1, true);
    q.reset();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(l.wait(kCollector), "offline");
    EXPECT_EQ(l.wait("tavo/0BEEF1/availability"), "offline");  // nobody hears its beacons now
}

// Each entity is available only while its collector and its logger are; units and classes are
// those Home Assistant knows, the state keeps the logger's unit text; stale values expire.
TEST_F(MqttTest, DiscoveryAvailabilityListUnitsAndClasses)
{
    Listener l(port_);
    auto q = connect();
    ASSERT_TRUE(q);
    struct Case {
        const char *name, *unit;
        const char *ha_unit, *device_class;  // null: none in the config
    } cases[] = {
        {"1", "oC", "°C", "temperature"},
        {"2", "°C", "°C", "temperature"},
        {"3", "\260C", "°C", "temperature"},  // Latin-1
        {"HK-rH", "%", "%", "humidity"},
        {"Ventil", "%", "%", nullptr},
        {"1:RF", "%", "%", nullptr},  // a wireless sensor, not relative humidity
        {"HK-AirP", "mbar", "hPa", "pressure"},
        {"Baro", "hPa", "hPa", "pressure"},
        {"HK-Bat", "V", "V", "voltage"},
        {"Sonde", "mV", "mV", "voltage"},
        {"Strom", "mA", "mA", "current"},
        {"Zaehler", "Cnt", "Cnt", nullptr},
        {"Kanal", "", nullptr, nullptr},
    };
    std::vector<host::LastValue> channels;
    for (const Case &c : cases)
        channels.push_back(value(static_cast<int>(channels.size()) + 1, c.name, c.unit, 1));
    q->announce(0x0BEEF1, "Brunnen Nord", channels, 60, {});

    const json avail = json::parse(R"([
        {"topic":"tavo/collector/hall-3/availability","payload_available":"online","payload_not_available":"offline"},
        {"topic":"tavo/0BEEF1/availability","payload_available":"online","payload_not_available":"offline"}])");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const std::string topic = "homeassistant/sensor/tavo_0BEEF1_" + std::to_string(i + 1) + "/config";
        const std::string text = l.wait(topic);
        ASSERT_FALSE(text.empty()) << topic;
        const json s = json::parse(text);
        EXPECT_EQ(s.value("unit_of_measurement", json()), c.ha_unit ? json(c.ha_unit) : json()) << c.name;
        EXPECT_EQ(s.value("device_class", json()), c.device_class ? json(c.device_class) : json()) << c.name;
        EXPECT_EQ(s["state_class"], "measurement") << c.name;
        EXPECT_EQ(s["availability"], avail) << c.name;
        EXPECT_EQ(s["availability_mode"], "all") << c.name;
        EXPECT_FALSE(s.contains("availability_topic")) << c.name;
    }
    const json b = json::parse(l.wait("homeassistant/binary_sensor/tavo_0BEEF1_alarm/config"));
    EXPECT_EQ(b["availability"], avail);
    EXPECT_EQ(b["availability_mode"], "all");

    // expire_after: three periods, at least ten minutes
    const std::pair<uint32_t, int> expires[] = {{0, 600}, {60, 600}, {300, 900}, {3600, 10800}};
    for (const auto &[period, expire] : expires) {
        q->announce(0x0CAFE0 + period, "", {value(1, "1", "oC", 1)}, period, {});
        const std::string topic = "homeassistant/sensor/tavo_" + host::serial_hex(0x0CAFE0 + period) + "_1/config";
        const std::string text = l.wait(topic);
        ASSERT_FALSE(text.empty()) << topic;
        EXPECT_EQ(json::parse(text)["expire_after"], expire) << period;
    }
}

TEST_F(MqttTest, LimitAlarmFollowsTheLastValue)
{
    Listener l(port_);
    auto q = connect();
    ASSERT_TRUE(q);
    const unsigned sno = 0x0BEEF1;
    const std::vector<host::LastValue> channels = {value(1, "Wasser", "oC", 1), value(2, "2", "V", 1),
                                                   value(3, "3", "V", 1)};
    q->value(sno, value(1, "Wasser", "oC", 31));  // before the limits are known
    q->announce(sno, "Brunnen Nord", channels, 600, {{1, 0, 30}, {2, 5, 1}, {3, 0, std::nan("")}});
    const std::string config = "homeassistant/binary_sensor/tavo_0BEEF1_1_alarm/config";
    const json b = json::parse(l.wait(config));
    EXPECT_EQ(b["state_topic"], "tavo/0BEEF1/1/alarm");
    EXPECT_EQ(b["unique_id"], "tavo_0BEEF1_1_alarm");
    EXPECT_EQ(b["name"], "Brunnen Nord Wasser alarm");
    EXPECT_EQ(b["device_class"], "problem");
    EXPECT_EQ(b["payload_on"], "ON");
    EXPECT_EQ(b["payload_off"], "OFF");
    EXPECT_EQ(b["availability_mode"], "all");
    EXPECT_EQ(b["availability"].size(), 2u);

    // the limits are inside; an error value leaves the state as it is; only changes are sent
    const std::optional<double> values[] = {30.0, 30.5, std::nullopt, 30.7, 0.0, -0.1};
    for (const std::optional<double> &v : values)
        q->value(sno, value(1, "Wasser", "oC", v, v ? "" : "(NO REPLY)"));
    EXPECT_EQ(l.wait("tavo/0BEEF1/1/alarm", nullptr, 5), "ON");
    q->drain(kDrainMs);
    l.settle();
    EXPECT_EQ(l.history("tavo/0BEEF1/1/alarm"), (std::vector<std::string>{"ON", "OFF", "ON", "OFF", "ON"}));
    // limits that are no limits: no alarm entity
    EXPECT_EQ(l.count("homeassistant/binary_sensor/tavo_0BEEF1_2_alarm/config"), 0);
    EXPECT_EQ(l.count("homeassistant/binary_sensor/tavo_0BEEF1_3_alarm/config"), 0);
    EXPECT_EQ(l.count("tavo/0BEEF1/2/alarm"), 0);

    // limits taken away: Home Assistant's entity and its retained state are removed
    q->announce(sno, "Brunnen Nord", channels, 600, {});
    EXPECT_EQ(l.wait(config, nullptr, 2), "");
    EXPECT_EQ(l.wait("tavo/0BEEF1/1/alarm", nullptr, 6), "");
    EXPECT_EQ(l.count(config), 2);
}

// A broker restarted without its retained messages gets everything again, the newest states
// also of what changed while it was away.
TEST_F(MqttTest, BrokerRestartGetsEverythingAgain)
{
    auto q = connect();
    ASSERT_TRUE(q);
    const unsigned sno = 0x0BEEF1;
    q->announce(sno, "Brunnen Nord", {value(1, "1", "oC", 1)}, 600, {{1, 0, 30}});
    q->availability(sno, true);
    q->alarm(sno, true);
    q->measure_mark(sno, true);
    q->value(sno, value(1, "1", "oC", 21.5));
    q->drain(kDrainMs);

    stop_broker();
    q->alarm(sno, false);
    q->value(sno, value(1, "1", "oC", 35));
    start_broker();

    Listener late(port_);
    EXPECT_FALSE(late.wait("homeassistant/sensor/tavo_0BEEF1_1/config").empty());
    EXPECT_FALSE(late.wait("homeassistant/binary_sensor/tavo_0BEEF1_alarm/config").empty());
    EXPECT_FALSE(late.wait("homeassistant/binary_sensor/tavo_0BEEF1_1_alarm/config").empty());
    EXPECT_EQ(late.wait(kCollector), "online");
    EXPECT_EQ(late.wait("tavo/0BEEF1/availability"), "online");
    EXPECT_EQ(late.wait("tavo/0BEEF1/alarm"), "OFF");
    EXPECT_EQ(late.wait("tavo/0BEEF1/measure"), "ON");
    EXPECT_EQ(late.wait("tavo/0BEEF1/1/alarm"), "ON");
    const std::string v = late.wait("tavo/0BEEF1/1");
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(json::parse(v)["value"], 35);
}

// Home Assistant's birth message "online" brings discovery, availability and states again; an
// old retained "online" and an "offline" do not.
TEST_F(MqttTest, HomeAssistantStatusOnlineGetsEverythingAgain)
{
    Listener l(port_);
    l.publish("homeassistant/status", "online", true);
    ASSERT_EQ(l.wait("homeassistant/status"), "online");  // the broker holds it
    auto q = connect();
    ASSERT_TRUE(q);
    const unsigned sno = 0x0BEEF1;
    q->announce(sno, "Brunnen Nord", {value(1, "1", "oC", 1)}, 600, {});
    q->availability(sno, true);
    q->alarm(sno, true);
    q->value(sno, value(1, "1", "oC", 21.5));
    ASSERT_FALSE(l.wait("tavo/0BEEF1/1").empty());

    l.publish("homeassistant/status", "offline", false);
    l.publish("homeassistant/status", "online", false);
    EXPECT_FALSE(l.wait("tavo/0BEEF1/1", nullptr, 2).empty());
    q->drain(kDrainMs);
    l.settle();
    for (const char *t :
         {"homeassistant/sensor/tavo_0BEEF1_1/config", "homeassistant/binary_sensor/tavo_0BEEF1_alarm/config",
          "tavo/0BEEF1/availability", "tavo/0BEEF1/alarm", "tavo/0BEEF1/1", kCollector})
        EXPECT_EQ(l.count(t), 2) << t;
    l.publish("homeassistant/status", "", true);  // the retained one cleared
}

// Several collectors share one broker under their names; a site's prefix puts all its topics
// under it; discovery stays under homeassistant/ with the same ids.
TEST_F(MqttTest, CollectorsShareABrokerByNameAndPrefix)
{
    Listener l(port_);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    auto a = connect("", "tavo");
    auto b = connect("hall-3", "site/berlin");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->collector(), host);
    EXPECT_EQ(b->collector(), "hall-3");
    b->announce(0x0BEEF1, "", {value(1, "1", "oC", 1)}, 600, {});
    b->value(0x0BEEF1, value(1, "1", "oC", 21.5));
    EXPECT_EQ(l.wait("tavo/collector/" + std::string(host) + "/availability"), "online");
    EXPECT_EQ(l.wait("site/berlin/collector/hall-3/availability"), "online");
    EXPECT_FALSE(l.wait("site/berlin/0BEEF1/1").empty());
    const json s = json::parse(l.wait("homeassistant/sensor/tavo_0BEEF1_1/config"));
    EXPECT_EQ(s["unique_id"], "tavo_0BEEF1_1");
    EXPECT_EQ(s["state_topic"], "site/berlin/0BEEF1/1");
    EXPECT_EQ(s["availability"][0]["topic"], "site/berlin/collector/hall-3/availability");
    EXPECT_EQ(s["availability"][1]["topic"], "site/berlin/0BEEF1/availability");
    a.reset();
    EXPECT_EQ(l.wait("tavo/collector/" + std::string(host) + "/availability", nullptr, 2), "offline");
    b->drain(kDrainMs);
    l.settle();
    EXPECT_EQ(l.history("site/berlin/collector/hall-3/availability"), std::vector<std::string>{"online"});
}

// The payloads and the --json lines carry logger names and units as the loggers store them.
TEST(JsonLine, TextsNumbersAndNulls)
{
    struct Case {
        std::string text, want;
    } cases[] = {
        {"Tank 1", R"("Tank 1")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"tab\tnl\n\x01", R"("tab\u0009nl\u000a\u0001")"},
        {"M\xFC"
         "hle",
         R"("M\u00fchle")"},                   // Latin-1 from the logger's code page
        {"M\xC3\xBChle", "\"M\xC3\xBChle\""},  // UTF-8 stays
        {"cut \xC3", R"("cut \u00c3")"},
    };
    for (const Case &c : cases) EXPECT_EQ(host::json_string(c.text), c.want) << c.text;
    host::JsonLine j;
    j.add("n", 42).add("v", std::optional<double>(0.1)).add("none", std::optional<double>()).add("ok", true);
    j.add("nan", std::optional<double>(std::nan(""))).add("sno", host::serial_hex(0x1A2B3));
    EXPECT_EQ(j.str(), R"({"n":42,"v":0.1,"none":null,"ok":true,"nan":null,"sno":"01A2B3"})");
    EXPECT_EQ(json::parse(j.str())["v"], 0.1);
}

TEST_F(MqttTest, BadBrokerUrlsAreRefused)
{
    for (const char *url :
         {"tcp://127.0.0.1:1883", "mqtt://", "mqtt://host:0", "mqtt://host:99999", "mqtt://a@b"}) {
        std::string error;
        EXPECT_FALSE(host::Mqtt::connect({url, "", "tavo"}, error)) << url;
        EXPECT_NE(error.find("mqtt://HOST[:PORT]"), std::string::npos) << error;
    }
}

// Names and prefixes are topic levels of our own: no wildcard, NUL, empty level or '$' first.
TEST_F(MqttTest, BadCollectorNamesAndPrefixesAreRefused)
{
    struct Case {
        std::string collector, prefix;
        const char *what, *why;
    } cases[] = {
        {"a+b", "tavo", "name", "'+', '#' and NUL"},
        {"a#", "tavo", "name", "'+', '#' and NUL"},
        {std::string("a\0b", 3), "tavo", "name", "'+', '#' and NUL"},
        {"a//b", "tavo", "name", "empty topic level"},
        {"/a", "tavo", "name", "empty topic level"},
        {std::string(65, 'x'), "tavo", "name", "longer than 64 bytes"},
        {"M\xFChle", "tavo", "name", "not UTF-8"},
        {"hall-3", "", "prefix", "empty"},
        {"hall-3", "site/", "prefix", "empty topic level"},
        {"hall-3", "+/x", "prefix", "'+', '#' and NUL"},
        {"hall-3", "$SYS", "prefix", "'$'"},
        {"hall-3", std::string(129, 'x'), "prefix", "longer than 128 bytes"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(host::Mqtt::connect({url_, c.collector, c.prefix}, error)) << c.collector << " " << c.prefix;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_NE(error.find(c.what), std::string::npos) << error;
    }
    auto q = connect("Mühle/Halle 3", "site/berlin");  // UTF-8, spaces and levels are fine
    EXPECT_TRUE(q);
}

}  // namespace
