// The parameter workflow of the main window: writing edited parameters to a simulated logger
// with the parameter history, nothing sent without changes, retries and their cancel, the
// factory coefficients' side, and remote parameters sent to an internet server (PHP's built-in
// web server) in file mode.
#include "TCoefficientsForm.h"
#include "TFormShell.h"
#include "shell_identify.h"
#include "shell_parameters.h"
#include "TParameterForm.h"
#include "msg_recorder.h"
#include "shell_test_support.h"
#include "sim_runner.h"
#include "test_parameters_fixture.h"

#include <merix/atomic.hpp>
#include <merix/merix.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Compares by content, so every repeat of the same question counts: a question asked three times
// yields 3, one that did not come up yields 0.
int count_answers(const MsgRecorder &rec, const char *question)
{
    int n = 0;
    for (const std::string &q : rec.questions())
        if (q == question) ++n;
    return n;
}

// The main window against the simulator with the plain logger identified.
struct IdentifiedShell {
    // Members are destroyed in reverse order, so the window goes first, then its folder, and the
    // simulator last.
    SimRunner sim{"test_plain.json"};
    QTemporaryDir dir;
    std::unique_ptr<TFormShell> shell;

    // Brings the window to the point where the logger is identified, and gives false as soon as a
    // step fails. The tests must check the result before they touch the shell, which is still null
    // when the simulator did not start.
    bool start()
    {
        if (!sim.start()) return false;
        // The program folder is redirected before the window is built, so that the history and
        // cache files land in the temporary folder where the tests look for them.
        use_temporary_program_folder(dir);
        shell = std::make_unique<TFormShell>(QStringList{});
        shell->show();
        if (!wait_until([&] { return named<QListWidget>(*shell, "LoggerList")->count() >= 2; }, 15000))
            return false;
        // Picks the row by its serial and not by position. If no row matches, the selection stays
        // as it was and the serial check at the end makes start() fail.
        for (int i = 0; i < named<QListWidget>(*shell, "LoggerList")->count(); ++i)
            if (named<QListWidget>(*shell, "LoggerList")->item(i)->text().startsWith(QStringLiteral("#01A2B3")))
                named<QListWidget>(*shell, "LoggerList")->setCurrentRow(i);
        flow_of<shell::IdentifyFlow>(*shell, "IdentifyFlow").click();
        // The flow fills the global vp_dinfo, so success is read from there: a valid record with
        // the serial of the chosen row.
        return vp_dinfo.nodeinfo.valid && vp_dinfo.osdata.sno == 0x01A2B3;
    }
    QString history() const { return history_text(*shell); }
    // The folder name is the serial in hex without its leading zero: 0x01A2B3 becomes 1A2B3. The
    // list is sorted by name, which the comparisons rely on, and is empty while the folder does
    // not exist.
    QStringList parFiles() const
    {
        return QDir(dir.path() + QStringLiteral("/DATA/1A2B3/par")).entryList(QDir::Files, QDir::Name);
    }
    // Runs before the members are destroyed, so the window closes while its folder is still there.
    // The pointer is null if start() failed early.
    ~IdentifiedShell()
    {
        if (shell) shell->close();
    }
};

