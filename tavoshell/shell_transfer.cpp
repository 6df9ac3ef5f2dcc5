// Internet transfer of the raw files waiting in the folder in_ok under the data path: each goes
// to the server named in its own parameters and is deleted once the server confirmed it.
#include "TFormShell.h"

#include "shell_support.h"

#include <merix/atomic.hpp>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp_dinfo.h>
#include <merix/vp_raw.h>
#include <merix/web.h>

#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

constexpr int kPendingMax = 30;
constexpr int kServerConfirms = 1000;  // reply codes from here on confirm the upload
constexpr int kThreadStartMs = 1000;

QString pending_folder() { return QString::fromLocal8Bit(global_datapath) + QStringLiteral("/in_ok/"); }

// serial "_" stamp ".z2d": 19 characters from the first "_", exactly ".z2d" from the first ".".
bool is_pending_name(const QByteArray &name)
{
    int underscore = name.indexOf('_');
    int dot = name.indexOf('.');
    return underscore >= 0 && dot >= 0 && name.size() - underscore == 19 && name.mid(dot) == ".z2d";
}

// Puts the borrowed record back on every way out.
struct RecordGuard {
    std::unique_ptr<vp_dinfo_t> saved = std::make_unique<vp_dinfo_t>(vp_dinfo);
    ~RecordGuard() { vp_dinfo = *saved; }
};

}  // namespace

int TFormShell::ListPendingFiles()
{
    PendingFiles.clear();
    QDirIterator it(pending_folder(), QDir::Files | QDir::Hidden | QDir::System);
    std::vector<QByteArray> kept;
    while (it.hasNext()) {
        it.next();
        if (!is_pending_name(it.fileName().toLocal8Bit())) continue;
        if (static_cast<int>(kept.size()) == kPendingMax) break;  // the rest waits for a later round
        kept.push_back(it.filePath().toLocal8Bit());
    }
    // Plain byte order: by serial, then by time.
    std::sort(kept.begin(), kept.end());
    for (const QByteArray &p : kept) PendingFiles.append(QString::fromLocal8Bit(p));
    return static_cast<int>(PendingFiles.size());
}

int TFormShell::UploadFileToServer(const QString &path)
{
    RecordGuard guard;
    QByteArray file = path.toLocal8Bit();
    if (vp_read_raw(file.constData(), 1) > 0) {
        int r = vp_dinfo_extract(0);
        // A warning code still comes with a decoded record (the server settings are there).
        if (r != 0 && !(r > 0 && vp_dinfo.nodeinfo.valid)) {
            shell::coded_message(MSG_ERROR, shell::Code::Record, r, Tavo[LANG_TAVO_FILE_ERROR], r,
                                 file.constData());
            return -1;
        }
    }
    MainMessageDisplayFlag = 1;
    const vp_gsmdata_t &gsm = vp_dinfo.gsmdata;
    Message(MSG_MESSAGE, "Send File '%s' to:\n\nWebhost: '%s' Script:'%s'", file.constData(), gsm.webhost,
            gsm.webscript);
    int started = web_start();
    if (started < 0) {
        Message(MSG_ERROR, "%s", Tavo[LANG_TAVO_UPLOAD_PROGRESS]);
        return -1;
    }
    if (started == 0) shell::pause_ms(kThreadStartMs);
    if (web_prepare(gsm.webhost, gsm.webscript, file.constData(), "", "", gsm.webport) != 0) {
        MainMessageDisplay();
        return -1;
    }
    for (;;) {
        web_set_command(WEB_UPLOAD);
        ShowTransfer(QStringLiteral("Server Transfer"), 1);
        int result = mx::load(web_result), code = mx::load(web_rep_code);
        if (result == 0 && code >= kServerConfirms) {
            QMessageBox box(QMessageBox::Information, shell::tr_text(Tavo[LANG_TAVO_SERVER_OK_CAPTION]),
                            shell::tr_text(Tavo[LANG_TAVO_SERVER_OK]), QMessageBox::Ok, this);
            box.exec();
            return 0;
        }
        if (result == 0) Message(MSG_ERROR, Tavo[LANG_TAVO_SERVER_ERROR], code);
        msg_beep(MSG_BEEP_ERROR);
        if (msg_question(MSG_Q_RETRYCANCEL, Tavo[LANG_TAVO_SERVER_RETRY_CAPTION], Tavo[LANG_TAVO_SERVER_RETRY]) !=
            MSG_ID_RETRY) {
            AddHistory(shell::tr_text(Tavo[LANG_TAVO_H_SERVER_CANCELLED]));
            return -1;
        }
    }
}

void TFormShell::UploadPendingFiles()
{
    int n = ListPendingFiles();
    const QStringList files = PendingFiles;
    for (const QString &path : files) {
        QByteArray shown = path.toLocal8Bit();
        if (UploadFileToServer(path) != 0) {
            AddHistory(QString::asprintf("-> Internet-Upload FAILED ('%s')", shown.constData()));
            break;  // the rest stays for the next round
        }
        AddHistory(QString::asprintf("-> Internet-Upload OK ('%s')", shown.constData()));
        QFile::remove(path);
    }
    if (n > 0) AddHistory(QString());
}

void TFormShell::SendDirButClick(bool sender)
{
    if (sender) {
        // Each file lends its record to vp_dinfo: no list refresh, name cache or live data may
        // work on it meanwhile (the progress dialog lets the timer tick).
        bool ticking = ShellTimer->isActive();
        ShellTimer->stop();
        UploadPendingFiles();
        MainMessageDisplayFlag = 1;
        if (ticking) ShellTimer->start();
    }
    int n = ListPendingFiles();
    SendDirBut->setText(QString::asprintf("[%d] Files Ready for Internet Upload...", n));
    // Once shown, the buttons stay for the run.
    if (n > 0 || global_miniupload_flag) {
        SendDirBut->setVisible(true);
        OSDirBut->setVisible(true);
    }
    SendDirBut->setEnabled(n > 0);
    OSDirBut->setEnabled(n > 0);
}

void TFormShell::OSDirButClick() { shell::open_with_desktop(pending_folder()); }
