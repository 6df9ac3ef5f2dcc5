// Start-up, controls, timer, waiting for the engine and closing of the main window.
#include "TFormShell.h"

#include "TAboutBox.h"
#include "TTransfer.h"
#include "qt_manual.h"
#include "shell_dialog_command.h"
#include "shell_identify.h"
#include "shell_loggerlist.h"
#include "shell_measure.h"
#include "shell_messages.h"
#include "shell_parameters.h"
#include "shell_support.h"
#include "shell_transfer.h"
#include "shell_upload.h"
#include "shell_texts.h"
#include "shell_version.h"
#include "shell_windows.h"

#include <host/data_folder.h>
#include <host/engine_client.h>
#include <host/wait_rule.h>
#include <host/web_client.h>

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/dongle_version.hpp>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/pro.h>
#include <merix/vp.h>
#include <merix/web.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace {

using shell::tr_text;

// A round "?" for the manual: the styles' own help icon is missing in some of them. Drawn at
// the sizes a button asks for up to three times its pixel ratio, so it is sharp on any screen.
QIcon help_icon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 96}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 110, 200));
        p.drawEllipse(2, 2, 28, 28);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(22);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("?"));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// A splitter whose handle a user can see: a column of grip dots on the style's mid colour.
class GripHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Midlight));
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Dark));
        const int x = width() / 2, y = height() / 2;
        // Seven dots 6 pixels apart, from 18 above to 18 below the centre of the handle.
        for (int i = -3; i <= 3; ++i) p.drawEllipse(QPoint(x, y + i * 6), 1, 1);
    }
};

// QSplitter calls createHandle itself for the widgets added to it, so overriding it is all that is
// needed to get the visible handles. The handle belongs to the splitter.
class GripSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle *createHandle() override { return new GripHandle(orientation(), this); }
};

// SP_CustomBase stands for "no standard icon" here; Help and Coefficients pass it. The object name
// is also the name under which the button can be found, and the text is set later.
QPushButton *make_button(QWidget *parent, const char *name, QStyle::StandardPixmap icon)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    if (icon != QStyle::SP_CustomBase) b->setIcon(parent->style()->standardIcon(icon));
    b->setMinimumHeight(32);
    return b;
}

// The dongle's channel before the window shows; its pending message waits for the window.
void set_hf_channel()
{
    // Posts the command and waits for its end. The stored channel counts from zero in steps of
    // 100: setting 1 gives 0, setting 3 gives 200. If the post is refused there is nothing to wait
    // for and the channel stays as it is.
    if (host::post_command(BK_HF_CHANNEL, [] { mx::store(bk_kanal, (global_hf_kanal - 1) * 100); }) !=
        host::Post::Ok)
        return;
    host::WaitOptions o;
    o.show_message = false;
    shell::wait_for_command(std::move(o), shell::Wait::Hold);
}

// The window's client size in its design; the smallest it becomes where the screen has room.
constexpr QSize kDesignSize(865, 482);

// The looks of the waits at closing.
constexpr int kExitRoundMs = 10;

// What WaitForCommand shows each round (host::PseudoProgress).
std::function<int(int, const host::Progress &)> pseudo_percent(int max_steps)
{
    // The lambda owns its PseudoProgress and is mutable because next() advances it. Each call of
    // pseudo_percent therefore starts a fresh progress, and nothing carries over from the previous
    // command.
    return [shown = host::PseudoProgress(max_steps)](int command, const host::Progress &p) mutable {
        return shown.next(command, p.percent);
    };
}

}  // namespace

