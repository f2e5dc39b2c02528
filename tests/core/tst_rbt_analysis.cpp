// The RBT-001 packet analyser and its field layouts: the header and command
// lookup, every layout decoded from a logged packet's hex text, and the
// shipped command table against the layouts.
#include <QtTest>

#include "support/TestSupport.h"
#include "base/Resources.h"
#include "rbt_tables/RbtModule.h"
#include "windows/rbt/core/RbtAnalyzer.h"
#include "windows/rbt/core/RbtLayouts.h"

#include <QSet>
#include <QTemporaryDir>

using namespace RbtTerm;

using Commands = QList<std::shared_ptr<RbtCmdClass>>;

namespace {

// Fixture folder for these tests, under the KT_TEST_DATA path that the build supplies.
const QString kData = QStringLiteral(KT_TEST_DATA "/rbt");

// Every line, including the last one, ends with CR LF, as the decoded text does.
QByteArray lines(std::initializer_list<const char *> ls)
{
    QByteArray out;
    for (const char *l : ls)
        out += QByteArray(l) + "\r\n";
    return out;
}

qint32 typeCode(const QByteArray &name)
{
    return RbtModule::RbtTypeStrToVal(name);
}

// Builds one record for a table the test makes itself. Description and note default to empty.
std::shared_ptr<RbtCmdClass> command(qint32 type, const char *name, qint32 opcode, const char *description = "",
                                     const char *note = "")
{
    auto c = std::make_shared<RbtCmdClass>();
    c->mType = type;
    c->mName = name;
    c->mOpcode = opcode;
    c->mDescription = description;
    c->mNote = note;
    return c;
}

// A made-up command table for the analyser's frame.
Commands testCommands()
{
    // The null entries at both ends must be skipped by the lookup. READ_RSSI and DUPLICATE share
    // type 0x43 and opcode 0x20, so the row for them shows which one wins. BAD_OPCODE has opcode
    // -1 and TYPELESS has type 0.
    return {
        nullptr,
        command(0x52, "GAP_INQUIRY", 0x00, "Inquiry", "N1\r"),
        command(0x72, "RESPONSE_X", 0x05, "Resp"),
        command(0x52, "NO_LAYOUT_REQ", 0x3A, "D", "N"),
        command(0, "TYPELESS", 0x07, "T", "t"),
        command(0x43, "READ_RSSI", 0x20, "first"),
        command(0x43, "DUPLICATE", 0x20, "second"),
        command(0x69, "BAD_OPCODE", -1),
        command(0x43, "SDAP_SERVICE_SEARCH", 0x36),
        command(0x69, "SDAP_CONNECTION_LOST", 0x34),
        nullptr,
    };
}

// One case of the decoded-data fixture.
struct Case {
    // The type label, such as "REQ", that typeCode turns into a type value.
    QByteArray type;
    QByteArray name;
    // Hex text of the data, with the words of the fixture line joined without spaces.
    QByteArray data;
    // The decoded text expected, with each line ending in CR LF.
    QByteArray expected;
};

// A line starting with "== " opens a case: its type, its name, then hex words that are joined into
// one string. Each following "| " line adds its text, without the prefix, to the last case opened.
// Other lines, and "|" lines before the first case, are ignored. A missing file gives no cases,
// which the size check in everyLayout_data reports.
QList<Case> readCases()
{
    QFile f(kData + QStringLiteral("/decoded.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<Case> cases;
    for (QByteArray line : f.readAll().split('\n')) {
        if (line.startsWith("== ")) {
            const QList<QByteArray> parts = line.mid(3).split(' ');
            Case c{parts.value(0), parts.value(1), QByteArray(), QByteArray()};
            for (qsizetype i = 2; i < parts.size(); ++i)
                c.data += parts.at(i);
            cases += c;
        } else if (line.startsWith("|") && !cases.isEmpty()) {
            cases.last().expected += line.mid(2) + "\r\n";
        }
    }
    return cases;
}

// The packet a module would send: the record's type and opcode, the data.
QByteArray packetHex(const RbtCmdClass &c, const QByteArray &data)
{
    // Two hex characters make one byte, so n is the byte count of the data.
    const qint32 n = qint32(data.size() / 2);
    // The packet is the start byte 02, the type, the opcode, a two-byte length, 00 in the place
    // the analyser reads as the checksum, the data and the end byte 03.
    return "02" + RbtModule::ValToHex(c.mType, 1, true) + RbtModule::ValToHex(c.mOpcode, 1, true)
        + RbtModule::ValToHex(n, 2, true) + "00" + data + "03";
}

// Loads the command and opcode tables from `commandsFrom` and the status
// and ACL texts from `textsFrom`, through a folder of their own.
bool loadTables(QTemporaryDir &dir, const QString &commandsFrom, const QString &textsFrom)
{
    // The command and opcode tables come from one folder and the status and ACL texts from
    // another, so the shipped commands can be tested with status texts of the test's own.
    for (const char *name : {"RbtCmdRef2.txt", "RbtOpcode.txt"}) {
        if (!QFile::copy(commandsFrom + '/' + name, dir.filePath(name)))
            return false;
    }
    for (const char *name : {"RbtGenericErrorCodes.txt", "RbtACLErrorCodes.txt"}) {
        if (!QFile::copy(textsFrom + '/' + name, dir.filePath(name)))
            return false;
    }
    kt::setResourcesFolderForTesting(dir.path());
    // The reset drops the tables loaded before, so that the load that follows reads only these
    // files.
    RbtModule::resetTablesForTesting();
    RbtModule::RbtCmdLoad2();
    // The load counts as a success only when the table holds more than a single entry.
    return RbtModule::gRbtCmd.size() > 1;
}

// Returns the first record that matches the type and the exact, case-sensitive name, skipping null
// entries. Returns nullptr when there is none.
std::shared_ptr<RbtCmdClass> byName(qint32 type, const QByteArray &name)
{
    for (const auto &c : std::as_const(RbtModule::gRbtCmd)) {
        if (c && c->mType == type && c->mName == name)
            return c;
    }
    return nullptr;
}

} // namespace

class TestRbtAnalysis : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void frame_data();
    void frame();
    void layoutEdges_data();
    void layoutEdges();
    void everyLayout_data();
    void everyLayout();
    void fixtureCoversEveryLayout();
    void shippedTablesReachEveryLayout();

private:
    // Holds the copied tables for the whole run and is removed with the test object.
    QTemporaryDir mDir;
};

void TestRbtAnalysis::initTestCase()
{
    QVERIFY(mDir.isValid());
    // The shipped command and opcode tables, with status and ACL texts of
    // the test's own.
    QVERIFY(loadTables(mDir, kt::test::sourceResources(), kData));
    // Status code 0 comes from the test's own texts, which confirms that they were the ones
    // loaded.
    QCOMPARE(RbtModule::gRbtGnrErr.value(0), QByteArray("Success"));
}

void TestRbtAnalysis::cleanupTestCase()
{
    // Restores the default resources folder and clears the tables, so code that runs later does
    // not see the test's copies.
    kt::setResourcesFolderForTesting(QString());
    RbtModule::resetTablesForTesting();
}

void TestRbtAnalysis::frame_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<QByteArray>("type"); // "-" when the type label keeps its text
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("length");
    QTest::addColumn<QByteArray>("checksum");
    QTest::addColumn<QByteArray>("note");
    QTest::addColumn<QByteArray>("data");
    // Columns beyond "matched" are not read for rows that do not match, so they are left empty.
    const QByteArray none;

