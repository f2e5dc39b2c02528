// Which answer belongs to which request, with the controller played on a
// thread of its own (it answers while the program is still busy, as a real
// controller does) behind a line that acts as a UART's (LinkLine: a close
// flushes what the driver had not sent, what the controller sends to a
// closed port is lost, and the controller keeps half a command across a
// close unless it is reset): the cases once seen going wrong, as named rows
// of one table, at the controller link and through the MR-C3024 and terminal
// windows; and seeded random interleavings of two terminals, the window's
// commands, give-ups, Disconnect and Connect, resets, stalls and late or
// trickled answers, checked against what the controller answered to each
// command and what of it reached the port.
//
// The randomized test takes KT_LINK_RANDOM_ROUNDS rounds (default a few
// seconds' worth) from KT_LINK_RANDOM_SEED (default: a new seed, printed); a failure
// is shrunk by leaving steps out for up to KT_LINK_SHRINK_MS (30 s at least).

#include "app/Module1.h"
#include "controller/ControllerLink.h"
#include "kit/Beep.h"
#include "kit/Kit.h"
#include "prefs/TerminalPreferClass.h"
#include "serial/SerialConnection.h"
#include "serial/SerialPorts.h"
#include "support/ControllerRequests.h"
#include "support/TestSupport.h"
#include "support/ThreadController.h"
#include "support/LinkLine.h"
#include "support/ui/WindowTests.h"
#include "windows/mrc/TestWindow.h"
#include "windows/mrc/core/TestWindowLogic.h"
#include "windows/terminal/TerminalWindow.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <memory>
#include <set>

using kt::test::requestLength;
using kt::test::ThreadController;
using Memory = ThreadController::Memory;
using Status = ControllerLink::RcvStatus;
using Clock = ThreadController::Clock;

