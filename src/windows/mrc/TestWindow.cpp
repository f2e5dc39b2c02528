/*
 * A test window for a controller reached through the shared ControllerLink. Each command button
 * clears the notes of earlier drops, records in mCmd which kind of command it is, asks the link to
 * send, and starts the single-shot Timer1. Each tick runs MyDataAvailable, which re-arms the timer
 * while the link is still Waiting. Once the link reports done, MyDataAvailable handles the reply
 * by mCmd: it shows a hex dump, steps through motor groups, or repeats a memory read, and it ends
 * each exchange by clearing the link's receive state and closing the port. Drops reported through
 * commandDropped are beeped and written under the result.
 */
#include "windows/mrc/TestWindow.h"

#include "controller/ControllerLink.h"
#include "base/Conversions.h"
#include "app/Module1.h"
#include "windows/mrc/core/TestWindowLogic.h"
#include "windows/shell/PortSettingWindow.h"

#include <QGroupBox>

using namespace TestWindowLogic;

namespace {

// The command kinds that MyDataAvailable uses to tell replies apart, kept in mCmd from the click
// until the exchange ends.
const char *const kCmdHex = "HEXCMD";
const char *const kCmdMove = "MOVE_MOTOR";
const char *const kCmdMotor = "Get_MOTER";

// The help tag of MOVE: "for example, write MOVE G6B,190,  10, 75, 100,
// 100, 100 into the Data field and click".
const QString kMoveHelp = QString::fromUtf8(
    "例えば、Writeに　MOVE G6B,190,  10, 75, 100, 100, 100　\nと書いて、クリック");

// May be nullptr. The button handlers check it; endExchange and noteUnfinished are reached only
// from MyDataAvailable after it has checked.
ControllerLink *link()
{
    return Module1::gTw;
}

} // namespace

// --- localized texts ------------------------------------------------------------------

QString TestWindow::kStart()
{
    // Each text is looked up under its key, with the English text as the fallback.
    return kt::localized("TestWindow.kStart", "Start");
}
QString TestWindow::kSendData()
{
    return kt::localized("TestWindow.kSendData", "Send Data");
}
QString TestWindow::kDataC()
{
    return kt::localized("TestWindow.kDataC", "Data:");
}
QString TestWindow::kPortSet()
{
    return kt::localized("TestWindow.kPortSet", "Port Set");
}
QString TestWindow::kDisconnect()
{
    return kt::localized("TestWindow.kDisconnect", "Disconnect");
}
QString TestWindow::kNoReply()
{
    return kt::localized("TestWindow.kNoReply", "(no reply from the controller)");
}
// unsentText and partSentText choose among these texts by the link's UnsentWhy value.
QString TestWindow::kUnsentBusy()
{
    return kt::localized("TestWindow.kUnsentBusy", "(nothing was sent: the line to the controller did not come free)");
}
QString TestWindow::kUnsentUnfinished()
{
    return kt::localized("TestWindow.kUnsentUnfinished",
                         "(nothing was sent: a terminal's command to the controller is unfinished)");
}
QString TestWindow::kUnsentLeft()
{
    return kt::localized("TestWindow.kUnsentLeft",
                         "(nothing was sent: the controller holds a command left unfinished)");
}
QString TestWindow::kUnsentClosed()
{
    return kt::localized("TestWindow.kUnsentClosed", "(nothing was sent: the port to the controller was closed first)");
}
QString TestWindow::kUnsentFailed()
{
    return kt::localized("TestWindow.kUnsentFailed", "(nothing was sent: the controller's port failed and was closed)");
}
QString TestWindow::kHeld()
{
    return kt::localized("TestWindow.kHeld", "(the request has not left: the line to the controller is held)");
}
QString TestWindow::kUnsentNoOpen()
{
    return kt::localized("TestWindow.kUnsentNoOpen", "(nothing was sent: the controller's port could not be opened)");
}
QString TestWindow::kPartBusy()
{
    return kt::localized("TestWindow.kPartBusy",
                         "(only part of it was sent: the line to the controller did not come free)");
}
QString TestWindow::kPartUnfinished()
{
    return kt::localized("TestWindow.kPartUnfinished",
                         "(only part of it was sent: a terminal's command to the controller is unfinished)");
}
QString TestWindow::kPartLeft()
{
    return kt::localized("TestWindow.kPartLeft",
                         "(only part of it was sent: the controller holds a command left unfinished)");
}
QString TestWindow::kPartClosed()
{
    return kt::localized("TestWindow.kPartClosed",
                         "(only part of it was sent: the port to the controller was closed first)");
}
QString TestWindow::kPartFailed()
{
    return kt::localized("TestWindow.kPartFailed",
                         "(only part of it was sent: the controller's port failed and was closed)");
}
QString TestWindow::kPortLost()
{
    return kt::localized("TestWindow.kPortLost", "(the controller's port failed and was closed)");
}

