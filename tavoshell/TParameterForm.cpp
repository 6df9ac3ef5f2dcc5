// The parameter editor's frame: building the dialog, opening and closing with the snapshot, the
// global parameters, the checks before Transfer and the text-file import and export.
#include "TParameterForm.h"

#include "TGSMSetup.h"
#include "shell_edit.h"
#include "shell_support.h"
#include "shell_windows.h"
#include "shell_texts.h"

#include <host/parameter_rules.h>

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cstring>

namespace {

// Looks up text number i of the Para table; most captions and hints below are given as such
// numbers.
QString P(int i) { return shell::tr_text(Para[i]); }

// Takes three consecutive texts starting at first, so their order in the table must match the unit
// types: show_period and read_period use the combo index as the unit. Clearing also drops the
// selection, so a period has to be shown again after each refill.
void fill_units(QComboBox *combo, int first)
{
    combo->clear();
    for (int i = 0; i < 3; ++i) combo->addItem(P(first + i));
}

// A period as number and unit; the unit's combo index is the unit type.
void show_period(QLineEdit *edit, QComboBox *combo, uint32_t seconds)
{
    int unit = 0;
    uint32_t value = periode_2_fperiode(seconds, &unit, nullptr);
    edit->setText(QString::number(value));
    combo->setCurrentIndex(unit);
}

// minimum and maximum are counted in the unit shown in the combo, not in seconds. A corrected
// entry raises errors. The result is in seconds, the form in which the record keeps periods.
uint32_t read_period(QLineEdit *edit, QComboBox *combo, int minimum, int maximum, int &errors)
{
    int value = ReadIntEdit(edit, minimum, 10, maximum, errors);
    return fperiode_2_periode(static_cast<uint32_t>(value), combo->currentIndex());
}

// msg_question takes C strings, so both texts are converted first and held in local arrays that
// outlive the call. Any answer other than OK counts as a no.
bool ask_ok(const QString &caption, const QString &text)
{
    QByteArray c = caption.toLocal8Bit(), t = text.toLocal8Bit();
    return msg_question(MSG_Q_OKCANCEL, c.constData(), t.constData()) == MSG_ID_OK;
}

// The largest period the record takes, in seconds; the field is read in the unit shown beside it.
constexpr uint32_t kPeriodMaxSeconds = 86400;
// This limit counts characters in the edit, while VP_LOGGERNAME_LEN is applied to UTF-8 bytes. A
// name can therefore pass the edit and still be too long for the record; fitted_name closes that
// gap.
constexpr int kNameEditMax = 255;

// The name as the record can hold it: at most VP_LOGGERNAME_LEN bytes, cut at a character.
QString fitted_name(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    if (bytes.size() <= VP_LOGGERNAME_LEN) return name;
    // If the first byte to be dropped is a continuation byte (10xxxxxx), the cut would split a
    // character. The loop steps back to that character's lead byte, so the whole character goes. A
    // two-byte letter whose second byte sits at the limit leaves a name one byte shorter than the
    // limit.
    int n = VP_LOGGERNAME_LEN;
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) --n;
    return QString::fromUtf8(bytes.left(n));
}

// RecordCheck is the inverse of this mode: it is cleared for this value and checked for any other.
constexpr uint8_t STOP_MODE_NO_RECORD = host::kStopModeNoRecord;
constexpr int CLOCK_ADJ_BIAS = 128;
constexpr int CLOCK_ADJ_STEPS = 8;

}  // namespace

TParameterForm::TParameterForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ParameterForm"));
    setModal(true);
    std::memset(&Snapshot, 0, sizeof Snapshot);
    // Returns the chosen path, or an empty string when the user backs out; ReadParClick and
    // WriteParClick both take an empty path as a reason to stop without touching a file.
    ChooseFile = [this](bool save, const QString &title, const QString &filter) {
        QFileDialog dialog(this, title);
        shell::set_dialog_filter(dialog, filter);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted) return QString();
        return dialog.selectedFiles().value(0);
    };

    // The controls are created before setLanguageTexts runs at the end of the constructor: that
    // method uses the labels of PowerUpEdit and BusMaxEdit without a null check, and those exist
    // only once buildGlobals has registered them.
    buildGlobals();
    buildChannelPage();

    ReadPar = MakeNamed<QPushButton>(this, "ReadPar");
    WritePar = MakeNamed<QPushButton>(this, "WritePar");
    TransferParameter = MakeNamed<QPushButton>(this, "TransferParameter");
    TransferParameter->setDefault(true);
    Cancel = MakeNamed<QPushButton>(this, "Cancel");
    // The box only arranges the two buttons in the platform's usual order; its accepted and
    // rejected signals are left unconnected.
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(TransferParameter, QDialogButtonBox::AcceptRole);
    buttons->addButton(Cancel, QDialogButtonBox::RejectRole);
    // The buttons run their handlers; the box must not close the dialog by itself.
    connect(ReadPar, &QPushButton::clicked, this, &TParameterForm::ReadParClick);
    connect(WritePar, &QPushButton::clicked, this, &TParameterForm::WriteParClick);
    connect(TransferParameter, &QPushButton::clicked, this, &TParameterForm::TransferParameterClick);
    connect(Cancel, &QPushButton::clicked, this, &TParameterForm::CancelClick);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(ReadPar);
    buttonRow->addWidget(WritePar);
    buttonRow->addStretch(1);
    buttonRow->addWidget(buttons);

    // Only the two parameter frames go into the part that can scroll. The button row is added to
    // the outer layout, so it stays in view on a small screen.
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("ParameterBody"));
    auto *frames = new QVBoxLayout(body);
    frames->setContentsMargins(0, 0, 0, 0);
    frames->addWidget(GlobalParameterFrame);
    frames->addWidget(ChannelParameterFrame, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(shell::scrolled_where_small(body), 1);
    layout->addLayout(buttonRow);

    setLanguageTexts();
}

