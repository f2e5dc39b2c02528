// The MR-C3024 command-test window with a simulated controller on a
// pseudo-terminal saved as the controller port: its start state, MOVE,
// Read POS, memory reads, Send Data and templates, the reply rule as the
// user sees it, the calculator, the base menus, the port line, Port Set,
// Disconnect and closing mid-exchange.

#include "controller/ControllerLink.h"
#include "app/Module1.h"
#include "serial/SerialConnection.h"
#include "serial/SerialPorts.h"
#include "kit/Kit.h"
#include "prefs/TerminalPreferClass.h"
#include "support/SimController.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "windows/mrc/TestWindow.h"
#include "windows/mrc/core/TestWindowLogic.h"
#include "windows/shell/PortSettingWindow.h"
#include "windows/terminal/TerminalServices.h"
#include "windows/terminal/TerminalWindow.h"

#include <QGroupBox>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

using kt::test::SimController;

namespace {

ControllerLink *link()
{
    return Module1::gTw;
}

// Waits until the window's poll has ended. The wait is only a cap for a test
// that would hang: the exchanges end by their own bounds, and how long one
// takes is checked where it matters, so the cap leaves room for a busy machine.
bool pollEnds(TestWindow *w, int ms = 20000)
{
    QDeadlineTimer d(ms);
    // Processes events in 5 ms slices so the window's 10 ms poll and the serial reads can run; the
    // result is false only when the cap ran out with the poll still going.
    while (w->Timer1()->isActive() && !d.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return !w->Timer1()->isActive();
}

QString dump(const QByteArray &bytes)
{
    // Expected view texts are built with the window logic's own dump, with "\r" as line end, so
    // tests compare content rather than restate its format.
    return QString::fromLatin1(TestWindowLogic::resultDump(bytes, "\r"));
}

void chooseBase(kt::BevelButton *b, int row)
{
    // Triggers a base menu row as a user's choice: 0 Bin, 1 Oct, 2 Dec, 3 Hex.
    b->menu()->actions().at(row)->trigger();
}

} // namespace

class TestMrcWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startState();
    void layoutTable_data();
    void layoutTable();
    void singleWindowAndFreshAfterClose();
    void lockedEdges();
    void moveLines_data();
    void moveLines();
    void readPositions_data();
    void readPositions();
    void memoryReads_data();
    void memoryReads();
    void templatesAndSendData();
    void sendDataSendsNothing_data();
    void sendDataSendsNothing();
    void replyAsTheUserSeesIt_data();
    void replyAsTheUserSeesIt();
    void unsentSaysWhatHeldIt_data();
    void unsentSaysWhatHeldIt();
    void repeatStopsBehindALeftHalf();
    void droppedSendDataKeepsTheResult();
    void lateReplyNotShownForTheNextCommand();
    void slowControllerShowsTheWholeRead();
    void wirelessLongReadCompletes();
    void staleBytesAreNotTheReply();
    void portFailureEndsTheExchange();
    void silentGroupEndsReadPos();
    void calculator_data();
    void calculator();
    void baseMenus();
    void portLine_data();
    void portLine();
    void portSetThenCancel();
    void portSetMovesTheLink();
    void disconnectCloses();
    void closingMidExchange();
    void noPortOrNoLinkEndsQuietly();
    void hiddenRepeat();
    void localizedCaptions();
    void openers();

private:
    // TestWindow::instance gives the one window, building a new one when none is open; mWin tracks
    // it.
    TestWindow *open();
    // Program globals for the whole test case, set up without an App.
    std::unique_ptr<kt::test::ProgramGlobals> mGlobals;
    // A new simulated controller on a pseudo-terminal for each test.
    std::unique_ptr<SimController> mSim;
    // Goes null once the window is deleted, which cleanup and the close tests rely on.
    QPointer<TestWindow> mWin;
};

void TestMrcWindow::initTestCase()
{
    mGlobals = std::make_unique<kt::test::ProgramGlobals>(kt::test::ProgramGlobals::WithoutApp);
}

void TestMrcWindow::cleanupTestCase()
{
    mGlobals.reset();
}

void TestMrcWindow::init()
{
    // Beeps are counted per test from zero.
    kt::resetBeepCount();
    mSim = std::make_unique<SimController>();
    QVERIFY(mSim->isValid());
    // The saved port is the simulator under the name "pts-sim", connected directly (type 0), with
    // automatic disconnect on, so each exchange ends with the link closed, as most tests check.
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("pts-sim"), mSim->slavePath());
    Module1::gPref->mConnectType = 0;
    Module1::gPref->mNotAutoDisconnect = false;
}

void TestMrcWindow::cleanup()
{
    // Closes the window and any Port Set dialog, then runs their deferred deletes, so no window
    // still holds the link when its port is closed and the simulator goes.
    if (mWin)
        mWin->close();
    if (PortSettingWindow *d = PortSettingWindow::current())
        d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (link())
        link()->PortClose(true);
    // The simulator goes last, after the link has let go of its pseudo-terminal.
    mSim.reset();
}

TestWindow *TestMrcWindow::open()
{
    mWin = TestWindow::instance();
    return mWin;
}

