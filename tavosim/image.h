// tavosim data layer: a logger's device image as the logger itself keeps it: header A (its
// dynamic state), header B, and the parameter memory from logger address 2048 up to 5119
// (factory data, user data, modem data, channel records). All numbers big-endian, texts
// 0xFF-padded. Written independently of the library on purpose: the two check each other.
//
// Threads: not thread-safe; the logger model guards its image with its own lock.
#pragma once

#include "scenario.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavosim {

// Big-endian field access at any byte address (the logger stores every number this way).
namespace be {
inline uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t get32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void put16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void put32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
float getf(const uint8_t *p);  // FF FF FF FF (erased) reads as 1e23
void putf(uint8_t *p, float f);
}  // namespace be

constexpr uint32_t kOsData = 2048;  // start of the parameter memory
constexpr uint32_t kUserData = 2176;
constexpr uint32_t kGsmData = 2304;
constexpr uint32_t kSensorData = 2816;                     // first channel record
constexpr uint32_t kUserCodeLogger = 5120;                 // end of the parameter memory
constexpr size_t kHeaderSize = 66;                         // header A (46) + header B (20)
constexpr size_t kParamSpace = kUserCodeLogger - kOsData;  // 3072
constexpr size_t kMaxChannels = 48;
constexpr size_t kMaxChannelBytes = kUserCodeLogger - kSensorData;  // 2304

// One channel record, decoded.
struct ChannelRecord {
    float offset = 0;
    float steilheit = 1;
    std::string einheit;
    float alarm_hi = 0;
    float alarm_low = 0;
    uint16_t id = 0;
    uint8_t action = 0;
    uint8_t physkan = 0;
    uint8_t src_index = 0;
    uint32_t sno24 = 0;
    uint16_t messbits = 0;
};

// What a parameter write did to the logger.
struct WriteEffect {
    uint8_t status = 0;           // status byte of the answer: 0 = written
    bool serial_changed = false;  // the serial word in osdata changed: answer under the new serial
    bool layout_changed = false;  // channel count or record size changed
    bool period_changed = false;
    bool cookie_changed = false;
};

// Status bytes of a refused write.
constexpr uint8_t kWriteBadAddress = 2;  // outside 2048..5119 or crossing its end
constexpr uint8_t kWriteBadLength = 3;   // empty, odd or longer than 128 bytes

class Image {
public:
    Image();  // fresh: erased parameter memory, magic numbers only
    static Image from_config(const LoggerConfig &cfg, uint32_t now);
    // From the first 66 + L bytes of a .z2d file; false with a reason when they are not a valid image.
    static bool from_bytes(std::span<const uint8_t> bytes, Image &out, std::string &error);

    // The 66 header bytes as the logger answers a header read (radio code 118).
    std::array<uint8_t, kHeaderSize> header() const;
    // Headers and the parameter area: exactly the image that starts a .z2d file.
    std::vector<uint8_t> bytes() const;
    uint16_t area_length() const;  // L = 768 + channels * record size

    // Parameter memory access in logger addresses, for radio codes 123/248 and 121/249.
    // read: false when any byte lies outside 2048..5119 (then out is untouched).
    bool read_param(uint32_t address, size_t length, uint8_t *out) const;
    WriteEffect write_param(uint32_t address, std::span<const uint8_t> data);
    // The logger adopts written parameters (stamp and period the logger runs with); the logger
    // model calls this when the PC releases it after a write. True when something changed.
    bool apply_parameters();

    // factory data
    uint32_t serial() const;  // low 24 bits of the osdata serial word
    uint8_t tk_flag() const;
    uint8_t gsm_typ() const;
    bool has_modem() const { return gsm_typ() != 0; }
    uint8_t hk_bitmask() const;
    uint8_t anz_lkan() const;
    uint8_t size_lkan() const;
    ChannelRecord channel(size_t i) const;          // i < anz_lkan()
    std::array<uint8_t, 8> ds1820(size_t i) const;  // the sensor address (records of 40 bytes or more)
    // user data
    uint32_t cookie() const;
    uint32_t period() const;  // userdata.periode
    uint32_t period_offset() const;
    uint32_t period_alarm() const;
    uint8_t hkd_reload() const;
    uint8_t hkd_bits() const;
    uint8_t live_mode() const;
    uint8_t stop_mode() const;
    bool recording() const { return stop_mode() != 123; }
    std::string loggername() const;
    uint8_t gsm_mode() const;
    uint32_t mail_periode() const;

    // dynamic state (header A)
    uint8_t deviceversion() const;
    uint8_t data_format() const;  // 1 or 2
    uint32_t devicezeit() const;
    void set_devicezeit(uint32_t t);
    uint32_t serverzeit() const;
    void set_serverzeit(uint32_t t);
    uint8_t alarmzustand() const;
    void set_alarmzustand(uint8_t a);
    uint8_t gsm_feldstaerke() const;
    void set_gsm_feldstaerke(uint8_t s);
    uint32_t rtc_incpos() const;
    void set_rtc_incpos(uint32_t p);
    uint32_t flash_sapos() const;
    void set_flash_sapos(uint32_t p);
    uint32_t flash_size() const;
    void set_flash_size(uint32_t s);
    uint32_t next_wake() const;
    void set_next_wake(uint32_t s);
    uint32_t running_cookie() const;  // header A offset 31
    uint32_t running_period() const;  // header A offset 36

private:
    void sync_headers();  // serial words and lengths follow osdata
    uint8_t *area(uint32_t address) { return &param_[address - kOsData]; }
    const uint8_t *area(uint32_t address) const { return &param_[address - kOsData]; }

    std::array<uint8_t, kHeaderSize> head_;
    std::array<uint8_t, kParamSpace> param_;
};

}  // namespace tavosim
