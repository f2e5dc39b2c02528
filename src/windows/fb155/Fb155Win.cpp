/*
 * Builds and runs the FB155 command window. Four creation steps make the panel from ControlRow
 * tables, and makeControls wires each button, popup and field by its widget type from the Fb155
 * core tables; the selector row (model popup, role popup, five state boxes) comes last. Pressing a
 * command button gathers the texts of the controls sharing its index, has Fb155::line build the
 * line, then echoes it to the bound terminal and sends it there. Any change to the model, the role
 * or a state box reruns DoChangeSetting, which feeds the status table, those choices and the
 * buttons' current enablement to Fb155::changeSetting and applies what it returns. The status
 * table is loaded once, by whichever of button Open, DoChangeSetting or ShowFb155Window comes
 * first.
 */
#include "windows/fb155/Fb155Win.h"

#include "base/InputText.h"
#include "kit/SingleInstance.h"
#include "windows/fb155/core/Fb155Commands.h"

namespace {

using Fb155::Param;

// Every panel control is one row high; all but the "Module:" label (size 14) use text size 11.
constexpr int kRowHeight = 20;
constexpr int kTextSize = 11;

// --- command buttons ---------------------------------------------------------------

// Left column 0..19 at x 109 (2 beside 1), right column 20..38 at x 410.
constexpr int kButtonTop[Fb155::kCommandCount] = {
    45, 68, 68, 100, 126, 152, 178, 204, 230, 264, 290, 316, 342, 368, 394, 420, 446, 472, 498, 524,
    45, 71, 98, 124, 151, 177, 204, 231, 257, 284, 310, 337, 363, 390, 417, 443, 470, 496, 523,
};

// Buttons 0 to 2 are 50 wide, the rest 110; below 20 they sit at x 109, except button 2 at x 165.
// Examples: i = 2 gives {165, 68, 50, 20}, i = 25 gives {410, 177, 110, 20}.
constexpr QRect buttonRect(int i)
{
    const int left = i == 2 ? 165 : (i < 20 ? 109 : 410);
    const int width = i <= 2 ? 50 : 110;
    return {left, kButtonTop[i], width, kRowHeight};
}

// What the pointer resting on a button shows.
const char *const kHelpTag[Fb155::kCommandCount] = {
    "To verify if the HOST is connected to BT properly.",
    "Have BT software reset.",
    "To Reset the hardware.",
    "To transmit the current status of BT to the Host.",
    "To transmit the PC Configuration values to Host required to operate the BT according to the n value.",
    "Performs an inquiry scan",
    "Performs an inquiry scan",
    "Performs an inquiry scan",
    "Performs an inquiry scan",
    "To change the operation status from \u201CBYPASS\u201D to standby mode for command language.",
    "To switch from standby mode for command language to BYPASS mode where data can be transmitted/received.",
    "At 1:N communication, to switch BYPASS mode It is used for the Master to which the Slave will send the "
    "data, and to switch to the BYPASS condition.",
    "BT will have the jobs stopped in progress.",
    "To have BT inquiry scan and page scan.",
    "Make BT in inquiry scan and page scan selectively.",
    "The connection from the bluetooth device with bluetooth address of 123456789012 is waited only.",
    "To inquiry for Bluetooth devices exists around.",
    "To attempt again to connect with the latest recently connected Bluetooth device.",
    "Try to Connect to Bluetooth with the Bluetooth address of 123456789012",
    "To release the current connection.",
    "To select if low power management feature of BT will be used or not.",
    "To Change the set value of serial communication of BT.",
    "To select the features of Authentication, and Encryption of Bluetooth.",
    "To set CONNECTION MODE of BT.",
    "To set 1:N communication use or not",
    "To select status message output or not.",
    "To change the name of BT devices.",
    "To change the Pin Code of BT.",
    "To set connection status check interval.",
    "To output the status message temporary.",
    "To select Master or Slave.",
    "To set the number of devices for 1:N communication.",
    "To change the Escape Sequence Character",
    "To change Debug character.",
    "For 1:N communication, set transmit/receive buffer.",
    "To change the address of the latest connected Bluetooth device.",
    "To proceed with Device Under TEST.",
    "It converts to Firmware Update Mode.",
    "Change the value of stream switching fast.",
};

// --- the command panel, in creation order (also the tab order) ---------------------------

// Label looks: right-aligned; a section name, bold and underlined.
constexpr unsigned Right = kt::look::AlignRight;
// Section headers combine this with Right.
constexpr unsigned Section = kt::look::Bold | kt::look::Underline;

// These array names are used both to create and to look up the controls, and popupArray compares
// against the popup names by text.
constexpr const char *B = "atcbtn";
constexpr const char *PM = "atcPM";
constexpr const char *PM1 = "atcPM1";
constexpr const char *PM2 = "atcPM2";
constexpr const char *LV = "atcLV";
constexpr const char *LV1 = "atcLV1";
constexpr const char *LV2 = "atcLV2";
constexpr const char *EF = "atcEF";

constexpr kt::ControlRow btn(int i)
{
    return {kt::ControlKind::BevelButton, B, i, buttonRect(i), kt::lock::None, kTextSize};
}
constexpr kt::ControlRow pop(const char *array, int i, int left, int top, int width)
{
    return {kt::ControlKind::PopupMenu, array, i, {left, top, width, kRowHeight}, kt::lock::None, kTextSize};
}
// Labels default to the plain look.
constexpr kt::ControlRow lab(const char *name, int i, int left, int top, int width, const char *text,
                             unsigned look = kt::look::Plain)
{
    return {kt::ControlKind::Label, name, i, {left, top, width, kRowHeight}, kt::lock::None, kTextSize, text, look};
}
constexpr kt::ControlRow fld(int i, int left, int top, int width)
{
    return {kt::ControlKind::TextField, EF, i, {left, top, width, kRowHeight}, kt::lock::None, kTextSize};
}

// An echo label (left-aligned, 30 wide) stands over the first points of its
// 20-wide popup; a name label ends at the control it names.
// The rows stand as the controls stand on screen.
// clang-format off
constexpr kt::ControlRow kStep0[] = {
    btn(0), btn(1),
    {kt::ControlKind::Label, "StaticText8", -1, {5, 7, 64, kRowHeight}, kt::lock::None, 14, "Module:", kt::look::Bold},
    btn(3), btn(2),
    lab("StaticText81", -1, 5, 70, 100, "RESET:", Right | Section),
    lab("StaticText811", -1, 5, 102, 100, "INFORMATION:", Right | Section),
    btn(4), btn(5), btn(6), btn(7), btn(8),
    pop(PM, 4, 255, 126, 20), pop(PM, 5, 255, 152, 20),
    btn(9),
    lab("StaticText8111", -1, 4, 266, 100, "CONNECTION:", Right | Section),
    btn(10), btn(11), btn(12), btn(13), btn(14),
    pop(PM, 11, 255, 316, 50),
    btn(15), btn(16), btn(17), btn(18), btn(19), btn(20), btn(21), btn(23),
};

constexpr kt::ControlRow kStep1[] = {
    btn(22),
    lab("StaticText8112", -1, 305, 48, 100, "SETTING:", Right | Section),
    btn(24), btn(25), btn(26), btn(27), btn(28), btn(29), btn(30), btn(31),
    btn(32), btn(33), btn(34), btn(35), btn(36), btn(37), btn(38),
    lab(LV, 4, 227, 126, 30, "n=0"), lab(LV, 5, 227, 152, 30, "n=1"),
    lab(LV, 11, 224, 316, 30, "n=", Right),
    pop(PM, 20, 553, 45, 20), lab(LV, 20, 525, 45, 30, "n=0"),
    pop(PM, 21, 547, 71, 80), lab(LV, 21, 525, 71, 20, "b=", Right),
    pop(PM1, 21, 659, 71, 20), lab(LV1, 21, 631, 71, 30, "p=N"),
    pop(PM2, 21, 703, 71, 50), lab(LV2, 21, 681, 71, 20, "s=", Right),
    pop(PM, 22, 553, 98, 20), lab(LV, 22, 525, 98, 30, "n=0"),
};

// The left-column controls of 14, 15 and 28 are made after the right column, so focus passes
// through them in this order, not in screen order.
constexpr kt::ControlRow kStep2[] = {
    pop(PM1, 22, 615, 98, 20), lab(LV1, 22, 587, 98, 30, "n=0"),
    pop(PM, 23, 553, 124, 20), lab(LV, 23, 525, 124, 30, "n=1"),
    pop(PM, 24, 553, 151, 20), lab(LV, 24, 525, 151, 30, "n=0"),
    pop(PM, 25, 553, 177, 20), lab(LV, 25, 525, 177, 30, "n=0"),
    fld(26, 525, 204, 216), fld(27, 525, 231, 216),
    lab(LV, 28, 527, 257, 30, "nn="),
    pop(PM, 30, 553, 310, 20), lab(LV, 30, 525, 310, 30, "x=M"),
    pop(PM, 31, 547, 337, 50), lab(LV, 31, 525, 337, 20, "n=", Right),
    lab(LV, 32, 525, 363, 25, "nn=", Right), lab(LV, 33, 525, 390, 25, "nn=", Right),
    lab(LV, 34, 524, 417, 30, "nnn=", Right),
    fld(35, 525, 443, 216),
    pop(PM, 38, 553, 523, 20), lab(LV, 38, 525, 523, 30, "n=0"),
    pop(PM, 14, 255, 394, 20), lab(LV, 14, 227, 394, 30, "n=1"),
    pop(PM1, 14, 322, 394, 50), lab(LV1, 14, 300, 394, 20, "t=", Right),
    fld(15, 225, 420, 70),
    pop(PM1, 15, 322, 420, 50), lab(LV1, 15, 300, 420, 20, "t=", Right),
    fld(28, 554, 257, 38),
    lab("Label23", -1, 601, 257, 72, "(0-99)"),
};

// The last panel controls; the selector row follows them.
constexpr kt::ControlRow kStep3[] = {
    fld(18, 225, 498, 142), fld(32, 552, 363, 60), fld(33, 552, 390, 60), fld(34, 556, 417, 60),
    lab("Label24", -1, 627, 417, 72, "(1-999)"),
};
// clang-format on

Param popupArray(const char *name)
{
    const QLatin1String n(name);
    // Any name other than the PM1 and PM2 names maps to PM; only popup rows reach this.
    return n == QLatin1String(PM1) ? Param::PM1 : n == QLatin1String(PM2) ? Param::PM2 : Param::PM;
}

// --- the selector row ------------------------------------------------------------------

const char *const kModelRows[] = {"FB100AS", "FB200AS", "FB755AC, FB755AS", "FB155BC, FB155BS", "FB570AC, FB750AC"};
const char *const kRoleRows[] = {"Master", "Slave"};

struct Box {
    const char *caption;
    int left, width;
};
// The box positions line up with the role popup to their left; j indexes both this table and the
// StatusCB array.
constexpr Box kStateBoxes[Fb155::kStateCount] = {
    {"STANDBY", 352, 80}, {"PANDING", 444, 85}, {"1:1", 530, 53}, {"1:N", 586, 49}, {"BYPASS", 639, 77},
};

// An index into kModelRows, applied by ModulePM_Open.
constexpr int kStartModelRow = 3; // "FB155BC, FB155BS"
constexpr int kStartRole = Fb155::Slave;

// Where popup `index` of `array` echoes, writes the code of its chosen row
// into the label before it.
void echoChosenRow(Param array, int index, const kt::PopupMenu *popup, kt::Label *label)
{
    // Nothing happens unless Fb155 says this popup echoes and both controls exist. The new label
    // text is built from the label's current text and the row value InputText::rowValue takes from
    // the chosen row.
    if (Fb155::popupEchoes(array, index) && popup && label)
        label->setText(Fb155::echoLabel(label->Text(), InputText::rowValue(popup->Text())));
}

} // namespace

