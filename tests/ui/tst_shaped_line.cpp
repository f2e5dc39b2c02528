// kt::ShapedLine against a line laid out whole, as a line edit lays out its
// text: for random texts of kerning pairs, blanks, tabs, control characters,
// combining marks, characters beyond 16 bits, CJK and other scripts, short
// and longer than the text engine's items, every caret position's x and the
// position every x (whole pixels and each character's own edges) gives must
// be the line's, after the text was set and after random edits; and what it
// draws of the line, scrolled anywhere, must be the line's pixels.
//
//   KT_SHAPED_LINE_TEXTS  texts per case (default 60, of drawings 600);
//   KT_SHAPED_LINE_SHARE  the percentage of them run (default 100; the
//                         sanitizer build's ctest runs a quarter);
//   KT_SHAPED_LINE_SEED

#include "kit/ShapedLine.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <QTextLayout>

using kt::ShapedLine;

namespace {

// The line as a line edit lays it out: control characters, line and
// paragraph separators shown as blanks, trailing blanks counted.
struct WholeLine {
    explicit WholeLine(const QString &text, const QFont &font)
        : layout(shownForm(text), font)
    {
        QTextOption o;
        o.setFlags(QTextOption::IncludeTrailingSpaces);
        o.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(o);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
    }
    static QString shownForm(QString s)
    {
        for (QChar &c : s)
            if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x2028 || c.unicode() == 0x2029
                || c.unicode() == 0xfffc)
                c = QLatin1Char(' ');
        return s;
    }
    QTextLine line() const { return layout.lineAt(0); }
    QTextLayout layout;
};

