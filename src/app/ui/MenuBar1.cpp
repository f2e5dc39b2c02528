/*
 * Builds the shared menu model once, keeping every action in mItems and every menu in mMenus, and
 * finds items by object name plus, for the Text Size group, the ktIndex property. Each chosen item
 * calls dispatch with its name and index, which asks the front kt::Window, then App, and otherwise
 * handles Quit and the Edit items itself. updateEnabling walks the same list on focus changes and
 * menu openings, and installMenuBar hands the three owned QMenus to a fresh QMenuBar for each
 * window.
 */
#include "app/ui/MenuBar1.h"

#include "app/ui/App.h"
#include "kit/Controls.h"
#include "kit/EditField.h"
#include "kit/StreamView.h"
#include "kit/Localized.h"
#include "kit/Window.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

namespace Module1 {
// clang-format off
QString kMenu_File() { return kt::localized("Module1.kMenu_File", "File"); }
QString kMenu_Edit() { return kt::localized("Module1.kMenu_Edit", "Edit"); }
QString kMenu_EditUndo() { return kt::localized("Module1.kMenu_EditUndo", "Undo"); }
QString kMenu_EditCut() { return kt::localized("Module1.kMenu_EditCut", "Cut"); }
QString kMenu_EditCopy() { return kt::localized("Module1.kMenu_EditCopy", "Copy"); }
QString kMenu_EditPaste() { return kt::localized("Module1.kMenu_EditPaste", "Paste"); }
QString kMenu_EditClear() { return kt::localized("Module1.kMenu_EditClear", "Clear"); }
QString kMenu_EditSelectAll() { return kt::localized("Module1.kMenu_EditSelectAll", "Select All"); }
QString kAboutKestroTerm() { return kt::localized("Module1.kAboutKestroTerm", "About KestroTerminal ..."); }
QString kMenuItemUtility() { return kt::localized("Module1.kMenuItemUtility", "Utility"); }
QString kShow_TerminalWindow() { return kt::localized("Module1.kShow_TerminalWindow", "Terminal Window"); }
QString kClose_TerminalWindow() { return kt::localized("Module1.kClose_TerminalWindow", "Close"); }
// clang-format on
} // namespace Module1

namespace {

MenuBar1 *gMenuBar = nullptr;

// The names runEditItem handles and the ones updateEnabling ties to text focus rather than to a
// window's bindings.
const QStringList kEditItems = {QStringLiteral("EditUndo"),  QStringLiteral("EditCut"),
                                QStringLiteral("EditCopy"),  QStringLiteral("EditPaste"),
                                QStringLiteral("EditClear"), QStringLiteral("EditSelectAll")};

// Tests the same four widget kinds runEditItem acts on, so an Edit item is enabled just when
// runEditItem has a widget to act on.
bool isTextWidget(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w)
        || qobject_cast<const kt::StreamView *>(w) || qobject_cast<const QTextEdit *>(w);
}

// A dialog, or any active window that is not a kt::Window, gives nullptr, which leaves only App,
// Quit and the Edit items.
kt::Window *frontWindow()
{
    return qobject_cast<kt::Window *>(QApplication::activeWindow());
}

} // namespace

MenuBar1 *MenuBar1::instance()
{
    if (!gMenuBar) {
        gMenuBar = new MenuBar1;
        // Registered once, at creation, so the kit's windows find this model when they build their
        // menu bars.
        kt::setMenuHost(gMenuBar);
    }
    return gMenuBar;
}

void MenuBar1::release()
{
    // Unregistered only while it is still the host, so a host that someone else set afterwards
    // stays in place.
    if (kt::menuHost() == gMenuBar)
        kt::setMenuHost(nullptr);
    delete gMenuBar;
    gMenuBar = nullptr;
}

MenuBar1::MenuBar1()
{
    Constructor();
    connect(qApp, &QApplication::focusChanged, this, &MenuBar1::updateEnabling);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MenuBar1::updateEnabling);
    updateEnabling();
}

