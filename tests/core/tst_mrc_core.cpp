// The MR-C3024 window's logic without widgets: the wire table's reply
// lengths, MOVE lines, the base fields, templates, the hex dump, the
// calculator and the port line.

#include "app/Module1.h"
#include "prefs/TerminalPreferClass.h"
#include "support/TestSupport.h"
#include "controller/MrcWire.h"
#include "windows/mrc/core/TestWindowLogic.h"

#include <QTest>

using namespace TestWindowLogic;

// Qt Test runs each private slot as a test; a slot ending in _data fills a table whose rows the
// slot of the same name reads one at a time through QFETCH.
class TestMrcCore : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every other slot, so each test sees Module1::gEOM set to a carriage return.
    void initTestCase() { Module1::gEOM = "\r"; }
    void wireTableIsConsistent();
    void expectedReply_data();
    void expectedReply();
    void everyTemplateIsKnownToTheWire();
    void moveLine_data();
    void moveLine();
    void readField_data();
    void readField();
    void templateData_data();
    void templateData();
    void hexDump_data();
    void hexDump();
    void calculator_data();
    void calculator();
    void portLine_data();
    void portLine();
};

// Walks the command table once: a repeated code fails with that code printed in hex, and find must
// return the address of the very entry being iterated, so lookup and iteration use one and the
// same table.
void TestMrcCore::wireTableIsConsistent()
{
    QSet<int> codes;
    for (const MrcWire::Command &c : MrcWire::commands()) {
        QVERIFY2(!codes.contains(c.code), qPrintable(QString::number(c.code, 16)));
        codes.insert(c.code);
        QCOMPARE(MrcWire::find(c.code), &c);
    }
    // Codes 0x00 and 0x41 are expected to be absent from the table, so find gives nullptr for
    // them.
    QCOMPARE(MrcWire::find(0x00), nullptr);
    QCOMPARE(MrcWire::find(0x41), nullptr);
}

// Each row pairs a request byte string with the reply length the wire expects; -1 marks a request
// cut short or starting with a code not in the table, and replies of successive requests add up,
// e.g. "move then read" gives 0 for the move plus 1 for D2.
void TestMrcCore::expectedReply_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("reply");
    // The trailing blank in the hex text must not disturb parsing: the two four-byte F2 requests
    // give a total reply of 2.
    QTest::newRow("the data field at start") << Module1::HexStrToAscStr("F2 0E 00 00 F2 0F 00 00 ") << 2;
    QTest::newRow("group read") << Module1::HexStrToAscStr("D8 00 00 00 00 00 00") << 6;
    // The byte after EB 00 is a count: 03 means three value bytes follow, and a whole move expects
    // no reply bytes.
    QTest::newRow("move of 3") << Module1::HexStrToAscStr("EB 00 03 10 20 30") << 0;
    QTest::newRow("move then read") << Module1::HexStrToAscStr("EB 00 01 10 D2 00 00") << 1;
    // The count promises three values but only one byte follows, so the request is incomplete and
    // gives -1.
    QTest::newRow("move cut short") << Module1::HexStrToAscStr("EB 00 03 10") << -1;
    QTest::newRow("move without count") << Module1::HexStrToAscStr("EB 00") << -1;
    QTest::newRow("read cut short") << Module1::HexStrToAscStr("F7 01") << -1;
    QTest::newRow("unknown byte") << Module1::HexStrToAscStr("41") << -1;
    QTest::newRow("stop run reset") << Module1::HexStrToAscStr("FA FB FC") << 0;
    // Three three-byte requests that together expect 3 reply bytes.
    QTest::newRow("inputs") << Module1::HexStrToAscStr("E0 01 00 E1 02 00 E2 03 00") << 3;
}

void TestMrcCore::expectedReply()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, reply);
    QCOMPARE(MrcWire::expectedReply(bytes), reply);
}

void TestMrcCore::everyTemplateIsKnownToTheWire()
{
    // Each template with its letter groups typed over as 01 (the move's
    // count then matches its six angles) is a whole request of the table.
    for (const QString &row : templateRows()) {
        // Rows whose data is empty, such as rows 6 and 32, have nothing to send and are skipped.
        QString data = TestWindowLogic::templateData(row);
        if (data.isEmpty())
            continue;
        if (data.startsWith("EB"))
            data.replace("Nm", "06");
        // Matches a whole-word pair of one upper and one lower case letter, such as Lo, Hi, No or
        // An; hex pairs like FB are both upper case and stay as they are. Being static, it is
        // built only once.
        static const QRegularExpression letters(QStringLiteral("\\b[A-Z][a-z]\\b"));
        data.replace(letters, QStringLiteral("01"));
        QVERIFY2(MrcWire::expectedReply(Module1::HexStrToAscStr(data.toLatin1())) >= 0, qPrintable(row));
    }
}

