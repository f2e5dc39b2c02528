#pragma once
// The mouse as the platform delivers it, for the tests that set the
// program's fields beside Qt's: each press, move and release goes through
// qt_handleMouseEvent to a window, with a clock of the test's own as the
// events' time, so that Qt itself decides what is a double-click (by time,
// distance and button) and both fields get the same event sequence.
//
// A step "well after" the previous one moves the clock on far past the
// double-click interval; the widgets time their triple-clicks by the real
// clock, so where one could still count a press near its last double-click
// into a triple-click, the step waits that out in real time too: the
// interval from when the widgets took the double-click, and then until the
// timers Qt's fields count it by have gone off. A "fast"
// step follows the previous one inside the interval by both clocks; when
// the machine was too busy for that, timely() turns false and what the
// step did proves nothing.

#include <QElapsedTimer>
#include <QEvent>
#include <QPoint>
#include <QTimer>
#include <Qt>

class QWidget;

namespace kt::test {

class PlatformMouse {
public:
    // Mouse events to `window` (a top-level widget, shown).
    explicit PlatformMouse(QWidget *window);

    // The double-click interval the tests give Qt (and so the program).
    static void setDoubleClickInterval(int ms);
    static int doubleClickInterval();

    void event(QEvent::Type type, QPoint windowPoint, Qt::MouseButtons buttons, Qt::MouseButton button,
               Qt::KeyboardModifiers mods = {});
    // Starts a mouse step at `windowPoint`: `fast` inside the double-click
    // interval after the previous one, else well after it.
    void begin(bool fast, QPoint windowPoint);
    void moveTo(QPoint windowPoint, Qt::MouseButtons held, Qt::KeyboardModifiers mods = {});
    // `times` clicks at one point, inside the interval one after the other.
    void click(QPoint windowPoint, Qt::MouseButton button, Qt::KeyboardModifiers mods, int times = 1);
    // `clicksBefore` clicks at `from`, then the button pressed there and
    // held to `to` (a drag, a double- or a triple-click drag). A drag of
    // selected text that Qt starts is cancelled (there is no drop target).
    void drag(QPoint from, QPoint to, int clicksBefore = 0);
    void press(QPoint windowPoint, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});
    void release(QPoint windowPoint, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {});

    // Every fast step so far came inside the interval in real time.
    bool timely() const { return mTimely; }
    // Real time spent waiting out triple-click intervals, over all mice.
    static qint64 &waited();

private:
    // The clock on inside the interval, for the next press.
    void follow(QPoint windowPoint);

    QWidget *mWindow;
    QElapsedTimer mLast; // the last event, in real time
    ulong mBorn = 0;     // the events' clock when this mouse began
    ulong mSettled = 0;  // the double-click (its time) a step waited out
    bool mTimely = true;
    QTimer mDragCancel;
};

} // namespace kt::test
