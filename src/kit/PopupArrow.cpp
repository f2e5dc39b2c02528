/*
 * Draws a filled triangle pointing the way setFacing says and passes mouse presses to the
 * MouseDown callback. An accessibility factory, installed when the first arrow is built, wraps
 * each arrow in a button interface. That interface's Press action calls press(), which reports a
 * press at the arrow's centre.
 */
#include "kit/PopupArrow.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

namespace kt {

namespace {

// The arrow as assistive technology sees it: a button that presses.
class PopupArrowAccessible : public QAccessibleWidget {
public:
    explicit PopupArrowAccessible(PopupArrow *arrow)
        : QAccessibleWidget(arrow, QAccessible::Button)
    {}

    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }
    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction())
            static_cast<PopupArrow *>(widget())->press();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface *popupArrowAccessible(const QString &className, QObject *o)
{
    if (className == QLatin1String("kt::PopupArrow"))
        if (auto *arrow = qobject_cast<PopupArrow *>(o))
            return new PopupArrowAccessible(arrow);
    return nullptr;
}

} // namespace

PopupArrow::PopupArrow(QWidget *parent)
    : QWidget(parent)
{
    // The static's initializer runs once per process, so the factory is installed with the first
    // arrow and never again.
    static const bool installed = (QAccessible::installFactory(popupArrowAccessible), true);
    Q_UNUSED(installed);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void PopupArrow::setFacing(Facing f)
{
    mFacing = f;
    update();
}

void PopupArrow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? palette().color(QPalette::WindowText) : palette().color(QPalette::Mid));
    const qreal w = width(), h = height();
    QPolygonF tri;
    switch (mFacing) {
    case Left:
        // Each triangle fills the widget, with its point at the middle of the facing side: a 12 by
        // 8 arrow facing Down has corners (0,0), (12,0) and (6,8).
        tri << QPointF(w, 0) << QPointF(w, h) << QPointF(0, h / 2);
        break;
    case Right:
        tri << QPointF(0, 0) << QPointF(0, h) << QPointF(w, h / 2);
        break;
    case Up:
        tri << QPointF(0, h) << QPointF(w, h) << QPointF(w / 2, 0);
        break;
    case Down:
        tri << QPointF(0, 0) << QPointF(w, 0) << QPointF(w / 2, h);
        break;
    }
    p.drawPolygon(tri);
}

void PopupArrow::press()
{
    if (isEnabled() && MouseDown)
        MouseDown(width() / 2, height() / 2);
}

void PopupArrow::mousePressEvent(QMouseEvent *e)
{
    // The press is accepted whatever MouseDown answers, and also with no callback set, so it goes
    // no further to the parent.
    if (MouseDown)
        MouseDown(int(e->position().x()), int(e->position().y()));
    e->accept();
}

} // namespace kt
