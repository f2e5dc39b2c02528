// Receive benchmark of the terminal window.
//
// Opens a pseudo-terminal pair, drives a real TerminalWindow (offscreen) on
// its slave side and plays the device on the master side from a process
// of its own (this program in its device role), so that the figures of this process are the terminal's alone, as
// for any terminal program measured against a real device. Streams:
//
//   lines115200    64-byte lines "SEQ nnnnnn " + text + LF at 115200 baud
//   lines921600    the same lines at 921600 baud
//   endless921600  one endless line (printable text, no line end) at 921600
//   binary921600   random bytes (every value, line ends included) at 921600
//   binary300k     random bytes at 300 KB/s        (run only when named)
//   unpaced        random bytes as fast as they go (run only when named)
//
// Paced streams are written once a millisecond, as a USB serial adapter
// hands data on. For each stream it prints the bytes sent and received
// (counted as the bound RBT-001 window sees them: nothing may be lost), the
// number of repaints of the text view (or of the hex view with "hex"), the
// longest gap between two repaints while the stream runs (from the first chunk
// received to the last) and how many passed
// 100 ms, CPU seconds per MB of the whole process (all threads, from
// /proc/self/stat), the median and worst time from a key press posted to the
// view to its byte on the pty (one key every 200 ms or so, mid-stream), and
// resident memory: after the warm-up (2 s), at the end, the growth between
// the two and the peak of the run.
//
//   bench_terminal_receive [seconds per stream, default 10] [stream...] [hex] [min] [nokeys]
//   hex: the hex view is shown (the text view hidden) during the run
//   min: the window is minimised during the run
//   nokeys: no keys are typed

#include "BenchSupport.h"
#include "app/Module1.h"
#include "serial/SerialPorts.h"
#include "windows/terminal/TerminalUtility.h"
#include "windows/terminal/TerminalWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDevice>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Current and peak resident memory in KB.
void rssKb(long &now, long &peak)
{
    now = bench::procStatusKb("VmRSS");
    peak = bench::procStatusKb("VmHWM");
}

// Counts what the terminal hands to its bound RBT-001 window: every chunk it
// received, whole.
class CountingUtility : public QWidget, public TerminalUtility {
public:
    CountingUtility()
        : TerminalUtility(TerminalUtility::Rbt)
    {}
    QWidget *utilityWindow() override { return this; }
    void SetReceiveData(const QByteArray &chunk) override
    {
        received += chunk.size();
        if (!chunk.isEmpty()) {
            ++chunks;
            if (clock && clock->isValid()) {
                lastChunkAt = clock->elapsed();
                if (firstChunkAt < 0)
                    firstChunkAt = lastChunkAt;
            }
        }
    }
    qint64 received = 0;
    qint64 chunks = 0;
    const QElapsedTimer *clock = nullptr;
    qint64 firstChunkAt = -1;
    qint64 lastChunkAt = -1;
};

// Records the paint events of a view's viewport.
class PaintWatch : public QObject {
public:
    QElapsedTimer *clock = nullptr;
    bool streaming = false;
    std::vector<qint64> paintsAt;

    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && streaming)
            paintsAt.push_back(clock->elapsed());
        return false;
    }

    // Gaps between view updates while the stream runs: from the first
    // received chunk to the last.
    void gaps(qint64 firstChunk, qint64 lastChunk, qint64 &longest, qint64 &over100) const
    {
        longest = over100 = 0;
        qint64 last = -1;
        for (qint64 at : paintsAt) {
            if (at < firstChunk)
                continue;
            if (last >= 0 && last < lastChunk) {
                longest = std::max(longest, at - last);
                if (at - last > 100)
                    ++over100;
            }
            last = at;
        }
    }
};

enum class Kind { Lines, Endless, Binary };

struct Stream {
    const char *name;
    Kind kind;
    double bytesPerSecond; // 0: unpaced
    bool byDefault;
};

struct Result {
    qint64 sent = 0;
    qint64 received = 0;
    qint64 chunks = 0;
    qint64 paints = 0;
    qint64 longestGapMs = 0;
    qint64 gapsOver100 = 0;
    double cpuPerMb = 0;
    double keyMedianMs = 0;
    double keyWorstMs = 0;
    int keys = 0;
    int keysLost = 0;
    long rssWarmKb = 0, rssEndKb = 0, rssPeakKb = 0;
    bool drained = false;
};

// --- the device (a process of its own) ----------------------------------------------

class Generator {
public:
    explicit Generator(Kind kind)
        : mKind(kind)
    {}
    // Fills buf with the next n bytes of the stream.
    void fill(char *buf, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            buf[i] = next();
    }

private:
    char next()
    {
        mX = mX * 1103515245u + 12345u;
        switch (mKind) {
        case Kind::Binary:
            return char(mX >> 23);
        case Kind::Endless:
            return char(0x21 + (mX >> 24) % 94);
        case Kind::Lines:
            break;
        }
        if (mCol == 0) {
            // "SEQ nnnnnn " then text up to 63 bytes, then LF: 64 bytes a line.
            mLine[0] = 'S';
            mLine[1] = 'E';
            mLine[2] = 'Q';
            mLine[3] = ' ';
            unsigned v = mSeq++;
            for (int d = 9; d >= 4; --d) {
                mLine[d] = char('0' + v % 10);
                v /= 10;
            }
            mLine[10] = ' ';
            for (int i = 11; i < 63; ++i)
                mLine[i] = char('a' + (i * 7 + mSeq) % 26);
            mLine[63] = '\n';
        }
        const char c = mLine[mCol];
        mCol = (mCol + 1) % 64;
        return c;
    }

