#include "kit/StreamView.h"

#include "kit/MenuHost.h"
#include "kit/StreamScrollBar.h"
#include "kit/StreamViewAccessible.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>

namespace kt {

namespace {

// The clipboard format that carries a selection's exact text (its CR, LF and
// CR LF line ends) beside the plain text other programs read.
const QString kExactMime = QStringLiteral("application/x-kestroterminal-exact-text");

bool isBreak(QChar c)
{
    return RowIndex::isBreak(c);
}

bool isInvisible(QChar c)
{
    return RowIndex::isInvisible(c);
}

// The character that begins at `at` (both halves of one beyond 16 bits).
char32_t codePointAt(const QString &text, qsizetype at)
{
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

// Where a mouse event falls in the viewport. Events on the viewport reach
// the view's handlers in the viewport's coordinates, events on its frame in
// the view's own: the screen position serves both.
QPoint inViewport(const QWidget *viewport, const QMouseEvent *e)
{
    return viewport->mapFromGlobal(e->globalPosition()).toPoint();
}

// Where a click falls among the rows: one on the frame counts as one on the
// nearest pixel of the viewport, so it stays in the rows shown (a drag past
// the edges does not, and scrolls).
QPoint clickedAt(const QWidget *viewport, const QMouseEvent *e)
{
    const QPoint p = inViewport(viewport, e);
    return {qBound(0, p.x(), viewport->width() - 1), qBound(0, p.y(), viewport->height() - 1)};
}

} // namespace

StreamView::StreamView(QWidget *parent)
    : StreamView(Flavour::Stream, parent)
{}

StreamView::StreamView(Flavour flavour, QWidget *parent)
    : Field(parent)
    , mSingleLine(flavour == Flavour::Line)
    , mUndoHistory(flavour != Flavour::Stream)
{
    installStreamViewAccessible();
    // First of all TextChange handlers: assistive technology hears of an
    // edit before a handler's own change (a filter's) follows it.
    connect(this, &StreamView::TextChange, this, [this] { mEvents.textChanged(this); });
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A field's bar shows when its text needs it, as a plain-text edit's.
    setVerticalScrollBarPolicy(mSingleLine ? Qt::ScrollBarAlwaysOff
                                           : (mUndoHistory ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn));
    setVerticalScrollBar(newStreamScrollBar());
    mIndex.setSingleRow(mSingleLine);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    if (mSingleLine)
        setLineEditFrame();
    updateMetrics();
}

void StreamView::setLineEditFrame()
{
    // Room for the two-pixel ring a line edit shows around its text when
    // focused.
    const int m = qMax(0, 2 - frameWidth());
    setViewportMargins(m, m, m, m);
}

void StreamView::paintLineEditFrame()
{
    QPainter p(this);
    QStyleOptionFrame o;
    o.initFrom(this);
    o.rect = rect();
    o.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, this);
    o.midLineWidth = 0;
    o.state |= QStyle::State_Sunken;
    if (mReadOnly)
        o.state |= QStyle::State_ReadOnly;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &o, &p, this);
}

// --- metrics and rows -----------------------------------------------------------

void StreamView::updateMetrics()
{
    const QFontMetrics fm(font());
    const QFontMetricsF fmf(font());
    mLineHeight = qMax(1, fm.lineSpacing());
    mAscent = fm.ascent();
    mRawFont = QRawFont::fromFont(font());
    QString all(256, Qt::Uninitialized);
    for (int c = 0; c < 256; ++c)
        all[c] = QChar(c);
    const QList<quint32> indexes = mRawFont.isValid() ? mRawFont.glyphIndexesForString(all) : QList<quint32>();
    const QList<QPointF> advances = indexes.size() == 256 ? mRawFont.advancesForGlyphIndexes(indexes)
                                                          : QList<QPointF>();
    float widths[256];
    for (int c = 0; c < 256; ++c) {
        Glyph &g = mGlyphs[c];
        const QChar ch(c);
        if (isInvisible(ch) || isBreak(ch) || ch == QLatin1Char('\t')) {
            g = Glyph{0, true};
            widths[c] = 0;
        } else if (advances.size() == 256 && indexes[c] != 0) {
            // A blank (a space) takes its room but is not drawn.
            const bool blank = mRawFont.boundingRect(indexes[c]).isEmpty();
            g = Glyph{blank ? 0u : indexes[c], true};
            widths[c] = float(advances[c].x());
        } else {
            // Not in the font: the text engine finds it in another one.
            g = Glyph{0, false};
            widths[c] = float(fmf.horizontalAdvance(ch));
        }
    }
    mIndex.setAdvances(widths, [fmf](QChar c) { return float(fmf.horizontalAdvance(c)); });
    mIndex.setWidth(viewport()->width() - 2 * kMargin);
}

bool StreamView::isSimple(QChar c) const
{
    return c.unicode() < 256 && mGlyphs[c.unicode()].simple;
}

// --- scrolling --------------------------------------------------------------------

int StreamView::visibleRows() const
{
    return qMax(1, (viewport()->height() - kMargin) / mLineHeight);
}

int StreamView::topRow() const
{
    return qBound(0, verticalScrollBar()->value(), mIndex.count() - 1);
}

int StreamView::maxTop() const
{
    return qMax(0, mIndex.count() - visibleRows());
}

void StreamView::syncScrollBar()
{
    // Only what differs: each setting makes the bar work out its slider.
    QScrollBar *sb = verticalScrollBar();
    mInternalScroll = true;
    if (sb->pageStep() != visibleRows())
        sb->setPageStep(visibleRows());
    if (sb->singleStep() != 1)
        sb->setSingleStep(1);
    if (sb->minimum() != 0 || sb->maximum() != maxTop())
        sb->setRange(0, maxTop());
    mInternalScroll = false;
}

void StreamView::setTop(int row, bool blit)
{
    row = qBound(0, row, maxTop());
    const int old = verticalScrollBar()->value();
    if (row == old)
        return;
    mInternalScroll = true;
    verticalScrollBar()->setValue(row);
    mInternalScroll = false;
    if (blit)
        scrollContentsBy(0, old - row);
    else
        viewport()->update();
}

void StreamView::scrollContentsBy(int, int dy)
{
    if (mInternalScroll || dy == 0)
        return;
    if (qAbs(dy) < visibleRows() && !mPaintPending) {
        viewport()->scroll(0, dy * mLineHeight);
        // The margin above the first row shows no part of a row; moved down,
        // it lies over the bottom of the row now just above it.
        viewport()->update(QRect(0, 0, viewport()->width(), kMargin));
        if (dy > 0)
            viewport()->update(QRect(0, dy * mLineHeight, viewport()->width(), kMargin));
    } else {
        viewport()->update();
    }
    mPaintPending = true;
}

