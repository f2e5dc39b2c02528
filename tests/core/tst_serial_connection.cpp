// The terminal's serial connection over a pseudo-terminal pair, the test
// playing the device: settings, both directions, refusals, the send queue
// (order, bound, discard), a device that pauses the line, a paced line that
// stalls, and the quiet end of an unplugged device.
#include <QtTest>

#include "support/TestSupport.h"
#include "support/UartLine.h"
#include "serial/SerialConnection.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <termios.h>

using kt::test::PtyPair;
using kt::test::cpuSeconds;
using kt::test::idleLoop;
using kt::test::pattern;
using Result = SerialConnection::SendResult;

class TestSerialConnection : public QObject {
    Q_OBJECT
private slots:
    void bothDirections();
    void refusedSettings_data();
    void refusedSettings();
    void dtrOnDeviceWithoutModemLines();
    void missingDeviceAndSecondOpen();
    void sendsQueueInOrderWithoutWaiting();
    void sendPastTheBoundIsRefusedWhole();
    void closeDiscardsTheQueue();
    void sendWhileClosedDoesNothing();
    void destroyedWithAFullDriverDropsItsOutput();
    void writeThatMustTryAgainKeepsThePort();
    void deviceTogglingXoffGetsEveryByteOnce();
    void onlyXonResumesAPausedLine_data();
    void onlyXonResumesAPausedLine();
    void pacedLineHandsOnePieceAtATime_data();
    void pacedLineHandsOnePieceAtATime();
    void stalledPacedLineBacksOff();
    void unplugClosesOnceAndIdles();
    void unplugDuringASend();
    void eventsLoggedOnlyWhenAsked();
};

void TestSerialConnection::bothDirections()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    SerialConnection c;
    int available = 0;
    connect(&c, &SerialConnection::dataAvailable, [&] { ++available; });
    LineSettings s;
    s.baud = 115200;
    QVERIFY(c.open(pty.slavePath(), s));
    QVERIFY(c.isOpen());
    QCOMPARE(c.port()->baudRate(), 115200);
    QCOMPARE(c.port()->dataBits(), QSerialPort::Data8);
    QCOMPARE(c.port()->flowControl(), QSerialPort::NoFlowControl);

    QByteArray all;
    for (int v = 0; v < 256; ++v)
        all += char(v);
    QCOMPARE(c.send(all), Result::Queued);
    QCOMPARE(pty.read(256), all);

    QVERIFY(pty.write(all));
    QTRY_VERIFY(available > 0);
    QByteArray got;
    QTRY_VERIFY((got += c.readAll()).size() >= 256);
    QCOMPARE(got, all);

    c.close();
    QVERIFY(!c.isOpen());
    // Closed means closed: the device sees no more of it.
    QCOMPARE(c.send("late"), Result::Closed);
    QVERIFY(pty.readFor(100).isEmpty());
}

void TestSerialConnection::refusedSettings_data()
{
    QTest::addColumn<int>("stop");
    QTest::addColumn<bool>("xon");
    QTest::addColumn<bool>("cts");
    QTest::addColumn<bool>("opens");
    QTest::newRow("1 stop") << 0 << false << false << true;
    QTest::newRow("2 stop") << 2 << false << false << true;
    QTest::newRow("1.5 stop") << 1 << false << false << false;
    QTest::newRow("xon") << 0 << true << false << true;
    QTest::newRow("cts") << 0 << false << true << true;
    QTest::newRow("xon and cts") << 0 << true << true << true;
}

