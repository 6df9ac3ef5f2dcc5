// Viewer main window: layout, start-up settings, activation, and loading files into the chart.
// Chart interaction lives in TMainformChart.cpp, the outputs in TMainformOutput.cpp.
#include "TMainform.h"

#include "TAboutBox.h"
#include "TChartParts.h"
#include "TPictogram.h"
#include "TSettings.h"
#include "TTextList.h"
#include "TWorkTextModel.h"
#include "px_boxes.h"
#include "px_parse_job.h"
#include "px_texts.h"

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLockFile>
#include <QMenuBar>
#include <QPainter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <qcustomplot.h>

#include <chrono>
#include <thread>

#include <unistd.h>

using px::text::fmt;

namespace {

// "desc (*.a; *.b)|*.a; *.b" -> "desc (*.a *.b)", the form the Qt dialogs read.
QString dialogFilter(const char *vclFilter)
{
    QString f = QString::fromUtf8(vclFilter);
    const int bar = f.indexOf(QLatin1Char('|'));
    if (bar >= 0) f.truncate(bar);
    // The two-character separator goes first; the other way round "*.a; *.b" would come out with
    // two spaces between the patterns.
    f.replace(QLatin1String("; "), QLatin1String(" "));
    f.replace(QLatin1Char(';'), QLatin1Char(' '));
    return f;
}

// No separator is put between the two parts, so gl_path has to end in its own slash.
QString libPath(const char *file) { return QString::fromLocal8Bit(gl_path) + QString::fromLatin1(file); }

// A status bar panel as wide as asked while there is room, narrower with its text cut short in
// a small window: the panels never overlap.
class StatusPanel : public QLabel {
public:
    StatusPanel(int width, QWidget *parent) : QLabel(parent), width_(width) {}
    QSize sizeHint() const override { return {width_, QLabel::sizeHint().height()}; }
    // The layout may shrink a panel down to 24 pixels; paintEvent then cuts the text to fit. With
    // the label's own minimum the full text would set the width.
    QSize minimumSizeHint() const override { return {24, QLabel::minimumSizeHint().height()}; }

protected:
    // The text is cut while painting and text() keeps the full string, so statusText() reports it
    // whole however narrow the panel is.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect r = contentsRect();
        p.setPen(palette().color(foregroundRole()));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }

private:
    int width_;
};

}  // namespace

// The order of the steps matters: the work file names come before the parse job that is given one
// of them, the actions before the tool bar that takes them as default actions, and the menus and
// buttons before applyTexts(), which dereferences them.
TMainform::TMainform(QWidget *parent, const QString &preload)
    : QMainWindow(parent), keys_(std::make_unique<TKeys>()), data_(std::make_unique<px::Data>())
{
    setObjectName(QStringLiteral("TMainform"));
    setWindowTitle(QString::fromLatin1(px::text::kProgram));
    claimWorkFiles();
    // The parse starts on its own thread before the widgets are built, so both go on at the same
    // time; ParseFile() later picks the result up by its path. A z2d file has to be converted to
    // text first, so there is nothing to parse yet.
    if (!preload.isEmpty() && QFileInfo(preload).suffix().toLower() != QLatin1String("z2d"))
        job_ = std::make_unique<px::ParseJob>(QFile::encodeName(preload).toStdString(),
                                              QFile::encodeName(workTmp_).toStdString());
    openDir_ = QString::fromLocal8Bit(global_exportpath);
    readIni();

    buildActions();
    buildToolBar();
    buildCentre();
    // setChecked() does not emit triggered, the signal toggleFormat() is connected to, so setting
    // the start values asks for no reload.
    DecimalComma->setChecked(global_germanfloat_flag != 0);
    ExtendedInfos->setChecked(global_extinfo_flag != 0);
    buildChartMenu();
    buildFileActions();
    applyTexts();

    AboutBox = new TAboutBox(this);
    Settings = new TSettings(this);
    setAcceptDrops(true);
    placeWindow();
}

void TMainform::placeWindow()
{
    // Where the user left it; else 1000 x 700, or less on a screen (or a scale) with less room.
    const QRect room = screen()->availableGeometry();
    const QByteArray kept = QByteArray::fromBase64(viewSetting(px::text::kGeometryKey, {}));
    // restoreGeometry() returns false for bytes it does not recognise, and the default place is
    // then used as if nothing had been stored.
    if (kept.isEmpty() || !restoreGeometry(kept)) {
        // With 1024 x 600 available the limit is 973 x 570 and both sides shrink; with 1920 x 1040
        // the window gets its full 1000 x 700.
        resize(QSize(1000, 700).boundedTo(room.size() * 0.95));
        move(room.center() - QPoint(width() / 2, height() / 2));
    }
    // A restored size may come from a larger screen, so it is cut to the room there is now before
    // the position is worked out from it.
    if (width() > room.width() || height() > room.height()) resize(size().boundedTo(room.size()));
    // The inner std::max keeps the upper bound from falling below the lower one, which std::clamp
    // does not allow. QRect::right() is left + width - 1, so a window as wide as a room of 0 to
    // 999 would give the upper bound 999 - 1000 = -1.
    if (!room.contains(geometry()))
        move(std::clamp(x(), room.left(), std::max(room.left(), room.right() - width())),
             std::clamp(y(), room.top(), std::max(room.top(), room.bottom() - height())));
}

