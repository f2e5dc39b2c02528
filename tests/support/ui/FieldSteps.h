#pragma once
// The steps the two field comparisons (tst_field_parity's table and
// tst_field_random's sequences) share, written once. The field stands in a
// window between two line edits that take the focus before and after it:
//   clip:TEXT   TEXT on the clipboard
//   psel:TEXT   TEXT as the primary selection
//   ime:TEXT    an input method commits TEXT in the field (a dead key or a
//               compose sequence, over the selection as typing is)
//   tabin       the focus taken by the field before, then given back by Tab
//   tabout      the focus on to the field after it, as Tab takes it there
//   back        Shift+Tab into the field from the one after it
//   out         a click into the field after it

#include <QString>

class QLineEdit;
class QWidget;

namespace kt::test {

class PlatformMouse;

struct FieldNeighbours {
    QWidget *window = nullptr; // the window the mouse clicks in
    QWidget *field = nullptr;  // what takes the keys and the input method
    QLineEdit *before = nullptr;
    QLineEdit *after = nullptr;
};

// Carries out the step `op` (with its argument, and "+" before it: `fast`,
// inside the double-click interval after the last mouse step); false when
// `op` is none of the shared steps.
bool performSharedStep(const QString &op, const QString &arg, bool fast, const FieldNeighbours &n,
                       PlatformMouse &mouse);

} // namespace kt::test
