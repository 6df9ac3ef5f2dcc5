// What a collector's round learnt of a logger, for the alarm tests: read, one channel with the
// limits -25..-5 oC and the value given.
#ifndef TESTS_COMMON_ALARM_FACTS_H
#define TESTS_COMMON_ALARM_FACTS_H

#include <host/alarms.h>

#include <optional>
#include <string>

inline host::LoggerFacts facts_with(unsigned serial, const std::string &name, std::optional<double> value)
{
    host::LoggerFacts f;
    f.serial = serial;
    f.name = name;
    f.read = true;
    host::ChannelFact c;
    c.channel = 1;
    c.unit = "oC";
    c.value = value;
    c.time = "2027-01-04 12:00:00";
    c.has_limits = true;
    c.low = -25;
    c.high = -5;
    f.values.push_back(c);
    return f;
}

#endif
