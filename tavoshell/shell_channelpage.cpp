// The parameter editor's channel page: one logical channel at a time, written back into
// vp_dinfo.sensordata[] before another one is shown. Scaling follows VAL = MEAS * Multi - Offset;
// alarm limits are kept in the channel's stored unit and shown times the display factor.
#include "TParameterForm.h"

#include "TCali2Form.h"
#include "TDsScan.h"
#include "TTaraForm.h"
#include "shell_edit.h"
#include "shell_support.h"
#include "shell_texts.h"

#include <merix/atomic.hpp>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/pro.h>
#include <merix/vp.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

QString P(int i) { return shell::tr_text(Para[i]); }

constexpr int TYPE_SLOTS = 32;       // entries of osdata.pkan_typ
constexpr int TYPE_FIXED = 150;      // types from here on are built-in channels
constexpr uint8_t TYPE_END = 255;    // ends the type list
constexpr int SNO_DECIMAL_TK = 201;  // loggers of this type code show sensor serials in decimal

// The display factor of channel c lives in its vp_werte entry.
float &display_factor(int c) { return vp_werte[c].factor; }

// The unit list entry that "_$<hex>" selects, 0 for a unit typed in freely.
int selected_unit(const char *einheit, int count)
{
    // StoreChannel writes the code as two hex bytes, the type and then the list index; only the
    // low byte is used here. "_$1202" gives 0x1202 & 0xFF = 2, so entry 2. An index the list
    // doesn't have falls back to 0, the freely typed unit.
    if (std::strncmp(einheit, "_$", 2) != 0) return 0;
    unsigned s = static_cast<unsigned>(std::strtoul(einheit + 2, nullptr, 16)) & 0xFFu;
    return static_cast<int>(s) < count ? static_cast<int>(s) : 0;
}

// What a channel can record, in its stored unit: a 16-bit value is r - 32768 for r from 100 (the
// lower r are error codes); a float of erased memory reads 1e23, so limits stay below that.
struct Recordable {
    // Both ends count as recordable, in the stored unit, before the display factor is applied.
    double low, high;
};
Recordable recordable(int data_format)
{
    // Format 1 gives 100 - 32768 = -32668 up to 65535 - 32768 = 32767; every other format gets the
    // wide float range.
    if (data_format == 1) return {100.0 - 32768.0, 65535.0 - 32768.0};
    return {-1e22, 1e22};
}

}  // namespace

