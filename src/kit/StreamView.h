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
// rows, each character's advance the one the text engine gives it before the
// next) and kt::LineField (one row, scrolled sideways, its characters where a
// line edit's text layout puts them: kit/ShapedLine.h). Both keep their rows
// while hidden and have an undo history of the user's edits. They edit as
// Qt's own fields do, key for key: kt::TextArea as a QPlainTextEdit,
// kt::LineField as a QLineEdit (which also takes a pasted line break as it
// comes, shows it as a blank, selects its text when tabbed into and drops
// the selection when the focus leaves); tests/ui/tst_field_parity holds
// them side by side. A character beyond 16 bits is moved over and deleted
// whole; every selection the user makes becomes the primary selection, and
// a middle-click pastes it; text dropped on them goes in where it falls
// (the multi-row field's selection can be dragged out, or moved within it).
// Word moves look only at the word at the caret. The editing rules
// themselves (text, caret, selection, undo steps, the keys' effects) are
// kt::EditModel's (kit/EditModel.h), reachable through model(); the view
// keeps the rows, scrolling, the mouse and painting.

#include "kit/EditModel.h"
#include "kit/FieldHooks.h"
#include "kit/RowIndex.h"
#include "kit/ShapedLine.h"
#include "kit/StreamViewAccessible.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QRawFont>
#include <QStyleOptionFrame>
#include <cmath>
#include <functional>
#include <vector>

namespace kt {

class StreamView : public Field<QAbstractScrollArea>, private EditModel::Listener, private EditModel::Layout {
    Q_OBJECT
public:
    explicit StreamView(QWidget *parent = nullptr);

    // The exact text. Setting it puts the caret at the start and the view at
    // the top (in a one-line field the caret at the end, in view, as a line
    // edit puts it), and starts the undo history afresh, also when the text
    // stays the same.
    void setText(const QString &text);
    QString Text() const { return mText; }
    // The editing rules, for a test to drive them directly.
    EditModel &model() { return mModel; }
    const EditModel &model() const { return mModel; }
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
    // A filter's refusal of the edit whose TextChange runs: the field keeps
    // `kept`, the caret at `caret`, the undo history as before the edit;
    // `whole`: the field keeps what it held, selection and all
    // (EditModel::refuseEdit).
    void refuseEdit(const QString &kept, int caret, bool whole = false);

    void setTypedLineEnd(const QString &lineEnd) { mModel.setTypedLineEnd(lineEnd); }
    QString typedLineEnd() const { return mModel.typedLineEnd(); }
    void setReadOnly(bool on) { mModel.setReadOnly(on); }
    bool isReadOnly() const { return mModel.isReadOnly(); }
    bool isSingleLine() const { return mSingleLine; }

    // The Edit menu's actions. A stream view has no undo history (it would
    // keep everything it ever showed); the fields undo the user's edits
    // since the program last set or appended text.
    void undo();
    void redo();
    bool isUndoAvailable() const { return mModel.isUndoAvailable(); }
    void cut();
    void copy();
    void paste();
    void selectAll();
    void removeSelectedText();
    bool hasSelection() const { return mModel.hasSelection(); }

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
    QRect cursorRect() const
    {
        settleScroll();
        return caretRect();
    }
    int rowHeight() const { return mLineHeight; }

    // For assistive technology: the caret, the character at a point of the
    // viewport and the viewport rectangle of a character (exact-text indexes).
    int caretPosition() const { return int(mModel.caret()); }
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
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    struct Glyph {
        quint32 index = 0;
        bool simple = false; // drawn from the table (else by the text engine)
    };


