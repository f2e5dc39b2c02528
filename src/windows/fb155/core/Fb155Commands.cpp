/*
 * Holds the command, popup and field tables behind the panel and answers lookups on them. A
 * command's parameters are not listed with the command: params derives them from which tables hold
 * an entry for its index, so adding or removing a popup or field entry changes the line that
 * command sends. line joins those parameter values after the command text, and echoLabel rewrites
 * a label with a chosen code.
 */
#include "windows/fb155/core/Fb155Commands.h"

#include "app/Module1.h"
#include "base/InputText.h"

#include <algorithm>

namespace Fb155 {

namespace {

using F = Form;

// Index order. Several commands share a text and differ in what they append
// (3/4, 10/11, 14/15, 17/18); 13 is 14's command without parameters.
constexpr Command kCommands[kCommandCount] = {
    {"AT", F::Caption, nullptr},            // 0
    {"ATZ", F::Caption, nullptr},           // 1
    {"AT&Z", F::Fixed, "AT&Z"},             // 2
    {"AT+BTINFO?", F::Caption, nullptr},    // 3
    {"AT+BTINFO?", F::Parameters, nullptr}, // 4
    {"AT+BTINFODEV?", F::Parameters, nullptr},
    {"AT+BTCOUNT?", F::Caption, nullptr},
    {"AT+BTRSSI?", F::Caption, nullptr},
    {"AT+BTLQ?", F::Caption, nullptr},
    {"+++", F::Caption, nullptr}, // 9
    {"ATO", F::Caption, nullptr}, // 10
    {"ATO", F::Parameters, nullptr},
    {"AT+BTCANCEL", F::Caption, nullptr},
    {"AT+BTSCAN", F::Caption, nullptr},
    {"AT+BTSCAN,", F::Parameters, nullptr}, // 14
    {"AT+BTSCAN,", F::Parameters, nullptr},
    {"AT+BTINQ?", F::Caption, nullptr},
    {"ATD", F::Caption, nullptr},
    {"ATD", F::Parameters, nullptr},
    {"ATH", F::Caption, nullptr},
    {"AT+BTLPM,", F::Parameters, nullptr}, // 20
    {"AT+BTUART,", F::Parameters, nullptr},
    {"AT+BTSEC,", F::Parameters, nullptr},
    {"AT+BTMODE,", F::Parameters, nullptr},
    {"AT+BTOPMODE,", F::Parameters, nullptr},
    {"AT+BTMSG,", F::Parameters, nullptr},
    {"AT+BTNAME=", F::Parameters, nullptr},
    {"AT+BTKEY=", F::Parameters, nullptr},
    {"AT+BTLT=", F::Parameters, nullptr},
    {"AT+BTSETGUI", F::Caption, nullptr},
    {"AT+BTROLE=", F::Parameters, nullptr}, // 30
    {"AT+BTDEV=", F::Parameters, nullptr},
    {"AT+SETESC,", F::Parameters, nullptr},
    {"AT+SETDEBUG,", F::Parameters, nullptr},
    {"AT+BTBUFF=", F::Parameters, nullptr},
    {"AT+BTADDR=", F::Parameters, nullptr},
    {"AT+BTDUT", F::Caption, nullptr},
    {"AT+BTDFU", F::Caption, nullptr},
    {"AT+BTFASTCH,", F::Parameters, nullptr},
};

// One parameter popup: the array it belongs to, the command index it sits beside, its rows with
// the row selected at creation, and whether a choice echoes into the label.
struct PopupDef {
    Param array;
    int index;
    PopupRows rows;
    bool echoes;
};

// Built once, on the first call, as a function-local static, so the pointers that popupDef and
// popup hand out stay valid for the rest of the program.
const QList<PopupDef> &popupDefs()
{
    static const QList<PopupDef> defs = {
        {Param::PM,
         4,
         {{"0: Transmit the name of device composed of letter code to the host.",
           "1: PINCODE, AUTHENTICATION, ENCRYPTION",
           "2: The BT address of the most recently connected device is transmitted to host.",
           "3: CONNECTION MODE: MODE1 ~ MODE4 is transmitted to the host.",
           "4: TIMEOUT, ESCAPE CHARACTER,DEBUG CHARACTER", "5: BAUD RATE, DATA BIT, PARITY BIT, STOP BIT",
           "6: ROLE, OPERATION MODE", "7: NUMBER OF CONNECTION DEVICE, BUFF SIZE",
           "8: Transmit own BT Address to host.", "9: Transmit the firmware version to host.",
           "10: Transmit the BT Version to host."},
          0},
         true},
        {Param::PM,
         5,
         {{"1: BT address of Master connected as the first.", "2: second", "3: third", "4: fourth", "5: fifth",
           "6: sixth", "7: seventh", "a: BT address of all Masters connected to Slave"},
          0},
         true},
        {Param::PM, 11, {{"1", "2", "3", "4", "5", "6", "7", "a"}, 0}, false},
        {Param::PM,
         14,
         {{"1: Make the BT process the inquiry scan only. (Inquiry Scan)",
           "2: Make the BT process the page scan only. (Page Scan)",
           "3: Make the BT process the inquiry scan only and page scan. (Inquiry and Page Scan)"},
          0},
         true},
        {Param::PM, 20, {{"0: the power save mode is not used.", "1: the power save mode is used."}, 0}, true},
        {Param::PM, 21, {{"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400"}, 3}, false},
        {Param::PM, 22, {{"0: Not used (AUTHENTICATION)", "1: Used (AUTHENTICATION)"}, 0}, true},
        {Param::PM, 23, {{"1: MODE1", "2: MODE2", "3: MODE3", "4: MODE4=AT command is in standby mode."}, 0}, true},
        {Param::PM, 24, {{"0: MODE0", "1: MODE1", "2: MODE2"}, 0}, true},
        {Param::PM, 25, {{"0: Status message not used.", "1: Status message used."}, 0}, true},
        {Param::PM, 30, {{"M: Master", "S: Slave"}, 0}, true},
        {Param::PM, 31, {{"1", "2", "3", "4", "5", "6", "7"}, 0}, false},
        {Param::PM, 38, {{"0: DISABLED - default", "1: ENABLED"}, 0}, true},
        {Param::PM1, 14, {{"0"}, 0}, false},
        {Param::PM1, 15, {{"0"}, 0}, false},
        {Param::PM1, 21, {{"N: NONE", "E: EVEN", "O: ODD"}, 0}, true},
        {Param::PM1, 22, {{"0: Not used (ENCRYPTION)", "1: Used (ENCRYPTION)"}, 0}, true},
        {Param::PM2, 21, {{"1", "2"}, 0}, false},
    };
    return defs;
}

// A linear search that returns the first entry matching both array and index. Each (array, index)
// pair appears once in the list, so the first match is the only one.
const PopupDef *popupDef(Param array, int index)
{
    for (const PopupDef &d : popupDefs())
        if (d.array == array && d.index == index)
            return &d;
    return nullptr;
}

struct FieldDef {
    int index;
    const char *text;
};

// Commands with a text field and the text it starts with. A command listed here gets an EF
// parameter from params; an empty start text still counts as having a field.
constexpr FieldDef kFields[] = {
    {15, "0123456789"}, {18, "0123456789"},   {26, ""}, {27, ""}, {28, "0"}, {32, "2B"}, {33, "02"},
    {34, "1"},          {35, "000000000000"},
};

} // namespace

// Bounds-checked access into kCommands; callers such as caption and line rely on the nullptr to
// return empty results.
const Command *command(int index)
{
    return (index >= 0 && index < kCommandCount) ? &kCommands[index] : nullptr;
}

QString caption(int index)
{
    const Command *c = command(index);
    return c ? QString::fromLatin1(c->caption) : QString();
}

// Commands of Form Caption or Fixed take no parameters, even when a table happens to hold an entry
// for their index.
QList<Param> params(int index)
{
    const Command *c = command(index);
    if (!c || c->form != Form::Parameters)
        return {};
    // The field comes first where a command has both (15: address, then t).
    QList<Param> out;
    // Called with nullptr only to test whether the command has a field; the text itself is not
    // needed here.
    if (fieldText(index, nullptr))
        out << Param::EF;
    for (Param p : {Param::PM, Param::PM1, Param::PM2})
        if (popupDef(p, index))
            out << p;
    return out;
}

const PopupRows *popup(Param array, int index)
{
    const PopupDef *d = popupDef(array, index);
    return d ? &d->rows : nullptr;
}

// Ascending because the loop walks the indexes in order; it costs one table search per command.
QList<int> popupIndexes(Param array)
{
    QList<int> out;
    for (int i = 0; i < kCommandCount; ++i)
        if (popupDef(array, i))
            out << i;
    return out;
}

bool popupEchoes(Param array, int index)
{
    const PopupDef *d = popupDef(array, index);
    return d && d->echoes;
}

bool fieldText(int index, QString *text)
{
    for (const FieldDef &f : kFields) {
        if (f.index == index) {
            if (text)
                *text = QString::fromLatin1(f.text);
            return true;
        }
    }
    return false;
}

// kFields is written in ascending order already; the sort keeps the ascending promise if entries
// are added out of order.
QList<int> fieldIndexes()
{
    QList<int> out;
    for (const FieldDef &f : kFields)
        out << f.index;
    std::sort(out.begin(), out.end());
    return out;
}

// Example for command 21 (PM, PM1, PM2) with rows "9600", "N: NONE" and "1" selected: "AT+BTUART,"
// then "9600", ",N", ",1", giving "AT+BTUART,9600,N,1" and then gEOM. Command 15 puts its field
// before PM1: "AT+BTSCAN,0123456789,0".
QByteArray line(int index, const Values &values)
{
    const Command *c = command(index);
    if (!c)
        return {};
    QByteArray out;
    // A Fixed command ignores every value and sends its fixed text.
    if (c->form == Form::Fixed) {
        out = c->fixed;
    } else {
        out = c->caption;
        // The comma goes only between parameters; the separator after the command text is already
        // part of captions such as "AT+BTLPM," or "AT+BTNAME=".
        bool first = true;
        for (Param p : params(index)) {
            if (!first)
                out += ',';
            first = false;
            switch (p) {
            case Param::PM:
                out += InputText::rowValue(values.pm).toLatin1();
                break;
            case Param::PM1:
                out += InputText::rowValue(values.pm1).toLatin1();
                break;
            case Param::PM2:
                out += InputText::rowValue(values.pm2).toLatin1();
                break;
            case Param::EF:
                out += values.ef.toLatin1();
                break;
            }
        }
    }
    // Every line, Fixed or not, ends with Module1::gEOM.
    return out + Module1::gEOM;
}

// Example: label "X=3" with code "5" gives "X=5"; label "X" with code "5" gives "X=5" as well.
// Only the first "=" is looked for, so anything after it is replaced.
QString echoLabel(const QString &labelText, const QString &code)
{
    const qsizetype eq = labelText.indexOf(QLatin1Char('='));
    return (eq < 0 ? labelText : labelText.left(eq)) + QLatin1Char('=') + code;
}

} // namespace Fb155
