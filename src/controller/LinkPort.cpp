/*
 * Forwards each LinkPort call to the SerialConnection it owns and re-emits that connection's
 * signals as the port's own. QtLinkClock keeps time from an elapsed timer started at construction,
 * with one single-shot timer for wake-ups.
 */
#include "controller/LinkPort.h"

#include "serial/SerialConnection.h"

#include <limits>

SerialLinkPort::SerialLinkPort(qint64 queueLimit, QObject *parent)
    : LinkPort(parent)
    , mConn(new SerialConnection(queueLimit, this))
{
    connect(mConn, &SerialConnection::dataAvailable, this, &LinkPort::dataAvailable);
    connect(mConn, &SerialConnection::bytesWritten, this, &LinkPort::bytesWritten);
    // The connection's sender is passed on as the link's const void * sender.
    connect(mConn, &SerialConnection::queuedBytes, this,
            [this](const QByteArray &data, SerialConnection::Sender sender) { emit queuedBytes(data, sender); });
    connect(mConn, &SerialConnection::handedOver, this, &LinkPort::handedOver);
    connect(mConn, &SerialConnection::lost, this, &LinkPort::lost);
}

bool SerialLinkPort::open(const QString &location, const LineSettings &s)
{
    return mConn->open(location, s);
}

void SerialLinkPort::close()
{
    mConn->close();
}

void SerialLinkPort::closeSent()
{
    mConn->closeSent();
}

bool SerialLinkPort::isOpen() const
{
    return mConn->isOpen();
}

void SerialLinkPort::drainOut(int boundMs)
{
    mConn->drainOut(boundMs);
}

QByteArray SerialLinkPort::readAll()
{
    return mConn->readAll();
}

QByteArray SerialLinkPort::readNow()
{
    return mConn->readNow();
}

// The owners list goes unused: the serial connection takes only the data and its sender.
void SerialLinkPort::send(const QByteArray &data, Sender sender, const Owners *)
{
    mConn->send(data, sender);
}

qint64 SerialLinkPort::queued() const
{
    return mConn->queued();
}

qint64 SerialLinkPort::unsentOf(Sender sender) const
{
    return mConn->unsentOf(sender);
}

void SerialLinkPort::dropUnsent(Sender sender)
{
    mConn->dropUnsent(sender);
}

qint64 SerialLinkPort::driverQueue() const
{
    return mConn->driverQueue();
}

bool SerialLinkPort::knowsDriverQueue() const
{
    return mConn->knowsDriverQueue();
}

qint64 SerialLinkPort::leftTotal() const
{
    return mConn->leftTotal();
}

void SerialLinkPort::setPieceSize(qint64 bytes)
{
    mConn->setPieceSize(bytes);
}

QtLinkClock::QtLinkClock()
{
    mClock.start();
    mTimer.setSingleShot(true);
    // onWake may be unset. When it is set, it runs from the timer's timeout on the event loop.
    QObject::connect(&mTimer, &QTimer::timeout, [this] {
        if (onWake)
            onWake();
    });
}

void QtLinkClock::wakeAt(qint64 atMs)
{
    // QTimer takes int milliseconds, so the delay is clamped to 0..INT_MAX. For example, now 1200
    // and atMs 1500 gives 300 ms; a time already past gives 0. Starting again replaces any armed
    // wake-up.
    mTimer.start(int(qBound<qint64>(0, atMs - now(), qint64(std::numeric_limits<int>::max()))));
}
