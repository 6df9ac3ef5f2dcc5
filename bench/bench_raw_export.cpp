// Text export of real raw files: tavosim records the memories of three loggers (a quarter, a
// half and a full 2 MiB memory: 8 float channels, one of them a unit list entry, housekeeping,
// time stamps, a new-file record, error values), the library uploads them, and vp_raw_2_txt
// converts each with the flags of the desk program's CSV file (decimal comma, events, alarms).
//
// The peer is a formatter built on std::to_chars that writes the same bytes from the values
// decoded beforehand (the decoding is not timed for it; the lines above the table are taken as
// they stand). Both run alternately; the files are compared byte for byte. Target: the
// conversion takes at most 1.2 times the peer.
#include "bench_pairs.h"
#include "bench_sim.h"

#include <merix/vp.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The peer writes decimal commas and the event lines that these flags ask for, so a change here
// needs a matching one in Decoder and peer_export; otherwise the byte comparison in measure stops
// the run.
constexpr unsigned CSV_FLAGS = VP_TXT_DECIMAL_COMMA | VP_TXT_EVENTS | VP_TXT_ALARMS;
// The text "<= 1.20" that main prints is a literal of its own, so the two have to change together.
constexpr double kTarget = 1.2;

const char *kScenario = R"({
  "name": "export benchmark", "seed": 7,
  "dongles": [ { "address": "A00001", "version": "3.10", "band": "2.4GHz" } ],
  "loggers": [ %LOGGERS% ]
})";

// Only the first part goes through snprintf. The channel list is appended as plain text, so its
// "%" unit needs no doubling.
std::string logger_json(int serial, int bytes)
{
    char head[512];
    std::snprintf(head, sizeof head,
                  R"({ "serial": "%06X", "name": "Export %d", "band": "2.4GHz", "data_format": 2, "period": 600,
        "flash_size": 4194304, "hello_interval_ms": 60000, "hk_bitmask": 31, "hkd_bits": 3, "hkd_reload": 1,)",
                  serial, bytes);
    return std::string(head) + R"(
    "channels": [
      { "type": 152, "unit": "oC", "action": 5, "alarm_low": -5, "alarm_hi": 35.5,
        "signal": { "kind": "sine", "base": 21, "amplitude": 6, "noise": 0.7 } },
      { "type": 153, "unit": "%", "signal": { "kind": "sine", "base": 55, "amplitude": 20, "noise": 2 } },
      { "type": 142, "src_index": 1, "unit": "_$8e07",
        "signal": { "kind": "sine", "base": 1.013, "amplitude": 0.01, "cycle_s": 172800 } },
      { "type": 1, "unit": "mm", "signal": { "kind": "ramp", "base": 100, "slope": 3.7, "cycle_s": 86400 } },
      { "type": 2, "unit": "V", "signal": { "kind": "sine", "base": 12.5, "amplitude": 0.4, "noise": 0.05 } },
      { "type": 90, "unit": "Imp", "signal": { "kind": "counter", "base": 0, "slope": 3 } },
      { "type": 1, "unit": "m/s", "error_rate": 0.002, "signal": { "kind": "sine", "base": 4, "amplitude": 4 } },
      { "type": 1, "unit": "oC", "signal": { "kind": "sine", "base": -18, "amplitude": 2, "noise": 0.2 } }
    ],
    "memory": { "bytes": )" +
           std::to_string(bytes) + " } }";
}

// ---- the peer: the decoded table and a std::to_chars formatter ---------------------------------

struct Cell {
    // An empty cell prints as a bare separator, an error as the text of vp_error(code), and a
    // value as v times the column's factor.
    enum Kind : uint8_t { empty, error, value } kind = empty;
    int code = 0;
    float v = 0;
};

struct Column {
    int channel;
    float factor;
    std::chars_format kind;
    int precision;
};

