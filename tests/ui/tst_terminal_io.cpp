// The terminal's receive and send paths over a pseudo-terminal (the test
// plays the device), its hex views and hex send field, and the binding of
// utility windows (a small test window stands in for the RBT-001 and
// BlueSMiRF windows).
#include <QtTest>

#include "app/Module1.h"
#include "serial/SerialPorts.h"
#include "app/ui/App.h"
#include "app/ui/MenuBar1.h"
#include "kit/Kit.h"
#include "rbt_tables/RbtModule.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "windows/converter/BinDecHexWin.h"
#include "windows/terminal/TerminalUtility.h"
#include "windows/terminal/TerminalWindow.h"

#include <QScrollBar>
#include <memory>

using kt::test::PtyPair;
using kt::test::closeWindow;
using kt::test::connectedTerminal;
using kt::test::ptyName;

namespace {

QByteArray allBytes()
{
    QByteArray b;
    for (int v = 0; v < 256; ++v)
        b += char(v);
    return b;
}

// A utility window as the RBT-001, BlueSMiRF and FB155BC windows are: one at
// a time, bound to the last terminal that asked for it.
class UtilityProbe : public kt::Window, public TerminalUtility {
    Q_OBJECT
public:
    explicit UtilityProbe(Kind kind)
        : TerminalUtility(kind)
    {
        applyLayout({.title = QStringLiteral("Probe"), .width = 100, .height = 100});
        finishCreation();
    }
    QWidget *utilityWindow() override { return this; }
    void SetReceiveData(const QByteArray &chunk) override { chunks << chunk; }
    QList<QByteArray> chunks;

    static inline QPointer<UtilityProbe> sOpen[3];
    static inline int sMade = 0;
    static TerminalUtility *shared(Kind kind)
    {
        if (!sOpen[kind] || sOpen[kind]->isClosed()) {
            sOpen[kind] = new UtilityProbe(kind);
            ++sMade;
        }
        return sOpen[kind];
    }

protected:
    void Event_Close() override { unbind(); }
};

} // namespace

class TestTerminalIo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void bytesInReachBufferAndView();
    void everyByteValueRoundTrips();
    void bufferCutEdges_data();
    void bufferCutEdges();
    void keysTypedBetweenChunksAreCutAtTheNext();
    void continuousStreamIsShownWithinTheBound();
    void viewIsRedrawnFromBuffer();
    void viewHoldsBufferAfterAnyMix_data();
    void viewHoldsBufferAfterAnyMix();
    void newestDataInView_data();
    void newestDataInView();
    void hiddenWindowCatchesUp();
    void whatArrivedShowsOnDisconnect_data();
    void whatArrivedShowsOnDisconnect();
    void hexViewAndClear();
    void textSizeActsOnTheVisibleView();

    void returnSendsCrLfWhileBufferGetsCr();
    void lineEndKeys_data();
    void lineEndKeys();
    void keyWhileDisconnectedGoesToBufferOnly();
    void editShortcutsAreNotTyped();

    void hexFieldValidator_data();
    void hexFieldValidator();
    void hexFieldOnlyRejected();
    void hexSendBytes_data();
    void hexSendBytes();

    void twoTerminalsTakeOneWindowInTurn();
    void closingHolderAndFormerHolder();
    void panelOutlivesItsTerminalAndSendsNothing();
    void converterOpensFromItsButton();
    void appOpensTerminals();

private:
    std::unique_ptr<kt::test::ProgramGlobals> mGlobals;
};

void TestTerminalIo::initTestCase()
{
    mGlobals = std::make_unique<kt::test::ProgramGlobals>(kt::test::ProgramGlobals::WithoutApp);
    for (auto kind : {TerminalUtility::Rbt, TerminalUtility::BlueSMiRF})
        TerminalUtility::setSharedWindow(kind, [kind] { return UtilityProbe::shared(kind); });
}

void TestTerminalIo::init()
{
    kt::resetBeepCount();
}

