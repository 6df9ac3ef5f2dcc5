// The main window itself: the command line's error paths, the start against the simulator (the
// dongle's version advice, the HF channel of 2.4 GHz dongles), the history trim, the wait for a
// command that never ends, the progress dialog's pseudo steps and cancel, the about box, Help,
// and the road of one upload with the settings written at close.
#include "TAboutBox.h"
#include "TFormShell.h"
#include "shell_identify.h"
#include "TTransfer.h"
#include "TViewForm.h"
#include "msg_recorder.h"
#include "shell_support.h"
#include "shell_test_support.h"
#include "shell_upload.h"
#include "shell_windows.h"
#include "sim_runner.h"
#include "test_setup_support.h"

#include <host/engine_client.h>

#include <merix/atomic.hpp>
#include <merix/merix.h>

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Reads the whole file in one go. A file that cannot be opened gives an empty string, not an
// error, so a search in the result then simply finds nothing.
std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared here, not the order they are
// defined below. The class keeps no state of its own: each test builds its window, simulator and
// folder as locals. Globals such as bk_kanal, web_command and the message handlers outlive a test,
// so a test that changes them has to set them back.
class TestShellMain : public QObject {
    Q_OBJECT
private slots:
    void illegalCommandLineEndsTheProgram();
    void unknownFileTypeInFileMode();
    void dongleVersionAndChannelAtStart();
    void historyTrimAndMinimumSize();
    void tabFollowsTheWindow();
    void waitForCommandTimesOut();
    void progressDialogPseudoStepsAndCancel();
    void aboutBoxAndHelp();
    void retryQuestionIcons();
    void identifyAndUploadAgainstTheSimulator();
};

