// Benchmarks against tavosim: a world from a scenario text in a folder of its own, the library's
// engine on its first dongle, and the engine commands the benchmarks need (identify, upload).
#pragma once

#include "../tests/common/sim_runner.h"

#include <merix/atomic.hpp>
#include <merix/merix.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

class SimWorld {
public:
    explicit SimWorld(const std::string &tag)
        : dir_(fs::temp_directory_path() / ("tavo_bench_" + tag + "_" + std::to_string(::getpid())))
    {
        fs::create_directories(dir_);
    }
    ~SimWorld()
    {
        if (engine_) {
            bk_set_command(BK_EXIT);
            while (mx::load(bk_command) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (sim_) sim_->stop();
        std::error_code ec;
        if (!std::getenv("TAVO_BENCH_KEEP")) fs::remove_all(dir_, ec);  // kept: files to look at
    }

    const fs::path &dir() const { return dir_; }

    // Starts tavosim with the scenario and the library's engine; false with error() set.
    bool start(const std::string &scenario_json, std::vector<std::string> args)
    {
        std::ofstream(dir_ / "scenario.json") << scenario_json;
        if (const char *log = std::getenv("TAVO_BENCH_SIMLOG")) {  // to see where the time goes
            args.push_back("--log");
            args.push_back(log);
        }
        sim_ = std::make_unique<SimRunner>((dir_ / "scenario.json").string(), args);
        if (!sim_->start(std::chrono::seconds(120))) return fail(sim_->error());
        std::string program = (dir_ / "tavobench").string();
        gl_readini(program.c_str());
        if (bk_start(0, 0) == 1) return fail("bk_start could not open the link");
        engine_ = true;
        return true;
    }

    // Posts a command and waits until the engine is idle again; returns bk_result.
    static int run(int cmd)
    {
        bk_set_command(cmd);
        while (mx::load(bk_command) != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        return mx::load(bk_result);
    }

    bool identify(int serial)
    {
        vp_dinfo.nodeinfo.valid = 0;
        vp_dinfo.nodeinfo.sel_sno = serial;
        if (run(BK_IDENTIFY) != 0 || vp_dinfo_extract(0) != 0) return fail("identification failed");
        return true;
    }

    // A full upload of the identified logger, kept as a raw file at `to`.
    bool upload_to(const fs::path &to)
    {
        if (run(BK_UPLOAD_FULL) != 0) return fail("the upload failed");
        std::error_code ec;
        fs::copy_file(gl_workd, to, fs::copy_options::overwrite_existing, ec);
        return !ec || fail("cannot keep the uploaded file");
    }

    const std::string &error() const { return error_; }

private:
    bool fail(std::string why)
    {
        error_ = std::move(why);
        return false;
    }

    fs::path dir_;
    std::unique_ptr<SimRunner> sim_;
    bool engine_ = false;
    std::string error_;
};

}  // namespace bench