// Creates the widgets, lays them out and connects them, in that order. Captions and tool tips are
// left to setChannelTexts, so the language can change without rebuilding the page. The order of
// creation is also Qt's default Tab order.
void TParameterForm::buildChannelPage()
{
    ChannelParameterFrame = new QGroupBox(this);
    ChannelParameterFrame->setObjectName(QStringLiteral("ChannelParameterFrame"));
    // The frame is the parent of every field, so ShowChannel can switch the whole page off by
    // disabling the frame alone.
    QWidget *f = ChannelParameterFrame;

    CSpinChannel = new SpinButton(f);
    CSpinChannel->setObjectName(QStringLiteral("CSpinChannel"));
    ChanNo = MakeSizedEdit(f, "ChanNo", 4);
    ChanNo->setReadOnly(true);
    ChanNo->setFocusPolicy(Qt::NoFocus);
    ChanDescCombo = new QComboBox(f);
    ChanDescCombo->setObjectName(QStringLiteral("ChanDescCombo"));
    LogChannelCheck = new QCheckBox(f);
    LogChannelCheck->setObjectName(QStringLiteral("LogChannelCheck"));
    SubtimerCheck = new QCheckBox(f);
    SubtimerCheck->setObjectName(QStringLiteral("SubtimerCheck"));
    AlarmCheck = new QCheckBox(f);
    AlarmCheck->setObjectName(QStringLiteral("AlarmCheck"));
    PreviousCheck = new QCheckBox(f);
    PreviousCheck->setObjectName(QStringLiteral("PreviousCheck"));
    UnitEdit = MakeSizedEdit(f, "UnitEdit", VP_EINHEIT_LEN);
    UnitBox = new QComboBox(f);
    UnitBox->setObjectName(QStringLiteral("UnitBox"));
    IDEdit = MakeSizedEdit(f, "IDEdit", 5);
    OffsetEdit = MakeSizedEdit(f, "OffsetEdit", 16);
    MultiEdit = MakeSizedEdit(f, "MultiEdit", 16);
    AlarmLowEdit = MakeSizedEdit(f, "AlarmLowEdit", 16);
    AlarmHighEdit = MakeSizedEdit(f, "AlarmHighEdit", 16);
    AlarmLowUnit = new QLabel(f);
    AlarmLowUnit->setObjectName(QStringLiteral("AlarmLowUnit"));
    AlarmHighUnit = new QLabel(f);
    AlarmHighUnit->setObjectName(QStringLiteral("AlarmHighUnit"));
    IndexEdit = MakeSizedEdit(f, "IndexEdit", 3);
    SNOEdit = MakeSizedEdit(f, "SNOEdit", 8);
    BitmaskEdit = MakeSizedEdit(f, "BitmaskEdit", 5);
    DigitalIDEdit = MakeSizedEdit(f, "DigitalIDEdit", 31);
    Tara = new QPushButton(f);
    Tara->setObjectName(QStringLiteral("Tara"));
    Cali2 = new QPushButton(f);
    Cali2->setObjectName(QStringLiteral("Cali2"));
    ScanDSButton = new QPushButton(f);
    ScanDSButton->setObjectName(QStringLiteral("ScanDSButton"));

    auto *grid = new QGridLayout(f);
    grid->setColumnStretch(5, 1);
    auto *select = new QHBoxLayout;
    select->addWidget(CSpinChannel);
    select->addWidget(ChanNo);
    select->addStretch(1);
    grid->addLayout(select, 0, 0, 1, 2);
    auto *typeLabel = new QLabel(f);
    typeLabel->setObjectName(QStringLiteral("TypeLabel"));
    typeLabel->setBuddy(ChanDescCombo);
    grid->addWidget(typeLabel, 0, 2, Qt::AlignRight);
    grid->addWidget(ChanDescCombo, 0, 3, 1, 4);

    auto *actionLabel = new QLabel(f);
    actionLabel->setObjectName(QStringLiteral("ActionLabel"));
    actionLabel->setBuddy(LogChannelCheck);  // its key leads to the row of boxes
    grid->addWidget(actionLabel, 1, 0);
    auto *actions = new QHBoxLayout;
    for (QCheckBox *c : {LogChannelCheck, SubtimerCheck, AlarmCheck, PreviousCheck}) actions->addWidget(c);
    actions->addStretch(1);
    grid->addLayout(actions, 1, 1, 1, 6);

    grid->addWidget(labelFor(UnitEdit, f), 2, 0);
    auto *unitRow = new QHBoxLayout;
    unitRow->addWidget(UnitEdit);
    unitRow->addWidget(UnitBox, 1);
    grid->addLayout(unitRow, 2, 1);
    grid->addWidget(labelFor(IDEdit, f), 2, 2, Qt::AlignRight);
    grid->addWidget(IDEdit, 2, 3);

    grid->addWidget(labelFor(OffsetEdit, f), 3, 0);
    grid->addWidget(OffsetEdit, 3, 1);
    grid->addWidget(labelFor(MultiEdit, f), 3, 2, Qt::AlignRight);
    grid->addWidget(MultiEdit, 3, 3);
    auto *calibrate = new QHBoxLayout;
    calibrate->addWidget(Tara);
    calibrate->addWidget(Cali2);
    grid->addLayout(calibrate, 3, 4, 1, 2, Qt::AlignLeft);

    grid->addWidget(labelFor(AlarmLowEdit, f), 4, 0);
    auto *low = new QHBoxLayout;
    low->addWidget(AlarmLowEdit);
    low->addWidget(AlarmLowUnit);
    grid->addLayout(low, 4, 1);
    grid->addWidget(labelFor(AlarmHighEdit, f), 4, 2, Qt::AlignRight);
    auto *high = new QHBoxLayout;
    high->addWidget(AlarmHighEdit);
    high->addWidget(AlarmHighUnit);
    grid->addLayout(high, 4, 3, 1, 2);

    grid->addWidget(labelFor(IndexEdit, f), 5, 0);
    grid->addWidget(IndexEdit, 5, 1);
    grid->addWidget(labelFor(SNOEdit, f), 5, 2, Qt::AlignRight);
    auto *busRow = new QHBoxLayout;
    busRow->addWidget(SNOEdit);
    busRow->addSpacing(8);
    busRow->addWidget(labelFor(BitmaskEdit, f));
    busRow->addWidget(BitmaskEdit);
    busRow->addStretch(1);
    grid->addLayout(busRow, 5, 3, 1, 3);

    grid->addWidget(labelFor(DigitalIDEdit, f), 6, 0);
    grid->addWidget(DigitalIDEdit, 6, 1, 1, 3);
    grid->addWidget(ScanDSButton, 6, 4, 1, 2, Qt::AlignLeft);

    connect(CSpinChannel, &SpinButton::upClicked, this, &TParameterForm::CSpinChannelUpClick);
    connect(CSpinChannel, &SpinButton::downClicked, this, &TParameterForm::CSpinChannelDownClick);
    // QComboBox::activated and QCheckBox::clicked report user actions only. ShowChannel can
    // therefore set the boxes from the record without calling itself again through
    // ChanDescComboChange.
    connect(ChanDescCombo, &QComboBox::activated, this, &TParameterForm::ChanDescComboChange);
    connect(UnitBox, &QComboBox::activated, this, &TParameterForm::UnitBoxChange);
    connect(PreviousCheck, &QCheckBox::clicked, this, &TParameterForm::PreviousCheckClick);
    // Unlike those signals, textChanged also fires when the program calls setText. Filling these
    // two fields in ShowChannel thus runs MultiEditChange, and ShowChannel has to undo its effects
    // afterwards.
    connect(OffsetEdit, &QLineEdit::textChanged, this, &TParameterForm::MultiEditChange);
    connect(MultiEdit, &QLineEdit::textChanged, this, &TParameterForm::MultiEditChange);
    for (QLineEdit *e :
         {UnitEdit, IDEdit, AlarmLowEdit, AlarmHighEdit, IndexEdit, SNOEdit, BitmaskEdit, DigitalIDEdit})
        connect(e, &QLineEdit::textChanged, this, &TParameterForm::AChange);
    for (QCheckBox *c : {LogChannelCheck, SubtimerCheck, AlarmCheck})
        connect(c, &QCheckBox::clicked, this, &TParameterForm::AChange);
    connect(Tara, &QPushButton::clicked, this, &TParameterForm::TaraClick);
    connect(Cali2, &QPushButton::clicked, this, &TParameterForm::Cali2Click);
    connect(ScanDSButton, &QPushButton::clicked, this, &TParameterForm::ScanDSButtonClick);
}

