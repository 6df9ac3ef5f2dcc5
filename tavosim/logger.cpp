// tavosim: logger model.
#include "logger.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tavosim {

namespace {
// Plays a logger that sends beacons, records by its own clock and answers the dongle that woke it.
// on_air filters what it hears; a wake sets peer_, and later packets from that peer go to handle
// or, while boot_ is set, to handle_boot. Replies are built at once but leave after a delay, when
// silence is checked again. Written parameters lie in the image immediately, yet the logger runs
// with them only after release or leave_boot. The clock reference must be set before the image is
// built, and start must be called before beacons and recording run.
constexpr Micros kIdleNormal = ms(30000);          // an awake logger goes back to sleep after this
constexpr Micros kIdleBoot = ms(10000);            // the boot loader starts the firmware after this
constexpr size_t kLiveMax = kMaxPacketDataIn - 2;  // status and live sequence byte go first
// A measurement line is fetched in two parts: the first up to 130 bytes, the second the rest, at
// most 126.
constexpr size_t kPart1 = 130, kLineMax = 256;

// Cuts a radio measurement line at a record boundary so that it fits `max` bytes.
Bytes cut_line(const Bytes &line, size_t max, int format)
{
    // A record is an id byte with 2 or 4 value bytes; 4 only in format 2 with an id below 240.
    // With 5-byte records and max 12, the third would end at 15, so 10 bytes are kept.
    size_t pos = 0;
    while (pos < line.size()) {
        size_t rec = 1 + ((line[pos] >= 240 || format != 2) ? 2 : 4);
        if (pos + rec > max) break;
        pos += rec;
    }
    // The last step may run past a line that ends in the middle of a record, hence the minimum.
    return Bytes(line.begin(), line.begin() + static_cast<ptrdiff_t>(std::min(pos, line.size())));
}
}  // namespace

// The clock rate joins speed and drift: speed 60 with 20 ppm gives 60.0012 logger seconds per
// second of loop time. A negative speed counts as 0 and stops the clock.
Logger::Logger(World &world, const LoggerConfig &cfg, int index)
    : world_(world), config_(cfg), memory_(cfg.flash_size), recorder_(cfg, world.scenario().seed),
      rate_(std::max(0.0, cfg.clock.speed) * (1.0 + cfg.clock.drift_ppm * 1e-6))
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "L%06X", cfg.serial & 0xFFFFFF);
    name_ = buf;
    // clock() counts from this pair, so both are set before its first use below.
    clock_at_ref_ = world.pc_time() + cfg.clock.offset_s;
    ref_us_ = world.loop().now();
    uint32_t now = clock();
    image_ = Image::from_config(cfg, now);
    if (!cfg.memory.z2d.empty()) {
        // A scenario that names a file it cannot have is refused, not run with an empty memory.
        auto fail = [&](const std::string &why) {
            throw ScenarioError("loggers[" + std::to_string(index) + "] (#" + name_.substr(1) + "): memory.z2d '" +
                                cfg.memory.z2d + "': " + why);
        };
        Z2dFile file;
        std::string error;
        if (!read_z2d(cfg.memory.z2d, file, error)) fail(error);
        // With z2d_image the parameters come from the file too; without it, only the recorded data
        // does, and the configured image stays.
        if (cfg.memory.z2d_image && !Image::from_bytes(file.image, image_, error)) fail(error);
        memory_.assign(file.memory);
        // The write position has to match the image just loaded, so it is set after the memory is
        // filled.
        if (cfg.memory.z2d_image) memory_.set_incpos(image_.rtc_incpos());
    } else {
        recorder_.prefill(image_, memory_, now);
    }
    // Read from the image, so a loaded file decides the serial, while the log name keeps the
    // configured one.
    serial_ = image_.serial();
    int band = World::band_from_tag(cfg.band);
    // A band tag that gives 0 falls back to the band of the first dongle.
    channel_ = World::channel_key(band ? band : world.band_of_first_dongle(), cfg.hf_channel);
    firmware_present_ = !cfg.boot.no_firmware;
    // A copy, because send_block removes each entry once it has struck.
    lose_left_ = cfg.faults.lose_at;
    // Without firmware the logger starts in the boot loader whatever start_in_boot says.
    boot_ = cfg.start_in_boot || !firmware_present_;
    sensors_ = cfg.sensors;
    button_ms_ = cfg.measure_button_ms;
    std::sort(button_ms_.begin(), button_ms_.end());
    // The memory covers every 16-bit address and starts as 0xFF, like erased flash.
    program_.assign(65536, 0xFF);
    program_written_.assign(65536, false);
}

