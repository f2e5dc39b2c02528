// The terminal's serial connection over a pseudo-terminal pair, the test
// playing the device: settings, both directions, refusals, the bounded send
// and the quiet end of an unplugged device.
#include <QtTest>

#include "support/TestSupport.h"
#include "windows/terminal/core/SerialConnection.h"

#include <chrono>
#include <sys/resource.h>
#include <thread>

using kt::test::PtyPair;

namespace {
double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec
        + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs a real event loop (blocking in poll while idle) for `ms`.
void idleLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

class TestSerialConnection : public QObject {
    Q_OBJECT
private slots:
    void bothDirections();
    void refusedSettings_data();
    void refusedSettings();
    void dtrOnDeviceWithoutModemLines();
    void missingDeviceAndSecondOpen();
    void timedOutSendDoesNotBlockTheNext();
    void sendWhileClosedDoesNothing();
    void unplugClosesOnceAndIdles();
    void unplugDuringASend();
    void timeoutBound();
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
    QVERIFY(c.send(all));
    QCOMPARE(pty.read(256), all);

    QVERIFY(pty.write(all));
    QTRY_VERIFY(available > 0);
    QByteArray got;
    QTRY_VERIFY((got += c.readAll()).size() >= 256);
    QCOMPARE(got, all);

    c.close();
    QVERIFY(!c.isOpen());
    // Closed means closed: the device sees no more of it.
    QVERIFY(!c.send("late"));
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
    QTest::newRow("xon and cts") << 0 << true << true << false;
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
        QCOMPARE(c.port()->flowControl(), cts ? QSerialPort::HardwareControl
                                              : xon ? QSerialPort::SoftwareControl
                                                    : QSerialPort::NoFlowControl);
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
    QVERIFY(c.send("ok"));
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
    QVERIFY(first.send("A"));
    QCOMPARE(pty.read(1), QByteArray("A"));
}

void TestSerialConnection::timedOutSendDoesNotBlockTheNext()
{
    PtyPair pty;
    SerialConnection c;
    LineSettings s;
    s.baud = 921600;
    QVERIFY(c.open(pty.slavePath(), s));
    // The device reads nothing: the pty fills up and the send must give up
    // within its bound.
    const QByteArray big(256 * 1024, 'x');
    QElapsedTimer t;
    t.start();
    QVERIFY(!c.send(big));
    QVERIFY2(t.elapsed() <= SerialConnection::sendTimeoutMs(big.size(), s) + 500,
             qPrintable(QString::number(t.elapsed())));
    // The device drains what got through; the next send is not stuck behind
    // the rest of the old one.
    pty.readFor(300);
    t.restart();
    QVERIFY(c.send("next"));
    QVERIFY(t.elapsed() < 1000);
    const QByteArray tail = pty.readFor(300);
    QVERIFY2(tail.endsWith("next"), tail.right(20).constData());
    QVERIFY(tail.size() < 4096 + 4);
}

void TestSerialConnection::sendWhileClosedDoesNothing()
{
    SerialConnection c;
    QVERIFY(!c.send("x"));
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
    QVERIFY(!c.send("x"));
}

void TestSerialConnection::unplugDuringASend()
{
    PtyPair pty;
    SerialConnection c;
    int lost = 0;
    connect(&c, &SerialConnection::lost, [&] { ++lost; });
    LineSettings s;
    s.baud = 9600; // a bound of minutes for what follows
    QVERIFY(c.open(pty.slavePath(), s));
    // The device reads nothing and goes away while the send waits.
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pty.closeMaster();
    });
    QElapsedTimer t;
    t.start();
    QVERIFY(!c.send(QByteArray(256 * 1024, 'u')));
    unplug.join();
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    pty.closeSlaveKeeper();
    QTRY_COMPARE(lost, 1);
    QVERIFY(!c.isOpen());
    const double before = cpuSeconds();
    idleLoop(500);
    QVERIFY(cpuSeconds() - before < 0.2);
    QCOMPARE(lost, 1);
}

void TestSerialConnection::timeoutBound()
{
    LineSettings s;
    s.baud = 9600; // 8N1: 10 bits a byte, 960 bytes a second
    QCOMPARE(SerialConnection::sendTimeoutMs(960, s), 1000 + SerialConnection::kSendMarginMs);
    s.parity = 2;
    s.stop = 2; // 12 bits a byte
    QCOMPARE(SerialConnection::sendTimeoutMs(800, s), 1000 + SerialConnection::kSendMarginMs);
    QCOMPARE(SerialConnection::sendTimeoutMs(0, s), SerialConnection::kSendMarginMs);
}

QTEST_GUILESS_MAIN(TestSerialConnection)
#include "tst_serial_connection.moc"
