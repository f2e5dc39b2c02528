// The RBT-001 reference tables: the text resources, the loader's parsing of
// blocks, opcodes and status texts, the shipped tables, and where the
// resources folder is found.

#include "base/Resources.h"
#include "rbt_tables/RbtModule.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Checks how RbtModule turns the four table texts found in the resources folder into command
// records, opcode lines and status texts, and how kt finds that folder. Most tests build a
// temporary folder through Tables, which points the resources seam at it, drops the cached tables
// and runs RbtCmdLoad2. cleanup clears both after each test, so no test sees another's tables or
// folder. Command-reference texts are built from blocks that each start with kSep, whose line ends
// with CR. Records are read back by index from 1, because slot 0 of gRbtCmd is expected to hold
// null.
const QByteArray kSep = "//////////COMMAND//////////\r";

// Returns true only when the file opened for writing and every byte was written; with WriteOnly an
// existing file is truncated first, so rewriting replaces the old text.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Loads the tables from a folder holding the given texts (a null text leaves
// that file out).
struct Tables {
    // The folder lives as long as the object, but the seam keeps its path after that, which is why
    // cleanup resets the seam.
    QTemporaryDir dir;
    Tables(const QByteArray &cmdRef, const QByteArray &opcodes, const QByteArray &generic = QByteArray(),
           const QByteArray &acl = QByteArray())
    {
        // Pairs each text with the file name the loader reads. Only non-null texts are written, so
        // QByteArray() leaves a file out while an empty but non-null text gives an empty file.
        const std::pair<const char *, const QByteArray *> files[] = {{"RbtCmdRef2.txt", &cmdRef},
                                                                     {"RbtOpcode.txt", &opcodes},
                                                                     {"RbtGenericErrorCodes.txt", &generic},
                                                                     {"RbtACLErrorCodes.txt", &acl}};
        for (const auto &[name, text] : files) {
            if (!text->isNull())
                writeFile(dir.filePath(QLatin1String(name)), *text);
        }
        // Order matters: point the seam at the new folder and drop the cached texts before
        // loading, or RbtCmdLoad2 would parse texts read earlier (see textsAreReadOnceAndKept).
        kt::setResourcesFolderForTesting(dir.path());
        RbtModule::resetTablesForTesting();
        RbtModule::RbtCmdLoad2();
    }
};

// A block of the command reference from its lines (each ended by CR).
QByteArray block(const QList<QByteArray> &lines)
{
    // Every line, the last included, ends with CR, so blocks can be concatenated directly and each
    // following separator starts right after a CR.
    QByteArray b = kSep;
    for (const QByteArray &l : lines)
        b += l + '\r';
    return b;
}

// For example, requestBlock("RESET") gives the separator, then Description:D, Type:REQ,
// Opcode:RESET, Length:1 byte and Data:00, each ending with CR. The Opcode line carries the name;
// the number comes from the opcode table.
QByteArray requestBlock(const QByteArray &name, const QByteArray &description = "D")
{
    return block({"Description:" + description, "Type:REQ", "Opcode:" + name, "Length:1 byte", "Data:00"});
}

// gRbtCmd keeps a null placeholder at index 0, so the record count is one less than its size; a
// list holding only the placeholder gives 0.
qsizetype records()
{
    return RbtModule::gRbtCmd.size() - 1;
}
// Dereferences with no null check, so use it only for 1 to records(), where the tests expect
// non-null slots.
const RbtCmdClass &rec(qsizetype i)
{
    return *RbtModule::gRbtCmd.at(i);
}

} // namespace

class TestTables : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void fixtureBlocksParse();
    void typeCodes_data();
    void typeCodes();
    void linesSplitAtCrAlone();
    void opcodeLookup_data();
    void opcodeLookup();
    void opcodeLookupMatchesALineByLineSearch();
    void tableFilesThatAreNotReadable_data();
    void tableFilesThatAreNotReadable();
    void requestAboveInheritsDescription();
    void shortBlocksReadMissingLinesAsEmpty();
    void shortGenericTableLeavesCodesEmpty();
    void textsAreReadOnceAndKept();
    void loaderRunsOnlyUntilCommandsAreLoaded();
    void anyContentLoadsWithoutCrashing();

    void shippedTablesLoad();
    void shippedOpcodeLinesAreFoundByTheirOwnName();
    void shippedStatusTables();

    void resourcesFolderSearch();
};

