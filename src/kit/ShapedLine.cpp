#include "kit/ShapedLine.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>

namespace kt {

namespace {

// The longest item the text engine shapes at once: a longer run of one
// script goes on in a new item.
constexpr qsizetype kMaxItem = 4096;
// Laid-out items kept for drawing and positions (the few in sight).
constexpr size_t kKeptLayouts = 8;

// A line edit shows control characters (a tab but), line and paragraph
// separators and object replacement characters as blanks.
QChar shown(QChar c)
{
    const char16_t u = c.unicode();
    if ((u < 0x20 && u != u'\t') || u == 0x2028 || u == 0x2029 || u == 0xfffc)
        return QLatin1Char(' ');
    return c;
}

// Characters that make the text engine order the line by direction:
// right-to-left letters and numbers, and the explicit embeddings, overrides
// and isolates.
bool reorders(char32_t c)
{
    if (c < 0x590)
        return false;
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

// The script of each Latin-1 character as shown (looked up once: most texts
// are all Latin-1, and a long one is scanned on every change).
const std::array<quint8, 256> &latin1Scripts()
{
    static const std::array<quint8, 256> scripts = [] {
        std::array<quint8, 256> a{};
        for (int c = 0; c < 256; ++c)
            a[size_t(c)] = quint8(QChar::script(char32_t(shown(QChar(c)).unicode())));
        return a;
    }();
    return scripts;
}

bool isMark(char32_t c)
{
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing;
}

std::unique_ptr<QTextLayout> laidOut(const QString &s, const QFont &font)
{
    auto l = std::make_unique<QTextLayout>(s, font);
    // As a line edit sets its layout up.
    QTextOption o;
    o.setFlags(QTextOption::IncludeTrailingSpaces);
    o.setTextDirection(Qt::LeftToRight);
    l->setTextOption(o);
    l->setCacheEnabled(true);
    l->beginLayout();
    l->createLine();
    l->endLayout();
    return l;
}

// Whether a whole character (a letter with its marks, a pair of
// surrogates) begins at `i`, as the text engine tells them apart in the
// line as shown.
bool startsCharacter(QStringView text, qsizetype i)
{
    if (i <= 0 || i >= text.size())
        return true;
    // The characters around it are enough.
    constexpr qsizetype kAround = 32;
    const qsizetype from = std::max<qsizetype>(0, i - kAround);
    const qsizetype to = std::min(text.size(), i + kAround);
    QString around(to - from, Qt::Uninitialized);
    for (qsizetype j = from; j < to; ++j)
        around[j - from] = shown(text[j]);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    finder.setPosition(i - from);
    return finder.isAtBoundary();
}

// The last caret position from `from` to `to` of a line laid out left to
// right whose x is not past `x` (`from` if none is).
int lastAtOrBefore(const QTextLine &line, int from, int to, qreal x)
{
    while (from < to) {
        const int mid = from + (to - from + 1) / 2;
        if (line.cursorToX(mid) <= x)
            from = mid;
        else
            to = mid - 1;
    }
    return from;
}

} // namespace

ShapedLine::ShapedLine() = default;
ShapedLine::~ShapedLine() = default;

void ShapedLine::setFont(const QFont &font)
{
    mFont = font;
    mLatin1Known = false;
    mLength = -1; // laid out afresh when next asked
    mItems.clear();
    mLayouts.clear();
    const auto tab = laidOut(QStringLiteral("\t"), mFont);
    mTab = tab->lineAt(0).cursorToX(1);
    if (mTab <= 0)
        mTab = 80;
}

void ShapedLine::reset(QStringView text)
{
    mLayouts.clear();
    itemize(text, mItems);
    mUnmeasured = 0;
    for (Item &it : mItems) {
        if (!it.tab) {
            it.width = estimate(text, it.start, it.start + it.length);
            mUnmeasured += it.length;
        } else {
            it.exact = true;
        }
    }
    mX.assign(mItems.size(), 0);
    mXKnown = 0;
    mLength = text.size();
}

void ShapedLine::sync(QStringView text) const
{
    if (mLength != text.size())
        const_cast<ShapedLine *>(this)->reset(text);
}

void ShapedLine::edited(QStringView text, qsizetype from, qsizetype removed, qsizetype inserted)
{
    if (mLength < 0 || mLength - removed + inserted != text.size()) {
        reset(text);
        return;
    }
    // Items wholly before the change, or wholly after it (moved along),
    // that begin and end where one did before hold the same characters in
    // the same script: their widths stay.
    std::vector<Item> old;
    old.swap(mItems);
    itemize(text, mItems);
    mLayouts.clear();
    const qsizetype shift = inserted - removed;
    auto same = [&](const Item &n, qsizetype oldStart) -> const Item * {
        const auto it = std::lower_bound(old.begin(), old.end(), oldStart,
                                         [](const Item &a, qsizetype s) { return a.start < s; });
        if (it == old.end() || it->start != oldStart || it->length != n.length || it->script != n.script
            || it->tab != n.tab)
            return nullptr;
        return &*it;
    };
    // The characters of an item of unchanged text that begins or ends
    // elsewhere (a run cut anew in items after an edit before it) have about
    // the width they had in the items they were in.
    auto share = [&](qsizetype oldStart, qsizetype length) {
        auto it = std::upper_bound(old.begin(), old.end(), oldStart,
                                   [](qsizetype s, const Item &a) { return s < a.start; });
        if (it != old.begin())
            --it;
        double w = 0;
        for (; it != old.end() && it->start < oldStart + length; ++it) {
            const qsizetype overlap =
                std::min(oldStart + length, it->start + it->length) - std::max(oldStart, it->start);
            if (overlap > 0 && !it->tab)
                w += it->width * double(overlap) / double(it->length);
        }
        return w;
    };
    mUnmeasured = 0;
    for (Item &n : mItems) {
        const Item *o = nullptr;
        const bool before = n.start + n.length <= from;
        const bool after = n.start >= from + inserted;
        if (before)
            o = same(n, n.start);
        else if (after)
            o = same(n, n.start - shift);
        if (n.tab) {
            n.exact = true;
        } else if (o && o->exact) {
            n.width = o->width;
            n.exact = true;
        } else {
            n.width = o                  ? o->width
                : before                 ? share(n.start, n.length)
                : after                  ? share(n.start - shift, n.length)
                                         : estimate(text, n.start, n.start + n.length);
            mUnmeasured += n.length;
        }
    }
    mX.assign(mItems.size(), 0);
    mXKnown = 0;
    mLength = text.size();
}

void ShapedLine::itemize(QStringView text, std::vector<Item> &items) const
{
    items.clear();
    const qsizetype n = text.size();
    const QChar *d = text.data();
    // Runs of one script, as the text engine finds them: characters of no
    // script of their own (blanks, digits, punctuation, marks) belong to the
    // run they are in (those before the first letter to the first letter's),
    // a combining mark never begins a run.
    struct Run {
        qsizetype start;
        int script;
        qsizetype scriptChar;
    };
    std::vector<Run> runs;
    int script = QChar::Script_Common;
    qsizetype scriptChar = -1;
    qsizetype runStart = 0;
    bool reordered = false;
    std::vector<qsizetype> tabs;
    const std::array<quint8, 256> &latin1 = latin1Scripts();
    // Which Latin-1 characters need a look in the current script (a tab, a
    // letter of another script): most need none.
    std::array<bool, 256> notable{};
    int notableFor = -1;
    for (qsizetype i = 0; i < n;) {
        char32_t c = d[i].unicode();
        if (c < 256) {
            if (notableFor != script) {
                for (size_t k = 0; k < 256; ++k)
                    notable[k] = k == u'\t' || (latin1[k] != script && latin1[k] > QChar::Script_Common);
                notableFor = script;
            }
            if (!notable[c]) {
                ++i;
                continue;
            }
            // No marks, nothing right-to-left.
            if (c == u'\t')
                tabs.push_back(i);
            const int s = latin1[c];
            if (s != script && s > QChar::Script_Common) {
                if (script <= QChar::Script_Common) {
                    script = s;
                    scriptChar = i;
                } else {
                    runs.push_back({runStart, script, scriptChar});
                    runStart = i;
                    script = s;
                    scriptChar = i;
                }
            }
            ++i;
            continue;
        }
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && d[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(d[i], d[i + 1]);
            len = 2;
        }
        c = len == 1 ? char32_t(shown(QChar(char16_t(c))).unicode()) : c;
        if (reorders(c))
            reordered = true;
        const int s = QChar::script(c);
        if (s != script && s > QChar::Script_Common) {
            if (script <= QChar::Script_Common) {
                script = s;
                scriptChar = i;
            } else if (!isMark(c)) {
                runs.push_back({runStart, script, scriptChar});
                runStart = i;
                script = s;
                scriptChar = i;
            }
        }
        i += len;
    }
    runs.push_back({runStart, script, scriptChar});
    mWhole = reordered;
    if (reordered) {
        // Ordered by direction as a whole: one item of it all.
        items.push_back({0, n, QChar::Script_Common, -1, false, 0, false});
        return;
    }
    // Each run in items: a tab alone, and no item longer than the engine's.
    auto tab = tabs.cbegin();
    for (size_t r = 0; r < runs.size(); ++r) {
        const Run &run = runs[r];
        const qsizetype end = r + 1 < runs.size() ? runs[r + 1].start : n;
        qsizetype start = run.start;
        for (;;) {
            const qsizetype stop = tab != tabs.cend() && *tab < end ? *tab : end;
            for (; stop - start > kMaxItem; start += kMaxItem)
                items.push_back({start, kMaxItem, run.script, run.scriptChar, false, 0, false});
            if (stop > start)
                items.push_back({start, stop - start, run.script, run.scriptChar, false, 0, false});
            if (stop == end)
                break;
            items.push_back({stop, 1, run.script, run.scriptChar, true, 0, true});
            start = stop + 1;
            ++tab;
        }
    }
}

double ShapedLine::estimate(QStringView text, qsizetype from, qsizetype to) const
{
    if (!mLatin1Known) {
        const QFontMetricsF fm(mFont);
        for (int c = 0; c < 256; ++c)
            mLatin1[c] = float(fm.horizontalAdvance(shown(QChar(c))));
        mLatin1[int('\t')] = 0;
        mLatin1Known = true;
    }
    static thread_local QHash<char16_t, float> other;
    static thread_local QFont otherFont;
    if (!(otherFont == mFont)) {
        other.clear();
        otherFont = mFont;
    }
    double w = 0;
    for (qsizetype i = from; i < to; ++i) {
        // A stretch of Latin-1 characters, four sums at a time.
        double part[4] = {0, 0, 0, 0};
        qsizetype j = i;
        for (; j + 4 <= to; j += 4) {
            const char16_t a = text[j].unicode(), b = text[j + 1].unicode(), c = text[j + 2].unicode(),
                           e = text[j + 3].unicode();
            if ((a | b | c | e) >= 256)
                break;
            part[0] += mLatin1[a];
            part[1] += mLatin1[b];
            part[2] += mLatin1[c];
            part[3] += mLatin1[e];
        }
        w += part[0] + part[1] + part[2] + part[3];
        i = j;
        if (i >= to)
            break;
        const char16_t u = text[i].unicode();
        if (u < 256) {
            w += mLatin1[u];
            continue;
        }
        if (QChar::isLowSurrogate(u))
            continue;
        auto it = other.constFind(u);
        if (it == other.constEnd()) {
            const QFontMetricsF fm(mFont);
            const float a = QChar::isHighSurrogate(u) ? float(fm.averageCharWidth() * 2)
                : isMark(u)                           ? 0.f
                                                      : float(fm.horizontalAdvance(QChar(u)));
            it = other.insert(u, a);
        }
        w += *it;
    }
    return w;
}

void ShapedLine::eager(QStringView text) const
{
    sync(text);
    if (mUnmeasured == 0 || mUnmeasured > kEager)
        return;
    for (int k = 0; k < int(mItems.size()); ++k)
        if (!mItems[size_t(k)].exact)
            layoutOf(text, k);
}

bool ShapedLine::measureMore(QStringView text, qsizetype chars)
{
    sync(text);
    for (int k = 0; k < int(mItems.size()) && chars > 0; ++k) {
        if (mItems[size_t(k)].exact)
            continue;
        chars -= mItems[size_t(k)].length;
        layoutOf(text, k);
    }
    return mUnmeasured > 0;
}

const ShapedLine::Layout &ShapedLine::layoutOf(QStringView text, int k) const
{
    Item &it = mItems[size_t(k)];
    for (size_t i = 0; i < mLayouts.size(); ++i) {
        if (mLayouts[i].start == it.start) {
            if (i + 1 < mLayouts.size())
                std::rotate(mLayouts.begin() + std::ptrdiff_t(i), mLayouts.begin() + std::ptrdiff_t(i) + 1,
                            mLayouts.end());
            return mLayouts.back();
        }
    }
    // An item that does not begin with the character that gave its run its
    // script (it begins with blanks or digits, or where the run went on in
    // a new item) is laid out after that character and a tab, each an item
    // of its own: the engine then gives it its run's script.
    QString s;
    int lead = 0;
    if (!mWhole && it.script > QChar::Script_Common && it.scriptChar >= 0 && it.scriptChar != it.start) {
        const qsizetype c = it.scriptChar;
        s += shown(text[c]);
        if (text[c].isHighSurrogate() && c + 1 < text.size())
            s += text[c + 1];
        s += QLatin1Char('\t');
        lead = int(s.size());
    }
    s.reserve(lead + it.length);
    for (qsizetype i = it.start; i < it.start + it.length; ++i)
        s += shown(text[i]);
    Layout l;
    l.start = it.start;
    l.layout = laidOut(s, mFont);
    l.lead = lead;
    const QTextLine line = l.layout->lineAt(0);
    l.leadX = lead ? line.cursorToX(lead) : 0;
    const double w = line.cursorToX(int(lead + it.length)) - l.leadX;
    if (!it.exact || w != it.width) {
        if (!it.exact)
            mUnmeasured -= it.length;
        it.exact = true;
        it.width = w;
        widthChanged(k);
    }
    if (mLayouts.size() >= kKeptLayouts)
        mLayouts.erase(mLayouts.begin());
    mLayouts.push_back(std::move(l));
    return mLayouts.back();
}

void ShapedLine::widthChanged(int k) const
{
    mXKnown = std::min(mXKnown, k + 1);
}

double ShapedLine::tabWidth(double x) const
{
    // The next tab stop past x, in the engine's 1/64 pixel units: x / tab
    // rounded to a 64th, then its whole part (so a stop less than half a
    // 64th of the tab distance ahead counts as reached).
    const qint64 xv = std::llround(x * 64);
    const qint64 tv = std::max<qint64>(1, std::llround(mTab * 64));
    const qint64 stops = xv < 0 ? 0 : ((xv * 64 + tv / 2) / tv) >> 6;
    return double((stops + 1) * tv - xv) / 64;
}

double ShapedLine::itemWidth(QStringView text, int k) const
{
    const Item &it = mItems[size_t(k)];
    return it.tab ? tabWidth(itemX(text, k)) : it.width;
}

double ShapedLine::itemX(QStringView text, int k) const
{
    while (mXKnown <= k) {
        const int j = mXKnown;
        mX[size_t(j)] = j == 0 ? 0 : mX[size_t(j) - 1] + itemWidth(text, j - 1);
        ++mXKnown;
    }
    return mX[size_t(k)];
}

int ShapedLine::itemAt(qsizetype index) const
{
    const auto it = std::upper_bound(mItems.begin(), mItems.end(), index,
                                     [](qsizetype i, const Item &a) { return i < a.start; });
    return int(std::max<std::ptrdiff_t>(0, (it - mItems.begin()) - 1));
}

qreal ShapedLine::xOf(QStringView text, qsizetype index) const
{
    eager(text);
    if (mItems.empty() || index <= 0)
        return 0;
    index = std::min(index, text.size());
    const int k = itemAt(index);
    const Item &it = mItems[size_t(k)];
    if (index == it.start && k > 0 && !startsCharacter(text, index)) {
        // An item cut inside a character (a long run goes on in a new item
        // wherever it reaches the engine's length): as the line does, the
        // x after the whole character.
        qsizetype next = index + 1;
        while (next < text.size() && !startsCharacter(text, next))
            ++next;
        return xOf(text, next);
    }
    if (index == it.start)
        return itemX(text, k);
    if (it.tab)
        return itemX(text, k) + itemWidth(text, k);
    const Layout &l = layoutOf(text, k);
    const qreal in = l.layout->lineAt(0).cursorToX(int(l.lead + (index - it.start))) - l.leadX;
    return itemX(text, k) + in;
}

qsizetype ShapedLine::indexAt(QStringView text, qreal x) const
{
    eager(text);
    if (mItems.empty() || x <= 0)
        return 0;
    // As the engine looks: past the line's end its end, else the first item
    // whose right end is not left of x.
    const int n = int(mItems.size());
    if (x >= itemX(text, n - 1) + itemWidth(text, n - 1))
        return text.size();
    int k = 0;
    while (k < n && itemX(text, k) + itemWidth(text, k) < x)
        ++k;
    if (k == n)
        return text.size();
    const Item &it = mItems[size_t(k)];
    const double from = itemX(text, k);
    if (it.tab) {
        // Its left half (halved in the engine's 1/64 pixel units): before it.
        const qint64 half = std::llround(itemWidth(text, k) * 64) / 2;
        return std::llround((x - from) * 64) < half ? it.start : it.start + 1;
    }
    const Layout &l = layoutOf(text, k);
    const int at = l.layout->lineAt(0).xToCursor(l.leadX + (x - from), QTextLine::CursorBetweenCharacters);
    return it.start + std::clamp<qsizetype>(at - l.lead, 0, it.length);
}

void ShapedLine::drawInSight(QPainter &p, const Layout &l, QPointF at, double from, double to) const
{
    if (!l.runsKnown) {
        const QList<QGlyphRun> runs = l.layout->glyphRuns();
        l.runs.assign(runs.cbegin(), runs.cend());
        l.runsKnown = true;
    }
    for (const QGlyphRun &run : l.runs) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> places = run.positions();
        QList<quint32> shownGlyphs;
        QList<QPointF> shownPlaces;
        for (qsizetype i = 0; i < glyphs.size() && i < places.size(); ++i) {
            if (places[i].x() >= from && places[i].x() <= to) {
                shownGlyphs.append(glyphs[i]);
                shownPlaces.append(places[i]);
            }
        }
        if (shownGlyphs.isEmpty())
            continue;
        QGlyphRun shown = run;
        shown.setGlyphIndexes(shownGlyphs);
        shown.setPositions(shownPlaces);
        p.drawGlyphRun(at, shown);
    }
}

void ShapedLine::draw(QPainter &p, QStringView text, qreal originX, qreal baseline, qreal left, qreal right) const
{
    eager(text);
    // A glyph's ink may reach past its own room (an italic's overhang, a
    // box drawn for a character no font has): the characters up to a line's
    // height beyond either side are drawn too.
    const double reach = QFontMetricsF(mFont).height();
    const double from = left - originX - reach;
    const double to = right - originX + reach;
    for (int k = 0; k < int(mItems.size()); ++k) {
        const double x = itemX(text, k);
        if (x > to)
            break;
        // (A line ordered by direction is one item, whose glyphs may stand
        // past where its last character's caret does.)
        if (mItems[size_t(k)].tab || (!mWhole && x + itemWidth(text, k) < from))
            continue;
        const Layout &l = layoutOf(text, k);
        const QTextLine line = l.layout->lineAt(0);
        const int end = int(l.lead + mItems[size_t(k)].length);
        const QPointF at(originX + x - l.leadX, baseline - line.ascent());
        if (mWhole) {
            // Ordered by direction, the characters in sight need not follow
            // each other in the text: the glyphs whose place is in sight.
            drawInSight(p, l, at, l.leadX + (from - x), l.leadX + (to - x));
            continue;
        }
        // Only the glyphs in sight (an item may hold thousands), found from
        // the characters' x (the engine's x to caret position can be far
        // off, past a letter with two marks), and from and to the edges of
        // whole characters.
        int a = lastAtOrBefore(line, l.lead, end, l.leadX + (from - x));
        int b = std::min(end, lastAtOrBefore(line, l.lead, end, l.leadX + (to - x)) + 1);
        if (!l.layout->isValidCursorPosition(a))
            a = std::max(l.lead, l.layout->previousCursorPosition(a));
        if (!l.layout->isValidCursorPosition(b))
            b = std::min(end, l.layout->nextCursorPosition(b));
        if (b <= a)
            continue;
        for (const QGlyphRun &run : l.layout->glyphRuns(a, b - a))
            p.drawGlyphRun(at, run);
    }
}

} // namespace kt
