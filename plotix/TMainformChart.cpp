// Viewer main window: the chart and its check list (series, events, alarm bands, colours,
// mouse, statistics, zoom).
#include "TMainform.h"

#include "TChartParts.h"
#include "TWorkTextModel.h"
#include "px_texts.h"

#include <merix/lang.h>
#include <merix/msg.h>

#include <QColorDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QTimer>

#include <qcustomplot.h>

#include <cmath>

using px::text::fmt;

namespace {

// Colours of columns without a stored one; the first is the red of the first series.
const QColor kPalette[] = {
    QColor(255, 0, 0),   QColor(0, 110, 200), QColor(0, 150, 0),   QColor(230, 130, 0),
    QColor(140, 0, 170), QColor(0, 160, 160), QColor(120, 80, 30), QColor(200, 0, 130),
    QColor(90, 90, 90),  QColor(130, 160, 0), QColor(0, 60, 130),  QColor(170, 40, 40),
};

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

QColor TMainform::seriesColour(int column) const
{
    const int item = column + 2;
    if (item < px::kColourCount && ini_.colours[item] != -1) return colorFromBgr(uint32_t(ini_.colours[item]));
    return kPalette[size_t(column) % std::size(kPalette)];
}

QCPGraph *TMainform::graphOf(int column) const
{
    return column >= 0 && column < data_->series_count && size_t(column) < graphs_.size() ? graphs_[size_t(column)]
                                                                                          : nullptr;
}

bool TMainform::alarmShown() const
{
    return !AlarmImg->pixmap().isNull();
}

void TMainform::applyPaper()
{
    const QColor paper = ini_.colours[0] != -1 ? colorFromBgr(uint32_t(ini_.colours[0])) : QColor(Qt::white);
    Chart1->axisRect()->setBackground(paper);
    if (CheckListBox1->count() > 0) CheckListBox1->item(0)->setIcon(swatch(paper));
}

void TMainform::resetView()
{
    const QSignalBlocker block(CheckListBox1);
    CheckListBox1->clear();
    CheckListBox1->addItem(checkItem(QString::fromUtf8(View[3]), true));
    CheckListBox1->addItem(checkItem(QString::fromUtf8(View[4]), false));
    CheckListBox1->item(1)->setIcon(swatch(QColor(0, 128, 0)));
    Chart1->xAxis->grid()->setVisible(true);
    Chart1->yAxis->grid()->setVisible(true);
    // Series1 stays; the copies made for further columns go.
    while (graphs_.size() > 1) {
        Chart1->removeGraph(graphs_.back());
        graphs_.pop_back();
    }
    graphs_[0]->data()->clear();
    graphs_[0]->setVisible(false);
    graphs_[0]->setName(QString());
    Series2->clearEvents();
    Series2->setVisible(false);
    bands_->setBands({});
    data_->clear();
    listModel_->clear();
    title_->setText(QString::fromLatin1(px::text::kChartTitle));
    panel_[0]->clear();
    panel_[1]->clear();
    applyPaper();
    updateAlarmPicture();
    rebuildLegend();
}

void TMainform::buildChart()
{
    px::Data &d = *data_;
    const QSignalBlocker block(CheckListBox1);
    for (int c = 0; c < d.series_count; ++c) {
        px::Column &col = d.columns[c];
        QCPGraph *g = c == 0 ? graphs_[0] : Chart1->addGraph();
        if (c > 0) graphs_.push_back(g);
        const QString name = px::text::decode(col.name);
        g->setName(name);
        g->setPen(QPen(seriesColour(c), 1));
        g->setLineStyle(QCPGraph::lsLine);
        g->setAdaptiveSampling(true);
        QVector<QCPGraphData> points(qsizetype(col.points.size()));
        for (size_t i = 0; i < col.points.size(); ++i) points[qsizetype(i)] = {col.points[i].x, col.points[i].y};
        std::vector<px::Point>().swap(col.points);  // the chart holds them now
        g->data()->set(points, true);
        g->setVisible(col.shown);
        QListWidgetItem *item = checkItem(name, col.shown);
        item->setIcon(swatch(seriesColour(c)));
        CheckListBox1->addItem(item);
    }
    QVector<QCPGraphData> events(qsizetype(d.events.size()));
    std::vector<uint32_t> colours(d.events.size());
    for (size_t i = 0; i < d.events.size(); ++i) {
        events[qsizetype(i)] = {double(d.events[i].line), 0.0};
        colours[i] = d.events[i].colour;
    }
    std::vector<px::Event>().swap(d.events);
    Series2->setEvents(events, std::move(colours));
    if (!d.title.empty()) title_->setText(px::text::decode(d.title.data(), qsizetype(d.title.size())));
    listModel_->setLines(std::move(d.work), std::move(d.work_at));
    d.work.clear();
    d.work_at.clear();
    updateBands();
    updateAlarmPicture();
    rebuildLegend();
}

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
        bands.push_back({col.alarm_low, col.alarm_high, s, fill});
    }
    bands_->setBands(std::move(bands));
}

