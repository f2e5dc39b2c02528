/*
 * Builds the BlueSMiRF panel from the constant table kControls and turns button presses into
 * command lines for the bound terminal. The constructor sizes the window, then creates the 101
 * rows in four consecutive slices. As each control is made, a button gets its caption, help tag
 * and handler, and a popup its rows, from BlueSMiRFCommands. Last, fields are named after their
 * buttons for screen readers. Button handlers pass their array name and index to sendCommand,
 * which finds the command, reads its value controls and hands the built line to DoSend; accessors
 * look controls up by name on every call.
 */
#include "windows/bluesmirf/BlueSMiRFWindow.h"

#include "kit/SingleInstance.h"
#include "windows/bluesmirf/core/BlueSMiRFCommands.h"

#include <span>

namespace {

using namespace kt::lock;

// Point size of ordinary controls; section headings use kHeadingTextSize.
constexpr int kTextSize = 11;
constexpr int kHeadingTextSize = 14;

// The rows most controls are made from: command buttons 50 x 20 (caption and
// help tag from the command table), value fields and popups 20 high, notes of
// two lines, section headings.
constexpr kt::ControlRow bevel(const char *name, int index, int left, int top)
{
    // Bevel rows carry no caption text; makeControls sets it from the command table once the
    // button exists.
    return {kt::ControlKind::BevelButton, name, index, {left, top, 50, 20}, None, kTextSize};
}
constexpr kt::ControlRow field(const char *name, int index, int left, int top, int width, const char *text)
{
    return {kt::ControlKind::TextField, name, index, {left, top, width, 20}, None, kTextSize, text};
}
constexpr kt::ControlRow popup(const char *name, int index, int left, int top, int width)
{
    return {kt::ControlKind::PopupMenu, name, index, {left, top, width, 20}, None, kTextSize};
}
constexpr kt::ControlRow note(const char *name, int left, int top, const char *text)
{
    // Index -1, as in the command and popup tables, marks a control addressed by name alone.
    return {kt::ControlKind::Label, name, -1, {left, top, 230, 30}, None, kTextSize, text, kt::look::Wrapped};
}
constexpr kt::ControlRow heading(const char *name, int left, int top, int width, const char *text)
{
    using namespace kt::look;
    return {kt::ControlKind::Label,   name, -1, {left, top, width, 20}, None, kHeadingTextSize, text,
            Bold | Underline | Widens};
}

// Every control in creation order, which is also the tab order. The four
// creation steps make rows [0, 30), [30, 60), [60, 90) and [90, 101).
constexpr kt::ControlRow kControls[] = {
    // _CreateControls0
    {kt::ControlKind::TextField, "SendEF", -1, {20, 545, 533, 22}, L | R, 0, ""},
    {kt::ControlKind::PushButton, "SendPB", -1, {560, 545, 80, 20}, R, 0, "Send"},
    bevel("ActBB", 0, 20, 32),
    bevel("ActBB", 1, 75, 32),
    bevel("SetBB", 0, 20, 222),
    bevel("SetBB", 1, 20, 247),
    bevel("SetBB", 2, 20, 272),
    bevel("SetBB", 3, 20, 297),
    bevel("SetBB", 4, 20, 322),
    field("SetEF", 3, 75, 297, 100, "0002"),
    field("SetEF", 4, 75, 322, 100, "8040"),
    bevel("SetBB", 5, 20, 347),
    bevel("SetBB", 6, 20, 372),
    bevel("SetBB", 7, 20, 397),
    bevel("SetBB", 8, 20, 422),
    field("SetEF", 7, 75, 397, 100, "0200"),
    field("SetEF", 8, 75, 422, 100, "0200"),
    popup("SetCmdPM", 0, 75, 222, 100),
    popup("SetCmdPM", 1, 75, 247, 100),
    popup("SetCmdPM", 2, 75, 272, 100),
    popup("SetCmdPM", 5, 75, 347, 100),
    popup("SetCmdPM", 6, 75, 372, 100),
    bevel("SetBB", 9, 20, 447),
    popup("SetCmdPM", 9, 75, 447, 100),
    bevel("SetBB", 10, 20, 472),
    popup("SetCmdPM", 10, 75, 471, 100),
    bevel("SetBB", 11, 20, 497),
    field("SetEF", 11, 75, 497, 100, "ABCDE"),
    bevel("SetBB", 12, 198, 222),
    field("SetEF", 12, 253, 222, 100, "ESC%"),
    // _CreateControls1
    bevel("SetBB", 13, 198, 247),
    field("SetEF", 13, 253, 247, 100, "9375"),
    bevel("SetBB", 14, 198, 272),
    field("SetEF", 14, 253, 272, 100, "112233445566"),
    bevel("SetBB", 15, 198, 297),
    field("SetEF", 15, 253, 297, 100, "Name"),
    bevel("SetBB", 16, 198, 322),
    field("SetEF", 16, 253, 322, 75, "255"),
    bevel("SetBB", 17, 198, 347),
    popup("SetCmdPM", 17, 253, 347, 100),
    bevel("SetBB", 18, 198, 372),
    field("SetEF", 18, 253, 372, 100, "0005"),
    bevel("SetBB", 19, 198, 397),
    popup("SetCmdPM", 19, 253, 397, 100),
    bevel("SetBB", 20, 198, 422),
    field("SetEF", 20, 253, 422, 100, "39.3216"),
    popup("PopupMenu10", -1, 360, 271, 20),
    popup("PopupMenu11", -1, 336, 322, 20),
    bevel("SetBB", 21, 198, 447),
    popup("SetCmdPM", 21, 253, 447, 100),
    bevel("SetBB", 22, 198, 472),
    field("SetEF", 22, 253, 472, 100, "$$$"),
    bevel("GetBB", 0, 408, 33),
    note("StaticText1", 408, 57, "(Address, Name, Uart Settings, Security, Pin code, Bonding, Remote Address)"),
    bevel("GetBB", 1, 408, 94),
    note("StaticText2", 408, 118, "(Service Name, Service Class, Device Class, Config Timer)"),
    bevel("GetBB", 2, 408, 155),
    note("StaticText3", 408, 179, "Display remote side modem signal status."),
    bevel("GetBB", 3, 408, 216),
    note("StaticText4", 408, 240, "(Service Name, Service Class, Device Class, Config Timer)"),
    // _CreateControls2
    heading("StaticText5", 20, 200, 115, "Set Command"),
    heading("StaticText6", 408, 10, 114, "Get Command"),
    bevel("GetBB", 4, 408, 305),
    popup("PopupMenu13", -1, 464, 305, 100),
    bevel("GetBB", 5, 408, 330),
    bevel("GetBB", 6, 464, 330),
    bevel("GetBB", 7, 520, 330),
    bevel("GetBB", 8, 576, 330),
    heading("StaticText7", 408, 385, 138, "Change Command"),
    bevel("ChgBB", -1, 408, 410),
    popup("ChgPM", 0, 462, 410, 80),
    popup("ChgPM", 1, 546, 410, 90),
    heading("StaticText8", 20, 10, 133, "Action Command"),
    bevel("ActBB", 15, 198, 132),
    field("ActEF", 15, 253, 132, 100, ""),
    bevel("ActBB", 16, 198, 157),
    field("ActEF", 16, 253, 157, 100, ""),
    bevel("ActBB", 6, 20, 82),
    bevel("ActBB", 11, 198, 32),
    field("ActEF", 11, 253, 32, 100, ""),
    bevel("ActBB", 12, 198, 57),
    field("ActEF", 12, 253, 57, 100, ""),
    bevel("ActBB", 13, 198, 82),
    field("ActEF", 13, 253, 82, 100, ""),
    bevel("ActBB", 14, 198, 108),
    field("ActEF", 14, 253, 108, 100, ""),
    bevel("ActBB", 8, 130, 82),
    bevel("ActBB", 2, 130, 32),
    bevel("ActBB", 9, 20, 107),
    bevel("ActBB", 3, 20, 57),
    // _CreateControls3
    // A spare "Q" button with no command, beyond the right edge of the window.
    {kt::ControlKind::BevelButton, "BevelButton47", -1, {680, 57, 50, 20}, None, kTextSize, "Q"},
    bevel("ActBB", 4, 75, 57),
    bevel("ActBB", 5, 130, 57),
    bevel("ActBB", 7, 75, 82),
    bevel("ActBB", 10, 20, 132),
    popup("AcPPM", -1, 75, 107, 100),
    popup("AcTPM", -1, 75, 132, 100),
    {kt::ControlKind::Separator, "Separator1", -1, {0, 185, 390, 5}},
    {kt::ControlKind::Separator, "Separator2", -1, {390, 0, 4, 530}},
    {kt::ControlKind::Separator, "Separator3", -1, {393, 370, 260, 3}},
    {kt::ControlKind::Separator, "Separator4", -1, {-1, 530, 660, 3}},
};

// The last bound is the table size, so every row belongs to exactly one step; the static_assert
// stops compilation if the row count ever differs from 101.
constexpr int kStepEnd[] = {30, 60, 90, int(std::size(kControls))};
static_assert(std::size(kControls) == 101);

} // namespace