TMainform::~TMainform()
{
    // An active timer means that view settings are still waiting to be written; without this the
    // last changes would be lost with the window.
    if (viewSave_ && viewSave_->isActive()) writeViewIni();
    // The job has to be gone before the files are removed below, or its thread could still be
    // writing to one of them.
    job_.reset();  // its thread writes the work file
    for (const Added &a : added_) QFile::remove(a.work);
    // No lock means that the names were made for this window alone, so nobody else needs the
    // files. The shared pair of the lock's owner stays on disk for the next start.
    if (!workLock_) {
        QFile::remove(viewTmp_);
        QFile::remove(workTmp_);
    }
}

void TMainform::claimWorkFiles()
{
    // Several viewers may run at once (one per file the desk opens). The first one owns the work
    // files of the program folder; the others use their own, so that nobody saves another's text.
    workLock_ = std::make_unique<QLockFile>(libPath("plotix.lock"));
    // Zero switches off staleness by age: a viewer that has been open for hours still owns its
    // files. QLockFile's default would be 30 seconds.
    workLock_->setStaleLockTime(0);
    // A timeout of 0 asks once and does not wait, so a second viewer starts without delay.
    if (workLock_->tryLock(0)) {
        viewTmp_ = libPath("zq_viewx.tmp");
        workTmp_ = libPath("pxwork.tmp");
        return;
    }
    // The null pointer is also the mark the destructor reads to know that this window has files of
    // its own to remove.
    workLock_.reset();
    // The process id alone would not tell two windows of one process apart, so a count is added:
    // process 4711 gets zq_viewx_4711_1.tmp for its first such window and zq_viewx_4711_2.tmp for
    // the next.
    static int windows = 0;
    const QByteArray tag =
        QByteArray::number(QCoreApplication::applicationPid()) + '_' + QByteArray::number(++windows);
    viewTmp_ = libPath(("zq_viewx_" + tag + ".tmp").constData());
    workTmp_ = libPath(("pxwork_" + tag + ".tmp").constData());
}

void TMainform::buildActions()
{
    // The actions are made without a text; applyTexts() gives them one, since the language table
    // is read again at each activation of the window.
    auto make = [this](QAction *&a, const char *name) {
        a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
    };
    make(OpenCSVFile1, "OpenCSVFile1");
    make(SaveDataFile1, "SaveDataFile1");
    make(Exit1, "Exit1");
    make(Setup1, "Setup1");
    make(DecimalComma, "DecimalComma");
    make(ExtendedInfos, "ExtendedInfos");
    make(MemoryInfoinexportedData, "MemoryInfoinexportedData");
    make(About1, "About1");
    OpenCSVFile1->setShortcut(QKeySequence::Open);
    SaveDataFile1->setShortcut(QKeySequence::Save);
    Exit1->setShortcut(QKeySequence::Quit);
    // There is nothing to save until load() has got as far as showing a file.
    SaveDataFile1->setEnabled(false);
    for (QAction *a : {DecimalComma, ExtendedInfos, MemoryInfoinexportedData}) a->setCheckable(true);

    connect(OpenCSVFile1, &QAction::triggered, this, &TMainform::openClicked);
    connect(SaveDataFile1, &QAction::triggered, this, [this] {
        QFileDialog dlg(this);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setNameFilter(dialogFilter(View[LANG_VIEW_DATA_FILTER]));
        dlg.setDirectory(QString::fromLocal8Bit(global_exportpath));
        dlg.setDefaultSuffix(QStringLiteral("csv"));
        if (!saveName_.isEmpty()) dlg.selectFile(saveName_);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            SaveShownFile(dlg.selectedFiles().first());
    });
    // Leaving goes through close() and so through closeEvent(), which can put it off while a file
    // loads and which writes the settings.
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
    connect(Setup1, &QAction::triggered, this, &TMainform::setupClicked);
    // The action is captured by value: the loop variable is gone by the time the signal comes.
    for (QAction *a : {DecimalComma, ExtendedInfos, MemoryInfoinexportedData})
        connect(a, &QAction::triggered, this, [this, a] { toggleFormat(a); });
    connect(About1, &QAction::triggered, this, [this] { AboutBox->exec(); });

    fileMenu_ = menuBar()->addMenu(QString());
    fileMenu_->addAction(OpenCSVFile1);
    fileMenu_->addAction(SaveDataFile1);
    fileMenu_->addSeparator();
    fileMenu_->addAction(Setup1);
    fileMenu_->addSeparator();
    fileMenu_->addAction(Exit1);
    formatMenu_ = menuBar()->addMenu(QString());
    formatMenu_->addAction(DecimalComma);
    formatMenu_->addAction(ExtendedInfos);
    formatMenu_->addAction(MemoryInfoinexportedData);
    infoMenu_ = menuBar()->addMenu(QString());
    infoMenu_->addAction(About1);
}

