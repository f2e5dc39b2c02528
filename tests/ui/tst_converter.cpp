// The number-base converter window, driven offscreen: its layout, every
// conversion of the seven rows, the keys that must press nothing, the single
// instance and the contextual Edit menu.
#include <QtTest>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <memory>

#include "serial/SerialPorts.h"
#include "app/ui/MenuBar1.h"
#include "kit/Kit.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "windows/converter/BinDecHexWin.h"
#include "windows/terminal/TerminalWindow.h"

using kt::test::closeWindow;

namespace {

// Drives the converter window through its accessors CnvEF and CnvPB: each test types into a field,
// clicks that row's button and compares all seven field texts with a row built from one table of
// known values. convert sets up each press, fieldTexts reads the result, and expectedFields with
// formsOf turn a table entry into the seven texts expected. cleanup closes every window after each
// test, so each test starts with no converter open. The menu bar, terminal windows and Edit menu
// come from the application globals made once in initTestCase.
constexpr int kRows = 7;
const QStringList kCaptions = {"Bin", "Bin rvrs", "Dec", "Dec rvrs", "Hex", "Hex rvrs", "ASCII"};
// Top edges of the seven rows, shared by each row's field and button; the gap before the ASCII row
// is wider, 45 against 32 to 34.
const int kTops[kRows] = {14, 48, 82, 114, 148, 182, 227};

QString zeros(int n)
{
    return QString(n, u'0');
}
QString ones(int n)
{
    return QString(n, u'1');
}

// The six numeric forms of one plain value: bin, bin rvrs, dec, dec rvrs,
// hex, hex rvrs.
using Forms = QStringList;

struct NamedForms {
    const char *name;
    Forms forms;
};

// Each rvrs form is the value with its low eight bits flipped (XOR 255): 10 is 00001010, flipped
// 11110101, which is 245 or F5, while 256 keeps its ninth bit and becomes 511. The list is built
// on first call and kept for the run. The large entries only match if every bit of a 64-bit value
// is kept exactly.
const QList<NamedForms> &valueTable()
{
    static const QList<NamedForms> t = {
        {"0", {"0", "11111111", "0", "255", "0", "FF"}},
        {"10", {"1010", "11110101", "10", "245", "A", "F5"}},
        {"255", {"11111111", "0", "255", "0", "FF", "0"}},
        {"256", {"100000000", "111111111", "256", "511", "100", "1FF"}},
        {"2^32", {"1" + zeros(32), "1" + zeros(24) + ones(8), "4294967296", "4294967551", "100000000", "1000000FF"}},
        {"2^53+1",
         {"1" + zeros(52) + "1", "1" + zeros(45) + "11111110", "9007199254740993", "9007199254741246", "20000000000001",
          "200000000000FE"}},
        {"2^63",
         {"1" + zeros(63), "1" + zeros(55) + ones(8), "9223372036854775808", "9223372036854776063", "8000000000000000",
          "80000000000000FF"}},
        {"2^64-256",
         {ones(56) + zeros(8), ones(64), "18446744073709551360", "18446744073709551615", "FFFFFFFFFFFFFF00",
          "FFFFFFFFFFFFFFFF"}},
        {"2^64-1",
         {ones(64), ones(56) + zeros(8), "18446744073709551615", "18446744073709551360", "FFFFFFFFFFFFFFFF",
          "FFFFFFFFFFFFFF00"}},
    };
    return t;
}

// Looks up an entry by name; an unknown name stops the whole run through qFatal instead of giving
// a data row empty forms.
Forms formsOf(const char *name)
{
    for (const NamedForms &n : valueTable())
        if (qstrcmp(n.name, name) == 0)
            return n.forms;
    qFatal("no forms named %s", name);
}

// What the seven fields show after pressing row `row` with `typed` in it,
// when the value shown is `forms`.
QStringList expectedFields(int row, const QString &typed, const Forms &forms)
{
    QStringList e = forms;
    // The typed row shows the text as typed, not the table's form, so 'ff' or '0010' stay
    // unchanged.
    e[row] = typed;
    // Seventh entry: a numeric conversion leaves the ASCII field empty, even after convert has
    // filled it with stale text.
    e.append(QString());
    return e;
}

// Reads the fields in row order, the shape every comparison in this file uses.
QStringList fieldTexts(BinDecHexWin *w)
{
    QStringList out;
    for (int i = 0; i < kRows; ++i)
        out.append(w->CnvEF(i)->Text());
    return out;
}

void fillAll(BinDecHexWin *w, const QString &text)
{
    for (int i = 0; i < kRows; ++i)
        w->CnvEF(i)->setText(text);
}

// Types into row `row` (every other field holding stale text) and presses
// that row's button.
void convert(BinDecHexWin *w, int row, const QString &typed)
{
    // Stale text in every field makes each check prove that the button rewrote all seven, the
    // ASCII field included, rather than finding them still empty.
    fillAll(w, QStringLiteral("stale"));
    w->CnvEF(row)->setText(typed);
    QTest::mouseClick(w->CnvPB(row), Qt::LeftButton);
}

} // namespace