// --- building ------------------------------------------------------------------------------

TestWindow *TestWindow::instance()
{
    // Returns the one open window, or makes a new one; current() below never makes one.
    return kt::SingleInstance<TestWindow>::get();
}

TestWindow *TestWindow::current()
{
    return kt::SingleInstance<TestWindow>::current();
}

TestWindow::TestWindow()
{
    Layout();
    CreateControls();
    // Without a link the window still opens, but it hears of no dropped commands.
    if (ControllerLink *l = link()) {
        l->takeDropped(); // told to a window closed before: not this one's
        connect(l, &ControllerLink::commandDropped, this, &TestWindow::Link_CommandDropped);
    }
    finishCreation();
}

void TestWindow::Layout()
{
    // A resizable document window with close, minimize and maximize boxes,
    // shown when made.
    applyLayout(
        {.title = QStringLiteral("MR-C3024 Command Test"), .width = 700, .height = 364, .maximizeButton = true});
}

void TestWindow::CreateControls()
{
    _CreateControls0();
    _CreateControls1();
}

void TestWindow::_CreateControls0()
{
    using namespace kt::lock;

    c.GroupBox3 = add<QGroupBox>("GroupBox3", {12, 286, 282, 70}, None, 12);
    c.GroupBox3->setTitle("MOTOR:");

    c.PushButton2 = add<kt::PushButton>("PushButton2", {100, 318, 61, 20}, None, 12);
    c.PushButton2->setCaption("MOVE");
    c.PushButton2->setToolTip(kMoveHelp);
    connect(c.PushButton2, &kt::PushButton::Action, this, &TestWindow::PushButton2_Action);

    c.PushButton4 = add<kt::PushButton>("PushButton4", {173, 318, 92, 20}, None, 12);
    c.PushButton4->setCaption("Read POS");
    connect(c.PushButton4, &kt::PushButton::Action, this, &TestWindow::PushButton4_Action);

    c.G8Cb = add<kt::CheckBox>("G8Cb", {29, 318, 46, 20}, None, 12);
    c.G8Cb->setCaption("G8");

    c.GroupBox2 = add<QGroupBox>("GroupBox2", {12, 153, 282, 121}, None, 12);
    c.GroupBox2->setTitle("MEMORY READ:");

    c.ReadMemPM = add<kt::PopupMenu>("ReadMemPM", {19, 182, 168, 20}, None, 12);
    c.ReadMemPM->AddRows(memoryRows());
    c.ReadMemPM->setDesignListIndex(0);

    // The two fields share the name "ReadMemEF" as a control array: index 0 holds the start
    // address and index 1 the length. ReadMemEF(index) finds them by name and index.
    auto *start = add<kt::TextField>("ReadMemEF", {145, 214, 57, 22}, None, 0, 0);
    start->setText("0");
    auto *length = add<kt::TextField>("ReadMemEF", {145, 243, 57, 22}, None, 12, 1);
    length->setText("10");

    c.PushButton1 = add<kt::PushButton>("PushButton1", {209, 243, 75, 20}, None, 12);
    c.PushButton1->setCaption(kStart());
    connect(c.PushButton1, &kt::PushButton::Action, this, &TestWindow::PushButton1_Action);
    // On open, the port line is filled in from the saved preferences.
    onOpen([this] { PushButton1_Open(); });

    c.StaticText5 = add<kt::Label>("StaticText5", {24, 217, 80, 20}, None, 11);
    c.StaticText5->setText("Start Address:");
    c.StaticText5->setTextAlign(2);

    c.StaticText6 = add<kt::Label>("StaticText6", {24, 245, 80, 20}, None, 11);
    c.StaticText6->setText("Read Length:");
    c.StaticText6->setTextAlign(2);

    c.StartAddBB = add<kt::BevelButton>("StartAddBB", {110, 214, 32, 22}, None, 11);
    c.StartAddBB->setCaption("Dec");
    connect(c.StartAddBB, &kt::BevelButton::Action, this, &TestWindow::StartAddBB_Action);
    onOpen([this] { StartAddBB_Open(); });

    c.ReadLenBB = add<kt::BevelButton>("ReadLenBB", {110, 242, 32, 22}, None, 11);
    c.ReadLenBB->setCaption("Dec");
    connect(c.ReadLenBB, &kt::BevelButton::Action, this, &TestWindow::ReadLenBB_Action);
    onOpen([this] { ReadLenBB_Open(); });

    c.GroupBox1 = add<QGroupBox>("GroupBox1", {12, 50, 282, 83}, None, 12);
    c.GroupBox1->setTitle("Decimal <> Hex Calc");

    c.DecEF = add<kt::TextField>("DecEF", {34, 98, 80, 22}, None, 12);
    c.HexEF = add<kt::TextField>("HexEF", {173, 98, 80, 22}, None, 12);

    c.StaticText1 = add<kt::Label>("StaticText1", {34, 76, 100, 20}, None, 12);
    c.StaticText1->setText("Dec:");
    c.StaticText2 = add<kt::Label>("StaticText2", {173, 76, 73, 20}, None, 12);
    c.StaticText2->setText("Hex:");

    // The two arrows act as the converter buttons: right for decimal to hex, left for hex to
    // decimal.
    c.PopupArrow1 = add<kt::PopupArrow>("PopupArrow1", {124, 103, 10, 10});
    c.PopupArrow1->setFacing(kt::PopupArrow::Right);
    c.PopupArrow1->MouseDown = [this](int x, int y) { return PopupArrow1_MouseDown(x, y); };
    c.PopupArrow2 = add<kt::PopupArrow>("PopupArrow2", {158, 103, 10, 10});
    c.PopupArrow2->setFacing(kt::PopupArrow::Left);
    c.PopupArrow2->MouseDown = [this](int x, int y) { return PopupArrow2_MouseDown(x, y); };

    c.EditField1 = add<kt::EditField>("EditField1", {306, 182, 394, 182}, L | T | R | B);
    c.EditField1->setFont(kt::fixedFont(14));
    c.EditField1->setProperty("ktTextSize", 14);
    c.EditField1->setBackColor(Qt::white);
    c.EditField1->setLineWrapMode(QPlainTextEdit::NoWrap);
    c.EditField1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    c.EditField1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // The reply poller: the window's own, so it ends with the window.
    c.Timer1 = new QTimer(this);
    c.Timer1->setObjectName("Timer1");
    c.Timer1->setSingleShot(true);
    // 10 ms single shot: each poll re-arms it only while a reply is still awaited, so polling
    // stops by itself once nothing more is expected.
    c.Timer1->setInterval(10);
    connect(c.Timer1, &QTimer::timeout, this, &TestWindow::Timer1_Action);

    c.InputST = add<kt::TextField>("InputST", {306, 65, 394, 65}, L | R, 12);
    c.InputST->setText("F2 0E 00 00 F2 0F 00 00 ");

    c.PushButton7 = add<kt::PushButton>("PushButton7", {402, 141, 222, 20}, None, 12);
    c.PushButton7->setCaption(kSendData());
    connect(c.PushButton7, &kt::PushButton::Action, this, &TestWindow::PushButton7_Action);

    c.StaticText3 = add<kt::Label>("StaticText3", {306, 158, 88, 20}, None, 12);
    c.StaticText3->setText("Result:");
    c.StaticText4 = add<kt::Label>("StaticText4", {312, 40, 46, 20}, None, 12);
    c.StaticText4->setText(kDataC());

    c.ReadMemPM1 = add<kt::PopupMenu>("ReadMemPM1", {364, 36, 20, 20}, None, 12);
    c.ReadMemPM1->AddRows(templateRows());
    // Index -1 shows no row, so the popup acts as a menu of data templates rather than a setting.
    c.ReadMemPM1->setDesignListIndex(-1);
    connect(c.ReadMemPM1, &kt::PopupMenu::Change, this, &TestWindow::ReadMemPM1_Change);

    c.PushButton8 = add<kt::PushButton>("PushButton8", {41, -54, 80, 20});
    c.PushButton8->setCaption("Repeat");
    c.PushButton8->setVisible(false);
    connect(c.PushButton8, &kt::PushButton::Action, this, &TestWindow::PushButton8_Action);

    // Each field takes its accessible name from the label in front of it.
    kt::nameAfter(c.DecEF, c.StaticText1);
    kt::nameAfter(c.HexEF, c.StaticText2);
    kt::nameAfter(start, c.StaticText5);
    kt::nameAfter(length, c.StaticText6);
    kt::nameAfter(c.InputST, c.StaticText4);
    kt::nameAfter(c.EditField1, c.StaticText3);
    // The template popup shows no row: named after the data it fills in.
    kt::nameAfter(c.ReadMemPM1, c.StaticText4);
    c.PopupArrow1->setAccessibleName(QStringLiteral("Dec to Hex"));
    c.PopupArrow2->setAccessibleName(QStringLiteral("Hex to Dec"));

    c.PortST = add<kt::Label>("PortST", {12, 8, 466, 20}, L | R, 14);
    c.PortST->setText("Port:");
    c.PortST->setBold(true);

    c.PortPB = add<kt::PushButton>("PortPB", {600, 8, 90, 20}, R, 12);
    c.PortPB->setCaption(kPortSet());
    connect(c.PortPB, &kt::PushButton::Action, this, &TestWindow::PortPB_Action);
}

