#pragma once
// The module every window reaches: the program-wide globals and the two
// byte <-> hex conversions of the MR-C3024 window.

#include <QByteArray>

class TerminalPreferClass;
class ControllerLink;

namespace Module1 {

// The one preferences object; made by Init, released at the end of the run.
extern TerminalPreferClass *gPref;
// The controller link, alive from before the first terminal to the end of the run.
extern ControllerLink *gTw;
// gPref as the controller link reads it (made with `new ControllerLink(Module1::preferences)`).
const TerminalPreferClass *preferences();
// Line ends: gEOM is CR, gEOW is CR LF (both empty until Init has run).
extern QByteArray gEOM;
extern QByteArray gEOW;

// Makes the preferences object (writing the defaults when there is no file),
// reads the file and sets the two line ends.
void Init();
// The end of a run: releases the controller link and the preferences object
// (nothing is written) and empties the line ends.
void Release();

// Bytes to hex text, two upper-case digits per byte, no separators.
QByteArray HexStr(const QByteArray &s);
// A byte value as two upper-case digits ("0" in front below 16).
QByteArray FormatHex(qint32 v);
// Hex text to bytes: blanks and line ends are dropped, then every pair of
// characters from the start is one byte (a last single digit is its own byte;
// a pair that is no hex number gives 0).
QByteArray HexStrToAscStr(const QByteArray &s);

} // namespace Module1
