// tavosim: the dongle model. It sits between one serial line (bytes from and to the PC, carried
// by the RFC 2217 server) and the air of the world: it restarts on a DTR rising edge with its
// announcements and identity text, answers every frame code of the PC, relays radio packets in
// both directions, runs bursts, broadcasts, energy scans and flash writes, and injects the
// line faults of its scenario entry. Counters let tests see what arrived.
//
// Where the protocol leaves the dongle's side open, it behaves like this:
//  - a DTR rising edge restarts it: burst, selection and HF channel are cleared and, 5 ms later
//    (at once with --fast), it sends 128 with its address, 109 and the identity text 103
//    "*WD <tag> FW V<major>.<minor> #<address>" (tag at bytes 4..9, digits at 15 and 17);
//  - 108, 112, 114, 116 and 132 carry one status byte 0; frames from the PC with check bytes
//    other than 00 00 must match, an unknown code is ignored;
//  - 115 is answered only by a 2.4 GHz dongle and only for 0, 100 or 200;
//  - it passes on every hello (any destination, so the PC can mark loggers of other dongles),
//    packets to its own address, text messages to 0 and radio test packets to 2;
//  - a broadcast to all loggers (110 to destination 1) is confirmed with 108 after the
//    broadcast duration value in ms; an energy scan takes a tenth of its value in ms and
//    reports 20 + 12 per other radio on the channel, busy from 90 (both at once with --fast);
//  - a burst order of n goes with the next data request to the logger, which then sends the
//    n blocks after the requested one back to back; the dongle passes each on as it arrives and
//    gives the burst up at a missing or broken block;
//  - text commands (119): "?" or "i" answer the identity text, "stat" its counters, anything
//    else "? '<text>'";
//  - flash writes (131) land in its own flash; an image at 2048 (byte 0 = 2, length at bytes
//    16..17, CRC-16/CMS in its last two bytes) is checked at the next restart and counted as
//    firmware_ok or firmware_bad (also in the --log as "dongle firmware ... intact");
//  - the named failure answers (mute_frames, refuse_select, broadcast_unconfirmed,
//    flash_fail_block) strike every time, each counted in `faults` and logged as "fault: ...".
//
// Threads: the world's loop thread only.
#pragma once

#include "scenario.h"
#include "sim_frame.h"
#include "world.h"

#include <array>
#include <functional>
#include <string>

namespace tavosim {

class Dongle : public RadioNode {
public:
    using Sink = std::function<void(std::span<const uint8_t>)>;

    Dongle(World &world, const DongleConfig &cfg, int index);

    void start();  // powered: runs as after a restart, with no PC attached

    // Serial side. `to_pc` receives every byte for the PC; null detaches (bytes are dropped).
    void attach(Sink to_pc);
    void from_pc(std::span<const uint8_t> bytes);
    void set_dtr(bool on);
    void set_baud(uint32_t baud);
    void purge_from_pc();  // bytes received but not yet parsed are dropped
    void purge_to_pc();    // bytes waiting for the line are dropped
    void restart();

    // RadioNode
    uint32_t radio_address() const override { return config_.address & 0xFFFFFF; }
    int air_channel() const override;
    double loss_rate() const override { return config_.faults.loss_rate; }
    int signal() const override { return 200; }
    void on_air(const RadioPacket &p, const RadioNode &from) override;

    const DongleConfig &cfg() const { return config_; }
    const std::string &name() const { return name_; }
    int band() const { return band_; }
    int hf_channel() const { return hf_; }
    uint32_t selected() const { return selected_; }

    struct Counters {
        uint64_t frames_from_pc = 0, frames_bad = 0, frames_unknown = 0, frames_to_pc = 0;
        uint64_t restarts = 0, packets_sent = 0, packets_relayed = 0, bursts = 0, burst_blocks = 0;
        uint64_t bursts_given_up = 0;  // a block of the burst went missing on the air
        uint64_t flash_blocks = 0, firmware_ok = 0, firmware_bad = 0;
        uint64_t faults = 0;  // answers changed or withheld by a named fault
    };
    const Counters &counters() const { return counters_; }

    // The identity text frame 103 (also the answer to the text command "?").
    std::string identity_text() const;

private:
    void handle(const Frame &f);
    void handle_radio_out(const Frame &f, bool broadcast);
    void handle_flash(const Frame &f);
    void send(uint8_t code, std::span<const uint8_t> payload);
    void send_text(const std::string &text);
    void deliver(Bytes frame);
    void announce();
    void check_flash_image();
    bool take_burst_block(const RadioPacket &p);  // false: not passed on to the PC
    void transmit(RadioPacket p);
    void log_frame(SimLog::Dir dir, std::span<const uint8_t> bytes, const char *note = "");
    void fault(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    bool withheld(const Frame &f);  // a named fault takes the frame: no answer

    World &world_;
    const DongleConfig &config_;
    std::string name_;
    int band_;
    Sink to_pc_;
    uint64_t line_generation_ = 0;  // bumped by a purge or a new attachment
    FrameParser parser_;
    bool dtr_ = false;
    uint32_t baud_ = 460800;
    Micros rx_free_at_ = 0, tx_free_at_ = 0;

    // State that a restart clears.
    uint64_t epoch_ = 0;  // bumped by a restart: late timers of the previous life do nothing
    uint8_t mode_ = 0;
    int hf_ = 0;
    uint32_t selected_ = 0;
    uint16_t broadcast_value_ = 6500;
    int burst_ordered_ = 0;
    struct Burst {
        int remaining = 0;
        uint32_t dst = 0;
        uint8_t seq = 0;
        int next = 0;     // place of the block expected next
        uint64_t id = 0;  // 0 = none
    } burst_;
    uint64_t burst_ids_ = 0;

    // Flash of the dongle's own program, written by frames 131.
    std::array<uint8_t, 65536> flash_{};
    std::array<bool, 65536> flash_written_{};
    bool flash_session_ = false;
    uint32_t flash_frames_ = 0;  // flash frames since the restart, for flash_fail_block
    Counters counters_;
};

}  // namespace tavosim
