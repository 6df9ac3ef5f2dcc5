// Viewer chart pieces (see TChartParts.h).
#include "TChartParts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <system_error>
#include <thread>
#include <tuple>

// Draws the pieces of a QCustomPlot chart: event marks, crosshair, alarm bands, mouse readout,
// title, axis ticks and line series. TKeys turns row indices into x keys, either row numbers or
// times, and finds the slice of rows in view. TLineSeries freezes the view in a Frame, reduces the
// rows to a Shape of at most four points per run and pixel column, and paints that, rebuilding it
// only when the frame changes. The tickers choose their step from the room for labels, and TChart
// lays out a second time when that room was misjudged.
TEventSeries::TEventSeries(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPAbstractPlottable1D<QCPGraphData>(keyAxis, valueAxis)
{
    setPen(QPen(QColor(0, 128, 0)));
    setBrush(QBrush(QColor(0, 128, 0)));
}

void TEventSeries::setEvents(const QVector<QCPGraphData> &points, std::vector<uint32_t> colours)
{
    // The flag says the points are already sorted by key, so the caller must pass them in
    // ascending order: draw() searches the container by key and pairs each colour with its point
    // by position.
    mDataContainer->set(points, true);
    colours_ = std::move(colours);
    // Gives every point exactly one colour, which draw() relies on when it indexes. Missing
    // colours become the default green and surplus ones are dropped.
    colours_.resize(size_t(mDataContainer->size()), 0x008000);
}

void TEventSeries::clearEvents()
{
    mDataContainer->clear();
    colours_.clear();
}

QCPRange TEventSeries::getKeyRange(bool &foundRange, QCP::SignDomain inSignDomain) const
{
    return mDataContainer->keyRange(foundRange, inSignDomain);
}

QCPRange TEventSeries::getValueRange(bool &foundRange, QCP::SignDomain inSignDomain,
                                     const QCPRange &inKeyRange) const
{
    return mDataContainer->valueRange(foundRange, inSignDomain, inKeyRange);
}

void TEventSeries::draw(QCPPainter *painter)
{
    QCPAxis *keyAxis = mKeyAxis.data();
    QCPAxis *valueAxis = mValueAxis.data();
    if (!keyAxis || !valueAxis || mDataContainer->isEmpty()) return;
    auto begin = mDataContainer->findBegin(keyAxis->range().lower);
    auto end = mDataContainer->findEnd(keyAxis->range().upper);
    painter->setPen(Qt::NoPen);
    int lastColumn = INT_MIN;
    uint32_t lastColour = 0xFFFFFFFFu;
    for (auto it = begin; it != end; ++it) {
        // The colour is looked up by the position in the whole container, not by the position in
        // the visible part.
        const uint32_t colour = colours_[size_t(it - mDataContainer->constBegin())];
        const QPointF p = coordsToPixels(it->key, it->value);
        const int column = int(std::floor(p.x()));
        // With x at 100.2 and then 100.7 both events fall in column 100: the second is skipped if
        // it has the same colour and painted if the colour differs.
        if (column == lastColumn && colour == lastColour) continue;  // one mark per pixel column
        lastColumn = column;
        lastColour = colour;
        painter->fillRect(QRectF(p.x() - 1, p.y() - 4, 2, 8), colorFromBgr(colour));
    }
}

void TEventSeries::drawLegendIcon(QCPPainter *painter, const QRectF &rect) const
{
    QRectF r(0, 0, 2, 8);
    r.moveCenter(rect.center());
    // Uses the series brush, since the events themselves may each have another colour.
    painter->fillRect(r, brush());
}

TCrosshair::TCrosshair(QCustomPlot *plot, QCPAxisRect *rect) : QCPLayerable(plot), rect_(rect)
{
    setVisible(false);
}

void TCrosshair::applyDefaultAntialiasingHint(QCPPainter *painter) const
{
    // Asks for no smoothing, so that the one-pixel lines stay sharp unless the plot's own settings
    // force it.
    applyAntialiasingHint(painter, false, QCP::aeOther);
}

QRect TCrosshair::clipRect() const { return rect_->rect(); }

void TCrosshair::draw(QCPPainter *painter)
{
    const QRect area = rect_->rect();
    painter->setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
    // The position is in pixels, not axis coordinates, so the cross does not follow the data when
    // the axes change.
    painter->drawLine(QLineF(at_.x(), area.top(), at_.x(), area.bottom()));
    painter->drawLine(QLineF(area.left(), at_.y(), area.right(), at_.y()));
}

TAlarmBands::TAlarmBands(QCustomPlot *plot, QCPAxisRect *rect, QCPAxis *valueAxis)
    : QCPLayerable(plot), rect_(rect), axis_(valueAxis)
{
}

void TAlarmBands::applyDefaultAntialiasingHint(QCPPainter *painter) const
{
    applyAntialiasingHint(painter, false, QCP::aeOther);
}

QRect TAlarmBands::clipRect() const { return rect_->rect(); }

// Returns the band in pixels, cut to the axis rectangle, or an empty rectangle that draw() leaves
// out. With an area of rows 10 to 210, limits at rows 150 and 50 give rows 50 to 150; if the high
// limit lies at row -30, the band starts at 10.
QRect TAlarmBands::bandRect(const Band &band) const
{
    const QRect area = rect_->rect();
    const QCPAxis *axis = band.axis ? band.axis : axis_;
    const double lowRow = axis->coordToPixel(band.low);
    const double highRow = axis->coordToPixel(band.high);
    // Rows grow downwards: the low limit must lie below the top, the high one above the bottom.
    if (!(lowRow > area.top() && highRow < area.bottom())) return {};
    // Taking the smaller row as the top keeps the rectangle upright even when the axis is reversed
    // and the low limit has the smaller row.
    const int top = int(std::lround(std::max(double(area.top()), std::min(lowRow, highRow))));
    const int bottom = int(std::lround(std::min(double(area.bottom()), std::max(lowRow, highRow))));
    return QRect(QPoint(area.left(), top), QPoint(area.right(), bottom));
}

void TAlarmBands::draw(QCPPainter *painter)
{
    // Fills first, then every border: a band never hides where another one lies. (Mixing the
    // colours by raster operations would not survive the printer, PDF and SVG outputs.)
    std::vector<std::pair<QRect, const Band *>> shown;
    // The stored pointers lead into bands_, which must not change until both passes below are
    // done.
    for (const Band &b : bands_)
        if (const QRect r = bandRect(b); !r.isEmpty()) shown.emplace_back(r, &b);
    painter->setPen(Qt::NoPen);
    for (const auto &[r, b] : shown) painter->fillRect(r, b->brush);
    painter->setBrush(Qt::NoBrush);
    for (const auto &[r, b] : shown) {
        painter->setPen(QPen(b->pen, 1, Qt::DashDotLine));
        painter->drawRect(r);
    }
}

namespace {

// A round number of lines, at least step: fine enough steps that the room is used, never
// below one line.
double niceStep(double step)
{
    // Written as a negation so that NaN also ends here, along with zero and negative steps, before
    // the logarithm is taken.
    if (!(step > 1)) return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(step)));
    for (double m : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0}) {
        const double candidate = m * magnitude;
        // Only whole candidates count, because a tick must fall on a line. A step of 1.2 skips 1.5
        // and becomes 2, while 12 becomes 15 and 23 becomes 25.
        if (candidate >= step - 1e-9 && std::fabs(candidate - std::round(candidate)) < 1e-9) return candidate;
    }
    return 10 * magnitude;
}

}  // namespace

