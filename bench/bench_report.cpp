// An audit report of a year of 5-minute values of 8 channels (841 000 rows in a SQLite store):
// the figures from the store and the PDF, as tavocli report --pdf makes them, against the limit
// of 2 s. The logger's limits come from a small raw file imported first, so the excursions, the
// per-day table and the charts all have work; a day without values and an error value every
// 1000 rows give gaps and error counts.
#include "bench_pairs.h"
#include "raw_builder.h"
#include "record_time.h"

#include <host/backlog.h>
#include <host/import.h>
#include <host/report.h>
#include <host/report_pdf.h>
#include <host/store.h>

#include <merix/vp.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr double kLimit = 2.0;  // seconds
constexpr int kChannels = 8;
constexpr int kPeriod = 300;
constexpr unsigned kSerial = 0x0C1A55;

// The logger's parameters: 8 temperature channels with limits 2..8 oC.
bool import_parameters(host::Store &store, const fs::path &dir)
{
    rawtest::Image im;
    im.sno = kSerial;
    im.periode = kPeriod;
    for (int i = 0; i < kChannels; ++i) im.channels.push_back({"oC", 152, 0, 5, 2.0f, 8.0f});
    rawtest::Records r;
    r.time(sek(1, 1, 2023, 0, 0, 0));
    for (int i = 0; i < kChannels; ++i) r.f32(i, 5.0f);
    const fs::path raw = dir / "C1A55" / "raw" / "C1A55_20240102000000.z2d";
    fs::create_directories(raw.parent_path());
    rawtest::write_file(raw.string(), rawtest::raw_file(im, r));
    host::ImportResult out;
    std::string error;
    if (host::import_raw(store, raw.string(), out, error) == host::ImportStatus::Ok) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

// A year of values through the store's own interface, one transaction.
long fill_year(host::Store &store, int64_t &from, int64_t &to)
{
    const uint32_t t0 = sek(1, 1, 2023, 0, 0, 0) + kPeriod;
    const long lines = 365L * 86400 / kPeriod;
    store.begin_file(kSerial, "Cold room");
    long rows = 0;
    char time[32];
    from = 0;
    for (long i = 0; i < lines; ++i) {
        if (i / (86400 / kPeriod) == 100) continue;  // a day without values
        const uint32_t clock = t0 + static_cast<uint32_t>(i) * kPeriod;
        htime h{};
        sek_2_datum(clock, &h);
        std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d", h.year, h.month, h.day, h.hour, h.min,
                      h.sec);
        std::tm tm{h.sec, h.min, h.hour, h.day, h.month - 1, h.year - 1900, 0, 0, -1, 0, nullptr};
        const int64_t ts = static_cast<int64_t>(std::mktime(&tm));
        if (!from) from = ts;
        to = ts;
        for (int c = 1; c <= kChannels; ++c) {
            host::Sample s{c, ts, time, std::nullopt, {}, clock, 0};
            if ((i * kChannels + c) % 1000 == 0) s.error = "(NO REPLY)";
            else s.value = 5.0 + 3.5 * std::sin(static_cast<double>(i) / 300.0 + c);
            store.put_sample(kSerial, s);
            ++rows;
        }
    }
    host::UploadInfo u{kSerial, "year", host::store_now(), from, to, lines, time};
    store.commit_file(u);
    return rows;
}

}  // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / ("tavo_bench_report_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string error;
    auto store = host::open_store((dir / "year.sqlite").string(), "", error);
    if (!store || !import_parameters(*store, dir)) {
        std::fprintf(stderr, "no store: %s\n", error.c_str());
        return 1;
    }
    int64_t from = 0, to = 0;
    const long rows = fill_year(*store, from, to);

    host::ReportRequest q;
    q.serial = kSerial;
    q.from = from;
    q.to = to;
    size_t bytes = 0;
    long pages_rows = 0;
    const auto report = [&] {
        host::Report r;
        std::string pdf;
        if (!host::build_report(*store, q, r, error) || !host::render_report_pdf(r, {}, pdf, error))
            std::fprintf(stderr, "%s\n", error.c_str());
        bytes = pdf.size();
        pages_rows = r.hashed;
    };
    // Each run against the limit: the limit is the peer, and it does not drift.
    std::vector<double> ratios;
    for (int i = bench::pairs_wanted(5); i > 0; --i) ratios.push_back(bench::timed(report) / kLimit);
    std::printf("report of a year of 5-minute values, %d channels: %ld rows stored, %ld hashed, PDF %zu bytes\n",
                kChannels, rows, pages_rows, bytes);
    const bench::Spread ratio = bench::spread(ratios);
    std::printf("ours  median %.3f s\n", ratio.median * kLimit);
    bench::print_ratio("report / 2 s limit", ratio, "<= 1.0", ratio.median <= 1.0);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
