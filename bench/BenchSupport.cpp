/*
 * Reads this process's memory and CPU figures from /proc, makes a raw pseudo-terminal pair,
 * connects a terminal window to its slave side, and runs the real event loop for a set time or
 * until a condition holds. connectedTerminal needs the slave path that openRawPty fills in.
 * closeTerminal undoes both of them and the test port list.
 */
#include "BenchSupport.h"

#include "serial/SerialPorts.h"
#include "windows/terminal/TerminalWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

long procStatusKb(const QByteArray &key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = key + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs makes the kernel start VmHWM again from the current resident size.
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double processCpuSeconds()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line (11 and 12 here).
    if (fields.size() < 13)
        return 0;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    // The two fields count clock ticks, so dividing by ticks per second gives seconds.
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
}

bool openRawPty(RawPty &pty)
{
    char name[256] = {};
    if (openpty(&pty.master, &pty.slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return false;
    }
    termios tio{};
    for (int fd : {pty.master, pty.slave}) {
        // Raw mode on both sides keeps the line discipline from echoing or translating bytes, so
        // the device sees exactly what was sent.
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    pty.slavePath = QString::fromLocal8Bit(name);
    return true;
}

TerminalWindow *connectedTerminal(const RawPty &pty)
{
    // mid(5) drops the first five characters of the path: "/dev/pts/3" becomes the port name
    // "pts/3".
    SerialPorts::setPortsForTesting({SerialPorts::testPort(pty.slavePath.mid(5), pty.slavePath)});
    auto *t = new TerminalWindow;
    t->BaudPM()->setListIndex(13); // 921600
    t->ConnectPB()->click();
    if (!t->mConnected) {
        std::fprintf(stderr, "could not connect to %s\n", qPrintable(pty.slavePath));
        return nullptr;
    }
    return t;
}

void closeTerminal(TerminalWindow *t, RawPty &pty)
{
    t->close();
    // Sending the deferred deletes here lets the window go before its port's descriptors close.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::close(pty.master);
    ::close(pty.slave);
    pty.master = pty.slave = -1;
    SerialPorts::clearPortsForTesting();
}

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void runUntil(const std::function<bool()> &done, int limitMs)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        // The condition is checked only on each 20 ms tick, so the limit can be overrun by up to
        // one tick.
        if (done() || clock.elapsed() > limitMs)
            loop.quit();
    });
    check.start(20);
    loop.exec();
}

} // namespace bench
