// report_pdf: the report's pages. Laid out twice: once to count the pages, once to draw them
// with "page i of n" in every footer.
#include <host/report_pdf.h>

#include <host/collect_json.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>

namespace host {

namespace {

// Heights come from the font size alone and widths are measured with cairo, so another font
// changes where texts are cut and right-aligned, not where the pages break.
constexpr const char *kFont = "DejaVu Sans";
constexpr double kMargin = 50;
// Counted per list: a channel with 100 excursions and 50 gaps shows 40 of each, and more() prints
// "60 more" and "10 more".
constexpr size_t kListRows = 40;  // excursions and gaps listed per channel; the CSV holds them all
constexpr size_t kEventRows = 400;

// Outside text (names, event texts) as valid UTF-8 without control characters: a byte that is
// not UTF-8 is read as Latin-1, as the JSON forms read it. cairo stops drawing at bad UTF-8.
std::string clean(std::string_view t)
{
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // The number of continuation bytes the lead byte promises. 0 marks a byte that cannot
        // start a sequence of two or more: a stray continuation byte (0x80 to 0xBF), 0xC0, 0xC1,
        // or 0xF5 and up.
        const size_t n = c >= 0xF5 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
        bool ok = n > 0;
        // The mask keeps the payload bits of the lead byte: 0x1F for n = 1, 0x0F for 2, 0x07 for
        // 3. For C2 B0 (the degree sign) cp starts as 2 and ends as 2 << 6 | 0x30 = 0xB0.
        uint32_t cp = c & (0x3F >> n);
        for (size_t k = 1; ok && k <= n; ++k) {
            // The length is tested first, so a sequence cut off at the end of t fails here instead
            // of reading past it.
            ok = i + k < t.size() && (static_cast<unsigned char>(t[i + k]) & 0xC0) == 0x80;
            if (ok) cp = cp << 6 | (static_cast<unsigned char>(t[i + k]) & 0x3F);
        }
        // no overlong form, no surrogate, nothing beyond the last code point
        static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        ok = ok && cp >= kLeast[n] && !(cp >= 0xD800 && cp < 0xE000) && cp <= 0x10FFFF;
        if (ok) {
            out.append(t.substr(i, n + 1));
            // Only the continuation bytes are skipped here; the loop's own ++i steps over the lead
            // byte.
            i += n;
        } else {
            // One Latin-1 byte becomes two UTF-8 bytes: E9 gives C3 A9. Only this byte is
            // consumed, so the bytes after it are examined again and may still start a good
            // sequence.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string fixed(std::optional<double> v, int digits = 2)
{
    // A missing figure and a NaN or infinity both print as "-", so callers can pass the optional
    // fields of a report without testing them.
    if (!v || !std::isfinite(*v)) return "-";
    char s[48];
    std::snprintf(s, sizeof s, "%.*f", digits, *v);
    return s;
}

// The leading space lets the unit be appended straight to a number, and an absent unit leaves
// nothing behind. The text is still raw: channel() cleans it before printing.
std::string unit_of(const ChannelReport &c) { return c.unit.empty() ? "" : " " + c.unit; }

std::string logger_title(const Report &r)
{
    char t[64];
    // At least six upper-case hex digits, the form the value lines of the hash use too: serial
    // 0x1A2B shows as #001A2B.
    std::snprintf(t, sizeof t, "#%06X", r.request.serial);
    return r.name.empty() ? t : std::string(t) + " '" + clean(r.name) + "'";
}

std::string excursions_text(long n) { return std::to_string(n) + (n == 1 ? " excursion" : " excursions"); }

std::string range_asked(const Report &r)
{
    // A start of 0 or less means the request had no lower bound, so words replace a date in 1970.
    return (r.request.from > 0 ? store_time(r.request.from) : "the first stored value") + " to " +
           store_time(r.request.to);
}

// ---- the page writer

struct Column {
    double width;  // share of the text width
    bool right = false;
};

// A cursor over the pages of one cairo context. y_ is the top of the next item and moves down as
// items are added; show() takes a baseline instead, which is why callers add the font size to y_.
// Items ask for room before they draw, and a page break writes the footer of the page being left.
// total is only printed, so the counting pass can give 0.
class Pages {
public:
    Pages(cairo_t *cr, double w, double h, int total, std::string footer)
        : cr_(cr), w_(w), h_(h), total_(total), footer_(std::move(footer))
    {
        y_ = kMargin;
    }

    int pages() const { return page_; }
    double width() const { return w_ - 2 * kMargin; }
    double y() const { return y_; }
    cairo_t *cr() const { return cr_; }

    void font(double size, bool bold = false)
    {
        cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, size);
        size_ = size;
    }

    double text_width(const std::string &t)
    {
        cairo_text_extents_t e;
        cairo_text_extents(cr_, t.c_str(), &e);
        return e.x_advance;
    }

    // t cut with an ellipsis to fit width.
    std::string fit(std::string t, double width)
    {
        // Measured in the font selected at this moment, so font() has to come before fit() and
        // text_width().
        if (text_width(t) <= width) return t;
        while (!t.empty() && text_width(t + "\u2026") > width) {
            // A multi-byte character must not be left in part, since cairo stops at broken UTF-8.
            // With C3 A9 at the end, this line takes A9 and the last test of the round takes C3.
            t.pop_back();
            while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();
            if (!t.empty() && static_cast<unsigned char>(t.back()) >= 0xC0) t.pop_back();
        }
        // When nothing of t fits, the ellipsis alone is returned, even if it is wider than width.
        return t + "\u2026";
    }

    void show(double x, double y, const std::string &t)
    {
        cairo_move_to(cr_, x, y);
        cairo_show_text(cr_, t.c_str());
    }

    // Room for h more points on this page, else a new page.
    void need(double h)
    {
        // The 14 points above the bottom margin keep the text clear of the footer. On A4 the last
        // usable y is 841.89 - 50 - 14 = 777.89, so a fresh page offers 727.89 points; a larger h
        // would still get only that.
        if (y_ + h > h_ - kMargin - 14) next_page();
    }

    void next_page()
    {
        // The footer belongs to the page being left, so it is drawn before cairo_show_page emits
        // that page and before page_ counts on. It also leaves its own small font selected.
        footer();
        cairo_show_page(cr_);
        ++page_;
        y_ = kMargin;
    }

    // The last page gets its footer but no cairo_show_page: finishing the surface emits it, and
    // page_ stays the true number of pages.
    void finish() { footer(); }

    void heading(const std::string &t, double size = 13)
    {
        need(size * 2.2 + 60);  // a heading never ends a page alone
        y_ += size * 0.6;
        font(size, true);
        // heading() cleans its text itself, while line(), label_line() and row() draw what they
        // are given: their callers must pass outside text through clean() first.
        show(kMargin, y_ + size, fit(clean(t), width()));
        y_ += size * 1.6;
        font(9);
    }

    void line(const std::string &t, double size = 9, bool bold = false)
    {
        font(size, bold);
        need(size * 1.45);
        show(kMargin, y_ + size, fit(t, width()));
        y_ += size * 1.45;
    }

    void label_line(const std::string &label, const std::string &value)
    {
        font(9, true);
        need(13);
        show(kMargin, y_ + 9, label);
        font(9);
        show(kMargin + 110, y_ + 9, fit(value, width() - 110));
        y_ += 13;
    }

    // A label over a table: never the last line of a page.
    void section(const std::string &t)
    {
        need(60);
        line(t, 9, true);
    }

    void gap(double h) { y_ += h; }

    // A table row; bold for a header. The header is drawn again after a page break.
    void row(const std::vector<Column> &cols, const std::vector<std::string> &cells, bool bold = false)
    {
        // Kept by value, because the caller's cells are temporaries. When the repeated header
        // passes header_'s own members in, the pair is copied before it is assigned, so the
        // references stay good.
        if (bold) header_ = {cols, cells};
        font(8, bold);
        if (y_ + 11.5 > h_ - kMargin - 14) {
            next_page();
            // One level of recursion at most: the cursor is at the top of a new page, where a row
            // fits. A header that itself caused the break is not repeated, as it is about to be
            // drawn anyway.
            if (!bold && !header_.second.empty()) row(header_.first, header_.second, true);
            // The footer, and the header if repeated, have changed the font, so the row's own is
            // selected again before its cells are measured.
            font(8, bold);
        }
        double x = kMargin;
        for (size_t i = 0; i < cols.size() && i < cells.size(); ++i) {
            const double cw = cols[i].width * width();
            // Four points of every column stay free as the space to the next one. A share of 0.1
            // on A4 is 49.5 points wide and holds 45.5 points of text.
            const std::string t = fit(cells[i], cw - 4);
            show(cols[i].right ? x + cw - 4 - text_width(t) : x, y_ + 8, t);
            x += cw;
        }
        y_ += 11.5;
        if (bold) {
            cairo_set_line_width(cr_, 0.5);
            cairo_move_to(cr_, kMargin, y_ - 1.5);
            cairo_line_to(cr_, kMargin + width(), y_ - 1.5);
            cairo_stroke(cr_);
        }
    }
    // Without this, a later row drawn with no header of its own would repeat the previous table's
    // header after a page break.
    void end_table() { header_ = {}; }

    // A block of h points drawn by draw(x, y, width) at the current place.
    void block(double h, const std::function<void(double, double, double)> &draw)
    {
        // The room is claimed first, because a page break moves y_ and draw must get the final
        // place.
        need(h);
        draw(kMargin, y_, width());
        y_ += h;
    }

private:
    void footer()
    {
        font(7.5);
        char t[32];
        std::snprintf(t, sizeof t, "page %d of %d", page_, total_);
        // The 80 points held back keep a long footer from running into the page number, which is
        // right-aligned on the same line.
        show(kMargin, h_ - kMargin + 8, fit(footer_, width() - 80));
        show(w_ - kMargin - text_width(t), h_ - kMargin + 8, t);
    }

    cairo_t *cr_;
    double w_, h_;
    int total_;
    std::string footer_;
    double y_;
    double size_ = 9;
    int page_ = 1;
    std::pair<std::vector<Column>, std::vector<std::string>> header_;
};

// ---- the chart

// A round step for about n ticks over span.
double nice_step(double span, int n)
{
    // Written as a negation so that NaN ends here too; log10 of a span that is not positive would
    // give no usable step.
    if (!(span > 0)) return 1;
    // raw is the exact step and mag the power of ten below it; the loop takes the first round
    // multiple that is not smaller. Span 12 with n = 5: raw 2.4, mag 1, step 2.5. As it rounds up,
    // there are about n ticks or fewer.
    const double raw = span / n, mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= m * mag) return m * mag;
    return 10 * mag;
}

// What is left of all values that fall into one narrow column of the chart. min and max keep a
// short peak visible however many values share the column; first and last join it to its
// neighbours.
struct Bucket {
    double min = 0, max = 0, first = 0, last = 0;
    bool any = false, broken = false;  // broken: a gap or an error code before its first value
};

class Chart {
public:
    // t1_ is kept at least one second after t0, since px() and series() divide by the difference
    // and a report may cover a single instant.
    Chart(Pages &p, const ChannelReport &c, int64_t t0, int64_t t1)
        : p_(p), c_(c), t0_(t0), t1_(std::max(t1, t0 + 1))
    {
    }

