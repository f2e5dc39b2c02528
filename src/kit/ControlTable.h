#pragma once
// Windows whose controls are rows of a table: one row per control, in
// creation order (which is also the tab order).
//
//   constexpr kt::ControlRow kRows[] = {
//       //  kind                     name      index  left top  w   h   locks    size  text
//       {kt::ControlKind::PushButton, "SendPB", -1, {560, 545, 80, 20}, lock::R, 0, "Send"},
//       ...
//   };
//   kt::addControls(this, kRows, [this](const kt::ControlRow &row, QWidget *c) {
//       ... the window's own design-time values, then the row's handlers
//   });

#include "kit/Window.h"

#include <QRect>
#include <functional>
#include <span>

namespace kt {

enum class ControlKind { TextField, PushButton, BevelButton, CheckBox, PopupMenu, Label, Separator };

// Looks of a label row; they combine.
namespace look {
constexpr unsigned Plain = 0;
constexpr unsigned Bold = 1;
constexpr unsigned Underline = 2;
constexpr unsigned AlignRight = 4;
constexpr unsigned Wrapped = 8; // word wrap from the top left, on its own background
constexpr unsigned Widens = 16; // a text wider than the box widens the box to the right
} // namespace look

struct ControlRow {
    ControlKind kind;
    const char *name;
    int index;  // array index; -1 for a single control
    QRect rect; // on the window's content area
    unsigned locks = lock::None;
    int textSize = 0;
    const char *text = nullptr; // Latin-1: a field's text, a button's or check
                                // box's caption, a label's text; none: not set
    unsigned looks = look::Plain;
};

// Makes the controls of `rows` on `window`, one after the other. Each is
// placed with its locked edges and text size and given its row's text and
// looks (a separator taller than wide is vertical); then `finish` gets the
// row and the control, for the window's own design-time values and handlers,
// before the next control is made.
void addControls(Window *window, std::span<const ControlRow> rows,
                 const std::function<void(const ControlRow &, QWidget *)> &finish = {});

} // namespace kt
