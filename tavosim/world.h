// tavosim: the simulated world. One event loop (timers and sockets) on one thread runs every
// model, so the models themselves need no locks; the air between them (HF channels, packet
// loss, air time), the clock (real or virtual) and the seeded dice of the fault injection.
//
// Threads: everything here runs on the thread that calls EventLoop::run / run_for, except
// EventLoop::stop, which any thread and a signal handler may call.
#pragma once

#include "scenario.h"
#include "sim_frame.h"
#include "sim_log.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavosim {

using Micros = int64_t;
constexpr Micros ms(int64_t v) { return v * 1000; }

class EventLoop {
public:
    // Virtual time jumps from timer to timer (tests); real time follows CLOCK_MONOTONIC.
    enum class Time { Real, Virtual };
    using TimerId = uint64_t;
    using FdHandler = std::function<void(short revents)>;

    explicit EventLoop(Time time = Time::Real);
    ~EventLoop();
    EventLoop(const EventLoop &) = delete;
    EventLoop &operator=(const EventLoop &) = delete;

    Micros now() const;
    bool virtual_time() const { return time_ == Time::Virtual; }

    // Timers with equal times run in the order they were set.
    TimerId at(Micros t, std::function<void()> fn);
    TimerId after(Micros delay, std::function<void()> fn) { return at(now() + delay, std::move(fn)); }
    void cancel(TimerId id);

    // poll(2) watchers, real time only.
    void watch(int fd, short events, FdHandler fn);
    void set_events(int fd, short events);
    void unwatch(int fd);

    void run();                 // until stop()
    void run_for(Micros span);  // processes what falls due within span, then returns
    void stop();                // async-signal-safe
    bool stopped() const { return stop_.load(std::memory_order_acquire); }

private:
    void keep_time();                   // timers to the microsecond on the running thread
    bool run_due_timers(Micros until);  // true when a timer ran
    void poll_once(Micros until);

    Time time_;
    Micros virtual_now_ = 0;
    std::map<std::pair<Micros, TimerId>, std::function<void()>> timers_;
    std::unordered_map<TimerId, Micros> timer_at_;
    TimerId next_id_ = 1;
    struct Watch {
        short events;
        FdHandler fn;
    };
    std::map<int, Watch> watches_;
    std::atomic<bool> stop_{false};
    int wake_pipe_[2] = {-1, -1};
};

class World;

// Anything with a radio: dongles and loggers.
class RadioNode {
public:
    virtual ~RadioNode() = default;
    virtual uint32_t radio_address() const = 0;  // 24 bits
    virtual int air_channel() const = 0;         // band and HF channel, see World::channel_key
    virtual double loss_rate() const = 0;
    virtual int signal() const = 0;  // signal value others receive it with (0..255)
    // A cheap early look at the address, so that a crowded channel does not wake every node.
    virtual bool listens_to(const RadioPacket &p) const
    {
        (void)p;
        return true;
    }
    virtual void on_air(const RadioPacket &p, const RadioNode &from) = 0;
};

class Dongle;
class Logger;

struct WorldOptions {
    bool fast = false;  // no waiting beyond what the protocol needs
    EventLoop::Time time = EventLoop::Time::Real;
    SimLog *log = nullptr;
};

class World {
public:
    World(const Scenario &scenario, WorldOptions options);
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    // Schedules the loggers' beacons and recording; call once before running the loop.
    void start();

    EventLoop &loop() { return loop_; }
    const Scenario &scenario() const { return scenario_; }
    bool fast() const { return options_.fast; }
    SimLog *log() const { return options_.log; }

    std::vector<std::unique_ptr<Dongle>> &dongles() { return dongles_; }
    std::vector<std::unique_ptr<Logger>> &loggers() { return loggers_; }
    Logger *find_logger(uint32_t serial);

    // The air. A packet reaches every other node on the same channel after its air time,
    // unless the dice of both ends' loss rates take it.
    void transmit(const RadioNode &from, const RadioPacket &p);
    static int band_from_tag(const std::string &tag);  // 0 = unknown
    static int channel_key(int band_mhz, int hf_channel);
    Micros air_time(size_t packet_bytes, int channel) const;  // with the turnaround after it
    static double air_rate(int band_mhz);                     // bits per second on the air
    Micros turnaround() const { return options_.fast ? 0 : 800; }
    int band_of_first_dongle() const;
    int nodes_on_channel(int channel) const;

    // Seeded randomness: runs of the same scenario repeat.
    std::mt19937_64 &rng() { return rng_; }
    bool dice(double p);
    int uniform(int lo, int hi);

    // The PC's clock as a time count (seconds since 1998 in local time), following the loop.
    uint32_t pc_time() const;
    double seconds_since_start() const;

    struct AirCounters {
        uint64_t sent = 0, delivered = 0, lost = 0;
    };
    const AirCounters &air() const { return air_; }

private:
    const Scenario scenario_;  // the models keep references into it
    WorldOptions options_;
    EventLoop loop_;
    std::mt19937_64 rng_;
    uint32_t start_count_;
    Micros start_us_;
    std::vector<std::unique_ptr<Dongle>> dongles_;
    std::vector<std::unique_ptr<Logger>> loggers_;
    std::vector<RadioNode *> nodes_;
    AirCounters air_;
};

}  // namespace tavosim
