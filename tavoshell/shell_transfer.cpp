// Internet transfer of the raw files waiting in the folder in_ok under the data path: each goes
// to the server named in its own parameters and is deleted once the server confirmed it.
#include "TFormShell.h"

#include "TTransfer.h"
#include "shell_support.h"
#include "shell_texts.h"

#include <host/collect_internet.h>
#include <host/data_folder.h>
#include <host/web_transfer.h>

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

QString pending_folder() { return QString::fromLocal8Bit(host::pending_folder().c_str()); }

}  // namespace

int TFormShell::ListPendingFiles()
{
    PendingFiles.clear();
    for (const std::string &p : host::pending_files()) PendingFiles.append(QString::fromLocal8Bit(p.c_str()));
    return static_cast<int>(PendingFiles.size());
}

int TFormShell::UploadFileToServer(const QString &path)
{
    QByteArray file = path.toLocal8Bit();
    host::WebJob job;
    int code = 0;
    // A file without a record or without server settings has nowhere to go: said, not retried.
    if (const std::string why = host::raw_file_job(file.toStdString(), job, &code); !why.empty()) {
        if (code != 0)
            shell::coded_message(MSG_ERROR, shell::Code::Record, code, Tavo[LANG_TAVO_FILE_ERROR], code,
                                 file.constData());
        else Message(MSG_ERROR, "%s", why.c_str());
        return -1;
    }
    MainMessageDisplayFlag = 1;
    Message(MSG_MESSAGE, Desk[DESK_SEND_FILE], file.constData(), job.host.c_str(), job.script.c_str());
    for (;;) {
        switch (host::post_web_job(job)) {
        case host::WebPost::Ok: break;
        case host::WebPost::BadFile: MainMessageDisplay(); return -1;
        case host::WebPost::BadPort:
            Message(MSG_ERROR, Desk[DESK_BAD_PORT_IN], job.port, file.constData());
            return -1;
        case host::WebPost::Busy: Message(MSG_ERROR, "%s", Tavo[LANG_TAVO_UPLOAD_PROGRESS]); return -1;
        }
        ShowTransfer(shell::desk(DESK_SERVER_TRANSFER), TTransfer::kWebMode);
        const host::WebResult r = Transfer->webResult();
        if (r.completed && r.code >= host::kServerConfirms) {
            QMessageBox box(QMessageBox::Information, shell::tr_text(Tavo[LANG_TAVO_SERVER_OK_CAPTION]),
                            shell::tr_text(Tavo[LANG_TAVO_SERVER_OK]), QMessageBox::Ok, this);
            box.exec();
            return 0;
        }
        if (r.completed) Message(MSG_ERROR, Tavo[LANG_TAVO_SERVER_ERROR], r.code);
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
            AddHistory(shell::tr_fmt(Desk[DESK_H_WEB_FAILED], shown.constData()));
            break;  // the rest stays for the next round
        }
        AddHistory(shell::tr_fmt(Desk[DESK_H_WEB_OK], shown.constData()));
        QFile::remove(path);
    }
    if (n > 0) AddHistory(QString());
}

void TFormShell::SendDirButClick(bool sender)
{
    if (sender) {
        // Each file lends its record to vp_dinfo while its server is read: no list refresh, name
        // cache or live data may work meanwhile (the progress dialog lets the timer tick).
        bool ticking = ShellTimer->isActive();
        ShellTimer->stop();
        UploadPendingFiles();
        MainMessageDisplayFlag = 1;
        if (ticking) ShellTimer->start();
    }
    int n = ListPendingFiles();
    SendDirBut->setText(shell::tr_fmt(Desk[DESK_SEND_DIR], n));
    // Once shown, the buttons stay for the run.
    if (n > 0 || global_miniupload_flag) {
        SendDirBut->setVisible(true);
        OSDirBut->setVisible(true);
    }
    SendDirBut->setEnabled(n > 0);
    OSDirBut->setEnabled(n > 0);
}

void TFormShell::OSDirButClick() { shell::open_with_desktop(pending_folder()); }
