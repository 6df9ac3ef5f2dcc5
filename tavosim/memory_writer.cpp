// The logger's data memory: the record stream, the flash with its positions, the recorder that
// fills it at each period tick, and .z2d raw data files.
#include "memory_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>

namespace tavosim {

namespace {

// Generates a simulated logger's measurements and stores them as a byte stream in a bounded flash
// buffer. Recorder works out which tick is due and what was measured, RecordWriter encodes it into
// a plain byte vector, and DataMemory takes that vector whole or refuses it. Events such as a
// parameter change wait in pending_ and reach the memory with the next recorded line, so they need
// a later advance(). refresh_header() copies the positions into the image and marks them as
// reported, which the upload rule in read() depends on. The .z2d functions store and load the
// image followed by the memory bytes.
constexpr uint32_t kMaxZ2dMemory = 2 * 1024 * 1024;
constexpr uint32_t kMaxZ2dArea = 3112;
constexpr uint32_t kGapPeriods = 1000;    // beyond this the logger "was not running": one time stamp
constexpr uint8_t kCodeRange = 4;         // "over/under range"
// That is -32668, which is stored as 100 once 32768 is added; stored values 0 to 99 are left for
// error codes.
constexpr int32_t kRawMin = 100 - 32768;  // r below 100 would read as an error code

// Saturates instead of failing, so adding 32768 afterwards gives 100 to 65535 and fits 16 bits.
int32_t clamp_raw(int32_t raw) { return std::clamp(raw, kRawMin, 32767); }

// Written parameters count once the logger adopted them (header A), not while merely held.
uint32_t running_period(const Image &image)
{
    uint32_t p = image.running_period();
    // Both 0 and all ones count as "not adopted yet" and fall back to the written period.
    if (p == 0 || p == 0xFFFFFFFFu) p = image.period();
    return std::max<uint32_t>(p, 1);  // a period of 0 written by the PC must not stop the clock
}

}  // namespace

// ---- record stream ----

void RecordWriter::put(uint8_t b)
{
    // Stuffing keeps a data byte from being read as the start of an escape (FE) or as erased
    // memory (FF). Without stuffing the byte goes out unchanged.
    if (stuffed_ && (b == 0xFE || b == 0xFF)) {
        out_.push_back(0xFE);
        out_.push_back(b == 0xFE ? 0x00 : 0x01);
    } else {
        out_.push_back(b);
    }
}

void RecordWriter::channel_type(uint8_t channel)
{
    // in memory 254 has no plain form: FE 00 is type 254 (FE 01, type 255, is not a channel)
    if (channel == 254 && stuffed_) {
        out_.push_back(0xFE);
        out_.push_back(0x00);
    } else {
        out_.push_back(channel);
    }
}

void RecordWriter::u16(uint16_t v)
{
    // High byte first, and each byte is stuffed separately, so a 16-bit value takes two to four
    // bytes: 0xFEFF becomes FE 00 FE 01.
    put(static_cast<uint8_t>(v >> 8));
    put(static_cast<uint8_t>(v));
}

void RecordWriter::u32(uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) put(static_cast<uint8_t>(v >> shift));
}

void RecordWriter::escape(uint8_t code, uint32_t u)
{
    // The marker and the code bypass put(), because a stuffed FE would read as data. The 32-bit
    // argument is stuffed, so an escape takes 6 to 10 bytes in memory.
    out_.push_back(0xFE);
    out_.push_back(code);
    u32(u);
}

void RecordWriter::gsm_report(uint8_t signal, uint8_t code, uint8_t stage, uint8_t time_low)
{
    // Packs four bytes into the one escape argument, time_low on top and signal at the bottom:
    // time_low 0x1E, stage 3, code 130 and signal 18 go out as 1E 03 82 12.
    escape(kEscGsmReport, static_cast<uint32_t>(time_low) << 24 | static_cast<uint32_t>(stage) << 16 |
                              static_cast<uint32_t>(code) << 8 | signal);
}

