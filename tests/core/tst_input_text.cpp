// The rules for typed and picked text that several windows share: the hex
// input filter (the terminal's hex send field and the RBT-001 data field) and
// the value of a popup row (the BlueSMiRF and FB155BC panels).
#include <QtTest>

#include "support/HexOracle.h"
#include "base/InputText.h"
#include "windows/rbt/core/RbtRequest.h"
#include "windows/terminal/core/TerminalText.h"

using namespace InputText;
namespace hex = kt::test::hex;

class TestInputText : public QObject {
    Q_OBJECT
private slots:
    void hexFilter_data();
    void hexFilter();
    void hexFilterMatchesTheStepwiseRemoval();
    void hexFieldOnePass_data();
    void hexFieldOnePass();
    void hexEditKeepsWhatWasThere_data();
    void hexEditKeepsWhatWasThere();
    void randomEditsKeepWhatWasThere();
    void rowValue_data();
    void rowValue();
    void removeAllIgnoringCase_data();
    void removeAllIgnoringCase();
};

void TestInputText::hexFilter_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("accepted");        // the first pass takes the text as it is
    QTest::addColumn<QByteArray>("firstPass"); // what the first pass leaves
    QTest::addColumn<QByteArray>("settled");   // what the field ends with
    QTest::addColumn<int>("beeps");

    QTest::newRow("12ZZ34") << QByteArray("12ZZ34") << false << QByteArray("1234") << QByteArray("1234") << 1;
    QTest::newRow("&h&: the last & goes") << QByteArray("&h&") << false << QByteArray("&h") << QByteArray("&h") << 1;
    QTest::newRow("lone &") << QByteArray("&") << false << QByteArray() << QByteArray() << 1;
    QTest::newRow("prefixes and blanks") << QByteArray("0x12 &h34 5") << true << QByteArray("0x12 &h34 5")
                                         << QByteArray("0x12 &h34 5") << 0;
    QTest::newRow("0 then x is a prefix") << QByteArray("0x") << true << QByteArray("0x") << QByteArray("0x") << 0;
    QTest::newRow("lower-case digits") << QByteArray("ab cd ef") << true << QByteArray("ab cd ef")
                                       << QByteArray("ab cd ef") << 0;
    QTest::newRow("Return refused") << QByteArray("12\r") << false << QByteArray("12") << QByteArray("12") << 1;
    QTest::newRow("each refused character where it stands")
        << QByteArray("1g2G3") << false << QByteArray("123") << QByteArray("123") << 1;
    QTest::newRow("byte above 0x7F") << QByteArray("1\xE9"
                                                   "2")
                                     << false << QByteArray("12") << QByteArray("12") << 1;
    QTest::newRow("empty") << QByteArray() << true << QByteArray() << QByteArray() << 0;
    // The prefixes are taken out one after the other: a "0x" taken out can
    // join an "&h"; a refused x or h goes, the prefixes' letters stay.
    QTest::newRow("&0xh: the joined &h is a prefix")
        << QByteArray("&0xh") << true << QByteArray("&0xh") << QByteArray("&0xh") << 0;
    QTest::newRow("0&hx: x left over") << QByteArray("0&hx") << false << QByteArray("0&h") << QByteArray("0&h") << 1;
    QTest::newRow("0x1x: only the stray x goes")
        << QByteArray("0x1x") << false << QByteArray("0x1") << QByteArray("0x1") << 1;
    QTest::newRow("0 x: a blank breaks the prefix")
        << QByteArray("0 x1") << false << QByteArray("0 1") << QByteArray("0 1") << 1;
    QTest::newRow("00x: the second 0 begins it")
        << QByteArray("00x1") << true << QByteArray("00x1") << QByteArray("00x1") << 0;
    QTest::newRow("&&h: the second & begins it")
        << QByteArray("&&h1") << false << QByteArray("&h1") << QByteArray("&h1") << 1;
    QTest::newRow("trailing 0 and &") << QByteArray("12 0&") << false << QByteArray("12 0") << QByteArray("12 0") << 1;
}

void TestInputText::hexFilter()
{
    QFETCH(QByteArray, typed);
    const HexPass once = filterHex(typed);
    QTEST(once.accepted, "accepted");
    QCOMPARE(once.beep(), !once.accepted);
    QTEST(once.text, "firstPass");

    const SettledHex settled = settleHex(typed);
    QTEST(settled.text, "settled");
    QTEST(settled.beeps, "beeps");
}

