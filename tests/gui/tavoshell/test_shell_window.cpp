// The main window as a daily user meets it: its size, place and splitters come back at the next
// start, the list keeps its marks in sight at any width, and a lost dongle shows at once (lamp,
// status bar, radio buttons with a hint, history) and is forgotten when it is back.
#include "TFormShell.h"
#include "TPathSelForm.h"
#include "TSettingsForm.h"
#include "TTerminalForm.h"
#include "msg_recorder.h"
#include "sim_runner.h"
#include "shell_loggerlist.h"
#include "shell_test_support.h"
#include "shell_windows.h"
#include "test_setup_support.h"

#include <merix/atomic.hpp>
#include <merix/merix.h>

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTest>

#include <thread>

namespace {

qint64 lamp(const TFormShell &s) { return named<QLabel>(s, "StatusPanel0")->pixmap().cacheKey(); }

// The link handler is called on a library thread, with the state word already changed.
void report_link(int state, const char *text)
{
    std::thread([state, text] {
        mx::store(pro_link_state, state);
        TFormShell::LinkHandler(state, text);
    }).join();
}

}  // namespace

class TestShellWindow : public QObject {
    Q_OBJECT
private slots:
    void sizePlaceAndSplittersComeBack();
    void rowsKeepTheirMarks_data();
    void rowsKeepTheirMarks();
    void lostDongle();
    void simulatorStoppedAndStartedAgain();
    void pathSelector();
    void windowsOpenOnTheScreen();
};

