#include "kit/StreamView.h"

#include "kit/MenuHost.h"
#include "kit/StreamScrollBar.h"
#include "kit/StreamViewAccessible.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QPointer>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QTextLayout>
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

bool isBreak(QChar c)
{
    return RowIndex::isBreak(c);
}

bool isInvisible(QChar c)
{
    return RowIndex::isInvisible(c);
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
// the edges does not, and scrolls). A line edit takes the x of a click on
// its frame as it is: one left of its text finds the character there, out
// of sight, and scrolls to it.
QPoint clickedAt(const QWidget *viewport, const QMouseEvent *e, bool oneLine)
{
    const QPoint p = inViewport(viewport, e);
    return {oneLine ? p.x() : qBound(0, p.x(), viewport->width() - 1), qBound(0, p.y(), viewport->height() - 1)};
}

// How far a line edit's text is scrolled once it has settled, from where it
// was (`scroll`), the caret's x, the text's width (rounded, plus the pixel
// the caret takes after the end) and the room the text has. Each paint of a
// line edit moves its view by one rule: the caret just in sight at the edge
// it went past, and no room left empty after the end of a text wider than
// the field. A view moved back to a caret left of it can leave room after a
// text that has become shorter (an undo, a cut): the next paint, at the
// latest the caret's next blink, takes that back. The view as it stays.
int settledLineScroll(int x, int width, int room, int scroll)
{
    for (int pass = 0; pass < 3; ++pass) {
        int next = scroll;
        if (width <= room)
            next = 0;
        else if (x - scroll >= room)
            next = x - room + 1;
        else if (x - scroll < 0 && scroll < width)
            next = x;
        else if (width - scroll < room)
            next = width - room + 1;
        else
            next = qMax(0, scroll);
        if (next == scroll)
            break;
        scroll = next;
    }
    return scroll;
}

} // namespace

StreamView::StreamView(QWidget *parent)
    : StreamView(Flavour::Stream, parent)
{}

StreamView::StreamView(Flavour flavour, QWidget *parent)
    : Field(parent)
    , mModel(flavour == Flavour::Line ? EditModel::Rules::Line : EditModel::Rules::Document, flavour != Flavour::Stream)
    , mText(mModel.Text())
    , mSingleLine(flavour == Flavour::Line)
    , mUndoHistory(flavour != Flavour::Stream)
{
    mModel.setListener(this);
    mModel.setLayout(this);
    mModel.TextChange = [this] { emit TextChange(); };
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
    // A one-line field's panel paints the background under its row.
    viewport()->setAutoFillBackground(!mSingleLine);
    viewport()->setCursor(Qt::IBeamCursor);
    // Text dropped from elsewhere goes in where it falls.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    updateMetrics();
}

QStyleOptionFrame StreamView::lineEditFrameOption() const
{
    QStyleOptionFrame o;
    o.initFrom(this);
    o.rect = rect();
    o.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, this);
    o.midLineWidth = 0;
    o.state |= QStyle::State_Sunken;
    if (isReadOnly())
        o.state |= QStyle::State_ReadOnly;
    return o;
}

void StreamView::setLineEditFrame()
{
    // Sideways, room for the two-pixel ring a line edit shows around its
    // text when focused; up and down, the rows a line edit draws its text
    // and caret in (its contents, which may reach into the ring: the
    // panel under them paints the background).
    const QStyleOptionFrame o = lineEditFrameOption();
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &o, this);
    const QRect inner = contentsRect();
    const int m = qMax(0, 2 - frameWidth());
    const QMargins margins(m, contents.top() - inner.top(), m, inner.bottom() - contents.bottom());
    if (margins != viewportMargins())
        setViewportMargins(margins);
    // A line edit centres its line (the font's height) in its contents.
    const QFontMetrics fm(font());
    const int top = contents.top() + (contents.height() - fm.height() + 1) / 2;
    mLineTop = top - contents.top();
}

void StreamView::paintLineEditFrame()
{
    QPainter p(this);
    const QStyleOptionFrame o = lineEditFrameOption();
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &o, &p, this);
}

// --- metrics and rows -----------------------------------------------------------

void StreamView::updateMetrics()
{
    const QFontMetrics fm(font());
    const QFontMetricsF fmf(font());
    // A one-line field's row is as high as the caret a line edit draws: its
    // line's ascent and descent. A multi-row field's rows stand as a plain
    // text edit's layout places them: a whole number of pixels apart, each
    // as high as the font's line spacing rounded up.
    mLineHeight = mSingleLine ? qMax(1, qRound(fmf.ascent() + fmf.descent()))
                  : mUndoHistory ? qMax(1, int(std::ceil(fmf.lineSpacing())))
                                 : qMax(1, fm.lineSpacing());
    mLineSpacingF = fmf.lineSpacing();
    mAscentF = fmf.ascent();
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
    if (mUndoHistory && !mSingleLine) {
        // A field's rows as a plain text edit's layout shapes them: each
        // character's advance as the text engine gives it before the next
        // one (kerning, ligatures), in a run of Latin script (hex data).
        const QFont f = font();
        mIndex.setPairAdvances([f](QChar a, QChar b) {
            QTextLayout l(QStringLiteral("x\t") + a + b, f);
            l.beginLayout();
            const QTextLine line = l.createLine();
            l.endLayout();
            return float(line.cursorToX(3) - line.cursorToX(2));
        });
        mIndex.setOverhangs([fmf](QChar c) { return float(qMax(0.0, -fmf.rightBearing(c))); });
        // A ligature's second character: its advance between its neighbours.
        mIndex.setJoinedAdvances(
            [f](QChar a, QChar b) {
                QTextLayout l(QString(a) + b, f);
                l.beginLayout();
                l.createLine();
                l.endLayout();
                int glyphs = 0;
                for (const QGlyphRun &run : l.glyphRuns())
                    glyphs += int(run.glyphIndexes().size());
                return glyphs < 2;
            },
            [f](QChar a, QChar b, QChar c) {
                QString t = QStringLiteral("x\t") + a + b;
                if (!c.isNull())
                    t += c;
                QTextLayout l(t, f);
                l.beginLayout();
                const QTextLine line = l.createLine();
                l.endLayout();
                return float(line.cursorToX(4) - line.cursorToX(3));
            });
    } else {
        mIndex.setOverhangs({});
        mIndex.setJoinedAdvances({}, {});
    }
    mIndex.setWidth(viewport()->width() - 2 * leftMargin());
    if (mSingleLine) {
        mLine.setFont(font());
        setLineEditFrame();
        measureLater();
    }
}

