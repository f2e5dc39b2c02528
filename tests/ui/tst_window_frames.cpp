// Window frames over every window of the program: fixed-size windows offer
// no resizing (minimum and maximum size alike), the terminal keeps its
// minimum and has no maximize button, and every label and check box text
// fits its box at the layout's text size.
//
// A new window joins by one row in windows_data().
#include <QtTest>

#include "base/Resources.h"
#include "serial/SerialPorts.h"
#include "app/ui/MenuBar1.h"
#include "kit/Kit.h"
#include "support/TestSupport.h"
#include "support/ui/WindowChecks.h"
#include "support/ui/WindowTests.h"
#include "windows/bluesmirf/BlueSMiRFWindow.h"
#include "windows/converter/BinDecHexWin.h"
#include "windows/fb155/Fb155Win.h"
#include "windows/mrc/TestWindow.h"
#include "windows/rbt/RbtTermWindow.h"
#include "windows/shell/PortSettingWindow.h"
#include "windows/shell/Window2.h"
#include "windows/terminal/TerminalWindow.h"

#include <QStyle>
#include <QStyleOptionButton>
#include <functional>
#include <memory>

namespace {

using Maker = std::function<kt::Window *()>;

// Returns the height the menu bar adds above the content. This is zero when there is no menu
// widget or it would stay hidden, otherwise the bar's size-hint height. Fixed sizes are then
// checked as content plus this height.
int menuBarHeight(const QMainWindow *w)
{
    const QWidget *bar = w->menuWidget();
    return bar && bar->isVisibleTo(w) ? bar->sizeHint().height() : 0;
}

} // namespace

// Registers the maker type with the meta-type system so the data table can store it and QFETCH can
// read it back.
Q_DECLARE_METATYPE(Maker)

class TestWindowFrames : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void windows_data();
    void windows();
    void terminalMinimumAndNoMaximize();
    void checkFindsAClippedText();

private:
    // Program-wide state built once for every test function and reset last in cleanupTestCase.
    std::unique_ptr<kt::test::ProgramGlobals> mGlobals;
};

void TestWindowFrames::initTestCase()
{
    // Set up once before any row runs. cleanupTestCase undoes the ports, menu bar and globals in
    // the reverse order.
    mGlobals = std::make_unique<kt::test::ProgramGlobals>(kt::test::ProgramGlobals::WithoutApp);
    kt::setResourcesFolderForTesting(kt::test::sourceResources());
    MenuBar1::instance(); // document windows get the shared menu bar
    // A single test port backed by /dev/null, so windows that list ports get one entry without
    // real hardware.
    SerialPorts::setPortsForTesting({SerialPorts::testPort(QStringLiteral("ttyUSB0"), QStringLiteral("/dev/null"))});
}

void TestWindowFrames::cleanupTestCase()
{
    SerialPorts::clearPortsForTesting();
    MenuBar1::release();
    mGlobals.reset();
}

void TestWindowFrames::windows_data()
{
    // Each row gives a maker that returns the window, whether it must be fixed-size, and the
    // expected content size in pixels.
    QTest::addColumn<Maker>("make");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<QSize>("content");
    // The terminal is built new for its row, while the other windows come from their instance()
    // accessors.
    QTest::newRow("terminal") << Maker([] { return new TerminalWindow; }) << false << QSize(480, 525);
    QTest::newRow("converter") << Maker([] { return BinDecHexWin::instance(); }) << true << QSize(462, 276);
    QTest::newRow("About") << Maker([] { return Window2::instance(); }) << true << QSize(460, 151);
    QTest::newRow("port settings") << Maker([] { return PortSettingWindow::instance(); }) << true << QSize(360, 180);
    QTest::newRow("MR-C3024") << Maker([] { return TestWindow::instance(); }) << false << QSize(700, 364);
    QTest::newRow("RBT-001") << Maker([] { return RbtTermWindow::instance(); }) << false << QSize(760, 580);
    QTest::newRow("BlueSMiRF") << Maker([] { return BlueSMiRFWindow::instance(); }) << true << QSize(660, 587);
    QTest::newRow("FB155BC") << Maker([] { return Fb155Win::instance(); }) << true << QSize(780, 549);
}

