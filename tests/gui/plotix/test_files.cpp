// The files around the chart: the chart saved as PNG, SVG and PDF at a chosen size, reload and
// following a file that grows, the recent files, and a second file added beside the first.
#include "TChartParts.h"
#include "TMainform.h"
#include "TTextList.h"
#include "px_test_support.h"
#include "px_texts.h"

#include <merix/msg.h>

#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QtTest>

#include <qcustomplot.h>

namespace {

QByteArray lines(int from, int to, int base)
{
    QByteArray text;
    for (int k = from; k <= to; ++k)
        text += QByteArray::number(k) + ",01.03.2026 " + QByteArray::number(10 + k / 60).rightJustified(2, '0') +
                ":" + QByteArray::number(k % 60).rightJustified(2, '0') + ":00," +
                QByteArray::number(base + k % 4) + "\n";
    return text;
}

void append(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write(bytes);
}

}  // namespace

class TestFiles : public QObject {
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

    void chart_saved_at_a_chosen_size()
    {
        TMainform w;
        w.resize(900, 600);
        w.show();
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("a.csv"), "No,Time,#1:oC\n" + lines(1, 50, 20))), 0);
        const QString png = folder_ + QStringLiteral("chart.png"), svg = folder_ + QStringLiteral("chart.svg"),
                      pdf = folder_ + QStringLiteral("chart.pdf");
        QVERIFY(w.SaveChart(png, QSize(800, 450)));
        const QImage image(png);
        QCOMPARE(image.size(), QSize(800, 450));
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 90 && c.blue() < 90;
            }
        QVERIFY(red > 100);  // the series is in the picture
        QVERIFY(w.SaveChart(svg, QSize(640, 300)));
        QFile s(svg);
        QVERIFY(s.open(QIODevice::ReadOnly));
        const QByteArray svgText = s.readAll();
        QVERIFY(svgText.contains("<svg") && svgText.contains("width=\"640\"") &&
                svgText.contains("height=\"300\""));
        QVERIFY(w.SaveChart(pdf, QSize(1000, 500)));
        QFile p(pdf);
        QVERIFY(p.open(QIODevice::ReadOnly));
        const QByteArray pdfText = p.readAll();
        QVERIFY(pdfText.startsWith("%PDF"));
        QVERIFY(pdfText.contains("/MediaBox [0 0 1000.000000 500.000000]"));  // points: a pixel each
        QVERIFY(pxtest::boxes.isEmpty());
        // Another extension, or a folder that isn't there: said, nothing written.
        QVERIFY(!w.SaveChart(folder_ + QStringLiteral("chart.bmp"), QSize(100, 100)));
        QVERIFY(!w.SaveChart(folder_ + QStringLiteral("no/such/chart.png"), QSize(100, 100)));
        QCOMPARE(pxtest::texts(MSG_ERROR).size(), 2);
        QVERIFY(!QFile::exists(folder_ + QStringLiteral("chart.bmp")));
    }

    void reload_and_follow_a_growing_file()
    {
        const QString file = pxtest::write(QStringLiteral("grow.csv"), "No,Time,#1:oC\n" + lines(1, 100, 20));
        TMainform w;
        w.resize(900, 600);
        QCOMPARE(w.LoadFile(file), 0);
        QCOMPARE(w.data().rows.size(), size_t(100));
        append(file, lines(101, 120, 20));
        QCOMPARE(w.Reload(), 0);
        QCOMPARE(w.data().rows.size(), size_t(120));
        QCOMPARE(w.ListBox1->model()->rowCount(), 121);
        // Following: a view of all of it shows all of the grown file.
        w.SetFollow(true);
        append(file, lines(121, 150, 20));
        w.FollowCheck();
        QCOMPARE(w.data().rows.size(), size_t(150));
        QVERIFY(w.Chart1->xAxis->range().contains(w.data().rows.back()));
        // A view of the past stays where it is.
        w.Chart1->xAxis->setRange(10, 40);
        append(file, lines(151, 160, 20));
        w.FollowCheck();
        QCOMPARE(w.data().rows.size(), size_t(160));
        QCOMPARE(w.Chart1->xAxis->range(), QCPRange(10, 40));
        w.FollowCheck();  // nothing new: nothing read
        QVERIFY(pxtest::boxes.isEmpty());
        w.SetFollow(false);
    }

    void recent_files_newest_first()
    {
        QStringList files;
        for (int i = 0; i < 10; ++i)
            files << pxtest::write(QStringLiteral("r%1.csv").arg(i), "No,Time,#1\n1,t,2\n");
        {
            TMainform w;
            for (const QString &f : files) QCOMPARE(w.LoadFile(f), 0);
            QCOMPARE(w.LoadFile(files[3]), 0);                              // again: to the top, not twice
            QVERIFY(w.LoadFile(folder_ + QStringLiteral("gone.csv")) < 0);  // a failed load is no recent file
            const QStringList recent = w.recentFiles();
            QCOMPARE(recent.size(), 8);
            QCOMPARE(recent[0], files[3]);
            QCOMPARE(recent[1], files[9]);
            QCOMPARE(recent.count(files[3]), 1);
        }
        TMainform next;
        QCOMPARE(next.recentFiles().first(), files[3]);
        auto *menu = next.findChild<QMenu *>(QStringLiteral("RecentFiles"));
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 8);
        menu->actions()[1]->trigger();
        QCOMPARE(next.chosenFile(), files[9]);
    }

    void second_file_beside_the_first()
    {
        const QString a = pxtest::write(QStringLiteral("march.csv"), "No,Time,#1:oC,#2:V\n" + lines(1, 60, 20));
        const QString b = pxtest::write(QStringLiteral("april.csv"), "No,Time,#1:oC\n" + lines(1, 40, 30));
        TMainform w;
        w.resize(1000, 650);
        w.show();
        QCOMPARE(w.LoadFile(a), 0);
        QCOMPARE(w.AddFile(b), 0);
        QCOMPARE(w.addedFiles(), 1);
        const auto graphs = w.allGraphs();
        QCOMPARE(graphs.size(), size_t(3));
        QCOMPARE(graphs[2]->name(), QStringLiteral("#1:oC (april.csv)"));
        QCOMPARE(graphs[2]->pen().style(), Qt::DashLine);
        QCOMPARE(w.CheckListBox1->count(), 5);
        QCOMPARE(w.CheckListBox1->item(4)->text(), graphs[2]->name());
        QVERIFY(w.Chart1->yAxis->range().contains(33) && w.Chart1->yAxis->range().contains(20));
        // Read out with the others; hidden from its check box.
        auto rows = w.readoutAt(10);
        QCOMPARE(rows.size(), size_t(4));
        QCOMPARE(rows[3].text, QStringLiteral("#1:oC (april.csv):  31 oC"));
        w.ItemChecked(4, false);
        QVERIFY(!graphs[2]->visible());
        QCOMPARE(w.readoutAt(10).size(), size_t(3));
        w.ItemChecked(4, true);
        pxtest::shot(&w, "plotix_added_file");
        // With an axis per unit the added series goes onto its unit's axis.
        w.SetAxisPerUnit(true);
        QCOMPARE(graphs[2]->valueAxis(), w.valueAxisOf(0));
        w.SetAxisPerUnit(false);
        // A reload keeps it; another file replaces both.
        QCOMPARE(w.Reload(), 0);
        QCOMPARE(w.addedFiles(), 1);
        QCOMPARE(w.LoadFile(b), 0);
        QCOMPARE(w.addedFiles(), 0);
        QCOMPARE(w.allGraphs().size(), size_t(1));
        QCOMPARE(w.CheckListBox1->count(), 3);
    }
};

QTEST_MAIN(TestFiles)
#include "test_files.moc"
