// Viewer main window: tool bar, chart, check list, text list and status bar; loads raw and text
// files, draws them, and saves, prints and copies the chart.
//
// Threads: GUI thread only. The library's data-model functions run here, never elsewhere.
#pragma once

#include "px_ini.h"
#include "px_parse.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QSharedPointer>
#include <QPixmap>
#include <QPrinter>

#include <memory>
#include <vector>

class QAction;
class QCPAxis;
class QCPAxisTicker;
class QDragEnterEvent;
class QDropEvent;
class QCPLayoutGrid;
class QCPTextElement;
class QCustomPlot;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QLockFile;
class QMenu;
class QMouseEvent;
class QProgressBar;
class QSplitter;
class QTableWidget;
class QTimer;
class QToolButton;
class QWheelEvent;
class TAboutBox;
class TAlarmBands;
class TCrosshair;
class TEventSeries;
class TKeys;
class TReadout;
class TLineSeries;
class TSettings;
class TTextList;
class TWorkTextModel;
namespace px {
class ParseJob;
}

class TMainform : public QMainWindow {
    Q_OBJECT
public:
    // A text file to open from the command line is parsed already while the window is built.
    explicit TMainform(QWidget *parent = nullptr, const QString &preload = QString());
    ~TMainform() override;

    // Start-up with a file from the command line: presets the dialogs' names, then loads it.
    void OpenFromCommandLine(const QString &file);

    // Loading algorithm of the File menu, the command line and the export format toggles.
    // Returns the parse result (0 ok), the raw conversion's failure code, or kBusy while a load
    // runs (the window keeps painting during a long load).
    static constexpr int kBusy = -100;
    int LoadFile(const QString &name);
    void setProgressDelay(int ms) { progressDelay_ = ms; }  // how long a load runs before the bar shows
    int ParseFile(const QString &path);
    QString workFile() const { return workTmp_; }

    // Outputs. PrintGraphics paints the page onto the given printer (autoprint and tests).
    bool PrintGraphics(QPrinter &printer);
    void CopyToClipboard();
    bool SaveShownFile(const QString &target);
    bool StartCsvProgram();
    void UndoZoom();
    void ZoomBy(double factor);         // around the middle of the visible lines
    void PanBy(double fraction);        // of the visible width
    void PanValuesBy(double fraction);  // of the visible height, every value axis
    void RescaleValues();               // the value axes to the shown series in the visible lines

    // One value axis per unit (left, right, left, ...) instead of one for all; remembered in
    // its own settings file, off by default.
    void SetAxisPerUnit(bool on);
    bool axisPerUnit() const;
    QString viewIniPath() const;
    TLineSeries *series(int column) const { return graphOf(column); }
    QCPAxis *valueAxisOf(int column) const;

    // x in time instead of line numbers, the legend, errors drawn as gaps: the Chart menu's
    // switches, remembered in the same file.
    void SetTimeAxis(bool on);
    bool timeAxis() const;
    void SetLegendShown(bool on);
    bool legendShown() const;
    void SetErrorsAsGaps(bool on);
    bool errorsAsGaps() const;

    // What the readout shows at an x of the chart: the time (column -1), then one row per
    // shown series.
    struct ReadoutRow {
        int column;
        QString text;
        QColor colour;
    };
    std::vector<ReadoutRow> readoutAt(double key) const;
    // The values of a column in the lines in view.
    struct Range {
        int count = 0;
        double min = 0, max = 0, mean = 0;
    };
    Range rangeInView(int column) const;
    Range rangeOf(const TLineSeries *series) const;

    // Files. SaveChart writes the chart as PNG, SVG or PDF (by the name's extension) at a size.
    bool SaveChart(const QString &path, const QSize &size);
    int Reload();                      // the chosen file again, the added ones with it
    void SetFollow(bool on);           // reload whenever the file grows
    void FollowCheck();                // one look at the file (the timer's)
    int AddFile(const QString &path);  // a further file's series beside the first's
    int addedFiles() const { return int(added_.size()); }
    QStringList recentFiles() const;
    // Every series on the chart: the file's columns, then those of the added files.
    std::vector<TLineSeries *> allGraphs() const;
    const TKeys &keys() const { return *keys_; }

