#pragma once
// The simple controls of the program's windows, each a thin Qt widget with
// the properties and events the windows use:
//
//   BevelButton  push or toggle kind, never takes the keyboard focus,
//                optional drop-down menu (AddRow, MenuValue); Action.
//   PushButton   never a default or cancel button (Return/Escape press none);
//                Action.
//   CheckBox     Value; Action on every change of Value (user or code).
//   Label        one line of plain text; TextColor, Underline, Bold, Align;
//                MouseEnter, MouseExit and a MouseDown handler whose true
//                result keeps the click from reaching the window.
//   Separator    a plain divider line.
//   Canvas       a picture backdrop drawn at its top-left corner.
//
// Captions are kept exactly as given: Caption() returns them, and an "&"
// shows as an ampersand (Qt would take it as a shortcut mark). Never build a
// command from a widget's text(): keep command texts in the window's table
// or read Caption().

#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <functional>

class QMenu;
class QPainter;

namespace kt {

// "&" -> "&&", so Qt shows the text as it is.
QString escapeMnemonic(const QString &caption);

// The family every control's text is drawn in: Liberation Sans, which the
// program carries (Helvetica's widths and line height, the metrics the
// layouts were drawn for), so texts fit the boxes of the tables whatever
// fonts the machine has.
QString layoutFamily();

// The layout family at a pixel size, plain.
QFont layoutFont(int pixelSize);

// The fixed-pitch font of the result views, DejaVu Sans Mono (installed by
// tools/deps.sh), at a pixel size: named, not the platform's "monospace",
// whose meaning changes with the fonts installed.
QFont fixedFont(int pixelSize);

// A caption as it is drawn: a character the layout family lacks is drawn as
// its compatibility form when the family has that (the full-width "\uFF06"
// as "&"), instead of an empty box. Caption() and the accessible name keep
// the caption as given.
QString shownCaption(const QString &caption);

// A layout's text size (points on the 72-dpi grid the layouts are drawn on)
// applied to a control: the font becomes the layout family at that pixel
// size. 0 keeps the platform's default size, in the layout family.
void setTextSize(QWidget *w, int size);

// The small down arrow of a control that opens a menu (a bevel button with a
// drop-down menu, a popup menu), at the control's right edge: its text is
// drawn beside the arrow, never under it. dropTextRect is the room left of
// the arrow, from leftMargin on.
QRect dropArrowRect(const QRect &control);
QRect dropTextRect(const QRect &control, int leftMargin);
void drawDropArrow(QPainter &p, const QRect &arrow, const QPalette &palette, bool enabled);
int textSize(const QWidget *w);

class BevelButton : public QToolButton {
    Q_OBJECT
public:
    enum Kind { PushKind = 0, ToggleKind = 1 };
    explicit BevelButton(QWidget *parent = nullptr);

    void setCaption(const QString &caption);
    QString Caption() const { return mCaption; }

    void setKind(Kind kind);
    Kind kind() const { return mKind; }

    // Toggle kind: pressed (true) or released. Setting it raises nothing.
    bool Value() const { return isChecked(); }
    void setValue(bool pressed);

    // Drop-down menu: with rows, a click opens the menu, and choosing row i
    // sets MenuValue to i and raises Action.
    void AddRow(const QString &text);
    void DeleteAllRows();
    bool HasMenu() const { return mMenu != nullptr; }
    int MenuValue() const { return mMenuValue; }
    void setMenuValue(int v) { mMenuValue = v; }

    // Where the caption is drawn, centred; with a menu, left of the
    // drop-down arrow (arrowRect(), empty without a menu).
    QRect captionRect() const;
    QRect arrowRect() const;

signals:
    // A push clicked, a toggle flipped by the user (click, keyboard or
    // accessibility action), or a row chosen in the menu.
    void Action();

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QString mCaption;
    QString mShownCaption; // as drawn (shownCaption)
    Kind mKind = PushKind;
    QMenu *mMenu = nullptr;
    int mMenuValue = 0;
};

class PushButton : public QPushButton {
    Q_OBJECT
public:
    explicit PushButton(QWidget *parent = nullptr);
    void setCaption(const QString &caption);
    QString Caption() const { return mCaption; }
signals:
    void Action();

private:
    QString mCaption;
};

class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(QWidget *parent = nullptr);
    void setCaption(const QString &caption);
    QString Caption() const { return mCaption; }
    bool Value() const { return isChecked(); }
    void setValue(bool on) { setChecked(on); }
signals:
    void Action();

private:
    QString mCaption;
};

class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget *parent = nullptr);

    void setText(const QString &text) { QLabel::setText(text); }
    QString Text() const { return text(); }
    void setTextColor(const QColor &c);
    QColor TextColor() const { return mColor; }
    void setUnderline(bool on);
    bool Underline() const { return font().underline(); }
    void setBold(bool on);
    // 0 left, 1 centre, 2 right.
    void setTextAlign(int align);

    // Returns true when the label handled the click: it goes no further.
    // False (or no handler) lets the click reach the window.
    std::function<bool(int x, int y)> MouseDown;

signals:
    void MouseEnter();
    void MouseExit();

protected:
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    QColor mColor = Qt::black;
};

class Separator : public QFrame {
    Q_OBJECT
public:
    explicit Separator(QWidget *parent = nullptr);
};

class Canvas : public QWidget {
    Q_OBJECT
public:
    explicit Canvas(QWidget *parent = nullptr);
    void setBackdrop(const QPixmap &p);
    QPixmap Backdrop() const { return mBackdrop; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QPixmap mBackdrop;
};

} // namespace kt
