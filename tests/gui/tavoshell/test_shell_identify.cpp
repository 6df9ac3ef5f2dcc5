// Identify: the status report's exact lines and thresholds for records set up by the test, and
// the whole identification against the simulator (separator line, captions, buttons, name in
// the list, parameters on disk, a logger that does not answer).
#include "TFormShell.h"
#include "shell_identify.h"
#include "TTransfer.h"
#include "msg_recorder.h"
#include "shell_test_support.h"
#include "test_setup_support.h"

#include <merix/merix.h>

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

// Counts are seconds from 01.01.1998 00:00:00: 473385600 / 86400 = 5479 days, which is 15 years
// with the four leap days of 2000 to 2012.
constexpr uint32_t PC_TIME = 473385600;  // 01.01.2013 00:00:00

// Expected dates go through the library's own conversion and formatter, so the cases below state
// clock counts and not date strings.
QString time_long(uint32_t count)
{
    htime t;
    sek_2_datum(count, &t);
    return QString::fromLatin1(get_htime_str(2, &t));
}

// Whether the busy lamp was red when the progress dialog showed.
class LampAtShow : public QObject {
public:
    // The shell must outlive this object, as the destructor looks the dialog up again. The test
    // declares it after the desk, so it is destroyed first.
    explicit LampAtShow(TFormShell &shell) : shell_(shell)
    {
        named<TTransfer>(shell, "Transfer")->installEventFilter(this);
    }
    ~LampAtShow() override { named<TTransfer>(shell_, "Transfer")->removeEventFilter(this); }
    bool shown = false, red = false;

protected:
    // A filter sees the event before the dialog handles it, so the lamp is read at the moment of
    // showing. Only the first show counts; a later one cannot overwrite the result.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show && !shown) {
            shown = true;
            // Equal cache keys mean that both pixmaps share the same data. This is a test of
            // identity, not of pixels: a picture drawn anew with the same look would not match.
            red = named<QLabel>(shell_, "StatusPanel0")->pixmap().cacheKey() ==
                  shell_.lampPicture(TFormShell::Lamp::Busy).cacheKey();
        }
        // False lets the event go on to the dialog, which would otherwise not get it.
        return false;
    }

private:
    TFormShell &shell_;
};

// The record of a plain logger as identify decodes it.
void plain_record()
{
    // Starts from a fresh global record, so no tweak of the case before is carried into the next
    // one.
    vp_dinfo_init();
    vp_dinfo_t &d = vp_dinfo;
    d.nodeinfo.valid = 1;
    d.nodeinfo.pc_time = PC_TIME;
    d.osdata.sno = 0x01A2B3;
    d.osdata.tk_flag = 18;
    d.osdata.anz_lkan = 4;
    // One hex digit for each part of the version: 0x45 is reported as V4.5.
    d.dyn.deviceversion = 0x45;
    d.dyn.devicezeit = PC_TIME + 5;
    // 524288 / 1024 gives the 512 kB of the report; 5000 bytes of it are 0.95%, and 3000 bytes are
    // 0.57%.
    d.dyn.flash_size = 524288;
    d.dyn.flash_sapos = 5000;
    d.dyn.rtc_incpos = 3000;
    d.dyn.next_wake = 77;
    d.userdata.periode = 600;
    std::snprintf(d.userdata.loggername, sizeof d.userdata.loggername, "Tank 1");
}

// The report of plain_record() without a separator, with an empty line at each end. Cases replace
// entries by index (2 clock, 3 deviation, 4 memory, 5 uploaded), so a line added here shifts those
// indexes.
QStringList
plain_report(const QString &found = QStringLiteral("Found Logger: 'Tank 1' V4.5 (4 Channels) (Typ:18)"))
{
    return {QString(),
            found,
            QStringLiteral(" - Logger's Clock: ") + time_long(PC_TIME + 5),
            QStringLiteral(" - Deviation to PC's Clock: 5 sec"),
            QStringLiteral(" - Memory Size: 512 kB, 0.95% full (5000 Bytes)"),
            QStringLiteral(" - Already uploaded Data: 0.57% (3000 Bytes)"),
            QStringLiteral(" - Logging Period 10 min"),
            QStringLiteral(" - Next Wake in: 77 sec"),
            QString()};
}

const QString CORRUPT = QStringLiteral("   *** ERROR: FLASH MEMORY CORRUPT ***");

}  // namespace

