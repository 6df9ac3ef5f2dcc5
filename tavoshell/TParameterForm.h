// The parameter editor: a modal dialog that edits the user parameters of the current logger
// directly in vp_dinfo. Opening takes a snapshot of the record; Transfer reads the fields back,
// checks them against the logger's rules and closes with Result 1; any other way out puts the
// snapshot back. Writing the accepted record anywhere is the caller's business.
// The channel page (the lower group box) is in shell_channelpage.cpp.
#ifndef TAVOSHELL_TPARAMETERFORM_H
#define TAVOSHELL_TPARAMETERFORM_H

#include <merix/vp_dinfo.h>

#include <QDialog>
#include <QHash>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SpinButton;
class TCali2Form;
class TDsScan;
class TGSMSetup;
class TTaraForm;

class TParameterForm : public QDialog {
    Q_OBJECT
public:
    explicit TParameterForm(QWidget *parent = nullptr);

    // ---- state ----
    int Remote = 0;           // set before showing: 1 = the parameters go to the internet server
    int Result = 0;           // 0 at each opening, 1 after an accepted Transfer
    int ErrorCnt = 0;         // fields corrected by the current read-back
    int CurrentChannel = -1;  // shown channel; -1 while none is shown
    int CurrentType = 0;      // channel type of the shown channel

    // Chooses the file of Read Par... (save false) and Write Par... (save true); empty = cancelled.
    // filter: "Description|*.ext" pairs as the language has them. Tests replace it.
    std::function<QString(bool save, const QString &title, const QString &filter)> ChooseFile;

    // ---- global controls ----
    QGroupBox *GlobalParameterFrame, *BusFrame;
    QLineEdit *PeriodEdit, *PeriodOffsetEdit, *AlarmPeriodEdit, *LoggernameEdit, *SubtimerEdit, *UserflagEdit,
        *HKCounterEdit, *AccessEdit, *PowerUpEdit, *BusMinEdit, *BusMaxEdit, *ClockAdjEdit, *ParameterCookieEdit;
    QComboBox *PeriodUnitCombo, *PeriodOffsetCombo, *AlarmPeriodCombo, *LiveCombo, *BusModeCombo;
    QCheckBox *RecordCheck, *LogHKBat, *LogHKTemp, *LogHKHum, *LogHKBkBat, *LogHKAirP, *ClearCheck, *UndoCheck;
    SpinButton *ClockAdrSpin;
    QPushButton *GSMSetupButton, *TransferParameter, *Cancel, *ReadPar, *WritePar;

    // ---- channel page ----
    QGroupBox *ChannelParameterFrame;
    SpinButton *CSpinChannel;
    QLineEdit *ChanNo, *UnitEdit, *IDEdit, *OffsetEdit, *MultiEdit, *AlarmLowEdit, *AlarmHighEdit, *IndexEdit,
        *SNOEdit, *BitmaskEdit, *DigitalIDEdit;
    QLabel *AlarmLowUnit, *AlarmHighUnit;
    QComboBox *ChanDescCombo, *UnitBox;
    QCheckBox *LogChannelCheck, *SubtimerCheck, *AlarmCheck, *PreviousCheck;
    QPushButton *Tara, *Cali2, *ScanDSButton;

    // ---- dialogs opened from here, made on first use (the two-point dialog keeps its fields) ----
    TGSMSetup *GSMSetup = nullptr;
    TTaraForm *TaraForm = nullptr;
    TCali2Form *Cali2Form = nullptr;
    TDsScan *DsScan = nullptr;

    // ---- the editor ----
    void FormActivate();
    void TransferParameterClick();
    void CancelClick();
    void ReadParClick();
    void WriteParClick();
    void GSMSetupButtonClick();
    void ClockAdrSpinUpClick();
    void ClockAdrSpinDownClick();
    void RecordCheckClick();
    void AChange();
    void StoreGlobals();
    // true when the record may be sent; a refusal has shown its error or its question.
    bool CheckParameters();
    void FormClose();

    // ---- channel page (shell_channelpage.cpp) ----
    void ShowChannel(int n);
    void StoreChannel();
    void CSpinChannelUpClick();
    void CSpinChannelDownClick();
    void ChanDescComboChange();
    void UnitBoxChange();
    void PreviousCheckClick();
    void MultiEditChange();
    void TaraClick();
    void Cali2Click();
    void ScanDSButtonClick();

    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildGlobals();
    void buildChannelPage();
    void setLanguageTexts();
    void setChannelTexts();
    void fillGlobals();
    void fillChannelTypes();
    void setRecordColour();
    // A labelled field: the label follows the field when it is hidden or shown.
    QLabel *labelFor(QWidget *field, QWidget *parent);
    void setFieldShown(QWidget *field, bool shown);
    void setHint(QWidget *field, int hint, int label);

    vp_dinfo_t Snapshot;
    QHash<QWidget *, QLabel *> labels;
};

#endif
