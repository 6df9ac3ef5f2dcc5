// The sensor scan dialog: "cs" over the radio, the library's scan table shown sorted by position,
// "cw" to give a sensor a new position, the list as a text file, and the assignment of the
// sensors to a block of DS channels in vp_dinfo.
#include "TDsScan.h"

#include "shell_dialog_command.h"
#include "shell_edit.h"
#include "shell_support.h"
#include "shell_texts.h"
#include "shell_version.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace {

QString D(int i) { return shell::tr_text(Dssc[i]); }

constexpr int DS_CHANNEL_TYPE = 100;
constexpr int FIRST_SENSOR_LINE = 3;  // "Scanning...", an empty line, the result line
constexpr int POS_MIN = -32768, POS_MAX = 32767;

// One line per sensor, used both for the list box and for the export file. The temperature is held
// in hundredths, so 2137 is shown as 21.37, and the bytes of the sensor's ROM code follow in
// decimal.
QString sensor_line(int i, const ds_sensor &s)
{
    QString line = QString::asprintf("#%d:", i);
    line += s.pos == DS_POS_NONE ? shell::desk(DESK_DS_POS_NONE) : shell::tr_fmt(Desk[DESK_DS_POS], s.pos);
    line += shell::tr_fmt(Desk[DESK_DS_TEMP], s.temp / 100.0);
    for (uint8_t b : s.rom) line += QString::asprintf(" %d", b);
    return line;
}

// The reader thread updates the counter during a scan, hence the atomic load. The clamp keeps
// every loop over dslist inside the table, whatever the counter holds.
int sensor_count() { return std::clamp(mx::load(ds_anz), 0, MAX_DS1820); }

}  // namespace

TDsScan::TDsScan(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DsScan"));
    setModal(true);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    DSListBox = new QListWidget(GroupBox1);
    DSListBox->setObjectName(QStringLiteral("DSListBox"));
    DSListBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    DSListBox->setMinimumSize(DSListBox->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 78, 200);
    ChangeLabel = MakeNamed<QLabel>(GroupBox1, "ChangeLabel");
    ChangeLabel->setMinimumWidth(ChangeLabel->fontMetrics().horizontalAdvance(QStringLiteral("#00:")));
    PosEdit = new QLineEdit(GroupBox1);
    PosEdit->setObjectName(QStringLiteral("PosEdit"));
    // Six characters are just enough for the longest valid position, -32768.
    PosEdit->setMaxLength(6);
    PosEdit->setMaximumWidth(PosEdit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8 + 16);
    ChangeLabel->setBuddy(PosEdit);
    ChangeButton = MakeNamed<QPushButton>(GroupBox1, "ChangeButton");
    Label1 = MakeNamed<QLabel>(GroupBox1, "Label1");
    Label2 = MakeNamed<QLabel>(GroupBox1, "Label2");

    auto *change = new QHBoxLayout;
    change->addWidget(ChangeLabel);
    change->addWidget(PosEdit);
    change->addWidget(ChangeButton);
    change->addSpacing(12);
    auto *hints = new QVBoxLayout;
    hints->setSpacing(0);
    hints->addWidget(Label1);
    hints->addWidget(Label2);
    change->addLayout(hints, 1);
    auto *group = new QVBoxLayout(GroupBox1);
    group->addWidget(DSListBox, 1);
    group->addLayout(change);

    OKButton = MakeNamed<QPushButton>(this, "OKButton");
    RescanButton = MakeNamed<QPushButton>(this, "RescanButton");
    ExportButton = MakeNamed<QPushButton>(this, "ExportButton");
    CancelButton = MakeNamed<QPushButton>(this, "CancelButton");
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(RescanButton, QDialogButtonBox::ActionRole);
    buttons->addButton(ExportButton, QDialogButtonBox::ActionRole);
    buttons->addButton(OKButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(CancelButton, QDialogButtonBox::RejectRole);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1, 1);
    layout->addWidget(buttons);

    connect(RescanButton, &QPushButton::clicked, this, &TDsScan::RescanButtonClick);
    // currentRowChanged also reports moves with the arrow keys and the reset to row -1, not only
    // clicks, so the handler must cope with rows that are no sensor.
    connect(DSListBox, &QListWidget::currentRowChanged, this, &TDsScan::DSListBoxClick);
    connect(ChangeButton, &QPushButton::clicked, this, &TDsScan::ChangeButtonClick);
    connect(PosEdit, &QLineEdit::returnPressed, this, [this] {
        // Return in the field acts like the button, but only while the button is enabled, which
        // means after a sensor has been picked.
        if (ChangeButton->isEnabled()) ChangeButtonClick();
    });
    // The lambda fixes open_file to true; the bool that clicked carries is the checked state and
    // would arrive as false.
    connect(ExportButton, &QPushButton::clicked, this, [this] { ExportButtonClick(true); });
    connect(OKButton, &QPushButton::clicked, this, &TDsScan::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TDsScan::CancelButtonClick);
}