void RecordWriter::value(uint8_t channel, double v)
{
    // Housekeeping channels are 16-bit in both formats. The clamp comes before the rounding so
    // that a huge value cannot overflow the conversion; its limits lie outside 16 bits, and
    // housekeeping() does the final narrowing.
    if (channel >= 240) {
        housekeeping(channel, static_cast<int32_t>(std::lround(std::clamp(v, -40000.0, 40000.0))));
        return;
    }
    if (format_ == 2) {
        float f = static_cast<float>(v);
        // The bit pattern of the float is stored, not its rounded value, and u32() sends it high
        // byte first.
        uint32_t bits = std::bit_cast<uint32_t>(f);
        // FD as the first byte marks an error record; such floats (about -1e37) cannot be stored
        if (!std::isfinite(f) || (bits >> 24) == 0xFD) return error(channel, kCodeRange);
        channel_type(channel);
        u32(bits);
        return;
    }
    // Written as a negated test so that NaN, which fails every comparison, also ends up as a range
    // error.
    if (!(v >= kRawMin - 0.5 && v < 32767.5)) return error(channel, kCodeRange);
    channel_type(channel);
    // Shifts the signed value into the unsigned range: 21.6 rounds to 22 and is stored as 32790
    // (0x8016).
    u16(static_cast<uint16_t>(std::lround(v) + 32768));
}

void RecordWriter::error(uint8_t channel, uint32_t code)
{
    channel_type(channel);
    // Format 2 marks an error by its first value byte, which value() keeps free by refusing floats
    // that start with FD. Housekeeping channels have no float form and take the 16-bit branch.
    if (format_ == 2 && channel < 240) {
        out_.push_back(0xFD);  // stored as it stands: the marker is the unstuffed first byte
        put(static_cast<uint8_t>(code >> 16));
        put(static_cast<uint8_t>(code >> 8));
        put(static_cast<uint8_t>(code));
    } else {
        // Capped at 99 because from 100 upwards a stored number is a measurement.
        u16(static_cast<uint16_t>(std::min<uint32_t>(code, 99)));
    }
}

void RecordWriter::housekeeping(uint8_t channel, int32_t raw)
{
    channel_type(channel);
    u16(static_cast<uint16_t>(clamp_raw(raw) + 32768));
}

// ---- data memory ----

DataMemory::DataMemory(uint32_t flash_size) : size_(flash_size) {}

// Keeps the invariant that the uploaded position does not pass the write position.
void DataMemory::set_incpos(uint32_t p) { incpos_ = std::min(p, sapos()); }

bool DataMemory::append(std::span<const uint8_t> records)
{
    // The subtraction cannot wrap, since append() and assign() both keep bytes_ within size_.
    // Refusing the whole span means that a record is not cut at the end of the flash.
    if (!has_memory() || records.size() > size_ - bytes_.size()) return false;
    bytes_.insert(bytes_.end(), records.begin(), records.end());
    return true;
}

void DataMemory::assign(std::span<const uint8_t> bytes)
{
    // Without a data memory nothing is loaded, whatever the file holds.
    size_t n = has_memory() ? std::min<size_t>(bytes.size(), size_) : 0;
    bytes_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    incpos_ = std::min(incpos_, sapos());
    // Turns the upload rule in read() off until a header has been reported for the new contents.
    reported_ = 0;
}

void DataMemory::clear()
{
    bytes_.clear();
    bytes_.shrink_to_fit();
    incpos_ = 0;
    reported_ = 0;
}

std::vector<uint8_t> DataMemory::read(uint32_t address, size_t length)
{
    // Starting from all 0xFF makes every part of the request beyond the write position read as
    // erased flash.
    std::vector<uint8_t> out(length, 0xFF);
    // Summed in 64 bits so that an address near the top of the range does not wrap.
    uint64_t end = static_cast<uint64_t>(address) + length;
    if (address < sapos()) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(end, sapos()) - address);
        std::copy_n(bytes_.begin() + address, n, out.begin());
    }
    // The test for a nonzero reported_ stops reads made before any header from counting as an
    // upload. With 1000 reported and 1040 written since, a read ending at 1100 moves incpos_ to
    // 1040, while one ending at 999 leaves it. The maximum keeps a repeated read from moving it
    // back.
    if (reported_ > 0 && end >= reported_)
        incpos_ = std::max(incpos_, static_cast<uint32_t>(std::min<uint64_t>(end, sapos())));
    return out;
}

// ---- recorder ----

Recorder::Recorder(const LoggerConfig &cfg, uint64_t scenario_seed)
    : config_(cfg), seed_(derive_seed(scenario_seed, cfg.serial)), alarm_active_(cfg.alarm_active),
      alarm_in_data_(cfg.alarm_in_data || cfg.alarm_active)
{
}

