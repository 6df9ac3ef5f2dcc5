// Firmware files for tests, written from the file format (not with the library's own CRC), so
// that the library's checks are checked against an independent reading of the format.
#ifndef TAVO_TESTS_FIRMWARE_BUILDER_H
#define TAVO_TESTS_FIRMWARE_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fwtest {

using Bytes = std::vector<uint8_t>;

// CRC-16/CMS: polynomial 0x8005, initial 0xFFFF, no reflection, no final XOR.
inline uint16_t crc_cms(const uint8_t *p, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x8005) : uint16_t(crc << 1);
    }
    return crc;
}

// A well-formed image of len bytes: byte 0 = 2, its length at 16..17, the CRC at the end; the
// other bytes a pattern chosen by seed.
inline Bytes image(size_t len, uint32_t seed = 3)
{
    Bytes img(len);
    for (size_t i = 0; i < len; ++i) img[i] = uint8_t(i * 37 + seed);
    img[0] = 2;
    img[16] = uint8_t(len >> 8);
    img[17] = uint8_t(len);
    uint16_t crc = crc_cms(img.data(), len - 2);
    img[len - 2] = uint8_t(crc >> 8);
    img[len - 1] = uint8_t(crc);
    return img;
}

// A firmware file: the image followed by its start address (big-endian).
inline Bytes file(Bytes img, uint32_t adr)
{
    for (int i = 3; i >= 0; --i) img.push_back(uint8_t(adr >> (8 * i)));
    return img;
}

}  // namespace fwtest

#endif
