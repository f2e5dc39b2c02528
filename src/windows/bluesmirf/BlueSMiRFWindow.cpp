#include "windows/bluesmirf/BlueSMiRFWindow.h"

#include "kit/SingleInstance.h"
#include "windows/bluesmirf/core/BlueSMiRFCommands.h"

#include <QFontMetrics>

namespace {

enum class ControlKind {
    Field,     // one-line edit field
    Push,      // push button
    Bevel,     // bevel button (caption and help tag from the command table)
    Popup,     // popup menu (rows from the command table's popup lists)
    Label,     // two-line description, size 11
    Section,   // section heading: one line, bold and underlined, size 14
    Separator, // divider line
};

struct Design {
    ControlKind kind;
    const char *name;
    int index; // array index, -1 for a single control
    int left, top, width, height;
    const char *text; // field text, push-button caption, label text; a bevel
                      // button without a command has its caption here
};

// Every control in creation order, which is also the tab order. The four
// creation steps make rows [0, 30), [30, 60), [60, 90) and [90, 101).
constexpr Design kControls[] = {
    // _CreateControls0
    {ControlKind::Field, "SendEF", -1, 20, 545, 533, 22, ""},
    {ControlKind::Push, "SendPB", -1, 560, 545, 80, 20, "Send"},
    {ControlKind::Bevel, "ActBB", 0, 20, 32, 50, 20, nullptr},
    {ControlKind::Bevel, "ActBB", 1, 75, 32, 50, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 0, 20, 222, 50, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 1, 20, 247, 50, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 2, 20, 272, 50, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 3, 20, 297, 50, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 4, 20, 322, 50, 20, nullptr},
    {ControlKind::Field, "SetEF", 3, 75, 297, 100, 20, "0002"},
    {ControlKind::Field, "SetEF", 4, 75, 322, 100, 20, "8040"},
    {ControlKind::Bevel, "SetBB", 5, 20, 347, 50, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 6, 20, 372, 50, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 7, 20, 397, 50, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 8, 20, 422, 50, 20, nullptr},
    {ControlKind::Field, "SetEF", 7, 75, 397, 100, 20, "0200"},
    {ControlKind::Field, "SetEF", 8, 75, 422, 100, 20, "0200"},
    {ControlKind::Popup, "SetCmdPM", 0, 75, 222, 100, 20, nullptr},
    {ControlKind::Popup, "SetCmdPM", 1, 75, 247, 100, 20, nullptr},
    {ControlKind::Popup, "SetCmdPM", 2, 75, 272, 100, 20, nullptr},
    {ControlKind::Popup, "SetCmdPM", 5, 75, 347, 100, 20, nullptr},
    {ControlKind::Popup, "SetCmdPM", 6, 75, 372, 100, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 9, 20, 447, 50, 20, nullptr},
    {ControlKind::Popup, "SetCmdPM", 9, 75, 447, 100, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 10, 20, 472, 50, 20, nullptr},
    {ControlKind::Popup, "SetCmdPM", 10, 75, 471, 100, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 11, 20, 497, 50, 20, nullptr},
    {ControlKind::Field, "SetEF", 11, 75, 497, 100, 20, "ABCDE"},
    {ControlKind::Bevel, "SetBB", 12, 198, 222, 50, 20, nullptr},
    {ControlKind::Field, "SetEF", 12, 253, 222, 100, 20, "ESC%"},
    // _CreateControls1
    {ControlKind::Bevel, "SetBB", 13, 198, 247, 50, 20, nullptr},
    {ControlKind::Field, "SetEF", 13, 253, 247, 100, 20, "9375"},
    {ControlKind::Bevel, "SetBB", 14, 198, 272, 50, 20, nullptr},
    {ControlKind::Field, "SetEF", 14, 253, 272, 100, 20, "112233445566"},
    {ControlKind::Bevel, "SetBB", 15, 198, 297, 50, 20, nullptr},
    {ControlKind::Field, "SetEF", 15, 253, 297, 100, 20, "Name"},
    {ControlKind::Bevel, "SetBB", 16, 198, 322, 50, 20, nullptr},
    {ControlKind::Field, "SetEF", 16, 253, 322, 75, 20, "255"},
    {ControlKind::Bevel, "SetBB", 17, 198, 347, 50, 20, nullptr},
    {ControlKind::Popup, "SetCmdPM", 17, 253, 347, 100, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 18, 198, 372, 50, 20, nullptr},
    {ControlKind::Field, "SetEF", 18, 253, 372, 100, 20, "0005"},
    {ControlKind::Bevel, "SetBB", 19, 198, 397, 50, 20, nullptr},
    {ControlKind::Popup, "SetCmdPM", 19, 253, 397, 100, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 20, 198, 422, 50, 20, nullptr},
    {ControlKind::Field, "SetEF", 20, 253, 422, 100, 20, "39.3216"},
    {ControlKind::Popup, "PopupMenu10", -1, 360, 271, 20, 20, nullptr},
    {ControlKind::Popup, "PopupMenu11", -1, 336, 322, 20, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 21, 198, 447, 50, 20, nullptr},
    {ControlKind::Popup, "SetCmdPM", 21, 253, 447, 100, 20, nullptr},
    {ControlKind::Bevel, "SetBB", 22, 198, 472, 50, 20, nullptr},
    {ControlKind::Field, "SetEF", 22, 253, 472, 100, 20, "$$$"},
    {ControlKind::Bevel, "GetBB", 0, 408, 33, 50, 20, nullptr},
    {ControlKind::Label, "StaticText1", -1, 408, 57, 230, 30,
     "(Address, Name, Uart Settings, Security, Pin code, Bonding, Remote Address)"},
    {ControlKind::Bevel, "GetBB", 1, 408, 94, 50, 20, nullptr},
    {ControlKind::Label, "StaticText2", -1, 408, 118, 230, 30, "(Service Name, Service Class, Device Class, Config Timer)"},
    {ControlKind::Bevel, "GetBB", 2, 408, 155, 50, 20, nullptr},
    {ControlKind::Label, "StaticText3", -1, 408, 179, 230, 30, "Display remote side modem signal status."},
    {ControlKind::Bevel, "GetBB", 3, 408, 216, 50, 20, nullptr},
    {ControlKind::Label, "StaticText4", -1, 408, 240, 230, 30, "(Service Name, Service Class, Device Class, Config Timer)"},
    // _CreateControls2
    {ControlKind::Section, "StaticText5", -1, 20, 200, 115, 20, "Set Command"},
    {ControlKind::Section, "StaticText6", -1, 408, 10, 114, 20, "Get Command"},
    {ControlKind::Bevel, "GetBB", 4, 408, 305, 50, 20, nullptr},
    {ControlKind::Popup, "PopupMenu13", -1, 464, 305, 100, 20, nullptr},
    {ControlKind::Bevel, "GetBB", 5, 408, 330, 50, 20, nullptr},
    {ControlKind::Bevel, "GetBB", 6, 464, 330, 50, 20, nullptr},
    {ControlKind::Bevel, "GetBB", 7, 520, 330, 50, 20, nullptr},
    {ControlKind::Bevel, "GetBB", 8, 576, 330, 50, 20, nullptr},
    {ControlKind::Section, "StaticText7", -1, 408, 385, 138, 20, "Change Command"},
    {ControlKind::Bevel, "ChgBB", -1, 408, 410, 50, 20, nullptr},
    {ControlKind::Popup, "ChgPM", 0, 462, 410, 80, 20, nullptr},
    {ControlKind::Popup, "ChgPM", 1, 546, 410, 90, 20, nullptr},
    {ControlKind::Section, "StaticText8", -1, 20, 10, 133, 20, "Action Command"},
    {ControlKind::Bevel, "ActBB", 15, 198, 132, 50, 20, nullptr},
    {ControlKind::Field, "ActEF", 15, 253, 132, 100, 20, ""},
    {ControlKind::Bevel, "ActBB", 16, 198, 157, 50, 20, nullptr},
    {ControlKind::Field, "ActEF", 16, 253, 157, 100, 20, ""},
    {ControlKind::Bevel, "ActBB", 6, 20, 82, 50, 20, nullptr},
    {ControlKind::Bevel, "ActBB", 11, 198, 32, 50, 20, nullptr},
    {ControlKind::Field, "ActEF", 11, 253, 32, 100, 20, ""},
    {ControlKind::Bevel, "ActBB", 12, 198, 57, 50, 20, nullptr},
    {ControlKind::Field, "ActEF", 12, 253, 57, 100, 20, ""},
    {ControlKind::Bevel, "ActBB", 13, 198, 82, 50, 20, nullptr},
    {ControlKind::Field, "ActEF", 13, 253, 82, 100, 20, ""},
    {ControlKind::Bevel, "ActBB", 14, 198, 108, 50, 20, nullptr},
    {ControlKind::Field, "ActEF", 14, 253, 108, 100, 20, ""},
    {ControlKind::Bevel, "ActBB", 8, 130, 82, 50, 20, nullptr},
    {ControlKind::Bevel, "ActBB", 2, 130, 32, 50, 20, nullptr},
    {ControlKind::Bevel, "ActBB", 9, 20, 107, 50, 20, nullptr},
    {ControlKind::Bevel, "ActBB", 3, 20, 57, 50, 20, nullptr},
    // _CreateControls3
    // A spare "Q" button with no command, beyond the right edge of the window.
    {ControlKind::Bevel, "BevelButton47", -1, 680, 57, 50, 20, "Q"},
    {ControlKind::Bevel, "ActBB", 4, 75, 57, 50, 20, nullptr},
    {ControlKind::Bevel, "ActBB", 5, 130, 57, 50, 20, nullptr},
    {ControlKind::Bevel, "ActBB", 7, 75, 82, 50, 20, nullptr},
    {ControlKind::Bevel, "ActBB", 10, 20, 132, 50, 20, nullptr},
    {ControlKind::Popup, "AcPPM", -1, 75, 107, 100, 20, nullptr},
    {ControlKind::Popup, "AcTPM", -1, 75, 132, 100, 20, nullptr},
    {ControlKind::Separator, "Separator1", -1, 0, 185, 390, 5, nullptr},
    {ControlKind::Separator, "Separator2", -1, 390, 0, 4, 530, nullptr},
    {ControlKind::Separator, "Separator3", -1, 393, 370, 260, 3, nullptr},
    {ControlKind::Separator, "Separator4", -1, -1, 530, 660, 3, nullptr},
};

constexpr int kStepEnd[] = {30, 60, 90, int(std::size(kControls))};
static_assert(std::size(kControls) == 101);

constexpr int kTextSize = 11;
constexpr int kSectionTextSize = 14;

QString latin1(const char *s)
{
    return s ? QString::fromLatin1(s) : QString();
}

} // namespace

