// mqtt: state topics, availability and Home Assistant discovery over libmosquitto.
#include <host/mqtt.h>

#include <host/collect_json.h>

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace host {

namespace {

// At-least-once delivery: the broker acknowledges each message, and on_publish turns that
// acknowledgement into an entry less in unacked_. With QoS 0 the callback would only mean "written
// to the socket", and drain could not tell that the broker has the messages.
constexpr int kQos = 1;
constexpr int kKeepalive = 60;
constexpr size_t kMaxName = 64, kMaxPrefix = 128;
// Seconds; the floor of expire_after, so that a short measuring period does not make an entity
// unavailable after a few late readings.
constexpr int64_t kMinExpire = 600;
const char kHaStatus[] = "homeassistant/status";

// mosquitto_lib_init is for the whole process, while connect may run more than once.
std::once_flag lib_once;

// mqtt://HOST[:PORT]; false when it is not one.
bool split_url(const std::string &url, std::string &host, int &port)
{
    // rfind with position 0 tests the beginning only, so this is a "starts with" check.
    if (url.rfind("mqtt://", 0) != 0) return false;
    std::string rest = url.substr(7);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    port = 1883;
    const size_t colon = rest.rfind(':');
    // "broker:1884" gives host "broker" and port 1884. "broker:" parses as 0 and "broker:18x"
    // stops at the x, so both are refused. Without a colon the port stays 1883.
    if (colon != std::string::npos && rest.find(']') == std::string::npos) {
        char *end = nullptr;
        const long p = std::strtol(rest.c_str() + colon + 1, &end, 10);
        if (!end || *end || p < 1 || p > 65535) return false;
        port = static_cast<int>(p);
        rest.resize(colon);
    }
    host = rest;
    // '/' refuses a path behind the host, '@' a user name before it: the URL carries a host and a
    // port, nothing else.
    return !host.empty() && host.find_first_of("/@") == std::string::npos;
}

// Why text cannot be a part of our topics ("" when it can). A '$' first would put it among the
// broker's own topics, which refuse publishing.
std::string topic_part_fault(const char *what, const std::string &text, size_t max)
{
    // The common beginning of the messages, with the offending text quoted.
    const std::string shown = std::string("MQTT ") + what + " " + json_string(text) + ": ";
    if (text.empty()) return shown + "empty";
    if (text.size() > max) return shown + "longer than " + std::to_string(max) + " bytes";
    // The length 3 is given because the set contains a NUL: built from the plain literal, the
    // string would end before it and NUL would pass.
    if (text.find_first_of(std::string("+#\0", 3)) != std::string::npos)
        return shown + "'+', '#' and NUL are not allowed in a topic";
    // A single slash inside is allowed, so "site/hall" passes as two levels; "/site", "site/" and
    // "a//b" do not.
    if (text.front() == '/' || text.back() == '/' || text.find("//") != std::string::npos)
        return shown + "an empty topic level";
    if (text.front() == '$') return shown + "a topic may not begin with '$'";
    // The length fits an int because the size was checked against max above.
    if (mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) != MOSQ_ERR_SUCCESS)
        return shown + "not UTF-8 text fit for a topic";
    return "";
}

// Which channels Home Assistant's class needs to recognise by their name as well as their unit.
enum class Needs { Unit, Humidity, Co2 };

// One spelling of a unit and what Home Assistant is told for it. Values are published unconverted,
// so text and unit must be of the same size; a row can rename a unit but not scale it.
struct UnitRow {
    const char *text;  // as the logger writes it
    const char *unit;  // as Home Assistant knows it
    const char *device_class;
    // A condition on the channel's name, for units that say too little by themselves: "%" may be
    // humidity or a battery level.
    Needs needs;
};

const char kCelsius[] = "°C", kFahrenheit[] = "°F";

// Searched from the top with an exact, case-sensitive comparison; the first row whose unit and
// name condition both fit wins. A unit that is not listed is no error: ha_unit passes it on
// without a device class.
const UnitRow kUnits[] = {
    {"oC", kCelsius, "temperature", Needs::Unit},
    {"°C", kCelsius, "temperature", Needs::Unit},
    {"\260C", kCelsius, "temperature", Needs::Unit},  // Latin-1 from the logger's code page
    {"oF", kFahrenheit, "temperature", Needs::Unit},
    {"°F", kFahrenheit, "temperature", Needs::Unit},
    {"\260F", kFahrenheit, "temperature", Needs::Unit},
    {"K", "K", "temperature", Needs::Unit},
    {"%", "%", "humidity", Needs::Humidity},
    {"%rH", "%", "humidity", Needs::Unit},
    {"%RH", "%", "humidity", Needs::Unit},
    {"hPa", "hPa", "pressure", Needs::Unit},
    {"mbar", "hPa", "pressure", Needs::Unit},  // the same size
    {"Pa", "Pa", "pressure", Needs::Unit},
    {"kPa", "kPa", "pressure", Needs::Unit},
    {"bar", "bar", "pressure", Needs::Unit},
    {"psi", "psi", "pressure", Needs::Unit},
    {"mmHg", "mmHg", "pressure", Needs::Unit},
    {"inHG", "inHg", "pressure", Needs::Unit},
    {"V", "V", "voltage", Needs::Unit},
    {"mV", "mV", "voltage", Needs::Unit},
    {"A", "A", "current", Needs::Unit},
    {"mA", "mA", "current", Needs::Unit},
    {"W", "W", "power", Needs::Unit},
    {"kW", "kW", "power", Needs::Unit},
    {"Hz", "Hz", "frequency", Needs::Unit},
    {"m", "m", "distance", Needs::Unit},  // levels
    {"cm", "cm", "distance", Needs::Unit},
    {"mm", "mm", "distance", Needs::Unit},
    {"lx", "lx", "illuminance", Needs::Unit},
    {"ppm", "ppm", "carbon_dioxide", Needs::Co2},
};

// "HK-rH", "rH 2", "Humidity", "Luftfeuchte"; "CO2 Halle". Not "RF": the wireless sensors' channels.
bool name_fits(const std::string &name, Needs needs)
{
    std::string lower;
    // The cast to unsigned char is needed: tolower on a negative char, as bytes beyond ASCII can
    // be, is undefined.
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (needs == Needs::Co2) return lower.find("co2") != std::string::npos;
    if (lower.find("humid") != std::string::npos || lower.find("feucht") != std::string::npos) return true;
    std::string word;
    // Runs one step past the last character so that a word at the very end is compared too.
    // "hk-rh" gives "hk" at the dash and "rh" at the end, which fits; "rhein" is one longer word
    // and does not.
    for (size_t i = 0; i <= lower.size(); ++i) {
        if (i < lower.size() && std::isalnum(static_cast<unsigned char>(lower[i]))) {
            word += lower[i];
            continue;
        }
        if (word == "rh") return true;
        word.clear();
    }
    return false;
}

// device_class is null when no row fits; otherwise it points to a literal in kUnits and needs no
// owner.
struct HaUnit {
    std::string unit;
    const char *device_class = nullptr;
};

HaUnit ha_unit(const LastValue &c)
{
    // "%" with the name "rH 2" becomes humidity; "%" with the name "Battery" fails the name
    // condition, finds no other row and keeps "%" without a class.
    for (const UnitRow &r : kUnits)
        if (c.unit == r.text && (r.needs == Needs::Unit || name_fits(c.name, r.needs)))
            return {r.unit, r.device_class};
    return {c.unit, nullptr};
}

JsonLine device_of(unsigned serial, const std::string &name)
{
    JsonLine d;
    // Home Assistant groups entities into one device by this identifier. It depends on the serial
    // alone, so renaming a logger does not make a second device.
    d.add_texts("identifiers", {"tavo_" + serial_hex(serial)});
    d.add("name", name.empty() ? "TAVO #" + serial_hex(serial) : name);
    d.add("manufacturer", "TAVO").add("model", "wireless data logger").add("serial_number", serial_hex(serial));
    return d;
}

// Available while the collector and the logger both are. JsonLine holds no list of objects: the
// list goes in before the closing brace.
std::string with_availability(const JsonLine &config, const std::string &collector, const std::string &logger)
{
    std::string list;
    for (const std::string *t : {&collector, &logger}) {
        JsonLine a;
        a.add("topic", *t).add("payload_available", "online").add("payload_not_available", "offline");
        list += (list.empty() ? "[" : ",") + a.str();
    }
    // The text ends in the object's closing brace, and the insertion goes just before it:
    // {"name":"x"} becomes {"name":"x","availability":[...]}. The leading comma requires that
    // config already holds at least one member.
    std::string s = config.str();
    s.insert(s.size() - 1, ",\"availability\":" + list + "]");
    return s;
}

}  // namespace