void TestInputText::hexFilterMatchesTheStepwiseRemoval()
{
    // Random texts over the characters that matter (prefix letters in both
    // cases, blanks, digits, refused letters, line ends, bytes above 0x7F),
    // against the removals worked out one after the other: the same
    // characters left over, and only they go, each from where it stood.
    const QByteArray alphabet("0xX&hH 19aAfFgGzZ\r\n\xE9\xFF");
    QRandomGenerator rng(20261214);
    for (int round = 0; round < 20000; ++round) {
        QByteArray text;
        const int length = int(rng.bounded(12));
        for (int i = 0; i < length; ++i)
            text += alphabet.at(int(rng.bounded(int(alphabet.size()))));
        const QString field = QString::fromLatin1(text);
        const std::vector<qsizetype> left = hex::leftovers(field);
        const HexPass pass = filterHex(text);
        const QString where = QString::fromLatin1(text.toHex());
        QVERIFY2(hexLeftovers(text) == left, qPrintable(where));
        QVERIFY2(pass.accepted == left.empty(), qPrintable(where));
        QVERIFY2(pass.text == hex::withoutPositions(field, left).toLatin1(), qPrintable(where));
    }
}

void TestInputText::hexFieldOnePass_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("x after 0x12") << "0x12x" << false << "0x12";
    QTest::newRow("g between prefixes") << "&h1g&h2" << false << "&h1&h2";
    QTest::newRow("a stray h, the prefix's stays") << "&h1h" << false << "&h1";
    QTest::newRow("lone ampersand") << "12&" << false << "12";
    QTest::newRow("beyond Latin-1") << QString::fromUtf8("1€2") << false << "12";
    QTest::newRow("beyond Latin-1 and junk") << QString::fromUtf8("1€2z") << false << "12";
    // A character beyond Latin-1 stays in its place while the text is read:
    // it parts a "0" from an "x".
    QTest::newRow("beyond Latin-1 breaks a prefix") << QString::fromUtf8("0€x1") << false << "01";
    QTest::newRow("Latin-1 letter") << QString::fromUtf8("1é2") << false << "12";
    QTest::newRow("accepted") << "0xAb &hcD" << true << "0xAb &hcD";
}

void TestInputText::hexFieldOnePass()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, cleaned);
    const HexFieldPass pass = filterHexField(text);
    QCOMPARE(pass.accepted, accepted);
    QCOMPARE(pass.text, cleaned);
}

// An edit of a taken text: only what the edit brought that is refused goes;
// what stood around it stays, and so do the bytes it sends. An edit that
// keeps nothing it put in is refused whole: the field keeps the text it had
// (`held`); the filter's cleaned text is what a text the program set keeps.
void TestInputText::hexEditKeepsWhatWasThere_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cleaned");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QByteArray>("sent"); // by what the field holds
    QTest::newRow("stray x after two prefixes") << "0x41 0x42" << "0x41 0x42x" << "0x41 0x42" << true << QByteArray("AB");
    QTest::newRow("stray h after two prefixes") << "&h41 &h42" << "&h41 &h42h" << "&h41 &h42" << true << QByteArray("AB");
    QTest::newRow("junk between 0 and x") << "0x41" << "0zx41" << "0x41" << true << QByteArray("A");
    QTest::newRow("a digit between 0 and x") << "0x41" << "05x41" << "0x41" << true << QByteArray("A");
    QTest::newRow("& between 0 and x") << "0x41" << "0&x41" << "0x41" << true << QByteArray("A");
    QTest::newRow("junk between & and h") << "&h41" << "&zh41" << "&h41" << true << QByteArray("A");
    QTest::newRow("a paste between 0 and x") << "0x41" << "012ZZ34x41" << "0x41" << true << QByteArray("A");
    QTest::newRow("a paste with junk at the end") << "0x41" << "0x4112ZZ34" << "0x411234" << false << QByteArray("A\x12\x34");
    QTest::newRow("& before &h") << "&h1" << "&&h1" << "&h1" << true << QByteArray("\x01");
    QTest::newRow("the 0 of a prefix deleted") << "0x41" << "x41" << "41" << false << QByteArray("A");
    QTest::newRow("x4 replaced by junk") << "0x41" << "0z1" << "01" << true << QByteArray("A");
    QTest::newRow("x replaced by junk") << "0x41" << "0g41" << "041" << true << QByteArray("A");
    QTest::newRow("all replaced by junk") << "1234" << "g" << "" << true << QByteArray("\x12\x34");
    QTest::newRow("all replaced by a paste of junk") << "1234" << "ZZ" << "" << true << QByteArray("\x12\x34");
    QTest::newRow("a paste over all, part of it taken") << "56" << "12ZZ34" << "1234" << false << QByteArray("\x12\x34");
    QTest::newRow("a digit typed over a prefix's 0") << "0x41" << "5x41" << "541" << false << QByteArray("\x54\x01", 2);
    QTest::newRow("a digit over the 0 of a nested prefix") << "&0xh" << "&1xh" << "&h" << true << QByteArray();
    QTest::newRow("h of a prefix typed over as H") << "1&h2" << "1&H2" << "1&H2" << false << QByteArray("\x12");
    QTest::newRow("h of a prefix typed over as HX") << "1&h2" << "1&HX2" << "1&H2" << false << QByteArray("\x12");
    QTest::newRow("a character beyond 16 bits") << "0x41" << QStringLiteral("0\U0001F600x41") << "0x41" << true
                                                << QByteArray("A");
    QTest::newRow("&h pasted whole") << "12" << "12&h" << "12&h" << false << QByteArray("\x12");
    QTest::newRow("& typed alone") << "12" << "12&" << "12" << true << QByteArray("\x12");
}

