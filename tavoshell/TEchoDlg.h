// The echo test window: follows the running BK_ECHO (bytes moved, speed, success and error
// counts, a status lamp, the signal bar) and stops it on Cancel. The caller posts BK_ECHO and
// then shows the dialog modally; it watches the command from then on and closes by itself at the
// first tick after the test ended.
#ifndef TAVOSHELL_TECHODLG_H
#define TAVOSHELL_TECHODLG_H

#include <host/engine_client.h>

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QPushButton;
class QTimer;
namespace qtbridge {
class QtEngineClient;
}

class TEchoDlg : public QDialog {
    Q_OBJECT
public:
    explicit TEchoDlg(QWidget *parent = nullptr);

    QLabel *EchoDlgLabel, *Total, *Speed, *GB_cnt, *Label1, *SigLab;
    QLabel *StatusLed;                      // shows one of the three lamp pictures
    QLabel *RedLed, *YellowLed, *GreenLed;  // hidden picture holders
    QPushButton *Cancel;
    QTimer *EchoDlgTimer;
    qtbridge::QtEngineClient *Engine;  // watches the echo command: its counts and its end

    void FormActivate();
    void EchoDlgTimerTimer();
    void CancelClick();

    void done(int r) override;
    // The lamp shown now: RedLed, YellowLed or GreenLed.
    QLabel *StatusLamp() const { return shownLamp; }

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void showLamp(QLabel *lamp);

    host::Progress words;  // the echo's counts as last reported
    bool ended = false;    // the echo command has ended
    int lastOk = -1, lastFail = 0;
    qint64 startTick = 0;
    QElapsedTimer clock;
    QLabel *shownLamp = nullptr;
    bool closing = false;
};

#endif
