// ListBox1's lines (see TWorkTextModel.h).
#include "TWorkTextModel.h"

#include "px_texts.h"

#include <QFile>

void TWorkTextModel::setLines(std::string text, std::vector<uint32_t> starts)
{
    beginResetModel();
    text_ = std::move(text);
    starts_ = std::move(starts);
    endResetModel();
}

bool TWorkTextModel::loadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        clear();
        return false;
    }
    // Only a failed parse shows a file this way: its first 256 MiB are enough to see why.
    const QByteArray bytes = f.read(qint64(256) << 20);
    std::string text;
    std::vector<uint32_t> starts;
    text.reserve(size_t(bytes.size()));
    qsizetype begin = 0;
    while (begin < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', begin);
        if (end < 0) end = bytes.size();
        qsizetype stop = end;
        if (stop > begin && bytes[stop - 1] == '\r') --stop;
        starts.push_back(uint32_t(text.size()));
        text.append(bytes.constData() + begin, size_t(stop - begin));
        begin = end + 1;
    }
    setLines(std::move(text), std::move(starts));
    return true;
}

void TWorkTextModel::clear()
{
    setLines({}, {});
}

int TWorkTextModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(starts_.size());
}

QString TWorkTextModel::line(int row) const
{
    if (row < 0 || row >= int(starts_.size())) return {};
    const size_t begin = starts_[size_t(row)];
    size_t end = size_t(row) + 1 < starts_.size() ? starts_[size_t(row) + 1] : text_.size();
    if (end > begin && text_[end - 1] == '\n') --end;
    if (end > begin && text_[end - 1] == '\r') --end;
    return px::text::decode(text_.data() + begin, qsizetype(end - begin));
}

QVariant TWorkTextModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return line(index.row());
}
