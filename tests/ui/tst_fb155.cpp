// The FB155BC panel, driven offscreen: opened from a terminal's "FBXXX"
// button, its layout and start state, the line of every command, the echo
// labels, command availability from the selector row, and what crosses the
// line over a pseudo-terminal (the test plays the module).
#include <QtTest>

#include <QFontMetrics>
#include <QPointer>
#include <memory>

#include "app/Module1.h"
#include "serial/SerialPorts.h"
#include "app/ui/App.h"
#include "app/ui/MenuBar1.h"
#include "kit/Kit.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "windows/fb155/Fb155Win.h"
#include "windows/terminal/TerminalWindow.h"

using kt::test::PtyPair;
using kt::test::closeWindow;
using kt::test::connectedTerminal;

namespace {

// Walks button indexes 0 to 38 in ascending order and collects those whose isEnabled() is false.
// The result is sorted, so one QCOMPARE against a list like kStartDisabled checks the whole set of
// available commands at once. It relies on atcbtn(i) being non-null for every index up to 38,
// which layout checks.
QList<int> disabledButtons(const Fb155Win *w)
{
    QList<int> out;
    for (int i = 0; i < 39; ++i)
        if (!w->atcbtn(i)->isEnabled())
            out << i;
    return out;
}

// Buttons disabled as the panel opens: module row 3, mode Slave, all five status boxes checked.
// Tests compare against it again after every change they undo, and echoLabels uses it to show that
// choosing a popup row leaves availability alone.
const QList<int> kStartDisabled = {5, 6, 10, 11, 16, 17, 18, 19, 24, 31, 34};

// Every label of the panel by array name and index (-1 for single labels).
QMap<QString, QString> labelTexts(const Fb155Win *w)
{
    // Keys are the object name, a space, then the "ktIndex" property when present. Single labels
    // get a key ending in a bare space, for example "StaticText8 ", and array labels get keys like
    // "atcLV 4". insert() overwrites, so two labels with the same name and index would show up as
    // one entry.
    QMap<QString, QString> out;
    // findChildren searches recursively by default, so labels anywhere under the content widget
    // are included, not only its direct children.
    for (kt::Label *l : w->content()->findChildren<kt::Label *>()) {
        const QVariant index = l->property("ktIndex");
        out.insert(l->objectName() + QLatin1Char(' ') + (index.isValid() ? index.toString() : QString()), l->Text());
    }
    return out;
}

} // namespace

// Every test reaches the panel through a terminal's button. init requires that no panel is
// current, and cleanup closes all windows and clears the test ports, so each test starts with
// nothing open.
class TestFb155 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // These tests use terminals with no ports at all; presses there only echo into the terminal's
    // view.
    void opensFromTheTerminalButtonOnly();
    void layout();
    void startState();
    void lines_data();
    void lines();
    void echoLabels_data();
    void echoLabels();
    void availabilityFollowsTheSelectorRow();
    void reopenedPanelStartsFresh();

    // These tests use a PtyPair: the test stands at the far end of the line, reads what the
    // terminal sends and writes the replies.
    void commandReachesTheDeviceExactly();
    void disconnectedTerminalEchoesAndSendsNothing();
    void secondTerminalTakesThePanelOver();
    void panelOutlivesItsTerminal();

private:
    // Builds a terminal with an empty list of test ports, so it has nothing to connect to. The
    // window has no parent; cleanup closes it with the other windows.
    TerminalWindow *terminal();
    // Returns the panel that the terminal's button opened or kept, or null if the click opened
    // none.
    Fb155Win *openFrom(TerminalWindow *t);

    // Lives from initTestCase to cleanupTestCase, so the application object stays alive across
    // every test.
    std::unique_ptr<kt::test::ProgramGlobals> mGlobals;
};

// WithApp creates the application object; without it the terminal's button would open nothing and
// openFrom would return null.
void TestFb155::initTestCase()
{
    // The application object wires the terminal's "FBXXX" button to the panel.
    mGlobals = std::make_unique<kt::test::ProgramGlobals>(kt::test::ProgramGlobals::WithApp);
}

void TestFb155::cleanupTestCase()
{
    // Runs after the last cleanup has closed every window, so no window outlives the program
    // globals.
    mGlobals.reset();
}

void TestFb155::init()
{
    // A panel left over from an earlier test would make openFrom return it, and that test's checks
    // would not hold.
    QVERIFY(!Fb155Win::current());
}

void TestFb155::cleanup()
{
    // Closes terminals and panels alike, then drops any port list that terminal() or a test set.
    kt::test::closeWindowsOf<kt::Window>();
    SerialPorts::clearPortsForTesting();
}

TerminalWindow *TestFb155::terminal()
{
    // With no ports listed the new terminal stays disconnected. lines() depends on this: a press
    // there only echoes.
    SerialPorts::setPortsForTesting({});
    return new TerminalWindow;
}

Fb155Win *TestFb155::openFrom(TerminalWindow *t)
{
    // Clicking the button goes through the wiring the application object set up.
    // Fb155Win::current() then names the one panel that is open, if any.
    t->FB155BCUtilBB()->click();
    return Fb155Win::current();
}

// --- opening and binding --------------------------------------------------------------

