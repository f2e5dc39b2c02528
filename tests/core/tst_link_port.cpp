// What the controller link works through, on a pseudo-terminal pair with
// the test playing the device: SerialLinkPort (opening and the two closes,
// drainOut's bounded wait, reading what the driver still holds, sends with
// their senders and the signals the link acts on, the queue and driver
// counts, pieces, a device that goes away) and QtLinkClock (now() and its
// one wake-up). Where a count of the driver's output queue matters, a
// UartLine gives the pseudo-terminal the queue a UART's driver has.
#include <QtTest>

#include "app/Module1.h"
#include "controller/ControllerLink.h"
#include "controller/LinkPort.h"
#include "prefs/TerminalPreferClass.h"
#include "serial/SerialConnection.h"
#include "serial/SerialPorts.h"
#include "support/TestSupport.h"
#include "support/UartLine.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <termios.h>

using kt::test::PtyPair;
using kt::test::UartLine;
using kt::test::idleLoop;
using kt::test::pattern;

namespace {

// The link's settings for the port as far as a pseudo-terminal takes them.
LineSettings lineSettings()
{
    LineSettings s;
    s.baud = 115200;
    s.keepDtr = true;
    return s;
}

// Everything one port tells, in the order it tells it.
struct Signals {
    QList<QPair<QByteArray, const void *>> queued;
    QList<qint64> written;
    int handedOver = 0;
    int lost = 0;
    int dataAvailable = 0;
    qint64 writtenTotal() const { return std::accumulate(written.cbegin(), written.cend(), qint64(0)); }

    explicit Signals(LinkPort &port)
    {
        QObject::connect(&port, &LinkPort::queuedBytes,
                         [this](const QByteArray &data, const void *sender) { queued.append({data, sender}); });
        QObject::connect(&port, &LinkPort::bytesWritten, [this](qint64 n) { written.append(n); });
        QObject::connect(&port, &LinkPort::handedOver, [this] { ++handedOver; });
        QObject::connect(&port, &LinkPort::lost, [this] { ++lost; });
        QObject::connect(&port, &LinkPort::dataAvailable, [this] { ++dataAvailable; });
    }
};

LinkPort::Owners ownersOf(const QByteArray &data, quintptr owner)
{
    return LinkPort::Owners(size_t(data.size()), owner);
}

} // namespace

class TestLinkPort : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensAndCloses_data();
    void opensAndCloses();
    void sendsWithSendersAndSignals_data();
    void sendsWithSendersAndSignals();
    void countsAndTheBoundedDrain();
    void readsWhatTheDriverHolds_data();
    void readsWhatTheDriverHolds();
    void vanishedDeviceClosesOnce_data();
    void vanishedDeviceClosesOnce();
    void clockNow();
    void clockWakeUps_data();
    void clockWakeUps();
    void controllerPortTakesXoffAsData();

private:
    // A clock that has run a while, so that a time and a delay differ.
    std::unique_ptr<QtLinkClock> mClock;
};

void TestLinkPort::initTestCase()
{
    mClock = std::make_unique<QtLinkClock>();
    idleLoop(1000);
}

void TestLinkPort::opensAndCloses_data()
{
    // How the port closes, with the device's side holding the line (what
    // the driver took stays in it), and whether pieces keep part of the send
    // in the queue meanwhile.
    QTest::addColumn<bool>("sentClose"); // closeSent(), else close()
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("leftAfter"); // leftTotal() after the close
    QTest::newRow("close drops the driver's bytes") << false << 0 << 0;
    QTest::newRow("close drops queue and driver") << false << 4 << 0;
    QTest::newRow("close after sending leaves the driver's bytes to go") << true << 0 << 10;
    QTest::newRow("close after sending with a queue drops both") << true << 4 << 0;
}

