#pragma once
// What assistive technology is told about the windows' controls beyond what
// Qt tells by itself.

#include <QString>

class QWidget;

namespace kt {

class BevelButton;
class Label;

// Names `field` after the label beside it, as a screen reader user knows it:
// the label's text without its closing colon ("Start Address:" gives
// "Start Address").
void nameAfter(QWidget *field, const Label *label);

// Names `field` after a caption shown beside it (that of a button acting on
// the field), without a closing ":", "," or "=" ("SN," gives "SN").
void nameAfter(QWidget *field, const QString &caption);

// Names `field` after the command button that sends it, by the button's
// caption; the button's tooltip, when it has one, describes the field too.
void nameAfter(QWidget *field, const BevelButton *button);

// Leaves `w`, and all it holds, out of what assistive technology is offered
// of its parent; nothing else about it changes. For a control that is never
// seen but lies among the shown ones (a screen reader would offer it as one
// of them). The parent is a plain QWidget (a window's content), and this is
// called before the window is shown.
void hideFromAssistiveTechnology(QWidget *w);

} // namespace kt
