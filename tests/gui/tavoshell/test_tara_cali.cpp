// The tare and two-point calibration dialogs: the arithmetic of both on hand-made channels, the
// refusals and their texts, the unit factor of a listed pressure unit, and a tare measured over
// the radio against the simulator.
#include "TCali2Form.h"
#include "TTaraForm.h"
#include "TTransfer.h"
#include "msg_recorder.h"
#include "shell_test_support.h"
#include "sim_runner.h"

#include <merix/merix.h>
#include <merix/atomic.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// TAVO_SCREENSHOT_DIR=folder: the dialog as the user sees it, for a look by eye.
void save_screenshot(QWidget &w, const char *name)
{
    // Without the variable nothing is written. The folder has to exist, as save() does not create
    // it.
    QString dir = qEnvironmentVariable("TAVO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) w.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

void channel_record(double offset, double multi, const char *unit = "bar")
{
    // Makes a logger record by hand, so the dialogs can be tested without a radio. The init comes
    // first because it would wipe the fields set after it. Two channels are declared since the
    // tests use index 1, which the dialogs show as #2. In this record steilheit is the multiplier,
    // and a shown value is raw * steilheit - offset.
    vp_dinfo_init();
    vp_dinfo.nodeinfo.valid = 1;
    vp_dinfo.osdata.anz_lkan = 2;
    vp_sensordata_t &s = vp_dinfo.sensordata[1];
    s.physkan = 150;
    s.offset = offset;
    s.steilheit = multi;
    std::snprintf(s.einheit, sizeof s.einheit, "%s", unit);
}

QString box_text(const MsgRecorder &rec, int level)
{
    // Gives the first box of the level, or a null string if there is none. QString treats null and
    // empty as equal, so comparing with an empty text checks that no such box came.
    for (const auto &b : rec.boxes())
        if (b.level == level) return QString::fromStdString(b.text);
    return QString();
}

}  // namespace

// Both dialogs edit the global vp_dinfo record in place and take the channel index before show().
// There is no init() here: each test prepares the record itself, by channel_record() or by
// identifying a simulated logger. The tests call the click handlers directly and then read Result,
// the record and the recorded boxes.
class TestTaraCali : public QObject {
    Q_OBJECT
private slots:
    void tareWithTypedReading_data();
    void tareWithTypedReading();
    void tareRefusesAndResets();
    void tareMeasuredOverTheRadio();
    void twoPoint_data();
    void twoPoint();
    void twoPointKeepsItsFieldsAndCancelReturnsZero();
};

void TestTaraCali::tareWithTypedReading_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("multi");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("tapping");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QString>("setPoint");
    QTest::addColumn<double>("newOffset");
    QTest::addColumn<double>("newMulti");
    QTest::addColumn<QString>("message");

    // The raw value is 0.5, and 0.5 * 1 - 0.5 gives the set point 0. The shift in the message is
    // set point minus reading.
    QTest::newRow("tare")
        << 0.0 << 1.0 << "bar" << false << "0.5"
        << "0" << 0.5 << 1.0
        << "Shift Values by -0.500000 bar\n(Offset from 0.000000 to 0.500000 bar, Multi from 1.000000 to 1.000000)";
    // Tapping makes the multiplier negative: 0.5 * -1 + 2.5 = 2.0, hence the offset -2.5.
    QTest::newRow("tapping")
        << 0.0 << 1.0 << "bar" << true << "0.5"
        << "2.0" << -2.5 << -1.0
        << "Shift Values by 1.500000 bar\n(Offset from 0.000000 to -2.500000 bar, Multi from 1.000000 to -1.000000)";
    // Input is in mbar, record and message are in bar: 500 and 250 become 0.5 and 0.25, so the
    // offset is 0.5 - 0.25 = 0.25.
    QTest::newRow("mbar from the unit list")
        << 0.0 << 1.0 << "_$8e07" << false << "500"
        << "250" << 0.25 << 1.0
        << "Shift Values by -0.250000 bar\n(Offset from 0.000000 to 0.250000 bar, Multi from 1.000000 to 1.000000)";
    // The raw value comes from the old scaling: (1.9 + 0.1) / -2 = -1. With the multiplier turned
    // to 2 the offset has to be -1 * 2 - 1 = -3. The blanks around the reading check that they are
    // ignored.
    QTest::newRow("tare turns a tapping channel")
        << 0.1 << -2.0 << "bar" << false << " 1.9 "
        << "1" << -3.0 << 2.0
        << "Shift Values by -0.900000 bar\n(Offset from 0.100000 to -3.000000 bar, Multi from -2.000000 to 2.000000)";
}

