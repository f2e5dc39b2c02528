#pragma once
// The serial line between the controller link's port and a ThreadController
// on the other side of its pseudo-terminal, as a UART's: the connection sees
// the driver's output queue the line leaves behind (what the driver took and
// has not reached the controller yet), a close flushes that queue, and what
// the controller sends while the port is closed, or the program had not read
// when it closed, is lost. The controller keeps the line's state; this ties
// it to the link's port opening and closing.

#include <QMetaObject>

class ControllerLink;
class SerialConnection;

namespace kt::test {

class ThreadController;

class LinkLine {
public:
    // baud 0: the program's bytes reach the controller as soon as the
    // driver takes them.
    LinkLine(ControllerLink &link, ThreadController &controller, int baud);
    ~LinkLine();
    LinkLine(const LinkLine &) = delete;
    LinkLine &operator=(const LinkLine &) = delete;

private:
    SerialConnection &mConnection;
    ThreadController &mController;
    QMetaObject::Connection mOpened;
    QMetaObject::Connection mClosing;
};

} // namespace kt::test
