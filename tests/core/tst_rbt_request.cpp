// RBT-001 requests: the request texts built from a command and its data, and
// what the sender makes of a request text.
#include <QtTest>

#include "windows/rbt/core/RbtRequest.h"

using namespace RbtTerm;

// Checks how requests are built and sent: CreateRequestCode turns an opcode, a name and typed hex
// data into display texts (length, checksum, spaced request) plus a too-long flag, and
// RequestTextToBytes turns a request text into a log text and the bytes to send. The build cases
// and the send cases run separately. The last case joins the two, feeding the built request text
// straight into the sender.
class TestRbtRequest : public QObject {
    Q_OBJECT
private slots:
    void build_data();
    void build();
    void tooLongData();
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

    // The expected checksums fit type 0x52 plus opcode plus the low length byte, modulo 256. For
    // example, 300 bytes give 0x52+0x10+0x2C = 0x8E, and opcode 0xFF with length 2 gives 0x153,
    // which wraps to 0x53. The length appears low byte first, so 300 = 0x012C shows as "2C01".
    QTest::newRow("no data") << 0x00 << QByteArray() << QByteArray("0x0000 (len)") << QByteArray("0x52")
                             << QByteArray("02 52 00 0000 52 03");
    // Blanks are dropped, and an odd count of digits is padded with a trailing 0. So "123" becomes
    // the bytes 12 30, and the length is 2, not 1.
    QTest::newRow("1 2 3: odd digits, blanks") << 0x03 << QByteArray("1 2 3") << QByteArray("0x0002 (len)")
                                               << QByteArray("0x57") << QByteArray("02 52 03 0200 57 1230 03");
    const QByteArray bytes300 = QByteArray("A5").repeated(300);
    QTest::newRow("300 bytes") << 0x10 << bytes300 << QByteArray("0x012C (len)") << QByteArray("0x8E")
                               << QByteArray("02 52 10 2C01 8E " + bytes300 + " 03");
    // The prefixes "0x" and "&h" are removed in either case before the digits are paired.
    QTest::newRow("prefixes and blanks") << 0x00 << QByteArray("0x12 &h34 5") << QByteArray("0x0003 (len)")
                                         << QByteArray("0x55") << QByteArray("02 52 00 0300 55 123450 03");
    QTest::newRow("capital prefixes") << 0x00 << QByteArray("0X12&H34") << QByteArray("0x0002 (len)")
                                      << QByteArray("0x54") << QByteArray("02 52 00 0200 54 1234 03");
    QTest::newRow("ABC: last digit is a high digit") << 0x00 << QByteArray("ABC") << QByteArray("0x0002 (len)")
                                                     << QByteArray("0x54") << QByteArray("02 52 00 0200 54 ABC0 03");
    QTest::newRow("letter case kept") << 0x05 << QByteArray("ab Cd") << QByteArray("0x0002 (len)") << QByteArray("0x59")
                                      << QByteArray("02 52 05 0200 59 abCd 03");
    QTest::newRow("opcode -1") << -1 << QByteArray() << QByteArray("0x0000 (len)") << QByteArray("0x51")
                               << QByteArray("02 52 FFFFFFFF 0000 51 03");
    QTest::newRow("checksum wraps") << 0xFF << QByteArray("00 00") << QByteArray("0x0002 (len)") << QByteArray("0x53")
                                    << QByteArray("02 52 FF 0200 53 0000 03");
}

void TestRbtRequest::build()
{
    QFETCH(qint32, opcode);
    QFETCH(QByteArray, data);
    // The "len" argument comes back in parentheses after the length, as in "0x0002 (len)".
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
    // 2 × 65535 hex digits make 65535 data bytes, the most that the two length bytes can hold.
    QVERIFY(!fits.tooLong);
    QVERIFY(fits.request.startsWith("02 52 0F FFFF "));
    QCOMPARE(fits.dataLength, QByteArray("0xFFFF (x)"));

    const RequestTexts over = CreateRequestCode(0x0F, "x", QByteArray(2 * 65536, '1'));
    QVERIFY(over.tooLong);
    // Even when the data is too long, dataBytes and dataLength still report the true size,
    // 0x10000, while the request text stays empty.
    QCOMPARE(over.dataBytes, 65536);
    QCOMPARE(over.request, QByteArray());
    QCOMPARE(over.dataLength, QByteArray("0x10000 (x)"));
}

void TestRbtRequest::send_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("logText");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray seven = QByteArray::fromHex("02520000005203");
    // The log text is the request text without blanks or prefixes, with the letter case kept.
    QTest::newRow("request text") << QByteArray("02 52 00 0000 52 03") << QByteArray("02520000005203") << seven;
    QTest::newRow("length split by a blank")
        << QByteArray("02 52 00 00 00 52 03") << QByteArray("02520000005203") << seven;
    QTest::newRow("lower case sends the same bytes")
        << QByteArray("02 52 0a 0100 5d ff 03") << QByteArray("02520a01005dff03")
        << QByteArray::fromHex("02520A01005DFF03");
    QTest::newRow("prefixes") << QByteArray("0x02 &h52 0X10 &H20") << QByteArray("02521020")
                              << QByteArray::fromHex("02521020");
    // On the sending side, a lone last digit becomes a byte of its own (05). The builder instead
    // pads it to a high digit.
    QTest::newRow("last single digit is its own byte")
        << QByteArray("12 5") << QByteArray("125") << QByteArray::fromHex("1205");
    // A pair with no hex digits in it sends 0x00.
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
    // Here 256 = 0x0100 is sent as 00 01, and the checksum is 0x52+0x0F+0x00 = 0x61. The total is
    // 6 header bytes, 256 data bytes and the end byte.
    QCOMPARE(r.bytes.left(6), QByteArray::fromHex("02520F000161"));
    for (int b = 0; b < 256; ++b)
        QCOMPARE(quint8(r.bytes.at(6 + b)), quint8(b));
    QCOMPARE(r.bytes.right(1), QByteArray("\x03"));
}

QTEST_GUILESS_MAIN(TestRbtRequest)
#include "tst_rbt_request.moc"
