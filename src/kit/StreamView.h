#pragma once
// kt::StreamView: the view of a terminal's receive stream.
//
// It grows at its end and loses its start many times a second, for hours,
// so it does not go through a text document: it keeps the EXACT text (CR,
// LF and CR LF each shown as one line break, bytes as Latin-1 characters),
// an index of the rows the text wraps into at the view's width, and paints
// only rows that change. New rows at the end scroll the rows already shown
// (a copy of pixels) and only the new ones are drawn, from a per-character
// glyph table: no shaping, no layout objects, nothing kept per row but its
// start. While hidden (or its window minimised) it keeps only the text of
// what arrives and catches up, caret and scroll at the end, when shown
// again; an edit while hidden keeps its rows and scrolls it afresh when shown.
//
// Apart from that it acts as a text field: a caret, selection by mouse and
// keys, typing (KeyDown is asked first), Backspace/Delete, cut, copy, paste,
// select all, read-only mode; its KeyDown, MouseDown and EnableMenuItems
// handlers and contextual Edit menu are the kit's field hooks
// (kit/FieldHooks.h).
// Cut and paste within the field bring the exact line ends back; a line
// break typed or pasted from elsewhere becomes typedLineEnd().
//
// The same machinery makes the fields that may hold texts of any length
// (a pasted hex text of megabytes) and stay quick: kt::TextArea (several
// rows) and kt::LineField (one row, scrolled sideways). Both keep their rows
// while hidden and have an undo history of the user's edits. They edit as
// Qt's own fields do, key for key: kt::TextArea as a QPlainTextEdit,
// kt::LineField as a QLineEdit (which also takes a pasted line break as it
// comes, shows it as a blank, selects its text when tabbed into and drops
// the selection when the focus leaves); tests/ui/tst_field_parity holds
// them side by side. A character beyond 16 bits is moved over and deleted
// whole; every selection the user makes becomes the primary selection, and
// a middle-click pastes it. Word moves look only at the word at the caret.

#include "kit/FieldHooks.h"
#include "kit/RowIndex.h"
#include "kit/StreamViewAccessible.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QRawFont>
#include <functional>
#include <vector>

namespace kt {

class StreamView : public Field<QAbstractScrollArea> {
    Q_OBJECT
public:
    explicit StreamView(QWidget *parent = nullptr);

    // The exact text. Setting it puts the caret at the start and the view at
    // the top (in a one-line field the caret at the end, in view, as a line
    // edit puts it), and starts the undo history afresh.
    void setText(const QString &text);
    QString Text() const { return mText; }
    // Appends at the end; a LF right after a CR completes that line break.
    void AppendText(const QString &text) { trimAndAppend(0, text); }
    QByteArray bytes() const { return mText.toLatin1(); }
    void setBytes(const QByteArray &b) { setText(QString::fromLatin1(b)); }
    // Removes the first `count` characters, then appends `text`. One
    // TextChange when anything changed.
    void trimAndAppend(qsizetype count, const QString &text);
    // Caret at the end (no selection) and the end in view.
    void showEnd();

    // Caret position and selection, in the exact text.
    int SelStart() const;
    int SelLength() const;
    void setSelStart(int pos) { setSelection(pos, 0); }
    void setSelection(int start, int length);

    void setTypedLineEnd(const QString &lineEnd) { mTypedLineEnd = lineEnd; }
    QString typedLineEnd() const { return mTypedLineEnd; }
    void setReadOnly(bool on) { mReadOnly = on; }
    bool isReadOnly() const { return mReadOnly; }
    bool isSingleLine() const { return mSingleLine; }

    // The Edit menu's actions. A stream view has no undo history (it would
    // keep everything it ever showed); the fields undo the user's edits
    // since the program last set or appended text.
    void undo();
    void redo();
    bool isUndoAvailable() const { return !mUndo.empty(); }
    void cut();
    void copy() const;
    void paste();
    void selectAll();
    void removeSelectedText();
    bool hasSelection() const { return mAnchor != mCaret; }

