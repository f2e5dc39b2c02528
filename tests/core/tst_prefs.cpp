// The preferences file: first start, round trip, reading odd files, and the
// quiet handling of folders and files that cannot be made or written.

#include "app/Module1.h"
#include "prefs/TerminalPreferClass.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// These are the exact bytes a first start writes: each key on its own line followed by its value
// line, with LF endings. There is no SerialPort block because no port is known yet. An empty
// request list is written with the count -1.
const QByteArray kDefaults = "ConnectType\n0\nNotAutoDisconnect\nFalse\nWirelessWriteSize\n1\nRBTReqests\n-1\n";

// By default the file sits in a fixed company folder under the config folder, inside a folder
// named after the first constructor argument, and the file takes the same name.
QString prefPath(const kt::test::FreshHome &home)
{
    return home.configPath() + QStringLiteral("/Varnel Utilities/KestroTerminal/KestroTerminal.Pref");
}

// A file that cannot be opened gives the marker text rather than an empty array, so a missing file
// fails the comparisons instead of passing as empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // The result of mkpath is not checked. A folder that cannot be made shows up as a failed open
    // below.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // Returns true only when the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every file below `root`, relative to it.
QStringList filesBelow(const QString &root)
{
    QStringList out;
    // Hidden files are included because the default location lies under ".config". Only files are
    // listed, so folders made along the way are not counted.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // Sorting makes the comparisons independent of the order the iterator walks in.
    out.sort();
    return out;
}

// Reaches the folder search with folders of the test's choosing.
struct FolderSearch : TerminalPreferClass {
    using TerminalPreferClass::GetPreferFolderIn;
};

} // namespace

class TestPrefs : public QObject {
    Q_OBJECT
private slots:
    void firstStartWritesTheEightDefaultLines();
    void existingFileIsReadAndNotRewritten();
    void savedPortAndRequestsRoundTrip();
    void readVariants_data();
    void readVariants();
    void folderThatCannotBeMadeLeavesDefaults_data();
    void folderThatCannotBeMadeLeavesDefaults();
    void folderChainFallsBackToDocuments_data();
    void folderChainFallsBackToDocuments();
    void unreadableFileKeepsValues_data();
    void unreadableFileKeepsValues();
    void fileAtTheCapIsRead();
    void longRequestListTakesAboutItsText();
    void leftoverCopiesOfRewritesGoAtStart();
    void rewriteReplacesTheFileWhole();
    void failedRewriteLeavesThePreviousFile();
    void lineEndsInsideValuesDoNotShiftTheFile();
    void initMakesTheFileAndLineEnds();
    void initGoesOnWhenTheFileCannotBeUsed();
};

void TestPrefs::firstStartWritesTheEightDefaultLines()
{
    kt::test::FreshHome home;
    // The constructor alone finds the folder and, when the file is absent, writes the defaults. An
    // empty second argument names the file after the first.
    TerminalPreferClass pref(QStringLiteral("KestroTerminal"), QString());
    QCOMPARE(pref.mFile, prefPath(home));
    QCOMPARE(readAll(pref.mFile), kDefaults);
    QVERIFY(!pref.mPortInfo);
    QCOMPARE(pref.mConnectType, 0);
    QCOMPARE(pref.mNotAutoDisconnect, false);
    QCOMPARE(pref.mWirelessWriteSize, 1);
    // Both request lists start empty, which is what the -1 count in the defaults stands for.
    QVERIFY(pref.mRBTReqestOpcode.isEmpty());
    QVERIFY(pref.mRBTReqestData.isEmpty());

    // Without a name the folder and file are "PlonderTerm"; a file name of its own wins.
    TerminalPreferClass unnamed{QString(), QString()};
    QCOMPARE(unnamed.mFile, home.configPath() + QStringLiteral("/Varnel Utilities/PlonderTerm/PlonderTerm.Pref"));
    // Its own file name changes only the file, not the folder, and the new file also gets the
    // defaults.
    TerminalPreferClass other(QStringLiteral("KestroTerminal"), QStringLiteral("Other"));
    QCOMPARE(other.mFile, home.configPath() + QStringLiteral("/Varnel Utilities/KestroTerminal/Other.Pref"));
    QCOMPARE(readAll(other.mFile), kDefaults);
}