void TestMrcWindow::startState()
{
    TestWindow *w = open();
    QCOMPARE(w->windowTitle(), QStringLiteral("MR-C3024 Command Test"));
    QCOMPARE(w->content()->size(), QSize(700, 364));
    // The default data line; templatesAndSendData sends it and expects two bytes of the external
    // EEPROM from 0x0E.
    QCOMPARE(w->InputST()->Text(), QStringLiteral("F2 0E 00 00 F2 0F 00 00 "));
    QCOMPARE(w->ReadMemEF(0)->Text(), QStringLiteral("0"));
    QCOMPARE(w->ReadMemEF(1)->Text(), QStringLiteral("10"));
    QCOMPARE(kt::textSize(w->ReadMemEF(0)), 0);
    QCOMPARE(kt::textSize(w->ReadMemEF(1)), 12);
    QCOMPARE(w->ReadMemPM()->ListIndex(), 0);
    QCOMPARE(w->ReadMemPM()->Text(), QStringLiteral("External EEPROM"));
    QCOMPARE(w->StartAddBB()->Caption(), QStringLiteral("Dec"));
    QCOMPARE(w->ReadLenBB()->Caption(), QStringLiteral("Dec"));
    // Four bases per menu, as baseMenus lists them.
    QCOMPARE(w->StartAddBB()->menu()->actions().size(), 4);
    QVERIFY(!w->G8Cb()->Value());
    QVERIFY(w->DecEF()->Text().isEmpty() && w->HexEF()->Text().isEmpty());
    QVERIFY(w->EditField1()->Text().isEmpty());
    QVERIFY(QFontInfo(w->EditField1()->font()).fixedPitch());
    QCOMPARE(QFontInfo(w->EditField1()->font()).family(), QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(QFontInfo(w->EditField1()->font()).pixelSize(), 14);
    // 33 templates, rows 0 to 32, none chosen at the start.
    QCOMPARE(w->ReadMemPM1()->ListCount(), 33);
    QCOMPARE(w->ReadMemPM1()->ListIndex(), -1);
    QCOMPARE(w->ReadMemPM1()->List(0), QStringLiteral("Extrnal EEPROM Read = F2 Lo Hi 00"));
    QCOMPARE(w->ReadMemPM1()->List(32), QStringLiteral("Reset FC"));
    // The repeat button exists but is hidden; hiddenRepeat drives it by click.
    QVERIFY(w->PushButton8()->isHidden());
    QCOMPARE(w->PushButton8()->Caption(), QStringLiteral("Repeat"));
    QCOMPARE(w->PushButton1()->Caption(), QStringLiteral("Start"));
    QCOMPARE(w->PushButton7()->Caption(), QStringLiteral("Send Data"));
    QCOMPARE(w->StaticText4()->Text(), QStringLiteral("Data:"));
    QCOMPARE(w->PortPB()->Caption(), QStringLiteral("Port Set"));
    QCOMPARE(w->PortPB1()->Caption(), QStringLiteral("Disconnect"));
    QCOMPARE(w->GroupBox1()->title(), QStringLiteral("Decimal <> Hex Calc"));
    // The tooltip's MOVE line is the first row of moveLines.
    QVERIFY(w->PushButton2()->toolTip().contains(QStringLiteral("MOVE G6B,190,  10, 75, 100, 100, 100")));
    QCOMPARE(w->PortST()->Text(), QStringLiteral("pts-sim"));
    QVERIFY(!w->Timer1()->isActive());
    // The poll ticks every 10 ms while an exchange runs.
    QCOMPARE(w->Timer1()->interval(), 10);
    // No command, step or repeat is under way.
    QVERIFY(w->mCmd.isEmpty());
    QCOMPARE(w->mStep, 0);
    QVERIFY(!w->mRepeat);
}

void TestMrcWindow::layoutTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QRect>("rect"); // in the content area, group boxes or not
    QTest::addColumn<int>("textSize");
    // Names the row after the control, with " <index>" when it is one of several, e.g. "ReadMemEF
    // 1"; index -1 marks a single control.
    auto row = [](const char *name, int index, QRect rect, int size) {
        QTest::addRow("%s%s", name, index >= 0 ? qPrintable(QStringLiteral(" %1").arg(index)) : "")
            << QString::fromLatin1(name) << index << rect << size;
    };
    row("GroupBox3", -1, {12, 286, 282, 70}, 12);
    row("PushButton2", -1, {100, 318, 61, 20}, 12);
    row("PushButton4", -1, {173, 318, 92, 20}, 12);
    row("G8Cb", -1, {29, 318, 46, 20}, 12);
    row("GroupBox2", -1, {12, 153, 282, 121}, 12);
    row("ReadMemPM", -1, {19, 182, 168, 20}, 12);
    row("ReadMemEF", 0, {145, 214, 57, 22}, 0);
    row("ReadMemEF", 1, {145, 243, 57, 22}, 12);
    row("PushButton1", -1, {209, 243, 75, 20}, 12);
    row("StaticText5", -1, {24, 217, 80, 20}, 11);
    row("StaticText6", -1, {24, 245, 80, 20}, 11);
    row("StartAddBB", -1, {110, 214, 32, 22}, 11);
    row("ReadLenBB", -1, {110, 242, 32, 22}, 11);
    row("GroupBox1", -1, {12, 50, 282, 83}, 12);
    row("DecEF", -1, {34, 98, 80, 22}, 12);
    row("HexEF", -1, {173, 98, 80, 22}, 12);
    row("StaticText1", -1, {34, 76, 100, 20}, 12);
    row("StaticText2", -1, {173, 76, 73, 20}, 12);
    row("PopupArrow1", -1, {124, 103, 10, 10}, 0);
    row("PopupArrow2", -1, {158, 103, 10, 10}, 0);
    row("EditField1", -1, {306, 182, 394, 182}, 14);
    row("InputST", -1, {306, 65, 394, 65}, 12);
    row("PushButton7", -1, {402, 141, 222, 20}, 12);
    row("StaticText3", -1, {306, 158, 88, 20}, 12);
    row("StaticText4", -1, {312, 40, 46, 20}, 12);
    row("ReadMemPM1", -1, {364, 36, 20, 20}, 12);
    row("PushButton8", -1, {41, -54, 80, 20}, 0);
    row("PortST", -1, {12, 8, 466, 20}, 14);
    row("PortPB", -1, {600, 8, 90, 20}, 12);
    row("PortPB1", -1, {490, 8, 100, 20}, 12);
}

void TestMrcWindow::layoutTable()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QRect, rect);
    QFETCH(int, textSize);
    TestWindow *w = open();
    QWidget *c = w->control(name, index);
    QVERIFY(c);
    // The control's origin is mapped into the content area, so a control inside a group box is
    // compared in the same coordinates as one outside.
    QCOMPARE(QRect(c->mapTo(w->content(), QPoint(0, 0)), c->size()), rect);
    QCOMPARE(kt::textSize(c), textSize);
}

void TestMrcWindow::singleWindowAndFreshAfterClose()
{
    TestWindow *w = open();
    w->InputST()->setText("FA");
    // State set by hand so the reopened window can be seen to start fresh.
    w->mStep = 5;
    // While open, instance returns the same window with its edits.
    QCOMPARE(TestWindow::instance(), w);
    QCOMPARE(w->InputST()->Text(), QStringLiteral("FA"));
    w->close();
    // Deletion is deferred after close; sending the posted deletes destroys the window, and the
    // QPointer goes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!mWin);
    TestWindow *again = open();
    QCOMPARE(again->InputST()->Text(), QStringLiteral("F2 0E 00 00 F2 0F 00 00 "));
    QCOMPARE(again->mStep, 0);
}

void TestMrcWindow::lockedEdges()
{
    TestWindow *w = open();
    const QRect result = w->EditField1()->geometry(), input = w->InputST()->geometry(), port = w->PortPB()->geometry(),
                start = w->PushButton1()->geometry();
    // Grows the window by 100 by 50: the result view takes both, the data line only the width, the
    // port button moves right, Start keeps its place.
    w->resize(w->width() + 100, w->height() + 50);
    // Lets the resize reach the layout before geometries are read.
    QCoreApplication::processEvents();
    QCOMPARE(w->EditField1()->geometry().size(), result.size() + QSize(100, 50));
    QCOMPARE(w->InputST()->geometry().width(), input.width() + 100);
    QCOMPARE(w->InputST()->geometry().height(), input.height());
    QCOMPARE(w->PortPB()->geometry().topLeft(), port.topLeft() + QPoint(100, 0));
    QCOMPARE(w->PushButton1()->geometry(), start);
}

