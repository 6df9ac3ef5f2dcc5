// The logger list of the main window, fed with hello beacons handed straight to the library's
// hello handler (the simulated world itself is empty, so every beacon is the test's own): row
// texts and markers, the sound cue of a refresh, the automatic and the clicked selection,
// button-press events, the name cache and the nearly full table.
#include "TFormShell.h"
#include "TSettingsForm.h"
#include "TTerminalForm.h"
#include "msg_recorder.h"
#include "shell_loggerlist.h"
#include "shell_test_support.h"
#include "test_parameters_fixture.h"
#include "test_setup_support.h"

#include <merix/atomic.hpp>
#include <merix/merix.h>

#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

constexpr uint8_t CONNECTED = 0x08, PAST_ALARM = 0x40, ACTIVE_ALARM = 0x80, BUTTON = 0x18;

// A hello beacon of logger sno as the dongle hands it over (frame code 104, radio code 246).
void hello(unsigned sno, uint8_t status, int rssi = 190, unsigned dest = 0, const std::vector<uint8_t> &live = {},
           uint8_t seq = 1)
{
    size_t n = live.size();
    size_t len = live.empty() ? 20 : 21 + n;
    std::vector<uint8_t> f(len + 1, 0);
    f[0] = static_cast<uint8_t>(len);
    f[1] = 0xC2;
    f[2] = 0x55;
    f[3] = 104;
    f[4] = static_cast<uint8_t>(len - 8);
    f[5] = 0xAA;
    f[6] = static_cast<uint8_t>(dest >> 16);
    f[7] = static_cast<uint8_t>(dest >> 8);
    f[8] = static_cast<uint8_t>(dest);
    f[10] = static_cast<uint8_t>(sno >> 16);
    f[11] = static_cast<uint8_t>(sno >> 8);
    f[12] = static_cast<uint8_t>(sno);
    f[13] = 246;
    f[14] = status;
    if (!live.empty()) {
        f[15] = seq;
        for (size_t i = 0; i < n; ++i) f[16 + i] = live[i];
    }
    f[len - 3] = static_cast<uint8_t>(rssi ^ 0x80);
    pro_hello(f.data());
}

hello_entry *entry_of(unsigned sno)
{
    for (int i = 0; i < hello_user_list_size; ++i)
        if (static_cast<unsigned>(hello_index[i]->sno) == sno) return hello_index[i];
    return nullptr;
}

QString row_of(QListWidget *list, unsigned sno)
{
    QString tag = QString::asprintf("#%06X ", sno);
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(tag)) return list->item(i)->text();
    return QString();
}

int row_index(QListWidget *list, unsigned sno)
{
    QString tag = QString::asprintf("#%06X ", sno);
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(tag)) return i;
    return -1;
}

}  // namespace

class TestShellList : public QObject {
    Q_OBJECT
private slots:
    void init();
    void rowsMarkersAndSoundCues();
    void selectionFollowsClicks();
    void buttonPressOfTheCurrentLoggerOnly();
    void namesFromTheCache();
    void nearlyFullTableDropsOldEntries();
    void liveDataOfALoggerNotIdentified();
    void textMessagesStayInTheHistory();
    void marksWholeAtAnyWidthSignalsGreyWhenLost();

private:
    // A desk on an empty world, with its first refresh done.
    bool startDesk(svc::Desk &desk)
    {
        if (!desk.start(svc::world("868MHz", "3.00", ""))) return false;
        return wait_until([&] { return !history_text(*desk.shell).isEmpty(); }, 5000);
    }
};

void TestShellList::init()
{
    vp_dinfo_init();
    bk_loggerlist_maintain(0);
}

