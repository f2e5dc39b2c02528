#pragma once
// The FB155BC panel ("FBXXXBC"): 39 AT command buttons for Bluetooth serial
// modules of the FB155BC family and its relatives, each with the popups,
// fields and labels of its parameters beside it. A press echoes the command's
// line into the bound terminal's text view and sends it through that
// terminal. The top row chooses the module model, its role and the module
// states; every change there enables anew exactly the commands that apply.
//
// One panel is open at a time. A terminal's "FBXXX" button is its only
// opener: the terminal takes the open panel (else a new one, shown when
// made) and binds it to itself. The panel keeps nothing between openings.

#include "kit/Kit.h"
#include "windows/fb155/core/Fb155Availability.h"
#include "windows/terminal/TerminalUtility.h"

class Fb155Win : public kt::Window, public TerminalUtility {
    Q_OBJECT
public:
    // The shared panel: the open one as it is (not shown again, not brought
    // forward), else a new one with its design-time contents, shown at once.
    static Fb155Win *instance();
    // The open panel, or nullptr; makes none.
    static Fb155Win *current();

    Fb155Win();

    // --- members ------------------------------------------------------------------
    // Which role may use each command in each module state; all 0 until
    // InitStatus fills it (once, as the panel opens).
    Fb155::StatusTable mStatus{};
    bool mStatusInited = false;
    // The role chosen in ModePM: 0 Master, 1 Slave.
    qint32 mMode = 0;

    // --- layout builders ------------------------------------------------------------
    void Layout();
    void CreateControls();

    // --- control accessors (nullptr for a name and index with no control) ----------------
    kt::BevelButton *atcbtn(int index) const;
    kt::Label *StaticText8() const;
    kt::Label *StaticText81() const;
    kt::Label *StaticText811() const;
    kt::PopupMenu *atcPM(int index) const;
    kt::Label *StaticText8111() const;
    kt::Label *StaticText8112() const;
    kt::Label *atcLV(int index) const;
    kt::PopupMenu *atcPM1(int index) const;
    kt::Label *atcLV1(int index) const;
    kt::PopupMenu *atcPM2(int index) const;
    kt::Label *atcLV2(int index) const;
    kt::TextField *atcEF(int index) const;
    kt::Label *Label23() const;
    kt::Label *Label24() const;
    kt::PopupMenu *ModulePM() const;
    kt::PopupMenu *ModePM() const;
    kt::CheckBox *StatusCB(int index) const;
    kt::Separator *Separator1() const;

    // --- control-event handlers (array handlers get the member's index) -------------------
    // Builds command `index`'s line from the controls of its row and sends it.
    void atcbtn_Action(int index);
    void atcbtn_Open(int index);
    // Echo the chosen code into the label before the popup, where it echoes.
    void atcPM_Change(int index);
    void atcPM1_Change(int index);
    void ModulePM_Open();
    void ModulePM_Change();
    void ModePM_Open();
    void ModePM_Change();
    void StatusCB_Action(int index);

    // --- own methods ----------------------------------------------------------------------
    // Binds the panel to `terminal` (the previous terminal lets go of it);
    // does not show it.
    void ShowFb155Window(TerminalWindow *terminal);
    // Echoes the line at the end of the bound terminal's text view, then
    // sends it through that terminal. Nothing once that terminal has closed.
    void DoSend(const QByteArray &line);
    // Enables the command buttons for the chosen model, role and states.
    void DoChangeSetting();
    void InitStatus();

    // The line command `index` sends now, read from its row's controls.
    QByteArray commandLine(int index) const;

    // TerminalUtility
    QWidget *utilityWindow() override { return this; }
    void bindFromTerminal(TerminalWindow *tw) override { ShowFb155Window(tw); }

protected:
    void Event_Close() override;

private:
    void _CreateControls0();
    void _CreateControls1();
    void _CreateControls2();
    void _CreateControls3();
    void makeControls(std::span<const kt::ControlRow> rows);
    kt::Label *label(const char *name) const;
};
