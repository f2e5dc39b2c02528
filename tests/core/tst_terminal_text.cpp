// The terminal's widget-free text rules: the receive buffer's cut, the
// Return code per line-end row, the hex send filter and decoder, and the
// receive scheduling.
#include <QtTest>

#include "app/Module1.h"
#include "windows/terminal/core/ReceiveScheduler.h"
#include "windows/terminal/core/TerminalText.h"

using namespace TerminalText;

class TestTerminalText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void bufferCut_data();
    void bufferCut();
    void bufferKeepsEveryByte();
    void returnCode_data();
    void returnCode();
    void lineEndKeys_data();
    void lineEndKeys();
    void hexFilter_data();
    void hexFilter();
    void hexBytes_data();
    void hexBytes();
    void everyHighPairIsOneByte();
    void schedulerGathersBurst();
    void schedulerReadsStreamByDeadline();
};

void TestTerminalText::initTestCase()
{
    Module1::gEOM = "\r";
    Module1::gEOW = "\r\n";
}

void TestTerminalText::bufferCut_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("after");
    QTest::newRow("empty + empty") << 0 << 0 << 0;
    QTest::newRow("reaches 20000 exactly") << 19990 << 10 << 20000;
    QTest::newRow("one over 20000") << 19990 << 11 << 10000;
    QTest::newRow("single chunk 20000") << 0 << 20000 << 20000;
    QTest::newRow("single chunk 20001") << 0 << 20001 << 10000;
    QTest::newRow("huge chunk") << 5000 << 70000 << 10000;
    QTest::newRow("typed keys over the limit, empty chunk") << 20005 << 0 << 10000;
}

void TestTerminalText::bufferCut()
{
    QFETCH(int, before);
    QFETCH(int, chunk);
    QFETCH(int, after);
    // Distinct content so that the test sees which bytes are kept.
    QByteArray all;
    for (int i = 0; i < before + chunk; ++i)
        all += char('a' + (i * 7 + i / 26) % 26);
    QByteArray buffer = all.left(before);
    appendReceived(buffer, all.mid(before));
    QCOMPARE(buffer.size(), qsizetype(after));
    QCOMPARE(buffer, all.right(after));
}

void TestTerminalText::bufferKeepsEveryByte()
{
    QByteArray chunk;
    for (int v = 0; v < 256; ++v)
        chunk += char(v);
    QByteArray buffer("x");
    appendReceived(buffer, chunk);
    QCOMPARE(buffer.size(), qsizetype(257));
    QCOMPARE(buffer.mid(1), chunk);
}

void TestTerminalText::returnCode_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("code");
    QTest::newRow("row 0 CR LF") << 0 << QByteArray("\r\n");
    QTest::newRow("row 1 CR") << 1 << QByteArray("\r");
    QTest::newRow("row 2 LF") << 2 << QByteArray("\n");
    QTest::newRow("no selection keeps") << -1 << QByteArray("keep");
    QTest::newRow("unknown row keeps") << 3 << QByteArray("keep");
}

void TestTerminalText::returnCode()
{
    QFETCH(int, row);
    QFETCH(QByteArray, code);
    QCOMPARE(returnCodeForRow(row, "keep"), code);
}

void TestTerminalText::lineEndKeys_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("lineEnd");
    QTest::newRow("enter") << QByteArray("\x03") << true;
    QTest::newRow("return") << QByteArray("\r") << true;
    QTest::newRow("lf") << QByteArray("\n") << true;
    QTest::newRow("crlf") << QByteArray("\r\n") << true;
    QTest::newRow("lfcr") << QByteArray("\n\r") << false;
    QTest::newRow("tab") << QByteArray("\t") << false;
    QTest::newRow("letter") << QByteArray("a") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestTerminalText::lineEndKeys()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, lineEnd);
    QCOMPARE(isLineEndKey(key), lineEnd);
}

