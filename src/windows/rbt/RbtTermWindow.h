#pragma once
// The RBT-001 packet terminal, "Terminal for RBT-001": builds request packets
// from the command table, sends them through the terminal it is bound to,
// logs every request sent and every packet framed from what that terminal
// receives, decodes the packet selected in the log, and keeps a list of saved
// requests in the preferences. One is open at a time, bound to the last
// terminal that opened it (TerminalUtility).
//
// Layout, left to right and top to bottom: the saved requests with their
// buttons and the request field (upper left), the packet log (upper right),
// the request builder and the command's note (lower left), the analysis of
// the selected packet (lower right).

#include "kit/Kit.h"
#include "rbt_tables/RbtCmdClass.h"
#include "windows/rbt/core/RbtFramer.h"
#include "windows/terminal/TerminalUtility.h"

#include <QByteArray>
#include <QTimer>
#include <memory>

class RbtLogModel;

class RbtTermWindow : public kt::Window, public TerminalUtility {
    Q_OBJECT
public:
    // The open RBT-001 window, else a new one (shown when made, its command
    // picker filled from the commands loaded at that moment).
    static RbtTermWindow *instance();
    // The open RBT-001 window, or nullptr; makes none.
    static RbtTermWindow *current();

    RbtTermWindow();
    ~RbtTermWindow() override;

    // --- members ----------------------------------------------------------------------
    // The command chosen in OpcodePM, the one requests are built for.
    std::shared_ptr<RbtCmdClass> mReqCmd;
    // The data field's text as its filter last accepted it (prefixes, blanks
    // and an odd digit included).
    QByteArray mReqPacketData;
    // mTw, the bound terminal, comes from TerminalUtility.
    // The framing buffer: received bytes not yet taken off as a packet.
    RbtTerm::RbtFramer mRcvData;

    // --- localized texts --------------------------------------------------------------
    static QString kClear();
    static QString kRequest();
    static QString kAdd();
    static QString kUp();
    static QString kDown();

    // The two move buttons (Up, Dw) are members of this control class; each
    // knows its index in the window's control array.
    class UpDwBBMember : public kt::BevelButton {
    public:
        UpDwBBMember(int index, QWidget *parent);
        int Index() const { return mIndex; }
        static QString kClear();
        static QString kRequest();
        static QString kAdd();
        static QString kUp();
        static QString kDown();

    private:
        int mIndex;
    };

    // --- layout builders ------------------------------------------------------------------
    void Layout();
    void CreateControls();

    // --- control accessors (creation order) ------------------------------------------------
    kt::Label *StaticText3() const { return c.StaticText3; }
    kt::Label *StaticText4() const { return c.StaticText4; }
    kt::Label *StaticText5() const { return c.StaticText5; }
    kt::Label *StaticText6() const { return c.StaticText6; }
    kt::Label *DataLengthST() const { return c.DataLengthST; }
    kt::Label *ChecksumST() const { return c.ChecksumST; }
    kt::PopupMenu *OpcodePM() const { return c.OpcodePM; }
    kt::TextArea *PakectDataEF() const { return c.PakectDataEF; }
    kt::Label *StaticText12() const { return c.StaticText12; }
    kt::Listbox *CmdLB() const { return c.CmdLB; }
    kt::PushButton *RequestPB() const { return c.RequestPB; }
    kt::Label *StaticText17() const { return c.StaticText17; }
    kt::Label *ResPacketTypeST() const { return c.ResPacketTypeST; }
    kt::Label *StaticText19() const { return c.StaticText19; }
    kt::Label *ResOpcodeST() const { return c.ResOpcodeST; }
    kt::Separator *Separator1() const { return c.Separator1; }
    kt::Label *StaticText21() const { return c.StaticText21; }
    kt::Label *StaticText22() const { return c.StaticText22; }
    kt::Label *ResDataLengthST() const { return c.ResDataLengthST; }
    kt::Label *ResChecksumST() const { return c.ResChecksumST; }
    kt::PushButton *ClearPB() const { return c.ClearPB; }
    kt::Label *StaticText23() const { return c.StaticText23; }
    kt::EditField *ResNoteEF() const { return c.ResNoteEF; }
    kt::Label *DataExST() const { return c.DataExST; }
    kt::EditField *NoteEF() const { return c.NoteEF; }
    kt::Separator *Separator2() const { return c.Separator2; }
    kt::Label *StaticText24() const { return c.StaticText24; }
    kt::Label *StaticText25() const { return c.StaticText25; }
    kt::Separator *Separator3() const { return c.Separator3; }
    kt::EditField *ResPacketDataEF() const { return c.ResPacketDataEF; }
    kt::Listbox *RequestLB() const { return c.RequestLB; }
    // Member 0 "Up" or 1 "Dw"; nullptr for any other index.
    UpDwBBMember *UpDwBB(int index) const { return index == 0 || index == 1 ? c.UpDwBB[index] : nullptr; }
    kt::BevelButton *RequestBB() const { return c.RequestBB; }
    kt::BevelButton *ClearBB() const { return c.ClearBB; }
    kt::BevelButton *AddBB() const { return c.AddBB; }
    kt::LineField *RequestEF() const { return c.RequestEF; }