void TestWindow::_CreateControls1()
{
    c.PortPB1 = add<kt::PushButton>("PortPB1", {490, 8, 100, 20}, kt::lock::R, 12);
    c.PortPB1->setCaption(kDisconnect());
    connect(c.PortPB1, &kt::PushButton::Action, this, &TestWindow::PortPB1_Action);
}

kt::TextField *TestWindow::ReadMemEF(int index) const
{
    return controlAs<kt::TextField>(QStringLiteral("ReadMemEF"), index);
}

// --- commands ------------------------------------------------------------------------------

void TestWindow::PushButton2_Action()
{
    // The drop notes are cleared and mCmd is set before the link check, so a click with no link
    // still counts as a new command.
    beginCommand();
    mCmd = kCmdMove;
    ControllerLink *l = link();
    if (!l)
        return;
    l->mMoveMotor = true;
    const auto line = readMoveLine(c.InputST->Text().toLatin1());
    // This handler starts no poll, and a line that does not parse leaves mMoveMotor set with
    // nothing sent.
    if (!line)
        return; // no group of the table: nothing moves, nothing said
    l->MoveMotors(line->first, line->count, line->values);
    // A refusal shows at once, right after MoveMotors; the no-open text is added only when the
    // saved port failed to open.
    if (l->mRcvStatus == ControllerLink::RcvStatus::Refused) {
        kt::beep();
        if (l->mRcvOpenFailed)
            c.EditField1->AppendText(QString::fromLatin1(Module1::gEOM) + kUnsentNoOpen());
    }
}

