// Viewer main window: the Chart menu and what a reader takes off the chart (the readout at the
// mouse, the units, the range in view, the time axis, the legend) and the viewer's own settings
// file.
#include "TMainform.h"

#include "TChartParts.h"
#include "px_texts.h"

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>

#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QTableWidget>
#include <QTimer>

#include <qcustomplot.h>

#include <cmath>

using px::text::fmt;

QString TMainform::viewIniPath() const
{
    return QString::fromLocal8Bit(gl_path) + QLatin1String(px::text::kViewIni);
}

// The map is emptied first, so without a readable file every viewSetting call returns its
// fallback.
void TMainform::readViewIni()
{
    view_.clear();
    QFile f(viewIniPath());
    if (!f.open(QIODevice::ReadOnly)) return;
    // At most 64 KiB are read, which bounds the work on a file that is not a settings file.
    for (const QByteArray &raw : f.read(64 << 10).split('\n')) {
        const QByteArray line = raw.trimmed();
        const int eq = int(line.indexOf('='));
        // The first '=' splits the line, so "a=b=c" gives the key "a" and the value "b=c". Lines
        // without '=' or with nothing before it are skipped, and a repeated key keeps its last
        // value.
        if (eq > 0) view_.insert(line.left(eq), line.mid(eq + 1));
    }
}

// The fallback serves only a missing key; a line "key=" returns the empty value.
QByteArray TMainform::viewSetting(const char *key, const QByteArray &fallback) const
{
    return view_.value(QByteArray(key), fallback);
}

// The new value is in the map at once, so viewSetting sees it even while the file is still to be
// written. Keys must hold no '=' and neither keys nor values a line break, or they would read back
// differently.
void TMainform::setViewSetting(const char *key, const QByteArray &value, bool now)
{
    view_.insert(QByteArray(key), value);
    if (now) return writeViewIni();
    // A load's recent file is written after the chart is on the screen: the file is synced to
    // the disk, which may take long.
    if (!viewSave_) {
        viewSave_ = new QTimer(this);
        viewSave_->setSingleShot(true);
        viewSave_->setInterval(300);
        connect(viewSave_, &QTimer::timeout, this, &TMainform::writeViewIni);
    }
    // Starting a running timer sets it back to 300 ms, so several changes in quick succession end
    // in one write.
    viewSave_->start();
}

void TMainform::writeViewIni()
{
    // This write carries everything in the map, so a save still waiting would only repeat it.
    if (viewSave_) viewSave_->stop();
    QByteArray text;
    // The file is rebuilt from the map alone: lines that readViewIni skipped are gone after the
    // first save.
    for (auto it = view_.cbegin(); it != view_.cend(); ++it) text += it.key() + '=' + it.value() + '\n';
    QSaveFile f(viewIniPath());
    // The tests run in this order and stop at the first failure; until commit() succeeds the
    // previous file stays in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
        Message(MSG_ERROR, View[LANG_VIEW_CANT_WRITE], QFile::encodeName(viewIniPath()).constData());
}

// Until buildChartMenu has made the action, a null pointer answers "off". legendShown below
// answers "on" in that state, like its menu default.
bool TMainform::axisPerUnit() const { return AxisPerUnit && AxisPerUnit->isChecked(); }
bool TMainform::timeAxis() const { return TimeAxis && TimeAxis->isChecked(); }
bool TMainform::legendShown() const { return !ShowLegend || ShowLegend->isChecked(); }
bool TMainform::errorsAsGaps() const { return ErrorsAsGaps && ErrorsAsGaps->isChecked(); }