namespace {

QByteArray mem(Memory m, int start, int n)
{
    QByteArray b;
    for (int a = start; a < start + n; ++a)
        b.append(char(ThreadController::memoryValue(m, a)));
    return b;
}

char memCode(Memory m)
{
    return m == Memory::External ? '\xF2' : m == Memory::Internal ? '\xB3' : '\xF7';
}

QByteArray readRequest(Memory m, int start, int n)
{
    QByteArray b;
    for (int a = start; a < start + n; ++a) {
        const char r[4] = {memCode(m), char(a & 0xFF), char(a >> 8), '\0'};
        b.append(r, 4);
    }
    return b;
}

// Runs the event loop for `ms`, or until `done` holds.
template<class F>
bool loopUntil(int ms, F done)
{
    QDeadlineTimer d(ms);
    while (!done()) {
        if (d.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

// Waits for the controller thread without letting the program read.
bool waitWithoutEvents(ThreadController &dev, int ms)
{
    QDeadlineTimer d(ms);
    while (!dev.outputIdle()) {
        if (d.hasExpired())
            return false;
        QThread::msleep(1);
    }
    QThread::msleep(5);
    return true;
}

QString hex(const QByteArray &b, int max = 48)
{
    QString s = QString::fromLatin1(b.left(max).toHex(' '));
    if (b.size() > max)
        s += QStringLiteral(" ... (%1 bytes)").arg(b.size());
    return s;
}

QString dump(const QByteArray &bytes)
{
    return QString::fromLatin1(TestWindowLogic::resultDump(bytes, "\r"));
}

void chooseBase(kt::BevelButton *b, int row)
{
    b->menu()->actions().at(row)->trigger();
}

// Start in the window: `length` bytes of `memory` (its row in the popup)
// from `address`, both typed in hex.
void clickStart(TestWindow *w, int memory, int address, int length)
{
    w->ReadMemPM()->setListIndex(memory);
    chooseBase(w->StartAddBB(), 3);
    chooseBase(w->ReadLenBB(), 3);
    w->ReadMemEF(0)->setText(QString::number(address, 16));
    w->ReadMemEF(1)->setText(QString::number(length, 16));
    w->PushButton1()->click();
}

bool pollEnds(TestWindow *w, int ms)
{
    return loopUntil(ms, [w] { return !w->Timer1()->isActive(); });
}

// The controller on its thread, a link of the test's own on its port, and
// the terminals working through it.
struct Rig {
    explicit Rig(quint32 seed = 1)
        : dev(seed)
    {
    }
    void make(bool wireless, int writeSize, int uartBaud)
    {
        Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("dev"), dev.slavePath());
        Module1::gPref->mConnectType = wireless ? 1 : 0;
        Module1::gPref->mWirelessWriteSize = writeSize;
        link = std::make_unique<ControllerLink>(Module1::preferences);
        line = std::make_unique<kt::test::LinkLine>(*link, dev, uartBaud);
    }
    // The program is busy for a while after each command (a window drawing).
    void busy()
    {
        if (busyMs > 0)
            QThread::msleep(busyMs);
    }
    bool waitDone(int ms)
    {
        return loopUntil(ms, [this] { return link->mRcvDone; });
    }
    // A terminal connects: the port opens and the terminal is on it.
    bool attach(QObject *terminal)
    {
        if (!link->PortOpen())
            return false;
        link->attachTerminal(terminal);
        seen(terminal);
        return true;
    }
    // The window shows the reply and ends the exchange.
    void end()
    {
        link->mRcvData.clear();
        link->mRcvDone = false;
        link->PortClose(false);
    }
    QByteArray &seen(QObject *t)
    {
        return shown[t];
    }
    void collect()
    {
        for (auto it = shown.begin(); it != shown.end(); ++it)
            it.value() += link->takeTerminalData(it.key());
    }
    // Runs the loop until the program has nothing left to send and the
    // controller has read nothing new and sent everything for `quietMs`,
    // gathering the terminals' data; false when that takes over `ms`.
    bool settle(int ms, int quietMs = 200)
    {
        QDeadlineTimer d(ms);
        qsizetype lastRx = -1;
        QElapsedTimer still;
        still.start();
        for (;;) {
            collect();
            const qsizetype rx = dev.receivedCount();
            if (!dev.outputIdle() || (link && link->pendingWrite() > 0) || rx != lastRx) {
                lastRx = rx;
                still.restart();
            } else if (still.elapsed() >= quietMs) {
                return true;
            }
            if (d.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
    }
    // The controller holds the line (XOFF): nothing more reaches it.
    void stall(bool on)
    {
        dev.setStalled(on);
    }

    ThreadController dev;
    std::unique_ptr<ControllerLink> link;
    std::unique_ptr<kt::test::LinkLine> line;
    QMap<QObject *, QByteArray> shown;
    int busyMs = 0;
};

// The line's rate in the cases that back 40 KB up in the program's queue
// (more than a pseudo-terminal takes): four times the controller's, so that
// they go in a second once the line runs.
constexpr int kQueueLineBaud = 4 * ControllerLink::kBaudRate;

// Requests of a terminal: SRAM reads of the terminal's own addresses.
QByteArray terminalReads(int first, int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b += readRequest(Memory::Sram, (first + i) & 0x3FFF, 1);
    return b;
}
QByteArray terminalAnswers(int first, int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b += mem(Memory::Sram, (first + i) & 0x3FFF, 1);
    return b;
}

// What reached the program's port in its `opening`-th opening.
QByteArray cameInOpening(const ThreadController &dev, int opening)
{
    QByteArray b;
    for (const auto &a : dev.arrivals())
        if (a.opening == opening)
            b += a.bytes;
    return b;
}

// The commands the controller took that are none of `meant` (a command
// joined from pieces of two, for one).
QStringList strayCommands(const ThreadController &dev, const QList<QByteArray> &meant)
{
    QStringList stray;
    for (const auto &e : dev.log())
        if (!e.unasked && !meant.contains(e.request))
            stray << hex(e.request);
    return stray;
}

// What the controller answers to text (bytes that start no command).
QByteArray freeAnswers(const QByteArray &text)
{
    QByteArray b;
    for (char c : text)
        b += char(ThreadController::freeAnswer(quint8(c)));
    return b;
}

// Each command of `bytes` on its own.
QList<QByteArray> commandsIn(const QByteArray &bytes, int length)
{
    QList<QByteArray> out;
    for (qsizetype i = 0; i + length <= bytes.size(); i += length)
        out << bytes.mid(i, length);
    return out;
}

bool receivedCommand(const ThreadController &dev, const QByteArray &request)
{
    const auto log = dev.log();
    return std::any_of(log.cbegin(), log.cend(), [&](const ThreadController::Exchange &e) {
        return !e.unasked && e.request == request;
    });
}

// The program's controller on a pseudo-terminal, saved as the window's
// port; at the end the MR-C3024 window closes before the link's port.
struct WindowDevice {
    WindowDevice() { Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("dev"), dev.slavePath()); }
    ~WindowDevice()
    {
        kt::test::closeWindowsOf<TestWindow>();
        Module1::gTw->PortClose(true);
    }
    ThreadController dev;
};

} // namespace

class TestLinkExchanges : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void foundCases_data();
    void foundCases();
    void commandsWithoutReplyReachTheController_data();
    void commandsWithoutReplyReachTheController();
    void halfCommandKeptPerPort();
    void takenBackBytesBeepInTheirTerminal();
    void requestHeldInTheDriver_data();
    void requestHeldInTheDriver();
    void clickBehindAGoneSendersHalf();
    void windowSaysWhyACommandWasDropped();
    void closeTellsWhatItDropsOrCuts_data();
    void closeTellsWhatItDropsOrCuts();
    void windowClosedMidReadClosesThePort();
    void pseudoTerminalKeepsWhatItTookAtAClose();
    void randomInterleavings();

private:
    std::unique_ptr<kt::test::ProgramGlobals> mGlobals;
};

void TestLinkExchanges::initTestCase()
{
    mGlobals = std::make_unique<kt::test::ProgramGlobals>(kt::test::ProgramGlobals::WithoutApp);
}

void TestLinkExchanges::cleanupTestCase()
{
    mGlobals.reset();
}

void TestLinkExchanges::init()
{
    kt::resetBeepCount();
    Module1::gPref->mConnectType = 0;
    Module1::gPref->mWirelessWriteSize = 1;
    Module1::gPref->mNotAutoDisconnect = false;
}

void TestLinkExchanges::cleanup()
{
    kt::test::closeWindowsOf<TestWindow>();
    kt::test::closeTerminals();
    if (Module1::gTw)
        Module1::gTw->PortClose(true);
    Module1::gPref->mPortInfo.reset();
    Module1::gPref->mConnectType = 0;
    Module1::gPref->mNotAutoDisconnect = false;
    SerialPorts::clearPortsForTesting();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestLinkExchanges::foundCases_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("busyMs"); // the event loop busy after each command
    QTest::addColumn<int>("variant");

    // 1. A controller that answers at once: the window's Start, many times.
    QTest::newRow("1 answer at once, 30 Starts") << "starts" << 0 << 0;
    QTest::newRow("1 answer at once, 30 Starts, loop busy 5 ms") << "starts" << 5 << 0;
    QTest::newRow("1 answer at once, 30 Starts, a terminal on the port") << "starts" << 5 << 1;
    QTest::newRow("1 late group read, then an SRAM read answered at once") << "late group" << 5 << 0;
    // 2. A terminal's answer still coming when the window's request goes.
    QTest::newRow("2 terminal read ahead of a Start") << "terminal ahead" << 0 << 1;
    QTest::newRow("2 terminal read ahead of a Start, loop busy") << "terminal ahead" << 5 << 1;
    QTest::newRow("2 ten terminal reads ahead") << "terminal ahead" << 0 << 10;
    QTest::newRow("2 40 KB of terminal reads ahead") << "terminal ahead" << 0 << 10000;
    // 3. Three quick commands.
    QTest::newRow("3 three quick reads, wireless 1 byte at 9600") << "three reads" << 0 << 0;
    QTest::newRow("3 two Starts, window closed and reopened, a third") << "three starts window" << 0 << 0;
    QTest::newRow("3 three Starts behind a terminal's 40 KB") << "three behind" << 0 << 0;
    // 4. Given up before any of it was handed over.
    QTest::newRow("4 read behind 40 KB, cancelled") << "given up behind" << 0 << 0;
    QTest::newRow("4 read behind 40 KB, its bound over") << "given up behind" << 0 << 1;
    // (A command without a reply is never given up by the next: both go.)
    QTest::newRow("4 MOVE behind 40 KB, then a new MOVE: both go, in order") << "given up behind" << 0 << 2;
    QTest::newRow("4 read behind a terminal's 40 KB, window closed") << "given up window" << 0 << 0;
    // 5. Late answers that outlast the second.
    QTest::newRow("5 trickled 1024-byte read replaced by a read of SRAM 5") << "trickled replaced" << 0 << 0;
    QTest::newRow("5 line stalled past two seconds, then a new read") << "stalled past" << 0 << 0;
    // 6. A big read given up while a terminal stays on the port.
    QTest::newRow("6 big read given up by Disconnect, then hello") << "given up big" << 0 << 0;
    QTest::newRow("6 big read given up by closing the window, then hello") << "given up big" << 0 << 1;
    // 7. Two terminals, one leaves.
    QTest::newRow("7 one terminal leaves, the other sees only its own") << "terminal leaves" << 0 << 0;
    // 8. A MOVE stuck on a stalled wireless line.
    QTest::newRow("8 MOVE behind a stalled wireless line") << "move stalled" << 0 << 0;
    // 9. Disconnect keeps what already arrived.
    QTest::newRow("9 Disconnect keeps what arrived, link") << "disconnect keeps" << 0 << 0;
    QTest::newRow("9 Disconnect keeps what arrived, terminal's own port") << "disconnect keeps" << 0 << 1;
    // 10. Write size 1 keeps near the line's time.
    QTest::newRow("10 write size 1 at 115200, a 1024-byte read") << "write size 1" << 0 << 0;
    // 11. Disconnect while a request is half handed over, at write size 1:
    // the controller gets all of that command and nothing of the next.
    QTest::newRow("11 Disconnect mid-request at write size 1, then a window read") << "close mid-request" << 0 << 0;
    QTest::newRow("11 Disconnect mid-request at write size 1, then a terminal read") << "close mid-request" << 0 << 1;
    // The driver holds 4 KB of the request (the line held, then let go as
    // Disconnect is clicked): all of it reaches the controller.
    QTest::newRow("11 Disconnect with 4 KB of a request in the driver, then a window read") << "close mid-request" << 0 << 2;
    // 12. A closed port owes nothing: the answer that came while it was
    // closed is gone, the next answers are the terminal's (variant: how late
    // the answer is and how long the port stays closed).
    QTest::newRow("12 answer 50 ms late, Disconnect, Connect 200 ms later, a terminal reads") << "late across close" << 0 << 0;
    QTest::newRow("12 answer 150 ms late, Disconnect, Connect 300 ms later, a terminal reads") << "late across close" << 0 << 1;
    QTest::newRow("12 answer 150 ms late, Disconnect, a terminal connects at once, the device's output") << "late across close" << 0 << 2;
    QTest::newRow("12 answers still coming, Disconnect, Disconnect again, the window reads") << "late across close" << 0 << 3;
    // A controller that never answers a given-up read holds the terminal's
    // output back for the reply bound at most.
    QTest::newRow("12 a terminal stays on the port while the window's unanswered read is given up") << "given up, terminal stays" << 0 << 0;
    // 13. A terminal that leaves ends its answer of unknown length at once.
    QTest::newRow("13 two terminals, B sent text last and leaves after line 200 of 400") << "terminal leaves mid-stream" << 0 << 0;
    // 14. A blocked loop turns no answer that came on time into a late one.
    QTest::newRow("14 loop blocked 1.2 s after two terminals' and the window's answers came") << "blocked loop" << 0 << 0;
    QTest::newRow("14 loop blocked 150 ms after the window's text was answered") << "blocked loop" << 0 << 1;
    QTest::newRow("14 loop blocked 1.2 s after the window's text was answered") << "blocked loop" << 0 << 2;
    // 15. Answers of unknown length.
    QTest::newRow("15a the window's text answered 150 ms late, then a read") << "late text, then a read" << 0 << 150;
    QTest::newRow("15a the window's text answered 300 ms late, then a read") << "late text, then a read" << 0 << 300;
    QTest::newRow("15b a terminal's text answered 150 ms late, the window's read 120 ms later") << "terminal text, then a read" << 0 << 150;
    QTest::newRow("15b a terminal's text answered 300 ms late, the window's read 120 ms later") << "terminal text, then a read" << 0 << 300;
    QTest::newRow("15c terminal A's text and terminal B's read at once") << "text and a read at once" << 0 << 0;
    QTest::newRow("15d a terminal's half command, the window's read, the terminal's rest 300 ms later goes first") << "half command" << 0 << 0;
    QTest::newRow("15d a terminal's half command never finished, the window's read behind it") << "half command" << 0 << 1;
    // 16. A typing terminal does not hold the window's command back.
    QTest::newRow("16 a key every 60 ms while the window reads 1 byte") << "typing" << 0 << 0;
}

void TestLinkExchanges::commandsWithoutReplyReachTheController_data()
{
    // A command without a reply, then a read clicked at once, five times,
    // with the port closed before each (it closes after every exchange).
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("wireless");
    QTest::newRow("MOVE") << "move" << false;
    QTest::newRow("MOVE, wireless 1 byte") << "move" << true;
    QTest::newRow("SRAM write") << "sram write" << false;
    QTest::newRow("servo on") << "servo" << false;
    QTest::newRow("stop") << "stop" << false;
    QTest::newRow("two MOVEs") << "two moves" << false;
    QTest::newRow("two MOVEs, wireless 1 byte") << "two moves" << true;
}

void TestLinkExchanges::commandsWithoutReplyReachTheController()
{
    QFETCH(QString, command);
    QFETCH(bool, wireless);
    Rig rig;
    QVERIFY(rig.dev.isValid());
    rig.make(wireless, 1, 115200);
    QList<QByteArray> want; // what the controller must get, in order
    for (int i = 0; i < 5; ++i) {
        QVERIFY(loopUntil(10000, [&] { return !rig.link->mConnected; }));
        const char n = char(i);
        if (command == "move" || command == "two moves") {
            rig.link->MoveMotors(0, 2, QByteArray::number(10 + i) + ",20");
            want << QByteArray("\xEB\x00\x02", 3) + char(10 + i) + char(20);
            if (command == "two moves") {
                rig.link->MoveMotors(6, 1, QByteArray::number(30 + i));
                want << QByteArray("\xEB\x06\x01", 3) + char(30 + i);
            }
        } else {
            const QByteArray bytes = command == "sram write" ? QByteArray("\xF8\x00\x01", 3) + n
                                     : command == "servo"    ? QByteArray("\xE7", 1) + n
                                                             : QByteArray("\xFA", 1);
            rig.link->SendBytes(bytes, true);
            want << bytes;
        }
        rig.link->ReadSRAM(0x200 + i, 1);
        want << readRequest(Memory::Sram, 0x200 + i, 1);
        QVERIFY(rig.waitDone(10000));
        QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
        QCOMPARE(hex(rig.link->mRcvData), hex(mem(Memory::Sram, 0x200 + i, 1)));
        rig.end();
    }
    QVERIFY(rig.settle(15000));
    QStringList got;
    for (const ThreadController::Exchange &e : rig.dev.log())
        if (!e.unasked)
            got << hex(e.request);
    QStringList wanted;
    for (const QByteArray &w : want)
        wanted << hex(w);
    QCOMPARE(got, wanted);
}

void TestLinkExchanges::halfCommandKeptPerPort()
{
    // A terminal on X leaves half a read there; Y opened and closed with
    // nothing sent (a terminal's Connect and Disconnect), then a read on Y;
    // back on X a click ends at once, and X's controller gets nothing more.
    ThreadController x(1), y(2);
    QVERIFY(x.isValid() && y.isValid());
    const SerialPortInfo portX = SerialPorts::testPort(QStringLiteral("x"), x.slavePath());
    const SerialPortInfo portY = SerialPorts::testPort(QStringLiteral("y"), y.slavePath());
    Module1::gPref->mPortInfo = portX;
    ControllerLink link(Module1::preferences);
    QObject a;
    QVERIFY(link.PortOpen());
    link.attachTerminal(&a);
    QVERIFY(link.Send(QByteArray("\xF7\x01", 2), &a));
    QVERIFY(x.waitReceived(2, 5000));
    link.detachTerminal(&a);
    link.PortClose(false);
    QVERIFY(loopUntil(5000, [&] { return !link.mConnected; }));

    Module1::gPref->mPortInfo = portY;
    QVERIFY(link.PortOpen());
    link.PortClose(true);
    QVERIFY(!link.mConnected);
    link.ReadSRAM(0x1C80, 1);
    QVERIFY(loopUntil(10000, [&] { return link.mRcvDone; }));
    QCOMPARE(int(link.mRcvStatus), int(Status::Complete));
    QCOMPARE(hex(link.mRcvData), hex(mem(Memory::Sram, 0x1C80, 1)));
    link.mRcvDone = false;
    link.PortClose(false);
    QVERIFY(loopUntil(5000, [&] { return !link.mConnected; }));

    Module1::gPref->mPortInfo = portX;
    link.ReadSRAM(0x1C80, 1);
    QVERIFY(link.mRcvDone); // at once
    QCOMPARE(int(link.mRcvStatus), int(Status::Unsent));
    QCOMPARE(int(link.mRcvUnsentWhy), int(ControllerLink::UnsentWhy::LeftUnfinished));
    QVERIFY(link.mRcvData.isEmpty());
    link.PortClose(true);
    loopUntil(300, [] { return false; });
    QCOMPARE(x.receivedCount(), qsizetype(2));
}

void TestLinkExchanges::takenBackBytesBeepInTheirTerminal()
{
    // A sends half a read; B's read 0.2 s later waits behind it and is taken
    // back after 5 s: B beeps, and only B; A's rest 7 s after its half goes.
    ThreadController dev;
    QVERIFY(dev.isValid());
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("dev"), dev.slavePath());
    SerialPorts::setPortsForTesting({*Module1::gPref->mPortInfo});
    auto windowsFirst = qScopeGuard([] {
        kt::test::closeTerminals();
        Module1::gTw->PortClose(true);
    });
    kt::test::LinkLine line(*Module1::gTw, dev, 0);
    auto *a = new TerminalWindow;
    auto *b = new TerminalWindow;
    a->ConnectPB()->click();
    b->ConnectPB()->click();
    QVERIFY(a->mConnected && b->mController && b->mConnected);
    QSignalSpy dropped(Module1::gTw, &ControllerLink::terminalSendDropped);
    const int beeps = kt::beepCount();
    a->SendData(QByteArray("\xF7\x40", 2));
    loopUntil(200, [] { return false; });
    b->SendData(readRequest(Memory::Sram, 0x10, 1));
    QVERIFY(loopUntil(ControllerLink::kHoldMaxMs + 5000, [&] { return dropped.count() > 0; }));
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.at(0).at(0).value<QObject *>(), static_cast<QObject *>(b));
    QCOMPARE(kt::beepCount() - beeps, 1);
    QCOMPARE(Module1::gTw->pendingWriteOf(b), qsizetype(0));
    loopUntil(1800, [] { return false; });
    a->SendData(QByteArray("\x00\x00", 2));
    QVERIFY(dev.waitReceived(4, 5000));
    loopUntil(300, [] { return false; });
    QStringList got;
    for (const ThreadController::Exchange &e : dev.log())
        if (!e.unasked)
            got << hex(e.request);
    QCOMPARE(got, QStringList{hex(readRequest(Memory::Sram, 0x40, 1))});
    QCOMPARE(kt::beepCount() - beeps, 1);
}

void TestLinkExchanges::requestHeldInTheDriver_data()
{
    QTest::addColumn<bool>("wireless");
    QTest::newRow("straight on") << false;
    QTest::newRow("wireless 1 byte") << true;
}

void TestLinkExchanges::requestHeldInTheDriver()
{
    // The device holds the line as Start is clicked: the request sits in
    // the driver. The exchange ends Held, not NoReply; the answer it gets
    // once the line goes on lands in no later reply.
    QFETCH(bool, wireless);
    Rig rig;
    QVERIFY(rig.dev.isValid());
    rig.make(wireless, 1, 115200);
    QVERIFY(ThreadController::memoryValue(Memory::Sram, 0x40) != ThreadController::memoryValue(Memory::Sram, 0x41));
    rig.dev.setStalled(true);
    rig.link->ReadSRAM(0x40, 1);
    QVERIFY(rig.waitDone(10000));
    QCOMPARE(int(rig.link->mRcvStatus), int(Status::Held));
    QVERIFY(rig.link->mRcvData.isEmpty());
    rig.link->mRcvData.clear();
    rig.link->mRcvDone = false; // (the port stays open: the window's next click)
    rig.link->ReadSRAM(0x41, 1);
    loopUntil(300, [] { return false; });
    rig.dev.setStalled(false);
    QVERIFY(rig.waitDone(15000));
    QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
    QCOMPARE(hex(rig.link->mRcvData), hex(mem(Memory::Sram, 0x41, 1)));
    rig.end();
    QVERIFY(rig.settle(15000));
}

