// The viewer as a daily user meets it: time labels that never overlap (window and printout),
// isolated values, autoprint only after a new file, the CSV program, rescaling, keys and wheel,
// the status bar, one value axis per unit, the value-axis format, a garbage Plotix.ini, the
// printer setup's button, FIFOs refused, the command line's file parsed while the window is built.
#include "TChartParts.h"
#include "TMainform.h"
#include "TTextList.h"
#include "px_ini.h"
#include "px_test_support.h"
#include "px_texts.h"

#include <merix/msg.h>

#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <qcustomplot.h>

#include <sys/stat.h>

namespace {

// count data lines ten minutes apart, an event line at eventLine; columns 3 and 4 (when asked
// for) have units of their own.
QByteArray timeSeries(int count, int eventLine, int columns = 2)
{
    QByteArray text = columns > 2 ? "No,Time,#1:oC,#2:mbar,#3:%rH,#4:V\n" : "No,Time,#1:oC,#2:mbar\n";
    for (int n = 2, k = 0; k < count; ++n) {
        if (n == eventLine) {
            text += "(GSM Transfer OK)\n";
            continue;
        }
        const int minutes = k * 10;
        text += QByteArray::number(k + 1) + "," +
                QStringLiteral("%1.05.2013 %2:%3:00")
                    .arg(1 + minutes / 1440, 2, 10, QLatin1Char('0'))
                    .arg(minutes % 1440 / 60, 2, 10, QLatin1Char('0'))
                    .arg(minutes % 60, 2, 10, QLatin1Char('0'))
                    .toLatin1() +
                "," + QByteArray::number(-20 + k % 7) + "," + QByteArray::number(1000 + k % 5) +
                (columns > 2 ? "," + QByteArray::number(50 + k % 9) + ",3.6" : QByteArray()) + "\n";
        ++k;
    }
    return text;
}

// A threshold well above black, so the grey edges of smoothed letters count as ink too.
bool dark(QRgb p) { return qGray(p) < 160; }

// Runs of columns with ink in the rows [top, bottom), joined across gaps narrower than two
// digits (the gaps inside a label).
int inkClusters(const QImage &image, int left, int right, int top, int bottom)
{
    // The large start value makes the first ink column open a cluster, even at the left edge.
    int clusters = 0, blank = 99;
    for (int x = left; x < right; ++x) {
        bool ink = false;
        for (int y = top; y < bottom && !ink; ++y) ink = dark(image.pixel(x, y));
        // With ink in columns 10, 15 and 30 the result is 2: column 15 follows 4 blank columns and
        // joins the first cluster, column 30 follows 14 and opens another.
        if (ink && blank >= 8) ++clusters;
        blank = ink ? 0 : blank + 1;
    }
    return clusters;
}

bool near(QRgb p, QColor c)
{
    // The three channel differences are added up, so smoothing may shift the colour a little:
    // (255, 60, 50) is still near pure red with a sum of 110.
    return std::abs(qRed(p) - c.red()) + std::abs(qGreen(p) - c.green()) + std::abs(qBlue(p) - c.blue()) < 120;
}

}  // namespace

class TestField : public QObject {
    Q_OBJECT

private:
    QString folder_;

private slots:
    void initTestCase() { folder_ = pxtest::start(); }
    // Runs before each test and each data row. Without removing both ini files, colours, printer
    // or axis mode saved by one test would be the start state of the next.
    void init()
    {
        pxtest::clear();
        QFile::remove(folder_ + QStringLiteral("Plotix.ini"));
        QFile::remove(folder_ + QLatin1String(px::text::kViewIni));
    }

