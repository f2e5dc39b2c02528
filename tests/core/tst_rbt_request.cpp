// RBT-001 requests: the data field's filter, the request texts built from a
// command and its data, and what the sender makes of a request text.
#include <QtTest>

#include "windows/rbt/core/RbtRequest.h"

using namespace RbtTerm;

class TestRbtRequest : public QObject {
    Q_OBJECT
private slots:
    void build_data();
    void build();
    void tooLongData();
    void filter_data();
    void filter();
    void filterMatchesTheStepwiseRemoval();
    void send_data();
    void send();
    void builtRequestSendsItsOwnBytes();
};

void TestRbtRequest::build_data()
{
    QTest::addColumn<qint32>("opcode");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("dataLength");
    QTest::addColumn<QByteArray>("checksum");
    QTest::addColumn<QByteArray>("request");

    QTest::newRow("no data") << 0x00 << QByteArray() << QByteArray("0x0000 (len)") << QByteArray("0x52")
                             << QByteArray("02 52 00 0000 52 03");
    QTest::newRow("1 2 3: odd digits, blanks") << 0x03 << QByteArray("1 2 3") << QByteArray("0x0002 (len)")
                                               << QByteArray("0x57") << QByteArray("02 52 03 0200 57 1230 03");
    const QByteArray bytes300 = QByteArray("A5").repeated(300);
    QTest::newRow("300 bytes") << 0x10 << bytes300 << QByteArray("0x012C (len)") << QByteArray("0x8E")
                               << QByteArray("02 52 10 2C01 8E " + bytes300 + " 03");
    QTest::newRow("prefixes and blanks") << 0x00 << QByteArray("0x12 &h34 5") << QByteArray("0x0003 (len)")
                                         << QByteArray("0x55") << QByteArray("02 52 00 0300 55 123450 03");
    QTest::newRow("capital prefixes") << 0x00 << QByteArray("0X12&H34") << QByteArray("0x0002 (len)")
                                      << QByteArray("0x54") << QByteArray("02 52 00 0200 54 1234 03");
    QTest::newRow("ABC: last digit is a high digit") << 0x00 << QByteArray("ABC") << QByteArray("0x0002 (len)")
                                                    << QByteArray("0x54") << QByteArray("02 52 00 0200 54 ABC0 03");
    QTest::newRow("letter case kept") << 0x05 << QByteArray("ab Cd") << QByteArray("0x0002 (len)")
                                      << QByteArray("0x59") << QByteArray("02 52 05 0200 59 abCd 03");
    QTest::newRow("opcode -1") << -1 << QByteArray() << QByteArray("0x0000 (len)") << QByteArray("0x51")
                               << QByteArray("02 52 FFFFFFFF 0000 51 03");
    QTest::newRow("checksum wraps") << 0xFF << QByteArray("00 00") << QByteArray("0x0002 (len)")
                                    << QByteArray("0x53") << QByteArray("02 52 FF 0200 53 0000 03");
}

void TestRbtRequest::build()
{
    QFETCH(qint32, opcode);
    QFETCH(QByteArray, data);
    const RequestTexts t = CreateRequestCode(opcode, "len", data);
    QTEST(t.dataLength, "dataLength");
    QTEST(t.checksum, "checksum");
    QTEST(t.request, "request");
    QVERIFY(!t.tooLong);
}

void TestRbtRequest::tooLongData()
{
    // 65535 bytes still fit the two length bytes; one more does not, and no
    // request is built that could be sent.
    const RequestTexts fits = CreateRequestCode(0x0F, "x", QByteArray(2 * 65535, '1'));
    QVERIFY(!fits.tooLong);
    QVERIFY(fits.request.startsWith("02 52 0F FFFF "));
    QCOMPARE(fits.dataLength, QByteArray("0xFFFF (x)"));

    const RequestTexts over = CreateRequestCode(0x0F, "x", QByteArray(2 * 65536, '1'));
    QVERIFY(over.tooLong);
    QCOMPARE(over.dataBytes, 65536);
    QCOMPARE(over.request, QByteArray());
    QCOMPARE(over.dataLength, QByteArray("0x10000 (x)"));
}

