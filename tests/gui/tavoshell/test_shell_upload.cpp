// Load to Disk against the simulator (the type question, file names, the in_ok copy, a rename
// that must not overwrite) and the export step on files written by the test (CSV names with
// brackets, conversion errors, open flags, error paths, Data from Disk, file mode).
#include "TFormShell.h"
#include "shell_identify.h"
#include "TTransfer.h"
#include "TUploadType.h"
#include "TViewForm.h"
#include "msg_recorder.h"
#include "raw_builder.h"
#include "shell_support.h"
#include "shell_test_support.h"
#include "shell_upload.h"
#include "test_setup_support.h"
#include "sim_runner.h"

#include <merix/merix.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The first logger has server settings and 60 of its 100 lines uploaded, so it brings both the
// upload type question and the copy to in_ok. The second has neither and must get a full upload
// without a question or a copy.
const char *WORLD = R"({ "dongles": [ { "version": "3.00" } ], "loggers": [
  { "serial": "01A2B3", "name": "Tank 1", "stop_mode": 123, "hello_interval_ms": 300,
    "channels": [ { "type": 1, "unit": "oC", "signal": { "kind": "constant", "base": 20 } } ],
    "gsm": { "webhost": "127.0.0.1", "webscript": "/upload.php" },
    "memory": { "lines": 100, "end": "2013-05-12 14:30:00", "uploaded_lines": 60 } },
  { "serial": "01A2B4", "name": "Fresh", "stop_mode": 123, "hello_interval_ms": 300,
    "channels": [ { "type": 1, "unit": "oC", "signal": { "kind": "constant", "base": 20 } } ],
    "memory": { "lines": 10, "end": "2013-05-12 14:30:00" } } ] })";

// A small raw file: two float channels, three lines; erased bytes in the data when asked.
QString write_raw(const QString &path, bool erased = false)
{
    rawtest::Image image;
    image.channels = {rawtest::Channel{}, rawtest::Channel{}};
    image.channels[1].unit = "%rH";
    rawtest::Records r;
    // The three lines are 21.5 and 55.0, 21.75 and 54.5, 22.0 and 54.0; the viewer's line count in
    // a later test relies on them. The erased variant puts two 0xFF bytes before the last line and
    // a new time after them, 1800 s later than the first.
    r.time(473385600).f32(0, 21.5f).f32(1, 55.0f).f32(0, 21.75f).f32(1, 54.5f);
    if (erased) r.raw({0xFF, 0xFF}).time(473387400);
    r.f32(0, 22.0f).f32(1, 54.0f);
    // The tests name folders that do not exist yet, and opening a file for writing creates none.
    QDir().mkpath(QFileInfo(path).path());
    rawtest::write_file(path.toStdString(), rawtest::raw_file(image, r));
    return path;
}

// The order of the arguments is viewer, CSV file, raw file for plotix: (1, 0, 1) shows the text
// viewer and opens only the raw file.
void set_flags(int intview, int shellview, int plotix)
{
    global_intview_flag = intview;
    global_shellview_flag = shellview;
    global_plotix_flag = plotix;
}

shell::UploadFlow &uploads(QObject &window) { return flow_of<shell::UploadFlow>(window, "UploadFlow"); }

// Finds the viewer whether it is shown or hidden, so a test can also check that it stayed closed.
TViewForm *viewer(QObject &window) { return window.findChild<TViewForm *>(QStringLiteral("ViewForm")); }

}  // namespace