void TestMrcWindow::moveLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("first"); // -1: nothing moves
    QTest::addColumn<QByteArray>("angles");
    QTest::addColumn<int>("beeps");
    // Worked example: 190, 10, 75 and three 100s become the bytes 0xBE, 0x0A, 0x4B, 0x64, 0x64,
    // 0x64, for the group whose first motor is 6.
    QTest::newRow("G6B example") << "MOVE G6B,190,  10, 75, 100, 100, 100" << 6
                                 << QByteArray("\xBE\x0A\x4B\x64\x64\x64") << 0;
    QTest::newRow("G8C") << "MOVE G8C,1,2,3,4,5,6,7,8" << 16 << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08") << 0;
    // "&h10" is read as hex 16 and 20 as decimal, so the bytes are 0x10 and 0x14.
    QTest::newRow("G24 two values") << "MOVE G24,&h10, 20" << 0 << QByteArray("\x10\x14") << 0;
    // A group with no values (the line itself is no number): refused.
    QTest::newRow("no comma") << "MOVE G8A" << -1 << QByteArray() << 1;
    // 300 is out of range: the line is refused with a beep.
    QTest::newRow("value out of range") << "MOVE G6A,300" << -1 << QByteArray() << 1;
    // No group of the table: quiet.
    QTest::newRow("blank before comma") << "MOVE G6A ,1" << -1 << QByteArray() << 0;
    QTest::newRow("leading blank") << " MOVE G6A,1" << -1 << QByteArray() << 0;
    QTest::newRow("G7A") << "MOVE G7A,1" << -1 << QByteArray() << 0;
}

void TestMrcWindow::moveLines()
{
    QFETCH(QString, line);
    QFETCH(int, first);
    QFETCH(QByteArray, angles);
    QFETCH(int, beeps);
    TestWindow *w = open();
    // Cleared first so the check below shows this click set the flag.
    link()->mMoveMotor = false;
    w->InputST()->setText(line);
    w->PushButton2()->click();
    // mCmd is set by every click, even for a line that sends nothing.
    QCOMPARE(w->mCmd, QByteArray("MOVE_MOTOR"));
    QVERIFY(link()->mMoveMotor);
    QVERIFY(!w->Timer1()->isActive()); // a move starts no poll
    if (first < 0) {
        // Gives any write time to arrive before checking none did.
        kt::test::spin(100);
        QVERIFY(mSim->received.isEmpty());
    } else {
        QTRY_COMPARE(mSim->moves.size(), 1);
        QCOMPARE(mSim->moves.at(0).first, first);
        QCOMPARE(mSim->moves.at(0).angles, angles);
        // A move has no reply: once it has gone, the port closes.
        QTRY_VERIFY(!link()->mConnected);
    }
    QCOMPARE(kt::beepCount(), beeps);
}

void TestMrcWindow::readPositions_data()
{
    QTest::addColumn<bool>("g8");
    QTest::addColumn<QByteArray>("commands");
    QTest::addColumn<int>("firstMotor");
    QTest::addColumn<QList<int>>("sizes");
    // With G8 on, 24 commands of one code and three dumps of eight positions; with it off, four
    // commands of different codes and four dumps of six.
    QTest::newRow("G8") << true << QByteArray(24, '\xD2') << 0 << QList<int>{8, 8, 8};
    QTest::newRow("G6") << false << QByteArray("\xD7\xD8\xD9\xDA") << 0 << QList<int>{6, 6, 6, 6};
}

void TestMrcWindow::readPositions()
{
    QFETCH(bool, g8);
    QFETCH(QByteArray, commands);
    QFETCH(int, firstMotor);
    QFETCH(QList<int>, sizes);
    TestWindow *w = open();
    w->EditField1()->setText("before");
    w->G8Cb()->setValue(g8);
    // Counts the link's opens and closes during the read.
    QSignalSpy connected(link(), &ControllerLink::connectedChanged);
    w->PushButton4()->click();
    QCOMPARE(w->mCmd, QByteArray("Get_MOTER"));
    QVERIFY(pollEnds(w));
    QCOMPARE(mSim->commands, commands);
    QString expect = "before";
    int m = firstMotor;
    // Expected text: what the view held, then one dump per group cut in order from the simulator's
    // positions, e.g. with G6 positions 0-5, 6-11, 12-17 and 18-23.
    for (int n : sizes) {
        expect += dump(mSim->positions.mid(m, n));
        m += n;
    }
    QCOMPARE(w->EditField1()->Text(), expect);
    // The step the exchange ends at differs by mode: 2 with G8, 7 without.
    QCOMPARE(w->mStep, g8 ? 2 : 7);
    // Opened once on demand, closed once at the end.
    QCOMPARE(connected.count(), 2);
    QVERIFY(!link()->mConnected);
    // Nothing of the exchange is left in the link's receive state.
    QVERIFY(!link()->mRcvDone && link()->mRcvData.isEmpty());
}

void TestMrcWindow::memoryReads_data()
{
    QTest::addColumn<int>("memory");
    QTest::addColumn<int>("startBase"); // menu row: 0 Bin 1 Oct 2 Dec 3 Hex
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("lengthBase");
    QTest::addColumn<QString>("length");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    // Worked rows: "10" in Hex is 16 and "3" in Dec is 3; "101" and "11" in Bin are 5 and 3; "abc"
    // in Dec gives 0 and "A" in Hex gives 10; "17" and "4" in Oct are 15 and 4.
    QTest::newRow("external hex 10") << 0 << 3 << "10" << 2 << "3" << 16 << 3;
    QTest::newRow("internal bin 101") << 1 << 0 << "101" << 0 << "11" << 5 << 3;
    QTest::newRow("sram dec abc") << 2 << 2 << "abc" << 3 << "A" << 0 << 10;
    QTest::newRow("sram oct 17") << 2 << 1 << "17" << 1 << "4" << 15 << 4;
}

void TestMrcWindow::memoryReads()
{
    QFETCH(int, memory);
    QFETCH(int, startBase);
    QFETCH(QString, start);
    QFETCH(int, lengthBase);
    QFETCH(QString, length);
    QFETCH(int, address);
    QFETCH(int, count);
    TestWindow *w = open();
    w->EditField1()->setText("old");
    w->ReadMemPM()->setListIndex(memory);
    chooseBase(w->StartAddBB(), startBase);
    chooseBase(w->ReadLenBB(), lengthBase);
    w->ReadMemEF(0)->setText(start);
    w->ReadMemEF(1)->setText(length);
    w->PushButton1()->click();
    QCOMPARE(w->mCmd, QByteArray("HEXCMD"));
    // A read starts the poll at once.
    QVERIFY(w->Timer1()->isActive());
    QVERIFY(pollEnds(w));
    // Memory row 0 reads mSim->external, row 1 internal, row 2 sram.
    const QByteArray &mem = memory == 0 ? mSim->external : memory == 1 ? mSim->internal : mSim->sram;
    QCOMPARE(w->EditField1()->Text(), dump(mem.mid(address, count)));
    const char code = memory == 0 ? '\xF2' : memory == 1 ? '\xB3' : '\xF7';
    // One request per byte read, each with the memory's own code: a read of count bytes sends
    // count commands.
    QCOMPARE(mSim->commands, QByteArray(count, code));
    // Bytes 1 and 2 of the first request carry the start address, low byte first: 16 goes as 0x10,
    // 0x00.
    QCOMPARE(quint8(mSim->received.at(1)) | (quint8(mSim->received.at(2)) << 8), address);
    QVERIFY(!link()->mConnected);
}

