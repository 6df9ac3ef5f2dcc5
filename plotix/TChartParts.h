// Viewer chart pieces on top of QCustomPlot: the line series drawn straight from the parsed
// columns, the events series with one colour per point, the alarm bands drawn beneath the axes
// and grid, the x-axis ticker that labels line numbers with the time text of the line, and the
// value-axis ticker.
#pragma once

#include "px_parse.h"

#include <qcustomplot.h>

#include <functional>
#include <limits>
#include <vector>

// Where the data lines of a file lie on the x axis: at their line numbers, or at their times
// (seconds since 1970 as the date-time ticker counts them, the clock's own time read as UTC so
// that no summer time shifts it). In time a line without a time is left out, and a line that
// follows a step longer than three times the steps around it starts a new stroke: an outage
// shows as the gap it is, a longer period does not.
class TKeys {
public:
    static constexpr double kEpoch1998 = 883612800.0;
    void set(const px::Data *data, bool time);
    bool time() const { return time_; }
    size_t size() const { return data_ ? data_->rows.size() : 0; }
    double at(size_t i) const  // NaN for a line without a time
    {
        if (!time_) return data_->rows[i];
        const uint32_t t = data_->times[i];
        return t == px::kNoTime ? std::numeric_limits<double>::quiet_NaN() : kEpoch1998 + t;
    }
    bool breakBefore(size_t i) const;
    // The lines [begin, end) whose keys may lie in [lower, upper], one more on each side.
    std::pair<size_t, size_t> range(double lower, double upper) const;
    // The line nearest to a key; size() when there is none.
    size_t nearest(double key) const;
    bool extent(double &lower, double &upper) const;  // of all keys; false without any

private:
    const px::Data *data_ = nullptr;
    bool time_ = false;
    bool sorted_ = true;  // the keys rise (a clock set back breaks that)
};

// One column of the parsed data as a line (x from TKeys): gaps break it, missing fields are
// stepped over, a value alone between gaps is a point. Where many values share a pixel column
// only their first, lowest, highest and last are drawn. The data and keys must outlive the series.
class TLineSeries : public QCPAbstractPlottable {
    Q_OBJECT
public:
    TLineSeries(QCPAxis *keyAxis, QCPAxis *valueAxis);
    void setColumn(const px::Data *data, int column, const TKeys *keys = nullptr);  // column -1: nothing
    int column() const { return column_; }
    const px::Data *data() const { return data_; }
    const TKeys *keys() const { return keys_; }
    void keysChanged() { shaped_ = Frame(); }
    void setErrorsAsGaps(bool on) { gaps_ = on; }
    bool errorsAsGaps() const { return gaps_; }
    // The value drawn for row i: the number, 0 for a NAN or error drawn there, else NaN.
    double drawnValue(size_t i) const;

    double selectTest(const QPointF &pos, bool onlySelectable, QVariant *details = nullptr) const override;
    QCPRange getKeyRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange &inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter *painter) override;
    void drawLegendIcon(QCPPainter *painter, const QRectF &rect) const override;

private:
    // Where the rows in view land: pixel = a * coordinate + b on both axes, within area.
    struct Frame {
        const float *values = nullptr;
        bool time = false, gaps = false;
        size_t begin = 0, end = 0;
        double ax = 0, bx = 0, ay = 0, by = 0;
        QRect area;
        bool operator==(const Frame &) const = default;
    };
    // What is drawn of a frame: runs of at most four points per pixel column, lone points.
    struct Shape {
        std::vector<QPolygonF> lines;
        std::vector<QPointF> alone;
    };
    const std::vector<float> *values() const;
    Frame frame() const;
    Shape shape(const Frame &f) const;
    void prepareAll();

    const px::Data *data_ = nullptr;
    const TKeys *keys_ = nullptr;
    TKeys ownKeys_;  // line numbers, when no keys were given
    int column_ = -1;
    bool gaps_ = false;
    Frame shaped_;  // the frame shape_ was made for
    Shape shape_;
};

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

