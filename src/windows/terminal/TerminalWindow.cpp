#include "windows/terminal/TerminalWindow.h"

#include "controller/ControllerLink.h"
#include "base/Conversions.h"
#include "app/Module1.h"
#include "rbt_tables/RbtModule.h"
#include "windows/terminal/TerminalServices.h"
#include "windows/terminal/TerminalUtility.h"
#include "windows/terminal/core/TerminalText.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace {

const QStringList kBaudRows = {"2400",  "4800",  "7200",  "9600",   "14400",  "19200",  "28800",
                               "38400", "57600", "76800", "115200", "230400", "460800", "921600"};

} // namespace

// --- localized texts ------------------------------------------------------------------

// clang-format off
QString TerminalWindow::kDisconnect() { return kt::localized("TerminalWindow.kDisconnect", "Disconnect"); }
QString TerminalWindow::kConnect() { return kt::localized("TerminalWindow.kConnect", "Connect"); }
QString TerminalWindow::kHexSend() { return kt::localized("TerminalWindow.kHexSend", "Send"); }
QString TerminalWindow::kTitleTerminal() { return kt::localized("TerminalWindow.kTitleTerminal", "Terminal"); }
QString TerminalWindow::kShowHex() { return kt::localized("TerminalWindow.kShowHex", "Show Hex"); }
QString TerminalWindow::kScan() { return kt::localized("TerminalWindow.kScan", "Scan"); }
// clang-format on

// --- building ------------------------------------------------------------------------------

TerminalWindow::TerminalWindow()
{
    Layout();
    CreateControls();
    AddMenuHandlers();
    if (Module1::gTw) {
        connect(Module1::gTw, &ControllerLink::connectedChanged, this, &TerminalWindow::Link_ConnectedChanged);
        connect(Module1::gTw, &ControllerLink::terminalDataAvailable, this, &TerminalWindow::Link_DataAvailable);
        connect(Module1::gTw, &ControllerLink::terminalSendDropped, this, &TerminalWindow::Link_SendDropped);
    }
    finishCreation();
}

TerminalWindow::~TerminalWindow() = default;

void TerminalWindow::Layout()
{
    // A resizable document window with close and minimize boxes, shown when
    // made. The title is fixed: kTitleTerminal is not used for it.
    applyLayout({.title = QStringLiteral("Terminal"), .width = 480, .height = 525, .minWidth = 350, .minHeight = 350});
}

void TerminalWindow::CreateControls()
{
    _CreateControls0();
    _CreateControls1();
}