void TestTerminalIo::cleanup()
{
    // A test that failed half-way leaves its terminal open: the next ones
    // must not find it.
    kt::test::closeTerminals();
    SerialPorts::clearPortsForTesting();
    for (auto &w : UtilityProbe::sOpen)
        closeWindow(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// --- receive ---------------------------------------------------------------------

void TestTerminalIo::bytesInReachBufferAndView()
{
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    QVERIFY(t->mConnected);
    QVERIFY(pty.write("AT\rOK\r\n"));
    QTRY_COMPARE(t->mData, QByteArray("AT\rOK\r\n"));
    // The view holds the buffer exactly (CR stays CR), caret at the end.
    QCOMPARE(t->ResEF()->Text(), QStringLiteral("AT\rOK\r\n"));
    QCOMPARE(t->ResEF()->SelStart(), 7);
    QVERIFY(pty.write("more"));
    QTRY_COMPARE(t->mData, QByteArray("AT\rOK\r\nmore"));
    QCOMPARE(t->ResEF()->Text(), QStringLiteral("AT\rOK\r\nmore"));
    closeWindow(t);
}

void TestTerminalIo::everyByteValueRoundTrips()
{
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    const QByteArray all = allBytes();
    QVERIFY(pty.write(all));
    QTRY_COMPARE(t->mData.size(), qsizetype(256));
    QCOMPARE(t->mData, all);
    QCOMPARE(t->ResEF()->bytes(), all);
    QCOMPARE(t->ResEF()->Text(), QString::fromLatin1(all));
    t->ShowHexBB()->click();
    QCOMPARE(t->HexEF()->bytes(), RbtModule::StrToHex(all));
    closeWindow(t);
}

void TestTerminalIo::bufferCutEdges_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("kept");
    QTest::newRow("20000 stays") << 19999 << 1 << 20000;
    QTest::newRow("20001 keeps the last 10000") << 20000 << 1 << 10000;
    QTest::newRow("one chunk over 20000") << 0 << 25000 << 10000;
}

void TestTerminalIo::bufferCutEdges()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, kept);
    SerialPorts::setPortsForTesting({});
    auto *t = new TerminalWindow;
    t->RbtUtilBB()->click();
    auto *rbt = UtilityProbe::sOpen[TerminalUtility::Rbt].data();
    QVERIFY(rbt);
    QByteArray all;
    for (int i = 0; i < first + second; ++i)
        all += char('0' + i % 43);
    t->SetReceiveData(all.left(first));
    t->SetReceiveData(all.mid(first));
    QCOMPARE(t->mData, all.right(kept));
    QCOMPARE(t->ResEF()->bytes(), all.right(kept));
    // The bound window gets each chunk whole, as read.
    QCOMPARE(rbt->chunks.size(), 2);
    QCOMPARE(rbt->chunks.at(1), all.mid(first));
    closeWindow(t);
}

void TestTerminalIo::keysTypedBetweenChunksAreCutAtTheNext()
{
    SerialPorts::setPortsForTesting({});
    auto *t = new TerminalWindow;
    t->SetReceiveData(QByteArray(19995, 'r'));
    QTest::keyClicks(t->ResEF(), QStringLiteral("0123456789"));
    // Typed keys are never cut by themselves.
    QCOMPARE(t->mData.size(), qsizetype(20005));
    QVERIFY(t->mData.endsWith("0123456789"));
    t->SetReceiveData("!");
    QCOMPARE(t->mData.size(), qsizetype(10000));
    QVERIFY(t->mData.endsWith("0123456789!"));
    closeWindow(t);
}

void TestTerminalIo::continuousStreamIsShownWithinTheBound()
{
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    // Times are the test's own (kt::test::OwnClock): what a busy machine
    // keeps this process waiting for a processor does not count, as that
    // delays every reader alike.
    kt::test::OwnClock clock;
    QList<qint64> updates, wall;
    connect(t->ResEF(), &kt::StreamView::TextChange, t, [&] {
        updates << clock.ownMs();
        wall << clock.wallMs();
    });
    // When the terminal's tty held bytes for it: the device's bytes reach it
    // through a kernel worker, which a busy machine also keeps waiting, and
    // until they are there the terminal has nothing to read.
    QList<qint64> waiting;
    clock.start();
    // A device that never pauses for 20 ms: 10 bytes every 5 ms for 800 ms.
    qint64 sent = 0;
    while (clock.ownMs() < 800) {
        if (pty.inputHeld() > 0)
            waiting << clock.ownMs();
        QVERIFY(pty.write("0123456789"));
        sent += 10;
        QTest::qWait(5);
    }
    const qint64 end = clock.ownMs();
    QTRY_COMPARE(t->mData.size(), qsizetype(sent));
    QVERIFY2(updates.size() >= 5, qPrintable(QString::number(updates.size())));
    // Each update comes at most 160 ms after the previous one, counted from
    // when the tty first held bytes again if that was later.
    qint64 prev = 0, prevWall = 0;
    for (int i = 0; i < updates.size() && updates.at(i) <= end; ++i) {
        qint64 from = prev;
        for (qint64 at : std::as_const(waiting)) {
            if (at > prev) {
                if (at <= updates.at(i))
                    from = at;
                break;
            }
        }
        QVERIFY2(updates.at(i) - from <= 160,
                 qPrintable(QStringLiteral("no view update for %1 ms (%2 ms since the last one, wall %3 ms)")
                                .arg(updates.at(i) - from)
                                .arg(updates.at(i) - prev)
                                .arg(wall.at(i) - prevWall)));
        prev = updates.at(i);
        prevWall = wall.at(i);
    }
    closeWindow(t);
}

