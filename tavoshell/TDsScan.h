// The digital temperature sensor scan: asks the current logger to scan its 1-Wire bus ("cs"),
// lists the sensors with position, temperature and ROM identifier, writes a new position value
// into a sensor ("cw"), exports the list, and on Apply assigns the sensors in list order to a
// block of consecutive DS channels of vp_dinfo (sent later by the parameter editor).
#ifndef TAVOSHELL_TDSSCAN_H
#define TAVOSHELL_TDSSCAN_H

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TDsScan : public QDialog {
    Q_OBJECT
public:
    explicit TDsScan(QWidget *parent = nullptr);

    // ---- state ----
    int Applied = 0;     // read by the parameter editor after exec(): 1 = sensors were assigned
    int ExportFlag = 0;  // 1 = the list is exported before applying
    QString LastExportPath;

    // Poll intervals of the scan (ms); tests shorten them.
    int StatePollMs = 500;
    int StatePolls = 10;
    int VerifyDelayMs = 1000;

    // ---- controls (named as in the form) ----
    QPushButton *OKButton, *RescanButton, *ExportButton, *CancelButton, *ChangeButton;
    QGroupBox *GroupBox1;
    QListWidget *DSListBox;
    QLabel *ChangeLabel, *Label1, *Label2;
    QLineEdit *PosEdit;

    void FormActivate();
    void RescanButtonClick();
    void DSListBoxClick();
    void ChangeButtonClick();
    // Writes the list to a file under the data path; opens it when open_file. 0 = written.
    int ExportButtonClick(bool open_file = true);
    void OKButtonClick();
    void CancelButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Sends the text command and waits for the engine; true when the logger answered.
    bool sendText(const QByteArray &text);
    int selectedIndex() const;
};

#endif