TFormShell::TFormShell(const QStringList &args, QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormShell"));
    setWindowTitle(QStringLiteral(SHELL_TITLE_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tavoshell.svg")));  // every window of the program
    CloseCountdown = 0;

    // The file is named from where the user stands: gl_readini moves into the program folder.
    bool illegal = false;
    for (const QString &a : args) {
        if (a.startsWith(QLatin1Char('-')) || !ViewFile.isEmpty()) {
            illegal = true;
            break;
        }
        ViewFile = QFileInfo(a).absoluteFilePath();
    }
    QByteArray path = shell::program_path().toLocal8Bit();
    gl_readini(path.constData());
    set_lang(gl_lang);
    shell::install_language_support();
    if (illegal) Message(MSG_FATAL, "%s", Tavo[LANG_TAVO_USAGE]);  // ends the process with -1

    shell::open_windows_on_first_field();
    buildControls();
    setLanguageTexts();
    resize(kDesignSize.boundedTo(shell::screen_room(this)));
    fitToScreen();
    restoreWindowState();

    if (fileMode()) {
        EnableLoggerButtons(false);
        SavedData->setEnabled(false);
        Setup->setEnabled(false);
        web_start();
    } else {
        watchLink();
        if (bk_start(0, 0) == BK_NO_LINK) std::exit(-1);  // the library has said why
        if (mx::load(pc_dong_frq) == PRO_BAND_24GHZ) set_hf_channel();
        Identify->setEnabled(false);
    }
    ShellTimer->start();
}

// A window destroyed without closing still ends the engine.
TFormShell::~TFormShell() { shutDown(); }

void TFormShell::buildControls()
{
    auto *central = new QWidget(this);
    setCentralWidget(central);

    Identify = make_button(central, "Identify", QStyle::SP_FileDialogContentsView);
    Synchronise = make_button(central, "Synchronise", QStyle::SP_BrowserReload);
    Measure = make_button(central, "Measure", QStyle::SP_MediaPlay);
    Upload = make_button(central, "Upload", QStyle::SP_ArrowDown);
    NewMeasure = make_button(central, "NewMeasure", QStyle::SP_TrashIcon);
    Parameters = make_button(central, "Parameters", QStyle::SP_FileDialogDetailedView);
    SavedData = make_button(central, "SavedData", QStyle::SP_DialogOpenButton);
    Quit = make_button(central, "Quit", QStyle::SP_DialogCloseButton);
    Setup = make_button(central, "Setup", QStyle::SP_ComputerIcon);
    Info = make_button(central, "Info", QStyle::SP_MessageBoxInformation);
    Help = make_button(central, "Help", QStyle::SP_CustomBase);
    Help->setIcon(help_icon());
    Coefficients = make_button(central, "Coefficients", QStyle::SP_CustomBase);
    Coefficients->setText(shell::desk(DESK_COEFFICIENTS));
    Coefficients->setToolTip(shell::desk(DESK_COEFFICIENTS_HINT));
    Coefficients->setEnabled(false);
    for (QPushButton *b : {Identify, Synchronise, Measure, Upload, NewMeasure, Parameters}) b->setEnabled(false);

    HistoryFrame = new QGroupBox(central);
    HistoryFrame->setObjectName(QStringLiteral("HistoryFrame"));
    HistoryMemo = new QPlainTextEdit(HistoryFrame);
    HistoryMemo->setObjectName(QStringLiteral("HistoryMemo"));
    HistoryMemo->setReadOnly(true);
    HistoryMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    HistoryMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    SendDirBut = new QPushButton(HistoryFrame);
    SendDirBut->setObjectName(QStringLiteral("SendDirBut"));
    SendDirBut->setToolTip(shell::desk(DESK_SEND_DIR_HINT));
    SendDirBut->setVisible(false);
    OSDirBut = new QPushButton(QStringLiteral("..."), HistoryFrame);
    OSDirBut->setObjectName(QStringLiteral("OSDirBut"));
    OSDirBut->setToolTip(shell::desk(DESK_OS_DIR_HINT));
    OSDirBut->setVisible(false);
    LiveMemo = new QPlainTextEdit(HistoryFrame);
    LiveMemo->setObjectName(QStringLiteral("LiveMemo"));
    LiveMemo->setReadOnly(true);
    LiveMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    LiveMemo->setFont(HistoryMemo->font());
    LiveMemo->setToolTip(shell::desk(DESK_LIVE_HINT));
    LiveMemo->setTabChangesFocus(true);
    LiveMemo->setVisible(false);
    HistorySplitter = new GripSplitter(Qt::Vertical, HistoryFrame);
    HistorySplitter->setObjectName(QStringLiteral("HistorySplitter"));
    HistorySplitter->setHandleWidth(8);
    HistorySplitter->setChildrenCollapsible(false);
    HistorySplitter->addWidget(HistoryMemo);
    HistorySplitter->addWidget(LiveMemo);
    HistorySplitter->setStretchFactor(0, 2);
    HistorySplitter->setStretchFactor(1, 1);
    auto *historyLayout = new QVBoxLayout(HistoryFrame);
    historyLayout->addWidget(HistorySplitter, 1);
    auto *transferRow = new QHBoxLayout;
    transferRow->addWidget(SendDirBut);
    transferRow->addWidget(OSDirBut);
    transferRow->addStretch(1);
    historyLayout->addLayout(transferRow);

    NetFrame = new QGroupBox(central);
    NetFrame->setObjectName(QStringLiteral("NetFrame"));
    LoggerList = new QListWidget(NetFrame);
    LoggerList->setObjectName(QStringLiteral("LoggerList"));
    LoggerList->setUniformItemSizes(true);
    LoggerList->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    shell::mark_focus(LoggerList);
    shell::mark_focus(HistoryMemo);
    shell::mark_focus(LiveMemo);
    Loggers = new shell::LoggerListFlow(*this, LoggerList, NetFrame, this);
    Identifying = new shell::IdentifyFlow(*this, *Loggers, this);
    Transfers = new shell::TransferFlow(*this, SendDirBut, OSDirBut, this);
    auto *netLayout = new QVBoxLayout(NetFrame);
    netLayout->addWidget(LoggerList, 1);

    LiveImage = new QLabel(central);
    LiveImage->setObjectName(QStringLiteral("LiveImage"));
    LiveImage->setFixedSize(12, 12);
    // The blinking heart must not make the list below it jump.
    QSizePolicy keep = LiveImage->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    LiveImage->setSizePolicy(keep);

    RadioPanel = new QWidget(central);
    RadioPanel->setObjectName(QStringLiteral("RadioPanel"));
    auto *radio = new QVBoxLayout(RadioPanel);
    radio->setContentsMargins(0, 0, 0, 0);
    for (QPushButton *b : {Identify, Synchronise, Measure, Upload, NewMeasure, Parameters}) {
        b->setParent(RadioPanel);
        radio->addWidget(b);
    }
    auto *left = new QVBoxLayout;
    left->addWidget(RadioPanel);
    left->addWidget(SavedData);
    left->addStretch(1);
    left->addWidget(Quit);

    // The list beside the history in a splitter: long rows (names, alarm marks) need the room.
    auto *rightPanel = new QWidget(central);
    auto *right = new QVBoxLayout(rightPanel);
    right->setContentsMargins(0, 0, 0, 0);
    auto *liveRow = new QHBoxLayout;
    liveRow->addStretch(1);
    liveRow->addWidget(LiveImage);
    right->addLayout(liveRow);
    right->addWidget(NetFrame, 1);
    CoefficientsPanel = new QWidget(rightPanel);
    CoefficientsPanel->setObjectName(QStringLiteral("CoefficientsPanel"));
    auto *coefficients = new QHBoxLayout(CoefficientsPanel);
    coefficients->setContentsMargins(0, 0, 0, 0);
    Coefficients->setParent(CoefficientsPanel);
    coefficients->addWidget(Coefficients);
    auto *service = new QHBoxLayout;
    service->addWidget(CoefficientsPanel);
    service->addStretch(1);
    service->addWidget(Setup);
    service->addWidget(Info);
    service->addWidget(Help);
    right->addLayout(service);

    auto *splitter = ShellSplitter = new GripSplitter(Qt::Horizontal, central);
    splitter->setObjectName(QStringLiteral("ShellSplitter"));
    splitter->setHandleWidth(8);
    splitter->addWidget(HistoryFrame);
    splitter->addWidget(rightPanel);
    splitter->setChildrenCollapsible(false);
    // Both follow the window's width, each by its share of it.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);

    auto *layout = new QHBoxLayout(central);
    layout->addLayout(left);
    layout->addWidget(splitter, 1);

    // Tab follows the window from left to right: workflows, history, list, service buttons.
    HistoryMemo->setTabChangesFocus(true);
    QWidget *order[] = {Identify,   Synchronise,  Measure,     Upload,   NewMeasure, Parameters,
                        SavedData,  Quit,         HistoryMemo, LiveMemo, SendDirBut, OSDirBut,
                        LoggerList, Coefficients, Setup,       Info,     Help};
    for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    ShellStatusBar = new QStatusBar(this);
    ShellStatusBar->setObjectName(QStringLiteral("ShellStatusBar"));
    setStatusBar(ShellStatusBar);
    for (int i = 0; i < 3; ++i) {
        StatusPanel[i] = new QLabel(ShellStatusBar);
        StatusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    }
    StatusPanel[0]->setFixedWidth(25);
    StatusPanel[0]->setContentsMargins(3, 3, 0, 0);
    StatusPanel[1]->setFixedWidth(150);
    StatusPanel[1]->setAlignment(Qt::AlignCenter);
    StatusPanel[2]->setMinimumWidth(100);
    ShellStatusBar->addWidget(StatusPanel[0]);
    ShellStatusBar->addWidget(StatusPanel[1]);
    ShellStatusBar->addWidget(StatusPanel[2], 1);
    StatusPanel[2]->setText(QStringLiteral(SHELL_TITLE));
    paintLamps();

    ShellTimer = new QTimer(this);
    ShellTimer->setObjectName(QStringLiteral("ShellTimer"));
    ShellTimer->setInterval(500);

    Transfer = new TTransfer(this);
    AboutBox = new TAboutBox(this);
    Uploads = new shell::UploadFlow(*this, *Transfers, this);
    ParameterFlow = new shell::ParametersFlow(*this, *Loggers, ViewFile, this);
    Measures = new shell::MeasureFlow(*this, *Loggers, this);
    Messages = new shell::MessagesFlow(*this, this);

    connect(ShellTimer, &QTimer::timeout, this, &TFormShell::ShellTimerTimer);
    connect(Quit, &QPushButton::clicked, this, &QWidget::close);
    connect(Info, &QPushButton::clicked, this, &TFormShell::InfoClick);
    connect(Help, &QPushButton::clicked, this, &TFormShell::HelpClick);
    connect(Identify, &QPushButton::clicked, Identifying, &shell::IdentifyFlow::click);
    connect(Synchronise, &QPushButton::clicked, Measures, &shell::MeasureFlow::synchroniseClick);
    connect(Measure, &QPushButton::clicked, Measures, &shell::MeasureFlow::measureClick);
    connect(Upload, &QPushButton::clicked, Uploads, &shell::UploadFlow::uploadClick);
    connect(NewMeasure, &QPushButton::clicked, Measures, &shell::MeasureFlow::newMeasureClick);
    connect(Parameters, &QPushButton::clicked, ParameterFlow, &shell::ParametersFlow::parametersClick);
    connect(SavedData, &QPushButton::clicked, Uploads, &shell::UploadFlow::savedDataClick);
    connect(Setup, &QPushButton::clicked, this, &TFormShell::SetupClick);
    connect(Coefficients, &QPushButton::clicked, ParameterFlow, &shell::ParametersFlow::coefficientsClick);
}

void TFormShell::setLanguageTexts()
{
    struct {
        QPushButton *b;
        lang_tavo text, hint;
    } buttons[] = {
        {Identify, LANG_TAVO_IDENTIFY, LANG_TAVO_IDENTIFY_HINT},
        {Synchronise, LANG_TAVO_SYNC, LANG_TAVO_SYNC_HINT},
        {Measure, LANG_TAVO_MEASURE, LANG_TAVO_MEASURE_HINT},
        {Upload, LANG_TAVO_UPLOAD, LANG_TAVO_UPLOAD_HINT},
        {NewMeasure, LANG_TAVO_CLEAR, LANG_TAVO_CLEAR_HINT},
        {Parameters, LANG_TAVO_PARAMETERS, LANG_TAVO_PARAMETERS_HINT},
        {SavedData, LANG_TAVO_DATA_FROM_DISK, LANG_TAVO_DATA_FROM_DISK_HINT},
        {Quit, LANG_TAVO_EXIT, LANG_TAVO_EXIT_HINT},
        {Setup, LANG_TAVO_SETUP, LANG_TAVO_SETUP_HINT},
    };
    for (auto &b : buttons) {
        b.b->setText(tr_text(Tavo[b.text]));
        b.b->setToolTip(tr_text(Tavo[b.hint]));
    }
    Info->setToolTip(tr_text(Tavo[LANG_TAVO_ABOUT_HINT]));
    Help->setToolTip(tr_text(Tavo[LANG_TAVO_MANUAL_HINT]));
    // The two picture buttons have no text; a screen reader reads their hints.
    Info->setAccessibleName(tr_text(Tavo[LANG_TAVO_ABOUT_HINT]));
    Help->setAccessibleName(tr_text(Tavo[LANG_TAVO_MANUAL_HINT]));
    HistoryFrame->setTitle(tr_text(Tavo[LANG_TAVO_NO_CURRENT]));
    HistoryMemo->setToolTip(tr_text(Tavo[LANG_TAVO_HISTORY_HINT]));
    NetFrame->setTitle(tr_text(Tavo[LANG_TAVO_LOGGERS_NONE]));
}

void TFormShell::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!shown_once) {
        shown_once = true;
        // Another screen has another area and pixel ratio.
        connect(windowHandle(), &QWindow::screenChanged, this, [this] {
            fitToScreen();
            paintLamps();
        });
        fitToScreen();  // with the real frame now
        QTimer::singleShot(0, this, &TFormShell::FormShow);
    }
}