// Both tests work on the one global vp_dinfo, so each sets it up for itself and neither relies on
// what the other leaves behind.
class TestShellIdentify : public QObject {
    Q_OBJECT
private slots:
    void reportLinesAndThresholds();
    void identifyAgainstTheSimulator();
};

void TestShellIdentify::reportLinesAndThresholds()
{
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", "")), desk.sim->error().c_str());
    TFormShell &shell = *desk.shell;
    // With the timer stopped, no periodic refresh can write to the history between setting its
    // text and comparing it. The wait after it lets events that are already queued run first.
    named<QTimer>(shell, "ShellTimer")->stop();
    QTest::qWait(100);

    struct Case {
        const char *name;
        std::function<void(vp_dinfo_t &)> tweak;
        // Serial of the logger reported before. The separator is expected when it differs from the
        // record's 0x01A2B3.
        uint32_t previous;
        QStringList lines;
        QStringList sounds;
        int errorBeeps;
        QString box;  // the warning shown, if any
    };
    // %1 is the PC time at which the logger's clock stood at 0, %2 the signed deviation. With a
    // clock of 157679999 that is 473385600 - 157679999 = 315705601, or 03.01.2008 00:00:01, and
    // -315705601 sec.
    const QString resetBox =
        QStringLiteral("Logger's Clock was reset: %1\n(Deviation Logger's Clock to PC's Clock: %2 sec)");
    QStringList dashed = plain_report();
    // The separator comes after the leading empty line, not before it.
    dashed.insert(1, QString(116, QLatin1Char('-')));
    QStringList sdi12 = {QString(), QString(116, QLatin1Char('-')),
                         QStringLiteral("Found Logger: 'Tank 1' V4.5 (4 Channels) (Typ:18)"),
                         QStringLiteral("   *** SDI12-Sensor ***"), QString()};
    QStringList huge = plain_report();
    // Kilobytes are cut off, not rounded: 16777215 / 1024 is 16383.999 and shows as 16383.
    // Percentages are rounded: 0.0298 shows as 0.03.
    huge[4] = QStringLiteral(" - Memory Size: 16383 kB, 0.03% full (5000 Bytes)");
    huge[5] = QStringLiteral(" - Already uploaded Data: 0.02% (3000 Bytes)");
    huge << CORRUPT << QString();
    QStringList empty = plain_report();
    // The percentages are 0.00 while the byte counts still show the record's values.
    empty[4] = QStringLiteral(" - Memory Size: 0 kB, 0.00% full (5000 Bytes)");
    empty[5] = QStringLiteral(" - Already uploaded Data: 0.00% (3000 Bytes)");
    empty << CORRUPT << QString();
    QStringList active = plain_report();
    active << QStringLiteral("   *** <ALARM ACTIVE> ***") << QString();
    QStringList past = plain_report();
    past << QStringLiteral("   *** (ALARM) (in data, currently not active) ***") << QString();
    QStringList reset = plain_report();
    // The limit is 5 * 365 * 86400 = 157680000 seconds. One second less counts as a reset; the
    // limit itself, in notReset, does not.
    reset[2] = QStringLiteral(" - Logger's Clock: ") + time_long(157679999);
    // The cast keeps the subtraction signed. With the unsigned PC_TIME the negative deviation
    // would wrap to a large positive number.
    reset[3] = QStringLiteral(" - Deviation to PC's Clock: %1 sec").arg(157679999 - int(PC_TIME));
    QStringList notReset = reset;
    notReset[2] = QStringLiteral(" - Logger's Clock: ") + time_long(157680000);
    notReset[3] = QStringLiteral(" - Deviation to PC's Clock: %1 sec").arg(157680000 - int(PC_TIME));

    const Case cases[] = {
        {"same logger again: no separator", [](vp_dinfo_t &) {}, 0x01A2B3, plain_report(), {}, 0, {}},
        {"another logger: separator", [](vp_dinfo_t &) {}, 0x01A2B4, dashed, {}, 0, {}},
        {"one channel",
         [](vp_dinfo_t &d) { d.osdata.anz_lkan = 1; },
         0x01A2B3,
         plain_report(QStringLiteral("Found Logger: 'Tank 1' V4.5 (1 Channel) (Typ:18)")),
         {},
         0,
         {}},
        {"no channel",
         [](vp_dinfo_t &d) { d.osdata.anz_lkan = 0; },
         0x01A2B3,
         plain_report(QStringLiteral("Found Logger: 'Tank 1' V4.5 (0 Channel) (Typ:18)")),
         {},
         0,
         {}},
        {"SDI-12 sensor: no further checks",
         [](vp_dinfo_t &d) {
             d.dyn.flash_size = 255;
             // In a plain record an active alarm brings a sound and so early a clock a warning
             // box. Here neither may appear, nor any of the lines on memory and clock.
             d.dyn.alarmzustand = 0x80;
             d.dyn.devicezeit = 100;
         },
         0,
         sdi12,
         {},
         0,
         {}},
        {"memory size beyond 0xFFFFFE",
         [](vp_dinfo_t &d) { d.dyn.flash_size = 16777215; },
         0x01A2B3,
         huge,
         {},
         1,
         {}},
        {"memory size 0: no division", [](vp_dinfo_t &d) { d.dyn.flash_size = 0; }, 0x01A2B3, empty, {}, 1, {}},
        {"alarm active now",
         [](vp_dinfo_t &d) { d.dyn.alarmzustand = 0x81; },
         0x01A2B3,
         active,
         {QStringLiteral("ALARM_LANG")},
         0,
         {}},
        {"alarm in the data",
         [](vp_dinfo_t &d) { d.dyn.alarmzustand = 0x01; },
         0x01A2B3,
         past,
         {QStringLiteral("ALARM_PING")},
         0,
         {}},
        {"clock reset",
         [](vp_dinfo_t &d) { d.dyn.devicezeit = 157679999; },
         0x01A2B3,
         reset,
         {},
         0,
         resetBox.arg(time_long(PC_TIME - 157679999)).arg(157679999 - int(PC_TIME))},
        {"clock set after 5 years",
         [](vp_dinfo_t &d) { d.dyn.devicezeit = 157680000; },
         0x01A2B3,
         notReset,
         {},
         0,
         {}},
        {"a line break in the name forges no line",
         [](vp_dinfo_t &d) { std::snprintf(d.userdata.loggername, sizeof d.userdata.loggername, "Tank\n1"); },
         0x01A2B3,
         plain_report(QStringLiteral("Found Logger: 'Tank\\x0A1' V4.5 (4 Channels) (Typ:18)")),
         {},
         0,
         {}},
    };
    // Both recorders are made anew for each case, so sounds, beeps and boxes are counted for that
    // case alone.
    for (const Case &c : cases) {
        MsgRecorder rec;
        SoundLog sounds;
        plain_record();
        c.tweak(vp_dinfo);
        named<QPlainTextEdit>(shell, "HistoryMemo")->setPlainText(QStringLiteral("before"));
        flow_of<shell::IdentifyFlow>(shell, "IdentifyFlow").report(c.previous);
        QStringList lines = history_text(shell).split(QLatin1Char('\n')).mid(1);
        QVERIFY2(lines == c.lines,
                 qPrintable(QString::fromLatin1(c.name) + QStringLiteral(":\n") + lines.join('\n')));
        QVERIFY2(sounds.names == c.sounds, c.name);
        // A clip that cannot play (no audio device here) beeps instead: counted only without clips.
        std::vector<int> beeps = rec.beeps();
        if (c.sounds.isEmpty())
            QVERIFY2(std::count(beeps.begin(), beeps.end(), int(MSG_BEEP_ERROR)) == c.errorBeeps, c.name);
        if (c.box.isEmpty()) {
            QVERIFY2(rec.boxes().empty(), c.name);
        } else {
            // The size is checked first because a failed QCOMPARE leaves the function, so
            // boxes()[0] is not reached on an empty list.
            QCOMPARE(rec.boxes().size(), size_t(1));
            QCOMPARE(rec.boxes()[0].level, int(MSG_WARNING));
            QCOMPARE(QString::fromStdString(rec.boxes()[0].text), c.box);
        }
    }
}

