// Viewer main window: the files around the chart (the chart saved as PNG, SVG or PDF, reload and
// follow, recent files, further files added beside the first).
#include "TMainform.h"

#include "TChartParts.h"
#include "px_boxes.h"
#include "px_texts.h"

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>

#include <QBuffer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QListWidget>
#include <QMenu>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QTimer>

#include <qcustomplot.h>

using px::text::fmt;

namespace {

// Number of settings used, recent1 to recent8.
constexpr int kRecentMax = 8;

// The dashed colours of added files' series, after the first file's.
const QColor kAddedPalette[] = {QColor(200, 0, 130), QColor(0, 150, 150), QColor(120, 80, 30),
                                QColor(90, 90, 90),  QColor(130, 160, 0), QColor(0, 60, 130)};

QIcon swatchOf(const QColor &c)
{
    QPixmap pm(12, 12);
    pm.fill(c);
    return QIcon(pm);
}

}  // namespace

// Needs fileMenu_, SaveDataFile1 and Setup1 to exist. Each insert goes directly before the named
// action, so the calls appear in the menu in the order they are written here.
void TMainform::buildFileActions()
{
    auto make = [this](QAction *&a, const char *name, const char *text) {
        a = new QAction(px::text::decode(text), this);
        a->setObjectName(QString::fromLatin1(name));
    };
    make(AddFile1, "AddFile1", px::text::kAddFile);
    make(Reload1, "Reload1", px::text::kReload);
    make(Follow1, "Follow1", px::text::kFollow);
    make(SaveChart1, "SaveChart1", px::text::kSaveChart);
    Reload1->setShortcut(QKeySequence::Refresh);
    Follow1->setCheckable(true);
    // Nothing can be reloaded, followed or saved yet, so the actions start out disabled.
    for (QAction *a : {AddFile1, Reload1, Follow1, SaveChart1}) a->setEnabled(false);
    recentMenu_ = new QMenu(px::text::decode(px::text::kRecent), this);
    recentMenu_->setObjectName(QStringLiteral("RecentFiles"));
    fileMenu_->insertAction(SaveDataFile1, AddFile1);
    fileMenu_->insertMenu(SaveDataFile1, recentMenu_);
    fileMenu_->insertAction(SaveDataFile1, Reload1);
    fileMenu_->insertAction(SaveDataFile1, Follow1);
    fileMenu_->insertSeparator(SaveDataFile1);
    fileMenu_->insertAction(Setup1, SaveChart1);
    fileMenu_->insertSeparator(Setup1);
    connect(AddFile1, &QAction::triggered, this, &TMainform::addClicked);
    connect(Reload1, &QAction::triggered, this, [this] { Reload(); });
    // Uses triggered, which setChecked() does not emit; SetFollow() can therefore set the mark
    // without being called again.
    connect(Follow1, &QAction::triggered, this, [this](bool on) { SetFollow(on); });
    connect(SaveChart1, &QAction::triggered, this, &TMainform::saveChartClicked);
    followTimer_ = new QTimer(this);
    followTimer_->setInterval(2000);
    connect(followTimer_, &QTimer::timeout, this, &TMainform::FollowCheck);
    fillRecentMenu();
}

// Newest first. Empty settings are skipped, so gaps close up.
QStringList TMainform::recentFiles() const
{
    QStringList files;
    for (int i = 1; i <= kRecentMax; ++i) {
        const QByteArray f = viewSetting(("recent" + std::to_string(i)).c_str(), {});
        if (!f.isEmpty()) files << QFile::decodeName(f);
    }
    return files;
}

// Moves the file to the front: with a, b, c stored, opening c gives c, a, b. Paths are made
// absolute so that one file does not appear under several relative names.
void TMainform::rememberRecent(const QString &file)
{
    const QByteArray name = QFile::encodeName(QFileInfo(file).absoluteFilePath());
    if (name.contains('\n') || name.contains('\r')) return;  // not one line of the settings
    QStringList files = recentFiles();
    // Compares the name after the same encoding and decoding that the stored names went through.
    files.removeAll(QFile::decodeName(name));
    files.prepend(QFile::decodeName(name));
    // With eight names stored a new one makes nine; the last is simply not written. Slots beyond
    // the list are set to empty, and unchanged ones are not touched.
    for (int i = 1; i <= kRecentMax; ++i) {
        const std::string key = "recent" + std::to_string(i);
        const QByteArray value = i <= files.size() ? QFile::encodeName(files[i - 1]) : QByteArray();
        if (value != viewSetting(key.c_str(), {})) view_.insert(QByteArray::fromStdString(key), value);
    }
    setViewSetting("recent1", QFile::encodeName(files.first()), false);  // writes them all, soon
    fillRecentMenu();
}