void TestRbtRequest::filter_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("accepted");     // the first pass takes the text as it is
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
    QTest::newRow("every occurrence, both cases") << QByteArray("1g2G3") << false << QByteArray("123")
                                                  << QByteArray("123") << 1;
    QTest::newRow("byte above 0x7F") << QByteArray("1\xE9" "2") << false << QByteArray("12") << QByteArray("12") << 1;
    QTest::newRow("empty") << QByteArray() << true << QByteArray() << QByteArray() << 0;
    // The prefixes are taken out one after the other: a "0x" taken out can
    // join an "&h", and a refused x or h also goes from every prefix.
    QTest::newRow("&0xh: the joined &h is a prefix") << QByteArray("&0xh") << true << QByteArray("&0xh")
                                                     << QByteArray("&0xh") << 0;
    QTest::newRow("0&hx: x left over") << QByteArray("0&hx") << false << QByteArray("0&h") << QByteArray("0&h") << 1;
    QTest::newRow("0x1x: every x goes") << QByteArray("0x1x") << false << QByteArray("01") << QByteArray("01") << 1;
    QTest::newRow("0 x: a blank breaks the prefix") << QByteArray("0 x1") << false << QByteArray("0 1")
                                                     << QByteArray("0 1") << 1;
    QTest::newRow("00x: the second 0 begins it") << QByteArray("00x1") << true << QByteArray("00x1")
                                                 << QByteArray("00x1") << 0;
    QTest::newRow("&&h: the second & begins it") << QByteArray("&&h1") << false << QByteArray("h1")
                                                 << QByteArray("1") << 2;
    QTest::newRow("trailing 0 and &") << QByteArray("12 0&") << false << QByteArray("12 0") << QByteArray("12 0")
                                      << 1;
}

void TestRbtRequest::filter()
{
    QFETCH(QByteArray, typed);
    const DataFilterResult once = FilterPacketData(typed);
    QTEST(once.accepted, "accepted");
    QCOMPARE(once.beep(), !once.accepted);
    QTEST(once.text, "firstPass");

    const SettledData settled = SettlePacketData(typed);
    QTEST(settled.text, "settled");
    QTEST(settled.beeps, "beeps");
}

namespace {

// The filter as a sequence of whole-text removals, one after another: the
// prefixes, the blanks, every digit, then every refused character in turn.
DataFilterResult stepwiseFilter(const QByteArray &text)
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

void TestRbtRequest::filterMatchesTheStepwiseRemoval()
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
        const DataFilterResult fast = FilterPacketData(text);
        const DataFilterResult reference = stepwiseFilter(text);
        QVERIFY2(fast.accepted == reference.accepted && fast.text == reference.text,
                 qPrintable(QString::fromLatin1(text.toHex())));
    }
}

void TestRbtRequest::send_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("logText");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray seven = QByteArray::fromHex("02520000005203");
    QTest::newRow("request text") << QByteArray("02 52 00 0000 52 03") << QByteArray("02520000005203") << seven;
    QTest::newRow("length split by a blank") << QByteArray("02 52 00 00 00 52 03") << QByteArray("02520000005203")
                                             << seven;
    QTest::newRow("lower case sends the same bytes") << QByteArray("02 52 0a 0100 5d ff 03")
                                                     << QByteArray("02520a01005dff03")
                                                     << QByteArray::fromHex("02520A01005DFF03");
    QTest::newRow("prefixes") << QByteArray("0x02 &h52 0X10 &H20") << QByteArray("02521020")
                              << QByteArray::fromHex("02521020");
    QTest::newRow("last single digit is its own byte") << QByteArray("12 5") << QByteArray("125")
                                                       << QByteArray::fromHex("1205");
    QTest::newRow("no hex number reads 0") << QByteArray("zz41") << QByteArray("zz41") << QByteArray::fromHex("0041");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("only blanks and prefixes") << QByteArray(" 0x &h ") << QByteArray() << QByteArray();
}

void TestRbtRequest::send()
{
    QFETCH(QByteArray, text);
    const RequestBytes r = RequestTextToBytes(text);
    QTEST(r.logText, "logText");
    QTEST(r.bytes, "bytes");
}

void TestRbtRequest::builtRequestSendsItsOwnBytes()
{
    // Every byte value survives the road from typed data to the line.
    QByteArray data;
    for (int b = 0; b < 256; ++b)
        data += QByteArray::number(b, 16).rightJustified(2, '0') + ' ';
    const RequestTexts t = CreateRequestCode(0x0F, "", data);
    const RequestBytes r = RequestTextToBytes(t.request);
    QCOMPARE(r.bytes.size(), 7 + 256);
    QCOMPARE(r.bytes.left(6), QByteArray::fromHex("02520F000161"));
    for (int b = 0; b < 256; ++b)
        QCOMPARE(quint8(r.bytes.at(6 + b)), quint8(b));
    QCOMPARE(r.bytes.right(1), QByteArray("\x03"));
}

QTEST_GUILESS_MAIN(TestRbtRequest)
#include "tst_rbt_request.moc"