QString TLineTicker::twoLines(const QString &time)
{
    const int blank = time.indexOf(QLatin1Char(' '));
    // Covers both a text without a blank (-1) and one that starts with a blank (0), where there
    // would be nothing for the first row.
    if (blank <= 0) return time;
    return time.left(blank) + QLatin1Char('\n') + time.mid(blank + 1).trimmed();
}

int TTickRoom::room(QCPAxis *axis)
{
    const int viewport = axis->parentPlot()->viewport().width();
    const int rect = axis->axisRect()->width();
    // Ticks are chosen before the axis rectangle gets its new size, so the change of the viewport
    // is added to the old width. If the viewport goes from 800 to 1000 while the rectangle still
    // has 700, the room is taken as 900. The first call has no earlier viewport and uses the
    // rectangle as it is.
    const int width = lastViewport_ > 0 ? rect + viewport - lastViewport_ : rect;
    lastViewport_ = viewport;
    // Kept without the lower limit of 40, since TChart::updateLayout() compares it with the width
    // the layout really produced.
    roomUsed_ = width;
    return std::max(width, 40);
}

int TTickRoom::labelWidth(const QCPAxis *axis, const QStringList &labels)
{
    const QFontMetrics fm(axis->tickLabelFont());
    // Starts from eight digits, so short or missing samples do not lead to crowded ticks. A label
    // of several rows counts by its widest row.
    int widest = fm.horizontalAdvance(QStringLiteral("00000000"));
    for (const QString &label : labels)
        for (const QString &part : label.split(QLatin1Char('\n')))
            widest = std::max(widest, fm.horizontalAdvance(part));
    return widest + fm.horizontalAdvance(QStringLiteral("000"));  // and a gap between labels
}

