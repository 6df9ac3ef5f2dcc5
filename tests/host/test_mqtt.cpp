// The MQTT publisher against a real mosquitto broker started by the test on a free loopback
// port: state topics and their payloads, retained states seen by a late subscriber, the Home
// Assistant discovery configs, states sent only on a change, and the collector's availability.
#include "loopback_port.h"

#include <host/collect_json.h>
#include <host/mqtt.h>

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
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

bool port_open(int port) { return loopback::accepts(port); }

// A subscriber to tavo/# and homeassistant/#: the last payload and retain flag per topic.
class Listener {
public:
    explicit Listener(int port)
    {
        mosquitto_lib_init();
        m_ = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(m_, [](mosquitto *, void *self, const mosquitto_message *msg) {
            auto *l = static_cast<Listener *>(self);
            std::lock_guard lock(l->mu_);
            l->got_[msg->topic] = {std::string(static_cast<const char *>(msg->payload), msg->payloadlen),
                                   msg->retain};
            ++l->count_[msg->topic];
        });
        mosquitto_connect_callback_set(m_, [](mosquitto *m, void *, int) {
            mosquitto_subscribe(m, nullptr, "tavo/#", 1);
            mosquitto_subscribe(m, nullptr, "homeassistant/#", 1);
        });
        mosquitto_connect(m_, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_);
    }
    ~Listener()
    {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, false);
        mosquitto_destroy(m_);
    }
    // Waits up to 5 s for topic; its payload ("" when it never came).
    std::string wait(const std::string &topic, bool *retained = nullptr)
    {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mu_);
                if (auto it = got_.find(topic); it != got_.end()) {
                    if (retained) *retained = it->second.second;
                    return it->second.first;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return "";
    }
    int count(const std::string &topic)
    {
        std::lock_guard lock(mu_);
        return count_[topic];
    }

private:
    mosquitto *m_;
    std::mutex mu_;
    std::map<std::string, std::pair<std::string, bool>> got_;
    std::map<std::string, int> count_;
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
        const char *argv[] = {"/usr/sbin/mosquitto", "-c", conf_.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ), 0);
        for (int i = 0; i < 500 && !port_open(port_); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(port_open(port_)) << "the broker did not start";
        url_ = "mqtt://127.0.0.1:" + std::to_string(port_);
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (!conf_.empty()) std::filesystem::remove(conf_);
    }

    std::unique_ptr<host::Mqtt> connect()
    {
        std::string error;
        auto q = host::Mqtt::connect(url_, error);
        EXPECT_TRUE(q) << error;
        return q;
    }

    pid_t pid_ = 0;
    int port_ = 0;
    std::string conf_, url_;
};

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
    q->drain(2000);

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
    EXPECT_EQ(late.wait("tavo/collector/availability"), "online");
}

TEST_F(MqttTest, HomeAssistantDiscoveryPerChannelAndAlarm)
{
    Listener l(port_);
    std::this_thread::sleep_for(200ms);
    auto q = connect();
    ASSERT_TRUE(q);
    const std::vector<host::LastValue> channels = {value(1, "1", "oC", 1), value(241, "HK-Bat", "V", 3.6)};
    q->announce(0x0BEEF1, "Brunnen Nord", channels);
    q->announce(0x0BEEF1, "Brunnen Nord", channels);  // unchanged: not sent again

    const json s = json::parse(l.wait("homeassistant/sensor/tavo_0BEEF1_241/config"));
    EXPECT_EQ(s["unique_id"], "tavo_0BEEF1_241");
    EXPECT_EQ(s["state_topic"], "tavo/0BEEF1/241");
    EXPECT_EQ(s["unit_of_measurement"], "V");
    EXPECT_EQ(s["name"], "Brunnen Nord HK-Bat");
    EXPECT_EQ(s["value_template"], "{{ value_json.value }}");
    EXPECT_EQ(s["availability_topic"], "tavo/0BEEF1/availability");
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
    q->drain(2000);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(l.wait("tavo/0BEEF1/alarm"), "ON");
    EXPECT_EQ(l.count("tavo/0BEEF1/alarm"), 2);  // OFF once, then ON
    EXPECT_EQ(l.count("homeassistant/sensor/tavo_0BEEF1_1/config"), 1);
    q->availability(0x0BEEF1, true);
    q.reset();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(l.wait("tavo/collector/availability"), "offline");
    EXPECT_EQ(l.wait("tavo/0BEEF1/availability"), "offline");  // nobody hears its beacons now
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
        EXPECT_FALSE(host::Mqtt::connect(url, error)) << url;
        EXPECT_NE(error.find("mqtt://HOST[:PORT]"), std::string::npos) << error;
    }
}

}  // namespace
