// The RBT-001 packet terminal window, driven offscreen: its layout and start
// state, the request builder and the data field's filter, requests and
// replies over a pseudo-terminal (the test plays the module), the packet log
// with its drain of large backlogs, the analysis of a selected row, the saved
// request list with its buttons and its round trip through the preferences
// (close, reopen, quit), the contextual Edit menu, and the binding to
// terminals.
#include <QtTest>

#include <QClipboard>
#include <QMenu>

#include "app/Module1.h"
#include "base/Resources.h"
#include "serial/SerialPorts.h"
#include "app/ui/App.h"
#include "app/ui/MenuBar1.h"
#include "kit/Kit.h"
#include "prefs/TerminalPreferClass.h"
#include "rbt_tables/RbtModule.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "windows/rbt/RbtLogModel.h"
#include "windows/rbt/RbtTermWindow.h"
#include "windows/terminal/TerminalWindow.h"

#include <memory>

using kt::test::PtyPair;
using kt::test::closeWindow;
using kt::test::connectedTerminal;
using kt::test::ptyName;

namespace {

// A packet of the given type and opcode carrying `data`.
QByteArray packet(quint8 type, quint8 opcode, const QByteArray &data)
{
    QByteArray p;
    p += char(0x02);
    p += char(type);
    p += char(opcode);
    p += char(data.size() & 0xFF);
    p += char((data.size() >> 8) & 0xFF);
    p += char(0x5A);
    p += data;
    p += char(0x03);
    return p;
}

QByteArray hexOf(const QByteArray &bytes)
{
    return bytes.toHex().toUpper();
}

int pickerRow(RbtTermWindow *w, const QString &name)
{
    for (int i = 0; i < w->OpcodePM()->ListCount(); ++i)
        if (w->OpcodePM()->List(i).startsWith(name + QLatin1String(" (")))
            return i;
    return -1;
}

QColor rowColour(RbtTermWindow *w, int row)
{
    return w->logModel()->data(w->logModel()->index(row, 0), Qt::BackgroundRole).value<QBrush>().color();
}

// The saved list as rows of "name|packet".
QStringList listRows(RbtTermWindow *w)
{
    QStringList out;
    for (int i = 0; i < w->RequestLB()->ListCount(); ++i)
        out << w->RequestLB()->Cell(i, 0) + QLatin1Char('|') + w->RequestLB()->Cell(i, 1);
    return out;
}

// The list as the preferences file holds it, read back by a new preferences object.
QStringList savedRows()
{
    TerminalPreferClass p(QStringLiteral("KestroTerminal"), QString());
    p.ReadData();
    QStringList out;
    for (qsizetype i = 0; i < p.mRBTReqestData.size(); ++i)
        out << QString::fromLatin1(p.mRBTReqestOpcode.value(i) + '|' + p.mRBTReqestData.at(i));
    return out;
}

void setSavedRows(const QStringList &rows)
{
    Module1::gPref->mRBTReqestOpcode.clear();
    Module1::gPref->mRBTReqestData.clear();
    for (const QString &r : rows) {
        Module1::gPref->mRBTReqestOpcode << r.section(QLatin1Char('|'), 0, 0).toLatin1();
        Module1::gPref->mRBTReqestData << r.section(QLatin1Char('|'), 1).toLatin1();
    }
}

struct Buttons {
    bool clear, up, down, request;
};

Buttons listButtons(RbtTermWindow *w)
{
    return {w->ClearBB()->isEnabled(), w->UpDwBB(0)->isEnabled(), w->UpDwBB(1)->isEnabled(),
            w->RequestBB()->isEnabled()};
}

} // namespace

class TestRbtWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void freshWindow();
    void layoutAndResize_data();
    void layoutAndResize();
    void noRequestCommandLoaded();
    void dataFieldFilter_data();
    void dataFieldFilter();
    void changingCommandKeepsData();
    void refusedKeyKeepsTheHistory();
    void characterBeyond16BitsDeletedWhole();

    void requestAndRepliesOverPty();
    void backlogIsDrainedInOrder();
    void logClearKeepsPartialPacketAndAnalysis();
    void analysisOfUnknownPacketChangesNothing();

    void listEnablingRules_data();
    void listEnablingRules();
    void listMovesAndRemovals();
    void requestButtonsAndDoubleClick();
    void listSurvivesCloseAndReopen();
    void listSurvivesQuit_data();
    void listSurvivesQuit();
    void contextClickShowsEditMenu();

    void twoTerminalsTakeTheWindowInTurn();
    void windowNeverBound();

private:
    RbtTermWindow *openFrom(TerminalWindow *t);
    std::unique_ptr<kt::test::ProgramGlobals> mGlobals;
};

void TestRbtWindow::initTestCase()
{
    // The application object registers the shared RBT-001 window.
    mGlobals = std::make_unique<kt::test::ProgramGlobals>(kt::test::ProgramGlobals::WithApp);
    kt::setResourcesFolderForTesting(kt::test::sourceResources());
    RbtModule::resetTablesForTesting();
}

void TestRbtWindow::cleanupTestCase()
{
    SerialPorts::clearPortsForTesting();
    kt::setResourcesFolderForTesting(QString());
    RbtModule::resetTablesForTesting();
    mGlobals.reset();
}

void TestRbtWindow::init()
{
    RbtModule::RbtCmdLoad2(); // as a terminal does before it opens the window
    kt::resetBeepCount();
    setSavedRows({});
    SerialPorts::setPortsForTesting({});
}

void TestRbtWindow::cleanup()
{
    closeWindow(RbtTermWindow::current());
    kt::test::closeTerminals();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SerialPorts::clearPortsForTesting();
}

RbtTermWindow *TestRbtWindow::openFrom(TerminalWindow *t)
{
    t->RbtUtilBB()->click();
    return RbtTermWindow::current();
}

