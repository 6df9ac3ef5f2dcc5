// identify_report: the rules of the status report after an identification, shared by the host
// API's report lines (dll_identify_line), the desk program's history and tavocli.
//
// A rule the library (its host API, its export) and the host layer share, so it lives here, inline:
// libmerix compiles it hidden, host/identify_report.h hands it on.
// Threads: reads the record vp_dinfo; call while the engine does not write it.
#ifndef MERIX_IDENTIFY_REPORT_HPP
#define MERIX_IDENTIFY_REPORT_HPP

#include <merix/lang.h>
#include <merix/vp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mx {

// A logger clock below five years of 365 days was reset (it counts from the record's epoch).
inline constexpr uint32_t kClockResetLimit = 157680000;
// The flash sizes a sane logger reports; outside them its memory is corrupt.
inline constexpr uint32_t kFlashMin = 256;
inline constexpr uint32_t kFlashMax = 16777214;
// flash_size of a sensor node without data memory (SDI-12 sensor).
inline constexpr uint32_t kSensorWithoutMemory = 255;

inline bool clock_was_reset(uint32_t device_time) { return device_time < kClockResetLimit; }
inline bool flash_corrupt(uint32_t flash_size) { return flash_size < kFlashMin || flash_size > kFlashMax; }
// "Channel" for fewer than two channels (also "0 Channel"), else "Channels".
inline const char *channel_word(int channels)
{
    return channels < 2 ? Tavo[LANG_TAVO_CHANNEL] : Tavo[LANG_TAVO_CHANNELS];
}
// Share of the memory in percent; a record without memory shows 0.
inline double percent_of(uint32_t part, uint32_t whole) { return whole ? part * 100.0 / whole : 0.0; }
// The logger's clock minus the PC's when it was identified, in seconds: positive when it is ahead.
inline int clock_deviation() { return static_cast<int>(vp_dinfo.dyn.devicezeit - vp_dinfo.nodeinfo.pc_time); }
// When a reset clock restarted from zero, in the record's seconds.
inline uint32_t clock_reset_moment() { return vp_dinfo.nodeinfo.pc_time - vp_dinfo.dyn.devicezeit; }

}  // namespace mx

#endif
