// The BlueSMiRF command builder without widgets: the stored row lists and
// the command lookup.
#include <QtTest>

#include "app/Module1.h"
#include "windows/bluesmirf/core/BlueSMiRFCommands.h"

using namespace BlueSMiRFCommands;

class TestBlueSMiRFCore : public QObject {
    Q_OBJECT
private slots:
    // Fixes gEOW to CR LF before any test runs, and the expected command lines below all end in CR
    // LF.
    void initTestCase() { Module1::gEOW = "\r\n"; }

    // Each row pairs the stored text with its expected rows. CR, LF or CR LF each end a row, and a
    // line end after the last row adds no empty row. An empty row between two line ends is kept.
    void storedRows_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("CR between rows") << "a\rb" << QStringList{"a", "b"};
        QTest::newRow("line end after the last row") << "a\rb\r" << QStringList{"a", "b"};
        QTest::newRow("CR LF after the last row") << "a\r\nb\r\n" << QStringList{"a", "b"};
        QTest::newRow("LF") << "a\nb\n" << QStringList{"a", "b"};
        QTest::newRow("empty row inside stays") << "a\r\rb" << QStringList{"a", "", "b"};
        QTest::newRow("nothing") << "" << QStringList{};
        QTest::newRow("one empty row, ended") << "\r" << QStringList{""};
    }
    void storedRows()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, rows);
        QCOMPARE(BlueSMiRFCommands::storedRows(stored), rows);
    }

    void lineTakesEachValueByItsRule()
    {
        const Command *chg = find(QStringLiteral("ChgBB"), -1);
        QVERIFY(chg);
        // The popup value "O: Odd" contributes only O, the part before its colon.
        QCOMPARE(line(*chg, {QStringLiteral("9600"), QStringLiteral("O: Odd")}), QByteArray("U,9600,O\r\n"));
        // A value text that is missing counts as empty.
        QCOMPARE(line(*chg, {}), QByteArray("U,,\r\n"));
        const Command *sn = find(QStringLiteral("SetBB"), 11);
        QVERIFY(sn);
        // A field's text keeps its colons and blanks.
        QCOMPARE(line(*sn, {QStringLiteral(" a:b ")}), QByteArray("SN, a:b \r\n"));
        // The ActBB row 0 command expects $$$ with no line end added.
        QCOMPARE(line(*find(QStringLiteral("ActBB"), 0), {}), QByteArray("$$$"));
        // U+00FF must become the single byte 0xFF, not a two-byte form.
        QCOMPARE(freeTextLine(QStringLiteral("x\u00FF")), QByteArray("x\xFF"));
    }

    void everyCommandIsFoundOnceAndValuesPointAtPopupsOrFields()
    {
        QSet<QString> seen;
        for (const Command &c : commands()) {
            // The key joins the array name and the index. A repeated pair of array and index
            // therefore fails, with the key as the message.
            const QString key = QString::fromLatin1(c.array) + QString::number(c.index);
            QVERIFY2(!seen.contains(key), qPrintable(key));
            seen.insert(key);
            // find must return the address of this very table entry, not an equal one elsewhere.
            QCOMPARE(find(QString::fromLatin1(c.array), c.index), &c);
            // A command's text never carries the full-width ampersand.
            QVERIFY(!c.text.contains("\xEF\xBC\x86"));
            for (const ValuePart &v : c.values)
                if (v.take == Take::BeforeColon)
                    QVERIFY2(findPopup(QString::fromLatin1(v.control), v.index), v.control);
        }
        // 50 distinct keys in all. Any command added to or removed from the table changes this
        // count.
        QCOMPARE(seen.size(), 17 + 23 + 9 + 1);
        QVERIFY(!find(QStringLiteral("SetBB"), 23));
        QVERIFY(!find(QStringLiteral("GetBB"), -1));
        // Every popup's initial row must be a valid index into its own rows.
        for (const PopupRows &p : popups())
            QVERIFY(p.initialRow >= 0 && p.initialRow < p.rows.size());
    }
};

QTEST_MAIN(TestBlueSMiRFCore)
#include "tst_bluesmirf_core.moc"
