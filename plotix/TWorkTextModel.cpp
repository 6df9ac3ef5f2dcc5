// ListBox1's lines (see TWorkTextModel.h).
#include "TWorkTextModel.h"

#include "px_texts.h"

#include <QFile>

void TWorkTextModel::setText(std::shared_ptr<const px::WorkText> text)
{
    beginResetModel();
    text_ = std::move(text);
    endResetModel();
}

bool TWorkTextModel::loadFile(const QString &path)
{
    // Only a failed parse shows a file this way: its first 256 MiB are enough to see why.
    auto text = px::WorkText::index_file(QFile::encodeName(path).constData(), uint64_t(256) << 20);
    setText(text);
    return text != nullptr;
}

void TWorkTextModel::clear() { setText(nullptr); }

int TWorkTextModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !text_ ? 0 : text_->lines();
}

QString TWorkTextModel::line(int row) const
{
    if (!text_) return {};
    const std::string s = text_->line(row);
    return px::text::decode(s.data(), qsizetype(s.size()));
}

QVariant TWorkTextModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return line(index.row());
}
