// tavosim data layer: the logger's data memory and the record stream written into it.
//  - RecordWriter: the byte format itself (byte stuffing, value records in both data formats,
//    housekeeping channels, error codes, the escape records).
//  - DataMemory: the flash bytes with the write position and the "already uploaded" position.
//  - Recorder: what the logger measures and when (period grid, alarm period, housekeeping,
//    fault sprinkles), the measurement line sent over the radio, and the pre-recorded history.
//  - .z2d raw data files: writing one (the expected result of an upload) and loading one.
//
// Threads: not thread-safe; the logger model guards these with its own lock.
#pragma once

#include "image.h"
#include "scenario.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavosim {

// Escape codes (the byte after 0xFE) of the record stream.
enum Escape : uint8_t {
    kEscTime = 0x02,           // time count of the next line
    kEscPeriod = 0x03,         // logging period from now on
    kEscParamChange = 0x04,    // parameters changed at time u
    kEscNewFile = 0x05,        // new record started at time u
    kEscFirmwareReset = 0x06,  // firmware reset at time u
    kEscGsmReport = 0x13,      // GSM transfer report
};

// Appends records to a byte vector. In memory values are stuffed (FE -> FE 00, FF -> FE 01);
// a measurement line on the radio carries the same records without stuffing.
class RecordWriter {
public:
    RecordWriter(std::vector<uint8_t> &out, int data_format, bool stuffed = true)
        : out_(out), format_(data_format), stuffed_(stuffed)
    {
    }

    void escape(uint8_t code, uint32_t u);  // FE code + u (stuffed)
    void time_stamp(uint32_t t) { escape(kEscTime, t); }
    void period(uint32_t p) { escape(kEscPeriod, p); }
    void gsm_report(uint8_t signal, uint8_t code, uint8_t stage, uint8_t time_low);
    // A channel value (channels below 240): 16-bit in format 1 (rounded; out of range -> error 4),
    // float in format 2.
    void value(uint8_t channel, double v);
    // A measurement error code: r = code (below 100) in format 1, FD + 24-bit code in format 2.
    void error(uint8_t channel, uint32_t code);
    // A housekeeping channel (240..254): always 16 bits, raw value -32768..32767.
    void housekeeping(uint8_t channel, int32_t raw);
    // Erased memory in the middle of the stream (a memory fault).
    void erased(size_t count) { out_.insert(out_.end(), count, 0xFF); }

private:
    void put(uint8_t b);
    void channel_type(uint8_t channel);
    void u16(uint16_t v);
    void u32(uint32_t v);

    std::vector<uint8_t> &out_;
    int format_;
    bool stuffed_;
};

// The flash data memory. Addresses count from 0; erased bytes read as 0xFF.
class DataMemory {
public:
    explicit DataMemory(uint32_t flash_size = 512 * 1024);

    uint32_t size() const { return size_; }  // dyn.flash_size (255 = no data memory)
    bool has_memory() const { return size_ > 255; }
    uint32_t sapos() const { return static_cast<uint32_t>(bytes_.size()); }  // dyn.flash_sapos
    uint32_t incpos() const { return incpos_; }                              // dyn.rtc_incpos
    void set_incpos(uint32_t p);
    const std::vector<uint8_t> &bytes() const { return bytes_; }

    // Appends whole records; false (nothing written) when they do not fit any more.
    bool append(std::span<const uint8_t> records);
    // Loads memory bytes as they stand (from a .z2d file); cut at the memory size.
    void assign(std::span<const uint8_t> bytes);
    void clear();  // erased: sapos = incpos = 0

    // A data read of the radio (code 120). Upload rule: a read that reaches the write position
    // the logger last reported in its header moves rtc_incpos to the end of the read (at most
    // the write position), as the logger does after a completed upload.
    std::vector<uint8_t> read(uint32_t address, size_t length);
    void note_reported() { reported_ = sapos(); }  // called when the header is answered

private:
    uint32_t size_;
    uint32_t incpos_ = 0;
    uint32_t reported_ = 0;
    std::vector<uint8_t> bytes_;
};

// One entry of a measurement line.
struct Sample {
    uint8_t channel = 0;
    bool is_error = false;
    uint32_t error = 0;  // error code when is_error
    double value = 0;    // channel value, or the raw housekeeping value
};

class Recorder {
public:
    Recorder(const LoggerConfig &cfg, uint64_t scenario_seed);

