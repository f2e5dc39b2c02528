// The converter's arithmetic: reading a row's number, inverting, the fixed
// width hex of a byte and the codes of text bytes.
#include <QtTest>

#include "windows/converter/core/BaseConversion.h"

using namespace BinDecHex;

class TestConverterCore : public QObject {
    Q_OBJECT
private slots:
    void readNumber_data();
    void readNumber();
    void pairsAcrossTheTopBit_data();
    void pairsAcrossTheTopBit();
    void fillHex_data();
    void fillHex();
    void codes_data();
    void codes();
    void convertKeepsSourceAndEmptiesOthers();
};

void TestConverterCore::readNumber_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("value");
    // max is all 64 bits set, the value every saturating row below expects instead of a wrapped or
    // truncated result.
    const quint64 max = ~quint64(0);
    QTest::newRow("bin leading zeros") << int(Bin) << "0010" << quint64(2);
    QTest::newRow("bin leading blank") << int(BinRvrs) << "  101" << quint64(5);
    // Reading stops at the first character that is not a digit of the row's base, so "1021" is
    // read as "10", which is 2.
    QTest::newRow("bin stops at 2") << int(Bin) << "1021" << quint64(2);
    QTest::newRow("bin 64 ones") << int(Bin) << QString(64, u'1') << max;
    // One followed by 64 zeros is 2^64, one past the largest quint64; the reader clamps to max
    // rather than wrapping to 0.
    QTest::newRow("bin 65 bits saturates") << int(Bin) << "1" + QString(64, u'0') << max;
    // 2^53+1 has no exact double, so this row fails unless the decimal text is read in integer
    // arithmetic.
    QTest::newRow("dec 2^53+1 exact") << int(Dec) << "9007199254740993" << quint64(9007199254740993ULL);
    QTest::newRow("dec 2^64-1") << int(DecRvrs) << "18446744073709551615" << max;
    QTest::newRow("dec 2^64 saturates") << int(Dec) << "18446744073709551616" << max;
    QTest::newRow("dec 30 digits saturates") << int(Dec) << QString(30, u'9') << max;
    QTest::newRow("dec fraction cut") << int(Dec) << "10.9" << quint64(10);
    // The exponent is not parsed: reading stops at 'e', leaving "1".
    QTest::newRow("dec exponent ignored") << int(Dec) << "1e3" << quint64(1);
    // A leading minus is accepted and the result wraps modulo 2^64, so "-1" gives all ones.
    QTest::newRow("dec minus one wraps") << int(Dec) << "-1" << max;
    QTest::newRow("dec junk") << int(Dec) << "abc" << quint64(0);
    // Only ASCII digits count; other Unicode decimal digits read as nothing, giving 0.
    QTest::newRow("dec non-latin digits") << int(Dec) << QString::fromUtf8("\u0661\u0662") << quint64(0);
    QTest::newRow("hex lower case") << int(Hex) << "ff" << quint64(255);
    QTest::newRow("hex 2^63") << int(HexRvrs) << "8000000000000000" << (quint64(1) << 63);
    QTest::newRow("hex 17 digits saturates") << int(Hex) << "10000000000000000" << max;
    // The leading "0" is read and the 'x' ends the number, so no prefix is recognised and the
    // result is 0.
    QTest::newRow("hex 0x prefix reads 0") << int(Hex) << "0x1F" << quint64(0);
    QTest::newRow("hex typed &h reads 0") << int(Hex) << "&h1F" << quint64(0);
    QTest::newRow("empty") << int(Hex) << "" << quint64(0);
}

void TestConverterCore::readNumber()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(quint64, value);
    QCOMPARE(BinDecHex::readNumber(row, text), value);
}

// The inverse flips the low eight bits of all 64 and nothing else, whatever
// the top bits hold.
void TestConverterCore::pairsAcrossTheTopBit_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("plain");
    QTest::addColumn<quint64>("inverted");
    // 2^31 is 0x80000000; flipping only the low eight bits gives 0x800000FF, which is 2147483903.
    QTest::newRow("2^31 plain") << int(Dec) << "2147483648" << quint64(2147483648ULL) << quint64(2147483903ULL);
    // On an inverted row the text is the inverted value and pairFrom inverts it back to get plain,
    // so the two columns swap relative to the row above.
    QTest::newRow("2^31 inverted") << int(DecRvrs) << "2147483648" << quint64(2147483903ULL) << quint64(2147483648ULL);
    QTest::newRow("2^32") << int(Dec) << "4294967296" << quint64(4294967296ULL) << quint64(4294967551ULL);
    QTest::newRow("2^64-1") << int(Hex) << "FFFFFFFFFFFFFFFF" << ~quint64(0) << ~quint64(0xFF);
    // 71 binary digits saturate to all ones as the inverted value; plain is then all ones with the
    // low byte cleared.
    QTest::newRow("saturated inverted") << int(BinRvrs) << "1" + QString(70, u'0') << ~quint64(0xFF) << ~quint64(0);
}

