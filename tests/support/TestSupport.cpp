#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kt::test {

FreshHome::FreshHome()
    : mOldHome(qgetenv("HOME")), mOldXdg(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("HOME", mDir.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
}

FreshHome::~FreshHome()
{
    qputenv("HOME", mOldHome);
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
    for (const char *dir : {"/var/lock", "/run/lock", "/tmp"}) {
        if (::access((QByteArray(dir) + "/LCK.." + name).constData(), F_OK) == 0)
            return true;
    }
    return false;
}
} // namespace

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
        if (!portLockExists(name) || held.size() >= 16)
            break;
        held.emplace_back(master, slave);
    }
    for (const auto &[m, s] : held) {
        ::close(m);
        ::close(s);
    }
    if (master < 0)
        return;
    termios tio {};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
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
    while (mMaster >= 0 && out.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p { mMaster, POLLIN, 0 };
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

void PtyPair::closeMaster()
{
    if (mMaster >= 0)
        ::close(mMaster);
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

QString sourceResources()
{
    return QStringLiteral(KT_TEST_RESOURCES);
}

} // namespace kt::test
