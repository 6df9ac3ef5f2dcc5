// The parameter editor on its own: read-back rules, the snapshot, the checks before Transfer,
// the text-file import and export, and the channel page.
#include "TParameterForm.h"
#include "TTaraForm.h"
#include "msg_recorder.h"
#include "shell_edit.h"
#include "shell_test_support.h"
#include "test_parameters_fixture.h"

#include <merix/gl.h>
#include <merix/merix.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <vector>

using FormEdit = std::function<void(TParameterForm &)>;
// Lets a table row carry code: QTest columns and QFETCH accept a type only once the meta-type
// system knows it. The same holds for the vector of answers below.
Q_DECLARE_METATYPE(FormEdit)
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// Looks for one beep of the given kind and ignores order, number and other beeps. A test that
// cares about the exact sequence compares rec.beeps() itself, as clockAdjustStopsAtEightSteps
// does.
bool has_beep(const MsgRecorder &rec, int kind)
{
    for (int b : rec.beeps())
        if (b == kind) return true;
    return false;
}

// Types a period as a user would, number and unit together. Index 0 is seconds, 1 minutes and 2
// hours, so "12" with index 2 means 43200 s.
void set_period(QLineEdit *edit, QComboBox *unit, const char *value, int unit_index)
{
    edit->setText(QString::fromLatin1(value));
    unit->setCurrentIndex(unit_index);
}

}  // namespace

// Tests one TParameterForm at a time against the global record vp_dinfo. The form fills its fields
// from that record in show() and writes back into it while still open, so a case prepares the
// record before show() and reads its results from vp_dinfo afterwards. Channel indexes count from
// 0, while the form's labels and messages count from 1.
class TestParametersForm : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this before every test function and again before every data row, so no case sees
    // what an earlier one left in vp_dinfo. Globals outside the record are not covered and have to
    // be put back by the case that changes them.
    void init() { make_parameter_record(); }

    void readIntEdit_data();
    void readIntEdit();
    void readRealEditAndFormat();
    void leavingWithoutTransferRestoresTheRecord_data();
    void leavingWithoutTransferRestoresTheRecord();
    void correctedFieldsOnlyBeep();
    void badValuesNeverReachTheRecord();
    void accessCodeCorrections();
    void globalControlsFollowTheLogger_data();
    void globalControlsFollowTheLogger();
    void globalFieldsShownAndStored();
    void clockAdjustStopsAtEightSteps();
    void checkRules_data();
    void checkRules();
    void cachedValuesRule_data();
    void cachedValuesRule();
    void readAndWriteTextFiles();
    void textFileDialogsListAnyCase();
    void steppingThroughChannels();
    void pressureUnitsAndAlarmFactor();
    void digitalIdCorrectionsBlockTheChannelChange();
    void sensorSerialBase();
    void tareLeavesTheAlarmLimitsDisabled();
    void screenshot();
};

// Besides the value, a row gives how far the error counter rises and the text left in the field.
// An accepted text stays as typed, so an empty field with minimum 0 remains empty and still reads
// as 0; a corrected one is replaced by the value used.
void TestParametersForm::readIntEdit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("errors");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "123" << 0 << 10 << 255 << 123 << 0 << "123";
    QTest::newRow("empty is 0") << "" << 0 << 10 << 255 << 0 << 0 << "";
    // Empty reads as 0, which is below the minimum of 1 here, so this time it counts as an error
    // and the field is filled with "1".
    QTest::newRow("empty below minimum") << "" << 1 << 10 << 9999 << 1 << 1 << "1";
    QTest::newRow("above maximum") << "70000" << 0 << 10 << 65535 << 65535 << 1 << "65535";
    QTest::newRow("letters") << "abc" << 0 << 10 << 65535 << 0 << 1 << "0";
    // The leading digits are kept, but the rest of the text makes it an error even though 12 is
    // within the range.
    QTest::newRow("trailing characters") << "12x" << 0 << 10 << 255 << 12 << 1 << "12";
    QTest::newRow("negative raised") << "-5" << 0 << 10 << 255 << 0 << 1 << "0";
    QTest::newRow("negative allowed") << "-5" << -10 << 10 << 255 << -5 << 0 << "-5";
    QTest::newRow("hexadecimal") << "1234" << 0 << 16 << 0xFFFFFF << 0x1234 << 0 << "1234";
    // Seven hexadecimal digits exceed 0xFFFFFF; the limit is written back in the base of the
    // field, not in decimal.
    QTest::newRow("hexadecimal cut") << "FFFFFFF" << 0 << 16 << 0xFFFFFF << 0xFFFFFF << 1 << "FFFFFF";
    // Beyond 32 bits the value saturates instead of wrapping into a plausible small number.
    QTest::newRow("beyond 32 bits") << "4294967296" << 0 << 10 << 65535 << 0 << 1 << "0";
}

// A read has three results that must agree: the returned number, the counter passed in by the
// caller and the text in the field. The counter starts at 0, so it holds the corrections of this
// single read.
void TestParametersForm::readIntEdit()
{
    QFETCH(QString, text);
    QFETCH(int, minimum);
    QFETCH(int, base);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, errors);
    QFETCH(QString, shown);
    QLineEdit edit;
    edit.setText(text);
    int counted = 0;
    QCOMPARE(ReadIntEdit(&edit, minimum, base, maximum, counted), value);
    QCOMPARE(counted, errors);
    QCOMPARE(edit.text(), shown);
}