// Runs after every test function, so the real folder search applies again and no cached table
// leaks into the next test.
void TestTables::cleanup()
{
    kt::setResourcesFolderForTesting(QString());
    RbtModule::resetTablesForTesting();
}

void TestTables::fixtureBlocksParse()
{
    // Uses the fixture tables in the test data folder instead of a temporary one.
    kt::setResourcesFolderForTesting(QStringLiteral(KT_TEST_DATA "/rbt_tables"));
    RbtModule::resetTablesForTesting();
    RbtModule::RbtCmdLoad2();

    QCOMPARE(RbtModule::gRbtCmd.first(), nullptr);
    QCOMPARE(records(), 4); // the empty piece before the first separator and the double separator give none

    QCOMPARE(rec(1).mDescription, QByteArray("Searches for devices."));
    // The type text REQ maps to 0x52 (see typeCodes).
    QCOMPARE(rec(1).mType, 0x52);
    QCOMPARE(rec(1).mName, QByteArray("GAP_INQUIRY"));
    // The opcode is looked up by name in the opcode table, whose GAP_INQUIRY line reads (0x00).
    QCOMPARE(rec(1).mOpcode, 0x00);
    QCOMPARE(rec(1).mLength, QByteArray("3 bytes"));
    QCOMPARE(rec(1).mData, QByteArray("0A 0A 00"));
    // Note lines keep their CRs and are joined in order.
    QCOMPARE(rec(1).mNote, QByteArray("First note line.\rSecond note line.\r"));

    QCOMPARE(rec(2).mDescription, QByteArray("Searches for devices.")); // "to the request above."
    QCOMPARE(rec(2).mType, 0x43);
    QCOMPARE(rec(2).mNote, QByteArray()); // no Note line

    // The value follows the colon directly: a blank makes it another value.
    QCOMPARE(rec(3).mType, 0);
    QCOMPARE(rec(3).mName, QByteArray(" SDAP_CONNECT"));
    // -1 means no opcode line contains the name: the leading blank keeps " SDAP_CONNECT" out of
    // the line "SDAP_CONNECT (0x32)".
    QCOMPARE(rec(3).mOpcode, -1);
    QCOMPARE(rec(3).mData, QByteArray("Data:112233445566")); // only the first label goes
    QCOMPARE(rec(3).mNote, QByteArray("Only line.\r"));      // up to a second Note line

    QCOMPARE(rec(4).mType, 0x69);
    QCOMPARE(rec(4).mOpcode, 0x34);
    QCOMPARE(rec(4).mNote, QByteArray());

    for (qsizetype i = 1; i <= records(); ++i)
        QCOMPARE(rec(i).mChecksum, 0);

    // gRbtOpc holds the opcode text split at CR, so its first entries are the fixture's lines in
    // order.
    QCOMPARE(RbtModule::gRbtOpc.mid(0, 3),
             QList<QByteArray>({"GAP_INQUIRY (0x00)", "SDAP_CONNECT (0x32)", "SDAP_CONNECTION_LOST (0x34)"}));
    // GenericErrorText(k) gives line k of the generic table, counted from 0.
    QCOMPARE(RbtModule::GenericErrorText(0), QByteArray("Zero"));
    QCOMPARE(RbtModule::GenericErrorText(2), QByteArray("Two"));
    // The ACL table is kept whole, heading line included.
    QCOMPARE(RbtACLErrorCodes(), QByteArray("Code Text\r0x05 Authentication failure.\r"));
}

void TestTables::typeCodes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    // Only these four exact texts map to nonzero codes; an empty text, a leading blank or any
    // other word gives 0.
    QTest::newRow("REQ") << QByteArray("REQ") << 0x52;
    QTest::newRow("CFM") << QByteArray("CFM") << 0x43;
    QTest::newRow("IND") << QByteArray("IND") << 0x69;
    QTest::newRow("RES") << QByteArray("RES") << 0x72;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("blank before") << QByteArray(" REQ") << 0;
    QTest::newRow("other") << QByteArray("ACK") << 0;
}