    QTest::newRow("empty input") << none << false << none << none << none << none << none << none;
    // 02 is the start, 52 the type, 00 the opcode, 0300 the length 3 with the low byte first, A7
    // the checksum, 300A00 the data and 03 the end. 0x30 = 48, and 48 × 1.28 gives 61.44 s; 0x0A
    // gives 10 responses. The note follows the description after CR LF, kept as it is.
    QTest::newRow("request with layout") << QByteArray("0252000300A7300A0003") << true << QByteArray("Request (0x52)")
                                         << QByteArray("GAP_INQUIRY") << QByteArray("3") << QByteArray("0xA7")
                                         << QByteArray("Inquiry\r\nN1\r")
                                         << lines({"Duration of inquiry: 61.44s", "Maximum number of responses : 10",
                                                   "Mode: General Inquiry"});
    // Responses have no layout, so the data is shown as its raw hex.
    QTest::newRow("response: raw data") << QByteArray("027205020011ABCD03") << true << QByteArray("Response (0x72)")
                                        << QByteArray("RESPONSE_X") << QByteArray("2") << QByteArray("0x11")
                                        << QByteArray("Resp\r\n") << QByteArray("ABCD");
    // The lower-case "3a" still matches opcode 0x3A. The checksum "zz" is copied as text without
    // being checked, and the data keeps its case.
    QTest::newRow("request without layout, lower case")
        << QByteArray("02523a0100zzAb03") << true << QByteArray("Request (0x52)") << QByteArray("NO_LAYOUT_REQ")
        << QByteArray("1") << QByteArray("0xzz") << QByteArray("D\r\nN") << QByteArray("Ab");
    // A record of type 0 matches, but no type label is set, so the row expects "-".
    QTest::newRow("record of no type") << QByteArray("02000700000003") << true << QByteArray("-")
                                       << QByteArray("TYPELESS") << QByteArray("0") << QByteArray("0x00")
                                       << QByteArray("T\r\nt") << QByteArray();
    // Two records share this type and opcode. The one earlier in the list wins.
    QTest::newRow("lower index wins") << QByteArray("024320020000000103") << true << QByteArray("Confirm (0x43)")
                                      << QByteArray("READ_RSSI") << QByteArray("2") << QByteArray("0x00")
                                      << QByteArray("first\r\n") << lines({"Status: Success", "RSSI: 0x01: Too High"});
    // An opcode of -1 never equals a byte read from a packet, so "FF" finds nothing.
    QTest::newRow("opcode -1 never matches")
        << QByteArray("0269FF00000003") << false << none << none << none << none << none << none;
    QTest::newRow("unknown type") << QByteArray("0299050000000003") << false << none << none << none << none << none
                                  << none;
    // 00 01 read with the low byte first is 256. That is more than the packet holds, so the data
    // runs to the end, including the 03 end byte.
    QTest::newRow("length 00 01 is 256") << QByteArray("027205000100ABCD03") << true << QByteArray("Response (0x72)")
                                         << QByteArray("RESPONSE_X") << QByteArray("256") << QByteArray("0x00")
                                         << QByteArray("Resp\r\n") << QByteArray("ABCD03");
    // With a length of 3 but only two data bytes, the third byte taken is the end byte.
    QTest::newRow("length past the data takes the end byte")
        << QByteArray("027205030011ABCD03") << true << QByteArray("Response (0x72)") << QByteArray("RESPONSE_X")
        << QByteArray("3") << QByteArray("0x11") << QByteArray("Resp\r\n") << QByteArray("ABCD03");
    // A length of 1 keeps only the first data byte.
    QTest::newRow("length short of the data cuts it")
        << QByteArray("027205010011ABCD03") << true << QByteArray("Response (0x72)") << QByteArray("RESPONSE_X")
        << QByteArray("1") << QByteArray("0x11") << QByteArray("Resp\r\n") << QByteArray("AB");
    // With an empty note, the note text is just the CR LF after the empty description.
    QTest::newRow("layout with no data, empty note")
        << QByteArray("02433600000003") << true << QByteArray("Confirm (0x43)") << QByteArray("SDAP_SERVICE_SEARCH")
        << QByteArray("0") << QByteArray("0x00") << QByteArray("\r\n") << lines({"Status: Success", "Result : "});
    QTest::newRow("indication without layout")
        << QByteArray("0269340100000503") << true << QByteArray("Indication (0x69)")
        << QByteArray("SDAP_CONNECTION_LOST") << QByteArray("1") << QByteArray("0x00") << QByteArray("\r\n")
        << QByteArray("05");
    // Fields missing from a short header are left empty. Only "0x" remains of the checksum, and
    // the layout decodes missing bytes as zeros or as empty fields.
    QTest::newRow("header cut short") << QByteArray("0252") << true << QByteArray("Request (0x52)")
                                      << QByteArray("GAP_INQUIRY") << QByteArray("0") << QByteArray("0x")
                                      << QByteArray("Inquiry\r\nN1\r")
                                      << lines({"Duration of inquiry: 0.00s",
                                                "Maximum number of responses : ", "Mode: General Inquiry"});
}

