// Viewer main window: the outputs (save, CSV program, clipboard, print, printer setup,
// autoprint) and help.
#include "TMainform.h"

#include "TSettings.h"
#include "px_boxes.h"
#include "px_texts.h"
#include "qt_manual.h"

#include <host/data_folder.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSvgGenerator>
#include <QUrl>

#include <qcustomplot.h>

using px::text::fmt;

namespace {

// Copies through a temporary file that replaces the target only when complete.
bool copyFile(const QString &from, const QString &to)
{
    // The source is opened first, so an unreadable one fails before anything is prepared beside
    // the target.
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) return false;
    // The copy goes in pieces of 65536 bytes: a file of 150000 bytes takes reads of 65536, 65536
    // and 18928, and then a read of 0 ends the loop.
    char buf[1 << 16];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        // A negative count is a read error and must not be taken for the end of the file.
        // Returning without commit() leaves the old target as it was.
        if (n < 0) return false;
        if (n == 0) break;
        if (out.write(buf, n) != n) return false;
    }
    // Only here does the new content take the target's name; a write error that was held back
    // until now also shows up as false.
    return out.commit();
}

// Streams the file through SHA-256, so a large file is not held in memory as a whole. A file that
// can't be opened gives an empty array, which differs from every real hash of 32 bytes, so
// StartCsvProgram then asks before it replaces a readable file's namesake.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

// False only when the desktop's own tool says that no program opens CSV files (the opener
// itself would fail without a word); without that tool the opener's answer counts.
bool csvProgramKnown()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty()) return true;
    QProcess query;
    query.start(tool, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/csv")});
    // A tool that hangs may hold the viewer for 3 seconds at most, plus half a second in which the
    // killed process can end before its QProcess is destroyed. No answer counts as "known", so the
    // opener still gets its try.
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(500);
        return true;
    }
    // xdg-mime prints the name of the default program's desktop entry, or nothing; trimming keeps
    // a lone line end from counting as an answer.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

// Compares the paths with links and ".." resolved. Both files must exist, because
// canonicalFilePath() is empty for a missing one and two missing files would otherwise compare
// equal.
bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    return fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath();
}

}  // namespace

// True means that the target holds the shown file's content. False comes without a message when
// there is no shown file or no target, and with one when the copy failed.
bool TMainform::SaveShownFile(const QString &target)
{
    if (shownFile_.isEmpty() || target.isEmpty()) return false;
    if (sameFile(shownFile_, target)) return true;  // nothing to copy, and nothing to destroy
    if (!copyFile(shownFile_, target)) {
        Message(MSG_ERROR, View[LANG_VIEW_CANT_WRITE], QFile::encodeName(target).constData());
        return false;
    }
    return true;
}

// A file already named .csv, in upper or lower case, is opened where it is. Any other is first
// copied byte for byte to a .csv name, as the desktop picks the program by file type; no content
// is converted.
bool TMainform::StartCsvProgram()
{
    if (shownFile_.isEmpty()) return false;
    const QFileInfo fi(shownFile_);
    QString open = shownFile_;
    if (fi.suffix().toLower() != QLatin1String("csv")) {
        // completeBaseName() drops only the last suffix: /data/run.7.txt becomes /data/run.7.csv,
        // in the same folder.
        open = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".csv");
        // A raw file's table is named as the desk names its export (after the logger and the
        // upload), in the export folder, not after the viewer's work file.
        if (shownFile_ == viewTmp_) {
            // The folder has to be there before the copy, since QSaveFile creates a file but no
            // folders.
            host::make_folder(global_exportpath);
            open = QFile::decodeName(host::export_path(QFile::encodeName(chosenFile_).toStdString()).c_str());
        }
        // A different file of that name belongs to the user: replace it only when asked to.
        if (QFileInfo::exists(open) && fileHash(open) != fileHash(shownFile_)) {
            const QByteArray ask = fmt(px::text::kReplaceAsk, QFile::encodeName(open).constData()).toUtf8();
            if (msg_question(MSG_Q_OKCANCEL, View[LANG_VIEW_START_CSV], ask.constData()) != MSG_ID_OK)
                return false;
        }
        if (!copyFile(shownFile_, open)) {
            Message(MSG_ERROR, View[LANG_VIEW_CANT_WRITE_CSV], QFile::encodeName(open).constData());
            return false;
        }
    }
    // The order matters: when no program is known, the opener is not called at all. The path is
    // made absolute because a file URL must not depend on the working folder.
    if (!csvProgramKnown() ||
        !QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(open).absoluteFilePath()))) {
        // Looked up only after the failure, to choose between the two messages: an opener without
        // a program for CSV, or no opener at all.
        const bool opener = !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
        Message(MSG_ERROR, "%s", opener ? px::text::kNoCsvProgram : px::text::kNoOpener);
        return false;
    }
    return true;
}

