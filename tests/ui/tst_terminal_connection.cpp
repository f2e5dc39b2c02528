// The terminal window's layout and its serial connection, over
// pseudo-terminal pairs handed to the window through the port-list seam:
// design-time values, locked edges, connect/disconnect with the line
// settings, refusals with their beep, a device that goes away, and the
// routing through the controller link on the saved controller port.
#include <QtTest>

#include "controller/ControllerLink.h"
#include "app/Module1.h"
#include "prefs/TerminalPreferClass.h"
#include "serial/SerialPorts.h"
#include "kit/Kit.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "windows/shell/PortSettingWindow.h"
#include "windows/terminal/TerminalWindow.h"

#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using kt::test::PtyPair;
using kt::test::cpuSeconds;
using kt::test::idleLoop;
using kt::test::closeWindow;
using kt::test::ptyName;

namespace {

void givePorts(const QList<const PtyPair *> &ptys)
{
    QList<SerialPortInfo> list;
    for (const PtyPair *p : ptys)
        list << SerialPorts::testPort(ptyName(*p), p->slavePath());
    SerialPorts::setPortsForTesting(list);
}

QRect rectOf(QWidget *w)
{
    return w->geometry();
}

// What a control shows, in one line: a label's or button's text, a popup's
// rows joined by "|" with the selected row after "@".
QString shownText(QWidget *w)
{
    if (auto *pm = qobject_cast<kt::PopupMenu *>(w)) {
        QStringList rows;
        for (int i = 0; i < pm->ListCount(); ++i)
            rows << pm->List(i);
        return rows.join(QLatin1Char('|')) + QLatin1Char('@') + QString::number(pm->ListIndex());
    }
    if (auto *l = qobject_cast<kt::Label *>(w))
        return l->Text();
    if (auto *b = qobject_cast<kt::BevelButton *>(w))
        return b->Caption();
    if (auto *b = qobject_cast<kt::PushButton *>(w))
        return b->Caption();
    if (auto *b = qobject_cast<kt::CheckBox *>(w))
        return b->Caption();
    return QStringLiteral("?");
}

// Answers the terminal's localized keys with marked texts, as a translation
// file would.
class MarkingTranslator : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (QByteArray(context) != "TerminalWindow")
            return QString();
        return QStringLiteral("<") + QString::fromUtf8(sourceText) + QStringLiteral(">");
    }
};

} // namespace

class TestTerminalConnection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void designTimeValues();
    void designTimeTexts_data();
    void designTimeTexts();
    void localizedTextsByKey();
    void lockedEdgesAt800x700();
    void minimumSizeAndNoMaximize();

    void connectWriteDisconnect();
    void portListInSystemOrder();
    void vanishedPortBeeps();
    void noPortsBeepsOnce();
    void secondTerminalOnSamePortIsRefused();
    void unsupportedSettingsAreRefused_data();
    void unsupportedSettingsAreRefused();
    void xonAndCtsTogether();
    void pausedLineGoesOnOnlyAtXon();
    void dtrOnDeviceWithoutModemLines();
    void scanWhileConnectedKeepsTheConnection();
    void unplugLeavesTerminalIdleAndDisconnected();

    void connectThroughTheLink();
    void linkRefusalIsQuiet();
    void firstPortIsSavedWithLinkConnected();
    void otherPortWhileConnectedThroughLink_data();
    void otherPortWhileConnectedThroughLink();
    void controllerPortWhileConnectedOnOwnPort();
    void linkClosedElsewhere();
    void twoTerminalsOnTheControllerPort();
    void disconnectShowsWhatTheDriverHeld_data();
    void disconnectShowsWhatTheDriverHeld();
    void linkRefusesASendWithABeep();
    void portSetWhileTheLinkIsOpen_data();
    void portSetWhileTheLinkIsOpen();
    void terminalJoinsOnlyOnTheLinksPort();

private:
    void saveControllerPort(const PtyPair &p);
    // Terminal A connects to the saved controller port `ctrl`, then B picks
    // the same port and joins the link's connection.
    std::pair<TerminalWindow *, TerminalWindow *> twoTerminalsOnTheLink(const PtyPair &ctrl);

    std::unique_ptr<kt::test::ProgramGlobals> mGlobals;
};

void TestTerminalConnection::initTestCase()
{
    mGlobals = std::make_unique<kt::test::ProgramGlobals>(kt::test::ProgramGlobals::WithoutApp);
}

void TestTerminalConnection::cleanupTestCase()
{
    mGlobals.reset();
}

void TestTerminalConnection::saveControllerPort(const PtyPair &p)
{
    Module1::gPref->mPortInfo = SerialPorts::testPort(ptyName(p), p.slavePath());
}

std::pair<TerminalWindow *, TerminalWindow *> TestTerminalConnection::twoTerminalsOnTheLink(const PtyPair &ctrl)
{
    givePorts({&ctrl});
    saveControllerPort(ctrl);
    auto *a = new TerminalWindow;
    auto *b = new TerminalWindow;
    a->ConnectPB()->click();
    b->PortPM()->setListIndex(0);
    return {a, b};
}

void TestTerminalConnection::init()
{
    kt::resetBeepCount();
}

