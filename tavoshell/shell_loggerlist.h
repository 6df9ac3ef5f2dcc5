// The list of loggers heard: rows from the library's hello list, selection of the current
// logger, names from the name cache, sound cues, button-press events and live data.
#ifndef TAVOSHELL_SHELL_LOGGERLIST_H
#define TAVOSHELL_SHELL_LOGGERLIST_H

#include <QObject>
#include <QStringList>

#include <cstdint>

class QFontMetrics;
class QGroupBox;
class QListWidget;
struct hello_entry;

namespace shell {

class DeskWindow;

// A child of the window named "LoggerListFlow"; it fills the window's list and frame title.
class LoggerListFlow : public QObject {
    Q_OBJECT
public:
    LoggerListFlow(DeskWindow &desk, QListWidget *list, QGroupBox *frame, QObject *parent);

    // Brings the rows up to the hello list; selects the current logger, or the first row.
    void refresh();
    // Names the rows without a name from the parameter files of the name cache (every 2 s at most).
    void loadCachedNames();
    // The identified logger's name from its record into its row.
    void storeLoggerName();
    // The row selected becomes the current logger; sender = the user clicked (a sound).
    void click(bool sender);
    // Live data of the current logger to the window, of another one a hint once.
    void handleLiveData();
    // Another logger became the current one: its live data are hinted at again.
    void forgetLiveHint() { live_hint_serial_ = 0; }

    // A row as painted in width pixels: head (serial, signal, marker), name, alarm mark; only the
    // name gives way.
    static QString elidedRow(const QFontMetrics &fm, const QStringList &parts, int width);
    // The width of the widest head and alarm mark a row can have (the marks that never give way).
    static int marksWidth(const QFontMetrics &fm);
    // The row's text as the list painted it last.
    QString paintedRow(int row) const;

private:
    void fitToMarks();
    QString rowText(hello_entry *e, int *active_alarm, int *past_alarm);

    DeskWindow &desk_;
    QListWidget *list_;
    QGroupBox *frame_;
    QStringList row_parts_;  // of the row rowText built last: head, name, alarm mark, signal
    bool refreshing_ = false;
    uint32_t live_hint_serial_ = 0;  // the logger whose live data were last hinted at
    // Counters between refreshes.
    int last_active_alarms_ = 0, last_past_alarms_ = 0, last_user_size_ = 0;
    qint64 last_cache_pass_ = -1000000;
    bool cache_pass_running_ = false;
};

}  // namespace shell

#endif