// PHP's built-in web server on a free loopback port with the parameter script at /data/cmd2.php,
// which keeps the file it received and answers with the code in code.txt (1000 without one).
class PhpServer {
public:
    // Each early return leaves ready_ false, so a test has to check ready() before it uses the
    // port.
    explicit PhpServer(const QString &root) : root_(root)
    {
        QDir(root).mkpath(QStringLiteral("data"));
        QFile script(root + QStringLiteral("/data/cmd2.php"));
        if (!script.open(QIODevice::WriteOnly)) return;
        // With no code.txt the reply is the line "parameters", then the byte 0xCA directly
        // followed by 1000 and a line end. The upload is kept under one fixed name, so a later one
        // replaces it.
        script.write(
            "<?php\n"
            "foreach ($_FILES as $f) move_uploaded_file($f['tmp_name'], __DIR__ . '/received.z2p');\n"
            "$c = is_file(__DIR__ . '/code.txt') ? trim(file_get_contents(__DIR__ . '/code.txt')) : '1000';\n"
            "echo \"parameters\\n\", chr(0xCA), $c, \"\\n\";\n");
        script.close();
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe must be closed again before PHP
        // starts, as PHP has to bind the same port.
        if (!probe.listen(QHostAddress::LocalHost, 0)) return;
        port_ = probe.serverPort();
        probe.close();
        php_.setWorkingDirectory(root);
        // With -n PHP ignores the php.ini of the machine, so local settings don't change the
        // result; -t makes root the document root, which puts the script at /data/cmd2.php.
        php_.start(QStringLiteral("php"), {QStringLiteral("-n"), QStringLiteral("-S"),
                                           QStringLiteral("127.0.0.1:%1").arg(port_), QStringLiteral("-t"), root});
        // The process needs a moment until it listens, so connecting is tried up to 100 times,
        // each with at most 100 ms for the connection and a 50 ms pause: about 15 seconds at the
        // longest.
        for (int i = 0; i < 100 && !ready_; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
            ready_ = s.waitForConnected(100);
            if (!ready_) QTest::qWait(50);
        }
    }
    ~PhpServer()
    {
        // The wait after the kill lets the process end before php_ is destroyed and before the
        // caller's temporary folder is removed.
        php_.kill();
        php_.waitForFinished(3000);
    }
    bool ready() const { return ready_; }
    int port() const { return port_; }
    // The script reads code.txt on each request, so this also works while the server is running
    // and holds for all later uploads until it is called again.
    void answerWith(const char *code)
    {
        QFile f(root_ + QStringLiteral("/data/code.txt"));
        if (f.open(QIODevice::WriteOnly)) f.write(code);
    }
    QString received() const { return root_ + QStringLiteral("/data/received.z2p"); }

private:
    QString root_;
    QProcess php_;
    int port_ = 0;
    bool ready_ = false;
};

bool have_php()
{
    QProcess p;
    p.start(QStringLiteral("php"), {QStringLiteral("-v")});
    // A program that can't be started makes waitForFinished return false, so a missing PHP counts
    // as "no". The exit code only means something after a normal exit, hence the check before it.
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A parameter file for the internet server: modem on, server 127.0.0.1, script /data/upload.php.
QString write_remote_file(const QString &folder)
{
    // Works on the global vp_dinfo and leaves the record in it; callers read the cookie from there
    // or change fields and write the file again.
    make_parameter_record();
    vp_dinfo.gsmdata.gsm_mode = 1;
    vp_dinfo_compose(2);
    // Zeroed in the map itself and after the compose, so that the file carries no pending changes
    // and the editor's own edits are the only ones.
    set_bigend_u32(vp_dinfo.map + VP_HB_DIRTY_BITS, 0);
    QString path = folder + QStringLiteral("/1A2B3_remote.z2p");
    vp_write_par(path.toLocal8Bit().constData());
    return path;
}

shell::ParametersFlow &parameters(QObject &window)
{
    return flow_of<shell::ParametersFlow>(window, "ParametersFlow");
}

}  // namespace

// The tests share global state (vp_dinfo, bk_kanal, bk_transfer_total), so each sets up what it
// needs. Handlers for dialogs are queued before the call that opens the dialog, because that call
// comes back only after the dialog is closed. The MsgRecorder is declared before the window, so it
// outlives it and also catches messages from its closing.
class TestParametersWorkflow : public QObject {
    Q_OBJECT
private slots:
    void parameterScriptName_data();
    void parameterScriptName();
    void writtenParametersLeaveTheirTraces();
    void transferWithoutChangesSendsNothing();
    void cancelledWriteDisablesTheLoggerButtons();
    void coefficients();
    void remoteParametersGoToTheServerOfTheFile();
    void clearLoggerAloneKeepsTheStamp();
    void serverErrorAskedAndCancelled();
    void unreadableParameterFile_data();
    void unreadableParameterFile();
    void damagedParameterFileWarnsFirst();
};

