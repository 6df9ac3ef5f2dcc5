// Shared pieces of the viewer tests (see px_test_support.h).
#include "px_test_support.h"

#include "px_boxes.h"

#include <merix/gl.h>
#include <merix/msg.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

namespace pxtest {

// Both box recorders, the plain one and the titled one, append here in call order. The list grows
// until clear(), so a test that counts boxes clears it after its own set-up.
QList<Box> boxes;
QList<Box> questions;
int beeps = 0;
int answer = MSG_ID_CANCEL;

namespace {

int box(int level, const char *caption, const char *text)
{
    boxes.push_back({level, QString::fromUtf8(caption), QString::fromUtf8(text)});
    return MSG_ID_OK;
}

void beep(int) { ++beeps; }

int question(int kind, const char *caption, const char *text)
{
    questions.push_back({kind, QString::fromUtf8(caption), QString::fromUtf8(text)});
    return answer;
}

QString folder;

}  // namespace

QString start()
{
    // Static, so the folder lasts until the program ends and outlives the windows of the tests.
    static QTemporaryDir dir;
    // The trailing slash lets write() append a bare file name.
    folder = dir.path() + QLatin1Char('/');
    gl_readini(QFile::encodeName(folder + QStringLiteral("plotix")).constData());
    msg_set_box_handler(box);
    msg_set_beep_handler(beep);
    msg_set_question_handler(question);
    px::set_titled_box([](int level, const QString &title, const QString &text) {
        boxes.push_back({level, title, text});
    });
    return folder;
}

void clear()
{
    boxes.clear();
    questions.clear();
    beeps = 0;
    // Back to the default answer, so a test that wants another one has to set it after clear().
    answer = MSG_ID_CANCEL;
}

QString write(const QString &name, const QByteArray &bytes)
{
    const QString path = folder + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path;
}

// A negative level takes boxes of any level; the order of recording is kept.
QStringList texts(int level)
{
    QStringList out;
    for (const Box &b : boxes)
        if (level < 0 || b.level == level) out << b.text;
    return out;
}

void shot(QWidget *w, const char *name)
{
    if (!qEnvironmentVariableIsSet("TAVO_SCREENSHOT_DIR")) return;
    w->grab().save(qEnvironmentVariable("TAVO_SCREENSHOT_DIR") + QLatin1Char('/') + QLatin1String(name) +
                   QStringLiteral(".png"));
}

}  // namespace pxtest
