// The tare dialog: the reading (measured now or typed in), the set point in the channel's shown
// unit, and the new Offset and Multi that make the reading show the set point.
#include "TTaraForm.h"

#include "shell_edit.h"

#include "TTransfer.h"
#include "shell_dialog_command.h"
#include "shell_support.h"
#include "shell_windows.h"

#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace {

QString T(int i) { return shell::tr_text(Tara[i]); }

constexpr int PRESSURE_TYPE = 150;
constexpr int VALUE_CHARS = 12;
// OKButtonClick refuses a Multi nearer to zero than this, because it divides by Multi to get back
// to the raw reading.
constexpr double MULTI_MIN = 0.0001;

// A whole decimal number (blanks around it allowed), whatever the user's locale.
bool read_number(const QString &text, double &value)
{
    QLocale c = QLocale::c();
    // A comma is not accepted as a thousands mark: "1.5" is read, but "1,500" is refused instead
    // of becoming 1500.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    value = c.toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value);
}

// A caption as plain text: the '&' that marks a button's shortcut is no part of a label.
QString without_shortcut(QString caption)
{
    // A doubled "&&" stands for a real ampersand, so it is parked as \x01 while the single marks
    // are removed: "R&&D &now" becomes "R&D now".
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return caption;
}

QLineEdit *make_edit(QWidget *parent, const char *name, int chars)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(chars);
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 16);
    return e;
}

}  // namespace

TTaraForm::TTaraForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TaraForm"));
    setModal(true);
    Transfer = new TTransfer(this);

    MesswertEdit = make_edit(this, "MesswertEdit", VALUE_CHARS);
    SollwertEdit = make_edit(this, "SollwertEdit", VALUE_CHARS);
    UnitE1 = make_edit(this, "UnitE1", VP_EINHEIT_LEN);
    UnitE2 = make_edit(this, "UnitE2", VP_EINHEIT_LEN);
    for (QLineEdit *u : {UnitE1, UnitE2}) {
        // Both fields only repeat the unit found in FormActivate, so they cannot be typed in and
        // Tab passes them by.
        u->setReadOnly(true);
        u->setFocusPolicy(Qt::NoFocus);
    }
    MesswertLabel = new QLabel(this);
    MesswertLabel->setObjectName(QStringLiteral("MesswertLabel"));
    MesswertLabel->setBuddy(MesswertEdit);
    SollwertLabel = new QLabel(this);
    SollwertLabel->setObjectName(QStringLiteral("SollwertLabel"));
    SollwertLabel->setBuddy(SollwertEdit);
    BarLabel = new QLabel(this);
    BarLabel->setObjectName(QStringLiteral("BarLabel"));
    TaraMessButton = MakeNamed<QPushButton>(this, "TaraMessButton");

    auto *mode = new QGroupBox(this);
    mode->setObjectName(QStringLiteral("ModeBox"));
    RadioTara = new QRadioButton(mode);
    RadioTara->setObjectName(QStringLiteral("RadioTara"));
    RadioAbstich = new QRadioButton(mode);
    RadioAbstich->setObjectName(QStringLiteral("RadioAbstich"));
    auto *modeRow = new QHBoxLayout(mode);
    modeRow->addWidget(RadioTara);
    modeRow->addWidget(RadioAbstich);
    modeRow->addStretch(1);

    auto *values = new QGridLayout;
    values->addWidget(MesswertLabel, 0, 0);
    values->addWidget(MesswertEdit, 0, 1);
    values->addWidget(UnitE1, 0, 2);
    values->addWidget(TaraMessButton, 0, 3);
    values->addWidget(BarLabel, 1, 1, 1, 3);
    values->addWidget(SollwertLabel, 2, 0);
    values->addWidget(SollwertEdit, 2, 1);
    values->addWidget(UnitE2, 2, 2);
    values->setColumnStretch(1, 1);

    OKButton = MakeNamed<QPushButton>(this, "OKButton");
    OKButton->setDefault(true);
    ResetCali = MakeNamed<QPushButton>(this, "ResetCali");
    CancelButton = MakeNamed<QPushButton>(this, "CancelButton");
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(ResetCali, QDialogButtonBox::ResetRole);
    buttons->addButton(OKButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(CancelButton, QDialogButtonBox::RejectRole);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(values);
    layout->addWidget(mode);
    layout->addStretch(1);
    layout->addWidget(buttons);

    connect(TaraMessButton, &QPushButton::clicked, this, &TTaraForm::TaraMessButtonClick);
    connect(OKButton, &QPushButton::clicked, this, &TTaraForm::OKButtonClick);
    connect(ResetCali, &QPushButton::clicked, this, &TTaraForm::ResetCaliClick);
    connect(CancelButton, &QPushButton::clicked, this, &TTaraForm::CancelButtonClick);
    setTabOrder(SollwertEdit, OKButton);
    setTabOrder(OKButton, TaraMessButton);
    setLanguageTexts();
}