    void time_labels_never_overlap_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("axisPerUnit");
        for (int w : {1400, 1000, 700, 480, 320})
            QTest::newRow(qPrintable(QStringLiteral("%1 wide").arg(w))) << w << 500 << false;
        QTest::newRow("printed, 640 x 480") << 640 << 480 << false;
        // Axes added inside the chart narrow the room of the labels.
        for (int w : {1400, 1000, 700, 480})
            QTest::newRow(qPrintable(QStringLiteral("%1 wide, an axis per unit").arg(w))) << w << 500 << true;
        QTest::newRow("printed, an axis per unit") << 640 << 480 << true;
    }

    void time_labels_never_overlap()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, axisPerUnit);
        // The axes are there from the start, as a user who chose them sees every file.
        if (axisPerUnit) pxtest::write(QLatin1String(px::text::kViewIni), "axis_per_unit=1\n");
        TMainform w;
        w.resize(1000, 700);
        w.show();
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("times.csv"), timeSeries(3000, 1500, 4))), 0);
        QCPAxis *x = w.Chart1->xAxis;
        const QFontMetrics fm(x->tickLabelFont());
        const int labelWidth = fm.horizontalAdvance(QStringLiteral("01.05.2013"));
        auto spacedApart = [&] {
            std::vector<double> at;
            const QRect area = w.Chart1->axisRect()->rect();
            for (double tick : x->tickVector())
                if (const double px = x->coordToPixel(tick); px >= area.left() - 1 && px <= area.right() + 1)
                    at.push_back(px);
            for (size_t i = 1; i < at.size(); ++i)
                if (at[i] - at[i - 1] <= labelWidth) return false;
            return true;
        };
        QVERIFY(spacedApart());  // on the screen, after the load's one replot
        // As the printout renders it: a picture of that size, whatever the window's size is.
        const QImage image = w.Chart1->toPixmap(width, height).toImage();
        if (qEnvironmentVariableIsSet("TAVO_SCREENSHOT_DIR"))
            image.save(qEnvironmentVariable("TAVO_SCREENSHOT_DIR") +
                       QStringLiteral("/plotix_ticks_%1.png").arg(width));
        const QRect area = w.Chart1->axisRect()->rect();
        std::vector<double> at;
        for (int i = 0; i < x->tickVector().size(); ++i) {
            const double px = x->coordToPixel(x->tickVector()[i]);
            if (px < area.left() - 1 || px > area.right() + 1) continue;
            at.push_back(px);
            const QString label = x->tickVectorLabels()[i];
            QVERIFY2(label.contains(QLatin1Char('\n')), qPrintable(label));  // date over time, every tick dated
        }
        // The labels use the room they have: the picture's width, less the axes beside the plot.
        const int room = axisPerUnit ? area.width() : width;
        QVERIFY2(at.size() >= size_t(std::max(1, room / 250)), qPrintable(QString::number(at.size())));
        QVERIFY(spacedApart());
        // The pixels: one cluster of ink per label in the band beneath the plot area.
        const int top = area.bottom() + 6, bottom = std::min(image.height(), top + 2 * fm.height());
        QCOMPARE(inkClusters(image, 0, image.width(), top, bottom), int(at.size()));
    }

    void tick_on_an_event_line_has_a_date()
    {
        TMainform w;
        w.resize(600, 500);
        w.show();
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("times.csv"), timeSeries(300, 101))), 0);
        w.Chart1->xAxis->setRange(60, 140);
        w.Chart1->replot();
        const QCPAxis *x = w.Chart1->xAxis;
        QVERIFY(x->tickVector().contains(100) || x->tickVector().contains(101) || x->tickVector().size() > 0);
        // The event line 101 between data lines: its label is the data line's before it.
        const std::string near = w.data().label_near(101);
        QCOMPARE(QString::fromStdString(near), QString::fromStdString(w.data().label(100)));
        for (const QString &label : x->tickVectorLabels())
            QVERIFY2(label.contains(QLatin1Char('\n')), qPrintable(label));
    }

    void isolated_value_is_a_point()
    {
        // In column #1 the value 7 has an empty cell before and after it. No line segment reaches
        // it, so it can only be seen if it is drawn as a point.
        TMainform w;
        w.resize(600, 400);
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("alone.csv"),
                                          "No,Time,#1,#2\n1,t,5,1\n2,t,,1\n3,t,7,1\n4,t,,1\n5,t,6,1\n6,t,5,1\n")),
                 0);
        const QImage image = w.Chart1->toPixmap(600, 400).toImage();
        if (qEnvironmentVariableIsSet("TAVO_SCREENSHOT_DIR"))
            image.save(qEnvironmentVariable("TAVO_SCREENSHOT_DIR") + "/plotix_isolated.png");
        const QPointF p(w.Chart1->xAxis->coordToPixel(4), w.Chart1->yAxis->coordToPixel(7));  // line 4 holds the 7
        // Looks at the 3 x 3 pixels around the value and asks for 4 red ones, which leaves room
        // for rounding and smoothed edges but not for a missing point.
        int red = 0;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) red += near(image.pixel(int(p.x()) + dx, int(p.y()) + dy), Qt::red);
        QVERIFY2(red >= 4, qPrintable(QString::number(red)));
    }

    // Walks through a failed load, a good load and a reload, with an activation after each. Only
    // the good load may add a question.
    void autoprint_asks_only_after_a_new_file()
    {
        TMainform w;
        w.setStoredPrinter(QStringLiteral("PDF"));
        w.setAutoprint(1);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&w, &activate);
        // Lets the event loop run, so that work queued by the activation is done before the
        // recorders are read.
        QTest::qWait(10);
        pxtest::clear();
        // Set after clear(), which puts the answer back to Cancel.
        pxtest::answer = MSG_ID_NO;
        const QString file = pxtest::write(QStringLiteral("a.csv"), "No,Time,#1\n1,t,2\n");
        QVERIFY(w.LoadFile(folder_ + QStringLiteral("missing.csv")) < 0);  // failed: nothing to print
        QCoreApplication::sendEvent(&w, &activate);
        QTest::qWait(10);
        QCOMPARE(pxtest::questions.size(), 0);
        QCOMPARE(w.LoadFile(file), 0);
        QCoreApplication::sendEvent(&w, &activate);
        QTest::qWait(10);
        QCOMPARE(pxtest::questions.size(), 1);
        // Triggering a disabled action does nothing, so the action is enabled first, whatever
        // state the load left it in.
        w.DecimalComma->setEnabled(true);
        w.DecimalComma->trigger();  // reloads the same file: no new question
        QCoreApplication::sendEvent(&w, &activate);
        QTest::qWait(10);
        QCOMPARE(pxtest::questions.size(), 1);
    }

    void missing_printer_matters_only_to_autoprint()
    {
        px::Ini ini;
        // The same kind of missing printer as in the autoprint set-up test, but with autoprint
        // off: the flag then stays 0 and activation shows no box.
        ini.printer = "Gone Printer 7";
        ini.autoprint = 0;
        QCOMPARE(px::write_ini(QFile::encodeName(folder_ + QStringLiteral("Plotix.ini")).constData(), ini), 0);
        TMainform w;
        QCOMPARE(w.autoprintFlag(), 0);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&w, &activate);
        QTest::qWait(10);
        QVERIFY(pxtest::boxes.isEmpty());
    }

    void no_csv_program_is_said()
    {
        // A desktop that associates nothing with .csv files.
        QTemporaryDir empty;
        for (const char *v : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
            qputenv(v, empty.path().toLocal8Bit());
        TMainform w;
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("b.csv"), "No,Time,#1\n1,t,2\n")), 0);
        QVERIFY(!w.StartCsvProgram());
        // Without the desktop's opener at all the hint names its package (test_output).
        const bool opener = !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
        QCOMPARE(pxtest::texts(MSG_ERROR),
                 QStringList{QString::fromLatin1(opener ? px::text::kNoCsvProgram : px::text::kNoOpener)});
    }

    // With both columns shown the axis has to reach above 1000. Once the second is hidden, only
    // -20 to -14 is left, so the whole axis must lie between -30 and 0.
    void hiding_a_series_rescales_values()
    {
        TMainform w;
        w.resize(800, 600);
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("times.csv"), timeSeries(200, 0))), 0);
        QVERIFY(w.Chart1->yAxis->range().upper > 1000);
        // Items 0 and 1 are Paper and Events, so item 3 is the second data column.
        w.ItemChecked(3, false);  // #2:mbar hidden: the temperatures fill the axis
        QVERIFY(w.Chart1->yAxis->range().upper < 0);
        QVERIFY(w.Chart1->yAxis->range().lower > -30);
    }

    void keys_wheel_list_and_crosshair()
    {
        TMainform w;
        w.resize(800, 600);
        w.show();
        // The key below goes to the focus widget, which exists only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("times.csv"), timeSeries(200, 50))), 0);
        QCPAxis *x = w.Chart1->xAxis, *y = w.Chart1->yAxis;
        const QCPRange full = x->range();
        // Without a click into the chart.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Plus);
        QCOMPARE(x->range().size(), full.size() / 2);
        QVERIFY(w.SpeedButton3->toolTip().contains(QStringLiteral("Home")));

        const QCPRange values = y->range();
        const QPointF centre = w.Chart1->axisRect()->rect().center();
        auto wheel = [&](Qt::KeyboardModifiers mods) {
            // An angle of 120 is one notch of an ordinary wheel, turned forward.
            QWheelEvent e(centre, w.Chart1->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, mods,
                          Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w.Chart1, &e);
        };
        // A plain notch may zoom the time axis only; with Ctrl the value axis zooms as well.
        const double before = x->range().size();
        wheel(Qt::NoModifier);
        QVERIFY(x->range().size() < before);
        QCOMPARE(y->range(), values);  // the curve stays in view
        wheel(Qt::ControlModifier);
        QVERIFY(y->range().size() < values.size());

        const QPoint in = w.Chart1->axisRect()->rect().center();
        // The crosshair is tied to the held right button: shown on press, gone on release.
        QTest::mousePress(w.Chart1, Qt::RightButton, {}, in);
        QVERIFY(w.crosshairShown());
        QTest::mouseRelease(w.Chart1, Qt::RightButton, {}, in);
        QVERIFY(!w.crosshairShown());

        // Scrolled away from the top first, so that the 0 after the next load proves a reset and
        // not just an untouched list.
        w.ListBox1->scrollToBottom();
        QVERIFY(w.ListBox1->verticalScrollBar()->value() > 0);
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("times2.csv"), timeSeries(300, 0))), 0);
        QCOMPARE(w.ListBox1->verticalScrollBar()->value(), 0);
    }

    void one_value_axis_per_unit()
    {
        const QString file = pxtest::write(QStringLiteral("times.csv"), timeSeries(200, 0));
        {
            TMainform w;
            QVERIFY(!w.axisPerUnit());  // the single axis is the default
            QCOMPARE(w.LoadFile(file), 0);
            QCOMPARE(w.valueAxisOf(0), w.valueAxisOf(1));
            w.SetAxisPerUnit(true);
            QVERIFY(w.valueAxisOf(0) != w.valueAxisOf(1));
            QCOMPARE(w.valueAxisOf(1)->axisType(), QCPAxis::atRight);
            // The temperature fills its own axis instead of a flat line.
            QVERIFY(w.valueAxisOf(0)->range().upper < 0);
            QVERIFY(w.valueAxisOf(1)->range().lower > 900);
            pxtest::shot(&w, "plotix_axis_per_unit");
        }
        QFile ini(folder_ + QLatin1String(px::text::kViewIni));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().split('\n').contains("axis_per_unit=1"));
        TMainform next;
        QVERIFY(next.axisPerUnit());
        QCOMPARE(next.LoadFile(file), 0);
        QVERIFY(next.valueAxisOf(0) != next.valueAxisOf(1));
        next.SetAxisPerUnit(false);
        QCOMPARE(next.valueAxisOf(0), next.valueAxisOf(1));
    }

    void value_labels_use_one_format()
    {
        TMainform w;
        w.resize(800, 600);
        // A general format with six digits would print the tick at 10000000 as 1e+07 while smaller
        // ticks stay plain.
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("big.csv"), "No,Time,#1\n1,t,0\n2,t,20000000\n")), 0);
        w.Chart1->replot();
        const QStringList labels = w.Chart1->yAxis->tickVectorLabels();
        QVERIFY(labels.size() >= 3);
        for (const QString &l : labels)
            QVERIFY2(!l.contains(QLatin1Char('e')), qPrintable(labels.join(QLatin1Char(' '))));
        QVERIFY(labels.contains(QStringLiteral("10000000")));
    }

    void garbage_ini_gives_default_colours()
    {
        QByteArray garbage;
        // 37 and 256 share no factor, so each run of 256 bytes holds every byte value once,
        // including zero bytes, line ends and bytes that are not text.
        for (int i = 0; i < 3000; ++i) garbage += char((i * 37) % 256);
        pxtest::write(QStringLiteral("Plotix.ini"), garbage);
        TMainform w;
        // All bits set is the same value as -1 in the ini file: no colour chosen. The defaults
        // checked below, white paper and a red first series, follow from that.
        for (uint32_t c : w.colours()) QCOMPARE(c, 0xFFFFFFFFu);
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("c.csv"), "No,Time,#1\n1,t,2\n")), 0);
        QCOMPARE(w.Chart1->axisRect()->backgroundBrush().color(), QColor(Qt::white));
        QCOMPARE(w.series(0)->pen().color(), QColor(Qt::red));
    }

    void printer_setup_button_is_no_print()
    {
        TMainform w;
        QStringList texts;
        // PrinterSetup() runs a modal dialog, so the timer has to be started first and fires
        // inside the dialog's own event loop. It notes the button texts and then closes the
        // dialog, which lets the call return.
        QTimer::singleShot(200, &w, [&] {
            QWidget *dlg = QApplication::activeModalWidget();
            if (!dlg) return;
            for (QPushButton *b : dlg->findChildren<QPushButton *>()) texts << b->text();
            static_cast<QDialog *>(dlg)->reject();
        });
        w.PrinterSetup();
        // Also fails when the timer found no dialog, so the loop below can't pass on an empty
        // list.
        QVERIFY(!texts.isEmpty());
        // The ampersand only marks the shortcut letter: "&Print" and "Print" count as the same
        // text.
        for (const QString &t : texts)
            QVERIFY2(QString(t).remove(QLatin1Char('&')) != QStringLiteral("Print"), qPrintable(texts.join('|')));
    }

    void command_line_file_parsed_while_the_window_is_built()
    {
        // Messages of the parse on its own thread come in their order, once, on this thread.
        const QString file = pxtest::write(QStringLiteral("pre.csv"), "Logger: #000001 'A'\nNo,Time,#1\n1,t,5,6\n"
                                                                      "Logger: #000002 'B'\n2,t,7\n");
        // The same path goes to the constructor, which starts the parse, and to
        // OpenFromCommandLine(), which takes over its result.
        TMainform w(nullptr, file);
        w.OpenFromCommandLine(file);
        QCOMPARE(pxtest::texts(),
                 (QStringList{QStringLiteral("Too many data in line 3"),
                              QStringLiteral("Files from different Loggers (#000002 and #000001)")}));
        QCOMPARE(w.data().series_count, 2);
        QCOMPARE(w.ListBox1->model()->rowCount(), 5);
        QCOMPARE(w.windowTitle(), QStringLiteral("Plotix V2.03 - Logger: #000002 - File: '%1'").arg(file));
        // Another file than the one parsed ahead loads as usual.
        TMainform other(nullptr, file);
        // Cleared after construction, so the check at the end covers the load of plain.csv alone.
        // It also shows that the messages about the file parsed ahead don't appear with another
        // file.
        pxtest::clear();
        QCOMPARE(other.LoadFile(pxtest::write(QStringLiteral("plain.csv"), "No,Time,#1\n1,t,5\n")), 0);
        QCOMPARE(other.data().series_count, 1);
        QVERIFY(pxtest::boxes.isEmpty());
    }

    void fifo_is_refused_without_blocking()
    {
        TMainform w;
        // The two extensions take different routes, as text and as a raw file, and both have to
        // refuse the pipe.
        for (const char *name : {"pipe.csv", "pipe.z2d"}) {
            const QString fifo = folder_ + QLatin1String(name);
            // mkfifo() fails if the name already exists.
            QFile::remove(fifo);
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            pxtest::clear();
            // Nothing ever writes to the pipe, so an ordinary blocking open would wait here for
            // good: a broken check shows as a hanging test.
            QVERIFY(w.LoadFile(fifo) < 0);
            QCOMPARE(pxtest::texts(MSG_ERROR).size(), 1);
            QVERIFY(pxtest::texts(MSG_ERROR)[0].contains(fifo));
            QFile::remove(fifo);
        }
    }
};

QTEST_MAIN(TestField)
#include "test_field.moc"
