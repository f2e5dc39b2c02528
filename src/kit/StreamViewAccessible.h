#pragma once
// What a screen reader sees of a stream view: an editable text (one line for
// a kt::LineField, several for the others) whose offsets are those of the
// exact text, and the events that tell it of each edit, caret move and
// selection change, as Qt's own text fields send them.

#include <QString>
#include <vector>

class QAccessibleEvent;

namespace kt {

class StreamView;

// Registers the stream views' accessible interface (once; later calls do nothing).
void installStreamViewAccessible();

// Where the stream views' accessibility events go: to Qt (and through it to
// the assistive technology) while one listens, else nowhere. A recorder set
// here (a test, a tool) gets every event instead, listening or not; nullptr
// puts Qt back.
using AccessibleEventRecorder = void (*)(QAccessibleEvent *event);
void setAccessibleEventRecorder(AccessibleEventRecorder recorder);

// A stream view's accessibility events. The view reports each change of its
// text before it makes it and calls textChanged() once its rows, caret and
// selection follow the new text; each text event carries only the text that
// changed. While nobody listens this keeps two numbers and nothing else.
class StreamViewEvents {
public:
    // Whether anyone takes the events now.
    static bool listening();

    // `length` characters of `text` at `at` are about to become `inserted`.
    void replacing(const QString &text, qsizetype at, qsizetype length, const QString &inserted);
    // The first `count` characters of `text` are about to go and `appended`
    // to follow the rest.
    void trimmingAndAppending(const QString &text, qsizetype count, const QString &appended);
    // The text changed (rows, caret and selection follow it): sends the
    // text events noted since the last call, then a caret and a selection
    // event where they moved.
    void textChanged(StreamView *view);
    // The caret or the selection may have moved: sends their events, unless
    // an edit is under way (they follow its text event).
    void caretMoved(StreamView *view);

    // Holds the caret and selection events back while it lives (the
    // steps of one move), then sends them once.
    class Hold {
    public:
        Hold(StreamViewEvents &events, StreamView *view)
            : mEvents(events)
            , mView(view)
        {
            ++mEvents.mHeld;
        }
        ~Hold()
        {
            --mEvents.mHeld;
            mEvents.caretMoved(mView);
        }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        StreamViewEvents &mEvents;
        StreamView *mView;
    };

private:
    struct Change {
        qsizetype at = 0;
        QString removed;
        QString inserted;
    };
    std::vector<Change> mPending;
    int mCaret = 0;
    int mSelStart = 0;
    int mSelEnd = 0;
    int mHeld = 0;
};

} // namespace kt
