#pragma once
// The application's one menu bar model: File, Edit (with Text Size) and
// Utility. Every item has a name; commands are routed by that name.
//
// One model, many Qt menu bars: Qt gives each QMainWindow its own QMenuBar,
// so MenuBar1 builds the three QMenus and their QActions once, and every
// document window gets a QMenuBar that shows those same three QMenus
// (installMenuBar, called by kt::Window when a document window is built).
// The items are thus the same objects in every window: one text, one
// shortcut, one enabled state, one route.
//
// Routing (dispatch): a command goes to the front (active) window when that
// window binds the item's name (kt::Window::addMenuHandler), else to the
// application (App binds four names), else, for the Edit items, to the
// focused widget (undo, cut, copy, paste, clear, select all). Quit closes
// every window (each runs its Close event) and ends the event loop.
//
// Enabling: each time a menu is about to show, and whenever the focus or the
// active window changes (so shortcuts follow), an item is enabled when
// someone would handle it: the front window or App binds its name, an Edit
// item with a text widget focused, Quit always. Then the focused kit field's
// EnableMenuItems handler may enable more (the terminal's views enable the
// Text Size items through TextSizeMenu(i)).
//
// Shortcuts: "Cmd+N" is Ctrl+N on Linux (QKeySequence's Ctrl is the
// command key on macOS). The About item stays in the Edit menu.

#include "kit/MenuHost.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QAction;
class QMenu;
class QWidget;

class MenuBar1 : public QObject, public kt::MenuHost {
    Q_OBJECT
public:
    // The shared menu bar, made on first use (and registered as the kit's
    // menu host).
    static MenuBar1 *instance();
    // Released at the end of the run.
    static void release();

    // The item with this name (and index, for the Text Size group); the
    // title items are the menus' own actions ("FileMenu", "EditMenu",
    // "UtilityMenu", "kMenu_EditTextSize"). nullptr when there is none.
    QAction *item(const QString &name, int index = -1) const;
    QMenu *menu(const QString &name) const;
    // Every item (separators included) in menu order, titles first.
    QList<QAction *> items() const { return mItems; }

    // Routes a command as a chosen item would; true when someone handled it.
    bool dispatch(const QString &name, int index = -1);
    // Recomputes which items are enabled.
    void updateEnabling();

    // kt::MenuHost
    void installMenuBar(QMainWindow *window) override;
    QMenu *editMenu() override;

private:
    MenuBar1();
    ~MenuBar1() override;
    void Constructor();
    void Untitled0();
    void Untitled1();
    void Untitled2();
    QMenu *addTitle(const QString &name, const QString &text);
    QAction *addItem(QMenu *menu, const QString &name, const QString &text, const QString &shortcut, int index = -1);
    bool runEditItem(const QString &name);

    QList<QPointer<QMenu>> mMenus; // owned
    QList<QAction *> mItems;
};

// The Edit menu of the application's menu bar (its title item's menu).
QMenu *EditMenu();
// The Text Size item with this index (0 to 11), nullptr for another index.
QAction *TextSizeMenu(int index);

// The menus' localized texts.
namespace Module1 {
QString kMenu_File();
QString kMenu_Edit();
QString kMenu_EditUndo();
QString kMenu_EditCut();
QString kMenu_EditCopy();
QString kMenu_EditPaste();
QString kMenu_EditClear();
QString kMenu_EditSelectAll();
QString kAboutKestroTerm();
QString kMenuItemUtility();
QString kShow_TerminalWindow();
QString kClose_TerminalWindow();
} // namespace Module1