    void draw(double x, double y, double w)
    {
        cr_ = p_.cr();
        x0_ = x + 44, x1_ = x + w - 6, y0_ = y + 8, y1_ = y + 172;
        // The scale has to be known before anything calls py(). The hatching comes first after it,
        // so that the frame, the limits and the curve lie on top.
        value_range();
        cairo_save(cr_);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        hatch_excursions();
        grid_and_axes(y);
        limits();
        series();
        gaps();
        legend(x, y1_ + 28);
        cairo_restore(cr_);
    }

private:
    double px(int64_t ts) const
    {
        return x0_ + (x1_ - x0_) * static_cast<double>(ts - t0_) / static_cast<double>(t1_ - t0_);
    }
    double py(double v) const { return y1_ - (y1_ - y0_) * (v - v0_) / (v1_ - v0_); }

    void value_range()
    {
        v0_ = c_.min.value_or(0), v1_ = c_.max.value_or(1);
        // The limits widen the scale, so both limit lines are inside the frame even when no value
        // comes near them.
        if (c_.limits) v0_ = std::min(v0_, c_.low), v1_ = std::max(v1_, c_.high);
        // A flat channel would make py() divide by zero. Constant 5 without limits becomes 4 to 6,
        // and with the 6 % margin 3.88 to 6.12.
        if (!(v1_ > v0_)) v0_ -= 1, v1_ += 1;
        const double pad = (v1_ - v0_) * 0.06;
        v0_ -= pad, v1_ += pad;
    }