void TestPrefs::existingFileIsReadAndNotRewritten()
{
    kt::test::FreshHome home;
    const QByteArray stored = "WirelessWriteSize\n7\nConnectType\n1\n";
    // Only two of the four keys are stored, in an order of their own.
    QVERIFY(writeFile(prefPath(home), stored));
    TerminalPreferClass pref(QStringLiteral("KestroTerminal"), QString());
    // An existing file is left exactly as it was by construction, even though it lacks keys that
    // the defaults have.
    QCOMPARE(readAll(pref.mFile), stored);
    QCOMPARE(pref.mWirelessWriteSize, 1); // not read yet
    // Reading is a separate call. Keys missing from the file keep the values the object already
    // had.
    pref.ReadData();
    QCOMPARE(pref.mWirelessWriteSize, 7);
    QCOMPARE(pref.mConnectType, 1);
    // Reading did not add the missing keys to the file.
    QCOMPARE(readAll(pref.mFile), stored);
}

void TestPrefs::savedPortAndRequestsRoundTrip()
{
    kt::test::FreshHome home;
    {
        TerminalPreferClass pref(QStringLiteral("KestroTerminal"), QString());
        // A negative connection type is stored and read back unchanged.
        pref.mConnectType = -3;
        pref.mNotAutoDisconnect = true;
        pref.mWirelessWriteSize = 16;
        // Bytes above 0x7F stay the bytes they are.
        pref.mRBTReqestOpcode = {"GAP_INQUIRY", QByteArray("NAME\xE9\xFF")};
        // The second request's data is empty, so it is written as an empty line.
        pref.mRBTReqestData = {"02 52 00 0300 55 0A0A00 03", ""};
        SerialPortInfo port;
        port.mName = "ttyUSB0";
        port.mInputDriverName = "/dev/ttyUSB0";
        port.mOutputDriverName = "/dev/ttyUSB0";
        pref.SetPortInfo(port); // rewrites the file
    }
    // The port block comes first with its three lines, then the settings in fixed order, with
    // booleans as True or False. The request count is the last index, so two requests give 1. Then
    // each opcode line is followed by its data line, and the empty data gives the final empty
    // line.
    const QByteArray expected = QByteArray("SerialPort\nttyUSB0\n/dev/ttyUSB0\n/dev/ttyUSB0\n"
                                           "ConnectType\n-3\nNotAutoDisconnect\nTrue\nWirelessWriteSize\n16\n"
                                           "RBTReqests\n1\nGAP_INQUIRY\n02 52 00 0300 55 0A0A00 03\nNAME\xE9\xFF\n\n");
    QCOMPARE(readAll(prefPath(home)), expected);

    // A second object reads what the first one wrote when it was destroyed in the block above.
    TerminalPreferClass back(QStringLiteral("KestroTerminal"), QString());
    back.ReadData();
    QVERIFY(back.mPortInfo);
    QCOMPARE(back.mPortInfo->mName, QByteArray("ttyUSB0"));
    QCOMPARE(back.mPortInfo->mInputDriverName, QByteArray("/dev/ttyUSB0"));
    QCOMPARE(back.mPortInfo->mOutputDriverName, QByteArray("/dev/ttyUSB0"));
    QCOMPARE(back.mConnectType, -3);
    QCOMPARE(back.mNotAutoDisconnect, true);
    QCOMPARE(back.mWirelessWriteSize, 16);
    QCOMPARE(back.mRBTReqestOpcode, QList<QByteArray>({"GAP_INQUIRY", QByteArray("NAME\xE9\xFF")}));
    QCOMPARE(back.mRBTReqestData, QList<QByteArray>({"02 52 00 0300 55 0A0A00 03", ""}));

    // A forgotten port is left out at the next rewrite.
    back.mPortInfo.reset();
    // With no port set, the rewrite leaves out the whole SerialPort block, and the file then
    // starts with the first setting.
    back.WriteData();
    QVERIFY(!readAll(prefPath(home)).contains("SerialPort"));
    QVERIFY(readAll(prefPath(home)).startsWith("ConnectType\n-3\n"));
}

