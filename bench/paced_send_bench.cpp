// Paced send benchmark of the serial connection.
//
// A connection on a pseudo-terminal whose driver output queue drains as a
// UART's does (the tests' UartLine: ten bits a byte at the line's rate)
// sends 4096 bytes in pieces of 1 and of 16 bytes at 115200 and at 9600
// baud; the device, played on the master side, reads everything. For each
// it prints the time from the send to the last byte having left the line,
// against the line time of 4096 bytes (ten bits each), their ratio, and the
// CPU seconds the process used meanwhile. Then a stalled line (the driver's
// queue does not move) with 1000 bytes waiting: the CPU share of one core
// it costs and how often the driver was asked. Then the same through the
// controller link on a wireless connection: the request of a 1024-byte
// SRAM read (4096 bytes) at write sizes 1 and 16, 115200 baud, from the
// call to its last byte off the line.
//
//   bench_paced_send [rounds, default 1] [seconds of the stall, default 5]

#include "BenchSupport.h"
#include "controller/ControllerLink.h"
#include "prefs/TerminalPreferClass.h"
#include "serial/SerialConnection.h"
#include "serial/SerialPorts.h"
#include "support/TestSupport.h"
#include "support/UartLine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QByteArray pattern(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + 3) % 251);
    return b;
}

// Takes what the program sent from the device's side.
void readDevice(kt::test::PtyPair &pty, QByteArray &got)
{
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pty.masterFd(), buf, sizeof buf)) > 0)
        got.append(buf, n);
}

