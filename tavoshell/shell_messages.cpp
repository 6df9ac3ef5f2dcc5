// The loggers' text messages in the history: the library puts them into its ASCII ring buffer as
// "#01A2B3 (07): ALARM #1 HIGH"; the list shows only a short MSG mark, the terminal only while it
// is open. The history keeps each with the time it came, read here while the terminal is closed
// and handed on by the terminal while it is open.
#include "TFormShell.h"

#include "TTerminalForm.h"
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

// Messages without a line end follow each other on one line: each head begins one.
void TFormShell::TextLineReceived(const QString &line)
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
            AddHistory(QStringLiteral("<Logger #%1, %2: %3>").arg(heads[i].captured(1), time, text));
    }
}

void TFormShell::ReadTextMessages()
{
    if (TTerminalForm::Reading()) return;
    bool got = false;
    for (int i = 0, c; i < kDrainMax && (c = bk_asciibuffer_get()) != -1; ++i) {
        got = true;
        if (c == '\n' || AsciiLine.size() >= kLineMax) {
            TextLineReceived(shell::tr_text(AsciiLine.constData(), AsciiLine.size()));
            AsciiLine.clear();
            if (c == '\n') continue;
        }
        if (c == '\t') c = ' ';
        if (c >= ' ') AsciiLine.append(static_cast<char>(c));
    }
    // A message without a line end is complete once the next one begins, or once nothing more
    // came: the library puts its text in one piece after its head.
    const qsizetype last = got ? last_head(AsciiLine) : AsciiLine.size();
    if (last > 0) {
        TextLineReceived(shell::tr_text(AsciiLine.constData(), last));
        AsciiLine.remove(0, last);
    }
}
