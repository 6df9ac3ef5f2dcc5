// The factory coefficients dialog: the fields of vp_dinfo.osdata, the calibration procedures
// that propose coefficients (they only rewrite fields), the calibration record on disk and Write,
// the only step that touches the record.
#include "TCoefficientsForm.h"

#include "TTransfer.h"
#include "shell_dialog_command.h"
#include "shell_edit.h"
#include "shell_support.h"
#include "shell_texts.h"
#include "shell_version.h"

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// These two values are compared with osdata.tk_flag. They decide which calibration controls
// FormActivate shows and, for 206, which label table is used.
constexpr int TYPE_TEMP_CORRECTION = 204;
constexpr int TYPE_STS = 206;
// Both limits are valid serial numbers, and the upper one still fits the six hexadecimal digits in
// which the field and the export file name show it.
constexpr uint32_t SNO_MIN = 0x10, SNO_MAX = 0xEFFFFF;
// A multiplier smaller than this in magnitude counts as zero, because the calibrations divide by
// it.
constexpr double TINY = 1e-9;
// Smallest span between the two STS points, in raw steps, that passes without a message. A smaller
// span is reported but still used, unless it is exactly 0.
constexpr double STS_MIN_DELTA = 1024;
constexpr double REF_MIN = 0.5, REF_MAX = 2.7;
// Limits on the raw values that FactButtonClick computes back from the measurements. A pair that
// passes both is at least 2000000 steps apart, so the divisions by that span cannot meet a zero.
constexpr double AD_NULL_MAX = 2000000, AD_FULL_MIN = 4000000;
// Straight line from the reference voltage to a temperature: 2.0 V gives 2.0 * 55 - 52.5 = 57.5.
constexpr double TEMP_AT_NULL = -52.5, TEMP_PER_VOLT = 55;

// The standard labels as the export file writes them; the window shows them in the user's language.
const char *const STANDARD_LABELS[16] = {
    "Coeff #1:", "Coeff #2:",  "Coeff #3:",  "Coeff #4:",  "Coeff #5:",  "Coeff #6:",  "Coeff #7:",  "Coeff #8:",
    "Coeff #9:", "Coeff #10:", "Coeff #11:", "Coeff #12:", "Coeff #13:", "Coeff #14:", "Coeff #15:", "Coeff #16:"};
// A nullptr marks a cell that type 206 does not show: FormActivate hides its label and field, and
// the export writes a dash for it.
const char *const STS_LABELS[16] = {
    "P.Off.#1:", "P.Mul.#2:",  "T.Off.#3:",  "T.Mul.#4:", nullptr,      nullptr,     nullptr,      nullptr,
    "FmVPO.#9:", "FmVPM.#10:", "Sc:0  #11:", "V:0  #12:", "Sc:100#13:", "V:100#14:", "S:SNO #15:", "Ba.Mul#16:"};

// The opening bracket matters twice: number_in reads the text as 0, which FactButtonClick takes as
// not measured, and the export leaves out fields that begin with it.
const char *const PLACEHOLDER_NULL0 = "(0, #0)", *const PLACEHOLDER_NULL1 = "(0, #1)";

// The numbers in the fields use a decimal point whatever locale the user has set, so parsing goes
// through a fixed C locale. It is created on the first call and kept until the program ends.
locale_t c_locale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

// The number a field starts with; 0 when it starts with none (a placeholder reads as 0).
double number_in(const QLineEdit *edit)
{
    QByteArray text = edit->text().toUtf8();
    double v = strtod_l(text.constData(), nullptr, c_locale());
    // strtod also accepts words such as "inf" and "nan" and returns infinity for a number that is
    // too large. Reading these as 0 keeps them out of the calibration formulas.
    return std::isfinite(v) ? v : 0.0;
}

// A whole number in C notation (decimal, 0x hexadecimal, leading-0 octal). A field with
// characters after the number is rewritten with the value read and counted.
long long read_c_number(QLineEdit *edit, int &errors)
{
    QByteArray text = edit->text().toUtf8();
    char *end = nullptr;
    // Base 0 lets the prefix choose the notation: "0x1F" gives 31, "31" gives 31 and "010" gives
    // 8.
    long long v = strtoll_l(text.constData(), &end, 0, c_locale());
    // The first test catches text left after the number: "12 V" gives 12, is counted and becomes
    // "12". The second catches a field without any number, including an empty one, which becomes
    // "0".
    if (*end != '\0' || end == text.constData()) {
        ++errors;
        edit->setText(QString::number(v));
    }
    return v;
}

