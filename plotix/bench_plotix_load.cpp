// Benchmark of the viewer: load a large export until the first complete paint, then zoom and
// pan steps; time and peak memory of each run, and gnuplot drawing the same file to a PNG when
// gnuplot is installed. Every run is a child process, so that its peak memory is its own.
#include "TMainform.h"
#include "px_boxes.h"

#include <merix/gl.h>
#include <merix/msg.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcustomplot.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is unaffected by changes of the system time during a run.
double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Answers at once, so that a message during loading can't leave the unattended child waiting for a
// click.
int quiet_box(int, const char *, const char *) { return MSG_ID_OK; }

// An export as the library writes it: logger line, alarm limits, header, one line per measurement
// every ten minutes, an event line now and then.
void write_export(const std::string &path, int lines, int columns)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(2);
    }
    // Must come before the first output to the stream; the large buffer saves write calls.
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    std::fprintf(f, "Logger: #01A2B3 'Bench' - MRX_EXP2 - (CGI) Expander for TAVO - (V2.60, Mai 12 2013)\r\n");
    std::fprintf(f, "Alarms,#1:-5:40\r\nNo,Time");
    for (int c = 0; c < columns; ++c) std::fprintf(f, ",#%d:oC", c + 1);
    unsigned minutes = 0;
    for (int n = 1; n <= lines; ++n, minutes += 10) {
        // A simplified calendar of 28-day months and 336-day years, so that each date exists.
        // Minute 43200 is day 30, written as 03.02.2013.
        const unsigned day = minutes / 1440, hm = minutes % 1440;
        std::fprintf(f, "\r\n%d,%02u.%02u.%04u %02u:%02u:00", n, day % 28 + 1, (day / 28) % 12 + 1, 2013 + day / 336,
                     hm / 60, hm % 60);
        // Each column gets a slow wave of its own period plus a small ripple. Values stay between
        // 9.7 and 30.3, inside the -5 and 40 of the Alarms line.
        for (int c = 0; c < columns; ++c)
            std::fprintf(f, ",%.2f", 20.0 + 10.0 * std::sin(n / (300.0 + 70 * c)) + 0.3 * std::sin(n * 0.7 + c));
        if (n % 5000 == 0) std::fprintf(f, "\r\n(GSM Transfer OK / Signal:28 / 12.05.2013 14:30:00)");
    }
    std::fprintf(f, "\r\n");
    std::fclose(f);
}

// Child: the window under the offscreen platform, the file loaded and painted, then zoom steps.
int run_child(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which picks the platform then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    msg_set_box_handler(quiet_box);
    const QByteArray folder = argv[3];
    gl_readini((folder + "/plotix").constData());
    TMainform w;
    w.resize(1280, 800);
    w.show();
    // Handles the events of showing the empty window before the clock starts, so they don't count
    // as loading.
    QCoreApplication::processEvents();

    const auto t0 = Clock::now();
    // A nonzero exit code makes run() report failure, and main prints that instead of figures.
    if (w.LoadFile(QString::fromLocal8Bit(argv[2])) != 0) return 3;
    fprintf(stderr, "load %.1f\n", ms_since(t0));
    // grab() renders synchronously, so the time includes the painting without waiting for the
    // event loop.
    const QPixmap painted = w.grab();
    fprintf(stderr, "grab %.1f\n", ms_since(t0));  // the whole window, chart and lists painted once
    const double first = ms_since(t0);
    if (painted.isNull()) return 4;

    QCPAxis *x = w.Chart1->xAxis;
    const int steps = 20;
    const auto t1 = Clock::now();
    for (int i = 0; i < steps; ++i) {
        const QCPRange r = x->range();
        // Keeps the middle 80 % of the range: a width of 100 becomes 80, then 64, and about 1.2
        // after 20 steps.
        x->setRange(r.center() - r.size() * 0.4, r.center() + r.size() * 0.4);
        // An immediate refresh puts the drawing of each step inside the measured time.
        w.Chart1->replot(QCustomPlot::rpImmediateRefresh);
    }
    const double zoom = ms_since(t1) / steps;
    // Called before the pan clock starts, so its own cost isn't counted.
    w.UndoZoom();
    const auto t2 = Clock::now();
    for (int i = 0; i < steps; ++i) {
        const QCPRange r = x->range();
        // Shifts by 5 % at constant width, so 20 steps move one full width.
        x->setRange(r.lower + r.size() * 0.05, r.upper + r.size() * 0.05);
        w.Chart1->replot(QCustomPlot::rpImmediateRefresh);
    }
    const double pan = ms_since(t2) / steps;
    // The only line on standard output: main parses these three numbers in this order. The
    // progress lines go to standard error, which run() doesn't capture.
    std::printf("%.1f %.2f %.2f\n", first, zoom, pan);
    return 0;
}

