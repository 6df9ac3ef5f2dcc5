// The factory data of the identified logger (vp_dinfo.osdata): serial number, visibility bits,
// hardware position and the sixteen calibration coefficients, with the temperature correction
// of type 204 and the A/D and STS calibrations of type 206. Every change stays in the fields
// until Write, which copies them into the record and sets WriteRequested; the caller then writes
// the factory block to the logger.
#ifndef TAVOSHELL_TCOEFFICIENTSFORM_H
#define TAVOSHELL_TCOEFFICIENTSFORM_H

#include <QDialog>

#include <initializer_list>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TTransfer;

class TCoefficientsForm : public QDialog {
    Q_OBJECT
public:
    explicit TCoefficientsForm(QWidget *parent = nullptr);

    // ---- state ----
    int WriteRequested = 0;           // 0 at each opening, 1 when Write has completed
    bool ProgrammaticChange = false;  // the dialog itself rewrites coefficient fields
    bool ExportPending = false;       // a calibration ran; Write exports it first
    QString LastExportPath;           // the file the last export wrote

    // ---- controls (named as in the form) ----
    QLineEdit *Type, *GSM, *Sno, *VisibitsEdit, *MaskEdit17;
    QLineEdit *MaskEdit[16];  // objectName "MaskEdit1" .. "MaskEdit16": koeff[0..15]
    QLabel *StaticText[16];   // their labels: "StaticText3" .. "StaticText10", "StaticText12" .. "StaticText19"
    QLineEdit *TKSollwert, *TKIst;
    QPushButton *TKali;
    QLineEdit *EditRef, *EditTemp, *EditNull0, *EditNull1, *EditVoll0, *EditVoll1;
    QPushButton *NullButton, *VollButton, *STSCali, *FactButton;
    QPushButton *ExportButton, *Write, *Cancel;
    QGroupBox *LoggerBox, *CoeffBox, *CaliBox;
    TTransfer *Transfer;  // progress of the A/D measurements

    void FormActivate();
    void TypeChange(QLineEdit *changed);
    void TKaliClick();
    void STSCaliClick();
    void NullButtonClick();
    void VollButtonClick();
    void FactButtonClick();
    // Writes the calibration record; opens it with the desktop when open_file. 0 = written.
    int ExportButtonClick(bool open_file = true);
    void WriteClick();
    void CancelClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void setCoeffText(int index, double value);
    void measureAd(bool full);
    void setCalibrationEnabled(bool on);
    // Cell index holds a real number (type 1); the others are never encoded.
    bool realCell(int index) const;
    // All of them real; else the error box names the first that is not.
    bool realCells(std::initializer_list<int> indexes) const;

    const char *const *labels = nullptr;  // the coefficient label table in use
};

#endif
