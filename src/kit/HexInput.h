#pragma once
// The TextChange handler of a hex input field (the terminal's hex send
// field, the RBT-001 data field), by the rule of InputText::filterHexField.

#include "base/InputText.h"
#include "kit/Beep.h"

namespace kt {

// True when the field's text is hex input throughout. Otherwise the field
// gets the cleaned text back, its caret at the same number (not moved for the
// removed characters), and the system beeps; setting the text raises the
// field's TextChange again, so the caller's handler runs once more on the
// cleaned text (and refuses a stray letter a removal left, with a beep of its
// own) before this returns false.
template<class Field>
bool takeHexInput(Field *field)
{
    const InputText::HexFieldPass pass = InputText::filterHexField(field->Text());
    if (pass.accepted)
        return true;
    const int caret = field->SelStart();
    field->setText(pass.text);
    field->setSelStart(caret);
    kt::beep();
    return false;
}

} // namespace kt