void TestMrcWindow::templatesAndSendData()
{
    TestWindow *w = open();
    // The data field at start reads two bytes of the external EEPROM.
    w->PushButton7()->click();
    QCOMPARE(w->mCmd, QByteArray("HEXCMD"));
    QVERIFY(pollEnds(w));
    QCOMPARE(w->EditField1()->Text(), dump(mSim->external.mid(0x0E, 2)));

    QSignalSpy change(w->ReadMemPM1(), &kt::PopupMenu::Change);
    w->ReadMemPM1()->setListIndex(2);
    QCOMPARE(w->InputST()->Text(), QStringLiteral("F7 Lo Hi 00"));
    QCOMPARE(w->ReadMemPM1()->ListIndex(), -1);
    // Choosing template 2 puts its text in the data line and sets the list back to -1, which emits
    // Change a second time.
    QCOMPARE(change.count(), 2);
    // The letters of a template are not bytes: nothing goes out, a beep.
    mSim->received.clear();
    w->PushButton7()->click();
    QCOMPARE(kt::beepCount(), 1);
    QVERIFY(!w->Timer1()->isActive());
    // Lower-case digits and line ends are accepted; the two commands go out as one byte string.
    w->InputST()->setText("f7 21 00 00\r\nD9 00 00 00 00 00 00 ");
    w->PushButton7()->click();
    QVERIFY(pollEnds(w));
    // Both replies end up in one dump: one SRAM byte from 0x21, then six positions from 12.
    QCOMPARE(w->EditField1()->Text(), dump(mSim->sram.mid(0x21, 1) + mSim->positions.mid(12, 6)));
    QCOMPARE(mSim->received, Module1::HexStrToAscStr("F7 21 00 00 D9 00 00 00 00 00 00"));

    // Template 15 fills the line; 32, the last, empties it, and 6 empties it even after typing.
    w->ReadMemPM1()->setListIndex(15);
    QCOMPARE(w->InputST()->Text(), QStringLiteral("D7 00 00 00 00 00 00 "));
    w->ReadMemPM1()->setListIndex(32);
    QCOMPARE(w->InputST()->Text(), QString());
    w->InputST()->setText("x");
    w->ReadMemPM1()->setListIndex(6);
    QCOMPARE(w->InputST()->Text(), QString());
}

void TestMrcWindow::sendDataSendsNothing_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("beeps");
    // Blank data, line ends included, is ignored quietly; text that is not bare hex byte pairs, an
    // "0x" prefix included, beeps once.
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("blanks and line ends") << "  \r\n \r" << 0;
    QTest::newRow("junk") << "zz" << 1;
    QTest::newRow("one bad digit") << "F7 0G 00 00" << 1;
    QTest::newRow("prefix") << "0xF7" << 1;
}

void TestMrcWindow::sendDataSendsNothing()
{
    QFETCH(QString, data);
    QFETCH(int, beeps);
    TestWindow *w = open();
    // Set beforehand so the check shows a refused send leaves the command as it was.
    w->mCmd = "Get_MOTER";
    w->InputST()->setText(data);
    w->PushButton7()->click();
    QCOMPARE(w->mCmd, QByteArray("Get_MOTER"));
    QVERIFY(!w->Timer1()->isActive());
    kt::test::spin(50);
    QVERIFY(mSim->received.isEmpty());
    QCOMPARE(kt::beepCount(), beeps);
}

void TestMrcWindow::replyAsTheUserSeesIt_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("split");
    QTest::addColumn<int>("delay");
    // "split" has replies arrive in pieces and "slow" answers 500 ms late; both must show the
    // whole reply, as "complete" does.
    QTest::newRow("complete") << false << false << 0;
    QTest::newRow("split") << false << true << 0;
    QTest::newRow("slow") << false << false << 500;
    QTest::newRow("silent") << true << false << 0;
}

void TestMrcWindow::replyAsTheUserSeesIt()
{
    QFETCH(bool, silent);
    QFETCH(bool, split);
    QFETCH(int, delay);
    mSim->silent = silent;
    mSim->splitReplies = split;
    mSim->delayMs = delay;
    TestWindow *w = open();
    w->ReadMemPM()->setListIndex(2);
    w->ReadMemEF(1)->setText("12");
    w->PushButton1()->click();
    // Started after the click, so the silent case measures from the request.
    kt::test::OwnClock clock;
    QVERIFY(pollEnds(w, 20000)); // the link's bound ends even a silent one
    if (silent) {
        // About a second after the request (in the process's own time: a
        // busy machine's waits for a processor do not count).
        QVERIFY2(clock.ownMs() < ControllerLink::kReplyTimeoutMs + 400, qPrintable(clock.describe()));
        // A silent controller leaves two line ends then kNoReply in place of the dump.
        QCOMPARE(w->EditField1()->Text(), "\r\r" + TestWindow::kNoReply());
    } else
        QCOMPARE(w->EditField1()->Text(), dump(mSim->sram.mid(0, 12)));
    QVERIFY(!link()->mConnected);
    // No case beeps, the silent one included.
    QCOMPARE(kt::beepCount(), 0);
}

void TestMrcWindow::unsentSaysWhatHeldIt_data()
{
    // A terminal on the controller's port has sent half an SRAM read.
    QTest::addColumn<bool>("terminalLeaves");
    QTest::newRow("the terminal stays") << false;
    QTest::newRow("the terminal left") << true;
}

void TestMrcWindow::unsentSaysWhatHeldIt()
{
    QFETCH(bool, terminalLeaves);
    TestWindow *w = open();
    ControllerLink *l = link();
    QVERIFY(l->PortOpen());
    QObject terminal;
    l->attachTerminal(&terminal);
    const QByteArray half("\xF7\x05", 2);
    // The half command reaches the simulator before the window asks for anything.
    QVERIFY(l->Send(half, &terminal));
    QTRY_COMPARE(mSim->received, half);
    if (terminalLeaves)
        l->detachTerminal(&terminal);
    w->ReadMemPM()->setListIndex(2);
    w->ReadMemEF(1)->setText("1");
    // The read cannot go out behind the half; the message tells a terminal still attached from one
    // that has left.
    w->PushButton1()->click();
    QVERIFY(pollEnds(w, 20000));
    // Nothing of the read went, and the view says why, not "no reply".
    QCOMPARE(mSim->received, half);
    QCOMPARE(w->EditField1()->Text(),
             "\r\r" + (terminalLeaves ? TestWindow::kUnsentLeft() : TestWindow::kUnsentUnfinished()));
    // A terminal finishes the command: the controller holds no half.
    QObject other;
    // The terminal that stayed finishes its own command; after it left, another one does.
    QObject *finisher = terminalLeaves ? &other : &terminal;
    QVERIFY(l->PortOpen());
    l->attachTerminal(finisher);
    QVERIFY(l->Send(QByteArray(2, '\0'), finisher));
    QTRY_COMPARE(mSim->received, half + QByteArray(2, '\0'));
    l->detachTerminal(finisher);
}