BlueSMiRFWindow *BlueSMiRFWindow::instance()
{
    return kt::SingleInstance<BlueSMiRFWindow>::get();
}

BlueSMiRFWindow *BlueSMiRFWindow::current()
{
    return kt::SingleInstance<BlueSMiRFWindow>::current();
}

BlueSMiRFWindow::BlueSMiRFWindow()
    : TerminalUtility(TerminalUtility::BlueSMiRF)
{
    Layout();
    CreateControls();
    finishCreation();
}

void BlueSMiRFWindow::Layout()
{
    kt::WindowProps p;
    p.title = QStringLiteral("BlueSMiRF Util");
    p.width = 660;
    p.height = 587;
    p.frame = kt::Frame::Document;
    p.resizable = false;
    p.closeButton = true;
    p.minimizeButton = true;
    p.maximizeButton = false;
    p.visible = true;
    applyLayout(p);
}

void BlueSMiRFWindow::CreateControls()
{
    _CreateControls0();
    _CreateControls1();
    _CreateControls2();
    _CreateControls3();
}

void BlueSMiRFWindow::_CreateControls0() { makeControls(0, kStepEnd[0]); }
void BlueSMiRFWindow::_CreateControls1() { makeControls(kStepEnd[0], kStepEnd[1]); }
void BlueSMiRFWindow::_CreateControls2() { makeControls(kStepEnd[1], kStepEnd[2]); }
void BlueSMiRFWindow::_CreateControls3() { makeControls(kStepEnd[2], kStepEnd[3]); }

