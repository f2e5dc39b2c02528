// The port-settings dialog, driven through the real dialog (shown modally,
// buttons clicked) with the port list handed in through SerialPorts.

#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "controller/ControllerLink.h"
#include "app/Module1.h"
#include "serial/SerialPorts.h"
#include "prefs/TerminalPreferClass.h"
#include "windows/shell/PortSettingWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTranslator>

namespace {

// Builds the list handed to SerialPorts::setPortsForTesting, with one test port per name in the
// given order and a path of "/dev/" plus the name, so "ttyUSB0" becomes a port at "/dev/ttyUSB0".
// Duplicate names stay duplicated, and savedPortSelected relies on that.
QList<SerialPortInfo> ports(const QStringList &names)
{
    QList<SerialPortInfo> out;
    for (const QString &n : names)
        out << SerialPorts::testPort(n, QStringLiteral("/dev/") + n);
    return out;
}

// Reads a whole file back for comparison. A file that cannot be opened yields "<missing>" rather
// than an empty array, so a check expecting real contents fails on it.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Gives every text of one class as "<constant name>".
class ClassTranslator : public QTranslator {
public:
    // Keeps the context as a QByteArray so translate can compare it by value with the C-string
    // context Qt passes in.
    explicit ClassTranslator(const char *context)
        : mContext(context)
    {}
    // No file is loaded into this translator, so it reports itself as non-empty.
    bool isEmpty() const override { return false; }
    // Answers only for the stored context, where a source text s becomes "<s>". Any other context
    // gets a null QString, which Qt treats as no translation.
    QString translate(const char *c, const char *source, const char *, int) const override
    {
        return mContext == c ? QStringLiteral("<%1>").arg(QString::fromUtf8(source)) : QString();
    }

private:
    QByteArray mContext;
};

} // namespace

// init builds fresh program globals for each test. cleanup closes any dialog, drops the test ports
// and resets the globals, so the preferences and port lists set by one test do not carry into the
// next.
class TestPortSetting : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void textsAndHiddenRow();
    void textsComeFromTheirKeys();
    void layout_data();
    void layout();
    void savedPortSelected_data();
    void savedPortSelected();
    void okStoresAndRewrites();
    void writeSizes_data();
    void writeSizes();
    void connectTypeEnablesSizePopup();
    void connectTypeOutOfRange_data();
    void connectTypeOutOfRange();
    void cancelForgetsOnlyThePort();
    void noPortsAtAll();
    void returnAndEscapePressNothing();
    void portSettingOnly();

private:
    // Shows the dialog modally; `act` runs inside the modal loop and must
    // close it (OK or Cancel). Returns false when the dialog stayed open.
    bool run(const std::function<void(PortSettingWindow *)> &act);
    // The preferences file that OK rewrites; the tests read it back with readFile.
    QString prefFile() const { return Module1::gPref->mFile; }

    // Created in init and reset in cleanup, once per test.
    std::unique_ptr<kt::test::ProgramGlobals> mGlobals;
};

void TestPortSetting::init()
{
    // The tests reach these globals through Module1::gPref and Module1::gTw.
    mGlobals = std::make_unique<kt::test::ProgramGlobals>(kt::test::ProgramGlobals::WithoutApp);
}

void TestPortSetting::cleanup()
{
    // A failing test may return with its dialog still open; closing it here keeps it from
    // lingering into the next test.
    if (PortSettingWindow *d = PortSettingWindow::current())
        d->close();
    // Destroys closed dialogs now, before the port list and the globals below are torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SerialPorts::clearPortsForTesting();
    mGlobals.reset();
}

bool TestPortSetting::run(const std::function<void(PortSettingWindow *)> &act)
{
    // The QPointer turns null if the dialog is deleted while act runs, which the checks below test
    // before touching it.
    QPointer<PortSettingWindow> d = PortSettingWindow::instance();
    bool closedInside = false;
    // A zero-delay timer fires only once showModal's loop is processing events, so act sees the
    // dialog already shown. The dialog is the timer's context, so the callback is dropped if the
    // dialog is gone first.
    QTimer::singleShot(0, d.data(), [&] {
        act(d);
        // Recorded before the fallback close, so a test whose act left the dialog open gets false.
        closedInside = !d || d->isClosed();
        if (d && !d->isClosed())
            d->close(); // end the modal loop of a failing test
    });
    // Blocks until the dialog closes, either through act or through the fallback close.
    d->showModal();
    // Destroys the closed dialog before the caller inspects preferences or opens another one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return closedInside;
}