QRect StreamView::rowRect(int row) const
{
    return QRect(0, kMargin + (row - topRow()) * mLineHeight, viewport()->width(), mLineHeight);
}

// --- text changes -----------------------------------------------------------------------

void StreamView::setText(const QString &text)
{
    const bool changed = text != mText;
    if (!changed && !mStale)
        return;
    if (changed)
        mEvents.replacing(mText, 0, mText.size(), text);
    mText = text;
    // A one-line field puts the caret at the end, as a line edit does.
    mCaret = mAnchor = mSingleLine ? mText.size() : 0;
    mDropped = 0;
    mScrollX = 0;
    ++mTextSets;
    clearHistory();
    if (!live()) {
        mStale = true;
    } else {
        mIndex.wrap(mText);
        syncScrollBar();
        setTop(0, false);
        if (mSingleLine)
            ensureCaretVisible();
        viewport()->update();
        mPaintPending = true;
    }
    if (changed)
        emit TextChange();
}

void StreamView::trimAndAppend(qsizetype count, const QString &text)
{
    count = qBound(qsizetype(0), count, mText.size());
    if (count == 0 && text.isEmpty())
        return;
    mEvents.trimmingAndAppending(mText, count, text);
    if (!mUserEdit)
        clearHistory();
    if (!live() || mStale) {
        mText.remove(0, count);
        mText += text;
        mDropped += count;
        mCaret = qMax<qsizetype>(0, mCaret - count);
        mAnchor = qMax<qsizetype>(0, mAnchor - count);
        mStale = true;
        emit TextChange();
        return;
    }

    // What the screen shows now: the rows from the top, by where they begin
    // and end in all the text that ever passed.
    const int oldTop = topRow();
    const bool followEnd = oldTop >= maxTop();
    const int shownRows = visibleRows() + 1;
    std::vector<std::pair<qint64, qint64>> shown;
    for (int r = oldTop; r < mIndex.count() && r < oldTop + shownRows; ++r)
        shown.emplace_back(mDropped + mIndex.start(r), mDropped + rowEnd(r));
    const qint64 oldTopAbs = shown.front().first;

    if (count > 0) {
        mText.remove(0, count);
        mDropped += count;
        mCaret = qMax<qsizetype>(0, mCaret - count);
        mAnchor = qMax<qsizetype>(0, mAnchor - count);
        mIndex.trimmed(mText, count);
    }
    qsizetype dirtyFrom = mText.size();
    if (!text.isEmpty()) {
        const qsizetype oldSize = mText.size();
        mText += text;
        keepOffPairs();
        if (mUserEdit)
            mCaret = mAnchor = mText.size(); // typed at the end: the caret follows
        dirtyFrom = mIndex.start(mIndex.appended(mText, oldSize));
    }

    syncScrollBar();
    int newTop = 0;
    if (followEnd) {
        newTop = maxTop();
    } else if (oldTopAbs > mDropped) {
        newTop = rowOf(qsizetype(oldTopAbs - mDropped));
    }
    // The rows still on the screen unchanged move by a copy of their pixels;
    // only the rows after them are drawn.
    const qint64 newTopAbs = mDropped + mIndex.start(newTop);
    size_t k = 0;
    while (k < shown.size() && shown[k].first != newTopAbs)
        ++k;
    size_t same = 0;
    if (k < shown.size() && !mPaintPending) {
        while (k + same < shown.size() && newTop + int(same) < mIndex.count()) {
            const int r = newTop + int(same);
            const qint64 start = mDropped + mIndex.start(r);
            if (start != shown[k + same].first || mDropped + rowEnd(r) != shown[k + same].second
                || mIndex.start(r) >= dirtyFrom)
                break;
            ++same;
        }
    }
    mInternalScroll = true;
    verticalScrollBar()->setValue(newTop);
    mInternalScroll = false;
    if (same == 0 || (hasSelection() && k > 0)) {
        viewport()->update();
    } else {
        if (k > 0) {
            viewport()->scroll(0, -int(k) * mLineHeight);
            viewport()->update(QRect(0, 0, viewport()->width(), kMargin));
        }
        const QRect first = rowRect(newTop + int(same));
        viewport()->update(QRect(0, first.top(), viewport()->width(), viewport()->height() - first.top()));
    }
    mPaintPending = true;
    emit TextChange();
}

void StreamView::showEnd()
{
    if (!live() || mStale)
        return; // the view is put at its end when it catches up
    setCaret(mText.size(), false);
    setTop(maxTop(), true);
}

// --- caret and selection ------------------------------------------------------------------

int StreamView::SelStart() const
{
    if (mStale)
        return int(mText.size());
    return int(qMin(mCaret, mAnchor));
}

int StreamView::SelLength() const
{
    if (mStale)
        return 0;
    return int(qAbs(mCaret - mAnchor));
}

void StreamView::setSelection(int start, int length)
{
    if (mStale)
        return;
    const qsizetype a = qBound(qsizetype(0), qsizetype(start), mText.size());
    const qsizetype b = qBound(qsizetype(0), qsizetype(qsizetype(start) + length), mText.size());
    select(a, b);
    ensureCaretVisible();
}

void StreamView::select(qsizetype anchor, qsizetype caret)
{
    // Through setCaret for both ends: each is kept off the middle of a CR LF
    // and the rows whose selection changes are repainted; assistive tools
    // hear of one move.
    const StreamViewEvents::Hold oneMove(mEvents, this);
    setCaret(anchor, false);
    setCaret(caret, true);
}

qsizetype StreamView::prevCodePoint(qsizetype i) const
{
    if (i <= 0)
        return 0;
    if (i >= 2 && mText.at(i - 1) == QLatin1Char('\n') && mText.at(i - 2) == QLatin1Char('\r'))
        return i - 2;
    if (i >= 2 && mText.at(i - 1).isLowSurrogate() && mText.at(i - 2).isHighSurrogate())
        return i - 2;
    return i - 1;
}

qsizetype StreamView::prevPos(qsizetype i) const
{
    // Back over the marks, then over the character they belong to.
    qsizetype p = prevCodePoint(i);
    while (p > 0 && QChar::isMark(codePointAt(mText, p)))
        p = prevCodePoint(p);
    return p;
}