void TParameterForm::setChannelTexts()
{
    ChannelParameterFrame->setTitle(P(LANG_PARA_CHANNEL_GROUP));
    // These two labels have no member pointer and are found by the object names given in
    // buildChannelPage. A name changed in only one place leaves the label without text and raises
    // no error.
    if (auto *l = findChild<QLabel *>(QStringLiteral("ActionLabel"))) l->setText(P(LANG_PARA_ACTION_LABEL));
    if (auto *l = findChild<QLabel *>(QStringLiteral("TypeLabel"))) l->setText(P(LANG_PARA_TYPE_LABEL));
    CSpinChannel->setToolTip(P(LANG_PARA_CHANNEL_HINT));
    LogChannelCheck->setToolTip(P(LANG_PARA_LOG_CHANNEL_HINT));
    LogChannelCheck->setText(P(LANG_PARA_LOG_CHANNEL));
    SubtimerCheck->setToolTip(P(LANG_PARA_SUBTIMER_ENABLE_HINT));
    SubtimerCheck->setText(P(LANG_PARA_SUBTIMER_ENABLE));
    // The order must match the text table, because the position here selects the texts: OffsetEdit
    // at index 2 takes LANG_PARA_UNIT_HINT + 4 and LANG_PARA_UNIT_LABEL + 4. A new field needs its
    // pair of texts at the same place and a higher loop bound.
    QWidget *pairs[] = {UnitEdit,      IDEdit,    OffsetEdit, MultiEdit,   AlarmLowEdit,
                        AlarmHighEdit, IndexEdit, SNOEdit,    BitmaskEdit, DigitalIDEdit};
    // Each field's tool tip and label follow each other in the table, field by field.
    for (int i = 0; i < 10; ++i) setHint(pairs[i], LANG_PARA_UNIT_HINT + 2 * i, LANG_PARA_UNIT_LABEL + 2 * i);
    PreviousCheck->setToolTip(P(LANG_PARA_CACHED_HINT));
    PreviousCheck->setText(P(LANG_PARA_CACHED));
    Tara->setText(P(LANG_PARA_TARE));
    ScanDSButton->setText(P(LANG_PARA_SCAN_SENSORS));
    AlarmCheck->setToolTip(P(LANG_PARA_CHECK_ALARMS_HINT));
    AlarmCheck->setText(P(LANG_PARA_CHECK_ALARMS));
    Cali2->setText(shell::desk(DESK_CALI2));
}