// Creates an empty label, makes field its buddy so that the label's shortcut key leads there, and
// records the pair in labels. setFieldShown and setHint find the label through that entry; the
// text itself comes later from setLanguageTexts.
QLabel *TParameterForm::labelFor(QWidget *field, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setBuddy(field);
    labels.insert(field, l);
    return l;
}

// Hides or shows a field together with its label, so that no caption is left beside an empty
// place. A field with no entry in labels is handled alone.
void TParameterForm::setFieldShown(QWidget *field, bool shown)
{
    field->setVisible(shown);
    if (QLabel *l = labels.value(field)) l->setVisible(shown);
}

// A negative number leaves that text untouched. PowerUpEdit uses this: its hint comes from Para,
// but its label is set from the desk texts.
void TParameterForm::setHint(QWidget *field, int hint, int label)
{
    if (hint >= 0) field->setToolTip(P(hint));
    if (label >= 0)
        if (QLabel *l = labels.value(field)) l->setText(P(label));
}

// Creates the controls, lays them out in three columns and connects them, but puts in no texts or
// values. Captions come from setLanguageTexts and contents from fillGlobals, both run at each
// opening.
void TParameterForm::buildGlobals()
{
    GlobalParameterFrame = new QGroupBox(this);
    GlobalParameterFrame->setObjectName(QStringLiteral("GlobalParameterFrame"));
    QWidget *g = GlobalParameterFrame;

    PeriodEdit = MakeSizedEdit(g, "PeriodEdit", 5);
    PeriodUnitCombo = MakeNamed<QComboBox>(g, "PeriodUnitCombo");
    PeriodOffsetEdit = MakeSizedEdit(g, "PeriodOffsetEdit", 5);
    PeriodOffsetCombo = MakeNamed<QComboBox>(g, "PeriodOffsetCombo");
    AlarmPeriodEdit = MakeSizedEdit(g, "AlarmPeriodEdit", 5);
    AlarmPeriodCombo = MakeNamed<QComboBox>(g, "AlarmPeriodCombo");
    LoggernameEdit = MakeSizedEdit(g, "LoggernameEdit", VP_LOGGERNAME_LEN);
    // A pasted name arrives whole, so that the read-back can say what it cut.
    LoggernameEdit->setMaxLength(kNameEditMax);
    SubtimerEdit = MakeSizedEdit(g, "SubtimerEdit", 5);
    UserflagEdit = MakeSizedEdit(g, "UserflagEdit", 1);
    HKCounterEdit = MakeSizedEdit(g, "HKCounterEdit", 3);
    AccessEdit = MakeSizedEdit(g, "AccessEdit", 5);
    AccessEdit->setEchoMode(QLineEdit::Password);

    auto *left = new QFormLayout;
    // The label belongs to the number edit, not to the unit combo beside it, so its shortcut key
    // lands on the number.
    auto period_row = [&](QLineEdit *e, QComboBox *c) {
        auto *row = new QHBoxLayout;
        row->addWidget(e);
        row->addWidget(c);
        row->addStretch(1);
        left->addRow(labelFor(e, g), row);
    };
    period_row(PeriodEdit, PeriodUnitCombo);
    period_row(PeriodOffsetEdit, PeriodOffsetCombo);
    period_row(AlarmPeriodEdit, AlarmPeriodCombo);
    left->addRow(labelFor(LoggernameEdit, g), LoggernameEdit);
    left->addRow(labelFor(SubtimerEdit, g), SubtimerEdit);
    left->addRow(labelFor(UserflagEdit, g), UserflagEdit);
    left->addRow(labelFor(HKCounterEdit, g), HKCounterEdit);
    left->addRow(labelFor(AccessEdit, g), AccessEdit);

    LiveCombo = MakeNamed<QComboBox>(g, "LiveCombo");
    RecordCheck = MakeNamed<QCheckBox>(g, "RecordCheck");
    LogHKBat = MakeNamed<QCheckBox>(g, "LogHKBat");
    LogHKTemp = MakeNamed<QCheckBox>(g, "LogHKTemp");
    LogHKHum = MakeNamed<QCheckBox>(g, "LogHKHum");
    LogHKBkBat = MakeNamed<QCheckBox>(g, "LogHKBkBat");
    LogHKAirP = MakeNamed<QCheckBox>(g, "LogHKAirP");
    ClockAdjEdit = MakeSizedEdit(g, "ClockAdjEdit", 6);
    // The value changes only through the spin button, which writes the record directly. This is
    // why the edit is missing from the change connections below and StoreGlobals does not read it.
    ClockAdjEdit->setReadOnly(true);
    ClockAdrSpin = new SpinButton(g);
    ClockAdrSpin->setObjectName(QStringLiteral("ClockAdrSpin"));
    ParameterCookieEdit = MakeSizedEdit(g, "ParameterCookieEdit", 24);
    ParameterCookieEdit->setReadOnly(true);
    GSMSetupButton = MakeNamed<QPushButton>(g, "GSMSetupButton");
    ClearCheck = MakeNamed<QCheckBox>(g, "ClearCheck");
    UndoCheck = MakeNamed<QCheckBox>(g, "UndoCheck");

    auto *middle = new QFormLayout;
    auto *liveRow = new QHBoxLayout;
    liveRow->addWidget(LiveCombo);
    liveRow->addSpacing(12);
    liveRow->addWidget(RecordCheck);
    liveRow->addStretch(1);
    middle->addRow(labelFor(LiveCombo, g), liveRow);
    auto *hk = new QGridLayout;
    hk->addWidget(LogHKBat, 0, 0);
    hk->addWidget(LogHKTemp, 0, 1);
    hk->addWidget(LogHKHum, 0, 2);
    hk->addWidget(LogHKBkBat, 1, 0);
    hk->addWidget(LogHKAirP, 1, 1, 1, 2);
    // This label names a row of boxes and is made without labelFor, so it has no entry in labels.
    // setLanguageTexts finds it by its object name, and the two strings must stay the same.
    auto *hkLabel = new QLabel(g);
    hkLabel->setObjectName(QStringLiteral("LogHKLabel"));
    hkLabel->setBuddy(LogHKBat);  // its key leads to the row of boxes
    middle->addRow(hkLabel, hk);
    auto *clockRow = new QHBoxLayout;
    clockRow->addWidget(ClockAdjEdit);
    clockRow->addWidget(ClockAdrSpin);
    clockRow->addStretch(1);
    middle->addRow(labelFor(ClockAdjEdit, g), clockRow);
    middle->addRow(labelFor(ParameterCookieEdit, g), ParameterCookieEdit);
    auto *remoteRow = new QHBoxLayout;
    remoteRow->addWidget(ClearCheck);
    remoteRow->addWidget(UndoCheck);
    remoteRow->addStretch(1);
    middle->addRow(remoteRow);

    BusFrame = new QGroupBox(g);
    BusFrame->setObjectName(QStringLiteral("BusFrame"));
    BusModeCombo = MakeNamed<QComboBox>(BusFrame, "BusModeCombo");
    PowerUpEdit = MakeSizedEdit(BusFrame, "PowerUpEdit", 4);
    BusMinEdit = MakeSizedEdit(BusFrame, "BusMinEdit", 3);
    BusMaxEdit = MakeSizedEdit(BusFrame, "BusMaxEdit", 3);
    auto *bus = new QFormLayout(BusFrame);
    bus->addRow(labelFor(BusModeCombo, BusFrame), BusModeCombo);
    bus->addRow(labelFor(PowerUpEdit, BusFrame), PowerUpEdit);
    // Both limits share one row: the label of BusMaxEdit stands between the two edits and gets a
    // slash as its text.
    auto *minMax = new QHBoxLayout;
    minMax->addWidget(BusMinEdit);
    minMax->addWidget(labelFor(BusMaxEdit, BusFrame));
    minMax->addWidget(BusMaxEdit);
    minMax->addStretch(1);
    bus->addRow(labelFor(BusMinEdit, BusFrame), minMax);

    auto *right = new QVBoxLayout;
    right->addWidget(BusFrame);
    right->addStretch(1);
    right->addWidget(GSMSetupButton);

    auto *layout = new QHBoxLayout(g);
    layout->addLayout(left, 3);
    layout->addSpacing(8);
    layout->addLayout(middle, 3);
    layout->addSpacing(8);
    layout->addLayout(right, 2);

    // textChanged also fires when the program sets a text, so filling the form enables Transfer as
    // a side effect. FormActivate disables the button again as one of its last steps.
    for (QLineEdit *e : {PeriodEdit, PeriodOffsetEdit, AlarmPeriodEdit, LoggernameEdit, SubtimerEdit, UserflagEdit,
                         HKCounterEdit, AccessEdit, PowerUpEdit, BusMinEdit, BusMaxEdit})
        connect(e, &QLineEdit::textChanged, this, &TParameterForm::AChange);
    // activated and clicked fire only on the user's action, so refilling the combos or setting the
    // boxes from the record does not count as a change.
    for (QComboBox *c : {PeriodUnitCombo, PeriodOffsetCombo, AlarmPeriodCombo, LiveCombo, BusModeCombo})
        connect(c, &QComboBox::activated, this, &TParameterForm::AChange);
    for (QCheckBox *c : {LogHKBat, LogHKTemp, LogHKHum, LogHKBkBat, LogHKAirP, ClearCheck, UndoCheck})
        connect(c, &QCheckBox::clicked, this, &TParameterForm::AChange);
    // Has its own slot because a click must also repaint the box; that slot enables Transfer
    // itself.
    connect(RecordCheck, &QCheckBox::clicked, this, &TParameterForm::RecordCheckClick);
    connect(ClockAdrSpin, &SpinButton::upClicked, this, &TParameterForm::ClockAdrSpinUpClick);
    connect(ClockAdrSpin, &SpinButton::downClicked, this, &TParameterForm::ClockAdrSpinDownClick);
    connect(GSMSetupButton, &QPushButton::clicked, this, &TParameterForm::GSMSetupButtonClick);
    // Tab follows the columns: the GSM button sits below the bus settings.
    setTabOrder(BusMaxEdit, GSMSetupButton);
}

