// End-to-end upload of 2 MiB from tavosim on the 2.4 GHz band: in real time (the 460800 baud
// line and the air are modelled) against the limit that the frames leave of the line, and in
// --fast mode, where only the library's own cost and the loopback remain.
//
// The line limit: 8N1 carries 46080 bytes/s. Each 128-byte block comes as one frame of 148
// bytes (LEN, C2 55, code, radio packet of 12 + 128 bytes, signal, status, check sum), and each
// burst of 32 blocks costs one more frame (the dongle's 7-byte answer to the burst order).
//
// The air limit: the simulator's 2.4 GHz radio sends 2 Mbit/s; a block is its 140-byte packet
// plus 6 bytes of preamble and sync word, and 800 us of turnaround before the next one. The
// logger sends the blocks of a burst back to back while the dongle passes each on over the
// line, so air and line overlap and the slower of the two bounds the figure: here the line.
// TAVO_BENCH_SIMLOG=FILE keeps the simulator's session log, to see where the time goes.
#include <merix/merix.h>
#include <merix/atomic.hpp>

#include "../tests/common/msg_recorder.h"
#include "../tests/common/raw_builder.h"
#include "../tests/common/sim_runner.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBytes = 2u * 1024 * 1024;
constexpr int kSerial = 0x1A2B3C;

constexpr double line_limit()
{
    const double line = 460800.0 / 10;           // bytes per second, 8N1
    const double per_burst = 32 * 148.0 + 7;     // line bytes towards the PC per burst
    return line * (32 * 128.0) / per_burst;      // memory bytes per second
}

constexpr double air_limit()
{
    const double rate = 2e6;                          // bits per second at 2.4 GHz
    const double block_s = (12 + 128 + 6) * 8 / rate + 800e-6;
    return 128.0 / block_s;                           // memory bytes per second
}

struct World {
    fs::path dir;
    rawtest::Bytes memory;
    std::unique_ptr<SimRunner> sim;
    MsgRecorder quiet;

    bool start(bool fast, std::string &error)
    {
        dir = fs::temp_directory_path() / ("tavo_bench_upload_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::mt19937 rng(42);
        memory.resize(kBytes);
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
        std::ofstream(dir / "scenario.json") << R"({
  "name": "upload benchmark", "seed": 1,
  "dongles": [ { "address": "0xA00001", "version": "3.10", "band": "2.4GHz" } ],
  "loggers": [ { "serial": "0x1A2B3C", "flash_size": 4194304, "band": "2.4GHz",
                 "memory": { "z2d": "memory.z2d", "z2d_image": true } } ]
})";
        std::vector<std::string> args;
        if (fast) args.push_back("--fast");
        if (const char *log = std::getenv("TAVO_BENCH_SIMLOG")) {  // to see where the time goes
            args.push_back("--log");
            args.push_back(log);
        }
        sim = std::make_unique<SimRunner>((dir / "scenario.json").string(), args);
        if (!sim->start(std::chrono::seconds(60))) {
            error = sim->error();
            return false;
        }
        std::string program = (dir / "tavobench").string();
        gl_readini(program.c_str());
        if (bk_start(0, 0) == 1) {
            error = "bk_start could not open the link";
            return false;
        }
        vp_dinfo.nodeinfo.valid = 0;
        vp_dinfo.nodeinfo.sel_sno = kSerial;
        if (run(BK_IDENTIFY) != 0 || vp_dinfo_extract(0) != 0) {
            error = "identification failed";
            return false;
        }
        return true;
    }
    static int run(int cmd)
    {
        bk_set_command(cmd);
        while (mx::load(bk_command) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return mx::load(bk_result);
    }
    bool file_is_exact() const
    {
        std::ifstream in(gl_workd, std::ios::binary);
        rawtest::Bytes f((std::istreambuf_iterator<char>(in)), {});
        size_t image = VP_MAP_SENSORDATA + size_t(vp_dinfo.osdata.anz_lkan) * vp_dinfo.osdata.size_lkan;
        return f.size() == image + memory.size() && std::equal(memory.begin(), memory.end(), f.begin() + long(image));
    }
    ~World()
    {
        if (sim) {
            bk_set_command(BK_EXIT);
            while (mx::load(bk_command) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            sim->stop();
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void upload_2mib(benchmark::State &state, bool fast)
{
    World w;
    std::string error;
    if (!w.start(fast, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        // Timed from the first data block, so that waking the logger does not count.
        mx::store(bk_transfer_total, 0);
        bk_set_command(BK_UPLOAD_FULL);
        while (mx::load(bk_transfer_total) == 0 && mx::load(bk_command) != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        auto t0 = std::chrono::steady_clock::now();
        while (mx::load(bk_command) != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        auto t1 = std::chrono::steady_clock::now();
        double s = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(s);
        seconds += s;
        if (mx::load(bk_result) != 0 || !w.file_is_exact()) {
            state.SkipWithError("the upload failed or its work file differs from the memory");
            return;
        }
    }
    double rate = (kBytes - 128.0) * double(state.iterations()) / seconds;  // the first block is not timed
    state.counters["bytes_per_second"] = rate;
    state.counters["line_limit"] = line_limit();
    state.counters["air_limit"] = air_limit();
    state.counters["ratio_to_line"] = rate / line_limit();
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_Upload2MiB_RealTime(benchmark::State &state)
{
    std::printf("2.4 GHz band: line limit %.0f B/s, air limit %.0f B/s\n", line_limit(), air_limit());
    upload_2mib(state, false);
}
void BM_Upload2MiB_Fast(benchmark::State &state) { upload_2mib(state, true); }

BENCHMARK(BM_Upload2MiB_RealTime)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Upload2MiB_Fast)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