void TestFb155::opensFromTheTerminalButtonOnly()
{
    // No menu item opens the panel.
    QVERIFY(!MenuBar1::instance()->item(QStringLiteral("UtilityFBXXX")));

    TerminalWindow *t = terminal();
    // QPointer becomes null if the panel is deleted, so the later checks cannot read a destroyed
    // window.
    QPointer<Fb155Win> w = openFrom(t);
    QVERIFY(w);
    QVERIFY(w->isVisible());
    // mTw and mFb155w bind the panel and its terminal both ways. mFb155w holds a QWidget, hence
    // the cast on the comparison.
    QCOMPARE(w->mTw.data(), t);
    QCOMPARE(t->mFb155w.data(), static_cast<QWidget *>(w.data()));

    // Pressed again while the terminal holds it: nothing, the panel keeps
    // what was chosen in it.
    w->atcPM(30)->setListIndex(1);
    w->atcEF(26)->setText(QStringLiteral("Robo"));
    t->FB155BCUtilBB()->click();
    QCOMPARE(Fb155Win::current(), w.data());
    QCOMPARE(w->atcPM(30)->ListIndex(), 1);
    QCOMPARE(w->atcEF(26)->Text(), QStringLiteral("Robo"));
    QCOMPARE(w->mTw.data(), t);
}

