#include "kit/StreamViewAccessible.h"

#include "kit/StreamView.h"

#include <QAccessibleWidget>

namespace kt {

namespace {

// What a screen reader sees of a stream view: an editable multi-line text
// whose offsets are those of the exact text.
class StreamViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit StreamViewAccessible(StreamView *v)
        : QAccessibleWidget(v, QAccessible::EditableText)
    {}

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.editable = !view()->isReadOnly();
        s.readOnly = view()->isReadOnly();
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return view()->Text();
        return QAccessibleWidget::text(t);
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && view()->hasSelection()) {
            *startOffset = view()->SelStart();
            *endOffset = view()->SelStart() + view()->SelLength();
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { view()->setSelStart(view()->caretPosition()); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        view()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return view()->caretPosition(); }
    void setCursorPosition(int position) override { view()->setSelStart(position); }
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = view()->Text();
        startOffset = qBound(0, startOffset, int(all.size()));
        endOffset = qBound(startOffset, endOffset, int(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(view()->Text().size()); }
    QRect characterRect(int offset) const override
    {
        const QRect r = view()->characterRect(offset);
        return r.isNull() ? r : QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return view()->characterAt(view()->viewport()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int) override { view()->scrollToCharacter(startIndex); }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    StreamView *view() const { return static_cast<StreamView *>(widget()); }
};

QAccessibleInterface *streamViewAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("kt::StreamView") && object && object->isWidgetType())
        return new StreamViewAccessible(static_cast<StreamView *>(object));
    return nullptr;
}

} // namespace

void installStreamViewAccessible()
{
    static const bool installed = (QAccessible::installFactory(streamViewAccessible), true);
    Q_UNUSED(installed);
}

} // namespace kt