void TestShellIdentify::identifyAgainstTheSimulator()
{
    MsgRecorder rec;
    // Clears the record that the other test left marked valid, before the shell starts and could
    // take it for a current logger.
    vp_dinfo_init();
    svc::Desk desk;
    QVERIFY2(desk.start("{ \"loggers\": [ " + svc::logger("01A2B3") + ", " + svc::logger("01A2B4") + " ] }"),
             desk.sim->error().c_str());
    QVERIFY(desk.waitForLoggers(2));
    TFormShell &shell = *desk.shell;
    const QString dashes(116, QLatin1Char('-'));
    QCOMPARE(shell.windowTitle(), QStringLiteral("TAVO-Shell Wireless V2.06.01"));

    QVERIFY(desk.identify(QStringLiteral("#01A2B3")));
    QCOMPARE(named<QGroupBox>(shell, "HistoryFrame")->title(), QStringLiteral("Current Logger: #01A2B3"));
    QCOMPARE(shell.windowTitle(), QStringLiteral("ZE-Reriv2 #01A2B3 Wireless"));  // once, no product name appended
    // sel_sno names a logger that is selected but not yet identified, so success sets it back to
    // 0.
    QCOMPARE(vp_dinfo.nodeinfo.sel_sno, 0u);
    QVERIFY(named<QPushButton>(shell, "Measure")->isEnabled() &&
            named<QPushButton>(shell, "Parameters")->isEnabled() &&
            named<QPushButton>(shell, "Synchronise")->isEnabled());
    QCOMPARE(history_text(shell).count(dashes), 1);
    QVERIFY(history_text(shell).contains(QStringLiteral("Found Logger: 'L01A2B3' V4.5 (1 Channel) (Typ:200)")));
    // File and folder names carry the serial in hex without its leading zero: 0x01A2B3 becomes
    // 1A2B3.
    QVERIFY(QFileInfo::exists(desk.dir.path() + QStringLiteral("/temp/1A2B3.tmp")));
    QStringList par = QDir(desk.dir.path() + QStringLiteral("/DATA/1A2B3/par")).entryList(QDir::Files, QDir::Name);
    QCOMPARE(par.size(), 2);
    QVERIFY2(par[0].startsWith(QStringLiteral("1A2B3_")) && par[0].endsWith(QStringLiteral(".txt")),
             qPrintable(par[0]));
    // The two files differ in their extension only.
    QCOMPARE(QFileInfo(par[1]).completeBaseName(), QFileInfo(par[0]).completeBaseName());
    QCOMPARE(QFileInfo(par[0]).completeBaseName().size(), 20);  // serial "_" fourteen digits

    // The same logger again: no separator; the list shows the record's own name.
    QVERIFY(desk.identify(QStringLiteral("#01A2B3")));
    QCOMPARE(history_text(shell).count(dashes), 1);
    // The row takes the new name at a later refresh of the list, not within identify(), hence the
    // wait.
    QVERIFY(wait_until(
        [&] {
            return named<QListWidget>(shell, "LoggerList")->item(0)->text().endsWith(QStringLiteral(" L01A2B3"));
        },
        10000));

    // Another logger: its report begins with the separator. The busy lamp is red while the
    // engine works, although the timer that keeps it is stopped meanwhile.
    // The dialog may close within a few milliseconds: the lamp is looked at as it shows.
    LampAtShow red(shell);
    QVERIFY(desk.identify(QStringLiteral("#01A2B4")));
    QVERIFY(red.shown && red.red);
    // Checked without waiting: the lamp must be idle again by the time the identification returns.
    QCOMPARE(named<QLabel>(shell, "StatusPanel0")->pixmap().cacheKey(),
             shell.lampPicture(TFormShell::Lamp::Idle).cacheKey());
    QCOMPARE(history_text(shell).count(dashes), 2);
    QCOMPARE(named<QGroupBox>(shell, "HistoryFrame")->title(), QStringLiteral("Current Logger: #01A2B4"));

    // A selected logger that does not answer: "No Reply", error beep, buttons off.
    shell.EnableLoggerButtons(false);
    vp_dinfo.nodeinfo.valid = 0;
    vp_dinfo.nodeinfo.sel_sno = 0x0BAD01;
    // Drops what the successful identifications recorded, so the error beep counted below belongs
    // to this click.
    rec.clear();
    flow_of<shell::IdentifyFlow>(shell, "IdentifyFlow").click();
    QVERIFY(history_text(shell).endsWith(QStringLiteral("-> No Reply")));
    std::vector<int> beeps = rec.beeps();
    QVERIFY(std::count(beeps.begin(), beeps.end(), int(MSG_BEEP_ERROR)) >= 1);
    QVERIFY(!named<QPushButton>(shell, "Upload")->isEnabled());
    // The timer is stopped while the engine works, so the failing path has to start it again too;
    // otherwise the window would no longer refresh.
    QVERIFY(named<QTimer>(shell, "ShellTimer")->isActive());
    QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());

    if (qEnvironmentVariableIsSet("TAVO_SCREENSHOT")) shell.grab().save(qEnvironmentVariable("TAVO_SCREENSHOT"));
}

QTEST_MAIN(TestShellIdentify)
#include "test_shell_identify.moc"
