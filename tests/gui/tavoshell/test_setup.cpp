// The program setup against the simulator: which service controls a dongle gets, the HF channel
// (spin buttons and the quietest channel), OK and Cancel, the language change that closes the
// program, firmware updates and what the main window does afterwards, all radios off and on,
// and the GPRS mail written into the terminal.
#include "TEchoDlg.h"
#include "TFormShell.h"
#include "firmware_builder.h"
#include "TPathSelForm.h"
#include "TSettingsForm.h"
#include "TTerminalForm.h"
#include "msg_recorder.h"
#include "shell_edit.h"
#include "shell_test_support.h"
#include "sim_runner.h"
#include "test_setup_support.h"

#include <host/engine_client.h>
#include <merix/atomic.hpp>
#include <merix/merix.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// The length counts the image alone. The tests below expect a transfer total of 1002 for an image
// of 1001 bytes and 600 for one of 600, so an odd length ends on an even count.
Bytes firmware_file(size_t len, uint32_t adr) { return fwtest::file(fwtest::image(len, 11), adr); }

// The file is closed when f goes out of scope, so its bytes are on disk before the caller gets the
// path to hand to a dialog.
QString put(const QTemporaryDir &dir, const char *name, const Bytes &bytes)
{
    QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    return path;
}

// isVisibleTo asks whether w would show if top did, so the answer depends on the hidden state of w
// and its parents below top, not on whether the window is on screen.
bool shown(QWidget *w, QWidget *top) { return w->isVisibleTo(top); }

}  // namespace

// QTest runs the private slots in the order of their declaration and calls init before each one.
// Every test but the first starts a desk of its own, yet the settings are globals of the process
// and outlive it.
class TestSetup : public QObject {
    Q_OBJECT
private slots:
    // Puts back the globals that an earlier test may have left changed: the identified logger, the
    // HF channel and the language. The number flags and the wake bit are not reset here, so a test
    // that changes them restores them itself.
    void init();
    void quietestChannelRule();
    void dongleDecidesWhichServiceControlsShow();
    void hfChannelSpinAndBestChannel();
    void okStoresTheSettingsCancelDropsThem();
    void languageChangeClosesTheProgram();
    void firmwareUpdateAndTheMainWindow();
    void firmwareFilesThatDoNotLoad();
    void allRadiosOffEmptiesTheList();
    void gprsMailIsWrittenIntoTheTerminal();
    void busyEngineRunsNoServiceCommand();
    void refusedPostChangesNoSetting();
};

void TestSetup::init()
{
    vp_dinfo_init();
    global_hf_kanal = 1;
    snprintf(gl_lang, GL_LANG_SIZE, "English");
}

// Calls the two static helpers with fixed scans, so it needs neither a desk nor a simulator.
void TestSetup::quietestChannelRule()
{
    // Channels count from 1 and the first of equal values wins: 50, 30, 30 gives channel 2 and 30,
    // 50, 30 gives channel 1. A difference of one is enough, as 80, 80, 79 gives channel 3.
    struct Case {
        int noise[3];
        int channel;
    } cases[] = {
        {{40, 40, 40}, 1}, {{50, 30, 30}, 2}, {{50, 30, 20}, 3}, {{30, 50, 30}, 1}, {{80, 80, 79}, 3},
    };
    for (const Case &c : cases) {
        // The noise to compare is the third value of each channel's row; the first two stay 0 so
        // that they cannot influence the choice.
        int scan[3][3] = {{0, 0, c.noise[0]}, {0, 0, c.noise[1]}, {0, 0, c.noise[2]}};
        QCOMPARE(TSettingsForm::LowestNoiseChannel(scan), c.channel);
    }
    // The row {40, 1, 80} tells the columns apart: the text shows the third value, 80, and not the
    // 40, and the 1 in the middle adds "(busy)".
    int busy[3][3] = {{12, 0, 12}, {40, 1, 80}, {30, 0, 30}};
    QCOMPARE(TSettingsForm::EnergyText(busy), QStringLiteral("Noise:  #1: 12  #2: 80 (busy)  #3: 30"));
}