// --- the window as it opens -------------------------------------------------------------

void TestRbtWindow::freshWindow()
{
    auto *t = new TerminalWindow;
    RbtTermWindow *w = openFrom(t);
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Terminal for RBT-001"));
    QCOMPARE(w->mTw.data(), t);
    QCOMPARE(t->mRbtw.data(), w);

    // Captions, looked up under their own keys.
    QCOMPARE(w->RequestPB()->Caption(), QStringLiteral("Request"));
    QCOMPARE(w->ClearPB()->Caption(), QStringLiteral("Clear"));
    QCOMPARE(w->ClearBB()->Caption(), QStringLiteral("Clear"));
    QCOMPARE(w->AddBB()->Caption(), QStringLiteral("Add"));
    QCOMPARE(w->UpDwBB(0)->Caption(), QStringLiteral("Up"));
    QCOMPARE(w->UpDwBB(1)->Caption(), QStringLiteral("Dw"));
    QCOMPARE(w->RequestBB()->Caption(), QStringLiteral("Request"));
    QCOMPARE(w->UpDwBB(0)->Index(), 0);
    QCOMPARE(w->UpDwBB(1)->Index(), 1);
    QCOMPARE(RbtTermWindow::UpDwBBMember::kDown(), QStringLiteral("Dw"));

    // The picker lists the request commands and has built the first one's request.
    QCOMPARE(w->OpcodePM()->ListIndex(), 0);
    QCOMPARE(w->OpcodePM()->Text(), QStringLiteral("GAP_INQUIRY (0x00)"));
    for (int i = 0; i < w->OpcodePM()->ListCount(); ++i)
        QVERIFY2(!w->OpcodePM()->List(i).startsWith(QLatin1String("GAP_DEVICE_FOUND")), "not a request command");
    QCOMPARE(w->mReqCmd->mName, QByteArray("GAP_INQUIRY"));
    QCOMPARE(w->DataExST()->Text(), QStringLiteral("0A 0A 00"));
    QVERIFY(w->NoteEF()->Text().startsWith(QString::fromLatin1(w->mReqCmd->mDescription) + "\r\n"));
    QCOMPARE(w->RequestEF()->Text(), QStringLiteral("02 52 00 0000 52 03"));
    QCOMPARE(w->DataLengthST()->Text(), QStringLiteral("0x0000 (3 bytes)"));
    QCOMPARE(w->ChecksumST()->Text(), QStringLiteral("0x52"));

    // Analysis fields as they open.
    QCOMPARE(w->ResPacketTypeST()->Text(), QString());
    QCOMPARE(w->ResOpcodeST()->Text(), QString());
    QCOMPARE(w->ResChecksumST()->Text(), QStringLiteral("0x00"));
    QCOMPARE(w->ResDataLengthST()->Text(), QStringLiteral("0x0000"));
    QCOMPARE(w->ResNoteEF()->Text(), QString());
    QCOMPARE(w->ResPacketDataEF()->Text(), QString());
    QVERIFY(w->ResNoteEF()->isReadOnly() && w->NoteEF()->isReadOnly() && w->ResPacketDataEF()->isReadOnly());
    QVERIFY(!w->PakectDataEF()->isReadOnly());

    // Enabled states: the list buttons off, Add on (the request field holds text).
    QVERIFY(w->RequestPB()->isEnabled());
    QVERIFY(w->AddBB()->isEnabled());
    const Buttons b = listButtons(w);
    QVERIFY(!b.clear && !b.up && !b.down && !b.request);
    QCOMPARE(w->RequestLB()->ListCount(), 0);
    QCOMPARE(w->CmdLB()->ListCount(), 0);
    QCOMPARE(w->RequestLB()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Data"));
    QCOMPARE(w->CmdLB()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("#"));
    QCOMPARE(w->CmdLB()->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Data"));
    QCOMPARE(w->CmdLB()->columnWidth(0), 30);
    QCOMPARE(w->CmdLB()->columnWidth(1), 40);
    QCOMPARE(w->RequestLB()->columnWidth(0), 140);

    // Text sizes: the two push buttons 12, everything else 11.
    QCOMPARE(kt::textSize(w->RequestPB()), 12);
    QCOMPARE(kt::textSize(w->ClearPB()), 12);
    QCOMPARE(kt::textSize(w->CmdLB()), 11);
    QCOMPARE(kt::textSize(w->RequestEF()), 11);
    QCOMPARE(kt::textSize(w->UpDwBB(1)), 11);

    // Focus goes from the data field straight to the packet log.
    QWidget *next = w->PakectDataEF()->nextInFocusChain();
    while (next && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    QCOMPARE(next, static_cast<QWidget *>(w->CmdLB()));

    // Pressing the button again does nothing.
    t->RbtUtilBB()->click();
    QCOMPARE(RbtTermWindow::current(), w);
    QCOMPARE(w->mTw.data(), t);
}

void TestRbtWindow::layoutAndResize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QRect>("design");
    QTest::addColumn<QRect>("grown"); // after the window grew by 100 x 50
    auto row = [](const char *name, int index, QRect d, QRect g) {
        QTest::newRow(index >= 0 ? qPrintable(QStringLiteral("%1(%2)").arg(name).arg(index)) : name)
            << QString::fromLatin1(name) << index << d << g;
    };
    auto fixed = [&](const char *name, QRect d, int index = -1) { row(name, index, d, d); };
    fixed("StaticText3", {10, 217, 70, 20});
    fixed("StaticText4", {10, 244, 70, 20});
    fixed("StaticText5", {12, 295, 64, 20});
    fixed("StaticText6", {10, 279, 70, 20});
    fixed("DataLengthST", {90, 244, 280, 20});
    fixed("ChecksumST", {12, 310, 64, 20});
    fixed("OpcodePM", {90, 215, 280, 20});
    fixed("PakectDataEF", {90, 280, 280, 48});
    fixed("StaticText12", {-26, -208, 85, 20});
    row("CmdLB", -1, {395, 0, 350, 165}, {395, 0, 450, 165});
    fixed("RequestPB", {288, 173, 80, 20});
    fixed("StaticText17", {410, 235, 70, 20});
    fixed("ResPacketTypeST", {480, 235, 186, 20});
    fixed("StaticText19", {410, 215, 70, 20});
    fixed("ResOpcodeST", {480, 215, 265, 20});
    row("Separator1", -1, {0, 200, 760, 4}, {0, 200, 860, 4});
    fixed("StaticText21", {410, 255, 70, 20});
    fixed("StaticText22", {560, 255, 85, 20});
    fixed("ResDataLengthST", {480, 255, 60, 20});
    fixed("ResChecksumST", {650, 255, 60, 20});
    row("ClearPB", -1, {685, 173, 60, 20}, {785, 173, 60, 20});
    fixed("StaticText23", {410, 277, 70, 20});
    row("ResNoteEF", -1, {410, 440, 335, 120}, {410, 440, 435, 170});
    fixed("DataExST", {90, 260, 280, 20});
    row("NoteEF", -1, {10, 360, 360, 200}, {10, 360, 360, 250});
    row("Separator2", -1, {378, 0, 8, 580}, {378, 0, 8, 630});
    fixed("StaticText24", {410, 424, 70, 20});
    fixed("StaticText25", {10, 342, 85, 20});
    fixed("Separator3", {0, 335, 380, 4});
    row("ResPacketDataEF", -1, {410, 297, 335, 120}, {410, 297, 435, 120});
    fixed("RequestLB", {10, 0, 360, 123});
    fixed("UpDwBB", {215, 135, 30, 22}, 0);
    fixed("UpDwBB", {251, 135, 30, 22}, 1);
    fixed("RequestBB", {288, 135, 80, 22});
    fixed("ClearBB", {10, 135, 60, 22});
    fixed("AddBB", {75, 135, 60, 22});
    fixed("RequestEF", {10, 173, 270, 22});
}

void TestRbtWindow::layoutAndResize()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QRect, design);
    QFETCH(QRect, grown);
    RbtTermWindow *w = RbtTermWindow::instance();
    QWidget *ctl = w->control(name, index);
    QVERIFY(ctl);
    QCOMPARE(ctl->geometry(), design);
    w->content()->resize(860, 630);
    QCOMPARE(ctl->geometry(), grown);
    w->content()->resize(760, 580);
    QCOMPARE(ctl->geometry(), design);
}

