// Benchmark of the viewer: from process start to the first frame that shows the series (its
// pixels checked), on the offscreen platform and on a real X server (Xvfb) when there is one;
// peak memory against the file size; zoom and pan steps; and gnuplot's png terminal drawing the
// same file, run alternately with the viewer, five pairs per file at a quarter, a half and the
// full size. The "2 MiB memory" files are real exports of memories uploaded from tavosim. Every run is a child
// process, so that its time and peak memory are its own. Targets: first paint of 500 000 x 8 within 300 ms and of
// 1 000 000 x 8 within 600 ms, at least 3 times faster than gnuplot, peak memory at most 2.5 times the file size.
#include "../bench/bench_pairs.h"
#include "../bench/bench_sim.h"
#include "TMainform.h"
#include "TChartParts.h"
#include "px_boxes.h"

#include <merix/gl.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <qcustomplot.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);  // the same clock in parent and child
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int quiet_box(int, const char *, const char *) { return MSG_ID_OK; }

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
// a quarter, half and full memory, exported by the library as the desk program does (decimal
// point, extended information).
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

// One export per fraction of the memory, in the order of kFractions; false when it failed.
constexpr double kFractions[] = {0.25, 0.5, 1.0};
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

// Pixels of the first series' red in a picture of the window.
int red_pixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
        }
    return n;
}

// Child: the program's start as main() does it; reports the time of the first frame after the
// load that a picture of the screen shows the series in, then zoom and pan steps.
int run_child(int argc, char **argv)
{
    QApplication app(argc, argv);
    msg_set_box_handler(quiet_box);
    gl_readini((QByteArray(argv[3]) + "/plotix").constData());
    TMainform w(nullptr, QString::fromLocal8Bit(argv[2]));  // as main() starts the program
    w.resize(1280, 800);
    w.show();
    w.OpenFromCommandLine(QString::fromLocal8Bit(argv[2]));  // loads before the event loop runs
    double first = 0;
    int red = 0;
    std::function<void()> measure = [&] {
        // The screen is looked at until it shows the series; the time is of the first such look.
        const double at = now_ms();
        red = red_pixels(QGuiApplication::primaryScreen()->grabWindow(w.winId()).toImage());
        if (red == 0) {
            QTimer::singleShot(2, &w, measure);
            return;
        }
        first = at;
        QCPAxis *x = w.Chart1->xAxis;
        std::vector<double> zoom, pan;
        for (int i = 0; i < 20; ++i) {
            const QCPRange r = x->range();
            const auto t = Clock::now();
            if (i < 10) x->setRange(r.center() - r.size() * 0.4, r.center() + r.size() * 0.4);
            else x->setRange(r.lower + r.size() * 0.05, r.upper + r.size() * 0.05);
            w.Chart1->replot(QCustomPlot::rpImmediateRefresh);
            (i < 10 ? zoom : pan).push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        }
        std::sort(zoom.begin(), zoom.end());
        std::sort(pan.begin(), pan.end());
        std::printf("%.3f %d %.2f %.2f %.2f %.2f\n", first, red, zoom[5], zoom.back(), pan[5], pan.back());
        std::fflush(stdout);
        QCoreApplication::quit();
    };
    QTimer::singleShot(0, &w, measure);
    QTimer::singleShot(30000, &app, [] { std::_Exit(5); });  // a frame that never comes fails the run
    return app.exec() == 0 && red > 0 ? 0 : 4;
}

struct Run {
    bool ok = false;
    double start_ms = 0, end_ms = 0;
    long peak_kb = 0;
    std::string out;
};