void Logger::log(const char *fmt, ...) const
{
    SimLog *l = world_.log();
    if (!l) return;
    va_list ap;
    va_start(ap, fmt);
    l->eventv(name_.c_str(), "", fmt, ap);
    va_end(ap);
}

void Logger::fault(const char *fmt, ...)
{
    // Goes up even when there is no log to write to.
    ++counters_.faults;
    SimLog *l = world_.log();
    if (!l) return;
    va_list ap;
    va_start(ap, fmt);
    l->eventv(name_.c_str(), "fault: ", fmt, ap);
    va_end(ap);
}

bool Logger::muted(uint8_t code) const
{
    const auto &m = config_.faults.mute_codes;
    return std::find(m.begin(), m.end(), code) != m.end();
}

uint32_t Logger::clock() const
{
    // Linear from the reference: at speed 60, 10 s of loop time add 600 s.
    double t = clock_at_ref_ + (world_.loop().now() - ref_us_) / 1e6 * rate_;
    // Limited before the conversion, since a double outside the range of uint32_t has no defined
    // result.
    return t <= 0 ? 0 : t >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(t);
}

// Brings the records up to the logger's present time; called before a header or data read, so that
// the answer holds what has fallen due.
void Logger::record_now() { recorder_.advance(image_, memory_, clock()); }

bool Logger::silent() const
{
    Micros now = world_.loop().now();
    // The start belongs to the silence, the end does not. send_block sets the window.
    return now >= silent_from_ && now < silent_until_;
}

void Logger::set_serial(uint32_t serial)
{
    if ((serial & 0xFFFFFF) == serial_) return;
    log("answers as #%06X from now on", serial & 0xFFFFFF);
    serial_ = serial & 0xFFFFFF;
}

// ---------------------------------------------------------------------------------------------
// Life: beacons, recording, button, spontaneous messages

void Logger::start()
{
    EventLoop &loop = world_.loop();
    // At least 100 ms, which also keeps the range of the random first delay valid.
    uint32_t interval = std::max<uint32_t>(config_.hello_interval_ms, 100);
    // The random start keeps loggers that begin together from sending their beacons together.
    loop.after(ms(world_.uniform(20, static_cast<int>(interval))), [this] { hello_tick(); });
    // Recording does not depend on the beacons (a logger with its radio off still records).
    loop.after(ms(1000), [this] { record_tick(); });
    for (uint32_t at : button_ms_) {
        loop.after(ms(at), [this] {
            // Judged at the moment of the press: one that falls into silence, the boot loader or a
            // switched-off radio is lost, not made up for.
            if (boot_ || silent() || radio_off_) return;
            // Set before the hello is built, because status_byte turns it into the button code.
            button_pending_ = true;
            log("measure button pressed");
            send_hello(peer_, 0, status_byte(), false);
        });
    }
    for (size_t i = 0; i < config_.messages.size(); ++i)
        loop.after(ms(config_.messages[i].at_ms), [this, i] { message_tick(i); });
}

void Logger::record_tick()
{
    record_now();
    // At speed 60 one tick covers a minute of logger time, so a single advance may have several
    // periods to record.
    world_.loop().after(ms(1000), [this] { record_tick(); });
}

void Logger::message_tick(size_t i)
{
    const TextMessage &m = config_.messages[i];
    // A message that cannot go out now is skipped, but a repeating one keeps its rhythm.
    if (!boot_ && !silent() && !radio_off_) send_text(m.text, 0);
    if (m.every_ms) world_.loop().after(ms(m.every_ms), [this, i] { message_tick(i); });
}