// The rule behind the rows: the folder part stays, the file name becomes cmd2, and the extension
// is kept or, if there is none, .php is used. So "scripts\in.cgi" keeps "scripts\" and ".cgi".
void TestParametersWorkflow::parameterScriptName_data()
{
    QTest::addColumn<QString>("upload");
    QTest::addColumn<QString>("parameters");
    QTest::newRow("folder and extension") << "/data/upload.php"
                                          << "/data/cmd2.php";
    QTest::newRow("neither folder nor extension") << "upload"
                                                  << "cmd2.php";
    QTest::newRow("backslash folder") << "scripts\\in.cgi"
                                      << "scripts\\cmd2.cgi";
    // The last dot of the whole string lies in the folder name here. Taking it for the start of an
    // extension would give ".2/upload" instead of the default .php.
    QTest::newRow("dot in a folder name only") << "/v1.2/upload"
                                               << "/v1.2/cmd2.php";
    QTest::newRow("empty") << ""
                           << "cmd2.php";
}

void TestParametersWorkflow::parameterScriptName()
{
    QFETCH(QString, upload);
    QFETCH(QString, parameters);
    QCOMPARE(shell::ParametersFlow::parameterScript(upload), parameters);
}

void TestParametersWorkflow::writtenParametersLeaveTheirTraces()
{
    MsgRecorder rec;
    rec.answer(MSG_ID_OK);  // the plain logger does not record: confirm that it stays so
    IdentifiedShell s;
    QVERIFY2(s.start(), s.sim.error().c_str());
    // Identifying may already have left files, so the state before the write is kept and
    // subtracted later.
    const QStringList before = s.parFiles();

    on_next_dialog<TParameterForm>([](TParameterForm *f) {
        f->LoggernameEdit->setText(QStringLiteral("Tank 9"));
        f->TransferParameterClick();
    });
    parameters(*s.shell).parametersClick();
    // The 14 digits are captured because the same stamp must come back in both file names and in
    // the record read from the logger.
    QRegularExpression written(QStringLiteral("-> Parameters written \\('(\\d{14})'\\)"));
    QRegularExpressionMatch m = written.match(s.history());
    QVERIFY2(m.hasMatch(), qPrintable(s.history()));
    const QString stamp = m.captured(1);
    QStringList added = s.parFiles();
    for (const QString &f : before) added.removeAll(f);
    QCOMPARE(added,
             (QStringList{QStringLiteral("1A2B3_%1.txt").arg(stamp), QStringLiteral("1A2B3_%1.z2p").arg(stamp)}));
    // The cache is named after the serial alone, without a stamp. The name is searched in the raw
    // bytes, so the test does not depend on the layout of the file.
    QFile cache(s.dir.path() + QStringLiteral("/temp/1A2B3.tmp"));
    QVERIFY(cache.open(QIODevice::ReadOnly));
    QVERIFY(cache.readAll().contains("Tank 9"));

    // The logger now runs with the new set, under the same stamp.
    flow_of<shell::IdentifyFlow>(*s.shell, "IdentifyFlow").click();
    QVERIFY2(s.history().contains(QStringLiteral("Found Logger: 'Tank 9'")), qPrintable(s.history()));
    // The cookie holds the stamp as a time in seconds; it is turned into the same 14 digit text
    // before the comparison.
    htime t;
    sek_2_datum(vp_dinfo.userdata.cookie, &t);
    QCOMPARE(QString::fromLatin1(get_htime_str(3, &t)), stamp);
    QCOMPARE(vp_dinfo.userdata.general_change_flag, 255);
}

