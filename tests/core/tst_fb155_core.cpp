// The FB155BC panel's logic without widgets: which commands are enabled for a
// model, role and set of module states, and how a command line and an echo
// label are made.
#include <QtTest>

#include "app/Module1.h"
#include "windows/fb155/core/Fb155Availability.h"
#include "windows/fb155/core/Fb155Commands.h"

using namespace Fb155;

namespace {

// Column masks for the five module states.
constexpr int STANDBY = 1, PANDING = 2, ONE = 4, MANY = 8, BYPASS = 16, ALL = 31;

// Bit j of the mask marks state column j checked; for example ONE | BYPASS is 20, which checks
// columns 2 and 4.
States states(int mask)
{
    States s{};
    for (int j = 0; j < kStateCount; ++j)
        s[j] = mask & (1 << j);
    return s;
}

// Inclusive on both ends: range(5, 11) yields seven indexes.
QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        out << i;
    return out;
}

// Returns, in ascending order, every command index not in the list, so a row can name the few
// enabled commands and still be compared with a disabled list.
QList<int> complement(const QList<int> &enabled)
{
    QList<int> out;
    for (int i = 0; i < kCommandCount; ++i)
        if (!enabled.contains(i))
            out << i;
    return out;
}

// Ascending order matters because QCOMPARE on the lists also compares their order.
QList<int> disabledOf(const Enabled &e)
{
    QList<int> out;
    for (int i = 0; i < kCommandCount; ++i)
        if (!e[i])
            out << i;
    return out;
}

Enabled allEnabled()
{
    Enabled e;
    e.fill(true);
    return e;
}

} // namespace

class TestFb155Core : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void statusTableAsListed();
    void availability_data();
    void availability();
    void noModelRowKeepsWhatIsDisabled();

    void echoLabel_data();
    void echoLabel();
    void linesTakeOnlyTheirOwnParameters();
    void everyPopupParameterHasItsRowsAndEveryFieldItsText();
};

void TestFb155Core::initTestCase()
{
    // Every command line must end with CR, as linesTakeOnlyTheirOwnParameters checks, so the line
    // end is set before any test builds a line.
    Module1::gEOM = "\r";
}

// The table as the module's command reference lists it, row by row
// (STANDBY, PANDING, 1:1, 1:N, BYPASS).
void TestFb155Core::statusTableAsListed()
{
    const int listed[20][kStateCount] = {
        {2, 2, 2, 2, -1},    {2, 2, -1, -1, -1},  {2, -1, -1, -1, -1}, {2, 2, 2, 2, -1},    {2, 2, 2, 2, -1},
        {-1, -1, -1, 1, -1}, {-1, -1, -1, 1, -1}, {-1, -1, 0, 2, -1},  {-1, -1, 0, 2, -1},  {-1, -1, -1, -1, 2},
        {-1, -1, 0, -1, -1}, {-1, -1, -1, 1, -1}, {-1, 2, -1, -1, -1}, {1, -1, -1, -1, -1}, {1, -1, -1, -1, -1},
        {1, -1, -1, -1, -1}, {0, -1, -1, -1, -1}, {0, -1, -1, -1, -1}, {0, -1, -1, -1, -1}, {-1, -1, 0, -1, -1},
    };
    const StatusTable t = statusTable();
    for (int i = 0; i < kCommandCount; ++i) {
        for (int j = 0; j < kStateCount; ++j) {
            // Commands past the twenty listed rows expect 2 under STANDBY and -1 under every other
            // state.
            const int want = i < 20 ? listed[i][j] : (j == 0 ? 2 : -1);
            QVERIFY2(t[i][j] == want, qPrintable(QStringLiteral("command %1 state %2").arg(i).arg(j)));
        }
    }
}