// The design size is the smallest the window may become, unless the screen has less room (a
// 1280 x 720 screen at 150 % gives 853 x 480 points): then that room, never less than the
// layout needs.
void TFormShell::fitToScreen()
{
    setMinimumSize(kDesignSize.boundedTo(shell::screen_room(this)).expandedTo(minimumSizeHint()));
}

// The lamps are pictures of the screen's pixels: drawn again for another pixel ratio.
void TFormShell::paintLamps()
{
    const qreal ratio = devicePixelRatioF();
    GreenLed = shell::lamp_pixmap(QColor(40, 200, 40), 17, ratio);
    RedLed = shell::lamp_pixmap(QColor(220, 40, 40), 17, ratio);
    LostLed = shell::lamp_pixmap(QColor(140, 140, 140), 17, ratio);
    LiveImage->setPixmap(shell::lamp_pixmap(QColor(0, 160, 255), 12, ratio));  // the heartbeat
    updateBusyLamp();
}

const QPixmap &TFormShell::lampPicture(Lamp lamp) const
{
    switch (lamp) {
    case Lamp::Idle: return GreenLed;
    case Lamp::Busy: return RedLed;
    case Lamp::Lost: break;
    }
    return LostLed;
}

void TFormShell::FormShow()
{
    if (fileMode()) {
        SetAppTitle(shell::tr_fmt(Desk[DESK_REMOTE_TITLE], SHELL_TITLE_VERSION));
        QString ext =
            ViewFile.contains(QLatin1Char('.')) ? ViewFile.mid(ViewFile.lastIndexOf(QLatin1Char('.'))) : QString();
        if (ext.compare(QStringLiteral(".z2d"), Qt::CaseInsensitive) == 0) {
            bool decoded = false;
            Uploads->viewAndExport(ViewFile, &decoded);
            if (decoded) {
                MX_ASSERT(vp_dinfo.nodeinfo.valid, "vp_dinfo.nodeinfo.valid");
                host::save_parameters(host::ParameterPlace::History);
            }
        } else if (ext.compare(QStringLiteral(".z2p"), Qt::CaseInsensitive) == 0) {
            ParameterFlow->remoteStart();
        } else {
            QByteArray name = ViewFile.toLocal8Bit();
            Message(MSG_ERROR, Tavo[LANG_TAVO_UNKNOWN_FILE_TYPE], name.constData());
        }
        return;
    }
    AddHistory(QString::asprintf("MERIX_DLL.DLL - V%s", bk_version));
    mx::load(pc_dong_frq);  // the name is complete once the band is published
    const int major = mx::load(pc_dong_ver_h), minor = mx::load(pc_dong_ver_l), address = mx::load(pc_adr);
    AddHistory(shell::tr_fmt(Tavo[LANG_TAVO_USING_DONGLE], dongle_szPortName, major, minor, address));
    if (mx::dongle_outdated(major, minor)) {
        char software[64];
        if (mx::dongle_without_software(major, minor))
            snprintf(software, sizeof software, "%s", Desk[DESK_DONGLE_NO_SOFTWARE]);
        else snprintf(software, sizeof software, Desk[DESK_DONGLE_SOFTWARE], major, minor);
        Message(MSG_WARNING, Desk[DESK_DONGLE_OLD], dongle_szPortName, address, software, mx::kDongleMajor,
                mx::kDongleMinor);
    }
    Transfers->showPending();
}