void TParameterForm::setLanguageTexts()
{
    setWindowTitle(P(LANG_PARA_CAPTION));
    setHint(ClockAdjEdit, LANG_PARA_CLOCK_ADJUST_HINT, LANG_PARA_CLOCK_ADJUST_LABEL);
    setHint(ParameterCookieEdit, LANG_PARA_SET_HINT, LANG_PARA_SET_LABEL);
    if (QLabel *l = findChild<QLabel *>(QStringLiteral("LogHKLabel"))) l->setText(P(LANG_PARA_LOG_HK_LABEL));
    setHint(LiveCombo, LANG_PARA_LIVE_MODE_HINT, LANG_PARA_LIVE_MODE_LABEL);
    LogHKBat->setToolTip(P(LANG_PARA_HK_SUPPLY_HINT));
    LogHKBat->setText(P(LANG_PARA_HK_SUPPLY));
    LogHKTemp->setText(P(LANG_PARA_HK_TEMPERATURE));
    LogHKTemp->setToolTip(P(LANG_PARA_HK_TEMPERATURE_HINT));
    LogHKHum->setText(P(LANG_PARA_HK_HUMIDITY));
    LogHKHum->setToolTip(P(LANG_PARA_HK_HUMIDITY_HINT));
    LogHKBkBat->setText(P(LANG_PARA_HK_BACKUP_BATTERY));
    LogHKBkBat->setToolTip(P(LANG_PARA_HK_BACKUP_BATTERY_HINT));
    LogHKAirP->setText(
        P(LANG_PARA_AIR_PRESSURE_HINT));  // the short caption LANG_PARA_AIR_PRESSURE is not used here
    GSMSetupButton->setText(P(LANG_PARA_GSM_SETUP));
    GSMSetupButton->setToolTip(P(LANG_PARA_GSM_SETUP_HINT));
    // Refilling resets the selected units, which is why FormActivate calls this method before
    // fillGlobals and not after it.
    fill_units(PeriodUnitCombo, LANG_PARA_PERIOD_UNIT_SEC);
    fill_units(PeriodOffsetCombo, LANG_PARA_OFFSET_UNIT_SEC);
    fill_units(AlarmPeriodCombo, LANG_PARA_ALARM_UNIT_SEC);
    setHint(PeriodEdit, LANG_PARA_PERIOD_HINT, LANG_PARA_PERIOD_LABEL);
    setHint(PeriodOffsetEdit, LANG_PARA_OFFSET_HINT, LANG_PARA_OFFSET_LABEL);
    setHint(AlarmPeriodEdit, LANG_PARA_ALARM_PERIOD_HINT, LANG_PARA_ALARM_PERIOD_LABEL);
    setHint(LoggernameEdit, LANG_PARA_NAME_HINT, LANG_PARA_NAME_LABEL);
    setHint(SubtimerEdit, LANG_PARA_SUBTIMER_HINT, LANG_PARA_SUBTIMER_LABEL);
    setHint(UserflagEdit, LANG_PARA_SDI12_HINT, LANG_PARA_SDI12_LABEL);
    setHint(HKCounterEdit, LANG_PARA_HK_COUNTER_HINT, LANG_PARA_HK_COUNTER_LABEL);
    setHint(AccessEdit, LANG_PARA_ACCESS_CODE_HINT, LANG_PARA_ACCESS_CODE_LABEL);
    LiveCombo->clear();
    // Relies on the texts from LANG_PARA_LIVE_OFF to LANG_PARA_LIVE_ALWAYS being consecutive and
    // in the order of the live_mode values, since the combo index is stored as the mode.
    for (int i = LANG_PARA_LIVE_OFF; i <= LANG_PARA_LIVE_ALWAYS; ++i) LiveCombo->addItem(P(i));
    TransferParameter->setToolTip(P(LANG_PARA_TRANSFER_HINT));
    TransferParameter->setText(P(LANG_PARA_TRANSFER));
    Cancel->setToolTip(P(LANG_PARA_CANCEL_HINT));
    Cancel->setText(P(LANG_PARA_CANCEL));
    BusFrame->setTitle(P(LANG_PARA_BUS_GROUP));
    setHint(BusModeCombo, LANG_PARA_BUS_MODE_HINT, LANG_PARA_BUS_MODE_LABEL);
    BusModeCombo->clear();
    // The index is stored as bus_mode, so serial must stay item 0 and parallel item 1.
    BusModeCombo->addItem(P(LANG_PARA_BUS_SERIAL));
    BusModeCombo->addItem(P(LANG_PARA_BUS_PARALLEL));
    setHint(PowerUpEdit, LANG_PARA_POWER_UP_HINT, -1);
    labels.value(PowerUpEdit)->setText(shell::desk(DESK_POWER_UP_LABEL));
    setHint(BusMinEdit, LANG_PARA_BUS_WAIT_HINT, LANG_PARA_BUS_WAIT_LABEL);
    BusMaxEdit->setToolTip(shell::desk(DESK_BUS_MAX_HINT));
    labels.value(BusMaxEdit)->setText(QStringLiteral("/"));
    ClearCheck->setToolTip(P(LANG_PARA_CLEAR_HINT));
    ClearCheck->setText(P(LANG_PARA_CLEAR));
    UndoCheck->setToolTip(P(LANG_PARA_REMOVE_HINT));
    UndoCheck->setText(P(LANG_PARA_REMOVE));
    ReadPar->setToolTip(P(LANG_PARA_READ_HINT));
    ReadPar->setText(P(LANG_PARA_READ));
    WritePar->setToolTip(P(LANG_PARA_WRITE_HINT));
    WritePar->setText(P(LANG_PARA_WRITE));
    RecordCheck->setText(shell::desk(DESK_RECORD));
    setChannelTexts();
}