void TestFb155Core::availability_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("checked");
    QTest::addColumn<QList<int>>("disabled");

    QTest::newRow("start: FB155BC, Slave, all states")
        << 3 << int(Slave) << ALL << QList<int>{5, 6, 10, 11, 16, 17, 18, 19, 24, 31, 34};
    QTest::newRow("FB155BC, Master, all states")
        << 3 << int(Master) << ALL << QList<int>{5, 6, 11, 13, 14, 15, 24, 31, 34};
    // Models 0 to 2 disable the same commands for a given role when all states are checked.
    for (int model : {0, 1, 2}) {
        QTest::addRow("model %d, Master, all states", model)
            << model << int(Master) << ALL << QList<int>{5, 6, 11, 13, 14, 15};
        QTest::addRow("model %d, Slave, all states", model)
            << model << int(Slave) << ALL << QList<int>{10, 16, 17, 18, 19};
    }
    QTest::newRow("FB570AC, Slave, all states")
        << 4 << int(Slave) << ALL << range(5, 11) + range(15, 19) + QList<int>{23, 24} + range(31, 35) + QList<int>{38};
    // Column 0 is not -1 for commands 0-4, 13-18 and 20 onwards; Master's own disabled set removes
    // 13, 14 and 15, leaving exactly this enabled set.
    QTest::newRow("model 0, Master, STANDBY only")
        << 0 << int(Master) << STANDBY << complement(range(0, 4) + QList<int>{16, 17, 18} + range(20, 38));
    QTest::newRow("model 0, Slave, 1:N only") << 0 << int(Slave) << MANY << complement({0, 3, 4, 5, 6, 7, 8, 11});
    // The 1:1 column is not -1 at commands 0, 3, 4, 7, 8, 10 and 19, and none of these is in
    // Master's disabled set, so all of them stay enabled.
    QTest::newRow("model 0, Master, 1:1 only") << 0 << int(Master) << ONE << complement({0, 3, 4, 7, 8, 10, 19});
    QTest::newRow("model 0, Master, PANDING only") << 0 << int(Master) << PANDING << complement({0, 1, 3, 4, 12});
    QTest::newRow("no state checked, Master") << 0 << int(Master) << 0 << range(0, 38);
    QTest::newRow("no state checked, Slave") << 2 << int(Slave) << 0 << range(0, 38);
    // Command 9 is the only one whose BYPASS column is not -1.
    QTest::newRow("BYPASS only, Slave: +++ alone") << 0 << int(Slave) << BYPASS << complement({9});
    QTest::newRow("BYPASS only, Master: +++ alone") << 1 << int(Master) << BYPASS << complement({9});
    // Model 4 with Slave disables commands 5 to 11, which include 9, so nothing is left.
    QTest::newRow("BYPASS only under FB570AC: nothing") << 4 << int(Slave) << BYPASS << range(0, 38);
    QTest::newRow("FB155BC, Slave, 1:1 and BYPASS") << 3 << int(Slave) << (ONE | BYPASS) << complement({0, 3, 4, 9});
    // Model -1 leaves only the role's own disabled set, here Slave's 10 and 16 to 19.
    QTest::newRow("no model row: role and states alone") << -1 << int(Slave) << ALL << QList<int>{10, 16, 17, 18, 19};
}

void TestFb155Core::availability()
{
    QFETCH(int, model);
    QFETCH(int, role);
    QFETCH(int, checked);
    QFETCH(QList<int>, disabled);
    // The state before the pass does not matter once a model row is chosen.
    Enabled before = allEnabled();
    if (model >= 0)
        before.fill(false);
    QCOMPARE(disabledOf(changeSetting(statusTable(), model, role, states(checked), before)), disabled);
}

// With no model row a pass only disables: what was off stays off, and a
// later pass with a model row sets every button anew.
void TestFb155Core::noModelRowKeepsWhatIsDisabled()
{
    const StatusTable t = statusTable();
    Enabled before = allEnabled();
    before[0] = before[30] = false;
    const Enabled noModel = changeSetting(t, -1, Master, states(ALL), before);
    // Master's set 5, 6, 11, 13, 14 and 15 is added to the 0 and 30 that were already off.
    QCOMPARE(disabledOf(noModel), (QList<int>{0, 5, 6, 11, 13, 14, 15, 30}));
    const Enabled withModel = changeSetting(t, 3, Slave, states(ALL), noModel);
    // The result with a model row equals one computed from all enabled, so the disabled buttons
    // carried in from the previous pass leave no trace.
    QCOMPARE(withModel, changeSetting(t, 3, Slave, states(ALL), allEnabled()));
}

