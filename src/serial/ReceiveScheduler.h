#pragma once
// When the terminal reads its port: a short quiet time after the last
// arrival gathers a burst into one chunk, and a deadline after the first
// unread arrival makes sure a device that never pauses is still read.
//
// With a port to watch (setPort), the port's read notification rests while a
// read is pending: a USB adapter hands data on every millisecond, and a
// wake-up for each would cost more than everything else the terminal does.
// The quiet time is then judged by what waits in the driver: a read comes
// once it has not grown for a quiet time, or at the deadline, and takes
// everything the driver holds. A read at the deadline with bytes still
// coming in means a stream: the next reads then come a deadline apart, with
// no wake-up in between (the view is drawn once per read, ~12 times a
// second), until a read finds nothing waiting.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QSerialPort;
class QSocketNotifier;

class ReceiveScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int kQuietMs = 20;    // read this long after the last arrival...
    static constexpr int kDeadlineMs = 85; // ...but no later than this after the first

    explicit ReceiveScheduler(QObject *parent = nullptr);

    // The port whose arrivals dataArrived() reports; nullptr: none.
    void setPort(QSerialPort *port);

    // Input has arrived: (re)start the quiet time, never past the deadline.
    void dataArrived();
    // Forget any pending read (the port closed).
    void cancel();
    bool isPending() const { return mTimer.isActive(); }

    // The one-shot timer that fires the read.
    QTimer *timer() { return &mTimer; }

signals:
    // Time to read what is pending. With a watched port, what waits in the
    // driver has been taken into the port's buffer before this.
    void due();

private:
    void onTimeout();
    bool pausePort();
    void keepStreaming();
    void resumePort(bool take);
    qint64 waitingInDriver() const;

    QTimer mTimer;
    QElapsedTimer mFirstUnread;
    QPointer<QSerialPort> mPort;
    QPointer<QSocketNotifier> mPaused;
    qint64 mSeen = -1;
    bool mTaking = false;
    bool mStreaming = false;
    QElapsedTimer mBeat;  // the clock of a stream's reads
    qint64 mNextRead = 0; // when the next one is due on it
};
