// The BlueSMiRF panel: its controls in creation order with their places,
// captions, help tags, popup rows and start values; the exact line every
// button sends and echoes (the device on a pseudo-terminal receives it); the
// binding to terminals, the panel outliving its terminal, the control arrays
// and the contextual Edit menu.
#include <QtTest>

#include <QAccessible>
#include <QMenu>
#include <QRawFont>
#include <QPointer>
#include <memory>

#include "app/Module1.h"
#include "serial/SerialPorts.h"
#include "app/ui/App.h"
#include "app/ui/MenuBar1.h"
#include "kit/Kit.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "windows/bluesmirf/BlueSMiRFWindow.h"
#include "windows/terminal/TerminalWindow.h"

using kt::test::PtyPair;
using kt::test::TerminalsCloseFirst;
using kt::test::closeTerminals;
using kt::test::closeWindow;
using kt::test::connectedTerminal;

namespace {

const QString kAmp = QStringLiteral("\uFF06"); // the full-width ampersand of two captions

// name is the objectName. index is the control-array index, or -1 for a single control.
struct Place {
    const char *name;
    int index;
    QRect rect; // empty: not checked here
};

// Every control, in the order it is made (its tab order), with its place.
const Place kPlaces[] = {
    {"SendEF", -1, {20, 545, 533, 22}},
    {"SendPB", -1, {560, 545, 80, 20}},
    {"ActBB", 0, {20, 32, 50, 20}},
    {"ActBB", 1, {75, 32, 50, 20}},
    {"SetBB", 0, {20, 222, 50, 20}},
    {"SetBB", 1, {20, 247, 50, 20}},
    {"SetBB", 2, {20, 272, 50, 20}},
    {"SetBB", 3, {20, 297, 50, 20}},
    {"SetBB", 4, {20, 322, 50, 20}},
    {"SetEF", 3, {75, 297, 100, 20}},
    {"SetEF", 4, {75, 322, 100, 20}},
    {"SetBB", 5, {20, 347, 50, 20}},
    {"SetBB", 6, {20, 372, 50, 20}},
    {"SetBB", 7, {20, 397, 50, 20}},
    {"SetBB", 8, {20, 422, 50, 20}},
    {"SetEF", 7, {75, 397, 100, 20}},
    {"SetEF", 8, {75, 422, 100, 20}},
    {"SetCmdPM", 0, {75, 222, 100, 20}},
    {"SetCmdPM", 1, {75, 247, 100, 20}},
    {"SetCmdPM", 2, {75, 272, 100, 20}},
    {"SetCmdPM", 5, {75, 347, 100, 20}},
    {"SetCmdPM", 6, {75, 372, 100, 20}},
    {"SetBB", 9, {20, 447, 50, 20}},
    {"SetCmdPM", 9, {75, 447, 100, 20}},
    {"SetBB", 10, {20, 472, 50, 20}},
    {"SetCmdPM", 10, {75, 471, 100, 20}},
    {"SetBB", 11, {20, 497, 50, 20}},
    {"SetEF", 11, {75, 497, 100, 20}},
    {"SetBB", 12, {198, 222, 50, 20}},
    {"SetEF", 12, {253, 222, 100, 20}},
    {"SetBB", 13, {198, 247, 50, 20}},
    {"SetEF", 13, {253, 247, 100, 20}},
    {"SetBB", 14, {198, 272, 50, 20}},
    {"SetEF", 14, {253, 272, 100, 20}},
    {"SetBB", 15, {198, 297, 50, 20}},
    {"SetEF", 15, {253, 297, 100, 20}},
    {"SetBB", 16, {198, 322, 50, 20}},
    {"SetEF", 16, {253, 322, 75, 20}},
    {"SetBB", 17, {198, 347, 50, 20}},
    {"SetCmdPM", 17, {253, 347, 100, 20}},
    {"SetBB", 18, {198, 372, 50, 20}},
    {"SetEF", 18, {253, 372, 100, 20}},
    {"SetBB", 19, {198, 397, 50, 20}},
    {"SetCmdPM", 19, {253, 397, 100, 20}},
    {"SetBB", 20, {198, 422, 50, 20}},
    {"SetEF", 20, {253, 422, 100, 20}},
    {"PopupMenu10", -1, {360, 271, 20, 20}},
    {"PopupMenu11", -1, {336, 322, 20, 20}},
    {"SetBB", 21, {198, 447, 50, 20}},
    {"SetCmdPM", 21, {253, 447, 100, 20}},
    {"SetBB", 22, {198, 472, 50, 20}},
    {"SetEF", 22, {253, 472, 100, 20}},
    {"GetBB", 0, {408, 33, 50, 20}},
    {"StaticText1", -1, {408, 57, 230, 30}},
    {"GetBB", 1, {408, 94, 50, 20}},
    {"StaticText2", -1, {408, 118, 230, 30}},
    {"GetBB", 2, {408, 155, 50, 20}},
    {"StaticText3", -1, {408, 179, 230, 30}},
    {"GetBB", 3, {408, 216, 50, 20}},
    {"StaticText4", -1, {408, 240, 230, 30}},
    {"StaticText5", -1, {20, 200, 115, 20}},
    {"StaticText6", -1, {408, 10, 114, 20}},
    {"GetBB", 4, {408, 305, 50, 20}},
    {"PopupMenu13", -1, {464, 305, 100, 20}},
    {"GetBB", 5, {408, 330, 50, 20}},
    {"GetBB", 6, {464, 330, 50, 20}},
    {"GetBB", 7, {520, 330, 50, 20}},
    {"GetBB", 8, {576, 330, 50, 20}},
    {"StaticText7", -1, {408, 385, 138, 20}},
    {"ChgBB", -1, {408, 410, 50, 20}},
    {"ChgPM", 0, {462, 410, 80, 20}},
    {"ChgPM", 1, {546, 410, 90, 20}},
    {"StaticText8", -1, {20, 10, 133, 20}},
    {"ActBB", 15, {198, 132, 50, 20}},
    {"ActEF", 15, {253, 132, 100, 20}},
    {"ActBB", 16, {198, 157, 50, 20}},
    {"ActEF", 16, {253, 157, 100, 20}},
    {"ActBB", 6, {20, 82, 50, 20}},
    {"ActBB", 11, {198, 32, 50, 20}},
    {"ActEF", 11, {253, 32, 100, 20}},
    {"ActBB", 12, {198, 57, 50, 20}},
    {"ActEF", 12, {253, 57, 100, 20}},
    {"ActBB", 13, {198, 82, 50, 20}},
    {"ActEF", 13, {253, 82, 100, 20}},
    {"ActBB", 14, {198, 108, 50, 20}},
    {"ActEF", 14, {253, 108, 100, 20}},
    {"ActBB", 8, {130, 82, 50, 20}},
    {"ActBB", 2, {130, 32, 50, 20}},
    {"ActBB", 9, {20, 107, 50, 20}},
    {"ActBB", 3, {20, 57, 50, 20}},
    {"BevelButton47", -1, {}},
    {"ActBB", 4, {75, 57, 50, 20}},
    {"ActBB", 5, {130, 57, 50, 20}},
    {"ActBB", 7, {75, 82, 50, 20}},
    {"ActBB", 10, {20, 132, 50, 20}},
    {"AcPPM", -1, {75, 107, 100, 20}},
    {"AcTPM", -1, {75, 132, 100, 20}},
    {"Separator1", -1, {0, 185, 390, 5}},
    {"Separator2", -1, {390, 0, 4, 530}},
    {"Separator3", -1, {393, 370, 260, 3}},
    {"Separator4", -1, {-1, 530, 660, 3}},
};

// Builds "Name[i]" from the objectName and the ktIndex dynamic property, or the bare name when the
// property is unset. It yields the same strings as key(const Place &), so the two can be compared
// as lists.
QString key(const QWidget *w)
{
    const QVariant index = w->property("ktIndex");
    return w->objectName() + (index.isValid() ? QStringLiteral("[%1]").arg(index.toInt()) : QString());
}

// Example: {"SetEF", 3} gives "SetEF[3]", and {"SendPB", -1} gives "SendPB". Any negative index
// gives the bare name.
QString key(const Place &p)
{
    return QString::fromLatin1(p.name) + (p.index >= 0 ? QStringLiteral("[%1]").arg(p.index) : QString());
}

// "ChgPM/0=19.2": a row chosen (popup) or a text typed (field) before the press.
void applySetting(BlueSMiRFWindow *w, const QString &setting)
{
    // Only the first "=" splits the setting, so the value may itself hold "=". "SetEF/3=" gives an
    // empty value, which empties the field.
    const qsizetype eq = setting.indexOf(QLatin1Char('='));
    const QString target = setting.left(eq);
    const QString value = setting.mid(eq + 1);
    const QStringList parts = target.split(QLatin1Char('/'));
    // For "ChgPM/0=19.2" the parts are ["ChgPM", "0"], so the lookup is control("ChgPM", 0). For
    // "SendEF=AT" there is no "/" and the index is -1.
    QWidget *c = w->control(parts.at(0), parts.size() > 1 ? parts.at(1).toInt() : -1);
    QVERIFY2(c, qPrintable(target));
    if (auto *pm = qobject_cast<kt::PopupMenu *>(c)) {
        // The row is matched by its whole text, so a setting must spell the row exactly, e.g. "0:
        // disable" and not "0".
        const int row = pm->findText(value, Qt::MatchExactly);
        QVERIFY2(row >= 0, qPrintable(setting));
        pm->setListIndex(row);
    } else if (auto *f = qobject_cast<kt::TextField *>(c)) {
        // Text fields take the value as given, blanks included.
        f->setText(value);
    } else {
        QFAIL(qPrintable(setting));
    }
}

// Returns null both when no control has that name and index and when the control is not a button;
// callers check for null.
QAbstractButton *button(BlueSMiRFWindow *w, const QString &name, int index)
{
    return qobject_cast<QAbstractButton *>(w->control(name, index));
}

} // namespace

