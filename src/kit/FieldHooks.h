#pragma once
// What the kit's text fields (EditField, TextField, StreamView and the long
// fields built on it) have in common, written once:
//  - KeyDown(text, event): asked first for each key press; true keeps the
//    field from acting on the key.
//  - MouseDown(x, y): asked first for each mouse press; true stops the click.
//  - EnableMenuItems: called by the menu bar when a menu is about to show
//    while the field has the focus (runEnableMenuItems).
//  - A contextual click pops up the application's Edit menu (kit MenuHost);
//    setEditContextMenu(false) gives the widget's own menu instead.
//  - setBackColor, and the view's form of an exact text.
//
// A field class derives from Field<QtWidgetClass> and overrides fieldKeyPress
// or fieldMousePress where it acts on keys or clicks itself.

#include <QString>
#include <functional>

class QColor;
class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;
class QWidget;

namespace kt {

class FieldHooks {
public:
    virtual ~FieldHooks() = default;

    std::function<bool(const QString &text, QKeyEvent *event)> KeyDown;
    std::function<bool(int x, int y)> MouseDown;
    std::function<void()> EnableMenuItems;

    void setEditContextMenu(bool on) { mEditContextMenu = on; }

    // The view's form of a text: each CR LF, CR and LF one line break.
    static QString displayForm(const QString &exact);
    // Keys the platform uses as edit shortcuts (copy, cut, paste, undo, redo,
    // select all; Ctrl+C carries the text \x03, ...): the field acts on them,
    // they are not typed characters.
    static bool isEditShortcut(const QKeyEvent *e);

protected:
    // True when KeyDown or MouseDown took the event (it is then accepted).
    bool keyTaken(QKeyEvent *e) const;
    bool mouseTaken(QMouseEvent *e) const;
    // True when the Edit menu popped up for `field`.
    bool editMenuShown(QWidget *field, QContextMenuEvent *e) const;
    static void setBaseColor(QWidget *field, const QColor &c);

private:
    bool mEditContextMenu = true;
};

template<class Base>
class Field : public Base, public FieldHooks {
public:
    using Base::Base;
    void setBackColor(const QColor &c) { setBaseColor(this, c); }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!keyTaken(e))
            fieldKeyPress(e);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (!mouseTaken(e))
            fieldMousePress(e);
    }
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        if (!editMenuShown(this, e))
            Base::contextMenuEvent(e);
    }
    // What the field does with a key or a click no handler took.
    virtual void fieldKeyPress(QKeyEvent *e) { Base::keyPressEvent(e); }
    virtual void fieldMousePress(QMouseEvent *e) { Base::mousePressEvent(e); }
};

// Calls the EnableMenuItems handler of the kit field that w is (or lies in)
// when it has one.
void runEnableMenuItems(QWidget *w);

} // namespace kt