void TDsScan::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window that is merely restored by the window system must not start a new scan, which would
    // throw away the current list.
    if (event->spontaneous()) return;
    Applied = 0;  // also when the dialog closes before its scan could start
    // The scan starts once the window is on the screen.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible()) FormActivate();
        },
        Qt::QueuedConnection);
}

void TDsScan::FormActivate()
{
    // The captions are set at each opening and not in the constructor, so they follow the language
    // tables as they are at that moment.
    setWindowTitle(D(LANG_DSSC_CAPTION));
    GroupBox1->setTitle(D(LANG_DSSC_LIST_GROUP));
    ChangeButton->setText(D(LANG_DSSC_CHANGE_POS));
    Label1->setText(D(LANG_DSSC_HINT_LINE_1));
    Label2->setText(D(LANG_DSSC_HINT_LINE_2));
    OKButton->setText(D(LANG_DSSC_APPLY_OK));
    RescanButton->setText(shell::desk(DESK_DS_RESCAN));
    ExportButton->setText(shell::desk(DESK_DS_EXPORT));
    CancelButton->setText(shell::tr_text(SPool[LANG_SPOOL_CANCEL]));
    Applied = 0;
    OKButton->setEnabled(false);
    RescanButtonClick();
    ExportFlag = 0;
}

bool TDsScan::sendText(const QByteArray &text) { return shell::run_text_command(BK_ASCII, text).ok(); }