// Each slot opens its own panel through instance() or a terminal's button. cleanup() then closes
// that panel and every terminal, so no later slot inherits a bound or changed panel.
class TestBlueSMiRF : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void frameAndCreationOrder();
    void captionsAndHelpTags_data();
    void captionsAndHelpTags();
    void popupRowsAndStartRows_data();
    void popupRowsAndStartRows();
    void startTextsAndLooks();
    void textsFitTheirBoxes();
    void ampersandCaptionsShowAnAmpersand_data();
    void ampersandCaptionsShowAnAmpersand();

    void everyButtonSendsItsLine_data();
    void everyButtonSendsItsLine();
    void commandModeSessionByMouse();
    void sendButtonFollowsTheFreeText();
    void disconnectedTerminalEchoesOnly();
    void echoGoesWithTheNextData();

    void openersBindAndTakeOver();
    void reopenedPanelHasDesignValues();
    void accessorDoesNotShowOrRaise();
    void panelOutlivesItsTerminal();

    void controlArraysHaveTheirMembers();
    void contextClickShowsEditMenu();

private:
    // This lives from initTestCase to cleanupTestCase and holds the App, which binds the panel to
    // the terminals.
    std::unique_ptr<kt::test::ProgramGlobals> mGlobals;
};

void TestBlueSMiRF::initTestCase()
{
    // The application object registers the panel with the terminals.
    mGlobals = std::make_unique<kt::test::ProgramGlobals>(kt::test::ProgramGlobals::WithApp);
    // Starts with no ports, so a terminal made without connectedTerminal has nothing to connect
    // to.
    SerialPorts::setPortsForTesting({});
}

void TestBlueSMiRF::cleanupTestCase()
{
    SerialPorts::clearPortsForTesting();
    mGlobals.reset();
}

void TestBlueSMiRF::cleanup()
{
    // current() is null when the slot left no panel. closeWindow then only flushes deletions.
    closeWindow(BlueSMiRFWindow::current());
    closeTerminals();
    // Terminals close through deleteLater, so this flush lets them and their ports go before the
    // next slot starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // connectedTerminal replaces the port list, so it is emptied again for the next slot.
    SerialPorts::setPortsForTesting({});
}

// --- the window as it opens ---------------------------------------------------------

