/*
 * Parses integer text into 64-bit values and formats values back as text. toUInt64 skips leading
 * blanks and tabs, then reads hex, binary or octal digits after an &H, &B or &O prefix, or else an
 * optionally signed decimal. It stops at the first character that is not a digit of the base and
 * saturates on overflow. The signed and 32-bit readers reinterpret the bits of that result.
 */
#include "base/Conversions.h"

#include <limits>

namespace Conv {

namespace {

int digitIn(char c, int base)
{
    int d = hexDigit(c);
    return (d >= 0 && d < base) ? d : -1;
}

// Accumulates digits of `base` from position i; saturates on overflow.
quint64 readDigits(QByteArrayView t, qsizetype i, int base, bool *overflow)
{
    constexpr quint64 kMax = std::numeric_limits<quint64>::max();
    quint64 v = 0;
    for (; i < t.size(); ++i) {
        const int d = digitIn(t[i], base);
        if (d < 0)
            break;
        // Checks before multiplying: with v = 1844674407370955161 and d = 6, (kMax - 6) / 10 is
        // 1844674407370955160, so "18446744073709551616" saturates instead of wrapping.
        if (v > (kMax - quint64(d)) / quint64(base)) {
            if (overflow)
                *overflow = true;
            // Consume the rest of the digits; the value stays at the ceiling.
            v = kMax;
            continue;
        }
        if (v != kMax)
            v = v * quint64(base) + quint64(d);
    }
    return v;
}

} // namespace

quint64 toUInt64(QByteArrayView t, bool *overflow)
{
    if (overflow)
        *overflow = false;
    qsizetype i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    // An & followed by any other letter yields 0; a lone trailing & takes the decimal path and
    // reads no digits, which also gives 0. digitIn stops "&B12" at the '2', giving 1.
    if (i + 1 < t.size() && t[i] == '&') {
        switch (t[i + 1]) {
        case 'h':
        case 'H':
            return readDigits(t, i + 2, 16, overflow);
        case 'b':
        case 'B':
            return readDigits(t, i + 2, 2, overflow);
        case 'o':
        case 'O':
            return readDigits(t, i + 2, 8, overflow);
        default:
            return 0;
        }
    }
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        negative = t[i] == '-';
        ++i;
    }
    const quint64 v = readDigits(t, i, 10, overflow);
    // A minus sign negates by unsigned wraparound: "-1" gives 2^64-1, which toInt64 reads as -1
    // and toInt32 truncates to -1.
    return negative ? quint64(0) - v : v;
}

quint64 toUInt64(QStringView text, bool *overflow)
{
    return toUInt64(QByteArrayView(text.toLatin1()), overflow);
}

// clang-format off
qint64 toInt64(QByteArrayView text) { return qint64(toUInt64(text)); }
qint64 toInt64(QStringView text) { return qint64(toUInt64(text)); }
qint32 toInt32(QByteArrayView text) { return qint32(quint32(toUInt64(text))); }
qint32 toInt32(QStringView text) { return qint32(quint32(toUInt64(text))); }
// clang-format on

// clang-format off
QByteArray decimal(qint64 v) { return QByteArray::number(v); }
QByteArray decimalU(quint64 v) { return QByteArray::number(v); }
QByteArray hex(quint64 v) { return QByteArray::number(v, 16).toUpper(); }
QByteArray binary(quint64 v) { return QByteArray::number(v, 2); }
// The cast to quint32 comes before widening, so -1 prints as "FFFFFFFF" rather than sixteen F
// digits.
QByteArray hex32(qint32 v) { return hex(quint32(v)); }
// clang-format on

} // namespace Conv