    // The rows as the view shows them, joined by '\n' where a line break
    // ends a row (not where a row wraps): displayForm(Text()) whenever the
    // view is current, empty while it waits hidden with changes.
    QString shownText() const;
    // Whether the rows follow Text() now (false while hidden with changes).
    bool isViewCurrent() const { return !mStale; }
    int rowCount() const { return mIndex.count(); }
    // The rows (what a fresh RowIndex::wrap of Text() gives whenever the
    // view is current).
    const RowIndex &rows() const { return mIndex; }
    // Where the caret is drawn, in the viewport (null while the view waits).
    QRect cursorRect() const { return caretRect(); }
    int rowHeight() const { return mLineHeight; }

    // For assistive technology: the caret, the character at a point of the
    // viewport and the viewport rectangle of a character (exact-text indexes).
    int caretPosition() const { return int(mCaret); }
    // A line edit's names for the caret.
    int cursorPosition() const { return caretPosition(); }
    void setCursorPosition(int pos) { setSelStart(pos); }
    int characterAt(const QPoint &viewportPoint) const;
    QRect characterRect(int index) const;
    void scrollToCharacter(int index);
    // Replaces the characters from `start` to `end` by `text` as a paste
    // from elsewhere would (a line break becomes typedLineEnd()): one step of
    // the undo history, a TextChange, the caret after the new text. Nothing
    // in a read-only field.
    void replaceRange(int start, int end, const QString &text);

signals:
    void TextChange();

protected:
    enum class Flavour {
        Stream, // the terminal's views: rows wait while hidden, no undo
        Field,  // a multi-row field: rows kept while hidden, undo
        Line,   // a one-row field, scrolled sideways
    };
    StreamView(Flavour flavour, QWidget *parent);

    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    void fieldKeyPress(QKeyEvent *e) override;
    void fieldMousePress(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void changeEvent(QEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    struct Glyph {
        quint32 index = 0;
        bool simple = false; // drawn from the table (else by the text engine)
    };

    // An edit's inverse: `text` put back in place of the `length`
    // characters at `at`.
    struct Edit {
        qsizetype at = 0;
        QString text;
        qsizetype length = 0;
    };
    // What an edit was, for the grouping of the undo steps: characters
    // typed, Backspace and Delete join the step before them as the
    // platform's fields join them; a selection or word removed (Removal) is
    // a step that only a line edit's typing right after it joins; anything
    // else (paste) is a step of its own.
    enum class EditKind { Typing, Backspace, Delete, Removal, Block };
    // One undo step: the inverse of its edits, taken as one, and the
    // selection before it (a one-line field brings it back on undo).
    struct Step {
        Edit undo;
        EditKind kind = EditKind::Block;
        qsizetype anchor = 0;
        qsizetype caret = 0;
    };
    static constexpr size_t kUndoSteps = 100;

    // Whether the rows follow the text now: while shown, and always in a field.
    bool live() const { return mShown || mUndoHistory; }
    void updateMetrics();
    float advance(QChar c, float x) const { return mIndex.advance(c, x); }
    bool isSimple(QChar c) const;
    qsizetype rowEnd(int row) const { return mIndex.end(mText, row); }
    qsizetype rowTextEnd(int row) const { return mIndex.textEnd(mText, row); }
    int rowOf(qsizetype index) const { return mIndex.rowOf(index); }
    // After a new size or font: rows wrapped afresh when `rewrap`, the
    // scroll range set, and a view that showed its end still showing it, one
    // scrolled back still showing the text at its top.
    void relayout(bool rewrap);
    int visibleRows() const;
    int topRow() const;
    int maxTop() const;
    void setTop(int row, bool blit);
    void syncScrollBar();
    QRect rowRect(int row) const;
    qreal xOf(qsizetype index) const;
    qsizetype indexAt(const QPoint &p) const;
    QRect caretRect() const;
    void setCaret(qsizetype caret, bool keepAnchor);
    // The selection from `anchor` to `caret` in one move.
    void select(qsizetype anchor, qsizetype caret);
    void ensureCaretVisible();
    // `caretBefore`: where the caret stood before the range to delete was
    // selected for it (Backspace, Delete); -1: the selection is the user's.
    void replaceSelection(const QString &exact, EditKind kind = EditKind::Block, qsizetype caretBefore = -1);
    // Text from outside the field (a paste, an assistive tool) as the field
    // takes it: a one-line field as it comes, line breaks and all; otherwise
    // each line break becomes typedLineEnd().
    QString incoming(const QString &text) const;
    void applyEdit(qsizetype at, qsizetype n, const QString &exact);
    void remember(Edit &&edit, EditKind kind, qsizetype anchor, qsizetype caret);
    bool joinLastStep(const Edit &edit, EditKind kind);
    Edit revert(const Edit &e); // applies e, returns its inverse
    // Undoes the last step of `from` and keeps its inverse in `to`.
    void step(std::vector<Step> &from, std::vector<Step> &to, bool undoing);
    void clearHistory();
    void textEdited(qsizetype from, qsizetype removed, qsizetype inserted);
    void keepOffPairs();
    // Caret moves by character: over a line break, a character beyond 16
    // bits and a character with its marks whole.
    qsizetype prevPos(qsizetype i) const;
    qsizetype nextPos(qsizetype i) const;
    // Where Backspace deletes from: one character (a line break or a
    // character beyond 16 bits whole), its marks one by one.
    qsizetype prevCodePoint(qsizetype i) const;
    // Word moves: words, runs of punctuation and the blanks after them,
    // looking only at the word at the caret.
    bool isWordBlank(QChar c) const;
    qsizetype nextWord(qsizetype i) const;
    qsizetype prevWord(qsizetype i) const;
    void deleteWord(bool forward);
    void deleteToLineEdge(bool toEnd);
    // Where End puts the caret in a row.
    qsizetype rowEndForCaret(int row) const;
    void pastePrimarySelection(const QPoint &viewportPoint);
    // What a double-click at `pos` selects: [first, second).
    std::pair<qsizetype, qsizetype> wordAt(qsizetype pos) const;
    // Sets the primary selection to the selected text when a selection was
    // made since the last call.
    void offerSelection();
    void restartBlink();
    QPalette::ColorGroup selectionGroup() const;
    void drawRow(QPainter &p, int row, int y) const;
    // A one-line field's frame: a line edit's, its focus ring included.
    void setLineEditFrame();
    void paintLineEditFrame();

    QString mText;
    RowIndex mIndex;     // the rows of mText
    qint64 mDropped = 0; // characters ever removed from the start
    qsizetype mCaret = 0;
    qsizetype mAnchor = 0;
    qreal mDesiredX = -1;
    QString mTypedLineEnd = QStringLiteral("\r");
    bool mReadOnly = false;
    bool mSingleLine = false;
    bool mUndoHistory = false;
    std::vector<Step> mUndo;
    std::vector<Step> mRedo;
    bool mStepOpen = false;   // a one-line field's typing, Backspace or Delete may join the last step
    bool mUserEdit = false;   // an edit of the user's goes through trimAndAppend
    quint64 mTextSets = 0;    // texts set by the program (an edit's TextChange handler may set one)
    bool mSelectionMade = false; // a selection made and not yet offered as the primary selection
    QElapsedTimer mDoubleClick;  // since the last double-click, for a triple-click
    QPoint mDoubleClickPoint;
    qreal mScrollX = 0; // how far a one-line field is scrolled sideways
    bool mShown = false;
    bool mStale = false;
    bool mRelayoutOnShow = false; // resized or given another font while hidden
    bool mInternalScroll = false;
    bool mPaintPending = false; // an update asked for and not painted yet
    bool mDragging = false;
    bool mCaretOn = false;
    QBasicTimer mBlink;
    StreamViewEvents mEvents; // for assistive technology

    QRawFont mRawFont;
    Glyph mGlyphs[256];
    int mLineHeight = 1;
    int mAscent = 0;
    static constexpr int kMargin = 4;
};

// A field of several rows for a text of any length.
class TextArea : public StreamView {
    Q_OBJECT
public:
    explicit TextArea(QWidget *parent = nullptr)
        : StreamView(Flavour::Field, parent)
    {}
};

// A one-line field for a text of any length: Return is not typed, a long
// text scrolls sideways to the caret.
class LineField : public StreamView {
    Q_OBJECT
public:
    explicit LineField(QWidget *parent = nullptr)
        : StreamView(Flavour::Line, parent)
    {}
};

} // namespace kt
