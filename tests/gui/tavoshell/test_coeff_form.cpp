// The factory coefficients dialog: labels and visibility per logger type, Write with its serial
// check and exact untouched coefficients, the temperature, STS and factory calculations with
// their refusals, the calibration record, and the A/D readings measured against the simulator.
#include "TCoefficientsForm.h"
#include "msg_recorder.h"
#include "shell_test_support.h"
#include "sim_runner.h"

#include <merix/merix.h>
#include <merix/atomic.hpp>

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// TAVO_SCREENSHOT_DIR=folder: the dialog as the user sees it, for a look by eye.
void save_screenshot(QWidget &w, const char *name)
{
    // An unset variable reads as an empty string, and then nothing is grabbed, so an ordinary run
    // writes no pictures. The result of save() is not checked: a folder that does not exist does
    // not fail the test.
    QString dir = qEnvironmentVariable("TAVO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) w.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// Puts the global vp_dinfo into a known state by hand, so that most tests here need no logger. It
// has to run before the dialog is shown, and a test that wants a special value sets it afterwards,
// because the call overwrites the coefficients, their types and the channel factors.
void factory_record(int type)
{
    vp_dinfo_init();
    vp_dinfo.nodeinfo.valid = 1;
    vp_osdata_t &os = vp_dinfo.osdata;
    os.tk_flag = static_cast<uint8_t>(type);
    // The dialog and the export show this with six digits, as 01A2B3.
    os.sno = 0x1A2B3;
    os.anz_lkan = 2;
    os.visbits = 0x4011;
    os.hw_pos = 7;
    // All 16 cells start as type 1, the type whose fields can be edited and stored;
    // cellsOfAnotherTypeAreKept() changes one of them.
    for (int i = 0; i < 16; ++i) {
        os.koeff_typ[i] = 1;
        os.koeff[i].f = 0.0f;
    }
    // The multipliers #2 and #4 start at 1, so a refused calculation can be recognised by the
    // field still reading 1.000000.
    os.koeff[1].f = 1.0f;
    os.koeff[3].f = 1.0f;
    os.koeff[6].f = 1.23456789f;  // shown rounded
    // The high and the low hex digit are the two parts of the version: 0x45 appears in the export
    // as V4.5.
    vp_dinfo.dyn.deviceversion = 0x45;
    std::strcpy(vp_dinfo.userdata.loggername, "Level 3");
    // Factor 1.0 and offset 0.0 are the neutral values that the factory calculation demands of
    // both channels; any test of that calculation depends on them.
    for (int c = 0; c < 2; ++c) {
        vp_dinfo.sensordata[c].steilheit = 1.0;
        vp_dinfo.sensordata[c].offset = 0.0;
    }
}

// Walks through all boxes recorded so far and keeps the text of the last one at error level. With
// no error the result is empty, so comparing it with "" checks that none came up. An earlier error
// is still returned when a later step raises none.
QString last_error(const MsgRecorder &rec)
{
    QString t;
    for (const auto &b : rec.boxes())
        if (b.level == MSG_ERROR) t = QString::fromStdString(b.text);
    return t;
}

// True when all four calibration buttons are enabled, so a false result says that at least one is
// locked, not that all are. Qt's isEnabled() does not depend on visibility, which is why TKali can
// be asked for type 206, where it is hidden.
bool calibration_enabled(const TCoefficientsForm &f)
{
    return f.STSCali->isEnabled() && f.TKali->isEnabled() && f.NullButton->isEnabled() &&
           f.VollButton->isEnabled();
}

}  // namespace

// Qt Test runs the private slots in the order declared here, and a slot ending in _data supplies
// the rows for the slot of the same name. The tests share the global record, so each fills it anew
// before it shows a dialog. The simulator case is the last one and the only one that starts the
// link.
class TestCoeffForm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void standardLoggerAndWrite();
    void serialCheck_data();
    void serialCheck();
    void writeWaitsForCorrectedFields();
    void stsLabelsAndUserEdits();
    void cellsOfAnotherTypeAreKept();
    void factoryCalculation_data();
    void factoryCalculation();
    void stsAndTemperatureCalibration();
    void exportAndWriteAfterCalibration();
    void adReadingsAgainstTheSimulator();

private:
    QTemporaryDir dir;
};