// Checks the untranslated texts, the popup rows and which controls show. The buttons must be
// neither default nor auto-default, which is why Return presses nothing in
// returnAndEscapePressNothing.
void TestPortSetting::textsAndHiddenRow()
{
    SerialPorts::setPortsForTesting(ports({"ttyUSB0"}));
    PortSettingWindow *d = PortSettingWindow::instance();
    QCOMPARE(d->windowTitle(), QStringLiteral("Serial Setting..."));
    QCOMPARE(d->content()->size(), QSize(360, 180));
    QCOMPARE(d->StaticText2()->Text(), QStringLiteral("Please select the port where MR-C3024 is connected..."));
    QCOMPARE(d->StaticText1()->Text(), QStringLiteral("Serial Port: "));
    QCOMPARE(d->ConnectTypeST()->Text(), QStringLiteral("Connect:"));
    QCOMPARE(d->DisconnectST()->Text(), QStringLiteral("Disconnect:"));
    QCOMPARE(d->StaticText3()->Text(), QStringLiteral("Speed:"));
    QCOMPARE(d->OkPB()->Caption(), QStringLiteral("OK"));
    QCOMPARE(d->CancelPB()->Caption(), QStringLiteral("Cancel"));
    QCOMPARE(d->NotAutoDisconnectCB()->Caption(), QStringLiteral("Don't disconnect automatically."));
    QCOMPARE(d->ConnectTypePM()->ListCount(), 3);
    QCOMPARE(d->ConnectTypePM()->List(0), QStringLiteral("Directly"));
    QCOMPARE(d->ConnectTypePM()->List(1), QStringLiteral("via Wireless module"));
    QCOMPARE(d->ConnectTypePM()->List(2), QStringLiteral("via BlueSMiRF"));
    // Sixteen rows with "16" last; writeSizes relies on row 15 standing for a size of 16.
    QCOMPARE(d->WirelessDataSizePM()->ListCount(), 16);
    QCOMPARE(d->WirelessDataSizePM()->List(15), QStringLiteral("16"));
    QVERIFY(!d->OkPB()->isDefault() && !d->OkPB()->autoDefault());
    QVERIFY(!d->CancelPB()->isDefault() && !d->CancelPB()->autoDefault());
    // Visibility is only true for a shown window, so the visibility checks below need the dialog
    // shown.
    d->show();
    QVERIFY(d->PortPM()->isVisible());
    QVERIFY(d->ConnectTypePM()->isVisible());
    QVERIFY(!d->WirelessDataSizePM()->isVisible());
    QVERIFY(!d->ComboBox1()->isVisible());
    QVERIFY(!d->StaticText3()->isVisible());
    QVERIFY(!d->Slider1()->isVisible());
    // The title bar offers no close button.
    QVERIFY(!(d->windowFlags() & Qt::WindowCloseButtonHint));
    d->close();
}

void TestPortSetting::textsComeFromTheirKeys()
{
    SerialPorts::setPortsForTesting(ports({"ttyUSB0"}));
    // The translator is installed only while instance() builds the dialog and is removed before
    // any text is read. Matching keys therefore prove the texts were looked up during
    // construction.
    ClassTranslator t("PortSettingWindow");
    QCoreApplication::installTranslator(&t);
    PortSettingWindow *d = PortSettingWindow::instance();
    QCoreApplication::removeTranslator(&t);
    const QStringList got = {d->windowTitle(),
                             d->StaticText2()->Text(),
                             d->StaticText1()->Text(),
                             d->StaticText3()->Text(),
                             d->CancelPB()->Caption(),
                             d->NotAutoDisconnectCB()->Caption(),
                             d->DisconnectST()->Text(),
                             d->ConnectTypeST()->Text(),
                             d->ConnectTypePM()->List(0),
                             d->ConnectTypePM()->List(1),
                             d->ConnectTypePM()->List(2),
                             d->OkPB()->Caption()};
    // Every text except the OK caption comes back wrapped, so each is looked up by its own key in
    // the PortSettingWindow context. "OK" is untouched, so it is not translated through that
    // context.
    QCOMPARE(got,
             (QStringList{"<k通信方式の設定>", "<kMRC3024Port>", "<kシリアルポートS>", "<k通信速度S>", "<kキャンセル>",
                          "<kDont_disconnect_automatically>", "<k切断S>", "<k接続方法S>", "<k直結>",
                          "<k無線モジュールを使用>", "<kBlueSMiRFを使用>", "OK"}));
    // Translation does not change the number of connect-type rows.
    QCOMPARE(d->ConnectTypePM()->ListCount(), 3);
    d->close();
}