void TestSerialConnection::refusedSettings()
{
    QFETCH(int, stop);
    QFETCH(bool, xon);
    QFETCH(bool, cts);
    QFETCH(bool, opens);
    PtyPair pty;
    SerialConnection c;
    LineSettings s;
    s.stop = stop;
    s.xon = xon;
    s.cts = cts;
    QCOMPARE(SerialConnection::settingsSupported(s), opens);
    QCOMPARE(c.open(pty.slavePath(), s), opens);
    QCOMPARE(c.isOpen(), opens);
    if (opens) {
        QCOMPARE(c.port()->stopBits(), stop == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
        // The tty itself carries the flow controls, both at once when asked.
        termios tio{};
        QCOMPARE(::tcgetattr(pty.slaveFd(), &tio), 0);
        QCOMPARE(bool(tio.c_cflag & CRTSCTS), cts);
        QCOMPARE(bool(tio.c_iflag & IXON), xon);
        QCOMPARE(bool(tio.c_iflag & IXOFF), xon);
        QCOMPARE(bool(tio.c_cflag & CSTOPB), stop == 2);
    }
}

void TestSerialConnection::dtrOnDeviceWithoutModemLines()
{
    PtyPair pty;
    SerialConnection c;
    int lost = 0;
    connect(&c, &SerialConnection::lost, [&] { ++lost; });
    LineSettings s;
    s.dtr = true;
    QVERIFY(c.open(pty.slavePath(), s));
    QCOMPARE(c.send("ok"), Result::Queued);
    QCOMPARE(pty.read(2), QByteArray("ok"));
    QCOMPARE(lost, 0);
    QVERIFY(c.isOpen());
}

void TestSerialConnection::missingDeviceAndSecondOpen()
{
    SerialConnection c;
    QVERIFY(!c.open(QStringLiteral("/dev/kt-no-such-device"), LineSettings()));
    QVERIFY(!c.isOpen());

    PtyPair pty;
    SerialConnection first, second;
    QVERIFY(first.open(pty.slavePath(), LineSettings()));
    QVERIFY(!second.open(pty.slavePath(), LineSettings()));
    QVERIFY(first.isOpen());
    QCOMPARE(first.send("A"), Result::Queued);
    QCOMPARE(pty.read(1), QByteArray("A"));
}

void TestSerialConnection::sendsQueueInOrderWithoutWaiting()
{
    PtyPair pty;
    SerialConnection c;
    int lost = 0;
    connect(&c, &SerialConnection::lost, [&] { ++lost; });
    QVERIFY(c.open(pty.slavePath(), LineSettings()));
    // The device reads nothing yet: far more than the driver takes is queued,
    // and each send returns with its bytes still waiting.
    const QByteArray first = pattern(200 * 1024, 1);
    QCOMPARE(c.send(first), Result::Queued);
    QVERIFY(c.queued() > 0);
    QCOMPARE(c.send("key"), Result::Queued);
    const QByteArray third = pattern(50 * 1024, 2);
    QCOMPARE(c.send(third), Result::Queued);
    // A full driver buffer is no failure of the port.
    c.flush();
    kt::test::spin(50);
    QVERIFY(c.isOpen());
    QCOMPARE(lost, 0);
    const QByteArray expected = first + "key" + third;
    const QByteArray got = pty.read(int(expected.size()), 10000);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    QCOMPARE(c.queued(), 0);
}

void TestSerialConnection::sendPastTheBoundIsRefusedWhole()
{
    PtyPair pty;
    SerialConnection c;
    QVERIFY(c.open(pty.slavePath(), LineSettings()));
    const QByteArray tooBig(SerialConnection::kSendQueueMax + 1, 'z');
    QCOMPARE(c.send(tooBig), Result::Refused);
    QCOMPARE(c.queued(), 0);

    // Fill the queue up to its bound while the device does not read.
    const QByteArray block = pattern(256 * 1024, 3);
    QByteArray accepted;
    while (c.queued() + block.size() <= SerialConnection::kSendQueueMax) {
        QCOMPARE(c.send(block), Result::Queued);
        accepted += block;
    }
    const qint64 before = c.queued();
    QCOMPARE(c.send(block), Result::Refused);
    QCOMPARE(c.queued(), before); // nothing of it was queued
    // What fits still goes behind the rest.
    const QByteArray tail = "tail";
    if (c.queued() + tail.size() <= SerialConnection::kSendQueueMax) {
        QCOMPARE(c.send(tail), Result::Queued);
        accepted += tail;
    }
    const QByteArray got = pty.read(int(accepted.size()), 20000);
    QCOMPARE(got.size(), accepted.size());
    QVERIFY(got == accepted);
    QVERIFY(pty.readFor(100).isEmpty());
}

void TestSerialConnection::closeDiscardsTheQueue()
{
    PtyPair pty;
    SerialConnection c;
    QVERIFY(c.open(pty.slavePath(), LineSettings()));
    const QByteArray big = pattern(512 * 1024, 4);
    QCOMPARE(c.send(big), Result::Queued);
    QVERIFY(c.queued() > 0);
    c.close();
    QVERIFY(!c.isOpen());
    QCOMPARE(c.queued(), 0);
    // At most what the driver held before the close reaches the device.
    const QByteArray got = pty.readFor(300);
    QVERIFY2(got.size() < 128 * 1024, qPrintable(QString::number(got.size())));
    QVERIFY(big.startsWith(got));

    // A new opening starts with an empty queue.
    QVERIFY(c.open(pty.slavePath(), LineSettings()));
    QCOMPARE(c.send("fresh"), Result::Queued);
    QCOMPARE(pty.read(5), QByteArray("fresh"));
    QVERIFY(pty.readFor(100).isEmpty());
}

void TestSerialConnection::sendWhileClosedDoesNothing()
{
    SerialConnection c;
    QCOMPARE(c.send("x"), Result::Closed);
    QVERIFY(c.readAll().isEmpty());
    c.flush();
    c.close();
}

void TestSerialConnection::destroyedWithAFullDriverDropsItsOutput()
{
    // The program ends (or a window closes) with bytes queued toward a
    // device that reads nothing: what the driver holds is dropped, so the
    // tty's closing has nothing to wait for.
    PtyPair pty;
    auto c = std::make_unique<SerialConnection>();
    QVERIFY(c->open(pty.slavePath(), LineSettings()));
    QCOMPARE(c->send(pattern(256 * 1024, 8)), Result::Queued);
    kt::test::spin(100);
    QVERIFY(c->queued() > 0);
    c.reset();
    // Only what the device's own side had taken in (its 4 KB line
    // discipline) is left to read.
    const QByteArray got = pty.readFor(300);
    QVERIFY2(got.size() <= 4096, qPrintable(QString::number(got.size())));
}

namespace {
const char kXoff = '\x13';
const char kXon = '\x11';
} // namespace

void TestSerialConnection::writeThatMustTryAgainKeepsThePort()
{
    PtyPair pty;
    SerialConnection c;
    int lost = 0;
    connect(&c, &SerialConnection::lost, [&] { ++lost; });
    LineSettings s;
    s.xon = true;
    QVERIFY(c.open(pty.slavePath(), s));
    QList<QSerialPort::SerialPortError> errors;
    connect(c.port(), &QSerialPort::errorOccurred, this, [&](QSerialPort::SerialPortError e) {
        if (e != QSerialPort::NoError)
            errors << e;
    });
    // The device pauses the line; a send waits. (The tty takes the XOFF in
    // on a kernel worker of its own: wait until it has, not a fixed time.)
    QVERIFY(pty.write(QByteArray(1, kXoff)));
    QTRY_VERIFY_WITH_TIMEOUT(pty.outputHeld(), 10000);
    QCOMPARE(c.send("paused"), Result::Queued);
    // The port writes now anyway: the driver answers "try again" (EAGAIN),
    // which Qt reports as a resource error.
    errno = 0;
    QVERIFY(!c.port()->flush());
    QCOMPARE(errno, EAGAIN);
    QCOMPARE(errors, QList<QSerialPort::SerialPortError>{QSerialPort::ResourceError});
    kt::test::spin(50);
    QVERIFY(c.isOpen());
    QCOMPARE(lost, 0);
    QCOMPARE(c.queued(), 6);
    // Resumed: the bytes arrive once, and the port goes on.
    QVERIFY(pty.write(QByteArray(1, kXon)));
    QCOMPARE(pty.read(6), QByteArray("paused"));
    QCOMPARE(c.send("on"), Result::Queued);
    QCOMPARE(pty.read(2), QByteArray("on"));
    QVERIFY(pty.readFor(100).isEmpty());
}

void TestSerialConnection::deviceTogglingXoffGetsEveryByteOnce()
{
    // A device that reads everything but holds the line with XOFF now and
    // then while a stream is sent. Whether a write meets the pause is a race,
    // so many rounds; in each the port also writes while the line is held,
    // and the driver answers "try again".
    PtyPair pty;
    SerialConnection c;
    int lost = 0;
    connect(&c, &SerialConnection::lost, [&] { ++lost; });
    int tryAgain = 0;
    connect(c.port(), &QSerialPort::errorOccurred, this, [&](QSerialPort::SerialPortError e) {
        tryAgain += e == QSerialPort::ResourceError;
    });
    LineSettings s;
    s.xon = true;
    QVERIFY(c.open(pty.slavePath(), s));
    auto held = [&] { return pty.outputHeld(); };
    const int rounds = 20;
    const qsizetype chunk = 32 * 1024;
    const QByteArray data = pattern(int(rounds * chunk), 9);
    QByteArray got;
    for (int r = 0; r < rounds; ++r) {
        const QByteArray part = data.mid(r * chunk, chunk);
        QCOMPARE(c.send(part.left(chunk / 2)), Result::Queued);
        got += pty.readFor(2 + r % 4);
        QVERIFY(pty.write(QByteArray(1, kXoff)));
        QTRY_VERIFY_WITH_TIMEOUT(held(), 10000);
        QCOMPARE(c.send(part.mid(chunk / 2)), Result::Queued);
        c.port()->flush();
        got += pty.readFor(10 + r % 3 * 5); // what the driver held still comes
        QVERIFY(pty.write(QByteArray(1, kXon)));
        got += pty.readFor(r % 5);
        QVERIFY2(c.isOpen(), qPrintable(QString("closed in round %1").arg(r)));
    }
    got += pty.read(int(data.size() - got.size()), 10000);
    QCOMPARE(lost, 0);
    QVERIFY(c.isOpen());
    QVERIFY2(tryAgain > 0, "no write met a paused line");
    QCOMPARE(got.size(), data.size());
    QVERIFY(got == data);
    QVERIFY(pty.readFor(100).isEmpty());
}

void TestSerialConnection::onlyXonResumesAPausedLine_data()
{
    QTest::addColumn<bool>("cts");
    // Part of the send is on its way when the device pauses the line.
    QTest::addColumn<bool>("midStream");
    // What the device prints while the line is paused (no XON in it).
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("paused before the send, a line printed") << false << false << QByteArray("READY\r\n");
    QTest::newRow("paused mid-stream, one byte printed") << false << true << QByteArray("A");
    QTest::newRow("xon and cts, paused mid-stream") << true << true << QByteArray("\x00\xff busy\r\n", 9);
}

void TestSerialConnection::onlyXonResumesAPausedLine()
{
    // A device that pauses the line with XOFF and then prints something of
    // its own has not let the line go on: only its XON does. Nothing of what
    // waits is sent meanwhile, and nothing of it is lost.
    QFETCH(bool, cts);
    QFETCH(bool, midStream);
    QFETCH(QByteArray, output);
    PtyPair pty;
    SerialConnection c;
    int lost = 0;
    connect(&c, &SerialConnection::lost, [&] { ++lost; });
    LineSettings s;
    s.xon = true;
    s.cts = cts;
    QVERIFY(c.open(pty.slavePath(), s));
    termios tio{};
    QCOMPARE(::tcgetattr(pty.slaveFd(), &tio), 0);
    QVERIFY(tio.c_iflag & IXON);
    QVERIFY(!(tio.c_iflag & IXANY));

    const QByteArray data = pattern(300 * 1024, 13);
    QByteArray got;
    if (midStream) {
        QCOMPARE(c.send(data), Result::Queued);
        got = pty.read(16 * 1024);
        QVERIFY(got.size() >= 16 * 1024);
    }
    QVERIFY(pty.write(QByteArray(1, kXoff)));
    QTRY_VERIFY_WITH_TIMEOUT(pty.outputHeld(), 10000);
    if (!midStream)
        QCOMPARE(c.send(data), Result::Queued);
    kt::test::spin(20);
    // Whatever the tty took before the pause reaches the device; no more.
    const qint64 taken = c.takenTotal();
    QVERIFY(taken < data.size());
    got += pty.read(int(taken - got.size()));
    QCOMPARE(got.size(), taken);

    QVERIFY(pty.write(output));
    QByteArray in;
    QTRY_VERIFY((in += c.readAll()).size() >= output.size());
    QCOMPARE(in, output);
    got += pty.readFor(300);
    QCOMPARE(got.size(), taken);
    QCOMPARE(c.takenTotal(), taken);
    QVERIFY(pty.outputHeld());
    QVERIFY(c.isOpen());

    QVERIFY(pty.write(QByteArray(1, kXon)));
    got += pty.read(int(data.size() - got.size()), 20000);
    QCOMPARE(got.size(), data.size());
    QVERIFY(got == data);
    QVERIFY(pty.readFor(100).isEmpty());
    QCOMPARE(c.queued(), 0);
    QCOMPARE(lost, 0);
    QVERIFY(c.readAll().isEmpty()); // neither XOFF nor XON is input
}

void TestSerialConnection::pacedLineHandsOnePieceAtATime_data()
{
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("baud");
    // 0: all bytes in one send; else sends of this many bytes on every turn
    // of the event loop that finds the queue shorter than that, so sends
    // also come between a piece's write and Qt's report of it.
    QTest::addColumn<int>("trickle");
    QTest::newRow("1 byte, one send") << 1 << 4800 << 0;
    QTest::newRow("1 byte, sends meanwhile") << 1 << 4800 << 1;
    QTest::newRow("1 byte, fast line") << 1 << 115200 << 1;
    QTest::newRow("3 bytes") << 3 << 9600 << 2;
    QTest::newRow("16 bytes") << 16 << 19200 << 0;
    QTest::newRow("16 bytes, sends meanwhile") << 16 << 19200 << 5;
}

void TestSerialConnection::pacedLineHandsOnePieceAtATime()
{
    // Each piece goes once the one before has left the driver: the driver
    // never holds more than one piece, whenever the sends come.
    QFETCH(int, piece);
    QFETCH(int, baud);
    QFETCH(int, trickle);
    PtyPair pty;
    SerialConnection c;
    LineSettings s;
    s.baud = baud;
    QVERIFY(c.open(pty.slavePath(), s));
    kt::test::UartLine line(c, baud);
    c.setPieceSize(piece);
    qint64 handed = 0, largest = 0, deepest = 0;
    connect(&c, &SerialConnection::bytesWritten, [&](qint64 n) {
        handed += n;
        largest = qMax(largest, n);
        deepest = qMax(deepest, line.depth()); // this piece included
    });
    const QByteArray data = pattern(240, 12);
    // The trickle runs as a posted call that posts itself again: it comes
    // first on each turn, before the port's notifiers and the timers.
    qsizetype sent = 0;
    std::function<void()> more = [&] {
        if (sent >= data.size())
            return;
        if (c.queued() < trickle) {
            c.send(data.mid(sent, trickle));
            sent += trickle;
        }
        QMetaObject::invokeMethod(&c, more, Qt::QueuedConnection);
    };
    if (trickle == 0)
        QCOMPARE(c.send(data), Result::Queued);
    else
        more();
    const QByteArray got = pty.read(int(data.size()), 20000);
    QCOMPARE(got, data);
    QTRY_COMPARE(handed, qint64(data.size()));
    QVERIFY2(largest <= piece, qPrintable(QStringLiteral("a piece of %1 bytes").arg(largest)));
    QVERIFY2(deepest <= piece, qPrintable(QStringLiteral("the driver held %1 bytes").arg(deepest)));
    QCOMPARE(c.queued(), 0);
}

void TestSerialConnection::stalledPacedLineBacksOff()
{
    // Pieces of one byte, each once the previous has left, on a line the
    // device holds: the wait for the driver must not keep a core busy.
    PtyPair pty;
    SerialConnection c;
    LineSettings s;
    s.baud = 115200;
    QVERIFY(c.open(pty.slavePath(), s));
    kt::test::UartLine line(c, 115200);
    c.setPieceSize(1);
    const QByteArray data = pattern(1000, 6);
    // The yardstick for the wait's cost: an event loop woken as often as the
    // back-off allows, with nothing to do, measured now, as a busy machine
    // makes every wake-up dearer (its caches are cold).
    double wakeUps = 0;
    {
        QTimer tick;
        tick.start(SerialConnection::kMaxDrainPollMs);
        const double before = cpuSeconds();
        idleLoop(2000);
        wakeUps = cpuSeconds() - before;
    }
    line.setStalled(true);
    QCOMPARE(c.send(data), Result::Queued);
    idleLoop(300);
    QCOMPARE(pty.readFor(1), data.left(1)); // the first piece is still in the driver
    const int looks = line.looks();
    const double before = cpuSeconds();
    idleLoop(2000);
    const double used = cpuSeconds() - before;
    const int looked = line.looks() - looks;
    // It backs off: a look at most every kMaxDrainPollMs once the line has
    // not moved (a busy machine only makes the looks fewer).
    QVERIFY2(looked <= 2000 / SerialConnection::kMaxDrainPollMs + 5,
             qPrintable(QStringLiteral("%1 looks at the driver in 2 s").arg(looked)));
    // And the wait costs next to nothing beyond what waking up that often
    // costs at all (measured above).
    QVERIFY2(used - wakeUps < 0.02, qPrintable(QStringLiteral("%1 s CPU in 2 s, %2 looks at the driver; %3 s for as many "
                                                              "wake-ups with nothing to do")
                                                   .arg(used)
                                                   .arg(looked)
                                                   .arg(wakeUps)));
    QCOMPARE(c.queued(), 999);
    // The line moves again: everything follows, in order.
    line.setStalled(false);
    QCOMPARE(pty.read(999, 10000), data.mid(1));
    QCOMPARE(c.queued(), 0);
}

void TestSerialConnection::unplugClosesOnceAndIdles()
{
    PtyPair pty;
    SerialConnection c;
    int lost = 0;
    connect(&c, &SerialConnection::lost, [&] { ++lost; });
    QVERIFY(c.open(pty.slavePath(), LineSettings()));
    QVERIFY(pty.write("hello"));
    kt::test::spin(50);
    QCOMPARE(c.readAll(), QByteArray("hello"));

    pty.closeMaster();
    pty.closeSlaveKeeper();
    QTRY_COMPARE(lost, 1);
    QVERIFY(!c.isOpen());
    const double before = cpuSeconds();
    idleLoop(1000);
    const double used = cpuSeconds() - before;
    QCOMPARE(lost, 1);
    QVERIFY2(used < 0.2, qPrintable(QStringLiteral("%1 s CPU in 1 s").arg(used)));
    QCOMPARE(c.send("x"), Result::Closed);
}

void TestSerialConnection::unplugDuringASend()
{
    PtyPair pty;
    SerialConnection c;
    int lost = 0;
    connect(&c, &SerialConnection::lost, [&] { ++lost; });
    QVERIFY(c.open(pty.slavePath(), LineSettings()));
    // The device reads nothing and goes away while the queue waits.
    QCOMPARE(c.send(pattern(256 * 1024, 5)), Result::Queued);
    kt::test::spin(50);
    QVERIFY(c.queued() > 0);
    pty.closeMaster();
    pty.closeSlaveKeeper();
    QTRY_COMPARE(lost, 1);
    QVERIFY(!c.isOpen());
    QCOMPARE(c.queued(), 0);
    const double before = cpuSeconds();
    idleLoop(500);
    QVERIFY(cpuSeconds() - before < 0.2);
    QCOMPARE(lost, 1);
}

namespace {
QStringList gLog;
void keepMessage(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    gLog << QString::fromLatin1(context.category) + QLatin1Char(' ') + text;
}
} // namespace

void TestSerialConnection::eventsLoggedOnlyWhenAsked()
{
    // One session: open, a refused send, data both ways, the device lost.
    auto session = [] {
        PtyPair pty;
        SerialConnection c(16, nullptr);
        QVERIFY(c.open(pty.slavePath(), LineSettings()));
        QCOMPARE(c.send("secret-password, too long"), Result::Refused);
        QCOMPARE(c.send("SECRET"), Result::Queued);
        QCOMPARE(pty.read(6), QByteArray("SECRET"));
        QVERIFY(pty.write("hidden-reply"));
        kt::test::spin(50);
        QCOMPARE(c.readAll(), QByteArray("hidden-reply"));
        pty.closeMaster();
        pty.closeSlaveKeeper();
        QTRY_VERIFY(!c.isOpen());
    };
    gLog.clear();
    const QtMessageHandler old = qInstallMessageHandler(keepMessage);
    session();
    QVERIFY2(gLog.isEmpty(), qPrintable(gLog.join('\n'))); // silent by default
    QLoggingCategory::setFilterRules(QStringLiteral("kestroterminal.serial=true"));
    session();
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(old);
    const QString all = gLog.join('\n');
    QVERIFY(gLog.size() >= 3);
    for (const QString &line : std::as_const(gLog))
        QVERIFY2(line.startsWith("kestroterminal.serial "), qPrintable(line));
    QVERIFY2(all.contains("opened") && all.contains("refused") && all.contains("closing"), qPrintable(all));
    // Counts and names, never the bytes.
    QVERIFY(!all.contains("secret", Qt::CaseInsensitive) && !all.contains("hidden"));
}

QTEST_GUILESS_MAIN(TestSerialConnection)
#include "tst_serial_connection.moc"