void TMainform::buildToolBar()
{
    QToolBar *bar = addToolBar(QString::fromLatin1(px::text::kChartTitle));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setIconSize(QSize(24, 24));
    QStyle *st = style();
    // The button takes icon, tip and enabled state from its action. Where a menu entry uses the
    // same action, enabling it once changes both.
    auto button = [&](QToolButton *&b, const char *name, QAction *action) {
        b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setDefaultAction(action);
        // A button can be reached with Tab, but a click leaves the focus where it was, so the
        // chart's zoom and pan keys go on working.
        b->setFocusPolicy(Qt::TabFocus);
        bar->addWidget(b);
    };
    // An action for a button without a menu entry. Its empty text is what applyTexts() looks for
    // to fill in the hint, and setDefaultAction() adds it to the button, which makes its shortcut
    // work.
    auto own = [this](const QIcon &icon, const QKeySequence &key = {}) {
        QAction *a = new QAction(icon, QString(), this);
        if (!key.isEmpty()) a->setShortcut(key);
        return a;
    };
    OpenCSVFile1->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
    SaveDataFile1->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
    Exit1->setIcon(TPictogram::icon('x'));
    Setup1->setIcon(TPictogram::icon('a'));

    button(SpeedButton1, "SpeedButton1", Exit1);
    button(SpeedButton2, "SpeedButton2", OpenCSVFile1);
    button(SpeedButton7, "SpeedButton7", SaveDataFile1);
    button(SpeedButton8, "SpeedButton8", own(TPictogram::icon('t')));
    bar->addSeparator();
    button(SpeedButton3, "SpeedButton3", own(TPictogram::icon('z'), QKeySequence(Qt::CTRL | Qt::Key_Z)));
    button(SpeedButton4, "SpeedButton4", own(TPictogram::icon('p'), QKeySequence::Print));
    button(SpeedButton5, "SpeedButton5", own(TPictogram::icon('s')));
    button(SpeedButton6, "SpeedButton6",
           own(TPictogram::icon('c'), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)));
    button(SpeedButton10, "SpeedButton10", Setup1);
    bar->addSeparator();
    button(SpeedButton9, "SpeedButton9",
           own(st->standardIcon(QStyle::SP_DialogHelpButton), QKeySequence::HelpContents));
    SpeedButton8->defaultAction()->setEnabled(false);

    // The spacer takes up the free width and so pushes the alarm picture to the right end of the
    // bar.
    QWidget *spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    AlarmImg = new QLabel(bar);
    AlarmImg->setObjectName(QStringLiteral("AlarmImg"));
    alarmPixmap_ = alarm_picture(devicePixelRatioF());
    AlarmImg->setContentsMargins(4, 0, 8, 0);
    // The 12 extra pixels are the left and right margins of 4 and 8 set above, which leaves 28 x
    // 24 for the picture itself.
    AlarmImg->setFixedSize(QSize(28, 24) + QSize(12, 0));
    // The picture blinks by dropping its pixmap, so the tool bar keeps its layout.
    bar->addWidget(AlarmImg);

    connect(SpeedButton8->defaultAction(), &QAction::triggered, this, [this] { StartCsvProgram(); });
    connect(SpeedButton3->defaultAction(), &QAction::triggered, this, &TMainform::UndoZoom);
    connect(SpeedButton4->defaultAction(), &QAction::triggered, this, &TMainform::printClicked);
    connect(SpeedButton5->defaultAction(), &QAction::triggered, this, [this] { PrinterSetup(); });
    connect(SpeedButton6->defaultAction(), &QAction::triggered, this, &TMainform::CopyToClipboard);
    connect(SpeedButton9->defaultAction(), &QAction::triggered, this, &TMainform::helpClicked);

    // The timer is set up here but not started; once it runs, blink() is called twice a second.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TMainform::blink);
}