    void hatch_excursions()
    {
        cairo_save(cr_);
        cairo_set_line_width(cr_, 0.5);
        cairo_set_source_rgb(cr_, 0.45, 0.45, 0.45);
        for (const Excursion &e : c_.excursions) {
            // The last value beyond the limit stands for one more period, so the band ends that
            // much later. With an unknown period it still lasts one second.
            double a = px(e.start.ts), b = px(e.last.ts + std::max<int64_t>(c_.period, 1));
            // A short excursion in a long range would be thinner than a line; 1.5 points keep it
            // visible.
            if (b - a < 1.5) b = a + 1.5;
            a = std::max(a, x0_), b = std::min(b, x1_);
            if (b <= a) continue;
            // cairo_clip can only shrink the clip region, so every excursion needs its own save
            // and restore; otherwise the second band would be cut to its overlap with the first.
            cairo_save(cr_);
            cairo_rectangle(cr_, a, y0_, b - a, y1_ - y0_);
            cairo_clip(cr_);
            // The direction tells the side: rising for above, falling for below.
            for (double s = a - (y1_ - y0_); s < b; s += 4) {
                cairo_move_to(cr_, s, e.above ? y1_ : y0_);
                cairo_line_to(cr_, s + (y1_ - y0_), e.above ? y0_ : y1_);
            }
            cairo_stroke(cr_);
            cairo_restore(cr_);
        }
        cairo_restore(cr_);
    }

