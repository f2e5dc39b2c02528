/*
 * Implements the window base: controls sit on a central content widget at their design rectangles,
 * and an event filter on that widget re-applies locked edges on every resize and passes background
 * presses to Event_MouseDown. applyLayout stores the props, sets frame flags and size limits, then
 * resizeToContent sizes the window to the content plus any visible menu bar. finishCreation
 * installs the shared menu bar for document windows, runs the queued open handlers, then
 * Event_Open, then shows the window. A close sets mClosed once and emits closed, which also ends
 * the local event loop of showModal.
 */
#include "kit/Window.h"

#include "kit/Controls.h"
#include "kit/MenuHost.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QMenuBar>
#include <QMouseEvent>
#include <QResizeEvent>

namespace kt {

Window::Window(QWidget *parent)
    : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    mContent = new QWidget(this);
    mContent->setObjectName(QStringLiteral("content"));
    setCentralWidget(mContent);
    // The filter watches the content area, not the whole window, so a menu bar's height never
    // counts as a resize of the controls' area.
    mContent->installEventFilter(this);
}

Window::~Window() = default;

void Window::applyLayout(const WindowProps &props)
{
    mProps = props;
    setWindowTitle(props.title);

    Qt::WindowFlags f = props.frame == Frame::MovableModal ? Qt::Dialog : Qt::Window;
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (props.closeButton)
        f |= Qt::WindowCloseButtonHint;
    if (props.minimizeButton)
        f |= Qt::WindowMinimizeButtonHint;
    if (props.maximizeButton)
        f |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(f);

    if (props.resizable) {
        mContent->setMinimumSize(props.minWidth, props.minHeight);
        // Clamped so a maximum in props never goes beyond the largest widget size Qt accepts.
        mContent->setMaximumSize(qMin(props.maxWidth, QWIDGETSIZE_MAX), qMin(props.maxHeight, QWIDGETSIZE_MAX));
    } else {
        mContent->setFixedSize(props.width, props.height);
    }
    // A window that cannot be resized has minimum = maximum, menu bar
    // included, so no window manager offers to resize it.
    layout()->setSizeConstraint(props.resizable ? QLayout::SetDefaultConstraint : QLayout::SetFixedSize);
    if (props.backColor) {
        QPalette p = mContent->palette();
        p.setColor(QPalette::Window, *props.backColor);
        mContent->setPalette(p);
        mContent->setAutoFillBackground(true);
    }
    resizeToContent();
}

void Window::resizeToContent()
{
    // The bar's height counts only when it is visible, so a dialog without a menu bar gets exactly
    // its design size.
    const int bar = (menuWidget() && menuWidget()->isVisibleTo(this)) ? menuWidget()->sizeHint().height() : 0;
    if (mProps.resizable) {
        resize(mProps.width, mProps.height + bar);
    } else {
        // Minimum and maximum alike: window managers then offer no resizing
        // (a fixed content size alone still lets them).
        setFixedSize(mProps.width, mProps.height + bar);
    }
    mContent->resize(mProps.width, mProps.height);
}

void Window::placeControl(QWidget *c, const QString &name, const QRect &rect, unsigned locks, int size, int index)
{
    if (c->parentWidget() != mContent)
        c->setParent(mContent);
    c->setObjectName(name);
    if (index >= 0)
        c->setProperty("ktIndex", index);
    setTextSize(c, size);
    c->setGeometry(rect);
    // The placement keeps the design rectangle that later offsets start from; a duplicate name and
    // index replaces the older entry in mControls, while the placement list keeps both.
    mPlacements.append({QPointer<QWidget>(c), rect, locks});
    mControls[name].insert(index, QPointer<QWidget>(c));
    // A control added after the content has left its design size is moved to the current offset at
    // once.
    if (mContent->width() != mProps.width || mContent->height() != mProps.height)
        followLockedEdges();
}

void Window::setControlRect(QWidget *c, const QRect &rect)
{
    for (Placement &p : mPlacements) {
        if (p.widget == c) {
            p.rect = rect;
            followLockedEdges();
            return;
        }
    }
}