void TestBlueSMiRF::frameAndCreationOrder()
{
    // No panel is open after cleanup(), so this call makes one and shows it.
    BlueSMiRFWindow *w = BlueSMiRFWindow::instance();
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("BlueSMiRF Util"));
    // The minimum and maximum sizes both equal the size, which fixes the content at 660 by 587.
    // The maximize button is also checked to be absent.
    QCOMPARE(w->content()->size(), QSize(660, 587));
    QCOMPARE(w->content()->minimumSize(), QSize(660, 587));
    QCOMPARE(w->content()->maximumSize(), QSize(660, 587));
    QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));

    // The controls, in creation order, at their places.
    QStringList made;
    // Only named direct children count, taken in child-list order. Adding, dropping or reordering
    // a control changes this list and fails the comparison with kPlaces.
    for (QObject *o : w->content()->children())
        if (auto *c = qobject_cast<QWidget *>(o); c && !c->objectName().isEmpty())
            made << key(c);
    QStringList expected;
    for (const Place &p : kPlaces)
        expected << key(p);
    QCOMPARE(made, expected);
    for (const Place &p : kPlaces) {
        QWidget *c = w->control(QString::fromLatin1(p.name), p.index);
        QVERIFY2(c, qPrintable(key(p)));
        // A default-constructed QRect is null; only BevelButton47 has one.
        if (p.rect.isNull())
            continue;
        if (qobject_cast<kt::Label *>(c) && !qobject_cast<kt::Label *>(c)->wordWrap()) {
            // A heading's box grows to the right when the machine's font is
            // wider than the one the layout was drawn for.
            QVERIFY2(c->pos() == p.rect.topLeft() && c->height() == p.rect.height(), qPrintable(key(p)));
            // right() is x + width - 1, so a heading may widen only while its last pixel stays
            // inside the window's 660 columns.
            QVERIFY2(c->width() >= p.rect.width() && c->geometry().right() < 660, qPrintable(key(p)));
        } else {
            QVERIFY2(c->geometry() == p.rect, qPrintable(key(p)));
        }
    }
    // The spare "Q" button lies outside the window's area and does nothing.
    QWidget *q = w->BevelButton47();
    QCOMPARE(w->BevelButton47()->Caption(), QStringLiteral("Q"));
    // The button exists and has its caption, but lies wholly outside the content rectangle.
    QVERIFY(!w->content()->rect().intersects(q->geometry()));

    // Tab order is creation order: the controls that take the focus follow
    // one another in the chain as they were made (bevel buttons take none).
    QStringList focusable;
    for (const QString &k : expected) {
        // Keys in kPlaces are unique, and expected was built from kPlaces, so exactly one Place
        // matches and p is never null.
        const Place *p = nullptr;
        for (const Place &pl : kPlaces)
            if (key(pl) == k)
                p = &pl;
        QWidget *c = w->control(QString::fromLatin1(p->name), p->index);
        // StrongFocus includes TabFocus, while NoFocus, which bevel buttons have, does not.
        if (c->focusPolicy() & Qt::TabFocus)
            focusable << k;
    }
    QVERIFY(focusable.contains(QStringLiteral("SendEF")));
    QVERIFY(!focusable.contains(QStringLiteral("ActBB[0]")));
    QStringList chain;
    QWidget *c = w->SendEF();
    // The focus chain is circular, so walking from SendEF always returns to it. Widgets that are
    // not direct children of the content, or that take no tab focus, are skipped. Because SendEF
    // is first in kPlaces, the two lists start at the same control.
    do {
        if (c->parentWidget() == w->content() && (c->focusPolicy() & Qt::TabFocus))
            chain << key(c);
        c = c->nextInFocusChain();
    } while (c != w->SendEF());
    QCOMPARE(chain, focusable);
    // The argument fields of the action panel follow in the order 15, 16, 11, 12, 13, 14.
    QStringList argFields;
    for (const QString &k : chain)
        if (k.startsWith(QLatin1String("ActEF")))
            argFields << k;
    // These fields are created after ActBB[15], ActBB[16] and then ActBB[11] to [14], as in
    // kPlaces, so tab order follows that order rather than the index.
    QCOMPARE(argFields, (QStringList{"ActEF[15]", "ActEF[16]", "ActEF[11]", "ActEF[12]", "ActEF[13]", "ActEF[14]"}));
}

void TestBlueSMiRF::captionsAndHelpTags_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("helpTag");
    const QString nonDisc = QStringLiteral("Causes device to be non-discoverable and non-connectable (temporarily)");
    const QString kill = QStringLiteral("Kill (disconnect)");
    const QString inquiry = QStringLiteral("Performs an inquiry scan");
    const QString ext = QStringLiteral("Display extended settings");
    // Rows get names such as "ActBB 4". The const char* captions convert to QString implicitly.
    auto row = [](const char *name, int index, const QString &caption, const QString &tag) {
        QTest::addRow("%s %d", name, index) << QString::fromLatin1(name) << index << caption << tag;
    };
    row("ActBB", 0, "$$$", "Enter Command mode");
    row("ActBB", 1, "---", "Exit Command mode");
    row("ActBB", 2, "K", kill);
    row("ActBB", 3, "Q", nonDisc);
    row("ActBB", 4, kAmp, nonDisc);
    row("ActBB", 5, "Z", nonDisc);
    row("ActBB", 6, "F,1", "Go to FAST data mode, ends configuration immediately");
    // The help tag ends in a carriage return and must match exactly.
    row("ActBB", 7, "R,1", "Forces a complete reboot of the device (similar to a power cycle) \r");
    row("ActBB", 8, "H", "Help");
    row("ActBB", 9, "P,", kill);
    row("ActBB", 10, "T,", kill);
    row("ActBB", 11, "I", inquiry);
    row("ActBB", 12, "IN", inquiry);
    row("ActBB", 13, "IR", inquiry);
    row("ActBB", 14, "IS", inquiry);
    row("ActBB", 15, "C{,", "Connect");
    row("ActBB", 16, "CT", "Connect with TIMER");
    row("SetBB", 0, "S7,", "7 bit data mode");
    row("SetBB", 1, "SA,", "Authentication");
    row("SetBB", 2, "SB,", "Send BREAK");
    row("SetBB", 3, "SC,", "Service Class (hex word)");
    row("SetBB", 4, "SD,", "Device Class (hex word)");
    row("SetBB", 5, "SE,", "Encription");
    row("SetBB", 6, "SF,", "Set Factory Defaults");
    row("SetBB", 7, "SI,", "Inquiry Scan Window. (hex word, min=0012, max=1000, default=0200)");
    row("SetBB", 8, "SJ,", "Page Scan Window. (hex word, min=0012, max=1000, default=0200)");
    row("SetBB", 9, "SL,", "Parity");
    row("SetBB", 10, "SM,", "Mode");
    row("SetBB", 11, "SN,", "Friendly Name of the device. (max=16 characters)");
    row("SetBB", 12, "SO,", "Extended Status String (max=8 characters)");
    row("SetBB", 13, "SP,", "Security Pin code. (max=16 charchters)");
    row("SetBB", 14, "SR,", "Remote Address. (6bytes)");
    row("SetBB", 15, "SS,", "Service Name (1 to 16 charcters)");
    row("SetBB", 16, "ST,",
        "Config Timer (0=no remote config, 1-252=Seconds, 253=Local only, 254=REMOTE only, 255=Local/Remote , default=60)");
    row("SetBB", 17, "SU,", "Baudrate");
    row("SetBB", 18, "SW,", "Enable low power SNIFF mode. (default=0 :disabled, 0050 * 0.625 = 50 millisec)");
    row("SetBB", 19, "SX,", "Bonding enabled");
    row("SetBB", 20, "SZ,", "Raw Baudrate (decimal, Baudrate * 0.004096)");
    row("SetBB", 21, "S~,", "Profile to use");
    row("SetBB", 22, "S$,", "Configuration detect");
    row("GetBB", 0, "D", "Display basic settings");
    row("GetBB", 1, "E", ext);
    // An empty expected tag means the control has no tool tip at all.
    row("GetBB", 2, "M", "");
    row("GetBB", 3, "O", ext);
    row("GetBB", 4, "G", ext);
    row("GetBB", 5, "GB", "Bluetooth address");
    row("GetBB", 6, "GK", "Current connection status. (1=connected or 0)");
    row("GetBB", 7, QStringLiteral("G") + kAmp, "PIO Pins");
    row("GetBB", 8, "V", "Software release version");
    row("ChgBB", -1, "U,", "Temporary Uart Change");
    row("BevelButton47", -1, "Q", "");
    row("SendPB", -1, "Send", "");
}

void TestBlueSMiRF::captionsAndHelpTags()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QString, caption);
    QFETCH(QString, helpTag);
    BlueSMiRFWindow *w = BlueSMiRFWindow::instance();
    QWidget *c = w->control(name, index);
    QVERIFY(c);
    // Every bevel button of the panel is a plain, uncheckable button with no menu and no focus.
    // The else branch is reached only by SendPB, the one push button in the rows.
    if (auto *bb = qobject_cast<kt::BevelButton *>(c)) {
        QCOMPARE(bb->Caption(), caption);
        QVERIFY(bb->focusPolicy() == Qt::NoFocus);
        QVERIFY(!bb->isCheckable());
        QVERIFY(!bb->HasMenu());
    } else {
        QCOMPARE(qobject_cast<kt::PushButton *>(c)->Caption(), caption);
    }
    QCOMPARE(c->toolTip(), helpTag);
}

