/*
 * Keeps the one registered MenuHost in a file-wide pointer. It pops that host's Edit menu up over
 * a field after focusing the field, and does nothing without a host or a menu.
 */
#include "kit/MenuHost.h"

#include <QMenu>
#include <QWidget>

namespace kt {

namespace {
MenuHost *gHost = nullptr;
}

void setMenuHost(MenuHost *host)
{
    gHost = host;
}

MenuHost *menuHost()
{
    return gHost;
}

void popupEditMenu(QWidget *field, const QPoint &globalPos)
{
    if (!gHost)
        return;
    QMenu *m = gHost->editMenu();
    if (!m)
        return;
    if (field)
        field->setFocus(Qt::PopupFocusReason);
    m->exec(globalPos);
}

} // namespace kt