// The defaults describe a failed run, so an early return needs no further marking.
struct Run {
    bool ok = false;
    double wall_ms = 0;
    long peak_kb = 0;
    std::string out;
};

// Starts argv as a child with its standard output read back; wall time and peak memory.
Run run(const std::vector<std::string> &args)
{
    Run r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> cargs;
        for (const auto &a : args) cargs.push_back(const_cast<char *>(a.c_str()));
        cargs.push_back(nullptr);
        execvp(cargs[0], cargs.data());
        // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise print pending output twice.
        _exit(127);
    }
    // The parent must drop its write end, or read() would never see the end of the output. Reading
    // comes before waiting because a child facing a full pipe would block.
    close(fds[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    struct rusage ru {};
    // wait4 gives the usage of this one child, so an earlier, larger run can't hide its peak.
    // Linux reports ru_maxrss in KiB.
    wait4(pid, &status, 0, &ru);
    r.wall_ms = ms_since(t0);
    r.peak_kb = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

bool have_gnuplot()
{
    return std::system("command -v gnuplot >/dev/null 2>&1") == 0;
}

}  // namespace

// Acts as parent or child. The parent writes each export, starts this same program with --child to
// measure it, then times gnuplot on the same file and prints one table row. The temporary folder
// with all exports is removed when main returns.
int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return run_child(argc, argv);

    QTemporaryDir dir;
    const std::string tmp = QFile::encodeName(dir.path()).toStdString();
    struct Case {
        const char *what;
        int lines, columns;
    } cases[] = {
        {"2 MiB memory, 3 channels in 2-byte format", 233016, 3},
        {"500 000 lines, 3 columns", 500000, 3},
        {"500 000 lines, 8 columns", 500000, 8},
    };
    const bool gnuplot = have_gnuplot();
    std::printf("plotix load: time to the first complete paint, zoom and pan steps, peak memory\n");
    std::printf("%-44s %10s %9s %8s %8s %9s %12s %9s\n", "file", "size MiB", "paint ms", "zoom ms", "pan ms",
                "peak MB", "gnuplot ms", "gp MB");
    for (const Case &c : cases) {
        const std::string file = tmp + "/bench_" + std::to_string(c.lines) + "_" + std::to_string(c.columns) + ".csv";
        write_export(file, c.lines, c.columns);
        const double mib = double(QFileInfo(QString::fromStdString(file)).size()) / (1 << 20);
        const Run viewer = run({argv[0], "--child", file, tmp});
        double first = 0, zoom = 0, pan = 0;
        // Both a bad exit code and an incomplete result line skip the rest of this case; the next
        // one still runs.
        if (!viewer.ok || std::sscanf(viewer.out.c_str(), "%lf %lf %lf", &first, &zoom, &pan) != 3) {
            std::printf("%-44s viewer run failed\n", c.what);
            continue;
        }
        // The dashes stay in the table when gnuplot is absent or its run fails.
        char gp_ms[32] = "-", gp_mb[32] = "-";
        if (gnuplot) {
            const std::string script = tmp + "/plot.gp";
            FILE *s = std::fopen(script.c_str(), "w");
            std::fprintf(s, "set terminal pngcairo size 1280,800\nset output '%s/plot.png'\nset datafile separator ','\nplot ",
                         tmp.c_str());
            // Columns 1 and 2 hold the number and the time, so channel k, counted from 0, is
            // gnuplot column k + 3.
            for (int k = 0; k < c.columns; ++k)
                std::fprintf(s, "%s'%s' using 1:%d with lines", k ? ", " : "", file.c_str(), k + 3);
            std::fprintf(s, "\n");
            std::fclose(s);
            const Run gp = run({"gnuplot", script});
            if (gp.ok) {
                // This is the whole process including start-up, whereas the viewer's figure begins
                // just before LoadFile.
                std::snprintf(gp_ms, sizeof gp_ms, "%.0f", gp.wall_ms);
                std::snprintf(gp_mb, sizeof gp_mb, "%.0f", gp.peak_kb / 1024.0);
            }
        }
        std::printf("%-44s %10.1f %9.0f %8.1f %8.1f %9.0f %12s %9s\n", c.what, mib, first, zoom, pan,
                    viewer.peak_kb / 1024.0, gp_ms, gp_mb);
    }
    if (!gnuplot) std::printf("(gnuplot is not installed: no comparison)\n");
    // Printed for the reader to compare; the exit code doesn't depend on it.
    std::printf("target: first paint within 1000 ms and not slower than gnuplot\n");
    return 0;
}
