// The GSM/GPRS dialog on a hand-made record: the period rules with their errors and warnings,
// read-back corrections, the phone-number bits of the alarm recipients, the no-modem defaults
// and the snapshot that Cancel puts back.
#include "TGSMSetup.h"
#include "msg_recorder.h"

#include <merix/vp.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstring>

namespace {

// TAVO_SCREENSHOT_DIR=folder: the dialog as the user sees it, for a look by eye.
void save_screenshot(QWidget &w, const char *name)
{
    // Without the variable, or with an empty one, nothing is written. The result of save is
    // ignored, so a folder that does not exist does not fail the test.
    QString dir = qEnvironmentVariable("TAVO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) w.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// Fills the global record that the dialog edits. It must run before show(), because opening loads
// the fields from the record. A gsm_typ of 0 stands for a logger without a modem.
void modem_record(int gsm_typ = 1)
{
    vp_dinfo_init();
    vp_dinfo.nodeinfo.valid = 1;
    vp_dinfo.osdata.sno = 0x1A2B3;
    vp_dinfo.osdata.gsm_typ = static_cast<uint8_t>(gsm_typ);
    vp_gsmdata_t &g = vp_dinfo.gsmdata;
    g.gsm_mode = 1;
    // Bits 0x01, 0x02 and 0x08. The recipients test later clears the first through the roaming box
    // and expects the other two to survive.
    g.gsm_feats = 0x0B;
    // Hundredths of the value in the field: -2000 is -20 there, just as a field of -40 is stored
    // as -4000.
    g.modem_mintemp = -2000;
    // Seconds, so one hour. The refused rows of periodRules look for this number again after
    // Cancel.
    g.mail_periode = 3600;
    g.webport = 80;
    std::strcpy(g.gsm_spin, "1234");
    std::strcpy(g.webhost, "example.org");
    std::strcpy(g.webscript, "/data/upload.php");
}

// Sets a period field and its unit ("sec", "min", "hr").
void set_period(QLineEdit *edit, QComboBox *unit, const char *value, int unit_index)
{
    edit->setText(QString::fromLatin1(value));
    unit->setCurrentIndex(unit_index);
}

// Picks the boxes of one level in the order they were recorded, so errors and warnings can be
// checked apart from each other.
std::vector<std::string> texts_of(const MsgRecorder &rec, int level)
{
    std::vector<std::string> out;
    for (const auto &b : rec.boxes())
        if (b.level == level) out.push_back(b.text);
    return out;
}

}  // namespace

// Every test works on the one global vp_dinfo and therefore calls modem_record before it opens its
// dialog; nothing may depend on what an earlier test left there.
class TestGsmSetup : public QObject {
    Q_OBJECT
private slots:
    void periodRules_data();
    void periodRules();
    void openingAndCancelKeepTheRecord();
    void correctionsAreStoredAndDoNotStopOk();
    void alarmRecipientsThatArePhoneNumbers();
    void loggerWithoutModem();
};

// Each row starts from the same record and sets all fields anew. Units are 0 for seconds, 1 for
// minutes and 2 for hours, so "60 1" and "1 2" are both 3600 seconds. An error goes with a
// refusal, while a warning still lets the dialog close.
void TestGsmSetup::periodRules_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("stayOnline");
    QTest::addColumn<QString>("period");  // "<value> <unit index>"
    QTest::addColumn<QString>("offset");
    QTest::addColumn<QString>("airtime");
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    // An offset of 5 hours and an airtime of 9 hours against a period of 10 seconds would be
    // refused with the mode on. With the mode off not even a warning comes.
    QTest::newRow("mode off accepts anything") << 0 << false << "10 0"
                                               << "5 2"
                                               << "9 2"
                                               << "1 0"
                                               << "12" << true << "" << none;
    // 30 seconds is under the limit of 60 that holds while staying online; without that option the
    // limit is 300.
    QTest::newRow("stay online, 30 sec")
        << 1 << true << "30 0"
        << "0 0"
        << "0 0"
        << "0 0"
        << "1234" << false << "GSM/GPRS Period < 1 min ('Stay Online' enabled)" << none;
    // Staying online turns the advice round: here a long period of 7200 seconds draws the warning,
    // otherwise a short one does.
    QTest::newRow("stay online, 2 hr warns")
        << 1 << true << "2 2"
        << "0 0"
        << "0 0"
        << "0 0"
        << "1234" << true << "" << QStringList{"GSM/GPRS Period >= 1h ('Stay Online' enabled)"};
    // 240 seconds, under the minimum of 300.
    QTest::newRow("4 min") << 1 << false << "4 1"
                           << "0 0"
                           << "0 0"
                           << "0 0"
                           << "1234" << false << "GSM/GPRS Period < 5 min" << none;
    // 1800 seconds lies between the hard minimum of 300 and the recommended 3600, so it is
    // accepted with a warning.
    QTest::newRow("30 min warns") << 1 << false << "30 1"
                                  << "0 0"
                                  << "0 0"
                                  << "0 0"
                                  << "1234" << true << "" << QStringList{"GSM/GPRS Period >= 1h recommended"};
    // 60 minutes against 1 hour: the same 3600 seconds in different units, so this also shows that
    // the rule compares times and not the typed numbers. The offset has to stay below the period.
    QTest::newRow("offset = period") << 1 << false << "1 2"
                                     << "60 1"
                                     << "0 0"
                                     << "0 0"
                                     << "1234" << false << "GSM/GPRS Offset >= Period" << none;
    // 3660 seconds against 3600.
    QTest::newRow("airtime > period") << 1 << false << "1 2"
                                      << "0 0"
                                      << "61 1"
                                      << "0 0"
                                      << "1234" << false << "GSM/GPRS Airtime > Period" << none;
    // Unlike the offset, the airtime may equal the period. The empty pin counts as "none" and
    // brings no warning.
    QTest::newRow("airtime = period passes") << 1 << false << "1 2"
                                             << "0 0"
                                             << "1 2"
                                             << "0 0"
                                             << "" << true << "" << none;
    // One second over the period of 3600, the smallest excess that can be entered.
    QTest::newRow("alarm > period") << 1 << false << "1 2"
                                    << "0 0"
                                    << "0 0"
                                    << "3601 0"
                                    << "1234" << false
                                    << "GSM/GPRS Alarm Period must be 0 (= Off) or < Period and > 5 min" << none;
    // 60 minutes equal the period of 1 hour and are accepted; at 3600 seconds the advice on short
    // alarm periods stays away too.
    QTest::newRow("alarm = period passes") << 1 << false << "1 2"
                                           << "0 0"
                                           << "0 0"
                                           << "60 1"
                                           << "1234" << true << "" << none;
    // 240 seconds. An alarm period of 0 means off and skips this minimum, as the rows with "0 0"
    // show.
    QTest::newRow("alarm 4 min") << 1 << false << "1 2"
                                 << "0 0"
                                 << "0 0"
                                 << "4 1"
                                 << "1234" << false << "GSM/GPRS Alarm Period < 5 min" << none;
    // Exactly 300 seconds, the lowest alarm period that is accepted, and still under the
    // recommended hour. The main period of 2 hours keeps the other rules quiet.
    QTest::newRow("alarm 5 min passes with a warning")
        << 1 << false << "2 2"
        << "0 0"
        << "0 0"
        << "5 1"
        << "1234" << true << "" << QStringList{"GSM/GPRS Alarm Period >= 1h recommended"};
    // A pin of the wrong length is only advised against; the dialog still closes with Result 1.
    QTest::newRow("pin of 3 warns") << 1 << false << "1 2"
                                    << "0 0"
                                    << "0 0"
                                    << "0 0"
                                    << "123" << true << "" << QStringList{"GSM Pin should have 4 or none digits"};
}

void TestGsmSetup::periodRules()
{
    QFETCH(int, mode);
    QFETCH(bool, stayOnline);
    QFETCH(QString, period);
    QFETCH(QString, offset);
    QFETCH(QString, airtime);
    QFETCH(QString, alarm);
    QFETCH(QString, pin);
    QFETCH(bool, accepted);
    QFETCH(QString, error);
    QFETCH(QStringList, warnings);

    modem_record();
    MsgRecorder rec;
    TGSMSetup dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Splits a table value such as "61 1" into the text "61" and the unit index 1.
    auto set = [](QLineEdit *e, QComboBox *c, const QString &v) {
        QStringList p = v.split(QLatin1Char(' '));
        set_period(e, c, qPrintable(p[0]), p[1].toInt());
    };
    // Only now, after show(), are the row's values set: opening fills the fields from the record
    // and would overwrite anything set earlier.
    dlg.GSMModeCombo->setCurrentIndex(mode);
    dlg.StayOnlineCheck->setChecked(stayOnline);
    set(dlg.MailPeriodEdit, dlg.PeriodUnitCombo, period);
    set(dlg.MailOffsetEdit, dlg.OffsetUnitCombo, offset);
    set(dlg.GSMAirtimeEdit, dlg.AirtimeUnitCombo, airtime);
    set(dlg.MailAlarmPeriodEdit, dlg.AlarmUnitCombo, alarm);
    dlg.GSMPinEdit->setText(pin);
    dlg.OkButtonClick();

    QCOMPARE(dlg.Result, accepted ? 1 : 0);
    // A refused dialog stays open so that the user can correct the entry; an accepted one closes
    // itself.
    QCOMPARE(dlg.isVisible(), !accepted);
    std::vector<std::string> errors = texts_of(rec, MSG_ERROR);
    if (error.isEmpty()) {
        QVERIFY(errors.empty());
    } else {
        // A refusal shows a single error box, not one for each rule.
        QCOMPARE(errors.size(), size_t(1));
        QCOMPARE(QString::fromStdString(errors[0]), error);
    }
    QStringList got;
    for (const std::string &w : texts_of(rec, MSG_WARNING)) got << QString::fromStdString(w);
    // The whole list is compared, so a warning too many fails the row just like a missing one, in
    // refused rows as well.
    QCOMPARE(got, warnings);
    if (accepted) QCOMPARE(vp_dinfo.gsmdata.gsm_mode, uint8_t(mode));
    if (!accepted) {
        // A refusal leaves the read-back values in the record; closing puts the snapshot back.
        dlg.CancelButtonClick();
        // In the 30 second row, for instance, the field holds 30 and the record must be back at
        // the 3600 of modem_record.
        QCOMPARE(vp_dinfo.gsmdata.mail_periode, uint32_t(3600));
    }
}

void TestGsmSetup::openingAndCancelKeepTheRecord()
{
    modem_record();
    // A format the dialog does not know. Opening shows it as "HTML + Data", and a close without OK
    // must still leave the 9 in the record, not the 3 that stands for the shown item.
    vp_dinfo.gsmdata.mail_format = 9;
    vp_dinfo_t before;
    // Copied as raw bytes because memcmp compares the whole structure at the end; a plain
    // assignment need not carry over padding bytes, and the comparison could then fail without a
    // changed field.
    std::memcpy(&before, &vp_dinfo, sizeof before);
    MsgRecorder rec;
    TGSMSetup dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("GSM/GPRS Setup"));
    // Filling the fields on opening must not count as a change by the user.
    QVERIFY(!dlg.OkButton->isEnabled());
    QCOMPARE(dlg.MailFormatCombo->currentText(), QStringLiteral("HTML + Data"));
    QCOMPARE(dlg.GSMPinEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(dlg.PPPPassEdit->echoMode(), QLineEdit::Password);
    QVERIFY(dlg.GeneralBox->isVisible());
    save_screenshot(dlg, "gsm_setup");

    // A user's change enables OK; closing without OK puts every byte back.
    dlg.HostnameEdit->setFocus();
    // Key events rather than setText, as a user would type: QLineEdit emits textEdited for typing
    // but not for setText. The "x" lands behind the loaded "example.org".
    QTest::keyClicks(dlg.HostnameEdit, "x");
    QVERIFY(dlg.OkButton->isEnabled());
    dlg.GSMModeCombo->setCurrentIndex(0);
    dlg.OkButtonClick();  // mode off: accepted ...
    QCOMPARE(dlg.Result, 1);
    QCOMPARE(vp_dinfo.gsmdata.mail_format, uint8_t(3));  // an unknown format is stored as item 3
    QCOMPARE(QByteArray(vp_dinfo.gsmdata.webhost), QByteArray("example.orgx"));

    // The accepted OK has changed the host, the mode and the format. They are put back by hand,
    // otherwise the final comparison would fail on those and say nothing about closing.
    std::memcpy(&vp_dinfo, &before, sizeof before);
    dlg.show();  // ... and the next opening starts afresh
    QCOMPARE(dlg.Result, 0);
    QTest::keyClicks(dlg.ScriptEdit, "y");
    // Closing the window, with neither button pressed, has to act like Cancel.
    dlg.close();
    QCOMPARE(dlg.Result, 0);
    QVERIFY(std::memcmp(&before, &vp_dinfo, sizeof before) == 0);
}

void TestGsmSetup::correctionsAreStoredAndDoNotStopOk()
{
    modem_record();
    MsgRecorder rec;
    TGSMSetup dlg;
    dlg.show();
    // Four entries the dialog corrects or cuts instead of refusing: a temperature under the limit
    // of -40, a port above 65534, a number with letters behind it and a long host name.
    dlg.GSMMinTempEdit->setText(QStringLiteral("-55"));
    dlg.PortNoEdit->setText(QStringLiteral("70000"));
    dlg.TimeOffsetEdit->setText(QStringLiteral("12abc"));
    dlg.HostnameEdit->setText(QString(50, QLatin1Char('h')));
    dlg.OkButtonClick();
    QCOMPARE(dlg.Result, 1);
    // The corrected value goes back into the field as well as into the record, so the user and the
    // logger see the same number.
    QCOMPARE(dlg.GSMMinTempEdit->text(), QStringLiteral("-40"));
    QCOMPARE(vp_dinfo.gsmdata.modem_mintemp, -4000);
    QCOMPARE(dlg.PortNoEdit->text(), QStringLiteral("65534"));
    QCOMPARE(vp_dinfo.gsmdata.webport, 65534);
    QCOMPARE(dlg.TimeOffsetEdit->text(), QStringLiteral("12"));
    QCOMPARE(vp_dinfo.gsmdata.gmt_versatz, 12);
    // One for each of the three numbers; the long host name adds nothing to the count.
    QCOMPARE(dlg.ErrorCnt, 3);
    // strlen leaves out the terminating zero, so the buffer must have room for VP_GSM_TEXT_LEN
    // characters and one more.
    QCOMPARE(std::strlen(vp_dinfo.gsmdata.webhost), size_t(VP_GSM_TEXT_LEN));
}

void TestGsmSetup::alarmRecipientsThatArePhoneNumbers()
{
    // A leading "+" counts like a digit and blanks and tabs are skipped: "+49 171\t1234" gives 1 +
    // 2 + 3 + 4 = 10. A hyphen or a letter makes the whole text no phone number, which is 0, the
    // same as for an empty or blank one.
    struct Case {
        const char *text;
        int digits;
    } cases[] = {
        {"", 0}, {"+49 171\t1234", 10}, {"+49-171", 0}, {"alarm@example.org", 0}, {"   ", 0}, {"+", 1},
    };
    for (const Case &c : cases) QCOMPARE(GsmPhoneDigits(c.text), c.digits);

    modem_record();
    MsgRecorder rec;
    TGSMSetup dlg;
    dlg.show();
    QVERIFY(!dlg.DbgCheck->isChecked());
    // Recipients 1 and 2 are made of "+", digits and blanks and count as phone numbers; the hyphen
    // rules out the third and the letters the fourth.
    dlg.AlarmEdit1->setText(QStringLiteral("+41 79 123 45 67"));
    dlg.AlarmEdit2->setText(QStringLiteral("+41 79 123"));
    dlg.AlarmEdit3->setText(QStringLiteral("+41-79"));
    dlg.AlarmEdit4->setText(QStringLiteral("ops@example.org"));
    dlg.AllowRoamingCheck->setChecked(false);
    dlg.AutoclearCheck->setChecked(true);
    vp_dinfo.gsmdata.gsm_feat2 = 0xFE;  // other bits are not kept
    dlg.OkButtonClick();
    // From 0x0B, roaming takes away 0x01 and the two phone numbers add 0x10 and 0x20, which makes
    // 0x3A.
    QCOMPARE(dlg.Result, 1);
    // Roaming off, sync and retries kept from the record, recipients 1 and 2 are phone numbers.
    QCOMPARE(int(vp_dinfo.gsmdata.gsm_feats), 0x02 | 0x08 | 0x10 | 0x20);
    // The 0xFE written before OK has every bit except the lowest, and the result is the lowest
    // alone: the byte is built anew from the dialog rather than merged.
    QCOMPARE(int(vp_dinfo.gsmdata.gsm_feat2), 1);

    // Opening again reads the flags just stored. The same box was unchecked at the first opening,
    // because 0x0B lacks 0x10.
    dlg.show();
    QVERIFY2(dlg.DbgCheck->isChecked(), "recipient 1 as a phone number shows as Verbose");
}

void TestGsmSetup::loggerWithoutModem()
{
    modem_record(0);
    // Values that the dialog must replace for a logger without a modem: 2 minutes become 1 hour,
    // the offset of 30 seconds becomes 0, and of the flags 0x0F only 0x03 remains.
    vp_dinfo.gsmdata.mail_periode = 120;
    vp_dinfo.gsmdata.mail_offset = 30;
    vp_dinfo.gsmdata.gsm_feats = 0x0F;
    MsgRecorder rec;
    TGSMSetup dlg;
    dlg.show();
    // A child widget reports isVisible() only while its window is shown, so the checks that boxes
    // are visible need the open dialog.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QVERIFY(!dlg.GeneralBox->isVisible());
    QVERIFY(!dlg.NetworkBox->isVisible());
    QVERIFY(!dlg.TimeOffsetEdit->isVisible());
    QVERIFY(!dlg.SynchroniseCheck->isVisible());
    QVERIFY(dlg.InternetBox->isVisible());
    QVERIFY(dlg.AlarmBox->isVisible());
    // The default hour is already in the fields on opening; the record is checked for it after OK.
    QCOMPARE(dlg.MailPeriodEdit->text(), QStringLiteral("1"));
    QCOMPARE(dlg.PeriodUnitCombo->currentIndex(), 2);
    QVERIFY(!dlg.StayOnlineCheck->isChecked());
    dlg.OkButtonClick();
    QCOMPARE(dlg.Result, 1);
    QCOMPARE(vp_dinfo.gsmdata.mail_periode, uint32_t(3600));
    QCOMPARE(vp_dinfo.gsmdata.mail_offset, uint32_t(0));
    QCOMPARE(int(vp_dinfo.gsmdata.gsm_feats), 0x03);

    // A period in hours is capped where it still fits 32-bit seconds.
    modem_record(1);
    dlg.show();
    set_period(dlg.MailPeriodEdit, dlg.PeriodUnitCombo, "2800000", 2);
    dlg.OkButtonClick();
    // 2800000 hours would be 10080000000 seconds, more than 32 bits hold. 4294967295 / 3600 is
    // 1193046 and a remainder, so 1193046 hours, or 4294965600 seconds, is the largest whole
    // number that fits.
    QCOMPARE(dlg.MailPeriodEdit->text(), QStringLiteral("1193046"));
    QCOMPARE(vp_dinfo.gsmdata.mail_periode, uint32_t(1193046u * 3600u));
}

QTEST_MAIN(TestGsmSetup)
#include "test_gsm_setup.moc"