void TestLinkPort::opensAndCloses()
{
    QFETCH(bool, sentClose);
    QFETCH(int, piece);
    QFETCH(int, leftAfter);
    SerialLinkPort port(1024 * 1024);
    Signals sig(port);
    QVERIFY(!port.open(QStringLiteral("/dev/kt-no-such-device"), lineSettings()));
    QVERIFY(!port.isOpen());

    PtyPair pty;
    QVERIFY(port.open(pty.slavePath(), lineSettings()));
    QVERIFY(port.isOpen());
    SerialLinkPort second(1024);
    QVERIFY(!second.open(pty.slavePath(), lineSettings())); // one opening at a time

    {
        UartLine line(*port.connection(), 9600);
        line.setStalled(true);
        port.setPieceSize(piece);
        const QByteArray data = "0123456789";
        const LinkPort::Owners owners = ownersOf(data, 1);
        port.send(data, &sig, &owners);
        const qint64 inDriver = piece > 0 ? piece : data.size();
        QTRY_COMPARE(port.driverQueue(), inDriver);
        QCOMPARE(port.queued(), data.size() - inDriver);
        QCOMPARE(port.leftTotal(), 0);
        if (sentClose)
            port.closeSent();
        else
            port.close();
        QVERIFY(!port.isOpen());
        QCOMPARE(port.queued(), 0);
        QCOMPARE(port.driverQueue(), 0);
        QCOMPARE(port.leftTotal(), leftAfter);
        QCOMPARE(port.unsentOf(&sig), 0);
        idleLoop(50);
        QCOMPARE(sig.lost, 0); // a close is no loss
    }
    pty.readFor(50); // what the driver had passed on before the close

    // Open again: counts start afresh, and the line works.
    port.setPieceSize(0);
    QVERIFY(port.open(pty.slavePath(), lineSettings()));
    QCOMPARE(port.leftTotal(), 0);
    QCOMPARE(port.queued(), 0);
    port.send("again", &sig);
    QCOMPARE(pty.read(5), QByteArray("again"));
    QTRY_COMPARE(port.leftTotal(), 5);
    port.close();
    port.close(); // twice is harmless
    QVERIFY(!port.isOpen());
}

void TestLinkPort::sendsWithSendersAndSignals_data()
{
    QTest::addColumn<int>("piece"); // 0: not paced
    QTest::addColumn<int>("size");  // bytes of each of the three sends
    QTest::addColumn<int>("uartBaud"); // 0: the pseudo-terminal's own (empty) driver queue
    QTest::newRow("unpaced, more than one hand-over") << 0 << 20000 << 0;
    QTest::newRow("pieces of 1") << 1 << 40 << 115200;
    QTest::newRow("pieces of 3") << 3 << 50 << 115200;
    QTest::newRow("pieces of 16") << 16 << 100 << 115200;
}

void TestLinkPort::sendsWithSendersAndSignals()
{
    // Three sends of two senders, owners told: each is announced once with
    // its own sender before any of it goes, the driver is handed everything
    // in order (in pieces when asked, each once the one before has left),
    // every byte is reported written, and the counts end at nothing unsent.
    QFETCH(int, piece);
    QFETCH(int, size);
    QFETCH(int, uartBaud);
    PtyPair pty;
    SerialLinkPort port(1024 * 1024);
    Signals sig(port);
    QVERIFY(port.open(pty.slavePath(), lineSettings()));
    std::unique_ptr<UartLine> line;
    if (uartBaud > 0)
        line = std::make_unique<UartLine>(*port.connection(), uartBaud);
    port.setPieceSize(piece);
    qint64 deepest = 0;
    connect(&port, &LinkPort::bytesWritten, [&] {
        if (line)
            deepest = qMax(deepest, line->depth());
    });
    int a = 0, b = 0;
    const QByteArray one = pattern(size, 1), two = pattern(size, 2), three = pattern(size, 3);
    const LinkPort::Owners ownA = ownersOf(one, 7), ownB = ownersOf(two, 8);
    int handedAtFirst = -1;
    connect(&port, &LinkPort::queuedBytes, [&] {
        if (handedAtFirst < 0)
            handedAtFirst = sig.handedOver;
    });
    port.send(one, &a, &ownA);
    port.send(two, &b, &ownB);
    port.send(three, &a);
    QCOMPARE(handedAtFirst, 0); // announced before any of it went
    QCOMPARE(sig.queued.size(), 3);
    QCOMPARE(sig.queued.at(0), qMakePair(one, static_cast<const void *>(&a)));
    QCOMPARE(sig.queued.at(1), qMakePair(two, static_cast<const void *>(&b)));
    QCOMPARE(sig.queued.at(2), qMakePair(three, static_cast<const void *>(&a)));

    const QByteArray all = one + two + three;
    const QByteArray got = pty.read(int(all.size()), 30000);
    QCOMPARE(got.size(), all.size());
    QVERIFY(got == all);
    QTRY_COMPARE(sig.writtenTotal(), all.size());
    QCOMPARE(port.queued(), 0);
    QCOMPARE(port.unsentOf(&a), 0);
    QCOMPARE(port.unsentOf(&b), 0);
    QTRY_COMPARE(port.leftTotal(), all.size());
    QCOMPARE(port.driverQueue(), 0);
    if (piece > 0) {
        const qint64 largest = *std::max_element(sig.written.cbegin(), sig.written.cend());
        QVERIFY2(largest <= piece, qPrintable(QStringLiteral("a piece of %1 bytes").arg(largest)));
        QVERIFY2(deepest <= piece, qPrintable(QStringLiteral("the driver held %1 bytes").arg(deepest)));
        QVERIFY(sig.handedOver >= (all.size() + piece - 1) / piece);
    } else {
        QVERIFY(sig.handedOver >= 2);
    }
    QCOMPARE(sig.lost, 0);
    QVERIFY(pty.readFor(50).isEmpty());
}

