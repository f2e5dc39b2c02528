#include "windows/rbt/core/RbtRequest.h"

#include "rbt_tables/RbtModule.h"

namespace RbtTerm {

namespace {

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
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
    // What is left of a copy once everything the field takes is removed are
    // the refused characters.
    QByteArray refused = withoutPrefixesAndBlanks(text);
    for (char d = '0'; d <= '9'; ++d)
        removeAllNoCase(refused, QByteArray(1, d));
    for (char d = 'A'; d <= 'F'; ++d)
        removeAllNoCase(refused, QByteArray(1, d));
    if (refused.isEmpty())
        return {true, text};

    QByteArray cleaned = text;
    for (char c : std::as_const(refused))
        removeAllNoCase(cleaned, QByteArray(1, c));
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