// Unlike a suite with one shared desk, each test here builds its own shell and program folder. The
// path and flag variables are still global to the process, so init() resets the flags and a test
// that changes a path puts it back.
class TestShellUpload : public QObject {
    Q_OBJECT
private slots:
    void init();
    void uploadTypeAndFiles();
    void renameNeverOverwrites();
    void exportNames();
    void conversionErrorsAndOpenFlags();
    void exportErrorPaths();
    void viewerOpensOnTheScreen();
    void dataFromDiskAndFileMode();
    void cancelledUploadShowsSpeedAndKeepsWhatWasRead();

private:
    // Receives the paths the shell hands to the desktop, so that a test can compare them and no
    // program is started.
    QStringList opened;
    // A desk in file mode on a raw file of the test: no engine needed for the export step.
    std::unique_ptr<TFormShell> fileDesk(QTemporaryDir &dir, MsgRecorder &rec)
    {
        // The program folder must be in place before the shell is constructed, because the shell
        // reads its settings and writes its output there.
        use_temporary_program_folder(dir);
        QString file = write_raw(dir.path() + QStringLiteral("/in/start.z2d"));
        auto shell = std::make_unique<TFormShell>(QStringList{file});
        // Set before the shell is shown, as the file given at the start is exported right
        // afterwards and might already be opened.
        shell::set_desktop_opener([this](const QString &p) { opened << p; });
        shell->show();
        // The shell exports its start file by itself. Waiting for that line keeps this first
        // export from mixing with what the test does later.
        wait_until([&] { return history_text(*shell).contains(QStringLiteral("-> Exported")); }, 5000);
        // A known single line lets the tests compare the whole history and not just its end.
        named<QPlainTextEdit>(*shell, "HistoryMemo")->setPlainText(QStringLiteral("start"));
        set_flags(0, 0, 0);  // as the settings file left them
        opened.clear();
        rec.clear();
        return shell;
    }
};

// Qt Test calls this before each test function; without it a flag set by one test would change the
// next one's course.
void TestShellUpload::init()
{
    vp_dinfo_init();
    set_flags(0, 0, 0);
    global_miniupload_flag = 0;
    opened.clear();
}