    void grid_and_axes(double top)
    {
        cairo_set_line_width(cr_, 0.6);
        cairo_rectangle(cr_, x0_, y0_, x1_ - x0_, y1_ - y0_);
        cairo_stroke(cr_);
        p_.font(7);
        const double step = nice_step(v1_ - v0_, 5);
        const int digits = step >= 1 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
        // Starts at the first multiple of step inside the scale: 1.64 to 8.36 gives step 2 and
        // ticks at 2, 4, 6 and 8.
        for (double v = std::ceil(v0_ / step) * step; v <= v1_; v += step) {
            const double yy = py(v);
            cairo_move_to(cr_, x0_ - 3, yy);
            cairo_line_to(cr_, x0_, yy);
            cairo_stroke(cr_);
            const std::string t = fixed(v, digits);
            p_.show(x0_ - 5 - p_.text_width(t), yy + 2.5, t);
        }
        p_.show(x0_ - 40, top + 4, p_.fit(clean(c_.unit), 36));
        const bool days = t1_ - t0_ > 2 * 86400;
        const double tick = nice_step(static_cast<double>(t1_ - t0_), 6);
        const int64_t unit = days ? 86400 : t1_ - t0_ > 6 * 3600 ? 3600 : 60;
        // The tick is rounded up to whole days, hours or minutes, so labels do not fall on odd
        // times. A range of 24 h: 86400 / 6 = 14400, nice_step gives 20000 s, and rounded up to
        // hours that is 21600 s, a tick every 6 h.
        const int64_t every = std::max<int64_t>(unit, static_cast<int64_t>(std::ceil(tick / unit)) * unit);
        double last_right = -1e9;
        for (int64_t t = (t0_ / every + 1) * every; t < t1_; t += every) {
            const double xx = px(t);
            const std::time_t tt = static_cast<std::time_t>(t);
            std::tm tm{};
            localtime_r(&tt, &tm);
            char s[32];
            std::strftime(s, sizeof s, days ? "%m-%d" : "%m-%d %H:%M", &tm);
            const double tw = p_.text_width(s);
            // A label that would come within 6 points of the one before is left out together with
            // its tick mark.
            if (xx - tw / 2 < last_right + 6) continue;
            cairo_move_to(cr_, xx, y1_);
            cairo_line_to(cr_, xx, y1_ + 3);
            cairo_stroke(cr_);
            p_.show(xx - tw / 2, y1_ + 11, s);
            last_right = xx + tw / 2;
        }
    }

    void limits()
    {
        if (!c_.limits) return;
        cairo_save(cr_);
        cairo_set_line_width(cr_, 0.9);
        // The two limits differ by dash pattern, not colour. legend() holds the same two patterns
        // and has to be changed along with these.
        const double upper[] = {6, 3}, lower[] = {6, 2, 1.5, 2};
        for (int side = 0; side < 2; ++side) {
            const double v = side ? c_.low : c_.high;
            side ? cairo_set_dash(cr_, lower, 4, 0) : cairo_set_dash(cr_, upper, 2, 0);
            cairo_move_to(cr_, x0_, py(v));
            cairo_line_to(cr_, x1_, py(v));
            cairo_stroke(cr_);
        }
        // Ends the dash pattern too; without it series() would draw the curve dashed.
        cairo_restore(cr_);
    }

