#include "shell_parameters.h"

#include "TCoefficientsForm.h"
#include "TParameterForm.h"
#include "shell_desk.h"
#include "shell_loggerlist.h"
#include "shell_support.h"
#include "shell_texts.h"

#include <host/data_folder.h>
#include <host/parameter_fields.h>
#include <host/web_transfer.h>

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <QApplication>
#include <QMessageBox>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t CHANGED_FOR_SERVER = 123;
constexpr uint8_t CHANGED_FOR_LOGGER = 255;
constexpr int ONLY_EXTRA_FLAG = 100000;  // change count of a commit that touched dyn.extra_flag alone

QString stamp_text(uint32_t cookie)
{
    htime t;
    sek_2_datum(cookie, &t);
    return QString::fromLatin1(get_htime_str(3, &t));
}

// The folder of a server script, with its separator: "/data/" of "/data/upload.php".
QString script_folder(const QString &script)
{
    int cut = script.lastIndexOf(QLatin1Char('/'));
    if (cut < 0) cut = script.lastIndexOf(QLatin1Char('\\'));
    return cut < 0 ? QString() : script.left(cut + 1);
}

// After a successful write no block of the area is pending: each dirty one was delivered, or is a
// modem block of a logger without modem that the write leaves to the logger. Left set, every later
// measurement would count them as a change and write again under a new stamp.
void forget_delivered_blocks()
{
    vp_dinfo.dyn.dirty_bits = 0;
    set_bigend_u32(vp_dinfo.map + VP_HB_DIRTY_BITS, 0);
}

// The identification reads no modem blocks from a logger without modem (unless the optional
// internet upload is on), and the write leaves them out: the writer's rule.
bool modem_blocks_unread() { return vp_dinfo.osdata.gsm_typ == 0 && !global_miniupload_flag; }

// Their bytes in the record are a stand-in that differs from the encoding of the same fields, so
// every measurement counted them as a change and wrote a new stamp. Give the stand-in its encoded
// form first; every other byte, the dirty mask and the stamp stay as they are.
void align_unread_modem_blocks()
{
    if (!modem_blocks_unread()) return;
    static uint8_t before[VP_MAP_SIZE];
    std::memcpy(before, vp_dinfo.map, sizeof before);
    const uint32_t dirty = vp_dinfo.dyn.dirty_bits;
    vp_dinfo_compose(2);
    uint8_t modem[VP_GSMDATA_SIZE];
    std::memcpy(modem, vp_dinfo.map + VP_MAP_GSMDATA, sizeof modem);
    std::memcpy(vp_dinfo.map, before, sizeof before);
    std::memcpy(vp_dinfo.map + VP_MAP_GSMDATA, modem, sizeof modem);
    vp_dinfo.dyn.dirty_bits = dirty;
}

bool ask_retry(const char *caption, const char *text)
{
    return msg_question(MSG_Q_RETRYCANCEL, caption, text) == MSG_ID_RETRY;
}

}  // namespace

namespace shell {

ParametersFlow::ParametersFlow(DeskWindow &desk, LoggerListFlow &loggers, const QString &view_file,
                               QWidget *window)
    : QObject(window), desk_(desk), loggers_(loggers), window_(window), view_file_(view_file)
{
    setObjectName(QStringLiteral("ParametersFlow"));
}

// The script that takes parameters lies next to the logger's upload script: /data/upload.php
// gives /data/cmd2.php. Only a dot in the file name starts the extension.
QString ParametersFlow::parameterScript(const QString &upload_script)
{
    QString folder = script_folder(upload_script);
    QString name = upload_script.mid(folder.size());
    int dot = name.lastIndexOf(QLatin1Char('.'));
    QString ext = dot < 0 ? QStringLiteral(".php") : name.mid(dot);
    return folder + QStringLiteral("cmd2") + ext;
}

void ParametersFlow::remoteStart()
{
    remote_file_read_ = true;
    QByteArray file = view_file_.toLocal8Bit();
    int r = vp_read_par(file.constData());
    if (r == -1) {
        Message(MSG_ERROR, Tavo[LANG_TAVO_CANT_OPEN_FILE], file.constData());
        return;
    }
    if (r != 0) {
        shell::coded_message(MSG_ERROR, shell::Code::Par, r, Tavo[LANG_TAVO_FILE_ERROR], r, file.constData());
        return;
    }
    if (!vp_dinfo.nodeinfo.valid) {
        Message(MSG_ERROR, Tavo[LANG_TAVO_PARAM_FILE_INVALID], file.constData());
        return;
    }
    desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_VIEW_PARAM_FILE]));
    if (vp_dinfo.dyn.dirty_bits != 0 || vp_dinfo.dyn.extra_flag != 0)
        Message(MSG_WARNING, "%s", Tavo[LANG_TAVO_PENDING_CHANGES]);
    warnOfValuesOutOfRange(file.constData());
    // Taken before the editor can change them: the file goes back where it came from.
    remote_script_ = shell::tr_field(vp_dinfo.gsmdata.webscript);
    remote_host_ = shell::tr_field(vp_dinfo.gsmdata.webhost);
    parametersClick();
}

