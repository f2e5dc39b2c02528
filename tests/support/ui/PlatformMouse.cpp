#include "support/ui/PlatformMouse.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDrag>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace kt::test {

namespace {

// The events' time: one clock for every window, as the platform keeps one.
ulong &clock()
{
    static ulong t = 1000000;
    return t;
}

// Every double-click the widgets get, with where (in its window) and when:
// a later press near it, while a widget may still count it into a
// triple-click, has to wait until none does.
class DoubleClickWatch : public QObject {
public:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonDblClick && o->isWidgetType()) {
            auto *w = static_cast<QWidget *>(o);
            at.start();
            stamp = static_cast<QMouseEvent *>(e)->timestamp();
            point = w->mapTo(w->window(), static_cast<QMouseEvent *>(e)->position().toPoint());
            widget = w;
            ++count;
        }
        return false;
    }
    QElapsedTimer at;
    ulong stamp = 0; // by the events' clock
    QPoint point;
    QPointer<QWidget> widget; // the widget that took it
    // The timers of Qt's own fields that count a triple-click while they run
    // (they end only once their event has been taken), as the double-click
    // left them.
    struct Timer {
        QPointer<QObject> owner;
        int id;
    };
    std::vector<Timer> timers;
    int count = 0;
};

// Timers running the double-click interval on `w` and up to its window,
// and on the helper objects these own (a text edit's control).
std::vector<DoubleClickWatch::Timer> doubleClickTimers(QWidget *w)
{
    std::vector<DoubleClickWatch::Timer> found;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return found;
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    for (QWidget *p = w; p; p = p->isWindow() ? nullptr : p->parentWidget()) {
        QList<QObject *> owners{p};
        for (QObject *c : p->children())
            if (!c->isWidgetType())
                owners << c;
        for (QObject *o : owners)
            for (const QAbstractEventDispatcher::TimerInfo &t : dispatcher->registeredTimers(o))
                if (t.interval == interval)
                    found.push_back({o, t.timerId});
    }
    return found;
}

bool running(const DoubleClickWatch::Timer &t)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!t.owner || !dispatcher)
        return false;
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    for (const QAbstractEventDispatcher::TimerInfo &i : dispatcher->registeredTimers(t.owner))
        if (i.timerId == t.id && i.interval == interval)
            return true;
    return false;
}

DoubleClickWatch &doubleClicks()
{
    static DoubleClickWatch *w = [] {
        auto *watch = new DoubleClickWatch;
        qApp->installEventFilter(watch);
        return watch;
    }();
    return *w;
}

} // namespace

PlatformMouse::PlatformMouse(QWidget *window)
    : mWindow(window)
{
    doubleClicks();
    // Nothing before counts into a click of this one.
    clock() += 10 * doubleClickInterval();
    mBorn = clock();
    mDragCancel.setSingleShot(true);
    mDragCancel.setInterval(0);
    QObject::connect(&mDragCancel, &QTimer::timeout, [] { QDrag::cancel(); });
}

void PlatformMouse::setDoubleClickInterval(int ms)
{
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(ms);
}

int PlatformMouse::doubleClickInterval()
{
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

qint64 &PlatformMouse::waited()
{
    static qint64 ms = 0;
    return ms;
}

void PlatformMouse::event(QEvent::Type type, QPoint windowPoint, Qt::MouseButtons buttons, Qt::MouseButton button,
                          Qt::KeyboardModifiers mods)
{
    QWindow *w = mWindow->windowHandle();
    DoubleClickWatch &d = doubleClicks();
    const int doubleClicksBefore = d.count;
    qt_handleMouseEvent(w, QPointF(windowPoint), QPointF(w->mapToGlobal(windowPoint)), buttons, button, type, mods,
                        int(clock()));
    if (d.count != doubleClicksBefore) {
        // The event is delivered when this returns, and the widgets count
        // its interval from when they took it: so does the watch.
        d.at.start();
        d.timers = d.widget ? doubleClickTimers(d.widget) : std::vector<DoubleClickWatch::Timer>{};
    }
    clock() += 5;
    mLast.start();
}

void PlatformMouse::begin(bool fast, QPoint windowPoint)
{
    const int interval = doubleClickInterval();
    if (fast) {
        follow(windowPoint);
        return;
    }
    clock() += 3 * interval;
    const DoubleClickWatch &d = doubleClicks();
    if (d.at.isValid() && (windowPoint - d.point).manhattanLength() < QApplication::startDragDistance() + 2) {
        // A little more: the widgets' timers may come late on a busy
        // machine, and go off only when events are next taken.
        const qint64 left = interval + 30 - d.at.elapsed();
        if (left > 0) {
            QTest::qWait(int(left));
            QCoreApplication::processEvents();
            waited() += left;
        }
        // A timer whose event has not been taken yet still counts a press
        // into a triple-click, however long ago it was due.
        QElapsedTimer late;
        late.start();
        while (std::any_of(d.timers.begin(), d.timers.end(), running) && late.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        mSettled = d.stamp;
    }
}

void PlatformMouse::follow(QPoint windowPoint)
{
    const int interval = doubleClickInterval();
    clock() += interval / 4;
    // A press that came too late for the widgets' triple-click timing (a
    // machine too busy) proves nothing: too late after the last event, or,
    // where it is meant to fall inside the interval of a double-click near
    // it, too late after that double-click (a drag in between may have
    // taken long). One of this mouse's double-clicks that an earlier step
    // waited out is meant to be over.
    if (mLast.isValid() && mLast.elapsed() > interval * 7 / 10)
        mTimely = false;
    const DoubleClickWatch &d = doubleClicks();
    if (d.at.isValid() && d.stamp > mBorn && d.stamp != mSettled
        && (windowPoint - d.point).manhattanLength() < QApplication::startDragDistance() + 2
        && d.at.elapsed() > interval * 7 / 10)
        mTimely = false;
}

void PlatformMouse::moveTo(QPoint windowPoint, Qt::MouseButtons held, Qt::KeyboardModifiers mods)
{
    event(QEvent::MouseMove, windowPoint, held, Qt::NoButton, mods);
}

void PlatformMouse::press(QPoint windowPoint, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    event(QEvent::MouseButtonPress, windowPoint, button, button, mods);
}

void PlatformMouse::release(QPoint windowPoint, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    event(QEvent::MouseButtonRelease, windowPoint, Qt::NoButton, button, mods);
}

void PlatformMouse::click(QPoint windowPoint, Qt::MouseButton button, Qt::KeyboardModifiers mods, int times)
{
    moveTo(windowPoint, Qt::NoButton, mods);
    for (int i = 0; i < times; ++i) {
        if (i > 0)
            follow(windowPoint);
        press(windowPoint, button, mods);
        release(windowPoint, button, mods);
    }
}

void PlatformMouse::drag(QPoint from, QPoint to, int clicksBefore)
{
    moveTo(from, Qt::NoButton);
    for (int i = 0; i < clicksBefore; ++i) {
        press(from);
        release(from);
        follow(from);
    }
    press(from);
    mDragCancel.start();
    for (int i = 1; i <= 4; ++i)
        moveTo(from + (to - from) * i / 4, Qt::LeftButton);
    release(to);
    mDragCancel.stop();
}

} // namespace kt::test