// Checks URL, name and prefix before it creates anything. Then the order matters: callbacks and
// last will are set before the connection starts, the collector's "online" goes into the cache,
// and the network thread starts last, so on_connect finds everything in place.
std::unique_ptr<Mqtt> Mqtt::connect(const MqttOptions &o, std::string &error)
{
    std::string host;
    int port = 0;
    if (!split_url(o.url, host, port)) {
        error = "not an MQTT broker URL: '" + o.url + "' (mqtt://HOST[:PORT])";
        return nullptr;
    }
    std::string name = o.collector;
    if (name.empty()) {
        // The buffer is zeroed and one byte is held back, so a host name that fills it is still
        // terminated.
        char h[256] = {};
        if (::gethostname(h, sizeof h - 1) != 0 || !h[0]) {
            error = "the host name cannot be read: give the collector a name";
            return nullptr;
        }
        name = h;
    }
    error = topic_part_fault("collector name", name, kMaxName);
    if (error.empty()) error = topic_part_fault("topic prefix", o.prefix, kMaxPrefix);
    if (!error.empty()) return nullptr;

    std::call_once(lib_once, [] { mosquitto_lib_init(); });
    // The constructor is private, so make_unique cannot be used here.
    std::unique_ptr<Mqtt> q(new Mqtt);
    q->name_ = name;
    q->prefix_ = o.prefix;
    q->collector_topic_ = o.prefix + "/collector/" + name + "/availability";
    // One client id per collector: a restarted collector takes its old session over at once, and
    // the broker sends the old last will before the new "online".
    const std::string id = "tavocli-" + name;
    // The object's address goes to the callbacks as self, so the object must not move; the
    // unique_ptr keeps it in place. On every early return below, the destructor finds looping_
    // false and just frees the client.
    q->m_ = mosquitto_new(id.c_str(), true, q.get());
    if (!q->m_) {
        error = "cannot start the MQTT client";
        return nullptr;
    }
    mosquitto_connect_callback_set(q->m_, on_connect);
    mosquitto_disconnect_callback_set(q->m_, on_disconnect);
    mosquitto_message_callback_set(q->m_, on_message);
    mosquitto_publish_callback_set(q->m_, on_publish);
    // The will is part of the connect packet, so it has to be set before connecting. 7 is the
    // length of "offline"; it is retained, so it replaces the "online" on the same topic.
    mosquitto_will_set(q->m_, q->collector_topic_.c_str(), 7, "offline", kQos, true);
    // Waits 1 s before the first new attempt, growing with further failures up to 30 s.
    mosquitto_reconnect_delay_set(q->m_, 1, 30, true);
    // connected_ is still false here, so this only fills the cache; on_connect publishes it.
    q->send(kAvailability, q->collector_topic_, "online");
    // An unreachable broker is tried again in the background; the collection does not wait.
    const int rc = mosquitto_connect_async(q->m_, host.c_str(), port, kKeepalive);
    // MOSQ_ERR_ERRNO is a failure of a system call, such as a refused connection, and does not end
    // the start. Other codes, such as invalid parameters, do.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO) {
        error = "MQTT broker " + o.url + ": " + mosquitto_strerror(rc);
        return nullptr;
    }
    if (mosquitto_loop_start(q->m_) != MOSQ_ERR_SUCCESS) {
        error = "cannot start the MQTT client's thread";
        return nullptr;
    }
    // Set only once the thread runs: it tells the destructor whether there is a thread to stop.
    q->looping_ = true;
    return q;
}