void TestShellList::rowsMarkersAndSoundCues()
{
    MsgRecorder rec;
    SoundLog sounds;
    svc::Desk desk;
    QVERIFY2(startDesk(desk), desk.sim->error().c_str());
    QListWidget *list = named<QListWidget>(*desk.shell, "LoggerList");

    hello(0x000101, 0x00, 75);
    hello(0x000102, CONNECTED, 200, pc_adr);
    hello(0x000103, CONNECTED, 190, 0x123456);
    hello(0x000104, CONNECTED, 190, 0);
    hello(0x000105, ACTIVE_ALARM);
    hello(0x000106, PAST_ALARM);
    QVERIFY(wait_until([&] { return list->count() == 6; }, 5000));
    const QStringList expected = {
        QStringLiteral("#000101 [:.........] 75   "),
        QStringLiteral("#000102 [IIIIIIIIII] 200 * "),
        QStringLiteral("#000103 [IIIIIIIIII] 190 (*) "),
        QStringLiteral("#000104 [IIIIIIIIII] 190 ^ "),
        QStringLiteral("#000105 [IIIIIIIIII] 190    <ALARM>"),
        QStringLiteral("#000106 [IIIIIIIIII] 190    (Alarm)"),
    };
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(list->item(i)->text(), expected[i]);
        QCOMPARE(list->item(i)->checkState(), Qt::Checked);
    }
    QCOMPARE(named<QGroupBox>(*desk.shell, "NetFrame")->title(), QStringLiteral("Available: 6 (of 6)"));
    // New loggers, a past and an active alarm at once: the active alarm's cue alone.
    QCOMPARE(sounds.names, QStringList{QStringLiteral("ALARM_LANG")});

    // Each step is one refresh and gives at most one cue: the strongest reason wins.
    struct Step {
        const char *name;
        std::vector<std::pair<unsigned, uint8_t>> hellos;
        unsigned waitFor;  // the row whose text shows the step's refresh
        QString rowEnds;
        QStringList cue;
    } steps[] = {
        {"two new active alarms",
         {{0x000101, ACTIVE_ALARM}, {0x000103, ACTIVE_ALARM | CONNECTED}},
         0x000103,
         QStringLiteral(" <ALARM>"),
         {QStringLiteral("ALARM_LANG")}},
        {"new logger and new past alarm",
         {{0x000107, 0x00}, {0x000104, PAST_ALARM | CONNECTED}},
         0x000104,
         QStringLiteral(" (Alarm)"),
         {QStringLiteral("ALARM_PING")}},
        {"new logger only", {{0x000108, 0x00}}, 0x000108, QStringLiteral("   "), {QStringLiteral("EINFACH_PING")}},
        {"alarm gone, none new", {{0x000105, 0x00}}, 0x000105, QStringLiteral("190   "), {}},
    };
    for (const Step &step : steps) {
        sounds.names.clear();
        for (const auto &h : step.hellos) hello(h.first, h.second, 190, h.second & CONNECTED ? 0x123456 : 0);
        QVERIFY2(wait_until([&] { return row_of(list, step.waitFor).endsWith(step.rowEnds); }, 5000), step.name);
        QVERIFY2(sounds.names == step.cue, qPrintable(QString::fromLatin1(step.name) + QLatin1Char(':') +
                                                      sounds.names.join(QLatin1Char(','))));
    }

    // A text message: "MSG" at the next refresh, the normal marker at the one after.
    pro_mark_msg(0x000102);
    QVERIFY(wait_until([&] { return row_of(list, 0x000102) == QStringLiteral("#000102 [IIIIIIIIII] 200 MSG "); },
                       5000));
    QVERIFY(!(mx::load(entry_of(0x000102)->flags) & HELLO_MSG));
    hello(0x000101, 0x00);  // a status of 0 always counts as a change
    QVERIFY(wait_until([&] { return row_of(list, 0x000101).endsWith(QStringLiteral("190   ")); }, 5000));
    QCOMPARE(row_of(list, 0x000102), QStringLiteral("#000102 [IIIIIIIIII] 200 * "));
    QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
}

