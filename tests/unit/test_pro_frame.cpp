// Frames on the dongle line: check sum, the receive parser and its resynchronisation, the reply
// slot's matching, and the result of every exchange against a scripted dongle.
#include "msg_recorder.h"
#include "pro_internal.h"
#include "pro_link.h"
#include "quiet_device.h"

#include <merix/atomic.hpp>
#include <merix/pro.h>
#include <merix/vp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Addresses travel as three bytes, so both constants stay within 24 bits.
constexpr int kPc = 0x00C0FFEE;
constexpr int kLogger = 0x01A2B3;

// A scripted dongle: the library's writes land here and a responder says what comes back. The
// answer is fed to the parser either at once on the writing thread (so pro_send finds it
// without timing) or, with async set, by a thread of its own playing the reader thread.
class FakeDevice : public QuietDevice {
public:
    // Called with each complete frame written. When empty, the dongle stays silent, which is how
    // the tests produce timeouts.
    std::function<Bytes(const Bytes &)> respond;
    std::vector<Bytes> written;
    bool fail_writes = false;
    int purges = 0;

    explicit FakeDevice(bool async = false) : async_(async)
    {
        // Started in the body and not in the initialiser list, because the lock, the condition and
        // the queue are declared after feeder_ and have to exist before the thread uses them.
        if (async_) feeder_ = std::thread([this] { feed_loop(); });
    }
    ~FakeDevice() override
    {
        if (async_) {
            {
                // The flag is set under the lock so that the feeder cannot miss the wake-up
                // between testing its condition and going to sleep. The join must come before the
                // members go away.
                std::lock_guard l(mx_);
                stop_ = true;
            }
            cv_.notify_all();
            feeder_.join();
        }
    }

    int purge() override { return ++purges, 0; }
    // Waits until the feeder has handed every answer so far to the parser.
    void settle()
    {
        std::unique_lock l(mx_);
        // An empty queue is not enough: the last byte may already be taken out but still be inside
        // the parser, which feeding_ shows.
        cv_.wait(l, [this] { return queue_.empty() && !feeding_; });
    }
    int write(const uint8_t *buf, int n) override
    {
        // A failed write is not recorded in written, so tests can count the frames that really
        // went out.
        if (fail_writes) return -1;
        Bytes frame(buf, buf + n);
        written.push_back(frame);
        if (!respond) return n;
        Bytes answer = respond(frame);
        if (!async_) {
            // Runs the parser inside write, so the reply is already in the slot when the library
            // begins to wait for it.
            for (uint8_t b : answer) pro_rx_byte(b);
        } else {
            {
                std::lock_guard l(mx_);
                queue_.insert(queue_.end(), answer.begin(), answer.end());
            }
            cv_.notify_all();
        }
        return n;
    }

private:
    // Plays the reader thread and hands over one byte at a time. The stop flag is tested before
    // the queue, so bytes still queued at the end are dropped.
    void feed_loop()
    {
        std::unique_lock l(mx_);
        for (;;) {
            cv_.wait(l, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            uint8_t b = queue_.front();
            queue_.pop_front();
            feeding_ = true;
            // The lock is released around the parser because pro_rx_byte may wait for the reply
            // slot to become free. Holding it would block write and settle for that time.
            l.unlock();
            pro_rx_byte(b);
            l.lock();
            feeding_ = false;
            // Wakes settle, which sleeps on the same condition as the feeder.
            if (queue_.empty()) cv_.notify_all();
        }
    }

    bool async_;
    std::thread feeder_;
    std::mutex mx_;
    std::condition_variable cv_;
    std::deque<uint8_t> queue_;
    bool stop_ = false;
    bool feeding_ = false;
};

Bytes make_frame(uint8_t code, const Bytes &payload, bool with_crc = false)
{
    // The length byte counts what follows it: two sync bytes, the code, the payload and two check
    // bytes. One payload byte gives 6, and the frame is 7 bytes long.
    Bytes f = {uint8_t(payload.size() + 5), 0xC2, 0x55, code};
    f.insert(f.end(), payload.begin(), payload.end());
    // The sum covers code and payload, not length or sync bytes. Two zero bytes in its place mark
    // a frame that is sent unchecked.
    uint16_t crc = with_crc ? pro_crc16(f.data() + 3, int(payload.size()) + 1) : 0;
    f.push_back(uint8_t(crc >> 8));
    f.push_back(uint8_t(crc));
    return f;
}

// A frame 104 from a logger: radio packet, signal byte, status byte.
Bytes make_radio(int dest, uint8_t seq, int src, uint8_t code, const Bytes &data, uint8_t signal = 0x80 ^ 150)
{
    // The 11 stands for the marker 0xAA, three bytes of destination, sequence, three of source,
    // the code and the two check bytes. The length byte itself, signal and status are not counted.
    Bytes p = {uint8_t(data.size() + 11),
               0xAA,
               uint8_t(dest >> 16),
               uint8_t(dest >> 8),
               uint8_t(dest),
               seq,
               uint8_t(src >> 16),
               uint8_t(src >> 8),
               uint8_t(src),
               code};
    p.insert(p.end(), data.begin(), data.end());
    // Has to be worked out at this point, after the data and before signal and status, which the
    // sum does not cover. It starts at the marker, leaving out the length byte.
    uint16_t crc = pro_crc16(p.data() + 1, int(p.size()) - 1);
    p.push_back(uint8_t(crc >> 8));
    p.push_back(uint8_t(crc));
    p.push_back(signal);
    p.push_back(0);
    return make_frame(104, p);
}

// The radio packet inside a frame the library wrote.
struct Sent {
    // -1 means the field was not in the frame, so a comparison with a real address or code fails
    // visibly.
    int frame_code = -1, dest = -1, seq = -1, src = -1, code = -1;
    Bytes args;
};

Sent parse_sent(const Bytes &f)
{
    Sent s;
    if (f.size() < 4) return s;
    s.frame_code = f[3];
    // 18 is the smallest frame with a radio packet: 4 bytes of frame head, the packet's length
    // byte, its 11 counted bytes and 2 check bytes.
    if (f.size() < 18) return s;
    s.dest = f[6] << 16 | f[7] << 8 | f[8];
    s.seq = f[9];
    s.src = f[10] << 16 | f[11] << 8 | f[12];
    s.code = f[13];
    // The arguments are what the packet length leaves after its fixed 11 bytes: a length of 14
    // gives three of them, starting at index 14 of the frame.
    s.args.assign(f.begin() + 14, f.begin() + 14 + (f[4] - 11));
    return s;
}

// The reply a logger gives to the packet in f, with data, from `from` (default: addressee).
Bytes answer(const Bytes &f, uint8_t code, const Bytes &data, int from = -1, int to = kPc)
{
    // The sequence number is copied from the request, since the library accepts a reply to a radio
    // request by it.
    Sent s = parse_sent(f);
    return make_radio(to, uint8_t(s.seq), from < 0 ? s.dest : from, code, data);
}

void feed(const Bytes &b)
{
    for (uint8_t x : b) pro_rx_byte(x);
}

Bytes slot_frame()
{
    // The first byte of the slot is both the frame length and the sign that a reply is there; 0
    // means empty. It is read through mx::load because another thread may be filling the slot.
    int len = mx::load(replybuf[0]);
    Bytes f(replybuf, replybuf + len + 1);
    return f;
}

class Frames : public ::testing::Test {
protected:
    void SetUp() override { attach(false); }
    void TearDown() override { mx::link::attach(nullptr); }

