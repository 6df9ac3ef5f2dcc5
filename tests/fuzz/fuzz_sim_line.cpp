// Whatever a PC sends the simulator: the RFC 2217 session and the frame parser behind it take any
// bytes, and every packet they hand on decodes or is refused without reading past its frame.
#include "rfc2217_server.h"
#include "sim_frame.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavosim;
    FrameParser parser;
    size_t frames = 0;
    Rfc2217Session::Handler h;
    h.send = [](std::span<const uint8_t>) {};
    h.data = [&](std::span<const uint8_t> bytes) {
        for (uint8_t b : bytes) {
            if (parser.feed(b) != FrameParser::Event::Frame) continue;
            ++frames;
            const Frame &f = parser.frame();
            if (f.payload.size() > kMaxFrame) std::abort();
            PacketError err = PacketError::None;
            auto packet = decode_packet(f.payload, &err);
            if (packet && packet->data.size() > f.payload.size()) std::abort();
        }
    };
    h.dtr = [](bool) {};
    h.rts = [](bool) {};
    h.baud = [](uint32_t) {};
    h.purge = [](int) {};
    Rfc2217Session session(h);
    session.greet();
    // Fed in two pieces, so a cut inside a Telnet command or a frame is covered too.
    size_t half = size / 2;
    session.feed(std::span<const uint8_t>(data, half));
    session.feed(std::span<const uint8_t>(data + half, size - half));
    return frames > size ? 1 : 0;
}