void TParameterForm::showEvent(QShowEvent *event)
{
    // A window coming back from the task bar is no new opening. The size was chosen before the
    // fields were filled: it grows to what they ask for where the screen has room (a size the user
    // made larger stays), before the dialog centres itself.
    if (!event->spontaneous()) {
        FormActivate();
        // Layouts are recalculated by a posted event. Delivering it now lets sizeHint below take
        // in the texts and the visibility that FormActivate has just set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // With a size of 700x500, a hint of 900x800 and room for 1000x700, the hint is bounded to
        // 900x700 and the dialog grows to that. A dialog already larger keeps its size.
        resize(size().expandedTo(sizeHint().boundedTo(shell::screen_room(this))));
    }
    QDialog::showEvent(event);
}

// Prepares the form for the record now in vp_dinfo. It runs at each real opening and again after
// an import, so it must reset all state left from earlier use.
void TParameterForm::FormActivate()
{
    setLanguageTexts();
    // The copy covers the whole record and is taken before any field can change it. Spin clicks,
    // read-backs and the GSM dialog all write to vp_dinfo while the form is open, and FormClose
    // undoes them with this copy.
    std::memcpy(&Snapshot, &vp_dinfo, sizeof Snapshot);
    const vp_dinfo_t &d = vp_dinfo;

    QString caption = shell::tr_fmt(Para[LANG_PARA_GLOBAL_CAPTION], d.osdata.sno);
    if (Remote) caption += P(LANG_PARA_REMOTE_SUFFIX);
    GlobalParameterFrame->setTitle(caption);
    ClearCheck->setVisible(Remote != 0);
    UndoCheck->setVisible(Remote != 0);
    // Bit 0 of extra_flag is the clear request and bit 1 the undo request; a value of 3 ticks
    // both. For a local logger the boxes are hidden and unticked.
    ClearCheck->setChecked(Remote && (d.dyn.extra_flag & 1));
    UndoCheck->setChecked(Remote && (d.dyn.extra_flag & 2));

    QCheckBox *hk[] = {LogHKBat, LogHKTemp, LogHKHum, LogHKBkBat, LogHKAirP};
    // Bit n belongs to the nth box of this array; fillGlobals and StoreGlobals use the same order
    // for hkd_bits, so the three arrays must agree. A mask of 0x05 shows LogHKBat and LogHKHum.
    // Boxes that stay hidden still carry their hkd_bits value and are stored back with it.
    for (int bit = 0; bit < 5; ++bit) hk[bit]->setVisible((d.osdata.hk_bitmask >> bit) & 1);
    AlarmLowUnit->setVisible(false);
    AlarmHighUnit->setVisible(false);
    GSMSetupButton->setEnabled(d.osdata.gsm_typ != 0 || global_miniupload_flag != 0);
    ClockAdjEdit->setVisible(true);
    ClockAdrSpin->setVisible(true);
    DigitalIDEdit->setEnabled(true);

    fillGlobals();
    fillChannelTypes();
    CurrentChannel = -1;
    ShowChannel(0);

    // Must follow the filling, because setting the edits has already run AChange.
    TransferParameter->setEnabled(false);
    // Until an accepted Transfer sets it to 1, closing the form restores the snapshot.
    Result = 0;
}

