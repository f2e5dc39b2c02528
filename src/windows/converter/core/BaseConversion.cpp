/*
 * Carries out the converter's arithmetic. convert chooses the path by source row: a numeric row is
 * read by readNumber (base prefix plus Conv::toUInt64) into a Pair, and numberText renders each
 * other numeric row from that pair. The "ASCII" row goes through textBytes and codesOf and fills
 * only Hex and HexRvrs.
 */
#include "windows/converter/core/BaseConversion.h"

#include "base/Conversions.h"
#include "rbt_tables/RbtModule.h"

namespace BinDecHex {

namespace {

// The text-to-number prefix that names a numeric row's base.
QStringView prefixOf(int row)
{
    switch (row) {
    case Bin:
    case BinRvrs:
        // Conv::toUInt64 takes the base from these prefixes; decimal rows get no prefix.
        return u"&b";
    case Hex:
    case HexRvrs:
        return u"&h";
    default:
        return u"";
    }
}

QString latin1(const QByteArray &b)
{
    return QString::fromLatin1(b);
}

} // namespace

quint64 readNumber(int row, QStringView text)
{
    // Blanks in front are skipped in every base alike (the decimal reading
    // would skip them anyway; after a prefix they would end the number).
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    // Example: row Hex with "  FF" becomes "&hFF" and reads as 255.
    const QString source = prefixOf(row).toString() + text.mid(i).toString();
    return Conv::toUInt64(QStringView(source));
}

Pair pairFrom(int row, QStringView text)
{
    const quint64 v = readNumber(row, text);
    // Example: "3" typed into DecRvrs gives plain 252 (3 ^ 255) and inverted 3.
    if (isInvertedRow(row))
        return {invert(v), v};
    return {v, invert(v)};
}

QString numberText(int row, const Pair &p)
{
    // Each row shows one half of the pair, chosen by whether the row is inverted.
    const quint64 v = isInvertedRow(row) ? p.inverted : p.plain;
    switch (row) {
    case Bin:
    case BinRvrs:
        return latin1(Conv::binary(v));
    case Dec:
    case DecRvrs:
        return latin1(Conv::decimalU(v));
    case Hex:
    case HexRvrs:
        return latin1(Conv::hex(v));
    default:
        return QString();
    }
}

QByteArray fillHex(qint32 value, qint32 bytes)
{
    return RbtModule::ValToHex(value, bytes, false);
}

Codes codesOf(QByteArrayView data)
{
    Codes c;
    c.codes.reserve(data.size() * 2);
    c.inverted.reserve(data.size() * 2);
    for (const char ch : data) {
        // The quint8 cast keeps bytes above 0x7F at 128..255, so each code and its inverse are
        // exactly two digits; "A" gives "41" and "BE".
        const qint32 b = quint8(ch);
        c.codes += fillHex(b, 1);
        c.inverted += fillHex(b ^ 0xFF, 1);
    }
    return c;
}

QByteArray textBytes(QStringView text)
{
    return text.toUtf8();
}

Fields convert(int source, const Fields &fields)
{
    if (source < 0 || source >= kRowCount)
        return fields;
    Fields out;
    // Rows not written stay as empty QStrings, so an "ASCII" conversion leaves rows 0 to 3 empty.
    out[source] = fields[source];
    if (source == Ascii) {
        const Codes c = codesOf(textBytes(fields[Ascii]));
        out[Hex] = latin1(c.codes);
        out[HexRvrs] = latin1(c.inverted);
        return out;
    }
    const Pair p = pairFrom(source, fields[source]);
    for (int row = Bin; row <= HexRvrs; ++row) {
        if (row != source)
            out[row] = numberText(row, p);
    }
    return out;
}

} // namespace BinDecHex