void TestTerminalIo::viewIsRedrawnFromBuffer()
{
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    t->RbtUtilBB()->click();
    auto *rbt = UtilityProbe::sOpen[TerminalUtility::Rbt].data();
    QVERIFY(pty.write("abc"));
    QTRY_COMPARE(t->mData, QByteArray("abc"));
    // A panel's echo stands in the view only until the next redraw.
    t->ResEF()->AppendText(QStringLiteral("$$$"));
    QCOMPARE(t->ResEF()->Text(), QStringLiteral("abc$$$"));
    // A timer that finds nothing still redraws and hands on an empty chunk.
    rbt->chunks.clear();
    t->RecieveTimer_Action();
    QCOMPARE(t->ResEF()->Text(), QStringLiteral("abc"));
    QCOMPARE(rbt->chunks, QList<QByteArray>{QByteArray()});
    closeWindow(t);
}

namespace {

// Shows the newest data: caret at the end of the text, the end in view.
bool showsItsEnd(kt::StreamView *ef)
{
    const QRect caret = ef->cursorRect();
    return ef->isViewCurrent() && ef->SelStart() == ef->Text().size()
        && ef->verticalScrollBar()->value() == ef->verticalScrollBar()->maximum()
        && ef->viewport()->rect().contains(caret);
}

} // namespace

// A table of sequences of what reaches a terminal. Steps: "r<n>" receives n
// bytes of lines, "R<text>" receives the text, "k<text>" types its keys
// (caret where it is), "K" moves the caret to the start, "e<text>" is a
// utility window's echo, "c" is Clear. After every step the buffer is what
// the rules give (20000/10000 cut after a chunk) and ResEF's text is the
// buffer plus the echoes since the last chunk, shown exactly.
void TestTerminalIo::viewHoldsBufferAfterAnyMix_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("chunks and cuts") << QStringList{"r15000", "r5000", "r1", "r9999", "r1", "R\r\n"};
    // The cut keeps the last 10000: the first kept byte is the LF of a CR LF.
    QTest::newRow("cut in the middle of CR LF")
        << QStringList{"r19990", "Rabc\r\nxyz", QString("R") + QString(9996, QLatin1Char('.'))};
    QTest::newRow("CR, then LF in the next chunk") << QStringList{"RAT\r", "R\nOK\r", "R\n"};
    QTest::newRow("keys between chunks") << QStringList{"r19995", "k0123456789", "R!", "kab", "r3"};
    QTest::newRow("keys with the caret elsewhere") << QStringList{"Rline\r\n", "K", "kxy", "Rmore"};
    QTest::newRow("echoes vanish at the next chunk") << QStringList{"Rabc", "eSET\r", "e$$$", "R\r\n", "eX", "R"};
    QTest::newRow("echo over a cut") << QStringList{"r19000", "eCMD\r\n", "r2000", "r1"};
    QTest::newRow("clear") << QStringList{"r12000", "eE", "c", "Rnew", "c", "c", "kq", "R"};
    QTest::newRow("one endless line") << QStringList{QString("R") + QString(15000, QLatin1Char('x')),
                                                     QString("R") + QString(6000, QLatin1Char('y')), "k!", "ez",
                                                     QString("R") + QString(30000, QLatin1Char('w'))};
    QTest::newRow("every byte value") << QStringList{"B", "B", "eE", "B"};
}

void TestTerminalIo::viewHoldsBufferAfterAnyMix()
{
    QFETCH(QStringList, steps);
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    t->SMiRfUtilBB()->click();
    auto *panel = UtilityProbe::sOpen[TerminalUtility::BlueSMiRF].data();
    QVERIFY(panel);
    QByteArray buffer;
    QByteArray echoes;
    qint64 line = 0;
    auto lines = [&line](int n) {
        QByteArray b;
        while (b.size() < n)
            b += "SEQ " + QByteArray::number(line++).rightJustified(6, '0') + " text\r\n";
        return b.left(n);
    };
    for (const QString &step : steps) {
        const QChar op = step.at(0);
        const QString arg = step.mid(1);
        if (op == QLatin1Char('r') || op == QLatin1Char('R') || op == QLatin1Char('B')) {
            QByteArray chunk = op == QLatin1Char('r') ? lines(arg.toInt()) : arg.toLatin1();
            if (op == QLatin1Char('B'))
                chunk = allBytes();
            t->SetReceiveData(chunk);
            buffer += chunk;
            if (buffer.size() > 20000)
                buffer = buffer.right(10000);
            echoes.clear();
            QVERIFY(showsItsEnd(t->ResEF()));
        } else if (op == QLatin1Char('k')) {
            for (QChar ch : arg) {
                QTest::keyClick(t->ResEF(), ch.toLatin1());
                buffer += ch.toLatin1();
            }
            QCOMPARE(pty.read(int(arg.size())), arg.toLatin1());
        } else if (op == QLatin1Char('K')) {
            t->ResEF()->setSelStart(0);
        } else if (op == QLatin1Char('e')) {
            panel->echoToTerminal(arg.toLatin1());
            echoes += arg.toLatin1();
        } else if (op == QLatin1Char('c')) {
            t->BevelButton1()->click();
            buffer.clear();
            echoes.clear();
        }
        QCOMPARE(t->mData, buffer);
        if (t->ResEF()->SelStart() == t->ResEF()->Text().size() || op != QLatin1Char('k'))
            QCOMPARE(t->ResEF()->bytes(), buffer + echoes);
        QCOMPARE(t->ResEF()->shownText(), kt::StreamView::displayForm(t->ResEF()->Text()));
    }
    closeWindow(t);
}