void TestShellList::selectionFollowsClicks()
{
    SoundLog sounds;
    svc::Desk desk;
    QVERIFY2(startDesk(desk), desk.sim->error().c_str());
    TFormShell &shell = *desk.shell;
    hello(0x000201, 0x00);
    hello(0x000202, 0x00);
    hello(0x000203, 0x00);
    QVERIFY(wait_until([&] { return named<QListWidget>(shell, "LoggerList")->count() == 3; }, 5000));

    // The first logger heard becomes the selected one, without the click sound.
    QCOMPARE(named<QListWidget>(shell, "LoggerList")->currentRow(), 0);
    QCOMPARE(vp_dinfo.nodeinfo.sel_sno, 0x000201u);
    QCOMPARE(named<QGroupBox>(shell, "HistoryFrame")->title(), QStringLiteral("Selected Logger: #000201"));
    QVERIFY(history_text(shell).endsWith(QStringLiteral("\n\n-> Selected: Logger #000201")));
    QVERIFY(named<QPushButton>(shell, "Identify")->isEnabled());
    QVERIFY(!sounds.names.contains(QStringLiteral("KLICK")));

    sounds.names.clear();
    named<QListWidget>(shell, "LoggerList")->setCurrentRow(2);
    QCOMPARE(sounds.names, QStringList{QStringLiteral("KLICK")});
    QCOMPARE(named<QGroupBox>(shell, "HistoryFrame")->title(), QStringLiteral("Selected Logger: #000203"));
    QCOMPARE(vp_dinfo.nodeinfo.last_sno, 0x000203u);

    // As if identified: clicking its row again changes nothing, another row forgets it.
    vp_dinfo.nodeinfo.valid = 1;
    vp_dinfo.nodeinfo.sel_sno = 0;
    vp_dinfo.osdata.sno = 0x000203;
    shell.EnableLoggerButtons(true);
    QString before = history_text(shell);
    flow_of<shell::LoggerListFlow>(shell, "LoggerListFlow").click(true);
    QCOMPARE(history_text(shell), before);
    QVERIFY(named<QPushButton>(shell, "Upload")->isEnabled());
    named<QListWidget>(shell, "LoggerList")->setCurrentRow(1);
    QCOMPARE(vp_dinfo.nodeinfo.valid, 0);
    QCOMPARE(vp_dinfo.nodeinfo.sel_sno, 0x000202u);
    QCOMPARE(named<QGroupBox>(shell, "HistoryFrame")->title(), QStringLiteral("Selected Logger: #000202"));
    for (QPushButton *b : {named<QPushButton>(shell, "Measure"), named<QPushButton>(shell, "Coefficients"),
                           named<QPushButton>(shell, "NewMeasure"), named<QPushButton>(shell, "Parameters"),
                           named<QPushButton>(shell, "Synchronise"), named<QPushButton>(shell, "Upload")})
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));

    // The selection stays on the current serial when the list is rebuilt around it.
    hello(0x000200, 0x00);
    QVERIFY(wait_until([&] { return named<QListWidget>(shell, "LoggerList")->count() == 4; }, 5000));
    QCOMPARE(named<QListWidget>(shell, "LoggerList")->currentRow(),
             row_index(named<QListWidget>(shell, "LoggerList"), 0x000202));
}

void TestShellList::buttonPressOfTheCurrentLoggerOnly()
{
    SoundLog sounds;
    svc::Desk desk;
    QVERIFY2(startDesk(desk), desk.sim->error().c_str());
    TFormShell &shell = *desk.shell;
    hello(0x000301, 0x00);
    hello(0x000302, 0x00);
    QVERIFY(wait_until(
        [&] {
            return named<QListWidget>(shell, "LoggerList")->count() == 2 && vp_dinfo.nodeinfo.sel_sno == 0x000301;
        },
        5000));

    sounds.names.clear();
    hello(0x000302, BUTTON);  // another logger: cleared silently
    hello(0x000301, BUTTON);
    QVERIFY(wait_until(
        [&] { return row_of(named<QListWidget>(shell, "LoggerList"), 0x000301).endsWith(QStringLiteral(" ^ ")); },
        5000));
    QString history = history_text(shell);
    QCOMPARE(history.count(QStringLiteral(": Measure>")), 1);
    QVERIFY(history.contains(QStringLiteral("<Logger #000301: Measure>")));
    QCOMPARE(sounds.names, QStringList{QStringLiteral("EINFACH_PING")});
    for (unsigned sno : {0x000301u, 0x000302u}) QVERIFY(!(mx::load(entry_of(sno)->flags) & HELLO_MEASURE));
}

