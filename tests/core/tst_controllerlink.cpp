// The controller link on a pseudo-terminal: opening the saved port, bytes
// both ways, the two kinds of closing, and an unplugged device.

#include "support/SimController.h"
#include "support/TestSupport.h"
#include "support/UartLine.h"
#include "controller/ControllerLink.h"
#include "controller/MrcWire.h"
#include "controller/LinkMatcher.h"
#include "app/Module1.h"
#include "serial/SerialPorts.h"
#include "prefs/TerminalPreferClass.h"
#include "serial/SerialConnection.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QScopeGuard>

#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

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
    void sendsQueueInOrderWithinABound();
    void wirelessWritesInPiecesOfTheWriteSize();
    void disconnectDiscardsTheQueue();
    void endOfProgramDropsTheQueue();
    void commandsOnTheWire_data();
    void commandsOnTheWire();
    void moveRecordedWithoutReply();
    void refusedCommandsEndAtOnce_data();
    void refusedCommandsEndAtOnce();
    void replyRule_data();
    void replyRule();
    void slowRepliesComplete_data();
    void slowRepliesComplete();
    void silenceEndsAboutASecondAfterTheLastByte();
    void staleInputIsNeverTheReply_data();
    void staleInputIsNeverTheReply();
    void quietGapEndsAReplyOfUnknownLength();
    void lateReplyIsNotTheNextCommands();
    void newCommandGivesUpTheOldOne();
    void cancelLeavesTheLinkReady();
    void deviceLostMidExchange_data();
    void deviceLostMidExchange();
    void exchangesKeepATerminalsPort();
    void replyIsWhatFollowsItsRequest_data();
    void replyIsWhatFollowsItsRequest();
    void lateReplyOwedAcrossAClose_data();
    void lateReplyOwedAcrossAClose();
    void twoTerminalsSeeTheirOwnReplies();
    void commandsWithoutReplyClose_data();
    void commandsWithoutReplyClose();
    void deviceOutputIsNeverTheReply_data();
    void deviceOutputIsNeverTheReply();
    void halfCommandGoesOnFirst_data();
    void halfCommandGoesOnFirst();
    void halfCommandLeftBehind_data();
    void halfCommandLeftBehind();
    void leavingTerminalKeepsWhatTheDriverHeld();
    void matcherKeepsCommandsWhole_data();
    void matcherKeepsCommandsWhole();
    void matcherCommandsWithoutReply();
    void matcherActsAtOnce();
    void matcherHeldRequest();
    void matcherDevicePerPort();
    void matcherHoldRunsFromTheHeadOfTheLine();
    void matcherTakesBackAStretchWhole_data();
    void matcherTakesBackAStretchWhole();
    void matcherHoldStartsWhenFirstBeforeARest();
    void matcherDroppedKeptCommandPartsNoStretch();
    void matcherStretchesGoTogetherOnceAKeptCommandIsDropped();
    void matcherCloseJudgesByWhatLeft();
    void matcherJoinedTextWithoutAnswerIsLate();
    void matcherClickBehindBytesThatFinishAHalf();
    void matcherEachWaitsItsOwnHoldAtTheHead_data();
    void matcherEachWaitsItsOwnHoldAtTheHead();
    void matcherOthersWaitBehindCommandsAfterAnOpenAnswer();
    void matcherKeptCommandWaitsForAGoneSendersQueuedRest();
    void matcherQuietSecondOutlastsAnotherClose();
    void matcherHeldBehindTheWindowsOwnKeptCommand();
    void matcherOutputFollowsTheLastTerminalPastAGivenUpRest();
    void matcherOwnRestWaitsOutAHeldLine();
    void linkLooksAtWhatLeftTheDriver();
    void answersOwedAtACloseStayWithTheirPort();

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
    ControllerLink link(Module1::preferences);
    QSignalSpy connected(&link, &ControllerLink::connectedChanged);
    QVERIFY(link.PortOpen());
    QVERIFY(link.mConnected);
    QVERIFY(link.MySerial->isOpen());
    QVERIFY(pty.slavePath().endsWith(link.MySerial->location()));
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
    QCOMPARE(link.MySerial->send(QByteArray("\xff\x00\x80", 3)), SerialConnection::SendResult::Queued);
    QCOMPARE(pty.read(3), QByteArray("\xff\x00\x80", 3));

    // Device -> program: with no command waiting, it is the terminal's.
    link.attachTerminal(&terminal);
    QSignalSpy terminalData(&link, &ControllerLink::terminalDataAvailable);
    QVERIFY(pty.write(QByteArray("\x55\xAA\r", 3)));
    QByteArray got;
    QTRY_VERIFY((got += link.takeTerminalData(&terminal)).size() >= 3);
    QCOMPARE(got, QByteArray("\x55\xAA\r", 3));
    QVERIFY(terminalData.count() >= 1);
    QVERIFY(link.mRcvData.isEmpty());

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
    ControllerLink link(Module1::preferences);
    QVERIFY(!Module1::gPref->mPortInfo);
    QVERIFY(!link.PortOpen()); // no saved port
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("gone"), mHome->path() + "/no-such-device");
    QVERIFY(!link.PortOpen());
    QVERIFY(!link.mConnected);

    // A port already held elsewhere fails too.
    kt::test::PtyPair pty;
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("pts"), pty.slavePath());
    ControllerLink first(Module1::preferences);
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
    ControllerLink link(Module1::preferences);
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
    ControllerLink link(Module1::preferences);
    QVERIFY(link.PortOpen());
    QSignalSpy connected(&link, &ControllerLink::connectedChanged);

    // The dialog's OK saves another port while the link is open on the first.
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("b"), b.slavePath());
    QVERIFY(link.PortOpen());
    QVERIFY(b.slavePath().endsWith(link.MySerial->location()));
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
    ControllerLink link(Module1::preferences);
    QVERIFY(link.PortOpen());
    link.setConnectedST(true);
    int errors = 0;
    connect(link.MySerial->port(), &QSerialPort::errorOccurred, this, [&](QSerialPort::SerialPortError e) {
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

namespace {

using kt::test::SimController;
using Status = ControllerLink::RcvStatus;

// The saved controller port is the simulated controller's.
void saveSimPort(const SimController &sim)
{
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("sim"), sim.slavePath());
}

// Waits until the link's command has ended (generous, room for a busy
// machine: a silent controller ends it after the link's own bound, and how
// long that takes is checked where it matters).
bool waitDone(ControllerLink &link, int ms = 20000)
{
    QDeadlineTimer d(ms);
    while (!link.mRcvDone && !d.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return link.mRcvDone;
}

QByteArray pattern(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 31 + i / 256) & 0xFF);
    return b;
}

} // namespace

void TestControllerLink::sendsQueueInOrderWithinABound()
{
    SimController sim;
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    QVERIFY(link.PortOpen());
    sim.setReading(false); // a device that does not read for now
    const QByteArray first = pattern(40000);
    // Queued, not waited for: the device reads nothing, yet both return.
    QVERIFY(link.Send(first, nullptr));
    QVERIFY(link.Send("typed", nullptr));
    // Past the bound: refused whole, nothing of it queued.
    const qsizetype before = link.pendingWrite();
    QVERIFY(!link.Send(QByteArray(ControllerLink::kMaxQueued - before + 1, 'x'), nullptr));
    QCOMPARE(link.pendingWrite(), before);
    QVERIFY(link.Send("end", nullptr)); // what still fits goes
    sim.setReading(true);
    const QByteArray all = first + "typed" + "end";
    QTRY_COMPARE_WITH_TIMEOUT(sim.received.size(), all.size(), 10000);
    QCOMPARE(sim.received, all);
    QCOMPARE(link.pendingWrite(), qsizetype(0));
}

void TestControllerLink::wirelessWritesInPiecesOfTheWriteSize()
{
    SimController sim;
    saveSimPort(sim);
    Module1::gPref->mConnectType = 1;
    Module1::gPref->mWirelessWriteSize = 3;
    ControllerLink link(Module1::preferences);
    QVERIFY(link.PortOpen());
    // On a UART the driver holds each piece while it goes out: the next one
    // waits until it has left.
    auto line = std::make_unique<kt::test::UartLine>(*link.MySerial, 9600);
    QList<qint64> pieces;
    qint64 mostHeld = 0;
    connect(link.MySerial, &SerialConnection::bytesWritten, this, [&](qint64 n) {
        pieces << n;
        if (line)
            mostHeld = qMax(mostHeld, line->depth());
    });
    const QByteArray data = pattern(50);
    QVERIFY(link.Send(data, nullptr));
    QTRY_COMPARE(sim.received, data);
    QVERIFY(!pieces.isEmpty());
    for (qint64 n : pieces)
        QVERIFY2(n <= 3, qPrintable(QString::number(n)));
    QVERIFY2(mostHeld <= 3, qPrintable(QString::number(mostHeld)));
    line.reset();

    // A size the dialog never offers counts as 1; a direct line is not cut.
    Module1::gPref->mWirelessWriteSize = 40;
    pieces.clear();
    QVERIFY(link.Send("abcd", nullptr));
    QTRY_COMPARE(sim.received, data + "abcd");
    QCOMPARE(pieces, QList<qint64>({1, 1, 1, 1}));
    Module1::gPref->mConnectType = 0;
    pieces.clear();
    QVERIFY(link.Send(pattern(300), nullptr));
    QTRY_COMPARE(sim.received.size(), 354);
    QCOMPARE(pieces, QList<qint64>({300}));
}

void TestControllerLink::disconnectDiscardsTheQueue()
{
    SimController sim;
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    QVERIFY(link.PortOpen());
    sim.setReading(false);
    QVERIFY(link.Send(pattern(60000), nullptr));
    kt::test::spin(50);
    link.PortClose(true);
    QCOMPARE(link.pendingWrite(), qsizetype(0));
    sim.setReading(true);
    kt::test::spin(200);
    QVERIFY(sim.received.size() < 60000); // only what the line held already
    const qsizetype got = sim.received.size();
    QVERIFY(link.PortOpen());
    QVERIFY(link.Send("ok", nullptr));
    QTRY_COMPARE(sim.received.mid(got), QByteArray("ok"));
}

void TestControllerLink::endOfProgramDropsTheQueue()
{
    // The program quits while the controller reads nothing: the link goes
    // at once, and what the driver held goes with it.
    SimController sim;
    saveSimPort(sim);
    auto link = std::make_unique<ControllerLink>(Module1::preferences);
    QVERIFY(link->PortOpen());
    sim.setReading(false);
    QVERIFY(link->Send(pattern(60000), nullptr));
    link->ReadSRAM(0, 4);
    kt::test::spin(50);
    QVERIFY(link->pendingWrite() > 0);
    link.reset();
    sim.setReading(true);
    kt::test::spin(200);
    // Only what the device's side had taken in before (its 4 KB line
    // discipline).
    QVERIFY2(sim.received.size() <= 4096, qPrintable(QString::number(sim.received.size())));
}