void TestSetup::dongleDecidesWhichServiceControlsShow()
{
    // hf stands for the four channel controls and radios for the two buttons that switch all
    // radios off and on; each dongle here gets one group and not the other.
    struct Case {
        const char *band, *version;
        bool hf, radios;
    } cases[] = {
        {"2.4GHz", "1.99", true, false},
        {"868MHz", "2.00", false, true},
    };
    for (const Case &c : cases) {
        MsgRecorder rec;
        svc::Desk desk;
        QVERIFY2(desk.start(svc::world(c.band, c.version, svc::logger("01A2B3"))), desk.sim->error().c_str());
        TSettingsForm form(desk.shell.get());
        form.show();
        for (QWidget *w :
             std::initializer_list<QWidget *>{form.BestHF, form.ChannelLabel, form.CSpinHfChannel, form.HfChanNo})
            QCOMPARE(shown(w, &form), c.hf);
        if (c.hf) QCOMPARE(form.HfChanNo->text(), QStringLiteral("1"));
        svc::snap(&form, c.hf ? "setup_24ghz" : "setup_868mhz");
        QCOMPARE(shown(form.RadioShutdown, &form), c.radios);
        QCOMPARE(shown(form.RadioEnable, &form), c.radios);
        // No logger selected or identified yet.
        vp_dinfo_init();
        // The form is hidden and shown again after the reset, so that the states checked next are
        // those of a fresh showing without a logger.
        form.hide();
        form.show();
        QVERIFY(!form.OKButton->isEnabled());
        QVERIFY(!form.EchoButton->isEnabled());
        QVERIFY(!form.FirmwareButton->isEnabled());
        QVERIFY(!form.GSMActionButton->isEnabled());
        // Without a logger the GSM label is visible; gprsMailIsWrittenIntoTheTerminal checks that
        // it is hidden once a logger is identified. The terminal is the one service here that
        // needs no logger.
        QVERIFY(shown(form.GSMLabel, &form));
        QVERIFY(form.TerminalButton->isEnabled());
        form.hide();
    }
}

void TestSetup::hfChannelSpinAndBestChannel()
{
    // Three loggers each on channels 1 and 3, none on 2: channel 2 is the quietest.
    std::string loggers;
    const char *serials[] = {"100001", "100002", "100003", "100004", "100005", "100006"};
    // The second argument is the channel in the units of bk_kanal, where HF channel n is (n - 1) *
    // 100: 0 is channel 1, 100 is channel 2 and 200 is channel 3.
    for (int i = 0; i < 6; ++i) loggers += (i ? "," : "") + svc::logger(serials[i], i < 3 ? 0 : 200);
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("2.4GHz", "3.10", loggers)), desk.sim->error().c_str());
    // Only three of the six loggers are awaited, because the dongle listens on channel 1 and the
    // other three send on channel 3.
    QVERIFY(desk.waitForLoggers(3));
    TSettingsForm form(desk.shell.get());
    form.show();
    QVERIFY(!form.OKButton->isEnabled());

    // The channels form a ring: down from 1 goes to 3, and up from 3 goes back to 1. Each step
    // must move global_hf_kanal, the shown number and bk_kanal together.
    form.CSpinHfChannel->DownButton->click();
    QCOMPARE(global_hf_kanal, 3);
    QCOMPARE(form.HfChanNo->text(), QStringLiteral("3"));
    QCOMPARE(bk_kanal, 200);
    QCOMPARE(hello_total_list_size, 0);  // the loggers of the old channel are gone
    QVERIFY(form.OKButton->isEnabled());
    form.CSpinHfChannel->UpButton->click();
    QCOMPARE(global_hf_kanal, 1);
    QCOMPARE(bk_kanal, 0);

    // The quietest channel has none of the loggers heard now: asked first, Cancel stays.
    QVERIFY(wait_until([] { return mx::load(hello_user_list_size) == 3; }, 15000));
    rec.clear();
    // No answer is set in the recorder for this click, and the question then counts as cancelled:
    // the channel stays 1 although the scan found channel 2 quieter.
    form.BestHF->click();
    QCOMPARE(global_hf_kanal, 1);
    QCOMPARE(rec.questions().size(), size_t(1));
    QVERIFY2(QString::fromStdString(rec.questions()[0])
                 .startsWith(QStringLiteral(
                     "HF-Channel 2 is the quietest, but the 3 logger(s) heard now are on HF-Channel 1")),
             rec.questions()[0].c_str());
    rec.clear();
    // The answer has to be set before the click, because the question is asked and answered inside
    // it.
    rec.answer(MSG_ID_OK);
    form.BestHF->click();
    QCOMPARE(global_hf_kanal, 2);
    QCOMPARE(form.HfChanNo->text(), QStringLiteral("2"));
    QCOMPARE(form.EnergyLabel->text(), TSettingsForm::EnergyText(bk_energyscan));  // the values per channel
    QVERIFY(form.BestHF->isEnabled());
    QCOMPARE(bk_kanal, 100);
    QCOMPARE(rec.beeps(), std::vector<int>{MSG_BEEP_DEFAULT});
    // Already on the best channel: a simple beep and nothing else.
    rec.clear();
    form.BestHF->click();
    QCOMPARE(global_hf_kanal, 2);
    QCOMPARE(rec.beeps(), std::vector<int>{MSG_BEEP_SIMPLE});
    form.hide();
}

