// The loggers' text messages in the history: the library puts them into its ASCII ring buffer as
// "#01A2B3 (07): ALARM #1 HIGH"; the list shows only a short MSG mark, the terminal only while it
// is open. The history keeps each with the time it came, read here while the terminal is closed
// and handed on by the terminal while it is open.
#ifndef TAVOSHELL_SHELL_MESSAGES_H
#define TAVOSHELL_SHELL_MESSAGES_H

#include <QByteArray>
#include <QObject>
#include <QString>

namespace shell {

class DeskWindow;

// A child of the window named "MessagesFlow".
class MessagesFlow : public QObject {
    Q_OBJECT
public:
    MessagesFlow(DeskWindow &desk, QObject *parent);

    // Reads the text the dongle and the loggers sent while the terminal is closed; each line that
    // is a logger's message goes to the history with the time it came.
    void readTextMessages();
    // A line of that text, from here or from the terminal.
    void lineReceived(const QString &line);

private:
    DeskWindow &desk_;
    QByteArray line_;  // the line being received
};

}  // namespace shell

#endif