void TMainform::buildCentre()
{
    // The chart has no parent yet; it gets one, and with it an owner, when it is added to the
    // splitter below.
    Chart1 = new TChart;
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setFocusPolicy(Qt::StrongFocus);
    Chart1->installEventFilter(this);  // keys zoom and pan as the mouse does
    Chart1->setMinimumSize(300, 200);
    Chart1->setNoAntialiasingOnDrag(true);
    Chart1->setPlottingHint(QCP::phCacheLabels, true);
    // The new row moves the axis rect from row 0 to row 1. That is why the title goes to (0, 0)
    // and the legend column, beside the plot area, to (1, 1).
    Chart1->plotLayout()->insertRow(0);
    title_ = new TChartTitle(Chart1, QString::fromLatin1(px::text::kChartTitle),
                             QFont(font().family(), 11, QFont::Bold));
    Chart1->plotLayout()->addElement(0, 0, title_);
    Chart1->axisRect()->setBackground(Qt::white);
    for (QCPAxis *axis : {Chart1->xAxis, Chart1->yAxis}) {
        axis->grid()->setPen(QPen(QColor(150, 150, 150), 0, Qt::DotLine));
        axis->grid()->setSubGridVisible(false);
    }
    Chart1->yAxis->setSubTickLengthIn(0);
    Chart1->yAxis->setSubTickLengthOut(4);
    Chart1->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TValueTicker));
    // Both x-axis tickers are made once and held in members, so the one that is not on the axis
    // stays alive.
    timeTicker_ = QSharedPointer<QCPAxisTicker>(new TTimeTicker(Chart1->xAxis));
    // The label function reads data_ when it is called, not now, so it follows each load without a
    // new ticker.
    lineTicker_ = QSharedPointer<QCPAxisTicker>(new TLineTicker(Chart1->xAxis, [this](int line) {
        // Left of the first data line and right of the last there is no time to name.
        const px::Data &d = *data_;
        if (d.rows.empty() || line < int(d.rows.front()) || line > int(d.rows.back())) return QString();
        const std::string label = d.label_near(line);
        return px::text::decode(label.data(), qsizetype(label.size()));
    }));
    Chart1->xAxis->setTicker(lineTicker_);
    // Room for half a time label right of the plot area: the last one is not cut.
    Chart1->axisRect()->setMinimumMargins(QMargins(0, 0, 36, 0));
    Chart1->setToolTip(px::text::decode(px::text::kChartKeys));
    // The legend stands right of the plot area, at the top, so that it hides no data.
    Chart1->legend->setVisible(true);
    // take() releases the legend from the inset layout without deleting it, so it can be put into
    // the column made below.
    Chart1->axisRect()->insetLayout()->take(Chart1->legend);
    legendColumn_ = new QCPLayoutGrid;
    Chart1->plotLayout()->addElement(1, 1, legendColumn_);
    // QCustomPlot wants stretch factors above zero, so a tiny one stands for none: beside the
    // factor 1 of the plot column the legend gets hardly more than its minimum width.
    Chart1->plotLayout()->setColumnStretchFactor(1, 0.001);
    legendColumn_->addElement(0, 0, Chart1->legend);
    // The empty element keeps the default factor 1 and so takes nearly all the height left over,
    // which holds the legend at the top.
    legendColumn_->addElement(1, 0, new QCPLayoutElement(Chart1));
    legendColumn_->setRowStretchFactor(0, 0.001);
    legendColumn_->setMargins(QMargins(0, 8, 6, 0));
    Chart1->legend->setLayer(QStringLiteral("legend"));

    // Layers are painted in their order and the grid's comes after the background, so a layer
    // directly above the background puts the bands beneath grid, axes and curves.
    Chart1->addLayer(QStringLiteral("bands"), Chart1->layer(QStringLiteral("background")), QCustomPlot::limAbove);
    bands_ = new TAlarmBands(Chart1, Chart1->axisRect(), Chart1->yAxis);
    bands_->setLayer(QStringLiteral("bands"));

    // The events series is made before the line series. Plottables of one layer are drawn in the
    // order they were added, so the lines come out on top of the event marks.
    Series2 = new TEventSeries(Chart1->xAxis, Chart1->yAxis);
    Series2->setObjectName(QStringLiteral("Series2"));
    Series2->setName(QString::fromUtf8(View[LANG_VIEW_EVENTS]));
    Series2->setVisible(false);
    auto *series1 = new TLineSeries(Chart1->xAxis, Chart1->yAxis);
    series1->setObjectName(QStringLiteral("Series1"));
    series1->setPen(QPen(Qt::red));
    series1->setVisible(false);
    // graphs_ holds plain pointers: the plot owns its plottables, and removing one from the plot
    // has to take it out of this list too.
    graphs_.push_back(series1);

    Chart1->setSelectionRectMode(QCP::srmZoom);
    Chart1->selectionRect()->setPen(QPen(QColor(0, 0, 0), 1, Qt::DashLine));
    Chart1->selectionRect()->setBrush(QColor(60, 120, 200, 40));
    Chart1->setInteraction(QCP::iRangeZoom, true);
    // This limits the wheel's own zoom to the x axis; a rectangle drawn with the mouse still zooms
    // both directions.
    Chart1->axisRect()->setRangeZoom(Qt::Horizontal);
    crosshair_ = new TCrosshair(Chart1, Chart1->axisRect());
    crosshair_->setLayer(QStringLiteral("overlay"));
    readout_ = new TReadout(Chart1, Chart1->axisRect());
    readout_->setLayer(QStringLiteral("overlay"));
    // Without tracking, move events come only while a button is held, and values could not be
    // shown for a mouse that just passes over the chart.
    Chart1->setMouseTracking(true);
    connect(Chart1, &QCustomPlot::mouseWheel, this, &TMainform::ChartWheel);
    // The status bar follows a zoom or a pan under a resting mouse.
    connect(Chart1->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            [this] { showMouseStatus(); });
    connect(Chart1->yAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            [this] { showMouseStatus(); });
    connect(Chart1, &QCustomPlot::mousePress, this, &TMainform::chartMousePress);
    connect(Chart1, &QCustomPlot::mouseMove, this, &TMainform::chartMouseMove);
    connect(Chart1, &QCustomPlot::mouseRelease, this, &TMainform::chartMouseRelease);

    CheckListBox1 = new QListWidget;
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    CheckListBox1->setMinimumWidth(120);
    // itemChanged comes for changes made by code as well as by the user, and for any property of
    // the item, so filling the list also ends up in ItemChecked() unless signals are blocked.
    connect(CheckListBox1, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        ItemChecked(CheckListBox1->row(item), item->checkState() == Qt::Checked);
    });
    connect(CheckListBox1, &QWidget::customContextMenuRequested, this, &TMainform::listContextMenu);
    // Enter or a double click on a column: its statistics, as a click on its line gives them.
    connect(CheckListBox1, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        // Two rows stand ahead of the columns: row 2 is column 0 and row 5 is column 3. Rows 0 and
        // 1 give -2 and -1, for which graphOf() has to return null.
        const int column = CheckListBox1->row(item) - 2;
        if (graphOf(column)) ShowStatistics(column);
    });

    listModel_ = new TWorkTextModel(this);
    ListBox1 = new TTextList;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setModel(listModel_);
    ListBox1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ListBox1->setMinimumHeight(60);

    // The table has to exist before it is put into the splitter below.
    buildRangeTable();
    splitList_ = new QSplitter(Qt::Vertical);
    splitList_->addWidget(CheckListBox1);
    splitList_->addWidget(RangeTable);
    splitList_->setStretchFactor(0, 1);
    splitList_->setSizes({300, 140});
    splitH_ = new QSplitter(Qt::Horizontal);
    splitH_->addWidget(Chart1);
    splitH_->addWidget(splitList_);
    splitH_->setStretchFactor(0, 1);
    splitH_->setSizes({720, 270});
    splitV_ = new QSplitter(Qt::Vertical);
    splitV_->addWidget(splitH_);
    splitV_->addWidget(ListBox1);
    splitV_->setStretchFactor(0, 1);
    splitV_->setSizes({520, 140});
    setCentralWidget(splitV_);

    QStatusBar *sb = statusBar();
    sb->setObjectName(QStringLiteral("StatusBar1"));
    const int widths[2] = {300, 230};
    for (int i = 0; i < 2; ++i) {
        panel_[i] = new StatusPanel(widths[i], sb);
        panel_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // The stretch of 1 gives the second panel the width that is left over, while the first
        // stays at the 300 it asks for.
        sb->addWidget(panel_[i], i == 1 ? 1 : 0);
    }
    LoadProgress = new QProgressBar(sb);
    LoadProgress->setObjectName(QStringLiteral("LoadProgress"));
    LoadProgress->setRange(0, 100);
    LoadProgress->setMaximumWidth(200);
    LoadProgress->hide();
    sb->addPermanentWidget(LoadProgress);
    resetView();
}

