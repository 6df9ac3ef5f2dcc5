// The viewer on screens of every size and theme: the window opens within the screen and comes
// back where it was left; the tool-bar pictograms are drawn for the pixel ratio, in the
// palette's colours.
#include "TMainform.h"
#include "TPictogram.h"
#include "px_test_support.h"
#include "px_texts.h"

#include <QScreen>
#include <QToolButton>
#include <QtTest>

namespace {

// The share of a picture's opaque pixels that stand out from the background colour.
double contrast(const QImage &image, const QColor &background)
{
    int opaque = 0, distinct = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 200) continue;
            ++opaque;
            distinct += std::abs(c.lightness() - background.lightness()) > 80;
        }
    return opaque ? double(distinct) / opaque : 0;
}

}  // namespace

class TestScreens : public QObject {
    Q_OBJECT

private:
    QString folder_;

private slots:
    void initTestCase() { folder_ = pxtest::start(); }
    void init() { QFile::remove(folder_ + QLatin1String(px::text::kViewIni)); }

    void window_opens_within_the_screen_and_is_kept()
    {
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        QRect left;
        {
            TMainform w;
            QVERIFY2(room.contains(w.geometry()), qPrintable(QStringLiteral("%1x%2 in %3x%4")
                                                                 .arg(w.width())
                                                                 .arg(w.height())
                                                                 .arg(room.width())
                                                                 .arg(room.height())));
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.setGeometry(room.left() + 20, room.top() + 30, room.width() / 2, room.height() / 2 + 10);
            left = w.geometry();
            w.close();
        }
        TMainform again;
        QCOMPARE(again.size(), left.size());
        QCOMPARE(again.pos(), left.topLeft());
        // A kept geometry larger than the screen (another screen, another scale) fits it.
        QWidget huge;
        huge.setGeometry(0, 0, 4000, 3000);
        pxtest::write(QLatin1String(px::text::kViewIni), "geometry=" + huge.saveGeometry().toBase64() + "\n");
        TMainform big;
        QVERIFY(room.contains(big.geometry()));
    }

    void pictograms_sharp_and_in_the_palette_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void pictograms_sharp_and_in_the_palette()
    {
        QFETCH(QString, theme);
        const QPalette before = QApplication::palette();
        QPalette pal = before;
        if (theme == QLatin1String("dark")) {
            pal.setColor(QPalette::Button, QColor(45, 45, 48));
            pal.setColor(QPalette::Window, QColor(45, 45, 48));
            pal.setColor(QPalette::ButtonText, QColor(235, 235, 235));
            pal.setColor(QPalette::WindowText, QColor(235, 235, 235));
            pal.setColor(QPalette::Base, QColor(30, 30, 30));
        }
        QApplication::setPalette(pal);
        TMainform w;
        for (QToolButton *b : {w.SpeedButton1, w.SpeedButton3, w.SpeedButton4, w.SpeedButton5, w.SpeedButton8}) {
            // At twice the pixels: drawn at 48 x 48, not a 24 x 24 picture blown up.
            const QPixmap pm = b->icon().pixmap(QSize(24, 24), 2.0);
            QCOMPARE(pm.size(), QSize(48, 48));
            QCOMPARE(pm.devicePixelRatio(), 2.0);
            const QImage image = pm.toImage();
            if (qEnvironmentVariableIsSet("TAVO_SCREENSHOT_DIR"))
                image.save(qEnvironmentVariable("TAVO_SCREENSHOT_DIR") +
                           QStringLiteral("/plotix_icon_%1_%2.png").arg(theme, b->objectName()));
            // Its lines stand out from the tool bar.
            const double c = contrast(image, pal.color(QPalette::Button));
            QVERIFY2(c > 0.3, qPrintable(QStringLiteral("%1: %2").arg(b->objectName()).arg(c)));
        }
        QApplication::setPalette(before);
    }
};

QTEST_MAIN(TestScreens)
#include "test_screens.moc"
