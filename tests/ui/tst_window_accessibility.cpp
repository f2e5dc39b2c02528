// What a screen reader is offered of the windows: every field, list, popup
// and pressable control by a name (the label or button beside it, or what
// the view shows), the arrows pressable as with the mouse, and no control
// that is never seen among the shown ones.

#include "support/ui/WindowTests.h"
#include "kit/PopupArrow.h"
#include "serial/SerialPorts.h"
#include "windows/bluesmirf/BlueSMiRFWindow.h"
#include "windows/converter/BinDecHexWin.h"
#include "windows/fb155/Fb155Win.h"
#include "windows/mrc/TestWindow.h"
#include "windows/rbt/RbtTermWindow.h"
#include "windows/shell/PortSettingWindow.h"
#include "windows/shell/Window2.h"
#include "windows/terminal/TerminalWindow.h"

#include <QAccessible>
#include <QComboBox>
#include <QSet>
#include <QTest>

namespace {

// Every kind of window the program opens.
const char *const kWindowKinds[] = {"terminal",  "mrc",   "portsetting", "rbt",
                                    "bluesmirf", "fb155", "converter",   "about"};

// The window of a kind, shown, as a test finds it open.
kt::Window *openWindow(const QString &kind)
{
    kt::Window *w = nullptr;
    if (kind == QLatin1String("terminal"))
        w = new TerminalWindow;
    else if (kind == QLatin1String("mrc"))
        w = TestWindow::instance();
    else if (kind == QLatin1String("portsetting"))
        w = PortSettingWindow::instance();
    else if (kind == QLatin1String("rbt"))
        w = RbtTermWindow::instance();
    else if (kind == QLatin1String("bluesmirf"))
        w = BlueSMiRFWindow::instance();
    else if (kind == QLatin1String("fb155"))
        w = Fb155Win::instance();
    else if (kind == QLatin1String("converter"))
        w = BinDecHexWin::instance();
    else
        w = Window2::instance();
    w->show();
    return w;
}

// Every object in the accessible tree below `a`, walked as an assistive
// technology walks it; each child tells `a` as its parent and is found at
// its index.
void collect(QAccessibleInterface *a, QSet<QObject *> &out)
{
    for (int i = 0; i < a->childCount(); ++i) {
        QAccessibleInterface *c = a->child(i);
        QVERIFY(c);
        QCOMPARE(a->indexOfChild(c), i);
        QCOMPARE(c->parent(), a);
        if (c->object()) // a list's rows have none
            out.insert(c->object());
        collect(c, out);
        if (QTest::currentTestFailed())
            return;
    }
}

// A control a screen reader user reaches or works: it takes the focus, or it
// offers an action (press, toggle, open its menu). The rows of a popup's list
// belong to the popup.
bool operable(QAccessibleInterface *a)
{
    auto *w = qobject_cast<QWidget *>(a->object());
    if (!w)
        return false;
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<QComboBox *>(p))
            return false;
    if (a->state().focusable)
        return true;
    QStringList actions = a->actionInterface() ? a->actionInterface()->actionNames() : QStringList();
    actions.removeAll(QAccessibleActionInterface::setFocusAction());
    return !actions.isEmpty();
}

// The port lists the windows are opened with.
void addPortCases(const char *window)
{
    QTest::addRow("%s, one port", window) << QString::fromLatin1(window) << true;
    QTest::addRow("%s, no port", window) << QString::fromLatin1(window) << false;
}

} // namespace

class TestWindowAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void fieldsHaveNames_data();
    void fieldsHaveNames();
    void everyControlHasAName_data();
    void everyControlHasAName();
    void arrowsPressAsAClickDoes_data();
    void arrowsPressAsAClickDoes();
    void neverSeenBoxesAreNotOffered_data();
    void neverSeenBoxesAreNotOffered();

private:
    std::unique_ptr<kt::test::ProgramGlobals> mGlobals;
};

void TestWindowAccessibility::initTestCase()
{
    mGlobals = std::make_unique<kt::test::ProgramGlobals>(kt::test::ProgramGlobals::WithoutApp);
    SerialPorts::setPortsForTesting({SerialPorts::testPort(QStringLiteral("ttyUSB0"), QStringLiteral("/dev/null"))});
}

void TestWindowAccessibility::cleanupTestCase()
{
    SerialPorts::clearPortsForTesting();
    mGlobals.reset();
}

