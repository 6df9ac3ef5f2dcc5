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

// The outputs go to out.txt and err.txt in folder.
inline Outcome run(const std::string &program, std::vector<std::string> args, const std::filesystem::path &folder,
                   std::chrono::milliseconds interrupt_after = std::chrono::milliseconds(0))
{
    const std::filesystem::path out = folder / "out.txt", err = folder / "err.txt";
    std::vector<std::string> argv_s = {program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    Outcome r;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    if (interrupt_after.count() > 0) {
        std::this_thread::sleep_for(interrupt_after);
        ::kill(pid, SIGINT);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
