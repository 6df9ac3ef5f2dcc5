// Starts ser2net (when installed) for a test: one RFC 2217 port on loopback in front of a serial
// device, configured by a YAML file of its own, stopped on destruction.
//
//   Ser2net server(pty_slave, free_port(), {"signature: \"Wireless Dongle\""});
//   ASSERT_TRUE(server.running());
#ifndef TAVO_TESTS_SER2NET_RUNNER_H
#define TAVO_TESTS_SER2NET_RUNNER_H

#include "loopback_port.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace ser2net_runner {

using loopback::accepts;
using loopback::free_port;

}  // namespace ser2net_runner

// ser2net serving device as an RFC 2217 port on 127.0.0.1:port. options: further lines of the
// connection's "options:" block; env: "NAME=value" entries added to its environment.
class Ser2net {
public:
    Ser2net(const std::string &device, int port, std::vector<std::string> options = {},
            std::vector<std::string> env = {})
        : port_(port)
    {
        static int counter = 0;
        dir_ = "/tmp/tavo-ser2net-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        mkdir(dir_.c_str(), 0700);
        std::ofstream yaml(dir_ + "/ser2net.yaml");
        yaml << "%YAML 1.1\n---\n"
             << "connection: &tavo\n"
             << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
             << "  connector: serialdev," << device << ",460800n81,local\n"
             << "  options:\n"
             << "    kickolduser: true\n";
        for (auto &o : options) yaml << "    " << o << "\n";
        yaml.close();
        std::vector<std::string> args = {binary(), "-n", "-c", dir_ + "/ser2net.yaml", "-P", dir_ + "/pid"};
        std::vector<char *> argv, envp;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (char **e = environ; *e; ++e) envp.push_back(*e);
        for (auto &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        for (int i = 0; i < 1000 && pid_ > 0 && !ser2net_runner::accepts(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Ser2net()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::remove((dir_ + "/ser2net.yaml").c_str());
        std::remove((dir_ + "/pid").c_str());
        rmdir(dir_.c_str());
    }
    Ser2net(const Ser2net &) = delete;
    Ser2net &operator=(const Ser2net &) = delete;

    bool running() const { return pid_ > 0; }
    std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    static std::string binary()
    {
        for (const char *p : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"})
            if (access(p, X_OK) == 0) return p;
        return {};
    }

private:
    int port_;
    std::string dir_;
    pid_t pid_ = -1;
};

#endif
