// mqtt: the collector's live publishing through an MQTT broker (libmosquitto).
//
// Topics (<serial> = six hexadecimal digits, e.g. 01A2B3), all retained except where noted:
//   tavo/<serial>/<channel>        {"value":21.5,"unit":"oC","time":"2024-01-01 12:00:00","ts":...}
//                                  value null and "error" where the logger stored an error code
//   tavo/<serial>/alarm            "ON" / "OFF" (the alarm mark of the hello beacons)
//   tavo/<serial>/measure          "ON" when a beacon carries the measure-button mark, else "OFF"
//   tavo/<serial>/availability     "online" while the logger's beacons arrive, else "offline"
//                                  (also when the collector ends)
//   tavo/collector/availability    "online"; "offline" as the broker's last will
//   homeassistant/sensor/tavo_<serial>_<channel>/config         Home Assistant discovery, with the
//   homeassistant/binary_sensor/tavo_<serial>_alarm/config      unit, a device per logger, unique ids
// The broker may be unreachable for a while: libmosquitto reconnects by itself, and states are
// published again at the next change; publishing never blocks the collection.
//
// Threads: libmosquitto's network thread runs beside the caller; the methods belong to one thread.
#ifndef HOST_MQTT_H
#define HOST_MQTT_H

#include <host/import.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct mosquitto;

namespace host {

class Mqtt {
public:
    // url: mqtt://HOST[:PORT] (port 1883 by default). Null with error set when it cannot start.
    static std::unique_ptr<Mqtt> connect(const std::string &url, std::string &error);
    ~Mqtt();
    Mqtt(const Mqtt &) = delete;
    Mqtt &operator=(const Mqtt &) = delete;

    // The discovery configs of a logger's channels and alarm (sent again only when they change).
    void announce(unsigned serial, const std::string &name, const std::vector<LastValue> &channels);
    void availability(unsigned serial, bool online);
    void alarm(unsigned serial, bool on);
    void measure_mark(unsigned serial, bool on);
    void value(unsigned serial, const LastValue &v);

    // Waits up to ms for the messages in flight (before an exit).
    void drain(int ms);

private:
    Mqtt() = default;
    void publish(const std::string &topic, const std::string &payload, bool retain = true);
    // A state topic: sent when its payload changes.
    void state(const std::string &topic, const std::string &payload);

    mosquitto *m_ = nullptr;
    std::set<std::string> announced_;
    std::map<std::string, std::string> states_;
};

}  // namespace host

#endif