void StreamView::measureLater()
{
    if (mSingleLine && !mLine.isExact() && !mMeasure.isActive())
        mMeasure.start(10, this);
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

int StreamView::scrollRows() const
{
    // A field's bar counts as a page the rows a plain text edit counts: its
    // lines from the end back, each as high as its layout (the last with the
    // margin below it), while they fit in the view less a margin and a pixel.
    if (isMultiRowField()) {
        const int visible = viewport()->height() - kMargin - 1;
        qreal y = 0;
        int fromBottom = 0;
        for (int last = mIndex.count() - 1; last >= 0;) {
            const int first = lineFirstRow(last);
            const int rows = last - first + 1;
            y += int(lineHeightF(first, rows));
            if (y > visible) {
                int gone = 0;
                while (gone < rows && y > visible) {
                    y -= mLineHeight;
                    ++gone;
                }
                fromBottom += rows - gone;
                break;
            }
            fromBottom += rows;
            last = first - 1;
        }
        return fromBottom;
    }
    return visibleRows();
}

int StreamView::topRow() const
{
    return qBound(0, verticalScrollBar()->value(), mIndex.count() - 1);
}

int StreamView::maxTop() const
{
    return qMax(0, mIndex.count() - scrollRows());
}

void StreamView::syncScrollBar()
{
    // Only what differs: each setting makes the bar work out its slider.
    QScrollBar *sb = verticalScrollBar();
    const int old = sb->value();
    mInternalScroll = true;
    const int page = scrollRows();
    if (sb->pageStep() != page)
        sb->setPageStep(page);
    if (sb->singleStep() != 1)
        sb->setSingleStep(1);
    const int max = qMax(0, mIndex.count() - page);
    if (sb->minimum() != 0 || sb->maximum() != max)
        sb->setRange(0, max);
    mInternalScroll = false;
    // A range that no longer reaches the top row scrolls the view, as any
    // other move of the bar.
    if (sb->value() != old)
        fieldTopMoved(old, sb->value());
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
    fieldTopMoved(old, row);
    if (blit)
        redrawScrolled(old - row);
    else
        viewport()->update();
}

// --- a field's view, as a plain text edit's -------------------------------------------
//
// A plain text edit's view stands on a line of its text (a row) and the
// block (the text between line breaks) that holds it. The block's top lies
// at the top of the view, less the bottom of the row above the top row (a
// row's whole pixels below the one before it, its text as high as the
// line spacing), less the document margin over the first row; less a
// fraction of a pixel more: each move of the view goes by the whole pixels
// of the way between the two places (cut towards zero), so the rows keep
// the fraction the moves left over, until a move of less than a pixel puts
// the view exactly.

bool StreamView::hasLineBreaks() const
{
    if (mBreaksLookedFor != mTextVersion) {
        mBreaksLookedFor = mTextVersion;
        mHasBreaks = std::any_of(mText.cbegin(), mText.cend(), [](QChar c) { return isBreak(c); });
    }
    return mHasBreaks;
}

int StreamView::lineFirstRow(int row) const
{
    if (!hasLineBreaks())
        return 0;
    row = qBound(0, row, mIndex.count() - 1);
    qsizetype i = mIndex.start(row);
    while (i > 0 && !isBreak(mText.at(i - 1)))
        --i;
    return i == mIndex.start(row) ? row : rowOf(i);
}

int StreamView::lineRowCount(int first) const
{
    if (!hasLineBreaks())
        return mIndex.count() - first;
    int last = first;
    while (last + 1 < mIndex.count() && !startsLine(last + 1))
        ++last;
    return last - first + 1;
}

qreal StreamView::lineHeightF(int first, int rows) const
{
    // Each row a whole row's pixels; the last line has the bottom margin too.
    const bool lastLine = first + rows >= mIndex.count();
    return rows * mLineHeight + (lastLine ? kMargin : 0);
}

qreal StreamView::topOffset(int top) const
{
    // Where the line of top row `top` begins above the view: the bottom of
    // the row above the top one in its line (nothing at the line's first
    // row, nor for a row the line no longer has), the document margin at the
    // text's first row.
    if (top <= 0)
        return -kMargin;
    const int first = lineFirstRow(qMin(top, mIndex.count() - 1));
    const int line = top - first;
    if (line == 0 || line > lineRowCount(first))
        return 0;
    return (line - 1) * mLineHeight + mLineSpacingF;
}

qreal StreamView::lineY(int top, int first) const
{
    // How far below the line of top row `top` the line beginning at row
    // `first` begins, line by line as a plain text edit measures it: within
    // two views of height; past them, one line's height from there.
    int cur = lineFirstRow(qMin(top, mIndex.count() - 1));
    qreal offset = 0;
    int rows = lineRowCount(cur);
    const int reach = int(lineHeightF(cur, rows));
    const int height = viewport()->height();
    while (cur < first && offset - reach <= 2 * height) {
        offset += lineHeightF(cur, rows);
        cur += rows;
        rows = lineRowCount(cur);
    }
    while (cur > first && offset + reach >= -height) {
        cur = lineFirstRow(cur - 1);
        offset -= lineHeightF(cur, lineRowCount(cur));
    }
    if (cur > first)
        offset -= lineHeightF(first, lineRowCount(first));
    return offset;
}

void StreamView::fieldTopMoved(int oldTop, int newTop)
{
    if (!isMultiRowField() || oldTop == newTop)
        return;
    // The whole pixels of the way, the rest kept for the next move.
    const qreal exact = -lineY(oldTop, lineFirstRow(newTop)) + topOffset(oldTop) + mFracture - topOffset(newTop);
    const int dy = int(exact);
    mFracture = dy == 0 ? 0 : exact - dy;
}

qreal StreamView::rowTopInLine(int row) const
{
    const int first = lineFirstRow(row);
    return lineY(topRow(), first) + (row - first) * mLineHeight;
}

qsizetype StreamView::pageAway(qsizetype pos, bool down, qreal &x) const
{
    if (!isMultiRowField() || mStale)
        return -2;
    return const_cast<StreamView *>(this)->pageFrom(pos, down, x);
}

qsizetype StreamView::pageFrom(qsizetype pos, bool down, qreal &x)
{
    // As a plain text edit pages: the caret brought into view, the view
    // moved to the first row below it not wholly in sight (up: a view's
    // height back, to the first row starting there), then the caret moved
    // row by row, at its x, to where it stood in the view.
    mPaging = true;
    ensureVisibleAsPlain(pos);
    if (x < 0)
        x = xOf(pos);
    if (!mPageYKept)
        mPageY = rowTopInLine(rowOf(pos)) - viewTop();
    qreal lastY = mPageY;
    const int height = viewport()->height();
    const int count = mIndex.count();
    if (down) {
        const qreal bottom = viewTop() + height;
        int first = lineFirstRow(topRow());
        int rows = lineRowCount(first);
        qreal h = 0;
        bool atEnd = false;
        while (h + lineHeightF(first, rows) <= bottom) {
            if (first + rows >= count) {
                atEnd = true;
                lastY = bottom;
                break;
            }
            h += lineHeightF(first, rows);
            first += rows;
            rows = lineRowCount(first);
        }
        if (!atEnd) {
            int line = 0;
            while (line < rows - 1 && line * mLineHeight + mLineSpacingF <= bottom - h)
                ++line;
            setTop(first + line, false);
        }
    } else {
        const qreal top = viewTop() - height;
        const int topLine = lineFirstRow(topRow());
        int first = topLine;
        qreal h = 0;
        while (h >= top) {
            if (first == 0) {
                if (topRow() == 0)
                    lastY = 0;
                break;
            }
            first = lineFirstRow(first - 1);
            h -= lineHeightF(first, lineRowCount(first));
        }
        const int rows = lineRowCount(first);
        int line = 0;
        while (line < rows && line * mLineHeight < top - h)
            ++line;
        if (line == rows) {
            if (first + rows < count && first + rows != topLine) {
                first += rows;
                line = 0;
            } else {
                --line;
            }
        }
        setTop(first + line, false);
    }
    lastY += viewTop();
    qsizetype to = pos;
    for (;;) {
        const qsizetype next = rowsAway(to, down ? 1 : -1, x);
        if (next < 0) {
            if (to == pos) {
                mPageYKept = true;
                return -3;
            }
            break;
        }
        to = next;
        const qreal y = rowTopInLine(rowOf(to));
        if (down ? y >= lastY : y <= lastY)
            break;
    }
    mPageYKept = true;
    return to;
}

void StreamView::ensureVisibleAsPlain(qsizetype pos)
{
    // As a plain text edit brings its caret into view: only when the
    // caret's whole-pixel rectangle leaves the view; a row below then ends
    // as near the view's bottom as whole rows from a line's start allow
    // (counting the document margin in the first line wherever the view
    // stands), a row above becomes the top row.
    const int row = rowOf(pos);
    const int first = lineFirstRow(row);
    const qreal topY = viewTop();
    const qreal rowTop = rowTopInLine(row);
    const int caretTop = qRound(rowTop) - int(topY);
    const int caretBottom = qRound(rowTop + mLineHeight) - 1 - int(topY);
    const int height = viewport()->height();
    if (caretTop >= 0 && caretBottom <= height - 1)
        return;
    if (rowTop + mLineSpacingF >= topY + height) {
        qreal h = (row - first) * mLineHeight + mLineSpacingF;
        int line = first;
        int shown = first;
        while (h < height && line > 0) {
            shown = line;
            line = lineFirstRow(line - 1);
            h += lineHeightF(line, lineRowCount(line));
        }
        const qreal margin = line == 0 ? -kMargin : 0;
        const int rows = lineRowCount(line);
        int l = 0;
        while (l < rows && h - margin - l * mLineHeight > height)
            ++l;
        setTop(l < rows ? line + l : shown, false);
    } else if (rowTop < topY) {
        setTop(row, false);
    }
}

void StreamView::scrollContentsBy(int, int dy)
{
    if (mInternalScroll || dy == 0)
        return;
    fieldTopMoved(verticalScrollBar()->value() + dy, verticalScrollBar()->value());
    redrawScrolled(dy);
}

void StreamView::redrawScrolled(int dy)
{
    // A field's rows stand a little higher scrolled than at the top (as a
    // plain text edit's): drawn afresh, a few rows.
    if (qAbs(dy) < visibleRows() && !mPaintPending && !isMultiRowField()) {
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

qreal StreamView::topRowY() const
{
    // A plain text edit scrolled past its first row puts the top of the
    // view where the line spacing of the row above it ends (a row's whole
    // pixels hold a little more), or where a line begins after a line break,
    // less what its moves left over.
    const int top = topRow();
    if (!isMultiRowField())
        return kMargin;
    const int line = top - lineFirstRow(top);
    return line * mLineHeight - topOffset(top) - mFracture;
}

bool StreamView::startsLine(int row) const
{
    const qsizetype start = mIndex.start(row);
    return start > 0 && isBreak(mText.at(start - 1));
}

qreal StreamView::rowY(int row) const
{
    // A field's rows stand as a plain text edit's layout stacks them: each a
    // whole row's pixels below the one before, across line breaks too.
    return topRowY() + (row - topRow()) * mLineHeight;
}

QRect StreamView::rowRect(int row) const
{
    if (mSingleLine)
        return QRect(0, mLineTop, viewport()->width(), mLineHeight);
    // The pixel rows whose middles it covers.
    return QRect(0, firstPixelRow(rowY(row)), viewport()->width(), mLineHeight);
}

// --- text changes -----------------------------------------------------------------------

void StreamView::setText(const QString &text)
{
    if (text == mText && !mStale && !mUndoHistory)
        return; // a stream view: nothing to start afresh
    // The model tells textSet(), then TextChange when the text changed.
    mModel.setText(text);
}

void StreamView::textSet(const QString &old)
{
    ++mTextVersion;
    if (old != mText)
        mEvents.replacing(old, 0, old.size(), mText);
    mDropped = 0;
    // A one-line field keeps how far it is scrolled, as a line edit: where
    // the caret is in sight then, the text stays where it was drawn.
    if (mSingleLine) {
        mLine.reset(mText);
        measureLater();
    }
    if (!live()) {
        mStale = true;
    } else {
        mStale = false;
        mIndex.wrap(mText);
        syncScrollBar();
        setTop(0, false);
        mFracture = 0;
        if (mSingleLine)
            ensureCaretVisible();
        viewport()->update();
        mPaintPending = true;
    }
    mEvents.caretMoved(this);
}

std::vector<std::pair<qint64, qint64>> StreamView::shownRows() const
{
    // What the screen shows now: the rows from the top, by where they begin
    // and end in all the text that ever passed.
    const int oldTop = topRow();
    const int shownRowCount = visibleRows() + 1;
    std::vector<std::pair<qint64, qint64>> shown;
    for (int r = oldTop; r < mIndex.count() && r < oldTop + shownRowCount; ++r)
        shown.emplace_back(mDropped + mIndex.start(r), mDropped + rowEnd(r));
    return shown;
}

void StreamView::trimAndAppend(qsizetype count, const QString &text)
{
    count = qBound(qsizetype(0), count, mText.size());
    if (count == 0 && text.isEmpty())
        return;
    mEvents.trimmingAndAppending(mText, count, text);
    if (!live() || mStale) {
        mModel.trimAndAppend(count, text);
        ++mTextVersion;
        mDropped += count;
        mStale = true;
        emit TextChange();
        return;
    }
    const int oldTop = topRow();
    const bool followEnd = oldTop >= maxTop();
    const std::vector<std::pair<qint64, qint64>> shown = shownRows();
    const qsizetype oldSize = mText.size() - count;
    mModel.trimAndAppend(count, text);
    ++mTextVersion;
    if (mSingleLine) {
        mLine.reset(mText);
        measureLater();
    }
    rowsAppended(count, oldSize, shown, followEnd);
    emit TextChange();
}

void StreamView::rowsAppended(qsizetype count, qsizetype oldSize, const std::vector<std::pair<qint64, qint64>> &shown,
                              bool followEnd)
{
    const qint64 oldTopAbs = shown.empty() ? mDropped : shown.front().first;
    if (count > 0) {
        mDropped += count;
        mIndex.trimmed(mText, count);
    }
    qsizetype dirtyFrom = mText.size();
    if (mText.size() > oldSize)
        dirtyFrom = mIndex.start(mIndex.appended(mText, oldSize));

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
    const int oldValue = verticalScrollBar()->value();
    mInternalScroll = true;
    verticalScrollBar()->setValue(newTop);
    mInternalScroll = false;
    fieldTopMoved(oldValue, verticalScrollBar()->value());
    if (same == 0 || (hasSelection() && k > 0) || (k > 0 && isMultiRowField())) {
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
}

void StreamView::showEnd()
{
    if (!live() || mStale)
        return; // the view is put at its end when it catches up
    mModel.setSelection(mText.size(), mText.size());
    setTop(maxTop(), true);
}

// --- caret and selection ------------------------------------------------------------------

int StreamView::SelStart() const
{
    if (mStale)
        return int(mText.size());
    return mModel.SelStart();
}

int StreamView::SelLength() const
{
    if (mStale)
        return 0;
    return mModel.SelLength();
}

void StreamView::setSelection(int start, int length)
{
    if (mStale)
        return;
    const qsizetype a = qBound(qsizetype(0), qsizetype(start), mText.size());
    const qsizetype b = qBound(qsizetype(0), qsizetype(qsizetype(start) + length), mText.size());
    mModel.setSelection(a, b);
    ensureCaretVisible();
}

void StreamView::refuseEdit(const QString &kept, int caret, bool whole)
{
    mModel.refuseEdit(kept, qBound(qsizetype(0), qsizetype(caret), kept.size()), whole);
    ensureCaretVisible();
}

qreal StreamView::xOf(qsizetype index) const
{
    if (mSingleLine)
        return mLine.xOf(mText, index);
    // A field's blanks at a row's end go on past its width as far as the
    // width: there the caret stops, as in a plain text edit's layout.
    const float x = mIndex.xOf(mText, index);
    return isMultiRowField() ? qMin(x, float(mIndex.width())) : x;
}

qsizetype StreamView::indexAt(const QPoint &p) const
{
    // Rows above the view count when a drag goes past its top; the margin
    // above a view's first row belongs to that row (a field's, scrolled,
    // shows the bottom of the row above).
    const int rel = p.y() - rowRect(topRow()).top();
    // Above the first row of a text area (its top margin, or past it in a
    // drag): the start of the text, wherever the pointer is sideways, as a
    // plain text edit puts it.
    if (!mSingleLine && rel < 0 && topRow() == 0)
        return 0;
    int offset = rel >= 0 ? rel / mLineHeight : -((-rel + mLineHeight - 1) / mLineHeight);
    if (p.y() >= 0 && offset < 0 && !isMultiRowField())
        offset = 0;
    if (isMultiRowField()) {
        // The last row beginning at or above the point.
        offset = qMax(-topRow(), offset);
        while (offset > -topRow() && rowY(topRow() + offset) > p.y())
            --offset;
        while (topRow() + offset + 1 < mIndex.count() && rowY(topRow() + offset + 1) <= p.y())
            ++offset;
    }
    // Below the last row of a text area: the end of the text, as a plain
    // text edit puts it.
    if (!mSingleLine && topRow() + offset >= mIndex.count())
        return mText.size();
    if (mSingleLine) {
        // Where a line edit's layout puts the caret for that x: the nearer
        // end of the whole character there (a letter and its marks, a
        // ligature's letters each a share of it).
        return mLine.indexAt(mText, p.x() - leftMargin() + mScrollX);
    }
    const int row = qBound(0, topRow() + offset, mIndex.count() - 1);
    return indexInRow(row, float(p.x() - leftMargin() + mScrollX));
}

qsizetype StreamView::indexInRow(int row, float x) const
{
    // Past the end of a row that wraps at a blank: before the blank, where
    // End puts the caret (after it is the next row's start). In a field,
    // anywhere past a row's text, over the blanks it ends with too, as a
    // plain text edit's layout finds it: a wrapped row's blanks, and those
    // ending a line when they pass the row's width.
    if (isMultiRowField()) {
        const qsizetype end = rowTextEnd(row);
        const bool wrapped = row + 1 < mIndex.count() && end == rowEnd(row);
        qsizetype textEnd = end;
        const qsizetype start = mIndex.start(row);
        while (textEnd > start && (mText.at(textEnd - 1) == QLatin1Char(' ') || mText.at(textEnd - 1) == QLatin1Char('\t')))
            --textEnd;
        if (textEnd < end && (wrapped || mIndex.xIn(mText, row, end) > mIndex.width())
            && x > mIndex.xIn(mText, row, textEnd))
            return rowEndForCaret(row);
    }
    qsizetype i = qMin(mIndex.indexAt(mText, row, x), rowEndForCaret(row));
    // Inside a character with its marks: the nearer of its ends.
    const qsizetype start = mModel.prevPos(qMin(i + 1, mText.size()));
    if (start < i) {
        const qsizetype end = mModel.nextPos(start);
        if (end > i)
            i = x - xOf(start) < xOf(end) - x ? start : end;
    }
    return i;
}

QRect StreamView::caretRect() const
{
    // The rows of a view waiting while hidden are those of an older text.
    if (mStale)
        return {};
    const qsizetype caret = mModel.caret();
    const int row = rowOf(caret);
    // The pixel the caret's x falls in.
    const int x = leftMargin() + qRound(xOf(caret) - mScrollX);
    return QRect(x - 1, rowRect(row).top(), 3, mLineHeight);
}

void StreamView::selectionMoved(qsizetype oldAnchor, qsizetype oldCaret)
{
    mEvents.caretMoved(this);
    if (!mPaging)
        mPageYKept = false;
    if (!live() || mStale)
        return;
    const qsizetype caret = mModel.caret();
    const qsizetype anchor = mModel.anchor();
    if (oldCaret != oldAnchor || caret != anchor) {
        // The rows between the old and new ends of the selection.
        const qsizetype lo = qBound(qsizetype(0), qMin(qMin(oldCaret, oldAnchor), qMin(caret, anchor)), mText.size());
        const qsizetype hi = qBound(qsizetype(0), qMax(qMax(oldCaret, oldAnchor), qMax(caret, anchor)), mText.size());
        viewport()->update(rowRect(rowOf(lo)).united(rowRect(rowOf(hi))));
    } else {
        const qsizetype at = qBound(qsizetype(0), oldCaret, mText.size());
        const int x = leftMargin() + qRound(xOf(at) - mScrollX);
        viewport()->update(QRect(x - 1, rowRect(rowOf(at)).top(), 3, mLineHeight));
        viewport()->update(caretRect());
    }
    mPaintPending = true;
    restartBlink();
}

void StreamView::settleScroll() const
{
    // A one-line field scrolls to its caret when next painted (the mouse
    // meanwhile finds the characters where they were last shown, as in a
    // line edit), or when asked where it shows a character.
    if (!mScrollPending)
        return;
    mScrollPending = false;
    const_cast<StreamView *>(this)->scrollToCharacter(int(mModel.caret()));
}

void StreamView::ensureCaretVisible()
{
    if (!live())
        return;
    if (mSingleLine) {
        // As a line edit, when next painted: from the caret and the text as
        // they are then.
        mScrollPending = true;
        viewport()->update();
        mPaintPending = true;
        return;
    }
    scrollToCharacter(int(mModel.caret()));
}

void StreamView::selectAll()
{
    mModel.selectAll();
    // A plain text edit stays where it is scrolled; a line edit scrolls to
    // its caret when it next paints.
    if (mSingleLine)
        ensureCaretVisible();
    viewport()->update();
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
    if (e->timerId() == mAutoScroll.timerId()) {
        autoScroll();
        return;
    }
    if (e->timerId() == mMeasure.timerId()) {
        // More of a long one-line text laid out: what shows stays where it
        // is (the items before it may have grown or shrunk a little).
        settleScroll();
        const qsizetype left = mLine.indexAt(mText, mScrollX);
        const qreal before = mLine.xOf(mText, left);
        if (!mLine.measureMore(mText, 4096))
            mMeasure.stop();
        const int moved = qRound(mLine.xOf(mText, left) - before);
        if (moved != 0) {
            mScrollX += moved;
            viewport()->update();
        }
        return;
    }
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
    if (!mStale) {
        // Tabbed into, a line edit selects its text (not offered as the
        // primary selection).
        mModel.focusIn(e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason
                       || e->reason() == Qt::ShortcutFocusReason);
        // A plain text edit stays where it is scrolled.
        if (mSingleLine)
            ensureCaretVisible();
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
    if (!mStale && e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) {
        mModel.focusOut();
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

void StreamView::replacing(qsizetype at, qsizetype removed, const QString &inserted)
{
    mPageYKept = false;
    mEvents.replacing(mText, at, removed, inserted);
    // Typing at the end, as in a terminal: drawn as received text is.
    mAppending = removed == 0 && at == mText.size();
    if (mAppending && live() && !mStale) {
        // A terminal's view at its end follows what is typed; a field's
        // stays where it is and scrolls to its caret, as a plain text edit.
        mAppendFollow = !isMultiRowField() && topRow() >= maxTop();
        mAppendShown = shownRows();
    }
}

void StreamView::replaced(qsizetype at, qsizetype removed, qsizetype inserted)
{
    ++mTextVersion;
    if (mSingleLine) {
        mLine.edited(mText, at, removed, inserted);
        measureLater();
    }
    if (mAppending) {
        mAppending = false;
        if (!live() || mStale) {
            mStale = true; // caught up when shown, as arrivals are
            return;
        }
        rowsAppended(0, at, mAppendShown, mAppendFollow);
        ensureCaretVisible();
        restartBlink();
        return; // the model's TextChange follows
    }
    textEdited(at, removed, inserted);
}

void StreamView::textEdited(qsizetype from, qsizetype removed, qsizetype inserted)
{
    if (mStale)
        return;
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
}

void StreamView::undo()
{
    if (readOnlyOrStale())
        return;
    mModel.undo();
    ensureCaretVisible();
}

void StreamView::redo()
{
    if (readOnlyOrStale())
        return;
    mModel.redo();
    ensureCaretVisible();
}

void StreamView::replaceRange(int start, int end, const QString &text)
{
    if (readOnlyOrStale())
        return;
    mModel.replaceRange(start, end, text);
}

void StreamView::removeSelectedText()
{
    mModel.removeSelectedText();
}

void StreamView::copy()
{
    mModel.copy();
}

void StreamView::cut()
{
    mModel.cut();
}

void StreamView::paste()
{
    mModel.paste();
    ensureCaretVisible();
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

qsizetype StreamView::rowStartAt(qsizetype pos) const
{
    return mIndex.start(rowOf(pos));
}

qsizetype StreamView::rowEndAt(qsizetype pos) const
{
    return rowEndForCaret(rowOf(pos));
}

qsizetype StreamView::rowsAway(qsizetype pos, int rows, qreal &x) const
{
    if (x < 0)
        x = xOf(pos);
    const int wanted = rowOf(pos) + rows;
    if (wanted < 0 || wanted >= mIndex.count())
        return -1;
    // At the x itself, not at the pixel it falls in.
    return indexInRow(wanted, float(x));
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
    const bool handled = !mStale && mModel.key(e);
    mPaging = false;
    if (!handled) {
        e->ignore();
        return;
    }
    // Select All and Copy leave a plain text edit where it is scrolled;
    // every other key it takes scrolls it to the caret.
    if (mSingleLine || !(e->matches(QKeySequence::SelectAll) || e->matches(QKeySequence::Copy)))
        ensureCaretVisible();
    e->accept();
}

void StreamView::inputMethodEvent(QInputMethodEvent *e)
{
    // Composed characters (dead keys, compose sequences) arrive here, not as
    // key presses.
    if (!mStale && !e->commitString().isEmpty())
        mModel.type(e->commitString());
    e->accept();
}

QVariant StreamView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (mStale)
        return QAbstractScrollArea::inputMethodQuery(query); // no rows yet
    // The input method sees the caret's row.
    const int row = rowOf(mModel.caret());
    const qsizetype start = mIndex.start(row);
    const qsizetype end = rowTextEnd(row);
    switch (query) {
    case Qt::ImEnabled:
        return !isReadOnly();
    case Qt::ImCursorRectangle:
        return QRectF(caretRect().translated(viewport()->pos()));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(qBound(start, mModel.caret(), end) - start);
    case Qt::ImAnchorPosition:
        return int(qBound(start, mModel.anchor(), end) - start);
    case Qt::ImSurroundingText:
        return mText.mid(start, end - start);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// --- mouse ------------------------------------------------------------------------------

void StreamView::fieldMousePress(QMouseEvent *e)
{
    if (e->button() == Qt::MiddleButton && !isReadOnly() && !mStale) {
        // Pastes the primary selection where it clicks; a line edit's
        // middle-click inside the triple-click interval after a
        // double-click takes all and pastes at the end.
        setFocus(Qt::MouseFocusReason);
        const QPoint vp = clickedAt(viewport(), e, mSingleLine);
        const bool triple = mSingleLine && mDoubleClick.isValid()
            && mDoubleClick.elapsed() < QApplication::doubleClickInterval()
            && (vp - mDoubleClickPoint).manhattanLength() < QApplication::startDragDistance();
        mModel.middleClick(triple ? mText.size() : indexAt(vp));
        ensureCaretVisible();
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton || mStale) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint vp = clickedAt(viewport(), e, mSingleLine);
    const bool triple = mDoubleClick.isValid() && mDoubleClick.elapsed() < QApplication::doubleClickInterval()
        && (vp - mDoubleClickPoint).manhattanLength() < QApplication::startDragDistance();
    // A line edit takes each click within the interval as one more
    // triple-click; a text document counts the next one afresh. Other
    // clicks in between (elsewhere) leave the interval running.
    if (triple && !mSingleLine)
        mDoubleClick.invalidate();
    if (triple) {
        mModel.tripleClick(indexAt(vp));
        ensureCaretVisible();
        viewport()->update();
        e->accept();
        return;
    }
    const qsizetype at = indexAt(vp);
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    // A press on the selection of a text area may drag it out.
    mMaybeDrag = !mSingleLine && !shift && hasSelection() && at >= SelStart() && at <= SelStart() + SelLength()
        && !isReadOnly();
    if (mMaybeDrag) {
        mPressPoint = vp;
        e->accept();
        return;
    }
    mModel.press(at, shift, vp.x() - leftMargin() + mScrollX);
    // Also a plain text edit brings a row shown only in part into view.
    ensureCaretVisible();
    e->accept();
}

void StreamView::mouseMoveEvent(QMouseEvent *e)
{
    if (mStale || !(e->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(e);
        return;
    }
    const QPoint vp = inViewport(viewport(), e);
    if (mMaybeDrag) {
        if ((vp - mPressPoint).manhattanLength() > QApplication::startDragDistance()) {
            mMaybeDrag = false;
            startDrag();
        }
        e->accept();
        return;
    }
    if (!mModel.isMouseSelecting()) {
        QAbstractScrollArea::mouseMoveEvent(e);
        return;
    }
    // A text area scrolls on while the button is held past its edges, as a
    // plain text edit; a line edit scrolls as the pointer moves.
    const bool outside = !mSingleLine && !viewport()->rect().contains(vp);
    if (outside && !mAutoScroll.isActive())
        mAutoScroll.start(100, this);
    else if (!outside)
        mAutoScroll.stop();
    if (!mSingleLine) {
        if (vp.y() < 0)
            setTop(topRow() - 1, true);
        else if (vp.y() > viewport()->height())
            setTop(topRow() + 1, true);
    }
    mModel.dragTo(indexAt(vp), vp.x() - leftMargin() + mScrollX);
    if (mSingleLine)
        ensureCaretVisible(); // sideways past either end
    e->accept();
}

void StreamView::autoScroll()
{
    // The button still held outside the rows: on by a row each turn, the
    // selection with it, the sooner the farther the pointer is, until the
    // button comes up.
    if (!mModel.isMouseSelecting() || mStale) {
        mAutoScroll.stop();
        return;
    }
    const QPoint vp = viewport()->mapFromGlobal(QCursor::pos());
    const QRect r = viewport()->rect();
    const int past = vp.y() < r.top() ? r.top() - vp.y() : vp.y() - r.bottom();
    if (past <= 0)
        return;
    const int d = qMax(7, past);
    mAutoScroll.start(qMax(1, 4900 / (d * d)), this);
    setTop(topRow() + (vp.y() < r.top() ? -1 : 1), true);
    mModel.dragTo(indexAt(vp), vp.x() - leftMargin() + mScrollX);
}

void StreamView::mouseReleaseEvent(QMouseEvent *e)
{
    mAutoScroll.stop();
    if (mMaybeDrag && e->button() == Qt::LeftButton && !mStale) {
        // A click on the selection without a drag: the caret goes there.
        mMaybeDrag = false;
        mModel.clickInSelection(indexAt(clickedAt(viewport(), e, mSingleLine)));
    } else if (e->button() == Qt::LeftButton && !mStale) {
        mModel.release();
    }
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void StreamView::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() == Qt::MiddleButton && !isReadOnly() && !mStale) {
        // The second of two quick middle-clicks pastes once more: a text
        // document where it clicks, a line edit at its caret.
        setFocus(Qt::MouseFocusReason);
        mModel.middleClick(mSingleLine ? mModel.caret() : indexAt(clickedAt(viewport(), e, mSingleLine)));
        ensureCaretVisible();
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton || mStale) {
        QAbstractScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    mMaybeDrag = false;
    const QPoint vp = clickedAt(viewport(), e, mSingleLine);
    mModel.doubleClick(indexAt(vp));
    if (mSingleLine)
        ensureCaretVisible();
    viewport()->update();
    mDoubleClick.start();
    mDoubleClickPoint = vp;
    e->accept();
}

void StreamView::startDrag()
{
    const QString exact = mModel.selectedText();
    auto *data = new QMimeData;
    data->setText(displayForm(exact));
    data->setData(EditModel::exactMimeType(), EditModel::exactBytes(exact));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QPointer<StreamView> self(this);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // Moved to another field or program: it leaves this one.
    if (self && action == Qt::MoveAction && drag->target() != viewport() && drag->target() != this)
        mModel.removeSelectedText();
}

void StreamView::dragEnterEvent(QDragEnterEvent *e)
{
    if (isReadOnly() || mStale || !e->mimeData()->hasText()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
}

void StreamView::dragMoveEvent(QDragMoveEvent *e)
{
    if (isReadOnly() || mStale || !e->mimeData()->hasText()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
}

void StreamView::dropEvent(QDropEvent *e)
{
    if (isReadOnly() || mStale || !e->mimeData()->hasText()) {
        e->ignore();
        return;
    }
    const bool own = e->source() == this || e->source() == viewport();
    const QMimeData *data = e->mimeData();
    // Its own text keeps its line ends; another's comes as plain text.
    const QString text
        = own && data->hasFormat(EditModel::exactMimeType()) ? EditModel::exactText(data->data(EditModel::exactMimeType()))
                                                             : data->text();
    const bool move = own && e->dropAction() == Qt::MoveAction;
    // A drop leaves the focus where it is, as a line edit's and a plain
    // text edit's do.
    const QString before = mText;
    mModel.drop(indexAt(e->position().toPoint()), text, move);
    ensureCaretVisible();
    // Refused whole by the field's filter (or onto itself): nothing was
    // taken, so a field the text was dragged out of keeps it.
    if (mText == before) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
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
        mIndex.setWidth(viewport()->width() - 2 * leftMargin());
        mIndex.wrap(mText);
        syncScrollBar();
        mModel.setSelection(mText.size(), mText.size());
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
    if (mSingleLine)
        setLineEditFrame();
    if (!live() || mStale) {
        mRelayoutOnShow = true;
        return;
    }
    relayout(qMax(1, viewport()->width() - 2 * leftMargin()) != mIndex.width());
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
    QScrollBar *sb = verticalScrollBar();
    const bool followEnd = sb->value() >= sb->maximum();
    const qsizetype topIndex = mIndex.start(topRow());
    // A field keeps its view on the same row of the same line, as a plain
    // text edit (however the line wraps now).
    const int lineFirst = isMultiRowField() ? lineFirstRow(topRow()) : 0;
    const qsizetype lineStart = mIndex.start(lineFirst);
    const int rowInLine = topRow() - lineFirst;
    mIndex.setWidth(viewport()->width() - 2 * leftMargin());
    if (rewrap)
        mIndex.wrap(mText);
    if (isMultiRowField()) {
        const int kept = rowOf(lineStart) + rowInLine;
        mInternalScroll = true;
        sb->setRange(0, qMax(sb->maximum(), kept));
        sb->setValue(kept);
        mInternalScroll = false;
        syncScrollBar(); // past the end now: moved back as any move
    } else {
        syncScrollBar();
        mInternalScroll = true;
        sb->setValue(followEnd ? maxTop() : rowOf(topIndex));
        mInternalScroll = false;
    }
    // Resized or given another font, a one-line field keeps its caret in
    // sight and no room empty after its text's end, as a line edit.
    if (mSingleLine)
        ensureCaretVisible();
    viewport()->update();
    mPaintPending = true;
}

QString StreamView::shownText() const
{
    return mStale ? QString() : mIndex.shown(mText);
}

int StreamView::characterAt(const QPoint &viewportPoint) const
{
    settleScroll();
    return mStale ? int(mText.size()) : int(indexAt(viewportPoint));
}

QRect StreamView::characterRect(int index) const
{
    if (mStale || index < 0 || index > mText.size())
        return QRect();
    settleScroll();
    const int row = rowOf(index);
    const qreal x = xOf(index);
    const qreal w = index >= rowTextEnd(row) ? 0
        : mSingleLine                        ? xOf(mModel.nextPos(index)) - x
                                             : mIndex.advance(mText, index, float(x));
    return QRect(leftMargin() + int(x - mScrollX), rowRect(row).top(), qMax(1, int(std::ceil(w))), mLineHeight);
}

qreal StreamView::lastOverhang() const
{
    // A line's natural width reaches as far as its last glyph's ink when
    // that passes the glyph's advance (an italic f, a slash).
    if (mText.isEmpty() || mText.back().isSurrogate())
        return 0;
    return qMax(0.0, -QFontMetricsF(font()).rightBearing(mText.back()));
}

void StreamView::scrollToCharacter(int index)
{
    if (mStale)
        return;
    const qsizetype at = qBound(qsizetype(0), qsizetype(index), mText.size());
    if (mSingleLine) {
        if (mScrollPending && at != mModel.caret())
            settleScroll();
        mScrollPending = false;
        // Sideways as a line edit, in whole pixels from where the layout
        // puts the caret and the text's end (rounded).
        const int scroll = settledLineScroll(qRound(xOf(at)), qRound(xOf(mText.size()) + lastOverhang()) + 1,
                                             qMax(1, viewport()->width() - 2 * leftMargin()), int(mScrollX));
        if (scroll != mScrollX) {
            mScrollX = scroll;
            viewport()->update();
            mPaintPending = true;
        }
        return;
    }
    if (isMultiRowField()) {
        ensureVisibleAsPlain(at);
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

qsizetype StreamView::characterStart(qsizetype i) const
{
    if (i <= 0 || i >= mText.size())
        return i;
    const qsizetype before = mModel.prevPos(i);
    return mModel.nextPos(before) > i ? before : i;
}

QRegion StreamView::selectionArea(int row, int y) const
{
    qsizetype selA = qMin(mModel.caret(), mModel.anchor());
    qsizetype selB = qMax(mModel.caret(), mModel.anchor());
    if (mSingleLine) {
        // A line edit highlights whole characters: an end inside a letter
        // with its marks counts from the letter's start.
        selA = characterStart(selA);
        selB = characterStart(selB);
    }
    if (selA == selB)
        return {};
    // As a text layout highlights a line of a paragraph: a line break
    // counts as one more character of the paragraph's last row, and a row
    // wrapped after blanks shows none of them.
    const qsizetype start = mIndex.start(row);
    const qsizetype textEnd = rowTextEnd(row);
    const qsizetype end = rowEnd(row);
    const bool endsLine = mSingleLine || row + 1 >= mIndex.count() || textEnd < end;
    qsizetype shownEnd = textEnd;
    while (!endsLine && shownEnd > start
           && (mText.at(shownEnd - 1) == QLatin1Char(' ') || mText.at(shownEnd - 1) == QLatin1Char('\t')))
        --shownEnd;
    const qsizetype lineEnd = endsLine ? textEnd + 1 : end;
    if (start > selB || lineEnd <= selA)
        return {};
    const bool startsIn = start <= selA;
    const bool endsIn = selB < lineEnd;
    const qreal left = leftMargin() - mScrollX;
    const qreal width = xInRow(row, shownEnd);
    // A rectangle whose edges fall between pixels: the pixels whose middles
    // it covers.
    auto covered = [&](qreal x1, qreal x2) { return QRect(qRound(x1), y, qRound(x2) - qRound(x1), mLineHeight); };
    QRegion area;
    if (textEnd > start && (startsIn || endsIn)) {
        // The part of the row selected, out to whole pixels.
        const qsizetype a = qBound(start, selA, shownEnd);
        const qsizetype b = qBound(start, selB, shownEnd);
        if (a < b) {
            // (In the text engine's 64ths of a pixel, not a sum's rounding
            // errors.)
            auto inUnits = [](qreal x) { return std::round(x * 64) / 64; };
            const int x1 = int(std::floor(inUnits(left + xInRow(row, a))));
            const int x2 = int(std::ceil(inUnits(left + xInRow(row, b))));
            area += QRect(x1, y, x2 - x1, mLineHeight);
        }
    } else {
        area += covered(left, left + width);
    }
    // A selected line break shows as a room a quarter of the row high.
    if (!endsIn && endsLine && textEnd < end)
        area += covered(left + width, left + width + mLineHeight / 4.0);
    return area;
}

qreal StreamView::xInRow(int row, qsizetype index) const
{
    return mSingleLine ? mLine.xOf(mText, index) : mIndex.xIn(mText, row, index);
}

void StreamView::drawRow(QPainter &p, int row, int y, int baseline) const
{
    const qsizetype start = mIndex.start(row);
    const qsizetype end = rowTextEnd(row);
    const QRegion selected = selectionArea(row, y);
    for (const QRect &r : selected)
        p.fillRect(r, palette().brush(selectionGroup(), QPalette::Highlight));
    if (start == end)
        return;
    // The text, and over the selection the text in the selection's colour.
    auto paintWith = [&](auto &&drawText) {
        if (selected.isEmpty()) {
            drawText(palette().color(QPalette::Text));
            return;
        }
        const QRect rowArea(0, y, viewport()->width(), mLineHeight);
        p.save();
        p.setClipRegion(QRegion(rowArea).subtracted(selected));
        drawText(palette().color(QPalette::Text));
        p.setClipRegion(selected);
        drawText(palette().color(selectionGroup(), QPalette::HighlightedText));
        p.restore();
    };
    if (mSingleLine) {
        // As the text engine lays the line out, the characters in sight.
        paintWith([&](const QColor &color) {
            p.setPen(color);
            mLine.draw(p, mText, leftMargin() - mScrollX, baseline, 0, viewport()->width());
        });
        return;
    }

    // Only the characters in sight.
    const float left = float(mScrollX) - leftMargin();
    const float right = float(mScrollX) + viewport()->width();
    const RowIndex::Place from = mIndex.placeBefore(mText, row, left);
    qsizetype first = from.index;
    float firstX = from.x;
    while (first < end) {
        const float w = mIndex.advance(mText, first, firstX);
        if (firstX + w >= left)
            break;
        firstX += w;
        ++first;
    }
    qsizetype last = first;
    for (float x = firstX; last < end && x <= right; ++last)
        x += mIndex.advance(mText, last, x);
    const float shift = leftMargin() - float(mScrollX);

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
                x += mIndex.advance(mText, i, x);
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
                x += mIndex.advance(mText, i, x);
        }
    };

    paintWith(drawText);
}

void StreamView::paintEvent(QPaintEvent *e)
{
    mPaintPending = false;
    if (mStale)
        return;
    settleScroll();
    QPainter p(viewport());
    const int top = topRow();
    if (mSingleLine) {
        if (mIndex.count() > 0 && e->region().intersects(rowRect(0))) {
            const int y = rowRect(0).top();
            drawRow(p, 0, y, y + qRound(mAscentF));
        }
    } else if (isMultiRowField()) {
        // A few rows, each drawn whole (a row may share a pixel row with
        // the one before it): from the one whose bottom may show above the
        // top row.
        for (int r = qMax(0, top - 1); r < mIndex.count(); ++r) {
            const qreal y = rowY(r);
            if (y >= viewport()->height())
                break;
            drawRow(p, r, firstPixelRow(y), qRound(y + mAscentF));
        }
    } else {
        // Row by row over the parts asked for (after a scroll: the margin
        // strip at the top and the rows that came in at the bottom).
        int drawnTo = -1;
        for (const QRect &area : e->region()) {
            if (area.bottom() < kMargin)
                continue; // the margin alone: nothing but background
            const int first = qMax(drawnTo + 1, top + qMax(0, (area.top() - kMargin) / mLineHeight));
            const int last = top + qMax(0, (area.bottom() - kMargin) / mLineHeight);
            for (int r = first; r <= last && r < mIndex.count(); ++r)
                drawRow(p, r, kMargin + (r - top) * mLineHeight, kMargin + (r - top) * mLineHeight + qRound(mAscentF));
            drawnTo = qMax(drawnTo, last);
        }
    }
    if (hasFocus() && mCaretOn) {
        const QRect c = caretRect();
        if (e->region().intersects(c))
            p.fillRect(QRect(c.left() + 1, c.top(), 1, c.height()), palette().color(QPalette::Text));
    }
}

} // namespace kt