QSize TChartTitle::minimumOuterSizeHint() const
{
    QSize s = QCPTextElement::minimumOuterSizeHint();
    // Caps the width the title demands, so that a long title cannot force the whole layout wider;
    // draw() shortens the text to fit instead.
    s.setWidth(std::min(s.width(), 40));
    return s;
}

void TChartTitle::draw(QCPPainter *painter)
{
    painter->setFont(mainFont());
    painter->setPen(QPen(mainTextColor()));
    const QString shown = QFontMetrics(mainFont()).elidedText(mText, Qt::ElideRight, mRect.width());
    painter->drawText(mRect, mTextFlags, shown, &mTextBoundingRect);
}

void TChart::updateLayout()
{
    QCustomPlot::updateLayout();
    const auto *ticker = dynamic_cast<const TTickRoom *>(xAxis->ticker().data());
    // The first pass picked its ticks for an estimated width, and their labels can in turn alter
    // the margins. A difference above 2 pixels earns one more pass and no further one, so the
    // layout cannot go on switching between two states. Other tickers leave the cast null and get
    // a single pass.
    if (ticker && std::abs(ticker->roomUsed() - axisRect()->width()) > 2) QCustomPlot::updateLayout();
}

double TLineTicker::getTickStep(const QCPRange &range)
{
    // The labels at both ends and the middle of the view stand for all of them. The limit of 2e9
    // in the loop keeps the conversion to int within range.
    QStringList samples;
    for (double line : {range.lower, range.center(), range.upper})
        if (std::fabs(line) < 2e9 && labelOf_) samples << twoLines(labelOf_(int(std::lround(line))));
    // A room of 900 pixels with labels of 110 gives 8 ticks; over 1000 lines that is a step of
    // 125, which niceStep() raises to 150.
    const int ticks = std::max(1, room(axis_) / labelWidth(axis_, samples));
    // Rounding up can overshoot the view: 12 lines with one tick give a step of 15. The loop below
    // then tries 10.8, which gives 15 again, and 9.72, which gives 10 and fits.
    double step = niceStep(range.size() / ticks);
    // At least one tick in view: a round step no longer than the range.
    for (double m = 1; step > range.size() && step > 1; m *= 0.9)
        step = std::max(1.0, niceStep(range.size() * m * 0.9));
    return step;
}

TTimeTicker::TTimeTicker(QCPAxis *axis) : axis_(axis)
{
    setDateTimeFormat(QStringLiteral("dd.MM.yyyy\nhh:mm"));
    // Fixed to UTC so that the times are shown as they are stored, without a shift to the
    // computer's time zone.
    setDateTimeSpec(Qt::UTC);
}

double TTimeTicker::getTickStep(const QCPRange &range)
{
    // The label has two rows and the date is the wider one, so the date alone is measured.
    const int width = labelWidth(axis_, {QStringLiteral("00.00.0000")});
    // Must come before the base class call, which derives its step from the tick count.
    setTickCount(std::max(1, room(axis_) / width));
    return QCPAxisTickerDateTime::getTickStep(range);
}

TReadout::TReadout(QCustomPlot *plot, QCPAxisRect *rect) : QCPLayerable(plot), rect_(rect) { setVisible(false); }

