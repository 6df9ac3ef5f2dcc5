// The manual's pictures of the desk program: its main windows against the simulator's demo world,
// saved into $TAVO_SCREENSHOT_DIR (tools/manual-pictures.sh puts them into docs/manual/pictures).
// Without that variable the cases are skipped: the pictures are for people, not for checking.
#include "TFormShell.h"
#include "TParameterForm.h"
#include "TSettingsForm.h"
#include "TUploadType.h"
#include "TViewForm.h"
#include "msg_recorder.h"
#include "shell_parameters.h"
#include "shell_test_support.h"
#include "shell_upload.h"
#include "test_setup_support.h"

#include <merix/merix.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

std::string demo_world()
{
    QFile f(QStringLiteral(TAVO_SOURCE_DIR "/tavosim/scenarios/demo.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// The size a user's screen gives the window, so the pictures read well on a page.
constexpr QSize kMainSize(900, 540);

}  // namespace

class TestManualPictures : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsSet("TAVO_SCREENSHOT_DIR"))
            QSKIP("set TAVO_SCREENSHOT_DIR to a folder for the pictures");
        // A clean folder of a readable name: the pictures show its paths, not a test's temporary one.
        QDir(folder_).removeRecursively();
        // The pictures of a manual in another language show the program in that language.
        svc::use_language(
            folder_,
            qEnvironmentVariable("TAVO_MANUAL_LANGUAGE", QStringLiteral("English")).toLatin1().constData());
        QVERIFY2(desk_->start(demo_world(), folder_), desk_->sim->error().c_str());
        desk_->shell->resize(kMainSize);
        QVERIFY(desk_->waitForLoggers(8));
        global_intview_flag = 1;
        global_shellview_flag = 0;
        global_plotix_flag = 0;
    }

    void mainWindowAndItsDialogs()
    {
        MsgRecorder rec;
        QVERIFY(desk_->identify(QStringLiteral("#01A2B3")));
        QTest::qWait(300);  // the list has its names and the lamp its colour
        svc::snap(desk_->shell.get(), "main_window");

        svc::on_next_modal<TUploadType>([](TUploadType *d) {
            svc::snap(d, "upload_type");
            d->Cancel->click();
        });
        flow_of<shell::UploadFlow>(*desk_->shell, "UploadFlow").uploadClick();

        svc::on_next_modal<TParameterForm>([](TParameterForm *d) {
            svc::snap(d, "parameters");
            d->reject();
        });
        flow_of<shell::ParametersFlow>(*desk_->shell, "ParametersFlow").parametersClick();

        svc::on_next_modal<TSettingsForm>([](TSettingsForm *d) {
            svc::snap(d, "setup");
            d->reject();
        });
        desk_->shell->SetupClick();
    }

    void builtInViewerAfterAnUpload()
    {
        MsgRecorder rec;
        QVERIFY(desk_->identify(QStringLiteral("#01B004")));  // nothing uploaded before: no question
        flow_of<shell::UploadFlow>(*desk_->shell, "UploadFlow").uploadClick();
        auto *view = desk_->shell->findChild<TViewForm *>(QStringLiteral("ViewForm"));
        QVERIFY(wait_until([&] { return view->isVisible(); }, 30000));
        view->resize(760, 420);
        QTest::qWait(100);
        svc::snap(view, "view_data");
    }

    void cleanupTestCase()
    {
        if (!qEnvironmentVariableIsSet("TAVO_SCREENSHOT_DIR")) return;  // the folder was never made
        desk_.reset();  // closes the window, which writes its files, before the folder goes
        QDir(folder_).removeRecursively();
    }

private:
    const QString folder_ = QDir::tempPath() + QStringLiteral("/TAVO-Shell");
    std::unique_ptr<svc::Desk> desk_ = std::make_unique<svc::Desk>();
};

QTEST_MAIN(TestManualPictures)
#include "test_manual_pictures.moc"