// Qt Test calls this before each test function and before each data row, so every case begins with
// the program folder set up and the settings read again.
void TestCoeffForm::init()
{
    QString exe = use_temporary_program_folder(dir);
    gl_readini(qPrintable(exe));
}

// Type 200 has no calibration box and shows all 16 coefficients under plain numbered labels. The
// same dialog object is then used twice, first cancelled and then written, which also shows that a
// second show() loads the fields from the record again.
void TestCoeffForm::standardLoggerAndWrite()
{
    factory_record(200);
    // A byte copy of the whole record, taken before the dialog exists. The memcmp after Cancel
    // therefore covers loading, editing and cancelling together, including fields this test does
    // not name.
    vp_dinfo_t before;
    std::memcpy(&before, &vp_dinfo, sizeof before);
    MsgRecorder rec;
    TCoefficientsForm dlg;
    dlg.show();
    QCOMPARE(dlg.Type->text(), QStringLiteral("200"));
    QCOMPARE(dlg.Sno->text(), QStringLiteral("01A2B3"));
    // The field shows the bits in decimal: 0x4011 is 16384 + 17 = 16401.
    QCOMPARE(dlg.VisibitsEdit->text(), QStringLiteral("16401"));
    QCOMPARE(dlg.MaskEdit17->text(), QStringLiteral("7"));
    QVERIFY(!dlg.CaliBox->isVisible());
    QVERIFY(!dlg.Write->isEnabled());
    for (int i = 0; i < 16; ++i) {
        QVERIFY(dlg.MaskEdit[i]->isVisible());
        QCOMPARE(dlg.StaticText[i]->text(), QStringLiteral("Coeff #%1:").arg(i + 1));
    }
    // Index and object name do not run in step: the label at index 8, for coefficient #9, is named
    // StaticText12. Look labels up through the array, not by a number in the name.
    QCOMPARE(dlg.StaticText[8]->objectName(), QStringLiteral("StaticText12"));
    QCOMPARE(dlg.MaskEdit[6]->text(), QStringLiteral("1.234568"));

    // Cancel stores nothing.
    dlg.MaskEdit[2]->setText(QStringLiteral("5"));
    QVERIFY(dlg.Write->isEnabled());
    dlg.CancelClick();
    QCOMPARE(dlg.WriteRequested, 0);
    QVERIFY(std::memcmp(&before, &vp_dinfo, sizeof before) == 0);

    // Write: the changed coefficient in single precision, untouched ones exactly as stored.
    dlg.show();
    // The 5 typed before Cancel is gone, since show() has filled the field from the unchanged
    // record.
    QCOMPARE(dlg.MaskEdit[2]->text(), QStringLiteral("0"));
    dlg.MaskEdit[2]->setText(QStringLiteral("0.1"));
    // Input may be hexadecimal with 0x although the field displays decimal; 0x11 is stored as 17.
    dlg.VisibitsEdit->setText(QStringLiteral("0x11"));
    dlg.MaskEdit17->setText(QStringLiteral("511"));  // low 8 bits
    dlg.WriteClick();
    QCOMPARE(dlg.WriteRequested, 1);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(vp_dinfo.osdata.koeff[2].f, 0.1f);
    QCOMPARE(vp_dinfo.osdata.koeff[6].f, 1.23456789f);
    QCOMPARE(vp_dinfo.osdata.visbits, uint32_t(0x11));
    // 511 is 0x1FF; cut to eight bits it leaves 0xFF.
    QCOMPARE(vp_dinfo.osdata.hw_pos, uint8_t(0xFF));
    // Write marks the record as changed through bit 0. Cancel did not touch it, as the memcmp
    // above covers this byte too.
    QCOMPARE(vp_dinfo.dyn.dirty_bits & 1u, 1u);
    QVERIFY(rec.boxes().empty());
}

