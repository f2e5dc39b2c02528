#include "support/ui/WindowChecks.h"

#include "kit/Controls.h"
#include "kit/PopupMenu.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace kt::test {

namespace {

// The text as shown: "&&" shows one ampersand, a single "&" marks a mnemonic
// and is not shown.
QString shownText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text.at(i);
    }
    return out;
}

QString describe(const QWidget *w, const QString &text, int needs, int has)
{
    return QStringLiteral("%1 \"%2\": needs %3 px, has %4 px").arg(w->objectName(), text).arg(needs).arg(has);
}

} // namespace

QStringList clippedTexts(const QWidget *window)
{
    QStringList out;
    for (const QLabel *l : window->findChildren<QLabel *>()) {
        if (l->text().isEmpty() || l->textFormat() == Qt::RichText)
            continue;
        // A plain label shows its text as it is; one with a buddy takes "&"
        // as a mnemonic mark.
        const QString text = l->buddy() ? shownText(l->text()) : l->text();
        const QRect box = l->contentsRect().adjusted(0, 0, -2 * qMax(0, l->margin()) - qMax(0, l->indent()),
                                                     -2 * qMax(0, l->margin()));
        const QFontMetrics fm(l->font());
        if (l->wordWrap()) {
            // A wrapping label: its lines must fit the box's height, and no
            // word may be wider than the box.
            const QRect used = fm.boundingRect(QRect(0, 0, box.width(), 1 << 20), Qt::TextWordWrap, text);
            if (used.width() > box.width() || used.height() > box.height())
                out << describe(l, text, used.height(), box.height()) + QStringLiteral(" high");
            continue;
        }
        const int needs = fm.horizontalAdvance(text);
        if (needs > box.width())
            out << describe(l, text, needs, box.width());
    }
    for (const QCheckBox *cb : window->findChildren<QCheckBox *>()) {
        if (cb->text().isEmpty())
            continue;
        QStyleOptionButton opt;
        opt.initFrom(cb);
        opt.text = cb->text();
        opt.iconSize = cb->iconSize();
        opt.rect = cb->rect();
        const QRect box = cb->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, cb);
        const QString text = shownText(cb->text());
        const int needs = QFontMetrics(cb->font()).horizontalAdvance(text);
        if (needs > box.width())
            out << describe(cb, text, needs, box.width());
    }
    // Bevel buttons draw their caption beside a drop-down arrow, popups the
    // selected row's text beside theirs.
    for (const kt::BevelButton *b : window->findChildren<kt::BevelButton *>()) {
        const QString text = kt::shownCaption(b->Caption());
        const int needs = QFontMetrics(b->font()).horizontalAdvance(text);
        if (needs > b->captionRect().width())
            out << describe(b, text, needs, b->captionRect().width());
    }
    for (const QPushButton *b : window->findChildren<QPushButton *>()) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.rect = b->rect();
        const QRect box = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        const QString text = shownText(b->text());
        const int needs = QFontMetrics(b->font()).horizontalAdvance(text);
        if (needs > box.width())
            out << describe(b, text, needs, box.width());
    }
    for (const kt::PopupMenu *p : window->findChildren<kt::PopupMenu *>()) {
        const int needs = QFontMetrics(p->font()).horizontalAdvance(p->Text());
        if (!p->textRect().isEmpty() && needs > p->textRect().width())
            out << describe(p, p->Text(), needs, p->textRect().width());
    }
    return out;
}

} // namespace kt::test