// Marks the loggers and the collector offline, waits for the acknowledgements, disconnects, ends
// the thread and frees the client, in this order.
Mqtt::~Mqtt()
{
    if (!m_) return;
    if (looping_) {
        // Nobody hears the beacons any more: the loggers' states are no longer live.
        std::vector<std::string> online;
        {
            // The topics are collected first and sent after the lock is released: send takes mu_
            // itself, and locking it twice in one thread would deadlock.
            std::lock_guard lock(mu_);
            for (const auto &[t, payload] : cache_[kAvailability])
                if (payload == "online" && t != collector_topic_) online.push_back(t);
        }
        for (const std::string &t : online) send(kAvailability, t, "offline");
        // Needed although there is a last will: after an orderly disconnect the broker discards
        // the will without publishing it.
        send(kAvailability, collector_topic_, "offline");
        // Without the wait the disconnect could overtake the messages just sent. With the broker
        // away it costs the full 2 s.
        drain(2000);
        mosquitto_disconnect(m_);
        // Joins the network thread. Without force it returns only when the loop has ended, which
        // the disconnect above brings about; after it no callback can touch this object.
        mosquitto_loop_stop(m_, false);
    }
    mosquitto_destroy(m_);
}

void Mqtt::send(Kind kind, const std::string &topic, const std::string &payload, bool only_change)
{
    std::lock_guard lock(mu_);
    // try_emplace leaves an existing entry alone, so it->second is still the former payload and
    // can be compared. A topic's first payload is always passed on.
    auto [it, fresh] = cache_[kind].try_emplace(topic, payload);
    if (!fresh) {
        if (only_change && it->second == payload) return;
        it->second = payload;
    }
    // Offline, the cache is the queue: the next connect sends the newest payload only.
    if (connected_) publish(topic, payload);
}

