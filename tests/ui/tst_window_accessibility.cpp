// What a screen reader is offered of the windows: every field by a name (the
// label beside it, or what the view shows), and no control that is never
// seen among the shown ones.

#include "support/ui/WindowTests.h"
#include "serial/SerialPorts.h"
#include "windows/mrc/TestWindow.h"
#include "windows/shell/PortSettingWindow.h"
#include "windows/terminal/TerminalWindow.h"

#include <QAccessible>
#include <QComboBox>
#include <QSet>
#include <QTest>

namespace {

// The window of a kind, shown, as a test finds it open.
kt::Window *openWindow(const QString &kind)
{
    kt::Window *w = nullptr;
    if (kind == QLatin1String("terminal"))
        w = new TerminalWindow;
    else if (kind == QLatin1String("mrc"))
        w = TestWindow::instance();
    else
        w = PortSettingWindow::instance();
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

} // namespace

class TestWindowAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void fieldsHaveNames_data();
    void fieldsHaveNames();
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
    kt::test::closeTerminals();
}

void TestWindowAccessibility::fieldsHaveNames_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    auto row = [](const char *window, const char *control, int index, const char *name) {
        QTest::addRow("%s %s %d", window, control, index)
            << QString::fromLatin1(window) << QString::fromLatin1(control) << index << QString::fromLatin1(name);
    };
    row("terminal", "HexSndEF", -1, "Hex");
    row("terminal", "ResEF", -1, "Text view");
    row("terminal", "HexEF", -1, "Hex view");
    row("mrc", "DecEF", -1, "Dec");
    row("mrc", "HexEF", -1, "Hex");
    row("mrc", "ReadMemEF", 0, "Start Address");
    row("mrc", "ReadMemEF", 1, "Read Length");
    row("mrc", "InputST", -1, "Data");
    row("mrc", "EditField1", -1, "Result");
}

void TestWindowAccessibility::fieldsHaveNames()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(int, index);
    QFETCH(QString, name);
    kt::Window *w = openWindow(window);
    QWidget *field = w->control(control, index);
    QVERIFY(field);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(field);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::EditableText);
    QCOMPARE(a->text(QAccessible::Name), name);
    // Offered where a screen reader looks for it.
    QSet<QObject *> offered;
    collect(QAccessible::queryAccessibleInterface(w), offered);
    QVERIFY(offered.contains(field));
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