void TReadout::show(double x, const QPointF &mouse, std::vector<Row> rows)
{
    x_ = x;
    mouse_ = mouse;
    rows_ = std::move(rows);
    // An empty list of rows hides the readout, so no separate call is needed for that.
    setVisible(!rows_.empty());
}

void TReadout::applyDefaultAntialiasingHint(QCPPainter *painter) const
{
    applyAntialiasingHint(painter, false, QCP::aeOther);
}

QRect TReadout::clipRect() const { return rect_->rect(); }

QRect TReadout::box() const
{
    const QFontMetrics fm(mParentPlot->font());
    int width = 0;
    for (const Row &r : rows_) width = std::max(width, fm.horizontalAdvance(r.text));
    // The margins match draw(), which starts the text 6 pixels from the left and 4 from the top.
    const QSize size(width + 12, int(rows_.size()) * fm.height() + 8);
    const QRect area = rect_->rect();
    // Right of the mouse, or left of it near the right edge; below it, or above near the bottom.
    QPoint at(int(mouse_.x()) + 14, int(mouse_.y()) + 14);
    // With the mouse at 500, a box 100 wide and the right edge at 560, the box would end at 614,
    // so it moves to 386.
    if (at.x() + size.width() > area.right()) at.setX(int(mouse_.x()) - 14 - size.width());
    if (at.y() + size.height() > area.bottom()) at.setY(int(mouse_.y()) - 14 - size.height());
    // These limits come last, so a box too large for the area keeps its top left corner, where the
    // text begins, in view.
    at.setX(std::max(at.x(), area.left()));
    at.setY(std::max(at.y(), area.top()));
    return QRect(at, size);
}

void TReadout::draw(QCPPainter *painter)
{
    const QRect area = rect_->rect();
    painter->setPen(QPen(QColor(120, 120, 120), 1, Qt::DotLine));
    painter->drawLine(QLineF(x_, area.top(), x_, area.bottom()));
    const QRect b = box();
    painter->setPen(QPen(QColor(120, 120, 120)));
    // Slightly transparent, so that curves below the box still show faintly.
    painter->setBrush(QColor(255, 255, 255, 230));
    painter->drawRect(b);
    const QFontMetrics fm(mParentPlot->font());
    painter->setFont(mParentPlot->font());
    int y = b.top() + 4;
    for (const Row &r : rows_) {
        painter->setPen(r.colour);
        painter->drawText(QRect(b.left() + 6, y, b.width() - 8, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          r.text);
        y += fm.height();
    }
}

QString TLineTicker::getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision)
{
    // A bare line number means nothing to a reader: a tick without a time stays unlabelled.
    const double rounded = std::round(tick);
    // Ticks between two lines, such as 12.5, have no time of their own. Lines count from 1, and
    // the upper limit keeps the conversion to int in range.
    if (std::fabs(tick - rounded) > 1e-9 || rounded < 1 || rounded > 2147483647.0 || !labelOf_) return {};
    return twoLines(labelOf_(int(rounded)));
}

double TValueTicker::getTickStep(const QCPRange &range)
{
    const double step = QCPAxisTicker::getTickStep(range);
    // Counts the decimals the step needs, at most 9, for getTickLabel() to use on every tick: a
    // step of 0.25 is whole only after two shifts, so all labels get two decimals. A step of zero
    // or infinity leaves none.
    decimals_ = 0;
    if (step > 0 && std::isfinite(step))
        while (decimals_ < 9 &&
               std::fabs(step * std::pow(10.0, decimals_) - std::round(step * std::pow(10.0, decimals_))) > 1e-6)
            ++decimals_;
    return step;
}

QString TValueTicker::getTickLabel(double tick, const QLocale &, QChar, int)
{
    if (std::fabs(tick) < 1e-12 * std::pow(10.0, -decimals_)) tick = 0;  // no "-0.0"
    return QString::number(tick, 'f', decimals_);
}

TLineSeries::TLineSeries(QCPAxis *keyAxis, QCPAxis *valueAxis) : QCPAbstractPlottable(keyAxis, valueAxis)
{
    setPen(QPen(Qt::red));
    setBrush(Qt::NoBrush);
}

