// tavosim: CRC, frame and radio packet codec, receive parser.
#include "sim_frame.h"

namespace tavosim {

// Passing an earlier result as crc continues the sum, so data in several pieces gives the same
// value as one run over all of it.
uint16_t crc16(std::span<const uint8_t> data, uint16_t crc)
{
    for (uint8_t byte : data) {
        crc ^= static_cast<uint16_t>(byte) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x8005) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

// Stops at the end of p, so a short span yields the value of the bytes present instead of reading
// past them.
uint32_t get_be(std::span<const uint8_t> p, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n && i < p.size(); ++i) v = (v << 8) | p[i];
    return v;
}

void put_be(Bytes &out, uint32_t v, size_t n)
{
    for (size_t i = n; i-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes encode_frame(uint8_t code, std::span<const uint8_t> payload, bool with_crc)
{
    if (payload.size() > kMaxFramePayload) payload = payload.first(kMaxFramePayload);
    Bytes f;
    f.reserve(payload.size() + 6);
    // LEN leaves itself out but counts C2, 55, the code and both check bytes: 144 payload bytes
    // give 149, which is kMaxLen.
    f.push_back(static_cast<uint8_t>(payload.size() + 5));
    f.push_back(0xC2);
    f.push_back(0x55);
    f.push_back(code);
    f.insert(f.end(), payload.begin(), payload.end());
    // The sum starts at the code. Check bytes 00 00 tell FrameParser to accept the frame without
    // comparing.
    uint16_t c = with_crc ? crc16(std::span<const uint8_t>(f).subspan(3)) : 0;
    f.push_back(static_cast<uint8_t>(c >> 8));
    f.push_back(static_cast<uint8_t>(c));
    return f;
}

Bytes encode_packet(const RadioPacket &p)
{
    Bytes b;
    size_t n = p.data.size();
    b.reserve(n + kPacketOverhead);
    // Data is not cut here as in encode_frame; above 244 bytes this length byte would wrap.
    b.push_back(static_cast<uint8_t>(n + 11));
    b.push_back(0xAA);
    put_be(b, p.dst & 0xFFFFFF, 3);
    b.push_back(p.seq);
    put_be(b, p.src & 0xFFFFFF, 3);
    b.push_back(p.code);
    b.insert(b.end(), p.data.begin(), p.data.end());
    uint16_t c = crc16(std::span<const uint8_t>(b).subspan(1));
    // XOR with a non-zero constant changes every sum, so the packet is sure to fail the check in
    // decode_packet.
    if (p.bad_crc) c ^= 0x5AA5;
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c));
    return b;
}

std::optional<RadioPacket> decode_packet(std::span<const uint8_t> bytes, PacketError *err)
{
    auto fail = [&](PacketError e) -> std::optional<RadioPacket> {
        if (err) *err = e;
        return std::nullopt;
    };
    if (bytes.size() < kPacketOverhead) return fail(PacketError::TooShort);
    size_t inner = bytes[0];
    // 11 is a packet without data. This test must come before the accesses below, which rely on
    // inner + 1 bytes being there.
    if (inner < 11 || inner + 1 > bytes.size()) return fail(PacketError::BadLength);
    if (bytes[1] != 0xAA) return fail(PacketError::BadMarker);
    size_t end = inner + 1;  // one past the check sum
    uint16_t want = static_cast<uint16_t>(get_be(bytes.subspan(end - 2), 2));
    // With two data bytes, inner is 13 and end 14: the sum covers bytes 1 to 11, the check sum is
    // at 12 and 13.
    if (crc16(bytes.subspan(1, end - 3)) != want) return fail(PacketError::BadCrc);
    RadioPacket p;
    p.dst = get_be(bytes.subspan(2), 3);
    p.seq = bytes[5];
    p.src = get_be(bytes.subspan(6), 3);
    p.code = bytes[9];
    p.data.assign(bytes.begin() + 10, bytes.begin() + static_cast<ptrdiff_t>(end - 2));
    if (err) *err = PacketError::None;
    return p;
}

void FrameParser::reset()
{
    state_ = State::Idle;
    pos_ = len_ = 0;
}

FrameParser::Event FrameParser::start(uint8_t b)
{
    if (b >= kMinLen && b <= kMaxLen) {
        buf_[0] = b;
        len_ = b;
        state_ = State::Sync1;
        return Event::None;
    }
    state_ = State::Idle;
    return Event::Dropped;
}

FrameParser::Event FrameParser::feed(uint8_t b)
{
    switch (state_) {
    case State::Idle: return start(b);
    case State::Sync1:
        if (b == 0xC2) {
            state_ = State::Sync2;
            return Event::None;
        }
        // The byte may itself be a LEN, leaving the state at Sync1; Dropped still reports the lost
        // earlier byte.
        start(b);
        return Event::Dropped;
    case State::Sync2:
        if (b == 0x55) {
            buf_[1] = 0xC2;
            buf_[2] = 0x55;
            pos_ = 3;
            state_ = State::Body;
            return Event::None;
        }
        start(b);
        return Event::Dropped;
    case State::Body: break;
    }
    buf_[pos_++] = b;
    // pos_ has already advanced, so the frame is complete at len_ + 1, at most 150, the size of
    // buf_.
    if (pos_ <= len_) return Event::None;
    state_ = State::Idle;
    // Code and payload are positions 3 .. len-2, the check bytes len-1 and len.
    std::span<const uint8_t> body(buf_ + 3, len_ - 4);
    uint16_t chk = static_cast<uint16_t>((buf_[len_ - 1] << 8) | buf_[len_]);
    frame_.checked = chk != 0;
    // On a mismatch, code and payload in frame_ keep the previous frame's values, while checked is
    // already overwritten.
    if (frame_.checked && crc16(body) != chk) return Event::BadCrc;
    frame_.code = buf_[3];
    frame_.payload.assign(buf_ + 4, buf_ + len_ - 1);
    return Event::Frame;
}

}  // namespace tavosim
