#include "image.h"

namespace tavosim {

Image::Image() { head_.fill(0xFF); param_.fill(0xFF); }
Image Image::from_spec(const LoggerSpec &, uint32_t) { return Image(); }
bool Image::from_bytes(std::span<const uint8_t>, Image &, std::string &error) { error = "stub"; return false; }
std::array<uint8_t, kHeaderSize> Image::header() const { return head_; }
std::vector<uint8_t> Image::bytes() const { return {head_.begin(), head_.end()}; }
uint16_t Image::area_length() const { return 768; }
bool Image::read_param(uint32_t, size_t, uint8_t *) const { return false; }
WriteEffect Image::write_param(uint32_t, std::span<const uint8_t>) { return {}; }
bool Image::apply_parameters() { return false; }
uint32_t Image::serial() const { return 0; }
uint8_t Image::tk_flag() const { return 0; }
uint8_t Image::gsm_typ() const { return 0; }
uint8_t Image::hk_bitmask() const { return 0; }
uint8_t Image::anz_lkan() const { return 0; }
uint8_t Image::size_lkan() const { return 32; }
ChannelRecord Image::channel(size_t) const { return {}; }
std::array<uint8_t, 8> Image::ds1820(size_t) const { return {}; }
uint32_t Image::cookie() const { return 0; }
uint32_t Image::period() const { return 600; }
uint32_t Image::period_offset() const { return 0; }
uint32_t Image::period_alarm() const { return 0; }
uint8_t Image::hkd_reload() const { return 0; }
uint8_t Image::hkd_bits() const { return 0; }
uint8_t Image::live_mode() const { return 0; }
uint8_t Image::stop_mode() const { return 0; }
std::string Image::loggername() const { return {}; }
uint8_t Image::gsm_mode() const { return 0; }
uint32_t Image::mail_periode() const { return 0; }
uint8_t Image::deviceversion() const { return 0; }
uint8_t Image::data_format() const { return 1; }
uint32_t Image::devicezeit() const { return 0; }
void Image::set_devicezeit(uint32_t) {}
uint32_t Image::serverzeit() const { return 0; }
void Image::set_serverzeit(uint32_t) {}
uint8_t Image::alarmzustand() const { return 0; }
void Image::set_alarmzustand(uint8_t) {}
uint8_t Image::gsm_feldstaerke() const { return 255; }
void Image::set_gsm_feldstaerke(uint8_t) {}
uint32_t Image::rtc_incpos() const { return 0; }
void Image::set_rtc_incpos(uint32_t) {}
uint32_t Image::flash_sapos() const { return 0; }
void Image::set_flash_sapos(uint32_t) {}
uint32_t Image::flash_size() const { return 0; }
void Image::set_flash_size(uint32_t) {}
uint32_t Image::next_wake() const { return 0; }
void Image::set_next_wake(uint32_t) {}
uint32_t Image::running_cookie() const { return 0; }
uint32_t Image::running_period() const { return 0; }
void Image::sync_headers() {}

} // namespace tavosim
