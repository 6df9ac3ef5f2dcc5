// The viewer's outputs: the printed page, saving, the CSV program, the clipboard, alarm bands.
#include "TChartParts.h"
#include "TMainform.h"
#include "px_test_support.h"
#include "px_texts.h"

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QMimeData>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <qcustomplot.h>

namespace {

// #1 and #2 reach a limit, #3 has none and is hidden before printing.
const QByteArray kTwoAlarms = "Logger: #01A2B3 'Tank 1'\n"
                              "Alarms,#1:-5:40,#2:900:1000\n"
                              "No,Time,#1:oC,#2:mbar,#3:V\n"
                              "1,12.05.2013 14:30:00,21.5,1013.25,3.6\n"
                              "2,12.05.2013 14:40:00,-5,1012,3.5\n";
// 41 is above the high limit of 40, so #1 is the one channel in alarm; #2 has no limits here.
// There is no logger line either, which leaves a single event line.
const QByteArray kOneAlarm = "Alarms,#1:-5:40\n"
                             "No,Time,#1:oC,#2:mbar,#3:V\n"
                             "1,t,41,1013,3.6\n";

}  // namespace

// Stands in for the desktop: QDesktopServices hands it the addresses that would otherwise start a
// program, and the tests read them back in the order they came.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Called through its name, "open", so it must stay a slot with this signature; renaming it
    // breaks the registration without a compile error.
    void open(const QUrl &url) { urls << url; }
};

// The tests share the folder and the URL recorder. The recorder is registered once for the whole
// run, so a test that removes it has to register it again before it ends.
class TestOutput : public QObject {
    Q_OBJECT

private:
    QString folder_;
    UrlRecorder opened_;

