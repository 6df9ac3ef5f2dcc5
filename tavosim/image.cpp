// The logger's device image: headers A and B and the parameter memory 2048..5119.
#include "image.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavosim {

// Keeps a logger's state as raw bytes in two arrays, the 66 header bytes in head_ and the
// parameter memory in param_, and decodes a field each time a getter asks for it. An image starts
// erased, is filled from a configuration or copied from file bytes, and is then changed through
// write_param and the header setters. Factory fields repeated in the headers are copied there by
// sync_headers after a parameter change. Stamp and period exist twice: a write changes the user
// data, and the running pair in header A follows when apply_parameters is called.
float be::getf(const uint8_t *p)
{
    uint32_t bits = get32(p);
    // The erased pattern is tested on the integer bits because as a float it is a NaN, and
    // ordering comparisons with a NaN are false.
    if (bits == 0xFFFFFFFFu) return 1e23f;
    return std::bit_cast<float>(bits);
}

// There is no reverse of the erased case: storing 1e23 writes that number's own bits, not FF FF FF
// FF.
void be::putf(uint8_t *p, float f) { put32(p, std::bit_cast<uint32_t>(f)); }

namespace {

// Header A and B offsets.
constexpr size_t kMagicA = 0, kSerialA = 2, kFileVer = 6, kParamVer = 7, kDevVer = 8, kServerZeit = 9,
                 kDeviceZeit = 13, kAlarm = 17, kGsmSignal = 18, kIncPos = 19, kSaPos = 23, kFlashSize = 27,
                 kRunCookie = 31, kFormat = 35, kRunPeriod = 36, kNextWake = 40, kLenA = 44;
// Header B offsets also count from the start of the 66 bytes. Header A ends with the length at
// 44..45, so B begins at 46, and the last offset field fills 64..65.
constexpr size_t kMagicB = 46, kSerialB = 48, kParamVerB = 52, kDirty = 53, kExtra = 57, kLenB = 58, kOffUser = 60,
                 kOffGsm = 62, kOffSensor = 64;
constexpr uint8_t kLayoutVersion = 16;

// Parameter area offsets (from logger address 2048).
constexpr size_t kOsSerial = 0, kGsmTyp = 4, kHkMask = 5, kAlarmTyp = 6, kHwPos = 7, kAnz = 8, kSize = 9,
                 kPkanTyp = 12, kKoeffTyp = 44, kKoeff = 60, kVisbits = 124;
// Block starts are relative to the parameter area, so add 2048 for the logger address: 128 is
// 2176, 256 is 2304 and 768 is 2816.
constexpr size_t kU = 128;  // userdata
constexpr size_t kCookie = kU + 0, kPin = kU + 4, kGenChange = kU + 6, kPerChange = kU + 7, kPeriod = kU + 8,
                 kPeriodOffset = kU + 12, kPeriodAlarm = kU + 16, kClockAdj = kU + 20, kHkdReload = kU + 21,
                 kHkdBits = kU + 22, kUserFlags = kU + 23, kBusOntime = kU + 24, kRfMode = kU + 26,
                 kSubCnt = kU + 27, kBusMin = kU + 28, kBusMax = kU + 29, kBusMode = kU + 30, kName = kU + 31,
                 kLiveMode = kU + 51, kStopMode = kU + 52;
constexpr size_t kG = 256;  // gsmdata
constexpr size_t kChannels = 768;

// A text field of n bytes: the text, a NUL when shorter, 0xFF after it.
void put_text(uint8_t *field, const std::string &text, size_t n)
{
    // Filling first leaves the tail erased. "ab" in a field of 4 becomes 61 62 00 FF, and "abcdef"
    // is cut to "abcd" without a NUL.
    std::memset(field, 0xFF, n);
    size_t len = std::min(text.size(), n);
    std::memcpy(field, text.data(), len);
    if (len < n) field[len] = 0;
}

// Reading stops at a NUL, at 0xFF or after n bytes, so an erased field gives an empty string and a
// full field needs no terminator.
std::string get_text(const uint8_t *field, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n && field[i] != 0 && field[i] != 0xFF; ++i) s.push_back(static_cast<char>(field[i]));
    return s;
}

// Keeps the low 8 bits without a range check: 256 becomes 0 and -1 becomes 255.
uint8_t byte_of(int v) { return static_cast<uint8_t>(v & 0xFF); }