void TestInputText::hexEditKeepsWhatWasThere()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(QString, cleaned);
    QFETCH(bool, whole);
    QFETCH(QByteArray, sent);
    const HexFieldPass pass = filterHexField(text, before);
    QCOMPARE(pass.accepted, text == cleaned);
    QCOMPARE(pass.text, cleaned);
    QCOMPARE(pass.putInNothing, whole);
    // The field's next pass takes the text it then holds: one beep.
    const QString held = whole ? before : pass.text;
    QVERIFY(filterHexField(held, before).accepted);
    QCOMPARE(TerminalText::hexSendBytes(held), sent);
}

namespace {

// One edit of a random sequence: drawn numbers, fitted to the text when the
// edit is made, so that a sequence with steps dropped still runs.
struct RandomEdit {
    quint32 at = 0;
    quint32 removed = 0; // mostly none
    QString inserted;
};

struct EditRun {
    QString failure; // empty: every step held
    QStringList steps;
};

EditRun runEdits(const std::vector<RandomEdit> &edits)
{
    EditRun run;
    QString text; // the text the field took last
    for (const RandomEdit &e : edits) {
        const qsizetype at = qsizetype(e.at % quint32(text.size() + 1));
        const qsizetype removed = qsizetype(e.removed % quint32(text.size() - at + 1));
        run.steps += QStringLiteral("\"%1\": \"%2\" put in at %3 over %4 → \"").arg(text, e.inserted).arg(at).arg(removed);
        const QString edited = text.left(at) + e.inserted + text.mid(at + removed);
        // The field runs the filter until it takes the text.
        QString after = edited;
        int beeps = 0;
        for (HexFieldPass pass = filterHexField(after, text); !pass.accepted && beeps < 5;
             pass = filterHexField(after, text)) {
            // (Refused whole: the field keeps the text it had.)
            after = pass.putInNothing ? text : pass.text;
            ++beeps;
        }
        run.steps.last() += after + QLatin1Char('"');
        QString wrong = hex::checkEdit(text, at, removed, e.inserted, after, beeps);
        if (wrong.isEmpty() && TerminalText::hexSendBytes(after) != hex::sendBytes(after))
            wrong = QStringLiteral("sends %1, the digits say %2")
                        .arg(QString::fromLatin1(TerminalText::hexSendBytes(after).toHex()),
                             QString::fromLatin1(hex::sendBytes(after).toHex()));
        if (wrong.isEmpty()) {
            const RbtTerm::RequestTexts req = RbtTerm::CreateRequestCode(0x03, "", after.toLatin1());
            const QByteArray packet = RbtTerm::RequestTextToBytes(req.request).bytes;
            if (packet.mid(6, packet.size() - 7) != hex::requestData(after))
                wrong = QStringLiteral("the request carries %1").arg(QString::fromLatin1(packet.toHex()));
        }
        if (!wrong.isEmpty()) {
            run.failure = wrong;
            return run;
        }
        text = after;
    }
    return run;
}

QString randomInsert(QRandomGenerator &rng)
{
    static const QString taken = QStringLiteral("0123456789abcdefABCDEF  xXhH&&");
    static const QStringList odd = {QStringLiteral("g"), QStringLiteral("Z"), QStringLiteral("\r"),
                                    QStringLiteral("\t"), QStringLiteral("\u00e9"), QStringLiteral("\u20ac"),
                                    QStringLiteral("\U0001F600"), QStringLiteral("&h"), QStringLiteral("0x")};
    QString s;
    // Mostly a key, at times a paste.
    const int n = rng.bounded(4) ? 1 : 1 + int(rng.bounded(6));
    for (int i = 0; i < n; ++i)
        s += rng.bounded(5) ? QString(taken.at(int(rng.bounded(int(taken.size()))))) : odd.at(int(rng.bounded(int(odd.size()))));
    return s;
}

} // namespace