BlueSMiRFWindow *BlueSMiRFWindow::instance()
{
    return kt::SingleInstance<BlueSMiRFWindow>::get();
}

BlueSMiRFWindow *BlueSMiRFWindow::current()
{
    return kt::SingleInstance<BlueSMiRFWindow>::current();
}

// The 660 x 587 size holds the send row at y 545, 22 high, below the last separator at y 530.
void BlueSMiRFWindow::Layout()
{
    // A fixed-size document window with close and minimize boxes, shown when made.
    applyLayout({.title = QStringLiteral("BlueSMiRF Util"), .width = 660, .height = 587, .resizable = false});
}

// Layout runs before any control exists, and finishCreation only after all rows and their handlers
// are in place.
BlueSMiRFWindow::BlueSMiRFWindow()
    : TerminalUtility(TerminalUtility::BlueSMiRF)
{
    Layout();
    CreateControls();
    finishCreation();
}

void BlueSMiRFWindow::CreateControls()
{
    _CreateControls0();
    _CreateControls1();
    _CreateControls2();
    _CreateControls3();
    // A screen reader calls each field by the command button that sends it.
    kt::nameAfter(SendEF(), SendPB()->Caption());
    // Only these two value-field arrays are named after buttons here; popups are not.
    const std::pair<const char *, const char *> fieldsAndButtons[] = {{"SetEF", "SetBB"}, {"ActEF", "ActBB"}};
    for (const auto &[fieldArray, buttonArray] : fieldsAndButtons) {
        const auto fields = controlArray<kt::TextField>(QLatin1String(fieldArray));
        const auto buttons = controlArray<kt::BevelButton>(QLatin1String(buttonArray));
        // Each field index is matched to the button of the same index, e.g. SetEF 3 is named after
        // SetBB 3 (the "SC," button); a field whose index had no button would be left as it is.
        for (int i : fields.indexes())
            if (const kt::BevelButton *b = buttons(i))
                kt::nameAfter(fields(i), b);
    }
}

