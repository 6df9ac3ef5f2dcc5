// The service terminal: the ASCII ring buffer shown line by line, one-line commands to the
// logger or the dongle, and the run's log file.
#include "TTerminalForm.h"

#include "shell_dialog_command.h"
#include "shell_support.h"
#include "shell_texts.h"

#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/pro.h>
#include <merix/vp_dinfo.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdarg>
#include <cstdio>

namespace {

QString T(int i) { return shell::tr_text(Term[i]); }

}  // namespace

TTerminalForm::TTerminalForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TerminalForm"));
    // An open terminal must not keep the program running after the main window closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    Terminal = new QPlainTextEdit(this);
    Terminal->setObjectName(QStringLiteral("Terminal"));
    Terminal->setReadOnly(true);
    Terminal->setLineWrapMode(QPlainTextEdit::NoWrap);
    Terminal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Terminal->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QPalette pal = Terminal->palette();
    pal.setColor(QPalette::Base, QColor(16, 16, 16));
    pal.setColor(QPalette::Text, Qt::white);
    Terminal->setPalette(pal);
    // Tab skips the output, but a click still lets the user select and copy text.
    Terminal->setFocusPolicy(Qt::ClickFocus);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Label1 = new QLabel(Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    TerminalEdit = new QLineEdit(Panel1);
    TerminalEdit->setObjectName(QStringLiteral("TerminalEdit"));
    TerminalEdit->setMaxLength(kCommandMax);
    Label1->setBuddy(TerminalEdit);
    Send = new QPushButton(Panel1);
    Send->setObjectName(QStringLiteral("Send"));
    Send->setDefault(true);
    // Stays locked until TimerTimer first finds the engine idle.
    Send->setEnabled(false);
    CloseButton = new QPushButton(Panel1);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    auto *panel = new QHBoxLayout(Panel1);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(Label1);
    panel->addWidget(TerminalEdit, 1);
    panel->addWidget(Send);
    panel->addWidget(CloseButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Terminal, 1);
    layout->addWidget(Panel1);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(250);

    connect(Timer, &QTimer::timeout, this, &TTerminalForm::TimerTimer);
    connect(Send, &QPushButton::clicked, this, &TTerminalForm::SendClick);
    // A default button answers Enter only inside a QDialog, and this is a plain window, so Enter
    // is connected separately and obeys the button's enabled state.
    connect(TerminalEdit, &QLineEdit::returnPressed, this, [this] {
        if (Send->isEnabled()) SendClick();
    });
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);

    // 80 columns of text and a screenful of lines.
    int cw = Terminal->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    resize(cw * 84 + 40, Terminal->fontMetrics().lineSpacing() * 25 + 60);
}

// Placing the window only while it is hidden leaves an open one where the user has moved it.
void TTerminalForm::Open()
{
    if (!isVisible()) {
        shell::keep_on_screen(this, parentWidget());
        show();
    }
    raise();
    activateWindow();
    FormActivate();
}

// Runs at every Open, but only an opening with the timer stopped starts a new session; otherwise
// the texts are refreshed and the shown lines stay.
void TTerminalForm::FormActivate()
{
    setWindowTitle(T(LANG_TERM_CAPTION));
    Label1->setText(T(LANG_TERM_COMMAND_LABEL));
    TerminalEdit->setToolTip(T(LANG_TERM_COMMAND_HINT));
    Send->setToolTip(T(LANG_TERM_SEND_HINT));
    Send->setText(T(LANG_TERM_SEND));
    CloseButton->setText(T(LANG_TERM_CLOSE));
    // A null LogFile means not tried yet, an empty one that creating it failed. The file is
    // emptied once here and afterwards only appended to, so closing and reopening the window keeps
    // the log.
    if (LogFile.isNull()) {
        LogFile = QString::fromLocal8Bit(gl_path) + QStringLiteral("tavo_term.log");
        QByteArray name = LogFile.toLocal8Bit();
        FILE *f = std::fopen(name.constData(), "wb");
        if (f) {
            std::fclose(f);
        } else {
            Message(MSG_ERROR, Desk[DESK_CANT_OPEN_LOG], name.constData());
            LogFile = QStringLiteral("");  // tried: no log for this run
        }
    }
    for (QWidget *w :
         {static_cast<QWidget *>(Label1), static_cast<QWidget *>(TerminalEdit), static_cast<QWidget *>(Send)})
        w->setVisible(true);
    // The loop below ends when the buffer is empty (-1), or after twice its size, so that data
    // still arriving cannot hold it up endlessly.
    if (!Timer->isActive()) {
        // What arrived while the window was closed is old: start clean.
        for (int i = 0; i < 2 * PRO_ASCII_SIZE && bk_asciibuffer_get() != -1; ++i) {}
        Terminal->clear();
        LineCount = 0;
        LineBuf.clear();
        PartialShown = false;
        // The timer must run before the banner is written, because TerminalWrite drops its text
        // while the timer is stopped.
        Timer->start();
        ++Readers;
        TerminalWrite(T(LANG_TERM_BANNER));
    }
    TerminalEdit->setFocus();
}

void TTerminalForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

// Reached from both closeEvent and the destructor. The timer check makes a second call harmless,
// so Readers goes down exactly once for each time FormActivate raised it.
void TTerminalForm::FormClose()
{
    if (!Timer->isActive()) return;
    Timer->stop();
    --Readers;
}

TTerminalForm::~TTerminalForm() { FormClose(); }

void TTerminalForm::TimerTimer()
{
    Send->setEnabled(host::engine_idle());
    // Handling a chunk calls LineReceived, and code there may let events run. A nested tick then
    // returns here instead of adding later bytes in the middle of the current chunk.
    if (Busy) return;
    Busy = true;
    QByteArray chunk;
    // The size is tested before a byte is fetched, so a full chunk loses nothing; the rest waits
    // for the next tick.
    for (int c; chunk.size() < kChunk && (c = bk_asciibuffer_get()) != -1;) chunk.append(static_cast<char>(c));
    if (!chunk.isEmpty()) AppendReceived(chunk);
    Busy = false;
}

// Opening and closing the file for each write means the log holds what has arrived even if the
// program ends abruptly.
void TTerminalForm::appendToLog(const QByteArray &bytes)
{
    if (LogFile.isEmpty()) return;
    QByteArray name = LogFile.toLocal8Bit();
    if (FILE *f = std::fopen(name.constData(), "ab")) {
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
        std::fclose(f);
    }
}

QStringList TTerminalForm::lines() const
{
    // An empty document would split into one empty string, so the count is what tells no lines
    // from one blank line.
    if (LineCount == 0) return {};
    return Terminal->toPlainText().split(QLatin1Char('\n'));
}

void TTerminalForm::addLine(const QString &line)
{
    // The test comes before the new line is added, so the display holds at most kMemoLines + 1
    // lines.
    if (LineCount > kMemoLines) {
        QTextCursor c(Terminal->document()->firstBlock());
        c.select(QTextCursor::BlockUnderCursor);
        // Extending the selection to the next block takes the line break along; otherwise a blank
        // line would remain at the top.
        c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        --LineCount;
    }
    if (LineCount == 0) Terminal->setPlainText(line);
    else Terminal->appendPlainText(line);
    ++LineCount;
    QScrollBar *bar = Terminal->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TTerminalForm::replaceLastLine(const QString &line)
{
    if (LineCount == 0) {
        addLine(line);
        return;
    }
    QTextCursor c(Terminal->document()->lastBlock());
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(line);
}

// Completes the line in LineBuf, overwriting its partial display if that is still the last line.
// LineReceived comes last, when the buffer and flag are already reset for the next line.
void TTerminalForm::endLine()
{
    QString line = shell::tr_text(LineBuf.constData(), LineBuf.size());
    if (PartialShown) replaceLastLine(line);
    else addLine(line);
    LineBuf.clear();
    PartialShown = false;
    if (LineReceived) LineReceived(line);
}

// The log gets the bytes unchanged, the display a filtered form. An unfinished line is shown at
// once and rewritten as it grows: "OK\r\nVa" shows "OK" and "Va", and a following "l\n" turns "Va"
// into "Val".
void TTerminalForm::AppendReceived(const QByteArray &text)
{
    appendToLog(text);
    for (char ch : text) {
        // As a signed char, bytes from 0x80 up would be negative and be dropped as control
        // characters below.
        auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            endLine();
            continue;
        }
        if (c == '\t') c = ' ';
        // This also drops the carriage return, so "\r\n" ends one line, not two.
        if (c < ' ') continue;
        LineBuf.append(static_cast<char>(c));
        // Input without line ends is cut here, which keeps LineBuf from growing without limit.
        if (LineBuf.size() > kLineMax) endLine();
    }
    if (!LineBuf.isEmpty()) {
        if (PartialShown) {
            replaceLastLine(shell::tr_text(LineBuf.constData(), LineBuf.size()));
        } else {
            addLine(shell::tr_text(LineBuf.constData(), LineBuf.size()));
            PartialShown = true;
        }
    }
}