void TestShellWindow::sizePlaceAndSplittersComeBack()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", svc::logger("01A2B3", 0, R"(, "alarm_active": true)"))),
             desk.sim->error().c_str());
    QVERIFY(desk.waitForLoggers(1));
    TFormShell &shell = *desk.shell;
    QVERIFY(named<QSplitter>(shell, "ShellSplitter")->handleWidth() >= 6);
    QVERIFY(!shell.windowIcon().pixmap(32).isNull());  // the program's icon, drawn
    shell.resize(1100, 700);
    QTest::qWait(50);
    named<QSplitter>(shell, "ShellSplitter")->setSizes({800, 200});
    QVERIFY(wait_until(
        [&] {
            return named<QListWidget>(shell, "LoggerList")->count() == 1 &&
                   named<QListWidget>(shell, "LoggerList")->item(0)->text().contains(QStringLiteral("<ALARM>"));
        },
        5000));
    svc::snap(&shell, "narrow_list");
    const QList<int> sizes = named<QSplitter>(shell, "ShellSplitter")->sizes();
    shell.close();

    const QString folder = desk.dir.path() + QLatin1Char('/');
    QFile ini(folder + QStringLiteral("tavoshell.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll().count('\n'), 13);
    QVERIFY(QFile::exists(folder + QStringLiteral("tavoshell_window.ini")));

    desk.shell = std::make_unique<TFormShell>(QStringList{});
    desk.shell->show();
    QCOMPARE(desk.shell->size(), QSize(1100, 700));
    QCOMPARE(named<QSplitter>(*desk.shell, "ShellSplitter")->sizes(), sizes);
    desk.shell->close();

    // A damaged file leaves the design layout, as far as the screen has room for it.
    QFile state(folder + QStringLiteral("tavoshell_window.ini"));
    QVERIFY(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
    state.write("[General]\ngeometry=@ByteArray(garbage)\nsplitter=@ByteArray(\\x1\\x2)\n");
    state.close();
    desk.shell = std::make_unique<TFormShell>(QStringList{});
    QCOMPARE(desk.shell->size(), QSize(865, 482).boundedTo(shell::screen_room(desk.shell.get())));
}

void TestShellWindow::rowsKeepTheirMarks_data()
{
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<int>("width");  // in characters of the list's font
    const QStringList alarm{QStringLiteral("#01A2B3 -73dBm MSG "), QStringLiteral("A rather long logger name"),
                            QStringLiteral(" <ALARM>")};
    QTest::newRow("room for all") << alarm << 80;
    QTest::newRow("name elided") << alarm << 36;
    QTest::newRow("no room for the name") << alarm << 10;
    QTest::newRow("no alarm") << QStringList{alarm[0], alarm[1], QString()} << 30;
}

void TestShellWindow::rowsKeepTheirMarks()
{
    QFETCH(QStringList, parts);
    QFETCH(int, width);
    QFontMetrics fm(QFont(QStringLiteral("Monospace")));
    const int pixels = width * fm.horizontalAdvance(QLatin1Char('M'));
    const QString row = shell::LoggerListFlow::elidedRow(fm, parts, pixels);
    QVERIFY2(row.startsWith(parts[0]) && row.endsWith(parts[2]), qPrintable(row));
    if (fm.horizontalAdvance(parts.join(QString())) <= pixels) QCOMPARE(row, parts.join(QString()));
    else if (fm.horizontalAdvance(parts[0] + parts[2]) < pixels)
        QVERIFY2(fm.horizontalAdvance(row) <= pixels, qPrintable(row));
}

void TestShellWindow::lostDongle()
{
    MsgRecorder rec;
    vp_dinfo_init();  // no logger identified before
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", svc::logger("01A2B3"))), desk.sim->error().c_str());
    QVERIFY(desk.waitForLoggers(1));
    QVERIFY(desk.identify(QStringLiteral("#01A2B3")));
    TFormShell &shell = *desk.shell;
    QVERIFY(named<QPushButton>(shell, "Identify")->isEnabled());
    const QString uploadHint = named<QPushButton>(shell, "Upload")->toolTip();
    QCOMPARE(lamp(shell), shell.lampPicture(TFormShell::Lamp::Idle).cacheKey());

    report_link(PRO_LINK_LOST, "dongle lost (test)");
    QVERIFY(wait_until([&] { return lamp(shell) == shell.lampPicture(TFormShell::Lamp::Lost).cacheKey(); }, 1000));
    QCOMPARE(named<QLabel>(shell, "StatusPanel1")->text(), QStringLiteral("Dongle lost"));
    QCOMPARE(named<QLabel>(shell, "StatusPanel2")->text(), QStringLiteral("dongle lost (test)"));
    for (QPushButton *b : {named<QPushButton>(shell, "Identify"), named<QPushButton>(shell, "Upload"),
                           named<QPushButton>(shell, "Measure"), named<QPushButton>(shell, "Parameters"),
                           named<QPushButton>(shell, "Coefficients")}) {
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(b->toolTip().contains(QStringLiteral("USB-Dongle")));
    }
    QVERIFY(named<QPushButton>(shell, "SavedData")->isEnabled() &&
            named<QPushButton>(shell, "Setup")->isEnabled() && named<QPushButton>(shell, "Quit")->isEnabled());
    QVERIFY(history_text(shell).endsWith(QStringLiteral("-> USB-Dongle lost")));

    // Reconnecting: the status bar follows, the history does not repeat itself.
    report_link(PRO_LINK_RECONNECTING, "");
    QVERIFY(wait_until(
        [&] { return named<QLabel>(shell, "StatusPanel1")->text() == QStringLiteral("Reconnecting..."); }, 1000));
    QCOMPARE(history_text(shell).count(QStringLiteral("-> USB-Dongle lost")), 1);

    report_link(PRO_LINK_UP, "dongle back (test)");
    QVERIFY(wait_until([&] { return lamp(shell) == shell.lampPicture(TFormShell::Lamp::Idle).cacheKey(); }, 1000));
    QVERIFY(named<QLabel>(shell, "StatusPanel1")->text().isEmpty());
    QVERIFY(named<QPushButton>(shell, "Identify")->isEnabled() &&
            named<QPushButton>(shell, "Upload")->isEnabled());  // the identified logger is still current
    QCOMPARE(named<QPushButton>(shell, "Upload")->toolTip(), uploadHint);
    QVERIFY(history_text(shell).endsWith(QStringLiteral("-> USB-Dongle back")));

    // A change the handler did not bring shows at the next tick; buttons disabled before stay so.
    shell.EnableLoggerButtons(false);
    mx::store(pro_link_state, PRO_LINK_LOST);
    QVERIFY(wait_until([&] { return lamp(shell) == shell.lampPicture(TFormShell::Lamp::Lost).cacheKey(); }, 2000));
    mx::store(pro_link_state, PRO_LINK_UP);
    QVERIFY(wait_until([&] { return lamp(shell) == shell.lampPicture(TFormShell::Lamp::Idle).cacheKey(); }, 2000));
    QVERIFY(named<QPushButton>(shell, "Identify")->isEnabled());
    QVERIFY(!named<QPushButton>(shell, "Upload")->isEnabled());
}

// The real thing: the simulator (the dongle's serial server) goes away and comes back on the same
// port; the library notices both, the window follows.
void TestShellWindow::simulatorStoppedAndStartedAgain()
{
    MsgRecorder rec;
    vp_dinfo_init();
    const std::string world = svc::world("868MHz", "3.00", svc::logger("01A2B3"));
    svc::Desk desk;
    QVERIFY2(desk.start(world), desk.sim->error().c_str());
    QVERIFY(desk.waitForLoggers(1));
    TFormShell &shell = *desk.shell;
    const std::string url = desk.sim->url();
    const std::string port = url.substr(url.rfind(':') + 1);

    desk.sim->stop();
    QVERIFY(
        wait_until([&] { return lamp(shell) == shell.lampPicture(TFormShell::Lamp::Lost).cacheKey(); }, 15000));
    QVERIFY(history_text(shell).contains(QStringLiteral("-> USB-Dongle lost")));
    QVERIFY(!named<QPushButton>(shell, "Identify")->isEnabled());
    // The library goes on looking for it, and the status bar says so.
    QVERIFY(wait_until(
        [&] { return named<QLabel>(shell, "StatusPanel1")->text() == QStringLiteral("Reconnecting..."); }, 3000));
    svc::snap(&shell, "dongle_lost");

    // The setup while the dongle is away: the service actions wait (each keeps its state for
    // the dongle's return), and switching the radios says once why it could not.
    rec.clear();
    bool serviceEnabled = true, terminalKept = false;
    svc::on_next_modal<TSettingsForm>([&](TSettingsForm *f) {
        serviceEnabled = f->ServiceGroup->isEnabled();
        terminalKept = f->TerminalButton->isEnabledTo(f->ServiceGroup);
        svc::snap(f, "setup_dongle_lost");
        f->RadioShutdownClick();
        f->CancelClick();
    });
    shell.SetupClick();
    QVERIFY(!serviceEnabled);
    QVERIFY(terminalKept);
    QCOMPARE(rec.boxes().size(), size_t(1));
    QVERIFY2(QString::fromStdString(rec.last_text()).startsWith(QStringLiteral("The dongle is lost")),
             rec.last_text().c_str());

    auto again = SimRunner::from_json(world, {"--fast", "--port", port});
    QVERIFY2(again->start(), again->error().c_str());
    QVERIFY(
        wait_until([&] { return lamp(shell) == shell.lampPicture(TFormShell::Lamp::Idle).cacheKey(); }, 30000));
    QVERIFY(history_text(shell).endsWith(QStringLiteral("-> USB-Dongle back")));
    QVERIFY(wait_until(
        [&] {
            return named<QListWidget>(shell, "LoggerList")->count() >= 1 &&
                   named<QPushButton>(shell, "Identify")->isEnabled();
        },
        15000));
    QVERIFY(shell.SettingsForm->ServiceGroup->isEnabled());
}

// The folder chooser of the setup: room for a path, the folder set at first, sortable columns,
// and a folder typed into the line (also one the tree has not shown yet).
void TestShellWindow::pathSelector()
{
    MsgRecorder rec;
    QTemporaryDir dir;
    for (const char *f : {"b/deep/er", "a", "c"}) QDir(dir.path()).mkpath(QLatin1String(f));
    TPathSelForm sel;
    sel.setDirectory(dir.filePath(QStringLiteral("b/deep")));
    sel.show();
    QVERIFY(sel.width() >= 500 && sel.height() >= 400);
    QCOMPARE(sel.PathEdit->text(), QDir::toNativeSeparators(dir.filePath(QStringLiteral("b/deep"))));
    QVERIFY(!sel.PathEdit->isReadOnly());
    QVERIFY(sel.DirectoryList->isSortingEnabled() && !sel.DirectoryList->isHeaderHidden());
    // The date column holds its dates whole.
    QVERIFY(wait_until(
        [&] { return !sel.DirectoryList->currentIndex().siblingAtColumn(3).data().toString().isEmpty(); }, 3000));
    const QString date = sel.DirectoryList->currentIndex().siblingAtColumn(3).data().toString();
    QVERIFY2(sel.DirectoryList->columnWidth(3) > sel.DirectoryList->fontMetrics().horizontalAdvance(date),
             qPrintable(date));
    svc::snap(&sel, "path_selector");
    QVERIFY(wait_until(
        [&] { return sel.DirectoryList->currentIndex().data().toString() == QLatin1String("deep"); }, 3000));

    sel.PathEdit->setText(dir.filePath(QStringLiteral("missing")));
    sel.OKButtonClick();
    QCOMPARE(sel.Result, 0);
    QCOMPARE(QString::fromStdString(rec.last_text()),
             QStringLiteral("Folder '%1' not found").arg(dir.filePath(QStringLiteral("missing"))));

    sel.PathEdit->setText(dir.filePath(QStringLiteral("c")));
    QTest::keyClick(sel.PathEdit, Qt::Key_Return);
    QCOMPARE(sel.DirectoryList->currentIndex().data().toString(), QStringLiteral("c"));
    sel.PathEdit->setText(dir.filePath(QStringLiteral("b/deep/er")));
    sel.OKButtonClick();
    QCOMPARE(sel.Result, 1);
    QCOMPARE(sel.Directory, dir.filePath(QStringLiteral("b/deep/er")));
}

// The terminal opens wholly on the screen, also beside a main window pushed to its corner, and
// no wider than the screen.
void TestShellWindow::windowsOpenOnTheScreen()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", "")), desk.sim->error().c_str());
    TFormShell &shell = *desk.shell;
    const QRect area = shell.screen()->availableGeometry();
    shell.move(area.right() - 200, area.bottom() - 150);
    TTerminalForm terminal(&shell);
    terminal.resize(area.width() + 300, 200);  // as a larger screen left it
    terminal.Open();
    QVERIFY(terminal.isVisible());
    QVERIFY2(area.contains(terminal.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                     .arg(terminal.x())
                                                                     .arg(terminal.y())
                                                                     .arg(terminal.width())
                                                                     .arg(terminal.height())));
    terminal.close();
}

QTEST_MAIN(TestShellWindow)
#include "test_shell_window.moc"