void TestControllerLink::commandsOnTheWire_data()
{
    QTest::addColumn<int>("kind"); // 0 ext, 1 int, 2 sram, 3 group, 4 raw
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("wire");

    auto reads = [](char code, int start, int n) {
        QByteArray w;
        for (int i = start; i < start + n; ++i) {
            const char r[4] = {code, char(i & 0xFF), char(i >> 8), '\0'};
            w += QByteArray(r, 4);
        }
        return w;
    };
    QTest::newRow("external") << 0 << 0x120 << 3 << QByteArray() << reads('\xF2', 0x120, 3);
    QTest::newRow("internal") << 1 << 16 << 2 << QByteArray() << reads('\xB3', 16, 2);
    QTest::newRow("sram") << 2 << 0 << 10 << QByteArray() << reads('\xF7', 0, 10);
    QTest::newRow("sram at the last address") << 2 << 0xFFFF << 5 << QByteArray() << reads('\xF7', 0xFFFF, 1);
    QByteArray g8b;
    for (int m = 8; m < 16; ++m) {
        const char r[3] = {'\xD2', char(m), '\0'};
        g8b += QByteArray(r, 3);
    }
    QTest::newRow("group G8B") << 3 << 1 << 0 << QByteArray() << g8b;
    QTest::newRow("group G6A") << 3 << 4 << 0 << QByteArray() << QByteArray("\xD7\0\0\0\0\0\0", 7);
    QTest::newRow("group G6D") << 3 << 7 << 0 << QByteArray() << QByteArray("\xDA\0\0\0\0\0\0", 7);
    const QByteArray twoReads("\xF2\x0E\0\0\xF2\x0F\0\0", 8);
    QTest::newRow("raw template line") << 4 << 0 << 0 << twoReads << twoReads;
    const QByteArray mixed("\xD2\x03\0\xE0\x05\0\xFA", 7);
    QTest::newRow("raw mixed") << 4 << 0 << 0 << mixed << mixed;
}

void TestControllerLink::commandsOnTheWire()
{
    QFETCH(int, kind);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, wire);
    SimController sim;
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    QByteArray expect;
    switch (kind) {
    case 0:
        link.ReadExternalEEPROM(a, b);
        expect = sim.external.mid(a, b);
        break;
    case 1:
        link.ReadInternalEEPROM(a, b);
        expect = sim.internal.mid(a, b);
        break;
    case 2:
        link.ReadSRAM(a, b);
        expect = sim.sram.mid(a, b);
        break;
    case 3: {
        link.ReadMotorGroup(a);
        const int first[] = {0, 8, 16, 0, 0, 6, 12, 18};
        expect = sim.positions.mid(first[a], a < 3 ? 8 : 6);
        break;
    }
    default:
        link.SendBytes(raw, true);
        expect = raw.startsWith('\xF2') ? sim.external.mid(0x0E, 2) : QByteArray("\x67\x05", 2);
        break;
    }
    QVERIFY(link.mConnected); // opened on demand
    QVERIFY(!link.mRcvDone);
    QVERIFY(waitDone(link));
    QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
    QCOMPARE(link.mRcvData, expect);
    QCOMPARE(sim.received, wire);
}

void TestControllerLink::moveRecordedWithoutReply()
{
    SimController sim;
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    link.MoveMotors(6, 6, "190,  10, 75, 100, 100, 100");
    QVERIFY(waitDone(link));
    QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
    QTRY_COMPARE(sim.moves.size(), 1);
    QCOMPARE(sim.moves.at(0).first, 6);
    QCOMPARE(sim.moves.at(0).angles, QByteArray("\xBE\x0A\x4B\x64\x64\x64"));
    QCOMPARE(sim.received, QByteArray("\xEB\x06\x06\xBE\x0A\x4B\x64\x64\x64"));
    // Fewer values move fewer motors; more than the group are not used.
    link.MoveMotors(0, 8, "1,2");
    QVERIFY(waitDone(link));
    link.MoveMotors(24, 6, "1,2,3,4,5,6,7,8");
    QVERIFY(waitDone(link));
    QTRY_COMPARE(sim.moves.size(), 3);
    QCOMPARE(sim.moves.at(1).angles, QByteArray("\x01\x02"));
    QCOMPARE(sim.moves.at(2).first, 24);
    QCOMPARE(sim.moves.at(2).angles, QByteArray("\x01\x02\x03\x04\x05\x06"));
    // Values are numbers as the program reads them, prefixes included.
    link.MoveMotors(8, 6, "&hFF, &hb, +7");
    QVERIFY(waitDone(link));
    QTRY_COMPARE(sim.moves.size(), 4);
    QCOMPARE(sim.moves.at(3).angles, QByteArray("\xFF\x0B\x07"));
}

void TestControllerLink::refusedCommandsEndAtOnce_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("savedPort");
    QTest::newRow("no saved port") << "sram 0 10" << false;
    QTest::newRow("length 0") << "sram 0 0" << true;
    QTest::newRow("negative start") << "ext -1 4" << true;
    QTest::newRow("start past the end") << "int 65536 1" << true;
    QTest::newRow("group 3") << "group 3" << true;
    QTest::newRow("group 9") << "group 9" << true;
    QTest::newRow("move with the line as values") << "move MOVE G8A" << true;
    QTest::newRow("move value 256") << "move 1,256" << true;
    QTest::newRow("move junk value") << "move 10,x" << true;
    QTest::newRow("move empty value") << "move 10,,20" << true;
    QTest::newRow("move prefix without digits") << "move 10,&h" << true;
    QTest::newRow("move prefix before no hex digit") << "move 10,&hZZ" << true;
    QTest::newRow("no bytes") << "raw" << true;
}

void TestControllerLink::refusedCommandsEndAtOnce()
{
    QFETCH(QString, command);
    QFETCH(bool, savedPort);
    SimController sim;
    if (savedPort)
        saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    link.mRcvData = "old";
    const QStringList w = command.split(' ');
    if (w[0] == "sram")
        link.ReadSRAM(w[1].toInt(), w[2].toInt());
    else if (w[0] == "ext")
        link.ReadExternalEEPROM(w[1].toInt(), w[2].toInt());
    else if (w[0] == "int")
        link.ReadInternalEEPROM(w[1].toInt(), w[2].toInt());
    else if (w[0] == "group")
        link.ReadMotorGroup(w[1].toInt());
    else if (w[0] == "move")
        link.MoveMotors(0, 8, command.mid(5).toLatin1());
    else
        link.SendBytes(QByteArray(), true);
    QVERIFY(link.mRcvDone);
    QCOMPARE(int(link.mRcvStatus), int(Status::Refused));
    QVERIFY(link.mRcvData.isEmpty());
    kt::test::spin(50);
    QVERIFY(sim.received.isEmpty());
}

void TestControllerLink::replyRule_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("split");
    QTest::addColumn<int>("status");
    QTest::newRow("complete") << false << 0 << false << int(Status::Complete);
    QTest::newRow("slow") << false << 400 << false << int(Status::Complete);
    QTest::newRow("split across reads") << false << 0 << true << int(Status::Complete);
    QTest::newRow("silent") << true << 0 << false << int(Status::NoReply);
}

void TestControllerLink::replyRule()
{
    QFETCH(bool, silent);
    QFETCH(int, delay);
    QFETCH(bool, split);
    QFETCH(int, status);
    SimController sim;
    sim.silent = silent;
    sim.delayMs = delay;
    sim.splitReplies = split;
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    link.ReadMotorGroup(5); // six bytes in one reply
    QVERIFY(waitDone(link));
    QCOMPARE(int(link.mRcvStatus), status);
    QCOMPARE(link.mRcvData, silent ? QByteArray() : sim.positions.mid(6, 6));
    if (split)
        QVERIFY(sim.replies == 1);
}

void TestControllerLink::slowRepliesComplete_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("gapMs");
    // 64 bytes a byte every 50 ms take 3.2 s: far past a second from the
    // request, yet the line never rests a second.
    QTest::newRow("64 bytes, one every 50 ms") << 64 << 50;
    // Gaps with room to spare under the second: a busy machine can hold the
    // process back until the controller's byte and the link's bound are
    // both due, and a gap close to the bound would then end the reply.
    QTest::newRow("4 bytes, 500 ms apart") << 4 << 500;
}

void TestControllerLink::slowRepliesComplete()
{
    QFETCH(int, length);
    QFETCH(int, gapMs);
    SimController sim;
    sim.byteGapMs = gapMs;
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    QElapsedTimer clock;
    clock.start();
    link.ReadSRAM(0x40, length);
    QVERIFY(waitDone(link, length * gapMs + 20000));
    QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
    QCOMPARE(link.mRcvData, sim.sram.mid(0x40, length));
    QVERIFY2(clock.elapsed() >= (length - 1) * gapMs - 50, qPrintable(QString::number(clock.elapsed())));
}

void TestControllerLink::silenceEndsAboutASecondAfterTheLastByte()
{
    SimController sim;
    sim.silent = true;
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);

    // Nothing comes: about a second after the request (a coarse timer may
    // fire up to 5 % early). Not before it in wall-clock time, which a busy
    // machine only stretches; not much after it in the process's own time,
    // which leaves out the machine's waits for a processor.
    kt::test::OwnClock clock;
    link.ReadSRAM(0, 10);
    QVERIFY(waitDone(link));
    const qint64 silent = clock.wallMs();
    QCOMPARE(int(link.mRcvStatus), int(Status::NoReply));
    QVERIFY(link.mRcvData.isEmpty());
    QVERIFY2(silent >= ControllerLink::kReplyTimeoutMs - 100 && clock.ownMs() < ControllerLink::kReplyTimeoutMs + 400,
             qPrintable(clock.describe()));

    // Part of the reply, then nothing: about a second after its last byte.
    kt::test::spin(ControllerLink::kLateReplyMs + 50); // what the first still owed is forgotten
    link.ReadSRAM(0, 10);
    QTRY_COMPARE(sim.received.size(), 40 + 40);
    // Well inside the second (a busy machine may stretch the pause), yet a
    // count from the request would end the reply too early below.
    kt::test::spin(300);
    clock.start();
    QVERIFY(sim.pty().write("ab"));
    QVERIFY(waitDone(link));
    const qint64 afterLast = clock.wallMs();
    QCOMPARE(int(link.mRcvStatus), int(Status::NoReply));
    QCOMPARE(link.mRcvData, QByteArray("ab"));
    QVERIFY2(afterLast >= ControllerLink::kReplyTimeoutMs - 100 && clock.ownMs() < ControllerLink::kReplyTimeoutMs + 400,
             qPrintable(clock.describe()));
}

void TestControllerLink::staleInputIsNeverTheReply_data()
{
    QTest::addColumn<int>("stale");
    QTest::addColumn<bool>("stayOpen"); // "Don't disconnect automatically."
    QTest::newRow("2 bytes, port closed between") << 2 << false;
    // 20 KB: about what a pseudo-terminal holds for a reader that does not
    // read (4 KB in the line discipline, the rest in the driver's buffers).
    QTest::newRow("20 KB, port closed between") << 20000 << false;
    QTest::newRow("20 KB, port open between") << 20000 << true;
}

void TestControllerLink::staleInputIsNeverTheReply()
{
    QFETCH(int, stale);
    QFETCH(bool, stayOpen);
    SimController sim;
    saveSimPort(sim);
    Module1::gPref->mNotAutoDisconnect = stayOpen;
    ControllerLink link(Module1::preferences);
    const QByteArray request("\xE2\x77\x00", 3); // AD in 0x77: the reply is 77
    link.SendBytes(request, true);
    QVERIFY(waitDone(link));
    QCOMPARE(link.mRcvData, QByteArray("\x77"));
    link.PortClose(false);
    QCOMPARE(link.mConnected, stayOpen);

    // The controller sends while no exchange waits; the next one starts
    // at once, some of it maybe still on its way in.
    const qsizetype sent = sim.sendUnread(stale, '\xE2');
    QVERIFY2(sent >= qMin(stale, 12000), qPrintable(QString::number(sent)));
    link.SendBytes(request, true);
    QVERIFY(waitDone(link));
    QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
    QCOMPARE(link.mRcvData.toHex(), QByteArray("77"));
    QCOMPARE(sim.received, request + request);
    // Nothing of it turns up later either.
    link.SendBytes(request, true);
    QVERIFY(waitDone(link));
    QCOMPARE(link.mRcvData.toHex(), QByteArray("77"));
}