void TestLinkExchanges::clickBehindAGoneSendersHalf()
{
    // A terminal sends F7 10 and queues 00 (paced: one byte a piece, the
    // connection holds the next) and leaves; the read clicked behind waits
    // for the 00 to go and ends the moment it goes, with the half still
    // unfinished: nothing of the read is sent.
    Rig rig;
    QVERIFY(rig.dev.isValid());
    rig.make(true, 1, 300);
    QObject a;
    QVERIFY(rig.attach(&a));
    QVERIFY(rig.link->Send(QByteArray("\xF7\x10\x00", 3), &a));
    QCOMPARE(rig.link->pendingWriteOf(&a), qsizetype(1));
    rig.link->detachTerminal(&a);
    rig.link->ReadSRAM(0x60, 1);
    QVERIFY(!rig.link->mRcvDone);
    // Ends in the turn the 10 is handed over, before any later look.
    QVERIFY(loopUntil(10000, [&] { return rig.link->pendingWrite() == 0 || rig.link->mRcvDone; }));
    QVERIFY(rig.link->mRcvDone);
    QCOMPARE(int(rig.link->mRcvStatus), int(Status::Unsent));
    QCOMPARE(int(rig.link->mRcvUnsentWhy), int(ControllerLink::UnsentWhy::LeftUnfinished));
    rig.end();
    QVERIFY(rig.settle(15000));
    QCOMPARE(rig.dev.receivedCount(), qsizetype(3));
}

void TestLinkExchanges::windowSaysWhyACommandWasDropped()
{
    // MOVE behind a half command a terminal left: a beep and why in the
    // result view; Start with the line held: the held text.
    WindowDevice rig;
    ThreadController &dev = rig.dev;
    QVERIFY(dev.isValid());
    kt::test::LinkLine line(*Module1::gTw, dev, 115200);
    QObject a;
    QVERIFY(Module1::gTw->PortOpen());
    Module1::gTw->attachTerminal(&a);
    QVERIFY(Module1::gTw->Send(QByteArray("\xF7", 1), &a));
    QVERIFY(dev.waitReceived(1, 5000));
    Module1::gTw->detachTerminal(&a);
    auto *w = TestWindow::instance();
    w->InputST()->setText("MOVE G6B,190,  10, 75, 100, 100, 100");
    const int beeps = kt::beepCount();
    w->PushButton2()->click();
    QCOMPARE(kt::beepCount() - beeps, 1);
    QVERIFY2(w->EditField1()->Text().endsWith(TestWindow::kUnsentLeft()), qPrintable(w->EditField1()->Text()));
    // The half finished by another terminal; then the line held.
    QObject b;
    Module1::gTw->attachTerminal(&b);
    QVERIFY(Module1::gTw->Send(QByteArray("\x00\x00\x00", 3), &b));
    QVERIFY(dev.waitReceived(4, 5000));
    loopUntil(1500, [&] {
        Module1::gTw->takeTerminalData(&b);
        return false;
    });
    dev.setStalled(true);
    clickStart(w, 2, 0x40, 1);
    QVERIFY(pollEnds(w, 10000));
    QVERIFY2(w->EditField1()->Text().endsWith(TestWindow::kHeld()), qPrintable(w->EditField1()->Text()));
    QCOMPARE(kt::beepCount() - beeps, 1);
    dev.setStalled(false);
}

// SRAM writes of `n` consecutive addresses from `first`, as hex text for
// the window's Data field and as bytes.
QByteArray sramWrites(int first, int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i) {
        const int a = first + i;
        const char w[4] = {'\xF8', char(a & 0xFF), char((a >> 8) & 0xFF), char(0x30 + (i & 0x3F))};
        b.append(w, 4);
    }
    return b;
}

void TestLinkExchanges::closeTellsWhatItDropsOrCuts_data()
{
    QTest::addColumn<QString>("scenario");
    // The controller holds the line before the clicks: the close after the
    // exchange gives up and drops both commands from the driver.
    QTest::newRow("held line, the close after the exchange") << "held";
    // It holds the line once part of a long "Send Data" line went.
    QTest::newRow("held line after part of a line of writes") << "part";
    // Behind a connected terminal's half: two MOVEs kept, then Start, then
    // Disconnect.
    QTest::newRow("Disconnect with commands in line") << "disconnect";
    // A MOVE on a held line and the window closed at once.
    QTest::newRow("window closed") << "closed";
    // A line so slow that the last command takes over 2 s to leave.
    QTest::newRow("slow line") << "slow";
}

// A close tells the window of every command of its that it drops or cuts,
// one beep and one line each, and the controller is never left with a
// command the link does not know of.
void TestLinkExchanges::closeTellsWhatItDropsOrCuts()
{
    QFETCH(QString, scenario);
    WindowDevice rig;
    ThreadController &dev = rig.dev;
    QVERIFY(dev.isValid());
    const bool slow = scenario == "slow" || scenario == "part";
    kt::test::LinkLine line(*Module1::gTw, dev, slow ? 1200 : 115200);
    ControllerLink *l = Module1::gTw;
    QObject context;
    TestWindow::tellDropsWhileClosed(l, &context);
    auto *w = TestWindow::instance();
    const QString moveLine = QStringLiteral("MOVE G6B,190,  10, 75, 100, 100, 100");
    auto sendData = [w](const QByteArray &bytes) {
        w->InputST()->setText(QString::fromLatin1(bytes.toHex(' ')));
        w->PushButton7()->click();
    };
    auto moves = [&dev] {
        int n = 0;
        for (const ThreadController::Exchange &e : dev.log())
            n += !e.unasked && e.request.startsWith('\xEB') ? 1 : 0;
        return n;
    };
    auto closed = [l] { return loopUntil(12000, [l] { return !l->mConnected; }); };
    const QString eom = QStringLiteral("\r");
    QByteArray writes;
    // A terminal finishes the command the controller holds half of: the
    // next case finds it holding none.
    auto finishHalf = [l, &dev](int rest) {
        if (rest == 0)
            return;
        QObject terminal;
        QVERIFY(l->PortOpen());
        l->attachTerminal(&terminal);
        const qsizetype had = dev.receivedCount();
        QVERIFY(l->Send(QByteArray(rest, '\0'), &terminal));
        QVERIFY(dev.waitReceived(had + rest, 5000));
        l->detachTerminal(&terminal);
        l->PortClose(true);
    };
    // (Also when a check fails: the next case's controller holds nothing.)
    int halfRest = 0;
    auto finishLast = qScopeGuard([&] { finishHalf(halfRest); });

    if (scenario == "held" || scenario == "closed") {
        dev.setStalled(true);
        if (scenario == "held") {
            writes = sramWrites(0x100, 2);
            sendData(writes);
            QVERIFY(pollEnds(w, 5000));
        }
        w->InputST()->setText(moveLine);
        w->PushButton2()->click();
        if (scenario == "closed") {
            kt::test::closeWindow(w);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            QCOMPARE(kt::beepCount(), 0);
        }
        // Two seconds in which nothing left the driver: the port closes.
        QVERIFY(closed());
        loopUntil(100, [] { return false; });
        if (scenario == "held") {
            QCOMPARE(kt::beepCount(), 2);
            const QString text = w->EditField1()->Text();
            QVERIFY2(text.endsWith(eom + TestWindow::kUnsentBusy() + eom + TestWindow::kUnsentBusy()), qPrintable(text));
        } else {
            QCOMPARE(kt::beepCount(), 1);
        }
        dev.setStalled(false);
        loopUntil(300, [] { return false; });
        // What the close dropped from the driver never reached the controller.
        QCOMPARE(dev.receivedCount(), qsizetype(0));
        return;
    }

    if (scenario == "part") {
        writes = sramWrites(0x200, 40); // 160 bytes, over a second at 1200 bit/s
        sendData(writes);
        QVERIFY(dev.waitReceived(20, 10000));
        dev.setStalled(true);
        w->InputST()->setText(moveLine);
        w->PushButton2()->click();
        QVERIFY(closed());
        loopUntil(100, [] { return false; });
        QCOMPARE(kt::beepCount(), 2);
        const QString text = w->EditField1()->Text();
        QVERIFY2(text.endsWith(eom + TestWindow::kPartBusy() + eom + TestWindow::kUnsentBusy()), qPrintable(text));
        dev.setStalled(false);
        loopUntil(300, [] { return false; });
        const QByteArray got = dev.received();
        halfRest = got.size() % 4 == 0 ? 0 : 4 - int(got.size() % 4);
        QVERIFY(got.size() >= 20 && got.size() < writes.size());
        QCOMPARE(hex(got), hex(writes.left(got.size())));
        QCOMPARE(moves(), 0);
        // The next Start is not joined to a write the close cut.
        clickStart(w, 2, 0x40, 1);
        QVERIFY(pollEnds(w, 10000));
        if (got.size() % 4 != 0)
            QVERIFY2(w->EditField1()->Text().endsWith(TestWindow::kUnsentLeft()), qPrintable(w->EditField1()->Text()));
        else
            QCOMPARE(w->EditField1()->Text(), dump(mem(Memory::Sram, 0x40, 1)));
        QList<QByteArray> meant = commandsIn(writes, 4);
        meant << readRequest(Memory::Sram, 0x40, 1);
        QCOMPARE(strayCommands(dev, meant), QStringList());
        return;
    }

    if (scenario == "disconnect") {
        QVERIFY(l->PortOpen());
        QObject terminal;
        l->attachTerminal(&terminal);
        QVERIFY(l->Send(QByteArray("\xF7", 1), &terminal));
        QVERIFY(dev.waitReceived(1, 5000));
        halfRest = 3;
        w->InputST()->setText(moveLine);
        w->PushButton2()->click();
        w->PushButton2()->click();
        w->ReadMemPM()->setListIndex(2);
        w->ReadMemEF(1)->setText("1");
        w->PushButton1()->click();
        loopUntil(100, [] { return false; });
        w->PortPB1()->click();
        QVERIFY(!l->mConnected);
        QVERIFY(pollEnds(w, 5000));
        loopUntil(100, [] { return false; });
        // The read's own line, then one line for each MOVE dropped.
        QCOMPARE(kt::beepCount(), 2);
        const QString text = w->EditField1()->Text();
        QVERIFY2(text.endsWith(TestWindow::kUnsentUnfinished() + eom + TestWindow::kUnsentClosed() + eom
                               + TestWindow::kUnsentClosed()),
                 qPrintable(text));
        QCOMPARE(dev.received(), QByteArray("\xF7", 1));
        return;
    }

    // "slow": 100 writes and a MOVE take over 3 s to leave the driver; the
    // line moves all the while, so the port stays open until all went.
    writes = sramWrites(0x300, 100);
    sendData(writes);
    QVERIFY(pollEnds(w, 5000));
    w->InputST()->setText(moveLine);
    w->PushButton2()->click();
    QVERIFY(closed());
    QVERIFY(dev.waitReceived(writes.size() + 9, 2000));
    QCOMPARE(hex(dev.received().left(writes.size())), hex(writes));
    QCOMPARE(moves(), 1);
    QCOMPARE(kt::beepCount(), 0);
}