void TerminalWindow::_CreateControls0()
{
    using namespace kt::lock;

    c.ResEF = add<kt::StreamView>("ResEF", {0, 160, 480, 335}, L | T | R | B, 11);
    c.ResEF->setBackColor(Qt::white);
    c.ResEF->setAccessibleName(QStringLiteral("Text view"));
    c.ResEF->KeyDown = [this](const QString &text, QKeyEvent *e) {
        if (text.isEmpty() || kt::FieldHooks::isEditShortcut(e))
            return false;
        return ResEF_KeyDown(text.toLatin1());
    };
    c.ResEF->MouseDown = [this](int x, int y) { return ResEF_MouseDown(x, y); };
    // Any change the terminal did not make (an echo of a utility window, the
    // user's typing or editing) may leave the view apart from the buffer.
    connect(c.ResEF, &kt::StreamView::TextChange, this, [this] {
        if (!mUpdatingView)
            mResInStep = false;
    });
    c.ResEF->EnableMenuItems = [this] { ResEF_EnableMenuItems(); };
    onOpen([this] { ResEF_Open(); });

    c.PortPM = add<kt::PopupMenu>("PortPM", {10, 10, 300, 20}, L | R, 12);
    c.PortPM->setAccessibleName(QStringLiteral("Port")); // shows nothing without ports
    connect(c.PortPM, &kt::PopupMenu::Change, this, &TerminalWindow::PortPM_Change);
    onOpen([this] { PortPM_Open(); });

    c.ConnectPB = add<kt::PushButton>("ConnectPB", {394, 10, 80, 20}, R, 11);
    c.ConnectPB->setCaption(kConnect());
    connect(c.ConnectPB, &kt::PushButton::Action, this, &TerminalWindow::ConnectPB_Action);

    c.StaticText1 = add<kt::Label>("StaticText1", {138, 45, 27, 20}, None, 10);
    c.StaticText1->setText("bps");
    c.StaticText1->setTextAlign(0);

    c.StaticText2 = add<kt::Label>("StaticText2", {10, 45, 40, 20}, None, 10);
    c.StaticText2->setText("Baud: ");
    c.StaticText2->setTextAlign(2);

    c.BaudPM = add<kt::PopupMenu>("BaudPM", {50, 45, 80, 20}, None, 10);
    c.BaudPM->AddRows(kBaudRows);
    c.BaudPM->setDesignListIndex(3);

    // The serial connection (not visible). Its settings are written before
    // every opening, so it carries none of its own here.
    c.MySerial = new SerialConnection(this);
    c.MySerial->setObjectName("MySerial");
    connect(c.MySerial, &SerialConnection::dataAvailable, this, &TerminalWindow::MySerial_DataAvailable);
    connect(c.MySerial, &SerialConnection::lost, this, &TerminalWindow::MySerial_Lost);

    c.StaticText3 = add<kt::Label>("StaticText3", {168, 45, 33, 20}, None, 10);
    c.StaticText3->setText("Bits: ");
    c.StaticText3->setTextAlign(2);

    c.BitsPM = add<kt::PopupMenu>("BitsPM", {207, 45, 50, 20}, None, 10);
    c.BitsPM->AddRows({"5", "6", "7", "8"});
    c.BitsPM->setDesignListIndex(3);

    c.StaticText4 = add<kt::Label>("StaticText4", {10, 71, 40, 20}, None, 10);
    c.StaticText4->setText("Parity: ");
    c.StaticText4->setTextAlign(2);

    c.ParityPM = add<kt::PopupMenu>("ParityPM", {50, 71, 79, 20}, None, 10);
    c.ParityPM->AddRows({"No", "Odd", "Even"});
    c.ParityPM->setDesignListIndex(0);

    c.StaticText5 = add<kt::Label>("StaticText5", {141, 71, 60, 20}, None, 10);
    c.StaticText5->setText("Stop Bits: ");
    c.StaticText5->setTextAlign(2);

    c.StopPM = add<kt::PopupMenu>("StopPM", {207, 71, 50, 20}, None, 10);
    c.StopPM->AddRows({"1", "1.5", "2"});
    c.StopPM->setDesignListIndex(0);

    c.XonCB = add<kt::CheckBox>("XonCB", {319, 38, 50, 20}, R, 10);
    c.XonCB->setCaption("XON");
    c.CtsCB = add<kt::CheckBox>("CtsCB", {319, 58, 50, 20}, R, 10);
    c.CtsCB->setCaption("CTS");
    c.DtrCB = add<kt::CheckBox>("DtrCB", {319, 78, 50, 20}, R, 10);
    c.DtrCB->setCaption("DTR");

    c.BevelButton1 = add<kt::BevelButton>("BevelButton1", {3, 503, 50, 18}, L | B, 10);
    c.BevelButton1->setCaption("Clear");
    connect(c.BevelButton1, &kt::BevelButton::Action, this, &TerminalWindow::BevelButton1_Action);

    c.ShowHexBB = add<kt::BevelButton>("ShowHexBB", {412, 105, 60, 18}, R, 10);
    c.ShowHexBB->setCaption(kShowHex());
    c.ShowHexBB->setKind(kt::BevelButton::ToggleKind);
    connect(c.ShowHexBB, &kt::BevelButton::Action, this, &TerminalWindow::ShowHexBB_Action);

    c.StaticText6 = add<kt::Label>("StaticText6", {4, 136, 30, 20}, None, 11);
    c.StaticText6->setText("Hex:");
    c.StaticText6->setTextAlign(2);
    c.StaticText6->setUnderline(true);

    c.HexSndEF = add<kt::LineField>("HexSndEF", {40, 133, 366, 22}, L | R, 11);
    c.HexSndEF->setBackColor(Qt::white);
    connect(c.HexSndEF, &kt::LineField::TextChange, this, &TerminalWindow::HexSndEF_TextChange);
    c.HexSndEF->MouseDown = [this](int x, int y) { return HexSndEF_MouseDown(x, y); };
    kt::nameAfter(c.HexSndEF, c.StaticText6);

    c.HexSndBB = add<kt::BevelButton>("HexSndBB", {412, 135, 60, 18}, R, 10);
    c.HexSndBB->setCaption(kHexSend());
    c.HexSndBB->setEnabled(false);
    connect(c.HexSndBB, &kt::BevelButton::Action, this, &TerminalWindow::HexSndBB_Action);

    c.Separator1 = add<kt::Separator>("Separator1", {0, 98, 480, 4}, L | R);

    // The hex view lies above the content area, hidden, until ResEF opens and
    // gives it its own rectangle.
    c.HexEF = add<kt::StreamView>("HexEF", {0, -56, 420, 26}, L | T | R | B, 11);
    c.HexEF->setReadOnly(true);
    c.HexEF->setBackColor(QColor(0xDE, 0xFF, 0xF0));
    c.HexEF->setVisible(false);
    c.HexEF->setAccessibleName(QStringLiteral("Hex view"));
    c.HexEF->EnableMenuItems = [this] { HexEF_EnableMenuItems(); };
    c.HexEF->MouseDown = [this](int x, int y) { return HexEF_MouseDown(x, y); };

    c.HexTimer = new QTimer(this);
    c.HexTimer->setObjectName("HexTimer");
    c.HexTimer->setSingleShot(true);
    c.HexTimer->setInterval(500);
    connect(c.HexTimer, &QTimer::timeout, this, &TerminalWindow::HexTimer_Action);

    c.RbtUtilBB = add<kt::BevelButton>("RbtUtilBB", {175, 105, 55, 18}, L, 10);
    c.RbtUtilBB->setCaption("RBT-001");
    connect(c.RbtUtilBB, &kt::BevelButton::Action, this, &TerminalWindow::RbtUtilBB_Action);

    c.Separator2 = add<kt::Separator>("Separator2", {0, 125, 480, 4}, L | R);

    c.StaticText7 = add<kt::Label>("StaticText7", {4, 108, 30, 20}, None, 11);
    c.StaticText7->setText("Util:");
    c.StaticText7->setTextAlign(2);
    c.StaticText7->setUnderline(true);

    c.MrcUtilBB = add<kt::BevelButton>("MrcUtilBB", {45, 105, 65, 18}, L, 10);
    c.MrcUtilBB->setCaption("MR-C3024");
    connect(c.MrcUtilBB, &kt::BevelButton::Action, this, &TerminalWindow::MrcUtilBB_Action);

    c.SMiRfUtilBB = add<kt::BevelButton>("SMiRfUtilBB", {110, 105, 65, 18}, L, 10);
    c.SMiRfUtilBB->setCaption("BlueSMiRF");
    connect(c.SMiRfUtilBB, &kt::BevelButton::Action, this, &TerminalWindow::SMiRfUtilBB_Action);

    c.CalcUtilBB = add<kt::BevelButton>("CalcUtilBB", {336, 105, 70, 18}, R, 10);
    c.CalcUtilBB->setCaption("2/10/16");
    connect(c.CalcUtilBB, &kt::BevelButton::Action, this, &TerminalWindow::CalcUtilBB_Action);
}