void TestWindow::PushButton4_Action()
{
    beginCommand();
    mCmd = kCmdMotor;
    // mStep starts at the first group for the G8 choice; MyDataAvailable moves it forward one
    // group per complete reply.
    mStep = firstMotorGroup(c.G8Cb->Value());
    if (ControllerLink *l = link()) {
        l->ReadMotorGroup(mStep);
        c.Timer1->start();
    }
}

void TestWindow::readMemory(qint32 start, qint32 length)
{
    beginCommand();
    ControllerLink *l = link();
    if (!l)
        return;
    // Row 1 reads the internal EEPROM and row 2 the SRAM; row 0, and any other index, reads the
    // external EEPROM.
    switch (c.ReadMemPM->ListIndex()) {
    case 1:
        l->ReadInternalEEPROM(start, length);
        break;
    case 2:
        l->ReadSRAM(start, length);
        break;
    default:
        l->ReadExternalEEPROM(start, length);
        break;
    }
    c.Timer1->start();
}

void TestWindow::PushButton1_Action()
{
    // Each field is read in the base that its bevel button's caption shows.
    const qint32 start = readField(ReadMemEF(0)->Text(), c.StartAddBB->Caption());
    const qint32 length = readField(ReadMemEF(1)->Text(), c.ReadLenBB->Caption());
    mCmd = kCmdHex;
    readMemory(start, length);
}

