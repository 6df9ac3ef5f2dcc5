// Benchmark of the viewer as users start it: the shipped build/bin/plotix on a real X server
// (Xvfb), from the process start to the first frame on the screen that shows the series (its
// red pixels read back from the server), against the floor (the same program showing an empty
// chart) and gnuplot's png terminal drawing the same file, run in turns. Files: the exports of
// a quarter, a half and a full 2 MiB memory uploaded from tavosim, and 1 000 000 lines x 8.
// Peak memory beyond the empty program's, against the file size. Targets: the first paint of a
// memory export within 15 ms of the floor, the memory beyond the floor at most 0.7 times the
// file, the first paint of 1 000 000 x 8 within 600 ms.
#include "bench_pairs.h"
#include "bench_sim.h"

#include <merix/gl.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

double now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A synthetic export as the library writes it: logger line, alarm limits, header, a line every
// ten minutes, an event line now and then.
void write_export(const std::string &path, int lines, int columns)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::exit(2);
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    std::fprintf(f, "Logger: #01A2B3 'Bench' - MRX_EXP2 - (CGI) Expander for TAVO - (V2.60, Mai 12 2013)\r\n");
    std::fprintf(f, "Alarms,#1:-5:40\r\nNo,Time");
    for (int c = 0; c < columns; ++c) std::fprintf(f, ",#%d:oC", c + 1);
    unsigned minutes = 0;
    for (int n = 1; n <= lines; ++n, minutes += 10) {
        const unsigned day = minutes / 1440, hm = minutes % 1440;
        std::fprintf(f, "\r\n%d,%02u.%02u.%04u %02u:%02u:00", n, day % 28 + 1, (day / 28) % 12 + 1,
                     2013 + day / 336, hm / 60, hm % 60);
        for (int c = 0; c < columns; ++c)
            std::fprintf(f, ",%.2f", 20.0 + 10.0 * std::sin(n / (300.0 + 70 * c)) + 0.3 * std::sin(n * 0.7 + c));
        if (n % 5000 == 0) std::fprintf(f, "\r\n(GSM Transfer OK / Signal:28 / 12.05.2013 14:30:00)");
    }
    std::fprintf(f, "\r\n");
    std::fclose(f);
}

// The "2 MiB memory" files: real uploads from tavosim of loggers with three float channels and
// a quarter, half and full memory, exported by the library as the desk program does.
const char *kScenario = R"({
  "name": "viewer benchmark", "seed": 11,
  "dongles": [ { "address": "A00001", "version": "3.10", "band": "2.4GHz" } ],
  "loggers": [ %LOGGERS% ]
})";

std::string logger_json(int serial, int bytes)
{
    char text[1024];
    std::snprintf(text, sizeof text, R"({ "serial": "%06X", "name": "Viewer", "band": "2.4GHz", "data_format": 2,
    "period": 600, "flash_size": 4194304, "hello_interval_ms": 60000, "hkd_reload": 0,
    "channels": [
      { "type": 152, "unit": "oC", "signal": { "kind": "sine", "base": 4, "amplitude": 6, "noise": 0.7 } },
      { "type": 153, "unit": "%%", "signal": { "kind": "sine", "base": 55, "amplitude": 20, "noise": 2 } },
      { "type": 1, "unit": "mbar", "signal": { "kind": "sine", "base": 1013, "amplitude": 10, "cycle_s": 172800 } }
    ],
    "memory": { "bytes": %d } })",
                  serial, bytes);
    return text;
}

constexpr double kFractions[] = {0.25, 0.5, 1.0};

int quiet_box(int, const char *, const char *) { return MSG_ID_OK; }

bool upload_exports(const std::string &tmp, std::vector<std::string> &csvs)
{
    std::string loggers;
    for (int i = 0; i < 3; ++i)
        loggers += (i ? ",\n" : "") + logger_json(0x0F0001 + i, int((VP_RAW_MEMORY_MAX - 4096) * kFractions[i]));
    std::string scenario = kScenario;
    scenario.replace(scenario.find("%LOGGERS%"), 9, loggers);
    bench::SimWorld world("plotix");
    if (!world.start(scenario, {"--fast"})) return std::fprintf(stderr, "%s\n", world.error().c_str()), false;
    for (int i = 0; i < 3; ++i) {
        const std::string raw = tmp + "/memory" + std::to_string(i) + ".z2d";
        const std::string csv = tmp + "/memory" + std::to_string(i) + ".csv";
        if (!world.identify(0x0F0001 + i) || !world.upload_to(raw))
            return std::fprintf(stderr, "%s\n", world.error().c_str()), false;
        if (vp_read_raw(raw.c_str(), 1) < 1 || vp_dinfo_extract(0) != 0 || vp_raw_2_txt(csv.c_str(), 0x280) < -1)
            return std::fprintf(stderr, "the export of %s failed\n", raw.c_str()), false;
        csvs.push_back(csv);
    }
    return true;
}

