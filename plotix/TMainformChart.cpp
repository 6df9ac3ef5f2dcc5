// Viewer main window: the chart and its check list (series, events, alarm bands, colours,
// mouse, statistics, zoom).
#include "TMainform.h"

#include "TChartParts.h"
#include "TTextList.h"
#include "TWorkTextModel.h"
#include "px_texts.h"

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>

#include <QColorDialog>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QTimer>

#include <qcustomplot.h>

#include <cmath>
#include <cstring>

using px::text::fmt;

namespace {

// Colours of columns without a stored one; the first is the red of the first series.
const QColor kPalette[] = {
    QColor(255, 0, 0),   QColor(0, 110, 200), QColor(0, 150, 0),   QColor(230, 130, 0),
    QColor(140, 0, 170), QColor(0, 160, 160), QColor(120, 80, 30), QColor(200, 0, 130),
    QColor(90, 90, 90),  QColor(130, 160, 0), QColor(0, 60, 130),  QColor(170, 40, 40),
};

// The caller owns the returned item until the list takes it with addItem(). Setting the
// user-checkable flag is what lets a click change the state.
QListWidgetItem *checkItem(const QString &text, bool checked)
{
    auto *item = new QListWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

QIcon swatch(const QColor &c)
{
    QPixmap pm(12, 12);
    pm.fill(c);
    return QIcon(pm);
}

}  // namespace

// ini_.colours is indexed by check list row, not by column: row 0 is the paper, row 1 the events,
// so column 0 is row 2. A stored -1 means no colour was chosen; such columns, and those past the
// table, fall back to the palette, which repeats after twelve: column 13 takes entry 1, the blue.
QColor TMainform::seriesColour(int column) const
{
    const int item = column + 2;
    if (item < px::kColourCount && ini_.colours[item] != -1) return colorFromBgr(uint32_t(ini_.colours[item]));
    return kPalette[size_t(column) % std::size(kPalette)];
}

// Yields nullptr for any column without a graph, so callers can pass a row number less 2
// unchecked. Testing series_count matters because graphs_ keeps its first graph even when no
// column uses it.
TLineSeries *TMainform::graphOf(int column) const
{
    return column >= 0 && column < data_->series_count && size_t(column) < graphs_.size() ? graphs_[size_t(column)]
                                                                                          : nullptr;
}

// The label's pixmap is the only record of the blink phase; blink() reads it here and flips it.
bool TMainform::alarmShown() const { return !AlarmImg->pixmap().isNull(); }

// updateBands() mixes its fills from this background, so a change of paper must be followed by
// updateBands(), as ItemColour() does.
void TMainform::applyPaper()
{
    const QColor paper = ini_.colours[0] != -1 ? colorFromBgr(uint32_t(ini_.colours[0])) : QColor(Qt::white);
    Chart1->axisRect()->setBackground(paper);
    if (CheckListBox1->count() > 0) CheckListBox1->item(0)->setIcon(swatch(paper));
}

// Brings the window back to the state buildChart() expects: one graph without a column, two rows
// in the check list, no added files and no extra axes. Graphs are taken off the data and off the
// unit axes before either goes away.
void TMainform::resetView()
{
    // Keeps the list from signalling item changes while its rows are cleared and refilled.
    const QSignalBlocker block(CheckListBox1);
    CheckListBox1->clear();
    CheckListBox1->addItem(checkItem(QString::fromUtf8(View[LANG_VIEW_PAPER]), true));
    CheckListBox1->addItem(checkItem(QString::fromUtf8(View[LANG_VIEW_EVENTS]), false));
    CheckListBox1->item(1)->setIcon(swatch(QColor(0, 128, 0)));
    Chart1->xAxis->grid()->setVisible(true);
    Chart1->yAxis->grid()->setVisible(true);
    // Series1 stays; the copies made for further columns go.
    while (graphs_.size() > 1) {
        Chart1->removePlottable(graphs_.back());
        graphs_.pop_back();
    }
    // The graph holds a pointer to data_, so it is detached before data_->clear() below.
    graphs_[0]->setColumn(nullptr, -1);
    graphs_[0]->setValueAxis(Chart1->yAxis);
    graphs_[0]->setVisible(false);
    graphs_[0]->setName(QString());
    // Added graphs may sit on unit axes too, so they go before removeUnitAxes().
    clearAdded();
    removeUnitAxes();
    Series2->clearEvents();
    Series2->setVisible(false);
    // The bands carry pointers to value axes, some of which have just been removed.
    bands_->setBands({});
    data_->clear();
    listModel_->clear();
    title_->setText(QString::fromLatin1(px::text::kChartTitle));
    panel_[0]->clear();
    panel_[1]->clear();
    // Needs row 0 to exist already, since it also sets that row's swatch.
    applyPaper();
    updateAlarmPicture();
    rebuildLegend();
}

// Must follow resetView(): the first column reuses graphs_[0], the others append, and each adds
// one row, so that column c ends up at graphs_[c] and row c + 2. All the lookups by row depend on
// that match.
void TMainform::buildChart()
{
    const px::Data &d = *data_;
    const QSignalBlocker block(CheckListBox1);
    // In time mode the times are filled in before the keys are set up from the data.
    if (timeAxis()) data_->fill_times();
    keys_->set(&d, timeAxis());
    for (int c = 0; c < d.series_count; ++c) {
        const px::Column &col = d.columns[c];
        TLineSeries *g = c == 0 ? graphs_[0] : new TLineSeries(Chart1->xAxis, Chart1->yAxis);
        if (c > 0) graphs_.push_back(g);
        const QString name = px::text::decode(col.name);
        g->setName(name);
        g->setPen(QPen(seriesColour(c), 1));
        g->setColumn(&d, c, keys_.get());
        g->setErrorsAsGaps(errorsAsGaps());
        g->setVisible(col.shown);
        QListWidgetItem *item = checkItem(name, col.shown);
        item->setIcon(swatch(seriesColour(c)));
        CheckListBox1->addItem(item);
    }
    setEventPoints();
    if (!d.title.empty()) title_->setText(px::text::decode(d.title.data(), qsizetype(d.title.size())));
    updateRanges();
    listModel_->setText(d.work);
    // Comes before updateBands(), which asks each graph for its value axis; the other way round
    // the bands would stay on the main axis.
    if (axisPerUnit()) buildUnitAxes();
    updateBands();
    updateAlarmPicture();
    rebuildLegend();
}

// Gives every distinct unit its own value axis, in the order in which the graphs bring them up.
// The first unit stays on yAxis and unit u uses unitAxes_[u - 1]. Units bar, %, bar, V give 0, 1,
// 0, 2: % gets a new axis on the right, V one on the left. Expects unitAxes_ to be empty, as a
// leftover axis would be reused with its old label and colour.
void TMainform::buildUnitAxes()
{
    QStringList units;
    for (TLineSeries *g : allGraphs()) {
        const QString unit = px::text::unit_of(g->data()->columns[g->column()].name);
        int u = int(units.indexOf(unit));
        if (u < 0) {
            u = int(units.size());
            units << unit;
        }
        QCPAxis *axis = Chart1->yAxis;
        // A new unit is at most one past the axes made so far, so one new axis is enough here.
        if (u > 0 && size_t(u) > unitAxes_.size()) {
            // Further units take turns on the right and the left.
            axis = Chart1->axisRect()->addAxis(u % 2 ? QCPAxis::atRight : QCPAxis::atLeft);
            axis->setTicker(QSharedPointer<QCPAxisTicker>(new TValueTicker));
            axis->setSubTickLengthIn(0);
            axis->setSubTickLengthOut(4);
            // Only the main axis draws a grid; several grids with different steps would overlap.
            axis->grid()->setVisible(false);
            axis->setLabel(unit);
            // Label and ticks take the colour of the first graph with this unit; later graphs
            // share the axis without changing it.
            axis->setLabelColor(g->pen().color());
            axis->setTickLabelColor(g->pen().color());
            unitAxes_.push_back(axis);
        } else if (u > 0) {
            axis = unitAxes_[size_t(u - 1)];
        }
        g->setValueAxis(axis);
    }
    Chart1->yAxis->setLabel(units.isEmpty() ? QString() : units.first());
    // Replaces the list of axes the wheel zooms, so that zooming with Ctrl takes the new ones
    // along.
    Chart1->axisRect()->setRangeZoomAxes({Chart1->xAxis}, valueAxes());
}

// Graphs must be moved to yAxis or removed beforehand, because removeAxis() deletes the axis.
void TMainform::removeUnitAxes()
{
    for (QCPAxis *axis : unitAxes_) Chart1->axisRect()->removeAxis(axis);
    unitAxes_.clear();
    Chart1->yAxis->setLabel(QString());
    Chart1->axisRect()->setRangeZoomAxes({Chart1->xAxis}, {Chart1->yAxis});
}

// The main axis comes first, then the unit axes in the order they were made.
QList<QCPAxis *> TMainform::valueAxes() const
{
    QList<QCPAxis *> axes{Chart1->yAxis};
    for (QCPAxis *axis : unitAxes_) axes << axis;
    return axes;
}

// A column without a graph can still have alarm limits; its band then goes on the main axis.
QCPAxis *TMainform::valueAxisOf(int column) const
{
    const TLineSeries *g = graphOf(column);
    return g ? g->valueAxis() : Chart1->yAxis;
}

// Goes through all columns rather than series_count, since a column may have limits without a
// graph. The result depends on the paper, the series colours and the axes, so it has to run again
// when one of them changes. Red on white paper gives 255 for red and (0 + 7 * 255) / 8 = 223 for
// green and blue, a pale pink.
void TMainform::updateBands()
{
    const QColor paper = Chart1->axisRect()->backgroundBrush().color();
    std::vector<TAlarmBands::Band> bands;
    for (int c = 0; c < px::kColumns; ++c) {
        const px::Column &col = data_->columns[c];
        if (!col.alarm || !(col.name_present || col.has_series)) continue;
        const QColor s = seriesColour(c);
        // The series colour faded seven eighths toward the paper.
        const QColor fill((s.red() + 7 * paper.red()) / 8, (s.green() + 7 * paper.green()) / 8,
                          (s.blue() + 7 * paper.blue()) / 8);
        bands.push_back({col.alarm_low, col.alarm_high, s, fill, valueAxisOf(c)});
    }
    bands_->setBands(std::move(bands));
}

void TMainform::updateAlarmPicture()
{
    if (data_->alarm_count > 0) {
        // An active timer is left alone, so that repeated calls do not disturb the blinking.
        if (!Timer1->isActive()) {
            AlarmImg->setPixmap(alarmPixmap_);
            Timer1->start();
        }
    } else {
        // The timer stops first; then the picture is cleared whatever phase the blinking had
        // reached.
        Timer1->stop();
        AlarmImg->setPixmap(QPixmap());
    }
}

void TMainform::blink() { AlarmImg->setPixmap(alarmShown() ? QPixmap() : alarmPixmap_); }

// The legend lists what is visible: events first, then the graphs in check list order. It is
// filled before placeLegend(), which looks at the item count. With one axis per unit the main
// label belongs to its unit and is left alone.
void TMainform::rebuildLegend()
{
    Chart1->legend->clearItems();
    if (Series2->visible()) Series2->addToLegend();
    for (TLineSeries *g : allGraphs())
        if (g->visible()) g->addToLegend();
    placeLegend();
    if (!axisPerUnit()) Chart1->yAxis->setLabel(shownUnits());
    updateRanges();
}

void TMainform::placeLegend()
{
    // A narrow chart keeps its width for the data; the check list shows the colours as well.
    constexpr int kLegendMinChart = 560;
    const bool want = legendShown() && Chart1->legend->itemCount() > 0 && Chart1->width() >= kLegendMinChart;
    QCPLayoutGrid *layout = Chart1->plotLayout();
    const bool placed = layout->hasElement(1, 1) && layout->element(1, 1) == legendColumn_;
    if (want && !placed) layout->addElement(1, 1, legendColumn_);
    // take() removes the element from the layout without deleting it, so it can be put back when
    // the chart grows wide enough again.
    if (!want && placed) layout->take(legendColumn_);
    Chart1->legend->setVisible(want);
}

// Fits the time axis to everything visible, then the value axes to that. The order matters:
// RescaleValues() reads the new range of the x axis.
void TMainform::UndoZoom()
{
    bool found = false;
    QCPRange keys;
    auto unite = [&](QCPAbstractPlottable *p) {
        bool fk = false;
        const QCPRange k = p->getKeyRange(fk);
        if (!fk) return;
        // The first range is copied rather than united, because a default range of 0 to 0 would
        // pull zero into the result.
        if (!found) keys = k;
        else keys.expand(k);
        found = true;
    };
    for (TLineSeries *g : allGraphs())
        if (g->visible()) unite(g);
    if (Series2->visible()) unite(Series2);
    if (!found) keys = timeAxis() ? QCPRange(TKeys::kEpoch1998, TKeys::kEpoch1998 + 86400) : QCPRange(0, 10);
    // Half a line beyond the ends; in time a little of the span.
    const double pad = timeAxis() ? std::max(30.0, keys.size() * 0.01) : 0.5;
    Chart1->xAxis->setRange(QCPRange(keys.lower - pad, keys.upper + pad));
    RescaleValues();
    Chart1->replot();
}

// Fits each value axis to its own visible plottables, counting only the values within the current
// x range. An axis with nothing to show keeps its range, except the main one when there are no
// series at all, which gets 0 to 10.
void TMainform::RescaleValues()
{
    const QCPRange keys = Chart1->xAxis->range();
    for (QCPAxis *axis : valueAxes()) {
        bool found = false;
        QCPRange values;
        auto unite = [&](QCPAbstractPlottable *p) {
            if (!p->visible() || p->valueAxis() != axis) return;
            bool fv = false;
            const QCPRange v = p->getValueRange(fv, QCP::sdBoth, keys);
            if (!fv) return;
            if (!found) values = v;
            else values.expand(v);
            found = true;
        };
        for (TLineSeries *g : allGraphs()) unite(g);
        unite(Series2);
        if (!found) {
            if (axis == Chart1->yAxis && data_->series_count == 0) axis->setRange(0, 10);
            continue;
        }
        // Values from 10 to 60 get a margin of 2 and show as 8 to 62. Equal values have no span to
        // take 4 percent of: a constant 5 shows as 4 to 6, a constant 200 as 180 to 220.
        const double pad =
            values.size() > 0 ? values.size() * 0.04 : std::max(1.0, std::fabs(values.center()) * 0.1);
        axis->setRange(values.lower - pad, values.upper + pad);
    }
}

// The factor multiplies the visible span around its centre, so 0.5 turns 0 to 100 into 25 to 75.
// The value axes are not refitted.
void TMainform::ZoomBy(double factor)
{
    const QCPRange r = Chart1->xAxis->range();
    Chart1->xAxis->setRange(r.center() - r.size() * factor / 2, r.center() + r.size() * factor / 2);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// The fraction is of the visible span: 0.1 moves 0 to 100 on to 10 to 110.
void TMainform::PanBy(double fraction)
{
    const QCPRange r = Chart1->xAxis->range();
    Chart1->xAxis->setRange(r.lower + r.size() * fraction, r.upper + r.size() * fraction);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// Each axis moves by the same share of its own span, so the curves keep their places relative to
// each other.
void TMainform::PanValuesBy(double fraction)
{
    for (QCPAxis *axis : valueAxes()) {
        const QCPRange r = axis->range();
        axis->setRange(r.lower + r.size() * fraction, r.upper + r.size() * fraction);
    }
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TMainform::ChartWheel(QWheelEvent *e)
{
    // Runs before the axis rect zooms: the time axis alone, with Ctrl every axis.
    const bool both = e->modifiers() & Qt::ControlModifier;
    // Set anew on each wheel event, so an earlier Ctrl does not linger.
    Chart1->axisRect()->setRangeZoom(both ? Qt::Horizontal | Qt::Vertical : Qt::Horizontal);
}

bool TMainform::eventFilter(QObject *watched, QEvent *e)
{
    // Resize and Leave are only observed and pass on to the base class; the handled keys return
    // true, which keeps them from the chart.
    if (watched == Chart1 && e->type() == QEvent::Resize) placeLegend();  // before the chart lays out
    if (watched == Chart1 && e->type() == QEvent::Leave) hideReadout();
    if (watched == Chart1 && e->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(e)->key()) {
        case Qt::Key_Plus: ZoomBy(0.5); return true;
        case Qt::Key_Minus: ZoomBy(2.0); return true;
        case Qt::Key_Left: PanBy(-0.1); return true;
        case Qt::Key_Right: PanBy(0.1); return true;
        case Qt::Key_Up: PanValuesBy(0.1); return true;
        case Qt::Key_Down: PanValuesBy(-0.1); return true;
        case Qt::Key_Home: UndoZoom(); return true;
        default: break;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

// Applies a row's check mark to the chart, and also sets the mark itself so that code can call it
// directly. Rows map in order: the grid, the events, the first file's columns, then the series of
// added files.
void TMainform::ItemChecked(int item, bool checked)
{
    if (item < 0 || item >= CheckListBox1->count()) return;
    {
        // Without the blocker, setting the mark would signal a change of the item again.
        const QSignalBlocker block(CheckListBox1);
        CheckListBox1->item(item)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    if (item == 0) {
        Chart1->xAxis->grid()->setVisible(checked);
        Chart1->yAxis->grid()->setVisible(checked);
    } else if (item == 1) {
        Series2->setVisible(checked);
        RescaleValues();  // the events lie at 0, maybe far below the values
    } else if (TLineSeries *g = graphOf(item - 2)) {
        g->setVisible(checked);
        // Kept in the column as well, since buildChart() takes visibility from there.
        data_->columns[item - 2].shown = checked;
        RescaleValues();  // to what is shown
    } else if (TLineSeries *a = addedOfItem(item)) {
        a->setVisible(checked);
        RescaleValues();
    }
    rebuildLegend();
    Chart1->replot();
}

// Stores and applies a new colour, and checks the row so that the result can be seen. The events
// row matches no branch and is left unchanged.
void TMainform::ItemColour(int item, const QColor &colour)
{
    if (!colour.isValid() || item < 0 || item >= px::kColourCount) return;
    if (item == 0) {
        ini_.colours[0] = int32_t(bgrFromColor(colour));
        applyPaper();
        ItemChecked(0, true);
    } else if (TLineSeries *g = graphOf(item - 2)) {
        ini_.colours[item] = int32_t(bgrFromColor(colour));
        g->setPen(QPen(colour, 1));
        CheckListBox1->item(item)->setIcon(swatch(colour));
        ItemChecked(item, true);
    } else if (TLineSeries *a = addedOfItem(item)) {  // for this run only: the table follows the file
        a->setPen(QPen(colour, 1, Qt::DashLine));
        CheckListBox1->item(item)->setIcon(swatch(colour));
        ItemChecked(item, true);
        // Leaves before settingsChanged_ is set, so this colour causes no saving of settings.
        return;
    } else {
        return;
    }
    settingsChanged_ = true;
    // Band fills are mixed from both the paper and the series colour, so either change needs them
    // rebuilt.
    updateBands();
    Chart1->replot();
}

// The text put into the status panel also serves as the title of the colour dialog. Cancelling
// returns an invalid colour and changes nothing.
void TMainform::ItemRightClick(int item)
{
    if (item < 0 || item >= CheckListBox1->count()) return;
    if (item == 1) {
        msg_beep(MSG_BEEP_ERROR);
        return;
    }
    QColor current;
    if (item == 0) {
        panel_[1]->setText(QString::fromUtf8(View[LANG_VIEW_BACKGROUND_COLOR]));
        current = Chart1->axisRect()->backgroundBrush().color();
    } else if (graphOf(item - 2)) {
        panel_[1]->setText(fmt(View[LANG_VIEW_SERIES_COLOR], data_->columns[item - 2].name));
        current = graphOf(item - 2)->pen().color();
    } else if (TLineSeries *a = addedOfItem(item)) {
        panel_[1]->setText(fmt(View[LANG_VIEW_SERIES_COLOR], a->name().toUtf8().constData()));
        current = a->pen().color();
    } else {
        return;
    }
    const QColor chosen = QColorDialog::getColor(current, this, panel_[1]->text());
    if (chosen.isValid()) ItemColour(item, chosen);
}

void TMainform::listContextMenu(const QPoint &pos)
{
    QListWidgetItem *item = CheckListBox1->itemAt(pos);
    if (!item) item = CheckListBox1->currentItem();  // the menu key on the current item
    if (item) ItemRightClick(CheckListBox1->row(item));
}

// Positions outside the axis rect are ignored, so the last one inside stays in use.
void TMainform::ChartMouseMoveAt(const QPointF &pixel)
{
    if (!Chart1->axisRect()->rect().contains(pixel.toPoint())) return;
    mousePixel_ = pixel;
    haveMouseValue_ = true;
    showMouseStatus();
}

// Works from the stored pixel instead of a stored value, so the result fits the axis ranges at the
// time of the call. The value is read on the main axis, even when there are others.
void TMainform::showMouseStatus()
{
    if (!haveMouseValue_) return;
    mouseValue_ =
        QPointF(Chart1->xAxis->pixelToCoord(mousePixel_.x()), Chart1->yAxis->pixelToCoord(mousePixel_.y()));
    std::string time;
    if (timeAxis()) {
        // nearest() gives an index at or past size() when there is no key to use; the text then
        // holds the value alone.
        if (const size_t i = keys_->nearest(mouseValue_.x()); i < keys_->size())
            time = data_->label(int(data_->rows[i]));
    } else {
        const double line = std::round(mouseValue_.x());
        // The limit keeps the conversion to int within range when the view has been moved far
        // away.
        time = std::fabs(line) < 2e9 ? data_->label_near(int(line)) : std::string();
    }
    const QString value = fmt(View[LANG_VIEW_VALUE], mouseValue_.y());
    panel_[1]->setText(time.empty() ? value
                                    : px::text::decode(time.data(), qsizetype(time.size())) +
                                          QStringLiteral("   ") + value);
    updateReadout();
}

bool TMainform::crosshairShown() const { return crosshair_->visible(); }

// Selects the clicked line in the text list, and shows the statistics if one of the first file's
// visible graphs was hit.
void TMainform::ChartClickAt(const QPointF &pixel)
{
    ChartMouseMoveAt(pixel);
    // Lines count from 1 on the axis and from 0 in the list. A click at 3.4 gives floor(2.9) = 2,
    // the third line; from 3.5 on it is the fourth.
    double index = haveMouseValue_ ? std::floor(mouseValue_.x() - 0.5) : -1;
    if (haveMouseValue_ && timeAxis()) {  // the line of the nearest time
        const size_t i = keys_->nearest(mouseValue_.x());
        index = i < keys_->size() ? double(data_->rows[i]) - 1 : -1;
    }
    const int lines = listModel_->rowCount();
    // Also catches an empty list, where lines - 1 is -1.
    if (!haveMouseValue_ || index < 0 || index > lines - 1) {
        msg_beep(MSG_BEEP_ERROR);
        return;
    }
    const QModelIndex row = listModel_->index(int(index), 0);
    ListBox1->setCurrentIndex(row);
    ListBox1->scrollTo(row, TTextList::PositionAtCenter);
    QCPAbstractPlottable *hit = Chart1->plottableAt(pixel, false);
    for (int c = 0; c < data_->series_count; ++c)
        if (hit && hit == graphOf(c) && hit->visible()) ShowStatistics(c);
}

// Takes the unit from behind the first colon of the name, so "P:bar" gives "bar"; without a colon
// the whole name stands in. The message is a warning only when the column is in alarm.
void TMainform::ShowStatistics(int column)
{
    if (column < 0 || column >= px::kColumns) return;
    const px::Column &c = data_->columns[column];
    const char *colon = std::strchr(c.name, ':');
    const char *unit = colon ? colon + 1 : c.name;
    if (!c.alarm) Message(MSG_MESSAGE, px::text::kStatShort, c.name, c.min, unit, c.max, unit);
    else if (c.in_alarm())
        Message(MSG_WARNING, px::text::kStatAlarm, c.name, c.min, unit, c.alarm_low, c.max, unit, c.alarm_high);
    else Message(MSG_MESSAGE, px::text::kStatLimits, c.name, c.min, unit, c.alarm_low, c.max, unit, c.alarm_high);
}

// Records where the drag starts. Panning is later computed from these starting ranges and not from
// step to step, so rounding does not add up.
void TMainform::chartMousePress(QMouseEvent *e)
{
    pressPos_ = e->pos();
    pressButton_ = e->button();
    dragMoved_ = false;
    panning_ = e->button() == Qt::RightButton;
    // Right drag pans: keep the zoom rectangle for the left button only.
    Chart1->setSelectionRectMode(panning_ ? QCP::srmNone : QCP::srmZoom);
    panStart_[0] = Chart1->xAxis->range().lower;
    panStart_[1] = Chart1->xAxis->range().upper;
    panValues_.clear();
    for (QCPAxis *axis : valueAxes()) panValues_.push_back({axis, {axis->range().lower, axis->range().upper}});
    crosshair_->setAt(e->position());
    crosshair_->setVisible(Chart1->axisRect()->rect().contains(e->pos()));
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// Without a pressed button only the status follows the mouse.
void TMainform::chartMouseMove(QMouseEvent *e)
{
    ChartMouseMoveAt(e->position());
    if (pressButton_ == Qt::NoButton) return;
    crosshair_->setAt(e->position());
    // Once set it stays set until the next press, so a drag that returns to its start is not taken
    // for a click.
    if ((e->pos() - pressPos_).manhattanLength() > 3) dragMoved_ = true;
    if (panning_ && (e->buttons() & Qt::RightButton)) {
        const QRect area = Chart1->axisRect()->rect();
        if (area.width() <= 0 || area.height() <= 0) return;
        // Dragging 50 pixels right on a 500 pixel wide area showing 0 to 100 gives -10, so the
        // view becomes -10 to 90 and the curve follows the pointer.
        const double dx = double(pressPos_.x() - e->pos().x()) * (panStart_[1] - panStart_[0]) / area.width();
        Chart1->xAxis->setRange(panStart_[0] + dx, panStart_[1] + dx);
        for (const auto &[axis, range] : panValues_) {
            // The sign is the other way round than for dx because pixel rows count downwards while
            // values grow upwards.
            const double dy = double(e->pos().y() - pressPos_.y()) * (range.second - range.first) / area.height();
            axis->setRange(range.first + dy, range.second + dy);
        }
    }
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TMainform::chartMouseRelease(QMouseEvent *e)
{
    // Evaluated before pressButton_ is reset on the next line.
    const bool click = !dragMoved_ && e->button() == Qt::LeftButton && pressButton_ == Qt::LeftButton;
    pressButton_ = Qt::NoButton;
    panning_ = false;
    crosshair_->setVisible(false);
    Chart1->setSelectionRectMode(QCP::srmZoom);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
    // Let the zoom rectangle finish before a click looks at the chart.
    if (click) {
        const QPointF at = e->position();
        // The position is copied because the event no longer exists when the timer fires.
        QTimer::singleShot(0, this, [this, at] { ChartClickAt(at); });
    }
}