// Writes up to offset 467 of the modem block. Bytes between the fields, such as 114..127, are not
// touched and keep the 0xFF from the constructor.
void fill_gsm(uint8_t *g, const GsmConfig &gsm)
{
    g[0] = byte_of(gsm.gsm_mode);
    g[1] = byte_of(gsm.gsm_feats);
    // A negative temperature passes through as two's complement and put16 keeps its low 16 bits:
    // -20 is stored as FF EC.
    be::put16(g + 2, static_cast<uint32_t>(gsm.modem_mintemp));
    be::put32(g + 4, gsm.mail_periode);
    be::put32(g + 8, gsm.mail_offset);
    be::put32(g + 12, gsm.mail_periode_alarm);
    be::put32(g + 16, gsm.gsm_airtime);
    be::put32(g + 20, static_cast<uint32_t>(gsm.gmt_versatz));
    put_text(g + 24, gsm.gsm_spin, 4);
    put_text(g + 28, gsm.gprs_apn, 42);
    put_text(g + 70, gsm.pppuser, 42);
    g[112] = byte_of(gsm.gsm_feat2);
    g[113] = byte_of(gsm.mail_format);
    put_text(g + 128, gsm.ppppass, 42);
    put_text(g + 170, gsm.webhost, 42);
    put_text(g + 212, gsm.webscript, 42);
    be::put16(g + 254, static_cast<uint32_t>(gsm.webport));
    put_text(g + 256, gsm.receiver_mail, 42);
    // The offsets are listed because the spacing is uneven: the second field ends at 382 but the
    // third starts at 384.
    static constexpr size_t alarm_at[4] = {298, 340, 384, 426};
    for (size_t i = 0; i < 4; ++i) put_text(g + alarm_at[i], gsm.alarm_mail[i], 42);
}

// Needs at least 32 bytes at r; size tells whether the record also has room for the sensor address
// behind them.
void fill_channel(uint8_t *r, size_t size, const ChannelConfig &c)
{
    be::putf(r + 0, static_cast<float>(c.offset));
    be::putf(r + 4, static_cast<float>(c.steilheit));
    put_text(r + 8, c.unit, 6);
    be::putf(r + 14, static_cast<float>(c.alarm_hi));
    be::putf(r + 18, static_cast<float>(c.alarm_low));
    be::put16(r + 22, static_cast<uint32_t>(c.id));
    r[24] = byte_of(c.action);
    r[25] = byte_of(c.type);
    r[26] = byte_of(c.src_index);
    // The 24-bit number is stored high byte first in 27..29, directly behind src_index.
    // Image::channel relies on this when it reads both with one 32-bit access.
    r[27] = static_cast<uint8_t>(c.sno24 >> 16);
    r[28] = static_cast<uint8_t>(c.sno24 >> 8);
    r[29] = static_cast<uint8_t>(c.sno24);
    be::put16(r + 30, static_cast<uint32_t>(c.messbits));
    // In a record of fewer than 40 bytes these 8 bytes would run into the next record. Without an
    // address the space stays 0xFF, which is also what ds1820() returns for none.
    if (size >= 40 && c.ds1820) std::memcpy(r + 32, c.ds1820->data(), 8);
}

}  // namespace

// The erased memory would read as 255 channels of 255 bytes, so serial, count and record size get
// real values before sync_headers derives the lengths. The result is no channels and an area
// length of 768.
Image::Image()
{
    head_.fill(0);
    param_.fill(0xFF);
    be::put16(&head_[kMagicA], 0x2B41);
    head_[kFileVer] = kLayoutVersion;
    head_[kParamVer] = kLayoutVersion;
    head_[kGsmSignal] = 255;
    head_[kFormat] = 1;
    be::put16(&head_[kMagicB], 0x2B42);
    head_[kParamVerB] = kLayoutVersion;
    be::put32(&head_[kDirty], 0);
    head_[kExtra] = 0;
    be::put16(&head_[kOffUser], 128);
    be::put16(&head_[kOffGsm], 256);
    be::put16(&head_[kOffSensor], 768);
    uint8_t *os = area(kOsData);
    be::put32(os + kOsSerial, 0);
    os[kAnz] = 0;
    os[kSize] = 32;
    sync_headers();
}

