// Read-back rules shared by the parameter editor, its channel page and the GSM/GPRS, tare,
// calibration and coefficient dialogs.
#include "shell_edit.h"

#include <QLineEdit>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

namespace {

// The user's locale must not turn "1.5" into 1: the logger's numbers use a decimal point.
locale_t c_locale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

} // namespace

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
    errno = 0;
    unsigned long long raw = strtoull_l(start, &end, base, c_locale());
    bool negative = false;
    for (const char *p = start; p < end; ++p) {
        if (*p == '-') { negative = true; break; }
        if (*p != ' ' && *p != '\t' && *p != '+') break;
    }
    // A 32-bit conversion: a magnitude beyond 32 bits saturates to all ones (-1 as signed),
    // instead of wrapping into a small, plausible value.
    unsigned long long magnitude = negative ? (0ULL - raw) : raw;
    uint32_t word;
    if (errno == ERANGE || magnitude > 0xFFFFFFFFULL)
        word = 0xFFFFFFFFu;
    else
        word = static_cast<uint32_t>(negative ? (0u - static_cast<uint32_t>(magnitude))
                                              : static_cast<uint32_t>(magnitude));
    int value = static_cast<int32_t>(word);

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
        edit->setText(base == 16 ? QString::asprintf("%X", static_cast<unsigned>(value))
                                 : QString::number(value));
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