// The window closed while its read waits for the answer: the read is given
// up and the port closes as after any exchange, quietly.
void TestLinkExchanges::windowClosedMidReadClosesThePort()
{
    WindowDevice rig;
    ThreadController &dev = rig.dev;
    QVERIFY(dev.isValid());
    dev.setTiming({600, 600, 0});
    kt::test::LinkLine line(*Module1::gTw, dev, 115200);
    auto *w = TestWindow::instance();
    clickStart(w, 2, 0x40, 1);
    QVERIFY(w->Timer1()->isActive());
    QVERIFY(dev.waitReceived(1, 5000));
    kt::test::closeWindow(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(loopUntil(5000, [] { return !Module1::gTw->mConnected; }));
    QCOMPARE(kt::beepCount(), 0);
}

// A pseudo-terminal's driver tells nothing of what it holds: the link counts
// what it took as sent, so a close must leave it for the reader, however
// slowly that reads; what the link had not handed over is told cut.
void TestLinkExchanges::pseudoTerminalKeepsWhatItTookAtAClose()
{
    ThreadController dev;
    QVERIFY(dev.isValid());
    dev.setLine(115200); // it reads at the line's rate, the rest waits in the pty
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("dev"), dev.slavePath());
    ControllerLink link(Module1::preferences);
    QVERIFY(link.PortOpen());
    dev.portOpened();
    QVERIFY(!link.MySerial->knowsDriverQueue());
    const QByteArray writes = sramWrites(0, 15000); // 60 KB: more than the pty holds
    link.SendBytes(writes, true);
    loopUntil(200, [] { return false; });
    QVERIFY(link.MySerial->queued() > 0); // the pty is full
    link.PortClose(true);
    QVERIFY(!link.mConnected);
    const qint64 taken = link.MySerial->takenTotal();
    QVERIFY(taken > 0 && taken < writes.size());
    // Every byte the driver took reaches the controller.
    QVERIFY2(dev.waitReceived(taken, 20000), qPrintable(QStringLiteral("%1 of %2").arg(dev.receivedCount()).arg(taken)));
    loopUntil(200, [] { return false; });
    QCOMPARE(dev.receivedCount(), taken);
    QCOMPARE(hex(dev.received()), hex(writes.left(taken)));
    const QList<ControllerLink::Dropped> told = link.takeDropped();
    QCOMPARE(told.size(), 1);
    QVERIFY(told.front().partSent);
    // The next read is never joined to a write the close cut.
    dev.portOpened();
    link.ReadSRAM(0x40, 1);
    QVERIFY(loopUntil(10000, [&] { return link.mRcvDone; }));
    if (taken % 4 != 0) {
        QCOMPARE(int(link.mRcvStatus), int(ControllerLink::RcvStatus::Unsent));
        QCOMPARE(int(link.mRcvUnsentWhy), int(ControllerLink::UnsentWhy::LeftUnfinished));
    } else {
        QCOMPARE(int(link.mRcvStatus), int(ControllerLink::RcvStatus::Complete));
        QCOMPARE(hex(link.mRcvData), hex(mem(Memory::Sram, 0x40, 1)));
    }
    link.PortClose(true);
    QList<QByteArray> meant = commandsIn(writes, 4);
    meant << readRequest(Memory::Sram, 0x40, 1);
    QCOMPARE(strayCommands(dev, meant), QStringList());
}

