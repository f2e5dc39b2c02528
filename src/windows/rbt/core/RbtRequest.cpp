#include "windows/rbt/core/RbtRequest.h"

#include "base/InputText.h"
#include "rbt_tables/RbtModule.h"

namespace RbtTerm {

namespace {

// Removes the blanks and hex prefixes that may stand in typed hex text.
QByteArray withoutPrefixesAndBlanks(QByteArray text)
{
    InputText::removeAllNoCase(text, "0x");
    InputText::removeAllNoCase(text, "&h");
    InputText::removeAllNoCase(text, " ");
    return text;
}

} // namespace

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
    QByteArray request = "02 52 " + RbtModule::ValToHex(opcode, 1, true) + " " + RbtModule::ValToHex(n, 2, true) + " "
        + checksum + " " + data + " 03";
    request.replace("  ", " ");
    t.request = request;
    return t;
}

RequestBytes RequestTextToBytes(const QByteArray &text)
{
    const QByteArray hex = InputText::hexDigitsOnly(text);
    RequestBytes out;
    out.bytes = RbtModule::HexToStr(hex);
    if (!out.bytes.isEmpty())
        out.logText = hex;
    return out;
}

} // namespace RbtTerm