// Rebuilds the menu from the settings, so it has to run after each change to them.
void TMainform::fillRecentMenu()
{
    recentMenu_->clear();
    const QStringList files = recentFiles();
    for (int i = 0; i < files.size(); ++i) {
        // The number becomes the shortcut key of the entry. The path is filled in last, so a
        // percent sign in it is not taken for a placeholder.
        QAction *a = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(files[i]));
        const QString file = files[i];
        connect(a, &QAction::triggered, this, [this, file] {
            openDir_ = QFileInfo(file).absolutePath();
            openName_ = file;
            LoadFile(file);
        });
    }
    recentMenu_->setEnabled(!files.isEmpty());
}

// Loads the first file again and then adds the others anew. Their names are copied beforehand
// because added_ may be emptied on the way. If the first file fails, the others are not added and
// its error is returned.
int TMainform::Reload()
{
    if (!loaded_ || chosenFile_.isEmpty()) return px::PX_ERR_OPEN;
    QStringList others;
    for (const Added &a : added_) others << a.file;
    reloading_ = true;
    const int r = LoadFile(chosenFile_);
    reloading_ = false;
    if (r == px::PX_OK)
        for (const QString &f : others) AddFile(f);
    return r;
}

// Takes the file's present size and time as the starting point, so only later changes lead to a
// reload. Setting the mark here keeps the menu right when code makes the call.
void TMainform::SetFollow(bool on)
{
    Follow1->setChecked(on);
    const QFileInfo fi(chosenFile_);
    followSize_ = fi.size();
    followTime_ = fi.lastModified();
    if (on) followTimer_->start();
    else followTimer_->stop();
}

// Compares the size and time of the first file with those last seen and reloads on a difference;
// added files are not watched. A missing file is waited for, as it may be in the middle of being
// replaced.
void TMainform::FollowCheck()
{
    if (loading_ || !loaded_) return;
    const QFileInfo fi(chosenFile_);
    if (!fi.exists() || (fi.size() == followSize_ && fi.lastModified() == followTime_)) return;
    // Noted before the reload, so a file that fails to load is tried again only after its next
    // change.
    followSize_ = fi.size();
    followTime_ = fi.lastModified();
    // A view that reaches the end keeps reaching it; a zoom into the past stays where it is.
    double first = 0, last = 0;
    // View and extent are read before Reload(), which replaces the keys and may fit the view anew.
    const QCPRange view = Chart1->xAxis->range();
    const bool atEnd = !keys_->extent(first, last) || view.upper >= last;
    // A view that showed everything is left as the reload has set it.
    const bool whole = atEnd && view.lower <= first;
    if (Reload() != px::PX_OK || whole) return;
    // extent() is asked again because last still holds the old end. A view of 80 to 100 whose data
    // now ends at 120 moves to 100 to 120.4.
    if (atEnd && keys_->extent(first, last))
        Chart1->xAxis->setRange(last - view.size(), last + view.size() * 0.02);
    else Chart1->xAxis->setRange(view);
    RescaleValues();
    Chart1->replot();
}

// Hidden graphs are included. The order is that of the check list, from row 2 on.
std::vector<TLineSeries *> TMainform::allGraphs() const
{
    std::vector<TLineSeries *> all;
    for (int c = 0; c < data_->series_count; ++c)
        if (TLineSeries *g = graphOf(c)) all.push_back(g);
    for (const Added &a : added_) all.insert(all.end(), a.graphs.begin(), a.graphs.end());
    return all;
}

// Walks the added files, taking off each one's series count. With 3 columns and added files of 2
// and 4 series, row 8 gives k = 3, then 1, the second series of the second file.
TLineSeries *TMainform::addedOfItem(int item) const
{
    int k = item - 2 - data_->series_count;
    if (k < 0) return nullptr;
    for (const Added &a : added_) {
        if (k < int(a.graphs.size())) return a.graphs[size_t(k)];
        k -= int(a.graphs.size());
    }
    return nullptr;
}

