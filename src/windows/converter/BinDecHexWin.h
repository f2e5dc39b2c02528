#pragma once
// The number-base converter: seven rows, each a field with a button to its
// right. Pressing a row's button reads that row's field and rewrites every
// other field: binary, decimal and hexadecimal of the value and of the value
// with its low eight bits inverted ("rvrs"), or, from the "ASCII" row, the
// hexadecimal codes of the text's bytes and of the inverted bytes. The window
// sends nothing, stores nothing; one is open at a time.

#include "kit/Kit.h"

class BinDecHexWin : public kt::Window {
    Q_OBJECT
public:
    // The open converter, else a new one with all fields empty (shown when
    // made). Both openers, Utility > "Bin Dec Hex Ascii..." and a terminal's
    // "2/10/16" button, come through here and then bring it to the front.
    static BinDecHexWin *instance();
    // The open converter, or nullptr; makes none.
    static BinDecHexWin *current();

    BinDecHexWin();

    // Members of the two control arrays, nullptr outside 0..6.
    kt::TextField *CnvEF(int index) const;
    kt::PushButton *CnvPB(int index) const;

    // Converts from the field of row `index` (the pressed button's row).
    void CnvPB_Action(int index);

    // File > Close while the converter is in front: closes it, handled.
    bool _FileClose_Action();

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void AddMenuHandlers();
};