// Used by the repeat button and by MyDataAvailable for each repeat. It reads both fields with
// Conv::toInt32 and does not look at the base captions.
void TestWindow::DoReadMem()
{
    try {
        const qint32 start = Conv::toInt32(QStringView(ReadMemEF(0)->Text()));
        const qint32 length = Conv::toInt32(QStringView(ReadMemEF(1)->Text()));
        mCmd = kCmdHex;
        readMemory(start, length);
    } catch (...) {
        // Only an allocation can fail here. The failed read is dropped: mCmd
        // stays set and no poll starts, so a repeat stops.
    }
}

void TestWindow::PushButton7_Action()
{
    const auto bytes = dataBytes(c.InputST->Text());
    if (!bytes) {
        kt::beep(); // not hex throughout: nothing is sent
        return;
    }
    // An empty data line returns before beginCommand, so notes left from the previous command
    // stay.
    if (bytes->isEmpty())
        return;
    beginCommand();
    mCmd = kCmdHex;
    if (ControllerLink *l = link()) {
        l->SendBytes(*bytes, true);
        c.Timer1->start();
    }
}

void TestWindow::ReadMemPM1_Change()
{
    // Resetting the popup to -1 at the end of this handler can raise Change again; that call sees
    // no row and returns here.
    const int row = c.ReadMemPM1->ListIndex();
    if (row < 0)
        return;
    c.InputST->setText(templateData(c.ReadMemPM1->List(row)));
    c.ReadMemPM1->setListIndex(-1); // the same row can be chosen again
}

void TestWindow::PushButton8_Action()
{
    // The caption itself holds the toggle state. While repeating, the Start button is disabled so
    // that only one read chain runs.
    if (c.PushButton8->Caption() != QLatin1String("Stop")) {
        c.PushButton8->setCaption("Stop");
        c.PushButton1->setEnabled(false);
        mRepeat = true;
    } else {
        c.PushButton8->setCaption("Repeat");
        c.PushButton1->setEnabled(true);
        mRepeat = false;
    }
    // Every press reads once, including the one that stops; mRepeat is already false then, so that
    // read is not repeated.
    DoReadMem();
}

// --- replies -----------------------------------------------------------------------------------

void TestWindow::Timer1_Action()
{
    MyDataAvailable();
}

// Clears the received bytes and the done flag so the next poll does not see this reply again, then
// closes the port without the disconnect flag that PortPB1 passes.
void TestWindow::endExchange()
{
    ControllerLink *l = link();
    l->mRcvData.clear();
    l->mRcvDone = false;
    l->PortClose(false);
}