// Each private slot is one test; cleanup runs after every test function and after every data row.
class TestConverter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void layout();
    void numericRows_data();
    void numericRows();
    void asciiRow_data();
    void asciiRow();
    void asciiAgainThenHex();
    void longTextCodesAreWhole();
    void returnAndEscapePressNothing();
    void oneWindowAtATime();
    void menuAndTerminalsShareIt();
    void fileCloseClosesIt();
    void fileCloseFromTheMenuBar();
    void contextClickShowsEditMenu();

private:
    std::unique_ptr<kt::test::ProgramGlobals> mGlobals;
};

// The application object with its menu bar, as at run time; no start-up
// sequence (no splash, no first terminal).
void TestConverter::initTestCase()
{
    // WithApp builds the application object and its menu bar once for all tests; cleanupTestCase
    // undoes these two steps in reverse order.
    mGlobals = std::make_unique<kt::test::ProgramGlobals>(kt::test::ProgramGlobals::WithApp);
    SerialPorts::setPortsForTesting({});
}

void TestConverter::cleanupTestCase()
{
    SerialPorts::clearPortsForTesting();
    mGlobals.reset();
}

void TestConverter::cleanup()
{
    // After this, each test starts with no converter; oneWindowAtATime and menuAndTerminalsShareIt
    // check that current() is null at their start.
    kt::test::closeWindowsOf<kt::Window>();
}

void TestConverter::layout()
{
    BinDecHexWin *w = BinDecHexWin::instance();
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Bin Dec Hex Ascii Util"));
    // The content area, not the frame, must be 462 by 276; equal minimum and maximum sizes below
    // then fix it.
    QCOMPARE(w->content()->size(), QSize(462, 276));
    // The application's menu bar serves it.
    QVERIFY(w->menuWidget());
    // Not resizable, minimizable, not zoomable, with a close box.
    QCOMPARE(w->content()->minimumSize(), w->content()->maximumSize());
    QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));

    // Collects the fourteen converter widgets so that the focus walk below can skip any other
    // widget in the chain.
    QList<QWidget *> all;
    for (int i = 0; i < kRows; ++i) {
        kt::TextField *ef = w->CnvEF(i);
        kt::PushButton *pb = w->CnvPB(i);
        QVERIFY(ef && pb);
        // The field is 327 wide from x 20, so it ends at 347; the button starts 15 pixels later,
        // at 362.
        QCOMPARE(ef->geometry(), QRect(20, kTops[i], 327, 22));
        QCOMPARE(pb->geometry(), QRect(362, kTops[i], 80, 20));
        QCOMPARE(ef->property("ktIndex").toInt(), i);
        QCOMPARE(pb->property("ktIndex").toInt(), i);
        QCOMPARE(pb->Caption(), kCaptions[i]);
        QCOMPARE(pb->text(), kCaptions[i]);
        QVERIFY(ef->Text().isEmpty());
        QVERIFY(!ef->isReadOnly() && ef->isEnabled() && ef->isVisible());
        QCOMPARE(ef->echoMode(), QLineEdit::Normal);
        QVERIFY(ef->inputMask().isEmpty());
        // Checked here as properties, and by key presses in returnAndEscapePressNothing.
        QVERIFY(!pb->isDefault() && !pb->autoDefault());
        all << ef << pb;
    }
    // Indexes outside 0 to 6, on either side, give null rather than a widget.
    QVERIFY(!w->CnvEF(7) && !w->CnvPB(-1));

    // Tab order: fields 0-2, buttons 0-2, fields 3-5, buttons 3-6, field 6.
    const QList<QWidget *> expected = {w->CnvEF(0), w->CnvEF(1), w->CnvEF(2), w->CnvPB(0), w->CnvPB(1),
                                       w->CnvPB(2), w->CnvEF(3), w->CnvEF(4), w->CnvEF(5), w->CnvPB(3),
                                       w->CnvPB(4), w->CnvPB(5), w->CnvPB(6), w->CnvEF(6)};
    QList<QWidget *> chain;
    QWidget *next = w->CnvEF(0);
    // Walks the focus chain from field 0, keeping the first visit of each converter widget. The
    // 200-step guard ends the loop if the chain cycles without reaching all fourteen; the
    // comparison then fails on the shorter list.
    for (int guard = 0; chain.size() < expected.size() && guard < 200; ++guard) {
        if (all.contains(next) && !chain.contains(next))
            chain << next;
        next = next->nextInFocusChain();
    }
    QCOMPARE(chain, expected);
}