MenuBar1::~MenuBar1()
{
    // The menus have no parent, so this object deletes them, and their actions go with them; a
    // QPointer to a menu that is already gone yields nullptr, which delete ignores.
    for (const QPointer<QMenu> &m : std::as_const(mMenus))
        delete m.data();
}

void MenuBar1::Constructor()
{
    Untitled0();
    Untitled1();
    Untitled2();
}

QMenu *MenuBar1::addTitle(const QString &name, const QString &text)
{
    auto *m = new QMenu(kt::escapeMnemonic(text));
    m->setObjectName(name);
    // The title action carries the menu's name so item() finds titles too, and ktTitle keeps
    // updateEnabling from ever disabling it.
    m->menuAction()->setObjectName(name);
    m->menuAction()->setProperty("ktTitle", true);
    connect(m, &QMenu::aboutToShow, this, &MenuBar1::updateEnabling);
    mMenus.append(m);
    mItems.append(m->menuAction());
    return m;
}

QAction *MenuBar1::addItem(QMenu *menu, const QString &name, const QString &text, const QString &shortcut, int index)
{
    QAction *a = nullptr;
    // A "-" text makes a separator; it gets a name and properties like any item but is never
    // connected, so it cannot dispatch.
    if (text == QLatin1String("-")) {
        a = menu->addSeparator();
    } else {
        // Only "&Quit" carries an access-key mark; every other text shows as it is.
        a = menu->addAction(name == QLatin1String("FileQuit") ? text : kt::escapeMnemonic(text));
        if (!shortcut.isEmpty()) {
            QString keys = shortcut;
            // ktShortcut below keeps the original "Cmd+W", while the action's key sequence becomes
            // Ctrl+W.
            keys.replace(QStringLiteral("Cmd+"), QStringLiteral("Ctrl+"));
            a->setShortcut(QKeySequence(keys));
        }
        // name and index are captured by value, so every Text Size action dispatches the shared
        // name with its own index.
        connect(a, &QAction::triggered, this, [this, name, index] { dispatch(name, index); });
    }
    a->setObjectName(name);
    a->setProperty("ktShortcut", shortcut);
    if (index >= 0)
        a->setProperty("ktIndex", index);
    mItems.append(a);
    return a;
}

void MenuBar1::Untitled0()
{
    QMenu *m = addTitle(QStringLiteral("FileMenu"), Module1::kMenu_File());
    addItem(m, QStringLiteral("FileNew"), Module1::kShow_TerminalWindow(), QStringLiteral("Cmd+N"));
    addItem(m, QStringLiteral("FileClose"), Module1::kClose_TerminalWindow(), QStringLiteral("Cmd+W"));
    addItem(m, QStringLiteral("UntitledSeparator0"), QStringLiteral("-"), QString());
    QAction *quit = addItem(m, QStringLiteral("FileQuit"), QStringLiteral("&Quit"), QStringLiteral("Cmd+Q"));
    quit->setMenuRole(QAction::QuitRole);
}