void TestFb155::layout()
{
    Fb155Win *w = openFrom(terminal());
    QCOMPARE(w->windowTitle(), QStringLiteral("FBXXXBC"));
    // Content is 780 by 549, with minimum equal to maximum. The height of the whole window is not
    // compared because the menu bar adds to it.
    QCOMPARE(w->content()->size(), QSize(780, 549));
    QCOMPARE(w->content()->minimumSize(), w->content()->maximumSize());
    // The window itself, menu bar included, cannot be resized either.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QCOMPARE(w->width(), 780);
    QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));

    // The control arrays and their gaps.
    auto indexes = [w](auto *sample, const char *name) {
        using T = std::remove_pointer_t<decltype(sample)>;
        // The null pointer passed as sample only selects the control type T; indexes() lists the
        // indexes the array holds.
        return w->controlArray<T>(QLatin1String(name)).indexes();
    };
    QList<int> all39;
    for (int i = 0; i < 39; ++i)
        all39 << i;
    QCOMPARE(indexes((kt::BevelButton *)nullptr, "atcbtn"), all39);
    QCOMPARE(indexes((kt::PopupMenu *)nullptr, "atcPM"),
             (QList<int>{4, 5, 11, 14, 20, 21, 22, 23, 24, 25, 30, 31, 38}));
    QCOMPARE(indexes((kt::PopupMenu *)nullptr, "atcPM1"), (QList<int>{14, 15, 21, 22}));
    QCOMPARE(indexes((kt::PopupMenu *)nullptr, "atcPM2"), QList<int>{21});
    QCOMPARE(indexes((kt::Label *)nullptr, "atcLV"),
             (QList<int>{4, 5, 11, 14, 20, 21, 22, 23, 24, 25, 28, 30, 31, 32, 33, 34, 38}));
    QCOMPARE(indexes((kt::Label *)nullptr, "atcLV1"), (QList<int>{14, 15, 21, 22}));
    QCOMPARE(indexes((kt::Label *)nullptr, "atcLV2"), QList<int>{21});
    QCOMPARE(indexes((kt::TextField *)nullptr, "atcEF"), (QList<int>{15, 18, 26, 27, 28, 32, 33, 34, 35}));
    QCOMPARE(indexes((kt::CheckBox *)nullptr, "StatusCB"), (QList<int>{0, 1, 2, 3, 4}));
    // An index outside an array's list returns null rather than a control.
    QVERIFY(!w->atcPM(15) && !w->atcLV(18) && !w->atcbtn(39) && !w->StatusCB(5));

    // Buttons: two columns, the first three narrow; no focus, plain push.
    const QStringList captions = {
        "AT",         "ATZ",         "AT&Z",       "AT+BTINFO?",   "AT+BTINFO?", "AT+BTINFODEV?", "AT+BTCOUNT?",
        "AT+BTRSSI?", "AT+BTLQ?",    "+++",        "ATO",          "ATO",        "AT+BTCANCEL",   "AT+BTSCAN",
        "AT+BTSCAN,", "AT+BTSCAN,",  "AT+BTINQ?",  "ATD",          "ATD",        "ATH",           "AT+BTLPM,",
        "AT+BTUART,", "AT+BTSEC,",   "AT+BTMODE,", "AT+BTOPMODE,", "AT+BTMSG,",  "AT+BTNAME=",    "AT+BTKEY=",
        "AT+BTLT=",   "AT+BTSETGUI", "AT+BTROLE=", "AT+BTDEV=",    "AT+SETESC,", "AT+SETDEBUG,",  "AT+BTBUFF=",
        "AT+BTADDR=", "AT+BTDUT",    "AT+BTDFU",   "AT+BTFASTCH,"};
    for (int i = 0; i < 39; ++i) {
        kt::BevelButton *b = w->atcbtn(i);
        QCOMPARE(b->Caption(), captions[i]);
        // Buttons 0 to 2 are 50 wide and the rest 110. Button 2 sits at x 165, which is 109 + 50 +
        // 6, beside button 1 on the same row (checked below). Buttons 0, 1 and 3 to 19 stand at
        // 109 and buttons 20 to 38 at 410.
        QCOMPARE(b->width(), i <= 2 ? 50 : 110);
        QCOMPARE(b->height(), 20);
        QCOMPARE(b->x(), i == 2 ? 165 : i < 20 ? 109 : 410);
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QVERIFY(!b->isCheckable() && !b->HasMenu());
        QCOMPARE(kt::textSize(b), 11);
        QVERIFY(!b->toolTip().isEmpty());
        // Help tags must not end in a space or a line break.
        QVERIFY(!b->toolTip().endsWith(QLatin1Char(' ')) && !b->toolTip().endsWith(QLatin1Char('\n')));
        QVERIFY(b->geometry().bottom() < 549);
    }
    // Button 2 shows one ampersand.
    QCOMPARE(w->atcbtn(2)->text(), kt::escapeMnemonic(QStringLiteral("AT&Z")));
    QCOMPARE(w->atcbtn(1)->y(), w->atcbtn(2)->y());
    // A QRect's bottom() is top + height - 1, so adding one gives the first row below button 19:
    // 544, five points short of the content's 549.
    QCOMPARE(w->atcbtn(19)->geometry().bottom() + 1, 544);

    // Help tags: the quoted BYPASS, the shared "inquiry scan" of 5 to 8, and
    // different tags for the buttons that share a caption.
    QCOMPARE(w->atcbtn(9)->toolTip(),
             QString::fromUtf8("To change the operation status from \u201CBYPASS\u201D to standby mode for command "
                               "language."));
    QCOMPARE(w->atcbtn(0)->toolTip(), QStringLiteral("To verify if the HOST is connected to BT properly."));
    QCOMPARE(w->atcbtn(18)->toolTip(),
             QStringLiteral("Try to Connect to Bluetooth with the Bluetooth address of 123456789012"));
    for (int i = 5; i <= 8; ++i)
        QCOMPARE(w->atcbtn(i)->toolTip(), QStringLiteral("Performs an inquiry scan"));
    // These pairs share a caption in the list above: "AT+BTINFO?", "ATO", "AT+BTSCAN," and "ATD".
    // Only their help tags tell them apart.
    for (auto [a, b] : {std::pair{3, 4}, {10, 11}, {14, 15}, {17, 18}})
        QVERIFY(w->atcbtn(a)->toolTip() != w->atcbtn(b)->toolTip());
    // Direct children only, so the parts inside composite controls are not counted. Of these, only
    // bevel buttons may carry a help tag.
    const auto controls = w->content()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *c : controls)
        if (!qobject_cast<kt::BevelButton *>(c))
            QVERIFY2(c->toolTip().isEmpty(), qPrintable(c->objectName()));

    // Section labels: bold, underlined, right-aligned, ending before their column.
    const struct {
        kt::Label *label;
        const char *text;
        QRect rect;
    } sections[] = {
        {w->StaticText81(), "RESET:", {5, 70, 100, 20}},
        {w->StaticText811(), "INFORMATION:", {5, 102, 100, 20}},
        {w->StaticText8111(), "CONNECTION:", {4, 266, 100, 20}},
        {w->StaticText8112(), "SETTING:", {305, 48, 100, 20}},
    };
    for (const auto &s : sections) {
        QCOMPARE(s.label->Text(), QLatin1String(s.text));
        QCOMPARE(s.label->geometry(), s.rect);
        QVERIFY(s.label->font().bold() && s.label->Underline());
        QVERIFY(s.label->alignment() & Qt::AlignRight);
    }
    QCOMPARE(w->StaticText8()->Text(), QStringLiteral("Module:"));
    QCOMPARE(w->StaticText8()->geometry(), QRect(5, 7, 64, 20));
    QCOMPARE(kt::textSize(w->StaticText8()), 14);
    QVERIFY(w->StaticText8()->font().bold() && !w->StaticText8()->Underline());
    QCOMPARE(w->Label23()->Text(), QStringLiteral("(0-99)"));
    QCOMPARE(w->Label24()->Text(), QStringLiteral("(1-999)"));
    // The range hints stand 9 and 11 points after their fields.
    QCOMPARE(w->Label23()->x() - (w->atcEF(28)->geometry().right() + 1), 9);
    QCOMPARE(w->Label24()->x() - (w->atcEF(34)->geometry().right() + 1), 11);

    // Echo labels stand over the first points of a 20-wide popup; name
    // labels end at the control they name.
    auto checkBefore = [](QWidget *label, QWidget *control, int minGap, int maxGap) {
        // A negative gap means the label reaches over the control's left edge. For example, -3 to
        // -1 means the echo label covers the popup's first one to three points. The vertical check
        // allows labels to sit up to 3 points off the control's row.
        const int gap = control->x() - (label->geometry().right() + 1);
        QVERIFY2(gap >= minGap && gap <= maxGap,
                 qPrintable(label->objectName() + label->property("ktIndex").toString()));
        QVERIFY(qAbs(label->y() - control->y()) <= 3);
    };
    for (int i : {4, 5, 14, 20, 22, 23, 24, 25, 30, 38}) {
        QCOMPARE(w->atcPM(i)->width(), 20);
        QCOMPARE(w->atcLV(i)->width(), 30);
        // Each of these popups is 20 wide and its echo label 30 wide, so the label overlaps the
        // popup.
        checkBefore(w->atcLV(i), w->atcPM(i), -3, -1);
    }
    for (int i : {21, 22}) {
        QCOMPARE(w->atcPM1(i)->width(), 20);
        checkBefore(w->atcLV1(i), w->atcPM1(i), -3, -1);
    }
    // Name labels end 0 to 4 points before the control they name, without touching it.
    for (int i : {11, 21, 31})
        checkBefore(w->atcLV(i), w->atcPM(i), 0, 4);
    for (int i : {14, 15})
        checkBefore(w->atcLV1(i), w->atcPM1(i), 0, 4);
    checkBefore(w->atcLV2(21), w->atcPM2(21), 0, 4);
    for (int i : {32, 33, 34})
        checkBefore(w->atcLV(i), w->atcEF(i), 0, 4);
    // Label 28 overlaps its field by exactly 3 points.
    checkBefore(w->atcLV(28), w->atcEF(28), -3, -3);
    QCOMPARE(w->atcPM(21)->width(), 80);
    for (QWidget *p : {(QWidget *)w->atcPM(11), (QWidget *)w->atcPM(31), (QWidget *)w->atcPM1(14),
                       (QWidget *)w->atcPM1(15), (QWidget *)w->atcPM2(21)})
        QCOMPARE(p->width(), 50);

    // Every control inside the window, size 11 but "Module:", and every label
    // and box text within its box.
    for (QWidget *c : controls) {
        // Every direct child must lie wholly inside the 780 by 549 content.
        QVERIFY2(QRect(0, 0, 780, 549).contains(c->geometry()), qPrintable(c->objectName()));
        // "Module:" is 14 points, as checked above, and the separator is excluded from the size
        // rule.
        if (c != w->StaticText8() && c != w->Separator1())
            QCOMPARE(kt::textSize(c), 11);
        if (auto *l = qobject_cast<kt::Label *>(c))
            QVERIFY2(QFontMetrics(l->font()).horizontalAdvance(l->Text()) <= l->width(), qPrintable(l->Text()));
    }
    for (int j = 0; j < 5; ++j)
        QVERIFY2(w->StatusCB(j)->sizeHint().width() <= w->StatusCB(j)->width(), qPrintable(w->StatusCB(j)->text()));
    // Longest echo a label can show.
    QVERIFY(QFontMetrics(w->atcLV(4)->font()).horizontalAdvance(QStringLiteral("n=10")) <= 30);

    // Fields: one line, in clear, no limit, no mask.
    for (int i : {15, 18, 26, 27, 28, 32, 33, 34, 35}) {
        kt::TextField *f = w->atcEF(i);
        QCOMPARE(f->echoMode(), QLineEdit::Normal);
        QVERIFY(f->inputMask().isEmpty() && !f->isReadOnly());
        // QLineEdit's default maxLength is 32767, so this requires the limit to have been raised
        // well past it.
        QVERIFY(f->maxLength() > 1000000);
        QCOMPARE(f->height(), 20);
    }

    // The selector row and the divider.
    QCOMPARE(w->ModulePM()->geometry(), QRect(70, 7, 160, 20));
    QCOMPARE(w->ModePM()->geometry(), QRect(255, 7, 80, 20));
    const QStringList boxes = {"STANDBY", "PANDING", "1:1", "1:N", "BYPASS"};
    const QRect boxRects[] = {{352, 7, 80, 20}, {444, 7, 85, 20}, {530, 7, 53, 20}, {586, 7, 49, 20}, {639, 7, 77, 20}};
    for (int j = 0; j < 5; ++j) {
        QCOMPARE(w->StatusCB(j)->Caption(), boxes[j]);
        QCOMPARE(w->StatusCB(j)->geometry(), boxRects[j]);
    }
    QCOMPARE(w->Separator1()->geometry(), QRect(0, 33, 780, 4));
    QCOMPARE(w->ModulePM()->ListCount(), 5);
    // Rows 2 and 4 each name two modules. The module popup starts on row 3 (startState).
    QCOMPARE(w->ModulePM()->List(2), QStringLiteral("FB755AC, FB755AS"));
    QCOMPARE(w->ModulePM()->List(4), QStringLiteral("FB570AC, FB750AC"));

    // Tab order: the panel's popups and fields, then the selector row.
    const QList<QWidget *> expected = {
        w->atcPM(4),   w->atcPM(5),    w->atcPM(11),   w->atcPM(20),   w->atcPM(21),   w->atcPM1(21), w->atcPM2(21),
        w->atcPM(22),  w->atcPM1(22),  w->atcPM(23),   w->atcPM(24),   w->atcPM(25),   w->atcEF(26),  w->atcEF(27),
        w->atcPM(30),  w->atcPM(31),   w->atcEF(35),   w->atcPM(38),   w->atcPM(14),   w->atcPM1(14), w->atcEF(15),
        w->atcPM1(15), w->atcEF(28),   w->atcEF(18),   w->atcEF(32),   w->atcEF(33),   w->atcEF(34),  w->ModulePM(),
        w->ModePM(),   w->StatusCB(0), w->StatusCB(1), w->StatusCB(2), w->StatusCB(3), w->StatusCB(4)};
    QList<QWidget *> chain;
    // The walk starts at the first expected widget and follows nextInFocusChain. It keeps only
    // widgets from the expected list, each the first time it is reached, and skips everything
    // else, including the NoFocus buttons. The guard of 500 ends the walk if the chain cycles
    // without reaching them all; the comparison then fails.
    QWidget *next = w->atcPM(4);
    for (int guard = 0; chain.size() < expected.size() && guard < 500; ++guard) {
        if (expected.contains(next) && !chain.contains(next))
            chain << next;
        next = next->nextInFocusChain();
    }
    QCOMPARE(chain, expected);
}