// The settings are read first because each toggle takes its state from them. infoMenu_, Chart1 and
// the time ticker must exist already.
void TMainform::buildChartMenu()
{
    readViewIni();
    chartMenu_ = new QMenu(px::text::decode(px::text::kChartMenu), this);
    auto toggle = [this](QAction *&a, const char *name, const char *text, const char *key, bool fallback) {
        a = new QAction(QString::fromLatin1(text), this);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        // Only a stored "1" means on; any other stored text means off, whatever the default is.
        a->setChecked(viewSetting(key, fallback ? "1" : "0") == "1");
        chartMenu_->addAction(a);
    };
    toggle(AxisPerUnit, "AxisPerUnit", px::text::kAxisPerUnit, px::text::kAxisPerUnitKey, false);
    toggle(TimeAxis, "TimeAxis", px::text::kTimeAxis, px::text::kTimeAxisKey, false);
    toggle(ShowLegend, "ShowLegend", px::text::kLegend, px::text::kLegendKey, true);
    // On unless the user chose otherwise: a column of error texts drawn at 0 fills the chart.
    toggle(ErrorsAsGaps, "ErrorsAsGaps", px::text::kErrorsAsGaps, px::text::kErrorsAsGapsKey, true);
    menuBar()->insertMenu(infoMenu_->menuAction(), chartMenu_);
    // triggered comes from the user's choice and not from setChecked(), so neither restoring the
    // states above nor the setChecked() inside the Set methods starts another round.
    connect(AxisPerUnit, &QAction::triggered, this, [this](bool on) { SetAxisPerUnit(on); });
    connect(TimeAxis, &QAction::triggered, this, [this](bool on) { SetTimeAxis(on); });
    connect(ShowLegend, &QAction::triggered, this, [this](bool on) { SetLegendShown(on); });
    connect(ErrorsAsGaps, &QAction::triggered, this, [this](bool on) { SetErrorsAsGaps(on); });
    // Since restoring a state triggers nothing, a stored time axis has to get its ticker here.
    if (timeAxis()) Chart1->xAxis->setTicker(timeTicker_);
}

void TMainform::SetAxisPerUnit(bool on)
{
    AxisPerUnit->setChecked(on);
    setViewSetting(px::text::kAxisPerUnitKey, on ? "1" : "0");
    // All series go back to the common axis before the unit axes are removed; otherwise a series
    // could be left pointing at an axis that is gone.
    for (TLineSeries *g : allGraphs()) g->setValueAxis(Chart1->yAxis);
    graphs_[0]->setValueAxis(Chart1->yAxis);
    removeUnitAxes();
    if (on) buildUnitAxes();
    else Chart1->yAxis->setLabel(shownUnits());
    updateBands();
    UndoZoom();
}

// The order carries the method: the check mark first, as setEventPoints asks timeAxis(); then the
// times, the keys built on them, and the series that use the keys. The events come after that
// because they read keys_.
void TMainform::SetTimeAxis(bool on)
{
    TimeAxis->setChecked(on);
    setViewSetting(px::text::kTimeAxisKey, on ? "1" : "0");
    if (on) data_->fill_times();
    keys_->set(data_.get(), on);
    for (Added &a : added_) {
        if (on) a.data->fill_times();
        a.keys->set(a.data.get(), on);
    }
    for (TLineSeries *g : allGraphs()) g->keysChanged();
    Chart1->xAxis->setTicker(on ? timeTicker_ : lineTicker_);
    setEventPoints();
    // The readout stands at a position worked out from the old keys.
    hideReadout();
    UndoZoom();
}

void TMainform::SetErrorsAsGaps(bool on)
{
    ErrorsAsGaps->setChecked(on);
    setViewSetting(px::text::kErrorsAsGapsKey, on ? "1" : "0");
    for (TLineSeries *g : allGraphs()) g->setErrorsAsGaps(on);
    // Error entries have just joined or left the drawn values, so the value range is worked out
    // again before the redraw.
    RescaleValues();
    Chart1->replot();
}

void TMainform::SetLegendShown(bool on)
{
    ShowLegend->setChecked(on);
    setViewSetting(px::text::kLegendKey, on ? "1" : "0");
    placeLegend();
    Chart1->replot();
}