// The real program is run as a child process, because an illegal command line ends it and would
// take the test down too. Two forms of misuse are tried: an unknown option, and two file names
// where the usage allows one.
void TestShellMain::illegalCommandLineEndsTheProgram()
{
    QTemporaryDir dir;
    for (const QStringList &args :
         {QStringList{QStringLiteral("-x")}, QStringList{QStringLiteral("a.z2d"), QStringLiteral("b.z2d")}}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program start without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // With this setting the message text can be read from standard error below, where a box
        // would wait for a click.
        env.insert(QStringLiteral("TAVO_MESSAGES"), QStringLiteral("stderr"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(TAVOSHELL_BIN), args);
        // This also returns false if the program could not be started, so the exit code below
        // belongs to a process that really ran.
        QVERIFY(p.waitForFinished(20000));
        // 255 is what an exit status of -1 becomes on platforms that keep just its low eight bits.
        QCOMPARE(p.exitCode(), 255);
        QVERIFY2(p.readAllStandardError().contains("Illegal Option. Use:\n[FILE]   File to be viewed"),
                 "the fatal box names the usage");
    }
}

void TestShellMain::unknownFileTypeInFileMode()
{
    QTemporaryDir dir;
    use_temporary_program_folder(dir);
    // The recorder has to exist before the window, so that a box raised during start is recorded
    // instead of waiting for a user.
    MsgRecorder rec;
    const QString here = QDir::currentPath();  // the name is read from here
    TFormShell shell({QStringLiteral("notes.TXT")});
    shell.show();
    QVERIFY(wait_until([&] { return !rec.boxes().empty(); }, 5000));
    // The relative name is reported with the current directory in front and with its upper-case
    // extension unchanged.
    QCOMPARE(QString::fromStdString(rec.last_text()),
             QStringLiteral("Unknown file type '%1/notes.TXT'").arg(here));
    QCOMPARE(rec.boxes().size(), size_t(1));
    // After the failed open the window stays up, but these buttons stay disabled and the history
    // stays empty.
    QVERIFY(!named<QPushButton>(shell, "SavedData")->isEnabled());
    QVERIFY(!named<QPushButton>(shell, "Setup")->isEnabled());
    QVERIFY(!named<QPushButton>(shell, "Upload")->isEnabled());
    QVERIFY(history_text(shell).isEmpty());
    shell.close();
}

void TestShellMain::dongleVersionAndChannelAtStart()
{
    // The two-argument arg() used in the table fills %1 and %2 in one pass, so a percent sign in
    // the first text could not be taken for the second place marker.
    const QString advice = QStringLiteral(
        "Found '%1 #A00001' with %2 \nPlease update to latest Version (V3.00, via Setup) for best performance.");
    struct {
        const char *band, *version, *using_;  // the dongle as the history names it
        QString box;                          // the advice, or none
        bool channelFrame;                    // BK_HF_CHANNEL sent with 200 before the window shows
    } cases[] = {
        {"2.4GHz", "2.99", "Wireless Dongle 2.4 GHz V2.99",
         advice.arg(QStringLiteral("Wireless Dongle 2.4 GHz"), QStringLiteral("Software V2.99.")), true},
        {"868MHz", "3.00", "Wireless Dongle 868 MHz V3.0", QString(), false},
        {"868MHz", "0.0", "Wireless Dongle V0.0",
         advice.arg(QStringLiteral("Wireless Dongle"), QStringLiteral("NONE OR DEFECT SOFTWARE!")), false},
    };
    for (const auto &c : cases) {
        MsgRecorder rec;
        QTemporaryDir dir;
        std::string log = (dir.path() + QStringLiteral("/sim.log")).toStdString();
        auto sim = SimRunner::from_json(svc::world(c.band, c.version, ""), {"--fast", "--log", log});
        QVERIFY2(sim->start(), sim->error().c_str());
        use_temporary_program_folder(dir);
        // Both globals are set before the window is built, since its constructor is what turns the
        // setting into bk_kanal: 3 gives 200 for the 2.4 GHz case, while 0 stays for the others.
        global_hf_kanal = 3;
        bk_kanal = 0;
        {
            TFormShell shell({});
            // Checked before show(), so the channel must already be chosen when the constructor
            // returns.
            QCOMPARE(bk_kanal, c.channelFrame ? 200 : 0);
            QVERIFY2(rec.boxes().empty(), c.version);  // nothing before the window shows
            shell.show();
            QVERIFY(wait_until([&] { return history_text(shell).contains(QStringLiteral("Using '")); }, 5000));
            // Gives a box that follows the history line time to arrive. Without the pause, the
            // check for no box could pass too early.
            QTest::qWait(100);
            QString history = history_text(shell);
            QVERIFY2(history.startsWith(QStringLiteral("MERIX_DLL.DLL - V2.06.00\nUsing '") +
                                        QLatin1String(c.using_) + QStringLiteral("' #A00001")),
                     qPrintable(history));
            if (c.box.isEmpty()) {
                QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
            } else {
                QCOMPARE(rec.boxes().size(), size_t(1));
                QCOMPARE(rec.boxes()[0].level, int(MSG_WARNING));
                QCOMPARE(QString::fromStdString(rec.boxes()[0].text), c.box);
            }
            shell.close();
        }
        sim->stop();  // the log is complete once the simulator ended
        // The last byte, C8, is 200 in hexadecimal, the same value bk_kanal held above.
        bool sent = read_text(log).find("C2 55 73 C8") != std::string::npos;
        QVERIFY2(sent == c.channelFrame, c.band);
        // Put back for the tests that follow, as both globals are shared by the whole process.
        bk_kanal = 0;
        global_hf_kanal = 1;
    }
}

void TestShellMain::historyTrimAndMinimumSize()
{
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", "")), desk.sim->error().c_str());
    TFormShell &shell = *desk.shell;
    // The window's own timer is stopped so that the trim happens exactly when the test calls
    // ShellTimerTimer().
    named<QTimer>(shell, "ShellTimer")->stop();
    QStringList lines;
    for (int i = 0; i < 300; ++i) lines << QStringLiteral("line %1").arg(i);
    named<QPlainTextEdit>(shell, "HistoryMemo")->setPlainText(lines.join(QLatin1Char('\n')));
    shell.ShellTimerTimer();
    QCOMPARE(named<QPlainTextEdit>(shell, "HistoryMemo")->blockCount(), 300);  // 300 lines stay
    shell.AddHistory(QStringLiteral("line 300"));
    shell.ShellTimerTimer();
    QStringList kept = history_text(shell).split(QLatin1Char('\n'));
    QCOMPARE(kept.size(), 201);
    QCOMPARE(kept.first(), QStringLiteral("line 101"));
    QCOMPARE(kept[199], QStringLiteral("line 300"));
    QCOMPARE(kept.last(), QString());

    // Never smaller than the design size, where the screen has room for it.
    shell.resize(400, 200);
    // On a screen smaller than the design size, the room on the screen is the lower bound, so the
    // check also holds on small displays.
    const QSize least = QSize(865, 482).boundedTo(shell::screen_room(&shell));
    QVERIFY(shell.width() >= least.width() && shell.height() >= least.height());

    // A larger window: the history and the list grow with it, both ways.
    shell.resize(865, 482);
    // The layout is applied through the event loop; sizes read without this pause could still be
    // the old ones.
    QTest::qWait(50);
    const QSize memo = named<QGroupBox>(shell, "HistoryFrame")->size(),
                list = named<QGroupBox>(shell, "NetFrame")->size();
    shell.resize(1065, 600);
    QTest::qWait(50);
    // The window grew by 200 pixels (865 to 1065). The two frames together must take up at least
    // 190 of them, which leaves 10 for spacing and rounding.
    QVERIFY2(named<QGroupBox>(shell, "HistoryFrame")->width() + named<QGroupBox>(shell, "NetFrame")->width() >=
                 memo.width() + list.width() + 190,
             qPrintable(QStringLiteral("%1 %2")
                            .arg(named<QGroupBox>(shell, "HistoryFrame")->width())
                            .arg(named<QGroupBox>(shell, "NetFrame")->width())));
    QVERIFY(named<QGroupBox>(shell, "HistoryFrame")->width() > memo.width() &&
            named<QGroupBox>(shell, "NetFrame")->width() > list.width());
    QVERIFY(named<QGroupBox>(shell, "HistoryFrame")->height() > memo.height() &&
            named<QGroupBox>(shell, "NetFrame")->height() > list.height());
}

// Walks Qt's focus chain, which is a ring, from Identify until it comes back there. The chain also
// holds widgets the test has no interest in, so just the names in the expected list are collected,
// each once. A widget missing from the chain or standing in another place makes the comparison
// fail.
void TestShellMain::tabFollowsTheWindow()
{
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", "")), desk.sim->error().c_str());
    TFormShell &shell = *desk.shell;
    const QStringList expected = {
        QStringLiteral("Identify"),     QStringLiteral("Synchronise"), QStringLiteral("Measure"),
        QStringLiteral("Upload"),       QStringLiteral("NewMeasure"),  QStringLiteral("Parameters"),
        QStringLiteral("SavedData"),    QStringLiteral("Quit"),        QStringLiteral("HistoryMemo"),
        QStringLiteral("SendDirBut"),   QStringLiteral("OSDirBut"),    QStringLiteral("LoggerList"),
        QStringLiteral("Coefficients"), QStringLiteral("Setup"),       QStringLiteral("Info"),
        QStringLiteral("Help")};
    QStringList chain;
    QWidget *w = named<QPushButton>(shell, "Identify");
    do {
        if (expected.contains(w->objectName()) && !chain.contains(w->objectName())) chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != named<QPushButton>(shell, "Identify"));
    QCOMPARE(chain, expected);
    QVERIFY(
        named<QPlainTextEdit>(shell, "HistoryMemo")->tabChangesFocus());  // the read-only history never traps Tab
}

void TestShellMain::waitForCommandTimesOut()
{
    // Declared before the desk, so it is there when the window starts and is destroyed after the
    // window has gone.
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", "")), desk.sim->error().c_str());
    TFormShell &shell = *desk.shell;
    // Shortens each waiting round to 1 ms, so that some 300 rounds do not take long. The limit
    // counts rounds, not time, so the expected numbers stay the same.
    shell.WaitRoundMs = 1;
    // Answering another dongle's radio test runs until it is cancelled. 300 counted rounds end
    // the wait; a round that shows 0 % counts twice (the first of 20 steps). Without steps the
    // pseudo progress is full at once, as in the host API's wait.
    for (auto [steps, rounds] : {std::pair{20, 300}, std::pair{0, 301}}) {
        // Both passes reach the same count of 301. With 20 steps, one round counts twice and 299
        // count once, which makes 300 rounds; with 0 steps no round is doubled, which makes 301.
        rec.clear();
        QVERIFY(host::post_command(BK_RADIO_TEST_ANSWER) == host::Post::Ok);
        int result = shell.WaitForCommand("Radio Test", steps);
        QCOMPARE(result, int(BK_NO_CONNECTION));
        QCOMPARE(shell.WaitRounds, rounds);
        // The wait that gave up also clears the command word and leaves the same error in
        // bk_result that it returned. The second pass can then post its command again.
        QCOMPARE(mx::load(bk_command), 0);
        QCOMPARE(mx::load(bk_result), int(BK_NO_CONNECTION));
        QCOMPARE(named<QLabel>(shell, "StatusPanel2")->text(), QStringLiteral("No Reply!"));
        std::vector<int> beeps = rec.beeps();
        QVERIFY(std::count(beeps.begin(), beeps.end(), int(MSG_BEEP_ERROR)) >= 1);
    }
    // A command that ends: "OK" and the default beep.
    rec.clear();
    QVERIFY(host::post_command(BK_WAKE_MODE) == host::Post::Ok);
    QCOMPARE(shell.WaitForCommand("Mode", 20), 0);
    QCOMPARE(named<QLabel>(shell, "StatusPanel2")->text(), QStringLiteral("OK"));
    QCOMPARE(rec.beeps().back(), int(MSG_BEEP_DEFAULT));
}

// ShowTransfer() blocks until web_command is back to 0, so timers and a second thread have to
// change the shared values while it runs. The first part checks how the bar moves between reported
// percentages, the second how a cancel is handed over.
void TestShellMain::progressDialogPseudoStepsAndCancel()
{
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", "")), desk.sim->error().c_str());
    TTransfer &t = *named<TTransfer>(*desk.shell, "Transfer");
    // Web mode with no transfer thread: the test plays the thread's part.
    mx::store(web_command, int(WEB_UPLOAD));
    mx::store(web_transfer_percent, 0);
    std::vector<int> shown;
    QTimer sampler;
    // Each tick with the dialog visible adds one sample, and the number of samples drives the
    // script: 10 % is reported at the 4th, 98 % at the 12th, and the end at the 20th. Ticks before
    // the dialog shows are not counted, so a slow start does not shift the steps.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!t.isVisible()) return;
        shown.push_back(t.ProgressBar->value());
        // The percentage in the text has to match the bar at each sample, pseudo steps included.
        QCOMPARE(t.Total->text(), QStringLiteral("(%1 %)").arg(t.ProgressBar->value()));
        if (shown.size() == 4) mx::store(web_transfer_percent, 10);  // from now on it runs ahead
        if (shown.size() == 8) svc::snap(&t, "transfer");
        if (shown.size() == 12) mx::store(web_transfer_percent, 98);  // and stops at 100
        // A web_command of 0 means the transfer has ended; this is what lets ShowTransfer()
        // return.
        if (shown.size() == 20) mx::store(web_command, 0);
    });
    sampler.start(250);
    desk.shell->ShowTransfer(QStringLiteral("Server Transfer"), 1, 4);
    sampler.stop();
    // Guards the indexes below, the highest of which is 18.
    QVERIFY(shown.size() >= 19);
    QCOMPARE(shown[2], 0);  // no progress reported: no pseudo steps either
    // Index 10 is the 11th sample, seven ticks or about 1.75 s after 10 % was reported. By then
    // the bar has to be past 10 but no further than 18.
    QVERIFY2(shown[10] > 10 && shown[10] <= 10 + 8, qPrintable(QString::number(shown[10])));
    QCOMPARE(shown[18], 100);
    // Both counters must be back at zero after the dialog closes, so the next transfer does not
    // begin with old pseudo steps.
    QCOMPARE(t.PseudoStep, 0);
    QCOMPARE(t.PseudoTotal, 0);

    // Cancel: "Cancel..." and the cancel request; the dialog waits until the thread took it.
    mx::store(web_command, int(WEB_UPLOAD));
    // Plays the transfer thread: it waits for the cancel request, lets 300 ms pass as if finishing
    // its work, and then clears web_command. It has to be a separate thread, because this one is
    // held inside ShowTransfer().
    std::thread worker([] {
        while (mx::load(web_command) != WEB_CANCEL) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        mx::store(web_command, 0);
    });
    // Set up before the call, since ShowTransfer() does not return until the click has been dealt
    // with.
    QTimer::singleShot(600, [&] { t.Cancel->click(); });
    desk.shell->ShowTransfer(QStringLiteral("Server Transfer"), 1);
    worker.join();
    QCOMPARE(t.TransferLabel->text(), QStringLiteral("Cancel..."));
    QCOMPARE(mx::load(web_command), 0);
    mx::store(web_transfer_percent, 0);
}

