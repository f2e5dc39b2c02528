#include "support/UartLine.h"

#include "serial/SerialConnection.h"

namespace kt::test {

UartLine::UartLine(SerialConnection &connection, int baud)
    : mConnection(connection)
    , mBitsPerSecond(qMax(1, baud))
{
    mClock.start();
    mWritten = QObject::connect(&connection, &SerialConnection::bytesWritten, [this](qint64 n) {
        drain();
        mDepth += n;
    });
    connection.setDriverQueueProbe([this] {
        ++mLooks;
        return depth();
    });
}

UartLine::~UartLine()
{
    QObject::disconnect(mWritten);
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
    return mDepth;
}

void UartLine::drain()
{
    const qint64 now = mClock.nsecsElapsed();
    const qint64 bits = (now - mLastNs) * mBitsPerSecond / 1000000000;
    if (bits <= 0)
        return; // too soon for a bit: the time is kept for the next look
    mLastNs = now;
    if (mStalled || mDepth == 0) {
        mBits = 0;
        return;
    }
    mBits += bits;
    const qint64 bytes = qMin(mDepth, mBits / 10);
    mDepth -= bytes;
    mBits = mDepth > 0 ? mBits - bytes * 10 : 0;
}

} // namespace kt::test