void TestTaraCali::tareWithTypedReading()
{
    QFETCH(double, offset);
    QFETCH(double, multi);
    QFETCH(QString, unit);
    QFETCH(bool, tapping);
    QFETCH(QString, reading);
    QFETCH(QString, setPoint);
    QFETCH(double, newOffset);
    QFETCH(double, newMulti);
    QFETCH(QString, message);

    channel_record(offset, multi, qPrintable(unit));
    MsgRecorder rec;
    TTaraForm dlg;
    dlg.Channel = 1;
    // Remote 1 stands for work without a logger at hand: the measure button is off, and the
    // reading is typed in.
    dlg.Remote = 1;
    dlg.show();
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Tare #2"));
    QVERIFY(!dlg.TaraMessButton->isEnabled());
    QVERIFY(!dlg.MesswertEdit->isReadOnly());
    QVERIFY(dlg.OKButton->isEnabled());
    QCOMPARE(dlg.MesswertEdit->text(), QStringLiteral("(No Value)"));
    QCOMPARE(dlg.RadioAbstich->isChecked(), multi < 0);
    // A unit that begins with _$ comes from the unit list. Its factor converts bar to the shown
    // unit, 1000 for mbar, and is also stored with the last readings in vp_werte.
    if (unit.startsWith(QLatin1String("_$"))) {
        QCOMPARE(dlg.UnitE1->text(), QStringLiteral("mbar"));
        QCOMPARE(dlg.Factor, 1000.0);
        QCOMPARE(vp_werte[1].factor, 1000.0f);
    } else {
        QCOMPARE(dlg.UnitE2->text(), unit);
    }

    (tapping ? dlg.RadioAbstich : dlg.RadioTara)->setChecked(true);
    dlg.MesswertEdit->setText(reading);
    dlg.SollwertEdit->setText(setPoint);
    dlg.OKButtonClick();
    QCOMPARE(dlg.Result, 1);
    QVERIFY(!dlg.isVisible());
    // The offset is a computed sum and needs a tolerance; the multiplier at most changes its sign
    // and is compared exactly.
    QVERIFY(qAbs(vp_dinfo.sensordata[1].offset - newOffset) < 1e-9);
    QCOMPARE(vp_dinfo.sensordata[1].steilheit, newMulti);
    QCOMPARE(box_text(rec, MSG_MESSAGE), message);
}

