// tavocli report on a store built from a tavosim upload: a cold room's logger whose memory holds
// an excursion above and one below the alarm limits, a gap, an error value, a parameter change
// and a clock set back. The figures are checked against a computation of the test's own from
// the values it wrote; the PDF is read back with pdftotext, pdffonts and pdfinfo, and its pages
// are turned into pictures with pdftoppm; --verify tells the same values from changed ones.
#include "program_run.h"
#include "raw_builder.h"
#include "record_time.h"
#include "sim_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Seconds between two lines. The scenario in SetUpTestSuite repeats this as "period": 600, so the
// two must change together.
constexpr int kPeriod = 600;
// Slots of the recording, not lines stored: memory_lines leaves out 12 of them, so 488 lines
// remain, 487 with a temperature.
constexpr int kLines = 500;
// The same limits stand as alarm_low and alarm_hi in the scenario. The sine written by
// memory_lines stays between 3 and 7, so only the planted values cross them.
constexpr double kLow = 2, kHigh = 8;

// One line of the logger's memory as the test wrote it.
struct Line {
    uint32_t clock;  // the logger's time count
    // Empty where the logger recorded an error code. Such a line still counts as a row of the
    // report, but not as a value.
    std::optional<float> temp;
    float rh;
};

// A value as the store holds it: as the text export prints it ("%g").
double stored(float v)
{
    // Six significant digits drop the noise of widening a float: 0.1f is 0.100000001490116 as a
    // double, but comes back from here as 0.1. Without this step the minimum, the maximum and the
    // hash would be compared with numbers the store does not hold.
    char s[32];
    std::snprintf(s, sizeof s, "%g", double(v));
    return std::strtod(s, nullptr);
}

// Used both for the expected times in the JSON and for the hashed value lines, so a change of
// format here breaks both comparisons.
std::string time_text(uint32_t clock)
{
    htime h{};
    sek_2_datum(clock, &h);
    char s[32];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", h.year, h.month, h.day, h.hour, h.min, h.sec);
    return s;
}

// The PC's instant of a logger time under TZ=UTC.
int64_t ts_of(uint32_t clock) { return int64_t(clock) + 883612800; }

// 500 lines every 10 min from 1 March 2024: lines 100..104 above 8, 300..301 below 2, no
// temperature at line 200 (an error code), lines 250..261 never recorded, a parameter change
// before line 350 and the clock set back by an hour at line 400.
std::vector<Line> memory_lines(rawtest::Records &r)
{
    std::vector<Line> lines;
    uint32_t t = sek(1, 3, 2024, 0, 0, 0);
    r.esc(0x05, t).time(t);
    for (int i = 0; i < kLines; ++i, t += kPeriod) {
        if (i >= 250 && i < 262) continue;
        // The lines after a hole need a new time stamp, as the values themselves are written
        // without one.
        if (i == 262) r.time(t);
        if (i == 350) r.esc(0x04, t).time(t);
        if (i == 400) r.time(t -= 3600);
        Line l{t, static_cast<float>(5 + 2 * std::sin(i / 20.0)), static_cast<float>(50 + i % 7)};
        if (i >= 100 && i < 105) l.temp = 9.5f;
        if (i >= 300 && i < 302) l.temp = 1.0f;
        if (i == 200) {
            l.temp.reset();
            // Channel 0 gets an error code in place of its value, while channel 1 is written as
            // usual. The report shows this code as "(NO REPLY)".
            r.err32(0, 1);
        } else {
            r.f32(0, *l.temp);
        }
        r.f32(1, l.rh);
        lines.push_back(l);
    }
    return lines;
}

// ---- the figures, computed here from the lines by the rules of the report

struct Expected {
    long count = 0;
    // The extremes start beyond any temperature used here, so the first value replaces both.
    double min = 1e300, max = -1e300, mean = 0, sd = 0, mkt = 0;
    std::string min_time, max_time;
    // Seconds spent outside the limits or without values. The _n fields below count excursions,
    // that is runs of values, not single values.
    int64_t above = 0, below = 0, gap_seconds = 0;
    long above_n = 0, below_n = 0, gaps = 0;
};

