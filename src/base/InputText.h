#pragma once
// Rules for what the user types into fields and picks from popups, shared by
// every window that takes such input: the hex fields' filter (the terminal's
// hex send field and the RBT-001 data field take the same text) and the value
// of a popup row (the BlueSMiRF and FB155BC panels).
//
// Hex input: hex digits 0-9 and A-F, blanks and the prefixes "0x" and "&h",
// letters in either case.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace InputText {

// One pass of the hex filter over a text (one byte per Latin-1 character). A
// character is refused when it is left over once every "0x", then every "&h"
// (in what remains), every blank and every digit are taken out; every
// occurrence of a refused character, in either letter case, is then removed
// from the text (a letter of a prefix that the removal breaks goes too).
struct HexPass {
    bool accepted = true; // nothing refused: `text` is the text as given
    QByteArray text;      // accepted: the text; refused: the cleaned text
    bool beep() const { return !accepted; }
};
HexPass filterHex(const QByteArray &text);

// The same pass over a field's text; a character beyond Latin-1 is refused
// like any other that is no hex input.
struct HexFieldPass {
    bool accepted = true;
    QString text;
};
HexFieldPass filterHexField(const QString &text);

// The filter run until it accepts, as a field runs it when the cleaned text
// is put back and raises the next pass: the text the field ends with, and how
// many times it beeped. (A removal can break a prefix and leave a stray
// letter, which the next pass refuses in turn: "&h&" ends empty, two beeps.)
struct SettledHex {
    QByteArray text;
    int beeps = 0;
};
SettledHex settleHex(const QByteArray &text);

// The text without its blanks, then without every "0x", then every "&h"
// (either case): the digits a sender reads in pairs.
QByteArray hexDigitsOnly(QByteArray text);

// Removes every occurrence of `what` from `text`, ignoring ASCII letter case.
void removeAllNoCase(QByteArray &text, QByteArrayView what);

// The value of a popup row: its text before the first ":", the whole row
// when it has none ("0: disable" is "0", "19.2" is "19.2").
QString rowValue(const QString &row);

} // namespace InputText
