// KestroTerminal: start-up and end of the run.

#include "app/ui/App.h"
#include "kit/Window.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An exception must never leave a handler (Qt would end the program): it is
// reported on stderr and the event loop carries on.
class KestroApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "KestroTerminal: error in an event handler: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "KestroTerminal: error in an event handler\n");
        }
        return false;
    }
};

// A termination signal (the desktop session ending, a terminal hanging up,
// kill) ends the run as Quit does, so windows get their Close (the RBT-001
// window saves its request list). The handler only writes a byte; the event
// loop reads it and quits.
int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[0], &b, 1);
}

void quitOnTerminationSignals(QObject *owner)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char b;
        [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[1], &b, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &sa, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    KestroApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestroTerminal"));
    QApplication::setApplicationVersion(App::ShortVersion());
    // Until start-up has shown a terminal, no closing window ends the run.
    QApplication::setQuitOnLastWindowClosed(false);

    // The application object: the shared menu bar, App's four menu commands
    // and the controller link.
    auto *application = new App;
    quitOnTerminationSignals(&app);
    // The rest of start-up runs on the event loop: splash, preferences, first terminal.
    QTimer::singleShot(0, application, &App::Event_Open);
    const int rc = app.exec();

    // End of the run: windows still open go first, then the menu bar, the
    // controller link and the preferences (App's destructor). Nothing is written.
    QList<QPointer<kt::Window>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *kw = qobject_cast<kt::Window *>(w))
            windows << kw;
    for (const QPointer<kt::Window> &w : std::as_const(windows))
        delete w.data();
    delete application;
    return rc;
}