// Works on the lines that have a temperature, in recorded order: one pass for sum and extremes,
// one for the deviation, one for excursions and gaps. It needs at least two values, because the
// deviation divides by count - 1.
Expected expected_temperature(const std::vector<Line> &lines)
{
    Expected e;
    std::vector<const Line *> v;
    for (const Line &l : lines)
        if (l.temp) v.push_back(&l);
    double sum = 0, sumexp = 0;
    // Activation energy and gas constant of the mean kinetic temperature, in J/mol and J/(mol K).
    // The formula needs kelvin, hence the 273.15 added to each value and taken off the result.
    const double dh = 83.144e3, r = 8.3144598;
    for (const Line *l : v) {
        const double x = stored(*l->temp);
        sum += x;
        sumexp += std::exp(-dh / (r * (x + 273.15)));
        if (x < e.min) e.min = x, e.min_time = time_text(l->clock);
        if (x > e.max) e.max = x, e.max_time = time_text(l->clock);
    }
    e.count = static_cast<long>(v.size());
    e.mean = sum / e.count;
    for (const Line *l : v) e.sd += (stored(*l->temp) - e.mean) * (stored(*l->temp) - e.mean);
    e.sd = std::sqrt(e.sd / (e.count - 1));
    // The mean is taken over the exponentials and then turned back into a temperature, so warm
    // values weigh more than in the plain mean.
    e.mkt = dh / r / -std::log(sumexp / e.count) - 273.15;
    int side = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const int64_t step = i + 1 < v.size() ? ts_of(v[i + 1]->clock) - ts_of(v[i]->clock) : 0;
        const bool gap = step > kPeriod * 3 / 2;
        // One period of the step belongs to the value before the gap. The two gaps give 1200 - 600
        // = 600 s and 7800 - 600 = 7200 s, together 7800 s.
        if (gap) ++e.gaps, e.gap_seconds += step - kPeriod;
        // A value lasts until the next one, but just one period if it is the last, stands before a
        // gap or is followed by a clock set back. Negative steps thus never reduce the totals.
        const int64_t d = step > 0 && !gap ? step : kPeriod;
        const double x = stored(*v[i]->temp);
        // Values equal to a limit are inside it.
        const int now = x > kHigh ? 1 : x < kLow ? -1 : 0;
        if (now && now != side) ++(now > 0 ? e.above_n : e.below_n);
        if (now > 0) e.above += d;
        if (now < 0) e.below += d;
        // A gap ends an excursion: if the next value is outside on the same side, it is counted as
        // a new one.
        side = gap ? 0 : now;
    }
    return e;
}

// A program's outcome, its outputs in files of dir.
progrun::Outcome run_in(const fs::path &dir, std::vector<std::string> argv)
{
    // Copied before the erase, which destroys the first element. The list must hold at least the
    // program's path.
    const std::string program = argv.front();
    argv.erase(argv.begin());
    return progrun::run(program, argv, dir);
}

std::string sha256_of(const std::string &text, const fs::path &dir)
{
    const fs::path f = dir / "hashed.txt";
    // The stream is a temporary, so the file is closed at the end of this statement, before
    // sha256sum reads it.
    std::ofstream(f, std::ios::binary) << text;
    const progrun::Outcome o = run_in(dir, {"/usr/bin/sha256sum", f.string()});
    // sha256sum prints 64 hex digits and then the file name. If it printed nothing, the result is
    // empty and the comparison fails.
    return o.out.substr(0, 64);
}

// The report's value lines of both channels, channel 1 first, in measuring order.
std::string value_lines(const std::vector<Line> &lines)
{
    // This text has to match byte for byte what the report hashes: tabs, the line end, 17
    // significant digits, and the error's text in place of a number.
    std::string s;
    char b[128];
    for (int ch = 1; ch <= 2; ++ch)
        for (const Line &l : lines) {
            const std::string t = time_text(l.clock);
            if (ch == 2) std::snprintf(b, sizeof b, "0C1A55\t2\t%s\t%.17g\n", t.c_str(), stored(l.rh));
            else if (l.temp) std::snprintf(b, sizeof b, "0C1A55\t1\t%s\t%.17g\n", t.c_str(), stored(*l.temp));
            else std::snprintf(b, sizeof b, "0C1A55\t1\t%s\t(NO REPLY)\n", t.c_str());
            s += b;
        }
    return s;
}