    // The values, one bucket per quarter point at most: a year of values stays a small drawing.
    void series()
    {
        // Two buckets to a point: on A4 the plot is 445.276 points wide, which gives 890 buckets
        // whatever the number of rows.
        const size_t n = std::max<size_t>(1, static_cast<size_t>((x1_ - x0_) * 2));
        std::vector<Bucket> b(n);
        // 1.5 periods in whole seconds. For an odd period the half is dropped, which changes
        // nothing for whole-second steps: with period 5 the limit is 7, and 8 is the first step
        // beyond both 7 and 7.5.
        const int64_t limit = c_.period + c_.period / 2;
        bool broken = true;
        int64_t prev = 0;
        for (const PlotPoint &pt : c_.points) {
            if (!pt.value) {
                broken = true;
                continue;
            }
            // The curve is interrupted where the report sees a gap, and also where the clock was
            // set back or stood still. prev is 0 until the first value, so that one is not
            // compared.
            if (prev && (pt.ts <= prev || (c_.period > 0 && pt.ts - prev > limit))) broken = true;
            prev = pt.ts;
            const double f = static_cast<double>(pt.ts - t0_) / static_cast<double>(t1_ - t0_);
            // The ends are clamped: the value at t1_ has f = 1 and would land in bucket n, one
            // past the end, and a value before t0_ goes into bucket 0.
            const size_t i = std::min(n - 1, static_cast<size_t>(std::max(0.0, f) * static_cast<double>(n)));
            Bucket &k = b[i];
            const double v = *pt.value;
            // Only the first value of a bucket decides whether the stroke may reach it from the
            // left.
            if (!k.any) k.first = k.min = k.max = v, k.broken = broken;
            k.min = std::min(k.min, v), k.max = std::max(k.max, v), k.last = v;
            k.any = true;
            broken = false;
        }
        cairo_set_line_width(cr_, 0.8);
        bool open = false;
        for (size_t i = 0; i < n; ++i) {
            const Bucket &k = b[i];
            if (!k.any) continue;
            // Buckets are drawn at their middle, so first, min, max and last share one x and
            // become a vertical bar, joined to the next bucket at its first value.
            const double xx = x0_ + (x1_ - x0_) * (static_cast<double>(i) + 0.5) / static_cast<double>(n);
            if (open && !k.broken) cairo_line_to(cr_, xx, py(k.first));
            else cairo_move_to(cr_, xx, py(k.first));
            cairo_line_to(cr_, xx, py(k.min));
            cairo_line_to(cr_, xx, py(k.max));
            cairo_line_to(cr_, xx, py(k.last));
            open = true;
        }
        // A lone value is a dot.
        cairo_stroke(cr_);
        for (size_t i = 0; i < n; ++i) {
            // A bucket that begins a stroke and has an empty or broken one after it gets a dot, as
            // a stroke of a single point leaves no mark with cairo's default butt caps.
            const bool alone = b[i].any && b[i].broken && (i + 1 >= n || !b[i + 1].any || b[i + 1].broken);
            if (!alone) continue;
            const double xx = x0_ + (x1_ - x0_) * (static_cast<double>(i) + 0.5) / static_cast<double>(n);
            cairo_arc(cr_, xx, py(b[i].first), 1.2, 0, 2 * M_PI);
            cairo_fill(cr_);
        }
    }

    void gaps()
    {
        cairo_save(cr_);
        const double dots[] = {1, 2};
        cairo_set_dash(cr_, dots, 2, 0);
        cairo_set_line_width(cr_, 1.6);
        for (const Gap &g : c_.gaps) {
            // The dotted line runs just above the bottom of the frame, from the last value before
            // the gap to the next one, and is held within the frame.
            cairo_move_to(cr_, std::max(x0_, px(g.last.ts)), y1_ - 3);
            cairo_line_to(cr_, std::min(x1_, px(g.next.ts)), y1_ - 3);
        }
        cairo_stroke(cr_);
        cairo_restore(cr_);
    }

    void legend(double x, double y)
    {
        p_.font(7);
        double at = x + 44;
        // Draws one entry and moves at on by its width. The save and restore around mark confine
        // the dash and line width to that entry.
        auto sample = [&](const std::function<void(double)> &mark, const char *text) {
            cairo_save(cr_);
            mark(at);
            cairo_restore(cr_);
            p_.show(at + 22, y, text);
            at += 28 + p_.text_width(text) + 10;
        };
        sample(
            [&](double a) {
                cairo_set_line_width(cr_, 0.8), cairo_move_to(cr_, a, y - 2.5),
                    cairo_line_to(cr_, a + 18, y - 2.5), cairo_stroke(cr_);
            },
            "values");
        if (c_.limits) {
            const double upper[] = {6, 3}, lower[] = {6, 2, 1.5, 2};
            sample(
                [&](double a) {
                    cairo_set_dash(cr_, upper, 2, 0), cairo_move_to(cr_, a, y - 2.5),
                        cairo_line_to(cr_, a + 18, y - 2.5), cairo_stroke(cr_);
                },
                "upper limit");
            sample(
                [&](double a) {
                    cairo_set_dash(cr_, lower, 4, 0), cairo_move_to(cr_, a, y - 2.5),
                        cairo_line_to(cr_, a + 18, y - 2.5), cairo_stroke(cr_);
                },
                "lower limit");
            sample(
                [&](double a) {
                    cairo_set_line_width(cr_, 0.5);
                    for (double s = a; s < a + 18; s += 4)
                        cairo_move_to(cr_, s, y), cairo_line_to(cr_, s + 6, y - 6);
                    cairo_stroke(cr_);
                },
                "excursion (rising: above, falling: below)");
        }
        const double dots[] = {1, 2};
        sample(
            [&](double a) {
                cairo_set_dash(cr_, dots, 2, 0), cairo_set_line_width(cr_, 1.6), cairo_move_to(cr_, a, y - 2.5),
                    cairo_line_to(cr_, a + 18, y - 2.5), cairo_stroke(cr_);
            },
            "gap");
    }

