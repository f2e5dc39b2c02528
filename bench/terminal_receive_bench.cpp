// Receive benchmark of the terminal window.
//
// Opens a pseudo-terminal pair, drives a real TerminalWindow (offscreen) on
// its slave side and feeds the master side from a second thread with paced
// streams (115200 and 921600 baud equivalents, 300 KB/s) and an unpaced one,
// each for the given number of seconds. For each stream it prints the bytes
// sent, the bytes the terminal received (counted as its bound RBT-001 window
// would see them), the longest interval between two redraws of the text
// view and how many intervals passed 100 ms, the worst lateness of a 10 ms
// probe timer on the event loop, CPU seconds of the event-loop thread per MB
// received, and the resident memory (after opening, after a warm-up of 2 s,
// at the end, and its peak).
//
//   bench_terminal_receive [seconds per stream, default 10] [stream name...]
//   stream names: 115200 921600 300k unpaced

#include "app/Module1.h"
#include "app/SerialPorts.h"
#include "windows/terminal/TerminalUtility.h"
#include "windows/terminal/TerminalWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// CPU time of the calling thread: the terminal's event-loop thread, not the
// thread that plays the device.
double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Current and peak resident memory in KB, from /proc.
void rssKb(long &now, long &peak)
{
    now = peak = 0;
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            now = line.mid(6).trimmed().split(' ').value(0).toLong();
        else if (line.startsWith("VmHWM:"))
            peak = line.mid(6).trimmed().split(' ').value(0).toLong();
    }
}

// Counts what the terminal hands to its bound RBT-001 window: every chunk it
// received, whole.
class CountingUtility : public QWidget, public TerminalUtility {
public:
    CountingUtility() : TerminalUtility(TerminalUtility::Rbt) {}
    QWidget *utilityWindow() override { return this; }
    void SetReceiveData(const QByteArray &chunk) override
    {
        received += chunk.size();
        if (!chunk.isEmpty())
            ++chunks;
    }
    qint64 received = 0;
    qint64 chunks = 0;
};

struct Stream {
    const char *name;
    double bytesPerSecond; // 0: unpaced
};

struct Result {
    qint64 sent = 0;
    qint64 received = 0;
    qint64 chunks = 0;
    qint64 redraws = 0;
    qint64 longestRedrawGapMs = 0;
    qint64 gapsOver100 = 0;
    qint64 worstLatenessMs = 0;
    double cpuPerMb = 0;
    long rssStartKb = 0, rssWarmKb = 0, rssEndKb = 0, rssPeakKb = 0;
    bool drained = false;
};

