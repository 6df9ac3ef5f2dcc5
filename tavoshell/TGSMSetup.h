// The GSM/GPRS and internet settings of the current logger: edits vp_dinfo.gsmdata in place.
// Opening takes a snapshot of the whole record; OK reads every field back, checks the modem's
// rules and closes with Result 1; any other way out puts the snapshot back.
#ifndef TAVOSHELL_TGSMSETUP_H
#define TAVOSHELL_TGSMSETUP_H

#include <merix/vp_dinfo.h>

#include <QDialog>
#include <QHash>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TGSMSetup : public QDialog {
    Q_OBJECT
public:
    explicit TGSMSetup(QWidget *parent = nullptr);

    int Result = 0;    // 0 at each opening, 1 after an accepted OK
    int ErrorCnt = 0;  // fields corrected by read-backs (only counted)

    // ---- controls (named as in the form) ----
    QGroupBox *GeneralBox, *NetworkBox, *InternetBox, *AlarmBox;
    QComboBox *GSMModeCombo, *PeriodUnitCombo, *OffsetUnitCombo, *AirtimeUnitCombo, *AlarmUnitCombo,
        *MailFormatCombo;
    QLineEdit *GSMPinEdit, *MailPeriodEdit, *MailOffsetEdit, *GSMAirtimeEdit, *MailAlarmPeriodEdit,
        *GSMMinTempEdit, *TimeOffsetEdit, *PortNoEdit, *GPRSApnEdit, *PPPUserEdit, *PPPPassEdit, *HostnameEdit,
        *ScriptEdit, *ReceiverMailAdrEdit, *AlarmEdit1, *AlarmEdit2, *AlarmEdit3, *AlarmEdit4;
    QCheckBox *AllowRoamingCheck, *SynchroniseCheck, *StayOnlineCheck, *RetriesCheck, *DbgCheck, *AutoclearCheck;
    QPushButton *OkButton, *CancelButton;

    void FormActivate();
    void OkButtonClick();
    void CancelButtonClick();
    void GSMChange();
    void FormClose();

    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void setLanguageTexts();
    void fillControls();
    void storeControls();
    bool checkRules();
    QLabel *labelFor(QWidget *field);
    void setModemControlsShown(bool shown);

    vp_dinfo_t Snapshot;
    QHash<QWidget *, QLabel *> labels;  // a hidden field hides its label too
};

// Number of digits and '+' in a text made only of digits, '+', blanks and tabs; 0 for any other
// text (an e-mail address) and for an empty one. Non-zero marks an SMS recipient.
int GsmPhoneDigits(const char *text);

#endif