    Pages &p_;
    const ChannelReport &c_;
    int64_t t0_, t1_;
    cairo_t *cr_ = nullptr;
    double x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0, v0_ = 0, v1_ = 1;
};

// ---- the sections

class Layout {
public:
    // Layout only reads the report and keeps references, so r and o must outlive it. run()
    // executes once per pass and has to place everything the same in both, or the page total
    // printed in the footers would be wrong.
    Layout(Pages &p, const Report &r, const PdfOptions &o) : p_(p), r_(r), o_(o) {}

    void run()
    {
        header();
        summary();
        for (const ChannelReport &c : r_.channels) channel(c);
        events();
        end();
        p_.finish();
    }

private:
    void header()
    {
        p_.font(17, true);
        p_.show(kMargin, p_.y() + 17, p_.fit("Audit report " + logger_title(r_), p_.width()));
        p_.gap(30);
        p_.label_line("Site", clean(r_.site));
        std::string logger = logger_title(r_);
        const LoggerSetup &s = r_.setup;
        if (!s.file.empty())
            logger += ", device type " + std::to_string(s.device_type) + ", firmware " + s.firmware +
                      ", logging period " + duration_text(s.period);
        p_.label_line("Logger", logger);
        p_.label_line("Parameters from",
                      s.file.empty() ? "no raw file of the logger found: limits unknown" : clean(s.file));
        p_.label_line("Range asked", range_asked(r_));
        p_.label_line("Range covered", r_.first.ts ? r_.first.time + "  to  " + r_.last.time + " (logger time)"
                                                   : "no values stored in the range");
        p_.label_line("Time zone", clean(r_.zone));
        char e[64];
        std::snprintf(e, sizeof e, "%g kJ/mol (R = %.8g J/(mol K))", r_.request.energy, kGasConstant);
        p_.label_line("Activation energy", e);
        p_.gap(6);
        // The shares of a table add up to 1, so that its last column ends at the right margin. A
        // column added here has to take its share from the others.
        const std::vector<Column> cols = {{0.07}, {0.2}, {0.1}, {0.33}, {0.15, true}, {0.15, true}};
        p_.row(cols, {"Ch.", "Name", "Unit", "Type", "Lower limit", "Upper limit"}, true);
        for (const ChannelReport &c : r_.channels)
            p_.row(cols, {std::to_string(c.channel), clean(c.name), clean(c.unit), clean(c.type),
                          c.limits ? fixed(c.low) : "none", c.limits ? fixed(c.high) : "none"});
        p_.end_table();
    }

    void summary()
    {
        p_.heading("Summary");
        const std::vector<Column> cols = {{0.05, true}, {0.08, true}, {0.09, true}, {0.09, true},
                                          {0.09, true}, {0.08, true}, {0.09, true}, {0.12, true},
                                          {0.12, true}, {0.1, true},  {0.09, true}};
        p_.row(cols, {"Ch.", "Values", "Min", "Max", "Mean", "SD", "MKT", "Above", "Below", "Gaps", "Errors"},
               true);
        for (const ChannelReport &c : r_.channels) {
            long errors = 0;
            for (const ErrorCount &e : c.errors) errors += e.count;
            p_.row(cols, {std::to_string(c.channel), std::to_string(c.count), fixed(c.min), fixed(c.max),
                          fixed(c.mean), fixed(c.sd, 3), c.temperature ? fixed(c.mkt) : "-",
                          c.limits ? duration_text(c.above_seconds) : "-",
                          c.limits ? duration_text(c.below_seconds) : "-", std::to_string(c.gaps.size()),
                          std::to_string(errors)});
        }
        p_.end_table();
    }

