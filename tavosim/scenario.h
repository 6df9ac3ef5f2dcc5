// tavosim data layer: the description of a simulated world (dongles, loggers, their faults),
// loaded from a JSON scenario. Plain values only; the models (dongle.h, logger.h, world.h)
// read them and never write them back. Schema: tavosim/README.md.
//
// Threads: a Scenario is built once on the main thread and then only read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavosim {

// Thrown by the loader; what() names the file, the JSON path and the problem.
struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Faults of one dongle, as a technician would see them on the line.
struct DongleFaults {
    double loss_rate = 0;         // share of radio packets lost in either direction (0..1)
    double noise_rate = 0;        // chance per frame to the PC that stray bytes precede it
    int noise_bytes = 3;          // at most this many stray bytes per occurrence
    double bad_crc_rate = 0;      // share of frames to the PC sent with a wrong check sum
    bool refuse_burst = false;    // never confirms a burst order (frame 111)
    bool never_announce = false;  // sends no start-up announcements after a restart
    // Named failure answers, each for one failure path of the PC:
    std::vector<int> mute_frames;         // frame codes from the PC neither carried out nor answered
    std::vector<uint32_t> refuse_select;  // serials whose selection (107) is never confirmed
    bool broadcast_unconfirmed = false;   // a broadcast goes out, its 108 never comes
    uint32_t flash_fail_block = 0;        // 0 = never; else the N-th flash block after a restart
                                          // is neither written nor answered
};

struct DongleConfig {
    uint32_t address = 0x00A00001;  // radio address, sent in announcement 128 (32-bit)
    int version_major = 1;
    int version_minor = 30;
    std::string band = "868MHz";  // 6-character band tag of the identity text; "" = none (old 433 MHz)
    DongleFaults faults;
    int band_mhz() const;  // 433, 868, 905, 915 or 2400, from the tag and the version
};

// Faults of one logger.
struct LoggerFaults {
    double loss_rate = 0;              // share of radio packets lost between this logger and any dongle
    double bad_crc_rate = 0;           // share of replies sent with a wrong inner check sum
    uint32_t silent_after_blocks = 0;  // 0 = never; else falls silent after this many data blocks ...
    uint32_t silent_ms = 0;            // ... for this long, then answers again
    std::vector<uint32_t> lose_at;     // memory addresses whose first data block is lost on the air
    // Named failure answers, each for one failure path of the PC:
    std::vector<int> mute_codes;  // radio codes heard but neither carried out nor answered
    bool measure_error = false;   // a measurement start is answered with 255, nothing is measured
    int clear_status = 0;         // non-zero: a clear is answered with this status, the memory stays
    int write_status = 0;         // non-zero: every memory write (121, 249) is answered with this
                                  // status and nothing is written
    uint32_t write_ack_from = 0;  // non-zero: writes are carried out but acknowledged under this serial
    int header_size = -1;         // 0..130: the header answer carries this many bytes instead of 66
    bool echo_corrupt = false;    // an echo comes back with its first byte changed
};

// How a channel's sensor value moves over time (deterministic: a function of the time count).
struct Signal {
    enum class Kind { Constant, Sine, Ramp, Counter };
    Kind kind = Kind::Sine;
    double base = 20;        // value at t = 0 of the cycle
    double amplitude = 5;    // sine amplitude
    double cycle_s = 86400;  // sine cycle length in seconds
    double slope = 0;        // ramp: change per hour; counter: increment per line
    double noise = 0;        // +- uniform noise added to every value
};

struct ChannelConfig {
    int type = 1;  // physkan (channel type number)
    int src_index = 0;
    std::string unit = "oC";  // einheit, at most 6 characters
    double offset = 0;        // value = measured * steilheit - offset
    double steilheit = 1;
    double alarm_hi = 0;
    double alarm_low = 0;
    int id = 0;
    int action = 0x01;  // option bits: 0 log, 1 subtimer, 2 check alarms, 3 cached values
    uint32_t sno24 = 0;
    int messbits = 0;
    std::optional<std::array<uint8_t, 8>> ds1820;  // sensor ROM address (records of 40 bytes or more)
    Signal signal;
    double error_rate = 0;  // share of this channel's values recorded as an error code
    int error_code = 5;     // the code used then
};

// A digital temperature sensor on the logger's bus, answered by the text command "cs".
struct BusSensor {
    std::array<uint8_t, 8> rom{};
    int position = -1;      // position value; -1 = none; changed by "cw%d,%d"
    int temp_centi = 2150;  // temperature in 1/100 degree Celsius
};

struct GsmConfig {
    int gsm_mode = 1;
    int gsm_feats = 0x0B;
    int modem_mintemp = -2000;
    uint32_t mail_periode = 3600;
    uint32_t mail_offset = 0;
    uint32_t mail_periode_alarm = 0;
    uint32_t gsm_airtime = 0;
    int32_t gmt_versatz = 0;
    std::string gsm_spin = "";
    std::string gprs_apn = "internet";
    std::string pppuser = "";
    std::string ppppass = "";
    int gsm_feat2 = 0;
    int mail_format = 0;
    std::string webhost = "data.example.net";
    std::string webscript = "/tavo/upload.php";
    int webport = 80;
    std::string receiver_mail = "";
    std::array<std::string, 4> alarm_mail;
    int signal = 18;  // dyn.gsm_feldstaerke reported in the header
};

struct PeriodChange {
    uint32_t at_line = 0;  // before this line of the pre-recorded history
    uint32_t period = 0;
};

