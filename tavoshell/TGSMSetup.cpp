// The GSM/GPRS dialog: the modem, network, internet and alarm settings of vp_dinfo.gsmdata,
// read back with the shared correction rules and checked against the modem's timing rules.
#include "TGSMSetup.h"

#include "shell_edit.h"
#include "shell_support.h"
#include "shell_windows.h"
#include "shell_texts.h"

#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cstdint>
#include <cstring>

namespace {

QString G(int i) { return shell::tr_text(Gsm_[i]); }

constexpr int PERIOD_MAX = 2800000;  // in the chosen unit
constexpr uint32_t ONE_MIN = 60, FIVE_MIN = 300, ONE_HOUR = 3600;
constexpr int MAIL_FORMAT_ITEMS = 5;
constexpr int MAIL_FORMAT_FALLBACK = 3;

// Adds three consecutive texts, starting at id first. The item positions are the unit numbers that
// show_period and read_period use, so the texts must stay in that order. Clearing the combo also
// drops its selection, so the units have to be filled before a period is shown.
void fill_units(QComboBox *combo, int first)
{
    combo->clear();
    for (int i = 0; i < 3; ++i) combo->addItem(G(first + i));
}

// Splits a stored number of seconds into a value and a unit. The unit comes back through the out
// parameter and is used directly as the combo index, so the combo must already hold its three
// items.
void show_period(QLineEdit *edit, QComboBox *combo, uint32_t seconds)
{
    int unit = 0;
    uint32_t value = periode_2_fperiode(seconds, &unit, nullptr);
    edit->setText(QString::asprintf("%u", value));
    combo->setCurrentIndex(unit);
}

// The reverse of show_period: turns the number and the chosen unit back into seconds. A combo
// without a selection (index -1) counts as unit 0.
uint32_t read_period(QLineEdit *edit, QComboBox *combo, int &errors)
{
    int unit = combo->currentIndex() < 0 ? 0 : combo->currentIndex();
    // 2800000 hours do not fit the logger's 32-bit seconds: cap where the product still fits.
    uint32_t per_unit = fperiode_2_periode(1, unit);
    // The limit applies to the number as typed, before it is multiplied by the unit.
    int maximum = PERIOD_MAX;
    // The product is formed in 64 bits because a 32-bit one would wrap and hide the overflow. For
    // hours, 2800000 * 3600 is 10080000000, above 4294967295, so the limit drops to 4294967295 /
    // 3600 = 1193046, and 1193046 * 3600 = 4294965600 still fits. For minutes, 168000000 fits and
    // the limit stays 2800000.
    if (static_cast<uint64_t>(maximum) * per_unit > UINT32_MAX) maximum = static_cast<int>(UINT32_MAX / per_unit);
    int value = ReadIntEdit(edit, 0, 10, maximum, errors);
    return fperiode_2_periode(static_cast<uint32_t>(value), unit);
}

}  // namespace

// Tells a phone number from other text by counting its digits, with a plus sign counting as one:
// "+12 34" gives 5. Spaces and tabs are skipped, and any other character makes the whole result 0,
// so a mail address gives 0 even when it contains digits. Null and empty text give 0 as well.
// storeControls uses the result as a yes or no for the recipient flags.
int GsmPhoneDigits(const char *text)
{
    if (!text) return 0;
    int digits = 0;
    for (const char *p = text; *p; ++p) {
        char c = *p;
        if ((c >= '0' && c <= '9') || c == '+') ++digits;
        else if (c != ' ' && c != '\t') return 0;
    }
    return digits;
}

// The texts come after the controls because setLanguageTexts writes into the widgets and labels
// that buildControls creates.
TGSMSetup::TGSMSetup(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GSMSetup"));
    setModal(true);
    std::memset(&Snapshot, 0, sizeof Snapshot);
    buildControls();
    setLanguageTexts();
}

// Creates an empty label for a field and records it in labels under that field. setLanguageTexts
// later finds it there to set its text, and setModemControlsShown to hide it together with the
// field. A field that never passed through here has no entry, and a lookup gives null.
QLabel *TGSMSetup::labelFor(QWidget *field)
{
    auto *l = new QLabel(field->parentWidget());
    l->setBuddy(field);
    labels.insert(field, l);
    return l;
}