// clang-format off
void BlueSMiRFWindow::_CreateControls0() { makeControls(0, kStepEnd[0]); }
// Each step makes one slice of kControls bounded by kStepEnd; run in order, the four cover rows 0
// to 100 once each.
void BlueSMiRFWindow::_CreateControls1() { makeControls(kStepEnd[0], kStepEnd[1]); }
void BlueSMiRFWindow::_CreateControls2() { makeControls(kStepEnd[1], kStepEnd[2]); }
void BlueSMiRFWindow::_CreateControls3() { makeControls(kStepEnd[2], kStepEnd[3]); }
// clang-format on

// Each control is complete (placed, text size, design-time values) before its
// handlers are attached and before the next one is made.
void BlueSMiRFWindow::makeControls(int first, int last)
{
    // Example: step 1 gives first 30 and last 60, so subspan(30, 30) takes rows 30 to 59; the
    // bounds come only from kStepEnd and stay inside the table.
    const auto rows = std::span(kControls).subspan(first, last - first);
    // addControls calls back once per row with the widget made for it; the widget's type picks
    // what is attached, and a row matching no branch (labels, separators, a text field other than
    // SendEF) gets nothing.
    kt::addControls(this, rows, [this](const kt::ControlRow &row, QWidget *c) {
        const QString name = QLatin1String(row.name);
        const int index = row.index;
        if (auto *b = qobject_cast<kt::BevelButton *>(c)) {
            // The lookup uses the row's own name and index, so a row's index must match its
            // command's index: "SetBB" 12 finds the "SO," command.
            const BlueSMiRFCommands::Command *cmd = BlueSMiRFCommands::find(name, index);
            if (!cmd)
                return; // a spare button: its caption only, no handler
            // The table's caption replaces the row's, which matters for the ampersand buttons,
            // whose caption differs from the command text they send.
            b->setCaption(cmd->caption);
            if (!cmd->helpTag.isEmpty())
                b->setToolTip(cmd->helpTag);
            // Array buttons capture their own index, so one handler per array serves every member;
            // the only other array in the command table is ChgBB, the single button with index -1.
            if (name == QLatin1String("ActBB"))
                connect(b, &kt::BevelButton::Action, this, [this, index] { ActBB_Action(index); });
            else if (name == QLatin1String("SetBB"))
                connect(b, &kt::BevelButton::Action, this, [this, index] { SetBB_Action(index); });
            else if (name == QLatin1String("GetBB"))
                connect(b, &kt::BevelButton::Action, this, [this, index] { GetBB_Action(index); });
            else
                connect(b, &kt::BevelButton::Action, this, &BlueSMiRFWindow::ChgBB_Action);
        } else if (auto *pm = qobject_cast<kt::PopupMenu *>(c)) {
            // No popup has a handler: its choice is read when a button is pressed.
            if (const BlueSMiRFCommands::PopupRows *rows = BlueSMiRFCommands::findPopup(name, index)) {
                // The row list comes from BlueSMiRFCommands, and the design index picks the
                // starting row (1 for SetCmdPM 0, whose rows are "0: disable" and "1: enable").
                pm->AddRows(rows->rows);
                pm->setDesignListIndex(rows->initialRow);
            }
        } else if (auto *pb = qobject_cast<kt::PushButton *>(c)) {
            pb->setEnabled(false); // "Send" waits for text
            connect(pb, &kt::PushButton::Action, this, &BlueSMiRFWindow::SendPB_Action);
        } else if (name == QLatin1String("SendEF")) {
            // A contextual click pops up the Edit menu (the field's own
            // handling); any other click is the field's.
            connect(static_cast<kt::TextField *>(c), &kt::TextField::TextChange, this,
                    &BlueSMiRFWindow::SendEF_TextChange);
        }
    });
}

