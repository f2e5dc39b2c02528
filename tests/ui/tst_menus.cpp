// The shared menu bar: its items, the routing of commands by item name, the
// Edit items on the focused widget, enabling, shortcuts in several windows
// and the contextual Edit menu.

#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "app/ui/App.h"
#include "app/ui/MenuBar1.h"
#include "app/Module1.h"
#include "controller/ControllerLink.h"
#include "kit/Beep.h"
#include "prefs/TerminalPreferClass.h"
#include "serial/SerialPorts.h"
#include "support/LinkLine.h"
#include "support/ThreadController.h"
#include "windows/mrc/TestWindow.h"
#include "kit/Kit.h"
#include "windows/shell/Window2.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QTranslator>

namespace {

// A document window that binds some item names and records their commands.
class BoundWindow : public kt::Window {
    Q_OBJECT
public:
    // Each command the window handled, in order: the item name, or "TextSizeMenu(i)" for a
    // text-size item with its index i; the routing tests compare this list.
    QStringList got;
    // Multi-line field that the Edit tests fill, select, clear and undo, and whose focus turns on
    // the Text Size items.
    kt::EditField *ResEF = nullptr;
    // Single-line field, so the Edit items are also tried on a second kind of control.
    kt::TextField *HexSndEF = nullptr;

    // Builds a hidden 300 by 200 window whose handlers claim exactly the given names; an empty
    // list binds nothing, so every command passes it by.
    explicit BoundWindow(const QStringList &names)
    {
        applyLayout({.title = QStringLiteral("Bound"), .width = 300, .height = 200, .visible = false});
        ResEF = add<kt::EditField>(QStringLiteral("ResEF"), {0, 60, 300, 140});
        // Per the enabling test, this takes effect when ResEF has the focus and the menu bar
        // updates enabling: it turns on all twelve items, indices 0 to 11.
        ResEF->EnableMenuItems = [] {
            for (int i = 0; i < 12; ++i)
                TextSizeMenu(i)->setEnabled(true);
        };
        HexSndEF = add<kt::TextField>(QStringLiteral("HexSndEF"), {10, 10, 200, 22});
        // TextSizeMenu names twelve items, so it is bound by index: triggering TextSizeMenu(4)
        // records "TextSizeMenu(4)", while every other name records itself.
        for (const QString &n : names) {
            if (n == QLatin1String("TextSizeMenu"))
                addIndexedMenuHandler(n, [this, n](int i) {
                    got << QStringLiteral("%1(%2)").arg(n).arg(i);
                    // True tells the menu bar the command was handled, which dispatch then
                    // reports.
                    return true;
                });
            else
                addMenuHandler(n, [this, n] {
                    got << n;
                    return true;
                });
        }
        finishCreation();
    }
};

// Gives every text of Module1 as "<constant name>".
class Module1Translator : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *c, const char *source, const char *, int) const override
    {
        return qstrcmp(c, "Module1") == 0 ? QStringLiteral("<%1>").arg(QString::fromUtf8(source)) : QString();
    }
};

// One expected menu item; separators have empty text and shortcut.
struct Row {
    const char *name;
    const char *text;
    const char *shortcut;
};

} // namespace

class TestMenus : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void menuTree_data();
    void menuTree();
    void textSizeItems();
    void textsComeFromTheirKeys();
    void routesToFrontWindowElseApp();
    void appItemsWorkWithNoWindow();
    void controllerDropsBeepWithItsWindowClosed();
    void shortcutsReachTheActiveWindow();
    void editItemsActOnFocusedWidget();
    void enabling();
    void contextualClickPopsEditMenu();

private:
    // Shows and activates w, then waits for the window system to report it active, which focus,
    // shortcuts and front-window routing need; a failed check returns from this helper alone,
    // though the test is still marked failed.
    static void activate(QWidget *w)
    {
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }
    // A new App for each test, from init to cleanup; two tests reset it themselves, to rebuild the
    // menu bar or to run without it.
    std::unique_ptr<App> mApp;
};