void TestRbtAnalysis::frame()
{
    QFETCH(QByteArray, hex);
    QFETCH(bool, matched);
    // The analyser gets the test's own command list here, not the loaded table.
    const std::optional<Analysis> a = AnalizeRbtPacket(hex, testCommands());
    QCOMPARE(a.has_value(), matched);
    if (!matched)
        return;
    QFETCH(QByteArray, type);
    // A missing type label reads as "-", matching the rows where the label keeps its text.
    QCOMPARE(a->packetType.value_or("-"), type);
    QTEST(a->opcode, "name");
    QTEST(a->dataLength, "length");
    QTEST(a->checksum, "checksum");
    QTEST(a->note, "note");
    QTEST(a->packetData, "data");
}

void TestRbtAnalysis::layoutEdges_data()
{
    QTest::addColumn<qint32>("type");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("hasLayout");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("inquiry 0") << 0x52 << QByteArray("GAP_INQUIRY") << QByteArray("00") << true
                               << lines({"Duration of inquiry: 0.00s",
                                         "Maximum number of responses : ", "Mode: General Inquiry"});
    // FF gives 255 × 1.28 = 326.40 s. A mode byte of 01 selects the limited inquiry line.
    QTest::newRow("inquiry FF") << 0x52 << QByteArray("GAP_INQUIRY") << QByteArray("FF0101") << true
                                << lines({"Duration of inquiry: 326.40s", "Maximum number of responses : 1",
                                          "Limited Inquiry"});
    // The count byte 0x0A asks for 10 characters, but only "AB" is there, so the name stops at the
    // end of the data.
    QTest::newRow("name count past the data")
        << 0x52 << QByteArray("GAP_WRITE_LOCAL_NAME") << QByteArray("0A4142") << true << lines({"Name: AB"});
    const QByteArray payload = QByteArray("xyz").repeated(100);
    // 05 01 read with the low byte first is 0x0105 = 261, so only the first 261 of the 300 payload
    // bytes are shown.
    QTest::newRow("send data: 05 01 is 261 bytes")
        << 0x52 << QByteArray("SPP_SEND_DATA") << QByteArray("00010501" + payload.toHex()) << true
        << QByteArray("Status: Success\r\nLocal RFCOMM port : 1\r\nPayload Data: " + payload.left(261) + "\r\n");
    QTest::newRow("search: attributes after the pattern")
        << 0x52 << QByteArray("SDAP_SERVICE_SEARCH") << QByteArray("02AAAA01BBCC") << true
        << lines({"Search Pattern Length : 2", "SearchPattern : AAAA", "Attributes Pattern Length : 1",
                  "Search Pattern : BB"});
    QTest::newRow("known request, no data") << 0x52 << QByteArray("SPP_ESTABLISH_LINK") << QByteArray() << true
                                            << lines({"Local RFCOMM port : ", "BDA : ", "Remote RFCOMM port : "});
    // The four port bytes are read with the low byte first, so 01000000 is port 1.
    QTest::newRow("ports to open low byte first")
        << 0x52 << QByteArray("SET_PORTS_TO_OPEN") << QByteArray("01000000") << true << lines({"PORTS_TO_OPEN: 1, "});
    // The Xon and Xoff bytes are printed as the characters themselves, not as hex.
    QTest::newRow("port config: Xon as characters")
        << 0x52 << QByteArray("SPP_SET_PORT_CONFIG") << QByteArray("00FF40401113") << true
        << QByteArray("Local RFCOMM port : 0\r\nBaudrate :\r\n"
                      "Data Bits: 5 bits\r\nStop Bits: 1\r\nParity: No parity\r\n"
                      "ParityType: ODD\r\n"
                      "Xon/Xoff On Input: Disable\r\nXon/Xoff On Output: Disable\r\n"
                      "RTR On Input: Disable\r\nRTR On Output: Disable\r\n"
                      "RTC On Input: Disable\r\nRTC On Output: Disable\r\n"
                      "Xon Char: \x11\r\nXoff Char: \x13\r\n");
    // 00 01 is 256, more than the four bytes that follow, so the payload shows only those four.
    QTest::newRow("incoming data 00 01 is 256") << 0x69 << QByteArray("SPP_INCOMING_DATA")
                                                << QByteArray("010001"
                                                              "41424344")
                                                << true << lines({"Local RFCOMM port : 1", "Payload Data: ABCD"});
    // Byte 0x80 is kept as the single byte it is, not converted to another encoding.
    QTest::newRow("incoming data, Latin-1") << 0x69 << QByteArray("SPP_INCOMING_DATA") << QByteArray("0102004180")
                                            << true << QByteArray("Local RFCOMM port : 1\r\nPayload Data: A\x80\r\n");
    QTest::newRow("version of length 0") << 0x69 << QByteArray("DEVICE_READY") << QByteArray("00") << true
                                         << lines({"version: "});
    QTest::newRow("link released: port from byte 6")
        << 0x69 << QByteArray("SPP_LINK_RELEASED") << QByteArray("03AABBCCDDEE09") << true
        << lines({"Reason: 0x03 RFCR_DLC_DISC_LOWER_LAYER Lower layer "
                  "(e.g. L2CAP) has disconnected the DLC.",
                  "Local RFCOMM port : 9"});
    // The ACL code lies past the six BDA bytes, so its field is empty.
    QTest::newRow("ACL code beyond the data") << 0x69 << QByteArray("GAP_ACL_ESTABLISHED") << QByteArray("112233445566")
                                              << true << lines({"BDA : 112233445566", "ACL Error: "});
    QTest::newRow("power save: text from byte 7")
        << 0x69 << QByteArray("GAP_POWER_SAVE_MODE_CHANGED") << QByteArray("0111223344556603FF") << true
        << lines({"Status: Failure 1", "BDA : 112233445566", "0x03 = Park mode (Park mode entered)"});
    QTest::newRow("no paired devices") << 0x43 << QByteArray("LIST_PAIRED_DEVICES") << QByteArray("0000") << true
                                       << lines({"Status: Success"});
    // The count 3 asks for three devices, but only one BDA is sent, so the two missing ones print
    // empty.
    QTest::newRow("more paired devices than sent")
        << 0x43 << QByteArray("LIST_PAIRED_DEVICES") << QByteArray("0003112233445566") << true
        << lines({"Status: Success", "BDA : 112233445566", "BDA : ", "BDA : "});
    QTest::newRow("browse record missing")
        << 0x43 << QByteArray("SDAP_SERVICE_BROWSE") << QByteArray("0001") << true
        << lines({"Status: Success", "Browse GroupID : ", "ServiceID : ", "RFCOMM port# : ", "Service Name: "});
    // A count of FFFF takes whatever data is left.
    QTest::newRow("largest count takes what is left")
        << 0x43 << QByteArray("SDAP_SERVICE_SEARCH") << QByteArray("00FFFF0102") << true
        << lines({"Status: Success", "Result : 0102"});
    // With 255 records announced and none sent, 255 empty record blocks are still printed.
    QTest::newRow("255 browse records, none sent")
        << 0x43 << QByteArray("SDAP_SERVICE_BROWSE") << QByteArray("00FF") << true
        << QByteArray(
               "Status: Success\r\n"
               + lines({"Browse GroupID : ", "ServiceID : ", "RFCOMM port# : ", "Service Name: "}).repeated(255));
    // A count of 2 covers two 4-byte results, so 8 bytes are shown and the trailing 88 is dropped.
    QTest::newRow("service request counts 4-byte results")
        << 0x43 << QByteArray("SDAP_SERVICE_REQUEST")
        << QByteArray("0002"
                      "0011223344556677"
                      "88")
        << true << lines({"Status: Success", "Result : 0011223344556677"});
    QTest::newRow("status only, empty data")
        << 0x43 << QByteArray("SDAP_DISCONNECT") << QByteArray() << true << lines({"Status: Success"});
    QTest::newRow("delete: status is byte 1") << 0x43 << QByteArray("SPP_DELETE_DEFAULT_CON") << QByteArray("0702")
                                              << true << lines({"Index : 7", "Status: Failure 2"});
    // 20 03 read with the low byte first is 0x0320 = 800.
    QTest::newRow("link timeout 20 03 is 800")
        << 0x43 << QByteArray("SPP_GET_LINK_TIMEOUT") << QByteArray("00AABBCCDDEEFF2003") << true
        << lines({"Status: Success", "BDA : AABBCCDDEEFF", "Link Timeout: Valid timeout range (in slots) 800"});
    QTest::newRow("confirm RESET has none") << 0x43 << QByteArray("RESET") << QByteArray("00") << false << QByteArray();
    QTest::newRow("confirm GAP_ENTER_PARK_MODE has none")
        << 0x43 << QByteArray("GAP_ENTER_PARK_MODE") << QByteArray("00") << false << QByteArray();
    QTest::newRow("indication SDAP_CONNECTION_LOST has none")
        << 0x69 << QByteArray("SDAP_CONNECTION_LOST") << QByteArray("00") << false << QByteArray();
    QTest::newRow("double-M name has none")
        << 0x69 << QByteArray("SPP_INCOMMING_LINK_ESTABLISHED") << QByteArray("00") << false << QByteArray();
    QTest::newRow("GAP_LIST_PAIRED_DEVICES has none")
        << 0x43 << QByteArray("GAP_LIST_PAIRED_DEVICES") << QByteArray("00") << false << QByteArray();
    // Layout names are compared with their exact case.
    QTest::newRow("names compare exactly")
        << 0x52 << QByteArray("gap_inquiry") << QByteArray("00") << false << QByteArray();
    QTest::newRow("responses have no layouts")
        << 0x72 << QByteArray("GAP_INQUIRY") << QByteArray("00") << false << QByteArray();
}