void MenuBar1::Untitled1()
{
    QMenu *m = addTitle(QStringLiteral("EditMenu"), Module1::kMenu_Edit());
    addItem(m, QStringLiteral("EditUndo"), Module1::kMenu_EditUndo(), QStringLiteral("Cmd+Z"));
    addItem(m, QStringLiteral("UntitledMenu1"), QStringLiteral("-"), QString());
    addItem(m, QStringLiteral("EditCut"), Module1::kMenu_EditCut(), QStringLiteral("Cmd+X"));
    addItem(m, QStringLiteral("EditCopy"), Module1::kMenu_EditCopy(), QStringLiteral("Cmd+C"));
    addItem(m, QStringLiteral("EditPaste"), Module1::kMenu_EditPaste(), QStringLiteral("Cmd+V"));
    addItem(m, QStringLiteral("EditClear"), Module1::kMenu_EditClear(), QString());
    addItem(m, QStringLiteral("UntitledMenu0"), QStringLiteral("-"), QString());
    addItem(m, QStringLiteral("EditSelectAll"), Module1::kMenu_EditSelectAll(), QStringLiteral("Cmd+A"));
    addItem(m, QStringLiteral("UntitledSeparator2"), QStringLiteral("-"), QString());

    auto *sizes = new QMenu(QStringLiteral("Text Size"));
    sizes->setObjectName(QStringLiteral("kMenu_EditTextSize"));
    sizes->menuAction()->setObjectName(QStringLiteral("kMenu_EditTextSize"));
    // Built by hand rather than through addTitle: it is a submenu of Edit and gets the same title
    // mark, but it has no aboutToShow connection of its own.
    sizes->menuAction()->setProperty("ktTitle", true);
    mMenus.append(sizes);
    m->addMenu(sizes);
    mItems.append(sizes->menuAction());
    const char *texts[] = {"6", "8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24"};
    // The loop bound matches the twelve texts; i becomes ktIndex, so TextSizeMenu(3) finds the
    // "10" item, and choosing that item calls dispatch("TextSizeMenu", 3).
    for (int i = 0; i < 12; ++i)
        addItem(sizes, QStringLiteral("TextSizeMenu"), QString::fromLatin1(texts[i]), QString(), i);

    addItem(m, QStringLiteral("UntitledSeparator"), QStringLiteral("-"), QString());
    QAction *about = addItem(m, QStringLiteral("EditAboutKestroTerm"), Module1::kAboutKestroTerm(), QString());
    // On Linux the About item stays where it is, in the Edit menu.
    about->setMenuRole(QAction::NoRole);
}

void MenuBar1::Untitled2()
{
    QMenu *m = addTitle(QStringLiteral("UtilityMenu"), Module1::kMenuItemUtility());
    addItem(m, QStringLiteral("UtilityBinDecHex"), QStringLiteral("Bin Dec Hex Ascii..."), QString());
    addItem(m, QStringLiteral("UntitledSeparator1"), QStringLiteral("-"), QString());
    addItem(m, QStringLiteral("UtilityMRC3024"), QStringLiteral("MR-C3024"), QString());
    addItem(m, QStringLiteral("UtilityBlueSMiRF"), QStringLiteral("BlueSMiRF"), QString());
    addItem(m, QStringLiteral("UtilityRBT001"), QStringLiteral("RBT-001"), QString());
}

QAction *MenuBar1::item(const QString &name, int index) const
{
    for (QAction *a : mItems) {
        if (a->objectName() != name)
            continue;
        const QVariant i = a->property("ktIndex");
        // A negative index matches only items without ktIndex, so item("TextSizeMenu") is nullptr;
        // otherwise the stored index must be equal, so 11 gives the "24" item and 12 gives none.
        if (index < 0 ? !i.isValid() : (i.isValid() && i.toInt() == index))
            return a;
    }
    return nullptr;
}

QMenu *MenuBar1::menu(const QString &name) const
{
    for (const QPointer<QMenu> &m : mMenus)
        if (m && m->objectName() == name)
            return m;
    return nullptr;
}

bool MenuBar1::dispatch(const QString &name, int index)
{
    // The front window takes precedence even over App's own names, and its handler's result is
    // returned as it is: a false does not fall through to App.
    if (kt::Window *w = frontWindow(); w && w->handlesMenu(name))
        return w->runMenuHandler(name, index);
    if (App *app = App::instance(); app && app->handlesMenu(name))
        return app->runMenuHandler(name);
    // Reached only when neither the front window nor App binds "FileQuit".
    if (name == QLatin1String("FileQuit")) {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
        return true;
    }
    if (kEditItems.contains(name))
        return runEditItem(name);
    return false;
}