Fb155Win *Fb155Win::instance()
{
    return kt::SingleInstance<Fb155Win>::get();
}

Fb155Win *Fb155Win::current()
{
    return kt::SingleInstance<Fb155Win>::current();
}

Fb155Win::Fb155Win()
    : TerminalUtility(TerminalUtility::Fb155)
{
    Layout();
    CreateControls();
    // The controls' Open handlers fill the table and choose the start rows,
    // then the panel shows.
    finishCreation();
}

void Fb155Win::Layout()
{
    // A document window with close and minimize boxes, shown when made.
    applyLayout({.title = QStringLiteral("FBXXXBC"), .width = 780, .height = 549, .resizable = false});
}

void Fb155Win::CreateControls()
{
    _CreateControls0();
    _CreateControls1();
    _CreateControls2();
    _CreateControls3();
    // A screen reader calls each field by the command button that sends it.
    const auto fields = controlArray<kt::TextField>(QLatin1String(EF));
    // The test skips a field index that has no button with the same index.
    for (int i : fields.indexes())
        if (const kt::BevelButton *b = atcbtn(i))
            kt::nameAfter(fields(i), b);
}

// clang-format off
void Fb155Win::_CreateControls0() { makeControls(kStep0); }
void Fb155Win::_CreateControls1() { makeControls(kStep1); }
void Fb155Win::_CreateControls2() { makeControls(kStep2); }
// clang-format on