void Logger::hello_tick()
{
    // Silence or a switched-off radio skips just this beacon; the timer below is set in any case,
    // so beacons come back on their own.
    if (!silent() && !radio_off_) {
        record_now();
        bool live = !boot_ && image_.live_mode() != 0;
        send_hello(peer_, 0, boot_ ? boot_status() : status_byte(), live);
    }
    uint32_t interval = std::max<uint32_t>(config_.hello_interval_ms, 100);
    // An interval of 3200 ms varies by 100 ms either way, so two loggers with the same interval do
    // not stay in step.
    int jitter = static_cast<int>(interval / 32);
    world_.loop().after(ms(interval + world_.uniform(-jitter, jitter)), [this] { hello_tick(); });
}

uint8_t Logger::status_byte() const
{
    // The top two bits carry the alarm. The faults of the scenario can add to the recorder's state
    // but not take away from it.
    uint8_t s = recorder_.alarm_state() & 0xC0;
    if (config_.alarm_active) s |= 0x80;
    if (config_.alarm_in_data) s |= 0x40;
    if (peer_) s |= 0x08;
    // The button replaces the connection bit and keeps the top three: 0x88, an alarm while
    // connected, becomes 0x98.
    if (button_pending_) s = static_cast<uint8_t>((s & 0xE0) | 0x18);
    return s;
}

uint8_t Logger::boot_status() const
{
    // Bit 0 marks the boot loader: 0x01 is a plain one, 0x41 one without firmware, 0xC1 one with a
    // defective system as well.
    uint8_t s = 0x01;
    if (!firmware_present_) s |= 0x40;
    if (config_.boot.os_defect) s |= 0x80;
    return s;
}

void Logger::send_hello(uint32_t dst, uint8_t seq, uint8_t status, bool with_live)
{
    RadioPacket h;
    h.dst = dst;
    h.seq = seq;
    h.src = serial_;
    h.code = rc::kHello;
    h.data.push_back(status);
    if (with_live) {
        // Cut at a record boundary, so that status, live sequence byte and line fit into one
        // packet.
        Bytes line = cut_line(recorder_.radio_line(image_, clock()), kLiveMax, image_.data_format());
        if (!line.empty()) {
            // Moves on only for hellos that carry values, so a gap in the numbers means that live
            // data was missed.
            h.data.push_back(++live_seq_);
            h.data.insert(h.data.end(), line.begin(), line.end());
        }
    }
    h.bad_crc = world_.dice(config_.faults.bad_crc_rate);
    // The press is reported once, by the first hello from here. The answer to a wake does not pass
    // this way and leaves it pending.
    if ((status & 0x1F) == 0x18) button_pending_ = false;
    ++counters_.hellos;
    world_.transmit(*this, h);
}

void Logger::send_text(const std::string &text, Micros delay)
{
    RadioPacket m;
    // The peer of this moment; without a connection it is 0, and a dongle passes on messages sent
    // to 0.
    m.dst = peer_;
    m.seq = text_seq_++;
    m.src = serial_;
    m.code = rc::kMessage;
    m.data.assign(text.begin(), text.begin() + static_cast<ptrdiff_t>(std::min(text.size(), kMaxPacketDataIn)));
    ++counters_.messages;
    world_.loop().after(delay + world_.turnaround(), [this, m] {
        // Tested when the packet leaves, as silence may begin during the delay.
        if (!silent()) world_.transmit(*this, m);
    });
}

// ---------------------------------------------------------------------------------------------
// Answers

void Logger::answer(const RadioPacket &req, uint8_t code, Bytes data, Micros delay, uint32_t src)
{
    RadioPacket r;
    r.dst = req.src;
    r.seq = req.seq;
    r.src = src ? src : serial_;
    r.code = code;
    r.data = std::move(data);
    // A longer answer is cut to what one packet holds.
    if (r.data.size() > kMaxPacketDataIn) r.data.resize(kMaxPacketDataIn);
    r.bad_crc = world_.dice(config_.faults.bad_crc_rate);
    world_.loop().after(delay + world_.turnaround(), [this, r] {
        if (!silent()) world_.transmit(*this, r);
    });
}

void Logger::answer_status(const RadioPacket &req, uint8_t status, Micros delay)
{
    answer(req, rc::kStatus, Bytes{status}, delay);
}

// Starts the idle time anew; each packet accepted from the peer comes through here. When it runs
// out, a boot loader tries to start the firmware, and a connected logger releases the connection
// as if told to.
void Logger::touch()
{
    world_.loop().cancel(idle_timer_);
    idle_timer_ = world_.loop().after(boot_ ? kIdleBoot : kIdleNormal, [this] {
        // The timer has fired, so its number is forgotten before release tries to cancel it.
        idle_timer_ = 0;
        if (boot_) {
            leave_boot();
        } else if (peer_) {
            log("idle: connection ended");
            release();
        }
    });
}

