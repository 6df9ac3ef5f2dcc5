// Display Measure, live data, Synchronise Clock and Clear Logger against the simulator: the
// measurement lines (tags of digital sensors, padding, error texts, units, housekeeping last),
// the modem question of the clock, the two confirmations and the cancel of a clear, and a
// workflow started while the engine is busy with another command.
#include "TFormShell.h"
#include "TTransfer.h"
#include "msg_recorder.h"
#include "shell_measure.h"
#include "shell_test_support.h"
#include "test_setup_support.h"

#include <host/engine_client.h>

#include <merix/atomic.hpp>
#include <merix/merix.h>

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The tests repeat these serials, units and values in their expected texts, so a change here must
// be followed there. The first logger's six channels give the different forms of a measurement
// line, and it has no modem. The second has a modem and 10 of its 20 lines marked as uploaded,
// which the clear test needs for its warning about data not uploaded yet.
const char *WORLD = R"({ "dongles": [ { "version": "3.00" } ], "loggers": [
  { "serial": "01A2B3", "name": "Tags", "stop_mode": 123, "hello_interval_ms": 300, "data_format": 2,
    "size_lkan": 40, "hk_bitmask": 1, "hkd_bits": 1, "live_mode": 2,
    "channels": [
      { "type": 1, "unit": "oC", "signal": { "kind": "constant", "base": 21.5 } },
      { "type": 130, "unit": "oC", "sno24": "00ABCD", "id": 7, "signal": { "kind": "constant", "base": 20.25 } },
      { "type": 143, "unit": "oC", "sno24": "001234", "signal": { "kind": "constant", "base": 3 } },
      { "type": 149, "unit": "mm", "action": 9, "signal": { "kind": "constant", "base": 4 } },
      { "type": 130, "unit": "oC", "sno24": "ABCDEF", "id": 12345, "signal": { "kind": "constant", "base": 5 } },
      { "type": 1, "unit": "V", "error_rate": 1, "error_code": 5, "signal": { "kind": "constant", "base": 1 } } ],
    "memory": { "lines": 20, "end": "2013-05-12 14:30:00" } },
  { "serial": "01A2B4", "name": "Modem", "stop_mode": 123, "hello_interval_ms": 300, "gsm_typ": 1, "clear_ms": 3000,
    "channels": [ { "type": 1, "unit": "oC", "signal": { "kind": "constant", "base": 20 } } ],
    "gsm": { "gsm_mode": 1 },
    "memory": { "lines": 20, "end": "2013-05-12 14:30:00", "uploaded_lines": 10 } } ] })";

// The lines the history gained since before.
QStringList new_lines(TFormShell &shell, const QString &before)
{
    // Cuts the old text off the front, so it holds only while the history grows at its end. With
    // "a" before and "a\nb\nc" now, the rest "\nb\nc" splits into an empty entry, b and c, and
    // mid(1) drops the empty one. An unchanged history gives an empty list.
    return history_text(shell).mid(before.size()).split(QLatin1Char('\n')).mid(1);
}

shell::MeasureFlow &measures(QObject &window) { return flow_of<shell::MeasureFlow>(window, "MeasureFlow"); }

}  // namespace

// The tests share one desk, so the identified logger, the history and the global vp_dinfo carry
// over from one to the next. Each test therefore identifies its logger first and compares the
// history with a copy taken just before the action. Qt Test runs the slots in the order declared
// here.
class TestShellMeasure : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void measureLinesAndLiveData();
    void synchroniseAsksOnlyForAModem();
    void clearNeedsTwoConfirmations();
    void clearCancelledInTheProgressDialog();
    void aBusyEngineFailsTheWorkflowAtOnce();

private:
    // Created in initTestCase rather than in a constructor, so that a simulator that does not
    // start is reported as a test failure with its error text.
    std::unique_ptr<svc::Desk> desk;
};

void TestShellMeasure::initTestCase()
{
    // vp_dinfo is global and is read by the tests directly; it is initialised before the desk
    // brings up a shell that works on it.
    vp_dinfo_init();
    desk = std::make_unique<svc::Desk>();
    QVERIFY2(desk->start(WORLD), desk->sim->error().c_str());
    // Both loggers must have been seen before the first test, because the tests identify them by
    // serial without waiting again.
    QVERIFY(desk->waitForLoggers(2));
}

void TestShellMeasure::cleanupTestCase() { desk.reset(); }