void Fb155Win::_CreateControls3()
{
    // The selector row is made after the whole panel, so it comes last in creation and focus
    // order.
    makeControls(kStep3);

    // The selector row: no row selected until the Open handlers choose one.
    auto *model = add<kt::PopupMenu>(QStringLiteral("ModulePM"), {70, 7, 160, kRowHeight}, kt::lock::None, kTextSize);
    for (const char *row : kModelRows)
        model->AddRow(QString::fromLatin1(row));
    // Its start row is set by an Open handler, not here, so at creation the popup has rows but
    // none chosen.
    onOpen([this] { ModulePM_Open(); });
    connect(model, &kt::PopupMenu::Change, this, &Fb155Win::ModulePM_Change);

    auto *role = add<kt::PopupMenu>(QStringLiteral("ModePM"), {255, 7, 80, kRowHeight}, kt::lock::None, kTextSize);
    for (const char *row : kRoleRows)
        role->AddRow(QString::fromLatin1(row));
    onOpen([this] { ModePM_Open(); });
    connect(role, &kt::PopupMenu::Change, this, &Fb155Win::ModePM_Change);

    for (int j = 0; j < Fb155::kStateCount; ++j) {
        const Box &b = kStateBoxes[j];
        auto *box = add<kt::CheckBox>(QStringLiteral("StatusCB"), {b.left, 7, b.width, kRowHeight}, kt::lock::None,
                                      kTextSize, j);
        box->setCaption(QString::fromLatin1(b.caption));
        // Every state box starts checked.
        box->setValue(true);
        connect(box, &kt::CheckBox::Action, this, [this, j] { StatusCB_Action(j); });
    }

    add<kt::Separator>(QStringLiteral("Separator1"), {0, 33, 780, 4});
}