// The graphs point into the data and keys of their entry, so they are removed before added_ is
// cleared. The rows in the check list are left to the caller.
void TMainform::clearAdded()
{
    for (Added &a : added_) {
        for (TLineSeries *g : a.graphs) Chart1->removePlottable(g);
        QFile::remove(a.work);
    }
    added_.clear();
}

// Reads a further file into data of its own and draws it beside the first. Without a first file it
// simply opens this one, and during another load it returns kBusy. On an error nothing is added
// and the work file is deleted.
int TMainform::AddFile(const QString &path)
{
    if (!loaded_) return LoadFile(path);
    if (loading_) return kBusy;
    loading_ = true;
    px::WaitCursor wait;
    Added a;
    a.file = path;
    // The running number gives each added file its own work file, such as _add1 and _add2, next to
    // the first file's.
    a.work =
        QString(workTmp_).replace(QStringLiteral(".tmp"), QStringLiteral("_add%1.tmp").arg(added_.size() + 1));
    QString text = path;
    int r = px::PX_OK;
    if (QFileInfo(path).suffix().toLower() == QLatin1String("z2d")) {
        // Raw files are converted to a temporary text first, and that text is what gets parsed.
        text = QString(a.work).replace(QStringLiteral(".tmp"), QStringLiteral("_raw.tmp"));
        r = convertRaw(path, text);
    }
    a.data = std::make_unique<px::Data>();
    if (r == px::PX_OK)
        r = px::parse(QFile::encodeName(text).constData(), QFile::encodeName(a.work).constData(), *a.data);
    // Removes only the converted text; when no conversion took place, text is the user's own file
    // and must stay.
    if (text != path) QFile::remove(text);
    // Cleared before the error return, otherwise every later load would be refused.
    loading_ = false;
    if (r != px::PX_OK) {
        QFile::remove(a.work);
        return r;
    }
    a.data->work->wait_file();
    a.keys = std::make_unique<TKeys>();
    // The data and keys live on the heap behind unique_ptr, so the pointers the graphs hold stay
    // valid when added_ grows and moves its entries.
    added_.push_back(std::move(a));
    addedToChart(added_.size() - 1);
    rememberRecent(path);
    // Assigns the axes again, now with the units of the new graphs.
    if (axisPerUnit()) SetAxisPerUnit(true);
    UndoZoom();
    return r;
}

// Appends one graph and one row per series, in the same order, which addedOfItem() relies on. The
// file name in brackets tells apart series with equal names.
void TMainform::addedToChart(size_t index)
{
    Added &a = added_[index];
    if (timeAxis()) a.data->fill_times();
    a.keys->set(a.data.get(), timeAxis());
    const QString tag = QStringLiteral(" (%1)").arg(QFileInfo(a.file).fileName());
    size_t before = 0;
    // Continues the colours after the files added earlier: if those have 4 series, this one starts
    // at entry 4, and its third series wraps round to entry 0.
    for (size_t k = 0; k < index; ++k) before += added_[k].graphs.size();
    const QSignalBlocker block(CheckListBox1);
    for (int c = 0; c < a.data->series_count; ++c) {
        auto *g = new TLineSeries(Chart1->xAxis, Chart1->yAxis);
        const QColor colour = kAddedPalette[(before + size_t(c)) % std::size(kAddedPalette)];
        g->setName(px::text::decode(a.data->columns[c].name) + tag);
        g->setPen(QPen(colour, 1, Qt::DashLine));
        g->setColumn(a.data.get(), c, a.keys.get());
        g->setErrorsAsGaps(errorsAsGaps());
        a.graphs.push_back(g);
        auto *item = new QListWidgetItem(g->name());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setIcon(swatchOf(colour));
        CheckListBox1->addItem(item);
    }
    rebuildLegend();
}

// The menu text without its shortcut mark and dots serves as the dialog title. The chosen folder
// is kept for the next time.
void TMainform::addClicked()
{
    QFileDialog dlg(this,
                    px::text::decode(px::text::kAddFile).remove(QLatin1Char('&')).remove(QStringLiteral("...")));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("Plotix (*.csv *.z2d *.txt *.CSV *.Z2D *.TXT)"), QStringLiteral("* (*)")});
    dlg.setDirectory(openDir_);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    openDir_ = QFileInfo(dlg.selectedFiles().first()).absolutePath();
    AddFile(dlg.selectedFiles().first());
}

