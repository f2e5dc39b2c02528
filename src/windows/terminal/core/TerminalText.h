#pragma once
// The terminal's text rules, free of widgets: the receive buffer's cut, the
// line end a Return key sends, and the hex send field's filter and decoder.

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
// What remains of `text` once every "0x", then every "&h", then every blank,
// then every digit 0-9 and letter A-F is taken out, each removal applied to
// the result of the one before (so "&0xh" leaves nothing). Matching is exact:
// lower-case letters and "0X" / "&H" do not pass.
QString rejectedChars(const QString &text);
// `text` with every occurrence of each character of `rejected` removed.
QString removeChars(const QString &text, const QString &rejected);
// The bytes an accepted text sends: "0x", "&h" and blanks removed, then each
// pair of digits from the start is one byte, a last single digit its own byte.
QByteArray hexSendBytes(const QString &accepted);

} // namespace TerminalText