    void attach(bool async)
    {
        // The old device is detached before the new one is built, so two feeders do not serve the
        // parser at once.
        mx::link::attach(nullptr);
        auto d = std::make_unique<FakeDevice>(async);
        // The link owns the device after the move, so the plain pointer is taken first. It is good
        // until the next attach.
        dev = d.get();
        mx::link::attach(std::move(d));
        // Parser state and burst count live in the library and outlast a device; half a frame or
        // an open burst from an earlier test would spoil the next one.
        mx::pro::parser_reset();
        mx::pro::burst_clear();
        pc_adr = kPc;
        // The band decides which commands pro_set_mode sends, so it starts from a fixed value.
        pc_dong_frq = 868;
        auto_wake_bit = 1;
        rec.clear();
    }
    int simple_beeps() const
    {
        int n = 0;
        for (int b : rec.beeps()) n += b == MSG_BEEP_SIMPLE;
        return n;
    }
    // Arms the slot for code without sending and feeds bytes; true if they landed in the slot.
    bool lands(const Bytes &bytes, int code)
    {
        // A payload length of -1 makes pro_send empty the slot and note the awaited code without
        // writing, and the wait of 0 returns at once.
        pro_send(-1, 0, code, 0, 0, -1);
        feed(bytes);
        return mx::load(replybuf[0]) != 0;
    }

