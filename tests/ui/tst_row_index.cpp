// The stream view's row index, with no window: where rows wrap, and that
// every change (appends, cuts of the start, edits anywhere) leaves the same
// rows as a fresh wrap of the whole text.

#include "kit/RowIndex.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using kt::RowIndex;

namespace {

// Every character 10 px wide, 'W' 25, CJK 20; breaks, tabs and control
// characters as the index measures them.
RowIndex indexOfWidth(int width)
{
    float widths[256];
    for (int c = 0; c < 256; ++c)
        widths[c] = c == 'W' ? 25 : 10;
    RowIndex index;
    index.setAdvances(widths, [](QChar) { return 20.0f; });
    index.setWidth(width);
    return index;
}

// A text in one line, its line breaks and tabs as escapes.
QString escaped(QString s)
{
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    s.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QList<qsizetype> startsOf(const RowIndex &index)
{
    return QList<qsizetype>(index.starts().begin(), index.starts().end());
}

} // namespace

class TestRowIndex : public QObject {
    Q_OBJECT
private slots:
    void wraps_data();
    void wraps();
    void positionsInRows();
    void changesMatchFreshWrap_data();
    void changesMatchFreshWrap();
};

void TestRowIndex::wraps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("shown"); // rows joined by '|' where they wrap, '\n' at breaks
    QTest::newRow("fits") << "abc" << 100 << "abc";
    QTest::newRow("inside a word") << "abcdefghijkl" << 50 << "abcde|fghij|kl";
    QTest::newRow("after the last space") << "ab cd efgh" << 60 << "ab cd |efgh";
    QTest::newRow("spaces hang past the edge") << "abcde     f" << 50 << "abcde     |f";
    QTest::newRow("each line break") << "a\r\nb\rc\nd" << 100 << "a\nb\nc\nd";
    QTest::newRow("empty rows") << "\r\r\n\n" << 100 << "\n\n\n";
    QTest::newRow("tab to its stop") << "\tab\tc" << 165 << "\tab\t|c";
    QTest::newRow("one wide character a row") << "WWW" << 20 << "W|W|W";
    QTest::newRow("control characters take no room") << "ab\x01\x02"
                                                        "cde"
                                                     << 50
                                                     << "ab\x01\x02"
                                                        "cde";
}

void TestRowIndex::wraps()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, shown);
    RowIndex index = indexOfWidth(width);
    index.wrap(text);
    QString joined;
    for (int r = 0; r < index.count(); ++r) {
        const qsizetype s = index.start(r);
        joined += QStringView(text).mid(s, index.textEnd(text, r) - s);
        if (r + 1 < index.count())
            joined += index.textEnd(text, r) < index.end(text, r) ? QLatin1Char('\n') : QLatin1Char('|');
    }
    QCOMPARE(joined, shown);
    QCOMPARE(index.shown(text), QString(shown).remove(QLatin1Char('|')));
}

void TestRowIndex::positionsInRows()
{
    RowIndex index = indexOfWidth(50);
    const QString text = QStringLiteral("abcdefg\r\nhi");
    index.wrap(text);
    QCOMPARE(startsOf(index), (QList<qsizetype>{0, 5, 9}));
    QCOMPARE(index.rowOf(4), 0);
    QCOMPARE(index.rowOf(5), 1);
    QCOMPARE(index.rowOf(8), 1); // the LF of the row's line break
    QCOMPARE(index.rowOf(text.size()), 2);
    QCOMPARE(index.xOf(text, 7), 20.0f);
    QCOMPARE(index.xOf(text, 10), 10.0f);
    QCOMPARE(index.indexAt(text, 1, 14), qsizetype(6));
    QCOMPARE(index.indexAt(text, 1, 16), qsizetype(7));
    QCOMPARE(index.indexAt(text, 1, 500), qsizetype(7)); // before the line break
}

// How the advances are measured: each character alone (a terminal's views),
// or as a field's text engine shapes them, where a character's advance
// depends on the next one (kerning pairs) and its ink may reach past it.
enum class Shaping { Alone, Pairs };

void TestRowIndex::changesMatchFreshWrap_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("shaping");
    for (const auto &[name, shaping] : {std::pair{"alone", Shaping::Alone}, std::pair{"kerning pairs", Shaping::Pairs}})
        for (quint32 seed : {5u, 1234u, 99u})
            QTest::addRow("%s, seed %u", name, seed) << seed << int(shaping);
}

// One change of the text: text appended, `count` characters cut from the
// start, `count` characters at `at` replaced by `text`, or a new width.
struct Change {
    enum Kind { Append, Cut, Replace, Width } kind = Append;
    qsizetype at = 0;
    qsizetype count = 0;
    QString text;
    int width = 0;

    QString describe() const
    {
        switch (kind) {
        case Append:
            return QStringLiteral("append ") + escaped(text);
        case Cut:
            return QStringLiteral("cut %1").arg(count);
        case Replace:
            return QStringLiteral("replace %1+%2 by %3").arg(at).arg(count).arg(escaped(text));
        case Width:
            break;
        }
        return QStringLiteral("width %1").arg(width);
    }
};

// Runs the changes on an index and a text, checking the rows against a
// fresh wrap after each: the number of changes run until the first that
// leaves other rows (all of them when none does), and the text then.
struct Outcome {
    size_t done = 0;
    QString text;
    bool failed = false;
};