// Fills the parameter memory first and the headers last, because sync_headers and apply_parameters
// copy from the parameter memory.
Image Image::from_config(const LoggerConfig &cfg, uint32_t now)
{
    Image im;
    uint8_t *p = im.param_.data();
    // A record takes at least the 32 bytes fill_channel writes, and its size has to fit the one
    // byte at kSize.
    size_t size = static_cast<size_t>(std::clamp(cfg.size_lkan, 32, 255));
    // Surplus channels are dropped. Records of 32 bytes would fit 72 times into 2304, so the limit
    // of 48 applies; records of 64 bytes fit 36 times.
    size_t anz = std::min(cfg.channels.size(), std::min(kMaxChannels, kMaxChannelBytes / size));

    // The flag goes into the top byte above the 24-bit serial: flag 1 and serial 0x00ABCD give
    // 0x0100ABCD.
    be::put32(p + kOsSerial, static_cast<uint32_t>(cfg.tk_flag & 0xFF) << 24 | (cfg.serial & 0xFFFFFF));
    p[kGsmTyp] = byte_of(cfg.gsm_typ);
    p[kHkMask] = byte_of(cfg.hk_bitmask);
    p[kAlarmTyp] = byte_of(cfg.alarm_typ);
    p[kHwPos] = byte_of(cfg.hw_pos);
    p[kAnz] = static_cast<uint8_t>(anz);
    p[kSize] = static_cast<uint8_t>(size);
    // Without a configured list the types of the configured channels are used, without repeats and
    // in order of first appearance. Table slots beyond the list stay 0xFF.
    std::vector<int> types = cfg.pkan_typ;
    if (types.empty())
        for (const ChannelConfig &c : cfg.channels)
            if (std::find(types.begin(), types.end(), c.type) == types.end()) types.push_back(c.type);
    for (size_t i = 0; i < 32 && i < types.size(); ++i) p[kPkanTyp + i] = byte_of(types[i]);
    for (size_t i = 0; i < 16; ++i) {
        p[kKoeffTyp + i] = cfg.koeff[i] ? 1 : 0;
        // A missing coefficient gets type 0 and its four bytes stay erased, which getf reads as
        // 1e23.
        if (cfg.koeff[i]) be::putf(p + kKoeff + 4 * i, *cfg.koeff[i]);
    }
    be::put32(p + kVisbits, cfg.visbits);

    // The default stamp lies one day back: 100000 gives 13600. Up to 86400 the time itself is
    // used, since the unsigned subtraction would otherwise reach 0 or wrap to a huge value.
    uint32_t cookie = cfg.cookie.value_or(now > 86400 ? now - 86400 : now);
    be::put32(p + kCookie, cookie);
    be::put16(p + kPin, static_cast<uint32_t>(cfg.logger_pin));
    p[kGenChange] = 0;
    p[kPerChange] = 0;
    be::put32(p + kPeriod, cfg.period);
    be::put32(p + kPeriodOffset, cfg.period_offset);
    be::put32(p + kPeriodAlarm, cfg.period_alarm);
    p[kClockAdj] = byte_of(cfg.clock_adj);
    p[kHkdReload] = byte_of(cfg.hkd_reload);
    p[kHkdBits] = byte_of(cfg.hkd_bits);
    p[kUserFlags] = byte_of(cfg.user_flags);
    be::put16(p + kBusOntime, static_cast<uint32_t>(cfg.bus_ontime));
    p[kRfMode] = byte_of(cfg.rf_mode);
    p[kSubCnt] = byte_of(cfg.sub_cnt);
    p[kBusMin] = byte_of(cfg.bus_min);
    p[kBusMax] = byte_of(cfg.bus_max);
    p[kBusMode] = byte_of(cfg.bus_mode);
    put_text(p + kName, cfg.name, 20);
    p[kLiveMode] = byte_of(cfg.live_mode);
    p[kStopMode] = byte_of(cfg.stop_mode);

    // Without modem data the block stays erased, so gsm_mode() reads 255.
    if (cfg.gsm) fill_gsm(p + kG, *cfg.gsm);
    for (size_t i = 0; i < anz; ++i) fill_channel(p + kChannels + i * size, size, cfg.channels[i]);

    im.head_[kDevVer] = byte_of(cfg.firmware);
    be::put32(&im.head_[kDeviceZeit], now);
    im.head_[kAlarm] = 0;
    // The condition covers both tests: a signal value needs a modem type other than 0 and modem
    // data, otherwise the field holds 255.
    im.head_[kGsmSignal] = cfg.gsm_typ != 0 && cfg.gsm ? byte_of(cfg.gsm->signal) : 255;
    be::put32(&im.head_[kFlashSize], cfg.flash_size);
    im.head_[kFormat] = byte_of(cfg.data_format);
    im.sync_headers();
    // Makes the running stamp and period equal to the configured ones, so a later call reports a
    // change only after one of them was rewritten.
    im.apply_parameters();
    return im;
}