    MsgRecorder rec;
    FakeDevice *dev = nullptr;
};

TEST(Crc, MatchesTheCmsCheckValue)
{
    const char *check = "123456789";
    // The published check value of this CRC for the digits 1 to 9. Without input the start value
    // 0xFFFF comes back and the pointer is not used.
    EXPECT_EQ(pro_crc16(reinterpret_cast<const uint8_t *>(check), 9), 0xAEE7);
    EXPECT_EQ(pro_crc16(nullptr, 0), 0xFFFF);
}

TEST_F(Frames, ParserAcceptsDropsAndResynchronises)
{
    const Bytes good = {0x06, 0xC2, 0x55, 0x6C, 0x01, 0x00, 0x00};  // code 108, one payload byte
    Bytes checked = make_frame(108, {0x01}, true);
    Bytes bad_crc = checked;
    // One flipped bit in the low check byte is enough to have the frame refused.
    bad_crc.back() ^= 1;
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (auto &p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // A length byte of 4 or 150 is refused, while the other tests get frames of 5 and of 149
    // through. A broken length, sync byte or check sum costs one beep and the parser then looks
    // for a new length byte. A well-formed frame with a code nobody waits for, or with too little
    // in it for a radio packet, is dropped without a beep.
    struct Case {
        const char *name;
        Bytes bytes;
        Bytes stored;  // what lands in the slot; empty = nothing
        int beeps;
    } cases[] = {
        {"unchecked frame", good, good, 0},
        {"checked frame", checked, checked, 0},
        {"bad check sum", bad_crc, {}, 1},
        {"length 4 dropped, then a frame", cat({{0x04}, good}), good, 1},
        {"length 150 dropped, then a frame", cat({{0x96}, good}), good, 1},
        {"bad first sync byte", cat({{0x06, 0xC3}, good}), good, 1},
        {"bad second sync byte", cat({{0x06, 0xC2, 0x54}, good}), good, 1},
        {"bad check sum, then a frame", cat({bad_crc, good}), good, 1},
        {"other code", make_frame(112, {0x01}), {}, 0},
        {"radio frame too short for a packet", make_frame(104, Bytes(10, 0)), {}, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        rec.clear();
        // Whatever the case before left half read must not swallow the start of this one.
        mx::pro::parser_reset();
        EXPECT_EQ(lands(c.bytes, 108), !c.stored.empty());
        EXPECT_EQ(simple_beeps(), c.beeps);
        if (!c.stored.empty()) { EXPECT_EQ(slot_frame(), c.stored); }
    }
}

TEST_F(Frames, SendWaitsForTheAwaitedCodeOnly)
{
    dev->respond = [](const Bytes &f) { return f[3] == 102 ? make_frame(108, {1}) : Bytes{}; };
    // Payload begins at outbuf[4]. The caller fills it in and pro_send adds length, sync bytes,
    // code and check bytes around it.
    outbuf[4] = 1;
    EXPECT_EQ(pro_send(1, 102, 108, 50, 0, -1), 0);
    ASSERT_EQ(dev->written.size(), 1u);
    EXPECT_EQ(dev->written[0], (Bytes{0x06, 0xC2, 0x55, 102, 1, 0, 0}));
    // The responder is silent for 103, so the wait runs out. That gives -2, while -1 is kept for a
    // failed write.
    EXPECT_EQ(pro_send(1, 103, 108, 20, 0, -1), -2);

    // With check sum: code and payload are covered, high byte first.
    outbuf[4] = 7;
    // The fifth argument asks for the check sum. The wait of 0 ends without a reply, and the
    // result is ignored because just the written bytes matter here.
    pro_send(1, 131, 132, 0, 1, -1);
    Bytes f = dev->written.back();
    uint16_t crc = pro_crc16(f.data() + 3, 2);
    EXPECT_EQ(f[5], crc >> 8);
    EXPECT_EQ(f[6], crc & 0xFF);
}

TEST_F(Frames, WriteFailureBeepsPurgesAndReportsMinusOne)
{
    dev->fail_writes = true;
    EXPECT_EQ(pro_send(1, 102, 108, 50, 0, -1), -1);
    EXPECT_EQ(simple_beeps(), 1);
    // The purge throws away what is still in the device's buffers after the failed write.
    EXPECT_EQ(dev->purges, 1);
}

TEST_F(Frames, PacketsCarrySequenceSourceAndCheckSum)
{
    // Arguments of a radio packet begin at outbuf[14], behind the frame head and the packet head,
    // and must be in place before pro_build_packet works out the sum.
    outbuf[14] = 0x42;
    pro_build_packet(254, 1, kLogger);
    int seq1 = outbuf[9];
    pro_build_packet(254, 1, kLogger);
    int seq2 = outbuf[9];
    EXPECT_GE(seq1, 0x80);
    // The top bit is set in every addressed packet's number. After 0xFF comes 0x80: (255 + 1) %
    // 256 is 0, and the bit is added. An addressed request therefore cannot carry the 0 of a
    // broadcast.
    EXPECT_EQ(seq2, ((seq1 + 1) % 256) | 0x80);
    pro_build_packet(109, 0, 1);
    EXPECT_EQ(outbuf[9], 0);  // broadcasts carry 0
    EXPECT_EQ(outbuf[4], 11);
    EXPECT_EQ(outbuf[5], 0xAA);
    EXPECT_EQ((outbuf[10] << 16 | outbuf[11] << 8 | outbuf[12]), kPc & 0xFFFFFF);
    // Nine bytes from the marker to the code. With no arguments the sum moves up to index 14, over
    // the argument stored before.
    uint16_t crc = pro_crc16(outbuf + 5, 9);
    EXPECT_EQ(outbuf[14], crc >> 8);
    EXPECT_EQ(outbuf[15], crc & 0xFF);
}

TEST_F(Frames, RadioReplyNeedsCodeAndSequenceOfTheRequest)
{
    dev->respond = [](const Bytes &f) {
        Sent s = parse_sent(f);
        // Three replies, each wrong in one way: sequence, code, check sum. None of them may end
        // the wait.
        Bytes out = make_radio(kPc, uint8_t(s.seq ^ 1), s.dest, 255, {0});  // wrong sequence
        Bytes wrong_code = make_radio(kPc, uint8_t(s.seq), s.dest, 254, {0});
        Bytes bad_inner = make_radio(kPc, uint8_t(s.seq), s.dest, 255, {0});
        // Counted from the end: two outer check bytes, status, signal, then the low byte of the
        // inner sum at size - 5.
        bad_inner[bad_inner.size() - 5] ^= 1;  // inner check sum
        out.insert(out.end(), wrong_code.begin(), wrong_code.end());
        out.insert(out.end(), bad_inner.begin(), bad_inner.end());
        return out;
    };
    EXPECT_EQ(pro_release(kLogger, 30), -1);
    EXPECT_EQ(simple_beeps(), 0);  // a bad inner check sum drops silently
    dev->respond = [](const Bytes &f) { return answer(f, 255, {7}); };
    // The data byte of the logger's reply is the return value.
    EXPECT_EQ(pro_release(kLogger, 30), 7);
}

TEST_F(Frames, LoggerExchangeResults)
{
    uint8_t buf[128];
    // Reading a block gives 1 for success, 0 for silence and -1 for a reply that does not fit.
    // Writing gives 1, the logger's refusal code negated (3 becomes -3), or -256 for a reply that
    // is not a valid acknowledgement. The argument after the wait in pro_write_block is the sender
    // that is accepted, which matters when the write itself changes the logger's serial number.
    struct Case {
        const char *name;
        std::function<Bytes(const Bytes &)> respond;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"read block",
         [](const Bytes &f) {
             // The reply repeats the address, high byte first, before the data: 2 + 128 = 130
             // bytes.
             Bytes d = {0x08, 0x00};
             d.resize(130, 0x5A);
             return answer(f, 122, d);
         },
         [&] { return pro_read_block(kLogger, 0x800, 128, buf, 30, 0); }, 1},
        {"read block, other address",
         [](const Bytes &f) {
             // Names block 0x880 instead of 0x800. The address is compared, so a late reply for
             // another block is not taken as this one's data.
             Bytes d = {0x08, 0x80};
             d.resize(130);
             return answer(f, 122, d);
         },
         [&] { return pro_read_block(kLogger, 0x800, 128, buf, 30, 0); }, -1},
        {"read block, short",
         [](const Bytes &f) {
             // One data byte where 128 were asked for: the length has to match exactly.
             return answer(f, 122, {0x08, 0x00, 1});
         },
         [&] { return pro_read_block(kLogger, 0x800, 128, buf, 30, 0); }, -1},
        {"read block, boot code",
         [](const Bytes &f) {
             // In boot mode the reply comes under code 247 instead of 122; the last argument of
             // the call selects that.
             return answer(f, 247, {0x08, 0x00, 1, 2});
         },
         [&] { return pro_read_block(kLogger, 0x800, 2, buf, 30, 1); }, 1},
        {"read block, silent", nullptr, [&] { return pro_read_block(kLogger, 0x800, 128, buf, 20, 0); }, 0},
        {"write block ok", [](const Bytes &f) { return answer(f, 255, {0}); },
         [&] { return pro_write_block(kLogger, 0x800, 4, buf, 30, kLogger, 0); }, 1},
        {"write block refused", [](const Bytes &f) { return answer(f, 255, {3}); },
         [&] { return pro_write_block(kLogger, 0x800, 4, buf, 30, kLogger, 0); }, -3},
        {"write block, stranger", [](const Bytes &f) { return answer(f, 255, {0}, 0x777777); },
         [&] { return pro_write_block(kLogger, 0x800, 4, buf, 30, kLogger, 0); }, -256},
        {"write block, accepted new serial", [](const Bytes &f) { return answer(f, 255, {0}, 0x777777); },
         [&] { return pro_write_block(kLogger, 0x800, 4, buf, 30, 0x777777, 0); }, 1},
        {"write block, to another dongle", [](const Bytes &f) { return answer(f, 255, {0}, -1, 0x123456); },
         [&] { return pro_write_block(kLogger, 0x800, 4, buf, 30, kLogger, 0); }, -256},
        {"write block, two bytes",
         [](const Bytes &f) {
             // An acknowledgement is exactly one byte, so two zeros do not count as success.
             return answer(f, 255, {0, 0});
         },
         [&] { return pro_write_block(kLogger, 0x800, 4, buf, 30, kLogger, 0); }, -256},
        {"measure start", [](const Bytes &f) { return answer(f, 255, {4}); },
         [&] { return pro_measure_start(kLogger, 3, 30); }, 4},
        {"measure part 1", [](const Bytes &f) { return answer(f, 112, Bytes(130, 1)); },
         [&] { return pro_measure_part1(kLogger, 1, 30); }, 130},
        {"measure part 2 silent", nullptr, [&] { return pro_measure_part2(kLogger, 1, 20); }, -1},
        {"header", [](const Bytes &f) { return answer(f, 117, Bytes(66, 2)); },
         [&] { return pro_read_header(kLogger, 0, 30); }, 1},
        {"clear", [](const Bytes &f) { return answer(f, 255, {0}); }, [&] { return pro_clear(kLogger, 30); }, 0},
        {"ascii", [](const Bytes &f) { return answer(f, 255, {0}); },
         [&] { return pro_ascii(kLogger, "cs", 2, 30); }, 0},
        {"echo", [](const Bytes &f) { return answer(f, 126, parse_sent(f).args); },
         [&] { return pro_echo(kLogger, 130, 30, 0); }, 1},
        {"echo, changed",
         [](const Bytes &f) {
             // One changed bit in the returned data is enough, because the echo is compared with
             // what was sent.
             Bytes a = parse_sent(f).args;
             a[5] ^= 1;
             return answer(f, 126, a);
         },
         [&] { return pro_echo(kLogger, 130, 30, 0); }, -1},
        {"echo, boot", [](const Bytes &f) { return answer(f, 250, parse_sent(f).args); },
         [&] { return pro_echo(kLogger, 20, 30, 1); }, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        dev->respond = c.respond;
        EXPECT_EQ(c.call(), c.expected);
    }
}

TEST_F(Frames, RequestsCarryTheirArguments)
{
    uint8_t data[4] = {1, 2, 3, 4};
    // The calls wait 0 and get no answer. Their results are ignored and just the written request
    // is examined.
    struct Case {
        const char *name;
        std::function<void()> call;
        int code;
        Bytes args;
    } cases[] = {
        {"wake", [] { pro_wake(kLogger, 1, 0); }, 254, {1}},
        {"release", [] { pro_release(kLogger, 0); }, 125, {}},
        {"read block",
         [] {
             // The buffer is there for the call's sake; with no reply nothing is expected in it.
             uint8_t b[16];
             pro_read_block(kLogger, 0x880, 16, b, 0, 0);
         },
         123,
         {0x08, 0x80, 16}},
        {"read block boot",
         [] {
             uint8_t b[16];
             pro_read_block(kLogger, 0x880, 16, b, 0, 1);
         },
         248,
         {0x08, 0x80, 16}},
        {"write block boot",
         [&] { pro_write_block(kLogger, 0x1400, 4, data, 0, kLogger, 1); },
         249,
         {0x14, 0, 1, 2, 3, 4}},
        {"header", [] { pro_read_header(kLogger, 0, 0); }, 118, {0, 0}},
        {"measure", [] { pro_measure_start(kLogger, 3, 0); }, 114, {0, 3}},
        {"fetch", [] { pro_measure_part1(kLogger, 1, 0); }, 113, {0, 1}},
        {"fetch rest", [] { pro_measure_part2(kLogger, 1, 0); }, 111, {0, 1}},
        {"read data",
         [] {
             // Data addresses take four bytes, high byte first, so 0x012345 becomes 00 01 23 45,
             // followed by the count. Block addresses take two.
             uint8_t b[128];
             pro_read_data(kLogger, 0x012345, 128, b, 0, 0);
         },
         120,
         {0, 1, 0x23, 0x45, 128}},
        {"clear", [] { pro_clear(kLogger, 0); }, 115, {}},
        {"ascii", [] { pro_ascii(kLogger, "m", 1, 0); }, 1, {'m', 0}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        Sent s = parse_sent(dev->written.back());
        // 105 is the frame that carries a packet to one logger; broadcasts and radio tests go out
        // in frame 110.
        EXPECT_EQ(s.frame_code, 105);
        EXPECT_EQ(s.dest, kLogger);
        EXPECT_EQ(s.code, c.code);
        EXPECT_EQ(s.args, c.args);
    }
}

TEST_F(Frames, ClockIsStoredInTheRecordOnAnswer)
{
    // Set to 0 first, so that a match with the sent time proves the call stored it.
    vp_dinfo.nodeinfo.pc_time = 0;
    dev->respond = [](const Bytes &f) { return answer(f, 255, {0}); };
    EXPECT_EQ(pro_set_clock(kLogger, 30), 0);
    Sent s = parse_sent(dev->written.back());
    ASSERT_EQ(s.args.size(), 4u);
    // The first byte is widened before the shift, because a value of 128 or more moved up by 24
    // bits does not fit a signed int.
    uint32_t sent = uint32_t(s.args[0]) << 24 | s.args[1] << 16 | s.args[2] << 8 | s.args[3];
    htime now;
    // The clock can move on between sending and this second reading, so two seconds of difference
    // are allowed.
    EXPECT_NEAR(double(sent), double(datum_2_sek(get_pc_time(&now))), 2.0);
    EXPECT_EQ(vp_dinfo.nodeinfo.pc_time, sent);
    EXPECT_EQ(vp_dinfo.dyn.devicezeit, sent);
}

// Hellos arrive one at a time, each after the engine has looked at the previous one.
void hellos_in_turn(std::atomic<int> &seq, std::function<std::vector<Bytes>(uint8_t)> make)
{
    while (seq.load() < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The packets are built after the request has gone out, because their sequence number is the
    // one the library chose for it.
    for (const Bytes &b : make(uint8_t(seq.load()))) {
        while (mx::load(replybuf[0]) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The slot reads empty a moment before the engine is back waiting; the pause gives it time
        // to get there.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        feed(b);
    }
}

TEST_F(Frames, WakeSkipsHellosThatAreNotTheAnswer)
{
    // Written by the thread that calls pro_wake and read by the one that sends the hellos. -1 says
    // that no request has been seen yet.
    std::atomic<int> seq{-1};
    dev->respond = [&](const Bytes &f) {
        seq = parse_sent(f).seq;
        return Bytes{};
    };
    // pro_wake blocks until it has its answer, so the hellos must come from a second thread.
    std::thread air([&] {
        hellos_in_turn(seq, [](uint8_t q) {
            return std::vector<Bytes>{make_radio(kPc, q, 0x999999, 246, {0x08}),      // another logger
                                      make_radio(0x123456, q, kLogger, 246, {0x08}),  // to another dongle
                                      make_radio(0, q, kLogger, 246, {0x00}),         // not yet connected
                                      make_radio(kPc, q, kLogger, 246, {0x09})};
        });
    });
    // The result is the status byte of the fourth hello, the first with the right sender,
    // destination and a connected status.
    EXPECT_EQ(pro_wake(kLogger, 0, 1000), 0x09);
    // Must be joined before the variable takes the second thread, as assigning to a running
    // std::thread ends the program.
    air.join();

    // Boot mode: sequence 0 and a status whose low three bits are 1.
    seq = -1;
    // seq was put back to -1 before this start; otherwise the thread would not wait for the new
    // request. Of the two hellos 0x08 has low bits 0 and is skipped, 0x41 has 1 and is returned.
    air = std::thread([&] {
        hellos_in_turn(seq, [](uint8_t) {
            return std::vector<Bytes>{make_radio(kPc, 0, kLogger, 246, {0x08}),
                                      make_radio(0, 0, kLogger, 246, {0x41})};
        });
    });
    EXPECT_EQ(pro_wake(kLogger, 1, 1000), 0x41);
    air.join();
    dev->respond = nullptr;
    EXPECT_EQ(pro_wake(kLogger, 0, 20), -1);
}

TEST_F(Frames, DongleExchanges)
{
    std::vector<int> codes;
    dev->respond = [&](const Bytes &f) -> Bytes {
        codes.push_back(f[3]);
        switch (f[3]) {
        case 102: return make_frame(108, {});
        case 115: return make_frame(116, {});
        case 107: return make_frame(108, {});
        case 111: return make_frame(112, {});
        case 113: return make_frame(114, {});
        case 110: return make_frame(108, {});
        case 117: return make_frame(118, {0x33, 0x01});
        case 131: return make_frame(132, {});
        }
        return {};
    };
    pc_dong_frq = 2400;
    auto_wake_bit = 0;
    EXPECT_EQ(pro_set_mode(200), 0);
    // The 2.4 GHz band needs a second command, 115, which carries the 200. With 868 below, 102
    // alone is sent.
    EXPECT_EQ(codes, (std::vector<int>{102, 115}));
    EXPECT_EQ(dev->written[0][4], 0);
    EXPECT_EQ(dev->written[1][4], 200);
    pc_dong_frq = 868;
    codes.clear();
    EXPECT_EQ(pro_set_mode(200), 0);
    EXPECT_EQ(codes, (std::vector<int>{102}));
    // Setting the mode leaves no logger selected.
    EXPECT_EQ(sel_adr, -1);

    EXPECT_EQ(pro_select(kLogger), 0);
    EXPECT_EQ(sel_adr, kLogger);
    EXPECT_EQ(Bytes(dev->written.back().begin() + 4, dev->written.back().begin() + 8),
              (Bytes{0, 0x01, 0xA2, 0xB3}));

    EXPECT_EQ(pro_burst(31), 0);
    // The dongle sends one block more than the number in the order, so 31 gives 32.
    EXPECT_EQ(mx::pro::burst_count(), 32);
    dev->respond = nullptr;
    // Without a confirmation the count returns to 0, or later reads would wait for blocks that are
    // not coming.
    EXPECT_EQ(pro_burst(31), -2);
    EXPECT_EQ(mx::pro::burst_count(), 0);

    dev->respond = [&](const Bytes &f) -> Bytes {
        if (f[3] == 113) return make_frame(114, {});
        if (f[3] == 110) return make_frame(108, {});
        if (f[3] == 117) return make_frame(118, {0x33, 0x01});
        if (f[3] == 131) return make_frame(132, {});
        return {};
    };
    EXPECT_EQ(pro_broadcast(109, 2800), 0);
    Sent b = parse_sent(dev->written.back());
    EXPECT_EQ(b.frame_code, 110);
    EXPECT_EQ(b.dest, 1);
    EXPECT_EQ(b.seq, 0);
    EXPECT_EQ(b.code, 109);
    // The broadcast takes two frames: first 113 with the duration, 2800 = 0x0AF0, then the packet
    // itself. The reference holds until the next write makes the vector grow.
    auto &dur = dev->written[dev->written.size() - 2];
    EXPECT_EQ(Bytes(dur.begin() + 3, dur.begin() + 6), (Bytes{113, 0x0A, 0xF0}));

    int energy = -1, busy = -1;
    // Frame 118 brings both results, the energy in its first byte and the busy mark in its second.
    EXPECT_EQ(pro_energy(3000, &energy, &busy), 0);
    EXPECT_EQ(energy, 0x33);
    EXPECT_EQ(busy, 1);

    uint8_t flash[141] = {};
    EXPECT_EQ(pro_dongle_flash(0x800, 141, flash, 30), 1);
    Bytes f = dev->written.back();
    // 141 data bytes and 2 of address make a payload of 143; length, sync, code and check bytes
    // add 6. The sum covers the code and payload, 144 bytes.
    EXPECT_EQ(f.size(), 149u);
    EXPECT_EQ(pro_crc16(f.data() + 3, 144), f[147] << 8 | f[148]);

    // The responder knows no answer to 119 and the call still gives 0, so the text is sent without
    // waiting for a confirmation.
    EXPECT_EQ(pro_dongle_text("$x", 2), 0);
    EXPECT_EQ(dev->written.back(), make_frame(119, {'$', 'x'}));
}

TEST_F(Frames, BurstBlocksWaitForTheSlotAndCountDown)
{
    // Needs the feeder thread: the second block waits in the parser until the first has been
    // fetched, which cannot happen while the fetching thread is still inside write.
    attach(true);
    dev->respond = [](const Bytes &f) -> Bytes {
        if (f[3] == 111) return make_frame(112, {});
        Bytes out;
        for (int i = 0; i < 3; ++i) {  // the dongle delivers three blocks for one request
            Bytes block = answer(f, 119, Bytes(128, uint8_t(i + 1)));
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    };
    ASSERT_EQ(pro_burst(2), 0);
    uint8_t buf[128];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The last argument is 0 for the first block, which sends the request, and 1 for the
        // others, which just wait for the next delivery.
        ASSERT_EQ(pro_read_data(kLogger, 0, 128, buf, 500, i > 0), 1);
        EXPECT_EQ(buf[0], i + 1);
        // The order for 2 opened the count at 3, and each block taken lowers it: 2, 1, 0.
        EXPECT_EQ(mx::pro::burst_count(), 2 - i);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the next block waits meanwhile
    }
    EXPECT_EQ(dev->written.size(), 2u);  // burst order and one request
    // The burst is used up, so nothing is left to fetch and the wait ends with 0.
    EXPECT_EQ(pro_read_data(kLogger, 0, 128, buf, 20, 1), 0);
}

TEST_F(Frames, WithoutBurstASecondReplyIsDropped)
{
    attach(true);
    dev->respond = [](const Bytes &f) {
        Bytes out = answer(f, 119, Bytes(128, 1));
        Bytes again = answer(f, 119, Bytes(128, 2));
        out.insert(out.end(), again.begin(), again.end());
        return out;
    };
    uint8_t buf[128];
    ASSERT_EQ(pro_read_data(kLogger, 0, 128, buf, 500, 0), 1);
    // Without this the copy could arrive during the second wait, where it would be taken as a
    // proper reply.
    dev->settle();  // the copy has arrived (on a loaded machine it may come late)
    EXPECT_EQ(pro_read_data(kLogger, 0, 128, buf, 20, 1), 0);  // the copy did not wait
}

TEST_F(Frames, TextMessageGoesToTheRingBuffer)
{
    // The ring belongs to the library, so text from earlier tests is read out first.
    while (bk_asciibuffer_get() >= 0) {}
    // Packet code 0 is a text. It is stored behind the sender in six hex digits and the sequence
    // number, and the sender's entry in hello_list is flagged.
    feed(make_radio(0, 7, 0x01A2B3, 0, {'O', 'K'}));
    std::string got;
    for (int c; (c = bk_asciibuffer_get()) >= 0;) got += char(c);
    EXPECT_EQ(got, "#01A2B3 (07): OK");
    bool marked = false;
    for (auto &e : hello_list)
        if (e.sno == 0x01A2B3) marked = (mx::load(e.flags) & HELLO_MSG) != 0;
    EXPECT_TRUE(marked);
}

TEST_F(Frames, RingBufferWrapsAndLosesWhatWasOverwritten)
{
    while (bk_asciibuffer_get() >= 0) {}
    std::string chunk(1000, 'a');
    for (int i = 0; i < 9; ++i) mx::pro::ascii_put(chunk.data(), int(chunk.size()));
    mx::pro::ascii_put("0123456789", 10);
    int n = 0, last = -1;
    for (int c; (c = bk_asciibuffer_get()) >= 0;) ++n, last = c;
    // 9 * 1000 + 10 characters fit, so nothing may be missing.
    EXPECT_EQ(n, 9010);
    EXPECT_EQ(last, '9');
    mx::pro::ascii_put(std::string(9999, 'x').data(), 9999);
    mx::pro::ascii_put("yz", 2);  // the writer overtakes the reader: one full turn is gone
    std::string rest;
    for (int c; (c = bk_asciibuffer_get()) >= 0;) rest += char(c);
    // 9999 + 2 characters were written and one is left, so a full turn is 10000. After "y" the
    // writer stands where the reader is, which looks like an empty ring, and "z" is the first
    // character beyond it.
    EXPECT_EQ(rest, "z");
}

TEST_F(Frames, IdentityFrameSetsVersionAndBand)
{
    // The band comes from the number in the text, the version from the digits after V. 905 is kept
    // as 905 but named 915 MHz, dashes count as 433 without a suffix, and an unknown band gives 0.
    struct Case {
        const char *text;
        int frq, ver_h, ver_l;
        const char *suffix;
    } cases[] = {
        {"*DG 2.4GHz    V3.05", 2400, 3, 5, " 2.4 GHz"},
        {"*DG 433MHz    V2.10", 433, 2, 10, " 433 MHz"},
        {"*DG 868MHz    V3.01", 868, 3, 1, " 868 MHz"},
        {"*DG 915MHz    V3.01", 915, 3, 1, " 915 MHz,250kBit"},
        {"*DG 905MHz    V3.01", 905, 3, 1, " 915 MHz"},
        {"*DG ------    V1.16", 433, 1, 16, ""},
        {"*DG 123MHz    V3.01", 0, 3, 1, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The suffix is appended to this global name, so it must be restored before each case or
        // the suffixes would pile up.
        std::strcpy(dongle_szPortName, "Wireless Dongle");
        // 0 stands for a band not known yet, the state in which an identity frame extends the
        // name.
        pc_dong_frq = 0;
        int count = don_res_cnt;
        while (bk_asciibuffer_get() >= 0) {}
        feed(make_frame(103, Bytes(c.text, c.text + std::strlen(c.text))));
        EXPECT_EQ(pc_dong_frq, c.frq);
        EXPECT_EQ(pc_dong_ver_h, c.ver_h);
        EXPECT_EQ(pc_dong_ver_l, c.ver_l);
        EXPECT_EQ(don_res_cnt, count + 1);
        EXPECT_EQ(std::string(dongle_szPortName), std::string("Wireless Dongle") + c.suffix);
        std::string ring;
        for (int ch; (ch = bk_asciibuffer_get()) >= 0;) ring += char(ch);
        EXPECT_EQ(ring, std::string(c.text) + "\n");
    }
    // Once the band is known a second identity frame appends nothing.
    feed(make_frame(103, Bytes({'*', 'D', 'G', ' ', '8', '6', '8', 'M', 'H', 'z', ' ', ' ', ' ', ' ', 'V', '3',
                                '.', '0', '1'})));
    // The last case of the table left the band at 0 and the name without a suffix. The first of
    // these two frames therefore adds " 868 MHz", and this one must leave the name as it is.
    feed(make_frame(103, Bytes({'*', 'D', 'G', ' ', '8', '6', '8', 'M', 'H', 'z', ' ', ' ', ' ', ' ', 'V', '3',
                                '.', '0', '1'})));
    EXPECT_EQ(std::string(dongle_szPortName), "Wireless Dongle 868 MHz");
}

TEST_F(Frames, RadioTestAndItsAnswer)
{
    dev->respond = [](const Bytes &f) {
        Sent s = parse_sent(f);
        // The partner at address 2 sends the data back under code 3; pro_radio_test gives 0 when
        // it matches.
        return make_radio(kPc, uint8_t(s.seq), 0x000002, 3, s.args);
    };
    EXPECT_EQ(pro_radio_test(130), 0);
    Sent s = parse_sent(dev->written.back());
    EXPECT_EQ(s.frame_code, 110);
    EXPECT_EQ(s.dest, 2);
    EXPECT_EQ(s.seq, 0xFF);
    EXPECT_EQ(s.code, 2);
    EXPECT_EQ(s.args.size(), 130u);

    // The answering side: a test packet arrives while we wait, we send its data back.
    attach(true);
    std::thread partner([] {
        // Leaves pro_radio_answer time to start waiting; a packet that came earlier would find
        // nobody expecting it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        feed(make_radio(2, 0xFF, 0x00BEEF, 2, {9, 8, 7}));
    });
    // Returns the number of data bytes sent back.
    EXPECT_EQ(pro_radio_answer(1000), 3);
    partner.join();
    Sent back = parse_sent(dev->written.back());
    EXPECT_EQ(back.frame_code, 110);
    // The answer goes to the sender of the test packet, not to the fixed address 2.
    EXPECT_EQ(back.dest, 0x00BEEF);
    EXPECT_EQ(back.seq, 0xFF);
    EXPECT_EQ(back.code, 3);
    EXPECT_EQ(back.args, (Bytes{9, 8, 7}));
    EXPECT_EQ(pro_radio_answer(20), -1);
}

TEST_F(Frames, NoiseNeverBreaksTheParser)
{
    // Random bytes with frames in between: every frame after noise is still found eventually.
    uint32_t x = 12345;
    // A fixed start value gives the same noise in every run, so a failure can be repeated. Bits 16
    // to 23 are used because the low bits of such a generator repeat after a few steps.
    auto rnd = [&] { return x = x * 1103515245u + 12345u, uint8_t(x >> 16); };
    int found = 0;
    for (int round = 0; round < 200; ++round) {
        Bytes noise(rnd() % 40);
        for (auto &b : noise) b = rnd();
        // Opens the slot during the noise as well, so a chance frame in it meets the same path as
        // a real one.
        pro_send(-1, 0, 108, 0, 0, -1);
        feed(noise);
        // A frame may be swallowed by a noise length byte; 150 bytes of zeros flush any body.
        feed(Bytes(150, 0));
        // After 150 zeros a body of at most 149 bytes has ended, and further zeros are refused as
        // lengths, so the parser is back at the start of a frame. Arming again also clears
        // anything the noise put in the slot.
        pro_send(-1, 0, 108, 0, 0, -1);
        feed(make_frame(108, {uint8_t(round)}));
        // The round number in the payload proves that the slot holds this round's frame and not an
        // older one; 199 still fits a byte.
        found += mx::load(replybuf[0]) != 0 && replybuf[3] == 108 && replybuf[4] == uint8_t(round);
    }
    EXPECT_EQ(found, 200);
}

}  // namespace
