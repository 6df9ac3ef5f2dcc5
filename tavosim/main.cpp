// tavosim: command line. Loads the scenario, builds the world, serves every dongle on its own
// RFC 2217 port, prints one "listening on" line per dongle and runs until SIGINT/SIGTERM.
#include "dongle.h"
#include "logger.h"
#include "rfc2217_server.h"
#include "scenario.h"
#include "sim_log.h"
#include "tavo_version.h"
#include "world.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavosim;

namespace {

// A signal handler receives nothing but the signal number, so it reaches the loop through this
// pointer. main sets it before it installs the handlers and clears it before the world is
// destroyed; while it is null a signal does nothing.
EventLoop *g_loop = nullptr;

// Ends the program indirectly: run() returns in main, which then still writes the closing counters
// to the log. Printing or cleaning up does not belong here, since a handler may interrupt any
// code.
extern "C" void on_signal(int)
{
    if (g_loop) g_loop->stop();
}

// Tells only whether stat succeeds: a directory counts as existing, and a path that cannot be
// reached for lack of rights counts as missing.
bool exists(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The shipped scenarios: PREFIX/share/tavosim/scenarios beside an installed tavosim, else the
// source tree's folder (the build tree).
const std::string &scenario_dir()
{
    // The lambda runs once, on the first call; later calls return the same string, so the
    // reference stays valid until the program exits.
    static const std::string dir = [] {
        char exe[PATH_MAX];
        // readlink writes no terminating zero, so the string below is built from the returned
        // length. A failure gives -1 and leads to the build tree's folder.
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            std::string prefix(exe, size_t(n));
            // Cuts two path parts: /usr/local/bin/tavosim becomes /usr/local/bin, then /usr/local.
            // Without a slash rfind returns npos, and min then leaves the string as it is.
            for (int up = 0; up < 2; ++up) prefix.resize(std::min(prefix.size(), prefix.rfind('/')));
            std::string installed = prefix + "/share/tavosim/scenarios";
            if (exists(installed)) return installed;
        }
        return std::string(TAVOSIM_SCENARIO_DIR);
    }();
    return dir;
}

// The scenarios shipped in the scenario folder, by name without ".json".
std::string shipped_scenarios()
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(scenario_dir().c_str())) {
        while (const dirent *e = readdir(dir)) {
            std::string n = e->d_name;
            // The length test comes first: it keeps the subtraction from wrapping around and drops
            // a file called just ".json", whose name would be empty.
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0)
                names.push_back(n.substr(0, n.size() - 5));
        }
        closedir(dir);
    }
    // readdir returns entries in no defined order; sorting keeps the help text and the error
    // message stable.
    std::sort(names.begin(), names.end());
    std::string list;
    for (const auto &n : names) list += (list.empty() ? "" : ", ") + n;
    return list.empty() ? "none" : list;
}

void usage(std::FILE *out)
{
    // The text is a format string: its two %s take the scenario folder and the list of shipped
    // names, in that order, and a literal percent sign added here must be doubled.
    std::fprintf(out,
                 "usage: tavosim [options]\n"
                 "Simulates wireless dongles and data loggers; every dongle is a serial port\n"
                 "served over RFC 2217 (rfc2217://HOST:PORT). Prints one line\n"
                 "'listening on rfc2217://HOST:PORT' per dongle, then runs until Ctrl-C or SIGTERM.\n\n"
                 "  --scenario FILE  world description (JSON), default %s/demo.json;\n"
                 "                   a bare name is also looked up in that folder\n"
                 "                   (shipped: %s)\n"
                 "  --host ADDR      address to listen on, default 127.0.0.1\n"
                 "  --port N         port of the first dongle, 0 = any free one (default);\n"
                 "                   further dongles take the next free ports\n"
                 "  --fast           answer as soon as the protocol allows (tests)\n"
                 "                   (default: real time, the serial line and the air are modelled)\n"
                 "  --log FILE       write every frame of both directions with a time stamp\n"
                 "  --signature TEXT what the ports answer to a signature request, default\n"
                 "                   'Wireless Dongle'; --signature= answers an empty one\n"
                 "  --help           this text\n"
                 "  --version        the version of this build\n"
                 "An option's value may also follow an '=': --port=7000.\n"
                 "The scenario format is described in tavosim/README.md.\n"
                 "exit codes: 0 stopped, 1 a dongle's port could not be served, 2 bad command line,\n"
                 "scenario or log file.\n\n"
                 "examples:\n"
                 "  tavosim --port 0 --fast\n"
                 "  tavosim --scenario test_two_dongles --port 7000 --log session.log\n"
                 "  TAVO_DONGLE=rfc2217://127.0.0.1:7000 tavocli list\n",
                 scenario_dir().c_str(), shipped_scenarios().c_str());
}