// A read-only field is also taken out of the tab order and painted in the window colour, so that
// it looks like a display and not like an input.
QLineEdit *make_edit(QWidget *parent, const char *name, int chars, bool read_only = false)
{
    QLineEdit *e = MakeSizedEdit(parent, name, chars);
    if (read_only) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        e->setStyleSheet(QStringLiteral("QLineEdit { background-color: palette(window); }"));
    }
    return e;
}

QPushButton *make_push(QWidget *parent, const char *name, const char *text)
{
    auto *b = new QPushButton(shell::tr_text(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The buddy link does more than serve the keyboard: FormActivate uses it to hide a label together
// with its field.
QLabel *label_for(QWidget *field, const char *text)
{
    auto *l = new QLabel(shell::tr_text(text), field->parentWidget());
    l->setBuddy(field);
    return l;
}

}  // namespace

// Only the widgets are made here. Their contents depend on the logger in vp_dinfo and are filled
// in by FormActivate each time the dialog is shown.
TCoefficientsForm::TCoefficientsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CoefficientsForm"));
    setWindowTitle(shell::desk(DESK_COEFF_TITLE));
    setModal(true);
    Transfer = new TTransfer(this);
    buildControls();
}

void TCoefficientsForm::buildControls()
{
    // ---- the logger's identity ----
    LoggerBox = new QGroupBox(shell::desk(DESK_COEFF_LOGGER), this);
    LoggerBox->setObjectName(QStringLiteral("LoggerBox"));
    QWidget *l = LoggerBox;
    Type = make_edit(l, "Type", 4, true);
    GSM = make_edit(l, "GSM", 4, true);
    Sno = make_edit(l, "Sno", 6);
    VisibitsEdit = make_edit(l, "VisibitsEdit", 10);
    MaskEdit17 = make_edit(l, "MaskEdit17", 4);
    auto *ids = new QGridLayout(l);
    ids->addWidget(label_for(Sno, Desk[DESK_COEFF_SERIAL]), 0, 0);
    ids->addWidget(Sno, 0, 1);
    ids->addWidget(label_for(Type, Desk[DESK_COEFF_TYPE]), 0, 2);
    ids->addWidget(Type, 0, 3);
    ids->addWidget(label_for(GSM, Desk[DESK_COEFF_GSM]), 0, 4);
    ids->addWidget(GSM, 0, 5);
    ids->addWidget(label_for(VisibitsEdit, Desk[DESK_COEFF_VISIBITS]), 1, 0);
    ids->addWidget(VisibitsEdit, 1, 1);
    ids->addWidget(label_for(MaskEdit17, Desk[DESK_COEFF_HWPOS]), 1, 2);
    ids->addWidget(MaskEdit17, 1, 3);
    ids->setColumnStretch(6, 1);

    // ---- the sixteen coefficients, two columns of eight ----
    CoeffBox = new QGroupBox(shell::desk(DESK_COEFF_BOX), this);
    CoeffBox->setObjectName(QStringLiteral("CoeffBox"));
    auto *grid = new QGridLayout(CoeffBox);
    for (int i = 0; i < 16; ++i) {
        MaskEdit[i] = make_edit(CoeffBox, qPrintable(QStringLiteral("MaskEdit%1").arg(i + 1)), 14);
        StaticText[i] = label_for(MaskEdit[i], "");
        // Wide enough for the longest label of either table, which is set at each opening.
        StaticText[i]->setMinimumWidth(
            StaticText[i]->fontMetrics().horizontalAdvance(QStringLiteral("Sc:100#13: ")));
        // The form's label names skip StaticText11 between the two columns.
        StaticText[i]->setObjectName(QStringLiteral("StaticText%1").arg(i < 8 ? i + 3 : i + 4));
        // The first eight coefficients go into the left pair of columns, the rest into the right
        // one: i = 9 lands in row 1, with its label in column 2 and its field in column 3.
        int row = i % 8, col = (i / 8) * 2;
        grid->addWidget(StaticText[i], row, col);
        grid->addWidget(MaskEdit[i], row, col + 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // ---- calibration procedures of the types 204 and 206 ----
    CaliBox = new QGroupBox(shell::desk(DESK_COEFF_CALI_BOX), this);
    CaliBox->setObjectName(QStringLiteral("CaliBox"));
    QWidget *c = CaliBox;
    TKSollwert = make_edit(c, "TKSollwert", 10);
    TKIst = make_edit(c, "TKIst", 10);
    TKali = make_push(c, "TKali", Desk[DESK_COEFF_TEMP_CALI]);
    EditRef = make_edit(c, "EditRef", 10);
    EditTemp = make_edit(c, "EditTemp", 12, true);
    EditNull0 = make_edit(c, "EditNull0", 14, true);
    EditNull1 = make_edit(c, "EditNull1", 14, true);
    EditVoll0 = make_edit(c, "EditVoll0", 14, true);
    EditVoll1 = make_edit(c, "EditVoll1", 14, true);
    NullButton = make_push(c, "NullButton", Desk[DESK_COEFF_AD_NULL]);
    VollButton = make_push(c, "VollButton", Desk[DESK_COEFF_AD_FULL]);
    STSCali = make_push(c, "STSCali", Desk[DESK_COEFF_STS_CALI]);
    FactButton = make_push(c, "FactButton", Desk[DESK_COEFF_FACTORY]);
    auto *cali = new QGridLayout(c);
    cali->addWidget(label_for(TKSollwert, Desk[DESK_COEFF_SETPOINT]), 0, 0);
    cali->addWidget(TKSollwert, 0, 1);
    cali->addWidget(label_for(TKIst, Desk[DESK_COEFF_GIVEN]), 0, 2);
    cali->addWidget(TKIst, 0, 3);
    cali->addWidget(TKali, 0, 4);
    cali->addWidget(label_for(EditRef, Desk[DESK_COEFF_REF]), 1, 0);
    cali->addWidget(EditRef, 1, 1);
    cali->addWidget(EditTemp, 1, 3);
    cali->addWidget(FactButton, 1, 4);
    cali->addWidget(EditNull0, 2, 1);
    cali->addWidget(EditNull1, 2, 3);
    cali->addWidget(NullButton, 2, 4);
    cali->addWidget(EditVoll0, 3, 1);
    cali->addWidget(EditVoll1, 3, 3);
    cali->addWidget(VollButton, 3, 4);
    cali->addWidget(STSCali, 4, 4);
    cali->setColumnStretch(1, 1);
    cali->setColumnStretch(3, 1);

    ExportButton = make_push(this, "ExportButton", Desk[DESK_COEFF_EXPORT]);
    Write = make_push(this, "Write", Desk[DESK_COEFF_WRITE_BUTTON]);
    Write->setDefault(true);
    Cancel = make_push(this, "Cancel", SPool[LANG_SPOOL_CANCEL]);
    // The roles only arrange the buttons. The box's accepted and rejected signals are not
    // connected, so a click on Write closes the dialog only if WriteClick reaches accept().
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(ExportButton, QDialogButtonBox::ActionRole);
    buttons->addButton(Write, QDialogButtonBox::AcceptRole);
    buttons->addButton(Cancel, QDialogButtonBox::RejectRole);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LoggerBox);
    layout->addWidget(CoeffBox, 1);
    layout->addWidget(CaliBox);
    layout->addWidget(buttons);

    // textChanged also fires when the program sets a text, unlike textEdited. TypeChange therefore
    // sees the results of the calibrations too and tells them from typing by ProgrammaticChange.
    for (QLineEdit *e : {Sno, VisibitsEdit, MaskEdit17})
        connect(e, &QLineEdit::textChanged, this, [this, e] { TypeChange(e); });
    for (QLineEdit *e : MaskEdit) connect(e, &QLineEdit::textChanged, this, [this, e] { TypeChange(e); });
    connect(TKali, &QPushButton::clicked, this, &TCoefficientsForm::TKaliClick);
    connect(STSCali, &QPushButton::clicked, this, &TCoefficientsForm::STSCaliClick);
    connect(NullButton, &QPushButton::clicked, this, &TCoefficientsForm::NullButtonClick);
    connect(VollButton, &QPushButton::clicked, this, &TCoefficientsForm::VollButtonClick);
    connect(FactButton, &QPushButton::clicked, this, &TCoefficientsForm::FactButtonClick);
    // The clicked signal carries a bool for the checked state, which is false for a plain button.
    // Connected directly, it would arrive as open_file and the exported file would not be opened,
    // hence the lambda with a fixed true.
    connect(ExportButton, &QPushButton::clicked, this, [this] { ExportButtonClick(true); });
    connect(Write, &QPushButton::clicked, this, &TCoefficientsForm::WriteClick);
    connect(Cancel, &QPushButton::clicked, this, &TCoefficientsForm::CancelClick);
}

void TCoefficientsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Filling the fields again then would discard what the user has typed.
    if (!event->spontaneous()) FormActivate();
}

void TCoefficientsForm::FormActivate()
{
    const vp_osdata_t &os = vp_dinfo.osdata;
    WriteRequested = 0;
    labels = STANDARD_LABELS;
    ProgrammaticChange = false;
    ExportPending = false;

    Sno->setReadOnly(false);  // with the field's own colours: white in a light theme
    Type->setText(QString::asprintf("%u", os.tk_flag));
    GSM->setText(QString::asprintf("%u", os.gsm_typ));
    Sno->setText(QString::asprintf("%06X", os.sno));
    VisibitsEdit->setText(QString::asprintf("%d", static_cast<int>(os.visbits)));
    MaskEdit17->setText(QString::asprintf("%u", os.hw_pos));

    bool temp_type = os.tk_flag == TYPE_TEMP_CORRECTION;
    // The first measured value is offered as the actual value of the temperature correction; the
    // user can overwrite it before starting TKaliClick.
    if (temp_type) TKIst->setText(QString::asprintf("%.3f", static_cast<double>(vp_werte[0].value)));
    for (QWidget *w :
         {static_cast<QWidget *>(TKIst), static_cast<QWidget *>(TKSollwert), static_cast<QWidget *>(TKali)})
        w->setVisible(temp_type);

    bool sts_type = os.tk_flag == TYPE_STS;
    if (sts_type) labels = STS_LABELS;
    for (QWidget *w :
         {static_cast<QWidget *>(STSCali), static_cast<QWidget *>(EditNull0), static_cast<QWidget *>(EditNull1),
          static_cast<QWidget *>(EditVoll0), static_cast<QWidget *>(EditVoll1), static_cast<QWidget *>(FactButton),
          static_cast<QWidget *>(NullButton), static_cast<QWidget *>(VollButton), static_cast<QWidget *>(EditRef),
          static_cast<QWidget *>(EditTemp)})
        w->setVisible(sts_type);
    // isVisibleTo asks whether the field would be visible if CaliBox were. A plain isVisible would
    // be false while the box or the dialog is still hidden, and the labels would vanish with it.
    for (QLabel *l : CaliBox->findChildren<QLabel *>())
        if (l->buddy()) l->setVisible(l->buddy()->isVisibleTo(CaliBox));
    CaliBox->setVisible(temp_type || sts_type);

    EditNull0->setText(QString::fromLatin1(PLACEHOLDER_NULL0));
    EditNull1->setText(QString::fromLatin1(PLACEHOLDER_NULL1));
    EditVoll0->setText(shell::tr_fmt(Desk[DESK_COEFF_FULL], 0));
    EditVoll1->setText(shell::tr_fmt(Desk[DESK_COEFF_FULL], 1));
    for (int i = 0; i < 16; ++i) {
        const char *label = labels[i];
        // Only cells of type 1 hold a real number that the record encodes; any other cell keeps
        // its bytes, so an edit of it could never reach the logger.
        const bool real = realCell(i);
        MaskEdit[i]->setText(real ? FormatReal(os.koeff[i].f)
                                  : shell::tr_fmt(Desk[DESK_COEFF_CELL_TYPE], os.koeff_typ[i]));
        MaskEdit[i]->setEnabled(real);
        MaskEdit[i]->setToolTip(real ? QString() : shell::tr_fmt(Desk[DESK_COEFF_CELL_HINT], os.koeff_typ[i]));
        MaskEdit[i]->setVisible(label != nullptr);
        // Comparing the table pointers tells which set is in use. The standard labels are shown
        // translated, while the STS labels appear exactly as the export file writes them.
        StaticText[i]->setText(!label                      ? QString()
                               : labels == STANDARD_LABELS ? shell::tr_fmt(Desk[DESK_COEFF_LABEL], i + 1)
                                                           : QString::fromLatin1(label));
        StaticText[i]->setVisible(label != nullptr);
    }

    // This has to stay behind the setText calls above. They fire TypeChange while
    // ProgrammaticChange is false, which enables Write and disables the calibration buttons.
    // FactButton stays off until an A/D measurement has succeeded.
    Write->setEnabled(false);
    FactButton->setEnabled(false);
    for (QPushButton *b : {STSCali, TKali, VollButton, NullButton}) b->setEnabled(true);
    adjustSize();  // the calibration box comes and goes with the logger type
}

bool TCoefficientsForm::realCell(int index) const { return vp_dinfo.osdata.koeff_typ[index] == 1; }

bool TCoefficientsForm::realCells(std::initializer_list<int> indexes) const
{
    for (int i : indexes) {
        if (realCell(i)) continue;
        // Cells are counted from 0 in the code and from 1 for the user, so index 8 is reported as
        // coefficient 9. The check stops at the first cell that fails.
        Message(MSG_ERROR, Desk[DESK_COEFF_NOT_REAL], i + 1, vp_dinfo.osdata.koeff_typ[i]);
        return false;
    }
    return true;
}

void TCoefficientsForm::setCalibrationEnabled(bool on)
{
    for (QPushButton *b : {FactButton, STSCali, TKali, VollButton, NullButton}) b->setEnabled(on);
}

// Decides what a changed field means for the buttons. Any change makes Write available, even one
// made by a calibration, since its result has to be saved as well. A coefficient or identity field
// typed over by the user also locks the calibrations, which the next FormActivate releases again.
void TCoefficientsForm::TypeChange(QLineEdit *changed)
{
    Write->setEnabled(true);
    if (ProgrammaticChange) return;
    // Coefficients 11 to 15 are the user's inputs to the STS calibration.
    if (vp_dinfo.osdata.tk_flag == TYPE_STS)
        for (int i = 10; i <= 14; ++i)
            if (changed == MaskEdit[i]) return;
    setCalibrationEnabled(false);
}

void TCoefficientsForm::setCoeffText(int index, double value)
{
    // setText emits textChanged before it returns, so the flag needs to be set only around this
    // one call. Without it, TypeChange would take the new value for typing and lock the
    // calibration buttons after the first result.
    ProgrammaticChange = true;
    MaskEdit[index]->setText(FormatReal(value));
    ProgrammaticChange = false;
}

void TCoefficientsForm::TKaliClick()
{
    if (!realCells({0})) return;
    float s = static_cast<float>(number_in(TKSollwert));
    float a = static_cast<float>(number_in(TKIst));
    // The correction starts from the stored coefficient and not from the text in the field, so
    // clicking again with the same two values gives the same result instead of adding up.
    setCoeffText(0, vp_dinfo.osdata.koeff[0].f - (a - s));
    ExportPending = true;
}

void TCoefficientsForm::STSCaliClick()
{
    if (!realCells({0, 1})) return;
    // One element more than there are coefficients, so that the indexes match the numbers in the
    // labels: c[9] is coefficient 9 and comes from MaskEdit[8]. Element 0 stays unused.
    double c[17] = {};
    for (int i = 9; i <= 14; ++i) c[i] = number_in(MaskEdit[i - 1]);
    if (std::fabs(c[10]) < TINY) {
        Message(MSG_ERROR, "%s", Desk[DESK_COEFF_MULTI10]);
        return;
    }
    double r0 = (c[12] - c[9]) / c[10], r100 = (c[14] - c[9]) / c[10];
    // d is the distance of the two points in raw steps and e the distance of their scale values.
    // With voltages 1.0 apart and a multiplier c[10] of 0.0000005, d is 2000000; for a scale from
    // 0 to 100 the new multiplier e / d is then 0.00005.
    double d = r100 - r0, e = c[13] - c[11];
    if (std::fabs(d) < STS_MIN_DELTA) {
        Message(MSG_MESSAGE, "%s", Desk[DESK_COEFF_DELTA_SCALE]);
        // A small span only leads to the message and the calculation goes on. A span of exactly 0,
        // as with two equal voltages, has to stop here because the next line divides by it.
        if (d == 0) return;
    }
    double m = e / d, o = r0 * m;
    setCoeffText(1, m);
    setCoeffText(0, o);
    ExportPending = true;
}

// Runs one measurement and puts the values of channels 0 and 1 into the null or the full pair of
// fields. Both channels must have delivered at least one value; otherwise the fields keep what
// they showed before and only the error beep is heard.
void TCoefficientsForm::measureAd(bool full)
{
    const QString text = shell::desk(full ? DESK_COEFF_MEASURE_FULL : DESK_COEFF_MEASURE_NULL);
    bool measured = shell::measure_once(*Transfer, text) && vp_werte[0].count > 0 && vp_werte[1].count > 0;
    if (!measured) {
        msg_beep(MSG_BEEP_ERROR);
        return;
    }
    QLineEdit *ch0 = full ? EditVoll0 : EditNull0, *ch1 = full ? EditVoll1 : EditNull1;
    ch0->setText(QString::asprintf("%f", static_cast<double>(vp_werte[0].value)));
    ch1->setText(QString::asprintf("%f", static_cast<double>(vp_werte[1].value)));
    // One successful measurement is enough to enable the button. FactButtonClick itself checks
    // that both the null and the full values are present.
    FactButton->setEnabled(true);
    msg_beep(MSG_BEEP_DEFAULT);
}

void TCoefficientsForm::NullButtonClick() { measureAd(false); }

void TCoefficientsForm::VollButtonClick() { measureAd(true); }

// Computes multiplier and offset for pressure and temperature from the null and full measurements
// and the reference voltage. The measured values are first turned back into raw steps with the
// coefficients now in the fields, then a new line is laid through the two raw points. All checks
// come before the first coefficient field is rewritten.
void TCoefficientsForm::FactButtonClick()
{
    // These are exactly the six cells rewritten at the end, so a cell of another type stops the
    // procedure before it has changed any of them.
    if (!realCells({0, 1, 2, 3, 8, 9})) return;
    const vp_sensordata_t *sd = vp_dinfo.sensordata;
    // The user's own scaling must be neutral on both channels, with multiplier 1 and offset 0.
    // Otherwise the measured values would contain it, and the step back to raw values below, which
    // knows only the factory coefficients, would be wrong.
    if (sd[0].steilheit != 1.0 || sd[1].steilheit != 1.0 || sd[0].offset != 0.0 || sd[1].offset != 0.0) {
        Message(MSG_ERROR, "%s", Desk[DESK_COEFF_NOT_NEUTRAL]);
        return;
    }
    double ref = number_in(EditRef);
    // An empty reference field reads as 0 and is refused here as well.
    if (ref < REF_MIN || ref > REF_MAX) {
        Message(MSG_ERROR, "%s", Desk[DESK_COEFF_REF_RANGE]);
        return;
    }
    double temp = ref * TEMP_PER_VOLT + TEMP_AT_NULL;
    EditTemp->setText(QString::asprintf("%.2f oC", temp));
    double n0 = number_in(EditNull0), n1 = number_in(EditNull1);
    // Testing channel 0 is enough to find a missing measurement, since measureAd fills the fields
    // of both channels together. The same holds for the full values below.
    if (n0 == 0) {
        Message(MSG_ERROR, "%s", Desk[DESK_COEFF_NULL_MISSING]);
        return;
    }
    double f0 = number_in(EditVoll0), f1 = number_in(EditVoll1);
    if (f0 == 0) {
        Message(MSG_ERROR, "%s", Desk[DESK_COEFF_FULL_MISSING]);
        return;
    }
    double c1 = number_in(MaskEdit[0]), c2 = number_in(MaskEdit[1]);
    double c3 = number_in(MaskEdit[2]), c4 = number_in(MaskEdit[3]);
    if (std::fabs(c2) < TINY || std::fabs(c4) < TINY) {
        Message(MSG_ERROR, "%s", Desk[DESK_COEFF_MULTI13]);
        return;
    }
    // Inverts value = raw * multiplier - offset. A reading of 0.5 with offset 0 and multiplier
    // 0.0000005 stands for 1000000 raw steps.
    double rn0 = (n0 + c1) / c2, rf0 = (f0 + c1) / c2;
    double rn1 = (n1 + c3) / c4, rf1 = (f1 + c3) / c4;
    // Written as a negated list of good conditions, so that a value which is not a number would be
    // refused too.
    if (!(rn0 <= AD_NULL_MAX && rn1 <= AD_NULL_MAX && rf0 >= AD_FULL_MIN && rf1 >= AD_FULL_MIN)) {
        Message(MSG_ERROR, "%s", Desk[DESK_COEFF_STRANGE_AD]);
        return;
    }
    // The temperature line runs through TEMP_AT_NULL at the null point and temp at the full point.
    // With raw values 1000000 and 5000000 and temp 57.5, t_mul is 110 / 4000000 = 0.0000275 and
    // t_off is 137.5 - 57.5 = 80; the null point then gives 27.5 - 80 = -52.5.
    double t_mul = (temp - TEMP_AT_NULL) / (rf1 - rn1);
    double t_off = rf1 * t_mul - temp;
    // The pressure line gives 0 at the null point and the reference voltage at the full point. Raw
    // values 1000000 and 5000000 with a reference of 2.0 give p_mul 0.0000005 and p_off 0.5.
    double p_mul = ref / (rf0 - rn0);
    double p_off = rn0 * p_mul;
    setCoeffText(1, p_mul);
    // The pressure pair is stored twice. STSCaliClick reads the copy in coefficients 9 and 10 and
    // replaces only 1 and 2, so it can be repeated with other points without a new measurement.
    setCoeffText(9, p_mul);
    setCoeffText(0, p_off);
    setCoeffText(8, p_off);
    setCoeffText(3, t_mul);
    setCoeffText(2, t_off);
    msg_beep(MSG_BEEP_DEFAULT);
    // If the results equal the texts already shown, no textChanged is emitted and TypeChange does
    // not run, so Write is enabled here explicitly.
    Write->setEnabled(true);
    ExportPending = true;
}

int TCoefficientsForm::ExportButtonClick(bool open_file)
{
    const vp_dinfo_t &d = vp_dinfo;
    QString folder = QString::fromLocal8Bit(global_datapath) + QStringLiteral("/xcali_data");
    if (!QDir().mkpath(folder)) {
        Message(MSG_ERROR, Desk[DESK_CANT_ACCESS], folder.toLocal8Bit().constData());
        return -1;
    }
    htime now;
    get_pc_time(&now);
    QString path = folder + QString::asprintf("/%06X_", d.osdata.sno) +
                   QString::fromLatin1(get_htime_str(3, &now)) + QStringLiteral(".txt");

    QString text;
    auto line = [&text](const QString &s = QString()) { text += s + QLatin1Char('\n'); };
    const QString rule(73, QLatin1Char('-'));
    line(rule);
    line(QStringLiteral("*** Factory Calibration Coefficients (" SHELL_TITLE_VERSION ") ***"));
    line(QStringLiteral("File:    ") + path);
    line();
    line(QString::asprintf("Logger:  #%06X", d.osdata.sno) +
         QStringLiteral(" '%1'").arg(shell::tr_field(d.userdata.loggername)) +
         QString::asprintf(" V%u.%u (%d Channels)", d.dyn.deviceversion >> 4, d.dyn.deviceversion & 0x0Fu,
                           d.osdata.anz_lkan));
    line();
    line(QStringLiteral("Date:    ") + QString::fromLatin1(get_htime_str(1, &now)));
    line();
    line(QStringLiteral("Comment: "));
    line();
    line();
    int type = d.osdata.tk_flag;
    if (type == TYPE_STS) {
        line(QString::asprintf("Type %d: 'STS_Pegel_Analog_Gsm_Funk'", type));
        double ref = number_in(EditRef);
        if (ref >= REF_MIN && ref <= REF_MAX) line(QStringLiteral("Given Reference: %1 V").arg(EditRef->text()));
        // A field still showing its placeholder (or nothing) was not measured.
        auto measured = [](const QLineEdit *e) {
            return !e->text().isEmpty() && !e->text().startsWith(QLatin1Char('('));
        };
        if (measured(EditTemp)) {
            line();
            line(QStringLiteral("Channel0 (Pressure):"));
            line(QStringLiteral("Calculated Temp.: %1 ").arg(EditTemp->text()));
            line();
        }
        if (measured(EditNull0)) line(QStringLiteral("Measure Null0:    ") + EditNull0->text());
        if (measured(EditVoll0)) line(QStringLiteral("Measure Full0:    ") + EditVoll0->text());
        if (measured(EditNull1)) {
            line();
            line(QStringLiteral("Channel1 (Temperature):"));
            line(QStringLiteral("Measure Null1:    ") + EditNull1->text());
        }
        if (measured(EditVoll1)) line(QStringLiteral("Measure Full1:    ") + EditVoll1->text());
    } else {
        line(QString::asprintf("Type %d", type));
    }
    line();
    line();
    line(QStringLiteral("Coefficients:"));
    line();
    for (int i = 0; i < 16; ++i) {
        // The table is chosen in FormActivate, so the pointer is null before the dialog has been
        // shown for the first time.
        if (!labels || !labels[i]) {
            line(QString::asprintf("#%d:  -", i + 1));
            continue;
        }
        QString stored = FormatReal(d.osdata.koeff[i].f);
        QString s = QString::asprintf("#%d:  %s   ", i + 1, labels[i]) + stored;
        // Both sides are compared as formatted text, so digits that FormatReal drops do not look
        // like a change. The arrow appears only where the field differs from the stored
        // coefficient.
        if (realCell(i) && MaskEdit[i]->text() != stored) s += QStringLiteral("    ->    ") + MaskEdit[i]->text();
        line(s);
    }
    line();
    line(rule);

    QFile file(path);
    // The system's text files end their lines with CR LF.
    QByteArray bytes = text.toUtf8().replace("\n", "\r\n");
    // A short write counts as a failure. The flush is part of the test because buffered data may
    // reach the disk only then, and a full disk would otherwise go unnoticed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        Message(MSG_ERROR, Desk[DESK_CANT_WRITE], path.toLocal8Bit().constData());
        return -1;
    }
    file.close();
    LastExportPath = path;
    // Cleared only after the file is complete, so after a failed export the next Write tries
    // again.
    ExportPending = false;
    if (open_file) shell::open_with_desktop(path);
    return 0;
}

