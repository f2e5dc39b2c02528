// RBT-001 receive framing and the packet log, fed chunk by chunk.
#include <QtTest>

#include "windows/rbt/core/RbtFramer.h"

#include <QRandomGenerator>

using namespace RbtTerm;

namespace {

QByteArray hexBytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// A packet of the given type and opcode with n data bytes (data byte k = k).
QByteArray packet(quint8 type, quint8 opcode, int n)
{
    QByteArray p;
    p += char(0x02);
    p += char(type);
    p += char(opcode);
    p += char(n & 0xFF);
    p += char((n >> 8) & 0xFF);
    p += char(0x5A);
    for (int k = 0; k < n; ++k)
        p += char(k & 0xFF);
    p += char(0x03);
    return p;
}

QByteArray hexOf(const QByteArray &bytes)
{
    return bytes.toHex().toUpper();
}

// Feeds the chunks in turn and, as the window does, frames what is left
// pending after each one; returns every packet framed.
QList<QByteArray> feedAll(RbtFramer &f, const QList<QByteArray> &chunks)
{
    QList<QByteArray> out;
    for (const QByteArray &c : chunks) {
        out += f.SetReceiveData(c);
        while (f.morePending())
            out += f.frameMore();
    }
    return out;
}

} // namespace

class TestRbtFramer : public QObject {
    Q_OBJECT
private slots:
    void chunks_data();
    void chunks();
    void bufferKeepsOnlyUnframedBytes();
    void moreThanOneCallBound();
    void boundariesDoNotMatter();
    void logRows();
    void logIsCompact();
    void clearingTheLogKeepsAPartialPacket();
    void rowColours_data();
    void rowColours();
};

void TestRbtFramer::chunks_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("framed"); // one list per chunk, joined by '|'

    const QByteArray cfm = hexBytes("0243050100490703");
    QTest::newRow("noise before 0x02") << QList<QByteArray>{hexBytes("41") + cfm}
                                       << QList<QByteArray>{"0243050100490703"};
    QTest::newRow("noise only") << QList<QByteArray>{"hello", "world"} << QList<QByteArray>{"", ""};
    const QByteArray empty = packet(0x43, 0x07, 0);
    QTest::newRow("5 bytes then 2") << QList<QByteArray>{empty.left(5), empty.mid(5)}
                                    << QList<QByteArray>{"", hexOf(empty)};
    const QByteArray twenty = packet(0x69, 0x10, 20);
    QTest::newRow("20 data bytes as 10 then 17")
        << QList<QByteArray>{twenty.left(10), twenty.mid(10)} << QList<QByteArray>{"", hexOf(twenty)};
    QTest::newRow("byte by byte") <<
        [&] {
        QList<QByteArray> c;
        for (char b : twenty)
            c += QByteArray(1, b);
        return c;
    }() <<
        [&] {
        QList<QByteArray> r(twenty.size() - 1, QByteArray());
        r += hexOf(twenty);
        return r;
        }();
    const QByteArray big = packet(0x72, 0x01, 256);
    QTest::newRow("length 00 01 is 256 bytes")
        << QList<QByteArray>{big.left(262), big.mid(262)} << QList<QByteArray>{"", hexOf(big)};
    QCOMPARE(big.size(), 263);
    const QByteArray typeless = packet(0x00, 0x01, 1);
    QTest::newRow("type 0x00") << QList<QByteArray>{typeless} << QList<QByteArray>{hexOf(typeless)};
    const QByteArray a = packet(0x43, 0x01, 2), b = packet(0x69, 0x02, 0);
    QTest::newRow("two packets, noise between")
        << QList<QByteArray>{a + "xy" + b} << QList<QByteArray>{hexOf(a) + '|' + hexOf(b)};
    QTest::newRow("second packet completes later")
        << QList<QByteArray>{a + b.left(3), b.mid(3)} << QList<QByteArray>{hexOf(a), hexOf(b)};
    // A 0x02 inside noise opens a packet; its length bytes are whatever follows.
    QTest::newRow("false start byte") << QList<QByteArray>{hexBytes("0241000000"), hexBytes("00FF") + a}
                                      << QList<QByteArray>{"",
                                                           "0241000000"
                                                           "00FF"
                                                           "|" + hexOf(a)};
}

void TestRbtFramer::chunks()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, framed);
    QCOMPARE(chunks.size(), framed.size());
    RbtFramer f;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const QList<QByteArray> got = f.SetReceiveData(chunks.at(i));
        QList<QByteArray> want = framed.at(i).isEmpty() ? QList<QByteArray>{} : framed.at(i).split('|');
        want.removeAll(QByteArray());
        QCOMPARE(got, want);
        QVERIFY(!f.morePending());
    }
}