void TestRbtWindow::noRequestCommandLoaded()
{
    // An empty resources folder: no table, so no command at all.
    QTemporaryDir empty;
    kt::setResourcesFolderForTesting(empty.path());
    RbtModule::resetTablesForTesting();
    auto *t = new TerminalWindow;
    RbtTermWindow *w = openFrom(t);
    QVERIFY(w);
    QCOMPARE(w->OpcodePM()->ListCount(), 0);
    QCOMPARE(w->OpcodePM()->ListIndex(), -1);
    QCOMPARE(w->DataLengthST()->Text(), QStringLiteral("0x0000"));
    QCOMPARE(w->ChecksumST()->Text(), QStringLiteral("0x02"));
    QCOMPARE(w->DataExST()->Text(), QStringLiteral("ex."));
    QCOMPARE(w->NoteEF()->Text(), QString());
    QCOMPARE(w->RequestEF()->Text(), QString());
    QVERIFY(!w->AddBB()->isEnabled());

    // Typing data builds nothing; Request logs nothing and keeps an empty row.
    w->PakectDataEF()->setText(QStringLiteral("1234"));
    QCOMPARE(w->mReqPacketData, QByteArray("1234"));
    QCOMPARE(w->RequestEF()->Text(), QString());
    w->RequestPB()->click();
    QCOMPARE(w->CmdLB()->ListCount(), 0);
    QCOMPARE(listRows(w), QStringList{QStringLiteral("|")});
    // A typed request still goes out.
    w->RequestEF()->setText(QStringLiteral("02 52 00 0000 52 03"));
    w->RequestPB()->click();
    QCOMPARE(w->CmdLB()->ListCount(), 1);
    closeWindow(w);

    kt::setResourcesFolderForTesting(kt::test::sourceResources());
    RbtModule::resetTablesForTesting();
}

void TestRbtWindow::dataFieldFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<QString>("request"); // for GAP_INQUIRY, opcode 0x00
    QTest::newRow("prefixes and blanks") << "0x12 &h34 5"
                                         << "0x12 &h34 5" << 0 << "02 52 00 0300 55 123450 03";
    QTest::newRow("pasted junk") << "12ZZ34"
                                 << "1234" << 1 << "02 52 00 0200 54 1234 03";
    QTest::newRow("stray & after a prefix") << "&h&"
                                            << "&h" << 1 << "02 52 00 0000 52 03";
    QTest::newRow("stray h after two prefixes") << "&h41 &h42h"
                                                << "&h41 &h42" << 1 << "02 52 00 0200 54 4142 03";
    QTest::newRow("return") << "12\r"
                            << "12" << 1 << "02 52 00 0100 53 12 03";
    QTest::newRow("odd digits") << "ABC"
                                << "ABC" << 0 << "02 52 00 0200 54 ABC0 03";
    QTest::newRow("lower case kept") << "ab"
                                     << "ab" << 0 << "02 52 00 0100 53 ab 03";
    QTest::newRow("beyond latin-1") << QString::fromUtf8("1\u20AC2") << "12" << 1 << "02 52 00 0100 53 12 03";
}

