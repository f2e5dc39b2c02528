#pragma once
// The application object: one per run, made by main() before the event loop.
// It owns nothing but the start-up sequence and four menu commands:
//   "EditAboutKestroTerm"  the About window, modal
//   "FileNew"              a further terminal window
//   "UtilityBinDecHex"     the number-base converter
//   "UtilityMRC3024"       the MR-C3024 command-test window
// Menu commands reach it through MenuBar1::dispatch when the front window
// does not bind the item's name (or no window is open).
//
// Start-up (Event_Open, run once the event loop is up):
//   1. the splash (Window2::Welcome): modal, closes itself after 1500 ms;
//      Qt must not quit when it, the only window, closes;
//   2. Module1::Init: the preferences are made and read only now;
//   3. openFirstTerminal(): the first terminal window;
//   then the run ends when the last window closes (on Linux no menu bar
//   exists without a window, so a run with no window left has nothing to
//   offer).
// The controller link (Module1::gTw) is made with the App, before all this.
//
// End of the run (~App): the shared menu bar, the controller link, the
// preferences object and the line ends are released in this order; nothing
// is written.

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class App : public QObject {
    Q_OBJECT
public:
    App();
    ~App() override;

    // The registered application object; nullptr before it is made.
    static App *instance();

    void Event_Open();

    bool _EditAboutKestroTerm_Action();
    bool _FileNew_Action();
    bool _UtilityBinDecHex_Action();
    bool _UtilityMRC3024_Action();

    bool handlesMenu(const QString &itemName) const { return mMenuHandlers.contains(itemName); }
    bool runMenuHandler(const QString &itemName);

    // "1.0.0": the version set once in the build (project VERSION).
    static QString ShortVersion();
    // The folder that holds the executable.
    static QString ExecutableFolder();

private:
    void AddMenuHandlers();
    // Start-up step 3: the first terminal window.
    void openFirstTerminal();

    QHash<QString, std::function<bool()>> mMenuHandlers;
};
