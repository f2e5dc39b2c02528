/*
 * Ties a ThreadController to the link's serial port while this object lives. It sets the line's
 * speed, lends the connection a probe for the driver's queue, and forwards the port opening and
 * closing. The destructor undoes all three, because each lambda captures this.
 */
#include "support/LinkLine.h"

#include "controller/ControllerLink.h"
#include "serial/SerialConnection.h"
#include "support/ThreadController.h"

namespace kt::test {

LinkLine::LinkLine(ControllerLink &link, ThreadController &controller, int baud)
    : mConnection(*link.MySerial)
    , mController(controller)
{
    controller.setLine(baud);
    // What the driver took and has not left yet.
    mConnection.setDriverQueueProbe(
        [this] { return qMax<qint64>(0, mConnection.takenTotal() - mController.leftSinceOpen()); });
    mOpened = QObject::connect(&link, &ControllerLink::connectedChanged, [this](bool connected) {
        if (connected)
            mController.portOpened();
    });
    mClosing = QObject::connect(mConnection.port(), &QIODevice::aboutToClose, [this] { mController.portClosing(); });
    // A port that opened before these connections existed sent no connectedChanged, so the
    // controller hears of it here.
    if (mConnection.isOpen())
        controller.portOpened();
}

LinkLine::~LinkLine()
{
    QObject::disconnect(mOpened);
    QObject::disconnect(mClosing);
    mConnection.setDriverQueueProbe({});
}

} // namespace kt::test