// The folder, the simulator and the store are made once and shared by the tests below, so what one
// test changes there is seen by those that run after it.
class Report : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("TZ", "UTC", 1);
        home_ = fs::temp_directory_path() / ("report_" + std::to_string(::getpid()));
        // A folder left by an earlier process with the same id would bring old data into the
        // store.
        fs::remove_all(home_);
        fs::create_directories(home_);
        fs::copy_file(TAVOCLI_BIN, home_ / "tavocli");
        rawtest::Records r;
        lines_ = memory_lines(r);
        rawtest::Image im;  // only its memory part is the logger's: the scenario gives the image
        im.sno = 0x0C1A55;
        ASSERT_TRUE(rawtest::write_file((home_ / "memory.z2d").string(), rawtest::raw_file(im, r)));
        // The raw string is interrupted to insert the path of the memory file. Period, limits and
        // serial number are written out here and must agree with kPeriod, kLow, kHigh and
        // value_lines.
        sim_ = SimRunner::from_json(R"({"loggers": [{"serial": "0C1A55", "name": "Cold room", "period": 600,
            "data_format": 2, "stop_mode": 123, "firmware": "4.7",
            "channels": [{"type": 152, "unit": "oC", "alarm_low": 2, "alarm_hi": 8, "action": 5},
                         {"type": 153, "unit": "%rH"}],
            "memory": {"z2d": ")" + (home_ / "memory.z2d").string() +
                                    R"("}}]})");
        ASSERT_TRUE(sim_->start()) << sim_->error();
        ASSERT_EQ(tavocli({"upload", "0C1A55", "--full"}).code, 0);
        fs::path raw;
        // The folder's name lacks the serial number's leading zero. Directory order is
        // unspecified, so the loop relies on the upload having left a single file.
        for (const auto &e : fs::directory_iterator(home_ / "DATA" / "C1A55" / "raw")) raw = e.path();
        ASSERT_EQ(tavocli({"import", raw.string()}).code, 0);
    }
    static void TearDownTestSuite()
    {
        // The simulator was given a file in this folder, so it goes before the folder does.
        sim_.reset();
        fs::remove_all(home_);
    }

    static progrun::Outcome tavocli(std::vector<std::string> args)
    {
        args.insert(args.begin(), (home_ / "tavocli").string());
        return run_in(home_, args);
    }
    static std::string file(const fs::path &p) { return progrun::slurp(p); }
    static std::vector<std::string> range() { return {"--from", "2024-03-01", "--to", "2024-03-05"}; }

    static fs::path home_;
    static std::unique_ptr<SimRunner> sim_;
    static std::vector<Line> lines_;
};

fs::path Report::home_;
std::unique_ptr<SimRunner> Report::sim_;
std::vector<Line> Report::lines_;