void TestPrefs::readVariants_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("connectType");
    QTest::addColumn<bool>("notAuto");
    QTest::addColumn<int>("writeSize");
    QTest::addColumn<QByteArray>("port"); // "name|in|out", or "-" for none
    QTest::addColumn<QList<QByteArray>>("opcodes");
    QTest::addColumn<QList<QByteArray>>("data");
    using L = QList<QByteArray>;

    // This is the layout the writer itself produces: a port, three settings and one request pair
    // (count 0).
    QTest::newRow("writer order") << QByteArray("SerialPort\nA\nB\nC\nConnectType\n1\nNotAutoDisconnect\nTrue\n"
                                                "WirelessWriteSize\n4\nRBTReqests\n0\nN\nD\n")
                                  << 1 << true << 4 << QByteArray("A|B|C") << L{"N"} << L{"D"};
    // Lines that are not keys are skipped one at a time. Keys therefore still match in any order,
    // after junk, after an empty line and with junk at the end.
    QTest::newRow("other order, unknown lines") << QByteArray("junk\nRBTReqests\n0\nN\nD\nWirelessWriteSize\n4\n"
                                                              "?\n\nNotAutoDisconnect\nTrue\nConnectType\n1\n"
                                                              "SerialPort\nA\nB\nC\nmore junk\n")
                                                << 1 << true << 4 << QByteArray("A|B|C") << L{"N"} << L{"D"};
    // BlueSMiRF set to True sets the connection type to 2.
    QTest::newRow("BlueSMiRF True") << QByteArray("BlueSMiRF\nTrue\n") << 2 << false << 1 << QByteArray("-") << L{}
                                    << L{};
    // BlueSMiRF set to False leaves the connection type as it was read before it.
    QTest::newRow("BlueSMiRF False keeps")
        << QByteArray("ConnectType\n1\nBlueSMiRF\nFalse\n") << 1 << false << 1 << QByteArray("-") << L{} << L{};
    // A ConnectType after BlueSMiRF overrides the 2 that BlueSMiRF set.
    QTest::newRow("ConnectType after BlueSMiRF")
        << QByteArray("BlueSMiRF\nTrue\nConnectType\n0\n") << 0 << false << 1 << QByteArray("-") << L{} << L{};
    // A later RBTReqests replaces the lists instead of adding to them: the -1 empties the X/Y pair
    // read first. Of the two ConnectType lines, the second sets the value.
    QTest::newRow("later key wins") << QByteArray(
        "RBTReqests\n0\nX\nY\nRBTReqests\n-1\nConnectType\n5\nConnectType\n6\n")
                                    << 6 << false << 1 << QByteArray("-") << L{} << L{};
    // "abc" leaves 0, only "True" with that exact case counts as true, and "&h10" is read as
    // hexadecimal, giving 16.
    QTest::newRow("not a number, not True")
        << QByteArray("ConnectType\nabc\nNotAutoDisconnect\ntrue\nWirelessWriteSize\n&h10\n") << 0 << false << 16
        << QByteArray("-") << L{} << L{};
    QTest::newRow("empty file") << QByteArray() << 0 << false << 1 << QByteArray("-") << L{} << L{};
    // The last value is read even without a line end after it.
    QTest::newRow("no final line end") << QByteArray("ConnectType\n2") << 2 << false << 1 << QByteArray("-") << L{}
                                       << L{};
    // A key with no value line after it leaves its setting unchanged, while the earlier keys keep
    // what they read.
    QTest::newRow("truncated after key") << QByteArray("WirelessWriteSize\n9\nConnectType") << 0 << false << 9
                                         << QByteArray("-") << L{} << L{};
    // A port block cut short still sets a port, and its missing driver lines become empty.
    QTest::newRow("truncated port") << QByteArray("SerialPort\nttyS9\n") << 0 << false << 1 << QByteArray("ttyS9||")
                                    << L{} << L{};
    // The opcode of a pair is kept even when its data line is missing, and that data becomes
    // empty.
    QTest::newRow("truncated request pair") << QByteArray("RBTReqests\n1\nN0\nD0\nN1\n") << 0 << false << 1
                                            << QByteArray("-") << L{"N0", "N1"} << L{"D0", ""};
    // Reading pairs stops at the end of the file: A and C become opcodes, B is data, and the data
    // for C is empty.
    QTest::newRow("count beyond the file") << QByteArray("RBTReqests\n1000000\nA\nB\nC\n") << 0 << false << 1
                                           << QByteArray("-") << L{"A", "C"} << L{"B", ""};
    // With no lines after the count, no pair is added, however large the count is.
    QTest::newRow("largest count") << QByteArray("RBTReqests\n2147483647\n") << 0 << false << 1 << QByteArray("-")
                                   << L{} << L{};
    // The count is taken modulo 2^32, so it reads as 0, which means one pair.
    QTest::newRow("count of 2^32 reads as 0")
        << QByteArray("RBTReqests\n4294967296\nA\nB\n") << 0 << false << 1 << QByteArray("-") << L{"A"} << L{"B"};
    // A negative count reads no pairs and consumes no lines, so the next key is still found.
    QTest::newRow("negative count") << QByteArray("RBTReqests\n-5\nConnectType\n1\n") << 1 << false << 1
                                    << QByteArray("-") << L{} << L{};
    // CR LF endings are accepted, and the CR does not end up inside any value.
    QTest::newRow("CR LF line ends") << QByteArray("ConnectType\r\n1\r\nRBTReqests\r\n0\r\nN\r\nD\r\n") << 1 << false
                                     << 1 << QByteArray("-") << L{"N"} << L{"D"};
    // A bare CR is also treated as a line end.
    QTest::newRow("CR line ends") << QByteArray("ConnectType\r1\rNotAutoDisconnect\rTrue\r") << 1 << true << 1
                                  << QByteArray("-") << L{} << L{};
}

