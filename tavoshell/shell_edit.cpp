// Read-back rules shared by the parameter editor, its channel page and the GSM/GPRS, tare,
// calibration and coefficient dialogs.
#include "shell_edit.h"
#include "shell_support.h"
#include "shell_texts.h"

#include <merix/msg.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// The user's locale must not turn "1.5" into 1: the logger's numbers use a decimal point.
locale_t c_locale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

}  // namespace

// Six decimals lose precision: 1.23456789 shows as 1.234568, which is why ReadRealEdit compares
// texts before it parses. The limits themselves still take "%f": 110000 shows as 110000.000000 and
// 0.01 as 0.010000, while 0.005 shows as 5.000000e-03.
QString FormatReal(double x)
{
    if (x == 0.0) return QStringLiteral("0");
    double a = std::fabs(x);
    // QString::asprintf formats in the C locale.
    if (a > 110000.0 || a < 0.01) return QString::asprintf("%e", x);
    return QString::asprintf("%f", x);
}

int ReadIntEdit(QLineEdit *edit, int minimum, int base, int maximum, int &error_count)
{
    QByteArray text = edit->text().toUtf8();
    const char *start = text.constData();
    char *end = nullptr;
    // strtoull_l sets errno on overflow but does not clear it on success, so an old ERANGE would
    // turn a good number into all ones below.
    errno = 0;
    unsigned long long raw = strtoull_l(start, &end, base, c_locale());
    // The conversion accepts a minus sign but returns the value wrapped to 64 bits, so the sign
    // has to be found in the text. For "-5" raw is 2^64 - 5, magnitude becomes 5, word 0xFFFFFFFB
    // and value -5.
    bool negative = false;
    for (const char *p = start; p < end; ++p) {
        if (*p == '-') {
            negative = true;
            break;
        }
        if (*p != ' ' && *p != '\t' && *p != '+') break;
    }
    // A 32-bit conversion: a magnitude beyond 32 bits saturates to all ones (-1 as signed),
    // instead of wrapping into a small, plausible value.
    unsigned long long magnitude = negative ? (0ULL - raw) : raw;
    // With a minimum of 0, "5000000000" gives all ones, reads as -1 and is then corrected to 0.
    uint32_t word;
    if (errno == ERANGE || magnitude > 0xFFFFFFFFULL) word = 0xFFFFFFFFu;
    else
        word = static_cast<uint32_t>(negative ? (0u - static_cast<uint32_t>(magnitude))
                                              : static_cast<uint32_t>(magnitude));
    int value = static_cast<int32_t>(word);

    // An empty text stops at its NUL as well, so it reads as 0 and is corrected only when 0 lies
    // outside the limits.
    bool corrected = (*end != '\0');
    if (value > maximum) {
        value = maximum;
        corrected = true;
    } else if (value < minimum) {
        value = minimum;
        corrected = true;
    }
    if (corrected) {
        ++error_count;
        // The cast shows a negative value in base 16 as its 32-bit pattern, -1 as FFFFFFFF, which
        // reads back as the same value.
        edit->setText(base == 16 ? QString::asprintf("%X", static_cast<unsigned>(value)) : QString::number(value));
    }
    return value;
}

double ReadRealEdit(QLineEdit *edit, double current, int &error_count)
{
    QString shown = edit->text();
    if (shown == FormatReal(current)) return current;
    QByteArray text = shown.toUtf8();
    char *end = nullptr;
    double value = strtod_l(text.constData(), &end, c_locale());
    // "1,5" stops at the comma, so it counts as an error and the edit then shows 1.000000. An
    // empty text gives 0 without being counted.
    bool corrected = (*end != '\0');
    // The logger keeps single-precision reals; "nan", "inf" or 1e300 would be garbage there.
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) {
        value = 0.0;
        corrected = true;
    }
    if (corrected) {
        ++error_count;
        edit->setText(FormatReal(value));
    }
    return value;
}

void StoreTextEdit(QLineEdit *edit, char *field, int max_bytes)
{
    if (edit->text() == shell::tr_text(field)) return;
    QByteArray bytes = edit->text().toUtf8();
    int n = static_cast<int>(bytes.size());
    if (n > max_bytes) {
        // Steps back while the first byte left out is a UTF-8 continuation byte. With max_bytes 4,
        // "abcä" has 5 bytes and byte 4 is the second half of "ä", so n drops to 3 and "abc" is
        // stored.
        n = max_bytes;
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(field, bytes.constData(), static_cast<size_t>(n));
    field[n] = '\0';
}

bool RefuseControlCharacters(QLineEdit *edit, int &error_count)
{
    // A copy: the '?' marks appear only in the message, and the edit keeps what was typed.
    QString shown = edit->text();
    bool found = false;
    for (QChar &c : shown)
        if (c.category() == QChar::Other_Control) {
            c = QLatin1Char('?');
            found = true;
        }
    if (!found) return false;
    ++error_count;
    Message(MSG_ERROR, Desk[DESK_CONTROL_CHARS], shown.toLocal8Bit().constData());
    return true;
}

QLineEdit *MakeSizedEdit(QWidget *parent, const char *name, int chars)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // This limit counts characters, not bytes, so StoreTextEdit may still have to cut a text with
    // umlauts.
    e->setMaxLength(chars);
    // Room for at least four digits plus a margin: at 7 pixels a digit, chars = 2 gives 4 * 7 + 16
    // = 44, and the short field may grow to 68 at most.
    int w = e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * (chars < 4 ? 4 : chars) + 16;
    e->setMinimumWidth(w);
    if (chars <= 8) e->setMaximumWidth(w + 24);
    return e;
}

SpinButton::SpinButton(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    UpButton = new QToolButton(this);
    UpButton->setObjectName(QStringLiteral("Up"));
    UpButton->setArrowType(Qt::UpArrow);
    DownButton = new QToolButton(this);
    DownButton->setObjectName(QStringLiteral("Down"));
    DownButton->setArrowType(Qt::DownArrow);
    for (QToolButton *b : {UpButton, DownButton}) {
        // The arrows take no focus themselves, so the pair is a single tab stop and the keys reach
        // keyPressEvent below.
        b->setFocusPolicy(Qt::NoFocus);
        // Holding an arrow down repeats clicked, and with it upClicked or downClicked, so one
        // press can mean many steps.
        b->setAutoRepeat(true);
        b->setFixedSize(20, 12);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(UpButton);
    layout->addWidget(DownButton);
    connect(UpButton, &QToolButton::clicked, this, &SpinButton::upClicked);
    connect(DownButton, &QToolButton::clicked, this, &SpinButton::downClicked);
}

void SpinButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Plus) {
        emit upClicked();
    } else if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Minus) {
        emit downClicked();
    } else {
        // The base class leaves other keys unaccepted, so Tab, Enter and Escape still work in the
        // surrounding dialog.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