// Covers the pair that moves real numbers between record and field: FormatReal makes the text and
// ReadRealEdit takes it back, given the value the record holds now.
void TestParametersForm::readRealEditAndFormat()
{
    // The member current is what the record holds before the read. An unreadable text does not
    // fall back to it: "x" with 7 stored gives 0 and one error. Text with a usable start keeps
    // that start, so "2.5kg" gives 2.5 and is rewritten with six decimals.
    struct Case {
        const char *text;
        double current;
        double value;
        int errors;
        const char *shown;
    } cases[] = {
        {"2.5", 0, 2.5, 0, "2.5"}, {"2.5kg", 0, 2.5, 1, "2.500000"}, {"x", 7, 0, 1, "0"},
        {"nan", 0, 0, 1, "0"},     {"1e300", 0, 0, 1, "0"},          {"-1500", 0, -1500, 0, "-1500"},
    };
    for (const Case &c : cases) {
        QLineEdit edit;
        edit.setText(QString::fromLatin1(c.text));
        int errors = 0;
        QCOMPARE(ReadRealEdit(&edit, c.current, errors), c.value);
        QCOMPARE(errors, c.errors);
        QCOMPARE(edit.text(), QString::fromLatin1(c.shown));
    }
    // An untouched field returns the stored single-precision value to the last bit.
    double stored = static_cast<float>(0.1);
    // As a double the stored value is about 0.1000000015, but the field shows 0.100000. Parsing
    // that text alone would be off by 1.5e-9, more than QCOMPARE tolerates for doubles, so the
    // read has to notice that the text still matches the current value and return that one.
    QLineEdit edit;
    edit.setText(FormatReal(stored));
    int errors = 0;
    QCOMPARE(ReadRealEdit(&edit, stored, errors), stored);

    // The rows mark where the notation changes: 110000 and 0.01 still print with six decimals,
    // 110001 and 0.005 in exponent form, which keeps digits of small values that fixed decimals
    // would drop. Zero is a case of its own and prints as a bare "0".
    struct Format {
        double x;
        const char *text;
    } formats[] = {{0, "0"},
                   {1.5, "1.500000"},
                   {-1500, "-1500.000000"},
                   {110000, "110000.000000"},
                   {110001, "1.100010e+05"},
                   {0.01, "0.010000"},
                   {0.005, "5.000000e-03"}};
    for (const Format &f : formats) QCOMPARE(FormatReal(f.x), QString::fromLatin1(f.text));
}

void TestParametersForm::leavingWithoutTransferRestoresTheRecord_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close box") << true;
}

// The editor writes into vp_dinfo long before Transfer, for instance on a channel change, so
// leaving by Cancel or by the close box has to put the whole record back.
void TestParametersForm::leavingWithoutTransferRestoresTheRecord()
{
    QFETCH(bool, closeBox);
    MsgRecorder rec;
    vp_dinfo_t before;
    // Copied and compared as raw bytes, so the check covers the composed image in map as well as
    // the single fields.
    std::memcpy(&before, &vp_dinfo, sizeof before);
    TParameterForm form;
    form.show();
    // The Transfer button doubles as the mark of a changed record: disabled after opening, enabled
    // once something was edited.
    QVERIFY(!form.TransferParameter->isEnabled());
    QCOMPARE(form.GlobalParameterFrame->title(), QStringLiteral("Global Parameters for: #01A2B3"));
    form.LoggernameEdit->setText(QStringLiteral("Changed"));
    form.ClockAdrSpinUpClick();
    form.OffsetEdit->setText(QStringLiteral("3"));
    form.CSpinChannelUpClick();  // stores channel 1 into the record
    QVERIFY(form.TransferParameter->isEnabled());
    // Shows that the record really is changed at this point; without it the final comparison would
    // also pass if the form had written nothing at all.
    QCOMPARE(vp_dinfo.sensordata[0].offset, 3.0);
    if (closeBox) form.close();
    else form.Cancel->click();
    // Result is 1 after an accepted Transfer and 0 otherwise, whichever way the form was left.
    QCOMPARE(form.Result, 0);
    QVERIFY(std::memcmp(&before, &vp_dinfo, sizeof before) == 0);
}

// A correction takes two presses: the first replaces the bad value, beeps and keeps the form open
// so the user can see the new value, the second transfers it. No message box appears for this.
void TestParametersForm::correctedFieldsOnlyBeep()
{
    MsgRecorder rec;
    TParameterForm form;
    form.show();
    // The field shows four times the stored count, so 7 is cut to 4 and stored as 1. In
    // globalFieldsShownAndStored a stored 5 appears as 20.
    form.SubtimerEdit->setText(QStringLiteral("7"));
    form.TransferParameterClick();
    QCOMPARE(form.SubtimerEdit->text(), QStringLiteral("4"));
    QCOMPARE(form.Result, 0);
    QVERIFY(form.isVisible());
    QVERIFY(has_beep(rec, MSG_BEEP_ERROR));
    QVERIFY(rec.boxes().empty());
    form.TransferParameterClick();
    QCOMPARE(form.Result, 1);
    QVERIFY(!form.isVisible());
    QCOMPARE(vp_dinfo.userdata.sub_cnt, 1);
}