// Cells lie in one flat vector and a line names its slice of it: cell first + k belongs to
// columns[k]. Columns must be in rising channel order, because end_line stops at the first one
// beyond the line's highest channel.
struct Table {
    std::string head;  // the lines above the table, as the library wrote them
    std::vector<Column> columns;
    struct Line {
        uint32_t time;
        size_t first, count;  // cells; a line of count 0 with text set is an event line
        std::string text;
    };
    std::vector<Line> lines;
    std::vector<Cell> cells;
};

// Turns a printf format into its std::to_chars equivalent: "%g" has the printf default of 6
// digits, and "%.2f" becomes fixed with precision 2. Any other format is refused, since the peer
// could not reproduce its digits.
bool parse_format(const char *f, Column &c)
{
    if (std::strcmp(f, "%g") == 0) {
        c.kind = std::chars_format::general;
        c.precision = 6;
        return true;
    }
    if (f[0] == '%' && f[1] == '.' && f[2] >= '0' && f[2] <= '9' && f[3] == 'f' && f[4] == 0) {
        c.kind = std::chars_format::fixed;
        c.precision = f[2] - '0';
        return true;
    }
    return false;
}

// Decodes the records tavosim writes here; false for anything else (the peer would be wrong).
class Decoder {
public:
    Decoder(const uint8_t *p, size_t n) : p_(p), n_(n) {}

    // Rebuilds the table lines from the record stream. Nothing in the stream marks the end of a
    // line; it shows only from the record that follows. Time runs on by the period after each line
    // until a time record sets it anew: a stamp T with period 600 gives T, T + 600, T + 1200.
    bool run(Table &t, std::string &error)
    {
        columns_ = t.columns.size();
        uint32_t time = 0, period = vp_dinfo.userdata.periode;
        while (pos_ < n_) {
            int type = p_[pos_++];
            // 0xFE is a prefix: followed by 0 it means type 254, by 1 type 255, and by 2 or more
            // an escape record numbered from 256. A plain 0xFF also arrives as 255 and counts as
            // erased memory.
            if (type == 0xFE) type = 254 + p_[pos_++];
            if (type == 255) return fail(error, "erased memory");
            // Channels rise within a line, so one that is not above the last closes it: after 0,
            // 1, 2, 3 the next 0 starts a new line. An escape closes an open line too, and must do
            // so before its own effect, or the finished line would get the new time or period.
            // With high_ at -1 there is nothing to close.
            if ((type <= high_ || (type > 255 && high_ >= 0))) end_line(t, time, period);
            uint8_t b[4];
            if (type < 240) {
                if (!bytes(b, 4)) return fail(error, "cut value");
                Cell c;
                // A first byte of 0xFD marks an error whose code is in the low 24 bits: FD 00 00
                // 01 is error 1. Read as a float, such a pattern would be a number of about -1e37
                // or beyond.
                if (b[0] == 0xFD) {
                    c.kind = Cell::error;
                    c.code = int(get_bigend_u32(b) & 0xFFFFFF);
                } else {
                    c.kind = Cell::value;
                    c.v = get_bigend_f32(b);
                }
                put(type, c);
            } else if (type < 255) {
                if (!bytes(b, 2)) return fail(error, "cut value");
                unsigned r = get_bigend_u16(b);
                Cell c;
                // Two-byte values are stored with an offset of 32768, so 36368 means 3600. Raw
                // numbers below 100 are error codes instead.
                c.kind = r < 100 ? Cell::error : Cell::value;
                c.code = int(r);
                int x = int(r) - 32768;
                // Humidity is limited before the column factor applies, so a stored 1005 counts as
                // 1000.
                if (type == VP_HK_RH) x = std::clamp(x, 0, 1000);
                c.v = float(x);
                put(type, c);
            } else {
                uint32_t u;
                if (!bytes(b, 4)) return fail(error, "cut escape");
                u = get_bigend_u32(b);
                if (type == VP_ESC_TIME) {
                    // Sets the time of the next line directly, replacing what end_line had counted
                    // up to.
                    time = u;
                } else if (type == VP_ESC_PERIOD) {
                    period = u;
                } else if (type == VP_ESC_NEWFILE) {
                    htime h;
                    sek_2_datum(u, &h);
                    char text[96];
                    // The text brings its own leading line break because peer_export writes it as
                    // it stands. The time in this record serves the file name only; the running
                    // line time stays as it was.
                    std::snprintf(text, sizeof text, "\r\n(New File ('%X_%s.z2d'))", vp_dinfo.osdata.sno,
                                  get_htime_str(3, &h));
                    t.lines.push_back({0, 0, 0, text});
                } else {
                    return fail(error, "an escape the peer does not write");
                }
            }
        }
        // No record follows the last line to close it.
        if (high_ >= 0) end_line(t, time, period);
        return true;
    }

private:
    static bool fail(std::string &error, const char *why)
    {
        error = why;
        return false;
    }
    // Reads payload bytes and undoes their escaping: FE 00 stands for 0xFE and FE 01 for 0xFF. A
    // bare 0xFF, another byte after 0xFE or the end of the data makes it fail, and run then gives
    // up, so a partly filled out is not used.
    bool bytes(uint8_t *out, int size)
    {
        for (int i = 0; i < size; ++i) {
            if (pos_ >= n_ || p_[pos_] == 0xFF) return false;
            if (p_[pos_] == 0xFE) {
                if (pos_ + 1 >= n_ || p_[pos_ + 1] >= 2) return false;
                out[i] = uint8_t(0xFE + p_[pos_ + 1]);
                pos_ += 2;
            } else {
                out[i] = p_[pos_++];
            }
        }
        return true;
    }
    // run has already closed the line if the channel does not rise, so the latest channel is also
    // the highest. Types reaching this point are 0 to 254 and fit pending_.
    void put(int channel, const Cell &c)
    {
        pending_[channel] = c;
        high_ = channel;
    }
    // Emits the columns up to the highest channel seen. With columns 0 to 3 and values for 0 and 2
    // only, the line gets three cells, the middle one empty, and no trailing separator for 3.
    // Values of a channel without a column are dropped.
    void end_line(Table &t, uint32_t &time, uint32_t period)
    {
        size_t first = t.cells.size(), count = 0;
        for (size_t k = 0; k < columns_ && t.columns[k].channel <= high_; ++k) {
            t.cells.push_back(pending_[t.columns[k].channel]);
            ++count;
        }
        // Resetting the kind is enough, as code and v are read only for cells of a matching kind.
        for (Cell &c : pending_) c.kind = Cell::empty;
        t.lines.push_back({time, first, count, {}});
        time += period;
        high_ = -1;
    }

