#pragma once
// Checks any window test can run over a whole window.

#include <QStringList>

class QWidget;

namespace kt::test {

// Every label and check box of the window (hidden ones included) whose text,
// in the control's own font, is wider than the box the control gives it: the
// label's contents less its margins, the check box's text area right of its
// indicator. A word-wrapping label's lines must fit the box's height. Push
// button captions must fit the style's contents box; bevel button captions
// and the selected rows of popups (but an arrow-only one) must fit beside
// their drop-down arrows. One
// line per clipped text: "Name \"text\": needs N px, has M px". Empty when
// every text fits.
QStringList clippedTexts(const QWidget *window);

} // namespace kt::test