void TestControllerLink::quietGapEndsAReplyOfUnknownLength()
{
    SimController sim;
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    link.SendBytes("\x01\x02", true); // no command the table knows
    QTRY_COMPARE(sim.received, QByteArray("\x01\x02"));
    QVERIFY(!link.mRcvDone);
    sim.sendRaw("ab");
    sim.sendRaw("c");
    QVERIFY(waitDone(link));
    QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
    QCOMPARE(link.mRcvData, QByteArray("abc"));

    // A reply that never stops coming still ends within the bound.
    link.SendBytes("\x03", true);
    QTimer stream;
    connect(&stream, &QTimer::timeout, &sim, [&] { sim.sendRaw("x"); });
    stream.start(20);
    const kt::test::OwnClock clock;
    QVERIFY(waitDone(link));
    QVERIFY2(clock.ownMs() < 3000, qPrintable(clock.describe()));
    stream.stop();
    QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
    QVERIFY(link.mRcvData.startsWith("x"));
}

void TestControllerLink::lateReplyIsNotTheNextCommands()
{
    SimController sim;
    sim.delayNext(4, 1500); // the first read's four bytes come late
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    link.ReadSRAM(0, 4);
    QVERIFY(waitDone(link));
    QCOMPARE(int(link.mRcvStatus), int(Status::NoReply));
    link.PortClose(false); // the window ends the exchange
    link.ReadSRAM(100, 2);
    QVERIFY(waitDone(link));
    QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
    QCOMPARE(link.mRcvData, sim.sram.mid(100, 2));
    QCOMPARE(sim.replies, 6);
}

void TestControllerLink::newCommandGivesUpTheOldOne()
{
    SimController sim;
    sim.delayMs = 300;
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    link.ReadExternalEEPROM(0x10, 2);
    QTRY_COMPARE(sim.received.size(), 8);
    link.ReadInternalEEPROM(0x20, 3); // before the first reply came
    QVERIFY(!link.mRcvDone);
    QVERIFY(waitDone(link));
    QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
    QCOMPARE(link.mRcvData, sim.internal.mid(0x20, 3));
}

void TestControllerLink::cancelLeavesTheLinkReady()
{
    SimController sim;
    sim.silent = true;
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    link.ReadSRAM(0, 4);
    QTRY_COMPARE(sim.received.size(), 16);
    link.cancelCommand();
    QVERIFY(!link.mRcvDone);
    QCOMPARE(int(link.mRcvStatus), int(Status::Idle));
    kt::test::spin(ControllerLink::kReplyTimeoutMs + 200);
    QVERIFY(!link.mRcvDone); // nothing ends later on its own
    sim.silent = false;
    link.ReadSRAM(8, 1);
    QVERIFY(waitDone(link));
    QCOMPARE(link.mRcvData, sim.sram.mid(8, 1));
}

void TestControllerLink::deviceLostMidExchange_data()
{
    QTest::addColumn<int>("how"); // 0 unplugged, 1 unplugged mid-write, 2 write error
    QTest::newRow("unplugged waiting for the reply") << 0;
    QTest::newRow("unplugged mid-write, driver full") << 1;
    QTest::newRow("write error, device still there") << 2;
}

void TestControllerLink::deviceLostMidExchange()
{
    QFETCH(int, how);
    const bool driverFull = how == 1;
    auto sim = std::make_unique<SimController>();
    sim->silent = true;
    saveSimPort(*sim);
    ControllerLink link(Module1::preferences);
    QSignalSpy connected(&link, &ControllerLink::connectedChanged);
    QVERIFY(link.PortOpen());
    if (driverFull) {
        // The device stops reading: a terminal's bytes fill the driver and
        // the request waits behind them in the queue.
        sim->setReading(false);
        QVERIFY(link.Send(pattern(60000), nullptr));
        kt::test::spin(50);
    }
    kt::test::OwnClock clock;
    int fds[2] = {-1, -1};
    auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
    auto closePipe = qScopeGuard([&] {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
        ::signal(SIGPIPE, oldPipe);
    });
    if (how == 2) {
        // Every write now fails: the port's descriptor becomes a socket whose
        // peer reads no more (writable, yet a write fails with EPIPE; the
        // signal a tty never raises is ignored meanwhile). Nothing comes to
        // read from it.
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        QCOMPARE(::shutdown(fds[1], SHUT_RD), 0);
        QVERIFY(::dup2(fds[0], int(link.MySerial->port()->handle())) >= 0);
        clock.start();
        link.ReadSRAM(0, 4);
    } else {
        link.ReadSRAM(0, 4);
        if (driverFull)
            QVERIFY(link.pendingWrite() > 0);
        else
            QTRY_COMPARE(sim->received.size(), 16);
        clock.start();
        sim->unplug();
    }
    // Ended at once, not after the silence of a second (in the process's own
    // time: a busy machine's waits for a processor do not count); the port
    // closed.
    QTRY_VERIFY_WITH_TIMEOUT(link.mRcvDone, 20000);
    QVERIFY2(clock.ownMs() < 500, qPrintable(clock.describe()));
    QCOMPARE(int(link.mRcvStatus), int(Status::Lost));
    QVERIFY(!link.mConnected);
    QVERIFY(!link.MySerial->isOpen());
    QCOMPARE(link.pendingWrite(), qsizetype(0));
    QCOMPARE(connected.count(), 2);
    kt::test::spin(100); // nothing more comes of it
    QCOMPARE(connected.count(), 2);
    QCOMPARE(int(link.mRcvStatus), int(Status::Lost));

    if (how == 2) {
        QVERIFY(sim->received.isEmpty());
    } else {
        // The device is gone (its pty number may already serve another
        // program, so the saved port is pointed at a path that is no more):
        // refused, nothing hangs.
        Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("gone"), mHome->path() + "/gone");
        link.ReadSRAM(0, 4);
        QVERIFY(link.mRcvDone);
        QCOMPARE(int(link.mRcvStatus), int(Status::Refused));
        // Plugged in again.
        sim = std::make_unique<SimController>();
        saveSimPort(*sim);
    }
    sim->silent = false;
    // The next connection and exchange work.
    QVERIFY(link.PortOpen());
    link.ReadSRAM(7, 3);
    QVERIFY(waitDone(link));
    QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
    QCOMPARE(link.mRcvData, sim->sram.mid(7, 3));
    QCOMPARE(sim->received.size(), 12);
}

void TestControllerLink::exchangesKeepATerminalsPort()
{
    SimController sim;
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    QObject terminal;
    QVERIFY(link.PortOpen());
    link.attachTerminal(&terminal);
    link.ReadSRAM(1, 1);
    QVERIFY(waitDone(link));
    link.PortClose(false); // the window's end of exchange
    QVERIFY(link.mConnected);
    // Bytes outside a reply are the terminal's.
    sim.sendRaw("hi");
    QByteArray got;
    QTRY_VERIFY((got += link.takeTerminalData(&terminal)).size() >= 2);
    QCOMPARE(got, QByteArray("hi"));
    link.detachTerminal(&terminal);
    link.PortClose(false); // the terminal's Disconnect
    QVERIFY(!link.mConnected);

    // "Don't disconnect automatically." keeps it open; the window's
    // Disconnect closes it anyway.
    Module1::gPref->mNotAutoDisconnect = true;
    QVERIFY(link.PortOpen());
    link.attachTerminal(&terminal);
    link.detachTerminal(&terminal);
    link.PortClose(false);
    QVERIFY(link.mConnected);
    link.attachTerminal(&terminal);
    link.PortClose(true);
    QVERIFY(!link.mConnected);
}

namespace {

// SRAM as the simulated controller holds it: address 0 holds 03, 5 holds 26.
const QByteArray kReadSram0("\xF7\x00\x00\x00", 4);
const QByteArray kReadSram5("\xF7\x05\x00\x00", 4);

// Gathers what the link hands `terminal` until `n` bytes have come (or a
// while has passed), then a little longer, so a byte too many shows.
QByteArray terminalGets(ControllerLink &link, QObject *terminal, int n)
{
    QByteArray got;
    QDeadlineTimer d(3000);
    while (got.size() < n && !d.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        got += link.takeTerminalData(terminal);
    }
    kt::test::spin(100);
    return got + link.takeTerminalData(terminal);
}

} // namespace

void TestControllerLink::replyIsWhatFollowsItsRequest_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("wireless"); // one byte a write, a 9600 baud UART
    QTest::addColumn<QByteArray>("toTerminal");
    // A terminal's SRAM reads (answer 03 each), 40 KB the controller has
    // not taken yet; the window's read of SRAM 5 waits behind them.
    QTest::newRow("terminal reads ahead, 40 KB") << "terminal ahead" << false << QByteArray(10001, '\x03');
    QTest::newRow("terminal read ahead, wireless") << "terminal ahead" << true << QByteArray("\x03");
    // A 1024-byte read still going out when a read of SRAM 5 replaces it.
    QTest::newRow("second Start while the first goes out") << "second start" << true << QByteArray();
    // The late answer of a read and a stray byte come in one read.
    QTest::newRow("stray byte with a late reply") << "stray byte" << false << QByteArray();
}

void TestControllerLink::replyIsWhatFollowsItsRequest()
{
    QFETCH(QString, scenario);
    QFETCH(bool, wireless);
    QFETCH(QByteArray, toTerminal);
    SimController sim;
    saveSimPort(sim);
    Module1::gPref->mConnectType = wireless ? 1 : 0;
    Module1::gPref->mWirelessWriteSize = 1;
    ControllerLink link(Module1::preferences);
    kt::test::UartLine line(*link.MySerial, 9600);
    QObject terminal;
    QByteArray before; // what the controller got before the read of SRAM 5
    if (scenario == "terminal ahead") {
        QVERIFY(link.PortOpen());
        link.attachTerminal(&terminal);
        before = wireless ? kReadSram0 : kReadSram0.repeated(10001);
        sim.setReading(wireless);
        QVERIFY(link.Send(before, &terminal));
        link.ReadSRAM(5, 1);
        kt::test::spin(50);
        // 40 KB is more than the line takes: the rest of the terminal's
        // reads, the window's behind them, still wait in the link.
        QVERIFY2(wireless || link.pendingWrite() > kReadSram5.size(), qPrintable(QString::number(link.pendingWrite())));
        sim.setReading(true);
    } else if (scenario == "second start") {
        link.ReadExternalEEPROM(0, 1024);
        kt::test::spin(1000);
        QVERIFY(!link.mRcvDone);
        link.ReadSRAM(5, 1);
    } else {
        sim.silent = true;
        link.ReadSRAM(0, 1);
        QVERIFY(waitDone(link));
        QCOMPARE(int(link.mRcvStatus), int(Status::NoReply));
        before = kReadSram0;
        link.ReadSRAM(5, 1);
        QVERIFY(!link.mRcvDone); // held while the first's answer is owed
        sim.silent = false;
        sim.sendRaw("\x03\xBB");
    }
    QVERIFY(waitDone(link));
    QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
    QCOMPARE(link.mRcvData.toHex(), QByteArray("26"));
    if (scenario == "second start") {
        // The given-up read took back what had not gone, in whole commands.
        before = sim.received.chopped(4);
        QVERIFY2(before.size() % 4 == 0 && before.size() < 4096, qPrintable(QString::number(before.size())));
        QVERIFY(MrcWire::memoryRead(MrcWire::Memory::ExternalEEPROM, 0, 1024).bytes.startsWith(before));
    }
    QCOMPARE(sim.received, before + kReadSram5);
    QCOMPARE(terminalGets(link, &terminal, int(toTerminal.size())), toTerminal);
}

void TestControllerLink::lateReplyOwedAcrossAClose_data()
{
    QTest::addColumn<bool>("connectFirst");
    QTest::newRow("Disconnect, then a command") << false;
    QTest::newRow("Disconnect, Connect, then a command") << true;
}

