#pragma once
// The FB155BC panel's command set: 39 commands, each one button, numbered 0
// to 38. A press sends one line: the command's text, the values of the
// parameter controls of the same number joined by ",", then the CR of
// Module1::gEOM. The parameter controls are up to three popups (first,
// second, third parameter) and one text field. A popup contributes the code
// of its selected row: the row's text before its first ":", or the whole
// row when it has none ("M: Master" -> "M", "9600" -> "9600"). A field
// contributes its text exactly as typed (an empty field adds nothing).
//
// Everything the panel sends comes from these tables, never from a button's
// shown caption.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Fb155 {

constexpr int kCommandCount = 39;

// Where a parameter value comes from, by array: the first, second and third
// parameter popups and the text field of the command's row.
enum class Param { PM, PM1, PM2, EF };

// How a command's line is made (then CR):
//   Caption      the command text alone
//   Fixed        a fixed text instead of the command text ("AT&Z")
//   Parameters   the command text, then the values of params(), joined by ","
enum class Form { Caption, Fixed, Parameters };

struct Command {
    const char *caption; // the command text, as the button shows it
    Form form;
    const char *fixed; // the line of a Fixed command, else nullptr
};

// Command i (0..38); nullptr outside.
const Command *command(int index);
// The command text of command i (empty outside 0..38).
QString caption(int index);
// The parameters of command i, in the order its line takes them.
QList<Param> params(int index);

// A popup's rows (row 0 first) and the row selected when the panel is made.
struct PopupRows {
    QStringList rows;
    int initialRow = 0;
};
// The popup of array `array` (PM, PM1 or PM2) for command i; nullptr when
// that command has no such popup.
const PopupRows *popup(Param array, int index);
// Indexes of the commands that have a popup in `array`, ascending.
QList<int> popupIndexes(Param array);

// Whether choosing a row in the popup rewrites the label before it with the
// chosen code (only popups that show no row themselves do).
bool popupEchoes(Param array, int index);

// The design-time text of command i's text field; false when it has none.
bool fieldText(int index, QString *text);
// Indexes of the commands that have a text field, ascending.
QList<int> fieldIndexes();

// The values a line is built from, read at the moment of the press: the
// selected rows' texts of the three popups and the field's text.
struct Values {
    QString pm, pm1, pm2, ef;
};

// The line command i sends, ending with Module1::gEOM. Parameters the
// command does not take are not looked at. Empty for an index outside 0..38.
// Text travels one byte per character (Latin-1).
QByteArray line(int index, const Values &values);

// The echo of a chosen code in the label before a popup: the label's text up
// to its first "=" (all of it when it has none), "=", the code.
QString echoLabel(const QString &labelText, const QString &code);

} // namespace Fb155