// The application title names the current logger; on this desktop the main window's caption is
// where a user reads it. (An application display name would be appended to every window's title.)
void TFormShell::SetAppTitle(const QString &title) { setWindowTitle(title); }

void TFormShell::AddHistory(const QString &line) { HistoryMemo->appendPlainText(line); }

void TFormShell::DropLastHistory(const QString &line)
{
    QTextBlock last = HistoryMemo->document()->lastBlock();
    if (last.text() != line) return;
    QTextCursor c(last);
    c.select(QTextCursor::BlockUnderCursor);  // with the line break before it
    c.removeSelectedText();
}

void TFormShell::AddLive(const QString &line)
{
    if (LiveMemo->isHidden()) {
        LiveMemo->setVisible(true);
        // The history gives room to the pane: its end (the identify report) stays in sight.
        QTimer::singleShot(0, HistoryMemo, [memo = HistoryMemo] {
            memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
        });
    }
    LiveMemo->appendPlainText(line);
}

void TFormShell::ClearLive()
{
    LiveMemo->clear();
    LiveMemo->setVisible(false);
    Loggers->forgetLiveHint();
}

void TFormShell::setHistoryTitle(const QString &title) { HistoryFrame->setTitle(title); }

void TFormShell::enableIdentify(bool on) { Identify->setEnabled(on); }