// Builds the event markers anew for the current kind of axis: the key is the line number itself,
// or in time the key of a data line.
void TMainform::setEventPoints()
{
    // In time an event stands at the time of the data line before it (after it, before the first).
    const px::Data &d = *data_;
    std::vector<std::pair<double, uint32_t>> points;
    points.reserve(d.events.size());
    for (const px::Event &e : d.events) {
        double key = e.line;
        if (timeAxis()) {
            // Without data lines there is no time to borrow, so the event is left out.
            if (d.rows.empty()) continue;
            auto it = std::upper_bound(d.rows.begin(), d.rows.end(), uint32_t(std::max(e.line, 0)));
            if (it != d.rows.begin()) --it;
            key = keys_->at(size_t(it - d.rows.begin()));
            // True only for NaN, a data line without a usable time. Such a key would also upset
            // the sort below, which needs a consistent order.
            if (key != key) continue;
        }
        points.emplace_back(key, e.colour);
    }
    // The graph needs its points in key order. The stable sort keeps events with the same key in
    // their order in the file.
    std::stable_sort(points.begin(), points.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QVector<QCPGraphData> events(qsizetype(points.size()));
    std::vector<uint32_t> colours(points.size());
    // The two arrays run in parallel: colour i belongs to event i, so both are filled from the
    // sorted list.
    for (size_t i = 0; i < points.size(); ++i) {
        events[qsizetype(i)] = {points[i].first, 0.0};
        colours[i] = points[i].second;
    }
    Series2->setEvents(events, std::move(colours));
}

// Lists each unit of the visible series once, in the order of first appearance: V, A, V gives "V,
// A".
QString TMainform::shownUnits() const
{
    QStringList units;
    for (const TLineSeries *g : allGraphs())
        if (g->visible()) {
            const QString unit = px::text::unit_of(g->data()->columns[g->column()].name);
            if (!units.contains(unit)) units << unit;
        }
    return units.join(QStringLiteral(", "));
}

void TMainform::hideReadout()
{
    // Without this test each call would cost a redraw, even with nothing to hide.
    if (!readout_->visible()) return;
    readout_->hide();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// Gives either no rows or at least two, the time and one series; updateReadout relies on that.
std::vector<TMainform::ReadoutRow> TMainform::readoutAt(double key) const
{
    // Each series at its own line nearest to the key; the time is the first file's.
    std::vector<ReadoutRow> rows;
    const std::vector<TLineSeries *> graphs = allGraphs();
    for (size_t k = 0; k < graphs.size(); ++k) {
        const TLineSeries *g = graphs[k];
        if (!g->visible()) continue;
        const TKeys &keys = *g->keys();
        double first = 0, last = 0;
        // Half a unit of tolerance at both ends: for keys from 10 to 50 the position 9.6 still
        // gives a value and 9.4 does not. A series without any keys is skipped too.
        if (!keys.extent(first, last) || key < first - 0.5 || key > last + 0.5) continue;
        const size_t i = keys.nearest(key);
        if (i >= keys.size()) continue;
        const px::Data &d = *g->data();
        // The time row is added with the first series that passes the tests above, so it never
        // stands alone. Its index -1 marks it as belonging to no series.
        if (rows.empty()) {
            const std::string time = d.label(int(d.rows[i]));
            rows.push_back(
                {-1, px::text::decode(time.data(), qsizetype(time.size())), palette().color(QPalette::Text)});
        }
        const px::Column &col = d.columns[g->column()];
        const float v = col.values[i];
        const QString value =
            px::is_value(v) ? QString::number(double(v), 'g', 7) + QLatin1Char(' ') + px::text::unit_of(col.name)
                            : QString::fromLatin1(px::text::kNoValue);
        rows.push_back({int(k), g->name() + QStringLiteral(":  ") + value, g->pen().color()});
    }
    return rows;
}

void TMainform::updateReadout()
{
    // No readout while a mouse button is down, as in a drag, or while the mouse has no value on
    // the chart.
    if (!haveMouseValue_ || pressButton_ != Qt::NoButton) return hideReadout();
    const std::vector<ReadoutRow> rows = readoutAt(mouseValue_.x());
    if (rows.size() < 2) return hideReadout();
    std::vector<TReadout::Row> shown;
    for (const ReadoutRow &r : rows) shown.push_back({r.text, r.colour});
    // The readout is placed at the nearest data line's key, not at the mouse's own position, so it
    // marks the point whose values it shows.
    const size_t i = keys_->nearest(mouseValue_.x());
    readout_->show(Chart1->xAxis->coordToPixel(keys_->at(i)), mousePixel_, std::move(shown));
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

TMainform::Range TMainform::rangeInView(int column) const { return rangeOf(graphOf(column)); }

// Minimum, maximum, mean and count of the valid values within the visible part of the x axis.
// Without a series or data the result is the default Range, so callers test count first.
TMainform::Range TMainform::rangeOf(const TLineSeries *g) const
{
    Range r;
    if (!g || !g->data()) return r;
    const QCPRange view = Chart1->xAxis->range();
    const TKeys &keys = *g->keys();
    const std::vector<float> &values = g->data()->columns[g->column()].values;
    auto [begin, end] = keys.range(view.lower, view.upper);
    double sum = 0;
    for (size_t i = begin; i < end && i < values.size(); ++i) {
        const float v = values[i];
        const double key = keys.at(i);
        // keys.range gives the span to search, and each key is still tested against the view.
        // Written as a negated "inside", the test also drops NaN keys, for which every comparison
        // is false.
        if (!px::is_value(v) || !(key >= view.lower && key <= view.upper)) continue;
        // The first valid value sets both limits, whatever the Range started with. The values 3,
        // -1, an invalid one and 4 give -1, 4, a count of 3 and a mean of 2.
        if (r.count == 0 || v < r.min) r.min = v;
        if (r.count == 0 || v > r.max) r.max = v;
        sum += v;
        ++r.count;
    }
    if (r.count > 0) r.mean = sum / r.count;
    return r;
}

// A running timer is not started again, unlike the one in setViewSetting. During a long drag the
// table is therefore refreshed about every 60 ms at most, however many range changes arrive.
void TMainform::updateRanges()
{
    // After a zoom or pan settles: a drag would scan the columns at every step.
    if (!rangeTimer_->isActive()) rangeTimer_->start();
}

// Builds the table anew from the visible series, so rows always match the current choice; a series
// with no valid value in view keeps its row and shows the no-value text.
void TMainform::fillRangeTable()
{
    RangeTable->setRowCount(0);
    for (const TLineSeries *g : allGraphs()) {
        if (!g->visible()) continue;
        const Range r = rangeOf(g);
        const int row = RangeTable->rowCount();
        RangeTable->insertRow(row);
        const QString cells[4] = {
            g->name(),
            r.count ? QString::number(r.min, 'g', 7) : QString::fromLatin1(px::text::kNoValue),
            r.count ? QString::number(r.max, 'g', 7) : QString::fromLatin1(px::text::kNoValue),
            r.count ? QString::number(r.mean, 'g', 6) : QString::fromLatin1(px::text::kNoValue),
        };
        for (int k = 0; k < 4; ++k) {
            auto *item = new QTableWidgetItem(cells[k]);
            // Enabled alone: the cell keeps its normal text colour but can be neither selected nor
            // edited.
            item->setFlags(Qt::ItemIsEnabled);
            if (k == 0) item->setForeground(g->pen().color());
            else item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            RangeTable->setItem(row, k, item);
        }
    }
    RangeTable->resizeColumnsToContents();
}

void TMainform::buildRangeTable()
{
    RangeTable = new QTableWidget(0, 4);
    RangeTable->setObjectName(QStringLiteral("RangeTable"));
    QStringList head;
    for (const char *h : px::text::kRangeHead) head << px::text::decode(h);
    RangeTable->setHorizontalHeaderLabels(head);
    RangeTable->verticalHeader()->hide();
    RangeTable->verticalHeader()->setDefaultSectionSize(RangeTable->fontMetrics().height() + 4);
    RangeTable->setToolTip(px::text::decode(px::text::kRangeTip));
    RangeTable->setSelectionMode(QAbstractItemView::NoSelection);
    RangeTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RangeTable->horizontalHeader()->setStretchLastSection(true);
    rangeTimer_ = new QTimer(this);
    rangeTimer_->setSingleShot(true);
    rangeTimer_->setInterval(60);
    connect(rangeTimer_, &QTimer::timeout, this, &TMainform::fillRangeTable);
    // Only the x axis is watched, because rangeOf depends on no other range. The signal is
    // overloaded, and qOverload picks the form with one argument.
    connect(Chart1->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] { updateRanges(); });
}
