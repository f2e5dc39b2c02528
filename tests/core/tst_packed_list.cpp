// The packed list of byte strings that holds saved requests and table lines:
// it must behave as a QList<QByteArray> does, whatever is done to it.
#include <QtTest>

#include "base/PackedByteList.h"

using kt::PackedByteList;

// Each slot checks PackedByteList against what QList<QByteArray> or QByteArray::split gives for
// the same input, so any difference in content, order or size fails the comparison.
class TestPackedList : public QObject {
    Q_OBJECT
private slots:
    void behavesLikeAList();
    void splitsAsQByteArrayDoes_data();
    void splitsAsQByteArrayDoes();
    void roomIsAboutTheText();
    void midTakesAnyRangeAsQListDoes_data();
    void midTakesAnyRangeAsQListDoes();
};

namespace {

QByteArray randomBytes(QRandomGenerator &rng)
{
    // Mostly short strings, some long enough for lengths of two and three bytes.
    const int pick = int(rng.bounded(20));
    // A pick below 15 (15 chances in 20) gives a length of 0 to 5, so empty strings come up often;
    // 15 to 18 give 100 to 299 and only 19 gives 16000 to 16999. The upper bound of bounded(a, b)
    // is excluded.
    const int length = pick < 15 ? int(rng.bounded(6))
        : pick < 19              ? int(rng.bounded(100, 300))
                                 : int(rng.bounded(16000, 17000));
    QByteArray b(length, Qt::Uninitialized);
    // Every byte value from 0 to 255 can appear, including zero bytes and bytes above 0x7F, so
    // content is never treated as text.
    for (char &c : b)
        c = char(rng.bounded(256));
    return b;
}

} // namespace

void TestPackedList::behavesLikeAList()
{
    // Random changes applied to a QList and to the packed list alike.
    QRandomGenerator rng(16);
    // The model is the reference: every operation is applied to both containers with the same
    // arguments. The fixed seed of 16 makes each run replay the same 3000 steps, so a failure
    // reproduces.
    QList<QByteArray> model;
    PackedByteList list;
    for (int step = 0; step < 3000; ++step) {
        const int op = int(rng.bounded(10));
        const qsizetype n = model.size();
        // An empty model always takes the append branch, so the index draws below, which need n >
        // 0, never get an empty range.
        if (op < 4 || n == 0) {
            const QByteArray v = randomBytes(rng);
            model.append(v);
            list.append(v);
        } else if (op == 4) {
            // Drawing from n + 1 lets insert also land at the end, just past the last entry.
            const qsizetype i = rng.bounded(n + 1);
            const QByteArray v = randomBytes(rng);
            model.insert(i, v);
            list.insert(i, v);
        } else if (op == 5) {
            const qsizetype i = rng.bounded(n);
            model.removeAt(i);
            list.removeAt(i);
        } else if (op == 6) {
            const qsizetype i = rng.bounded(n);
            const QByteArray v = randomBytes(rng);
            model.replace(i, v);
            list.replace(i, v);
        } else if (op == 7) {
            const qsizetype from = rng.bounded(n), to = rng.bounded(n);
            model.move(from, to);
            list.move(from, to);
        } else if (op == 8 && rng.bounded(50) == 0) {
            model.clear();
            list.clear();
        } else {
            const qsizetype i = rng.bounded(n);
            // takeAt is compared on the value it returns as well as on the list it leaves behind.
            QCOMPARE(list.takeAt(i), model.takeAt(i));
        }
        // The size is checked after every step. The full element-by-element comparison runs only
        // every 97th step and at the last step, which keeps 3000 steps fast.
        QCOMPARE(list.size(), model.size());
        if (step % 97 == 0 || step == 2999) {
            QVERIFY(list == model);
            for (qsizetype i = 0; i < model.size(); ++i)
                QCOMPARE(list.at(i), model.at(i));
            // mid(1, 5) is also checked while the list has fewer than six entries, so clipping at
            // the end is covered.
            QCOMPARE(list.mid(1, 5), model.mid(1, 5));
        }
    }
    // Assignment, comparison and the element accessors.
    list = QList<QByteArray>({"a", "", "ccc"});
    // Assigning a QList replaces the whole content, including the empty string in the middle.
    QVERIFY(list == QList<QByteArray>({"a", "", "ccc"}));
    QCOMPARE(list.first(), QByteArray("a"));
    QCOMPARE(list.last(), QByteArray("ccc"));
    // With index 7 out of range, value() returns the default given instead of failing.
    QCOMPARE(list.value(7, "none"), QByteArray("none"));
    QCOMPARE(list.indexOf("ccc"), 2);
    QVERIFY(!list.contains("b"));
    QCOMPARE(list.toList(), QList<QByteArray>({"a", "", "ccc"}));
    const PackedByteList same{"a", "", "ccc"};
    QVERIFY(same == list);
    list.removeLast();
    // Removing one entry must make equal lists compare unequal.
    QVERIFY(same != list);
}

