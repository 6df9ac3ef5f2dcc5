/*
 * Brings measured data to the user from two sources, the current logger's memory and a raw file
 * picked from disk, and runs both through viewAndExport. For a logger, uploadClick fills a request
 * and a set of callbacks, and host::run_upload decides when they are called. viewAndExport loads
 * the raw file, converts it to text for the viewer, writes the table and opens the results as the
 * global flags say. The steps share global state such as vp_dinfo and the work file gl_workx, so
 * their order matters.
 */
#include "shell_upload.h"

#include "TUploadType.h"
#include "TViewForm.h"
#include "shell_desk.h"
#include "shell_support.h"
#include "shell_transfer.h"
#include "shell_texts.h"

#include <host/data_folder.h>
#include <host/export_step.h>
#include <host/raw_file_text.h>
#include <host/upload_flow.h>

#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>
#include <merix/vp_raw.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>

#include <cctype>
#include <cstdio>

namespace {

QByteArray local(const QString &s) { return s.toLocal8Bit(); }

// The same encoding as local(), as the std::string that the host functions take.
std::string local_path(const QString &s) { return s.toLocal8Bit().toStdString(); }

// Runs one step of reading or converting a data file under the wait cursor: a full memory takes
// a moment. The boxes that follow get the normal cursor again.
template <class Step> auto busy(Step step)
{
    // The step must return a value: it is kept while the cursor is restored and then passed on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto result = step();
    QApplication::restoreOverrideCursor();
    return result;
}

}  // namespace