// Damaged bytes of a parameter file still decode, into values that no window would write (a
// period of 3 billion seconds, a name of control characters): the user is told before the
// editor can send them on. The limits are those of the fields' read-back.
void ParametersFlow::warnOfValuesOutOfRange(const char *file)
{
    constexpr int kListed = 5;  // a message box holds about 350 characters
    std::string listed;
    int wrong = 0;
    for (const host::ParameterLine &l : host::parameter_lines(vp_dinfo)) {
        if (!l.settable) continue;
        const std::string why = host::check_parameter(vp_dinfo, l.key, l.value);
        if (why.empty()) continue;
        if (++wrong <= kListed) listed += "- " + l.key + " = " + l.value + "\n";
    }
    // The text file shows control characters as blanks: the names and units are looked at as stored.
    const auto control = [](const char *text, size_t size) {
        for (size_t i = 0; i < size && text[i]; ++i)
            if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F) return true;
        return false;
    };
    std::vector<std::string> texts;
    if (control(vp_dinfo.userdata.loggername, sizeof vp_dinfo.userdata.loggername))
        texts.push_back("userdata.loggername");
    for (int c = 0; c < vp_dinfo.osdata.anz_lkan && c < MAXLKAN; ++c)
        if (control(vp_dinfo.sensordata[c].einheit, sizeof vp_dinfo.sensordata[c].einheit))
            texts.push_back("sensordata[" + std::to_string(c) + "].einheit");
    for (const std::string &key : texts)
        if (++wrong <= kListed) listed += "- " + key + ": " + Desk[DESK_PAR_CONTROL_CHARS] + "\n";
    if (wrong == 0) return;
    if (wrong > kListed) {
        char more[80];
        std::snprintf(more, sizeof more, Desk[DESK_PAR_MORE], wrong - kListed);
        listed += std::string(more) + "\n";
    }
    Message(MSG_WARNING, Desk[DESK_PAR_FILE_LIMITS], file, wrong, listed.c_str());
}

void ParametersFlow::parametersClick()
{
    if (fileMode() && !remote_file_read_) {
        remoteStart();
        return;
    }
    if (!vp_dinfo.nodeinfo.valid) return;
    if (!parameter_form_) parameter_form_ = new TParameterForm(window_);
    parameter_form_->Remote = fileMode() ? 1 : 0;
    parameter_form_->exec();
    if (parameter_form_->Result == 1) {
        writeParameters(fileMode());
        if (fileMode()) { desk_.closeSoon(true); }
    } else if (fileMode()) {
        desk_.closeSoon(false);  // ends the program about 1.5 s later
    }
}

int ParametersFlow::writeParameters(bool remote)
{
    if (!remote) align_unread_modem_blocks();
    int c = vp_dinfo_compose(0);
    if (c == 0) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_PARAMS_UNMODIFIED]));
        return 1;
    }
    if (c == ONLY_EXTRA_FLAG) {
        vp_dinfo_compose(2);
    } else {
        vp_dinfo.userdata.general_change_flag = remote ? CHANGED_FOR_SERVER : CHANGED_FOR_LOGGER;
        vp_dinfo_compose(1);
    }
    return remote ? sendToServer() : sendToLogger();
}