void Logger::on_air(const RadioPacket &p, const RadioNode &from)
{
    (void)from;
    if (p.bad_crc || silent()) return;
    // While the memory is being cleared, packets are dropped without an answer, broadcasts
    // included.
    if (world_.loop().now() < busy_until_) return;
    // Comes before the radio_off_ test; otherwise a logger whose radio is off could never hear the
    // broadcast that turns it on. Broadcasts get no answer.
    if (p.dst == kDstAll) {
        if (p.code == rc::kRadioOff || p.code == rc::kRadioOn) {
            radio_off_ = p.code == rc::kRadioOff;
            log("radio %s (broadcast)", radio_off_ ? "off" : "on");
        }
        return;
    }
    if (p.dst != serial_ || radio_off_) return;
    // After the address test, so that packets for other loggers do not count as faults.
    if (muted(p.code)) {
        fault("radio code %d not answered", p.code);
        return;
    }
    // Comes before the peer test, since a wake is what sets the peer. A second dongle can take the
    // logger over this way.
    if (p.code == rc::kWake) {
        wake(p);
        return;
    }
    if (!peer_ || (p.src & 0xFFFFFF) != peer_) return;  // asleep, or talking to another dongle
    ++stream_id_;  // whatever the dongle says ends a burst the logger is sending
    // Must come before the handler: a release cancels the timer, and touching afterwards would
    // start it again.
    touch();
    if (boot_) handle_boot(p);
    else handle(p);
}

void Logger::wake(const RadioPacket &p)
{
    // A wake without data counts as mode 0, the normal firmware.
    uint8_t mode = p.data.empty() ? 0 : p.data[0];
    // Asleep, the logger hears the dongle only in its next listening slot.
    Micros slot =
        world_.fast()
            ? 0
            : ms(world_.uniform(5, static_cast<int>(std::min<uint32_t>(config_.hello_interval_ms, 1000))));
    // Without firmware the logger stays in the boot loader and answers from there, even to mode 0.
    if (boot_ && mode == 0 && firmware_present_) {
        leave_boot();  // the boot loader hands over to the firmware
        slot += world_.fast() ? 0 : ms(30);
    }
    if (mode == 1 && !boot_) {
        log("restarts into its boot loader");
        // Records what is due before the firmware stops.
        record_now();
        boot_ = true;
        firmware_checked_ = false;
        // A new session needs the whole image written again before it is checked; the old bytes
        // stay. A mode 1 wake inside the boot loader skips this block and keeps the progress made.
        std::fill(program_written_.begin(), program_written_.end(), false);
        slot += world_.fast() ? 0 : ms(30);
    }
    // Set after the switches above, because leave_boot clears the peer.
    peer_ = p.src & 0xFFFFFF;
    // Reads in a new connection must not count as asked again because of what an earlier one
    // fetched.
    sent_end_ = 0;
    touch();
    RadioPacket req = p;
    if (boot_) {
        ++counters_.boot_wakes;
        req.seq = 0;  // the boot loader answers with sequence 0
        uint8_t status = boot_status();
        answer(req, rc::kHello, Bytes{status}, slot);
    } else {
        ++counters_.wakes;
        // The peer is already set, so the status carries 0x08 unless a button press is pending.
        answer(req, rc::kHello, Bytes{status_byte()}, slot);
    }
}

void Logger::release()
{
    world_.loop().cancel(idle_timer_);
    idle_timer_ = 0;
    peer_ = 0;
    // Until here the logger ran with the old parameters. The recorder hears of it only when
    // apply_parameters reports a change.
    if (params_written_) {
        params_written_ = false;
        if (image_.apply_parameters()) {
            log("runs with the new parameters");
            recorder_.parameters_changed(clock());
        }
    }
}

