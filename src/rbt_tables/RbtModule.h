#pragma once
// RBT-001 helpers: the hex codec shared by the terminal's hex view and the
// RBT-001 packet terminal.

#include "base/PackedByteList.h"
#include "rbt_tables/RbtCmdClass.h"

#include <QByteArray>
#include <QList>
#include <memory>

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

// --- Reference tables -----------------------------------------------------
// Read from the resources folder (base/Resources.h) when a terminal first opens
// an RBT-001 window. A table file is read only when it is a regular file of
// at most 16 MB; anything else reads as a missing file.

// The command records. Element 0 is always empty (nullptr); loaded commands
// follow from index 1 in the order of the command reference. Commands count as
// loaded when the list holds two or more elements.
extern QList<std::shared_ptr<RbtCmdClass>> gRbtCmd;
// The lines of the opcode table (packed: a file of bare line ends holds
// millions of them).
extern kt::PackedByteList gRbtOpc;
// Line k is the text of generic status code k. Always at least 57 lines once
// loaded: codes the table lacks have empty texts. At most 256: a status code
// is one byte.
extern QList<QByteArray> gRbtGnrErr;

// Fills the three tables from the cached texts; does nothing while commands
// are loaded.
void RbtCmdLoad2();
// "REQ" 0x52, "CFM" 0x43, "IND" 0x69, "RES" 0x72, anything else 0.
qint32 RbtTypeStrToVal(const QByteArray &text);

// The text of generic status code k, empty when the table has no such line.
QByteArray GenericErrorText(qsizetype code);

// Forgets the cached file texts and the loaded tables, so that a test can
// load other fixtures.
void resetTablesForTesting();

} // namespace RbtModule

// Whole texts of the four table files in the resources folder, read at the
// first call only and kept for the run; empty when a file is missing or cannot
// be read. The bytes are those stored (lines end with CR).
QByteArray RbtCmdRef2();
QByteArray RbtOpcode();
QByteArray RbtGenericErrorCodes();
QByteArray RbtACLErrorCodes();
