// mqtt: the collector's live publishing through an MQTT broker (libmosquitto).
//
// Topics (<prefix> = the site's, "tavo" by default; <serial> = six hexadecimal digits, e.g.
// 01A2B3; <name> = the collector's), all retained:
//   <prefix>/<serial>/<channel>        {"value":21.5,"unit":"oC","time":"2024-01-01 12:00:00","ts":...}
//                                      value null and "error" where the logger stored an error code
//   <prefix>/<serial>/<channel>/alarm  "ON" while the channel's last value lies outside its alarm
//                                      limits, "OFF" inside (only channels with limits)
//   <prefix>/<serial>/alarm            "ON" / "OFF" (the alarm mark of the hello beacons)
//   <prefix>/<serial>/measure          "ON" when a beacon carries the measure-button mark, else "OFF"
//   <prefix>/<serial>/availability     "online" while the logger's beacons arrive, else "offline"
//                                      (also when the collector ends)
//   <prefix>/collector/<name>/availability
//                                      "online"; "offline" at the end and as the broker's last will
//   homeassistant/sensor/tavo_<serial>_<channel>/config              Home Assistant discovery: a
//   homeassistant/binary_sensor/tavo_<serial>_alarm/config           device per logger, unique ids,
//   homeassistant/binary_sensor/tavo_<serial>_<channel>_alarm/config device classes and units Home
//                                      Assistant knows, each entity available while both the
//                                      collector and its logger are
// The broker may be unreachable or restarted without its retained messages: libmosquitto
// reconnects by itself, and after every connect (and when Home Assistant announces itself on
// homeassistant/status) everything sent so far is sent again from a cache of the last payload per
// topic. While the broker is away nothing queues but the cache; publishing never blocks the
// collection.
//
// Threads: libmosquitto's network thread runs beside the caller and replays the cache; the cache
// has a lock of its own. The public methods belong to one thread.
#ifndef HOST_MQTT_H
#define HOST_MQTT_H

#include <host/import.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace host {

struct MqttOptions {
    std::string url;              // mqtt://HOST[:PORT]
    std::string collector;        // the collector's name; empty = the host name
    std::string prefix = "tavo";  // topic prefix of the site
};

struct ChannelLimits {  // a channel's alarm limits, in the unit of its values
    int channel = 0;
    double low = 0, high = 0;
};

class Mqtt {
public:
    // url: mqtt://HOST[:PORT] (port 1883 by default). The collector's name is the client id's
    // ("tavocli-<name>") and its topic's; several collectors on one broker need names of their
    // own. Name and prefix are topic levels: no '+', '#', NUL, empty level, leading '$', at most
    // 64 (name) and 128 (prefix) bytes of UTF-8. Null with error set when it cannot start; an
    // unreachable broker is no error (it is tried again in the background).
    static std::unique_ptr<Mqtt> connect(const MqttOptions &o, std::string &error);
    ~Mqtt();
    Mqtt(const Mqtt &) = delete;
    Mqtt &operator=(const Mqtt &) = delete;

    // The discovery configs of a logger's channels, its alarm mark and the channels' limit alarms
    // (sent again only when they change; a limit alarm whose limits are gone is removed).
    // period_s is the logger's measuring period: a value older than max(3 periods, 600 s) shows
    // as unavailable. limits may be empty; limits that are not finite or low > high are ignored.
    void announce(unsigned serial, const std::string &name, const std::vector<LastValue> &channels,
                  uint32_t period_s, const std::vector<ChannelLimits> &limits);
    void availability(unsigned serial, bool online);
    void alarm(unsigned serial, bool on);
    void measure_mark(unsigned serial, bool on);
    // Also sets the channel's limit alarm state (an error value leaves it as it is).
    void value(unsigned serial, const LastValue &v);

    // Waits up to ms until the broker has acknowledged everything sent so far, including what
    // waits for the next connect (before an exit).
    void drain(int ms);

    const std::string &collector() const { return name_; }

private:
    // The order of a replay: Home Assistant knows the entities before their states arrive.
    enum Kind { kConfig, kAvailability, kState, kKinds };

    Mqtt() = default;
    // Caches payload for topic and publishes it while connected; with only_change an unchanged
    // payload is not sent again. An empty payload removes the retained message.
    void send(Kind kind, const std::string &topic, const std::string &payload, bool only_change = true);
    void publish(const std::string &topic, const std::string &payload);  // under mu_
    void replay();                                                       // under mu_
    std::string topic(unsigned serial, const std::string &leaf) const;
    void limit_state(unsigned serial, int channel);

    static void on_connect(mosquitto *m, void *self, int rc);
    static void on_disconnect(mosquitto *m, void *self, int rc);
    static void on_publish(mosquitto *m, void *self, int mid);
    static void on_message(mosquitto *m, void *self, const mosquitto_message *msg);

    mosquitto *m_ = nullptr;
    bool looping_ = false;
    std::string name_, prefix_, collector_topic_;

    std::mutex mu_;  // guards what follows against the network thread
    std::condition_variable acked_;
    bool connected_ = false;
    bool unsent_ = true;     // the broker lacks the cache since the last connect
    std::set<int> unacked_;  // message ids without the broker's acknowledgement
    std::array<std::map<std::string, std::string>, kKinds> cache_;

    // The caller's own: limits and last values per (serial, channel).
    std::map<std::pair<unsigned, int>, ChannelLimits> limits_;
    std::map<std::pair<unsigned, int>, double> last_;
};

}  // namespace host

#endif