void TestRbtFramer::bufferKeepsOnlyUnframedBytes()
{
    RbtFramer f;
    QVERIFY(f.SetReceiveData("noise\x02\x43").isEmpty());
    QCOMPARE(f.buffer(), QByteArray("\x02\x43"));
    QVERIFY(f.SetReceiveData(QByteArray::fromHex("050700") + "xy").isEmpty());
    QCOMPARE(f.buffer().size(), 7);
    // The packet wants 7 + 7 bytes; 6 more bytes are still not enough.
    QVERIFY(f.SetReceiveData("123456").isEmpty());
    QCOMPARE(f.SetReceiveData("7noise").size(), 1);
    QCOMPARE(f.buffer(), QByteArray());
}

void TestRbtFramer::moreThanOneCallBound()
{
    // 102 packets in one chunk: one call takes 101, the 102nd stays pending
    // (and so does a partial 103rd behind it).
    QByteArray chunk;
    QList<QByteArray> sent;
    for (int i = 0; i < 102; ++i) {
        const QByteArray p = packet(0x69, quint8(i), i % 5);
        sent += hexOf(p);
        chunk += p;
    }
    const QByteArray partial = packet(0x43, 0x01, 3);
    chunk += partial.left(4);

    RbtFramer f;
    QList<QByteArray> got = f.SetReceiveData(chunk);
    QCOMPARE(got.size(), RbtFramer::kMaxPacketsPerCall);
    QVERIFY(f.morePending());
    got += f.frameMore();
    QVERIFY(!f.morePending());
    QCOMPARE(got, sent);
    QCOMPARE(f.frameMore(), QList<QByteArray>{});
    QCOMPARE(f.SetReceiveData(partial.mid(4)), QList<QByteArray>{hexOf(partial)});

    // Without a deferred call, the next chunk frames the backlog first.
    RbtFramer g;
    QList<QByteArray> viaNextChunk = g.SetReceiveData(chunk);
    viaNextChunk += g.SetReceiveData(partial.mid(4));
    QCOMPARE(viaNextChunk.size(), 103);
    QCOMPARE(viaNextChunk.mid(0, 102), sent);

    // A backlog far beyond one call's bound drains call by call, in order.
    QByteArray flood;
    for (int i = 0; i < 1000; ++i)
        flood += packet(0x43, quint8(i), 1);
    RbtFramer h;
    QList<QByteArray> drained = h.SetReceiveData(flood);
    int calls = 1;
    while (h.morePending()) {
        const QList<QByteArray> more = h.frameMore();
        QVERIFY(more.size() <= RbtFramer::kMaxPacketsPerCall);
        drained += more;
        ++calls;
    }
    QCOMPARE(drained.size(), 1000);
    QCOMPARE(calls, 10);
    QCOMPARE(drained.last(), hexOf(packet(0x43, quint8(999), 1)));
}

void TestRbtFramer::boundariesDoNotMatter()
{
    // A stream of packets with noise between them, cut into chunks at random
    // places: the packets framed are always the same, in the same order.
    for (quint32 seed = 1; seed <= 200; ++seed) {
        QRandomGenerator rng(seed);
        QByteArray stream;
        QList<QByteArray> expected;
        const int count = rng.bounded(1, 250);
        for (int i = 0; i < count; ++i) {
            // Noise never holds 0x02 here, so every packet is framed as sent.
            const int noise = rng.bounded(0, 4);
            for (int k = 0; k < noise; ++k) {
                char c = char(rng.bounded(256));
                stream += (c == 0x02 ? char(0x03) : c);
            }
            const int n = rng.bounded(10) == 0 ? rng.bounded(250, 600) : rng.bounded(0, 12);
            const QByteArray p = packet(quint8(rng.bounded(256)), quint8(rng.bounded(256)), n);
            expected += hexOf(p);
            stream += p;
        }
        QList<QByteArray> chunks;
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype len = rng.bounded(8) == 0 ? rng.bounded(1, 4000) : rng.bounded(1, 40);
            chunks += stream.mid(at, len);
            at += len;
        }
        RbtFramer whole, cut;
        QCOMPARE(feedAll(whole, {stream}), expected);
        QCOMPARE(feedAll(cut, chunks), expected);

        // With noise that may hold 0x02 the packets are whatever the stream
        // makes of it, but still the same for every cut.
        QByteArray noisy = stream;
        for (int k = 0; k < 20; ++k)
            noisy.insert(rng.bounded(noisy.size() + 1), char(rng.bounded(2) ? 0x02 : 0x41));
        RbtFramer one, many;
        const QList<QByteArray> fromOne = feedAll(one, {noisy});
        QList<QByteArray> noisyChunks;
        for (qsizetype at = 0; at < noisy.size(); at += 7)
            noisyChunks += noisy.mid(at, 7);
        QCOMPARE(feedAll(many, noisyChunks), fromOne);
        QCOMPARE(many.buffer(), one.buffer());
    }
}