// Hidden controls lie below the 180-pixel-high content, for example ComboBox1 at y 209. The
// slider's text size is 0 because it shows no text.
void TestPortSetting::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("visible");
    QTest::newRow("PortPM") << "PortPM" << QRect(104, 40, 236, 20) << 12 << true;
    QTest::newRow("OkPB") << "OkPB" << QRect(271, 144, 69, 20) << 12 << true;
    QTest::newRow("CancelPB") << "CancelPB" << QRect(159, 144, 100, 20) << 12 << true;
    QTest::newRow("StaticText1") << "StaticText1" << QRect(7, 43, 90, 20) << 11 << true;
    QTest::newRow("StaticText2") << "StaticText2" << QRect(14, 11, 340, 20) << 12 << true;
    QTest::newRow("ComboBox1") << "ComboBox1" << QRect(148, 209, 95, 22) << 12 << false;
    QTest::newRow("StaticText3") << "StaticText3" << QRect(7, 213, 90, 20) << 11 << false;
    QTest::newRow("Slider1") << "Slider1" << QRect(10, 237, 233, 16) << 0 << false;
    QTest::newRow("NotAutoDisconnectCB") << "NotAutoDisconnectCB" << QRect(108, 104, 188, 20) << 11 << true;
    QTest::newRow("ConnectTypePM") << "ConnectTypePM" << QRect(104, 72, 160, 20) << 11 << true;
    QTest::newRow("ConnectTypeST") << "ConnectTypeST" << QRect(7, 75, 90, 20) << 11 << true;
    QTest::newRow("DisconnectST") << "DisconnectST" << QRect(7, 107, 90, 20) << 11 << true;
    QTest::newRow("WirelessDataSizePM") << "WirelessDataSizePM" << QRect(277, 72, 60, 20) << 11 << false;
}

void TestPortSetting::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    QFETCH(int, size);
    QFETCH(bool, visible);
    SerialPorts::setPortsForTesting(ports({"ttyUSB0"}));
    PortSettingWindow *d = PortSettingWindow::instance();
    // Shown first so that isVisible reports the real state.
    d->show();
    QWidget *c = d->control(name);
    QVERIFY(c);
    QCOMPARE(c->geometry(), rect);
    QCOMPARE(kt::textSize(c), size);
    QCOMPARE(c->isVisible(), visible);
    d->close();
}

// When a saved name appears twice, the first match is chosen ("X" at row 1, not row 2). A saved
// port that is not listed, or no saved port, selects row 0.
void TestPortSetting::savedPortSelected_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("saved"); // empty: none saved
    QTest::addColumn<int>("row");
    QTest::newRow("middle of three") << QStringList{"A", "B", "C"} << "B" << 1;
    QTest::newRow("first of two equal") << QStringList{"A", "X", "X"} << "X" << 1;
    QTest::newRow("saved port gone") << QStringList{"A", "B"} << "Z" << 0;
    QTest::newRow("none saved") << QStringList{"A", "B"} << "" << 0;
}

void TestPortSetting::savedPortSelected()
{
    QFETCH(QStringList, listed);
    QFETCH(QString, saved);
    QFETCH(int, row);
    SerialPorts::setPortsForTesting(ports(listed));
    // An empty name leaves mPortInfo as the fresh globals have it.
    if (!saved.isEmpty())
        Module1::gPref->mPortInfo = SerialPorts::testPort(saved, "/dev/" + saved);
    PortSettingWindow *d = PortSettingWindow::instance();
    QStringList rows;
    for (int i = 0; i < d->PortPM()->ListCount(); ++i)
        rows << d->PortPM()->List(i);
    QCOMPARE(rows, listed);
    // The dialog keeps one port entry per listed row.
    QCOMPARE(d->mSerialPort.size(), listed.size());
    QCOMPARE(d->PortPM()->ListIndex(), row);
    d->close();
}

