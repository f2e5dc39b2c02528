#pragma once
// The serial terminal: the program's main window. Any number may be open;
// each has its own serial connection, receive buffer, line-end choice and
// bindings to the utility windows (RBT-001, BlueSMiRF, FB155BC), which send
// through it.

#include "kit/Kit.h"
#include "serial/ReceiveScheduler.h"
#include "serial/SerialConnection.h"

#include <QByteArray>
#include <QComboBox>
#include <QPointer>
#include <QTimer>
#include <utility>

class TerminalUtility;

class TerminalWindow : public kt::Window {
    Q_OBJECT
public:
    TerminalWindow();
    ~TerminalWindow() override;

    // --- members --------------------------------------------------------------
    // The terminal holds an open connection: its own port, or the controller
    // link's when mController.
    bool mConnected = false;
    // The connection runs through the controller link (the chosen port is the
    // controller port saved in the preferences).
    bool mController = false;
    // The RBT-001 window bound to this terminal, or none.
    QPointer<QWidget> mRbtw;
    // The last text of the hex send field that passed its filter.
    QString mHexSndData;
    // The BlueSMiRF window bound to this terminal, or none.
    QPointer<QWidget> mBSmw;
    // The receive buffer: received chunks and typed keys, one byte each; the
    // text of ResEF and the source of HexEF.
    QByteArray mData;
    // What a typed Enter, Return, LF or CR LF sends.
    QByteArray mReturnCode;
    // The FB155BC window bound to this terminal, or none.
    QPointer<QWidget> mFb155w;

    // --- localized texts ----------------------------------------------------------
    static QString kTitleTerminal();

    // --- layout builders ------------------------------------------------------------
    void Layout();
    void CreateControls();

    // --- control accessors (creation order) ----------------------------------------
    kt::StreamView *ResEF() const { return c.ResEF; }
    kt::PopupMenu *PortPM() const { return c.PortPM; }
    kt::PushButton *ConnectPB() const { return c.ConnectPB; }
    kt::Label *StaticText1() const { return c.StaticText1; }
    kt::Label *StaticText2() const { return c.StaticText2; }
    kt::PopupMenu *BaudPM() const { return c.BaudPM; }
    SerialConnection *MySerial() const { return c.MySerial; }
    kt::Label *StaticText3() const { return c.StaticText3; }
    kt::PopupMenu *BitsPM() const { return c.BitsPM; }
    kt::Label *StaticText4() const { return c.StaticText4; }
    kt::PopupMenu *ParityPM() const { return c.ParityPM; }
    kt::Label *StaticText5() const { return c.StaticText5; }
    kt::PopupMenu *StopPM() const { return c.StopPM; }
    kt::CheckBox *XonCB() const { return c.XonCB; }
    kt::CheckBox *CtsCB() const { return c.CtsCB; }
    kt::CheckBox *DtrCB() const { return c.DtrCB; }
    kt::BevelButton *BevelButton1() const { return c.BevelButton1; }
    kt::BevelButton *ShowHexBB() const { return c.ShowHexBB; }
    kt::Label *StaticText6() const { return c.StaticText6; }
    kt::LineField *HexSndEF() const { return c.HexSndEF; }
    kt::BevelButton *HexSndBB() const { return c.HexSndBB; }
    kt::Separator *Separator1() const { return c.Separator1; }
    kt::StreamView *HexEF() const { return c.HexEF; }
    QTimer *HexTimer() const { return c.HexTimer; }
    kt::BevelButton *RbtUtilBB() const { return c.RbtUtilBB; }
    kt::Separator *Separator2() const { return c.Separator2; }
    kt::Label *StaticText7() const { return c.StaticText7; }
    kt::BevelButton *MrcUtilBB() const { return c.MrcUtilBB; }
    kt::BevelButton *SMiRfUtilBB() const { return c.SMiRfUtilBB; }
    kt::BevelButton *CalcUtilBB() const { return c.CalcUtilBB; }
    QComboBox *ComboBox1() const { return c.ComboBox1; }
    QTimer *RecieveTimer() const { return c.RecieveTimer; }
    kt::PushButton *PushButton1() const { return c.PushButton1; }
    kt::PopupMenu *EOLCodePM() const { return c.EOLCodePM; }
    kt::BevelButton *FB155BCUtilBB() const { return c.FB155BCUtilBB; }

    // --- control-event handlers --------------------------------------------------------
    bool ResEF_KeyDown(const QByteArray &key);
    void ResEF_Open();
    bool ResEF_MouseDown(int x, int y);
    void ResEF_EnableMenuItems();
    void PortPM_Change();
    void PortPM_Open();
    void ConnectPB_Action();
    void MySerial_DataAvailable();
    void BevelButton1_Action();
    void ShowHexBB_Action();
    void HexSndEF_TextChange();
    bool HexSndEF_MouseDown(int x, int y);
    void HexSndBB_Action();
    void HexEF_EnableMenuItems();
    bool HexEF_MouseDown(int x, int y);
    void HexTimer_Action();
    void RbtUtilBB_Action();
    void MrcUtilBB_Action();
    void SMiRfUtilBB_Action();
    void CalcUtilBB_Action();
    void RecieveTimer_Action();
    void PushButton1_Action();
    void EOLCodePM_Open();
    void EOLCodePM_Change();
    void FB155BCUtilBB_Action();

