// The logger's record stream: exact bytes of the writer against hand-written sequences, and the
// recorder's memory read back by a small reader written from the record format (not from the writer).
#include "memory_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

using namespace tavosim;
using Bytes = std::vector<uint8_t>;

namespace {

// 12.05.2013 14:30:00 as a time count.
constexpr uint32_t kNoon = 484756200;

// ---- an independent reader of the record stream ----

struct Line {
    // Comes from the last time stamp plus the periods counted since, because a line carries no
    // time of its own in the stream.
    uint32_t time = 0;
    std::map<int, double> values;
    // A channel lands either here or in values, so a test that counts values does not see channels
    // that reported an error.
    std::map<int, uint32_t> errors;
};
// type is 254 plus the byte after FE, so FE 05 reads as 259 and FE 13 as 273. Time stamps and
// periods are not listed here, as the reader uses them up itself.
struct Event {
    int type;
    uint32_t u;
};
struct Stream {
    std::vector<Line> lines;
    std::vector<Event> events;
    // Counts stretches, not bytes: a run of FF up to the next escape adds one.
    int memory_errors = 0;
};

// Walks the stream once, keeping the running time, the period and the highest channel of the open
// line. format 2 means four-byte floats for channels below 240; period holds until the stream
// brings its own.
Stream read_stream(const Bytes &d, int format, uint32_t period)
{
    Stream s;
    size_t pos = 0;
    uint32_t t = 0, p = period;
    // Last channel read in the open line; -1 means that no line is open.
    int h = -1;
    Line line;
    // Closes the line at the running time, then moves the time on by one period. A time stamp
    // therefore gives the time of the line after it, and that line must be closed before t or p
    // changes.
    auto flush = [&] {
        line.time = t;
        t += p;
        s.lines.push_back(line);
        line = Line();
        h = -1;
    };
    // FE 00 and FE 01 are stuffed data bytes; only FE with 2 or more starts a new record.
    auto escape_at = [&](size_t i) { return i + 1 < d.size() && d[i] == 0xFE && d[i + 1] >= 2; };
    // Takes one data byte and undoes the stuffing: FE 00 gives FE, FE 01 gives FF. It fails at the
    // end of the data or at an escape, so a value that was cut short cannot swallow the record
    // behind it.
    auto byte = [&](uint8_t &b) {
        if (pos >= d.size() || escape_at(pos)) return false;
        if (d[pos] == 0xFE) {
            b = d[pos + 1] ? 0xFF : 0xFE;
            pos += 2;
        } else {
            b = d[pos++];
        }
        return true;
    };
    // High byte first; the length n counts bytes after unstuffing, so pos may move by up to 2 * n.
    auto number = [&](int n, uint32_t &v) {
        v = 0;
        for (int i = 0; i < n; ++i) {
            uint8_t b;
            if (!byte(b)) return false;
            v = v << 8 | b;
        }
        return true;
    };
    while (pos < d.size()) {
        int type = d[pos];
        // Folds escapes into one number range with the channels: FE 00 is channel 254, FE 02 a
        // time stamp (256), FE 03 a period (257).
        if (type == 0xFE) {
            type = 254 + d[pos + 1];
            pos += 2;
        } else {
            ++pos;
        }
        // Channels rise within a line, so a channel not above the last one opens the next line: 0,
        // 1, 0 splits before the second 0. An escape closes an open line too. An FF closes even
        // when none is open, which leaves a line without values.
        if (type <= h || (type > 255 && h >= 0) || type == 255) flush();
        // After erased bytes the record borders are lost, so everything up to the next real escape
        // is skipped, including lines that may stand there.
        if (type == 255) {
            while (pos < d.size() && !escape_at(pos)) ++pos;
            ++s.memory_errors;
        } else if (type < 255) {
            // Housekeeping channels from 240 up stay 16 bits wide even in the float format.
            bool wide = type < 240 && format == 2;
            // Looks at the raw byte before number() moves pos. A first byte of FD marks an error,
            // and the code is in the lower three bytes: FD 00 00 07 is error 7.
            bool fd = wide && pos < d.size() && d[pos] == 0xFD;
            uint32_t v;
            EXPECT_TRUE(number(wide ? 4 : 2, v)) << "value cut at " << pos;
            if (fd) line.errors[type] = v & 0xFFFFFF;
            else if (wide) line.values[type] = std::bit_cast<float>(v);
            else if (v < 100) line.errors[type] = v;
            else line.values[type] = static_cast<double>(v) - 32768;
            h = type;
        } else {
            uint32_t u;
            EXPECT_TRUE(number(4, u));
            // Time and period only steer the lines that follow; the other escapes are kept for the
            // tests to check.
            if (type == 256) t = u;
            else if (type == 257) p = u;
            else s.events.push_back({type, u});
        }
    }
    // The last line has no record behind it that would close it.
    if (h >= 0) flush();
    return s;
}

// Constant signals let the tests state exact bytes. The history is three lines, 600 s apart, the
// last one at kNoon, so the first is at kNoon - 1200.
LoggerConfig two_channels(int format)
{
    LoggerConfig l;
    l.serial = 0x01A2B3;
    l.name = "Tank 1";
    l.period = 600;
    l.data_format = format;
    for (int i = 0; i < 2; ++i) {
        ChannelConfig c;
        c.signal.kind = Signal::Kind::Constant;
        c.signal.base = i == 0 ? 21.5 : -3.25;
        l.channels.push_back(c);
    }
    l.memory.lines = 3;
    l.memory.end = kNoon;
    return l;
}

}  // namespace