    // Borrowed: the bytes belong to the caller and must stay in place while run works.
    const uint8_t *p_;
    size_t n_, pos_ = 0;
    int high_ = -1;
    size_t columns_ = 0;
    Cell pending_[256];
};

// Collects output in 64 KiB and passes it on when the next piece does not fit. A piece is never
// split, so each has to be no longer than the buffer. The rest goes out in the destructor, which
// must therefore run before the file is closed.
class Writer {
public:
    explicit Writer(std::FILE *f) : f_(f) {}
    ~Writer() { std::fwrite(buf_, 1, used_, f_); }
    void put(const char *s, size_t n)
    {
        if (used_ + n > sizeof buf_) {
            std::fwrite(buf_, 1, used_, f_);
            used_ = 0;
        }
        std::memcpy(buf_ + used_, s, n);
        used_ += n;
    }

private:
    std::FILE *f_;
    char buf_[65536];
    size_t used_ = 0;
};

// Takes 0 to 99 and writes exactly two digits, without a terminator.
void two(char *p, int v)
{
    p[0] = char('0' + v / 10);
    p[1] = char('0' + v % 10);
}

// Each line starts with its line break instead of ending with one, because the head taken over
// from the library stops just before the break. The final break closes the last line.
void peer_export(const Table &t, const char *path)
{
    std::FILE *f = std::fopen(path, "wb");
    {
        // The inner block ends the Writer's life, and with it flushes the buffer, ahead of fclose.
        Writer w(f);
        w.put(t.head.data(), t.head.size());
        int no = 0;
        char text[128];
        for (const Table::Line &l : t.lines) {
            // Event lines take no running number, so the count goes on unbroken after them.
            if (!l.text.empty()) {
                w.put(l.text.data(), l.text.size());
                continue;
            }
            text[0] = '\r';
            text[1] = '\n';
            char *p = std::to_chars(text + 2, text + 32, ++no).ptr;
            *p++ = ';';
            htime h;
            sek_2_datum(l.time, &h);
            // The date and time fill fixed places, 19 characters in all, as in 12.05.2024
            // 14:30:00. The year is written as two pairs, 2024 as 20 and 24.
            two(p, h.day), p[2] = '.', two(p + 3, h.month), p[5] = '.';
            two(p + 6, h.year / 100), two(p + 8, h.year % 100), p[10] = ' ';
            two(p + 11, h.hour), p[13] = ':', two(p + 14, h.min), p[16] = ':', two(p + 17, h.sec);
            w.put(text, size_t(p + 19 - text));
            for (size_t k = 0; k < l.count; ++k) {
                const Cell &c = t.cells[l.first + k];
                const Column &col = t.columns[k];
                text[0] = ';';
                size_t n = 1;
                if (c.kind == Cell::error) {
                    const char *e = vp_error(c.code);
                    size_t len = std::strlen(e);
                    std::memcpy(text + 1, e, len);
                    n += len;
                } else if (c.kind == Cell::value) {
                    // The product is formed in float and only then widened. A product formed in
                    // double could print different last digits and fail the comparison.
                    double v = static_cast<double>(c.v * col.factor);
                    char *end = std::to_chars(text + 1, text + 100, v, col.kind, col.precision).ptr;
                    if (char *dot = static_cast<char *>(std::memchr(text + 1, '.', size_t(end - text - 1))))
                        *dot = ',';
                    n = size_t(end - text);
                }
                w.put(text, n);
            }
        }
        w.put("\r\n", 2);
    }
    std::fclose(f);
}

