// Read-back of the configuration dialogs' input fields: a field that cannot be read or lies
// outside its limits is corrected in place (it shows the value that was stored) and counted, so
// that the dialog can beep instead of accepting.
#ifndef TAVOSHELL_SHELL_EDIT_H
#define TAVOSHELL_SHELL_EDIT_H

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

// The number as the dialogs show a real value: "0" for exactly 0, "%e" when |x| > 110000 or
// |x| < 0.01, "%f" otherwise. Always with a decimal point, whatever the locale.
QString FormatReal(double x);

// Reads the edit's text as an unsigned number in base 10 or 16, taken as a signed 32-bit value
// (so "-5" is -5), and clamps it to minimum..maximum. Trailing characters, a value above the
// maximum or below the minimum correct the field: error_count goes up by one and the edit is
// rewritten with the value ("%X" in base 16, "%d" otherwise). Returns the value in every case.
int ReadIntEdit(QLineEdit *edit, int minimum, int base, int maximum, int &error_count);

// Reads the edit's text as a decimal real. A text equal to FormatReal(current) returns current
// unchanged, so an untouched field keeps its precision. Trailing characters, or a value that is
// not a finite single-precision number, correct the field (count up, edit rewritten with
// FormatReal of the value read: the leading number, 0 when there is none).
double ReadRealEdit(QLineEdit *edit, double current, int &error_count);

// Copies the edit's text into a record text of at most max_bytes bytes (the array has one more
// for the NUL), cut at a character boundary; only when the text differs from the field, so that
// bytes an edit cannot show survive an untouched field.
void StoreTextEdit(QLineEdit *edit, char *field, int max_bytes);

// A name or unit with a control character (tab, line break, bell, ...) is refused rather than
// stored: the logger shows such bytes as boxes, the parameter text file as blanks. The message
// names the text with '?' for each of them; error_count goes up. True when refused.
bool RefuseControlCharacters(QLineEdit *edit, int &error_count);

// A line edit for at most chars characters, named, wide enough for its longest text.
// A control of a form, created with its described name as objectName so that tests find it.
template <class W> W *MakeNamed(QWidget *parent, const char *name)
{
    auto *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLineEdit *MakeSizedEdit(QWidget *parent, const char *name, int chars);

// An up/down pair of arrow buttons that steps a value kept elsewhere (a channel number, the
// clock adjustment). The Up and Down keys work while it has the focus.
class SpinButton : public QWidget {
    Q_OBJECT
public:
    explicit SpinButton(QWidget *parent = nullptr);
    QToolButton *UpButton, *DownButton;

signals:
    void upClicked();
    void downClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

#endif