bool MenuBar1::runEditItem(const QString &name)
{
    QWidget *f = QApplication::focusWidget();
    if (auto *le = qobject_cast<QLineEdit *>(f)) {
        if (name == QLatin1String("EditUndo"))
            le->undo();
        else if (name == QLatin1String("EditCut"))
            le->cut();
        else if (name == QLatin1String("EditCopy"))
            le->copy();
        else if (name == QLatin1String("EditPaste"))
            le->paste();
        else if (name == QLatin1String("EditClear")) {
            // The read-only check keeps Clear from changing a field the user cannot edit; del()
            // takes the selection, or the character after the cursor when nothing is selected.
            if (!le->isReadOnly())
                le->del();
        } else if (name == QLatin1String("EditSelectAll"))
            le->selectAll();
        return true;
    }
    if (auto *sv = qobject_cast<kt::StreamView *>(f)) {
        if (name == QLatin1String("EditUndo"))
            sv->undo();
        else if (name == QLatin1String("EditCut"))
            sv->cut();
        else if (name == QLatin1String("EditCopy"))
            sv->copy();
        else if (name == QLatin1String("EditPaste"))
            sv->paste();
        else if (name == QLatin1String("EditClear"))
            sv->removeSelectedText();
        else if (name == QLatin1String("EditSelectAll"))
            sv->selectAll();
        return true;
    }
    // QPlainTextEdit and QTextEdit share these method names but no base class that declares them,
    // so one generic lambda serves both.
    auto run = [&](auto *te) {
        if (name == QLatin1String("EditUndo"))
            te->undo();
        else if (name == QLatin1String("EditCut"))
            te->cut();
        else if (name == QLatin1String("EditCopy"))
            te->copy();
        else if (name == QLatin1String("EditPaste"))
            te->paste();
        else if (name == QLatin1String("EditClear")) {
            if (!te->isReadOnly()) {
                // Removing through a copy of the cursor and setting it back leaves the widget's
                // cursor where the text was; with nothing selected the text is unchanged.
                QTextCursor c = te->textCursor();
                c.removeSelectedText();
                te->setTextCursor(c);
            }
        } else if (name == QLatin1String("EditSelectAll"))
            te->selectAll();
        return true;
    };
    if (auto *pe = qobject_cast<QPlainTextEdit *>(f))
        return run(pe);
    if (auto *te = qobject_cast<QTextEdit *>(f))
        return run(te);
    return false;
}

void MenuBar1::updateEnabling()
{
    kt::Window *w = frontWindow();
    App *app = App::instance();
    QWidget *focus = QApplication::focusWidget();
    const bool textFocus = isTextWidget(focus);
    for (QAction *a : std::as_const(mItems)) {
        // Separators and titles stay enabled, so every menu and submenu can open whatever state
        // its items are in.
        if (a->isSeparator() || a->property("ktTitle").toBool()) {
            a->setEnabled(true);
            continue;
        }
        const QString n = a->objectName();
        bool on = false;
        // Quit is always on because dispatch always handles it; an Edit item follows text focus
        // alone; any other item needs a binding in the front window or in App.
        if (n == QLatin1String("FileQuit"))
            on = true;
        else if (kEditItems.contains(n))
            on = textFocus;
        else
            on = (w && w->handlesMenu(n)) || (app && app->handlesMenu(n));
        a->setEnabled(on);
    }
    // Runs after the loop so that the loop does not overwrite what the focused field's handler
    // sets.
    kt::runEnableMenuItems(focus);
}

void MenuBar1::installMenuBar(QMainWindow *window)
{
    // Each window gets its own QMenuBar, parented to that window and deleted with it; the menus
    // are only shown there, not handed over.
    auto *bar = new QMenuBar(window);
    for (const QString &name : {QStringLiteral("FileMenu"), QStringLiteral("EditMenu"), QStringLiteral("UtilityMenu")})
        bar->addMenu(menu(name));
    window->setMenuBar(bar);
}

QMenu *MenuBar1::editMenu()
{
    return menu(QStringLiteral("EditMenu"));
}

QMenu *EditMenu()
{
    return MenuBar1::instance()->editMenu();
}

QAction *TextSizeMenu(int index)
{
    return MenuBar1::instance()->item(QStringLiteral("TextSizeMenu"), index);
}