    // The pre-recorded history from the scenario's memory description, ending at or before now.
    void prefill(const Image &image, DataMemory &memory, uint32_t now);
    // Records every period tick up to logger time now; returns the number of lines written.
    // A gap of more than 1000 periods (the logger was not running) is bridged by a time stamp.
    uint32_t advance(const Image &image, DataMemory &memory, uint32_t now);

    // The measurement the logger takes at time t (logged channels, then housekeeping).
    std::vector<Sample> measure(const Image &image, uint32_t t, bool with_housekeeping) const;
    // The same as the radio line of a measurement or of live data: channel, value, no stuffing.
    std::vector<uint8_t> radio_line(const Image &image, uint32_t t) const;

    // Events of the logger model; their records are written before the next line.
    void memory_cleared(uint32_t t);      // new-file record, time stamp, period
    void parameters_changed(uint32_t t);  // parameter-change record; period and grid re-read
    void firmware_reset(uint32_t t);

    uint32_t next_tick() const { return next_; }  // time of the next line (0 = not started)
    bool alarm_active() const { return alarm_active_; }
    bool alarm_in_data() const { return alarm_in_data_; }
    uint8_t alarm_state() const;  // dyn.alarmzustand: 0x80 active, 0x40 in data, 0

    // The next tick on the logger's grid strictly after t, for the current period.
    uint32_t grid_after(const Image &image, uint32_t t) const;

private:
    uint32_t current_period(const Image &image) const;
    bool write_line(const Image &image, RecordWriter &w, uint32_t t, bool with_hk) const;  // true: alarm
    void set_alarm(bool alarm);
    bool record_one(const Image &image, DataMemory &memory, uint32_t t, uint32_t period);
    std::vector<uint8_t> gsm_report(uint32_t t) const;
    void run_history(const Image &image, DataMemory &memory, uint32_t start, uint32_t max_lines,
                     uint32_t max_bytes, uint32_t *incpos);
    double signal_value(size_t channel, uint32_t t) const;
    int32_t housekeeping_raw(uint8_t channel, uint32_t t) const;
    bool dice(uint64_t a, uint64_t b, double rate) const;

    LoggerConfig config_;
    uint64_t seed_;
    uint32_t next_ = 0;       // time of the next line (0 = not started)
    uint32_t expected_ = 0;   // the time a reader of the stream gives the next line
    uint32_t last_line_ = 0;  // time of the last line written
    uint32_t lines_ = 0;      // lines since the start of the record
    uint32_t since_stamp_ = 0;
    uint32_t since_hk_ = 0;
    uint32_t written_period_ = 0;  // period the stream was last told (0 = not yet)
    bool stamp_pending_ = true;    // a time stamp goes before the next line
    bool regrid_ = false;          // parameters changed: the next tick follows the new grid
    uint32_t regrid_from_ = 0;
    std::vector<uint8_t> pending_;  // escape records waiting for the next line
    bool alarm_active_ = false;
    bool alarm_in_data_ = false;
};

// Sets the header's dynamic fields from the memory and the recorder (sapos, incpos, size,
// clock, alarm, next wake) and marks the write position as reported.
void refresh_header(Image &image, DataMemory &memory, const Recorder &recorder, uint32_t now);

// Everything the data layer holds for one logger, built from its scenario entry: the image,
// the memory with its pre-recorded history (or the memory of a .z2d file) and the recorder.
// Throws ScenarioError when a .z2d file named by the scenario cannot be used.
struct LoggerData {
    Image image;
    DataMemory memory;
    Recorder recorder;
    static LoggerData build(const LoggerConfig &cfg, uint64_t scenario_seed, uint32_t now);
};

// A .z2d raw data file: the image (66 + L bytes) and the memory bytes from address `from`
// (0 = full upload; rtc_incpos of the header for an incremental one).
std::vector<uint8_t> z2d_bytes(const Image &image, const DataMemory &memory, uint32_t from = 0);
bool write_z2d(const std::string &path, const Image &image, const DataMemory &memory, uint32_t from,
               std::string &error);

struct Z2dFile {
    std::vector<uint8_t> image;   // 66 + L bytes
    std::vector<uint8_t> memory;  // at most 2 MiB
};
// Reads a .z2d file with the bounds a reader of such files applies; false with a reason.
bool read_z2d(const std::string &path, Z2dFile &out, std::string &error);

}  // namespace tavosim