// Waits (2 s at most) for the device to have all of `sent`; whether it got
// exactly that.
bool awaitDevice(const QByteArray &got, const QByteArray &sent)
{
    QElapsedTimer wait;
    wait.start();
    while (got.size() < sent.size() && wait.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return got == sent;
}

struct Reading {
    double seconds = 0; // from the send to the last byte off the line
    double cpu = 0;
    bool whole = false; // the device got every byte, in order
};

struct Timed {
    double seconds = -1; // from the start to the last byte off the line
    double cpu = 0;
};

// Runs `start`, then the event loop until nothing waits to be handed over
// (`waiting`); the driver's remainder then leaves at the line's rate.
template<typename Waiting, typename Start>
Timed untilOffTheLine(SerialConnection &c, kt::test::UartLine &line, int baud, Waiting waiting, Start start,
                      int limitMs)
{
    Timed t;
    QEventLoop loop;
    QElapsedTimer clock;
    QObject::connect(&c, &SerialConnection::bytesWritten, &loop, [&] {
        if (waiting() == 0 && t.seconds < 0) {
            t.seconds = clock.nsecsElapsed() / 1e9 + double(line.depth()) * 10.0 / baud;
            loop.quit();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(limitMs);
    const double cpu0 = bench::processCpuSeconds();
    clock.start();
    start();
    loop.exec();
    t.cpu = bench::processCpuSeconds() - cpu0;
    return t;
}

Reading pacedSend(int baud, int piece, const QByteArray &data)
{
    Reading r;
    kt::test::PtyPair pty;
    SerialConnection c;
    LineSettings s;
    s.baud = baud;
    if (!pty.isValid() || !c.open(pty.slavePath(), s)) {
        std::fprintf(stderr, "cannot open a pseudo-terminal\n");
        return r;
    }
    kt::test::UartLine line(c, baud);
    c.setPieceSize(piece);

    QByteArray got;
    QSocketNotifier device(pty.masterFd(), QSocketNotifier::Read);
    QObject::connect(&device, &QSocketNotifier::activated, [&] { readDevice(pty, got); });

    const Timed t = untilOffTheLine(c, line, baud, [&c] { return c.queued(); }, [&] { c.send(data); },
                                    int(data.size() * 10000LL / baud) * 20 + 5000);
    r.seconds = t.seconds;
    r.cpu = t.cpu;
    // What is still on its way to the device.
    r.whole = awaitDevice(got, data);
    return r;
}

Reading linkRequest(int piece)
{
    Reading r;
    kt::test::PtyPair pty;
    kt::test::FreshHome home; // the preferences file goes to a scratch folder
    TerminalPreferClass pref{QString(), QString()};
    pref.mPortInfo = SerialPorts::testPort(QStringLiteral("bench"), pty.slavePath());
    pref.mConnectType = 1;
    pref.mWirelessWriteSize = piece;
    ControllerLink link([&pref] { return &pref; });
    if (!pty.isValid() || !link.PortOpen()) {
        std::fprintf(stderr, "cannot open a pseudo-terminal\n");
        return r;
    }
    constexpr int baud = ControllerLink::kBaudRate;
    kt::test::UartLine line(*link.MySerial, baud);
    // A request waits until the line has been heard quiet for the quiet gap
    // after the opening: that wait is over before the clock starts, so the
    // figure is the pacing alone.
    kt::test::idleLoop(ControllerLink::kQuietGapMs + 50);
    const QByteArray request = MrcWire::memoryRead(MrcWire::Memory::SRAM, 0, 1024).bytes;
    QByteArray got;
    QSocketNotifier device(pty.masterFd(), QSocketNotifier::Read);
    QObject::connect(&device, &QSocketNotifier::activated, [&] { readDevice(pty, got); });
    const Timed t = untilOffTheLine(*link.MySerial, line, baud, [&link] { return link.pendingWrite(); },
                                    [&link] { link.ReadSRAM(0, 1024); }, 20000);
    r.seconds = t.seconds;
    r.cpu = t.cpu;
    r.whole = awaitDevice(got, request);
    link.cancelCommand();
    return r;
}

void stalledLine(int seconds)
{
    kt::test::PtyPair pty;
    SerialConnection c;
    LineSettings s;
    s.baud = 115200;
    if (!pty.isValid() || !c.open(pty.slavePath(), s)) {
        std::fprintf(stderr, "cannot open a pseudo-terminal\n");
        return;
    }
    kt::test::UartLine line(c, s.baud);
    c.setPieceSize(1);
    line.setStalled(true);
    c.send(pattern(1000));
    kt::test::idleLoop(300);
    const int looks = line.looks();
    const double cpu0 = bench::processCpuSeconds();
    kt::test::idleLoop(seconds * 1000);
    const double cpu = bench::processCpuSeconds() - cpu0;
    std::printf("stalled line, piece 1, 115200: %.3f s CPU in %d s (%.2f %% of a core), %d looks at the driver, "
                "%lld bytes waiting\n",
                cpu, seconds, 100.0 * cpu / seconds, line.looks() - looks, (long long)c.queued());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const int stall = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QByteArray data = pattern(4096);
    std::printf("paced send of %lld bytes over a UART-like line (ten bits a byte)\n", (long long)data.size());
    for (int round = 0; round < rounds; ++round) {
        for (const int baud : {115200, 9600}) {
            for (const int piece : {1, 16}) {
                const Reading r = pacedSend(baud, piece, data);
                const double lineTime = data.size() * 10.0 / baud;
                std::printf("%6d baud, piece %2d: %7.3f s (line time %.3f s, x%.2f), CPU %.3f s%s\n", baud, piece,
                            r.seconds, lineTime, r.seconds / lineTime, r.cpu, r.whole ? "" : "  [BYTES LOST]");
                std::fflush(stdout);
            }
        }
    }
    stalledLine(stall);
    for (int round = 0; round < rounds; ++round) {
        for (const int piece : {1, 16}) {
            const Reading r = linkRequest(piece);
            const double lineTime = data.size() * 10.0 / ControllerLink::kBaudRate;
            std::printf("controller link, 1024-byte read's request, write size %2d: %7.3f s (line time %.3f s, x%.2f), "
                        "CPU %.3f s%s\n",
                        piece, r.seconds, lineTime, r.seconds / lineTime, r.cpu, r.whole ? "" : "  [BYTES LOST]");
            std::fflush(stdout);
        }
    }
    return 0;
}