namespace shell {

UploadFlow::UploadFlow(DeskWindow &desk, TransferFlow &transfers, QWidget *window)
    : QObject(window), desk_(desk), transfers_(transfers), window_(window)
{
    setObjectName(QStringLiteral("UploadFlow"));
    // The dialogs are made once, as children of the window, and used again at each opening.
    open_data_ = new QFileDialog(window);
    open_data_->setObjectName(QStringLiteral("OpenData"));
    open_data_->setFileMode(QFileDialog::ExistingFile);
    open_data_->setAcceptMode(QFileDialog::AcceptOpen);
    shell::set_dialog_filter(*open_data_, shell::tr_text(Tavo[LANG_TAVO_Z2D_FILTER]));
    upload_type_ = new TUploadType(window);
    view_form_ = new TViewForm(window);
}

void UploadFlow::uploadClick()
{
    host::UploadRequest rq;
    vp_dinfo_extract(0);
    const vp_dyn_t &dyn = vp_dinfo.dyn;
    // With rtc_incpos at 0 there is no question, and only_new keeps its default. Otherwise the
    // question names the whole and the new part: flash_sapos 5000 and rtc_incpos 3000 give 5000
    // and 2000.
    if (dyn.rtc_incpos != 0) {
        upload_type_->Question->setText(shell::tr_fmt(Tavo[LANG_TAVO_UPLOAD_TYPE],
                                                      static_cast<int>(dyn.flash_sapos),
                                                      static_cast<int>(dyn.flash_sapos - dyn.rtc_incpos)));
        upload_type_->exec();
        // Cancelling leaves before run_upload is called.
        if (upload_type_->Choice == TUploadType::kCancelled) return;
        rq.only_new = upload_type_->Choice == TUploadType::kIncremental;
    }
    // The user sees which file is being made, and may open what a stopped upload read.
    rq.name_first = true;
    rq.partial = host::PartialUpload::Keep;
    host::UploadSteps st;
    st.run = [this](int command, uint32_t bytes) {
        desk_.setExpectedBytes(bytes);
        const int result = desk_.runInDialog(command, shell::tr_text(Tavo[LANG_TAVO_UPLOAD_PROGRESS])).bk;
        desk_.setExpectedBytes(0);  // also when the dialog never showed
        return result;
    };
    st.history = [this](const char *line) { desk_.addHistory(shell::tr_text(line)); };
    st.withdraw = [this](const std::string &line) { desk_.dropLastHistory(shell::tr_text(line.c_str())); };
    st.copied = [this] { transfers_.showPending(); };
    // The answer is true whatever became of the file, as viewAndExport reports its own errors.
    st.each_file = [this](const std::string &raw) {
        viewAndExport(QString::fromLocal8Bit(raw.c_str()));
        return true;
    };
    const host::UploadOutcome out = host::run_upload(rq, st);
    switch (out.end) {
    case host::UploadEnd::TooLarge:
    case host::UploadEnd::NoFolder: {
        std::string text = host::upload_problem(out);
        // The text becomes a sentence of its own here, with a capital and a full stop. The cast
        // matters because toupper is undefined for negative char values, which letters outside
        // ASCII can have.
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        Message(MSG_ERROR, "%s.", text.c_str());
        break;
    }
    case host::UploadEnd::NotStored: Message(MSG_WARNING, Desk[DESK_UPLOAD_KEPT], out.kept.c_str()); break;
    default: break;
    }
}

void UploadFlow::viewAndExport(const QString &raw_path, bool *decoded)
{
    // Cleared first, so that every early return before the file is loaded reports false; callers
    // may pass null.
    if (decoded) *decoded = false;
    QByteArray raw = local(raw_path);
    const auto history = [this](const char *line) { desk_.addHistory(shell::tr_text(line)); };
    // The box keeps the Part's text with its code; what is wrong with the file follows below it.
    std::string why;
    if (host::load_raw(raw.toStdString(), history, &why) != host::Export::Ok) {
        if (!why.empty()) desk_.addHistory(QStringLiteral("   ") + QString::fromLocal8Bit(why.c_str()));
        return;
    }
    // Set before the conversion: a file that loads but cannot be converted or exported still
    // counts as decoded.
    if (decoded) *decoded = true;
    const unsigned flags = host::export_flags();
    // Below -1 the conversion failed and nothing more is done; -1 means go on with one error
    // counted; from 0 up it is the number of lines for the title. So 120 gives a title with 120
    // lines and no error.
    int c = busy([&] { return vp_raw_2_txt(gl_workx, flags | VP_TXT_SCREEN); });
    if (c < -1) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_VIEW_ERROR_CONVERT]));
        Message(MSG_ERROR, Tavo[LANG_TAVO_CONVERT_ERROR], c);
        return;
    }
    int errors = c == -1 ? 1 : 0;
    QString title = c == -1 ? shell::tr_fmt(Tavo[LANG_TAVO_FILE], raw.constData())
                            : shell::tr_fmt(Tavo[LANG_TAVO_FILE_LINES], raw.constData(), c);
    // A faulty file is shown even when the viewer is switched off, so that the user can judge it
    // before the question below.
    if (global_intview_flag || errors) {
        busy([&] { return view_form_->loadFile(QString::fromLocal8Bit(gl_workx)); });
        view_form_->ViewLabel->setText(title);
        // Only a hidden viewer is placed; one already open stays where the user put it.
        if (!view_form_->isVisible()) shell::keep_on_screen(view_form_, window_);
        view_form_->show();
        view_form_->raise();
        desk_.addHistory(shell::tr_fmt(Tavo[LANG_TAVO_H_VIEW_FILE], raw.constData()));
    }
    host::make_folder(global_exportpath);
    const std::string out_path = host::export_path(local_path(raw_path));
    const QString out = QString::fromLocal8Bit(out_path.c_str());
    QByteArray outb = local(out);
    int write_error = 0;
    // The result reads like c above: below -1 ends the export, -1 adds an error.
    int d = busy([&] { return host::write_table(out_path, flags, &write_error); });
    if (d < -1) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_EXPORT_ERROR]));
        char text[400];
        // A long path is cut to the buffer's size. The finished text is then passed through "%s",
        // so a percent sign in the path is not taken as a format.
        std::snprintf(text, sizeof text, Tavo[LANG_TAVO_CANT_WRITE], outb.constData(), d);
        const std::string reason = host::table_write_problem(write_error);
        if (reason.empty()) Message(MSG_ERROR, "%s", text);
        else Message(MSG_ERROR, "%s\n%s", text, reason.c_str());
        return;
    }
    if (d == -1) ++errors;
    desk_.addHistory(shell::tr_fmt(Tavo[LANG_TAVO_H_EXPORTED], outb.constData()));
    // The table is already written here, and the answer decides only whether it is opened. With c
    // and d both -1, errors is 2; a yes sets it to 0 and both openings below may run, a no skips
    // them.
    if (errors) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_CONVERSION_ERRORS]));
        if (shell::confirm(window_, QMessageBox::Warning, shell::tr_text(Tavo[LANG_TAVO_WARNING]),
                           shell::tr_text(Tavo[LANG_TAVO_CONVERSION_QUESTION])))
            errors = 0;
    }
    if (errors == 0 && global_shellview_flag) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_OPEN_CSV]));
        shell::open_with_desktop(out);
    }
    if (errors == 0 && global_plotix_flag) {
        desk_.addHistory(shell::tr_text(Tavo[LANG_TAVO_H_OPEN_PLOTIX]));
        // This viewer gets the raw file, not the exported table.
        shell::open_raw_file_in_viewer(raw_path);
    }
}

void UploadFlow::savedDataClick()
{
    // Set at each opening, because the reused dialog would otherwise start in the folder last
    // visited.
    open_data_->setDirectory(QString::fromLocal8Bit(global_datapath));
    if (open_data_->exec() != QDialog::Accepted || open_data_->selectedFiles().isEmpty()) return;
    QString file = open_data_->selectedFiles().constFirst();
    // Comes after the choice, so a cancelled dialog leaves the logger buttons as they were.
    desk_.enableLoggerButtons(false);
    bool decoded = false;
    viewAndExport(file, &decoded);
    // Parameters are saved only from a file that was read; after a failed load vp_dinfo need not
    // describe the picked file.
    if (decoded) {
        MX_ASSERT(vp_dinfo.nodeinfo.valid, "vp_dinfo.nodeinfo.valid");
        host::save_parameters(host::ParameterPlace::History);
    }
}

void UploadFlow::closeViewer() { view_form_->close(); }

}  // namespace shell