// Reached through a wake with mode 0 or the idle time; handle_boot knows no release. Written
// parameters take effect here as well.
void Logger::leave_boot()
{
    if (!firmware_present_) {
        peer_ = 0;  // nothing to start: the boot loader keeps beaconing
        return;
    }
    log("boot loader starts the firmware");
    boot_ = false;
    peer_ = 0;
    if (params_written_) {
        params_written_ = false;
        // The result is not needed, as the recorder is reset in either case.
        image_.apply_parameters();
    }
    recorder_.firmware_reset(clock());
}

void Logger::handle(const RadioPacket &p)
{
    // A millisecond of processing time, to which answer adds the radio turnaround.
    const Micros work = world_.fast() ? 0 : ms(1);
    switch (p.code) {
    case rc::kRelease:
        ++counters_.releases;
        answer_status(p, 0, work);
        release();
        return;
    case rc::kRead: read_param(p, rc::kReadAnswer); return;
    case rc::kWrite: write_param(p); return;
    case rc::kHeader:
        ++counters_.header_reads;
        // The order matters: record first, then refresh the header, then copy it, so that its
        // positions include the newest data.
        record_now();
        refresh_header(image_, memory_, recorder_, clock());
        {
            auto h = image_.header();
            Bytes bytes(h.begin(), h.end());
            // A negative size means no fault, so 0 can ask for an empty answer. A size of 70 gives
            // the 66 bytes and four of 0xFF.
            if (config_.faults.header_size >= 0) {
                bytes.resize(static_cast<size_t>(config_.faults.header_size), 0xFF);
                fault("header answered with %d bytes", config_.faults.header_size);
            }
            answer(p, rc::kHeaderAnswer, std::move(bytes), work);
        }
        return;
    case rc::kMeasureStart: measure_start(p); return;
    case rc::kMeasure1: measure_fetch(p, false); return;
    case rc::kMeasure2: measure_fetch(p, true); return;
    case rc::kSetClock: set_clock(p); return;
    case rc::kData: read_data(p); return;
    case rc::kClear: clear(p); return;
    case rc::kAscii: text_command(p); return;
    case rc::kEcho: echo(p, rc::kEchoAnswer); return;
    default: log("radio code %d ignored", p.code); return;
    }
}

void Logger::handle_boot(const RadioPacket &p)
{
    switch (p.code) {
    case rc::kBootRead: read_param(p, rc::kBootReadAnswer); return;
    case rc::kBootWrite:
        // The address decides: from 5120 on it is program memory, below that the parameter memory.
        // Data too short for an address goes to write_param, which drops it without an answer.
        if (p.data.size() >= 2 && get_be(p.data, 2) >= kUserCodeLogger) write_program(p);
        else write_param(p);
        return;
    case rc::kBootEcho: echo(p, rc::kBootEchoAnswer); return;
    default: log("boot loader ignores radio code %d", p.code); return;
    }
}

void Logger::echo(const RadioPacket &p, uint8_t answer_code)
{
    ++counters_.echoes;
    Bytes data = p.data;
    // An empty echo has nothing to change and goes back as it came, without counting as a fault.
    if (config_.faults.echo_corrupt && !data.empty()) {
        data[0] ^= 0xFF;
        fault("echo comes back changed");
    }
    answer(p, answer_code, std::move(data), world_.fast() ? 0 : ms(1));
}

// The acknowledgement of a memory write; the write_ack_from fault sends it under another serial.
void Logger::ack_write(const RadioPacket &p, uint8_t status)
{
    uint32_t from = config_.faults.write_ack_from;
    if (from) fault("write acknowledged as #%06X", from);
    answer(p, rc::kStatus, Bytes{status}, world_.fast() ? 0 : ms(3), from);
}

// A write the write_status fault refuses: nothing is written.
bool Logger::write_refused(const RadioPacket &p)
{
    // Returning true means the refusal has already been sent, so the caller must not answer again.
    // The data must hold the two address bytes.
    if (config_.faults.write_status == 0) return false;
    uint8_t status = static_cast<uint8_t>(config_.faults.write_status);
    fault("write at %u refused with status %u", get_be(p.data, 2), status);
    ack_write(p, status);
    return true;
}

