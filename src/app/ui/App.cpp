#include "app/ui/App.h"

#include "controller/ControllerLink.h"
#include "app/Module1.h"
#include "app/ui/MenuBar1.h"
#include "prefs/TerminalPreferClass.h"
#include "windows/bluesmirf/BlueSMiRFWindow.h"
#include "windows/fb155/Fb155Win.h"
#include "windows/mrc/TestWindow.h"
#include "windows/rbt/RbtTermWindow.h"
#include "windows/shell/Window2.h"
#include "windows/terminal/TerminalServices.h"
#include "windows/terminal/TerminalWindow.h"

#include <QApplication>
#include <QWidget>

namespace {
App *gApp = nullptr;
}

App::App()
{
    gApp = this;
    MenuBar1::instance();
    AddMenuHandlers();
    // The terminals' openers of the utility windows they bind.
    TerminalUtility::registerShared<BlueSMiRFWindow>(TerminalUtility::BlueSMiRF);
    TerminalUtility::registerShared<Fb155Win>(TerminalUtility::Fb155);
    TerminalUtility::registerShared<RbtTermWindow>(TerminalUtility::Rbt);
    // The controller link lives from before the first terminal to the end of the run.
    if (!Module1::gTw)
        Module1::gTw = new ControllerLink(Module1::preferences);
    TestWindow::tellDropsWhileClosed(Module1::gTw, this);
}

App::~App()
{
    MenuBar1::release();
    Module1::Release();
    if (gApp == this)
        gApp = nullptr;
}

App *App::instance()
{
    return gApp;
}

void App::AddMenuHandlers()
{
    mMenuHandlers.insert(QStringLiteral("EditAboutKestroTerm"), [this] { return _EditAboutKestroTerm_Action(); });
    mMenuHandlers.insert(QStringLiteral("FileNew"), [this] { return _FileNew_Action(); });
    mMenuHandlers.insert(QStringLiteral("UtilityBinDecHex"), [this] { return _UtilityBinDecHex_Action(); });
    mMenuHandlers.insert(QStringLiteral("UtilityMRC3024"), [this] { return _UtilityMRC3024_Action(); });
}

bool App::runMenuHandler(const QString &itemName)
{
    const auto it = mMenuHandlers.constFind(itemName);
    return it != mMenuHandlers.constEnd() && it.value()();
}

QString App::ShortVersion()
{
    return QStringLiteral(KT_VERSION);
}

QString App::ExecutableFolder()
{
    return QCoreApplication::applicationDirPath();
}

void App::Event_Open()
{
    // The splash is the only window while it is up: its closing must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);
    Window2::instance()->Welcome();

    Module1::Init();

    openFirstTerminal();

    QApplication::setQuitOnLastWindowClosed(true);
    bool anyShown = false;
    for (QWidget *w : QApplication::topLevelWidgets())
        anyShown = anyShown || (w->isWindow() && w->isVisible());
    if (!anyShown)
        QCoreApplication::quit();
}

void App::openFirstTerminal()
{
    auto *terminal = new TerminalWindow;
    terminal->ShowKestroTerminal();
}

bool App::_EditAboutKestroTerm_Action()
{
    // The splash has closed by now, so this is a fresh window in About mode.
    Window2::instance()->showModal();
    return true;
}

bool App::_FileNew_Action()
{
    auto *terminal = new TerminalWindow;
    terminal->show();
    terminal->raise();
    terminal->activateWindow();
    return true;
}

bool App::_UtilityBinDecHex_Action()
{
    // The open converter comes to the front as it is; else a new, empty one.
    TerminalServices::showConverter();
    return true;
}

bool App::_UtilityMRC3024_Action()
{
    TerminalServices::showMrcWindow();
    return true;
}
