// The uploads against tavosim: every work file is compared byte for byte with the image the
// library held and the simulated logger's memory, through bursts, refused bursts, blocks lost on
// the air, a logger silent for a moment, lost connections with both answers, and cancel.
#include "test_cmd_fixture.h"

namespace {

using namespace cmdtest;

constexpr int kSerial = 0x1A2B3C;

// A logger whose image and memory come from a .z2d file, so that the test knows every byte.
struct Memory {
    Bytes bytes;
    uint32_t incpos = 0;
};

std::string upload_scenario(Session &s, const Memory &m, const std::string &dongle = "",
                            const std::string &logger_faults = "")
{
    rawtest::Image img;
    img.sno = kSerial;
    img.name = "Upload";
    img.periode = 86400;
    img.flash_sapos = uint32_t(m.bytes.size());
    img.rtc_incpos = m.incpos;
    img.channels.resize(3);
    Bytes file = img.bytes();
    file[VP_MAP_USERDATA + VP_UD_STOP_MODE] = 123;  // measures without recording: memory stays put
    file.insert(file.end(), m.bytes.begin(), m.bytes.end());
    s.put("memory.z2d", file);
    std::string logger = R"({ "serial": "0x1A2B3C", "memory": { "z2d": "memory.z2d", "z2d_image": true })";
    if (!logger_faults.empty()) logger += ", \"faults\": { " + logger_faults + " }";
    logger += " }";
    return scenario(logger, dongle);
}

// The work file must be the image the library held, then memory[from, to), nothing else. A
// reconnection refreshes the header in memory only, so its clock fields may differ from the file.
void expect_work_file(const Session &s, const Bytes &memory, uint32_t from, uint32_t to)
{
    Bytes file = s.work_file();
    size_t image = VP_MAP_SENSORDATA + size_t(vp_dinfo.osdata.anz_lkan) * vp_dinfo.osdata.size_lkan;
    ASSERT_EQ(file.size(), image + (to - from));
    Bytes held(vp_dinfo.map, vp_dinfo.map + image), written(file.begin(), file.begin() + long(image));
    for (Bytes *b : {&held, &written}) {
        std::fill_n(b->begin() + VP_HA_SERVERZEIT, 8, 0);  // serverzeit, devicezeit
        std::fill_n(b->begin() + VP_HA_NEXT_WAKE, 4, 0);
    }
    EXPECT_EQ(written, held) << "image";
    Bytes want(memory.begin() + from, memory.begin() + to);
    Bytes got(file.begin() + long(image), file.end());
    if (got != want) {
        size_t i = 0;
        while (i < got.size() && got[i] == want[i]) ++i;
        FAIL() << "memory differs from byte " << i << " (address " << from + i << ")";
    }
}

// Data requests (radio code 120) after mark: address and length.
std::vector<std::pair<uint32_t, int>> data_requests(const Session &s, size_t mark)
{
    std::vector<std::pair<uint32_t, int>> out;
    for (auto &p : s.sent_packets(120, mark)) {
        Bytes a = p.radio_args();
        if (a.size() == 5) out.push_back({get_bigend_u32(a.data()), a[4]});
    }
    return out;
}

// Burst orders (frame 111) after mark: the counts.
std::vector<int> burst_orders(const Session &s, size_t mark)
{
    std::vector<int> out;
    auto frames = s.sent_frames();
    for (size_t i = mark; i < frames.size(); ++i)
        if (frames[i].code == 111 && frames[i].payload.size() == 1) out.push_back(frames[i].payload[0]);
    return out;
}

// The simulator's counters of the end of the session (Session::stop writes them to its log).
struct SimCounters {
    unsigned long long bursts = 0, given_up = 0, wakes = 0, requests = 0, asked_again = 0, blocks = 0, faults = 0;
};

SimCounters sim_counters(Session &s)
{
    s.stop();
    SimCounters c;
    unsigned long long frames, bad, unknown, to_pc, restarts;
    for (auto &line : s.log_lines("frames from PC"))
        std::sscanf(
            line.c_str() + line.find("frames from PC"),
            "frames from PC %llu (bad %llu, unknown %llu), to PC %llu, restarts %llu, bursts %llu (given up "
            "%llu)",
            &frames, &bad, &unknown, &to_pc, &restarts, &c.bursts, &c.given_up);
    for (auto &line : s.log_lines("data requests"))
        std::sscanf(line.c_str() + line.find("wakes"),
                    "wakes %llu, data requests %llu (asked again %llu), data blocks %llu, faults %llu", &c.wakes,
                    &c.requests, &c.asked_again, &c.blocks, &c.faults);
    return c;
}

// Bursts are a setting of the process that a refusing dongle switches off; a dump on a dongle of
// its own switches them on again (its first order shows it), and is cancelled there.
void bursts_on()
{
    Session s;
    ASSERT_TRUE(s.start(scenario(R"({ "serial": "0x1A2B3C", "memory": { "lines": 2000 } })")));
    ASSERT_EQ(s.identify(kSerial), 0);
    const size_t mark = s.mark();
    s.post(BK_UPLOAD_DUMP);
    ASSERT_TRUE(Session::wait_for([&] { return !burst_orders(s, mark).empty(); }, 10000));
    bk_set_command(BK_CANCEL);
    ASSERT_TRUE(Session::wait_idle(10000));
}

TEST(CmdUpload, FullIncrementalAndDump)
{
    Memory m{random_bytes(5000, 1), 3000};
    Session s;
    ASSERT_TRUE(s.start(upload_scenario(s, m)));
    ASSERT_EQ(s.identify(kSerial), 0);

    EXPECT_EQ(s.run(BK_UPLOAD_NEW), BK_OK) << Session::pending();
    expect_work_file(s, m.bytes, 3000, 5000);
    EXPECT_EQ(get_bigend_u32(s.work_file().data() + VP_HA_RTC_INCPOS), 3000u);  // where it starts

    EXPECT_EQ(s.run(BK_UPLOAD_FULL), BK_OK) << Session::pending();
    expect_work_file(s, m.bytes, 0, 5000);
    EXPECT_EQ(bk_transfer_total, 5000);
    EXPECT_EQ(bk_transfer_percent, 100);
    EXPECT_NEAR(bk_rssi, 190, 3);  // the scenario's signal

    // The file is a raw data file the decoders take as it is.
    EXPECT_EQ(vp_read_raw(gl_workd, 1), 5000);
    EXPECT_EQ(vp_dinfo_extract(0), 0);
    EXPECT_EQ(vp_dinfo.osdata.sno, uint32_t(kSerial));

    Bytes dump = m.bytes;
    dump.resize(500000, 0xFF);  // erased beyond the write position
    EXPECT_EQ(s.run(BK_UPLOAD_DUMP), BK_OK) << Session::pending();
    expect_work_file(s, dump, 0, 500000);
}

TEST(CmdUpload, NothingToUploadLeavesNoWorkFile)
{
    struct Case {
        const char *name;
        size_t bytes;
        uint32_t incpos;
        int cmd;
        const char *text;
    } cases[] = {
        {"all_uploaded", 2000, 2000, BK_UPLOAD_NEW, "No new Data on the Logger"},
        {"empty_memory", 0, 0, BK_UPLOAD_FULL, "No Data on the Logger"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        Memory m{random_bytes(c.bytes, 2), c.incpos};
        ASSERT_TRUE(s.start(upload_scenario(s, m)));
        ASSERT_EQ(s.identify(kSerial), 0);
        std::ofstream(gl_workd) << "an old upload";
        EXPECT_EQ(s.run(c.cmd), BK_NO_DATA);
        EXPECT_EQ(Session::pending(), c.text);
        EXPECT_FALSE(fs::exists(gl_workd));
    }
}

TEST(CmdUpload, BurstArithmetic)
{
    struct Case {
        const char *name;
        size_t bytes;
        std::vector<int> bursts;
        std::vector<std::pair<uint32_t, int>> requests;
    } cases[] = {
        // a burst of 2 (one further block ordered), then the 44 bytes left requested explicitly
        {"300", 300, {1}, {{0, 128}, {256, 44}}},
        // a burst of 2; its second block is the last 128 bytes and is requested anyway
        {"256", 256, {1}, {{0, 128}, {128, 128}}},
        {"128", 128, {}, {{0, 128}}},
        // 40 blocks: 32 in one burst, then a burst of 8 of which the last is requested
        {"5120", 5120, {31, 7}, {{0, 128}, {4096, 128}, {4992, 128}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        Memory m{random_bytes(c.bytes, 3), 0};
        ASSERT_TRUE(s.start(upload_scenario(s, m)));
        ASSERT_EQ(s.identify(kSerial), 0);
        size_t mark = s.mark();
        ASSERT_EQ(s.run(BK_UPLOAD_FULL), BK_OK) << Session::pending();
        expect_work_file(s, m.bytes, 0, uint32_t(c.bytes));
        EXPECT_EQ(burst_orders(s, mark), c.bursts);
        EXPECT_EQ(data_requests(s, mark), c.requests);
    }
}

TEST(CmdUpload, RefusedBurstFetchesBlockByBlockUntilADump)
{
    Memory m{random_bytes(1000, 4), 0};
    Session s;
    ASSERT_TRUE(s.start(upload_scenario(s, m, "\"faults\": { \"refuse_burst\": true }")));
    ASSERT_EQ(s.identify(kSerial), 0);

    size_t mark = s.mark();
    s.messages().clear();
    ASSERT_EQ(s.run(BK_UPLOAD_FULL), BK_OK) << Session::pending();
    expect_work_file(s, m.bytes, 0, 1000);
    // Three orders unconfirmed: a refusal, not one confirmation lost on a noisy line.
    EXPECT_EQ(burst_orders(s, mark).size(), 3u);
    EXPECT_EQ(data_requests(s, mark).size(), 8u);
    auto beeps = s.messages().beeps();
    EXPECT_EQ(std::count(beeps.begin(), beeps.end(), MSG_BEEP_ERROR), 1);

    // The setting holds for the next upload ...
    mark = s.mark();
    ASSERT_EQ(s.run(BK_UPLOAD_FULL), BK_OK);
    EXPECT_TRUE(burst_orders(s, mark).empty());
    EXPECT_EQ(data_requests(s, mark).size(), 8u);
    // ... until a dump switches bursts on again.
    mark = s.mark();
    s.post(BK_UPLOAD_DUMP);
    ASSERT_TRUE(Session::wait_for([&] { return !burst_orders(s, mark).empty(); }, 10000));
    bk_set_command(BK_CANCEL);
    ASSERT_TRUE(Session::wait_idle(10000));
    EXPECT_EQ(bk_result, BK_CANCELLED);
}

// A block lost on the air is asked for again at once, from its address, with a new burst: no
// reconnection, no question, and the file is exact.
TEST(CmdUpload, LostBlocksAreAskedForAgainWithoutTheQuestion)
{
    using Requests = std::vector<std::pair<uint32_t, int>>;
    struct Case {
        const char *name;
        std::string lose_at;
        std::vector<int> bursts;
        Requests requests;
        unsigned given_up;  // bursts the dongle gave up at the missing block
    } cases[] = {
        {"inside a burst", "640", {31, 31, 31}, {{0, 128}, {640, 128}, {4736, 128}, {8832, 128}, {8960, 40}}, 1},
        {"the answer to a request",
         "0",
         {31, 31, 31, 5},
         {{0, 128}, {0, 128}, {4096, 128}, {8192, 128}, {8960, 40}},
         1},
        // nothing comes after it: the dongle never notices, the PC does
        {"the last of a burst", "3968", {31, 31, 6}, {{0, 128}, {3968, 128}, {8064, 128}, {8960, 40}}, 0},
        {"lost again when asked again",
         "640, 640",
         {31, 31, 31, 31},
         {{0, 128}, {640, 128}, {640, 128}, {4736, 128}, {8832, 128}, {8960, 40}},
         2},
    };
    bursts_on();
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Memory m{random_bytes(9000, 8), 0};
        Session s;
        ASSERT_TRUE(s.start(upload_scenario(s, m, "", "\"lose_at\": [" + c.lose_at + "]")));
        ASSERT_EQ(s.identify(kSerial), 0);
        s.messages().answer(MSG_ID_CANCEL);
        size_t mark = s.mark();
        ASSERT_EQ(s.run(BK_UPLOAD_FULL), BK_OK) << Session::pending();
        EXPECT_TRUE(s.messages().questions().empty());
        expect_work_file(s, m.bytes, 0, 9000);
        EXPECT_EQ(data_requests(s, mark), c.requests);
        EXPECT_EQ(burst_orders(s, mark), c.bursts);
        const SimCounters k = sim_counters(s);
        const unsigned lost = unsigned(std::count(c.lose_at.begin(), c.lose_at.end(), ',') + 1);
        EXPECT_EQ(k.faults, lost);
        EXPECT_EQ(k.asked_again, lost);
        EXPECT_EQ(k.requests, data_requests(s, 0).size()) << "each request the PC sent was heard";
        EXPECT_EQ(k.given_up, c.given_up);
        EXPECT_EQ(k.wakes, 2u) << "identify and upload: no reconnection";
    }
}

// A logger silent for less than the block time-out is asked again until it answers.
TEST(CmdUpload, ShortSilenceIsBridgedWithoutTheQuestion)
{
    Memory m{random_bytes(9000, 9), 0};
    Session s;
    ASSERT_TRUE(s.start(upload_scenario(s, m, "", "\"silent_after_blocks\": 20, \"silent_ms\": 1500")));
    ASSERT_EQ(s.identify(kSerial), 0);
    s.messages().answer(MSG_ID_CANCEL);
    const size_t mark = s.mark();
    ASSERT_EQ(s.run(BK_UPLOAD_FULL), BK_OK) << Session::pending();
    EXPECT_TRUE(s.messages().questions().empty());
    expect_work_file(s, m.bytes, 0, 9000);
    // The silence is where one address was asked for several times.
    auto requests = data_requests(s, mark);
    std::sort(requests.begin(), requests.end());
    EXPECT_NE(std::adjacent_find(requests.begin(), requests.end()), requests.end());
    const SimCounters k = sim_counters(s);
    EXPECT_LT(k.requests, data_requests(s, mark).size()) << "the silent logger heard not all of them";
    EXPECT_EQ(k.wakes, 2u) << "identify and upload: no reconnection";
}

// A logger silent for longer gets the reconnection and the question; Retry goes on where the
// transfer stopped.
TEST(CmdUpload, LostConnectionRetryContinuesWhereItStopped)
{
    Memory m{random_bytes(9000, 5), 0};
    Session s;
    ASSERT_TRUE(s.start(upload_scenario(s, m, "", "\"silent_after_blocks\": 20, \"silent_ms\": 6000")));
    ASSERT_EQ(s.identify(kSerial), 0);
    s.messages().answer(MSG_ID_RETRY);
    ASSERT_EQ(s.run(BK_UPLOAD_FULL), BK_OK) << Session::pending();
    EXPECT_EQ(Session::pending(), "");
    auto q = s.messages().questions();
    ASSERT_GE(q.size(), 1u);
    EXPECT_EQ(q[0], "Lost connection... (TW-5)\nRetry?");
    expect_work_file(s, m.bytes, 0, 9000);
    EXPECT_EQ(sim_counters(s).wakes, 3u) << "identify, upload and the reconnection";
}

TEST(CmdUpload, LostConnectionCancelKeepsWhatArrived)
{
    Memory m{random_bytes(9000, 6), 0};
    Session s;
    ASSERT_TRUE(s.start(upload_scenario(s, m, "", "\"silent_after_blocks\": 20, \"silent_ms\": 60000")));
    ASSERT_EQ(s.identify(kSerial), 0);
    s.messages().answer(MSG_ID_CANCEL);
    EXPECT_EQ(s.run(BK_UPLOAD_FULL), BK_ERROR);
    EXPECT_EQ(Session::pending(), "Lost connection, try again... (TW-3)");
    EXPECT_EQ(s.messages().questions().size(), 1u);
    // The blocks that arrived before the logger fell silent, each once, and nothing after.
    uint32_t got = uint32_t(bk_transfer_total);
    EXPECT_GE(got, 20u * 128);
    EXPECT_LT(got, 9000u);
    EXPECT_EQ(got % 128, 0u);
    expect_work_file(s, m.bytes, 0, got);
}

TEST(CmdUpload, CancelDuringTheTransfer)
{
    Memory m{random_bytes(400000, 7), 0};
    Session s;
    ASSERT_TRUE(s.start(upload_scenario(s, m)));
    ASSERT_EQ(s.identify(kSerial), 0);
    s.post(BK_UPLOAD_FULL);
    ASSERT_TRUE(Session::wait_for([] { return mx::load(bk_transfer_total) >= 8192; }, 30000));
    bk_set_command(BK_CANCEL);
    ASSERT_TRUE(Session::wait_idle(10000));
    EXPECT_EQ(bk_result, BK_CANCELLED);
    uint32_t got = uint32_t(mx::load(bk_transfer_total));
    EXPECT_LT(got, 400000u);
    expect_work_file(s, m.bytes, 0, got);
}

}  // namespace