bool TFormShell::linkUp() const { return LinkState == PRO_LINK_UP; }

void TFormShell::pauseTicks(bool paused)
{
    if (paused) ShellTimer->stop();
    else ShellTimer->start();
}

bool TFormShell::ticksRunning() const { return ShellTimer->isActive(); }

void TFormShell::setExpectedBytes(uint32_t bytes) { Transfer->ExpectedBytes = bytes; }

host::WebResult TFormShell::followWebInDialog(const QString &text)
{
    ShowTransfer(text, TTransfer::kWebMode);
    return Transfer->webResult();
}

void TFormShell::showMeasures(bool display) { Measures->showMeasures(display); }

void TFormShell::closeSoon(bool now)
{
    CloseCountdown = 3;
    if (now) close();
}

// Switches the buttons that work on the current logger. Switching off also sets the count of each
// vp_werte entry to zero, so no values of the former logger remain counted.
void TFormShell::EnableLoggerButtons(bool on)
{
    for (QPushButton *b : {Measure, Coefficients, NewMeasure, Parameters, Synchronise, Upload}) b->setEnabled(on);
    if (!on)
        for (vp_wert_t &w : vp_werte) w.count = 0;
}

// Runs the transfer dialog modally and returns its result. The fields must be set before exec, and
// PseudoStep is put back to 0 afterwards so that the next transfer does not inherit it.
host::Result TFormShell::ShowTransfer(const QString &text, int web_mode, int pseudo_step)
{
    Transfer->setTransferText(text);
    Transfer->WebMode = web_mode;
    Transfer->PseudoStep = pseudo_step;
    // The timer that keeps the lamp is stopped by some workflows; the lamp shows the command anyway.
    updateBusyLamp();
    Transfer->exec();
    Transfer->PseudoStep = 0;
    // Brings the lamp up to date once more, as the command may have ended while the dialog was
    // open.
    updateBusyLamp();
    return Transfer->result();
}

