#include "windows/terminal/core/TerminalText.h"

#include <algorithm>

#include "app/Module1.h"
#include "windows/rbt/core/RbtRequest.h"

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

HexFieldPass filterHexField(const QString &text)
{
    // Straight to bytes (a field may hold megabytes): characters beyond
    // Latin-1 are left out, and the text is refused for them.
    const bool wide = std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() > 0xFF; });
    QByteArray latin;
    if (!wide) {
        latin = text.toLatin1();
    } else {
        for (QChar ch : text)
            if (ch.unicode() <= 0xFF)
                latin += char(ch.unicode());
    }
    const RbtTerm::DataFilterResult r = RbtTerm::FilterPacketData(latin);
    if (r.accepted && !wide)
        return {true, text};
    return {false, QString::fromLatin1(r.text)};
}

QByteArray hexSendBytes(const QString &accepted)
{
    return RbtTerm::RequestTextToBytes(accepted.toLatin1()).bytes;
}

} // namespace TerminalText