// Runs in the constructor and again on each activation of the window, so it has to stay
// repeatable: it sets texts and creates nothing.
void TMainform::applyTexts()
{
    fileMenu_->setTitle(QString::fromUtf8(View[LANG_VIEW_MENU_FILE]));
    OpenCSVFile1->setText(QString::fromUtf8(View[LANG_VIEW_MENU_OPEN]));
    SaveDataFile1->setText(QString::fromUtf8(View[LANG_VIEW_MENU_SAVE]));
    Exit1->setText(QString::fromUtf8(View[LANG_VIEW_MENU_EXIT]));
    formatMenu_->setTitle(QString::fromUtf8(View[LANG_VIEW_MENU_EXPORT_FORMAT]));
    DecimalComma->setText(QString::fromUtf8(View[LANG_VIEW_MENU_DECIMAL_COMMA]));
    ExtendedInfos->setText(QString::fromUtf8(View[LANG_VIEW_MENU_EXTENDED_INFO]));
    ExtendedInfos->setStatusTip(QString::fromUtf8(View[LANG_VIEW_MENU_EXTENDED_INFO_HINT]));
    MemoryInfoinexportedData->setText(QString::fromUtf8(View[LANG_VIEW_MENU_MEMORY_INFO]));
    infoMenu_->setTitle(QString::fromUtf8(View[LANG_VIEW_MENU_INFO]));
    About1->setText(QString::fromUtf8(View[LANG_VIEW_MENU_ABOUT]));
    Setup1->setText(px::text::decode(px::text::kSetupCaption));

    const struct {
        QToolButton *b;
        const char *hint;
    } hints[] = {
        {SpeedButton1, View[LANG_VIEW_EXIT_HINT]},      {SpeedButton2, View[LANG_VIEW_LOAD_HINT]},
        {SpeedButton7, View[LANG_VIEW_SAVE_AS_HINT]},   {SpeedButton8, View[LANG_VIEW_START_CSV]},
        {SpeedButton4, View[LANG_VIEW_PRINT_GRAPHICS]}, {SpeedButton5, View[LANG_VIEW_PRINTER_SETUP]},
        {SpeedButton6, View[LANG_VIEW_COPY_HINT]},      {SpeedButton3, View[LANG_VIEW_UNDO_ZOOM_HINT]},
        {SpeedButton9, View[LANG_VIEW_HELP]},           {SpeedButton10, px::text::kSetupCaption},
    };
    for (const auto &h : hints) {
        h.b->defaultAction()->setToolTip(QString::fromUtf8(h.hint));
        h.b->defaultAction()->setStatusTip(QString::fromUtf8(h.hint));
        // Actions shared with a menu already have their menu text from the lines above and keep
        // it; the empty ones are those made for the tool bar alone.
        if (h.b->defaultAction()->text().isEmpty()) h.b->defaultAction()->setText(QString::fromUtf8(h.hint));
    }
    // Undo zoom names its key and the others of the chart.
    SpeedButton3->defaultAction()->setToolTip(QString::fromUtf8(View[LANG_VIEW_UNDO_ZOOM_HINT]) +
                                              px::text::decode(px::text::kUndoZoomKey) + QLatin1Char('\n') +
                                              px::text::decode(px::text::kChartKeys));
}