// The newest bytes are in view after every update, in the text view (each
// chunk) and in the hex view (each refresh), for lines and for one line
// without an end.
void TestTerminalIo::newestDataInView_data()
{
    QTest::addColumn<bool>("endless");
    QTest::newRow("lines") << false;
    QTest::newRow("one endless line") << true;
}

void TestTerminalIo::newestDataInView()
{
    QFETCH(bool, endless);
    SerialPorts::setPortsForTesting({});
    auto *t = new TerminalWindow;
    QByteArray all;
    auto chunk = [&](int i) {
        QByteArray b = "SEQ " + QByteArray::number(i).rightJustified(6, '0') + (endless ? " " : " text\n");
        b += QByteArray(i % 7 * 100, char('a' + i % 26));
        return b;
    };
    for (int i = 0; i < 120; ++i) {
        const QByteArray c = chunk(i);
        all += c;
        t->SetReceiveData(c);
        QVERIFY2(showsItsEnd(t->ResEF()), qPrintable(QString::number(i)));
        QVERIFY(t->ResEF()->bytes().endsWith(c));
    }
    QVERIFY(t->mData.size() < all.size()); // the buffer was cut on the way

    t->ShowHexBB()->click();
    QCOMPARE(t->HexEF()->bytes(), RbtModule::StrToHex(t->mData));
    QVERIFY(showsItsEnd(t->HexEF()));
    for (int i = 120; i < 200; ++i) {
        t->SetReceiveData(chunk(i));
        if (i % 20 == 0) {
            t->HexTimer_Action();
            QCOMPARE(t->HexEF()->bytes(), RbtModule::StrToHex(t->mData));
            QVERIFY2(showsItsEnd(t->HexEF()), qPrintable(QString::number(i)));
        }
    }
    // The text view caught up while the hex view was shown.
    t->ShowHexBB()->click();
    QCOMPARE(t->ResEF()->bytes(), t->mData);
    QVERIFY(showsItsEnd(t->ResEF()));
    closeWindow(t);
}

// A hidden or minimised window keeps the buffer and ResEF's text, and its
// view catches up, at its end, when it is shown again.
void TestTerminalIo::hiddenWindowCatchesUp()
{
    SerialPorts::setPortsForTesting({});
    auto *t = new TerminalWindow;
    t->SetReceiveData("first\r\n");
    t->hide();
    for (int i = 0; i < 30; ++i)
        t->SetReceiveData(QByteArray(1000, char('a' + i % 26)) + "\r\n");
    QVERIFY(!t->ResEF()->isViewCurrent());
    QCOMPARE(t->ResEF()->bytes(), t->mData);
    t->show();
    QVERIFY(t->ResEF()->isViewCurrent());
    QCOMPARE(t->ResEF()->shownText(), kt::StreamView::displayForm(t->ResEF()->Text()));
    QVERIFY(showsItsEnd(t->ResEF()));
    closeWindow(t);
}

void TestTerminalIo::whatArrivedShowsOnDisconnect_data()
{
    QTest::addColumn<bool>("closeTheWindow");   // else "Disconnect"
    QTest::addColumn<bool>("readPending");      // an earlier burst waits for its read
    QTest::addColumn<bool>("deviceNotReading"); // a long send waits toward it
    QTest::newRow("Disconnect") << false << false << false;
    QTest::newRow("Disconnect, a read pending") << false << true << false;
    QTest::newRow("Disconnect, device not reading") << false << true << true;
    QTest::newRow("window closed") << true << false << false;
    QTest::newRow("window closed, a read pending") << true << true << false;
    QTest::newRow("window closed, device not reading") << true << false << true;
}