void TestTables::typeCodes()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QCOMPARE(RbtModule::RbtTypeStrToVal(text), value);
}

void TestTables::linesSplitAtCrAlone()
{
    // CR LF files: the LF starts the next line, so labels stay and types fail.
    QByteArray crlf = requestBlock("RESET");
    // Every CR becomes CR LF. Because only CR ends a line, each LF lands at the start of the
    // following line.
    crlf.replace("\r", "\r\n");
    {
        Tables t(crlf, "RESET (0x26)\r\n", "Zero\nOne\n");
        QCOMPARE(records(), 1);
        // The label is dropped, but the LF in front of it stays in the value.
        QCOMPARE(rec(1).mDescription, QByteArray("\nD"));
        // The type text keeps its leading LF, so it matches no code, like the blank in typeCodes.
        QCOMPARE(rec(1).mType, 0);
        QCOMPARE(rec(1).mName, QByteArray("\nRESET"));
        // No opcode line contains the name with its leading LF.
        QCOMPARE(rec(1).mOpcode, -1);
        // LF alone is no line end: the whole text is code 0.
        QCOMPARE(RbtModule::GenericErrorText(0), QByteArray("Zero\nOne\n"));
        QCOMPARE(RbtModule::GenericErrorText(1), QByteArray());
    }
    // LF-only command reference: no separator followed by CR, so the whole
    // text is one block whose first line runs to the end.
    QByteArray lf = requestBlock("RESET");
    // Every CR becomes LF, the one ending kSep included.
    lf.replace('\r', '\n');
    Tables t(lf, "RESET (0x26)\r");
    QCOMPARE(records(), 1);
    // The expected description is the whole LF text with only the 12-character label
    // "Description:" removed, separator and all.
    QByteArray description = lf;
    description.remove(description.indexOf("Description:"), 12);
    QCOMPARE(rec(1).mDescription, description);
    // With no CR there is no Opcode line, so the name is empty and no opcode is looked up.
    QCOMPARE(rec(1).mName, QByteArray());
    QCOMPARE(rec(1).mOpcode, -1);
}

void TestTables::opcodeLookup_data()
{
    QTest::addColumn<QByteArray>("opcodes");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("opcode");
    // One name is a prefix of the other, and both orders are tried to show that the first line
    // containing the name wins.
    const QByteArray shortFirst = "SDAP_CONNECT (0x32)\rSDAP_CONNECTION_LOST (0x34)\r";
    const QByteArray longFirst = "SDAP_CONNECTION_LOST (0x34)\rSDAP_CONNECT (0x32)\r";
    QTest::newRow("short name above: short") << shortFirst << QByteArray("SDAP_CONNECT") << 0x32;
    QTest::newRow("short name above: long") << shortFirst << QByteArray("SDAP_CONNECTION_LOST") << 0x34;
    // With the long line on top, SDAP_CONNECT is found inside SDAP_CONNECTION_LOST and takes its
    // 0x34.
    QTest::newRow("long name above: short") << longFirst << QByteArray("SDAP_CONNECT") << 0x34;
    QTest::newRow("long name above: long") << longFirst << QByteArray("SDAP_CONNECTION_LOST") << 0x34;
    QTest::newRow("name in no line") << shortFirst << QByteArray("RESET") << -1;
    QTest::newRow("no opcode table") << QByteArray() << QByteArray("RESET") << -1;
    // Hex digits are read in either case: 0x1b gives 0x1B.
    QTest::newRow("lower-case digits") << QByteArray("GAP_REMOVE_PAIRING (0x1b)\r") << QByteArray("GAP_REMOVE_PAIRING")
                                       << 0x1B;
    // The value comes from the field after the first blank. With two blanks that field is empty
    // and reads 0.
    QTest::newRow("two blanks read as 0") << QByteArray("RESET  (0x26)\r") << QByteArray("RESET") << 0;
    // Text after the next blank does not change the value.
    QTest::newRow("text after a further blank") << QByteArray("RESET (0x26) restarts\r") << QByteArray("RESET") << 0x26;
    // A field with no valid hex reads 0, not -1: the line still counts as found.
    QTest::newRow("no number reads as 0") << QByteArray("RESET (0xZZ)\r") << QByteArray("RESET") << 0;
    QTest::newRow("no second field") << QByteArray("RESET\r") << QByteArray("RESET") << 0;
    // 0xFFFFFFFF reads as a negative value, so that line is passed over and the search goes on to
    // the next line.
    QTest::newRow("negative skipped") << QByteArray("RESET (0xFFFFFFFF)\rRESET (0x26)\r") << QByteArray("RESET")
                                      << 0x26;
    // Two names may share one opcode; each takes the value of its own line.
    QTest::newRow("two names, one opcode")
        << QByteArray("AWAIT_INITIALIZATION_EVENT (0x66)\rENTER_BLUETOOTH_MODE (0x66)\r")
        << QByteArray("ENTER_BLUETOOTH_MODE") << 0x66;
    // An empty name is in every line by a plain search; it gets no opcode.
    QTest::newRow("empty name") << QByteArray("\rRESET (0x26)\r") << QByteArray() << -1;
}