// Adds one entry per type slot without skipping any, so an index in ChanDescCombo is also an index
// into pkan_typ. ShowChannel, StoreChannel and PreviousCheckClick rely on this.
void TParameterForm::fillChannelTypes()
{
    ChanDescCombo->clear();
    const vp_dinfo_t &d = vp_dinfo;
    for (int i = 0; i < TYPE_SLOTS; ++i) {
        uint8_t t = d.osdata.pkan_typ[i];
        if (t == TYPE_END) break;
        // There may be more slots than channels; sensordata is only read for indexes below
        // MAXLKAN, and later slots use source index 0.
        int src = i < MAXLKAN ? d.sensordata[i].src_index : 0;
        ChanDescCombo->addItem(shell::channel_type_name(t, src));
    }
}

// Stores the channel on show, then fills the page from the record of channel n (counted from 0).
// The display can also change the record: an unknown type is replaced, and the display factor is
// set anew. Calling it with the current channel stores and redraws that channel.
void TParameterForm::ShowChannel(int n)
{
    // The setText calls below fire change signals that enable TransferParameter although the user
    // changed nothing. Its state is remembered here and put back on each way out.
    const bool transfer_was = TransferParameter->isEnabled();
    ErrorCnt = 0;
    vp_dinfo_t &d = vp_dinfo;
    // The count comes from the logger's record, so it is capped at the size of the sensordata
    // array.
    const int channels = d.osdata.anz_lkan < MAXLKAN ? d.osdata.anz_lkan : MAXLKAN;

    if (channels == 0) {
        // Nothing to show: a logger without channels can't be set up here.
        CurrentChannel = -1;
        ChanNo->setText(QStringLiteral("-"));
        ChannelParameterFrame->setEnabled(false);
        TransferParameter->setEnabled(transfer_was);
        return;
    }
    ChannelParameterFrame->setEnabled(true);
    // This must run before anything is refilled: the widgets still hold the old channel's input,
    // and its display factor is still the one its limits were shown with.
    if (CurrentChannel >= 0) StoreChannel();
    if (CurrentChannel >= 0 && ErrorCnt != 0) {
        // The corrections are in the record already; the user sees them on this channel.
        msg_beep(MSG_BEEP_ERROR);
        // Stay on the channel whose input was corrected. With channel 2 on show and 3 requested,
        // one corrected field shows channel 2 again with the values now in the record.
        n = CurrentChannel;
    } else {
        if (n < 0 || n > channels - 1) {
            msg_beep(MSG_BEEP_DEFAULT);
            // A request past either end stops at that end with a beep: with 4 channels, 4 becomes
            // 3 and -1 becomes 0.
            n = n < 0 ? 0 : channels - 1;
        }
        CurrentChannel = n;
    }

    vp_sensordata_t &s = d.sensordata[n];
    ChanNo->setText(QString::asprintf("#%d", n + 1));
    IDEdit->setText(QString::number(s.id));
    // The action bits are 1 for logging, 2 for the subtimer, 4 for the alarm check and 8 for
    // PreviousCheck; StoreChannel packs them the same way.
    LogChannelCheck->setChecked(s.action & 1);
    SubtimerCheck->setChecked(s.action & 2);
    AlarmCheck->setChecked(s.action & 4);
    PreviousCheck->setChecked(s.action & 8);

    // The factor stays 1 unless a listed unit is found below, so a channel with a freely typed
    // unit shows its limits as stored.
    display_factor(n) = 1.0f;

    int sel = -1;
    for (int i = 0; i < TYPE_SLOTS; ++i)
        if (d.osdata.pkan_typ[i] == s.physkan) {
            sel = i;
            break;
        }
    if (sel < 0) {
        // A type the logger has no slot for: take the first selectable one before it.
        int limit = n < TYPE_SLOTS ? n : TYPE_SLOTS;
        // For n = 3 this looks at slots 0 to 2 and takes the first type below TYPE_FIXED. If there
        // is none, the channel's own slot number is used, capped at the last slot.
        for (int i = 0; i < limit && sel < 0; ++i)
            if (d.osdata.pkan_typ[i] < TYPE_FIXED) sel = i;
        if (sel < 0) sel = n < TYPE_SLOTS ? n : TYPE_SLOTS - 1;
        s.physkan = d.osdata.pkan_typ[sel];
    }
    // fillChannelTypes stops at TYPE_END, so the list can be shorter than the slot table; -1 then
    // leaves the box without a selection.
    ChanDescCombo->setCurrentIndex(sel < ChanDescCombo->count() ? sel : -1);
    ChanDescCombo->setEnabled(s.physkan < TYPE_FIXED);
    // StoreChannel writes this type into the unit code, so it has to be the type whose unit list
    // is on show.
    CurrentType = s.physkan;

    const vp_punit *list = nullptr;
    int count = 0, fields = 0;
    vp_physname(s.physkan, &fields, &list, &count, nullptr, s.src_index);

    OffsetEdit->setEnabled(true);
    if (count > 0 && list) {
        UnitBox->clear();
        for (int i = 0; i < count; ++i) UnitBox->addItem(shell::tr_text(list[i].unit));
        int unit = selected_unit(s.einheit, count);
        // Entry 0 stands for a unit typed by the user. Any higher entry supplies the name and
        // factor itself, which is why UnitEdit and OffsetEdit are locked for it.
        if (unit > 0) {
            UnitEdit->clear();
            UnitEdit->setEnabled(false);
            UnitBox->setCurrentIndex(unit);
            OffsetEdit->setEnabled(false);
            QString name = shell::tr_text(list[unit].unit);
            AlarmLowUnit->setText(name);
            AlarmHighUnit->setText(name);
            AlarmLowUnit->setVisible(true);
            AlarmHighUnit->setVisible(true);
            display_factor(n) = list[unit].factor;
        } else {
            UnitEdit->setText(shell::tr_field(s.einheit));
            UnitEdit->setEnabled(true);
            UnitBox->setCurrentIndex(0);
            AlarmLowUnit->setVisible(false);
            AlarmHighUnit->setVisible(false);
        }
        UnitBox->setVisible(true);
    } else {
        UnitBox->setVisible(false);
        UnitEdit->setText(shell::tr_field(s.einheit));
        UnitEdit->setEnabled(true);
        AlarmLowUnit->setVisible(false);
        AlarmHighUnit->setVisible(false);
    }

    // Read only now, after the unit branch has settled the factor. A stored limit of 10 with a
    // factor of 0.1 is shown as 1.
    const double factor = display_factor(n);
    OffsetEdit->setText(FormatReal(s.offset));
    MultiEdit->setText(FormatReal(s.steilheit));
    AlarmLowEdit->setText(FormatReal(s.alarm_low * factor));
    AlarmHighEdit->setText(FormatReal(s.alarm_hi * factor));
    // Setting the scaling texts above may have run MultiEditChange, which disables the limits and
    // both calibration buttons. The limits now match the scaling on show, so they are enabled
    // again; doing this before the setText calls would have no lasting effect.
    AlarmLowEdit->setEnabled(true);
    AlarmHighEdit->setEnabled(true);
    Cali2->setEnabled(true);

    const bool cached = PreviousCheck->isChecked();
    setFieldShown(SNOEdit, !cached);
    setFieldShown(BitmaskEdit, !cached);
    setFieldShown(IndexEdit, true);
    setFieldShown(PreviousCheck, true);
    setFieldShown(DigitalIDEdit, true);
    setFieldShown(ScanDSButton, true);
    Tara->setVisible(true);
    Cali2->setVisible(true);
    Tara->setEnabled(true);
    ScanDSButton->setEnabled(mx::load(ftdi_init) != 0);

    IndexEdit->setText(QString::number(s.src_index));
    BitmaskEdit->setText(QString::number(s.messbits));
    // The number base must be the one StoreChannel reads with: 255 is shown as "255" or as "FF".
    SNOEdit->setText(d.osdata.tk_flag == SNO_DECIMAL_TK ? QString::number(s.sno24)
                                                        : QString::asprintf("%X", s.sno24));
    if (s.extra.ds1820_flag) {
        QStringList bytes;
        for (uint8_t b : s.extra.ds1820_adr) bytes << QString::number(b);
        DigitalIDEdit->setText(bytes.join(QLatin1Char(' ')));
    }

    TransferParameter->setEnabled(transfer_was);
}