void TestFb155::startState()
{
    Fb155Win *w = openFrom(terminal());
    QCOMPARE(w->ModulePM()->ListIndex(), 3);
    QCOMPARE(w->ModulePM()->Text(), QStringLiteral("FB155BC, FB155BS"));
    QCOMPARE(w->ModePM()->Text(), QStringLiteral("Slave"));
    // mMode 1 goes with the "Slave" row; availabilityFollowsTheSelectorRow shows Master giving 0.
    QCOMPARE(w->mMode, 1);
    // mStatusInited is already set on the panel as it opens.
    QVERIFY(w->mStatusInited);
    for (int j = 0; j < 5; ++j)
        QVERIFY(w->StatusCB(j)->Value());
    QCOMPARE(disabledButtons(w), kStartDisabled);

    // Design-time popups, fields and labels; no Change ran while building.
    QCOMPARE(w->atcPM(21)->Text(), QStringLiteral("9600"));
    for (int i : {4, 5, 11, 14, 20, 22, 23, 24, 25, 30, 31, 38})
        QCOMPARE(w->atcPM(i)->ListIndex(), 0);
    const QMap<int, QString> fields = {{15, "0123456789"}, {18, "0123456789"}, {26, ""},
                                       {27, ""},           {28, "0"},          {32, "2B"},
                                       {33, "02"},         {34, "1"},          {35, "000000000000"}};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        QCOMPARE(w->atcEF(it.key())->Text(), it.value());
    // These are the texts the labels have at design time. An echo label that a Change had
    // rewritten would show its popup's current row instead.
    const QMap<int, QString> lv = {{4, "n=0"},  {5, "n=1"},  {11, "n="},  {14, "n=1"},  {20, "n=0"}, {21, "b="},
                                   {22, "n=0"}, {23, "n=1"}, {24, "n=0"}, {25, "n=0"},  {28, "nn="}, {30, "x=M"},
                                   {31, "n="},  {32, "nn="}, {33, "nn="}, {34, "nnn="}, {38, "n=0"}};
    for (auto it = lv.cbegin(); it != lv.cend(); ++it)
        QCOMPARE(w->atcLV(it.key())->Text(), it.value());
    QCOMPARE(w->atcLV1(14)->Text(), QStringLiteral("t="));
    QCOMPARE(w->atcLV1(15)->Text(), QStringLiteral("t="));
    QCOMPARE(w->atcLV1(21)->Text(), QStringLiteral("p=N"));
    QCOMPARE(w->atcLV1(22)->Text(), QStringLiteral("n=0"));
    QCOMPARE(w->atcLV2(21)->Text(), QStringLiteral("s="));
}