void TerminalWindow::_CreateControls1()
{
    using namespace kt::lock;

    // Lies above the content area and is never seen; nothing reads it, and a
    // screen reader is not offered it (it would be a second Baud box).
    c.ComboBox1 = add<QComboBox>("ComboBox1", {439, -55, 80, 20}, None, 10);
    c.ComboBox1->setEditable(true);
    c.ComboBox1->setCompleter(nullptr);
    c.ComboBox1->addItems(kBaudRows);
    c.ComboBox1->setCurrentIndex(3);
    c.ComboBox1->setFocusPolicy(Qt::NoFocus);
    kt::hideFromAssistiveTechnology(c.ComboBox1);

    // The receive timer: 20 ms after the last arrival, and no later than
    // 85 ms after the first unread one (a device that never pauses is read
    // about twelve times a second). The figures are ReceiveScheduler's.
    mReceive = new ReceiveScheduler(this);
    mReceive->setPort(c.MySerial->port());
    c.RecieveTimer = mReceive->timer();
    c.RecieveTimer->setObjectName("RecieveTimer");
    connect(mReceive, &ReceiveScheduler::due, this, &TerminalWindow::RecieveTimer_Action);

    c.PushButton1 = add<kt::PushButton>("PushButton1", {319, 10, 68, 20}, T | R, 11);
    c.PushButton1->setCaption(kScan());
    connect(c.PushButton1, &kt::PushButton::Action, this, &TerminalWindow::PushButton1_Action);

    c.EOLCodePM = add<kt::PopupMenu>("EOLCodePM", {59, 501, 120, 16}, L | B, 11);
    c.EOLCodePM->AddRows({"&hD+&hA", "&hD", "&hA"});
    c.EOLCodePM->setDesignListIndex(0);
    connect(c.EOLCodePM, &kt::PopupMenu::Change, this, &TerminalWindow::EOLCodePM_Change);
    onOpen([this] { EOLCodePM_Open(); });

    c.FB155BCUtilBB = add<kt::BevelButton>("FB155BCUtilBB", {230, 105, 60, 18}, L, 10);
    c.FB155BCUtilBB->setCaption("FBXXX");
    connect(c.FB155BCUtilBB, &kt::BevelButton::Action, this, &TerminalWindow::FB155BCUtilBB_Action);
}