void TestPrefs::readVariants()
{
    QFETCH(QByteArray, file);
    QFETCH(int, connectType);
    QFETCH(bool, notAuto);
    QFETCH(int, writeSize);
    QFETCH(QByteArray, port);
    QFETCH(QList<QByteArray>, opcodes);
    QFETCH(QList<QByteArray>, data);

    kt::test::FreshHome home;
    // The file holds exactly the row's bytes, with nothing added.
    QVERIFY(writeFile(prefPath(home), file));
    TerminalPreferClass pref(QStringLiteral("KestroTerminal"), QString());
    pref.ReadData();
    QCOMPARE(pref.mConnectType, connectType);
    QCOMPARE(pref.mNotAutoDisconnect, notAuto);
    QCOMPARE(pref.mWirelessWriteSize, writeSize);
    if (port == "-") {
        QVERIFY(!pref.mPortInfo);
    } else {
        QVERIFY(pref.mPortInfo);
        // The three port fields are joined with '|' so that they can be compared with the row's
        // single "name|in|out" column.
        QCOMPARE(pref.mPortInfo->mName + '|' + pref.mPortInfo->mInputDriverName + '|'
                     + pref.mPortInfo->mOutputDriverName,
                 port);
    }
    QCOMPARE(pref.mRBTReqestOpcode, opcodes);
    QCOMPARE(pref.mRBTReqestData, data);
    QCOMPARE(readAll(pref.mFile), file); // reading never rewrites
}

void TestPrefs::folderThatCannotBeMadeLeavesDefaults_data()
{
    QTest::addColumn<QString>("blocker"); // a plain file where a folder of the chain must go
    QTest::newRow("config folder") << QStringLiteral(".config");
    QTest::newRow("Varnel Utilities") << QStringLiteral(".config/Varnel Utilities");
    QTest::newRow("KestroTerminal") << QStringLiteral(".config/Varnel Utilities/KestroTerminal");
}

void TestPrefs::folderThatCannotBeMadeLeavesDefaults()
{
    QFETCH(QString, blocker);
    kt::test::FreshHome home;
    // A plain file placed where a folder must go makes that step of the folder chain impossible to
    // create.
    QVERIFY(writeFile(home.path() + QLatin1Char('/') + blocker, "x"));
    // A snapshot taken before the object exists, so anything it creates would show up later.
    const QStringList before = filesBelow(home.path());

    TerminalPreferClass pref(QStringLiteral("KestroTerminal"), QString());
    // When no folder can be made, no file path is kept at all.
    QVERIFY(pref.mFile.isEmpty());
    // With no file, reading keeps the defaults.
    pref.ReadData();
    QCOMPARE(pref.mConnectType, 0);
    QCOMPARE(pref.mWirelessWriteSize, 1);

    // Later saving does nothing.
    pref.mRBTReqestOpcode = {"RESET"};
    pref.mRBTReqestData = {"02 52 26 0000 78 03"};
    pref.WriteData();
    // SetPortInfo rewrites the file too, so it must also do nothing here.
    pref.SetPortInfo(SerialPortInfo());
    // No file was created anywhere under the home, and the blocking file keeps its content.
    QCOMPARE(filesBelow(home.path()), before);
    QCOMPARE(readAll(home.path() + QLatin1Char('/') + blocker), QByteArray("x"));
}

