// The terminal's widget-free text rules: the receive buffer's cut, the
// Return code per line-end row, the hex send filter and decoder (one rule
// with the RBT-001 data field), and the receive scheduling.
#include <QtTest>

#include "app/Module1.h"
#include "base/InputText.h"
#include "serial/ReceiveScheduler.h"
#include "windows/rbt/core/RbtRequest.h"
#include "windows/terminal/core/TerminalText.h"

using namespace TerminalText;

namespace {
// The hex send field's filter run as the field runs it: each refusing pass
// puts the cleaned text back, which raises the next pass.
QString settleHexField(const QString &text, int *beeps)
{
    QString t = text;
    *beeps = 0;
    for (;;) {
        const InputText::HexFieldPass pass = InputText::filterHexField(t);
        if (pass.accepted)
            return t;
        ++*beeps;
        t = pass.text;
    }
}
} // namespace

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
    void hexFieldsShareOneRule_data();
    void hexFieldsShareOneRule();
    void everyHighPairIsOneByte();
    void schedulerGathersBurst();
    void schedulerReadsStreamByDeadline_data();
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

// One table through both hex fields: the terminal's hex send field and the
// RBT-001 data field settle on the same text with the same beeps, and each
// sender sends the bytes of exactly what its filter let through. The two
// senders differ only on a last single digit: the terminal sends it as a
// byte of its own ("ABC": AB 0C), the request pads it ("ABC": AB C0).
void TestTerminalText::hexFieldsShareOneRule_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("settled");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<QByteArray>("terminalBytes");
    QTest::addColumn<QByteArray>("requestData");
    QTest::newRow("upper case") << QByteArray("41 42") << QByteArray("41 42") << 0 << QByteArray("AB")
                                << QByteArray("AB");
    QTest::newRow("lower case") << QByteArray("ab cd") << QByteArray("ab cd") << 0 << QByteArray("\xAB\xCD")
                                << QByteArray("\xAB\xCD");
    QTest::newRow("mixed case digits") << QByteArray("fF Ff") << QByteArray("fF Ff") << 0 << QByteArray("\xFF\xFF")
                                       << QByteArray("\xFF\xFF");
    QTest::newRow("0x prefix") << QByteArray("0x41") << QByteArray("0x41") << 0 << QByteArray("A") << QByteArray("A");
    QTest::newRow("0X prefix, not 04 01")
        << QByteArray("0X41") << QByteArray("0X41") << 0 << QByteArray("A") << QByteArray("A");
    QTest::newRow("&h prefix") << QByteArray("&h42") << QByteArray("&h42") << 0 << QByteArray("B") << QByteArray("B");
    QTest::newRow("&H prefix") << QByteArray("&H42") << QByteArray("&H42") << 0 << QByteArray("B") << QByteArray("B");
    QTest::newRow("every prefix") << QByteArray("0x41 0X42 &h43 &H44") << QByteArray("0x41 0X42 &h43 &H44") << 0
                                  << QByteArray("ABCD") << QByteArray("ABCD");
    QTest::newRow("&0Xh joins to a prefix")
        << QByteArray("&0Xh") << QByteArray("&0Xh") << 0 << QByteArray() << QByteArray();
    QTest::newRow("junk g") << QByteArray("0x4g1") << QByteArray("0x41") << 1 << QByteArray("A") << QByteArray("A");
    QTest::newRow("only junk") << QByteArray("zq?") << QByteArray() << 1 << QByteArray() << QByteArray();
    QTest::newRow("stray x leaves the prefix's") << QByteArray("0X12x34") << QByteArray("0X1234") << 1
                                                 << QByteArray("\x12\x34", 2) << QByteArray("\x12\x34", 2);
    QTest::newRow("stray & after a prefix") << QByteArray("&h&") << QByteArray("&h") << 1 << QByteArray()
                                            << QByteArray();
    QTest::newRow("odd digit count") << QByteArray("AbC") << QByteArray("AbC") << 0 << QByteArray("\xAB\x0C", 2)
                                     << QByteArray("\xAB\xC0", 2);
    // Digits pair from the first one on, across blanks and prefixes.
    QTest::newRow("pairs across prefixes") << QByteArray("0x1 0x41") << QByteArray("0x1 0x41") << 0
                                           << QByteArray("\x14\x01", 2) << QByteArray("\x14\x10", 2);
    QTest::newRow("pairs across blanks") << QByteArray("1 23") << QByteArray("1 23") << 0
                                         << QByteArray("\x12\x03", 2) << QByteArray("\x12\x30", 2);
    QTest::newRow("a lone last digit") << QByteArray("41 42 4") << QByteArray("41 42 4") << 0
                                       << QByteArray("\x41\x42\x04", 3) << QByteArray("\x41\x42\x40", 3);
    QTest::newRow("blanks around") << QByteArray("  00 ") << QByteArray("  00 ") << 0 << QByteArray(1, '\0')
                                   << QByteArray(1, '\0');
    QTest::newRow("empty") << QByteArray() << QByteArray() << 0 << QByteArray() << QByteArray();
}

