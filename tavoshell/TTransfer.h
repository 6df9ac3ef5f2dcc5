// The modal progress dialog: follows the running engine command through the engine client (or
// the internet transfer through its own mailbox) and cancels it when the user closes it early.
#ifndef TAVOSHELL_TTRANSFER_H
#define TAVOSHELL_TTRANSFER_H

#include <host/engine_client.h>
#include <host/web_client.h>

#include <QDialog>
#include <QElapsedTimer>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
namespace qtbridge {
class QtEngineClient;
}

class TTransfer : public QDialog {
    Q_OBJECT
public:
    explicit TTransfer(QWidget *parent = nullptr);

    QString TransferText = QStringLiteral("none");  // at most 103 characters
    // What the dialog follows (WebMode): the engine's command or the internet transfer.
    enum : int { kEngineMode = 0, kWebMode = 1 };
    int WebMode = kEngineMode;
    int PseudoStep = 0;  // when not 0 the shown percentage runs ahead of the reported one
    int PseudoTotal = 0;
    // The bytes the command moves when known (an upload): then the dialog also shows the bytes
    // moved, the speed and the time left. The caller sets it before every showing.
    qint64 ExpectedBytes = 0;

    QLabel *TransferLabel;
    QLabel *Total;
    QLabel *BytesLabel;  // "245.8 of 2048.0 kB, 10.2 kB/s, 3 min 16 s left"
    QProgressBar *ProgressBar;
    QPushButton *Cancel;
    QTimer *TransferTimer;  // the pace of the pseudo steps, and of the internet transfer's progress

    // Sets the text shown (cut to 103 characters).
    void setTransferText(const QString &text);
    // How the engine command of the last showing ended (engine mode).
    host::Result result() const { return Result; }
    // How the internet transfer of the last showing ended (web mode).
    host::WebResult webResult() const { return Web->result(); }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;

private:
    void TransferTimerTimer();
    void engineProgress(int percent, const host::Progress &words);
    void showBytes(qint64 moved);
    void engineFinished(const host::Result &result);
    void showPercent();
    void startCancel();
    bool following() const;

    qtbridge::QtEngineClient *Engine;
    host::Result Result;
    // A new watch for every showing in web mode.
    std::unique_ptr<host::WebWatch> Web;
    int Reported = 0;         // the percentage the engine or the transfer thread reported last
    QElapsedTimer Moving;     // since the first byte moved
    qint64 MovedAtStart = 0;  // the bytes moved when Moving started
    bool Cancelling = false;  // the user closed the dialog; it waits for the operation to stop
};

#endif
