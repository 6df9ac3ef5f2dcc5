// The sensor scan dialog against the simulator's sensor bus: the sorted list, a position written
// and verified, the range check that sends nothing, the exported list, the channel block checks
// of Apply, and the scans that fail (no sensors, no reply).
#include "TDsScan.h"
#include "msg_recorder.h"
#include "shell_test_support.h"
#include "sim_runner.h"

#include <merix/merix.h>
#include <merix/atomic.hpp>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fstream>

namespace {

// TAVO_SCREENSHOT_DIR=folder: the dialog as the user sees it, for a look by eye.
void save_screenshot(QWidget &w, const char *name)
{
    QString dir = qEnvironmentVariable("TAVO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) w.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// Sensor positions are out of order on purpose, 7, none, 3, so that sorting shows. Temperatures
// are in hundredths: 2150 is listed as 21.50 and -125 as -1.25; position -1 is listed as (nn). Of
// the first logger's four channels, #2 and #3 have the sensor type 100. The second logger has no
// sensors.
const char *WORLD = R"({
  "dongles": [ { "address": "A00001", "band": "868MHz" } ],
  "loggers": [
    { "serial": "0D5001", "name": "Chain", "size_lkan": 40, "hello_interval_ms": 500,
      "channels": [ { "type": 1 }, { "type": 100 }, { "type": 100 }, { "type": 1 } ],
      "sensors": [
        { "rom": [40, 1, 2, 3, 4, 5, 6, 7], "position": 7, "temp_centi": 2150 },
        { "rom": [40, 9, 8, 7, 6, 5, 4, 3], "position": -1, "temp_centi": 2200 },
        { "rom": [40, 2, 2, 2, 2, 2, 2, 2], "position": 3, "temp_centi": -125 } ] },
    { "serial": "0D5002", "name": "Empty", "size_lkan": 40, "hello_interval_ms": 500,
      "channels": [ { "type": 100 } ] } ] })";

// Selects a logger by serial number and loads its data into vp_dinfo, which the dialog works on.
// The number is set after vp_dinfo_init(), and the result is read once bk_command is back at 0.
// Each failing step returns false.
bool identify(uint32_t sno)
{
    vp_dinfo_init();
    vp_dinfo.nodeinfo.sel_sno = sno;
    if (bk_set_command(BK_IDENTIFY) != 0) return false;
    if (!wait_until([] { return mx::load(bk_command) == 0; }, 30000)) return false;
    return mx::load(bk_result) == 0 && vp_dinfo_extract(0) >= 0;
}

// Shows the dialog with short poll intervals and waits for its first scan to end.
bool open_and_scan(TDsScan &dlg)
{
    dlg.StatePollMs = 100;
    dlg.VerifyDelayMs = 100;
    dlg.show();
    // The list begins with "Scanning..." and an empty row, so a third row means that a result has
    // arrived.
    return wait_until([&] { return dlg.RescanButton->isEnabled() && dlg.DSListBox->count() > 2; }, 20000);
}

QStringList rows(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Counts lines that contain the text, not occurrences: each line adds 0 or 1. The file is opened
// anew on each call, so lines written since the last call are seen; a file that cannot be opened
// counts as 0.
int count_log(const std::string &path, const std::string &text)
{
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.find(text) != std::string::npos;
    return n;
}

// Older errors stay in the recorder, so a test expecting the same text again has to clear it
// first.
QString last_error(const MsgRecorder &rec)
{
    QString t;
    for (const auto &b : rec.boxes())
        if (b.level == MSG_ERROR) t = QString::fromStdString(b.text);
    return t;
}

}  // namespace

// One simulator and one link serve all tests, started and ended once by the two TestCase slots.
// Order matters: a test that changes a sensor puts it back, and the last one stops the simulator,
// so tests that need replies belong before it.
class TestDsScan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void scanListsSortedSensors();
    void changePositionAndVerify();
    void exportTheList();
    void applyNeedsABlockOfDsChannels();
    void scanWithoutSensorsOrReply();

private:
    QTemporaryDir dir;
    std::unique_ptr<SimRunner> sim;
    // Path of the simulator's log, in which count_log() looks for the commands that really reached
    // the logger.
    std::string log;
};

// The simulator runs before bk_start(), so its dongle is there when the link comes up.
void TestDsScan::initTestCase()
{
    log = (dir.path() + QStringLiteral("/sim.log")).toStdString();
    sim = SimRunner::from_json(WORLD, {"--fast", "--log", log});
    QVERIFY2(sim->start(), sim->error().c_str());
    QString exe = use_temporary_program_folder(dir);
    gl_readini(qPrintable(exe));
    QVERIFY(bk_start(0, 0) != 1);
}

void TestDsScan::cleanupTestCase()
{
    MsgRecorder rec;  // the link to the stopped simulator reports its end
    bk_set_command(BK_CANCEL);
    wait_until([] { return mx::load(bk_command) == 0; }, 30000);
    bk_set_command(BK_EXIT);
    wait_until([] { return mx::load(bk_command) == 0; }, 10000);
}

