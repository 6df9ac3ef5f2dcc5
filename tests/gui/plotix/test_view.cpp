// The chart as a reader looks at it: no bare line numbers or repeated dates beyond the data,
// the events in view when they are switched on, and the smallest window with its title, time
// label and status panels readable.
#include "TChartParts.h"
#include "TMainform.h"
#include "px_test_support.h"
#include "px_texts.h"

#include <QLabel>
#include <QStatusBar>
#include <QtTest>

#include <qcustomplot.h>

namespace {

// Pressure near 1000 mbar, an event line now and then (drawn at 0).
QByteArray pressure(int count)
{
    QByteArray text = "Logger: #01A2B3 'A tank with a rather long name for the title of the chart'\n"
                      "No,Time,#1:mbar,#2:oC\n";
    for (int k = 0; k < count; ++k) {
        const int minutes = k * 10;
        text += QByteArray::number(k + 1) + "," +
                QStringLiteral("%1.12.2026 %2:%3:00")
                    .arg(1 + minutes / 1440, 2, 10, QLatin1Char('0'))
                    .arg(minutes % 1440 / 60, 2, 10, QLatin1Char('0'))
                    .arg(minutes % 60, 2, 10, QLatin1Char('0'))
                    .toLatin1() +
                "," + QByteArray::number(1000 + k % 5) + "," + QByteArray::number(20 + k % 3) + "\n";
        if (k % 50 == 25) text += "(GSM Transfer OK)\n";
    }
    return text;
}

}  // namespace

class TestView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { pxtest::start(); }
    void init() { pxtest::clear(); }

    void no_labels_outside_the_lines()
    {
        TMainform w;
        w.resize(1000, 600);
        w.show();
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("p.csv"), pressure(300))), 0);
        const double first = w.data().rows.front(), last = w.data().rows.back();
        QCPAxis *x = w.Chart1->xAxis;
        x->setRange(first - 400, last + 400);  // zoomed out past both ends
        w.Chart1->replot();
        pxtest::shot(&w, "plotix_zoomed_out");
        int dated = 0;
        for (int i = 0; i < x->tickVector().size(); ++i) {
            const double tick = x->tickVector()[i];
            const QString label = x->tickVectorLabels()[i];
            if (tick < first || tick > last) QVERIFY2(label.isEmpty(), qPrintable(label));
            if (tick < first || tick > last || label.isEmpty()) continue;
            QVERIFY2(label.contains(QLatin1Char('\n')), qPrintable(label));
            ++dated;
        }
        QVERIFY(dated >= 1);
    }

    void events_come_into_view()
    {
        TMainform w;
        w.resize(900, 600);
        w.show();
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("p.csv"), pressure(300))), 0);
        w.ItemChecked(3, false);  // only the pressure, far above the events' 0
        QVERIFY(!w.Chart1->yAxis->range().contains(0));
        w.ItemChecked(1, true);
        QVERIFY(w.Chart1->yAxis->range().contains(0));
        QVERIFY(w.Chart1->yAxis->range().contains(1004));
        pxtest::shot(&w, "plotix_events_on");
    }

    void smallest_window_stays_readable()
    {
        TMainform w;
        w.resize(424, 349);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("p.csv"), pressure(300))), 0);
        QTest::qWait(20);
        w.Chart1->replot();
        pxtest::shot(&w, "plotix_smallest");
        // The legend gives its room to the data; the check list shows the colours.
        QVERIFY(!w.Chart1->legend->visible());
        const QRect area = w.Chart1->axisRect()->rect();
        QVERIFY2(area.width() > w.Chart1->width() / 2, qPrintable(QString::number(area.width())));
        // At least one time label, whole inside the chart.
        QCPAxis *x = w.Chart1->xAxis;
        const QFontMetrics fm(x->tickLabelFont());
        int labels = 0;
        for (int i = 0; i < x->tickVector().size(); ++i) {
            const double px = x->coordToPixel(x->tickVector()[i]);
            const QString label = x->tickVectorLabels()[i];
            if (label.isEmpty() || px < area.left() || px > area.right()) continue;
            ++labels;
            int widest = 0;
            for (const QString &part : label.split(QLatin1Char('\n')))
                widest = std::max(widest, fm.horizontalAdvance(part));
            QVERIFY2(px + widest / 2 <= w.Chart1->width(), qPrintable(label));
        }
        QVERIFY(labels >= 1);
        // The status panels side by side, none over the other.
        const auto panels =
            w.statusBar()->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^StatusPanel")));
        QCOMPARE(panels.size(), 2);
        const QRect a = panels[0]->geometry(), b = panels[1]->geometry();
        QVERIFY2(!a.intersects(b), qPrintable(QStringLiteral("%1 %2").arg(a.right()).arg(b.left())));
        QVERIFY(b.right() <= w.statusBar()->width());
        // A larger window shows the legend again.
        w.resize(1100, 700);
        QTest::qWait(20);
        QVERIFY(w.Chart1->legend->visible());
    }
};

QTEST_MAIN(TestView)
#include "test_view.moc"
