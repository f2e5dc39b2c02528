#pragma once
// kt::ShapedLine: where the characters of a one-line field stand, exactly as
// a line edit's text layout places them: shaped by the text engine, with
// kerning, ligatures, combining marks, characters beyond 16 bits and
// characters the field's font lacks (taken from another font).
//
// A line edit lays out its whole text on every change, which a text of a
// million characters makes far too slow. The text engine shapes a line in
// items (a run of one script, a tab alone, and no item longer than 4096
// characters: a longer run goes on in a new item), and nothing one item holds
// changes the shapes or advances of another's characters. This class cuts
// the text into the same items and lays out each on its own when its
// characters are needed: the positions are those of the whole line laid out
// at once, and an edit lays out again only the items it changed.
//
// A text of up to kEager characters not laid out yet is laid out at once
// when asked about. Of a longer one (a pasted text of megabytes) only the
// items asked about are; the others count with the sum of their characters'
// advances until measureMore() (called in idle time) has laid them out too.
// A text with right-to-left characters is laid out as one item, as the
// engine reorders it as a whole.
//
// The text stays with its owner and is handed in on each call; every change
// is told with edited() (a text of another length than the last one told is
// taken afresh).

#include <QFont>
#include <QGlyphRun>
#include <QPointF>
#include <QString>
#include <memory>
#include <vector>

class QPainter;
class QTextLayout;

namespace kt {

class ShapedLine {
public:
    static constexpr qsizetype kEager = 32768;

    ShapedLine();
    ~ShapedLine();

    void setFont(const QFont &font);
    // The whole text anew.
    void reset(QStringView text);
    // `removed` characters at `from` replaced by `inserted` ones.
    void edited(QStringView text, qsizetype from, qsizetype removed, qsizetype inserted);

    // The x of the caret before character `index` (after the last at the
    // end), from the line's start.
    qreal xOf(QStringView text, qsizetype index) const;
    // The caret position a click at `x` puts the caret at (the nearest
    // boundary of a whole character, as a line edit's).
    qsizetype indexAt(QStringView text, qreal x) const;
    qreal width(QStringView text) const { return xOf(text, text.size()); }

    // Draws the characters that show between `left` and `right` (x in the
    // painter's coordinates), the line starting at `originX` with its
    // baseline at `baseline`, in the painter's pen colour.
    void draw(QPainter &p, QStringView text, qreal originX, qreal baseline, qreal left, qreal right) const;

    // Lays out items not laid out yet, about `chars` characters of them;
    // false once every item is.
    bool measureMore(QStringView text, qsizetype chars);
    bool isExact() const { return mUnmeasured == 0; }

private:
    struct Item {
        qsizetype start = 0;
        qsizetype length = 0;
        int script = 0;             // the script of its run (QChar::Script)
        qsizetype scriptChar = -1;  // the character that gave the run its script (-1: none)
        bool tab = false;
        double width = 0;   // laid out (exact) or the sum of advances
        bool exact = false;
    };
    struct Layout {
        qsizetype start = -1;
        std::unique_ptr<QTextLayout> layout;
        int lead = 0;       // characters laid out before the item's
        double leadX = 0;   // where the item's first character stands in it
        // Of a line ordered by direction, its glyphs (got when first drawn).
        mutable std::vector<QGlyphRun> runs;
        mutable bool runsKnown = false;
    };

    void sync(QStringView text) const;
    // The glyphs of `l` whose place (in its own x) is from `from` to `to`.
    void drawInSight(QPainter &p, const Layout &l, QPointF at, double from, double to) const;
    void itemize(QStringView text, std::vector<Item> &items) const;
    double estimate(QStringView text, qsizetype from, qsizetype to) const;
    void eager(QStringView text) const;
    // Item `k` laid out (and its width made exact).
    const Layout &layoutOf(QStringView text, int k) const;
    double tabWidth(double x) const;
    double itemX(QStringView text, int k) const;
    double itemWidth(QStringView text, int k) const;
    int itemAt(qsizetype index) const;
    void widthChanged(int k) const;

    QFont mFont;
    mutable std::vector<Item> mItems;
    mutable std::vector<double> mX; // x of each item's start, known for the first mXKnown
    mutable int mXKnown = 0;
    mutable qsizetype mUnmeasured = 0; // characters in items not laid out
    mutable qsizetype mLength = -1;    // the length of the text the items are of
    mutable bool mWhole = false;       // one item: right-to-left text
    mutable std::vector<Layout> mLayouts; // the last few laid out, newest last
    mutable double mTab = 80;
    mutable float mLatin1[256];
    mutable bool mLatin1Known = false;
};

} // namespace kt