    // Autoprint state as the settings dialog sees it.
    QPrinter &printer() { return printer_; }
    QString storedPrinter() const { return QString::fromStdString(ini_.printer); }
    QString printerToUse() const;  // the stored printer, else the system's current one
    void setStoredPrinter(const QString &name);
    int autoprintFlag() const;  // 0 off, 1 on, -1 stored printer not found
    void setAutoprint(int flag);
    bool settingsChanged() const { return settingsChanged_; }
    bool PrinterSetup();  // printer setup dialog; true when a printer was chosen

    // State for tests and the print page.
    const px::Data &data() const { return *data_; }
    QString statusText(int panel) const;
    bool crosshairShown() const;
    bool alarmShown() const;
    QString shownFile() const { return shownFile_; }
    QString chosenFile() const { return chosenFile_; }
    QString iniPath() const;
    std::vector<uint32_t> colours() const;

    // What PrintGraphics wrote, for checking the page.
    struct PrintedText {
        QString text;
        QPoint at;
        bool bold = false, italic = false, underline = false;
        QColor colour;
        int pointSize = 10;
    };
    const std::vector<PrintedText> &printedTexts() const { return printed_; }

    // Chart interaction as the mouse and check list drive it (public for keyboard and tests).
    void ChartMouseMoveAt(const QPointF &pixel);
    void ChartClickAt(const QPointF &pixel);
    void ShowStatistics(int column);
    void ItemChecked(int item, bool checked);
    void ItemColour(int item, const QColor &colour);
    void ItemRightClick(int item);
    void ChartWheel(QWheelEvent *e);
    void buildChartMenu();

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    void claimWorkFiles();
    void placeWindow();
    void buildActions();
    void buildToolBar();
    void buildCentre();
    void applyTexts();
    void readIni();
    void writeIniIfChanged();
    void checkAutoprint();
    void toggleFormat(QAction *action);
    void openClicked();
    void helpClicked();
    void printClicked();
    void setupClicked();
    int convertRaw(const QString &raw, const QString &text);
    int load(const QString &name);
    void loadProgress(int percent);

    void resetView();
    void buildChart();
    void applyPaper();
    void updateBands();
    void updateAlarmPicture();
    void rebuildLegend();
    void placeLegend();
    void blink();
    QColor seriesColour(int column) const;
    TLineSeries *graphOf(int column) const;
    void buildUnitAxes();
    void removeUnitAxes();
    QList<QCPAxis *> valueAxes() const;
    void showMouseStatus();
    void readViewIni();
    QByteArray viewSetting(const char *key, const QByteArray &fallback) const;
    void setViewSetting(const char *key, const QByteArray &value, bool now = true);
    void writeViewIni();
    void setEventPoints();
    QString shownUnits() const;
    void hideReadout();
    void updateReadout();
    void updateRanges();
    void fillRangeTable();
    void buildRangeTable();
    void buildFileActions();
    void rememberRecent(const QString &file);
    void fillRecentMenu();
    void clearAdded();
    void addedToChart(size_t index);
    TLineSeries *addedOfItem(int item) const;
    void saveChartClicked();
    void addClicked();