// Xvfb on the first free display from :90; 0 when there is none.
pid_t start_xvfb(std::string *display)
{
    for (int n = 90; n < 160; ++n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (access(lock.c_str(), F_OK) == 0 || access(socket.c_str(), F_OK) == 0) continue;
        *display = ":" + std::to_string(n);
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            // A black root: a window not painted yet shows black.
            execlp("Xvfb", "Xvfb", display->c_str(), "-screen", "0", "1600x1000x24", "-br", "-nolisten", "tcp",
                   nullptr);
            _exit(127);
        }
        for (int i = 0; i < 500; ++i) {  // up to 5 s for the server's socket
            if (access(socket.c_str(), F_OK) == 0) return pid;
            if (waitpid(pid, nullptr, WNOHANG) == pid) return 0;
            usleep(10000);
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    return 0;
}

// The top-level window of a process on the server, once it is mapped; 0 before.
Window window_of(Display *dpy, pid_t pid)
{
    const Atom net_pid = XInternAtom(dpy, "_NET_WM_PID", True);
    if (net_pid == None) return 0;
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable || a.width < 200) continue;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char *prop = nullptr;
        if (XGetWindowProperty(dpy, children[i], net_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &prop) == Success &&
            prop && items == 1 && pid_t(*reinterpret_cast<unsigned long *>(prop)) == pid)
            found = children[i];
        if (prop) XFree(prop);
    }
    if (children) XFree(children);
    return found;
}

// What a strip of the window shows: pixels of the first series' red, and painted ones.
struct Look {
    int red = 0, painted = 0, all = 0;
};

int ignore_x_error(Display *, XErrorEvent *) { return 0; }

Look look_at(Display *dpy, Window w)
{
    Look l;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return l;
    // Eight columns at 40 % of the width cross the plot area and every series in it.
    XImage *img = XGetImage(dpy, w, a.width * 2 / 5, 0, 8, unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return l;
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            l.red += r > 200 && g < 80 && b < 80;
            l.painted += r + g + b > 30;
            ++l.all;
        }
    XDestroyImage(img);
    return l;
}

long cpu_ticks(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = s.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < s.size() && fields.size() < 15) {
        const size_t end = s.find(' ', at);
        fields.push_back(s.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return fields.size() >= 13 ? std::atol(fields[11].c_str()) + std::atol(fields[12].c_str()) : -1;
}

struct Run {
    bool ok = false;
    double first_ms = 0;  // from the start of the process
    double peak_mb = 0;
};

// plotix with the file (or none): the time of its first frame that shows the series (or, without
// a file, shows the window painted), then its peak memory once it has settled.
Run run_plotix(Display *dpy, const std::string &bin, const std::string &display, const std::string &home,
               const std::string &file)
{
    Run r;
    const double start = now_ms();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        if (file.empty()) execl(bin.c_str(), bin.c_str(), nullptr);
        else execl(bin.c_str(), bin.c_str(), file.c_str(), nullptr);
        _exit(127);
    }
    Window w = 0;
    while (now_ms() - start < 30000) {
        if (!w) w = window_of(dpy, pid);
        if (w) {
            const Look l = look_at(dpy, w);
            if (file.empty() ? l.painted * 10 > l.all * 9 : l.red >= 2) {
                r.first_ms = now_ms() - start;
                r.ok = true;
                break;
            }
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) return r;
        usleep(300);
    }
    // The peak comes with the work after the first frame too: wait until the CPU time rests.
    long last = -2;
    for (int still = 0, i = 0; still < 4 && i < 400; ++i) {
        usleep(25000);
        const long t = cpu_ticks(pid);
        still = t == last ? still + 1 : 0;
        last = t;
    }
    // Closed as a user closes it, so that it removes its work files; killed only if it won't go.
    if (w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, w, False, NoEventMask, &e);
        XFlush(dpy);
    }
    for (int i = 0; i < 300; ++i) {  // up to 3 s; the ended process stays to be waited for
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    r.peak_mb = ru.ru_maxrss / 1024.0;
    return r;
}

