// Number conversions and the two hex codecs.
#include <QtTest>

#include "base/Conversions.h"
#include "app/Module1.h"
#include "rbt_tables/RbtModule.h"

class TestCodec : public QObject {
    Q_OBJECT
private slots:
    void textToNumber_data();
    void textToNumber();
    void numberToText();
    void valToHex_data();
    void valToHex();
    void hexToVal_data();
    void hexToVal();
    void hexToStrAndValStr();
    void everyByteRoundTrips();
    void module1Hex_data();
    void module1Hex();
};

// toUInt64 reads a leading number and stops at the first character that is not a digit of the
// base. &h, &b and &o select hex, binary and octal in either case. Text with no number gives 0.
void TestCodec::textToNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<bool>("overflow");
    QTest::newRow("decimal") << "1234" << quint64(1234) << false;
    QTest::newRow("leading blanks") << "  42" << quint64(42) << false;
    QTest::newRow("partial decimal") << "12ab" << quint64(12) << false;
    QTest::newRow("fraction truncated") << "12.9" << quint64(12) << false;
    QTest::newRow("plus") << "+7" << quint64(7) << false;
    QTest::newRow("minus one") << "-1" << ~quint64(0) << false;
    QTest::newRow("hex") << "&hFF" << quint64(255) << false;
    QTest::newRow("hex lower") << "&Hff" << quint64(255) << false;
    QTest::newRow("hex partial") << "&h1Z" << quint64(1) << false;
    QTest::newRow("hex no digit") << "&hZ1" << quint64(0) << false;
    QTest::newRow("binary") << "&b1011" << quint64(11) << false;
    QTest::newRow("binary stops at 2") << "&b1021" << quint64(2) << false;
    QTest::newRow("octal") << "&o777" << quint64(511) << false;
    QTest::newRow("junk") << "hello" << quint64(0) << false;
    QTest::newRow("empty") << "" << quint64(0) << false;
    QTest::newRow("lone ampersand") << "&" << quint64(0) << false;
    QTest::newRow("unknown prefix") << "&x12" << quint64(0) << false;
    QTest::newRow("2^64-1") << "18446744073709551615" << ~quint64(0) << false;
    // One past 2^64-1 saturates to all ones and sets the overflow flag. By contrast, -1 wraps to
    // all ones without it.
    QTest::newRow("2^64 saturates") << "18446744073709551616" << ~quint64(0) << true;
    QTest::newRow("17 hex digits saturate") << "&h1FFFFFFFFFFFFFFFF" << ~quint64(0) << true;
    QTest::newRow("2^63") << "&h8000000000000000" << (quint64(1) << 63) << false;
}

void TestCodec::textToNumber()
{
    QFETCH(QString, text);
    QFETCH(quint64, value);
    QFETCH(bool, overflow);
    // ov starts opposite to the expected flag, so the check proves toUInt64 writes the flag in
    // both the overflow and the normal case.
    bool ov = !overflow;
    QCOMPARE(Conv::toUInt64(QStringView(text), &ov), value);
    QCOMPARE(ov, overflow);
    // The byte-view overload, called without the flag, must give the same value for the Latin-1
    // text.
    QCOMPARE(Conv::toUInt64(QByteArrayView(text.toLatin1())), value);
}

void TestCodec::numberToText()
{
    QCOMPARE(Conv::hex(0), QByteArray("0"));
    QCOMPARE(Conv::hex(0xabcdef), QByteArray("ABCDEF"));
    QCOMPARE(Conv::hex(~quint64(0)), QByteArray("FFFFFFFFFFFFFFFF"));
    QCOMPARE(Conv::binary(0), QByteArray("0"));
    QCOMPARE(Conv::binary(10), QByteArray("1010"));
    QCOMPARE(Conv::decimal(-12), QByteArray("-12"));
    QCOMPARE(Conv::decimalU(~quint64(0)), QByteArray("18446744073709551615"));
    // hex32 shows the 32-bit pattern of -1, and toInt32 reads &hFFFFFFFF back as -1.
    QCOMPARE(Conv::hex32(-1), QByteArray("FFFFFFFF"));
    QCOMPARE(Conv::toInt32(QByteArrayView("&hFFFFFFFF")), -1);
}

// ValToHex pads to two digits per byte but never cuts. A negative value gives the 8 digits of its
// 32-bit pattern whatever the byte count, and 0x123 in one byte keeps all three digits.
void TestCodec::valToHex_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("5,1") << 5 << 1 << false << QByteArray("05");
    QTest::newRow("0,2") << 0 << 2 << false << QByteArray("0000");
    QTest::newRow("0x102,2") << 0x102 << 2 << false << QByteArray("0102");
    // Reversal swaps byte pairs. For example, 0x12 in 2 bytes is 0012, which reversed gives 1200.
    QTest::newRow("0x102,2 rev") << 0x102 << 2 << true << QByteArray("0201");
    QTest::newRow("0x12,2 rev") << 0x12 << 2 << true << QByteArray("1200");
    QTest::newRow("-1,1") << -1 << 1 << false << QByteArray("FFFFFFFF");
    QTest::newRow("-1,1 rev") << -1 << 1 << true << QByteArray("FFFFFFFF");
    QTest::newRow("0x123,1 not cut") << 0x123 << 1 << false << QByteArray("123");
    // With an odd digit count, pairs are taken from the start: 123 splits into 12 and 3, and
    // reversed gives 312.
    QTest::newRow("0x123,1 rev odd tail") << 0x123 << 1 << true << QByteArray("312");
    QTest::newRow("sum as 4 bytes") << 0x1FE << 4 << false << QByteArray("000001FE");
}

