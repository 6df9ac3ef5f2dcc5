// Load to Disk, Data from Disk and the export step: raw files per logger under the data path,
// the CSV export, the built-in viewer, the spreadsheet application and plotix.
#include "TFormShell.h"

#include "TTransfer.h"
#include "TUploadType.h"
#include "TViewForm.h"
#include "shell_support.h"

#include <host/data_folder.h>
#include <host/export_step.h>
#include <host/file_move.h>
#include <host/raw_file_text.h>
#include <host/upload_file.h>

#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>
#include <merix/vp_raw.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>

#include <cstdio>
#include <memory>

namespace {

QByteArray local(const QString &s) { return s.toLocal8Bit(); }

std::string local_path(const QString &s) { return s.toLocal8Bit().toStdString(); }

// Runs one step of reading or converting a data file under the wait cursor: a full memory takes
// a moment. The boxes that follow get the normal cursor again.
template <class Step> auto busy(Step step)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto result = step();
    QApplication::restoreOverrideCursor();
    return result;
}

}  // namespace

void TFormShell::UploadClick()
{
    int command = BK_UPLOAD_FULL;
    vp_dinfo_extract(0);
    const vp_dyn_t &dyn = vp_dinfo.dyn;
    if (dyn.rtc_incpos != 0) {
        UploadType->Question->setText(shell::tr_fmt(Tavo[LANG_TAVO_UPLOAD_TYPE], static_cast<int>(dyn.flash_sapos),
                                                    static_cast<int>(dyn.flash_sapos - dyn.rtc_incpos)));
        UploadType->exec();
        if (UploadType->Choice == 2) return;
        if (UploadType->Choice == 1) command = BK_UPLOAD_NEW;
    }
    const unsigned sno = vp_dinfo.osdata.sno;
    const std::string stamp = host::pc_stamp();
    const std::string raw = host::raw_path(sno, stamp);
    // A memory larger than a raw file can carry is told before the transfer, not after it.
    if (!host::fits_raw_file(host::upload_bytes(command == BK_UPLOAD_NEW))) {
        AddHistory(shell::tr_text(Tavo[LANG_TAVO_H_UPLOAD_FAILED]));
        Message(MSG_ERROR, "The data to upload (%u Bytes) exceed what a raw file can hold (%d Bytes).",
                static_cast<unsigned>(host::upload_bytes(command == BK_UPLOAD_NEW)), VP_RAW_MEMORY_MAX);
        return;
    }
    host::make_folder(host::raw_folder(sno));

    const QString uploading = shell::tr_fmt(Tavo[LANG_TAVO_H_UPLOADING], raw.c_str());
    AddHistory(uploading);

    Transfer->ExpectedBytes = host::upload_bytes(command == BK_UPLOAD_NEW);
    const int result = TransferCommand(command, shell::tr_text(Tavo[LANG_TAVO_UPLOAD_PROGRESS])).bk;
    Transfer->ExpectedBytes = 0;  // also when the dialog never showed
    if (result == BK_NO_CONNECTION) {
        AddHistory(shell::tr_text(Tavo[LANG_TAVO_H_UPLOAD_NO_REPLY]));
        return;
    }
    if (result == BK_NO_DATA) {
        // No file was made; the progress dialog told why. The record holds the header just read.
        DropLastHistory(uploading);
        AddHistory(QStringLiteral("-> ") +
                   shell::tr_text(Bk_u[command == BK_UPLOAD_NEW ? LANG_BKU_NO_NEW_DATA : LANG_BKU_NO_DATA]));
        return;
    }
    if (result != 0) {
        AddHistory(shell::tr_text(Tavo[LANG_TAVO_H_UPLOAD_FAILED]));
        msg_beep(MSG_BEEP_ERROR);
        KeepPartialUpload(sno, stamp);
        return;
    }
    msg_beep(MSG_BEEP_DEFAULT);
    // The logger counts what was read as uploaded; the next offer starts from there.
    set_bigend_u32(vp_dinfo.map + VP_HA_RTC_INCPOS, vp_dinfo.dyn.flash_sapos);
    vp_dinfo.dyn.rtc_incpos = vp_dinfo.dyn.flash_sapos;
    const auto logger = std::make_unique<vp_dinfo_t>(vp_dinfo);
    // Never replaces an earlier upload; a data path on another disk gets a synced copy, and the
    // work file stays until the stored file is complete.
    const auto history = [this](const char *line) { AddHistory(shell::tr_text(line)); };
    std::string kept;
    switch (host::store_upload(raw, sno, stamp, history, nullptr, &kept)) {
    case host::Stored::Failed: Message(MSG_WARNING, "The uploaded data are kept in '%s'.", kept.c_str()); return;
    case host::Stored::CopyFailed: return;
    case host::Stored::Copied:
        SendDirButClick(false);
        host::announce_internet_copy(raw);
        break;
    case host::Stored::Ok: break;
    }
    ViewAndExportFile(QString::fromLocal8Bit(raw.c_str()));
    // The file holds the header as it was before the read; the logger is as the upload left it.
    vp_dinfo = *logger;
}