void Logger::read_param(const RadioPacket &p, uint8_t answer_code)
{
    // Two address bytes and a length byte; anything shorter gets no answer.
    if (p.data.size() < 3) return;
    uint32_t adr = get_be(p.data, 2);
    size_t len = p.data[2];
    Bytes out;
    put_be(out, adr, 2);
    uint8_t buf[256];
    ++counters_.param_reads;
    // Leaves room for the address in front of the data. A longer request is answered with the
    // address alone.
    if (len <= kMaxPacketDataIn - 2) {
        // A read must lie wholly in one memory: 4 bytes at 5118 cross from parameters into program
        // and are found in neither.
        if (image_.read_param(adr, len, buf)) {
            out.insert(out.end(), buf, buf + len);
        } else if (adr >= kUserCodeLogger && adr + len <= program_.size()) {
            out.insert(out.end(), program_.begin() + adr, program_.begin() + adr + len);
        }
    }
    // Outside the memory the answer carries the address alone: the PC sees a wrong size.
    answer(p, answer_code, std::move(out), world_.fast() ? 0 : ms(1));
}

void Logger::write_param(const RadioPacket &p)
{
    // The size is tested first because write_refused reads the address.
    if (p.data.size() < 2 || write_refused(p)) return;
    uint32_t adr = get_be(p.data, 2);
    WriteEffect e = image_.write_param(adr, std::span<const uint8_t>(p.data).subspan(2));
    if (e.status == 0) {
        ++counters_.param_writes;
        params_written_ = true;
        // Before the acknowledgement, which therefore already carries the new serial. From now on
        // the logger no longer hears packets sent to the old one.
        if (e.serial_changed) set_serial(image_.serial());
    } else {
        log("parameter write at %u refused (status %u)", adr, e.status);
    }
    ack_write(p, e.status);
}

void Logger::write_program(const RadioPacket &p)
{
    if (write_refused(p)) return;
    uint32_t adr = get_be(p.data, 2);
    size_t n = p.data.size() - 2;
    uint8_t status = 0;
    // Blocks are even and 1 to 128 bytes long. 128 bytes at 65472 would end at 65600, beyond the
    // memory, and are refused by address.
    if (n == 0 || n > 128 || (n & 1)) status = kWriteBadLength;
    else if (adr + n > program_.size()) status = kWriteBadAddress;
    if (status == 0) {
        std::copy(p.data.begin() + 2, p.data.end(), program_.begin() + adr);
        std::fill(program_written_.begin() + adr, program_written_.begin() + adr + n, true);
        ++counters_.program_blocks;
    }
    ack_write(p, status);
    // Tried after each good block, so the blocks may come in any order.
    if (status == 0) check_firmware();
}

void Logger::check_firmware()
{
    // A firmware image: byte 0 is 2, bytes 16..17 its length L, its last two bytes the CRC.
    if (firmware_checked_) return;
    const uint8_t *img = program_.data() + kUserCodeLogger;
    uint32_t len = (img[16] << 8) | img[17];
    // While the length is still erased it reads as 65535, which cannot fit behind 5120, so the
    // check waits for more blocks.
    if (len < 20 || kUserCodeLogger + len > program_.size()) return;
    auto first = program_written_.begin() + kUserCodeLogger;
    // Old bytes from an earlier image may give a plausible length; the marks make sure all of it
    // was sent in this session.
    if (!std::all_of(first, first + len, [](bool w) { return w; })) return;
    // Set for a good and a bad image alike, so that further blocks do not count it twice. Only a
    // new entry into the boot loader allows another check.
    firmware_checked_ = true;
    uint16_t want = static_cast<uint16_t>((img[len - 2] << 8) | img[len - 1]);
    bool good = img[0] == 2 && crc16(std::span<const uint8_t>(img, len - 2)) == want;
    ++(good ? counters_.firmware_ok : counters_.firmware_bad);
    // A defective image keeps the logger in the boot loader, since leave_boot refuses to start it.
    firmware_present_ = good;
    log("firmware of %u bytes %s", len, good ? "intact" : "DEFECTIVE");
}

void Logger::measure_start(const RadioPacket &p)
{
    ++counters_.measurements;
    if (config_.faults.measure_error) {
        // Forgets an earlier line, so a fetch after the error measures anew.
        measurement_.pending = false;
        fault("measurement answered with 255");
        answer_status(p, 255, world_.fast() ? 0 : ms(2));
        return;
    }
    int wait = std::clamp(config_.measure_wait_s, 0, 255);
    // The values are taken now and kept, so both parts come from the same measurement even if
    // seconds pass between the fetches.
    measurement_.line = recorder_.radio_line(image_, clock());
    if (measurement_.line.size() > kLineMax) measurement_.line.resize(kLineMax);
    measurement_.pending = true;
    measurement_.ready_at = world_.loop().now() + (world_.fast() ? 0 : ms(1000LL * wait));
    answer_status(p, static_cast<uint8_t>(wait), world_.fast() ? 0 : ms(2));
}

