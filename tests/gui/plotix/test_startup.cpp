// The viewer's command line: one optional file; options and a second file end the program.
#include "px_boxes.h"
#include "px_startup.h"
#include "px_texts.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

// Checks the command line rules and the box titles by direct calls to px functions, and the
// behaviour of the whole program by starting the binary PLOTIX_BIN as a child process and reading
// its stderr and exit code.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void command_line_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("legal");
        QTest::addColumn<QString>("file");
        QTest::newRow("none") << QStringList{"plotix"} << true << "";
        QTest::newRow("one file, made absolute")
            << QStringList{"plotix", "data.csv"} << true << QDir::current().absoluteFilePath("data.csv");
        QTest::newRow("an option") << QStringList{"plotix", "-p"} << false << "";
        QTest::newRow("an option after the file") << QStringList{"plotix", "/a.csv", "-x"} << false << "";
        QTest::newRow("two files") << QStringList{"plotix", "/a.csv", "/b.csv"} << false << "";
    }

    void command_line()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, legal);
        QFETCH(QString, file);
        QString got;
        QCOMPARE(px::check_command_line(args, &got), legal);
        // For an illegal line the file name is not compared; the cell is a filler.
        if (legal) QCOMPARE(got, file);
    }

    void illegal_option_is_fatal()
    {
        // The fatal box also goes to stderr; the process ends with -1 once it is closed.
        QProcess p;
        p.start(QStringLiteral(PLOTIX_BIN), {QStringLiteral("-x")});
        QVERIFY(p.waitForStarted());
        QByteArray err;
        // Waits at most 100 times 100 ms, and stops early at the last words of the expected text.
        for (int i = 0; i < 100 && !err.contains("File to be viewed"); ++i) {
            p.waitForReadyRead(100);
            err += p.readAllStandardError();
            if (p.state() == QProcess::NotRunning) break;
        }
        // Picks up output that arrived after the last read in the loop.
        err += p.readAllStandardError();
        QVERIFY2(err.contains("Fatal Error: Illegal Option. Use:\n[FILE]   File to be viewed"), err.constData());
        // Nobody closes the box here, so a process still running is killed, and only one that
        // ended by itself has an exit code to check.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        } else {
            // An exit status keeps 8 bits, so -1 arrives as 255.
            QCOMPARE(p.exitCode(), 255);
        }
    }

    void help_goes_to_the_terminal()
    {
        for (const char *option : {"--help", "-h"}) {
            QProcess p;
            p.start(QStringLiteral(PLOTIX_BIN), {QLatin1String(option)});
            QVERIFY(p.waitForFinished(10000));
            QCOMPARE(p.exitCode(), 255);  // as an illegal command line ends
            QCOMPARE(p.readAllStandardError(), QByteArray(px::text::kUsage));
        }
    }

    void box_titles_name_the_program_and_the_level_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("title");
        QTest::newRow("error") << "/usr/local/bin/plotix - Error: "
                               << "plotix - Error";
        // The folder itself contains " - ", so the path has to be cut at its last slash before the
        // level is looked for.
        QTest::newRow("fatal") << "/opt/a - b/plotix - Fatal Error: "
                               << "plotix - Fatal Error";
        QTest::newRow("no folder") << "plotix - Warning:"
                                   << "plotix - Warning";
        // Without " - " only the folder is removed.
        QTest::newRow("debug") << "/x/plotix$DEBUG"
                               << "plotix$DEBUG";
    }

    void box_titles_name_the_program_and_the_level()
    {
        QFETCH(QString, caption);
        QFETCH(QString, title);
        QCOMPARE(px::box_title(caption), title);
    }
};

// Runs without a GUI application; the boxes appear only in the child processes.
QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