void TestPrefs::folderChainFallsBackToDocuments_data()
{
    QTest::addColumn<QString>("preferences"); // below home; "-" for none
    QTest::addColumn<QString>("documents");   // below home; "-" for none
    QTest::addColumn<QString>("blocker");     // a plain file in the way, or empty
    QTest::addColumn<QString>("folder");      // the folder found, below home; empty for none
    // When the preferences folder exists, the program's folder is made inside it and Documents is
    // not touched.
    QTest::newRow("preferences") << "Library/Preferences"
                                 << "Documents"
                                 << ""
                                 << "Library/Preferences/Varnel Utilities/KestroTerminal";
    QTest::newRow("no preferences folder") << "-"
                                           << "Documents"
                                           << ""
                                           << "Documents/Varnel Utilities/KestroTerminal";
    // With neither base folder given, the search gives an empty path.
    QTest::newRow("neither folder") << "-"
                                    << "-"
                                    << ""
                                    << "";
    // A Preferences folder that cannot be made is no reason to use Documents.
    QTest::newRow("preferences blocked") << "Library/Preferences"
                                         << "Documents"
                                         << "Library/Preferences"
                                         << "";
    // Documents is in use but its next folder cannot be made, so the search gives nothing rather
    // than trying anything further.
    QTest::newRow("documents chain blocked") << "-"
                                             << "Documents"
                                             << "Documents/Varnel Utilities"
                                             << "";
}

void TestPrefs::folderChainFallsBackToDocuments()
{
    QFETCH(QString, preferences);
    QFETCH(QString, documents);
    QFETCH(QString, blocker);
    QFETCH(QString, folder);
    kt::test::FreshHome home;
    // "-" becomes an empty QString, which stands for a base folder that does not exist.
    auto below = [&home](const QString &rel) {
        return rel == QLatin1String("-") ? QString() : home.path() + QLatin1Char('/') + rel;
    };
    if (!blocker.isEmpty())
        QVERIFY(writeFile(below(blocker), "x"));
    // The using-declaration in FolderSearch exposes the search so that the test can pass base
    // folders of its own.
    const QString found = FolderSearch::GetPreferFolderIn(below(preferences), below(documents),
                                                          QStringLiteral("KestroTerminal"));
    QCOMPARE(found, folder.isEmpty() ? QString() : below(folder));
    // A folder that is returned has actually been created.
    if (!found.isEmpty())
        QVERIFY(QFileInfo(found).isDir());
    // When the preferences base is absent or blocked, nothing has been created under it.
    if (preferences == QLatin1String("-") || !blocker.isEmpty())
        QVERIFY(!QFileInfo::exists(below(QStringLiteral("Library/Preferences/Varnel Utilities"))));
    // Whenever a preferences base is given, even a blocked one, the search never falls back to
    // creating folders under Documents.
    if (preferences != QLatin1String("-"))
        QVERIFY(!QFileInfo::exists(below(QStringLiteral("Documents/Varnel Utilities"))));
}

void TestPrefs::unreadableFileKeepsValues_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("link to /dev/zero") << QStringLiteral("device link");
    QTest::newRow("dangling link") << QStringLiteral("dangling link");
    QTest::newRow("over the cap") << QStringLiteral("over the cap");
}