void TestRbtAnalysis::layoutEdges()
{
    QFETCH(qint32, type);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, data);
    QFETCH(bool, hasLayout);
    // decodeData returns no value when the type and name have no layout, and the decoded text when
    // they do.
    const std::optional<QByteArray> decoded = decodeData(type, name, data);
    QCOMPARE(decoded.has_value(), hasLayout);
    if (hasLayout)
        QTEST(*decoded, "expected");
}

void TestRbtAnalysis::everyLayout_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");
    const QList<Case> cases = readCases();
    // More than 100 cases must be read, so a fixture that is missing or empty fails here instead
    // of adding no rows.
    QVERIFY(cases.size() > 100);
    for (const Case &c : cases)
        QTest::addRow("%s %s", c.type.constData(), c.name.constData()) << c.type << c.name << c.data << c.expected;
}

void TestRbtAnalysis::everyLayout()
{
    // The packet of the record as the module sends it, logged and analysed
    // against the loaded table: the record is found and its data decoded.
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, data);
    // The record is looked up in the shipped table loaded in initTestCase.
    const std::shared_ptr<RbtCmdClass> record = byName(typeCode(type), name);
    QVERIFY2(record, "no record of that type and name");
    // A record needs a real opcode before a packet for it can be built.
    QVERIFY(record->mOpcode >= 0);
    // Without a command list, the analyser uses the loaded table.
    const std::optional<Analysis> a = AnalizeRbtPacket(packetHex(*record, data));
    QVERIFY(a.has_value());
    QCOMPARE(a->opcode, name);
    // The length the analyser reads back equals the byte count packetHex wrote.
    QCOMPARE(a->dataLength, QByteArray::number(data.size() / 2));
    QTEST(a->packetData, "expected");
}