void TestControllerLink::lateReplyOwedAcrossAClose()
{
    QFETCH(bool, connectFirst);
    SimController sim;
    sim.delayNext(1, 400); // the first read's answer (03) comes late
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    link.ReadSRAM(0, 1);
    QTRY_COMPARE(sim.received, kReadSram0);
    link.PortClose(true); // "Disconnect" before the answer
    QVERIFY(!link.mConnected);
    if (connectFirst)
        QVERIFY(link.PortOpen());
    link.ReadSRAM(5, 1);
    QVERIFY(waitDone(link));
    QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
    QCOMPARE(link.mRcvData.toHex(), QByteArray("26"));
    QCOMPARE(sim.replies, 2);
}

void TestControllerLink::twoTerminalsSeeTheirOwnReplies()
{
    SimController sim; // "E0 no 00" is answered with no
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    QVERIFY(link.PortOpen());
    QObject a, b;
    link.attachTerminal(&a);
    link.attachTerminal(&b);
    // Before either sent: the terminal that connected first.
    sim.sendRaw("hi");
    QCOMPARE(terminalGets(link, &a, 2), QByteArray("hi"));
    QCOMPARE(terminalGets(link, &b, 0), QByteArray());
    QVERIFY(link.Send(QByteArray("\xE0\x0A\x00", 3), &a));
    QCOMPARE(terminalGets(link, &a, 1), QByteArray("\x0A"));
    QVERIFY(link.Send(QByteArray("\xE0\x0B\x00", 3), &b));
    QCOMPARE(terminalGets(link, &b, 1), QByteArray("\x0B"));
    QCOMPARE(terminalGets(link, &a, 0), QByteArray());
    QVERIFY(link.Send(QByteArray("\xE0\x0C\x00", 3), &a));
    QCOMPARE(terminalGets(link, &a, 1), QByteArray("\x0C"));
    QCOMPARE(terminalGets(link, &b, 0), QByteArray());
    // A command's reply is the window's alone; B sent last.
    link.ReadSRAM(5, 1);
    QVERIFY(waitDone(link));
    QCOMPARE(link.mRcvData.toHex(), QByteArray("26"));
    QVERIFY(link.Send(QByteArray("\xE0\x0D\x00", 3), &b));
    QCOMPARE(terminalGets(link, &b, 1), QByteArray("\x0D"));
    QCOMPARE(terminalGets(link, &a, 0), QByteArray());
}

void TestControllerLink::commandsWithoutReplyClose_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("wireless");
    QTest::addColumn<bool>("notAutoDisconnect");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QByteArray>("wire");
    const QByteArray move("\xEB\x06\x03\x0A\x14\x1E", 6);
    QTest::newRow("MOVE") << "move" << false << false << false << move;
    QTest::newRow("MOVE, wireless") << "move" << true << false << false << move;
    QTest::newRow("SRAM write") << "F8 05 00 2A" << false << false << false << QByteArray("\xF8\x05\x00\x2A", 4);
    QTest::newRow("servo on, stop") << "E7 03 FA" << false << false << false << QByteArray("\xE7\x03\xFA", 3);
    QTest::newRow("MOVE, don't disconnect") << "move" << false << true << false << move;
    QTest::newRow("MOVE, a terminal on the port") << "move" << false << false << true << move;
}

void TestControllerLink::commandsWithoutReplyClose()
{
    QFETCH(QString, command);
    QFETCH(bool, wireless);
    QFETCH(bool, notAutoDisconnect);
    QFETCH(bool, terminal);
    QFETCH(QByteArray, wire);
    SimController sim;
    saveSimPort(sim);
    Module1::gPref->mConnectType = wireless ? 1 : 0;
    Module1::gPref->mWirelessWriteSize = 1;
    Module1::gPref->mNotAutoDisconnect = notAutoDisconnect;
    ControllerLink link(Module1::preferences);
    kt::test::UartLine line(*link.MySerial, 9600);
    QObject tw;
    if (terminal) {
        QVERIFY(link.PortOpen());
        link.attachTerminal(&tw);
    }
    if (command == "move")
        link.MoveMotors(6, 6, "10, 20, 30");
    else
        link.SendBytes(QByteArray::fromHex(command.toLatin1()), true);
    QVERIFY(waitDone(link));
    QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
    const bool staysOpen = notAutoDisconnect || terminal;
    if (staysOpen) {
        kt::test::spin(200);
        QVERIFY(link.mConnected);
    } else {
        QTRY_VERIFY(!link.mConnected);
        QVERIFY(!link.MySerial->isOpen());
    }
    // The whole command reached the controller before the port closed.
    QTRY_COMPARE(sim.received, wire);
}

void TestControllerLink::deviceOutputIsNeverTheReply_data()
{
    QTest::addColumn<bool>("terminal");
    // Bytes the device prints on its own, one every 5 ms (0: it goes on).
    QTest::addColumn<int>("burst");
    QTest::newRow("a burst, no terminal") << false << 60;
    QTest::newRow("a burst, a terminal on the port") << true << 60;
    QTest::newRow("printing on, a terminal on the port") << true << 0;
}

void TestControllerLink::deviceOutputIsNeverTheReply()
{
    QFETCH(bool, terminal);
    QFETCH(int, burst);
    SimController sim;
    sim.delayMs = 40; // a controller busy printing answers a moment later
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    QVERIFY(link.PortOpen());
    QObject tw;
    if (terminal)
        link.attachTerminal(&tw);
    // A running program prints on its own.
    int printed = 0;
    QTimer printer;
    printer.setInterval(5);
    connect(&printer, &QTimer::timeout, &sim, [&] {
        if (burst > 0 && printed >= burst) {
            printer.stop();
            return;
        }
        sim.sendRaw(".");
        ++printed;
    });
    printer.start();
    // The click comes while it prints.
    QTRY_VERIFY(printed >= 6);
    link.ReadSRAM(5, 1);
    QVERIFY(waitDone(link));
    printer.stop();
    if (burst > 0) {
        QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
        QCOMPARE(link.mRcvData.toHex(), QByteArray("26"));
        QCOMPARE(sim.received, kReadSram5);
    } else {
        // The line never came free: nothing of the request went.
        QCOMPARE(int(link.mRcvStatus), int(Status::Unsent));
        QCOMPARE(int(link.mRcvUnsentWhy), int(ControllerLink::UnsentWhy::LineBusy));
        QCOMPARE(link.mRcvData, QByteArray());
        QCOMPARE(sim.received, QByteArray());
    }
    // The output shows in the terminal, all of it and nothing else.
    if (terminal)
        QCOMPARE(terminalGets(link, &tw, printed), QByteArray(printed, '.'));
}

void TestControllerLink::halfCommandGoesOnFirst_data()
{
    // Terminal A sends a read of SRAM 5 in two pieces, a pause between them
    // (a person typing); meanwhile B, or the window, sends a read of SRAM 0.
    QTest::addColumn<QString>("other"); // "terminal" or "window"
    QTest::addColumn<bool>("restComes"); // A sends its second piece
    QTest::newRow("a terminal sends between the pieces") << "terminal" << true;
    QTest::newRow("the window reads between the pieces") << "window" << true;
    QTest::newRow("a terminal waits out the hold") << "terminal" << false;
    QTest::newRow("the window waits out the hold") << "window" << false;
}

void TestControllerLink::halfCommandGoesOnFirst()
{
    QFETCH(QString, other);
    QFETCH(bool, restComes);
    SimController sim;
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    QVERIFY(link.PortOpen());
    QObject a, b;
    link.attachTerminal(&a);
    link.attachTerminal(&b);
    const QByteArray first = kReadSram5.left(2), rest = kReadSram5.mid(2);
    QVERIFY(link.Send(first, &a));
    QTRY_COMPARE(sim.received, first);
    if (other == "terminal")
        QVERIFY(link.Send(kReadSram0, &b));
    else
        link.ReadSRAM(0, 1);
    if (restComes) {
        kt::test::spin(400); // longer than a quiet gap
        QVERIFY(link.Send(rest, &a));
        QCOMPARE(terminalGets(link, &a, 1), QByteArray("\x26"));
        if (other == "terminal") {
            QCOMPARE(terminalGets(link, &b, 1), QByteArray("\x03"));
        } else {
            QVERIFY(waitDone(link));
            QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
            QCOMPARE(link.mRcvData.toHex(), QByteArray("03"));
        }
        QCOMPARE(sim.received, kReadSram5 + kReadSram0);
        return;
    }
    // A stays silent past the hold: nothing of the other's read goes.
    if (other == "terminal") {
        QTRY_COMPARE_WITH_TIMEOUT(link.pendingWrite(), qsizetype(0), 20000);
        QCOMPARE(sim.received, first);
        QCOMPARE(terminalGets(link, &b, 0), QByteArray());
    } else {
        QVERIFY(waitDone(link));
        QCOMPARE(int(link.mRcvStatus), int(Status::Unsent));
        QCOMPARE(int(link.mRcvUnsentWhy), int(ControllerLink::UnsentWhy::TerminalUnfinished));
        QCOMPARE(link.mRcvData, QByteArray());
        QCOMPARE(sim.received, first);
    }
    // A's command still finishes as A meant it.
    QVERIFY(link.Send(rest, &a));
    QCOMPARE(terminalGets(link, &a, 1), QByteArray("\x26"));
    QCOMPARE(sim.received, kReadSram5);
}

void TestControllerLink::halfCommandLeftBehind_data()
{
    QTest::addColumn<QString>("wayOut");
    QTest::newRow("a terminal sends the rest") << "rest";
    QTest::newRow("the controller is unplugged") << "unplug";
}

void TestControllerLink::halfCommandLeftBehind()
{
    QFETCH(QString, wayOut);
    SimController sim;
    saveSimPort(sim);
    ControllerLink link(Module1::preferences);
    QVERIFY(link.PortOpen());
    QObject a;
    link.attachTerminal(&a);
    const QByteArray first = kReadSram5.left(2);
    QVERIFY(link.Send(first, &a));
    QTRY_COMPARE(sim.received, first);
    link.detachTerminal(&a);
    link.PortClose(false);
    // The window's read would be joined to that half: it ends at once,
    // saying so, and nothing of it goes; Disconnect changes none of that.
    for (const bool disconnect : {false, true}) {
        if (disconnect)
            link.PortClose(true);
        link.ReadSRAM(0, 1);
        QVERIFY(link.mRcvDone);
        QCOMPARE(int(link.mRcvStatus), int(Status::Unsent));
        QCOMPARE(int(link.mRcvUnsentWhy), int(ControllerLink::UnsentWhy::LeftUnfinished));
        QCOMPARE(link.mRcvData, QByteArray());
        link.PortClose(false);
    }
    kt::test::spin(50);
    QCOMPARE(sim.received, first);

    std::unique_ptr<SimController> plugged;
    if (wayOut == "rest") {
        // Another terminal finishes it; the answer is its.
        QObject b;
        QVERIFY(link.PortOpen());
        link.attachTerminal(&b);
        QVERIFY(link.Send(kReadSram5.mid(2), &b));
        QCOMPARE(terminalGets(link, &b, 1), QByteArray("\x26"));
        link.detachTerminal(&b);
        link.PortClose(false);
    } else {
        // Unplugged while connected: the controller plugged in next holds
        // nothing.
        QVERIFY(link.PortOpen());
        sim.unplug();
        QTRY_VERIFY(!link.mConnected);
        plugged = std::make_unique<SimController>();
        saveSimPort(*plugged);
    }
    link.ReadSRAM(0, 1);
    QVERIFY(waitDone(link));
    QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
    QCOMPARE(link.mRcvData.toHex(), QByteArray("03"));
}