// The first match wins: a path that exists from the current directory comes before a shipped
// scenario of the same name. "test_two_dongles" ends as test_two_dongles.json in the scenario
// folder. An argument with a slash is never looked up there, and one that is found nowhere comes
// back unchanged, for main to report.
std::string find_scenario(const std::string &arg)
{
    if (arg.empty()) return scenario_dir() + "/demo.json";
    if (exists(arg) || arg.find('/') != std::string::npos) return arg;
    std::string in_dir = scenario_dir() + "/" + arg;
    if (exists(in_dir)) return in_dir;
    if (exists(in_dir + ".json")) return in_dir + ".json";
    return arg;
}

// An empty scenario stands for the demo and an empty log for no logging. The port is a long so
// that parse can check its range before main narrows it to 16 bits.
struct Options {
    std::string scenario, host = "127.0.0.1", log, signature = "Wireless Dongle";
    long port = 0;
    bool fast = false;
};

// 0 = run, 1 = stop with success (help), 2 = usage error
int parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string inline_value;
        // Only an argument that begins with "--" is split, and at its first '=', so a value may
        // itself contain one: --signature=a=b gives "a=b".
        const size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
        if (eq != std::string::npos) {
            inline_value = a.substr(eq + 1);
            a.resize(eq);
        }
        // Yields the text after '=' or else consumes the next argument by advancing i, so call it
        // once per option. The inline text dies with this loop pass; whoever keeps the result must
        // copy it, as the assignments to the strings in o do.
        auto value = [&](const char *name) -> const char * {
            if (eq != std::string::npos) return inline_value.c_str();
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tavosim: %s needs a value (see --help)\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        // Without this test --fast=0 would turn fast mode on, because the branches below look only
        // at the name.
        if (eq != std::string::npos && (a == "--help" || a == "--fast" || a == "--version")) {
            std::fprintf(stderr, "tavosim: %s takes no value\n", a.c_str());
            return 2;
        }
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 1;
        } else if (a == "--version") {
            std::printf("tavosim %s\n", TAVO_VERSION);
            return 1;
        } else if (a == "--fast") {
            o.fast = true;
        } else if (a == "--signature") {
            const char *v = value(a.c_str());
            if (!v) return 2;
            o.signature = v;  // empty is a signature too: a server that names nothing
        } else if (a == "--scenario" || a == "--host" || a == "--log" || a == "--port") {
            const char *v = value(a.c_str());
            if (!v) return 2;
            if (!*v) {
                std::fprintf(stderr, "tavosim: %s needs a value, not an empty text\n", a.c_str());
                return 2;
            }
            if (a == "--scenario") o.scenario = v;
            if (a == "--host") o.host = v;
            if (a == "--log") o.log = v;
            if (a == "--port") {
                char *end = nullptr;
                // The whole text must be a number: "70x" leaves end at the 'x' and is refused. A
                // number too large for a long comes back as LONG_MAX and fails the range test.
                o.port = std::strtol(v, &end, 10);
                if (!*v || *end || o.port < 0 || o.port > 65535) {
                    std::fprintf(stderr, "tavosim: --port wants a number 0..65535, not '%s'\n", v);
                    return 2;
                }
            }
        } else if (a.empty() || a[0] != '-') {
            std::fprintf(stderr,
                         "tavosim: unexpected argument '%s'; a scenario is given with --scenario (see --help)\n",
                         a.c_str());
            return 2;
        } else {
            std::fprintf(stderr, "tavosim: unknown option '%s' (see --help)\n", a.c_str());
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    Options opt;
    if (int r = parse(argc, argv, opt)) return r == 1 ? 0 : 2;

    std::string path = find_scenario(opt.scenario);
    if (!exists(path)) {
        std::fprintf(stderr, "tavosim: no scenario '%s': no such file, nor in %s (shipped: %s)\n",
                     opt.scenario.c_str(), scenario_dir().c_str(), shipped_scenarios().c_str());
        return 2;
    }
    Scenario scenario;
    try {
        scenario = load_scenario(path);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tavosim: %s\n", e.what());
        return 2;
    }
    if (scenario.dongles.empty()) {
        std::fprintf(stderr, "tavosim: %s: the scenario has no dongle to serve\n", path.c_str());
        return 2;
    }

    // Declared ahead of the world and the servers, which receive its address: locals are destroyed
    // in reverse order, so the log outlives both.
    SimLog log;
    if (!opt.log.empty() && !log.open(opt.log)) {
        std::fprintf(stderr, "tavosim: cannot write the log '%s': %s\n", opt.log.c_str(), std::strerror(errno));
        return 2;
    }

    WorldOptions wo;
    wo.fast = opt.fast;
    wo.log = opt.log.empty() ? nullptr : &log;
    std::unique_ptr<World> owner;
    try {
        owner = std::make_unique<World>(scenario, wo);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tavosim: %s: %s\n", path.c_str(), e.what());
        return 2;
    }
    World &world = *owner;

    // Each server is built on the world's loop and one of its dongles, so this vector stands after
    // the world's owner and is destroyed before it.
    std::vector<std::unique_ptr<Rfc2217Server>> servers;
    long next_port = opt.port;
    for (auto &dongle : world.dongles()) {
        auto server = std::make_unique<Rfc2217Server>(world.loop(), *dongle, wo.log);
        server->set_signature(opt.signature);
        std::string error;
        bool ok = false;
        // A fixed first port is taken as given; the following dongles look for the next free one.
        for (int tries = 0; tries < 100 && !ok; ++tries) {
            ok = server->listen(opt.host, static_cast<uint16_t>(next_port), error);
            // Moving on makes sense only for later dongles with a fixed start. With --port 7000
            // and 7001 taken, the first dongle gets 7000, the second fails on 7001 and gets 7002;
            // had 7000 been taken, the program would end with code 1.
            if (!ok && (next_port == 0 || servers.empty() || next_port >= 65535)) break;
            if (!ok) ++next_port;
        }
        if (!ok) {
            std::fprintf(stderr, "tavosim: dongle %s: %s\n", dongle->name().c_str(), error.c_str());
            return 1;
        }
        // Continues behind the port really obtained. With port 0 it stays 0, so the system picks a
        // port for every dongle.
        if (next_port != 0) next_port = server->port() + 1;
        servers.push_back(std::move(server));
    }

    g_loop = &world.loop();
    // Zeroed, so sa_flags lacks SA_RESTART: a system call that the signal interrupts may fail with
    // EINTR instead of resuming.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a connection the client has closed would otherwise kill the process; ignored, the
    // write fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    world.start();
    if (wo.log)
        log.event("SIM", "scenario '%s' (%s), %zu dongle(s), %zu logger(s), %s", scenario.name.c_str(),
                  path.c_str(), world.dongles().size(), world.loggers().size(), opt.fast ? "fast" : "real time");
    // Printed only once every port listens and the handlers are in place, so a script that reads
    // these lines may connect, or send SIGTERM, right away.
    for (auto &s : servers) std::printf("listening on %s\n", s->url().c_str());
    // Into a pipe or file stdout is fully buffered; without the flush a waiting program would not
    // see the lines while the loop runs.
    std::fflush(stdout);

    world.loop().run();

    if (wo.log) {
        for (auto &d : world.dongles()) {
            const auto &c = d->counters();
            log.event(
                d->name().c_str(),
                "frames from PC %llu (bad %llu, unknown %llu), to PC %llu, restarts %llu, bursts %llu "
                "(given up %llu)",
                static_cast<unsigned long long>(c.frames_from_pc), static_cast<unsigned long long>(c.frames_bad),
                static_cast<unsigned long long>(c.frames_unknown), static_cast<unsigned long long>(c.frames_to_pc),
                static_cast<unsigned long long>(c.restarts), static_cast<unsigned long long>(c.bursts),
                static_cast<unsigned long long>(c.bursts_given_up));
        }
        for (auto &l : world.loggers()) {
            const auto &c = l->counters();
            // One letter, six hex digits and the zero need 8 bytes. Only the low 24 bits are
            // shown: serial 0x12ABCDEF gives LABCDEF.
            char name[16];
            std::snprintf(name, sizeof name, "L%06X", l->serial() & 0xFFFFFF);
            log.event(name, "wakes %llu, data requests %llu (asked again %llu), data blocks %llu, faults %llu",
                      static_cast<unsigned long long>(c.wakes), static_cast<unsigned long long>(c.data_requests),
                      static_cast<unsigned long long>(c.data_asked_again),
                      static_cast<unsigned long long>(c.data_blocks), static_cast<unsigned long long>(c.faults));
        }
        log.event("SIM", "stopped");
    }
    // The handlers stay installed, so the pointer is cleared before the return destroys the world
    // and its loop; a late signal then finds null.
    g_loop = nullptr;
    return 0;
}
