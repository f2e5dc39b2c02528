/*
 * Builds RBT-001 request packets from the loaded command table, sends them through the bound
 * terminal, logs each request sent and each packet framed from received bytes, decodes the packet
 * selected in the log, and keeps a saved request list in the preferences. The constructor lays out
 * the window, creates the controls in two halves, names them for screen readers, then sets up the
 * drain timer and the close hooks. A picker change sets mReqCmd, and CreateRequestCode turns it
 * and mReqPacketData into the request field's text. SetReqestData logs, then sends. Received
 * chunks pass through mRcvData into mLog, one batch per framing pass. Event_Open loads the saved
 * list from Module1::gPref and Event_Close writes it back.
 */
#include "windows/rbt/RbtTermWindow.h"

#include "app/Module1.h"
#include "prefs/TerminalPreferClass.h"
#include "rbt_tables/RbtModule.h"
#include "windows/rbt/RbtLogModel.h"
#include "windows/rbt/core/RbtAnalyzer.h"
#include "windows/rbt/core/RbtDecoders.h"
#include "windows/rbt/core/RbtRequest.h"

#include <QGuiApplication>
#include <QHeaderView>

namespace {

// The picker's design-time rows; its Open handler replaces them with the
// loaded request commands.
// clang-format off
const char *const kDesignOpcodes[] = {
    "GAP_INQUIRY (0x00)", "GAP_DEVICE_FOUND (0x01)", "GAP_REMOTE_DEVICE_NAME (0x02)",
    "GAP_READ_LOCAL_NAME (0x03)", "GAP_WRITE_LOCAL_NAME (0x04)", "GAP_READ_LOCAL_BDA (0x05)",
    "GAP_SET_SCANMODE (0x06)", "GAP_GET_FIXED_PIN (0x16)", "GAP_SET_FIXED_PIN (0x17)", "GAP_GET_PIN (0x75)",
    "GAP_GET_SECURITY_MODE (0x18)", "GAP_SET_SECURITY_MODE (0x19)", "GAP_REMOVE_PAIRING (0x1B)",
    "GAP_LIST_PAIRED_DEVICES (0x1C)", "GAP_ENTER_SNIFF_MODE (0x21)", "GAP_EXIT_SNIFF_MODE (0x37)",
    "GAP_ENTER_PARK_MODE (0x38)", "GAP_EXIT_PARK_MODE (0x39)", "GAP_ENTER_HOLD_MODE (0x3A)",
    "GAP_SET_LINK_POLICY (0x3B)", "GAP_GET_LINK_POLICY (0x3C)", "GAP_POWER_SAVE_MODE_CHANGED (0x3D)",
    "GAP_ACL_ESTABLISHED (0x50)", "GAP_ACL_TERMINATED (0x51)", "SPP_SET_PORT_CONFIG (0x07)",
    "SPP_GET_PORT_CONFIG (0x08)", "SPP_PORT_CONFIG_CHANGED (0x09)", "SPP_ESTABLISH_LINK (0x0A)",
    "SPP_LINK_ESTABLISHED (0x0B)", "SPP_INCOMMING_LINK_ESTABLISHED (0x0C)", "SPP_RELEASE_LINK (0x0D)",
    "SPP_LINK_RELEASED (0x0E)", "SPP_SEND_DATA (0x0F)", "SPP_INCOMING_DATA (0x10)",
    "SPP_TRANSPARENT_MODE (0x11)", "SPP_CONNECT_DEFAULT_CON (0x12)", "SPP_STORE_DEFAULT_CON (0x13)",
    "SPP_GET_LIST_DEFAULT_CON (0x14)", "SPP_DELETE_DEFAULT_CON (0x15)", "SPP_SET_LINK_TIMEOUT (0x57)",
    "SPP_GET_LINK_TIMEOUT (0x58)", "SPP_PORT_STATUS_CHANGED (0x3E)", "SPP_GET_PORT_STATUS (0x40)",
    "SPP_PORT_SET_DTR (0x41)", "SPP_PORT_SET_RTS (0x42)", "SPP_PORT_BREAK (0x43)",
    "SPP_PORT_OVERRUN_ERROR (0x44)", "SPP_PORT_PARITY_ERROR (0x45)", "SPP_PORT_FRAMING_ERROR (0x46)",
    "SDAP_CONNECT (0x32)", "SDAP_DISCONNECT (0x33)", "SDAP_CONNECTION_LOST (0x34)",
    "SDAP_SERVICE_BROWSE (0x35)", "SDAP_SERVICE_SEARCH (0x36)", "SDAP_SERVICE_REQUEST (0x1E)",
    "SDAP_ATTRIBUTE_REQUEST (0x3F)", "CHANGE_NVS_UART_SPEED (0x23)", "CHANGE_UART_SETTINGS (0x48)",
    "SET_PORTS_TO_OPEN (0x22)", "GET_PORTS_TO_OPEN (0x1F)", "RESTORE_FACTORY_SETTINGS (0x1A)",
    "STORE_CLASS_OF_DEVICE (0x28)", "FORCE_MASTER_ROLE (0x1D)", "READ_OPERATION_MODE (0x49)",
    "WRITE_OPERATION_MODE (0x4A)", "SET_DEFAULT_LINK_POLICY (0x4C)", "GET_DEFAULT_LINK_POLICY (0x4D)",
    "SET_EVENT_FILTER (0x4E)", "GET_EVENT_FILTER (0x4F)", "SET_DEFAULT_LINK_TIMEOUT (0x55)",
    "GET_DEFAULT_LINK_TIMEOUT (0x56)", "SET_DEFAULT_LINK_LATENCY (0x63)", "GET_DEFAULT_LINK_LATENCY (0x64)",
    "SET_PCM_SLAVE_CONFIG (0x74)", "ENABLE_SDP_RECORD (0x29)", "DELETE_SDP_RECORDS (0x2A)",
    "STORE_SDP_RECORD (0x31)", "RESET (0x26)", "RBT-001_READY (0x25)", "TEST_MODE (0x24)",
    "WRITE_ROM_PATCH (0x47)", "READ_RSSI (0x20)", "RF_TEST_MODE (0x4B)", "DISABLE_TL (0x52)",
    "TL_ENABLED (0x53)", "AWAIT_INITIALIZATION_EVENT (0x66)", "ENTER_BLUETOOTH_MODE (0x66)",
    "READ_NVS (0x72)", "WRITE_NVS (0x73)"
};
// clang-format on

QString latin1(const QByteArray &b)
{
    // Each byte becomes one character, so table and preference bytes reach the controls without
    // any decoding.
    return QString::fromLatin1(b);
}

// A list cell as the preferences file keeps it: one line each. The one-line
// request field still takes a pasted line end; in the file it would split the
// row and shift every request after it, so it is kept as a blank (which the
// sender ignores, as it ignores every blank).
QByteArray oneLine(const QString &cell)
{
    // toLatin1 keeps only Latin-1, which is what the preferences file holds.
    QByteArray b = cell.toLatin1();
    // Each line-end character becomes one space, so "AB\r\nCD" is saved as "AB  CD" and keeps its
    // length.
    b.replace('\r', ' ');
    b.replace('\n', ' ');
    return b;
}

// Hex and notes are not wrapped, so a long line stays on one row and scrolls sideways.
void setBothScrollBars(kt::EditField *f)
{
    f->setLineWrapMode(QPlainTextEdit::NoWrap);
    f->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    f->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

} // namespace

// --- single instance ------------------------------------------------------------------

RbtTermWindow *RbtTermWindow::instance()
{
    // Goes through the kit's single-instance holder, so every caller shares one window.
    return kt::SingleInstance<RbtTermWindow>::get();
}

// Unlike instance(), this only looks up the holder and creates nothing.
RbtTermWindow *RbtTermWindow::current()
{
    return kt::SingleInstance<RbtTermWindow>::current();
}

// --- localized texts --------------------------------------------------------------------

// clang-format off
QString RbtTermWindow::kClear() { return kt::localized("RbtTermWindow.kClear", "Clear"); }
// Each text is looked up by its key, with the English text as the fallback when no translation
// exists.
QString RbtTermWindow::kRequest() { return kt::localized("RbtTermWindow.kRequest", "Request"); }
QString RbtTermWindow::kAdd() { return kt::localized("RbtTermWindow.kAdd", "Add"); }
QString RbtTermWindow::kUp() { return kt::localized("RbtTermWindow.kUp", "Up"); }
QString RbtTermWindow::kDown() { return kt::localized("RbtTermWindow.kDown", "Dw"); }
// clang-format on

// clang-format off
QString RbtTermWindow::UpDwBBMember::kClear() { return kt::localized("RbtTermWindow.UpDwBB.kClear", "Clear"); }
// The move buttons' texts have keys of their own, so they can be translated apart from the
// window's.
QString RbtTermWindow::UpDwBBMember::kRequest() { return kt::localized("RbtTermWindow.UpDwBB.kRequest", "Request"); }
QString RbtTermWindow::UpDwBBMember::kAdd() { return kt::localized("RbtTermWindow.UpDwBB.kAdd", "Add"); }
QString RbtTermWindow::UpDwBBMember::kUp() { return kt::localized("RbtTermWindow.UpDwBB.kUp", "Up"); }
QString RbtTermWindow::UpDwBBMember::kDown() { return kt::localized("RbtTermWindow.UpDwBB.kDown", "Dw"); }
// clang-format on

RbtTermWindow::UpDwBBMember::UpDwBBMember(int index, QWidget *parent)
    : kt::BevelButton(parent)
    , mIndex(index)
{}

// --- building ------------------------------------------------------------------------------

RbtTermWindow::RbtTermWindow()
    : TerminalUtility(TerminalUtility::Rbt)
{
    // The window's size and minimum size are set before any control is placed at its fixed
    // coordinates.
    Layout();
    CreateControls();

    // Single shot with no delay: each framing pass runs from the event loop once pending events
    // are done, and the timer is restarted only while the framer reports more to do.
    mDrainTimer = new QTimer(this);
    mDrainTimer->setObjectName(QStringLiteral("DrainTimer"));
    mDrainTimer->setSingleShot(true);
    mDrainTimer->setInterval(0);
    connect(mDrainTimer, &QTimer::timeout, this, &RbtTermWindow::DrainTimer_Action);

    // However the program ends (Quit, the last window, the desktop session
    // or a termination signal), the window closes first, so its list is saved
    // as by its close box. Closing twice runs the Close event once.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { Close(); });
    // commitDataRequest belongs to QGuiApplication, so the hook is connected only when the
    // application is a GUI one.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this, [this] { Close(); });

    // Runs once every control, the timer and the hooks exist.
    finishCreation();
}

RbtTermWindow::~RbtTermWindow() = default;

void RbtTermWindow::Layout()
{
    // A resizable document window with close and minimize boxes, shown when made.
    applyLayout({.title = QStringLiteral("Terminal for RBT-001"),
                 .width = 760,
                 .height = 580,
                 .minWidth = 320,
                 .minHeight = 300});
}

void RbtTermWindow::CreateControls()
{
    // nameFields reads labels and the RequestPB caption from the first half and RequestEF from the
    // second, so it must run after both halves.
    _CreateControls0();
    _CreateControls1();
    nameFields();
}

// What a screen reader calls the fields, lists and the opcode popup (which
// shows nothing while the command table is empty): the label beside each;
// the response side's by "Response" and its label, apart from the request's.
void RbtTermWindow::nameFields()
{
    kt::nameAfter(c.OpcodePM, c.StaticText3);
    kt::nameAfter(c.PakectDataEF, c.StaticText6);
    kt::nameAfter(c.NoteEF, c.StaticText25);
    kt::nameAfter(c.ResPacketDataEF, QStringLiteral("Response ") + c.StaticText23->Text());
    kt::nameAfter(c.ResNoteEF, QStringLiteral("Response ") + c.StaticText24->Text());
    // The one-line request field has no label, so it takes the button's localized caption.
    kt::nameAfter(c.RequestEF, c.RequestPB->Caption());
    c.RequestLB->setAccessibleName(QStringLiteral("Requests"));
    c.CmdLB->setAccessibleName(QStringLiteral("Log"));
}

void RbtTermWindow::_CreateControls0()
{
    using namespace kt::lock;
    // Every label is added unlocked at size 11; underline marks the captions and leaves the value
    // labels plain.
    auto label = [this](const char *name, QRect r, const char *text, bool underline, int align = 0) {
        auto *l = add<kt::Label>(QString::fromLatin1(name), r, None, 11);
        l->setText(QString::fromLatin1(text));
        l->setUnderline(underline);
        l->setTextAlign(align);
        return l;
    };

    c.StaticText3 = label("StaticText3", {10, 217, 70, 20}, "Opcode:", true);
    c.StaticText4 = label("StaticText4", {10, 244, 70, 20}, "Data length:", true);
    c.StaticText5 = label("StaticText5", {12, 295, 64, 20}, "Checksum", true, 1);
    c.StaticText6 = label("StaticText6", {10, 279, 70, 20}, "Packet Data:", true);
    c.DataLengthST = label("DataLengthST", {90, 244, 280, 20}, "0x0000", false);
    c.ChecksumST = label("ChecksumST", {12, 310, 64, 20}, "0x02", false, 1);

    // The picker starts with the design rows, which carry no row tags. The Open handler registered
    // below replaces them with tagged rows from the command table.
    c.OpcodePM = add<kt::PopupMenu>("OpcodePM", {90, 215, 280, 20}, None, 11);
    for (const char *row : kDesignOpcodes)
        c.OpcodePM->AddRow(QString::fromLatin1(row));
    c.OpcodePM->setDesignListIndex(0);
    // OpcodePM_Change finds the command through the chosen row's tag, not through its text.
    connect(c.OpcodePM, &kt::PopupMenu::Change, this, &RbtTermWindow::OpcodePM_Change);
    onOpen([this] { OpcodePM_Open(); });

    c.PakectDataEF = add<kt::TextArea>("PakectDataEF", {90, 280, 280, 48}, T, 11);
    c.PakectDataEF->setBackColor(Qt::white);
    connect(c.PakectDataEF, &kt::TextArea::TextChange, this, &RbtTermWindow::PakectDataEF_TextChange);
    // Each MouseDown handler returns false, which leaves the click to the kit's own handling.
    c.PakectDataEF->MouseDown = [this](int x, int y) { return PakectDataEF_MouseDown(x, y); };

    // Lies outside the content area and is never seen.
    c.StaticText12 = label("StaticText12", {-26, -208, 85, 20}, "Packet type:", false, 2);

    c.CmdLB = add<kt::Listbox>("CmdLB", {395, 0, 350, 165}, L | T | R, 11);
    // The model is parented to the window, which owns it. The list shows its rows and never holds
    // one item per cell.
    mLog = new RbtLogModel(this);
    c.CmdLB->setRowsModel(mLog);
    // Only the "#" and "Type" columns get fixed widths.
    c.CmdLB->setColumnWidths(QStringLiteral("30,40"));
    connect(c.CmdLB, &kt::Listbox::Change, this, &RbtTermWindow::CmdLB_Change);

    c.RequestPB = add<kt::PushButton>("RequestPB", {288, 173, 80, 20}, None, 12);
    c.RequestPB->setCaption(kRequest());
    connect(c.RequestPB, &kt::PushButton::Action, this, &RbtTermWindow::RequestPB_Action);

    c.StaticText17 = label("StaticText17", {410, 235, 70, 20}, "Packet type:", true);
    c.ResPacketTypeST = label("ResPacketTypeST", {480, 235, 186, 20}, "Confirm (0x43)", false);
    // The Open handlers blank the analysis labels, so their design texts are never shown once the
    // window is open.
    onOpen([this] { ResPacketTypeST_Open(); });
    c.StaticText19 = label("StaticText19", {410, 215, 70, 20}, "Opcode:", true);
    c.ResOpcodeST = label("ResOpcodeST", {480, 215, 265, 20}, "0x00 ERROR_OK", false);
    onOpen([this] { ResOpcodeST_Open(); });

    // Anchored left and right, so it stretches with the window and keeps the upper half apart from
    // the lower.
    c.Separator1 = add<kt::Separator>("Separator1", {0, 200, 760, 4}, L | R);

    c.StaticText21 = label("StaticText21", {410, 255, 70, 20}, "Data length:", true);
    c.StaticText22 = label("StaticText22", {560, 255, 85, 20}, "Checksum:", true, 2);
    c.ResDataLengthST = label("ResDataLengthST", {480, 255, 60, 20}, "0x0000", false);
    c.ResChecksumST = label("ResChecksumST", {650, 255, 60, 20}, "0x02", false);
    // The checksum resets to "0x00", not to its design text "0x02".
    onOpen([this] { ResChecksumST_Open(); });

    c.ClearPB = add<kt::PushButton>("ClearPB", {685, 173, 60, 20}, R, 12);
    c.ClearPB->setCaption(kClear());
    connect(c.ClearPB, &kt::PushButton::Action, this, &RbtTermWindow::ClearPB_Action);

    c.StaticText23 = label("StaticText23", {410, 277, 70, 20}, "Packet Data:", true);

    c.ResNoteEF = add<kt::EditField>("ResNoteEF", {410, 440, 335, 120}, L | T | R | B, 11);
    c.ResNoteEF->setReadOnly(true);
    c.ResNoteEF->setBackColor(Qt::white);
    setBothScrollBars(c.ResNoteEF);
    c.ResNoteEF->MouseDown = [this](int x, int y) { return ResNoteEF_MouseDown(x, y); };

    c.DataExST = label("DataExST", {90, 260, 280, 20}, "ex.", false);

    c.NoteEF = add<kt::EditField>("NoteEF", {10, 360, 360, 200}, T | B, 11);
    c.NoteEF->setReadOnly(true);
    c.NoteEF->setBackColor(Qt::white);
    setBothScrollBars(c.NoteEF);
    c.NoteEF->MouseDown = [this](int x, int y) { return NoteEF_MouseDown(x, y); };

    // The vertical line at x 378 splits the request side (left) from the log and analysis side
    // (right).
    c.Separator2 = add<kt::Separator>("Separator2", {378, 0, 8, 580}, T | B);
    c.Separator2->setFrameShape(QFrame::VLine);

    c.StaticText24 = label("StaticText24", {410, 424, 70, 20}, "Note:", true);
    c.StaticText25 = label("StaticText25", {10, 342, 85, 20}, "Note:", true);

    c.Separator3 = add<kt::Separator>("Separator3", {0, 335, 380, 4}, None);

    c.ResPacketDataEF = add<kt::EditField>("ResPacketDataEF", {410, 297, 335, 120}, L | T | R, 11);
    c.ResPacketDataEF->setReadOnly(true);
    c.ResPacketDataEF->setFrameShape(QFrame::NoFrame);
    c.ResPacketDataEF->setBackColor(Qt::white);
    setBothScrollBars(c.ResPacketDataEF);
    c.ResPacketDataEF->MouseDown = [this](int x, int y) { return ResPacketDataEF_MouseDown(x, y); };
}

void RbtTermWindow::_CreateControls1()
{
    using namespace kt::lock;

    // Column 0 holds the command name and column 1 the request text. Event_Open and Event_Close
    // read and write exactly these two columns.
    c.RequestLB = add<kt::Listbox>("RequestLB", {10, 0, 360, 123}, None, 11);
    c.RequestLB->setHeadings({QStringLiteral("Opcode"), QStringLiteral("Data")});
    c.RequestLB->setColumnWidths(QStringLiteral("140"));
    connect(c.RequestLB, &kt::Listbox::Change, this, &RbtTermWindow::RequestLB_Change);
    connect(c.RequestLB, &kt::Listbox::DoubleClick, this, &RbtTermWindow::RequestLB_DoubleClick);

    // Both move buttons share the control name "UpDwBB" and are told apart by index i. The lambda
    // captures i so UpDwB_Action receives it.
    const QString upDwCaptions[2] = {kUp(), kDown()};
    const int upDwLeft[2] = {215, 251};
    for (int i = 0; i < 2; ++i) {
        auto *b = new UpDwBBMember(i, content());
        placeControl(b, QStringLiteral("UpDwBB"), {upDwLeft[i], 135, 30, 22}, None, 11, i);
        b->setCaption(upDwCaptions[i]);
        // The list buttons start disabled. RequestLB_Change enables them by selection, and
        // RequestEF_TextChange enables AddBB.
        b->setEnabled(false);
        connect(b, &kt::BevelButton::Action, this, [this, i] { UpDwBB_Action(i); });
        c.UpDwBB[i] = b;
    }

    c.RequestBB = add<kt::BevelButton>("RequestBB", {288, 135, 80, 22}, None, 11);
    c.RequestBB->setCaption(kRequest());
    c.RequestBB->setEnabled(false);
    connect(c.RequestBB, &kt::BevelButton::Action, this, &RbtTermWindow::RequestBB_Action);

    c.ClearBB = add<kt::BevelButton>("ClearBB", {10, 135, 60, 22}, None, 11);
    c.ClearBB->setCaption(kClear());
    c.ClearBB->setEnabled(false);
    connect(c.ClearBB, &kt::BevelButton::Action, this, &RbtTermWindow::ClearBB_Action);

    c.AddBB = add<kt::BevelButton>("AddBB", {75, 135, 60, 22}, None, 11);
    c.AddBB->setCaption(kAdd());
    c.AddBB->setEnabled(false);
    connect(c.AddBB, &kt::BevelButton::Action, this, &RbtTermWindow::AddBB_Action);

    c.RequestEF = add<kt::LineField>("RequestEF", {10, 173, 270, 22}, L | T, 11);
    c.RequestEF->setBackColor(Qt::white);
    c.RequestEF->MouseDown = [this](int x, int y) { return RequestEF_MouseDown(x, y); };
    connect(c.RequestEF, &kt::LineField::TextChange, this, &RbtTermWindow::RequestEF_TextChange);
}

// --- window events ----------------------------------------------------------------------------

void RbtTermWindow::Event_Open()
{
    // The saved requests, as the preferences hold them.
    kt::ListboxRows *rows = c.RequestLB->rows();
    // The rows are emptied before the preference check, so with no preferences the list opens
    // empty.
    rows->DeleteAllRows();
    if (!Module1::gPref)
        return;
    const TerminalPreferClass &p = *Module1::gPref;
    // Rows follow the data list. value() yields an empty name where the opcode list is shorter:
    // with 3 data entries and 2 opcodes, the third row has no name.
    for (qsizetype i = 0; i < p.mRBTReqestData.size(); ++i) {
        rows->AddRow(latin1(p.mRBTReqestOpcode.value(i)));
        // The row just added is the last one, hence rowCount() - 1.
        rows->setCell(rows->rowCount() - 1, 1, latin1(p.mRBTReqestData.at(i)));
    }
}

void RbtTermWindow::Event_Close()
{
    // Stopped first, so no framing pass runs into a closing window.
    mDrainTimer->stop();
    if (Module1::gPref) {
        TerminalPreferClass &p = *Module1::gPref;
        // Both lists are rebuilt from the rows. Deleted rows disappear from the file, and the
        // file's order is the list's order.
        p.mRBTReqestOpcode.clear();
        p.mRBTReqestData.clear();
        const kt::ListboxRows *rows = c.RequestLB->rows();
        for (int i = 0; i < rows->rowCount(); ++i) {
            p.mRBTReqestOpcode.append(oneLine(rows->Cell(i, 0)));
            p.mRBTReqestData.append(oneLine(rows->Cell(i, 1)));
        }
        // Written only after both lists are complete, so their entries stay paired by index.
        p.WriteData();
    }
    // A window that no terminal holds (never bound, or taken over) has no
    // member to empty.
    unbind();
}

// --- binding --------------------------------------------------------------------------------------

void RbtTermWindow::ShowRbtTermWindow(TerminalWindow *tw)
{
    // Bound before it is shown, so the first request already goes to this terminal.
    bindTo(tw);
    show();
    raise();
    activateWindow();
}

// --- request builder ------------------------------------------------------------------------------

void RbtTermWindow::OpcodePM_Open()
{
    // Entry 0 of the table is never listed. Only entries whose mType equals 0x52 become rows, and
    // a null entry is skipped.
    c.OpcodePM->DeleteAllRows();
    const auto &commands = RbtModule::gRbtCmd;
    for (qsizetype i = 1; i < commands.size(); ++i) {
        const std::shared_ptr<RbtCmdClass> &cmd = commands.at(i);
        if (!cmd || cmd->mType != 0x52)
            continue;
        c.OpcodePM->AddRow(latin1(cmd->mName + " (0x" + RbtModule::ValToHex(cmd->mOpcode, 1, true) + ")"));
        // The tag is the table index, because rows skip entries: if only entries 1 and 3 qualify,
        // rows 0 and 1 carry tags 1 and 3.
        c.OpcodePM->setRowTag(c.OpcodePM->ListCount() - 1, QVariant::fromValue(qlonglong(i)));
    }
    // With nothing loaded the picker stays empty and no row is selected.
    if (c.OpcodePM->ListCount() > 0)
        c.OpcodePM->setListIndex(0);
}

void RbtTermWindow::OpcodePM_Change()
{
    // A negative index means no row is chosen, so mReqCmd keeps the command it had.
    const int row = c.OpcodePM->ListIndex();
    if (row < 0)
        return;
    // A row without a tag converts to 0, the table slot the picker never lists.
    const qlonglong i = c.OpcodePM->RowTag(row).toLongLong();
    mReqCmd = RbtModule::gRbtCmd.value(i);
    if (!mReqCmd)
        return;
    c.DataExST->setText(latin1(mReqCmd->mData));
    // The command's description and note are joined by kEOW into the note field.
    c.NoteEF->setBytes(mReqCmd->mDescription + RbtTerm::kEOW + mReqCmd->mNote);
    // The request is rebuilt for the new command with the data already typed.
    CreateRequestCode();
}

void RbtTermWindow::PakectDataEF_TextChange()
{
    // The previous accepted text is passed so the filter can judge the new input against it.
    if (!kt::takeHexInput(c.PakectDataEF, QString::fromLatin1(mReqPacketData)))
        return;                                         // the cleaned text has been taken by the run it raised
    mReqPacketData = c.PakectDataEF->Text().toLatin1(); // Latin-1 throughout once accepted
    CreateRequestCode();
}

void RbtTermWindow::CreateRequestCode()
{
    // With no command chosen (no request command loaded) there is nothing to
    // build: the labels and the request field keep what they show.
    if (!mReqCmd)
        return;
    // The length, checksum and request text all come from one call, so the three labels always
    // agree.
    const RbtTerm::RequestTexts t = RbtTerm::CreateRequestCode(mReqCmd->mOpcode, mReqCmd->mLength, mReqPacketData);
    c.DataLengthST->setText(latin1(t.dataLength));
    c.ChecksumST->setText(latin1(t.checksum));
    // Data beyond 65535 bytes fits no request: the field is left empty, so
    // nothing is sent or saved that could not be what the user typed.
    c.RequestEF->setText(latin1(t.request));
}

bool RbtTermWindow::PakectDataEF_MouseDown(int, int)
{
    // The kit's field pops the Edit menu up on a contextual click.
    return false;
}

// --- sending --------------------------------------------------------------------------------------

void RbtTermWindow::SetReqestData(const QByteArray &text)
{
    // An empty argument means the request field's current text.
    const QByteArray source = text.isEmpty() ? c.RequestEF->Text().toLatin1() : text;
    const RbtTerm::RequestBytes r = RbtTerm::RequestTextToBytes(source);
    // Text that yields no bytes is neither logged nor sent.
    if (r.bytes.isEmpty())
        return;
    // Logged before it is sent, and also when no terminal sends it.
    SetCmdLst(r.logText);
    sendToTerminal(r.bytes);
}

void RbtTermWindow::RequestPB_Action()
{
    // The row is saved after the send, using the picker's command name and the field's text.
    SetReqestData(QByteArray());
    addRequestRow();
}

QString RbtTermWindow::pickerCommandName() const
{
    // "RESET (0x26)" gives "RESET". A row text without " (" is kept whole.
    const QString row = c.OpcodePM->Text();
    const qsizetype cut = row.indexOf(QLatin1String(" ("));
    return cut < 0 ? row : row.left(cut);
}

void RbtTermWindow::addRequestRow()
{
    kt::ListboxRows *rows = c.RequestLB->rows();
    rows->AddRow(pickerCommandName());
    rows->setCell(rows->rowCount() - 1, 1, c.RequestEF->Text());
}

bool RbtTermWindow::RequestEF_MouseDown(int, int)
{
    return false;
}

void RbtTermWindow::RequestEF_TextChange()
{
    // AddBB_Action checks the text again, since it can also be called directly.
    c.AddBB->setEnabled(!c.RequestEF->Text().isEmpty());
}

// --- packet log ------------------------------------------------------------------------------------

void RbtTermWindow::SetReceiveData(const QByteArray &chunk)
{
    // The first pass returns only the packets it completes. Any backlog waits for the timer.
    appendPackets(mRcvData.SetReceiveData(chunk));
    if (mRcvData.morePending())
        mDrainTimer->start();
}

void RbtTermWindow::DrainTimer_Action()
{
    // Each pass appends its batch, and the timer keeps going until the framer reports nothing
    // pending.
    appendPackets(mRcvData.frameMore());
    if (mRcvData.morePending())
        mDrainTimer->start();
}

void RbtTermWindow::appendPackets(const QList<QByteArray> &hexes)
{
    // An empty batch inserts no rows and leaves the scroll position alone.
    if (hexes.isEmpty())
        return;
    mLog->appendPackets(hexes);
    // Each batch scrolls the log to its newest row.
    c.CmdLB->ScrollToLast();
}

void RbtTermWindow::SetCmdLst(const QByteArray &hex)
{
    // A single packet goes in as a batch of one.
    appendPackets({hex});
}

void RbtTermWindow::ClearPB_Action()
{
    // Rows only: a packet half received stays in the framing buffer, and the
    // analysis keeps what it shows.
    mLog->clear();
}

void RbtTermWindow::CmdLB_Change()
{
    const int row = c.CmdLB->ListIndex();
    if (row < 0)
        return;
    // List rows and log entries share their index, so the selected row's hex comes straight from
    // the model's log.
    AnalizeRbtPacket(mLog->log().hex(row));
}

void RbtTermWindow::AnalizeRbtPacket(const QByteArray &hex)
{
    const std::optional<RbtTerm::Analysis> a = RbtTerm::AnalizeRbtPacket(hex);
    if (!a)
        return;
    // A packet type is written only when the analysis finds one. Otherwise the label keeps its
    // last text.
    if (a->packetType)
        c.ResPacketTypeST->setText(latin1(*a->packetType));
    c.ResOpcodeST->setText(latin1(a->opcode));
    c.ResDataLengthST->setText(latin1(a->dataLength));
    c.ResChecksumST->setText(latin1(a->checksum));
    // The note and the packet data are set as bytes, like the request side's note.
    c.ResNoteEF->setBytes(a->note);
    c.ResPacketDataEF->setBytes(a->packetData);
}

void RbtTermWindow::ResPacketTypeST_Open()
{
    c.ResPacketTypeST->setText(QString());
}

void RbtTermWindow::ResOpcodeST_Open()
{
    c.ResOpcodeST->setText(QString());
}

void RbtTermWindow::ResChecksumST_Open()
{
    c.ResChecksumST->setText(QStringLiteral("0x00"));
}

bool RbtTermWindow::ResNoteEF_MouseDown(int, int)
{
    return false;
}

bool RbtTermWindow::NoteEF_MouseDown(int, int)
{
    return false;
}

bool RbtTermWindow::ResPacketDataEF_MouseDown(int, int)
{
    return false;
}

// --- saved request list ----------------------------------------------------------------------------

void RbtTermWindow::RequestLB_Change()
{
    // Example with 3 rows: s = 0 enables Dw but not Up, s = 2 enables Up but not Dw, and s = -1
    // disables all four buttons.
    const int s = c.RequestLB->ListIndex();
    const int n = c.RequestLB->ListCount();
    c.ClearBB->setEnabled(s >= 0);
    c.RequestBB->setEnabled(s >= 0);
    c.UpDwBB[0]->setEnabled(s > 0);
    c.UpDwBB[1]->setEnabled(s >= 0 && s < n - 1);
}

void RbtTermWindow::RequestLB_DoubleClick()
{
    // A double-click sends the row just as the Request button does.
    RequestBB_Action();
}

void RbtTermWindow::RequestBB_Action()
{
    // Without a selection, nothing is sent.
    const int s = c.RequestLB->ListIndex();
    if (s < 0)
        return;
    // An empty saved packet sends the request field (the sender's rule).
    SetReqestData(c.RequestLB->Cell(s, 1).toLatin1());
}

void RbtTermWindow::UpDwBB_Action(int index)
{
    const int s = c.RequestLB->ListIndex();
    // Up targets the row above and Dw the row below. At s = 0, Up gives t = -1 and does nothing.
    const int t = index == 0 ? s - 1 : s + 1;
    if (s < 0 || t < 0 || t >= c.RequestLB->ListCount())
        return;
    kt::ListboxRows *rows = c.RequestLB->rows();
    // Both columns are swapped cell by cell, and the selection then follows the moved row to t.
    for (int col = 0; col < 2; ++col) {
        const QString moved = rows->Cell(s, col);
        rows->setCell(s, col, rows->Cell(t, col));
        rows->setCell(t, col, moved);
    }
    c.RequestLB->setListIndex(t);
}

void RbtTermWindow::ClearBB_Action()
{
    const int s = c.RequestLB->ListIndex();
    if (s < 0)
        return;
    // After the removal, the same position is selected, or the previous one if the last row went.
    // With 3 rows, removing s = 2 selects 1 and removing s = 0 selects the new row 0.
    c.RequestLB->rows()->RemoveRow(s);
    const int n = c.RequestLB->ListCount();
    // An empty list is left with no selection, which disables the buttons through
    // RequestLB_Change.
    if (n == 0)
        c.RequestLB->setListIndex(-1);
    else
        c.RequestLB->setListIndex(s <= n - 1 ? s : s - 1);
}

void RbtTermWindow::AddBB_Action()
{
    // An empty request field adds no row.
    if (!c.RequestEF->Text().isEmpty())
        addRequestRow();
}