// Writes the page into the record of CurrentChannel and counts each correction in ErrorCnt, which
// ShowChannel clears beforehand and checks afterwards. Corrected values are stored as well, so an
// error never leaves the record waiting for the user. Disabled number fields that are checked here
// keep their stored value.
void TParameterForm::StoreChannel()
{
    const int c = CurrentChannel;
    if (c < 0 || c >= MAXLKAN) return;
    vp_dinfo_t &d = vp_dinfo;
    vp_sensordata_t &s = d.sensordata[c];

    // A hidden UnitBox can still hold the entries and index of an earlier channel, since
    // ShowChannel clears it only for a type with a unit list. isHidden is used because isVisible
    // would also be false while the window itself isn't shown.
    if (!UnitBox->isHidden() && UnitBox->currentIndex() > 0) {
        // Type 18 with list entry 2 is stored as "_$1202", the form selected_unit reads.
        snprintf(s.einheit, sizeof s.einheit, "_$%02x%02x", CurrentType & 0xFF, UnitBox->currentIndex() & 0xFF);
    } else if (!RefuseControlCharacters(UnitEdit, ErrorCnt)) {
        // A text with refused control characters doesn't get here, and the stored unit stays as it
        // was.
        StoreTextEdit(UnitEdit, s.einheit, VP_EINHEIT_LEN);
    }

    s.id = ReadIntEdit(IDEdit, 0, 10, 65535, ErrorCnt);
    s.src_index = static_cast<uint8_t>(ReadIntEdit(IndexEdit, 0, 10, 15, ErrorCnt));
    s.messbits = ReadIntEdit(BitmaskEdit, 0, 10, 65535, ErrorCnt);
    // The limit 0xFFFFFF passed below is the largest value that fits in 24 bits.
    const int base = d.osdata.tk_flag == SNO_DECIMAL_TK ? 10 : 16;
    s.sno24 = static_cast<uint32_t>(ReadIntEdit(SNOEdit, 0, base, 0xFFFFFF, ErrorCnt));

    // Built from zero, so any bit without a check box here is cleared. Logging with an alarm check
    // gives 1 | 4 = 5.
    uint8_t action = 0;
    if (LogChannelCheck->isChecked()) action |= 1;
    if (SubtimerCheck->isChecked()) action |= 2;
    if (AlarmCheck->isChecked()) action |= 4;
    if (!PreviousCheck->isHidden() && PreviousCheck->isChecked()) action |= 8;
    s.action = action;

    // OffsetEdit is disabled while a listed unit is selected; the stored offset then survives
    // unchanged.
    if (OffsetEdit->isEnabled()) s.offset = ReadRealEdit(OffsetEdit, s.offset, ErrorCnt);
    if (MultiEdit->isEnabled()) s.steilheit = ReadRealEdit(MultiEdit, s.steilheit, ErrorCnt);
    double factor = display_factor(c);
    // The limits are divided by the factor on the way back, so zero must not get through.
    if (factor == 0.0) factor = 1.0;
    const Recordable range = recordable(d.dyn.std_datenformat);
    // Takes one limit from its field back to the stored unit. A field disabled after a change of
    // unit or scaling is skipped, because its text no longer belongs to the current factor; the
    // stored limit stays and is shown anew by the next ShowChannel.
    auto read_alarm = [&](QLineEdit *edit, double &stored) {
        if (edit->isHidden() || !edit->isEnabled()) return;
        double shown = stored * factor;
        double v = ReadRealEdit(edit, shown, ErrorCnt);
        // An untouched limit keeps its stored value to the last bit.
        if (v == shown) return;
        // A limit the channel can never record would never raise (or always hold) the alarm.
        const double lo = std::min(range.low * factor, range.high * factor),
                     hi = std::max(range.low * factor, range.high * factor);
        // The range is compared in the shown unit, and min and max above keep it in order for a
        // negative factor. In format 1 with a factor of 0.1 it runs from -3266.8 to 3276.7: an
        // entry of 5000 becomes 3276.7, counts as an error and is stored as 32767.
        if (v < lo || v > hi) {
            v = std::clamp(v, lo, hi);
            edit->setText(FormatReal(v));
            ++ErrorCnt;
        }
        stored = v / factor;
    };
    read_alarm(AlarmLowEdit, s.alarm_low);
    read_alarm(AlarmHighEdit, s.alarm_hi);

    int item = ChanDescCombo->currentIndex();
    // Built-in types, from TYPE_FIXED on, are never written from the box, so such a channel keeps
    // its type.
    if (item >= 0 && item < TYPE_SLOTS && d.osdata.pkan_typ[item] < TYPE_FIXED)
        s.physkan = d.osdata.pkan_typ[item];

    if (DigitalIDEdit->isEnabled() && s.extra.ds1820_flag) {
        QByteArray text = DigitalIDEdit->text().toLatin1();
        const char *p = text.constData();
        // Reads one decimal number per address byte, separated by spaces. "40 300 x" gives 40,
        // then 255 with an error, then 0 with an error for every byte left, because strtol can't
        // move past the "x". Missing numbers also become 0 with an error, and text after the last
        // byte is ignored.
        for (uint8_t &byte : s.extra.ds1820_adr) {
            if (*p == '\0') {
                byte = 0;
                ++ErrorCnt;
                continue;
            }
            char *end = nullptr;
            long v = std::strtol(p, &end, 10);
            if (end == p) {
                byte = 0;
                ++ErrorCnt;
            } else if (v < 0) {
                byte = 0;
                ++ErrorCnt;
            } else if (v > 255) {
                byte = 255;
                ++ErrorCnt;
            } else {
                byte = static_cast<uint8_t>(v);
            }
            p = end;
            while (*p == ' ') ++p;
        }
    }
}