void TestParametersWorkflow::transferWithoutChangesSendsNothing()
{
    MsgRecorder rec;
    rec.answer(MSG_ID_OK);
    IdentifiedShell s;
    QVERIFY2(s.start(), s.sim.error().c_str());
    // One Transfer of the editor as it opens, or after it set the name; the bytes the write sent
    // (-1 when no write ran).
    auto transfer = [&](const QString &name) {
        // Set anew before each transfer, as otherwise the byte count of an earlier write would
        // still stand there and look like a write of this one.
        mx::store(bk_transfer_total, -1);
        on_next_dialog<TParameterForm>([name](TParameterForm *f) {
            if (!name.isEmpty()) f->LoggernameEdit->setText(name);
            f->TransferParameterClick();
        });
        parameters(*s.shell).parametersClick();
        return mx::load(bk_transfer_total);
    };
    // Looks at the end of the history and not anywhere in it, since the same line from the first
    // transfer is still there when the third is checked.
    auto unmodified = [&] { return s.history().endsWith(QStringLiteral("-> Parameters unmodified")); };

    // An unchanged transfer must leave neither a new history file nor a new stamp, so both are
    // kept for comparison.
    const QStringList before = s.parFiles();
    const uint32_t cookie = vp_dinfo.userdata.cookie;
    QCOMPARE(transfer(QString()), -1);
    QVERIFY2(unmodified(), qPrintable(s.history().right(300)));
    QCOMPARE(s.parFiles(), before);
    QCOMPARE(vp_dinfo.userdata.cookie, cookie);

    QCOMPARE(transfer(QStringLiteral("Tank 9")), VP_BLOCK_SIZE);  // name and stamp share one block
    QVERIFY2(s.history().contains(QStringLiteral("-> Parameters written")), qPrintable(s.history().right(300)));
    // The base for the third transfer: the write has changed files and stamp, and from here on the
    // edited set is the unmodified one.
    const QStringList written = s.parFiles();
    const uint32_t stamp = vp_dinfo.userdata.cookie;

    QCOMPARE(transfer(QString()), -1);
    QVERIFY2(unmodified(), qPrintable(s.history().right(300)));
    QCOMPARE(s.parFiles(), written);
    QCOMPARE(vp_dinfo.userdata.cookie, stamp);
}

void TestParametersWorkflow::cancelledWriteDisablesTheLoggerButtons()
{
    MsgRecorder rec;
    IdentifiedShell s;
    QVERIFY2(s.start(), s.sim.error().c_str());
    // Stopped only after the identification, so the window still holds a valid logger and the
    // failure comes in the write itself.
    s.sim.stop();  // the logger is gone
    // The first OK goes to the question about the logger that does not record. The other three
    // answer the failed write: asked, Retry, asked, Retry, asked, Cancel, which makes the count of
    // 3 below.
    rec.answers({MSG_ID_OK, MSG_ID_RETRY, MSG_ID_RETRY, MSG_ID_CANCEL});
    on_next_dialog<TParameterForm>([](TParameterForm *f) {
        f->LoggernameEdit->setText(QStringLiteral("Lost"));
        f->TransferParameterClick();
    });
    parameters(*s.shell).parametersClick();
    QCOMPARE(count_answers(rec, Tavo[101]), 3);
    QVERIFY2(s.history().endsWith(QStringLiteral("-> Canceled")), qPrintable(s.history()));
    // After the cancel the logger counts as lost, so the buttons that need one must be off until
    // it is identified again.
    QVERIFY(!named<QPushButton>(*s.shell, "Parameters")->isEnabled());
    QVERIFY(!named<QPushButton>(*s.shell, "Upload")->isEnabled());
}