qsizetype StreamView::nextPos(qsizetype i) const
{
    if (i >= mText.size())
        return mText.size();
    auto width = [this](qsizetype at) -> qsizetype {
        const QChar c = mText.at(at);
        if (c == QLatin1Char('\r') && at + 1 < mText.size() && mText.at(at + 1) == QLatin1Char('\n'))
            return 2;
        return c.isHighSurrogate() && at + 1 < mText.size() && mText.at(at + 1).isLowSurrogate() ? 2 : 1;
    };
    qsizetype p = i + width(i);
    while (p < mText.size() && QChar::isMark(codePointAt(mText, p)))
        p += width(p);
    return p;
}

bool StreamView::isWordBlank(QChar c) const
{
    // A one-line field shows control characters as blanks.
    return c.isSpace() || (mSingleLine && c.unicode() < 0x20);
}

namespace {

// Punctuation that parts words (the underscore belongs to a word).
bool isWordSeparator(QChar c)
{
    return c.unicode() < 0x80 && (c.isPunct() || c.isSymbol()) && c != QLatin1Char('_');
}

} // namespace

qsizetype StreamView::nextWord(qsizetype i) const
{
    const qsizetype n = mText.size();
    if (i < n && isWordSeparator(mText.at(i))) {
        while (i < n && isWordSeparator(mText.at(i)))
            ++i;
    } else {
        while (i < n && !isWordBlank(mText.at(i)) && !isWordSeparator(mText.at(i)))
            ++i;
    }
    while (i < n && isWordBlank(mText.at(i)))
        ++i;
    return i;
}

qsizetype StreamView::prevWord(qsizetype i) const
{
    while (i > 0 && isWordBlank(mText.at(i - 1)))
        --i;
    if (i > 0 && isWordSeparator(mText.at(i - 1))) {
        while (i > 0 && isWordSeparator(mText.at(i - 1)))
            --i;
    } else {
        while (i > 0 && !isWordBlank(mText.at(i - 1)) && !isWordSeparator(mText.at(i - 1)))
            --i;
    }
    return i;
}

qreal StreamView::xOf(qsizetype index) const
{
    return mIndex.xOf(mText, index);
}

qsizetype StreamView::indexAt(const QPoint &p) const
{
    // Rows above the view count when a drag goes past its top; the margin
    // above the first row belongs to that row.
    const int rel = p.y() - kMargin;
    int offset = rel >= 0 ? rel / mLineHeight : -((-rel + mLineHeight - 1) / mLineHeight);
    if (p.y() >= 0 && offset < 0)
        offset = 0;
    const int row = qBound(0, topRow() + offset, mIndex.count() - 1);
    // Past the end of a row that wraps at a blank: before the blank, where
    // End puts the caret (after it is the next row's start).
    return qMin(mIndex.indexAt(mText, row, float(p.x() - kMargin + mScrollX)), rowEndForCaret(row));
}

QRect StreamView::caretRect() const
{
    // The rows of a view waiting while hidden are those of an older text.
    if (mStale)
        return {};
    const int row = rowOf(mCaret);
    const int x = kMargin + int(xOf(mCaret) - mScrollX);
    return QRect(x - 1, rowRect(row).top(), 3, mLineHeight);
}

void StreamView::setCaret(qsizetype caret, bool keepAnchor)
{
    caret = qBound(qsizetype(0), qsizetype(caret), mText.size());
    // Never between the CR and the LF of one line break, nor between the
    // halves of a character beyond 16 bits.
    if (caret > 0 && caret < mText.size()
        && ((mText.at(caret) == QLatin1Char('\n') && mText.at(caret - 1) == QLatin1Char('\r'))
            || (mText.at(caret).isLowSurrogate() && mText.at(caret - 1).isHighSurrogate())))
        --caret;
    const bool hadSelection = hasSelection();
    const qsizetype oldCaret = mCaret;
    const qsizetype oldAnchor = mAnchor;
    mCaret = caret;
    if (!keepAnchor)
        mAnchor = caret;
    mEvents.caretMoved(this);
    if (oldCaret == mCaret && oldAnchor == mAnchor)
        return;
    mDesiredX = -1;
    mStepOpen = false;
    mSelectionMade = mSelectionMade || hasSelection();
    if (!live() || mStale)
        return;
    if (hadSelection || hasSelection()) {
        // The rows between the old and new ends of the selection.
        const qsizetype lo = qMin(qMin(oldCaret, oldAnchor), qMin(mCaret, mAnchor));
        const qsizetype hi = qMax(qMax(oldCaret, oldAnchor), qMax(mCaret, mAnchor));
        const QRect a = rowRect(rowOf(qBound(qsizetype(0), qsizetype(lo), mText.size())));
        const QRect b = rowRect(rowOf(qBound(qsizetype(0), qsizetype(hi), mText.size())));
        viewport()->update(a.united(b));
    } else {
        const qsizetype keep = mCaret;
        mCaret = qBound(qsizetype(0), qsizetype(oldCaret), mText.size());
        viewport()->update(caretRect());
        mCaret = keep;
        viewport()->update(caretRect());
    }
    mPaintPending = true;
    restartBlink();
}

void StreamView::ensureCaretVisible()
{
    if (live())
        scrollToCharacter(int(mCaret));
}

void StreamView::selectAll()
{
    select(0, mText.size());
    ensureCaretVisible();
    viewport()->update();
    offerSelection();
}

void StreamView::restartBlink()
{
    mCaretOn = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        mBlink.start(flash / 2, this);
    else
        mBlink.stop();
}

void StreamView::timerEvent(QTimerEvent *e)
{
    if (e->timerId() != mBlink.timerId()) {
        QAbstractScrollArea::timerEvent(e);
        return;
    }
    mCaretOn = !mCaretOn;
    if (live() && !mStale)
        viewport()->update(caretRect());
}

void StreamView::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    if (mSingleLine && !mStale && (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason)) {
        // Tabbed into, a line edit selects its text (not offered as the
        // primary selection).
        select(0, mText.size());
        mSelectionMade = false;
        ensureCaretVisible();
        viewport()->update();
    }
    if (mSingleLine)
        update(); // the frame shows the focus
    restartBlink();
    if (live() && !mStale)
        viewport()->update(hasSelection() ? viewport()->rect() : caretRect());
}

void StreamView::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    // A line edit drops its selection when the focus goes elsewhere in its
    // window (not when the window or a popup takes it).
    if (mSingleLine && !mStale && hasSelection() && e->reason() != Qt::ActiveWindowFocusReason
        && e->reason() != Qt::PopupFocusReason) {
        setCaret(mCaret, false);
        mSelectionMade = false;
        viewport()->update();
    }
    if (mSingleLine)
        update();
    mBlink.stop();
    mCaretOn = false;
    if (live() && !mStale)
        viewport()->update(hasSelection() ? viewport()->rect() : caretRect());
}

