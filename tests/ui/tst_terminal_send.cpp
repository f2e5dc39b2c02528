// The terminal's send side over a pseudo-terminal whose device reads slowly:
// a long hex send queues without freezing the window, typed keys keep their
// place behind it, Disconnect discards what waits, a send past the queue's
// bound is refused whole with a beep. Also the hex send field's case rule and
// length, and the Show Hex toggle through assistive technology.
#include <QtTest>

#include <QAccessible>
#include <QAccessibleActionInterface>

#include "serial/SerialPorts.h"
#include "kit/Kit.h"
#include "rbt_tables/RbtModule.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "windows/terminal/TerminalWindow.h"

#include <unistd.h>

using kt::test::PtyPair;
using kt::test::closeWindow;
using kt::test::connectedTerminal;

namespace {

QByteArray pattern(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 13 + i / 256) % 256);
    return b;
}

// The device: reads at most `chunk` bytes from the master every `everyMs`,
// with the program's event loop running in between.
class SlowDevice {
public:
    SlowDevice(PtyPair &pty, int chunk, int everyMs)
        : mPty(pty)
        , mChunk(chunk)
        , mEvery(everyMs)
    {}
    // One step: the event loop for everyMs, then one read.
    void step()
    {
        kt::test::spin(mEvery);
        QByteArray buf(mChunk, Qt::Uninitialized);
        const ssize_t n = ::read(mPty.masterFd(), buf.data(), size_t(mChunk));
        if (n > 0)
            got.append(buf.constData(), n);
    }
    QByteArray got;

private:
    PtyPair &mPty;
    int mChunk;
    int mEvery;
};

// A 10 ms timer that records how late it ever fired, in the process's own
// time (kt::test::OwnClock): what a busy machine keeps the process waiting
// for a processor does not count, while the program blocking in a wait of
// its own (a system call that does not return) still does.
class Probe {
public:
    Probe()
    {
        mTimer.setInterval(kPeriodMs);
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            const qint64 now = mClock.ownMs();
            const qint64 wall = mClock.wallMs();
            if (now - mLast - kPeriodMs > worstLateMs) {
                worstLateMs = now - mLast - kPeriodMs;
                worstWallMs = wall - mLastWall;
            }
            mLast = now;
            mLastWall = wall;
        });
        mClock.start();
        mTimer.start();
    }
    static constexpr int kPeriodMs = 10;
    qint64 worstLateMs = 0;
    qint64 worstWallMs = 0; // the wall-clock gap of the worst one

private:
    QTimer mTimer;
    kt::test::OwnClock mClock;
    qint64 mLast = 0, mLastWall = 0;
};

} // namespace

class TestTerminalSend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void longHexSendToSlowDevice();
    void disconnectMidSendDiscardsTheRest();
    void sendPastTheBoundIsRefusedWithABeep();
    void utilityLinesKeepTheirPlace();
    void hexFieldTakesEitherCase_data();
    void hexFieldTakesEitherCase();
    void refusedKeyKeepsTheHistory();
    void refusedKeyKeepsWhatWasTyped_data();
    void refusedKeyKeepsWhatWasTyped();
    void showHexActsAlikeByEveryPath();

private:
    std::unique_ptr<kt::test::ProgramGlobals> mGlobals;
};

void TestTerminalSend::initTestCase()
{
    mGlobals = std::make_unique<kt::test::ProgramGlobals>(kt::test::ProgramGlobals::WithoutApp);
}

void TestTerminalSend::init()
{
    kt::resetBeepCount();
}

void TestTerminalSend::cleanup()
{
    // A test that failed half-way leaves its terminal open: close it before
    // its device goes away under it.
    kt::test::closeTerminals();
    SerialPorts::clearPortsForTesting();
}