// The data memory before the simulator starts: generated, or the memory part of a .z2d file.
struct MemoryConfig {
    std::string z2d;                // path (relative to the scenario file); empty = generate
    bool z2d_image = false;         // also take headers and parameter area from that file
    uint32_t lines = 0;             // lines to pre-record ...
    uint32_t bytes = 0;             // ... or about this many bytes of lines
    std::optional<uint32_t> end;    // time count of the last pre-recorded line; default: the clock at start
    uint32_t uploaded_lines = 0;    // rtc_incpos points after this many lines (0 = nothing uploaded)
    uint32_t timestamp_every = 64;  // a time stamp record every this many lines
    double erased_rate = 0;         // chance per line of a stretch of erased bytes (memory fault)
    uint32_t gsm_report_every = 0;  // lines between GSM transfer reports (0 = none)
    std::vector<PeriodChange> period_changes;
    std::vector<uint32_t> param_changes;    // lines before which a parameter-change record stands
    std::vector<uint32_t> firmware_resets;  // lines before which a firmware-reset record stands
    bool new_file = true;                   // the record begins with a new-file record
};

struct ClockConfig {
    double offset_s = 0;   // logger clock minus PC clock at start
    double drift_ppm = 0;  // positive = the logger clock runs fast
    double speed = 1;      // the logger's time runs this many times faster (demos, tests)
};

struct BootConfig {
    bool no_firmware = false;  // status bit 6 in boot mode: "No Firmware"
    bool os_defect = false;    // status bit 7 in boot mode: "OS defect"
};

struct TextMessage {
    uint32_t at_ms = 0;     // after the simulator start
    uint32_t every_ms = 0;  // 0 = once
    std::string text;
};

struct LoggerConfig {
    // identity and factory data (osdata)
    uint32_t serial = 0;    // 24 bits
    int tk_flag = 200;      // device type code, top byte of the serial word
    int firmware = 0x45;    // dyn.deviceversion: high nibble major, low nibble minor
    int gsm_typ = 0;        // 0 = no modem
    int hk_bitmask = 0x1F;  // housekeeping channels fitted
    int alarm_typ = 0;
    int hw_pos = 0;
    int size_lkan = 32;                          // bytes per channel record (40 or more carry a sensor address)
    std::vector<int> pkan_typ;                   // physical channel types; default: the channel types, in order
    std::array<std::optional<float>, 16> koeff;  // factory coefficients (set = float cell)
    uint32_t visbits = 0x4011;
    // user parameters (userdata)
    std::string name;
    std::optional<uint32_t> cookie;  // default: one day before the clock at start
    int logger_pin = 0;
    uint32_t period = 600;
    uint32_t period_offset = 0;
    uint32_t period_alarm = 0;
    int clock_adj = 128;
    int hkd_reload = 0;  // housekeeping values every this many lines (0 = none)
    int hkd_bits = 0;    // which housekeeping channels are recorded (bits 0..4 = 240..244)
    int user_flags = '0';
    int bus_ontime = 100;
    int rf_mode = 0;
    int sub_cnt = 0;
    int bus_min = 0;
    int bus_max = 10;
    int bus_mode = 0;
    int live_mode = 0;  // 0 off, 1 smart, 2 always
    int stop_mode = 0;  // 123 = measures without recording
    std::vector<ChannelConfig> channels;
    std::optional<GsmConfig> gsm;  // gsmdata; absent = erased
    // data memory
    int data_format = 1;               // 1 = 16-bit values, 2 = floats
    uint32_t flash_size = 512 * 1024;  // 255 = sensor node without data memory
    MemoryConfig memory;
    // behaviour read by the logger model
    std::string band;    // "" = the band of the first dongle
    int hf_channel = 0;  // 0, 100 or 200 (2.4 GHz)
    int rssi = 190;      // signal value the dongle reports for this logger (0..255)
    ClockConfig clock;
    uint32_t hello_interval_ms = 2000;
    bool alarm_active = false;                // the alarm is active whatever the values say
    bool alarm_in_data = false;               // an alarm occurred in the recorded data
    std::vector<uint32_t> measure_button_ms;  // presses of the measure button after start
    std::vector<TextMessage> messages;
    BootConfig boot;
    bool start_in_boot = false;  // runs its boot loader (hello status low bits 1)
    std::vector<BusSensor> sensors;
    int measure_wait_s = 1;    // waiting time announced for a measurement
    uint32_t clear_ms = 2000;  // how long clearing the memory takes
    LoggerFaults faults;
};

struct Scenario {
    std::string name;
    uint64_t seed = 1;
    std::string base_dir = ".";  // folder of the scenario file, for relative paths
    std::vector<DongleConfig> dongles;
    std::vector<LoggerConfig> loggers;
};

// Loads and checks a scenario file. Throws ScenarioError.
Scenario load_scenario(const std::string &path);
// The same from text; base_dir resolves relative paths. Throws ScenarioError.
Scenario parse_scenario(std::string_view json_text, const std::string &base_dir = ".");

// The logger time count: seconds since 1 January 1998 00:00:00 local time (leap year = divisible by 4).
uint32_t time_count(int year, int month, int day, int hour, int minute, int second);
// The PC's local clock as a time count.
uint32_t pc_time_count_now();
// A stable per-purpose seed from the scenario seed (same scenario, same run).
uint64_t derive_seed(uint64_t seed, uint64_t a, uint64_t b = 0);

}  // namespace tavosim