// --- binding and sending --------------------------------------------------------------

void BlueSMiRFWindow::ShowBlueSMiRFWindow(TerminalWindow *tw)
{
    bindTo(tw);
}

void BlueSMiRFWindow::Event_Close()
{
    unbind();
}

void BlueSMiRFWindow::DoSend(const QByteArray &line)
{
    echoToTerminal(line);
    // Both calls receive the same bytes; the line is not changed between echo and send.
    sendToTerminal(line);
}

// Looks the command up by the button's array and index, reads one text per value part in the
// part's order, and sends nothing when no command matches.
void BlueSMiRFWindow::sendCommand(const char *array, int index)
{
    const BlueSMiRFCommands::Command *cmd = BlueSMiRFCommands::find(QLatin1String(array), index);
    if (!cmd)
        return;
    QStringList texts;
    for (const BlueSMiRFCommands::ValuePart &part : cmd->values) {
        // Each part names its control; a popup gives its shown row, a field its typed text, and
        // anything else (or no control) an empty text, so positions still line up with
        // cmd->values.
        QWidget *c = control(QLatin1String(part.control), part.index);
        if (auto *pm = qobject_cast<kt::PopupMenu *>(c))
            texts << pm->Text();
        else if (auto *f = qobject_cast<kt::TextField *>(c))
            texts << f->Text();
        else
            texts << QString();
    }
    // line() pairs the texts with the parts by position: SetBB 3 with SetEF 3 holding "0002" gives
    // "SC,0002" followed by Module1::gEOW.
    DoSend(BlueSMiRFCommands::line(*cmd, texts));
}

// --- handlers ---------------------------------------------------------------------------

void BlueSMiRFWindow::SendEF_TextChange()
{
    // SendPB() is nullptr when no such control exists, so the button is only touched when present;
    // an empty field disables Send.
    if (kt::PushButton *pb = SendPB())
        pb->setEnabled(!SendEF()->Text().isEmpty());
}

void BlueSMiRFWindow::SendPB_Action()
{
    // Free text is sent as typed, converted to Latin-1, with no line end added, unlike the command
    // buttons' lines.
    DoSend(BlueSMiRFCommands::freeTextLine(SendEF()->Text()));
}

// clang-format off
void BlueSMiRFWindow::ActBB_Action(int index) { sendCommand("ActBB", index); }
void BlueSMiRFWindow::SetBB_Action(int index) { sendCommand("SetBB", index); }
void BlueSMiRFWindow::GetBB_Action(int index) { sendCommand("GetBB", index); }
// ChgBB is one button, not an array, so its command is found under index -1.
void BlueSMiRFWindow::ChgBB_Action() { sendCommand("ChgBB", -1); }
// clang-format on