void TestParametersWorkflow::coefficients()
{
    MsgRecorder rec;
    IdentifiedShell s;
    QVERIFY2(s.start(), s.sim.error().c_str());

    // A 2.4 GHz dongle on HF channel 2: only the error box.
    mx::store(bk_kanal, 100);
    parameters(*s.shell).coefficientsClick();
    // The channel is global, so it is set back at once; otherwise the calls below and later tests
    // would end in the same error box.
    mx::store(bk_kanal, 0);
    QCOMPARE(QString::fromStdString(rec.last_text()), QStringLiteral("Command only possible for HF-Channel 1"));
    QVERIFY(!s.shell->findChild<TCoefficientsForm *>());

    // The same serial: the write of the factory data is asked first; Cancel writes nothing.
    on_next_dialog<TCoefficientsForm>([](TCoefficientsForm *f) {
        // The handler sets the request and closes the form itself. The answer is queued from
        // inside it, so that it meets the question that follows the form and not the form.
        f->WriteRequested = 1;
        f->done(QDialog::Accepted);
        answer_next_dialog(QStringLiteral("Cancel"));
    });
    const QString unasked = s.history();
    parameters(*s.shell).coefficientsClick();
    QCOMPARE(s.history(), unasked);
    on_next_dialog<TCoefficientsForm>([](TCoefficientsForm *f) {
        f->WriteRequested = 1;
        f->done(QDialog::Accepted);
        answer_next_dialog(QStringLiteral("OK"));
    });
    parameters(*s.shell).coefficientsClick();
    // The write was confirmed, but the record equals the logger's, so it ends like an unchanged
    // transfer of the parameter editor.
    QVERIFY2(s.history().endsWith(QStringLiteral("-> Parameters unmodified")), qPrintable(s.history().right(200)));

    // A new serial, answered with Cancel: nothing is written, the record keeps the edit.
    on_next_dialog<TCoefficientsForm>([](TCoefficientsForm *f) {
        // Stands for an edit in the form: the serial is changed directly in the global record
        // while the form is open.
        vp_dinfo.osdata.sno = 0x01A2B9;
        f->WriteRequested = 1;
        f->done(QDialog::Accepted);
        answer_next_dialog(QStringLiteral("Cancel"));
    });
    const QString history = s.history();
    parameters(*s.shell).coefficientsClick();
    QCOMPARE(s.history(), history);
    QCOMPARE(vp_dinfo.osdata.sno, 0x01A2B9u);
    QCOMPARE(vp_dinfo.nodeinfo.valid, 1);

    // Confirmed: the factory block goes as a whole to the logger under its old serial.
    vp_dinfo.osdata.sno = 0x01A2B3;
    // The cancelled round left the new serial in the record, so it was just set back to the one
    // the logger still has. The edit must happen inside the form again, or there would be no old
    // serial to reach the logger under.
    on_next_dialog<TCoefficientsForm>([](TCoefficientsForm *f) {
        vp_dinfo.osdata.sno = 0x01A2B9;
        f->WriteRequested = 1;
        f->done(QDialog::Accepted);
        answer_next_dialog(QStringLiteral("OK"));
    });
    parameters(*s.shell).coefficientsClick();
    QVERIFY2(s.history().contains(QStringLiteral("-> Parameters written")), qPrintable(s.history().right(200)));
    QCOMPARE(vp_dinfo.nodeinfo.valid, 1);
    // The write must leave no selected serial and no binary length behind for the next command.
    QCOMPARE(vp_dinfo.nodeinfo.sel_sno, 0u);
    QCOMPARE(MRX_bin.bin_len, 0u);
    // The cache file already carries the new serial, 0x01A2B9 written as 1A2B9.
    QVERIFY(QFileInfo::exists(s.dir.path() + QStringLiteral("/temp/1A2B9.tmp")));
    // The logger answers under its new serial.
    flow_of<shell::IdentifyFlow>(*s.shell, "IdentifyFlow").click();
    // The record held this value since the edit, so only the fresh identification shows that the
    // logger has taken it over.
    QCOMPARE(vp_dinfo.osdata.sno, 0x01A2B9u);
}

void TestParametersWorkflow::remoteParametersGoToTheServerOfTheFile()
{
    if (!have_php()) QSKIP("php-cli not installed");
    // Declared before the server, so the folders are removed only after the PHP process has ended.
    QTemporaryDir dir, www;
    use_temporary_program_folder(dir);
    PhpServer php(www.path());
    QVERIFY(php.ready());
    QString file = write_remote_file(dir.path());
    MsgRecorder rec;
    TFormShell shell({file});
    // The port and the dialog handler must be in place before the window is shown, as the file is
    // opened and sent from then on without further input.
    parameters(shell).setRemotePort(php.port());
    on_next_dialog<TParameterForm>([](TParameterForm *f) {
        QVERIFY(f->GlobalParameterFrame->title().endsWith(QStringLiteral(" <REMOTE PARAMETERS>")));
        QVERIFY(!f->ClearCheck->isHidden());
        f->LoggernameEdit->setText(QStringLiteral("Remote 1"));
        // As if the GSM/GPRS dialog moved the logger to another server: this file still goes home.
        std::snprintf(vp_dinfo.gsmdata.webhost, sizeof vp_dinfo.gsmdata.webhost, "elsewhere.invalid");
        // Names under .invalid do not resolve, so a transfer to the edited host could not succeed.
        // The answer is queued before the click because the box appears during the transfer, and
        // 20 seconds leave time for the upload.
        answer_next_dialog(QStringLiteral("OK"), 20000);  // "Transfer to Internet Server OK"
        f->TransferParameterClick();
    });
    shell.show();
    // In file mode the window closes itself once the transfer is done, which serves as the end
    // signal.
    QVERIFY(wait_until([&] { return !shell.isVisible(); }, 30000));
    const QString history = history_text(shell);
    QVERIFY2(history.contains(QStringLiteral("-> View Parameter File")), qPrintable(history));
    QVERIFY2(
        history.contains(QRegularExpression(QStringLiteral("-> Transfer to Internet Server OK \\('\\d{14}'\\)"))),
        qPrintable(history));
    // The success box was answered as a dialog and does not pass through the recorder, so an empty
    // list means that no error or question came up.
    QVERIFY(rec.boxes().empty());

    // Reading the received file overwrites vp_dinfo, so the checks below see what reached the
    // server and not what the editor left in memory.
    QCOMPARE(vp_read_par(php.received().toLocal8Bit().constData()), 0);
    QCOMPARE(QString::fromUtf8(vp_dinfo.userdata.loggername), QStringLiteral("Remote 1"));
    QCOMPARE(vp_dinfo.userdata.general_change_flag, 123);
    QCOMPARE(QString::fromUtf8(vp_dinfo.gsmdata.webhost), QStringLiteral("elsewhere.invalid"));
}