void TestMenus::init()
{
    mApp = std::make_unique<App>();
}

void TestMenus::cleanup()
{
    // Windows are closed while App still exists; App goes after them.
    kt::test::closeWindowsOf<kt::Window>();
    mApp.reset();
}

void TestMenus::menuTree_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("rows"); // name|text|shortcut
    // Joins each row's three fields with '|', the same form menuTree builds from the live actions.
    auto rows = [](std::initializer_list<Row> list) {
        QStringList out;
        for (const Row &r : list)
            out << QStringLiteral("%1|%2|%3")
                       .arg(QLatin1String(r.name), QString::fromUtf8(r.text), QLatin1String(r.shortcut));
        return out;
    };
    QTest::newRow("File") << "FileMenu"
                          << "File"
                          << rows({{"FileNew", "Terminal Window", "Ctrl+N"},
                                   {"FileClose", "Close", "Ctrl+W"},
                                   {"UntitledSeparator0", "", ""},
                                   {"FileQuit", "&Quit", "Ctrl+Q"}});
    QTest::newRow("Edit") << "EditMenu"
                          << "Edit"
                          << rows({{"EditUndo", "Undo", "Ctrl+Z"},
                                   {"UntitledMenu1", "", ""},
                                   {"EditCut", "Cut", "Ctrl+X"},
                                   {"EditCopy", "Copy", "Ctrl+C"},
                                   {"EditPaste", "Paste", "Ctrl+V"},
                                   {"EditClear", "Clear", ""},
                                   {"UntitledMenu0", "", ""},
                                   {"EditSelectAll", "Select All", "Ctrl+A"},
                                   {"UntitledSeparator2", "", ""},
                                   {"kMenu_EditTextSize", "Text Size", ""},
                                   {"UntitledSeparator", "", ""},
                                   {"EditAboutKestroTerm", "About KestroTerminal ...", ""}});
    QTest::newRow("Utility") << "UtilityMenu"
                             << "Utility"
                             << rows({{"UtilityBinDecHex", "Bin Dec Hex Ascii...", ""},
                                      {"UntitledSeparator1", "", ""},
                                      {"UtilityMRC3024", "MR-C3024", ""},
                                      {"UtilityBlueSMiRF", "BlueSMiRF", ""},
                                      {"UtilityRBT001", "RBT-001", ""}});
}

void TestMenus::menuTree()
{
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, rows);
    MenuBar1 *bar = MenuBar1::instance();
    QMenu *m = bar->menu(menu);
    QVERIFY(m);
    QCOMPARE(m->title(), title);
    // The menu's own action carries the name bar->menu finds it by.
    QCOMPARE(m->menuAction()->objectName(), menu);
    QStringList got;
    // Rebuilt from the menu's actions in their order; a separator contributes empty text whatever
    // its own text is, so separator rows compare by name and shortcut alone.
    for (QAction *a : m->actions())
        got << QStringLiteral("%1|%2|%3")
                   .arg(a->objectName(), a->isSeparator() ? QString() : a->text(), a->shortcut().toString());
    QCOMPARE(got, rows);
    // Every window shows the same three menus in this order.
    BoundWindow w({});
    QVERIFY(w.menuBar());
    QList<QAction *> top = w.menuBar()->actions();
    // Exactly three top-level entries; comparing QMenu pointers shows each window's bar holds the
    // shared menus themselves, not copies.
    QCOMPARE(top.size(), 3);
    QCOMPARE(top.at(0)->menu(), bar->menu(QStringLiteral("FileMenu")));
    // EditMenu() is also the menu the contextual click pops up.
    QCOMPARE(top.at(1)->menu(), EditMenu());
    QCOMPARE(top.at(2)->menu(), bar->menu(QStringLiteral("UtilityMenu")));
}

