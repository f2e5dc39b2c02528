#pragma once
// The platform kit: the framework behaviours the program's windows rely on
// that Qt does not give as such. Include this one header in a window.
//
//   Window.h         window base: layout tables, locked edges, controls by
//                    name and index, Open handlers, menu handlers, showModal
//   SingleInstance.h the open window of a class, else a new one
//   ControlArray.h   control arrays with one handler receiving the index
//   ControlTable.h   controls made from the rows of a table
//   PopupMenu.h      popups with ListIndex -1, quiet filling, Change on set
//   Controls.h       BevelButton, PushButton, CheckBox, Label, Separator,
//                    Canvas, text sizes
//   EditField.h      exact-text multi-line view, one-line field
//   StreamView.h     a terminal's receive stream: exact text, rows drawn
//                    as they come; the long fields built on it
//   EditModel.h      the long fields' editing rules, apart from any widget
//   Listbox.h        rows of cells with headings, single selection, models
//   MenuHost.h       the shared menu bar hook and the contextual Edit menu
//   Localized.h      kt::localized("Class.kName", "English")
//   Beep.h           kt::beep(), counted
//   HexInput.h       kt::takeHexInput(field, taken): a hex field's TextChange filter
//   Accessibility.h  fields named after their labels, never-seen controls
//                    left out of what a screen reader is offered

#include "kit/Accessibility.h"
#include "kit/Beep.h"
#include "kit/ControlArray.h"
#include "kit/ControlTable.h"
#include "kit/Controls.h"
#include "kit/EditField.h"
#include "kit/HexInput.h"
#include "kit/Listbox.h"
#include "kit/Localized.h"
#include "kit/MenuHost.h"
#include "kit/PopupMenu.h"
#include "kit/SingleInstance.h"
#include "kit/StreamView.h"
#include "kit/Window.h"
