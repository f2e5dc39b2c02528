#include "kit/RowIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kt {

RowIndex::RowIndex()
{
    for (int c = 0; c < 256; ++c)
        mLatin1[c] = 0;
}

void RowIndex::setAdvances(const float (&latin1)[256], std::function<float(QChar)> other)
{
    for (int c = 0; c < 256; ++c) {
        const QChar ch(c);
        mLatin1[c] = isBreak(ch) || isInvisible(ch) || ch == QLatin1Char('\t') ? 0 : latin1[c];
        // One row shows a line break or other control character as a blank,
        // as a line edit does (a tab still goes to its stop).
        if (mSingleRow && c < 0x20 && ch != QLatin1Char('\t'))
            mLatin1[c] = latin1[' '];
    }
    mOther = std::move(other);
    if (mPair)
        mPairs.assign(size_t(256 * 256), std::numeric_limits<float>::quiet_NaN());
    mTriples.clear();
    dropMarks();
}

void RowIndex::setPairAdvances(std::function<float(QChar, QChar)> pair)
{
    mPair = std::move(pair);
    mPairs.clear();
    if (mPair)
        mPairs.assign(size_t(256 * 256), std::numeric_limits<float>::quiet_NaN());
    dropMarks();
}

void RowIndex::setJoinedAdvances(std::function<bool(QChar, QChar)> joined,
                                 std::function<float(QChar, QChar, QChar)> triple)
{
    mJoined = std::move(joined);
    mTriple = std::move(triple);
    mJoins.clear();
    mTriples.clear();
    if (mJoined && mTriple)
        mJoins.assign(size_t(256 * 256), -1);
    dropMarks();
}

namespace {
// A character a field's text engine shapes with its neighbours.
bool shaped(char16_t u)
{
    return u < 256 && u != u'\t' && !RowIndex::isBreak(QChar(u)) && !RowIndex::isInvisible(QChar(u));
}
} // namespace

float RowIndex::advance(QStringView text, qsizetype i, float x) const
{
    const QChar c = text[i];
    const char16_t u = c.unicode();
    if (!mPair || !shaped(u))
        return advance(c, x);
    const char16_t n = i + 1 < text.size() && shaped(text[i + 1].unicode()) ? text[i + 1].unicode() : 0;
    if (!mJoins.empty() && i > 0 && shaped(text[i - 1].unicode())) {
        // The second character of a ligature.
        const char16_t p = text[i - 1].unicode();
        signed char &j = mJoins[size_t(p) * 256 + u];
        if (j < 0)
            j = mJoined(QChar(p), c) ? 1 : 0;
        if (j) {
            const quint32 key = (quint32(p) << 16) | (quint32(u) << 8) | n;
            auto it = mTriples.find(key);
            if (it == mTriples.end())
                it = mTriples.emplace(key, mTriple(QChar(p), c, QChar(n))).first;
            return it->second;
        }
    }
    if (n == 0)
        return advance(c, x);
    float &a = mPairs[size_t(u) * 256 + n];
    if (std::isnan(a))
        a = mPair(c, QChar(n));
    return a;
}

float RowIndex::advance(QChar c, float x) const
{
    const ushort u = c.unicode();
    if (u == '\t')
        return float((std::floor(x / kTabStop) + 1) * kTabStop - x);
    if (u < 256)
        return mLatin1[u];
    if (isInvisible(c) || !mOther)
        return 0;
    return mOther(c);
}

qsizetype RowIndex::end(QStringView text, int row) const
{
    return row + 1 < count() ? mStarts[size_t(row) + 1] : text.size();
}

qsizetype RowIndex::textEnd(QStringView text, int row) const
{
    qsizetype e = end(text, row);
    const qsizetype s = mStarts[size_t(row)];
    while (!mSingleRow && e > s && isBreak(text.at(e - 1)))
        --e;
    return e;
}

int RowIndex::rowOf(qsizetype index) const
{
    const auto it = std::upper_bound(mStarts.begin(), mStarts.end(), index);
    return int(std::max<std::ptrdiff_t>(0, (it - mStarts.begin()) - 1));
}

void RowIndex::setOverhangs(std::function<float(QChar)> overhang)
{
    mOverhang = std::move(overhang);
    mOverhangs.clear();
    if (mOverhang)
        mOverhangs.assign(256, std::numeric_limits<float>::quiet_NaN());
}