void Fb155Win::makeControls(std::span<const kt::ControlRow> rows)
{
    // Only buttons, popups and fields get more setup; labels keep what their ControlRow gives
    // them. PM2 popups get no Change handler, so nothing echoes into the LV2 labels.
    kt::addControls(this, rows, [this](const kt::ControlRow &row, QWidget *c) {
        const int i = row.index;
        if (auto *b = qobject_cast<kt::BevelButton *>(c)) {
            b->setCaption(Fb155::caption(i));
            b->setToolTip(QString::fromUtf8(kHelpTag[i]));
            connect(b, &kt::BevelButton::Action, this, [this, i] { atcbtn_Action(i); });
            // Every button registers one of these; after the first runs, the mStatusInited guard
            // makes the rest do nothing.
            onOpen([this, i] { atcbtn_Open(i); });
        } else if (auto *p = qobject_cast<kt::PopupMenu *>(c)) {
            const Param array = popupArray(row.name);
            // A popup that Fb155::popup knows nothing about is left with no rows.
            if (const Fb155::PopupRows *popupRows = Fb155::popup(array, i)) {
                p->AddRows(popupRows->rows);
                p->setDesignListIndex(popupRows->initialRow);
            }
            if (array == Param::PM)
                connect(p, &kt::PopupMenu::Change, this, [this, i] { atcPM_Change(i); });
            else if (array == Param::PM1)
                connect(p, &kt::PopupMenu::Change, this, [this, i] { atcPM1_Change(i); });
        } else if (auto *f = qobject_cast<kt::TextField *>(c)) {
            // The text starts empty, so the field stays empty if fieldText writes nothing into it.
            QString text;
            Fb155::fieldText(i, &text);
            f->setText(text);
        }
    });
}

