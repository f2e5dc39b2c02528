#pragma once
// The arithmetic of the number-base converter: one number shown in binary,
// decimal and hexadecimal, each also with its low eight bits inverted, and
// text turned into the hexadecimal codes of its bytes.
//
// Numbers are unsigned 64-bit values read straight from their digits (never
// through a floating-point number) by Conv::toUInt64. A value beyond 64 bits
// saturates at 2^64 - 1 (18446744073709551615, FFFFFFFFFFFFFFFF); its inverse
// is then 2^64 - 256. Text that is no number, and an empty field, read as 0.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>

namespace BinDecHex {

// The seven rows, top to bottom. Even rows up to Hex hold the plain value,
// the odd ones ("rvrs") the inverted value.
enum Row : int {
    Bin = 0,
    BinRvrs = 1,
    Dec = 2,
    DecRvrs = 3,
    Hex = 4,
    HexRvrs = 5,
    Ascii = 6,
};
constexpr int kRowCount = 7;

using Fields = std::array<QString, kRowCount>;

// A value with its low eight bits inverted (exclusive or with 255 over all
// 64 bits; inverting twice gives the value back).
constexpr quint64 invert(quint64 v)
{
    return v ^ quint64(0xFF);
}

// True for the rows that hold the inverted value.
constexpr bool isInvertedRow(int row)
{
    return row >= Bin && row <= HexRvrs && (row & 1);
}

// The number typed into a numeric row (0 to 5), read in that row's base:
// binary for rows 0 and 1, decimal for 2 and 3, hexadecimal for 4 and 5.
// Leading blanks are skipped; digits are read as far as they go.
quint64 readNumber(int row, QStringView text);

// The plain and the inverted value given by `text` typed into numeric row
// `row`: on a plain row the text is the plain value, on an inverted row it is
// the inverted one.
struct Pair {
    quint64 plain = 0;
    quint64 inverted = 0;
};
Pair pairFrom(int row, QStringView text);

// What numeric row `row` shows for the pair: binary, decimal or upper-case
// hexadecimal digits, no prefix, no leading zeros.
QString numberText(int row, const Pair &p);

// A value in upper-case hexadecimal, with "0" in front until it is at least
// 2 x bytes digits long (never cut).
QByteArray fillHex(qint32 value, qint32 bytes);

// The codes of the bytes of `data`, two hex digits each, and the codes of the
// inverted bytes, no separators.
struct Codes {
    QByteArray codes;
    QByteArray inverted;
};
Codes codesOf(QByteArrayView data);

// The bytes of the text in the "ASCII" row: its UTF-8 encoding (one byte per
// ASCII character, two to four per character beyond).
QByteArray textBytes(QStringView text);

// The conversion run by the button of row `source`: every other field is
// emptied, then numeric rows fill the five other numeric fields and the
// "ASCII" row fills fields 4 and 5 with the codes of its text. The source
// field keeps its text exactly. A source outside 0..6 changes nothing.
Fields convert(int source, const Fields &fields);

} // namespace BinDecHex