void Logger::measure_fetch(const RadioPacket &p, bool second)
{
    // A fetch without a start measures on the spot. The line stays pending afterwards, so a
    // repeated fetch gets the same values until the next start.
    if (!measurement_.pending) {
        measurement_.line = recorder_.radio_line(image_, clock());
        if (measurement_.line.size() > kLineMax) measurement_.line.resize(kLineMax);
        measurement_.pending = true;
        measurement_.ready_at = world_.loop().now();
    }
    if (world_.loop().now() < measurement_.ready_at) return;  // still measuring: no answer
    const Bytes &line = measurement_.line;
    // A line of 200 bytes is sent as 0..129 and 130..199. One of 100 bytes fits in the first part,
    // and the second answer is empty.
    size_t from = second ? std::min(kPart1, line.size()) : 0;
    size_t to = second ? line.size() : std::min(kPart1, line.size());
    answer(p, second ? rc::kMeasure2Answer : rc::kMeasure1Answer,
           Bytes(line.begin() + static_cast<ptrdiff_t>(from), line.begin() + static_cast<ptrdiff_t>(to)),
           world_.fast() ? 0 : ms(1));
}

void Logger::set_clock(const RadioPacket &p)
{
    if (p.data.size() < 4) return;
    record_now();  // what fell due under the old time is written first
    uint32_t t = get_be(p.data, 4);
    log("clock set from %u to %u", clock(), t);
    // Value and reference time change together; with the old reference, the time already elapsed
    // would be added to the new clock. The rate stays.
    clock_at_ref_ = t;
    ref_us_ = world_.loop().now();
    ++counters_.clock_sets;
    answer_status(p, 0, world_.fast() ? 0 : ms(1));
}

void Logger::read_data(const RadioPacket &p)
{
    if (p.data.size() < 5) return;
    uint32_t adr = get_be(p.data, 4);
    size_t len = std::min<size_t>(p.data[4], kMaxPacketDataIn);
    ++counters_.data_requests;
    // If data up to 1000 has been sent, a request at 800 counts as asked again.
    if (adr < sent_end_) ++counters_.data_asked_again;
    // on_air has already moved the number on for this request, so just a later packet can make it
    // stale.
    uint64_t stream = stream_id_;
    world_.loop().after((world_.fast() ? 0 : ms(1)) + world_.turnaround(),
                        [this, p, adr, len, stream] { send_block(p, adr, len, 0, stream); });
}

// Sends one block and times the next one of the burst. index is the place in the burst, 0 for the
// block asked for.
void Logger::send_block(const RadioPacket &req, uint32_t adr, size_t len, int index, uint64_t stream)
{
    if (stream != stream_id_ || silent()) return;  // the dongle spoke again: the burst is over
    record_now();
    ++counters_.data_blocks;
    RadioPacket r;
    r.dst = req.src;
    r.seq = req.seq;
    r.src = serial_;
    r.code = rc::kDataAnswer;
    r.data = memory_.read(adr, len);
    r.burst_block = static_cast<uint8_t>(index);
    r.bad_crc = world_.dice(config_.faults.bad_crc_rate);
    // Kept in 64 bits, so the sum cannot wrap at the top of the address range.
    sent_end_ = std::max<uint64_t>(sent_end_, uint64_t(adr) + r.data.size());
    // Each entry strikes once: the block is counted as sent but stays off the air, and a repeated
    // request gets it.
    if (auto lose = std::find(lose_left_.begin(), lose_left_.end(), adr); lose != lose_left_.end()) {
        lose_left_.erase(lose);
        fault("data block at %u lost on the air", adr);
    } else {
        world_.transmit(*this, r);
    }
    const LoggerFaults &f = config_.faults;
    if (f.silent_after_blocks && !silence_used_ && counters_.data_blocks >= f.silent_after_blocks) {
        silence_used_ = true;
        // Starts 2 ms later and strikes once per logger. Returning here also ends the burst.
        silent_from_ = world_.loop().now() + ms(2);
        silent_until_ = silent_from_ + ms(f.silent_ms);
        fault("silent for %u ms after this block", f.silent_ms);
        return;
    }
    // With a burst of 4, indexes 0..4 go out, five blocks in all, as the dongle expects.
    if (index >= req.burst) return;
    // The next block of a burst follows as soon as this one has left the air.
    Micros slot = world_.air_time(r.data.size() + kPacketOverhead, air_channel());
    world_.loop().after(slot, [this, req, adr, len, index, stream] {
        // Steps by the length asked for: 100 bytes from 1000 continue at 1100, then 1200.
        send_block(req, adr + static_cast<uint32_t>(len), len, index + 1, stream);
    });
}

