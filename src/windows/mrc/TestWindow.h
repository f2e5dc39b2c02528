#pragma once
// The MR-C3024 command-test window: moves motor groups, reads motor
// positions and the controller's memories, sends raw command bytes typed or
// picked from a template list, and shows each reply as a hex dump; a small
// calculator turns a byte between decimal and hex; the top line shows the
// saved controller port with "Port Set" and "Disconnect".
//
// One is open at a time; it is bound to no terminal and has no port of its
// own: every command goes through the controller link (Module1::gTw), and
// Timer1 polls the link every 10 ms until the reply has ended. The link ends
// every exchange (a complete reply, or none within its bound), so a poll
// always ends; a reply that did not come is said so in the result view.
// Closing the window mid-exchange stops its poll and gives up the command.

#include "kit/Kit.h"
#include "kit/PopupArrow.h"

#include <QByteArray>
#include <QTimer>

class QGroupBox;
class ControllerLink;

class TestWindow : public kt::Window {
    Q_OBJECT
public:
    // The open window, else a new one in its start state (shown when made).
    // Both openers, Utility > "MR-C3024" and a terminal's "MR-C3024"
    // button, then bring it to the front.
    static TestWindow *instance();
    static TestWindow *current();

    TestWindow();

    // --- members ---
    // The command whose reply is awaited: "HEXCMD", "MOVE_MOTOR", "Get_MOTER".
    QByteArray mCmd;
    // The motor group Read POS is reading.
    qint32 mStep = 0;
    // Repeat the memory read after each reply (the hidden Repeat button).
    bool mRepeat = false;
    // What the link told of dropped or cut commands since the last click.
    QStringList mDropNotes;

    // --- localized texts ---
    static QString kStart();
    static QString kSendData();
    static QString kDataC();
    static QString kPortSet();
    static QString kDisconnect();
    static QString kNoReply();
    static QString kPortLost();
    static QString kUnsentBusy();
    static QString kUnsentUnfinished();
    static QString kUnsentLeft();
    static QString kUnsentClosed();
    static QString kUnsentFailed();
    static QString kHeld();
    static QString kUnsentNoOpen();
    static QString kPartBusy();
    static QString kPartUnfinished();
    static QString kPartLeft();
    static QString kPartClosed();
    static QString kPartFailed();

    // --- control accessors (creation order) ---
    QGroupBox *GroupBox3() const { return c.GroupBox3; }
    kt::PushButton *PushButton2() const { return c.PushButton2; }
    kt::PushButton *PushButton4() const { return c.PushButton4; }
    kt::CheckBox *G8Cb() const { return c.G8Cb; }
    QGroupBox *GroupBox2() const { return c.GroupBox2; }
    kt::PopupMenu *ReadMemPM() const { return c.ReadMemPM; }
    kt::TextField *ReadMemEF(int index) const;
    kt::PushButton *PushButton1() const { return c.PushButton1; }
    kt::Label *StaticText5() const { return c.StaticText5; }
    kt::Label *StaticText6() const { return c.StaticText6; }
    kt::BevelButton *StartAddBB() const { return c.StartAddBB; }
    kt::BevelButton *ReadLenBB() const { return c.ReadLenBB; }
    QGroupBox *GroupBox1() const { return c.GroupBox1; }
    kt::TextField *DecEF() const { return c.DecEF; }
    kt::TextField *HexEF() const { return c.HexEF; }
    kt::Label *StaticText1() const { return c.StaticText1; }
    kt::Label *StaticText2() const { return c.StaticText2; }
    kt::PopupArrow *PopupArrow1() const { return c.PopupArrow1; }
    kt::PopupArrow *PopupArrow2() const { return c.PopupArrow2; }
    kt::EditField *EditField1() const { return c.EditField1; }
    QTimer *Timer1() const { return c.Timer1; }
    kt::TextField *InputST() const { return c.InputST; }
    kt::PushButton *PushButton7() const { return c.PushButton7; }
    kt::Label *StaticText3() const { return c.StaticText3; }
    kt::Label *StaticText4() const { return c.StaticText4; }
    kt::PopupMenu *ReadMemPM1() const { return c.ReadMemPM1; }
    kt::PushButton *PushButton8() const { return c.PushButton8; }
    kt::Label *PortST() const { return c.PortST; }
    kt::PushButton *PortPB() const { return c.PortPB; }
    kt::PushButton *PortPB1() const { return c.PortPB1; }