// Steps without checking the range; ShowChannel stores the current input first and then stops at
// the last channel.
void TParameterForm::CSpinChannelUpClick() { ShowChannel(CurrentChannel + 1); }

void TParameterForm::CSpinChannelDownClick() { ShowChannel(CurrentChannel - 1); }

void TParameterForm::ChanDescComboChange()
{
    // Showing the same channel again first stores the newly picked type in the record, then
    // rebuilds the unit list and fields for it.
    ShowChannel(CurrentChannel);
    // This has to follow ShowChannel, which puts the button back to its earlier state.
    TransferParameter->setEnabled(true);
}

void TParameterForm::UnitBoxChange()
{
    // Entry 0, or no selection, means a freely typed unit, which opens UnitEdit and OffsetEdit for
    // input.
    const bool individual = UnitBox->currentIndex() <= 0;
    UnitEdit->setEnabled(individual);
    OffsetEdit->setEnabled(individual);
    TransferParameter->setEnabled(true);
    // The limits are shown in the old unit: they are not read back until the channel is shown again.
    AlarmLowEdit->setEnabled(false);
    AlarmHighEdit->setEnabled(false);
    Tara->setEnabled(false);
}

// Hides the serial number and bit mask while the box is checked. When it is cleared, they return
// only if the selected type uses them; without a selected type, fields stays 0 and both remain
// hidden.
void TParameterForm::PreviousCheckClick()
{
    int fields = 0;
    int item = ChanDescCombo->currentIndex();
    // The source index comes from the record, so a number just typed into IndexEdit counts only
    // after the channel has been stored.
    int src = CurrentChannel >= 0 ? vp_dinfo.sensordata[CurrentChannel].src_index : 0;
    if (item >= 0 && item < TYPE_SLOTS)
        vp_physname(vp_dinfo.osdata.pkan_typ[item], &fields, nullptr, nullptr, nullptr, src);
    if (PreviousCheck->isChecked()) {
        setFieldShown(SNOEdit, false);
        setFieldShown(BitmaskEdit, false);
    } else {
        setFieldShown(SNOEdit, (fields & VP_FIELD_SNO) != 0);
        setFieldShown(BitmaskEdit, (fields & VP_FIELD_BITMASK) != 0);
    }
    TransferParameter->setEnabled(true);
}