// The rows stand directly at both ends of the allowed range: F00000 is one above EFFFFF and 00000F
// one below 000010. An empty error text means that Write must accept the number.
void TestCoeffForm::serialCheck_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("error");
    QTest::newRow("F00000") << "F00000"
                            << "Serial No. #F00000 not allowed!\nAllowed: 000010..EFFFFF";
    QTest::newRow("00000F") << "00000F"
                            << "Serial No. #00000F not allowed!\nAllowed: 000010..EFFFFF";
    // Text that is no hexadecimal number counts as zero, so the message names #000000 and not what
    // was typed.
    QTest::newRow("not hexadecimal") << "12G"
                                     << "Serial No. #000000 not allowed!\nAllowed: 000010..EFFFFF";
    QTest::newRow("000010") << "000010"
                            << "";
    // Lower case digits are accepted as well.
    QTest::newRow("EFFFFF") << "efffff"
                            << "";
}

// Types one serial number and presses Write. An accepted number closes the matter with
// WriteRequested at 1 and the new number in the record; a refused one keeps the dialog open, with
// the old number still stored, until Cancel.
void TestCoeffForm::serialCheck()
{
    QFETCH(QString, serial);
    QFETCH(QString, error);
    factory_record(200);
    MsgRecorder rec;
    TCoefficientsForm dlg;
    dlg.show();
    dlg.Sno->setText(serial);
    dlg.WriteClick();
    QCOMPARE(last_error(rec), error);
    QCOMPARE(vp_dinfo.dyn.dirty_bits & 1u, 1u);  // marked even by a refused Write
    if (error.isEmpty()) {
        QCOMPARE(dlg.WriteRequested, 1);
        QCOMPARE(vp_dinfo.osdata.sno, serial.toUInt(nullptr, 16));
    } else {
        QVERIFY(dlg.isVisible());
        QCOMPARE(vp_dinfo.osdata.sno, uint32_t(0x1A2B3));
        dlg.CancelClick();
        QCOMPARE(dlg.WriteRequested, 0);
    }
}

// Write takes two steps when a field holds text that is only partly a number. The first click
// replaces the text with the value understood, beeps and stores nothing; the second finds clean
// fields and stores them. Without the pause, a value the user never saw would reach the record.
void TestCoeffForm::writeWaitsForCorrectedFields()
{
    factory_record(200);
    MsgRecorder rec;
    TCoefficientsForm dlg;
    dlg.show();
    dlg.VisibitsEdit->setText(QStringLiteral("12x"));
    dlg.MaskEdit[0]->setText(QStringLiteral("2.5 V"));
    dlg.WriteClick();
    QCOMPARE(dlg.WriteRequested, 0);
    QVERIFY(dlg.isVisible());
    // The leading number is kept and the rest dropped: "12x" becomes 12, and "2.5 V" becomes
    // 2.500000.
    QCOMPARE(dlg.VisibitsEdit->text(), QStringLiteral("12"));
    QCOMPARE(dlg.MaskEdit[0]->text(), QStringLiteral("2.500000"));
    QCOMPARE(rec.beeps().back(), int(MSG_BEEP_ERROR));
    // One field in need of correction holds back the whole Write, so the record still has its
    // starting bits.
    QCOMPARE(vp_dinfo.osdata.visbits, uint32_t(0x4011));
    dlg.WriteClick();  // the user has seen the corrected values
    QCOMPARE(dlg.WriteRequested, 1);
    QCOMPARE(vp_dinfo.osdata.visbits, uint32_t(12));
    QCOMPARE(vp_dinfo.osdata.koeff[0].f, 2.5f);
}

