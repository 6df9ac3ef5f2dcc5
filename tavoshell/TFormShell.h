// The main window of the desk program: workflow buttons, the current logger's history and the
// list of loggers heard. Each workflow is a class of its own (shell_<flow>.h) that reaches the
// window through shell::DeskWindow. It never talks to the radio itself; it posts engine commands
// and reads the library's records after the engine went idle.
#ifndef TAVOSHELL_TFORMSHELL_H
#define TAVOSHELL_TFORMSHELL_H

#include "shell_desk.h"

#include <host/engine_client.h>

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>
#include <QStringList>

#include <functional>
#include <string>

class QFontMetrics;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTimer;
class TAboutBox;
class TTransfer;
namespace shell {
class IdentifyFlow;
class LoggerListFlow;
class MeasureFlow;
class MessagesFlow;
class ParametersFlow;
class TransferFlow;
class UploadFlow;
}  // namespace shell

class TFormShell : public QMainWindow, private shell::DeskWindow {
    Q_OBJECT
public:
    // args: the command line after the program name. An illegal one ends the process (-1), as
    // does a dongle that cannot be opened in normal mode.
    explicit TFormShell(const QStringList &args, QWidget *parent = nullptr);
    ~TFormShell() override;

    // The pictures of the busy lamp in status panel 0, drawn for the screen's pixel ratio.
    enum class Lamp { Idle, Busy, Lost };
    const QPixmap &lampPicture(Lamp lamp) const;

    // ---- shared helpers ----
    // Waits for the command just posted without running the event loop (shell::Wait::Hold), its
    // label and progress in status panel 2; more than 300 rounds of WaitRoundMs (a round at 0 %
    // counting twice) cancel it as unanswered. Returns its result (bk_result).
    int WaitForCommand(const char *label, int max_steps);
    int WaitRoundMs = 100;  // one round of WaitForCommand; tests shorten it
    int WaitRounds = 0;     // rounds the last WaitForCommand counted
    void EnableLoggerButtons(bool on);
    // Shows the progress dialog for the command (or internet transfer) just posted; how the
    // engine command ended (after an internet transfer read Transfer->webResult()).
    host::Result ShowTransfer(const QString &text, int web_mode = 0, int pseudo_step = 0);
    void AddHistory(const QString &line);
    void AddLive(const QString &line);
    // Empties and hides the live pane: another logger became the current one.
    void ClearLive();

    // ---- the setup and the manual ----
    void SetupClick();  // shell_setup.cpp
    void HelpClick();
    // The file that keeps the window's size, place and splitter, beside the settings.
    static QString WindowStateFile();

    void ShellTimerTimer();

    // ---- dongle link (shell_link.cpp) ----
    // The library's link handler; runs on a library thread and only hands the change on.
    static void LinkHandler(int state, const char *text);
    // The reaction on the GUI thread: lamp, status bar, radio buttons, history. Repeats are ignored.
    void LinkStateChanged(int state, const QString &text);

    // ---- service ----
    class TSettingsForm *SettingsForm = nullptr;  // the program setup, made on first use

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // ---- controls (named as in the form; tests find them by that name) ----
    QPushButton *Identify, *Synchronise, *Measure, *Upload, *NewMeasure, *Parameters, *SavedData, *Quit, *Setup,
        *Info, *Help, *Coefficients, *SendDirBut, *OSDirBut;
    QGroupBox *HistoryFrame, *NetFrame;
    QPlainTextEdit *HistoryMemo;
    QSplitter *ShellSplitter;  // history | list and service buttons
    // Live data of the current logger in a pane of its own, shown from the first live line, so
    // that five lines a second never push the identify report out of the history.
    QPlainTextEdit *LiveMemo;
    QSplitter *HistorySplitter;  // history over live data
    QListWidget *LoggerList;
    QStatusBar *ShellStatusBar;
    QLabel *StatusPanel[3];
    QLabel *LiveImage;
    QTimer *ShellTimer;
    // The buttons that need the radio sit in these: disabling a panel keeps each button's own state.
    QWidget *RadioPanel, *CoefficientsPanel;

    TTransfer *Transfer;
    TAboutBox *AboutBox;

    // ---- state ----
    QString ViewFile;        // the file of file mode; empty in normal mode
    int CloseCountdown = 0;  // closes the window on the n-th following tick
    bool fileMode() const { return !ViewFile.isEmpty(); }
    QPixmap GreenLed, RedLed, LostLed;  // the lamp idle, busy, with the dongle gone
    int LinkState = 0;                  // PRO_LINK_* as last shown
    QElapsedTimer LinkLost;             // since the dongle was (last) found lost

    // ---- the window's own helpers ----
    // Posts cmd (prepare sets what it reads) and waits with WaitForCommand; a busy engine gives
    // the error beep and BK_ERROR at once (shell::run_dialog_command).
    int RunCommand(int cmd, const char *label, int max_steps, const std::function<void()> &prepare = {});
    // Posts cmd and follows it in the progress dialog; a busy engine as for RunCommand.
    host::Result TransferCommand(int cmd, const QString &text, int pseudo_step = 0);
    // Removes the history's last line when it is that line (a step announced that never happened).
    void DropLastHistory(const QString &line);
    void SetAppTitle(const QString &title);
    void InfoClick();

    // ---- the workflows, each in its own file ----
    shell::LoggerListFlow *Loggers;
    shell::IdentifyFlow *Identifying;
    shell::TransferFlow *Transfers;
    shell::UploadFlow *Uploads;
    shell::ParametersFlow *ParameterFlow;
    shell::MeasureFlow *Measures;
    shell::MessagesFlow *Messages;

    // ---- building, state and closing ----
    void buildControls();
    void setLanguageTexts();
    void parseCommandLine(const QStringList &args);
    void FormShow();
    void updateBusyLamp();
    void fitToScreen();
    void paintLamps();
    // Status panel 2, the beep and the engine's pending message for a command's result.
    int ReportCommandEnd(int result);
    void restoreWindowState();
    void saveWindowState();
    void watchLink();
    void unwatchLink();
    void followLinkState();
    void shutDown();
    static void trimMemo(QPlainTextEdit *memo);

    // shell::DeskWindow
    void addHistory(const QString &line) override { AddHistory(line); }
    void dropLastHistory(const QString &line) override { DropLastHistory(line); }
    void addLive(const QString &line) override { AddLive(line); }
    void setHistoryTitle(const QString &title) override;
    void enableLoggerButtons(bool on) override { EnableLoggerButtons(on); }
    void enableIdentify(bool on) override;
    bool linkUp() const override;
    void showMeasures(bool display) override;
    void clearLive() override { ClearLive(); }
    void setAppTitle(const QString &title) override { SetAppTitle(title); }
    void pauseTicks(bool paused) override;
    bool ticksRunning() const override;
    void setExpectedBytes(uint32_t bytes) override;
    host::WebResult followWebInDialog(const QString &text) override;
    QWidget *dialogParent() override { return this; }
    void closeSoon(bool now) override;
    int runCommand(int cmd, const char *label, int max_steps, const std::function<void()> &prepare) override
    {
        return RunCommand(cmd, label, max_steps, prepare);
    }
    host::Result runInDialog(int cmd, const QString &text, int pseudo_step) override
    {
        return TransferCommand(cmd, text, pseudo_step);
    }

    bool shown_once = false;
    bool ticking = false;
    bool closing_done = false;
};

#endif