void TestTerminalSend::longHexSendToSlowDevice()
{
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    QVERIFY(t->mConnected);
    // 64 KB pasted as hex text: 131,072 characters, far past QLineEdit's
    // default limit, and kept whole.
    const QByteArray payload = pattern(64 * 1024);
    const QString hex = QString::fromLatin1(RbtModule::StrToHex(payload));
    t->HexSndEF()->setText(hex);
    QCOMPARE(t->HexSndEF()->Text().size(), hex.size());
    QCOMPARE(t->mHexSndData.size(), hex.size());
    QCOMPARE(kt::beepCount(), 0);
    // The window has drawn the pasted text before Send is pressed.
    QVERIFY(QTest::qWaitForWindowExposed(t));
    kt::test::spin(50);

    // 512 bytes every 10 ms: the 64 KB take over a second, so a send that
    // waited for the device would hold the event loop for that long, far
    // beyond the bound below, which a busy machine stays within.
    SlowDevice device(pty, 512, 10);
    Probe probe;
    t->HexSndBB()->click();
    // The click came back with the bytes still waiting for the device.
    QVERIFY(t->MySerial()->queued() > 0);

    QByteArray expected = payload;
    bool typed = false;
    QElapsedTimer run;
    run.start();
    while (device.got.size() < expected.size() && run.elapsed() < 60000) {
        device.step();
        if (!typed && device.got.size() >= 8 * 1024) {
            // Keys typed while the send is under way go out behind it.
            t->ResEF()->setFocus();
            QTest::keyClicks(t->ResEF(), QStringLiteral("ok"));
            QTest::keyClick(t->ResEF(), Qt::Key_Return);
            expected += "ok\r\n";
            typed = true;
        }
    }
    QVERIFY(typed);
    QCOMPARE(device.got.size(), expected.size());
    QVERIFY(device.got == expected);
    QVERIFY2(probe.worstLateMs <= 400, qPrintable(QStringLiteral("probe late by %1 ms (wall gap %2 ms)")
                                                     .arg(probe.worstLateMs)
                                                     .arg(probe.worstWallMs)));
    QCOMPARE(t->mData, QByteArray("ok\r"));
    QCOMPARE(kt::beepCount(), 0);
    closeWindow(t);
}

void TestTerminalSend::disconnectMidSendDiscardsTheRest()
{
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    const QByteArray payload = pattern(64 * 1024);
    t->HexSndEF()->setText(QString::fromLatin1(RbtModule::StrToHex(payload)));
    t->HexSndBB()->click();
    SlowDevice device(pty, 1024, 5);
    for (int i = 0; i < 4; ++i)
        device.step();
    QVERIFY(t->MySerial()->queued() > 0);

    t->ConnectPB()->click(); // Disconnect
    QVERIFY(!t->mConnected);
    QVERIFY(!t->MySerial()->isOpen());
    QCOMPARE(t->MySerial()->queued(), 0);
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Connect"));
    // What the driver had taken before may still come; the rest never does.
    device.got += pty.readFor(300);
    QVERIFY2(device.got.size() < payload.size(), qPrintable(QString::number(device.got.size())));
    QVERIFY(payload.startsWith(device.got));
    QVERIFY(pty.readFor(200).isEmpty());
    QCOMPARE(kt::beepCount(), 0);

    // Connecting again starts with nothing queued.
    t->ConnectPB()->click();
    QVERIFY(t->mConnected);
    t->SendData("again");
    QCOMPARE(pty.read(5), QByteArray("again"));
    QVERIFY(pty.readFor(100).isEmpty());
    closeWindow(t);
}

void TestTerminalSend::sendPastTheBoundIsRefusedWithABeep()
{
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    // The device reads nothing meanwhile.
    const QByteArray first = pattern(int(SerialConnection::kSendQueueMax / 2));
    t->SendData(first);
    QCOMPARE(kt::beepCount(), 0);
    const qint64 queued = t->MySerial()->queued();
    t->SendData(QByteArray(int(SerialConnection::kSendQueueMax), 'R'));
    QCOMPARE(kt::beepCount(), 1);
    QCOMPARE(t->MySerial()->queued(), queued); // nothing of it is queued
    t->SendData("end");
    QCOMPARE(kt::beepCount(), 1);
    const QByteArray expected = first + "end";
    const QByteArray got = pty.read(int(expected.size()), 20000);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    QVERIFY(pty.readFor(100).isEmpty());
    closeWindow(t);
}

void TestTerminalSend::utilityLinesKeepTheirPlace()
{
    // A utility window's line, a hex send and a typed key, one after the
    // other while the device is not reading: they leave in that order.
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    const QByteArray big = pattern(40 * 1024);
    t->SendData("AT+BTINFO?\r"); // as the FB155BC window sends
    t->SendData(big);
    t->HexSndEF()->setText(QStringLiteral("0x41 &h42"));
    t->HexSndBB()->click();
    QTest::keyClicks(t->ResEF(), QStringLiteral("k"));
    const QByteArray expected = "AT+BTINFO?\r" + big + "ABk";
    const QByteArray got = pty.read(int(expected.size()), 10000);
    QVERIFY(got == expected);
    closeWindow(t);
}

void TestTerminalSend::hexFieldTakesEitherCase_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("lower-case digits") << "1f2"
                                       << "1f2" << 0 << QByteArray("\x1F\x02", 2);
    QTest::newRow("0X") << "0X41"
                        << "0X41" << 0 << QByteArray("A");
    QTest::newRow("&H") << "&H4a"
                        << "&H4a" << 0 << QByteArray("J");
    QTest::newRow("stray x leaves the prefix's X") << "0X12x"
                                                   << "0X12" << 1 << QByteArray("\x12", 1);
}

