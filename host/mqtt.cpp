// mqtt: state topics, availability and Home Assistant discovery over libmosquitto.
#include <host/mqtt.h>

#include <host/collect_json.h>

#include <mosquitto.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace host {

namespace {

// Readings and logger states go out as MQTT messages through publish, on the client that connect
// builds. On/off states run through state(), which remembers the last payload of each topic and
// sends only changes; measured values skip that memory and go out at each call. announce describes
// the same topics to Home Assistant, so its topic names and payload words must match those that
// value, alarm and availability send. The destructor reads the remembered states to take the
// loggers offline before it closes the connection.
constexpr int kQos = 1;
constexpr int kKeepalive = 60;
const char kCollectorTopic[] = "tavo/collector/availability";

// The library's global start must run once per process, however many Mqtt objects are made.
std::once_flag lib_once;

std::string topic_of(unsigned serial, const std::string &leaf)
{
    return "tavo/" + serial_hex(serial) + "/" + leaf;
}

// mqtt://HOST[:PORT]; false when it is not one.
bool split_url(const std::string &url, std::string &host, int &port)
{
    if (url.rfind("mqtt://", 0) != 0) return false;
    std::string rest = url.substr(7);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    port = 1883;
    const size_t colon = rest.rfind(':');
    if (colon != std::string::npos && rest.find(']') == std::string::npos) {
        char *end = nullptr;
        const long p = std::strtol(rest.c_str() + colon + 1, &end, 10);
        // An empty port parses as 0 and fails the range check; text after the digits, as in 1884x,
        // leaves *end non-zero.
        if (!end || *end || p < 1 || p > 65535) return false;
        port = static_cast<int>(p);
        rest.resize(colon);
    }
    host = rest;
    return !host.empty() && host.find_first_of("/@") == std::string::npos;
}

JsonLine device_of(unsigned serial, const std::string &name)
{
    JsonLine d;
    d.add_texts("identifiers", {"tavo_" + serial_hex(serial)});
    d.add("name", name.empty() ? "TAVO #" + serial_hex(serial) : name);
    d.add("manufacturer", "TAVO").add("model", "wireless data logger").add("serial_number", serial_hex(serial));
    return d;
}

}  // namespace

std::unique_ptr<Mqtt> Mqtt::connect(const std::string &url, std::string &error)
{
    std::string host;
    int port = 0;
    if (!split_url(url, host, port)) {
        error = "not an MQTT broker URL: '" + url + "' (mqtt://HOST[:PORT])";
        return nullptr;
    }
    std::call_once(lib_once, [] { mosquitto_lib_init(); });
    std::unique_ptr<Mqtt> q(new Mqtt);
    const std::string id = "tavocli-" + std::to_string(::getpid());
    q->m_ = mosquitto_new(id.c_str(), true, nullptr);
    if (!q->m_) {
        error = "cannot start the MQTT client";
        return nullptr;
    }
    // The will travels in the connect packet, so it has to be set before the connection starts; 7
    // is the length of "offline" without its terminator.
    mosquitto_will_set(q->m_, kCollectorTopic, 7, "offline", kQos, true);
    mosquitto_reconnect_delay_set(q->m_, 1, 30, true);
    // An unreachable broker is tried again in the background; the collection does not wait.
    const int rc = mosquitto_connect_async(q->m_, host.c_str(), port, kKeepalive);
    // A failed system call is let through because the network thread tries again; other codes end
    // here, and the return destroys the half-built object through ~Mqtt.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO) {
        error = "MQTT broker " + url + ": " + mosquitto_strerror(rc);
        return nullptr;
    }
    if (mosquitto_loop_start(q->m_) != MOSQ_ERR_SUCCESS) {
        error = "cannot start the MQTT client's thread";
        return nullptr;
    }
    q->publish(kCollectorTopic, "online");
    return q;
}