// Replaces out only after the checks have passed; on failure it keeps its old content and error
// holds the reason. Bytes behind the parameter area are ignored.
bool Image::from_bytes(std::span<const uint8_t> bytes, Image &out, std::string &error)
{
    if (bytes.size() < kHeaderSize) {
        error = "shorter than the 66 header bytes";
        return false;
    }
    if (be::get16(&bytes[kMagicA]) != 0x2B41 || be::get16(&bytes[kMagicB]) != 0x2B42) {
        error = "no image header (+A/+B)";
        return false;
    }
    // The length comes from header A. It must cover the 768 fixed bytes, stay within 3072 and be
    // present in the input.
    size_t len = be::get16(&bytes[kLenA]);
    if (len < kChannels || len > kParamSpace || bytes.size() < kHeaderSize + len) {
        error = "parameter area length " + std::to_string(len) + " out of range";
        return false;
    }
    // Starting from a fresh image leaves the memory behind the stored length at 0xFF. The headers
    // are taken over as they are, without sync_headers.
    Image im;
    std::copy_n(bytes.begin(), kHeaderSize, im.head_.begin());
    std::copy_n(bytes.begin() + kHeaderSize, len, im.param_.begin());
    out = im;
    return true;
}

// Must run after a change to serial, channel count or record size. It copies the whole 32-bit
// word, flag byte included.
void Image::sync_headers()
{
    uint32_t word = be::get32(area(kOsData) + kOsSerial);
    be::put32(&head_[kSerialA], word);
    be::put32(&head_[kSerialB], word);
    be::put16(&head_[kLenA], area_length());
    be::put16(&head_[kLenB], area_length());
}

std::array<uint8_t, kHeaderSize> Image::header() const { return head_; }

std::vector<uint8_t> Image::bytes() const
{
    std::vector<uint8_t> v(head_.begin(), head_.end());
    v.insert(v.end(), param_.begin(), param_.begin() + area_length());
    return v;
}

uint16_t Image::area_length() const
{
    // A layout the PC wrote may be nonsense; the length never reaches beyond the parameter memory.
    size_t channels = static_cast<size_t>(anz_lkan()) * size_lkan();
    // Four records of 32 bytes give 896. The largest count and size, 255 times 255, are cut to
    // 2304, so the result is at most 3072.
    return static_cast<uint16_t>(kChannels + std::min(channels, kMaxChannelBytes));
}

bool Image::read_param(uint32_t address, size_t length, uint8_t *out) const
{
    // The length is compared with the space left, after the address check, so a huge length cannot
    // wrap an addition. From address 5000, 120 bytes pass and 121 do not.
    if (address < kOsData || address > kUserCodeLogger || length > kUserCodeLogger - address) return false;
    std::memcpy(out, area(address), length);
    return true;
}

// Refuses a bad write as a whole, checking the length before the address, so a block wrong in both
// gets status 3.
WriteEffect Image::write_param(uint32_t address, std::span<const uint8_t> data)
{
    WriteEffect e;
    if (data.empty() || data.size() > 128 || (data.size() & 1)) {
        e.status = kWriteBadLength;
        return e;
    }
    if (address < kOsData || address > kUserCodeLogger || data.size() > kUserCodeLogger - address) {
        e.status = kWriteBadAddress;
        return e;
    }
    // The old values must be read before the copy, since the getters decode the same bytes it
    // overwrites.
    uint32_t old_serial = serial(), old_period = period(), old_cookie = cookie();
    uint8_t old_anz = anz_lkan(), old_size = size_lkan();
    std::copy(data.begin(), data.end(), area(address));
    sync_headers();
    // serial() masks the top byte, so a write that alters just the flag byte updates both headers
    // but is not reported here.
    e.serial_changed = serial() != old_serial;
    e.layout_changed = anz_lkan() != old_anz || size_lkan() != old_size;
    e.period_changed = period() != old_period;
    e.cookie_changed = cookie() != old_cookie;
    return e;
}

bool Image::apply_parameters()
{
    // The comparison has to come before the two stores, which make the values equal.
    bool changed = running_cookie() != cookie() || running_period() != period();
    be::put32(&head_[kRunCookie], cookie());
    be::put32(&head_[kRunPeriod], period());
    return changed;
}

uint32_t Image::serial() const { return be::get32(area(kOsData) + kOsSerial) & 0xFFFFFF; }
uint8_t Image::tk_flag() const { return area(kOsData)[kOsSerial]; }
uint8_t Image::gsm_typ() const { return area(kOsData)[kGsmTyp]; }
uint8_t Image::hk_bitmask() const { return area(kOsData)[kHkMask]; }
uint8_t Image::anz_lkan() const { return area(kOsData)[kAnz]; }
uint8_t Image::size_lkan() const { return area(kOsData)[kSize]; }

