// The rules for typed and picked text that several windows share: the hex
// input filter (the terminal's hex send field and the RBT-001 data field) and
// the value of a popup row (the BlueSMiRF and FB155BC panels).
#include <QtTest>

#include "base/InputText.h"

using namespace InputText;

class TestInputText : public QObject {
    Q_OBJECT
private slots:
    void hexFilter_data();
    void hexFilter();
    void hexFilterMatchesTheStepwiseRemoval();
    void hexFieldOnePass_data();
    void hexFieldOnePass();
    void rowValue_data();
    void rowValue();
    void removeAllIgnoringCase_data();
    void removeAllIgnoringCase();
};

void TestInputText::hexFilter_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("accepted");        // the first pass takes the text as it is
    QTest::addColumn<QByteArray>("firstPass"); // what the first pass leaves
    QTest::addColumn<QByteArray>("settled");   // what the field ends with
    QTest::addColumn<int>("beeps");

    QTest::newRow("12ZZ34") << QByteArray("12ZZ34") << false << QByteArray("1234") << QByteArray("1234") << 1;
    QTest::newRow("&h& leaves a stray h") << QByteArray("&h&") << false << QByteArray("h") << QByteArray() << 2;
    QTest::newRow("lone &") << QByteArray("&") << false << QByteArray() << QByteArray() << 1;
    QTest::newRow("prefixes and blanks") << QByteArray("0x12 &h34 5") << true << QByteArray("0x12 &h34 5")
                                         << QByteArray("0x12 &h34 5") << 0;
    QTest::newRow("0 then x is a prefix") << QByteArray("0x") << true << QByteArray("0x") << QByteArray("0x") << 0;
    QTest::newRow("lower-case digits") << QByteArray("ab cd ef") << true << QByteArray("ab cd ef")
                                       << QByteArray("ab cd ef") << 0;
    QTest::newRow("Return refused") << QByteArray("12\r") << false << QByteArray("12") << QByteArray("12") << 1;
    QTest::newRow("every occurrence, both cases")
        << QByteArray("1g2G3") << false << QByteArray("123") << QByteArray("123") << 1;
    QTest::newRow("byte above 0x7F") << QByteArray("1\xE9"
                                                   "2")
                                     << false << QByteArray("12") << QByteArray("12") << 1;
    QTest::newRow("empty") << QByteArray() << true << QByteArray() << QByteArray() << 0;
    // The prefixes are taken out one after the other: a "0x" taken out can
    // join an "&h", and a refused x or h also goes from every prefix.
    QTest::newRow("&0xh: the joined &h is a prefix")
        << QByteArray("&0xh") << true << QByteArray("&0xh") << QByteArray("&0xh") << 0;
    QTest::newRow("0&hx: x left over") << QByteArray("0&hx") << false << QByteArray("0&h") << QByteArray("0&h") << 1;
    QTest::newRow("0x1x: every x goes") << QByteArray("0x1x") << false << QByteArray("01") << QByteArray("01") << 1;
    QTest::newRow("0 x: a blank breaks the prefix")
        << QByteArray("0 x1") << false << QByteArray("0 1") << QByteArray("0 1") << 1;
    QTest::newRow("00x: the second 0 begins it")
        << QByteArray("00x1") << true << QByteArray("00x1") << QByteArray("00x1") << 0;
    QTest::newRow("&&h: the second & begins it")
        << QByteArray("&&h1") << false << QByteArray("h1") << QByteArray("1") << 2;
    QTest::newRow("trailing 0 and &") << QByteArray("12 0&") << false << QByteArray("12 0") << QByteArray("12 0") << 1;
}

void TestInputText::hexFilter()
{
    QFETCH(QByteArray, typed);
    const HexPass once = filterHex(typed);
    QTEST(once.accepted, "accepted");
    QCOMPARE(once.beep(), !once.accepted);
    QTEST(once.text, "firstPass");

    const SettledHex settled = settleHex(typed);
    QTEST(settled.text, "settled");
    QTEST(settled.beeps, "beeps");
}

namespace {

// The filter as a sequence of whole-text removals, one after another: the
// prefixes, the blanks, every digit, then every refused character in turn.
HexPass stepwiseFilter(const QByteArray &text)
{
    QByteArray refused = text;
    removeAllNoCase(refused, "0x");
    removeAllNoCase(refused, "&h");
    removeAllNoCase(refused, " ");
    for (const char d : QByteArray("0123456789ABCDEF"))
        removeAllNoCase(refused, QByteArray(1, d));
    if (refused.isEmpty())
        return {true, text};
    QByteArray cleaned = text;
    for (const char c : std::as_const(refused))
        removeAllNoCase(cleaned, QByteArray(1, c));
    return {false, cleaned};
}

} // namespace

