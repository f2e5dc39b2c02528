#pragma once
// A popup arrow: a small filled triangle pointing left, right, up or down,
// that takes no focus and reports mouse presses. MouseDown(x, y) is called
// on each press; its result is ignored by the arrow (the program returns
// false there).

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

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    Facing mFacing = Right;
};

} // namespace kt
