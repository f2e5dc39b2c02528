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
#include <vector>

namespace InputText {

// The hex filter over a text (one byte per Latin-1 character). The verdict:
// the text is taken when nothing is left over once every "0x", then every
// "&h" (in what remains), every blank and every digit are taken out. A
// refused text loses only refused characters, each where it stands; every
// other character stays, the letters of the prefixes that were taken
// included ("0x12x" becomes "0x12"). The next pass always takes the cleaned
// text, so a refusal beeps once.
//
// `before` is the text the field took last, before the edit that made `text`
// (empty: all of `text` is new, and exactly what is left over goes). What is
// left over inside the edit goes. Where the edit breaks a prefix of the text
// around it (a "5" typed between "0" and "x"), the edit goes whole rather
// than the prefix: an edit never changes what the text around it was taken
// as, so never the bytes it sends. Where the edit removed half a prefix
// (deleted or typed over), the other half is left over and goes: it stands
// for no digit.
//
// An edit that put characters in and keeps none of them (a refused key
// typed, alone or over a selection, a paste of refused characters only, a
// digit that would part a prefix) is refused whole: `putInNothing` tells a
// field so, which then keeps the text, the selection and the caret it had
// before the edit. (`text` is still the cleaned text, for a text the program
// set.) What an edit keeps of what it put in replaces what it removed.
struct HexPass {
    bool accepted = true; // nothing refused: `text` is the text as given
    QByteArray text;      // accepted: the text; refused: the cleaned text
    bool putInNothing = false; // refused: the edit keeps nothing it put in
    bool beep() const { return !accepted; }
};
HexPass filterHex(const QByteArray &text, const QByteArray &before = QByteArray());

// The same pass over a field's text; a character beyond Latin-1 is refused
// like any other that is no hex input.
struct HexFieldPass {
    bool accepted = true;
    QString text;
    bool putInNothing = false;
};
HexFieldPass filterHexField(const QString &text, const QString &before = QString());

// The filter run until it accepts, as a field runs it when the cleaned text
// is put back and raises the next pass: the text the field ends with, and how
// many times it beeped (at most once: the cleaned text is taken).
struct SettledHex {
    QByteArray text;
    int beeps = 0;
};
SettledHex settleHex(const QByteArray &text, const QByteArray &before = QByteArray());

// The positions of `text` that the verdict leaves over, in order (none: the
// text is taken).
std::vector<qsizetype> hexLeftovers(QByteArrayView text);

// The text without its blanks, then without every "0x", then every "&h"
// (either case): the digits a sender reads in pairs.
QByteArray hexDigitsOnly(QByteArray text);

// Removes every occurrence of `what` from `text`, ignoring ASCII letter case.
void removeAllNoCase(QByteArray &text, QByteArrayView what);

// The value of a popup row: its text before the first ":", the whole row
// when it has none ("0: disable" is "0", "19.2" is "19.2").
QString rowValue(const QString &row);

} // namespace InputText
