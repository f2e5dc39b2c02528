#pragma once
// Single-instance windows: one open window of a class at a time.
//
//   BinDecHexWin *BinDecHexWin::instance() { return kt::SingleInstance<BinDecHexWin>::get(); }
//
// get() returns the open window of class W, else makes a new one with
// `new W()`, which builds it from its design-time contents (and shows it
// when its layout says visible). A kt::Window deletes itself when closed
// (WA_DeleteOnClose) and reports isClosed() from the moment it closed, so
// after a close the next get() makes a fresh window. current() returns the
// open window or nullptr, without making one.

#include <QPointer>

namespace kt {

template<class W>
class SingleInstance {
public:
    static W *get()
    {
        if (W *w = current())
            return w;
        W *w = new W();
        sWindow = w;
        return w;
    }
    static W *current()
    {
        W *w = sWindow.data();
        return (w && !w->isClosed()) ? w : nullptr;
    }

private:
    static inline QPointer<W> sWindow;
};

} // namespace kt