// Joins a command with range(). A braced list has no type of its own, which is why the callers
// spell out the vector's type.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Report, FiguresAgreeWithAComputationOfTheirOwnInJsonAndCsv)
{
    const progrun::Outcome o = tavocli(std::vector<std::string>{"report", "0C1A55", "--json"} + range());
    ASSERT_EQ(o.code, 0) << o.err;
    const json j = json::parse(o.out);
    EXPECT_EQ(j["name"], "Cold room");
    EXPECT_EQ(j["logger"]["firmware"], "4.7");
    EXPECT_EQ(j["logger"]["period"], kPeriod);
    EXPECT_EQ(j["zone"], "UTC (UTC+00:00)");
    ASSERT_EQ(j["channels"].size(), 2u);
    const json &c = j["channels"][0];
    const Expected e = expected_temperature(lines_);
    EXPECT_EQ(c["unit"], "oC");
    EXPECT_EQ(c["type"], "Temperature");
    EXPECT_EQ(c["low"], kLow);
    EXPECT_EQ(c["high"], kHigh);
    EXPECT_EQ(c["values"], e.count);
    EXPECT_EQ(c["rows"], e.count + 1);
    EXPECT_DOUBLE_EQ(c["min"].get<double>(), e.min);
    EXPECT_EQ(c["min_at"]["time"], e.min_time);
    EXPECT_DOUBLE_EQ(c["max"].get<double>(), e.max);
    EXPECT_EQ(c["max_at"]["time"], e.max_time);
    EXPECT_NEAR(c["mean"].get<double>(), e.mean, 1e-8);
    EXPECT_NEAR(c["sd"].get<double>(), e.sd, 1e-8);
    EXPECT_NEAR(c["mkt"].get<double>(), e.mkt, 1e-6);
    // By hand: five values above for 50 min, two below for 20 min; the error value and the 12
    // lines never recorded are gaps of 10 min and 2 h.
    EXPECT_EQ(e.above, 3000);
    EXPECT_EQ(e.below, 1200);
    EXPECT_EQ(e.gap_seconds, 7800);
    EXPECT_EQ(c["above_seconds"], e.above);
    EXPECT_EQ(c["below_seconds"], e.below);
    EXPECT_EQ(c["above_count"], e.above_n);
    EXPECT_EQ(c["below_count"], e.below_n);
    // The index is used on the next line, so a negative one has to stop the test here.
    ASSERT_GE(c["longest"].get<int>(), 0);
    const json &longest = c["excursions"][c["longest"].get<int>()];
    EXPECT_EQ(longest["side"], "above");
    EXPECT_EQ(longest["seconds"], 3000);
    EXPECT_EQ(longest["start"]["time"], time_text(sek(1, 3, 2024, 0, 0, 0) + 100 * kPeriod));
    EXPECT_EQ(c["gaps"].size(), static_cast<size_t>(e.gaps));
    EXPECT_EQ(c["gap_seconds"], e.gap_seconds);
    ASSERT_EQ(c["errors"].size(), 1u);
    EXPECT_EQ(c["errors"][0]["text"], "(NO REPLY)");
    EXPECT_EQ(c["errors"][0]["count"], 1);
    EXPECT_TRUE(j["channels"][1]["mkt"].is_null());  // humidity has none

    // A range of more than two days has its days: their counts add up to the values.
    long days = 0;
    for (const json &d : c["days"]) days += d["values"].get<long>();
    EXPECT_EQ(c["days"].size(), 4u);
    EXPECT_EQ(days, e.count);
    EXPECT_EQ(c["days"][0]["day"], "2024-03-01");

    std::map<std::string, int> kinds;
    for (const json &ev : j["events"]) ++kinds[ev["kind"].get<std::string>()];
    EXPECT_EQ(kinds["clock set"], 1);
    EXPECT_EQ(kinds["parameter change"], 1);
    EXPECT_EQ(kinds["new file"], 1);

    // Both channels over 488 lines give 976 rows, the error row included.
    EXPECT_EQ(j["values_hashed"], 2 * static_cast<long>(lines_.size()));
    EXPECT_EQ(j["sha256"], sha256_of(value_lines(lines_), home_));

    // The CSV carries the same figures.
    ASSERT_EQ(
        tavocli(std::vector<std::string>{"report", "0C1A55", "--csv", (home_ / "r.csv").string()} + range()).code,
        0);
    std::istringstream csv(file(home_ / "r.csv"));
    std::string line, found;
    while (std::getline(csv, line))
        if (line.rfind("channel,1,", 0) == 0) found = line;
    char mean[32], mkt[32];
    // The commas on both sides make the number match a whole field, not part of a longer one.
    std::snprintf(mean, sizeof mean, ",%.10g,", c["mean"].get<double>());
    std::snprintf(mkt, sizeof mkt, ",%.10g,", c["mkt"].get<double>());
    EXPECT_NE(found.find(mean), std::string::npos) << found;
    EXPECT_NE(found.find(mkt), std::string::npos) << found;
    EXPECT_NE(found.find(",3000,1200,1,1,3000,"), std::string::npos) << found;
    EXPECT_NE(file(home_ / "r.csv").find(j["sha256"].get<std::string>()), std::string::npos);
}