void TKeys::set(const px::Data *data, bool time)
{
    // Only the pointer is kept: the data must outlive these keys, and set() must run again when
    // its times change, as sorted_ is worked out here once.
    data_ = data;
    // Times are used only when there is one for each row; otherwise the keys fall back to row
    // numbers.
    time_ = time && data && data->times.size() == data->rows.size();
    sorted_ = true;
    if (!time_) return;
    const std::vector<uint32_t> &t = data->times;
    // Equal neighbours still count as sorted, but a single unknown time does not, because the
    // binary search in range() could not place it.
    for (size_t i = 0; i < t.size() && sorted_; ++i) sorted_ = t[i] != px::kNoTime && (i == 0 || t[i] >= t[i - 1]);
}

bool TKeys::breakBefore(size_t i) const
{
    if (!time_ || i == 0 || i >= size()) return false;
    const std::vector<uint32_t> &t = data_->times;
    // Unknown or backward steps count as 0, which also keeps the unsigned subtraction from
    // wrapping.
    auto step = [&](size_t k) {  // from k - 1 to k, 0 when not known
        return k >= 1 && k < t.size() && t[k] != px::kNoTime && t[k - 1] != px::kNoTime && t[k] > t[k - 1]
                   ? double(t[k] - t[k - 1])
                   : 0.0;
    };
    // Compares the step with the larger of its neighbours. For times 0, 10, 20, 100 and 110 the
    // step to 100 is 80 against 10, more than three times as much, so the line breaks there.
    // Without a known step on either side it does not break.
    const double here = step(i), around = std::max(step(i - 1), step(i + 1));
    return around > 0 && here > 3 * around;
}

std::pair<size_t, size_t> TKeys::range(double lower, double upper) const
{
    if (!data_) return {0, 0};
    const size_t n = size();
    // Unordered times cannot be searched, so the whole data is returned, and callers that need
    // exact limits must test each key themselves.
    if (time_ && !sorted_) return {0, n};
    // The result is a half-open pair of indices. For rows 10, 20, 30, 40 and a view of 18 to 32
    // the search gives 1 to 3, and the widening at the end makes it 0 to 4. The rows must be in
    // ascending order.
    size_t begin = 0, end = 0;
    if (!time_) {
        const std::vector<uint32_t> &rows = data_->rows;
        begin =
            size_t(std::lower_bound(rows.begin(), rows.end(), lower, [](uint32_t r, double k) { return r < k; }) -
                   rows.begin());
        end =
            size_t(std::upper_bound(rows.begin(), rows.end(), upper, [](double k, uint32_t r) { return k < r; }) -
                   rows.begin());
    } else {
        const std::vector<uint32_t> &t = data_->times;
        auto key = [](uint32_t v) { return kEpoch1998 + v; };
        begin =
            size_t(std::lower_bound(t.begin(), t.end(), lower, [&](uint32_t v, double k) { return key(v) < k; }) -
                   t.begin());
        end =
            size_t(std::upper_bound(t.begin(), t.end(), upper, [&](double k, uint32_t v) { return k < key(v); }) -
                   t.begin());
    }
    // One point beyond each side, so that the line runs on to the edge.
    if (begin > 0) --begin;
    if (end < n) ++end;
    return {begin, end};
}

size_t TKeys::nearest(double key) const
{
    const size_t n = size();
    // The size of the data serves as the answer for nothing found, so callers must check for it
    // before they index.
    size_t best = n;
    double distance = 0;
    // An empty interval at the key still yields the neighbour on each side. For rows 10 and 20 and
    // key 14 both are compared, and the first wins with a distance of 4.
    auto [begin, end] = range(key, key);
    for (size_t i = begin; i < end; ++i) {
        const double d = std::fabs(at(i) - key);
        // The comparison of d with itself drops NaN keys; on a tie the earlier row stays.
        if (d == d && (best == n || d < distance)) {
            best = i;
            distance = d;
        }
    }
    return best;
}

bool TKeys::extent(double &lower, double &upper) const
{
    bool found = false;
    const size_t n = size();
    if (n == 0) return false;
    // Ordered keys have their extremes at the ends; only unordered times need the full scan.
    if (!time_ || sorted_) {
        lower = at(0);
        upper = at(n - 1);
        return true;
    }
    for (size_t i = 0; i < n; ++i) {
        const double k = at(i);
        if (k != k) continue;
        if (!found || k < lower) lower = k;
        if (!found || k > upper) upper = k;
        found = true;
    }
    return found;
}