// --- serial connection --------------------------------------------------------------------

void TerminalWindow::MakeSerialPortPopupMenu()
{
    c.PortPM->DeleteAllRows();
    for (const QString &name : TerminalServices::names())
        c.PortPM->AddRow(name);
    if (c.PortPM->ListCount() > 0)
        c.PortPM->setListIndex(0);
}

void TerminalWindow::PortPM_Open()
{
    MakeSerialPortPopupMenu();
}

void TerminalWindow::PushButton1_Action()
{
    MakeSerialPortPopupMenu();
}

bool TerminalWindow::isControllerPort(const QString &portName) const
{
    return TerminalServices::isControllerPort(portName);
}

void TerminalWindow::PortPM_Change()
{
    if (TerminalServices::hasControllerPort()) {
        if (isControllerPort(c.PortPM->Text())) {
            // Onto the controller port: a port of our own is closed first, so
            // it is never left open and out of reach, and so is the link
            // when it is open on a port that is no longer the controller's.
            if (mConnected && (!mController || !TerminalServices::linkOnControllerPort())) {
                RbPortClose();
                mConnected = false;
            }
            mController = true;
            mConnected = TerminalServices::linkJoin(this);
        } else {
            // Off the controller port: a terminal connected through the link
            // is disconnected from it (as by its button), so that no send
            // goes to a port of its own that is not open.
            if (mConnected && mController) {
                RbPortClose();
                mConnected = false;
            }
            mController = false;
        }
    }
    c.ConnectPB->setCaption(mConnected ? kDisconnect() : kConnect());
}

void TerminalWindow::ConnectPB_Action()
{
    DoConnect(QString());
}

void TerminalWindow::DoConnect(const QString &name)
{
    if (mConnected) {
        RbPortClose();
        mConnected = false;
        mController = false;
        c.ConnectPB->setCaption(kConnect());
        return;
    }
    const QString portName = name.isEmpty() ? c.PortPM->Text() : name;
    if (isControllerPort(c.PortPM->Text())) {
        mController = true;
        mConnected = TerminalServices::linkPortOpen(this);
        if (mConnected)
            c.ConnectPB->setCaption(kDisconnect());
        return;
    }
    mController = false;
    if (RbPortOpen(portName))
        c.ConnectPB->setCaption(kDisconnect());
}

LineSettings TerminalWindow::lineSettings() const
{
    LineSettings s;
    s.baud = Conv::toInt32(QStringView(c.BaudPM->Text()));
    s.bits = c.BitsPM->ListIndex();
    s.parity = c.ParityPM->ListIndex();
    s.stop = c.StopPM->ListIndex();
    s.xon = c.XonCB->Value();
    s.cts = c.CtsCB->Value();
    s.dtr = c.DtrCB->Value();
    return s;
}