// --- editing --------------------------------------------------------------------------

void StreamView::keepOffPairs()
{
    // A LF that completes a CR LF (arriving after it, or brought next to it
    // by an edit): a caret (or selection end) behind the CR stood after the
    // line break and stays there, not inside the pair.
    auto inPair = [this](qsizetype i) {
        return i > 0 && i < mText.size() && mText.at(i) == QLatin1Char('\n') && mText.at(i - 1) == QLatin1Char('\r');
    };
    if (inPair(mCaret))
        ++mCaret;
    if (inPair(mAnchor))
        ++mAnchor;
}

void StreamView::textEdited(qsizetype from, qsizetype removed, qsizetype inserted)
{
    if (mStale) {
        emit TextChange();
        return;
    }
    // The rows follow the text also while hidden (the caret, the
    // accessibility interface and the next show read them); a hidden view
    // is laid out and scrolled afresh when shown.
    mIndex.edited(mText, from, removed, inserted);
    if (!live()) {
        mRelayoutOnShow = true;
    } else {
        syncScrollBar();
        viewport()->update();
        mPaintPending = true;
        ensureCaretVisible();
        restartBlink();
    }
    emit TextChange();
}

void StreamView::replaceSelection(const QString &exact, EditKind kind, qsizetype caretBefore)
{
    const qsizetype a = qMin(mCaret, mAnchor);
    const qsizetype b = qMax(mCaret, mAnchor);
    if (a == b && exact.isEmpty())
        return;
    // What undoes it: the removed text back in place of what comes in
    // (which the text itself holds until then). It is in the history before
    // TextChange goes out: a handler that puts another text in (the hex
    // filter refusing a character) starts the history afresh, so that the
    // refused edit leaves nothing to undo.
    remember(Edit{a, mText.mid(a, b - a), exact.size()}, kind, caretBefore >= 0 ? caretBefore : mAnchor,
             caretBefore >= 0 ? caretBefore : mCaret);
    const quint64 sets = mTextSets;
    if (a == b && a == mText.size()) {
        // Typing at the end, as in a terminal: drawn as received text is.
        mUserEdit = true;
        trimAndAppend(0, exact);
        mUserEdit = false;
        if (sets == mTextSets) {
            setCaret(mText.size(), false);
            ensureCaretVisible();
        }
    } else {
        applyEdit(a, b - a, exact);
    }
}

void StreamView::applyEdit(qsizetype a, qsizetype n, const QString &exact)
{
    mEvents.replacing(mText, a, n, exact);
    mText.replace(a, n, exact);
    mCaret = mAnchor = a + exact.size();
    keepOffPairs();
    mDesiredX = -1;
    textEdited(a, n, exact.size());
}

// --- undo ------------------------------------------------------------------------------

void StreamView::clearHistory()
{
    mUndo.clear();
    mRedo.clear();
}

void StreamView::remember(Edit &&edit, EditKind kind, qsizetype anchor, qsizetype caret)
{
    if (!mUndoHistory)
        return;
    mRedo.clear();
    if (!joinLastStep(edit, kind)) {
        mUndo.push_back(Step{std::move(edit), kind, anchor, caret});
        if (mUndo.size() > kUndoSteps)
            mUndo.erase(mUndo.begin());
    }
    // A one-line field's run of typing (or of Backspace, or of Delete)
    // ends at anything else: a move, a click, another kind of edit.
    mStepOpen = kind != EditKind::Block;
}

bool StreamView::joinLastStep(const Edit &edit, EditKind kind)
{
    if (mUndo.empty() || kind == EditKind::Block || kind == EditKind::Removal)
        return false;
    const Step &lastStep = mUndo.back();
    Edit &last = mUndo.back().undo;
    const EditKind lastKind = lastStep.kind;
    const bool replaces = !edit.text.isEmpty() && edit.length > 0;
    if (replaces)
        return false; // typed over a selection: a step of its own
    if (mSingleLine) {
        // A line edit joins a run of one kind, typed with no move between,
        // and typing right after a selection it removed.
        if (!mStepOpen)
            return false;
        if (kind == EditKind::Typing && lastStep.anchor != lastStep.caret && last.length == 0
            && last.at == edit.at) {
            last.length = edit.length;
            mUndo.back().kind = EditKind::Typing; // what is typed next joins it too
            return true;
        }
        if (lastKind != kind)
            return false;
    } else if (kind == EditKind::Typing ? lastKind == EditKind::Backspace || lastKind == EditKind::Delete
                                         : lastKind != EditKind::Backspace && lastKind != EditKind::Delete) {
        // A text document joins typing that goes on where the last
        // insertion ended, and deletions next to the last deletion.
        return false;
    }
    if (kind == EditKind::Typing) {
        if (last.length == 0 || last.at + last.length != edit.at)
            return false;
        last.length += edit.length;
        return true;
    }
    if (last.length != 0)
        return false;
    if (edit.at + edit.text.size() == last.at) { // backwards
        last.at = edit.at;
        last.text.prepend(edit.text);
        return true;
    }
    if (edit.at == last.at) { // forwards
        last.text.append(edit.text);
        return true;
    }
    return false;
}

StreamView::Edit StreamView::revert(const Edit &e)
{
    Edit back{e.at, mText.mid(e.at, e.length), e.text.size()};
    applyEdit(e.at, e.length, e.text);
    return back;
}

void StreamView::step(std::vector<Step> &from, std::vector<Step> &to, bool undoing)
{
    if (from.empty() || mReadOnly || mStale)
        return;
    Step s = std::move(from.back());
    from.pop_back();
    mStepOpen = false;
    const quint64 sets = mTextSets;
    to.push_back(Step{revert(s.undo), s.kind, s.anchor, s.caret});
    // A line edit brings the selection back that the step began with; a
    // text document leaves the caret after the text put back.
    if (undoing && mSingleLine && sets == mTextSets) {
        select(s.anchor, s.caret);
        ensureCaretVisible();
    }
}

void StreamView::undo()
{
    step(mUndo, mRedo, true);
}

void StreamView::redo()
{
    step(mRedo, mUndo, false);
}

