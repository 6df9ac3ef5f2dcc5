// Viewer chart pieces (see TChartParts.h).
#include "TChartParts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <system_error>
#include <thread>
#include <tuple>

TEventSeries::TEventSeries(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPAbstractPlottable1D<QCPGraphData>(keyAxis, valueAxis)
{
    setPen(QPen(QColor(0, 128, 0)));
    setBrush(QBrush(QColor(0, 128, 0)));
}

void TEventSeries::setEvents(const QVector<QCPGraphData> &points, std::vector<uint32_t> colours)
{
    mDataContainer->set(points, true);
    colours_ = std::move(colours);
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
        const uint32_t colour = colours_[size_t(it - mDataContainer->constBegin())];
        const QPointF p = coordsToPixels(it->key, it->value);
        const int column = int(std::floor(p.x()));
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
    painter->fillRect(r, brush());
}

TCrosshair::TCrosshair(QCustomPlot *plot, QCPAxisRect *rect) : QCPLayerable(plot), rect_(rect)
{
    setVisible(false);
}

void TCrosshair::applyDefaultAntialiasingHint(QCPPainter *painter) const
{
    applyAntialiasingHint(painter, false, QCP::aeOther);
}

QRect TCrosshair::clipRect() const { return rect_->rect(); }

void TCrosshair::draw(QCPPainter *painter)
{
    const QRect area = rect_->rect();
    painter->setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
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

QRect TAlarmBands::bandRect(const Band &band) const
{
    const QRect area = rect_->rect();
    const QCPAxis *axis = band.axis ? band.axis : axis_;
    const double lowRow = axis->coordToPixel(band.low);
    const double highRow = axis->coordToPixel(band.high);
    // Rows grow downwards: the low limit must lie below the top, the high one above the bottom.
    if (!(lowRow > area.top() && highRow < area.bottom())) return {};
    const int top = int(std::lround(std::max(double(area.top()), std::min(lowRow, highRow))));
    const int bottom = int(std::lround(std::min(double(area.bottom()), std::max(lowRow, highRow))));
    return QRect(QPoint(area.left(), top), QPoint(area.right(), bottom));
}

void TAlarmBands::draw(QCPPainter *painter)
{
    // Fills first, then every border: a band never hides where another one lies. (Mixing the
    // colours by raster operations would not survive the printer, PDF and SVG outputs.)
    std::vector<std::pair<QRect, const Band *>> shown;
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
    if (!(step > 1)) return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(step)));
    for (double m : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0}) {
        const double candidate = m * magnitude;
        if (candidate >= step - 1e-9 && std::fabs(candidate - std::round(candidate)) < 1e-9) return candidate;
    }
    return 10 * magnitude;
}

}  // namespace

QString TLineTicker::twoLines(const QString &time)
{
    const int blank = time.indexOf(QLatin1Char(' '));
    if (blank <= 0) return time;
    return time.left(blank) + QLatin1Char('\n') + time.mid(blank + 1).trimmed();
}

int TLineTicker::room()
{
    // Ticks are made before the layout: the axis rect is still as wide as for the last viewport.
    const int viewport = axis_->parentPlot()->viewport().width();
    const int rect = axis_->axisRect()->width();
    const int width = lastViewport_ > 0 ? rect + viewport - lastViewport_ : rect;
    lastViewport_ = viewport;
    roomUsed_ = width;
    return std::max(width, 40);
}

QSize TChartTitle::minimumOuterSizeHint() const
{
    QSize s = QCPTextElement::minimumOuterSizeHint();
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
    const auto *ticker = dynamic_cast<const TLineTicker *>(xAxis->ticker().data());
    if (ticker && std::abs(ticker->roomUsed() - axisRect()->width()) > 2) QCustomPlot::updateLayout();
}

int TLineTicker::labelWidth(const QCPRange &range) const
{
    const QFontMetrics fm(axis_->tickLabelFont());
    int widest = fm.horizontalAdvance(QStringLiteral("00000000"));
    const double at[] = {range.lower, range.center(), range.upper};
    for (double line : at) {
        if (!(std::fabs(line) < 2e9)) continue;
        const QString label = labelOf_ ? twoLines(labelOf_(int(std::lround(line)))) : QString();
        for (const QString &part : label.split(QLatin1Char('\n')))
            widest = std::max(widest, fm.horizontalAdvance(part));
    }
    return widest + fm.horizontalAdvance(QStringLiteral("000"));  // and a gap between labels
}

double TLineTicker::getTickStep(const QCPRange &range)
{
    const int ticks = std::max(1, room() / labelWidth(range));
    double step = niceStep(range.size() / ticks);
    // At least one tick in view: a round step no longer than the range.
    for (double m = 1; step > range.size() && step > 1; m *= 0.9)
        step = std::max(1.0, niceStep(range.size() * m * 0.9));
    return step;
}

QString TLineTicker::getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision)
{
    // A bare line number means nothing to a reader: a tick without a time stays unlabelled.
    const double rounded = std::round(tick);
    if (std::fabs(tick - rounded) > 1e-9 || rounded < 1 || rounded > 2147483647.0 || !labelOf_) return {};
    return twoLines(labelOf_(int(rounded)));
}

