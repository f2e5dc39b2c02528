#pragma once
// RBT-001 request packets: the data field's filter, the request text built
// from a command and its data, and the bytes a request text sends.
//
// Request text: "02 52 ", the opcode, the data length (four digits, low byte
// first), the checksum, the data digits as typed, " 03", single blanks
// between the fields, e.g. "02 52 03 0200 57 1230 03".
//
// Hex prefixes "0x" and "&h" and the digits A to F are recognised in either
// letter case wherever hex text is cleaned here.

#include <QByteArray>

namespace RbtTerm {

// One pass of the data field's filter over the field's text. The field takes
// hex digits, blanks and the prefixes "0x" and "&h"; every other character is
// removed, every occurrence of it.
struct DataFilterResult {
    bool accepted = true;  // nothing refused: `text` is the field's text
    QByteArray text;       // accepted: the text; refused: the cleaned text to
                           // put back into the field (which filters it again)
    bool beep() const { return !accepted; }
};
DataFilterResult FilterPacketData(const QByteArray &text);

// The filter run until it accepts, as the field's own change events run it
// when the cleaned text is put back: the text the field ends with, and how
// many times it beeped. (A removal can break a prefix and leave a stray
// letter, which the next pass refuses in turn: "&h&" ends empty, two beeps.)
struct SettledData {
    QByteArray text;
    int beeps = 0;
};
SettledData SettlePacketData(const QByteArray &text);

// The texts the request builder shows for a command (its opcode and its
// length text) and the data field's accepted text.
struct RequestTexts {
    QByteArray dataLength;  // "0x" + length, high byte first, + " (" + lengthText + ")"
    QByteArray checksum;    // "0x" + the low 8 bits of 0x52 + opcode + length
    QByteArray request;     // the request text; empty when the data is too long
    qint32 dataBytes = 0;   // the number of data bytes
    bool tooLong = false;   // more than 65535 data bytes: no request can carry them
};
// The caller needs a command: with none chosen it should build nothing.
RequestTexts CreateRequestCode(qint32 opcode, const QByteArray &lengthText, const QByteArray &packetData);

// What the sender makes of a request text: the text without blanks, "0x"
// and "&h" (what the packet log shows), and its bytes (each pair of
// characters one byte, read as a hex number, 0 when it is none; a last single
// character its own byte). Empty bytes: nothing is to be logged or sent.
struct RequestBytes {
    QByteArray logText;
    QByteArray bytes;
};
RequestBytes RequestTextToBytes(const QByteArray &text);

// Removes every occurrence of `what` from `text`, ignoring ASCII letter case.
void removeAllNoCase(QByteArray &text, const QByteArray &what);

} // namespace RbtTerm
