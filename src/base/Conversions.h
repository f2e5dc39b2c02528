#pragma once
// Number <-> text conversions used by every reader in the program.
//
// Text to number: optional leading blanks, then "&h" (hexadecimal), "&b"
// (binary), "&o" (octal) or a decimal number with an optional sign. Digits
// are read as far as they go; text that starts with no digit reads as 0.
// Values are accumulated straight into an unsigned 64-bit number; a value
// that does not fit saturates at 2^64 - 1 (and `overflow` is set).
//
// Number to text: decimal, upper-case hexadecimal and binary, no prefix and
// no leading zeros ("0" for zero).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace Conv {

// Unsigned reading. A leading '-' on decimal text gives the two's complement
// of the magnitude (so "-1" reads as 2^64 - 1), as a 64-bit machine would.
quint64 toUInt64(QByteArrayView text, bool *overflow = nullptr);
quint64 toUInt64(QStringView text, bool *overflow = nullptr);

// Signed reading: the unsigned value reinterpreted as a signed 64-bit number.
qint64 toInt64(QByteArrayView text);
qint64 toInt64(QStringView text);

// 32-bit reading: the low 32 bits, as a signed number ("&hFFFFFFFF" is -1).
qint32 toInt32(QByteArrayView text);
qint32 toInt32(QStringView text);

QByteArray decimal(qint64 v);
QByteArray decimalU(quint64 v);
QByteArray hex(quint64 v);
QByteArray binary(quint64 v);

// Hex of a signed 32-bit value: a negative value gives the eight digits of
// its two's complement (-1 gives "FFFFFFFF").
QByteArray hex32(qint32 v);

// Value of one hexadecimal digit, or -1.
inline int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace Conv