    void chartMousePress(QMouseEvent *e);
    void chartMouseMove(QMouseEvent *e);
    void chartMouseRelease(QMouseEvent *e);
    void listContextMenu(const QPoint &pos);
    void paintPage(class QCPPainter &painter, const QRect &page, const QString &printerName, const QString &when);

public:
    // Controls, named as the window's parts are known.
    QAction *OpenCSVFile1 = nullptr, *SaveDataFile1 = nullptr, *Exit1 = nullptr, *Setup1 = nullptr,
            *DecimalComma = nullptr, *ExtendedInfos = nullptr, *MemoryInfoinexportedData = nullptr,
            *About1 = nullptr, *AxisPerUnit = nullptr, *TimeAxis = nullptr, *ShowLegend = nullptr,
            *ErrorsAsGaps = nullptr, *SaveChart1 = nullptr, *Reload1 = nullptr, *Follow1 = nullptr,
            *AddFile1 = nullptr;
    QToolButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr, *SpeedButton3 = nullptr, *SpeedButton4 = nullptr,
                *SpeedButton5 = nullptr, *SpeedButton6 = nullptr, *SpeedButton7 = nullptr, *SpeedButton8 = nullptr,
                *SpeedButton9 = nullptr, *SpeedButton10 = nullptr;
    QLabel *AlarmImg = nullptr;
    QProgressBar *LoadProgress = nullptr;  // in the status bar while a long load runs
    QCustomPlot *Chart1 = nullptr;
    TEventSeries *Series2 = nullptr;
    QListWidget *CheckListBox1 = nullptr;
    QTableWidget *RangeTable = nullptr;  // minimum, maximum and mean in view
    TTextList *ListBox1 = nullptr;
    QTimer *Timer1 = nullptr;
    TAboutBox *AboutBox = nullptr;
    TSettings *Settings = nullptr;

private:
    QCPTextElement *title_ = nullptr;
    QCPLayoutGrid *legendColumn_ = nullptr;  // right of the plot area while there is room
    QMenu *fileMenu_ = nullptr, *formatMenu_ = nullptr, *infoMenu_ = nullptr;
    QLabel *panel_[2] = {};
    QPixmap alarmPixmap_;
    QSplitter *splitH_ = nullptr, *splitV_ = nullptr, *splitList_ = nullptr;
    TWorkTextModel *listModel_ = nullptr;
    TAlarmBands *bands_ = nullptr;
    std::vector<TLineSeries *> graphs_;  // one per column with a series, in column order
    std::vector<QCPAxis *> unitAxes_;    // the value axes of further units, when one per unit
    TCrosshair *crosshair_ = nullptr;
    TReadout *readout_ = nullptr;
    std::unique_ptr<TKeys> keys_;
    QSharedPointer<QCPAxisTicker> lineTicker_, timeTicker_;
    QTimer *rangeTimer_ = nullptr;
    QMap<QByteArray, QByteArray> view_;  // the viewer's own settings
    QTimer *viewSave_ = nullptr;         // a write of them that waits
    struct Added {                       // a file added beside the first
        QString file, work;
        std::unique_ptr<px::Data> data;
        std::unique_ptr<TKeys> keys;
        std::vector<TLineSeries *> graphs;
    };
    std::vector<Added> added_;
    QMenu *recentMenu_ = nullptr;
    QTimer *followTimer_ = nullptr;
    qint64 followSize_ = -1;
    QDateTime followTime_;
    QMenu *chartMenu_ = nullptr;

    std::unique_ptr<px::Data> data_;
    std::unique_ptr<px::ParseJob> job_;  // the parse of the command line's file, until it is shown
    px::Ini ini_;
    bool printerMissing_ = false;
    bool settingsChanged_ = false;
    bool autoprintPending_ = true;
    bool reloading_ = false;  // a format toggle loads the same file again
    QPrinter printer_;
    std::vector<PrintedText> printed_;

    QString chosenFile_, shownFile_;
    QString viewTmp_, workTmp_;
    std::unique_ptr<QLockFile> workLock_;  // held while this window owns the shared work files
    QString openDir_, openName_, saveName_;
    bool loaded_ = false;
    bool loading_ = false, closePending_ = false;
    QElapsedTimer loadClock_;
    int progressDelay_ = 150;

    QPointF mouseValue_;  // axis values of the last mouse position over the plot
    QPointF mousePixel_;
    bool haveMouseValue_ = false;
    QPoint pressPos_;
    bool dragMoved_ = false, panning_ = false;
    Qt::MouseButton pressButton_ = Qt::NoButton;
    double panStart_[2] = {};  // x lower and upper when the right drag began
    std::vector<std::pair<QCPAxis *, std::pair<double, double>>> panValues_;  // and each value axis
};