// Goes through three showings of one form: OK stores the changes, Cancel drops a new data path,
// and OK then stores that same path. What one showing stores is the starting point of the next.
void TestSetup::okStoresTheSettingsCancelDropsThem()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", svc::logger("01A2B3"))), desk.sim->error().c_str());
    // QByteArray makes its own copy of the text, so this still holds the old path after the global
    // has been overwritten.
    const QByteArray data = QByteArray(global_datapath);
    // Both flags start from a known 0, since each click below flips its box and the test then
    // expects 1. They are set back to 0 at the end for the tests that follow.
    global_germanfloat_flag = 0;
    global_miniupload_flag = 0;
    QCOMPARE(auto_wake_bit, 1);
    TSettingsForm form(desk.shell.get());

    form.show();
    QCOMPARE(form.DataPathEdit->text(), QString::fromLocal8Bit(data));
    QVERIFY(!form.OKButton->isEnabled());
    form.GermanFloat->click();
    QVERIFY(form.OKButton->isEnabled());
    form.MiniUpload->click();
    form.WakeFlagCheck->click();
    form.OKButton->click();
    QCOMPARE(form.Result, 1);
    // The globals are compared only after OK; the wake bit goes the other way, from 1 to 0,
    // because its box started checked.
    QCOMPARE(global_germanfloat_flag, 1);
    QCOMPARE(global_miniupload_flag, 1);
    QCOMPARE(auto_wake_bit, 0);

    // Browsing for another data path and cancelling keeps the old path.
    QString other = desk.dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(other);
    // Arms a handler for one path selector only, so it is called again before each click on the
    // browse button. The click does not return while the selector is open, which is why the
    // handler must be waiting beforehand.
    auto choose_other = [&] {
        svc::on_next_modal<TPathSelForm>([&](TPathSelForm *sel) {
            sel->setDirectory(other);
            svc::snap(sel, "path_selector");
            sel->OKButton->click();
        });
    };
    form.show();
    // Showing the form again resets Result to 0 and disables OK until something changes, so the
    // earlier OK cannot be taken for a new one.
    QCOMPARE(form.Result, 0);
    QVERIFY(!form.OKButton->isEnabled());
    choose_other();
    form.DataPathButton->click();
    QCOMPARE(form.DataPathEdit->text(), other);
    QVERIFY(form.OKButton->isEnabled());
    form.Cancel->click();
    QCOMPARE(QByteArray(global_datapath), data);
    // Cancel drops only the changes of this showing; the flag stored by the OK before stays 1.
    QCOMPARE(global_germanfloat_flag, 1);

    form.show();
    // The field is filled from the stored path again, not from the one chosen and dropped a moment
    // ago.
    QCOMPARE(form.DataPathEdit->text(), QString::fromLocal8Bit(data));
    choose_other();
    form.DataPathButton->click();
    form.WakeFlagCheck->click();
    form.OKButton->click();
    QCOMPARE(QString::fromLocal8Bit(global_datapath), other);
    QCOMPARE(auto_wake_bit, 1);
    global_germanfloat_flag = 0;
    global_miniupload_flag = 0;
}