// Type 206 shows the calibration box with the factory button, but not the temperature button
// TKali. Its coefficients carry labels of their own, and editing some of them locks the
// calibrations.
void TestCoeffForm::stsLabelsAndUserEdits()
{
    factory_record(206);
    MsgRecorder rec;
    TCoefficientsForm dlg;
    dlg.show();
    QVERIFY(dlg.CaliBox->isVisible());
    QVERIFY(dlg.FactButton->isVisible());
    QVERIFY(!dlg.TKali->isVisible());
    QCOMPARE(dlg.StaticText[0]->text(), QStringLiteral("P.Off.#1:"));
    QCOMPARE(dlg.StaticText[11]->text(), QStringLiteral("V:0  #12:"));
    // Coefficients #5 to #8 are not used by this type: field hidden, label empty. The export
    // prints such a slot as a dash, for example "#5:  -".
    for (int i = 4; i < 8; ++i) {
        QVERIFY(!dlg.MaskEdit[i]->isVisible());
        QVERIFY(dlg.StaticText[i]->text().isEmpty());
    }
    // These texts stand in the fields until a reading arrives. The calculation treats them as a
    // missing reading, which the rows of factoryCalculation_data() use.
    QCOMPARE(dlg.EditNull0->text(), QStringLiteral("(0, #0)"));
    QCOMPARE(dlg.EditVoll1->text(), QStringLiteral("(Full, #1)"));
    // The button waits for readings. The tests call FactButtonClick() directly, which runs
    // whatever the state of the button.
    QVERIFY(!dlg.FactButton->isEnabled());
    QVERIFY(calibration_enabled(dlg));

    dlg.MaskEdit[11]->setText(QStringLiteral("0.004"));
    QVERIFY(dlg.Write->isEnabled());
    QVERIFY2(calibration_enabled(dlg), "coefficient 12 is an input of the STS calibration");
    // Coefficient #1 is a result of the calibration, so an edit here locks it. setText() counts as
    // a user edit, although Qt emits no textEdited for it; the dialog must tell its own changes
    // apart in another way.
    dlg.MaskEdit[0]->setText(QStringLiteral("1"));
    QVERIFY(!calibration_enabled(dlg));
}

// A cell whose type is not 1 is never encoded: its field cannot be edited, Write leaves its
// bytes alone, and a calibration that would store into it says so instead.
void TestCoeffForm::cellsOfAnotherTypeAreKept()
{
    MsgRecorder rec;
    factory_record(206);
    vp_osdata_t &os = vp_dinfo.osdata;
    os.koeff_typ[0] = 3;
    os.koeff[0].f = 0.0f;
    // The bytes go in with memcpy, not as a float, so that the same four can be compared bit by
    // bit after Write. The length 4 leaves out the literal's closing null.
    std::memcpy(&os.koeff[0], "\x12\x34\x56\x78", 4);
    TCoefficientsForm form;
    form.show();
    QVERIFY(!form.MaskEdit[0]->isEnabled());
    QCOMPARE(form.MaskEdit[0]->text(), QStringLiteral("(Type 3)"));
    QVERIFY(form.MaskEdit[0]->toolTip().contains(QStringLiteral("type 3")));
    QVERIFY(form.MaskEdit[1]->isEnabled());

    form.EditRef->setText(QStringLiteral("1.0"));
    // The reading fields still hold their placeholders, yet the last error reported is the one
    // about the cell's type, not a missing reading.
    form.FactButtonClick();
    QCOMPARE(last_error(rec),
             QStringLiteral("Coefficient #1 is of type 3, not a real number: the result cannot be stored."));
    QCOMPARE(form.MaskEdit[0]->text(), QStringLiteral("(Type 3)"));

    // An edit of a neighbouring type 1 cell gives Write something to store while cell #1 has to
    // stay as it is.
    form.MaskEdit[1]->setText(QStringLiteral("2.5"));
    form.WriteClick();
    QCOMPARE(form.WriteRequested, 1);
    QCOMPARE(os.koeff[1].f, 2.5f);
    QCOMPARE(std::memcmp(&os.koeff[0], "\x12\x34\x56\x78", 4), 0);
}