void TestTaraCali::tareRefusesAndResets()
{
    channel_record(0.5, 2.0);
    MsgRecorder rec;
    TTaraForm dlg;
    dlg.Channel = 1;
    dlg.Remote = 1;
    dlg.show();
    // A bad reading and a bad set point give the same text. Trailing characters, an empty field
    // and a decimal comma are all refused.
    struct Case {
        const char *reading, *set_point, *error;
    } cases[] = {
        {"(No Value)", "1", "Invalid input for Set Point."},
        {"1.5x", "1", "Invalid input for Set Point."},
        {"1.5", "", "Invalid input for Set Point."},
        {"1.5", "1,5", "Invalid input for Set Point."},
    };
    for (const Case &c : cases) {
        rec.clear();
        dlg.MesswertEdit->setText(QString::fromLatin1(c.reading));
        dlg.SollwertEdit->setText(QString::fromLatin1(c.set_point));
        dlg.OKButtonClick();
        QCOMPARE(box_text(rec, MSG_ERROR), QString::fromLatin1(c.error));
        // A refusal leaves the dialog open with Result 0, which is why the next case can go on
        // with the same dialog.
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.Result, 0);
    }
    QCOMPARE(vp_dinfo.sensordata[1].offset, 0.5);

    // Both inputs are valid now, but the raw value is found by dividing by the multiplier, and one
    // this close to 0 is refused.
    vp_dinfo.sensordata[1].steilheit = 0.00005;
    rec.clear();
    dlg.MesswertEdit->setText(QStringLiteral("1"));
    dlg.SollwertEdit->setText(QStringLiteral("1"));
    dlg.OKButtonClick();
    QCOMPARE(box_text(rec, MSG_ERROR), QStringLiteral("Invalid input for Multi."));

    // Reset: no question, Offset 0 and Multi 1, the last reading taken back to the raw value.
    vp_dinfo.sensordata[1].steilheit = 2.0;
    // Under the old scaling 1.5 stands for the raw value (1.5 + 0.5) / 2 = 1.0, which is the
    // reading expected after the reset.
    vp_werte[1].value = 1.5f;
    rec.clear();
    dlg.ResetCaliClick();
    QCOMPARE(dlg.Result, 1);
    QCOMPARE(vp_dinfo.sensordata[1].offset, 0.0);
    QCOMPARE(vp_dinfo.sensordata[1].steilheit, 1.0);
    QCOMPARE(vp_werte[1].value, 1.0f);
    QCOMPARE(box_text(rec, MSG_MESSAGE),
             QStringLiteral("Calibration Values reset\n(Offset set to 0.000000, Multi set to 1.000000)"));
    QVERIFY(rec.questions().empty());
}

void TestTaraCali::tareMeasuredOverTheRadio()
{
    auto sim = SimRunner::from_json(R"({
      "dongles": [ { "address": "A00001", "band": "868MHz" } ],
      "loggers": [ { "serial": "0A0B0C", "name": "Level", "hello_interval_ms": 500, "data_format": 2,
        "channels": [
          { "type": 1, "unit": "oC", "signal": { "kind": "constant", "base": 21 } },
          { "type": 150, "unit": "_$8e07", "signal": { "kind": "constant", "base": 0.5 } } ] } ] })");
    QVERIFY2(sim->start(), sim->error().c_str());
    QTemporaryDir dir;
    // The settings are read from this folder, so it has to be set up before gl_readini(), and both
    // before the engine starts.
    QString exe = use_temporary_program_folder(dir);
    gl_readini(qPrintable(exe));
    MsgRecorder rec;
    QVERIFY(bk_start(0, 0) != 1);
    vp_dinfo_init();
    // Selects the logger for the identification by its serial; set after vp_dinfo_init() so that
    // the reset can't undo it.
    vp_dinfo.nodeinfo.sel_sno = 0x0A0B0C;
    QCOMPARE(bk_set_command(BK_IDENTIFY), 0);
    // bk_command goes back to 0 when the command has ended; bk_result is meaningful from then on.
    // The extraction afterwards decodes the data read, from which the dialog takes the channel's
    // unit.
    QVERIFY(wait_until([] { return mx::load(bk_command) == 0; }, 30000));
    QCOMPARE(mx::load(bk_result), 0);
    QVERIFY(vp_dinfo_extract(0) >= 0);

    TTaraForm dlg;
    dlg.Channel = 1;
    // With Remote 0 the reading has to come from a measurement: the field is read-only, and OK
    // stays off until a value is there.
    dlg.Remote = 0;
    dlg.show();
    QVERIFY(dlg.TaraMessButton->isEnabled());
    QVERIFY(!dlg.OKButton->isEnabled());
    QVERIFY(dlg.MesswertEdit->isReadOnly());
    dlg.TaraMessButtonClick();
    QCOMPARE(dlg.Transfer->TransferText, QStringLiteral("Measure..."));  // the progress text has no shortcut mark
    // The signal of 0.5 bar appears in the listed unit, 0.5 * 1000, with the value in bar beside
    // it.
    QCOMPARE(dlg.MesswertEdit->text(), QStringLiteral("500.000000"));
    QCOMPARE(dlg.BarLabel->text(), QStringLiteral("(0.500000 bar)"));
    QVERIFY(dlg.OKButton->isEnabled());
    QCOMPARE(rec.beeps().back(), int(MSG_BEEP_DEFAULT));
    save_screenshot(dlg, "tara");

    dlg.SollwertEdit->setText(QStringLiteral("250"));
    dlg.OKButtonClick();
    QCOMPARE(dlg.Result, 1);
    // The set point 250 mbar is 0.25 bar, so the offset becomes 0.5 - 0.25. The tolerance is wider
    // than in the typed case because the reading passes through a float.
    QVERIFY(qAbs(vp_dinfo.sensordata[1].offset - 0.25) < 1e-6);
    QVERIFY(qAbs(vp_werte[1].value - 0.25f) < 1e-6f);  // the last reading under the new scaling

    // The logger gone: the measurement fails with an error beep and leaves no reading.
    sim->stop();
    // OK closed the dialog with a valid reading in it; shown again, it lets the failed measurement
    // prove that the old reading is cleared.
    dlg.show();
    rec.clear();
    dlg.TaraMessButtonClick();
    QCOMPARE(rec.beeps().back(), int(MSG_BEEP_ERROR));
    QCOMPARE(dlg.MesswertEdit->text(), QStringLiteral("(No Value)"));
    QVERIFY(dlg.BarLabel->text().isEmpty());
    QVERIFY(!dlg.OKButton->isEnabled());
    // The simulator took the dongle along: at most the library's word on that, nothing else.
    for (const auto &b : rec.boxes())
        QVERIFY2(QString::fromStdString(b.text).startsWith(QStringLiteral("The dongle is lost")), b.text.c_str());

    // The engine takes one command at a time, so each wait for 0 comes before the next step. The
    // exit ends the engine before the temporary folder is removed.
    bk_set_command(BK_CANCEL);
    wait_until([] { return mx::load(bk_command) == 0; }, 30000);
    bk_set_command(BK_EXIT);
    wait_until([] { return mx::load(bk_command) == 0; }, 10000);
}