void TestShellUpload::uploadTypeAndFiles()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(WORLD), desk.sim->error().c_str());
    QVERIFY(desk.waitForLoggers(2));
    TFormShell &shell = *desk.shell;
    global_miniupload_flag = 1;
    QVERIFY(desk.identify(QStringLiteral("#01A2B3")));

    // 5000 bytes recorded, 3000 uploaded before: the question offers 5000 and 2000; Cancel
    // ends the workflow without a command.
    set_bigend_u32(vp_dinfo.map + VP_HA_FLASH_SAPOS, 5000);
    set_bigend_u32(vp_dinfo.map + VP_HA_RTC_INCPOS, 3000);
    QString question;
    // Armed before uploadClick, which returns only after the dialog has been closed.
    svc::on_next_modal<TUploadType>([&](TUploadType *d) {
        svc::snap(d, "upload_type");
        question = d->Question->text();
        d->Cancel->click();
    });
    QString before = history_text(shell);
    uploads(shell).uploadClick();
    QCOMPARE(
        question,
        QStringLiteral("Select Upload Type:\n\nFull Upload: 5000 Bytes Data\nIncremental: 2000 Bytes new Data"));
    QCOMPARE(history_text(shell), before);
    // Kept in a variable so that begin and end belong to the same vector, whatever beeps()
    // returns.
    std::vector<int> beeps = rec.beeps();
    QVERIFY(std::count(beeps.begin(), beeps.end(), int(MSG_BEEP_QUESTION)) == 1);

    // The logger's own positions again; the incremental upload.
    QVERIFY(desk.identify(QStringLiteral("#01A2B3")));
    // Taken before the upload, because a finished upload moves the uploaded position on and the
    // difference becomes 0.
    uint32_t newBytes = vp_dinfo.dyn.flash_sapos - vp_dinfo.dyn.rtc_incpos;
    QVERIFY(newBytes > 0 && vp_dinfo.dyn.rtc_incpos > 0);
    answer_next_dialog(QStringLiteral("IncrementalUpload"));
    rec.clear();
    uploads(shell).uploadClick();
    QString history = history_text(shell);
    const QString data = QString::fromLocal8Bit(global_datapath),
                  exports = QString::fromLocal8Bit(global_exportpath);
    // Group 1 is the full path of the raw file and group 2 its 14-digit time stamp, from which the
    // names of the CSV file and the copy are built below. The data path is escaped because it may
    // contain characters with a meaning in a pattern. Folder and file use the serial without its
    // leading zero.
    QRegularExpression uploading(QStringLiteral("-> Uploading File: '(") + QRegularExpression::escape(data) +
                                 QStringLiteral("/1A2B3/raw/1A2B3_(\\d{14})\\.z2d)'"));
    QRegularExpressionMatch m = uploading.match(history);
    QVERIFY2(m.hasMatch(), qPrintable(history));
    QString raw = m.captured(1);
    QVERIFY(QFileInfo::exists(raw));
    // 66 + 768 + 32 = 866 bytes stand before the data. Adding newBytes and not the whole memory
    // proves that the upload was incremental.
    QCOMPARE(QFileInfo(raw).size(), qint64(66 + 768 + 32 + newBytes));
    // The work file has become the raw file by renaming, so nothing may be left under its old
    // name.
    QVERIFY(!QFileInfo::exists(QString::fromLocal8Bit(gl_workd)));
    // Raw file, CSV file and copy share one stamp, so the files of an upload can be matched by
    // name.
    QString csv = exports + QStringLiteral("/1A2B3_") + m.captured(2) + QStringLiteral(".csv");
    QVERIFY2(history.contains(QStringLiteral("-> Exported Data to '") + csv + QStringLiteral("'")),
             qPrintable(history));

    // The copy for the internet upload: the same bytes, a message, the transfer buttons.
    QString copy = data + QStringLiteral("/in_ok/1A2B3_") + m.captured(2) + QStringLiteral(".z2d");
    QFile a(raw), b(copy);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), a.readAll());
    QCOMPARE(rec.boxes().size(), size_t(1));
    // The added copy is reported as a message and not as an error; the text is compared as shown,
    // with its backslashes.
    QCOMPARE(rec.boxes()[0].level, int(MSG_MESSAGE));
    QCOMPARE(QString::fromStdString(rec.boxes()[0].text),
             QStringLiteral("Added '") + m.captured(1) + QStringLiteral("' to '..\\in_ok\\'"));
    QVERIFY(named<QPushButton>(shell, "SendDirBut")->isVisible() &&
            named<QPushButton>(shell, "SendDirBut")->isEnabled());
    // The number in brackets counts the files waiting in in_ok, here the one copy just made.
    QCOMPARE(named<QPushButton>(shell, "SendDirBut")->text(),
             QStringLiteral("[1] Files Ready for Internet Upload..."));

    // The next offer follows the logger after the upload: nothing new. Asking anyway is told as
    // information, and the history names no file that was never made.
    const uint32_t recorded = vp_dinfo.dyn.flash_sapos;
    svc::on_next_modal<TUploadType>([&](TUploadType *d) {
        question = d->Question->text();
        d->IncrementalUpload->click();
    });
    before = history_text(shell);
    rec.clear();
    uploads(shell).uploadClick();
    QCOMPARE(question,
             QStringLiteral("Select Upload Type:\n\nFull Upload: %1 Bytes Data\nIncremental: 0 Bytes new Data")
                 .arg(recorded));
    QCOMPARE(rec.boxes().size(), size_t(1));
    QCOMPARE(rec.boxes()[0].level, int(MSG_MESSAGE));
    QCOMPARE(rec.last_text(), std::string("No new Data on the Logger"));
    // Comparing the whole text shows that exactly one line was added and that no "Uploading File"
    // line came before it.
    QCOMPARE(history_text(shell), before + QStringLiteral("\n-> No new Data on the Logger"));
    // Still the one raw file of the upload before; the empty one has left nothing in the folder.
    QCOMPARE(QDir(data + QStringLiteral("/1A2B3/raw")).entryList(QDir::Files).size(), 1);

    // Nothing uploaded before: no question, the full upload at once. No server settings: no copy.
    QVERIFY(desk.identify(QStringLiteral("#01A2B4")));
    // An uploaded position of 0 is what makes the question pointless: full and incremental would
    // be the same. No answer is armed for a dialog here.
    QCOMPARE(vp_dinfo.dyn.rtc_incpos, 0u);
    rec.clear();
    uploads(shell).uploadClick();
    QVERIFY(history_text(shell).contains(QStringLiteral("-> Exported Data to '") + exports +
                                         QStringLiteral("/1A2B4_")));
    QCOMPARE(QDir(desk.dir.path() + QStringLiteral("/DATA/1A2B4/raw")).entryList(QDir::Files).size(), 1);
    // The one copy is the first logger's; this logger has no server settings and adds none.
    QCOMPARE(QDir(desk.dir.path() + QStringLiteral("/DATA/in_ok")).entryList(QDir::Files).size(), 1);
    QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
}