int ParametersFlow::sendToServer()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    host::save_parameters(host::ParameterPlace::WorkFile);
    const QByteArray work = QByteArray::fromStdString(host::parameter_work_path());
    if (vp_read_par(work.constData()) != 0) {
        QApplication::restoreOverrideCursor();
        Message(MSG_ERROR, Tavo[LANG_TAVO_FILE_READ], work.constData());
        return -1;
    }
    QString script = parameterScript(remote_script_);
    QByteArray host = remote_host_.toUtf8(), path = script.toUtf8();
    const host::WebJob job{host.toStdString(), path.toStdString(), work.toStdString(), remote_port_};
    QApplication::restoreOverrideCursor();
    QString folder = script_folder(script);
    while (folder.startsWith(QLatin1Char('/')) || folder.startsWith(QLatin1Char('\\'))) folder.remove(0, 1);
    folder.chop(folder.isEmpty() ? 0 : 1);
    QByteArray shown = folder.toUtf8();
    for (;;) {
        // The file is read again for every try: a failed read is the library's message.
        switch (host::post_web_job(job)) {
        case host::WebPost::Ok: break;
        case host::WebPost::BadFile: MainMessageDisplay(); return -1;
        case host::WebPost::BadPort: Message(MSG_ERROR, Desk[DESK_BAD_PORT], job.port); return -1;
        case host::WebPost::Busy: Message(MSG_ERROR, "%s", Tavo[LANG_TAVO_UPLOAD_PROGRESS]); return -1;
        }
        const host::WebResult r = desk_.followWebInDialog(
            shell::tr_fmt(Tavo[LANG_TAVO_TRANSFER_TO], host.constData(), shown.constData()));
        if (r.completed && r.code >= host::kServerConfirms) {
            QMessageBox box(QMessageBox::Information, shell::tr_text(Tavo[LANG_TAVO_SERVER_OK_CAPTION]),
                            shell::tr_text(Tavo[LANG_TAVO_SERVER_OK]), QMessageBox::Ok, window_);
            box.exec();
            QByteArray stamp = stamp_text(vp_dinfo.userdata.cookie).toLatin1();
            desk_.addHistory(shell::tr_fmt(Tavo[LANG_TAVO_H_SERVER_OK], stamp.constData()));
            return 0;
        }
        // A failed transfer has said why in the progress dialog.
        if (r.completed) Message(MSG_ERROR, Tavo[LANG_TAVO_SERVER_ERROR], r.code);
        msg_beep(MSG_BEEP_ERROR);
        if (!ask_retry(Tavo[LANG_TAVO_SERVER_RETRY_CAPTION], Tavo[LANG_TAVO_SERVER_RETRY])) {
            desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_SERVER_CANCELLED]));
            return -1;
        }
    }
}

int ParametersFlow::sendToLogger()
{
    for (;;) {
        window_->repaint();
        int r;
        if (vp_dinfo.nodeinfo.valid) {
            r = desk_.runCommand(BK_PARAM_WRITE, Tavo[LANG_TAVO_WRITE_CAPTION], 50);
        } else {
            // A new serial: the whole parameter area goes to the logger under its old one.
            r = desk_.runCommand(BK_FIRMWARE, Tavo[LANG_TAVO_WRITE_OSDATA_CAPTION], 50, [] {
                MRX_bin.binary_buf = vp_dinfo.map + VP_MAP_PARAM;
                MRX_bin.bin_adr = OSDATA;
                MRX_bin.bin_len =
                    VP_PARAM_FIXED_SIZE + uint32_t(vp_dinfo.osdata.anz_lkan) * vp_dinfo.osdata.size_lkan;
            });
            MRX_bin.bin_len = 0;
            if (r == 0) {
                vp_dinfo.nodeinfo.valid = 1;
                vp_dinfo.nodeinfo.sel_sno = 0;
            }
        }
        if (r == 0) {
            forget_delivered_blocks();
            msg_beep(MSG_BEEP_DEFAULT);
            QByteArray stamp = stamp_text(vp_dinfo.userdata.cookie).toLatin1();
            desk_.addHistory(shell::tr_fmt(Tavo[LANG_TAVO_H_PARAMS_WRITTEN], stamp.constData()));
            host::save_parameters(host::ParameterPlace::History);
            loggers_.storeLoggerName();
            host::save_parameters(host::ParameterPlace::NameCache);
            return 0;
        }
        if (!ask_retry(Tavo[LANG_TAVO_WRITE_RETRY_CAPTION], Tavo[LANG_TAVO_WRITE_RETRY])) {
            desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_CANCELLED]));
            // The logger's state is unknown now: identify it before anything else is sent.
            desk_.enableLoggerButtons(false);
            return -1;
        }
    }
}

void ParametersFlow::coefficientsClick()
{
    if (mx::load(bk_kanal) != 0) {
        Message(MSG_ERROR, "%s", Desk[DESK_HF1_ONLY]);
        return;
    }
    if (!vp_dinfo.nodeinfo.valid) return;
    const uint32_t s0 = vp_dinfo.osdata.sno;
    if (!coefficients_form_) coefficients_form_ = new TCoefficientsForm(window_);
    coefficients_form_->exec();
    if (coefficients_form_->WriteRequested == 0) return;
    const uint32_t s1 = vp_dinfo.osdata.sno;
    if (s1 != s0) {
        QMessageBox box(QMessageBox::Warning, shell::desk(DESK_SNO_CHANGE_CAPTION),
                        shell::tr_fmt(Desk[DESK_SNO_CHANGE], s0, s1), QMessageBox::Ok | QMessageBox::Cancel,
                        window_);
        if (box.exec() != QMessageBox::Ok) return;
        // The logger still answers under its old serial: send the factory block as a whole.
        vp_dinfo.nodeinfo.sel_sno = s0;
        vp_dinfo.nodeinfo.valid = 0;
    } else if (!shell::confirm(window_, QMessageBox::Warning, shell::desk(DESK_COEFF_WRITE_CAPTION),
                               shell::tr_fmt(Desk[DESK_COEFF_WRITE], s0), true)) {
        // As for a refused serial change: nothing is written.
        return;
    }
    writeParameters(false);
}

}  // namespace shell