void TestBlueSMiRF::popupRowsAndStartRows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("startRow");
    // Rows shared by several popups. The start row is an index into the list, e.g. 1 selects "1:
    // enable".
    const QStringList onOff{"0: disable", "1: enable"};
    const QStringList baud{"1200", "2400", "4800", "9600", "19.2", "38.4", "57.6", "115K", "230K", "460K", "921K"};
    const QStringList parity{"N: None", "E: Even", "O: Odd"};
    auto row = [](const char *name, int index, const QStringList &rows, int start) {
        QTest::addRow("%s %d", name, index) << QString::fromLatin1(name) << index << rows << start;
    };
    // These five on/off popups all start on "1: enable".
    for (int i : {0, 1, 5, 6, 19})
        row("SetCmdPM", i, onOff, 1);
    row("SetCmdPM", 2, {"1: 37ms", "2: 18.5ms", "3: 12ms", "4: 9ms", "5: 7ms", "6: 6ms"}, 1);
    row("SetCmdPM", 9, parity, 0);
    row("SetCmdPM", 10, {"0: slave", "1: master", "2: trigger", "3: auto"}, 0);
    row("SetCmdPM", 17, baud, 0);
    row("SetCmdPM", 21, {"0: SPP", "1: DUNDCE", "2: DUN DTE", "3: MDM"}, 1);
    row("PopupMenu10", -1, {"Z: Erase any stored address", "I: Write the last address"}, 0);
    row("PopupMenu11", -1, {"60: default", "253: Local only", "254: REMOTE only", "255: Local/Remote"}, 0);
    // Stored with a line end after its last row: exactly these 23 rows, no empty 24th.
    row("PopupMenu13", -1,
        {"7: 7 bit data mode.",
         "A: Authentication.",
         "B: Send BREAK..",
         "C: Service Class.",
         "D: Device Class.",
         "E: Encription.",
         "F: Set Factory Defaults.",
         "I: Inquiry Scan Window.",
         "J: Page Scan Window.",
         "L: Parity.",
         "M: Mode.",
         "N: Friendly Name of the device.",
         "O: Extended Status String.",
         "P: Security Pin code.",
         "R: Remote Address.",
         "S: Service Name.",
         "T: Config Timer.",
         "U: Baudrate.",
         "W: Enable low power SNIFF mode.",
         "X: Bonding enabled.",
         "Z: Raw Baudrate.",
         "~: Profile to use.",
         "$: Configuration detect."},
        1);
    row("ChgPM", 0, baud, 0);
    row("ChgPM", 1, parity, 0);
    row("AcPPM", -1, {"CRLF", "CR", "LF"}, 0);
    row("AcTPM", -1, onOff, 1);
}

void TestBlueSMiRF::popupRowsAndStartRows()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QStringList, rows);
    QFETCH(int, startRow);
    // controlAs returns null when the control is missing or is not a PopupMenu.
    auto *pm = BlueSMiRFWindow::instance()->controlAs<kt::PopupMenu>(name, index);
    QVERIFY(pm);
    QStringList shown;
    // The rows are read back one by one through ListCount and List, so a trailing empty row would
    // show up as an extra entry.
    for (int r = 0; r < pm->ListCount(); ++r)
        shown << pm->List(r);
    QCOMPARE(shown, rows);
    QCOMPARE(pm->ListIndex(), startRow);
    // Every popup uses text size 11 and has no help tag.
    QCOMPARE(kt::textSize(pm), 11);
    QVERIFY(pm->toolTip().isEmpty());
}

void TestBlueSMiRF::startTextsAndLooks()
{
    BlueSMiRFWindow *w = BlueSMiRFWindow::instance();
    // The start texts of the SetEF fields; the lines in everyButtonSendsItsLine's "start values"
    // rows carry these same texts.
    const QList<QPair<int, QString>> setTexts{
        {3, "0002"},          {4, "8040"},  {7, "0200"}, {8, "0200"},  {11, "ABCDE"},   {12, "ESC%"}, {13, "9375"},
        {14, "112233445566"}, {15, "Name"}, {16, "255"}, {18, "0005"}, {20, "39.3216"}, {22, "$$$"}};
    for (const auto &[i, text] : setTexts) {
        QCOMPARE(w->SetEF(i)->Text(), text);
        QCOMPARE(kt::textSize(w->SetEF(i)), 11);
    }
    // The action argument fields, 11 to 16, all start empty.
    for (int i = 11; i <= 16; ++i) {
        QVERIFY(w->ActEF(i)->Text().isEmpty());
        QCOMPARE(kt::textSize(w->ActEF(i)), 11);
    }
    // No field of the panel limits its length.
    const QString longText(40000, QLatin1Char('x'));
    w->SetEF(11)->setText(longText);
    QCOMPARE(w->SetEF(11)->Text().size(), longText.size());

    QVERIFY(w->SendEF()->Text().isEmpty());
    QVERIFY(!w->SendPB()->isEnabled());
    // Send is neither default nor auto-default, so Return in a field cannot press it.
    QVERIFY(!w->SendPB()->isDefault() && !w->SendPB()->autoDefault());
    QCOMPARE(kt::textSize(w->SendEF()), 0);
    // The send field and its button use size 0, unlike the size 11 of the other fields.
    QCOMPARE(kt::textSize(w->SendPB()), 0);

    const QList<QPair<kt::Label *, QString>> descriptions{
        {w->StaticText1(), "(Address, Name, Uart Settings, Security, Pin code, Bonding, Remote Address)"},
        {w->StaticText2(), "(Service Name, Service Class, Device Class, Config Timer)"},
        {w->StaticText3(), "Display remote side modem signal status."},
        {w->StaticText4(), "(Service Name, Service Class, Device Class, Config Timer)"}};
    // The four descriptions under the Get buttons wrap, in size 11.
    for (const auto &[label, text] : descriptions) {
        QCOMPARE(label->Text(), text);
        QCOMPARE(kt::textSize(label), 11);
        QVERIFY(label->wordWrap());
    }
    const QList<QPair<kt::Label *, QString>> sections{{w->StaticText5(), "Set Command"},
                                                      {w->StaticText6(), "Get Command"},
                                                      {w->StaticText7(), "Change Command"},
                                                      {w->StaticText8(), "Action Command"}};
    // The four section headings are size 14, bold and underlined.
    for (const auto &[label, text] : sections) {
        QCOMPARE(label->Text(), text);
        QCOMPARE(kt::textSize(label), 14);
        QVERIFY(label->font().bold());
        QVERIFY(label->Underline());
    }
    // These are the SetBB buttons whose value comes from a popup; the others' text size is not
    // checked here.
    for (int i : {0, 1, 2, 5, 6, 9, 10, 17, 19, 21})
        QCOMPARE(kt::textSize(w->SetBB(i)), 11);
    QCOMPARE(w->Separator2()->frameShape(), QFrame::VLine);
    for (kt::Separator *s : {w->Separator1(), w->Separator3(), w->Separator4()})
        QCOMPARE(s->frameShape(), QFrame::HLine);
    // Every control is enabled and visible except "Send", which waits for text.
    for (QObject *o : w->content()->children())
        if (auto *c = qobject_cast<QWidget *>(o); c && c != w->SendPB())
            QVERIFY2(c->isEnabled() && c->isVisibleTo(w), qPrintable(key(c)));
}