void TestPackedList::splitsAsQByteArrayDoes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one CR") << QByteArray("\r");
    // The text ends with a CR, so split gives a final empty piece, which the packed list must keep
    // as well.
    QTest::newRow("lines") << QByteArray("GAP_INQUIRY (0x00)\rRESET (0x26)\r");
    QTest::newRow("no line end") << QByteArray("abc");
    // 1000 bare CRs give 1001 empty pieces, and the count of empty entries must match exactly.
    QTest::newRow("bare CRs") << QByteArray(1000, '\r');
    // Only CR separates the pieces, so each LF stays inside the piece it belongs to.
    QTest::newRow("LF kept") << QByteArray("a\r\nb\r\n");
}

void TestPackedList::splitsAsQByteArrayDoes()
{
    QFETCH(QByteArray, text);
    QCOMPARE(PackedByteList::split(text, '\r').toList(), text.split('\r'));
}

void TestPackedList::roomIsAboutTheText()
{
    // A million empty lines (what a file of bare line ends gives) and a
    // million short ones each take a byte or two besides their text.
    const PackedByteList empty = PackedByteList::split(QByteArray(1000000, '\r'), '\r');
    // N separators give N + 1 pieces. Here that is 1000001, the last one after the final CR.
    QCOMPARE(empty.size(), 1000001);
    // Empty entries carry no text, so this bounds the cost of each entry to under two bytes.
    QVERIFY2(empty.heldBytes() < 2 * 1000000, qPrintable(QString::number(empty.heldBytes())));
    PackedByteList shortOnes;
    for (int i = 0; i < 1000000; ++i)
        shortOnes.append("0123");
    // squeeze() is called before measuring so that spare capacity left by growing through append
    // is not counted.
    shortOnes.squeeze();
    // This allows 4 bytes of text plus under 2 bytes of overhead for each of the million entries.
    QVERIFY2(shortOnes.heldBytes() < 6 * 1000000, qPrintable(QString::number(shortOnes.heldBytes())));
    QCOMPARE(shortOnes.at(999999), QByteArray("0123"));
}

void TestPackedList::midTakesAnyRangeAsQListDoes_data()
{
    QTest::addColumn<qsizetype>("pos");
    QTest::addColumn<qsizetype>("n");
    constexpr qsizetype kMax = std::numeric_limits<qsizetype>::max();
    QTest::newRow("inside") << qsizetype(1) << qsizetype(2);
    QTest::newRow("past the end") << qsizetype(2) << qsizetype(10);
    // Here pos + n is beyond the range of qsizetype, so the result must still equal what
    // QList::mid gives without the two being summed directly.
    QTest::newRow("largest length") << qsizetype(1) << kMax;
    QTest::newRow("largest length from the end") << qsizetype(4) << kMax;
    QTest::newRow("largest length past the end") << qsizetype(9) << kMax;
    // A length of -1 means everything from pos to the end.
    QTest::newRow("rest") << qsizetype(3) << qsizetype(-1);
    QTest::newRow("negative length") << qsizetype(0) << qsizetype(-7);
    // With pos negative, QList::mid starts at 0 and shortens the length by the same amount: -2
    // with 3 keeps only "a", and -3 with 3 keeps nothing.
    QTest::newRow("before the start") << qsizetype(-2) << qsizetype(3);
    QTest::newRow("before the start, too short") << qsizetype(-3) << qsizetype(3);
    QTest::newRow("before the start, largest length") << qsizetype(-3) << kMax;
    QTest::newRow("before the start, rest") << qsizetype(-3) << qsizetype(-1);
    // The start and length cancel to a length of 0, with both at the extremes of qsizetype.
    QTest::newRow("far before the start") << -kMax << kMax;
    QTest::newRow("none") << qsizetype(2) << qsizetype(0);
}

void TestPackedList::midTakesAnyRangeAsQListDoes()
{
    QFETCH(qsizetype, pos);
    QFETCH(qsizetype, n);
    // The model holds an empty string between non-empty ones, so some ranges begin, end or pass
    // through an empty entry.
    const QList<QByteArray> model{"a", "bb", "", "dddd"};
    const PackedByteList list(model);
    QCOMPARE(list.mid(pos, n), model.mid(pos, n));
}

QTEST_GUILESS_MAIN(TestPackedList)
#include "tst_packed_list.moc"