    Kind mKind;
    unsigned mX = 12345;
    unsigned mSeq = 0;
    int mCol = 0;
    char mLine[64] = {};
};

double monoSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Writes the stream to `master` for `seconds`, then writes the count of
// bytes sent to `report` and ends.
[[noreturn]] void runDevice(Kind kind, double bytesPerSecond, int master, int seconds, int report)
{
    Generator gen(kind);
    static char buf[65536];
    const double start = monoSeconds();
    qint64 done = 0;
    size_t pending = 0; // bytes of buf generated and not yet written
    size_t at = 0;
    for (;;) {
        const double elapsed = monoSeconds() - start;
        if (elapsed >= seconds)
            break;
        if (pending == 0) {
            qint64 due = sizeof buf;
            if (bytesPerSecond > 0) {
                due = std::min<qint64>(qint64(elapsed * bytesPerSecond) - done, qint64(sizeof buf));
                if (due <= 0) {
                    const timespec ms{0, 1000000};
                    nanosleep(&ms, nullptr);
                    continue;
                }
            }
            gen.fill(buf, size_t(due));
            pending = size_t(due);
            at = 0;
        }
        pollfd p{master, POLLOUT, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t w = ::write(master, buf + at, pending);
        if (w > 0) {
            done += w;
            at += size_t(w);
            pending -= size_t(w);
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
    (void)!::write(report, &done, sizeof done);
    _exit(0);
}

// --- the run ------------------------------------------------------------------------

Result runStream(const Stream &s, int seconds, bool hex, bool minimised, bool typeKeys)
{
    Result r;
    bench::RawPty pty;
    if (!bench::openRawPty(pty))
        return r;
    const int master = pty.master;
    TerminalWindow *t = bench::connectedTerminal(pty);
    if (!t)
        return r;
    CountingUtility counter;
    counter.bindTo(t);
    if (hex)
        t->ShowHexBB()->click();
    if (minimised) {
        QCoreApplication::processEvents(); // the window is up first
        t->showMinimized();
        QCoreApplication::processEvents();
    }

    QElapsedTimer clock;
    PaintWatch watch;
    watch.clock = &clock;
    counter.clock = &clock;
    QWidget *view = hex ? t->HexEF()->viewport() : t->ResEF()->viewport();
    view->installEventFilter(&watch);

    QTimer warm;
    warm.setSingleShot(true);
    QObject::connect(&warm, &QTimer::timeout, [&] {
        long peak = 0;
        rssKb(r.rssWarmKb, peak);
    });

    int report[2] = {-1, -1};
    if (pipe(report) != 0) {
        std::perror("pipe");
        return r;
    }
    // The device is this program started again in its device role (spawned,
    // not forked: a fork would make this process copy every page it then
    // writes to, and count that).
    const std::string kindArg = std::to_string(int(s.kind));
    const std::string rateArg = std::to_string(s.bytesPerSecond);
    const std::string secondsArg = std::to_string(seconds);
    const std::string masterArg = std::to_string(master);
    const std::string reportArg = std::to_string(report[1]);
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    char *const deviceArgv[] = {const_cast<char *>(self.c_str()),       const_cast<char *>("--device"),
                                const_cast<char *>(kindArg.c_str()),    const_cast<char *>(rateArg.c_str()),
                                const_cast<char *>(secondsArg.c_str()), const_cast<char *>(masterArg.c_str()),
                                const_cast<char *>(reportArg.c_str()),  nullptr};
    fcntl(master, F_SETFD, 0);
    fcntl(report[1], F_SETFD, 0);
    bench::resetPeakRss();
    const double cpu0 = bench::processCpuSeconds();
    pid_t device = -1;
    if (posix_spawn(&device, self.c_str(), nullptr, nullptr, deviceArgv, environ) != 0) {
        std::perror("posix_spawn");
        return r;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    ::close(report[1]);

    // Keys: posted to the text view from another thread, at moments that do
    // not follow the event loop, and timed until their byte is on the pty.
    std::atomic<bool> keysStop{false};
    std::vector<double> keyMs;
    std::thread keys([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(seconds * 1000 / 2, 2000)));
        unsigned x = 99;
        while (typeKeys && !keysStop.load()) {
            const auto t0 = std::chrono::steady_clock::now();
            QCoreApplication::postEvent(
                t->ResEF(), new QKeyEvent(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, QStringLiteral("k")));
            bool got = false;
            while (!got && !keysStop.load()) {
                pollfd p{master, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0) {
                    char c = 0;
                    if (::read(master, &c, 1) == 1 && c == 'k')
                        got = true;
                }
                if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(1))
                    break;
            }
            if (got)
                keyMs.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            else
                ++r.keysLost;
            x = x * 1103515245u + 12345u;
            std::this_thread::sleep_for(std::chrono::milliseconds(150 + (x >> 16) % 100));
        }
    });

    clock.start();
    watch.streaming = true;
    warm.start(std::min(seconds * 1000 / 2, 2000));
    bench::runEventLoop(seconds * 1000);
    // The stream ends here; joining the key thread may block this thread.
    watch.streaming = false;
    keysStop.store(true);
    keys.join();
    int status = 0;
    waitpid(device, &status, 0);
    if (::read(report[0], &r.sent, sizeof r.sent) != sizeof r.sent)
        r.sent = -1;
    ::close(report[0]);
    // Let the terminal take what is still on the line.
    bench::runUntil([&] { return counter.received >= r.sent; }, 5000);
    const double cpu = bench::processCpuSeconds() - cpu0;
    r.drained = counter.received == r.sent;
    r.received = counter.received;
    r.chunks = counter.chunks;
    r.cpuPerMb = r.received > 0 ? cpu / (double(r.received) / (1024.0 * 1024.0)) : 0;
    rssKb(r.rssEndKb, r.rssPeakKb);
    r.paints = qint64(watch.paintsAt.size());
    watch.gaps(counter.firstChunkAt, counter.lastChunkAt, r.longestGapMs, r.gapsOver100);
    r.keys = int(keyMs.size());
    if (!keyMs.empty()) {
        std::sort(keyMs.begin(), keyMs.end());
        r.keyMedianMs = keyMs[keyMs.size() / 2];
        r.keyWorstMs = keyMs.back();
    }

    view->removeEventFilter(&watch);
    counter.unbind();
    bench::closeTerminal(t, pty);
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 7 && std::strcmp(argv[1], "--device") == 0)
        runDevice(Kind(std::atoi(argv[2])), std::atof(argv[3]), std::atoi(argv[5]), std::atoi(argv[4]),
                  std::atoi(argv[6]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QInputDevice::primaryKeyboard(); // made here, in the event loop's thread
    Module1::gEOM = "\r";
    Module1::gEOW = "\r\n";

    const Stream streams[] = {
        {"lines115200", Kind::Lines, 115200.0 / 10, true},     {"lines921600", Kind::Lines, 921600.0 / 10, true},
        {"endless921600", Kind::Endless, 921600.0 / 10, true}, {"binary921600", Kind::Binary, 921600.0 / 10, true},
        {"binary300k", Kind::Binary, 300.0 * 1024, false},     {"unpaced", Kind::Binary, 0, false},
    };
    auto isStream = [&](const QString &a) {
        for (const Stream &s : streams)
            if (a == QLatin1String(s.name))
                return true;
        return false;
    };

    // A stream's name selects it.
    const QStringList args = app.arguments().mid(1);
    int seconds = 10;
    bool hex = false;
    bool minimised = false;
    bool typeKeys = true;
    QStringList only;
    for (const QString &a : args) {
        bool ok = false;
        const int n = a.toInt(&ok);
        if (isStream(a))
            only << a;
        else if (a == QLatin1String("hex"))
            hex = true;
        else if (a == QLatin1String("min"))
            minimised = true;
        else if (a == QLatin1String("nokeys"))
            typeKeys = false;
        else if (ok && n > 0)
            seconds = n;
        else
            std::fprintf(stderr, "ignored argument %s\n", qPrintable(a));
    }
    std::printf("%d s per stream%s%s%s; rssW after warm-up (2 s), rss1 at the end, peak of the run\n", seconds,
                hex ? ", hex view shown" : "", minimised ? ", window minimised" : "",
                typeKeys ? "" : ", no keys typed");
    std::printf("%-13s %9s %9s %6s %6s %6s %4s %8s %7s %7s %4s %7s %7s %6s %7s\n", "stream", "sent", "received",
                "chunks", "paints", "gap ms", ">100", "cpu s/MB", "key med", "key max", "keys", "rssW KB", "rss1 KB",
                "grow", "peak KB");
    for (const Stream &s : streams) {
        if (only.isEmpty() ? !s.byDefault : !only.contains(QString::fromLatin1(s.name)))
            continue;
        const Result r = runStream(s, seconds, hex, minimised, typeKeys);
        std::printf("%-13s %9lld %9lld %6lld %6lld %6lld %4lld %8.3f %7.2f %7.2f %4d %7ld %7ld %6ld %7ld%s%s\n", s.name,
                    (long long)r.sent, (long long)r.received, (long long)r.chunks, (long long)r.paints,
                    (long long)r.longestGapMs, (long long)r.gapsOver100, r.cpuPerMb, r.keyMedianMs, r.keyWorstMs,
                    r.keys, r.rssWarmKb, r.rssEndKb, r.rssEndKb - r.rssWarmKb, r.rssPeakKb,
                    r.drained ? "" : "  (not drained: bytes lost)", r.keysLost ? "  (keys lost)" : "");
        std::fflush(stdout);
    }
    SerialPorts::clearPortsForTesting();
    return 0;
}