void TestMrcWindow::repeatStopsBehindALeftHalf()
{
    // A terminal sent half an SRAM read and disconnected: "Repeat" reads
    // once, says why nothing was sent, and does not read again.
    TestWindow *w = open();
    ControllerLink *l = link();
    QVERIFY(l->PortOpen());
    QObject terminal;
    l->attachTerminal(&terminal);
    const QByteArray half("\xF7\x05", 2);
    QVERIFY(l->Send(half, &terminal));
    QTRY_COMPARE(mSim->received, half);
    l->detachTerminal(&terminal);
    w->ReadMemPM()->setListIndex(2);
    w->ReadMemEF(1)->setText("1");
    QSignalSpy opened(l, &ControllerLink::connectedChanged);
    // Repeat rather than Start, so a repeating read must stop after the first refusal.
    w->PushButton8()->click();
    QVERIFY(pollEnds(w, 20000));
    QCOMPARE(w->EditField1()->Text(), "\r\r" + TestWindow::kUnsentLeft());
    // Link changes up to the refusal; none may follow.
    const int changes = opened.count();
    // 300 ms is room for many 10 ms poll ticks, and no new poll, open, byte or beep may come in
    // it.
    kt::test::spin(300);
    QVERIFY(!w->Timer1()->isActive());
    QCOMPARE(opened.count(), changes); // the port is not opened again
    QCOMPARE(mSim->received, half);
    QCOMPARE(kt::beepCount(), 0);
    // A terminal finishes the command: the controller holds no half.
    QVERIFY(l->PortOpen());
    l->attachTerminal(&terminal);
    QVERIFY(l->Send(QByteArray(2, '\0'), &terminal));
    QTRY_COMPARE(mSim->received, half + QByteArray(2, '\0'));
    l->detachTerminal(&terminal);
}

void TestMrcWindow::droppedSendDataKeepsTheResult()
{
    // A "Send Data" line without a reply waits behind a connected
    // terminal's half command; "Disconnect" drops it: one beep, and why
    // under what the result view held.
    TestWindow *w = open();
    w->ReadMemPM()->setListIndex(2);
    w->ReadMemEF(1)->setText("2");
    // A normal two-byte SRAM read first, so the view holds a result to keep.
    w->PushButton1()->click();
    QVERIFY(pollEnds(w));
    const QString before = dump(mSim->sram.mid(0, 2));
    QCOMPARE(w->EditField1()->Text(), before);
    ControllerLink *l = link();
    QVERIFY(l->PortOpen());
    QObject terminal;
    l->attachTerminal(&terminal);
    // Cleared so only bytes sent from here on are compared.
    mSim->received.clear();
    const QByteArray half("\xF7\x05", 2);
    QVERIFY(l->Send(half, &terminal));
    QTRY_COMPARE(mSim->received, half);
    w->InputST()->setText("FA");
    // Send Data waits behind the half with its poll running.
    w->PushButton7()->click();
    QVERIFY(w->Timer1()->isActive());
    // Disconnect closes the link at once, which drops the waiting line.
    w->PortPB1()->click();
    QVERIFY(!l->mConnected);
    QVERIFY(pollEnds(w));
    // The earlier result stays, with the reason on a line below it.
    QCOMPARE(w->EditField1()->Text(), before + "\r" + TestWindow::kUnsentClosed());
    QCOMPARE(kt::beepCount(), 1);
    QCOMPARE(mSim->received, half);
    // A terminal finishes the command: the controller holds no half.
    QVERIFY(l->PortOpen());
    l->attachTerminal(&terminal);
    QVERIFY(l->Send(QByteArray(2, '\0'), &terminal));
    QTRY_COMPARE(mSim->received, half + QByteArray(2, '\0'));
    l->detachTerminal(&terminal);
}

void TestMrcWindow::lateReplyNotShownForTheNextCommand()
{
    // delayNext(1, 1500) makes the first read's reply come late enough that the window gives up on
    // it, as the kNoReply check shows.
    mSim->delayNext(1, 1500);
    TestWindow *w = open();
    w->ReadMemPM()->setListIndex(2);
    w->ReadMemEF(1)->setText("1");
    w->PushButton1()->click();
    QVERIFY(pollEnds(w));
    QVERIFY(w->EditField1()->Text().endsWith(TestWindow::kNoReply()));
    // A read at 200 must show byte 200 alone, not the late byte of the first read.
    w->ReadMemEF(0)->setText("200");
    w->ReadMemEF(1)->setText("1");
    w->PushButton1()->click();
    QVERIFY(pollEnds(w));
    QCOMPARE(w->EditField1()->Text(), dump(mSim->sram.mid(200, 1)));
}

void TestMrcWindow::slowControllerShowsTheWholeRead()
{
    mSim->byteGapMs = 50; // 64 bytes take over three seconds
    TestWindow *w = open();
    w->ReadMemPM()->setListIndex(2);
    w->ReadMemEF(0)->setText("256");
    w->ReadMemEF(1)->setText("64");
    w->PushButton1()->click();
    // The cap is raised to 30 s; the whole dump is expected, so the bound on a silent reply does
    // not limit how long a read may take while bytes keep coming.
    QVERIFY(pollEnds(w, 30000));
    QCOMPARE(w->EditField1()->Text(), dump(mSim->sram.mid(256, 64)));
    // The simulator answered each of the 64 requests.
    QCOMPARE(mSim->replies, 64);
}

void TestMrcWindow::wirelessLongReadCompletes()
{
    // "via Wireless module", one byte a write; the controller behind a 9600
    // baud air link answers a read every 4 ms (its four request bytes take
    // that long), so the 1024 replies take over four seconds.
    Module1::gPref->mConnectType = 1;
    Module1::gPref->mWirelessWriteSize = 1;
    mSim->byteGapMs = 4;
    TestWindow *w = open();
    // Type 1 adds " / Wirelessly" to the port line.
    QCOMPARE(w->PortST()->Text(), QStringLiteral("pts-sim / Wirelessly"));
    w->ReadMemPM()->setListIndex(0);
    w->ReadMemEF(1)->setText("1024");
    QList<qint64> pieces;
    QObject watch; // the link outlives this test: the counting ends with it
    // Records the size of every write to the serial connection.
    connect(link()->MySerial, &SerialConnection::bytesWritten, &watch, [&](qint64 n) { pieces << n; });
    w->PushButton1()->click();
    QVERIFY(pollEnds(w, 60000));
    QCOMPARE(w->EditField1()->Text(), dump(mSim->external.mid(0, 1024)));
    // 1024 reads of four request bytes each make 4096 bytes, written one at a time as the write
    // size of 1 asks.
    QCOMPARE(mSim->received.size(), 4096);
    QCOMPARE(pieces.size(), 4096);
    QVERIFY(std::all_of(pieces.cbegin(), pieces.cend(), [](qint64 n) { return n == 1; }));
}

