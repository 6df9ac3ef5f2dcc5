// The service terminal: received text broken into lines and shown while it arrives, the memo's
// limit, the log file, and commands to a logger and to the dongle against the simulator.
#include "TTerminalForm.h"
#include "msg_recorder.h"
#include "shell_test_support.h"
#include "test_setup_support.h"

#include <merix/merix.h>

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kStart = QStringLiteral("<TAVO-Shell - Remote Service Terminal>");

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sends the command typed and returns the lines the terminal shows afterwards.
QStringList send(TTerminalForm &term, const QString &text)
{
    term.TerminalEdit->setText(text);
    term.SendClick();
    return term.lines();
}

}  // namespace

class TestTerminal : public QObject {
    Q_OBJECT
private slots:
    void init();
    void receivedTextBecomesLines();
    void memoKeepsAtMost201Lines();
    void logFileKeepsWhatWasShown();
    void logFileThatCannotBeCreated();
    void commandsToTheLoggerAndTheDongle();

private:
    QTemporaryDir dir;
};

void TestTerminal::init()
{
    QByteArray exe = (dir.path() + QStringLiteral("/tavoshell")).toLocal8Bit();
    gl_readini(exe.constData());
    vp_dinfo_init();
}

void TestTerminal::receivedTextBecomesLines()
{
    TTerminalForm term;
    term.Open();
    QCOMPARE(term.lines(), QStringList{kStart});

    // 300 characters without a line feed: lines of 121, 121 and 58.
    term.AppendReceived(QByteArray(300, 'x'));
    QStringList lines = term.lines();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[1].size(), 121);
    QCOMPARE(lines[2].size(), 121);
    QCOMPARE(lines[3].size(), 58);

    // A line arriving in two chunks is shown at once and then completed in place.
    term.AppendReceived("\nab");
    QCOMPARE(term.lines().size(), 5);
    QCOMPARE(term.lines().last(), QStringLiteral("ab"));
    term.AppendReceived("c\n");
    QCOMPARE(term.lines().size(), 5);
    QCOMPARE(term.lines().last(), QStringLiteral("abc"));
    term.AppendReceived("d");
    QCOMPARE(term.lines().size(), 6);

    // Tabs count as blanks, other control characters are dropped.
    term.AppendReceived("\na\tb\x01\x7f"
                        "c\r\n");
    QCOMPARE(term.lines().last(), QStringLiteral("a b\x7f"
                                                 "c"));

    // A status line is never overwritten by the rest of a line shown before it.
    term.AppendReceived("par");
    term.TerminalWrite("<%s>", "status");
    term.AppendReceived("tial\n");
    QStringList tail = term.lines().mid(term.lines().size() - 3);
    QCOMPARE(tail, (QStringList{QStringLiteral("par"), QStringLiteral("<status>"), QStringLiteral("partial")}));
    term.close();
}

void TestTerminal::memoKeepsAtMost201Lines()
{
    TTerminalForm term;
    term.Open();
    QByteArray text;
    for (int i = 0; i < 250; ++i) text += "line " + QByteArray::number(i) + '\n';
    term.AppendReceived(text);
    QStringList lines = term.lines();
    QCOMPARE(lines.size(), 201);
    QCOMPARE(lines.first(), QStringLiteral("line 49"));
    QCOMPARE(lines.last(), QStringLiteral("line 249"));
    term.close();
}

void TestTerminal::logFileKeepsWhatWasShown()
{
    QFile old(dir.filePath(QStringLiteral("tavo_term.log")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("from an earlier run\n");
    old.close();

    TTerminalForm term;
    term.Open();
    QCOMPARE(term.logFileName(), dir.filePath(QStringLiteral("tavo_term.log")));
    term.AppendReceived("raw\ttext\r\n");
    term.TerminalWrite("<%s %d>", "note", 7);
    term.close();
    term.TerminalWrite("not shown");
    QVERIFY(term.lines().size() == 3);

    // Opened again: a clean memo, and the log goes on.
    term.Open();
    QCOMPARE(term.lines(), QStringList{kStart});
    QCOMPARE(read_all(term.logFileName()),
             QByteArray("<TAVO-Shell - Remote Service Terminal>\nraw\ttext\r\n<note 7>\n"
                        "<TAVO-Shell - Remote Service Terminal>\n"));
    term.close();
}

void TestTerminal::logFileThatCannotBeCreated()
{
    MsgRecorder rec;
    snprintf(gl_path, GL_PATH_SIZE, "%s/missing/", qPrintable(dir.path()));
    TTerminalForm term;
    term.Open();
    QString path = dir.path() + QStringLiteral("/missing/tavo_term.log");
    QCOMPARE(QString::fromStdString(rec.last_text()), QStringLiteral("Can't open Logfile '%1'!").arg(path));
    term.AppendReceived("still shown\n");
    QCOMPARE(term.lines().last(), QStringLiteral("still shown"));
    // Only once per run.
    term.close();
    rec.clear();
    term.Open();
    QVERIFY(rec.boxes().empty());
    term.close();
}

void TestTerminal::commandsToTheLoggerAndTheDongle()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", svc::logger("01A2B3"))), desk.sim->error().c_str());
    QVERIFY(desk.waitForLoggers(1));
    TTerminalForm term;
    term.Open();
    QVERIFY(wait_until([&] { return term.Send->isEnabled(); }, 2000));

    // To the selected logger, which is addressed for this one command.
    vp_dinfo_init();
    vp_dinfo.nodeinfo.sel_sno = 0x01A2B3;
    QStringList lines = send(term, QStringLiteral("x"));
    QCOMPARE(lines.mid(1, 2),
             (QStringList{QStringLiteral("<Command for #01A2B3: 'x'>"), QStringLiteral("<Wake OK...>")}));
    QCOMPARE(vp_dinfo.nodeinfo.valid, 0);
    QVERIFY(term.Send->isEnabled());
    QVERIFY(wait_until(
        [&] { return term.lines().join(QLatin1Char('|')).contains(QStringLiteral("Unknown Command 'x'")); },
        3000));

    // '$' talks to the dongle; a lone '$' resets it.
    lines = send(term, QStringLiteral("$"));
    QVERIFY(lines.contains(QStringLiteral("<Dongle: ''>")));
    lines = send(term, QStringLiteral("$stat"));
    QVERIFY(lines.contains(QStringLiteral("<Dongle: 'stat'>")));
    QVERIFY(wait_until(
        [&] { return term.lines().join(QLatin1Char('|')).contains(QStringLiteral("STAT restarts=")); }, 3000));

    // Nothing typed: a warning beep and nothing sent.
    rec.clear();
    int before = int(term.lines().size());
    send(term, QString());
    QCOMPARE(int(term.lines().size()), before);
    QCOMPARE(rec.beeps(), std::vector<int>{MSG_BEEP_WARNING});

    // A logger that does not answer.
    vp_dinfo.nodeinfo.sel_sno = 0x0BAD01;
    lines = send(term, QStringLiteral("m"));
    QCOMPARE(lines.last(), QStringLiteral("<No Reply!>"));
    QCOMPARE(rec.beeps().back(), MSG_BEEP_WARNING);
    svc::snap(&term, "terminal_commands");
    term.close();
}

QTEST_MAIN(TestTerminal)
#include "test_terminal.moc"
