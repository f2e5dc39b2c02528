/*
 * Hides chosen controls from assistive technology by marking the control and its parent with
 * properties. It also installs, once, an accessibility factory that wraps each marked plain
 * QWidget parent in an interface listing only its unmarked children.
 */
#include "kit/Accessibility.h"

#include "kit/Controls.h"

#include <QAccessibleWidget>

namespace kt {

namespace {

// Set on a control left out, and on the parent that leaves it out.
constexpr char kHidden[] = "ktHiddenFromAssistiveTechnology";
constexpr char kHidesChildren[] = "ktHidesChildrenFromAssistiveTechnology";

// A child counts as hidden only by the property on its own object; a null interface or object is
// not hidden.
bool hidden(const QAccessibleInterface *iface)
{
    return iface && iface->object() && iface->object()->property(kHidden).toBool();
}

// A plain widget as Qt offers it, less the children left out.
class ContentAccessible : public QAccessibleWidget {
public:
    explicit ContentAccessible(QWidget *w)
        : QAccessibleWidget(w)
    {}

    int childCount() const override { return int(offered().size()); }
    QAccessibleInterface *child(int index) const override { return offered().value(index); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return int(offered().indexOf(const_cast<QAccessibleInterface *>(child)));
    }

private:
    // Rebuilt on every call from Qt's own children, so count, lookup and index always agree with
    // the current properties; an index outside the list gives nullptr from value().
    QList<QAccessibleInterface *> offered() const
    {
        QList<QAccessibleInterface *> out;
        const int n = QAccessibleWidget::childCount();
        for (int i = 0; i < n; ++i)
            if (QAccessibleInterface *c = QAccessibleWidget::child(i); c && !hidden(c))
                out.append(c);
        return out;
    }
};

QAccessibleInterface *contentAccessible(const QString &className, QObject *o)
{
    // Only an object whose exact class is QWidget and that carries the parent mark is wrapped;
    // returning nullptr lets Qt pick its usual interface.
    if (!o || o->metaObject() != &QWidget::staticMetaObject || className != QLatin1String("QWidget")
        || !o->property(kHidesChildren).toBool())
        return nullptr;
    return new ContentAccessible(static_cast<QWidget *>(o));
}

} // namespace

void nameAfter(QWidget *field, const Label *label)
{
    nameAfter(field, label->Text());
}

void nameAfter(QWidget *field, const QString &caption)
{
    QString name = caption.trimmed();
    // Only one closing mark is dropped, and trimming again after it turns "SN ," into "SN".
    if (name.endsWith(QLatin1Char(':')) || name.endsWith(QLatin1Char(',')) || name.endsWith(QLatin1Char('=')))
        name.chop(1);
    field->setAccessibleName(name.trimmed());
}

void nameAfter(QWidget *field, const BevelButton *button)
{
    nameAfter(field, button->Caption());
    if (!button->toolTip().isEmpty())
        field->setAccessibleDescription(button->toolTip());
}

void hideFromAssistiveTechnology(QWidget *w)
{
    // The static initializer installs the factory on the first call only.
    static const bool installed = (QAccessible::installFactory(contentAccessible), true);
    Q_UNUSED(installed);
    QWidget *parent = w->parentWidget();
    Q_ASSERT(parent && parent->metaObject() == &QWidget::staticMetaObject);
    w->setProperty(kHidden, true);
    parent->setProperty(kHidesChildren, true);
}

} // namespace kt
