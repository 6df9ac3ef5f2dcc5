// End-to-end upload of a full 2 MiB memory from tavosim on the 2.4 GHz band, in real time (the
// 460800 baud line and the air are modelled) and in --fast mode (only the library's own cost and
// the loopback remain). Each run prints the time from the command to the first block (wake-up
// and header) and the throughput from the first block to a quarter, a half and the whole memory.
//
// Limits, in memory bytes per second:
//  - the bare line: 8N1 carries 46080 bytes/s;
//  - the line limit: each 128-byte block comes as one frame of 148 bytes (LEN, C2 55, code,
//    radio packet of 12 + 128 bytes, signal, status, check sum), and each burst of 32 blocks
//    costs one more frame (the dongle's 7-byte answer to the burst order);
//  - the model's floor: a client that awaits each answer (order, its answer, the request, the
//    first block) leaves the line idle between bursts for what the simulator models there: the
//    order's and the request's own line time, the dongle's 100 us per frame, the request's air
//    time with the 800 us turnaround, the logger's 1 ms of work with its turnaround, and the
//    first block's air time with its turnaround. The line then carries the burst back to back.
// Target: at least 0.97 of the line limit in real time.
// TAVO_BENCH_SIMLOG=FILE keeps the simulator's session log, to see where the time goes.
#include "bench_pairs.h"
#include "bench_sim.h"

#include "../tests/common/raw_builder.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

namespace {

constexpr uint32_t kBytes = 2u * 1024 * 1024;
constexpr int kSerial = 0x1A2B3C;
constexpr double kTarget = 0.97;

constexpr double kLineByte = 10.0 / 460800;  // seconds per byte, 8N1
constexpr double kBareLine = 1.0 / kLineByte;

constexpr double line_limit()
{
    const double per_burst = 32 * 148.0 + 7;  // line bytes towards the PC per burst
    return kBareLine * (32 * 128.0) / per_burst;
}

// The simulator's times, whole microseconds as it keeps them.
constexpr double line_us(int bytes) { return double(int64_t(bytes * 10 * 1e6 / 460800)); }
constexpr double air_us(int packet_bytes) { return double(int64_t((packet_bytes + 6) * 8 * 1e6 / 2e6)) + 800; }

constexpr double model_floor()
{
    const double order = line_us(7) + 100, answer = line_us(7);
    const double request = line_us(23) + 100 + air_us(12 + 5);
    const double first_block = 1000 + 800 + air_us(12 + 128);
    const double burst = 32 * line_us(148);
    return 32 * 128.0 * 1e6 / (order + answer + request + first_block + burst);
}

std::string scenario(const bench::fs::path &dir)
{
    std::mt19937 rng(42);
    rawtest::Bytes memory(kBytes);
    for (auto &b : memory) b = uint8_t(rng());
    rawtest::Image img;
    img.sno = kSerial;
    img.periode = 86400;
    img.flash_size = 4u * 1024 * 1024;
    img.flash_sapos = kBytes;
    img.channels.resize(4);
    rawtest::Bytes file = img.bytes();
    file[VP_MAP_USERDATA + VP_UD_STOP_MODE] = 123;  // the memory stays as it is
    file.insert(file.end(), memory.begin(), memory.end());
    std::ofstream(dir / "memory.z2d", std::ios::binary)
        .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
    return R"({
  "name": "upload benchmark", "seed": 1,
  "dongles": [ { "address": "0xA00001", "version": "3.10", "band": "2.4GHz" } ],
  "loggers": [ { "serial": "0x1A2B3C", "flash_size": 4194304, "band": "2.4GHz",
                 "memory": { "z2d": "memory.z2d", "z2d_image": true } } ]
})";
}

// One upload: seconds from the command to the first block, and from the first block to a
// quarter, a half and all of the memory.
struct Run {
    double first = 0;
    double at[3] = {};
    bool ok = false;
};