void TestWindowFrames::windows()
{
    QFETCH(Maker, make);
    QFETCH(bool, fixed);
    QFETCH(QSize, content);
    // QPointer becomes null if the window is deleted, so QVERIFY(w) also catches a maker that
    // returns null.
    QPointer<kt::Window> w = make();
    QVERIFY(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Content size leaves out the menu bar. For example, the converter's content is 462x276, so
    // with a visible bar of height h its minimum and maximum must both be 462x(276+h).
    QCOMPARE(w->content()->size(), content);
    if (fixed) {
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QCOMPARE(w->minimumSize(), content + QSize(0, menuBarHeight(w)));
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    } else {
        // Resizable windows only need distinct limits; their actual bounds are not pinned here.
        QVERIFY(w->minimumSize() != w->maximumSize());
    }
    // clippedTexts returns one entry per control whose text does not fit. On failure they are
    // joined one per line into the message.
    const QStringList clipped = kt::test::clippedTexts(w);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    w->close();
    // Delivers pending deferred deletes now, so anything scheduled for deletion by the close is
    // gone before the next row starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestWindowFrames::terminalMinimumAndNoMaximize()
{
    QPointer<TerminalWindow> t = new TerminalWindow;
    QVERIFY(QTest::qWaitForWindowExposed(t));
    // Measured after exposure, since menuBarHeight counts the bar only when it would be visible.
    const int bar = menuBarHeight(t);
    QVERIFY(!(t->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(t->windowFlags() & Qt::WindowMinimizeButtonHint);
    // The minimum is 350x350 of content plus the bar. For example, a 22-pixel bar gives 350x372.
    QCOMPARE(t->minimumSize(), QSize(350, 350 + bar));
    // The maximum width is left practically unbounded, so the window still resizes even without a
    // maximize button.
    QVERIFY(t->maximumWidth() >= 32000);
    // Asking for less than the minimum is clamped, so the content stays at 350x350.
    t->resize(100, 100);
    QCOMPARE(t->content()->size(), QSize(350, 350));
    t->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestWindowFrames::checkFindsAClippedText()
{
    // The check itself: a text one pixel too wide for its box is reported,
    // for a label, a check box, push and bevel buttons and a popup.
    kt::Window w;
    // Each control gets an object name, a rectangle in window coordinates, a lock setting and a
    // text size.
    w.applyLayout({.title = QStringLiteral("Check"), .width = 300, .height = 100});
    auto *label = w.add<kt::Label>(QStringLiteral("LabelST"), {10, 10, 100, 20}, kt::lock::None, 11);
    label->setText(QStringLiteral("Serial Port: "));
    auto *box = w.add<kt::CheckBox>(QStringLiteral("BoxCB"), {10, 40, 200, 20}, kt::lock::None, 11);
    box->setCaption(QStringLiteral("Don't disconnect automatically."));
    auto *wrap = w.add<kt::Label>(QStringLiteral("WrapST"), {10, 70, 120, 30}, kt::lock::None, 10);
    wrap->setWordWrap(true);
    wrap->setText(QStringLiteral("(Service Name, Service Class)"));
    auto *base = w.add<kt::BevelButton>(QStringLiteral("BaseBB"), {10, 110, 32, 22}, kt::lock::None, 11);
    base->setCaption(QStringLiteral("Dec"));
    base->AddRow(QStringLiteral("Hex"));
    auto *popup = w.add<kt::PopupMenu>(QStringLiteral("LetterPM"), {50, 110, 100, 20}, kt::lock::None, 11);
    popup->AddRow(QStringLiteral("A: Authentication."));
    popup->setDesignListIndex(0);
    auto *push = w.add<kt::PushButton>(QStringLiteral("SendPB"), {160, 110, 90, 20}, kt::lock::None, 12);
    push->setCaption(QStringLiteral("Send Data"));
    w.finishCreation();
    // With the first rectangles everything fits, so nothing must be reported before the controls
    // are narrowed.
    QVERIFY(kt::test::clippedTexts(&w).isEmpty());

    // A label needs exactly its text's advance width, so one pixel less must be reported.
    const int labelNeeds = label->fontMetrics().horizontalAdvance(label->text());
    w.setControlRect(label, {10, 10, labelNeeds - 1, 20});
    QStyleOptionButton opt;
    opt.initFrom(box);
    opt.rect = QRect(0, 0, 200, 20);
    // The part of the check box not given to its text is the full 200 px minus the style's
    // contents rectangle at that width. For example, a 180 px contents rectangle gives 20, and the
    // box becomes 20 + text width - 1.
    const int indicator = 200 - box->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, box).width();
    const int boxNeeds = box->fontMetrics().horizontalAdvance(box->Caption());
    w.setControlRect(box, {10, 40, indicator + boxNeeds - 1, 20});
    w.setControlRect(wrap, {10, 70, 60, 12}); // three lines in the height of one
    // The bevel button shrinks from 32 to 26 px, the popup from 100 to 90 and the push button from
    // 90 to 40.
    w.setControlRect(base, {10, 110, 26, 22});
    w.setControlRect(popup, {50, 110, 90, 20});
    w.setControlRect(push, {160, 110, 40, 20});
    const QStringList clipped = kt::test::clippedTexts(&w);
    // Exactly six reports are expected. The expected order differs from the order of adding
    // (WrapST before BoxCB, SendPB before LetterPM), so these indices depend on the order in which
    // clippedTexts reports controls.
    QVERIFY2(clipped.size() == 6, qPrintable(clipped.join(QLatin1Char('\n'))));
    QVERIFY(clipped.at(0).startsWith(QLatin1String("LabelST \"Serial Port: \"")));
    QVERIFY(clipped.at(1).startsWith(QLatin1String("WrapST ")));
    QVERIFY(clipped.at(2).startsWith(QLatin1String("BoxCB \"Don't disconnect automatically.\"")));
    QVERIFY(clipped.at(3).startsWith(QLatin1String("BaseBB \"Dec\"")));
    QVERIFY(clipped.at(4).startsWith(QLatin1String("SendPB \"Send Data\"")));
    QVERIFY(clipped.at(5).startsWith(QLatin1String("LetterPM \"A: Authentication.\"")));
}

QTEST_MAIN(TestWindowFrames)
#include "tst_window_frames.moc"