    void channel(const ChannelReport &c)
    {
        // Keeps heading, figures and chart on one page in the plain case: 28.6 for the heading,
        // six lines of 13, a space of 4 and the chart's 212 make 322.6. The MKT and limit lines
        // add up to 52 more; then the chart's own block() may move it to the next page.
        p_.need(330);
        // A channel whose name is just its number is not titled "Channel 1 1".
        const bool named = !c.name.empty() && c.name != std::to_string(c.channel);
        p_.heading("Channel " + std::to_string(c.channel) + (named ? " " + c.name : "") +
                   (c.unit.empty() ? "" : " (" + c.unit + ")"));
        const std::string u = clean(unit_of(c));
        p_.label_line("Values", std::to_string(c.count) + " of " + std::to_string(c.rows) + " rows, period " +
                                    (c.period ? duration_text(c.period) : "unknown"));
        if (c.count) {
            p_.label_line("Minimum", fixed(c.min) + u + " at " + c.min_at.time);
            p_.label_line("Maximum", fixed(c.max) + u + " at " + c.max_at.time);
            p_.label_line("Mean, SD", fixed(c.mean) + u + ", standard deviation " + fixed(c.sd, 3) + u);
        }
        if (c.temperature) p_.label_line("Mean kinetic temp.", fixed(c.mkt) + u);
        if (c.limits) {
            p_.label_line("Above " + fixed(c.high) + u,
                          duration_text(c.above_seconds) + " in " + excursions_text(c.above_count));
            p_.label_line("Below " + fixed(c.low) + u,
                          duration_text(c.below_seconds) + " in " + excursions_text(c.below_count));
            if (c.longest >= 0) {
                const Excursion &e = c.excursions[static_cast<size_t>(c.longest)];
                p_.label_line("Longest excursion", duration_text(e.seconds) + (e.above ? " above" : " below") +
                                                       " from " + e.start.time + ", peak " + fixed(e.peak) + u);
            }
        }
        p_.label_line("Gaps",
                      std::to_string(c.gaps.size()) + ", " + duration_text(c.gap_seconds) + " without values");
        std::string errors;
        for (const ErrorCount &e : c.errors)
            errors += (errors.empty() ? "" : ", ") + clean(e.text) + " " + std::to_string(e.count);
        p_.label_line("Error values", errors.empty() ? "none" : errors);
        p_.gap(4);
        if (c.count) {
            // All channels get the range of the whole report, not their own, so that their time
            // axes match and the charts can be compared.
            Chart chart(p_, c, r_.first.ts, r_.last.ts);
            p_.block(212, [&](double x, double y, double w) { chart.draw(x, y, w); });
        }
        excursions(c);
        gap_list(c);
        days(c);
    }

    void excursions(const ChannelReport &c)
    {
        if (c.excursions.empty()) return;
        p_.section("Excursions");
        const std::vector<Column> cols = {{0.08}, {0.26}, {0.26}, {0.2, true}, {0.2, true}};
        p_.row(cols, {"Side", "From", "Last value beyond", "Duration", "Peak"}, true);
        for (size_t i = 0; i < c.excursions.size() && i < kListRows; ++i) {
            const Excursion &e = c.excursions[i];
            p_.row(cols, {e.above ? "above" : "below", e.start.time, e.last.time, duration_text(e.seconds),
                          fixed(e.peak)});
        }
        p_.end_table();
        // Gets the full number, not the number drawn: more() subtracts kListRows itself.
        more(c.excursions.size());
    }

    void gap_list(const ChannelReport &c)
    {
        if (c.gaps.empty()) return;
        p_.section("Gaps");
        const std::vector<Column> cols = {{0.35}, {0.35}, {0.3, true}};
        p_.row(cols, {"Last value before", "Next value", "Without values"}, true);
        for (size_t i = 0; i < c.gaps.size() && i < kListRows; ++i)
            p_.row(cols, {c.gaps[i].last.time, c.gaps[i].next.time, duration_text(c.gaps[i].seconds)});
        p_.end_table();
        more(c.gaps.size());
    }

    void more(size_t n)
    {
        if (n > kListRows)
            p_.line("... and " + std::to_string(n - kListRows) + " more: the CSV and JSON forms list all.");
        p_.gap(4);
    }

    void days(const ChannelReport &c)
    {
        // Empty unless the range is longer than kDailyTableAfter, so short reports have no such
        // section.
        if (c.days.empty()) return;
        p_.section("By day");
        const std::vector<Column> cols = {{0.2},        {0.14, true}, {0.16, true},
                                          {0.16, true}, {0.16, true}, {0.18, true}};
        p_.row(cols, {"Day", "Values", "Min", "Max", "Mean", "Out of limits"}, true);
        for (const DayFigures &d : c.days)
            p_.row(cols, {d.day, std::to_string(d.count), fixed(d.min), fixed(d.max), fixed(d.mean),
                          c.limits ? duration_text(d.out_seconds) : "-"});
        p_.end_table();
        p_.gap(4);
    }

    void events()
    {
        p_.heading("Events");
        if (r_.events.empty()) {
            p_.line("No events were recorded in the range.");
            return;
        }
        const std::vector<Column> cols = {{0.22}, {0.16}, {0.62}};
        p_.row(cols, {"Time", "Kind", "Event"}, true);
        for (size_t i = 0; i < r_.events.size() && i < kEventRows; ++i)
            p_.row(cols, {r_.events[i].time, clean(r_.events[i].kind), clean(r_.events[i].text)});
        p_.end_table();
        // more() subtracts kListRows, but this table holds kEventRows, so the count is shifted
        // first: 450 events give 450 - 400 + 40 = 90, and more() prints 50.
        more(r_.events.size() > kEventRows ? r_.events.size() - kEventRows + kListRows : 0);
    }