void TestControllerLink::leavingTerminalKeepsWhatTheDriverHeld()
{
    // Two terminals on the port, the device streams numbered lines, the one
    // the output goes to leaves: every line shows once, in the one or the
    // other. A few rounds, so that some leave catches a line in the driver.
    for (int round = 0; round < 4; ++round) {
        SimController sim;
        saveSimPort(sim);
        ControllerLink link(Module1::preferences);
        QVERIFY(link.PortOpen());
        QObject a, b;
        link.attachTerminal(&a);
        link.attachTerminal(&b);
        QByteArray all, gotA, gotB;
        auto line = [&](int n) {
            const QByteArray l = QByteArray("line ") + QByteArray::number(n) + "\n";
            sim.sendRaw(l);
            all += l;
        };
        for (int n = 0; n < 10; ++n) {
            line(n);
            kt::test::spin(5);
            gotA += link.takeTerminalData(&a);
        }
        line(10);
        QThread::msleep(20); // in the driver, not read yet
        link.detachTerminal(&a);
        gotA += link.takeTerminalData(&a);
        for (int n = 11; n < 20; ++n) {
            line(n);
            kt::test::spin(5);
            gotB += link.takeTerminalData(&b);
        }
        QTRY_COMPARE((gotB += link.takeTerminalData(&b), gotA.size() + gotB.size()), all.size());
        QCOMPARE(gotA + gotB, all);
    }
}

void TestControllerLink::matcherKeepsCommandsWhole_data()
{
    // Steps on the matcher alone, on a clock of its own (ms), one a word:
    //   @T       the clock is at T; the driver has sent all handed over
    //   A:hex    terminal A queues bytes (B likewise); W:hex the window issues
    //            a read with a one-byte answer; -A terminal A leaves
    //   <hex     the device sends bytes
    //   >hex     what take() hands over now (all of it, maybe nothing)
    //   =status  the window's exchange (Waiting, Complete, Unsent:why, NoReply)
    //   A=hex    what came for terminal A since its last check
    QTest::addColumn<QString>("steps");
    QTest::newRow("the device prints while the window clicks")
        << "@0 <2E2E @30 W:F7050000 > =Waiting @60 <2E > @159 > @160 >F7050000 @170 <26 =Complete";
    QTest::newRow("terminals' typing is not held by the device's output")
        << "@0 <2E2E @10 A:41 >41 @20 <2E A=2E2E2E";
    QTest::newRow("a half command's rest goes before another's read")
        << "@0 A:F705 >F705 @10 B:F7000000 > @300 > @400 A:0000 >0000F7000000 @410 <2603 A=26 B=03";
    QTest::newRow("the rest of a leaving terminal's half still goes first")
        << "@0 A:F705 >F705 @10 B:F7000000 A:0000 -A >0000F7000000 @20 <2603 B=03";
    QTest::newRow("another terminal's bytes are taken back after the hold")
        << "@0 A:F705 >F705 @10 B:F7000000 > @5009 > @5010 > @6000 A:0000 >0000 @6010 <26 A=26 B=";
    QTest::newRow("the window's read waits out its hold behind a terminal's half")
        << "@0 A:F705 >F705 @10 W:F7000000 > @5009 > =Waiting @5010 > =Unsent:TerminalUnfinished";
    QTest::newRow("the window's read behind a half whose sender left ends at once")
        << "@0 A:F705 >F705 -A @10 W:F7000000 =Unsent:LeftUnfinished @20 B:0000 > @100 >0000 <26 B=26 "
           "@110 W:F7000000 > @199 > @200 >F7000000 <03 =Complete";
}

namespace {

// Terminals on the matcher.
constexpr LinkMatcher::Owner tA = 100, tB = 101, tC = 102;

// The matcher alone, on a clock of the test's own (ms): the port opened at
// `openedAt`, the terminals attached in the order given.
struct MatcherRig : LinkMatcher {
    explicit MatcherRig(std::initializer_list<Owner> terminals = {}, qint64 openedAt = 0)
        : LinkMatcher(1 << 16, Timing{})
    {
        opened(openedAt);
        for (const Owner t : terminals)
            attach(t);
    }
    // `owner` queues `bytes` at `t` and what may go is handed over at once,
    // `handed` bytes at most (all: -1); true when exactly those of them
    // went. They stay in the driver: see drained().
    bool sends(Owner owner, const QByteArray &bytes, qint64 t, qsizetype handed = -1)
    {
        const qsizetype n = handed < 0 ? bytes.size() : handed;
        return queue(owner, bytes, t) && take(n, t) == bytes.left(n);
    }
    // Everything handed over has left the driver by `t`.
    void drained(qint64 t) { left(handedTotal(), t); }
};

} // namespace

void TestControllerLink::matcherKeepsCommandsWhole()
{
    QFETCH(QString, steps);
    using M = LinkMatcher;
    const M::Owner a = tA, b = tB;
    MatcherRig m({a, b});
    qint64 t = 0;
    QMap<M::Owner, QByteArray> seen;
    auto collect = [&] {
        for (const M::Delivery &d : m.takeDeliveries())
            seen[d.terminal] += d.bytes;
    };
    const QStringList words = steps.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString w = words.at(i);
        const QString where = QStringLiteral("step %1 (%2)").arg(i).arg(w);
        const QByteArray arg = QByteArray::fromHex(w.mid(w.indexOf(QRegularExpression("[:<>=]")) + 1).toLatin1());
        if (w.startsWith(u'@')) {
            t = w.mid(1).toLongLong();
            m.left(m.handedTotal(), t);
            m.tick(t);
        } else if (w.startsWith(u'<')) {
            m.received(arg, t);
        } else if (w.startsWith(u'>')) {
            // The next word may be the expectation of nothing.
            const QByteArray out = m.take(1 << 16, t);
            m.left(m.handedTotal(), t);
            QVERIFY2(out.toHex().toUpper() == w.mid(1).toLatin1(), qPrintable(where + ": " + out.toHex()));
        } else if (w.startsWith(u'-')) {
            m.detach(w.at(1) == u'A' ? a : b);
        } else if (w.startsWith(QLatin1String("W:"))) {
            QVERIFY2(m.issue(arg, 1, t), qPrintable(where));
        } else if (w.startsWith(u'=')) {
            static const QStringList names{"Idle", "Waiting", "Complete", "NoReply", "Refused", "Lost", "Unsent"};
            static const QStringList whys{"LineBusy", "TerminalUnfinished", "LeftUnfinished"};
            const QStringList want = w.mid(1).split(u':');
            QVERIFY2(names.value(int(m.status())) == want.at(0), qPrintable(where + ": " + names.value(int(m.status()))));
            if (want.size() > 1)
                QVERIFY2(whys.value(int(m.unsentWhy())) == want.at(1), qPrintable(where));
        } else if (w.at(1) == u'=') {
            collect();
            const M::Owner who = w.at(0) == u'A' ? a : b;
            const QByteArray got = seen.take(who);
            QVERIFY2(got == arg, qPrintable(where + ": " + got.toHex()));
        } else {
            QVERIFY2(m.queue(w.at(0) == u'A' ? a : b, arg, t), qPrintable(where));
        }
    }
}

// Commands without a reply: no quiet line before them, a new click keeps
// them in line, dropped only with a sign.
void TestControllerLink::matcherCommandsWithoutReply()
{
    using M = LinkMatcher;
    const QByteArray move("\xEB\x00\x02\x0A\x14", 5);
    const QByteArray read("\xF7\x40\x00\x00", 4);
    {
        // Just opened: the move goes at once, the read waits for 100 ms of
        // quiet.
        MatcherRig m;
        QVERIFY(m.issue(move, 0, 0));
        QCOMPARE(m.take(1 << 16, 0).toHex(), move.toHex());
        QCOMPARE(int(m.status()), int(M::Status::Complete));
        QVERIFY(m.issue(read, 1, 0));
        QVERIFY(m.take(1 << 16, 0).isEmpty());
        QCOMPARE(m.take(1 << 16, 100).toHex(), read.toHex());
    }
    {
        // Behind a terminal's half: two moves and a read clicked; the
        // terminal's rest, then both moves in order, then the read (once its
        // answer came).
        MatcherRig m({tA});
        QVERIFY(m.queue(tA, QByteArray("\xF7\x00", 2), 0));
        QCOMPARE(m.take(1 << 16, 200).size(), 2);
        QVERIFY(m.issue(move, 0, 300));
        QVERIFY(m.take(1 << 16, 300).isEmpty());
        m.supersede(400);
        const QByteArray move2("\xE6\x01\x80", 3);
        QVERIFY(m.issue(move2, 0, 400));
        m.supersede(500);
        QVERIFY(m.issue(read, 1, 500));
        QVERIFY(m.takeDropped().empty());
        QVERIFY(m.queue(tA, QByteArray("\x10\x00", 2), 600));
        QCOMPARE(m.take(1 << 16, 600).toHex(), (QByteArray("\x10\x00", 2) + move + move2).toHex());
        m.drained(600);
        m.received("\x55", 650);
        QCOMPARE(m.take(1 << 16, 750).toHex(), read.toHex());
        m.drained(750);
        m.received("\x66", 760);
        QCOMPARE(int(m.status()), int(M::Status::Complete));
        QCOMPARE(m.reply().toHex(), QByteArray("66"));
    }
    {
        // Kept behind a connected terminal's half that never ends: dropped 5 s
        // after its click, with why; the one clicked later at its own time.
        MatcherRig m({tA});
        QVERIFY(m.sends(tA, "\xF7", 0));
        QVERIFY(m.issue(move, 0, 1000));
        m.supersede(2000);
        QVERIFY(m.issue(move, 0, 2000));
        QCOMPARE(m.wakeAt(2000), qint64(6000));
        m.tick(5999);
        QVERIFY(m.takeDropped().empty());
        m.tick(6000);
        QCOMPARE(m.takeDropped(), std::vector<M::Drop>{{M::UnsentWhy::TerminalUnfinished}});
        QVERIFY(m.exchangeRunning());
        m.tick(7000);
        QCOMPARE(int(m.status()), int(M::Status::Unsent));
        QVERIFY(m.dropped());
        QCOMPARE(m.takeDropped(), std::vector<M::Drop>{{M::UnsentWhy::TerminalUnfinished}});
        QCOMPARE(m.unsent(), qsizetype(0));
    }
    // Kept, then the terminal leaves its half: dropped at once. A close
    // drops another kept one as closed first when the line had emptied, and
    // for what held the line when the driver still held bytes it dropped.
    enum Way { Leaves, ClosesEmptied, ClosesHeld };
    for (const Way way : {Leaves, ClosesEmptied, ClosesHeld}) {
        MatcherRig m({tA});
        QVERIFY(m.sends(tA, "\xF7", 0));
        QVERIFY(m.issue(move, 0, 10));
        m.supersede(20);
        if (way == Leaves) {
            m.detach(tA);
        } else {
            if (way == ClosesEmptied)
                m.drained(25);
            m.closed(30, false);
        }
        const M::UnsentWhy want = way == Leaves          ? M::UnsentWhy::LeftUnfinished
                                  : way == ClosesEmptied ? M::UnsentWhy::PortClosed
                                                         : M::UnsentWhy::TerminalUnfinished;
        QCOMPARE(m.takeDropped(), std::vector<M::Drop>{{want}});
    }
}