void TestTerminalIo::whatArrivedShowsOnDisconnect()
{
    // The device's last words before the terminal lets go of the port are
    // still in the driver, waiting for the terminal's next read: they show
    // in the terminal (and its RBT-001 window) all the same.
    QFETCH(bool, closeTheWindow);
    QFETCH(bool, readPending);
    QFETCH(bool, deviceNotReading);
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    QVERIFY(t->mConnected);
    t->RbtUtilBB()->click();
    QPointer<UtilityProbe> probe = UtilityProbe::sOpen[TerminalUtility::Rbt];
    QVERIFY(probe);
    if (deviceNotReading) {
        t->SendData(QByteArray(256 * 1024, 'q'));
        QVERIFY(t->MySerial()->queued() > 0);
    }
    QByteArray expected;
    if (readPending) {
        expected = "first burst\r\n";
        QVERIFY(pty.write(expected));
        QTRY_VERIFY(t->RecieveTimer()->isActive() || t->mData.size() > 0);
    }
    // From here on the event loop does not run: the bytes stay where they are.
    const QByteArray last = QByteArray("last words\r\n") + allBytes();
    const int before = pty.inputHeld();
    QVERIFY(pty.write(last));
    expected += last;
    QCOMPARE(pty.waitInputHeld(before + int(last.size()), 5000), before + int(last.size()));

    if (closeTheWindow)
        t->close();
    else
        t->ConnectPB()->click();
    QVERIFY(!t->mConnected);
    QVERIFY(!t->MySerial()->isOpen());
    QCOMPARE(t->MySerial()->queued(), 0);
    QCOMPARE(t->mData, expected);
    QCOMPARE(t->ResEF()->bytes(), expected);
    QVERIFY(probe);
    QCOMPARE(probe->chunks.join(), expected);
    // Nothing more comes later, nor twice (a closed window may be gone by
    // then, its RBT-001 window with it).
    QPointer<TerminalWindow> alive(t);
    QTest::qWait(150);
    if (alive)
        QCOMPARE(alive->mData, expected);
    if (probe)
        QCOMPARE(probe->chunks.join(), expected);
    closeWindow(alive);
}

void TestTerminalIo::hexViewAndClear()
{
    SerialPorts::setPortsForTesting({});
    auto *t = new TerminalWindow;
    t->SetReceiveData("AB");
    t->ShowHexBB()->click();
    QVERIFY(t->HexEF()->isVisible());
    QVERIFY(!t->ResEF()->isVisible());
    QVERIFY(t->ShowHexBB()->Value());
    QCOMPARE(t->ShowHexBB()->Caption(), QStringLiteral("Show Hex"));
    QCOMPARE(t->HexEF()->Text(), QStringLiteral("4142"));
    QCOMPARE(t->HexEF()->geometry(), t->ResEF()->geometry());

    // A chunk while the hex view is shown: redrawn 500 ms later, when its
    // timer goes off, not at once.
    QSignalSpy redraws(t->HexTimer(), &QTimer::timeout);
    t->SetReceiveData("\xFF");
    QCOMPARE(t->HexEF()->Text(), QStringLiteral("4142"));
    QVERIFY(t->HexTimer()->isActive());
    QVERIFY(t->HexTimer()->isSingleShot());
    QCOMPARE(t->HexTimer()->interval(), 500);
    QTRY_COMPARE_WITH_TIMEOUT(redraws.count(), 1, 20000);
    QCOMPARE(t->HexEF()->Text(), QStringLiteral("4142FF"));
    // The text view was kept current while hidden.
    QCOMPARE(t->ResEF()->bytes(), QByteArray("AB\xFF"));

    // Clear while the hex view is shown empties it 500 ms later.
    t->BevelButton1()->click();
    QVERIFY(t->mData.isEmpty());
    QVERIFY(t->ResEF()->Text().isEmpty());
    QCOMPARE(t->HexEF()->Text(), QStringLiteral("4142FF"));
    QVERIFY(t->HexTimer()->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(redraws.count(), 2, 20000);
    QVERIFY(t->HexEF()->Text().isEmpty());

    t->ShowHexBB()->click();
    QVERIFY(t->ResEF()->isVisible());
    QVERIFY(!t->HexEF()->isVisible());
    // With the text view shown nothing schedules the hex view.
    t->SetReceiveData("x");
    QVERIFY(!t->HexTimer()->isActive());
    closeWindow(t);
}

void TestTerminalIo::textSizeActsOnTheVisibleView()
{
    SerialPorts::setPortsForTesting({});
    auto *t = new TerminalWindow;
    // The terminal's views enable the twelve Text Size items.
    for (int i = 0; i < 12; ++i)
        TextSizeMenu(i)->setEnabled(false);
    t->ResEF()->EnableMenuItems();
    for (int i = 0; i < 12; ++i)
        QVERIFY(TextSizeMenu(i)->isEnabled());
    QCOMPARE(TextSizeMenu(6)->text(), QStringLiteral("14"));
    QVERIFY(t->runMenuHandler("TextSizeMenu", 6));
    QCOMPARE(kt::textSize(t->ResEF()), 14);
    QCOMPARE(kt::textSize(t->HexEF()), 11);
    t->ShowHexBB()->click();
    QVERIFY(t->runMenuHandler("TextSizeMenu", 0));
    QCOMPARE(kt::textSize(t->HexEF()), 6);
    QCOMPARE(kt::textSize(t->ResEF()), 14);
    closeWindow(t);
    MenuBar1::release();
}

// --- keys --------------------------------------------------------------------------

void TestTerminalIo::returnSendsCrLfWhileBufferGetsCr()
{
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    QCOMPARE(t->EOLCodePM()->ListIndex(), 0);
    t->ResEF()->setFocus();
    QTest::keyClicks(t->ResEF(), QStringLiteral("at"));
    QTest::keyClick(t->ResEF(), Qt::Key_Return);
    QCOMPARE(pty.read(4), QByteArray("at\r\n"));
    QCOMPARE(t->mData, QByteArray("at\r"));
    QCOMPARE(t->ResEF()->Text(), QStringLiteral("at\r"));
    closeWindow(t);
}

void TestTerminalIo::lineEndKeys_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("sent");
    const QByteArray codes[] = {"\r\n", "\r", "\n"};
    for (int row = 0; row < 3; ++row) {
        for (const char *key : {"\x03", "\r", "\n", "\r\n"}) {
            QTest::addRow("row %d key %s", row, QByteArray(key).toHex().constData())
                << row << QByteArray(key) << codes[row];
        }
    }
    QTest::newRow("tab goes as itself") << 1 << QByteArray("\t") << QByteArray("\t");
    QTest::newRow("LF CR is no line end") << 0 << QByteArray("\n\r") << QByteArray("\n\r");
    QTest::newRow("escape goes as itself") << 2 << QByteArray("\x1b") << QByteArray("\x1b");
}