// Offers the chart in two forms in one clipboard entry, SVG and bitmap, both of the same size, and
// the program that pastes takes the one it can use.
void TMainform::CopyToClipboard()
{
    hideReadout();  // the mouse's box belongs to the screen, not to the picture
    // A chart without a size would give an empty picture, so 640 x 480 stands in for it.
    const QSize size = Chart1->size().isEmpty() ? QSize(640, 480) : Chart1->size();
    QBuffer svg;
    svg.open(QIODevice::WriteOnly);
    {
        // This block must close before svg.data() is read below: the drawing is complete only when
        // the painter has ended. The painter is declared after the generator and is therefore
        // destroyed before it.
        QSvgGenerator gen;
        gen.setOutputDevice(&svg);
        gen.setSize(size);
        gen.setViewBox(QRect(QPoint(0, 0), size));
        gen.setTitle(QString::fromLatin1(px::text::kChartTitle));
        QCPPainter painter;
        if (painter.begin(&gen)) {
            Chart1->toPainter(&painter, size.width(), size.height());
            painter.end();
        }
    }
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("image/svg+xml"), svg.data());
    mime->setImageData(Chart1->toPixmap(size.width(), size.height()).toImage());
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    px::titled_box(MSG_MESSAGE, QString::fromUtf8(View[LANG_VIEW_CLIPBOARD_CAPTION]),
                   px::text::decode(px::text::kClipboardCopied));
}

// The dialog works on printer_ itself, the printer that the print methods use later. Only the name
// is stored, and only on OK; the return value tells whether a choice was made.
bool TMainform::PrinterSetup()
{
    QPrintDialog dlg(&printer_, this);
    dlg.setObjectName(QStringLiteral("PrinterSetupDialog"));
    dlg.setWindowTitle(QString::fromUtf8(View[LANG_VIEW_PRINTER_SETUP]));  // not the print dialog's "Print"
    // Choosing a printer prints nothing: its button says so.
    for (QDialogButtonBox *box : dlg.findChildren<QDialogButtonBox *>())
        if (QPushButton *ok = box->button(QDialogButtonBox::Ok))
            ok->setText(QString::fromUtf8(SPool[LANG_SPOOL_OK]));
    if (dlg.exec() != QDialog::Accepted) return false;
    setStoredPrinter(printer_.printerName());
    return true;
}

void TMainform::setupClicked() { Settings->exec(); }

// Aims the printer at the named system printer; without any, the page goes to a PDF file.
static bool aimPrinter(QPrinter &printer, const QString &name, QWidget *parent)
{
    // The list is read at each call, so a stored printer that has since been removed falls through
    // to the PDF branch.
    const QStringList available = QPrinterInfo::availablePrinterNames();
    if (!name.isEmpty() && available.contains(name)) {
        // An earlier call may have left the printer set to PDF; the native format has to be
        // restored or the page would go to the file again.
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(name);
        return true;
    }
    // A PDF file chosen once is kept: the next print goes to the same file without a new dialog.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) return true;
    const QString file = QFileDialog::getSaveFileName(
        parent, QString::fromUtf8(View[LANG_VIEW_PRINT_CAPTION]),
        QString::fromLocal8Bit(global_exportpath) + QStringLiteral("/Plotix.pdf"), QStringLiteral("PDF (*.pdf)"));
    // Cancel leaves the printer's format and file name unchanged, and both callers then print
    // nothing.
    if (file.isEmpty()) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    return true;
}

