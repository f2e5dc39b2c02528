/*
 * Test helpers that stand in for the program's surroundings. FreshHome swaps environment variables
 * for one object's life. PtyPair opens a raw pseudo-terminal, keeping a slave descriptor open
 * while the test drives the master side. The remaining helpers make awkward paths and describe
 * them, free blocked FIFO opens, and measure time in a way that a busy machine does not stretch.
 * PtyPair's reads and writes run the Qt event loop while they wait, so a program on the same
 * thread can take or send bytes meanwhile.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kt::test {

FreshHome::FreshHome()
    : mOldHome(qgetenv("HOME"))
    , mOldXdg(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("HOME", mDir.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
}

FreshHome::~FreshHome()
{
    qputenv("HOME", mOldHome);
    // An empty saved value counts as unset, so an XDG_CONFIG_HOME that was set but empty comes
    // back unset.
    if (mOldXdg.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", mOldXdg);
}

namespace {
// A port's lock file, as the serial port class names it: "LCK.." and the
// device path below /dev with "/" made "_" (LCK..pts_5).
bool portLockExists(const char *path)
{
    QByteArray name(path);
    if (name.startsWith("/dev/"))
        name.remove(0, 5);
    name.replace('/', '_');
    // A lock file in any of the three folders counts.
    for (const char *dir : {"/var/lock", "/run/lock", "/tmp"}) {
        if (::access((QByteArray(dir) + "/LCK.." + name).constData(), F_OK) == 0)
            return true;
    }
    return false;
}
} // namespace

QByteArray pattern(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    // Seed 3 gives 3, 10, 17 and so on; byte 36 is (252 + 3) % 251 = 4, and byte i + 251 equals
    // byte i.
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) % 251);
    return b;
}

bool makeUnreadable(const QString &path, const QString &kind, const QByteArray &head)
{
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(native.constData(), 0600) == 0;
    if (kind == QLatin1String("device link"))
        return QFile::link(QStringLiteral("/dev/zero"), path);
    if (kind == QLatin1String("dangling link"))
        return QFile::link(path + QStringLiteral(".gone"), path);
    if (kind == QLatin1String("folder"))
        return QDir().mkpath(path);
    if (kind == QLatin1String("over the cap")) {
        // Sparse: the size is there without the disk space.
        QFile f(path);
        // The head is written first and the file then extended, so it reads as the head followed
        // by zeros up to 16 MiB plus one byte.
        return f.open(QIODevice::WriteOnly) && f.write(head) == head.size() && f.resize(16 * 1024 * 1024 + 1);
    }
    return false;
}

QString describePath(const QString &path)
{
    const QFileInfo info(path);
    // The link target is named even when stat then fails on a dangling link, which gives "link to
    // ... nothing".
    QString d = info.isSymLink() ? QStringLiteral("link to ") + info.symLinkTarget() + QLatin1Char(' ') : QString();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return d + QStringLiteral("nothing");
    d += S_ISFIFO(st.st_mode) ? QStringLiteral("fifo")
        : S_ISDIR(st.st_mode) ? QStringLiteral("folder")
        : S_ISCHR(st.st_mode) ? QStringLiteral("device")
        : S_ISREG(st.st_mode) ? QStringLiteral("file")
                              : QStringLiteral("other");
    d += QStringLiteral(" size %1 changed %2.%3").arg(st.st_size).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            d += QStringLiteral(" begins ") + QString::fromLatin1(f.read(64).toHex());
    }
    return d;
}

FifoWatchdog::FifoWatchdog(const QString &path, int ms)
{
    const QByteArray native = QFile::encodeName(path);
    mThread = std::thread([this, native, ms] {
        std::unique_lock<std::mutex> lock(mLock);
        // The predicate turns true once the destructor sets mStopped, and the thread then ends
        // without opening anything.
        if (mStop.wait_for(lock, std::chrono::milliseconds(ms), [this] { return mStopped; }))
            return;
        mFired = true;
        // With O_NONBLOCK this open fails instead of blocking when no reader waits; with a blocked
        // reader it succeeds, and closing at once lets the reader's open return.
        const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    });
}

FifoWatchdog::~FifoWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStopped = true;
    }
    // mStopped is set under the lock before the notify, so the thread cannot miss it between
    // checking and waiting; join ensures the thread no longer touches members.
    mStop.notify_all();
    mThread.join();
}

PtyPair::PtyPair()
{
    int master = -1, slave = -1;
    char name[256] = {};
    // A pty number freed a moment ago by another test program can still carry
    // that program's port lock, which would make our open fail. Hold such
    // pairs aside (so the number is not handed out again) until a clean one
    // turns up.
    std::vector<std::pair<int, int>> held;
    for (;;) {
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            master = -1;
            break;
        }
        // After sixteen locked pairs the next one is kept even if locked, so the loop ends.
        if (!portLockExists(name) || held.size() >= 16)
            break;
        held.emplace_back(master, slave);
    }
    // Held pairs close only after the search, so their numbers could not be handed out again
    // during it.
    for (const auto &[m, s] : held) {
        ::close(m);
        ::close(s);
    }
    if (master < 0)
        return;
    // Both ends go raw, so bytes pass unchanged with no echo or translation.
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    // A nonblocking master gives EAGAIN instead of hanging when the line is full, which write and
    // sendUnread rely on.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    mMaster = master;
    mSlaveKeeper = slave;
    mSlavePath = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair()
{
    closeMaster();
    closeSlaveKeeper();
}

bool PtyPair::write(const QByteArray &data)
{
    qsizetype done = 0;
    QElapsedTimer t;
    t.start();
    // EAGAIN and EINTR retry after a turn of the event loop, so a program on this thread can drain
    // the line; any other error, or five seconds in all, gives false.
    while (mMaster >= 0 && done < data.size()) {
        const ssize_t n = ::write(mMaster, data.constData() + done, size_t(data.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            if (t.elapsed() > 5000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    return done == data.size();
}

QByteArray PtyPair::read(int count, int timeoutMs)
{
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    // At least as many turns of the event loop as an idle machine makes in
    // that time: on a busy one a turn can take far longer, and a wait that
    // expects nothing to come would otherwise give the program next to no
    // chance to send what it must not.
    const int minTurns = qMax(1, timeoutMs / 5);
    // A 100 ms wait makes at least 20 turns before the deadline may end it.
    for (int turn = 0; mMaster >= 0 && out.size() < count && (!deadline.hasExpired() || turn < minTurns); ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{mMaster, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = ::read(mMaster, buf, sizeof buf);
            if (n > 0)
                out.append(buf, n);
        }
    }
    return out;
}

QByteArray PtyPair::readFor(int timeoutMs)
{
    return read(INT_MAX, timeoutMs);
}

int PtyPair::inputHeld() const
{
    int n = 0;
    // FIONREAD on the kept slave descriptor counts the bytes in its input queue.
    return ::ioctl(mSlaveKeeper, FIONREAD, &n) == 0 ? n : -1;
}

int PtyPair::waitInputHeld(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    int held = inputHeld();
    while (held < count && !deadline.hasExpired()) {
        ::usleep(200);
        held = inputHeld();
    }
    return held;
}

bool PtyPair::outputHeld() const
{
    pollfd p{mSlaveKeeper, POLLOUT, 0};
    // A zero-timeout poll that reports nothing means the slave cannot be written.
    return ::poll(&p, 1, 0) == 0;
}

void PtyPair::closeMaster()
{
    if (mMaster >= 0)
        ::close(mMaster);
    // With -1 a second close does nothing and the read and write loops stop at once.
    mMaster = -1;
}

void PtyPair::closeSlaveKeeper()
{
    if (mSlaveKeeper >= 0)
        ::close(mSlaveKeeper);
    mSlaveKeeper = -1;
}

void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void idleLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Seconds and microseconds are summed separately: 1 s 600000 us of user time and 500000 us of
    // system time give 2.1.
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

namespace {
qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Nanoseconds thread `tid` of this process has waited on a run queue so far
// (the second figure of its schedstat), or -1 when the kernel keeps none.
qint64 runQueueWaitNs(int tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[128] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    unsigned long long run = 0, wait = 0;
    // Only the second of the two leading numbers is returned; a short or unparsable read gives -1.
    if (n <= 0 || std::sscanf(buf, "%llu %llu", &run, &wait) != 2)
        return -1;
    return qint64(wait);
}
} // namespace

void OwnClock::start()
{
    // schedstat counts per thread, so the id is kept and waitedMs reads the thread that started
    // the clock, whichever thread calls it.
    mTid = int(::gettid());
    mWallStartNs = monotonicNs();
    mWaitStartNs = runQueueWaitNs(mTid);
}

qint64 OwnClock::wallMs() const
{
    return (monotonicNs() - mWallStartNs) / 1000000;
}

qint64 OwnClock::waitedMs() const
{
    const qint64 now = runQueueWaitNs(mTid);
    // Without a count, at the start or now, nothing is subtracted and ownMs equals wallMs.
    if (now < 0 || mWaitStartNs < 0)
        return 0;
    return (now - mWaitStartNs) / 1000000;
}

QString OwnClock::describe() const
{
    if (mWaitStartNs < 0)
        return QStringLiteral("%1 ms (this kernel does not count the waits for a processor)").arg(wallMs());
    return QStringLiteral("own %1 ms (wall %2 ms, waited for a processor %3 ms)")
        .arg(ownMs())
        .arg(wallMs())
        .arg(waitedMs());
}

QString sourceResources()
{
    return QStringLiteral(KT_TEST_RESOURCES);
}

} // namespace kt::test