void TestTerminalConnection::cleanup()
{
    Module1::gTw->PortClose(true);
    Module1::gPref->mPortInfo.reset();
    Module1::gPref->mNotAutoDisconnect = false;
    SerialPorts::clearPortsForTesting();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestTerminalConnection::designTimeValues()
{
    PtyPair a, b;
    givePorts({&a, &b});
    auto *t = new TerminalWindow;
    QCOMPARE(t->windowTitle(), QStringLiteral("Terminal"));
    QCOMPARE(t->content()->size(), QSize(480, 525));
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Connect"));
    QCOMPARE(t->PushButton1()->Caption(), QStringLiteral("Scan"));
    QCOMPARE(t->ShowHexBB()->Caption(), QStringLiteral("Show Hex"));
    QVERIFY(!t->ShowHexBB()->Value());
    QCOMPARE(t->ShowHexBB()->kind(), kt::BevelButton::ToggleKind);
    QCOMPARE(t->HexSndBB()->Caption(), QStringLiteral("Send"));
    QVERIFY(!t->HexSndBB()->isEnabled());
    QVERIFY(t->ResEF()->Text().isEmpty());
    QVERIFY(t->ResEF()->isVisible());
    QVERIFY(!t->HexEF()->isVisible());
    QVERIFY(t->HexEF()->isReadOnly());
    QCOMPARE(t->BaudPM()->Text(), QStringLiteral("9600"));
    QCOMPARE(t->BaudPM()->ListCount(), 14);
    QCOMPARE(t->BaudPM()->List(13), QStringLiteral("921600"));
    QCOMPARE(t->BitsPM()->Text(), QStringLiteral("8"));
    QCOMPARE(t->ParityPM()->Text(), QStringLiteral("No"));
    QCOMPARE(t->StopPM()->Text(), QStringLiteral("1"));
    QVERIFY(!t->XonCB()->Value() && !t->CtsCB()->Value() && !t->DtrCB()->Value());
    QCOMPARE(t->EOLCodePM()->ListIndex(), 0);
    QCOMPARE(t->EOLCodePM()->Text(), QStringLiteral("&hD+&hA"));
    QCOMPARE(t->EOLCodePM()->List(2), QStringLiteral("&hA"));
    QCOMPARE(t->mReturnCode, QByteArray("\r\n"));
    QVERIFY(t->mData.isEmpty());
    QVERIFY(!t->mConnected && !t->mController);
    QVERIFY(!t->mRbtw && !t->mBSmw && !t->mFb155w);
    // The port list is filled when the popup opens, the first port chosen.
    QCOMPARE(t->PortPM()->ListCount(), 2);
    QCOMPARE(t->PortPM()->ListIndex(), 0);
    QCOMPARE(t->PortPM()->Text(), ptyName(a));
    // Captions and sizes of the remaining controls.
    QCOMPARE(t->BevelButton1()->Caption(), QStringLiteral("Clear"));
    QCOMPARE(t->RbtUtilBB()->Caption(), QStringLiteral("RBT-001"));
    QCOMPARE(t->MrcUtilBB()->Caption(), QStringLiteral("MR-C3024"));
    QCOMPARE(t->SMiRfUtilBB()->Caption(), QStringLiteral("BlueSMiRF"));
    QCOMPARE(t->CalcUtilBB()->Caption(), QStringLiteral("2/10/16"));
    QCOMPARE(t->FB155BCUtilBB()->Caption(), QStringLiteral("FBXXX"));
    QCOMPARE(t->StaticText2()->Text(), QStringLiteral("Baud: "));
    QVERIFY(t->StaticText6()->Underline());
    QCOMPARE(kt::textSize(t->ResEF()), 11);
    QCOMPARE(kt::textSize(t->PortPM()), 12);
    QCOMPARE(kt::textSize(t->BaudPM()), 10);
    QCOMPARE(kt::textSize(t->EOLCodePM()), 11);
    // Timers: off, with their periods.
    QVERIFY(!t->HexTimer()->isActive());
    QCOMPARE(t->HexTimer()->interval(), 500);
    QVERIFY(!t->RecieveTimer()->isActive());
    QCOMPARE(t->RecieveTimer()->interval(), 20);
    // The hex view has taken the text view's place; the combo box is never seen.
    QCOMPARE(rectOf(t->HexEF()), QRect(0, 160, 480, 335));
    QCOMPARE(rectOf(t->ResEF()), QRect(0, 160, 480, 335));
    QVERIFY(rectOf(t->ComboBox1()).bottom() < 0);
    QCOMPARE(t->ComboBox1()->currentText(), QStringLiteral("9600"));
    // Labels and bevel buttons take no focus.
    QCOMPARE(t->ShowHexBB()->focusPolicy(), Qt::NoFocus);
    closeWindow(t);
}

void TestTerminalConnection::designTimeTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("align"); // labels: 0 left, 2 right; -1 otherwise
    QTest::addColumn<bool>("underline");
    const auto row = [](const char *name, const char *text, int size, int align = -1, bool under = false) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text) << size << align << under;
    };
    row("StaticText1", "bps", 10, 0);
    row("StaticText2", "Baud: ", 10, 2);
    row("StaticText3", "Bits: ", 10, 2);
    row("StaticText4", "Parity: ", 10, 2);
    row("StaticText5", "Stop Bits: ", 10, 2);
    row("StaticText6", "Hex:", 11, 2, true);
    row("StaticText7", "Util:", 11, 2, true);
    row("BaudPM", "2400|4800|7200|9600|14400|19200|28800|38400|57600|76800|115200|230400|460800|921600@3", 10);
    row("BitsPM", "5|6|7|8@3", 10);
    row("ParityPM", "No|Odd|Even@0", 10);
    row("StopPM", "1|1.5|2@0", 10);
    row("EOLCodePM", "&hD+&hA|&hD|&hA@0", 11);
    row("XonCB", "XON", 10);
    row("CtsCB", "CTS", 10);
    row("DtrCB", "DTR", 10);
    row("ConnectPB", "Connect", 11);
    row("PushButton1", "Scan", 11);
    row("BevelButton1", "Clear", 10);
    row("ShowHexBB", "Show Hex", 10);
    row("HexSndBB", "Send", 10);
    row("RbtUtilBB", "RBT-001", 10);
    row("MrcUtilBB", "MR-C3024", 10);
    row("SMiRfUtilBB", "BlueSMiRF", 10);
    row("CalcUtilBB", "2/10/16", 10);
    row("FB155BCUtilBB", "FBXXX", 10);
}

void TestTerminalConnection::designTimeTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(int, align);
    QFETCH(bool, underline);
    givePorts({});
    auto *t = new TerminalWindow;
    QWidget *w = t->findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(shownText(w), text);
    QCOMPARE(kt::textSize(w), size);
    if (auto *l = qobject_cast<kt::Label *>(w)) {
        const Qt::Alignment h = l->alignment() & Qt::AlignHorizontal_Mask;
        QCOMPARE(h & (align == 2 ? Qt::AlignRight : Qt::AlignLeft), align == 2 ? Qt::AlignRight : Qt::AlignLeft);
        QCOMPARE(l->Underline(), underline);
    }
    closeWindow(t);
}