Run upload_once()
{
    using clock = std::chrono::steady_clock;
    auto since = [](clock::time_point t0) { return std::chrono::duration<double>(clock::now() - t0).count(); };
    Run r;
    mx::store(bk_transfer_total, 0);
    auto t0 = clock::now();
    bk_set_command(BK_UPLOAD_FULL);
    while (mx::load(bk_transfer_total) == 0 && mx::load(bk_command) != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    r.first = since(t0);
    auto t1 = clock::now();
    const uint32_t marks[2] = {kBytes / 4, kBytes / 2};
    for (int i = 0; i < 2; ++i) {
        while (uint32_t(mx::load(bk_transfer_total)) < marks[i] && mx::load(bk_command) != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        r.at[i] = since(t1);
    }
    while (mx::load(bk_command) != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    r.at[2] = since(t1);
    r.ok = mx::load(bk_result) == 0;
    return r;
}

bool work_file_is_exact(const bench::fs::path &dir)
{
    std::ifstream in(gl_workd, std::ios::binary);
    rawtest::Bytes f((std::istreambuf_iterator<char>(in)), {});
    std::ifstream src(dir / "memory.z2d", std::ios::binary);
    rawtest::Bytes want((std::istreambuf_iterator<char>(src)), {});
    size_t image = VP_MAP_SENSORDATA + size_t(vp_dinfo.osdata.anz_lkan) * vp_dinfo.osdata.size_lkan;
    return f.size() == image + kBytes && want.size() >= kBytes &&
           std::equal(f.begin() + long(image), f.end(), want.end() - long(kBytes));
}

// Returns whether the target was met (always true for --fast, which has none).
bool measure(bool fast, int runs)
{
    bench::SimWorld world(fast ? "upload_fast" : "upload");
    if (!world.start(scenario(world.dir()),
                     fast ? std::vector<std::string>{"--fast"} : std::vector<std::string>{}) ||
        !world.identify(kSerial)) {
        std::fprintf(stderr, "upload benchmark: %s\n", world.error().c_str());
        return false;
    }
    std::vector<double> first, rate[3];
    for (int i = 0; i < runs; ++i) {
        Run r = upload_once();
        if (!r.ok || !work_file_is_exact(world.dir())) {
            std::fprintf(stderr, "upload benchmark: the upload failed or its work file differs from the memory\n");
            return false;
        }
        first.push_back(r.first);
        const double bytes[3] = {kBytes / 4.0, kBytes / 2.0, double(kBytes)};
        for (int k = 0; k < 3; ++k) rate[k].push_back((bytes[k] - 128) / r.at[k]);  // the first block is not timed
    }
    std::printf("upload of 2 MiB, %s, %d runs\n", fast ? "--fast" : "real time (2.4 GHz band)", runs);
    bench::Spread f = bench::spread(first);
    std::printf("  command to first block (wake-up, header): median %.1f ms (spread %.1f .. %.1f)\n",
                f.median * 1e3, f.low * 1e3, f.high * 1e3);
    const char *names[3] = {"a quarter", "a half", "the whole"};
    bool met = true;
    for (int k = 0; k < 3; ++k) {
        bench::Spread s = bench::spread(rate[k]);
        std::printf("  %-9s: median %.0f B/s (spread %.0f .. %.0f)", names[k], s.median, s.low, s.high);
        if (!fast) {
            std::printf(
                "; of the line limit %.4f (%.4f .. %.4f), of the model's floor %.4f, of the bare line %.4f",
                s.median / line_limit(), s.low / line_limit(), s.high / line_limit(), s.median / model_floor(),
                s.median / kBareLine);
            if (k == 2) met = s.median / line_limit() >= kTarget;
        }
        std::printf("\n");
    }
    return met;
}

int quiet_box(int, const char *caption, const char *text)
{
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    return MSG_ID_OK;
}

}  // namespace

// --fast: only the --fast part, to look at the library's own cost.
int main(int argc, char **argv)
{
    const bool fast_only = argc > 1 && std::string(argv[1]) == "--fast";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
    msg_set_box_handler(quiet_box);
    std::printf(
        "limits: bare line %.0f B/s, line limit %.0f B/s, model's floor %.0f B/s (%.4f of the line limit)\n",
        kBareLine, line_limit(), model_floor(), model_floor() / line_limit());
    bool met = true;
    if (!fast_only) {
        met = measure(false, bench::pairs_wanted(5));
        std::printf("  target: at least %.2f of the line limit for the whole memory: %s\n", kTarget,
                    met ? "met" : "NOT MET");
    }
    measure(true, bench::pairs_wanted(5));
    // A missed target is a figure, printed above; the exit code says only that it was measured,
    // so that ./tavo bench goes on with the next benchmark.
    (void)met;
    return 0;
}
