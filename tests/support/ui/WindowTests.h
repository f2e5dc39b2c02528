#pragma once
// What the window tests share: closing windows so that Qt deletes them, a
// terminal connected to a pseudo-terminal, the program's globals for a test
// program, and the popup a contextual click brings up.

#include "support/TestSupport.h"

#include <QApplication>
#include <QWidget>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <memory>

class App;
class TerminalWindow;

namespace kt::test {

// Closes the window when it is still open, lets Qt delete it and checks
// that it has gone.
void closeWindow(QWidget *w);

// Closes every top-level window of class W that is open (only the visible
// ones with VisibleOnly) and lets Qt delete them.
enum class Which { All, VisibleOnly };
template<class W>
void closeWindowsOf(Which which = Which::All)
{
    QList<QPointer<QWidget>> open;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<W *>(w) && (which == Which::All || w->isVisible()))
            open << w;
    for (const QPointer<QWidget> &w : std::as_const(open))
        closeWindow(w);
}

// Closes every terminal window, so its port (and the port's lock file) goes.
void closeTerminals();

// Declared right after the pty pairs of a test: closes the terminals before
// the pairs go. A port left open on a pty that has gone would keep its lock
// on a pty number that another test program may be given next.
struct TerminalsCloseFirst {
    ~TerminalsCloseFirst() { closeTerminals(); }
};

// The name the port list shows for the pair's program side ("pts/N").
QString ptyName(const PtyPair &pty);

// A new terminal window, given the pair's program side as the only port, with
// Connect pressed.
TerminalWindow *connectedTerminal(const PtyPair &pty);

// The program-wide globals of a window test program, made in initTestCase
// and released in cleanupTestCase: a fresh home folder, the preferences and
// line ends (Module1::Init, which writes the defaults into that folder) and
// the controller link; WithApp also makes the application object, which owns
// the shared menu bar and registers the windows the terminals open. Released
// as at the end of a run.
class ProgramGlobals {
public:
    enum Kind { WithoutApp, WithApp };
    explicit ProgramGlobals(Kind kind);
    ~ProgramGlobals();
    const FreshHome &home() const { return mHome; }

private:
    FreshHome mHome;
    std::unique_ptr<App> mApp;
};

// Sends a contextual click at `local` in `target` and returns the popup that
// came up (closed again at once), or nullptr; `shownAt` gets where it came up.
QWidget *contextClickPopup(QWidget *target, QPoint local, QPoint *shownAt = nullptr);

} // namespace kt::test
