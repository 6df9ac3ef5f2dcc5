// What every command test against tavosim needs: a scenario written into a fresh program folder,
// the simulator with its session log, the library started on it, commands posted and awaited,
// and the session log read back to count what the simulated dongle received.
#ifndef TAVO_TEST_CMD_FIXTURE_H
#define TAVO_TEST_CMD_FIXTURE_H

#include <merix/merix.h>
#include <merix/atomic.hpp>

#include "msg_recorder.h"
#include "raw_builder.h"
#include "sim_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cmdtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Replaces every "{key}" of text.
inline std::string fill(std::string text, std::initializer_list<std::pair<const char *, std::string>> values)
{
    for (auto &[key, value] : values) {
        std::string k = std::string("{") + key + "}";
        for (size_t at = text.find(k); at != std::string::npos; at = text.find(k, at + value.size()))
            text.replace(at, k.size(), value);
    }
    return text;
}

inline Bytes random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
}

inline Bytes read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// A frame the PC sent, as the session log shows it.
struct SentFrame {
    int code = 0;
    Bytes payload;  // frame bytes 4 .. LEN-2
    int radio_code() const { return payload.size() > 9 ? payload[9] : -1; }
    Bytes radio_args() const  // the packet's arguments
    {
        if (payload.size() < 12) return {};
        return Bytes(payload.begin() + 10, payload.end() - 2);
    }
};

class Session {
public:
    Session()
    {
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("tavo_cmd_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        fs::create_directories(dir_);
    }
    ~Session()
    {
        stop();
        std::error_code ec;
        if (!std::getenv("TAVO_KEEP_SESSIONS")) fs::remove_all(dir_, ec);  // kept for a post-mortem
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    const fs::path &dir() const { return dir_; }
    MsgRecorder &messages() { return rec_; }

    // Writes a file into the program folder (a .z2d the scenario names, for instance).
    std::string put(const std::string &name, const Bytes &bytes) const
    {
        fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }

    // Starts tavosim on the scenario and the library on its first dongle.
    ::testing::AssertionResult start(const std::string &scenario_json, std::vector<std::string> args = {"--fast"},
                                     int dongles = 1)
    {
        std::string path = (dir_ / "scenario.json").string();
        std::ofstream(path) << scenario_json;
        args.push_back("--log");
        args.push_back((dir_ / "sim.log").string());
        sim_ = std::make_unique<SimRunner>(path, args, dongles);
        if (!sim_->start()) return ::testing::AssertionFailure() << sim_->error();
        std::string program = (dir_ / "tavoshell").string();
        gl_readini(program.c_str());
        int r = bk_start(0, 0);
        if (r == 1) return ::testing::AssertionFailure() << "bk_start could not open the link";
        started_ = true;
        return ::testing::AssertionSuccess();
    }

    void stop()
    {
        if (started_) {
            bk_set_command(BK_CANCEL);
            wait_idle(30000);
            bk_set_command(BK_EXIT);
            wait_idle(10000);
            started_ = false;
        }
        if (sim_) sim_->stop();
    }

    SimRunner &sim() { return *sim_; }

    // Posts cmd and waits for the engine to be idle; -100 when it did not end in time (the
    // command is then cancelled).
    int run(int cmd, int timeout_ms = 120000)
    {
        MainMessageSet(nullptr);
        if (bk_set_command(cmd) != 0) return -101;
        if (!wait_idle(timeout_ms)) {
            bk_set_command(BK_CANCEL);
            wait_idle(30000);
            return -100;
        }
        return mx::load(bk_result);
    }
    // Posts cmd and returns at once.
    void post(int cmd)
    {
        MainMessageSet(nullptr);
        bk_set_command(cmd);
    }
    static bool wait_idle(int timeout_ms)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (mx::load(bk_command) != 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Waits until pred() holds; false at the time-out.
    template <class Pred> static bool wait_for(Pred pred, int timeout_ms)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // The pending message of the last command ("" when none).
    static std::string pending() { return msg_pending() ? msg_pending_text() : ""; }

    // Identifies sno and decodes the record; the extract result, or -1000 - bk_result.
    int identify(int sno)
    {
        vp_dinfo.nodeinfo.valid = 0;
        vp_dinfo.nodeinfo.sel_sno = static_cast<uint32_t>(sno);
        int r = run(BK_IDENTIFY);
        if (r != 0) return -1000 - r;
        return vp_dinfo_extract(0);
    }

    Bytes work_file() const { return read_file(gl_workd); }

    // Every frame the PC sent to the first dongle, in order.
    std::vector<SentFrame> sent_frames() const
    {
        std::vector<SentFrame> out;
        std::ifstream in(dir_ / "sim.log");
        std::string line;
        while (std::getline(in, line)) {
            size_t at = line.find(" PC> ");
            if (at == std::string::npos || line.compare(at - 2, 2, "D0") != 0) continue;
            size_t colon = line.find(':', at);
            if (colon == std::string::npos) continue;
            std::istringstream hex(line.substr(colon + 1, line.find(';', colon) - colon - 1));
            Bytes b;
            unsigned v;
            while (hex >> std::hex >> v) b.push_back(static_cast<uint8_t>(v));
            if (b.size() < 6 || b[1] != 0xC2 || b[2] != 0x55) continue;
            SentFrame f;
            f.code = b[3];
            f.payload.assign(b.begin() + 4, b.end() - 2);
            out.push_back(std::move(f));
        }
        return out;
    }
    // The radio packets with radio_code the PC sent (frame 105), from frame number `from` on.
    std::vector<SentFrame> sent_packets(int radio_code, size_t from = 0) const
    {
        std::vector<SentFrame> all = sent_frames(), out;
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].code == 105 && all[i].radio_code() == radio_code) out.push_back(all[i]);
        return out;
    }
    // The number of frames sent so far: a mark for sent_packets.
    size_t mark() const { return sent_frames().size(); }
    // Lines of the session log that contain text (events of the models).
    std::vector<std::string> log_lines(const std::string &text) const
    {
        std::vector<std::string> out;
        std::ifstream in(dir_ / "sim.log");
        std::string line;
        while (std::getline(in, line))
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }

private:
    fs::path dir_;
    MsgRecorder rec_;
    std::unique_ptr<SimRunner> sim_;
    bool started_ = false;
};

// A logger of the scenarios below: serial, channels and what else a test sets, as JSON.
inline std::string scenario(const std::string &loggers, const std::string &dongle_extra = "",
                            const std::string &band = "868MHz")
{
    return fill(
        R"({
  "name": "command test",
  "seed": 7,
  "dongles": [ { "address": "0xA00001", "version": "3.10", "band": "{band}" {extra} } ],
  "loggers": [ {loggers} ]
})",
        {{"band", band}, {"extra", dongle_extra.empty() ? "" : ", " + dongle_extra}, {"loggers", loggers}});
}

// n channels of the given type (JSON array elements).
inline std::string channels(int n, int type = 1)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ", ";
        s += "{ \"type\": " + std::to_string(type) +
             ", \"signal\": { \"kind\": \"constant\", \"base\": " + std::to_string(20 + i) + " } }";
    }
    return s;
}

}  // namespace cmdtest

#endif