// The next upload begins by removing the work file: what a cancelled or broken upload read is
// moved to <data>/<SNO>/partial/<SNO>_<stamp>.partial.z2d. That folder lies beside raw/, whose
// ".z2d" files alone the collector's backlog and the raw files' chains read, and the name says
// it is no whole upload; Data from Disk still opens it.
void TFormShell::KeepPartialUpload(unsigned sno, const std::string &stamp)
{
    const QFileInfo work(QString::fromLocal8Bit(gl_workd));
    const qint64 image = VP_MAP_SENSORDATA + qint64(vp_dinfo.osdata.anz_lkan) * vp_dinfo.osdata.size_lkan;
    if (!work.exists() || work.size() <= image) return;
    const std::string folder = host::folder_of(host::raw_folder(sno)) + "/partial";
    const std::string path = folder + "/" + host::serial_text(sno) + "_" + stamp + ".partial.z2d";
    if (!host::make_folder(folder) || !host::move_file(gl_workd, path).ok) return;  // it stays the work file
    const QString line = QStringLiteral("-> %1 Bytes read before the upload stopped are kept in '%2'")
                             .arg(work.size() - image)
                             .arg(QString::fromLocal8Bit(path.c_str()));
    AddHistory(line);
    QByteArray text = line.mid(3).toLocal8Bit();
    Message(MSG_MESSAGE, "%s.", text.constData());
}

void TFormShell::ViewAndExportFile(const QString &raw_path, bool *decoded)
{
    if (decoded) *decoded = false;
    QByteArray raw = local(raw_path);
    const auto history = [this](const char *line) { AddHistory(shell::tr_text(line)); };
    // The box keeps the Part's text with its code; what is wrong with the file follows below it.
    std::string why;
    if (host::load_raw(raw.toStdString(), history, &why) != host::Export::Ok) {
        if (!why.empty()) AddHistory(QStringLiteral("   ") + QString::fromLocal8Bit(why.c_str()));
        return;
    }
    if (decoded) *decoded = true;
    const unsigned flags = host::export_flags();
    int c = busy([&] { return vp_raw_2_txt(gl_workx, flags | VP_TXT_SCREEN); });
    if (c < -1) {
        AddHistory(shell::tr_text(Tavo[LANG_TAVO_H_VIEW_ERROR_CONVERT]));
        Message(MSG_ERROR, Tavo[LANG_TAVO_CONVERT_ERROR], c);
        return;
    }
    int errors = c == -1 ? 1 : 0;
    QString title = c == -1 ? shell::tr_fmt(Tavo[LANG_TAVO_FILE], raw.constData())
                            : shell::tr_fmt(Tavo[LANG_TAVO_FILE_LINES], raw.constData(), c);
    if (global_intview_flag || errors) {
        busy([&] { return ViewForm->loadFile(QString::fromLocal8Bit(gl_workx)); });
        ViewForm->ViewLabel->setText(title);
        if (!ViewForm->isVisible()) shell::keep_on_screen(ViewForm, this);
        ViewForm->show();
        ViewForm->raise();
        AddHistory(shell::tr_fmt(Tavo[LANG_TAVO_H_VIEW_FILE], raw.constData()));
    }
    host::make_folder(global_exportpath);
    const std::string out_path = host::export_path(local_path(raw_path));
    const QString out = QString::fromLocal8Bit(out_path.c_str());
    QByteArray outb = local(out);
    int write_error = 0;
    int d = busy([&] { return host::write_table(out_path, flags, &write_error); });
    if (d < -1) {
        AddHistory(shell::tr_text(Tavo[LANG_TAVO_H_EXPORT_ERROR]));
        char text[400];
        std::snprintf(text, sizeof text, Tavo[LANG_TAVO_CANT_WRITE], outb.constData(), d);
        const std::string reason = host::table_write_problem(write_error);
        if (reason.empty()) Message(MSG_ERROR, "%s", text);
        else Message(MSG_ERROR, "%s\n%s", text, reason.c_str());
        return;
    }
    if (d == -1) ++errors;
    AddHistory(shell::tr_fmt(Tavo[LANG_TAVO_H_EXPORTED], outb.constData()));
    if (errors) {
        AddHistory(shell::tr_text(Tavo[LANG_TAVO_H_CONVERSION_ERRORS]));
        if (shell::confirm(this, QMessageBox::Warning, shell::tr_text(Tavo[LANG_TAVO_WARNING]),
                           shell::tr_text(Tavo[LANG_TAVO_CONVERSION_QUESTION])))
            errors = 0;
    }
    if (errors == 0 && global_shellview_flag) {
        AddHistory(shell::tr_text(Tavo[LANG_TAVO_H_OPEN_CSV]));
        shell::open_with_desktop(out);
    }
    if (errors == 0 && global_plotix_flag) {
        AddHistory(shell::tr_text(Tavo[LANG_TAVO_H_OPEN_PLOTIX]));
        shell::open_raw_file_in_viewer(raw_path);
    }
}

void TFormShell::SavedDataClick()
{
    OpenData->setDirectory(QString::fromLocal8Bit(global_datapath));
    if (OpenData->exec() != QDialog::Accepted || OpenData->selectedFiles().isEmpty()) return;
    QString file = OpenData->selectedFiles().constFirst();
    EnableLoggerButtons(false);
    bool decoded = false;
    ViewAndExportFile(file, &decoded);
    if (decoded) SaveParameters(0);
}