void TestWindow::MyDataAvailable()
{
    try {
        ControllerLink *l = link();
        if (!l)
            return;
        using Status = ControllerLink::RcvStatus;
        if (!l->mRcvDone) {
            // The link ends every command it waits for; with none waiting
            // (the command was given up) nothing will come.
            if (l->mRcvStatus == Status::Waiting)
                c.Timer1->start();
            return;
        }
        // The status is read once, so every branch below judges the same outcome.
        const Status status = l->mRcvStatus;
        if (status == Status::Refused) {
            kt::beep(); // no port, or nothing the controller could be asked
            // A saved port that would not open: said, in place of a reply.
            if (l->mRcvOpenFailed) {
                // With replace set and no bytes, the view is emptied before the no-open note is
                // written.
                if (mCmd == kCmdHex)
                    SetResultHex(QByteArray(), true);
                c.EditField1->AppendText(QString::fromLatin1(Module1::gEOM) + kUnsentNoOpen());
            }
        }
        if (mCmd == kCmdHex) {
            // (A command without a reply dropped unsent was told already.)
            if (status != Status::Refused && !l->mRcvDropped) {
                SetResultHex(l->mRcvData, true);
                noteUnfinished(int(status));
                // The reply replaces the view, not what was told meanwhile
                // of the commands clicked before it.
                for (const QString &note : std::as_const(mDropNotes))
                    c.EditField1->AppendText(note);
            }
            // The exchange is ended before the next read starts, so that read begins with a
            // cleared link.
            endExchange();
            // Not again at once behind a half command nobody will finish.
            if (mRepeat && status != Status::Refused
                && !(status == Status::Unsent && l->mRcvUnsentWhy == ControllerLink::UnsentWhy::LeftUnfinished))
                DoReadMem();
        } else if (mCmd == kCmdMove) {
            endExchange();
        } else if (mCmd == kCmdMotor) {
            // Motor groups are appended rather than replacing the view, so the dumps of all groups
            // read so far stay together.
            if (status != Status::Refused)
                SetResultHex(l->mRcvData, false);
            if (status != Status::Complete) {
                // A group that did not answer ends the read: the next ones
                // would only wait as long again.
                noteUnfinished(int(status));
                endExchange();
            } else if (isLastMotorGroup(mStep)) {
                endExchange();
            } else {
                // The next group is asked for and polled like the first; the chain ends at the
                // last group or at the first group that is not Complete.
                ++mStep;
                l->ReadMotorGroup(mStep);
                c.Timer1->start();
            }
        }
    } catch (...) {
        // Only an allocation can fail here (a reply or its dump). The poll is
        // not re-armed: the exchange stops where it was.
    }
}

void TestWindow::noteUnfinished(int status)
{
    // Under the dump: why the exchange ended without its whole reply.
    using Status = ControllerLink::RcvStatus;
    // Complete, Waiting and Refused add nothing here; only NoReply, Held, Lost and Unsent leave a
    // line.
    if (status == int(Status::NoReply))
        c.EditField1->AppendText(QString::fromLatin1(Module1::gEOM) + kNoReply());
    else if (status == int(Status::Held))
        c.EditField1->AppendText(QString::fromLatin1(Module1::gEOM) + kHeld());
    else if (status == int(Status::Lost))
        c.EditField1->AppendText(QString::fromLatin1(Module1::gEOM) + kPortLost());
    else if (status == int(Status::Unsent)) // nothing of the request went out: what held it
        c.EditField1->AppendText(QString::fromLatin1(Module1::gEOM) + unsentText(int(link()->mRcvUnsentWhy)));
}

// LineBusy, and any value outside the listed cases, falls through to the busy text.
QString TestWindow::unsentText(int why)
{
    using Why = ControllerLink::UnsentWhy;
    switch (Why(why)) {
    case Why::TerminalUnfinished:
        return kUnsentUnfinished();
    case Why::LeftUnfinished:
        return kUnsentLeft();
    case Why::PortClosed:
        return kUnsentClosed();
    case Why::PortFailed:
        return kUnsentFailed();
    case Why::LineBusy:
        break;
    }
    return kUnsentBusy();
}

// Same choice as unsentText, for a command of which only part went out.
QString TestWindow::partSentText(int why)
{
    using Why = ControllerLink::UnsentWhy;
    switch (Why(why)) {
    case Why::TerminalUnfinished:
        return kPartUnfinished();
    case Why::LeftUnfinished:
        return kPartLeft();
    case Why::PortClosed:
        return kPartClosed();
    case Why::PortFailed:
        return kPartFailed();
    case Why::LineBusy:
        break;
    }
    return kPartBusy();
}