void Window::followLockedEdges()
{
    // Offsets from the design size: design width 300 and content width 350 give dw = 50, so a
    // control at left 100, width 80 locked L|R becomes 130 wide, and one locked R only moves to
    // left 150.
    const int dw = mContent->width() - mProps.width;
    const int dh = mContent->height() - mProps.height;
    for (const Placement &p : std::as_const(mPlacements)) {
        if (!p.widget)
            continue;
        QRect r = p.rect;
        const bool l = p.locks & lock::L, rt = p.locks & lock::R;
        const bool t = p.locks & lock::T, b = p.locks & lock::B;
        // qMax keeps the size at zero rather than negative when the window shrinks below its
        // design size.
        if (l && rt)
            r.setWidth(qMax(0, p.rect.width() + dw));
        else if (rt)
            r.moveLeft(p.rect.left() + dw);
        if (t && b)
            r.setHeight(qMax(0, p.rect.height() + dh));
        else if (b)
            r.moveTop(p.rect.top() + dh);
        p.widget->setGeometry(r);
    }
}

void Window::onOpen(std::function<void()> handler)
{
    mOpenHandlers.append(std::move(handler));
}

void Window::finishCreation()
{
    if (mProps.frame == Frame::Document && menuHost())
        menuHost()->installMenuBar(this);
    resizeToContent();
    // The list is taken out first, so a handler that calls onOpen queues for a later
    // finishCreation instead of changing the list being run.
    const auto handlers = std::move(mOpenHandlers);
    mOpenHandlers.clear();
    for (const auto &h : handlers)
        h();
    Event_Open();
    // An open handler or Event_Open may already have closed the window; it is then not shown.
    if (mProps.visible && !mClosed)
        show();
}

QWidget *Window::control(const QString &name, int index) const
{
    return mControls.value(name).value(index).data();
}

void Window::addMenuHandler(const QString &itemName, std::function<bool()> handler)
{
    // A plain handler ignores the index it is given.
    mMenuHandlers.insert(itemName, [handler](int) { return handler(); });
}

void Window::addIndexedMenuHandler(const QString &itemName, std::function<bool(int)> handler)
{
    mMenuHandlers.insert(itemName, std::move(handler));
}

bool Window::handlesMenu(const QString &itemName) const
{
    return mMenuHandlers.contains(itemName);
}

bool Window::runMenuHandler(const QString &itemName, int index)
{
    const auto it = mMenuHandlers.constFind(itemName);
    if (it == mMenuHandlers.constEnd())
        return false;
    const auto handler = it.value(); // the handler may close (and so delete) the window
    return handler(index);
}

void Window::showModal()
{
    if (mClosed)
        return;
    // Showing and activating can run handlers that close and delete the window; self tells whether
    // it still exists.
    QPointer<Window> self(this);
    // Qt applies a modality only to a window that is not shown yet.
    if (isVisible() && windowModality() != Qt::ApplicationModal)
        hide();
    setWindowModality(Qt::ApplicationModal);
    // mPlaced makes the centring happen only on the first modal showing, so a dialog moved by the
    // user keeps its place.
    if (!mPlaced && mProps.frame == Frame::MovableModal) {
        // A modal dialog comes up in the middle of the screen.
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
        mPlaced = true;
    }
    show();
    raise();
    activateWindow();
    if (!self || mClosed)
        return;
    QEventLoop loop;
    // The loop ends either when the window closes or when it is destroyed, whichever comes first.
    connect(this, &Window::closed, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
}

void Window::closeEvent(QCloseEvent *e)
{
    // A second close after the first accepted one is accepted at once, without running Event_Close
    // or emitting closed again.
    if (mClosed) {
        e->accept();
        return;
    }
    QMainWindow::closeEvent(e);
    // An ignored close leaves the window open and mClosed false.
    if (!e->isAccepted())
        return;
    mClosed = true;
    Event_Close();
    emit closed();
}

bool Window::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == mContent) {
        if (e->type() == QEvent::Resize) {
            followLockedEdges();
        } else if (e->type() == QEvent::MouseButtonPress) {
            const QPoint p = static_cast<QMouseEvent *>(e)->position().toPoint();
            // A true result consumes the press so it goes no further.
            if (Event_MouseDown(p.x(), p.y()))
                return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

} // namespace kt