void TestTerminalSend::hexFieldTakesEitherCase()
{
    QFETCH(QString, pasted);
    QFETCH(QString, text);
    QFETCH(int, beeps);
    QFETCH(QByteArray, sent);
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    t->HexSndEF()->setText(pasted);
    QCOMPARE(t->HexSndEF()->Text(), text);
    QCOMPARE(t->mHexSndData, text);
    QCOMPARE(kt::beepCount(), beeps);
    t->HexSndBB()->click();
    QCOMPARE(pty.read(int(sent.size())), sent);
    QVERIFY(pty.readFor(50).isEmpty());
    closeWindow(t);
}

// A key the filter refuses goes alone, from where it was typed: what was
// typed before it stays, the letters of its prefixes too, the caret where
// it was, and so do the bytes Send sends. Steps: text typed, or "<" Home,
// ">" Right.
void TestTerminalSend::refusedKeyKeepsWhatWasTyped_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("stray x after two prefixes") << QStringList{"0x41 0x42", "x"} << "0x41 0x42" << 9 << 1
                                                << QByteArray("AB");
    QTest::newRow("x after a prefix's x") << QStringList{"0x41 0x42", "<", ">", ">", "x"} << "0x41 0x42" << 2 << 1
                                          << QByteArray("AB");
    QTest::newRow("junk between 0 and x") << QStringList{"0x41", "<", ">", "z"} << "0x41" << 1 << 1
                                          << QByteArray("A");
    QTest::newRow("a digit between 0 and x") << QStringList{"0x41", "<", ">", "5"} << "0x41" << 1 << 1
                                             << QByteArray("A");
    QTest::newRow("& typed alone") << QStringList{"12", "&", "34"} << "1234" << 4 << 1 << QByteArray("\x12\x34");
    QTest::newRow("H without &") << QStringList{"&", "H41"} << "41" << 2 << 2 << QByteArray("A");
}

void TestTerminalSend::refusedKeyKeepsWhatWasTyped()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, sent);
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    kt::LineField *f = t->HexSndEF();
    for (const QString &step : steps) {
        if (step == QLatin1String("<"))
            QTest::keyClick(f, Qt::Key_Home);
        else if (step == QLatin1String(">"))
            QTest::keyClick(f, Qt::Key_Right);
        else
            QTest::keyClicks(f, step);
    }
    QTEST(f->Text(), "text");
    QTEST(f->cursorPosition(), "caret");
    QTEST(kt::beepCount(), "beeps");
    QCOMPARE(t->mHexSndData, f->Text());
    t->HexSndBB()->click();
    QCOMPARE(pty.read(int(sent.size())), sent);
    QVERIFY(pty.readFor(50).isEmpty());
    closeWindow(t);
}

// A key the filter refuses is no undo step: Ctrl+Z after it takes nothing
// else out of the text, and Send sends what the field shows.
void TestTerminalSend::refusedKeyKeepsTheHistory()
{
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    kt::LineField *f = t->HexSndEF();
    QTest::keyClicks(f, QStringLiteral("1234"));
    QTest::keyClick(f, Qt::Key_Home);
    QTest::keyClick(f, Qt::Key_Right);
    QTest::keyClicks(f, QStringLiteral("g"));
    QCOMPARE(kt::beepCount(), 1);
    QCOMPARE(f->Text(), QStringLiteral("1234"));
    // The refused key left the history as it was: the undo takes the typing
    // back, the redo brings it again, and nothing refused comes with it.
    QTest::keyClick(f, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f->Text(), QString());
    QCOMPARE(t->mHexSndData, QString());
    QTest::keyClick(f, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f->Text(), QStringLiteral("1234"));
    QCOMPARE(t->mHexSndData, QStringLiteral("1234"));
    QCOMPARE(kt::beepCount(), 1);
    t->HexSndBB()->click();
    QCOMPARE(pty.read(2), QByteArray("\x12\x34", 2));
    closeWindow(t);
}

void TestTerminalSend::showHexActsAlikeByEveryPath()
{
    SerialPorts::setPortsForTesting({});
    auto *t = new TerminalWindow;
    kt::BevelButton *b = t->ShowHexBB();
    auto hexShown = [t] { return !t->HexEF()->isHidden() && t->ResEF()->isHidden(); };
    auto textShown = [t] { return t->HexEF()->isHidden() && !t->ResEF()->isHidden(); };
    QVERIFY(textShown());

    b->click();
    QVERIFY(b->isChecked());
    QVERIFY(hexShown());
    QTest::keyClick(b, Qt::Key_Space);
    QVERIFY(!b->isChecked());
    QVERIFY(textShown());

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(b);
    QVERIFY(iface);
    QAccessibleActionInterface *actions = iface->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(b->isChecked());
    QVERIFY(hexShown());
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!b->isChecked());
    QVERIFY(textShown());
    closeWindow(t);
}

QTEST_MAIN(TestTerminalSend)
#include "tst_terminal_send.moc"