void TestSetup::languageChangeClosesTheProgram()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", svc::logger("01A2B3"))), desk.sim->error().c_str());
    // The language file shipped beside the program, as an install puts it.
    QString shipped = QFileInfo(QStringLiteral(TAVOSHELL_BIN)).absolutePath() + QStringLiteral("/German.lng");
    // The copy is made before the setup opens, because the handler below looks for "German" in its
    // language list.
    QVERIFY(QFile::copy(shipped, desk.dir.filePath(QStringLiteral("German.lng"))));
    bool sameKeptOpen = false;
    // The handler runs while SetupClick is still waiting for the dialog, so its finding leaves
    // through a captured variable.
    svc::on_next_modal<TSettingsForm>([&](TSettingsForm *form) {
        QCOMPARE(form->ComboBox1->currentText(), QStringLiteral("English"));
        // Setting the index from code does not emit activated, which Qt keeps for a choice by the
        // user, so the test emits it by hand. Here the selection stays English, and the window
        // must stay open without a message.
        emit form->ComboBox1->activated(0);
        sameKeptOpen = form->isVisible() && rec.boxes().empty();
        int german = form->ComboBox1->findText(QStringLiteral("German"));
        form->ComboBox1->setCurrentIndex(german);
        emit form->ComboBox1->activated(german);
    });
    desk.shell->SetupClick();
    // A failed check inside the handler ends only the handler. The flag then stays false, as it
    // does when the handler never ran, and the test fails here.
    QVERIFY(sameKeptOpen);
    QCOMPARE(QString::fromStdString(rec.last_text()),
             QStringLiteral(
                 "Language changed to 'German'.\nRestart TAVO-Shell to activate.\nNow Closing TAVO-Shell..."));
    QVERIFY(!desk.shell->isVisible());
    QFile ini(desk.dir.filePath(QStringLiteral("tavoshell.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = ini.readAll().split('\n');
    // The language is the eleventh line of the ini file, index 10; the size is checked first so
    // that the index is valid.
    QVERIFY(lines.size() > 10);
    QCOMPARE(lines[10], QByteArray("German"));
}

void TestSetup::firmwareUpdateAndTheMainWindow()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", svc::logger("01A2B3"))), desk.sim->error().c_str());
    QVERIFY(desk.waitForLoggers(1));
    QVERIFY(desk.identify(QStringLiteral("#01A2B3")));
    QString fw = put(desk.dir, "fw.BIN", firmware_file(1001, USERCODE_LOGGER));

    // Only on HF channel 1.
    TSettingsForm form(desk.shell.get());
    form.show();
    // A bk_kanal of 100 stands for channel 2, where the update is refused before any file is asked
    // for. It goes back to 0 at once, as the real update below needs channel 1.
    bk_kanal = 100;
    form.FirmwareButton->click();
    bk_kanal = 0;
    QCOMPARE(QString::fromStdString(rec.last_text()), QStringLiteral("Command only possible for HF-Channel 1"));
    form.hide();
    rec.clear();

    svc::AutoAnswer ok;
    int updated = -1;
    svc::on_next_modal<TSettingsForm>([&](TSettingsForm *f) {
        // ChooseBinFile takes the place of the file dialog, so the update gets the prepared path
        // without a further window to answer.
        f->ChooseBinFile = [&](const QString &) { return fw; };
        f->FirmwareButton->click();
        // The value is read while the dialog is still open. The setup is then left with Cancel,
        // which must not keep the main window from reporting the update.
        updated = f->FirmwareUpdated;
        f->Cancel->click();
    });
    desk.shell->SetupClick();
    QCOMPARE(updated, 1);
    QCOMPARE(ok.titles(), (QStringList{QStringLiteral("Update Firmware!"), QStringLiteral("Update OK")}));
    // The warning and the success box are dialogs that AutoAnswer closes; the recorder sees the
    // other message boxes, and an update that works shows none of those.
    QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
    QCOMPARE(bk_transfer_total, 1002);
    QCOMPARE(named<QGroupBox>(*desk.shell, "HistoryFrame")->title(), QStringLiteral("Current Logger: <none>"));
    QVERIFY(!named<QPushButton>(*desk.shell, "Upload")->isEnabled());
    QVERIFY(history_text(*desk.shell).endsWith(QStringLiteral("\n\n-> Firmware Updated on Logger #01A2B3!\n")));
}

void TestSetup::firmwareFilesThatDoNotLoad()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", svc::logger("01A2B3"))), desk.sim->error().c_str());
    // A selected serial number is enough to enable the logger's firmware button, so this test does
    // not have to identify a logger over the radio.
    vp_dinfo.nodeinfo.sel_sno = 0x01A2B3;
    QString tiny = put(desk.dir, "tiny.BIN", Bytes{2, 0, 0, 0});
    QString dongle = put(desk.dir, "dongle.BIN", firmware_file(600, OSDATA));
    // The column updated is FirmwareUpdated after the click. It turns 1 once the warning for a
    // logger is accepted, even if the file is then refused as too small, and it stays 0 for a
    // dongle, also for one that was flashed.
    struct Case {
        const char *name;
        bool logger;         // the logger's button, else the dongle's
        const char *answer;  // to the warning
        QString file;
        int updated;
        QString box;  // the box shown, empty = none
    } cases[] = {
        {"cancelled", true, "Cancel", tiny, 0, {}},
        {"logger, too small", true, "OK", tiny, 1, QStringLiteral("Illegal file size ('%1'): 4 bytes!").arg(tiny)},
        {"dongle, too small", false, "OK", tiny, 0,
         QStringLiteral("Illegal file size ('%1'): 4 bytes!").arg(tiny)},
        {"dongle, flashed", false, "OK", dongle, 0, {}},
    };
    TSettingsForm form(desk.shell.get());
    // Firmware files copied from other systems may have any case.
    form.show();
    // The warning comes before the file dialog, so its answer is armed first; both are modal and
    // open inside the click passed to the next call.
    answer_next_dialog(QStringLiteral("OK"));
    DialogOffer offer = offer_of_next_file_dialog(QStringLiteral("BIN"), [&] { form.DongleUpdate->click(); });
    QCOMPARE(offer.matched, case_variants(QStringLiteral("BIN")));
    QCOMPARE(offer.shown, QStringLiteral("BIN (*.BIN)"));
    form.hide();
    for (const Case &c : cases) {
        rec.clear();
        form.show();
        bool chosen = false;
        // Besides supplying the file, this notes that the selection was reached at all: after
        // "Cancel" to the warning it must not be.
        form.ChooseBinFile = [&](const QString &) {
            chosen = true;
            return c.file;
        };
        answer_next_dialog(QString::fromLatin1(c.answer));
        QString done;  // the success box of a flashed dongle
        // The success box runs its own event loop inside the click below, so only something driven
        // by events can close it. The timer looks every 50 ms and acts on the title "Update OK"
        // alone, leaving the warning to answer_next_dialog.
        QTimer success;
        connect(&success, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->windowTitle() != QLatin1String("Update OK")) return;
            done = box->windowTitle() + QLatin1Char(':') + box->text();
            box->button(QMessageBox::Ok)->click();
        });
        success.start(50);
        (c.logger ? form.FirmwareButton : form.DongleUpdate)->click();
        QVERIFY2(done ==
                     (c.file == dongle ? QStringLiteral("Update OK:Update successfully downloaded.") : QString()),
                 c.name);
        QVERIFY2(chosen == (c.answer[0] == 'O'), c.name);
        QVERIFY2(form.FirmwareUpdated == c.updated, c.name);
        QVERIFY2(QString::fromStdString(rec.last_text()) == c.box, c.name);
        form.hide();
    }
    // The last case flashed the dongle with an image of 600 bytes, and the total is that of this
    // transfer.
    QCOMPARE(bk_transfer_total, 600);
}