// A stored name of fewer than two characters counts as no choice and gives the system's default
// printer. That name may be empty too, and aimPrinter then turns to a PDF file.
QString TMainform::printerToUse() const
{
    const QString name = storedPrinter();
    return name.size() < 2 ? QPrinterInfo::defaultPrinterName() : name;
}

void TMainform::printClicked()
{
    const QString name = printerToUse();
    const QByteArray ask =
        fmt(px::text::kPrintAsk, View[LANG_VIEW_PRINT_QUESTION], name.toUtf8().constData()).toUtf8();
    if (msg_question(MSG_Q_OKCANCEL, View[LANG_VIEW_PRINT_CAPTION], ask.constData()) != MSG_ID_OK) return;
    if (aimPrinter(printer_, name, this)) PrintGraphics(printer_);
}

// Asks at most once for each time autoprintPending_ is set. A flag of -1 reports the missing
// printer, 1 asks and prints if a file is loaded, and any other value does nothing.
void TMainform::checkAutoprint()
{
    if (!autoprintPending_ || loading_) return;  // a load asks again when it is done
    // Cleared before a box opens, so that a call arriving while the box is up returns at once
    // instead of asking a second time.
    autoprintPending_ = false;
    const int flag = autoprintFlag();
    if (flag == -1) {
        Message(MSG_ERROR, px::text::kNoPrinter, storedPrinter().toUtf8().constData());
    } else if (flag == 1 && loaded_) {
        const QString name = printerToUse();
        const QByteArray ask = fmt(px::text::kAutoprintAsk, name.toUtf8().constData()).toUtf8();
        if (msg_question(MSG_Q_YESNO, px::text::kAutoprintTitle, ask.constData()) == MSG_ID_YES &&
            aimPrinter(printer_, name, this))
            PrintGraphics(printer_);
    }
}