void TestWindowAccessibility::cleanup()
{
    kt::test::closeWindowsOf<PortSettingWindow>();
    kt::test::closeWindowsOf<TestWindow>();
    kt::test::closeWindowsOf<RbtTermWindow>();
    kt::test::closeWindowsOf<BlueSMiRFWindow>();
    kt::test::closeWindowsOf<Fb155Win>();
    kt::test::closeWindowsOf<BinDecHexWin>();
    kt::test::closeWindowsOf<Window2>();
    kt::test::closeTerminals();
    SerialPorts::setPortsForTesting({SerialPorts::testPort(QStringLiteral("ttyUSB0"), QStringLiteral("/dev/null"))});
}

void TestWindowAccessibility::fieldsHaveNames_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    auto row = [](const char *window, const char *control, int index, const char *name,
                  QAccessible::Role role = QAccessible::EditableText, const char *description = "") {
        QTest::addRow("%s %s %d", window, control, index)
            << QString::fromLatin1(window) << QString::fromLatin1(control) << index << int(role)
            << QString::fromLatin1(name) << QString::fromUtf8(description);
    };
    constexpr auto Popup = QAccessible::ComboBox;
    constexpr auto List = QAccessible::Table;
    constexpr auto Button = QAccessible::Button;
    row("terminal", "HexSndEF", -1, "Hex");
    row("terminal", "ResEF", -1, "Text view");
    row("terminal", "HexEF", -1, "Hex view");
    row("terminal", "PortPM", -1, "Port", Popup);
    row("mrc", "DecEF", -1, "Dec");
    row("mrc", "HexEF", -1, "Hex");
    row("mrc", "ReadMemEF", 0, "Start Address");
    row("mrc", "ReadMemEF", 1, "Read Length");
    row("mrc", "InputST", -1, "Data");
    row("mrc", "EditField1", -1, "Result");
    row("mrc", "ReadMemPM1", -1, "Data", Popup);
    row("mrc", "PopupArrow1", -1, "Dec to Hex", Button);
    row("mrc", "PopupArrow2", -1, "Hex to Dec", Button);
    row("portsetting", "PortPM", -1, "Serial Port", Popup);
    row("portsetting", "Slider1", -1, "Speed", QAccessible::Slider);
    row("rbt", "OpcodePM", -1, "Opcode", Popup);
    row("rbt", "PakectDataEF", -1, "Packet Data");
    row("rbt", "NoteEF", -1, "Note");
    row("rbt", "RequestEF", -1, "Request");
    row("rbt", "RequestLB", -1, "Requests", List);
    row("rbt", "CmdLB", -1, "Log", List);
    row("rbt", "ResPacketDataEF", -1, "Response Packet Data");
    row("rbt", "ResNoteEF", -1, "Response Note");
    row("bluesmirf", "SendEF", -1, "Send");
    row("bluesmirf", "SetEF", 3, "SC", QAccessible::EditableText, "Service Class (hex word)");
    row("bluesmirf", "SetEF", 11, "SN", QAccessible::EditableText, "Friendly Name of the device. (max=16 characters)");
    row("bluesmirf", "SetEF", 22, "S$", QAccessible::EditableText, "Configuration detect");
    row("bluesmirf", "ActEF", 15, "C{", QAccessible::EditableText, "Connect");
    row("bluesmirf", "ActEF", 11, "I", QAccessible::EditableText, "Performs an inquiry scan");
    row("fb155", "atcEF", 26, "AT+BTNAME", QAccessible::EditableText, "To change the name of BT devices.");
    row("fb155", "atcEF", 15, "AT+BTSCAN", QAccessible::EditableText,
        "The connection from the bluetooth device with bluetooth address of 123456789012 is waited only.");
    row("fb155", "atcEF", 34, "AT+BTBUFF", QAccessible::EditableText,
        "For 1:N communication, set transmit/receive buffer.");
    row("converter", "CnvEF", 0, "Bin");
    row("converter", "CnvEF", 1, "Bin rvrs");
    row("converter", "CnvEF", 2, "Dec");
    row("converter", "CnvEF", 3, "Dec rvrs");
    row("converter", "CnvEF", 4, "Hex");
    row("converter", "CnvEF", 5, "Hex rvrs");
    row("converter", "CnvEF", 6, "ASCII");
}

void TestWindowAccessibility::fieldsHaveNames()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(int, index);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, description);
    kt::Window *w = openWindow(window);
    QWidget *field = w->control(control, index);
    QVERIFY(field);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(field);
    QVERIFY(a);
    QCOMPARE(int(a->role()), role);
    if (auto *popup = qobject_cast<QComboBox *>(field); popup && !popup->currentText().isEmpty()) {
        // A popup that shows a row is announced by it (Qt on Linux); the
        // name is what it is announced by when it shows nothing.
        QCOMPARE(a->text(QAccessible::Name), popup->currentText());
        QCOMPARE(field->accessibleName(), name);
    } else {
        QCOMPARE(a->text(QAccessible::Name), name);
    }
    QCOMPARE(a->text(QAccessible::Description), description);
    // Offered where a screen reader looks for it.
    QSet<QObject *> offered;
    collect(QAccessible::queryAccessibleInterface(w), offered);
    QVERIFY(offered.contains(field));
}