void TestRbtWindow::dataFieldFilter()
{
    QFETCH(QString, typed);
    RbtTermWindow *w = RbtTermWindow::instance();
    QCOMPARE(w->OpcodePM()->ListIndex(), 0);
    w->PakectDataEF()->setText(typed);
    QTEST(w->PakectDataEF()->Text(), "field");
    QTEST(kt::beepCount(), "beeps");
    QTEST(w->RequestEF()->Text(), "request");
    QCOMPARE(w->mReqPacketData, w->PakectDataEF()->Text().toLatin1());
}

// A key the data field's filter refuses is no undo step: Ctrl+Z after it
// takes nothing else out of the data, and the request stays built from it.
void TestRbtWindow::refusedKeyKeepsTheHistory()
{
    RbtTermWindow *w = RbtTermWindow::instance();
    kt::TextArea *f = w->PakectDataEF();
    QTest::keyClicks(f, QStringLiteral("0A 0B 00"));
    QTest::keyClick(f, Qt::Key_Home);
    QTest::keyClick(f, Qt::Key_Right);
    QTest::keyClicks(f, QStringLiteral("g"));
    QCOMPARE(kt::beepCount(), 1);
    QCOMPARE(f->Text(), QStringLiteral("0A 0B 00"));
    // The history is as before the refused key: the typing is undone and
    // redone whole, and nothing refused comes back.
    QTest::keyClick(f, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f->Text(), QString());
    QCOMPARE(w->RequestEF()->Text(), QStringLiteral("02 52 00 0000 52 03"));
    QTest::keyClick(f, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f->Text(), QStringLiteral("0A 0B 00"));
    QCOMPARE(w->RequestEF()->Text(), QStringLiteral("02 52 00 0300 55 0A0B00 03"));
    QCOMPARE(kt::beepCount(), 1);
}