// Pixels of a binary PPM (P6) whose channels differ: colour that black and white would lose.
long coloured_pixels(const std::string &ppm, long &dark)
{
    std::istringstream in(ppm);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Skips the single whitespace byte that ends the header. The pixels are read with get()
    // because >> would swallow bytes that happen to look like whitespace.
    in.get();
    long coloured = 0;
    dark = 0;
    for (long i = 0; i < long(w) * h; ++i) {
        const int r = in.get(), g = in.get(), b = in.get();
        if (std::abs(r - g) > 24 || std::abs(g - b) > 24) ++coloured;
        if (r + g + b < 3 * 128) ++dark;
    }
    // A truncated picture makes get() fail, and the result is then -1, so the caller's comparison
    // with 0 fails for it as well as for colour.
    return magic == "P6" && in ? coloured : -1;
}

TEST_F(Report, PdfReadsBackAsTextWithEmbeddedFontsAndPagesInBlackAndWhite)
{
    const fs::path pdf = home_ / "r.pdf";
    const progrun::Outcome o =
        tavocli(std::vector<std::string>{"report", "0C1A55", "--pdf", pdf.string()} + range());
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("tavocli report --verify " + pdf.string()), std::string::npos) << o.out;
    const std::string text = run_in(home_, {"/usr/bin/pdftotext", "-layout", pdf.string(), "-"}).out;
    const Expected e = expected_temperature(lines_);
    char mkt[64];
    std::snprintf(mkt, sizeof mkt, "%.2f oC", e.mkt);
    for (const std::string &want :
         {std::string("Audit report #0C1A55 'Cold room'"), std::string("Mean kinetic temp."), std::string(mkt),
          std::string("50 min in 1 excursion"), std::string("Clock set back"), std::string("(NO REPLY) 1"),
          std::string("2024-03-04"), sha256_of(value_lines(lines_), home_),
          std::string("tavocli report --verify r.pdf"), std::string("page 1 of ")})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

    const std::string fonts = run_in(home_, {"/usr/bin/pdffonts", pdf.string()}).out;
    EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
    // pdffonts answers yes or no for embedded, subset and unicode map alike, so a "no" in any of
    // these columns fails the check.
    EXPECT_EQ(fonts.find(" no "), std::string::npos) << "a font is not embedded:\n" << fonts;

    const std::string info = run_in(home_, {"/usr/bin/pdfinfo", pdf.string()}).out;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    const size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos);
    // Skips the six characters of "Pages:"; atoi passes over the blanks that follow.
    const int pages = std::atoi(info.c_str() + at + 6);
    EXPECT_GE(pages, 2);

    // Every page is drawn, in greys only: the chart's limits and excursions survive a copier.
    ASSERT_EQ(run_in(home_, {"/usr/bin/pdftoppm", "-r", "40", pdf.string(), (home_ / "pg").string()}).code, 0);
    int drawn = 0;
    for (const auto &f : fs::directory_iterator(home_)) {
        if (f.path().extension() != ".ppm") continue;
        long dark = 0;
        EXPECT_EQ(coloured_pixels(file(f.path()), dark), 0) << f.path();
        EXPECT_GT(dark, 100) << f.path() << " looks empty";
        ++drawn;
    }
    EXPECT_EQ(drawn, pages);

    ASSERT_EQ(tavocli(std::vector<std::string>{"report", "0C1A55", "1", "--paper", "letter", "--pdf",
                                               (home_ / "l.pdf").string()} +
                      range())
                  .code,
              0);
    const std::string letter = run_in(home_, {"/usr/bin/pdfinfo", (home_ / "l.pdf").string()}).out;
    // Letter paper in points: 8.5 by 11 inches at 72 points each.
    EXPECT_NE(letter.find("612 x 792"), std::string::npos) << letter;
}

