#pragma once
// Helpers shared by the test programs: a fresh home folder per test, and a
// pseudo-terminal pair on which the test plays the device.

#include <QByteArray>
#include <QtGlobal>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kt::test {

// Points HOME, XDG_CONFIG_HOME and the Documents folder at a new empty
// folder for as long as the returned object lives.
class FreshHome {
public:
    FreshHome();
    ~FreshHome();
    QString path() const { return mDir.path(); }
    QString configPath() const { return mDir.path() + QStringLiteral("/.config"); }

private:
    QTemporaryDir mDir;
    QByteArray mOldHome, mOldXdg;
};

// A pseudo-terminal pair in raw mode. The program opens slavePath(); the test
// reads and writes the master side.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    bool isValid() const { return mMaster >= 0; }
    QString slavePath() const { return mSlavePath; }
    int masterFd() const { return mMaster; }
    // The slave descriptor the pair holds (the program's tty: its termios
    // shows the line settings the program set).
    int slaveFd() const { return mSlaveKeeper; }

    // Writes all of data to the master (the device "sends").
    bool write(const QByteArray &data);
    // Reads from the master until `count` bytes have arrived or `timeoutMs`
    // passed, running the Qt event loop meanwhile so the program's port
    // can flush (at least timeoutMs / 5 turns of it, however long they take
    // on a busy machine).
    QByteArray read(int count, int timeoutMs = 10000);
    // Reads whatever arrives within timeoutMs (event loop running).
    QByteArray readFor(int timeoutMs);
    // Bytes of the device's that wait in the program's tty, not yet taken
    // by its port (-1 when the tty does not tell).
    int inputHeld() const;
    // Waits, without running the event loop (so the program's port cannot
    // take them), until the program's tty holds at least `count` bytes of
    // input or `timeoutMs` passed; returns what it holds then.
    int waitInputHeld(int count, int timeoutMs = 10000) const;
    // The program's tty holds its output (it has taken in an XOFF): it
    // takes no write.
    bool outputHeld() const;
    // Closes the master: for the program's side this is an unplugged device.
    void closeMaster();
    // Closes the slave descriptor the pair holds to keep the line up.
    void closeSlaveKeeper();

private:
    int mMaster = -1;
    int mSlaveKeeper = -1;
    QString mSlavePath;
};

// `size` bytes of a pattern that repeats every 251 bytes, from `seed` on.
QByteArray pattern(int size, int seed);

// Puts at `path` something that is no readable file of ours (its folder is
// made first): "fifo", "device link" (a link to /dev/zero), "folder",
// "dangling link", or "over the cap" (a regular file one byte larger than the
// program reads, which begins with `head`). False when it cannot be made.
bool makeUnreadable(const QString &path, const QString &kind, const QByteArray &head = {});
// What stands at `path`: its kind, link target, size, time of change and
// first bytes (a FIFO is not opened), to show that nothing touched it.
QString describePath(const QString &path);

// Opens the FIFO at `path` for writing after `ms` milliseconds unless it is
// stopped first: a reader that blocked in opening it is then set free, and
// fired() tells the test that it had to.
class FifoWatchdog {
public:
    FifoWatchdog(const QString &path, int ms);
    ~FifoWatchdog();
    bool fired() const { return mFired; }

private:
    std::mutex mLock;
    std::condition_variable mStop;
    bool mStopped = false;
    std::atomic<bool> mFired{false};
    std::thread mThread;
};

// Runs the event loop for `ms` milliseconds.
void spin(int ms);
// Runs a real event loop for `ms` milliseconds, blocking in poll while idle
// as the program does (spin() keeps the processor busy instead).
void idleLoop(int ms);
// CPU seconds this process has used so far, user and system.
double cpuSeconds();

// A stopwatch for bounds on how long the program takes that must hold on a
// busy machine. Besides wall-clock time it reads how long the thread that
// started it waited for a processor meanwhile (runnable, yet another process
// ran: the kernel's run-queue wait), and ownMs() is the wall-clock time less
// that wait: the time the program ran or chose to wait (a timer, a poll, a
// device). A machine that is busy with other work stretches wallMs(), not
// ownMs(). Where the kernel keeps no such count, ownMs() is wallMs().
class OwnClock {
public:
    OwnClock() { start(); }
    void start();
    qint64 wallMs() const;
    qint64 waitedMs() const;
    qint64 ownMs() const { return qMax<qint64>(0, wallMs() - waitedMs()); }
    // "own 12 ms (wall 340 ms, ...)": for failure messages.
    QString describe() const;

private:
    qint64 mWallStartNs = 0;
    qint64 mWaitStartNs = 0;
    int mTid = 0;
};

// Where the shipped tables live in the source tree.
QString sourceResources();

} // namespace kt::test