// The temp column tells how far the calculation got. A wrong channel factor or reference stops it
// before the temperature is filled in, so the field is empty; missing or strange readings are
// refused with 2.50 already shown.
void TestCoeffForm::factoryCalculation_data()
{
    QTest::addColumn<QString>("ref");
    QTest::addColumn<QStringList>("readings");  // null0, null1, full0, full1
    QTest::addColumn<double>("channelMulti");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("temp");

    // Both channels rise by 4000000 from null to full, which gives round numbers for the results
    // checked below.
    const QStringList good{"1000000", "1000000", "5000000", "5000000"};
    QTest::newRow("before the readings")
        << "1.0" << QStringList{"(0, #0)", "(0, #1)", "(Full, #0)", "(Full, #1)"} << 1.0 << "'AD-Null' missing"
        << "2.50 oC";
    QTest::newRow("no full reading") << "1.0" << QStringList{"1000000", "1000000", "(Full, #0)", "(Full, #1)"}
                                     << 1.0 << "'AD-Full' missing"
                                     << "2.50 oC";
    // Only the second channel gets the factor 2.0; one channel out of neutral is enough for the
    // refusal.
    QTest::newRow("channels not neutral")
        << "1.0" << good << 2.0 << "Channel Multi / Offset for Channel #1/#2 not 1.0 / 0.0"
        << "";
    QTest::newRow("reference too low") << "0.4" << good << 1.0 << "Reference must be >0.5 and <2.7 (V)"
                                       << "";
    // The full readings agree but the null readings do not: the first channel spans 2000000, the
    // second 4000000.
    QTest::newRow("strange values") << "1.0" << QStringList{"3000000", "1000000", "5000000", "5000000"} << 1.0
                                    << "Strange AD values."
                                    << "2.50 oC";
    QTest::newRow("calculated") << "1.0" << good << 1.0 << ""
                                << "2.50 oC";
}

// Enters a reference and four readings, runs the calculation and checks either the refusal or each
// result. The results go into the dialog's fields; the record is not looked at here, since storing
// is the task of Write.
void TestCoeffForm::factoryCalculation()
{
    QFETCH(QString, ref);
    QFETCH(QStringList, readings);
    QFETCH(double, channelMulti);
    QFETCH(QString, error);
    QFETCH(QString, temp);

    factory_record(206);
    // Has to follow factory_record(), which sets this factor back to 1.0.
    vp_dinfo.sensordata[1].steilheit = channelMulti;
    MsgRecorder rec;
    TCoefficientsForm dlg;
    dlg.show();
    dlg.EditRef->setText(ref);
    dlg.EditNull0->setText(readings[0]);
    dlg.EditNull1->setText(readings[1]);
    dlg.EditVoll0->setText(readings[2]);
    dlg.EditVoll1->setText(readings[3]);
    dlg.FactButtonClick();
    QCOMPARE(last_error(rec), error);
    QCOMPARE(dlg.EditTemp->text(), temp);
    // A refusal must leave no trace: the multiplier keeps its starting value and no calibration
    // record is waiting for export.
    if (!error.isEmpty()) {
        QCOMPARE(dlg.MaskEdit[1]->text(), QStringLiteral("1.000000"));
        QVERIFY(!dlg.ExportPending);
        return;
    }
    // Pressure: 1e6 gives 0 V and 5e6 the reference; temperature: 1e6 gives -52.5, 5e6 2.5 degrees.
    QCOMPARE(dlg.MaskEdit[1]->text(), QStringLiteral("2.500000e-07"));
    // 1 V over 4000000 counts is 2.5e-7 per count. #9 and #10 receive the same offset and
    // multiplier as #1 and #2, and the STS calibration later takes #10 as an input.
    QCOMPARE(dlg.MaskEdit[9]->text(), QStringLiteral("2.500000e-07"));
    // Offsets are subtracted: 1000000 * 2.5e-7 = 0.25, less 0.25 is 0 V, and 5000000 gives 1.25 -
    // 0.25 = 1 V.
    QCOMPARE(dlg.MaskEdit[0]->text(), QStringLiteral("0.250000"));
    QCOMPARE(dlg.MaskEdit[8]->text(), QStringLiteral("0.250000"));
    // The temperature spans 55 degrees from -52.5 to 2.5, and 55 / 4000000 = 1.375e-5.
    QCOMPARE(dlg.MaskEdit[3]->text(), QStringLiteral("1.375000e-05"));
    // 1000000 * 1.375e-5 = 13.75, less 66.25 is -52.5; for 5000000 it is 68.75 - 66.25 = 2.5.
    QCOMPARE(dlg.MaskEdit[2]->text(), QStringLiteral("66.250000"));
    QVERIFY(dlg.Write->isEnabled());
    QVERIFY2(calibration_enabled(dlg), "the dialog's own changes are no user edits");
    QVERIFY(dlg.ExportPending);
    QCOMPARE(rec.beeps().back(), int(MSG_BEEP_DEFAULT));
    save_screenshot(dlg, "coefficients");
}

