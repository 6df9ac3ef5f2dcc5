/*
 * Turns bytes of unknown encoding into QString, trying UTF-8 first and falling back to a table
 * conversion that accepts any byte. Formatting works on the raw bytes and decodes just the
 * finished text. One invalid byte, from the format or from an argument, therefore puts the whole
 * text on the fallback.
 */
#include "qt_text.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cstdio>
#include <cstring>

namespace qtbridge {
namespace {

// 0x80..0x9F of Windows-1252; the five unassigned bytes keep their Latin-1 meaning.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString from_cp1252(const char *bytes, qsizetype size)
{
    QString s(size, Qt::Uninitialized);
    QChar *out = s.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Byte 0x80 takes entry 0, U+20AC; 0xE9 lies outside the table and stays U+00E9.
        out[i] = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return s;
}

}  // namespace

QString decode(const char *bytes, qsizetype size)
{
    if (!bytes) return QString();
    if (size < 0) size = qsizetype(std::strlen(bytes));
    // Stateless makes a sequence cut off at the end count as an error.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(QByteArrayView(bytes, size));
    return utf8.hasError() ? from_cp1252(bytes, size) : s;
}

QString vformat(const char *format, va_list ap)
{
    if (!format) return QString();
    va_list measure;
    // Measuring uses up its list, so it gets a copy and ap stays fresh for the second pass.
    va_copy(measure, ap);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0) return decode(format);
    // n leaves out the NUL that vsnprintf writes.
    QByteArray text(qsizetype(n) + 1, Qt::Uninitialized);
    std::vsnprintf(text.data(), size_t(text.size()), format, ap);
    return decode(text.constData(), n);
}

QString format(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    QString s = vformat(format, ap);
    va_end(ap);
    return s;
}

}  // namespace qtbridge