    void end()
    {
        // Keeps this whole closing block on one page: heading 28.6, five lines of 13, a space of 4
        // and two lines of 13.05 make 123.7 points.
        p_.need(140);
        p_.heading("Made");
        p_.label_line("By", clean(r_.user) + " on " + clean(r_.host));
        p_.label_line("At", r_.made + " (PC time)");
        p_.label_line("From the store", clean(r_.store));
        p_.label_line("Values used", std::to_string(r_.hashed) + " stored rows");
        p_.label_line("SHA-256", r_.sha256);
        p_.gap(4);
        const std::string name = o_.file_name.empty() ? "REPORT.pdf" : clean(o_.file_name);
        p_.line("A second report of the same range over the same values has the same SHA-256. To check this");
        p_.line("report against the store: tavocli report --verify " + name);
    }

    Pages &p_;
    const Report &r_;
    const PdfOptions &o_;
};

cairo_status_t append(void *closure, const unsigned char *data, unsigned int length)
{
    // cairo hands over the file in pieces, in order. In the counting pass closure is null and the
    // pieces are dropped.
    if (closure) static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string footer_of(const Report &r)
{
    // The first 16 digits of the hash tie a loose page to its report; the full hash is printed in
    // the closing section.
    return logger_title(r) + "  " + range_asked(r) + "  SHA-256 " + r.sha256.substr(0, 16) + "...";
}

// One layout into out (null: only counted); the pages it took, or -1 with error set.
int draw(const Report &r, const PdfOptions &o, int total, std::string *out, std::string &error)
{
    // Page sizes in points of 1/72 inch; any paper other than A4 gets 612 x 792, US Letter.
    const double w = o.paper == Paper::A4 ? 595.276 : 612, h = o.paper == Paper::A4 ? 841.89 : 792;
    // The result is not tested here: cairo returns an error object rather than null, later calls
    // on it do nothing, and the status is read once at the end.
    cairo_surface_t *s = cairo_pdf_surface_create_for_stream(append, out, w, h);
    if (out) {
        const std::string title = "Audit report " + logger_title(r);
        cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_TITLE, title.c_str());
        cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_AUTHOR, clean(r.user + "@" + r.host).c_str());
        cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_SUBJECT, footer_of(r).c_str());
        // The seal travels inside the PDF as its keywords: the request, the row count, the hash
        // and the store.
        cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_KEYWORDS, seal_text(seal_of(r)).c_str());
        cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_CREATOR, "tavocli report");
    }
    cairo_t *cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 0, 0);
    Pages pages(cr, w, h, total, footer_of(r));
    Layout(pages, r, o).run();
    const int n = pages.pages();
    // Read before cairo_destroy, because the context takes its error with it.
    cairo_status_t st = cairo_status(cr);
    cairo_destroy(cr);
    // Writes the last page and the end of the file through append, so it comes before the
    // surface's status is read, and out must still exist.
    cairo_surface_finish(s);
    if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(s);
    cairo_surface_destroy(s);
    if (st != CAIRO_STATUS_SUCCESS) {
        error = std::string("the PDF could not be drawn: ") + cairo_status_to_string(st);
        return -1;
    }
    return n;
}

}  // namespace

// Takes the channels as they were asked for, so an empty list still stands for every stored
// channel of the logger. The values have to follow the order of ReportSeal's members.
ReportSeal seal_of(const Report &r)
{
    return {r.request.serial, r.request.channels, r.request.from, r.request.to,
            r.request.energy, r.hashed,           r.sha256,       r.store};
}

bool render_report_pdf(const Report &r, const PdfOptions &o, std::string &pdf, std::string &error)
{
    pdf.clear();
    // The counting pass prints a total of 0 into its footers. That cannot shift a page break,
    // because the footer sits at a fixed place outside the text area.
    const int total = draw(r, o, 0, nullptr, error);
    if (total < 0) return false;
    // This pass appends to pdf as it goes, so after a failure pdf may hold part of a file: use it
    // only when the result is true.
    return draw(r, o, total, &pdf, error) >= 0;
}

// Reads the store and draws in one call. Nothing is drawn when the figures cannot be built, and
// error comes from the step that failed.
bool report_pdf(Store &store, const ReportRequest &request, const PdfOptions &options, std::string &pdf,
                std::string &error)
{
    Report r;
    return build_report(store, request, r, error) && render_report_pdf(r, options, pdf, error);
}

}  // namespace host
