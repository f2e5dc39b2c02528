/*
 * Helpers the window tests share. closeWindow closes a window and flushes Qt's deferred deletions,
 * and closeTerminals builds on it. connectedTerminal makes a pseudo-terminal the only port and
 * presses Connect. ProgramGlobals sets up the program's globals for a whole run, and
 * contextClickPopup catches the popup that a contextual click opens.
 */
#include "support/ui/WindowTests.h"

#include "app/Module1.h"
#include "app/ui/App.h"
#include "controller/ControllerLink.h"
#include "serial/SerialPorts.h"
#include "windows/terminal/TerminalWindow.h"

#include <QContextMenuEvent>
#include <QTest>
#include <QTimer>

namespace kt::test {

void closeWindow(QWidget *w)
{
    QPointer<QWidget> p(w);
    if (p)
        p->close();
    // Runs any pending deleteLater calls right away, so the QPointer is null by the next line.
    // When w is already null, nothing is closed and the check passes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!p);
}

void closeTerminals()
{
    closeWindowsOf<TerminalWindow>();
}

QString ptyName(const PtyPair &pty)
{
    // Drops the leading "/dev/" (five characters), so the result takes the form "pts/N".
    return pty.slavePath().mid(5); // "/dev/pts/N"
}

TerminalWindow *connectedTerminal(const PtyPair &pty)
{
    // This replaces the whole test port list, so the new terminal sees only this pair.
    SerialPorts::setPortsForTesting({SerialPorts::testPort(ptyName(pty), pty.slavePath())});
    auto *t = new TerminalWindow;
    t->ConnectPB()->click();
    return t;
}

ProgramGlobals::ProgramGlobals(Kind kind)
{
    if (kind == WithApp)
        mApp = std::make_unique<App>();
    Module1::Init();
    // The controller link is made only when Module1::Init left none.
    if (!Module1::gTw)
        Module1::gTw = new ControllerLink(Module1::preferences);
}

ProgramGlobals::~ProgramGlobals()
{
    // With the App, resetting it releases the globals. Without it, Module1::Release does that
    // here.
    if (mApp)
        mApp.reset();
    else
        Module1::Release();
}

QWidget *contextClickPopup(QWidget *target, QPoint local, QPoint *shownAt)
{
    QWidget *popped = nullptr;
    QTimer closer;
    closer.setSingleShot(true);
    // A zero-delay timer is used because sendEvent does not return while a popup runs its own
    // event loop. The timer fires inside that loop, finds the popup and closes it, and this lets
    // sendEvent return.
    QObject::connect(&closer, &QTimer::timeout, &closer, [&] {
        popped = QApplication::activePopupWidget();
        if (popped) {
            if (shownAt)
                *shownAt = popped->pos();
            popped->close();
        }
    });
    closer.start(0);
    QContextMenuEvent ev(QContextMenuEvent::Mouse, local, target->mapToGlobal(local));
    QApplication::sendEvent(target, &ev);
    return popped;
}

} // namespace kt::test
