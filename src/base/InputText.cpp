#include "base/InputText.h"

#include "base/Conversions.h"

namespace InputText {

namespace {

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace

void removeAllNoCase(QByteArray &text, QByteArrayView what)
{
    if (what.isEmpty() || text.size() < what.size())
        return;
    // Kept characters move down in place (a text of megabytes is filtered
    // at each change of a field).
    const qsizetype n = text.size();
    const qsizetype w = what.size();
    char *d = text.data();
    const char first = lower(what.at(0));
    qsizetype out = 0;
    qsizetype i = 0;
    while (i < n) {
        bool match = lower(d[i]) == first && i + w <= n;
        for (qsizetype j = 1; match && j < w; ++j)
            match = lower(d[i + j]) == lower(what.at(j));
        if (match) {
            i += w;
        } else {
            d[out++] = d[i++];
        }
    }
    text.truncate(out);
}

HexPass filterHex(const QByteArray &text)
{
    // One pass over the text does the taking out as a chain of three stages:
    // a '0' waits for a following 'x', an '&' waits for a following 'h', and
    // what comes out of the chain is either a blank, a digit or refused.
    bool refused[256] = {};
    bool anyRefused = false;
    auto classify = [&](char c) {
        if (c == ' ' || Conv::hexDigit(c) >= 0)
            return;
        refused[uchar(lower(c))] = true;
        anyRefused = true;
    };
    bool ampPending = false; // an '&' that may begin "&h"
    auto afterZeroX = [&](char c) {
        if (ampPending) {
            ampPending = false;
            if (lower(c) == 'h')
                return;
            classify('&');
        }
        if (c == '&')
            ampPending = true;
        else
            classify(c);
    };
    bool zeroPending = false; // a '0' that may begin "0x"
    for (const char c : text) {
        if (zeroPending) {
            zeroPending = false;
            if (lower(c) == 'x')
                continue;
            afterZeroX('0');
        }
        if (c == '0')
            zeroPending = true;
        else
            afterZeroX(c);
    }
    if (zeroPending)
        afterZeroX('0');
    if (ampPending)
        classify('&');

    if (!anyRefused)
        return {true, text};
    QByteArray cleaned;
    cleaned.reserve(text.size());
    for (const char c : text)
        if (!refused[uchar(lower(c))])
            cleaned += c;
    return {false, cleaned};
}

HexFieldPass filterHexField(const QString &text)
{
    // A character beyond Latin-1 reads as '?', which is refused: it stays in
    // its place (so it parts a "0" from an "x") and goes with every '?'.
    QByteArray latin(text.size(), Qt::Uninitialized);
    char *d = latin.data();
    const QChar *u = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i)
        d[i] = u[i].unicode() > 0xFF ? '?' : char(u[i].unicode());
    const HexPass pass = filterHex(latin);
    if (pass.accepted)
        return {true, text};
    return {false, QString::fromLatin1(pass.text)};
}

SettledHex settleHex(const QByteArray &text)
{
    // Every refusing pass removes at least one character, so this ends.
    SettledHex settled{text, 0};
    for (;;) {
        const HexPass pass = filterHex(settled.text);
        if (pass.accepted)
            return settled;
        ++settled.beeps;
        settled.text = pass.text;
    }
}

QByteArray hexDigitsOnly(QByteArray text)
{
    removeAllNoCase(text, " ");
    removeAllNoCase(text, "0x");
    removeAllNoCase(text, "&h");
    return text;
}

QString rowValue(const QString &row)
{
    const qsizetype colon = row.indexOf(QLatin1Char(':'));
    return colon < 0 ? row : row.left(colon);
}

} // namespace InputText