void TTerminalForm::TerminalWrite(const char *format, ...)
{
    // Longer text is cut to 511 bytes by vsnprintf.
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    TerminalWrite(shell::tr_text(line));
}

// LineBuf keeps its bytes, so an interrupted line is later shown again in full: "AB", a written
// line, then "C\n" give "AB", the written line and "ABC".
void TTerminalForm::TerminalWrite(const QString &line)
{
    if (!Timer->isActive()) return;
    appendToLog(line.toLocal8Bit() + '\n');
    addLine(line);
    // A partial line shown above stays as it is; its end then comes as a line of its own below,
    // instead of overwriting this one.
    PartialShown = false;
}

static_assert(TTerminalForm::kCommandMax <= shell::kTextMax, "a typed command is sent whole");

void TTerminalForm::SendClick()
{
    QString text = TerminalEdit->text();
    // The button's state may be one timer tick old, so the engine is asked again before the
    // command starts.
    if (text.isEmpty() || !host::engine_idle()) {
        msg_beep(MSG_BEEP_WARNING);
        return;
    }
    bool borrowed = false;
    if (!vp_dinfo.nodeinfo.valid) {
        // Address the selected logger for this one command.
        vp_dinfo.osdata.sno = vp_dinfo.nodeinfo.sel_sno;
        vp_dinfo.nodeinfo.valid = 1;
        borrowed = true;
    }
    Send->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Latin-1 gives one byte per character, so the limit on typed characters also holds for the
    // bytes.
    QByteArray bytes = text.toLatin1().left(kCommandMax);
    // A leading '$' picks the dongle and is not sent: "$abc" sends "abc" to the dongle, while
    // "abc" goes to the logger.
    const bool dongle = bytes.startsWith('$');
    if (dongle) bytes.remove(0, 1);
    if (dongle) TerminalWrite("<Dongle: '%s'>", bytes.constData());
    else TerminalWrite(Term[LANG_TERM_COMMAND_FOR], static_cast<unsigned>(vp_dinfo.osdata.sno), bytes.constData());
    bool failed = !shell::run_text_command(dongle ? BK_DONGLE_ASCII : BK_ASCII, bytes).ok();
    // The text goes through "%s" so that a percent sign in it is not taken as a format.
    TerminalWrite("%s", failed ? Term[LANG_TERM_NO_REPLY] : Term[LANG_TERM_WAKE_OK]);
    msg_beep(failed ? MSG_BEEP_WARNING : MSG_BEEP_DEFAULT);
    // The reason of a failure; it must not stay pending and hide the next command's message.
    MainMessageDisplay();
    // Override cursors stack, so each one set needs its own restore; an early return added above
    // would leave the wait cursor on.
    QApplication::restoreOverrideCursor();
    Send->setEnabled(true);
    // Only a flag set by this call is taken back; a node that was already valid stays so.
    if (borrowed) vp_dinfo.nodeinfo.valid = 0;
    // The next typed command replaces this one, and Enter alone repeats it.
    TerminalEdit->selectAll();
}