void StreamView::replaceRange(int start, int end, const QString &text)
{
    if (mReadOnly || mStale)
        return;
    auto place = [this](int i) {
        const qsizetype at = qBound(qsizetype(0), qsizetype(i), mText.size());
        // Never between the CR and the LF of one line break.
        return at > 0 && at < mText.size() && mText.at(at) == QLatin1Char('\n') && mText.at(at - 1) == QLatin1Char('\r')
            ? at - 1
            : at;
    };
    const qsizetype a = place(qMin(start, end));
    const qsizetype b = place(qMax(start, end));
    const QString typed = incoming(text);
    if (a == b && typed.isEmpty())
        return;
    // The range becomes the selection the edit replaces; the caret's old
    // place is drawn over.
    viewport()->update(caretRect());
    mAnchor = a;
    mCaret = b;
    replaceSelection(typed);
}

void StreamView::removeSelectedText()
{
    if (!mReadOnly && hasSelection())
        replaceSelection(QString(), EditKind::Removal);
}

void StreamView::copy() const
{
    if (!hasSelection())
        return;
    const qsizetype a = qMin(mCaret, mAnchor);
    const QString exact = mText.mid(a, qAbs(mCaret - mAnchor));
    auto *data = new QMimeData;
    data->setText(displayForm(exact));
    data->setData(kExactMime, exact.toUtf8());
    QGuiApplication::clipboard()->setMimeData(data);
}

void StreamView::cut()
{
    if (mReadOnly || !hasSelection())
        return;
    copy();
    replaceSelection(QString(), EditKind::Removal);
}

QString StreamView::incoming(const QString &text) const
{
    if (mSingleLine)
        return text; // as a line edit takes it, line breaks and all
    QString typed = displayForm(text);
    typed.replace(QLatin1Char('\n'), mTypedLineEnd);
    return typed;
}

void StreamView::paste()
{
    if (mReadOnly)
        return;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return;
    QString text;
    if (data->hasFormat(kExactMime)) {
        // Cut or copied from a stream view: its own line ends come back.
        text = QString::fromUtf8(data->data(kExactMime));
    } else {
        text = incoming(data->text());
    }
    mStepOpen = false;
    if (!text.isEmpty() || hasSelection())
        replaceSelection(text);
    mStepOpen = false;
}

void StreamView::pastePrimarySelection(const QPoint &viewportPoint)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (mReadOnly || mStale || !clipboard->supportsSelection())
        return;
    setCaret(indexAt(viewportPoint), false);
    const QString text = incoming(clipboard->text(QClipboard::Selection));
    mStepOpen = false;
    if (!text.isEmpty())
        replaceSelection(text);
    ensureCaretVisible();
}

void StreamView::offerSelection()
{
    if (!mSelectionMade)
        return;
    mSelectionMade = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && !mStale && clipboard->supportsSelection()) {
        const qsizetype a = qMin(mCaret, mAnchor);
        const QString exact = mText.mid(a, qAbs(mCaret - mAnchor));
        clipboard->setText(mSingleLine ? exact : displayForm(exact), QClipboard::Selection);
    }
}

void StreamView::deleteWord(bool forward)
{
    // The word is selected, then deleted: a line edit brings that selection
    // back on undo. A line edit takes the word from the caret on into a
    // selection there is; a text document deletes just the selection.
    if (!hasSelection() || mSingleLine) {
        mSelectionMade = false;
        if (!hasSelection())
            mAnchor = mCaret;
        mCaret = forward ? nextWord(mCaret) : prevWord(mCaret);
        if (!hasSelection())
            return;
    }
    replaceSelection(QString(), EditKind::Removal);
}

void StreamView::deleteToLineEdge(bool toEnd)
{
    // A line edit cuts (the clipboard gets what goes): Ctrl+K from the caret
    // to the end, Ctrl+U all of it; a text document deletes from the caret
    // to the end of its line.
    mSelectionMade = false;
    if (mSingleLine) {
        if (toEnd) {
            mAnchor = mCaret;
            mCaret = mText.size();
        } else {
            mAnchor = 0;
            mCaret = mText.size();
        }
        if (!hasSelection())
            return;
        copy();
        replaceSelection(QString(), EditKind::Removal);
        return;
    }
    qsizetype end = mCaret;
    while (end < mText.size() && !isBreak(mText.at(end)))
        ++end;
    mAnchor = mCaret;
    mCaret = end;
    if (hasSelection())
        replaceSelection(QString(), EditKind::Removal);
}

std::pair<qsizetype, qsizetype> StreamView::wordAt(qsizetype pos) const
{
    const qsizetype n = mText.size();
    if (mSingleLine) {
        // A line edit: the word (or run of punctuation) the click is on with
        // the blanks after it up to the click.
        const qsizetype a = prevWord(qMin(pos + 1, n));
        qsizetype b = nextWord(a);
        while (b > pos && b > a && isWordBlank(mText.at(b - 1)))
            --b;
        return {a, b};
    }
    // A text document: the word the click is on, else the one before it.
    auto inWord = [&](qsizetype i) { return !isWordBlank(mText.at(i)) && !isWordSeparator(mText.at(i)); };
    qsizetype a = pos;
    if (pos >= n || !inWord(pos)) {
        while (a > 0 && isWordBlank(mText.at(a - 1)) && !isBreak(mText.at(a - 1)))
            --a;
    }
    while (a > 0 && inWord(a - 1))
        --a;
    qsizetype b = a;
    while (b < n && inWord(b))
        ++b;
    return {a, b};
}

qsizetype StreamView::rowEndForCaret(int row) const
{
    // A row that wraps at a blank: before the blank, as a text document's
    // End goes.
    const qsizetype end = rowTextEnd(row);
    if (!mSingleLine && row + 1 < mIndex.count() && end == rowEnd(row) && end > mIndex.start(row)
        && mText.at(end - 1).isSpace())
        return end - 1;
    return end;
}

