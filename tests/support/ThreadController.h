#pragma once
// A simulated MR-C3024 played on a thread of its own, beside the program's
// event loop: it owns the master side of a pseudo-terminal, reads the
// program's bytes with poll() and answers each command strictly in the order
// it read them, as the controller does. Nothing of it waits for the Qt event
// loop, so an answer can come while the program is still busy with the
// request (the case SimController, which runs on the event loop, cannot
// show).
//
// It parses requests on its own, by the controller's command table:
//   F2/B3/F7 lo hi 00   one byte: memoryValue() of that memory and address
//   D2 no 00            one byte; D7..DB and six 00: six bytes
//   E0/E1/E2 no 00      one byte
//   F4 0B lo hi da da, B4 4B lo hi da da, F8 lo hi da, B1 x, E7/E8/E9/B2 x,
//   EB first n a1..an, E6 no a, E3/E4/E5 no x, FA, FB, FC   no answer
// Position and input answers are a hash of the command, its argument and its
// serial number, so no two answers look alike. A byte that starts no command
// is a free byte: answered with one byte (freeAnswer()) unless switched off.
//
// Timing (setTiming) applies to the commands read from then on: each answer
// is due a delay after its command was read (drawn between the two bounds),
// never before the previous answer has gone; it goes out whole, or a byte at
// a time with a gap between bytes. Commands can be left unanswered
// (setSilentIf). setReading(false) stops reading: the program's bytes wait in
// the controller until it reads again (answers already due still go out).
//
// The line between the program's port and the controller acts as a UART's
// (see LinkLine, which tells it when the program's port opens and closes):
//  - What the program's driver took reaches the controller at the line's
//    rate (ten bits a byte; setLine(0): at once), one byte after the other;
//    setStalled(true) stops it (the controller's XOFF). The bytes wait in the
//    pseudo-terminal meanwhile, as in the driver's queue.
//  - A close flushes the driver: what of that opening had not reached the
//    controller never does.
//  - What the controller sends while the port is closed is lost, and so is
//    what had come and the program had not read when it closed (a
//    pseudo-terminal would keep both for the next opening).
//  - The controller keeps the half of a command it has across a close, as
//    the real one does, until resetParser().
//
// Everything it read and sent is recorded: every command with the exact
// bytes it answered, what of them reached the program's open port, and the
// unasked output, in the order it went out. All accessors are thread-safe
// and return copies.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace kt::test {

class ThreadController {
public:
    using Clock = std::chrono::steady_clock;

    enum class Memory { External, Internal, Sram };
    // The value each simulated address holds: differs between memories and
    // between neighbouring addresses, so a byte of another read shows.
    static quint8 memoryValue(Memory memory, int address);
    static quint8 freeAnswer(quint8 byte) { return quint8(byte ^ 0xA5); }

    struct Timing {
        int delayMinMs = 0;
        int delayMaxMs = 0; // answers due between min and max after the read
        int byteGapUs = 0;  // above 0: a byte at a time, this far apart
    };

    // One entry of what went out, in order: the answer to a command the
    // controller read (or nothing, when it has none or was silent), or output
    // of its own.
    struct Exchange {
        int serial = 0;
        bool unasked = false;
        bool silent = false; // it owes an answer and gave none
        QByteArray request; // the command's bytes (a free byte alone)
        QByteArray answer;  // what it answers, whole
        QByteArray sent;    // what of it has gone out so far
        QByteArray delivered; // of that, what reached the program's open port
        int opening = 0;      // the port's opening in which it was read
        Clock::time_point readAt{};
        Clock::time_point firstAt{}; // first byte out (when sent is not empty)
        Clock::time_point lastAt{};  // last byte out so far
        bool done() const { return sent.size() == answer.size(); }
    };

    // A run of bytes that reached the program's open port, in order.
    struct Arrival {
        int serial;  // the entry of log() it belongs to
        int opening; // the port's opening it came in (1 for the first)
        Clock::time_point at;
        QByteArray bytes;
    };

    explicit ThreadController(quint32 seed = 1);
    ~ThreadController();
    ThreadController(const ThreadController &) = delete;
    ThreadController &operator=(const ThreadController &) = delete;

    bool isValid() const { return mPty.isValid(); }
    QString slavePath() const { return mPty.slavePath(); }
    PtyPair &pty() { return mPty; }