double run_gnuplot(const std::string &script)
{
    const double start = now_ms();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("gnuplot", "gnuplot", script.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? now_ms() - start : -1;
}

// The program folder's files a run of the viewer writes (its settings, the recent files among
// them, and its work files): put back as they were when the benchmark ends; the settings are
// away while it runs.
class KeepProgramFolder {
public:
    explicit KeepProgramFolder(const std::string &folder)
    {
        for (const char *name : {"Plotix_view.ini", "Plotix.ini", "pxwork.tmp", "zq_viewx.tmp", "plotix.lock"}) {
            const std::string path = folder + "/" + name;
            std::ifstream in(path, std::ios::binary);
            files_.push_back({path, bool(in), std::string(std::istreambuf_iterator<char>(in), {})});
            // The runs see the defaults, not a user's choices (a time axis, autoprint).
            if (std::strstr(name, ".ini")) std::remove(path.c_str());
        }
    }
    ~KeepProgramFolder()
    {
        for (const auto &f : files_) {
            if (!f.existed) {
                std::remove(f.path.c_str());
                continue;
            }
            std::ofstream out(f.path, std::ios::binary | std::ios::trunc);
            out << f.bytes;
        }
    }

private:
    struct File {
        std::string path;
        bool existed;
        std::string bytes;
    };
    std::vector<File> files_;
};

struct Row {
    std::string what;
    bool memory = false;  // a 2 MiB memory export (the floor target holds for it)
    double mib = 0;
    bench::Spread floor, ours, over, gnuplot, ratio, beyond;
    bool ok = false;
};

}  // namespace

