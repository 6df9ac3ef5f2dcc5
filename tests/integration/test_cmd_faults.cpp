// Fault campaign: many uploads through a simulated dongle that loses packets, adds line noise
// and spoils check sums (seeded, so every run sees the same faults). Whatever happens, the work
// file is the image and the memory byte for byte, or, when the upload did not succeed, a strict
// prefix of that, or absent. A block lost on the way is asked for again: the Retry question is
// for a logger that went silent, and none does here.
#include "test_cmd_fixture.h"

namespace {

using namespace cmdtest;

constexpr int kSerial = 0x1A2B3C;
constexpr size_t kMemory = 4000;

std::string faulty_world(Session &s, const Bytes &memory, int seed)
{
    rawtest::Image img;
    img.sno = kSerial;
    img.periode = 86400;
    img.flash_sapos = uint32_t(memory.size());
    img.channels.resize(2);
    Bytes file = img.bytes();
    file[VP_MAP_USERDATA + VP_UD_STOP_MODE] = 123;
    file.insert(file.end(), memory.begin(), memory.end());
    s.put("memory.z2d", file);
    return fill(R"({
  "name": "fault campaign", "seed": {seed},
  "dongles": [ { "address": "0xA00001", "band": "868MHz",
                 "faults": { "loss_rate": 0.005, "noise_rate": 0.02, "noise_bytes": 4, "bad_crc_rate": 0.015 } } ],
  "loggers": [ { "serial": "0x1A2B3C", "memory": { "z2d": "memory.z2d", "z2d_image": true },
                 "faults": { "loss_rate": 0.005, "bad_crc_rate": 0.005 } } ]
})",
                {{"seed", std::to_string(seed)}});
}

TEST(CmdFaultCampaign, EveryWorkFileIsExactOrVisiblyIncomplete)
{
    int complete = 0;
    const int runs = 8;
    for (int seed = 1; seed <= runs; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Session s;
        Bytes memory = random_bytes(kMemory, uint32_t(100 + seed));
        ASSERT_TRUE(s.start(faulty_world(s, memory, seed)));
        s.messages().answer(MSG_ID_RETRY);

        int id = -1;
        for (int attempt = 0; attempt < 5 && id != 0; ++attempt) id = s.identify(kSerial);
        ASSERT_EQ(id, 0) << "no identification in 5 attempts";

        int result = s.run(BK_UPLOAD_FULL, 240000);
        ASSERT_NE(result, -100) << "the upload did not end";
        EXPECT_TRUE(s.messages().questions().empty()) << "a lost block was taken for a lost connection";
        size_t image = VP_MAP_SENSORDATA + size_t(vp_dinfo.osdata.anz_lkan) * vp_dinfo.osdata.size_lkan;
        if (!fs::exists(gl_workd)) {
            EXPECT_NE(result, BK_OK);
            continue;
        }
        Bytes file = s.work_file();
        ASSERT_GE(file.size(), image);
        Bytes got(file.begin() + long(image), file.end());
        ASSERT_LE(got.size(), memory.size());
        auto diff = std::mismatch(got.begin(), got.end(), memory.begin());
        EXPECT_TRUE(diff.first == got.end())
            << "memory bytes differ from address " << (diff.first - got.begin()) << " (result " << result << ")";
        EXPECT_EQ(get_bigend_u16(file.data() + VP_HA_LENGTH), get_bigend_u16(vp_dinfo.map + VP_HA_LENGTH));
        if (result == BK_OK) {
            EXPECT_EQ(got.size(), memory.size());
            ++complete;
        } else {
            EXPECT_LT(got.size(), memory.size())
                << "a failed upload left a complete file (result " << result << ")";
        }
    }
    // Retry is always answered: nearly every upload gets through in the end.
    EXPECT_GE(complete, runs - 2);
}

}  // namespace