void TestTerminalText::hexFilter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rejected");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("x after 0x12") << "0x12x" << "x" << "012";
    QTest::newRow("&0xh joins to a prefix") << "&0xh" << "" << "&0xh";
    QTest::newRow("blanks") << " A B  C " << "" << " A B  C ";
    QTest::newRow("prefixes") << "0x41 &h42 43" << "" << "0x41 &h42 43";
    QTest::newRow("only rejected") << "zz?" << "zz?" << "";
    QTest::newRow("lower case rejected") << "ff" << "ff" << "";
    QTest::newRow("capital prefix") << "0X12" << "X" << "012";
    QTest::newRow("g between prefixes") << "&h1g&h2" << "g" << "&h1&h2";
    QTest::newRow("h of a prefix goes too") << "&h1h" << "h" << "&1";
    QTest::newRow("lone ampersand") << "12&" << "&" << "12";
    QTest::newRow("non-latin") << QString::fromUtf8("1€2") << QString::fromUtf8("€")
                               << "12";
    QTest::newRow("empty") << "" << "" << "";
}

void TestTerminalText::hexFilter()
{
    QFETCH(QString, text);
    QFETCH(QString, rejected);
    QFETCH(QString, cleaned);
    const QString r = rejectedChars(text);
    QCOMPARE(r, rejected);
    QCOMPARE(removeChars(text, r), cleaned);
}

void TestTerminalText::hexBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("012") << "012" << QByteArray("\x01\x02", 2);
    QTest::newRow("ABC odd tail") << "ABC" << QByteArray("\xAB\x0C", 2);
    QTest::newRow("blanks") << "A B C" << QByteArray("\xAB\x0C", 2);
    QTest::newRow("prefixes") << "0x41 &h42 43" << QByteArray("ABC");
    QTest::newRow("&0xh nothing") << "&0xh" << QByteArray();
    QTest::newRow("zero byte") << "00FF" << QByteArray("\x00\xFF", 2);
    QTest::newRow("empty") << "" << QByteArray();
}

void TestTerminalText::hexBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(hexSendBytes(text), bytes);
}

void TestTerminalText::everyHighPairIsOneByte()
{
    for (int v = 0x80; v <= 0xFF; ++v) {
        const QString pair = QString::number(v, 16).toUpper();
        QVERIFY2(rejectedChars(pair).isEmpty(), qPrintable(pair));
        QCOMPARE(hexSendBytes(pair), QByteArray(1, char(v)));
    }
}

void TestTerminalText::schedulerGathersBurst()
{
    ReceiveScheduler s;
    int fired = 0;
    connect(&s, &ReceiveScheduler::due, [&] { ++fired; });
    // Three arrivals 5 ms apart make one read, 20 ms after the last.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 3; ++i) {
        s.dataArrived();
        QTest::qWait(5);
    }
    QCOMPARE(fired, 0);
    QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 1000);
    QVERIFY(t.elapsed() >= 2 * 5 + ReceiveScheduler::kQuietMs);
    QTest::qWait(50);
    QCOMPARE(fired, 1);
}

void TestTerminalText::schedulerReadsStreamByDeadline()
{
    ReceiveScheduler s;
    QList<qint64> firedAt;
    QElapsedTimer t;
    t.start();
    connect(&s, &ReceiveScheduler::due, [&] { firedAt << t.elapsed(); });
    // Arrivals every 5 ms for 500 ms: a pure quiet-time rule would never read.
    while (t.elapsed() < 500) {
        s.dataArrived();
        QTest::qWait(5);
    }
    QVERIFY2(firedAt.size() >= 4, qPrintable(QString::number(firedAt.size())));
    qint64 prev = 0;
    for (qint64 at : firedAt) {
        QVERIFY2(at - prev <= ReceiveScheduler::kDeadlineMs + 40,
                 qPrintable(QStringLiteral("gap %1 ms").arg(at - prev)));
        prev = at;
    }
}

QTEST_GUILESS_MAIN(TestTerminalText)
#include "tst_terminal_text.moc"