    // --- menu binding and menu handlers ----------------------------------------------------
    void AddMenuHandlers();
    bool _FileClose_Action();
    bool _UtilityBlueSMiRF_Action();
    bool _UtilityRBT001_Action();
    bool _TextSizeMenu_Action(int index);
    bool _UtilityFBXXX_Action();

    // --- own methods ----------------------------------------------------------------------
    // While connected, closes the connection in use and shows "Connect";
    // the two flags keep their values. On its own port, what the device sent
    // before (still waiting to be read) is shown first, and what waits to
    // go out is dropped.
    void RbPortClose();
    // Connects, or disconnects while connected. An empty name stands for the
    // port chosen in PortPM.
    void DoConnect(const QString &portName);
    // Appends a received chunk to the buffer (with its cut), redraws the text
    // view from it, schedules the hex view and hands the chunk to the bound
    // RBT-001 window.
    void SetReceiveData(const QByteArray &chunk);
    // Writes the bytes unchanged on the open connection (own port, or the
    // controller link's); nothing while disconnected. On the own port it
    // never waits: the bytes queue behind earlier sends, and a send that
    // would overfill the queue is refused with a beep.
    void SendData(const QByteArray &text);
    // Gives the window the shared menu bar and shows it.
    void ShowKestroTerminal();
    // Fills PortPM with the machine's serial ports, the first selected.
    void MakeSerialPortPopupMenu();

    // The bound utility window of a kind, when it is still bound to this
    // terminal; nullptr otherwise.
    TerminalUtility *boundUtility(int kind) const;
    QPointer<QWidget> &utilityMember(int kind);

protected:
    bool RbPortOpen(const QString &portName);
    void Event_Open() override;
    void Event_Close() override;

    static QString kDisconnect();
    static QString kConnect();
    static QString kHexSend();
    static QString kShowHex();
    static QString kScan();

private:
    void _CreateControls0();
    void _CreateControls1();
    void bindUtility(int kind);
    void MySerial_Lost();
    void Link_ConnectedChanged(bool connected);
    void Link_DataAvailable();
    void Link_SendDropped(QObject *terminal);
    bool isControllerPort(const QString &portName) const;
    LineSettings lineSettings() const;
    void scheduleHexView();
    void refreshHexView();

    struct Controls {
        kt::StreamView *ResEF = nullptr;
        kt::PopupMenu *PortPM = nullptr;
        kt::PushButton *ConnectPB = nullptr;
        kt::Label *StaticText1 = nullptr;
        kt::Label *StaticText2 = nullptr;
        kt::PopupMenu *BaudPM = nullptr;
        SerialConnection *MySerial = nullptr;
        kt::Label *StaticText3 = nullptr;
        kt::PopupMenu *BitsPM = nullptr;
        kt::Label *StaticText4 = nullptr;
        kt::PopupMenu *ParityPM = nullptr;
        kt::Label *StaticText5 = nullptr;
        kt::PopupMenu *StopPM = nullptr;
        kt::CheckBox *XonCB = nullptr;
        kt::CheckBox *CtsCB = nullptr;
        kt::CheckBox *DtrCB = nullptr;
        kt::BevelButton *BevelButton1 = nullptr;
        kt::BevelButton *ShowHexBB = nullptr;
        kt::Label *StaticText6 = nullptr;
        kt::LineField *HexSndEF = nullptr;
        kt::BevelButton *HexSndBB = nullptr;
        kt::Separator *Separator1 = nullptr;
        kt::StreamView *HexEF = nullptr;
        QTimer *HexTimer = nullptr;
        kt::BevelButton *RbtUtilBB = nullptr;
        kt::Separator *Separator2 = nullptr;
        kt::Label *StaticText7 = nullptr;
        kt::BevelButton *MrcUtilBB = nullptr;
        kt::BevelButton *SMiRfUtilBB = nullptr;
        kt::BevelButton *CalcUtilBB = nullptr;
        QComboBox *ComboBox1 = nullptr;
        QTimer *RecieveTimer = nullptr;
        kt::PushButton *PushButton1 = nullptr;
        kt::PopupMenu *EOLCodePM = nullptr;
        kt::BevelButton *FB155BCUtilBB = nullptr;
    } c;
    ReceiveScheduler *mReceive = nullptr;
    // Bytes that have left the buffer at its start (cut or cleared) since
    // the window opened: the buffer holds bytes mDataDropped.. of all that
    // ever went into it.
    qint64 mDataDropped = 0;
    // ResEF's text is the buffer (the terminal's own updates keep it so).
    bool mResInStep = true;
    bool mUpdatingView = false;
    // The part of that whole that HexEF shows; mHexTo < 0: none yet.
    qint64 mHexFrom = 0;
    qint64 mHexTo = -1;
    // The bytes of an accepted hex send text, with that text.
    std::pair<QString, QByteArray> mHexSndBytes;
};