int main(int argc, char **argv)
{
    const int pairs = bench::pairs_wanted(argc > 1 ? std::atoi(argv[1]) : 9);
    msg_set_box_handler(quiet_box);
    const std::string bin = TAVO_BINARY_DIR "/bin/plotix";
    if (access(bin.c_str(), X_OK) != 0) return std::fprintf(stderr, "%s is not built\n", bin.c_str()), 1;
    const KeepProgramFolder keep(TAVO_BINARY_DIR "/bin");
    char tmpl[] = "/tmp/bench_plotix_XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    const std::string tmp = tmpl, home = tmp + "/home";
    mkdir(home.c_str(), 0700);
    char cwd[4096] = {};
    if (!getcwd(cwd, sizeof cwd)) return 2;
    std::vector<std::string> memory;
    const bool uploaded = upload_exports(tmp, memory);
    if (chdir(cwd) != 0) return 2;  // the simulated world's folder is gone
    std::string display;
    const pid_t xvfb = start_xvfb(&display);
    Display *dpy = xvfb ? XOpenDisplay(display.c_str()) : nullptr;
    if (!dpy) {
        std::printf("plotix: no X server (Xvfb) to measure on\n");
        if (xvfb) kill(xvfb, SIGTERM), waitpid(xvfb, nullptr, 0);
        return 1;
    }
    XSetErrorHandler(ignore_x_error);  // a window that goes while it is looked at
    const bool gnuplot = std::system("command -v gnuplot >/dev/null 2>&1") == 0;

    struct Case {
        std::string what, file;
        int columns;
        bool memory;
    };
    std::vector<Case> cases;
    const char *parts[] = {"quarter", "half", "full"};
    for (size_t i = 0; uploaded && i < memory.size(); ++i)
        cases.push_back({std::string("2 MiB memory, ") + parts[i], memory[i], 3, true});
    if (!uploaded) std::printf("(the upload from tavosim or its export failed: no memory exports)\n");
    const std::string big = tmp + "/lines_1000000x8.csv";
    write_export(big, 1000000, 8);
    cases.push_back({"1 000 000 lines x 8", big, 8, false});

    std::printf("plotix (%s) on Xvfb: process start to the first frame showing the series; floor: the same\n"
                "program showing an empty chart; gnuplot's png terminal on the same file; medians of %d turns\n"
                "[min..max], the order rotating every turn\n",
                bin.c_str(), pairs);
    std::printf("%-24s %6s %18s %18s %10s %18s %9s %12s %7s\n", "file", "MiB", "floor ms", "plotix ms",
                "-floor ms", "gnuplot ms", "gp/plotix", "mem+ MB", "mem+/f");
    std::vector<Row> rows;
    for (const Case &c : cases) {
        struct stat st {};
        stat(c.file.c_str(), &st);
        Row row;
        row.what = c.what;
        row.memory = c.memory;
        row.mib = double(st.st_size) / (1 << 20);
        const std::string script = tmp + "/plot.gp";
        if (FILE *s = std::fopen(script.c_str(), "w")) {
            std::fprintf(
                s, "set terminal png size 1280,800\nset output '%s/plot.png'\nset datafile separator ','\nplot ",
                tmp.c_str());
            for (int k = 0; k < c.columns; ++k)
                std::fprintf(s, "%s'%s' using 1:%d with lines", k ? ", " : "", c.file.c_str(), k + 3);
            std::fprintf(s, "\n");
            std::fclose(s);
        }
        std::vector<double> floor, ours, over, gp, ratio, beyond;
        bool failed = false;
        for (int i = 0; i < pairs && !failed; ++i) {
            Run f, o;
            double g = -1;
            for (int k = 0; k < 3; ++k) switch ((i + k) % 3) {  // the order turns every time
                case 0: f = run_plotix(dpy, bin, display, home, ""); break;
                case 1: o = run_plotix(dpy, bin, display, home, c.file); break;
                default: g = gnuplot ? run_gnuplot(script) : -1; break;
                }
            if (!f.ok || !o.ok) {
                failed = true;
                break;
            }
            floor.push_back(f.first_ms);
            ours.push_back(o.first_ms);
            over.push_back(o.first_ms - f.first_ms);
            beyond.push_back(std::max(0.0, o.peak_mb - f.peak_mb) / row.mib);
            if (g > 0) gp.push_back(g), ratio.push_back(g / o.first_ms);
        }
        if (failed) {
            std::printf("%-24s %6.2f the viewer never showed the series (or its empty window)\n", c.what.c_str(),
                        row.mib);
            rows.push_back(row);
            continue;
        }
        row.ok = true;
        row.floor = bench::spread(floor);
        row.ours = bench::spread(ours);
        row.over = bench::spread(over);
        row.gnuplot = bench::spread(gp);
        row.ratio = bench::spread(ratio);
        row.beyond = bench::spread(beyond);
        char fs[40], os[40], gs[40];
        std::snprintf(fs, sizeof fs, "%.0f [%.0f..%.0f]", row.floor.median, row.floor.low, row.floor.high);
        std::snprintf(os, sizeof os, "%.0f [%.0f..%.0f]", row.ours.median, row.ours.low, row.ours.high);
        std::snprintf(gs, sizeof gs, gp.empty() ? "-" : "%.0f [%.0f..%.0f]", row.gnuplot.median, row.gnuplot.low,
                      row.gnuplot.high);
        std::printf("%-24s %6.2f %18s %18s %10.1f %18s %9.2f %12.1f %7.2f\n", c.what.c_str(), row.mib, fs, os,
                    row.over.median, gs, row.ratio.median, row.beyond.median * row.mib, row.beyond.median);
        std::fflush(stdout);
        rows.push_back(row);
    }
    std::printf("targets:\n");
    for (const Row &r : rows) {
        if (!r.ok) {
            std::printf("  %-24s NOT MET: not measured\n", r.what.c_str());
            continue;
        }
        if (r.memory)
            std::printf("  %-24s first paint within 15 ms of the floor: %.1f ms over it: %s\n", r.what.c_str(),
                        r.over.median, r.over.median <= 15 ? "met" : "NOT MET");
        else
            std::printf("  %-24s first paint within 600 ms: %.0f ms: %s\n", r.what.c_str(), r.ours.median,
                        r.ours.median <= 600 ? "met" : "NOT MET");
        std::printf("  %-24s memory beyond the empty program at most 0.7 x the file: %.2f: %s\n", r.what.c_str(),
                    r.beyond.median, r.beyond.median <= 0.7 ? "met" : "NOT MET");
    }
    if (!gnuplot) std::printf("(gnuplot is not installed: no comparison)\n");
    XCloseDisplay(dpy);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    if (std::getenv("TAVO_BENCH_KEEP")) return 0;  // the files, to look at
    std::string rm = "rm -rf '" + tmp + "'";
    if (std::system(rm.c_str()) != 0) return 0;
    return 0;
}
