// The chart as a reader looks at it: no bare line numbers or repeated dates beyond the data,
// the events in view when they are switched on, and the smallest window with its title, time
// label and status panels readable.
#include "TChartParts.h"
#include "TMainform.h"
#include "TTextList.h"
#include "px_test_support.h"
#include "px_texts.h"

#include <QLabel>
#include <QStatusBar>
#include <QTableWidget>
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

// Ten-minute lines, then a period of one minute, then three days without data, then ten minutes
// again: the outage is a gap in time, the period change is none.
QByteArray outage()
{
    QByteArray text = "No;Time;#1:oC\n";
    qint64 t = QDateTime(QDate(2026, 12, 20), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    for (int k = 1; k <= 60; ++k) {
        text +=
            QByteArray::number(k) + ";" +
            QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toLatin1() +
            ";" + QByteArray::number(k % 7) + ",5\n";
        if (k == 20) text += "(New File)\n";
        t += k < 20 ? 600 : k < 40 ? 60 : k == 40 ? 3 * 86400 : 600;
    }
    return text;
}

}  // namespace

class TestView : public QObject {
    Q_OBJECT

private:
    QString folder_;

private slots:
    void initTestCase() { folder_ = pxtest::start(); }
    void init()
    {
        pxtest::clear();
        QFile::remove(folder_ + QLatin1String(px::text::kViewIni));
    }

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

    void readout_units_and_range_in_view_data()
    {
        QTest::addColumn<bool>("perUnit");
        QTest::newRow("one value axis") << false;
        QTest::newRow("an axis per unit") << true;
    }

