/*
 * Implements the hooks the kit's fields share. Key and mouse presses go first to the owner's
 * KeyDown or MouseDown handler, and the event is accepted only when that handler takes it. A
 * contextual click shows the Edit menu when one is enabled and a menu host exists. Also gives a
 * text's display form and spots edit shortcuts.
 */
#include "kit/FieldHooks.h"

#include "kit/MenuHost.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>

namespace kt {

QString FieldHooks::displayForm(const QString &exact)
{
    QString s = exact;
    // CR LF must go before lone CRs, or "a\r\nb" would become two line breaks ("a\n\nb") instead
    // of "a\nb".
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

bool FieldHooks::isEditShortcut(const QKeyEvent *e)
{
    static const QKeySequence::StandardKey keys[] = {
        QKeySequence::Copy, QKeySequence::Cut,  QKeySequence::Paste,
        QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll,
    };
    for (auto k : keys)
        if (e->matches(k))
            return true;
    return false;
}

bool FieldHooks::keyTaken(QKeyEvent *e) const
{
    // With no handler, or one that returns false, the event stays unaccepted and the field acts on
    // the key itself.
    if (!KeyDown || !KeyDown(e->text(), e))
        return false;
    e->accept();
    return true;
}

bool FieldHooks::mouseTaken(QMouseEvent *e) const
{
    const QPoint p = e->position().toPoint();
    if (!MouseDown || !MouseDown(p.x(), p.y()))
        return false;
    e->accept();
    return true;
}

bool FieldHooks::editMenuShown(QWidget *field, QContextMenuEvent *e) const
{
    if (!mEditContextMenu || !menuHost())
        return false;
    popupEditMenu(field, e->globalPos());
    e->accept();
    return true;
}

void FieldHooks::setBaseColor(QWidget *field, const QColor &c)
{
    QPalette p = field->palette();
    p.setColor(QPalette::Base, c);
    field->setPalette(p);
}

void runEnableMenuItems(QWidget *w)
{
    // Stops at the first kit field up the parent chain, even one without a handler, and never
    // looks beyond the widget's own window.
    for (; w; w = w->parentWidget()) {
        if (auto *field = dynamic_cast<FieldHooks *>(w)) {
            if (field->EnableMenuItems)
                field->EnableMenuItems();
            return;
        }
        if (w->isWindow())
            return;
    }
}

} // namespace kt
