#pragma once
// When the terminal reads its port: a short quiet time after the last
// arrival gathers a burst into one chunk, and a deadline after the first
// unread arrival makes sure a device that never pauses is still read.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class ReceiveScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int kQuietMs = 20;    // read this long after the last arrival...
    static constexpr int kDeadlineMs = 60;  // ...but no later than this after the first

    explicit ReceiveScheduler(QObject *parent = nullptr);

    // Input has arrived: (re)start the quiet time, never past the deadline.
    void dataArrived();
    // Forget any pending read (the port closed).
    void cancel();
    bool isPending() const { return mTimer.isActive(); }

    // The one-shot timer that fires the read.
    QTimer *timer() { return &mTimer; }

signals:
    // Time to read what is pending.
    void due();

private:
    QTimer mTimer;
    QElapsedTimer mFirstUnread;
};