void TestShellList::namesFromTheCache()
{
    svc::Desk desk;
    QVERIFY2(startDesk(desk), desk.sim->error().c_str());
    TFormShell &shell = *desk.shell;
    QString temp = desk.dir.path() + QStringLiteral("/temp");
    QDir().mkpath(temp);
    make_parameter_record(0x000401);
    QCOMPARE(vp_write_par(qPrintable(temp + QStringLiteral("/401.tmp"))), 0);
    vp_dinfo_init();

    hello(0x000401, 0x00);
    hello(0x000402, 0x00);
    QVERIFY(
        wait_until([&] { return entry_of(0x000401) && mx::load(entry_of(0x000401)->name_valid) == -1; }, 5000));
    hello(0x000402, 0x00);  // the rows show names at the next refresh
    QVERIFY(wait_until(
        [&] {
            return row_of(named<QListWidget>(shell, "LoggerList"), 0x000401)
                .endsWith(QStringLiteral("190   (Tank 1)"));
        },
        5000));
    QCOMPARE(mx::load(entry_of(0x000401)->name_valid), -1);
    QCOMPARE(mx::load(entry_of(0x000402)->name_valid), -2);
    QCOMPARE(vp_dinfo.nodeinfo.sel_sno, 0x000401u);  // the borrowed record was put back

    // A file that appears later is not read for an entry marked -2; the cache is read at
    // most every 2 s.
    named<QTimer>(shell, "ShellTimer")->stop();
    make_parameter_record(0x000402);
    QCOMPARE(vp_write_par(qPrintable(temp + QStringLiteral("/402.tmp"))), 0);
    vp_dinfo_init();
    hello_set_name(entry_of(0x000401), nullptr, 0);
    QTest::qWait(2100);
    flow_of<shell::LoggerListFlow>(shell, "LoggerListFlow").loadCachedNames();
    QCOMPARE(QString::fromLatin1(entry_of(0x000401)->loggername), QStringLiteral("(Tank 1)"));
    QCOMPARE(mx::load(entry_of(0x000402)->name_valid), -2);
    hello_set_name(entry_of(0x000401), nullptr, 0);
    flow_of<shell::LoggerListFlow>(shell, "LoggerListFlow").loadCachedNames();
    QCOMPARE(mx::load(entry_of(0x000401)->name_valid), 0);

    // After identification the record's own name, without the parentheses.
    vp_dinfo.osdata.sno = 0x000401;
    std::snprintf(vp_dinfo.userdata.loggername, sizeof vp_dinfo.userdata.loggername, "Tank 1");
    flow_of<shell::LoggerListFlow>(shell, "LoggerListFlow").storeLoggerName();
    QCOMPARE(mx::load(entry_of(0x000401)->name_valid), 1);
    named<QTimer>(shell, "ShellTimer")->start();
    hello(0x000402, 0x00);
    QVERIFY(wait_until(
        [&] {
            return row_of(named<QListWidget>(shell, "LoggerList"), 0x000401)
                .endsWith(QStringLiteral("190   Tank 1"));
        },
        5000));
}

void TestShellList::nearlyFullTableDropsOldEntries()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(startDesk(desk), desk.sim->error().c_str());
    for (unsigned s = 0; s < 186; ++s) hello(0x010000 + s, 0x00);
    QVERIFY(wait_until([&] { return named<QListWidget>(*desk.shell, "LoggerList")->count() == 186; }, 5000));
    QTest::qWait(2100);
    rec.clear();
    for (unsigned s = 0; s < 5; ++s) hello(0x020000 + s, 0x00);
    QVERIFY(wait_until([&] { return named<QListWidget>(*desk.shell, "LoggerList")->count() == 5; }, 5000));
    QCOMPARE(hello_total_list_size, 5);
    QVERIFY(row_of(named<QListWidget>(*desk.shell, "LoggerList"), 0x020000).startsWith(QStringLiteral("#020000")));
    std::vector<int> beeps = rec.beeps();
    QCOMPARE(std::count(beeps.begin(), beeps.end(), int(MSG_BEEP_WARNING)), 1L);
}