host::Result TFormShell::TransferCommand(int cmd, const QString &text, int pseudo_step)
{
    return shell::run_dialog_command(cmd, {}, [&] { ShowTransfer(text, TTransfer::kEngineMode, pseudo_step); });
}

// A lost link comes before the engine state: grey without a link, otherwise green when idle and
// red while a command runs.
void TFormShell::updateBusyLamp()
{
    if (LinkState != PRO_LINK_UP) StatusPanel[0]->setPixmap(LostLed);
    else StatusPanel[0]->setPixmap(host::engine_idle() ? GreenLed : RedLed);
}

// Runs a command with progress in the status bar and gives back its library code, where 0 is
// success. WaitForCommand has already reported the end to the user by the time this returns.
int TFormShell::RunCommand(int cmd, const char *label, int max_steps, const std::function<void()> &prepare)
{
    return shell::run_dialog_command(cmd, prepare, [&] { WaitForCommand(label, max_steps); }).bk;
}

// Waits for the running command, showing label and percentage each round, and finishes through
// ReportCommandEnd. The caller must have posted the command; max_steps scales the simulated
// percentage for commands that report none of their own.
int TFormShell::WaitForCommand(const char *label, int max_steps)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    WaitRounds = 0;
    host::WaitOptions o;
    o.show_message = false;  // last, after the status text
    // The round limit combines the waiting patience with the function that yields the percentage
    // shown; the status text below reads that same value through round_percent.
    o.round_limit = {host::kPatience, pseudo_percent(max_steps)};
    // A routine notices the cancel only between its radio waits (a radio test answer listens 10 s);
    // the next command can be posted only once it has.
    o.cancel_grace = std::chrono::milliseconds::max();
    const auto each_round = [&](const host::CommandWatch &w) {
        WaitRounds = w.rounds();
        StatusPanel[2]->setText(shell::tr_fmt(Tavo[LANG_TAVO_PROGRESS], label, w.round_percent()));
        // The shell's timer does not tick during this wait, so lamp and text are updated here, and
        // the status bar is repainted at once instead of waiting for the event loop.
        updateBusyLamp();
        ShellStatusBar->repaint();
    };
    const host::Result r = shell::wait_for_command(std::move(o), shell::Wait::Hold, WaitRoundMs, each_round);
    // The busy cursor goes before the end is reported, because the report may open a message box
    // that the user has to answer.
    QApplication::restoreOverrideCursor();
    return ReportCommandEnd(r.bk);
}