TEST_F(Report, VerifyTellsTheValuesOfTheReportFromChangedOnes)
{
    const fs::path pdf = home_ / "v.pdf";
    ASSERT_EQ(tavocli(std::vector<std::string>{"report", "0C1A55", "--pdf", pdf.string()} + range()).code, 0);
    progrun::Outcome o = tavocli({"report", "--verify", pdf.string()});
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    const std::string rows = std::to_string(2 * lines_.size());
    EXPECT_NE(o.out.find("holds the values of this report: " + rows + " rows"), std::string::npos) << o.out;

    // A file that is no report, and one whose seal was tampered with.
    std::ofstream(home_ / "not.pdf") << "hello";
    EXPECT_EQ(tavocli({"report", "--verify", (home_ / "not.pdf").string()}).code, 2);
    std::string bytes = file(pdf);
    const size_t seal = bytes.find("values=" + rows);
    ASSERT_NE(seal, std::string::npos);
    // The count goes from 976 to 975, so the text keeps its length and the byte offsets inside the
    // PDF stay valid. Only the seal's content is wrong.
    bytes.replace(seal, 7 + rows.size(), "values=" + std::to_string(2 * lines_.size() - 1));
    std::ofstream(home_ / "tampered.pdf", std::ios::binary) << bytes;
    EXPECT_EQ(tavocli({"report", "--verify", (home_ / "tampered.pdf").string()}).code, 1);

    // A seal that names another file: nothing is opened or made there without --db.
    bytes = file(pdf);
    const std::string store = "store=" + (home_ / "DATA" / "tavo.sqlite").string();
    const size_t named = bytes.find(store);
    ASSERT_NE(named, std::string::npos);
    // Both paths end in 16 characters after the folder, "DATA/tavo.sqlite" and "elsewhere.sqlite",
    // so the offsets stay valid here too.
    bytes.replace(named, store.size(), "store=" + (home_ / "elsewhere.sqlite").string());
    std::ofstream(home_ / "elsewhere.pdf", std::ios::binary) << bytes;
    EXPECT_EQ(tavocli({"report", "--verify", (home_ / "elsewhere.pdf").string()}).code, 2);
    EXPECT_FALSE(fs::exists(home_ / "elsewhere.sqlite"));
    // The same altered file verifies once --db names the store, which shows that the option takes
    // precedence over the path in the seal.
    EXPECT_EQ(tavocli({"report", "--verify", (home_ / "elsewhere.pdf").string(), "--db",
                       (home_ / "DATA" / "tavo.sqlite").string()})
                  .code,
              0);

    // One stored value changed afterwards.
    const std::string db = (home_ / "DATA" / "tavo.sqlite").string();
    ASSERT_EQ(
        run_in(home_, {"/usr/bin/sqlite3", db,
                       "UPDATE measurement SET value = 6.5 WHERE channel = 1 AND time = '2024-03-02 10:00:00'"})
            .code,
        0);
    o = tavocli({"report", "--verify", pdf.string()});
    EXPECT_EQ(o.code, 1) << o.out << o.err;
    EXPECT_NE(o.out.find("differ"), std::string::npos) << o.out;
}

TEST_F(Report, UsageErrorsAndUnknownChannelsAreRefused)
{
    // Exit code 2 stands for a request that cannot be served as written, 3 for a valid one that
    // finds no values. No case depends on the stored values, so the change made by the test above
    // does not matter.
    const struct {
        const char *what;
        std::vector<std::string> args;
        int code;
    } kCases[] = {
        {"no form", {"report", "0C1A55"}, 2},
        {"two forms", {"report", "0C1A55", "--json", "--pdf", "x.pdf"}, 2},
        {"a channel that is no number", {"report", "0C1A55", "1", "x", "--json"}, 2},
        {"a channel the store does not hold", {"report", "0C1A55", "9", "--json"}, 2},
        {"a bad paper", {"report", "0C1A55", "--paper", "a3", "--json"}, 2},
        {"nothing in the range", {"report", "0C1A55", "--from", "2020-01-01", "--to", "2020-02-01", "--json"}, 3},
    };
    for (const auto &c : kCases) EXPECT_EQ(tavocli(c.args).code, c.code) << c.what;
}

}  // namespace