// --- accessors -------------------------------------------------------------------------

// clang-format off
kt::BevelButton *Fb155Win::atcbtn(int index) const { return controlAs<kt::BevelButton>(QLatin1String(B), index); }
kt::PopupMenu *Fb155Win::atcPM(int index) const { return controlAs<kt::PopupMenu>(QLatin1String(PM), index); }
kt::PopupMenu *Fb155Win::atcPM1(int index) const { return controlAs<kt::PopupMenu>(QLatin1String(PM1), index); }
kt::PopupMenu *Fb155Win::atcPM2(int index) const { return controlAs<kt::PopupMenu>(QLatin1String(PM2), index); }
kt::Label *Fb155Win::atcLV(int index) const { return controlAs<kt::Label>(QLatin1String(LV), index); }
kt::Label *Fb155Win::atcLV1(int index) const { return controlAs<kt::Label>(QLatin1String(LV1), index); }
kt::Label *Fb155Win::atcLV2(int index) const { return controlAs<kt::Label>(QLatin1String(LV2), index); }
kt::TextField *Fb155Win::atcEF(int index) const { return controlAs<kt::TextField>(QLatin1String(EF), index); }
kt::CheckBox *Fb155Win::StatusCB(int index) const { return controlAs<kt::CheckBox>(QStringLiteral("StatusCB"), index); }
kt::PopupMenu *Fb155Win::ModulePM() const { return controlAs<kt::PopupMenu>(QStringLiteral("ModulePM")); }
kt::PopupMenu *Fb155Win::ModePM() const { return controlAs<kt::PopupMenu>(QStringLiteral("ModePM")); }
kt::Separator *Fb155Win::Separator1() const { return controlAs<kt::Separator>(QStringLiteral("Separator1")); }
kt::Label *Fb155Win::label(const char *name) const { return controlAs<kt::Label>(QLatin1String(name)); }
kt::Label *Fb155Win::StaticText8() const { return label("StaticText8"); }
kt::Label *Fb155Win::StaticText81() const { return label("StaticText81"); }
kt::Label *Fb155Win::StaticText811() const { return label("StaticText811"); }
kt::Label *Fb155Win::StaticText8111() const { return label("StaticText8111"); }
kt::Label *Fb155Win::StaticText8112() const { return label("StaticText8112"); }
kt::Label *Fb155Win::Label23() const { return label("Label23"); }
kt::Label *Fb155Win::Label24() const { return label("Label24"); }
// clang-format on

// --- command buttons ----------------------------------------------------------------

