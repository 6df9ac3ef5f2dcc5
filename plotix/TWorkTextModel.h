// The lines shown in ListBox1: the parser's work text, read back from the work file only for
// the rows the list view paints, so that a million lines cost only their offsets.
#pragma once

#include "px_parse.h"

#include <QAbstractListModel>

#include <memory>

class TWorkTextModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setText(std::shared_ptr<const px::WorkText> text);
    // The lines of any file (CR LF or LF); false when it can't be read.
    bool loadFile(const QString &path);
    void clear();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QString line(int row) const;

private:
    std::shared_ptr<const px::WorkText> text_;
};