void TestMenus::textSizeItems()
{
    // TextSizeMenu(i) maps to sizes[i]: index 0 is "6", index 11 is "24".
    const QStringList sizes = {"6", "8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24"};
    QMenu *sub = MenuBar1::instance()->menu(QStringLiteral("kMenu_EditTextSize"));
    QVERIFY(sub);
    QCOMPARE(sub->actions().size(), 12);
    for (int i = 0; i < 12; ++i) {
        QAction *a = TextSizeMenu(i);
        QVERIFY(a);
        // All twelve share one object name, so handlers tell them apart by index.
        QCOMPARE(a->objectName(), QStringLiteral("TextSizeMenu"));
        QCOMPARE(a->text(), sizes.at(i));
        QCOMPARE(sub->actions().at(i), a);
    }
    // Indices past either end give null rather than an item.
    QVERIFY(!TextSizeMenu(12));
    QVERIFY(!TextSizeMenu(-1));
    // The submenu hangs in the Edit menu through its menu action.
    QVERIFY(EditMenu()->actions().contains(sub->menuAction()));
}

void TestMenus::textsComeFromTheirKeys()
{
    mApp.reset(); // the menu bar is built anew with the next App
    Module1Translator t;
    // Installed only while App is built and removed right after: the bracketed texts expected
    // below show that item texts are read when the bar is built, not later.
    QCoreApplication::installTranslator(&t);
    mApp = std::make_unique<App>();
    QCoreApplication::removeTranslator(&t);
    MenuBar1 *bar = MenuBar1::instance();
    QStringList got;
    // items() lists every menu and item, submenu items included, in bar order; separators are
    // skipped.
    for (QAction *a : bar->items())
        if (!a->isSeparator())
            got << a->objectName() + QLatin1Char('=') + a->text();
    // Bracketed texts came through Module1 keys; plain ones such as "&Quit", "Text Size", the
    // sizes and the Utility devices were not looked up in that context.
    QStringList want = {"FileMenu=<kMenu_File>",
                        "FileNew=<kShow_TerminalWindow>",
                        "FileClose=<kClose_TerminalWindow>",
                        "FileQuit=&Quit",
                        "EditMenu=<kMenu_Edit>",
                        "EditUndo=<kMenu_EditUndo>",
                        "EditCut=<kMenu_EditCut>",
                        "EditCopy=<kMenu_EditCopy>",
                        "EditPaste=<kMenu_EditPaste>",
                        "EditClear=<kMenu_EditClear>",
                        "EditSelectAll=<kMenu_EditSelectAll>",
                        "kMenu_EditTextSize=Text Size"};
    for (const char *size : {"6", "8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24"})
        want << QStringLiteral("TextSizeMenu=") + QLatin1String(size);
    want << "EditAboutKestroTerm=<kAboutKestroTerm>"
         << "UtilityMenu=<kMenuItemUtility>"
         << "UtilityBinDecHex=Bin Dec Hex Ascii..."
         << "UtilityMRC3024=MR-C3024"
         << "UtilityBlueSMiRF=BlueSMiRF"
         << "UtilityRBT001=RBT-001";
    QCOMPARE(got, want);
}

