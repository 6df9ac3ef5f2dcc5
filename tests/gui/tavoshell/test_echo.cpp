// The echo test window against the simulator: counts, speed and lamp while the test runs,
// Cancel stops the engine, and a logger that cannot be reached ends the test by itself.
#include "TEchoDlg.h"
#include "TSettingsForm.h"
#include "msg_recorder.h"
#include "shell_test_support.h"
#include "test_setup_support.h"

#include <host/engine_client.h>
#include <merix/merix.h>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

class TestEcho : public QObject {
    Q_OBJECT
private slots:
    void runsUntilCancel();
    void unreachableLoggerEndsByItself();
};

void TestEcho::runsUntilCancel()
{
    // The recorder is set up before the desk and the form, so the last check can show that no
    // message box appeared at any point of the run.
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", svc::logger("01A2B3"))), desk.sim->error().c_str());
    QVERIFY(desk.waitForLoggers(1));
    vp_dinfo_init();
    vp_dinfo.nodeinfo.sel_sno = 0x01A2B3;
    TSettingsForm form(desk.shell.get());
    form.show();
    QVERIFY(form.EchoButton->isEnabled());

    QString caption, total, speed, counts;
    QLabel *lamp = nullptr, *green = nullptr;
    int ok = 0;
    // Registered ahead of the click, since the callback has to be in place when the echo window
    // opens. Results go into locals captured by reference and are checked after the click has
    // returned; the two label pointers are only compared there.
    svc::on_next_modal<TEchoDlg>([&](TEchoDlg *dlg) {
        caption = dlg->windowTitle();
        wait_until([&] { return bk_transfer_ok >= 5 && dlg->StatusLamp() == dlg->GreenLed; }, 10000);
        svc::snap(dlg, "echo");
        lamp = dlg->StatusLamp();
        green = dlg->GreenLed;
        dlg->Cancel->click();
        // What the window showed at its last tick.
        total = dlg->Total->text();
        speed = dlg->Speed->text();
        counts = dlg->GB_cnt->text();
        ok = bk_transfer_ok;
    });
    form.EchoButton->click();
    QCOMPARE(bk_command, 0);
    QCOMPARE(caption, QStringLiteral("Echotest Logger #01A2B3"));
    QCOMPARE(lamp, green);
    QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^OK: (\\d+), Errors: 0$")).match(counts);
    QVERIFY2(m.hasMatch(), qPrintable(counts));
    int shownOk = m.captured(1).toInt();
    // The label is refreshed by a tick while the counter may run on, so the counter read last may
    // be ahead: 5 shown against 6 counted is fine, 7 shown against 6 is not.
    QVERIFY(shownOk >= 5 && shownOk <= ok);
    // Each good transfer counts 260 bytes, so "OK: 5" must go with "Total: 1300 Bytes". Working
    // from the shown count keeps both labels to the same tick.
    QCOMPARE(total, QStringLiteral("Total: %1 Bytes").arg(shownOk * 260));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\([1-9]\\d* Bytes/sec\\)$")).match(speed).hasMatch(),
             qPrintable(speed));
    QVERIFY(form.OKButton->isEnabled());
    QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
    form.hide();
}

void TestEcho::unreachableLoggerEndsByItself()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", svc::logger("01A2B3"))), desk.sim->error().c_str());
    vp_dinfo_init();
    // A serial number the simulated world does not hold; its one logger is 01A2B3.
    vp_dinfo.nodeinfo.sel_sno = 0x0BAD01;
    TEchoDlg dlg;
    QVERIFY(host::post_command(BK_ECHO) == host::Post::Ok);
    QVERIFY(dlg.exec() == QDialog::Accepted);  // closed by its timer, not by Cancel
    QCOMPARE(bk_command, 0);
    QCOMPARE(bk_result, BK_NO_CONNECTION);
    // The failed connection shows in bk_result alone: it counts neither as a good transfer nor as
    // an error.
    QCOMPARE(dlg.GB_cnt->text(), QStringLiteral("OK: 0, Errors: 0"));
}

QTEST_MAIN(TestEcho)
#include "test_echo.moc"