void Mqtt::publish(const std::string &topic, const std::string &payload)
{
    // The id is stored while the caller holds mu_. on_publish needs the same lock, so even a very
    // fast acknowledgement cannot look for the id before it is in the set. A message the library
    // refuses is not tracked, but its payload stays in the cache for the next replay.
    int mid = 0;
    if (mosquitto_publish(m_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), kQos, true) ==
        MOSQ_ERR_SUCCESS)
        unacked_.insert(mid);
}

void Mqtt::replay()
{
    // cache_ is indexed by Kind, so configs go out first, then availability, then states.
    for (const auto &topics : cache_)
        for (const auto &[t, payload] : topics) publish(t, payload);
    unsent_ = false;
    // When nothing is outstanding no acknowledgement will come to wake drain, so it is woken here.
    if (unacked_.empty()) acked_.notify_all();
}

void Mqtt::on_connect(mosquitto *m, void *self, int rc)
{
    if (rc != 0) return;  // refused: libmosquitto tries again
    auto *q = static_cast<Mqtt *>(self);
    // The session is a clean one, so the broker forgets the subscription with each disconnect; it
    // is made anew on each connect.
    mosquitto_subscribe(m, nullptr, kHaStatus, kQos);
    std::lock_guard lock(q->mu_);
    // Set under the same lock as the replay: a concurrent send either has its payload in the cache
    // before the replay or publishes it itself afterwards.
    q->connected_ = true;
    q->replay();
}

void Mqtt::on_disconnect(mosquitto *, void *self, int)
{
    auto *q = static_cast<Mqtt *>(self);
    std::lock_guard lock(q->mu_);
    q->connected_ = false;
    q->unsent_ = true;  // the broker may have lost everything: the next connect replays
    // The replay publishes everything under new ids, so the old ones need not be waited for.
    // unsent_ keeps drain from taking the empty set for "all delivered".
    q->unacked_.clear();
}