void TestConverter::numericRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("fields");

    // Each value typed in each row in that row's own form.
    for (const NamedForms &n : valueTable()) {
        // Only the six numeric rows, since ASCII has its own data function: nine values times six
        // rows give 54 data rows.
        for (int row = 0; row < 6; ++row) {
            QTest::addRow("%s in %s", n.name, qPrintable(kCaptions[row]))
                << row << n.forms[row] << expectedFields(row, n.forms[row], n.forms);
        }
    }

    // The source text stays exactly as typed.
    QTest::newRow("0010 in Bin") << 0 << "0010" << expectedFields(0, "0010", {"10", "11111101", "2", "253", "2", "FD"});
    // 'ff' reads as 255 although the table writes FF; the field keeps 'ff' and the others take the
    // table's forms.
    QTest::newRow("lower-case hex") << 4 << "ff" << expectedFields(4, "ff", formsOf("255"));
    // Leading blanks are skipped: 11110101 in Bin rvrs is 245, flipped back to the plain value 10.
    QTest::newRow("leading blanks in Bin rvrs") << 1 << "  11110101" << expectedFields(1, "  11110101", formsOf("10"));

    // No number reads as 0: the typed row's kind decides which value is 0.
    const QStringList junk = {"", "xyz", "G1", "0x1F", QString::fromUtf8("\u00E9\u20AC")};
    for (int row = 0; row < 6; ++row) {
        for (const QString &t : junk) {
            // In an rvrs row, junk reads as 0 in that row's form, so the plain value is 0 XOR 255
            // = 255; in a plain row it is 0 itself.
            const bool inverted = row % 2;
            QTest::addRow("junk '%s' in %s", qPrintable(t), qPrintable(kCaptions[row]))
                << row << t << expectedFields(row, t, formsOf(inverted ? "255" : "0"));
        }
    }

    // Beyond 64 bits the value stays at 2^64 - 1.
    QTest::newRow("65 bits in Bin") << 0 << "1" + zeros(64) << expectedFields(0, "1" + zeros(64), formsOf("2^64-1"));
    // 2^64 is one past the largest 64-bit value, so it stays at 2^64-1.
    QTest::newRow("2^64 in Dec") << 2 << "18446744073709551616"
                                 << expectedFields(2, "18446744073709551616", formsOf("2^64-1"));
    // Thirty nines stop at 2^64-1 as the rvrs value; flipping its low byte back gives the plain
    // value 2^64-256.
    QTest::newRow("30 digits in Dec rvrs")
        << 3 << QString(30, u'9') << expectedFields(3, QString(30, u'9'), formsOf("2^64-256"));
    // Seventeen hex digits starting with 1 need 65 bits, one too many.
    QTest::newRow("17 digits in Hex") << 4 << "1" + zeros(16) << expectedFields(4, "1" + zeros(16), formsOf("2^64-1"));
    // Seventeen Fs also stop at all ones as the rvrs value, so again the plain value is 2^64-256.
    QTest::newRow("17 digits in Hex rvrs")
        << 5 << "FFFFFFFFFFFFFFFFF" << expectedFields(5, "FFFFFFFFFFFFFFFFF", formsOf("2^64-256"));
    // A minus sign gives the 64-bit two's complement.
    QTest::newRow("-1 in Dec") << 2 << "-1" << expectedFields(2, "-1", formsOf("2^64-1"));
    // The digits after the point are dropped, not rounded: 10.9 gives 10.
    QTest::newRow("fraction in Dec") << 2 << "10.9" << expectedFields(2, "10.9", formsOf("10"));
}