// The caret moves over a character beyond 16 bits and Backspace deletes it
// whole: no half of it is left in the request field.
void TestRbtWindow::characterBeyond16BitsDeletedWhole()
{
    RbtTermWindow *w = RbtTermWindow::instance();
    kt::LineField *f = w->RequestEF();
    f->setText(QString());
    QGuiApplication::clipboard()->setText(QStringLiteral("a\U0001F600b"));
    QTest::keyClick(f, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(f, Qt::Key_Home);
    QTest::keyClick(f, Qt::Key_Right);
    QTest::keyClick(f, Qt::Key_Right);
    QCOMPARE(f->cursorPosition(), 3);
    QTest::keyClick(f, Qt::Key_Backspace);
    QCOMPARE(f->Text(), QStringLiteral("ab"));
    QTest::keyClick(f, Qt::Key_Z, Qt::ControlModifier);
    f->setSelection(2, 0); // a caret put between the halves goes before them
    QCOMPARE(f->cursorPosition(), 1);
    QTest::keyClick(f, Qt::Key_Delete);
    QCOMPARE(f->Text(), QStringLiteral("ab"));
}

void TestRbtWindow::changingCommandKeepsData()
{
    RbtTermWindow *w = RbtTermWindow::instance();
    w->PakectDataEF()->setText(QStringLiteral("1 2 3"));
    QCOMPARE(w->RequestEF()->Text(), QStringLiteral("02 52 00 0200 54 1230 03"));
    const int row = pickerRow(w, QStringLiteral("GAP_READ_LOCAL_NAME"));
    QVERIFY(row > 0);
    w->OpcodePM()->setListIndex(row);
    QCOMPARE(w->PakectDataEF()->Text(), QStringLiteral("1 2 3"));
    QCOMPARE(w->RequestEF()->Text(), QStringLiteral("02 52 03 0200 57 1230 03"));
    QCOMPARE(w->DataLengthST()->Text(), QStringLiteral("0x0002 (0 bytes)"));
    QCOMPARE(w->ChecksumST()->Text(), QStringLiteral("0x57"));
    QCOMPARE(w->DataExST()->Text(), QString());
}

// --- over the line -----------------------------------------------------------------------

void TestRbtWindow::requestAndRepliesOverPty()
{
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    QVERIFY(t->mConnected);
    RbtTermWindow *w = openFrom(t);
    QVERIFY(w);

    // Pick a command, type its data, press Request.
    w->OpcodePM()->setListIndex(pickerRow(w, QStringLiteral("GAP_SET_SCANMODE")));
    w->PakectDataEF()->setText(QStringLiteral("01 01"));
    QCOMPARE(w->RequestEF()->Text(), QStringLiteral("02 52 06 0200 5A 0101 03"));
    w->RequestPB()->click();
    const QByteArray request = QByteArray::fromHex("025206020"
                                                   "05A010103");
    QCOMPARE(pty.read(request.size()), request);
    QCOMPARE(pty.readFor(50), QByteArray()); // exactly the request, nothing more
    QCOMPARE(w->CmdLB()->ListCount(), 1);
    QCOMPARE(w->CmdLB()->Cell(0, 0), QStringLiteral("1"));
    QCOMPARE(w->CmdLB()->Cell(0, 1), QStringLiteral("REQ"));
    QCOMPARE(w->CmdLB()->CellTag(0, 1), QStringLiteral("REQ"));
    QCOMPARE(w->CmdLB()->Cell(0, 2),
             QStringLiteral("025206020"
                            "05A010103"));
    QCOMPARE(listRows(w), QStringList{QStringLiteral("GAP_SET_SCANMODE|02 52 06 0200 5A 0101 03")});
    // The request is not echoed into the terminal's view.
    QCOMPARE(t->ResEF()->Text(), QString());

    // The module answers: junk, a confirm split over chunks, more junk, an
    // indication and a response in one chunk, and a packet of no known type.
    const QByteArray cfm = packet(0x43, 0x03, QByteArray::fromHex("0005524F424F54"));
    const QByteArray ind = packet(0x69, 0x01, QByteArray::fromHex("112233445566"));
    const QByteArray res = packet(0x72, 0x26, QByteArray());
    const QByteArray odd = packet(0x00, 0x01, QByteArray::fromHex("AA"));
    // Each piece is in (the terminal has read it) before the next is sent,
    // so the pieces come as separate chunks however busy the machine is.
    QByteArray sent;
    for (const QByteArray &piece : {"junk\x01\x03" + cfm.left(4), cfm.mid(4, 5), cfm.mid(9) + "\xFF\xFE" + ind + res}) {
        QVERIFY(pty.write(piece));
        sent += piece;
        QTRY_COMPARE(t->mData, sent);
    }
    QVERIFY(pty.write("zz" + odd));
    QTRY_COMPARE(w->CmdLB()->ListCount(), 5);

    const QStringList types = {"REQ", "CFM", "IND", "RES", ""};
    const QList<QByteArray> packets = {request, cfm, ind, res, odd};
    const QList<QColor> colours = {QColor(0xF8, 0xFF, 0xC9), QColor(0xDD, 0xFF, 0xF6), QColor(0xD3, 0xFF, 0xD8),
                                   QColor(0xFF, 0xE5, 0xF0)};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(w->CmdLB()->Cell(i, 0), QString::number(i + 1));
        QCOMPARE(w->CmdLB()->Cell(i, 1), types.at(i));
        QCOMPARE(w->CmdLB()->Cell(i, 2), QString::fromLatin1(hexOf(packets.at(i))));
        if (i < 4)
            QCOMPARE(rowColour(w, i), colours.at(i));
    }
    // A row of no known type keeps the list's background.
    QVERIFY(!w->logModel()->data(w->logModel()->index(4, 2), Qt::BackgroundRole).isValid());
    // Logging selects nothing, so nothing was analysed yet.
    QCOMPARE(w->CmdLB()->ListIndex(), -1);
    QCOMPARE(w->ResOpcodeST()->Text(), QString());

    // Selecting the confirm shows it decoded.
    QVERIFY(w->CmdLB()->setListIndex(1));
    QCOMPARE(w->ResPacketTypeST()->Text(), QStringLiteral("Confirm (0x43)"));
    QCOMPARE(w->ResOpcodeST()->Text(), QStringLiteral("GAP_READ_LOCAL_NAME"));
    QCOMPARE(w->ResDataLengthST()->Text(), QStringLiteral("7"));
    QCOMPARE(w->ResChecksumST()->Text(), QStringLiteral("0x5A"));
    QVERIFY(w->ResNoteEF()->Text().contains(QStringLiteral("\r\n")));
    const QString decoded = w->ResPacketDataEF()->Text();
    QVERIFY2(decoded.startsWith(QStringLiteral("Status: ")), qPrintable(decoded));
    QVERIFY2(decoded.contains(QStringLiteral("Name: ROBOT\r\n")), qPrintable(decoded));
    // A user's click on the indication row shows it as an indication.
    const QRect r = w->CmdLB()->visualRect(w->logModel()->index(2, 1));
    QTest::mouseClick(w->CmdLB()->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(w->CmdLB()->ListIndex(), 2);
    QCOMPARE(w->ResPacketTypeST()->Text(), QStringLiteral("Indication (0x69)"));
    QCOMPARE(w->ResOpcodeST()->Text(), QStringLiteral("GAP_DEVICE_FOUND"));
    QCOMPARE(w->ResDataLengthST()->Text(), QStringLiteral("6"));
    closeWindow(t);
    QVERIFY(!RbtTermWindow::current());
}

void TestRbtWindow::backlogIsDrainedInOrder()
{
    RbtTermWindow *w = RbtTermWindow::instance();
    // 102 packets in one chunk: one framing pass takes 101, the drain the rest.
    QByteArray chunk;
    for (int i = 0; i < 102; ++i)
        chunk += packet(0x69, 0x34, QByteArray(1, char(i)));
    w->SetReceiveData(chunk);
    QTRY_COMPARE(w->CmdLB()->ListCount(), 102);
    for (int i : {0, 100, 101})
        QCOMPARE(w->CmdLB()->Cell(i, 2), QString::fromLatin1(hexOf(packet(0x69, 0x34, QByteArray(1, char(i))))));

    // A far larger backlog, behind a packet still half received, is drained
    // pass by pass while the event loop goes on, and the half packet waits.
    chunk.clear();
    for (int i = 0; i < 5000; ++i)
        chunk += packet(0x43, 0x05, QByteArray(i % 40, char(i)));
    const QByteArray half = packet(0x43, 0x05, QByteArray(10, 'x'));
    w->SetReceiveData(chunk + half.left(8));
    QVERIFY(w->CmdLB()->ListCount() < 102 + 5000); // not all in one go
    int timerRuns = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, &tick, [&] { ++timerRuns; });
    tick.start(0);
    QTRY_COMPARE(w->CmdLB()->ListCount(), 102 + 5000);
    QVERIFY(timerRuns > 0);
    QCOMPARE(w->CmdLB()->Cell(102 + 4999, 0), QStringLiteral("5102"));
    QCOMPARE(w->CmdLB()->Cell(102 + 4999, 2),
             QString::fromLatin1(hexOf(packet(0x43, 0x05, QByteArray(4999 % 40, char(4999))))));
    w->SetReceiveData(half.mid(8));
    QCOMPARE(w->CmdLB()->ListCount(), 102 + 5001);
    // The newest row is in view.
    const QRect last = w->CmdLB()->visualRect(w->logModel()->index(102 + 5000, 0));
    QVERIFY(w->CmdLB()->viewport()->rect().intersects(last));
}