void TestBlueSMiRF::textsFitTheirBoxes()
{
    BlueSMiRFWindow *w = BlueSMiRFWindow::instance();
    for (QObject *o : w->content()->children()) {
        // A caption gets the button's width less 4 px.
        if (auto *bb = qobject_cast<kt::BevelButton *>(o)) {
            QVERIFY2(QFontMetrics(bb->font()).horizontalAdvance(bb->Caption()) <= bb->width() - 4, qPrintable(key(bb)));
        } else if (auto *l = qobject_cast<kt::Label *>(o); l && !l->wordWrap()) {
            QVERIFY2(QFontMetrics(l->font()).horizontalAdvance(l->Text()) <= l->width(), qPrintable(key(l)));
        } else if (l) {
            // The box is 1000 px tall so the text is never cut; only the wrapped height is then
            // compared with the label's.
            const QRect need = QFontMetrics(l->font()).boundingRect(QRect(0, 0, l->width(), 1000), Qt::TextWordWrap,
                                                                    l->Text());
            QVERIFY2(need.height() <= l->height(), qPrintable(key(l)));
        }
    }
}

void TestBlueSMiRF::ampersandCaptionsShowAnAmpersand_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("drawn");
    // Each row gives the stored caption with the full-width ampersand and the text drawn with a
    // plain one. For GetBB[7]: "G" plus the full-width sign, drawn as "G&".
    QTest::newRow("ActBB 4") << QStringLiteral("ActBB") << 4 << kAmp << QStringLiteral("&");
    QTest::newRow("GetBB 7") << QStringLiteral("GetBB") << 7 << QStringLiteral("G") + kAmp << QStringLiteral("G&");
}

void TestBlueSMiRF::ampersandCaptionsShowAnAmpersand()
{
    // No font the setup installs has the full-width ampersand: the buttons
    // draw the plain one from their own font (never an empty box, nor a
    // machine's fallback font), and keep the caption as it is for the
    // program and for assistive technology.
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QString, caption);
    QFETCH(QString, drawn);
    auto *bb = qobject_cast<kt::BevelButton *>(BlueSMiRFWindow::instance()->control(name, index));
    QVERIFY(bb);
    QCOMPARE(bb->Caption(), caption);
    // Caption() keeps the full-width form. text(), which the button draws, holds the
    // plain-ampersand form passed through kt::escapeMnemonic.
    QCOMPARE(bb->text(), kt::escapeMnemonic(drawn));
    // The drawn characters must come from the layout family itself, so no fallback font is needed
    // to draw them.
    const QRawFont font = QRawFont::fromFont(bb->font());
    QCOMPARE(font.familyName(), kt::layoutFamily());
    for (const QChar c : drawn)
        QVERIFY2(font.supportsCharacter(c), qPrintable(QString(c)));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(bb);
    QVERIFY(iface);
    // Assistive technology gets the stored caption, not the drawn one.
    QCOMPARE(iface->text(QAccessible::Name), caption);
}

// --- lines -----------------------------------------------------------------------------

void TestBlueSMiRF::everyButtonSendsItsLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QByteArray>("line");
    // label names the row, so one button can appear in several rows with different settings.
    auto row = [](const char *label, const char *name, int index, const QStringList &settings, const QByteArray &line) {
        QTest::newRow(label) << QString::fromLatin1(name) << index << settings << line;
    };
    // Command mode and actions.
    row("$$$ bare", "ActBB", 0, {}, "$$$");
    row("---", "ActBB", 1, {}, "---\r\n");
    row("K", "ActBB", 2, {}, "K\r\n");
    row("Q", "ActBB", 3, {}, "Q\r\n");
    row("wide & sends &", "ActBB", 4, {}, "&\r\n");
    row("Z", "ActBB", 5, {}, "Z\r\n");
    row("F,1", "ActBB", 6, {}, "F,1\r\n");
    row("R,1", "ActBB", 7, {}, "R,1\r\n");
    row("H", "ActBB", 8, {}, "H\r\n");
    // At its start row "CRLF", the popup's whole row text follows "P,".
    row("P, start", "ActBB", 9, {}, "P,CRLF\r\n");
    row("P, LF", "ActBB", 9, {"AcPPM=LF"}, "P,LF\r\n");
    // For "0: disable" or "1: enable" only the part before the colon is sent: start row 1 gives
    // "T,1".
    row("T, start", "ActBB", 10, {}, "T,1\r\n");
    row("T, disable", "ActBB", 10, {"AcTPM=0: disable"}, "T,0\r\n");
    row("I empty", "ActBB", 11, {}, "I\r\n");
    row("I with text", "ActBB", 11, {"ActEF/11=10"}, "I10\r\n");
    row("IN", "ActBB", 12, {"ActEF/12=5"}, "IN5\r\n");
    // The field text follows the command as typed, blanks included: " 7 " gives "IR 7 ".
    row("IR", "ActBB", 13, {"ActEF/13= 7 "}, "IR 7 \r\n");
    row("IS", "ActBB", 14, {}, "IS\r\n");
    row("C{,", "ActBB", 15, {"ActEF/15=000666123456"}, "C{,000666123456\r\n");
    // The field text follows "CT" with nothing in between.
    row("CT", "ActBB", 16, {"ActEF/16=000666123456,30"}, "CT000666123456,30\r\n");
    // Set commands at their start values.
    row("S7,", "SetBB", 0, {}, "S7,1\r\n");
    row("SA,", "SetBB", 1, {}, "SA,1\r\n");
    row("SB,", "SetBB", 2, {}, "SB,2\r\n");
    row("SC,", "SetBB", 3, {}, "SC,0002\r\n");
    row("SD,", "SetBB", 4, {}, "SD,8040\r\n");
    row("SE,", "SetBB", 5, {}, "SE,1\r\n");
    row("SF,", "SetBB", 6, {}, "SF,1\r\n");
    row("SI,", "SetBB", 7, {}, "SI,0200\r\n");
    row("SJ,", "SetBB", 8, {}, "SJ,0200\r\n");
    // The parity row "N: None" sends only "N".
    row("SL,", "SetBB", 9, {}, "SL,N\r\n");
    row("SM,", "SetBB", 10, {}, "SM,0\r\n");
    row("SN,", "SetBB", 11, {}, "SN,ABCDE\r\n");
    row("SO,", "SetBB", 12, {}, "SO,ESC%\r\n");
    row("SP,", "SetBB", 13, {}, "SP,9375\r\n");
    row("SR,", "SetBB", 14, {}, "SR,112233445566\r\n");
    row("SS,", "SetBB", 15, {}, "SS,Name\r\n");
    row("ST,", "SetBB", 16, {}, "ST,255\r\n");
    row("SU,", "SetBB", 17, {}, "SU,1200\r\n");
    row("SW,", "SetBB", 18, {}, "SW,0005\r\n");
    row("SX,", "SetBB", 19, {}, "SX,1\r\n");
    row("SZ,", "SetBB", 20, {}, "SZ,39.3216\r\n");
    row("S~,", "SetBB", 21, {}, "S~,1\r\n");
    row("S$,", "SetBB", 22, {}, "S$,$$$\r\n");
    // Set commands with other values.
    row("S7, disable", "SetBB", 0, {"SetCmdPM/0=0: disable"}, "S7,0\r\n");
    row("SB, 6ms", "SetBB", 2, {"SetCmdPM/2=6: 6ms"}, "SB,6\r\n");
    row("SL, even", "SetBB", 9, {"SetCmdPM/9=E: Even"}, "SL,E\r\n");
    row("SM, auto", "SetBB", 10, {"SetCmdPM/10=3: auto"}, "SM,3\r\n");
    // A baud row has no colon, so the whole row "19.2" is sent.
    row("SU, row without colon", "SetBB", 17, {"SetCmdPM/17=19.2"}, "SU,19.2\r\n");
    row("S~, MDM", "SetBB", 21, {"SetCmdPM/21=3: MDM"}, "S~,3\r\n");
    // An emptied field still sends the command and its line end: "SC,\r\n".
    row("SC, emptied", "SetBB", 3, {"SetEF/3="}, "SC,\r\n");
    row("SN, twenty characters", "SetBB", 11, {"SetEF/11=ABCDEFGHIJKLMNOPQRST"}, "SN,ABCDEFGHIJKLMNOPQRST\r\n");
    row("SP, other pin", "SetBB", 13, {"SetEF/13=1234"}, "SP,1234\r\n");
    // The line is sent in Latin-1: "Café" ends in the single byte 0xE9.
    row("SS, Latin-1 byte", "SetBB", 15, {QStringLiteral("SetEF/15=Caf\u00E9")}, "SS,Caf\xE9\r\n");
    // PopupMenu10 and PopupMenu11 only show hints. Choosing a row leaves the SR and ST lines
    // unchanged.
    row("SR, hint popup unread", "SetBB", 14, {"PopupMenu10=I: Write the last address"}, "SR,112233445566\r\n");
    row("ST, hint popup unread", "SetBB", 16, {"PopupMenu11=254: REMOTE only"}, "ST,255\r\n");
    // Get commands.
    row("D", "GetBB", 0, {}, "D\r\n");
    row("E", "GetBB", 1, {}, "E\r\n");
    row("M", "GetBB", 2, {}, "M\r\n");
    row("O", "GetBB", 3, {}, "O\r\n");
    // "G" is followed by the first character of PopupMenu13's row: start row 1, "A:
    // Authentication.", gives "GA", and "~: Profile to use." gives "G~".
    row("G start", "GetBB", 4, {}, "GA\r\n");
    row("G profile", "GetBB", 4, {"PopupMenu13=~: Profile to use."}, "G~\r\n");
    row("G last row", "GetBB", 4, {"PopupMenu13=$: Configuration detect."}, "G$\r\n");
    row("GB", "GetBB", 5, {}, "GB\r\n");
    row("GK", "GetBB", 6, {}, "GK\r\n");
    row("G wide & sends G&", "GetBB", 7, {}, "G&\r\n");
    row("V", "GetBB", 8, {}, "V\r\n");
    // The temporary UART change.
    row("U, start", "ChgBB", -1, {}, "U,1200,N\r\n");
    row("U, 19.2 even", "ChgBB", -1, {"ChgPM/0=19.2", "ChgPM/1=E: Even"}, "U,19.2,E\r\n");
    // The free text: as typed, nothing added.
    row("Send", "SendPB", -1, {"SendEF=AT"}, "AT");
    row("Send keeps blanks and $", "SendPB", -1, {"SendEF= $$$ "}, " $$$ ");
}

