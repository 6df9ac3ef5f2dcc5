// The lines shown in ListBox1: held as one byte buffer with line offsets, so that half a million
// lines cost one allocation and the list view asks only for the rows it paints.
#pragma once

#include <QAbstractListModel>

#include <string>
#include <vector>

class TWorkTextModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Takes the text and the start offset of each line (a line may end with CR LF or LF).
    void setLines(std::string text, std::vector<uint32_t> starts);
    // Splits a file into lines (CR LF or LF); false when it can't be read.
    bool loadFile(const QString &path);
    void clear();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QString line(int row) const;

private:
    std::string text_;
    std::vector<uint32_t> starts_;
};