void TestRbtWindow::logClearKeepsPartialPacketAndAnalysis()
{
    RbtTermWindow *w = RbtTermWindow::instance();
    const QByteArray cfm = packet(0x43, 0x03, QByteArray::fromHex("0005524F424F54"));
    w->SetReceiveData(cfm + cfm.left(5));
    QCOMPARE(w->CmdLB()->ListCount(), 1);
    w->CmdLB()->setListIndex(0);
    QCOMPARE(w->ResOpcodeST()->Text(), QStringLiteral("GAP_READ_LOCAL_NAME"));
    const QString decoded = w->ResPacketDataEF()->Text();
    w->ClearPB()->click();
    QCOMPARE(w->CmdLB()->ListCount(), 0);
    QCOMPARE(w->CmdLB()->ListIndex(), -1);
    QCOMPARE(w->ResOpcodeST()->Text(), QStringLiteral("GAP_READ_LOCAL_NAME"));
    QCOMPARE(w->ResPacketDataEF()->Text(), decoded);
    w->SetReceiveData(cfm.mid(5));
    QCOMPARE(w->CmdLB()->ListCount(), 1);
    QCOMPARE(w->CmdLB()->Cell(0, 0), QStringLiteral("1"));
    QCOMPARE(w->CmdLB()->Cell(0, 2), QString::fromLatin1(hexOf(cfm)));
}

void TestRbtWindow::analysisOfUnknownPacketChangesNothing()
{
    RbtTermWindow *w = RbtTermWindow::instance();
    w->SetReceiveData(packet(0x43, 0x03, QByteArray::fromHex("0005524F424F54")) + packet(0x43, 0xEE, "AB"));
    w->CmdLB()->setListIndex(0);
    const QStringList before = {w->ResPacketTypeST()->Text(), w->ResOpcodeST()->Text(), w->ResDataLengthST()->Text(),
                                w->ResChecksumST()->Text(),   w->ResNoteEF()->Text(),   w->ResPacketDataEF()->Text()};
    w->CmdLB()->setListIndex(1);
    const QStringList after = {w->ResPacketTypeST()->Text(), w->ResOpcodeST()->Text(), w->ResDataLengthST()->Text(),
                               w->ResChecksumST()->Text(),   w->ResNoteEF()->Text(),   w->ResPacketDataEF()->Text()};
    QCOMPARE(after, before);
}

// --- the saved request list ---------------------------------------------------------------------

void TestRbtWindow::listEnablingRules_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("request");
    QTest::newRow("none of three") << 3 << -1 << false << false << false << false;
    QTest::newRow("first of three") << 3 << 0 << true << false << true << true;
    QTest::newRow("middle of three") << 3 << 1 << true << true << true << true;
    QTest::newRow("last of three") << 3 << 2 << true << true << false << true;
    QTest::newRow("only row") << 1 << 0 << true << false << false << true;
}

void TestRbtWindow::listEnablingRules()
{
    QFETCH(int, rows);
    QFETCH(int, selected);
    QStringList saved;
    for (int i = 0; i < rows; ++i)
        saved << QStringLiteral("CMD%1|02 52 0%1 0000 5%1 03").arg(i);
    setSavedRows(saved);
    RbtTermWindow *w = RbtTermWindow::instance();
    QCOMPARE(listRows(w), saved);
    QCOMPARE(w->RequestLB()->ListIndex(), -1);
    // Select another row first, so the rules run on a real change.
    w->RequestLB()->setListIndex(selected == 0 ? rows - 1 : 0);
    w->RequestLB()->setListIndex(selected);
    const Buttons b = listButtons(w);
    QTEST(b.clear, "clear");
    QTEST(b.up, "up");
    QTEST(b.down, "down");
    QTEST(b.request, "request");
}