// Returns a default record, with steilheit 1, for an index beyond the count or a record that would
// leave the memory.
ChannelRecord Image::channel(size_t i) const
{
    ChannelRecord c;
    size_t size = std::max<size_t>(size_lkan(), 32);
    size_t at = kChannels + i * size;
    // The count comes from writable memory and may exceed the space: with 64-byte records, index
    // 36 starts at 3072 and is refused.
    if (i >= anz_lkan() || at + 32 > kParamSpace) return c;
    const uint8_t *r = &param_[at];
    c.offset = be::getf(r + 0);
    c.steilheit = be::getf(r + 4);
    c.einheit = get_text(r + 8, 6);
    c.alarm_hi = be::getf(r + 14);
    c.alarm_low = be::getf(r + 18);
    c.id = be::get16(r + 22);
    c.action = r[24];
    c.physkan = r[25];
    c.src_index = r[26];
    // Reads bytes 26..29 as one number and masks off src_index in the top byte.
    c.sno24 = be::get32(r + 26) & 0xFFFFFF;
    c.messbits = be::get16(r + 30);
    return c;
}

std::array<uint8_t, 8> Image::ds1820(size_t i) const
{
    std::array<uint8_t, 8> a;
    a.fill(0xFF);
    size_t size = size_lkan();
    size_t at = kChannels + i * size + 32;
    // Copies the 8 bytes behind the 32-byte base record, for channel 0 with 40-byte records
    // offsets 800..807. Otherwise the result stays all 0xFF.
    if (i < anz_lkan() && size >= 40 && at + 8 <= kParamSpace) std::copy_n(&param_[at], 8, a.begin());
    return a;
}

// The stamp as last written; until apply_parameters is called it can differ from running_cookie().
uint32_t Image::cookie() const { return be::get32(&param_[kCookie]); }
uint32_t Image::period() const { return be::get32(&param_[kPeriod]); }
uint32_t Image::period_offset() const { return be::get32(&param_[kPeriodOffset]); }
uint32_t Image::period_alarm() const { return be::get32(&param_[kPeriodAlarm]); }
uint8_t Image::hkd_reload() const { return param_[kHkdReload]; }
uint8_t Image::hkd_bits() const { return param_[kHkdBits]; }
uint8_t Image::live_mode() const { return param_[kLiveMode]; }
uint8_t Image::stop_mode() const { return param_[kStopMode]; }
std::string Image::loggername() const { return get_text(&param_[kName], 20); }
uint8_t Image::gsm_mode() const { return param_[kG + 0]; }
uint32_t Image::mail_periode() const { return be::get32(&param_[kG + 4]); }

uint8_t Image::deviceversion() const { return head_[kDevVer]; }
uint8_t Image::data_format() const { return head_[kFormat]; }
uint32_t Image::devicezeit() const { return be::get32(&head_[kDeviceZeit]); }
void Image::set_devicezeit(uint32_t t) { be::put32(&head_[kDeviceZeit], t); }
uint32_t Image::serverzeit() const { return be::get32(&head_[kServerZeit]); }
void Image::set_serverzeit(uint32_t t) { be::put32(&head_[kServerZeit], t); }
uint8_t Image::alarmzustand() const { return head_[kAlarm]; }
void Image::set_alarmzustand(uint8_t a) { head_[kAlarm] = a; }
uint8_t Image::gsm_feldstaerke() const { return head_[kGsmSignal]; }
void Image::set_gsm_feldstaerke(uint8_t s) { head_[kGsmSignal] = s; }
uint32_t Image::rtc_incpos() const { return be::get32(&head_[kIncPos]); }
void Image::set_rtc_incpos(uint32_t p) { be::put32(&head_[kIncPos], p); }
uint32_t Image::flash_sapos() const { return be::get32(&head_[kSaPos]); }
void Image::set_flash_sapos(uint32_t p) { be::put32(&head_[kSaPos], p); }
uint32_t Image::flash_size() const { return be::get32(&head_[kFlashSize]); }
void Image::set_flash_size(uint32_t s) { be::put32(&head_[kFlashSize], s); }
uint32_t Image::next_wake() const { return be::get32(&head_[kNextWake]); }
void Image::set_next_wake(uint32_t s) { be::put32(&head_[kNextWake], s); }
uint32_t Image::running_cookie() const { return be::get32(&head_[kRunCookie]); }
uint32_t Image::running_period() const { return be::get32(&head_[kRunPeriod]); }

}  // namespace tavosim
