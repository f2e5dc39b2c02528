#pragma once
// A simulated MR-C3024 on the master side of a pseudo-terminal, for tests.
// It reads the requests the program sends on the slave side, answers them
// as the controller does (memories as byte arrays, motor positions, moves
// recorded) and can be made silent, slow, or to split its replies.
//
// It parses requests on its own (not through the program's table): one-byte
// reads F2/B3/F7 lo hi 00 of its three memories, D2 no 00 and D7..DB group
// reads of its 32 motor positions, EB first n angles... and E6 no angle
// moves (recorded and applied to the positions), E0..E2 no 00 inputs
// (answer: the input number), and the write and control commands (recorded,
// no answer). A byte that starts no command is recorded in unknown().
//
// Replies go out in request order, each `delayMs` after its request was read
// (never before the previous reply), those due together in one write; with
// splitReplies each reply goes out one byte at a time, `splitGapMs` apart. Everything runs on the Qt event loop
// (a socket notifier on the master), so tests just wait with QTRY_* or
// kt::test::spin().

#include "support/TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QElapsedTimer>
#include <QTimer>

class QSocketNotifier;

namespace kt::test {

class SimController : public QObject {
    Q_OBJECT
public:
    explicit SimController(QObject *parent = nullptr);
    ~SimController() override;

    bool isValid() const { return mPty.isValid(); }
    QString slavePath() const { return mPty.slavePath(); }
    PtyPair &pty() { return mPty; }

    // --- switches ---
    bool silent = false;       // read requests, answer nothing
    int delayMs = 0;           // time before each reply
    bool splitReplies = false; // replies one byte at a time
    int splitGapMs = 20;
    // When above 0: every byte goes out on its own, at least this long after
    // the one before (a slow line or a slow controller).
    int byteGapMs = 0;
    // Delay for the next `n` replies only (then delayMs again).
    void delayNext(int n, int ms)
    {
        mDelayCount = n;
        mDelayOnce = ms;
    }
    // Stops reading (requests stay in the line) until set false again.
    void setReading(bool on);

    // --- state ---
    QByteArray external = QByteArray(0x10000, '\0');
    QByteArray internal = QByteArray(0x10000, '\0');
    QByteArray sram = QByteArray(0x10000, '\0');
    QByteArray positions = QByteArray(32, '\0');
    struct Move {
        int first;
        QByteArray angles;
    };
    QList<Move> moves;
    // Every byte read from the program, in order.
    QByteArray received;
    // Commands the controller took (their first bytes), in order.
    QByteArray commands;
    QByteArray unknown;
    int replies = 0; // replies sent

    // Pulls the plug: the master side closes.
    void unplug();
    // Sends bytes to the program unasked.
    void sendRaw(const QByteArray &bytes) { mPty.write(bytes); }
    // Sends `n` bytes of `value` unasked, or as many as the line takes while
    // the program does not read (a pseudo-terminal holds 14 to 20 KB then);
    // returns how many went.
    qsizetype sendUnread(int n, char value);

private:
    void onReadable();
    void parse();
    void queueReply(const QByteArray &reply);
    void sendNext();
    void startTimer();

    PtyPair mPty;
    QSocketNotifier *mNotifier = nullptr;
    QByteArray mPending; // bytes read and not yet parsed
    struct Reply {
        QByteArray bytes;
        qint64 due; // on mClock
    };
    QElapsedTimer mClock;
    QList<Reply> mReplies;
    QByteArray mSending; // the reply going out byte by byte
    QTimer mTimer;
    qint64 mLastByte = -1; // on mClock
    int mDelayCount = 0;
    int mDelayOnce = 0;
};

} // namespace kt::test