void TestSetup::allRadiosOffEmptiesTheList()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "2.00", svc::logger("01A2B3") + "," + svc::logger("01A2B4"))),
             desk.sim->error().c_str());
    QVERIFY(desk.waitForLoggers(2));
    rec.clear();  // the recommendation to update the dongle
    TSettingsForm form(desk.shell.get());
    form.show();
    // The list must be empty as soon as the click returns, without a wait: switching the radios
    // off also drops the loggers already heard.
    form.RadioShutdown->click();
    QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
    QCOMPARE(hello_total_list_size, 0);
    form.RadioEnable->click();
    QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
    form.hide();
}

void TestSetup::gprsMailIsWrittenIntoTheTerminal()
{
    MsgRecorder rec;
    svc::Desk desk;
    // The extra text is appended to the fields of the logger's JSON object, hence the comma at its
    // start. It gives this logger a modem, which the other one lacks.
    std::string modem = svc::logger("01A2C0", 0, R"(, "gsm_typ": 2, "gsm": { "gsm_mode": 1 })");
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", svc::logger("01A2B3") + "," + modem)),
             desk.sim->error().c_str());
    QVERIFY(desk.waitForLoggers(2));
    TSettingsForm form(desk.shell.get());

    // The logger without a modem comes first: its echo button is enabled while the GSM button
    // stays disabled, so the later change comes from the modem and not from identifying alone.
    QVERIFY(desk.identify(QStringLiteral("#01A2B3")));
    form.show();
    QVERIFY(!shown(form.GSMLabel, &form));
    QVERIFY(!form.GSMActionButton->isEnabled());  // no modem
    QVERIFY(form.EchoButton->isEnabled());
    form.hide();

    QVERIFY(desk.identify(QStringLiteral("#01A2C0")));
    form.show();
    QVERIFY(form.GSMActionButton->isEnabled());
    form.GSMActionButton->click();
    QVERIFY(form.TerminalForm->isVisible());
    QVERIFY(form.OKButton->isEnabled());
    // The mail runs in the engine and its lines arrive one by one, so the test polls for up to 5
    // seconds. Only then are the first lines compared, as the list would otherwise still be
    // growing towards them.
    bool mailed = wait_until(
        [&] {
            return form.TerminalForm->lines()
                .join(QLatin1Char('|'))
                .contains(QStringLiteral("GPRS: Mail started"));
        },
        5000);
    QVERIFY2(mailed, qPrintable(form.TerminalForm->lines().join(QLatin1Char('|'))));
    QStringList lines = form.TerminalForm->lines();
    QCOMPARE(lines.value(0), QStringLiteral("<TAVO-Shell - Remote Service Terminal>"));
    QCOMPARE(lines.value(1), QStringLiteral("<Starting GSM Mail...>"));
    QVERIFY2(lines.contains(QStringLiteral("<Wake OK...>")), qPrintable(lines.join(QLatin1Char('|'))));
    svc::snap(&form, "setup_identified");
    svc::snap(form.TerminalForm, "terminal");
    // The terminal stays open after the setup closed; the next showing keeps OK enabled.
    form.hide();
    QVERIFY(form.TerminalForm->isVisible());
    form.show();
    QVERIFY(form.OKButton->isEnabled());
    // Hiding the setup does not hide the terminal, so it is closed separately.
    form.TerminalForm->close();
    form.hide();
}