// Runs the measure command once and then uses its lines a second time as the expected live data,
// so both outputs are held to the same format.
void TestShellMeasure::measureLinesAndLiveData()
{
    MsgRecorder rec;
    TFormShell &shell = *desk->shell;
    QVERIFY(desk->identify(QStringLiteral("#01A2B3")));
    QString before = history_text(shell);
    measures(shell).measureClick();
    // Code 5 is the error_code of the sixth channel in WORLD. Its text is fetched, not written
    // out, so the test checks the place of the error in the line and not the wording.
    const QString err = QString::fromLatin1(vp_error(5));
    // The heading counts 7: six channels and the housekeeping line. A tag is padded to 20 columns:
    // "#2:SDI:ABCD:ID(7):" has 18 characters and gets two spaces. "#5:SDI:ABCDEF:ID(12345):" has
    // 24, more than the column holds, and still gets one space. The serial 00ABCD loses its
    // leading zeros, and the third channel shows no tag although it has a serial.
    const QStringList expected = {
        QStringLiteral("-> 7 Measures (Display Measure):"),
        QStringLiteral("#1:                 21.5    oC"),
        QStringLiteral("#2:SDI:ABCD:ID(7):  20.25    oC"),
        QStringLiteral("#3:                 3    oC"),
        QStringLiteral("#4:(do.):           4    mm"),
        QStringLiteral("#5:SDI:ABCDEF:ID(12345): 5    oC"),
        QStringLiteral("#6:                 ") + err + QStringLiteral("    V"),
    };
    QStringList lines = new_lines(shell, before);
    // Nine entries are the heading, six channels, the housekeeping line and an empty last line.
    // The count is checked first because the entries 7 and 8 are indexed below.
    QVERIFY2(lines.size() == 9, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.mid(0, 7), expected);
    // The battery voltage is not set in WORLD, so only the tag and the unit are compared.
    QVERIFY2(lines[7].startsWith(QStringLiteral("#HK-Bat: ")) && lines[7].endsWith(QStringLiteral("    V")),
             qPrintable(lines[7]));
    QCOMPARE(lines[8], QString());
    QVERIFY(named<QTimer>(shell, "ShellTimer")->isActive());
    QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());

    // Live data of the identified logger: the same lines under the live heading, and the clip,
    // in the live pane; the history keeps what it shows.
    SoundLog sounds;
    before = history_text(shell);
    // Emptied so that the first line read below is the heading of a live block and not the rest of
    // an earlier one.
    named<QPlainTextEdit>(shell, "LiveMemo")->clear();
    // The clip serves as the signal that a live block has arrived; the pane is read only after it.
    QVERIFY(wait_until([&] { return sounds.names.contains(QStringLiteral("LIVE_ARP")); }, 10000));
    lines = named<QPlainTextEdit>(shell, "LiveMemo")->toPlainText().split(QLatin1Char('\n'));
    QVERIFY2(lines[0] == QStringLiteral("-> 7 Measures (Live Data):"), qPrintable(lines.join('\n')));
    // Compares the six channel lines only: the heading differs from the measure command's, and the
    // housekeeping value is not fixed.
    QCOMPARE(lines.mid(1, 6), expected.mid(1, 6));
    QVERIFY(named<QPlainTextEdit>(shell, "LiveMemo")->isVisible());
    svc::snap(&shell, "live_pane");
    QCOMPARE(history_text(shell), before);

    // A minute of live lines trims the pane, never the history.
    for (int i = 0; i < 400; ++i) measures(shell).showMeasures(false);
    // The handler is called by hand, so the trimming is tested without waiting for a tick of the
    // timer.
    shell.ShellTimerTimer();
    QVERIFY(named<QPlainTextEdit>(shell, "LiveMemo")->blockCount() <= 300);
    QCOMPARE(history_text(shell), before);

    // The pane opening under a long history keeps the history's end (the identify report) in
    // sight; another logger identified leaves no values of the first behind.
    shell.ClearLive();
    // Sixty lines make the history longer than its pane; without a scroll range the comparison of
    // value and maximum would hold trivially at 0.
    for (int i = 0; i < 60; ++i) shell.AddHistory(QStringLiteral("line %1").arg(i));
    shell.AddLive(QStringLiteral("live"));
    // Lets the event loop lay out the window again after the live pane has taken its share of the
    // height.
    QTest::qWait(50);
    QScrollBar *bar = named<QPlainTextEdit>(shell, "HistoryMemo")->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(desk->identify(QStringLiteral("#01A2B4")));
    QVERIFY(named<QPlainTextEdit>(shell, "LiveMemo")->isHidden() &&
            named<QPlainTextEdit>(shell, "LiveMemo")->toPlainText().isEmpty());
}

