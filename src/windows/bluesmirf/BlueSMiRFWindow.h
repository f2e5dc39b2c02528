#pragma once
// The BlueSMiRF panel: one button per modem command, with the popup or field
// that holds its value beside it. Pressing a button sends one command line
// (built from the command table in core/BlueSMiRFCommands.h) through the
// terminal the panel is bound to: the line is echoed at the end of that
// terminal's text view, then sent. One panel is open at a time; it is bound
// to the last terminal that opened it and outlives its terminal (a press
// then does nothing). Nothing typed or chosen in it is stored.

#include "kit/Kit.h"
#include "windows/terminal/TerminalUtility.h"

class TerminalWindow;

class BlueSMiRFWindow : public kt::Window, public TerminalUtility {
    Q_OBJECT
public:
    // The open panel as it is (not shown again, not raised), else a new one
    // with its design-time contents, shown as it is made. The terminal's
    // "BlueSMiRF" button and Utility > BlueSMiRF come through here.
    static BlueSMiRFWindow *instance();
    // The open panel, or nullptr; makes none.
    static BlueSMiRFWindow *current();

    BlueSMiRFWindow();

    QWidget *utilityWindow() override { return this; }
    void bindFromTerminal(TerminalWindow *tw) override { ShowBlueSMiRFWindow(tw); }

    // Binds the panel to the terminal (mTw, and the terminal's mBSmw; the
    // terminal bound before lets go of it). Does not show the panel.
    void ShowBlueSMiRFWindow(TerminalWindow *tw);
    // Echoes the line at the end of the bound terminal's text view (also
    // while it is disconnected), then hands it to its SendData. Nothing once
    // that terminal has closed.
    void DoSend(const QByteArray &line);

    // --- control accessors; an array member that does not exist is nullptr ---
    kt::TextField *SendEF() const;
    kt::PushButton *SendPB() const;
    kt::BevelButton *ActBB(int index) const;
    kt::BevelButton *SetBB(int index) const;
    kt::TextField *SetEF(int index) const;
    kt::PopupMenu *SetCmdPM(int index) const;
    kt::PopupMenu *PopupMenu10() const;
    kt::PopupMenu *PopupMenu11() const;
    kt::BevelButton *GetBB(int index) const;
    kt::Label *StaticText1() const;
    kt::Label *StaticText2() const;
    kt::Label *StaticText3() const;
    kt::Label *StaticText4() const;
    kt::Label *StaticText5() const;
    kt::Label *StaticText6() const;
    kt::PopupMenu *PopupMenu13() const;
    kt::Label *StaticText7() const;
    kt::BevelButton *ChgBB() const;
    kt::PopupMenu *ChgPM(int index) const;
    kt::Label *StaticText8() const;
    kt::TextField *ActEF(int index) const;
    kt::BevelButton *BevelButton47() const;
    kt::PopupMenu *AcPPM() const;
    kt::PopupMenu *AcTPM() const;
    kt::Separator *Separator1() const;
    kt::Separator *Separator2() const;
    kt::Separator *Separator3() const;
    kt::Separator *Separator4() const;

    // --- handlers ---
    void SendEF_TextChange();
    void SendPB_Action();
    void ActBB_Action(int index);
    void SetBB_Action(int index);
    void GetBB_Action(int index);
    void ChgBB_Action();

protected:
    // Lets go of the terminal: its member no longer holds the panel.
    void Event_Close() override;

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void _CreateControls1();
    void _CreateControls2();
    void _CreateControls3();
    void makeControls(int first, int last);
    // Sends the line of a command button.
    void sendCommand(const char *array, int index);
};