    // Finds the first printed text that matches in full, so "Alarm" does not hit the headline "***
    // ALARM (1 Channel) ***". The result points into the form's own list and must not be kept
    // across another print. It is null when nothing matches.
    static const TMainform::PrintedText *find(const TMainform &w, const QString &text)
    {
        for (const auto &t : w.printedTexts())
            if (t.text == text) return &t;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        folder_ = pxtest::start();
        // From here on opening a local file ends in opened_ and starts no program.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened_, "open");
        // A desktop with a table program for .csv files, as the desktop's own tool sees it.
        QDir(folder_).mkpath(QStringLiteral("xdg/config"));
        QDir(folder_).mkpath(QStringLiteral("xdg/data/applications"));
        pxtest::write(QStringLiteral("xdg/config/mimeapps.list"),
                      "[Default Applications]\ntext/csv=tavo-table.desktop\n");
        // The program entered for CSV files is "true", which ends at once with success, whatever
        // file it is given.
        pxtest::write(QStringLiteral("xdg/data/applications/tavo-table.desktop"),
                      "[Desktop Entry]\nType=Application\nName=Table\nExec=true %f\nMimeType=text/csv;\n");
        // Points the lookup of desktop settings at the test's folder, so the result does not
        // depend on what the user's own desktop has set.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder_ + QStringLiteral("xdg/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder_ + QStringLiteral("xdg/data")));
    }
    void init()
    {
        pxtest::clear();
        opened_.urls.clear();
    }
    // The handler refers to a member of this object, so it is removed while that member still
    // exists.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void print_to_pdf_holds_the_table_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("headline");
        // #1 touches its low limit with -5, and #2 exceeds its high limit of 1000 with 1013.25.
        // The second row has one alarm and checks the singular "Channel".
        QTest::newRow("two channels in alarm") << kTwoAlarms << "*** ALARM (2 Channels) ***";
        QTest::newRow("one channel in alarm") << kOneAlarm << "*** ALARM (1 Channel) ***";
    }

    // Prints into a PDF file and checks the result twice: the file itself for its format and page
    // count, and the form's record of printed texts for wording, colour and position, which would
    // be hard to read back out of a PDF.
    void print_to_pdf_holds_the_table()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, headline);
        TMainform w;
        const QString file = pxtest::write(QStringLiteral("print.csv"), input);
        QCOMPARE(w.LoadFile(file), 0);
        w.ItemChecked(4, false);  // #3 hidden
        const QString pdf = folder_ + QStringLiteral("page.pdf");
        // Both data rows print to the same name. Without the removal, a print that wrote nothing
        // could pass on the page of the row before.
        QFile::remove(pdf);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        QVERIFY(w.PrintGraphics(printer));

        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // The byte after "/Type /Page" matters: the page tree carries "/Type /Pages", which would
        // be counted too if the search stopped at the "e".
        QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);

        const auto &texts = w.printedTexts();
        QVERIFY(texts.size() > 6);
        // The start of the line is compared, as the date and time that follow change with every
        // run. For PDF output the file path stands in for the printer name.
        QVERIFY(texts[0].text.startsWith(
            QStringLiteral("Generator: 'Plotix V2.03'  -  Printer: '%1'  -  Date/Time: ").arg(pdf)));
        QCOMPARE(texts[1].text, QStringLiteral("Original Data: '%1'").arg(file));
        const auto *head = find(w, headline);
        // QVERIFY leaves the test on a null pointer, so the lines below may use it.
        QVERIFY(head);
        QCOMPARE(head->colour, QColor(Qt::red));
        QCOMPARE(head->pointSize, 20);
        const auto *channel = find(w, QStringLiteral("Channel"));
        QVERIFY(channel && channel->bold && channel->underline);
        // One row per column, in column order and below the header; the hidden one in italics.
        const auto *r1 = find(w, QStringLiteral("#1:oC")), *r2 = find(w, QStringLiteral("#2:mbar")),
                   *r3 = find(w, QStringLiteral("#3:V"));
        QVERIFY(r1 && r2 && r3);
        // y grows down the page, so a smaller value stands higher.
        QVERIFY(channel->at.y() < r1->at.y() && r1->at.y() < r2->at.y() && r2->at.y() < r3->at.y());
        QVERIFY(!r1->italic && r3->italic);
        const auto *alarm = find(w, QStringLiteral("Alarm"));
        QVERIFY(alarm);
        QCOMPARE(alarm->colour, QColor(Qt::red));
        // #1 is in alarm in both inputs, and find() returns the first "Alarm", so the mark must be
        // level with the row of #1.
        QCOMPARE(alarm->at.y(), r1->at.y());
        QVERIFY(find(w, QStringLiteral("40")));  // the high limit of #1
    }

    // Saving takes the text on view: for a raw file that is the converted work file. A target that
    // can't be written gives false and one error box.
    void save_copies_the_shown_text()
    {
        TMainform w;
        QCOMPARE(w.LoadFile(QStringLiteral(TAVO_TESTDATA_DIR "/raw/example.z2d")), 0);
        const QString target = folder_ + QStringLiteral("saved.csv");
        QVERIFY(w.SaveShownFile(target));
        QFile saved(target), shown(w.shownFile());
        QVERIFY(saved.open(QIODevice::ReadOnly) && shown.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QVERIFY(bytes.startsWith("Logger: #"));  // the converted text, not the raw bytes
        QCOMPARE(bytes, shown.readAll());

        QVERIFY(!w.SaveShownFile(QStringLiteral("/nonexistent/dir/x.csv")));
        QCOMPARE(pxtest::texts(MSG_ERROR),
                 QStringList{QStringLiteral("Can't write File '/nonexistent/dir/x.csv'")});
    }

    // Walks through the names the CSV program can get: a .txt file is copied beside itself as
    // .csv, a raw file's table goes to the export folder, and a .csv file is opened as it is. The
    // count of questions runs on through the test, so it stays at 1 after the one conflict.
    void csv_program_gets_a_csv_file()
    {
        TMainform w;
        const QString txt = pxtest::write(QStringLiteral("old.txt"), "No,Time,#1\n1,t,2\n");
        // A leftover from an earlier run could differ from the new copy and bring up the question
        // that is expected only further down.
        QFile::remove(folder_ + QStringLiteral("old.csv"));
        QCOMPARE(w.LoadFile(txt), 0);
        QVERIFY(w.SpeedButton8->isEnabled());
        QVERIFY(w.StartCsvProgram());
        QCOMPARE(opened_.urls, QList<QUrl>{QUrl::fromLocalFile(folder_ + QStringLiteral("old.csv"))});
        QFile copy(folder_ + QStringLiteral("old.csv"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("No,Time,#1\n1,t,2\n"));
        copy.close();

        // A different file of that name is replaced only on OK.
        pxtest::write(QStringLiteral("old.csv"), "mine\n");
        QVERIFY(!w.StartCsvProgram());
        QCOMPARE(pxtest::questions.size(), 1);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("mine\n"));
        copy.close();

        // A raw file's table is named as the desk's export of it, after the logger and the
        // upload, in the export folder; the same again is no question.
        const QString upload = folder_ + QStringLiteral("BEEF1_20130512144500.z2d");
        // QFile::copy() does not overwrite, so an old file of that name would make the next line
        // fail.
        QFile::remove(upload);
        QVERIFY(QFile::copy(QStringLiteral(TAVO_TESTDATA_DIR "/raw/mixed.z2d"), upload));
        // The second pass finds the table of the first one already there with the same content,
        // and that must not count as a conflict.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(w.LoadFile(upload), 0);
            QVERIFY(w.StartCsvProgram());
        }
        QCOMPARE(pxtest::questions.size(), 1);
        const QString table = opened_.urls.last().toLocalFile();
        QCOMPARE(QFileInfo(table).fileName(), QStringLiteral("BEEF1_20130512144500.csv"));
        QCOMPARE(QFileInfo(table).absolutePath(),
                 QFileInfo(QString::fromLocal8Bit(global_exportpath)).absoluteFilePath());
        QFile shown(w.shownFile()), own(table);
        QVERIFY(shown.open(QIODevice::ReadOnly) && own.open(QIODevice::ReadOnly));
        QCOMPARE(own.readAll(), shown.readAll());

        opened_.urls.clear();
        const QString csv = pxtest::write(QStringLiteral("direct.csv"), "No,Time,#1\n1,t,2\n");
        QCOMPARE(w.LoadFile(csv), 0);
        QVERIFY(w.StartCsvProgram());
        // No copy is made: the address opened is that of the loaded file.
        QCOMPARE(opened_.urls, QList<QUrl>{QUrl::fromLocalFile(csv)});
    }

    void clipboard_gets_svg_and_png()
    {
        TMainform w;
        w.resize(800, 600);
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("clip.csv"), kTwoAlarms)), 0);
        // The reference picture is taken before the mouse move, while no readout box is on the
        // chart.
        const QImage clean = w.Chart1->toPixmap(w.Chart1->width(), w.Chart1->height()).toImage();
        w.ChartMouseMoveAt(w.Chart1->axisRect()->rect().center());  // the readout box is up
        w.CopyToClipboard();
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime);
        const QByteArray svg = mime->data(QStringLiteral("image/svg+xml"));
        QVERIFY(svg.contains("<svg"));
        // The clipboard carries both forms at once, so a program that pastes can take the vector
        // picture or the pixels.
        QVERIFY(mime->hasImage());
        QVERIFY(!qvariant_cast<QImage>(mime->imageData()).isNull());
        // The picture is the chart's, without the box that follows the mouse.
        QCOMPARE(qvariant_cast<QImage>(mime->imageData()).convertToFormat(clean.format()), clean);
        QCOMPARE(pxtest::boxes.size(), 1);
        QCOMPARE(pxtest::boxes[0].caption, QStringLiteral("Clipboard"));
        QCOMPARE(pxtest::boxes[0].text, QStringLiteral("Graphics copied to the Clipboard as SVG and PNG."));
    }

    void messages_say_what_is_there()
    {
        TMainform w;
        w.resize(800, 600);
        w.show();
        // A load from the tool bar, whose button's tip stands in the status bar meanwhile.
        w.statusBar()->showMessage(w.SpeedButton2->defaultAction()->statusTip());
        // A temporary message hides the ordinary panels of a QStatusBar. The load has to clear it,
        // or the new counts in StatusPanel0 would stay out of sight.
        QCOMPARE(w.LoadFile(pxtest::write(QStringLiteral("m.csv"), kOneAlarm)), 0);
        QVERIFY(w.statusBar()->currentMessage().isEmpty());
        QVERIFY(w.findChild<QLabel *>(QStringLiteral("StatusPanel0"))->isVisible());
        QCOMPARE(w.statusText(0), QStringLiteral("3 Lines, 3 Channels, 2 Data, 1 Events"));
        // The printer setup has a title of its own.
        QString title;
        // PrinterSetup() blocks while its dialog is open. The timer fires inside the dialog's own
        // event loop, notes the title and rejects the dialog, which lets the call return. If no
        // dialog is up by then, the title stays empty and the compare fails.
        QTimer::singleShot(200, &w, [&] {
            if (QWidget *dlg = QApplication::activeModalWidget()) {
                title = dlg->windowTitle();
                static_cast<QDialog *>(dlg)->reject();
            }
        });
        w.PrinterSetup();
        QCOMPARE(title, QString::fromUtf8(View[LANG_VIEW_PRINTER_SETUP]));
        // Without the desktop's opener the hint names the package that brings it.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Kept so that the real search path can be put back. With an empty folder as PATH no
        // opener can be found, and the handler had to go first, since it would have taken the file
        // without any program.
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir empty;
        qputenv("PATH", empty.path().toLocal8Bit());
        const QString txt = pxtest::write(QStringLiteral("opener.txt"), "No,Time,#1\n1,t,2\n");
        QCOMPARE(w.LoadFile(txt), 0);
        QVERIFY(!w.StartCsvProgram());
        qputenv("PATH", path);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened_, "open");
        QCOMPARE(pxtest::texts(MSG_ERROR), QStringList{QString::fromLatin1(px::text::kNoOpener)});
        QVERIFY(pxtest::texts(MSG_ERROR)[0].contains(QStringLiteral("xdg-utils")));
    }

    // A band is given as low value, high value, border colour and fill. bandRect() turns the
    // values into pixels and cuts them to the plot area, here with a y axis from 0 to 100.
    void alarm_bands_only_where_visible()
    {
        QCustomPlot plot;
        plot.resize(400, 300);
        plot.yAxis->setRange(0, 100);
        plot.replot();
        TAlarmBands bands(&plot, plot.axisRect(), plot.yAxis);
        const QRect area = plot.axisRect()->rect();
        const QRect inside = bands.bandRect({20, 40, Qt::red, Qt::white});
        QCOMPARE(inside.left(), area.left());
        QCOMPARE(inside.right(), area.right());
        // The high value, 40, gives the top edge, because pixel rows count downwards.
        QCOMPARE(inside.top(), int(std::lround(plot.yAxis->coordToPixel(40))));
        QVERIFY(bands.bandRect({-50, 150, Qt::red, Qt::white}) == QRect(area.topLeft(), area.bottomRight()));
        // Bands that lie wholly above or below the axis range must come out empty, not as a strip
        // along the edge.
        QVERIFY(bands.bandRect({120, 150, Qt::red, Qt::white}).isEmpty());
        QVERIFY(bands.bandRect({-50, -10, Qt::red, Qt::white}).isEmpty());

        // Overlapping bands: the later fill does not hide the earlier band's border.
        bands.setBands({{20, 60, Qt::red, QColor(255, 224, 224)}, {40, 80, Qt::blue, QColor(224, 224, 255)}});
        const QImage image = plot.toPixmap().toImage();
        const QRect drawn = plot.axisRect()->rect();  // as laid out for the picture
        // 60 is the upper border of the red band and lies inside the blue one, which covers 40 to
        // 80. Fills painted after the borders would wipe out this row.
        const int row = int(std::lround(plot.yAxis->coordToPixel(60)));
        int red = 0;
        for (int x = drawn.left(); x <= drawn.right(); ++x) red += QColor(image.pixel(x, row)) == QColor(Qt::red);
        // A share of the width is enough, as other parts of the plot may cross the row. A border
        // under the later fill would leave no pure red there, and the message gives the count when
        // the check fails.
        QVERIFY2(red > drawn.width() / 3, qPrintable(QStringLiteral("%1 of %2").arg(red).arg(drawn.width())));
    }
};

QTEST_MAIN(TestOutput)
#include "test_output.moc"