void TLineSeries::setColumn(const px::Data *data, int column, const TKeys *keys)
{
    data_ = data;
    column_ = column;
    ownKeys_.set(data, false);
    // Without keys from outside, the row numbers of the series itself are used. Keys passed in are
    // not copied and must live as long as the series uses them.
    keys_ = keys ? keys : &ownKeys_;
    // New data could produce a frame equal to the old one, so the remembered frame is cleared to
    // make the next draw with values build its shape again.
    shaped_ = Frame();
}

const std::vector<float> *TLineSeries::values() const
{
    if (!data_ || column_ < 0 || column_ >= data_->series_count) return nullptr;
    const std::vector<float> &v = data_->columns[column_].values;
    // Insists on one value per row, so that an index from TKeys is valid here too.
    return v.size() == data_->rows.size() && !v.empty() ? &v : nullptr;
}

// Gathers what shape() needs from the axes in advance, as worker threads must not ask them. The
// same record tells draw() whether the stored shape still fits the view.
TLineSeries::Frame TLineSeries::frame() const
{
    Frame f;
    const std::vector<float> *vals = values();
    QCPAxis *keyAxis = mKeyAxis.data(), *valueAxis = mValueAxis.data();
    if (!vals || !keyAxis || !valueAxis) return f;
    std::tie(f.begin, f.end) = keys_->range(keyAxis->range().lower, keyAxis->range().upper);
    f.values = vals->data();
    f.time = keys_->time();
    f.gaps = gaps_;
    // Both axes are linear.
    f.ax = keyAxis->coordToPixel(1) - keyAxis->coordToPixel(0);
    // A pixel is then ax * key + bx. For keys 0 to 100 over pixels 50 to 650, ax is 6 and bx is
    // 50, so key 10 lies at 110.
    f.bx = keyAxis->coordToPixel(0);
    f.ay = valueAxis->coordToPixel(1) - valueAxis->coordToPixel(0);
    f.by = valueAxis->coordToPixel(0);
    f.area = clipRect();
    return f;
}

// Touches no Qt object but its result: runs on any thread.
TLineSeries::Shape TLineSeries::shape(const Frame &f) const
{
    Shape s;
    if (!f.values || f.begin >= f.end) return s;
    const TKeys &keys = *keys_;
    // Far-off points are held within reach.
    const double xlo = f.area.left() - 1e6, xhi = f.area.right() + 1e6, ylo = f.area.top() - 1e6,
                 yhi = f.area.bottom() + 1e6;
    const float *v = f.values;
    QPolygonF line;
    size_t runValues = 0;
    // The pixel column being gathered: its first, lowest, highest and last row.
    double bucketX = 0, first = 0, low = 0, high = 0, last = 0, firstX = 0;
    long bucket = LONG_MIN;
    int inBucket = 0;
    // A lone value keeps its exact place. Several in one column become a vertical stroke that
    // enters at the first and leaves at the last, so the joins to the neighbouring columns stay
    // right: rows 40, 10, 90, 60 are stored as 40, 90, 10, 60.
    auto flushBucket = [&] {
        if (inBucket == 0) return;
        if (inBucket == 1) {
            line.append(QPointF(firstX, first));
        } else {
            line.append(QPointF(bucketX, first));
            line.append(QPointF(bucketX, low));
            line.append(QPointF(bucketX, high));
            line.append(QPointF(bucketX, last));
        }
        inBucket = 0;
    };
    auto flushRun = [&] {
        flushBucket();
        // Counts values rather than points, since a polyline of a single point would show nothing;
        // draw() paints these as dots.
        if (runValues == 1 && !line.isEmpty()) s.alone.push_back(line.first());
        else if (line.size() > 1) s.lines.push_back(line);
        line.clear();
        runValues = 0;
        bucket = LONG_MIN;
    };
    for (size_t i = f.begin; i < f.end; ++i) {
        float value = v[i];
        if (!px::is_value(value)) {
            // A reading that is no value can end the run, be drawn at zero, or do neither; in the
            // last case it is skipped and the line runs straight across it.
            if (px::breaks_line(value, f.gaps)) flushRun();
            if (!px::at_zero(value, f.gaps)) continue;
            value = 0;
        }
        const double key = keys.at(i);
        if (key != key) continue;
        if (f.time && keys.breakBefore(i)) flushRun();
        const double x = std::clamp(f.ax * key + f.bx, xlo, xhi);
        const double y = std::clamp(f.ay * value + f.by, ylo, yhi);
        const long column = long(std::floor(x));
        ++runValues;
        if (inBucket > 0 && column == bucket) {
            low = std::max(low, y);  // rows grow downwards: the lowest value is the largest row
            high = std::min(high, y);
            last = y;
            ++inBucket;
            continue;
        }
        flushBucket();
        bucket = column;
        bucketX = double(column) + 0.5;
        firstX = x;
        first = low = high = last = y;
        inBucket = 1;
    }
    // The last run has no break after it and would be lost without this call.
    flushRun();
    return s;
}