void TestConverterCore::pairsAcrossTheTopBit()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(quint64, plain);
    QFETCH(quint64, inverted);
    const Pair p = pairFrom(row, text);
    QCOMPARE(p.plain, plain);
    QCOMPARE(p.inverted, inverted);
    // Flipping the same eight bits twice restores the value, whatever the top bits hold.
    QCOMPARE(invert(invert(p.plain)), p.plain);
}

void TestConverterCore::fillHex_data()
{
    QTest::addColumn<qint32>("value");
    QTest::addColumn<qint32>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("zero") << 0 << 1 << QByteArray("00");
    QTest::newRow("below 16") << 15 << 1 << QByteArray("0F");
    QTest::newRow("255") << 255 << 1 << QByteArray("FF");
    // The byte count sets a minimum width of two digits per byte and never cuts a longer result:
    // 256 needs three digits.
    QTest::newRow("longer not cut") << 256 << 1 << QByteArray("100");
    QTest::newRow("four bytes") << 1 << 4 << QByteArray("00000001");
    // With a width of zero or less there is no padding, only the uppercase hex digits of the
    // value.
    QTest::newRow("no bytes") << 10 << 0 << QByteArray("A");
    QTest::newRow("negative width") << 10 << -3 << QByteArray("A");
    // A negative qint32 is written as its 32-bit two's complement, eight digits, even though one
    // byte was asked for.
    QTest::newRow("minus one") << -1 << 1 << QByteArray("FFFFFFFF");
}

void TestConverterCore::fillHex()
{
    QFETCH(qint32, value);
    QFETCH(qint32, bytes);
    QFETCH(QByteArray, text);
    QCOMPARE(BinDecHex::fillHex(value, bytes), text);
}

void TestConverterCore::codes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("codes");
    QTest::addColumn<QByteArray>("inverted");
    QTest::newRow("empty") << QString() << QByteArray() << QByteArray();
    // 'A' is 0x41 and '1' is 0x31; each code byte XOR 0xFF gives BE and CE.
    QTest::newRow("A1") << "A1" << QByteArray("4131") << QByteArray("BECE");
    // The explicit length keeps the leading NUL, which would otherwise end the string at once.
    QTest::newRow("control and DEL") << QString::fromLatin1("\x00\x0A\x7F", 3) << QByteArray("000A7F")
                                     << QByteArray("FFF580");
    // The text is turned into its UTF-8 bytes before the codes are taken, so one character can
    // give several code bytes.
    QTest::newRow("e acute, two bytes") << QString::fromUtf8("\u00E9") << QByteArray("C3A9") << QByteArray("3C56");
    QTest::newRow("euro, three bytes") << QString::fromUtf8("a\u20ACb") << QByteArray("61E282AC62")
                                       << QByteArray("9E1D7D539D");
    QTest::newRow("emoji, four bytes") << QString::fromUtf8("\U0001F600") << QByteArray("F09F9880")
                                       << QByteArray("0F60677F");
}

void TestConverterCore::codes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, codes);
    QFETCH(QByteArray, inverted);
    const Codes c = codesOf(textBytes(text));
    QCOMPARE(c.codes, codes);
    QCOMPARE(c.inverted, inverted);
}

void TestConverterCore::convertKeepsSourceAndEmptiesOthers()
{
    Fields in;
    // Each row gets a distinct old value so the checks can tell a kept row from an emptied or
    // recomputed one.
    for (int i = 0; i < kRowCount; ++i)
        in[i] = QStringLiteral("old %1").arg(i);

    // The source row keeps its text exactly as typed, leading blank and trailing junk included.
    in[Bin] = QStringLiteral(" 0010x");
    Fields out = convert(Bin, in);
    QCOMPARE(out[Bin], QStringLiteral(" 0010x"));
    QCOMPARE(out[Dec], QStringLiteral("2"));
    // Rows that the conversion does not fill are cleared, not left with their old text.
    QCOMPARE(out[Ascii], QString());

    in[Ascii] = QStringLiteral("A1");
    out = convert(Ascii, in);
    // Converting from the text row fills only its two code rows and empties the first four rows,
    // including the Bin row that held text before.
    const Fields expected{
        QString(),           QString(), QString(), QString(), QStringLiteral("4131"), QStringLiteral("BECE"),
        QStringLiteral("A1")};
    QCOMPARE(out, expected);

    // A row outside the window changes nothing.
    QCOMPARE(convert(7, in), in);
    // With seven rows, 7 is one past the last, and -1 is below the first; either returns the input
    // unchanged.
    QCOMPARE(convert(-1, in), in);
}

QTEST_GUILESS_MAIN(TestConverterCore)
#include "tst_converter_core.moc"