// Rows are consistent with first being count times the group letter's place from A: G6B gives 6
// (6×1), G8D gives 24 (8×3), G6E gives 24 (6×4); G12, G16 and G24 carry no letter and start at 0.
// Values are the text after the first comma, or the whole line when there is no comma.
void TestMrcCore::moveLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("first"); // -1: no group
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("values");
    QTest::newRow("example") << QByteArray("MOVE G6B,190,  10, 75, 100, 100, 100") << 6 << 6
                             << QByteArray("190,  10, 75, 100, 100, 100");
    QTest::newRow("no comma") << QByteArray("MOVE G8A") << 0 << 8 << QByteArray("MOVE G8A");
    QTest::newRow("G8D") << QByteArray("MOVE G8D,1") << 24 << 8 << QByteArray("1");
    QTest::newRow("G6E") << QByteArray("MOVE G6E,1") << 24 << 6 << QByteArray("1");
    QTest::newRow("G12") << QByteArray("MOVE G12,") << 0 << 12 << QByteArray();
    QTest::newRow("G16") << QByteArray("MOVE G16,5") << 0 << 16 << QByteArray("5");
    QTest::newRow("G24") << QByteArray("MOVE G24,5,6") << 0 << 24 << QByteArray("5,6");
    // The rejected rows: a blank before the comma, a leading blank, group size 7, lower case and
    // an empty line give no result.
    QTest::newRow("blank before comma") << QByteArray("MOVE G6A ,1") << -1 << 0 << QByteArray();
    QTest::newRow("leading blank") << QByteArray(" MOVE G6A,1") << -1 << 0 << QByteArray();
    QTest::newRow("G7A") << QByteArray("MOVE G7A,1") << -1 << 0 << QByteArray();
    QTest::newRow("lower case") << QByteArray("move g6a,1") << -1 << 0 << QByteArray();
    QTest::newRow("empty") << QByteArray() << -1 << 0 << QByteArray();
}

void TestMrcCore::moveLine()
{
    QFETCH(QByteArray, line);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QByteArray, values);
    const auto m = readMoveLine(line);
    // A result must exist exactly when the row's first is 0 or more; only then are its fields
    // compared.
    QCOMPARE(m.has_value(), first >= 0);
    if (m) {
        QCOMPARE(m->first, first);
        QCOMPARE(m->count, count);
        QCOMPARE(m->values, values);
    }
}

// readField parses text in the base named by the caption; text that is not a number gives 0, "2.5"
// as Dec gives 2, and FFFFFFFF as Hex gives -1, so the value ends up as a signed 32-bit int.
void TestMrcCore::readField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("value");
    QTest::newRow("hex 10") << "10"
                            << "Hex" << 16;
    QTest::newRow("bin 101") << "101"
                             << "Bin" << 5;
    QTest::newRow("oct 17") << "17"
                            << "Oct" << 15;
    QTest::newRow("dec 10") << "10"
                            << "Dec" << 10;
    QTest::newRow("dec abc") << "abc"
                             << "Dec" << 0;
    QTest::newRow("hex FFFFFFFF") << "FFFFFFFF"
                                  << "Hex" << -1;
    QTest::newRow("dec 2.5") << "2.5"
                             << "Dec" << 2;
    QTest::newRow("dec negative") << "-3"
                                  << "Dec" << -3;
}

void TestMrcCore::readField()
{
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QFETCH(int, value);
    QCOMPARE(TestWindowLogic::readField(text, caption), value);
}

void TestMrcCore::templateData_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("data");
    QTest::newRow("0") << 0 << "F2 Lo Hi 00";
    QTest::newRow("2") << 2 << "F7 Lo Hi 00";
    QTest::newRow("6 empty") << 6 << "";
    QTest::newRow("15 trailing blank") << 15 << "D7 00 00 00 00 00 00 ";
    QTest::newRow("20") << 20 << "EB No Nm An An An An An An";
    QTest::newRow("31") << 31 << "FB";
    QTest::newRow("32 Reset FC") << 32 << "";
}

void TestMrcCore::templateData()
{
    QFETCH(int, row);
    QFETCH(QString, data);
    // The template table holds 33 rows, indexed 0 to 32.
    QCOMPARE(templateRows().size(), 33);
    QCOMPARE(TestWindowLogic::templateData(templateRows().at(row)), data);
    // "a = b = c" yields "b", so only the field between the first and second "=" is returned.
    QCOMPARE(TestWindowLogic::templateData("a = b = c"), QString("b"));
}

