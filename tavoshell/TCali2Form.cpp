// The two-point calibration: the straight line through (X1, Y1) and (X2, Y2), taken back to the
// channel's raw readings so that the new scaling maps them onto the nominal values.
#include "TCali2Form.h"

#include "shell_edit.h"
#include "shell_support.h"
#include "shell_texts.h"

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
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Smallest slope or raw difference accepted as a divisor; a nominal difference below it just
// brings a warning.
constexpr double TINY = 1e-9;
// Limits the input length and also sets the field width below.
constexpr int VALUE_CHARS = 12;

QLineEdit *make_edit(QWidget *parent, const char *name, const char *text)
{
    auto *e = new QLineEdit(QString::fromLatin1(text), parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(VALUE_CHARS);
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * VALUE_CHARS + 16);
    return e;
}

// The label becomes a sibling of the field, so the field must already have its parent. As buddy,
// the field gets the focus when the label's shortcut key is pressed.
QLabel *label_for(QWidget *field, const char *text)
{
    auto *l = new QLabel(shell::tr_text(text), field->parentWidget());
    l->setBuddy(field);
    return l;
}

// The field as a decimal number rounded to single precision; false when it is none.
bool read_value(const QLineEdit *edit, double &value)
{
    // The C locale fixes the point as decimal sign whatever the PC's settings. With group
    // separators rejected, "1,000" is refused instead of being read as 1000.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    double v = c.toDouble(edit->text().trimmed(), &ok);
    // Tested after narrowing: 1e39 is finite as a double but not in single precision, so it is
    // refused. On failure value is left untouched.
    if (!ok || !std::isfinite(static_cast<float>(v))) return false;
    value = static_cast<float>(v);
    return true;
}

}  // namespace