// The suffix of the path decides the format; any other suffix counts as a failure. The size is
// limited to 16 to 20000 each way, so 0 by 0 is drawn as 16 by 16.
bool TMainform::SaveChart(const QString &path, const QSize &size)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    const int w = std::clamp(size.width(), 16, 20000), h = std::clamp(size.height(), 16, 20000);
    // Keeps the readout at the mouse position out of the saved picture.
    hideReadout();
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // save leaves an existing file as it was.
    QSaveFile out(path);
    bool ok = out.open(QIODevice::WriteOnly);
    if (ok && ext == QLatin1String("png")) {
        ok = Chart1->toPixmap(w, h).save(&out, "PNG");
    } else if (ok && ext == QLatin1String("svg")) {
        QSvgGenerator gen;
        gen.setOutputDevice(&out);
        gen.setSize(QSize(w, h));
        gen.setViewBox(QRect(0, 0, w, h));
        gen.setTitle(QString::fromLatin1(px::text::kChartTitle));
        QCPPainter painter;
        ok = painter.begin(&gen);
        if (ok) {
            Chart1->toPainter(&painter, w, h);
            // The painter must end before commit(), since ending it completes the document.
            painter.end();
        }
    } else if (ok && ext == QLatin1String("pdf")) {
        QPdfWriter pdf(&out);
        pdf.setResolution(72);  // a pixel of the chart is a point of the page
        pdf.setPageSize(QPageSize(QSizeF(w, h), QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(QString::fromLatin1(px::text::kChartTitle));
        QCPPainter painter;
        ok = painter.begin(&pdf);
        if (ok) {
            Chart1->toPainter(&painter, w, h);
            painter.end();
        }
    } else {
        ok = false;
    }
    ok = ok && out.commit();
    Chart1->replot();
    if (!ok) Message(MSG_ERROR, View[LANG_VIEW_CANT_WRITE], QFile::encodeName(path).constData());
    return ok;
}

// Asks for the file first and the size second; cancelling either saves nothing. The result of
// SaveChart() is not needed here, as it reports errors itself.
void TMainform::saveChartClicked()
{
    QFileDialog dlg(this,
                    px::text::decode(px::text::kSaveChart).remove(QLatin1Char('&')).remove(QStringLiteral("...")));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList filters{QStringLiteral("PNG (*.png)"), QStringLiteral("SVG (*.svg)"),
                              QStringLiteral("PDF (*.pdf)")};
    dlg.setNameFilters(filters);
    dlg.setDefaultSuffix(QStringLiteral("png"));
    dlg.setDirectory(QString::fromLocal8Bit(global_exportpath));
    // Proposes the data file's name with only the last suffix replaced, so run.1.csv becomes
    // run.1.png.
    dlg.selectFile(QFileInfo(chosenFile_).completeBaseName() + QStringLiteral(".png"));
    connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, &filters](const QString &f) {
        static const char *const suffixes[] = {"png", "svg", "pdf"};
        // The suffixes must stand in the same order as the filters. An unknown filter gives -1,
        // which max() turns into png.
        dlg.setDefaultSuffix(QString::fromLatin1(suffixes[std::max<qsizetype>(0, filters.indexOf(f))]));
    });
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    // The size, as large as the chart on the screen unless the user wants another.
    QDialog ask(this);
    ask.setObjectName(QStringLiteral("ChartSizeDialog"));
    ask.setWindowTitle(px::text::decode(px::text::kChartSize));
    auto *form = new QFormLayout(&ask);
    auto *width = new QSpinBox(&ask), *height = new QSpinBox(&ask);
    for (QSpinBox *b : {width, height}) {
        // The same limits as in SaveChart(), so the size entered is the size saved.
        b->setRange(16, 20000);
        b->setSuffix(QStringLiteral(" px"));
    }
    width->setValue(Chart1->width());
    height->setValue(Chart1->height());
    form->addRow(px::text::decode(px::text::kChartWidth), width);
    form->addRow(px::text::decode(px::text::kChartHeight), height);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    if (ask.exec() == QDialog::Accepted)
        SaveChart(dlg.selectedFiles().first(), QSize(width->value(), height->value()));
}