void TMainform::helpClicked()
{
    const QString help = qtbridge::manual_path();
    if (!QFileInfo::exists(help)) {
        Message(MSG_ERROR, View[LANG_VIEW_HELP_NOT_FOUND], QFile::encodeName(help).constData());
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

// Prints one page and returns false, after its own message, if the printer can't be started. The
// caller has to aim the printer first.
bool TMainform::PrintGraphics(QPrinter &printer)
{
    hideReadout();
    htime now;
    get_pc_time(&now);
    const QString when = QString::fromLatin1(get_htime_str(0, &now));
    px::WaitCursor wait;
    // Orientation and document name have to be set before painter.begin(), which starts the print
    // job.
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(QString::fromLatin1(px::text::kChartTitle));
    // printed_ records the texts of the latest print only; paintPage fills it again through put.
    printed_.clear();
    QString name = printer.printerName();
    // A PDF target has no printer name, so the page header and the error text show the file's name
    // instead.
    if (name.isEmpty()) name = printer.outputFileName();
    QCPPainter painter;
    if (!painter.begin(&printer)) {
        printer.abort();
        px::titled_box(MSG_ERROR, QString::fromUtf8(View[LANG_VIEW_PRINT_CAPTION]),
                       fmt("%s: '%s'", View[LANG_VIEW_PRINT_GRAPHICS], name.toUtf8().constData()));
        return false;
    }
    paintPage(painter, QRect(0, 0, painter.device()->width(), painter.device()->height()), name, when);
    painter.end();
    // The page laid the chart out at 640 x 480; this replot fits it to its place on the screen
    // again.
    Chart1->replot();
    return true;
}

// Lays the page out from top to bottom in device pixels, with y as the running position. Sizes
// come from the page width and the font's measure on this device, so the layout holds at any
// printer resolution.
void TMainform::paintPage(QCPPainter &painter, const QRect &page, const QString &printerName, const QString &when)
{
    const int W = page.width(), H = page.height();
    QFont font(QStringLiteral("Arial"), 10);
    font.setStyleHint(QFont::SansSerif);
    painter.setFont(font);
    const QFontMetrics fm(font, painter.device());
    const int L = fm.height() * 13 / 10;
    // w is the table's horizontal unit: its columns start 20 w apart. The lower limit of 1 keeps
    // them from falling onto one another.
    const int w = std::max(1, int(fm.horizontalAdvance(QString::fromLatin1(px::text::kLovesong)) / 23));
    const int x0 = W / 10;
    int y = W / 30;

    // Draws one text and records it with the painter's current font, so the font must be set
    // before the call. The rectangle reaches to the right page edge: a long text is not cut at the
    // next column.
    auto put = [&](int x, int yy, const QString &s, const QColor &colour) {
        painter.setPen(colour);
        const QFont f = painter.font();
        painter.drawText(QRect(x, yy, W - x, 3 * L), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
        printed_.push_back({s, QPoint(x, yy), f.bold(), f.italic(), f.underline(), colour, f.pointSize()});
    };

    put(x0, y,
        fmt(px::text::kGenerator, px::text::kProgram, printerName.toUtf8().constData(), when.toUtf8().constData()),
        Qt::black);
    y += L;
    const QByteArray original = chosenFile_.isEmpty() ? QByteArray(px::text::kNoName) : chosenFile_.toUtf8();
    put(x0, y, fmt(px::text::kOriginal, original.constData()), Qt::black);
    y += L;
    const int alarms = data_->alarm_count;
    if (alarms != 0) {
        QFont big = font;
        big.setPointSize(20);
        painter.setFont(big);
        const QString head = fmt(px::text::kAlarmHead, alarms, alarms == 1 ? "" : "s");
        // Measured in the big font so that the heading ends at nine tenths of the page: with W =
        // 1000 and a text 300 wide it starts at 600.
        const int width = QFontMetrics(big, painter.device()).horizontalAdvance(head);
        put(9 * W / 10 - width, y, head, Qt::red);
        y += 2 * L;
        painter.setFont(font);
    }
    // The height is 71 % of the width: W = 1000 gives x0 = 100 and a chart of 800 x 568. The place
    // is reserved now and filled at the end.
    const QRect chartRect(x0, y, W - 2 * x0, (71 * W - 142 * x0) / 100);
    y += chartRect.height();

    QFont headFont = font;
    headFont.setBold(true);
    headFont.setUnderline(true);
    painter.setFont(headFont);
    for (int k = 0; k < 6; ++k) put(x0 + k * 20 * w, y, px::text::decode(px::text::kTableHead[k]), Qt::black);
    y += L;
    // There is only one page: rows that would pass its lower edge are left out.
    for (int c = 0; c < data_->series_count && y + L <= H; ++c) {
        const px::Column &col = data_->columns[c];
        QFont rowFont = font;
        // Italics mark a column that is hidden in the chart; it is still listed.
        rowFont.setItalic(!col.shown);
        painter.setFont(rowFont);
        put(x0, y, px::text::decode(col.name), Qt::black);
        if (col.count > 0) {
            put(x0 + 20 * w, y, fmt("%g", col.min), Qt::black);
            put(x0 + 40 * w, y, fmt("%g", col.max), Qt::black);
        }
        if (col.alarm) {
            // Reaching a limit counts as an alarm: with a low limit of 5, a minimum of exactly 5
            // prints red. A column without values has no valid minimum or maximum and never alarms
            // here.
            const bool low = col.count > 0 && col.min <= col.alarm_low;
            const bool high = col.count > 0 && col.max >= col.alarm_high;
            put(x0 + 60 * w, y, fmt("%g", col.alarm_low), low ? Qt::red : Qt::black);
            put(x0 + 80 * w, y, fmt("%g", col.alarm_high), high ? Qt::red : Qt::black);
            if (low || high) put(x0 + 100 * w, y, px::text::decode(px::text::kAlarm), Qt::red);
        }
        y += L;
    }
    // The chart as a 640 x 480 picture (drawn at three times that size for a sharp print).
    const QPixmap chart = Chart1->toPixmap(640, 480, 3.0);
    painter.drawPixmap(chartRect, chart);
}