void TestPortSetting::okStoresAndRewrites()
{
    SerialPorts::setPortsForTesting(ports({"A", "B", "C"}));
    Module1::gPref->SetPortInfo(SerialPorts::testPort("B", "/dev/B"));
    // The file is rewritten by OK even when nothing was changed.
    QFile::remove(prefFile());
    QVERIFY(run([](PortSettingWindow *d) { QTest::mouseClick(d->OkPB(), Qt::LeftButton); }));
    QVERIFY(Module1::gTw->mSerialPort);
    QCOMPARE(Module1::gTw->mSerialPort->mName, QByteArray("B"));
    QCOMPARE(Module1::gPref->mPortInfo->mName, QByteArray("B"));
    // The first five lines are the "SerialPort" key, the port name, the path twice, then the next
    // key, "ConnectType".
    QCOMPARE(readFile(prefFile()).split('\n').mid(0, 5),
             (QList<QByteArray>{"SerialPort", "B", "/dev/B", "/dev/B", "ConnectType"}));

    // Choosing C, "via BlueSMiRF" and the flag, then OK.
    QVERIFY(run([](PortSettingWindow *d) {
        d->PortPM()->setListIndex(2);
        d->ConnectTypePM()->setListIndex(2);
        // Clicks at a point near the check box's left edge instead of the default centre.
        QTest::mouseClick(d->NotAutoDisconnectCB(), Qt::LeftButton, {}, QPoint(5, 10));
        QTest::mouseClick(d->OkPB(), Qt::LeftButton);
    }));
    QCOMPARE(Module1::gPref->mPortInfo->mName, QByteArray("C"));
    QCOMPARE(Module1::gPref->mConnectType, 2);
    QVERIFY(Module1::gPref->mNotAutoDisconnect);
    const QByteArray file = readFile(prefFile());
    // The port block, connect type 2 and the flag appear together and in this order.
    QVERIFY(file.contains("SerialPort\nC\n/dev/C\n/dev/C\nConnectType\n2\nNotAutoDisconnect\nTrue\n"));

    // The flag turned off again is stored as False.
    QVERIFY(run([](PortSettingWindow *d) {
        QVERIFY(d->NotAutoDisconnectCB()->Value());
        QTest::mouseClick(d->NotAutoDisconnectCB(), Qt::LeftButton, {}, QPoint(5, 10));
        QTest::mouseClick(d->OkPB(), Qt::LeftButton);
    }));
    QVERIFY(!Module1::gPref->mNotAutoDisconnect);
    QVERIFY(readFile(prefFile()).contains("NotAutoDisconnect\nFalse\n"));
}

// The columns are the saved size, the row shown, and the value stored after OK. Sizes 1 to 16 show
// rows 0 to 15 and are stored unchanged, and 0 selects no row and is stored as 0. Any other value,
// including both 32-bit extremes, shows row 0, and OK stores 1, the size of that row. For example,
// 17 shows row 0 and is stored as 1.
void TestPortSetting::writeSizes_data()
{
    QTest::addColumn<int>("saved");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("stored");
    QTest::newRow("1") << 1 << 0 << 1;
    QTest::newRow("16") << 16 << 15 << 16;
    QTest::newRow("17 has no row") << 17 << 0 << 1;
    QTest::newRow("0 selects none") << 0 << -1 << 0;
    QTest::newRow("-3 has no row") << -3 << 0 << 1;
    QTest::newRow("lowest 32-bit") << int(INT32_MIN) << 0 << 1;
    QTest::newRow("highest 32-bit") << int(INT32_MAX) << 0 << 1;
}

void TestPortSetting::writeSizes()
{
    QFETCH(int, saved);
    QFETCH(int, row);
    QFETCH(int, stored);
    SerialPorts::setPortsForTesting(ports({"A"}));
    Module1::gPref->mWirelessWriteSize = saved;
    // -9 is never a list index, so the comparison fails if the callback never ran.
    int shown = -9;
    QVERIFY(run([&](PortSettingWindow *d) {
        shown = d->WirelessDataSizePM()->ListIndex();
        QTest::mouseClick(d->OkPB(), Qt::LeftButton);
    }));
    QCOMPARE(shown, row);
    QCOMPARE(Module1::gPref->mWirelessWriteSize, stored);
    // The stored size is also what the file holds under "WirelessWriteSize".
    QVERIFY(readFile(prefFile()).contains("WirelessWriteSize\n" + QByteArray::number(stored) + "\n"));
}

