/*
 * Implements PopupMenu's selection rules over QComboBox. mQuiet is set around every change made
 * from code, so the currentIndexChanged handler raises no Change for it, and setListIndex then
 * raises exactly one itself. Row tags are kept in a user role of each item. Painting replaces the
 * style's combo box with its frame alone, the selected row's text and a separate drop arrow.
 */
#include "kit/PopupMenu.h"

#include "kit/Controls.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace kt {

namespace {
constexpr int kRowTagRole = Qt::UserRole + 1;
constexpr int kArrowOnlyWidth = 30;
} // namespace

PopupMenu::PopupMenu(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!mQuiet)
            emit Change();
    });
}

void PopupMenu::AddRow(const QString &text)
{
    const bool wasEmpty = count() == 0;
    mQuiet = true;
    addItem(text);
    // QComboBox selects row 0 when the first item is added; this undoes that, so a filled popup
    // starts with ListIndex -1.
    if (wasEmpty)
        setCurrentIndex(-1);
    mQuiet = false;
}

void PopupMenu::AddRows(const QStringList &texts)
{
    for (const QString &t : texts)
        AddRow(t);
}

void PopupMenu::DeleteAllRows()
{
    mQuiet = true;
    clear();
    mQuiet = false;
}

QString PopupMenu::List(int row) const
{
    if (row < 0 || row >= count())
        return QString();
    return itemText(row);
}

bool PopupMenu::setListIndex(int i)
{
    if (i < -1 || i >= count())
        return false;
    mQuiet = true;
    setCurrentIndex(i);
    mQuiet = false;
    // Raised even when i was already current, where QComboBox itself would stay silent.
    emit Change();
    return true;
}

void PopupMenu::setDesignListIndex(int i)
{
    if (i < -1 || i >= count())
        return;
    mQuiet = true;
    setCurrentIndex(i);
    mQuiet = false;
}

QString PopupMenu::Text() const
{
    return currentIndex() < 0 ? QString() : currentText();
}

QVariant PopupMenu::RowTag(int row) const
{
    if (row < 0 || row >= count())
        return QVariant();
    return itemData(row, kRowTagRole);
}

void PopupMenu::setRowTag(int row, const QVariant &tag)
{
    if (row >= 0 && row < count())
        setItemData(row, tag, kRowTagRole);
}

QRect PopupMenu::textRect() const
{
    // A popup about as narrow as its arrow is a pull-down arrow alone.
    if (width() < kArrowOnlyWidth)
        return QRect();
    return dropTextRect(rect(), 4);
}

void PopupMenu::paintEvent(QPaintEvent *)
{
    // The style's arrow column would take a fifth of a 100-pixel popup: the
    // frame without it, then the row's text and a small arrow side by side.
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // Only the frame subcontrol, with the text and icon cleared, so the style draws neither its
    // own arrow nor the row's text.
    opt.subControls = QStyle::SC_ComboBoxFrame;
    opt.currentText.clear();
    opt.currentIcon = QIcon();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    if (const QRect text = textRect(); !text.isEmpty())
        p.drawItemText(text, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), Text(), QPalette::ButtonText);
    drawDropArrow(p, dropArrowRect(rect()), palette(), isEnabled());
}

} // namespace kt
