#pragma once
// kt::RowIndex: where each row of a text wrapped at a width begins.
//
// The stream view's layout, with no widget: the text stays with its owner
// and is handed in on each call; the index keeps only the start of each row
// and the advances it measures with. A row ends at a line break (CR, LF or
// CR LF, the break belonging to the row it ends) or where the next character
// would pass the width: after the row's last space when it has one, else
// before that character. Spaces may hang past the edge.
//
// Every change of the text is followed by one call here (appended, trimmed,
// edited), after which the rows equal those a fresh wrap() of the whole text
// gives; each call wraps only as much as the change can reach.

#include <QChar>
#include <QString>
#include <functional>
#include <unordered_map>
#include <vector>

namespace kt {

class RowIndex {
public:
    static constexpr float kTabStop = 80;

    RowIndex();

    static bool isBreak(QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); }
    // Control characters take no room and show nothing (a tab moves to its stop).
    // (The control characters, C0 and C1, are the only ones of their class.)
    static bool isInvisible(QChar c)
    {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F);
    }

    // The room a row has, and the advance of each Latin-1 character
    // (breaks, tabs and invisible characters are measured here, whatever the
    // table says); `other` measures the rest.
    void setWidth(int width) { mWidth = width < 1 ? 1 : width; }
    // One row for all the text, line breaks and all (a one-line field),
    // which shows line breaks and control characters as blanks; set before
    // the advances.
    void setSingleRow(bool on) { mSingleRow = on; }
    int width() const { return mWidth; }
    void setAdvances(const float (&latin1)[256], std::function<float(QChar)> other);
    float advance(QChar c, float x) const;
    // A field's text as the text engine shapes it: the advance of a Latin-1
    // character depends on the one after it (kerning, ligatures), which
    // `pair` measures (asked once for each pair met). Unset (a terminal's
    // views), each character has its own.
    void setPairAdvances(std::function<float(QChar, QChar)> pair);
    // Where the text engine joins two characters into one glyph (a
    // ligature: "ff" in some fonts), the second one's advance depends on the
    // one before it as well: `joined` tells such pairs, `triple` measures
    // the middle character's advance between the other two (the last one
    // 0: none). Asked once for each pair or triple met.
    void setJoinedAdvances(std::function<bool(QChar, QChar)> joined, std::function<float(QChar, QChar, QChar)> triple);
    // A field's rows as a plain text edit wraps them: a character fits only
    // when its ink, where it reaches past its advance, fits too (`overhang`:
    // how far, 0 for most). Unset (a terminal's views), the advance alone.
    void setOverhangs(std::function<float(QChar)> overhang);
    // The advance of character `i` of `text` where it stands, at `x`.
    float advance(QStringView text, qsizetype i, float x) const;

    int count() const { return int(mStarts.size()); }
    qsizetype start(int row) const { return mStarts[size_t(row)]; }
    const std::vector<qsizetype> &starts() const { return mStarts; }
    // Where the row ends: the next row's start (its line break included).
    qsizetype end(QStringView text, int row) const;
    // Where its text ends, before its line break.
    qsizetype textEnd(QStringView text, int row) const;
    // The row holding character `index` (the last row for the end).
    int rowOf(qsizetype index) const;

    // The whole text wrapped afresh.
    void wrap(QStringView text);
    // `count` characters gone from the start of the text (already removed).
    void trimmed(QStringView text, qsizetype count);
    // Text appended after the first `oldSize` characters; returns the first
    // row that changed.
    int appended(QStringView text, qsizetype oldSize);
    // The `removed` characters at `from` replaced by `inserted` ones;
    // returns the first row that changed. Rows are wrapped afresh only until
    // one begins, past the new characters, where one began before: the rest
    // are the old rows moved along.
    int edited(QStringView text, qsizetype from, qsizetype removed, qsizetype inserted);

    // The x of character `index` in its row, and the character nearest to
    // `x` in a row (the row's text end past its last character).
    float xOf(QStringView text, qsizetype index) const;
    // The x of `index` measured along `row` (its end too, where a wrapped
    // row's next one begins).
    float xIn(QStringView text, int row, qsizetype index) const;
    qsizetype indexAt(QStringView text, int row, float x) const;
    // A place in a row at or left of `x` to measure on from: a character
    // and its x. A row of millions of characters (a one-line field) keeps
    // marks along it, so that this and the two above cost a few thousand
    // steps however far along the row they look.
    struct Place {
        qsizetype index = 0;
        float x = 0;
    };
    Place placeBefore(QStringView text, int row, float x) const;

    // The rows joined by '\n' where a line break ends a row (not where a row
    // wraps).
    QString shown(QStringView text) const;

private:
    struct Scan {
        qsizetype next = -1;     // where the next row begins, -1: the text ends first
        qsizetype lastRead = -1; // the last character the decision looked at
    };
    // How the row beginning at `pos` ends, in the text before `n`.
    Scan scanRow(QStringView text, qsizetype pos, qsizetype n) const;
    // The first row whose end was decided by looking at `from` or later.
    int firstRowReaching(QStringView text, qsizetype from) const;
    // Rebuilds the rows from row `from` on (its start kept), over the text
    // before `end` when one is given.
    void wrapFrom(QStringView text, int from, qsizetype end = -1);

    // The x every kMarkStep characters along row mMarkRow, as far as
    // measured; dropped on every change.
    static constexpr qsizetype kMarkStep = 1024;
    Place markBefore(QStringView text, int row, qsizetype index) const;
    void dropMarks() const { mMarks.clear(); }

    std::vector<qsizetype> mStarts{0};
    mutable std::vector<float> mMarks;
    mutable int mMarkRow = -1;
    float mLatin1[256] = {};
    std::function<float(QChar)> mOther;
    std::function<float(QChar, QChar)> mPair;
    std::function<float(QChar)> mOverhang;
    mutable std::vector<float> mOverhangs; // Latin-1, NaN: not measured yet
    float overhang(QChar c) const;
    mutable std::vector<float> mPairs; // 256 x 256, NaN: not measured yet
    std::function<bool(QChar, QChar)> mJoined;
    std::function<float(QChar, QChar, QChar)> mTriple;
    mutable std::vector<signed char> mJoins; // 256 x 256, -1: not asked yet
    mutable std::unordered_map<quint32, float> mTriples;
    int mWidth = 1;
    bool mSingleRow = false;
};

} // namespace kt