bool TerminalWindow::RbPortOpen(const QString &portName)
{
    if (mConnected)
        return true;
    const QString location = TerminalServices::location(portName);
    if (location.isEmpty()) {
        kt::beep();
        return false;
    }
    // Settings the platform cannot apply (1.5 stop bits, XON with CTS, data
    // bits or parity the device refuses) make the opening fail like any other.
    mConnected = c.MySerial->open(location, lineSettings());
    if (mConnected)
        return true;
    kt::beep();
    return false;
}

void TerminalWindow::RbPortClose()
{
    if (!mConnected)
        return;
    if (mController) {
        // What came through the link before this still shows.
        TerminalServices::linkPortClose(this);
        if (const QByteArray arrived = TerminalServices::linkReadAll(this); !arrived.isEmpty())
            SetReceiveData(arrived);
    } else {
        // What the device sent before this still shows: what waits for the
        // next read, in Qt and in the driver, is taken now. Then what is
        // still queued to go out is dropped, so the close never waits for
        // a device that does not read.
        mReceive->cancel();
        const QByteArray arrived = c.MySerial->readNow();
        c.MySerial->close();
        if (!arrived.isEmpty())
            SetReceiveData(arrived);
    }
    c.ConnectPB->setCaption(kConnect());
}

void TerminalWindow::MySerial_Lost()
{
    // The device went away (unplugged): the connection has already closed
    // itself. The terminal counts as disconnected; what it received stays.
    if (mConnected && !mController) {
        mConnected = false;
        c.ConnectPB->setCaption(kConnect());
        kt::beep();
    }
    // What arrived before the loss is still read and shown.
    mReceive->dataArrived();
}

void TerminalWindow::Link_ConnectedChanged(bool connected)
{
    // The link's port closed (another user of the link closed it, or the
    // device went away): a terminal working through it no longer counts as
    // connected, so nothing is sent to a port that is not open.
    if (!connected && mController && mConnected) {
        mConnected = false;
        c.ConnectPB->setCaption(kConnect());
        // What came for this terminal before the close still shows.
        if (const QByteArray arrived = TerminalServices::linkReadAll(this); !arrived.isEmpty())
            SetReceiveData(arrived);
    }
}

void TerminalWindow::Link_DataAvailable()
{
    // The controller's replies to what this terminal sent come in as any
    // received data would.
    if (mController && mConnected)
        mReceive->dataArrived();
}

void TerminalWindow::Link_SendDropped(QObject *terminal)
{
    // Bytes it sent were dropped after waiting behind another sender's
    // unfinished command: refused, as a send the queue cannot take is.
    if (terminal == this)
        kt::beep();
}

// --- receive and display ------------------------------------------------------------------

void TerminalWindow::MySerial_DataAvailable()
{
    mReceive->dataArrived();
}

void TerminalWindow::RecieveTimer_Action()
{
    const QByteArray chunk = mController ? TerminalServices::linkReadAll(this) : c.MySerial->readAll();
    SetReceiveData(chunk);
    c.MySerial->flush();
}

void TerminalWindow::scheduleHexView()
{
    // A waiting redraw is not postponed: a steady stream still sees the hex
    // view refreshed every 500 ms.
    if (!c.HexEF->isHidden() && !c.HexTimer->isActive())
        c.HexTimer->start();
}

void TerminalWindow::SetReceiveData(const QByteArray &chunk)
{
    // The view follows the buffer by its two ends: what the cut drops goes
    // from its start, the chunk is added at its end. A view that no longer
    // holds the buffer (an echo of a utility window, the user's own edits)
    // is drawn from the buffer afresh.
    const bool inStep = mResInStep || c.ResEF->Text() == QLatin1StringView(mData);
    const qsizetype before = mData.size();
    TerminalText::appendReceived(mData, chunk);
    const qsizetype dropped = before + chunk.size() - mData.size();
    mDataDropped += dropped;
    mUpdatingView = true;
    if (inStep && dropped < before)
        c.ResEF->trimAndAppend(dropped, QString::fromLatin1(chunk));
    else
        c.ResEF->setBytes(mData);
    mUpdatingView = false;
    mResInStep = true;
    c.ResEF->showEnd();
    scheduleHexView();
    if (TerminalUtility *rbt = boundUtility(TerminalUtility::Rbt))
        rbt->SetReceiveData(chunk);
}

