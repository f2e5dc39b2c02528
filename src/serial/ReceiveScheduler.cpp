#include "serial/ReceiveScheduler.h"

#include <QSerialPort>
#include <QSocketNotifier>

#include <sys/ioctl.h>

ReceiveScheduler::ReceiveScheduler(QObject *parent)
    : QObject(parent)
{
    mTimer.setSingleShot(true);
    mTimer.setTimerType(Qt::PreciseTimer);
    mTimer.setInterval(kQuietMs);
    mBeat.start();
    connect(&mTimer, &QTimer::timeout, this, &ReceiveScheduler::onTimeout);
}

void ReceiveScheduler::setPort(QSerialPort *port)
{
    resumePort(false);
    mPort = port;
}

void ReceiveScheduler::dataArrived()
{
    if (mTaking)
        return; // the read that is under way takes it
    const bool first = !mTimer.isActive();
    if (first)
        mFirstUnread.start();
    if (pausePort()) {
        if (first) {
            mSeen = waitingInDriver();
            mTimer.start(kQuietMs);
        }
        return;
    }
    const qint64 left = kDeadlineMs - mFirstUnread.elapsed();
    mTimer.stop();
    mTimer.start(int(qBound(qint64(0), left, qint64(kQuietMs))));
}

void ReceiveScheduler::onTimeout()
{
    if (mStreaming) {
        // A stream that runs is read at a steady pace, one wake-up a read.
        if (waitingInDriver() <= 0) {
            // It has ended: the next arrival starts afresh.
            mStreaming = false;
            resumePort(false);
            return;
        }
        resumePort(true);
        emit due();
        keepStreaming();
        return;
    }
    if (mPaused) {
        const qint64 waiting = waitingInDriver();
        const qint64 left = kDeadlineMs - mFirstUnread.elapsed();
        if (waiting != mSeen && left > 0) {
            // Still arriving: wait for a quiet time, never past the deadline.
            mSeen = waiting;
            mTimer.start(int(qMin<qint64>(left, kQuietMs)));
            return;
        }
        // Read at the deadline while bytes still come in: a stream.
        const bool stream = waiting != mSeen;
        resumePort(true);
        emit due();
        if (stream)
            keepStreaming();
        return;
    }
    emit due();
}

void ReceiveScheduler::keepStreaming()
{
    if (!pausePort()) {
        mStreaming = false;
        return;
    }
    // Reads keep a steady beat: a late one (a busy moment) does not push
    // the ones after it, and a long stall does not make them bunch up.
    const qint64 now = mBeat.elapsed();
    mNextRead = mStreaming ? mNextRead + kDeadlineMs : now + kDeadlineMs;
    mNextRead = qMax(mNextRead, now + kDeadlineMs / 2);
    mStreaming = true;
    mTimer.start(int(mNextRead - now));
}

void ReceiveScheduler::cancel()
{
    mTimer.stop();
    mStreaming = false;
    resumePort(false);
}

bool ReceiveScheduler::pausePort()
{
    if (!mPort || !mPort->isOpen())
        return false;
    if (mPaused && mPaused->isEnabled())
        mPaused = nullptr; // the port took its notification back (a read of its own)
    if (!mPaused) {
        // The port's own read notifier (its child while the port is open).
        const auto handle = mPort->handle();
        for (QSocketNotifier *n : mPort->findChildren<QSocketNotifier *>()) {
            if (n->type() == QSocketNotifier::Read && n->socket() == handle && n->isEnabled()) {
                n->setEnabled(false);
                mPaused = n;
                break;
            }
        }
    }
    return mPaused != nullptr;
}

void ReceiveScheduler::resumePort(bool take)
{
    if (!mPaused)
        return;
    QSocketNotifier *n = mPaused;
    mPaused = nullptr;
    n->setEnabled(true);
    if (!take || !mPort || !mPort->isOpen())
        return;
    // Everything the driver holds goes into the port's buffer (and through
    // its readyRead to whoever reads it) before the read. The port is asked
    // only while the driver holds bytes: a wait that finds nothing costs a
    // poll and reports a timeout.
    mTaking = true;
    while (mPort && mPort->isOpen() && waitingInDriver() > 0 && mPort->waitForReadyRead(0)) {
    }
    mTaking = false;
    if (mPort && mPort->error() == QSerialPort::TimeoutError)
        mPort->clearError();
}

qint64 ReceiveScheduler::waitingInDriver() const
{
    int n = -1;
    if (!mPort || !mPort->isOpen() || ::ioctl(int(mPort->handle()), FIONREAD, &n) != 0)
        return -1;
    return n;
}