// Covers two separate calibrations: the STS one of type 206 with its warning and its error, then
// the temperature one of type 204. Both put their results into the fields and leave the record
// alone.
void TestCoeffForm::stsAndTemperatureCalibration()
{
    // c10, c12 and c14 are typed into coefficients #10, #12 and #14; multi and offset are the
    // texts expected in #2 and #1. In the first row the slope is 100 / (0.02 - 0.004) = 6250, so
    // multi is 6250 * 0.000001 = 0.00625 and offset 6250 * 0.004 = 25. The second row warns but
    // still gives results; the last two leave 1 and 0 in place.
    struct Case {
        const char *c10, *c12, *c14;
        const char *message, *error, *multi, *offset;
    } cases[] = {
        {"0.000001", "0.004", "0.02", "", "", "6.250000e-03", "25.000000"},
        {"0.001", "0.004", "0.02", "Error/Warning: Delta Scale (#13-#11) very low 0!", "", "6.250000",
         "25.000000"},
        {"0.001", "0.004", "0.004", "Error/Warning: Delta Scale (#13-#11) very low 0!", "", "1.000000", "0"},
        {"0", "0.004", "0.02", "", "Error: Factor Multi (#10) (almost) 0!\nMaybe Coefficients not set?",
         "1.000000", "0"},
    };
    // Each case gets its own recorder and dialog, so no message or field of one case can show up
    // in the next.
    for (const Case &c : cases) {
        factory_record(206);
        MsgRecorder rec;
        TCoefficientsForm dlg;
        dlg.show();
        dlg.MaskEdit[8]->setText(QStringLiteral("0"));
        dlg.MaskEdit[9]->setText(QString::fromLatin1(c.c10));
        dlg.MaskEdit[10]->setText(QStringLiteral("0"));
        dlg.MaskEdit[11]->setText(QString::fromLatin1(c.c12));
        dlg.MaskEdit[12]->setText(QStringLiteral("100"));
        dlg.MaskEdit[13]->setText(QString::fromLatin1(c.c14));
        dlg.STSCaliClick();
        // The low scale warning comes at message level, which last_error() passes over, so it is
        // collected separately. That keeps apart a warning that may still give a result and an
        // error that gives none.
        QString info;
        for (const auto &b : rec.boxes())
            if (b.level == MSG_MESSAGE) info = QString::fromStdString(b.text);
        QCOMPARE(info, QString::fromLatin1(c.message));
        QCOMPARE(last_error(rec), QString::fromLatin1(c.error));
        QCOMPARE(dlg.MaskEdit[1]->text(), QString::fromLatin1(c.multi));
        QCOMPARE(dlg.MaskEdit[0]->text(), QString::fromLatin1(c.offset));
        QVERIFY(vp_dinfo.osdata.koeff[1].f == 1.0f);  // the record waits for Write
    }

    factory_record(204);
    // The new offset is the old one plus target less measured value: 1.5 + (21.0 - 21.5) = 1.0.
    // Both starting values must be in place before the dialog is shown.
    vp_dinfo.osdata.koeff[0].f = 1.5f;
    vp_werte[0].value = 21.5f;
    MsgRecorder rec;
    TCoefficientsForm dlg;
    dlg.show();
    QVERIFY(dlg.TKali->isVisible());
    QVERIFY(!dlg.FactButton->isVisible());
    QCOMPARE(dlg.TKIst->text(), QStringLiteral("21.500"));
    dlg.TKSollwert->setText(QStringLiteral("21.0"));
    dlg.TKaliClick();
    QCOMPARE(dlg.MaskEdit[0]->text(), QStringLiteral("1.000000"));
    QVERIFY(dlg.ExportPending);
    // The calibration changed field #1 itself; that is no user edit, so the button stays usable
    // for another pass.
    QVERIFY(dlg.TKali->isEnabled());
}