double TValueTicker::getTickStep(const QCPRange &range)
{
    const double step = QCPAxisTicker::getTickStep(range);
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

void TLineSeries::setColumn(const px::Data *data, int column)
{
    data_ = data;
    column_ = column;
    shaped_ = Frame();
}

const std::vector<float> *TLineSeries::values() const
{
    if (!data_ || column_ < 0 || column_ >= data_->series_count) return nullptr;
    const std::vector<float> &v = data_->columns[column_].values;
    return v.size() == data_->rows.size() && !v.empty() ? &v : nullptr;
}

std::pair<size_t, size_t> TLineSeries::indexRange(double lower, double upper) const
{
    const std::vector<uint32_t> &rows = data_->rows;
    // One point beyond each side, so that the line runs on to the edge.
    size_t begin =
        size_t(std::lower_bound(rows.begin(), rows.end(), lower, [](uint32_t r, double k) { return r < k; }) -
               rows.begin());
    size_t end =
        size_t(std::upper_bound(rows.begin(), rows.end(), upper, [](double k, uint32_t r) { return k < r; }) -
               rows.begin());
    if (begin > 0) --begin;
    if (end < rows.size()) ++end;
    return {begin, end};
}

TLineSeries::Frame TLineSeries::frame() const
{
    Frame f;
    const std::vector<float> *vals = values();
    QCPAxis *keyAxis = mKeyAxis.data(), *valueAxis = mValueAxis.data();
    if (!vals || !keyAxis || !valueAxis) return f;
    std::tie(f.begin, f.end) = indexRange(keyAxis->range().lower, keyAxis->range().upper);
    f.values = vals->data();
    // Both axes are linear.
    f.ax = keyAxis->coordToPixel(1) - keyAxis->coordToPixel(0);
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
    const std::vector<uint32_t> &rows = data_->rows;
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
        if (runValues == 1 && !line.isEmpty()) s.alone.push_back(line.first());
        else if (line.size() > 1) s.lines.push_back(line);
        line.clear();
        runValues = 0;
        bucket = LONG_MIN;
    };
    for (size_t i = f.begin; i < f.end; ++i) {
        const float value = v[i];
        if (!px::is_value(value)) {
            if (px::is_gap(value)) flushRun();
            continue;
        }
        const double x = std::clamp(f.ax * rows[i] + f.bx, xlo, xhi);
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
    const size_t room = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (size_t k = 1; k < todo.size(); ++k) {
        auto &[g, f] = todo[k];
        auto work = [g = g, f = f] { g->shape_ = g->shape(f); };
        if (threads.size() + 1 >= room) {
            work();
            continue;
        }
        try {
            threads.emplace_back(work);
        } catch (const std::system_error &) {
            work();
        }
    }
    if (!todo.empty()) todo[0].first->shape_ = todo[0].first->shape(todo[0].second);
    for (std::thread &t : threads) t.join();
    for (auto &[g, f] : todo) g->shaped_ = f;
}

void TLineSeries::draw(QCPPainter *painter)
{
    const Frame f = frame();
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

double TLineSeries::selectTest(const QPointF &pos, bool onlySelectable, QVariant *) const
{
    const std::vector<float> *vals = values();
    if ((onlySelectable && mSelectable == QCP::stNone) || !vals || !mKeyAxis || !mValueAxis) return -1;
    if (!mKeyAxis->axisRect()->rect().contains(pos.toPoint())) return -1;
    const double tolerance = mParentPlot->selectionTolerance();
    const auto [begin, end] =
        indexRange(mKeyAxis->pixelToCoord(pos.x() - tolerance), mKeyAxis->pixelToCoord(pos.x() + tolerance));
    double best = -1;
    QPointF previous;
    bool havePrevious = false;
    const size_t stop = std::min(end, begin + 400000);  // a pixel column holds far fewer lines
    for (size_t i = begin; i < stop; ++i) {
        const float value = (*vals)[i];
        if (!px::is_value(value)) {
            if (px::is_gap(value)) havePrevious = false;
            continue;
        }
        const QPointF p = coordsToPixels(data_->rows[i], value);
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
    size_t first = 0, last = vals->size() - 1;
    while (first < last && !px::is_value((*vals)[first])) ++first;
    while (last > first && !px::is_value((*vals)[last])) --last;
    foundRange = true;
    return QCPRange(data_->rows[first], data_->rows[last]);
}

QCPRange TLineSeries::getValueRange(bool &foundRange, QCP::SignDomain, const QCPRange &inKeyRange) const
{
    foundRange = false;
    const std::vector<float> *vals = values();
    if (!vals) return {};
    const px::Column &col = data_->columns[column_];
    // All of the series in view: the range the parser found, without a scan.
    if (inKeyRange == QCPRange() ||
        (inKeyRange.lower <= data_->rows.front() && inKeyRange.upper >= data_->rows.back())) {
        foundRange = col.drawn;
        return QCPRange(col.drawn_min, col.drawn_max);
    }
    QCPRange r;
    auto [begin, end] = indexRange(inKeyRange.lower, inKeyRange.upper);
    for (size_t i = begin; i < end; ++i) {
        const float value = (*vals)[i];
        const double key = data_->rows[i];
        if (!px::is_value(value) || key < inKeyRange.lower || key > inKeyRange.upper) continue;
        if (!foundRange) r = QCPRange(value, value);
        else r.expand(value);
        foundRange = true;
    }
    return r;
}