void TestMenus::routesToFrontWindowElseApp()
{
    MenuBar1 *bar = MenuBar1::instance();
    // terminal binds three window items and the indexed text sizes; other binds only FileNew,
    // which App also handles.
    BoundWindow terminal({"FileClose", "UtilityBlueSMiRF", "UtilityRBT001", "TextSizeMenu"});
    BoundWindow other({"FileNew"});
    // Both windows live on the stack, so closing must not delete them.
    terminal.setAttribute(Qt::WA_DeleteOnClose, false);
    other.setAttribute(Qt::WA_DeleteOnClose, false);

    activate(&terminal);
    // dispatch reports true when some handler took the name.
    QVERIFY(bar->dispatch(QStringLiteral("UtilityRBT001")));
    // Triggering the action takes the same route as dispatch, with the item's index.
    TextSizeMenu(4)->trigger();
    QCOMPARE(terminal.got, (QStringList{"UtilityRBT001", "TextSizeMenu(4)"}));
    // A name the front window does not bind goes to App.
    bool aboutShown = false;
    // aboutShown is read right after dispatch returns, so this relies on dispatch not returning
    // until this timer has checked and closed the window it opened; isWelcome tells that window
    // apart from the welcome one.
    QTimer::singleShot(50, this, [&] {
        if (Window2 *w = Window2::current()) {
            aboutShown = !w->isWelcome();
            w->close();
        }
    });
    QVERIFY(bar->dispatch(QStringLiteral("EditAboutKestroTerm")));
    QVERIFY(aboutShown);
    // With terminal in front FileNew falls to App, and other, though it binds the name, gets
    // nothing because it is not in front.
    QVERIFY(bar->dispatch(QStringLiteral("FileNew")));
    QVERIFY(other.got.isEmpty());

    // Another front window that binds FileNew gets it in place of App;
    // the terminal's items no longer reach the terminal.
    activate(&other);
    bar->item(QStringLiteral("FileNew"))->trigger();
    QCOMPARE(other.got, QStringList{"FileNew"});
    // UtilityBlueSMiRF has no App handler, so with other in front nobody takes it and dispatch
    // reports false; terminal's record stays at its two entries.
    QVERIFY(!bar->dispatch(QStringLiteral("UtilityBlueSMiRF")));
    QCOMPARE(terminal.got.size(), 2);
}

void TestMenus::appItemsWorkWithNoWindow()
{
    MenuBar1 *bar = MenuBar1::instance();
    // Precondition: no window is active, so every name below can reach only App.
    QVERIFY(!QApplication::activeWindow());
    for (const char *n : {"FileNew", "UtilityBinDecHex", "UtilityMRC3024"})
        QVERIFY2(bar->dispatch(QString::fromLatin1(n)), n);
    bool aboutShown = false;
    QTimer::singleShot(50, this, [&] {
        // Unlike the routing test, any current window counts here.
        aboutShown = Window2::current() != nullptr;
        if (aboutShown)
            Window2::current()->close();
    });
    QVERIFY(bar->dispatch(QStringLiteral("EditAboutKestroTerm")));
    QVERIFY(aboutShown);
    // The window items need a window that handles them.
    for (const char *n : {"FileClose", "UtilityBlueSMiRF", "UtilityRBT001", "TextSizeMenu"})
        QVERIFY2(!bar->dispatch(QString::fromLatin1(n)), n);
    // Without the application object only the window items could be handled.
    mApp.reset();
    // Even FileNew, an App item, is now unhandled.
    QVERIFY(!MenuBar1::instance()->dispatch(QStringLiteral("FileNew")));
}

// The program, not only the MR-C3024 window, hears what the controller
// link drops: with the window closed, each dropped command beeps.
void TestMenus::controllerDropsBeepWithItsWindowClosed()
{
    // Module1 globals are set up first; gPref and gTw are read right after.
    Module1::Init();
    kt::test::ThreadController dev;
    QVERIFY(dev.isValid());
    // The saved controller port points at the simulated device's slave side.
    Module1::gPref->mPortInfo = SerialPorts::testPort(QStringLiteral("dev"), dev.slavePath());
    ControllerLink *link = Module1::gTw;
    QVERIFY(link);
    // Precondition: no MR-C3024 window is open, so nothing but the program can hear the drop.
    QVERIFY(!TestWindow::current());
    kt::test::LinkLine line(*link, dev, 115200);
    // Declared after line, this guard is destroyed first, so the port closes before the LinkLine
    // goes.
    auto portFirst = qScopeGuard([link] { link->PortClose(true); });
    QVERIFY(link->PortOpen());
    // A terminal leaves the controller holding half a command: nothing of
    // the window's may follow it, so the write is dropped unsent.
    QObject terminal;
    link->attachTerminal(&terminal);
    QVERIFY(link->Send(QByteArray("\xF7", 1), &terminal));
    // Waits up to five seconds for the device to have the one byte.
    QVERIFY(dev.waitReceived(1, 5000));
    link->detachTerminal(&terminal);
    // Counting starts after setup so the beep awaited below is the only one.
    kt::resetBeepCount();
    link->SendBytes(QByteArray("\xF8\x00\x01\x30", 4), false);
    // Waits up to two seconds for the first beep, then 100 ms more to be sure one dropped write
    // gives one beep; the device still holds just the terminal's byte.
    QTRY_COMPARE_WITH_TIMEOUT(kt::beepCount(), 1, 2000);
    QTest::qWait(100);
    QCOMPARE(kt::beepCount(), 1);
    QCOMPARE(dev.receivedCount(), qsizetype(1));
}