void TestTaraCali::twoPoint_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("multi");
    QTest::addColumn<QStringList>("x1x2y1y2");
    QTest::addColumn<double>("newOffset");
    QTest::addColumn<double>("newMulti");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("warning");

    // The slope is (100 - 0) / (20 - 4) = 6.25, and the offset 6.25 * 4 - 0 = 25 brings X1 to Y1.
    QTest::newRow("4..20 to 0..100") << 0.0 << 1.0 << QStringList{"4", "20", "0", "100"} << 25.0 << 6.25 << ""
                                     << "";
    // X values are readings under the old scaling and are first taken back to raw: (1 + 1) / 2 = 1
    // and (3 + 1) / 2 = 2. The new slope is 10 / 1 = 10 and the offset 10 * 1 - 10 = 0.
    QTest::newRow("through the old scaling")
        << 1.0 << 2.0 << QStringList{"1", "3", "10", "20"} << 0.0 << 10.0 << ""
        << "";
    // Equal X values would mean a division by 0. In the rows with an error the expected offset and
    // multiplier are the old ones, since a refusal changes nothing.
    QTest::newRow("X1 = X2") << 0.0 << 1.0 << QStringList{"5", "5", "0", "1"} << 0.0 << 1.0
                             << "Difference X2-X1 too small"
                             << "";
    // A warning does not stop the calibration: the slope 0 is stored, and the offset -7 makes each
    // reading 7.
    QTest::newRow("Y1 = Y2 stores Multi 0") << 0.0 << 1.0 << QStringList{"0", "1", "7", "7"} << -7.0 << 0.0 << ""
                                            << "Difference Y2-Y1 very small";
    QTest::newRow("not a number") << 0.0 << 1.0 << QStringList{"0", "1x", "0", "1"} << 0.0 << 1.0
                                  << "Invalid Value 'X2'"
                                  << "";
    QTest::newRow("Y1 empty") << 0.0 << 1.0 << QStringList{"0", "1", "", "1"} << 0.0 << 1.0 << "Invalid Value 'Y1'"
                              << "";
    // With an old multiplier of 0 the X values can't be taken back to raw, so even good input is
    // refused.
    QTest::newRow("Multi 0") << 0.0 << 0.0 << QStringList{"0", "1", "0", "1"} << 0.0 << 0.0 << "Multi too small"
                             << "";
}

