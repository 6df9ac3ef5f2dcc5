/*
 * Sends the waiting raw files to their servers and keeps two buttons of the window in step with
 * what is left. A click pauses the window's ticks, lists the folder, and hands the paths in turn
 * to uploadFileToServer until one fails. Its result 0 is what allows a file to be deleted. The
 * folder is then listed again, so the buttons show the files really left and not a running count.
 */
#include "shell_transfer.h"

#include "shell_desk.h"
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

namespace {

QString pending_folder() { return QString::fromLocal8Bit(host::pending_folder().c_str()); }

}  // namespace

namespace shell {

TransferFlow::TransferFlow(DeskWindow &desk, QPushButton *send, QPushButton *open_folder, QObject *parent)
    : QObject(parent), desk_(desk), send_(send), open_folder_(open_folder)
{
    setObjectName(QStringLiteral("TransferFlow"));
    connect(send_, &QPushButton::clicked, this, &TransferFlow::sendClick);
    // The folder is asked for at the click, not when the connection is made.
    connect(open_folder_, &QPushButton::clicked, this, [] { shell::open_with_desktop(pending_folder()); });
}

int TransferFlow::listPendingFiles()
{
    pending_.clear();
    for (const std::string &p : host::pending_files()) pending_.append(QString::fromLocal8Bit(p.c_str()));
    return static_cast<int>(pending_.size());
}

int TransferFlow::uploadFileToServer(const QString &path)
{
    QByteArray file = path.toLocal8Bit();
    host::WebJob job;
    int code = 0;
    // A file without a record or without server settings has nowhere to go: said, not retried.
    if (const std::string why = host::raw_file_job(file.toStdString(), job, &code); !why.empty()) {
        // A nonzero code goes out with the file's name in the coded box; with code 0 only the text
        // in why is shown.
        if (code != 0)
            shell::coded_message(MSG_ERROR, shell::Code::Record, code, Tavo[LANG_TAVO_FILE_ERROR], code,
                                 file.constData());
        else Message(MSG_ERROR, "%s", why.c_str());
        return -1;
    }
    MainMessageDisplayFlag = 1;
    Message(MSG_MESSAGE, Desk[DESK_SEND_FILE], file.constData(), job.host.c_str(), job.script.c_str());
    // Left only by return: the break after Ok ends just the switch, and a Retry posts the same job
    // again.
    for (;;) {
        switch (host::post_web_job(job)) {
        case host::WebPost::Ok: break;
        case host::WebPost::BadFile: MainMessageDisplay(); return -1;
        case host::WebPost::BadPort:
            Message(MSG_ERROR, Desk[DESK_BAD_PORT_IN], job.port, file.constData());
            return -1;
        case host::WebPost::Busy: Message(MSG_ERROR, "%s", Tavo[LANG_TAVO_UPLOAD_PROGRESS]); return -1;
        }
        const host::WebResult r = desk_.followWebInDialog(shell::desk(DESK_SERVER_TRANSFER));
        // A completed transfer alone is not enough. Only a code from kServerConfirms upwards
        // returns 0, and with it the caller deletes the file.
        if (r.completed && r.code >= host::kServerConfirms) {
            QMessageBox box(QMessageBox::Information, shell::tr_text(Tavo[LANG_TAVO_SERVER_OK_CAPTION]),
                            shell::tr_text(Tavo[LANG_TAVO_SERVER_OK]), QMessageBox::Ok, desk_.dialogParent());
            box.exec();
            return 0;
        }
        // A transfer that did not complete has no server code to show and goes straight to the
        // question.
        if (r.completed) Message(MSG_ERROR, Tavo[LANG_TAVO_SERVER_ERROR], r.code);
        msg_beep(MSG_BEEP_ERROR);
        if (msg_question(MSG_Q_RETRYCANCEL, Tavo[LANG_TAVO_SERVER_RETRY_CAPTION], Tavo[LANG_TAVO_SERVER_RETRY]) !=
            MSG_ID_RETRY) {
            desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_SERVER_CANCELLED]));
            return -1;
        }
    }
}

void TransferFlow::uploadPendingFiles()
{
    int n = listPendingFiles();
    // The loop walks a copy, since listPendingFiles clears pending_ each time it is called.
    const QStringList files = pending_;
    for (const QString &path : files) {
        QByteArray shown = path.toLocal8Bit();
        // If the second of three files fails, the first is already deleted, and the second and
        // third stay in the folder.
        if (uploadFileToServer(path) != 0) {
            desk_.addHistory(shell::tr_fmt(Desk[DESK_H_WEB_FAILED], shown.constData()));
            break;  // the rest stays for the next round
        }
        desk_.addHistory(shell::tr_fmt(Desk[DESK_H_WEB_OK], shown.constData()));
        QFile::remove(path);
    }
    if (n > 0) desk_.addHistory(QString());
}

void TransferFlow::sendClick()
{
    // Each file lends its record to vp_dinfo while its server is read: no list refresh, name
    // cache or live data may work meanwhile (the progress dialog lets the timer tick).
    const bool ticking = desk_.ticksRunning();
    desk_.pauseTicks(true);
    uploadPendingFiles();
    MainMessageDisplayFlag = 1;
    // Ticks that were already paused before the click stay paused.
    if (ticking) desk_.pauseTicks(false);
    showPending();
}

void TransferFlow::showPending()
{
    int n = listPendingFiles();
    send_->setText(shell::tr_fmt(Desk[DESK_SEND_DIR], n));
    // Once shown, the buttons stay for the run.
    if (n > 0 || global_miniupload_flag) {
        send_->setVisible(true);
        open_folder_->setVisible(true);
    }
    // With no files left, buttons already shown stay visible but disabled.
    send_->setEnabled(n > 0);
    open_folder_->setEnabled(n > 0);
}

}  // namespace shell