void TestRbtFramer::logRows()
{
    RbtPacketLog log;
    QCOMPARE(log.SetCmdLst("02520000005203").type, QByteArray("REQ"));
    QCOMPARE(log.SetCmdLst("0243050100490703").type, QByteArray("CFM"));
    QCOMPARE(log.SetCmdLst("0269").type, QByteArray("IND"));
    QCOMPARE(log.SetCmdLst("02720000").type, QByteArray("RES"));
    QCOMPARE(log.SetCmdLst("0200010000000003").type, QByteArray());
    QCOMPARE(log.SetCmdLst("02").type, QByteArray());
    QCOMPARE(log.size(), 6);
    QCOMPARE(log.row(0).number, QByteArray("1"));
    QCOMPARE(log.row(5).number, QByteArray("6"));
    QCOMPARE(log.row(1).hex, QByteArray("0243050100490703"));
    // Every row comes back as it was logged: plain hex, an odd digit, and a
    // request typed in lower case or with a digit that is none.
    const QList<QByteArray> texts = {"02520000005203", "0269", "025", "02520a00005c03", "0252ZZ", ""};
    for (const QByteArray &t : texts)
        log.SetCmdLst(t);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QCOMPARE(log.hex(6 + i), texts.at(i));
        QCOMPARE(log.row(6 + i).number, QByteArray::number(7 + i));
    }
    QCOMPARE(log.type(9), QByteArray("REQ"));
    QCOMPARE(log.type(10), QByteArray("REQ"));
}

void TestRbtFramer::logIsCompact()
{
    // A long log costs little beyond the packets' own bytes, and the large
    // packets that do not share a block are kept whole.
    RbtPacketLog log;
    qsizetype own = 0;
    for (int i = 0; i < 200000; ++i) {
        const QByteArray p = packet(0x69, quint8(i), 7 + i % 294);
        own += p.size();
        log.SetCmdLst(hexOf(p));
    }
    const QByteArray big = packet(0x43, 0x10, 65535);
    log.SetCmdLst(hexOf(big));
    own += big.size();
    QCOMPARE(log.packetBytes(), own);
    QVERIFY2(log.overheadBytes() / log.size() < 40, qPrintable(QString::number(log.overheadBytes() / log.size())));
    QCOMPARE(log.hex(200000), hexOf(big));
    QCOMPARE(log.hex(12345), hexOf(packet(0x69, quint8(12345), 7 + 12345 % 294)));
    log.clear();
    QCOMPARE(log.size(), 0);
    QCOMPARE(log.packetBytes(), 0);
}

void TestRbtFramer::clearingTheLogKeepsAPartialPacket()
{
    RbtFramer f;
    RbtPacketLog log;
    const QByteArray p = packet(0x43, 0x05, 4);
    for (const QByteArray &h : f.SetReceiveData(packet(0x69, 0x01, 0) + p.left(6)))
        log.SetCmdLst(h);
    QCOMPARE(log.size(), 1);
    log.clear();
    for (const QByteArray &h : f.SetReceiveData(p.mid(6)))
        log.SetCmdLst(h);
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.row(0).number, QByteArray("1"));
    QCOMPARE(log.row(0).hex, hexOf(p));
}

void TestRbtFramer::rowColours_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("coloured");
    QTest::addColumn<quint32>("rgb");
    QTest::newRow("REQ") << QByteArray("REQ") << true << quint32(0xF8FFC9);
    QTest::newRow("CFM") << QByteArray("CFM") << true << quint32(0xDDFFF6);
    QTest::newRow("IND") << QByteArray("IND") << true << quint32(0xD3FFD8);
    QTest::newRow("RES") << QByteArray("RES") << true << quint32(0xFFE5F0);
    QTest::newRow("none") << QByteArray() << false << quint32(0);
    QTest::newRow("lower case") << QByteArray("req") << false << quint32(0);
}

void TestRbtFramer::rowColours()
{
    QFETCH(QByteArray, type);
    QFETCH(bool, coloured);
    const std::optional<quint32> c = rowColour(type);
    QCOMPARE(c.has_value(), coloured);
    if (coloured)
        QTEST(*c, "rgb");
}

QTEST_GUILESS_MAIN(TestRbtFramer)
#include "tst_rbt_framer.moc"