void TestTables::opcodeLookup()
{
    QFETCH(QByteArray, opcodes);
    QFETCH(QByteArray, name);
    QFETCH(int, opcode);
    // An empty row text becomes null, so the opcode file is left out instead of being written
    // empty.
    Tables t(requestBlock(name), opcodes.isEmpty() ? QByteArray() : opcodes);
    QCOMPARE(records(), 1);
    QCOMPARE(rec(1).mName, name);
    QCOMPARE(rec(1).mOpcode, opcode);
}

void TestTables::opcodeLookupMatchesALineByLineSearch()
{
    // Random names against random opcode lines over a few letters, so that
    // names stand inside other names and lines: each name gets the opcode of
    // the first line, from the top, that contains it and gives 0 or more.
    QRandomGenerator rng(1107);
    const QByteArray letters = "AB_C";
    // word(most) gives 0 to most letters from four symbols, so empty names and names inside other
    // names are common.
    auto word = [&](int most) {
        QByteArray w;
        for (int i = int(rng.bounded(most + 1)); i > 0; --i)
            w += letters.at(int(rng.bounded(int(letters.size()))));
        return w;
    };
    // Each field is paired with the value the loader is expected to read from it. Invalid hex and
    // an empty field give 0. Both values with the top bit set are negative and so are skipped.
    const QByteArray fields[] = {"(0x1F)", "(0x7)", "(0xZZ)", "(0xFFFFFFFF)", "(0x80000000)", "", "(0x0)"};
    const qint32 values[] = {0x1F, 0x7, 0, -1, qint32(0x80000000), 0, 0};
    for (int round = 0; round < 40; ++round) {
        QList<QByteArray> lines;
        QList<qint32> lineValues;
        for (int i = int(rng.bounded(1, 60)); i > 0; --i) {
            const int f = int(rng.bounded(int(std::size(fields))));
            QByteArray line = word(6) + ' ' + fields[f];
            // A quarter of the lines get trailing text after a further blank, which must not
            // change the value.
            if (rng.bounded(4) == 0)
                line += ' ' + word(3);
            lines << line;
            lineValues << values[f];
        }
        QByteArray cmdRef;
        QList<QByteArray> names;
        for (int i = int(rng.bounded(1, 60)); i > 0; --i) {
            names << word(4);
            cmdRef += requestBlock(names.last());
        }
        // Lines are joined with CR, and the text ends with CR like a shipped table.
        Tables t(cmdRef, lines.join('\r') + '\r');
        QCOMPARE(records(), names.size());
        for (qsizetype n = 0; n < names.size(); ++n) {
            qint32 expected = -1;
            // This reference search gives -1 to an empty name and otherwise stops at the first
            // line that contains the name and has a non-negative value.
            for (qsizetype l = 0; l < lines.size() && !names.at(n).isEmpty(); ++l) {
                if (lines.at(l).contains(names.at(n)) && lineValues.at(l) >= 0) {
                    expected = lineValues.at(l);
                    break;
                }
            }
            QVERIFY2(rec(n + 1).mOpcode == expected, qPrintable(names.at(n) + " in " + lines.join('|')));
        }
    }
}

void TestTables::tableFilesThatAreNotReadable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("link to /dev/zero") << QStringLiteral("device link");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("over the cap") << QStringLiteral("over the cap");
}