// --- accessors ----------------------------------------------------------------------------

// clang-format off
kt::TextField *BlueSMiRFWindow::SendEF() const { return controlAs<kt::TextField>("SendEF"); }
// Accessors keep no pointers: each call looks the control up again by name and, for arrays, index.
kt::PushButton *BlueSMiRFWindow::SendPB() const { return controlAs<kt::PushButton>("SendPB"); }
// Array accessors take the member index from kControls, e.g. SetEF(3) is the field holding "0002";
// an index with no row, such as SetEF(0), yields nullptr.
kt::BevelButton *BlueSMiRFWindow::ActBB(int index) const { return controlAs<kt::BevelButton>("ActBB", index); }
kt::BevelButton *BlueSMiRFWindow::SetBB(int index) const { return controlAs<kt::BevelButton>("SetBB", index); }
kt::TextField *BlueSMiRFWindow::SetEF(int index) const { return controlAs<kt::TextField>("SetEF", index); }
kt::PopupMenu *BlueSMiRFWindow::SetCmdPM(int index) const { return controlAs<kt::PopupMenu>("SetCmdPM", index); }
kt::PopupMenu *BlueSMiRFWindow::PopupMenu10() const { return controlAs<kt::PopupMenu>("PopupMenu10"); }
kt::PopupMenu *BlueSMiRFWindow::PopupMenu11() const { return controlAs<kt::PopupMenu>("PopupMenu11"); }
kt::BevelButton *BlueSMiRFWindow::GetBB(int index) const { return controlAs<kt::BevelButton>("GetBB", index); }
kt::Label *BlueSMiRFWindow::StaticText1() const { return controlAs<kt::Label>("StaticText1"); }
kt::Label *BlueSMiRFWindow::StaticText2() const { return controlAs<kt::Label>("StaticText2"); }
kt::Label *BlueSMiRFWindow::StaticText3() const { return controlAs<kt::Label>("StaticText3"); }
kt::Label *BlueSMiRFWindow::StaticText4() const { return controlAs<kt::Label>("StaticText4"); }
kt::Label *BlueSMiRFWindow::StaticText5() const { return controlAs<kt::Label>("StaticText5"); }
kt::Label *BlueSMiRFWindow::StaticText6() const { return controlAs<kt::Label>("StaticText6"); }
// PopupMenu13 supplies the setting letter of the GetBB 4 "G" command.
kt::PopupMenu *BlueSMiRFWindow::PopupMenu13() const { return controlAs<kt::PopupMenu>("PopupMenu13"); }
kt::Label *BlueSMiRFWindow::StaticText7() const { return controlAs<kt::Label>("StaticText7"); }
kt::BevelButton *BlueSMiRFWindow::ChgBB() const { return controlAs<kt::BevelButton>("ChgBB"); }
// ChgPM 0 gives the baud rate and ChgPM 1 the parity of the ChgBB "U," line, in that order.
kt::PopupMenu *BlueSMiRFWindow::ChgPM(int index) const { return controlAs<kt::PopupMenu>("ChgPM", index); }
kt::Label *BlueSMiRFWindow::StaticText8() const { return controlAs<kt::Label>("StaticText8"); }
kt::TextField *BlueSMiRFWindow::ActEF(int index) const { return controlAs<kt::TextField>("ActEF", index); }
kt::BevelButton *BlueSMiRFWindow::BevelButton47() const { return controlAs<kt::BevelButton>("BevelButton47"); }
// AcPPM and AcTPM are the value popups of ActBB 9 and ActBB 10.
kt::PopupMenu *BlueSMiRFWindow::AcPPM() const { return controlAs<kt::PopupMenu>("AcPPM"); }
kt::PopupMenu *BlueSMiRFWindow::AcTPM() const { return controlAs<kt::PopupMenu>("AcTPM"); }
kt::Separator *BlueSMiRFWindow::Separator1() const { return controlAs<kt::Separator>("Separator1"); }
kt::Separator *BlueSMiRFWindow::Separator2() const { return controlAs<kt::Separator>("Separator2"); }
kt::Separator *BlueSMiRFWindow::Separator3() const { return controlAs<kt::Separator>("Separator3"); }
kt::Separator *BlueSMiRFWindow::Separator4() const { return controlAs<kt::Separator>("Separator4"); }
// clang-format on