void TerminalWindow::HexTimer_Action()
{
    refreshHexView();
}

void TerminalWindow::refreshHexView()
{
    // The hex view shows the buffer from byte mHexFrom to mHexTo of all that
    // ever went into it; the buffer only grows at its end and loses its
    // start, so the view changes by its two ends too.
    const qint64 from = mDataDropped;
    const qint64 to = mDataDropped + mData.size();
    const bool inStep = mHexTo >= 0 && from >= mHexFrom && from <= mHexTo && to >= mHexTo
        && c.HexEF->Text().size() == 2 * (mHexTo - mHexFrom);
    if (inStep)
        c.HexEF->trimAndAppend(2 * (from - mHexFrom),
                               QString::fromLatin1(RbtModule::StrToHex(mData.right(to - mHexTo))));
    else
        c.HexEF->setBytes(RbtModule::StrToHex(mData));
    mHexFrom = from;
    mHexTo = to;
    // The newest bytes are in view.
    c.HexEF->showEnd();
}

void TerminalWindow::BevelButton1_Action()
{
    mDataDropped += mData.size();
    mData.clear();
    mUpdatingView = true;
    c.ResEF->setText(QString());
    mUpdatingView = false;
    mResInStep = true;
    scheduleHexView();
}

void TerminalWindow::ShowHexBB_Action()
{
    if (!c.ResEF->isHidden()) {
        refreshHexView();
        c.HexEF->setVisible(true);
        c.ResEF->setVisible(false);
    } else {
        c.HexEF->setVisible(false);
        c.ResEF->setVisible(true);
    }
}

void TerminalWindow::ResEF_Open()
{
    // The window is still at its design size here, so ResEF's geometry is its
    // design rectangle; HexEF takes it and follows the same locked edges.
    setControlRect(c.HexEF, c.ResEF->geometry());
}

bool TerminalWindow::ResEF_MouseDown(int, int)
{
    // The kit's field pops the Edit menu up on a contextual click.
    return false;
}

bool TerminalWindow::HexEF_MouseDown(int, int)
{
    return false;
}

bool TerminalWindow::HexSndEF_MouseDown(int, int)
{
    return false;
}

void TerminalWindow::ResEF_EnableMenuItems()
{
    TerminalServices::enableTextSizeItems();
}

void TerminalWindow::HexEF_EnableMenuItems()
{
    TerminalServices::enableTextSizeItems();
}

bool TerminalWindow::_TextSizeMenu_Action(int index)
{
    const int size = TerminalServices::textSizeOfItem(index);
    if (!c.ResEF->isHidden())
        kt::setTextSize(c.ResEF, size);
    else if (!c.HexEF->isHidden())
        kt::setTextSize(c.HexEF, size);
    return true;
}

// --- send path ----------------------------------------------------------------------------

void TerminalWindow::SendData(const QByteArray &text)
{
    if (!mConnected)
        return;
    if (mController) {
        TerminalServices::linkSend(this, text);
        return;
    }
    // Queued behind what was sent before and written as the port drains; a
    // send the queue cannot take whole is refused whole.
    if (c.MySerial->send(text) == SerialConnection::SendResult::Refused)
        kt::beep();
}

bool TerminalWindow::ResEF_KeyDown(const QByteArray &key)
{
    mData += key;
    scheduleHexView();
    if (TerminalText::isLineEndKey(key))
        SendData(mReturnCode);
    else
        SendData(key);
    return false;
}

void TerminalWindow::EOLCodePM_Open()
{
    mReturnCode = TerminalText::returnCodeForRow(0, mReturnCode);
}

void TerminalWindow::EOLCodePM_Change()
{
    mReturnCode = TerminalText::returnCodeForRow(c.EOLCodePM->ListIndex(), mReturnCode);
}