void TMainform::updateAlarmPicture()
{
    if (data_->alarm_count > 0) {
        if (!Timer1->isActive()) {
            AlarmImg->setPixmap(alarmPixmap_);
            Timer1->start();
        }
    } else {
        Timer1->stop();
        AlarmImg->setPixmap(QPixmap());
    }
}

void TMainform::blink()
{
    AlarmImg->setPixmap(alarmShown() ? QPixmap() : alarmPixmap_);
}

void TMainform::rebuildLegend()
{
    Chart1->legend->clearItems();
    if (Series2->visible()) Series2->addToLegend();
    for (int c = 0; c < data_->series_count; ++c)
        if (QCPGraph *g = graphOf(c); g && g->visible()) g->addToLegend();
    Chart1->legend->setVisible(Chart1->legend->itemCount() > 0);
}

void TMainform::UndoZoom()
{
    bool found = false;
    QCPRange keys, values;
    auto unite = [&](QCPAbstractPlottable *p) {
        bool fk = false, fv = false;
        const QCPRange k = p->getKeyRange(fk), v = p->getValueRange(fv);
        if (!fk || !fv) return;
        if (!found) {
            keys = k;
            values = v;
        } else {
            keys.expand(k);
            values.expand(v);
        }
        found = true;
    };
    for (int c = 0; c < data_->series_count; ++c)
        if (QCPGraph *g = graphOf(c); g && g->visible()) unite(g);
    if (Series2->visible()) unite(Series2);
    if (!found) {
        keys = QCPRange(0, 10);
        values = QCPRange(0, 10);
    }
    keys = QCPRange(keys.lower - 0.5, keys.upper + 0.5);
    const double pad = values.size() > 0 ? values.size() * 0.04 : std::max(1.0, std::fabs(values.center()) * 0.1);
    values = QCPRange(values.lower - pad, values.upper + pad);
    Chart1->xAxis->setRange(keys);
    Chart1->yAxis->setRange(values);
    Chart1->replot();
}

