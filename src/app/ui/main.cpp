// KestroTerminal: start-up and end of the run.

#include "app/ui/App.h"
#include "kit/Window.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <exception>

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
