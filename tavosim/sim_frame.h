// tavosim: the byte layer of the dongle protocol as the simulated devices see it: the CRC, USB
// frames, radio packets and a receive parser fed one byte at a time. Written independently of
// libmerix so that the two sides check each other. No state beyond the parser, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavosim {

using Bytes = std::vector<uint8_t>;

// Whole frame: LEN byte plus LEN bytes, at most 150.
constexpr size_t kMaxFrame = 150;
constexpr uint8_t kMinLen = 5;
constexpr uint8_t kMaxLen = 149;
constexpr size_t kMaxFramePayload = kMaxLen - 5;  // 144
// Radio packet overhead: inner length byte, 0xAA, dst(3), seq, src(3), code, crc(2).
constexpr size_t kPacketOverhead = 12;
// Largest argument block of a packet the PC sends (frame 105) and of one the dongle delivers
// (frame 104 carries two more bytes: signal and status).
constexpr size_t kMaxPacketDataOut = kMaxFramePayload - kPacketOverhead;     // 132
constexpr size_t kMaxPacketDataIn = kMaxFramePayload - kPacketOverhead - 2;  // 130

// Frame codes of the serial line.
namespace fc {
constexpr uint8_t kSetMode = 102, kIdentity = 103, kRadioIn = 104, kRadioOut = 105, kSelect = 107, kAck = 108,
                  kAnnounceMode0 = 109, kBroadcast = 110, kBurst = 111, kBurstAck = 112, kBcastDuration = 113,
                  kBcastDurationAck = 114, kHfChannel = 115, kHfChannelAck = 116, kEnergy = 117, kEnergyAck = 118,
                  kDongleText = 119, kAnnounce = 128, kFlash = 131, kFlashAck = 132;
}

// Radio codes inside packets.
namespace rc {
constexpr uint8_t kMessage = 0, kAscii = 1, kRadioTest = 2, kRadioTestAnswer = 3, kRadioOn = 108, kRadioOff = 109,
                  kMeasure2Answer = 110, kMeasure2 = 111, kMeasure1Answer = 112, kMeasure1 = 113,
                  kMeasureStart = 114, kClear = 115, kSetClock = 116, kHeaderAnswer = 117, kHeader = 118,
                  kDataAnswer = 119, kData = 120, kWrite = 121, kReadAnswer = 122, kRead = 123, kRelease = 125,
                  kEchoAnswer = 126, kEcho = 127, kHello = 246, kBootReadAnswer = 247, kBootRead = 248,
                  kBootWrite = 249, kBootEchoAnswer = 250, kBootEcho = 251, kWake = 254, kStatus = 255;
}

// Special destinations.
constexpr uint32_t kDstNone = 0, kDstAll = 1, kDstRadioTest = 2;

// CRC-16/CMS: polynomial 0x8005, initial 0xFFFF, MSB first, no reflection, no final XOR.
uint16_t crc16(std::span<const uint8_t> data, uint16_t crc = 0xFFFF);

uint32_t get_be(std::span<const uint8_t> p, size_t n);  // n = 1..4 bytes
void put_be(Bytes &out, uint32_t v, size_t n);

struct Frame {
    uint8_t code = 0;
    Bytes payload;
    bool checked = false;  // the check bytes were not 00 00 (and matched)
};

// LEN C2 55 code payload crc_hi crc_lo. A payload longer than 144 bytes is cut (never happens
// for frames the simulator builds; guards the buffer size of the peer).
Bytes encode_frame(uint8_t code, std::span<const uint8_t> payload, bool with_crc = true);

struct RadioPacket {
    uint32_t dst = 0;  // 24 bits
    uint8_t seq = 0;
    uint32_t src = 0;  // 24 bits
    uint8_t code = 0;
    Bytes data;
    bool bad_crc = false;  // fault injection: encoded with a wrong inner check sum
    // Burst bookkeeping between dongle and logger; the PC never sees these (not encoded).
    uint8_t burst = 0;        // in a data request: blocks the logger sends on after its answer
    uint8_t burst_block = 0;  // in a data answer: its place in the burst, 0 = the requested one
};

// Inner length .. inner check sum.
Bytes encode_packet(const RadioPacket &p);

enum class PacketError { None, TooShort, BadLength, BadMarker, BadCrc };

// Decodes a packet at the start of `bytes`; the inner length decides its size, extra bytes
// after it (signal and status of a received frame) are ignored.
std::optional<RadioPacket> decode_packet(std::span<const uint8_t> bytes, PacketError *err = nullptr);

// Receive parser for the serial line. Unlike the PC's parser it re-examines a byte that broke
// the sync as a possible length, so that it finds the next frame as early as possible.
class FrameParser {
public:
    enum class Event { None, Frame, Dropped, BadCrc };
    Event feed(uint8_t b);
    const Frame &frame() const { return frame_; }
    void reset();

private:
    enum class State { Idle, Sync1, Sync2, Body };
    Event start(uint8_t b);
    State state_ = State::Idle;
    uint8_t buf_[kMaxFrame] = {};
    size_t pos_ = 0;
    size_t len_ = 0;
    Frame frame_;
};

}  // namespace tavosim