bool StreamView::event(QEvent *e)
{
    if (e->type() == QEvent::ContextMenu) {
        // Also a click on the frame around the rows (a scroll area passes on
        // only those on its viewport).
        contextMenuEvent(static_cast<QContextMenuEvent *>(e));
        return e->isAccepted();
    }
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease
        || e->type() == QEvent::MouseButtonDblClick || e->type() == QEvent::MouseMove) {
        // On the frame around the rows (a scroll area passes on only those
        // on its viewport): a click there acts as one at the nearest row.
        return QFrame::event(e);
    }
    if (e->type() == QEvent::Paint && mSingleLine) {
        paintLineEditFrame();
        return true;
    }
    if (e->type() == QEvent::ShortcutOverride) {
        // Edit keys and typed characters belong to the field, not to the
        // menus' shortcuts.
        auto *k = static_cast<QKeyEvent *>(e);
        const bool edit = isEditShortcut(k);
        const bool typed = !k->text().isEmpty() && k->text().at(0).isPrint()
            && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (edit || typed) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void StreamView::fieldKeyPress(QKeyEvent *e)
{
    using KS = QKeySequence;
    // Keys a line edit leaves alone (they go on to the window).
    if (mSingleLine
        && (e == KS::MoveToStartOfDocument || e == KS::SelectStartOfDocument || e == KS::MoveToEndOfDocument
            || e == KS::SelectEndOfDocument || e == KS::MoveToNextLine || e == KS::SelectNextLine
            || e == KS::MoveToPreviousLine || e == KS::SelectPreviousLine || e == KS::MoveToNextPage
            || e == KS::SelectNextPage || e == KS::MoveToPreviousPage || e == KS::SelectPreviousPage)) {
        e->ignore();
        return;
    }
    if (e == KS::Copy) {
        copy();
    } else if (e == KS::Cut) {
        cut();
    } else if (e == KS::Paste) {
        paste();
    } else if (e == KS::SelectAll) {
        selectAll();
    } else if (e == KS::Undo) {
        undo();
    } else if (e == KS::Redo) {
        redo();
    } else if (e == KS::MoveToNextChar || e == KS::SelectNextChar) {
        const bool sel = e == KS::SelectNextChar;
        setCaret(!sel && hasSelection() ? qMax(mCaret, mAnchor) : nextPos(mCaret), sel);
        ensureCaretVisible();
    } else if (e == KS::MoveToPreviousChar || e == KS::SelectPreviousChar) {
        const bool sel = e == KS::SelectPreviousChar;
        setCaret(!sel && hasSelection() ? qMin(mCaret, mAnchor) : prevPos(mCaret), sel);
        ensureCaretVisible();
    } else if (e == KS::MoveToNextWord || e == KS::SelectNextWord) {
        setCaret(nextWord(mCaret), e == KS::SelectNextWord);
        ensureCaretVisible();
    } else if (e == KS::MoveToPreviousWord || e == KS::SelectPreviousWord) {
        setCaret(prevWord(mCaret), e == KS::SelectPreviousWord);
        ensureCaretVisible();
    } else if (e == KS::MoveToNextLine || e == KS::SelectNextLine || e == KS::MoveToPreviousLine
               || e == KS::SelectPreviousLine || e == KS::MoveToNextPage || e == KS::SelectNextPage
               || e == KS::MoveToPreviousPage || e == KS::SelectPreviousPage) {
        const bool sel = e == KS::SelectNextLine || e == KS::SelectPreviousLine || e == KS::SelectNextPage
            || e == KS::SelectPreviousPage;
        int step = (e == KS::MoveToNextPage || e == KS::SelectNextPage || e == KS::MoveToPreviousPage
                    || e == KS::SelectPreviousPage)
            ? visibleRows()
            : 1;
        if (e == KS::MoveToPreviousLine || e == KS::SelectPreviousLine || e == KS::MoveToPreviousPage
            || e == KS::SelectPreviousPage)
            step = -step;
        const qreal x = mDesiredX >= 0 ? mDesiredX : xOf(mCaret);
        const int wanted = rowOf(mCaret) + step;
        if (qAbs(step) == 1 && (wanted < 0 || wanted >= mIndex.count())) {
            // Past the first or last row: Shift takes the selection to that
            // end of the text; a plain move stays, selection and all.
            if (sel) {
                setCaret(wanted < 0 ? 0 : mText.size(), true);
                ensureCaretVisible();
            }
            offerSelection();
            e->accept();
            return;
        }
        const int row = qBound(0, wanted, mIndex.count() - 1);
        const int y = rowRect(row).top() + 1;
        setCaret(indexAt(QPoint(kMargin + int(std::lround(x - mScrollX)), y)), sel);
        mDesiredX = x;
        ensureCaretVisible();
    } else if (e == KS::MoveToStartOfLine || e == KS::SelectStartOfLine || e == KS::MoveToStartOfBlock
               || e == KS::SelectStartOfBlock) {
        setCaret(mIndex.start(rowOf(mCaret)), e == KS::SelectStartOfLine || e == KS::SelectStartOfBlock);
        ensureCaretVisible();
    } else if (e == KS::MoveToEndOfLine || e == KS::SelectEndOfLine || e == KS::MoveToEndOfBlock
               || e == KS::SelectEndOfBlock) {
        setCaret(rowEndForCaret(rowOf(mCaret)), e == KS::SelectEndOfLine || e == KS::SelectEndOfBlock);
        ensureCaretVisible();
    } else if (e == KS::MoveToStartOfDocument || e == KS::SelectStartOfDocument) {
        setCaret(0, e == KS::SelectStartOfDocument);
        ensureCaretVisible();
    } else if (e == KS::MoveToEndOfDocument || e == KS::SelectEndOfDocument) {
        setCaret(mText.size(), e == KS::SelectEndOfDocument);
        ensureCaretVisible();
    } else if (mReadOnly) {
        e->ignore();
        return;
    } else if (e == KS::DeleteStartOfWord) {
        deleteWord(false);
    } else if (e == KS::DeleteEndOfWord) {
        deleteWord(true);
    } else if (e == KS::DeleteEndOfLine) {
        deleteToLineEdge(true);
    } else if (e == KS::DeleteCompleteLine && mSingleLine) {
        deleteToLineEdge(false);
    } else if (e->key() == Qt::Key_Backspace && mSingleLine
               && (e->modifiers() & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::ShiftModifier)) {
        // A line edit's Ctrl+Shift+Backspace: all before the caret.
        mSelectionMade = false;
        mAnchor = mCaret;
        mCaret = 0;
        replaceSelection(QString(), EditKind::Removal);
    } else if ((e->key() == Qt::Key_Backspace
                && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier | (mSingleLine ? Qt::AltModifier : Qt::NoModifier))))
               || e == KS::Delete) {
        const bool back = e->key() == Qt::Key_Backspace;
        const qsizetype caret = hasSelection() ? -1 : mCaret;
        if (caret >= 0)
            mAnchor = back ? prevCodePoint(mCaret) : nextPos(mCaret);
        // A selection removed is a step of its own in a text document; a
        // line edit joins the deletes that follow.
        const EditKind kind = caret < 0 && !mSingleLine ? EditKind::Removal
            : back                                      ? EditKind::Backspace
                                                        : EditKind::Delete;
        replaceSelection(QString(), kind, caret);
    } else if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !mSingleLine) {
        replaceSelection(mTypedLineEnd, EditKind::Typing);
    } else if (!e->text().isEmpty() && (e->text().at(0).isPrint() || e->text().at(0) == QLatin1Char('\t'))
               && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        replaceSelection(e->text(), EditKind::Typing);
    } else {
        e->ignore();
        return;
    }
    offerSelection();
    e->accept();
}