void TestBlueSMiRF::everyButtonSendsItsLine()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QStringList, settings);
    QFETCH(QByteArray, line);

    PtyPair pty;
    // Declared after the pair, so it is destroyed first and the terminals close while the pty
    // still exists.
    TerminalsCloseFirst closeFirst;
    QVERIFY(pty.isValid());
    TerminalWindow *t = connectedTerminal(pty);
    QVERIFY(t->mConnected);
    // The terminal's button opens the panel bound to that terminal; current() then returns it.
    t->SMiRfUtilBB()->click();
    BlueSMiRFWindow *w = BlueSMiRFWindow::current();
    QVERIFY(w);
    for (const QString &s : settings)
        applySetting(w, s);
    // Choosing and typing sends nothing.
    QVERIFY(pty.readFor(20).isEmpty());
    QVERIFY(t->ResEF()->Text().isEmpty());

    QAbstractButton *b = button(w, name, index);
    QVERIFY(b);
    b->click();
    // The line is echoed at the end of the terminal's view (not its buffer)...
    QCOMPARE(t->ResEF()->bytes(), line);
    QVERIFY(t->mData.isEmpty());
    // ...and the device receives exactly it.
    QCOMPARE(pty.read(int(line.size())), line);
    QVERIFY(pty.readFor(30).isEmpty());
}

// The same path by real mouse clicks on shown windows, not click() calls.
void TestBlueSMiRF::commandModeSessionByMouse()
{
    PtyPair pty;
    TerminalsCloseFirst closeFirst;
    TerminalWindow *t = connectedTerminal(pty);
    t->show();
    QVERIFY(QTest::qWaitForWindowExposed(t));
    QTest::mouseClick(t->SMiRfUtilBB(), Qt::LeftButton);
    BlueSMiRFWindow *w = BlueSMiRFWindow::current();
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Enter command mode, choose 9600 for "SU,", set it, leave command mode.
    QTest::mouseClick(w->ActBB(0), Qt::LeftButton);
    QCOMPARE(pty.read(3), QByteArray("$$$"));
    // Row 3 of the baud list is "9600", so the line is "SU,9600\r\n", 9 bytes.
    w->SetCmdPM(17)->setListIndex(3);
    QTest::mouseClick(w->SetBB(17), Qt::LeftButton);
    QCOMPARE(pty.read(9), QByteArray("SU,9600\r\n"));
    QTest::mouseClick(w->ActBB(1), Qt::LeftButton);
    QCOMPARE(pty.read(5), QByteArray("---\r\n"));
    QVERIFY(pty.readFor(30).isEmpty());
    // Each echo is added to the end of the view in press order, "$$$" with no line end.
    QCOMPARE(t->ResEF()->bytes(), QByteArray("$$$SU,9600\r\n---\r\n"));
}