void TestShellMeasure::synchroniseAsksOnlyForAModem()
{
    MsgRecorder rec;
    TFormShell &shell = *desk->shell;
    QVERIFY(desk->identify(QStringLiteral("#01A2B3")));
    QString before = history_text(shell);
    measures(shell).synchroniseClick();  // no modem: no question
    QCOMPARE(new_lines(shell, before), QStringList{QStringLiteral("-> Synchronise OK")});
    QCOMPARE(named<QLabel>(shell, "StatusPanel2")->text(), QStringLiteral("OK"));

    QVERIFY(desk->identify(QStringLiteral("#01A2B4")));
    // States what the question depends on: this logger has both a modem type and a GSM mode, as
    // set in WORLD.
    QVERIFY(vp_dinfo.osdata.gsm_typ != 0 && vp_dinfo.gsmdata.gsm_mode != 0);
    QString title, text;
    // Armed before the click, because synchroniseClick does not return while its question is open.
    svc::on_next_modal<QMessageBox>([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Cancel)->click();
    });
    before = history_text(shell);
    // The earlier run may have left "OK" here. A marker shows that a cancelled run writes no
    // status at all, not even the same one.
    named<QLabel>(shell, "StatusPanel2")->setText(QStringLiteral("untouched"));
    measures(shell).synchroniseClick();
    QCOMPARE(title, QStringLiteral("Synchonise"));
    QCOMPARE(text, QStringLiteral(
                       "(Automatic) GPRS Synchronisation enabled for this Logger.\nSure to synchronise to PC?"));
    QCOMPARE(history_text(shell), before);
    QCOMPARE(named<QLabel>(shell, "StatusPanel2")->text(), QStringLiteral("untouched"));

    // The copy of the history from before the cancelled run still serves, since that run added
    // nothing.
    answer_next_dialog(QStringLiteral("OK"));
    measures(shell).synchroniseClick();
    QCOMPARE(new_lines(shell, before), QStringList{QStringLiteral("-> Synchronise OK")});
    QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
}

void TestShellMeasure::clearNeedsTwoConfirmations()
{
    MsgRecorder rec;
    TFormShell &shell = *desk->shell;
    QVERIFY(desk->identify(QStringLiteral("#01A2B4")));
    // The difference of the two positions is the number of bytes not uploaded yet. Both must be
    // above zero for a logger that was partly uploaded.
    QVERIFY(vp_dinfo.dyn.flash_sapos > 0 && vp_dinfo.dyn.rtc_incpos > 0);
    // Half of its memory was never uploaded: the first question says so after the Part's text.
    const QString first =
        QStringLiteral("Starting a new measure will erase all all data on the Logger #01A2B4\n\nOK to continue?"
                       "\n\n%1 Bytes of data on the logger were not uploaded yet.")
            .arg(vp_dinfo.dyn.flash_sapos - vp_dinfo.dyn.rtc_incpos);
    // The positions are unsigned, so the number put into the text above has a meaning only when
    // the recorded end lies beyond the uploaded one.
    QVERIFY(vp_dinfo.dyn.flash_sapos > vp_dinfo.dyn.rtc_incpos && vp_dinfo.dyn.rtc_incpos > 0);
    const QString second = QStringLiteral(
        "Starting a new measure will erase all all data on the Logger #01A2B4\n\nPlease confirm again:\nOK to continue?");
    QString before = history_text(shell);

    // Cancel at either question: nothing sent, no line.
    for (const QStringList &answers :
         {QStringList{QStringLiteral("Cancel")}, QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}}) {
        QStringList texts;
        std::function<void()> next;
        int i = 0;
        // Answers one question and arms itself for the next. With OK and Cancel, the first call
        // raises i to 1 and arms again, the second raises it to 2 and stops. It must arm before
        // the click, since the click lets the workflow go on to its next question.
        next = [&] {
            svc::on_next_modal<QMessageBox>([&](QMessageBox *box) {
                texts << box->text();
                QCOMPARE(box->windowTitle(), QStringLiteral("Clear Logger"));
                // Cancel is the default button, so a stray Enter key does not erase the logger.
                QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
                QString a = answers[i++];
                if (i < answers.size()) next();
                box->button(a == QStringLiteral("OK") ? QMessageBox::Ok : QMessageBox::Cancel)->click();
            });
        };
        next();
        measures(shell).newMeasureClick();
        // One answer must have met the first question only, two answers both of them in this
        // order.
        QCOMPARE(texts, (QStringList{first, second}.mid(0, answers.size())));
        QCOMPARE(history_text(shell), before);
    }

    answer_next_dialog(QStringLiteral("OK"));
    // newMeasureClick blocks, so the second answer is armed from a timer that fires while the
    // workflow runs its dialogs.
    QTimer::singleShot(1500, [] { answer_next_dialog(QStringLiteral("OK")); });
    measures(shell).newMeasureClick();
    QCOMPARE(new_lines(shell, before), (QStringList{QStringLiteral("-> Starting a new Measure, Clear Memory..."),
                                                    QStringLiteral("-> Starting a new Measure OK!"),
                                                    QStringLiteral("-> Data Memory Cleared!")}));
    // The host's copy of the positions must follow the clear; otherwise a later upload would offer
    // data that are gone.
    QCOMPARE(vp_dinfo.dyn.flash_sapos, 0u);
    QCOMPARE(vp_dinfo.dyn.rtc_incpos, 0u);
    QCOMPARE(named<TTransfer>(shell, "Transfer")->PseudoStep, 0);
    QVERIFY(named<QPushButton>(shell, "Upload")->isEnabled());
    QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
}