// Draws by hashing the seed with a and b, so the recorder has no generator state to advance. The
// top 53 bits are scaled to a number from 0 up to but not including 1, so a rate of 1 hits on
// every call.
bool Recorder::dice(uint64_t a, uint64_t b, double rate) const
{
    if (rate <= 0) return false;
    return static_cast<double>(derive_seed(seed_, a, b) >> 11) * 0x1p-53 < rate;
}

uint32_t Recorder::current_period(const Image &image) const
{
    // The alarm period applies only while an alarm is active and the image has a nonzero one. The
    // result is at least 1 because grid_after() and advance() divide by it.
    uint32_t p = alarm_active_ && image.period_alarm() ? image.period_alarm() : running_period(image);
    return std::max<uint32_t>(p, 1);
}

uint32_t Recorder::grid_after(const Image &image, uint32_t t) const
{
    uint64_t p = current_period(image);
    uint64_t off = image.period_offset() % p;
    // Adding p before subtracting the offset avoids a negative intermediate when t is below the
    // offset. With p 600 and offset 60, t = 1250 gives 1260, and t = 1260 gives 1860 because the
    // result must be later than t.
    uint64_t next = (static_cast<uint64_t>(t) + p - off) / p * p + off;  // first grid point > t
    if (next <= t) next += p;
    return static_cast<uint32_t>(std::min<uint64_t>(next, 0xFFFFFFFFu));
}

double Recorder::signal_value(size_t channel, uint32_t t) const
{
    static const Signal fallback;
    // A logged channel that the scenario does not describe gets the default signal instead of an
    // index past the end.
    const Signal &s = channel < config_.channels.size() ? config_.channels[channel].signal : fallback;
    double v = s.base;
    switch (s.kind) {
    case Signal::Kind::Constant: break;
    case Signal::Kind::Sine: {
        // each channel a seventh of a cycle later, so that the curves are told apart
        double phase = 2 * std::numbers::pi * (std::fmod(t, s.cycle_s) / s.cycle_s + channel / 7.0);
        v += s.amplitude * std::sin(phase);
        break;
    }
    // The slope is per hour and the ramp restarts at each cycle: slope 2 with a cycle of 7200 s is
    // 2 above base after an hour and back at base after two.
    case Signal::Kind::Ramp: v += s.slope * std::fmod(t, s.cycle_s) / 3600.0; break;
    case Signal::Kind::Counter:
        // Moves by one slope per configured period and starts over after 10000 steps. The count
        // comes from t, not from lines written, so skipped ticks still advance it.
        v += s.slope * static_cast<double>((t / std::max<uint32_t>(config_.period, 1)) % 10000);
        break;
    }
    if (s.noise > 0) {
        // Uniform noise between -noise and +noise, keyed by channel and time, so measuring the
        // same moment again does not depend on what was measured in between.
        double u = static_cast<double>(derive_seed(seed_, channel + 1, t) >> 11) * 0x1p-53;
        v += (2 * u - 1) * s.noise;
    }
    return v;
}

int32_t Recorder::housekeeping_raw(uint8_t channel, uint32_t t) const
{
    double day = 2 * std::numbers::pi * std::fmod(t, 86400.0) / 86400.0;
    switch (channel) {
    // Loses 1 mV per day, from 3600 down to 3401, then starts again at 3600 after 200 days.
    case 240: return 3600 - static_cast<int32_t>((t / 86400) % 200);                 // supply, mV, slowly falling
    case 241: return static_cast<int32_t>(std::lround(2150 + 300 * std::sin(day)));  // 1/100 oC
    case 242: return static_cast<int32_t>(std::lround(450 + 120 * std::cos(day)));   // 1/10 %
    case 243: return 3010;                                                           // backup battery, mV
    case 244: return static_cast<int32_t>(std::lround((1013.25 + 4 * std::sin(day / 3)) / 0.03814697265625));
    default: return 0;
    }
}

