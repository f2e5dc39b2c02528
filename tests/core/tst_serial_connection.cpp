// The terminal's serial connection over a pseudo-terminal pair, the test
// playing the device: settings, both directions, refusals, the send queue
// (order, bound, discard) and the quiet end of an unplugged device.
#include <QtTest>

#include "support/TestSupport.h"
#include "serial/SerialConnection.h"

#include <termios.h>

using kt::test::PtyPair;
using kt::test::cpuSeconds;
using kt::test::idleLoop;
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

namespace {
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) % 251);
    return b;
}
} // namespace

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
