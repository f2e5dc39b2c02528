/*
 * Converts between numbers, raw bytes and hex text for the RBT-001 helpers. Each conversion from
 * hex text works on two-character pairs: `pairs` cuts the text into pairs and `pairValue` reads
 * one pair. `ValToHex` and `StrToHex` produce the hex text.
 */
#include "rbt_tables/RbtModule.h"

#include "base/Conversions.h"

#include <QList>

namespace RbtModule {

namespace {

// The pairs of a text from its first character; an odd tail is one character.
QList<QByteArray> pairs(const QByteArray &s)
{
    QList<QByteArray> out;
    // One slot per pair, plus one for an odd last character.
    out.reserve(s.size() / 2 + 1);
    for (qsizetype i = 0; i < s.size(); i += 2)
        out.append(s.mid(i, 2));
    return out;
}

// A pair read as "&h" text: its hex digits as far as they go ("4g" is 4,
// "g4" is 0). Read in place: long texts are read pair by pair.
quint32 pairValue(QByteArrayView pair)
{
    quint32 v = 0;
    for (const char c : pair) {
        const int d = Conv::hexDigit(c);
        if (d < 0)
            break;
        // A pair has at most two digits, so v stays below 256.
        v = v * 16 + quint32(d);
    }
    return v;
}

} // namespace

QByteArray ValToHex(qint32 value, qint32 bytes, bool reverse)
{
    QByteArray s = Conv::hex32(value);
    // Pads on the left only; a longer text is kept whole. Example: 0x1A2 with bytes 2 gives
    // "01A2", and with reverse gives "A201".
    if (bytes > 0 && s.size() < 2 * qsizetype(bytes))
        s.prepend(QByteArray(2 * qsizetype(bytes) - s.size(), '0'));
    if (!reverse)
        return s;
    QByteArray r;
    r.reserve(s.size());
    const QList<QByteArray> p = pairs(s);
    for (auto it = p.crbegin(); it != p.crend(); ++it)
        r += *it;
    return r;
}

QByteArray StrToHex(const QByteArray &data)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out(data.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) {
        // The cast to quint8 keeps bytes above 0x7F from giving negative table indices.
        const quint8 b = quint8(data[i]);
        out[2 * i] = digits[b >> 4];
        out[2 * i + 1] = digits[b & 0x0F];
    }
    return out;
}

qint32 HexToVal(const QByteArray &hex, bool fromRight)
{
    quint32 sum = 0;
    if (!fromRight) {
        const QList<QByteArray> p = pairs(hex);
        // Only the first four pairs count, first pair lowest: "3412" gives 0x1234.
        for (qsizetype k = 0; k < p.size() && k < 4; ++k)
            sum += pairValue(p[k]) << (8 * k);
    } else {
        for (qsizetype k = 0; k < 4; ++k) {
            const qsizetype end = hex.size() - 2 * k;
            if (end <= 0)
                break;
            // Counts pairs from the end, so an odd leading digit is a pair of one: "23456" gives
            // 0x23456.
            const qsizetype start = qMax<qsizetype>(0, end - 2);
            sum += pairValue(hex.mid(start, end - start)) << (8 * k);
        }
    }
    return qint32(sum);
}

QByteArray HexToStr(const QByteArray &hex)
{
    const QByteArrayView text(hex);
    QByteArray out((text.size() + 1) / 2, Qt::Uninitialized);
    char *d = out.data();
    for (qsizetype i = 0; i < text.size(); i += 2)
        *d++ = char(pairValue(text.sliced(i, qMin<qsizetype>(2, text.size() - i))) & 0xFF);
    return out;
}

QByteArray HexToValStr(const QByteArray &hex)
{
    QByteArray out;
    for (const QByteArray &p : pairs(hex))
        out += QByteArray::number(pairValue(p) & 0xFF);
    return out;
}

} // namespace RbtModule