void TestShellUpload::renameNeverOverwrites()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(WORLD), desk.sim->error().c_str());
    QVERIFY(desk.waitForLoggers(2));
    QVERIFY(desk.identify(QStringLiteral("#01A2B4")));
    // Earlier uploads under every stamp of the next seconds.
    QString folder = desk.dir.path() + QStringLiteral("/DATA/1A2B4/raw/");
    QDir().mkpath(folder);
    htime now;
    get_pc_time(&now);
    uint32_t t = datum_2_sek(&now);
    // The raw file's name is stamped with the time of the upload, which cannot be known
    // beforehand. Files for the 30 seconds from t to t + 29 make sure that the name is taken, as
    // long as the upload names its file within that time.
    for (uint32_t s = t; s < t + 30; ++s) {
        htime h;
        sek_2_datum(s, &h);
        // Format 3 gives the same 14-digit stamp that the shell puts into its file names, so the
        // names collide exactly.
        QFile f(folder + QStringLiteral("1A2B4_") + QString::fromLatin1(get_htime_str(3, &h)) +
                QStringLiteral(".z2d"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    uploads(*desk.shell).uploadClick();
    QString history = history_text(*desk.shell);
    // A refused rename counts as a failed upload, and the export step must not run on a file that
    // never got its name.
    QVERIFY2(history.endsWith(QStringLiteral("-> Upload failed")), qPrintable(history));
    QVERIFY(!history.contains(QStringLiteral("-> Exported")));
    // The refusal, then where the data wait: the next upload begins by removing the work file.
    QCOMPARE(rec.boxes().size(), size_t(2));
    const std::string refused = rec.boxes().front().text;
    QVERIFY2(QString::fromStdString(refused).startsWith(QStringLiteral("Can't rename file 'zq_workd.tmp' to '") +
                                                        QString::fromLocal8Bit(global_datapath) +
                                                        QStringLiteral("/1A2B4/raw/1A2B4_")),
             refused.c_str());
    const QString kept = QString::fromStdString(rec.last_text());
    const QString keptPrefix = QStringLiteral("The uploaded data are kept in '");
    QVERIFY2(kept.startsWith(keptPrefix) && kept.endsWith(QStringLiteral("'.")), qPrintable(kept));
    // Cuts the path out of the message: the prefix is skipped and the closing quote and full stop,
    // two characters, are dropped.
    const QString keptFile = kept.mid(keptPrefix.size()).chopped(2);
    // QFileInfo gives size 0 for a file that does not exist, so this checks both that the kept
    // file is there and that it has content.
    QVERIFY2(QFileInfo(keptFile).size() > 66, qPrintable(keptFile));
    // The contents prove that none of the earlier files was replaced, which their names alone
    // would not show.
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        QFile f(folder + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("earlier"));
    }
}

void TestShellUpload::exportNames()
{
    MsgRecorder rec;
    QTemporaryDir dir;
    auto shell = fileDesk(dir, rec);
    // Only the last extension is removed, in either case, and a name without one just gets ".csv".
    // Only the last pair of brackets turns into underscores: "a[1][2].Z2D" becomes "a[1]_2_.csv",
    // with the first pair kept.
    const struct {
        const char *file, *csv;
    } cases[] = {
        {"1A2B3_20130512143000.z2d", "1A2B3_20130512143000.csv"},
        {"1A2B3_20130512143000[1].z2d", "1A2B3_20130512143000_1_.csv"},
        {"a[1][2].Z2D", "a[1]_2_.csv"},
        {"dots.in.name.z2d", "dots.in.name.csv"},
        {"noextension", "noextension.csv"},
    };
    for (const auto &c : cases) {
        write_raw(dir.path() + QStringLiteral("/in/") + QLatin1String(c.file));
        uploads(*shell).viewAndExport(dir.path() + QStringLiteral("/in/") + QLatin1String(c.file));
        QVERIFY2(QFileInfo::exists(dir.path() + QStringLiteral("/EXPORT/") + QLatin1String(c.csv)), c.csv);
        QVERIFY(history_text(*shell).endsWith(QStringLiteral("-> Exported Data to '") +
                                              QString::fromLocal8Bit(global_exportpath) + QLatin1Char('/') +
                                              QLatin1String(c.csv) + QStringLiteral("'")));
    }
    // Both open flags and the viewer off: exported anyway, nothing opened, no viewer.
    QVERIFY(opened.isEmpty());
    QVERIFY(!viewer(*shell)->isVisible());
    QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
    shell->close();
}

void TestShellUpload::conversionErrorsAndOpenFlags()
{
    MsgRecorder rec;
    QTemporaryDir dir;
    auto shell = fileDesk(dir, rec);
    QString bad = write_raw(dir.path() + QStringLiteral("/in/bad.z2d"), true);
    // Built from the global path because the history shows the export folder in the form in which
    // the shell holds it.
    QString csv = QString::fromLocal8Bit(global_exportpath) + QStringLiteral("/bad.csv");

    // Errors with the viewer off: the viewer shows anyway; Cancel opens neither CSV nor plotix.
    set_flags(0, 1, 1);
    answer_next_dialog(QStringLiteral("Cancel"));
    uploads(*shell).viewAndExport(bad);
    QStringList lines = history_text(*shell).split(QLatin1Char('\n'));
    QStringList expected = {QStringLiteral("start"), QStringLiteral("-> View File '") + bad + QStringLiteral("'"),
                            QStringLiteral("-> Exported Data to '") + csv + QStringLiteral("'"),
                            QStringLiteral("-> Conversion Errors")};
    // The list is compared as a whole, so its order is fixed too: the file is viewed, then
    // exported, and only then are the errors reported. After Cancel no "Open" line may follow.
    QCOMPARE(lines, expected);
    QVERIFY(viewer(*shell)->isVisible());
    // With conversion errors the title carries no line count, unlike the title of the clean file
    // below.
    QCOMPARE(viewer(*shell)->ViewLabel->text(), QStringLiteral(" File: '") + bad + QStringLiteral("'"));
    QVERIFY(viewer(*shell)->Edit->toPlainText().contains(QStringLiteral("MEMORY ERROR")));
    QVERIFY(opened.isEmpty());

    // OK ignores the errors: the CSV file and the raw file for plotix are opened.
    named<QPlainTextEdit>(*shell, "HistoryMemo")->setPlainText(QStringLiteral("start"));
    answer_next_dialog(QStringLiteral("OK"));
    uploads(*shell).viewAndExport(bad);
    QVERIFY(
        history_text(*shell).endsWith(QStringLiteral("-> Conversion Errors\n-> Open CSV-File\n-> Open Plotix")));
    // The order counts: the CSV file is opened first, then the raw file itself is handed to
    // plotix.
    QCOMPARE(opened, (QStringList{csv, bad}));

    // A clean file with the viewer on: its title counts the lines; no question.
    viewer(*shell)->close();
    set_flags(1, 0, 1);
    opened.clear();
    QString good = write_raw(dir.path() + QStringLiteral("/in/good.z2d"));
    uploads(*shell).viewAndExport(good);
    QVERIFY(viewer(*shell)->isVisible());
    svc::snap(viewer(*shell), "view_data");
    QCOMPARE(viewer(*shell)->ViewLabel->text(), QStringLiteral(" File: '") + good + QStringLiteral("' (3 Lines)"));
    // The CSV flag is off now, so the raw file alone is handed over.
    QCOMPARE(opened, QStringList{good});
    QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
    viewer(*shell)->close();
    shell->close();
}

void TestShellUpload::exportErrorPaths()
{
    MsgRecorder rec;
    QTemporaryDir dir;
    auto shell = fileDesk(dir, rec);
    QString undecodable = dir.path() + QStringLiteral("/in/undecodable.z2d");
    {
        // Starts from a whole, readable file and spoils a single byte, so the decoder's refusal
        // has just this one cause.
        QByteArray bytes = QByteArray::fromStdString(rawtest::read_file(write_raw(undecodable).toStdString()));
        bytes[46] = 0;  // header B's magic
        // Closes at the end of this block, which brings the bytes to the disk before the shell
        // reads the file.
        QFile f(undecodable);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QString good = write_raw(dir.path() + QStringLiteral("/in/good.z2d"));
    // Here before prepares a case just before it runs, line is the text expected in the history
    // and may span two lines, and box is the text of the single error message. The last case
    // changes the global export path and therefore stands last.
    struct {
        const char *name;
        QString file;
        std::function<void()> before;
        QString line, box;
    } cases[] = {
        // After the Part's text with its code: what is wrong, in plain words.
        {"missing file", dir.path() + QStringLiteral("/in/none.z2d"), [] {},
         QStringLiteral("-> View File Error\n   The file cannot be opened: No such file or directory."),
         QStringLiteral("View File Error: '%1/in/none.z2d' (Code -1)").arg(dir.path())},
        {"undecodable record", undecodable, [] {},
         QStringLiteral(
             "-> View File Error\n   The device image in the file cannot be decoded: it is damaged or of "
             "an unknown kind."),
         QStringLiteral("Error -6 in temporary file 'zq_workd.tmp'")},
        {"export folder is a file", good,
         [&] {
             // A plain file where the folder should be makes the write fail with "Not a
             // directory". This works for a user with full rights too, for whom a write-protected
             // folder would be no obstacle.
             QFile f(dir.path() + QStringLiteral("/blocked"));
             f.open(QIODevice::WriteOnly);
             std::snprintf(global_exportpath, GL_PATH_SIZE, "%s",
                           qPrintable(dir.path() + QStringLiteral("/blocked")));
         },
         QStringLiteral("-> Export File Error"),
         QStringLiteral("Can't write to File '%1/blocked/good.csv' (Code -2)\nThe table cannot be written: Not a "
                        "directory.")
             .arg(dir.path())},
    };
    for (auto &c : cases) {
        rec.clear();
        c.before();
        named<QPlainTextEdit>(*shell, "HistoryMemo")->setPlainText(QStringLiteral("start"));
        uploads(*shell).viewAndExport(c.file);
        // The whole history is compared, so a failed step may not be followed by a line of a later
        // one, such as an export after a file that could not be viewed.
        QCOMPARE(history_text(*shell), QStringLiteral("start\n") + c.line);
        QCOMPARE(rec.boxes().size(), size_t(1));
        QCOMPARE(rec.boxes()[0].level, int(MSG_ERROR));
        QVERIFY2(QString::fromStdString(rec.last_text()) == c.box, rec.last_text().c_str());
    }
    // The path is global to the process; left pointing at the plain file it would spoil the
    // exports of the tests that follow.
    std::snprintf(global_exportpath, GL_PATH_SIZE, "./EXPORT");
    shell->close();
}

// The text viewer opens wholly on the screen, also beside a main window pushed to its corner,
// and no wider than the screen.
void TestShellUpload::viewerOpensOnTheScreen()
{
    MsgRecorder rec;
    QTemporaryDir dir;
    auto shell = fileDesk(dir, rec);
    // The available area leaves out panels and docks, which the viewer must not cover or disappear
    // under.
    const QRect area = shell->screen()->availableGeometry();
    // Only the window's upper left part, about 200 by 150 pixels, stays on the screen, so a viewer
    // placed beside it without correction would lie outside.
    shell->move(area.right() - 200, area.bottom() - 150);
    // Asks for 300 pixels more than the screen has; moving the viewer alone cannot make it fit, it
    // must also become narrower.
    viewer(*shell)->resize(area.width() + 300, 300);
    global_intview_flag = 1;
    uploads(*shell).viewAndExport(write_raw(dir.path() + QStringLiteral("/in/view.z2d")));
    QVERIFY(viewer(*shell)->isVisible());
    // frameGeometry includes the title bar and borders, so the window can still be moved and
    // closed with the mouse.
    QVERIFY(area.contains(viewer(*shell)->frameGeometry()));
    viewer(*shell)->close();
}

void TestShellUpload::dataFromDiskAndFileMode()
{
    MsgRecorder rec;
    QTemporaryDir dir;
    use_temporary_program_folder(dir);
    // File mode: the extension is compared without case; the parameters go to the history.
    QString file = write_raw(dir.path() + QStringLiteral("/in/1A2B3_20130101000000.Z2D"));
    {
        TFormShell shell({file});
        shell.show();
        // The file is handled only once the window is shown and events run, hence the wait instead
        // of a direct check.
        QVERIFY(wait_until([&] { return history_text(shell).contains(QStringLiteral("-> Exported")); }, 5000));
        QVERIFY(QFileInfo::exists(dir.path() + QStringLiteral("/EXPORT/1A2B3_20130101000000.csv")));
        QCOMPARE(QDir(dir.path() + QStringLiteral("/DATA/1A2B3/par")).entryList(QDir::Files).size(), 2);
        QCOMPARE(shell.windowTitle(), QStringLiteral("TAVO-Shell Wireless V2.06.01 Remote"));

        // Data from Disk: the file dialog starts in the data path; the record replaces the
        // current logger's, the logger buttons go off.
        QDir(dir.path() + QStringLiteral("/DATA/1A2B3/par")).removeRecursively();
        QString chosen = write_raw(dir.path() + QStringLiteral("/DATA/other.z2d"));
        // Files copied from other systems keep their upper-case names: listed all the same.
        for (const char *name : {"UPPER.Z2D", "Mixed.Z2d", "notes.txt", "other.z2p"})
            QFile(dir.path() + QStringLiteral("/DATA/") + QLatin1String(name)).open(QIODevice::WriteOnly);
        QString startFolder, shownFilter;
        QStringList listed;
        svc::on_next_modal<QFileDialog>([&](QFileDialog *d) {
            // Canonical paths are compared because the temporary folder may be reached through a
            // symbolic link.
            startFolder = QDir(d->directory()).canonicalPath();
            svc::snap(d, "open_data");
            listed = listed_files(d, 3);
            // fileTypeCombo and fileNameEdit are the object names inside Qt's own file dialog,
            // which is why the native dialog is switched off before the click.
            shownFilter = d->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))->currentText();
            d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(chosen);
            d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open)->click();
        });
        // The buttons are enabled first, so that the disabled Upload button below proves that
        // loading a file has switched them off.
        shell.EnableLoggerButtons(true);
        auto *open_data = shell.findChild<QFileDialog *>(QStringLiteral("OpenData"));
        open_data->setOption(QFileDialog::DontUseNativeDialog);
        uploads(shell).savedDataClick();
        QCOMPARE(startFolder, QDir(dir.path() + QStringLiteral("/DATA")).canonicalPath());
        // The three spellings of the extension are listed; notes.txt and other.z2p are filtered
        // out.
        QCOMPARE(listed, (QStringList{QStringLiteral("Mixed.Z2d"), QStringLiteral("UPPER.Z2D"),
                                      QStringLiteral("other.z2d")}));
        QCOMPARE(shownFilter, QStringLiteral("DU2-Data-Files (*.z2d)"));
        // The desktop's own dialog takes the patterns as they stand, with case.
        const QStringList others{QStringLiteral("notes.txt"), QStringLiteral("other.z2p")};
        // Applies the filter's patterns with case to the listed and the foreign names together:
        // the three data files must remain and the two others drop out.
        QCOMPARE(matched_with_case(open_data->nameFilters().value(0), listed + others), listed);
        QVERIFY(!named<QPushButton>(shell, "Upload")->isEnabled());
        QVERIFY(QFileInfo::exists(dir.path() + QStringLiteral("/EXPORT/other.csv")));
        // The folder follows the serial in the device record and not the file name: other.z2d has
        // its parameters stored under 1A2B3 as well.
        QCOMPARE(QDir(dir.path() + QStringLiteral("/DATA/1A2B3/par")).entryList(QDir::Files).size(), 2);
        QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
        shell.close();
    }

    // A file named from where the user stands: reading the settings moves into the program
    // folder, the file is still found, and the viewer is handed its full path.
    const QString here = QDir::currentPath();
    // write_raw returns the path it was given, so rel holds the full path in spite of its name.
    // The shell below gets only the relative part.
    const QString rel = write_raw(dir.path() + QStringLiteral("/stand/some/folder/file.z2d"));
    QVERIFY(QDir::setCurrent(dir.path() + QStringLiteral("/stand")));
    // Only the plotix flag is on, because the path handed to plotix is what shows how the relative
    // name was resolved.
    set_flags(0, 0, 1);
    shell::set_desktop_opener([this](const QString &p) { opened << p; });
    {
        TFormShell shell({QStringLiteral("some/folder/file.z2d")});
        shell.show();
        // This line comes after the export, so by then both the CSV file and the opened path can
        // be checked.
        QVERIFY(wait_until([&] { return history_text(shell).contains(QStringLiteral("-> Open Plotix")); }, 5000));
        QVERIFY(QFileInfo::exists(dir.path() + QStringLiteral("/EXPORT/file.csv")));
        QCOMPARE(opened, QStringList{rel});
        // The shell has changed the directory in the meantime, so the file can be found only if
        // its name was resolved before that.
        QCOMPARE(QDir::currentPath(), QDir(dir.path()).canonicalPath());
        QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
        shell.close();
    }
    QDir::setCurrent(here);
}

