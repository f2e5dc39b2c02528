#include "app/Module1.h"

#include "app/Conversions.h"
#include "prefs/TerminalPreferClass.h"

namespace Module1 {

TerminalPreferClass *gPref = nullptr;
ControllerLink *gTw = nullptr;
QByteArray gEOM;
QByteArray gEOW;

void Init()
{
    // Made once per run; a second call starts from a fresh object.
    delete gPref;
    gPref = new TerminalPreferClass(QStringLiteral("KestroTerminal"), QString());
    gPref->ReadData();
    gEOM = QByteArray("\r");
    gEOW = QByteArray("\r\n");
}

QByteArray FormatHex(qint32 v)
{
    QByteArray s = Conv::hex32(v);
    if (v >= 0 && v < 16)
        s.prepend('0');
    return s;
}

QByteArray HexStr(const QByteArray &s)
{
    QByteArray out;
    out.reserve(s.size() * 2);
    for (char c : s)
        out += FormatHex(quint8(c));
    return out;
}

QByteArray HexStrToAscStr(const QByteArray &s)
{
    QByteArray t = s;
    t.replace(' ', QByteArray());
    t.replace("\r\n", "\r");
    t.replace('\n', '\r');
    t.replace('\r', QByteArray());
    QByteArray out;
    out.reserve(t.size() / 2 + 1);
    for (qsizetype i = 0; i < t.size(); i += 2)
        out += char(Conv::toUInt64(QByteArray("&h") + t.mid(i, 2)) & 0xFF);
    return out;
}

} // namespace Module1