void TestConverter::numericRows()
{
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QStringList, fields);
    BinDecHexWin *w = BinDecHexWin::instance();
    convert(w, row, typed);
    QCOMPARE(fieldTexts(w), fields);
}

void TestConverter::asciiRow_data()
{
    // codes is the text's UTF-8 bytes in upper-case hex, two digits a byte, and inverted is each
    // byte XOR FF: 'A1' is 41 31, inverted BE CE; é is C3 A9, inverted 3C 56.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("codes");
    QTest::addColumn<QString>("inverted");
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("A1") << "A1"
                        << "4131"
                        << "BECE";
    QTest::newRow("sentence") << "Hello, World!"
                              << "48656C6C6F2C20576F726C6421"
                              << "B79A939390D3DFA8908D939BDE";
    QTest::newRow("digits look like a number") << "255"
                                               << "323535"
                                               << "CDCACA";
    QTest::newRow("e acute") << QString::fromUtf8("\u00E9") << "C3A9"
                             << "3C56";
    QTest::newRow("euro then 5") << QString::fromUtf8("\u20AC5") << "E282AC35"
                                 << "1D7D53CA";
    QTest::newRow("CJK") << QString::fromUtf8("\u65E5") << "E697A5"
                         << "19685A";
    QTest::newRow("emoji") << QString::fromUtf8("\U0001F600") << "F09F9880"
                           << "0F60677F";
}

void TestConverter::asciiRow()
{
    QFETCH(QString, typed);
    QFETCH(QString, codes);
    QFETCH(QString, inverted);
    BinDecHexWin *w = BinDecHexWin::instance();
    convert(w, 6, typed);
    // The ASCII button empties the four Bin and Dec fields, puts the byte codes in Hex and Hex
    // rvrs, and leaves the text as typed.
    QCOMPARE(fieldTexts(w), QStringList({"", "", "", "", codes, inverted, typed}));
}

void TestConverter::asciiAgainThenHex()
{
    BinDecHexWin *w = BinDecHexWin::instance();
    convert(w, 6, QStringLiteral("A1"));
    // A second press on the same text gives the same fields.
    QTest::mouseClick(w->CnvPB(6), Qt::LeftButton);
    QCOMPARE(fieldTexts(w), QStringList({"", "", "", "", "4131", "BECE", "A1"}));

    // "Hex" then reads the codes as one number and empties the text.
    QTest::mouseClick(w->CnvPB(4), Qt::LeftButton);
    // Hex 4131 is 16689; flipping its low byte gives 41CE, which is 16846. The Hex field keeps
    // '4131' as typed.
    QCOMPARE(fieldTexts(w), QStringList({"100000100110001", "100000111001110", "16689", "16846", "4131", "41CE", ""}));
}

