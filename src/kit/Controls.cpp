#include "kit/Controls.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace kt {

QString escapeMnemonic(const QString &caption)
{
    QString s = caption;
    s.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return s;
}

namespace {

// The layouts were drawn for a Helvetica-width system font; a family with
// those metrics keeps texts inside their boxes. Failing those, DejaVu Sans
// Condensed comes within a few percent of them, where plain DejaVu Sans (the
// usual platform font) is some 14 % wider and cuts the longer texts. Empty:
// the platform's font.
QString layoutFamily()
{
    static const QString family = [] {
        const QStringList have = QFontDatabase::families();
        // Families may carry a foundry: "Nimbus Sans [urw]".
        for (const char *f : {"Helvetica", "Arial", "Liberation Sans", "Nimbus Sans", "Nimbus Sans L",
                              "DejaVu Sans Condensed"}) {
            const QString name = QString::fromLatin1(f);
            for (const QString &h : have)
                if (h == name || h.startsWith(name + QLatin1String(" [")))
                    return name;
        }
        return QString();
    }();
    return family;
}

} // namespace

void setTextSize(QWidget *w, int size)
{
    if (!w || size <= 0)
        return;
    QFont f = w->font();
    if (!layoutFamily().isEmpty())
        f.setFamily(layoutFamily());
    f.setPixelSize(size);
    w->setFont(f);
    w->setProperty("ktTextSize", size);
}

int textSize(const QWidget *w)
{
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
    setText(escapeMnemonic(caption));
}

void BevelButton::setKind(Kind kind)
{
    mKind = kind;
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
        setPopupMode(QToolButton::InstantPopup);
    }
    QAction *a = mMenu->addAction(escapeMnemonic(text));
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
    setMenu(nullptr);
    delete mMenu;
    mMenu = nullptr;
    setPopupMode(QToolButton::DelayedPopup);
}

// --- PushButton ----------------------------------------------------------------

PushButton::PushButton(QWidget *parent)
    : QPushButton(parent)
{
    setAutoDefault(false);
    setDefault(false);
    connect(this, &QPushButton::clicked, this, &PushButton::Action);
}

void PushButton::setCaption(const QString &caption)
{
    mCaption = caption;
    setText(escapeMnemonic(caption));
}

// --- CheckBox --------------------------------------------------------------------

CheckBox::CheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    connect(this, &QCheckBox::toggled, this, &CheckBox::Action);
}

void CheckBox::setCaption(const QString &caption)
{
    mCaption = caption;
    setText(escapeMnemonic(caption));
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
    if (mBackdrop.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, mBackdrop);
}

} // namespace kt
