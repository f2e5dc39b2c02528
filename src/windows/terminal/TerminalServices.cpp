/*
 * Routes what the terminal needs from outside its window. Each port query asks
 * SerialPorts::available() afresh, and the controller-port checks read Module1::gPref. The link
 * calls go to Module1::gTw; with no link they do nothing or report false or empty.
 */
#include "windows/terminal/TerminalServices.h"

#include "controller/ControllerLink.h"
#include "base/Conversions.h"
#include "app/Module1.h"
#include "serial/SerialPorts.h"
#include "app/ui/MenuBar1.h"
#include "kit/Beep.h"
#include "prefs/TerminalPreferClass.h"
#include "rbt_tables/RbtModule.h"
#include "windows/converter/BinDecHexWin.h"
#include "windows/mrc/TestWindow.h"

#include <QAction>


namespace TerminalServices {

QStringList names()
{
    QStringList out;
    for (const SerialPortInfo &p : SerialPorts::available())
        out << QString::fromLatin1(p.mName);
    return out;
}

QString location(const QString &name)
{
    // Names are compared as the same bytes SerialPortInfo stores, not as QStrings.
    const QByteArray key = SerialPortInfo::nameBytes(name);
    for (const SerialPortInfo &p : SerialPorts::available())
        if (p.mName == key)
            return SerialPorts::devicePath(p);
    return QString();
}

bool hasControllerPort()
{
    return Module1::gPref && Module1::gPref->mPortInfo.has_value();
}

bool isControllerPort(const QString &name)
{
    return hasControllerPort() && Module1::gPref->mPortInfo->mName == SerialPortInfo::nameBytes(name);
}

bool linkOnControllerPort()
{
    // The link opens the saved port by its device path; open on another
    // path, it talks to another controller.
    return hasControllerPort() && Module1::gTw && Module1::gTw->mConnected
        && Module1::gTw->openPath() == SerialPorts::devicePath(*Module1::gPref->mPortInfo);
}

bool linkJoin(QObject *tw)
{
    if (!linkOnControllerPort())
        return false;
    // The terminal is attached only when the link is already connected on the saved port;
    // otherwise nothing changes.
    Module1::gTw->attachTerminal(tw);
    return true;
}

bool linkPortOpen(QObject *tw)
{
    // The terminal is attached and marked connected only after PortOpen succeeds; a failed open
    // attaches nothing.
    if (!Module1::gTw || !Module1::gTw->PortOpen())
        return false;
    Module1::gTw->attachTerminal(tw);
    Module1::gTw->setConnectedST(true);
    return true;
}

void linkPortClose(QObject *tw)
{
    if (!Module1::gTw)
        return;
    // The terminal is detached before the link is asked to close.
    Module1::gTw->detachTerminal(tw);
    Module1::gTw->PortClose(false);
}

void linkSend(QObject *tw, const QByteArray &data)
{
    if (Module1::gTw && !Module1::gTw->Send(data, tw))
        kt::beep();
}

QByteArray linkReadAll(QObject *tw)
{
    return Module1::gTw ? Module1::gTw->takeTerminalData(tw) : QByteArray();
}

void enableTextSizeItems()
{
    // Covers items 0 to 11; an index with no item is skipped.
    for (int i = 0; i < 12; ++i)
        if (QAction *item = TextSizeMenu(i))
            item->setEnabled(true);
}

int textSizeOfItem(int index)
{
    QAction *item = TextSizeMenu(index);
    // The item's own text is parsed as the size; for example, an item reading "12" gives 12.
    return item ? Conv::toInt32(QStringView(item->text())) : 0;
}

void loadRbtTables()
{
    RbtModule::RbtCmdLoad2();
}

void showMrcWindow()
{
    TestWindow *w = TestWindow::instance();
    // The window is shown, raised and activated, so an existing window comes forward as well as a
    // new one.
    w->show();
    w->raise();
    w->activateWindow();
}

void showConverter()
{
    BinDecHexWin *w = BinDecHexWin::instance();
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace TerminalServices