TCali2Form::TCali2Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Cali2Form"));
    setModal(true);

    auto *points = new QGroupBox(this);
    points->setObjectName(QStringLiteral("PointsBox"));
    Y2_val = make_edit(points, "Y2_val", "1.0000");
    Y1_val = make_edit(points, "Y1_val", "0.0000");
    X1_val = make_edit(points, "X1_val", "0.0000");
    X2_val = make_edit(points, "X2_val", "1.0000");
    // One row per point: the actual reading and the value it should show.
    auto *grid = new QGridLayout(points);
    grid->addWidget(label_for(X1_val, Desk[DESK_CALI2_X1]), 0, 0);
    grid->addWidget(X1_val, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("\u2192"), points), 0, 2);
    grid->addWidget(label_for(Y1_val, Desk[DESK_CALI2_Y1]), 0, 3);
    grid->addWidget(Y1_val, 0, 4);
    grid->addWidget(label_for(X2_val, Desk[DESK_CALI2_X2]), 1, 0);
    grid->addWidget(X2_val, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("\u2192"), points), 1, 2);
    grid->addWidget(label_for(Y2_val, Desk[DESK_CALI2_Y2]), 1, 3);
    grid->addWidget(Y2_val, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);

    auto *scale = new QGroupBox(this);
    scale->setObjectName(QStringLiteral("ScaleBox"));
    OffsetEdit = make_edit(scale, "OffsetEdit", "");
    MultiEdit = make_edit(scale, "MultiEdit", "");
    // These two show the channel's present scaling; OKButtonClick works from vp_dinfo and does not
    // read them.
    for (QLineEdit *e : {OffsetEdit, MultiEdit}) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
    }
    auto *scaleRow = new QHBoxLayout(scale);
    scaleRow->addWidget(label_for(OffsetEdit, Para[LANG_PARA_SCALE_OFFSET_LABEL]));
    scaleRow->addWidget(OffsetEdit, 1);
    scaleRow->addWidget(label_for(MultiEdit, Para[LANG_PARA_MULTI_LABEL]));
    scaleRow->addWidget(MultiEdit, 1);

    OKButton = new QPushButton(shell::desk(DESK_CALI2_OK), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    ResetCali = new QPushButton(shell::desk(DESK_CALI2_RESET), this);
    ResetCali->setObjectName(QStringLiteral("ResetCali"));
    Cancel = new QPushButton(shell::tr_text(SPool[LANG_SPOOL_CANCEL]), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(ResetCali, QDialogButtonBox::ResetRole);
    buttons->addButton(OKButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(Cancel, QDialogButtonBox::RejectRole);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(points);
    layout->addWidget(scale);
    layout->addStretch(1);
    layout->addWidget(buttons);

    // Needed because the fields are created as Y2, Y1, X1, X2, which would otherwise be the tab
    // order; this one goes point by point.
    setTabOrder(X1_val, Y1_val);
    setTabOrder(Y1_val, X2_val);
    setTabOrder(X2_val, Y2_val);
    setTabOrder(Y2_val, OKButton);
    // The buttons are connected directly and the box's accepted signal is not used, so
    // OKButtonClick can keep the dialog open after wrong input.
    connect(OKButton, &QPushButton::clicked, this, &TCali2Form::OKButtonClick);
    connect(ResetCali, &QPushButton::clicked, this, &TCali2Form::ResetCaliClick);
    connect(Cancel, &QPushButton::clicked, this, &TCali2Form::CancelClick);
}

void TCali2Form::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance after minimizing; skipping
    // them keeps the focus where the user left it.
    if (!event->spontaneous()) FormActivate();
}

// Prepares the dialog for Channel, which must be set before showing; a value outside 0 to MAXLKAN
// - 1 falls back to 0. The title counts from 1. The four point fields are not reset, so a dialog
// object shown again keeps its earlier entries.
void TCali2Form::FormActivate()
{
    if (Channel < 0 || Channel >= MAXLKAN) Channel = 0;
    setWindowTitle(shell::tr_fmt(Desk[DESK_CALI2_TITLE], Channel + 1));
    Result = 0;
    const vp_sensordata_t &s = vp_dinfo.sensordata[Channel];
    OffsetEdit->setText(FormatReal(s.offset));
    MultiEdit->setText(FormatReal(s.steilheit));
    X1_val->setFocus();
}

// A displayed value is slope * raw - offset. The handler undoes the present scaling to get the raw
// readings, then puts a new line through them. With offset 0, slope 2 and the points 0 to 1 and 10
// to 21, the raw readings are 0 and 5, the new slope is 20 / 5 = 4 and the offset 4 * 0 - 1 = -1;
// check: 4 * 5 + 1 = 21.
void TCali2Form::OKButtonClick()
{
    struct Field {
        QLineEdit *edit;
        const char *name;
        double value;
    } f[] = {{X1_val, "X1", 0}, {X2_val, "X2", 0}, {Y1_val, "Y1", 0}, {Y2_val, "Y2", 0}};
    // All four fields are checked before the record is touched; the first invalid one is named and
    // gets the focus.
    for (Field &field : f) {
        if (!read_value(field.edit, field.value)) {
            Message(MSG_ERROR, Desk[DESK_INVALID_VALUE], field.name);
            field.edit->setFocus();
            return;
        }
    }
    const double X1 = f[0].value, X2 = f[1].value, Y1 = f[2].value, Y2 = f[3].value;
    vp_sensordata_t &s = vp_dinfo.sensordata[Channel];
    // Copied before the new values are stored, since the raw readings depend on the old scaling.
    const double o0 = s.offset, m0 = s.steilheit;
    if (std::fabs(m0) < TINY) {
        Message(MSG_ERROR, "%s", Desk[DESK_MULTI_TOO_SMALL]);
        return;
    }
    double x1 = (X1 + o0) / m0, x2 = (X2 + o0) / m0;
    double dx = x2 - x1, dy = Y2 - Y1;
    // Measured in raw units, so the old slope counts: at slope 1000 an X difference of 1e-7 is
    // only 1e-10 here and is refused.
    if (std::fabs(dx) < TINY) {
        Message(MSG_ERROR, "%s", Desk[DESK_DX_TOO_SMALL]);
        return;
    }
    // A warning, not a stop: equal nominal values store slope 0, and the channel then shows Y1 for
    // all readings. With that slope a later OK ends at the check of m0 above, while ResetCali
    // still works.
    if (std::fabs(dy) < TINY) Message(MSG_WARNING, "%s", Desk[DESK_DY_TOO_SMALL]);
    double m = dy / dx;
    // The offset is subtracted when a value is shown, hence this sign: m * x1 - offset gives Y1
    // again.
    s.offset = m * x1 - Y1;
    s.steilheit = m;
    Result = 1;
    accept();
}

// Offset 0 and slope 1 show the raw reading unchanged. The change is made and the dialog closed at
// once, without looking at the point fields.
void TCali2Form::ResetCaliClick()
{
    vp_sensordata_t &s = vp_dinfo.sensordata[Channel];
    s.offset = 0.0;
    s.steilheit = 1.0;
    Result = 1;
    accept();
}

// Result keeps the 0 from FormActivate, which tells the caller that the scaling was not changed.
void TCali2Form::CancelClick() { reject(); }
