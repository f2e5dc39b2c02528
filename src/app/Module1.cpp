/*
 * Init replaces any earlier preferences object before reading its file and then fills the line
 * ends. Release deletes the link and the preferences and resets each pointer to nullptr, so a
 * repeated call does nothing. The three hex helpers pass their work on to RbtModule.
 */
#include "app/Module1.h"

#include "controller/ControllerLink.h"
#include "prefs/TerminalPreferClass.h"
#include "rbt_tables/RbtModule.h"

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

const TerminalPreferClass *preferences()
{
    return gPref;
}

void Release()
{
    delete gTw;
    gTw = nullptr;
    delete gPref;
    gPref = nullptr;
    gEOW.clear();
    gEOM.clear();
}

QByteArray FormatHex(qint32 v)
{
    return RbtModule::ValToHex(v, 1, false);
}

QByteArray HexStr(const QByteArray &s)
{
    return RbtModule::StrToHex(s);
}

QByteArray HexStrToAscStr(const QByteArray &s)
{
    QByteArray t = s;
    // Stripping the separators first turns "41 42\r\n" into "4142" before HexToStr sees it, so
    // spaced or multi-line input still pairs digit by digit.
    t.replace(' ', QByteArray());
    t.replace('\n', QByteArray());
    t.replace('\r', QByteArray());
    return RbtModule::HexToStr(t);
}

} // namespace Module1
