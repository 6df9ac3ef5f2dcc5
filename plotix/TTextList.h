// Viewer text list (ListBox1): the lines of a list model painted straight from the model, one
// fixed-height row each, with a current row. It keeps no table per row (a list view's layout
// held two integers per line: a megabyte for a 2 MiB memory, 8 MB for a million lines).
#pragma once

#include <QAbstractScrollArea>
#include <QModelIndex>

class QAbstractItemModel;

class TTextList : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum ScrollHint { EnsureVisible, PositionAtCenter };
    explicit TTextList(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model);
    QAbstractItemModel *model() const { return model_; }
    QModelIndex currentIndex() const;
    void setCurrentIndex(const QModelIndex &index);
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible);
    void scrollToTop();
    void scrollToBottom();
    int rowHeight() const;

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void updateBars();
    int rows() const;
    int visibleRows() const;

    QAbstractItemModel *model_ = nullptr;
    int current_ = -1;
    int widest_ = 0;  // of the lines painted so far: the horizontal scroll range
};
