// The PC end of a simulated serial line for the simulator's own tests: a world on virtual time,
// the first dongle (or any) attached to a byte collector, frames written by hand and split by
// their length byte. The check sum comes from tavosim::crc16, which the tests pin to the
// catalogue check value of CRC-16/CMS first.
#pragma once

#include "dongle.h"
#include "logger.h"
#include "scenario.h"
#include "world.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

using tavosim::Bytes;

// Appends the CRC-16/CMS of `from`.. to the end, high byte first.
inline Bytes with_crc(Bytes b, size_t from)
{
    uint16_t c = tavosim::crc16(std::span<const uint8_t>(b).subspan(from));
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c));
    return b;
}

// LEN C2 55 code payload 00 00 (unchecked, as the PC sends most frames).
inline Bytes frame(uint8_t code, const Bytes &payload = {})
{
    Bytes f = {static_cast<uint8_t>(payload.size() + 5), 0xC2, 0x55, code};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(0);
    f.push_back(0);
    return f;
}

// Inner length, AA, dst, seq, src, code, args, inner check sum.
inline Bytes packet(uint32_t dst, uint8_t seq, uint32_t src, uint8_t code, const Bytes &args = {})
{
    Bytes p = {static_cast<uint8_t>(args.size() + 11),
               0xAA,
               uint8_t(dst >> 16),
               uint8_t(dst >> 8),
               uint8_t(dst),
               seq,
               uint8_t(src >> 16),
               uint8_t(src >> 8),
               uint8_t(src),
               code};
    p.insert(p.end(), args.begin(), args.end());
    return with_crc(p, 1);
}

// A radio frame the dongle delivered (code 104), by field.
struct Radio {
    uint32_t dst, src;
    uint8_t seq, code;
    Bytes data;
    int signal;
};

class Pc {
public:
    explicit Pc(const std::string &json, bool fast = true, size_t dongle = 0)
    {
        scenario_ = tavosim::parse_scenario(json);
        tavosim::WorldOptions o;
        o.fast = fast;
        o.time = tavosim::EventLoop::Time::Virtual;
        // TAVOSIM_TEST_LOG=FILE records the session of a failing test.
        if (const char *path = std::getenv("TAVOSIM_TEST_LOG"); path && log_.open(path)) o.log = &log_;
        world_ = std::make_unique<tavosim::World>(scenario_, o);
        world_->start();
        attach(dongle);
    }

    Pc(const Pc &) = delete;
    Pc &operator=(const Pc &) = delete;

    // Restarts the dongle as the PC does at opening and drops the start-up frames.
    void boot()
    {
        dtr_pulse();
        run(20);
        frames();
    }

    tavosim::World &world() { return *world_; }
    tavosim::Dongle &dongle() { return *dongle_; }
    tavosim::Logger &logger(size_t i = 0) { return *world_->loggers().at(i); }

    void attach(size_t i)
    {
        dongle_ = world_->dongles().at(i).get();
        dongle_->attach([this](std::span<const uint8_t> b) { rx_.insert(rx_.end(), b.begin(), b.end()); });
    }
    void dtr_pulse()
    {
        dongle_->set_dtr(false);
        dongle_->set_dtr(true);
    }
    void send(const Bytes &raw) { dongle_->from_pc(raw); }
    void run(int64_t milliseconds) { world_->loop().run_for(tavosim::ms(milliseconds)); }

    // Whole frames received so far, split by the length byte; bytes that cannot start a frame
    // are skipped (and counted).
    std::vector<Bytes> frames()
    {
        std::vector<Bytes> out;
        size_t i = 0;
        while (i < rx_.size()) {
            uint8_t len = rx_[i];
            if (len >= 5 && len <= 149) {
                if (i + 2 >= rx_.size()) break;  // cannot tell yet
                if (rx_[i + 1] == 0xC2 && rx_[i + 2] == 0x55) {
                    if (i + len >= rx_.size()) break;  // incomplete: keep for later
                    out.emplace_back(rx_.begin() + i, rx_.begin() + i + len + 1);
                    i += len + 1;
                    continue;
                }
            }
            ++skipped_;
            ++i;
        }
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<ptrdiff_t>(i));
        return out;
    }
    size_t skipped() const { return skipped_; }

    // Radio frames (104) received so far, optionally without hellos.
    std::vector<Radio> radio(bool hellos = false)
    {
        std::vector<Radio> out;
        for (const Bytes &f : frames()) {
            if (f[3] != 104 || f.size() < 20) continue;
            Radio r{get(f, 6, 3),          get(f, 10, 3), f[9], f[13], Bytes(f.begin() + 14, f.end() - 6),
                    f[f.size() - 4] ^ 0x80};
            if (!hellos && r.code == 246 && r.dst == 0) continue;
            out.push_back(r);
        }
        return out;
    }

    // Sends a radio packet (frame 105) and returns the answers that came within `wait_ms`.
    std::vector<Radio> exchange(uint32_t dst, uint8_t seq, uint8_t code, const Bytes &args = {},
                                int64_t wait_ms = 50)
    {
        frames();
        send(frame(105, packet(dst, seq, src(), code, args)));
        run(wait_ms);
        return radio();
    }

    // Wakes a logger in normal (0) or boot (1) mode; true when it answered.
    bool wake(uint32_t serial, uint8_t mode = 0)
    {
        auto r = exchange(serial, 0x81, 254, {mode}, 3000);
        for (const Radio &a : r)
            if (a.code == 246 && a.src == serial && a.dst == src() && a.seq == (mode ? 0 : 0x81)) return true;
        return false;
    }

    uint32_t src() const { return dongle_->cfg().address & 0xFFFFFF; }
    static uint32_t get(const Bytes &b, size_t at, size_t n)
    {
        uint32_t v = 0;
        for (size_t k = 0; k < n; ++k) v = (v << 8) | b.at(at + k);
        return v;
    }

private:
    tavosim::SimLog log_;
    tavosim::Scenario scenario_;
    std::unique_ptr<tavosim::World> world_;
    tavosim::Dongle *dongle_ = nullptr;
    Bytes rx_;
    size_t skipped_ = 0;
};

}  // namespace simtest
