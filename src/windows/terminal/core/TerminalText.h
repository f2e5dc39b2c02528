#pragma once
// The terminal's text rules, free of widgets: the receive buffer's cut, the
// line end a Return key sends, and the hex send field's decoder.

#include <QByteArray>
#include <QString>

namespace TerminalText {

// --- Receive buffer -----------------------------------------------------------
// After a received chunk a buffer longer than kBufferMax bytes keeps only its
// last kBufferKeep bytes.
constexpr qsizetype kBufferMax = 20000;
constexpr qsizetype kBufferKeep = 10000;

// Appends a received chunk to the buffer and applies the cut.
void appendReceived(QByteArray &buffer, const QByteArray &chunk);

// --- Line ends ------------------------------------------------------------------
// The Return code for a row of the line-end popup: 0 CR LF, 1 CR, 2 LF; any
// other row keeps `current`.
QByteArray returnCodeForRow(int row, const QByteArray &current);
// Whether a typed key stands for a line end: Enter (3), CR, LF or CR LF.
bool isLineEndKey(const QByteArray &key);

// --- Hex send field -------------------------------------------------------------
// The field takes hex input by the same rule as the RBT-001 data field
// (InputText::filterHexField in base/InputText.h).
//
// The bytes an accepted text sends, as the RBT-001 sender reads hex text
// (InputText::hexDigitsOnly): blanks and prefixes dropped in either case,
// each pair of digits from the start one byte, a last single digit its own
// byte.
QByteArray hexSendBytes(const QString &accepted);

} // namespace TerminalText