void TerminalWindow::HexSndEF_TextChange()
{
    const QString text = c.HexSndEF->Text();
    c.HexSndBB->setEnabled(!text.isEmpty());
    if (!kt::takeHexInput(c.HexSndEF, mHexSndData))
        return; // the cleaned text has been stored by the run it raised
    mHexSndData = text;
    // Decoded now, while the field is edited, so that Send only queues the
    // bytes however long the text is.
    mHexSndBytes = {text, TerminalText::hexSendBytes(text)};
}

void TerminalWindow::HexSndBB_Action()
{
    if (mHexSndBytes.first != mHexSndData)
        mHexSndBytes = {mHexSndData, TerminalText::hexSendBytes(mHexSndData)};
    const QByteArray &bytes = mHexSndBytes.second;
    if (!bytes.isEmpty())
        SendData(bytes);
}

// --- utility windows and menus ------------------------------------------------------------

QPointer<QWidget> &TerminalWindow::utilityMember(int kind)
{
    switch (kind) {
    case TerminalUtility::Rbt:
        return mRbtw;
    case TerminalUtility::BlueSMiRF:
        return mBSmw;
    default:
        return mFb155w;
    }
}

TerminalUtility *TerminalWindow::boundUtility(int kind) const
{
    QWidget *w = const_cast<TerminalWindow *>(this)->utilityMember(kind).data();
    auto *u = dynamic_cast<TerminalUtility *>(w);
    if (!u || u->mTw.data() != this)
        return nullptr;
    if (auto *win = qobject_cast<kt::Window *>(w); win && win->isClosed())
        return nullptr;
    return u;
}

void TerminalWindow::bindUtility(int kind)
{
    if (utilityMember(kind))
        return; // bound already: nothing, the window is not brought forward
    if (kind == TerminalUtility::Rbt)
        TerminalServices::loadRbtTables();
    if (TerminalUtility *u = TerminalUtility::sharedWindow(TerminalUtility::Kind(kind)))
        u->bindFromTerminal(this);
}

// clang-format off
void TerminalWindow::RbtUtilBB_Action() { bindUtility(TerminalUtility::Rbt); }
void TerminalWindow::SMiRfUtilBB_Action() { bindUtility(TerminalUtility::BlueSMiRF); }
void TerminalWindow::FB155BCUtilBB_Action() { bindUtility(TerminalUtility::Fb155); }
// clang-format on

void TerminalWindow::MrcUtilBB_Action()
{
    TerminalServices::showMrcWindow();
}

void TerminalWindow::CalcUtilBB_Action()
{
    TerminalServices::showConverter();
}

void TerminalWindow::AddMenuHandlers()
{
    addMenuHandler("FileClose", [this] { return _FileClose_Action(); });
    addMenuHandler("UtilityBlueSMiRF", [this] { return _UtilityBlueSMiRF_Action(); });
    addMenuHandler("UtilityRBT001", [this] { return _UtilityRBT001_Action(); });
    addIndexedMenuHandler("TextSizeMenu", [this](int i) { return _TextSizeMenu_Action(i); });
    addMenuHandler("UtilityFBXXX", [this] { return _UtilityFBXXX_Action(); });
}

bool TerminalWindow::_FileClose_Action()
{
    Close();
    return true;
}

bool TerminalWindow::_UtilityBlueSMiRF_Action()
{
    SMiRfUtilBB_Action();
    return true;
}

bool TerminalWindow::_UtilityRBT001_Action()
{
    RbtUtilBB_Action();
    return true;
}

bool TerminalWindow::_UtilityFBXXX_Action()
{
    FB155BCUtilBB_Action();
    return true;
}

void TerminalWindow::Event_Open()
{}

void TerminalWindow::Event_Close()
{
    RbPortClose();
    // A closed terminal sends nothing more, through its port or the link.
    mConnected = false;
    mController = false;
    mReceive->cancel();
    c.HexTimer->stop();
    if (TerminalUtility *rbt = boundUtility(TerminalUtility::Rbt))
        rbt->closeUtility();
}

void TerminalWindow::ShowKestroTerminal()
{
    if (kt::menuHost() && !menuWidget())
        kt::menuHost()->installMenuBar(this);
    show();
    raise();
    activateWindow();
}