void TestBlueSMiRF::sendButtonFollowsTheFreeText()
{
    PtyPair pty;
    TerminalsCloseFirst closeFirst;
    TerminalWindow *t = connectedTerminal(pty);
    t->SMiRfUtilBB()->click();
    BlueSMiRFWindow *w = BlueSMiRFWindow::current();
    QVERIFY(!w->SendPB()->isEnabled());
    // The button's enabled state follows whether the field holds text, key by key.
    QTest::keyClick(w->SendEF(), Qt::Key_A);
    QVERIFY(w->SendPB()->isEnabled());
    QTest::keyClick(w->SendEF(), Qt::Key_Backspace);
    QVERIFY(w->SendEF()->Text().isEmpty());
    QVERIFY(!w->SendPB()->isEnabled());
    // Disabled, it sends nothing.
    w->SendPB()->click();
    QVERIFY(pty.readFor(30).isEmpty());

    QTest::keyClicks(w->SendEF(), QStringLiteral("abc"));
    // Return in the field sends nothing ("Send" is no default button).
    QTest::keyClick(w->SendEF(), Qt::Key_Return);
    QVERIFY(pty.readFor(30).isEmpty());
    w->SendPB()->click();
    QCOMPARE(pty.read(3), QByteArray("abc"));
    // The field keeps its text: a second press sends it again.
    QCOMPARE(w->SendEF()->Text(), QStringLiteral("abc"));
    w->SendPB()->click();
    QCOMPARE(pty.read(3), QByteArray("abc"));
    QVERIFY(pty.readFor(30).isEmpty());
    // Both sends are echoed with no line end between them.
    QCOMPARE(t->ResEF()->Text(), QStringLiteral("abcabc"));
}

void TestBlueSMiRF::disconnectedTerminalEchoesOnly()
{
    PtyPair pty;
    TerminalsCloseFirst closeFirst;
    // The pair is offered as a port, but Connect is never pressed, so the terminal stays
    // unconnected.
    SerialPorts::setPortsForTesting({SerialPorts::testPort(kt::test::ptyName(pty), pty.slavePath())});
    auto *t = new TerminalWindow;
    QVERIFY(!t->mConnected);
    t->SMiRfUtilBB()->click();
    BlueSMiRFWindow *w = BlueSMiRFWindow::current();
    QVERIFY(w);
    w->ActBB(0)->click();
    w->SetBB(9)->click();
    // Unconnected, the presses are still echoed to the view, though nothing is kept in the
    // received data.
    QCOMPARE(t->ResEF()->bytes(), QByteArray("$$$SL,N\r\n"));
    QVERIFY(t->mData.isEmpty());
    // Connecting now brings nothing that was pressed before.
    t->ConnectPB()->click();
    QVERIFY(t->mConnected);
    // Connecting later sends none of the earlier presses.
    QVERIFY(pty.readFor(50).isEmpty());
}

void TestBlueSMiRF::echoGoesWithTheNextData()
{
    PtyPair pty;
    TerminalsCloseFirst closeFirst;
    TerminalWindow *t = connectedTerminal(pty);
    QVERIFY(pty.write("hello\r\n"));
    // Received bytes go into mData and the view.
    QTRY_COMPARE(t->ResEF()->bytes(), QByteArray("hello\r\n"));
    t->SMiRfUtilBB()->click();
    BlueSMiRFWindow *w = BlueSMiRFWindow::current();
    w->ActBB(0)->click();
    QCOMPARE(pty.read(3), QByteArray("$$$"));
    // The echo sits only in the view, after the received text.
    QCOMPARE(t->ResEF()->bytes(), QByteArray("hello\r\n$$$"));
    QVERIFY(pty.write("CMD\r\n"));
    QTRY_COMPARE(t->mData, QByteArray("hello\r\nCMD\r\n"));
    // New data rebuilds the view from mData alone, so the earlier "$$$" echo drops out:
    // "hello\r\n$$$" becomes "hello\r\nCMD\r\n".
    QCOMPARE(t->ResEF()->bytes(), QByteArray("hello\r\nCMD\r\n"));
}

// --- binding -------------------------------------------------------------------------------

void TestBlueSMiRF::openersBindAndTakeOver()
{
    PtyPair pa, pb;
    // Declared after both pairs, so both terminals close before either pair goes.
    TerminalsCloseFirst closeFirst;
    TerminalWindow *a = connectedTerminal(pa);
    TerminalWindow *b = connectedTerminal(pb);
    QVERIFY(a->mConnected && b->mConnected);
    // cleanup() closed the last slot's panel, so none is open before A's button is pressed.
    QVERIFY(!BlueSMiRFWindow::current());

    // A's button opens and binds the panel.
    a->SMiRfUtilBB()->click();
    // A QPointer, so the checks after closeWindow can see the panel deleted.
    QPointer<BlueSMiRFWindow> w = BlueSMiRFWindow::current();
    QVERIFY(w && w->isVisible());
    // Binding is two-way: the panel's mTw names the terminal, and the terminal's mBSmw names the
    // panel.
    QCOMPARE(w->mTw.data(), a);
    QCOMPARE(a->mBSmw.data(), w.data());
    // Again, by button or menu item: nothing changes.
    a->SMiRfUtilBB()->click();
    // The menu action reports true, and it neither makes a second panel nor rebinds.
    QVERIFY(a->_UtilityBlueSMiRF_Action());
    QCOMPARE(BlueSMiRFWindow::current(), w.data());
    QCOMPARE(w->mTw.data(), a);

    // B's menu item takes it over; A lets go of it.
    QVERIFY(b->_UtilityBlueSMiRF_Action());
    // Takeover keeps the same panel object and rebinds it, and the old terminal's mBSmw is
    // cleared.
    QCOMPARE(BlueSMiRFWindow::current(), w.data());
    QCOMPARE(w->mTw.data(), b);
    QCOMPARE(b->mBSmw.data(), w.data());
    QVERIFY(!a->mBSmw);
    w->GetBB(8)->click();
    // After the takeover a press goes only to B's device and B's view.
    QCOMPARE(pb.read(3), QByteArray("V\r\n"));
    QVERIFY(pa.readFor(30).isEmpty());
    QCOMPARE(b->ResEF()->bytes(), QByteArray("V\r\n"));
    QVERIFY(a->ResEF()->Text().isEmpty());

    // A's button is not dead after the takeover: it takes the panel back.
    a->SMiRfUtilBB()->click();
    QCOMPARE(BlueSMiRFWindow::current(), w.data());
    QCOMPARE(w->mTw.data(), a);
    QVERIFY(!b->mBSmw);
    b->SMiRfUtilBB()->click();
    QCOMPARE(w->mTw.data(), b);

    // Closing the panel empties its terminal's member; both terminals' buttons
    // then open a new panel.
    closeWindow(w);
    QVERIFY(!w);
    // Closing the panel clears the terminal's member, so neither terminal points at a deleted
    // panel.
    QVERIFY(!a->mBSmw && !b->mBSmw);
    a->SMiRfUtilBB()->click();
    QPointer<BlueSMiRFWindow> w2 = BlueSMiRFWindow::current();
    QVERIFY(w2);
    QCOMPARE(a->mBSmw.data(), w2.data());
    closeWindow(w2);
    b->SMiRfUtilBB()->click();
    // After w2 is closed, B's button opens a third panel, bound to B.
    QVERIFY(BlueSMiRFWindow::current());
    QCOMPARE(b->mBSmw.data(), BlueSMiRFWindow::current());
    QCOMPARE(BlueSMiRFWindow::current()->mTw.data(), b);
}