QString TMainform::iniPath() const { return libPath("Plotix.ini"); }

void TMainform::readIni()
{
    // Starting from the defaults keeps values of an earlier read from surviving where the file
    // does not name them.
    ini_.reset();
    px::read_ini(QFile::encodeName(iniPath()).constData(), ini_);
    printerMissing_ = false;
    // A stored name of one or two characters counts as no printer, so it is neither looked up nor
    // reported missing.
    if (ini_.printer.size() > 2) {
        const QString name = QString::fromStdString(ini_.printer);
        if (QPrinterInfo::availablePrinterNames().contains(name)) printer_.setPrinterName(name);
        else printerMissing_ = true;
    }
}

void TMainform::writeIniIfChanged()
{
    // The mark is cleared only after a successful write, so after a failure the next call tries
    // again.
    if (!settingsChanged_) return;
    if (px::write_ini(QFile::encodeName(iniPath()).constData(), ini_) != 0)
        Message(MSG_ERROR, View[LANG_VIEW_CANT_WRITE], QFile::encodeName(iniPath()).constData());
    else settingsChanged_ = false;
}

int TMainform::autoprintFlag() const
{
    // A stored printer that is gone matters only to autoprint.
    return printerMissing_ && ini_.autoprint == 1 ? -1 : ini_.autoprint;
}

void TMainform::setAutoprint(int flag)
{
    // Any value but 0 is stored as 1. Nothing is written here; the mark makes writeIniIfChanged()
    // do it.
    ini_.autoprint = flag ? 1 : 0;
    settingsChanged_ = true;
}

void TMainform::setStoredPrinter(const QString &name)
{
    ini_.printer = name.toStdString().substr(0, px::kPrinterMax);
    printerMissing_ = false;
    settingsChanged_ = true;
}

std::vector<uint32_t> TMainform::colours() const
{
    return std::vector<uint32_t>(std::begin(ini_.colours), std::end(ini_.colours));
}

QString TMainform::statusText(int panel) const
{
    return panel >= 0 && panel < 2 ? panel_[panel]->text() : QString();
}

// The autoprint check is put off to the event loop, so a box it opens does not run inside the
// handling of the activation.
bool TMainform::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate) {
        applyTexts();
        // Modal boxes re-activate the window: ask once per start or load, not per activation.
        if (autoprintPending_) QTimer::singleShot(0, this, &TMainform::checkAutoprint);
    }
    return QMainWindow::event(e);
}

void TMainform::dragEnterEvent(QDragEnterEvent *e)
{
    // Exactly one local file is let in; dropEvent() relies on that when it takes the first URL
    // without checking.
    if (!loading_ && e->mimeData()->hasUrls() && e->mimeData()->urls().size() == 1 &&
        e->mimeData()->urls().first().isLocalFile())
        e->acceptProposedAction();
}

void TMainform::dropEvent(QDropEvent *e)
{
    if (loading_) return;
    const QString file = e->mimeData()->urls().first().toLocalFile();
    e->acceptProposedAction();
    openDir_ = QFileInfo(file).absolutePath();
    openName_ = file;
    // The load starts after the drop has returned, so the program the file was dragged from does
    // not wait for it.
    QTimer::singleShot(0, this, [this, file] { LoadFile(file); });
}

void TMainform::closeEvent(QCloseEvent *e)
{
    // Loading lets events through, so a close can arrive in the middle of it. LoadFile() calls
    // close() again at its end when closePending_ is set.
    if (loading_) {  // the window closes when the load is done
        closePending_ = true;
        e->ignore();
        return;
    }
    writeIniIfChanged();
    setViewSetting(px::text::kGeometryKey, saveGeometry().toBase64());
    e->accept();
}