void TestPrefs::unreadableFileKeepsValues()
{
    // Something at the file's place that is not read: the settings stay as
    // they are, and no rewrite replaces what was not read.
    QFETCH(QString, kind);
    kt::test::FreshHome home;
    // The entry made at the file's place has the named kind. The content given would set both
    // values if it were ever read.
    QVERIFY(kt::test::makeUnreadable(prefPath(home), kind, "ConnectType\n2\nWirelessWriteSize\n9\n"));
    // describePath records what the entry is, so the rewrites below can be checked to have left it
    // exactly as it was.
    const QString before = kt::test::describePath(prefPath(home));
    const QStringList filesBefore = filesBelow(home.path());

    TerminalPreferClass pref(QStringLiteral("KestroTerminal"), QString());
    // Unlike a folder that cannot be made, an unreadable entry still leaves the file path set.
    QCOMPARE(pref.mFile, prefPath(home));
    // A value that is neither the default nor the one in the content, so a read that either resets
    // or parses the entry would show.
    pref.mConnectType = 1;
    {
        // If reading blocks on the FIFO, the watchdog fires, and the check below reports it as a
        // failure instead of hanging.
        kt::test::FifoWatchdog watchdog(prefPath(home), 10000);
        pref.ReadData();
        QVERIFY2(!watchdog.fired(), "reading blocked on the FIFO");
    }
    // Neither the content's 2 and 9 nor the defaults were applied, so ReadData changed nothing.
    QCOMPARE(pref.mConnectType, 1);
    QCOMPARE(pref.mWirelessWriteSize, 1);

    // A file that was not read is never replaced. Both writes leave the entry, and every other
    // file, as they were.
    pref.WriteData();
    pref.SetPortInfo(SerialPortInfo());
    QCOMPARE(kt::test::describePath(prefPath(home)), before);
    QCOMPARE(filesBelow(home.path()), filesBefore);
}

void TestPrefs::fileAtTheCapIsRead()
{
    // 16 MB is the largest file read; it is read whole and rewritten as usual.
    kt::test::FreshHome home;
    QVERIFY(writeFile(prefPath(home), "ConnectType\n2\n"));
    const QByteArray tail = "\nWirelessWriteSize\n5\n";
    // QFile::resize pads the file with zero bytes. Those bytes form one long line without a key,
    // which reading skips.
    QVERIFY(QFile::resize(prefPath(home), 16 * 1024 * 1024 - tail.size()));
    {
        QFile f(prefPath(home));
        QVERIFY(f.open(QIODevice::Append));
        QCOMPARE(f.write(tail), tail.size());
    }
    // The file is exactly 16 × 1024 × 1024 = 16777216 bytes, the largest size still read.
    QCOMPARE(QFileInfo(prefPath(home)).size(), 16 * 1024 * 1024);
    TerminalPreferClass pref(QStringLiteral("KestroTerminal"), QString());
    pref.ReadData();
    // Both a key at the start and one at the very end of the 16 MiB were read.
    QCOMPARE(pref.mConnectType, 2);
    QCOMPARE(pref.mWirelessWriteSize, 5);
    pref.WriteData();
    QVERIFY(readAll(pref.mFile).startsWith("ConnectType\n2\n"));
    // The rewrite writes only the known keys, so the padding disappears and the file shrinks to
    // under 1000 bytes.
    QVERIFY(QFileInfo(pref.mFile).size() < 1000);
}

void TestPrefs::longRequestListTakesAboutItsText()
{
    // A count far beyond the lines that follow, then a million short requests:
    // the list ends at the end of the file and holds each request in about the
    // room of its text.
    kt::test::FreshHome home;
    // One million pairs of 9 bytes each make 9,000,000 bytes of text.
    const QByteArray requests = QByteArray("GAP\n0252\n").repeated(1000000);
    // The count is far beyond the file. The trailing "ConnectType" line is therefore read as one
    // more opcode, with empty data.
    QVERIFY(writeFile(prefPath(home), "RBTReqests\n2147483647\n" + requests + "ConnectType\n"));
    TerminalPreferClass pref(QStringLiteral("KestroTerminal"), QString());
    pref.ReadData();
    // One million pairs plus the trailing key give 1000001 entries in each list.
    QCOMPARE(pref.mRBTReqestOpcode.size(), 1000001);
    QCOMPARE(pref.mRBTReqestData.size(), 1000001);
    QCOMPARE(pref.mRBTReqestOpcode.at(999999), QByteArray("GAP"));
    QCOMPARE(pref.mRBTReqestData.at(999999), QByteArray("0252"));
    QCOMPARE(pref.mRBTReqestOpcode.last(), QByteArray("ConnectType"));
    QCOMPARE(pref.mRBTReqestData.last(), QByteArray());
    const qsizetype held = pref.mRBTReqestOpcode.heldBytes() + pref.mRBTReqestData.heldBytes();
    // The bound of 18,000,000 bytes is twice the file's request text. Each pair holds 7 bytes of
    // text, so the overhead of each entry must stay small.
    QVERIFY2(held < 2 * requests.size(), qPrintable(QString::number(held)));
}