// Each row: the command, the changes made first ("array:index:row" for a
// popup, "atcEF:index:text" for a field), the line expected.
void TestFb155::lines_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QByteArray>("line");

    // Every command with the panel as it opens.
    const char *const designTime[39] = {"AT",
                                        "ATZ",
                                        "AT&Z",
                                        "AT+BTINFO?",
                                        "AT+BTINFO?0",
                                        "AT+BTINFODEV?1",
                                        "AT+BTCOUNT?",
                                        "AT+BTRSSI?",
                                        "AT+BTLQ?",
                                        "+++",
                                        "ATO",
                                        "ATO1",
                                        "AT+BTCANCEL",
                                        "AT+BTSCAN",
                                        "AT+BTSCAN,1,0",
                                        "AT+BTSCAN,0123456789,0",
                                        "AT+BTINQ?",
                                        "ATD",
                                        "ATD0123456789",
                                        "ATH",
                                        "AT+BTLPM,0",
                                        "AT+BTUART,9600,N,1",
                                        "AT+BTSEC,0,0",
                                        "AT+BTMODE,1",
                                        "AT+BTOPMODE,0",
                                        "AT+BTMSG,0",
                                        "AT+BTNAME=",
                                        "AT+BTKEY=",
                                        "AT+BTLT=0",
                                        "AT+BTSETGUI",
                                        "AT+BTROLE=M",
                                        "AT+BTDEV=1",
                                        "AT+SETESC,2B",
                                        "AT+SETDEBUG,02",
                                        "AT+BTBUFF=1",
                                        "AT+BTADDR=000000000000",
                                        "AT+BTDUT",
                                        "AT+BTDFU",
                                        "AT+BTFASTCH,0"};
    for (int i = 0; i < 39; ++i)
        QTest::addRow("%d at design time", i) << i << QStringList() << QByteArray(designTime[i]) + '\r';

    auto row = [](const char *name, int index, QStringList changes, const char *line) {
        QTest::newRow(name) << index << changes << QByteArray(line) + '\r';
    };
    // Rows do not always map to the row number. atcPM(4) row 10 sends "10", while row 7 of
    // atcPM(5) and atcPM(11) sends "a".
    row("4 last row", 4, {"atcPM:4:10"}, "AT+BTINFO?10");
    row("5 all masters", 5, {"atcPM:5:7"}, "AT+BTINFODEV?a");
    row("11 row a", 11, {"atcPM:11:7"}, "ATOa");
    // Here row 1 sends 2; echoLabels shows row 2 echoing "n=3".
    row("14 page scan", 14, {"atcPM:14:1"}, "AT+BTSCAN,2,0");
    // An empty field leaves its slot empty between the commas and does not drop the comma.
    row("15 empty address", 15, {"atcEF:15:"}, "AT+BTSCAN,,0");
    row("18 typed address", 18, {"atcEF:18:112233445566"}, "ATD112233445566");
    row("20 power save", 20, {"atcPM:20:1"}, "AT+BTLPM,1");
    row("21 even parity", 21, {"atcPM1:21:1"}, "AT+BTUART,9600,E,1");
    row("21 115200, odd, 2", 21, {"atcPM:21:7", "atcPM1:21:2", "atcPM2:21:1"}, "AT+BTUART,115200,O,2");
    row("22 both used", 22, {"atcPM:22:1", "atcPM1:22:1"}, "AT+BTSEC,1,1");
    // Row 3 of atcPM(23) sends 4, but row 2 of atcPM(24) sends 2: each popup has its own mapping.
    row("23 mode 4", 23, {"atcPM:23:3"}, "AT+BTMODE,4");
    row("24 mode 2", 24, {"atcPM:24:2"}, "AT+BTOPMODE,2");
    row("25 used", 25, {"atcPM:25:1"}, "AT+BTMSG,1");
    // The name goes out verbatim: leading and trailing blanks and the comma are kept, with no
    // quoting or trimming.
    row("26 name with blanks and commas", 26, {"atcEF:26: My Bot, 2 "}, "AT+BTNAME= My Bot, 2 ");
    row("27 pin", 27, {"atcEF:27:1234"}, "AT+BTKEY=1234");
    row("28 interval", 28, {"atcEF:28:99"}, "AT+BTLT=99");
    row("30 slave", 30, {"atcPM:30:1"}, "AT+BTROLE=S");
    row("31 seven", 31, {"atcPM:31:6"}, "AT+BTDEV=7");
    row("32 escape", 32, {"atcEF:32:1B"}, "AT+SETESC,1B");
    row("33 debug", 33, {"atcEF:33:"}, "AT+SETDEBUG,");
    row("34 buffer", 34, {"atcEF:34:999"}, "AT+BTBUFF=999");
    row("35 address", 35, {"atcEF:35:0123456789AB"}, "AT+BTADDR=0123456789AB");
    row("38 enabled", 38, {"atcPM:38:1"}, "AT+BTFASTCH,1");
    // Other rows' parameters never reach a line.
    row("3 ignores 4's popup", 3, {"atcPM:4:5"}, "AT+BTINFO?");
    row("13 ignores 14's popups", 13, {"atcPM:14:2"}, "AT+BTSCAN");
    row("17 ignores 18's field", 17, {"atcEF:18:99"}, "ATD");
    row("10 ignores 11's popup", 10, {"atcPM:11:3"}, "ATO");
    row("2 is fixed", 2, {"atcPM:30:1", "atcEF:26:x"}, "AT&Z");
}