void TestTerminalText::hexFieldsShareOneRule()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, settled);
    QFETCH(int, beeps);
    QFETCH(QByteArray, terminalBytes);
    QFETCH(QByteArray, requestData);

    // The terminal's hex send field and its Send button.
    int termBeeps = 0;
    const QString termText = settleHexField(QString::fromLatin1(typed), &termBeeps);
    QCOMPARE(termText, QString::fromLatin1(settled));
    QCOMPARE(termBeeps, beeps);
    QCOMPARE(hexSendBytes(termText), terminalBytes);

    // The RBT-001 data field and the request it sends.
    const InputText::SettledHex rbt = InputText::settleHex(typed);
    QCOMPARE(rbt.text, settled);
    QCOMPARE(rbt.beeps, beeps);
    const RbtTerm::RequestTexts req = RbtTerm::CreateRequestCode(0x03, "2", rbt.text);
    const QByteArray packet = RbtTerm::RequestTextToBytes(req.request).bytes;
    // 02 52 opcode, two length bytes, checksum, the data, 03.
    QVERIFY(packet.size() >= 7);
    QCOMPARE(packet.mid(6, packet.size() - 7), requestData);
    QCOMPARE(req.dataBytes, requestData.size());
}

void TestTerminalText::everyHighPairIsOneByte()
{
    for (int v = 0x80; v <= 0xFF; ++v) {
        for (const QString &pair : {QString::number(v, 16).toUpper(), QString::number(v, 16)}) {
            QVERIFY2(InputText::filterHexField(pair).accepted, qPrintable(pair));
            QCOMPARE(hexSendBytes(pair), QByteArray(1, char(v)));
        }
    }
}

// The scheduler's timer is the seam: when a read is due is read off the timer
// right after each arrival, against times the test measures around the
// arrivals, so what is checked is the rule, not how soon a busy machine
// serves a timer. Arrivals that must not be read in between are made with
// the event loop stopped (a sleep), so no timer can fire between them however
// long a moment takes.
namespace {
double msSince(const QElapsedTimer &t, qint64 ns)
{
    return double(t.nsecsElapsed() - ns) / 1e6;
}
} // namespace