void TestShellMain::aboutBoxAndHelp()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", "")), desk.sim->error().c_str());
    QStringList opened;
    // Replaces the desktop call with one that notes the address or path, so the test can compare
    // what would have been opened.
    shell::set_desktop_opener([&](const QString &p) { opened << p; });
    TFormShell &shell = *desk.shell;
    QCOMPARE(named<TAboutBox>(shell, "AboutBox")->windowTitle(), QStringLiteral("About TAVO-Shell Wireless"));
    QVERIFY(named<TAboutBox>(shell, "AboutBox")
                ->InfoZeile->text()
                .startsWith(QStringLiteral("TAVO-Shell Wireless V2.06.01 ")));
    QCOMPARE(named<TAboutBox>(shell, "AboutBox")->OKButton->text(), QStringLiteral("&OK"));

    // A picture and a link file of the program folder; only web addresses are opened.
    QString folder = desk.dir.path() + QLatin1Char('/');
    QImage(16, 16, QImage::Format_RGB32).save(folder + QStringLiteral("about.bmp"), "BMP");
    const struct {
        const char *file, *shown, *opens;
    } links[] = {
        {"http://www.example.org/loggers\r\nWater Works\r\n", "www.example.org/loggers",
         "http://www.example.org/loggers"},
        {"www.example.org\nX\n", "www.example.org", "http://www.example.org"},
        {"file:///etc/passwd\n\n", "file:///etc/passwd", nullptr},
    };
    for (const auto &l : links) {
        // Truncated for each case, so no rest of a longer earlier text remains. The box is built
        // after the file is written and therefore shows the new content.
        QFile f(folder + QStringLiteral("ablink.dat"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(l.file);
        f.close();
        TAboutBox box;
        box.show();
        svc::snap(&box, "about");
        QVERIFY(box.Link->text().contains(QLatin1String(l.shown)));
        opened.clear();
        QTest::mouseClick(box.Link, Qt::LeftButton);
        QCOMPARE(opened, l.opens ? QStringList{QLatin1String(l.opens)} : QStringList{});
        if (QByteArray(l.file).contains("Water"))
            QCOMPARE(box.ProjektLabel->text(), QStringLiteral("Water Works"));
        // A second line of just "X" is not shown as the project name; the label reads TAVO-Shell
        // instead.
        if (QByteArray(l.file).contains("\nX\n")) QCOMPARE(box.ProjektLabel->text(), QStringLiteral("TAVO-Shell"));
    }

    // Help: the manual of the language in the program folder, or an error box naming it.
    QString manual = folder + QStringLiteral("TAVO_Shell_English_150.pdf");
    opened.clear();
    shell.HelpClick();
    QCOMPARE(QString::fromStdString(rec.last_text()), QStringLiteral("Help File '%1' not found").arg(manual));
    QVERIFY(opened.isEmpty());
    // An empty file is enough, because Help is tested for finding the name and not for reading the
    // content. The temporary QFile closes it at the end of the statement.
    QFile(manual).open(QIODevice::WriteOnly);
    shell.HelpClick();
    QCOMPARE(opened, QStringList{manual});
}

// The upload's lost connection is an error; the parameter and internet transfers ask with a
// warning. Each is asked from the thread that asks it in the program.
void TestShellMain::retryQuestionIcons()
{
    // No recorder is used here, so the program's own handlers show real message boxes whose icon
    // and title can be read.
    shell::install_message_handlers();
    const struct {
        const char *caption, *text;
        bool engine_thread;
        QMessageBox::Icon icon;
    } cases[] = {
        {Bk_u[20], Bk_u[19], true, QMessageBox::Critical},
        {Tavo[102], Tavo[101], false, QMessageBox::Warning},
        {Tavo[96], Tavo[95], false, QMessageBox::Warning},
    };
    for (const auto &c : cases) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QTimer poll;
        // The question blocks until it is answered, so a timer looks for the modal box every 20
        // ms, notes its icon and title and presses Cancel. Until the box is up there is nothing to
        // do.
        connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) return;
            icon = box->icon();
            title = box->windowTitle();
            box->button(QMessageBox::Cancel)->click();
        });
        poll.start(20);
        // -1 means not answered yet. It is atomic because the asking thread may write it while
        // this thread reads it.
        std::atomic<int> answer{-1};
        if (c.engine_thread) {
            std::thread asker([&] { answer = msg_question(MSG_Q_RETRYCANCEL, c.caption, c.text); });
            // The box is shown and answered through this thread's event loop. Joining the asker at
            // once would stop that loop and leave both threads waiting for each other, so the join
            // comes after the answer.
            QVERIFY(wait_until([&] { return answer != -1; }, 10000));
            asker.join();
        } else {
            answer = msg_question(MSG_Q_RETRYCANCEL, c.caption, c.text);
        }
        QCOMPARE(answer.load(), int(MSG_ID_CANCEL));
        QCOMPARE(title, QString::fromLatin1(c.caption));
        QCOMPARE(icon, c.icon);
    }
    // A box's title names the program and the level, not the executable's full path (which a
    // title bar cuts before the level).
    QString title;
    // Scheduled before Message(), which returns only after the box has been closed.
    QTimer::singleShot(100, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            box->accept();
        }
    });
    Message(MSG_ERROR, "%s", "a box");
    QCOMPARE(title, QStringLiteral("TAVO-Shell Wireless") + QString::fromLatin1(Mess[LANG_MESS_ERROR]));
    // The library's own caption begins with a path, which shows that the title above was put
    // together by the program's handler.
    QVERIFY(QString::fromLocal8Bit(msg_caption(MSG_ERROR)).startsWith(QLatin1Char('/')));  // the library's own
    // The handlers belong to the process, not to a window, so they are taken out again before the
    // next test.
    msg_set_question_handler(nullptr);
    msg_set_box_handler(nullptr);
    msg_set_beep_handler(nullptr);
}