void TestLinkExchanges::foundCases()
{
    QFETCH(QString, scenario);
    QFETCH(int, busyMs);
    QFETCH(int, variant);
    Rig rig;
    QVERIFY(rig.dev.isValid());
    rig.busyMs = busyMs;
    ThreadController &dev = rig.dev;
    // Windows and the program's link let go of the controller's port first.
    auto windowsFirst = qScopeGuard([] {
        kt::test::closeWindowsOf<TestWindow>();
        kt::test::closeTerminals();
        if (Module1::gTw)
            Module1::gTw->PortClose(true);
    });

    if (scenario == "starts") {
        // Through the window, as a user clicks Start; with variant 1 a
        // terminal is connected through the link as well.
        Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("dev"), dev.slavePath());
        kt::test::LinkLine line(*Module1::gTw, dev, 0);
        TerminalWindow *t = nullptr;
        if (variant == 1) {
            SerialPorts::setPortsForTesting({*Module1::gPref->mPortInfo});
            t = new TerminalWindow;
            t->ConnectPB()->click();
            QVERIFY(t->mConnected && t->mController);
        }
        auto *w = TestWindow::instance();
        w->ReadMemPM()->setListIndex(2);
        chooseBase(w->StartAddBB(), 3);
        chooseBase(w->ReadLenBB(), 3);
        w->ReadMemEF(1)->setText("8");
        QStringList wrong;
        for (int i = 0; i < 30; ++i) {
            const int start = 0x100 + i * 8;
            w->ReadMemEF(0)->setText(QString::number(start, 16));
            w->PushButton1()->click();
            rig.busy();
            QVERIFY(pollEnds(w, 5000));
            const QString want = dump(mem(Memory::Sram, start, 8));
            if (w->EditField1()->Text() != want)
                wrong << QStringLiteral("Start %1: shows %2").arg(i).arg(w->EditField1()->Text().replace('\r', '|'));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
        if (t) {
            kt::test::spin(100);
            QVERIFY2(t->mData.isEmpty(), qPrintable(hex(t->mData)));
        }
        return;
    }

    if (scenario == "late group") {
        rig.make(false, 1, 0);
        dev.setTiming({400, 400, 0});
        rig.link->ReadMotorGroup(4);
        rig.busy();
        QVERIFY(rig.waitDone(4000));
        QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
        const auto log = dev.log();
        QCOMPARE(rig.link->mRcvData.toHex(), log.last().answer.toHex());
        rig.link->PortClose(false);
        dev.setTiming({0, 0, 0});
        rig.link->ReadSRAM(0x40, 1);
        rig.busy();
        QVERIFY(rig.waitDone(4000));
        QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
        QCOMPARE(rig.link->mRcvData.toHex(), mem(Memory::Sram, 0x40, 1).toHex());
        return;
    }

    if (scenario == "terminal ahead") {
        // The terminal reads SRAM 0.. (its answers), the window SRAM 5; the
        // controller answers each command within 5 ms.
        rig.make(false, 1, 0);
        dev.setTiming({0, 5, 0});
        QObject term;
        QVERIFY(rig.attach(&term));
        QVERIFY(rig.link->Send(terminalReads(0, variant), &term));
        rig.busy();
        rig.link->ReadSRAM(0x2005, 1);
        rig.busy();
        QVERIFY(rig.waitDone(20000));
        QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
        QCOMPARE(rig.link->mRcvData.toHex(), mem(Memory::Sram, 0x2005, 1).toHex());
        QVERIFY(rig.settle(20000));
        QCOMPARE(hex(rig.seen(&term)), hex(terminalAnswers(0, variant)));
        return;
    }

    if (scenario == "three reads") {
        // Wireless, one byte a write on a 9600 baud line: a 1024-byte read,
        // replaced by a read of SRAM 9, replaced at once by a read of SRAM
        // 0x10.
        rig.make(true, 1, 9600);
        rig.link->ReadExternalEEPROM(0, 1024);
        loopUntil(100, [] { return false; });
        rig.link->ReadSRAM(9, 1);
        rig.link->ReadSRAM(0x10, 1);
        QVERIFY(rig.waitDone(8000));
        QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
        QCOMPARE(rig.link->mRcvData.toHex(), mem(Memory::Sram, 0x10, 1).toHex());
        QVERIFY(dev.partial().isEmpty()); // never half a command
        return;
    }

    if (scenario == "three starts window") {
        Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("dev"), dev.slavePath());
        Module1::gPref->mConnectType = 1;
        Module1::gPref->mWirelessWriteSize = 1;
        kt::test::LinkLine line(*Module1::gTw, dev, 9600);
        auto *w = TestWindow::instance();
        clickStart(w, 0, 0, 1024);
        loopUntil(100, [] { return false; });
        clickStart(w, 2, 9, 1);
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w = TestWindow::instance();
        clickStart(w, 2, 0x10, 1);
        QVERIFY(pollEnds(w, 8000));
        QCOMPARE(w->EditField1()->Text(), dump(mem(Memory::Sram, 0x10, 1)));
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Module1::gTw->PortClose(true);
        return;
    }

    if (scenario == "three behind" || scenario == "given up behind") {
        // A terminal's 40 KB of reads the controller has not taken yet; the
        // window's commands queue behind them.
        rig.make(false, 1, kQueueLineBaud);
        QObject term;
        QVERIFY(rig.attach(&term));
        rig.stall(true);
        const QByteArray reads = terminalReads(0x100, 10000);
        QVERIFY(rig.link->Send(reads, &term));
        QList<QByteArray> givenUp;
        QByteArray want; // the reply of the last command
        if (scenario == "three behind") {
            rig.link->ReadInternalEEPROM(0x10, 1);
            rig.link->ReadInternalEEPROM(0x20, 1);
            rig.link->ReadInternalEEPROM(0x30, 1);
            givenUp << readRequest(Memory::Internal, 0x10, 1) << readRequest(Memory::Internal, 0x20, 1);
            want = mem(Memory::Internal, 0x30, 1);
        } else if (variant == 0) {
            rig.link->ReadExternalEEPROM(0x40, 1);
            loopUntil(50, [] { return false; });
            rig.link->cancelCommand();
            rig.link->PortClose(false);
            givenUp << readRequest(Memory::External, 0x40, 1);
        } else if (variant == 1) {
            rig.link->ReadExternalEEPROM(0x40, 1);
            QVERIFY(rig.waitDone(ControllerLink::kHoldMaxMs + 3000)); // its bound ends it
            QVERIFY(rig.link->mRcvStatus != Status::Complete);
            rig.link->mRcvData.clear();
            rig.link->mRcvDone = false;
            rig.link->PortClose(false);
            givenUp << readRequest(Memory::External, 0x40, 1);
        } else {
            rig.link->MoveMotors(0, 2, "10,20");
            rig.link->MoveMotors(0, 2, "30,40");
        }
        loopUntil(50, [] { return false; });
        rig.stall(false);
        if (!want.isEmpty()) {
            QVERIFY(rig.waitDone(15000));
            QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
            QCOMPARE(rig.link->mRcvData.toHex(), want.toHex());
        }
        QVERIFY(rig.settle(15000));
        for (const QByteArray &r : givenUp)
            QVERIFY2(!receivedCommand(dev, r), qPrintable("the controller got " + hex(r)));
        if (scenario == "given up behind" && variant == 2) {
            QStringList moves;
            for (const ThreadController::Exchange &e : dev.log())
                if (!e.unasked && e.request.startsWith('\xEB'))
                    moves << hex(e.request);
            QCOMPARE(moves, QStringList({hex(QByteArray("\xEB\x00\x02\x0A\x14", 5)), hex(QByteArray("\xEB\x00\x02\x1E\x28", 5))}));
        }
        QCOMPARE(hex(rig.seen(&term)), hex(terminalAnswers(0x100, 10000)));
        return;
    }

    if (scenario == "given up window") {
        Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("dev"), dev.slavePath());
        SerialPorts::setPortsForTesting({*Module1::gPref->mPortInfo});
        kt::test::LinkLine line(*Module1::gTw, dev, kQueueLineBaud);
        auto *t = new TerminalWindow;
        t->ConnectPB()->click();
        QVERIFY(t->mConnected && t->mController);
        dev.setStalled(true);
        t->SendData(terminalReads(0x100, 10000));
        auto *w = TestWindow::instance();
        clickStart(w, 0, 0x40, 1);
        loopUntil(50, [] { return false; });
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dev.setStalled(false);
        QVERIFY(dev.waitReceived(40000, 15000));
        QVERIFY(dev.waitOutputIdle(15000));
        loopUntil(300, [] { return false; });
        QVERIFY(!receivedCommand(dev, readRequest(Memory::External, 0x40, 1)));
        QCOMPARE(hex(t->mData), hex(terminalAnswers(0x100, 10000)));
        kt::test::closeWindow(t);
        return;
    }

    if (scenario == "trickled replaced") {
        rig.make(false, 1, 0);
        dev.setTiming({0, 0, 2000}); // a byte every 2 ms
        rig.link->ReadExternalEEPROM(0, 1024);
        loopUntil(100, [] { return false; });
        rig.link->ReadSRAM(5, 1);
        QVERIFY(rig.waitDone(10000));
        QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
        QCOMPARE(rig.link->mRcvData.toHex(), mem(Memory::Sram, 5, 1).toHex());
        return;
    }

    if (scenario == "stalled past") {
        Module1::gPref->mNotAutoDisconnect = true;
        rig.make(false, 1, 115200);
        QVERIFY(rig.link->PortOpen());
        rig.stall(true);
        rig.link->ReadSRAM(0, 1);
        QVERIFY(rig.waitDone(4000));
        // Nothing has come: the request never got out.
        QVERIFY2(rig.link->mRcvStatus != Status::Complete,
                 qPrintable("Complete with " + hex(rig.link->mRcvData) + ", the line sent " + hex(dev.sentBytes())));
        rig.link->mRcvData.clear();
        rig.link->mRcvDone = false;
        rig.link->PortClose(false);
        loopUntil(1300, [] { return false; }); // stalled for 2.3 s in all
        rig.stall(false);
        rig.link->ReadSRAM(5, 1);
        QVERIFY(rig.waitDone(6000));
        QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
        QCOMPARE(rig.link->mRcvData.toHex(), mem(Memory::Sram, 5, 1).toHex());
        return;
    }

    if (scenario == "given up big") {
        rig.make(false, 1, 0);
        QObject term;
        QVERIFY(rig.attach(&term));
        dev.setTiming({0, 0, 2000});
        rig.link->ReadExternalEEPROM(0, 1024);
        loopUntil(300, [&] {
            rig.collect();
            return false;
        });
        if (variant == 0) {
            rig.link->PortClose(true); // the window's Disconnect
            QVERIFY(rig.link->PortOpen()); // the terminal connects again
            rig.link->attachTerminal(&term);
        } else {
            rig.link->cancelCommand(); // the window closes
            rig.link->PortClose(false);
        }
        dev.sendUnasked("hello");
        QVERIFY(rig.settle(10000, 300));
        // Closing the port ends the read: what the controller still sends of
        // it after the terminal connected again is its own output then. On
        // a port that stayed open it is owed to the given-up read.
        QByteArray want = "hello";
        if (variant == 0)
            want = cameInOpening(dev, dev.openings());
        QCOMPARE(hex(rig.seen(&term), 4096), hex(want, 4096));
        return;
    }

    if (scenario == "terminal leaves") {
        rig.make(false, 1, 0);
        auto a = std::make_unique<QObject>();
        QObject b;
        QVERIFY(rig.link->PortOpen());
        rig.link->attachTerminal(a.get());
        rig.link->attachTerminal(&b);
        rig.seen(&b);
        dev.setTiming({0, 0, 300}); // a slow controller: a byte every 0.3 ms
        QVERIFY(rig.link->Send(terminalReads(0, 5000), a.get()));
        loopUntil(200, [&] {
            rig.collect();
            return false;
        });
        rig.link->detachTerminal(a.get());
        rig.link->PortClose(false);
        a.reset();
        const QByteArray bRead = readRequest(Memory::Sram, 0x5000, 1);
        QVERIFY(rig.link->Send(bRead, &b));
        QVERIFY(rig.settle(15000, 300));
        QCOMPARE(hex(rig.seen(&b)), hex(mem(Memory::Sram, 0x5000, 1)));
        return;
    }

    if (scenario == "move stalled") {
        rig.make(true, 1, 9600);
        rig.stall(true);
        const QByteArray move("\xEB\x00\x02\x0A\x14", 5);
        rig.link->MoveMotors(0, 2, "10,20");
        loopUntil(1500, [] { return false; });
        rig.stall(false);
        QVERIFY(rig.settle(3000, 500));
        // Whole or not at all, never half a command; and the port closes
        // after it as after any exchange.
        const QByteArray got = dev.received();
        QVERIFY2(got.isEmpty() || got == move, qPrintable(hex(got)));
        QVERIFY(loopUntil(ControllerLink::kCloseDrainMs + 2000, [&] { return !rig.link->mConnected; }));
        return;
    }

    if (scenario == "disconnect keeps") {
        QByteArray burst;
        for (int i = 0; i < 40; ++i)
            burst.append(char('0' + i % 40));
        if (variant == 1) {
            // A terminal on a port of its own.
            auto *t = kt::test::connectedTerminal(dev.pty());
            QVERIFY(t->mConnected && !t->mController);
            dev.sendUnasked(burst);
            QVERIFY(waitWithoutEvents(dev, 2000));
            t->ConnectPB()->click();
            QVERIFY(!t->mConnected);
            kt::test::spin(100);
            QCOMPARE(hex(t->mData), hex(burst));
            kt::test::closeWindow(t);
            return;
        }
        rig.make(false, 1, 0);
        QObject term;
        QVERIFY(rig.attach(&term));
        dev.sendUnasked(burst);
        QVERIFY(waitWithoutEvents(dev, 2000));
        rig.link->PortClose(true);
        rig.collect();
        loopUntil(100, [&] {
            rig.collect();
            return false;
        });
        QCOMPARE(hex(rig.seen(&term)), hex(burst));
        return;
    }

    if (scenario == "write size 1") {
        // 4096 request bytes take 0.36 s at 115200; they used to take over
        // 5 s, and the read ended without its reply. Here the whole reply
        // comes; how long the request takes, bench_paced_send measures.
        rig.make(true, 1, 115200);
        rig.link->ReadExternalEEPROM(0, 1024);
        QVERIFY(rig.waitDone(20000));
        QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
        QCOMPARE(rig.link->mRcvData.toHex(), mem(Memory::External, 0, 1024).toHex());
        return;
    }
    if (scenario == "close mid-request") {
        QList<QByteArray> meant;
        if (variant < 2) {
            // 256 request bytes handed over one at a time; the loop runs a
            // turn at a time until the controller holds part of a command
            // and the byte in flight has arrived, then the window's
            // Disconnect.
            rig.make(true, 1, 115200);
            const QByteArray first = readRequest(Memory::External, 0x40, 64);
            rig.link->ReadExternalEEPROM(0x40, 64);
            QVERIFY(loopUntil(10000, [&] {
                QThread::msleep(1);
                return dev.receivedCount() > 8 && !dev.partial().isEmpty();
            }));
            rig.link->PortClose(true);
            meant = commandsIn(first, 4);
        } else {
            // Straight on, with the line held until the driver has taken
            // all 4096 request bytes; the controller lets go and Disconnect
            // is clicked at once. The close gives the driver the time those
            // bytes take at the controller's rate (the line here runs at
            // twice that), so every one of them, whole commands, gets there.
            rig.make(false, 1, 2 * ControllerLink::kBaudRate);
            const QByteArray first = readRequest(Memory::External, 0x40, 1024);
            dev.setStalled(true);
            rig.link->ReadExternalEEPROM(0x40, 1024);
            QVERIFY(loopUntil(10000, [&] { return rig.link->MySerial->takenTotal() == first.size(); }));
            QCOMPARE(rig.link->MySerial->driverQueue(), qint64(first.size()));
            dev.setStalled(false);
            rig.link->PortClose(true);
            QVERIFY(!rig.link->mConnected);
            QVERIFY(rig.settle(8000));
            QCOMPARE(dev.receivedCount(), first.size());
            QVERIFY2(dev.partial().isEmpty(), qPrintable("the controller holds " + hex(dev.partial())));
            meant = commandsIn(first, 4);
        }
        if (variant != 1) {
            rig.link->ReadSRAM(0x300, 4);
            QVERIFY(rig.waitDone(8000));
            meant << commandsIn(readRequest(Memory::Sram, 0x300, 4), 4);
            QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
            QCOMPARE(hex(rig.link->mRcvData), hex(mem(Memory::Sram, 0x300, 4)));
        } else {
            QObject term;
            QVERIFY(rig.attach(&term));
            const QByteArray reads = terminalReads(0x1234, 3);
            meant << commandsIn(reads, 4);
            QVERIFY(rig.link->Send(reads, &term));
            QVERIFY(rig.settle(8000, 300));
            QCOMPARE(hex(rig.seen(&term)), hex(terminalAnswers(0x1234, 3)));
        }
        const QStringList stray = strayCommands(dev, meant);
        QVERIFY2(stray.isEmpty(), qPrintable("the controller took " + stray.join(", ")));
        return;
    }

    if (scenario == "late across close" && variant == 3) {
        // A long read's answers, each within 40 ms, are still coming when
        // the window's Disconnect is clicked twice and the window reads
        // again at once: what comes of the old read after the port opened
        // is not the new read's.
        rig.make(false, 1, 115200);
        dev.setTiming({0, 40, 0});
        rig.link->ReadExternalEEPROM(0x8003, 760);
        loopUntil(30, [] { return false; });
        rig.link->PortClose(true);
        rig.link->PortClose(true);
        rig.link->ReadMotorGroup(2);
        QVERIFY(rig.waitDone(8000));
        QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
        QByteArray answer; // to the eight one-motor reads of group 2
        for (const auto &e : dev.log())
            if (!e.unasked && quint8(e.request.at(0)) == 0xD2)
                answer += e.answer;
        QCOMPARE(hex(rig.link->mRcvData), hex(answer));
        return;
    }

    if (scenario == "late across close") {
        // Variants 0 and 1: the answer comes while the port is closed, then
        // a terminal reads. Variant 2: the terminal is on the port again
        // when the answer comes (it is the device's own output then), and
        // the device says more 300 ms later.
        const int lateMs = variant == 0 ? 50 : 150;
        const int closedMs = variant == 0 ? 200 : variant == 1 ? 300 : 0;
        rig.make(false, 1, 115200);
        dev.setTiming({lateMs, lateMs, 0});
        rig.link->ReadSRAM(0x200, 1);
        QVERIFY(loopUntil(5000, [&] { return dev.commandCount() >= 1; }));
        rig.link->PortClose(true); // before the answer comes
        loopUntil(closedMs, [] { return false; });
        QObject term;
        QVERIFY(rig.attach(&term));
        if (variant < 2) {
            QVERIFY(rig.link->Send(terminalReads(0x10, 3), &term));
            QVERIFY(rig.settle(8000, 300));
            QCOMPARE(hex(rig.seen(&term)), hex(terminalAnswers(0x10, 3)));
            return;
        }
        loopUntil(300, [&] {
            rig.collect();
            return false;
        });
        dev.sendUnasked("hello");
        QVERIFY(rig.settle(8000, 300));
        QCOMPARE(hex(rig.seen(&term)), hex(cameInOpening(dev, dev.openings())));
        QVERIFY(rig.seen(&term).endsWith("hello"));
        return;
    }

    if (scenario == "given up, terminal stays") {
        // The controller never answers the window's read, which the window
        // gives up at once; the terminal keeps the port open. What the
        // device sends well past the reply bound is its own output.
        rig.make(false, 1, 115200);
        QObject term;
        QVERIFY(rig.attach(&term));
        const QByteArray request = readRequest(Memory::Sram, 0x210, 1);
        dev.setSilentIf([request](const QByteArray &r) { return r == request; });
        rig.link->ReadSRAM(0x210, 1);
        QVERIFY(loopUntil(5000, [&] { return dev.commandCount() >= 1; }));
        rig.link->cancelCommand(); // the window closes
        rig.link->PortClose(false);
        loopUntil(ControllerLink::kReplyTimeoutMs * 5 / 2, [&] {
            rig.collect();
            return false;
        });
        dev.sendUnasked("hello");
        QVERIFY(rig.settle(8000, 300));
        QCOMPARE(QString::fromLatin1(rig.seen(&term)), QStringLiteral("hello"));
        return;
    }

    if (scenario == "terminal leaves mid-stream") {
        rig.make(false, 1, 115200);
        QObject a;
        auto b = std::make_unique<QObject>();
        QVERIFY(rig.attach(&a));
        QVERIFY(rig.attach(b.get()));
        dev.setAnswerFreeBytes(false);
        QVERIFY(rig.link->Send("hi", b.get())); // text: an answer of unknown length
        QVERIFY(loopUntil(5000, [&] { return dev.receivedCount() >= 2; }));
        QByteArray stream, beforeLeaving;
        for (int i = 1; i <= 400; ++i) {
            const QByteArray line = QByteArray::number(i).rightJustified(3, '0') + "\r\n";
            stream += line;
            dev.sendUnasked(line);
            loopUntil(2, [&] {
                rig.collect();
                return false;
            });
            if (i == 200) {
                // B leaves once line 200 has come.
                QVERIFY(dev.waitOutputIdle(5000));
                loopUntil(2000, [&] {
                    rig.collect();
                    return rig.seen(&a).size() + rig.seen(b.get()).size() >= stream.size();
                });
                beforeLeaving = stream;
                rig.link->detachTerminal(b.get());
                rig.link->PortClose(false);
            }
        }
        QVERIFY(rig.settle(8000, 300));
        const QByteArray gotB = rig.seen(b.get());
        const QByteArray gotA = rig.seen(&a);
        QCOMPARE(hex(gotB, 4096), hex(beforeLeaving, 4096));
        QCOMPARE(hex(gotA, 4096), hex(stream.mid(beforeLeaving.size()), 4096));
        return;
    }

    if (scenario == "blocked loop") {
        // The answers come 10 to 20 ms after their commands; the loop is
        // blocked as soon as the controller has all the commands.
        rig.make(false, 1, 115200);
        dev.setTiming({10, 20, 0});
        QObject a, b;
        QVERIFY(rig.attach(&a));
        if (variant == 0) {
            QVERIFY(rig.attach(&b));
            QVERIFY(rig.link->Send(terminalReads(0x20, 2), &a));
            rig.link->ReadSRAM(0x300, 2);
            QVERIFY(rig.link->Send(terminalReads(0x2020, 2), &b));
            QVERIFY(loopUntil(5000, [&] { return dev.commandCount() >= 6; }));
            QThread::msleep(1200);
            QVERIFY(rig.waitDone(8000));
            QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
            QCOMPARE(hex(rig.link->mRcvData), hex(mem(Memory::Sram, 0x300, 2)));
            QVERIFY(rig.settle(8000, 300));
            QCOMPARE(hex(rig.seen(&a)), hex(terminalAnswers(0x20, 2)));
            QCOMPARE(hex(rig.seen(&b)), hex(terminalAnswers(0x2020, 2)));
        } else {
            rig.link->SendBytes("AB", true); // text: its answer, e4 e7, of unknown length
            QVERIFY(loopUntil(5000, [&] { return dev.commandCount() >= 2; }));
            QThread::msleep(variant == 1 ? 150 : 1200);
            QVERIFY(rig.waitDone(8000));
            QCOMPARE(hex(rig.link->mRcvData), hex(freeAnswers("AB")));
            QVERIFY(rig.settle(8000, 300));
            QCOMPARE(hex(rig.seen(&a)), QString());
        }
        return;
    }

    if (scenario == "late text, then a read") {
        // The port stays open between the two exchanges; the text's answer
        // comes after its time and must not be taken for the read's.
        Module1::gPref->mNotAutoDisconnect = true;
        rig.make(false, 1, 115200);
        dev.setTiming({variant, variant, 0});
        rig.link->SendBytes("A", true);
        QVERIFY(rig.waitDone(8000));
        rig.end();
        rig.link->ReadSRAM(0x310, 1);
        QVERIFY(rig.waitDone(8000));
        QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
        QCOMPARE(hex(rig.link->mRcvData), hex(mem(Memory::Sram, 0x310, 1)));
        return;
    }

    if (scenario == "terminal text, then a read") {
        rig.make(false, 1, 115200);
        dev.setTiming({variant, variant, 0});
        QObject a;
        QVERIFY(rig.attach(&a));
        QVERIFY(rig.link->Send("A", &a));
        loopUntil(120, [&] {
            rig.collect();
            return false;
        });
        rig.link->ReadSRAM(0x320, 1);
        QVERIFY(rig.waitDone(8000));
        QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
        QCOMPARE(hex(rig.link->mRcvData), hex(mem(Memory::Sram, 0x320, 1)));
        QVERIFY(rig.settle(8000, 300));
        QCOMPARE(hex(rig.seen(&a)), hex(freeAnswers("A")));
        return;
    }

    if (scenario == "text and a read at once") {
        rig.make(false, 1, 115200);
        QObject a, b;
        QVERIFY(rig.attach(&a));
        QVERIFY(rig.attach(&b));
        QVERIFY(rig.link->Send("AB", &a));
        QVERIFY(rig.link->Send(terminalReads(0x2030, 1), &b));
        QVERIFY(rig.settle(8000, 300));
        QCOMPARE(hex(rig.seen(&a)), hex(freeAnswers("AB")));
        QCOMPARE(hex(rig.seen(&b)), hex(terminalAnswers(0x2030, 1)));
        return;
    }

    if (scenario == "half command") {
        // A terminal sends the first half of an SRAM read and pauses; the
        // window's read waits behind it. The terminal's rest, sent after the
        // click, goes first, and the read after it; never finished, the
        // read waits out its hold and nothing of it goes.
        rig.make(false, 1, 115200);
        QObject a;
        QVERIFY(rig.attach(&a));
        const QByteArray half("\xF7\x00", 2);
        QVERIFY(rig.link->Send(half, &a));
        loopUntil(50, [] { return false; });
        rig.link->ReadSRAM(0x330, 1);
        QByteArray sent = half;
        if (variant == 0) {
            loopUntil(300, [&] {
                rig.collect();
                return false;
            });
            const QByteArray rest("\x10\x00", 2); // F7 00 10 00: SRAM 0x1000
            QVERIFY(rig.link->Send(rest, &a));
            sent += rest + readRequest(Memory::Sram, 0x330, 1);
        }
        QVERIFY(rig.waitDone(ControllerLink::kHoldMaxMs + 5000));
        if (variant == 0) {
            QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
            QCOMPARE(hex(rig.link->mRcvData), hex(mem(Memory::Sram, 0x330, 1)));
        } else {
            QCOMPARE(int(rig.link->mRcvStatus), int(Status::Unsent));
            QCOMPARE(hex(rig.link->mRcvData), QString());
        }
        QVERIFY(rig.settle(8000, 300));
        QCOMPARE(hex(dev.received()), hex(sent));
        QCOMPARE(hex(rig.seen(&a)), variant == 0 ? hex(mem(Memory::Sram, 0x1000, 1)) : QString());
        return;
    }

    if (scenario == "typing") {
        // A key every 60 ms, each answered at once, for up to 60 keys; the
        // window reads 1 byte after the fifth. The read must end while the
        // typing goes on, whatever the machine's pace.
        rig.make(false, 1, 115200);
        QObject a;
        QVERIFY(rig.attach(&a));
        QByteArray keys;
        int endedAtKey = -1;
        for (int k = 0; k < 60 && (endedAtKey < 0 || k < endedAtKey + 5); ++k) {
            const char key = char('A' + k % 13);
            keys += key;
            QVERIFY(rig.link->Send(QByteArray(1, key), &a));
            if (k == 4)
                rig.link->ReadSRAM(0x340, 1);
            loopUntil(60, [&] {
                rig.collect();
                return false;
            });
            if (endedAtKey < 0 && k >= 4 && rig.link->mRcvDone)
                endedAtKey = k;
        }
        QVERIFY2(endedAtKey >= 0, "the read ended only after the typing");
        QCOMPARE(int(rig.link->mRcvStatus), int(Status::Complete));
        QCOMPARE(hex(rig.link->mRcvData), hex(mem(Memory::Sram, 0x340, 1)));
        QVERIFY(rig.settle(8000, 300));
        QCOMPARE(hex(rig.seen(&a), 256), hex(freeAnswers(keys), 256));
        return;
    }

    QFAIL("no such scenario");
}

