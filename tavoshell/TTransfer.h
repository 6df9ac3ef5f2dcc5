// The modal progress dialog: follows the running engine command (or the internet transfer) and
// cancels it when the user closes it early.
#ifndef TAVOSHELL_TTRANSFER_H
#define TAVOSHELL_TTRANSFER_H

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TTransfer : public QDialog {
    Q_OBJECT
public:
    explicit TTransfer(QWidget *parent = nullptr);

    QString TransferText = QStringLiteral("none");  // at most 103 characters
    int WebMode = 0;                                // 0 = follows bk_command, 1 = follows web_command
    int PseudoStep = 0;  // when not 0 the shown percentage runs ahead of the reported one
    int PseudoTotal = 0;

    QLabel *TransferLabel;
    QLabel *Total;
    QProgressBar *ProgressBar;
    QPushButton *Cancel;
    QTimer *TransferTimer;

    // Sets the text shown (cut to 103 characters).
    void setTransferText(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;

private:
    void TransferTimerTimer();
    bool busy() const;
};

#endif