std::vector<Sample> Recorder::measure(const Image &image, uint32_t t, bool with_housekeeping) const
{
    std::vector<Sample> line;
    for (size_t i = 0; i < image.anz_lkan(); ++i) {
        ChannelRecord c = image.channel(i);
        // Bit 0 of action selects the channels that take part; the others leave no entry in the
        // line.
        if (!(c.action & 0x01)) continue;
        Sample s;
        s.channel = static_cast<uint8_t>(i);
        const ChannelConfig *cs = i < config_.channels.size() ? &config_.channels[i] : nullptr;
        // The added 1000 separates this draw from the noise draw, which is keyed by channel + 1.
        if (cs && dice(i + 1000, t, cs->error_rate)) {
            s.is_error = true;
            s.error = static_cast<uint32_t>(cs->error_code);
        } else {
            // Scales first and then subtracts the offset: a signal of 20 with steilheit 1.5 and
            // offset 2 gives 28.
            s.value = signal_value(i, t) * c.steilheit - c.offset;
        }
        line.push_back(s);
    }
    if (with_housekeeping) {
        // A housekeeping channel must be set in both masks. Bits 0 to 4 stand for channels 240 to
        // 244, so a combined mask of 0x05 yields 240 and 242.
        uint8_t bits = image.hkd_bits() & image.hk_bitmask();
        for (uint8_t b = 0; b < 5; ++b) {
            if (!(bits & (1u << b))) continue;
            Sample s;
            s.channel = static_cast<uint8_t>(240 + b);
            s.value = housekeeping_raw(s.channel, t);
            line.push_back(s);
        }
    }
    return line;
}

std::vector<uint8_t> Recorder::radio_line(const Image &image, uint32_t t) const
{
    std::vector<uint8_t> out;
    RecordWriter w(out, image.data_format(), false);
    // The alarm result is dropped: producing a radio line changes nothing in the recorder.
    write_line(image, w, t, true);
    return out;
}

bool Recorder::write_line(const Image &image, RecordWriter &w, uint32_t t, bool with_hk) const
{
    std::vector<Sample> line = measure(image, t, with_hk);
    // An alarm set in the scenario holds for every line, whatever the values are.
    bool alarm = config_.alarm_active;
    for (const Sample &s : line) {
        if (s.is_error) {
            w.error(s.channel, s.error);
            continue;
        }
        if (s.channel >= 240) {
            w.housekeeping(s.channel, static_cast<int32_t>(s.value));
            continue;
        }
        w.value(s.channel, s.value);
        ChannelRecord c = image.channel(s.channel);
        // Bit 2 of action enables the limits. A value equal to a limit raises no alarm, and error
        // samples and housekeeping do not get this far.
        if ((c.action & 0x04) && (s.value > c.alarm_hi || s.value < c.alarm_low)) alarm = true;
    }
    return alarm;
}

void Recorder::set_alarm(bool alarm)
{
    alarm_active_ = alarm;
    // Latched: the end of an alarm leaves this set, and memory_cleared() is what resets it.
    if (alarm) alarm_in_data_ = true;
}

// Builds everything for one tick in a copy of pending_: waiting escapes, erased bytes, time stamp,
// period, then the line. If the memory refuses it, pending_, written_period_ and the line counters
// stay as they were, so the waiting records are not lost.
bool Recorder::record_one(const Image &image, DataMemory &memory, uint32_t t, uint32_t p)
{
    std::vector<uint8_t> buf = pending_;
    RecordWriter w(buf, image.data_format());
    const MemoryConfig &m = config_.memory;
    if (dice(0xE5A5ED, t, m.erased_rate)) {
        w.erased(1 + derive_seed(seed_, 0xE5, t) % 16);
        stamp_pending_ = true;  // the reader resynchronises on the next escape
    }
    // A reader adds one period per line, so a stamp is needed whenever t departs from that. After
    // a line at 1000 with period 600 it expects 1600; a line at 1300 must be stamped. The other
    // two cases are a requested stamp and the regular interval.
    if (stamp_pending_ || since_stamp_ >= m.timestamp_every || t != expected_) {
        w.time_stamp(t);
        since_stamp_ = 0;
    }
    if (p != written_period_) w.period(p);
    // Housekeeping goes into the first line and then every hkd_reload-th one. A reload of 0
    // switches it off and has to be tested before the modulo.
    bool hk = image.hkd_reload() != 0 && (image.hkd_bits() & image.hk_bitmask()) != 0 &&
              since_hk_ % image.hkd_reload() == 0;
    bool alarm = write_line(image, w, t, hk);
    // A single append puts the escapes and their line into memory together or not at all.
    if (!memory.append(buf)) return false;
    set_alarm(alarm);
    pending_.clear();
    stamp_pending_ = false;
    written_period_ = p;
    expected_ = t + p;
    last_line_ = t;
    ++lines_;
    ++since_stamp_;
    ++since_hk_;
    if (m.gsm_report_every && lines_ % m.gsm_report_every == 0) {
        memory.append(gsm_report(t));  // a full memory loses the report, never a line
    }
    return true;
}