void TMainform::ZoomBy(double factor)
{
    const QCPRange r = Chart1->xAxis->range();
    Chart1->xAxis->setRange(r.center() - r.size() * factor / 2, r.center() + r.size() * factor / 2);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TMainform::PanBy(double fraction)
{
    const QCPRange r = Chart1->xAxis->range();
    Chart1->xAxis->setRange(r.lower + r.size() * fraction, r.upper + r.size() * fraction);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

bool TMainform::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == Chart1 && e->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(e)->key()) {
        case Qt::Key_Plus: ZoomBy(0.5); return true;
        case Qt::Key_Minus: ZoomBy(2.0); return true;
        case Qt::Key_Left: PanBy(-0.1); return true;
        case Qt::Key_Right: PanBy(0.1); return true;
        case Qt::Key_Home: UndoZoom(); return true;
        default: break;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void TMainform::ItemChecked(int item, bool checked)
{
    if (item < 0 || item >= CheckListBox1->count()) return;
    {
        const QSignalBlocker block(CheckListBox1);
        CheckListBox1->item(item)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    if (item == 0) {
        Chart1->xAxis->grid()->setVisible(checked);
        Chart1->yAxis->grid()->setVisible(checked);
    } else if (item == 1) {
        Series2->setVisible(checked);
    } else if (QCPGraph *g = graphOf(item - 2)) {
        g->setVisible(checked);
        data_->columns[item - 2].shown = checked;
    }
    rebuildLegend();
    Chart1->replot();
}

void TMainform::ItemColour(int item, const QColor &colour)
{
    if (!colour.isValid() || item < 0 || item >= px::kColourCount) return;
    if (item == 0) {
        ini_.colours[0] = int32_t(bgrFromColor(colour));
        applyPaper();
        ItemChecked(0, true);
    } else if (QCPGraph *g = graphOf(item - 2)) {
        ini_.colours[item] = int32_t(bgrFromColor(colour));
        g->setPen(QPen(colour, 1));
        CheckListBox1->item(item)->setIcon(swatch(colour));
        ItemChecked(item, true);
    } else {
        return;
    }
    settingsChanged_ = true;
    updateBands();
    Chart1->replot();
}

void TMainform::ItemRightClick(int item)
{
    if (item < 0 || item >= CheckListBox1->count()) return;
    if (item == 1) {
        msg_beep(MSG_BEEP_ERROR);
        return;
    }
    QColor current;
    if (item == 0) {
        panel_[1]->setText(QString::fromUtf8(View[20]));
        current = Chart1->axisRect()->backgroundBrush().color();
    } else if (graphOf(item - 2)) {
        panel_[1]->setText(fmt(View[21], data_->columns[item - 2].name));
        current = graphOf(item - 2)->pen().color();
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

void TMainform::ChartMouseMoveAt(const QPointF &pixel)
{
    if (!Chart1->axisRect()->rect().contains(pixel.toPoint())) return;
    mouseValue_ = QPointF(Chart1->xAxis->pixelToCoord(pixel.x()), Chart1->yAxis->pixelToCoord(pixel.y()));
    haveMouseValue_ = true;
    panel_[1]->setText(fmt(View[19], mouseValue_.y()));
}

void TMainform::ChartClickAt(const QPointF &pixel)
{
    ChartMouseMoveAt(pixel);
    const double index = haveMouseValue_ ? std::floor(mouseValue_.x() - 0.5) : -1;
    const int lines = listModel_->rowCount();
    if (!haveMouseValue_ || index < 0 || index > lines - 1) {
        msg_beep(MSG_BEEP_ERROR);
        return;
    }
    const QModelIndex row = listModel_->index(int(index), 0);
    ListBox1->setCurrentIndex(row);
    ListBox1->scrollTo(row, QAbstractItemView::PositionAtCenter);
    QCPAbstractPlottable *hit = Chart1->plottableAt(pixel, false);
    for (int c = 0; c < data_->series_count; ++c)
        if (hit && hit == graphOf(c) && hit->visible()) ShowStatistics(c);
}

void TMainform::ShowStatistics(int column)
{
    if (column < 0 || column >= px::kColumns) return;
    const px::Column &c = data_->columns[column];
    const char *colon = std::strchr(c.name, ':');
    const char *unit = colon ? colon + 1 : c.name;
    if (!c.alarm)
        Message(MSG_MESSAGE, px::text::kStatShort, c.name, c.min, unit, c.max, unit);
    else if (c.in_alarm())
        Message(MSG_WARNING, px::text::kStatAlarm, c.name, c.min, unit, c.alarm_low, c.max, unit, c.alarm_high);
    else
        Message(MSG_MESSAGE, px::text::kStatLimits, c.name, c.min, unit, c.alarm_low, c.max, unit, c.alarm_high);
}

void TMainform::chartMousePress(QMouseEvent *e)
{
    pressPos_ = e->pos();
    pressButton_ = e->button();
    dragMoved_ = false;
    panning_ = e->button() == Qt::RightButton;
    // Right drag pans: keep the zoom rectangle for the left button only.
    Chart1->setSelectionRectMode(panning_ ? QCP::srmNone : QCP::srmZoom);
    if (panning_) {
        panStart_[0] = Chart1->xAxis->range().lower;
        panStart_[1] = Chart1->xAxis->range().upper;
        panStart_[2] = Chart1->yAxis->range().lower;
        panStart_[3] = Chart1->yAxis->range().upper;
    }
}

void TMainform::chartMouseMove(QMouseEvent *e)
{
    ChartMouseMoveAt(e->position());
    if (pressButton_ == Qt::NoButton) return;
    if ((e->pos() - pressPos_).manhattanLength() > 3) dragMoved_ = true;
    if (panning_ && (e->buttons() & Qt::RightButton)) {
        const QRect area = Chart1->axisRect()->rect();
        if (area.width() <= 0 || area.height() <= 0) return;
        const double dx = double(pressPos_.x() - e->pos().x()) * (panStart_[1] - panStart_[0]) / area.width();
        const double dy = double(e->pos().y() - pressPos_.y()) * (panStart_[3] - panStart_[2]) / area.height();
        Chart1->xAxis->setRange(panStart_[0] + dx, panStart_[1] + dx);
        Chart1->yAxis->setRange(panStart_[2] + dy, panStart_[3] + dy);
        Chart1->replot(QCustomPlot::rpQueuedReplot);
    }
}

void TMainform::chartMouseRelease(QMouseEvent *e)
{
    const bool click = !dragMoved_ && e->button() == Qt::LeftButton && pressButton_ == Qt::LeftButton;
    pressButton_ = Qt::NoButton;
    panning_ = false;
    Chart1->setSelectionRectMode(QCP::srmZoom);
    // Let the zoom rectangle finish before a click looks at the chart.
    if (click) {
        const QPointF at = e->position();
        QTimer::singleShot(0, this, [this, at] { ChartClickAt(at); });
    }
}
