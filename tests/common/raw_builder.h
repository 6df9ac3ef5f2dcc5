// Builds raw data files (.z2d) for tests: a valid device image from a handful of fields, followed
// by a record stream written with the logger's byte stuffing. Written from the file layout alone,
// without the library's encoders, so that it cross-checks them.
#ifndef TAVO_TEST_RAW_BUILDER_H
#define TAVO_TEST_RAW_BUILDER_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace rawtest {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes &b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
inline void put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline uint32_t float_bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
// A 0xFF-padded text field: NUL after a shorter text, none after a text of the full width.
inline void put_text(Bytes &b, size_t at, const std::string &s, size_t width)
{
    for (size_t i = 0; i < width; ++i) b[at + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : 0xFF;
    if (s.size() < width) b[at + s.size()] = 0;
}

struct Channel {
    std::string unit = "oC";
    uint8_t physkan = 1;
    uint8_t src_index = 0;
    uint8_t action = 0;
    float alarm_low = 0.0f;
    float alarm_hi = 0.0f;
    uint16_t id = 0;
    uint32_t sno24 = 0;
};

// The device image: header A, header B and the parameter area of 768 + channels * size_lkan.
struct Image {
    uint32_t sno = 0x01A2B3;
    uint8_t tk_flag = 0x12;
    std::string name = "Tank 1";
    uint8_t format = 2;
    uint32_t periode = 600;
    uint8_t deviceversion = 0x26;
    uint8_t alarm = 0;
    uint32_t flash_size = 524288;
    uint32_t flash_sapos = 0;
    uint32_t rtc_incpos = 0;
    uint8_t size_lkan = 32;
    std::vector<Channel> channels;

    size_t param_size() const { return 768 + channels.size() * size_lkan; }

    Bytes bytes() const
    {
        const uint32_t serial = static_cast<uint32_t>(tk_flag) << 24 | (sno & 0xFFFFFF);
        const uint32_t cookie = 0x1234ABCD;
        const size_t L = param_size();
        Bytes b(66 + L, 0xFF);
        put16(b, 0, 0x2B41);
        put32(b, 2, serial);
        b[6] = 16;
        b[7] = 16;
        b[8] = deviceversion;
        put32(b, 9, 0);
        put32(b, 13, 0);
        b[17] = alarm;
        b[18] = 255;
        put32(b, 19, rtc_incpos);
        put32(b, 23, flash_sapos);
        put32(b, 27, flash_size);
        put32(b, 31, cookie);
        b[35] = format;
        put32(b, 36, periode);
        put32(b, 40, 0);
        put16(b, 44, static_cast<uint32_t>(L));

        put16(b, 46, 0x2B42);
        put32(b, 48, serial);
        b[52] = 16;
        put32(b, 53, 0);
        b[57] = 0;
        put16(b, 58, static_cast<uint32_t>(L));
        put16(b, 60, 128);
        put16(b, 62, 256);
        put16(b, 64, 768);

        const size_t os = 66, ud = 194;
        put32(b, os + 0, serial);
        b[os + 4] = 0;
        b[os + 5] = 0;
        b[os + 6] = 0;
        b[os + 7] = 0;
        b[os + 8] = static_cast<uint8_t>(channels.size());
        b[os + 9] = size_lkan;
        put32(b, ud + 0, cookie);
        put32(b, ud + 8, periode);
        put32(b, ud + 12, 0);
        put32(b, ud + 16, 0);
        put_text(b, ud + 31, name, 20);

        for (size_t i = 0; i < channels.size(); ++i) {
            const Channel &c = channels[i];
            const size_t r = 834 + i * size_lkan;
            put32(b, r + 0, float_bits(0.0f));
            put32(b, r + 4, float_bits(1.0f));
            put_text(b, r + 8, c.unit, 6);
            put32(b, r + 14, float_bits(c.alarm_hi));
            put32(b, r + 18, float_bits(c.alarm_low));
            put16(b, r + 22, c.id);
            b[r + 24] = c.action;
            b[r + 25] = c.physkan;
            b[r + 26] = c.src_index;
            b[r + 27] = static_cast<uint8_t>(c.sno24 >> 16);
            b[r + 28] = static_cast<uint8_t>(c.sno24 >> 8);
            b[r + 29] = static_cast<uint8_t>(c.sno24);
            put16(b, r + 30, 0);
        }
        return b;
    }
};

// A record stream as the logger writes it into its data memory.
class Records {
public:
    Records &time(uint32_t t) { return esc(0x02, t); }
    Records &period(uint32_t p) { return esc(0x03, p); }
    // FE code followed by the stuffed 4-byte number u.
    Records &esc(uint8_t code, uint32_t u)
    {
        b_.push_back(0xFE);
        b_.push_back(code);
        stuffed32(u);
        return *this;
    }
    // A 2-byte value: the stored number is value + 32768.
    Records &v16(int channel, int value) { return raw16(channel, static_cast<uint32_t>(value + 32768)); }
    // A 2-byte record with the stored number r as it is (an error code when below 100).
    Records &raw16(int channel, uint32_t r)
    {
        type(channel);
        stuffed(static_cast<uint8_t>(r >> 8));
        stuffed(static_cast<uint8_t>(r));
        return *this;
    }
    Records &f32(int channel, float v)
    {
        type(channel);
        stuffed32(float_bits(v));
        return *this;
    }
    // A 4-byte error record: FD and the 24-bit code.
    Records &err32(int channel, uint32_t code)
    {
        type(channel);
        stuffed32(0xFD000000u | (code & 0xFFFFFF));
        return *this;
    }
    // Bytes as they stand, unstuffed.
    Records &raw(std::initializer_list<uint8_t> bytes)
    {
        b_.insert(b_.end(), bytes);
        return *this;
    }
    const Bytes &bytes() const { return b_; }
    size_t size() const { return b_.size(); }

private:
    void type(int channel)
    {
        if (channel == 254) {
            b_.push_back(0xFE);
            b_.push_back(0x00);
        } else {
            b_.push_back(static_cast<uint8_t>(channel));
        }
    }
    void stuffed(uint8_t x)
    {
        if (x >= 0xFE) {
            b_.push_back(0xFE);
            b_.push_back(static_cast<uint8_t>(x - 0xFE));
        } else {
            b_.push_back(x);
        }
    }
    void stuffed32(uint32_t u)
    {
        for (int i = 0; i < 4; ++i) stuffed(static_cast<uint8_t>(u >> (24 - 8 * i)));
    }
    Bytes b_;
};

inline Bytes raw_file(const Image &image, const Records &records)
{
    Bytes b = image.bytes();
    b.insert(b.end(), records.bytes().begin(), records.bytes().end());
    return b;
}

inline bool write_file(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// "\n" line breaks of an expected text as the CR LF the export writes.
inline std::string crlf(const std::string &s)
{
    std::string out;
    out.reserve(s.size() + s.size() / 16);
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace rawtest

#endif