// Each control is complete (placed, text size, design-time values) before its
// handlers are attached and before the next one is made.
void BlueSMiRFWindow::makeControls(int first, int last)
{
    using namespace kt::lock;
    for (int i = first; i < last; ++i) {
        const Design &d = kControls[i];
        const QString name = QLatin1String(d.name);
        const QRect rect(d.left, d.top, d.width, d.height);
        switch (d.kind) {
        case ControlKind::Field: {
            const bool sendField = name == QLatin1String("SendEF");
            auto *f = add<kt::TextField>(name, rect, sendField ? L | R : None, sendField ? 0 : kTextSize, d.index);
            f->setText(latin1(d.text));
            // A contextual click pops up the Edit menu (the field's own
            // handling); any other click is the field's.
            if (sendField)
                connect(f, &kt::TextField::TextChange, this, &BlueSMiRFWindow::SendEF_TextChange);
            break;
        }
        case ControlKind::Push: {
            auto *b = add<kt::PushButton>(name, rect, R, 0, d.index);
            b->setCaption(latin1(d.text));
            b->setEnabled(false); // "Send" waits for text
            connect(b, &kt::PushButton::Action, this, &BlueSMiRFWindow::SendPB_Action);
            break;
        }
        case ControlKind::Bevel: {
            auto *b = add<kt::BevelButton>(name, rect, None, kTextSize, d.index);
            const BlueSMiRFCommands::Command *cmd = BlueSMiRFCommands::find(name, d.index);
            b->setCaption(cmd ? cmd->caption : latin1(d.text));
            if (cmd && !cmd->helpTag.isEmpty())
                b->setToolTip(cmd->helpTag);
            if (!cmd)
                break; // no handler
            const int index = d.index;
            if (name == QLatin1String("ActBB"))
                connect(b, &kt::BevelButton::Action, this, [this, index] { ActBB_Action(index); });
            else if (name == QLatin1String("SetBB"))
                connect(b, &kt::BevelButton::Action, this, [this, index] { SetBB_Action(index); });
            else if (name == QLatin1String("GetBB"))
                connect(b, &kt::BevelButton::Action, this, [this, index] { GetBB_Action(index); });
            else
                connect(b, &kt::BevelButton::Action, this, &BlueSMiRFWindow::ChgBB_Action);
            break;
        }
        case ControlKind::Popup: {
            // No popup has a handler: its choice is read when a button is pressed.
            auto *pm = add<kt::PopupMenu>(name, rect, None, kTextSize, d.index);
            if (const BlueSMiRFCommands::PopupRows *rows = BlueSMiRFCommands::findPopup(name, d.index)) {
                pm->AddRows(rows->rows);
                pm->setDesignListIndex(rows->initialRow);
            }
            break;
        }
        case ControlKind::Label: {
            auto *l = add<kt::Label>(name, rect, None, kTextSize, d.index);
            l->setWordWrap(true);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            l->setAutoFillBackground(true);
            l->setText(latin1(d.text));
            break;
        }
        case ControlKind::Section: {
            auto *l = add<kt::Label>(name, rect, None, kSectionTextSize, d.index);
            l->setBold(true);
            l->setUnderline(true);
            l->setText(latin1(d.text));
            // The boxes were drawn for a narrower font than some machines
            // have: a heading wider than its box gets a wider box (they all
            // have room to their right) instead of being cut.
            const int need = QFontMetrics(l->font()).horizontalAdvance(l->Text()) + 1;
            if (need > rect.width())
                setControlRect(l, QRect(rect.topLeft(), QSize(need, rect.height())));
            break;
        }
        case ControlKind::Separator: {
            auto *s = add<kt::Separator>(name, rect, None, 0, d.index);
            if (d.height > d.width)
                s->setFrameShape(QFrame::VLine);
            break;
        }
        }
    }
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
    sendToTerminal(line);
}