void TestPortSetting::connectTypeEnablesSizePopup()
{
    SerialPorts::setPortsForTesting(ports({"A"}));
    for (int type : {0, 1, 2}) {
        Module1::gPref->mConnectType = type;
        PortSettingWindow *d = PortSettingWindow::instance();
        QCOMPARE(d->ConnectTypePM()->ListIndex(), type);
        // Only type 1, "via Wireless module", enables the size popup.
        QCOMPARE(d->WirelessDataSizePM()->isEnabled(), type == 1);
        d->close();
        // Destroys each closed dialog before the next pass asks for an instance.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The user's choice: "via Wireless module" enables it, another row disables it.
    Module1::gPref->mConnectType = 0;
    PortSettingWindow *d = PortSettingWindow::instance();
    d->show();
    // Down moves the selection from row 0 to row 1, the wireless row.
    QTest::keyClick(d->ConnectTypePM(), Qt::Key_Down);
    QCOMPARE(d->ConnectTypePM()->ListIndex(), 1);
    QVERIFY(d->WirelessDataSizePM()->isEnabled());
    // Enabling does not make the popup visible; it stays among the hidden controls.
    QVERIFY(!d->WirelessDataSizePM()->isVisible());
    // A second Down moves to row 2, and the popup is disabled again.
    QTest::keyClick(d->ConnectTypePM(), Qt::Key_Down);
    QVERIFY(!d->WirelessDataSizePM()->isEnabled());
    d->close();
}

void TestPortSetting::connectTypeOutOfRange_data()
{
    QTest::addColumn<int>("saved");
    // Values one beyond each end of the three rows.
    QTest::newRow("3") << 3;
    QTest::newRow("-1") << -1;
}

void TestPortSetting::connectTypeOutOfRange()
{
    QFETCH(int, saved);
    SerialPorts::setPortsForTesting(ports({"A"}));
    Module1::gPref->mConnectType = saved;
    QVERIFY(run([](PortSettingWindow *d) {
        // No row stands for it: nothing is selected, the size popup is off.
        QCOMPARE(d->ConnectTypePM()->ListIndex(), -1);
        QVERIFY(!d->WirelessDataSizePM()->isEnabled());
        QTest::mouseClick(d->OkPB(), Qt::LeftButton);
    }));
    // OK keeps the saved type as it was.
    QCOMPARE(Module1::gPref->mConnectType, saved);
    // The unchanged type is also what the file holds.
    QVERIFY(readFile(prefFile()).contains("ConnectType\n" + QByteArray::number(saved) + "\n"));
}

// Cancel empties mPortInfo but keeps the connect type, the write size, the flag and the terminal's
// own port. It does not rewrite the file either.
void TestPortSetting::cancelForgetsOnlyThePort()
{
    SerialPorts::setPortsForTesting(ports({"A", "B"}));
    Module1::gPref->mConnectType = 1;
    Module1::gPref->mWirelessWriteSize = 5;
    Module1::gPref->SetPortInfo(SerialPorts::testPort("B", "/dev/B"));
    // Set separately from the preferences to show that Cancel leaves the terminal's port alone.
    Module1::gTw->mSerialPort = SerialPorts::testPort("B", "/dev/B");
    // Snapshot taken so the file can be compared unchanged after Cancel.
    const QByteArray before = readFile(prefFile());
    QVERIFY(run([](PortSettingWindow *d) {
        d->ConnectTypePM()->setListIndex(2);
        QTest::mouseClick(d->NotAutoDisconnectCB(), Qt::LeftButton, {}, QPoint(5, 10));
        d->PortPM()->setListIndex(0);
        QTest::mouseClick(d->CancelPB(), Qt::LeftButton);
    }));
    QVERIFY(!Module1::gPref->mPortInfo);
    QCOMPARE(Module1::gPref->mConnectType, 1);
    QCOMPARE(Module1::gPref->mWirelessWriteSize, 5);
    QVERIFY(!Module1::gPref->mNotAutoDisconnect);
    QCOMPARE(Module1::gTw->mSerialPort->mName, QByteArray("B"));
    QCOMPARE(readFile(prefFile()), before); // the file still holds the old port
    // The next rewrite drops the port.
    Module1::gPref->WriteData();
    QVERIFY(!readFile(prefFile()).contains("SerialPort"));
}

void TestPortSetting::noPortsAtAll()
{
    // An empty port list gives an empty popup with no selection.
    SerialPorts::setPortsForTesting({});
    Module1::gPref->SetPortInfo(SerialPorts::testPort("ttyUSB9", "/dev/ttyUSB9"));
    QFile::remove(prefFile());
    QVERIFY(run([](PortSettingWindow *d) {
        QCOMPARE(d->PortPM()->ListCount(), 0);
        QCOMPARE(d->PortPM()->ListIndex(), -1);
        d->ConnectTypePM()->setListIndex(1);
        QTest::mouseClick(d->OkPB(), Qt::LeftButton);
    }));
    // The other settings are stored and written; the saved port stays.
    QCOMPARE(Module1::gPref->mConnectType, 1);
    QCOMPARE(Module1::gPref->mPortInfo->mName, QByteArray("ttyUSB9"));
    // No row was selected, so OK gives the terminal no port.
    QVERIFY(!Module1::gTw->mSerialPort);
    const QByteArray file = readFile(prefFile());
    // The saved port is still written first, ahead of the other settings.
    QVERIFY(file.startsWith("SerialPort\nttyUSB9\n"));
    QVERIFY(file.contains("ConnectType\n1\n"));
}

void TestPortSetting::returnAndEscapePressNothing()
{
    SerialPorts::setPortsForTesting(ports({"A"}));
    Module1::gPref->mConnectType = 2;
    bool stillOpen = false;
    // Return, Escape and Enter are sent to the dialog and to each button. If any of them closed
    // the dialog, stillOpen would be false; Cancel then ends the loop.
    QVERIFY(run([&](PortSettingWindow *d) {
        for (QWidget *target :
             {static_cast<QWidget *>(d), static_cast<QWidget *>(d->OkPB()), static_cast<QWidget *>(d->CancelPB())}) {
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Escape);
            QTest::keyClick(target, Qt::Key_Enter);
        }
        // Read before Cancel is clicked, so it reflects only the key presses.
        stillOpen = !d->isClosed();
        QTest::mouseClick(d->CancelPB(), Qt::LeftButton);
    }));
    QVERIFY(stillOpen);
}