void TParameterForm::fillGlobals()
{
    const vp_userdata_t &u = vp_dinfo.userdata;
    show_period(PeriodEdit, PeriodUnitCombo, u.periode);
    show_period(PeriodOffsetEdit, PeriodOffsetCombo, u.periode_offset);
    show_period(AlarmPeriodEdit, AlarmPeriodCombo, u.periode_alarm);
    LoggernameEdit->setText(shell::tr_field(u.loggername));
    // sub_cnt holds a quarter of the shown value: 25 in the record appears as 100, and
    // StoreGlobals divides by 4 again.
    SubtimerEdit->setText(QString::number(u.sub_cnt * 4));
    // A flag outside the range from '0' to 'z' is shown as '0', so the edit holds one printable
    // character.
    char flag = (u.user_flags < '0' || u.user_flags > 'z') ? '0' : static_cast<char>(u.user_flags);
    UserflagEdit->setText(QString(QLatin1Char(flag)));
    HKCounterEdit->setText(QString::number(u.hkd_reload_value));
    AccessEdit->setText(QString::number(u.logger_pin));
    // A mode beyond the end of the list selects nothing. StoreGlobals sees the index -1 and keeps
    // the record's value; bus_mode below works the same way.
    LiveCombo->setCurrentIndex(u.live_mode < LiveCombo->count() ? u.live_mode : -1);
    RecordCheck->setChecked(u.stop_mode != STOP_MODE_NO_RECORD);
    RecordCheck->setVisible(true);
    // setChecked does not emit clicked, so the colour has to be brought up to date here.
    setRecordColour();
    QCheckBox *hk[] = {LogHKBat, LogHKTemp, LogHKHum, LogHKBkBat, LogHKAirP};
    for (int bit = 0; bit < 5; ++bit) hk[bit]->setChecked((u.hkd_bits >> bit) & 1);
    PowerUpEdit->setText(QString::number(u.bus_ontime));
    BusModeCombo->setCurrentIndex(u.bus_mode < BusModeCombo->count() ? u.bus_mode : -1);
    BusMinEdit->setText(QString::number(u.bus_min));
    BusMaxEdit->setText(QString::number(u.bus_max));
    // Shows the distance from the bias: 128 gives 0.0, 130 gives 5.2 and 127 gives -2.6.
    ClockAdjEdit->setText(QString::asprintf("%.1f", (u.clock_adj_value - CLOCK_ADJ_BIAS) * 2.6));
    htime t;
    // The cookie is a time in seconds. The shown text joins the serial number in hexadecimal, an
    // underscore and that time, so a serial number of 0x1A2B starts it with 1A2B_.
    sek_2_datum(u.cookie, &t);
    ParameterCookieEdit->setText(QString::asprintf("%X_", vp_dinfo.osdata.sno) +
                                 QString::fromLatin1(get_htime_str(3, &t)));
}