// A command already running: the echo window does not open to follow (and cancel) it, and a
// firmware update that could not be posted is reported as failed, not as downloaded.
void TestSetup::busyEngineRunsNoServiceCommand()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("868MHz", "3.00", svc::logger("01A2B3"))), desk.sim->error().c_str());
    QVERIFY(desk.waitForLoggers(1));
    QVERIFY(desk.identify(QStringLiteral("#01A2B3")));
    QString fw = put(desk.dir, "fw.BIN", firmware_file(1001, USERCODE_LOGGER));
    TSettingsForm form(desk.shell.get());
    form.ChooseBinFile = [&](const QString &) { return fw; };
    form.show();
    QVERIFY(host::post_command(BK_ECHO) == host::Post::Ok);  // runs until cancelled
    // Waits for a first good transfer, so that the echo command is really running when the buttons
    // are clicked and not merely posted.
    QVERIFY(wait_until([] { return mx::load(bk_transfer_ok) > 0; }, 10000));

    rec.clear();
    bool echoShown = false;
    QTimer closeEcho;  // an echo window that opens is closed again
    // If the echo window did open, the click on EchoButton would not return. The timer then notes
    // it and closes it, so the test fails on echoShown instead of hanging.
    connect(&closeEcho, &QTimer::timeout, [&] {
        if (!form.EchoDlg->isVisible()) return;
        echoShown = true;
        form.EchoDlg->Cancel->click();
    });
    closeEcho.start(50);
    form.EchoButton->click();
    closeEcho.stop();
    QVERIFY(!echoShown);
    QCOMPARE(rec.beeps(), std::vector<int>{MSG_BEEP_ERROR});
    // The command posted above must still be running, which shows that the refused click did not
    // cancel it.
    QVERIFY(!host::engine_idle());

    svc::AutoAnswer ok;
    form.FirmwareButton->click();
    // Only the warning appears; an "Update OK" in this list would mean that a refused post was
    // taken for a finished update.
    QCOMPARE(ok.titles(), QStringList{QStringLiteral("Update Firmware!")});
    QCOMPARE(QString::fromStdString(rec.last_text()), QStringLiteral("Update failed"));
    // FirmwareUpdated is 1 although the update failed: it says that an update was begun, not that
    // it succeeded.
    QCOMPARE(form.FirmwareUpdated, 1);

    // The echo command does not end by itself, so it is cancelled and the engine awaited before
    // the form and the desk are destroyed.
    host::cancel_command();
    QVERIFY(wait_until([] { return host::engine_idle(); }, 10000));
    form.hide();
}