// Beeps once for each drop while no TestWindow is open, taking the drops from the link so that a
// window opened later does not report them. The connection ends with `context`.
void TestWindow::tellDropsWhileClosed(ControllerLink *link, QObject *context)
{
    if (!link)
        return;
    connect(link, &ControllerLink::commandDropped, context, [link] {
        if (current())
            return; // the window tells it
        for (qsizetype n = link->takeDropped().size(); n > 0; --n)
            kt::beep();
    });
}

// Drop notes belong to the commands clicked since the last command began, so a new command starts
// their list afresh.
void TestWindow::beginCommand()
{
    mDropNotes.clear();
}

// takeDropped empties the link's list, so each drop is told once. The notes are also kept in
// mDropNotes because a hex reply replaces the view and writes them again.
void TestWindow::Link_CommandDropped()
{
    try {
        ControllerLink *l = link();
        if (!l)
            return;
        // One beep and one line for each command, in the order clicked.
        for (const ControllerLink::Dropped &d : l->takeDropped()) {
            kt::beep();
            const QString note = QString::fromLatin1(Module1::gEOM)
                                 + (d.partSent ? partSentText(int(d.why)) : unsentText(int(d.why)));
            mDropNotes.append(note);
            c.EditField1->AppendText(note);
        }
    } catch (...) {
        // Only an allocation can fail here: the text stays as it got.
    }
}

// With replace set the view is emptied first; otherwise the dump is appended under what is already
// shown.
void TestWindow::SetResultHex(const QByteArray &bytes, bool replace)
{
    try {
        if (replace)
            c.EditField1->setText(QString());
        c.EditField1->AppendText(QString::fromLatin1(resultDump(bytes, Module1::gEOM)));
    } catch (...) {
        // Only an allocation can fail here (the dump of a long reply): the
        // result field keeps what it got so far.
    }
}

// --- calculator, base menus, port line ----------------------------------------------------

bool TestWindow::PopupArrow1_MouseDown(int, int)
{
    // Returning false from the mouse-down handler; the conversion itself is done by decToHex.
    c.HexEF->setText(decToHex(c.DecEF->Text()));
    return false;
}

bool TestWindow::PopupArrow2_MouseDown(int, int)
{
    c.DecEF->setText(hexToDec(c.HexEF->Text()));
    return false;
}

// The base choices are added each time the menu opens.
void TestWindow::StartAddBB_Open()
{
    for (const QString &row : baseMenuRows())
        c.StartAddBB->AddRow(row);
}

void TestWindow::StartAddBB_Action()
{
    // captionForRow receives the current caption as well as the chosen row.
    c.StartAddBB->setCaption(captionForRow(c.StartAddBB->MenuValue(), c.StartAddBB->Caption()));
}

void TestWindow::ReadLenBB_Open()
{
    for (const QString &row : baseMenuRows())
        c.ReadLenBB->AddRow(row);
}

void TestWindow::ReadLenBB_Action()
{
    c.ReadLenBB->setCaption(captionForRow(c.ReadLenBB->MenuValue(), c.ReadLenBB->Caption()));
}

void TestWindow::PushButton1_Open()
{
    DispPortInfo();
}

void TestWindow::DispPortInfo()
{
    c.PortST->setText(portLine(Module1::gPref));
}

void TestWindow::PortPB_Action()
{
    // The modal port dialog runs its own event loop, during which this window can be closed; the
    // port line is refreshed only if the window still exists.
    QPointer<TestWindow> self(this);
    PortSettingWindow::instance()->showModal();
    if (self)
        DispPortInfo();
}

void TestWindow::PortPB1_Action()
{
    // Closes the port with the flag set, unlike endExchange and Event_Close, which pass false.
    if (ControllerLink *l = link())
        l->PortClose(true);
}

void TestWindow::Event_Close()
{
    // A reply still awaited is given up; the link is ready for the next
    // command, and the exchange ends as a finished one would.
    const bool polling = c.Timer1->isActive();
    c.Timer1->stop();
    if (polling)
        if (ControllerLink *l = link()) {
            l->cancelCommand();
            l->PortClose(false);
        }
}