    // Whether the rows follow the text now: while shown, and always in a field.
    bool live() const { return mShown || mUndoHistory; }
    bool readOnlyOrStale() const { return isReadOnly() || mStale; }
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
    // The rows the scroll bar counts as a page (a field's bar shows as a
    // plain text edit's).
    int scrollRows() const;
    int topRow() const;
    int maxTop() const;
    void setTop(int row, bool blit);
    // The rows moved `dy` rows down on the screen.
    void redrawScrolled(int dy);
    void syncScrollBar();
    QRect rowRect(int row) const;
    // The first pixel row a row beginning at `y` covers: the first whose
    // middle lies at or below `y`, as a plain text edit fills it.
    static int firstPixelRow(qreal y) { return int(std::ceil(y - 0.5)); }
    // Where the top row begins in the viewport, in fractions of a pixel.
    qreal topRowY() const;
    // Where a row begins, in fractions of a pixel.
    qreal rowY(int row) const;
    // Whether a row begins a line (after a line break).
    bool startsLine(int row) const;
    // A field's view as a plain text edit keeps it (its lines are the text
    // between line breaks): the first row of the line holding `row`, the
    // rows of the line beginning at `first`, that line's height.
    int lineFirstRow(int row) const;
    // Whether the text holds a line break (looked for once a change).
    bool hasLineBreaks() const;
    int lineRowCount(int first) const;
    qreal lineHeightF(int first, int rows) const;
    // How far above the view the line of top row `top` begins (the view
    // exactly on it).
    qreal topOffset(int top) const;
    // How far below the line of top row `top` the line at row `first` begins.
    qreal lineY(int top, int first) const;
    // The view moved from top row `oldTop` to `newTop` (by whole pixels).
    void fieldTopMoved(int oldTop, int newTop);
    void ensureVisibleAsPlain(qsizetype pos);
    bool isMultiRowField() const { return mUndoHistory && !mSingleLine; }
    qsizetype indexAt(const QPoint &p) const;
    // The place nearest to `x` in a row of a multi-row view.
    qsizetype indexInRow(int row, float x) const;
    QRect caretRect() const;
    void ensureCaretVisible();
    void restartBlink();
    // The model's news.
    void replacing(qsizetype at, qsizetype removed, const QString &inserted) override;
    void replaced(qsizetype at, qsizetype removed, qsizetype inserted) override;
    void textSet(const QString &old) override;
    void selectionMoved(qsizetype oldAnchor, qsizetype oldCaret) override;
    // The rows, for the model's keys.
    qsizetype rowStartAt(qsizetype pos) const override;
    qsizetype rowEndAt(qsizetype pos) const override;
    qsizetype rowsAway(qsizetype pos, int rows, qreal &x) const override;
    int pageRows() const override { return visibleRows(); }
    qsizetype pageAway(qsizetype pos, bool down, qreal &x) const override;
    qsizetype pageFrom(qsizetype pos, bool down, qreal &x);
    // The view's top, from the top row's line, and where a row begins below
    // it (as a plain text edit measures both).
    qreal viewTop() const { return topOffset(topRow()) + mFracture; }
    qreal rowTopInLine(int row) const;
    qreal xOf(qsizetype index) const override;
    // The rows after characters came at the end (and `count` went from the
    // start): the rows still on the screen move by a copy of their pixels.
    void rowsAppended(qsizetype count, qsizetype oldSize, const std::vector<std::pair<qint64, qint64>> &shown,
                      bool followEnd);
    std::vector<std::pair<qint64, qint64>> shownRows() const;
    void textEdited(qsizetype from, qsizetype removed, qsizetype inserted);
    // Where End puts the caret in a row.
    qsizetype rowEndForCaret(int row) const;
    // A drag past the edges scrolls on while the button is held.
    void autoScroll();
    void startDrag();
    // The left margin of the text in the viewport.
    int leftMargin() const { return mSingleLine ? kLineMargin : kMargin; }
    QPalette::ColorGroup selectionGroup() const;
    // Row `row` with its top at `y`, its text on `baseline`.
    void drawRow(QPainter &p, int row, int y, int baseline) const;
    // What of a row drawn at `y` shows selected.
    QRegion selectionArea(int row, int y) const;
    // The x of `index` along `row` (its end included).
    qreal xInRow(int row, qsizetype index) const;
    // The start of the whole character (a letter and its marks) `i` is in.
    qsizetype characterStart(qsizetype i) const;
    // How far a one-line field's last glyph reaches past its advance.
    qreal lastOverhang() const;
    // A one-line field's frame: a line edit's, its focus ring included.
    void setLineEditFrame();
    QStyleOptionFrame lineEditFrameOption() const;
    void paintLineEditFrame();

    EditModel mModel;
    const QString &mText; // the model's
    RowIndex mIndex;     // the rows of mText
    qint64 mDropped = 0; // characters ever removed from the start
    bool mSingleLine = false;
    bool mUndoHistory = false;
    // A typing at the end under way: the rows on the screen before it.
    bool mAppending = false;
    std::vector<std::pair<qint64, qint64>> mAppendShown;
    bool mAppendFollow = false;
    // Clicks: a press within the double-click interval of a double-click
    // (and near it) is a triple-click.
    QElapsedTimer mDoubleClick;
    QPoint mDoubleClickPoint;
    QBasicTimer mAutoScroll;
    bool mMaybeDrag = false; // pressed in the selection: a drag may take it out
    QPoint mPressPoint;
    // A one-line field's text starts where a line edit's does.
    static constexpr int kLineMargin = 1;
    qreal mScrollX = 0; // how far a one-line field is scrolled sideways
    qreal mFracture = 0; // a field's view: what of a pixel its moves left over
    quint64 mTextVersion = 0; // one more on every change of the text
    mutable quint64 mBreaksLookedFor = ~quint64(0);
    mutable bool mHasBreaks = false;
    // Page keys in a row keep the caret at one height in the view, as a
    // plain text edit's; any other move of the caret forgets it.
    qreal mPageY = 0;
    bool mPageYKept = false;
    bool mPaging = false;
    mutable bool mScrollPending = false; // scrolled to the caret when next painted
    void settleScroll() const;
    bool mShown = false;
    bool mStale = false;
    bool mRelayoutOnShow = false; // resized or given another font while hidden
    bool mInternalScroll = false;
    bool mPaintPending = false; // an update asked for and not painted yet
    bool mCaretOn = false;
    QBasicTimer mBlink;
    StreamViewEvents mEvents; // for assistive technology

    // A one-line field's characters stand where a line edit's text layout
    // puts them (its one row is still mIndex's); the items of a long text
    // not laid out yet are laid out a slice at a time while idle.
    ShapedLine mLine;
    QBasicTimer mMeasure;
    void measureLater();

    QRawFont mRawFont;
    Glyph mGlyphs[256];
    int mLineHeight = 1;
    qreal mAscentF = 0;
    qreal mLineSpacingF = 1;
    int mLineTop = 0; // a one-line field's row, from the viewport's top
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
// text scrolls sideways to the caret (as a line edit, when it next paints).
class LineField : public StreamView {
    Q_OBJECT
public:
    explicit LineField(QWidget *parent = nullptr)
        : StreamView(Flavour::Line, parent)
    {}
};

} // namespace kt
