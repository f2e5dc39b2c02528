// Start-up order, the splash and the About window.

#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "app/Module1.h"
#include "base/Resources.h"
#include "app/ui/App.h"
#include "prefs/TerminalPreferClass.h"
#include "windows/shell/Window2.h"
#include "windows/terminal/TerminalWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Receives the addresses the program hands to the system.
class UrlSink : public QObject {
    Q_OBJECT
public:
    // Each address handed to open, in the order received; init empties it so a test sees only the
    // addresses its own clicks produced.
    QList<QUrl> urls;
public slots:
    // Registered under the name "open" in initTestCase, so QDesktopServices calls this slot for
    // https and mailto addresses instead of passing them to the system.
    void open(const QUrl &u) { urls << u; }
};

class TestShell : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void startupReadsPreferencesAfterSplash();
    void startupOnUnreadablePreferences_data();
    void startupOnUnreadablePreferences();
    void splashClosesItselfAndIgnoresClicks();
    void splashClosedEarlyLeavesNoTimer();
    void aboutClosesOnClickNotOnLink();
    void linkLabelsHover();
    void versionAndPictures();
    void missingPictureLeavesPlaceEmpty();

private:
    // Presses and releases the left button with no modifiers at p, by default near the widget's
    // top-left corner.
    static void clickAt(QWidget *w, QPoint p = QPoint(5, 5)) { QTest::mouseClick(w, Qt::LeftButton, {}, p); }
    // Made anew in init and dropped in cleanup, so every test function runs on its own fresh home
    // folder, where configPath gives the preferences location.
    std::unique_ptr<kt::test::FreshHome> mHome;
    UrlSink mSink;
};

void TestShell::initTestCase()
{
    // The handlers stay for the whole test case and are removed in cleanupTestCase; while they are
    // set, link clicks land in mSink.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &mSink, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mSink, "open");
    // Resources come from the source tree; missingPictureLeavesPlaceEmpty points this elsewhere
    // and sets it back at its end.
    kt::setResourcesFolderForTesting(kt::test::sourceResources());
}

void TestShell::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

void TestShell::init()
{
    mHome = std::make_unique<kt::test::FreshHome>();
    mSink.urls.clear();
}

void TestShell::cleanup()
{
    // Start-up may have opened the first terminal.
    kt::test::closeWindowsOf<kt::Window>(kt::test::Which::VisibleOnly);
    // A splash or About window still current here would carry into the next test, so its absence
    // is checked before the home folder goes.
    QVERIFY(!Window2::current());
    mHome.reset();
}

void TestShell::startupReadsPreferencesAfterSplash()
{
    const QString prefFile = mHome->configPath() + "/Varnel Utilities/KestroTerminal/KestroTerminal.Pref";
    App app;
    QVERIFY(Module1::gTw); // the controller link exists before any window
    QVERIFY(!Module1::gPref);

    // Each flag starts at the value the checks below reject, so a probe that never fires fails
    // them all.
    bool sawSplash = false, prefsDuringSplash = true, fileDuringSplash = true, quitOnCloseDuringSplash = true;
    QTimer probe;
    probe.setSingleShot(true);
    connect(&probe, &QTimer::timeout, this, [&] {
        Window2 *w = Window2::current();
        sawSplash = w && w->isVisible() && w->isWelcome();
        prefsDuringSplash = Module1::gPref != nullptr;
        fileDuringSplash = QFileInfo::exists(prefFile);
        quitOnCloseDuringSplash = QApplication::quitOnLastWindowClosed();
    });
    // The probe fires 700 ms in, while Event_Open is still running, and the event loop keeps
    // turning inside it; the splash must be up then, and the whole call must take at least 1400
    // ms.
    probe.start(700);
    QElapsedTimer t;
    t.start();
    app.Event_Open();
    const qint64 elapsed = t.elapsed();
    // Turned off so that closing windows in cleanup does not quit the application.
    QApplication::setQuitOnLastWindowClosed(false);

    QVERIFY(sawSplash);
    QVERIFY(!prefsDuringSplash);
    QVERIFY(!fileDuringSplash);
    QVERIFY(!quitOnCloseDuringSplash);
    QVERIFY2(elapsed >= 1400, qPrintable(QString::number(elapsed)));
    // After the splash: preferences made, file written with the defaults, line ends set.
    QVERIFY(Module1::gPref);
    QVERIFY(QFileInfo::exists(prefFile));
    QCOMPARE(Module1::gEOM, QByteArray("\r"));
    QCOMPARE(Module1::gEOW, QByteArray("\r\n"));
    // About after start-up is a fresh window in About mode.
    QTimer::singleShot(50, this, [] {
        Window2 *w = Window2::current();
        QVERIFY(w && !w->isWelcome());
        w->close();
    });
    QVERIFY(app._EditAboutKestroTerm_Action());
}