void TCoefficientsForm::WriteClick()
{
    // The export has to run before anything is stored: it shows the old coefficient next to the
    // new one, and after the store both would be the same. Its result is not checked, so a failed
    // export does not prevent the write.
    if (ExportPending) ExportButtonClick(false);
    vp_osdata_t &os = vp_dinfo.osdata;
    vp_dinfo.dyn.dirty_bits |= 1u;

    bool ok = false;
    uint32_t sno = Sno->text().trimmed().toUInt(&ok, 16);
    if (!ok || sno < SNO_MIN || sno > SNO_MAX) {
        Message(MSG_ERROR, Desk[DESK_COEFF_SNO_RANGE], sno);
        return;
    }
    // Everything is read before anything is stored: a field that had to be corrected shows its
    // new value and the write waits for the user to look at it.
    int errors = 0;
    long long visbits = read_c_number(VisibitsEdit, errors);
    long long hw_pos = read_c_number(MaskEdit17, errors);
    float koeff[16];
    for (int i = 0; i < 16; ++i) {
        if (!realCell(i)) continue;
        ProgrammaticChange = true;
        // ProgrammaticChange is set because a correction of the field's text must not count as
        // typing and lock the calibrations. Cells that are not real leave their element of koeff
        // unset; the storing loop below skips them by the same test.
        koeff[i] = static_cast<float>(ReadRealEdit(MaskEdit[i], os.koeff[i].f, errors));
        ProgrammaticChange = false;
    }
    // The check waits until all fields have been read, so one click on Write corrects every bad
    // number and not just the first.
    if (errors != 0) {
        msg_beep(MSG_BEEP_ERROR);
        return;
    }
    os.sno = sno;
    // Negative input is meaningful here: -1 becomes 0xFFFFFFFF, all bits set, and FormActivate
    // shows it as -1 again.
    os.visbits = static_cast<uint32_t>(visbits);
    os.hw_pos = static_cast<uint8_t>(hw_pos & 0xFF);
    // Only a field whose text differs from the formatted record is stored. An untouched
    // coefficient keeps its exact float, which the shorter text might not reproduce.
    for (int i = 0; i < 16; ++i)
        if (realCell(i) && MaskEdit[i]->text() != FormatReal(os.koeff[i].f)) os.koeff[i].f = koeff[i];
    WriteRequested = 1;
    accept();
}

void TCoefficientsForm::CancelClick() { reject(); }
