// The tare dialog of one level or pressure channel: shifts the channel's scaling
// (VAL = MEAS * Multi - Offset) so that the current reading becomes the set point, with a
// positive Multi (Tare) or a negative one (Tapping, a depth measured downwards). The reading is
// measured over the radio, or typed in for remote parameters. Writes sensordata[Channel].
#ifndef TAVOSHELL_TTARAFORM_H
#define TAVOSHELL_TTARAFORM_H

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TTransfer;

class TTaraForm : public QDialog {
    Q_OBJECT
public:
    explicit TTaraForm(QWidget *parent = nullptr);

    // ---- set by the opener before exec() ----
    int Channel = 0;  // channel index c (0-based)
    int Remote = 0;   // the parameter editor's remote flag: 1 = the reading is typed in

    // ---- state ----
    int Result = 0;       // 0 at each opening, 1 after Calculate or Reset
    double Factor = 1.0;  // display factor F of the channel's unit (shown = stored x F)

    // ---- controls (named as in the form) ----
    QLineEdit *MesswertEdit, *SollwertEdit, *UnitE1, *UnitE2;
    QLabel *BarLabel, *MesswertLabel, *SollwertLabel;
    QRadioButton *RadioTara, *RadioAbstich;
    QPushButton *TaraMessButton, *OKButton, *ResetCali, *CancelButton;
    TTransfer *Transfer;  // progress of the measurement

    void FormActivate();
    void TaraMessButtonClick();
    void OKButtonClick();
    void ResetCaliClick();
    void CancelButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setLanguageTexts();
    void setReadingEditable(bool editable);
};

#endif