// Runs a complete scan and rebuilds the list: lock the controls, reset the shared table, start the
// scan, wait until ds_state leaves 1 or the polls run out, then sort and show the result. The
// method returns only when this is done, so ChangeButtonClick can check the new table right after
// the call.
void TDsScan::RescanButtonClick()
{
    DSListBox->clear();
    DSListBox->addItem(D(LANG_DSSC_SCANNING));
    DSListBox->addItem(QString());
    for (QWidget *w : {static_cast<QWidget *>(RescanButton), static_cast<QWidget *>(OKButton),
                       static_cast<QWidget *>(ExportButton), static_cast<QWidget *>(ChangeButton)})
        w->setEnabled(false);
    PosEdit->setReadOnly(true);
    PosEdit->clear();
    ChangeLabel->clear();
    repaint();

    // The reader thread owns the table only while ds_state is 1; end any earlier scan first.
    ds_scan_stop();
    ds_infostring[0] = '\0';
    mx::store(ds_anz, 0);
    for (ds_sensor &s : dslist) {
        s.pos = DS_POS_NONE;
        s.rom[0] = 0;
    }
    // From here on the table belongs to the reader thread. The store has to come after the reset
    // above, which would otherwise wipe out sensors already received, and before "cs" is sent, so
    // that the first replies find the scan open.
    mx::store(ds_state, 1);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // A failed command is only reported. The wait below still runs and the state decides about the
    // result.
    if (!sendText("cs")) {
        DSListBox->addItem(D(LANG_DSSC_NO_REPLY));
        msg_beep(MSG_BEEP_WARNING);
    }
    for (int i = 0; i < StatePolls && mx::load(ds_state) == 1; ++i) shell::pause_ms(StatePollMs);
    msg_beep(MSG_BEEP_WARNING);
    // The scan is closed before the table is read, so the reader thread no longer changes it
    // during sorting. A return value of 1 is mapped to -1 and leads to the failure branch; only
    // state 0 counts as success.
    int state = ds_scan_stop() == 1 ? -1 : mx::load(ds_state);

    int n = sensor_count();
    if (state != 0) {
        // strnlen keeps the read inside the buffer even if no terminator is there. One trailing
        // control character, such as a line feed, is then removed so that it does not show in the
        // list.
        QByteArray info(ds_infostring, static_cast<int>(strnlen(ds_infostring, sizeof ds_infostring)));
        if (!info.isEmpty() && static_cast<unsigned char>(info.back()) < 0x20) info.chop(1);
        DSListBox->addItem(info.isEmpty() ? D(LANG_DSSC_SCAN_FAILED)
                                          : shell::tr_fmt(Dssc[LANG_DSSC_SCAN_FAILED_INFO], info.constData()));
    } else if (n > 0) {
        DSListBox->addItem(shell::tr_fmt(Dssc[LANG_DSSC_FOUND], n));
        // Sensors with a position first, in ascending order; those without one after them.
        std::stable_sort(dslist, dslist + n, [](const ds_sensor &a, const ds_sensor &b) {
            if ((a.pos == DS_POS_NONE) != (b.pos == DS_POS_NONE)) return b.pos == DS_POS_NONE;
            return a.pos < b.pos;
        });
        for (int i = 0; i < n; ++i) DSListBox->addItem(sensor_line(i, dslist[i]));
        OKButton->setEnabled(true);
        ExportButton->setEnabled(true);
    } else {
        DSListBox->addItem(D(LANG_DSSC_NONE_FOUND));
    }
    DSListBox->setCurrentRow(-1);  // no line is chosen until the user picks a sensor
    RescanButton->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

int TDsScan::selectedIndex() const
{
    // Translates the list row into an index of dslist: row 5 is sensor 2. OKButton doubles as the
    // sign that a scan has succeeded and the table is valid; during a scan and after a failed one,
    // no row counts as a sensor.
    int index = DSListBox->currentRow() - FIRST_SENSOR_LINE;
    if (!OKButton->isEnabled() || index < 0 || index >= sensor_count()) return -1;
    return index;
}

void TDsScan::DSListBoxClick()
{
    int index = selectedIndex();
    if (index < 0) return;
    ChangeLabel->setText(QString::asprintf("#%d:", index));
    PosEdit->setText(dslist[index].pos == DS_POS_NONE ? QString() : QString::number(dslist[index].pos));
    ChangeButton->setEnabled(true);
    PosEdit->setReadOnly(false);
}

void TDsScan::ChangeButtonClick()
{
    int index = selectedIndex();
    if (index < 0) return;
    bool ok = false;
    int value = PosEdit->text().trimmed().toInt(&ok, 10);
    if (!ok || value < POS_MIN || value > POS_MAX) {
        Message(MSG_ERROR, "%s", Dssc[LANG_DSSC_POS_RANGE]);
        return;
    }
    // The ROM code is copied because the rescan refills and sorts the table again. Afterwards the
    // old index may point to another sensor, and only the code identifies this one.
    uint8_t rom[8];
    std::memcpy(rom, dslist[index].rom, sizeof rom);
    int count = sensor_count();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The command uses the index stored in the sensor's record and not its place in the list,
    // since sorting has moved the records.
    sendText(QString::asprintf("cw%d,%d", dslist[index].index, value).toLatin1());
    QApplication::restoreOverrideCursor();
    shell::pause_ms(VerifyDelayMs);
    RescanButtonClick();

    // With a different number of sensors than before, the new table says nothing reliable about
    // the change, so it is not searched.
    if (sensor_count() != count) {
        Message(MSG_ERROR, "%s", Dssc[LANG_DSSC_RESCAN_FAILED]);
        return;
    }
    bool verified = false;
    for (int i = 0; i < count; ++i) {
        if (std::memcmp(dslist[i].rom, rom, sizeof rom) != 0) continue;
        if (dslist[i].pos == value) verified = true;
        else ExportFlag = 1;
    }
    if (!verified) Message(MSG_ERROR, "%s", Dssc[LANG_DSSC_VERIFY_FAILED]);
}

int TDsScan::ExportButtonClick(bool open_file)
{
    const vp_dinfo_t &d = vp_dinfo;
    QString folder = QString::fromLocal8Bit(global_datapath) + QStringLiteral("/therm_strings");
    if (!QDir().mkpath(folder)) {
        Message(MSG_ERROR, Dssc[LANG_DSSC_CANT_WRITE], folder.toLocal8Bit().constData());
        return -1;
    }
    htime now;
    get_pc_time(&now);
    QString path = folder + QString::asprintf("/%06X_", d.osdata.sno) +
                   QString::fromLatin1(get_htime_str(3, &now)) + QStringLiteral(".txt");

    const QString rule(73, QLatin1Char('-'));
    QString text = rule + QLatin1Char('\n');
    text += QStringLiteral("*** Digital Temperature Sensor Scan (" SHELL_TITLE_VERSION ") ***\n");
    text += QStringLiteral("File:    %1\n\n").arg(path);
    text += QString::asprintf("Logger:  #%06X", d.osdata.sno) +
            QStringLiteral(" '%1'").arg(shell::tr_field(d.userdata.loggername)) +
            QString::asprintf(" V%u.%u (%d Channels)\n", d.dyn.deviceversion >> 4, d.dyn.deviceversion & 0x0Fu,
                              d.osdata.anz_lkan);
    text += QStringLiteral("\nDate:    %1\n\n").arg(QString::fromLatin1(get_htime_str(1, &now)));
    text += QStringLiteral("Comment: \n\n\n");
    for (int i = 0; i < sensor_count(); ++i) text += sensor_line(i, dslist[i]) + QLatin1Char('\n');
    text += QLatin1Char('\n') + rule + QLatin1Char('\n');

    QFile file(path);
    // The system's text files end their lines with CR LF.
    QByteArray bytes = text.toUtf8().replace("\n", "\r\n");
    // Writing fewer bytes than requested is a failure, and the flush brings out errors that
    // buffering would hide until the file is closed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        Message(MSG_ERROR, Dssc[LANG_DSSC_CANT_WRITE], path.toLocal8Bit().constData());
        return -1;
    }
    file.close();
    LastExportPath = path;
    if (open_file) shell::open_with_desktop(path);
    ExportFlag = 0;
    return 0;
}