// Random sequences of edits (keys, pastes, edits in the middle, selections
// replaced, deletions) against the rule worked out the plain way
// (support/HexOracle.h). On a failure: the seed and the shortest sequence
// that still fails (steps dropped while it does).
//   KT_HEX_RANDOM_SEQUENCES  sequences (default 3000)
//   KT_HEX_RANDOM_SEED       the first seed (default 1); "time" for a new one
void TestInputText::randomEditsKeepWhatWasThere()
{
    const int sequences = qEnvironmentVariableIsSet("KT_HEX_RANDOM_SEQUENCES")
        ? qEnvironmentVariableIntValue("KT_HEX_RANDOM_SEQUENCES")
        : 3000;
    const QByteArray seedText = qgetenv("KT_HEX_RANDOM_SEED");
    const quint64 firstSeed = seedText == "time" ? quint64(QDateTime::currentMSecsSinceEpoch())
        : seedText.isEmpty()                     ? 1
                                                 : seedText.toULongLong();
    for (int n = 0; n < sequences; ++n) {
        const quint64 seed = firstSeed + quint64(n);
        const quint32 seedWords[2] = {quint32(seed), quint32(seed >> 32)};
        QRandomGenerator rng(seedWords, 2);
        std::vector<RandomEdit> edits(12);
        for (RandomEdit &e : edits) {
            e.at = rng.generate();
            e.removed = rng.bounded(5) ? 0 : rng.generate();
            e.inserted = rng.bounded(6) ? randomInsert(rng) : QString(); // at times only a deletion
        }
        EditRun run = runEdits(edits);
        if (run.failure.isEmpty())
            continue;
        // The shortest sequence that still fails: drop steps while it does.
        for (bool shorter = true; shorter;) {
            shorter = false;
            for (size_t i = 0; i < edits.size(); ++i) {
                std::vector<RandomEdit> fewer = edits;
                fewer.erase(fewer.begin() + qsizetype(i));
                EditRun r = runEdits(fewer);
                if (!r.failure.isEmpty()) {
                    edits = std::move(fewer);
                    run = std::move(r);
                    shorter = true;
                    break;
                }
            }
        }
        QFAIL(qPrintable(QStringLiteral("seed %1: %2\n  %3").arg(seed).arg(run.failure, run.steps.join(QStringLiteral("\n  ")))));
    }
}

void TestInputText::rowValue_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("value");
    QTest::newRow("value and description") << "0: disable"
                                           << "0";
    QTest::newRow("letter") << "N: None"
                            << "N";
    QTest::newRow("no colon: whole row") << "19.2"
                                         << "19.2";
    QTest::newRow("first colon counts") << "a:b:c"
                                        << "a";
    QTest::newRow("leading colon") << ":x"
                                   << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("code, colon, text") << "M: Master"
                                       << "M";
    QTest::newRow("two digits") << "10: Transmit the BT Version to host."
                                << "10";
    QTest::newRow("bare value") << "115200"
                                << "115200";
    QTest::newRow("first colon only") << "3: CONNECTION MODE: MODE1 ~ MODE4 is transmitted to the host."
                                      << "3";
    QTest::newRow("colon first") << ": nothing"
                                 << "";
}

void TestInputText::rowValue()
{
    QFETCH(QString, row);
    QFETCH(QString, value);
    QCOMPARE(InputText::rowValue(row), value);
}

// One pass from the start: what a removal brings together stays.
void TestInputText::removeAllIgnoringCase_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<QByteArray>("left");
    QTest::newRow("every case") << QByteArray("0x0X1 0x2") << QByteArray("0x") << QByteArray("1 2");
    QTest::newRow("joined by the removal") << QByteArray("00xx") << QByteArray("0x") << QByteArray("0x");
    QTest::newRow("at both ends") << QByteArray("&ha&H") << QByteArray("&h") << QByteArray("a");
    QTest::newRow("a start without its end") << QByteArray("a&") << QByteArray("&h") << QByteArray("a&");
    QTest::newRow("shorter than it") << QByteArray("0") << QByteArray("0x") << QByteArray("0");
    QTest::newRow("all of it") << QByteArray("   ") << QByteArray(" ") << QByteArray("");
    QTest::newRow("bytes past ASCII kept") << QByteArray("\xC0x\xE0 ") << QByteArray(" ") << QByteArray("\xC0x\xE0");
}

void TestInputText::removeAllIgnoringCase()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, what);
    QFETCH(QByteArray, left);
    const QByteArray given = text;
    QByteArray shared = text; // a copy that shares the bytes stays as it was
    removeAllNoCase(text, what);
    QCOMPARE(text, left);
    QCOMPARE(shared, given);
}

QTEST_MAIN(TestInputText)
#include "tst_input_text.moc"