// What becomes true through the link's own doing is acted on then, not at
// the next tick.
void TestControllerLink::matcherActsAtOnce()
{
    using M = LinkMatcher;
    const QByteArray read("\xF7\x40\x00\x00", 4);
    {
        MatcherRig m({tA});
        QVERIFY(m.sends(tA, "\xF7\x10", 0, 1));
        m.detach(tA); // its 10 is nobody's and still goes first
        QVERIFY(m.issue(read, 1, 200));
        QVERIFY(m.exchangeRunning());
        QCOMPARE(m.take(1, 200).toHex(), QByteArray("10"));
        QVERIFY(!m.exchangeRunning());
        QCOMPARE(int(m.status()), int(M::Status::Unsent));
        QCOMPARE(int(m.unsentWhy()), int(M::UnsentWhy::LeftUnfinished));
    }
    {
        // A detach that leaves the half to nobody ends a waiting click too.
        MatcherRig m({tA});
        QVERIFY(m.sends(tA, "\xF7", 0));
        QVERIFY(m.issue(read, 1, 200));
        m.detach(tA);
        QVERIFY(!m.exchangeRunning());
        QCOMPARE(int(m.unsentWhy()), int(M::UnsentWhy::LeftUnfinished));
    }
}

// A request handed over that has not left the driver ends Held, and its
// answer is nobody's.
void TestControllerLink::matcherHeldRequest()
{
    using M = LinkMatcher;
    MatcherRig m;
    const QByteArray read("\xF7\x40\x00\x00", 4);
    QVERIFY(m.issue(read, 1, 100));
    QCOMPARE(m.take(1 << 16, 100).toHex(), read.toHex());
    m.tick(1099);
    QVERIFY(m.exchangeRunning());
    m.tick(1100);
    QCOMPARE(int(m.status()), int(M::Status::Held));
    QVERIFY(m.issue(QByteArray("\xF7\x41\x00\x00", 4), 1, 1200));
    QVERIFY(m.take(1 << 16, 3000).isEmpty()); // the first still owes its answer
    m.drained(3000);
    m.received("\x11", 3050); // the held read's answer
    QVERIFY(m.reply().isEmpty());
    QCOMPARE(m.take(1 << 16, 3150).toHex(), QByteArray("f7410000"));
    m.drained(3150);
    m.received("\x22", 3160);
    QCOMPARE(int(m.status()), int(M::Status::Complete));
    QCOMPARE(m.reply().toHex(), QByteArray("22"));
    // All of it left: an answer that does not come is NoReply.
    QVERIFY(m.issue(read, 1, 4000));
    m.take(1 << 16, 4000);
    m.drained(4000);
    m.tick(5000);
    QCOMPARE(int(m.status()), int(M::Status::NoReply));
}

// What the controller on a port holds goes with its port: the half command
// a gone sender left, and answers owed at the close (after which nothing
// goes until the line has been quiet for a second). Another port opened
// meanwhile is another device, which holds and owes nothing (only the
// opening's 100 ms), and going back finds the first one as it was left.
void TestControllerLink::matcherDevicePerPort()
{
    using M = LinkMatcher;
    const QByteArray read("\xF7\x80\x1C\x00", 4);
    {
        MatcherRig m({tA});
        QVERIFY(m.sends(tA, "\xF7\x01", 0));
        m.drained(0);
        m.closed(10, false);
        const M::Device x = m.device();
        QCOMPARE(x.half.toHex(), QByteArray("f701"));
        m.setDevice({}); // another port
        m.opened(20);
        QVERIFY(m.issue(read, 1, 20));
        QCOMPARE(m.take(1 << 16, 120).size(), 4);
        m.closed(200, false);
        m.setDevice(x); // back
        m.opened(300);
        QVERIFY(m.issue(read, 1, 300));
        QVERIFY(!m.exchangeRunning());
        QCOMPARE(int(m.unsentWhy()), int(M::UnsentWhy::LeftUnfinished));
    }
    {
        MatcherRig m;
        QVERIFY(m.issue(read, 1, 0));
        QCOMPARE(m.take(1 << 16, 100).toHex(), read.toHex());
        m.drained(100);
        m.closed(200, false); // its answer still owed
        const M::Device first = m.device();
        QVERIFY(first.owedAtClose);

        m.setDevice({});
        m.opened(300);
        QVERIFY(m.issue(read, 1, 300));
        QVERIFY(m.take(1 << 16, 399).isEmpty());
        QCOMPARE(m.take(1 << 16, 400).toHex(), read.toHex());
        m.drained(400);
        m.received("\x11", 410);
        QCOMPARE(int(m.status()), int(M::Status::Complete));
        m.closed(500, false); // nothing owed
        QVERIFY(!m.device().owedAtClose);

        m.setDevice(first);
        m.opened(600);
        QVERIFY(m.issue(read, 1, 600));
        QVERIFY(m.take(1 << 16, 700).isEmpty());
        QVERIFY(m.take(1 << 16, 1599).isEmpty());
        QCOMPARE(m.take(1 << 16, 1600).toHex(), read.toHex());
    }
}

// Bytes behind a connected sender's half wait 5 s from the moment they are
// first in line, also when nothing more is taken meanwhile (a paced piece
// the device holds keeps the link from taking).
void TestControllerLink::matcherHoldRunsFromTheHeadOfTheLine()
{
    // (first in line as they are queued; as the half before them is taken)
    for (const bool queuedFirst : {true, false}) {
        MatcherRig m({tA, tB});
        if (queuedFirst) {
            QVERIFY(m.sends(tA, "\xF7\x04", 0));
            QVERIFY(m.queue(tB, "aw", 200));
        } else {
            QVERIFY(m.queue(tA, QByteArray("\xF7\x04", 2), 0));
            QVERIFY(m.queue(tB, "aw", 0));
            QCOMPARE(m.take(2, 200).toHex(), QByteArray("f704"));
        }
        // (ticked as the link's wake-ups come)
        for (qint64 w = m.wakeAt(200); w >= 0 && w < 5199; w = m.wakeAt(w))
            m.tick(w);
        m.tick(5199);
        QVERIFY(m.takeTakenBack().empty());
        m.tick(5200);
        const auto back = m.takeTakenBack();
        QCOMPARE(back.size(), size_t(1));
        QCOMPARE(back.front().first, tB);
        QCOMPARE(back.front().second, qsizetype(2));
        QCOMPARE(m.unsent(), qsizetype(0));
    }
}

// A terminal's bytes that something else stood between (the rest of the
// half they wait behind, another terminal that left) are one stretch once
// side by side: taken back together when their 5 s at the head run out,
// never a command's head without its tail.
void TestControllerLink::matcherTakesBackAStretchWhole_data()
{
    QTest::addColumn<bool>("parter");
    QTest::newRow("the half's rest queued between") << true;
    QTest::newRow("a terminal between that leaves") << false;
}

void TestControllerLink::matcherTakesBackAStretchWhole()
{
    QFETCH(bool, parter);
    using M = LinkMatcher;
    const M::Owner a = 100, b = 101, c = 102;
    M m(1 << 16, M::Timing{});
    m.opened(0);
    for (const M::Owner o : {a, b, c})
        m.attach(o);
    QVERIFY(m.queue(a, QByteArray("\xF7\x04", 2), 0));
    QCOMPARE(m.take(2, 0).toHex(), QByteArray("f704"));
    QVERIFY(m.queue(b, "7", 100));
    // (a's one byte more leaves its command half)
    QVERIFY(parter ? m.queue(a, "\x10", 200) : m.queue(c, "q", 200));
    QVERIFY(m.queue(b, "2f", 300));
    if (!parter)
        m.detach(c);
    QCOMPARE(m.take(16, 300).toHex(), QByteArray(parter ? "10" : ""));
    for (qint64 w = m.wakeAt(300); w >= 0 && w < 5099; w = m.wakeAt(w))
        m.tick(w);
    m.tick(5099);
    QVERIFY(m.takeTakenBack().empty());
    m.tick(5100);
    const auto back = m.takeTakenBack();
    QCOMPARE(back.size(), size_t(1));
    QCOMPARE(back.front().first, b);
    QCOMPARE(back.front().second, qsizetype(3));
    QCOMPARE(m.unsentOf(b), qsizetype(0));
    QCOMPARE(m.take(16, 5100), QByteArray());
}

// A terminal's two stretches parted by a kept window command are one
// stretch again once that command is dropped: they wait out one hold at the
// head of the line together and are taken back together.
void TestControllerLink::matcherDroppedKeptCommandPartsNoStretch()
{
    using M = LinkMatcher;
    const M::Owner a = 100, b = 101;
    const QByteArray move("\xE6\x01\x80", 3);
    MatcherRig m({a, b});
    QVERIFY(m.sends(a, "\xF7\x04", 0)); // a's half holds the line
    QVERIFY(m.issue(move, 0, 0));
    m.supersede(10); // kept, dropped at 5000
    QVERIFY(m.queue(b, "7", 100));
    QVERIFY(m.issue(move, 0, 200));
    m.supersede(210); // kept, dropped at 5200
    QVERIFY(m.queue(b, "2f", 300));
    qint64 w = m.wakeAt(300);
    for (; w >= 0 && w < 10000; w = m.wakeAt(w)) {
        m.tick(w);
        QVERIFY2(m.takeTakenBack().empty(), qPrintable(QStringLiteral("taken back at %1").arg(w)));
    }
    QCOMPARE(w, qint64(10000)); // 5 s from when b's bytes came first
    QCOMPARE(m.takeDropped(), (std::vector<M::Drop>{{M::UnsentWhy::TerminalUnfinished}, {M::UnsentWhy::TerminalUnfinished}}));
    m.tick(w);
    const auto back = m.takeTakenBack();
    QCOMPARE(back.size(), size_t(1));
    QCOMPARE(back.front().first, b);
    QCOMPARE(back.front().second, qsizetype(3));
    QCOMPARE(m.unsent(), qsizetype(0));
}

// The line is never quiet (an open answer; the device prints every 50 ms):
// B goes when its 5 s at the head run out, C then waits its own 5 s. A MOVE
// kept between C's two stretches is dropped meanwhile (its hold from the
// click runs out): C's bytes go together when its 5 s run out, the later
// ones do not wait another 5 s.
void TestControllerLink::matcherStretchesGoTogetherOnceAKeptCommandIsDropped()
{
    using M = LinkMatcher;
    MatcherRig m({tA, tB, tC});
    QVERIFY(m.sends(tA, "x", 0));
    QVERIFY(m.queue(tB, "bb", 0));
    QVERIFY(m.queue(tC, "c", 0));
    QVERIFY(m.issue(QByteArray("\xE6\x01\x80", 3), 0, 100));
    m.supersede(110); // kept, dropped at 5100
    QVERIFY(m.queue(tC, "d", 200));
    QByteArray order;
    QMap<M::Owner, qint64> wentAt;
    for (qint64 t = 0; t <= 16000; t += 50) {
        m.received(".", t);
        m.tick(t);
        std::vector<M::Owner> owners;
        order += m.take(1 << 16, t, &owners);
        for (const M::Owner o : owners)
            wentAt[o] = t;
    }
    QCOMPARE(m.takeDropped(), (std::vector<M::Drop>{{M::UnsentWhy::LineBusy}}));
    QCOMPARE(order, QByteArray("bbcd"));
    QCOMPARE(wentAt.value(tB, -1), qint64(5000));
    QCOMPARE(wentAt.value(tC, -1), qint64(10000));
    QVERIFY(m.takeTakenBack().empty());
}