namespace {

// --- the randomized interleavings --------------------------------------------------------

// Who a command belongs to, read from its bytes: terminal A uses addresses
// and numbers below 0x4000 / 0x40 and the free letters A-M, terminal B those
// below 0x8000 / 0x80 and N-Z, the window everything above, the motor
// commands and the free letters a-z.
enum Owner { OwnerA = 0, OwnerB = 1, OwnerWindow = 2 };

Owner ownerOf(const QByteArray &request)
{
    const quint8 c = quint8(request.at(0));
    if (requestLength(c) == 0)
        return c >= 'A' && c <= 'M' ? OwnerA : c >= 'N' && c <= 'Z' ? OwnerB : OwnerWindow;
    auto byRange = [](int v, int half) { return v < half ? OwnerA : v < 2 * half ? OwnerB : OwnerWindow; };
    switch (c) {
    case 0xF2:
    case 0xB3:
    case 0xF7:
    case 0xF8:
        return byRange(quint8(request.at(2)), 0x40);
    case 0xF4:
    case 0xB4:
        return byRange(quint8(request.at(3)), 0x40);
    case 0xE0:
    case 0xE1:
    case 0xE2:
    case 0xE3:
    case 0xE4:
    case 0xE5:
        return byRange(quint8(request.at(1)), 0x40);
    default:
        return OwnerWindow;
    }
}

// Cuts request bytes into commands as the controller reads them.
QList<QByteArray> commandsOf(const QByteArray &bytes)
{
    QList<QByteArray> out;
    int i = 0;
    while (i < bytes.size()) {
        int len = requestLength(quint8(bytes.at(i)));
        if (len == 0)
            len = 1;
        else if (len < 0)
            len = i + 2 < bytes.size() ? 3 + quint8(bytes.at(i + 2)) : int(bytes.size()) - i;
        out << bytes.mid(i, len);
        i += len;
    }
    return out;
}

struct Step {
    enum Kind {
        TermSend,   // a terminal sends whole commands
        TermFree,   // a terminal sends commands and free bytes (quiet line)
        WinCommand, // the window's command (a new one gives up the old)
        WinFree,    // the window's raw bytes ending in free bytes (quiet line)
        Poll,       // the window takes its reply if it has ended
        Cancel,     // the window gives up its command (b: and closes)
        Disconnect,
        Connect,
        Stall,   // the line stops both ways for a ms
        Pause,   // the controller reads nothing for a ms
        Timing,  // the controller's answers from now: a = preset
        Unasked, // the controller's own output (quiet line)
        Silent,  // one read the controller never answers (a = who)
        Wait,    // a ms
        Reset,   // the controller forgets the half of a command it holds
                 // (only while the port is closed)
    } kind = Wait;
    int a = 0;
    int b = 0;
    QByteArray bytes;
    // The window's command: 0 ext, 1 int, 2 sram read (start a, length b),
    // 3 group read (a), 4 move (bytes: values text, a first, b count),
    // 5 raw bytes.
    int cmd = 0;
    QString text() const;
};

const char *const kTimingNames[] = {"at once", "within 40 ms", "late 150-450 ms", "trickled"};
ThreadController::Timing timingPreset(int preset, int gapUs)
{
    switch (preset) {
    case 1:
        return {0, 40, 0};
    case 2:
        return {150, 450, 0};
    case 3:
        return {0, 3, gapUs};
    default:
        return {0, 0, 0};
    }
}

QString Step::text() const
{
    const QString who = a == 0 ? QStringLiteral("A") : QStringLiteral("B");
    switch (kind) {
    case TermSend:
        return QStringLiteral("terminal %1 sends %2").arg(who, hex(bytes, 24));
    case TermFree:
        return QStringLiteral("terminal %1 sends %2 (with free bytes)").arg(who, hex(bytes, 24));
    case WinCommand: {
        static const char *const kinds[] = {"external read", "internal read", "SRAM read", "group read", "MOVE", "raw"};
        QString s = QStringLiteral("window %1").arg(QLatin1String(kinds[cmd]));
        if (cmd <= 2)
            s += QStringLiteral(" %1 x%2").arg(a, 0, 16).arg(b);
        else if (cmd == 3)
            s += QStringLiteral(" %1").arg(a);
        else if (cmd == 4)
            s += QStringLiteral(" %1,%2 \"%3\"").arg(a).arg(b).arg(QString::fromLatin1(bytes));
        else
            s += QLatin1Char(' ') + hex(bytes, 24);
        return s;
    }
    case WinFree:
        return QStringLiteral("window raw %1 (with free bytes)").arg(hex(bytes, 24));
    case Poll:
        return QStringLiteral("window polls");
    case Cancel:
        return b ? QStringLiteral("window closed") : QStringLiteral("cancelCommand");
    case Disconnect:
        return QStringLiteral("Disconnect");
    case Connect:
        return QStringLiteral("Connect");
    case Stall:
        return QStringLiteral("line stalls %1 ms").arg(a);
    case Pause:
        return QStringLiteral("controller pauses reading %1 ms").arg(a);
    case Timing:
        return QStringLiteral("answers %1").arg(QLatin1String(kTimingNames[a])) +
            (a == 3 ? QStringLiteral(" (%1 us a byte)").arg(b) : QString());
    case Unasked:
        return QStringLiteral("controller sends %1 unasked").arg(hex(bytes));
    case Silent:
        return QStringLiteral("%1 reads %2, never answered").arg(a == 2 ? QStringLiteral("window") : QStringLiteral("terminal ") + who,
                                                               hex(bytes));
    case Wait:
        return QStringLiteral("wait %1 ms").arg(a);
    case Reset:
        return QStringLiteral("the controller is reset");
    }
    return {};
}

// Draws the steps of a round.
QList<Step> makeSteps(quint32 seed, int count)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int cursor = 0x8000; // the window's next fresh address
    int inputNo = 0x80;  // the window's next input number
    int unasked = 0;
    QList<int> recentGroups;
    QList<Step> steps;
    auto termCommand = [&](int who) {
        const int base = who * 0x40;
        QByteArray b;
        switch (pick(0, 5)) {
        case 0:
        case 1:
        case 2: {
            const int addr = (base << 8) | pick(0, 0x3FFF);
            const char mcode = "\xF2\xB3\xF7"[pick(0, 2)];
            const char r[4] = {mcode, char(addr & 0xFF), char(addr >> 8), 0};
            b.append(r, 4);
            break;
        }
        case 3:
        case 4: {
            const char r[3] = {char(0xE0 + pick(0, 2)), char(base + pick(0, 0x3F)), 0};
            b.append(r, 3);
            break;
        }
        default: {
            const char r[3] = {'\xE4', char(base + pick(0, 0x3F)), char(pick(0, 255))};
            b.append(r, 3);
            break;
        }
        }
        return b;
    };
    auto windowRawCommand = [&] {
        QByteArray b;
        if (pick(0, 1) == 0) {
            const int addr = cursor++;
            const char r[4] = {'\xF7', char(addr & 0xFF), char(addr >> 8), 0};
            b.append(r, 4);
        } else {
            const char r[3] = {char(0xE0 + pick(0, 2)), char(inputNo), 0};
            inputNo = inputNo == 0xFF ? 0x80 : inputNo + 1;
            b.append(r, 3);
        }
        return b;
    };
    while (steps.size() < count) {
        Step s;
        s.kind = Step::Wait;
        const int r = pick(0, 99);
        if (r < 22) {
            s.kind = Step::TermSend;
            s.a = pick(0, 1);
            const int n = pick(1, 100) <= 5 ? pick(100, 400) : pick(1, 4);
            for (int i = 0; i < n; ++i)
                s.bytes += termCommand(s.a);
        } else if (r < 26) {
            s.kind = Step::TermFree;
            s.a = pick(0, 1);
            const int n = pick(0, 2);
            for (int i = 0; i < n; ++i)
                s.bytes += termCommand(s.a);
            for (int i = pick(1, 4); i > 0; --i)
                s.bytes += char((s.a == 0 ? 'A' : 'N') + pick(0, 12));
        } else if (r < 46) {
            s.kind = Step::WinCommand;
            s.cmd = pick(0, 9);
            if (s.cmd <= 5) {
                s.cmd = s.cmd % 3;
                const int len = pick(1, 100) <= 8 ? pick(200, 1024) : pick(1, 24);
                if (cursor + len > 0xFFFF)
                    cursor = 0x8000;
                s.a = cursor;
                s.b = len;
                cursor += len + pick(0, 3);
            } else if (s.cmd == 6) {
                s.cmd = 3;
                QList<int> free;
                for (int g : {0, 1, 2, 4, 5, 6, 7, 8})
                    if (!recentGroups.contains(g))
                        free << g;
                s.a = free.at(pick(0, int(free.size()) - 1));
                recentGroups << s.a;
                if (recentGroups.size() > 4)
                    recentGroups.removeFirst();
            } else if (s.cmd == 7) {
                s.cmd = 4;
                s.a = pick(0, 3) * 6;
                s.b = 6;
                QStringList v;
                for (int i = 0; i < 6; ++i)
                    v << QString::number(pick(0, 255));
                s.bytes = v.join(QLatin1Char(',')).toLatin1();
            } else {
                s.cmd = 5;
                for (int i = pick(1, 4); i > 0; --i)
                    s.bytes += windowRawCommand();
            }
        } else if (r < 50) {
            s.kind = Step::WinFree;
            for (int i = pick(0, 2); i > 0; --i)
                s.bytes += windowRawCommand();
            for (int i = pick(1, 3); i > 0; --i)
                s.bytes += char('a' + pick(0, 25));
        } else if (r < 64) {
            s.kind = Step::Poll;
        } else if (r < 68) {
            s.kind = Step::Cancel;
            s.b = pick(0, 1);
        } else if (r < 71) {
            s.kind = Step::Disconnect;
        } else if (r < 75) {
            s.kind = Step::Connect;
        } else if (r < 78) {
            s.kind = Step::Stall;
            s.a = pick(50, 1500);
        } else if (r < 81) {
            s.kind = Step::Pause;
            s.a = pick(20, 150);
        } else if (r < 88) {
            s.kind = Step::Timing;
            s.a = pick(0, 3);
            s.b = pick(300, 2000);
        } else if (r < 91) {
            s.kind = Step::Unasked;
            s.bytes = "!u" + QByteArray::number(++unasked) + "#";
        } else if (r < 92) {
            s.kind = Step::Silent;
            s.a = pick(0, 2);
            if (s.a == 2) {
                const int addr = cursor++;
                s.bytes = readRequest(Memory::Sram, addr, 1);
            } else {
                const char rq[3] = {'\xE2', char(s.a * 0x40 + pick(0, 0x3F)), 0};
                s.bytes = QByteArray(rq, 3);
            }
        } else {
            s.kind = Step::Wait;
            s.a = pick(0, 60);
        }
        steps << s;
    }
    // After some Disconnects the controller is reset (drawn apart, so that a
    // seed draws the same other steps as before there were resets).
    std::mt19937 resets(seed ^ 0x5E5E7u);
    for (qsizetype i = steps.size() - 1; i >= 0; --i)
        if (steps.at(i).kind == Step::Disconnect && std::uniform_int_distribution<int>(0, 3)(resets) == 0) {
            Step r;
            r.kind = Step::Reset;
            steps.insert(i + 1, r);
        }
    return steps;
}