    // --- control-event handlers ---
    void PushButton2_Action(); // MOVE
    void PushButton4_Action(); // Read POS
    void PushButton1_Action(); // Start
    void PushButton1_Open();
    void StartAddBB_Open();
    void StartAddBB_Action();
    void ReadLenBB_Open();
    void ReadLenBB_Action();
    bool PopupArrow1_MouseDown(int x, int y);
    bool PopupArrow2_MouseDown(int x, int y);
    void Timer1_Action();
    void PushButton7_Action(); // Send Data
    void ReadMemPM1_Change();
    void PushButton8_Action(); // Repeat (hidden)
    void PortPB_Action();
    void PortPB1_Action();

    // --- own methods ---
    // One poll of the link.
    void MyDataAvailable();
    // Shows bytes as a hex dump: replacing the result view, or appended.
    void SetResultHex(const QByteArray &bytes, bool replace);
    // The memory read with both fields read as plain decimal.
    void DoReadMem();
    // Writes the port line.
    void DispPortInfo();
    // A command without a reply could not be sent: a beep, and why under
    // the result view's text.
    void Link_CommandDropped();

protected:
    void Event_Close() override;

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void _CreateControls1();
    void readMemory(qint32 start, qint32 length);
    void endExchange();
    void noteUnfinished(int status);
    static QString unsentText(int why);
    static QString partSentText(int why);
public:
    // While no MR-C3024 window is open, a command of it that `link` drops
    // or cuts still beeps (the serial log names it), for as long as
    // `context` lives.
    static void tellDropsWhileClosed(ControllerLink *link, QObject *context);
private:
    // A command is clicked: what the link tells of dropped commands from
    // here on stays under the reply that replaces the view.
    void beginCommand();

    struct Controls {
        QGroupBox *GroupBox3 = nullptr;
        kt::PushButton *PushButton2 = nullptr;
        kt::PushButton *PushButton4 = nullptr;
        kt::CheckBox *G8Cb = nullptr;
        QGroupBox *GroupBox2 = nullptr;
        kt::PopupMenu *ReadMemPM = nullptr;
        kt::PushButton *PushButton1 = nullptr;
        kt::Label *StaticText5 = nullptr;
        kt::Label *StaticText6 = nullptr;
        kt::BevelButton *StartAddBB = nullptr;
        kt::BevelButton *ReadLenBB = nullptr;
        QGroupBox *GroupBox1 = nullptr;
        kt::TextField *DecEF = nullptr;
        kt::TextField *HexEF = nullptr;
        kt::Label *StaticText1 = nullptr;
        kt::Label *StaticText2 = nullptr;
        kt::PopupArrow *PopupArrow1 = nullptr;
        kt::PopupArrow *PopupArrow2 = nullptr;
        kt::EditField *EditField1 = nullptr;
        QTimer *Timer1 = nullptr;
        kt::TextField *InputST = nullptr;
        kt::PushButton *PushButton7 = nullptr;
        kt::Label *StaticText3 = nullptr;
        kt::Label *StaticText4 = nullptr;
        kt::PopupMenu *ReadMemPM1 = nullptr;
        kt::PushButton *PushButton8 = nullptr;
        kt::Label *PortST = nullptr;
        kt::PushButton *PortPB = nullptr;
        kt::PushButton *PortPB1 = nullptr;
    } c;
};