void TestShell::startupOnUnreadablePreferences_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("link to /dev/zero") << QStringLiteral("device link");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("file over the cap") << QStringLiteral("over the cap");
}

void TestShell::startupOnUnreadablePreferences()
{
    // What stands at the preferences file's place is not read: start-up goes
    // on to the first terminal on the defaults, and nothing rewrites it.
    QFETCH(QString, kind);
    const QString folder = mHome->configPath() + "/Varnel Utilities/KestroTerminal";
    const QString prefFile = folder + "/KestroTerminal.Pref";
    // Whatever stands at the file's place holds content that, if read, would give ConnectType 2
    // and WirelessWriteSize 9; the defaults 0 and 1 checked below show it was not read.
    QVERIFY(kt::test::makeUnreadable(prefFile, kind, "ConnectType\n2\nWirelessWriteSize\n9\n"));
    // Taken now and compared at the end, so any rewrite, replacement or removal of the path shows
    // up.
    const QString before = kt::test::describePath(prefFile);

    App app;
    {
        // Alive only during start-up; if it fires, start-up was stuck on the file, which the check
        // right after reports.
        kt::test::FifoWatchdog watchdog(prefFile, 15000);
        app.Event_Open();
        QVERIFY2(!watchdog.fired(), "start-up blocked on the preferences file");
    }
    QApplication::setQuitOnLastWindowClosed(false);

    int terminals = 0;
    // Only visible terminal windows count; exactly one shows start-up went on to the first
    // terminal despite the file.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TerminalWindow *>(w) && w->isVisible())
            ++terminals;
    QCOMPARE(terminals, 1);
    QVERIFY(Module1::gPref);
    QCOMPARE(Module1::gPref->mConnectType, 0);
    QCOMPARE(Module1::gPref->mWirelessWriteSize, 1);
    QCOMPARE(Module1::gEOM, QByteArray("\r"));

    // The rewrites of a run (the port-settings dialog's OK, the RBT-001
    // window's close) leave it alone too.
    Module1::gPref->mConnectType = 1;
    Module1::gPref->WriteData();
    Module1::gPref->SetPortInfo(SerialPortInfo());
    QCOMPARE(kt::test::describePath(prefFile), before);
    // No backup, temporary or other extra entry may be left beside it: the folder holds only the
    // original name.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList({"KestroTerminal.Pref"}));
}

void TestShell::splashClosesItselfAndIgnoresClicks()
{
    QPointer<Window2> w = Window2::instance();
    QVERIFY(!w->isVisible()); // made invisible, seen only when shown modally
    bool openAfterClick = false;
    // At 300 ms, while Welcome still runs: clicks on the background and on the picture must leave
    // the splash open, and the link click must reach mSink.
    QTimer::singleShot(300, this, [&] {
        clickAt(w->content(), QPoint(200, 140));
        clickAt(w->Canvas2());
        openAfterClick = w && w->isVisible() && !w->isClosed();
        // A link still opens its address in splash mode.
        clickAt(w->StaticText2());
    });
    // The lower bound in wall-clock time (a busy machine only makes it
    // longer), the upper one in the process's own time.
    kt::test::OwnClock t;
    w->Welcome();
    const qint64 elapsed = t.wallMs();
    const qint64 own = t.ownMs();
    QVERIFY(openAfterClick);
    QVERIFY2(elapsed >= 1450 && own < 3000, qPrintable(t.describe()));
    QCOMPARE(mSink.urls, QList<QUrl>{QUrl(Window2::webAddress())});
    // Polls until the window has been destroyed, which nulls the QPointer.
    QTRY_VERIFY(w.isNull());
}

