#include "kit/EditModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>

namespace kt {

namespace {

bool isBreak(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Each CR LF, CR and LF one LF.
QString lineFeeds(const QString &exact)
{
    if (!exact.contains(QLatin1Char('\r')))
        return exact;
    QString out;
    out.reserve(exact.size());
    for (qsizetype i = 0; i < exact.size(); ++i) {
        const QChar c = exact.at(i);
        if (c == QLatin1Char('\r')) {
            out += QLatin1Char('\n');
            if (i + 1 < exact.size() && exact.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// The character that begins at `at` (both halves of one beyond 16 bits).
char32_t codePointAt(const QString &text, qsizetype at)
{
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

// Characters that belong to the one before them: combining marks, the
// variation selectors among them, and the joiner.
bool joinsPrevious(char32_t c)
{
    return QChar::isMark(c) || c == 0x200D;
}

// Punctuation that parts words (the underscore belongs to a word).
bool isWordSeparator(QChar c)
{
    return c.unicode() < 0x80 && (c.isPunct() || c.isSymbol()) && c != QLatin1Char('_');
}

class SystemClipboard : public EditModel::Clipboard {
public:
    bool supportsSelection() const override { return QGuiApplication::clipboard()->supportsSelection(); }
    Content content(bool primary) const override
    {
        Content c;
        const QMimeData *data
            = QGuiApplication::clipboard()->mimeData(primary ? QClipboard::Selection : QClipboard::Clipboard);
        if (!data)
            return c;
        c.hasText = data->hasText();
        c.text = data->text();
        if (data->hasFormat(EditModel::exactMimeType())) {
            c.hasExact = true;
            c.exact = EditModel::exactText(data->data(EditModel::exactMimeType()));
        }
        return c;
    }
    void setContent(bool primary, const QString &plain, const QString &exact) override
    {
        auto *data = new QMimeData;
        data->setText(plain);
        // The primary selection carries the plain text alone: it is set at
        // every selection, and a copy of a long one would cost.
        if (!primary)
            data->setData(EditModel::exactMimeType(), EditModel::exactBytes(exact));
        QGuiApplication::clipboard()->setMimeData(data, primary ? QClipboard::Selection : QClipboard::Clipboard);
    }
};

} // namespace

QString EditModel::exactMimeType()
{
    // (Its CR, LF and CR LF line ends as they are. Named for its UTF-16, so
    // that an older copy of the program, which wrote UTF-8 under another
    // name, is not misread.)
    return QStringLiteral("application/x-kestroterminal-exact-utf16");
}

QByteArray EditModel::exactBytes(const QString &exact)
{
    // UTF-16 as held: UTF-8 would turn a lone surrogate into another character.
    return QByteArray(reinterpret_cast<const char *>(exact.constData()), exact.size() * qsizetype(sizeof(QChar)));
}

QString EditModel::exactText(const QByteArray &bytes)
{
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / qsizetype(sizeof(QChar)));
}

EditModel::Clipboard &EditModel::systemClipboard()
{
    static SystemClipboard clipboard;
    return clipboard;
}

EditModel::EditModel(Rules rules, bool undoHistory)
    : mRules(rules)
    , mUndoHistory(undoHistory)
{}

// --- text, caret, selection -------------------------------------------------------------

void EditModel::setText(const QString &text)
{
    const QString old = mText;
    const bool same = text == mText;
    const qsizetype oldCaret = mCaret;
    const qsizetype oldAnchor = mAnchor;
    mText = text;
    // A line edit puts the caret at the end, a text document at the start;
    // both start their history afresh, also for the text they had.
    mCaret = mAnchor = isLine() ? mText.size() : 0;
    mDesiredX = -1;
    mMouse = Mouse::None;
    mClickedWord = mClickedLine = {-1, -1};
    ++mTextSets;
    clearHistory();
    resetOrigins();
    if (mListener)
        mListener->textSet(old);
    if (same) {
        if (mListener && (oldCaret != mCaret || oldAnchor != mAnchor))
            mListener->selectionMoved(oldAnchor, oldCaret);
        return;
    }
    changed();
}

void EditModel::trimAndAppend(qsizetype count, const QString &text)
{
    count = qBound(qsizetype(0), count, mText.size());
    clearHistory();
    if (count > 0) {
        mText.remove(0, count);
        mCaret = qMax<qsizetype>(0, mCaret - count);
        mAnchor = qMax<qsizetype>(0, mAnchor - count);
    }
    mText += text;
    resetOrigins();
    keepOffPairs();
}

QString EditModel::selectedText() const
{
    return mText.mid(qMin(mCaret, mAnchor), qAbs(mCaret - mAnchor));
}

bool EditModel::inPair(qsizetype i) const
{
    return !isLine() && i > 0 && i < mText.size() && mText.at(i) == QLatin1Char('\n')
        && mText.at(i - 1) == QLatin1Char('\r');
}

bool EditModel::insideCharacter(qsizetype i) const
{
    return inPair(i)
        || (i > 0 && i < mText.size() && mText.at(i).isLowSurrogate() && mText.at(i - 1).isHighSurrogate());
}

void EditModel::keepOffPairs()
{
    // A LF that completes a CR LF, or a low half that completes a character
    // beyond 16 bits (arriving after the first, or brought next to it by an
    // edit): a caret behind the first stood after the whole.
    if (insideCharacter(mCaret))
        ++mCaret;
    if (insideCharacter(mAnchor))
        ++mAnchor;
}

qsizetype EditModel::caretPlace(qsizetype i) const
{
    i = qBound(qsizetype(0), i, mText.size());
    if (i > 0 && i < mText.size() && mText.at(i).isLowSurrogate() && mText.at(i - 1).isHighSurrogate())
        --i;
    if (inPair(i))
        --i;
    return i;
}

void EditModel::setSelection(qsizetype anchor, qsizetype caret)
{
    mMouse = Mouse::None;
    select(caretPlace(anchor), caretPlace(caret));
}

void EditModel::moveTo(qsizetype caret, bool keepAnchor)
{
    caret = caretPlace(caret);
    const qsizetype oldCaret = mCaret;
    const qsizetype oldAnchor = mAnchor;
    mCaret = caret;
    if (!keepAnchor)
        mAnchor = caret;
    if (oldCaret == mCaret && oldAnchor == mAnchor)
        return;
    mDesiredX = -1;
    // A line edit's run of typing (or Backspace, or Delete) ends where the
    // caret moves.
    if (oldCaret != mCaret)
        part();
    if (mListener)
        mListener->selectionMoved(oldAnchor, oldCaret);
}

void EditModel::moved(qsizetype oldAnchor, qsizetype oldCaret)
{
    if (mListener && (oldCaret != mCaret || oldAnchor != mAnchor))
        mListener->selectionMoved(oldAnchor, oldCaret);
}

void EditModel::part()
{
    mStepOpen = false;
    mParted = true;
}

void EditModel::select(qsizetype anchor, qsizetype caret, bool place)
{
    const qsizetype oldCaret = mCaret;
    const qsizetype oldAnchor = mAnchor;
    const auto at = [&](qsizetype p) { return place ? caretPlace(p) : qBound(qsizetype(0), p, mText.size()); };
    mAnchor = at(anchor);
    mCaret = at(caret);
    if (oldCaret == mCaret && oldAnchor == mAnchor)
        return;
    mDesiredX = -1;
    if (oldCaret != mCaret)
        part();
    if (mListener)
        mListener->selectionMoved(oldAnchor, oldCaret);
}

// --- boundaries ------------------------------------------------------------------------------

qsizetype EditModel::prevCodePoint(qsizetype i) const
{
    if (i <= 0)
        return 0;
    if (i >= 2 && inPair(i - 1))
        return i - 2;
    if (i >= 2 && mText.at(i - 1).isLowSurrogate() && mText.at(i - 2).isHighSurrogate())
        return i - 2;
    return i - 1;
}

qsizetype EditModel::prevPos(qsizetype i) const
{
    // Back over the marks, then over the character they belong to.
    qsizetype p = prevCodePoint(i);
    while (p > 0 && joinsAt(p))
        p = prevCodePoint(p);
    return p;
}

qsizetype EditModel::nextPos(qsizetype i) const
{
    if (i >= mText.size())
        return mText.size();
    auto width = [this](qsizetype at) -> qsizetype {
        if (inPair(at + 1))
            return 2;
        const QChar c = mText.at(at);
        return c.isHighSurrogate() && at + 1 < mText.size() && mText.at(at + 1).isLowSurrogate() ? 2 : 1;
    };
    qsizetype p = i + width(i);
    while (p < mText.size() && joinsAt(p))
        p += width(p);
    return p;
}

bool EditModel::joinsAt(qsizetype p) const
{
    if (p <= 0 || !joinsPrevious(codePointAt(mText, p)))
        return false;
    // Not a control character that shows as none (a tab; in a document any,
    // line breaks too): that stands alone, as a line edit's blanks do not.
    const char32_t before = codePointAt(mText, prevCodePoint(p));
    return QChar::category(before) != QChar::Other_Control || (isLine() && before < 0x20 && before != u'\t');
}

bool EditModel::isWordBlank(QChar c) const
{
    // A line edit shows control characters as blanks.
    return c.isSpace() || (isLine() && c.unicode() < 0x20);
}

qsizetype EditModel::runEnd(qsizetype i, qsizetype limit) const
{
    if (i < limit && isWordSeparator(mText.at(i))) {
        while (i < limit && isWordSeparator(mText.at(i)))
            ++i;
    } else {
        while (i < limit && !isWordBlank(mText.at(i)) && !isWordSeparator(mText.at(i)))
            ++i;
    }
    return i;
}

qsizetype EditModel::nextWord(qsizetype i) const
{
    const qsizetype n = mText.size();
    i = runEnd(i, n);
    while (i < n && isWordBlank(mText.at(i)))
        ++i;
    return i;
}

qsizetype EditModel::prevWord(qsizetype i) const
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

std::pair<qsizetype, qsizetype> EditModel::wordAt(qsizetype pos) const
{
    const qsizetype n = mText.size();
    if (isLine()) {
        // The word (or run of punctuation) the click is on with the blanks
        // after it up to the click.
        const qsizetype a = prevWord(qMin(pos + 1, n));
        qsizetype b = nextWord(a);
        while (b > pos && b > a && isWordBlank(mText.at(b - 1)))
            --b;
        return {a, b};
    }
    // As a text document's cursor selects the word under it: back to the
    // start of the word (or run of punctuation) it is in or just after, then
    // on to that word's end; nothing at the end of a line that ends in a
    // blank or punctuation.
    const qsizetype a = startOfWord(pos);
    if (a < 0)
        return {pos, pos};
    const qsizetype b = endOfWord(a);
    return {a, b < 0 ? a : b};
}

qsizetype EditModel::lineStartOf(qsizetype pos) const
{
    while (pos > 0 && !isBreak(mText.at(pos - 1)))
        --pos;
    return pos;
}

qsizetype EditModel::lineEndOf(qsizetype pos) const
{
    while (pos < mText.size() && !isBreak(mText.at(pos)))
        ++pos;
    return pos;
}

qsizetype EditModel::startOfWord(qsizetype pos) const
{
    const qsizetype lineStart = lineStartOf(pos);
    const qsizetype lineEnd = lineEndOf(pos);
    if (pos == lineStart)
        return pos;
    if (pos == lineEnd && (isWordBlank(mText.at(pos - 1)) || isWordSeparator(mText.at(pos - 1))))
        return -1;
    return qMax(lineStart, prevWord(pos < lineEnd ? pos + 1 : pos));
}

qsizetype EditModel::endOfWord(qsizetype pos) const
{
    if (pos < 0)
        return -1;
    const qsizetype lineEnd = lineEndOf(pos);
    if (pos >= lineEnd)
        return -1;
    return runEnd(pos, lineEnd);
}

std::pair<qsizetype, qsizetype> EditModel::wordFrom(qsizetype pos) const
{
    // The word a document's cursor finds from the place: its start as
    // above, its end from there; none across rows.
    const qsizetype a = startOfWord(pos);
    const qsizetype b = endOfWord(a);
    if (a < 0 || b < 0 || (mLayout && mLayout->rowStartAt(a) != mLayout->rowStartAt(b)))
        return {pos, pos};
    return {a, b};
}

std::pair<qsizetype, qsizetype> EditModel::lineAt(qsizetype pos) const
{
    // All of a line edit; a text document's line between two line breaks,
    // with the line break that ends it.
    if (isLine())
        return {0, mText.size()};
    qsizetype a = qBound(qsizetype(0), pos, mText.size());
    qsizetype b = a;
    while (a > 0 && !isBreak(mText.at(a - 1)))
        --a;
    while (b < mText.size() && !isBreak(mText.at(b)))
        ++b;
    if (b < mText.size())
        b = nextPos(b);
    return {a, b};
}

qsizetype EditModel::rowStart(qsizetype pos) const
{
    if (mLayout)
        return mLayout->rowStartAt(pos);
    if (isLine())
        return 0; // one row, line breaks and all
    while (pos > 0 && !isBreak(mText.at(pos - 1)))
        --pos;
    return pos;
}

qsizetype EditModel::rowEnd(qsizetype pos) const
{
    if (mLayout)
        return mLayout->rowEndAt(pos);
    if (isLine())
        return mText.size();
    while (pos < mText.size() && !isBreak(mText.at(pos)))
        ++pos;
    return pos;
}

// --- editing ---------------------------------------------------------------------------------

void EditModel::changed()
{
    if (TextChange)
        TextChange();
}

QString EditModel::incoming(const QString &text) const
{
    if (isLine())
        return text; // as a line edit takes it, line breaks and all
    QString typed = lineFeeds(text);
    typed.replace(QLatin1Char('\n'), mTypedLineEnd);
    return typed;
}

void EditModel::replaceSelection(const QString &exact, EditKind kind, qsizetype caretBefore)
{
    const std::pair<qsizetype, qsizetype> began = std::exchange(mBegan, {-1, -1});
    const qsizetype a = qMin(mCaret, mAnchor);
    const qsizetype b = qMax(mCaret, mAnchor);
    if (a == b && exact.isEmpty())
        return;
    // In the history before TextChange goes out; what the history was
    // before it is kept meanwhile, for a filter that refuses the edit
    // (refuseEdit).
    EditUnderWay w;
    w.active = true;
    w.at = a;
    w.removed = mText.mid(a, b - a);
    w.inserted = exact.size();
    w.removedOrigins = originsOf(a, b - a);
    w.anchor = caretBefore >= 0 ? caretBefore : mAnchor;
    w.caret = caretBefore >= 0 ? caretBefore : mCaret;
    // (An edit that made its own selection to replace, a range an assistive
    // tool gave or a span a drag moves, names the user's.)
    w.keptAnchor = began.first >= 0 ? began.first : w.anchor;
    w.keptCaret = began.first >= 0 ? began.second : w.caret;
    w.clickedWord = mClickedWord;
    w.clickedLine = mClickedLine;
    w.desiredX = mDesiredX;
    w.undoSteps = mUndo.size();
    w.trimmed = mTrimmed;
    w.hadLast = !mUndo.empty();
    if (w.hadLast)
        w.last = mUndo.back();
    w.stepOpen = mStepOpen;
    w.parted = mParted;
    w.nextOrigin = mNextOrigin;
    remember(Edit{a, w.removed, exact.size(), w.removedOrigins}, kind, w.anchor, w.caret);
    EditUnderWay outer = std::exchange(mUnderWay, std::move(w));
    applyEdit(a, b - a, exact);
    mUnderWay = std::move(outer);
}

namespace {

// Where two texts differ: [at, at + removed) of `from` is [at, at +
// inserted) of `to`; what both share at their start is taken first.
struct Difference {
    qsizetype at = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;
};

Difference differenceOf(const QString &from, const QString &to)
{
    const qsizetype limit = qMin(from.size(), to.size());
    qsizetype head = 0;
    while (head < limit && from.at(head) == to.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < limit - head && from.at(from.size() - 1 - tail) == to.at(to.size() - 1 - tail))
        ++tail;
    return {head, from.size() - head - tail, to.size() - head - tail};
}

} // namespace

void EditModel::refuseEdit(const QString &kept, qsizetype caret, bool whole)
{
    if (!mUnderWay.active) {
        setText(kept);
        setSelection(caret, caret);
        return;
    }
    const EditUnderWay w = std::exchange(mUnderWay, EditUnderWay());
    ++mTextSets; // the edit's own caller does no more (see drop)
    QString before = mText;
    before.replace(w.at, w.inserted, w.removed);
    // Refused whole: the text as it was, nothing of the edit kept.
    const QString &keep = whole ? before : kept;
    if (whole)
        ++mWholeRefusals;
    // The history as it stood before the edit: the step it added goes, the
    // step it joined is as it was (the steps the history's bound took
    // meanwhile stay gone).
    if (mUndoHistory) {
        const quint64 trimmed = mTrimmed - w.trimmed;
        const size_t steps = w.undoSteps > trimmed ? size_t(w.undoSteps - trimmed) : 0;
        if (mUndo.size() > steps)
            mUndo.erase(mUndo.begin() + qsizetype(steps), mUndo.end());
        if (w.hadLast && trimmed < w.undoSteps && !mUndo.empty())
            mUndo.back() = w.last;
        mHistoryChars = 0;
        for (const Step &s : mUndo)
            mHistoryChars += s.undo.text.size();
        for (const Step &s : mRedo)
            mHistoryChars += s.undo.text.size();
        mStepOpen = w.stepOpen;
        mParted = w.parted;
    }
    // (The characters it put in were never taken: a text document's run
    // of typing goes on from the last character taken, once an undo has
    // gone back past the refusal.)
    if (tracksOrigins()) {
        replaceOrigins(w.at, w.inserted, w.removedOrigins);
        mNextOrigin = w.nextOrigin;
    }
    // What was kept of the edit, from the text before it: a step of its own.
    const Difference k = differenceOf(before, keep);
    if (k.removed > 0 || k.inserted > 0) {
        // A paste of what was kept, or a selection deleted.
        const EditKind kind = k.inserted == 0 ? EditKind::Removal : EditKind::Block;
        remember(Edit{k.at, before.mid(k.at, k.removed), k.inserted, originsOf(k.at, k.removed)}, kind, k.at,
                 k.at + k.removed);
        if (tracksOrigins()) {
            replaceOrigins(k.at, k.removed, k.inserted > 0 ? Spans{Span{k.inserted, mNextOrigin}} : Spans{});
            mNextOrigin += k.inserted;
        }
    }
    // The field goes from the edit's text to the kept one.
    const Difference shown = differenceOf(mText, keep);
    const qsizetype editAnchor = mAnchor;
    const qsizetype editCaret = mCaret;
    if (mListener)
        mListener->replacing(shown.at, shown.removed, keep.mid(shown.at, shown.inserted));
    mText.replace(shown.at, shown.removed, keep.constData() + shown.at, shown.inserted);
    // Nothing kept: the selection the edit began with, where it stood (the
    // text is the one it stood in); else the caret after what was kept.
    const bool nothingKept = k.removed == 0 && k.inserted == 0;
    if (nothingKept) {
        mAnchor = qBound(qsizetype(0), w.keptAnchor, mText.size());
        mCaret = qBound(qsizetype(0), w.keptCaret, mText.size());
    } else {
        mCaret = mAnchor = k.at + k.inserted;
    }
    if (whole) {
        // As if the edit had never been: the word or line a click took, and
        // the x a move up or down keeps, too.
        mClickedWord = w.clickedWord;
        mClickedLine = w.clickedLine;
        mDesiredX = w.desiredX;
    } else {
        followEdit(mClickedWord, shown.at, shown.removed, shown.inserted);
        followEdit(mClickedLine, shown.at, shown.removed, shown.inserted);
        mDesiredX = -1;
    }
    if (mListener)
        mListener->replaced(shown.at, shown.removed, shown.inserted);
    // The beep ends a line edit's run of typing, as a move of the caret
    // does: what is typed next is a step of its own.
    part();
    // A text document joins no edit to the steps before the refusal.
    mJoinBarred = true;
    if (nothingKept && whole)
        moved(editAnchor, editCaret);
    else
        setSelection(caret, caret);
    changed();
}

void EditModel::applyEdit(qsizetype a, qsizetype n, const QString &exact, const Spans *origins)
{
    if (mListener)
        mListener->replacing(a, n, exact);
    if (tracksOrigins()) {
        if (origins) {
            replaceOrigins(a, n, *origins);
        } else {
            replaceOrigins(a, n, exact.isEmpty() ? Spans{} : Spans{Span{exact.size(), mNextOrigin}});
            mNextOrigin += exact.size();
        }
    }
    if (n == 0 && a == mText.size())
        mText += exact; // into an empty field: the text shared, not copied
    else if (a == 0 && n == mText.size())
        mText = exact; // all of it (a paste over select all, its undo): shared
    else
        mText.replace(a, n, exact);
    mCaret = mAnchor = a + exact.size();
    followEdit(mClickedWord, a, n, exact.size());
    followEdit(mClickedLine, a, n, exact.size());
    keepOffPairs();
    mDesiredX = -1;
    if (mListener)
        mListener->replaced(a, n, exact.size());
    changed();
}

void EditModel::type(const QString &text)
{
    if (mReadOnly || text.isEmpty())
        return;
    replaceSelection(text, EditKind::Typing);
}

void EditModel::removeSelectedText()
{
    if (!mReadOnly && hasSelection())
        replaceSelection(QString(), EditKind::Removal);
}

void EditModel::replaceRange(qsizetype start, qsizetype end, const QString &text)
{
    if (mReadOnly)
        return;
    const qsizetype a = caretPlace(qMin(start, end));
    const qsizetype b = caretPlace(qMax(start, end));
    const QString typed = incoming(text);
    if (a == b && typed.isEmpty())
        return;
    // The range becomes the selection the edit replaces (told as the edit);
    // refused whole, the edit leaves the user's selection as it was.
    mBegan = {mAnchor, mCaret};
    mAnchor = a;
    mCaret = b;
    replaceSelection(typed);
}

// --- undo ------------------------------------------------------------------------------------

EditModel::Spans EditModel::originsOf(qsizetype at, qsizetype n) const
{
    Spans out;
    if (!tracksOrigins() || n <= 0)
        return out;
    qsizetype start = 0;
    for (const Span &s : mOrigins) {
        const qsizetype end = start + s.length;
        if (end > at) {
            const qsizetype from = qMax(at, start);
            const qsizetype to = qMin(at + n, end);
            out.push_back(Span{to - from, s.origin + (from - start)});
            if (end >= at + n)
                break;
        }
        start = end;
    }
    return out;
}

void EditModel::replaceOrigins(qsizetype at, qsizetype n, const Spans &spans)
{
    // The spans before `at`, the new ones, the spans after `at + n`; a run
    // that goes on where the one before it ends joins it.
    Spans out;
    out.reserve(mOrigins.size() + spans.size() + 1);
    auto add = [&out](Span s) {
        if (s.length <= 0)
            return;
        if (!out.empty() && out.back().origin + out.back().length == s.origin)
            out.back().length += s.length;
        else
            out.push_back(s);
    };
    qsizetype start = 0;
    for (const Span &s : mOrigins) {
        if (start >= at)
            break;
        add(Span{qMin(s.length, at - start), s.origin});
        start += s.length;
    }
    for (const Span &s : spans)
        add(s);
    start = 0;
    for (const Span &s : mOrigins) {
        const qsizetype end = start + s.length;
        if (end > at + n) {
            const qsizetype from = qMax(start, at + n);
            add(Span{end - from, s.origin + (from - start)});
        }
        start = end;
    }
    mOrigins = std::move(out);
}

void EditModel::resetOrigins()
{
    mOrigins.clear();
    mNextOrigin = 0;
    if (!tracksOrigins() || mText.isEmpty())
        return;
    mOrigins.push_back(Span{mText.size(), 0});
    mNextOrigin = mText.size();
}

void EditModel::clearHistory()
{
    mUndo.clear();
    mRedo.clear();
    mHistoryChars = 0;
    mStepOpen = false;
    mParted = false;
}

void EditModel::trimHistory()
{
    // Bounded by what the texts kept take, not by a count of steps.
    while (mHistoryChars > mHistoryLimit && !mUndo.empty()) {
        mHistoryChars -= mUndo.front().undo.text.size();
        mUndo.erase(mUndo.begin());
        ++mTrimmed;
    }
}

void EditModel::remember(Edit &&edit, EditKind kind, qsizetype anchor, qsizetype caret)
{
    if (!mUndoHistory)
        return;
    for (const Step &s : mRedo)
        mHistoryChars -= s.undo.text.size();
    mRedo.clear();
    const qsizetype size = edit.text.size();
    if (!joinLastStep(edit, kind))
        mUndo.push_back(Step{std::move(edit), kind, anchor, caret, mStepOpen});
    mHistoryChars += size;
    trimHistory();
    // A line edit's run of typing (or Backspace, or Delete) goes on until
    // anything else: a move, a click, a paste.
    mStepOpen = kind != EditKind::Block;
    mParted = kind == EditKind::Block;
}

bool EditModel::joinLastStep(const Edit &edit, EditKind kind)
{
    if (std::exchange(mJoinBarred, false) && !isLine())
        return false;
    if (mUndo.empty() || kind == EditKind::Block || kind == EditKind::Removal || kind == EditKind::LineBreak)
        return false;
    Step &lastStep = mUndo.back();
    Edit &last = lastStep.undo;
    const EditKind lastKind = lastStep.kind;
    if (!edit.text.isEmpty() && edit.length > 0)
        return false; // typed over a selection: a step of its own
    if (!isLine())
        return joinDocumentStep(lastStep, edit, kind);
    {
        // A line edit joins a run of one kind, typed with no move between,
        // and typing, Backspace and Delete right after a selection it
        // removed.
        if (!mStepOpen)
            return false;
        // (the selection alone: a Backspace or Delete that joined it ends
        // the run)
        const bool afterRemoval = lastStep.anchor != lastStep.caret && last.length == 0
            && last.text.size() == qAbs(lastStep.anchor - lastStep.caret);
        if (kind == EditKind::Typing && afterRemoval && last.at == edit.at) {
            last.length = edit.length;
            lastStep.kind = EditKind::Typing; // what is typed next joins it too
            return true;
        }
        if (kind != EditKind::Typing && (lastKind == EditKind::Removal || afterRemoval)) {
            lastStep.kind = kind; // further Backspaces or Deletes join it
        } else if (lastKind != kind) {
            return false;
        }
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

bool EditModel::joinDocumentStep(Step &lastStep, const Edit &edit, EditKind kind)
{
    // A text document joins typing that goes on where the text the last
    // step put in ends, when nothing else was put in since (no paste, no
    // typing elsewhere: also not before an undo of it), and a deletion
    // next to the last deletion when the two take characters that were
    // put in one after the other. Moves and undos between do not part
    // them. A line break typed, and one deleted, is a step of its own.
    Edit &last = lastStep.undo;
    const EditKind lastKind = lastStep.kind;
    auto hasBreak = [](const QString &t) {
        return t.contains(QLatin1Char('\r')) || t.contains(QLatin1Char('\n'));
    };
    if (kind == EditKind::Typing) {
        if (lastKind == EditKind::Backspace || lastKind == EditKind::Delete || lastKind == EditKind::LineBreak)
            return false;
        if (last.length == 0 || last.at + last.length != edit.at)
            return false;
        const Spans before = originsOf(edit.at - 1, 1);
        if (before.empty() || before.front().origin != mNextOrigin - 1)
            return false;
        last.length += edit.length;
        return true;
    }
    if (lastKind != EditKind::Backspace && lastKind != EditKind::Delete)
        return false;
    if (last.length != 0 || edit.origins.size() != 1 || last.origins.size() != 1 || hasBreak(edit.text)
        || hasBreak(last.text))
        return false;
    const Span e = edit.origins.front();
    Span &l = last.origins.front();
    if (edit.at + edit.text.size() == last.at && e.origin + e.length == l.origin) { // backwards
        last.at = edit.at;
        last.text.prepend(edit.text);
        l = Span{l.length + e.length, e.origin};
        return true;
    }
    if (edit.at == last.at && l.origin + l.length == e.origin) { // forwards
        last.text.append(edit.text);
        l.length += e.length;
        return true;
    }
    return false;
}

void EditModel::step(bool undoing)
{
    auto &from = undoing ? mUndo : mRedo;
    auto &to = undoing ? mRedo : mUndo;
    if (from.empty() || mReadOnly)
        return;
    const bool parted = mParted; // (the selection put back is no move)
    mJoinBarred = false;
    Step s = std::move(from.back());
    from.pop_back();
    mHistoryChars -= s.undo.text.size();
    const quint64 sets = mTextSets;
    const Edit &e = s.undo;
    Edit back{e.at, mText.mid(e.at, e.length), e.text.size(), originsOf(e.at, e.length)};
    mHistoryChars += back.text.size();
    to.push_back(Step{std::move(back), s.kind, s.anchor, s.caret, s.openBefore, s.caretBefore});
    mMouse = Mouse::None;
    applyEdit(e.at, e.length, e.text, &e.origins);
    if (sets != mTextSets)
        return; // a TextChange handler set another text
    // A line edit brings the selection back that the step began with, where
    // it stood (the text is the one it stood in); a text document leaves the
    // caret after the text put back.
    if (undoing && isLine())
        select(s.anchor, s.caret, false);
    // A text document's undo of a middle-click puts the caret back where
    // it stood before the click.
    if (undoing && !isLine() && s.caretBefore >= 0)
        moveTo(s.caretBefore, false);
    // A line edit's typing after an undo joins the step below it when
    // nothing parted the two; a text document's starts a step.
    // After a redo a line edit's typing joins the step redone.
    // A move made since the last edit (before the undo or redo, or between
    // two of them) still parts the next edit from the step below.
    mParted = parted;
    mStepOpen = isLine() && !parted && (!undoing || s.openBefore);
    offerSelection();
}

void EditModel::undo()
{
    step(true);
}

void EditModel::redo()
{
    step(false);
}

// --- clipboard -------------------------------------------------------------------------------

void EditModel::copy()
{
    if (!hasSelection())
        return;
    Clipboard &cb = mClipboard ? *mClipboard : systemClipboard();
    const QString exact = selectedText();
    // A line edit copies its text as it is; a text document gives LF.
    cb.setContent(false, isLine() ? exact : lineFeeds(exact), exact);
}

void EditModel::cut()
{
    if (mReadOnly || !hasSelection())
        return;
    copy();
    replaceSelection(QString(), EditKind::Removal);
}

void EditModel::paste()
{
    pasteFrom(false);
}

void EditModel::pasteFrom(bool primary)
{
    if (mReadOnly)
        return;
    Clipboard &cb = mClipboard ? *mClipboard : systemClipboard();
    const Clipboard::Content c = cb.content(primary);
    // Cut or copied from a field: its own line ends come back.
    const QString text = c.hasExact ? c.exact : incoming(c.text);
    if (text.isEmpty()) {
        // Nothing to paste: a line edit still deletes its selection, a text
        // document does nothing.
        if (!isLine() || !hasSelection())
            return;
    }
    part();
    // A text document's undo of a paste at the very start puts the caret at
    // the end of the first line.
    qsizetype caretBefore = -1;
    if (!isLine() && !hasSelection() && mCaret == 0)
        for (caretBefore = 0; caretBefore < mText.size() && !isBreak(mText.at(caretBefore));)
            ++caretBefore;
    const size_t steps = mUndo.size();
    const quint64 sets = mTextSets;
    replaceSelection(text);
    if (sets != mTextSets)
        return; // a TextChange handler put another text in
    if (caretBefore >= 0 && mUndo.size() > steps)
        mUndo.back().caretBefore = caretBefore;
    part();
}

void EditModel::offerSelection()
{
    Clipboard &cb = mClipboard ? *mClipboard : systemClipboard();
    if (!hasSelection() || !cb.supportsSelection())
        return;
    const QString exact = selectedText();
    cb.setContent(true, isLine() ? exact : lineFeeds(exact), exact);
}

void EditModel::selectAll()
{
    mMouse = Mouse::None;
    // A line edit's select all moves its caret from the start: a run of
    // typing ends there, even when the caret was at the end already.
    if (isLine() && !mText.isEmpty())
        part();
    select(0, mText.size());
    offerSelection();
}

// --- keys --------------------------------------------------------------------------------------

bool EditModel::acceptable(Qt::KeyboardModifiers modifiers, const QString &text) const
{
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    // Ctrl and Ctrl+Shift are shortcuts; Alt, Super and AltGr (Ctrl+Alt)
    // type.
    const Qt::KeyboardModifiers m = modifiers & ~Qt::KeypadModifier;
    if (m == Qt::ControlModifier || m == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    if (c.isPrint() || c.category() == QChar::Other_PrivateUse)
        return true;
    if (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return true;
    return !isLine() && c == QLatin1Char('\t');
}

bool EditModel::key(int k, Qt::KeyboardModifiers modifiers, const QString &text)
{
    const QKeyEvent e(QEvent::KeyPress, k, modifiers, text);
    return key(&e);
}

bool EditModel::key(const QKeyEvent *e)
{
    using KS = QKeySequence;
    const bool line = isLine();
    // Ctrl+Up and Ctrl+Down (Shift or not): a line edit leaves text and
    // caret but offers its selection once more.
    if (line && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)
        && (e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::ControlModifier) {
        offerSelection();
        return false;
    }
    // Keys a line edit leaves alone (they go on to the window).
    if (line
        && (e->matches(KS::MoveToStartOfDocument) || e->matches(KS::SelectStartOfDocument)
            || e->matches(KS::MoveToEndOfDocument) || e->matches(KS::SelectEndOfDocument)
            || e->matches(KS::MoveToNextLine) || e->matches(KS::SelectNextLine)
            || e->matches(KS::MoveToPreviousLine) || e->matches(KS::SelectPreviousLine)
            || e->matches(KS::MoveToNextPage) || e->matches(KS::SelectNextPage)
            || e->matches(KS::MoveToPreviousPage) || e->matches(KS::SelectPreviousPage)))
        return false;
    mMouse = Mouse::None;
    auto is = [e](KS::StandardKey k) { return e->matches(k); };
    const quint64 refusals = mWholeRefusals;
    if (is(KS::Copy)) {
        copy();
    } else if (is(KS::Cut)) {
        cut();
    } else if (is(KS::Paste)) {
        // Ctrl+Shift+Insert pastes the primary selection where there is one.
        const bool primary = e->key() == Qt::Key_Insert
            && (e->modifiers() & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::ShiftModifier)
            && (mClipboard ? *mClipboard : systemClipboard()).supportsSelection();
        pasteFrom(primary);
    } else if (is(KS::SelectAll)) {
        selectAll();
    } else if (is(KS::Undo)) {
        undo();
    } else if (is(KS::Redo)) {
        redo();
    } else if (is(KS::MoveToNextChar) || is(KS::SelectNextChar)) {
        const bool sel = is(KS::SelectNextChar);
        moveTo(!sel && hasSelection() ? qMax(mCaret, mAnchor) : nextPos(mCaret), sel);
    } else if (is(KS::MoveToPreviousChar) || is(KS::SelectPreviousChar)) {
        const bool sel = is(KS::SelectPreviousChar);
        moveTo(!sel && hasSelection() ? qMin(mCaret, mAnchor) : prevPos(mCaret), sel);
    } else if (is(KS::MoveToNextWord) || is(KS::SelectNextWord)) {
        moveTo(nextWord(mCaret), is(KS::SelectNextWord));
    } else if (is(KS::MoveToPreviousWord) || is(KS::SelectPreviousWord)) {
        moveTo(prevWord(mCaret), is(KS::SelectPreviousWord));
    } else if (is(KS::MoveToNextLine) || is(KS::SelectNextLine) || is(KS::MoveToPreviousLine)
               || is(KS::SelectPreviousLine) || is(KS::MoveToNextPage) || is(KS::SelectNextPage)
               || is(KS::MoveToPreviousPage) || is(KS::SelectPreviousPage)) {
        const bool sel = is(KS::SelectNextLine) || is(KS::SelectPreviousLine) || is(KS::SelectNextPage)
            || is(KS::SelectPreviousPage);
        const bool page = is(KS::MoveToNextPage) || is(KS::SelectNextPage) || is(KS::MoveToPreviousPage)
            || is(KS::SelectPreviousPage);
        int rows = page ? (mLayout ? mLayout->pageRows() : 1) : 1;
        if (is(KS::MoveToPreviousLine) || is(KS::SelectPreviousLine) || is(KS::MoveToPreviousPage)
            || is(KS::SelectPreviousPage))
            rows = -rows;
        qreal x = mDesiredX;
        qsizetype to = -1;
        if (mLayout) {
            if (page)
                to = mLayout->pageAway(mCaret, rows > 0, x);
            if (to == -3) {
                // Not a row to go to: the caret and selection stay (offered
                // again with Shift).
                mDesiredX = x;
                if (sel)
                    offerSelection();
                return true;
            }
            if (!page || to == -2)
                to = mLayout->rowsAway(mCaret, rows, x);
        } else {
            // Each line a row, x the column.
            const qsizetype start = rowStart(mCaret);
            if (x < 0)
                x = qreal(mCaret - start);
            qsizetype s = start;
            for (int r = 0; r < qAbs(rows) && s >= 0; ++r) {
                if (rows > 0) {
                    const qsizetype end = rowEnd(s);
                    s = end < mText.size() ? nextPos(end) : -1;
                } else {
                    s = s > 0 ? rowStart(prevPos(s)) : -1;
                }
            }
            to = s < 0 ? -1 : qMin(s + qsizetype(x), rowEnd(s));
        }
        if (to < 0 && !page) {
            // Past the first or last row: Shift takes the selection to that
            // end of the text; a plain move stays, selection and all.
            if (sel)
                moveTo(rows < 0 ? 0 : mText.size(), true);
        } else {
            if (to < 0)
                to = rows < 0 ? 0 : mText.size();
            moveTo(to, sel);
            mDesiredX = x;
        }
    } else if (is(KS::MoveToStartOfLine) || is(KS::SelectStartOfLine) || is(KS::MoveToStartOfBlock)
               || is(KS::SelectStartOfBlock)) {
        moveTo(rowStart(mCaret), is(KS::SelectStartOfLine) || is(KS::SelectStartOfBlock));
    } else if (is(KS::MoveToEndOfLine) || is(KS::SelectEndOfLine) || is(KS::MoveToEndOfBlock)
               || is(KS::SelectEndOfBlock)) {
        moveTo(rowEnd(mCaret), is(KS::SelectEndOfLine) || is(KS::SelectEndOfBlock));
    } else if (is(KS::MoveToStartOfDocument) || is(KS::SelectStartOfDocument)) {
        moveTo(0, is(KS::SelectStartOfDocument));
    } else if (is(KS::MoveToEndOfDocument) || is(KS::SelectEndOfDocument)) {
        moveTo(mText.size(), is(KS::SelectEndOfDocument));
    } else if (mReadOnly) {
        return false;
    } else if (is(KS::DeleteStartOfWord)) {
        deleteWord(false, false);
    } else if (is(KS::DeleteEndOfWord)) {
        deleteWord(true, line);
    } else if (is(KS::DeleteEndOfLine)) {
        deleteToLineEdge(true);
    } else if (is(KS::DeleteCompleteLine) && line) {
        deleteToLineEdge(false);
    } else if (e->key() == Qt::Key_Backspace && line && (e->modifiers() & Qt::ControlModifier)
               && (e->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) {
        // A line edit's Ctrl with other modifiers and Backspace: back to the
        // word start, then a Delete.
        deleteWord(false, true);
    } else if ((e->key() == Qt::Key_Backspace
                && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier | (line ? Qt::AltModifier : Qt::NoModifier))))
               || is(KS::Delete)) {
        const bool back = e->key() == Qt::Key_Backspace;
        const qsizetype caret = hasSelection() ? -1 : mCaret;
        if (caret >= 0)
            mAnchor = back ? prevCodePoint(mCaret) : nextPos(mCaret);
        // A selection removed is a step of its own in a text document; a
        // line edit joins the deletes that follow.
        const EditKind kind = caret < 0 && !line ? EditKind::Removal
            : back                               ? EditKind::Backspace
                                                 : EditKind::Delete;
        replaceSelection(QString(), kind, caret);
    } else if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !line) {
        // Return, Shift+Return and Super+Return break the line; with Ctrl
        // (or Alt) it is no key of a text document.
        if (!is(KS::InsertParagraphSeparator) && !is(KS::InsertLineSeparator))
            return false;
        replaceSelection(mTypedLineEnd, EditKind::LineBreak);
    } else if (acceptable(e->modifiers(), e->text())) {
        replaceSelection(e->text(), EditKind::Typing);
        // A line edit offers no selection after typing: a selection there
        // is, one a key refused whole left, stays as it was offered or not.
        if (line)
            return true;
    } else {
        return false;
    }
    // A line edit offers its selection after every other key; a text
    // document after every key but Copy and one whose edit was refused
    // whole (the selection then as it was, offered or not).
    if (isLine() || (!is(KS::Copy) && refusals == mWholeRefusals))
        offerSelection();
    return true;
}

void EditModel::deleteWord(bool forward, bool delAfter)
{
    // The word is selected, then deleted: a line edit brings that selection
    // back on undo. A line edit moves the caret of a selection there is to
    // the word's end; a text document deletes just the selection.
    if (isLine()) {
        const qsizetype oldCaret = mCaret;
        const qsizetype oldAnchor = mAnchor;
        if (!hasSelection())
            mAnchor = mCaret;
        mCaret = forward ? nextWord(mCaret) : prevWord(mCaret);
        // The caret went there as a Shift+move takes it: a run of typing
        // ends where it moved.
        if (mCaret != oldCaret)
            part();
        if (!hasSelection()) {
            // Back at the anchor: nothing to delete, and the selection gone.
            if (!delAfter || mCaret >= mText.size()) {
                moved(oldAnchor, oldCaret);
                return;
            }
            // Nothing selected: the character after the caret goes.
            mAnchor = mCaret;
            const qsizetype next = nextPos(mCaret);
            mCaret = next;
            replaceSelection(QString(), EditKind::Delete, mAnchor);
            return;
        }
    } else if (!hasSelection()) {
        mCaret = forward ? nextWord(mCaret) : prevWord(mCaret);
    }
    replaceSelection(QString(), EditKind::Removal);
}

void EditModel::deleteToLineEdge(bool toEnd)
{
    // A line edit cuts (the clipboard gets what goes): Ctrl+K from the caret
    // to the end, Ctrl+U all of it; a text document deletes from the caret
    // to the end of its line.
    if (isLine()) {
        const qsizetype oldCaret = mCaret;
        const qsizetype oldAnchor = mAnchor;
        mAnchor = toEnd ? mCaret : 0;
        mCaret = mText.size();
        if (!hasSelection()) {
            // At the end already: only a selection there was goes.
            moved(oldAnchor, oldCaret);
            return;
        }
        copy();
        replaceSelection(QString(), EditKind::Removal);
        return;
    }
    // The caret goes to the line's end, the anchor stays: a selection there
    // is deleted from its anchor.
    qsizetype end = mCaret;
    while (end < mText.size() && !isBreak(mText.at(end)))
        ++end;
    const qsizetype oldCaret = mCaret;
    mCaret = end;
    if (hasSelection())
        replaceSelection(QString(), EditKind::Removal);
    else
        moved(mAnchor, oldCaret); // onto the anchor: the selection gone
}

// --- mouse -------------------------------------------------------------------------------------

void EditModel::press(qsizetype pos, bool shift, qreal x)
{
    pos = caretPlace(pos);
    mOfferOnRelease = true;
    if (shift && !isLine() && mClickedLine.first >= 0) {
        // After a triple-click (a double-click) a text document's
        // Shift+click extends by lines (words).
        mMouse = Mouse::Lines;
        extendByLines(pos);
        return;
    }
    if (shift && !isLine() && mClickedWord.first >= 0) {
        mMouse = Mouse::Words;
        extendByWords(pos, x);
        return;
    }
    // A click elsewhere than on the selection ends them (one on it, see
    // clickInSelection, does not).
    if (!shift)
        mClickedWord = mClickedLine = {-1, -1};
    moveTo(pos, shift);
    mMouse = Mouse::Chars;
}

void EditModel::clickInSelection(qsizetype pos)
{
    // A text document's press on its selection waits to see whether it
    // drags the text out; a click without a drag only moves the caret, and
    // the word or line clicked before stays for a Shift+click.
    mMouse = Mouse::None;
    moveTo(caretPlace(pos), false);
}

void EditModel::followEdit(std::pair<qsizetype, qsizetype> &range, qsizetype at, qsizetype removed,
                           qsizetype inserted)
{
    // As a cursor of a text document follows an edit elsewhere: the ends
    // in the removed text go to where it was, then whatever stands at or
    // after that place moves past the inserted text. A range that comes to
    // nothing is gone.
    if (range.first < 0)
        return;
    auto follow = [&](qsizetype p) { return p < at ? p : qMax(p - removed, at) + inserted; };
    range = {follow(range.first), follow(range.second)};
    if (range.first >= range.second)
        range = {-1, -1};
}

void EditModel::doubleClick(qsizetype pos)
{
    const auto [a, b] = wordAt(caretPlace(pos));
    // A line edit's caret goes over the word from its start, as in a
    // select all: a run of typing ends there even when it ends at the caret.
    if (isLine() && a != b)
        mStepOpen = false;
    select(a, b);
    // A text document offers the word at once, and its button coming up
    // offers nothing more (a drag by words offers as it goes); a line edit
    // offers what is selected when the button comes up.
    mOfferOnRelease = isLine();
    if (!isLine())
        offerSelection();
    // Nothing taken (past the last word): a text document's drag after it
    // then selects nothing, its Shift+click goes by characters.
    mClickedWord = a < b ? std::make_pair(a, b) : std::make_pair(qsizetype(-1), qsizetype(-1));
    // A line edit's drag after it goes by characters from the word's start;
    // a text document's by words (by lines while the line a triple-click
    // took stays).
    mMouse = isLine() ? Mouse::Chars : (mClickedLine.first >= 0 ? Mouse::Lines : Mouse::Words);
}

void EditModel::tripleClick(qsizetype pos)
{
    const auto [a, b] = lineAt(caretPlace(pos));
    if (isLine() && a != b)
        mStepOpen = false;
    select(a, b);
    mOfferOnRelease = true;
    mClickedLine = a < b ? std::make_pair(a, b) : std::make_pair(qsizetype(-1), qsizetype(-1));
    mMouse = isLine() ? Mouse::Chars : Mouse::Lines;
}

void EditModel::dragTo(qsizetype pos, qreal x)
{
    pos = caretPlace(pos);
    switch (mMouse) {
    case Mouse::None:
        return;
    case Mouse::Chars:
        moveTo(pos, true);
        return;
    case Mouse::Words:
        extendByWords(pos, x);
        return;
    case Mouse::Lines:
        extendByLines(pos);
        return;
    }
}

void EditModel::extendByWords(qsizetype pos, qreal x)
{
    const auto [a, b] = mClickedWord;
    if (a < 0)
        return;
    // Back on the word: it alone, not offered; past it, what the drag now
    // takes is offered.
    if (pos >= a && pos <= b) {
        select(a, b);
        return;
    }
    // The word under the pointer, taken to whichever of its ends lies
    // nearer the pointer; the word double-clicked stays selected.
    const auto [wa, wb] = isLine() ? wordAt(pos) : wordFrom(pos);
    if (wa == wb)
        return;
    qsizetype to = wb;
    if (mLayout && x >= 0) {
        const qreal xa = mLayout->xOf(wa);
        const qreal xb = mLayout->xOf(wb);
        if (x < xa || x > xb)
            return; // between words: as it was
        to = x - xa < xb - x ? wa : wb;
    } else {
        to = pos - wa < wb - pos ? wa : wb;
    }
    select(pos < a ? b : a, to);
    offerSelection();
}

void EditModel::extendByLines(qsizetype pos)
{
    const auto [a, b] = mClickedLine;
    if (a < 0)
        return;
    // As by words: the line alone is not offered, more is.
    if (pos >= a && pos <= b) {
        select(a, b);
        return;
    }
    const auto [la, lb] = lineAt(pos);
    if (pos < a)
        select(b, la);
    else
        select(a, lb);
    offerSelection();
}

void EditModel::release()
{
    if (mMouse != Mouse::None && mOfferOnRelease)
        offerSelection();
    mMouse = Mouse::None;
}

void EditModel::middleClick(qsizetype pos)
{
    Clipboard &cb = mClipboard ? *mClipboard : systemClipboard();
    if (mReadOnly || !cb.supportsSelection())
        return;
    // The word or line a double- or triple-click took stays (a text
    // document's Shift+click goes on extending by it).
    mMouse = Mouse::None;
    moveTo(pos, false);
    // A text document's undo of it puts the caret where the text went in;
    // at the start of the text, at the end of that first line.
    qsizetype caretBefore = mCaret;
    if (caretBefore == 0)
        while (caretBefore < mText.size() && !isBreak(mText.at(caretBefore)))
            ++caretBefore;
    const Clipboard::Content c = cb.content(true);
    const QString text = c.hasExact ? c.exact : incoming(c.text);
    if (text.isEmpty())
        return;
    part();
    const size_t steps = mUndo.size();
    const quint64 sets = mTextSets;
    replaceSelection(text);
    if (sets != mTextSets)
        return; // a TextChange handler put another text in
    if (!isLine() && mUndo.size() > steps)
        mUndo.back().caretBefore = caretBefore;
}

void EditModel::drop(qsizetype pos, const QString &text, bool move)
{
    if (mReadOnly)
        return;
    pos = caretPlace(pos);
    const QString typed = incoming(text);
    const qsizetype a = qMin(mCaret, mAnchor);
    const qsizetype b = qMax(mCaret, mAnchor);
    // The word or line a double- or triple-click took stays, following
    // the edit, as after a middle-click.
    mMouse = Mouse::None;
    if (move && pos >= a && pos <= b)
        return; // onto itself
    if (typed.isEmpty())
        return;
    if (move && a != b) {
        part();
        // Moved within the field: the span from the selection to the drop
        // point gets its new order, one step of the history.
        const QString moved = mText.mid(a, b - a);
        const bool back = pos < a;
        const qsizetype lo = back ? pos : a;
        const qsizetype hi = back ? b : pos;
        const QString now = back ? moved + mText.mid(pos, a - pos) : mText.mid(b, pos - b) + moved;
        const quint64 sets = mTextSets;
        const std::pair<qsizetype, qsizetype> dragged{mAnchor, mCaret};
        select(lo, hi);
        mBegan = dragged;
        replaceSelection(now);
        if (sets != mTextSets)
            return;
        moveTo(back ? pos + moved.size() : pos, false);
        part();
        return;
    }
    moveTo(pos, false);
    if (isLine()) {
        // A line edit inserts it as typed text: dropped at the caret, it
        // joins the run of typing (or the removal) before it.
        replaceSelection(typed, EditKind::Typing);
        return;
    }
    // Its undo at the very start of a text document puts the caret at the
    // end of the first line, as a paste's.
    qsizetype caretBefore = -1;
    if (mCaret == 0)
        for (caretBefore = 0; caretBefore < mText.size() && !isBreak(mText.at(caretBefore));)
            ++caretBefore;
    const size_t steps = mUndo.size();
    const quint64 sets = mTextSets;
    replaceSelection(typed);
    if (sets != mTextSets)
        return;
    if (caretBefore >= 0 && mUndo.size() > steps)
        mUndo.back().caretBefore = caretBefore;
    part();
}

void EditModel::focusIn(bool byTab)
{
    // Only when nothing is selected: a selection made meanwhile stays. As a
    // select all, the caret goes over the text from its start: a run of
    // typing ends there, even when the caret was at the end already.
    if (!isLine() || !byTab || hasSelection())
        return;
    if (!mText.isEmpty())
        part();
    select(0, mText.size());
}

void EditModel::focusOut()
{
    if (isLine() && hasSelection())
        moveTo(mCaret, false);
}

} // namespace kt