void Logger::clear(const RadioPacket &p)
{
    ++counters_.clears;
    Micros took = world_.fast() ? 0 : ms(config_.clear_ms);
    // on_air ignores packets until this time.
    busy_until_ = world_.loop().now() + took;
    log("clearing the memory (%lld ms)", static_cast<long long>(took / 1000));
    RadioPacket req = p;
    // The memory is emptied at the end of the wait, just before the answer, so a status of 0 means
    // it is done.
    world_.loop().after(took, [this, req] {
        if (uint8_t status = static_cast<uint8_t>(config_.faults.clear_status)) {
            fault("clear answered with status %u, the memory stays", status);
            answer_status(req, status);
            return;
        }
        memory_.clear();
        recorder_.memory_cleared(clock());
        answer_status(req, 0);
    });
}

void Logger::text_command(const RadioPacket &p)
{
    ++counters_.texts;
    // The text ends at the first zero byte, or with the data if there is none.
    std::string text(p.data.begin(), std::find(p.data.begin(), p.data.end(), 0));
    // The status confirms receipt, even of an unknown command; the result follows as separate text
    // messages.
    answer_status(p, 0, world_.fast() ? 0 : ms(2));
    log("text command '%s'", text.c_str());
    // Messages are spaced so that they keep their order: for two sensors "cs" sends at 60, 100,
    // 140, 180 and 220 ms.
    Micros gap = world_.fast() ? 0 : ms(40), at = gap + ms(world_.fast() ? 0 : 20);
    char buf[160];
    int idx = 0, pos = 0;
    if (text == "cs") {
        std::snprintf(buf, sizeof buf, "$S %zu\n", sensors_.size());
        send_text(buf, at);
        for (size_t i = 0; i < sensors_.size(); ++i) {
            const auto &r = sensors_[i].rom;
            std::snprintf(buf, sizeof buf, "$A #%zu: %u %u %u %u %u %u %u %u\n", i, r[0], r[1], r[2], r[3], r[4],
                          r[5], r[6], r[7]);
            send_text(buf, at += gap);
        }
        for (size_t i = 0; i < sensors_.size(); ++i) {
            std::snprintf(buf, sizeof buf, "$M #%zu: I:%d T:%d\n", i, sensors_[i].position,
                          sensors_[i].temp_centi);
            send_text(buf, at += gap);
        }
    } else if (std::sscanf(text.c_str(), "cw%d,%d", &idx, &pos) == 2) {
        // The index is checked for sign before the cast to size_t. Positions are limited to signed
        // 16-bit values; outside the limits nothing is written.
        if (idx >= 0 && static_cast<size_t>(idx) < sensors_.size() && pos >= -32768 && pos <= 32767) {
            sensors_[static_cast<size_t>(idx)].position = pos;
            std::snprintf(buf, sizeof buf, "Sensor #%d: Pos. %d written\n", idx, pos);
        } else {
            std::snprintf(buf, sizeof buf, "Sensor #%d: no such sensor\n", idx);
        }
        send_text(buf, at);
    } else if (text == "m") {
        send_text(image_.has_modem() ? "GPRS: Mail started\n" : "GPRS: no Modem\n", at);
    } else {
        // At most 100 characters are quoted, so the reply keeps its closing quote and newline
        // within the buffer.
        std::snprintf(buf, sizeof buf, "Unknown Command '%.100s'\n", text.c_str());
        send_text(buf, at);
    }
}

}  // namespace tavosim