void TestFb155Core::echoLabel_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("echo");
    QTest::newRow("letters stay") << "x=M"
                                  << "S"
                                  << "x=S";
    QTest::newRow("longer code") << "n=0"
                                 << "10"
                                 << "n=10";
    QTest::newRow("empty code") << "n=1"
                                << ""
                                << "n=";
    // Only the first '=' separates; everything after it is replaced by the code.
    QTest::newRow("second = not a separator") << "a=b=c"
                                              << "1"
                                              << "a=1";
    // A label with no '=' gets one appended before the code.
    QTest::newRow("no = at all") << "n"
                                 << "2"
                                 << "n=2";
}

void TestFb155Core::echoLabel()
{
    QFETCH(QString, label);
    QFETCH(QString, code);
    QFETCH(QString, echo);
    QCOMPARE(Fb155::echoLabel(label, code), echo);
}

// A command reads only its own parameters, fields go as typed (blanks,
// commas and bytes above 0x7F included), and every line ends with CR.
void TestFb155Core::linesTakeOnlyTheirOwnParameters()
{
    // The four values feed PM, PM1, PM2 and the field in that order, as commands 21 and 15 show; a
    // popup value contributes only the text before its colon.
    const Values v{"7: seventh", "E: EVEN", "2", QString::fromLatin1(" a,b\xE9 ")};
    QCOMPARE(line(0, v), QByteArray("AT\r"));
    QCOMPARE(line(2, v), QByteArray("AT&Z\r"));
    QCOMPARE(line(4, v), QByteArray("AT+BTINFO?7\r"));
    QCOMPARE(line(15, v), QByteArray("AT+BTSCAN, a,b\xE9 ,E\r"));
    QCOMPARE(line(21, v), QByteArray("AT+BTUART,7,E,2\r"));
    QCOMPARE(line(26, v), QByteArray("AT+BTNAME= a,b\xE9 \r"));
    QCOMPARE(line(26, Values{}), QByteArray("AT+BTNAME=\r"));
    // An out-of-range command yields an empty line, without even the CR.
    QCOMPARE(line(-1, v), QByteArray());
    QCOMPARE(line(kCommandCount, v), QByteArray());
}

// The line builder finds a popup for every popup parameter and a field for
// every field parameter, and each popup's start row exists.
void TestFb155Core::everyPopupParameterHasItsRowsAndEveryFieldItsText()
{
    for (int i = 0; i < kCommandCount; ++i) {
        for (Param p : params(i)) {
            if (p == Param::EF) {
                QVERIFY2(fieldText(i, nullptr), qPrintable(QString::number(i)));
            } else {
                const PopupRows *rows = popup(p, i);
                QVERIFY2(rows, qPrintable(QString::number(i)));
                // The start row must index into the popup's own rows.
                QVERIFY(rows->initialRow >= 0 && rows->initialRow < rows->rows.size());
            }
        }
    }
    // Each list names, in ascending order, the commands that take that popup or a field as a
    // parameter.
    QCOMPARE(popupIndexes(Param::PM), (QList<int>{4, 5, 11, 14, 20, 21, 22, 23, 24, 25, 30, 31, 38}));
    QCOMPARE(popupIndexes(Param::PM1), (QList<int>{14, 15, 21, 22}));
    QCOMPARE(popupIndexes(Param::PM2), (QList<int>{21}));
    QCOMPARE(fieldIndexes(), (QList<int>{15, 18, 26, 27, 28, 32, 33, 34, 35}));
}

QTEST_GUILESS_MAIN(TestFb155Core)
#include "tst_fb155_core.moc"
