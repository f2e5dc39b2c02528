/*
 * Times port reads with one single-shot timer. Each arrival restarts a quiet period of kQuietMs,
 * but the timer is capped so that due fires no later than kDeadlineMs after the first unread
 * arrival.
 */
#include "windows/terminal/core/ReceiveScheduler.h"

ReceiveScheduler::ReceiveScheduler(QObject *parent)
    : QObject(parent)
{
    mTimer.setSingleShot(true);
    mTimer.setTimerType(Qt::PreciseTimer);
    mTimer.setInterval(kQuietMs);
    connect(&mTimer, &QTimer::timeout, this, &ReceiveScheduler::due);
}

void ReceiveScheduler::dataArrived()
{
    if (!mTimer.isActive())
        mFirstUnread.start();
    const qint64 left = kDeadlineMs - mFirstUnread.elapsed();
    mTimer.stop();
    // With arrivals at 0, 15, 30 and 45 ms, left at 45 ms is 15, so due fires at 60 ms rather than
    // 65 ms. A negative left is raised to 0, and the timer then fires at once.
    mTimer.start(int(qBound(qint64(0), left, qint64(kQuietMs))));
}

void ReceiveScheduler::cancel()
{
    mTimer.stop();
}
