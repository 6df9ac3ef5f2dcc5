// dongle_version: the dongle firmware the library is made for, shared by the host API's version
// check (dll_version) and the desk's start-up line; an older firmware gets the update advice.
//
// A rule the library's host API and the front ends share, so it lives here, inline: libmerix
// compiles it hidden.
// Threads: pure functions.
#ifndef MERIX_DONGLE_VERSION_HPP
#define MERIX_DONGLE_VERSION_HPP

namespace mx {

inline constexpr int kDongleMajor = 3, kDongleMinor = 0;

inline bool dongle_outdated(int major, int minor)
{
    return major * 100 + minor < kDongleMajor * 100 + kDongleMinor;
}
// 0.0: the dongle answered without a firmware version.
inline bool dongle_without_software(int major, int minor) { return major == 0 && minor == 0; }

}  // namespace mx

#endif