std::vector<uint8_t> Recorder::gsm_report(uint32_t t) const
{
    // mostly good transfers; now and then a failure at one of the stages a modem goes through
    uint64_t h = derive_seed(seed_, 0x65E, t);
    // Varies the configured strength by 0 to 6 and keeps it to 7 bits, because bit 7 carries the
    // GPRS flag.
    uint8_t signal = static_cast<uint8_t>(((config_.gsm ? config_.gsm->signal : 18) + h % 7) & 0x7F);
    if (h & 0x100) signal |= 0x80;  // GPRS available
    uint8_t code = 0, stage = 0;
    // One hash in ten reports a failure. Stage and code share the index so that they match: k = 1
    // gives stage 3 with code 130.
    if (h % 10 == 0) {
        static constexpr uint8_t stages[] = {1, 3, 4};
        static constexpr uint8_t codes[] = {129, 130, 0x21};
        size_t k = (h >> 16) % 3;
        stage = stages[k];
        code = codes[k];
    }
    std::vector<uint8_t> out;
    RecordWriter(out, config_.data_format).gsm_report(signal, code, stage, static_cast<uint8_t>((t + 30) & 0xFF));
    return out;
}

void Recorder::run_history(const Image &image, DataMemory &memory, uint32_t start, uint32_t max_lines,
                           uint32_t max_bytes, uint32_t *incpos)
{
    const MemoryConfig &m = config_.memory;
    uint32_t period = running_period(image);
    size_t change = 0;
    uint32_t t = start;
    // Writes into pending_, so the new-file record lands in memory with the first line.
    RecordWriter w(pending_, image.data_format());
    if (m.new_file) w.escape(kEscNewFile, start);
    // A max_bytes of 0 means no byte limit. The limit is tested before a line, so the last one may
    // run past it.
    for (uint32_t k = 0; k < max_lines && (!max_bytes || memory.sapos() < max_bytes); ++k) {
        // Walks the changes once, so they have to be sorted by at_line. A change takes effect from
        // that line's own period onwards.
        while (change < m.period_changes.size() && m.period_changes[change].at_line <= k)
            period = m.period_changes[change++].period;
        if (std::find(m.param_changes.begin(), m.param_changes.end(), k) != m.param_changes.end()) {
            RecordWriter(pending_, image.data_format()).escape(kEscParamChange, t);
            stamp_pending_ = true;
        }
        if (std::find(m.firmware_resets.begin(), m.firmware_resets.end(), k) != m.firmware_resets.end()) {
            RecordWriter(pending_, image.data_format()).escape(kEscFirmwareReset, t);
            stamp_pending_ = true;
        }
        if (!record_one(image, memory, t, period)) break;
        // uploaded_lines is a count, so the position is taken just after that many lines have been
        // written.
        if (incpos && k + 1 == m.uploaded_lines) *incpos = memory.sapos();
        t += period;
    }
    next_ = t;
}