// ---- one size --------------------------------------------------------------------------------

std::string read_file(const std::string &path)
{
    // Binary mode keeps the CR LF pairs as they are, which a byte comparison needs.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Loads the raw file, builds the peer's table from the library's first export; false on error.
bool prepare(const std::string &raw, const std::string &out, Table &t, std::string &error)
{
    // The library holds the loaded file in globals that the export, the column list and the
    // decoder all read. No other raw file may be loaded until measure has finished with this one.
    if (vp_read_raw(raw.c_str(), 1) <= 0 || vp_dinfo_extract(0) != 0)
        return (error = "the raw file does not read"), false;
    if (vp_raw_2_txt(out.c_str(), CSV_FLAGS) < 0) return (error = "the export reports errors"), false;
    // Going through the channels upwards gives the column order that end_line relies on. Channels
    // without values get no column.
    for (int c = 0; c < VP_CHANNELS - 1; ++c) {
        if (vp_werte[c].count == 0) continue;
        Column col{c, vp_werte[c].factor, std::chars_format::general, 6};
        if (!parse_format(vp_werte[c].format, col))
            return (error = "a value format the peer does not write"), false;
        t.columns.push_back(col);
    }
    std::string text = read_file(out);
    // The inner search finds the break before the heading line; adding 2 steps over it, so the
    // outer search finds the break after the heading. The head thus includes the heading but not
    // its line break.
    size_t table = text.find("\r\n", text.find("\r\nNo;Time") + 2);
    t.head = text.substr(0, table);
    return Decoder(vp_daten.pdata, vp_daten.len).run(t, error);
}

struct Figure {
    size_t memory = 0, lines = 0;
    bench::PairResult r;
};

// Each sample converts `reps` times, so that the smaller memories run as long as the full one
// and the machine's noise weighs alike; the times printed are per conversion.
bool measure(const std::string &raw, const std::string &dir, int pairs, int reps, Figure &fig, std::string &error)
{
    const std::string ours = dir + "/ours.csv", peer = dir + "/peer.csv";
    Table t;
    if (!prepare(raw, ours, t, error)) return false;
    fig.memory = vp_daten.len;
    fig.lines = t.lines.size();
    // Equality is checked before any timing, so that a ratio is only ever taken between two
    // writers of the same bytes.
    peer_export(t, peer.c_str());
    if (read_file(ours) != read_file(peer)) return (error = "the peer's file differs from the export"), false;
    fig.r = bench::run_pairs(
        pairs,
        [&] {
            for (int i = 0; i < reps; ++i) vp_raw_2_txt(ours.c_str(), CSV_FLAGS);
        },
        [&] {
            for (int i = 0; i < reps; ++i) peer_export(t, peer.c_str());
        });
    // Only the times are divided: at 4 repetitions a sample of 40 ms becomes 10 ms. The ratio
    // stays, as both sides ran equally often.
    for (bench::Spread *sp : {&fig.r.ours, &fig.r.peer})
        for (double *v : {&sp->median, &sp->low, &sp->high}) *v /= reps;
    // The timed loops ignore the return value of vp_raw_2_txt; this comparison checks the files
    // the last repetition left.
    if (read_file(ours) != read_file(peer)) return (error = "the files differ after the runs"), false;
    return true;
}

// Sends the library's messages to stderr and answers OK at once, so none of them waits for a user.
int quiet_box(int, const char *caption, const char *text)
{
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    return MSG_ID_OK;
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
    msg_set_box_handler(quiet_box);
    const int serials[3] = {0x0E0001, 0x0E0002, 0x0E0003};
    const int sizes[3] = {VP_RAW_MEMORY_MAX / 4 - 4096, VP_RAW_MEMORY_MAX / 2 - 4096, VP_RAW_MEMORY_MAX - 4096};
    std::string loggers;
    for (int i = 0; i < 3; ++i) loggers += (i ? ",\n" : "") + logger_json(serials[i], sizes[i]);
    std::string scenario = kScenario;
    // 9 is the length of the placeholder %LOGGERS%.
    scenario.replace(scenario.find("%LOGGERS%"), 9, loggers);

    bench::SimWorld world("raw_export");
    std::vector<std::string> raws;
    {
        if (!world.start(scenario, {"--fast"})) return std::fprintf(stderr, "%s\n", world.error().c_str()), 1;
        for (int i = 0; i < 3; ++i) {
            std::string raw = (world.dir() / ("logger" + std::to_string(i) + ".z2d")).string();
            // The upload is given no serial, so the logger has to be identified just before it.
            // All three files are on disk before the first measurement, which keeps radio traffic
            // out of the timed parts.
            if (!world.identify(serials[i]) || !world.upload_to(raw))
                return std::fprintf(stderr, "%s\n", world.error().c_str()), 1;
            raws.push_back(raw);
        }
    }
    const int pairs = bench::pairs_wanted(21);
    const char *names[3] = {"a quarter", "a half", "the full"};
    bool met = true;
    for (int i = 0; i < 3; ++i) {
        Figure fig;
        std::string error;
        // 4 >> i gives 4, 2 and 1 repetitions for the quarter, half and full memory, so each
        // sample converts about the same number of bytes.
        if (!measure(raws[i], world.dir().string(), pairs, 4 >> i, fig, error))
            return std::fprintf(stderr, "raw export, %s memory: %s\n", names[i], error.c_str()), 1;
        std::printf("raw export of %s memory (%zu bytes, %zu lines, %d pairs): vp_raw_2_txt %.1f ms, "
                    "to_chars peer %.1f ms\n",
                    names[i], fig.memory, fig.lines, pairs, fig.r.ours.median * 1e3, fig.r.peer.median * 1e3);
        // The median alone decides; the spread is printed for information.
        bool ok = fig.r.ratio.median <= kTarget;
        bench::print_ratio("  ratio vp_raw_2_txt / peer", fig.r.ratio, "<= 1.20", ok);
        met &= ok;
    }
    // A missed target is a figure, printed above; the exit code says only that it was measured,
    // so that ./tavo bench goes on with the next benchmark.
    (void)met;
    return 0;
}
