#pragma once
// What the field tests compare between one of Qt's fields (QLineEdit,
// QPlainTextEdit) and the program's (kt::StreamView: kt::LineField,
// kt::TextArea) after each step: the editing state (text, caret and
// selection, clipboard, primary selection, beeps) and what the field draws.
//
// What is drawn is read from a grab of the field (its own area only) with a
// palette whose colours tell the parts apart: the background, the text, the
// selection of a focused field and the one of a field without the focus. For
// each row in sight its text range and top; for each character in sight the
// pixel column in its middle (where a click parts it from the next one)
// and whether that column shows a selection's colour; and the caret, a
// column of the text colour (or of the colour it inverts) over its row's
// height. The field's own hit test names the character under a pixel and the
// layout it paints with names the rows; the selection and the caret come
// from the pixels alone, so what Qt actually draws is the reference.

#include <QColor>
#include <QString>
#include <limits>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace kt {
class StreamView;
}

namespace kt::test {

// A row in sight: the text positions it holds and its top, in the field's
// coordinates (frame included).
struct DrawnRow {
    int start = 0;
    int end = 0;
    int y = 0;
    int height = 0;
    int inkTop = -1; // a one-row field's: where its text's ink begins
    bool operator==(const DrawnRow &o) const { return start == o.start && end == o.end && y == o.y; }
};

// A character in sight: its text position, the column of its middle and
// how it is drawn there: ' ' plain, 'S' selected in a focused field's
// colours, 's' in an unfocused one's, '?' at the selection's very edge (a
// character too narrow to tell, which is not compared).
struct DrawnChar {
    int pos = 0;
    int x = 0;
    int row = 0;
    char look = ' ';
};

struct DrawnState {
    bool captured = false;
    bool focused = false;
    std::vector<DrawnRow> rows;
    std::vector<DrawnChar> chars;
    int caretX = -1; // the caret's column; -1: no caret drawn
    int caretRow = -1;
    int caretTop = 0; // and the top and height of its column
    int caretHeight = 0;
    int width = 0;  // of the field
    // Where a field of several rows shows them (its viewport, in the field's
    // pixels); -1: a one-row field.
    int viewTop = -1;
    int viewBottom = -1; // past the last pixel row
};

// The colours the fields are given, so that a grab tells the parts apart.
// Every colour a field draws with (and every mix of two of them, as the
// glyphs' edges are) has a blue of 128 or more; a caret that inverts what
// it is drawn over comes out with a blue below that.
struct DrawingColours {
    QColor base{255, 255, 255};
    QColor text{0, 0, 128};
    QColor highlight{40, 90, 210};          // a focused field's selection
    QColor inactiveHighlight{190, 110, 150}; // an unfocused field's
    QColor highlightedText{255, 255, 255};
};
const DrawingColours &drawingColours();
// Sets the colours above on `field`, and a caret that does not blink (for
// the whole program).
void setDrawingPalette(QWidget *field);

DrawnState drawnState(QLineEdit *field);
DrawnState drawnState(QPlainTextEdit *field);
DrawnState drawnState(kt::StreamView *field);
// Whichever of the three `field` is.
DrawnState drawnState(QWidget *field);

// Where what `ours` draws differs from what `qt` draws, in words; empty
// when the two agree. Characters a pixel or two apart, rows in sight at a
// field's very edge and a caret a pixel aside count as the same. A caret
// Qt does not draw in a focused field is one between two blinks (a line
// edit hides it for a moment after a drop, say): ours is not held to it;
// without the focus the carets and the selection's two colours are not
// compared (keys a test sends to a field without the focus leave Qt's
// fields in states no user reaches).
QString drawnDifference(const DrawnState &qt, const DrawnState &ours);
QString describe(const DrawnState &d);

// What is compared after each step.
enum Aspect {
    Text = 1,
    Caret = 2,
    Selection = 4, // the anchor, with the caret the selected range
    Clipboard = 8,
    Primary = 16,
    Beeps = 32,
    InView = 64, // the caret in sight, if only in part (the field scrolled to it)
    Reach = 128, // the step's point exists in the field (a mouse step)
    Drawn = 256, // what the field draws (DrawnState)
};
QString aspectNames(int aspects);

struct FieldState {
    QString text;
    int caret = 0;
    int anchor = 0;
    QString clipboard;
    QString primary;
    int beeps = 0;
    bool inView = true;
    bool reached = true;
    DrawnState drawn;
};

// The state of Qt's field or of the program's (`field` is a QLineEdit, a
// QPlainTextEdit or a kt::StreamView); with `drawn`, what it draws too.
FieldState fieldState(QWidget *field, bool drawn);
// The clipboard, the primary selection and the beeps into `s`.
void addSharedState(FieldState &s);

// The text a long:N step of the field tests pastes into field `field` (H
// the hex send field, R the request field, P the data field): N characters
// of hex pairs (with a line break now and then in the data field) or, in
// the request field, of words.
QString longStepText(int n, char field);

// A text as the messages show it: line breaks and tabs written out, a long
// one shortened in the middle.
QString shown(QString s);
QString describe(const FieldState &s);
// The aspects in which the two states differ.
int differences(const FieldState &qt, const FieldState &ours);

} // namespace kt::test