void StreamView::inputMethodEvent(QInputMethodEvent *e)
{
    // Composed characters (dead keys, compose sequences) arrive here, not as
    // key presses.
    if (!mReadOnly && !e->commitString().isEmpty())
        replaceSelection(e->commitString(), EditKind::Typing);
    e->accept();
}

QVariant StreamView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (mStale)
        return QAbstractScrollArea::inputMethodQuery(query); // no rows yet
    // The input method sees the caret's row.
    const int row = rowOf(mCaret);
    const qsizetype start = mIndex.start(row);
    const qsizetype end = rowTextEnd(row);
    switch (query) {
    case Qt::ImEnabled:
        return !mReadOnly;
    case Qt::ImCursorRectangle:
        return QRectF(caretRect().translated(viewport()->pos()));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(qBound(start, mCaret, end) - start);
    case Qt::ImAnchorPosition:
        return int(qBound(start, mAnchor, end) - start);
    case Qt::ImSurroundingText:
        return mText.mid(start, end - start);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// --- mouse ------------------------------------------------------------------------------

void StreamView::fieldMousePress(QMouseEvent *e)
{
    if (e->button() == Qt::MiddleButton && !mReadOnly && !mStale) {
        // Pastes the primary selection where it clicks.
        setFocus(Qt::MouseFocusReason);
        pastePrimarySelection(clickedAt(viewport(), e));
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton || mStale) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint vp = clickedAt(viewport(), e);
    const bool triple = mDoubleClick.isValid() && mDoubleClick.elapsed() < QApplication::doubleClickInterval()
        && (vp - mDoubleClickPoint).manhattanLength() < QApplication::startDragDistance();
    mDoubleClick.invalidate();
    if (triple) {
        // The line: all of a one-line field, the text between two line
        // breaks in one of several rows.
        const qsizetype at = indexAt(vp);
        qsizetype a = at;
        qsizetype b = at;
        if (mSingleLine) {
            a = 0;
            b = mText.size();
        } else {
            while (a > 0 && !isBreak(mText.at(a - 1)))
                --a;
            while (b < mText.size() && !isBreak(mText.at(b)))
                ++b;
        }
        select(a, b);
        viewport()->update();
        offerSelection();
        e->accept();
        return;
    }
    setCaret(indexAt(vp), e->modifiers() & Qt::ShiftModifier);
    mDragging = true;
    e->accept();
}

void StreamView::mouseMoveEvent(QMouseEvent *e)
{
    if (!mDragging || !(e->buttons() & Qt::LeftButton) || mStale) {
        QAbstractScrollArea::mouseMoveEvent(e);
        return;
    }
    const QPoint vp = inViewport(viewport(), e);
    if (vp.y() < 0)
        setTop(topRow() - 1, true);
    else if (vp.y() > viewport()->height())
        setTop(topRow() + 1, true);
    setCaret(indexAt(vp), true);
    if (mSingleLine)
        ensureCaretVisible(); // sideways past either end
    e->accept();
}

void StreamView::mouseReleaseEvent(QMouseEvent *e)
{
    if (mDragging)
        offerSelection();
    mDragging = false;
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void StreamView::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || mStale) {
        QAbstractScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    const auto [a, b] = wordAt(indexAt(clickedAt(viewport(), e)));
    select(a, b);
    viewport()->update();
    offerSelection();
    mDoubleClick.start();
    mDoubleClickPoint = clickedAt(viewport(), e);
    e->accept();
}

// --- showing --------------------------------------------------------------------------

void StreamView::showEvent(QShowEvent *e)
{
    QAbstractScrollArea::showEvent(e);
    mShown = true;
    const bool relayoutNow = mRelayoutOnShow;
    mRelayoutOnShow = false;
    if (!mStale) {
        // Resized or given another font while hidden.
        if (relayoutNow)
            relayout(true);
    } else {
        mStale = false;
        mIndex.setWidth(viewport()->width() - 2 * kMargin);
        mIndex.wrap(mText);
        syncScrollBar();
        mCaret = mAnchor = mText.size();
        mInternalScroll = true;
        verticalScrollBar()->setValue(maxTop());
        mInternalScroll = false;
        viewport()->update();
        mPaintPending = true;
    }
}

void StreamView::hideEvent(QHideEvent *e)
{
    QAbstractScrollArea::hideEvent(e);
    // Hidden, or its window minimised (Qt then hides the children too).
    mShown = false;
}

void StreamView::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    if (!live() || mStale) {
        mRelayoutOnShow = true;
        return;
    }
    relayout(qMax(1, viewport()->width() - 2 * kMargin) != mIndex.width());
}

void StreamView::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        updateMetrics();
        if (live() && !mStale)
            relayout(true);
        else
            mRelayoutOnShow = true;
    }
}

void StreamView::relayout(bool rewrap)
{
    // The scroll bar still has the range of the rows as they were.
    const QScrollBar *sb = verticalScrollBar();
    const bool followEnd = sb->value() >= sb->maximum();
    const qsizetype topIndex = mIndex.start(topRow());
    mIndex.setWidth(viewport()->width() - 2 * kMargin);
    if (rewrap)
        mIndex.wrap(mText);
    syncScrollBar();
    mInternalScroll = true;
    verticalScrollBar()->setValue(followEnd ? maxTop() : rowOf(topIndex));
    mInternalScroll = false;
    // Resized or given another font, a one-line field keeps its caret in
    // sight and no room empty after its text's end, as a line edit.
    if (mSingleLine)
        scrollToCharacter(int(mCaret));
    viewport()->update();
    mPaintPending = true;
}

QString StreamView::shownText() const
{
    return mStale ? QString() : mIndex.shown(mText);
}

int StreamView::characterAt(const QPoint &viewportPoint) const
{
    return mStale ? int(mText.size()) : int(indexAt(viewportPoint));
}

QRect StreamView::characterRect(int index) const
{
    if (mStale || index < 0 || index > mText.size())
        return QRect();
    const int row = rowOf(index);
    const qreal x = xOf(index);
    const qreal w = index < rowTextEnd(row) ? advance(mText.at(index), float(x)) : 0;
    return QRect(kMargin + int(x - mScrollX), rowRect(row).top(), qMax(1, int(std::ceil(w))), mLineHeight);
}