void TestParametersWorkflow::clearLoggerAloneKeepsTheStamp()
{
    if (!have_php()) QSKIP("php-cli not installed");
    QTemporaryDir dir, www;
    use_temporary_program_folder(dir);
    PhpServer php(www.path());
    QVERIFY(php.ready());
    QString file = write_remote_file(dir.path());
    // Kept now, because reading the received file later replaces the record it comes from.
    const uint32_t cookie = vp_dinfo.userdata.cookie;
    MsgRecorder rec;
    rec.answer(MSG_ID_OK);  // both Clear Logger questions
    TFormShell shell({file});
    parameters(shell).setRemotePort(php.port());
    on_next_dialog<TParameterForm>([](TParameterForm *f) {
        // The only edit of this test. The received file must therefore differ by extra_flag, while
        // the cookie stays and general_change_flag remains 0, unlike the 123 after a changed name.
        f->ClearCheck->click();
        answer_next_dialog(QStringLiteral("OK"), 20000);
        f->TransferParameterClick();
    });
    shell.show();
    QVERIFY(wait_until([&] { return !shell.isVisible(); }, 30000));
    QCOMPARE(count_answers(rec, Para[17]), 1);
    QCOMPARE(vp_read_par(php.received().toLocal8Bit().constData()), 0);
    QCOMPARE(vp_dinfo.dyn.extra_flag, 1);
    QCOMPARE(vp_dinfo.userdata.cookie, cookie);
    QCOMPARE(vp_dinfo.userdata.general_change_flag, 0);
}

void TestParametersWorkflow::serverErrorAskedAndCancelled()
{
    if (!have_php()) QSKIP("php-cli not installed");
    QTemporaryDir dir, www;
    use_temporary_program_folder(dir);
    PhpServer php(www.path());
    QVERIFY(php.ready());
    // The 500 is the code in the body of the reply, after the 0xCA byte; the HTTP status itself
    // stays 200, so the error must be found by reading the content.
    php.answerWith("500");
    QString file = write_remote_file(dir.path());
    MsgRecorder rec;
    rec.answer(MSG_ID_CANCEL);
    TFormShell shell({file});
    parameters(shell).setRemotePort(php.port());
    on_next_dialog<TParameterForm>([](TParameterForm *f) {
        // Some change is needed, as a transfer without one would not contact the server.
        f->AccessEdit->setText(QStringLiteral("42"));
        f->TransferParameterClick();
    });
    shell.show();
    QVERIFY(wait_until([&] { return !shell.isVisible(); }, 30000));
    QCOMPARE(QString::fromStdString(rec.last_text()), QStringLiteral("Internet Server reports Error (Code 500)"));
    // Asked once: Cancel ends the transfer without another attempt, and the window still closes by
    // itself.
    QCOMPARE(count_answers(rec, Tavo[95]), 1);
    QVERIFY(history_text(shell).endsWith(QStringLiteral("-> Internet Transfer Canceled")));
}