// A long upload in real time: the dialog shows bytes, speed and time left; Cancel keeps the
// bytes read as a partial raw file beside raw/, where nothing takes it for a whole upload.
void TestShellUpload::cancelledUploadShowsSpeedAndKeepsWhatWasRead()
{
    MsgRecorder rec;
    QTemporaryDir dir;
    // Uses a simulator of its own with 30000 lines, because the memories in WORLD are too short to
    // stop an upload halfway.
    auto sim = SimRunner::from_json(
        svc::world("868MHz", "3.00",
                   R"({ "serial": "01A2B3", "hello_interval_ms": 300, "channels": [)"
                   R"( { "type": 1, "unit": "oC", "signal": { "kind": "constant", "base": 20 } } ],)"
                   R"( "memory": { "lines": 30000, "end": "2013-05-12 14:30:00" } })"),
        {});
    QVERIFY2(sim->start(), sim->error().c_str());
    use_temporary_program_folder(dir);
    TFormShell shell({});
    shell.show();
    // Looks the logger up anew on each call and gives -1 while it is not listed; rows may shift as
    // loggers appear, so the number is not kept.
    const auto row = [&] {
        for (int i = 0; i < named<QListWidget>(shell, "LoggerList")->count(); ++i)
            if (named<QListWidget>(shell, "LoggerList")->item(i)->text().startsWith(QStringLiteral("#01A2B3")))
                return i;
        return -1;
    };
    QVERIFY(wait_until([&] { return row() >= 0; }, 15000));
    named<QListWidget>(shell, "LoggerList")->setCurrentRow(row());
    flow_of<shell::IdentifyFlow>(shell, "IdentifyFlow").click();
    QVERIFY(named<QPushButton>(shell, "Upload")->isEnabled());
    // The whole memory is expected, since nothing of it was uploaded before; it is noted now as
    // the measure for the labels and for the bytes kept.
    const qint64 expected = vp_dinfo.dyn.flash_sapos;

    QString before, during;
    svc::on_next_modal<TTransfer>([&](TTransfer *t) {
        before = t->BytesLabel->text();
        // Cancel must wait until the label shows a time left, since speed and time can only be
        // given after some bytes have arrived. The first text is saved before that.
        wait_until([&] { return t->BytesLabel->text().contains(QStringLiteral("left")); }, 15000);
        during = t->BytesLabel->text();
        svc::snap(t, "upload_progress");
        t->Cancel->click();
    });
    uploads(shell).uploadClick();
    // Sizes are shown in units of 1024 bytes with one decimal: 5000 bytes would read 4.9 kB.
    QCOMPARE(before, QStringLiteral("0.0 of %1 kB").arg(expected / 1024.0, 0, 'f', 1));
    // The minutes are optional in the pattern: both "1 min 5 s left" and "5 s left" are accepted.
    const QRegularExpression shown(
        QStringLiteral("^\\d+\\.\\d of %1 kB, \\d+\\.\\d kB/s, (\\d+ min )?\\d+ s left$")
            .arg(expected / 1024.0, 0, 'f', 1));
    QVERIFY2(shown.match(during).hasMatch(), qPrintable(during));

    const QString history = history_text(shell);
    // Group 1 is the number of data bytes kept and group 2 the path of the partial file.
    const QRegularExpression kept(QStringLiteral("-> (\\d+) Bytes read before the upload stopped are kept in '(") +
                                  QRegularExpression::escape(QString::fromLocal8Bit(global_datapath)) +
                                  QStringLiteral("/1A2B3/partial/1A2B3_\\d{14}\\.partial\\.z2d)'"));
    const QRegularExpressionMatch m = kept.match(history);
    QVERIFY2(m.hasMatch(), qPrintable(history));
    const qint64 bytes = m.captured(1).toLongLong();
    // More than nothing and less than the whole proves that the cancel came in the middle of the
    // transfer.
    QVERIFY(bytes > 0 && bytes < expected);
    // The partial file begins like a whole one, with the device image and a record for each
    // channel (size_lkan times anz_lkan), and ends after the bytes the message names.
    QCOMPARE(QFileInfo(m.captured(2)).size(),
             VP_MAP_SENSORDATA + qint64(vp_dinfo.osdata.size_lkan) * vp_dinfo.osdata.anz_lkan + bytes);
    QVERIFY(QDir(QString::fromLocal8Bit(global_datapath) + QStringLiteral("/1A2B3/raw")).isEmpty());
    // The work file is gone because its content now lies in the partial folder, so the next upload
    // has nothing to remove.
    QVERIFY(!QFileInfo::exists(QString::fromLocal8Bit(gl_workd)));
    // A cancel by the user is told as a message and not as an error.
    QCOMPARE(rec.boxes().back().level, int(MSG_MESSAGE));
    shell.close();
}

QTEST_MAIN(TestShellUpload)
#include "test_shell_upload.moc"