void TestBlueSMiRF::reopenedPanelHasDesignValues()
{
    // No pair is needed here: the terminal stays unconnected, and only the panel's values are
    // read.
    auto *t = new TerminalWindow;
    t->SMiRfUtilBB()->click();
    BlueSMiRFWindow *w = BlueSMiRFWindow::current();
    // Row 5 is "6: 6ms", and row 22 of PopupMenu13 is its last row. A new panel must show the
    // start rows again: "2: 18.5ms" and "A: Authentication.".
    w->SetCmdPM(2)->setListIndex(5);
    w->SetEF(3)->setText(QStringLiteral("FFFF"));
    w->ActEF(11)->setText(QStringLiteral("x"));
    w->SendEF()->setText(QStringLiteral("typed"));
    w->PopupMenu13()->setListIndex(22);
    w->ChgPM(0)->setListIndex(3);
    closeWindow(w);

    t->SMiRfUtilBB()->click();
    w = BlueSMiRFWindow::current();
    QVERIFY(w);
    QCOMPARE(w->SetCmdPM(2)->Text(), QStringLiteral("2: 18.5ms"));
    QCOMPARE(w->SetEF(3)->Text(), QStringLiteral("0002"));
    QVERIFY(w->ActEF(11)->Text().isEmpty());
    QVERIFY(w->SendEF()->Text().isEmpty());
    QVERIFY(!w->SendPB()->isEnabled());
    QCOMPARE(w->PopupMenu13()->Text(), QStringLiteral("A: Authentication."));
    QCOMPARE(w->ChgPM(0)->Text(), QStringLiteral("1200"));
}

void TestBlueSMiRF::accessorDoesNotShowOrRaise()
{
    BlueSMiRFWindow *w = BlueSMiRFWindow::instance();
    QVERIFY(w->isVisible());
    // The open panel comes back as it is: a hidden one stays hidden.
    w->hide();
    // instance() returns the open panel as it is and never shows it.
    QCOMPARE(BlueSMiRFWindow::instance(), w);
    QVERIFY(!w->isVisible());
    // Binding does not show it either.
    auto *t = new TerminalWindow;
    t->SMiRfUtilBB()->click();
    // Binding a hidden panel to a new terminal leaves it hidden.
    QCOMPARE(w->mTw.data(), t);
    QVERIFY(!w->isVisible());
}

void TestBlueSMiRF::panelOutlivesItsTerminal()
{
    PtyPair pty;
    TerminalsCloseFirst closeFirst;
    TerminalWindow *t = connectedTerminal(pty);
    t->SMiRfUtilBB()->click();
    QPointer<BlueSMiRFWindow> w = BlueSMiRFWindow::current();
    QVERIFY(w);
    // Closing the terminal leaves the panel open. The terminal itself is deleted later, when
    // deferred deletions run.
    t->close();
    QVERIFY(w && !w->isClosed());
    // Closed but not yet gone, then gone: a press neither echoes nor sends.
    w->ActBB(1)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After the deletion the panel's QPointer to the terminal is null.
    QVERIFY(!w->mTw);
    w->ActBB(1)->click();
    w->SendEF()->setText(QStringLiteral("late"));
    // Send still follows the text, but with no terminal its press sends nothing.
    QVERIFY(w->SendPB()->isEnabled());
    w->SendPB()->click();
    QVERIFY(pty.readFor(50).isEmpty());
    // Closing the panel touches no closed terminal.
    closeWindow(w);
    QVERIFY(!w);
    // A new terminal opens a new panel.
    auto *t2 = new TerminalWindow;
    t2->SMiRfUtilBB()->click();
    QVERIFY(BlueSMiRFWindow::current());
    QCOMPARE(BlueSMiRFWindow::current()->mTw.data(), t2);
}

// --- arrays and menus ---------------------------------------------------------------------

void TestBlueSMiRF::controlArraysHaveTheirMembers()
{
    BlueSMiRFWindow *w = BlueSMiRFWindow::instance();
    const QList<int> setPopups{0, 1, 2, 5, 6, 9, 10, 17, 19, 21};
    const QList<int> setFields{3, 4, 7, 8, 11, 12, 13, 14, 15, 16, 18, 20, 22};
    // Indexes from -2 to 25 also test just outside each array, where the lookup must return null.
    for (int i = -2; i <= 25; ++i) {
        QCOMPARE(w->ActBB(i) != nullptr, i >= 0 && i <= 16);
        QCOMPARE(w->SetBB(i) != nullptr, i >= 0 && i <= 22);
        QCOMPARE(w->GetBB(i) != nullptr, i >= 0 && i <= 8);
        QCOMPARE(w->SetEF(i) != nullptr, setFields.contains(i));
        QCOMPARE(w->SetCmdPM(i) != nullptr, setPopups.contains(i));
        QCOMPARE(w->ActEF(i) != nullptr, i >= 11 && i <= 16);
        QCOMPARE(w->ChgPM(i) != nullptr, i == 0 || i == 1);
        // Each index from 0 to 22 has exactly one of a SetEF field or a SetCmdPM popup beside its
        // SetBB button.
        if (i >= 0 && i <= 22)
            QVERIFY((w->SetEF(i) != nullptr) != (w->SetCmdPM(i) != nullptr));
    }
    // The counts match the index sets above: 17, 23 and 9 buttons, 13 and 6 fields, 10 and 2
    // popups.
    QCOMPARE(w->controlArray<kt::BevelButton>("ActBB").count(), 17);
    QCOMPARE(w->controlArray<kt::BevelButton>("SetBB").count(), 23);
    QCOMPARE(w->controlArray<kt::BevelButton>("GetBB").count(), 9);
    QCOMPARE(w->controlArray<kt::TextField>("SetEF").count(), 13);
    QCOMPARE(w->controlArray<kt::TextField>("ActEF").count(), 6);
    QCOMPARE(w->controlArray<kt::PopupMenu>("SetCmdPM").count(), 10);
    QCOMPARE(w->controlArray<kt::PopupMenu>("ChgPM").count(), 2);
    // Single controls are found by name alone.
    QVERIFY(w->ChgBB() && w->AcPPM() && w->AcTPM() && w->BevelButton47());
    // A single control is found only with index -1; asking for index 0 gives null.
    QVERIFY(!w->control(QStringLiteral("ChgBB"), 0));
}

void TestBlueSMiRF::contextClickShowsEditMenu()
{
    // The Edit menu of the shared menu bar that the App made.
    QMenu *editMenu = EditMenu();
    QVERIFY(editMenu);
    BlueSMiRFWindow *w = BlueSMiRFWindow::instance();
    for (kt::TextField *f : {w->SendEF(), w->SetEF(3), w->SetEF(22), w->ActEF(11), w->ActEF(16)}) {
        f->setText(QStringLiteral("12"));
        // An ordinary click is the field's alone.
        QTest::mouseClick(f, Qt::LeftButton, {}, QPoint(2, 8));
        QVERIFY(!QApplication::activePopupWidget());

        // The contextual click brings up that same Edit menu object, and the field's text is left
        // unchanged.
        QCOMPARE(kt::test::contextClickPopup(f, QPoint(20, 8)), editMenu);
        QCOMPARE(f->Text(), QStringLiteral("12"));
    }
}

// QTEST_MAIN makes the QApplication before the slots run, which ProgramGlobals needs in
// initTestCase.
QTEST_MAIN(TestBlueSMiRF)
#include "tst_bluesmirf.moc"
