// Display Measure, Synchronise Clock and Clear Logger, and the listing of one measurement line.
#ifndef TAVOSHELL_SHELL_MEASURE_H
#define TAVOSHELL_SHELL_MEASURE_H

#include <QObject>

class QWidget;

namespace shell {

class DeskWindow;
class LoggerListFlow;

// A child of the window named "MeasureFlow".
class MeasureFlow : public QObject {
    Q_OBJECT
public:
    MeasureFlow(DeskWindow &desk, LoggerListFlow &loggers, QWidget *window);

    void measureClick();
    void synchroniseClick();
    void newMeasureClick();
    // Lists the measurement line just received; display = asked for (the history), else live
    // data (the live pane).
    void showMeasures(bool display);

private:
    DeskWindow &desk_;
    LoggerListFlow &loggers_;
    QWidget *window_;
};

}  // namespace shell

#endif