Result runStream(const Stream &s, int seconds)
{
    Result r;
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return r;
    }
    termios tio {};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    // Non-blocking: the device thread must never sit in write() while the
    // terminal, waiting for that thread to end, reads nothing.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    const QString path = QString::fromLocal8Bit(name);
    SerialPorts::setPortsForTesting({SerialPorts::testPort(path.mid(5), path)});
    auto *t = new TerminalWindow;
    t->BaudPM()->setListIndex(13);
    t->ConnectPB()->click();
    if (!t->mConnected) {
        std::fprintf(stderr, "could not connect to %s\n", name);
        return r;
    }
    CountingUtility counter;
    counter.bindTo(t);

    QElapsedTimer clock;
    qint64 lastRedraw = -1;
    bool streaming = true;
    QObject::connect(t->ResEF(), &kt::EditField::TextChange, t, [&] {
        const qint64 now = clock.elapsed();
        ++r.redraws;
        if (streaming && lastRedraw >= 0) {
            r.longestRedrawGapMs = qMax(r.longestRedrawGapMs, now - lastRedraw);
            if (now - lastRedraw > 100)
                ++r.gapsOver100;
        }
        lastRedraw = now;
    });
    QTimer warm;
    warm.setSingleShot(true);
    QObject::connect(&warm, &QTimer::timeout, [&] {
        long peak = 0;
        rssKb(r.rssWarmKb, peak);
    });
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    qint64 lastProbe = -1;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastProbe >= 0)
            r.worstLatenessMs = qMax(r.worstLatenessMs, now - lastProbe - 10);
        lastProbe = now;
    });

    long peakIgnored = 0;
    rssKb(r.rssStartKb, peakIgnored);
    const double cpu0 = cpuSeconds();

    std::atomic<bool> stop { false };
    std::atomic<qint64> sent { 0 };
    std::thread writer([&] {
        // Every byte value, line ends included, with a prime period: the
        // terminal's last 10000 bytes never repeat from one chunk to the
        // next, so each redraw changes the view's text and is counted.
        QByteArray pattern;
        quint32 x = 12345;
        for (int i = 0; i < 65521; ++i) {
            x = x * 1103515245u + 12345u;
            pattern += char(x >> 23);
        }
        const auto start = std::chrono::steady_clock::now();
        qint64 done = 0;
        qsizetype at = 0;
        while (!stop.load()) {
            qint64 due;
            if (s.bytesPerSecond > 0) {
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                due = qint64(elapsed * s.bytesPerSecond) - done;
                if (due <= 0) {
                    // A USB serial adapter hands data on about once a millisecond.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
            } else {
                due = 65536;
            }
            while (due > 0 && !stop.load()) {
                const qsizetype n = qMin<qsizetype>(due, pattern.size() - at);
                pollfd p { master, POLLOUT, 0 };
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const ssize_t w = ::write(master, pattern.constData() + at, size_t(n));
                if (w > 0) {
                    done += w;
                    due -= w;
                    at = (at + w) % pattern.size();
                    sent.store(done);
                } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    return;
                }
            }
        }
    });

    clock.start();
    probe.start();
    warm.start(qMin(seconds * 1000 / 2, 2000));
    {
        // A real event loop, as the program runs: idle time is spent in poll.
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    stop.store(true);
    writer.join();
    streaming = false;
    r.sent = sent.load();
    {
        // Let the terminal take what is still on the line.
        QEventLoop loop;
        QTimer check;
        QElapsedTimer drain;
        drain.start();
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (counter.received >= r.sent || drain.elapsed() > 5000)
                loop.quit();
        });
        check.start(20);
        loop.exec();
    }
    r.drained = counter.received == r.sent;
    probe.stop();
    r.received = counter.received;
    r.chunks = counter.chunks;
    const double cpu = cpuSeconds() - cpu0;
    r.cpuPerMb = r.received > 0 ? cpu / (double(r.received) / (1024.0 * 1024.0)) : 0;
    rssKb(r.rssEndKb, r.rssPeakKb);

    counter.unbind();
    t->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::close(master);
    ::close(slave);
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Module1::gEOM = "\r";
    Module1::gEOW = "\r\n";

    const Stream streams[] = {
        {"115200", 115200.0 / 10},
        {"921600", 921600.0 / 10},
        {"300k", 300.0 * 1024},
        {"unpaced", 0},
    };
    auto isStream = [&](const QString &a) {
        for (const Stream &s : streams)
            if (a == QLatin1String(s.name))
                return true;
        return false;
    };

    // A stream's name selects it ("115200" is a stream, not a duration).
    const QStringList args = app.arguments().mid(1);
    int seconds = 10;
    QStringList only;
    for (const QString &a : args) {
        bool ok = false;
        const int n = a.toInt(&ok);
        if (isStream(a))
            only << a;
        else if (ok && n > 0)
            seconds = n;
        else
            std::fprintf(stderr, "ignored argument %s\n", qPrintable(a));
    }
    std::printf("%d s per stream; rss0 after the window opened, rssW after warm-up (2 s), rss1 at the end\n",
                seconds);
    std::printf("%-8s %11s %11s %7s %7s %7s %6s %8s %9s %8s %8s %8s %8s\n", "stream", "sent", "received",
                "chunks", "redraws", "gap ms", ">100", "late ms", "cpu s/MB", "rss0 KB", "rssW KB", "rss1 KB",
                "peak KB");
    for (const Stream &s : streams) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(s.name)))
            continue;
        const Result r = runStream(s, seconds);
        std::printf("%-8s %11lld %11lld %7lld %7lld %7lld %6lld %8lld %9.3f %8ld %8ld %8ld %8ld%s\n", s.name,
                    (long long)r.sent, (long long)r.received, (long long)r.chunks, (long long)r.redraws,
                    (long long)r.longestRedrawGapMs, (long long)r.gapsOver100, (long long)r.worstLatenessMs,
                    r.cpuPerMb, r.rssStartKb,
                    r.rssWarmKb, r.rssEndKb, r.rssPeakKb, r.drained ? "" : "  (not drained: bytes lost)");
        std::fflush(stdout);
    }
    SerialPorts::clearPortsForTesting();
    return 0;
}