void TestLinkPort::countsAndTheBoundedDrain()
{
    // A line the device holds: one piece in the driver, the rest queued by
    // sender. Taking one sender's bytes back leaves the other's; drainOut
    // hands everything over at once and gives up at its bound while the
    // line stays held; once it moves, drainOut waits until all has left.
    PtyPair pty;
    SerialLinkPort port(1024 * 1024);
    Signals sig(port);
    QVERIFY(port.open(pty.slavePath(), lineSettings()));
    UartLine line(*port.connection(), 9600);
    line.setStalled(true);
    port.setPieceSize(4);
    int a = 0, b = 0;
    port.send("ABCDEFGHIJ", &a);
    port.send("0123456789", &b);
    port.send("abcdefghij", &a);
    QTRY_COMPARE(port.driverQueue(), 4);
    idleLoop(50); // the piece stays alone in the driver
    QCOMPARE(port.driverQueue(), 4);
    QCOMPARE(port.queued(), 26);
    QCOMPARE(port.unsentOf(&a), 16);
    QCOMPARE(port.unsentOf(&b), 10);
    QCOMPARE(port.leftTotal(), 0);

    port.dropUnsent(&b);
    QCOMPARE(port.unsentOf(&b), 0);
    QCOMPARE(port.unsentOf(&a), 16);
    QCOMPARE(port.queued(), 16);

    const qint64 writtenBefore = sig.writtenTotal();
    port.drainOut(200); // the line stays held: it returns at its bound
    QVERIFY(port.isOpen());
    QCOMPARE(port.queued(), 0);
    QCOMPARE(port.unsentOf(&a), 0);
    QCOMPARE(port.driverQueue(), 20);
    QCOMPARE(port.leftTotal(), 0);
    QTRY_COMPARE(sig.writtenTotal() - writtenBefore, 16); // reported, if only on the next turn

    line.setStalled(false);
    QTRY_COMPARE(port.leftTotal(), 20);
    QCOMPARE(port.driverQueue(), 0);
    QCOMPARE(pty.read(20), QByteArray("ABCDEFGHIJabcdefghij"));

    // A moving line: drainOut returns once all of it has left the driver.
    const QByteArray more = pattern(400, 4);
    port.send(more, &b);
    port.drainOut(60000);
    QCOMPARE(port.queued(), 0);
    QCOMPARE(port.driverQueue(), 0);
    QCOMPARE(port.leftTotal(), 420);
    QCOMPARE(pty.read(int(more.size())), more);
    QCOMPARE(sig.lost, 0);
}

void TestLinkPort::readsWhatTheDriverHolds_data()
{
    // Bytes the port has taken in (it said so) before the ones that still
    // wait in the driver.
    QTest::addColumn<QByteArray>("takenIn");
    QTest::addColumn<QByteArray>("inDriver");
    QTest::newRow("only in the driver") << QByteArray() << pattern(3000, 5);
    QTest::newRow("taken in, then in the driver") << QByteArray("first\r\n") << pattern(2000, 6);
    QTest::newRow("taken in, none in the driver") << pattern(1000, 7) << QByteArray();
}

void TestLinkPort::readsWhatTheDriverHolds()
{
    QFETCH(QByteArray, takenIn);
    QFETCH(QByteArray, inDriver);
    PtyPair pty;
    SerialLinkPort port(1024 * 1024);
    Signals sig(port);
    QVERIFY(port.open(pty.slavePath(), lineSettings()));
    if (!takenIn.isEmpty()) {
        QVERIFY(pty.write(takenIn));
        QTRY_VERIFY(sig.dataAvailable > 0);
    }
    const int available = sig.dataAvailable;
    if (!inDriver.isEmpty()) {
        QVERIFY(pty.write(inDriver));
        QCOMPARE(pty.waitInputHeld(int(inDriver.size())), int(inDriver.size()));
    }
    QCOMPARE(port.readNow(), takenIn + inDriver);
    QCOMPARE(pty.inputHeld(), 0);
    QCOMPARE(sig.dataAvailable, available); // read in place, no event
    QVERIFY(port.readAll().isEmpty());
    QVERIFY(port.readNow().isEmpty());

    QVERIFY(pty.write("tail"));
    QByteArray tail;
    QTRY_VERIFY((tail += port.readAll()).size() >= 4);
    QCOMPARE(tail, QByteArray("tail"));
}

