// tavosim: dongle model.
#include "dongle.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace tavosim {

namespace {
// Bytes from the PC enter through from_pc, become frames in the parser and, once their line time
// has passed, reach handle, which changes state, answers through send and deliver, or puts a
// packet on the air. Packets heard on the air take the opposite way through on_air. Delayed work
// carries a copy of epoch_ or line_generation_ and does nothing if that number has moved on by the
// time it runs. A sink must be attached before DTR rises, because send discards frames while there
// is none and the announcements would be lost.
constexpr uint32_t kFlashStart = 2048;  // the dongle's program starts here
}

// The configuration is held by reference, so it must outlive the dongle; faults changed in it
// later take effect at once. The band is read here and kept.
Dongle::Dongle(World &world, const DongleConfig &cfg, int index)
    : world_(world), config_(cfg), name_("D" + std::to_string(index)), band_(cfg.band_mhz())
{
}

// Powering up just makes older timers void. Nothing is announced until a DTR edge calls restart.
void Dongle::start() { ++epoch_; }

// Computed at each call, so a new HF channel counts from the next packet or scan.
int Dongle::air_channel() const { return World::channel_key(band_, hf_); }

void Dongle::log_frame(SimLog::Dir dir, std::span<const uint8_t> bytes, const char *note)
{
    if (SimLog *log = world_.log()) log->frame(name_.c_str(), dir, bytes, note);
}

void Dongle::fault(const char *fmt, ...)
{
    // Counted before the log is looked at, so tests can read the number in a run without a log.
    ++counters_.faults;
    SimLog *log = world_.log();
    if (!log) return;
    va_list ap;
    va_start(ap, fmt);
    log->eventv(name_.c_str(), "fault: ", fmt, ap);
    va_end(ap);
}

