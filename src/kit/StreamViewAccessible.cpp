#include "kit/StreamViewAccessible.h"

#include "kit/StreamView.h"

#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

namespace kt {

namespace {

AccessibleEventRecorder gRecorder = nullptr;

void deliver(QAccessibleEvent &e)
{
    if (gRecorder)
        gRecorder(&e);
    else
        QAccessible::updateAccessibility(&e);
}

// --- text boundaries ------------------------------------------------------------------
//
// The pieces of the exact text a screen reader reads by (characters, words,
// sentences, paragraphs, rows), found by looking only around the offset: a
// field may hold millions of characters.

// A piece [start, end) and where the piece after it begins; start -1: none.
struct Piece {
    qsizetype start = -1;
    qsizetype end = -1;
    qsizetype next = -1;
};

// A sentence is looked for this far on either side of the offset.
constexpr qsizetype kSentenceReach = 4096;

bool isBreak(QChar c)
{
    return RowIndex::isBreak(c);
}

// Offset i moved back onto the start of the character it lies in: the CR of
// a CR LF, the high half of a surrogate pair.
qsizetype characterStart(const QString &t, qsizetype i)
{
    if (i > 0 && i < t.size()
        && ((t.at(i) == QLatin1Char('\n') && t.at(i - 1) == QLatin1Char('\r'))
            || (t.at(i).isLowSurrogate() && t.at(i - 1).isHighSurrogate())))
        return i - 1;
    return i;
}

Piece characterAt(const QString &t, qsizetype i)
{
    const qsizetype start = characterStart(t, i);
    qsizetype end = start + 1;
    if (end < t.size()
        && ((t.at(start) == QLatin1Char('\r') && t.at(end) == QLatin1Char('\n'))
            || (t.at(start).isHighSurrogate() && t.at(end).isLowSurrogate())))
        ++end;
    return {start, end, end};
}

// Words and the runs between them (blanks, punctuation, line breaks).
Piece wordAt(const QString &t, qsizetype i)
{
    auto isWord = [&](qsizetype k) {
        const QChar c = t.at(k);
        return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
    };
    const bool word = isWord(i);
    qsizetype start = i;
    qsizetype end = i + 1;
    while (start > 0 && isWord(start - 1) == word)
        --start;
    while (end < t.size() && isWord(end) == word)
        ++end;
    return {start, end, end};
}

// The text between line breaks (a line break belongs to the paragraph it ends).
Piece paragraphAt(const QString &t, qsizetype i)
{
    i = characterStart(t, i);
    qsizetype start = i;
    while (start > 0 && !isBreak(t.at(start - 1)))
        --start;
    qsizetype end = i;
    while (end < t.size() && !isBreak(t.at(end)))
        ++end;
    const qsizetype next = characterAt(t, end).end;
    return {start, end, qMin(next, t.size())};
}

Piece sentenceAt(const QString &t, qsizetype i)
{
    const Piece p = paragraphAt(t, i);
    if (p.start == p.end)
        return p;
    const qsizetype from = qMax(p.start, i - kSentenceReach);
    const qsizetype to = qMin(p.end, i + kSentenceReach);
    const qsizetype at = qMin(i, p.end - 1) - from;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, t.constData() + from, to - from);
    finder.setPosition(at);
    qsizetype start = finder.isAtBoundary() ? at : finder.toPreviousBoundary();
    finder.setPosition(at);
    qsizetype end = finder.toNextBoundary();
    start = start < 0 ? 0 : start;
    end = end < 0 ? to - from : end;
    return {from + start, from + end, from + end < p.end ? from + end : p.next};
}

// A row as the view shows it (the paragraphs while its rows wait).
Piece rowAt(const StreamView *v, const QString &t, qsizetype i)
{
    if (!v->isViewCurrent())
        return paragraphAt(t, i);
    const RowIndex &rows = v->rows();
    const int row = rows.rowOf(i);
    const qsizetype next = row + 1 < rows.count() ? rows.start(row + 1) : t.size();
    return {rows.start(row), rows.textEnd(t, row), next};
}

Piece pieceAt(const StreamView *v, const QString &t, qsizetype i, QAccessible::TextBoundaryType type)
{
    switch (type) {
    case QAccessible::CharBoundary:
        return characterAt(t, i);
    case QAccessible::WordBoundary:
        return wordAt(t, i);
    case QAccessible::SentenceBoundary:
        return sentenceAt(t, i);
    case QAccessible::ParagraphBoundary:
        return paragraphAt(t, i);
    case QAccessible::LineBoundary:
        return rowAt(v, t, i);
    case QAccessible::NoBoundary:
        break;
    }
    return {0, t.size(), t.size()};
}

// What a screen reader sees of a stream view: an editable text whose offsets
// are those of the exact text.
class StreamViewAccessible : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    explicit StreamViewAccessible(StreamView *v)
        : QAccessibleWidget(v, QAccessible::EditableText)
    {}

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = !view()->isSingleLine();
        s.editable = !view()->isReadOnly();
        s.readOnly = view()->isReadOnly();
        s.selectableText = true;
        return s;
    }

    // A one-line field has no parts of its own to show, as a line edit.
    int childCount() const override { return view()->isSingleLine() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface *child(int index) const override
    {
        return view()->isSingleLine() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return view()->isSingleLine() ? -1 : QAccessibleWidget::indexOfChild(child);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return view()->Text();
        return QAccessibleWidget::text(t);
    }

    // --- selection and caret
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && view()->hasSelection()) {
            *startOffset = view()->SelStart();
            *endOffset = view()->SelStart() + view()->SelLength();
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    // One selection at most: a new one takes the place of the old.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            view()->setSelStart(view()->caretPosition());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            view()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return view()->caretPosition(); }
    void setCursorPosition(int position) override { view()->setSelStart(position); }

    // --- text
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = view()->Text();
        startOffset = qBound(0, startOffset, int(all.size()));
        endOffset = qBound(startOffset, endOffset, int(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(view()->Text().size()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                         int *endOffset) const override
    {
        const QString t = view()->Text();
        return answer(t, at(t, offset, type), startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                             int *endOffset) const override
    {
        const QString t = view()->Text();
        Piece p = at(t, offset, type);
        if (type == QAccessible::CharBoundary && offset == t.size())
            p = {offset, offset, offset}; // the end: the character before it
        return answer(t, p.start > 0 ? at(t, int(p.start - 1), type) : Piece(), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                            int *endOffset) const override
    {
        const QString t = view()->Text();
        const Piece p = at(t, offset, type);
        const bool more = p.start >= 0 && p.next < t.size();
        return answer(t, more ? at(t, int(p.next), type) : Piece(), startOffset, endOffset);
    }

    // --- geometry
    QRect characterRect(int offset) const override
    {
        const QRect r = view()->characterRect(offset);
        return r.isNull() ? r : QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint p = view()->viewport()->mapFromGlobal(point);
        // Outside a field of several rows: no character (a line edit takes
        // the nearest one, as the field does for a click).
        if (!view()->isSingleLine() && !view()->viewport()->rect().contains(p))
            return -1;
        return view()->characterAt(p);
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        view()->scrollToCharacter(endIndex);
        view()->scrollToCharacter(startIndex);
    }
    // The one font and alignment the whole text is drawn in.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        const int count = characterCount();
        if (offset < 0 || offset > count) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        *startOffset = 0;
        *endOffset = count;
        const QFont f = view()->font();
        const QString size = f.pointSizeF() > 0 ? QString::number(f.pointSizeF()) + QLatin1String("pt")
                                                : QString::number(f.pixelSize()) + QLatin1String("px");
        return QStringLiteral("font-family:\"%1\";font-size:%2;font-weight:%3;font-style:%4;"
                              "text-position:baseline;text-align:left;")
            .arg(f.family(), size, f.bold() ? QStringLiteral("bold") : QStringLiteral("normal"),
                 f.italic() ? QStringLiteral("italic") : QStringLiteral("normal"));
    }

    // --- editing, as typing or a paste would do it (the field's filter sees
    // each change, Undo takes it back)
    void insertText(int offset, const QString &text) override { view()->replaceRange(offset, offset, text); }
    void deleteText(int startOffset, int endOffset) override
    {
        view()->replaceRange(startOffset, endOffset, QString());
    }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        view()->replaceRange(startOffset, endOffset, text);
    }

private:
    StreamView *view() const { return static_cast<StreamView *>(widget()); }

    // The piece at `offset`; the end of the text counts as its last
    // character, except for a character itself.
    Piece at(const QString &t, int offset, QAccessible::TextBoundaryType type) const
    {
        if (offset < 0 || offset > t.size() || t.isEmpty())
            return {};
        if (offset == t.size()) {
            if (type == QAccessible::CharBoundary)
                return {};
            --offset;
        }
        return pieceAt(view(), t, offset, type);
    }

    static QString answer(const QString &t, const Piece &p, int *startOffset, int *endOffset)
    {
        *startOffset = int(p.start);
        *endOffset = int(p.end);
        return p.start < 0 ? QString() : t.mid(p.start, p.end - p.start);
    }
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

void setAccessibleEventRecorder(AccessibleEventRecorder recorder)
{
    gRecorder = recorder;
}

// --- events -----------------------------------------------------------------------------

bool StreamViewEvents::listening()
{
    return gRecorder || QAccessible::isActive();
}

void StreamViewEvents::replacing(const QString &text, qsizetype at, qsizetype length, const QString &inserted)
{
    if (listening() && (length > 0 || !inserted.isEmpty()))
        mPending.push_back({at, text.mid(at, length), inserted});
}

void StreamViewEvents::trimmingAndAppending(const QString &text, qsizetype count, const QString &appended)
{
    if (!listening())
        return;
    if (count > 0)
        mPending.push_back({0, text.left(count), QString()});
    if (!appended.isEmpty())
        mPending.push_back({text.size() - count, QString(), appended});
}

void StreamViewEvents::textChanged(StreamView *view)
{
    std::vector<Change> changes;
    changes.swap(mPending);
    if (listening()) {
        for (const Change &c : changes) {
            if (c.removed.isEmpty()) {
                QAccessibleTextInsertEvent e(view, int(c.at), c.inserted);
                deliver(e);
            } else if (c.inserted.isEmpty()) {
                QAccessibleTextRemoveEvent e(view, int(c.at), c.removed);
                deliver(e);
            } else {
                QAccessibleTextUpdateEvent e(view, int(c.at), c.removed, c.inserted);
                deliver(e);
            }
        }
    }
    caretMoved(view);
}

void StreamViewEvents::caretMoved(StreamView *view)
{
    if (!mPending.empty() || mHeld > 0)
        return;
    const int caret = view->caretPosition();
    const int selStart = view->SelStart();
    const int selEnd = selStart + view->SelLength();
    const bool caretMoved = caret != mCaret;
    // Without a selection before or after, a caret move changes none.
    const bool selectionChanged = (mSelStart != mSelEnd || selStart != selEnd)
        && (selStart != mSelStart || selEnd != mSelEnd);
    mCaret = caret;
    mSelStart = selStart;
    mSelEnd = selEnd;
    if (!listening())
        return;
    if (caretMoved) {
        QAccessibleTextCursorEvent e(view, caret);
        deliver(e);
    }
    if (selectionChanged) {
        QAccessibleTextSelectionEvent e(view, selStart, selEnd);
        e.setCursorPosition(caret);
        deliver(e);
    }
}

} // namespace kt
