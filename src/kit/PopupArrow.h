#pragma once
// A popup arrow: a small filled triangle pointing left, right, up or down,
// that takes no focus and reports mouse presses. MouseDown(x, y) is called
// on each press; its result is ignored by the arrow (the program returns
// false there). Assistive technology is offered it as a button (named by
// the window with setAccessibleName) whose Press action is a press in its
// middle.

#include <QWidget>
#include <functional>

namespace kt {

class PopupArrow : public QWidget {
    Q_OBJECT
public:
    enum Facing { Left, Right, Up, Down };
    explicit PopupArrow(QWidget *parent = nullptr);

    void setFacing(Facing f);
    Facing facing() const { return mFacing; }

    std::function<bool(int x, int y)> MouseDown;

    // What a mouse press in the arrow's middle does; nothing while the arrow
    // is disabled (it gets no press then).
    void press();

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    Facing mFacing = Right;
};

} // namespace kt