QByteArray Fb155Win::commandLine(int index) const
{
    // Every value array is read at the button's index; a control that does not exist at that index
    // leaves its member at its default.
    Fb155::Values v;
    if (kt::PopupMenu *p = atcPM(index))
        v.pm = p->Text();
    if (kt::PopupMenu *p = atcPM1(index))
        v.pm1 = p->Text();
    if (kt::PopupMenu *p = atcPM2(index))
        v.pm2 = p->Text();
    if (kt::TextField *f = atcEF(index))
        v.ef = f->Text();
    return Fb155::line(index, v);
}

void Fb155Win::atcbtn_Action(int index)
{
    DoSend(commandLine(index));
}

void Fb155Win::atcbtn_Open(int index)
{
    // Which button opened does not matter; any of them triggers the one-time table load.
    Q_UNUSED(index)
    if (!mStatusInited)
        InitStatus();
}

void Fb155Win::atcPM_Change(int index)
{
    echoChosenRow(Param::PM, index, atcPM(index), atcLV(index));
}

void Fb155Win::atcPM1_Change(int index)
{
    echoChosenRow(Param::PM1, index, atcPM1(index), atcLV1(index));
}

// --- selector row -------------------------------------------------------------------

void Fb155Win::ModulePM_Open()
{
    ModulePM()->setListIndex(kStartModelRow);
}

void Fb155Win::ModulePM_Change()
{
    DoChangeSetting();
}

void Fb155Win::ModePM_Open()
{
    ModePM()->setListIndex(kStartRole);
}

void Fb155Win::ModePM_Change()
{
    // mMode has to be stored before DoChangeSetting, because that pass reads the role from mMode
    // rather than from the popup.
    mMode = ModePM()->ListIndex();
    DoChangeSetting();
}

void Fb155Win::StatusCB_Action(int index)
{
    Q_UNUSED(index) // the pass reads all five boxes
    DoChangeSetting();
}

void Fb155Win::InitStatus()
{
    // The table is copied into mStatus before the flag is set, so every later pass works on this
    // copy.
    mStatus = Fb155::statusTable();
    mStatusInited = true;
}

void Fb155Win::DoChangeSetting()
{
    // This guard ensures the table exists even when a selector change comes before any button's
    // Open handler.
    if (!mStatusInited)
        InitStatus();
    Fb155::Enabled now{};
    // isEnabledTo(content()) reads each button's own enabled state regardless of whether an
    // ancestor above the content is disabled. A missing button stays false.
    for (int i = 0; i < Fb155::kCommandCount; ++i)
        if (kt::BevelButton *b = atcbtn(i))
            now[i] = b->isEnabledTo(content());
    Fb155::States checked{};
    for (int j = 0; j < Fb155::kStateCount; ++j)
        if (kt::CheckBox *box = StatusCB(j))
            checked[j] = box->Value();
    const kt::PopupMenu *model = ModulePM();
    // With no model popup the pass gets -1 as the model row.
    const Fb155::Enabled after = Fb155::changeSetting(mStatus, model ? model->ListIndex() : -1, mMode, checked, now);
    // Every existing button takes the state the pass returns, including buttons whose state did
    // not change.
    for (int i = 0; i < Fb155::kCommandCount; ++i)
        if (kt::BevelButton *b = atcbtn(i))
            b->setEnabled(after[i]);
}

// --- binding and sending -----------------------------------------------------------

void Fb155Win::ShowFb155Window(TerminalWindow *terminal)
{
    // The table is loaded before the window is bound, so a window opened from a terminal has it
    // ready for its first setting pass.
    if (!mStatusInited)
        InitStatus();
    bindTo(terminal);
}

void Fb155Win::DoSend(const QByteArray &line)
{
    // The line is echoed to the terminal before it is sent.
    echoToTerminal(line);
    sendToTerminal(line);
}

void Fb155Win::Event_Close()
{
    // Closing the window releases its binding to the terminal.
    unbind();
}