// The text with everything but printable ASCII written as \\uXXXX.
QString escaped(const QString &s)
{
    QString r;
    for (QChar c : s)
        r += c.unicode() >= 0x20 && c.unicode() < 0x7f ? QString(c)
                                                        : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return r;
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

// Pieces texts are drawn from.
const QStringList &pieces()
{
    static const QStringList p = {
        QStringLiteral("AV"), QStringLiteral("To"), QStringLiteral("Wa"), QStringLiteral("LT"), QStringLiteral("Yo"),
        QStringLiteral("ff"), QStringLiteral("fi"), QStringLiteral("11"), QStringLiteral("7"), QStringLiteral("r."),
        QStringLiteral("P,"), QStringLiteral(" "), QStringLiteral("  "), QStringLiteral("\t"), QStringLiteral("\r"),
        QStringLiteral("\n"), QStringLiteral("x"), QStringLiteral("0A"), QStringLiteral("e\u0301"),
        QStringLiteral("a\u0308\u0323"), QStringLiteral("\u0308"), QStringLiteral("\U0001d538"),
        QStringLiteral("\U0001f600"), QStringLiteral("\u4e2d\u6587"), QStringLiteral("\u3002"),
        QStringLiteral("\u03b1\u03b2"), QStringLiteral("\u0416\u0436"), QStringLiteral("\ud55c"),
        QStringLiteral("\u0915\u093f"), QStringLiteral("\u00df"), QStringLiteral("\u00e9"), QStringLiteral("-"),
        QStringLiteral("\u2028"), QStringLiteral("\u00a0"), QStringLiteral("(8)"),
    };
    return p;
}

QStringList piecesOf(bool latinOnly)
{
    QStringList from;
    for (const QString &p : pieces())
        if (!latinOnly || p.at(0).unicode() < 0x80)
            from << p;
    return from;
}

QString randomText(QRandomGenerator &rng, int pieceCount, const QStringList &from)
{
    QString s;
    for (int i = 0; i < pieceCount; ++i)
        s += from[int(rng.bounded(qsizetype(from.size())))];
    return s;
}

// A random edit of `text`, told to `shaped`; where it was.
qsizetype randomEdit(QRandomGenerator &rng, QString &text, const QStringList &from, ShapedLine &shaped)
{
    const qsizetype at = rng.bounded(text.size() + 1);
    const qsizetype removed = qMin(text.size() - at, qsizetype(rng.bounded(4)));
    const QString inserted = randomText(rng, int(rng.bounded(4)), from);
    text.replace(at, removed, inserted);
    shaped.edited(text, at, removed, inserted.size());
    return at;
}

// The random texts of a case of the table: from the seed, how many, of
// which pieces, each of how many.
struct Texts {
    quint32 seed = 1;
    int count = 0;
    QStringList from;
    int minPieces = 0;
    int maxPieces = 0;
    QString next(QRandomGenerator &rng) const
    {
        return randomText(rng, int(rng.bounded(minPieces, maxPieces + 1)), from);
    }
};

Texts textsOfCase(int defaultCount)
{
    QFETCH(int, minPieces);
    QFETCH(int, maxPieces);
    QFETCH(bool, latinOnly);
    Texts t;
    t.seed = quint32(envInt("KT_SHAPED_LINE_SEED", 1));
    const qint64 texts = qint64(envInt("KT_SHAPED_LINE_TEXTS", defaultCount)) * envInt("KT_SHAPED_LINE_SHARE", 100) / 100;
    t.count = int(qMax<qint64>(1, texts / (maxPieces > 100 ? 20 : 1)));
    t.from = piecesOf(latinOnly);
    t.minPieces = minPieces;
    t.maxPieces = maxPieces;
    qInfo("seed %u (KT_SHAPED_LINE_SEED), %d texts (KT_SHAPED_LINE_TEXTS, KT_SHAPED_LINE_SHARE)", t.seed, t.count);
    return t;
}

// Every caret position and every x a click may give: whole pixels and the
// edges of each character, a 64th of a pixel either side too (of a long
// text, 1,000 of each drawn at random).
void compare(const ShapedLine &shaped, const QString &text, const QFont &font, const QString &what,
             QRandomGenerator &rng)
{
    const WholeLine whole(text, font);
    const QTextLine line = whole.line();
    // (Of a long text, 1,000 positions drawn at random.)
    QList<qsizetype> positions;
    for (qsizetype i = 0; i <= text.size(); ++i)
        positions << i;
    if (positions.size() > 1000) {
        for (qsizetype i = 0; i < 1000; ++i)
            positions.swapItemsAt(i, i + qsizetype(rng.bounded(positions.size() - i)));
        positions.resize(1000);
    }
    for (qsizetype i : positions) {
        const qreal want = line.cursorToX(int(i));
        const qreal got = shaped.xOf(text, i);
        if (want != got)
            QFAIL(qPrintable(QStringLiteral("%1: x of %2: line %3, shaped %4 (text %5)")
                                 .arg(what)
                                 .arg(i)
                                 .arg(want)
                                 .arg(got)
                                 .arg(escaped(text.left(300)))));
    }
    QList<qreal> xs;
    const qreal width = line.cursorToX(int(text.size()));
    for (int x = -2; x <= int(width) + 3; ++x)
        xs << x;
    for (qsizetype i : positions) {
        const qreal e = line.cursorToX(int(i));
        xs << e << e - 1.0 / 64 << e + 1.0 / 64;
    }
    if (xs.size() > 1000) {
        for (qsizetype i = 0; i < 1000; ++i)
            xs.swapItemsAt(i, i + qsizetype(rng.bounded(xs.size() - i)));
        xs.resize(1000);
    }
    for (qreal x : xs) {
        const int want = line.xToCursor(x, QTextLine::CursorBetweenCharacters);
        const qsizetype got = shaped.indexAt(text, x);
        if (want != got)
            QFAIL(qPrintable(QStringLiteral("%1: position at x %2: line %3, shaped %4 (text %5)")
                                 .arg(what)
                                 .arg(x)
                                 .arg(want)
                                 .arg(got)
                                 .arg(escaped(text.left(300)))));
    }
}

} // namespace

class TestShapedLine : public QObject {
    Q_OBJECT
private slots:
    void sameAsWholeLine_data();
    void sameAsWholeLine();
    void longTextsLaidOutOnDemand();
    void drawnAsWholeLine_data();
    void drawnAsWholeLine();
    void itemCutInsideACharacter_data();
    void itemCutInsideACharacter();
};

void TestShapedLine::sameAsWholeLine_data()
{
    QTest::addColumn<int>("minPieces");
    QTest::addColumn<int>("maxPieces");
    QTest::addColumn<bool>("latinOnly");
    QTest::newRow("short") << 1 << 30 << false;
    QTest::newRow("short, Latin") << 1 << 30 << true;
    // Past the engine's item length (4096 characters): runs cut there.
    QTest::newRow("long") << 2500 << 5000 << false;
    QTest::newRow("long, Latin") << 2500 << 5000 << true;
}