void TestShellList::liveDataOfALoggerNotIdentified()
{
    SoundLog sounds;
    svc::Desk desk;
    QVERIFY2(startDesk(desk), desk.sim->error().c_str());
    hello(0x000501, 0x00);
    QVERIFY(wait_until([&] { return vp_dinfo.nodeinfo.sel_sno == 0x000501; }, 5000));
    QTest::qWait(600);  // the reader learns the current logger at the next tick
    sounds.names.clear();
    hello(0x000501, 0x01, 190, 0, {240, 0x80, 0x10}, 7);
    QVERIFY(wait_until([&] { return sounds.names.contains(QStringLiteral("LIVE_ARP")); }, 5000));
    QString live = named<QPlainTextEdit>(*desk.shell, "LiveMemo")->toPlainText();
    QVERIFY(live.endsWith(QStringLiteral("-> (Live Data, Identify Logger to display)")));
    QVERIFY(!live.contains(QStringLiteral("Measures (Live Data)")));
    QVERIFY(!history_text(*desk.shell).contains(QStringLiteral("Live Data")));
    QCOMPARE(sounds.names, QStringList{QStringLiteral("LIVE_ARP")});
    // The next second's data: the clip again, the hint not.
    hello(0x000501, 0x01, 190, 0, {240, 0x80, 0x11}, 8);
    QVERIFY(wait_until([&] { return sounds.names.size() == 2; }, 5000));
    QCOMPARE(named<QPlainTextEdit>(*desk.shell, "LiveMemo")
                 ->toPlainText()
                 .count(QStringLiteral("Identify Logger to display")),
             1);
}

// A logger's text message stays in the history with the time it came, whether the terminal is
// closed (the window reads the text) or open (the terminal hands its lines on).
void TestShellList::textMessagesStayInTheHistory()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00",
                                   svc::logger("01A2B3", 0,
                                               R"(, "messages": [ { "at_ms": 200, "text": "ALARM #1 HIGH\r\n" },)"
                                               R"( { "at_ms": 900, "every_ms": 600, "text": "DOOR OPEN" } ])"))),
             desk.sim->error().c_str());
    TFormShell &shell = *desk.shell;
    const QRegularExpression alarm(QStringLiteral(
        "<Logger #01A2B3, \\d{2}\\.\\d{2}\\.\\d{4} \\d{2}:\\d{2}:\\d{2} \\(\\w+\\): ALARM #1 HIGH>"));
    QVERIFY2(wait_until([&] { return history_text(shell).contains(alarm); }, 10000),
             qPrintable(history_text(shell)));
    QVERIFY(wait_until([&] { return history_text(shell).contains(QStringLiteral(": DOOR OPEN>")); }, 10000));
    QCOMPARE(history_text(shell).count(QStringLiteral("ALARM #1 HIGH")), 1);
    QVERIFY2(!history_text(shell).contains(QStringLiteral("OPEN#")), qPrintable(history_text(shell)));

    svc::on_next_modal<TSettingsForm>([](TSettingsForm *f) {
        f->TerminalButtonClick();
        f->CancelClick();
    });
    shell.SetupClick();
    TTerminalForm *terminal = shell.SettingsForm->TerminalForm;
    QVERIFY(terminal->isVisible());
    const int before = history_text(shell).count(QStringLiteral(": DOOR OPEN>"));
    QVERIFY(wait_until(
        [&] { return terminal->lines().join(QLatin1Char('\n')).contains(QStringLiteral("DOOR OPEN")); }, 10000));
    QVERIFY(wait_until([&] { return history_text(shell).count(QStringLiteral(": DOOR OPEN>")) > before; }, 10000));
    terminal->close();
    QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
}