void TestFb155::lines()
{
    QFETCH(int, index);
    QFETCH(QStringList, changes);
    QFETCH(QByteArray, line);

    TerminalWindow *t = terminal();
    Fb155Win *w = openFrom(t);
    for (const QString &c : changes) {
        // Splits "array:index:value". section(':', 2) takes everything after the second colon, so
        // a value with its own colons, or an empty one as in "atcEF:15:", comes through whole.
        const QString array = c.section(QLatin1Char(':'), 0, 0);
        const int i = c.section(QLatin1Char(':'), 1, 1).toInt();
        const QString value = c.section(QLatin1Char(':'), 2);
        if (array == QLatin1String("atcEF")) {
            w->atcEF(i)->setText(value);
        } else {
            // The pointer must be non-null and setListIndex must accept the row; if either fails
            // the test stops before building a line.
            auto *p = w->controlAs<kt::PopupMenu>(array, i);
            QVERIFY(p && p->setListIndex(value.toInt()));
        }
    }
    // commandLine builds the bytes without sending or echoing them.
    QCOMPARE(w->commandLine(index), line);
    // The press echoes exactly that line into the (disconnected) terminal.
    t->ResEF()->setText(QStringLiteral("before"));
    // Calling atcbtn_Action directly skips the button's enabled state, so commands disabled at
    // start, such as 5, 10 or 34, still produce their lines here.
    w->atcbtn_Action(index);
    QCOMPARE(t->ResEF()->Text(), QStringLiteral("before") + QString::fromLatin1(line));
}

// Choosing a row rewrites only the echo label of that popup; the name labels
// and every other label keep their texts.
void TestFb155::echoLabels_data()
{
    QTest::addColumn<QString>("popup");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");

    QTest::newRow("4 last row") << "atcPM" << 4 << 10 << "atcLV"
                                << "n=10";
    QTest::newRow("5 row a") << "atcPM" << 5 << 7 << "atcLV"
                             << "n=a";
    QTest::newRow("14 both scans") << "atcPM" << 14 << 2 << "atcLV"
                                   << "n=3";
    QTest::newRow("20") << "atcPM" << 20 << 1 << "atcLV"
                        << "n=1";
    QTest::newRow("22 authentication") << "atcPM" << 22 << 1 << "atcLV"
                                       << "n=1";
    QTest::newRow("23") << "atcPM" << 23 << 3 << "atcLV"
                        << "n=4";
    QTest::newRow("24") << "atcPM" << 24 << 2 << "atcLV"
                        << "n=2";
    QTest::newRow("25") << "atcPM" << 25 << 1 << "atcLV"
                        << "n=1";
    QTest::newRow("30 slave") << "atcPM" << 30 << 1 << "atcLV"
                              << "x=S";
    QTest::newRow("38") << "atcPM" << 38 << 1 << "atcLV"
                        << "n=1";
    QTest::newRow("21 parity") << "atcPM1" << 21 << 1 << "atcLV1"
                               << "p=E";
    QTest::newRow("22 encryption") << "atcPM1" << 22 << 1 << "atcLV1"
                                   << "n=1";
    // Row 0 is already the row shown, and setListIndex still has to accept it. The label must then
    // read "x=M" again.
    QTest::newRow("same row again") << "atcPM" << 30 << 0 << "atcLV"
                                    << "x=M";
    // Name labels never change.
    QTest::newRow("21 baud: b= stays") << "atcPM" << 21 << 7 << "atcLV"
                                       << "b=";
    QTest::newRow("11: n= stays") << "atcPM" << 11 << 7 << "atcLV"
                                  << "n=";
    QTest::newRow("31: n= stays") << "atcPM" << 31 << 6 << "atcLV"
                                  << "n=";
    QTest::newRow("14 t: t= stays") << "atcPM1" << 14 << 0 << "atcLV1"
                                    << "t=";
    QTest::newRow("15 t: t= stays") << "atcPM1" << 15 << 0 << "atcLV1"
                                    << "t=";
    QTest::newRow("21 stop bits: s= stays") << "atcPM2" << 21 << 1 << "atcLV2"
                                            << "s=";
}

