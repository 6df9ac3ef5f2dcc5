// Load to Disk, Data from Disk and the export step: raw files per logger under the data path,
// the CSV export, the built-in viewer, the spreadsheet application and plotix.
#include "TFormShell.h"

#include "TUploadType.h"
#include "TViewForm.h"
#include "shell_support.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>

namespace {

QByteArray local(const QString &s) { return s.toLocal8Bit(); }

unsigned export_flags()
{
    unsigned f = 0;
    if (global_germanfloat_flag) f |= VP_TXT_DECIMAL_COMMA;
    if (global_extinfo_flag) f |= VP_TXT_EVENTS | VP_TXT_ALARMS;
    return f;
}

// The export name: the raw file's name, its last "[" and "]" as "_", extension ".csv".
QString export_name(const QString &raw_path)
{
    int cut = raw_path.lastIndexOf(QLatin1Char('\\'));
    if (cut < 0) cut = raw_path.lastIndexOf(QLatin1Char('/'));
    QString name = raw_path.mid(cut + 1);
    int open = name.lastIndexOf(QLatin1Char('['));
    if (open >= 0) name[open] = QLatin1Char('_');
    int close = name.lastIndexOf(QLatin1Char(']'));
    if (close >= 0) name[close] = QLatin1Char('_');
    int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
    return name + QStringLiteral(".csv");
}

// Copies a file byte for byte; the path that could not be opened, or empty on success. A copy
// that could not be written whole is removed, so that no cut file waits for the upload.
QString copy_file(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return from;
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return to;
    QByteArray bytes = in.readAll();
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        out.remove();
        return to;
    }
    return QString();
}

// Runs one step of reading or converting a data file under the wait cursor: a full memory takes
// a moment. The boxes that follow get the normal cursor again.
template <class Step> auto busy(Step step)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto result = step();
    QApplication::restoreOverrideCursor();
    return result;
}

} // namespace

void TFormShell::UploadClick()
{
    int command = BK_UPLOAD_FULL;
    vp_dinfo_extract(0);
    const vp_dyn_t &dyn = vp_dinfo.dyn;
    if (dyn.rtc_incpos != 0) {
        UploadType->Question->setText(shell::tr_fmt(Tavo[120], static_cast<int>(dyn.flash_sapos),
                                                        static_cast<int>(dyn.flash_sapos - dyn.rtc_incpos)));
        UploadType->exec();
        if (UploadType->Choice == 2) return;
        if (UploadType->Choice == 1) command = BK_UPLOAD_NEW;
    }
    unsigned sno = vp_dinfo.osdata.sno;
    QDir().mkpath(QString::asprintf("%s/%X/raw", global_datapath, sno));
    htime now;
    get_pc_time(&now);
    QString stamp = QString::fromLatin1(get_htime_str(3, &now));
    QString raw = QString::asprintf("%s/%X/raw/%X_", global_datapath, sno, sno) + stamp + QStringLiteral(".z2d");
    QByteArray rawb = local(raw);
    AddHistory(shell::tr_fmt(Tavo[121], rawb.constData()));

    bk_set_command(command);
    ShowTransfer(shell::tr_text(Tavo[122]));
    int result = mx::load(bk_result);
    if (result == BK_NO_CONNECTION) {
        AddHistory(shell::tr_text(Tavo[123]));
        return;
    }
    if (result == BK_NO_DATA) return;
    if (result != 0) {
        AddHistory(shell::tr_text(Tavo[124]));
        msg_beep(MSG_BEEP_ERROR);
        return;
    }
    msg_beep(MSG_BEEP_DEFAULT);
    // Never replaces an earlier upload, and also moves the file to a data path on another disk.
    if (!QFile::rename(QString::fromLocal8Bit(gl_workd), raw)) {
        AddHistory(shell::tr_text(Tavo[125]));
        Message(MSG_ERROR, Tavo[126], rawb.constData());
        return;
    }
    if (global_miniupload_flag && vp_dinfo.gsmdata.webhost[0] && vp_dinfo.gsmdata.webscript[0]) {
        QDir().mkpath(QString::asprintf("%s/in_ok", global_datapath));
        QString copy = QString::asprintf("%s/in_ok/%X_", global_datapath, sno) + stamp + QStringLiteral(".z2d");
        QString failed = copy_file(raw, copy);
        if (!failed.isEmpty()) {
            QByteArray f = local(failed);
            Message(MSG_ERROR, Tavo[31], f.constData());
            return;
        }
        SendDirButClick(false);
        Message(MSG_MESSAGE, "Added '%s' to '..\\in_ok\\'", rawb.constData());
    }
    ViewAndExportFile(raw);
}

void TFormShell::ViewAndExportFile(const QString &raw_path, bool *decoded)
{
    if (decoded) *decoded = false;
    QByteArray raw = local(raw_path);
    int n = busy([&] { return vp_read_raw(raw.constData(), 1); });
    if (n < 1) {
        AddHistory(shell::tr_text(Tavo[85]));
        Message(MSG_ERROR, Tavo[86], raw.constData(), n);
        return;
    }
    int r = vp_dinfo_extract(0);
    if (r != 0) {
        AddHistory(shell::tr_text(Tavo[83]));
        Message(MSG_ERROR, Tavo[84], r);
        return;
    }
    if (decoded) *decoded = true;
    unsigned flags = export_flags();
    int c = busy([&] { return vp_raw_2_txt(gl_workx, flags | VP_TXT_SCREEN); });
    if (c < -1) {
        AddHistory(shell::tr_text(Tavo[81]));
        Message(MSG_ERROR, Tavo[82], c);
        return;
    }
    int errors = c == -1 ? 1 : 0;
    QString title = c == -1 ? shell::tr_fmt(Tavo[70], raw.constData())
                            : shell::tr_fmt(Tavo[71], raw.constData(), c);
    if (global_intview_flag || errors) {
        busy([&] { return ViewForm->loadFile(QString::fromLocal8Bit(gl_workx)); });
        ViewForm->ViewLabel->setText(title);
        ViewForm->show();
        ViewForm->raise();
        AddHistory(shell::tr_fmt(Tavo[72], raw.constData()));
    }
    QDir().mkpath(QString::fromLocal8Bit(global_exportpath));
    QString out = QString::fromLocal8Bit(global_exportpath) + QLatin1Char('/') + export_name(raw_path);
    QByteArray outb = local(out);
    int d = busy([&] { return vp_raw_2_txt(outb.constData(), flags); });
    if (d < -1) {
        AddHistory(shell::tr_text(Tavo[79]));
        Message(MSG_ERROR, Tavo[80], outb.constData(), d);
        return;
    }
    if (d == -1) ++errors;
    AddHistory(shell::tr_fmt(Tavo[73], outb.constData()));
    if (errors) {
        AddHistory(shell::tr_text(Tavo[74]));
        if (shell::confirm(this, QMessageBox::Warning, shell::tr_text(Tavo[76]), shell::tr_text(Tavo[75])))
            errors = 0;
    }
    if (errors == 0 && global_shellview_flag) {
        AddHistory(shell::tr_text(Tavo[77]));
        shell::open_with_desktop(out);
    }
    if (errors == 0 && global_plotix_flag) {
        AddHistory(shell::tr_text(Tavo[78]));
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