void Recorder::prefill(const Image &image, DataMemory &memory, uint32_t now)
{
    const MemoryConfig &m = config_.memory;
    if (!memory.has_memory() || (m.lines == 0 && m.bytes == 0)) return;
    uint32_t period = running_period(image);
    uint32_t end = m.end.value_or(now);
    // the last line on the grid at or before end
    end = grid_after(image, end) - current_period(image);
    uint32_t lines = m.lines;
    if (m.bytes) {
        // a short dry run gives the bytes per line; the history then ends exactly at `end`
        constexpr uint32_t kSample = 2000;
        // Runs on a copy with its own memory, so the real recorder and flash are untouched by the
        // estimate.
        Recorder dry = *this;
        DataMemory scratch(memory.size());
        dry.run_history(image, scratch, end - std::min<uint32_t>(end, period), kSample, m.bytes, nullptr);
        double per_line = dry.lines_ ? static_cast<double>(scratch.sapos()) / dry.lines_ : 1;
        // Stopping short of 2000 lines means the byte limit or the end of the memory was reached,
        // so that count is used directly. Otherwise it extrapolates: 2000 lines in 20000 bytes are
        // 10 bytes each, so 100000 bytes need 10000 lines.
        lines = dry.lines_ < kSample ? std::max<uint32_t>(dry.lines_, 1)
                                     : static_cast<uint32_t>(std::ceil(m.bytes / per_line));
    }
    uint64_t span = 0;
    uint32_t p = period;
    size_t change = 0;
    for (uint32_t k = 0; k + 1 < lines; ++k) {
        while (change < m.period_changes.size() && m.period_changes[change].at_line <= k)
            p = m.period_changes[change++].period;
        span += p;
    }
    // A history longer than the time available starts at 0 instead of wrapping.
    uint32_t start = static_cast<uint32_t>(span >= end ? 0 : end - span);
    uint32_t incpos = 0;
    run_history(image, memory, start, lines, 0, &incpos);
    memory.set_incpos(incpos);
    next_ = grid_after(image, std::max(last_line_, now));  // on the grid of now (alarm period too)
}

uint32_t Recorder::advance(const Image &image, DataMemory &memory, uint32_t now)
{
    if (regrid_) {
        // Done here because the event methods get no image; the new grid counts from the time of
        // the event.
        next_ = grid_after(image, regrid_from_);
        regrid_ = false;
    }
    if (next_ == 0) next_ = grid_after(image, now);
    uint32_t written = 0;
    while (next_ <= now) {
        uint32_t p = current_period(image);
        // Skips to the newest tick instead of writing a long run of lines. With p 600, offset 0
        // and now 1250000 it continues at 1249800, and the stamp tells a reader about the jump.
        if ((now - next_) / p > kGapPeriods) {
            next_ = grid_after(image, now - std::min(now, p));  // the last tick at or before now
            stamp_pending_ = true;
        }
        if (!image.recording() || !memory.has_memory()) {
            // measures without recording: the alarm state still follows the values
            std::vector<uint8_t> scratch;
            RecordWriter w(scratch, image.data_format());
            set_alarm(write_line(image, w, next_, false));
        } else if (record_one(image, memory, next_, p)) {
            ++written;
        } else {
            // memory full: the logger stops recording
            next_ = grid_after(image, now);
            break;
        }
        // Computed after the line, so an alarm it raised or ended already decides the distance to
        // the next tick.
        next_ = grid_after(image, next_);
    }
    return written;
}

// Resets the recorder's view of the stream; erasing the DataMemory is a separate call. Escapes
// still waiting for the old record are dropped. Setting written_period_ to 0 forces a period
// record, and since_hk_ at 0 puts housekeeping in the first line.
void Recorder::memory_cleared(uint32_t t)
{
    pending_.clear();
    RecordWriter(pending_, config_.data_format).escape(kEscNewFile, t);
    stamp_pending_ = true;
    written_period_ = 0;
    lines_ = 0;
    since_hk_ = 0;
    alarm_in_data_ = alarm_active_;
}

void Recorder::parameters_changed(uint32_t t)
{
    // Added behind records already waiting, so several events before one line keep their order.
    RecordWriter(pending_, config_.data_format).escape(kEscParamChange, t);
    stamp_pending_ = true;
    since_hk_ = 0;
    regrid_ = true;
    regrid_from_ = t;
}

// Unlike a parameter change this leaves since_hk_ alone, so the housekeeping rhythm goes on.
void Recorder::firmware_reset(uint32_t t)
{
    RecordWriter(pending_, config_.data_format).escape(kEscFirmwareReset, t);
    stamp_pending_ = true;
    regrid_ = true;
    regrid_from_ = t;
}

uint8_t Recorder::alarm_state() const
{
    return static_cast<uint8_t>((alarm_active_ ? 0x80 : 0) | (alarm_in_data_ ? 0x40 : 0));
}

// ---- header and files ----