// A thin cross through the mouse position over the plot area, while a button is held.
class TCrosshair : public QCPLayerable {
    Q_OBJECT
public:
    TCrosshair(QCustomPlot *plot, QCPAxisRect *rect);
    void setAt(const QPointF &pixel) { at_ = pixel; }

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override;
    void draw(QCPPainter *painter) override;
    QRect clipRect() const override;

private:
    QCPAxisRect *rect_;
    QPointF at_;
};

// The alarm limits of the columns as shaded bands across the plot area.
class TAlarmBands : public QCPLayerable {
    Q_OBJECT
public:
    struct Band {
        double low, high;
        QColor pen, brush;
        QCPAxis *axis = nullptr;  // the column's value axis; null: the default one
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

// The room the time labels have: the width of the plot area. Ticks are made before the layout,
// while the axis rect is still as wide as for the last viewport; the chart lays out again when
// the room it was made for was wrong (TChart).
class TTickRoom {
public:
    virtual ~TTickRoom() = default;
    int roomUsed() const { return roomUsed_; }  // the width the last ticks were made for

protected:
    int room(QCPAxis *axis);
    static int labelWidth(const QCPAxis *axis, const QStringList &labels);  // widest line and a gap

private:
    int lastViewport_ = 0;  // the width the axis rect was last laid out for
    int roomUsed_ = 0;
};

// Integer ticks on the line-number axis, labelled with the time text of the line (date and time
// on two lines); no label outside the data lines. As many ticks as their labels leave room for,
// at any width.
class TLineTicker : public QCPAxisTicker, public TTickRoom {
public:
    using LabelOf = std::function<QString(int line)>;
    TLineTicker(QCPAxis *axis, LabelOf labelOf) : axis_(axis), labelOf_(std::move(labelOf)) {}
    static QString twoLines(const QString &time);  // "date time" -> "date\ntime"

protected:
    double getTickStep(const QCPRange &range) override;
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;

private:
    QCPAxis *axis_;
    LabelOf labelOf_;
};

// Round times on a time axis (TKeys' seconds), date over time, as many as there is room for.
class TTimeTicker : public QCPAxisTickerDateTime, public TTickRoom {
public:
    explicit TTimeTicker(QCPAxis *axis);

protected:
    double getTickStep(const QCPRange &range) override;

private:
    QCPAxis *axis_;
};

// The values of every shown series at the mouse's line: a thin line through it and a box beside
// it with the time and one row per series (name, value and unit) in the series' colour.
class TReadout : public QCPLayerable {
    Q_OBJECT
public:
    struct Row {
        QString text;
        QColor colour;
    };
    TReadout(QCustomPlot *plot, QCPAxisRect *rect);
    void show(double x, const QPointF &mouse, std::vector<Row> rows);  // x: the pixel column of the line
    void hide() { setVisible(false); }
    const std::vector<Row> &rows() const { return rows_; }
    QRect box() const;  // where the box is drawn

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override;
    void draw(QCPPainter *painter) override;
    QRect clipRect() const override;

private:
    QCPAxisRect *rect_;
    double x_ = 0;
    QPointF mouse_;
    std::vector<Row> rows_;
};

// The chart's title, cut short with an ellipsis where the chart is narrower than the text.
class TChartTitle : public QCPTextElement {
    Q_OBJECT
public:
    using QCPTextElement::QCPTextElement;

protected:
    QSize minimumOuterSizeHint() const override;
    void draw(QCPPainter *painter) override;
};

// The chart: lays out a second time when the axes beside the plot area (one per unit, say) took
// more or less room than the time labels were made for, so that they never run into each other.
class TChart : public QCustomPlot {
    Q_OBJECT
public:
    using QCustomPlot::QCustomPlot;

protected:
    void updateLayout() override;
};

// Value-axis labels in one format for the whole axis: fixed point with the decimals the tick
// step needs (no "2e+07" next to "5000000").
class TValueTicker : public QCPAxisTicker {
protected:
    double getTickStep(const QCPRange &range) override;
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;

private:
    int decimals_ = 0;
};

// 0x00BBGGRR <-> QColor
inline QColor colorFromBgr(uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
inline uint32_t bgrFromColor(const QColor &c)
{
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}