void TestCodec::valToHex()
{
    QFETCH(int, value);
    QFETCH(int, bytes);
    QFETCH(bool, reverse);
    QFETCH(QByteArray, hex);
    QCOMPARE(RbtModule::ValToHex(value, bytes, reverse), hex);
}

// HexToVal reads up to four pairs, with the first as the lowest byte by default. So 0102 is 0x0201
// = 513, FF01 is 0x01FF = 511, and read from the right 0102 is 258.
void TestCodec::hexToVal_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<bool>("fromRight");
    QTest::addColumn<int>("value");
    QTest::newRow("0102") << QByteArray("0102") << false << 513;
    QTest::newRow("FF01") << QByteArray("FF01") << false << 511;
    QTest::newRow("34") << QByteArray("34") << false << 52;
    // The pairs 12 and 3 give 0x12 + 0x03 * 256 = 18 + 768 = 786.
    QTest::newRow("123 odd") << QByteArray("123") << false << 786;
    QTest::newRow("FFFFFFFF") << QByteArray("FFFFFFFF") << false << -1;
    // 0x80 lands in the top byte, so the result is the negative int with only its sign bit set.
    QTest::newRow("00000080") << QByteArray("00000080") << false << int(0x80000000u);
    QTest::newRow("fifth pair ignored") << QByteArray("0100000005") << false << 1;
    QTest::newRow("0102 from right") << QByteArray("0102") << true << 258;
    QTest::newRow("empty") << QByteArray() << false << 0;
    // ZZ is no hex pair and counts as 0, while 01 as the second byte still gives 256.
    QTest::newRow("junk pair") << QByteArray("ZZ01") << false << 256;
}

void TestCodec::hexToVal()
{
    QFETCH(QByteArray, hex);
    QFETCH(bool, fromRight);
    QFETCH(int, value);
    QCOMPARE(RbtModule::HexToVal(hex, fromRight), value);
}

// HexToStr turns each pair into a byte and a lone digit into its own byte. HexToValStr writes each
// byte's decimal value back to back, so 0A0B gives 10 then 11, which is 1011.
void TestCodec::hexToStrAndValStr()
{
    QCOMPARE(RbtModule::HexToStr("41420D"), QByteArray("AB\r"));
    QCOMPARE(RbtModule::HexToStr("8"), QByteArray("\x08"));
    QCOMPARE(RbtModule::HexToStr("C8"), QByteArray("\xC8"));
    QCOMPARE(RbtModule::HexToStr(""), QByteArray());
    QCOMPARE(RbtModule::HexToValStr("0A0B"), QByteArray("1011"));
    QCOMPARE(RbtModule::HexToValStr("FF"), QByteArray("255"));
    QCOMPARE(RbtModule::HexToValStr("00"), QByteArray("0"));
    QCOMPARE(RbtModule::StrToHex(QByteArray("\x00\x0A\xFF", 3)), QByteArray("000AFF"));
    QCOMPARE(RbtModule::StrToHex(QByteArray()), QByteArray());
}

// Encodes all 256 byte values and checks each as two uppercase digits at its offset. It then
// decodes them back through both codecs, including from lowercase text.
void TestCodec::everyByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QByteArray hex = RbtModule::StrToHex(all);
    QCOMPARE(hex.size(), 512);
    for (int b = 0; b < 256; ++b) {
        const QByteArray expect = QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
        QCOMPARE(hex.mid(2 * b, 2), expect);
    }
    QCOMPARE(RbtModule::HexToStr(hex), all);
    QCOMPARE(Module1::HexStr(all), hex);
    QCOMPARE(Module1::HexStrToAscStr(hex), all);
    QCOMPARE(RbtModule::HexToStr(hex.toLower()), all);
}

// HexStrToAscStr drops blanks and line breaks anywhere, even inside a pair, and turns a lone final
// digit into its own byte.
void TestCodec::module1Hex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("template") << QByteArray("F2 0E 00 00 F2 0F 00 00 ")
                              << QByteArray("\xF2\x0E\x00\x00\xF2\x0F\x00\x00", 8);
    QTest::newRow("blank inside pair") << QByteArray("4 1") << QByteArray("\x41");
    QTest::newRow("odd tail") << QByteArray("41 4") << QByteArray("\x41\x04");
    QTest::newRow("crlf between") << QByteArray("41\r\n42") << QByteArray("AB");
    QTest::newRow("lf between") << QByteArray("41\n42") << QByteArray("AB");
    QTest::newRow("cr between") << QByteArray("41\r42") << QByteArray("AB");
    QTest::newRow("junk pair") << QByteArray("ZZ41") << QByteArray("\x00\x41", 2);
    // A tab is not dropped. It pairs with 4 into a byte of 0, and the leftover 1 becomes 0x01.
    QTest::newRow("tab stays") << QByteArray("\t41") << QByteArray("\x00\x01", 2);
}

void TestCodec::module1Hex()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Module1::HexStrToAscStr(text), bytes);
    // These FormatHex and HexStr checks do not depend on the row, so they repeat in every data
    // row.
    QCOMPARE(Module1::FormatHex(5), QByteArray("05"));
    QCOMPARE(Module1::FormatHex(255), QByteArray("FF"));
    QCOMPARE(Module1::HexStr(QByteArray("\x0A\xFF")), QByteArray("0AFF"));
}

QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
