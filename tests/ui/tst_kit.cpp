// The platform kit's semantics: popup selection rules, locked edges, control
// arrays, window building order, single instances, exact-text fields, bevel
// buttons, labels, beeps and localized texts.

#include "kit/Kit.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFontInfo>
#include <QRawFont>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>

using namespace kt;

namespace {

// A small window built the way every window of the program is built.
class SampleWindow : public Window {
    Q_OBJECT
public:
    // Each handler appends one entry, and windowBuildOrder compares the whole list, so the order
    // of the entries is the order in which the window ran its handlers.
    QStringList log;
    // Set from the return of add<>, so each stays nullptr until its own add call has run.
    PopupMenu *ModePM = nullptr;
    EditField *TextEF = nullptr;
    Label *LinkST = nullptr;
    // Counted by Event_MouseDown. labelClickStopsOrReachesWindow reads it to tell whether a click
    // on the label fell through to the window.
    int backgroundClicks = 0;

    SampleWindow()
    {
        // The layout is applied before any control is added. visible = false keeps construction
        // from showing the window; the tests that need it shown call show() themselves.
        applyLayout({.title = QStringLiteral("Sample"),
                     .width = 300,
                     .height = 200,
                     .minWidth = 100,
                     .minHeight = 100,
                     .visible = false});
        // Design-time values first, handlers after them.
        ModePM = add<PopupMenu>(QStringLiteral("ModePM"), {10, 10, 100, 20}, lock::L | lock::R, 12);
        ModePM->AddRows({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // A design-time index raises no Change (see popupFillingSelectsNothing), so no
        // "ModePM_Change 2" entry appears in the log.
        ModePM->setDesignListIndex(2);
        // The first Change that gets logged is the one raised by setListIndex(1) in the Open
        // handler below.
        connect(ModePM, &PopupMenu::Change, this,
                [this] { log << QStringLiteral("ModePM_Change %1").arg(ModePM->ListIndex()); });
        // Registered now, run later. The lambda reads TextEF when it runs, so it would log
        // "missing" if Open handlers ran before the later add calls; the test expects "made".
        onOpen([this] {
            // Every control exists when the first Open handler runs.
            log << QStringLiteral("ModePM_Open text=%1")
                       .arg(TextEF ? QStringLiteral("made") : QStringLiteral("missing"));
            // A selection made from code raises Change. That puts "ModePM_Change 1" between this
            // handler's entry and "TextEF_Open".
            ModePM->setListIndex(1);
        });
        // Locked on all four edges, so the field grows with the window in both directions. The
        // "all" row of lockedEdges shows the rule: 300x200 grown to 350x260 adds 50 to the width
        // and 60 to the height.
        TextEF = add<EditField>(QStringLiteral("TextEF"), {0, 40, 300, 160}, lock::L | lock::T | lock::R | lock::B, 11);
        onOpen([this] { log << QStringLiteral("TextEF_Open"); });
        // lock::None keeps the label at its design rectangle whatever the window size.
        LinkST = add<Label>(QStringLiteral("LinkST"), {200, 10, 90, 20}, lock::None, 11);
        LinkST->setText(QStringLiteral("link"));
        // Three buttons share the name "RowBB" with array indexes 0, 2 and 5, leaving gaps at 1, 3
        // and 4. Their x positions work out to 10, 70 and 160. The argument before the index is
        // the text size; textSize(ModePM) == 12 in windowBuildOrder shows what that argument is.
        for (int i : {0, 2, 5})
            add<BevelButton>(QStringLiteral("RowBB"), {10 + 30 * i, 35, 25, 5}, lock::None, 10, i);
        // connectEach hands each button's own array index to the handler, so clicking rows(5) logs
        // "RowBB_Action 5".
        controlArray<BevelButton>(QStringLiteral("RowBB")).connectEach(&BevelButton::Action, this, [this](int i) {
            log << QStringLiteral("RowBB_Action %1").arg(i);
        });
        // Registered under the menu item's name. menuHandlersByName expects runMenuHandler to
        // report true for this name and false for names with no handler.
        addMenuHandler(QStringLiteral("FileClose"), [this] {
            // Closing deletes the window (windowBuildOrder waits for that), which is why the tests
            // hold SampleWindow in a QPointer.
            close();
            return true;
        });
        // The log is complete when the constructor returns, so the Open handlers and then
        // Event_Open have all run by the end of this call.
        finishCreation();
    }

protected:
    // Expected as the last log entry, after every onOpen handler.
    void Event_Open() override { log << QStringLiteral("Event_Open"); }
    // Counts each click that reaches the window background rather than being taken by a control's
    // handler.
    bool Event_MouseDown(int, int) override
    {
        ++backgroundClicks;
        return false;
    }
};

class SingleWin : public Window {
    Q_OBJECT
public:
    // Static, so it outlives each window. The test resets it and counts constructions: 1 after two
    // get() calls, 2 after a close, which shows get() constructs only when no open instance
    // exists.
    static inline int made = 0;
    SingleWin()
    {
        ++made;
        applyLayout({.title = QStringLiteral("One"), .width = 100, .height = 100, .visible = false});
        finishCreation();
    }
};

// A translation of one key: the context is the class, the source the constant.
class OneKeyTranslator : public QTranslator {
public:
    // Matched byte for byte against the context and source text the lookup passes in.
    QByteArray context, name;
    QString text;
    // A QTranslator that has loaded nothing reports itself empty; this override makes it report
    // content.
    bool isEmpty() const override { return false; }
    // The disambiguation and plural count are ignored. Any other context or source gives a null
    // QString, and for those keys the test expects the English default.
    QString translate(const char *c, const char *source, const char *, int) const override
    {
        return (context == c && name == source) ? text : QString();
    }
};

} // namespace

class TestKit : public QObject {
    Q_OBJECT
private slots:
    void popupFillingSelectsNothing();
    void popupSelectionFromCodeRaisesChange();
    void popupRefusesMissingRows();
    void popupUserChoiceRaisesChange();
    void windowBuildOrder();
    void lockedEdges_data();
    void lockedEdges();
    void controlArrayWithGaps();
    void singleInstanceIsFreshAfterClose();
    void menuHandlersByName();
    void showModalReturnsWhenClosed();
    void exactTextKeepsLineEnds();
    void exactTextFollowsUserEdits();
    void exactTextAppendCompletesCrLf();
    void exactTextChangeRaisedOnlyOnChange();
    void exactTextKeepsLatin1Bytes();
    void textFieldRaisesChangeFromCode();
    void bevelButtonKinds();
    void bevelButtonEveryPathActsOnce_data();
    void bevelButtonEveryPathActsOnce();
    void bevelButtonMenu();
    void layoutFontWhateverIsInstalled_data();
    void layoutFontWhateverIsInstalled();
    void fixedFontIsMonospaced();
    void captionsDrawnInTheLayoutFont_data();
    void captionsDrawnInTheLayoutFont();
    void dropDownTextBesideItsArrow_data();
    void dropDownTextBesideItsArrow();
    void labelClickStopsOrReachesWindow();
    void beepCounts();
    void localizedFallsBackToEnglish();
    void localizedLooksUpTheKey();
};

// Filling a popup selects nothing and raises no Change. A design-time index is silent too, and
// DeleteAllRows goes back to -1 without a Change.
void TestKit::popupFillingSelectsNothing()
{
    PopupMenu pm;
    QSignalSpy change(&pm, &PopupMenu::Change);
    pm.AddRow(QStringLiteral("one"));
    pm.AddRow(QStringLiteral("two"));
    QCOMPARE(pm.ListIndex(), -1);
    QCOMPARE(pm.Text(), QString());
    QCOMPARE(change.count(), 0);
    pm.setDesignListIndex(1);
    QCOMPARE(pm.ListIndex(), 1);
    QCOMPARE(change.count(), 0);
    pm.DeleteAllRows();
    QCOMPARE(pm.ListIndex(), -1);
    QCOMPARE(pm.ListCount(), 0);
    QCOMPARE(change.count(), 0);
}

// Text() gives the row exactly as added, ampersand included. Buttons, by contrast, escape it in
// text().
void TestKit::popupSelectionFromCodeRaisesChange()
{
    PopupMenu pm;
    pm.AddRows({QStringLiteral("a&b"), QStringLiteral("c")});
    QSignalSpy change(&pm, &PopupMenu::Change);
    QVERIFY(pm.setListIndex(0));
    QCOMPARE(change.count(), 1);
    QCOMPARE(pm.Text(), QStringLiteral("a&b"));
    // The same row again raises Change again.
    QVERIFY(pm.setListIndex(0));
    QCOMPARE(change.count(), 2);
    // -1 is accepted as "no selection" and, like any selection from code, raises Change.
    QVERIFY(pm.setListIndex(-1));
    QCOMPARE(change.count(), 3);
    QCOMPARE(pm.ListIndex(), -1);
    pm.setRowTag(1, 42);
    QCOMPARE(pm.RowTag(1).toInt(), 42);
    // An index past the last row gives an invalid QVariant rather than failing.
    QVERIFY(!pm.RowTag(5).isValid());
}

// With 16 rows the valid indexes are 0 to 15. Both 16 and -2 are refused with false, leaving the
// selection at 0 and raising no Change. -1 is the only negative index that
// popupSelectionFromCodeRaisesChange sees accepted.
void TestKit::popupRefusesMissingRows()
{
    PopupMenu pm;
    for (int i = 1; i <= 16; ++i)
        pm.AddRow(QString::number(i));
    pm.setDesignListIndex(0);
    QSignalSpy change(&pm, &PopupMenu::Change);
    QVERIFY(!pm.setListIndex(16));
    QVERIFY(!pm.setListIndex(-2));
    QCOMPARE(pm.ListIndex(), 0);
    QCOMPARE(change.count(), 0);
    QVERIFY(pm.setListIndex(15));
    QCOMPARE(pm.Text(), QStringLiteral("16"));
}

// A choice made from the keyboard raises Change just as one from code does; Key_Down moves from
// row 0 to row 1.
void TestKit::popupUserChoiceRaisesChange()
{
    PopupMenu pm;
    pm.AddRows({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    pm.setDesignListIndex(0);
    pm.show();
    QSignalSpy change(&pm, &PopupMenu::Change);
    QTest::keyClick(&pm, Qt::Key_Down);
    QCOMPARE(pm.ListIndex(), 1);
    QCOMPARE(change.count(), 1);
}

void TestKit::windowBuildOrder()
{
    QPointer<SampleWindow> w = new SampleWindow;
    // The design-time selection called no handler; the Open handlers ran after
    // every control existed, in creation order, then the window's Open.
    QCOMPARE(w->log,
             (QStringList{QStringLiteral("ModePM_Open text=made"), QStringLiteral("ModePM_Change 1"),
                          QStringLiteral("TextEF_Open"), QStringLiteral("Event_Open")}));
    QCOMPARE(w->control(QStringLiteral("ModePM")), w->ModePM);
    QCOMPARE(w->controlAs<EditField>(QStringLiteral("TextEF")), w->TextEF);
    QVERIFY(!w->control(QStringLiteral("Nothing")));
    // The number passed to add for ModePM is the text size that textSize reads back.
    QCOMPARE(textSize(w->ModePM), 12);
    QVERIFY(!w->isVisible()); // layout says invisible
    w->close();
    QVERIFY(w->isClosed());
    // QTRY is needed because the deletion after close is deferred to the event loop.
    QTRY_VERIFY(w.isNull()); // deleted on close
}

void TestKit::lockedEdges_data()
{
    QTest::addColumn<unsigned>("locks");
    // Worked numbers for a +50 by +60 growth: R alone moves x from 100 to 150, B alone moves y
    // from 50 to 110, L|R stretches the width from 40 to 90, and T|B stretches the height from 20
    // to 80. "none" behaves like "left top".
    QTest::addColumn<QRect>("expected"); // design rect {100, 50, 40, 20}, window 300x200 grown to 350x260
    QTest::newRow("none") << lock::None << QRect(100, 50, 40, 20);
    QTest::newRow("left top") << (lock::L | lock::T) << QRect(100, 50, 40, 20);
    QTest::newRow("right") << lock::R << QRect(150, 50, 40, 20);
    QTest::newRow("bottom") << lock::B << QRect(100, 110, 40, 20);
    QTest::newRow("left right") << (lock::L | lock::R) << QRect(100, 50, 90, 20);
    QTest::newRow("top bottom") << (lock::T | lock::B) << QRect(100, 50, 40, 80);
    QTest::newRow("all") << (lock::L | lock::T | lock::R | lock::B) << QRect(100, 50, 90, 80);
    QTest::newRow("right bottom") << (lock::R | lock::B) << QRect(150, 110, 40, 20);
}

void TestKit::lockedEdges()
{
    QFETCH(unsigned, locks);
    QFETCH(QRect, expected);
    // The window lives on the stack, so delete-on-close is switched off; otherwise close would
    // delete a stack object.
    Window w;
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.applyLayout({.title = QStringLiteral("Locks"), .width = 300, .height = 200, .visible = false});
    QWidget *c = w.add<QWidget>(QStringLiteral("C"), {100, 50, 40, 20}, locks);
    w.finishCreation();
    w.show();
    w.resize(350, 260);
    // Resizing a shown window takes effect asynchronously, so the test waits for the content area
    // to reach the new size before it checks the child.
    QTRY_COMPARE(w.content()->size(), QSize(350, 260));
    QCOMPARE(c->geometry(), expected);
    // Back to the design size: back to the design rectangle.
    w.resize(300, 200);
    // The return to the exact design rectangle shows that positions come from the design rectangle
    // and the size difference, not from changes added up over several resizes.
    QTRY_COMPARE(c->geometry(), QRect(100, 50, 40, 20));
}

void TestKit::controlArrayWithGaps()
{
    QPointer<SampleWindow> w = new SampleWindow;
    auto rows = w->controlArray<BevelButton>(QStringLiteral("RowBB"));
    // indexes() lists only the indexes that exist, in ascending order. An index in a gap or past
    // the end gives null.
    QCOMPARE(rows.indexes(), (QList<int>{0, 2, 5}));
    QVERIFY(rows(2));
    QVERIFY(!rows(1));
    QVERIFY(!rows(7));
    // Looking up the name with an index finds the same button the array returns.
    QCOMPARE(w->control(QStringLiteral("RowBB"), 5), rows(5));
    w->log.clear();
    rows(5)->click();
    rows(0)->click();
    QCOMPARE(w->log, (QStringList{QStringLiteral("RowBB_Action 5"), QStringLiteral("RowBB_Action 0")}));
    delete w;
}

void TestKit::singleInstanceIsFreshAfterClose()
{
    // The counter is static and persists between test functions, so it is reset here.
    SingleWin::made = 0;
    SingleWin *a = SingleInstance<SingleWin>::get();
    QCOMPARE(SingleInstance<SingleWin>::get(), a);
    QCOMPARE(SingleWin::made, 1);
    a->close();
    // Closed but not yet deleted: already not the open window.
    QVERIFY(!SingleInstance<SingleWin>::current());
    SingleWin *b = SingleInstance<SingleWin>::get();
    QCOMPARE(SingleWin::made, 2);
    QVERIFY(!b->isClosed());
    b->close();
    // Processes the pending deferred deletions so the closed windows do not outlive this test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestKit::menuHandlersByName()
{
    QPointer<SampleWindow> w = new SampleWindow;
    QVERIFY(w->handlesMenu(QStringLiteral("FileClose")));
    QVERIFY(!w->handlesMenu(QStringLiteral("FileNew")));
    QVERIFY(!w->runMenuHandler(QStringLiteral("FileNew")));
    QVERIFY(w->runMenuHandler(QStringLiteral("FileClose")));
    QTRY_VERIFY(w.isNull());
}

void TestKit::showModalReturnsWhenClosed()
{
    QPointer<SampleWindow> w = new SampleWindow;
    bool closed = false;
    // The timer uses w as its context, so it cannot fire after the window is gone. The QPointer is
    // captured by value.
    QTimer::singleShot(50, w.data(), [w, &closed] {
        closed = true;
        w->close();
    });
    QElapsedTimer t;
    t.start();
    w->showModal();
    // It returned because the window closed, not before (a busy machine
    // could make a wait that returned at once look long enough).
    QVERIFY(closed);
    // 40 rather than 50 leaves room for timer coarseness while still ruling out an immediate
    // return.
    QVERIFY(t.elapsed() >= 40);
    QTRY_VERIFY(w.isNull());
}

// Text() keeps CR, LF and CR LF exactly as given, while the view uses one block break for each.
// "a\r\nb\rc\nd" therefore shows as four blocks.
void TestKit::exactTextKeepsLineEnds()
{
    EditField ef;
    ef.setText(QStringLiteral("AT\r"));
    QCOMPARE(ef.Text(), QStringLiteral("AT\r"));
    QCOMPARE(ef.toPlainText(), QStringLiteral("AT\n"));
    ef.setText(QStringLiteral("a\r\nb\rc\nd"));
    QCOMPARE(ef.Text(), QStringLiteral("a\r\nb\rc\nd"));
    QCOMPARE(ef.document()->blockCount(), 4);
    // Positions in Text() count CR LF as two characters and the view counts it as one. Index 4
    // follows a, CR, LF and b in Text(), and the same place is 3 in the view's "a\nb".
    ef.setSelStart(4); // after "a\r\nb"
    QCOMPARE(ef.SelStart(), 4);
    QCOMPARE(ef.textCursor().position(), 3);
}

void TestKit::exactTextFollowsUserEdits()
{
    EditField ef;
    ef.show();
    ef.setText(QStringLiteral("ab\r\ncd\r"));
    ef.setSelStart(2);
    // SelStart 2 is between "ab" and the CR LF, so the typed X lands there.
    QTest::keyClicks(&ef, QStringLiteral("X"));
    QCOMPARE(ef.Text(), QStringLiteral("abX\r\ncd\r"));
    // Deleting the line break removes the whole CR LF pair.
    QTest::keyClick(&ef, Qt::Key_Delete);
    QCOMPARE(ef.Text(), QStringLiteral("abXcd\r"));
    // A typed Return becomes the typed line end (CR).
    ef.setSelStart(ef.Text().size());
    QTest::keyClick(&ef, Qt::Key_Return);
    QCOMPARE(ef.Text(), QStringLiteral("abXcd\r\r"));
    // Undo removes only the typed CR and leaves the earlier one.
    ef.undo();
    QCOMPARE(ef.Text(), QStringLiteral("abXcd\r"));
    // Text that comes back keeps its own line ends.
    ef.setText(QStringLiteral("1\r\n2\n3\r"));
    ef.selectAll();
    ef.cut();
    QCOMPARE(ef.Text(), QString());
    ef.undo();
    QCOMPARE(ef.Text(), QStringLiteral("1\r\n2\n3\r"));
    // Redo repeats the cut, leaving the field empty. The paste then brings back the clipboard text
    // with its mixed line ends intact.
    ef.redo();
    ef.paste();
    QCOMPARE(ef.Text(), QStringLiteral("1\r\n2\n3\r"));
    ef.setText(QStringLiteral("abXcd\r"));
    ef.setSelStart(6);
    // A KeyDown handler that returns true keeps the key out of the field.
    ef.KeyDown = [](const QString &text, QKeyEvent *) { return text == QLatin1String("q"); };
    QTest::keyClicks(&ef, QStringLiteral("qz"));
    QCOMPARE(ef.Text(), QStringLiteral("abXcd\rz"));
}

void TestKit::exactTextAppendCompletesCrLf()
{
    EditField ef;
    ef.setText(QStringLiteral("OK\r"));
    // The CR that ends the old text and the LF that starts the appended text join into one CR LF
    // line end.
    ef.AppendText(QStringLiteral("\nNEXT\r\n"));
    QCOMPARE(ef.Text(), QStringLiteral("OK\r\nNEXT\r\n"));
    // The view shows what a fresh setText would show.
    QCOMPARE(ef.toPlainText(), EditField::displayForm(ef.Text()));
}

void TestKit::exactTextChangeRaisedOnlyOnChange()
{
    EditField ef;
    QSignalSpy change(&ef, &EditField::TextChange);
    // The first setText changes the text and raises TextChange once. Setting the same text again
    // raises nothing.
    ef.setText(QStringLiteral("12"));
    QCOMPARE(change.count(), 1);
    ef.setText(QStringLiteral("12"));
    QCOMPARE(change.count(), 1);
    // A handler that corrects the text sees a second, final run.
    int runs = 0;
    // First run: "1x2" becomes "12", which raises a second run. Second run: "12" is unchanged, so
    // there is no third run. That makes the count 2.
    connect(&ef, &EditField::TextChange, &ef, [&] {
        ++runs;
        ef.setText(ef.Text().remove(QLatin1Char('x')));
    });
    ef.setText(QStringLiteral("1x2"));
    QCOMPARE(runs, 2);
    QCOMPARE(ef.Text(), QStringLiteral("12"));
}

void TestKit::exactTextKeepsLatin1Bytes()
{
    EditField ef;
    // Every byte value from 1 to 255, including bare CR and LF, must round-trip unchanged through
    // setBytes and bytes(); byte 0 is left out.
    QByteArray all;
    for (int i = 1; i < 256; ++i)
        all.append(char(i));
    ef.setBytes(all);
    QCOMPARE(ef.bytes(), all);
    ef.show();
    ef.setSelStart(int(all.size()));
    // A typed key is appended without disturbing any of the bytes already there.
    QTest::keyClicks(&ef, QStringLiteral("Z"));
    QCOMPARE(ef.bytes(), all + "Z");
}

// TextField follows the same rule as EditField: TextChange is raised only when the text really
// changes.
void TestKit::textFieldRaisesChangeFromCode()
{
    TextField tf;
    QSignalSpy change(&tf, &TextField::TextChange);
    tf.setText(QStringLiteral("AB"));
    QCOMPARE(change.count(), 1);
    tf.setText(QStringLiteral("AB"));
    QCOMPARE(change.count(), 1);
}

void TestKit::bevelButtonKinds()
{
    BevelButton push;
    push.setCaption(QStringLiteral("AT&Z"));
    QCOMPARE(push.Caption(), QStringLiteral("AT&Z"));
    // Caption() keeps the single ampersand. text() doubles it so the button shows a literal "&"
    // instead of marking a mnemonic.
    QCOMPARE(push.text(), QStringLiteral("AT&&Z"));
    QCOMPARE(push.focusPolicy(), Qt::NoFocus);
    QSignalSpy action(&push, &BevelButton::Action);
    push.click();
    QCOMPARE(action.count(), 1);

    BevelButton toggle;
    toggle.setKind(BevelButton::ToggleKind);
    QSignalSpy taction(&toggle, &BevelButton::Action);
    toggle.click();
    QVERIFY(toggle.Value());
    toggle.click();
    QVERIFY(!toggle.Value());
    QCOMPARE(taction.count(), 2);
    // Setting Value from code flips the toggle but raises no Action; the count stays at the two
    // clicks.
    toggle.setValue(true); // from code: no Action
    QVERIFY(toggle.Value());
    QCOMPARE(taction.count(), 2);
}

// Six rows in all: three ways to press a push button and three ways to flip a toggle.
void TestKit::bevelButtonEveryPathActsOnce_data()
{
    QTest::addColumn<bool>("toggle");
    QTest::addColumn<QString>("path");
    // Assistive technology presses a push button and toggles a toggle.
    for (const QString &path :
         {QStringLiteral("click"), QStringLiteral("space key"), QStringLiteral("accessible press")})
        QTest::newRow(qPrintable(QStringLiteral("push, ") + path)) << false << path;
    for (const QString &path :
         {QStringLiteral("click"), QStringLiteral("space key"), QStringLiteral("accessible toggle")})
        QTest::newRow(qPrintable(QStringLiteral("toggle, ") + path)) << true << path;
}

void TestKit::bevelButtonEveryPathActsOnce()
{
    // A click, the keyboard and assistive technology's actions press the
    // button alike: one Action each, a toggle flipped once.
    QFETCH(bool, toggle);
    QFETCH(QString, path);
    BevelButton b;
    if (toggle)
        b.setKind(BevelButton::ToggleKind);
    QSignalSpy action(&b, &BevelButton::Action);
    if (path == QLatin1String("click")) {
        QTest::mouseClick(&b, Qt::LeftButton);
    } else if (path == QLatin1String("space key")) {
        QTest::keyClick(&b, Qt::Key_Space);
    } else {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&b);
        QVERIFY(iface && iface->actionInterface());
        const QString name = path == QLatin1String("accessible press") ? QAccessibleActionInterface::pressAction()
                                                                       : QAccessibleActionInterface::toggleAction();
        QVERIFY(iface->actionInterface()->actionNames().contains(name));
        iface->actionInterface()->doAction(name);
    }
    // QTRY allows an accessible action that is delivered later. The wait and recheck after it make
    // sure no second Action arrives late.
    QTRY_COMPARE(action.count(), 1);
    // Value ends true only for a toggle; a push button stays false.
    QCOMPARE(b.Value(), toggle);
    QTest::qWait(20);
    QCOMPARE(action.count(), 1);
}

void TestKit::bevelButtonMenu()
{
    BevelButton b;
    b.AddRow(QStringLiteral("first"));
    b.AddRow(QStringLiteral("second"));
    QVERIFY(b.HasMenu());
    QSignalSpy action(&b, &BevelButton::Action);
    // Triggering the second menu row sets MenuValue to that row's index and raises Action once.
    b.menu()->actions().at(1)->trigger();
    QCOMPARE(b.MenuValue(), 1);
    QCOMPARE(action.count(), 1);
    // Removing every row removes the menu.
    b.DeleteAllRows();
    QVERIFY(!b.HasMenu());
}

void TestKit::layoutFontWhateverIsInstalled_data()
{
    QTest::addColumn<int>("size");
    // 0 means the default size, so for that row only the family is checked.
    QTest::newRow("default size") << 0;
    QTest::newRow("11") << 11;
    QTest::newRow("12") << 12;
    QTest::newRow("14") << 14;
}

void TestKit::layoutFontWhateverIsInstalled()
{
    // Every control draws in the carried Liberation Sans, whatever Helvetica,
    // Arial or "Sans Serif" mean on the machine; at 12 px its lines are 14 px
    // high, the height the layouts' two-line labels were drawn for.
    QFETCH(int, size);
    Label l;
    // A different family at 20 px is set first, to show that setTextSize replaces the family as
    // well as the size, even at the default size.
    l.setFont(QFont(QStringLiteral("Nimbus Sans"), 20));
    setTextSize(&l, size);
    const QFontInfo shown(l.font());
    QCOMPARE(shown.family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(shown.family(), layoutFamily());
    if (size > 0) {
        QCOMPARE(shown.pixelSize(), size);
        QCOMPARE(textSize(&l), size);
    }
    if (size == 12)
        QCOMPARE(QFontMetrics(l.font()).height(), 14);
    // Making the text bold keeps the layout family.
    l.setBold(true);
    QVERIFY(QFontInfo(l.font()).bold());
    QCOMPARE(QFontInfo(l.font()).family(), QStringLiteral("Liberation Sans"));
}

void TestKit::fixedFontIsMonospaced()
{
    // Named, not the platform's "monospace" (which a font such as Noto Sans
    // Mono may take over without being flagged fixed-pitch).
    const QFont f = fixedFont(14);
    QCOMPARE(QFontInfo(f).family(), QStringLiteral("DejaVu Sans Mono"));
    QVERIFY(QFontInfo(f).fixedPitch());
    const QFontMetrics fm(f);
    // Runs of the narrowest and widest letters have the same width only in a fixed-pitch font.
    QCOMPARE(fm.horizontalAdvance(QStringLiteral("iiii")), fm.horizontalAdvance(QStringLiteral("WWWW")));
}

void TestKit::captionsDrawnInTheLayoutFont_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shown");
    // Full-width forms are shown as their ASCII counterparts. An ideograph with no narrow form is
    // left unchanged.
    QTest::newRow("full-width ampersand") << QStringLiteral("\uFF06") << QStringLiteral("&");
    QTest::newRow("G and full-width ampersand") << QStringLiteral("G\uFF06") << QStringLiteral("G&");
    QTest::newRow("full-width letters") << QStringLiteral("\uFF27\uFF22") << QStringLiteral("GB");
    QTest::newRow("plain") << QStringLiteral("Dec") << QStringLiteral("Dec");
    QTest::newRow("plain ampersand") << QStringLiteral("AT&Z") << QStringLiteral("AT&Z");
    // No narrower form to fall back on: left as it is.
    QTest::newRow("ideograph") << QStringLiteral("\u7B49") << QStringLiteral("\u7B49");
}

void TestKit::captionsDrawnInTheLayoutFont()
{
    // A caption shows in glyphs of the layout font itself (no box, no
    // machine-dependent fallback font); Caption() and the accessible name
    // keep it as given.
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    QCOMPARE(shownCaption(caption), shown);
    BevelButton bevel;
    PushButton push;
    CheckBox box;
    // setCaption is called through each concrete type, since the loop only holds QAbstractButton
    // pointers.
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{&bevel, &push, &box}) {
        setTextSize(b, 11);
        if (b == &bevel)
            bevel.setCaption(caption);
        else if (b == &push)
            push.setCaption(caption);
        else
            box.setCaption(caption);
        // text() holds the shown form with its ampersands doubled, while the accessible name keeps
        // the caption as given.
        QCOMPARE(b->text(), escapeMnemonic(shown));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(b);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), caption);
        // Only when a caption was remapped does the test check that the button's own font has a
        // glyph for every shown character.
        if (shown != caption) {
            const QRawFont drawn = QRawFont::fromFont(b->font());
            for (const QChar c : shown)
                QVERIFY2(drawn.supportsCharacter(c), qPrintable(QString(c)));
        }
    }
    QCOMPARE(bevel.Caption(), caption);
    QCOMPARE(push.Caption(), caption);
    QCOMPARE(box.Caption(), caption);
}

void TestKit::dropDownTextBesideItsArrow_data()
{
    // The rows cover four base buttons at 32x22 and one popup at 100x20, each at text size 11.
    QTest::addColumn<bool>("popup");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("text");
    // The base buttons of the MR-C3024 window and the popup beside "G" on
    // the BlueSMiRF panel, at the sizes of their layouts.
    for (const char *base : {"Bin", "Oct", "Dec", "Hex"})
        QTest::addRow("bevel %s", base) << false << QSize(32, 22) << QString::fromLatin1(base);
    QTest::newRow("popup") << true << QSize(100, 20) << QStringLiteral("A: Authentication.");
}

void TestKit::dropDownTextBesideItsArrow()
{
    QFETCH(bool, popup);
    QFETCH(QSize, size);
    QFETCH(QString, text);
    BevelButton bevel;
    PopupMenu menu;
    QWidget *w = popup ? static_cast<QWidget *>(&menu) : &bevel;
    setTextSize(w, 11);
    w->resize(size);
    if (popup) {
        menu.AddRow(text);
        menu.setDesignListIndex(0);
    } else {
        bevel.setCaption(text);
        // Before AddRow the button has no menu, so it has no arrow either.
        QVERIFY(bevel.arrowRect().isEmpty()); // no menu, no arrow
        bevel.AddRow(text);
    }
    const QRect textBox = popup ? menu.textRect() : bevel.captionRect();
    // The popup's arrow is derived from its whole rectangle by dropArrowRect. The bevel button
    // reports its own arrow rectangle.
    const QRect arrow = popup ? dropArrowRect(menu.rect()) : bevel.arrowRect();
    QVERIFY(!arrow.isEmpty());
    QVERIFY(w->rect().contains(arrow));
    // The text box must neither overlap the arrow nor be narrower than the text's width at that
    // font.
    QVERIFY(!textBox.intersects(arrow));
    QVERIFY2(QFontMetrics(w->font()).horizontalAdvance(text) <= textBox.width(),
             qPrintable(QStringLiteral("%1 in %2 px").arg(text).arg(textBox.width())));
}

void TestKit::labelClickStopsOrReachesWindow()
{
    QPointer<SampleWindow> w = new SampleWindow;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::mouseClick(w->LinkST, Qt::LeftButton);
    // With no MouseDown handler on the label, the click reaches the window's Event_MouseDown.
    QCOMPARE(w->backgroundClicks, 1); // no handler: the click reaches the window
    int handled = 0;
    // A handler that returns true keeps the click at the label, so backgroundClicks stays at 1.
    w->LinkST->MouseDown = [&](int, int) {
        ++handled;
        return true;
    };
    QTest::mouseClick(w->LinkST, Qt::LeftButton);
    QCOMPARE(handled, 1);
    QCOMPARE(w->backgroundClicks, 1);
    QSignalSpy enter(w->LinkST, &Label::MouseEnter);
    // Sent directly, so no real pointer movement is needed to raise MouseEnter.
    QEnterEvent ev(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(w->LinkST, &ev);
    QCOMPARE(enter.count(), 1);
    w->LinkST->setUnderline(true);
    w->LinkST->setTextColor(Qt::blue);
    QVERIFY(w->LinkST->Underline());
    QCOMPARE(w->LinkST->TextColor(), QColor(Qt::blue));
    delete w;
}

void TestKit::beepCounts()
{
    // Reset first because the count persists across tests. Each beep adds one.
    resetBeepCount();
    beep();
    beep();
    QCOMPARE(beepCount(), 2);
    resetBeepCount();
    QCOMPARE(beepCount(), 0);
}

void TestKit::localizedFallsBackToEnglish()
{
    // With no translator installed, the English default comes back unchanged.
    QCOMPARE(localized("TerminalWindow.kConnect", "Connect"), QStringLiteral("Connect"));
    QCOMPARE(localized("PortSettingWindow.k直結", "Directly"), QStringLiteral("Directly"));
}

void TestKit::localizedLooksUpTheKey()
{
    // The key's part before the dot is matched as the context and the part after it as the source.
    // Only that exact pair is translated.
    OneKeyTranslator t;
    t.context = "PortSettingWindow";
    t.name = "k直結";
    t.text = QStringLiteral("直接");
    QCoreApplication::installTranslator(&t);
    QCOMPARE(localized("PortSettingWindow.k直結", "Directly"), QStringLiteral("直接"));
    // Another key of the class, or the same name in another class: English.
    QCOMPARE(localized("PortSettingWindow.k接続方法S", "Connect:"), QStringLiteral("Connect:"));
    QCOMPARE(localized("TerminalWindow.k直結", "Directly"), QStringLiteral("Directly"));
    QCoreApplication::removeTranslator(&t);
    // After the translator is removed, the same key gives English again.
    QCOMPARE(localized("PortSettingWindow.k直結", "Directly"), QStringLiteral("Directly"));
}

QTEST_MAIN(TestKit)
#include "tst_kit.moc"