void TestRbtWindow::listMovesAndRemovals()
{
    setSavedRows({"A|a", "B|b", "C|c", "D|d"});
    const QStringList inFile = savedRows();
    RbtTermWindow *w = RbtTermWindow::instance();
    // A user's click selects a row and runs the rules.
    const QRect r = w->RequestLB()->visualRect(w->RequestLB()->model()->index(0, 0));
    QTest::mouseClick(w->RequestLB()->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(w->RequestLB()->ListIndex(), 0);
    QVERIFY(w->UpDwBB(1)->isEnabled());
    QVERIFY(!w->UpDwBB(0)->isEnabled());

    // Down twice: both cells travel, the selection follows.
    w->UpDwBB(1)->click();
    w->UpDwBB(1)->click();
    QCOMPARE(listRows(w), (QStringList{"B|b", "C|c", "A|a", "D|d"}));
    QCOMPARE(w->RequestLB()->ListIndex(), 2);
    QVERIFY(w->UpDwBB(0)->isEnabled() && w->UpDwBB(1)->isEnabled());
    w->UpDwBB(1)->click();
    QCOMPARE(listRows(w), (QStringList{"B|b", "C|c", "D|d", "A|a"}));
    QVERIFY(!w->UpDwBB(1)->isEnabled()); // now the last row
    w->UpDwBB(0)->click();
    QCOMPARE(listRows(w), (QStringList{"B|b", "C|c", "A|a", "D|d"}));

    // Adding with the last row selected leaves Dw as it was until the selection changes.
    w->RequestLB()->setListIndex(3);
    QVERIFY(!w->UpDwBB(1)->isEnabled());
    w->AddBB()->click();
    QCOMPARE(w->RequestLB()->ListCount(), 5);
    QCOMPARE(w->RequestLB()->Cell(4, 0), QStringLiteral("GAP_INQUIRY"));
    QCOMPARE(w->RequestLB()->Cell(4, 1), QStringLiteral("02 52 00 0000 52 03"));
    QVERIFY(!w->UpDwBB(1)->isEnabled());
    QCOMPARE(w->CmdLB()->ListCount(), 0); // Add sends nothing

    // Removing a middle row selects the one that followed it.
    w->RequestLB()->setListIndex(1);
    w->ClearBB()->click();
    QCOMPARE(listRows(w), (QStringList{"B|b", "A|a", "D|d", "GAP_INQUIRY|02 52 00 0000 52 03"}));
    QCOMPARE(w->RequestLB()->ListIndex(), 1);
    // Removing the last row selects the new last row, whose Dw is off.
    w->RequestLB()->setListIndex(3);
    w->ClearBB()->click();
    QCOMPARE(w->RequestLB()->ListIndex(), 2);
    QCOMPARE(w->RequestLB()->Cell(2, 0), QStringLiteral("D"));
    QVERIFY(!w->UpDwBB(1)->isEnabled());
    QVERIFY(w->UpDwBB(0)->isEnabled());
    // Down to the only row, then none.
    w->ClearBB()->click();
    w->ClearBB()->click();
    QCOMPARE(listRows(w), QStringList{"B|b"});
    QCOMPARE(w->RequestLB()->ListIndex(), 0);
    QVERIFY(!w->UpDwBB(0)->isEnabled() && !w->UpDwBB(1)->isEnabled());
    w->ClearBB()->click();
    QCOMPARE(w->RequestLB()->ListCount(), 0);
    QCOMPARE(w->RequestLB()->ListIndex(), -1);
    const Buttons b = listButtons(w);
    QVERIFY(!b.clear && !b.up && !b.down && !b.request);
    // Nothing was written while the window is open.
    QCOMPARE(savedRows(), inFile);
}

void TestRbtWindow::requestButtonsAndDoubleClick()
{
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    setSavedRows({"READ|02 52 03 0000 55 03", "EMPTY|", "LOWER|02 52 0a 0000 5c 03"});
    RbtTermWindow *w = openFrom(t);
    QVERIFY(w);

    w->RequestLB()->setListIndex(0);
    w->RequestBB()->click();
    QCOMPARE(pty.read(7), QByteArray::fromHex("02520300005503"));
    // An empty saved packet sends whatever the request field holds.
    w->RequestLB()->setListIndex(1);
    w->RequestBB()->click();
    QCOMPARE(pty.read(7), QByteArray::fromHex("02520000005203"));
    // A double-click on a row sends it; lower-case digits are sent as bytes
    // and logged as typed.
    const QRect r = w->RequestLB()->visualRect(w->RequestLB()->model()->index(2, 1));
    QTest::mouseDClick(w->RequestLB()->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(w->RequestLB()->ListIndex(), 2);
    QCOMPARE(pty.read(7), QByteArray::fromHex("02520A00005C03"));
    QCOMPARE(w->CmdLB()->ListCount(), 3);
    QCOMPARE(w->CmdLB()->Cell(2, 2), QStringLiteral("02520a00005c03"));
    QCOMPARE(w->CmdLB()->Cell(2, 1), QStringLiteral("REQ"));
    // A click below the rows selects none; a double-click there sends nothing.
    const QPoint below(20, w->RequestLB()->viewport()->height() - 3);
    QTest::mouseClick(w->RequestLB()->viewport(), Qt::LeftButton, {}, below);
    QCOMPARE(w->RequestLB()->ListIndex(), -1);
    QVERIFY(!w->RequestBB()->isEnabled());
    QTest::mouseDClick(w->RequestLB()->viewport(), Qt::LeftButton, {}, below);
    QCOMPARE(pty.readFor(50), QByteArray());
    QCOMPARE(w->CmdLB()->ListCount(), 3);

    // Request with an empty field adds a row and sends and logs nothing.
    w->RequestEF()->setText(QString());
    QVERIFY(!w->AddBB()->isEnabled());
    w->AddBB()->click();
    w->RequestPB()->click();
    QCOMPARE(w->RequestLB()->ListCount(), 4);
    QCOMPARE(w->RequestLB()->Cell(3, 0), QStringLiteral("GAP_INQUIRY"));
    QCOMPARE(w->RequestLB()->Cell(3, 1), QString());
    QCOMPARE(w->CmdLB()->ListCount(), 3);
    QCOMPARE(pty.readFor(50), QByteArray());

    // Disconnected: the request is logged and kept, nothing goes out.
    t->ConnectPB()->click();
    QVERIFY(!t->mConnected);
    w->PakectDataEF()->setText(QStringLiteral("7"));
    w->RequestPB()->click();
    QCOMPARE(w->CmdLB()->ListCount(), 4);
    QCOMPARE(w->CmdLB()->Cell(3, 2), QStringLiteral("0252000100537003"));
    QCOMPARE(w->RequestLB()->ListCount(), 5);
}

void TestRbtWindow::listSurvivesCloseAndReopen()
{
    setSavedRows({"A|a", "B|b"});
    auto *t = new TerminalWindow;
    RbtTermWindow *w = openFrom(t);
    w->AddBB()->click();
    w->RequestLB()->setListIndex(0);
    w->UpDwBB(1)->click();
    const QStringList shown = listRows(w);
    QCOMPARE(shown, (QStringList{"B|b", "A|a", "GAP_INQUIRY|02 52 00 0000 52 03"}));
    closeWindow(w);
    QVERIFY(!t->mRbtw);
    QCOMPARE(savedRows(), shown);

    // Opened again: a new window, an empty log, the list as it was.
    w = openFrom(t);
    QVERIFY(w);
    QCOMPARE(listRows(w), shown);
    QCOMPARE(w->CmdLB()->ListCount(), 0);

    // Closing the terminal that holds it closes it and saves its list.
    w->RequestLB()->setListIndex(2);
    w->ClearBB()->click();
    closeWindow(t);
    QVERIFY(!RbtTermWindow::current());
    QCOMPARE(savedRows(), (QStringList{"B|b", "A|a"}));

    // A line end pasted into the request field does not split a saved row.
    w = RbtTermWindow::instance();
    w->RequestEF()->setText(QStringLiteral("02 52\n00 0000\r52 03"));
    w->AddBB()->click();
    closeWindow(w);
    QCOMPARE(savedRows(), (QStringList{"B|b", "A|a", "GAP_INQUIRY|02 52 00 0000 52 03"}));

    // An empty list is written as such.
    setSavedRows({});
    closeWindow(RbtTermWindow::instance());
    QCOMPARE(savedRows(), QStringList());
    QFile f(Module1::gPref->mFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("RBTReqests\n-1"));
}

void TestRbtWindow::listSurvivesQuit_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("File > Quit") << true;
    QTest::newRow("the event loop ends") << false; // last window, a signal, the session
}

void TestRbtWindow::listSurvivesQuit()
{
    QFETCH(bool, fromMenu);
    setSavedRows({"A|a"});
    RbtTermWindow *w = RbtTermWindow::instance(); // not bound: nothing holds it open
    w->AddBB()->click();
    int closes = 0;
    connect(w, &kt::Window::closed, this, [&] { ++closes; });
    QTimer::singleShot(0, this, [fromMenu] {
        if (fromMenu)
            MenuBar1::instance()->dispatch(QStringLiteral("FileQuit"));
        else
            QCoreApplication::quit();
    });
    QCoreApplication::exec();
    QCOMPARE(closes, 1);
    QVERIFY(!RbtTermWindow::current());
    QCOMPARE(savedRows(), (QStringList{"A|a", "GAP_INQUIRY|02 52 00 0000 52 03"}));
    // The next start reads it back.
    Module1::Init();
    w = RbtTermWindow::instance();
    QCOMPARE(listRows(w), (QStringList{"A|a", "GAP_INQUIRY|02 52 00 0000 52 03"}));
}

void TestRbtWindow::contextClickShowsEditMenu()
{
    QMenu *editMenu = EditMenu();
    QVERIFY(editMenu);
    RbtTermWindow *w = RbtTermWindow::instance();
    w->NoteEF()->setText(QStringLiteral("note"));
    const QList<QWidget *> fields = {w->PakectDataEF()->viewport(), w->NoteEF()->viewport(), w->ResNoteEF()->viewport(),
                                     w->ResPacketDataEF()->viewport(), w->RequestEF()};
    for (QWidget *f : fields) {
        const QString before = w->NoteEF()->Text() + w->RequestEF()->Text() + w->PakectDataEF()->Text();
        QCOMPARE(kt::test::contextClickPopup(f, QPoint(10, 8)), static_cast<QWidget *>(editMenu));
        QCOMPARE(w->NoteEF()->Text() + w->RequestEF()->Text() + w->PakectDataEF()->Text(), before);
    }
}

// --- binding ---------------------------------------------------------------------------------

void TestRbtWindow::twoTerminalsTakeTheWindowInTurn()
{
    PtyPair ptyA, ptyB;
    SerialPorts::setPortsForTesting({SerialPorts::testPort(ptyName(ptyA), ptyA.slavePath()),
                                     SerialPorts::testPort(ptyName(ptyB), ptyB.slavePath())});
    auto *a = new TerminalWindow;
    a->PortPM()->setListIndex(0);
    a->ConnectPB()->click();
    auto *b = new TerminalWindow;
    b->PortPM()->setListIndex(1);
    b->ConnectPB()->click();
    QVERIFY(a->mConnected && b->mConnected);

    RbtTermWindow *w = openFrom(a);
    QCOMPARE(w->mTw.data(), a);
    QCOMPARE(openFrom(b), w);
    QCOMPARE(w->mTw.data(), b);
    QVERIFY(!a->mRbtw);
    QCOMPARE(b->mRbtw.data(), w);

    // A's bytes reach A only; B's reach the log; requests go out on B.
    const QByteArray ind = packet(0x69, 0x34, QByteArray::fromHex("112233445566"));
    QVERIFY(ptyA.write(ind));
    QTRY_COMPARE(a->mData, ind);
    QVERIFY(ptyB.write(ind));
    QTRY_COMPARE(w->CmdLB()->ListCount(), 1);
    kt::test::spin(50);
    QCOMPARE(w->CmdLB()->ListCount(), 1);
    w->RequestPB()->click();
    QCOMPARE(ptyB.read(7), QByteArray::fromHex("02520000005203"));
    QCOMPARE(ptyA.readFor(50), QByteArray());

    // A can take it back (its member was emptied), and B then closes without touching it.
    a->RbtUtilBB()->click();
    QCOMPARE(w->mTw.data(), a);
    w->AddBB()->click();
    closeWindow(b);
    QVERIFY(RbtTermWindow::current());
    // Closing the holder closes the window and saves its list.
    closeWindow(a);
    QVERIFY(!RbtTermWindow::current());
    // Request kept a row, Add another.
    QCOMPARE(savedRows(), QStringList(2, QStringLiteral("GAP_INQUIRY|02 52 00 0000 52 03")));
}

void TestRbtWindow::windowNeverBound()
{
    // Made by its accessor alone: it sends nothing, logs its requests, takes
    // no chunk from any terminal and still saves its list.
    PtyPair pty;
    TerminalWindow *t = connectedTerminal(pty);
    RbtTermWindow *w = RbtTermWindow::instance();
    QVERIFY(!w->mTw);
    w->RequestPB()->click();
    QCOMPARE(w->CmdLB()->ListCount(), 1);
    QCOMPARE(pty.readFor(50), QByteArray());
    QVERIFY(pty.write(packet(0x69, 0x34, "x")));
    QTRY_COMPARE(t->mData.size(), qsizetype(8));
    QCOMPARE(w->CmdLB()->ListCount(), 1);

    // Bound, then its terminal goes away without closing it.
    openFrom(t);
    QCOMPARE(w->mTw.data(), t);
    delete t;
    QVERIFY(!w->mTw);
    w->RequestPB()->click();
    QCOMPARE(w->CmdLB()->ListCount(), 2);
    closeWindow(w);
    QCOMPARE(savedRows().size(), 2);
}

QTEST_MAIN(TestRbtWindow)
#include "tst_rbt_window.moc"