    void setTiming(const Timing &timing);
    Timing timing() const;
    void setSilentIf(std::function<bool(const QByteArray &request)> silent);
    void setAnswerFreeBytes(bool on);
    // Stops (false) or resumes reading the program's bytes.
    void setReading(bool on);
    bool reading() const;
    // Output of its own, behind the answers due before it; returns its
    // entry's serial in log().
    int sendUnasked(const QByteArray &bytes);
    // Forgets the half of a command it holds (a reset of the controller).
    void resetParser();

    // --- the line (normally driven by LinkLine) ---
    // Bits a second of the line from the program (0: its bytes come at once);
    // from then on the port counts as closed until portOpened().
    void setLine(int baud);
    // The controller holds the line (XOFF): nothing more leaves the
    // program's driver until it lets go.
    void setStalled(bool stalled);
    bool stalled() const;
    // The program's port opened.
    void portOpened();
    // The program's port is closing (its descriptor may be closed already).
    void portClosing();
    // Bytes of this opening that have left the program's driver.
    qint64 leftSinceOpen();

    // --- records ---
    QList<Exchange> log() const;
    QByteArray received() const;
    QByteArray sentBytes() const; // everything sent, in order
    QList<Arrival> arrivals() const;
    int openings() const;
    qsizetype receivedCount() const;
    int commandCount() const; // commands (and free bytes) read so far
    // Nothing due to go out (every answer and unasked output sent).
    bool outputIdle() const;
    // Time of the last byte sent (epoch when none).
    Clock::time_point lastOutputAt() const;
    // Bytes read and not yet a whole command.
    QByteArray partial() const;
    // Waits (running the Qt event loop) until the output is idle; false
    // after `ms`.
    bool waitOutputIdle(int ms);
    // Waits until `n` bytes have been read; false after `ms`.
    bool waitReceived(qsizetype n, int ms);

private:
    void run();
    void wake();
    void pullLocked(Clock::time_point now);
    void advanceLocked(Clock::time_point now);
    void takeLocked(Clock::time_point now);
    void retimeWireLocked(Clock::time_point from);
    void loseUnreadLocked(int waitMs);
    void parseLocked(Clock::time_point now);
    void addLocked(const QByteArray &request, const QByteArray &answer, Clock::time_point now);
    void sendDueLocked(Clock::time_point now);
    int timeoutMsLocked(Clock::time_point now) const;
    quint8 hash(quint32 a, quint32 b) const;

    PtyPair mPty;
    int mWake[2] = {-1, -1};
    std::thread mThread;
    std::atomic<bool> mStop{false};

    mutable std::mutex mLock;
    std::mt19937 mRng;
    Timing mTiming;
    std::function<bool(const QByteArray &)> mSilentIf;
    bool mAnswerFree = true;
    bool mReading = true;
    QByteArray mReceived;
    QByteArray mPending;
    QByteArray mSent;
    QList<Exchange> mLog;
    // Entries of mLog still to go out, in order, and when each is due.
    struct Due {
        int index;
        Clock::time_point at;
        int gapUs;
    };
    QList<Due> mDue;
    Clock::time_point mLastOut{};
    bool mWriteBlocked = false; // the program's side takes no more for now
    QList<Arrival> mArrivals;

    // Bytes of the program's taken out of the pseudo-terminal ahead of the
    // line on a line slower than it.
    static constexpr qsizetype kAhead = 32;
    // The line from the program. Positions count the bytes taken from the
    // pseudo-terminal since the start; those before mLeft have reached the
    // controller (or were flushed at a close), mWire holds the rest taken so
    // far, each with the time it reaches the controller.
    std::chrono::nanoseconds mByteTime{0};
    bool mStalled = false;
    bool mOpen = true; // with no line set: a pseudo-terminal's, always there
    int mOpening = 1;
    QByteArray mWire;
    QList<Clock::time_point> mWireAt;
    Clock::time_point mLineFree{}; // when the last byte on the line is through
    qint64 mPulled = 0;
    qint64 mLeft = 0;
    qint64 mOpenedAt = 0; // where the current opening's bytes start
    QByteArray mInbox; // reached the controller, not read yet (not reading)
};

} // namespace kt::test