void TestShapedLine::sameAsWholeLine()
{
    const Texts texts = textsOfCase(60);
    QRandomGenerator rng(texts.seed);
    for (int pt : {9, 11, 14}) {
        QFont font = QApplication::font();
        font.setPointSize(pt);
        for (int t = 0; t < texts.count; ++t) {
            QString text = texts.next(rng);
            ShapedLine shaped;
            shaped.setFont(font);
            shaped.reset(text);
            shaped.measureMore(text, text.size());
            compare(shaped, text, font, QStringLiteral("set"), rng);
            if (QTest::currentTestFailed())
                return;
            // Edits: each told, positions as the whole line laid out anew.
            for (int e = 0; e < 4; ++e) {
                const qsizetype at = randomEdit(rng, text, texts.from, shaped);
                shaped.measureMore(text, text.size());
                compare(shaped, text, font, QStringLiteral("edit %1 at %2").arg(e).arg(at), rng);
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }
}

void TestShapedLine::longTextsLaidOutOnDemand()
{
    // A text far longer than what is laid out at once: positions near the
    // one asked about are those of the line relative to each other before
    // everything is laid out, and all are the line's after.
    QRandomGenerator rng(7);
    const QString text = randomText(rng, 20000, piecesOf(true));
    QVERIFY(text.size() > ShapedLine::kEager);
    QFont font = QApplication::font();
    font.setPointSize(11);
    ShapedLine shaped;
    shaped.setFont(font);
    shaped.reset(text);
    QVERIFY(!shaped.isExact());
    const WholeLine whole(text, font);
    const QTextLine line = whole.line();
    const qsizetype near = text.size() - 100;
    const qreal offset = shaped.xOf(text, near) - line.cursorToX(int(near));
    for (qsizetype i = near; i <= text.size(); ++i)
        QCOMPARE(shaped.xOf(text, i) - offset, line.cursorToX(int(i)));
    int rounds = 0;
    while (shaped.measureMore(text, 8192))
        ++rounds;
    QVERIFY(rounds > 2);
    QVERIFY(shaped.isExact());
    compare(shaped, text, font, QStringLiteral("long"), rng);
}

namespace {

// The first pixel column where the line drawn by `shaped` differs from the
// line laid out whole and drawn as a line edit draws it, a field's width of
// it shown, scrolled by `scroll`; -1: none.
int firstDifferentColumn(const ShapedLine &shaped, const QString &text, const QFont &font, int scroll)
{
    constexpr int kWidth = 270;
    constexpr int kHeight = 24;
    constexpr int kBaseline = 17;
    const WholeLine line(text, font);
    QImage whole(kWidth, kHeight, QImage::Format_RGB32);
    whole.fill(Qt::white);
    {
        QPainter p(&whole);
        p.setPen(Qt::black);
        line.layout.draw(&p, QPointF(-scroll, kBaseline - line.line().ascent()));
    }
    QImage shown(kWidth, kHeight, QImage::Format_RGB32);
    shown.fill(Qt::white);
    {
        QPainter p(&shown);
        p.setPen(Qt::black);
        shaped.draw(p, text, -scroll, kBaseline, 0, kWidth);
    }
    for (int x = 0; x < kWidth; ++x)
        for (int y = 0; y < kHeight; ++y)
            if (shown.pixel(x, y) != whole.pixel(x, y))
                return x;
    return -1;
}

int drawnDifference(const QString &text, const QFont &font, int scroll)
{
    ShapedLine shaped;
    shaped.setFont(font);
    shaped.reset(text);
    shaped.measureMore(text, text.size());
    return firstDifferentColumn(shaped, text, font, scroll);
}

// The shortest text left, characters taken out while it is still drawn
// otherwise (as set, not edited).
QString shortestDrawnOtherwise(QString text, const QFont &font, int scroll)
{
    if (drawnDifference(text, font, scroll) < 0)
        return text;
    for (qsizetype chunk = text.size() / 2; chunk >= 1; chunk /= 2) {
        for (qsizetype i = 0; i + chunk <= text.size();) {
            const QString shorter = QString(text).remove(i, chunk);
            if (drawnDifference(shorter, font, scroll) >= 0)
                text = shorter;
            else
                i += chunk;
        }
    }
    return text;
}

} // namespace

void TestShapedLine::drawnAsWholeLine_data()
{
    QTest::addColumn<int>("minPieces");
    QTest::addColumn<int>("maxPieces");
    QTest::addColumn<bool>("latinOnly");
    QTest::addColumn<bool>("rightToLeft");
    QTest::newRow("short") << 1 << 30 << false << false;
    QTest::newRow("short, Latin") << 1 << 30 << true << false;
    QTest::newRow("long") << 2500 << 5000 << false << false;
    QTest::newRow("long, Latin") << 2500 << 5000 << true << false;
    // The line then ordered by direction as a whole.
    QTest::newRow("short, right to left too") << 1 << 30 << false << true;
    QTest::newRow("long, right to left too") << 2500 << 5000 << false << true;
}

// What a field shows of the line, a field's width of it scrolled anywhere,
// after the text was set and after random edits: the pixels of the line
// laid out whole, drawn as a line edit draws it.
void TestShapedLine::drawnAsWholeLine()
{
    QFETCH(bool, rightToLeft);
    // Drawing is quicker to compare than every position: more texts.
    Texts texts = textsOfCase(600);
    if (rightToLeft)
        texts.from << QStringLiteral("\u05d0\u05d1") << QStringLiteral("\u0627\u0644\u0639") << QStringLiteral("\u05e9 ")
                   << QStringLiteral("\u202e");
    QRandomGenerator rng(texts.seed);
    QFont font = QApplication::font();
    font.setPointSize(11);
    for (int t = 0; t < texts.count; ++t) {
        QString text = texts.next(rng);
        ShapedLine shaped;
        shaped.setFont(font);
        shaped.reset(text);
        for (int e = 0; e < 3; ++e) {
            if (e > 0)
                randomEdit(rng, text, texts.from, shaped);
            shaped.measureMore(text, text.size());
            // Scrolled to a random place, the line's start or end in sight
            // now and then.
            const int width = int(WholeLine(text, font).line().cursorToX(int(text.size())));
            const int scroll = int(rng.bounded(-20, qMax(-19, width + 20)));
            const int column = firstDifferentColumn(shaped, text, font, scroll);
            if (column >= 0)
                QFAIL(qPrintable(QStringLiteral("seed %1, text %2 (edit %3) scrolled by %4: drawn otherwise from "
                                                "column %5 on (text %6); the shortest text still drawn otherwise: %7")
                                     .arg(texts.seed)
                                     .arg(t)
                                     .arg(e)
                                     .arg(scroll)
                                     .arg(column)
                                     .arg(escaped(text.left(300)), escaped(shortestDrawnOtherwise(text, font, scroll)))));
        }
    }
}

void TestShapedLine::itemCutInsideACharacter_data()
{
    QTest::addColumn<QString>("character");
    QTest::newRow("surrogate pair") << QStringLiteral("\U0001d538");
    QTest::newRow("letter and marks") << QStringLiteral("e\u0301\u0323");
    QTest::newRow("blank and mark") << QStringLiteral(" \u0308");
    QTest::newRow("syllable") << QStringLiteral("\u0915\u093f");
}

// A run longer than the engine's item length goes on in a new item
// wherever it reaches it, inside a character too: the positions about the
// cut are the line's, wherever the character stands. (Not where a click
// there puts the caret: the engine itself then gives the line's end.)
void TestShapedLine::itemCutInsideACharacter()
{
    QFETCH(QString, character);
    QFont font = QApplication::font();
    font.setPointSize(11);
    for (int before = 4096 - int(character.size()); before <= 4096; ++before) {
        QString text;
        while (text.size() < before)
            text += QStringLiteral("ab12 yz/9 x(5) Qq_1 ");
        text.truncate(before);
        text += character + QStringLiteral("5) Qq_1 ");
        ShapedLine shaped;
        shaped.setFont(font);
        shaped.reset(text);
        const WholeLine whole(text, font);
        const QTextLine line = whole.line();
        for (qsizetype i = 4080; i <= text.size(); ++i) {
            const qreal x = line.cursorToX(int(i));
            QVERIFY2(shaped.xOf(text, i) == x,
                     qPrintable(QStringLiteral("%1 characters before: x of %2: line %3, shaped %4")
                                    .arg(before)
                                    .arg(i)
                                    .arg(x)
                                    .arg(shaped.xOf(text, i))));
        }
    }
}

QTEST_MAIN(TestShapedLine)
#include "tst_shaped_line.moc"
