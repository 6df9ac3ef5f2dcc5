// The two-point calibration of one channel: two pairs of actual and nominal values give the new
// Multi and Offset of sensordata[Channel] (VAL = MEAS * Multi - Offset). The four value fields
// keep their texts from one opening to the next.
#ifndef TAVOSHELL_TCALI2FORM_H
#define TAVOSHELL_TCALI2FORM_H

#include <QDialog>

class QLineEdit;
class QPushButton;

class TCali2Form : public QDialog {
    Q_OBJECT
public:
    explicit TCali2Form(QWidget *parent = nullptr);

    int Channel = 0;  // set by the opener before exec(): channel index c (0-based)
    int Result = 0;   // 0 at each opening, 1 after Calculate or Reset

    // ---- controls (named as in the form) ----
    QLineEdit *Y2_val, *Y1_val, *X1_val, *X2_val, *OffsetEdit, *MultiEdit;
    QPushButton *OKButton, *ResetCali, *Cancel;

    void FormActivate();
    void OKButtonClick();
    void ResetCaliClick();
    void CancelClick();

protected:
    void showEvent(QShowEvent *event) override;
};

#endif