void StreamView::scrollToCharacter(int index)
{
    if (mStale)
        return;
    const qsizetype at = qBound(qsizetype(0), qsizetype(index), mText.size());
    if (mSingleLine) {
        // Sideways as a line edit: the character just in sight at the edge
        // it went past, and no room left empty after the end of a text
        // wider than the field.
        const qreal x = xOf(at);
        const qreal room = qMax(1, viewport()->width() - 2 * kMargin);
        const qreal width = xOf(mText.size());
        qreal scroll = mScrollX;
        if (width <= room)
            scroll = 0;
        else if (x > scroll + room)
            scroll = x - room;
        else if (x < scroll)
            scroll = x;
        else if (width - scroll < room)
            scroll = width - room; // no room left empty after the end
        if (scroll != mScrollX) {
            mScrollX = scroll;
            viewport()->update();
            mPaintPending = true;
        }
        return;
    }
    const int row = rowOf(at);
    if (row < topRow())
        setTop(row, true);
    else if (row >= topRow() + visibleRows())
        setTop(row - visibleRows() + 1, true);
}

// --- painting ---------------------------------------------------------------------------

QPalette::ColorGroup StreamView::selectionGroup() const
{
    // A selection kept while the focus is elsewhere shows in the inactive
    // colours, as in a plain text edit.
    return hasFocus() && isActiveWindow() ? QPalette::Active : QPalette::Inactive;
}

void StreamView::drawRow(QPainter &p, int row, int y) const
{
    const qsizetype start = mIndex.start(row);
    const qsizetype end = rowTextEnd(row);
    const qreal baseline = y + mAscent;
    const qsizetype selA = qMin(mCaret, mAnchor);
    const qsizetype selB = qMax(mCaret, mAnchor);
    QRectF selRect;
    // A selection that begins where the next row begins holds nothing of
    // this one, not even its line break.
    if (selA != selB && selA < rowEnd(row) && selB > start) {
        const qreal x1 = selA <= start ? 0 : xOf(selA);
        // A selected line break shows as a little room after the row.
        const qreal x2 = selB >= rowEnd(row) && rowTextEnd(row) < rowEnd(row) ? xOf(end) + 6 : xOf(qMin(selB, end));
        selRect = QRectF(kMargin - mScrollX + x1, y, x2 - x1, mLineHeight);
        p.fillRect(selRect, palette().brush(selectionGroup(), QPalette::Highlight));
    }
    if (start == end)
        return;

    // Only the characters in sight: a one-line field may hold a row of
    // millions of characters, scrolled sideways.
    const float left = float(mScrollX) - kMargin;
    const float right = float(mScrollX) + viewport()->width();
    const RowIndex::Place from = mIndex.placeBefore(mText, row, left);
    qsizetype first = from.index;
    float firstX = from.x;
    while (first < end) {
        const float w = advance(mText.at(first), firstX);
        if (firstX + w >= left)
            break;
        firstX += w;
        ++first;
    }
    qsizetype last = first;
    for (float x = firstX; last < end && x <= right; ++last)
        x += advance(mText.at(last), x);
    const float shift = kMargin - float(mScrollX);

    bool simple = true;
    for (qsizetype i = first; i < last && simple; ++i)
        simple = isSimple(mText.at(i));

    auto drawText = [&](const QColor &color) {
        p.setPen(color);
        if (simple && mRawFont.isValid()) {
            QList<quint32> glyphs;
            QList<QPointF> positions;
            glyphs.reserve(last - first);
            positions.reserve(last - first);
            float x = firstX;
            for (qsizetype i = first; i < last; ++i) {
                const QChar c = mText.at(i);
                const Glyph &g = mGlyphs[c.unicode()];
                if (g.index != 0) {
                    glyphs.append(g.index);
                    // Whole pixels: one cached image per glyph, not one
                    // for each fraction of a pixel it may fall on.
                    positions.append(QPointF(std::round(shift + x), baseline));
                }
                x += advance(c, x);
            }
            if (glyphs.isEmpty())
                return;
            QGlyphRun run;
            run.setRawFont(mRawFont);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            p.drawGlyphRun(QPointF(0, 0), run);
            return;
        }
        // Characters from other fonts: runs of visible characters through
        // the text engine, each at its place.
        float x = firstX;
        qsizetype runStart = -1;
        float runX = 0;
        for (qsizetype i = first; i <= last; ++i) {
            const bool visible = i < last && !isInvisible(mText.at(i)) && mText.at(i) != QLatin1Char('\t');
            if (visible && runStart < 0) {
                runStart = i;
                runX = x;
            } else if (!visible && runStart >= 0) {
                p.drawText(QPointF(shift + runX, baseline), mText.mid(runStart, i - runStart));
                runStart = -1;
            }
            if (i < last)
                x += advance(mText.at(i), x);
        }
    };

    if (selRect.isNull()) {
        drawText(palette().color(QPalette::Text));
        return;
    }
    const QRectF rowArea(0, y, viewport()->width(), mLineHeight);
    p.save();
    p.setClipRegion(QRegion(rowArea.toRect()).subtracted(QRegion(selRect.toAlignedRect())));
    drawText(palette().color(QPalette::Text));
    p.setClipRect(selRect);
    drawText(palette().color(selectionGroup(), QPalette::HighlightedText));
    p.restore();
}

void StreamView::paintEvent(QPaintEvent *e)
{
    mPaintPending = false;
    if (mStale)
        return;
    QPainter p(viewport());
    const int top = topRow();
    // Row by row over the parts asked for (after a scroll: the margin strip
    // at the top and the rows that came in at the bottom).
    int drawnTo = -1;
    for (const QRect &area : e->region()) {
        if (area.bottom() < kMargin)
            continue; // the margin alone: nothing but background
        const int first = qMax(drawnTo + 1, top + qMax(0, (area.top() - kMargin) / mLineHeight));
        const int last = top + qMax(0, (area.bottom() - kMargin) / mLineHeight);
        for (int r = first; r <= last && r < mIndex.count(); ++r)
            drawRow(p, r, kMargin + (r - top) * mLineHeight);
        drawnTo = qMax(drawnTo, last);
    }
    if (hasFocus() && mCaretOn) {
        const QRect c = caretRect();
        if (e->region().intersects(c))
            p.fillRect(QRect(c.left() + 1, c.top(), 1, c.height()), palette().color(QPalette::Text));
    }
}

} // namespace kt