void TestTerminalText::schedulerGathersBurst()
{
    ReceiveScheduler s;
    int fired = 0;
    QElapsedTimer t;
    t.start();
    qint64 firedNs = -1;
    connect(&s, &ReceiveScheduler::due, [&] {
        ++fired;
        firedNs = t.nsecsElapsed();
    });
    // Three arrivals 5 ms apart make one read, 20 ms after the last.
    qint64 beforeLast = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            QThread::msleep(5);
        beforeLast = t.nsecsElapsed();
        s.dataArrived();
    }
    const int remaining = s.timer()->remainingTime();
    const double sinceFirst = msSince(t, 0);  // at least what the scheduler counted
    const double sinceLast = msSince(t, beforeLast);
    QCOMPARE(fired, 0);
    // Due a quiet time after the last arrival (sooner only at the deadline
    // after the first; 2 ms for the timers' whole milliseconds).
    const double quiet = qMin<double>(ReceiveScheduler::kQuietMs, ReceiveScheduler::kDeadlineMs - sinceFirst);
    QVERIFY2(remaining <= ReceiveScheduler::kQuietMs + 2, qPrintable(QString::number(remaining)));
    QVERIFY2(remaining >= quiet - sinceLast - 2,
             qPrintable(QStringLiteral("due in %1 ms, %2 ms after the last arrival").arg(remaining).arg(sinceLast)));
    QTRY_COMPARE(fired, 1);
    // It did not fire before the quiet time was over (a busy machine only
    // makes it later).
    QVERIFY2(double(firedNs - beforeLast) / 1e6 >= quiet - 1, qPrintable(QString::number((firedNs - beforeLast) / 1e6)));
    QVERIFY(t.elapsed() >= 2 * 5 + ReceiveScheduler::kQuietMs);
    QTest::qWait(50);
    QCOMPARE(fired, 1);
}

void TestTerminalText::schedulerReadsStreamByDeadline_data()
{
    QTest::addColumn<bool>("eventLoop");
    // Arrivals every 5 ms with the event loop running between them, as a
    // terminal sees a stream; and with it stopped, so that no read can come
    // by a quiet time however busy the machine is and only the deadline
    // brings one.
    QTest::newRow("event loop between arrivals") << true;
    QTest::newRow("no event loop between arrivals") << false;
}

void TestTerminalText::schedulerReadsStreamByDeadline()
{
    QFETCH(bool, eventLoop);
    ReceiveScheduler s;
    QElapsedTimer t;
    t.start();
    int fired = 0;
    connect(&s, &ReceiveScheduler::due, [&] { ++fired; });
    // A pure quiet-time rule would never read while arrivals keep coming: the
    // read must be due no later than the deadline after the first unread
    // arrival, whatever came since.
    int firedBefore = 0;
    qint64 firstUnreadNs = -1; // taken just after the first unread arrival
    auto arrive = [&]() -> bool {
        if (fired != firedBefore || firstUnreadNs < 0) {
            firedBefore = fired;
            firstUnreadNs = -1;
        }
        const qint64 before = t.nsecsElapsed();
        s.dataArrived();
        const int remaining = s.timer()->remainingTime();
        if (firstUnreadNs < 0)
            firstUnreadNs = t.nsecsElapsed();
        // The scheduler started its count no later than firstUnreadNs, so at
        // most this much of the deadline was left at the arrival (1 ms for
        // its whole milliseconds, 1 for the timer's).
        const double left = qMax(0.0, ReceiveScheduler::kDeadlineMs - double(before - firstUnreadNs) / 1e6);
        if (remaining < 0 || remaining > left + 2) {
            qWarning("read due in %d ms, %.1f ms after the first unread arrival", remaining,
                     double(before - firstUnreadNs) / 1e6);
            return false;
        }
        return true;
    };
    if (eventLoop) {
        // Until four reads came with arrivals never stopping (a busy machine
        // may stretch it well past the half second an idle one takes).
        while (fired < 4 && t.elapsed() < 60000) {
            QVERIFY(arrive());
            QTest::qWait(5);
        }
        QVERIFY2(fired >= 4, qPrintable(QString::number(fired)));
    } else {
        for (int round = 1; round <= 4; ++round) {
            // Arrivals for longer than the deadline, nothing read meanwhile.
            QElapsedTimer stream;
            stream.start();
            while (stream.elapsed() < ReceiveScheduler::kDeadlineMs + 30) {
                QVERIFY(arrive());
                QThread::msleep(5);
            }
            QCOMPARE(fired, round - 1);
            QVERIFY(arrive()); // the read is overdue by now
            QVERIFY2(s.timer()->remainingTime() <= 2, qPrintable(QString::number(s.timer()->remainingTime())));
            QTRY_COMPARE(fired, round);
        }
    }
}

QTEST_GUILESS_MAIN(TestTerminalText)
#include "tst_terminal_text.moc"
