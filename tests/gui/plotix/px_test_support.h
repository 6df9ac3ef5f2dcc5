// Shared pieces of the viewer tests: a program folder of their own and recorders that answer
// every box, beep and question instead of a user.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QWidget;

namespace pxtest {

struct Box {
    int level;
    QString caption, text;
};

// Boxes of Message and the titled boxes; questions (level = kind); beeps.
extern QList<Box> boxes;
extern QList<Box> questions;
extern int beeps;
extern int answer;  // what questions get (MSG_ID_*), MSG_ID_CANCEL unless a test sets it

// Creates a temporary program folder, hands it to gl_readini and installs the recorders.
// Returns the folder (ending with '/').
QString start();
void clear();
QString write(const QString &name, const QByteArray &bytes);  // in the program folder
QStringList texts(int level = -1);                            // recorded box texts
void shot(QWidget *w, const char *name);                      // a picture into $TAVO_SCREENSHOT_DIR, when set

}  // namespace pxtest
