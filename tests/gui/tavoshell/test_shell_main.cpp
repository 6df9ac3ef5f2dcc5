// The desk program's main job against the simulator: a logger shows up in the list and is
// selected, identify writes the status report, the upload stores the raw file under the data
// path and exports the CSV; and the command line's error paths.
#include "TFormShell.h"
#include "TTransfer.h"
#include "TViewForm.h"
#include "msg_recorder.h"
#include "shell_test_support.h"
#include "sim_runner.h"

#include <merix/merix.h>

#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TestShellMain : public QObject {
    Q_OBJECT
private slots:
    void illegalCommandLineEndsTheProgram();
    void unknownFileTypeInFileMode();
    void identifyAndUploadAgainstTheSimulator();
};

void TestShellMain::illegalCommandLineEndsTheProgram()
{
    QTemporaryDir dir;
    for (const QStringList &args : {QStringList{QStringLiteral("-x")},
                                    QStringList{QStringLiteral("a.z2d"), QStringLiteral("b.z2d")}}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TAVO_MESSAGES"), QStringLiteral("stderr"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(TAVOSHELL_BIN), args);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 255);
        QVERIFY2(p.readAllStandardError().contains("Illegal Option. Use:\n[FILE]   File to be viewed"),
                 "the fatal box names the usage");
    }
}

void TestShellMain::unknownFileTypeInFileMode()
{
    QTemporaryDir dir;
    use_temporary_program_folder(dir);
    MsgRecorder rec;
    TFormShell shell({QStringLiteral("notes.TXT")});
    shell.show();
    QVERIFY(wait_until([&] { return !rec.boxes().empty(); }, 5000));
    QCOMPARE(QString::fromStdString(rec.last_text()), QStringLiteral("Unknown file type 'notes.TXT'"));
    QVERIFY(!shell.SavedData->isEnabled());
    QVERIFY(!shell.Setup->isEnabled());
    QVERIFY(!shell.Upload->isEnabled());
    shell.close();
}

void TestShellMain::identifyAndUploadAgainstTheSimulator()
{
    SimRunner sim("test_plain.json");
    QVERIFY2(sim.start(), sim.error().c_str());
    QTemporaryDir dir;
    use_temporary_program_folder(dir);
    MsgRecorder rec;
    {
        TFormShell shell({});
        shell.show();
        QVERIFY(wait_until([&] { return shell.LoggerList->count() >= 2; }, 15000));
        QVERIFY(wait_until([&] { return shell.Identify->isEnabled(); }, 5000));
        QVERIFY2(shell.HistoryFrame->title().startsWith(QStringLiteral("Selected Logger: #01A2B")),
                 qPrintable(shell.HistoryFrame->title()));

        // Pick the plain logger explicitly.
        for (int i = 0; i < shell.LoggerList->count(); ++i)
            if (shell.LoggerList->item(i)->text().startsWith(QStringLiteral("#01A2B3")))
                shell.LoggerList->setCurrentRow(i);
        QCOMPARE(shell.HistoryFrame->title(), QStringLiteral("Selected Logger: #01A2B3"));

        shell.IdentifyClick();
        QString history = shell.HistoryMemo->toPlainText();
        QVERIFY2(history.contains(QStringLiteral("Found Logger: 'Tank 1' V4.5 (4 Channels) (Typ:")),
                 qPrintable(history));
        QVERIFY(history.contains(QStringLiteral(" - Logging Period 10 min")));
        QCOMPARE(shell.HistoryFrame->title(), QStringLiteral("Current Logger: #01A2B3"));
        QVERIFY(shell.Upload->isEnabled());
        QVERIFY(QFileInfo::exists(dir.path() + QStringLiteral("/temp/1A2B3.tmp")));
        QVERIFY(!QDir(dir.path() + QStringLiteral("/DATA/1A2B3/par")).entryList({QStringLiteral("*.z2p")}).isEmpty());

        // Part of the memory was uploaded before: the type question comes; take the full upload.
        answer_next_dialog(QStringLiteral("FullUpload"));
        shell.UploadClick();
        history = shell.HistoryMemo->toPlainText();
        QVERIFY2(history.contains(QStringLiteral("-> Exported Data to '")), qPrintable(history));
        QStringList raws = QDir(dir.path() + QStringLiteral("/DATA/1A2B3/raw")).entryList({QStringLiteral("1A2B3_*.z2d")});
        QCOMPARE(raws.size(), 1);
        QStringList csvs = QDir(dir.path() + QStringLiteral("/EXPORT")).entryList({QStringLiteral("*.csv")});
        QCOMPARE(csvs.size(), 1);
        QCOMPARE(QFileInfo(csvs[0]).completeBaseName(), QFileInfo(raws[0]).completeBaseName());

        if (qEnvironmentVariableIsSet("TAVO_SCREENSHOT"))
            shell.grab().save(qEnvironmentVariable("TAVO_SCREENSHOT"));
        shell.close();
    }
    QVERIFY2(QFileInfo::exists(dir.path() + QStringLiteral("/tavoshell.ini")), "settings written at close");
}

QTEST_MAIN(TestShellMain)
#include "test_shell_main.moc"