void refresh_header(Image &image, DataMemory &memory, const Recorder &recorder, uint32_t now)
{
    image.set_flash_sapos(memory.sapos());
    image.set_rtc_incpos(memory.incpos());
    image.set_flash_size(memory.size());
    image.set_devicezeit(now);
    image.set_alarmzustand(recorder.alarm_state());
    uint32_t next = recorder.next_tick();
    // A tick that is already due, or a recorder not started yet, has no remaining time to report,
    // so the full period is used.
    image.set_next_wake(next > now ? next - now : image.period());
    // Must see the same write position as set_flash_sapos() above, since read() compares against
    // it to recognise a finished upload.
    memory.note_reported();
}

LoggerData LoggerData::build(const LoggerConfig &cfg, uint64_t scenario_seed, uint32_t now)
{
    LoggerData d{Image::from_config(cfg, now), DataMemory(cfg.flash_size), Recorder(cfg, scenario_seed)};
    if (cfg.memory.z2d.empty()) {
        d.recorder.prefill(d.image, d.memory, now);
    } else {
        Z2dFile file;
        std::string error;
        if (!read_z2d(cfg.memory.z2d, file, error)) throw ScenarioError(cfg.memory.z2d + ": " + error);
        Image from_file;
        if (!Image::from_bytes(file.image, from_file, error)) throw ScenarioError(cfg.memory.z2d + ": " + error);
        if (cfg.memory.z2d_image) {
            d.image = from_file;
            // The memory was created with the configured size, so the size stored in the file is
            // replaced to match it.
            d.image.set_flash_size(cfg.flash_size);
            d.image.apply_parameters();
        }
        d.memory.assign(file.memory);
        // a full read-out knows how far it was uploaded; an incremental one starts somewhere inside
        if (from_file.flash_sapos() == file.memory.size()) d.memory.set_incpos(from_file.rtc_incpos());
    }
    refresh_header(d.image, d.memory, d.recorder, now);
    return d;
}

std::vector<uint8_t> z2d_bytes(const Image &image, const DataMemory &memory, uint32_t from)
{
    std::vector<uint8_t> out = image.bytes();
    // A start at or beyond the write position gives the image alone.
    if (from < memory.sapos()) out.insert(out.end(), memory.bytes().begin() + from, memory.bytes().end());
    return out;
}

bool write_z2d(const std::string &path, const Image &image, const DataMemory &memory, uint32_t from,
               std::string &error)
{
    std::vector<uint8_t> bytes = z2d_bytes(image, memory, from);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot create " + path;
        return false;
    }
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check because buffered bytes may fail to be written only at this point.
    out.close();
    if (!out) {
        error = "write error on " + path;
        return false;
    }
    return true;
}

bool read_z2d(const std::string &path, Z2dFile &out, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be opened";
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0);
    if (size < static_cast<std::streamoff>(kHeaderSize)) {
        error = "shorter than 66 bytes";
        return false;
    }
    std::vector<uint8_t> head(kHeaderSize);
    in.read(reinterpret_cast<char *>(head.data()), kHeaderSize);
    // The parameter area length is a 16-bit field at byte 44 of the fixed header, so the header is
    // read before the rest can be sized.
    uint32_t len = be::get16(&head[44]);
    if (len == 0 || len > kMaxZ2dArea) {
        error = "parameter area length " + std::to_string(len) + " out of range";
        return false;
    }
    if (size < static_cast<std::streamoff>(kHeaderSize + len)) {
        error = "ends inside the parameter area";
        return false;
    }
    // Whatever follows the image is memory. With L = 200, a file of 1266 bytes holds 1266 - 66 -
    // 200 = 1000. The check above keeps this from wrapping, and the limit is tested before the
    // buffer is allocated.
    uint64_t memory_size = static_cast<uint64_t>(size) - kHeaderSize - len;
    if (memory_size > kMaxZ2dMemory) {
        error = "more than 2 MiB of memory bytes";
        return false;
    }
    out.image = head;
    out.image.resize(kHeaderSize + len);
    out.memory.resize(static_cast<size_t>(memory_size));
    in.read(reinterpret_cast<char *>(out.image.data() + kHeaderSize), len);
    in.read(reinterpret_cast<char *>(out.memory.data()), static_cast<std::streamsize>(memory_size));
    // A failed stream stays failed, so this one test covers all three reads. On this path `out`
    // has already been filled in part.
    if (!in) {
        error = "read error";
        return false;
    }
    return true;
}

}  // namespace tavosim