// Turns a result code into status text, sound and lamp. A missing connection has its own text, any
// other non-zero code is a general error. The code is returned unchanged, so callers can pass it
// on.
int TFormShell::ReportCommandEnd(int result)
{
    if (result == BK_NO_CONNECTION) {
        StatusPanel[2]->setText(tr_text(Tavo[LANG_TAVO_NO_REPLY]));
        msg_beep(MSG_BEEP_ERROR);
    } else if (result != 0) {
        StatusPanel[2]->setText(tr_text(Tavo[LANG_TAVO_ERROR]));
        msg_beep(MSG_BEEP_ERROR);
    } else {
        StatusPanel[2]->setText(tr_text(Tavo[LANG_TAVO_OK]));
        msg_beep(MSG_BEEP_DEFAULT);
    }
    updateBusyLamp();
    ShellStatusBar->repaint();
    // Comes last, so that the status bar already shows the outcome while a pending message is
    // open.
    MainMessageDisplay();
    return result;
}

// Keeps a text pane from growing without limit. Nothing happens up to 300 blocks; beyond that the
// oldest go. The gap between 300 and 200 means this costly step runs about once per hundred lines,
// not at each tick.
void TFormShell::trimMemo(QPlainTextEdit *memo)
{
    if (memo->blockCount() <= 300) return;
    memo->setUpdatesEnabled(false);
    QTextCursor c(memo->document());
    c.movePosition(QTextCursor::Start);
    // With 301 blocks, 101 are dropped and 200 remain; the empty line appended below makes it 201.
    // Updates are off meanwhile, so the intermediate states are not drawn.
    int drop = memo->blockCount() - 200;
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, drop);
    c.removeSelectedText();
    memo->appendPlainText(QString());
    memo->setUpdatesEnabled(true);
}