void TestParametersWorkflow::unreadableParameterFile_data()
{
    QTest::addColumn<QByteArray>("content");  // empty: no file at all
    QTest::addColumn<QString>("message");
    // In the messages %1 is the path and %2 the error code; both are filled in by the test, as
    // they are known only at run time.
    QTest::newRow("missing") << QByteArray() << "Can't open file '%1'";
    // After the Part's text, what the code means.
    QTest::newRow("not a parameter file")
        << QByteArray(800, 'x') << "Error %2 in file '%1'\n(the file's length does not fit its channels)";
}

void TestParametersWorkflow::unreadableParameterFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    use_temporary_program_folder(dir);
    QString file = dir.filePath(QStringLiteral("broken.z2p"));
    // For the "missing" row nothing is written, so the path points to no file. Otherwise the file
    // goes out of scope at the end of the block, which closes and flushes it before the window
    // reads it.
    if (!content.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    MsgRecorder rec;
    TFormShell shell({file});
    shell.show();
    QVERIFY(wait_until([&] { return !rec.boxes().empty(); }, 5000));
    // The code is taken from the reader itself and not written down here. Each arg() replaces the
    // lowest marker left, so the path must come first and the code second.
    if (message.contains(QStringLiteral("%2")))
        message = message.arg(file).arg(vp_read_par(file.toLocal8Bit().constData()));
    else message = message.arg(file);
    QCOMPARE(QString::fromStdString(rec.last_text()), message);
    QTest::qWait(2000);  // no editor, and the window does not close by itself
    QVERIFY(shell.isVisible());
    QVERIFY(!shell.findChild<TParameterForm *>());
    shell.close();
}

// A parameter file whose bytes were damaged decodes into values out of every limit: the warning
// names them before the editor opens; a sound file opens without one.
void TestParametersWorkflow::damagedParameterFileWarnsFirst()
{
    QTemporaryDir dir;
    use_temporary_program_folder(dir);
    // The sound file comes first. Both rounds write a fresh record to the same path, so no damage
    // is carried over.
    for (bool damaged : {false, true}) {
        QString file = write_remote_file(dir.path());
        if (damaged) {
            // 0xFFFFFF00 is the 4294967040 and 0xFFFF the 65535 of the expected text. The name
            // gets a bell character; the 7 bytes are its six characters and the closing zero.
            vp_dinfo.userdata.periode = 0xFFFFFF00u;
            vp_dinfo.userdata.bus_ontime = 0xFFFF;
            std::memcpy(vp_dinfo.userdata.loggername, "Tank\a1", 7);
            vp_dinfo_compose(2);
            set_bigend_u32(vp_dinfo.map + VP_HB_DIRTY_BITS, 0);  // no pending changes: the damage alone
            QVERIFY(vp_write_par(file.toLocal8Bit().constData()) == 0);
        }
        MsgRecorder rec;
        // A start value that neither round expects, so the test also fails if the editor does not
        // open at all.
        size_t boxesAtEditor = 99;
        TFormShell shell({file});
        on_next_dialog<TParameterForm>([&](TParameterForm *f) {
            // Counted at the moment the editor is open, which proves the order: a warning that
            // came only afterwards would give 0.
            boxesAtEditor = rec.boxes().size();
            f->CancelClick();
        });
        shell.show();
        QVERIFY(wait_until([&] { return !shell.isVisible(); }, 10000));
        if (!damaged) {
            QCOMPARE(boxesAtEditor, size_t(0));
            continue;
        }
        QCOMPARE(boxesAtEditor, size_t(1));
        QCOMPARE(rec.boxes()[0].level, int(MSG_WARNING));
        const QString text = QString::fromStdString(rec.boxes()[0].text);
        // The whole text is compared, so the count of 3, the order of the fields and the line
        // breaks are part of what is tested.
        QCOMPARE(text, QStringLiteral("The parameter file '%1' holds 3 values outside their limits (a damaged "
                                      "file?).\nCheck them before the parameters are written to a logger:\n"
                                      "- userdata.periode = 4294967040\n- userdata.bus_ontime = 65535\n"
                                      "- userdata.loggername: control characters\n")
                           .arg(file));
    }
}

// Supplies main() with the application object and runs the private slots. The moc file is included
// below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestParametersWorkflow)
#include "test_parameters_workflow.moc"
