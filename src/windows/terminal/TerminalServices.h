#pragma once
// What the terminal reaches outside its own window: the machine's serial
// ports, the controller port saved in the preferences, the controller link,
// the Text Size items of the shared menu bar, the RBT-001 tables and the
// single windows its buttons open. Gathered here so the window's code reads
// as its handlers.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QObject;

namespace TerminalServices {

// --- serial ports ---------------------------------------------------------------------
// The names of the machine's serial ports, in the system's order.
QStringList names();
// The device path of the port of that name, empty when no such port is
// listed now.
QString location(const QString &name);

// --- controller port and link ---------------------------------------------------------------
// A controller port is saved in the preferences.
bool hasControllerPort();
// `name` is the saved controller port.
bool isControllerPort(const QString &name);
// The link is connected on the saved controller port itself (not on a port
// saved before it).
bool linkOnControllerPort();
// A terminal onto the controller port: whether the link is connected there,
// and when it is, the terminal `tw` works through it from now on.
bool linkJoin(QObject *tw);
// Asks the link to open its connection for `tw`; true when it is connected.
bool linkPortOpen(QObject *tw);
// `tw`, a terminal on the controller port, disconnects or closes.
void linkPortClose(QObject *tw);
// Queues bytes on the link for `tw`; a beep when the link refuses them
// (its queue is full).
void linkSend(QObject *tw, const QByteArray &data);
// What the controller sent to `tw` since the last call.
QByteArray linkReadAll(QObject *tw);

// --- menus --------------------------------------------------------------------------------
// Enables the twelve Text Size items.
void enableTextSizeItems();
// The size the Text Size item of that index names (0 when none).
int textSizeOfItem(int index);

// --- other windows ----------------------------------------------------------------------------
void loadRbtTables();
void showMrcWindow();
void showConverter();

} // namespace TerminalServices