// resultDump starts with the given separator and puts eight bytes per line, split into two groups
// of four by a double blank; ten bytes give 00 to 07 on one line and FE FF on the next, and no
// bytes give just the separator.
void TestMrcCore::hexDump_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("dump");
    QTest::newRow("none") << QByteArray() << QByteArray("\r");
    QTest::newRow("one") << QByteArray("\x0A") << QByteArray("\r0A");
    QTest::newRow("five") << QByteArray("ABCDE") << QByteArray("\r41 42 43 44  45");
    QTest::newRow("ten") << QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\xFE\xFF", 10)
                         << QByteArray("\r00 01 02 03  04 05 06 07\rFE FF");
    QTest::newRow("sixteen") << QByteArray(16, 'a')
                             << QByteArray("\r61 61 61 61  61 61 61 61\r61 61 61 61  61 61 61 61");
}

void TestMrcCore::hexDump()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, dump);
    QCOMPARE(resultDump(bytes, "\r"), dump);
    // With two bytes per line, "abc" traces to ">61-+62" for the first line, then "|" and ">63"
    // for the byte left over.
    QCOMPARE(TestWindowLogic::hexDump("abc", 2, 1, ">", "|", "-", "+"), QByteArray(">61-+62|>63"));
}

// decToHex keeps only the low byte as two upper case hex digits: 256 gives 00, 1000 = 3×256 + 232
// gives E8, and -1 gives FF; empty or non-numeric text gives 00, "&hFF" is read as hex, and an
// over-long number gives FF.
void TestMrcCore::calculator_data()
{
    QTest::addColumn<QString>("dec");
    QTest::addColumn<QString>("hex");
    QTest::newRow("65") << "65"
                        << "41";
    QTest::newRow("10") << "10"
                        << "0A";
    QTest::newRow("255") << "255"
                         << "FF";
    QTest::newRow("0") << "0"
                       << "00";
    QTest::newRow("empty") << ""
                           << "00";
    QTest::newRow("abc") << "abc"
                         << "00";
    QTest::newRow("&hFF") << "&hFF"
                          << "FF";
    QTest::newRow("256 low byte") << "256"
                                  << "00";
    QTest::newRow("-1 low byte") << "-1"
                                 << "FF";
    QTest::newRow("1000 low byte") << "1000"
                                   << "E8";
    QTest::newRow("huge") << "99999999999999999999999"
                          << "FF";
}

void TestMrcCore::calculator()
{
    QFETCH(QString, dec);
    QFETCH(QString, hex);
    QCOMPARE(decToHex(dec), hex);
    // hexToDec reads the text as a signed 32-bit value, so FFFFFFFF gives -1, while empty or
    // non-hex text gives "0".
    QCOMPARE(hexToDec("FF"), QString("255"));
    QCOMPARE(hexToDec("1F"), QString("31"));
    QCOMPARE(hexToDec(""), QString("0"));
    QCOMPARE(hexToDec("zz"), QString("0"));
    QCOMPARE(hexToDec("FFFFFFFF"), QString("-1"));
}

// saved says whether a port is stored in the preferences; type 1 appends " / Wirelessly", type 2 "
// / BlueSMiRF", and any other type shows the bare port name. Without a stored port the line is
// empty even for type 1.
void TestMrcCore::portLine_data()
{
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("line");
    QTest::newRow("none") << false << 1 << "";
    QTest::newRow("direct") << true << 0 << "ttyUSB0";
    QTest::newRow("wireless") << true << 1 << "ttyUSB0 / Wirelessly";
    QTest::newRow("bluesmirf") << true << 2 << "ttyUSB0 / BlueSMiRF";
    QTest::newRow("other") << true << 7 << "ttyUSB0";
}

void TestMrcCore::portLine()
{
    QFETCH(bool, saved);
    QFETCH(int, type);
    QFETCH(QString, line);
    kt::test::FreshHome home;
    TerminalPreferClass pref(QStringLiteral("KestroTerminal"), QString());
    if (saved) {
        SerialPortInfo p;
        p.mName = "ttyUSB0";
        pref.mPortInfo = p;
    }
    pref.mConnectType = type;
    QCOMPARE(TestWindowLogic::portLine(&pref), line);
    // A null preferences pointer must give an empty line rather than be dereferenced.
    QCOMPARE(TestWindowLogic::portLine(nullptr), QString());
}

// Runs the tests under a QCoreApplication with no GUI; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestMrcCore)
#include "tst_mrc_core.moc"