// Any edit enables Transfer, and putting the old value back does not disable it again.
void TParameterForm::AChange() { TransferParameter->setEnabled(true); }

// A red background marks a logger that is set not to record; an empty style sheet brings back the
// normal look.
void TParameterForm::setRecordColour()
{
    RecordCheck->setStyleSheet(
        RecordCheck->isChecked() ? QString() : QStringLiteral("QCheckBox { background-color: #ff5050; }"));
}

void TParameterForm::RecordCheckClick()
{
    TransferParameter->setEnabled(true);
    setRecordColour();
}

// Writes the new step to the record at once, without waiting for StoreGlobals; Cancel takes it
// back through the snapshot. From 136 the next step would be 9, so it is held at 8 with a beep,
// and Transfer is not enabled because nothing changed.
void TParameterForm::ClockAdrSpinUpClick()
{
    int steps = vp_dinfo.userdata.clock_adj_value - CLOCK_ADJ_BIAS + 1;
    if (steps > CLOCK_ADJ_STEPS) {
        steps = CLOCK_ADJ_STEPS;
        msg_beep(MSG_BEEP_DEFAULT);
    } else {
        TransferParameter->setEnabled(true);
    }
    vp_dinfo.userdata.clock_adj_value = static_cast<uint8_t>(steps + CLOCK_ADJ_BIAS);
    ClockAdjEdit->setText(QString::asprintf("%.1f", steps * 2.6));
}

