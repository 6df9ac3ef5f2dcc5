#include "shell_messages.h"

#include "TTerminalForm.h"
#include "shell_desk.h"
#include "shell_support.h"
#include "shell_texts.h"

#include <merix/pro.h>
#include <merix/vp.h>

#include <QRegularExpression>

namespace {

constexpr int kLineMax = 300;     // a longer run without a line end is a line of its own
constexpr int kDrainMax = 20000;  // characters per tick, two ring buffers full

// The head the library puts before each message: the sender and the message's number.
const QRegularExpression &message_head()
{
    static const QRegularExpression re(QStringLiteral("#([0-9A-F]{6}) \\(\\d+\\): "));
    return re;
}

// Where the last message head of the bytes begins (-1: none).
qsizetype last_head(const QByteArray &bytes)
{
    qsizetype at = -1;
    for (auto it = message_head().globalMatch(QString::fromLatin1(bytes)); it.hasNext();)
        at = it.next().capturedStart();
    return at;
}

}  // namespace

namespace shell {

MessagesFlow::MessagesFlow(DeskWindow &desk, QObject *parent) : QObject(parent), desk_(desk)
{
    setObjectName(QStringLiteral("MessagesFlow"));
}

// Messages without a line end follow each other on one line: each head begins one.
void MessagesFlow::lineReceived(const QString &line)
{
    QList<QRegularExpressionMatch> heads;
    for (auto it = message_head().globalMatch(line); it.hasNext();) heads << it.next();
    htime now;
    get_pc_time(&now);
    const QString time = shell::local_weekday(QString::fromLatin1(get_htime_str(2, &now)));
    for (qsizetype i = 0; i < heads.size(); ++i) {
        const qsizetype from = heads[i].capturedEnd(),
                        to = i + 1 < heads.size() ? heads[i + 1].capturedStart() : line.size();
        const QString text = line.mid(from, to - from).trimmed();
        if (!text.isEmpty())
            desk_.addHistory(QStringLiteral("<Logger #%1, %2: %3>").arg(heads[i].captured(1), time, text));
    }
}

void MessagesFlow::readTextMessages()
{
    if (TTerminalForm::Reading()) return;
    bool got = false;
    for (int i = 0, c; i < kDrainMax && (c = bk_asciibuffer_get()) != -1; ++i) {
        got = true;
        if (c == '\n' || line_.size() >= kLineMax) {
            lineReceived(shell::tr_text(line_.constData(), line_.size()));
            line_.clear();
            if (c == '\n') continue;
        }
        if (c == '\t') c = ' ';
        if (c >= ' ') line_.append(static_cast<char>(c));
    }
    // A message without a line end is complete once the next one begins, or once nothing more
    // came: the library puts its text in one piece after its head.
    const qsizetype last = got ? last_head(line_) : line_.size();
    if (last > 0) {
        lineReceived(shell::tr_text(line_.constData(), last));
        line_.remove(0, last);
    }
}

}  // namespace shell