void TestLinkPort::vanishedDeviceClosesOnce_data()
{
    QTest::addColumn<QString>("doing");
    QTest::newRow("idle") << QStringLiteral("idle");
    QTest::newRow("with input not read yet") << QStringLiteral("unread");
    QTest::newRow("while sending to a device that does not read") << QStringLiteral("sending");
    QTest::newRow("pieces on a held line") << QStringLiteral("held");
}

void TestLinkPort::vanishedDeviceClosesOnce()
{
    // The pseudo-terminal's master closes (the adapter is pulled): the port
    // reports it once, closes, drops what waited to go and keeps what came
    // in before; nothing repeats afterwards.
    QFETCH(QString, doing);
    PtyPair pty;
    SerialLinkPort port(1024 * 1024);
    Signals sig(port);
    QVERIFY(port.open(pty.slavePath(), lineSettings()));
    std::unique_ptr<UartLine> line;
    int a = 0;
    QByteArray unread;
    if (doing == QLatin1String("unread")) {
        unread = "last words";
        QVERIFY(pty.write(unread));
        QTRY_VERIFY(sig.dataAvailable > 0);
    } else if (doing == QLatin1String("sending")) {
        port.send(pattern(300 * 1024, 8), &a);
        kt::test::spin(50);
        QVERIFY(port.queued() > 0);
    } else if (doing == QLatin1String("held")) {
        line = std::make_unique<UartLine>(*port.connection(), 9600);
        line->setStalled(true);
        port.setPieceSize(1);
        port.send("paced", &a);
        QTRY_COMPARE(port.driverQueue(), 1);
    }
    int errors = 0;
    connect(port.connection()->port(), &QSerialPort::errorOccurred, this,
            [&](QSerialPort::SerialPortError e) { errors += e != QSerialPort::NoError; });
    pty.closeMaster();
    pty.closeSlaveKeeper();
    QTRY_COMPARE(sig.lost, 1);
    QVERIFY(!port.isOpen());
    QCOMPARE(port.queued(), 0);
    QCOMPARE(port.unsentOf(&a), 0);
    QCOMPARE(port.driverQueue(), 0);
    const int errorsAtLoss = errors;
    const int availableAtLoss = sig.dataAvailable;
    const qint64 writtenAtLoss = sig.writtenTotal();
    idleLoop(500);
    QCOMPARE(sig.lost, 1);
    QCOMPARE(errors, errorsAtLoss);
    QCOMPARE(sig.dataAvailable, availableAtLoss);
    QCOMPARE(sig.writtenTotal(), writtenAtLoss);
    QCOMPARE(port.readNow(), unread);
    // A send to the closed port goes nowhere and reports nothing.
    port.send("after", &a);
    QCOMPARE(port.queued(), 0);
    idleLoop(50);
    QCOMPARE(sig.lost, 1);
}

void TestLinkPort::clockNow()
{
    // Milliseconds of the machine's steady clock, read between two others.
    QtLinkClock &clock = *mClock;
    QElapsedTimer outer;
    outer.start();
    const qint64 a = clock.now();
    QElapsedTimer inner;
    inner.start();
    qint64 last = a;
    for (int i = 0; i < 20; ++i) {
        idleLoop(10);
        const qint64 t = clock.now();
        QVERIFY(t >= last);
        last = t;
    }
    const qint64 innerMs = inner.elapsed();
    const qint64 b = clock.now();
    const qint64 outerMs = outer.elapsed();
    QVERIFY2(b - a >= innerMs - 1 && b - a <= outerMs + 1,
             qPrintable(QStringLiteral("now() moved %1 ms in %2 to %3 ms").arg(b - a).arg(innerMs).arg(outerMs)));
    QVERIFY(a >= 900); // it has run since it was made (initTestCase)
}