void TestShellMeasure::clearCancelledInTheProgressDialog()
{
    MsgRecorder rec;
    TFormShell &shell = *desk->shell;
    QVERIFY(desk->identify(QStringLiteral("#01A2B4")));
    // The logger has gone away: the engine is still trying to wake it when the user cancels.
    vp_dinfo.osdata.sno = 0x0BAD01;
    // The previous test cleared this logger. Two different values above zero make it visible below
    // that a cancelled clear leaves both positions as they were.
    vp_dinfo.dyn.flash_sapos = 5000;
    vp_dinfo.dyn.rtc_incpos = 3000;
    QString before = history_text(shell);
    answer_next_dialog(QStringLiteral("OK"));
    // The second confirmation is armed first and then the progress dialog, in the order in which
    // the workflow shows them.
    QTimer::singleShot(1000, [] {
        answer_next_dialog(QStringLiteral("OK"));
        svc::on_next_modal<TTransfer>([](TTransfer *t) {
            QCOMPARE(t->PseudoStep, 4);
            QCOMPARE(t->TransferLabel->text(), QStringLiteral("Clear Data Memory..."));
            t->Cancel->click();
        });
    });
    measures(shell).newMeasureClick();
    QCOMPARE(new_lines(shell, before),
             (QStringList{QStringLiteral("-> Starting a new Measure, Clear Memory..."),
                          QStringLiteral("-> Starting a new Measure failed/canceled!")}));
    // The mailbox must be free again when the click returns, or the next command could not be
    // posted.
    QCOMPARE(mx::load(bk_command), 0);
    QCOMPARE(mx::load(bk_result), int(BK_CANCELLED));
    QCOMPARE(vp_dinfo.dyn.flash_sapos, 5000u);
    QCOMPARE(vp_dinfo.dyn.rtc_incpos, 3000u);
    QCOMPARE(named<TTransfer>(shell, "Transfer")->PseudoStep, 0);
    QCOMPARE(named<TTransfer>(shell, "Transfer")->TransferLabel->text(), QStringLiteral("Cancel..."));
}

// Another command holds the mailbox (a radio test answer runs until cancelled): a workflow must
// neither wait for it nor report its result as its own.
void TestShellMeasure::aBusyEngineFailsTheWorkflowAtOnce()
{
    MsgRecorder rec;
    TFormShell &shell = *desk->shell;
    QVERIFY(desk->identify(QStringLiteral("#01A2B3")));
    struct {
        const char *name;
        std::function<void()> click;
        QString line;
    } cases[] = {
        {"measure", [&] { measures(shell).measureClick(); }, QStringLiteral("-> Measure failed")},
        {"synchronise", [&] { measures(shell).synchroniseClick(); }, QStringLiteral("-> Synchronise failed")},
    };
    // Posted after the identify, which needs the engine itself, and kept running through both
    // cases.
    QVERIFY(host::post_command(BK_RADIO_TEST_ANSWER) == host::Post::Ok);
    for (const auto &c : cases) {
        rec.clear();
        const QString before = history_text(shell);
        bool dialog = false;
        svc::on_next_modal<TTransfer>([&](TTransfer *) { dialog = true; }, 300);
        c.click();
        // Waits on after the click has returned, so that a progress dialog opening late would
        // still set the flag.
        QTest::qWait(400);
        QVERIFY2(!dialog, c.name);
        QVERIFY2(new_lines(shell, before) == QStringList{c.line}, c.name);
        QVERIFY2(!rec.beeps().empty() && rec.beeps().back() == int(MSG_BEEP_ERROR), c.name);
        // The other command still stands in the mailbox: the workflow has neither replaced nor
        // cancelled it.
        QCOMPARE(mx::load(bk_command), int(BK_RADIO_TEST_ANSWER));
    }
    // The command does not end by itself. The engine must be idle before cleanupTestCase takes the
    // desk down.
    host::cancel_command();
    QVERIFY(wait_until([] { return host::engine_idle(); }, 20000));
}

QTEST_MAIN(TestShellMeasure)
#include "test_shell_measure.moc"
