#pragma once
// The link between the kit and the application's one menu bar model.
//
// The menu bar itself (MenuBar1, in app/ui) registers itself here at start-up.
// The kit then:
//  - gives every document window (kt::Window with Frame::Document) a menu bar
//    over the shared menus when the window finishes building
//    (installMenuBar);
//  - pops the shared Edit menu up on a contextual click in an edit field
//    (popupEditMenu); the item chosen is not looked at: the Edit items act on
//    the focused widget by themselves.
// With no host registered (kit tests), windows have no menu bar and edit
// fields show no contextual menu.

#include <QPoint>

class QMainWindow;
class QMenu;
class QWidget;

namespace kt {

class MenuHost {
public:
    virtual ~MenuHost() = default;
    // Gives the window a menu bar that shows the shared menus.
    virtual void installMenuBar(QMainWindow *window) = 0;
    // The shared Edit menu.
    virtual QMenu *editMenu() = 0;
};

void setMenuHost(MenuHost *host);
MenuHost *menuHost();

// Pops the shared Edit menu up at globalPos (the field keeps the focus, so
// the Edit items act on it); returns when the menu has closed. Does nothing
// without a host.
void popupEditMenu(QWidget *field, const QPoint &globalPos);

} // namespace kt