// Plays one round of steps on a fresh controller, link and two terminals,
// and checks what each of them got; returns what went wrong (empty: all
// right).
class Round {
public:
    Round(quint32 seed, bool busy, bool wireless, int writeSize)
        : mRig(seed)
        , mBusy(busy)
        , mWireless(wireless)
        , mWriteSize(writeSize)
    {
    }
    QStringList play(const QList<Step> &steps);

private:
    struct WinCmd {
        QList<QByteArray> commands;
        bool waitsReply = true;
        bool given = false; // given up or ended: its entries may be a prefix
    };
    void run(const Step &s);
    void issue(const Step &s);
    void poll(bool mustEnd);
    void endExchange();
    bool quiesce(int ms = 8000);
    QString notQuiet();
    void spin(int ms);
    void tick();
    void stallEnd();
    void after()
    {
        if (mBusy)
            QThread::msleep(5);
    }
    // The device's window entries that answer window command `k` (matched
    // in order, from the commands before it).
    QList<ThreadController::Exchange> entriesOf(int k, const QList<ThreadController::Exchange> &log) const;
    void checkTerminals();
    void fail(const QString &what) { mFailures << QStringLiteral("step %1 (%2): %3").arg(mStep).arg(mStepText, what); }

    Rig mRig;
    bool mBusy;
    bool mWireless;
    int mWriteSize;
    QObject mA, mB;
    // The terminals on the port, in the order they attached (a Disconnect
    // takes them off; each attaches again when it next sends).
    QList<Owner> mAttached;
    void termSend(int t, const QByteArray &bytes);
    QList<WinCmd> mWin;
    bool mWaiting = false; // the window polls
    QList<Clock::time_point> mDisconnects;
    // When a terminal was last put on the port (it stays there until the
    // next Disconnect).
    QList<Clock::time_point> mAttachedAt;
    void attached(Owner o);
    QMap<int, Owner> mUnaskedTo; // device entry serial -> terminal
    bool mStalled = false;
    QElapsedTimer mStallClock;
    int mStallMs = 0;
    int mStep = 0;
    QString mStepText;
    QStringList mFailures;
};

void Round::termSend(int t, const QByteArray &bytes)
{
    // A terminal off the port connects again first, as its Connect does.
    const Owner o = t == 0 ? OwnerA : OwnerB;
    QObject *term = t == 0 ? &mA : &mB;
    if (!mAttached.contains(o)) {
        if (!mRig.link->PortOpen())
            return;
        mRig.link->attachTerminal(term);
        attached(o);
    }
    mRig.link->Send(bytes, term);
}

void Round::attached(Owner o)
{
    mAttached << o;
    mAttachedAt << Clock::now();
}

void Round::spin(int ms)
{
    QDeadlineTimer d(ms);
    do {
        tick();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    } while (!d.hasExpired());
}

void Round::tick()
{
    mRig.collect();
    if (mStalled && mStallClock.elapsed() >= mStallMs)
        stallEnd();
}

void Round::stallEnd()
{
    if (mStalled)
        mRig.stall(false);
    mStalled = false;
    mRig.dev.setReading(true);
}

QStringList Round::play(const QList<Step> &steps)
{
    if (!mRig.dev.isValid())
        return {QStringLiteral("no pseudo-terminal")};
    mRig.make(mWireless, mWriteSize, 115200);
    if (!mRig.link->PortOpen())
        return {QStringLiteral("the link does not open")};
    mRig.link->attachTerminal(&mA);
    mRig.link->attachTerminal(&mB);
    attached(OwnerA);
    attached(OwnerB);
    mRig.seen(&mA);
    mRig.seen(&mB);
    for (const Step &s : steps) {
        ++mStep;
        mStepText = s.text();
        run(s);
        if (mFailures.size() > 10)
            break;
    }
    mStepText = QStringLiteral("at the end");
    if (!quiesce(20000))
        fail(QStringLiteral("the line never went quiet: %1").arg(notQuiet()));
    spin(ControllerLink::kReplyTimeoutMs + 300);
    checkTerminals();
    mRig.link->PortClose(true);
    return mFailures;
}

bool Round::quiesce(int ms)
{
    stallEnd();
    QDeadlineTimer d(ms);
    if (mWaiting) {
        while (!mRig.link->mRcvDone && mRig.link->mRcvStatus == Status::Waiting && !d.hasExpired())
            spin(5);
        poll(true);
    }
    qsizetype lastRx = -1;
    QElapsedTimer still;
    still.start();
    for (;;) {
        spin(2);
        const qsizetype rx = mRig.dev.receivedCount();
        if (!mRig.dev.outputIdle() || mRig.link->pendingWrite() > 0 || rx != lastRx) {
            lastRx = rx;
            still.restart();
        } else if (still.elapsed() >= 250) {
            return true;
        }
        if (d.hasExpired())
            return false;
    }
}

QString Round::notQuiet()
{
    QStringList why;
    if (!mRig.dev.outputIdle())
        why << QStringLiteral("the controller has output to send");
    if (mRig.link->pendingWrite() > 0)
        why << QStringLiteral("%1 bytes wait to be handed over").arg(mRig.link->pendingWrite());
    why << QStringLiteral("the controller got %1 bytes, %2 wait in the driver")
               .arg(mRig.dev.receivedCount())
               .arg(mRig.link->MySerial->driverQueue());
    return why.join(QStringLiteral(", "));
}

void Round::endExchange()
{
    mRig.link->mRcvData.clear();
    mRig.link->mRcvDone = false;
    mRig.link->PortClose(false);
}

QList<ThreadController::Exchange> Round::entriesOf(int k, const QList<ThreadController::Exchange> &log) const
{
    QList<ThreadController::Exchange> window;
    for (const auto &e : log)
        if (!e.unasked && ownerOf(e.request) == OwnerWindow)
            window << e;
    int at = 0;
    for (int j = 0; j <= k && j < mWin.size(); ++j) {
        QList<ThreadController::Exchange> mine;
        for (const QByteArray &c : mWin.at(j).commands) {
            if (at >= window.size() || window.at(at).request != c)
                break;
            mine << window.at(at++);
        }
        if (j == k)
            return mine;
    }
    return {};
}

void Round::poll(bool mustEnd)
{
    if (!mWaiting)
        return;
    ControllerLink &link = *mRig.link;
    if (!link.mRcvDone) {
        if (link.mRcvStatus == Status::Waiting) {
            if (mustEnd)
                fail(QStringLiteral("the window's exchange never ended"));
            return;
        }
        mWaiting = false; // given up
        mWin.last().given = true;
        return;
    }
    mWaiting = false;
    const int k = int(mWin.size()) - 1;
    const auto log = mRig.dev.log();
    const auto mine = entriesOf(k, log);
    QByteArray answer;
    for (const auto &e : mine)
        answer += e.answer;
    const bool whole = mine.size() == mWin.at(k).commands.size();
    const bool silenced = std::any_of(mine.cbegin(), mine.cend(), [](const auto &e) { return e.silent; });
    if (!mWin.at(k).waitsReply) {
        if (!link.mRcvData.isEmpty())
            fail(QStringLiteral("a command without reply shows %1").arg(hex(link.mRcvData)));
    } else if (link.mRcvStatus == Status::Complete) {
        if (silenced)
            fail(QStringLiteral("Complete with %1, but the controller never answered").arg(hex(link.mRcvData)));
        else if (!whole)
            fail(QStringLiteral("Complete with %1, but the controller had only %2 of its %3 commands")
                     .arg(hex(link.mRcvData))
                     .arg(mine.size())
                     .arg(mWin.at(k).commands.size()));
        else if (link.mRcvData != answer)
            fail(QStringLiteral("Complete with %1, the controller answered %2").arg(hex(link.mRcvData), hex(answer)));
    } else if (link.mRcvStatus != Status::Refused && !answer.startsWith(link.mRcvData)) {
        fail(QStringLiteral("ended (status %1) showing %2, the controller answered %3")
                 .arg(int(link.mRcvStatus))
                 .arg(hex(link.mRcvData), hex(answer)));
    }
    mWin.last().given = true;
    endExchange();
}