// The shapes of every line series of the plot whose frame changed, one thread each: a replot
// then costs about what the longest series costs.
void TLineSeries::prepareAll()
{
    std::vector<std::pair<TLineSeries *, Frame>> todo;
    for (int i = 0; i < mParentPlot->plottableCount(); ++i) {
        auto *g = qobject_cast<TLineSeries *>(mParentPlot->plottable(i));
        if (!g || !g->realVisibility()) continue;
        const Frame f = g->frame();
        if (!(f == g->shaped_)) todo.emplace_back(g, f);
    }
    // The system may report 0 for an unknown number of cores, hence at least 1.
    const size_t room = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    // Entry 0 is left for the calling thread, which works on it once the others have been started.
    for (size_t k = 1; k < todo.size(); ++k) {
        auto &[g, f] = todo[k];
        // Holds its own copies of the series pointer and the frame. Each job writes only the shape
        // of its own series, so no lock is needed.
        auto work = [g = g, f = f] { g->shape_ = g->shape(f); };
        // The calling thread counts as one: with 4 cores up to 3 threads are started, and the
        // remaining series are computed right here.
        if (threads.size() + 1 >= room) {
            work();
            continue;
        }
        try {
            threads.emplace_back(work);
        } catch (const std::system_error &) {
            // If the system refuses another thread, the shape is computed here, so no series is
            // left out.
            work();
        }
    }
    if (!todo.empty()) todo[0].first->shape_ = todo[0].first->shape(todo[0].second);
    // All threads must end before the frames are recorded below, as a recorded frame declares its
    // shape complete.
    for (std::thread &t : threads) t.join();
    for (auto &[g, f] : todo) g->shaped_ = f;
}

void TLineSeries::draw(QCPPainter *painter)
{
    const Frame f = frame();
    // The first series to be drawn with a new view prepares all visible ones; the others then find
    // their frame unchanged and only paint.
    if (!(f == shaped_)) prepareAll();
    if (!(f == shaped_)) {  // not one of the plot's visible series
        shape_ = shape(f);
        shaped_ = f;
    }
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->setBrush(Qt::NoBrush);
    for (const QPolygonF &line : shape_.lines) painter->drawPolyline(line);
    if (!shape_.alone.empty()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(mPen.color());
        for (const QPointF &p : shape_.alone) painter->drawEllipse(p, 2.0, 2.0);
    }
}

void TLineSeries::drawLegendIcon(QCPPainter *painter, const QRectF &rect) const
{
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
}

// NaN means that nothing is drawn for this row. The caller must have checked values() first,
// because the column and the index are not tested here.
double TLineSeries::drawnValue(size_t i) const
{
    const float v = data_->columns[column_].values[i];
    if (px::is_value(v)) return v;
    return px::at_zero(v, gaps_) ? 0.0 : std::numeric_limits<double>::quiet_NaN();
}