TEST(RecordWriter, BytesOfEachRecordKind)
{
    struct Case {
        const char *name;
        int format;
        bool stuffed;
        // A plain function pointer, so the lambdas in the table cannot capture anything; all a row
        // needs must be in the row.
        void (*write)(RecordWriter &);
        Bytes expected;
    };
    // The 16-bit rows follow from value + 32768: 32256 gives FE00, stuffed to FE 00 00. -32668
    // gives 100, the lowest number that is not an error code; -32669 would give 99 and so becomes
    // error 4. In the GSM row the last argument comes out first.
    const Case cases[] = {
        {"16-bit zero", 1, true, [](RecordWriter &w) { w.value(0, 0); }, {0x00, 0x80, 0x00}},
        {"16-bit minus one, FF stuffed",
         1,
         true,
         [](RecordWriter &w) { w.value(1, -1); },
         {0x01, 0x7F, 0xFE, 0x01}},
        {"16-bit FF FF stuffed",
         1,
         true,
         [](RecordWriter &w) { w.value(2, 32767); },
         {0x02, 0xFE, 0x01, 0xFE, 0x01}},
        {"16-bit FE stuffed", 1, true, [](RecordWriter &w) { w.value(3, 32256); }, {0x03, 0xFE, 0x00, 0x00}},
        {"16-bit lowest value", 1, true, [](RecordWriter &w) { w.value(0, -32668); }, {0x00, 0x00, 0x64}},
        {"16-bit too low is range error",
         1,
         true,
         [](RecordWriter &w) { w.value(0, -32669); },
         {0x00, 0x00, 0x04}},
        {"16-bit too high is range error",
         1,
         true,
         [](RecordWriter &w) { w.value(0, 40000); },
         {0x00, 0x00, 0x04}},
        {"16-bit error not ready", 1, true, [](RecordWriter &w) { w.error(5, 5); }, {0x05, 0x00, 0x05}},
        {"float", 2, true, [](RecordWriter &w) { w.value(0, 21.5); }, {0x00, 0x41, 0xAC, 0x00, 0x00}},
        {"float error short circuit",
         2,
         true,
         [](RecordWriter &w) { w.error(0, 7); },
         {0x00, 0xFD, 0x00, 0x00, 0x07}},
        {"float error code stuffed",
         2,
         true,
         [](RecordWriter &w) { w.error(0, 0xFF); },
         {0x00, 0xFD, 0x00, 0x00, 0xFE, 0x01}},
        {"float NaN is range error",
         2,
         true,
         [](RecordWriter &w) { w.value(0, NAN); },
         {0x00, 0xFD, 0x00, 0x00, 0x04}},
        {"housekeeping in float format",
         2,
         true,
         [](RecordWriter &w) { w.housekeeping(240, 3612); },
         {0xF0, 0x8E, 0x1C}},
        {"housekeeping 254 as FE 00",
         1,
         true,
         [](RecordWriter &w) { w.housekeeping(254, 0); },
         {0xFE, 0x00, 0x80, 0x00}},
        {"time stamp",
         1,
         true,
         [](RecordWriter &w) { w.time_stamp(kNoon); },
         {0xFE, 0x02, 0x1C, 0xE4, 0xCA, 0xE8}},
        {"time stamp stuffed",
         1,
         true,
         [](RecordWriter &w) { w.time_stamp(0xFFFE0000); },
         {0xFE, 0x02, 0xFE, 0x01, 0xFE, 0x00, 0x00, 0x00}},
        {"period", 1, true, [](RecordWriter &w) { w.period(600); }, {0xFE, 0x03, 0x00, 0x00, 0x02, 0x58}},
        {"new file",
         2,
         true,
         [](RecordWriter &w) { w.escape(kEscNewFile, 1); },
         {0xFE, 0x05, 0x00, 0x00, 0x00, 0x01}},
        {"gsm report",
         1,
         true,
         [](RecordWriter &w) { w.gsm_report(0x9C, 0, 2, 0x1E); },
         {0xFE, 0x13, 0x1E, 0x02, 0x00, 0x9C}},
        {"erased", 1, true, [](RecordWriter &w) { w.erased(2); }, {0xFF, 0xFF}},
        {"radio line unstuffed", 1, false, [](RecordWriter &w) { w.value(2, 32767); }, {0x02, 0xFF, 0xFF}},
        {"radio line channel 254", 1, false, [](RecordWriter &w) { w.housekeeping(254, 0); }, {0xFE, 0x80, 0x00}},
    };
    for (const Case &c : cases) {
        // A fresh buffer and writer for each row, so no row depends on the one before.
        Bytes out;
        RecordWriter w(out, c.format, c.stuffed);
        c.write(w);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(Recorder, HistoryIsExactRecordStream)
{
    LoggerConfig cfg = two_channels(1);
    Image image = Image::from_config(cfg, kNoon + 10);
    DataMemory memory(cfg.flash_size);
    Recorder rec(cfg, 1);
    rec.prefill(image, memory, kNoon + 10);
    // new file and time at 14:10, period 600, then three lines of 22 and -3 (rounded)
    const Bytes expected = {0xFE, 0x05, 0x1C, 0xE4, 0xC6, 0x38, 0xFE, 0x02, 0x1C, 0xE4, 0xC6, 0x38,
                            0xFE, 0x03, 0x00, 0x00, 0x02, 0x58, 0x00, 0x80, 0x16, 0x01, 0x7F, 0xFD,
                            0x00, 0x80, 0x16, 0x01, 0x7F, 0xFD, 0x00, 0x80, 0x16, 0x01, 0x7F, 0xFD};
    EXPECT_EQ(memory.bytes(), expected);
    // One period after the last line, not after the kNoon + 10 at which the history was filled.
    EXPECT_EQ(rec.next_tick(), kNoon + 600);
}

TEST(Recorder, RecordsAtEachTickAndBridgesPauses)
{
    LoggerConfig cfg = two_channels(2);
    Image image = Image::from_config(cfg, kNoon);
    DataMemory memory(cfg.flash_size);
    Recorder rec(cfg, 1);
    rec.prefill(image, memory, kNoon);
    size_t before = memory.sapos();
    // One second before the tick nothing is due; the next call then has to catch up on the ticks
    // at 600, 1200 and 1800.
    EXPECT_EQ(rec.advance(image, memory, kNoon + 599), 0u);
    EXPECT_EQ(rec.advance(image, memory, kNoon + 1800), 3u);
    // the next lines continue the running time: no time stamp between them
    Bytes tail(memory.bytes().begin() + static_cast<long>(before), memory.bytes().end());
    // A float line is two channels of 1 + 4 bytes. Neither 41 AC 00 00 nor C0 50 00 00 holds an FE
    // or FF, so stuffing adds nothing, and one extra time stamp would show as 6 more bytes.
    EXPECT_EQ(tail.size(), 3u * 10);
    // a month without running: one time stamp, then the line at the current tick
    EXPECT_EQ(rec.advance(image, memory, kNoon + 30 * 86400 + 5), 1u);
    Stream s = read_stream(memory.bytes(), 2, 600);
    // Three lines of history, three caught up, and one after the pause.
    ASSERT_EQ(s.lines.size(), 7u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(s.lines[i].time, kNoon - 1200 + 600 * i) << i;
    EXPECT_EQ(s.lines[6].time, kNoon + 30 * 86400);
    EXPECT_FLOAT_EQ(s.lines[6].values[0], 21.5f);
    EXPECT_FLOAT_EQ(s.lines[6].values[1], -3.25f);
    EXPECT_EQ(s.events.at(0).type, 259);
}

TEST(Recorder, HistoryFeaturesReadBack)
{
    LoggerConfig cfg = two_channels(1);
    cfg.hk_bitmask = 0x1F;
    cfg.hkd_bits = 0x09;  // supply and backup battery
    cfg.hkd_reload = 2;
    cfg.channels[1].error_rate = 1;
    cfg.channels[1].error_code = 6;
    cfg.memory.lines = 10;
    cfg.memory.period_changes = {{4, 300}};
    cfg.memory.param_changes = {2};
    cfg.memory.firmware_resets = {7};
    cfg.memory.gsm_report_every = 5;
    cfg.memory.uploaded_lines = 6;
    // These stamps do not show up in the event list; a wrong one would shift the line times
    // instead.
    cfg.memory.timestamp_every = 3;
    Image image = Image::from_config(cfg, kNoon);
    DataMemory memory(cfg.flash_size);
    Recorder rec(cfg, 7);
    rec.prefill(image, memory, kNoon);

    Stream s = read_stream(memory.bytes(), 1, 600);
    ASSERT_EQ(s.lines.size(), 10u);
    // With four gaps of 600 s and five of 300 s the first line lies at kNoon - 3900, so the start
    // has to be worked out from the period changes for the end to fit.
    EXPECT_EQ(s.lines.back().time, kNoon);               // history ends at the given end
    EXPECT_EQ(s.lines[4].time - s.lines[3].time, 600u);  // the new period holds from line 4 on
    EXPECT_EQ(s.lines[5].time - s.lines[4].time, 300u);
    for (size_t i = 0; i < s.lines.size(); ++i) {
        EXPECT_EQ(s.lines[i].values.count(240), i % 2 == 0) << "housekeeping every second line, " << i;
        // Bits 0 and 3 of hkd_bits 0x09 go with channels 240 and 243; 242 is not selected there,
        // though hk_bitmask is wider.
        EXPECT_EQ(s.lines[i].values.count(242), 0u);
        EXPECT_EQ(s.lines[i].errors.at(1), 6u);
    }
    EXPECT_NEAR(s.lines[0].values.at(243), 3010, 0.5);
    std::vector<int> types;
    for (const Event &e : s.events) types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<int>{259, 258, 273, 260, 273}));
    // the GSM report's time byte lies just after the line it follows
    EXPECT_EQ(s.events[2].u >> 24, (s.lines[4].time + 30) & 0xFF);
    // already uploaded: six lines; the rest starts with a record, not inside one
    Stream rest = read_stream(Bytes(memory.bytes().begin() + memory.incpos(), memory.bytes().end()), 1, 600);
    // The reader starts here with time 0, so only the count and the channels are checked, not the
    // times.
    ASSERT_EQ(rest.lines.size(), 4u);
    EXPECT_EQ(rest.lines.front().values.count(0), 1u) << "the unread part starts with a record";
}

TEST(Recorder, ErasedStretchesAreFollowedByATimeStamp)
{
    LoggerConfig cfg = two_channels(2);
    cfg.memory.lines = 200;
    cfg.memory.erased_rate = 0.05;
    Image image = Image::from_config(cfg, kNoon);
    DataMemory memory(cfg.flash_size);
    Recorder rec(cfg, 3);
    rec.prefill(image, memory, kNoon);
    Stream s = read_stream(memory.bytes(), 2, 600);
    EXPECT_GT(s.memory_errors, 2);
    // Counts only lines with both channels, since the reader adds an empty line when a stretch
    // begins with no line open. It also skips to the next escape after a stretch, so a line
    // written there without a time stamp before it would be missing from the count.
    size_t lines =
        std::count_if(s.lines.begin(), s.lines.end(), [](const Line &l) { return l.values.size() == 2; });
    EXPECT_EQ(lines, 200u) << "no line is lost to a stretch of erased bytes";
    EXPECT_EQ(s.lines.back().time, kNoon);
}

TEST(Recorder, AlarmLimitsAndAlarmPeriod)
{
    LoggerConfig cfg = two_channels(2);
    cfg.period_alarm = 60;
    cfg.channels[0].action = 0x05;  // logged, alarm checked
    cfg.channels[0].alarm_low = 0;
    cfg.channels[0].alarm_hi = 20;  // 21.5 is above
    Image image = Image::from_config(cfg, kNoon);
    DataMemory memory(cfg.flash_size);
    Recorder rec(cfg, 1);
    rec.prefill(image, memory, kNoon);
    EXPECT_EQ(rec.alarm_state(), 0xC0);
    rec.advance(image, memory, kNoon + 600);
    Stream s = read_stream(memory.bytes(), 2, 600);
    EXPECT_EQ(s.lines.back().time, kNoon + 600);
    // The last line would be at kNoon + 600 with either period; only the one before it tells them
    // apart. The reader was given 600, so the 60 s spacing must come from the stream itself.
    EXPECT_EQ(s.lines[s.lines.size() - 2].time, kNoon + 540) << "alarm period 60 s after the first alarm";
}

TEST(Recorder, FullMemoryStopsAtWholeLines)
{
    LoggerConfig cfg = two_channels(1);
    cfg.flash_size = 300;
    cfg.memory.lines = 0;
    Image image = Image::from_config(cfg, kNoon);
    DataMemory memory(cfg.flash_size);
    Recorder rec(cfg, 1);
    rec.advance(image, memory, kNoon);
    // A line takes 6 bytes here, so a hundred of them need 600, twice what the memory holds.
    // Recording has to stop on the way.
    rec.advance(image, memory, kNoon + 600 * 100);
    EXPECT_LE(memory.sapos(), 300u);
    EXPECT_GT(memory.sapos(), 280u);
    Stream s = read_stream(memory.bytes(), 1, 600);
    // A line cut off by the end of the memory would show one channel only.
    EXPECT_EQ(s.lines.back().values.size(), 2u);
}

TEST(Recorder, ClearStartsANewRecordAndStopModeRecordsNothing)
{
    LoggerConfig cfg = two_channels(1);
    Image image = Image::from_config(cfg, kNoon);
    DataMemory memory(cfg.flash_size);
    Recorder rec(cfg, 1);
    rec.prefill(image, memory, kNoon);
    memory.clear();
    // The recorder has to be told as well as the memory, so that its next line begins with a new
    // file record.
    rec.memory_cleared(kNoon + 100);
    rec.advance(image, memory, kNoon + 600);
    // New file, time stamp and period take 6 bytes each, ahead of the first line.
    ASSERT_GE(memory.sapos(), 18u);
    EXPECT_EQ(Bytes(memory.bytes().begin(), memory.bytes().begin() + 2), (Bytes{0xFE, 0x05}));
    Stream s = read_stream(memory.bytes(), 1, 600);
    ASSERT_EQ(s.lines.size(), 1u);
    // Clearing at kNoon + 100 does not shift the ticks.
    EXPECT_EQ(s.lines[0].time, kNoon + 600);

    cfg.stop_mode = 123;
    Image sensor = Image::from_config(cfg, kNoon);
    DataMemory none(cfg.flash_size);
    Recorder idle(cfg, 1);
    // Ten periods pass and not even a new file record is written.
    EXPECT_EQ(idle.advance(sensor, none, kNoon + 6000), 0u);
    EXPECT_EQ(none.sapos(), 0u);
}

TEST(Recorder, RadioLineAndScalingFromTheImage)
{
    LoggerConfig cfg = two_channels(2);
    cfg.channels[0].steilheit = 2;
    cfg.channels[0].offset = 1;
    Image image = Image::from_config(cfg, kNoon);
    // No history and no DataMemory are needed: the radio line is made from the image alone for the
    // given time.
    Recorder rec(cfg, 1);
    // 21.5 * 2 - 1 = 42 -> 42 28 00 00; -3.25 -> C0 50 00 00
    EXPECT_EQ(rec.radio_line(image, kNoon), (Bytes{0x00, 0x42, 0x28, 0x00, 0x00, 0x01, 0xC0, 0x50, 0x00, 0x00}));
}

TEST(DataMemory, ReadsAndTheUploadRule)
{
    DataMemory m(1024);
    Bytes data(300, 0x11);
    ASSERT_TRUE(m.append(data));
    // 300 + 800 exceeds 1024, and the whole block is refused; nothing is written in part.
    EXPECT_FALSE(m.append(Bytes(800, 0)));
    EXPECT_EQ(m.sapos(), 300u);

    Bytes tail = m.read(256, 128);
    // Bytes 256 to 299 are data, 44 of them; the rest of the block reads as erased FF.
    EXPECT_EQ(std::count(tail.begin(), tail.end(), 0x11), 44);
    EXPECT_EQ(tail.back(), 0xFF);
    EXPECT_EQ(m.incpos(), 0u) << "no header reported yet: nothing counts as uploaded";

    // Fixes the end of the upload at 300. The 20 bytes appended next raise sapos to 320 but do not
    // belong to this upload.
    m.note_reported();
    ASSERT_TRUE(m.append(Bytes(20, 0x22)));  // recorded during the upload
    m.read(0, 128);
    EXPECT_EQ(m.incpos(), 0u);
    // This read reaches the reported end, and that alone moves incpos: bytes 128 to 255 have not
    // been read at this point.
    m.read(256, 44);
    EXPECT_EQ(m.incpos(), 300u) << "up to the reported end, not beyond";
    m.read(128, 128);
    EXPECT_EQ(m.incpos(), 300u) << "never moves back";
    m.clear();
    EXPECT_EQ(m.sapos(), 0u);
    EXPECT_EQ(m.incpos(), 0u);

    DataMemory node(255);
    // Two bytes would fit into 255, but a size that counts as no memory refuses every append tried
    // here.
    EXPECT_FALSE(node.has_memory());
    EXPECT_FALSE(node.append(Bytes{1, 2}));
}

TEST(Z2d, WriteReadAndBounds)
{
    namespace fs = std::filesystem;
    // The process number keeps test runs at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("tavosim_z2d_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    LoggerConfig cfg = two_channels(1);
    LoggerData d = LoggerData::build(cfg, 1, kNoon);
    std::string err;
    std::string path = (dir / "full.z2d").string();
    ASSERT_TRUE(write_z2d(path, d.image, d.memory, 0, err)) << err;
    EXPECT_EQ(fs::file_size(path), 66u + 768 + 2 * 32 + d.memory.sapos());

    Z2dFile f;
    ASSERT_TRUE(read_z2d(path, f, err)) << err;
    EXPECT_EQ(f.image, d.image.bytes());
    EXPECT_EQ(f.memory, d.memory.bytes());
    // The last argument leaves out that many bytes at the start of the memory, while the image is
    // still written whole.
    EXPECT_EQ(z2d_bytes(d.image, d.memory, 18).size(), 66u + 768 + 64 + d.memory.sapos() - 18);

    // a logger built from that file holds the same memory
    LoggerConfig from_file = cfg;
    // Drops the generated history settings, so the content can only come from the file.
    from_file.memory = MemoryConfig{};
    from_file.memory.z2d = path;
    EXPECT_EQ(LoggerData::build(from_file, 1, kNoon).memory.bytes(), d.memory.bytes());

    // The stream is a temporary, closed at the end of its statement, so the file is complete
    // before read_z2d opens it. Each call reuses f and err, so checks on the good file must come
    // before.
    auto write = [&](const Bytes &b) {
        std::ofstream(dir / "bad.z2d", std::ios::binary)
            .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
        return read_z2d((dir / "bad.z2d").string(), f, err);
    };
    Bytes image = d.image.bytes();
    EXPECT_FALSE(write(Bytes(image.begin(), image.begin() + 65)));
    EXPECT_FALSE(write(Bytes(image.begin(), image.end() - 1))) << "ends inside the parameter area";
    Bytes zero_len = image;
    zero_len[44] = zero_len[45] = 0;
    EXPECT_FALSE(write(zero_len));
    // The memory part may be 2 MiB at most: one byte more is refused, and exactly 2 MiB, after
    // pop_back, is accepted.
    Bytes big = image;
    big.resize(image.size() + 2 * 1024 * 1024 + 1, 0x11);
    EXPECT_FALSE(write(big));
    big.pop_back();
    EXPECT_TRUE(write(big));
    EXPECT_FALSE(read_z2d((dir / "missing.z2d").string(), f, err));
    fs::remove_all(dir);
}

TEST(Recorder, NearlyFullTwoMebibyteMemory)
{
    LoggerConfig cfg = two_channels(1);
    cfg.flash_size = 2 * 1024 * 1024;
    cfg.memory = MemoryConfig{};
    // Sets the history by size instead of by lines; at 6 bytes a line that is roughly 333,000
    // lines. The result need only come near the target, as the lower bound below shows.
    cfg.memory.bytes = 2000000;
    cfg.memory.end = kNoon;
    LoggerData d = LoggerData::build(cfg, 1, kNoon + 30);
    EXPECT_GE(d.memory.sapos(), 1990000u);
    EXPECT_LE(d.memory.sapos(), 2 * 1024 * 1024u);
    Stream s = read_stream(d.memory.bytes(), 1, 600);
    EXPECT_EQ(s.lines.back().time, kNoon);
    // The fill level is held in the image as well as in the memory, and build() must leave both
    // equal.
    EXPECT_EQ(d.image.flash_sapos(), d.memory.sapos());
}

TEST(Recorder, WrittenPeriodCountsOnceAdopted)
{
    LoggerConfig cfg = two_channels(1);
    Image image = Image::from_config(cfg, kNoon);
    DataMemory memory(cfg.flash_size);
    Recorder rec(cfg, 1);
    rec.prefill(image, memory, kNoon);
    uint8_t user[128];
    ASSERT_TRUE(image.read_param(2176, 128, user));
    // High byte first: 0x012C is 300. The block is read, changed in two bytes and written back
    // whole, so the other parameters stay as they were.
    user[10] = 0x01, user[11] = 0x2C;  // period 300
    ASSERT_EQ(image.write_param(2176, std::span<const uint8_t>(user, 128)).status, 0);
    rec.advance(image, memory, kNoon + 600);
    // The written block takes effect only here; parameters_changed() comes after it, when the
    // image already has the new period.
    ASSERT_TRUE(image.apply_parameters());
    rec.parameters_changed(kNoon + 650);
    rec.advance(image, memory, kNoon + 1200);
    Stream s = read_stream(memory.bytes(), 1, 600);
    ASSERT_EQ(s.lines.size(), 6u);
    EXPECT_EQ(s.lines[3].time, kNoon + 600) << "held, not yet adopted: the old period";
    // The change at 650 does not start a count of its own: the next line is at 900, a multiple of
    // the new period, not at 950.
    EXPECT_EQ(s.lines[4].time, kNoon + 900);
    EXPECT_EQ(s.lines[5].time, kNoon + 1200);
    EXPECT_EQ(s.events.back().type, 258);
    EXPECT_EQ(s.events.back().u, kNoon + 650);
}