void TestPortSetting::portSettingOnly()
{
    SerialPorts::setPortsForTesting(ports({"A", "B"}));
    Module1::gPref->mConnectType = 2;
    Module1::gPref->mNotAutoDisconnect = true;
    Module1::gPref->mWirelessWriteSize = 7;
    // ShowPortSettingOnly runs its own modal loop, so the zero-delay timer acts inside it, much as
    // run does.
    QPointer<PortSettingWindow> d = PortSettingWindow::instance();
    QStringList visible;
    QTimer::singleShot(0, d.data(), [&] {
        // Collects which of these controls show; only the port popup and OK are expected.
        for (QWidget *w : {static_cast<QWidget *>(d->ConnectTypeST()), static_cast<QWidget *>(d->ConnectTypePM()),
                           static_cast<QWidget *>(d->DisconnectST()), static_cast<QWidget *>(d->NotAutoDisconnectCB()),
                           static_cast<QWidget *>(d->PortPM()), static_cast<QWidget *>(d->OkPB())})
            if (w->isVisible())
                visible << w->objectName();
        // Picks "B" and confirms with OK.
        d->PortPM()->setListIndex(1);
        QTest::mouseClick(d->OkPB(), Qt::LeftButton);
    });
    d->ShowPortSettingOnly();
    QCOMPARE(visible, (QStringList{"PortPM", "OkPB"}));
    QCOMPARE(Module1::gPref->mPortInfo->mName, QByteArray("B"));
    // The other settings were given values different from what the hidden controls would otherwise
    // submit; they survive unchanged, so in this mode OK stores only the port.
    QCOMPARE(Module1::gPref->mConnectType, 2);
    QVERIFY(Module1::gPref->mNotAutoDisconnect);
    QCOMPARE(Module1::gPref->mWirelessWriteSize, 7);
}

QTEST_MAIN(TestPortSetting)
#include "tst_portsetting.moc"
