// Viewer chart pieces on top of QCustomPlot: the events series with one colour per point, the
// alarm bands drawn beneath the axes and grid, and the x-axis ticker that labels line numbers
// with the time text of the line.
#pragma once

#include <qcustomplot.h>

#include <functional>
#include <vector>

// One point per event line (x = line number, y = 0), drawn as a 2 x 8 pixel rectangle in the
// colour of its kind. Points closer than a pixel column with the same colour are drawn once.
class TEventSeries : public QCPAbstractPlottable1D<QCPGraphData> {
    Q_OBJECT
public:
    TEventSeries(QCPAxis *keyAxis, QCPAxis *valueAxis);

    // Keys must rise (events come in line order); colours are 0x00BBGGRR.
    void setEvents(const QVector<QCPGraphData> &points, std::vector<uint32_t> colours);
    void clearEvents();

    QCPRange getKeyRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange &inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter *painter) override;
    void drawLegendIcon(QCPPainter *painter, const QRectF &rect) const override;

private:
    std::vector<uint32_t> colours_;
};

// The alarm limits of the columns as shaded bands across the plot area.
class TAlarmBands : public QCPLayerable {
    Q_OBJECT
public:
    struct Band {
        double low, high;
        QColor pen, brush;
    };
    TAlarmBands(QCustomPlot *plot, QCPAxisRect *rect, QCPAxis *valueAxis);
    void setBands(std::vector<Band> bands) { bands_ = std::move(bands); }
    const std::vector<Band> &bands() const { return bands_; }

    // The rectangle a band covers in the plot area now, or an empty one when it is off screen.
    QRect bandRect(const Band &band) const;

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override;
    void draw(QCPPainter *painter) override;
    QRect clipRect() const override;

private:
    QCPAxisRect *rect_;
    QCPAxis *axis_;
    std::vector<Band> bands_;
};

// Integer ticks on the line-number axis, labelled with the line's time text when it has one.
class TLineTicker : public QCPAxisTicker {
public:
    using LabelOf = std::function<QString(int line)>;
    explicit TLineTicker(LabelOf labelOf) : labelOf_(std::move(labelOf)) {}

protected:
    double getTickStep(const QCPRange &range) override;
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;

private:
    LabelOf labelOf_;
};

// 0x00BBGGRR <-> QColor
inline QColor colorFromBgr(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
inline uint32_t bgrFromColor(const QColor &c)
{
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}