// A period is corrected within the unit shown; a name or unit with control characters is refused
// with a message, a long name is cut with one; an alarm limit stays within what the channel can
// record (16-bit values or floats).
void TestParametersForm::badValuesNeverReachTheRecord()
{
    MsgRecorder rec;
    TParameterForm form;
    form.show();
    form.PeriodUnitCombo->setCurrentIndex(1);  // min
    // The limit of this field is 1440 min, and the unit stays at min after the correction instead
    // of moving to another one.
    form.PeriodEdit->setText(QStringLiteral("99999"));
    form.TransferParameterClick();
    QCOMPARE(form.PeriodEdit->text(), QStringLiteral("1440"));
    QCOMPARE(form.PeriodUnitCombo->currentText(), QStringLiteral("min"));
    QVERIFY(has_beep(rec, MSG_BEEP_ERROR) && rec.boxes().empty());
    // 1440 min satisfies the field but not the 12 hr rule that Transfer checks, so a valid period
    // is needed for the last press of this test to succeed. The 3600 s GSM period does not
    // interfere because the fixture has gsm_mode 0.
    form.PeriodEdit->setText(QStringLiteral("720"));  // 12 hr

    struct {
        const char *name;
        QLineEdit *edit;
        QString typed, box;
    } refused[] = {
        {"name", form.LoggernameEdit, QStringLiteral("Tank\t1\x01\x07"),
         QStringLiteral("Names and units take no control characters (tab, line break, ...):\nplease type 'Tank?1?"
                        "?' "
                        "again.")},
        {"unit", form.UnitEdit, QStringLiteral("k\nPa"),
         QStringLiteral(
             "Names and units take no control characters (tab, line break, ...):\nplease type 'k?Pa' again.")},
    };
    // Index 2 is channel 3, which has no unit list, so its unit is free text and can take the bad
    // value.
    form.ShowChannel(2);
    for (const auto &c : refused) {
        rec.clear();
        // Both texts are kept and the edited one is put back at the end of the round, so that the
        // next round has a single bad field and gets a single message.
        const QString before = form.LoggernameEdit->text(), unit = form.UnitEdit->text();
        c.edit->setText(c.typed);
        form.TransferParameterClick();
        QVERIFY2(form.Result == 0 && form.isVisible(), c.name);
        QCOMPARE(rec.boxes().size(), size_t(1));
        QCOMPARE(rec.boxes()[0].level, int(MSG_ERROR));
        QCOMPARE(QString::fromStdString(rec.boxes()[0].text), c.box);
        // Name and unit in the record are compared in both rounds: a refused text must not be
        // stored, not even in a cleaned form.
        QCOMPARE(QString::fromLatin1(vp_dinfo.userdata.loggername), QStringLiteral("Tank 1"));
        QCOMPARE(QString::fromLatin1(vp_dinfo.sensordata[2].einheit), QStringLiteral("oC"));
        c.edit->setText(c.edit == form.UnitEdit ? unit : before);
    }

    // A pasted name arrives whole and is cut with a word; the second press takes it.
    rec.clear();
    // 25 letters, A to Y, of which A to T remain. Unlike a control character this is a warning,
    // and the cut text stays in the field, ready to be stored by the next accepted Transfer.
    form.LoggernameEdit->setText(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"));
    form.TransferParameterClick();
    QCOMPARE(form.Result, 0);
    QCOMPARE(form.LoggernameEdit->text(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    QCOMPARE(rec.boxes().size(), size_t(1));
    QCOMPARE(rec.boxes()[0].level, int(MSG_WARNING));
    QCOMPARE(rec.last_text(), std::string("The logger name was cut to 20 characters: 'ABCDEFGHIJKLMNOPQRST'"));

    // Float channels: a limit from 1e22 on would be a mark of erased memory; 16-bit channels
    // record -32668..32767 (here times 1000 for mbar).
    struct {
        // The first number is the data format put into the record, 2 for floats and 1 for 16-bit
        // values; the second is the channel index.
        int format, channel;
        const char *typed, *shown;
    } limits[] = {
        {2, 2, "1e30", "1.000000e+22"}, {1, 2, "40000", "32767.000000"}, {1, 3, "-4e7", "-3.266800e+07"}};
    for (const auto &l : limits) {
        // The format is changed before the channel is shown and stored again, so that the limit is
        // judged by the new format.
        vp_dinfo.dyn.std_datenformat = static_cast<uint8_t>(l.format);
        form.ShowChannel(l.channel);
        form.AlarmHighEdit->setText(QLatin1String(l.typed));
        // Cleared because StoreChannel is called directly here; the count compared below then
        // belongs to this one store.
        form.ErrorCnt = 0;
        form.StoreChannel();
        QCOMPARE(form.ErrorCnt, 1);
        QCOMPARE(form.AlarmHighEdit->text(), QLatin1String(l.shown));
    }
    // The field of this channel is in mbar and the record in bar: the lowest value -32668 is shown
    // as -32668 x 1000 = -3.266800e+07 and stored undivided from the record's point of view as
    // -32668.
    QCOMPARE(vp_dinfo.sensordata[3].alarm_hi, -32668.0);
    vp_dinfo.dyn.std_datenformat = 2;
    form.ShowChannel(3);
    // A limit of 2000 mbar replaces the extreme one from the loop. Together with the 720 min and
    // the cut name set earlier, the form now has nothing left to correct.
    form.AlarmHighEdit->setText(QStringLiteral("2000"));
    form.TransferParameterClick();
    QCOMPARE(form.Result, 1);
    QCOMPARE(QString::fromLatin1(vp_dinfo.userdata.loggername), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    QCOMPARE(vp_dinfo.userdata.periode, 43200u);
}

// The access code is masked on the screen, and its corrections follow the integer rules: letters
// become 0 and 70000 becomes 65535. In contrast to a refused name, the corrected number does reach
// the record when StoreGlobals runs, although an error is counted.
void TestParametersForm::accessCodeCorrections()
{
    TParameterForm form;
    form.show();
    QCOMPARE(form.AccessEdit->echoMode(), QLineEdit::Password);
    for (auto [typed, shown, stored] : {std::tuple{"abc", "0", 0}, std::tuple{"70000", "65535", 65535}}) {
        form.AccessEdit->setText(QString::fromLatin1(typed));
        form.ErrorCnt = 0;
        form.StoreGlobals();
        QCOMPARE(form.ErrorCnt, 1);
        QCOMPARE(form.AccessEdit->text(), QString::fromLatin1(shown));
        QCOMPARE(vp_dinfo.userdata.logger_pin, stored);
    }
}

// The mask is read bit by bit, from bit 0 for LogHKBat to bit 4 for LogHKAirP.
void TestParametersForm::globalControlsFollowTheLogger_data()
{
    QTest::addColumn<int>("hkMask");
    QTest::addColumn<int>("remote");
    QTest::addColumn<int>("gsmTyp");
    QTest::addColumn<int>("miniUpload");
    QTest::addColumn<bool>("gsmButton");

    QTest::newRow("all housekeeping, modem") << 0x1F << 0 << 1 << 0 << true;
    // 0x05 has bits 0 and 2 set, which leaves LogHKBat and LogHKHum visible and hides the other
    // three.
    QTest::newRow("supply and humidity, remote") << 0x05 << 1 << 1 << 0 << true;
    QTest::newRow("no modem, no upload") << 0x12 << 0 << 0 << 0 << false;
    // Differs from the row above in the one point that matters for the button: there is still no
    // modem, but the upload flag alone is enough to enable it.
    QTest::newRow("no modem, optional upload") << 0x08 << 1 << 0 << 1 << true;
}

// Each housekeeping box follows its bit of the logger's mask; Clear and Remove are remote only;
// the GSM dialog needs a modem or the optional internet upload.
void TestParametersForm::globalControlsFollowTheLogger()
{
    QFETCH(int, hkMask);
    QFETCH(int, remote);
    QFETCH(int, gsmTyp);
    QFETCH(int, miniUpload);
    QFETCH(bool, gsmButton);
    vp_dinfo.osdata.hk_bitmask = static_cast<uint8_t>(hkMask);
    vp_dinfo.osdata.gsm_typ = static_cast<uint8_t>(gsmTyp);
    // Value 2 is what an accepted remote Transfer writes for Remove, see checkRules. It is set in
    // local rows too, where the box must nevertheless come up unchecked.
    vp_dinfo.dyn.extra_flag = 2;
    // This flag is a global outside vp_dinfo, so init() does not reset it for the next row; it is
    // kept here and put back at the end.
    const int upload_was = global_miniupload_flag;
    global_miniupload_flag = miniUpload;
    TParameterForm form;
    form.Remote = remote;
    form.show();
    // The order of this array is the bit order of hk_bitmask, since the loop uses the index as the
    // bit number.
    QCheckBox *hk[] = {form.LogHKBat, form.LogHKTemp, form.LogHKHum, form.LogHKBkBat, form.LogHKAirP};
    for (int bit = 0; bit < 5; ++bit) QCOMPARE(hk[bit]->isVisible(), ((hkMask >> bit) & 1) != 0);
    QCOMPARE(form.LogHKAirP->text(), QStringLiteral("Log Air Pressure (ambient)"));
    QCOMPARE(form.ClearCheck->isVisible(), remote != 0);
    QCOMPARE(form.UndoCheck->isVisible(), remote != 0);
    QVERIFY(!form.ClearCheck->isChecked());
    QCOMPARE(form.UndoCheck->isChecked(), remote != 0);
    QCOMPARE(form.GlobalParameterFrame->title(),
             QStringLiteral("Global Parameters for: #01A2B3") +
                 (remote ? QStringLiteral(" <REMOTE PARAMETERS>") : QString()));
    QCOMPARE(form.GSMSetupButton->isEnabled(), gsmButton);
    QVERIFY(!form.AlarmLowUnit->isVisible());  // channel 1 has no list unit
    // Filling the fields on opening must not count as an edit.
    QVERIFY(!form.TransferParameter->isEnabled());
    form.Cancel->click();
    global_miniupload_flag = upload_was;
}

// The table of the global fields: how each is shown, and what the read-back stores.
void TestParametersForm::globalFieldsShownAndStored()
{
    // A reference into the global record, so the comparisons below see what StoreGlobals has just
    // written.
    vp_userdata_t &u = vp_dinfo.userdata;
    u.user_flags = 'z' + 1;
    // Any nonzero value would do to show recording as off; an unusual one reveals whether a store
    // without a click rewrites it.
    u.stop_mode = 123;
    u.hkd_bits = 0xFF;
    u.sub_cnt = 5;
    // 128 is the middle of the range, meaning no adjustment, and one step shows as 2.6: three
    // steps below give -7.8.
    u.clock_adj_value = 128 - 3;
    u.live_mode = 2;
    u.bus_mode = 1;
    TParameterForm form;
    form.show();
    QCOMPARE(form.UserflagEdit->text(), QStringLiteral("0"));
    QVERIFY(!form.RecordCheck->isChecked());
    QCOMPARE(form.SubtimerEdit->text(), QStringLiteral("20"));
    QCOMPARE(form.ClockAdjEdit->text(), QStringLiteral("-7.8"));
    QCOMPARE(form.LiveCombo->currentText(), QStringLiteral("Always"));
    QCOMPARE(form.BusModeCombo->currentText(), QStringLiteral("Parallel"));
    // The name joins the serial number and the date of the cookie. The fixture's 473385600 s are
    // 5479 days, which end at 2013-01-01 when counted from 1998-01-01.
    QCOMPARE(form.ParameterCookieEdit->text(), QStringLiteral("1A2B3_20130101000000"));
    QCOMPARE(form.PeriodEdit->text(), QStringLiteral("10"));
    QCOMPARE(form.PeriodUnitCombo->currentText(), QStringLiteral("min"));

    // An empty field, a space and "/", the character just before '0', are all stored as '0'. This
    // happens silently: no error is counted, so Transfer would not stop for it.
    struct {
        const char *typed;
        uint8_t stored;
    } flags[] = {{"", '0'}, {" ", '0'}, {"/", '0'}, {"A", 'A'}, {"{", '{'}};
    for (auto f : flags) {
        form.UserflagEdit->setText(QString::fromLatin1(f.typed));
        form.ErrorCnt = 0;
        form.StoreGlobals();
        QCOMPARE(form.ErrorCnt, 0);
        QCOMPARE(u.user_flags, f.stored);
    }
    // With the recording box untouched the old value survives the stores above; the click below is
    // what turns it into 0.
    QCOMPARE(u.stop_mode, 123);
    QCOMPARE(u.hkd_bits, 0x1F);            // bits 5..7 are not the user's
    QCOMPARE(u.clock_adj_value, 128 - 3);  // only the spin buttons change it
    // The period was stored several times by now, but with its old value, and that must not raise
    // the flag.
    QCOMPARE(u.period_change_flag, 0);
    form.RecordCheck->click();
    // 11 min are 660 s instead of 600 s, a real change, so this store sets period_change_flag.
    form.PeriodEdit->setText(QStringLiteral("11"));
    form.StoreGlobals();
    QCOMPARE(u.stop_mode, 0);
    QCOMPARE(u.periode, 660u);
    QCOMPARE(u.period_change_flag, 1);
    QVERIFY(form.TransferParameter->isEnabled());
    form.Cancel->click();
}

// The spin buttons write to the record at once, without waiting for a store. The range is 8 steps
// either way, 120 to 136 in the record and -20.8 to 20.8 on the screen; a press at the end changes
// nothing and beeps.
void TestParametersForm::clockAdjustStopsAtEightSteps()
{
    MsgRecorder rec;
    vp_dinfo.userdata.clock_adj_value = 128 + 7;
    TParameterForm form;
    form.show();
    form.ClockAdrSpinUpClick();
    QCOMPARE(vp_dinfo.userdata.clock_adj_value, 128 + 8);
    QCOMPARE(form.ClockAdjEdit->text(), QStringLiteral("20.8"));
    QVERIFY(form.TransferParameter->isEnabled());
    QVERIFY(rec.beeps().empty());
    form.ClockAdrSpinUpClick();
    QCOMPARE(vp_dinfo.userdata.clock_adj_value, 128 + 8);
    QCOMPARE(rec.beeps(), std::vector<int>{MSG_BEEP_DEFAULT});

    // The record is moved to the lower end behind the form's back; the handler works from the
    // record and refreshes the field, which is why -20.8 appears after a step that was refused.
    vp_dinfo.userdata.clock_adj_value = 128 - 8;
    // The upward steps have already enabled the button, so it is reset here to show that a refused
    // step does not enable it again.
    form.TransferParameter->setEnabled(false);
    form.ClockAdrSpinDownClick();
    QCOMPARE(vp_dinfo.userdata.clock_adj_value, 128 - 8);
    QCOMPARE(form.ClockAdjEdit->text(), QStringLiteral("-20.8"));
    QVERIFY(!form.TransferParameter->isEnabled());
    form.Cancel->click();
}

// One row per rule that Transfer checks. The answers are used up in order by the questions asked;
// error is the last message text and question the last question. The two are recorded apart, so a
// row whose question is cancelled expects an empty error.
void TestParametersForm::checkRules_data()
{
    QTest::addColumn<FormEdit>("before");  // on the record, before the editor opens
    QTest::addColumn<FormEdit>("edit");    // in the open editor
    QTest::addColumn<std::vector<int>>("answers");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("question");

    // Used where a row changes nothing. The lambdas below have types of their own and are wrapped
    // in FormEdit when they enter a row, because QTest needs the exact type of the column.
    FormEdit none = [](TParameterForm &) {};
    auto gsm_on = [](TParameterForm &) { vp_dinfo.gsmdata.gsm_mode = 1; };
    auto remote = [](TParameterForm &f) { f.Remote = 1; };
    auto remote_gsm = [](TParameterForm &f) {
        f.Remote = 1;
        vp_dinfo.gsmdata.gsm_mode = 1;
    };

    // The basis of the table: the fixture passes every rule without a question, so whatever
    // another row reports comes from its own change.
    QTest::newRow("unchanged record") << none << none << std::vector<int>{} << true << ""
                                      << "";
    QTest::newRow("12 hr passes") << none << FormEdit([](TParameterForm &f) {
        set_period(f.PeriodEdit, f.PeriodUnitCombo, "12", 2);
    }) << std::vector<int>{} << true
                                  << ""
                                  << "";
    // 721 min are 43260 s, one minute over the limit, while the 43200 s of the row before are
    // still accepted.
    QTest::newRow("721 min") << none << FormEdit([](TParameterForm &f) {
        set_period(f.PeriodEdit, f.PeriodUnitCombo, "721", 1);
    }) << std::vector<int>{} << false
                             << "Period must be <= 12hr"
                             << "";
    QTest::newRow("1 sec") << none << FormEdit([](TParameterForm &f) {
        set_period(f.PeriodEdit, f.PeriodUnitCombo, "1", 0);
    }) << std::vector<int>{}
                           << false << "Period must be >= 2 sec"
                           << "";
    // 10 min equal the fixture's period of 600 s. For the offset equality is already too much,
    // whereas the alarm period in the next rows may equal the period and fails from 601 s on.
    QTest::newRow("offset equal to period")
        << none
        << FormEdit([](TParameterForm &f) { set_period(f.PeriodOffsetEdit, f.PeriodOffsetCombo, "10", 1); })
        << std::vector<int>{} << false << "Period Offset must be < Period"
        << "";
    QTest::newRow("alarm period equal to period")
        << none << FormEdit([](TParameterForm &f) { set_period(f.AlarmPeriodEdit, f.AlarmPeriodCombo, "600", 0); })
        << std::vector<int>{} << true << ""
        << "";
    QTest::newRow("alarm period one second longer")
        << none << FormEdit([](TParameterForm &f) { set_period(f.AlarmPeriodEdit, f.AlarmPeriodCombo, "601", 0); })
        << std::vector<int>{} << false << QString::fromUtf8(Para[7]) << "";
    // Turning recording off is allowed but has to be confirmed; Cancel keeps the form open without
    // an error message.
    QTest::newRow("recording off, cancelled")
        << none << FormEdit([](TParameterForm &f) { f.RecordCheck->click(); }) << std::vector<int>{MSG_ID_CANCEL}
        << false << ""
        << "Data Recording disabled! OK?";
    QTest::newRow("GSM with 30 s, cancelled")
        << FormEdit(gsm_on)
        << FormEdit([](TParameterForm &f) { set_period(f.PeriodEdit, f.PeriodUnitCombo, "30", 0); })
        << std::vector<int>{MSG_ID_CANCEL} << false << "" << QString::fromUtf8(Para[8]);
    // The upload period of 60 s holds 2 records of 30 s instead of 120, so the size estimate stays
    // small and the question about the short period remains the last one asked.
    QTest::newRow("GSM with 30 s, confirmed") << FormEdit([](TParameterForm &) {
        vp_dinfo.gsmdata.gsm_mode = 1;
        vp_dinfo.gsmdata.mail_periode = 60;
    }) << FormEdit([](TParameterForm &f) { set_period(f.PeriodEdit, f.PeriodUnitCombo, "30", 0); })
                                              << std::vector<int>{MSG_ID_OK} << true << ""
                                              << QString::fromUtf8(Para[8]);
    // 2 hr are 7200 s against the fixture's upload period of 3600 s. The rule applies with GSM on;
    // with it off, the 12 hr row above passes.
    QTest::newRow("period longer than the GSM period")
        << FormEdit(gsm_on)
        << FormEdit([](TParameterForm &f) { set_period(f.PeriodEdit, f.PeriodUnitCombo, "2", 2); })
        << std::vector<int>{} << false << "Period must be <= GSM/GPRS Period"
        << "";
    // Clears the whole sensor array, not just the six channels in use.
    QTest::newRow("no channel logged") << FormEdit([](TParameterForm &) {
        for (auto &s : vp_dinfo.sensordata) s.action = 0;
    }) << none << std::vector<int>{} << false
                                       << "No channels activated"
                                       << "";
    // The fixture describes six channels, so the added ones need a type and the logged bit before
    // they count towards the limit.
    QTest::newRow("live mode with 25 channels") << FormEdit([](TParameterForm &) {
        vp_dinfo.osdata.anz_lkan = 25;
        for (auto &s : vp_dinfo.sensordata) s.action = 1, s.physkan = 1;
        vp_dinfo.userdata.hkd_bits = 0x07;  // 125 + 14 - 5 = 134 > 126
    }) << FormEdit([](TParameterForm &f) { f.LiveCombo->setCurrentIndex(1); })
                                                << std::vector<int>{} << false << "Too many Channels for Live-Mode"
                                                << "";
    // 10 channels, four counted HK bits, 600 s in 3600 s: (6 x 52.5 + 17 x 2.2 + 7) / 250 = 1.4 %.
    auto ten_channels = [](TParameterForm &) {
        vp_dinfo.osdata.anz_lkan = 10;
        for (auto &s : vp_dinfo.sensordata) s.action = 1, s.physkan = 1;
        vp_dinfo.gsmdata.gsm_mode = 1;
    };
    QTest::newRow("GPRS estimate 1.4 %") << FormEdit(ten_channels) << none << std::vector<int>{} << true << ""
                                         << "";
    // 14400 s hold 240 records of 60 s. The result lies between the silent 1.4 % and the refusal
    // above 100 %, so the user is asked. The percentage is cut, not rounded: 50.6 appears as 50.
    QTest::newRow("GPRS estimate 50 %") << FormEdit([=](TParameterForm &f) {
        ten_channels(f);
        vp_dinfo.userdata.periode = 60;
        vp_dinfo.gsmdata.mail_periode = 14400;  // 240 records: (12600 + 44.4) / 250 = 50.6 %
    }) << none << std::vector<int>{MSG_ID_CANCEL}
                                        << false << "" << QString::asprintf(Para[13], 50);
    // 28800 s hold 480 records: (480 x 52.5 + 44.4) / 250 is about 101 %. The fraction is cut here
    // too, so the message names 100 although the limit is exceeded.
    QTest::newRow("GPRS estimate above 100 %") << FormEdit([=](TParameterForm &f) {
        ten_channels(f);
        vp_dinfo.userdata.periode = 60;
        vp_dinfo.gsmdata.mail_periode = 28800;  // 100.97 %
    }) << none << std::vector<int>{} << false << QString::asprintf(Para[12], 100)
                                               << "";
    // The normal periods keep the harmless 1.4 %; the alarm pair of 60 s and 28800 s alone goes
    // beyond the limit. The alarm estimate is therefore made separately and has a message of its
    // own.
    QTest::newRow("GPRS alarm estimate above 100 %") << FormEdit([=](TParameterForm &f) {
        ten_channels(f);
        vp_dinfo.userdata.periode_alarm = 60;
        vp_dinfo.gsmdata.mail_periode_alarm = 28800;
    }) << none << std::vector<int>{} << false << QString::asprintf(Para[129], 100)
                                                     << "";
    // The fixture has gsm_mode 0, which is fine at the desk but refused in a remote session. The
    // remote rows that are to get past this rule start from remote_gsm for that reason.
    QTest::newRow("remote with GSM off")
        << FormEdit(remote) << none << std::vector<int>{} << false << "Remote disabling of GSM/GPRS not allowed"
        << "";
    QTest::newRow("remote without server") << FormEdit([=](TParameterForm &f) {
        remote_gsm(f);
        vp_dinfo.gsmdata.webhost[0] = '\0';
    }) << none << std::vector<int>{} << false
                                           << "Webserver not set"
                                           << "";
    // Clearing asks twice. The table compares the last question, so the two answers are what shows
    // that there is a second one; in the next row the second Cancel alone stops the transfer.
    QTest::newRow("remote clear logger, confirmed twice")
        << FormEdit(remote_gsm) << FormEdit([](TParameterForm &f) { f.ClearCheck->click(); })
        << std::vector<int>{MSG_ID_OK, MSG_ID_OK} << true << "" << QString::fromUtf8(Para[17]);
    QTest::newRow("remote clear logger, second question cancelled")
        << FormEdit(remote_gsm) << FormEdit([](TParameterForm &f) { f.ClearCheck->click(); })
        << std::vector<int>{MSG_ID_OK, MSG_ID_CANCEL} << false << "" << QString::fromUtf8(Para[17]);
    QTest::newRow("remote remove pending commands")
        << FormEdit(remote_gsm) << FormEdit([](TParameterForm &f) { f.UndoCheck->click(); })
        << std::vector<int>{MSG_ID_OK} << true << "" << QString::fromUtf8(Para[19]);
}

// Runs one row through the real Transfer handler, from the prepared record to the stored flags.
void TestParametersForm::checkRules()
{
    QFETCH(FormEdit, before);
    QFETCH(FormEdit, edit);
    QFETCH(std::vector<int>, answers);
    QFETCH(bool, accepted);
    QFETCH(QString, error);
    QFETCH(QString, question);
    MsgRecorder rec;
    // The replies must be in place before the press, because the questions come up inside the
    // handler.
    rec.answers(answers);
    TParameterForm form;
    // Runs after construction but before show(), which is when the form reads the record. A period
    // set here therefore appears in the fields and is not overwritten by the fixture's 600 s when
    // they are stored.
    before(form);
    form.show();
    edit(form);
    form.TransferParameterClick();
    // A corrected field would also end the press with Result 0. A count of 0 proves that the
    // outcome is due to the rule or the answer and not to a correction.
    QCOMPARE(form.ErrorCnt, 0);
    QCOMPARE(form.Result, accepted ? 1 : 0);
    QCOMPARE(QString::fromStdString(rec.last_text()), error);
    auto asked = rec.questions();
    QCOMPARE(asked.empty() ? QString() : QString::fromStdString(asked.back()), question);
    // The low two bits carry the remote command: 1 when Clear is checked, 2 in the row that
    // removes pending commands. They are not set together, even when Clear is chosen.
    if (accepted && form.Remote) QCOMPARE(vp_dinfo.dyn.extra_flag & 3, form.ClearCheck->isChecked() ? 1 : 2);
    if (!accepted) form.reject();
}

void TestParametersForm::cachedValuesRule_data()
{
    // Channels 5 and 6 are SDI-12 (the type 130) with the same serial and command.
    QTest::addColumn<FormEdit>("setup");
    QTest::addColumn<QString>("error");
    // The fixture has ds1820_flag at 1 on both channels and passes; 0 on the second one brings the
    // complaint, which names it as channel 6 for index 5.
    QTest::newRow("second without flag")
        << FormEdit([](TParameterForm &) { vp_dinfo.sensordata[5].extra.ds1820_flag = 0; })
        << QString::asprintf(Para[22], 6);
    // The same record as in the row before except for bit 8 of action, and that bit alone makes it
    // acceptable.
    QTest::newRow("second with flag") << FormEdit([](TParameterForm &) {
        vp_dinfo.sensordata[5].extra.ds1820_flag = 0;
        vp_dinfo.sensordata[5].action |= 8;
    }) << "";
    QTest::newRow("149 counts as 130") << FormEdit([](TParameterForm &) {
        vp_dinfo.sensordata[5].extra.ds1820_flag = 0;
        vp_dinfo.sensordata[5].physkan = 149;
    }) << QString::asprintf(Para[22], 6);
    // Index 4 is flagged, but the channel before it has type 142 and offers no value to reuse. The
    // message counts from 1 and names channel 5.
    QTest::newRow("flag after another type")
        << FormEdit([](TParameterForm &) { vp_dinfo.sensordata[4].action |= 8; })
        << QString::asprintf(Para[21], 5);
    // Setting action to exactly 8 takes away the logged bit, and the flag of a channel that is not
    // logged is ignored.
    QTest::newRow("flagged channel not logged")
        << FormEdit([](TParameterForm &) { vp_dinfo.sensordata[4].action = 8; }) << "";
}

// Calls CheckParameters directly, so no field is read back first. Its result and the message have
// to agree: true with no text, false with one.
void TestParametersForm::cachedValuesRule()
{
    QFETCH(FormEdit, setup);
    QFETCH(QString, error);
    MsgRecorder rec;
    TParameterForm form;
    setup(form);
    form.show();
    QCOMPARE(form.CheckParameters(), error.isEmpty());
    QCOMPARE(QString::fromStdString(rec.last_text()), error);
    form.reject();
}

// File names can be case-sensitive, so the dialog has to match every spelling of the extension
// while showing the user one plain filter.
void TestParametersForm::textFileDialogsListAnyCase()
{
    MsgRecorder rec;
    TParameterForm form;
    form.show();
    for (bool save : {false, true}) {
        // ChooseFile stays as the form sets it up, so the click opens the form's own dialog. The
        // helper gets the click as a function because it has to be ready before the dialog
        // appears.
        DialogOffer offer = offer_of_next_file_dialog(QStringLiteral("txt"),
                                                      [&] { save ? form.WriteParClick() : form.ReadParClick(); });
        QCOMPARE(offer.matched, case_variants(QStringLiteral("txt")));
        QCOMPARE(offer.shown, QStringLiteral("Text (*.txt)"));
    }
    form.reject();
}

// Follows a text file in both directions, with the file dialog replaced by a function that returns
// a path.
void TestParametersForm::readAndWriteTextFiles()
{
    MsgRecorder rec;
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("from_file.txt"));
    // The file is written under a different name and the record is then rebuilt as "Tank 1", so
    // "From file" in the form can have come from the file alone.
    std::snprintf(vp_dinfo.userdata.loggername, sizeof vp_dinfo.userdata.loggername, "From file");
    QVERIFY(vp_par2text(file.toLocal8Bit().constData()) == 0);
    make_parameter_record();

    TParameterForm form;
    QStringList asked;
    // Stands in for the dialog and notes each request as title and filter, which makes the number
    // of requests visible too.
    form.ChooseFile = [&](bool save, const QString &title, const QString &filter) {
        asked << title + QLatin1Char('|') + filter;
        return save ? dir.filePath(QStringLiteral("written.txt")) : file;
    };
    form.show();
    form.ReadParClick();
    QCOMPARE(form.LoggernameEdit->text(), QStringLiteral("From file"));
    QVERIFY(form.TransferParameter->isEnabled());

    // A corrected field stops Write Par... before the file dialog.
    form.SubtimerEdit->setText(QStringLiteral("5"));
    rec.clear();
    form.WriteParClick();
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("written.txt"))));
    QCOMPARE(form.SubtimerEdit->text(), QStringLiteral("4"));
    QVERIFY(has_beep(rec, MSG_BEEP_ERROR));
    // The first press corrected 5 to 4 and stopped; the same click now finds nothing to correct
    // and writes the file.
    form.WriteParClick();
    QFile written(dir.filePath(QStringLiteral("written.txt")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readLine().startsWith("+D V1.00"));
    QVERIFY(form.isVisible());
    // Two requests for three clicks: the Write that was stopped by the correction did not get as
    // far as asking for a file.
    QCOMPARE(asked, (QStringList{QStringLiteral("Read Parameters from Text file|Text (*.txt)|*.txt"),
                                 QStringLiteral("Save Parameters as Text file|Text (*.txt)|*.txt")}));

    // Cancel returns to what the file held, not to the record before it.
    form.reject();
    QCOMPARE(QString::fromUtf8(vp_dinfo.userdata.loggername), QStringLiteral("From file"));
}

// Walks to both ends of the channel list and checks what stepping may change on the way.
void TestParametersForm::steppingThroughChannels()
{
    MsgRecorder rec;
    vp_dinfo.sensordata[1].physkan = 99;  // not among the logger's channel types
    TParameterForm form;
    form.show();
    QCOMPARE(form.ChanNo->text(), QStringLiteral("#1"));
    // Starting at #1, five clicks reach #6 and the sixth has nowhere to go: it beeps and stays.
    for (int i = 0; i < 6; ++i) form.CSpinChannelUpClick();
    QCOMPARE(form.ChanNo->text(), QStringLiteral("#6"));
    QVERIFY(has_beep(rec, MSG_BEEP_DEFAULT));  // stepped beyond the last channel
    for (int i = 0; i < 6; ++i) form.CSpinChannelDownClick();
    QCOMPARE(form.ChanNo->text(), QStringLiteral("#1"));
    // Stepping stores every channel it leaves and even replaces the unknown type, yet none of this
    // counts as an edit by the user.
    QVERIFY(!form.TransferParameter->isEnabled());
    QVERIFY(!has_beep(rec, MSG_BEEP_ERROR));
    // The unknown type became the first selectable type before channel 2.
    QCOMPARE(vp_dinfo.sensordata[1].physkan, 1);
    // One entry for each type the fixture lists in pkan_typ; the rest of that array is filled with
    // 255 and gives no entries.
    QCOMPARE(form.ChanDescCombo->count(), 6);
    QCOMPARE(form.ChanDescCombo->itemText(3), QStringLiteral("Level(comp.),Temp. (2W)"));

    // The built-in channel type can't be changed; a selectable one can.
    form.ShowChannel(5);
    QVERIFY(form.ChanDescCombo->isEnabled());
    form.ChanDescCombo->setCurrentIndex(1);
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so the
    // signal is sent by hand to run the form's handler. Entry 1 is the second type of the logger,
    // 2.
    emit form.ChanDescCombo->activated(1);
    QCOMPARE(vp_dinfo.sensordata[5].physkan, 2);
    QVERIFY(form.TransferParameter->isEnabled());
}

// Units from the list are stored as codes, here "_$8e07" for mbar and "_$8e01" for bar, while the
// alarm limits stay in bar in the record and are converted for the field.
void TestParametersForm::pressureUnitsAndAlarmFactor()
{
    MsgRecorder rec;
    TParameterForm form;
    form.show();
    form.ShowChannel(3);
    QVERIFY(!form.UnitBox->isHidden());
    QCOMPARE(form.UnitBox->currentText(), QStringLiteral("mbar"));
    QCOMPARE(form.AlarmLowUnit->text(), QStringLiteral("mbar"));
    QVERIFY(!form.AlarmLowUnit->isHidden() && !form.AlarmHighUnit->isHidden());
    QVERIFY(!form.OffsetEdit->isEnabled());
    // 1.5 bar in the record times 1000. The way back divides: 2000 typed below is stored as 2.0
    // when the channel is left.
    QCOMPARE(form.AlarmLowEdit->text(), QStringLiteral("1500.000000"));
    form.AlarmLowEdit->setText(QStringLiteral("2000"));
    form.ShowChannel(2);
    QCOMPARE(vp_dinfo.sensordata[3].alarm_low, 2.0);
    QCOMPARE(vp_dinfo.sensordata[3].offset, 0.25);  // the disabled offset is not read back
    QVERIFY(form.AlarmLowUnit->isHidden());         // channel 3 has no unit list

    form.ShowChannel(3);
    // Choosing another unit locks the limits and the tare button for the moment; the new code is
    // stored on leaving the channel.
    form.UnitBox->setCurrentIndex(1);
    emit form.UnitBox->activated(1);
    QVERIFY(!form.AlarmLowEdit->isEnabled() && !form.Tara->isEnabled());
    form.ShowChannel(2);
    QCOMPARE(QString::fromLatin1(vp_dinfo.sensordata[3].einheit), QStringLiteral("_$8e01"));

    form.ShowChannel(3);
    QCOMPARE(form.UnitBox->currentText(), QStringLiteral("bar"));
    // Entry 0 stands for a unit of one's own: it opens the text field and the offset, and the
    // typed "kPa" is stored as plain text in place of a code.
    form.UnitBox->setCurrentIndex(0);
    emit form.UnitBox->activated(0);
    QVERIFY(form.UnitEdit->isEnabled() && form.OffsetEdit->isEnabled());
    form.UnitEdit->setText(QStringLiteral("kPa"));
    form.ShowChannel(2);
    QCOMPARE(QString::fromLatin1(vp_dinfo.sensordata[3].einheit), QStringLiteral("kPa"));
}

// The identifier has eight bytes typed as decimal numbers. A text that needs correcting is
// corrected in the field and in the record, but the step to the next channel is held back once so
// that the user sees the result.
void TestParametersForm::digitalIdCorrectionsBlockTheChannelChange()
{
    MsgRecorder rec;
    TParameterForm form;
    form.show();
    form.ShowChannel(2);
    QCOMPARE(form.DigitalIDEdit->text(), QStringLiteral("0 0 0 0 0 0 0 0"));
    // The five missing bytes are filled up with zeros, which counts as a correction: the label
    // stays at #3 although the record already has the new bytes.
    form.DigitalIDEdit->setText(QStringLiteral("1 2 3"));
    form.CSpinChannelUpClick();
    QCOMPARE(form.ChanNo->text(), QStringLiteral("#3"));
    QVERIFY(has_beep(rec, MSG_BEEP_ERROR));
    const uint8_t expected[8] = {1, 2, 3, 0, 0, 0, 0, 0};
    QVERIFY(std::memcmp(vp_dinfo.sensordata[2].extra.ds1820_adr, expected, 8) == 0);
    QCOMPARE(form.DigitalIDEdit->text(), QStringLiteral("1 2 3 0 0 0 0 0"));

    // Every byte is held within 0 to 255, so 300 becomes 255 and -1 becomes 0. The next click
    // finds eight valid numbers and goes on to #4.
    form.DigitalIDEdit->setText(QStringLiteral("40 300 -1 7 8 9 10 11"));
    form.CSpinChannelUpClick();
    QCOMPARE(form.ChanNo->text(), QStringLiteral("#3"));
    const uint8_t clamped[8] = {40, 255, 0, 7, 8, 9, 10, 11};
    QVERIFY(std::memcmp(vp_dinfo.sensordata[2].extra.ds1820_adr, clamped, 8) == 0);
    form.CSpinChannelUpClick();
    QCOMPARE(form.ChanNo->text(), QStringLiteral("#4"));
}

// The same typed digits mean different serial numbers depending on the logger: with tk_flag 201
// they are decimal, 1234, and with 3 hexadecimal, 0x1234 or 4660.
void TestParametersForm::sensorSerialBase()
{
    for (auto [tk, stored] : {std::pair{201, 1234u}, std::pair{3, 0x1234u}}) {
        // Both rounds run inside one test function, for which init() is called once, so the record
        // is rebuilt here.
        make_parameter_record();
        vp_dinfo.osdata.tk_flag = static_cast<uint8_t>(tk);
        TParameterForm form;
        form.show();
        form.SNOEdit->setText(QStringLiteral("1234"));
        // Leaving channel 1 is what stores its serial number.
        form.ShowChannel(1);
        QCOMPARE(vp_dinfo.sensordata[0].sno24, stored);
        form.reject();
    }
}

// After a tare the fields stay locked until the channel is shown again, and leaving it in that
// state must not overwrite the new offset.
void TestParametersForm::tareLeavesTheAlarmLimitsDisabled()
{
    MsgRecorder rec;
    TParameterForm form;
    form.Remote = 1;  // the reading is typed in, no radio needed
    form.show();
    form.ShowChannel(3);
    // Set up before TaraClick, which does not return until the modal dialog is closed. The
    // helper's timer fires inside the dialog's own event loop and acts there.
    on_next_dialog<TTaraForm>([](TTaraForm *t) {
        t->MesswertEdit->setText(QStringLiteral("1250"));  // mbar
        t->SollwertEdit->setText(QStringLiteral("1000"));
        t->OKButtonClick();
    });
    // The offset is subtracted from the raw value, so the raw value is the reading plus the old
    // offset, and the new offset is the raw value less the wanted one.
    form.TaraClick();
    // 1.25 bar read, 1 bar wanted, Offset 0.25, Multi 1: raw 1.5, new Offset 0.5.
    QCOMPARE(vp_dinfo.sensordata[3].offset, 0.5);
    QCOMPARE(form.OffsetEdit->text(), QStringLiteral("0.500000"));
    QVERIFY(form.TransferParameter->isEnabled());
    QVERIFY(!form.Tara->isEnabled() && !form.AlarmLowEdit->isEnabled() && !form.AlarmHighEdit->isEnabled());
    // Leaving the channel stores it with the fields still disabled; the 0.5 set by the tare has to
    // survive that.
    form.ShowChannel(2);
    QCOMPARE(vp_dinfo.sensordata[3].offset, 0.5);
    form.ShowChannel(3);
    QVERIFY(form.Tara->isEnabled() && form.AlarmLowEdit->isEnabled());
}

// Makes a picture for people and checks nothing, hence the skip unless TAVO_SCREENSHOT names a
// file. Channel 4 in a remote session shows the unit list and the Clear and Remove boxes.
void TestParametersForm::screenshot()
{
    if (!qEnvironmentVariableIsSet("TAVO_SCREENSHOT")) QSKIP("set TAVO_SCREENSHOT to a file name");
    TParameterForm form;
    form.Remote = 1;
    form.show();
    form.ShowChannel(3);
    // Lets the event loop run so that layout and painting are done before the window is grabbed.
    QTest::qWait(100);
    form.grab().save(qEnvironmentVariable("TAVO_SCREENSHOT"));
}

// Supplies main() with the application object that widgets need. The include after it brings in
// the meta-object code, necessary because the class with Q_OBJECT is defined in a source file and
// not in a header.
QTEST_MAIN(TestParametersForm)
#include "test_parameters_form.moc"