void TestTables::tableFilesThatAreNotReadable()
{
    // A table file that is no regular file of a sane size reads as a missing
    // one: at once, with no opcode found and empty status texts.
    QFETCH(QString, kind);
    QTemporaryDir dir;
    // Only the command reference is a regular file, so exactly one record loads.
    QVERIFY(writeFile(dir.filePath("RbtCmdRef2.txt"), requestBlock("RESET")));
    QVERIFY(kt::test::makeUnreadable(dir.filePath("RbtOpcode.txt"), kind, "RESET (0x26)\r"));
    QVERIFY(kt::test::makeUnreadable(dir.filePath("RbtGenericErrorCodes.txt"), kind, "Success\r"));
    kt::setResourcesFolderForTesting(dir.path());
    RbtModule::resetTablesForTesting();
    {
        // The load runs inside the scope of both watchdogs, and the test requires that neither
        // reports having fired.
        kt::test::FifoWatchdog opcodes(dir.filePath("RbtOpcode.txt"), 10000);
        kt::test::FifoWatchdog generic(dir.filePath("RbtGenericErrorCodes.txt"), 10000);
        RbtModule::RbtCmdLoad2();
        QVERIFY(!opcodes.fired() && !generic.fired());
    }
    QCOMPARE(records(), 1);
    QCOMPARE(rec(1).mOpcode, -1);
    // The cached opcode text is empty, and splitting it leaves gRbtOpc with one empty entry.
    QCOMPARE(RbtOpcode(), QByteArray());
    QCOMPARE(RbtModule::gRbtOpc.toList(), QList<QByteArray>({QByteArray()}));
    QCOMPARE(RbtModule::GenericErrorText(0), QByteArray());
}

void TestTables::requestAboveInheritsDescription()
{
    // Only exactly this text makes a record take the description of the record above.
    const QByteArray above = "to the request above.";
    // The order is FIRST, A, B, C, D, E. B and C follow A, D brings its own text, and E has a
    // trailing blank.
    Tables t(requestBlock("FIRST", above) + requestBlock("A", "Text A") + requestBlock("B", above)
                 + requestBlock("C", above) + requestBlock("D", "Text D") + requestBlock("E", above + " "),
             QByteArray());
    QCOMPARE(records(), 6);
    QCOMPARE(rec(1).mDescription, above); // nothing above the first record
    QCOMPARE(rec(2).mDescription, QByteArray("Text A"));
    QCOMPARE(rec(3).mDescription, QByteArray("Text A"));
    // C follows B, which already holds Text A, so the text carries down the chain.
    QCOMPARE(rec(4).mDescription, QByteArray("Text A"));
    QCOMPARE(rec(5).mDescription, QByteArray("Text D"));
    QCOMPARE(rec(6).mDescription, above + " "); // only the exact text inherits
}

void TestTables::shortBlocksReadMissingLinesAsEmpty()
{
    // Four blocks: a description with no CR, a block ending after Opcode with no CR, a block with
    // one empty line, and a block holding only "Note:" and a CR.
    Tables t(kSep + "Description:Only a description" + kSep + "Description:X\rType:REQ\rOpcode:RESET" + kSep + "\r"
                 + kSep + "Note:\r",
             "RESET (0x26)\r");
    QCOMPARE(records(), 4);
    QCOMPARE(rec(1).mDescription, QByteArray("Only a description"));
    QCOMPARE(rec(1).mType, 0);
    QCOMPARE(rec(1).mName, QByteArray());
    // With no Opcode line the name is empty and the opcode is -1.
    QCOMPARE(rec(1).mOpcode, -1);
    QCOMPARE(rec(1).mLength, QByteArray());
    QCOMPARE(rec(1).mData, QByteArray());
    QCOMPARE(rec(2).mType, 0x52);
    // The Opcode line has no CR, yet its value is still read and finds 0x26.
    QCOMPARE(rec(2).mOpcode, 0x26);
    QCOMPARE(rec(2).mLength, QByteArray());
    QCOMPARE(rec(2).mData, QByteArray());
    QCOMPARE(rec(3).mDescription, QByteArray());
    // The first line becomes the description whatever its label, so "Note:" here is description
    // text and no note is read.
    QCOMPARE(rec(4).mDescription, QByteArray("Note:"));
    QCOMPARE(rec(4).mNote, QByteArray());
}