void TestLinkPort::clockWakeUps_data()
{
    // Steps at one moment: "t" arms the wake-up at that many ms from then
    // (negative: a time already past), "D" disarms. `again`: the wake-up
    // arms itself once more, that many ms after it fired (0: not at all).
    // `order`: the wake-ups ("W") among marks of ms from the same moment,
    // as they must come; the last mark closes the watch.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("again");
    QTest::addColumn<QString>("order");
    QTest::newRow("fires at its time") << "300" << 0 << "240 W 900";
    QTest::newRow("re-armed earlier") << "2000 100" << 0 << "60 W 1000 2600";
    QTest::newRow("re-armed later") << "100 600" << 0 << "450 W 1300";
    QTest::newRow("a past time fires at once") << "-100" << 0 << "W 60 500";
    QTest::newRow("disarmed") << "100 D" << 0 << "700";
    QTest::newRow("armed again after a disarm") << "100 D 300" << 0 << "240 W 900";
    QTest::newRow("re-armed from its wake-up") << "100" << 300 << "60 W 300 W 1300";
}

void TestLinkPort::clockWakeUps()
{
    QFETCH(QString, steps);
    QFETCH(int, again);
    QFETCH(QString, order);
    QtLinkClock &clock = *mClock;
    clock.disarm();
    QStringList log;
    bool rearmed = false;
    clock.onWake = [&] {
        log << QStringLiteral("W");
        if (again > 0 && !std::exchange(rearmed, true))
            clock.wakeAt(clock.now() + again);
    };
    const auto release = qScopeGuard([&] {
        clock.disarm();
        clock.onWake = nullptr;
    });
    const qint64 base = clock.now();
    for (const QString &step : steps.split(QLatin1Char(' '))) {
        if (step == QLatin1String("D"))
            clock.disarm();
        else
            clock.wakeAt(base + step.toInt());
    }
    QVERIFY2(log.isEmpty(), "woke within wakeAt()");
    // The marks: precise timers on the same steady clock, started from the
    // same moment, so the order holds however late the loop runs.
    QEventLoop loop;
    std::vector<std::unique_ptr<QTimer>> marks;
    QString lastMark;
    for (const QString &word : order.split(QLatin1Char(' '))) {
        if (word == QLatin1String("W"))
            continue;
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer.get(), &QTimer::timeout, [&log, word] { log << word; });
        timer->start(int(qMax<qint64>(0, base + word.toInt() - clock.now())));
        marks.push_back(std::move(timer));
        lastMark = word;
    }
    connect(marks.back().get(), &QTimer::timeout, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
    QCOMPARE(log.join(QLatin1Char(' ')), order);
}

void TestLinkPort::controllerPortTakesXoffAsData()
{
    // The controller's port has no flow control: an XOFF from the device is
    // a byte like any other, and what it prints meanwhile is its output. A
    // terminal's bytes go on going out, whole and in order, and the XOFF and
    // the output reach the terminal.
    kt::test::FreshHome home;
    Module1::Init();
    const auto release = qScopeGuard([] {
        delete Module1::gPref;
        Module1::gPref = nullptr;
    });
    PtyPair pty;
    QVERIFY(pty.isValid());
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("pts"), pty.slavePath());
    ControllerLink link(Module1::preferences);
    QVERIFY(link.PortOpen());
    termios tio{};
    QCOMPARE(::tcgetattr(pty.slaveFd(), &tio), 0);
    QCOMPARE(tio.c_iflag & (IXON | IXOFF | IXANY), tcflag_t(0));
    QCOMPARE(tio.c_cflag & CRTSCTS, tcflag_t(0));

    QObject terminal;
    link.attachTerminal(&terminal);
    // Typed text (no command of the controller's table in it).
    QByteArray text;
    for (int i = 0; i < 40 * 1024; ++i)
        text += char('a' + i % 26);
    const QByteArray first = text.left(20 * 1024), second = text.mid(20 * 1024);
    QVERIFY(link.Send(first, &terminal));
    QByteArray got = pty.read(4096);
    QVERIFY(got.size() >= 4096);
    const QByteArray output = QByteArray(1, '\x13') + "printing\r\n";
    QVERIFY(pty.write(output));
    QByteArray shown;
    QTRY_VERIFY((shown += link.takeTerminalData(&terminal)).size() >= output.size());
    QCOMPARE(shown, output);
    QVERIFY(link.Send(second, &terminal));
    got += pty.read(int(text.size() - got.size()), 20000);
    QCOMPARE(got.size(), text.size());
    QVERIFY(got == text);
    QVERIFY(pty.readFor(100).isEmpty());
    QVERIFY(link.mConnected);
    QVERIFY(link.MySerial->isOpen());
    link.PortClose(true);
}

QTEST_GUILESS_MAIN(TestLinkPort)
#include "tst_link_port.moc"