void TestTaraCali::twoPoint()
{
    QFETCH(double, offset);
    QFETCH(double, multi);
    QFETCH(QStringList, x1x2y1y2);
    QFETCH(double, newOffset);
    QFETCH(double, newMulti);
    QFETCH(QString, error);
    QFETCH(QString, warning);

    channel_record(offset, multi);
    MsgRecorder rec;
    TCali2Form dlg;
    dlg.Channel = 1;
    dlg.show();
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Two Point Calibration #2"));
    QCOMPARE(dlg.MultiEdit->text(), multi == 0 ? QStringLiteral("0") : QString::asprintf("%f", multi));
    dlg.X1_val->setText(x1x2y1y2[0]);
    dlg.X2_val->setText(x1x2y1y2[1]);
    dlg.Y1_val->setText(x1x2y1y2[2]);
    dlg.Y2_val->setText(x1x2y1y2[3]);
    dlg.OKButtonClick();
    // Both levels are checked in each row; an empty expected text means that no box of that level
    // may appear.
    QCOMPARE(box_text(rec, MSG_ERROR), error);
    QCOMPARE(box_text(rec, MSG_WARNING), warning);
    QCOMPARE(dlg.Result, error.isEmpty() ? 1 : 0);
    QCOMPARE(dlg.isVisible(), !error.isEmpty());
    QVERIFY(qAbs(vp_dinfo.sensordata[1].offset - newOffset) < 1e-9);
    QVERIFY(qAbs(vp_dinfo.sensordata[1].steilheit - newMulti) < 1e-9);
}

void TestTaraCali::twoPointKeepsItsFieldsAndCancelReturnsZero()
{
    channel_record(0, 1);
    MsgRecorder rec;
    TCali2Form dlg;
    dlg.Channel = 1;
    // Read before the first show(): the fields start with the points 0 to 0 and 1 to 1, which
    // would leave an unscaled channel as it is.
    QCOMPARE(dlg.Y2_val->text(), QStringLiteral("1.0000"));
    QCOMPARE(dlg.Y1_val->text(), QStringLiteral("0.0000"));
    QCOMPARE(dlg.X1_val->text(), QStringLiteral("0.0000"));
    QCOMPARE(dlg.X2_val->text(), QStringLiteral("1.0000"));
    dlg.show();
    save_screenshot(dlg, "two_point");
    // The raw span is now 2 for a Y span of 1, so the multiplier becomes 0.5.
    dlg.X2_val->setText(QStringLiteral("2"));
    dlg.OKButtonClick();
    QCOMPARE(dlg.Result, 1);
    QCOMPARE(vp_dinfo.sensordata[1].steilheit, 0.5);

    dlg.show();
    // Showing the dialog again keeps the typed points but reads the multiplier anew from the
    // record.
    QCOMPARE(dlg.X2_val->text(), QStringLiteral("2"));
    QCOMPARE(dlg.MultiEdit->text(), QStringLiteral("0.500000"));
    dlg.CancelClick();
    // Result was 1 from the OK before, so Cancel has to set it back to 0 and not just close.
    QCOMPARE(dlg.Result, 0);
    QCOMPARE(vp_dinfo.sensordata[1].steilheit, 0.5);

    dlg.show();
    dlg.ResetCaliClick();
    QCOMPARE(dlg.Result, 1);
    QCOMPARE(vp_dinfo.sensordata[1].offset, 0.0);
    QCOMPARE(vp_dinfo.sensordata[1].steilheit, 1.0);
    // Holds for all the steps above: neither OK nor the reset of this dialog reports with a box,
    // unlike the tare dialog.
    QVERIFY(rec.boxes().empty());
}

QTEST_MAIN(TestTaraCali)
#include "test_tara_cali.moc"