void TestRbtAnalysis::fixtureCoversEveryLayout()
{
    QSet<QByteArray> inFixture;
    for (const Case &c : readCases())
        inFixture.insert(c.type + ' ' + c.name);
    QSet<QByteArray> laidOut;
    int names = 0;
    for (const char *t : {"REQ", "CFM", "IND"}) {
        for (const Layout &layout : layoutsOf(typeCode(t))) {
            for (const QByteArray &n : layout.names) {
                // The key adds the type label in front, so the same name under two types counts
                // twice.
                laidOut.insert(QByteArray(t) + ' ' + n);
                ++names;
            }
        }
    }
    // The three types have 55, 67 and 15 layout names, 137 in total.
    QCOMPARE(names, 55 + 67 + 15);
    QCOMPARE(laidOut.size(), names); // no name twice within one type
    // The fixture has exactly one case for each layout name of each type, none missing and none
    // extra.
    QCOMPARE(inFixture, laidOut);
}

void TestRbtAnalysis::shippedTablesReachEveryLayout()
{
    QTemporaryDir dir;
    // This time the status and ACL texts come from the shipped resources as well.
    QVERIFY(loadTables(dir, kt::test::sourceResources(), kt::test::sourceResources()));
    const Commands &commands = RbtModule::gRbtCmd;

    // Every layout name has a record of its type with an opcode, and a packet
    // of that type and opcode finds that record.
    for (const char *t : {"REQ", "CFM", "IND"}) {
        const qint32 type = typeCode(t);
        for (const Layout &layout : layoutsOf(type)) {
            for (const QByteArray &n : layout.names) {
                const std::shared_ptr<RbtCmdClass> record = byName(type, n);
                QVERIFY2(record, qPrintable(QByteArray(t) + ' ' + n + " has no record"));
                QVERIFY2(record->mOpcode >= 0, qPrintable(QByteArray(t) + ' ' + n + " has no opcode"));
                // findCommand returns the first record of that type and opcode, so an earlier
                // record with the same pair would hide this one.
                QVERIFY2(findCommand(commands, type, record->mOpcode) == record,
                         qPrintable(QByteArray(t) + ' ' + n + " is hidden by an earlier record"));
            }
        }
    }
    // Every record that has a layout is the one its packets find.
    int withLayout = 0;
    // The walk starts at index 1. Each record of type and name that has a layout must be the one
    // that its own type and opcode find.
    for (qsizetype i = 1; i < commands.size(); ++i) {
        const std::shared_ptr<RbtCmdClass> &c = commands.at(i);
        if (!c || !findLayout(c->mType, c->mName))
            continue;
        ++withLayout;
        QCOMPARE(findCommand(commands, c->mType, c->mOpcode), c);
    }
    // The count must equal the number of layout names, so no two records share a layout.
    QCOMPARE(withLayout, 55 + 67 + 15);

    // A confirm answers the request of the same opcode.
    for (const Layout &layout : layoutsOf(0x43)) {
        for (const QByteArray &n : layout.names) {
            // LIST_PAIRED_DEVICES is the one confirm whose request carries a different name.
            const QByteArray requestName = n == "LIST_PAIRED_DEVICES" ? QByteArray("GAP_LIST_PAIRED_DEVICES") : n;
            const std::shared_ptr<RbtCmdClass> request = byName(0x52, requestName);
            QVERIFY2(request, qPrintable(n + " answers no request"));
            QCOMPARE(byName(0x43, n)->mOpcode, request->mOpcode);
        }
    }
    // The indications whose names no request shares.
    QCOMPARE(byName(0x69, "SPP_INCOMING_LINK_ESTABLISHED")->mOpcode, 0x0C);
    QCOMPARE(byName(0x69, "DEVICE_READY")->mOpcode, 0x25);
    QCOMPARE(byName(0x69, "GAP_DEVICE_FOUND")->mOpcode, 0x01);

    // Every record has its description and a note.
    for (qsizetype i = 1; i < commands.size(); ++i) {
        QVERIFY(!commands.at(i)->mDescription.isEmpty());
        QVERIFY(!commands.at(i)->mNote.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestRbtAnalysis)
#include "tst_rbt_analysis.moc"