void TestConverter::longTextCodesAreWhole()
{
    BinDecHexWin *w = BinDecHexWin::instance();
    // 20000 é characters make 40000 UTF-8 bytes, so each code field must hold 80000 hex digits.
    const QString text(20000, QChar(0x00E9));
    convert(w, 6, text);
    QCOMPARE(w->CnvEF(6)->Text(), text);
    QCOMPARE(w->CnvEF(4)->Text(), QString("C3A9").repeated(20000));
    QCOMPARE(w->CnvEF(5)->Text(), QString("3C56").repeated(20000));
}

void TestConverter::returnAndEscapePressNothing()
{
    BinDecHexWin *w = BinDecHexWin::instance();
    // Activated so that key events reach the focused widget of this window.
    w->activateWindow();
    int pressed = 0;
    for (int i = 0; i < kRows; ++i)
        connect(w->CnvPB(i), &kt::PushButton::Action, w, [&pressed] { ++pressed; });
    for (int i = 0; i < kRows; ++i) {
        kt::TextField *ef = w->CnvEF(i);
        ef->setFocus();
        // A new window's fields start empty, so each one ends holding just '10'.
        QTest::keyClicks(ef, QStringLiteral("10"));
        QTest::keyClick(ef, Qt::Key_Return);
        QTest::keyClick(ef, Qt::Key_Enter);
        QTest::keyClick(ef, Qt::Key_Escape);
    }
    // Nor does a button that has the keyboard focus.
    for (int i = 0; i < kRows; ++i) {
        kt::PushButton *pb = w->CnvPB(i);
        pb->setFocus();
        QTest::keyClick(pb, Qt::Key_Return);
        QTest::keyClick(pb, Qt::Key_Enter);
        QTest::keyClick(pb, Qt::Key_Escape);
    }
    QCOMPARE(pressed, 0);
    // Escape must also leave the text, and the window, as they were.
    QCOMPARE(fieldTexts(w), QStringList(kRows, QStringLiteral("10")));
    QVERIFY(w->isVisible());
}

void TestConverter::oneWindowAtATime()
{
    // current() reports the open window without making one, unlike instance().
    QVERIFY(!BinDecHexWin::current());
    QPointer<BinDecHexWin> first = BinDecHexWin::instance();
    QCOMPARE(BinDecHexWin::current(), first.data());
    convert(first, 2, QStringLiteral("10"));

    // Opening again gives the same window, texts as they were.
    QCOMPARE(BinDecHexWin::instance(), first.data());
    QCOMPARE(fieldTexts(first), expectedFields(2, "10", formsOf("10")));

    // After a close the next opening makes a new, empty one.
    first->close();
    QVERIFY(!BinDecHexWin::current());
    // current() is null straight after close, but the object goes away later, so QTRY_VERIFY waits
    // for the QPointer to clear.
    QTRY_VERIFY(!first);
    BinDecHexWin *second = BinDecHexWin::instance();
    QVERIFY(second);
    QCOMPARE(fieldTexts(second), QStringList(kRows, QString()));
}

