// Identify: the selected logger becomes the current logger; its status report goes into the
// history and its parameters into the parameter history and the name cache.
#ifndef TAVOSHELL_SHELL_IDENTIFY_H
#define TAVOSHELL_SHELL_IDENTIFY_H

#include <QObject>

#include <cstdint>

namespace shell {

class DeskWindow;
class LoggerListFlow;

// A child of the window named "IdentifyFlow".
class IdentifyFlow : public QObject {
    Q_OBJECT
public:
    IdentifyFlow(DeskWindow &desk, LoggerListFlow &loggers, QObject *parent);

    // The Identify button.
    void click();
    // The status report of the record just decoded; previous = the serial identified before.
    void report(uint32_t previous);

private:
    DeskWindow &desk_;
    LoggerListFlow &loggers_;
};

}  // namespace shell

#endif