// handle asks this first, so a withheld frame changes no state: a refused selection leaves the
// earlier one standing. Muting is tested before the flash count, so a muted flash frame is not
// counted there.
bool Dongle::withheld(const Frame &f)
{
    const DongleFaults &d = config_.faults;
    if (std::find(d.mute_frames.begin(), d.mute_frames.end(), f.code) != d.mute_frames.end()) {
        fault("frame code %d not answered", f.code);
        return true;
    }
    if (f.code == fc::kSelect && f.payload.size() >= 4) {
        // Compared by the low 24 bits: a selection of 0x01ABCDEF is refused by a list entry
        // 0xABCDEF.
        uint32_t serial = get_be(f.payload, 4) & 0xFFFFFF;
        if (std::find(d.refuse_select.begin(), d.refuse_select.end(), serial) != d.refuse_select.end()) {
            fault("selection of #%06X not confirmed", serial);
            return true;
        }
    }
    // The count moves on only while this fault is configured. With flash_fail_block 3, frames 1
    // and 2 are written, the third is withheld, and a repeat of it is number 4 and goes through. A
    // restart sets the count to 0, so the fault can strike again.
    if (f.code == fc::kFlash && d.flash_fail_block && ++flash_frames_ == d.flash_fail_block) {
        fault("flash block %u neither written nor answered", flash_frames_);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Serial side

void Dongle::attach(Sink to_pc)
{
    to_pc_ = std::move(to_pc);
    // Frames still timed for the previous sink must not reach the new one.
    ++line_generation_;
    parser_.reset();
    // A freshly opened port has DTR low; the PC's first DTR rising edge restarts the dongle.
    dtr_ = false;
    // The new line starts without a backlog; otherwise its first frames would wait behind bytes of
    // the old connection.
    rx_free_at_ = tx_free_at_ = world_.loop().now();
}

void Dongle::set_dtr(bool on)
{
    // The edge counts, not the level: setting DTR on twice restarts once.
    bool rising = on && !dtr_;
    dtr_ = on;
    if (rising) restart();
}

void Dongle::set_baud(uint32_t baud)
{
    // A rate outside the range leaves the old one in force. The lower bound also keeps zero out of
    // the divisions that work out the line times.
    if (baud >= 300 && baud <= 4000000) baud_ = baud;
}

// Forgets a frame that is half parsed. A complete frame already waiting for its line time still
// gets handled, since the epoch stays the same.
void Dongle::purge_from_pc() { parser_.reset(); }

// Timed deliveries see the changed number and drop their bytes. tx_free_at_ stays, so the next
// frame still waits until the purged bytes would have crossed the line.
void Dongle::purge_to_pc() { ++line_generation_; }

void Dongle::restart()
{
    // Frames and answers timed before the restart compare their copy with this number and fall
    // away.
    ++epoch_;
    ++counters_.restarts;
    mode_ = 0;
    hf_ = 0;
    selected_ = 0;
    broadcast_value_ = 6500;
    burst_ordered_ = 0;
    burst_ = {};
    parser_.reset();
    // Must come before the marks are cleared, because the check reads them to see whether the
    // image is complete. The flash bytes themselves survive the restart.
    if (flash_session_) check_flash_image();
    flash_session_ = false;
    flash_frames_ = 0;
    flash_written_.fill(false);
    if (SimLog *log = world_.log()) log->event(name_.c_str(), "restart (DTR)");
    if (config_.faults.never_announce) return;
    // Two restarts within 5 ms give one announcement: the first timer finds a newer epoch.
    uint64_t epoch = epoch_;
    world_.loop().after(world_.fast() ? 0 : ms(5), [this, epoch] {
        if (epoch == epoch_) announce();
    });
}

void Dongle::announce()
{
    Bytes adr;
    put_be(adr, config_.address, 4);
    send(fc::kAnnounce, adr);
    send(fc::kAnnounceMode0, {});
    send_text(identity_text());
}

std::string Dongle::identity_text() const
{
    // The PC reads the band tag at bytes 4..9 and the version digits at 15 and 17.
    char buf[64];
    // The clamps hold the digits in place: "*WD " fills bytes 0..3, the tag 4..9, " FW V" 10..14,
    // so the major digit is byte 15 and the minor starts at 17. Version 12.5 goes out as V9.05.
    int major = std::clamp(config_.version_major, 0, 9);
    int minor = std::clamp(config_.version_minor, 0, 99);
    std::snprintf(buf, sizeof buf, "*WD %-6.6s FW V%d.%02d #%08X", config_.band.c_str(), major, minor,
                  config_.address);
    return buf;
}

// The parser keeps its state between calls, so a frame may arrive split over several chunks, and
// one chunk may hold several frames.
void Dongle::from_pc(std::span<const uint8_t> bytes)
{
    size_t dropped = 0;
    for (uint8_t b : bytes) {
        switch (parser_.feed(b)) {
        case FrameParser::Event::None: break;
        case FrameParser::Event::Dropped:
        case FrameParser::Event::BadCrc:
            ++counters_.frames_bad;
            ++dropped;
            break;
        case FrameParser::Event::Frame: {
            // Copied, because the parser goes on to later bytes before the delayed handler runs.
            Frame f = parser_.frame();
            ++counters_.frames_from_pc;
            // Encoded again even without a log, as its size gives the time on the line.
            Bytes raw = encode_frame(f.code, f.payload, f.checked);
            log_frame(SimLog::Dir::FromPc, raw);
            if (world_.fast()) {
                handle(f);
                break;
            }
            // The frame is there once its last byte has crossed the line.
            Micros now = world_.loop().now();
            // Ten bit times per byte: 46 bytes at 460800 baud take 998 microseconds. A frame that
            // comes while the line is still busy starts after the one before it, which keeps
            // frames in order.
            rx_free_at_ = std::max(now, rx_free_at_) + static_cast<Micros>(raw.size() * 10 * 1e6 / baud_);
            uint64_t epoch = epoch_;
            world_.loop().at(rx_free_at_ + 100, [this, epoch, f] {
                if (epoch == epoch_) handle(f);
            });
            break;
        }
        }
    }
    SimLog *log = world_.log();
    if (dropped && log && log->enabled()) {
        // Not a frame line: the whole chunk, so that the broken bytes can be found in it.
        std::string hex;
        // At most 200 bytes are printed, so a long chunk cannot flood the log.
        for (uint8_t b : bytes.first(std::min<size_t>(bytes.size(), 200))) {
            char h[4];
            std::snprintf(h, sizeof h, " %02X", b);
            hex += h;
        }
        log->event(name_.c_str(), "line noise or broken frames from the PC (%zu bytes dropped) in:%s", dropped,
                   hex.c_str());
    }
}

void Dongle::send(uint8_t code, std::span<const uint8_t> payload)
{
    // While detached, a frame is neither logged nor counted as sent.
    if (!to_pc_) return;  // nobody on the line
    Bytes f = encode_frame(code, payload, true);
    if (world_.dice(config_.faults.bad_crc_rate)) {
        f.back() ^= 0x01;
        if (f[f.size() - 2] == 0 && f.back() == 0) f.back() = 0x01;  // 00 00 would mean "unchecked"
        log_frame(SimLog::Dir::ToPc, f, "fault: bad check sum");
    } else {
        log_frame(SimLog::Dir::ToPc, f);
    }
    if (world_.dice(config_.faults.noise_rate)) {
        // The inner bound keeps the range valid: a noise_bytes of 0 still gives one byte.
        int n = world_.uniform(1, std::max(1, config_.faults.noise_bytes));
        Bytes noise;
        for (int i = 0; i < n; ++i) noise.push_back(static_cast<uint8_t>(world_.uniform(0, 255)));
        log_frame(SimLog::Dir::ToPc, noise, "fault: noise");
        // The noise goes ahead of the frame in one buffer, so the receiver has to find the frame's
        // start again, and the noise takes line time too.
        noise.insert(noise.end(), f.begin(), f.end());
        f = std::move(noise);
    }
    ++counters_.frames_to_pc;
    deliver(std::move(f));
}

void Dongle::send_text(const std::string &text)
{
    // Text beyond kMaxFramePayload is cut. Answers to text commands come this way too and so carry
    // the identity code.
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(text.data()),
                                   std::min(text.size(), kMaxFramePayload));
    send(fc::kIdentity, bytes);
}

void Dongle::deliver(Bytes frame)
{
    if (!to_pc_) return;
    // The sink runs inside this call, so with direct handling the PC side may get its answer
    // before from_pc returns.
    if (world_.fast()) {
        to_pc_(frame);
        return;
    }
    Micros now = world_.loop().now();
    // This direction has its own queue, independent of reception: two 46-byte frames sent at time
    // 0 arrive after 998 and 1996 microseconds.
    tx_free_at_ = std::max(now, tx_free_at_) + static_cast<Micros>(frame.size() * 10 * 1e6 / baud_);
    uint64_t gen = line_generation_;
    world_.loop().at(tx_free_at_, [this, gen, frame = std::move(frame)] {
        if (gen == line_generation_ && to_pc_) to_pc_(frame);
    });
}

// ---------------------------------------------------------------------------------------------
// Frames from the PC

void Dongle::handle(const Frame &f)
{
    if (withheld(f)) return;
    const Bytes &pl = f.payload;
    const uint8_t ok[1] = {0};
    // A case that returns has dealt with the frame. One that breaks, for instance on a payload too
    // short, ends below as an unknown frame without an answer.
    switch (f.code) {
    case fc::kSetMode:
        if (pl.empty()) break;
        // A new mode drops the selection and a running or ordered burst, but keeps the HF channel
        // and the broadcast duration.
        mode_ = pl[0];
        selected_ = 0;
        burst_ordered_ = 0;
        burst_ = {};
        send(fc::kAck, ok);
        return;
    case fc::kHfChannel:
        if (band_ != 2400 || pl.empty() || (pl[0] != 0 && pl[0] != 100 && pl[0] != 200)) break;
        hf_ = pl[0];
        send(fc::kHfChannelAck, std::span<const uint8_t>(pl.data(), 1));
        return;
    case fc::kSelect:
        if (pl.size() < 4) break;
        // Stored and confirmed; the radio paths go by the destination in each packet, not by this
        // value.
        selected_ = get_be(pl, 4);
        send(fc::kAck, ok);
        return;
    case fc::kRadioOut: handle_radio_out(f, false); return;
    case fc::kBroadcast: handle_radio_out(f, true); return;
    case fc::kBurst:
        if (pl.empty()) break;
        if (config_.faults.refuse_burst) {
            if (SimLog *log = world_.log()) log->event(name_.c_str(), "fault: burst refused");
            return;
        }
        // Just noted here; handle_radio_out arms the burst with the next data request. An order of
        // 0 is confirmed and arms nothing.
        burst_ordered_ = pl[0];
        ++counters_.bursts;
        send(fc::kBurstAck, ok);
        return;
    case fc::kBcastDuration:
        if (pl.size() < 2) break;
        broadcast_value_ = static_cast<uint16_t>(get_be(pl, 2));
        send(fc::kBcastDurationAck, ok);
        return;
    case fc::kEnergy: {
        if (pl.size() < 2) break;
        // The busier the channel, the more energy; the scan takes a tenth of the value in ms.
        int others = world_.nodes_on_channel(air_channel()) - 1;
        // Five other radios give 80..86, not busy; six give 92..98, busy. The load is taken at the
        // request, not at the end of the scan.
        int energy = std::min(255, 20 + 12 * others + world_.uniform(0, 6));
        uint8_t answer[2] = {static_cast<uint8_t>(energy), static_cast<uint8_t>(energy >= 90)};
        // A value of 2000 makes the answer wait 200 ms.
        Micros wait = world_.fast() ? 0 : ms(get_be(pl, 2) / 10);
        uint64_t epoch = epoch_;
        world_.loop().after(wait, [this, epoch, a0 = answer[0], a1 = answer[1]] {
            const uint8_t a[2] = {a0, a1};
            if (epoch == epoch_) send(fc::kEnergyAck, a);
        });
        return;
    }
    case fc::kDongleText: {
        std::string text(pl.begin(), pl.end());
        while (!text.empty() && (text.back() == 0 || text.back() == '\r' || text.back() == '\n')) text.pop_back();
        if (text == "?" || text == "i") {
            send_text(identity_text());
        } else if (text == "stat") {
            char buf[128];
            std::snprintf(buf, sizeof buf, "STAT restarts=%llu bursts=%llu flash=%llu fw_ok=%llu fw_bad=%llu",
                          static_cast<unsigned long long>(counters_.restarts),
                          static_cast<unsigned long long>(counters_.bursts),
                          static_cast<unsigned long long>(counters_.flash_blocks),
                          static_cast<unsigned long long>(counters_.firmware_ok),
                          static_cast<unsigned long long>(counters_.firmware_bad));
            send_text(buf);
        } else {
            send_text("? '" + text.substr(0, 100) + "'");
        }
        return;
    }
    case fc::kFlash: handle_flash(f); return;
    default: break;
    }
    ++counters_.frames_unknown;
    if (SimLog *log = world_.log()) log->event(name_.c_str(), "frame code %d ignored", f.code);
}

// Decodes the packet, ties it to a burst if one was ordered, and transmits it. The PC gets an
// answer from here only for a broadcast frame to all loggers; otherwise the reply has to come over
// the air.
void Dongle::handle_radio_out(const Frame &f, bool broadcast)
{
    PacketError err{};
    auto p = decode_packet(f.payload, &err);
    if (!p) {
        ++counters_.frames_bad;
        if (SimLog *log = world_.log())
            log->event(name_.c_str(), "radio packet dropped (error %d)", static_cast<int>(err));
        return;
    }
    // A data request has four address bytes and a length byte. Any other packet leaves the order
    // waiting for a later request.
    if (p->code == rc::kData && p->data.size() >= 5 && burst_ordered_ > 0) {
        // Set before transmit, so that the answers can be matched. An order of 4 expects places
        // 0..4: place 0 is the requested block itself and is not part of the 4.
        burst_ = {burst_ordered_, p->dst & 0xFFFFFF, p->seq, 0, ++burst_ids_};
        p->burst = static_cast<uint8_t>(burst_ordered_);
        burst_ordered_ = 0;
    } else {
        burst_ = {};  // any other request ends a running burst
    }
    transmit(*p);
    if (broadcast && p->dst == kDstAll && config_.faults.broadcast_unconfirmed) {
        fault("broadcast not confirmed");
    } else if (broadcast && p->dst == kDstAll) {
        // Sleeping loggers only hear a broadcast that lasts; the dongle confirms at its end.
        Micros wait = world_.fast() ? 0 : ms(broadcast_value_);
        uint64_t epoch = epoch_;
        world_.loop().after(wait, [this, epoch] {
            const uint8_t ok[1] = {0};
            if (epoch == epoch_) send(fc::kAck, ok);
        });
    }
}

void Dongle::handle_flash(const Frame &f)
{
    const Bytes &pl = f.payload;
    if (pl.size() < 2) {
        ++counters_.frames_unknown;
        return;
    }
    uint32_t adr = get_be(pl, 2);
    size_t n = pl.size() - 2;
    // The end may touch the flash size: 6 bytes at 65530 fit, 7 are ignored and get no
    // acknowledgement.
    if (adr + n > flash_.size()) {
        if (SimLog *log = world_.log()) log->event(name_.c_str(), "flash write beyond the flash ignored");
        return;
    }
    std::copy(pl.begin() + 2, pl.end(), flash_.begin() + adr);
    // The marks let check_flash_image tell bytes that were sent from bytes that merely lie there.
    std::fill(flash_written_.begin() + adr, flash_written_.begin() + adr + n, true);
    flash_session_ = true;
    ++counters_.flash_blocks;
    const uint8_t ok[1] = {0};
    send(fc::kFlashAck, ok);
}

void Dongle::check_flash_image()
{
    // A firmware image: byte 0 is 2, bytes 16..17 its length L, its last two bytes the CRC.
    const uint8_t *img = flash_.data() + kFlashStart;
    // Big-endian: 0x1F 0x40 means 8000 bytes.
    uint32_t len = (img[16] << 8) | img[17];
    // The minimum of 20 keeps the check sum behind the length field. The bound is tested before
    // the marks are walked, so the walk stays inside the array. With 8000 bytes, 2048..10047 must
    // all be written.
    bool complete = len >= 20 && kFlashStart + len <= flash_.size() &&
                    std::all_of(flash_written_.begin() + kFlashStart, flash_written_.begin() + kFlashStart + len,
                                [](bool w) { return w; });
    // An incomplete image counts neither as good nor as bad.
    if (!complete) return;
    uint16_t want = static_cast<uint16_t>((img[len - 2] << 8) | img[len - 1]);
    bool good = img[0] == 2 && crc16(std::span<const uint8_t>(img, len - 2)) == want;
    ++(good ? counters_.firmware_ok : counters_.firmware_bad);
    if (SimLog *log = world_.log())
        log->event(name_.c_str(), "dongle firmware of %u bytes %s", len, good ? "intact" : "DEFECTIVE");
}

// ---------------------------------------------------------------------------------------------
// Air side

void Dongle::transmit(RadioPacket p)
{
    ++counters_.packets_sent;
    world_.transmit(*this, p);
}

void Dongle::on_air(const RadioPacket &p, const RadioNode &from)
{
    uint32_t me = radio_address();
    bool wanted = p.code == rc::kHello || p.dst == me || (p.dst == kDstNone && p.code == rc::kMessage) ||
                  (p.dst == kDstRadioTest && p.code == rc::kRadioTest);
    if (!wanted) return;
    // Comes after the address test because it moves the burst state; packets for other dongles
    // must not do that.
    if (!take_burst_block(p)) return;
    ++counters_.packets_relayed;
    Bytes payload = encode_packet(p);
    int sig = std::clamp(from.signal() + world_.uniform(-3, 3), 0, 255);
    // Toggles the top bit, so a signal of 200 (0xC8) goes out as 0x48; toggling it again gives the
    // value back.
    payload.push_back(static_cast<uint8_t>(sig ^ 0x80));
    payload.push_back(0);
    send(fc::kRadioIn, payload);
}

// Matches a data answer to the running burst by sender and sequence number, and moves the expected
// place on.
bool Dongle::take_burst_block(const RadioPacket &p)
{
    bool of_burst =
        p.code == rc::kDataAnswer && burst_.id && (p.src & 0xFFFFFF) == burst_.dst && p.seq == burst_.seq;
    if (!of_burst) return p.code != rc::kDataAnswer || p.burst_block == 0;  // rest of a burst given up
    // If block 2 is lost, block 3 arrives while 2 is expected: the burst ends, and blocks 3 and 4
    // are both held back, the latter by the test above.
    if (p.burst_block != burst_.next) {
        // A block went missing on the air: the dongle gives the burst up, as it cannot tell the PC
        // which block comes instead; the PC asks for the missing one again.
        if (SimLog *log = world_.log())
            log->event(name_.c_str(), "burst given up: block %d came instead of %d", p.burst_block, burst_.next);
        burst_ = {};
        ++counters_.bursts_given_up;
        return p.burst_block == 0;
    }
    if (p.burst_block > 0) {
        --burst_.remaining;
        ++counters_.burst_blocks;
    }
    ++burst_.next;
    // With an order of 2, remaining falls to 0 at block 2, the third to arrive, and the burst is
    // over.
    if (p.bad_crc || burst_.remaining == 0) burst_ = {};  // a broken block is passed on, the rest not
    return true;
}

}  // namespace tavosim