void TestMrcWindow::staleBytesAreNotTheReply()
{
    TestWindow *w = open();
    // A one-command exchange whose reply dump is the byte 0x77.
    w->InputST()->setText("E2 77 00");
    w->PushButton7()->click();
    QVERIFY(pollEnds(w));
    QCOMPARE(w->EditField1()->Text(), dump("\x77"));
    QVERIFY(!link()->mConnected);
    // The controller sends some 20 KB while the port is closed.
    const qsizetype sent = mSim->sendUnread(20000, '\xE2');
    // sendUnread returns how many bytes got into the closed port; at least 12000 are required for
    // the check to mean anything.
    QVERIFY2(sent >= 12000, qPrintable(QString::number(sent)));
    w->PushButton7()->click();
    QVERIFY(pollEnds(w));
    // The repeat shows the same byte: what piled up while the port was closed is not taken as the
    // reply.
    QCOMPARE(w->EditField1()->Text(), dump("\x77"));
}

void TestMrcWindow::portFailureEndsTheExchange()
{
    mSim->silent = true;
    TestWindow *w = open();
    w->ReadMemPM()->setListIndex(2);
    w->PushButton1()->click();
    // Waits until the request is on its way before pulling the device.
    QTRY_VERIFY(!mSim->received.isEmpty());
    kt::test::OwnClock clock;
    mSim->unplug();
    // At once, not after a second of silence (in the process's own time).
    QVERIFY(pollEnds(w, 20000));
    // Under 500 ms of process time, far below the bound on a silent reply.
    QVERIFY2(clock.ownMs() < 500, qPrintable(clock.describe()));
    QCOMPARE(w->EditField1()->Text(), "\r\r" + TestWindow::kPortLost());
    QVERIFY(!link()->mConnected);

    // Plugged in again: a terminal's Connect on the controller port works,
    // and so do the window's commands.
    mSim = std::make_unique<SimController>();
    const SerialPortInfo port = SerialPorts::testPort(QStringLiteral("pts-sim"), mSim->slavePath());
    Module1::gPref->mPortInfo = port;
    // Port list for the terminal's Connect, removed once it has connected.
    SerialPorts::setPortsForTesting({port});
    auto *t = new TerminalWindow;
    t->ConnectPB()->click();
    SerialPorts::clearPortsForTesting();
    // The terminal is connected through the controller link.
    QVERIFY(t->mConnected && t->mController);
    QVERIFY(link()->mConnected);
    w->ReadMemEF(1)->setText("3");
    w->PushButton1()->click();
    QVERIFY(pollEnds(w));
    QCOMPARE(w->EditField1()->Text(), dump(mSim->sram.mid(0, 3)));
    QVERIFY(link()->mConnected); // the terminal still works through it
    t->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!link()->mConnected);
}

void TestMrcWindow::silentGroupEndsReadPos()
{
    mSim->silent = true;
    TestWindow *w = open();
    w->PushButton4()->click();
    QVERIFY(pollEnds(w));
    QCOMPARE(w->mStep, 4); // no further group asked for
    QCOMPARE(w->EditField1()->Text(), "\r\r" + TestWindow::kNoReply());
    // Only the first group's command went out.
    QCOMPARE(mSim->commands, QByteArray("\xD7"));
}

void TestMrcWindow::calculator_data()
{
    QTest::addColumn<QString>("dec");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("back");
    // Results keep the low eight bits of the leading number: 256 gives 0x00, -1 gives 0xFF, "300x"
    // reads 300, which gives 44, 0x2C; text with no number reads as 0.
    QTest::newRow("65") << "65"
                        << "41"
                        << "65";
    QTest::newRow("10") << "10"
                        << "0A"
                        << "10";
    QTest::newRow("255") << "255"
                         << "FF"
                         << "255";
    QTest::newRow("empty") << ""
                           << "00"
                           << "0";
    QTest::newRow("abc") << "abc"
                         << "00"
                         << "0";
    // "&h" marks a hex number in the Dec field too.
    QTest::newRow("&hFF") << "&hFF"
                          << "FF"
                          << "255";
    QTest::newRow("256") << "256"
                         << "00"
                         << "0";
    QTest::newRow("-1") << "-1"
                        << "FF"
                        << "255";
    QTest::newRow("junk after digits") << "300x"
                                       << "2C"
                                       << "44";
}