void TestShell::splashClosedEarlyLeavesNoTimer()
{
    QPointer<Window2> w = Window2::instance();
    // Closed at 200 ms, long before the splash period ends; own time under 1000 ms then shows
    // Welcome returned on the close rather than waiting out its timer.
    QTimer::singleShot(200, this, [&] { w->close(); });
    kt::test::OwnClock t;
    w->Welcome();
    QVERIFY2(t.ownMs() < 1000, qPrintable(t.describe()));
    QTRY_VERIFY(w.isNull());
    // Past the splash period nothing fires on the closed window.
    kt::test::spin(1600);
    QVERIFY(!Window2::current());
}

void TestShell::aboutClosesOnClickNotOnLink()
{
    QPointer<Window2> w = Window2::instance();
    bool openAfterLinks = false;
    // Both link clicks must open their addresses and leave the window open; only the background
    // click closes it.
    QTimer::singleShot(100, this, [&] {
        clickAt(w->StaticText2());
        clickAt(w->StaticText3());
        openAfterLinks = w && !w->isClosed() && w->isVisible();
        clickAt(w->content(), QPoint(30, 120)); // the background
    });
    kt::test::OwnClock t;
    w->showModal();
    QVERIFY(openAfterLinks);
    QVERIFY2(t.ownMs() < 1400, qPrintable(t.describe()));
    // The order matches the clicks: web address first, then mail.
    QCOMPARE(mSink.urls, (QList<QUrl>{QUrl(Window2::webAddress()), QUrl(Window2::mailAddress())}));
    QVERIFY(Window2::mailAddress().startsWith(QLatin1String("mailto:")));
    QTRY_VERIFY(w.isNull());
}

void TestShell::linkLabelsHover()
{
    QPointer<Window2> w = Window2::instance();
    for (kt::Label *l : {w->StaticText2(), w->StaticText3()}) {
        QCOMPARE(l->TextColor(), QColor(Qt::black));
        QVERIFY(!l->Underline());
        // Sent straight to the label, so hover state changes without moving a real pointer; the
        // three points are the local, scene and global positions.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(l, &enter);
        QCOMPARE(l->TextColor(), QColor(0, 0, 255));
        QVERIFY(l->Underline());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(l, &leave);
        QCOMPARE(l->TextColor(), QColor(Qt::black));
        QVERIFY(!l->Underline());
    }
    w->close();
}

void TestShell::versionAndPictures()
{
    QPointer<Window2> w = Window2::instance();
    // KT_VERSION is a string macro fixed at build time; the label shows it after a leading v with
    // no blank.
    QCOMPARE(w->StaticText4()->Text(), QStringLiteral("v") + QStringLiteral(KT_VERSION));
    QVERIFY(!w->StaticText4()->Text().contains(QLatin1Char(' ')));
    QCOMPARE(w->Canvas1()->Backdrop().size(), QSize(64, 64));
    QCOMPARE(w->Canvas2()->Backdrop().size(), QSize(376, 72));
    QCOMPARE(w->windowTitle(), QStringLiteral("KestroTerminal"));
    QCOMPARE(w->content()->size(), QSize(460, 151));
    w->close();
}

void TestShell::missingPictureLeavesPlaceEmpty()
{
    // Only the 64-pixel icon is copied, so Logo.bmp is absent from this folder.
    QTemporaryDir empty;
    QVERIFY(
        QFile::copy(kt::test::sourceResources() + "/icn_KestroTerm_064.bmp", empty.path() + "/icn_KestroTerm_064.bmp"));
    kt::setResourcesFolderForTesting(empty.path());
    // Called once before the first instance made from the emptied folder; the later instance below
    // picks up the added Logo.bmp without another call.
    Window2::forgetPicturesForTesting();
    QPointer<Window2> w = Window2::instance();
    QVERIFY(w->Canvas2()->Backdrop().isNull()); // no Logo.bmp: an empty place
    QVERIFY(!w->Canvas1()->Backdrop().isNull());
    QVERIFY(w->StaticText4()->Text().startsWith(QLatin1Char('v')));
    w->close();
    // Delivers the pending deferred delete now, so the closed window is destroyed and the next
    // instance call makes a new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Once the file is there, the next window shows it.
    QVERIFY(QFile::copy(kt::test::sourceResources() + "/Logo.bmp", empty.path() + "/Logo.bmp"));
    w = Window2::instance();
    QCOMPARE(w->Canvas2()->Backdrop().size(), QSize(376, 72));
    w->close();
    // Points resources back at the source tree for the tests that run after this one.
    kt::setResourcesFolderForTesting(kt::test::sourceResources());
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