void TMainform::OpenFromCommandLine(const QString &file)
{
    const QFileInfo fi(file);
    openName_ = file;
    // completeBaseName() cuts the last suffix only: run.v2.z2d suggests run.v2.csv in the export
    // folder.
    saveName_ = QString::fromLocal8Bit(global_exportpath) + QLatin1Char('/') + fi.completeBaseName() +
                QStringLiteral(".csv");
    LoadFile(file);
}

void TMainform::openClicked()
{
    QFileDialog dlg(this);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("Plotix (*.csv *.z2d *.txt *.CSV *.Z2D *.TXT)"), QStringLiteral("* (*)")});
    dlg.setDirectory(openDir_);
    if (!openName_.isEmpty()) dlg.selectFile(openName_);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    const QString file = dlg.selectedFiles().first();
    openDir_ = QFileInfo(file).absolutePath();
    openName_ = file;
    LoadFile(file);
}

void TMainform::toggleFormat(QAction *)
{
    // The action has already toggled its check mark.
    if (!loaded_ || chosenFile_.isEmpty()) return;
    // The mark tells load() that this is the same file, so it makes no recent entry, does not
    // restart following and asks for no printout. LoadFile() returns after the work is done, so
    // the mark covers the whole load.
    reloading_ = true;
    LoadFile(chosenFile_);
    reloading_ = false;
}