// The order matters: the offline messages need the running network thread, and a regular
// disconnect makes the broker discard the will, so the collector's own offline is sent explicitly.
// mosquitto_loop_stop without force waits for the thread to end, which the disconnect before it
// brings about.
Mqtt::~Mqtt()
{
    if (!m_) return;
    // Nobody hears the beacons any more: the loggers' states are no longer live.
    for (const auto &[topic, payload] : states_)
        if (payload == "online") publish(topic, "offline");
    publish(kCollectorTopic, "offline");
    drain(2000);
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, false);
    mosquitto_destroy(m_);
}

void Mqtt::publish(const std::string &topic, const std::string &payload, bool retain)
{
    mosquitto_publish(m_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), kQos, retain);
}

void Mqtt::drain(int ms)
{
    // libmosquitto offers no flush: the messages in flight are gone once its queue is empty.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (mosquitto_want_write(m_) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Runs after a timeout too, so drain takes at least 50 ms and can last slightly longer than
    // ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void Mqtt::announce(unsigned serial, const std::string &name, const std::vector<LastValue> &channels)
{
    const std::string sno = serial_hex(serial);
    const std::string avail = topic_of(serial, "availability");
    const JsonLine device = device_of(serial, name);
    const std::string label = name.empty() ? "#" + sno : name;
    for (const LastValue &c : channels) {
        const std::string id = "tavo_" + sno + "_" + std::to_string(c.channel);
        JsonLine j;
        j.add("name", label + " " + (c.name.empty() ? std::to_string(c.channel) : c.name));
        j.add("unique_id", id)
            .add("object_id", id)
            .add("state_topic", topic_of(serial, std::to_string(c.channel)));
        // value() puts number, unit, time and error into one JSON object, so one topic feeds both
        // the state and the attributes.
        j.add("value_template", "{{ value_json.value }}")
            .add("json_attributes_topic", topic_of(serial, std::to_string(c.channel)));
        if (!c.unit.empty()) j.add("unit_of_measurement", c.unit).add("state_class", "measurement");
        j.add("availability_topic", avail).add("device", device);
        const std::string config = j.str();
        // The set holds the id with the full config text, so an unchanged config is not sent
        // twice; channel 3 of logger 01A2B3 has the id tavo_01A2B3_3.
        if (announced_.insert(id + config).second) publish("homeassistant/sensor/" + id + "/config", config);
    }
    const std::string id = "tavo_" + sno + "_alarm";
    JsonLine j;
    j.add("name", label + " alarm")
        .add("unique_id", id)
        .add("object_id", id)
        .add("state_topic", topic_of(serial, "alarm"));
    j.add("payload_on", "ON").add("payload_off", "OFF").add("device_class", "problem");
    j.add("availability_topic", avail).add("device", device);
    const std::string config = j.str();
    if (announced_.insert(id + config).second) publish("homeassistant/binary_sensor/" + id + "/config", config);
}

void Mqtt::state(const std::string &topic, const std::string &payload)
{
    // try_emplace leaves an existing entry alone: a new topic is sent at once, and ON, ON, OFF
    // gives two messages.
    auto [it, fresh] = states_.try_emplace(topic, payload);
    if (!fresh && it->second == payload) return;
    it->second = payload;
    publish(topic, payload);
}

void Mqtt::availability(unsigned serial, bool online)
{
    state(topic_of(serial, "availability"), online ? "online" : "offline");
}

void Mqtt::alarm(unsigned serial, bool on) { state(topic_of(serial, "alarm"), on ? "ON" : "OFF"); }

void Mqtt::measure_mark(unsigned serial, bool on) { state(topic_of(serial, "measure"), on ? "ON" : "OFF"); }

void Mqtt::value(unsigned serial, const LastValue &v)
{
    JsonLine j;
    j.add("value", v.value).add("unit", v.unit).add("time", v.time).add("ts", v.ts);
    if (!v.value) j.add("error", v.error);
    publish(topic_of(serial, std::to_string(v.channel)), j.str());
}

}  // namespace host