void TestPrefs::leftoverCopiesOfRewritesGoAtStart()
{
    // A kill between writing and renaming leaves the rewrite's copy beside the
    // file, named as QSaveFile names it. Start-up removes copies older than
    // the run, and nothing else.
    kt::test::FreshHome home;
    const QString folder = QFileInfo(prefPath(home)).path();
    const QString file = prefPath(home);
    QVERIFY(writeFile(file, "ConnectType\n1\n"));
    // An hour in the past, so these copies are older than the run that starts below.
    const QDateTime past = QDateTime::currentDateTime().addSecs(-3600);
    auto make = [&](const QString &name, const QDateTime &when) {
        QVERIFY(writeFile(folder + QLatin1Char('/') + name, kDefaults));
        QFile f(folder + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    // Only a name that adds a suffix of exactly six letters to the file's own name counts as a
    // copy. A digit, seven letters or five letters do not count.
    make(QStringLiteral("KestroTerminal.Pref.qLpUHA"), past);  // ours, stale
    make(QStringLiteral("KestroTerminal.Pref.ABCDEF"), past);  // ours, stale
    make(QStringLiteral("KestroTerminal.Pref.abcde1"), past);  // not the pattern
    make(QStringLiteral("KestroTerminal.Pref.abcdefg"), past); // not the pattern
    make(QStringLiteral("KestroTerminal.Pref.abcde"), past);   // not the pattern
    make(QStringLiteral("KestroTerminal.Pref.bak"), past);
    make(QStringLiteral("Other.Pref.qLpUHA"), past);                                              // another file's copy
    // A copy dated after the start of the run may belong to a write in progress, so it must stay.
    make(QStringLiteral("KestroTerminal.Pref.NewOne"), QDateTime::currentDateTime().addSecs(60)); // a live write
    // "Folder" and "LinkIt" are six letters as well, but a folder and a symbolic link are not
    // plain files, so they must stay.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/KestroTerminal.Pref.Folder")));
    QVERIFY(QFile::link(folder + QStringLiteral("/KestroTerminal.Pref.bak"),
                        folder + QStringLiteral("/KestroTerminal.Pref.LinkIt")));
    // A matching name outside the program's folder is not looked at.
    QVERIFY(writeFile(home.path() + QStringLiteral("/KestroTerminal.Pref.zzzzzz"), "elsewhere"));

    // The constructor alone does the cleanup, before any read or write.
    TerminalPreferClass pref(QStringLiteral("KestroTerminal"), QString());
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    // Of all the entries made above, only the two stale six-letter copies are gone.
    QCOMPARE(left,
             QStringList({"KestroTerminal.Pref", "KestroTerminal.Pref.Folder", "KestroTerminal.Pref.LinkIt",
                          "KestroTerminal.Pref.NewOne", "KestroTerminal.Pref.abcde", "KestroTerminal.Pref.abcde1",
                          "KestroTerminal.Pref.abcdefg", "KestroTerminal.Pref.bak", "Other.Pref.qLpUHA"}));
    QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/KestroTerminal.Pref.zzzzzz")));
    // The file itself is neither removed nor rewritten.
    QCOMPARE(readAll(file), QByteArray("ConnectType\n1\n"));
}

void TestPrefs::rewriteReplacesTheFileWhole()
{
    kt::test::FreshHome home;
    TerminalPreferClass pref(QStringLiteral("KestroTerminal"), QString());
    // A reader that opened the file before the rewrite still sees the old file
    // whole: the new text goes to a new file that replaces it.
    QFile old(pref.mFile);
    // This handle is opened before the rewrite.
    QVERIFY(old.open(QIODevice::ReadOnly));
    pref.mConnectType = 2;
    pref.WriteData();
    // The old handle still reads the defaults in full, so the rewrite replaced the file instead of
    // writing into it in place.
    QCOMPARE(old.readAll(), kDefaults);
    QVERIFY(readAll(pref.mFile).startsWith("ConnectType\n2\n"));
    // No temporary copy is left behind after a rewrite that succeeds.
    QCOMPARE(filesBelow(home.path()), QStringList({".config/Varnel Utilities/KestroTerminal/KestroTerminal.Pref"}));
}

void TestPrefs::failedRewriteLeavesThePreviousFile()
{
    kt::test::FreshHome home;
    TerminalPreferClass pref(QStringLiteral("KestroTerminal"), QString());
    // 200 pairs make the new text far longer than the 64-byte limit set below.
    for (int i = 0; i < 200; ++i) {
        pref.mRBTReqestOpcode.append("GAP_INQUIRY");
        pref.mRBTReqestData.append("02 52 00 0300 55 0A0A00 03");
    }
    // A disk that fills up: no file may grow beyond 64 bytes.
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // With SIGXFSZ ignored, writing past the limit fails with an error instead of ending the
    // process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    pref.WriteData();
    // The limit and the handler are restored before any check, so a failing QCOMPARE cannot leave
    // them in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // The failed rewrite left the earlier file whole and left no copy behind.
    QCOMPARE(readAll(pref.mFile), kDefaults);
    QCOMPARE(filesBelow(home.path()), QStringList({".config/Varnel Utilities/KestroTerminal/KestroTerminal.Pref"}));
    // The requests are still held in memory, so the next write stores all 200 of them.
    pref.WriteData(); // with room again the list is saved
    QCOMPARE(readAll(pref.mFile).count("GAP_INQUIRY\n"), 200);
}

void TestPrefs::lineEndsInsideValuesDoNotShiftTheFile()
{
    kt::test::FreshHome home;
    TerminalPreferClass pref(QStringLiteral("KestroTerminal"), QString());
    // The values contain line ends. Written as they are, "ConnectType" and "5" would become lines
    // of their own.
    pref.mRBTReqestOpcode = {"A\nConnectType\n5"};
    pref.mRBTReqestData = {"0102\r\n03"};
    pref.mConnectType = 1;
    pref.WriteData();
    TerminalPreferClass back(QStringLiteral("KestroTerminal"), QString());
    back.ReadData();
    // The 1 that was set is read back, not the 5 that was hidden inside the opcode.
    QCOMPARE(back.mConnectType, 1);
    // LF and CR bytes are dropped from values on writing, so each value stays on a single line.
    QCOMPARE(back.mRBTReqestOpcode, QList<QByteArray>({"AConnectType5"}));
    QCOMPARE(back.mRBTReqestData, QList<QByteArray>({"010203"}));
}

void TestPrefs::initMakesTheFileAndLineEnds()
{
    kt::test::FreshHome home;
    // Init creates the preference object, which writes the defaults on a first start, and sets
    // both line ends.
    Module1::Init();
    QVERIFY(Module1::gPref);
    QCOMPARE(Module1::gPref->mFile, prefPath(home));
    QCOMPARE(readAll(prefPath(home)), kDefaults);
    QCOMPARE(Module1::gEOM, QByteArray("\r"));
    QCOMPARE(Module1::gEOW, QByteArray("\r\n"));

    // A second start reads what the first one saved.
    Module1::gPref->mWirelessWriteSize = 3;
    Module1::gPref->WriteData();
    // A second Init creates a new object that reads the value the first one saved.
    Module1::Init();
    QCOMPARE(Module1::gPref->mWirelessWriteSize, 3);
    // The object is deleted and the pointer cleared so that later tests start without a preference
    // object.
    delete Module1::gPref;
    Module1::gPref = nullptr;
}

void TestPrefs::initGoesOnWhenTheFileCannotBeUsed()
{
    // The file's place is taken by a folder: start-up still makes the object,
    // keeps its defaults and sets both line ends.
    kt::test::FreshHome home;
    // A folder now sits at the file's own path.
    QVERIFY(QDir().mkpath(prefPath(home)));
    // Clearing the line ends first proves that Init sets them even when the file cannot be used.
    Module1::gEOM.clear();
    Module1::gEOW.clear();
    Module1::Init();
    QVERIFY(Module1::gPref);
    QCOMPARE(Module1::gPref->mWirelessWriteSize, 1);
    QVERIFY(!Module1::gPref->mPortInfo);
    QCOMPARE(Module1::gEOM, QByteArray("\r"));
    QCOMPARE(Module1::gEOW, QByteArray("\r\n"));
    // The folder is left in place rather than being removed or replaced.
    QVERIFY(QFileInfo(prefPath(home)).isDir());
    delete Module1::gPref;
    Module1::gPref = nullptr;
}

QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"