// Follows a calibration to its end: the calculation leaves an export pending, Write stores the
// coefficients and writes the calibration file, and the file is read back line by line. A second
// calibration then meets a data path that cannot be used.
void TestCoeffForm::exportAndWriteAfterCalibration()
{
    factory_record(206);
    MsgRecorder rec;
    TCoefficientsForm dlg;
    dlg.show();
    dlg.EditRef->setText(QStringLiteral("1.0"));
    // Written in the form that a real reading puts into the field; the export repeats the text
    // unchanged.
    dlg.EditNull0->setText(QStringLiteral("1000000.000000"));
    dlg.EditNull1->setText(QStringLiteral("1000000.000000"));
    dlg.EditVoll0->setText(QStringLiteral("5000000.000000"));
    dlg.EditVoll1->setText(QStringLiteral("5000000.000000"));
    dlg.FactButtonClick();
    QVERIFY(dlg.ExportPending);
    dlg.WriteClick();
    QCOMPARE(dlg.WriteRequested, 1);
    // Write has saved the pending record by itself; no separate export click was needed.
    QVERIFY(!dlg.ExportPending);
    QCOMPARE(vp_dinfo.osdata.koeff[2].f, 66.25f);
    QCOMPARE(vp_dinfo.osdata.koeff[1].f, 2.5e-7f);

    QFile f(dlg.LastExportPath);
    // Opened without QIODevice::Text, because that mode could translate the line ends which are
    // checked below.
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(dlg.LastExportPath));
    QVERIFY(QFileInfo(dlg.LastExportPath).fileName().startsWith(QStringLiteral("01A2B3_")));
    QCOMPARE(QFileInfo(dlg.LastExportPath).dir().dirName(), QStringLiteral("xcali_data"));
    const QByteArray content = f.readAll();
    QCOMPARE(content.count('\n'), content.count("\r\n"));  // CR LF line ends only
    QStringList lines = QString::fromUtf8(content).split(QStringLiteral("\r\n"));
    // value() returns an empty string beyond the end of the list, so a file that is too short
    // fails in the comparison instead of stopping the program on a bad index.
    QCOMPARE(lines.value(0), QString(73, QLatin1Char('-')));
    QCOMPARE(lines.value(1),
             QStringLiteral("*** Factory Calibration Coefficients (TAVO-Shell Wireless V2.06.01) ***"));
    QCOMPARE(lines.value(2), QStringLiteral("File:    ") + dlg.LastExportPath);
    QCOMPARE(lines.value(4), QStringLiteral("Logger:  #01A2B3 'Level 3' V4.5 (2 Channels)"));
    QVERIFY(lines.value(6).startsWith(QStringLiteral("Date:    ")));
    QCOMPARE(lines.value(8), QStringLiteral("Comment: "));
    // A changed coefficient is printed as old value, arrow and new value; an unchanged one, such
    // as #12 further down, has a single value.
    QStringList expected{
        "Type 206: 'STS_Pegel_Analog_Gsm_Funk'",
        "Given Reference: 1.0 V",
        "",
        "Channel0 (Pressure):",
        "Calculated Temp.: 2.50 oC ",
        "",
        "Measure Null0:    1000000.000000",
        "Measure Full0:    5000000.000000",
        "",
        "Channel1 (Temperature):",
        "Measure Null1:    1000000.000000",
        "Measure Full1:    5000000.000000",
        "",
        "",
        "Coefficients:",
        "",
        "#1:  P.Off.#1:   0    ->    0.250000",
        "#2:  P.Mul.#2:   1.000000    ->    2.500000e-07",
        "#3:  T.Off.#3:   0    ->    66.250000",
        "#4:  T.Mul.#4:   1.000000    ->    1.375000e-05",
        "#5:  -",
    };
    QCOMPARE(lines.mid(11, expected.size()), expected);
    // The expected block ends with #5 and the next line is #6, so six lines further on stands #12.
    QCOMPARE(lines.value(11 + expected.size() + 6), QStringLiteral("#12:  V:0  #12:   0"));
    // The closing rule ends with CR LF, so the split leaves an empty last element and the rule is
    // the one before it.
    QCOMPARE(lines.value(lines.size() - 2), QString(73, QLatin1Char('-')));

    // A data path that cannot hold the folder: the error names it, the export stays pending.
    QString blocker = dir.path() + QStringLiteral("/blocker");
    // Opening for writing creates an ordinary file, and the temporary QFile closes it at once. No
    // folder can be made below a file, so xcali_data cannot be created there.
    QFile(blocker).open(QIODevice::WriteOnly);
    snprintf(global_datapath, GL_PATH_SIZE, "%s", qPrintable(blocker));
    dlg.show();
    // Makes an export pending again, since Write has cleared the flag.
    dlg.TKaliClick();
    QCOMPARE(dlg.ExportButtonClick(false), -1);
    QCOMPARE(last_error(rec), QStringLiteral("Can't access '%1/xcali_data'!").arg(blocker));
    QVERIFY(dlg.ExportPending);
}