void TestConverter::menuAndTerminalsShareIt()
{
    QPointer<TerminalWindow> t1 = new TerminalWindow;
    QPointer<TerminalWindow> t2 = new TerminalWindow;
    QAction *item = MenuBar1::instance()->item(QStringLiteral("UtilityBinDecHex"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("Bin Dec Hex Ascii..."));

    // Chosen from the menu: the menu updates its items as it opens.
    auto choose = [item] {
        // updateEnabling is called first, as opening the menu would, so that the item's enabled
        // state is current before trigger.
        MenuBar1::instance()->updateEnabling();
        QVERIFY(item->isEnabled());
        item->trigger();
    };

    QVERIFY(!BinDecHexWin::current());
    choose();
    QPointer<BinDecHexWin> w = BinDecHexWin::current();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    convert(w, 2, QStringLiteral("10"));
    const QStringList texts = fieldTexts(w);

    // Every opener brings the same window forward, its texts as they were.
    t1->CalcUtilBB()->click();
    t2->CalcUtilBB()->click();
    QVERIFY(MenuBar1::instance()->dispatch(QStringLiteral("UtilityBinDecHex")));
    QCOMPARE(BinDecHexWin::current(), w.data());
    QCOMPARE(fieldTexts(w), texts);
    const QWidgetList tops = QApplication::topLevelWidgets();
    // Exactly one top-level BinDecHexWin remains after the three openings.
    QCOMPARE(std::count_if(tops.cbegin(), tops.cend(), [](QWidget *x) { return qobject_cast<BinDecHexWin *>(x); }), 1);

    // Closed, the next opener of either kind makes a new, empty one that the
    // other then finds.
    closeWindow(w);
    QVERIFY(!w);
    // After the close, a terminal's button makes the new window, and the menu item then finds that
    // same one.
    t2->CalcUtilBB()->click();
    QPointer<BinDecHexWin> again = BinDecHexWin::current();
    QVERIFY(again);
    QCOMPARE(fieldTexts(again), QStringList(kRows, QString()));
    choose();
    QCOMPARE(BinDecHexWin::current(), again.data());
    // The terminals outlive both converters.
    QVERIFY(t1 && t2);
}

void TestConverter::fileCloseClosesIt()
{
    QPointer<BinDecHexWin> w = BinDecHexWin::instance();
    // The converter claims FileClose but not FileNew; runMenuHandler returns true when it has
    // handled the command.
    QVERIFY(w->handlesMenu(QStringLiteral("FileClose")));
    QVERIFY(!w->handlesMenu(QStringLiteral("FileNew")));
    QVERIFY(w->runMenuHandler(QStringLiteral("FileClose")));
    QVERIFY(!BinDecHexWin::current());
    QTRY_VERIFY(!w);
}

// File > Close with the converter in front closes the converter alone.
void TestConverter::fileCloseFromTheMenuBar()
{
    QPointer<TerminalWindow> t = new TerminalWindow;
    QPointer<BinDecHexWin> w = BinDecHexWin::instance();
    // Made active so that dispatch reaches the converter and not the terminal.
    QApplication::setActiveWindow(w);
    QCOMPARE(QApplication::activeWindow(), w.data());
    QVERIFY(MenuBar1::instance()->dispatch(QStringLiteral("FileClose")));
    QVERIFY(!BinDecHexWin::current());
    QTRY_VERIFY(!w);
    QVERIFY(t && t->isVisible());

    // Its shortcut does the same while a converter field has the focus.
    w = BinDecHexWin::instance();
    QApplication::setActiveWindow(w);
    w->CnvEF(3)->setFocus();
    // Ctrl+W sent to a focused field must still close the window, and only the window.
    QTest::keyClick(w->CnvEF(3), Qt::Key_W, Qt::ControlModifier);
    QVERIFY(!BinDecHexWin::current());
    QTRY_VERIFY(!w);
    QVERIFY(t && t->isVisible());
}

void TestConverter::contextClickShowsEditMenu()
{
    // The same Edit menu object must pop up over every field.
    QMenu *editMenu = EditMenu();
    QVERIFY(editMenu);
    BinDecHexWin *w = BinDecHexWin::instance();

    for (int i = 0; i < kRows; ++i) {
        kt::TextField *ef = w->CnvEF(i);
        ef->setText(QStringLiteral("123"));

        // An ordinary click only places the caret.
        QTest::mouseClick(ef, Qt::LeftButton, {}, QPoint(2, 10));
        // No popup may open on a plain left click, and the text stays as it was.
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(ef->Text(), QStringLiteral("123"));

        // A contextual click pops the Edit menu up at the pointer.
        QPoint at;
        const QPoint local(30, 8);
        // contextClickPopup sends a contextual click at local and returns the popup, with its
        // global position in at; the menu must appear at the pointer, focus must move to the
        // field, and the text must be untouched.
        QWidget *popped = kt::test::contextClickPopup(ef, local, &at);
        QCOMPARE(popped, editMenu);
        QCOMPARE(at, ef->mapToGlobal(local));
        QCOMPARE(w->focusWidget(), ef);
        QCOMPARE(ef->Text(), QStringLiteral("123"));
    }
}

QTEST_MAIN(TestConverter)
#include "tst_converter.moc"