void TFormShell::ShellTimerTimer()
{
    // A sound lets timers run while it plays; the tick that played it is not finished yet.
    if (ticking || shell::sound_playing()) return;
    ticking = true;
    if (CloseCountdown > 0 && --CloseCountdown == 0) {
        ticking = false;
        close();
        return;
    }
    trimMemo(HistoryMemo);
    trimMemo(LiveMemo);
    if (!fileMode()) followLinkState();
    updateBusyLamp();
    bool beat = (mx::load(bk_livecnt) & 1) != 0;
    if (LiveImage->isHidden() == beat) LiveImage->setVisible(beat);
    if (!fileMode()) {
        // The data model belongs to the engine while a command runs; live data waits for it.
        if (host::engine_idle()) {
            Loggers->refresh();
            Loggers->loadCachedNames();
            Loggers->handleLiveData();
        }
        Messages->readTextMessages();
    }
    ticking = false;
}

// Closing is not refused: the engine is ended first, then the event is accepted. The window is
// therefore still there to show the progress of the exit command.
void TFormShell::closeEvent(QCloseEvent *event)
{
    shutDown();
    event->accept();
}

void TFormShell::shutDown()
{
    if (!closing_done) {
        closing_done = true;
        ShellTimer->stop();
        saveWindowState();
        // The user's Exit is done at once; the threads end behind a window that is gone.
        hide();
        if (fileMode()) {
            // The transfer thread takes its exit at its next look; a hung one is left behind.
            host::end_web_thread(std::chrono::milliseconds(500));
        } else {
            gl_writeini();
            // A command may still run behind a closed dialog: cancel it first.
            if (!host::engine_idle()) {
                host::cancel_command();
                shell::wait_for_engine(kExitRoundMs, shell::Wait::Hold);
            }
            // Looked at often: the link closes in a fifth of a second, and the process ends then.
            const int round = std::exchange(WaitRoundMs, std::min(WaitRoundMs, kExitRoundMs));
            RunCommand(BK_EXIT, Tavo[LANG_TAVO_EXIT_CAPTION], 20);
            WaitRoundMs = round;
            unwatchLink();
        }
        Uploads->closeViewer();
        AboutBox->close();
    }
}

// Size, place and splitter live in a file of their own: the settings file keeps its fixed lines.
QString TFormShell::WindowStateFile()
{
    // The name is appended without a separator, so gl_path has to end with one.
    return QString::fromLocal8Bit(gl_path) + QStringLiteral("tavoshell_window.ini");
}

// Called after the design size is set, so a missing file or key, which gives an empty value,
// leaves that layout in place. The key names must match those in saveWindowState.
void TFormShell::restoreWindowState()
{
    QSettings file(WindowStateFile(), QSettings::IniFormat);
    // Both checks refuse a foreign or damaged value and keep the design layout.
    restoreGeometry(file.value(QStringLiteral("geometry")).toByteArray());
    ShellSplitter->restoreState(file.value(QStringLiteral("splitter")).toByteArray());
    HistorySplitter->restoreState(file.value(QStringLiteral("live_splitter")).toByteArray());
}

void TFormShell::saveWindowState()
{
    QSettings file(WindowStateFile(), QSettings::IniFormat);
    file.setValue(QStringLiteral("geometry"), saveGeometry());
    file.setValue(QStringLiteral("splitter"), ShellSplitter->saveState());
    file.setValue(QStringLiteral("live_splitter"), HistorySplitter->saveState());
    // Writes the file now instead of leaving it to a later moment; the process is about to end.
    file.sync();
}

// Opens the box without blocking, so the main window stays usable and a further click can meet a
// box that is already open.
void TFormShell::InfoClick()
{
    AboutBox->show();
    AboutBox->raise();  // a box already open behind the window comes to the front
    AboutBox->activateWindow();
}

// Opens the manual with the desktop's own program. The file is looked for first, so a missing
// manual gives a message with its path.
void TFormShell::HelpClick()
{
    QString path = qtbridge::manual_path();
    if (!QFileInfo::exists(path)) {
        // The converted path is kept in a variable so that the pointer passed to Message stays
        // valid during the call.
        QByteArray p = path.toLocal8Bit();
        Message(MSG_ERROR, Tavo[LANG_TAVO_HELP_NOT_FOUND], p.constData());
        return;
    }
    shell::open_with_desktop(path);
}
