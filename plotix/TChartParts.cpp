// Viewer chart pieces (see TChartParts.h).
#include "TChartParts.h"

#include <cmath>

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

QCPRange TEventSeries::getValueRange(bool &foundRange, QCP::SignDomain inSignDomain, const QCPRange &inKeyRange) const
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

TAlarmBands::TAlarmBands(QCustomPlot *plot, QCPAxisRect *rect, QCPAxis *valueAxis)
    : QCPLayerable(plot), rect_(rect), axis_(valueAxis)
{
}

void TAlarmBands::applyDefaultAntialiasingHint(QCPPainter *painter) const
{
    applyAntialiasingHint(painter, false, QCP::aeOther);
}

QRect TAlarmBands::clipRect() const
{
    return rect_->rect();
}

QRect TAlarmBands::bandRect(const Band &band) const
{
    const QRect area = rect_->rect();
    const double lowRow = axis_->coordToPixel(band.low);
    const double highRow = axis_->coordToPixel(band.high);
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

double TLineTicker::getTickStep(const QCPRange &range)
{
    const double step = QCPAxisTicker::getTickStep(range);
    return std::max(1.0, std::round(step));
}

QString TLineTicker::getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision)
{
    const double rounded = std::round(tick);
    if (std::fabs(tick - rounded) > 1e-9 || rounded < 1 || rounded > 2147483647.0)
        return QCPAxisTicker::getTickLabel(tick, locale, formatChar, precision);
    const int line = int(rounded);
    const QString time = labelOf_ ? labelOf_(line) : QString();
    return time.isEmpty() ? QString::number(line) : QString::number(line) + QLatin1Char('\n') + time;
}
