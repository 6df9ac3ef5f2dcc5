// The viewer's window: loading into chart, check list, text list and status bar; statistics,
// clicks, check boxes and colours; Plotix.ini; raw files; autoprint setup; About box.
#include "TAboutBox.h"
#include "TChartParts.h"
#include "TMainform.h"
#include "TTextList.h"
#include "TSettings.h"
#include "px_ini.h"
#include "px_test_support.h"

#include <merix/gl.h>
#include <merix/msg.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <qcustomplot.h>

namespace {

// Three columns: #1 touches its low limit, #2 stays inside its limits, #3 has none.
const QByteArray kExport = "Logger: #01A2B3 'Tank 1' - MRX_EXP2\r\n"
                           "Alarms;#1:-5:40;#2:900:1100\r\n"
                           "No;Time;#1:oC;#2:mbar;#3:V\r\n"
                           "1;12.05.2013 14:30:00;21,5;1013,25;3,6\r\n"
                           "2;12.05.2013 14:40:00;-5;1012;3,5\r\n"
                           "(GSM Transfer OK / Signal:28)\r\n"
                           "3;12.05.2013 14:50:00;20;;3,4\r\n";

// Folds a list into one string, so a single compare covers the number, order, names and check
// marks of its items. A checked Paper and an unchecked Events give "Paper+|Events-". A partly
// checked item would count as "-", and an empty list gives an empty string.
QString itemTexts(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? "+" : "-");
    return out.join(QLatin1Char('|'));
}

}  // namespace

// QtTest runs the private slots in the order they are declared. A test builds its own TMainform,
// while the records in pxtest (boxes, questions, beeps) and Plotix.ini outlive that form. init()
// therefore resets both before a test, and a test that loads twice clears the records itself when
// it needs a fresh count.
class TestMainform : public QObject {
    Q_OBJECT

private:
    // Holds a path that ends with a separator: file names are appended directly, here and in the
    // expected message texts.
    QString folder_;
    QString rawDir_ = QStringLiteral(TAVO_TESTDATA_DIR "/raw/");

private slots:
    void initTestCase() { folder_ = pxtest::start(); }
    void init()
    {
        pxtest::clear();
        // A form that closes after a colour change leaves this file behind, and the next form
        // reads it on start. Without the removal, colours from one test would turn up in another.
        QFile::remove(folder_ + QStringLiteral("Plotix.ini"));
    }

