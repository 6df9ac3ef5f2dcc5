// Viewer text list (see TTextList.h).
#include "TTextList.h"

#include <QAbstractItemModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

// Shows a model's rows with the vertical scroll bar counting rows, not pixels: its value is the
// first row painted. Mouse and keys change current_ and repaint, and paintEvent asks the model for
// just the rows in view. Whatever alters the row count, the viewport, the font or the widest line
// must be followed by updateBars, or the scroll ranges go stale.
TTextList::TTextList(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    viewport()->setBackgroundRole(QPalette::Base);
    verticalScrollBar()->setSingleStep(1);
}

void TTextList::setModel(QAbstractItemModel *model)
{
    model_ = model;
    auto reset = [this] {
        // Row number and width belong to the old contents, so both are cleared before updateBars
        // derives the ranges from them.
        current_ = -1;
        widest_ = 0;
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
        updateBars();
        viewport()->update();
    };
    connect(model_, &QAbstractItemModel::modelReset, this, reset);
    // Unlike a reset, added rows leave the current row and the measured width alone.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        updateBars();
        viewport()->update();
    });
    reset();
}

int TTextList::rows() const { return model_ ? model_->rowCount() : 0; }
int TTextList::rowHeight() const { return fontMetrics().height() + 1; }
// Counts whole rows only: 100 pixels at 17 per row give 5. The minimum of 1 keeps the page step
// usable in a tiny viewport.
int TTextList::visibleRows() const { return std::max(1, viewport()->height() / rowHeight()); }

void TTextList::updateBars()
{
    verticalScrollBar()->setRange(0, std::max(0, rows() - visibleRows()));
    verticalScrollBar()->setPageStep(visibleRows());
    // The 8 is a margin of 4 pixels on either side. With a widest line of 500 in a viewport of 300
    // the maximum is 208; the text then starts at 4 - 208 = -204 and ends at 296.
    horizontalScrollBar()->setRange(0, std::max(0, widest_ - viewport()->width() + 8));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth() * 4);
}

QModelIndex TTextList::currentIndex() const
{
    return model_ && current_ >= 0 && current_ < rows() ? model_->index(current_, 0) : QModelIndex();
}

void TTextList::setCurrentIndex(const QModelIndex &index)
{
    current_ = index.isValid() ? index.row() : -1;
    viewport()->update();
}

void TTextList::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid()) return;
    const int row = index.row(), top = verticalScrollBar()->value(), shown = visibleRows();
    // The scroll bar clamps the value, so rows near either end need no check here.
    if (hint == PositionAtCenter) verticalScrollBar()->setValue(row - shown / 2);
    else if (row < top) verticalScrollBar()->setValue(row);
    else if (row >= top + shown) verticalScrollBar()->setValue(row - shown + 1);
}

void TTextList::scrollToTop() { verticalScrollBar()->setValue(0); }
void TTextList::scrollToBottom() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void TTextList::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const int h = rowHeight(), first = verticalScrollBar()->value(), x = 4 - horizontalScrollBar()->value();
    // One extra row covers the one cut off at the bottom edge, the other is spare; rows() caps
    // both.
    const int last = std::min(rows(), first + viewport()->height() / h + 2);
    const QFontMetrics fm = fontMetrics();
    int widest = widest_;
    for (int row = first; row < last; ++row) {
        const QRect r(0, (row - first) * h, viewport()->width(), h);
        const QString text = model_->index(row, 0).data().toString();
        const bool current = row == current_;
        if (current)
            p.fillRect(r,
                       palette().brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
        p.setPen(palette().color(current ? QPalette::HighlightedText : QPalette::Text));
        p.drawText(r.adjusted(x, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        widest = std::max(widest, fm.horizontalAdvance(text));
    }
    // Widths are known only once painted, so the range grows while scrolling. A changed range may
    // show the bar and cause another paint, but that settles because the width never shrinks here.
    if (widest != widest_) {
        widest_ = widest;
        updateBars();
    }
}

void TTextList::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateBars();
}

void TTextList::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) updateBars();
}

void TTextList::mousePressEvent(QMouseEvent *e)
{
    const int row = verticalScrollBar()->value() + int(e->position().y()) / rowHeight();
    if (row >= 0 && row < rows()) setCurrentIndex(model_->index(row, 0));
    QAbstractScrollArea::mousePressEvent(e);
}

void TTextList::keyPressEvent(QKeyEvent *e)
{
    const int n = rows();
    // An empty list must leave here, as the clamp below needs n - 1 to be at least 0.
    if (n == 0) return QAbstractScrollArea::keyPressEvent(e);
    int row = std::max(current_, 0);
    switch (e->key()) {
    case Qt::Key_Up: row -= 1; break;
    // With no current row, Down selects row 0 rather than skipping to row 1.
    case Qt::Key_Down: row += current_ < 0 ? 0 : 1; break;
    case Qt::Key_PageUp: row -= visibleRows(); break;
    case Qt::Key_PageDown: row += visibleRows(); break;
    case Qt::Key_Home: row = 0; break;
    case Qt::Key_End: row = n - 1; break;
    default: return QAbstractScrollArea::keyPressEvent(e);
    }
    const QModelIndex index = model_->index(std::clamp(row, 0, n - 1), 0);
    setCurrentIndex(index);
    scrollTo(index);
}
