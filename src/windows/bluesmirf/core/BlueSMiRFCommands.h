#pragma once
// The BlueSMiRF modem's command set as the BlueSMiRF window sends it: one
// entry per command button, with the caption the button shows, the command
// text that goes on the line, its help tag, the controls its value is read
// from and whether CR LF ends the line. Lines are always built from this
// table, never from a button's displayed text: the captions "＆" and "G＆"
// show a full-width ampersand (U+FF06) while the line carries a plain "&".
//
// Values:
//  - a popup's value is the text of its chosen row before the first ":"
//    ("0: disable" gives "0"), the whole row when it has no colon ("19.2");
//  - some popups give their whole row ("CRLF" of "P,", the baud rate of
//    "U,");
//  - a field's value is its text as typed: nothing is trimmed, validated or
//    converted, and an empty field gives the command and the line end alone.
// Nothing is put between a command and its value; the one command with two
// values ("U,") puts "," between them.
//
// Bytes are bytes: a value typed into a field goes out as Latin-1, one byte
// per character.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace BlueSMiRFCommands {

// How a value is taken from its control's text.
enum class Take {
    Whole,       // the whole text (a field, or a popup whose row is the value)
    BeforeColon, // a popup row up to its first ":", the whole row without one
};

// One value of a command: the window's control (name and array index, -1
// for a single control) whose text is read when the button is pressed.
struct ValuePart {
    const char *control;
    int index;
    Take take;
};

struct Command {
    const char *array; // the button: "ActBB", "SetBB", "GetBB" (arrays) or "ChgBB"
    int index;         // the member's index, -1 for the single button ChgBB
    QString caption;   // what the button shows
    QByteArray text;   // what goes on the line in its place
    QString helpTag;   // empty: none
    QList<ValuePart> values;
    bool lineEnd; // CR LF (Module1::gEOW) after the values
};

// Every command button of the window: ActBB 0 to 16, SetBB 0 to 22, GetBB 0
// to 8 and ChgBB, in that order.
const QList<Command> &commands();
// The command of a button, nullptr when the window has no such button.
const Command *find(const QString &array, int index);

// The line of a command, from the current texts of its value controls (one
// text per ValuePart, in order; missing texts count as empty): the command
// text, the values (joined by "," when there are two), then the line end
// when the command has one.
QByteArray line(const Command &command, const QStringList &valueTexts);

// The free-text line: the text exactly as typed, nothing added.
QByteArray freeTextLine(const QString &text);

// --- popup rows -------------------------------------------------------------
// The row lists of the window's popups are kept as the designer stored them:
// one text with the rows separated by CR. A stored list that ends with a line
// end (that of PopupMenu13 does) has no empty row behind it.
QStringList storedRows(const QString &stored);

struct PopupRows {
    const char *control; // popup name
    int index;           // array index, -1 for a single popup
    QStringList rows;
    int initialRow; // chosen at creation (ListIndex)
};
// The rows and start selection of every popup of the window.
const QList<PopupRows> &popups();
// Those of one popup, nullptr when the window has no such popup.
const PopupRows *findPopup(const QString &control, int index);

} // namespace BlueSMiRFCommands
