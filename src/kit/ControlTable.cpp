/*
 * Builds a window's controls from table rows. Each row becomes a control of its kind on the
 * window's content. The window places it with the row's name, rect, locks, text size and array
 * index, and the control then gets its text and looks before the finish callback sees it.
 */
#include "kit/ControlTable.h"

#include "kit/Controls.h"
#include "kit/EditField.h"
#include "kit/PopupMenu.h"

#include <QFontMetrics>

namespace kt {

namespace {

template<class Button>
Button *captioned(Button *b, const ControlRow &row)
{
    if (row.text)
        b->setCaption(QString::fromLatin1(row.text));
    return b;
}

QWidget *make(Window *window, const ControlRow &row)
{
    const QString name = QString::fromLatin1(row.name);
    const QString text = row.text ? QString::fromLatin1(row.text) : QString();
    auto place = [&](auto *c) {
        window->placeControl(c, name, row.rect, row.locks, row.textSize, row.index);
        return c;
    };
    switch (row.kind) {
    case ControlKind::TextField: {
        auto *f = place(new TextField(window->content()));
        if (row.text)
            f->setText(text);
        return f;
    }
    case ControlKind::PushButton:
        return captioned(place(new PushButton(window->content())), row);
    case ControlKind::BevelButton:
        return captioned(place(new BevelButton(window->content())), row);
    case ControlKind::CheckBox:
        return captioned(place(new CheckBox(window->content())), row);
    case ControlKind::PopupMenu:
        return place(new PopupMenu(window->content()));
    case ControlKind::Label: {
        auto *l = place(new Label(window->content()));
        l->setBold(row.looks & look::Bold);
        l->setUnderline(row.looks & look::Underline);
        // A wrapped label ignores AlignRight: it is always aligned top left.
        if (row.looks & look::Wrapped) {
            l->setWordWrap(true);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            l->setAutoFillBackground(true);
        } else {
            // setTextAlign takes 2 for right and 0 for left.
            l->setTextAlign((row.looks & look::AlignRight) ? 2 : 0);
        }
        if (row.text)
            l->setText(text);
        if (row.looks & look::Widens) {
            // Boxes drawn for a narrower font than some machines have: a
            // text wider than its box gets a wider box instead of being cut.
            const int need = QFontMetrics(l->font()).horizontalAdvance(l->Text()) + 1;
            if (need > row.rect.width())
                window->setControlRect(l, QRect(row.rect.topLeft(), QSize(need, row.rect.height())));
        }
        return l;
    }
    case ControlKind::Separator: {
        auto *s = place(new Separator(window->content()));
        if (row.rect.height() > row.rect.width())
            s->setFrameShape(QFrame::VLine);
        return s;
    }
    }
    // Reached only for a kind outside the enum; addControls then skips finish for that row.
    return nullptr;
}

} // namespace

void addControls(Window *window, std::span<const ControlRow> rows,
                 const std::function<void(const ControlRow &, QWidget *)> &finish)
{
    for (const ControlRow &row : rows) {
        QWidget *c = make(window, row);
        // finish runs before the next row is made, so it can rely on the controls of earlier rows
        // existing.
        if (finish && c)
            finish(row, c);
    }
}

} // namespace kt