// Assigns the sensors in list order to consecutive DS channels, starting with the first one found.
// The sensor with the lowest position gets the lowest channel. No sensor address is written until
// the whole block has been checked.
void TDsScan::OKButtonClick()
{
    vp_dinfo_t &d = vp_dinfo;
    int channels = std::min<int>(d.osdata.anz_lkan, MAXLKAN);
    int first = -1;
    for (int i = 0; i < channels; ++i) {
        if (d.sensordata[i].physkan != DS_CHANNEL_TYPE) continue;
        d.sensordata[i].action &= static_cast<uint8_t>(~1u);
        if (first < 0) first = i;
    }
    int n = sensor_count();
    if (n == 0) {
        Message(MSG_ERROR, "%s", Desk[DESK_DS_NONE]);
        return;
    }
    // The block must start at a DS channel and end within the logger's channels. With 8 channels,
    // first = 4 and 3 sensors, 4 + 3 = 7 fits and the channels 4 to 6 are used; 5 sensors would
    // need 9 and are refused. This also keeps the next loop inside sensordata.
    if (first < 0 || first + n > channels) {
        Message(MSG_ERROR, Desk[DESK_DS_BLOCK], n, n);
        return;
    }
    // A channel of another type within the block is an error and is not skipped over. The message
    // counts channels from 1, so first = 4 with 3 sensors is reported as 5 to 7.
    for (int j = first; j < first + n; ++j) {
        if (d.sensordata[j].physkan != DS_CHANNEL_TYPE) {
            Message(MSG_ERROR, Desk[DESK_DS_CHANNELS], n, first + 1, first + n);
            return;
        }
    }
    if (ExportFlag) ExportButtonClick(false);
    for (int j = first; j < first + n; ++j) {
        vp_sensordata_t &s = d.sensordata[j];
        // Bit 0 was cleared above for all DS channels and returns only for those that receive a
        // sensor, so surplus DS channels stay without it.
        s.action |= 1u;
        s.extra.ds1820_flag = 1;
        std::memcpy(s.extra.ds1820_adr, dslist[j - first].rom, sizeof s.extra.ds1820_adr);
    }
    Applied = 1;
    accept();
}

void TDsScan::CancelButtonClick() { reject(); }