// At the list's narrowest a row with a text message and an active alarm showed "MSG  <ALAR": the
// name gives way first and the list keeps the width the marks need. The list's width follows the
// window's, and while the dongle is lost the signals, no longer live, are greyed.
void TestShellList::marksWholeAtAnyWidthSignalsGreyWhenLost()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(startDesk(desk), desk.sim->error().c_str());
    TFormShell &shell = *desk.shell;
    QListWidget *list = named<QListWidget>(shell, "LoggerList");
    shell.resize(shell.minimumSize());
    // The list as narrow as the user can drag it.
    named<QSplitter>(shell, "ShellSplitter")->setSizes({100000, 1});
    named<QSplitter>(shell, "ShellSplitter")->setSizes(named<QSplitter>(shell, "ShellSplitter")->sizes());
    hello(0x0001A1, ACTIVE_ALARM | CONNECTED, 200, 0x123456);
    QVERIFY(wait_until([&] { return entry_of(0x0001A1) != nullptr; }, 5000));
    hello_set_name(entry_of(0x0001A1), "Tank at the north gate", 1);
    pro_mark_msg(0x0001A1);
    const QString head = QStringLiteral("#0001A1 [IIIIIIIIII] 200 MSG ");
    QVERIFY(wait_until([&] { return row_of(list, 0x0001A1).startsWith(head); }, 5000));
    const QImage narrow = svc::picture(list, desk.dir.path(), "list_narrowest");
    const QString painted = flow_of<shell::LoggerListFlow>(shell, "LoggerListFlow").paintedRow(0);
    QVERIFY2(painted.startsWith(head + QStringLiteral("Tank")) && painted.endsWith(QStringLiteral(" <ALARM>")),
             qPrintable(painted));
    QVERIFY2(painted.size() < row_of(list, 0x0001A1).size(), qPrintable(painted));  // the name gave way

    // A wider window widens the list too, and the name shows whole.
    hello(0x0001A2, 0x00);  // a refresh after which the message mark has shown
    QVERIFY(wait_until(
        [&] { return row_of(list, 0x0001A1).startsWith(QStringLiteral("#0001A1 [IIIIIIIIII] 200 (*) ")); }, 5000));
    shell.resize(shell.minimumWidth() + 600, shell.minimumHeight());
    QVERIFY2(
        wait_until([&] { return list->width() > narrow.width() / narrow.devicePixelRatio() + 150; }, 2000),
        qPrintable(QStringLiteral("%1 -> %2 at %3").arg(narrow.width()).arg(list->width()).arg(shell.width())));
    const QImage live = svc::picture(list, desk.dir.path(), "list_live").copy(list->visualItemRect(list->item(0)));
    QCOMPARE(flow_of<shell::LoggerListFlow>(shell, "LoggerListFlow").paintedRow(0), row_of(list, 0x0001A1));

    // Lost: only the signal's columns change, to a paler ink.
    shell.LinkStateChanged(PRO_LINK_LOST, QString());
    const QImage lost =
        svc::picture(list, desk.dir.path(), "list_dongle_lost").copy(list->visualItemRect(list->item(0)));
    shell.LinkStateChanged(PRO_LINK_UP, QString());
    int from = live.width(), to = -1;
    for (int x = 0; x < live.width(); ++x)
        for (int y = 0; y < live.height(); ++y)
            if (live.pixel(x, y) != lost.pixel(x, y)) {
                from = std::min(from, x);
                to = std::max(to, x);
            }
    const int signal = list->fontMetrics().horizontalAdvance(QStringLiteral("[IIIIIIIIII] 200"));
    QVERIFY2(to > from && to - from <= signal && to - from >= signal / 2,
             qPrintable(QStringLiteral("%1..%2 of %3").arg(from).arg(to).arg(signal)));
    const QImage back = list->grab().toImage().copy(list->visualItemRect(list->item(0)));
    QCOMPARE(back, live);
}

QTEST_MAIN(TestShellList)
#include "test_shell_list.moc"