void TestInputText::hexFilterMatchesTheStepwiseRemoval()
{
    // Random texts over the characters that matter (prefix letters in both
    // cases, blanks, digits, refused letters, line ends, bytes above 0x7F).
    const QByteArray alphabet("0xX&hH 19aAfFgGzZ\r\n\xE9\xFF");
    QRandomGenerator rng(20261214);
    for (int round = 0; round < 20000; ++round) {
        QByteArray text;
        const int length = int(rng.bounded(12));
        for (int i = 0; i < length; ++i)
            text += alphabet.at(int(rng.bounded(int(alphabet.size()))));
        const HexPass fast = filterHex(text);
        const HexPass reference = stepwiseFilter(text);
        QVERIFY2(fast.accepted == reference.accepted && fast.text == reference.text,
                 qPrintable(QString::fromLatin1(text.toHex())));
    }
}

void TestInputText::hexFieldOnePass_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("x after 0x12") << "0x12x" << false << "012";
    QTest::newRow("g between prefixes") << "&h1g&h2" << false << "&h1&h2";
    QTest::newRow("h of a prefix goes too") << "&h1h" << false << "&1";
    QTest::newRow("lone ampersand") << "12&" << false << "12";
    QTest::newRow("beyond Latin-1") << QString::fromUtf8("1€2") << false << "12";
    QTest::newRow("beyond Latin-1 and junk") << QString::fromUtf8("1€2z") << false << "12";
    // A character beyond Latin-1 stays in its place while the text is read:
    // it parts a "0" from an "x".
    QTest::newRow("beyond Latin-1 breaks a prefix") << QString::fromUtf8("0€x1") << false << "01";
    QTest::newRow("Latin-1 letter") << QString::fromUtf8("1é2") << false << "12";
    QTest::newRow("accepted") << "0xAb &hcD" << true << "0xAb &hcD";
}

void TestInputText::hexFieldOnePass()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, cleaned);
    const HexFieldPass pass = filterHexField(text);
    QCOMPARE(pass.accepted, accepted);
    QCOMPARE(pass.text, cleaned);
}

void TestInputText::rowValue_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("value");
    QTest::newRow("value and description") << "0: disable"
                                           << "0";
    QTest::newRow("letter") << "N: None"
                            << "N";
    QTest::newRow("no colon: whole row") << "19.2"
                                         << "19.2";
    QTest::newRow("first colon counts") << "a:b:c"
                                        << "a";
    QTest::newRow("leading colon") << ":x"
                                   << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("code, colon, text") << "M: Master"
                                       << "M";
    QTest::newRow("two digits") << "10: Transmit the BT Version to host."
                                << "10";
    QTest::newRow("bare value") << "115200"
                                << "115200";
    QTest::newRow("first colon only") << "3: CONNECTION MODE: MODE1 ~ MODE4 is transmitted to the host."
                                      << "3";
    QTest::newRow("colon first") << ": nothing"
                                 << "";
}

void TestInputText::rowValue()
{
    QFETCH(QString, row);
    QFETCH(QString, value);
    QCOMPARE(InputText::rowValue(row), value);
}

// One pass from the start: what a removal brings together stays.
void TestInputText::removeAllIgnoringCase_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<QByteArray>("left");
    QTest::newRow("every case") << QByteArray("0x0X1 0x2") << QByteArray("0x") << QByteArray("1 2");
    QTest::newRow("joined by the removal") << QByteArray("00xx") << QByteArray("0x") << QByteArray("0x");
    QTest::newRow("at both ends") << QByteArray("&ha&H") << QByteArray("&h") << QByteArray("a");
    QTest::newRow("a start without its end") << QByteArray("a&") << QByteArray("&h") << QByteArray("a&");
    QTest::newRow("shorter than it") << QByteArray("0") << QByteArray("0x") << QByteArray("0");
    QTest::newRow("all of it") << QByteArray("   ") << QByteArray(" ") << QByteArray("");
    QTest::newRow("bytes past ASCII kept") << QByteArray("\xC0x\xE0 ") << QByteArray(" ") << QByteArray("\xC0x\xE0");
}

void TestInputText::removeAllIgnoringCase()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, what);
    QFETCH(QByteArray, left);
    const QByteArray given = text;
    QByteArray shared = text; // a copy that shares the bytes stays as it was
    removeAllNoCase(text, what);
    QCOMPARE(text, left);
    QCOMPARE(shared, given);
}

QTEST_MAIN(TestInputText)
#include "tst_input_text.moc"