    void readout_units_and_range_in_view()
    {
        QFETCH(bool, perUnit);
        TMainform w;
        w.resize(1000, 650);
        w.show();
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("p.csv"), pressure(300))), 0);
        if (perUnit) w.SetAxisPerUnit(true);
        else QCOMPARE(w.Chart1->yAxis->label(), QStringLiteral("mbar, oC"));  // the units of the one axis
        const px::Data &d = w.data();
        // At line 12 (the tenth data line): the time, then each series in its colour.
        const auto rows = w.readoutAt(12.2);
        QCOMPARE(rows.size(), size_t(3));
        QCOMPARE(rows[0].text, QStringLiteral("01.12.2026 01:30:00"));
        QCOMPARE(rows[1].text, QStringLiteral("#1:mbar:  1004 mbar"));
        QCOMPARE(rows[2].text, QStringLiteral("#2:oC:  20 oC"));
        QCOMPARE(rows[2].colour, w.series(1)->pen().color());
        QVERIFY(w.readoutAt(d.rows.back() + 50).empty());  // beyond the data: nothing to read
        w.ChartMouseMoveAt(QPointF(w.Chart1->xAxis->coordToPixel(12), w.Chart1->axisRect()->center().y()));
        w.Chart1->replot();
        pxtest::shot(&w, perUnit ? "plotix_readout_axes" : "plotix_readout");
        w.ItemChecked(2, false);
        QCOMPARE(w.readoutAt(12).size(), size_t(2));  // hidden series are not read out
        if (!perUnit) QCOMPARE(w.Chart1->yAxis->label(), QStringLiteral("oC"));
        w.ItemChecked(2, true);

        // The range in view follows the zoom: lines 3..12 hold the first ten data lines.
        w.Chart1->xAxis->setRange(2.5, 12.5);
        const TMainform::Range r = w.rangeInView(0);
        QCOMPARE(r.count, 10);
        QCOMPARE(r.min, 1000.0);
        QCOMPARE(r.max, 1004.0);
        QCOMPARE(r.mean, 1002.0);
        QTRY_COMPARE(w.RangeTable->rowCount(), 2);
        QTRY_COMPARE(w.RangeTable->item(0, 3)->text(), QStringLiteral("1002"));
        QCOMPARE(w.RangeTable->item(1, 1)->text(), QStringLiteral("20"));
        w.UndoZoom();
        QTRY_COMPARE(w.RangeTable->item(0, 3)->text(), QString::number(w.rangeInView(0).mean, 'g', 6));
        QCOMPARE(w.rangeInView(1).count, 300);
    }

    void time_axis_shows_the_gaps_there_are()
    {
        TMainform w;
        w.resize(1000, 600);
        w.show();
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("gap.csv"), outage())), 0);
        w.SetTimeAxis(true);
        const TKeys &k = w.keys();
        QVERIFY(k.time());
        QCOMPARE(k.at(0), double(QDateTime(QDate(2026, 12, 20), QTime(0, 0), Qt::UTC).toSecsSinceEpoch()));
        for (size_t i = 1; i < k.size(); ++i)
            QVERIFY2(k.breakBefore(i) == (i == 40), qPrintable(QString::number(i)));  // only the outage
        QCPAxis *x = w.Chart1->xAxis;
        QVERIFY(x->range().contains(k.at(0)) && x->range().contains(k.at(59)));
        // Round times under the ticks.
        QVERIFY(!x->tickVector().isEmpty());
        for (int i = 0; i < x->tickVector().size(); ++i) {
            QCOMPARE(std::fmod(x->tickVector()[i], 60.0), 0.0);
            QVERIFY(x->tickVectorLabels()[i].contains(QLatin1Char('\n')));
        }
        // The event stands at the time of the data line before it.
        w.ItemChecked(1, true);
        QCOMPARE(w.Series2->dataCount(), 1);
        QCOMPARE(w.Series2->dataMainKey(0), k.at(19));
        // A click selects the line of the nearest time.
        w.ChartClickAt(QPointF(x->coordToPixel(k.at(45)), w.Chart1->axisRect()->center().y()));
        QTRY_COMPARE(w.ListBox1->currentIndex().row(), int(w.data().rows[45]) - 1);
        pxtest::shot(&w, "plotix_time_axis");
        // Remembered; off again, the lines are back.
        TMainform next;
        QVERIFY(next.timeAxis());
        w.SetTimeAxis(false);
        QCOMPARE(k.at(0), 2.0);
    }

    void errors_as_gaps_keep_the_picture_honest()
    {
        // Every other pressure field is an error text, and one a NAN; the last cell is empty.
        QByteArray text = "No;Time;#1:mbar;#2:oC\n";
        for (int k = 1; k <= 200; ++k)
            text += QByteArray::number(k) + ";01.12.2026 10:00:00;" +
                    (k == 100 ? QByteArray("NAN")
                     : k % 2  ? QByteArray("(NOT READY)")
                              : QByteArray::number(1000 + k % 9)) +
                    ";" + (k == 150 ? QByteArray() : QByteArray::number(20)) + "\n";
        TMainform w;
        w.resize(900, 600);
        w.show();
        QVERIFY(w.errorsAsGaps());  // the default
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("errors.csv"), text)), 0);
        w.ItemChecked(3, false);
        QCPAxis *y = w.Chart1->yAxis;
        QVERIFY2(y->range().lower < 0 && y->range().upper > 1008, "the NAN field is drawn at 0");
        const px::Column &p = w.data().columns[0];
        QCOMPARE(p.count, 99);  // no statistic counts an error text or the NAN
        QCOMPARE(p.min, 1000.0);
        QVERIFY(px::is_error_point(p.values[0]) && px::is_nan_point(p.values[99]));
        QVERIFY(px::is_gap(w.data().columns[1].values[149]));
        // Errors are gaps: no stroke runs down from the values to 0.
        auto redAcross = [&] {
            const QImage image = w.Chart1->toPixmap(900, 500).toImage();
            const int row = int(y->coordToPixel(500));
            int n = 0;
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, row);
                n += c.red() > 200 && c.green() < 90 && c.blue() < 90;
            }
            return n;
        };
        QCOMPARE(redAcross(), 0);  // the NAN field between two errors is a dot at 0
        pxtest::shot(&w, "plotix_errors_as_gaps");
        w.SetErrorsAsGaps(false);  // as the described viewer draws them
        QVERIFY(redAcross() > 50);
        QCOMPARE(w.series(0)->drawnValue(0), 0.0);
        TMainform next;
        QVERIFY(!next.errorsAsGaps());
        w.SetErrorsAsGaps(true);
    }

    void legend_can_be_hidden()
    {
        TMainform w;
        w.resize(1100, 650);
        w.show();
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("p.csv"), pressure(30))), 0);
        QVERIFY(w.Chart1->legend->visible());
        const int wide = w.Chart1->axisRect()->width();
        w.SetLegendShown(false);
        QVERIFY(!w.Chart1->legend->visible());
        QVERIFY(w.Chart1->axisRect()->width() > wide);  // the room goes to the data
        TMainform next;
        QVERIFY(!next.legendShown());
        w.SetLegendShown(true);
    }
};

QTEST_MAIN(TestView)
#include "test_view.moc"
