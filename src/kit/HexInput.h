#pragma once
// The TextChange handler of a hex input field (the terminal's hex send
// field, the RBT-001 data field), by the rule of InputText::filterHexField.

#include "base/InputText.h"
#include "kit/Beep.h"

namespace kt {

// True when the field's text is hex input throughout. Otherwise the field
// gets the cleaned text back (only the refused characters gone, each from
// where it stood), its caret at the same number (not moved for the removed
// characters), and the system beeps once. An edit of which nothing it put
// in is kept (a refused key, alone or over a selection) is refused whole:
// the field keeps its text, selection and caret. The refused edit leaves
// the undo history as it was before it, with what it kept as a step of its
// own (refuseEdit: nothing refused comes back by an undo). Putting the text
// back raises the field's TextChange again, so the caller's handler runs
// once more on the text the field then holds, which it takes, before this
// returns false. `before` is the text the field last took (what the edit
// changed).
template<class Field>
bool takeHexInput(Field *field, const QString &before)
{
    const InputText::HexFieldPass pass = InputText::filterHexField(field->Text(), before);
    if (pass.accepted)
        return true;
    const int caret = field->SelStart();
    field->refuseEdit(pass.text, caret, pass.putInNothing);
    kt::beep();
    return false;
}

// The same for a field whose owner keeps no copy of the text it took: this
// keeps it.
class HexInput {
public:
    template<class Field>
    bool take(Field *field)
    {
        if (!takeHexInput(field, mTaken))
            return false;
        mTaken = field->Text();
        return true;
    }
    const QString &taken() const { return mTaken; }

private:
    QString mTaken;
};

} // namespace kt