// Reads the A/D values over the link instead of typing them. The simulated logger sends constant
// values, 1000000 and 1200000, so each field can be compared exactly and a swap of the channels
// would show.
void TestCoeffForm::adReadingsAgainstTheSimulator()
{
    auto sim = SimRunner::from_json(R"({
      "dongles": [ { "address": "A00001", "band": "868MHz" } ],
      "loggers": [ { "serial": "0A0B0D", "tk_flag": 206, "hello_interval_ms": 500, "data_format": 2,
        "channels": [
          { "type": 2, "unit": "V", "signal": { "kind": "constant", "base": 1000000 } },
          { "type": 2, "unit": "V", "signal": { "kind": "constant", "base": 1200000 } } ] } ] })");
    QVERIFY2(sim->start(), sim->error().c_str());
    MsgRecorder rec;
    QVERIFY(bk_start(0, 0) != 1);
    vp_dinfo_init();
    vp_dinfo.nodeinfo.sel_sno = 0x0A0B0D;
    QCOMPARE(bk_set_command(BK_IDENTIFY), 0);
    // bk_command returns to 0 when the command is finished; bk_result is read after that, and then
    // the reply is extracted into the record for the dialog.
    QVERIFY(wait_until([] { return mx::load(bk_command) == 0; }, 30000));
    QCOMPARE(mx::load(bk_result), 0);
    QVERIFY(vp_dinfo_extract(0) >= 0);

    TCoefficientsForm dlg;
    dlg.show();
    QVERIFY(dlg.NullButton->isVisible());
    dlg.NullButtonClick();
    // No waiting is needed here: NullButtonClick() returns when the reading is done and its fields
    // are filled.
    QCOMPARE(dlg.EditNull0->text(), QStringLiteral("1000000.000000"));
    QCOMPARE(dlg.EditNull1->text(), QStringLiteral("1200000.000000"));
    QCOMPARE(dlg.EditVoll0->text(), QStringLiteral("(Full, #0)"));
    // The null readings alone enable the button; a full reading still missing is reported by the
    // calculation itself.
    QVERIFY(dlg.FactButton->isEnabled());
    QCOMPARE(rec.beeps().back(), int(MSG_BEEP_DEFAULT));

    // Without the logger the reading only beeps and the field keeps its text.
    sim->stop();
    dlg.VollButtonClick();
    QCOMPARE(rec.beeps().back(), int(MSG_BEEP_ERROR));
    QCOMPARE(dlg.EditVoll0->text(), QStringLiteral("(Full, #0)"));
    dlg.CancelClick();

    // Cancel first and wait for the link to become idle, then send the exit command, so that the
    // second command does not meet one still running.
    bk_set_command(BK_CANCEL);
    wait_until([] { return mx::load(bk_command) == 0; }, 30000);
    bk_set_command(BK_EXIT);
    wait_until([] { return mx::load(bk_command) == 0; }, 10000);
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestCoeffForm)
#include "test_coeff_form.moc"