Run run(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
{
    Run r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    r.start_ms = now_ms();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        for (const auto &e : env) putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> cargs;
        for (const auto &a : args) cargs.push_back(const_cast<char *>(a.c_str()));
        cargs.push_back(nullptr);
        execvp(cargs[0], cargs.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    r.end_ms = now_ms();
    r.peak_kb = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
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
            execlp("Xvfb", "Xvfb", display->c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", nullptr);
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

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return run_child(argc, argv);
    const int pairs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 5;

    QTemporaryDir dir;
    const std::string tmp = QFile::encodeName(dir.path()).toStdString();
    // The children are this program by its full name: the simulated world's folder, which the
    // library makes the current one, is gone after the uploads.
    char self[4096] = {}, cwd[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0 || !getcwd(cwd, sizeof cwd)) return 2;
    std::vector<std::string> memory;
    const bool uploaded = upload_exports(tmp, memory);
    if (chdir(cwd) != 0) return 2;
    std::string display;
    const pid_t xvfb = start_xvfb(&display);
    const bool gnuplot = std::system("command -v gnuplot >/dev/null 2>&1") == 0;
    struct Case {
        const char *what;
        int lines, columns;  // 0 lines: the export of a full raw memory
        double limit_ms;
    } cases[] = {
        {"2 MiB memory export, 3 channels", 0, 3, 0},
        {"500 000 lines x 8 columns", 500000, 8, 300},
        {"1 000 000 lines x 8 columns", 1000000, 8, 600},
    };
    std::printf("plotix: process start to the first frame showing the series (median of %d, [min..max]);\n"
                "gnuplot png terminal on the same file, alternating; peak memory against the file size\n",
                pairs);
    std::printf("%-34s %5s %8s %22s %22s %9s %18s %8s %8s %13s\n", "file", "size", "MiB", "offscreen ms",
                "Xvfb ms", "limit", "gnuplot/plotix", "peak MB", "mem/file", "zoom/pan ms");
    for (const Case &c : cases) {
        for (size_t f = 0; f < std::size(kFractions); ++f) {
            const double fraction = kFractions[f];
            std::string file = tmp + "/bench_" + std::to_string(c.lines) + "_" + std::to_string(fraction) + ".csv";
            if (c.lines == 0 && !uploaded) {
                std::printf("%-34s upload from tavosim or export failed\n", c.what);
                break;
            }
            if (c.lines == 0) file = memory[f];
            else write_export(file, int(c.lines * fraction), c.columns);
            const double bytes = double(QFileInfo(QString::fromStdString(file)).size());
            const std::string script = tmp + "/plot.gp";
            if (FILE *s = std::fopen(script.c_str(), "w")) {
                std::fprintf(
                    s,
                    "set terminal png size 1280,800\nset output '%s/plot.png'\nset datafile separator ','\nplot ",
                    tmp.c_str());
                for (int k = 0; k < c.columns; ++k)
                    std::fprintf(s, "%s'%s' using 1:%d with lines", k ? ", " : "", file.c_str(), k + 3);
                std::fprintf(s, "\n");
                std::fclose(s);
            }
            std::vector<double> off, xv, ratio, mem, zoom, pan;
            bool failed = false;
            for (int i = 0; i < pairs && !failed; ++i) {
                // The order turns every pair, so that a drift of the machine strikes both alike.
                Run g;
                if (gnuplot && i % 2) g = run({"gnuplot", script});
                const Run v = run({self, "--child", file, tmp}, {"QT_QPA_PLATFORM=offscreen"});
                double frame = 0, z = 0, zmax = 0, p = 0, pmax = 0;
                int red = 0;
                if (!v.ok || std::sscanf(v.out.c_str(), "%lf %d %lf %lf %lf %lf", &frame, &red, &z, &zmax, &p,
                                         &pmax) != 6) {
                    failed = true;
                    break;
                }
                off.push_back(frame - v.start_ms);
                mem.push_back(v.peak_kb * 1024.0 / bytes);
                zoom.push_back(zmax);
                pan.push_back(pmax);
                if (xvfb) {
                    const Run x = run({self, "--child", file, tmp}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
                    if (x.ok && std::sscanf(x.out.c_str(), "%lf", &frame) == 1) xv.push_back(frame - x.start_ms);
                }
                if (gnuplot && i % 2 == 0) g = run({"gnuplot", script});
                if (g.ok) ratio.push_back((g.end_ms - g.start_ms) / off.back());
            }
            char name[64];
            std::snprintf(name, sizeof name, "%s", c.what);
            if (failed) {
                std::printf("%-34s %5.2f viewer run failed (no series on the screen?)\n", name, fraction);
                continue;
            }
            const bench::Spread so = bench::spread(off), sx = bench::spread(xv), sr = bench::spread(ratio),
                                sm = bench::spread(mem), sz = bench::spread(zoom), sp = bench::spread(pan);
            char offs[40], xvs[40], rs[40], lim[16] = "-";
            std::snprintf(offs, sizeof offs, "%.0f [%.0f..%.0f]", so.median, so.low, so.high);
            std::snprintf(xvs, sizeof xvs, xv.empty() ? "-" : "%.0f [%.0f..%.0f]", sx.median, sx.low, sx.high);
            std::snprintf(rs, sizeof rs, ratio.empty() ? "-" : "%.1f [%.1f..%.1f]", sr.median, sr.low, sr.high);
            if (c.limit_ms > 0 && fraction == 1.0)
                std::snprintf(lim, sizeof lim, "%.2f",
                              std::max(so.median, xv.empty() ? 0 : sx.median) / c.limit_ms);
            std::printf("%-34s %5.2f %8.1f %22s %22s %9s %18s %8.0f %8.2f %6.1f/%-6.1f\n", name, fraction,
                        bytes / (1 << 20), offs, xvs, lim, rs, sm.median * bytes / (1 << 20), sm.median, sz.median,
                        sp.median);
            std::fflush(stdout);
        }
    }
    if (!xvfb) std::printf("(no Xvfb: the offscreen platform only)\n");
    if (!gnuplot) std::printf("(gnuplot is not installed: no comparison)\n");
    std::printf(
        "limit: first frame / target time (at most 1); targets: gnuplot/plotix at least 3, mem/file at most 2.5;\n"
        "zoom/pan: the slowest of ten steps, median over the runs\n");
    if (xvfb) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return 0;
}