// The class of the rows above: no control a screen reader user reaches in any
// window is offered without a name, with the port list full or empty (a
// popup that shows nothing is announced by its own name only).
void TestWindowAccessibility::everyControlHasAName_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("withPort");
    for (const char *kind : kWindowKinds)
        addPortCases(kind);
}

void TestWindowAccessibility::everyControlHasAName()
{
    QFETCH(QString, window);
    QFETCH(bool, withPort);
    if (!withPort)
        SerialPorts::setPortsForTesting({});
    kt::Window *w = openWindow(window);
    QSet<QObject *> offered;
    collect(QAccessible::queryAccessibleInterface(w), offered);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!offered.isEmpty());
    QStringList unnamed;
    for (QObject *o : std::as_const(offered)) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(o);
        if (!operable(a))
            continue;
        if (a->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QStringLiteral("%1 (%2)").arg(o->objectName(),
                                                     QString::fromLatin1(o->metaObject()->className()));
    }
    unnamed.sort();
    QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("without a name: ") + unnamed.join(QStringLiteral(", "))));
}

// A screen reader's Press on an arrow does what a click on it does.
void TestWindowAccessibility::arrowsPressAsAClickDoes_data()
{
    QTest::addColumn<QString>("arrow");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("input");
    QTest::newRow("Dec to Hex, 255") << "PopupArrow1"
                                     << "DecEF"
                                     << "HexEF"
                                     << "255";
    QTest::newRow("Dec to Hex, 70000") << "PopupArrow1"
                                       << "DecEF"
                                       << "HexEF"
                                       << "70000";
    QTest::newRow("Dec to Hex, no number") << "PopupArrow1"
                                           << "DecEF"
                                           << "HexEF"
                                           << "abc";
    QTest::newRow("Hex to Dec, FF") << "PopupArrow2"
                                    << "HexEF"
                                    << "DecEF"
                                    << "FF";
    QTest::newRow("Hex to Dec, 1a2b") << "PopupArrow2"
                                      << "HexEF"
                                      << "DecEF"
                                      << "1a2b";
}

void TestWindowAccessibility::arrowsPressAsAClickDoes()
{
    QFETCH(QString, arrow);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, input);
    kt::Window *w = openWindow(QStringLiteral("mrc"));
    auto *a = w->controlAs<kt::PopupArrow>(arrow);
    auto *source = w->controlAs<kt::TextField>(from);
    auto *target = w->controlAs<kt::TextField>(to);
    QVERIFY(a && source && target);
    const QString marker = QStringLiteral("unchanged");

    source->setText(input);
    target->setText(marker);
    QTest::mouseClick(a, Qt::LeftButton, {}, a->rect().center());
    const QString clicked = target->Text();
    QVERIFY(clicked != marker);

    source->setText(input);
    target->setText(marker);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(a);
    QVERIFY(iface && iface->actionInterface());
    QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(target->Text(), clicked);
    QCOMPARE(source->Text(), input);

    // Nothing presses a disabled arrow, neither the mouse nor a screen reader.
    a->setEnabled(false);
    target->setText(marker);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(target->Text(), marker);
}

void TestWindowAccessibility::neverSeenBoxesAreNotOffered_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("terminal's speed box") << QStringLiteral("terminal");
    QTest::newRow("port settings' speed box") << QStringLiteral("portsetting");
}

void TestWindowAccessibility::neverSeenBoxesAreNotOffered()
{
    QFETCH(QString, window);
    kt::Window *w = openWindow(window);
    auto *box = w->controlAs<QComboBox>(QStringLiteral("ComboBox1"));
    QVERIFY(box);
    QSet<QObject *> offered;
    collect(QAccessible::queryAccessibleInterface(w), offered);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!offered.contains(box));
    for (QObject *o : std::as_const(offered))
        QVERIFY2(!box->isAncestorOf(qobject_cast<QWidget *>(o)), qPrintable(o->objectName()));
    // Every other control of the window is offered as before.
    for (QWidget *c : w->content()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (c != box)
            QVERIFY2(offered.contains(c), qPrintable(c->objectName()));
    // The box itself is as it was.
    QCOMPARE(box->parentWidget(), w->content());
    QVERIFY(box->geometry().bottom() < 0 || box->isHidden());
}

QTEST_MAIN(TestWindowAccessibility)
#include "tst_window_accessibility.moc"