// Sorting is by position, with sensors that have none at the end, although -1 is the smallest
// number. Sensor #n stands in row n + 3, below the two opening rows and the result line.
void TestDsScan::scanListsSortedSensors()
{
    QVERIFY(identify(0x0D5001));
    MsgRecorder rec;
    TDsScan dlg;
    QVERIFY(open_and_scan(dlg));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Scan Digital Temperature Sensors"));
    QCOMPARE(rows(dlg.DSListBox), (QStringList{"Scanning...", "", "Found 3 Sensors:",
                                               "#0:   Pos.:3     Temp.:-1.25 oC   Digital ID: 40 2 2 2 2 2 2 2",
                                               "#1:   Pos.:7     Temp.:21.50 oC   Digital ID: 40 1 2 3 4 5 6 7",
                                               "#2:   Pos.:(nn)  Temp.:22.00 oC   Digital ID: 40 9 8 7 6 5 4 3"}));
    QVERIFY(dlg.OKButton->isEnabled());
    QVERIFY(dlg.ExportButton->isEnabled());
    // No sensor is selected yet, so there is nothing to change; selecting a sensor row unlocks
    // button and field.
    QVERIFY(!dlg.ChangeButton->isEnabled());
    QVERIFY(dlg.PosEdit->isReadOnly());
    save_screenshot(dlg, "dsscan");

    dlg.DSListBox->setCurrentRow(5);
    QCOMPARE(dlg.ChangeLabel->text(), QStringLiteral("#2:"));
    QVERIFY(dlg.PosEdit->text().isEmpty());  // (nn)
    QVERIFY(dlg.ChangeButton->isEnabled());
    QVERIFY(!dlg.PosEdit->isReadOnly());
    dlg.DSListBox->setCurrentRow(2);  // the result line selects no sensor
    QCOMPARE(dlg.ChangeLabel->text(), QStringLiteral("#2:"));
    dlg.CancelButtonClick();
    QCOMPARE(dlg.Applied, 0);
}

// Refused positions must not reach the logger and an accepted one must be sent just once, which
// the simulator's log proves. The list alone could not show either.
void TestDsScan::changePositionAndVerify()
{
    QVERIFY(identify(0x0D5001));
    MsgRecorder rec;
    TDsScan dlg;
    QVERIFY(open_and_scan(dlg));
    dlg.DSListBox->setCurrentRow(4);  // position 7
    QCOMPARE(dlg.PosEdit->text(), QStringLiteral("7"));

    // Taken as a base, so that the later comparison counts what the refused inputs sent and not
    // what earlier work left in the log.
    int writes = count_log(log, "text command 'cw");
    // Too large, one below the lowest value, empty and no number; all four get the same message.
    // The recorder is cleared in each pass, so an old error cannot pass for a new one.
    for (const char *bad : {"40000", "-32769", "", "abc"}) {
        rec.clear();
        dlg.PosEdit->setText(QString::fromLatin1(bad));
        dlg.ChangeButtonClick();
        QCOMPARE(last_error(rec),
                 QStringLiteral("New Pos. must be in the range\n-32768..+32767, or -1 for '(nn)'."));
    }
    QCOMPARE(count_log(log, "text command 'cw"), writes);

    rec.clear();
    dlg.PosEdit->setText(QStringLiteral("12"));
    dlg.ChangeButtonClick();
    QVERIFY2(rec.boxes().empty(), qPrintable(last_error(rec)));
    // The list calls this sensor #1 after sorting, but it comes first in WORLD, so the command
    // carries index 0.
    QCOMPARE(count_log(log, "text command 'cw0,12'"), 1);  // the logger's own index of that sensor
    QCOMPARE(dlg.DSListBox->item(4)->text(),
             QStringLiteral("#1:   Pos.:12    Temp.:21.50 oC   Digital ID: 40 1 2 3 4 5 6 7"));

    // Back to where it was, so the other tests see the world as written.
    dlg.DSListBox->setCurrentRow(4);
    dlg.PosEdit->setText(QStringLiteral("7"));
    dlg.ChangeButtonClick();
    QVERIFY(rec.boxes().empty());
    dlg.CancelButtonClick();
}

