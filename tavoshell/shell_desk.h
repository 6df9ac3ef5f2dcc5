// What the workflows of the desk may ask of its main window: lines in the history and in the live
// pane, the titles and buttons that follow the current logger. The window implements it; a flow
// sees nothing else of it.
#ifndef TAVOSHELL_SHELL_DESK_H
#define TAVOSHELL_SHELL_DESK_H

#include <host/engine_client.h>
#include <host/web_client.h>

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace shell {

class DeskWindow {
public:
    virtual void addHistory(const QString &line) = 0;
    // Removes the history's last line when it is that line (a step announced that never happened).
    virtual void dropLastHistory(const QString &line) = 0;
    virtual void addLive(const QString &line) = 0;
    // The title over the history: which logger is the current one.
    virtual void setHistoryTitle(const QString &title) = 0;
    // The buttons that need an identified logger; off also forgets the values shown.
    virtual void enableLoggerButtons(bool on) = 0;
    virtual void enableIdentify(bool on) = 0;
    // The dongle is there: values heard are live ones.
    virtual bool linkUp() const = 0;
    // The measurement line just decoded; display = in the history, else in the live pane.
    virtual void showMeasures(bool display) = 0;
    // Empties and hides the live pane: another logger became the current one.
    virtual void clearLive() = 0;
    virtual void setAppTitle(const QString &title) = 0;
    // Stops the window's tick (list refresh, live data) while a flow reads the data model.
    virtual void pauseTicks(bool paused) = 0;
    virtual bool ticksRunning() const = 0;
    // Posts cmd and follows it in the progress dialog; a busy engine gives the error beep and
    // BK_ERROR at once.
    virtual host::Result runInDialog(int cmd, const QString &text, int pseudo_step = 0) = 0;
    // Posts cmd (prepare sets what it reads) and waits for it without a dialog, its label and
    // progress in the status bar; a busy engine as for runInDialog. Returns bk_result.
    virtual int runCommand(int cmd, const char *label, int max_steps,
                           const std::function<void()> &prepare = {}) = 0;
    // The bytes the next upload in the progress dialog reads (its measure); 0 = none.
    virtual void setExpectedBytes(uint32_t bytes) = 0;
    // Follows the internet transfer just posted in the progress dialog.
    virtual host::WebResult followWebInDialog(const QString &text) = 0;
    // The parent of a flow's own boxes.
    virtual QWidget *dialogParent() = 0;
    // File mode ends: the window closes on the third tick from now, or at once.
    virtual void closeSoon(bool now) = 0;

protected:
    ~DeskWindow() = default;
};

}  // namespace shell

#endif