void BlueSMiRFWindow::sendCommand(const char *array, int index)
{
    const BlueSMiRFCommands::Command *cmd = BlueSMiRFCommands::find(QLatin1String(array), index);
    if (!cmd)
        return;
    QStringList texts;
    for (const BlueSMiRFCommands::ValuePart &part : cmd->values) {
        QWidget *c = control(QLatin1String(part.control), part.index);
        if (auto *pm = qobject_cast<kt::PopupMenu *>(c))
            texts << pm->Text();
        else if (auto *f = qobject_cast<kt::TextField *>(c))
            texts << f->Text();
        else
            texts << QString();
    }
    DoSend(BlueSMiRFCommands::line(*cmd, texts));
}

// --- handlers ---------------------------------------------------------------------------

void BlueSMiRFWindow::SendEF_TextChange()
{
    if (kt::PushButton *pb = SendPB())
        pb->setEnabled(!SendEF()->Text().isEmpty());
}

void BlueSMiRFWindow::SendPB_Action()
{
    DoSend(BlueSMiRFCommands::freeTextLine(SendEF()->Text()));
}

void BlueSMiRFWindow::ActBB_Action(int index) { sendCommand("ActBB", index); }
void BlueSMiRFWindow::SetBB_Action(int index) { sendCommand("SetBB", index); }
void BlueSMiRFWindow::GetBB_Action(int index) { sendCommand("GetBB", index); }
void BlueSMiRFWindow::ChgBB_Action() { sendCommand("ChgBB", -1); }