void TParameterForm::MultiEditChange()
{
    // New scaling: limits and calibrations based on the old one would be wrong.
    Tara->setEnabled(false);
    Cali2->setEnabled(false);
    AlarmLowEdit->setEnabled(false);
    AlarmHighEdit->setEnabled(false);
    TransferParameter->setEnabled(true);
}

void TParameterForm::TaraClick()
{
    // CurrentChannel is -1 when the logger has no channels, and it is used as an array index
    // below.
    if (CurrentChannel < 0) return;
    // Created at the first use and kept for later ones; as a child of this form it is deleted with
    // it.
    if (!TaraForm) TaraForm = new TTaraForm(this);
    TaraForm->Channel = CurrentChannel;
    TaraForm->Remote = Remote;
    TaraForm->exec();
    if (TaraForm->Result != 1) return;
    const vp_sensordata_t &s = vp_dinfo.sensordata[CurrentChannel];
    TransferParameter->setEnabled(true);
    // The new scaling is already in the record. The fields must follow, or the next StoreChannel
    // would write the old texts over it.
    OffsetEdit->setText(FormatReal(s.offset));
    MultiEdit->setText(FormatReal(s.steilheit));
    // Also when the texts happen to stay the same: the limits are in the old scaling until the
    // channel is shown again.
    MultiEditChange();
}

void TParameterForm::Cali2Click()
{
    if (CurrentChannel < 0) return;
    if (!Cali2Form) Cali2Form = new TCali2Form(this);
    Cali2Form->Channel = CurrentChannel;
    Cali2Form->exec();
    if (Cali2Form->Result != 1) return;
    const vp_sensordata_t &s = vp_dinfo.sensordata[CurrentChannel];
    TransferParameter->setEnabled(true);
    OffsetEdit->setText(FormatReal(s.offset));
    MultiEdit->setText(FormatReal(s.steilheit));
    MultiEditChange();
    // MultiEditChange has just disabled this button; enabling it again allows another run at once,
    // while Tara stays off until the channel is shown again.
    Cali2->setEnabled(true);
}

void TParameterForm::ScanDSButtonClick()
{
    if (!DsScan) DsScan = new TDsScan(this);
    DsScan->exec();
    if (DsScan->Applied != 1) return;
    // The scan wrote sensor addresses into the record: show them without storing the old ones.
    int shown = CurrentChannel;
    // With no current channel, ShowChannel skips StoreChannel and reloads every field from the
    // record.
    CurrentChannel = -1;
    ShowChannel(shown);
    TransferParameter->setEnabled(true);
}