// Runs again at each opening, since the opener sets Channel only after construction and the title
// shows it, counted from 1: index 0 gives "#1".
void TTaraForm::setLanguageTexts()
{
    setWindowTitle(shell::tr_fmt("%s #%d", Tara[LANG_TARA_CAPTION], Channel + 1));
    MesswertLabel->setText(T(LANG_TARA_MEASURE_LABEL));
    SollwertLabel->setText(T(LANG_TARA_SET_POINT_LABEL));
    CancelButton->setText(T(LANG_TARA_CANCEL));
    OKButton->setText(T(LANG_TARA_CALCULATE_OK));
    RadioTara->setText(T(LANG_TARA_MODE_TARE));
    RadioAbstich->setText(T(LANG_TARA_MODE_TAPPING));
    ResetCali->setText(T(LANG_TARA_RESET));
    TaraMessButton->setText(T(LANG_TARA_MEASURE));
}

void TTaraForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimising. Taking
    // it for a new opening would reset Result and wipe the reading.
    if (!event->spontaneous()) FormActivate();
}

void TTaraForm::setReadingEditable(bool editable)
{
    MesswertEdit->setReadOnly(!editable);
    // A tint of the highlight (light blue in a light theme) marks a value that comes from the
    // logger, not from the keyboard; a typed one has the field's own colours, in any theme.
    QPalette from_logger = palette();
    from_logger.setColor(QPalette::Base, shell::mixed(from_logger.color(QPalette::Base),
                                                      from_logger.color(QPalette::Highlight), 0.25));
    MesswertEdit->setPalette(editable ? QPalette() : from_logger);
}

// Prepares a fresh opening. With a typed reading OK is available at once; otherwise it stays
// locked until TaraMessButtonClick has a valid value, because OKButtonClick then takes
// vp_werte[Channel].value without checking it again.
void TTaraForm::FormActivate()
{
    // Channel indexes sensordata and vp_werte throughout the dialog, so a value out of range falls
    // back to the first channel here.
    if (Channel < 0 || Channel >= MAXLKAN) Channel = 0;
    setLanguageTexts();
    bool remote = Remote == 1;
    TaraMessButton->setEnabled(!remote);
    setReadingEditable(remote);
    OKButton->setEnabled(remote);

    Result = 0;
    BarLabel->clear();
    MesswertEdit->setText(T(LANG_TARA_NO_VALUE));
    SollwertEdit->setFocus();

    // The sign of the present Multi preselects the mode: above zero means Tare, zero or below
    // means Tapping.
    const vp_sensordata_t &s = vp_dinfo.sensordata[Channel];
    (s.steilheit > 0 ? RadioTara : RadioAbstich)->setChecked(true);

    const vp_punit *list = nullptr;
    int count = 0;
    vp_physname(PRESSURE_TYPE, nullptr, &list, &count, nullptr, 0);
    QString unit = shell::tr_field(s.einheit);
    Factor = 1.0;
    // A unit text of "_$" and a hexadecimal number is an index into the unit table: "_$03" takes
    // the name and factor of list[3]. Only the low byte counts. With no digits, index 0 or an
    // index past the table, the text itself is shown and the factor stays 1.
    if (s.einheit[0] == '_' && s.einheit[1] == '$' && list) {
        char *end = nullptr;
        unsigned long k = std::strtoul(s.einheit + 2, &end, 16) & 0xFFu;
        if (end != s.einheit + 2 && k != 0 && static_cast<int>(k) < count) {
            unit = shell::tr_text(list[k].unit);
            Factor = list[k].factor;
        }
    }
    UnitE1->setText(unit);
    UnitE2->setText(unit);
    vp_werte[Channel].factor = static_cast<float>(Factor);
}

