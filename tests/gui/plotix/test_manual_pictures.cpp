// The manual's picture of the viewer: a day of a cold room with an alarm band and events, saved
// into $TAVO_SCREENSHOT_DIR (tools/manual-pictures.sh); skipped without that variable.
#include "TMainform.h"
#include "px_test_support.h"

#include <merix/gl.h>
#include <merix/lang.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cmath>

namespace {

// Two channels every 10 minutes for a day, the second above its limit in the afternoon.
QByteArray cold_room_day()
{
    QByteArray csv = "Logger: #01B004 'Cold Room' - demo\r\nAlarms,#1:-25:-5,#2:10:80\r\nNo,Time,#1:oC,#2:%\r\n"
                     "(New File ('1B004_20261224000000.z2d'))\r\n";
    for (int i = 0; i < 144; ++i) {
        double t = -18 + 2 * std::sin(i / 144.0 * 2 * M_PI);
        double h = 60 + 25 * std::sin((i - 36) / 144.0 * 2 * M_PI);
        csv += QStringLiteral("%1,24.12.2026 %2:%3:00,%4,%5\r\n")
                   .arg(i + 1)
                   .arg(i / 6, 2, 10, QLatin1Char('0'))
                   .arg(i % 6 * 10, 2, 10, QLatin1Char('0'))
                   .arg(t, 0, 'f', 2)
                   .arg(h, 0, 'f', 1)
                   .toLatin1();
        if (i == 72) csv += "(GSM Transfer OK)\r\n";
    }
    return csv;
}

}  // namespace

class TestManualPictures : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsSet("TAVO_SCREENSHOT_DIR"))
            QSKIP("set TAVO_SCREENSHOT_DIR to a folder for the pictures");
    }

    void viewerWithAFile()
    {
        pxtest::start();
        // The pictures of a manual in another language show the viewer in that language.
        const QString language = qEnvironmentVariable("TAVO_MANUAL_LANGUAGE");
        const QString file = language + QStringLiteral(".lng");
        const QString shipped = QFileInfo(QStringLiteral(PLOTIX_BIN)).absoluteDir().filePath(file);
        if (!language.isEmpty() && QFile::exists(shipped)) {
            QFile::copy(shipped, QString::fromLocal8Bit(gl_path) + file);
            QCOMPARE(set_lang(language.toLatin1().constData()), 0);
        }
        TMainform w;
        w.resize(900, 600);
        w.show();
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("cold_room.csv"), cold_room_day())), 0);
        QTest::qWait(200);
        pxtest::shot(&w, "plotix");
    }
};

QTEST_MAIN(TestManualPictures)
#include "test_manual_pictures.moc"
