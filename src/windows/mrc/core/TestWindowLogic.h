#pragma once
// What the MR-C3024 command-test window reads and shows, without widgets:
// the MOVE line, the number bases of the memory-read fields, the template
// list, the hex dump of a reply, the calculator and the port line.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class TerminalPreferClass;

namespace TestWindowLogic {

// --- MOVE ---------------------------------------------------------------------------
struct MoveGroup {
    const char *name; // the line's text before its first comma
    int first;
    int count;
};
// "MOVE G8A" 0,8 ... "MOVE G24" 0,24, in the window's order.
const QList<MoveGroup> &moveGroups();

struct MoveLine {
    int first = 0;
    int count = 0;
    QByteArray values;
};
// A MOVE line: the name is the line up to its first comma (the whole line
// without one), compared exactly, nothing trimmed; values is the rest after
// the comma as typed (the whole line without one). No group when the name
// is not in the table.
std::optional<MoveLine> readMoveLine(const QByteArray &line);

// --- memory reads -------------------------------------------------------------------
// The base captions and the menu rows of the two base buttons, row i sets
// caption i.
const QStringList &baseCaptions(); // "Bin" "Oct" "Dec" "Hex"
const QStringList &baseMenuRows(); // "Binary" "Octal" "Decimal" "Hexadecimal"
// The caption a menu row sets; the current caption for any other row.
QString captionForRow(int row, const QString &current);
// The prefix a caption puts before its field: "&b", "&o", "&h", or none.
QByteArray basePrefix(const QString &caption);
// A field read with its button's base, as a signed 32-bit number (0 for
// text that is no number).
qint32 readField(const QString &text, const QString &caption);

// The memories of the memory popup, row by row.
const QStringList &memoryRows();

// Read POS: the first group (0 with G8, else 4) and whether a group is the
// last of its run (2, 7).
int firstMotorGroup(bool g8);
bool isLastMotorGroup(int group);

// --- templates ----------------------------------------------------------------------
// The 33 rows of the template picker.
const QStringList &templateRows();
// What choosing a row puts into the Data field: the text after the first
// " = " (up to a second one), empty for a row without.
QString templateData(const QString &row);

// --- Send Data ----------------------------------------------------------------------
// The bytes of the Data field: blanks and line ends dropped, each pair of
// hex digits (either case) one byte, an odd last digit a byte of its own.
// Nothing (nullopt) when anything else is left, such as a template's "Lo":
// such a line is not sent at all rather than sent with zero bytes in its
// place. An empty line gives an empty array.
std::optional<QByteArray> dataBytes(const QString &text);

// --- result view ----------------------------------------------------------------------
// A hex dump: `perLine` bytes to a line as upper-case pairs separated by
// `spacer`, an extra `filler` between groups of `perGroup`, each line
// starting with `lineStart`, lines joined by `lineEnd` (no line end after the
// last). Nothing for no bytes.
QByteArray hexDump(const QByteArray &bytes, int perLine, int perGroup, const QByteArray &lineStart,
                   const QByteArray &lineEnd, const QByteArray &spacer, const QByteArray &filler);
// The result view's form: a CR, then the dump of eight to a line in groups
// of four.
QByteArray resultDump(const QByteArray &bytes, const QByteArray &eom);

// --- calculator -----------------------------------------------------------------------
// Decimal (or "&h"/"&b"/"&o") text to two hex digits of its low byte.
QString decToHex(const QString &dec);
// Hex text to decimal ("0" for text that is no number).
QString hexToDec(const QString &hex);

// --- port line ------------------------------------------------------------------------
// The saved controller port's name, with " / Wirelessly" (type 1) or
// " / BlueSMiRF" (type 2); empty with no saved port or no preferences.
QString portLine(const TerminalPreferClass *pref);

} // namespace TestWindowLogic