// A close judges the window's commands by what had left the driver: a
// command without a reply whose rest the close hands over is complete; a
// read whose rest went at the close but had not left is held; a device gone
// with a command still in the driver says the port failed.
void TestControllerLink::matcherCloseJudgesByWhatLeft()
{
    using M = LinkMatcher;
    const QByteArray move("\xEB\x02\x03\x10\x20\x30", 6);
    const QByteArray read("\xF7\x10\x00\x00", 4);
    {
        // Disconnect with half a MOVE handed: its rest goes, and it is done.
        MatcherRig m;
        QVERIFY(m.issue(move, 0, 0));
        QCOMPARE(m.take(2, 0).toHex(), move.left(2).toHex());
        QCOMPARE(m.restOfCommand(10).toHex(), move.mid(2).toHex());
        m.drained(20);
        QCOMPARE(int(m.status()), int(M::Status::Complete));
        m.closed(30, false);
        QCOMPARE(int(m.status()), int(M::Status::Complete));
        QVERIFY(m.takeDropped().empty());
    }
    {
        // Half a read handed and left; its rest handed at the close stays in
        // the driver (a held line): the request had not all left.
        MatcherRig m;
        QVERIFY(m.issue(read, 1, 0));
        for (qint64 t = 0; t < 200 && m.unsent() == read.size(); t += 10) // (its quiet line first)
            m.take(2, t);
        QCOMPARE(m.unsent(), qsizetype(2));
        m.drained(210);
        QCOMPARE(m.restOfCommand(220).toHex(), read.mid(2).toHex());
        m.closed(230, false);
        QCOMPARE(int(m.status()), int(M::Status::Held));
    }
    {
        // The device goes away with a MOVE in the driver: the port failed.
        MatcherRig m;
        QVERIFY(m.issue(move, 0, 0));
        QCOMPARE(m.take(16, 0).toHex(), move.toHex());
        QCOMPARE(int(m.status()), int(M::Status::Complete));
        m.closed(10, true);
        QCOMPARE(m.takeDropped(), (std::vector<M::Drop>{{M::UnsentWhy::PortFailed, false}}));
    }
}

// Bytes that come to the head of the line as what stood before them goes
// start their 5 s then, also when the rest of a half command, queued after
// them, is put before them.
void TestControllerLink::matcherHoldStartsWhenFirstBeforeARest()
{
    // (the rest put first as the window's request leaves the line; or put
    // first before it, while the request still stood at the head)
    using M = LinkMatcher;
    for (const bool restFirstEarlier : {false, true}) {
        const M::Owner a = 100, b = 101;
        M m(1 << 16, M::Timing{});
        m.opened(0);
        m.attach(a);
        m.attach(b);
        QVERIFY(m.queue(a, QByteArray("\xF7", 1), 0));
        QCOMPARE(m.take(16, 0).toHex(), QByteArray("f7"));
        QVERIFY(m.issue(QByteArray("\xD2\x1D\x00", 3), 1, 0)); // waits behind a's half
        QVERIFY(m.queue(b, QByteArray("\x72\xF2\xD9\x00\x00", 5), 10));
        QVERIFY(m.queue(a, "o", 20)); // more of a's half, queued behind b's bytes
        if (restFirstEarlier)
            m.tick(20);
        m.giveUp(M::Status::NoReply, 30); // the window's request leaves the line
        m.tick(30);
        QCOMPARE(m.take(16, 400).toHex(), QByteArray("6f")); // a's rest goes first (the line was held)
        for (qint64 w = m.wakeAt(400); w >= 0 && w < 5029; w = m.wakeAt(w))
            m.tick(w);
        m.tick(5029);
        QVERIFY2(m.takeTakenBack().empty(), restFirstEarlier ? "rest put first earlier" : "");
        m.tick(5030);
        const auto back = m.takeTakenBack();
        QVERIFY2(back.size() == 1, restFirstEarlier ? "rest put first earlier" : "");
        QCOMPARE(back.front().first, b);
        QCOMPARE(back.front().second, qsizetype(5));
    }
}

// Typed text that joins an open answer of unknown length is timed from its
// own bytes: when nothing comes for it, that counts as an answer that did
// not come, and the window's request waits the quiet second after it, also
// when bytes came before the join.
void TestControllerLink::matcherJoinedTextWithoutAnswerIsLate()
{
    using M = LinkMatcher;
    const M::Owner a = 100;
    M m(1 << 16, M::Timing{});
    m.opened(0);
    m.attach(a);
    QVERIFY(m.queue(a, "ab", 0));
    QCOMPARE(m.take(16, 0), QByteArray("ab"));
    m.left(2, 0);
    m.received("x", 10); // the text's answer begins
    QVERIFY(m.queue(a, "cd", 50)); // more text while it is open: it joins
    QCOMPARE(m.take(16, 50), QByteArray("cd"));
    m.left(4, 50);
    QVERIFY(m.issue(QByteArray("\xD2\x1D\x00", 3), 1, 60));
    qint64 went = -1;
    for (qint64 t = 60; t <= 2000 && went < 0; ++t)
        if (!m.take(16, t).isEmpty())
            went = t;
    // The joined text ends after 100 ms of quiet (at 150) without an answer
    // of its own: the read waits a quiet second from there.
    QCOMPARE(went, qint64(1150));
}

// A click behind a gone sender's half waits for what a terminal queued
// before it: those bytes go first and join the half. It ends as left
// unfinished only if the half is still there, and sender-less, once they
// went.
void TestControllerLink::matcherClickBehindBytesThatFinishAHalf()
{
    using M = LinkMatcher;
    const QByteArray read("\xF7\x40\x00\x00", 4);
    const QByteArray move("\xE6\x01\x20", 3);
    // The controller holds F7, nobody's: A sent it and left.
    auto halfLeftBehind = [](MatcherRig &m) {
        QVERIFY(m.sends(tA, "\xF7", 0));
        m.drained(0);
        m.detach(tA);
    };
    // B's rest finishes the half: the read goes once B's answer came.
    {
        MatcherRig m({tA, tB});
        halfLeftBehind(m);
        QVERIFY(m.queue(tB, QByteArray("\x10\x00\x00", 3), 10));
        QVERIFY(m.issue(read, 1, 20));
        QVERIFY(m.exchangeRunning());
        QCOMPARE(m.take(1 << 16, 100).toHex(), QByteArray("100000"));
        QVERIFY(m.exchangeRunning());
        m.drained(100);
        m.received("\x55", 110);
        QCOMPARE(m.take(1 << 16, 210).toHex(), read.toHex());
    }
    // B's byte does not finish it: the click waits behind B's half (still
    // on the port), and ends at once when B leaves it unfinished.
    {
        MatcherRig m({tA, tB});
        halfLeftBehind(m);
        QVERIFY(m.queue(tB, QByteArray("\x10", 1), 10));
        QVERIFY(m.issue(read, 1, 20));
        QCOMPARE(m.take(1 << 16, 100).toHex(), QByteArray("10"));
        QVERIFY(m.exchangeRunning());
        m.detach(tB);
        QVERIFY(!m.exchangeRunning());
        QCOMPARE(int(m.status()), int(M::Status::Unsent));
        QCOMPARE(int(m.unsentWhy()), int(M::UnsentWhy::LeftUnfinished));
    }
    // A command without a reply, kept in line by a newer click, waits too.
    {
        MatcherRig m({tA, tB});
        halfLeftBehind(m);
        QVERIFY(m.queue(tB, QByteArray("\x10\x00\x00", 3), 10));
        QVERIFY(m.issue(move, 0, 20));
        m.supersede(30);
        QVERIFY(m.issue(read, 1, 30));
        QVERIFY(m.takeDropped().empty());
        QVERIFY(m.exchangeRunning());
        QCOMPARE(m.take(1 << 16, 100).toHex(), QByteArray("100000") + move.toHex());
        QVERIFY(m.takeDropped().empty());
    }
}

void TestControllerLink::matcherEachWaitsItsOwnHoldAtTheHead_data()
{
    // What keeps the line from being quiet while the device prints on.
    QTest::addColumn<bool>("reopened");
    QTest::newRow("an open answer of unknown length (the line held)") << false;
    QTest::newRow("the quiet second after a close with answers owed") << true;
}

// Terminals B and C queue at the same moment behind a line that is never
// quiet (the device prints every 50 ms): B goes when its 5 s at the head of
// the line run out, and only then is C first in line: C waits its own 5 s
// from there, not from when it queued.
void TestControllerLink::matcherEachWaitsItsOwnHoldAtTheHead()
{
    QFETCH(bool, reopened);
    using M = LinkMatcher;
    MatcherRig m({tA, tB, tC});
    qint64 from = 0;
    if (reopened) {
        // A read whose answer has not come when the port closes.
        QVERIFY(m.sends(tA, QByteArray("\xF7\x00\x00\x00", 4), 0));
        m.drained(0);
        m.closed(50, false);
        from = 100;
        m.opened(from);
        for (const M::Owner t : {tA, tB, tC})
            m.attach(t);
    } else {
        // A's typed text sits in the driver (the device holds the line):
        // its answer of unknown length stays open.
        QVERIFY(m.sends(tA, "x", 0));
    }
    QVERIFY(m.queue(tB, "bb", from));
    QVERIFY(m.queue(tC, "cc", from));
    QMap<M::Owner, qint64> wentAt;
    for (qint64 t = from; t <= from + 12000; t += 50) {
        m.received(".", t);
        m.tick(t);
        std::vector<M::Owner> owners;
        m.take(1 << 16, t, &owners);
        for (const M::Owner o : owners)
            if (!wentAt.contains(o))
                wentAt.insert(o, t - from);
    }
    QCOMPARE(wentAt.value(tB, -1), qint64(5000));
    QCOMPARE(wentAt.value(tC, -1), qint64(10000));
    QVERIFY(m.takeTakenBack().empty());
}

// A terminal types text and then a read: the device prints its answer to
// the text for 300 ms and answers the read at once after it, so the text's
// answer, still open, takes the read's answer too. Another terminal's read
// waits until the first one's read ends (without its answer): sent before,
// its answer would be taken for the first terminal's read and shown there.
void TestControllerLink::matcherOthersWaitBehindCommandsAfterAnOpenAnswer()
{
    using M = LinkMatcher;
    MatcherRig m({tA, tB});
    QVERIFY(m.sends(tA, QByteArray("x\xF7\x00\x00\x00", 5), 0));
    m.drained(0);
    QVERIFY(m.queue(tB, QByteArray("\xF7\x05\x00\x00", 4), 50));
    QByteArray printed;
    QMap<M::Owner, QByteArray> seen;
    qint64 bWent = -1;
    for (qint64 t = 10; t <= 3000; t += 10) {
        if (t <= 300) {
            m.received(".", t);
            printed += '.';
        } else if (t == 310) {
            m.received("\x26", t); // the answer to A's read
        } else if (bWent >= 0 && t == bWent + 10) {
            m.received("\x33", t); // the answer to B's read
        }
        m.tick(t);
        std::vector<M::Owner> owners;
        m.take(1 << 16, t, &owners);
        m.drained(t);
        if (bWent < 0 && std::find(owners.cbegin(), owners.cend(), tB) != owners.cend())
            bWent = t;
        for (const M::Delivery &d : m.takeDeliveries())
            seen[d.terminal] += d.bytes;
    }
    QCOMPARE(seen.value(tA).toHex(), (printed + "\x26").toHex());
    QCOMPARE(seen.value(tB).toHex(), QByteArray("33"));
    // (A's read ends a second after the last byte came.)
    QCOMPARE(bWent, qint64(1310));
}

// A MOVE kept in line by a newer click, behind a terminal's half whose rest
// the terminal queued before it disconnected (paced pieces on a held line:
// nothing was taken meanwhile): the rest still goes and finishes the half,
// so the MOVE is not dropped; it goes whole behind the rest.
void TestControllerLink::matcherKeptCommandWaitsForAGoneSendersQueuedRest()
{
    const QByteArray move("\xE6\x01\x20", 3);
    const QByteArray read("\xF7\x40\x00\x00", 4);
    MatcherRig m({tA});
    QVERIFY(m.sends(tA, "\xF7", 0));
    m.drained(0);
    QVERIFY(m.issue(move, 0, 10));
    QVERIFY(m.take(1 << 16, 10).isEmpty()); // behind A's half
    m.supersede(20);
    QVERIFY(m.issue(read, 1, 20));
    // A's rest, queued behind both clicks; A leaves before any of it went.
    QVERIFY(m.queue(tA, QByteArray("\x10\x00\x00", 3), 30));
    m.detach(tA);
    QVERIFY(m.takeDropped().empty());
    QVERIFY(m.exchangeRunning());
    QCOMPARE(m.take(1 << 16, 40).toHex(), QByteArray("100000") + move.toHex());
    QVERIFY(m.takeDropped().empty());
    // The read goes once the finished half's answer came.
    m.drained(40);
    m.received("\x55", 50);
    QCOMPARE(m.take(1 << 16, 150).toHex(), read.toHex());
}