Outcome runChanges(RowIndex index, const std::vector<Change> &changes)
{
    Outcome out;
    QString &text = out.text;
    // The oracle: an index measuring as this one does, which wraps the whole
    // text afresh after each change (made once: a copy carries the measured
    // pairs' table).
    RowIndex fresh = index;
    for (const Change &c : changes) {
        // Places past the text's end (in a shortened sequence) fall at its end.
        const qsizetype at = qMin(c.at, text.size());
        const qsizetype count = qMin(c.count, text.size() - at);
        switch (c.kind) {
        case Change::Append: {
            const qsizetype oldSize = text.size();
            text += c.text;
            index.appended(text, oldSize);
            break;
        }
        case Change::Cut: {
            const qsizetype n = qMin(c.count, text.size());
            text.remove(0, n);
            index.trimmed(text, n);
            break;
        }
        case Change::Replace:
            text.replace(at, count, c.text);
            index.edited(text, at, count, c.text.size());
            break;
        case Change::Width:
            index.setWidth(c.width);
            index.wrap(text);
            break;
        }
        ++out.done;
        fresh.setWidth(index.width());
        fresh.wrap(text);
        if (index.starts() != fresh.starts()) {
            out.failed = true;
            return out;
        }
    }
    return out;
}

// Random appends, cuts and edits of a plain text, the index told of each;
// after each its rows are those of a fresh wrap. A failure prints the seed
// and the shortest sequence of changes found that still fails.
void TestRowIndex::changesMatchFreshWrap()
{
    QFETCH(quint32, seed);
    QFETCH(int, shaping);
    constexpr int kSteps = 20000;
    QRandomGenerator rng(seed);
    static const QString kChars = QStringLiteral("ab   W\t\r\n\r\n\x01\u4e2d\u200b");
    auto piece = [&](int maxLen) {
        QString s;
        for (int i = int(rng.bounded(maxLen + 1)); i > 0; --i)
            s += kChars.at(int(rng.bounded(int(kChars.size()))));
        return s;
    };
    const int width = int(rng.bounded(15, 120));
    RowIndex index = indexOfWidth(width);
    if (Shaping(shaping) == Shaping::Pairs) {
        // 'W' before 'a' and 'a' before 'W' kern closer, "bb" further apart;
        // 'W' inks 3 px past its advance.
        index.setPairAdvances([](QChar a, QChar b) {
            const float alone = a == QLatin1Char('W') ? 25 : 10;
            if ((a == QLatin1Char('W') && b == QLatin1Char('a')) || (a == QLatin1Char('a') && b == QLatin1Char('W')))
                return alone - 6;
            return a == QLatin1Char('b') && b == QLatin1Char('b') ? alone + 2 : alone;
        });
        index.setOverhangs([](QChar c) { return c == QLatin1Char('W') ? 3.0f : 0.0f; });
    }
    // The changes drawn against the text as it grows (kept under 400
    // characters by cuts of its start).
    std::vector<Change> changes;
    qsizetype size = 0;
    while (changes.size() < size_t(kSteps)) {
        const int kind = int(rng.bounded(4));
        Change c;
        if (kind == 0) {
            c.kind = Change::Append;
            c.text = piece(8);
            size += c.text.size();
        } else if (kind == 1 && rng.bounded(4) == 0) {
            c.kind = Change::Cut;
            c.count = rng.bounded(int(size) + 1);
            size -= c.count;
        } else if (kind == 2) {
            c.kind = Change::Replace;
            c.at = rng.bounded(int(size) + 1);
            c.count = qMin(qsizetype(rng.bounded(6)), size - c.at);
            c.text = rng.bounded(2) ? piece(4) : QString();
            size += c.text.size() - c.count;
        } else if (kind == 3 && rng.bounded(20) == 0) {
            c.kind = Change::Width;
            c.width = int(rng.bounded(15, 120));
        } else {
            continue;
        }
        changes.push_back(c);
        if (size > 400) {
            changes.push_back(Change{Change::Cut, 0, size - 300, {}, 0});
            size = 300;
        }
    }
    Outcome out = runChanges(index, changes);
    if (!out.failed)
        return;
    // The shortest failing sequence: runs of changes left out, halving the
    // run down to single changes, while it still fails (for half a minute
    // at most).
    changes.resize(out.done);
    QElapsedTimer spent;
    spent.start();
    for (size_t run = changes.size() / 2; run >= 1 && spent.elapsed() < 30000;) {
        bool shortened = false;
        for (size_t i = 0; i < changes.size() && spent.elapsed() < 30000;) {
            std::vector<Change> shorter = changes;
            shorter.erase(shorter.begin() + std::ptrdiff_t(i),
                          shorter.begin() + std::ptrdiff_t(qMin(i + run, shorter.size())));
            const Outcome o = runChanges(index, shorter);
            if (o.failed) {
                shorter.resize(o.done);
                changes = shorter;
                shortened = true;
            } else {
                i += run;
            }
        }
        if (!shortened)
            run /= 2;
    }
    out = runChanges(index, changes);
    QStringList steps;
    for (const Change &c : changes)
        steps << c.describe();
    QFAIL(qPrintable(QStringLiteral("seed %1, width %2: the rows differ from a fresh wrap after\n  %3\ntext %4")
                         .arg(seed)
                         .arg(width)
                         .arg(steps.join(QStringLiteral("\n  ")), escaped(out.text))));
}

QTEST_GUILESS_MAIN(TestRowIndex)
#include "tst_row_index.moc"