// Mirrors the step up at the lower end: from 120 the next step would be -9, so it stays at -8 and
// only beeps.
void TParameterForm::ClockAdrSpinDownClick()
{
    int steps = vp_dinfo.userdata.clock_adj_value - CLOCK_ADJ_BIAS - 1;
    if (steps < -CLOCK_ADJ_STEPS) {
        steps = -CLOCK_ADJ_STEPS;
        msg_beep(MSG_BEEP_DEFAULT);
    } else {
        TransferParameter->setEnabled(true);
    }
    vp_dinfo.userdata.clock_adj_value = static_cast<uint8_t>(steps + CLOCK_ADJ_BIAS);
    ClockAdjEdit->setText(QString::asprintf("%.1f", steps * 2.6));
}

// Reads the fields back into vp_dinfo. Corrections are counted in ErrorCnt, which the caller must
// set to 0 first. The record is written even when something was corrected; that does no lasting
// change, as the form stays open and Cancel still restores the snapshot.
void TParameterForm::StoreGlobals()
{
    vp_userdata_t &u = vp_dinfo.userdata;
    u.bus_ontime = ReadIntEdit(PowerUpEdit, 1, 10, 9999, ErrorCnt);
    // A mode the list does not know stays as it was.
    if (BusModeCombo->currentIndex() >= 0) u.bus_mode = static_cast<uint8_t>(BusModeCombo->currentIndex());
    u.bus_min = static_cast<uint8_t>(ReadIntEdit(BusMinEdit, 0, 10, 120, ErrorCnt));
    u.bus_max = static_cast<uint8_t>(ReadIntEdit(BusMaxEdit, 0, 10, 240, ErrorCnt));
    u.logger_pin = ReadIntEdit(AccessEdit, 0, 10, 65535, ErrorCnt);
    u.hkd_reload_value = static_cast<uint8_t>(ReadIntEdit(HKCounterEdit, 0, 10, 255, ErrorCnt));
    QCheckBox *hk[] = {LogHKBat, LogHKTemp, LogHKHum, LogHKBkBat, LogHKAirP};
    // Rebuilt from zero, so an unticked box clears its bit. Ticking only LogHKTemp and LogHKBkBat
    // gives 2 + 8 = 10.
    uint8_t bits = 0;
    for (int bit = 0; bit < 5; ++bit)
        if (hk[bit]->isChecked()) bits |= static_cast<uint8_t>(1u << bit);
    u.hkd_bits = bits;

    // The upper limit of 1020 is 4 times 255, the largest count that fits the byte sub_cnt.
    int sub = ReadIntEdit(SubtimerEdit, 0, 10, 1020, ErrorCnt);
    // A value that the shared rule changes is put into the field and counted, so the user sees the
    // new number before it is accepted.
    if (host::corrected_subtimer(sub) != sub) {
        sub = host::corrected_subtimer(sub);
        SubtimerEdit->setText(QString::number(sub));
        ++ErrorCnt;
    }
    u.sub_cnt = static_cast<uint8_t>(sub / 4);

    QString flag = UserflagEdit->text();
    // An empty field stands for '0'. A character above 0xFF does not fit the byte and is replaced
    // by '0' too, as is one below '0'.
    char16_t code = flag.isEmpty() ? u'0' : flag.at(0).unicode();
    u.user_flags = (code < u'0' || code > 0xFF) ? '0' : static_cast<uint8_t>(code);

    if (LiveCombo->currentIndex() >= 0) u.live_mode = static_cast<uint8_t>(LiveCombo->currentIndex());
    u.stop_mode = RecordCheck->isChecked() ? 0 : STOP_MODE_NO_RECORD;
    // A name refused for its control characters is not stored, so the record keeps the old one.
    if (!RefuseControlCharacters(LoggernameEdit, ErrorCnt)) {
        const QString fitted = fitted_name(LoggernameEdit->text());
        // Cutting counts as a correction, so this press of Transfer stops after the message. At
        // the next press the field already holds the fitted name, the comparison finds no
        // difference and the name passes.
        if (fitted != LoggernameEdit->text()) {
            LoggernameEdit->setText(fitted);
            ++ErrorCnt;
            Message(MSG_WARNING, Desk[DESK_NAME_CUT], VP_LOGGERNAME_LEN, fitted.toLocal8Bit().constData());
        }
        StoreTextEdit(LoggernameEdit, u.loggername, VP_LOGGERNAME_LEN);
    }

    u.periode_alarm = read_period(AlarmPeriodEdit, AlarmPeriodCombo, 0, 65535, ErrorCnt);
    u.periode_offset = read_period(PeriodOffsetEdit, PeriodOffsetCombo, 0, 65535, ErrorCnt);
    // 99999 min is corrected to the largest number of minutes, not to 86400 of them.
    const int period_max =
        static_cast<int>(kPeriodMaxSeconds / fperiode_2_periode(1, PeriodUnitCombo->currentIndex()));
    // The limit is in the shown unit: for a unit of 60 seconds it is 86400 / 60 = 1440. The
    // minimum of 1 rules out a period of zero.
    uint32_t period = read_period(PeriodEdit, PeriodUnitCombo, 1, period_max, ErrorCnt);
    // Compares seconds, so the same period written in another unit is no change. The comparison
    // has to come before the assignment. The flag is only set here, not cleared, so it survives a
    // later read-back that finds the period already stored.
    if (period != u.periode) {
        u.period_change_flag = 1;
        u.periode = period;
    }

    if (Remote) {
        // Replaces the two request bits and keeps the others: 0x06 with only ClearCheck ticked
        // becomes 0x04 | 1 = 0x05.
        uint8_t extra = vp_dinfo.dyn.extra_flag & ~3u;
        if (ClearCheck->isChecked()) extra |= 1;
        if (UndoCheck->isChecked()) extra |= 2;
        vp_dinfo.dyn.extra_flag = extra;
    } else {
        vp_dinfo.dyn.extra_flag = 0;
    }
}