// A close within the quiet second that follows an opening after answers
// were owed: those answers may still come, so the next opening waits a
// quiet second of its own, and a late answer is never taken for the new read.
void TestControllerLink::matcherQuietSecondOutlastsAnotherClose()
{
    using M = LinkMatcher;
    const QByteArray read("\xF7\x40\x00\x00", 4);
    MatcherRig m;
    QVERIFY(m.issue(read, 1, 0));
    QCOMPARE(m.take(1 << 16, 100).toHex(), read.toHex());
    m.drained(100);
    m.closed(200, false); // its answer still owed
    m.opened(300);
    m.closed(500, false); // nothing sent since: still within the quiet second
    m.opened(600);
    QVERIFY(m.issue(read, 1, 600));
    // (a second from this opening, not from the one before)
    QVERIFY(m.take(1 << 16, 700).isEmpty());
    QVERIFY(m.take(1 << 16, 1300).isEmpty());
    m.received("\x11", 1350); // the late answer: nobody's
    QVERIFY(m.take(1 << 16, 2349).isEmpty());
    QCOMPARE(m.take(1 << 16, 2350).toHex(), read.toHex());
    m.drained(2350);
    m.received("\x22", 2360);
    QCOMPARE(int(m.status()), int(M::Status::Complete));
    QCOMPARE(m.reply().toHex(), QByteArray("22"));
}

// A MOVE cut in pieces, its first piece held in the driver (the device
// holds the line), kept in line by a read clicked behind it: the read ends
// after its 5 s saying the line did not come free. No terminal holds a half
// command: it is the window's own.
void TestControllerLink::matcherHeldBehindTheWindowsOwnKeptCommand()
{
    using M = LinkMatcher;
    const QByteArray move("\xEB\x00\x02\x0A\x14", 5);
    const QByteArray read("\xF7\x40\x00\x00", 4);
    MatcherRig m({tA});
    QVERIFY(m.issue(move, 0, 0));
    QCOMPARE(m.take(1, 0).toHex(), QByteArray("eb")); // nothing more leaves
    m.supersede(100);
    QVERIFY(m.issue(read, 1, 100));
    for (qint64 w = m.wakeAt(100); w >= 0 && w < 5100; w = m.wakeAt(w))
        m.tick(w);
    m.tick(5100);
    QVERIFY(!m.exchangeRunning());
    QCOMPARE(int(m.status()), int(M::Status::Unsent));
    QCOMPARE(int(m.unsentWhy()), int(M::UnsentWhy::LineBusy));
    // The MOVE itself keeps its place and goes on once the line does.
    QVERIFY(m.takeDropped().empty());
    QCOMPARE(m.take(1 << 16, 5200).toHex(), move.mid(1).toHex());
}

// The device's own output goes to the terminal whose bytes went out last,
// also after the rest of a read the window gave up has gone (that rest is
// nobody's, and no terminal's bytes).
void TestControllerLink::matcherOutputFollowsTheLastTerminalPastAGivenUpRest()
{
    const QByteArray read("\xF7\x40\x00\x00", 4);
    MatcherRig m({tA, tB});
    QVERIFY(m.sends(tB, "\xFA", 0)); // stop: no answer
    m.drained(0);
    QVERIFY(m.issue(read, 1, 0));
    QCOMPARE(m.take(2, 100).toHex(), QByteArray("f740"));
    m.giveUp(LinkMatcher::Status::NoReply, 150);
    QCOMPARE(m.take(1 << 16, 150).toHex(), QByteArray("0000"));
    m.drained(150);
    m.received("\x11", 160); // the given-up read's answer: dropped
    m.received("!!", 400);
    QMap<LinkMatcher::Owner, QByteArray> seen;
    for (const LinkMatcher::Delivery &d : m.takeDeliveries())
        seen[d.terminal] += d.bytes;
    QCOMPARE(seen.value(tA).toHex(), QByteArray());
    QCOMPARE(seen.value(tB).toHex(), QByteArray("2121"));
}

// A terminal's read cut in pieces, its first piece held in the driver (the
// device holds the line): its own rest waits at the head of the line as
// long as the line is held, is never taken back (no beep), and goes once the
// line goes on; the answer shows in that terminal.
void TestControllerLink::matcherOwnRestWaitsOutAHeldLine()
{
    MatcherRig m({tA, tB});
    QVERIFY(m.queue(tA, QByteArray("\xF7\x40\x00\x00", 4), 0));
    QCOMPARE(m.take(1, 0).toHex(), QByteArray("f7"));
    for (const qint64 t : {1000, 5000, 5001, 8000})
        m.tick(t);
    QVERIFY(m.takeTakenBack().empty());
    QCOMPARE(m.unsentOf(tA), qsizetype(3));
    QCOMPARE(m.take(1 << 16, 8000).toHex(), QByteArray("400000"));
    m.drained(8000);
    m.received("\x26", 8010);
    const auto got = m.takeDeliveries();
    QCOMPARE(got.size(), size_t(1));
    QCOMPARE(got.front().terminal, tA);
    QCOMPARE(got.front().bytes.toHex(), QByteArray("26"));
}

namespace {

// A port whose driver the test empties, and a clock the test moves.
class HandPort : public LinkPort {
public:
    bool open(const QString &, const LineSettings &) override { return mOpen = true; }
    void close() override { mOpen = false; }
    void closeSent() override { mOpen = false; }
    bool isOpen() const override { return mOpen; }
    void drainOut(int) override {}
    QByteArray readAll() override { return std::exchange(mIn, {}); }
    QByteArray readNow() override { return std::exchange(mIn, {}); }
    void send(const QByteArray &data, Sender, const Owners *) override { mSent += data; }
    qint64 queued() const override { return 0; }
    qint64 unsentOf(Sender) const override { return 0; }
    void dropUnsent(Sender) override {}
    qint64 driverQueue() const override { return mSent.size() - mLeft; }
    qint64 leftTotal() const override { return mLeft; }
    void setPieceSize(qint64) override {}
    bool mOpen = false;
    QByteArray mSent;
    qint64 mLeft = 0;
    // What the device sent, in the driver until read.
    QByteArray mIn;
};

class HandClock : public LinkClock {
public:
    qint64 now() const override { return mNow; }
    void wakeAt(qint64 at) override { mArmed = at; }
    void disarm() override { mArmed = -1; }
    // Fires the wake-ups due by `t`, in turn.
    void runTo(qint64 t)
    {
        while (mArmed >= 0 && mArmed <= t) {
            mNow = qMax(mNow, std::exchange(mArmed, -1));
            onWake();
        }
        mNow = t;
    }
    qint64 mNow = 0;
    qint64 mArmed = -1;
};

} // namespace

// The link looks at the driver soon after it hands the window's request
// over, also a request that is only half a command (owed nothing yet), and
// judges its end on what it finds there: all of it left, no answer is
// NoReply, not Held.
void TestControllerLink::linkLooksAtWhatLeftTheDriver()
{
    TerminalPreferClass prefs(QStringLiteral("KestroLinkLook"), QString());
    SerialPortInfo info;
    info.mName = "ttyLOOK0";
    info.mInputDriverName = info.mOutputDriverName = "/dev/ttyLOOK0";
    prefs.mPortInfo = info;
    prefs.mNotAutoDisconnect = true;
    for (const QByteArray &request : {QByteArray("\xF7\x28", 2), QByteArray("\xF7\x28\x00\x00", 4)})
    for (const bool stall : {false, true}) {
        HandPort port;
        HandClock clock;
        ControllerLink link([&prefs] { return &prefs; }, &port, &clock);
        link.SendBytes(request, true);
        clock.runTo(100); // the opening's quiet 100 ms
        QCOMPARE(port.mSent.toHex(), request.toHex());
        // The turn goes on: the write reported, data come (none), all at
        // the same instant; the bytes leave meanwhile.
        emit port.bytesWritten(request.size());
        clock.runTo(100);
        emit port.dataAvailable();
        emit port.handedOver();
        clock.runTo(100);
        port.mLeft = port.mSent.size();
        QVERIFY2(clock.mArmed >= 0 && clock.mArmed <= 102,
                 qPrintable(QStringLiteral("next look at %1 ms").arg(clock.mArmed)));
        if (stall) {
            // The program stalls past the second; what ends the stall is a
            // send, whose hand-over ticks the matcher first.
            clock.mNow = 1200;
            QVERIFY(link.Send("x", nullptr));
            QVERIFY(!link.mRcvDone || link.mRcvStatus != ControllerLink::RcvStatus::Held);
            clock.runTo(2300);
        } else {
            clock.runTo(1200);
        }
        QVERIFY(link.mRcvDone);
        QCOMPARE(int(link.mRcvStatus), int(ControllerLink::RcvStatus::NoReply));
    }
}

// Through the link, with "Port Set" going to another port and back: the
// answer owed when the first port closed is remembered with that port.
void TestControllerLink::answersOwedAtACloseStayWithTheirPort()
{
    TerminalPreferClass prefs(QStringLiteral("KestroLinkOwed"), QString());
    auto portNamed = [](const QByteArray &name) {
        SerialPortInfo info;
        info.mName = name;
        info.mInputDriverName = info.mOutputDriverName = "/dev/" + name;
        return info;
    };
    prefs.mPortInfo = portNamed("ttyOWED0");
    prefs.mNotAutoDisconnect = true;
    HandPort port;
    HandClock clock;
    ControllerLink link([&prefs] { return &prefs; }, &port, &clock);
    const QByteArray read("\xF7\x40\x00\x00", 4);
    // Waits for the request to go, with the clock's wake-ups; when it went.
    auto sentAt = [&](qint64 from, qint64 until) -> qint64 {
        const qsizetype before = port.mSent.size();
        for (qint64 t = from; t <= until; ++t) {
            clock.runTo(t);
            if (port.mSent.size() > before) {
                port.mLeft = port.mSent.size();
                emit port.bytesWritten(port.mSent.size() - before);
                return t;
            }
        }
        return -1;
    };
    link.ReadSRAM(0x40, 1);
    QCOMPARE(sentAt(0, 500), qint64(100)); // the opening's quiet 100 ms
    clock.runTo(200);
    link.PortClose(true); // "Disconnect" before the answer came
    QVERIFY(!link.mConnected);

    prefs.mPortInfo = portNamed("ttyOWED1");
    clock.runTo(300);
    link.mRcvDone = false;
    link.ReadSRAM(0x40, 1);
    QCOMPARE(sentAt(300, 2000), qint64(400));
    clock.runTo(410);
    port.mIn = "\x11";
    emit port.dataAvailable();
    QVERIFY(link.mRcvDone);
    QCOMPARE(int(link.mRcvStatus), int(ControllerLink::RcvStatus::Complete));
    clock.runTo(500);
    link.PortClose(true);

    prefs.mPortInfo = portNamed("ttyOWED0");
    clock.runTo(600);
    link.ReadSRAM(0x40, 1);
    QCOMPARE(sentAt(600, 3000), qint64(1600));
}

QTEST_GUILESS_MAIN(TestControllerLink)
#include "tst_controllerlink.moc"
