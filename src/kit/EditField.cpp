/*
 * Keeps an exact string beside a QPlainTextEdit whose view shows displayForm of it, and carries
 * edits both ways. setText and AppendText write mText and the view together, raising mSetting so
 * the view's change signal is ignored. Any other change to the view reaches syncFromView, which
 * diffs the view against displayForm(mText) and splices the changed span into mText, mapping view
 * positions to exact indices with CR LF counted as one. fieldKeyPress marks typed input, so typed
 * line breaks take mTypedLineEnd while pieces brought back from mRemoved keep their own line ends.
 */
#include "kit/EditField.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <limits>

namespace kt {

// --- EditField -----------------------------------------------------------------

EditField::EditField(QWidget *parent)
    : Field(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    // Every view change, by the user or by setPlainText, arrives here; syncFromView itself filters
    // out the program's writes.
    connect(document(), &QTextDocument::contentsChanged, this, &EditField::syncFromView);
}

QString EditField::viewText() const
{
    // Raw text separates blocks with U+2029, so it is turned into LF to compare with displayForm.
    QString raw = document()->toRawText();
    for (QChar &c : raw) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return raw;
}

void EditField::setText(const QString &text)
{
    // Rewrites the view even for an unchanged text if the view has drifted, but TextChange goes
    // out only when the exact text differs.
    if (text == mText && viewText() == displayForm(text))
        return;
    const bool changed = text != mText;
    mSetting = true;
    mText = text;
    setPlainText(displayForm(text));
    mSetting = false;
    if (changed)
        emit TextChange();
}

void EditField::AppendText(const QString &text)
{
    if (text.isEmpty())
        return;
    QString shown = text;
    // A LF right after a CR already shown completes that one line break.
    if (mText.endsWith(QLatin1Char('\r')) && shown.startsWith(QLatin1Char('\n')))
        shown.remove(0, 1);
    mSetting = true;
    mText += text;
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.insertText(displayForm(shown));
    mSetting = false;
    emit TextChange();
}

int EditField::viewToExact(int viewPos) const
{
    int i = 0;
    // Example: mText "A\r\nB" shows as "A\nB"; view position 2 steps over "A" (i=1), then over CR
    // LF (i=3), landing on "B".
    for (int v = 0; v < viewPos && i < mText.size(); ++v) {
        if (mText.at(i) == QLatin1Char('\r') && i + 1 < mText.size() && mText.at(i + 1) == QLatin1Char('\n'))
            i += 2;
        else
            i += 1;
    }
    return i;
}

int EditField::exactToView(int exactIndex) const
{
    int v = 0;
    int i = 0;
    while (i < exactIndex && i < mText.size()) {
        if (mText.at(i) == QLatin1Char('\r') && i + 1 < mText.size() && mText.at(i + 1) == QLatin1Char('\n'))
            i += 2;
        else
            i += 1;
        ++v;
    }
    return v;
}

void EditField::syncFromView()
{
    if (mSetting)
        return;
    const QString now = viewText();
    const QString before = displayForm(mText);
    if (now == before)
        return;
    const qsizetype limit = qMin(now.size(), before.size());
    qsizetype p = 0;
    while (p < limit && now.at(p) == before.at(p))
        ++p;
    qsizetype s = 0;
    // The suffix scan stops at limit - p so prefix and suffix never overlap, as with a repeated
    // character inserted.
    while (s < limit - p && now.at(now.size() - 1 - s) == before.at(before.size() - 1 - s))
        ++s;
    const int start = viewToExact(int(p));
    const int end = viewToExact(int(before.size() - s));
    const QString shown = now.mid(p, now.size() - s - p);
    QString mid = shown;
    if (shown.contains(QLatin1Char('\n'))) {
        // Text coming back (undo, redo, cut and paste) gets its own line ends
        // again when it was removed from this field; new line breaks get the
        // typed line end.
        bool found = false;
        // Newest first; skipped while typing, so a typed Return always gets the typed line end.
        for (qsizetype i = mRemoved.size() - 1; i >= 0 && !found && !mTyping; --i) {
            if (displayForm(mRemoved.at(i)) == shown) {
                mid = mRemoved.at(i);
                found = true;
            }
        }
        if (!found)
            mid.replace(QLatin1Char('\n'), mTypedLineEnd);
    }
    const QString removed = mText.mid(start, end - start);
    // Only removed pieces holding a line end are worth recalling; at most 32 are kept, oldest
    // dropped first.
    if (removed.contains(QLatin1Char('\r')) || removed.contains(QLatin1Char('\n'))) {
        mRemoved.append(removed);
        if (mRemoved.size() > 32)
            mRemoved.removeFirst();
    }
    mText.replace(start, end - start, mid);
    emit TextChange();
}

int EditField::SelStart() const
{
    return viewToExact(textCursor().selectionStart());
}

int EditField::SelLength() const
{
    const QTextCursor c = textCursor();
    return viewToExact(c.selectionEnd()) - viewToExact(c.selectionStart());
}

void EditField::setSelStart(int pos)
{
    setSelection(pos, 0);
}

void EditField::setSelection(int start, int length)
{
    // characterCount counts the final block separator, which no caret may pass.
    const int total = document()->characterCount() - 1;
    const int a = qBound(0, exactToView(qMax(0, start)), total);
    const int b = qBound(0, exactToView(qMax(0, start + length)), total);
    QTextCursor c = textCursor();
    c.setPosition(a);
    c.setPosition(b, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void EditField::scrollToEnd()
{
    QScrollBar *sb = verticalScrollBar();
    sb->setValue(sb->maximum());
}

void EditField::fieldKeyPress(QKeyEvent *e)
{
    // A typed character is new text; shortcuts (paste, undo) may bring old text back.
    const bool lineKey = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // The view's edit reaches syncFromView during the base keyPressEvent call, while this flag is
    // still set.
    mTyping = (!e->text().isEmpty() || lineKey)
        && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    QPlainTextEdit::keyPressEvent(e);
    mTyping = false;
}

// --- TextField -------------------------------------------------------------------

TextField::TextField(QWidget *parent)
    : Field(parent)
{
    // No length limit (QLineEdit stops at 32767 characters by default): a
    // pasted hex text or the codes of a long text must not be cut.
    setMaxLength(std::numeric_limits<int>::max());
    connect(this, &QLineEdit::textChanged, this, &TextField::TextChange);
}

} // namespace kt
