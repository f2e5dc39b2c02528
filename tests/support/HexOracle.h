#pragma once
// The hex fields' rule worked out the plain way, for the tests that check
// the program's filter against it: the verdict by the removals one after the
// other, on a list of characters that remember where they stood, and what a
// filtered edit may leave.

#include <QByteArray>
#include <QString>
#include <vector>

namespace kt::test::hex {

// The positions of `text` left over once every "0x", then every "&h", every
// blank and every digit 0-9, A-F are taken out, each removal over the whole
// result of the one before (letters in either case); in order.
std::vector<qsizetype> leftovers(const QString &text);
inline bool accepted(const QString &text) { return leftovers(text).empty(); }
QString withoutPositions(const QString &text, const std::vector<qsizetype> &positions);

// The digits a taken text stands for, in order (what is left once the
// prefixes and blanks are taken out), and the bytes they make: the hex send
// field's (a last single digit its own byte) and the RBT-001 request's data
// (a last single digit the high digit of a byte).
QByteArray digits(const QString &taken);
QByteArray sendBytes(const QString &taken);
QByteArray requestData(const QString &taken);

// One edit of a field that held the taken text `before`: `removed`
// characters at `at` became `inserted`. What the filter may leave of it:
// empty when `after` (with `beeps` beeps) is right, else what is wrong.
//  - A text the verdict takes stays as it is, without a beep.
//  - Else one beep, and the edit's own characters are all that may go,
//    besides what the edit's removal left over of the text around it (half
//    a prefix); what is left is taken.
//  - Where all that is left over stands in what the edit put in, exactly
//    that goes, each where it stands.
//  - An edit that keeps nothing it put in (a refused key over a selection,
//    a paste of refused characters alone) leaves `before` as it was.
QString checkEdit(const QString &before, qsizetype at, qsizetype removed, const QString &inserted,
                  const QString &after, int beeps);

} // namespace kt::test::hex
