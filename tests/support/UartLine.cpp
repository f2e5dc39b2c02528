/*
 * Makes a connection on a pseudo-terminal see a UART driver's output queue: take() adds what the
 * connection's takenTotal() grew by since the last look, drain() removes whole bytes of ten bits
 * for the time that has passed, and depth() runs both before it answers the connection's queue
 * probe. Each bytesWritten signal drains, then takes, and the port's aboutToClose empties the
 * queue and restarts the count.
 */
#include "support/UartLine.h"

#include "serial/SerialConnection.h"

namespace kt::test {

UartLine::UartLine(SerialConnection &connection, int baud)
    : mConnection(connection)
    , mBitsPerSecond(qMax(1, baud))
{
    mClock.start();
    mTaken = connection.takenTotal();
    mWritten = QObject::connect(&connection, &SerialConnection::bytesWritten, [this](qint64) {
        drain();
        take();
    });
    mClosing = QObject::connect(connection.port(), &QIODevice::aboutToClose, [this] {
        mDepth = 0;
        mTaken = 0; // a new opening counts from 0
    });
    connection.setDriverQueueProbe([this] {
        ++mLooks;
        return depth();
    });
}

UartLine::~UartLine()
{
    QObject::disconnect(mWritten);
    QObject::disconnect(mClosing);
    mConnection.setDriverQueueProbe({});
}

void UartLine::setStalled(bool stalled)
{
    drain();
    mStalled = stalled;
}

qint64 UartLine::depth()
{
    drain();
    take();
    return mDepth;
}

void UartLine::take()
{
    if (!mConnection.isOpen())
        return;
    const qint64 taken = mConnection.takenTotal();
    mDepth += qMax<qint64>(0, taken - mTaken);
    mTaken = taken;
}

void UartLine::drain()
{
    const qint64 now = mClock.nsecsElapsed();
    // At 9600 bits a second, 2 ms gives 19 bits.
    const qint64 bits = (now - mLastNs) * mBitsPerSecond / 1000000000;
    if (bits <= 0)
        return; // too soon for a bit: the time is kept for the next look
    mLastNs = now;
    // While stalled or empty the time passes unused, and no part of a byte carries over.
    if (mStalled || mDepth == 0) {
        mBits = 0;
        return;
    }
    mBits += bits;
    const qint64 bytes = qMin(mDepth, mBits / 10);
    mDepth -= bytes;
    // The bits of a byte not yet whole carry over: 19 bits with 3 bytes queued send 1 byte and
    // keep 9 bits.
    mBits = mDepth > 0 ? mBits - bytes * 10 : 0;
}

} // namespace kt::test
