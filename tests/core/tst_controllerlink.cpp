// The controller link on a pseudo-terminal: opening the saved port, bytes
// both ways, the two kinds of closing, and an unplugged device.

#include "support/TestSupport.h"
#include "app/ControllerLink.h"
#include "app/Module1.h"
#include "app/SerialPorts.h"
#include "prefs/TerminalPreferClass.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

class TestControllerLink : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensSavedPortAndCarriesBytes();
    void refusesWithoutUsablePort();
    void closeFollowsNotAutoDisconnect();
    void followsAChangedControllerPort();
    void unplugClosesAtFirstError();
    void timedOutSendLeavesNothingBehind();

private:
    std::unique_ptr<kt::test::FreshHome> mHome;
};

void TestControllerLink::init()
{
    mHome = std::make_unique<kt::test::FreshHome>();
    Module1::Init();
}

void TestControllerLink::cleanup()
{
    delete Module1::gPref;
    Module1::gPref = nullptr;
    mHome.reset();
}

void TestControllerLink::opensSavedPortAndCarriesBytes()
{
    kt::test::PtyPair pty;
    QVERIFY(pty.isValid());
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("pts"), pty.slavePath());
    ControllerLink link;
    QSignalSpy connected(&link, &ControllerLink::connectedChanged);
    QVERIFY(link.PortOpen());
    QVERIFY(link.mConnected);
    QVERIFY(link.MySerial->isOpen());
    QVERIFY(pty.slavePath().endsWith(link.MySerial->portName()));
    QCOMPARE(connected.count(), 1);
    QVERIFY(link.PortOpen()); // already open: still true, no second open
    QCOMPARE(connected.count(), 1);

    // Program -> device, every byte value unchanged.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    QObject terminal;
    QVERIFY(link.Send(all, &terminal));
    QCOMPARE(link.mCmd, QByteArray("TerminalCommand"));
    QCOMPARE(link.mTw.data(), &terminal);
    QCOMPARE(pty.read(all.size()), all);
    // Straight through MySerial as a terminal does.
    link.MySerial->write("\xff\x00\x80", 3);
    link.MySerial->waitForBytesWritten(1000);
    QCOMPARE(pty.read(3), QByteArray("\xff\x00\x80", 3));

    // Device -> program.
    QVERIFY(pty.write(QByteArray("\x55\xAA\r", 3)));
    QTRY_COMPARE(link.mRcvData, QByteArray("\x55\xAA\r", 3));

    link.setConnectedST(true);
    link.PortClose(true);
    QVERIFY(!link.mConnected);
    QVERIFY(!link.MySerial->isOpen());
    QVERIFY(!link.connectedST());
    QCOMPARE(connected.count(), 2);
    QCOMPARE(connected.last().at(0).toBool(), false);
}

void TestControllerLink::refusesWithoutUsablePort()
{
    ControllerLink link;
    QVERIFY(!Module1::gPref->mPortInfo);
    QVERIFY(!link.PortOpen()); // no saved port
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("gone"), mHome->path() + "/no-such-device");
    QVERIFY(!link.PortOpen());
    QVERIFY(!link.mConnected);

    // A port already held elsewhere fails too.
    kt::test::PtyPair pty;
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("pts"), pty.slavePath());
    ControllerLink first;
    QVERIFY(first.PortOpen());
    QVERIFY(!link.PortOpen());
    first.PortClose(true);

    TerminalPreferClass *pref = Module1::gPref;
    Module1::gPref = nullptr; // before start-up has made the preferences
    QVERIFY(!link.PortOpen());
    Module1::gPref = pref;
    QVERIFY(!link.Send("x", nullptr));
}

void TestControllerLink::closeFollowsNotAutoDisconnect()
{
    kt::test::PtyPair pty;
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("pts"), pty.slavePath());
    ControllerLink link;
    QVERIFY(link.PortOpen());
    Module1::gPref->mNotAutoDisconnect = true;
    link.PortClose(false); // automatic: stays open
    QVERIFY(link.mConnected);
    link.PortClose(true); // the user's Disconnect: closes
    QVERIFY(!link.mConnected);
    Module1::gPref->mNotAutoDisconnect = false;
    QVERIFY(link.PortOpen());
    link.PortClose(false);
    QVERIFY(!link.mConnected);
}

void TestControllerLink::followsAChangedControllerPort()
{
    kt::test::PtyPair a, b;
    QVERIFY(a.isValid() && b.isValid());
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("a"), a.slavePath());
    ControllerLink link;
    QVERIFY(link.PortOpen());
    QSignalSpy connected(&link, &ControllerLink::connectedChanged);

    // The dialog's OK saves another port while the link is open on the first.
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("b"), b.slavePath());
    QVERIFY(link.PortOpen());
    QVERIFY(b.slavePath().endsWith(link.MySerial->portName()));
    // Its users on the old port saw it close.
    QCOMPARE(connected.count(), 2);
    QCOMPARE(connected.at(0).at(0).toBool(), false);
    QCOMPARE(connected.at(1).at(0).toBool(), true);
    QVERIFY(link.Send("new", nullptr));
    QCOMPARE(b.read(3), QByteArray("new"));
    QCOMPARE(a.readFor(100), QByteArray());

    // The first port is free again for anyone.
    QSerialPort other;
    other.setPortName(a.slavePath());
    QVERIFY(other.open(QIODevice::ReadWrite));
    other.close();

    // A saved port that cannot be opened: the link stays closed and says so.
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("gone"), mHome->path() + "/no-such-device");
    QVERIFY(!link.PortOpen());
    QVERIFY(!link.mConnected);
    QVERIFY(!link.MySerial->isOpen());
}

void TestControllerLink::unplugClosesAtFirstError()
{
    kt::test::PtyPair pty;
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("pts"), pty.slavePath());
    ControllerLink link;
    QVERIFY(link.PortOpen());
    link.setConnectedST(true);
    int errors = 0;
    connect(link.MySerial, &QSerialPort::errorOccurred, this, [&](QSerialPort::SerialPortError e) {
        if (e != QSerialPort::NoError)
            ++errors;
    });
    QSignalSpy connected(&link, &ControllerLink::connectedChanged);
    pty.closeSlaveKeeper();
    pty.closeMaster();
    QTRY_VERIFY(!link.mConnected);
    kt::test::spin(200);
    QVERIFY(!link.MySerial->isOpen());
    QVERIFY(!link.connectedST());
    QCOMPARE(connected.count(), 1);
    QVERIFY2(errors <= 2, qPrintable(QString::number(errors)));
}

void TestControllerLink::timedOutSendLeavesNothingBehind()
{
    kt::test::PtyPair pty;
    QVERIFY(pty.isValid());
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("pts"), pty.slavePath());
    ControllerLink link;
    QVERIFY(link.PortOpen());
    // The device reads nothing: far more than the line can hold stays queued.
    const QByteArray big(4 * 1024 * 1024, 'x');
    QVERIFY(!link.Send(big, nullptr, 200));
    QVERIFY(link.MySerial->isOpen());
    QCOMPARE(link.MySerial->bytesToWrite(), qint64(0));
    // The device drains the line; the next send goes out alone and at once.
    while (!pty.readFor(100).isEmpty()) {
    }
    QVERIFY(link.Send("ok", nullptr, 1000));
    QCOMPARE(pty.read(2), QByteArray("ok"));
}

QTEST_GUILESS_MAIN(TestControllerLink)
#include "tst_controllerlink.moc"
