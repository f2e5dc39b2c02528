// Receive benchmark of the RBT-001 packet terminal.
//
// A real TerminalWindow (offscreen) is connected to the slave side of a
// pseudo-terminal at 921600 baud and has the RBT-001 window bound to it; a
// second thread plays an RBT-001 module on the master side, sending
// confirm and indication packets of 7 to 300 bytes, paced at 921600 baud
// (92,160 bytes a second), with a few junk bytes now and then.
//
// Two runs:
//   1. an empty log, streamed for the given seconds (default 60);
//   2. the log first filled with the given number of packets (default
//      1,000,000, framed through the window as received chunks are), then
//      streamed for 20 s, then rows picked all over the log are selected
//      and their analysis shown.
// For each run it prints packets sent and rows logged (they must be equal),
// the worst lateness of a 10 ms probe timer on the event loop, the longest
// gap between two repaints of the log while streaming and how many passed
// 100 ms, the bytes the log holds per row beyond the packets' own bytes
// (the log's own count, and the resident memory's growth), and for run 2
// the time to select a row and show its analysis (median and worst, with and
// without the repaint of the window).
//
//   bench_rbt_receive [seconds of run 1] [rows of run 2]

#include "BenchSupport.h"
#include "app/Module1.h"
#include "base/Resources.h"
#include "windows/rbt/RbtLogModel.h"
#include "windows/rbt/RbtTermWindow.h"
#include "windows/terminal/TerminalWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr double kBytesPerSecond = 921600.0 / 10;

long rssKb()
{
    return bench::procStatusKb("VmRSS");
}

// One module packet of 7 to 300 bytes: a confirm or an indication.
QByteArray modulePacket(quint32 seed)
{
    const int n = int(seed % 294); // data bytes: 0 to 293
    QByteArray p;
    p.reserve(n + 7);
    p += char(0x02);
    p += char(seed & 1 ? 0x69 : 0x43);
    p += char((seed >> 9) & 0x7F);
    p += char(n & 0xFF);
    p += char(n >> 8);
    p += char(0x5A);
    for (int k = 0; k < n; ++k)
        p += char((seed >> (k % 24)) + k);
    p += char(0x03);
    return p;
}

quint32 nextSeed(quint32 &x)
{
    x = x * 1103515245u + 12345u;
    return x >> 1;
}

// The RBT-001 window with the time of each chunk it takes measured: its own
// share of the event loop, apart from the terminal's.
class TimedRbtWindow : public RbtTermWindow {
public:
    void SetReceiveData(const QByteArray &chunk) override
    {
        QElapsedTimer t;
        t.start();
        RbtTermWindow::SetReceiveData(chunk);
        worstChunkUs = qMax(worstChunkUs, t.nsecsElapsed() / 1000);
    }
    qint64 worstChunkUs = 0;
};

struct StreamResult {
    qint64 packetsSent = 0;
    qint64 rowsLogged = 0;
    qint64 worstLatenessMs = 0;
    qint64 longestPaintGapMs = 0;
    qint64 paintGapsOver100 = 0;
    qint64 paints = 0;
    qint64 worstChunkUs = 0;
    bool drained = false;
};