void TestMenus::shortcutsReachTheActiveWindow()
{
    BoundWindow a({"FileClose"});
    BoundWindow b({"FileClose"});
    a.setAttribute(Qt::WA_DeleteOnClose, false);
    b.setAttribute(Qt::WA_DeleteOnClose, false);
    a.show();
    activate(&b);
    QTest::keyClick(&b, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(b.got, QStringList{"FileClose"});
    QVERIFY(a.got.isEmpty());
    activate(&a);
    QTest::keyClick(&a, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(a.got, QStringList{"FileClose"});
    QCOMPARE(b.got.size(), 1);
}

void TestMenus::editItemsActOnFocusedWidget()
{
    MenuBar1 *bar = MenuBar1::instance();
    BoundWindow w({});
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    activate(&w);
    w.ResEF->setText(QStringLiteral("AT\rOK\r\n"));
    w.ResEF->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.ResEF);
    QVERIFY(bar->dispatch(QStringLiteral("EditSelectAll")));
    QCOMPARE(w.ResEF->SelLength(), 7);
    QVERIFY(bar->dispatch(QStringLiteral("EditClear")));
    QCOMPARE(w.ResEF->Text(), QString());
    QVERIFY(bar->dispatch(QStringLiteral("EditUndo")));
    QCOMPARE(w.ResEF->Text(), QStringLiteral("AT\rOK\r\n"));

    w.HexSndEF->setText(QStringLiteral("0A 0D"));
    w.HexSndEF->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.HexSndEF);
    QVERIFY(bar->dispatch(QStringLiteral("EditSelectAll")));
    QVERIFY(bar->dispatch(QStringLiteral("EditClear")));
    QCOMPARE(w.HexSndEF->Text(), QString());
}

void TestMenus::enabling()
{
    MenuBar1 *bar = MenuBar1::instance();
    BoundWindow w({"FileClose", "TextSizeMenu"});
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    activate(&w);
    w.HexSndEF->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.HexSndEF);
    bar->updateEnabling();
    QVERIFY(bar->item(QStringLiteral("FileClose"))->isEnabled());
    QVERIFY(bar->item(QStringLiteral("FileNew"))->isEnabled());
    QVERIFY(!bar->item(QStringLiteral("UtilityRBT001"))->isEnabled());
    QVERIFY(bar->item(QStringLiteral("EditCopy"))->isEnabled());
    // The text view enables the Text Size items while it has the focus.
    w.ResEF->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.ResEF);
    bar->updateEnabling();
    QVERIFY(TextSizeMenu(0)->isEnabled());
    QVERIFY(TextSizeMenu(11)->isEnabled());
}

void TestMenus::contextualClickPopsEditMenu()
{
    BoundWindow w({});
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    activate(&w);
    QMenu *shown = nullptr;
    QTimer::singleShot(50, this, [&] {
        shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (shown)
            shown->close();
    });
    QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), w.ResEF->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w.ResEF->viewport(), &ev);
    QCOMPARE(shown, EditMenu());
    QCOMPARE(QApplication::focusWidget(), w.ResEF);
}

QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