void TestTerminalConnection::localizedTextsByKey()
{
    // Each caption is looked up under its own key; the title never is.
    PtyPair pty;
    givePorts({&pty});
    MarkingTranslator tr;
    QCoreApplication::installTranslator(&tr);
    auto *t = new TerminalWindow;
    QCOMPARE(t->windowTitle(), QStringLiteral("Terminal"));
    QCOMPARE(TerminalWindow::kTitleTerminal(), QStringLiteral("<kTitleTerminal>"));
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("<kConnect>"));
    QCOMPARE(t->PushButton1()->Caption(), QStringLiteral("<kScan>"));
    QCOMPARE(t->ShowHexBB()->Caption(), QStringLiteral("<kShowHex>"));
    QCOMPARE(t->HexSndBB()->Caption(), QStringLiteral("<kHexSend>"));
    t->ConnectPB()->click();
    QVERIFY(t->mConnected);
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("<kDisconnect>"));
    t->ConnectPB()->click();
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("<kConnect>"));
    QCoreApplication::removeTranslator(&tr);
    closeWindow(t);
}

void TestTerminalConnection::lockedEdgesAt800x700()
{
    givePorts({});
    auto *t = new TerminalWindow;
    const QSize frame = t->size() - t->content()->size();
    t->resize(QSize(800, 700) + frame);
    QTRY_COMPARE(t->content()->size(), QSize(800, 700));
    const struct {
        QWidget *w;
        QRect r;
    } expected[] = {
        {t->ResEF(), {0, 160, 800, 510}},
        {t->HexEF(), {0, 160, 800, 510}},
        {t->PortPM(), {10, 10, 620, 20}},
        {t->ConnectPB(), {714, 10, 80, 20}},
        {t->PushButton1(), {639, 10, 68, 20}},
        {t->XonCB(), {639, 38, 50, 20}},
        {t->CtsCB(), {639, 58, 50, 20}},
        {t->DtrCB(), {639, 78, 50, 20}},
        {t->ShowHexBB(), {732, 105, 60, 18}},
        {t->HexSndBB(), {732, 135, 60, 18}},
        {t->CalcUtilBB(), {656, 105, 70, 18}},
        {t->HexSndEF(), {40, 133, 686, 22}},
        {t->Separator1(), {0, 98, 800, 4}},
        {t->Separator2(), {0, 125, 800, 4}},
        {t->BevelButton1(), {3, 678, 50, 18}},
        {t->EOLCodePM(), {59, 676, 120, 16}},
        // Controls with no lock, or left only, stay where they are.
        {t->BaudPM(), {50, 45, 80, 20}},
        {t->StopPM(), {207, 71, 50, 20}},
        {t->StaticText6(), {4, 136, 30, 20}},
        {t->RbtUtilBB(), {175, 105, 55, 18}},
        {t->MrcUtilBB(), {45, 105, 65, 18}},
        {t->SMiRfUtilBB(), {110, 105, 65, 18}},
        {t->FB155BCUtilBB(), {230, 105, 60, 18}},
    };
    for (const auto &e : expected)
        QVERIFY2(rectOf(e.w) == e.r,
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                .arg(e.w->objectName())
                                .arg(e.w->x())
                                .arg(e.w->y())
                                .arg(e.w->width())
                                .arg(e.w->height())));
    QVERIFY(rectOf(t->ComboBox1()).bottom() < 0);
    closeWindow(t);
}