// The HF channel and the mode byte are what their commands read: while another command runs,
// the refused post leaves both (and the list, and the saved settings) as they were.
void TestSetup::refusedPostChangesNoSetting()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(desk.start(svc::world("2.4GHz", "3.10", svc::logger("01A2B3"))), desk.sim->error().c_str());
    QVERIFY(desk.waitForLoggers(1));
    TSettingsForm form(desk.shell.get());
    form.show();
    QVERIFY(host::post_command(BK_RADIO_TEST_ANSWER) == host::Post::Ok);  // runs until cancelled
    // The number is taken with the blocking command already posted and serves as the mark for the
    // list after the refused click.
    const int heard = mx::load(hello_total_list_size);

    rec.clear();
    // With an idle engine this click would go from channel 1 to 3, set bk_kanal to 200 and empty
    // the list. Refused, it changes none of them and gives one error beep.
    form.CSpinHfChannel->DownButton->click();
    QCOMPARE(global_hf_kanal, 1);
    QCOMPARE(mx::load(bk_kanal), 0);
    QCOMPARE(form.HfChanNo->text(), QStringLiteral("1"));
    QCOMPARE(mx::load(hello_total_list_size), heard);
    QCOMPARE(rec.beeps(), std::vector<int>{MSG_BEEP_ERROR});

    rec.clear();
    // The click unchecks the box, so an accepted OK would bring auto_wake_bit to 0. The post is
    // refused and the bit stays 1, while OK still closes with Result 1.
    form.WakeFlagCheck->click();
    form.OKButton->click();
    QCOMPARE(form.Result, 1);  // the other settings are taken
    QCOMPARE(mx::load(auto_wake_bit), 1);
    QCOMPARE(rec.beeps(), std::vector<int>{MSG_BEEP_ERROR});

    host::cancel_command();
    QVERIFY(wait_until([] { return host::engine_idle(); }, 10000));
}

// Supplies main with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestSetup)
#include "test_setup.moc"