void TestTables::shortGenericTableLeavesCodesEmpty()
{
    {
        // Three lines, the last with no CR.
        Tables t(requestBlock("RESET"), QByteArray(), "Zero\rOne\rTwo");
        // gRbtGnrErr holds at least 57 entries whatever the file gives, so codes 0 to 56 always
        // index it and missing lines read empty.
        QVERIFY(RbtModule::gRbtGnrErr.size() >= 57);
        QCOMPARE(RbtModule::gRbtGnrErr.at(2), QByteArray("Two"));
        QCOMPARE(RbtModule::gRbtGnrErr.at(3), QByteArray());
        QCOMPARE(RbtModule::gRbtGnrErr.at(56), QByteArray());
        // Codes below 0 or at 57 read empty.
        QCOMPARE(RbtModule::GenericErrorText(-1), QByteArray());
        QCOMPARE(RbtModule::GenericErrorText(57), QByteArray());
    }
    // With no generic file at all the table still has its slots, all empty.
    Tables missing(requestBlock("RESET"), QByteArray());
    QVERIFY(RbtModule::gRbtGnrErr.size() >= 57);
    QCOMPARE(RbtModule::gRbtGnrErr.at(0), QByteArray());
    QCOMPARE(RbtModule::gRbtGnrErr.at(56), QByteArray());
}

void TestTables::textsAreReadOnceAndKept()
{
    QTemporaryDir dir;
    kt::setResourcesFolderForTesting(dir.path());
    RbtModule::resetTablesForTesting();
    // Missing at the first call: empty, and not tried again.
    QCOMPARE(RbtACLErrorCodes(), QByteArray());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("RbtACLErrorCodes.txt")), "H\r0x05 X\r"));
    // The file now exists, but the earlier empty result is kept.
    QCOMPARE(RbtACLErrorCodes(), QByteArray());
    // Present at the first call: kept although the file changes.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("RbtOpcode.txt")), "RESET (0x26)\r"));
    QCOMPARE(RbtOpcode(), QByteArray("RESET (0x26)\r"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("RbtOpcode.txt")), "changed"));
    QCOMPARE(RbtOpcode(), QByteArray("RESET (0x26)\r"));
    // Bytes are taken as stored.
    const QByteArray raw("Zero \xE9\xFF\x00\r", 8);
    QVERIFY(writeFile(dir.filePath(QStringLiteral("RbtGenericErrorCodes.txt")), raw));
    // Nothing is converted or trimmed: the cached text equals the file's bytes.
    QCOMPARE(RbtGenericErrorCodes(), raw);
    // No resources folder at all: empty texts.
    kt::setResourcesFolderForTesting(dir.filePath(QStringLiteral("nowhere")));
    RbtModule::resetTablesForTesting();
    QCOMPARE(RbtCmdRef2(), QByteArray());
    RbtModule::RbtCmdLoad2();
    // No command text means no records, only the placeholder.
    QCOMPARE(records(), 0);
}

void TestTables::loaderRunsOnlyUntilCommandsAreLoaded()
{
    QTemporaryDir dir;
    kt::setResourcesFolderForTesting(dir.path());
    RbtModule::resetTablesForTesting();
    // No commands: every call parses the same cached (empty) texts again.
    RbtModule::RbtCmdLoad2();
    RbtModule::RbtCmdLoad2();
    QCOMPARE(records(), 0);
    // Only the null placeholder is left after both calls, so a repeated parse adds nothing.
    QCOMPARE(RbtModule::gRbtCmd.size(), 1);

    QVERIFY(writeFile(dir.filePath(QStringLiteral("RbtCmdRef2.txt")), requestBlock("RESET")));
    // Resets again so the newly written file is read; without this the cached empty text would be
    // parsed.
    RbtModule::resetTablesForTesting();
    RbtModule::RbtCmdLoad2();
    QCOMPARE(records(), 1);
    // Keeps the shared pointer so the test can compare identity after a second load.
    const std::shared_ptr<RbtCmdClass> first = RbtModule::gRbtCmd.at(1);
    RbtModule::RbtCmdLoad2();
    QCOMPARE(records(), 1);
    QCOMPARE(RbtModule::gRbtCmd.at(1), first); // same record, not a new one
}