void Mqtt::on_publish(mosquitto *, void *self, int mid)
{
    auto *q = static_cast<Mqtt *>(self);
    std::lock_guard lock(q->mu_);
    // Erasing an id that is no longer in the set, after a disconnect cleared it, does nothing.
    q->unacked_.erase(mid);
    if (q->unacked_.empty()) q->acked_.notify_all();
}

// Replays everything when Home Assistant reports that it has started. The payload is not
// NUL-terminated, so its length is checked before the six bytes are compared.
void Mqtt::on_message(mosquitto *, void *self, const mosquitto_message *msg)
{
    // A retained "online" is an old announcement; the connect has replayed already.
    if (msg->retain || std::strcmp(msg->topic, kHaStatus) != 0 || msg->payloadlen != 6 ||
        std::memcmp(msg->payload, "online", 6) != 0)
        return;
    auto *q = static_cast<Mqtt *>(self);
    std::lock_guard lock(q->mu_);
    if (q->connected_) q->replay();
}

void Mqtt::drain(int ms)
{
    std::unique_lock lock(mu_);
    // Returns at once when nothing is outstanding. unsent_ covers the time before the first
    // connect, when unacked_ is empty though the broker has received nothing. A timeout is not
    // reported to the caller.
    acked_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !unsent_ && unacked_.empty(); });
}

std::string Mqtt::topic(unsigned serial, const std::string &leaf) const
{
    // With prefix "tavo", serial 0x01A2B3 and leaf "3/alarm": "tavo/01A2B3/3/alarm".
    return prefix_ + "/" + serial_hex(serial) + "/" + leaf;
}

void Mqtt::announce(unsigned serial, const std::string &name, const std::vector<LastValue> &channels,
                    uint32_t period_s, const std::vector<ChannelLimits> &limits)
{
    const std::string sno = serial_hex(serial);
    const std::string avail = topic(serial, "availability");
    const JsonLine device = device_of(serial, name);
    const std::string label = name.empty() ? "#" + sno : name;
    // Multiplied in 64 bits, since three times a large uint32_t would wrap. A period of 60 s gives
    // 180, raised to 600; a period of 900 s gives 2700.
    const int64_t expire = std::max<int64_t>(3 * static_cast<int64_t>(period_s), kMinExpire);
    // A channel without a name, or one that has limits but is not in channels, is labelled by its
    // number: "Hall 3".
    const auto channel_label = [&](int channel) {
        for (const LastValue &c : channels)
            if (c.channel == channel && !c.name.empty()) return label + " " + c.name;
        return label + " " + std::to_string(channel);
    };
    for (const LastValue &c : channels) {
        // Built from serial and channel only, so Home Assistant keeps the entity and its history
        // when logger or channel are renamed.
        const std::string id = "tavo_" + sno + "_" + std::to_string(c.channel);
        const std::string state = topic(serial, std::to_string(c.channel));
        const HaUnit u = ha_unit(c);
        JsonLine j;
        j.add("name", channel_label(c.channel))
            .add("unique_id", id)
            .add("object_id", id)
            .add("state_topic", state);
        // The state is a JSON object: the template picks the number out of it, and the same topic
        // supplies unit, time and error as attributes.
        j.add("value_template", "{{ value_json.value }}").add("json_attributes_topic", state);
        if (!u.unit.empty()) j.add("unit_of_measurement", u.unit);
        if (u.device_class) j.add("device_class", u.device_class);
        j.add("state_class", "measurement").add("expire_after", expire);
        j.add("availability_mode", "all").add("device", device);
        send(kConfig, "homeassistant/sensor/" + id + "/config", with_availability(j, collector_topic_, avail));
    }
    {
        const std::string id = "tavo_" + sno + "_alarm";
        JsonLine j;
        j.add("name", label + " alarm").add("unique_id", id).add("object_id", id);
        j.add("state_topic", topic(serial, "alarm"));
        j.add("payload_on", "ON").add("payload_off", "OFF").add("device_class", "problem");
        j.add("availability_mode", "all").add("device", device);
        send(kConfig, "homeassistant/binary_sensor/" + id + "/config",
             with_availability(j, collector_topic_, avail));
    }

    // Keyed by channel, so of several limits for one channel the last valid one counts. low equal
    // to high is accepted.
    std::map<int, ChannelLimits> fresh;
    for (const ChannelLimits &l : limits)
        if (std::isfinite(l.low) && std::isfinite(l.high) && l.low <= l.high) fresh[l.channel] = l;
    // Limits taken away: Home Assistant removes an entity whose config is emptied.
    for (auto it = limits_.lower_bound({serial, INT_MIN}); it != limits_.end() && it->first.first == serial;) {
        // limits_ is sorted by serial, then channel, so starting at INT_MIN this walks exactly the
        // entries of this logger. The iterator moves on either by ++ or by erase, never both.
        const int channel = it->first.second;
        if (fresh.count(channel)) {
            ++it;
            continue;
        }
        const std::string id = "tavo_" + sno + "_" + std::to_string(channel) + "_alarm";
        send(kConfig, "homeassistant/binary_sensor/" + id + "/config", "");
        // The empty payloads stay in the cache, so a replay repeats the removal for a broker that
        // missed it.
        send(kState, topic(serial, std::to_string(channel) + "/alarm"), "");
        it = limits_.erase(it);
    }
    for (const auto &[channel, l] : fresh) {
        const std::string id = "tavo_" + sno + "_" + std::to_string(channel) + "_alarm";
        JsonLine j;
        j.add("name", channel_label(channel) + " alarm").add("unique_id", id).add("object_id", id);
        j.add("state_topic", topic(serial, std::to_string(channel) + "/alarm"));
        j.add("payload_on", "ON").add("payload_off", "OFF").add("device_class", "problem");
        j.add("expire_after", expire).add("availability_mode", "all").add("device", device);
        send(kConfig, "homeassistant/binary_sensor/" + id + "/config",
             with_availability(j, collector_topic_, avail));
        limits_[{serial, channel}] = l;
        // Needs the limits stored just above. With a last value of 25, changing the limits from
        // 10..20 to 10..30 turns the alarm from ON to OFF without waiting for a new reading.
        limit_state(serial, channel);
    }
}