void TestDsScan::exportTheList()
{
    QVERIFY(identify(0x0D5001));
    MsgRecorder rec;
    TDsScan dlg;
    QVERIFY(open_and_scan(dlg));
    QCOMPARE(dlg.ExportButtonClick(false), 0);
    QFile f(dlg.LastExportPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Compared in part, because the name continues after the serial number with text the test does
    // not fix.
    QVERIFY(dlg.LastExportPath.contains(QStringLiteral("/therm_strings/0D5001_")));
    const QByteArray content = f.readAll();
    QCOMPARE(content.count('\n'), content.count("\r\n"));  // CR LF line ends only
    QStringList lines = QString::fromUtf8(content).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.value(0), QString(73, QLatin1Char('-')));
    QCOMPARE(lines.value(1),
             QStringLiteral("*** Digital Temperature Sensor Scan (TAVO-Shell Wireless V2.06.01) ***"));
    QCOMPARE(lines.value(2), QStringLiteral("File:    ") + dlg.LastExportPath);
    QCOMPARE(lines.value(4), QStringLiteral("Logger:  #0D5001 'Chain' V4.5 (4 Channels)"));
    QVERIFY(lines.value(6).startsWith(QStringLiteral("Date:    ")));
    QCOMPARE(lines.value(8), QStringLiteral("Comment: "));
    // The export takes the sensor rows alone: the first three rows of the list, with the scan
    // messages, are left out.
    QCOMPARE(lines.mid(11, 3), rows(dlg.DSListBox).mid(3));
    QCOMPARE(lines.mid(14), (QStringList{"", QString(73, QLatin1Char('-')), ""}));
    dlg.CancelButtonClick();
}

// Apply needs as many neighbouring channels of type 100 as there are sensors, counted from the
// first such channel. The test goes through both refusals, then a block that fits.
void TestDsScan::applyNeedsABlockOfDsChannels()
{
    QVERIFY(identify(0x0D5001));
    MsgRecorder rec;
    TDsScan dlg;
    QVERIFY(open_and_scan(dlg));
    vp_sensordata_t *sd = vp_dinfo.sensordata;
    // Set beforehand so that the clearing done by Apply can be seen. Index 1 is channel #2.
    sd[1].action |= 1;
    sd[2].action |= 1;

    // Three sensors, DS channels 2 and 3 of four: channel 4 has the wrong type.
    dlg.OKButtonClick();
    QCOMPARE(last_error(rec),
             QStringLiteral("For 3 Digital Temperature Sensors Channels #2-#4\nmust be set to correct type."));
    QVERIFY(dlg.isVisible());
    QCOMPARE(sd[1].action & 1, 0);  // cleared even though the dialog stays open

    // Only two DS channels after the first one: the block does not fit.
    sd[1].physkan = 1;
    sd[3].physkan = 100;
    dlg.OKButtonClick();
    QCOMPARE(
        last_error(rec),
        QStringLiteral("3 Digital Temperature Sensors requires a block\n of 3 Channels set to correct type."));

    // Channels #2 to #4 now all have type 100, just enough for three sensors.
    sd[1].physkan = 100;
    dlg.ExportFlag = 1;
    dlg.OKButtonClick();
    QCOMPARE(dlg.Applied, 1);
    QVERIFY(!dlg.isVisible());
    // The IDs in list order: the sensor at position 3 goes to channel #2, the one at 7 to #3 and
    // the one without a position to #4.
    const uint8_t roms[3][8] = {{40, 2, 2, 2, 2, 2, 2, 2}, {40, 1, 2, 3, 4, 5, 6, 7}, {40, 9, 8, 7, 6, 5, 4, 3}};
    for (int j = 0; j < 3; ++j) {
        QCOMPARE(sd[1 + j].action & 1, 1);
        QCOMPARE(sd[1 + j].extra.ds1820_flag, 1);
        QVERIFY(std::memcmp(sd[1 + j].extra.ds1820_adr, roms[j], 8) == 0);
    }
    QVERIFY2(QFile::exists(dlg.LastExportPath), "the pending export was written before applying");
    QCOMPARE(dlg.ExportFlag, 0);
}

void TestDsScan::scanWithoutSensorsOrReply()
{
    QVERIFY(identify(0x0D5002));
    MsgRecorder rec;
    {
        // The inner block destroys this dialog before the simulator stops and the second one
        // opens.
        TDsScan dlg;
        QVERIFY(open_and_scan(dlg));
        QCOMPARE(rows(dlg.DSListBox), (QStringList{"Scanning...", "", "<Error: No Sensors found>"}));
        QVERIFY(!dlg.OKButton->isEnabled());
        QVERIFY(!dlg.ExportButton->isEnabled());
        // Called directly although the button is disabled, to show that the handler also refuses
        // an empty result.
        dlg.OKButtonClick();
        QCOMPARE(last_error(rec), QStringLiteral("No Temperature Sensors found"));
        dlg.CancelButtonClick();
    }
    sim->stop();
    TDsScan dlg;
    QVERIFY(open_and_scan(dlg));
    // open_and_scan() is content with three rows, but a failed scan adds its fourth row after
    // that, so the test waits for it.
    QVERIFY(wait_until([&] { return dlg.DSListBox->count() == 4; }, 20000));
    QCOMPARE(rows(dlg.DSListBox),
             (QStringList{"Scanning...", "", "<Error: No Reply! (1)>", "<Error: Scan Failed>"}));
    QVERIFY(!dlg.OKButton->isEnabled());
    QVERIFY(dlg.RescanButton->isEnabled());
    QVERIFY(rec.beeps().size() >= 2);
    dlg.CancelButtonClick();
}

// Qt Test's main() with a widget application; the moc include below belongs to the class declared
// in this source file.
QTEST_MAIN(TestDsScan)
#include "test_dsscan.moc"
