// Text export of a full 2 MiB logger memory (8 float channels, two housekeeping channels, time
// stamps, events and a few error values) with the flags of the desk program's CSV file, against
// a baseline that only formats the same values with the same formats into the same file.
// Target: the conversion takes at most 1.5 times the baseline.
#include "../tests/common/raw_builder.h"

#include <merix/msg.h>
#include <merix/vp.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned CSV_FLAGS = 0x001 | 0x280; // decimal comma, extended information
constexpr int CHANNELS = 8;

struct Line {
    uint32_t time;
    float value[CHANNELS];
    bool error[CHANNELS];
    int bat, temp; // housekeeping raw values
};

struct Fixture {
    std::string raw = "/tmp/tavo_bench_raw_" + std::to_string(::getpid()) + ".z2d";
    std::string out = "/tmp/tavo_bench_raw_" + std::to_string(::getpid()) + ".txt";
    std::vector<Line> lines;
    size_t memory = 0;

    Fixture()
    {
        rawtest::Image im;
        const char *units[CHANNELS] = {"oC", "oC", "_$7", "%", "mm", "V", "Imp", "m/s"};
        const uint8_t types[CHANNELS] = {152, 152, 150, 153, 131, 2, 90, 1};
        for (int i = 0; i < CHANNELS; ++i) im.channels.push_back(rawtest::Channel{units[i], types[i]});
        im.channels[0].action = 0x04;
        im.channels[0].alarm_low = -5.0f;
        im.channels[0].alarm_hi = 35.5f;

        rawtest::Records r;
        uint32_t seed = 12345, t = 481732200;
        auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
        r.time(t).period(600);
        for (int n = 0;; ++n) {
            if (r.size() > VP_RAW_MEMORY_MAX - 128) break;
            if (n % 500 == 0) r.time(t);
            if (n % 97 == 0) r.esc(0x04, t);
            if (n % 211 == 0) r.esc(0x13, 0x9C | (t & 0xFFu) << 24);
            Line l{};
            l.time = t;
            for (int c = 0; c < CHANNELS; ++c) {
                l.error[c] = next() % 1000 == 0;
                l.value[c] = static_cast<float>(static_cast<int>(next() % 40000) - 5000) / 100.0f;
                if (l.error[c])
                    r.err32(c, 1);
                else
                    r.f32(c, l.value[c]);
            }
            l.bat = 3000 + static_cast<int>(next() % 700);
            l.temp = 1500 + static_cast<int>(next() % 1000);
            r.v16(240, l.bat).v16(241, l.temp);
            lines.push_back(l);
            t += 600;
        }
        memory = r.size();
        rawtest::write_file(raw, rawtest::raw_file(im, r));
        if (vp_read_raw(raw.c_str(), 1) != static_cast<int>(memory) || vp_dinfo_extract(0) != 0) {
            std::fprintf(stderr, "bench_raw_export: the generated file does not read back\n");
            std::exit(1);
        }
    }
    ~Fixture()
    {
        std::remove(raw.c_str());
        std::remove(out.c_str());
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_RawExportCsv(benchmark::State &state)
{
    Fixture &f = fixture();
    int lines = 0;
    for (auto _ : state) {
        lines = vp_raw_2_txt(f.out.c_str(), CSV_FLAGS);
        benchmark::DoNotOptimize(lines);
    }
    if (lines != static_cast<int>(f.lines.size())) state.SkipWithError("unexpected line count");
    state.counters["lines"] = lines;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.memory));
}

// The same values, the same formats, the same file: what any exporter must at least do.
void BM_FormatBaseline(benchmark::State &state)
{
    Fixture &f = fixture();
    const char *const formats[CHANNELS] = {"%g", "%g", "%g", "%g", "%g", "%g", "%g", "%g"};
    float factor[CHANNELS];
    for (int c = 0; c < CHANNELS; ++c) factor[c] = c == 2 ? 1000.0f : 1.0f;
    static char buf[32768];
    for (auto _ : state) {
        std::FILE *out = std::fopen(f.out.c_str(), "wb");
        size_t used = 0;
        auto flush = [&] {
            std::fwrite(buf, 1, used, out);
            used = 0;
        };
        auto put = [&](const char *s, size_t n) {
            if (used + n > sizeof buf) flush();
            std::memcpy(buf + used, s, n);
            used += n;
        };
        auto number = [&](const char *format, double v) {
            char text[64];
            int n = std::snprintf(text, sizeof text, format, v);
            if (char *dot = std::strchr(text, '.')) *dot = ',';
            put(text, static_cast<size_t>(n));
        };
        int no = 0;
        for (const Line &l : f.lines) {
            char head[48];
            htime ht;
            sek_2_datum(l.time, &ht);
            int n = std::snprintf(head, sizeof head, "\r\n%d;%s", ++no, get_htime_str(0, &ht));
            put(head, static_cast<size_t>(n));
            for (int c = 0; c < CHANNELS; ++c) {
                put(";", 1);
                if (l.error[c])
                    put("(NO REPLY)", 10);
                else
                    number(formats[c], static_cast<double>(l.value[c] * factor[c]));
            }
            put(";", 1);
            number("%.3f", static_cast<double>(static_cast<float>(l.bat) * 0.001f));
            put(";", 1);
            number("%.2f", static_cast<double>(static_cast<float>(l.temp) * 0.01f));
        }
        flush();
        std::fclose(out);
    }
    state.counters["lines"] = static_cast<double>(f.lines.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.memory));
}

BENCHMARK(BM_RawExportCsv)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FormatBaseline)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps the mean time per run of each benchmark to print their ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[base_name(r.benchmark_name())] = r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;

private:
    static std::string base_name(const std::string &name) { return name.substr(0, name.find('/')); }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto conv = reporter.seconds.find("BM_RawExportCsv");
    auto base = reporter.seconds.find("BM_FormatBaseline");
    if (conv == reporter.seconds.end() || base == reporter.seconds.end()) {
        for (auto &kv : reporter.seconds) std::printf("%s\n", kv.first.c_str());
        return 0;
    }
    const double ratio = conv->second / base->second;
    std::printf("raw export of %zu memory bytes (%zu lines): conversion %.1f ms, baseline %.1f ms, "
                "ratio %.2f (target <= 1.50): %s\n",
                fixture().memory, fixture().lines.size(), conv->second * 1e3, base->second * 1e3, ratio,
                ratio <= 1.5 ? "met" : "NOT MET");
    benchmark::Shutdown();
    return 0;
}