void TestTables::anyContentLoadsWithoutCrashing()
{
    // Odd texts and random bytes (with many CRs, separators and labels mixed
    // in) must load without a crash, and index 0 always stays empty.
    QList<QByteArray> texts = {
        kSep,
        kSep + kSep + kSep,
        "Note:\rNote:\rNote:\r",
        "\r\r\r\r",
        QByteArray(100000, 'x'),
        kSep + "Description:to the request above.\r",
        QByteArray(1, '\0'),
    };
    QRandomGenerator rng(2024);
    const QByteArray pieces[] = {
        kSep, "\r", "Note:\r", "Description:", "Type:REQ", "Opcode:", " ", "(0x", ")", "to the request above.", "\n"};
    for (int n = 0; n < 200; ++n) {
        QByteArray t;
        const int parts = int(rng.bounded(40));
        for (int i = 0; i < parts; ++i) {
            if (rng.bounded(2))
                t += pieces[rng.bounded(int(std::size(pieces)))];
            else
                t += char(rng.bounded(256));
        }
        texts << t;
    }
    for (const QByteArray &text : std::as_const(texts)) {
        // The same text serves as command reference, opcode table and generic table.
        Tables t(text, text, text);
        QCOMPARE(RbtModule::gRbtCmd.first(), nullptr);
        for (qsizetype i = 1; i < RbtModule::gRbtCmd.size(); ++i)
            QVERIFY(RbtModule::gRbtCmd.at(i));
        // The generic table keeps its 57 slots even for random input.
        QVERIFY(RbtModule::gRbtGnrErr.size() >= 57);
    }
}

void TestTables::shippedTablesLoad()
{
    // These tests read the tables from the folder that kt::test::sourceResources() gives.
    kt::setResourcesFolderForTesting(kt::test::sourceResources());
    RbtModule::resetTablesForTesting();
    RbtModule::RbtCmdLoad2();
    QVERIFY(records() >= 55);
    QSet<QByteArray> names;   // request commands
    QSet<QByteArray> entries; // type and name of every record
    for (qsizetype i = 1; i <= records(); ++i) {
        const RbtCmdClass &r = rec(i);
        // The key joins the type number and the name, e.g. "82 GAP_INQUIRY" for a request, so a
        // name may appear once for each type.
        const QByteArray entry = QByteArray::number(r.mType) + ' ' + r.mName;
        QVERIFY2(!r.mName.isEmpty(), entry.constData());
        QVERIFY2(!entries.contains(entry), entry.constData());
        entries.insert(entry);
        // Only requests, type 0x52, must have an opcode, a description, a length and a note.
        if (r.mType != 0x52)
            continue;
        QVERIFY2(r.mOpcode >= 0, r.mName.constData());
        QVERIFY2(!r.mDescription.isEmpty() && !r.mLength.isEmpty() && !r.mNote.isEmpty(), r.mName.constData());
        names.insert(r.mName);
    }
    // Requests whose data the packet analyser lays out field by field.
    for (const char *name : {"GAP_INQUIRY", "GAP_WRITE_LOCAL_NAME", "GAP_GET_PIN", "SPP_SEND_DATA",
                             "SDAP_SERVICE_SEARCH", "RF_TEST_MODE", "WRITE_NVS", "READ_NVS", "SDAP_CONNECT"})
        QVERIFY2(names.contains(name), name);
    // Every table is CR-only text.
    for (const QByteArray &text : {RbtCmdRef2(), RbtOpcode(), RbtGenericErrorCodes(), RbtACLErrorCodes()}) {
        QVERIFY(!text.isEmpty());
        QVERIFY(!text.contains('\n'));
        QVERIFY(text.endsWith('\r'));
    }
}