float RowIndex::overhang(QChar c) const
{
    if (!mOverhang)
        return 0;
    const char16_t u = c.unicode();
    if (u >= 256)
        return mOverhang(c);
    float &o = mOverhangs[u];
    if (std::isnan(o))
        o = mOverhang(c);
    return o;
}

RowIndex::Scan RowIndex::scanRow(QStringView text, qsizetype pos, qsizetype n) const
{
    if (mSingleRow)
        return {-1, n};
    const QChar *d = text.data();
    float x = 0;
    qsizetype lastSpace = -1;
    for (qsizetype i = pos; i < n; ++i) {
        const QChar c = d[i];
        if (isBreak(c)) {
            qsizetype next = i + 1;
            // A CR looks at what follows it (a LF there is its pair), also
            // past the end, where one may still come.
            if (c != QLatin1Char('\r'))
                return {next, i};
            if (next < n && d[next] == QLatin1Char('\n'))
                ++next;
            return {next, i + 1};
        }
        const float w = advance(text, i, x);
        // Spaces may hang past the edge; anything else wraps, after the last
        // space of the row when there is one.
        // (The advance of a pair's first character read the next one too.)
        if (c != QLatin1Char(' ') && x + w + overhang(c) > mWidth && i > pos)
            return {lastSpace > pos ? lastSpace : i, mPair ? i + 1 : i};
        x += w;
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
            lastSpace = i + 1;
    }
    return {-1, n};
}

void RowIndex::wrapFrom(QStringView text, int from, qsizetype end)
{
    dropMarks();
    from = std::clamp(from, 0, count() - 1);
    mStarts.resize(size_t(from) + 1);
    const qsizetype n = end < 0 ? text.size() : std::min(end, text.size());
    qsizetype pos = mStarts.back();
    while (pos < n) {
        const Scan s = scanRow(text, pos, n);
        if (s.next < 0)
            break;
        pos = s.next;
        mStarts.push_back(pos);
    }
}

void RowIndex::wrap(QStringView text)
{
    mStarts.assign(1, 0);
    wrapFrom(text, 0);
}

void RowIndex::trimmed(QStringView text, qsizetype count)
{
    if (count <= 0)
        return;
    dropMarks();
    // Rows that began in the removed part go; the rest move down by `count`.
    // The (part of a) line now first is wrapped afresh up to the first row
    // that a line break begins, which stays as it was.
    const auto firstKept = std::lower_bound(mStarts.begin(), mStarts.end(), count);
    mStarts.erase(mStarts.begin(), firstKept);
    for (qsizetype &s : mStarts)
        s -= count;
    if (!mStarts.empty() && mStarts.front() == 0)
        return;
    size_t j = 0;
    while (j < mStarts.size() && !isBreak(text.at(mStarts[j] - 1)))
        ++j;
    const std::vector<qsizetype> rest(mStarts.begin() + std::ptrdiff_t(j), mStarts.end());
    mStarts.assign(1, 0);
    if (rest.empty()) {
        wrapFrom(text, 0);
        return;
    }
    // The text before the kept rows wrapped as a text of its own.
    wrapFrom(text, 0, rest.front());
    mStarts.pop_back(); // the row the line break began: rest's first
    mStarts.insert(mStarts.end(), rest.begin(), rest.end());
}

int RowIndex::firstRowReaching(QStringView text, qsizetype from) const
{
    // Rows that begin before `from` are where they were, and so is each
    // row's end that was decided from characters before `from` alone. The
    // first row to wrap afresh is the first whose decision looked at `from`
    // or later: the changed row, or one before it that the shortened or
    // lengthened text may now fit into (a word that wrapped, a CR that a LF
    // now joins, a character that kerns with the next one now).
    int row = rowOf(from);
    while (row > 0) {
        const Scan s = scanRow(text, mStarts[size_t(row) - 1], text.size());
        if (s.lastRead < from)
            break;
        --row;
    }
    return row;
}

int RowIndex::appended(QStringView text, qsizetype oldSize)
{
    // From the row of the old last character at least (a CR there may be
    // joined by a LF now), or the row before it that reached past it.
    oldSize = std::clamp(oldSize, qsizetype(0), text.size());
    const int from = std::min(firstRowReaching(text, oldSize), oldSize > 0 ? rowOf(oldSize - 1) : 0);
    wrapFrom(text, from);
    return from;
}