void TestTerminalIo::lineEndKeys()
{
    QFETCH(int, row);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, sent);
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    t->EOLCodePM()->setListIndex(row);
    QVERIFY(pty.readFor(50).isEmpty()); // choosing a row sends nothing
    QVERIFY(!t->ResEF_KeyDown(key));
    QCOMPARE(pty.read(int(sent.size())), sent);
    QVERIFY(pty.readFor(50).isEmpty());
    QCOMPARE(t->mData, key);
    closeWindow(t);
}

// Not connected: typed keys show in the view as if they had gone, and they
// and the hex field's Send send nothing, without a beep (the README's "What
// the program does not do").
void TestTerminalIo::keyWhileDisconnectedGoesToBufferOnly()
{
    PtyPair pty;
    SerialPorts::setPortsForTesting({SerialPorts::testPort(ptyName(pty), pty.slavePath())});
    auto *t = new TerminalWindow;
    QVERIFY(!t->mConnected);
    QTest::keyClicks(t->ResEF(), QStringLiteral("hi"));
    QTest::keyClick(t->ResEF(), Qt::Key_Return);
    QCOMPARE(t->mData, QByteArray("hi\r"));
    QCOMPARE(t->ResEF()->Text(), QStringLiteral("hi\r"));
    QVERIFY(pty.readFor(100).isEmpty());
    // Keys typed in the hex field or the hex view are not terminal keys.
    QTest::keyClicks(t->HexSndEF(), QStringLiteral("41"));
    QCOMPARE(t->mData, QByteArray("hi\r"));
    QVERIFY(t->HexSndBB()->isEnabled());
    t->HexSndBB()->click();
    QCOMPARE(t->HexSndEF()->Text(), QStringLiteral("41"));
    QCOMPARE(t->ResEF()->Text(), QStringLiteral("hi\r"));
    QVERIFY(pty.readFor(100).isEmpty());
    QCOMPARE(kt::beepCount(), 0);
    // Nothing of it was kept for later: connected now, only what is sent
    // from now on goes.
    t->ConnectPB()->click();
    QVERIFY(t->mConnected);
    t->HexSndBB()->click();
    QCOMPARE(pty.read(1), QByteArray("A"));
    QVERIFY(pty.readFor(100).isEmpty());
    QCOMPARE(kt::beepCount(), 0);
    closeWindow(t);
}