void TestTerminalConnection::minimumSizeAndNoMaximize()
{
    givePorts({});
    auto *t = new TerminalWindow;
    QVERIFY(!(t->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(t->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(t->windowFlags() & Qt::WindowCloseButtonHint);
    t->resize(100, 100);
    QTRY_VERIFY(t->content()->width() >= 350 && t->content()->height() >= 350);
    QTest::qWait(20); // and it stays so
    QVERIFY(t->content()->width() >= 350);
    QVERIFY(t->content()->height() >= 350);
    closeWindow(t);
}

void TestTerminalConnection::connectWriteDisconnect()
{
    PtyPair pty;
    givePorts({&pty});
    auto *t = new TerminalWindow;
    t->BaudPM()->setListIndex(10); // 115200
    t->StopPM()->setListIndex(2);  // 2 stop bits
    t->XonCB()->setValue(true);
    t->ConnectPB()->click();
    QVERIFY(t->mConnected);
    QVERIFY(!t->mController);
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Disconnect"));
    QCOMPARE(kt::beepCount(), 0);
    QSerialPort *port = t->MySerial()->port();
    QCOMPARE(port->baudRate(), 115200);
    QCOMPARE(port->dataBits(), QSerialPort::Data8);
    QCOMPARE(port->parity(), QSerialPort::NoParity);
    QCOMPARE(port->stopBits(), QSerialPort::TwoStop);
    QCOMPARE(port->flowControl(), QSerialPort::SoftwareControl);

    // Settings changed while connected wait for the next opening.
    t->BaudPM()->setListIndex(13);
    QCOMPARE(port->baudRate(), 115200);

    t->SendData("hello\r\n");
    QCOMPARE(pty.read(7), QByteArray("hello\r\n"));

    t->ConnectPB()->click();
    QVERIFY(!t->mConnected);
    QVERIFY(!t->MySerial()->isOpen());
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Connect"));
    t->SendData("late");
    QVERIFY(pty.readFor(100).isEmpty());

    // The next opening takes the settings shown now.
    t->ConnectPB()->click();
    QVERIFY(t->mConnected);
    QCOMPARE(port->baudRate(), 921600);
    closeWindow(t);
    // Closing the window closed the port: a new opening succeeds.
    SerialConnection probe;
    QVERIFY(probe.open(pty.slavePath(), LineSettings()));
}

void TestTerminalConnection::portListInSystemOrder()
{
    PtyPair a, b, c;
    givePorts({&c, &a, &b});
    auto *t = new TerminalWindow;
    QCOMPARE(t->PortPM()->ListCount(), 3);
    QCOMPARE(t->PortPM()->List(0), ptyName(c));
    QCOMPARE(t->PortPM()->List(1), ptyName(a));
    QCOMPARE(t->PortPM()->List(2), ptyName(b));
    // "Scan" rebuilds the list and chooses the first port again.
    t->PortPM()->setListIndex(2);
    givePorts({&b});
    t->PushButton1()->click();
    QCOMPARE(t->PortPM()->ListCount(), 1);
    QCOMPARE(t->PortPM()->Text(), ptyName(b));
    closeWindow(t);
}

void TestTerminalConnection::vanishedPortBeeps()
{
    PtyPair pty;
    givePorts({&pty});
    auto *t = new TerminalWindow;
    // The port went away since the list was made.
    SerialPorts::setPortsForTesting({});
    t->ConnectPB()->click();
    QCOMPARE(kt::beepCount(), 1);
    QVERIFY(!t->mConnected);
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Connect"));

    // Listed, but its device is gone.
    SerialPorts::setPortsForTesting({SerialPorts::testPort("ghost", "/dev/kt-no-such-device")});
    t->PushButton1()->click();
    t->ConnectPB()->click();
    QCOMPARE(kt::beepCount(), 2);
    QVERIFY(!t->mConnected);
    QVERIFY(!t->MySerial()->isOpen());
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Connect"));
    closeWindow(t);
}

void TestTerminalConnection::noPortsBeepsOnce()
{
    givePorts({});
    auto *t = new TerminalWindow;
    QCOMPARE(t->PortPM()->ListCount(), 0);
    QCOMPARE(t->PortPM()->ListIndex(), -1);
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Connect"));
    t->ConnectPB()->click();
    QCOMPARE(kt::beepCount(), 1);
    QVERIFY(!t->mConnected);
    closeWindow(t);
}

void TestTerminalConnection::secondTerminalOnSamePortIsRefused()
{
    PtyPair pty;
    givePorts({&pty});
    auto *first = new TerminalWindow;
    auto *second = new TerminalWindow;
    first->ConnectPB()->click();
    QVERIFY(first->mConnected);
    second->ConnectPB()->click();
    QVERIFY(!second->mConnected);
    QCOMPARE(second->ConnectPB()->Caption(), QStringLiteral("Connect"));
    QCOMPARE(kt::beepCount(), 1);
    // The first still works.
    first->SendData("still here");
    QCOMPARE(pty.read(10), QByteArray("still here"));
    closeWindow(second);
    closeWindow(first);
}

void TestTerminalConnection::unsupportedSettingsAreRefused_data()
{
    QTest::addColumn<int>("stopRow");
    QTest::addColumn<bool>("xon");
    QTest::addColumn<bool>("cts");
    QTest::addColumn<int>("bitsRow");
    QTest::addColumn<int>("parityRow");
    QTest::newRow("1.5 stop bits") << 1 << false << false << 3 << 0;
    QTest::newRow("1.5 stop bits, 7 bits, odd parity") << 1 << false << false << 2 << 1;
}

void TestTerminalConnection::unsupportedSettingsAreRefused()
{
    QFETCH(int, stopRow);
    QFETCH(bool, xon);
    QFETCH(bool, cts);
    QFETCH(int, bitsRow);
    QFETCH(int, parityRow);
    PtyPair pty;
    givePorts({&pty});
    auto *t = new TerminalWindow;
    t->StopPM()->setListIndex(stopRow);
    t->XonCB()->setValue(xon);
    t->CtsCB()->setValue(cts);
    t->BitsPM()->setListIndex(bitsRow);
    t->ParityPM()->setListIndex(parityRow);
    t->ConnectPB()->click();
    QCOMPARE(kt::beepCount(), 1);
    QVERIFY(!t->mConnected);
    QVERIFY(!t->MySerial()->isOpen());
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Connect"));
    // Back to settings the platform can apply: the port opens.
    t->StopPM()->setListIndex(0);
    t->CtsCB()->setValue(false);
    t->BitsPM()->setListIndex(3);
    t->ParityPM()->setListIndex(0);
    t->ConnectPB()->click();
    QVERIFY(t->mConnected);
    QCOMPARE(kt::beepCount(), 1);
    closeWindow(t);
}

void TestTerminalConnection::xonAndCtsTogether()
{
    PtyPair pty;
    givePorts({&pty});
    auto *t = new TerminalWindow;
    t->XonCB()->setValue(true);
    t->CtsCB()->setValue(true);
    t->ConnectPB()->click();
    QVERIFY(t->mConnected);
    QCOMPARE(kt::beepCount(), 0);
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Disconnect"));
    // The tty carries both flow controls.
    termios tio{};
    QCOMPARE(::tcgetattr(pty.slaveFd(), &tio), 0);
    QVERIFY(tio.c_cflag & CRTSCTS);
    QVERIFY(tio.c_iflag & IXON);
    QVERIFY(tio.c_iflag & IXOFF);
    t->SendData("both");
    QCOMPARE(pty.read(4), QByteArray("both"));
    // The next Connect with CTS alone takes XON/XOFF off again.
    t->ConnectPB()->click();
    t->XonCB()->setValue(false);
    t->ConnectPB()->click();
    QVERIFY(t->mConnected);
    QCOMPARE(::tcgetattr(pty.slaveFd(), &tio), 0);
    QVERIFY(tio.c_cflag & CRTSCTS);
    QVERIFY(!(tio.c_iflag & (IXON | IXOFF)));
    closeWindow(t);
}

void TestTerminalConnection::pausedLineGoesOnOnlyAtXon()
{
    // "XON" ticked: the device pauses the line with XOFF and prints a line
    // of its own meanwhile. The terminal shows the line and sends nothing
    // until the device's XON; then everything it waited with arrives.
    PtyPair pty;
    givePorts({&pty});
    auto *t = new TerminalWindow;
    t->XonCB()->setValue(true);
    t->ConnectPB()->click();
    QVERIFY(t->mConnected);
    QVERIFY(pty.write(QByteArray(1, '\x13')));
    auto held = [&] {
        pollfd p{pty.slaveFd(), POLLOUT, 0};
        return ::poll(&p, 1, 0) == 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(held(), 10000);
    QByteArray data;
    for (int i = 0; i < 200 * 1024; ++i)
        data += char(i * 31 % 253);
    t->SendData(data);
    t->SendData("typed");
    data += "typed";
    QVERIFY(pty.write("device busy\r\n"));
    QTRY_COMPARE(t->mData, QByteArray("device busy\r\n"));
    QVERIFY(pty.readFor(300).isEmpty());
    QCOMPARE(t->MySerial()->takenTotal(), 0);
    QVERIFY(held());

    QVERIFY(pty.write(QByteArray(1, '\x11')));
    const QByteArray got = pty.read(int(data.size()), 20000);
    QCOMPARE(got.size(), data.size());
    QVERIFY(got == data);
    QVERIFY(t->mConnected);
    QCOMPARE(t->mData, QByteArray("device busy\r\n"));
    QCOMPARE(kt::beepCount(), 0);
    closeWindow(t);
}

void TestTerminalConnection::dtrOnDeviceWithoutModemLines()
{
    PtyPair pty;
    givePorts({&pty});
    auto *t = new TerminalWindow;
    t->DtrCB()->setValue(true);
    t->ConnectPB()->click();
    QVERIFY(t->mConnected);
    QCOMPARE(kt::beepCount(), 0);
    t->SendData("dtr");
    QCOMPARE(pty.read(3), QByteArray("dtr"));
    QVERIFY(pty.write("ok"));
    QTRY_COMPARE(t->mData, QByteArray("ok"));
    QVERIFY(t->mConnected);
    closeWindow(t);
}

void TestTerminalConnection::scanWhileConnectedKeepsTheConnection()
{
    PtyPair a, b;
    givePorts({&a});
    auto *t = new TerminalWindow;
    t->ConnectPB()->click();
    QVERIFY(t->mConnected);
    givePorts({&b, &a});
    t->PushButton1()->click();
    QCOMPARE(t->PortPM()->Text(), ptyName(b));
    // Neither closed nor reopened: still connected on the first port.
    QVERIFY(t->mConnected);
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Disconnect"));
    t->SendData("A");
    QCOMPARE(a.read(1), QByteArray("A"));
    closeWindow(t);
}

void TestTerminalConnection::unplugLeavesTerminalIdleAndDisconnected()
{
    PtyPair pty;
    givePorts({&pty});
    auto *t = new TerminalWindow;
    t->ConnectPB()->click();
    QVERIFY(t->mConnected);
    QVERIFY(pty.write("before"));
    QTRY_COMPARE(t->mData, QByteArray("before"));

    pty.closeMaster();
    pty.closeSlaveKeeper();
    QTRY_VERIFY(!t->mConnected);
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Connect"));
    QVERIFY(!t->MySerial()->isOpen());
    QCOMPARE(kt::beepCount(), 1);

    const double before = cpuSeconds();
    idleLoop(1000);
    const double used = cpuSeconds() - before;
    QVERIFY2(used < 0.2, qPrintable(QStringLiteral("%1 s of CPU in the second after the unplug").arg(used)));
    QCOMPARE(kt::beepCount(), 1);

    // The buffer and view keep what they hold, and the window still answers.
    QCOMPARE(t->mData, QByteArray("before"));
    QCOMPARE(t->ResEF()->Text(), QStringLiteral("before"));
    QTest::keyClick(t->ResEF(), Qt::Key_X);
    QCOMPARE(t->mData, QByteArray("beforex"));
    t->SendData("nowhere");
    closeWindow(t);
}

void TestTerminalConnection::connectThroughTheLink()
{
    PtyPair ctrl, other;
    givePorts({&ctrl, &other});
    saveControllerPort(ctrl);
    auto *t = new TerminalWindow;
    // The first port is the controller port; the link is not connected.
    QVERIFY(t->mController);
    QVERIFY(!t->mConnected);
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Connect"));

    t->ConnectPB()->click();
    QVERIFY(t->mController);
    QVERIFY(t->mConnected);
    QVERIFY(Module1::gTw->mConnected);
    QVERIFY(Module1::gTw->connectedST());
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Disconnect"));
    QVERIFY(!t->MySerial()->isOpen());

    t->SendData("via link");
    QCOMPARE(ctrl.read(8), QByteArray("via link"));
    QCOMPARE(Module1::gTw->mCmd, QByteArray("TerminalCommand"));
    QCOMPARE(Module1::gTw->mTw.data(), t);
    // The controller's reply shows as any received data.
    QVERIFY(ctrl.write("reply\r"));
    QTRY_VERIFY(t->mData.endsWith("reply\r"));
    // An exchange of the MR-C3024 window ends without closing the port
    // this terminal works through.
    Module1::gTw->ReadSRAM(0, 1);
    QCOMPARE(ctrl.read(4), QByteArray("\xF7\0\0\0", 4));
    QVERIFY(ctrl.write("\x42"));
    QTRY_VERIFY(Module1::gTw->mRcvDone);
    QCOMPARE(Module1::gTw->mRcvData, QByteArray("\x42"));
    Module1::gTw->PortClose(false);
    QVERIFY(Module1::gTw->mConnected && t->mConnected);
    QVERIFY(!t->mData.endsWith("\x42"));

    t->ConnectPB()->click();
    QVERIFY(!t->mConnected);
    QVERIFY(!t->mController);
    QVERIFY(!Module1::gTw->mConnected); // PortClose(false), no "don't disconnect"
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Connect"));
    QCOMPARE(kt::beepCount(), 0);
    closeWindow(t);
}

void TestTerminalConnection::linkRefusalIsQuiet()
{
    PtyPair other;
    givePorts({&other});
    // The saved controller port names a device that is gone.
    Module1::gPref->mPortInfo = SerialPorts::testPort(ptyName(other), "/dev/kt-no-such-device");
    auto *t = new TerminalWindow;
    t->ConnectPB()->click();
    QCOMPARE(kt::beepCount(), 0);
    QVERIFY(t->mController);
    QVERIFY(!t->mConnected);
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Connect"));
    QVERIFY(!t->MySerial()->isOpen());
    closeWindow(t);
}

void TestTerminalConnection::firstPortIsSavedWithLinkConnected()
{
    PtyPair ctrl;
    givePorts({&ctrl});
    saveControllerPort(ctrl);
    QVERIFY(Module1::gTw->PortOpen());
    auto *t = new TerminalWindow;
    QVERIFY(t->mController);
    QVERIFY(t->mConnected);
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Disconnect"));
    t->SendData("no press");
    QCOMPARE(ctrl.read(8), QByteArray("no press"));
    // Closing the terminal closes through the link.
    closeWindow(t);
    QVERIFY(!Module1::gTw->mConnected);
}

void TestTerminalConnection::otherPortWhileConnectedThroughLink_data()
{
    QTest::addColumn<bool>("notAutoDisconnect");
    QTest::newRow("link closes") << false;
    QTest::newRow("link stays open") << true;
}

void TestTerminalConnection::otherPortWhileConnectedThroughLink()
{
    QFETCH(bool, notAutoDisconnect);
    PtyPair ctrl, other;
    givePorts({&ctrl, &other});
    saveControllerPort(ctrl);
    Module1::gPref->mNotAutoDisconnect = notAutoDisconnect;
    auto *t = new TerminalWindow;
    t->ConnectPB()->click();
    QVERIFY(t->mConnected && t->mController);

    t->PortPM()->setListIndex(1);
    // The terminal leaves the link as its button would, and counts as
    // disconnected: its own port is not open, so nothing may be sent there.
    QVERIFY(!t->mController);
    QVERIFY(!t->mConnected);
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Connect"));
    QVERIFY(!t->MySerial()->isOpen());
    QCOMPARE(Module1::gTw->mConnected, notAutoDisconnect);
    t->SendData("dropped");
    QVERIFY(other.readFor(100).isEmpty());
    QVERIFY(ctrl.readFor(100).isEmpty());

    // Connect now opens the terminal's own port.
    t->ConnectPB()->click();
    QVERIFY(t->mConnected && !t->mController);
    QVERIFY(t->MySerial()->isOpen());
    t->SendData("own");
    QCOMPARE(other.read(3), QByteArray("own"));
    closeWindow(t);
}

void TestTerminalConnection::controllerPortWhileConnectedOnOwnPort()
{
    PtyPair other, ctrl;
    givePorts({&other, &ctrl});
    saveControllerPort(ctrl);
    auto *t = new TerminalWindow;
    QVERIFY(!t->mController);
    t->ConnectPB()->click();
    QVERIFY(t->mConnected && t->MySerial()->isOpen());

    // Onto the controller port while the link is not connected: the own port
    // is closed first, then the terminal takes the link's state.
    t->PortPM()->setListIndex(1);
    QVERIFY(t->mController);
    QVERIFY(!t->mConnected);
    QVERIFY(!t->MySerial()->isOpen());
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Connect"));
    SerialConnection probe;
    QVERIFY(probe.open(other.slavePath(), LineSettings())); // really closed
    probe.close();

    // Back to the own port, connect, then onto the controller port while the
    // link is connected: the terminal works through the link.
    t->PortPM()->setListIndex(0);
    t->ConnectPB()->click();
    QVERIFY(t->mConnected && t->MySerial()->isOpen());
    QVERIFY(Module1::gTw->PortOpen());
    t->PortPM()->setListIndex(1);
    QVERIFY(t->mController && t->mConnected);
    QVERIFY(!t->MySerial()->isOpen());
    QCOMPARE(t->ConnectPB()->Caption(), QStringLiteral("Disconnect"));
    t->SendData("ctl");
    QCOMPARE(ctrl.read(3), QByteArray("ctl"));
    QVERIFY(other.readFor(100).isEmpty());
    closeWindow(t);
}

void TestTerminalConnection::linkClosedElsewhere()
{
    PtyPair ctrl;
    auto [a, b] = twoTerminalsOnTheLink(ctrl);
    QVERIFY(a->mConnected && b->mConnected);
    // Terminal A disconnects: B still works through the link, which stays
    // open for it.
    a->ConnectPB()->click();
    QVERIFY(!a->mConnected);
    QVERIFY(Module1::gTw->mConnected);
    QVERIFY(b->mConnected);
    b->SendData("b");
    QCOMPARE(ctrl.read(1), QByteArray("b"));
    // The MR-C3024 window's Disconnect closes it for everyone.
    Module1::gTw->PortClose(true);
    QVERIFY(!Module1::gTw->mConnected);
    QVERIFY(!b->mConnected);
    QCOMPARE(b->ConnectPB()->Caption(), QStringLiteral("Connect"));
    closeWindow(a);
    closeWindow(b);
}

void TestTerminalConnection::twoTerminalsOnTheControllerPort()
{
    // Each terminal shows the controller's replies to its own sends, and
    // nothing shows twice.
    PtyPair ctrl;
    auto [a, b] = twoTerminalsOnTheLink(ctrl);
    QVERIFY(a->mConnected && b->mConnected);
    // Before either sent: the terminal that connected first.
    QVERIFY(ctrl.write("ready\r"));
    QTRY_COMPARE(a->mData, QByteArray("ready\r"));
    a->SendData("A?");
    QCOMPARE(ctrl.read(2), QByteArray("A?"));
    QVERIFY(ctrl.write("a!"));
    QTRY_COMPARE(a->mData, QByteArray("ready\ra!"));
    b->SendData("B?");
    QCOMPARE(ctrl.read(2), QByteArray("B?"));
    QVERIFY(ctrl.write("b!"));
    QTRY_COMPARE(b->mData, QByteArray("b!"));
    a->SendData("A2");
    QCOMPARE(ctrl.read(2), QByteArray("A2"));
    QVERIFY(ctrl.write("a2"));
    QTRY_COMPARE(a->mData, QByteArray("ready\ra!a2"));
    kt::test::spin(100);
    QCOMPARE(a->mData, QByteArray("ready\ra!a2"));
    QCOMPARE(b->mData, QByteArray("b!"));
    closeWindow(a);
    closeWindow(b);
}

void TestTerminalConnection::disconnectShowsWhatTheDriverHeld_data()
{
    QTest::addColumn<bool>("byWindow");
    QTest::newRow("terminal A's Disconnect, B keeps the port") << false;
    QTest::newRow("the MR-C3024 window's Disconnect") << true;
}

void TestTerminalConnection::disconnectShowsWhatTheDriverHeld()
{
    // The controller's answer to terminal A waits in the serial driver,
    // unread, when A disconnects (B keeps the port open) or the window's
    // Disconnect closes the port: it shows in A, once, and nowhere else.
    QFETCH(bool, byWindow);
    PtyPair ctrl;
    auto [a, b] = twoTerminalsOnTheLink(ctrl);
    QVERIFY(a->mConnected && b->mConnected);
    a->SendData("A?");
    QCOMPARE(ctrl.read(2), QByteArray("A?"));
    QVERIFY(ctrl.write("a!"));
    QCOMPARE(ctrl.waitInputHeld(2), 2); // the event loop does not run meanwhile
    if (byWindow) {
        Module1::gTw->PortClose(true);
        QVERIFY(!Module1::gTw->mConnected);
        QVERIFY(!a->mConnected && !b->mConnected);
        QCOMPARE(a->ConnectPB()->Caption(), QStringLiteral("Connect"));
    } else {
        a->ConnectPB()->click();
        QVERIFY(!a->mConnected);
        QVERIFY(Module1::gTw->mConnected && b->mConnected);
    }
    QCOMPARE(a->mData, QByteArray("a!"));
    idleLoop(200);
    QCOMPARE(a->mData, QByteArray("a!"));
    QCOMPARE(b->mData, QByteArray());
    closeWindow(a);
    closeWindow(b);
}

void TestTerminalConnection::linkRefusesASendWithABeep()
{
    // The controller reads nothing while a terminal sends 12 times 16 KB:
    // what the driver cannot take waits in the link, 64 KB at most, so some
    // sends are refused. Once the controller reads, each send arrived whole
    // or not at all, in order, and each one that did not beeped once.
    PtyPair ctrl;
    givePorts({&ctrl});
    saveControllerPort(ctrl);
    auto *t = new TerminalWindow;
    t->ConnectPB()->click();
    QVERIFY(t->mController && t->mConnected);
    constexpr int kSends = 12;
    constexpr int kSize = 16 * 1024;
    for (int i = 0; i < kSends; ++i) {
        t->SendData(QByteArray(kSize, char('a' + i)));
        idleLoop(20);
    }
    // At least the link's whole queue comes (after a quiet second, when the
    // port's last close left an answer owed), then whatever more.
    QByteArray got = ctrl.read(int(ControllerLink::kMaxQueued), 20000);
    QCOMPARE(got.size(), ControllerLink::kMaxQueued);
    for (QByteArray more = ctrl.readFor(500); !more.isEmpty(); more = ctrl.readFor(500))
        got += more;
    QByteArray arrived; // one letter a send
    for (qsizetype at = 0; at < got.size(); at += kSize) {
        const QByteArray piece = got.mid(at, kSize);
        QVERIFY2(piece == QByteArray(kSize, piece.at(0)),
                 qPrintable(QStringLiteral("a send cut at byte %1").arg(at)));
        arrived += piece.at(0);
    }
    for (qsizetype i = 1; i < arrived.size(); ++i)
        QVERIFY2(arrived.at(i - 1) < arrived.at(i), arrived.constData()); // in order, each once
    QVERIFY2(arrived.size() < kSends, "no send was refused");
    QCOMPARE(kt::beepCount(), kSends - int(arrived.size()));
    QVERIFY(t->mConnected);
    closeWindow(t);
}

namespace {

enum class PortSetChoice { OtherPort, SamePort, Cancel };

// The port-settings dialog's OK on the port of row `row` of its list, or its
// Cancel. The dialog is not shown, so the event loop does not run in
// between: what the device sent last still waits in the driver.
void portSet(PortSetChoice choice, int row)
{
    QPointer<PortSettingWindow> d = PortSettingWindow::instance();
    if (choice == PortSetChoice::Cancel) {
        d->CancelPB()->click();
    } else {
        d->PortPM()->setListIndex(row);
        d->OkPB()->click();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!d);
}

const QByteArray kSramRead("\xF7\x00\x40\x00", 4);

} // namespace

void TestTerminalConnection::portSetWhileTheLinkIsOpen_data()
{
    QTest::addColumn<PortSetChoice>("choice");
    QTest::addColumn<bool>("byTerminal"); // else "Don't disconnect automatically." keeps it open
    for (const bool byTerminal : {true, false}) {
        const char *keeper = byTerminal ? "a terminal keeps the link open" : "the flag keeps the link open";
        QTest::addRow("OK to another port, %s", keeper) << PortSetChoice::OtherPort << byTerminal;
        QTest::addRow("Cancel, %s", keeper) << PortSetChoice::Cancel << byTerminal;
        QTest::addRow("OK to the same port, %s", keeper) << PortSetChoice::SamePort << byTerminal;
    }
}

void TestTerminalConnection::portSetWhileTheLinkIsOpen()
{
    // The link is open on the controller port X, kept open by a terminal
    // connected through it or by "Don't disconnect automatically.", when
    // "Port Set" is confirmed. Another port (OK on Y) or none (Cancel) closes
    // X at once, as "Disconnect" does: the terminal on it shows "Connect" and
    // what X had sent it, X is a port like any other (a terminal opens it as
    // its own), and a terminal on Y shows "Connect" and, connected, talks to
    // Y alone. OK on X itself changes nothing.
    QFETCH(PortSetChoice, choice);
    QFETCH(bool, byTerminal);
    PtyPair x, y;
    kt::test::TerminalsCloseFirst closeFirst;
    givePorts({&x, &y});
    saveControllerPort(x);
    Module1::gPref->mNotAutoDisconnect = !byTerminal;
    TerminalWindow *a = nullptr;
    if (byTerminal) {
        a = new TerminalWindow;
        a->ConnectPB()->click();
        QVERIFY(a->mConnected && a->mController);
        a->SendData("A?");
        QCOMPARE(x.read(2), QByteArray("A?"));
        QVERIFY(x.write("a!"));
        QCOMPARE(x.waitInputHeld(2), 2); // unread when the dialog's button is clicked
    } else {
        Module1::gTw->ReadSRAM(0x4000, 1);
        QCOMPARE(x.read(4), kSramRead);
        QVERIFY(x.write("\x11"));
        QTRY_VERIFY(Module1::gTw->mRcvDone);
        QCOMPARE(Module1::gTw->mRcvData, QByteArray("\x11"));
        Module1::gTw->PortClose(false);
    }
    QVERIFY(Module1::gTw->mConnected);
    QSignalSpy linkChanges(Module1::gTw, &ControllerLink::connectedChanged);

    portSet(choice, choice == PortSetChoice::OtherPort ? 1 : 0);
    if (QTest::currentTestFailed())
        return;
    const bool stays = choice == PortSetChoice::SamePort;
    QCOMPARE(Module1::gTw->mConnected, stays);
    QCOMPARE(linkChanges.count(), stays ? 0 : 1);
    if (a) {
        QCOMPARE(a->mConnected, stays);
        QCOMPARE(a->ConnectPB()->Caption(), stays ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
        if (!stays)
            QCOMPARE(a->mData, QByteArray("a!")); // shown at the close, once
        QTRY_COMPARE(a->mData, QByteArray("a!"));
    }
    if (stays) {
        // Still the controller's port, still open for what uses it.
        if (a) {
            a->SendData("A2");
            QCOMPARE(x.read(2), QByteArray("A2"));
        } else {
            Module1::gTw->ReadSRAM(0x4000, 1);
            QCOMPARE(x.read(4), kSramRead);
        }
        QVERIFY(y.readFor(100).isEmpty());
        return;
    }
    idleLoop(100);
    if (a)
        QCOMPARE(a->mData, QByteArray("a!")); // nothing twice

    // X is no longer the controller's port and no longer held by the link:
    // Connect opens it as a port of the terminal's own.
    TerminalWindow *own = a ? a : new TerminalWindow;
    own->PortPM()->setListIndex(0);
    own->ConnectPB()->click();
    QVERIFY(own->mConnected);
    QVERIFY(!own->mController);
    QVERIFY(own->MySerial()->isOpen());
    own->SendData("own");
    QCOMPARE(x.read(3), QByteArray("own"));
    QCOMPARE(kt::beepCount(), 0);
    if (choice == PortSetChoice::Cancel)
        return;

    // A terminal on Y, the controller's port now: not connected until its
    // Connect, then its bytes go to Y's device and Y's answer shows in it.
    auto *b = new TerminalWindow;
    b->PortPM()->setListIndex(1);
    QVERIFY(b->mController);
    QVERIFY(!b->mConnected);
    QCOMPARE(b->ConnectPB()->Caption(), QStringLiteral("Connect"));
    b->ConnectPB()->click();
    QVERIFY(b->mConnected && b->mController);
    b->SendData(kSramRead);
    QCOMPARE(y.read(4), kSramRead);
    QVERIFY(y.write("\x5A"));
    QTRY_COMPARE(b->mData, QByteArray("\x5A"));
    QVERIFY(x.readFor(200).isEmpty());
    QCOMPARE(own->mData, QByteArray(a ? "a!" : ""));
}

void TestTerminalConnection::terminalJoinsOnlyOnTheLinksPort()
{
    // The saved port names Y while the link is still open on X (the
    // preferences changed under it; the dialog would have closed X): a
    // terminal on Y does not count as connected through a link that talks
    // to X, and one connected through it on X that picks Y leaves X as by
    // its button. Connect on Y then moves the link to Y.
    PtyPair x, y;
    kt::test::TerminalsCloseFirst closeFirst;
    givePorts({&x, &y});
    saveControllerPort(x);
    auto *onX = new TerminalWindow;
    onX->ConnectPB()->click();
    QVERIFY(onX->mConnected && onX->mController);
    onX->SendData("X?");
    QCOMPARE(x.read(2), QByteArray("X?"));
    QVERIFY(x.write("x!"));
    QCOMPARE(x.waitInputHeld(2), 2);
    saveControllerPort(y);

    auto *b = new TerminalWindow; // opens on X, which is nobody's controller port now
    QVERIFY(!b->mController && !b->mConnected);
    b->PortPM()->setListIndex(1);
    QVERIFY(b->mController);
    QVERIFY(!b->mConnected);
    QCOMPARE(b->ConnectPB()->Caption(), QStringLiteral("Connect"));
    b->SendData(kSramRead); // not connected: goes nowhere
    QVERIFY(Module1::gTw->mConnected);

    onX->PortPM()->setListIndex(1);
    QVERIFY(onX->mController);
    QVERIFY(!onX->mConnected);
    QCOMPARE(onX->ConnectPB()->Caption(), QStringLiteral("Connect"));
    QCOMPARE(onX->mData, QByteArray("x!"));
    QVERIFY(!Module1::gTw->mConnected); // nothing uses it on X any more

    b->ConnectPB()->click();
    QVERIFY(b->mConnected);
    b->SendData(kSramRead);
    QCOMPARE(y.read(4), kSramRead);
    QVERIFY(y.write("\x5A"));
    QTRY_COMPARE(b->mData, QByteArray("\x5A"));
    QVERIFY(x.readFor(200).isEmpty());
    QCOMPARE(onX->mData, QByteArray("x!"));
    QCOMPARE(kt::beepCount(), 0);
}

QTEST_MAIN(TestTerminalConnection)
#include "tst_terminal_connection.moc"