// Streams module packets into the terminal for `seconds` and waits for them
// to be logged.
StreamResult stream(int master, TerminalWindow *, TimedRbtWindow *w, int seconds)
{
    StreamResult r;
    w->worstChunkUs = 0;
    const qint64 rows0 = w->logModel()->log().size();
    QElapsedTimer clock;
    clock.start();

    bool streaming = true;
    qint64 lastPaint = -1;
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    } watch;
    watch.onPaint = [&] {
        const qint64 now = clock.elapsed();
        ++r.paints;
        if (streaming && lastPaint >= 0) {
            r.longestPaintGapMs = qMax(r.longestPaintGapMs, now - lastPaint);
            if (now - lastPaint > 100)
                ++r.paintGapsOver100;
        }
        lastPaint = now;
    };
    w->CmdLB()->viewport()->installEventFilter(&watch);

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

    std::atomic<bool> stop{false};
    std::atomic<qint64> packets{0};
    std::thread writer([&] {
        quint32 x = 4242;
        const auto start = std::chrono::steady_clock::now();
        qint64 done = 0;
        QByteArray pending;
        qsizetype at = 0;
        while (true) {
            if (at == pending.size()) {
                // Only whole packets are sent: stop between two of them.
                if (stop.load())
                    return;
                pending = modulePacket(nextSeed(x));
                if (nextSeed(x) % 50 == 0)
                    pending.prepend("\xFF\x10junk", 6); // noise before a packet
                at = 0;
            }
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const qint64 due = qint64(elapsed * kBytesPerSecond) - done;
            if (due <= 0) {
                // A USB serial adapter hands data on about once a millisecond.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const qsizetype n = qMin<qsizetype>(due, pending.size() - at);
            pollfd p{master, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t wr = ::write(master, pending.constData() + at, size_t(n));
            if (wr > 0) {
                done += wr;
                at += wr;
                if (at == pending.size())
                    packets.fetch_add(1);
            } else if (wr < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            }
        }
    });

    probe.start();
    bench::runEventLoop(seconds * 1000);
    stop.store(true);
    writer.join();
    streaming = false;
    r.packetsSent = packets.load();
    // Let the terminal and the window take what is still on the line.
    bench::runUntil([&] { return w->logModel()->log().size() - rows0 >= r.packetsSent; }, 5000);
    probe.stop();
    w->CmdLB()->viewport()->removeEventFilter(&watch);
    r.rowsLogged = w->logModel()->log().size() - rows0;
    r.worstChunkUs = w->worstChunkUs;
    r.drained = r.rowsLogged == r.packetsSent;
    return r;
}

void printStream(const char *name, const StreamResult &r)
{
    std::printf("%-10s packets sent %9lld  rows logged %9lld%s\n", name, (long long)r.packetsSent,
                (long long)r.rowsLogged, r.drained ? "" : "  (LOST PACKETS)");
    std::printf("%-10s event-loop lateness worst %lld ms; log repaints %lld, longest gap %lld ms, %lld gaps over "
                "100 ms\n",
                "", (long long)r.worstLatenessMs, (long long)r.paints, (long long)r.longestPaintGapMs,
                (long long)r.paintGapsOver100);
    std::printf("%-10s the window's own work for one received chunk: worst %.2f ms\n", "",
                double(r.worstChunkUs) / 1000.0);
}

void printMemory(const char *name, RbtTermWindow *w, long rssBeforeKb)
{
    const RbtTerm::RbtPacketLog &log = w->logModel()->log();
    const double rows = double(qMax<qsizetype>(1, log.size()));
    const double rssGrowth = double(rssKb() - rssBeforeKb) * 1024.0;
    std::printf("%-10s %lld rows, packets' own bytes %.1f MB; beyond them per row: log %.1f B, resident memory "
                "%.1f B\n",
                name, (long long)log.size(), double(log.packetBytes()) / 1e6, double(log.overheadBytes()) / rows,
                (rssGrowth - double(log.packetBytes())) / rows);
}

// Fills the log with `rows` module packets, fed to the window as received
// chunks of about 8 KB (as the terminal hands them over) with the event
// loop running between them, so the drain timer frames every backlog.
void fill(TimedRbtWindow *w, qint64 rows)
{
    quint32 x = 777;
    qint64 fed = 0;
    QElapsedTimer t;
    t.start();
    qint64 worstPassMs = 0;
    while (fed < rows) {
        QByteArray chunk;
        while (chunk.size() < 8192 && fed < rows) {
            chunk += modulePacket(nextSeed(x));
            ++fed;
        }
        QElapsedTimer pass;
        pass.start();
        w->SetReceiveData(chunk);
        QCoreApplication::processEvents();
        worstPassMs = qMax(worstPassMs, pass.elapsed());
    }
    while (w->logModel()->log().size() < rows && t.elapsed() < 600000)
        QCoreApplication::processEvents();
    std::printf("%-10s filled %lld rows in %.1f s; longest chunk with its event-loop pass %lld ms\n", "",
                (long long)w->logModel()->log().size(), double(t.elapsed()) / 1000.0, (long long)worstPassMs);
}

void selectRows(RbtTermWindow *w)
{
    const int count = w->CmdLB()->ListCount();
    QList<double> selectMs, withPaintMs;
    QRandomGenerator rng(99);
    QList<int> rows = {0, count / 2, count - 1};
    for (int i = 0; i < 200; ++i)
        rows << int(rng.bounded(count));
    for (int row : std::as_const(rows)) {
        QElapsedTimer t;
        t.start();
        // As a click on a row would: bring it into view, select it, which
        // raises the list's Change and so the analysis.
        w->CmdLB()->scrollTo(w->logModel()->index(row, 0));
        w->CmdLB()->setListIndex(row);
        const double selected = double(t.nsecsElapsed()) / 1e6;
        // What changed is painted (the rows, the labels, the two fields).
        QCoreApplication::processEvents();
        selectMs << selected;
        withPaintMs << double(t.nsecsElapsed()) / 1e6;
        if (w->ResOpcodeST()->Text().isEmpty())
            std::printf("row %d showed no analysis\n", row);
    }
    std::sort(selectMs.begin(), selectMs.end());
    std::sort(withPaintMs.begin(), withPaintMs.end());
    std::printf("%-10s selecting a row and showing its analysis (%lld rows picked across %d): median %.2f ms, "
                "worst %.2f ms; with what changed painted: median %.2f ms, worst %.2f ms\n",
                "", (long long)rows.size(), count, selectMs.at(selectMs.size() / 2), selectMs.last(),
                withPaintMs.at(withPaintMs.size() / 2), withPaintMs.last());
}

// One packet more at the end of the long log, brought into view and painted.
void appendAtLength(TimedRbtWindow *w)
{
    QList<double> ms;
    quint32 x = 31337;
    for (int i = 0; i < 100; ++i) {
        const QByteArray p = modulePacket(nextSeed(x));
        QElapsedTimer t;
        t.start();
        w->SetReceiveData(p);
        w->CmdLB()->viewport()->repaint();
        ms << double(t.nsecsElapsed()) / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-10s one packet logged at the end of the long log and the log repainted: median %.2f ms, worst "
                "%.2f ms\n",
                "", ms.at(ms.size() / 2), ms.last());
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Module1::gEOM = "\r";
    Module1::gEOW = "\r\n";
    kt::setResourcesFolderForTesting(QStringLiteral(KT_BENCH_RESOURCES));
    QPointer<TimedRbtWindow> shared;
    TerminalUtility::setSharedWindow(TerminalUtility::Rbt, [&shared]() -> TerminalUtility * {
        if (!shared || shared->isClosed())
            shared = new TimedRbtWindow;
        return shared.data();
    });

    const QStringList args = app.arguments().mid(1);
    const int seconds = qMax(1, args.value(0, QStringLiteral("60")).toInt());
    const qint64 rows = qMax<qint64>(1, args.value(1, QStringLiteral("1000000")).toLongLong());

    bench::RawPty pty;
    if (!bench::openRawPty(pty))
        return 1;
    TerminalWindow *t = bench::connectedTerminal(pty);
    if (!t)
        return 1;
    t->RbtUtilBB()->click();
    TimedRbtWindow *w = shared.data();
    if (!w || w->mTw.data() != t) {
        std::fprintf(stderr, "the RBT-001 window did not open bound\n");
        return 1;
    }
    QCoreApplication::processEvents();

    std::printf("RBT-001 window bound to a terminal at 921600 baud; module packets of 7 to 300 bytes\n");
    long rss0 = rssKb();
    const StreamResult r1 = stream(pty.master, t, w, seconds);
    printStream("run 1", r1);
    std::printf("%-10s (%d s streamed into an empty log)\n", "", seconds);
    printMemory("", w, rss0);

    w->ClearPB()->click();
    QCoreApplication::processEvents();
    rss0 = rssKb();
    fill(w, rows);
    printMemory("run 2", w, rss0);
    const StreamResult r2 = stream(pty.master, t, w, 20);
    printStream("", r2);
    std::printf("%-10s (20 s streamed into a log of %lld rows)\n", "", (long long)rows);
    appendAtLength(w);
    selectRows(w);

    bench::closeTerminal(t, pty);
    return (r1.drained && r2.drained) ? 0 : 2;
}