// Builds the widgets once, without texts or values: setLanguageTexts supplies the texts and
// fillControls the values. Each control gets an object name equal to its member name.
void TGSMSetup::buildControls()
{
    // ---- general (modem) settings ----
    GeneralBox = MakeNamed<QGroupBox>(this, "GeneralBox");
    QWidget *g = GeneralBox;
    GSMModeCombo = MakeNamed<QComboBox>(g, "GSMModeCombo");
    GSMPinEdit = MakeSizedEdit(g, "GSMPinEdit", VP_GSM_SPIN_LEN);
    GSMPinEdit->setEchoMode(QLineEdit::Password);
    // Seven characters are enough for the largest period, 2800000.
    MailPeriodEdit = MakeSizedEdit(g, "MailPeriodEdit", 7);
    PeriodUnitCombo = MakeNamed<QComboBox>(g, "PeriodUnitCombo");
    MailOffsetEdit = MakeSizedEdit(g, "MailOffsetEdit", 7);
    OffsetUnitCombo = MakeNamed<QComboBox>(g, "OffsetUnitCombo");
    GSMAirtimeEdit = MakeSizedEdit(g, "GSMAirtimeEdit", 7);
    AirtimeUnitCombo = MakeNamed<QComboBox>(g, "AirtimeUnitCombo");
    MailAlarmPeriodEdit = MakeSizedEdit(g, "MailAlarmPeriodEdit", 7);
    AlarmUnitCombo = MakeNamed<QComboBox>(g, "AlarmUnitCombo");
    // Three characters hold the lowest value storeControls accepts, -40.
    GSMMinTempEdit = MakeSizedEdit(g, "GSMMinTempEdit", 3);
    AllowRoamingCheck = MakeNamed<QCheckBox>(g, "AllowRoamingCheck");
    StayOnlineCheck = MakeNamed<QCheckBox>(g, "StayOnlineCheck");
    DbgCheck = MakeNamed<QCheckBox>(g, "DbgCheck");

    auto *general = new QFormLayout(g);
    general->addRow(labelFor(GSMModeCombo), GSMModeCombo);
    general->addRow(labelFor(GSMPinEdit), GSMPinEdit);
    // Puts a number and its unit side by side in one row. The label is registered for the edit,
    // not for the combo, so texts must be looked up by the edit.
    auto period_row = [&](QLineEdit *e, QComboBox *c) {
        auto *row = new QHBoxLayout;
        row->addWidget(e);
        row->addWidget(c);
        row->addStretch(1);
        general->addRow(labelFor(e), row);
    };
    period_row(MailPeriodEdit, PeriodUnitCombo);
    period_row(MailOffsetEdit, OffsetUnitCombo);
    period_row(GSMAirtimeEdit, AirtimeUnitCombo);
    period_row(MailAlarmPeriodEdit, AlarmUnitCombo);
    general->addRow(labelFor(GSMMinTempEdit), GSMMinTempEdit);
    general->addRow(AllowRoamingCheck);
    general->addRow(StayOnlineCheck);
    general->addRow(DbgCheck);

    // ---- network access ----
    NetworkBox = MakeNamed<QGroupBox>(this, "NetworkBox");
    QWidget *n = NetworkBox;
    GPRSApnEdit = MakeSizedEdit(n, "GPRSApnEdit", VP_GSM_TEXT_LEN);
    PPPUserEdit = MakeSizedEdit(n, "PPPUserEdit", VP_GSM_TEXT_LEN);
    PPPPassEdit = MakeSizedEdit(n, "PPPPassEdit", VP_GSM_TEXT_LEN);
    PPPPassEdit->setEchoMode(QLineEdit::Password);
    RetriesCheck = MakeNamed<QCheckBox>(n, "RetriesCheck");
    auto *network = new QFormLayout(n);
    network->addRow(labelFor(GPRSApnEdit), GPRSApnEdit);
    network->addRow(labelFor(PPPUserEdit), PPPUserEdit);
    network->addRow(labelFor(PPPPassEdit), PPPPassEdit);
    network->addRow(RetriesCheck);

    // ---- internet server ----
    InternetBox = MakeNamed<QGroupBox>(this, "InternetBox");
    QWidget *i = InternetBox;
    HostnameEdit = MakeSizedEdit(i, "HostnameEdit", VP_GSM_TEXT_LEN);
    // Five digits: the port range 1..65534 does not fit four.
    PortNoEdit = MakeSizedEdit(i, "PortNoEdit", 5);
    ScriptEdit = MakeSizedEdit(i, "ScriptEdit", VP_GSM_TEXT_LEN);
    MailFormatCombo = MakeNamed<QComboBox>(i, "MailFormatCombo");
    ReceiverMailAdrEdit = MakeSizedEdit(i, "ReceiverMailAdrEdit", VP_GSM_TEXT_LEN);
    // Six characters hold the lowest accepted value, -86400, including its sign.
    TimeOffsetEdit = MakeSizedEdit(i, "TimeOffsetEdit", 6);
    SynchroniseCheck = MakeNamed<QCheckBox>(i, "SynchroniseCheck");
    AutoclearCheck = MakeNamed<QCheckBox>(i, "AutoclearCheck");
    auto *internet = new QFormLayout(i);
    internet->addRow(labelFor(HostnameEdit), HostnameEdit);
    internet->addRow(labelFor(PortNoEdit), PortNoEdit);
    internet->addRow(labelFor(ScriptEdit), ScriptEdit);
    internet->addRow(labelFor(MailFormatCombo), MailFormatCombo);
    internet->addRow(labelFor(ReceiverMailAdrEdit), ReceiverMailAdrEdit);
    internet->addRow(labelFor(TimeOffsetEdit), TimeOffsetEdit);
    auto *checks = new QHBoxLayout;
    checks->addWidget(SynchroniseCheck);
    checks->addWidget(AutoclearCheck);
    checks->addStretch(1);
    internet->addRow(checks);

    // ---- alarm recipients ----
    AlarmBox = MakeNamed<QGroupBox>(this, "AlarmBox");
    QWidget *a = AlarmBox;
    AlarmEdit1 = MakeSizedEdit(a, "AlarmEdit1", VP_GSM_TEXT_LEN);
    AlarmEdit2 = MakeSizedEdit(a, "AlarmEdit2", VP_GSM_TEXT_LEN);
    AlarmEdit3 = MakeSizedEdit(a, "AlarmEdit3", VP_GSM_TEXT_LEN);
    AlarmEdit4 = MakeSizedEdit(a, "AlarmEdit4", VP_GSM_TEXT_LEN);
    auto *alarms = new QFormLayout(a);
    for (QLineEdit *e : {AlarmEdit1, AlarmEdit2, AlarmEdit3, AlarmEdit4}) alarms->addRow(labelFor(e), e);

    OkButton = new QPushButton(this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    CancelButton = new QPushButton(this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(OkButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(CancelButton, QDialogButtonBox::RejectRole);
    connect(OkButton, &QPushButton::clicked, this, &TGSMSetup::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TGSMSetup::CancelButtonClick);

    auto *left = new QVBoxLayout;
    left->addWidget(GeneralBox);
    left->addWidget(NetworkBox);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(InternetBox);
    right->addWidget(AlarmBox);
    right->addStretch(1);
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("GSMBody"));
    auto *columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(shell::scrolled_where_small(body), 1);
    layout->addWidget(buttons);

    // These three loops find the controls by type, so they must run after the last control has
    // been created. The signals textEdited, activated and clicked come from user input and not
    // from setText, setCurrentIndex or setChecked. That lets fillControls load values without
    // enabling the OK button; textChanged or toggled would enable it on loading.
    for (QLineEdit *e : findChildren<QLineEdit *>())
        connect(e, &QLineEdit::textEdited, this, &TGSMSetup::GSMChange);
    for (QComboBox *c : findChildren<QComboBox *>())
        connect(c, &QComboBox::activated, this, &TGSMSetup::GSMChange);
    for (QCheckBox *c : findChildren<QCheckBox *>()) connect(c, &QCheckBox::clicked, this, &TGSMSetup::GSMChange);

    // Tab order follows the reading order: the left column, then the right one.
    QWidget *order[] = {GSMModeCombo,
                        GSMPinEdit,
                        MailPeriodEdit,
                        PeriodUnitCombo,
                        MailOffsetEdit,
                        OffsetUnitCombo,
                        GSMAirtimeEdit,
                        AirtimeUnitCombo,
                        MailAlarmPeriodEdit,
                        AlarmUnitCombo,
                        GSMMinTempEdit,
                        AllowRoamingCheck,
                        StayOnlineCheck,
                        DbgCheck,
                        GPRSApnEdit,
                        PPPUserEdit,
                        PPPPassEdit,
                        RetriesCheck,
                        HostnameEdit,
                        PortNoEdit,
                        ScriptEdit,
                        MailFormatCombo,
                        ReceiverMailAdrEdit,
                        TimeOffsetEdit,
                        SynchroniseCheck,
                        AutoclearCheck,
                        AlarmEdit1,
                        AlarmEdit2,
                        AlarmEdit3,
                        AlarmEdit4,
                        OkButton,
                        CancelButton};
    // setTabOrder links two widgets at a time, so the chain is built from neighbouring pairs. A
    // new control needs its place in the array above to be reached in reading order.
    for (size_t k = 1; k < std::size(order); ++k) setTabOrder(order[k - 1], order[k]);
}

// Sets all captions and tool tips and refills the combos. It runs again at each opening, and since
// clearing a combo loses its selection, fillControls has to follow it.
void TGSMSetup::setLanguageTexts()
{
    // Sets the tool tip of a field and the text of its label. A negative id leaves that part
    // alone, and a field without a label is skipped.
    auto hint = [this](QWidget *field, int tip, int label) {
        if (tip >= 0) field->setToolTip(G(tip));
        if (label >= 0)
            if (QLabel *l = labels.value(field)) l->setText(G(label));
    };
    setWindowTitle(G(LANG_GSM_CAPTION));
    GeneralBox->setTitle(G(LANG_GSM_GENERAL_GROUP));
    hint(GSMModeCombo, LANG_GSM_MODE_HINT, LANG_GSM_MODE_LABEL);
    GSMModeCombo->clear();
    GSMModeCombo->addItem(G(LANG_GSM_MODE_OFF));
    GSMModeCombo->addItem(G(LANG_GSM_MODE_GPRS));
    hint(GSMPinEdit, LANG_GSM_PIN_HINT, LANG_GSM_PIN_LABEL);
    hint(MailPeriodEdit, LANG_GSM_PERIOD_HINT, LANG_GSM_PERIOD_LABEL);
    hint(MailOffsetEdit, LANG_GSM_OFFSET_HINT, LANG_GSM_OFFSET_LABEL);
    // The -1 means that no tool tip is set for this field.
    hint(MailAlarmPeriodEdit, -1, LANG_GSM_ALARM_PERIOD_LABEL);
    AllowRoamingCheck->setToolTip(G(LANG_GSM_ROAMING_HINT));
    AllowRoamingCheck->setText(G(LANG_GSM_ROAMING));
    fill_units(PeriodUnitCombo, LANG_GSM_PERIOD_UNIT_SEC);
    hint(GSMAirtimeEdit, LANG_GSM_AIRTIME_HINT, LANG_GSM_AIRTIME_LABEL);
    fill_units(OffsetUnitCombo, LANG_GSM_OFFSET_UNIT_SEC);
    fill_units(AirtimeUnitCombo, LANG_GSM_AIRTIME_UNIT_SEC);
    fill_units(AlarmUnitCombo, LANG_GSM_ALARM_UNIT_SEC);
    StayOnlineCheck->setToolTip(G(LANG_GSM_STAY_ONLINE_HINT));
    StayOnlineCheck->setText(G(LANG_GSM_STAY_ONLINE));
    hint(GSMMinTempEdit, LANG_GSM_MIN_TEMP_HINT, LANG_GSM_MIN_TEMP_LABEL);
    NetworkBox->setTitle(G(LANG_GSM_NETWORK_GROUP));
    hint(GPRSApnEdit, LANG_GSM_APN_HINT, LANG_GSM_APN_LABEL);
    hint(PPPUserEdit, LANG_GSM_USER_HINT, LANG_GSM_USER_LABEL);
    hint(PPPPassEdit, LANG_GSM_PASSWORD_HINT, LANG_GSM_PASSWORD_LABEL);
    RetriesCheck->setToolTip(G(LANG_GSM_RETRIES_HINT));
    RetriesCheck->setText(G(LANG_GSM_RETRIES));
    CancelButton->setToolTip(G(LANG_GSM_CANCEL_HINT));
    CancelButton->setText(G(LANG_GSM_CANCEL));
    OkButton->setToolTip(G(LANG_GSM_OK_HINT));
    OkButton->setText(G(LANG_GSM_OK));
    InternetBox->setTitle(G(LANG_GSM_INTERNET_GROUP));
    hint(MailFormatCombo, LANG_GSM_MAIL_FORMAT_HINT, LANG_GSM_MAIL_FORMAT_LABEL);
    hint(HostnameEdit, LANG_GSM_SERVER_HINT, LANG_GSM_SERVER_LABEL);
    SynchroniseCheck->setToolTip(G(LANG_GSM_SYNC_HINT));
    SynchroniseCheck->setText(G(LANG_GSM_SYNC));
    hint(TimeOffsetEdit, LANG_GSM_SERVER_OFFSET_HINT, LANG_GSM_SERVER_OFFSET_LABEL);
    hint(ScriptEdit, LANG_GSM_SCRIPT_HINT, LANG_GSM_SCRIPT_LABEL);
    hint(ReceiverMailAdrEdit, LANG_GSM_RECEIVER_HINT, LANG_GSM_RECEIVER_LABEL);
    AutoclearCheck->setToolTip(G(LANG_GSM_AUTO_CLEAR_HINT));
    AutoclearCheck->setText(G(LANG_GSM_AUTO_CLEAR));
    MailFormatCombo->clear();
    // The item position is the value stored in mail_format, so these text ids must be consecutive
    // and in the order of the stored values. Their number has to agree with MAIL_FORMAT_ITEMS,
    // which fillControls and storeControls use as the limit.
    for (int k = LANG_GSM_FORMAT_CLASSIC_TEXT; k <= LANG_GSM_FORMAT_DATABASE; ++k) MailFormatCombo->addItem(G(k));
    AlarmBox->setTitle(G(LANG_GSM_ALARM_GROUP));
    hint(AlarmEdit1, LANG_GSM_ALARM_MAIL_1_HINT, LANG_GSM_ALARM_MAIL_1_LABEL);
    hint(AlarmEdit2, LANG_GSM_ALARM_MAIL_2_HINT, LANG_GSM_ALARM_MAIL_2_LABEL);
    hint(AlarmEdit3, LANG_GSM_ALARM_MAIL_3_HINT, LANG_GSM_ALARM_MAIL_3_LABEL);
    hint(AlarmEdit4, LANG_GSM_ALARM_MAIL_4_HINT, LANG_GSM_ALARM_MAIL_4_LABEL);
    // The port and verbose texts come from the desk table instead of Gsm_, so hint, which looks up
    // Gsm_ ids, cannot set them.
    PortNoEdit->setToolTip(shell::desk(DESK_PORT_HINT));
    labels.value(PortNoEdit)->setText(shell::desk(DESK_PORT_LABEL));
    DbgCheck->setToolTip(shell::desk(DESK_VERBOSE_HINT));
    DbgCheck->setText(shell::desk(DESK_VERBOSE));
}

void TGSMSetup::showEvent(QShowEvent *event)
{
    // A window coming back from the task bar is no new opening; it is filled and sized before the
    // dialog centres itself.
    if (!event->spontaneous()) FormActivate();
    QDialog::showEvent(event);
}

// Prepares the dialog for a new opening: texts, snapshot, values, then size. The order matters,
// because the texts reset the combos and the snapshot must precede any change to vp_dinfo.
void TGSMSetup::FormActivate()
{
    setLanguageTexts();
    // Cleared for each opening, so that an earlier OK does not make FormClose keep the changes of
    // a later cancelled one.
    Result = 0;
    // Taken before fillControls because that method already writes defaults into vp_dinfo when the
    // logger has no modem. Cancelling has to undo those as well.
    std::memcpy(&Snapshot, &vp_dinfo, sizeof Snapshot);
    setModemControlsShown(true);
    fillControls();
    // Disabled after filling; the first user edit enables it again through GSMChange.
    OkButton->setEnabled(false);
    // The modem boxes come and go with the logger: the size follows the filled fields, as far as
    // the screen has room (adjustSize would stop at two thirds of it).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The pending layout requests are delivered first so that sizeHint reflects the fields just
    // shown or hidden. The minimum size is applied last and therefore wins over the screen limit
    // when the two conflict.
    resize(sizeHint().boundedTo(shell::screen_room(this)).expandedTo(minimumSizeHint()));
}

// Loads the controls from vp_dinfo.gsmdata. The reference d is the live record and not a copy, so
// the defaults set below change vp_dinfo at once.
void TGSMSetup::fillControls()
{
    vp_gsmdata_t &d = vp_dinfo.gsmdata;
    bool modem = vp_dinfo.osdata.gsm_typ != 0;
    // Without a modem the period fields are hidden, so the user could not correct a value that
    // checkRules rejects. These defaults pass: with stay-online off, a period of 3600 raises
    // neither error nor warning, offset 0 is below it, airtime 0 does not exceed it, and alarm
    // period 0 skips the alarm rules.
    if (!modem) {
        d.mail_periode = ONE_HOUR;
        d.mail_offset = 0;
        d.gsm_airtime = 0;
        d.mail_periode_alarm = 0;
    }
    // A mode beyond the list selects nothing (-1), which storeControls takes as leave the stored
    // mode alone.
    GSMModeCombo->setCurrentIndex(d.gsm_mode < GSMModeCombo->count() ? d.gsm_mode : -1);
    GSMPinEdit->setText(shell::tr_field(d.gsm_spin));
    show_period(MailPeriodEdit, PeriodUnitCombo, d.mail_periode);
    show_period(MailOffsetEdit, OffsetUnitCombo, d.mail_offset);
    show_period(GSMAirtimeEdit, AirtimeUnitCombo, d.gsm_airtime);
    show_period(MailAlarmPeriodEdit, AlarmUnitCombo, d.mail_periode_alarm);
    // The record holds hundredths of the shown value. The division cuts towards zero, so -1050 is
    // shown as -10, and storing that again gives -1000.
    GSMMinTempEdit->setText(QString::number(d.modem_mintemp / 100));
    TimeOffsetEdit->setText(QString::number(d.gmt_versatz));
    PortNoEdit->setText(QString::number(d.webport));
    GPRSApnEdit->setText(shell::tr_field(d.gprs_apn));
    PPPUserEdit->setText(shell::tr_field(d.pppuser));
    PPPPassEdit->setText(shell::tr_field(d.ppppass));
    HostnameEdit->setText(shell::tr_field(d.webhost));
    ScriptEdit->setText(shell::tr_field(d.webscript));
    ReceiverMailAdrEdit->setText(shell::tr_field(d.receiver_mail));
    AlarmEdit1->setText(shell::tr_field(d.alarm_mail_1));
    AlarmEdit2->setText(shell::tr_field(d.alarm_mail_2));
    AlarmEdit3->setText(shell::tr_field(d.alarm_mail_3));
    AlarmEdit4->setText(shell::tr_field(d.alarm_mail_4));
    // A stored format of 5 or more is shown as item 3, and storeControls then writes 3.
    MailFormatCombo->setCurrentIndex(d.mail_format < MAIL_FORMAT_ITEMS ? d.mail_format : MAIL_FORMAT_FALLBACK);
    // The bit positions must match those in storeControls; checkRules also tests 0x04 for
    // stay-online. Autoclear is bit 0 of the separate byte gsm_feat2.
    AllowRoamingCheck->setChecked(d.gsm_feats & 0x01);
    SynchroniseCheck->setChecked(d.gsm_feats & 0x02);
    StayOnlineCheck->setChecked(d.gsm_feats & 0x04);
    RetriesCheck->setChecked(d.gsm_feats & 0x08);
    DbgCheck->setChecked(d.gsm_feats & 0x10);
    AutoclearCheck->setChecked(d.gsm_feat2 & 0x01);
    // These two boxes are hidden without a modem, so stored bits are cleared here. Otherwise a
    // hidden stay-online setting would select the other set of period rules in checkRules.
    if (!modem) {
        StayOnlineCheck->setChecked(false);
        RetriesCheck->setChecked(false);
    }
    setModemControlsShown(modem);
}

// Shows or hides what applies to a logger with a modem. The general and network groups go as a
// whole, while the internet group stays and loses single fields, because host, port, script,
// format and receiver remain editable without a modem. The label must be hidden along with its
// field, or it would be left standing in the form; widgets without a label are skipped.
void TGSMSetup::setModemControlsShown(bool shown)
{
    QWidget *modem_only[] = {GeneralBox, NetworkBox, TimeOffsetEdit, SynchroniseCheck, AutoclearCheck};
    for (QWidget *w : modem_only) {
        w->setVisible(shown);
        if (QLabel *l = labels.value(w)) l->setVisible(shown);
    }
}

void TGSMSetup::GSMChange() { OkButton->setEnabled(true); }

// Writes the controls straight into vp_dinfo, before any rule has been checked. If checkRules then
// refuses, the new values stay in the record while the dialog is open, and either a later OK
// overwrites them or FormClose restores the snapshot.
void TGSMSetup::storeControls()
{
    vp_gsmdata_t &d = vp_dinfo.gsmdata;
    // An unknown stored mode matches no item; nothing chosen keeps it.
    if (GSMModeCombo->currentIndex() >= 0) d.gsm_mode = static_cast<uint8_t>(GSMModeCombo->currentIndex());
    // No selection or an index outside the five formats is stored as the fallback 3.
    int format = MailFormatCombo->currentIndex();
    d.mail_format =
        static_cast<uint8_t>(format < 0 || format >= MAIL_FORMAT_ITEMS ? MAIL_FORMAT_FALLBACK : format);
    d.mail_periode = read_period(MailPeriodEdit, PeriodUnitCombo, ErrorCnt);
    d.mail_offset = read_period(MailOffsetEdit, OffsetUnitCombo, ErrorCnt);
    d.gsm_airtime = read_period(GSMAirtimeEdit, AirtimeUnitCombo, ErrorCnt);
    d.mail_periode_alarm = read_period(MailAlarmPeriodEdit, AlarmUnitCombo, ErrorCnt);
    // The limits -40 and 20 apply to the shown value, so the record receives -4000 to 2000.
    d.modem_mintemp = ReadIntEdit(GSMMinTempEdit, -40, 10, 20, ErrorCnt) * 100;
    d.gmt_versatz = ReadIntEdit(TimeOffsetEdit, -86400, 10, 86400, ErrorCnt);
    StoreTextEdit(GSMPinEdit, d.gsm_spin, VP_GSM_SPIN_LEN);
    d.webport = ReadIntEdit(PortNoEdit, 1, 10, 65534, ErrorCnt);
    StoreTextEdit(GPRSApnEdit, d.gprs_apn, VP_GSM_TEXT_LEN);
    StoreTextEdit(PPPUserEdit, d.pppuser, VP_GSM_TEXT_LEN);
    StoreTextEdit(PPPPassEdit, d.ppppass, VP_GSM_TEXT_LEN);
    StoreTextEdit(HostnameEdit, d.webhost, VP_GSM_TEXT_LEN);
    StoreTextEdit(ScriptEdit, d.webscript, VP_GSM_TEXT_LEN);
    StoreTextEdit(ReceiverMailAdrEdit, d.receiver_mail, VP_GSM_TEXT_LEN);
    StoreTextEdit(AlarmEdit1, d.alarm_mail_1, VP_GSM_TEXT_LEN);
    StoreTextEdit(AlarmEdit2, d.alarm_mail_2, VP_GSM_TEXT_LEN);
    StoreTextEdit(AlarmEdit3, d.alarm_mail_3, VP_GSM_TEXT_LEN);
    StoreTextEdit(AlarmEdit4, d.alarm_mail_4, VP_GSM_TEXT_LEN);

    // Built up from zero instead of changing the old byte, so an unchecked box or a recipient that
    // is no longer a phone number loses its bit.
    uint8_t feats = 0;
    if (AllowRoamingCheck->isChecked()) feats |= 0x01;
    if (SynchroniseCheck->isChecked()) feats |= 0x02;
    if (StayOnlineCheck->isChecked()) feats |= 0x04;
    if (RetriesCheck->isChecked()) feats |= 0x08;
    if (DbgCheck->isChecked()) feats |= 0x10;
    // Bits 4..7 mark the alarm recipients that are phone numbers (SMS); bit 4 is Verbose too.
    const char *recipients[] = {d.alarm_mail_1, d.alarm_mail_2, d.alarm_mail_3, d.alarm_mail_4};
    // Reads the recipients from the record, so the StoreTextEdit calls above must come first;
    // otherwise the flags would describe the previous texts. A phone number as third recipient (k
    // = 2) sets 0x10 << 2 = 0x40.
    for (int k = 0; k < 4; ++k)
        if (GsmPhoneDigits(recipients[k]) != 0) feats |= static_cast<uint8_t>(0x10 << k);
    d.gsm_feats = feats;
    d.gsm_feat2 = AutoclearCheck->isChecked() ? 1 : 0;
}

// Checks the values that storeControls has just written. The first error shows its message and
// returns false; warnings are shown and the check goes on, so one attempt can bring a warning
// followed by an error.
bool TGSMSetup::checkRules()
{
    const vp_gsmdata_t &d = vp_dinfo.gsmdata;
    // With mode 0 none of the timing rules or the PIN hint applies.
    if (d.gsm_mode == 0) return true;
    uint32_t period = d.mail_periode;
    // The stay-online bit selects the limits. With it, a period below 60 seconds is an error and
    // one of 3600 or more a warning; without it, below 300 is an error and below 3600 a warning. A
    // period of 120 therefore passes silently with stay-online and is refused without it.
    if (d.gsm_feats & 0x04) {
        if (period < ONE_MIN) {
            Message(MSG_ERROR, "%s", Desk[DESK_GSM_STAY_SHORT]);
            return false;
        }
        if (period >= ONE_HOUR) Message(MSG_WARNING, "%s", Desk[DESK_GSM_STAY_LONG]);
    } else {
        if (period < FIVE_MIN) {
            Message(MSG_ERROR, "%s", Gsm_[LANG_GSM_PERIOD_TOO_SHORT]);
            return false;
        }
        if (period < ONE_HOUR) Message(MSG_WARNING, "%s", Gsm_[LANG_GSM_PERIOD_HOUR_ADVISED]);
    }
    // The offset must be smaller than the period, whereas the airtime below may equal it: with a
    // period of 3600, an offset of 3600 is refused and an airtime of 3600 accepted. The period is
    // at least 60 here, so an offset of 0 passes.
    if (d.mail_offset >= period) {
        Message(MSG_ERROR, "%s", Gsm_[LANG_GSM_OFFSET_RANGE]);
        return false;
    }
    if (d.gsm_airtime > period) {
        Message(MSG_ERROR, "%s", Gsm_[LANG_GSM_AIRTIME_RANGE]);
        return false;
    }
    // An alarm period of 0 skips the three alarm rules. Any other value must lie between 300
    // seconds and the normal period, so with a stay-online period of 120 nothing but 0 is
    // accepted.
    uint32_t alarm = d.mail_periode_alarm;
    if (alarm != 0 && alarm > period) {
        Message(MSG_ERROR, "%s", Gsm_[LANG_GSM_ALARM_PERIOD_RANGE]);
        return false;
    }
    if (alarm != 0 && alarm < FIVE_MIN) {
        Message(MSG_ERROR, "%s", Gsm_[LANG_GSM_ALARM_PERIOD_TOO_SHORT]);
        return false;
    }
    if (alarm != 0 && alarm < ONE_HOUR) Message(MSG_WARNING, "%s", Gsm_[LANG_GSM_ALARM_PERIOD_HOUR_ADVISED]);
    size_t pin = std::strlen(d.gsm_spin);
    // An empty PIN passes silently; a length other than four characters gives a warning but does
    // not stop the dialog from closing.
    if (pin != 0 && pin != 4) Message(MSG_WARNING, "%s", Gsm_[LANG_GSM_PIN_DIGITS]);
    return true;
}

// Stores first and checks second, since checkRules reads the record and not the controls. On an
// error the dialog stays open with the user's input.
void TGSMSetup::OkButtonClick()
{
    storeControls();
    if (!checkRules()) return;
    // Must be set before accept, which calls done and through it FormClose; with Result still 0
    // the snapshot would overwrite the values just stored.
    Result = 1;
    accept();
}

void TGSMSetup::CancelButtonClick() { reject(); }

// Puts back the whole vp_dinfo unless OK succeeded, not just gsmdata. Anything else written to
// vp_dinfo while the dialog was open is undone too.
void TGSMSetup::FormClose()
{
    if (Result != 1) std::memcpy(&vp_dinfo, &Snapshot, sizeof Snapshot);
}

// Both accept and reject end here, including the Escape key, so this one place covers each way of
// leaving. The record is restored before QDialog::done ends the dialog and sends its signals, so
// whoever reacts to them already sees the final values.
void TGSMSetup::done(int r)
{
    FormClose();
    QDialog::done(r);
}
