#pragma once
// RBT-001 request packets: the request text built from a command and its
// data, and the bytes a request text sends.
//
// Request text: "02 52 ", the opcode, the data length (four digits, low byte
// first), the checksum, the data digits as typed, " 03", single blanks
// between the fields, e.g. "02 52 03 0200 57 1230 03".
//
// Hex prefixes "0x" and "&h" and the digits A to F are recognised in either
// letter case wherever hex text is cleaned here.

#include <QByteArray>

namespace RbtTerm {

// The data field takes hex input by the rule of base/InputText.h
// (InputText::filterHexField).

// The texts the request builder shows for a command (its opcode and its
// length text) and the data field's accepted text.
struct RequestTexts {
    QByteArray dataLength; // "0x" + length, high byte first, + " (" + lengthText + ")"
    QByteArray checksum;   // "0x" + the low 8 bits of 0x52 + opcode + length
    QByteArray request;    // the request text; empty when the data is too long
    qint32 dataBytes = 0;  // the number of data bytes
    bool tooLong = false;  // more than 65535 data bytes: no request can carry them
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

} // namespace RbtTerm