void TestTerminalIo::editShortcutsAreNotTyped()
{
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    QTest::keyClicks(t->ResEF(), QStringLiteral("ab"));
    QCOMPARE(pty.read(2), QByteArray("ab"));
    // Ctrl+C carries the text \x03 on this platform but is Copy, not Enter.
    QTest::keyClick(t->ResEF(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(t->ResEF(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(pty.readFor(100).isEmpty());
    QCOMPARE(t->mData, QByteArray("ab"));
    closeWindow(t);
}

// --- hex send field ----------------------------------------------------------------------

void TestTerminalIo::hexFieldValidator_data()
{
    QTest::addColumn<bool>("typeIt"); // typed key by key, else pasted whole
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("x typed after 0x12") << true << "0x12x"
                                        << "0x12" << 1 << QByteArray("\x12", 1);
    QTest::newRow("&0xh pasted: accepted, sends nothing") << false << "&0xh"
                                                          << "&0xh" << 0 << QByteArray();
    QTest::newRow("blanks") << true << "A B C"
                            << "A B C" << 0 << QByteArray("\xAB\x0C", 2);
    QTest::newRow("lower case typed") << true << "1f2"
                                      << "1f2" << 0 << QByteArray("\x1F\x02", 2);
    QTest::newRow("prefixes pasted") << false << "0x41 &h42"
                                     << "0x41 &h42" << 0 << QByteArray("AB");
    // Typed key by key, a lone "&" is no hex input yet and goes at once.
    QTest::newRow("&h typed") << true << "&h42"
                              << "42" << 2 << QByteArray("B");
    QTest::newRow("pasted with a g") << false << "0x4g1"
                                     << "0x41" << 1 << QByteArray("A");
}

void TestTerminalIo::hexFieldValidator()
{
    QFETCH(bool, typeIt);
    QFETCH(QString, input);
    QFETCH(QString, text);
    QFETCH(int, beeps);
    QFETCH(QByteArray, sent);
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    if (typeIt)
        QTest::keyClicks(t->HexSndEF(), input);
    else
        t->HexSndEF()->setText(input);
    QCOMPARE(t->HexSndEF()->Text(), text);
    QCOMPARE(t->mHexSndData, text);
    QCOMPARE(kt::beepCount(), beeps);
    QVERIFY(t->HexSndBB()->isEnabled());
    t->HexSndBB()->click();
    if (sent.isEmpty())
        QVERIFY(pty.readFor(100).isEmpty());
    else
        QCOMPARE(pty.read(int(sent.size())), sent);
    // The field keeps its text; nothing is echoed.
    QCOMPARE(t->HexSndEF()->Text(), text);
    QVERIFY(t->mData.isEmpty());
    closeWindow(t);
}

void TestTerminalIo::hexFieldOnlyRejected()
{
    SerialPorts::setPortsForTesting({});
    auto *t = new TerminalWindow;
    t->HexSndEF()->setText(QStringLiteral("12"));
    QVERIFY(t->HexSndBB()->isEnabled());
    // Pasted text of only rejected characters: emptied, one beep, Send off.
    t->HexSndEF()->setText(QStringLiteral("zq?"));
    QCOMPARE(t->HexSndEF()->Text(), QString());
    QCOMPARE(kt::beepCount(), 1);
    QVERIFY(!t->HexSndBB()->isEnabled());
    // mHexSndData holds the last accepted text: the empty one.
    QCOMPARE(t->mHexSndData, QString());
    // A rejected character typed into an empty field.
    QTest::keyClick(t->HexSndEF(), Qt::Key_G);
    QCOMPARE(t->HexSndEF()->Text(), QString());
    QCOMPARE(kt::beepCount(), 2);
    QVERIFY(!t->HexSndBB()->isEnabled());
    // The caret stays where it was: the key is refused whole.
    t->HexSndEF()->setText(QStringLiteral("1234"));
    t->HexSndEF()->setCursorPosition(2);
    QTest::keyClick(t->HexSndEF(), Qt::Key_Z);
    QCOMPARE(t->HexSndEF()->Text(), QStringLiteral("1234"));
    QCOMPARE(t->HexSndEF()->cursorPosition(), 2);
    closeWindow(t);
}

void TestTerminalIo::hexSendBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QString high;
    QByteArray highBytes;
    for (int v = 0x80; v <= 0xFF; ++v) {
        high += QString::number(v, 16).toUpper() + QLatin1Char(' ');
        highBytes += char(v);
    }
    QTest::newRow("80 to FF one byte each") << high << highBytes;
    QTest::newRow("ABC gives AB 0C") << "ABC" << QByteArray("\xAB\x0C", 2);
    QTest::newRow("zero bytes") << "0x00 00" << QByteArray(2, '\0');
}

void TestTerminalIo::hexSendBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    t->HexSndEF()->setText(text);
    QCOMPARE(kt::beepCount(), 0);
    t->HexSndBB()->click();
    QCOMPARE(pty.read(int(bytes.size())), bytes);
    QVERIFY(pty.readFor(50).isEmpty());
    closeWindow(t);
}

// --- utility windows ------------------------------------------------------------------------

void TestTerminalIo::twoTerminalsTakeOneWindowInTurn()
{
    PtyPair pa, pb;
    TerminalWindow *a = connectedTerminal(pa);
    TerminalWindow *b = connectedTerminal(pb);
    QVERIFY(a->mConnected && b->mConnected);
    const int made = UtilityProbe::sMade;

    a->RbtUtilBB()->click();
    UtilityProbe *w = UtilityProbe::sOpen[TerminalUtility::Rbt];
    QVERIFY(w);
    QCOMPARE(a->mRbtw.data(), w);
    QCOMPARE(w->mTw.data(), a);
    // Pressing again, or the menu command, does nothing.
    a->RbtUtilBB()->click();
    QVERIFY(a->_UtilityRBT001_Action());
    QCOMPARE(UtilityProbe::sMade, made + 1);

    // B takes the window: A's member is emptied (one binding at a time).
    b->RbtUtilBB()->click();
    QCOMPARE(UtilityProbe::sMade, made + 1);
    QCOMPARE(w->mTw.data(), b);
    QCOMPARE(b->mRbtw.data(), w);
    QVERIFY(!a->mRbtw);

    // Only the holder forwards what it receives; the window sends to it.
    w->chunks.clear();
    a->SetReceiveData("to a");
    b->SetReceiveData("to b");
    QCOMPARE(w->chunks, QList<QByteArray>{"to b"});
    w->sendToTerminal("req");
    QCOMPARE(pb.read(3), QByteArray("req"));
    QVERIFY(pa.readFor(50).isEmpty());

    // A can take it back.
    a->_UtilityRBT001_Action();
    QCOMPARE(w->mTw.data(), a);
    QVERIFY(!b->mRbtw);
    QCOMPARE(a->mRbtw.data(), w);

    // The user closes the window: the holder's member is emptied, and the
    // next press makes a new window.
    w->close();
    QVERIFY(!a->mRbtw);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    a->RbtUtilBB()->click();
    QCOMPARE(UtilityProbe::sMade, made + 2);
    QVERIFY(a->mRbtw);
    closeWindow(a);
    closeWindow(b);
}

void TestTerminalIo::closingHolderAndFormerHolder()
{
    SerialPorts::setPortsForTesting({});
    auto *a = new TerminalWindow;
    auto *b = new TerminalWindow;
    a->RbtUtilBB()->click();
    b->RbtUtilBB()->click();
    QPointer<UtilityProbe> w = UtilityProbe::sOpen[TerminalUtility::Rbt].data();
    QVERIFY(w);
    // The former holder closes: the window stays, bound to B.
    closeWindow(a);
    QVERIFY(w && !w->isClosed());
    QCOMPARE(w->mTw.data(), b);
    // The holder closes: its RBT-001 window closes with it.
    closeWindow(b);
    QVERIFY(!w || w->isClosed());
}

void TestTerminalIo::panelOutlivesItsTerminalAndSendsNothing()
{
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    t->SMiRfUtilBB()->click();
    QPointer<UtilityProbe> w = UtilityProbe::sOpen[TerminalUtility::BlueSMiRF].data();
    QVERIFY(w);
    QCOMPARE(t->mBSmw.data(), w.data());
    w->echoToTerminal("$$$");
    w->sendToTerminal("$$$");
    QCOMPARE(pty.read(3), QByteArray("$$$"));
    QCOMPARE(t->ResEF()->Text(), QStringLiteral("$$$"));
    QVERIFY(t->mData.isEmpty());

    t->close();
    // The panel stays open; what it sends now goes nowhere.
    QVERIFY(w && !w->isClosed());
    QVERIFY(!w->liveTerminal());
    w->sendToTerminal("late");
    w->echoToTerminal("late");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!w->mTw);
    w->sendToTerminal("later");
    QVERIFY(pty.readFor(100).isEmpty());
    closeWindow(w);
}

void TestTerminalIo::converterOpensFromItsButton()
{
    SerialPorts::setPortsForTesting({});
    auto *t = new TerminalWindow;
    QVERIFY(!BinDecHexWin::current());
    t->CalcUtilBB()->click();
    QPointer<BinDecHexWin> conv = BinDecHexWin::current();
    QVERIFY(conv);
    QVERIFY(conv->isVisible());
    // Every press brings the one converter forward; nothing is bound.
    t->CalcUtilBB()->click();
    QCOMPARE(BinDecHexWin::current(), conv.data());
    closeWindow(conv);
    QVERIFY(!BinDecHexWin::current());
    t->CalcUtilBB()->click();
    QVERIFY(BinDecHexWin::current());
    QVERIFY(BinDecHexWin::current() != conv.data());
    closeWindow(BinDecHexWin::current());
    closeWindow(t);
}

void TestTerminalIo::appOpensTerminals()
{
    SerialPorts::setPortsForTesting({});
    auto terminals = [] {
        QList<TerminalWindow *> out;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *t = qobject_cast<TerminalWindow *>(w); t && t->isVisible() && !t->isClosed())
                out << t;
        return out;
    };
    QVERIFY(terminals().isEmpty());
    {
        App app;
        // Start-up: splash, preferences, then the first terminal with the
        // shared menu bar.
        app.Event_Open();
        QApplication::setQuitOnLastWindowClosed(false);
        QCOMPARE(terminals().size(), 1);
        TerminalWindow *first = terminals().first();
        QVERIFY(first->menuWidget());
        QVERIFY(MenuBar1::instance()->item("FileNew"));
        // File > Terminal Window: another, fresh terminal.
        first->mData = "typed";
        QVERIFY(MenuBar1::instance()->dispatch("FileNew"));
        QCOMPARE(terminals().size(), 2);
        QVERIFY(app._FileNew_Action());
        QCOMPARE(terminals().size(), 3);
        for (TerminalWindow *t : terminals()) {
            QVERIFY(t->menuWidget());
            if (t != first)
                QVERIFY(t->mData.isEmpty());
        }
        for (TerminalWindow *t : terminals())
            closeWindow(t);
        // With no window open, File > Terminal Window still works.
        QVERIFY(MenuBar1::instance()->dispatch("FileNew"));
        QCOMPARE(terminals().size(), 1);
        closeWindow(terminals().first());
    }
    Module1::gEOM = "\r";
    Module1::gEOW = "\r\n";
}

QTEST_MAIN(TestTerminalIo)
#include "tst_terminal_io.moc"