void TestFb155::echoLabels()
{
    QFETCH(QString, popup);
    QFETCH(int, index);
    QFETCH(int, row);
    QFETCH(QString, label);
    QFETCH(QString, text);

    Fb155Win *w = openFrom(terminal());
    QMap<QString, QString> expected = labelTexts(w);
    // The key is built the same way labelTexts builds its keys. For the name-label rows and "same
    // row again", the new value equals the old one, so the comparison demands that no label
    // changes at all.
    expected[label + QLatin1Char(' ') + QString::number(index)] = text;
    // As the user chooses it: the popup raises Change.
    QVERIFY(w->controlAs<kt::PopupMenu>(popup, index)->setListIndex(row));
    QCOMPARE(labelTexts(w), expected);
    // Nothing in the selector row moved.
    QCOMPARE(disabledButtons(w), kStartDisabled);
}

void TestFb155::availabilityFollowsTheSelectorRow()
{
    Fb155Win *w = openFrom(terminal());

    // Role: Master, then back to Slave.
    QVERIFY(w->ModePM()->setListIndex(0));
    QCOMPARE(w->mMode, 0);
    QCOMPARE(disabledButtons(w), (QList<int>{5, 6, 11, 13, 14, 15, 24, 31, 34}));
    QCOMPARE(w->ModulePM()->ListIndex(), 3);
    QVERIFY(w->ModePM()->setListIndex(1));
    QCOMPARE(w->mMode, 1);
    QCOMPARE(disabledButtons(w), kStartDisabled);

    // Model 3 -> 0 -> 3: the model's own set comes back and goes again.
    QVERIFY(w->ModulePM()->setListIndex(0));
    QCOMPARE(disabledButtons(w), (QList<int>{10, 16, 17, 18, 19}));
    QCOMPARE(w->mMode, 1);
    QVERIFY(w->ModulePM()->setListIndex(4));
    QCOMPARE(disabledButtons(w),
             (QList<int>{5, 6, 7, 8, 9, 10, 11, 15, 16, 17, 18, 19, 23, 24, 31, 32, 33, 34, 35, 38}));
    QVERIFY(w->ModulePM()->setListIndex(3));
    QCOMPARE(disabledButtons(w), kStartDisabled);

    // Boxes, as the user clicks them: only 1:N, then every box off.
    for (int j : {0, 1, 2, 4})
        w->StatusCB(j)->click();
    QVERIFY(!w->StatusCB(0)->Value() && w->StatusCB(3)->Value());
    QCOMPARE(disabledButtons(w), (QList<int>{1,  2,  5,  6,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                             22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38}));
    w->StatusCB(3)->click();
    QCOMPARE(disabledButtons(w).size(), 39);
    // A disabled command keeps its parameter controls enabled and as they were.
    QVERIFY(w->atcPM(21)->isEnabled() && w->atcEF(26)->isEnabled() && w->atcLV(30)->isEnabled());
    QCOMPARE(w->atcPM(21)->Text(), QStringLiteral("9600"));
    // Checking them all again returns the start state.
    for (int j = 0; j < 5; ++j)
        w->StatusCB(j)->click();
    QCOMPARE(disabledButtons(w), kStartDisabled);
    QCOMPARE(w->ModulePM()->ListIndex(), 3);
    QCOMPARE(w->mMode, 1);

    // A pass with no model row only disables; the next with a row sets all anew.
    QVERIFY(w->ModePM()->setListIndex(0));
    QVERIFY(w->ModulePM()->setListIndex(-1));
    QVERIFY(w->ModePM()->setListIndex(1));
    QCOMPARE(disabledButtons(w), (QList<int>{5, 6, 10, 11, 13, 14, 15, 16, 17, 18, 19, 24, 31, 34}));
    QVERIFY(w->ModulePM()->setListIndex(3));
    QCOMPARE(disabledButtons(w), kStartDisabled);

    // A disabled button cannot be pressed.
    TerminalWindow *t = qobject_cast<TerminalWindow *>(w->mTw.data());
    t->ResEF()->setText(QString());
    // Button 10 is disabled in the start set, so click() sends nothing and the echo view stays
    // empty.
    w->atcbtn(10)->click();
    QVERIFY(t->ResEF()->Text().isEmpty());
}

void TestFb155::reopenedPanelStartsFresh()
{
    TerminalWindow *t = terminal();
    QPointer<Fb155Win> first = openFrom(t);
    // Each change here would show in a kept panel; the checks after reopening require design-time
    // values for every one of them.
    first->atcPM(30)->setListIndex(1);
    first->atcPM(21)->setListIndex(0);
    first->atcEF(35)->setText(QStringLiteral("FFFFFFFFFFFF"));
    first->ModulePM()->setListIndex(0);
    first->ModePM()->setListIndex(0);
    first->StatusCB(4)->click();
    // The QPointer turning null shows that closing deletes the panel, and the terminal's mFb155w
    // is cleared with it.
    closeWindow(first);
    QVERIFY(!first);
    QVERIFY(!t->mFb155w);

    Fb155Win *w = openFrom(t);
    QVERIFY(w);
    QCOMPARE(w->atcLV(30)->Text(), QStringLiteral("x=M"));
    QCOMPARE(w->atcPM(30)->ListIndex(), 0);
    QCOMPARE(w->atcPM(21)->Text(), QStringLiteral("9600"));
    QCOMPARE(w->atcEF(35)->Text(), QStringLiteral("000000000000"));
    QVERIFY(w->StatusCB(4)->Value());
    QCOMPARE(w->mMode, 1);
    QCOMPARE(disabledButtons(w), kStartDisabled);
    QCOMPARE(w->mTw.data(), t);
}

// --- over the line ----------------------------------------------------------------

