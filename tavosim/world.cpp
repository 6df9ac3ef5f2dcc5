// tavosim: event loop, air, clock and dice of the simulated world.
#include "world.h"

#include "dongle.h"
#include "logger.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tavosim {

// ---------------------------------------------------------------------------------------------
// EventLoop

EventLoop::EventLoop(Time time) : time_(time)
{
    // Non-blocking at both ends: the write in stop() cannot hang a signal handler, and the
    // draining read in poll_once ends once the pipe is empty. Without a pipe the loop still
    // notices stop() when its wait runs out, after a second at most.
    if (pipe2(wake_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe_[0] = wake_pipe_[1] = -1;
}

EventLoop::~EventLoop()
{
    for (int fd : wake_pipe_)
        if (fd >= 0) close(fd);
}

Micros EventLoop::now() const
{
    if (time_ == Time::Virtual) return virtual_now_;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Micros>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

EventLoop::TimerId EventLoop::at(Micros t, std::function<void()> fn)
{
    TimerId id = next_id_++;
    // The id in the key keeps timers with equal times apart and, as ids only grow, in the order
    // they were set. timer_at_ holds the time for each id, so that cancel() can rebuild the key.
    timers_.emplace(std::make_pair(t, id), std::move(fn));
    timer_at_.emplace(id, t);
    return id;
}

void EventLoop::cancel(TimerId id)
{
    auto it = timer_at_.find(id);
    // A timer that has run, is running or was cancelled before is no longer listed, so cancelling
    // it does nothing.
    if (it == timer_at_.end()) return;
    timers_.erase({it->second, id});
    timer_at_.erase(it);
}

void EventLoop::watch(int fd, short events, FdHandler fn) { watches_[fd] = {events, std::move(fn)}; }

void EventLoop::set_events(int fd, short events)
{
    auto it = watches_.find(fd);
    if (it != watches_.end()) it->second.events = events;
}

void EventLoop::unwatch(int fd) { watches_.erase(fd); }

void EventLoop::stop()
{
    // The flag is set before the byte is written, so a loop woken by the pipe finds it set.
    // Nothing clears it again: a stopped loop stays stopped.
    stop_.store(true, std::memory_order_release);
    if (wake_pipe_[1] >= 0) {
        char c = 1;
        ssize_t r = write(wake_pipe_[1], &c, 1);
        (void)r;
    }
}

bool EventLoop::run_due_timers(Micros until)
{
    bool ran = false;
    // Timers set by a running timer for "now" run in the same pass; a bound keeps a timer that
    // re-arms itself with zero delay from starving the sockets.
    for (int budget = 10000; budget > 0 && !timers_.empty(); --budget) {
        auto it = timers_.begin();
        Micros t = it->first.first;
        if (t > until) break;
        // Virtual time only moves forward; a timer set for a past moment runs at the current time.
        if (time_ == Time::Virtual && t > virtual_now_) virtual_now_ = t;
        // Taken out of both maps before the call, because fn may set or cancel timers, its own id
        // included.
        auto fn = std::move(it->second);
        timer_at_.erase(it->first.second);
        timers_.erase(it);
        fn();
        ran = true;
        if (stopped()) break;
    }
    return ran;
}

void EventLoop::poll_once(Micros until)
{
    std::vector<pollfd> fds;
    fds.reserve(watches_.size() + 1);
    if (wake_pipe_[0] >= 0) fds.push_back({wake_pipe_[0], POLLIN, 0});
    for (auto &[fd, w] : watches_) fds.push_back({fd, w.events, 0});
    // Sleeps until the limit or the next timer, whichever is sooner. With the limit 1 s away and a
    // timer due in 250 us, the timeout is 0 s and 250000 ns; an overdue timer gives a negative
    // wait, clamped to 0, so the sockets still get their look.
    Micros wait = until - now();
    if (!timers_.empty()) wait = std::min(wait, timers_.begin()->first.first - now());
    // Microseconds, not poll's milliseconds: a burst paces its blocks well below one.
    wait = std::clamp<Micros>(wait, 0, 1000000);
    timespec timeout{static_cast<time_t>(wait / 1000000), static_cast<long>(wait % 1000000) * 1000};
    int n = ppoll(fds.data(), fds.size(), &timeout, nullptr);
    // Covers a timeout as well as an interrupting signal; the caller's loop checks its conditions
    // again.
    if (n <= 0) return;
    for (const pollfd &p : fds) {
        if (!p.revents) continue;
        if (p.fd == wake_pipe_[0]) {
            char buf[64];
            // Read until empty, or the pipe would stay readable and every later ppoll would return
            // at once.
            while (read(wake_pipe_[0], buf, sizeof buf) > 0) {}
            continue;
        }
        auto it = watches_.find(p.fd);  // an earlier handler may have removed it
        if (it == watches_.end()) continue;
        // A copy, since the handler may unwatch or replace its own descriptor and so destroy the
        // stored function while it runs.
        FdHandler fn = it->second.fn;
        fn(p.revents);
        if (stopped()) return;
    }
}

// The kernel may fire a timer up to the thread's slack (50 us by default) late; a burst of
// timers per block would add that up to dead time the model does not have.
void EventLoop::keep_time()
{
    // The slack is 1 ns because 0 would restore the default. It belongs to the calling thread,
    // hence the call from run() and run_for() and not from the constructor.
    if (time_ == Time::Real) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void EventLoop::run()
{
    keep_time();
    while (!stopped()) {
        run_due_timers(now());
        if (stopped()) break;
        if (time_ == Time::Virtual) {
            // Sockets are not polled in virtual time, so with no timer left nothing more can
            // happen and the run ends even without stop().
            if (timers_.empty()) break;
            continue;
        }
        poll_once(now() + 1000000);
    }
}

void EventLoop::run_for(Micros span)
{
    Micros until = now() + span;
    if (time_ == Time::Virtual) {
        run_due_timers(until);
        while (!stopped() && !timers_.empty() && timers_.begin()->first.first <= until) run_due_timers(until);
        // Time passes even when no timer fills it: from 0, run_for(5000) with a single timer at
        // 2000 ends with now() at 5000.
        if (virtual_now_ < until) virtual_now_ = until;
        return;
    }
    keep_time();
    while (!stopped() && now() < until) {
        run_due_timers(now());
        if (stopped()) break;
        poll_once(until);
    }
}

// ---------------------------------------------------------------------------------------------
// World

World::World(const Scenario &scenario, WorldOptions options)
    : scenario_(scenario), options_(options), loop_(options.time), rng_(derive_seed(scenario.seed, 0x57A1)),
      start_count_(pc_time_count_now()), start_us_(loop_.now())
{
    for (size_t i = 0; i < scenario_.dongles.size(); ++i)
        dongles_.push_back(std::make_unique<Dongle>(*this, scenario_.dongles[i], static_cast<int>(i)));
    for (size_t i = 0; i < scenario_.loggers.size(); ++i)
        loggers_.push_back(std::make_unique<Logger>(*this, scenario_.loggers[i], static_cast<int>(i)));
    // Plain pointers to the objects owned above. The order, dongles and then loggers, is also the
    // order in which transmit() rolls the dice, so changing it changes what a seed produces.
    for (auto &d : dongles_) nodes_.push_back(d.get());
    for (auto &l : loggers_) nodes_.push_back(l.get());
}

World::~World() = default;

void World::start()
{
    for (auto &d : dongles_) d->start();
    for (auto &l : loggers_) l->start();
}

Logger *World::find_logger(uint32_t serial)
{
    for (auto &l : loggers_)
        if (l->serial() == (serial & 0xFFFFFF)) return l.get();
    return nullptr;
}

int World::band_from_tag(const std::string &tag)
{
    if (tag == "2.4GHz") return 2400;
    if (tag == "433MHz") return 433;
    if (tag == "868MHz") return 868;
    if (tag == "915MHz") return 915;
    if (tag == "905MHz") return 905;
    return 0;
}

int World::channel_key(int band_mhz, int hf_channel)
{
    // Band 2400 with channel 7 gives 2400007; band 868 gives 868000 whatever the channel.
    // air_time() divides by 1000 to get the band back, so a channel must stay below 1000.
    return band_mhz * 1000 + (band_mhz == 2400 ? hf_channel : 0);
}

int World::band_of_first_dongle() const
{
    return scenario_.dongles.empty() ? 868 : scenario_.dongles.front().band_mhz();
}

Micros World::air_time(size_t packet_bytes, int channel) const
{
    if (options_.fast) return 0;
    int band = channel / 1000;
    // For 44 bytes at 868 MHz: 50 * 8 bits at 100000 bits per second take 4000 us, plus 800 us
    // turnaround.
    return static_cast<Micros>((packet_bytes + 6) * 8 * 1e6 / air_rate(band)) + turnaround();
}

double World::air_rate(int band_mhz)
{
    // Bits per second of the air interface; preamble and sync word add about six bytes.
    if (band_mhz >= 2400) return 2000000.0;
    // The band 905 falls into the 100000 step, and an unknown band (0) gets the slowest rate, so
    // the result is never zero.
    return band_mhz >= 915 ? 250000.0 : band_mhz >= 868 ? 100000.0 : 38400.0;
}

int World::nodes_on_channel(int channel) const
{
    int n = 0;
    for (const RadioNode *node : nodes_)
        if (node->air_channel() == channel) ++n;
    return n;
}

void World::transmit(const RadioNode &from, const RadioPacket &p)
{
    // Counted once per call, while delivered and lost count once per receiver, so their sum can
    // differ from sent.
    ++air_.sent;
    int channel = from.air_channel();
    Micros delay = air_time(p.data.size() + kPacketOverhead, channel);
    for (RadioNode *node : nodes_) {
        if (node == &from || node->air_channel() != channel || !node->listens_to(p)) continue;
        // Both ends must keep the packet: loss rates of 0.1 and 0.2 leave 0.9 * 0.8 = 0.72, a loss
        // of 0.28. Without loss no random number is drawn.
        double keep = (1.0 - from.loss_rate()) * (1.0 - node->loss_rate());
        if (keep < 1.0 && dice(1.0 - keep)) {
            ++air_.lost;
            continue;
        }
        ++air_.delivered;
        const RadioNode *sender = &from;
        // The packet is captured by value, as the caller's may be gone by then. Even with a delay
        // of 0 it goes through a timer, so on_air() never runs inside the sender's call.
        loop_.after(delay, [node, sender, p] { node->on_air(p, *sender); });
    }
}

bool World::dice(double p)
{
    // Certain outcomes draw no number and leave the random sequence where it was.
    if (p <= 0) return false;
    if (p >= 1) return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p;
}

// Both bounds are included; lo must not exceed hi.
int World::uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

double World::seconds_since_start() const { return (loop_.now() - start_us_) / 1e6; }

// Fractions are dropped: 2.9 s after a start count of 1000 this gives 1002.
uint32_t World::pc_time() const { return start_count_ + static_cast<uint32_t>(seconds_since_start()); }

}  // namespace tavosim