// Judges the values in vp_dinfo, not the fields, so StoreChannel and StoreGlobals must have run.
// Findings are taken in order: a refusal ends the check with an error, the others ask, and the
// first answer other than OK ends it too. With no findings the record passes.
bool TParameterForm::CheckParameters()
{
    for (const host::Finding &f : host::parameter_findings(vp_dinfo, Remote)) {
        if (f.kind == host::Finding::Refuse) {
            // The text is passed as an argument and not as the format, so a percent sign in it is
            // printed as it stands.
            Message(MSG_ERROR, "%s", f.text.c_str());
            return false;
        }
        if (f.kind == host::Finding::WarnAndAsk) msg_beep(MSG_BEEP_WARNING);
        if (!ask_ok(shell::tr_text(f.title.c_str()), shell::tr_text(f.text.c_str()))) return false;
    }
    return true;
}

// Stores, then checks, then closes. A correction stops here with a beep and leaves the form open,
// so the user can look at the new values and press again.
void TParameterForm::TransferParameterClick()
{
    ErrorCnt = 0;
    StoreChannel();
    StoreGlobals();
    if (ErrorCnt != 0) {
        msg_beep(MSG_BEEP_ERROR);
        return;
    }
    if (!CheckParameters()) return;
    // Must be set before accept, which runs done and thus FormClose; with Result still 0 the
    // snapshot would overwrite the accepted values.
    Result = 1;
    accept();
}

void TParameterForm::CancelClick() { reject(); }

void TParameterForm::FormClose()
{
    // Every way out but an accepted Transfer leaves the record as it was.
    if (Result != 1) std::memcpy(&vp_dinfo, &Snapshot, sizeof Snapshot);
}

// OK, Cancel, Escape and the window's close button all end in done, so the restore is placed here
// once. It comes before the base call, so the record is already settled when the caller of exec
// goes on.
void TParameterForm::done(int r)
{
    FormClose();
    QDialog::done(r);
}

void TParameterForm::ReadParClick()
{
    QString path = ChooseFile(false, P(LANG_PARA_READ_CAPTION), P(LANG_PARA_READ_FILTER));
    if (path.isEmpty()) return;
    QByteArray p = path.toLocal8Bit();
    vp_text2par(p.constData());
    // A later Cancel returns to what the file held.
    FormActivate();
    // FormActivate has just disabled the button. The imported values still have to be sent, so it
    // is enabled again without any edit.
    TransferParameter->setEnabled(true);
    msg_beep(MSG_BEEP_DEFAULT);
}

// Exports what the fields show, so it stores and checks them as Transfer does. Result stays 0 and
// the form stays open: after an export, Cancel still returns the record to the snapshot.
void TParameterForm::WriteParClick()
{
    ErrorCnt = 0;
    StoreChannel();
    StoreGlobals();
    if (ErrorCnt != 0) {
        // As for Transfer: the corrected fields show their new values, the press only beeps.
        msg_beep(MSG_BEEP_ERROR);
        return;
    }
    if (!CheckParameters()) return;
    QString path = ChooseFile(true, P(LANG_PARA_WRITE_CAPTION), P(LANG_PARA_WRITE_FILTER));
    if (path.isEmpty()) return;
    QByteArray p = path.toLocal8Bit();
    vp_par2text(p.constData());
    msg_beep(MSG_BEEP_DEFAULT);
}

void TParameterForm::GSMSetupButtonClick()
{
    // Created at the first use and kept for later ones; this form is its parent and deletes it.
    // Reuse works because the dialog resets its Result at each opening.
    if (!GSMSetup) GSMSetup = new TGSMSetup(this);
    GSMSetup->exec();
    // The accepted settings are already in vp_dinfo, so only the button is left to update. They
    // are still covered by this form's snapshot, and a Cancel here discards them as well.
    if (GSMSetup->Result == 1) TransferParameter->setEnabled(true);
}