void TestTables::shippedOpcodeLinesAreFoundByTheirOwnName()
{
    // Each name must find its own line first: a name inside a longer name
    // stands above it.
    kt::setResourcesFolderForTesting(kt::test::sourceResources());
    RbtModule::resetTablesForTesting();
    // Reading the text here caches it from the shipped folder.
    QList<QByteArray> lines = RbtOpcode().split('\r');
    // The text ends with CR, so splitting leaves an empty last piece.
    QCOMPARE(lines.takeLast(), QByteArray());
    QVERIFY(lines.size() >= 89);
    QByteArray cmdRef;
    for (const QByteArray &line : std::as_const(lines))
        cmdRef += requestBlock(line.left(line.indexOf(' ')));
    // RbtOpcode() is evaluated as an argument before the constructor drops the cache, so it still
    // gives the shipped text.
    Tables t(cmdRef, RbtOpcode());
    QCOMPARE(records(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        QVERIFY2(line.contains(" (0x") && line.endsWith(')'), line.constData());
        bool ok = false;
        // The expected value is the hex between "(0x" and the closing parenthesis, e.g.
        // "GAP_INQUIRY (0x00)" gives 0.
        const int expected = line.mid(line.indexOf("(0x") + 3).chopped(1).toInt(&ok, 16);
        QVERIFY(ok);
        QVERIFY2(rec(i + 1).mOpcode == expected, line.constData());
    }
    QCOMPARE(lines.first(), QByteArray("GAP_INQUIRY (0x00)"));
}

void TestTables::shippedStatusTables()
{
    kt::setResourcesFolderForTesting(kt::test::sourceResources());
    RbtModule::resetTablesForTesting();
    RbtModule::RbtCmdLoad2();
    QCOMPARE(RbtModule::gRbtGnrErr.size(), 58); // 57 lines, then the empty piece after the last CR
    for (int k = 0; k < 57; ++k)
        QVERIFY2(!RbtModule::GenericErrorText(k).isEmpty(), QByteArray::number(k).constData());

    // ACL table: a heading line, then one line per code keyed "0x" + two
    // upper-case digits, each key once.
    QList<QByteArray> lines = RbtACLErrorCodes().split('\r');
    QCOMPARE(lines.takeLast(), QByteArray());
    QVERIFY(lines.size() > 40);
    QSet<QByteArray> keys;
    // Starts at 1 to skip the heading line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray key = lines.at(i).split(' ').first();
        // Removes the first "0x" from the key, e.g. "0x05" becomes "05".
        key.replace(key.indexOf("0x"), 2, QByteArray());
        // The key is two characters, already upper case, and not seen before.
        QVERIFY2(key.size() == 2 && key == key.toUpper() && !keys.contains(key), lines.at(i).constData());
        keys.insert(key);
    }
    QVERIFY(keys.contains("05"));
    QVERIFY(keys.contains("0A"));
}

void TestTables::resourcesFolderSearch()
{
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    // With no candidate folder the search gives an empty string, and an empty start path does too.
    QCOMPARE(kt::resourcesFolderFrom(bin), QString());
    QCOMPARE(kt::resourcesFolderFrom(QString()), QString());

    // Installed: bin/../share/kestroterminal/resources.
    const QString installed = root.filePath(QStringLiteral("share/kestroterminal/resources"));
    QVERIFY(QDir().mkpath(installed));
    // The installed folder under share is found from bin through its parent.
    QCOMPARE(kt::resourcesFolderFrom(bin), installed);
    // Build tree: resources beside the program comes before the installed one.
    QVERIFY(QDir().mkpath(bin + QStringLiteral("/resources")));
    QCOMPARE(kt::resourcesFolderFrom(bin), bin + QStringLiteral("/resources"));
    // Bundle layout: ../Resources comes first.
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("Resources"))));
    QCOMPARE(kt::resourcesFolderFrom(bin), root.filePath(QStringLiteral("Resources")));

    // The test seam wins while it is set.
    kt::setResourcesFolderForTesting(installed);
    // resourcesFolder() returns the seam's path while it is set.
    QCOMPARE(kt::resourcesFolder(), installed);
    kt::setResourcesFolderForTesting(QString());
    // Once the seam is cleared, the search starts from the program's own folder.
    QCOMPARE(kt::resourcesFolder(), kt::resourcesFolderFrom(QCoreApplication::applicationDirPath()));
}

QTEST_GUILESS_MAIN(TestTables)
#include "tst_tables.moc"
