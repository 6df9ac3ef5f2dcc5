// Starts build/bin/tavosim for a test: on a free loopback port, with a scenario, in fast mode by
// default. Reads the "listening on rfc2217://127.0.0.1:PORT" line of each dongle from the
// simulator's stdout (sent to a temporary file, so a chatty simulator can never block on a full
// pipe), points TAVO_DONGLE at the first dongle and stops the simulator on destruction.
//
//   SimRunner sim("test_plain.json");       // tests/data/scenarios/, then tavosim/scenarios/
//   ASSERT_TRUE(sim.start()) << sim.error();
//   auto own = SimRunner::from_json(R"({...})");  // a scenario written by the test
//   bk_start(0, 0); ...
#ifndef TAVO_TESTS_SIM_RUNNER_H
#define TAVO_TESTS_SIM_RUNNER_H

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

#ifndef TAVO_TESTDATA_DIR
#define TAVO_TESTDATA_DIR TAVO_SOURCE_DIR "/tests/data"
#endif

class SimRunner {
public:
    explicit SimRunner(std::string scenario, std::vector<std::string> args = {"--fast"}, int dongles = 1)
        : scenario_(std::move(scenario)), args_(std::move(args)), dongles_(dongles)
    {
    }

    // A scenario given as JSON text (written to a temporary file, removed with the runner).
    static std::unique_ptr<SimRunner> from_json(const std::string &json,
                                                std::vector<std::string> args = {"--fast"}, int dongles = 1)
    {
        char path[] = "/tmp/tavosim-scenario-XXXXXX.json";
        int fd = mkstemps(path, 5);
        if (fd >= 0) {
            if (write(fd, json.data(), json.size()) != ssize_t(json.size())) path[0] = 0;
            close(fd);
        }
        auto sim = std::make_unique<SimRunner>(path, std::move(args), dongles);
        sim->temp_scenario_ = path;
        return sim;
    }
    SimRunner(const SimRunner &) = delete;
    SimRunner &operator=(const SimRunner &) = delete;
    ~SimRunner()
    {
        stop();
        if (!temp_scenario_.empty()) std::remove(temp_scenario_.c_str());
    }

    // Starts the simulator and waits (up to timeout) for every dongle's listening line.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        std::string path = find_scenario(scenario_);
        if (path.empty()) return failed("scenario not found: " + scenario_);
        char out[] = "/tmp/tavosim-out-XXXXXX";
        int fd = mkstemp(out);
        if (fd < 0) return failed("cannot create the output file");
        out_path_ = out;

        std::vector<std::string> argv_s = {TAVOSIM_BIN, "--scenario", path, "--port", "0"};
        argv_s.insert(argv_s.end(), args_.begin(), args_.end());
        std::vector<char *> argv;
        for (auto &a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fd, STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, fd);
        int rc = posix_spawn(&pid_, TAVOSIM_BIN, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fd);
        if (rc != 0) {
            pid_ = -1;
            return failed(std::string("cannot start ") + TAVOSIM_BIN);
        }

        auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            read_urls();
            if (int(urls_.size()) >= dongles_) {
                setenv("TAVO_DONGLE", urls_[0].c_str(), 1);
                return true;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return failed("tavosim ended before listening");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop();
        return failed("tavosim did not report its port(s) in time");
    }

    // Ends the simulator (SIGTERM, then SIGKILL after 3 s) and removes TAVO_DONGLE.
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 300; ++i) {
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (pid_ > 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                pid_ = -1;
            }
            unsetenv("TAVO_DONGLE");
        }
        if (!out_path_.empty()) {
            std::remove(out_path_.c_str());
            out_path_.clear();
        }
    }

    const std::vector<std::string> &urls() const { return urls_; }
    std::string url(size_t i = 0) const { return i < urls_.size() ? urls_[i] : std::string(); }
    // The port of dongle i (0 when unknown).
    int port(size_t i = 0) const
    {
        std::string u = url(i);
        size_t c = u.rfind(':');
        return c == std::string::npos ? 0 : std::atoi(u.c_str() + c + 1);
    }
    // Points TAVO_DONGLE at dongle i.
    void use(size_t i) const { setenv("TAVO_DONGLE", url(i).c_str(), 1); }
    const std::string &error() const { return error_; }

    static std::string find_scenario(const std::string &name)
    {
        namespace fs = std::filesystem;
        if (fs::path(name).is_absolute()) return fs::exists(name) ? name : std::string();
        for (const char *dir : {TAVO_TESTDATA_DIR "/scenarios/", TAVO_SOURCE_DIR "/tavosim/scenarios/"}) {
            fs::path p = fs::path(dir) / name;
            if (fs::exists(p)) return p.string();
        }
        return {};
    }

private:
    bool failed(std::string why)
    {
        error_ = std::move(why);
        return false;
    }

    void read_urls()
    {
        static const std::string key = "listening on ";
        std::ifstream in(out_path_);
        std::string line;
        urls_.clear();
        while (std::getline(in, line)) {
            size_t at = line.find(key);
            if (at == std::string::npos || in.eof()) continue;  // skip a half-written last line
            std::string url = line.substr(at + key.size());
            while (!url.empty() && (url.back() == '\r' || url.back() == ' ')) url.pop_back();
            urls_.push_back(url);
        }
    }

    std::string scenario_;
    std::vector<std::string> args_;
    int dongles_;
    pid_t pid_ = -1;
    std::string out_path_;
    std::string temp_scenario_;
    std::string error_;
    std::vector<std::string> urls_;
};

#endif