void Mqtt::limit_state(unsigned serial, int channel)
{
    const auto l = limits_.find({serial, channel});
    const auto v = last_.find({serial, channel});
    // Without limits there is no alarm topic, and before the first numeric value there is nothing
    // to judge: no state is published in either case.
    if (l == limits_.end() || v == last_.end()) return;
    // The limits themselves count as inside: with 10..30, a value of 30.0 is OFF and 30.1 is ON.
    const bool outside = v->second < l->second.low || v->second > l->second.high;
    send(kState, topic(serial, std::to_string(channel) + "/alarm"), outside ? "ON" : "OFF");
}

void Mqtt::availability(unsigned serial, bool online)
{
    // Each discovery config of the logger lists this topic, so "offline" makes all its entities
    // unavailable at once.
    send(kAvailability, topic(serial, "availability"), online ? "online" : "offline");
}

void Mqtt::alarm(unsigned serial, bool on) { send(kState, topic(serial, "alarm"), on ? "ON" : "OFF"); }

void Mqtt::measure_mark(unsigned serial, bool on) { send(kState, topic(serial, "measure"), on ? "ON" : "OFF"); }

void Mqtt::value(unsigned serial, const LastValue &v)
{
    JsonLine j;
    j.add("value", v.value).add("unit", v.unit).add("time", v.time).add("ts", v.ts);
    if (!v.value) j.add("error", v.error);
    // Sent even when the payload is unchanged, because each message restarts Home Assistant's
    // expire_after for the sensor.
    send(kState, topic(serial, std::to_string(v.channel)), j.str(), false);
    // Only a finite number may enter last_: NaN would compare as inside any limits and switch the
    // alarm off.
    if (!v.value || !std::isfinite(*v.value)) return;
    last_[{serial, v.channel}] = *v.value;
    limit_state(serial, v.channel);
}

}  // namespace host