void TestMrcWindow::calculator()
{
    QFETCH(QString, dec);
    QFETCH(QString, hex);
    QFETCH(QString, back);
    TestWindow *w = open();
    w->DecEF()->setText(dec);
    // Clicked at (5, 5), inside the 10 by 10 arrow; Dec to Hex leaves Dec as typed, and Hex to Dec
    // below leaves Hex.
    QTest::mouseClick(w->PopupArrow1(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(w->HexEF()->Text(), hex);
    QCOMPARE(w->DecEF()->Text(), dec);
    QTest::mouseClick(w->PopupArrow2(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(w->DecEF()->Text(), back);
    QCOMPARE(w->HexEF()->Text(), hex);
}

void TestMrcWindow::baseMenus()
{
    TestWindow *w = open();
    const QStringList rows = {"Binary", "Octal", "Decimal", "Hexadecimal"};
    const QStringList captions = {"Bin", "Oct", "Dec", "Hex"};
    for (kt::BevelButton *b : {w->StartAddBB(), w->ReadLenBB()}) {
        QStringList texts;
        for (QAction *a : b->menu()->actions())
            texts << a->text();
        QCOMPARE(texts, rows);
        for (int i = 0; i < 4; ++i) {
            chooseBase(b, i);
            QCOMPARE(b->Caption(), captions.at(i));
            // Readable beside the drop-down arrow, in the button's 32 pixels.
            QVERIFY(QFontMetrics(b->font()).horizontalAdvance(b->Caption()) <= b->captionRect().width());
            QVERIFY(!b->captionRect().intersects(b->arrowRect()));
        }
        // 9 is past the last row; the loop left Hex chosen, and the caption stays Hex.
        b->setMenuValue(9);
        emit b->Action();
        QCOMPARE(b->Caption(), QStringLiteral("Hex"));
    }
    w->ReadMemEF(0)->setText("12");
    // Changing base does not convert what the field holds.
    chooseBase(w->StartAddBB(), 0);
    QCOMPARE(w->ReadMemEF(0)->Text(), QStringLiteral("12"));
}

void TestMrcWindow::portLine_data()
{
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("line");
    // No saved port leaves the line empty; types 1 and 2 add their name after the port's.
    QTest::newRow("no port") << false << 0 << "";
    QTest::newRow("directly") << true << 0 << "pts-sim";
    QTest::newRow("wirelessly") << true << 1 << "pts-sim / Wirelessly";
    QTest::newRow("bluesmirf") << true << 2 << "pts-sim / BlueSMiRF";
}

void TestMrcWindow::portLine()
{
    QFETCH(bool, saved);
    QFETCH(int, type);
    QFETCH(QString, line);
    if (!saved)
        Module1::gPref->mPortInfo.reset();
    Module1::gPref->mConnectType = type;
    TestWindow *w = open();
    QCOMPARE(w->PortST()->Text(), line);
}

void TestMrcWindow::portSetThenCancel()
{
    // The dialog's port list holds the simulator alone.
    SerialPorts::setPortsForTesting({SerialPorts::testPort("pts-sim", mSim->slavePath())});
    TestWindow *w = open();
    QCOMPARE(w->PortST()->Text(), QStringLiteral("pts-sim"));
    bool shown = false;
    // A timer fires only from an event loop, so shown being set when the click returns relies on
    // the click running one while the dialog is up.
    QTimer::singleShot(0, w, [&] {
        PortSettingWindow *d = PortSettingWindow::current();
        shown = d && d->isVisible();
        if (d)
            d->CancelPB()->click();
    });
    w->PortPB()->click();
    SerialPorts::clearPortsForTesting();
    QVERIFY(shown);
    // Cancel leaves no saved port, so the line empties.
    QVERIFY(!Module1::gPref->mPortInfo);
    QCOMPARE(w->PortST()->Text(), QString());

    // OK with the wireless row stores the port and shows the type.
    SerialPorts::setPortsForTesting({SerialPorts::testPort("pts-sim", mSim->slavePath())});
    QTimer::singleShot(0, w, [&] {
        PortSettingWindow *d = PortSettingWindow::current();
        // Row 1 of the connection type list gives " / Wirelessly" after OK.
        d->ConnectTypePM()->setListIndex(1);
        d->OkPB()->click();
    });
    w->PortPB()->click();
    SerialPorts::clearPortsForTesting();
    QCOMPARE(w->PortST()->Text(), QStringLiteral("pts-sim / Wirelessly"));
}

void TestMrcWindow::portSetMovesTheLink()
{
    // "Don't disconnect automatically." keeps the link open on the
    // controller X after a Start. "Port Set" to the controller Y closes X at
    // once, and the next Start reads Y, nothing more going to X. OK on Y
    // again leaves the link open there; Cancel closes it, and Start beeps.
    SimController y;
    QVERIFY(y.isValid());
    // Y's bytes count down from 0xFF in each 256, e.g. 0xEF at 16 and 0xEE at 17, so a read from Y
    // has known contents.
    for (qsizetype i = 0; i < y.external.size(); ++i)
        y.external[i] = char(0xFF - (i & 0xFF));
    // Row 0 of the dialog's list is X, row 1 Y.
    SerialPorts::setPortsForTesting({SerialPorts::testPort("pts-sim", mSim->slavePath()),
                                     SerialPorts::testPort("pts-y", y.slavePath())});
    Module1::gPref->mNotAutoDisconnect = true;
    TestWindow *w = open();
    w->ReadMemEF(0)->setText("16");
    w->ReadMemEF(1)->setText("2");
    w->PushButton1()->click();
    QVERIFY(pollEnds(w));
    QCOMPARE(w->EditField1()->Text(), dump(mSim->external.mid(16, 2)));
    QVERIFY(link()->mConnected);
    // What X got so far; the end checks nothing more reached it.
    const QByteArray xGot = mSim->received;

    // The dialog as the user meets it: OK on a row of its list, or Cancel
    // (row -1).
    auto portSet = [w](int row) {
        // Runs once the dialog's event loop spins; with no dialog there is nothing to answer.
        QTimer::singleShot(0, w, [row] {
            PortSettingWindow *d = PortSettingWindow::current();
            if (!d)
                return;
            if (row < 0) {
                d->CancelPB()->click();
                return;
            }
            d->PortPM()->setListIndex(row);
            d->OkPB()->click();
        });
        w->PortPB()->click();
    };
    QSignalSpy linkChanges(link(), &ControllerLink::connectedChanged);
    portSet(1);
    QCOMPARE(w->PortST()->Text(), QStringLiteral("pts-y"));
    QVERIFY(!link()->mConnected);
    // Exactly one link change: the close of X.
    QCOMPARE(linkChanges.count(), 1);
    SerialConnection probe; // X is held by nothing
    // Opening X's slave side succeeds, so the link has released it.
    QVERIFY(probe.open(mSim->slavePath(), LineSettings()));
    probe.close();

    w->PushButton1()->click();
    QVERIFY(pollEnds(w));
    QCOMPARE(w->EditField1()->Text(), dump(y.external.mid(16, 2)));
    // Two bytes, two requests, all at Y.
    QCOMPARE(y.commands, QByteArray(2, '\xF2'));
    QVERIFY(link()->mConnected);

    linkChanges.clear();
    portSet(1);
    QVERIFY(link()->mConnected);
    // OK on the port already in use neither closes nor reopens the link.
    QCOMPARE(linkChanges.count(), 0);
    w->ReadMemEF(0)->setText("32");
    w->PushButton1()->click();
    QVERIFY(pollEnds(w));
    QCOMPARE(w->EditField1()->Text(), dump(y.external.mid(32, 2)));
    QCOMPARE(linkChanges.count(), 0);

    portSet(-1);
    QCOMPARE(w->PortST()->Text(), QString());
    QVERIFY(!link()->mConnected);
    QCOMPARE(kt::beepCount(), 0);
    w->PushButton1()->click();
    QVERIFY(pollEnds(w));
    // With no saved port Start beeps, and Y gets nothing beyond its four requests.
    QCOMPARE(kt::beepCount(), 1);
    QCOMPARE(y.commands, QByteArray(4, '\xF2'));
    QCOMPARE(mSim->received, xGot);
    SerialPorts::clearPortsForTesting();
}

void TestMrcWindow::disconnectCloses()
{
    Module1::gPref->mNotAutoDisconnect = true;
    TestWindow *w = open();
    w->ReadMemEF(1)->setText("1");
    w->PushButton1()->click();
    QVERIFY(pollEnds(w));
    QVERIFY(link()->mConnected); // "Don't disconnect automatically."
    w->PortPB1()->click();
    QVERIFY(!link()->mConnected);
}

void TestMrcWindow::closingMidExchange()
{
    mSim->silent = true;
    TestWindow *w = open();
    w->PushButton1()->click();
    QTRY_VERIFY(!mSim->received.isEmpty());
    // The window closes mid-read with the poll still running.
    QVERIFY(w->Timer1()->isActive());
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!mWin);
    // Closing the window returns the link to Idle at once.
    QCOMPARE(int(link()->mRcvStatus), int(ControllerLink::RcvStatus::Idle));
    // Waits past the time a late reply could still come before reusing the link.
    kt::test::spin(ControllerLink::kLateReplyMs + 100);
    mSim->silent = false;
    TestWindow *again = open();
    again->ReadMemEF(1)->setText("2");
    again->PushButton1()->click();
    QVERIFY(pollEnds(again));
    QCOMPARE(again->EditField1()->Text(), dump(mSim->external.mid(0, 2)));

    // A command given up elsewhere leaves nothing to wait for: the poll ends.
    mSim->silent = true;
    again->PushButton1()->click();
    QVERIFY(again->Timer1()->isActive());
    // Given up on the link's side with the window still polling; the poll must end within 200 ms.
    link()->cancelCommand();
    QVERIFY(pollEnds(again, 200));
}

void TestMrcWindow::noPortOrNoLinkEndsQuietly()
{
    // A saved port that will not open: each command beeps and says so
    // (Start and "Send Data" in place of their reply, the others below
    // what the view holds), never that the port failed.
    Module1::gPref->mPortInfo = SerialPorts::testPort("gone", mGlobals->home().path() + "/no-such-device");
    TestWindow *w = open();
    w->EditField1()->setText("kept");
    w->PushButton1()->click();
    QVERIFY(pollEnds(w));
    QCOMPARE(kt::beepCount(), 1);
    const QString noOpen = "\r" + TestWindow::kUnsentNoOpen();
    // noOpen starts with a line end, so Start leaves two line ends and the message, replacing
    // "kept".
    QCOMPARE(w->EditField1()->Text(), "\r" + noOpen);
    w->PushButton4()->click();
    QVERIFY(pollEnds(w));
    QCOMPARE(kt::beepCount(), 2);
    // Read POS appends its message below what the view holds.
    QCOMPARE(w->EditField1()->Text(), "\r" + noOpen + noOpen);
    w->InputST()->setText("FA");
    w->PushButton7()->click();
    QVERIFY(pollEnds(w));
    // Send Data replaces the view as Start does; its beep is the third.
    QCOMPARE(w->EditField1()->Text(), "\r" + noOpen);
    w->InputST()->setText("MOVE G6A,1");
    w->PushButton2()->click();
    // MOVE beeps too, the fourth, and appends.
    QCOMPARE(kt::beepCount(), 4);
    QCOMPARE(w->EditField1()->Text(), "\r" + noOpen + noOpen);
    QVERIFY(!w->EditField1()->Text().contains(TestWindow::kPortLost()));

    // A device gone from behind a port that still opens (a pseudo-terminal
    // whose other end closed): the same, not that the port failed.
    {
        kt::test::PtyPair pty;
        QVERIFY(pty.isValid());
        // With the master closed the slave still opens, but nothing answers.
        pty.closeMaster();
        Module1::gPref->mPortInfo = SerialPorts::testPort("hung-up", pty.slavePath());
        w->ReadMemEF(1)->setText("1");
        w->PushButton1()->click();
        QVERIFY(pollEnds(w, 10000));
        QCOMPARE(w->EditField1()->Text(), "\r" + noOpen);
        QVERIFY(!link()->mConnected);
    }

    // No port saved: a beep alone (the line at the top is empty).
    Module1::gPref->mPortInfo.reset();
    w->EditField1()->setText("kept");
    const int beeps = kt::beepCount();
    w->PushButton1()->click();
    QVERIFY(pollEnds(w));
    w->PushButton2()->click();
    // A beep each for Start and MOVE, and the view keeps its text.
    QCOMPARE(kt::beepCount(), beeps + 2);
    QCOMPARE(w->EditField1()->Text(), QStringLiteral("kept"));

    // No link at all: nothing happens, nothing ends the program.
    ControllerLink *l = Module1::gTw;
    // With no link every command returns without effect; the link is put back for cleanup and the
    // tests after.
    Module1::gTw = nullptr;
    w->PushButton1()->click();
    w->PushButton4()->click();
    w->PushButton2()->click();
    w->PushButton7()->click();
    w->PortPB1()->click();
    // Data arriving without a link must also do nothing.
    w->MyDataAvailable();
    QVERIFY(pollEnds(w));
    Module1::gTw = l;
}

void TestMrcWindow::hiddenRepeat()
{
    TestWindow *w = open();
    w->ReadMemPM()->setListIndex(2);
    w->ReadMemEF(0)->setText("10");
    chooseBase(w->StartAddBB(), 3); // the repeated read ignores the base
    w->ReadMemEF(1)->setText("1");
    w->PushButton8()->click();
    // While repeating, the button reads Stop and Start is disabled.
    QCOMPARE(w->PushButton8()->Caption(), QStringLiteral("Stop"));
    QVERIFY(!w->PushButton1()->isEnabled());
    QVERIFY(w->mRepeat);
    // At least three reads have gone before Stop.
    QTRY_VERIFY(mSim->commands.size() >= 3);
    w->PushButton8()->click();
    QCOMPARE(w->PushButton8()->Caption(), QStringLiteral("Repeat"));
    QVERIFY(w->PushButton1()->isEnabled());
    QVERIFY(pollEnds(w));
    const qsizetype n = mSim->commands.size();
    // No read follows after Stop.
    kt::test::spin(100);
    QCOMPARE(mSim->commands.size(), n);
    // The view holds byte 10 only: in Hex "10" would have been 16.
    QCOMPARE(w->EditField1()->Text(), dump(mSim->sram.mid(10, 1)));
}

void TestMrcWindow::localizedCaptions()
{
    class Tr : public QTranslator {
    public:
        bool isEmpty() const override { return false; }
        QString translate(const char *c, const char *s, const char *, int) const override
        {
            // Translates kPortSet in context TestWindow alone; everything else falls back to the
            // source text.
            return QByteArray(c) == "TestWindow" && QByteArray(s) == "kPortSet" ? QStringLiteral("Réglage") : QString();
        }
    } tr;
    // Installed before the window is built, so its captions come from the translator; removed
    // after the check.
    QCoreApplication::installTranslator(&tr);
    TestWindow *w = open();
    QCOMPARE(w->PortPB()->Caption(), QStringLiteral("Réglage"));
    // A key the translator lacks keeps its English caption.
    QCOMPARE(w->PortPB1()->Caption(), QStringLiteral("Disconnect"));
    QCoreApplication::removeTranslator(&tr);
}

void TestMrcWindow::openers()
{
    // Utility > "MR-C3024" and a terminal's button reach the one window,
    // bound to no terminal.
    TerminalServices::showMrcWindow();
    mWin = TestWindow::current();
    QVERIFY(mWin);
    QVERIFY(mWin->isVisible());
    auto *t = new TerminalWindow;
    mWin->InputST()->setText("kept");
    // The terminal's button brings back the open window with its edits, not a new one.
    t->MrcUtilBB()->click();
    QCOMPARE(TestWindow::current(), mWin.data());
    QCOMPARE(mWin->InputST()->Text(), QStringLiteral("kept"));
    t->close();
    mWin->close();
    // Both windows are deleted before the next button, which must build a fresh window with the
    // default data line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *t2 = new TerminalWindow;
    t2->MrcUtilBB()->click();
    mWin = TestWindow::current();
    QVERIFY(mWin);
    QCOMPARE(mWin->InputST()->Text(), QStringLiteral("F2 0E 00 00 F2 0F 00 00 "));
    t2->close();
}

QTEST_MAIN(TestMrcWindow)
#include "tst_mrc_window.moc"