void TestFb155::commandReachesTheDeviceExactly()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    TerminalWindow *t = connectedTerminal(pty);
    // mConnected shows that the terminal opened the pseudo-terminal.
    QVERIFY(t->mConnected);
    Fb155Win *w = openFrom(t);
    QVERIFY(w);

    w->atcbtn(0)->click();
    // read(3) takes exactly the bytes of one line. readFor(100) then returning nothing shows that
    // the press sent no extra bytes.
    QCOMPARE(pty.read(3), QByteArray("AT\r"));
    QVERIFY(pty.readFor(100).isEmpty());
    // Echoed at the end of the view, not into the receive buffer.
    QCOMPARE(t->ResEF()->Text(), QStringLiteral("AT\r"));
    // The echo goes only into the view; mData, the buffer of received data, stays empty.
    QVERIFY(t->mData.isEmpty());

    w->atcbtn(2)->click();
    QCOMPARE(pty.read(5), QByteArray("AT&Z\r"));
    w->atcPM1(21)->setListIndex(2);
    w->atcbtn(21)->click();
    // Row 2 of atcPM1(21) gives parity O. The line "AT+BTUART,9600,O,1\r" is 19 bytes: 10 for
    // "AT+BTUART,", 4 for the baud rate, 2 each for ",O" and ",1", and 1 for the CR.
    QCOMPARE(pty.read(19), QByteArray("AT+BTUART,9600,O,1\r"));
    // Echoes pile up one after another in the view in the order of the presses.
    QCOMPARE(t->ResEF()->Text(), QStringLiteral("AT\rAT&Z\rAT+BTUART,9600,O,1\r"));

    // "FBXXX" again while this terminal holds the panel: nothing at all.
    t->FB155BCUtilBB()->click();
    QCOMPARE(Fb155Win::current(), w);
    QCOMPARE(w->atcPM1(21)->ListIndex(), 2);
    QVERIFY(pty.readFor(100).isEmpty());

    // The reply redraws the view from the buffer: the echoes are gone.
    QVERIFY(pty.write("OK\r"));
    // QTRY_COMPARE runs the event loop until the reply has been read. The view is then rebuilt
    // from mData, which holds only "OK\r", so the earlier echoes disappear.
    QTRY_COMPARE(t->ResEF()->Text(), QStringLiteral("OK\r"));
}

void TestFb155::disconnectedTerminalEchoesAndSendsNothing()
{
    PtyPair pty;
    // The pseudo-terminal is listed as a port, but the new terminal does not connect to it on its
    // own, so presses only echo.
    SerialPorts::setPortsForTesting({SerialPorts::testPort(kt::test::ptyName(pty), pty.slavePath())});
    auto *t = new TerminalWindow;
    QVERIFY(!t->mConnected);
    Fb155Win *w = openFrom(t);
    w->atcbtn(0)->click();
    w->atcbtn(9)->click();
    QCOMPARE(t->ResEF()->Text(), QStringLiteral("AT\r+++\r"));
    // Neither press reaches the line, not even "+++".
    QVERIFY(pty.readFor(150).isEmpty());
}

void TestFb155::secondTerminalTakesThePanelOver()
{
    PtyPair ptyA, ptyB;
    TerminalWindow *a = connectedTerminal(ptyA);
    TerminalWindow *b = connectedTerminal(ptyB);
    QVERIFY(a->mConnected && b->mConnected);
    QPointer<Fb155Win> w = openFrom(a);
    w->atcPM(30)->setListIndex(1);

    // The same panel, not a new one, moves to B and keeps its chosen rows, while A's link is
    // cleared.
    b->FB155BCUtilBB()->click();
    // The same panel, as it was, now bound to B; A holds it no more.
    QCOMPARE(Fb155Win::current(), w.data());
    QCOMPARE(w->atcPM(30)->ListIndex(), 1);
    QCOMPARE(w->mTw.data(), b);
    QCOMPARE(b->mFb155w.data(), static_cast<QWidget *>(w.data()));
    QVERIFY(!a->mFb155w);

    w->atcbtn(0)->click();
    QCOMPARE(ptyB.read(3), QByteArray("AT\r"));
    // Only B's line gets the command, and only B's view shows the echo.
    QVERIFY(ptyA.readFor(100).isEmpty());
    QCOMPARE(b->ResEF()->Text(), QStringLiteral("AT\r"));
    QVERIFY(a->ResEF()->Text().isEmpty());

    // Closing the panel frees B; A's button then opens a new panel.
    closeWindow(w);
    QVERIFY(!w);
    // Closing clears the link on whichever terminal held the panel. A's next click then builds a
    // fresh panel with design-time rows.
    QVERIFY(!b->mFb155w && !a->mFb155w);
    QPointer<Fb155Win> again = openFrom(a);
    QVERIFY(again);
    QCOMPARE(again->mTw.data(), a);
    QCOMPARE(again->atcPM(30)->ListIndex(), 0);
    again->atcbtn(1)->click();
    QCOMPARE(ptyA.read(4), QByteArray("ATZ\r"));
}

// The panel stays when its terminal closes; its presses then go nowhere.
void TestFb155::panelOutlivesItsTerminal()
{
    PtyPair pty;
    QPointer<TerminalWindow> t = connectedTerminal(pty);
    QPointer<Fb155Win> w = openFrom(t);
    // close() on the terminal leaves the panel open. A press at this point leaves the closing
    // terminal's view untouched.
    t->close();
    QVERIFY(w && !w->isClosed());
    w->atcbtn(0)->click();
    QVERIFY(t->ResEF()->Text().isEmpty());
    // Running the deferred deletes destroys the closed terminal, so both the test's QPointer and
    // the panel's mTw become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!t);
    QVERIFY(!w->mTw);
    // With no terminal bound, a press and a mode change must send nothing to the old line.
    w->atcbtn(0)->click();
    w->ModePM()->setListIndex(0);
    QVERIFY(pty.readFor(150).isEmpty());
    // Closing it then touches no terminal.
    closeWindow(w);
    QVERIFY(!w);
}

QTEST_MAIN(TestFb155)
#include "tst_fb155.moc"