    // The rows behind CmdLB.
    RbtLogModel *logModel() const { return mLog; }

    // --- control-event handlers ---------------------------------------------------------------
    void OpcodePM_Open();
    void OpcodePM_Change();
    void PakectDataEF_TextChange();
    bool PakectDataEF_MouseDown(int x, int y);
    void CmdLB_Change();
    void RequestPB_Action();
    void ResPacketTypeST_Open();
    void ResOpcodeST_Open();
    void ResChecksumST_Open();
    void ClearPB_Action();
    bool ResNoteEF_MouseDown(int x, int y);
    bool NoteEF_MouseDown(int x, int y);
    bool ResPacketDataEF_MouseDown(int x, int y);
    void RequestLB_Change();
    void RequestLB_DoubleClick();
    void UpDwBB_Action(int index);
    void RequestBB_Action();
    void ClearBB_Action();
    void AddBB_Action();
    bool RequestEF_MouseDown(int x, int y);
    void RequestEF_TextChange();

    // --- own methods ------------------------------------------------------------------------
    // Builds the request text for mReqCmd and mReqPacketData into RequestEF,
    // with its data length and checksum; nothing while no command is chosen.
    void CreateRequestCode();
    // Binds the window to the terminal and brings it forward.
    void ShowRbtTermWindow(TerminalWindow *tw);
    // A chunk the bound terminal received: frames the packets it completes
    // into the log; a backlog beyond one framing pass is drained on a
    // zero-delay timer, so no packet is lost and the event loop never stalls.
    void SetReceiveData(const QByteArray &chunk) override;
    // Sends one request text (empty: the text of RequestEF): logs it, then
    // passes its bytes to the bound terminal. Nothing for a text of no bytes.
    void SetReqestData(const QByteArray &text);
    // Adds one packet (hex text) to the log.
    void SetCmdLst(const QByteArray &hex);
    // Shows the analysis of one logged packet; nothing changes when no
    // command has the packet's type and opcode.
    void AnalizeRbtPacket(const QByteArray &hex);

    // TerminalUtility
    QWidget *utilityWindow() override { return this; }
    void bindFromTerminal(TerminalWindow *tw) override { ShowRbtTermWindow(tw); }

protected:
    void Event_Open() override;
    void Event_Close() override;

private:
    void _CreateControls0();
    void _CreateControls1();
    void nameFields();
    void DrainTimer_Action();
    void appendPackets(const QList<QByteArray> &hexes);
    // The picker's command name: its row text up to " (".
    QString pickerCommandName() const;
    void addRequestRow();

    struct Controls {
        kt::Label *StaticText3 = nullptr;
        kt::Label *StaticText4 = nullptr;
        kt::Label *StaticText5 = nullptr;
        kt::Label *StaticText6 = nullptr;
        kt::Label *DataLengthST = nullptr;
        kt::Label *ChecksumST = nullptr;
        kt::PopupMenu *OpcodePM = nullptr;
        kt::TextArea *PakectDataEF = nullptr;
        kt::Label *StaticText12 = nullptr;
        kt::Listbox *CmdLB = nullptr;
        kt::PushButton *RequestPB = nullptr;
        kt::Label *StaticText17 = nullptr;
        kt::Label *ResPacketTypeST = nullptr;
        kt::Label *StaticText19 = nullptr;
        kt::Label *ResOpcodeST = nullptr;
        kt::Separator *Separator1 = nullptr;
        kt::Label *StaticText21 = nullptr;
        kt::Label *StaticText22 = nullptr;
        kt::Label *ResDataLengthST = nullptr;
        kt::Label *ResChecksumST = nullptr;
        kt::PushButton *ClearPB = nullptr;
        kt::Label *StaticText23 = nullptr;
        kt::EditField *ResNoteEF = nullptr;
        kt::Label *DataExST = nullptr;
        kt::EditField *NoteEF = nullptr;
        kt::Separator *Separator2 = nullptr;
        kt::Label *StaticText24 = nullptr;
        kt::Label *StaticText25 = nullptr;
        kt::Separator *Separator3 = nullptr;
        kt::EditField *ResPacketDataEF = nullptr;
        kt::Listbox *RequestLB = nullptr;
        UpDwBBMember *UpDwBB[2] = {nullptr, nullptr};
        kt::BevelButton *RequestBB = nullptr;
        kt::BevelButton *ClearBB = nullptr;
        kt::BevelButton *AddBB = nullptr;
        kt::LineField *RequestEF = nullptr;
    } c;
    RbtLogModel *mLog = nullptr;
    // Zero-delay, single shot: frames the next pass of a backlog.
    QTimer *mDrainTimer = nullptr;
};
