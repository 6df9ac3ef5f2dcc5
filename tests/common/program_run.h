// Runs a program as a script would: stdin from /dev/null, stdout and stderr into files (never
// a full pipe), an optional Ctrl-C after a delay; returns the exit code and both outputs.
#ifndef TESTS_COMMON_PROGRAM_RUN_H
#define TESTS_COMMON_PROGRAM_RUN_H

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace progrun {

struct Outcome {
    int code = -1;
    std::string out, err;
};

inline std::string slurp(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Starts argv (argv[0] a path) with stdin from /dev/null and stdout, stderr into the files named,
// emptied first unless append; the process id, or -1.
inline pid_t spawn_logged(std::vector<std::string> argv, const std::filesystem::path &out,
                          const std::filesystem::path &err, bool append = false)
{
    std::vector<char *> args;
    for (auto &a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int mode = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), mode, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), mode, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Waits for pid; its exit code, 128 + the signal that ended it, or -1 when it was not ours.
inline int wait_exit(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A program running in the background with its outputs in files; killed if still running at the end.
class Process {
public:
    Process(std::vector<std::string> argv, std::filesystem::path out, std::filesystem::path err,
            bool append = false)
        : out_(std::move(out)), err_(std::move(err)), pid_(spawn_logged(std::move(argv), out_, err_, append))
    {
    }
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    void signal(int sig) const
    {
        if (pid_ > 0) ::kill(pid_, sig);
    }
    // Its exit code as wait_exit gives it; -1 when it never started or was waited for already.
    int wait()
    {
        const int code = wait_exit(pid_);
        pid_ = -1;
        return code;
    }
    std::string out() const { return slurp(out_); }
    std::string err() const { return slurp(err_); }

private:
    std::filesystem::path out_, err_;
    pid_t pid_;
};

// The outputs go to out.txt and err.txt in folder.
inline Outcome run(const std::string &program, std::vector<std::string> args, const std::filesystem::path &folder,
                   std::chrono::milliseconds interrupt_after = std::chrono::milliseconds(0))
{
    const std::filesystem::path out = folder / "out.txt", err = folder / "err.txt";
    args.insert(args.begin(), program);
    Outcome r;
    const pid_t pid = spawn_logged(std::move(args), out, err);
    if (pid < 0) return r;
    if (interrupt_after.count() > 0) {
        std::this_thread::sleep_for(interrupt_after);
        ::kill(pid, SIGINT);
    }
    r.code = wait_exit(pid);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// The memory part of a raw file: after the 66-byte header and the parameter area, whose length
// the header holds at byte 44 (big-endian).
inline std::string memory_part(const std::string &raw)
{
    if (raw.size() < 66) return "";
    const size_t param = (static_cast<unsigned char>(raw[44]) << 8) | static_cast<unsigned char>(raw[45]);
    return raw.size() < 66 + param ? "" : raw.substr(66 + param);
}

}  // namespace progrun

#endif
