#include "windows/rbt/core/RbtRequest.h"

#include "rbt_tables/RbtModule.h"

namespace RbtTerm {

namespace {

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool isHexDigit(char c)
{
    const char l = lower(c);
    return (l >= '0' && l <= '9') || (l >= 'a' && l <= 'f');
}

// Removes the blanks and hex prefixes that may stand in typed hex text.
QByteArray withoutPrefixesAndBlanks(QByteArray text)
{
    removeAllNoCase(text, "0x");
    removeAllNoCase(text, "&h");
    removeAllNoCase(text, " ");
    return text;
}

} // namespace

void removeAllNoCase(QByteArray &text, const QByteArray &what)
{
    if (what.isEmpty() || text.size() < what.size())
        return;
    QByteArray out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        bool match = i + what.size() <= text.size();
        for (qsizetype j = 0; match && j < what.size(); ++j)
            match = lower(text.at(i + j)) == lower(what.at(j));
        if (match) {
            i += what.size();
        } else {
            out += text.at(i);
            ++i;
        }
    }
    text = out;
}

DataFilterResult FilterPacketData(const QByteArray &text)
{
    // The field takes hex digits, blanks and the prefixes "0x" and "&h". A
    // character is refused when it is left over once the prefixes (first
    // every "0x", then every "&h" in what remains), the blanks and the digits
    // are taken out; every occurrence of a refused character, in either
    // letter case, is then removed from the text.
    //
    // One pass over the text does the taking out as a chain of three stages:
    // a '0' waits for a following 'x', an '&' waits for a following 'h', and
    // what comes out of the chain is either a blank, a digit or refused.
    bool refused[256] = {};
    bool anyRefused = false;
    auto classify = [&](char c) {
        if (c == ' ' || isHexDigit(c))
            return;
        refused[uchar(lower(c))] = true;
        anyRefused = true;
    };
    bool ampPending = false;  // an '&' that may begin "&h"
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

SettledData SettlePacketData(const QByteArray &text)
{
    // Every refusing pass removes at least one character, so this ends.
    SettledData settled {text, 0};
    for (;;) {
        const DataFilterResult r = FilterPacketData(settled.text);
        if (r.accepted)
            return settled;
        ++settled.beeps;
        settled.text = r.text;
    }
}

RequestTexts CreateRequestCode(qint32 opcode, const QByteArray &lengthText, const QByteArray &packetData)
{
    QByteArray data = withoutPrefixesAndBlanks(packetData);
    // A last single digit is the high digit of a last byte.
    if (data.size() % 2 != 0)
        data += '0';
    const qint32 n = qint32(qMin<qsizetype>(data.size() / 2, 0x7FFFFFFF));

    RequestTexts t;
    t.dataBytes = n;
    t.dataLength = "0x" + RbtModule::ValToHex(n, 2, false) + " (" + lengthText + ")";
    const QByteArray sum = RbtModule::ValToHex(qint32(quint32(0x52) + quint32(opcode) + quint32(n)), 4, false);
    const QByteArray checksum = sum.right(2);
    t.checksum = "0x" + checksum;
    // The length field has two bytes: longer data cannot be sent as one request.
    t.tooLong = n > 0xFFFF;
    if (t.tooLong)
        return t;
    QByteArray request = "02 52 " + RbtModule::ValToHex(opcode, 1, true) + " " + RbtModule::ValToHex(n, 2, true)
        + " " + checksum + " " + data + " 03";
    request.replace("  ", " ");
    t.request = request;
    return t;
}

RequestBytes RequestTextToBytes(const QByteArray &text)
{
    QByteArray hex = text;
    removeAllNoCase(hex, " ");
    removeAllNoCase(hex, "0x");
    removeAllNoCase(hex, "&h");
    RequestBytes out;
    out.bytes = RbtModule::HexToStr(hex);
    if (!out.bytes.isEmpty())
        out.logText = hex;
    return out;
}

} // namespace RbtTerm
