/*
 * Supplies the kit's fonts, caption handling and drop-arrow geometry, and the control classes
 * built on Qt widgets. Captions go through shownCaption() to swap characters the bundled layout
 * family cannot draw, then through escapeMnemonic() so '&' shows literally; the accessible name
 * keeps the original text. Each control turns its Qt signal into one Action signal. BevelButton
 * also paints its own menu arrow with the shared drop-arrow rectangles.
 */
#include "kit/Controls.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QHash>
#include <QPolygonF>
#include <QRawFont>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

namespace kt {

// Doubling every '&' keeps Qt from reading it as a shortcut marker: "R&D" becomes "R&&D" and shows
// as R&D.
QString escapeMnemonic(const QString &caption)
{
    QString s = caption;
    s.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return s;
}

namespace {

// The layout family's faces, compiled into the program (see fonts/).
QString loadLayoutFamily()
{
    // The family comes from the first face that loads with a family name. It stays empty when
    // neither file yields one, and setTextSize() then keeps the widget's own family.
    QString family;
    for (const char *file : {":/kt/fonts/LiberationSans-Regular.ttf", ":/kt/fonts/LiberationSans-Bold.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        const QStringList names = QFontDatabase::applicationFontFamilies(id);
        if (family.isEmpty() && !names.isEmpty())
            family = names.first();
    }
    return family;
}

// Sets the caption's shown text, and the accessible name to the caption when
// the two differ (assistive technology would read the shown text). Returns
// the shown text.
template<class W>
QString showCaption(W *w, const QString &caption)
{
    const QString shown = shownCaption(caption);
    w->setText(escapeMnemonic(shown));
    // An empty accessible name lets Qt read the shown text, which in that case equals the caption.
    w->setAccessibleName(shown == caption ? QString() : caption);
    return shown;
}

} // namespace

QString layoutFamily()
{
    // Loaded once, on the first call, and kept for the run.
    static const QString family = loadLayoutFamily();
    return family;
}

QFont layoutFont(int pixelSize)
{
    QFont f(layoutFamily());
    f.setStyleHint(QFont::SansSerif);
    // A size of 0 or less keeps the font's default size.
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    return f;
}

QFont fixedFont(int pixelSize)
{
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPixelSize(pixelSize);
    return f;
}

QString shownCaption(const QString &caption)
{
    // The layout family's own glyphs: a font fallback (which differs from
    // machine to machine) does not count. The family is fixed for the run, so
    // what it has is remembered character by character; the font is opened
    // only for a character not asked about before.
    static QHash<char16_t, bool> known;
    const auto has = [](QChar c) {
        auto it = known.constFind(c.unicode());
        // Each character is checked once against a 12-pixel raw font of the layout family, and the
        // answer is cached.
        if (it == known.cend())
            it = known.insert(c.unicode(), QRawFont::fromFont(layoutFont(12)).supportsCharacter(c));
        return *it;
    };
    QString out;
    out.reserve(caption.size());
    for (const QChar c : caption) {
        if (!has(c)) {
            const QString compat = QString(c).normalized(QString::NormalizationForm_KC);
            // A missing character is replaced by its compatibility form only when that form
            // differs and every character of it is in the family; a missing ligature "ﬁ" would
            // become "fi". Otherwise the character is kept and left to font fallback.
            if (compat != QString(c) && std::all_of(compat.cbegin(), compat.cend(), has)) {
                out += compat;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void setTextSize(QWidget *w, int size)
{
    if (!w)
        return;
    QFont f = w->font();
    if (!layoutFamily().isEmpty())
        f.setFamilies({layoutFamily()});
    f.setStyleHint(QFont::SansSerif);
    // A size of 0 or less keeps the current pixel size and the stored ktTextSize property, which
    // textSize() reads back.
    if (size > 0) {
        f.setPixelSize(size);
        w->setProperty("ktTextSize", size);
    }
    w->setFont(f);
}

QRect dropArrowRect(const QRect &control)
{
    const int w = 5, h = 3, right = 3;
    // Example: a control at (0, 0) sized 80 x 20 gives x = 79 + 1 - 3 - 5 = 72 and y = (20 - 3) /
    // 2 = 8. That is a 5 x 3 arrow 3 pixels from the right edge, centred vertically.
    return QRect(control.right() + 1 - right - w, control.top() + (control.height() - h) / 2, w, h);
}

QRect dropTextRect(const QRect &control, int leftMargin)
{
    QRect r = control;
    r.setLeft(control.left() + leftMargin);
    // For the same 80-pixel control the text ends at 72 - 2 = 70, two pixels clear of the arrow.
    r.setRight(dropArrowRect(control).left() - 2);
    return r;
}

void drawDropArrow(QPainter &p, const QRect &arrow, const QPalette &palette, bool enabled)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const QRectF r(arrow);
    // A downward triangle: the arrow rect's top edge with its apex at the bottom centre; save and
    // restore keep the caller's pen and brush.
    p.drawPolygon(QPolygonF({r.topLeft(), r.topRight(), QPointF(r.center().x(), r.bottom())}));
    p.restore();
}

int textSize(const QWidget *w)
{
    // 0 for a null widget or for one never given a positive size by setTextSize().
    return w ? w->property("ktTextSize").toInt() : 0;
}

// --- BevelButton -------------------------------------------------------------

BevelButton::BevelButton(QWidget *parent)
    : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(false);
    // A push acts on its click. A toggle acts on the change of its state, so a
    // click, the keyboard and assistive technology's Toggle action (which
    // flips the state without a click) all act alike; setValue() raises
    // nothing.
    connect(this, &QToolButton::clicked, this, [this] {
        // While a menu is attached, clicks and toggles raise nothing; the menu's rows raise Action
        // instead.
        if (!mMenu && mKind == PushKind)
            emit Action();
    });
    connect(this, &QToolButton::toggled, this, [this] {
        if (!mMenu && mKind == ToggleKind)
            emit Action();
    });
}

void BevelButton::setCaption(const QString &caption)
{
    mCaption = caption;
    mShownCaption = showCaption(this, caption);
}

QRect BevelButton::captionRect() const
{
    // With a menu the caption stops short of the arrow; without one it is inset 2 pixels at each
    // side.
    return mMenu ? dropTextRect(rect(), 2) : rect().adjusted(2, 0, -2, 0);
}

QRect BevelButton::arrowRect() const
{
    return mMenu ? dropArrowRect(rect()) : QRect();
}

void BevelButton::paintEvent(QPaintEvent *e)
{
    if (!mMenu) {
        QToolButton::paintEvent(e);
        return;
    }
    // The style would draw its menu indicator over a short button's caption:
    // the bevel without it, then the caption and the arrow side by side.
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // Clearing the menu features and the text leaves the style only the bevel to draw.
    opt.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
    opt.text.clear();
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    p.drawItemText(captionRect(), Qt::AlignCenter, palette(), isEnabled(), mShownCaption, QPalette::ButtonText);
    drawDropArrow(p, arrowRect(), palette(), isEnabled());
}

void BevelButton::setKind(Kind kind)
{
    mKind = kind;
    // Only a toggle is checkable, so a push never emits toggled.
    setCheckable(kind == ToggleKind);
}

void BevelButton::setValue(bool pressed)
{
    const QSignalBlocker block(this);
    setChecked(pressed);
}

void BevelButton::AddRow(const QString &text)
{
    if (!mMenu) {
        mMenu = new QMenu(this);
        setMenu(mMenu);
        // The first row creates the menu, and InstantPopup makes a plain click open it.
        setPopupMode(QToolButton::InstantPopup);
    }
    QAction *a = mMenu->addAction(escapeMnemonic(text));
    // The row number is the action's position when added, counting from 0, and it is stored in
    // mMenuValue before Action is emitted.
    const int row = int(mMenu->actions().size()) - 1;
    connect(a, &QAction::triggered, this, [this, row] {
        mMenuValue = row;
        emit Action();
    });
}

void BevelButton::DeleteAllRows()
{
    if (!mMenu)
        return;
    // Detaching the menu before deleting it keeps the button from holding a dangling menu; rows
    // added later count from 0 again.
    setMenu(nullptr);
    delete mMenu;
    mMenu = nullptr;
    setPopupMode(QToolButton::DelayedPopup);
}

// --- PushButton ----------------------------------------------------------------

PushButton::PushButton(QWidget *parent)
    : QPushButton(parent)
{
    // Neither default nor auto-default, so Enter in the window does not press this button.
    setAutoDefault(false);
    setDefault(false);
    connect(this, &QPushButton::clicked, this, &PushButton::Action);
}

void PushButton::setCaption(const QString &caption)
{
    mCaption = caption;
    showCaption(this, caption);
}

// --- CheckBox --------------------------------------------------------------------

CheckBox::CheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    // toggled fires on any change of state, setChecked() included, so Action follows changes made
    // in code too.
    connect(this, &QCheckBox::toggled, this, &CheckBox::Action);
}

void CheckBox::setCaption(const QString &caption)
{
    mCaption = caption;
    showCaption(this, caption);
}

// --- Label -------------------------------------------------------------------------

Label::Label(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAutoFillBackground(false);
    setTextColor(Qt::black);
}

void Label::setTextColor(const QColor &c)
{
    mColor = c;
    QPalette p = palette();
    // Both WindowText and Text are set so the colour holds whichever role the style paints with.
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    setPalette(p);
}

void Label::setUnderline(bool on)
{
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}

void Label::setBold(bool on)
{
    QFont f = font();
    f.setBold(on);
    setFont(f);
}

void Label::setTextAlign(int align)
{
    // 2 is right, 1 is centre and anything else is left; the text is always centred vertically.
    const Qt::Alignment h = align == 2 ? Qt::AlignRight : align == 1 ? Qt::AlignHCenter : Qt::AlignLeft;
    setAlignment(h | Qt::AlignVCenter);
}

void Label::enterEvent(QEnterEvent *e)
{
    QLabel::enterEvent(e);
    emit MouseEnter();
}

void Label::leaveEvent(QEvent *e)
{
    QLabel::leaveEvent(e);
    emit MouseExit();
}

void Label::mousePressEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    // The handler gets label-local coordinates. When it returns true the press is consumed;
    // otherwise it is ignored and goes on to the parent.
    if (MouseDown && MouseDown(p.x(), p.y())) {
        e->accept();
        return;
    }
    e->ignore(); // on to the window
}

// --- Separator -------------------------------------------------------------------

Separator::Separator(QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
    setFocusPolicy(Qt::NoFocus);
}

// --- Canvas ----------------------------------------------------------------------

Canvas::Canvas(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void Canvas::setBackdrop(const QPixmap &p)
{
    mBackdrop = p;
    update();
}

void Canvas::paintEvent(QPaintEvent *)
{
    // With no backdrop nothing is painted; otherwise the pixmap is drawn unscaled at the top left.
    if (mBackdrop.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, mBackdrop);
}

} // namespace kt
