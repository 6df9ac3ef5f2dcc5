// The program setup: a modal dialog with the program's settings (folders, export options, how
// exported data are opened, language, optional internet upload, master mode) and the service
// actions that talk to the radio (firmware updates, echo test, terminal, GPRS mail, all radios
// off and on, the HF channel of a 2.4 GHz dongle). Settings take effect at OK; the service
// actions take effect when done and are not undone by Cancel.
#ifndef TAVOSHELL_TSETTINGSFORM_H
#define TAVOSHELL_TSETTINGSFORM_H

#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SpinButton;
class TEchoDlg;
class TFormShell;
class TPathSelForm;
class TTerminalForm;

class TSettingsForm : public QDialog {
    Q_OBJECT
public:
    explicit TSettingsForm(TFormShell *shell);

    // ---- results ----
    int Result = 0;                // 0 at each opening, 1 after OK
    int FirmwareUpdated = 0;       // 1 when a logger firmware download was started in this showing
    bool LanguageChanged = false;  // a new language was chosen: the program closes

    // Chooses a firmware file (empty = cancelled). Tests replace it.
    std::function<QString(const QString &title)> ChooseBinFile;

    // ---- controls ----
    QGroupBox *GeneralGroup, *ServiceGroup;
    QLabel *DataPathLabel, *ExportPathLabel, *LanguageLabel, *ChannelLabel, *GSMLabel;
    QLabel *EnergyLabel;  // the last energy scan per HF channel, or that one runs
    QLineEdit *DataPathEdit, *ExportPathEdit, *HfChanNo;
    QPushButton *DataPathButton, *ExportPathButton;
    QCheckBox *GermanFloat, *ExtInfoCheck, *OpenCheck, *PlotixCheck, *BuiltinViewCheck, *MiniUpload,
        *WakeFlagCheck;
    QComboBox *ComboBox1;
    QPushButton *GSMActionButton, *TerminalButton, *EchoButton, *FirmwareButton, *DongleUpdate, *RadioShutdown,
        *RadioEnable, *BestHF;
    SpinButton *CSpinHfChannel;
    QPushButton *OKButton, *Cancel;

    TPathSelForm *PathSelForm;
    TEchoDlg *EchoDlg;
    TTerminalForm *TerminalForm;

    // ---- handlers ----
    void FormActivate();
    void OKButtonClick();
    void CancelClick();
    void DataPathButtonClick();
    void ExportPathButtonClick();
    void DataPathEditChange();
    void ComboBox1Change(int index);
    void EchoButtonClick();
    void TerminalButtonClick();
    void GSMActionButtonClick();
    void FirmwareButtonClick();
    void DongleUpdateClick();
    void RadioShutdownClick();
    void RadioEnableClick();
    void CSpinHfChannelDownClick();
    void CSpinHfChannelUpClick();
    void BestHFClick();
    // The service actions all need the dongle: while it is lost they wait, each keeping its state.
    void FollowLink(bool up);

    // The HF channel (1..3) with the lowest effective noise in rows 0..2 of an energy scan; a
    // later channel wins only when strictly lower.
    static int LowestNoiseChannel(const int scan[][3]);
    // The scan as the user reads it: the effective noise per channel, busy ones marked.
    static QString EnergyText(const int scan[][3]);

    // The languages the list offers: English, then every "<name>.lng" in the program folder
    // (where set_lang reads) or among the shipped files (qtbridge::shared_folder), by name.
    static QStringList InstalledLanguages();
    static QStringList LanguageFolders();
    // Makes the chosen language's file readable by set_lang at the next start: a shipped one is
    // copied into the program folder. False (with an error) when that fails.
    static bool ProvideLanguage(const QString &name);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildGeneral();
    void buildService();
    void setLanguageTexts();
    void browse(QLineEdit *edit);
    // Runs the command behind the main window's progress dialog; true when it succeeded.
    bool runShown(int command, const QString &text, int pseudo_step = 0);
    void switchRadios(int command, const char *text);
    // The spin buttons' and Best Channel's common end: tell the dongle, forget the loggers heard.
    void setHfChannel(int channel);
    uint32_t currentSerial() const;

    TFormShell *Shell;
};

#endif
