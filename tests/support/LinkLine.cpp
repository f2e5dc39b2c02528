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
    mConnection.setDriverQueueProbe([this] {
        const qint64 taken = mConnection.takenTotal();
        mTakenAtLook = taken;
        return qMax<qint64>(0, taken - mController.leftSinceOpen());
    });
    mOpened = QObject::connect(&link, &ControllerLink::connectedChanged, [this](bool connected) {
        if (connected) {
            mTakenAtLook = -1;
            mController.portOpened();
        }
    });
    mClosing = QObject::connect(mConnection.port(), &QIODevice::aboutToClose, [this] { closing(); });
    if (mConnection.isOpen())
        controller.portOpened();
}

LinkLine::~LinkLine()
{
    QObject::disconnect(mOpened);
    QObject::disconnect(mClosing);
    mConnection.setDriverQueueProbe({});
}

void LinkLine::closing()
{
    // A close that drops the driver's queue asks for its depth just before
    // it empties Qt's own buffer, which makes the count of bytes handed over
    // that Qt then gives look as if the driver had taken them; the look
    // tells what it had taken.
    qint64 taken = mConnection.takenTotal();
    if (mTakenAtLook >= 0)
        taken = qMin(taken, mTakenAtLook);
    mTakenAtLook = -1;
    mController.portClosing(taken);
}

} // namespace kt::test