    // Loads two files into the same window, one after the other. The first has alarms, events and
    // a gap; the second has none of them, so whatever the first load left behind would show in the
    // second group of checks.
    void load_fills_chart_lists_and_status()
    {
        TMainform w;
        w.show();
        const QString file = pxtest::write(QStringLiteral("tank.csv"), kExport);
        QCOMPARE(w.LoadFile(file), 0);
        // Shows the events for the screenshot only. The box is cleared again below, because the
        // later checks expect Events to be off, as after a plain load.
        w.ItemChecked(1, true);
        pxtest::shot(&w, "plotix_main");
        w.ItemChecked(1, false);
        QVERIFY(pxtest::boxes.isEmpty());
        QCOMPARE(w.windowTitle(), QStringLiteral("Plotix V2.03 - Logger: #01A2B3 - File: '%1'").arg(file));
        // The list starts with the two fixed items Paper and Events, so column n of the data
        // stands in row n + 2: "#1:oC" is row 2 and "#3:V" is row 4. ItemChecked(), ItemColour()
        // and the stored colours use these row numbers, while series() and ShowStatistics() use
        // column numbers.
        QCOMPARE(itemTexts(w.CheckListBox1), QStringLiteral("Paper+|Events-|#1:oC+|#2:mbar+|#3:V+"));
        // 4 + 3 makes the 7 lines of the file. There are three measured rows, so the header line
        // is counted as data; the logger, alarm and GSM lines are the events.
        QCOMPARE(w.statusText(0), QStringLiteral("7 Lines, 3 Channels, 4 Data, 3 Events"));
        QCOMPARE(w.ListBox1->model()->rowCount(), 7);
        // Index 3 is the file's fourth line. The list shows it with the separators widened and the
        // decimal commas turned into points: "21,5" becomes "21.5".
        QCOMPARE(w.ListBox1->model()->index(3, 0).data().toString(),
                 QStringLiteral("1,          12.05.2013 14:30:00,          21.5,          1013.25,          3.6"));
        QCOMPARE(w.Chart1->plottableCount(), 4);  // three columns and the events
        QCOMPARE(w.series(1)->column(), 1);
        // The third measurement reads "20;;3,4". Its empty second field has to become a gap; read
        // as 0 it would lie below the low limit of 900 and raise an alarm.
        QVERIFY(px::is_gap(w.data().columns[1].values[2]));
        QCOMPARE(w.Series2->dataCount(), 2);  // the alarm line and the GSM line
        QVERIFY(!w.Series2->visible());
        // Touching a limit counts as an alarm: the minimum of #1 is -5 and its low limit is -5. #2
        // runs from 1012 to 1013.25 within 900 to 1100, and #3 has no limits, so the count is 1.
        QCOMPARE(w.data().alarm_count, 1);
        QVERIFY(w.alarmShown());
        QVERIFY(w.Timer1->isActive());
        QVERIFY(w.SpeedButton8->isEnabled());
        QVERIFY(w.SaveDataFile1->isEnabled());
        QVERIFY(!w.DecimalComma->isEnabled());  // only raw files are converted

        // The next file without alarms stops the blinking and rebuilds the lists.
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("plain.txt"), "No,Time,#1\n1,t,2\n")), 0);
        QCOMPARE(itemTexts(w.CheckListBox1), QStringLiteral("Paper+|Events-|#1+"));
        // One column and the events. The plottables of the first file must be gone, or the count
        // would go on from 4.
        QCOMPARE(w.Chart1->plottableCount(), 2);
        QVERIFY(!w.alarmShown());
        QVERIFY(!w.Timer1->isActive());
        // After a .txt file the item can be used, whereas the .csv file above had switched it off.
        QVERIFY(w.DecimalComma->isEnabled());
    }

    // Checks that the load handles events while it works and that the window stays usable but
    // guarded: a nested load is refused, and a close is put off until the load has ended.
    void long_load_shows_progress_and_keeps_painting()
    {
        TMainform w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // With no delay the bar appears whatever the speed of the machine; otherwise a quick load
        // could end before the bar is due.
        w.setProgressDelay(0);
        // The loop below repeats a line of 27 bytes until the text reaches 3 MiB (3 << 20 =
        // 3145728 bytes), which makes about 116,500 data lines.
        QByteArray text = "No,Time,#1\n";
        while (text.size() < (3 << 20)) text += "1,12.05.2013 14:30:00,21.5\n";
        const QString file = pxtest::write(QStringLiteral("long.csv"), text);
        // What reaches the window while the load runs: timers do, a second load and closing wait.
        bool ran = false, barShown = false;
        int second = 0;
        // The timer is queued before the load starts, so its code can run during the load only if
        // LoadFile() lets events through. The form is the timer's context object: if the form goes
        // first, the lambda and its references to the locals are never used.
        QTimer::singleShot(0, &w, [&] {
            ran = true;
            barShown = !w.LoadProgress->isHidden();
            second = w.LoadFile(file);
            w.close();
        });
        QCOMPARE(w.LoadFile(file), 0);
        QVERIFY(ran);
        QVERIFY(barShown);
        // The inner call must come back at once with kBusy. If it started a second load, two of
        // them would work on the same lists and chart.
        QCOMPARE(second, TMainform::kBusy);
        QVERIFY(w.LoadProgress->isHidden());
        // The close() inside the timer must not have taken effect yet; the window goes away once
        // the event loop runs again, which the next check waits for.
        QVERIFY(w.isVisible());
        QTRY_VERIFY(!w.isVisible());  // the close waited for the end of the load
    }

    void statistics_messages_data()
    {
        // The names and types must match the QFETCH lines of statistics_messages(). QtTest
        // compares the types at run time, hence the int() around the message levels in the rows.
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        // Column 0 holds 21.5, -5 and 20. The minimum equals the low limit, which is enough for
        // the alarm heading and the warning level.
        QTest::newRow("minimum at the low limit")
            << 0 << int(MSG_WARNING)
            << "Channel #1:oC: ***ALARM***\n\nMinimum: -5 oC (Alarm Low: -5)\nMaximum: 21.5 oC (Alarm High: 40)";
        // Column 1 holds 1013.25, 1012 and a gap. The gap must stay out of the minimum: taken as 0
        // it would replace 1012 and fall below 900.
        QTest::newRow("inside the limits")
            << 1 << int(MSG_MESSAGE)
            << "Channel #2:mbar:\n\nMinimum: 1012 mbar (Alarm Low: 900)\nMaximum: 1013.25 mbar (Alarm High: 1100)";
        // Without limits the bracketed alarm parts are left out and the level stays that of a
        // plain message.
        QTest::newRow("without limits")
            << 2 << int(MSG_MESSAGE) << "Channel #3:V:\n\nMinimum: 3.4 V\nMaximum: 3.6 V";
    }

    void statistics_messages()
    {
        QFETCH(int, column);
        QFETCH(int, level);
        QFETCH(QString, text);
        TMainform w;
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("tank.csv"), kExport)), 0);
        w.ShowStatistics(column);
        // Exactly one box also proves that the load before it reported nothing.
        QCOMPARE(pxtest::boxes.size(), 1);
        QCOMPARE(pxtest::boxes[0].level, level);
        QCOMPARE(pxtest::boxes[0].text, text);
    }

    // The x axis counts the lines of the file from 1, and the list rows count from 0, so x = 5
    // belongs to row 4. The tests give positions in axis units and turn them into pixels, which
    // keeps them independent of the size of the chart.
    void mouse_and_clicks_on_the_chart()
    {
        TMainform w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("tank.csv"), kExport)), 0);
        QCPAxis *x = w.Chart1->xAxis, *y = w.Chart1->yAxis;
        x->setRange(-2, 10);
        y->setRange(-10, 30);
        w.Chart1->replot();

        w.ChartMouseMoveAt(QPointF(x->coordToPixel(5), y->coordToPixel(10)));
        // The time of the line under the mouse (an event line: the data line's before) and the value.
        QCOMPARE(w.statusText(1),
                 QStringLiteral("12.05.2013 14:40:00   Value = %1").arg(y->pixelToCoord(y->coordToPixel(10))));
        // A pan under the resting mouse: the status follows (two lines on, to line 7).
        x->setRange(0, 12);
        // The mouse rests at (5 + 2) / 12 = 7/12 of the width. In the range 0 to 12 that spot is x
        // = 7, the last data line, although no new mouse move was sent.
        QVERIFY(w.statusText(1).startsWith(QStringLiteral("12.05.2013 14:50:00   Value = ")));
        x->setRange(-2, 10);

        // Empty space at line 6 selects list row 5, and nothing else happens.
        w.ChartClickAt(QPointF(x->coordToPixel(6), y->coordToPixel(28)));
        QCOMPARE(w.ListBox1->currentIndex().row(), 5);
        // At y = 28 the click is clear of the curves: #1 peaks at 21.5, #3 at 3.6, and #2 lies far
        // above the visible range.
        QVERIFY(pxtest::boxes.isEmpty());
        QCOMPARE(pxtest::beeps, 0);

        // Left of the first line, and past the last one: error beeps.
        w.ChartClickAt(QPointF(x->coordToPixel(0.2), y->coordToPixel(28)));
        w.ChartClickAt(QPointF(x->coordToPixel(9), y->coordToPixel(28)));
        QCOMPARE(pxtest::beeps, 2);

        // On the series #1 at line 5 (value -5): its statistics.
        w.ChartClickAt(QPointF(x->coordToPixel(5), y->coordToPixel(-5)));
        QCOMPARE(w.ListBox1->currentIndex().row(), 4);
        QCOMPARE(pxtest::boxes.size(), 1);
        QVERIFY(pxtest::boxes[0].text.startsWith(QStringLiteral("Channel #1:oC: ***ALARM***")));

        w.UndoZoom();
        QVERIFY(x->range().lower < 4 && x->range().upper > 7);  // the data lines 4..7
        const QCPRange full = x->range();
        QTest::keyClick(w.Chart1, Qt::Key_Plus);
        QCOMPARE(x->range().size(), full.size() / 2);
        QTest::keyClick(w.Chart1, Qt::Key_Right);
        QVERIFY(x->range().lower > full.lower);
        QTest::keyClick(w.Chart1, Qt::Key_Home);
        QCOMPARE(x->range().lower, full.lower);
    }

    // Rows 0 and 1 are Paper and Events, so row 3 stands for column 1 (#2:mbar) in what follows.
    // Later steps build on earlier ones: the colour changes further down must bring back what was
    // unchecked here.
    void check_boxes_and_colours()
    {
        TMainform w;
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("tank.csv"), kExport)), 0);
        w.ItemChecked(0, false);  // Paper: grid lines off, the series stay
        QVERIFY(!w.Chart1->xAxis->grid()->visible());
        QVERIFY(w.series(0)->visible());
        w.ItemChecked(3, false);
        QVERIFY(!w.series(1)->visible());
        // The check mark reaches the column's data as well as the curve, and the two have to
        // agree.
        QVERIFY(!w.data().columns[1].shown);
        w.ItemChecked(1, true);
        QVERIFY(w.Series2->visible());

        w.ItemRightClick(1);  // Events has no colour of its own
        QCOMPARE(pxtest::beeps, 1);
        QVERIFY(!w.settingsChanged());

        // Enter on a column's item gives its statistics; on Paper or Events nothing.
        for (int row : {0, 1, 4}) {
            // Row 4 is column 2. One text for three key presses therefore proves that rows 0 and 1
            // stayed silent.
            w.CheckListBox1->setCurrentRow(row);
            QTest::keyClick(w.CheckListBox1, Qt::Key_Return);
        }
        QCOMPARE(pxtest::texts(), QStringList{QStringLiteral("Channel #3:V:\n\nMinimum: 3.4 V\nMaximum: 3.6 V")});
        pxtest::clear();

        w.ItemColour(3, QColor(0, 0, 255));
        // Blue moves to the top byte: red 0, green 0, blue 255 gives 0xFF0000, where the usual RGB
        // order would give 0x0000FF.
        QCOMPARE(w.colours()[3], 0xFF0000u);  // stored as 0x00BBGGRR
        // The series was switched off above. Choosing a colour for an item shows it again and
        // ticks its box, and the same goes for Paper and its grid below.
        QVERIFY(w.series(1)->visible());
        QCOMPARE(w.CheckListBox1->item(3)->checkState(), Qt::Checked);
        w.ItemColour(0, QColor(255, 255, 0));
        QCOMPARE(w.Chart1->axisRect()->backgroundBrush().color(), QColor(255, 255, 0));
        QVERIFY(w.Chart1->xAxis->grid()->visible());
        QVERIFY(w.settingsChanged());
        w.close();  // writes Plotix.ini

        px::Ini ini;
        QCOMPARE(px::read_ini(QFile::encodeName(w.iniPath()).constData(), ini), 0);
        QCOMPARE(ini.colours[3], 0xFF0000);
        // Yellow as a check of the byte order: blue 0x00, green 0xFF, red 0xFF.
        QCOMPARE(ini.colours[0], 0x00FFFF);
        // An item whose colour was never chosen is stored as -1. That differs from black, which is
        // 0.
        QCOMPARE(ini.colours[2], -1);

        // The next run applies the colour by item index.
        TMainform next;
        QCOMPARE(next.LoadFile(pxtest::write(QStringLiteral("tank.csv"), kExport)), 0);
        QCOMPARE(next.series(1)->pen().color(), QColor(0, 0, 255));
        QCOMPARE(next.Chart1->axisRect()->backgroundBrush().color(), QColor(255, 255, 0));
    }

    // The file is plain text whose meaning lies in the line position: 256 colours, then the
    // printer, then the autoprint flag. Adding or dropping a line would shift everything behind
    // it.
    void ini_round_trip_and_short_file()
    {
        px::Ini ini;
        // 65793 is 0x010101, so entry i repeats the byte i three times. Every entry differs, which
        // would expose a shifted line; the last one, 255, gives 0xFFFFFF.
        for (int i = 0; i < px::kColourCount; ++i) ini.colours[i] = i * 65793;
        ini.colours[7] = -1;
        ini.printer = "Office Laser 2";
        ini.autoprint = 1;
        const QByteArray path = QFile::encodeName(folder_ + QStringLiteral("Plotix.ini"));
        QCOMPARE(px::write_ini(path.constData(), ini), 0);
        QFile f(QString::fromLocal8Bit(path));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 259);  // 258 lines and the last line end
        QCOMPARE(lines[2], QByteArray("131586"));
        QCOMPARE(lines[256], QByteArray("Office Laser 2"));
        QCOMPARE(lines[257], QByteArray("1"));
        px::Ini back;
        QCOMPARE(px::read_ini(path.constData(), back), 0);
        // Plain arrays would be compared by address, so the contents are copied into vectors
        // first.
        QCOMPARE(std::vector<int32_t>(back.colours, back.colours + 256),
                 std::vector<int32_t>(ini.colours, ini.colours + 256));
        QCOMPARE(back.printer, ini.printer);
        QCOMPARE(back.autoprint, 1);

        pxtest::write(QStringLiteral("Plotix.ini"), "255\n-1\n16711680\n");
        px::Ini shortIni;
        QCOMPARE(px::read_ini(path.constData(), shortIni), 0);
        QCOMPARE(shortIni.colours[0], 255);
        QCOMPARE(shortIni.colours[2], 16711680);
        // Lines missing from a short file leave their fields at the defaults: -1 for a colour and
        // an empty printer name.
        QCOMPARE(shortIni.colours[3], -1);
        QVERIFY(shortIni.printer.empty());
        QCOMPARE(px::read_ini("/nonexistent/Plotix.ini", shortIni), -1);
    }

    // Follows a raw file through conversion: the window shows the converted work file, not the raw
    // one. The steps share the first form w, whose work file must still hold the last good
    // conversion when the second form starts.
    void raw_files_convert_through_the_library()
    {
        TMainform w;
        w.ExtendedInfos->setChecked(true);
        // Set before the load, because the conversion takes the number format from it: decimal
        // commas go with semicolons ("No;Time"), decimal points with commas ("No,Time").
        w.DecimalComma->setChecked(true);
        QCOMPARE(w.LoadFile(rawDir_ + QStringLiteral("example.z2d")), 0);
        QCOMPARE(w.shownFile(), QString::fromLocal8Bit(gl_path) + QStringLiteral("zq_viewx.tmp"));
        QVERIFY(w.SpeedButton8->isEnabled());
        QVERIFY(w.DecimalComma->isEnabled());
        QVERIFY(w.data().series_count > 0);
        QFile view(w.shownFile());
        QVERIFY(view.open(QIODevice::ReadOnly));
        QVERIFY(view.readAll().contains("No;Time"));
        // The toggle below writes the same work file anew, and a QFile has to be closed before it
        // can be opened again.
        view.close();

        // A toggle reloads with the new format.
        w.DecimalComma->trigger();
        QVERIFY(view.open(QIODevice::ReadOnly));
        QVERIFY(view.readAll().contains("No,Time"));
        view.close();

        // Conversion errors warn and still load.
        QCOMPARE(w.LoadFile(rawDir_ + QStringLiteral("mixed.z2d")), 0);
        // The load above returned 0 all the same: errors found in the conversion are a warning,
        // not a failure.
        QCOMPARE(pxtest::texts(MSG_WARNING),
                 QStringList{QStringLiteral("Conversion Errors found.\nFile: '%1mixed.z2d'").arg(rawDir_)});

        // An unreadable raw file leaves the previous view as it was, also after a CSV file.
        const QString csv = pxtest::write(QStringLiteral("shown.csv"), kExport);
        QCOMPARE(w.LoadFile(csv), 0);
        const int series = w.data().series_count;
        pxtest::clear();
        QVERIFY(w.LoadFile(folder_ + QStringLiteral("missing.z2d")) < 0);
        QVERIFY(!w.DecimalComma->isEnabled());
        QVERIFY(w.SpeedButton8->isEnabled());
        QCOMPARE(pxtest::texts(MSG_ERROR),
                 QStringList{QStringLiteral("View File Error: '%1missing.z2d' (Code -1)").arg(folder_)});
        // The failed load must not clear anything before it knows that it can replace it: the
        // data, the file name and the state of the menu items still belong to the CSV file.
        QCOMPARE(w.data().series_count, series);
        QCOMPARE(w.chosenFile(), csv);

        // A second viewer at the same time converts into work files of its own.
        TMainform second;
        QCOMPARE(second.LoadFile(rawDir_ + QStringLiteral("example.z2d")), 0);
        const QString firstView = QString::fromLocal8Bit(gl_path) + QStringLiteral("zq_viewx.tmp");
        // Both forms are alive here. With a shared name the second conversion would overwrite the
        // file that the first one had made.
        QVERIFY(second.shownFile() != firstView);
        QVERIFY(QFileInfo(second.shownFile()).fileName().startsWith(QStringLiteral("zq_viewx_")));
        QFile mine(firstView);
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QVERIFY(mine.readAll().contains("Brunnen Nord"));  // still the first viewer's mixed.z2d
    }

    void failed_parse_shows_the_file()
    {
        TMainform w;
        // The zero bytes are added through QByteArray(2, '\0') because a string literal would end
        // at the first of them when converted.
        const QByteArray bad = "No,Time,#1\n1,t," + QByteArray(2, '\0') + "\x01\nlast line\n";  // bytes of no text
        QVERIFY(w.LoadFile(pxtest::write(QStringLiteral("binary.csv"), bad)) < 0);
        QCOMPARE(w.ListBox1->model()->rowCount(), 3);
        QCOMPARE(w.ListBox1->model()->index(2, 0).data().toString(), QStringLiteral("last line"));
        QCOMPARE(w.data().series_count, 0);
        QCOMPARE(w.windowTitle(), QStringLiteral("Plotix V2.03"));  // the failed file is not named
        // Paper and Events remain; no column of the failed file gets an item.
        QCOMPARE(w.CheckListBox1->count(), 2);
        QVERIFY(w.SaveDataFile1->isEnabled());
    }

    // The autoprint flag has three states: 0 is off, 1 is on, and -1 stands for a stored printer
    // that can't be found. Activating the window triggers the report or the question, so the test
    // sends that event itself.
    void autoprint_setup_and_activation()
    {
        // A stored printer that is not there: the flag reads -1 and activation reports it once.
        px::Ini ini;
        ini.printer = "No Such Printer 42";
        ini.autoprint = 1;
        QCOMPARE(px::write_ini(QFile::encodeName(folder_ + QStringLiteral("Plotix.ini")).constData(), ini), 0);
        TMainform w;
        QCOMPARE(w.autoprintFlag(), -1);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&w, &activate);
        QCoreApplication::sendEvent(&w, &activate);
        // Lets the event loop run, so that anything the activation has queued is done before the
        // messages are counted.
        QTest::qWait(20);
        QCOMPARE(pxtest::texts(MSG_ERROR),
                 QStringList{QStringLiteral("Can't find default Printer:\n'No Such Printer 42'")});

        // The dialog shows the state; Cancel keeps the flag even after a printer change.
        w.setStoredPrinter(QStringLiteral("PDF"));
        QCOMPARE(w.autoprintFlag(), 1);
        w.Settings->FormActivate();
        QVERIFY(w.Settings->Autoprint->isChecked());
        QCOMPARE(w.Settings->Edit1->text(), QStringLiteral("PDF"));
        QVERIFY(w.Settings->Edit1->isReadOnly());
        w.Settings->Autoprint->setChecked(false);
        w.Settings->reject();
        QCOMPARE(w.autoprintFlag(), 1);
        // The rejected dialog still has its box unticked. Activating it again loads the form's
        // real state, so the untick that follows is a change of its own and OK has something to
        // take over.
        w.Settings->FormActivate();
        w.Settings->Autoprint->setChecked(false);
        w.Settings->OKClick();
        QCOMPARE(w.autoprintFlag(), 0);

        // With autoprint on, a load asks once; No prints nothing.
        w.setAutoprint(1);
        pxtest::clear();
        pxtest::answer = MSG_ID_NO;
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("tank.csv"), kExport)), 0);
        QCoreApplication::sendEvent(&w, &activate);
        QTest::qWait(20);
        // The activation after the load must not ask a second time.
        QCOMPARE(pxtest::questions.size(), 1);
        QCOMPARE(pxtest::questions[0].caption, QStringLiteral("Autoprint"));
        QCOMPARE(pxtest::questions[0].text, QStringLiteral("Autoprint Graphics on Printer 'PDF'?"));
        QVERIFY(w.printedTexts().empty());
    }

    // Customising reads two files from a folder: about.bmp for the picture and ablink.dat for the
    // texts. The first line of ablink.dat is the address, the second the label. The label shows
    // the address without its scheme.
    void about_box_reads_picture_and_link()
    {
        TMainform w;
        w.AboutBox->show();
        pxtest::shot(w.AboutBox, "plotix_about");
        w.Settings->show();
        pxtest::shot(w.Settings, "plotix_settings");
        w.Settings->hide();
        w.AboutBox->hide();
        QCOMPARE(w.AboutBox->windowTitle(), QStringLiteral("About Plotix V2.03"));
        QTemporaryDir dir;
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(dir.path() + QStringLiteral("/about.bmp"), "BMP"));
        QFile link(dir.path() + QStringLiteral("/ablink.dat"));
        QVERIFY(link.open(QIODevice::WriteOnly));
        link.write("https://loggers.example/tavo\r\nOur logger project\r\n");
        // Closing writes out the buffered text; LoadCustomisation() opens the file by itself and
        // would otherwise find it empty.
        link.close();
        w.AboutBox->LoadCustomisation(dir.path());
        QCOMPARE(w.AboutBox->ProgramIcon->pixmap().size(), QSize(40, 30));
        QCOMPARE(w.AboutBox->link(), QStringLiteral("https://loggers.example/tavo"));
        QCOMPARE(w.AboutBox->LinkLabel->text(), QStringLiteral("loggers.example/tavo"));
        QCOMPARE(w.AboutBox->ProjectLabel->text(), QStringLiteral("Our logger project"));

        // Anything but a web address is not something to open.
        QVERIFY(link.open(QIODevice::WriteOnly | QIODevice::Truncate));
        link.write("file:///bin/sh\nx\n");
        link.close();
        TAboutBox other(&w);
        other.LoadCustomisation(dir.path());
        // Checked on a new box, since the first one already holds a valid link that could hide the
        // result.
        QVERIFY(other.link().isEmpty());
        QVERIFY(other.ProjectLabel->text().size() > 1);  // a one-character label keeps the default
    }
};

// Creates the application object and runs the slots. The .moc include after it is needed because
// the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestMainform)
#include "test_mainform.moc"