// --- accessors ----------------------------------------------------------------------------

kt::TextField *BlueSMiRFWindow::SendEF() const { return controlAs<kt::TextField>("SendEF"); }
kt::PushButton *BlueSMiRFWindow::SendPB() const { return controlAs<kt::PushButton>("SendPB"); }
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
kt::PopupMenu *BlueSMiRFWindow::PopupMenu13() const { return controlAs<kt::PopupMenu>("PopupMenu13"); }
kt::Label *BlueSMiRFWindow::StaticText7() const { return controlAs<kt::Label>("StaticText7"); }
kt::BevelButton *BlueSMiRFWindow::ChgBB() const { return controlAs<kt::BevelButton>("ChgBB"); }
kt::PopupMenu *BlueSMiRFWindow::ChgPM(int index) const { return controlAs<kt::PopupMenu>("ChgPM", index); }
kt::Label *BlueSMiRFWindow::StaticText8() const { return controlAs<kt::Label>("StaticText8"); }
kt::TextField *BlueSMiRFWindow::ActEF(int index) const { return controlAs<kt::TextField>("ActEF", index); }
kt::BevelButton *BlueSMiRFWindow::BevelButton47() const { return controlAs<kt::BevelButton>("BevelButton47"); }
kt::PopupMenu *BlueSMiRFWindow::AcPPM() const { return controlAs<kt::PopupMenu>("AcPPM"); }
kt::PopupMenu *BlueSMiRFWindow::AcTPM() const { return controlAs<kt::PopupMenu>("AcTPM"); }
kt::Separator *BlueSMiRFWindow::Separator1() const { return controlAs<kt::Separator>("Separator1"); }
kt::Separator *BlueSMiRFWindow::Separator2() const { return controlAs<kt::Separator>("Separator2"); }
kt::Separator *BlueSMiRFWindow::Separator3() const { return controlAs<kt::Separator>("Separator3"); }
kt::Separator *BlueSMiRFWindow::Separator4() const { return controlAs<kt::Separator>("Separator4"); }