void Round::issue(const Step &s)
{
    ControllerLink &link = *mRig.link;
    poll(false); // an ended exchange is shown before the next click
    if (mWaiting)
        mWin.last().given = true; // the new command gives it up
    WinCmd w;
    QByteArray bytes;
    switch (s.cmd) {
    case 0:
    case 1:
    case 2: {
        const Memory m = s.cmd == 0 ? Memory::External : s.cmd == 1 ? Memory::Internal : Memory::Sram;
        bytes = readRequest(m, s.a, s.b);
        break;
    }
    case 3: {
        if (s.a < 3) {
            for (int m = s.a * 8; m < s.a * 8 + 8; ++m) {
                const char r[3] = {'\xD2', char(m), 0};
                bytes.append(r, 3);
            }
        } else {
            bytes.append(char(0xD7 + s.a - 4));
            bytes.append(6, '\0');
        }
        break;
    }
    case 4: {
        bytes.append(char(0xEB));
        bytes.append(char(s.a));
        const QList<QByteArray> v = s.bytes.split(',');
        bytes.append(char(v.size()));
        for (const QByteArray &x : v)
            bytes.append(char(x.toInt()));
        w.waitsReply = false;
        break;
    }
    default:
        bytes = s.bytes;
        break;
    }
    w.commands = commandsOf(bytes);
    mWin << w;
    switch (s.cmd) {
    case 0:
        link.ReadExternalEEPROM(s.a, s.b);
        break;
    case 1:
        link.ReadInternalEEPROM(s.a, s.b);
        break;
    case 2:
        link.ReadSRAM(s.a, s.b);
        break;
    case 3:
        link.ReadMotorGroup(s.a);
        break;
    case 4:
        link.mMoveMotor = true;
        link.MoveMotors(s.a, s.b, s.bytes);
        break;
    default:
        link.SendBytes(s.bytes, true);
        break;
    }
    after();
    mWaiting = true;
}

void Round::run(const Step &s)
{
    ControllerLink &link = *mRig.link;
    tick();
    switch (s.kind) {
    case Step::TermSend:
        termSend(s.a, s.bytes);
        after();
        break;
    case Step::TermFree: {
        if (!quiesce()) {
            fail(QStringLiteral("the line never went quiet: %1").arg(notQuiet()));
            break;
        }
        const auto t = mRig.dev.timing();
        mRig.dev.setTiming({0, 0, 0});
        termSend(s.a, s.bytes);
        after();
        quiesce();
        mRig.dev.setTiming(t);
        break;
    }
    case Step::WinCommand:
        issue(s);
        break;
    case Step::WinFree: {
        if (!quiesce()) {
            fail(QStringLiteral("the line never went quiet: %1").arg(notQuiet()));
            break;
        }
        const auto t = mRig.dev.timing();
        mRig.dev.setTiming({0, 0, 0});
        Step raw = s;
        raw.cmd = 5;
        issue(raw);
        quiesce();
        mRig.dev.setTiming(t);
        break;
    }
    case Step::Poll:
        poll(false);
        break;
    case Step::Cancel:
        if (mWaiting && !link.mRcvDone) {
            link.cancelCommand();
            mWin.last().given = true;
            mWaiting = false;
            if (s.b)
                link.PortClose(false);
        }
        break;
    case Step::Disconnect:
        stallEnd();
        mDisconnects << Clock::now();
        link.PortClose(true);
        mAttached.clear();
        break;
    case Step::Connect:
        // A terminal's Connect: the port opens and the terminal is on it.
        if (link.PortOpen() && !mAttached.contains(OwnerA)) {
            link.attachTerminal(&mA);
            attached(OwnerA);
        }
        break;
    case Step::Reset:
        if (!link.mConnected)
            mRig.dev.resetParser();
        break;
    case Step::Stall:
        if (!mStalled) {
            mRig.stall(true);
            mStalled = true;
            mStallMs = s.a;
            mStallClock.start();
        }
        break;
    case Step::Pause:
        if (!mStalled) {
            mRig.dev.setReading(false);
            spin(s.a);
            mRig.dev.setReading(true);
        }
        break;
    case Step::Timing:
        mRig.dev.setTiming(timingPreset(s.a, s.b));
        break;
    case Step::Unasked: {
        if (!quiesce()) {
            fail(QStringLiteral("the line never went quiet: %1").arg(notQuiet()));
            break;
        }
        if (!link.mConnected)
            break; // said while nobody listens: not a case here
        if (mAttached.isEmpty())
            break; // no terminal on the port: nobody's
        // To the terminal whose bytes went out last since it attached;
        // before any, the first attached.
        Owner to = mAttached.first();
        for (const auto &e : mRig.dev.log())
            if (!e.unasked && ownerOf(e.request) != OwnerWindow
                && (mDisconnects.isEmpty() || e.readAt > mDisconnects.last()))
                to = ownerOf(e.request);
        mUnaskedTo.insert(mRig.dev.sendUnasked(s.bytes), to);
        quiesce();
        break;
    }
    case Step::Silent: {
        if (!quiesce()) {
            fail(QStringLiteral("the line never went quiet: %1").arg(notQuiet()));
            break;
        }
        const QByteArray target = s.bytes;
        mRig.dev.setSilentIf([target](const QByteArray &r) { return r == target; });
        if (s.a == 2) {
            Step raw;
            raw.kind = Step::WinCommand;
            raw.cmd = 5;
            raw.bytes = target;
            issue(raw);
        } else {
            termSend(s.a, target);
        }
        spin(ControllerLink::kReplyTimeoutMs * 2 + 500);
        poll(true);
        mRig.dev.setSilentIf(nullptr);
        break;
    }
    case Step::Wait:
        spin(s.a);
        break;
    }
    spin(2);
}

// Each terminal shows the answers to its own commands and the unasked output
// meant for it, in order, each once, exactly as they reached the port. An
// answer that comes in a later opening of the port than its command went
// out in is the device's own output then: it shows in one terminal or, if
// none was on the port when it came, maybe in none; window answers never
// show in a terminal.
void Round::checkTerminals()
{
    const auto log = mRig.dev.log();
    enum Whose { ToA, ToB, Nobody, AnyTerminal, AnyIfOn };
    struct Byte {
        char c;
        Whose whose;
    };
    auto terminalOn = [this](Clock::time_point at) {
        for (const auto &x : mAttachedAt) {
            if (x >= at)
                continue;
            const bool offSince = std::any_of(mDisconnects.cbegin(), mDisconnects.cend(),
                                              [&](const Clock::time_point &d) { return d > x && d < at; });
            if (!offSince)
                return true;
        }
        return false;
    };
    QList<Byte> came;
    QByteArray wantA, wantB, own;
    for (const auto &a : mRig.dev.arrivals()) {
        const auto &e = log.at(a.serial);
        Whose w;
        if (e.unasked && a.opening == e.opening && mUnaskedTo.contains(e.serial))
            w = mUnaskedTo.value(e.serial) == OwnerA ? ToA : ToB;
        else if (e.unasked || a.opening != e.opening)
            w = terminalOn(a.at) ? AnyTerminal : AnyIfOn;
        else
            w = ownerOf(e.request) == OwnerA ? ToA : ownerOf(e.request) == OwnerB ? ToB : Nobody;
        for (char c : a.bytes)
            came << Byte{c, w};
        if (w == ToA)
            wantA += a.bytes;
        else if (w == ToB)
            wantB += a.bytes;
        else if (w == AnyTerminal)
            own += a.bytes;
    }
    // Walks what came with how far each terminal's text has been matched.
    const QByteArray gotA = mRig.seen(&mA);
    const QByteArray gotB = mRig.seen(&mB);
    std::set<std::pair<qsizetype, qsizetype>> at{{0, 0}};
    for (const Byte &b : came) {
        std::set<std::pair<qsizetype, qsizetype>> next;
        for (const auto &[pa, pb] : at) {
            const bool a = pa < gotA.size() && gotA.at(pa) == b.c;
            const bool bb = pb < gotB.size() && gotB.at(pb) == b.c;
            switch (b.whose) {
            case ToA:
                if (a)
                    next.insert({pa + 1, pb});
                break;
            case ToB:
                if (bb)
                    next.insert({pa, pb + 1});
                break;
            case Nobody:
                next.insert({pa, pb});
                break;
            case AnyIfOn:
                next.insert({pa, pb});
                Q_FALLTHROUGH();
            case AnyTerminal:
                if (a)
                    next.insert({pa + 1, pb});
                if (bb)
                    next.insert({pa, pb + 1});
                break;
            }
        }
        at = std::move(next);
        if (at.empty())
            break;
    }
    if (at.count({gotA.size(), gotB.size()}))
        return;
    auto differs = [](const QByteArray &got, const QByteArray &want) {
        qsizetype i = 0;
        while (i < got.size() && i < want.size() && got.at(i) == want.at(i))
            ++i;
        const qsizetype from = qMax<qsizetype>(0, i - 4);
        return QStringLiteral("from byte %1 of %2 shows %3, its answers of %4 from there are %5")
            .arg(from)
            .arg(got.size())
            .arg(hex(got.mid(from), 32))
            .arg(want.size())
            .arg(hex(want.mid(from), 32));
    };
    fail(QStringLiteral("terminal A %1; terminal B %2; besides, the device's own output that came while a "
                        "terminal was on the port shows in one of them: %3")
             .arg(differs(gotA, wantA), differs(gotB, wantB), hex(own, 32)));
}

QStringList playRound(quint32 seed, const QList<Step> &steps)
{
    Round round(seed, seed % 3 == 0, seed % 2 == 1, 1 + int(seed / 2 % 4));
    return round.play(steps);
}

QString listSteps(const QList<Step> &steps)
{
    QStringList lines;
    for (int i = 0; i < steps.size(); ++i)
        lines << QStringLiteral("  %1. %2").arg(i + 1).arg(steps.at(i).text());
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void TestLinkExchanges::randomInterleavings()
{
    bool ok = false;
    const int rounds = qEnvironmentVariableIntValue("KT_LINK_RANDOM_ROUNDS", &ok);
    const int roundCount = ok && rounds > 0 ? rounds : 2;
    quint32 seed = quint32(qEnvironmentVariableIntValue("KT_LINK_RANDOM_SEED", &ok));
    if (!ok)
        seed = QRandomGenerator::system()->generate() % 1000000;
    qInfo("link random: seed %u, %d rounds (KT_LINK_RANDOM_SEED, KT_LINK_RANDOM_ROUNDS)", seed, roundCount);
    for (int r = 0; r < roundCount; ++r) {
        const quint32 roundSeed = seed + quint32(r);
        QList<Step> steps = makeSteps(roundSeed, 30);
        QStringList failures = playRound(roundSeed, steps);
        if (failures.isEmpty())
            continue;
        // Shorter sequences that still fail, by leaving steps out.
        QElapsedTimer spent;
        spent.start();
        const int budgetMs = qMax(30000, qEnvironmentVariableIntValue("KT_LINK_SHRINK_MS"));
        for (qsizetype chunk = steps.size() / 2; chunk >= 1 && spent.elapsed() < budgetMs; chunk /= 2) {
            for (qsizetype i = 0; i + chunk <= steps.size() && spent.elapsed() < budgetMs;) {
                QList<Step> fewer = steps;
                fewer.remove(i, chunk);
                const QStringList f = playRound(roundSeed, fewer);
                if (!f.isEmpty()) {
                    steps = fewer;
                    failures = f;
                } else {
                    i += chunk;
                }
            }
        }
        QFAIL(qPrintable(QStringLiteral("seed %1 (KT_LINK_RANDOM_SEED=%1 KT_LINK_RANDOM_ROUNDS=1 repeats it, "
                                        "as round %2 of seed %3); %4 steps, %5 and %6:\n%7\nfailures:\n  %8")
                             .arg(roundSeed)
                             .arg(r)
                             .arg(seed)
                             .arg(steps.size())
                             .arg(roundSeed % 3 == 0 ? "the loop busy 5 ms after each command" : "the loop free")
                             .arg(roundSeed % 2 == 1 ? QStringLiteral("wireless, write size %1").arg(1 + roundSeed / 2 % 4) : QStringLiteral("direct"))
                             .arg(listSteps(steps), failures.join(QStringLiteral("\n  ")))));
    }
}

QTEST_MAIN(TestLinkExchanges)
#include "tst_link_exchanges.moc"
