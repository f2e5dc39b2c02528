#pragma once
// RBT-001 helpers: the hex codec shared by the terminal's hex view and the
// RBT-001 packet terminal.

#include <QByteArray>

namespace RbtModule {

// A value as upper-case hex, padded to two digits per byte and never cut
// (a negative value gives the eight digits of its 32-bit two's complement);
// with `reverse` its two-digit pairs are joined last first.
QByteArray ValToHex(qint32 value, qint32 bytes, bool reverse);
// Bytes to hex text, two digits per byte, no separators.
QByteArray StrToHex(const QByteArray &data);
// Hex text read as little-endian bytes (first pair lowest), modulo 2^32,
// as a signed 32-bit number. With `fromRight` pairs are counted from the end.
qint32 HexToVal(const QByteArray &hex, bool fromRight = false);
// Hex text to bytes, one byte per pair (a last single digit is its own byte).
QByteArray HexToStr(const QByteArray &hex);
// The decimal values of the bytes of hex text, joined with nothing between.
QByteArray HexToValStr(const QByteArray &hex);

} // namespace RbtModule