double TLineSeries::selectTest(const QPointF &pos, bool onlySelectable, QVariant *) const
{
    const std::vector<float> *vals = values();
    if ((onlySelectable && mSelectable == QCP::stNone) || !vals || !mKeyAxis || !mValueAxis) return -1;
    if (!mKeyAxis->axisRect()->rect().contains(pos.toPoint())) return -1;
    const double tolerance = mParentPlot->selectionTolerance();
    // Turns the tolerance in pixels into a span of keys. The extra row that range() adds on each
    // side brings in segments that merely cross this span.
    const auto [begin, end] =
        keys_->range(mKeyAxis->pixelToCoord(pos.x() - tolerance), mKeyAxis->pixelToCoord(pos.x() + tolerance));
    double best = -1;
    QPointF previous;
    bool havePrevious = false;
    const size_t stop = std::min(end, begin + 400000);  // a pixel column holds far fewer lines
    for (size_t i = begin; i < stop; ++i) {
        const double value = drawnValue(i);
        const double key = keys_->at(i);
        if (value != value || key != key) {
            // Follows shape(): only a reading that breaks the line ends the segment, while others
            // are bridged, so the bridging piece can be clicked too.
            if (px::breaks_line((*vals)[i], gaps_)) havePrevious = false;
            continue;
        }
        if (keys_->breakBefore(i)) havePrevious = false;
        const QPointF p = coordsToPixels(key, value);
        // Measures to the segment from the previous point, or to the point itself where a run
        // begins.
        const double d = havePrevious ? std::sqrt(QCPVector2D(pos).distanceSquaredToLine(previous, p))
                                      : QCPVector2D(pos - p).length();
        if (best < 0 || d < best) best = d;
        previous = p;
        havePrevious = true;
    }
    return best >= 0 && best <= tolerance ? best : -1;
}

QCPRange TLineSeries::getKeyRange(bool &foundRange, QCP::SignDomain) const
{
    foundRange = false;
    const std::vector<float> *vals = values();
    if (!vals || !data_->columns[column_].drawn) return {};
    QCPRange r;
    if (!keys_->time()) {
        // Row numbers ascend, so it is enough to trim undrawn rows from both ends. If none is
        // drawn, both indices meet on such a row and foundRange stays false.
        size_t first = 0, last = vals->size() - 1;
        while (first < last && drawnValue(first) != drawnValue(first)) ++first;
        while (last > first && drawnValue(last) != drawnValue(last)) --last;
        foundRange = drawnValue(first) == drawnValue(first);
        return QCPRange(keys_->at(first), keys_->at(last));
    }
    // Times may be out of order, so each drawn row is examined.
    for (size_t i = 0; i < vals->size(); ++i) {
        const double key = keys_->at(i);
        if (drawnValue(i) != drawnValue(i) || key != key) continue;
        if (!foundRange) r = QCPRange(key, key);
        else r.expand(key);
        foundRange = true;
    }
    return r;
}

QCPRange TLineSeries::getValueRange(bool &foundRange, QCP::SignDomain, const QCPRange &inKeyRange) const
{
    foundRange = false;
    const std::vector<float> *vals = values();
    if (!vals) return {};
    const px::Column &col = data_->columns[column_];
    // All of the series in view: the range the parser found, without a scan.
    double lower = 0, upper = 0;
    // A default range means no restriction on the keys. Time keys take the shortcut only in that
    // case.
    if (inKeyRange == QCPRange() || (keys_->extent(lower, upper) && inKeyRange.lower <= lower &&
                                     inKeyRange.upper >= upper && !keys_->time())) {
        if (!gaps_ || !col.error_points) {
            foundRange = col.drawn;
            return QCPRange(col.drawn_min, col.drawn_max);
        }
        // The errors are gaps: the values and the NAN fields' 0.
        QCPRange r(col.min, col.max);
        // Without a single real value the column's minimum and maximum are not used; the range
        // starts at 0 instead.
        if (col.count == 0) r = QCPRange(0, 0);
        if (col.nan_points) r.expand(0);
        foundRange = col.count > 0 || col.nan_points;
        return r;
    }
    QCPRange r;
    auto [begin, end] = keys_->range(inKeyRange.lower, inKeyRange.upper);
    for (size_t i = begin; i < end; ++i) {
        const double value = drawnValue(i);
        const double key = keys_->at(i);
        // The slice can hold a row beyond each side, or all rows when times are unordered, so the
        // key is tested again. The negated form also drops NaN keys.
        if (value != value || !(key >= inKeyRange.lower && key <= inKeyRange.upper)) continue;
        if (!foundRange) r = QCPRange(value, value);
        else r.expand(value);
        foundRange = true;
    }
    return r;
}
