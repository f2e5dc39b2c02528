// The stream view's row index, with no window: where rows wrap, and that
// every change (appends, cuts of the start, edits anywhere) leaves the same
// rows as a fresh wrap of the whole text.

#include "kit/RowIndex.h"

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

QList<qsizetype> startsOf(const RowIndex &index)
{
    return QList<qsizetype>(index.starts().begin(), index.starts().end());
}

QList<qsizetype> freshStarts(const RowIndex &index, const QString &text)
{
    RowIndex fresh = index;
    fresh.wrap(text);
    return startsOf(fresh);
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

void TestRowIndex::changesMatchFreshWrap_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 5") << quint32(5);
    QTest::newRow("seed 1234") << quint32(1234);
    QTest::newRow("seed 99") << quint32(99);
}

// Random appends, cuts and edits of a plain text, the index told of each;
// after each its rows are those of a fresh wrap.
void TestRowIndex::changesMatchFreshWrap()
{
    QFETCH(quint32, seed);
    constexpr int kSteps = 20000;
    QRandomGenerator rng(seed);
    static const QString kChars = QStringLiteral("ab   W\t\r\n\r\n\x01\u4e2d\u200b");
    auto piece = [&](int maxLen) {
        QString s;
        for (int i = int(rng.bounded(maxLen + 1)); i > 0; --i)
            s += kChars.at(int(rng.bounded(int(kChars.size()))));
        return s;
    };
    RowIndex index = indexOfWidth(int(rng.bounded(15, 120)));
    QString text;
    QString last;
    for (int step = 0; step < kSteps; ++step) {
        const int kind = int(rng.bounded(4));
        if (kind == 0) {
            const qsizetype oldSize = text.size();
            const QString p = piece(8);
            text += p;
            index.appended(text, oldSize);
            last = QStringLiteral("append \"%1\"").arg(p.toHtmlEscaped());
        } else if (kind == 1 && rng.bounded(4) == 0) {
            const qsizetype n = rng.bounded(int(text.size()) + 1);
            text.remove(0, n);
            index.trimmed(text, n);
            last = QStringLiteral("cut %1").arg(n);
        } else if (kind == 2) {
            const qsizetype at = rng.bounded(int(text.size()) + 1);
            const qsizetype n = qMin(qsizetype(rng.bounded(6)), text.size() - at);
            const QString p = rng.bounded(2) ? piece(4) : QString();
            text.replace(at, n, p);
            index.edited(text, at, n, p.size());
            last = QStringLiteral("replace %1+%2 by \"%3\"").arg(at).arg(n).arg(p.toHtmlEscaped());
        } else if (kind == 3 && rng.bounded(20) == 0) {
            index.setWidth(int(rng.bounded(15, 120)));
            index.wrap(text);
            last = QStringLiteral("width %1").arg(index.width());
        }
        if (text.size() > 400) {
            const qsizetype n = text.size() - 300;
            text.remove(0, n);
            index.trimmed(text, n);
        }
        QVERIFY2(startsOf(index) == freshStarts(index, text),
                 qPrintable(QStringLiteral("seed %1 step %2 after %3, width %4, text \"%5\"")
                                .arg(seed)
                                .arg(step)
                                .arg(last)
                                .arg(index.width())
                                .arg(text.toHtmlEscaped())));
    }
}

QTEST_GUILESS_MAIN(TestRowIndex)
#include "tst_row_index.moc"