// One logger is taken through the steps a user would take: found by radio, selected, identified,
// uploaded, exported. The later steps need the earlier ones, as Upload is checked to be enabled
// once Identify has finished.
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
        // At least two loggers have to be listed first, as the selection below must choose between
        // them.
        QVERIFY(wait_until([&] { return named<QListWidget>(shell, "LoggerList")->count() >= 2; }, 15000));
        QVERIFY(wait_until([&] { return named<QPushButton>(shell, "Identify")->isEnabled(); }, 5000));
        // The check stops one digit short of the full number, because whichever logger was heard
        // first may be the selected one.
        QVERIFY2(
            named<QGroupBox>(shell, "HistoryFrame")->title().startsWith(QStringLiteral("Selected Logger: #01A2B")),
            qPrintable(named<QGroupBox>(shell, "HistoryFrame")->title()));

        // Pick the plain logger explicitly.
        for (int i = 0; i < named<QListWidget>(shell, "LoggerList")->count(); ++i)
            if (named<QListWidget>(shell, "LoggerList")->item(i)->text().startsWith(QStringLiteral("#01A2B3")))
                named<QListWidget>(shell, "LoggerList")->setCurrentRow(i);
        QCOMPARE(named<QGroupBox>(shell, "HistoryFrame")->title(), QStringLiteral("Selected Logger: #01A2B3"));

        flow_of<shell::IdentifyFlow>(shell, "IdentifyFlow").click();
        QString history = history_text(shell);
        QVERIFY2(history.contains(QStringLiteral("Found Logger: 'Tank 1' V4.5 (4 Channels) (Typ:")),
                 qPrintable(history));
        QVERIFY(history.contains(QStringLiteral(" - Logging Period 10 min")));
        // The title changes from Selected to Current once the logger has answered.
        QCOMPARE(named<QGroupBox>(shell, "HistoryFrame")->title(), QStringLiteral("Current Logger: #01A2B3"));
        QVERIFY(named<QPushButton>(shell, "Upload")->isEnabled());
        // File and folder names drop the leading zero of the number: #01A2B3 is stored under
        // 1A2B3.
        QVERIFY(QFileInfo::exists(dir.path() + QStringLiteral("/temp/1A2B3.tmp")));
        QVERIFY(
            !QDir(dir.path() + QStringLiteral("/DATA/1A2B3/par")).entryList({QStringLiteral("*.z2p")}).isEmpty());

        // Part of the memory was uploaded before: the type question comes; take the full upload.
        answer_next_dialog(QStringLiteral("FullUpload"));
        flow_of<shell::UploadFlow>(shell, "UploadFlow").uploadClick();
        history = history_text(shell);
        QVERIFY2(history.contains(QStringLiteral("-> Exported Data to '")), qPrintable(history));
        QStringList raws =
            QDir(dir.path() + QStringLiteral("/DATA/1A2B3/raw")).entryList({QStringLiteral("1A2B3_*.z2d")});
        QCOMPARE(raws.size(), 1);
        QStringList csvs = QDir(dir.path() + QStringLiteral("/EXPORT")).entryList({QStringLiteral("*.csv")});
        QCOMPARE(csvs.size(), 1);
        // The export takes its name from the raw data file, so the two differ in folder and
        // extension alone.
        QCOMPARE(QFileInfo(csvs[0]).completeBaseName(), QFileInfo(raws[0]).completeBaseName());

        if (qEnvironmentVariableIsSet("TAVO_SCREENSHOT"))
            shell.grab().save(qEnvironmentVariable("TAVO_SCREENSHOT"));
        shell.close();
    }
    // Checked after the block above has closed and destroyed the window, since closing is what
    // writes the settings.
    QVERIFY2(QFileInfo::exists(dir.path() + QStringLiteral("/tavoshell.ini")), "settings written at close");
}

QTEST_MAIN(TestShellMain)
#include "test_shell_main.moc"
