// tavosim: the logger model. A logger beacons hellos (status byte, live data), keeps its clock
// and records at its period into its data memory, and answers every radio code of the PC:
// wake and release, parameter blocks (normal and boot), header, measurement, clock, data
// memory, clear, text commands with their text messages, echo, and the boot loader with its
// firmware check. The image and memory layouts live in image.h and memory_writer.h.
//
// Where the protocol leaves the logger's side open, it behaves like this:
//  - asleep it hears only a wake (254), in its next listening slot (within the hello interval,
//    at most 1 s; at once with --fast), and broadcasts; awake it takes orders from the waking
//    dongle alone, until a release (125) or 30 s without a packet from it;
//  - beacons go out every hello_interval_ms (+-3 %), to 0 or to the connected dongle, with
//    status bit 7 alarm now, 6 alarm in the data, 3 connected, low five bits 0x18 once after a
//    button press, and live data (sequence byte + radio line) when live_mode is not 0;
//  - a measurement announces measure_wait_s and answers the fetch only when that time has
//    passed (at once with --fast); a line longer than 130 bytes continues in part two;
//  - clearing takes clear_ms (0 with --fast), during which the logger hears nothing;
//  - text commands: "cs" sends "$S n", then "$A #i: r0 .. r7" and "$M #i: I:p T:t" for each
//    bus sensor, "cw%d,%d" changes a sensor's position, "m" answers whether a modem mails;
//    each message is one radio packet with code 0 ending in a line feed;
//  - the boot loader (wake mode 1) answers with sequence 0 and status 1 | 0x40 without
//    firmware | 0x80 OS defect; it takes 248, 249 and 251 only; writes from 5120 up form the
//    program, which is checked (byte 0 = 2, length at bytes 16..17, CRC-16/CMS in its last two
//    bytes) as soon as all of it arrived, counted as firmware_ok or firmware_bad and logged
//    ("firmware of N bytes intact"); a normal wake, or 10 s of quiet, starts the firmware if
//    there is an intact one, which records a firmware-reset escape;
//  - the silent fault strikes once per run, right after the answer of the N-th data block;
//  - a lose_at address loses the first data block that starts there (a burst goes on behind it);
//  - a data request for an address below the end of what it sent since the wake is one asked
//    again (counted in data_asked_again);
//  - the named failure answers (mute_codes, measure_error, clear_status, write_status,
//    write_ack_from, header_size, echo_corrupt) strike every time, each counted in `faults`
//    and logged as "fault: ...".
//
// Threads: the world's loop thread only.
#pragma once

#include "image.h"
#include "memory_writer.h"
#include "scenario.h"
#include "sim_frame.h"
#include "world.h"

#include <array>
#include <string>
#include <vector>

namespace tavosim {

class Logger : public RadioNode {
public:
    Logger(World &world, const LoggerConfig &cfg, int index);

    void start();  // first hello, recording

    uint32_t serial() const { return serial_; }
    uint32_t clock() const;  // the logger's own clock as a time count
    const Image &image() const { return image_; }
    const DataMemory &memory() const { return memory_; }
    bool connected() const { return peer_ != 0; }
    bool boot_mode() const { return boot_; }
    bool radio_off() const { return radio_off_; }
    const std::vector<BusSensor> &sensors() const { return sensors_; }
    // Brings the memory up to the logger's clock (the loop does it before every answer too).
    void record_now();

    // RadioNode
    uint32_t radio_address() const override { return serial_; }
    int air_channel() const override { return channel_; }
    double loss_rate() const override { return config_.faults.loss_rate; }
    int signal() const override { return config_.rssi; }
    bool listens_to(const RadioPacket &p) const override { return p.dst == serial_ || p.dst == kDstAll; }
    void on_air(const RadioPacket &p, const RadioNode &from) override;

    struct Counters {
        uint64_t hellos = 0, wakes = 0, boot_wakes = 0, releases = 0, param_reads = 0, param_writes = 0,
                 header_reads = 0, measurements = 0, clock_sets = 0, data_blocks = 0, clears = 0, texts = 0,
                 messages = 0, echoes = 0;
        uint64_t data_requests = 0, data_asked_again = 0;
        uint64_t program_blocks = 0, firmware_ok = 0, firmware_bad = 0;
        uint64_t faults = 0;  // answers changed or withheld by a named fault
    };
    const Counters &counters() const { return counters_; }

private:
    void hello_tick();
    void record_tick();
    void message_tick(size_t i);
    void send_hello(uint32_t dst, uint8_t seq, uint8_t status, bool with_live);
    uint8_t status_byte() const;
    uint8_t boot_status() const;
    // src 0: the logger's own serial.
    void answer(const RadioPacket &req, uint8_t code, Bytes data, Micros delay = 0, uint32_t src = 0);
    void answer_status(const RadioPacket &req, uint8_t status, Micros delay = 0);
    void handle(const RadioPacket &p);
    void handle_boot(const RadioPacket &p);
    void wake(const RadioPacket &p);
    void release();
    void echo(const RadioPacket &p, uint8_t answer_code);
    bool write_refused(const RadioPacket &p);
    void ack_write(const RadioPacket &p, uint8_t status);
    void read_param(const RadioPacket &p, uint8_t answer_code);
    void write_param(const RadioPacket &p);
    void write_program(const RadioPacket &p);
    void check_firmware();
    void measure_start(const RadioPacket &p);
    void measure_fetch(const RadioPacket &p, bool second);
    void set_clock(const RadioPacket &p);
    void read_data(const RadioPacket &p);
    void send_block(const RadioPacket &req, uint32_t adr, size_t len, int index, uint64_t stream);
    void clear(const RadioPacket &p);
    void text_command(const RadioPacket &p);
    void send_text(const std::string &text, Micros delay);
    void leave_boot();
    void touch();  // the connected dongle spoke: restart the idle timer
    bool silent() const;
    void set_serial(uint32_t serial);
    void log(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));
    void fault(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    bool muted(uint8_t code) const;

    World &world_;
    const LoggerConfig &config_;
    std::string name_;
    Image image_;
    DataMemory memory_;
    Recorder recorder_;
    uint32_t serial_;
    int channel_;

    // Clock: clock_at_ref_ at loop time ref_us_, running at rate_ seconds per second.
    double clock_at_ref_;
    Micros ref_us_;
    double rate_;

    uint32_t peer_ = 0;  // address of the connected dongle; 0 = none
    uint64_t idle_timer_ = 0;
    uint64_t stream_id_ = 0;  // bumped by every packet of the dongle: a running burst stops
    bool boot_ = false;
    bool params_written_ = false;
    bool radio_off_ = false;
    Micros silent_from_ = 0, silent_until_ = 0;
    bool silence_used_ = false;
    std::vector<uint32_t> lose_left_;  // lose_at addresses not struck yet
    uint64_t sent_end_ = 0;            // end of the data sent since the wake
    Micros busy_until_ = 0;            // clearing the memory
    uint8_t live_seq_ = 0;
    uint8_t text_seq_ = 0;
    std::vector<uint32_t> button_ms_;
    bool button_pending_ = false;
    struct Measurement {
        bool pending = false;
        Micros ready_at = 0;
        Bytes line;
    } measurement_;
    std::vector<BusSensor> sensors_;

    // Program memory of the boot loader (firmware writes from 5120 up).
    std::vector<uint8_t> program_;
    std::vector<bool> program_written_;
    bool firmware_checked_ = false;
    bool firmware_present_;

    Counters counters_;
};

}  // namespace tavosim
