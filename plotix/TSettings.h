// Viewer autoprint setup dialog: the autoprint switch and the printer it prints on.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TMainform;

class TSettings : public QDialog {
    Q_OBJECT
public:
    explicit TSettings(TMainform *main);

    QCheckBox *Autoprint = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QPushButton *OKButton = nullptr, *CancelButton = nullptr;

    void FormActivate();       // fills the controls from the main window's state
    void SpeedButton1Click();  // printer setup of the main window
    void OKClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    TMainform *main_;
};