int RowIndex::edited(QStringView text, qsizetype from, qsizetype removed, qsizetype inserted)
{
    from = std::clamp(from, qsizetype(0), text.size());
    const int row = firstRowReaching(text, from);
    dropMarks();
    // A row that begins past the new characters where a row began before
    // has the same text after it as that one had, so the same rows follow.
    const qsizetype shift = inserted - removed;
    const qsizetype newEnd = from + inserted;
    const auto first = mStarts.begin() + std::ptrdiff_t(row) + 1;
    auto old = std::lower_bound(first, mStarts.end(), from + removed);
    std::vector<qsizetype> fresh;
    const qsizetype n = text.size();
    qsizetype pos = mStarts[size_t(row)];
    bool joined = false;
    while (pos < n && !joined) {
        const Scan s = scanRow(text, pos, n);
        if (s.next < 0)
            break;
        pos = s.next;
        if (pos >= newEnd) {
            while (old != mStarts.end() && *old + shift < pos)
                ++old;
            joined = old != mStarts.end() && *old + shift == pos;
        }
        if (!joined)
            fresh.push_back(pos);
    }
    if (!joined)
        old = mStarts.end(); // no old row follows
    for (auto it = old; it != mStarts.end(); ++it)
        *it += shift;
    const auto kept = mStarts.erase(first, old);
    mStarts.insert(kept, fresh.begin(), fresh.end());
    return row;
}

RowIndex::Place RowIndex::markBefore(QStringView text, int row, qsizetype index) const
{
    const qsizetype start = mStarts[size_t(row)];
    if (index - start < kMarkStep)
        return {start, 0};
    if (mMarkRow != row || mMarks.empty()) {
        mMarkRow = row;
        mMarks.assign(1, 0);
    }
    const size_t want = size_t((index - start) / kMarkStep);
    while (mMarks.size() <= want) {
        const qsizetype from = start + qsizetype(mMarks.size() - 1) * kMarkStep;
        float x = mMarks.back();
        for (qsizetype i = from; i < from + kMarkStep; ++i)
            x += advance(text, i, x);
        mMarks.push_back(x);
    }
    return {start + qsizetype(want) * kMarkStep, mMarks[want]};
}

RowIndex::Place RowIndex::placeBefore(QStringView text, int row, float x) const
{
    const qsizetype start = mStarts[size_t(row)];
    const qsizetype e = textEnd(text, row);
    if (e - start < kMarkStep || x <= 0)
        return {start, 0};
    markBefore(text, row, e); // every mark of the row
    const auto it = std::upper_bound(mMarks.begin(), mMarks.end(), x);
    const size_t k = size_t(std::max<std::ptrdiff_t>(0, (it - mMarks.begin()) - 1));
    return {start + qsizetype(k) * kMarkStep, mMarks[k]};
}

float RowIndex::xOf(QStringView text, qsizetype index) const
{
    return xIn(text, rowOf(index), index);
}

float RowIndex::xIn(QStringView text, int row, qsizetype index) const
{
    const qsizetype e = std::clamp(index, mStarts[size_t(row)], textEnd(text, row));
    const Place from = markBefore(text, row, e);
    float x = from.x;
    for (qsizetype i = from.index; i < e; ++i)
        x += advance(text, i, x);
    return x;
}

qsizetype RowIndex::indexAt(QStringView text, int row, float target) const
{
    const qsizetype e = textEnd(text, row);
    const Place from = placeBefore(text, row, target);
    float x = from.x;
    for (qsizetype i = from.index; i < e; ++i) {
        const float w = advance(text, i, x);
        // (A point right at a character's middle goes before it, as a text
        // layout finds it.)
        if (target <= x + w / 2)
            return i;
        x += w;
    }
    return e;
}

QString RowIndex::shown(QStringView text) const
{
    QString out;
    out.reserve(text.size());
    for (int r = 0; r < count(); ++r) {
        const qsizetype s = mStarts[size_t(r)];
        const qsizetype te = textEnd(text, r);
        out += text.mid(s, te - s);
        if (te < end(text, r))
            out += QLatin1Char('\n');
    }
    return out;
}

} // namespace kt