// Returns 0 when the text file can be shown and a negative code otherwise; each failure has
// already been reported in a message box here.
int TMainform::convertRaw(const QString &raw, const QString &text)
{
    const QByteArray path = QFile::encodeName(raw);
    // A FIFO or a device would block the reading library, or never end.
    if (const int fd = px::open_regular(path.constData()); fd >= 0) {
        ::close(fd);
    } else if (QFileInfo::exists(raw)) {
        Message(MSG_ERROR, View[LANG_VIEW_FILE_ERROR], path.constData(), -1);
        return -1;
    }
    const int n = vp_read_raw(path.constData(), 1);
    if (n < 1) {
        Message(MSG_ERROR, View[LANG_VIEW_FILE_ERROR], path.constData(), n);
        // A result of 0 would read as success to the caller, so it becomes -8; negative codes pass
        // through.
        return n < 0 ? n : -8;
    }
    const int e = vp_dinfo_extract(0);
    if (e != 0) {
        Message(MSG_ERROR, View[LANG_VIEW_WORKFILE_ERROR], e);
        return -9;
    }
    // The limit is 262144. The range 0 to 0 turns the bar into a busy indicator, and the events
    // are run once to paint it, because the conversion below blocks the window.
    if (n > (256 << 10)) {  // the library converts in one go: a busy bar meanwhile
        LoadProgress->setRange(0, 0);
        LoadProgress->show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The flags are independent bits: extended infos and decimal comma together give 0x281, and
    // all three 0x291.
    unsigned flags = 0;
    if (ExtendedInfos->isChecked()) flags |= 0x280;
    if (MemoryInfoinexportedData->isChecked()) flags |= 0x010;
    if (DecimalComma->isChecked()) flags |= 0x001;
    const int c = vp_raw_2_txt(QFile::encodeName(text).constData(), flags);
    // -1 is the mild case: the text was written with some errors, so a warning is shown and the
    // file still opens. Anything below ends the load.
    if (c < -1) {
        Message(MSG_ERROR, View[LANG_VIEW_CONVERT_ERROR], c);
        return c;
    }
    if (c == -1) Message(MSG_WARNING, View[LANG_VIEW_CONVERSION_ERRORS], path.constData());
    return 0;
}

int TMainform::LoadFile(const QString &name)
{
    // Loading runs the event loop, so a timer can ask for another load meanwhile; it is turned
    // away with kBusy instead of nesting.
    if (loading_) return kBusy;
    loading_ = true;
    loadClock_.start();
    const int r = load(name);
    loading_ = false;
    LoadProgress->hide();
    // convertRaw() may have left the bar in its busy state.
    LoadProgress->setRange(0, 100);
    // A waiting close goes before a waiting printout. If the window is not active,
    // autoprintPending_ stays set and event() takes it up at the next activation.
    if (closePending_) QTimer::singleShot(0, this, &QWidget::close);
    else if (autoprintPending_ && isActiveWindow()) QTimer::singleShot(0, this, &TMainform::checkAutoprint);
    return r;
}

void TMainform::loadProgress(int percent)
{
    // A file that loads quicker than this never shows the bar.
    if (LoadProgress->isHidden() && loadClock_.elapsed() < progressDelay_) return;
    // The range is set each time because the bar may still be in the busy state of convertRaw().
    LoadProgress->setRange(0, 100);
    LoadProgress->setValue(percent);
    LoadProgress->show();
    // Paint and keep timers going; clicks and keys wait until the file is loaded.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

int TMainform::load(const QString &name)
{
    px::WaitCursor wait;
    // The states are kept before they are changed, since a failed conversion has to put them back.
    const bool was[3] = {SpeedButton8->isEnabled(), DecimalComma->isEnabled(), ExtendedInfos->isEnabled()};
    SpeedButton8->defaultAction()->setEnabled(false);
    DecimalComma->setEnabled(true);
    ExtendedInfos->setEnabled(true);
    const QString ext = QFileInfo(name).suffix().toLower();
    QString shown = name;
    if (ext == QLatin1String("z2d")) {
        const int r = convertRaw(name, viewTmp_);
        if (r != 0) {
            // A failed conversion leaves the previous view as it was.
            SpeedButton8->defaultAction()->setEnabled(was[0]);
            DecimalComma->setEnabled(was[1]);
            ExtendedInfos->setEnabled(was[2]);
            return r;
        }
        shown = viewTmp_;
    } else if (ext == QLatin1String("csv")) {
        DecimalComma->setEnabled(false);  // they only change how raw files are converted
        ExtendedInfos->setEnabled(false);
    }
    // The names change only after a conversion has succeeded, so after a failed one they still
    // belong to the file on view. They have to be set before ParseFile(), which takes the title
    // from chosenFile_.
    chosenFile_ = name;
    shownFile_ = shown;
    loaded_ = true;
    const int r = ParseFile(shown);
    UndoZoom();
    if (r != px::PX_OK) {
        // A file that could not be parsed is still listed as plain text, so the user can see what
        // is in it.
        if (QFileInfo::exists(shown)) listModel_->loadFile(shown);
        else listModel_->clear();
    }
    SpeedButton8->defaultAction()->setEnabled(QFileInfo::exists(shown));
    SaveDataFile1->setEnabled(true);
    for (QAction *a : {AddFile1, Reload1, Follow1, SaveChart1}) a->setEnabled(r == px::PX_OK);
    if (r == px::PX_OK && !reloading_) rememberRecent(name);
    if (Follow1->isChecked() && !reloading_) SetFollow(true);  // now this file
    // Only a new file is worth a printout: not a failed load, not the same file in a new format.
    if (r == px::PX_OK && !reloading_) autoprintPending_ = true;
    ListBox1->scrollToTop();
    // A tool button's tip still stood in the status bar over the panels with the counts.
    statusBar()->clearMessage();
    Chart1->setFocus();  // the zoom and pan keys work at once
    return r;
}

int TMainform::ParseFile(const QString &path)
{
    resetView();
    const QByteArray chosen = chosenFile_.toUtf8();
    setWindowTitle(fmt(View[LANG_VIEW_FILE_CAPTION], px::text::kProgram, chosen.constData()));
    const px::Progress progress = [this](uint64_t done, uint64_t total) {
        // Parsing fills the bar to 80 and the chart takes the rest: 50 of 200 bytes give 20. The
        // smaller of the two counts is used so that the bar stays within 80, and a total of 0 is
        // left out because of the division.
        if (total > 0) loadProgress(int(std::min<uint64_t>(done, total) * 80 / total));
    };
    int r;
    // The job of the constructor is used only if it was started for this very path, compared in
    // the same file name encoding.
    if (job_ && job_->path() == QFile::encodeName(path).toStdString()) {
        while (!job_->finished()) {
            if (job_->total() > 0) loadProgress(int(std::min(job_->done(), job_->total()) * 80 / job_->total()));
            // The window is laid out and painted meanwhile, so that the chart's first frame
            // is all that is left when the data are there.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            // The short sleep keeps the waiting loop from taking a whole processor core while the
            // thread parses.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        r = job_->wait(*data_);
        job_.reset();
    } else {
        // The old job also has to end before the parse below starts, because both write the same
        // work file.
        job_.reset();  // another file: its parse is of no use
        r = px::parse(QFile::encodeName(path).constData(), QFile::encodeName(workTmp_).constData(), *data_,
                      progress);
    }
    const px::Data &d = *data_;
    // A file without data still gets its counts. The third number is the data lines: 1000 lines
    // with 40 events give 960.
    if (r == px::PX_OK || r == px::PX_ERR_EMPTY)
        panel_[0]->setText(
            fmt(View[LANG_VIEW_STATUS_COUNTS], d.lines, d.header_columns, d.lines - d.event_lines, d.event_lines));
    if (r != px::PX_OK) {
        // What a failed parse left behind is dropped, so the axis labels and the chart find no
        // rows instead of half a file.
        data_->clear();
        setWindowTitle(QString::fromLatin1(px::text::kProgram));  // the failed file is not shown
        Chart1->replot();
        return r;
    }
    if (d.have_logger)
        setWindowTitle(fmt(View[LANG_VIEW_LOGGER_FILE_CAPTION], px::text::kProgram, unsigned(d.last_serial),
                           chosen.constData()));
    loadProgress(85);
    buildChart();
    loadProgress(95);
    return r;
}
