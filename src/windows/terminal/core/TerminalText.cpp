/*
 * Holds the terminal's text rules. It keeps a receive buffer capped to its recent bytes, picks the
 * Return code from the line-end popup and falls back to defaults when the globals are empty. It
 * also recognises line-end keys and decodes the hex send field.
 */
#include "windows/terminal/core/TerminalText.h"

#include "app/Module1.h"
#include "base/InputText.h"
#include "rbt_tables/RbtModule.h"

namespace TerminalText {

void appendReceived(QByteArray &buffer, const QByteArray &chunk)
{
    if (buffer.size() + chunk.size() <= kBufferMax) {
        buffer += chunk;
        return;
    }
    // Keep the last kBufferKeep bytes of buffer + chunk without building the
    // whole joined text first.
    if (chunk.size() >= kBufferKeep) {
        buffer = chunk.right(kBufferKeep);
        return;
    }
    // For a 3000-byte chunk, fromOld is 7000. The last 7000 old bytes plus the chunk then make
    // exactly kBufferKeep bytes.
    const qsizetype fromOld = kBufferKeep - chunk.size();
    buffer = buffer.right(fromOld) + chunk;
}

QByteArray returnCodeForRow(int row, const QByteArray &current)
{
    switch (row) {
    case 0:
        return Module1::gEOW.isEmpty() ? QByteArray("\r\n") : Module1::gEOW;
    case 1:
        return Module1::gEOM.isEmpty() ? QByteArray("\r") : Module1::gEOM;
    case 2:
        return QByteArray("\n");
    default:
        return current;
    }
}

bool isLineEndKey(const QByteArray &key)
{
    return key == "\x03" || key == "\r" || key == "\n" || key == "\r\n";
}

QByteArray hexSendBytes(const QString &accepted)
{
    return RbtModule::HexToStr(InputText::hexDigitsOnly(accepted.toLatin1()));
}

} // namespace TerminalText