void TTaraForm::TaraMessButtonClick()
{
    // The line must hold this channel with a valid value; anything else is no reading.
    bool measured = shell::measure_once(*Transfer, without_shortcut(T(LANG_TARA_MEASURE))) &&
                    vp_werte[Channel].count > 0 && vp_werte[Channel].error < 0;
    if (!measured) {
        msg_beep(MSG_BEEP_ERROR);
        BarLabel->clear();
        MesswertEdit->setText(T(LANG_TARA_NO_VALUE));
        // A failed measurement locks OK again, even if an earlier one had unlocked it.
        OKButton->setEnabled(false);
        return;
    }
    double value = vp_werte[Channel].value;
    // The field shows the converted value, the label the stored one: 1.5 with a factor of 100
    // gives "150.000000" and "(1.500000 bar)".
    MesswertEdit->setText(QString::asprintf("%f", value * Factor));
    BarLabel->setText(QString::asprintf("(%f bar)", value));
    OKButton->setEnabled(true);
    msg_beep(MSG_BEEP_DEFAULT);
}

// Undoes the old scaling to get the raw reading, then solves for the Offset that makes it show the
// set point. With Offset 0.5, Multi 2, reading 1.5 and set point 2, raw is (1.5 + 0.5) / 2 = 1.
// Tare gives Offset 1 * 2 - 2 = 0; Tapping turns Multi to -2 and gives Offset -2 - 2 = -4. Both
// then show 2.
void TTaraForm::OKButtonClick()
{
    vp_sensordata_t &s = vp_dinfo.sensordata[Channel];
    const double o0 = s.offset, m0 = s.steilheit;
    double actual = 0, set_point = 0;
    if (Remote == 1) {
        if (!read_number(MesswertEdit->text(), actual)) {
            Message(MSG_ERROR, "%s", Tara[LANG_TARA_BAD_SET_POINT]);
            return;
        }
        // Typed numbers are in the shown unit, while Offset and Multi work on stored values, so
        // the factor is divided out here and for the set point.
        actual /= Factor;
    } else {
        actual = vp_werte[Channel].value;
    }
    if (!read_number(SollwertEdit->text(), set_point)) {
        Message(MSG_ERROR, "%s", Tara[LANG_TARA_BAD_SET_POINT]);
        return;
    }
    set_point /= Factor;
    if (m0 > -MULTI_MIN && m0 < MULTI_MIN) {
        Message(MSG_ERROR, "%s", Tara[LANG_TARA_BAD_MULTI]);
        return;
    }
    double shift = set_point - actual;
    double m = m0;
    // Only the sign of Multi follows the chosen mode; its size, the slope of the sensor, is kept.
    if (RadioAbstich->isChecked() && m0 > 0) m = -m0;
    if (RadioTara->isChecked() && m0 < 0) m = -m0;
    double raw = (actual + o0) / m0;
    double o = raw * m - set_point;
    // Every check lies above this point, so refused input leaves the scaling untouched and the
    // dialog open.
    s.offset = o;
    s.steilheit = m;
    Message(MSG_MESSAGE, Tara[LANG_TARA_SHIFTED], shift, o0, o, m0, m);
    vp_wert_t &w = vp_werte[Channel];
    // The last value is carried over to the new scaling from its own old value, not from the typed
    // reading, which may differ from it. It needs the old o0 and m0, as s already holds the new
    // ones.
    w.value = static_cast<float>(((w.value + o0) / m0) * m - o);
    Result = 1;
    accept();
}

// Makes the channel show its raw reading, with Offset 0 and Multi 1. It needs no measurement and
// counts as a result like Calculate does. A value of 1.5 under Offset 0.5 and Multi 2 becomes 1.
void TTaraForm::ResetCaliClick()
{
    vp_sensordata_t &s = vp_dinfo.sensordata[Channel];
    const double o0 = s.offset, m0 = s.steilheit;
    s.offset = 0.0;
    s.steilheit = 1.0;
    Message(MSG_MESSAGE, Tara[LANG_TARA_RESET_DONE], 0.0, 1.0);
    // With an old Multi of 0 the raw reading is lost; the shown value stays as it was.
    if (m0 != 0.0) vp_werte[Channel].value = static_cast<float>((vp_werte[Channel].value + o0) / m0);
    Result = 1;
    accept();
}

// Result stays 0, which tells the opener that nothing was calculated or reset.
void TTaraForm::CancelButtonClick() { reject(); }
